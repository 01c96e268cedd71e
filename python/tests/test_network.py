"""Networks from a file, from edges and from NetworkX, and their faults."""

import os

import networkx as nx
import numpy as np
import pytest

import corvane
from conftest import END_TO_END, TEST_DATA, cli, mask_times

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
    net = corvane.Network.from_file(END_TO_END, weighting="ic", pp=0.5, directed=True)
    with open(END_TO_END) as f:
        numbers = [int(t) for t in f.read().split()]
    assert (net.node_count, net.entry_count) == (numbers[0], numbers[1])
    assert net.entry_positions.tolist() == \
        np.array(numbers[2:2 + 2 * numbers[1]]).reshape(-1, 2).tolist()
    assert (net.source, net.weighting, net.pp, net.directed) == (END_TO_END, "ic", 0.5, True)
    assert net.labels == tuple(range(numbers[0]))


@pytest.mark.parametrize("edges", [
    [(0, 1), (1, 2), (2, 0), (0, 1)],
    np.array([[0, 1], [1, 2], [2, 0], [0, 1]], dtype=np.int32),
    np.array([[0, 1], [1, 2], [2, 0], [0, 1]], dtype=np.uint64),
    ((0, 1), [1, 2], (2, 0), (0, 1)),
])
def test_edges_are_taken_from_an_array_or_any_sequence_of_pairs(edges):
    net = corvane.Network.from_edges(3, edges)
    assert net.entry_positions.tolist() == [[0, 1], [1, 2], [2, 0], [0, 1]]
    assert net.source == "(in memory: 3 nodes, 4 entries)"
    assert net.labels == (0, 1, 2) and net.directed is False


def test_no_edges_make_a_network_of_isolated_nodes():
    for edges in ([], np.zeros((0, 2), dtype=np.int64)):
        net = corvane.Network.from_edges(4, edges)
        assert (net.node_count, net.entry_count) == (4, 0)


@pytest.mark.parametrize("n, edges, options, error, message", [
    (3, [(0, 3)], {}, ValueError, "edges: edge 0: node 3 is outside 0..2"),
    (3, [(0, 1), (-1, 2)], {}, ValueError, "edges: edge 1: node -1 is outside 0..2"),
    (3, np.array([[0, 2 ** 63]], dtype=np.uint64), {}, ValueError,
     "edges: edge 0: node 9223372036854775808 is outside 0..2"),
    (3, np.array([[2 ** 64 - 1, 0]], dtype=np.uint64), {}, ValueError,
     "edges: edge 0: node 18446744073709551615 is outside 0..2"),
    (3, [(0.5, 1)], {}, TypeError, "edges: integer node ids, not float64"),
    (3, [(0, 1, 2)], {}, ValueError, "edges: the shape must be (m, 2), not (1, 3)"),
    (3, [0, 1], {}, ValueError, "edges: the shape must be (m, 2), not (2,)"),
    (3, [("a", "d")], {"labels": "abc"}, TypeError,
     "labels: a sequence of n labels, not 'abc' (str)"),
    (3, [("a", "d")], {"labels": ["a", "b", "c"]}, ValueError,
     "edges: edge 0: the network has no node 'd'"),
    (3, [(0, 1)], {"labels": ["a", "b", "c"]}, ValueError,
     "edges: edge 0: the network has no node 0"),
    (-1, [], {}, ValueError, "n: -1 is not in 0..2147483647"),
    (2 ** 31, [], {}, ValueError, "n: 2147483648 is not in 0..2147483647"),
    (3.0, [], {}, TypeError, "n: an int, not 3.0 (float)"),
    (3, [], {"weighting": "IC"}, ValueError,
     "weighting must be 'ic', 'wc' or 'given', not 'IC'"),
    (3, [], {"weighting": 1}, TypeError, "weighting: a str, not 1 (int)"),
    (3, [], {"pp": "0.1"}, TypeError, "pp: a number, not '0.1' (str)"),
    (3, [], {"directed": None}, TypeError, "directed: True or False, not None (NoneType)"),
    (3, [], {"directed": 1}, TypeError, "directed: True or False, not 1 (int)"),
    (3, [], {"undirected": None}, TypeError,
     "from_edges() takes directed= (directed=False for an undirected network), not undirected="),
    (3, [], {"undirected": True}, TypeError,
     "from_edges() takes directed= (directed=False for an undirected network), not undirected="),
])
def test_unusable_edges_and_parameters_raise_errors_naming_them(n, edges, options, error,
                                                               message):
    with pytest.raises(error) as caught:
        corvane.Network.from_edges(n, edges, **options)
    assert type(caught.value) is error and str(caught.value) == message


@pytest.mark.parametrize("make, options, error, message", [
    (lambda **o: corvane.Network.from_file("a\x00b", **o), {}, ValueError,
     "path: embedded null byte"),
    (lambda **o: corvane.Network.from_file(b"a\x00b", **o), {}, ValueError,
     "path: embedded null byte"),
    (lambda **o: corvane.Network.from_file(7, **o), {}, TypeError,
     "path: a file name (str, bytes or os.PathLike), not 7 (int)"),
    (lambda **o: corvane.Network.from_file(END_TO_END, **o), {"undirected": False}, TypeError,
     "from_file() takes directed= (directed=False for an undirected network), not undirected="),
    (lambda **o: corvane.Network.from_file(END_TO_END, **o), {"colour": 1}, TypeError,
     "from_file() got an unexpected keyword argument 'colour'"),
    (lambda **o: corvane.Network.from_networkx(nx.Graph(), **o), {"undirected": None},
     TypeError, "from_networkx() takes directed= (directed=False for an undirected network), "
     "not undirected="),
    (lambda **o: corvane.Network.from_networkx([(1, 2)], **o), {}, TypeError,
     "G: a NetworkX graph, not [(1, 2)] (list)"),
    (lambda **o: corvane.Network.from_networkx(nx.Graph(), **o), {"directed": "no"}, TypeError,
     "directed: True, False or None, not 'no' (str)"),
    (lambda **o: corvane.Network.from_file(END_TO_END, **o), {"directed": None}, TypeError,
     "directed: True or False, not None (NoneType)"),
])
def test_unusable_files_and_parameters_raise_errors_naming_them(make, options, error, message):
    with pytest.raises(error) as caught:
        make(**options)
    assert type(caught.value) is error and str(caught.value) == message


