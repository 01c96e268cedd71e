"""The public functions and classes of corvane over the extension corvane._corvane.

The extension computes on positions, the nodes numbered 0..n-1 as the core
and the log number them; this layer takes and gives the network's own labels
and checks the types of every value before the core sees it.
"""

import html
import json
import os
import sys
from collections.abc import Callable, Hashable, Iterable
from typing import Any

import numpy as np

from . import _checks, _corvane


class Network:
    """A network: its entries, weighting and direction, and the label of every node.

    Make one with Network.from_file, Network.from_edges or
    Network.from_networkx; every function of corvane takes and gives its
    nodes by their labels: the file's node ids (or the original ids of an id
    list) for a file, the labels given for edges, the graph's own nodes for a
    NetworkX graph.

    Example:
        >>> net = corvane.Network.from_edges(3, [(0, 1), (1, 2)])
        >>> net.node_count, net.labels
        (3, (0, 1, 2))
    """

    __slots__ = ("_core", "_labels", "_index", "_directed", "_original_ids")

    def __init__(self, *args, **kwargs):
        raise TypeError("a Network is made by Network.from_file, Network.from_edges or "
                        "Network.from_networkx")

    @classmethod
    def _of(cls, core, labels, directed, original_ids=False):
        network = object.__new__(cls)
        network._core = core
        network._labels = labels  # None: the labels are the positions
        network._index = None
        network._directed = directed
        network._original_ids = original_ids  # whether the labels are an id list's
        return network

    @staticmethod
    @_checks.without_extra
    def from_file(path: str | bytes | os.PathLike, *, weighting: str = "wc", pp: float = 0.01,
                  directed: bool = False, original_ids: str | bytes | os.PathLike | None = None,
                  **extra: Any) -> "Network":
        """Returns the network of the network file at path, read once.

        Parameters:
            path: the file name (str, bytes or os.PathLike): a header "n m"
                and m pairs of node ids in 0..n-1 (m triples "u v p" under
                weighting "given").
            weighting: "wc" (1/in-degree), "ic" (pp for every arc) or
                "given" (each entry's own probability p, read as pp is read).
            pp: the probability of IC weighting, checked at the run as the
                window checks it.
            directed: whether each pair is one arc (corvane-cli --directed)
                or an undirected edge.
            original_ids: the file name of an id list (the .ids file of
                corvane-cli --import-edge-list); its ids become the labels,
                as corvane-cli --original-ids shows them.

        Returns:
            A Network labelled by the file's node ids, or by the original ids.

        Raises:
            NetworkError: the file cannot be read; its report, file, line and token.
            TypeError, ValueError: a parameter of the wrong type or value,
                named in the text (a file name with a NUL byte is a ValueError).

        Example:
            >>> net = corvane.Network.from_file("data/sample.txt")
            >>> net.source
            'data/sample.txt'
        """
        _checks.refuse_renamed("from_file", extra)
        name = _checks.path(path, "path")
        weighting = _checks.text(weighting, "weighting")
        pp = _checks.real(pp, "pp")
        directed = _checks.flag(directed, "directed")
        ids = None
        if original_ids is not None:
            ids = _corvane.original_ids(_checks.path(original_ids, "original_ids"))
        core = _corvane.Network.from_file(name, weighting=weighting, pp=pp,
                                          undirected=not directed)
        if ids is not None and len(ids) != core.node_count:
            raise ValueError("original_ids: %d ids, but %s has %d nodes."
                             % (len(ids), core.source, core.node_count))
        return Network._of(core, None if ids is None else tuple(ids.tolist()), directed,
                           original_ids=ids is not None)

    @staticmethod
    @_checks.without_extra
    def from_edges(n: int, edges: Any, *, weighting: str | None = None, pp: float = 0.01,
                   directed: bool = False, labels: Iterable[Hashable] | None = None,
                   probabilities: Any = None, **extra: Any) -> "Network":
        """Returns the network of n nodes with the entries edges, kept in memory.

        Parameters:
            n: the number of nodes.
            edges: a NumPy array of shape (m, 2) or any sequence of pairs:
                node ids in 0..n-1, or labels when labels are given. Repeats
                and self-loops are entries, as in a file.
            weighting, pp, directed: as for from_file; weighting None is
                "given" with probabilities, else "wc". Under "given" without
                probabilities, edges are triples (u, v, p), shape (m, 3).
            labels: None (the nodes are 0..n-1), or a sequence naming each of
                the n nodes once (any hashable values).
            probabilities: None, or m numbers in [0, 1], each entry's own
                chance, rounded to single precision as pp is.

        Returns:
            A Network; its echo line reads "Network : (in memory: n nodes, m entries)".

        Raises:
            TypeError, ValueError: a parameter of the wrong type or value,
                named in the text (an edge names a node the network lacks).

        Example:
            >>> net = corvane.Network.from_edges(3, [("a", "b")], labels=["a", "b", "c"])
            >>> net.entry_positions.tolist()
            [[0, 1]]
        """
        _checks.refuse_renamed("from_edges", extra)
        n = _checks.whole(n, "n")
        if not 0 <= n <= 2 ** 31 - 1:
            raise ValueError("n: %d is not in 0..2147483647" % n)
        if weighting is not None:
            weighting = _checks.text(weighting, "weighting")
        pp = _checks.real(pp, "pp")
        directed = _checks.flag(directed, "directed")
        if weighting == "given" and probabilities is None:
            edges, probabilities = _split_triples(edges)
        if probabilities is not None:
            probabilities = _probability_array(probabilities)
        if weighting is None:
            weighting = "wc" if probabilities is None else "given"
        if labels is None:
            positions = _edge_positions(n, edges)
        else:
            labels = _label_tuple(n, labels)
            positions = _labelled_edge_positions(labels, edges)
        core = _corvane.Network.from_edges(n, positions, weighting=weighting, pp=pp,
                                           undirected=not directed, probabilities=probabilities)
        network = Network._of(core, labels, directed)
        return network

    @staticmethod
    @_checks.without_extra
    def from_networkx(G: Any, *, weighting: str | None = None, pp: float = 0.01,
                      directed: bool | None = None, probability: Hashable | None = None,
                      **extra: Any) -> "Network":
        """Returns the network of the NetworkX graph G, labelled by G's nodes.

        The nodes, of any hashable type, take the positions 0..n-1 in G's
        own node order. Edge attributes are ignored unless probability
        names one, whose value on every edge is then its probability
        (weighting "given"); a multigraph's parallel edges are repeated
        entries.

        Parameters:
            G: a networkx Graph, DiGraph, MultiGraph or MultiDiGraph.
            weighting, pp: as for from_edges.
            directed: None follows the graph; True or False must agree with it.
            probability: None, or the edge attribute that holds each edge's
                probability; an edge without it raises ValueError.

        Returns:
            A Network whose labels are G's nodes.

        Raises:
            TypeError: G is not a NetworkX graph, or a parameter of the wrong type.
            ValueError: directed disagrees with the graph, or a value out of range.

        Example:
            >>> net = corvane.Network.from_networkx(nx.les_miserables_graph())
            >>> net.labels[:2]
            ('Napoleon', 'Myriel')
        """
        _checks.refuse_renamed("from_networkx", extra)
        if not (hasattr(G, "is_directed") and hasattr(G, "nodes") and hasattr(G, "edges")):
            raise TypeError("G: a NetworkX graph, not %s" % _checks.shown(G))
        directed = _checks.flag(directed, "directed", none=True)
        graph_directed = bool(G.is_directed())
        if directed is not None and directed != graph_directed:
            kind = "directed" if graph_directed else "undirected"
            raise ValueError("directed: %r disagrees with the %s graph" % (directed, kind))
        labels = tuple(G.nodes)
        index = {label: i for i, label in enumerate(labels)}
        positions = np.array([(index[u], index[v]) for u, v in G.edges()],
                             dtype=np.int32).reshape(-1, 2)
        if weighting is not None:
            weighting = _checks.text(weighting, "weighting")
        pp = _checks.real(pp, "pp")
        probabilities = None
        if probability is not None:
            values = []
            for u, v, data in G.edges(data=True):
                if probability not in data:
                    raise ValueError("probability: edge (%r, %r) has no attribute %r"
                                     % (u, v, probability))
                values.append(data[probability])
            probabilities = _probability_array(values)
            rounded = probabilities.astype(np.float32)
            outside = np.flatnonzero(~((rounded >= 0) & (rounded <= 1)))
            if outside.size:
                u, v = list(G.edges())[outside[0]][:2]
                raise ValueError("probability: edge (%r, %r): %r is not a probability in [0, 1]"
                                 % (u, v, values[outside[0]]))
        if weighting is None:
            weighting = "wc" if probabilities is None else "given"
        core = _corvane.Network.from_edges(len(labels), positions, weighting=weighting, pp=pp,
                                           undirected=not graph_directed,
                                           probabilities=probabilities)
        network = Network._of(core, labels, graph_directed)
        network._index = index
        return network

    @property
    def node_count(self):
        """The number of nodes (int)."""
        return self._core.node_count

    @property
    def entry_count(self):
        """The number of entries (int): pairs of the file or edges given."""
        return self._core.entry_count

    @property
    def entry_positions(self):
        """The entries as an int32 array of shape (m, 2) of node positions 0..n-1."""
        return self._core.entries

    @property
    def source(self):
        """What the echo's network line names: the file name as given, or
        "(in memory: n nodes, m entries)"."""
        return self._core.source

    @property
    def weighting(self):
        """The weighting model: "wc", "ic" or "given"."""
        return self._core.weighting

    @property
    def pp(self):
        """The probability of IC weighting, as given."""
        return self._core.pp

    @property
    def directed(self):
        """Whether each entry is one arc (True) or an undirected edge (False)."""
        return self._directed

    @property
    def labels(self):
        """The label of every node, as a tuple in position order."""
        if self._labels is None:
            return tuple(range(self.node_count))
        return self._labels

    def __repr__(self):
        return "corvane.Network(%s, %s, %s)" % (self.source, self.weighting,
                                                "directed" if self._directed else "undirected")

    def _position(self, label, parameter):
        """Returns the position of the node label; raises TypeError or
        ValueError naming parameter when it names none."""
        if self._labels is None:
            if isinstance(label, bool) or not hasattr(type(label), "__index__"):
                raise TypeError("%s: the nodes of this network are ints, not %s"
                                % (parameter, _checks.shown(label)))
            position = int(label.__index__())
            if not 0 <= position < self.node_count:
                raise ValueError("%s: the network has no node %d" % (parameter, position))
            return position
        if self._index is None:
            self._index = {label: i for i, label in enumerate(self._labels)}
        try:
            return self._index[label]
        except TypeError:
            raise TypeError("%s: %s cannot name a node" % (parameter, _checks.shown(label))) \
                from None
        except KeyError:
            raise ValueError("%s: the network has no node %r" % (parameter, label)) from None

    def _positions(self, nodes, parameter):
        if isinstance(nodes, (str, bytes)) or not hasattr(nodes, "__iter__"):
            raise TypeError("%s: a sequence of nodes, not %s" % (parameter, _checks.shown(nodes)))
        return [self._position(node, parameter) for node in nodes]

    def _label_list(self, positions):
        if self._labels is None:
            return [int(p) for p in positions]
        return [self._labels[int(p)] for p in positions]


