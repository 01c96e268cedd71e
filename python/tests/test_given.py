"""Edge probabilities the user gives: weighting "given" from a file, from
edges with probabilities or triples, and from a NetworkX edge attribute."""

import os

import networkx as nx
import numpy as np
import pytest

import corvane
from conftest import TEST_DATA, mask_times

GIVEN = os.path.join(TEST_DATA, "given_probabilities", "network.txt")


def triples():
    with open(GIVEN) as f:
        tokens = f.read().split()
    n, m = int(tokens[0]), int(tokens[1])
    rows = [tokens[2 + 3 * e:5 + 3 * e] for e in range(m)]
    return n, [(int(u), int(v)) for u, v, _ in rows], [float(p) for _, _, p in rows]


def test_every_way_of_giving_probabilities_finds_the_seeds_of_the_file():
    n, edges, probabilities = triples()
    from_file = corvane.Network.from_file(GIVEN, weighting="given", directed=True)
    assert from_file.weighting == "given"
    expected = corvane.find_seeds(from_file, k=4, model="tic")
    graph = nx.MultiDiGraph()
    graph.add_nodes_from(range(n))
    for (u, v), p in zip(edges, probabilities):
        graph.add_edge(u, v, p=p)
    networks = [
        corvane.Network.from_edges(n, edges, probabilities=probabilities, directed=True),
        corvane.Network.from_edges(
            n, np.array([[u, v, p] for (u, v), p in zip(edges, probabilities)]),
            weighting="given", directed=True),
        corvane.Network.from_networkx(graph, probability="p"),
    ]
    for net in networks:
        assert net.weighting == "given"
        found = corvane.find_seeds(net, k=4, model="tic")
        assert found.log.split("\n", 1)[1] == expected.log.split("\n", 1)[1]
        assert found.seeds == expected.seeds
    seeds = expected.seeds
    assert (corvane.evaluate(networks[0], seeds, runs=200).spread
            == corvane.evaluate(from_file, seeds, runs=200).spread)


def test_probabilities_at_pp_give_ic_weighting():
    n, edges, _ = triples()
    given = corvane.Network.from_edges(n, edges, probabilities=[0.3] * len(edges))
    ic = corvane.Network.from_edges(n, edges, weighting="ic", pp=0.3)
    assert given.weighting == "given" and ic.weighting == "ic"
    for model in ("ic", "icn"):
        a = corvane.find_seeds(given, k=5, model=model)
        b = corvane.find_seeds(ic, k=5, model=model)
        assert a.seeds == b.seeds
        assert mask_times(a.log.replace("Weighting Model : given\n", "")) == \
            mask_times(b.log.replace("Weighting Model : IC, pp : 0.3\n", ""))


@pytest.mark.parametrize("arguments, message", [
    ({"probabilities": [0.5, 1.5]},
     "probabilities: edge 1: 1.5 is not a probability in [0, 1]"),
    ({"probabilities": [float("nan"), 0.5]},
     "probabilities: edge 0: nan is not a probability in [0, 1]"),
    ({"probabilities": [0.5]}, "probabilities: one number for each of the 2 edges"),
    ({"probabilities": [0.5, 0.5], "weighting": "wc"},
     "probabilities come with weighting 'given', not 'wc'"),
    ({"weighting": "given"},
     "edges: weighting 'given' takes probabilities, or triples of the shape (m, 3), not (2, 2)"),
])
def test_probabilities_that_are_none_raise_value_error(arguments, message):
    with pytest.raises(ValueError) as caught:
        corvane.Network.from_edges(3, [(0, 1), (1, 2)], **arguments)
    assert str(caught.value) == message


def test_networkx_edges_need_the_attribute_and_a_probability():
    graph = nx.DiGraph()
    graph.add_edge("a", "b", p=0.5)
    graph.add_edge("b", "c")
    with pytest.raises(ValueError) as caught:
        corvane.Network.from_networkx(graph, probability="p")
    assert str(caught.value) == "probability: edge ('b', 'c') has no attribute 'p'"
    graph["b"]["c"]["p"] = -0.25
    with pytest.raises(ValueError) as caught:
        corvane.Network.from_networkx(graph, probability="p")
    assert str(caught.value) == \
        "probability: edge ('b', 'c'): -0.25 is not a probability in [0, 1]"
    graph["b"]["c"]["p"] = 0.25
    net = corvane.Network.from_networkx(graph, probability="p")
    assert net.weighting == "given"
    assert corvane.find_seeds(net, k=1).seeds == ["a"]


def test_a_bad_probability_in_a_file_is_a_network_error_with_line_and_token(tmp_path):
    path = str(tmp_path / "network.txt")
    with open(path, "w") as f:
        f.write("3 2\n0 1 0.5\n1 2 nan\n")
    with pytest.raises(corvane.NetworkError) as caught:
        corvane.Network.from_file(path, weighting="given")
    assert (caught.value.file, caught.value.line, caught.value.token) == (path, 3, "nan")


def test_lt_adds_the_p_of_a_pair_and_reports_in_weights_above_one():
    # Weights 0 1: 0.5 + 0.5, 0 2: 0.25, 1 3: 0.75, 4 3: 0.125; seed 4's gain
    # 1.125 passes node 2's 0.75 once 0 is a seed.
    edges = [(0, 1), (0, 2), (1, 3), (4, 3), (0, 1)]
    net = corvane.Network.from_edges(5, edges, probabilities=[0.5, 0.25, 0.75, 0.125, 0.5],
                                     directed=True)
    assert corvane.find_seeds(net, k=2, model="lt").seeds == [0, 4]
    over = corvane.Network.from_edges(3, [(0, 1), (2, 1)], probabilities=[0.5, 0.75])
    with pytest.raises(corvane.NetworkError) as caught:
        corvane.find_seeds(over, k=1, model="lt")
    assert "the in-weights of node 1 sum to 1.25 (its 2 entries' p added)" in str(caught.value)
