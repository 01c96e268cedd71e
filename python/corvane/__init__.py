"""Corvane: the k seed nodes of a network whose influence spreads furthest.

    import corvane
    net = corvane.Network.from_file("sample.txt")
    result = corvane.find_seeds(net, k=10)
    print(result.log)

Network.from_file, Network.from_edges and Network.from_networkx make a
network; find_seeds chooses its seeds as the window and corvane-cli do,
evaluate estimates the expected spread of a seed list as corvane-cli
--evaluate-seeds does, and certify proves how close a seed list comes to the
best possible spread as corvane-cli --certify does. A rejected parameter raises ValueError with the
parameter check's report, a network file that cannot be read raises
NetworkError, a memory limit raises MemoryError, and Ctrl-C during a run
raises KeyboardInterrupt.
"""

from ._corvane import Certificate, Evaluation, Network, Result, certify, evaluate, find_seeds
from ._errors import NetworkError

__all__ = ["Network", "Result", "Evaluation", "Certificate", "NetworkError", "find_seeds",
           "evaluate", "certify"]


def _from_networkx(G, weighting=None, pp=0.01, undirected=None, probability=None):
    """Returns the network of the NetworkX graph G.

    The nodes, of any hashable type, become 0..n-1 in G's own node order and
    are given back as themselves in results. A directed graph reads as
    directed and an undirected one as undirected; undirected=None follows
    the graph, and a value that disagrees with it raises ValueError. Edge
    attributes are ignored unless probability names one: then every edge's
    value of it is its probability (weighting "given"), and an edge without
    it raises ValueError. A multigraph's parallel edges are repeated entries.
    """
    directed = G.is_directed()
    if undirected is not None and bool(undirected) == directed:
        kind = "directed" if directed else "undirected"
        raise ValueError(f"undirected={undirected!r} disagrees with the {kind} graph")
    labels = list(G.nodes)
    index = {node: i for i, node in enumerate(labels)}
    edges = [(index[u], index[v]) for u, v in G.edges()]
    probabilities = None
    if probability is not None:
        probabilities = []
        for u, v, data in G.edges(data=True):
            if probability not in data:
                raise ValueError(f"edge ({u!r}, {v!r}) has no attribute {probability!r}")
            probabilities.append(data[probability])
    return Network.from_edges(len(labels), edges, weighting=weighting, pp=pp,
                              undirected=not directed, labels=labels,
                              probabilities=probabilities)


Network.from_networkx = staticmethod(_from_networkx)