def _label_tuple(n, labels):
    if isinstance(labels, (str, bytes)) or not hasattr(labels, "__iter__"):
        raise TypeError("labels: a sequence of n labels, not %s" % _checks.shown(labels))
    listed = tuple(labels)
    try:
        distinct = len(set(listed))
    except TypeError:
        raise TypeError("labels: every label must be hashable") from None
    if len(listed) != n or distinct != n:
        raise ValueError("labels: they must name each of the %d nodes once" % n)
    return listed


def _split_triples(edges):
    """Returns the pairs and the probabilities of triples (u, v, p), shape (m, 3)."""
    triples = np.asarray(edges)
    if triples.ndim != 2 or triples.shape[1] != 3:
        raise ValueError("edges: weighting 'given' takes probabilities, or triples of the "
                         "shape (m, 3), not %s" % (triples.shape,))
    pairs = triples[:, :2]
    if pairs.dtype.kind == "f":
        if not (pairs == np.round(pairs)).all():
            raise ValueError("edges: the node ids of triples must be whole numbers")
        pairs = pairs.astype(np.int64)
    return pairs, triples[:, 2]


def _probability_array(probabilities):
    """Returns probabilities as a float64 array; numbers only."""
    values = np.asarray(probabilities)
    if values.dtype.kind not in "iuf" and not (values.dtype.kind == "O" and values.size == 0):
        raise TypeError("probabilities: numbers, not %s" % values.dtype)
    return values.astype(np.float64)


