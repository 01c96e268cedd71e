"""The module as a user meets it: labels in and out, the checks of every
parameter, pickled results, signatures, docstrings and the version."""

import inspect
import os
import pickle
import signal
import sys
import threading

import networkx as nx
import numpy as np
import pytest

import corvane
from conftest import END_TO_END, SAMPLE, cli


def sample_pairs():
    with open(SAMPLE) as f:
        numbers = [int(t) for t in f.read().split()]
    return numbers[0], np.array(numbers[2:2 + 2 * numbers[1]]).reshape(-1, 2)


LABELS = {
    "int": lambda i: 10 * i + 7,
    "str": lambda i: "v%d" % i,
    "tuple": lambda i: (i % 3, "x%d" % i),
}


def labelled_network(kind, label, tmp_path):
    n, pairs = sample_pairs()
    labels = [label(i) for i in range(n)]
    if kind == "file":
        ids = tmp_path / "sample.ids"
        ids.write_text("".join("%d\n" % x for x in labels))
        return corvane.Network.from_file(SAMPLE, original_ids=str(ids))
    if kind == "edges":
        return corvane.Network.from_edges(n, [(labels[u], labels[v]) for u, v in pairs],
                                          labels=labels)
    G = nx.MultiGraph()
    G.add_nodes_from(labels)
    G.add_edges_from((labels[u], labels[v]) for u, v in pairs)
    return corvane.Network.from_networkx(G)


@pytest.mark.parametrize("kind, name", [
    ("file", "int"), ("edges", "int"), ("edges", "str"), ("edges", "tuple"),
    ("networkx", "int"), ("networkx", "str"), ("networkx", "tuple"),
])
def test_every_value_names_nodes_by_the_networks_labels(tmp_path, kind, name):
    label = LABELS[name]
    n, pairs = sample_pairs()
    by_position = corvane.Network.from_edges(n, pairs)
    net = labelled_network(kind, label, tmp_path)
    assert net.labels == tuple(label(i) for i in range(n))
    plain = corvane.find_seeds(by_position, k=5)
    result = corvane.find_seeds(net, k=5)
    assert result.seeds == [label(p) for p in plain.seeds]
    assert result.seed_positions.tolist() == plain.seeds
    assert result.influence == {label(p): v for p, v in plain.influence.items()}
    assert result.next_nodes == {label(a): [label(b) for b in nexts]
                                 for a, nexts in plain.next_nodes.items()}
    assert corvane.evaluate(net, result.seeds, runs=300).text == \
        corvane.evaluate(by_position, plain.seeds, runs=300).text
    certificate = corvane.certify(net, result.seeds[:3], samples=2000)
    assert certificate.greedy_seeds == \
        [label(p) for p in corvane.certify(by_position, plain.seeds[:3],
                                           samples=2000).greedy_seeds]
    G = result.to_networkx()
    assert dict(G.nodes(data="influence")) == result.influence
    assert sorted(map(repr, G.edges())) == sorted(
        repr((a, b)) for a, nexts in result.next_nodes.items() for b in nexts)


def test_positions_cannot_be_taken_for_labels_silently():
    # Nodes 1..20: the positions 0..19 of the log are not the labels.
    rng = np.random.default_rng(3)
    pairs = rng.integers(0, 20, size=(60, 2))
    G = nx.Graph()
    G.add_nodes_from(range(1, 21))
    G.add_edges_from((int(u) + 1, int(v) + 1) for u, v in pairs)
    net = corvane.Network.from_networkx(G, weighting="ic", pp=0.3)
    by_position = corvane.Network.from_edges(20, [(u - 1, v - 1) for u, v in G.edges()],
                                             weighting="ic", pp=0.3)
    result = corvane.find_seeds(net, k=2)
    assert result.seeds == [p + 1 for p in result.seed_positions.tolist()]
    assert corvane.evaluate(net, result.seeds).text == \
        corvane.evaluate(by_position, result.seed_positions).text
    # An int is a label wherever it is given: 4 is the node labelled 4.
    assert corvane.evaluate(net, [4, 5]).text == corvane.evaluate(by_position, [3, 4]).text
    with pytest.raises(ValueError, match="^seeds: the network has no node 0$"):
        corvane.evaluate(net, [0])
    named = corvane.Network.from_networkx(nx.relabel_nodes(G, str))
    with pytest.raises(ValueError, match="^seeds: the network has no node 3$"):
        corvane.evaluate(named, np.array([3, 4]))


def net():
    return corvane.Network.from_file(END_TO_END)