def test_a_positional_parameter_after_the_network_is_refused():
    with pytest.raises(TypeError):
        corvane.Network.from_file(END_TO_END, "ic")
    with pytest.raises(TypeError):
        corvane.Network.from_edges(3, [], "ic")


def test_labels_must_name_every_node_once():
    for labels in (["a", "b"], ["a", "b", "a"]):
        with pytest.raises(ValueError, match="^labels: they must name each of the 3 nodes once$"):
            corvane.Network.from_edges(3, [], labels=labels)


@pytest.mark.parametrize("graph, directed", [
    (nx.Graph, False), (nx.DiGraph, True), (nx.MultiGraph, False), (nx.MultiDiGraph, True),
])
def test_a_networkx_graph_keeps_its_node_order_direction_and_parallel_edges(graph, directed):
    G = graph()
    G.add_nodes_from(["z", ("t", 1), 7])
    G.add_edge("z", 7, weight=0.9)
    G.add_edge(("t", 1), "z")
    G.add_edge(("t", 1), "z")
    net = corvane.Network.from_networkx(G, weighting="ic", pp=0.2)
    assert net.labels == ("z", ("t", 1), 7)
    assert net.directed == directed
    parallel = G.is_multigraph()
    # An undirected graph lists each edge once, in either direction.
    entries = [e if directed else sorted(e) for e in net.entry_positions.tolist()]
    expected = [[0, 2], [1, 0]] + ([[1, 0]] if parallel else [])
    assert entries == [e if directed else sorted(e) for e in expected]
    assert net.source == "(in memory: 3 nodes, %d entries)" % (3 if parallel else 2)


@pytest.mark.parametrize("graph, directed", [(nx.Graph, True), (nx.DiGraph, False)])
def test_a_direction_that_disagrees_with_the_graph_is_a_value_error(graph, directed):
    with pytest.raises(ValueError, match="^directed: (True|False) disagrees with the"):
        corvane.Network.from_networkx(graph([(1, 2)]), directed=directed)
    assert corvane.Network.from_networkx(graph([(1, 2)]), directed=not directed)


def test_a_file_name_that_is_not_utf8_is_held_as_python_holds_file_names(tmp_path):
    good = os.fsdecode(bytes(tmp_path) + b"/good\xff.txt")
    with open(good, "wb") as f:
        f.write(b"2 1\n0 1\n")
    net = corvane.Network.from_file(good)
    assert net.source == good
    done = cli(os.fsencode(good), "-k", "1", binary=True)
    assert done.returncode == 0
    log = corvane.find_seeds(net, k=1).log.encode("utf-8", "surrogateescape")
    assert mask_times(log.decode("latin-1")) == mask_times(done.stdout.decode("latin-1"))
    bad = os.fsdecode(bytes(tmp_path) + b"/net\xff.txt")
    with open(bad, "wb") as f:
        f.write(b"2 1\n0 \xff\n")
    with pytest.raises(corvane.NetworkError) as caught:
        corvane.Network.from_file(bad)
    done = cli(os.fsencode(bad), "-k", "1", binary=True)
    assert str(caught.value).encode("utf-8", "surrogateescape") == done.stderr
    assert caught.value.file == bad
    assert (caught.value.line, caught.value.token) == (2, "\\xFF")


def write(path, text):
    with open(path, "w") as f:
        f.write(text)
    return str(path)


def test_original_ids_label_the_nodes_of_a_file(tmp_path):
    big = 2 ** 64 - 1
    network = write(tmp_path / "net.txt", "3 2\n0 1\n1 2\n")
    ids = write(tmp_path / "net.ids", "%d\n7\n%d\n" % (2 ** 63, big))
    net = corvane.Network.from_file(network, original_ids=ids, directed=True)
    assert net.labels == (2 ** 63, 7, big)
    result = corvane.find_seeds(net, k=1)
    assert result.seeds == [2 ** 63] and result.seed_positions.tolist() == [0]
    assert set(result.influence) == {2 ** 63, 7, big}
    assert corvane.evaluate(net, [big]).spread == 1.0
    with pytest.raises(ValueError, match="^seeds: the network has no node 2$"):
        corvane.evaluate(net, [2])


@pytest.mark.parametrize("ids, error, message", [
    ("1\n2\n", ValueError, "^original_ids: 2 ids, but .*net.txt has 3 nodes.$"),
    ("1\n2\n1\n", ValueError, "net.ids line 3: the id 1 is listed twice."),
    ("1\nx\n3\n", ValueError, "net.ids line 2: "),
])
def test_an_unusable_id_list_is_refused(tmp_path, ids, error, message):
    network = write(tmp_path / "net.txt", "3 2\n0 1\n1 2\n")
    with pytest.raises(error, match=message):
        corvane.Network.from_file(network, original_ids=write(tmp_path / "net.ids", ids))