def _edge_positions(n, edges):
    """Returns edges, node ids in 0..n-1, as an int64 array of shape (m, 2)."""
    given = np.asarray(edges)
    if given.size == 0:
        return np.zeros((0, 2), dtype=np.int64)
    if given.dtype.kind not in "iu":
        raise TypeError("edges: integer node ids, not %s" % given.dtype)
    if given.ndim != 2 or given.shape[1] != 2:
        raise ValueError("edges: the shape must be (m, 2), not %s" % (given.shape,))
    if given.shape[0] > 2 ** 31 - 1:
        raise ValueError("edges: at most 2147483647 edges fit a network")
    outside = (given >= n) if given.dtype.kind == "u" else ((given < 0) | (given >= n))
    if outside.any():
        e, end = np.argwhere(outside)[0]
        raise ValueError("edges: edge %d: node %d is outside 0..%d"
                         % (e, int(given[e, end]), n - 1))
    return given.astype(np.int64)


def _labelled_edge_positions(labels, edges):
    index = {label: i for i, label in enumerate(labels)}
    positions = []
    for e, edge in enumerate(edges):
        pair = tuple(edge)
        if len(pair) != 2:
            raise ValueError("edges: edge %d is not a pair" % e)
        for label in pair:
            try:
                positions.append(index[label])
            except (KeyError, TypeError):
                raise ValueError("edges: edge %d: the network has no node %r"
                                 % (e, label)) from None
    return np.array(positions, dtype=np.int64).reshape(-1, 2)