@pytest.mark.parametrize("call, error, message", [
    (lambda: corvane.find_seeds("x"), TypeError, "network: a corvane.Network, not 'x' (str)"),
    (lambda: corvane.find_seeds(net(), 10), TypeError, None),
    (lambda: corvane.find_seeds(net(), model=3), TypeError, "model: a str, not 3 (int)"),
    (lambda: corvane.find_seeds(net(), k="x"), TypeError, "k: an int, not 'x' (str)"),
    (lambda: corvane.find_seeds(net(), k=2.5), TypeError, "k: an int, not 2.5 (float)"),
    (lambda: corvane.find_seeds(net(), k=True), TypeError, "k: an int, not True (bool)"),
    (lambda: corvane.find_seeds(net(), threshold="0.1"), TypeError,
     "threshold: a number, not '0.1' (str)"),
    (lambda: corvane.find_seeds(net(), multiplier="5"), TypeError,
     "multiplier: a number or None, not '5' (str)"),
    (lambda: corvane.find_seeds(net(), T=1.5), TypeError, "T: an int, not 1.5 (float)"),
    (lambda: corvane.find_seeds(net(), alpha=None), TypeError,
     "alpha: a number, not None (NoneType)"),
    (lambda: corvane.find_seeds(net(), quality_factor=[1]), TypeError,
     "quality_factor: a number, not [1] (list)"),
    (lambda: corvane.find_seeds(net(), threads=2.5), TypeError,
     "threads: an int or None, not 2.5 (float)"),
    (lambda: corvane.find_seeds(net(), progress="yes"), TypeError,
     "progress: True, False, None or a callable(phase, done, total), not 'yes' (str)"),
    (lambda: corvane.find_seeds(net(), memory_limit=1.5), TypeError,
     "memory_limit: an int or None, not 1.5 (float)"),
    (lambda: corvane.find_seeds(net(), memory_limit=-1), ValueError,
     "memory_limit: -1 is not a byte count (digits, then K, M or G)"),
    (lambda: corvane.find_seeds(net(), memory_limit="1X"), ValueError,
     "memory_limit: 1X is not a byte count (digits, then K, M or G)"),
    (lambda: corvane.find_seeds(net(), memory_limit="99999999999G"), ValueError,
     "memory_limit: 99999999999G is too large for a byte count"),
    (lambda: corvane.evaluate(net(), 0), TypeError, "seeds: a sequence of nodes, not 0 (int)"),
    (lambda: corvane.evaluate(net(), [0], "ic"), TypeError, None),
    (lambda: corvane.evaluate(net(), [[0]]), TypeError,
     "seeds: the nodes of this network are ints, not [0] (list)"),
    (lambda: corvane.evaluate(net(), [0], runs=1.0), TypeError, "runs: an int, not 1.0 (float)"),
    (lambda: corvane.evaluate(net(), [0], rng_seed=-1), ValueError,
     "rng_seed: -1 is not in 0..18446744073709551615"),
    (lambda: corvane.evaluate(net(), [0], rng_seed=2 ** 64), ValueError,
     "rng_seed: 18446744073709551616 is not in 0..18446744073709551615"),
    (lambda: corvane.certify(net(), [0], "ic"), TypeError, None),
    (lambda: corvane.certify(net(), [0], k=0.5), TypeError, "k: an int or None, not 0.5 (float)"),
    (lambda: corvane.certify(net(), [0], confidence="0.9"), TypeError,
     "confidence: a number, not '0.9' (str)"),
    (lambda: corvane.certify(net(), [0], samples=1.5), TypeError,
     "samples: an int or None, not 1.5 (float)"),
    (lambda: corvane.certify(net(), [0], seconds="1"), TypeError,
     "seconds: a number or None, not '1' (str)"),
    (lambda: corvane.certify(net(), [9]), ValueError, "seeds: the network has no node 9"),
])
def test_a_wrong_type_or_value_raises_an_error_naming_the_parameter(call, error, message):
    with pytest.raises(error) as caught:
        call()
    assert type(caught.value) is error
    if message is not None:
        assert str(caught.value) == message


@pytest.mark.parametrize("limit", [100, "100", "1G", 2 ** 30])
def test_a_memory_limit_is_an_int_or_a_byte_text_as_the_command_line_reads_it(limit):
    if limit in (100, "100"):
        with pytest.raises(MemoryError, match="^Memory Error!\n"):
            corvane.find_seeds(net(), memory_limit=limit)
    else:
        assert corvane.find_seeds(net(), k=1, memory_limit=limit).seeds == [0]


