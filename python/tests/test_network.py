"""Networks from a file, from edges and from NetworkX, and their faults."""

import os

import networkx as nx
import numpy as np
import pytest

import corvane
from conftest import END_TO_END, TEST_DATA

ERRORS = os.path.join(TEST_DATA, "network_errors")


def error_cases():
    if not os.path.isdir(ERRORS):
        return []
    return sorted(os.listdir(ERRORS))


@pytest.mark.parametrize("case", error_cases())
def test_a_faulty_file_raises_network_error_with_the_readers_report(case):
    path = os.path.join(ERRORS, case, "network.txt")
    with open(os.path.join(ERRORS, case, "expected.txt")) as f:
        expected = f.read().replace("FILE", path)
    with pytest.raises(corvane.NetworkError) as caught:
        corvane.Network.from_file(path)
    error = caught.value
    assert str(error) == "Network Error!\n" + expected
    assert error.file == path
    line = expected.split(": ", 1)[0]
    assert error.line == (int(line.rsplit(" ", 1)[1]) if " line " in line else None)
    if '"' in expected:
        assert error.token == expected.split('"')[1]


@pytest.mark.parametrize("text, line, token", [
    ("2 1\n0 x\n", 2, "x"),
    ("a" * 300 + " 1\n", 1, "a" * 64 + "\u2026"),
    ('3\n1\n2 a"b\n', 3, "a\\x22b"),
    ("10 1\n\n\n4 17\n", 4, "17"),
    ("3 -1\n", 1, "-1"),
    ("3 40\n0 1\n", None, None),
])
def test_network_error_carries_the_line_and_token_of_the_fault(tmp_path, text, line, token):
    path = str(tmp_path / "network.txt")
    with open(path, "w") as f:
        f.write(text)
    with pytest.raises(corvane.NetworkError) as caught:
        corvane.Network.from_file(path)
    error = caught.value
    assert (error.file, error.line, error.token) == (path, line, token)


def test_a_missing_file_is_a_network_error_of_the_whole_file(tmp_path):
    path = str(tmp_path / "missing.txt")
    with pytest.raises(corvane.NetworkError) as caught:
        corvane.Network.from_file(path)
    error = caught.value
    assert str(error) == "Network Error!\n" + path + ": cannot be opened.\n"
    assert (error.file, error.line, error.token) == (path, None, None)


def test_a_file_keeps_its_entries_and_is_named_by_its_path():
    net = corvane.Network.from_file(END_TO_END, weighting="ic", pp=0.5, undirected=False)
    with open(END_TO_END) as f:
        numbers = [int(t) for t in f.read().split()]
    assert (net.node_count, net.entry_count) == (numbers[0], numbers[1])
    assert net.entries.tolist() == np.array(numbers[2:2 + 2 * numbers[1]]).reshape(-1, 2).tolist()
    assert (net.source, net.weighting, net.pp, net.undirected) == (END_TO_END, "ic", 0.5, False)
    assert net.labels is None


@pytest.mark.parametrize("edges", [
    [(0, 1), (1, 2), (2, 0), (0, 1)],
    np.array([[0, 1], [1, 2], [2, 0], [0, 1]], dtype=np.int32),
    np.array([[0, 1], [1, 2], [2, 0], [0, 1]], dtype=np.uint64),
    ((0, 1), [1, 2], (2, 0), (0, 1)),
])
def test_edges_are_taken_from_an_array_or_any_sequence_of_pairs(edges):
    net = corvane.Network.from_edges(3, edges)
    assert net.entries.tolist() == [[0, 1], [1, 2], [2, 0], [0, 1]]
    assert net.source == "(in memory: 3 nodes, 4 entries)"


def test_no_edges_make_a_network_of_isolated_nodes():
    for edges in ([], np.zeros((0, 2), dtype=np.int64)):
        net = corvane.Network.from_edges(4, edges)
        assert (net.node_count, net.entry_count) == (4, 0)


@pytest.mark.parametrize("n, edges, weighting, message", [
    (3, [(0, 3)], "wc", "edge 0: node 3 is outside 0..2"),
    (3, [(0, 1), (-1, 2)], "wc", "edge 1: node -1 is outside 0..2"),
    (3, [(0.5, 1)], "wc", "edges must hold integer node ids, not float64"),
    (3, [(0, 1, 2)], "wc", "edges must have the shape (m, 2)"),
    (3, [0, 1], "wc", "edges must have the shape (m, 2)"),
    (-1, [], "wc", "n must lie in 0..2147483647"),
    (2 ** 31, [], "wc", "n must lie in 0..2147483647"),
    (3, [], "IC", "weighting must be 'ic', 'wc' or 'given', not 'IC'"),
])
def test_unusable_edges_raise_value_error(n, edges, weighting, message):
    with pytest.raises(ValueError) as caught:
        corvane.Network.from_edges(n, edges, weighting=weighting)
    assert str(caught.value) == message


def test_labels_must_name_every_node_once():
    for labels in (["a", "b"], ["a", "b", "a"]):
        with pytest.raises(ValueError, match="labels must name each of the 3 nodes once"):
            corvane.Network.from_edges(3, [], labels=labels)


@pytest.mark.parametrize("graph, undirected", [
    (nx.Graph, True), (nx.DiGraph, False), (nx.MultiGraph, True), (nx.MultiDiGraph, False),
])
def test_a_networkx_graph_keeps_its_node_order_direction_and_parallel_edges(graph, undirected):
    G = graph()
    G.add_nodes_from(["z", ("t", 1), 7])
    G.add_edge("z", 7, weight=0.9)
    G.add_edge(("t", 1), "z")
    G.add_edge(("t", 1), "z")
    net = corvane.Network.from_networkx(G, weighting="ic", pp=0.2)
    assert net.labels == ("z", ("t", 1), 7)
    assert net.undirected == undirected
    parallel = G.is_multigraph()
    # An undirected graph lists each edge once, in either direction.
    entries = [sorted(e) if undirected else e for e in net.entries.tolist()]
    expected = [[0, 2], [1, 0]] + ([[1, 0]] if parallel else [])
    assert entries == [sorted(e) if undirected else e for e in expected]
    assert net.source == "(in memory: 3 nodes, %d entries)" % (3 if parallel else 2)


@pytest.mark.parametrize("graph, undirected", [(nx.Graph, False), (nx.DiGraph, True)])
def test_a_direction_that_disagrees_with_the_graph_is_a_value_error(graph, undirected):
    with pytest.raises(ValueError, match="disagrees"):
        corvane.Network.from_networkx(graph([(1, 2)]), undirected=undirected)
    assert corvane.Network.from_networkx(graph([(1, 2)]), undirected=not undirected)


def test_a_token_or_file_name_that_is_not_utf8_reaches_python_escaped(tmp_path):
    path = os.fsdecode(bytes(tmp_path) + b"/net\xff.txt")
    with open(path, "wb") as f:
        f.write(b"2 1\n0 \xff\n")
    with pytest.raises(corvane.NetworkError) as caught:
        corvane.Network.from_file(path)
    assert caught.value.file == path
    assert str(caught.value).endswith('net\\xff.txt line 2: "\\xFF" is not a node id.\n')
    assert (caught.value.line, caught.value.token) == (2, "\\xFF")