def _network(network):
    if not isinstance(network, Network):
        raise TypeError("network: a corvane.Network, not %s" % _checks.shown(network))
    return network._core


def _field(name, doc):
    return property(lambda self: self._values[name], doc=doc)


class _Values:
    """Read-only fields kept in a dict, so that the object pickles."""

    __slots__ = ("_values",)

    def __init__(self, values):
        self._values = values

    def __getstate__(self):
        return self._values

    def __setstate__(self, state):
        self._values = state


class Result(_Values):
    """The seeds and influence network of find_seeds, named by the network's labels.

    Example:
        >>> result = corvane.find_seeds(corvane.Network.from_file("data/sample.txt"), k=3)
        >>> result.seeds
        [182, 229, 146]
    """

    __slots__ = ()

    seeds = _field("seeds", "The seeds in the order chosen, as a list of node labels.")
    seed_positions = _field("seed_positions",
                            "The seeds as an int32 array of node positions 0..n-1, "
                            "as the log numbers them.")
    seed_times = _field("seed_times",
                        "The elapsed whole seconds at which each seed was chosen (int64 array).")
    influence = _field("influence", "The influence of each influenced node: dict label -> float.")
    influence_positions = _field("influence_positions",
                                 "The influenced nodes as an int32 array of positions, in the "
                                 "order of influence_values.")
    influence_values = _field("influence_values", "The influence of each node (float32 array).")
    edge_positions = _field("edge_positions",
                            "The influence network's edges as an int32 array of shape (e, 2) "
                            "of node positions.")
    next_nodes = _field("next_nodes",
                        "The influence network's edges: dict label -> list of next labels.")
    times = _field("times", "The seconds of each phase: dict phase -> float.")
    counts = _field("counts",
                    "The counts of the run: paths created and held, peak path bytes, "
                    "nodes, arcs and threads (dict).")
    log = _field("log",
                 "The Results text the window would hold: echo, phases and seed table. A file "
                 "name that is not UTF-8 is held as os.fsdecode holds it.")
    refined = _field("refined", "The Refinement of the seeds with refine=True, else None.")

    def to_dict(self) -> dict[str, Any]:
        """Returns the run as the document of corvane-cli --json, parsed.

        The keys are those of the document: "settings" (every parameter as
        the run used it, None for one it did not use), "network" ("source",
        "nodes", "entries", "arcs"), "seed_list" (None), "seeds" (each with
        "index", "id" its position, "original_id" for a network read with
        original_ids, else None, "gain" its marginal gain when chosen and
        "seconds"), "times" (the phases' seconds), "counts" ("paths_created",
        "paths_held", "peak_path_bytes", "seeds_chosen"), and "estimate",
        "certificate" (None) and "refined" (with refine=True, the refined
        seeds, their bounds and no estimate; else None).
        For a network labelled by its edges' or graph's own labels, every
        node also carries its "label".

        Returns:
            A new dict, equal to json.loads of corvane-cli --json's file for
            the same run, its times aside.

        Example:
            >>> doc = corvane.find_seeds(net, k=3).to_dict()
            >>> [seed["id"] for seed in doc["seeds"]], doc["network"]["nodes"]
            ([182, 229, 146], 300)
        """
        document = json.loads(self._values["_document"])
        labels = self._values["_node_labels"]
        if labels is not None:
            for node in _document_nodes(document):
                node["label"] = labels[node["id"]]
        return document

    def to_networkx(self) -> Any:
        """Returns the influence network as a networkx.DiGraph of labels.

        Returns:
            A networkx.DiGraph whose nodes are the influenced nodes' labels,
            each with the attribute "influence" (float), and whose edges are
            those of next_nodes.

        Raises:
            ImportError: NetworkX is not installed.

        Example:
            >>> G = result.to_networkx()
            >>> G.nodes[result.seeds[0]]["influence"]
            1.0
        """
        import networkx as nx
        G = nx.DiGraph()
        for label, value in self._values["influence"].items():
            G.add_node(label, influence=value)
        for label, nexts in self._values["next_nodes"].items():
            G.add_edges_from((label, b) for b in nexts)
        return G

    def _counts_text(self):
        seeds, influenced = len(self._values["seeds"]), len(self._values["influence"])
        return "%d seed%s, %d influenced node%s" % (
            seeds, "" if seeds == 1 else "s", influenced, "" if influenced == 1 else "s")

    def __repr__(self):
        return "corvane.Result(%s)" % self._counts_text()

    def _repr_html_(self):
        rows = "".join(
            "<tr><td>%d</td><td>%s</td><td>%d</td></tr>" % (i, html.escape(repr(label)), t)
            for i, (label, t) in enumerate(zip(self._values["seeds"],
                                               self._values["seed_times"].tolist())))
        return ("<table><caption>corvane.Result: %s</caption>"
                "<tr><th>index</th><th>node</th><th>at second</th></tr>%s</table>"
                % (self._counts_text(), rows))