def test_a_certificate_of_k_0_says_k_is_0_not_that_there_are_no_seeds():
    text = corvane.certify(net(), [1, 2], k=0).text
    assert text == "Certified : nothing to certify: k is 0, so there are no best seeds to " \
                   "compare with\n"
    assert corvane.certify(net(), [], k=0).text.endswith("there are no seeds\n")


def test_results_pickle_and_show_a_table():
    G = nx.DiGraph([("a", "b"), ("b", "c"), ("a", "<c>")])
    network = corvane.Network.from_networkx(G, weighting="ic", pp=0.5)
    result = corvane.find_seeds(network, k=2)
    estimate = corvane.evaluate(network, result.seeds, runs=100)
    certificate = corvane.certify(network, result.seeds, samples=500)
    for value in (result, estimate, certificate):
        back = pickle.loads(pickle.dumps(value))
        names = [n for n, p in inspect.getmembers(type(value)) if isinstance(p, property)]
        assert names
        for name in names:
            a, b = getattr(value, name), getattr(back, name)
            assert (a.tolist() == b.tolist()) if isinstance(a, np.ndarray) else a == b, name
    table = result._repr_html_()
    assert table.startswith("<table>") and table.endswith("</table>")
    assert table.count("<tr>") == 1 + len(result.seeds)
    assert "&#x27;a&#x27;" in table and "<c>" not in table


@pytest.mark.parametrize("use_tqdm", [True, False])
def test_progress_true_shows_a_bar_or_a_line_on_stderr(monkeypatch, capsys, use_tqdm):
    if use_tqdm:
        pytest.importorskip("tqdm")
    else:
        monkeypatch.setitem(sys.modules, "tqdm", None)
    corvane.find_seeds(corvane.Network.from_file(SAMPLE), k=7, progress=True)
    err = capsys.readouterr().err
    assert "selection" in err and ("7/7" if use_tqdm else "selection: 7 of 7\n") in err


def test_ctrl_c_interrupts_an_estimate_and_the_next_estimate_works():
    network = corvane.Network.from_file(SAMPLE)
    done = threading.Event()
    armed = [True]

    # Ctrl-C is pressed every 0.1 s until the estimate stops; only the first
    # raises, so that a press racing the end of the test reaches no other.
    def first_press_only(signum, frame):
        if armed[0]:
            armed[0] = False
            raise KeyboardInterrupt

    def interrupt():
        while not done.wait(0.1):
            os.kill(os.getpid(), signal.SIGINT)

    previous = signal.signal(signal.SIGINT, first_press_only)
    presser = threading.Thread(target=interrupt, daemon=True)
    presser.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            corvane.evaluate(network, [182], runs=10 ** 9, threads=2)
    finally:
        done.set()
        presser.join()
        signal.signal(signal.SIGINT, previous)
    assert corvane.evaluate(network, [182], runs=10).runs == 10


# The parameters that may be given by position; every other is keyword-only.
LEADING = {"self", "network", "seeds", "path", "n", "edges", "G", "result"}


def test_every_public_callable_has_a_signature_and_a_docstring():
    functions, classes = [], []
    for name in corvane.__all__:
        if name != "__version__":
            (classes if inspect.isclass(getattr(corvane, name)) else functions).append(
                getattr(corvane, name))
    assert {"find_seeds", "evaluate", "certify"} <= {f.__name__ for f in functions}
    for c in classes:
        assert "Example:" in c.__doc__, c
        for name, member in inspect.getmembers(c):
            if isinstance(member, property):
                assert member.__doc__, (c.__name__, name)
            elif inspect.isfunction(member) and not name.startswith("_"):
                functions.append(member)
    assert {"from_file", "from_edges", "from_networkx", "to_networkx"} <= \
        {f.__name__ for f in functions}
    for f in functions:
        parameters = list(inspect.signature(f).parameters.values())
        leading = [p for p in parameters if p.kind is p.POSITIONAL_OR_KEYWORD]
        assert {p.name for p in leading} <= LEADING, f
        assert all(p.kind is p.KEYWORD_ONLY for p in parameters[len(leading):]
                   if p.kind is not p.VAR_KEYWORD), f
        assert all(p.annotation is not p.empty for p in parameters if p.name != "self"), f
        assert all(p.default is not p.empty for p in parameters[len(leading):]
                   if p.kind is p.KEYWORD_ONLY), f
        sections = ["Returns:", "Example:"] + (["Parameters:", "Raises:"]
                                               if parameters[len(leading):] else [])
        for section in sections:
            assert section in f.__doc__, (f.__name__, section)


def test_the_version_is_the_projects():
    assert corvane.__version__ == "1.1.0"
    done = cli("--version")
    assert done.stdout == "corvane-cli %s\n" % corvane.__version__