class Evaluation(_Values):
    """The estimate of evaluate, as corvane-cli --evaluate-seeds prints it.

    Example:
        >>> net = corvane.Network.from_file("data/sample.txt")
        >>> corvane.evaluate(net, [182], runs=100).spread
        20.97
    """

    __slots__ = ()

    spread = _field("spread", "The mean spread (positive nodes for the signed models).")
    spread_error = _field("spread_error", "The standard error of spread.")
    activated = _field("activated", "The mean number of active nodes, whatever their sign.")
    activated_error = _field("activated_error", "The standard error of activated.")
    runs = _field("runs", "The number of runs.")
    signed_model = _field("signed_model", "Whether the model gives signs (IC-N, t-IC-N).")
    text = _field("text", "The estimate's lines as corvane-cli prints them.")

    def __repr__(self):
        return "corvane.Evaluation(%s)" % self.text.split("\n", 1)[0]


class Certificate(_Values):
    """The certificate of certify, as corvane-cli --certify prints it.

    Example:
        >>> net = corvane.Network.from_file("data/sample.txt")
        >>> corvane.certify(net, [182, 229], confidence=0.9).ratio
        0.9930311363067885
    """

    __slots__ = ()

    lower = _field("lower", "A lower bound on the seeds' expected spread.")
    upper = _field("upper", "An upper bound on the best expected spread of k seeds.")
    ratio = _field("ratio", "lower / upper: how close the seeds come to the best.")
    greedy_lower = _field("greedy_lower", "A lower bound on the greedy seeds' spread.")
    greedy_seeds = _field("greedy_seeds", "The greedy seeds of the samples, as labels.")
    confidence = _field("confidence", "The confidence of both bounds together.")
    k = _field("k", "The size of the best sets compared with.")
    samples = _field("samples", "The reverse samples of the last round.")
    rounds = _field("rounds", "The rounds of doubling.")
    stop = _field("stop", "Why the rounds ended: converged, sample_budget, time_limit, ...")
    text = _field("text", "The certificate's lines as corvane-cli prints them.")

    def __repr__(self):
        return "corvane.Certificate(%s)" % self.text.split("\n", 1)[0]


class _Bar:
    """progress=True: a tqdm bar per phase when tqdm is installed, else a line on stderr."""

    def __init__(self):
        try:
            import tqdm
            self._tqdm = tqdm.tqdm
        except ImportError:
            self._tqdm = None
        self._phase = None
        self._bar = None

    def __call__(self, phase, done, total):
        if phase != self._phase:
            self.close()
            self._phase = phase
            if self._tqdm:
                self._bar = self._tqdm(total=total, desc=phase, file=sys.stderr)
        if self._bar is not None:
            self._bar.n = done
            self._bar.refresh()
        else:
            sys.stderr.write("\r%s: %d of %d" % (phase, done, total))
            sys.stderr.flush()

    def close(self):
        if self._bar is not None:
            self._bar.close()
            self._bar = None
        elif self._phase is not None:
            sys.stderr.write("\n")
            sys.stderr.flush()
        self._phase = None


def _progress(progress):
    if progress is None or progress is False:
        return None
    if progress is True:
        return _Bar()
    if callable(progress):
        return progress
    raise TypeError("progress: True, False, None or a callable(phase, done, total), not %s"
                    % _checks.shown(progress))


def find_seeds(network: Network, *, model: str = "ic", k: int = 50, threshold: float = 0.005,
               multiplier: float | None = 5, T: int = 5, alpha: float = 1.0,
               quality_factor: float = 0.9, threads: int | None = None,
               progress: bool | Callable[[str, int, int], object] | None = False,
               memory_limit: int | str | None = None, refine: bool = False) -> Result:
    """Returns the k seeds of network and their influence network, as the window finds them.

    Parameters:
        network: a corvane.Network.
        model: "ic", "tic", "icn", "ticn" or "lt".
        k: the number of seeds.
        threshold: the path probability below which expansion stops.
        multiplier: the multiplier of the threshold, or None for none.
        T, alpha: the t-IC models' steps and decay.
        quality_factor: the signed models' chance of a positive seed.
        threads: the worker threads; None for all cores.
        progress: True for a progress bar (tqdm when installed, else a line
            on stderr), or a callable(phase, done, total) called on the
            calling thread with "expansion" or "selection"; False or None
            for nothing.
        memory_limit: the bytes the network and the paths may take, an int
            or a text such as "512M" or "2G" as corvane-cli --memory-limit
            reads it; None for corvane-cli's default.
        refine: True to refine the seeds as corvane-cli --refine does, on
            the certificate's defaults; the result's refined holds them.

    The values of k, threshold, multiplier, T, alpha and quality_factor are
    checked by the window's check, fed with their str() texts.

    Returns:
        A Result whose seeds, influence and next_nodes name nodes by label.

    Raises:
        TypeError: a parameter of the wrong type, named in the text.
        ValueError: a rejected value: the check's "Input Error!" report, or
            the parameter named.
        MemoryError: the network or the paths pass the memory limit.
        KeyboardInterrupt: Ctrl-C stopped the run; an exception of progress
            stops it too and goes on.

    Example:
        >>> result = corvane.find_seeds(corvane.Network.from_file("data/sample.txt"), k=10)
        >>> print(result.log)
    """
    core = _network(network)
    model = _checks.text(model, "model")
    k = _checks.whole(k, "k")
    threshold = _checks.real(threshold, "threshold")
    multiplier = _checks.real(multiplier, "multiplier", none=True)
    T = _checks.whole(T, "T")
    alpha = _checks.real(alpha, "alpha")
    quality_factor = _checks.real(quality_factor, "quality_factor")
    threads = _checks.whole(threads, "threads", none=True)
    report = _progress(progress)
    limit = _checks.byte_count(memory_limit)
    refine = _checks.flag(refine, "refine")
    try:
        r = _corvane.find_seeds(core, model=model, k=k, threshold=threshold,
                                multiplier=multiplier, T=T, alpha=alpha,
                                quality_factor=quality_factor, threads=threads,
                                progress=report, memory_limit=limit, refine=refine)
    finally:
        if isinstance(report, _Bar):
            report.close()
    labels = network._label_list
    document = r.json(network._labels if network._original_ids else None)
    # The labels of the nodes that the document names, when they are neither
    # the positions nor an id list's.
    node_labels = None
    if network._labels is not None and not network._original_ids:
        node_labels = {node["id"]: network._labels[node["id"]]
                       for node in _document_nodes(json.loads(document))}
    if network._labels is None:
        # The extension's dicts name the nodes by position, which are the labels.
        influence, next_nodes = r.influence, r.next_nodes
    else:
        influence = dict(zip(labels(r.influence_nodes), r.influence_values.tolist()))
        next_nodes = {}
        for a, b in zip(labels(r.edges[:, 0]), labels(r.edges[:, 1])):
            next_nodes.setdefault(a, []).append(b)
    return Result({
        "seeds": labels(r.seed_nodes),
        "seed_positions": r.seed_nodes,
        "seed_times": r.seed_times,
        "influence": influence,
        "influence_positions": r.influence_nodes,
        "influence_values": r.influence_values,
        "edge_positions": r.edges,
        "next_nodes": next_nodes,
        "times": dict(r.times),
        "counts": dict(r.counts),
        "log": r.log,
        "refined": None if r.refined is None else _refinement(network, r.refined),
        "_document": document,
        "_node_labels": node_labels,
    })


def _document_nodes(document):
    """Returns the nodes that a run's document names: its seeds, the
    certificate's greedy seeds and the refined seeds."""
    nodes = list(document["seeds"])
    if document["certificate"] and document["certificate"]["greedy_seeds"]:
        nodes += document["certificate"]["greedy_seeds"]
    if document["refined"]:
        nodes += document["refined"]["seeds"]
    return nodes


def evaluate(network: Network, seeds: Iterable[Hashable], *, model: str = "ic",
             runs: int = 10000, rng_seed: int = 1, T: int = 5, alpha: float = 1.0,
             quality_factor: float = 0.9, threads: int | None = None) -> Evaluation:
    """Returns the Monte Carlo estimate of the spread of seeds, as corvane-cli
    --evaluate-seeds gives it.

    Parameters:
        network: a corvane.Network.
        seeds: the seed nodes by label (a seed listed twice counts once).
        model: "ic", "tic", "icn", "ticn" or "lt".
        runs: the number of cascades, 1..1000000000.
        rng_seed: the random seed, 0..2**64-1.
        T, alpha, quality_factor: as for find_seeds.
        threads: the worker threads; None for all cores.

    Returns:
        An Evaluation.

    Raises:
        TypeError: a parameter of the wrong type, or a seed that cannot name a node.
        ValueError: a value out of range, or a seed that is not a node.
        KeyboardInterrupt: Ctrl-C stopped the estimate.

    Example:
        >>> print(corvane.evaluate(net, result.seeds, runs=1000).text)
        Expected spread : 91.6 ± 0.567149 (1000 runs)
    """
    core = _network(network)
    positions = network._positions(seeds, "seeds")
    model = _checks.text(model, "model")
    runs = _checks.whole(runs, "runs")
    rng_seed = _checks.seed_number(rng_seed)
    T = _checks.whole(T, "T")
    alpha = _checks.real(alpha, "alpha")
    quality_factor = _checks.real(quality_factor, "quality_factor")
    threads = _checks.whole(threads, "threads", none=True)
    e = _corvane.evaluate(core, positions, model=model, runs=runs, rng_seed=rng_seed, T=T,
                          alpha=alpha, quality_factor=quality_factor, threads=threads)
    return Evaluation({name: getattr(e, name) for name in
                       ("spread", "spread_error", "activated", "activated_error", "runs",
                        "signed_model", "text")})


def certify(network: Network, seeds: Iterable[Hashable], *, model: str = "ic",
            k: int | None = None, confidence: float = 0.99, rng_seed: int = 1, T: int = 5,
            alpha: float = 1.0, threads: int | None = None, samples: int | None = None,
            seconds: float | None = None, memory_limit: int | str | None = None) -> Certificate:
    """Returns how close seeds come to the best k seeds, as corvane-cli --certify gives it.

    Parameters:
        network: a corvane.Network.
        seeds: the seed nodes by label.
        model: "ic", "tic" or "lt" (the others have no certificate).
        k: the size of the best sets compared with; None for the number of
            distinct seeds.
        confidence: the confidence of both bounds together, in (0, 1).
        rng_seed: the random seed, 0..2**64-1.
        T, alpha: the t-IC model's steps and decay.
        threads: the worker threads; None for all cores.
        samples: a fixed number of reverse samples (--certify-samples), or None.
        seconds: a time budget (--certify-seconds), or None.
        memory_limit: the bytes the network and the samples may take, as for
            find_seeds; None for corvane-cli's default.

    Returns:
        A Certificate; greedy_seeds are labels.

    Raises:
        TypeError: a parameter of the wrong type, or a seed that cannot name a node.
        ValueError: a value out of range, a seed that is not a node, or a
            model without a certificate.
        MemoryError: the samples pass the memory limit.

    Example:
        >>> print(corvane.certify(net, result.seeds, confidence=0.9).text)
    """
    core = _network(network)
    positions = network._positions(seeds, "seeds")
    model = _checks.text(model, "model")
    k = _checks.whole(k, "k", none=True)
    confidence = _checks.real(confidence, "confidence")
    rng_seed = _checks.seed_number(rng_seed)
    T = _checks.whole(T, "T")
    alpha = _checks.real(alpha, "alpha")
    threads = _checks.whole(threads, "threads", none=True)
    samples = _checks.whole(samples, "samples", none=True)
    seconds = _checks.real(seconds, "seconds", none=True)
    limit = _checks.byte_count(memory_limit)
    options = {} if limit is None else {"memory_limit": limit}
    c = _corvane.certify(core, positions, model=model, k=k, confidence=confidence,
                         rng_seed=rng_seed, T=T, alpha=alpha, threads=threads, samples=samples,
                         seconds=seconds, **options)
    values = {name: getattr(c, name) for name in
              ("lower", "upper", "ratio", "greedy_lower", "confidence", "k", "samples",
               "rounds", "stop", "text")}
    values["greedy_seeds"] = network._label_list(c.greedy_seeds)
    return Certificate(values)


class Refinement(_Values):
    """The refined seeds of refine and their certificate.

    Example:
        >>> refined = corvane.refine(net, result.seeds)
        >>> print(refined.seeds, refined.ratio)
    """

    __slots__ = ()

    seeds = _field("seeds", "The refined seeds in order, as labels.")
    lower = _field("lower", "A lower bound on the refined seeds' expected spread.")
    upper = _field("upper", "An upper bound on the best expected spread of k seeds.")
    ratio = _field("ratio", "lower / upper: how close the refined seeds come to the best.")
    confidence = _field("confidence", "The confidence of the bounds together.")
    k = _field("k", "The size of the best sets compared with.")
    samples = _field("samples", "The reverse samples per collection.")
    text = _field("text", "The refinement's lines as corvane-cli --refine prints them.")

    def __repr__(self):
        return "corvane.Refinement(%s)" % self.text.rstrip("\n").rsplit("\n", 1)[-1]


def _refinement(network, r):
    values = {name: getattr(r, name) for name in
              ("lower", "upper", "ratio", "confidence", "k", "samples", "text")}
    values["seeds"] = network._label_list(r.seeds)
    return Refinement(values)


def refine(network: Network, seeds: Iterable[Hashable], *, k: int | None = None,
           **options: Any) -> "Refinement":
    """Returns seeds refined against the certificate's samples, as corvane-cli --refine does.

    Parameters:
        network: a corvane.Network.
        seeds: the seed nodes by label.
        k: the number of refined seeds; None for the number of distinct seeds.
        options: model, confidence, rng_seed, T, alpha, threads, samples,
            seconds and memory_limit, as certify takes them.

    Returns:
        A Refinement; its seeds are labels.

    Raises:
        TypeError, ValueError: a parameter of the wrong type or value, named
            in the text, or a seed that is not a node.
        MemoryError: the samples pass the memory limit.

    Example:
        >>> print(corvane.refine(net, result.seeds, k=5).text)
    """
    core = _network(network)
    positions = network._positions(seeds, "seeds")
    k = _checks.whole(k, "k", none=True)
    return _refinement(network, _corvane.refine(core, positions, k=k, **options))


def draw(result: Result, path: str | bytes | os.PathLike) -> None:
    """Draws the influence network of result to path, as corvane-cli --draw-svg or --draw does.

    Parameters:
        result: a Result of find_seeds.
        path: the file name (str, bytes or os.PathLike). One ending in .svg
            gets an SVG in the layout of the PNG: every node filled by its
            influence, its position in its <title> and "node P, influence V"
            in its tooltip (with "label L" for a network whose labels are
            not its positions), the seeds outlined in blue, named beside
            them and marked "seed S of K". One ending in .png gets the PNG
            that corvane-cli --draw writes. The file is replaced whole or
            not at all.

    Returns:
        None.

    Raises:
        TypeError: result is not a Result, or path not a file name.
        ValueError: path has another suffix, or a NUL byte.
        OSError: path cannot be written ("drawing failed: PATH cannot be written.").
        RuntimeError: Graphviz failed.

    Example:
        >>> corvane.draw(corvane.find_seeds(net, k=10), "influence.svg")
    """
    if not isinstance(result, Result):
        raise TypeError("result: a corvane.Result, not %s" % _checks.shown(result))
    _corvane.draw(result, _checks.path(path, "path"))
