"""evaluate: the estimates of corvane-cli --evaluate-seeds, seeds as labels."""

import networkx as nx
import pytest

import corvane
from conftest import END_TO_END, SAMPLE, cli

SEEDS = [182, 229, 146, 280, 177, 182]


@pytest.mark.parametrize("model, options", [
    ("ic", {}),
    ("icn", {"quality_factor": 0.6}),
    ("tic", {"T": 3, "alpha": 0.5}),
    ("ticn", {"T": 2, "quality_factor": 0.8}),
    ("lt", {}),
])
def test_an_estimate_is_the_one_corvane_cli_prints(tmp_path, model, options):
    seeds_file = tmp_path / "seeds.txt"
    seeds_file.write_text(" ".join(map(str, SEEDS)) + "\n")
    flags = {"T": "-T", "alpha": "--alpha", "quality_factor": "--quality-factor"}
    args = [SAMPLE, "--model", model, "--evaluate-seeds", str(seeds_file), "--evaluate", "300",
            "--rng-seed", "7"] + [flags[k] + "=" + repr(v) for k, v in options.items()]
    done = cli(*args)
    assert done.returncode == 0, done.stderr
    net = corvane.Network.from_file(SAMPLE)
    e = corvane.evaluate(net, SEEDS, model=model, runs=300, rng_seed=7, threads=2, **options)
    assert done.stdout.split("\n", 1)[1] == e.text
    assert e.runs == 300 and e.signed_model == model.endswith("n")
    assert e.text.startswith("Expected spread : ")
    if not e.signed_model:
        assert (e.activated, e.activated_error) == (e.spread, e.spread_error)


def test_seeds_are_labels_of_a_networkx_graph():
    G = nx.DiGraph([("a", "b"), ("b", "c")])
    by_label = corvane.evaluate(corvane.Network.from_networkx(G), ["a"], runs=50)
    by_node = corvane.evaluate(corvane.Network.from_edges(3, [(0, 1), (1, 2)], directed=True),
                               [0], runs=50)
    assert by_label.text == by_node.text


@pytest.mark.parametrize("seeds, runs, error, message", [
    ([5], 10, ValueError, "seeds: the network has no node 5"),
    ([-1], 10, ValueError, "seeds: the network has no node -1"),
    (["a"], 10, TypeError, "seeds: the nodes of this network are ints, not 'a' (str)"),
    ("0", 10, TypeError, "seeds: a sequence of nodes, not '0' (str)"),
    ([0], 0, ValueError, "runs: 0 is too small (at least 1)"),
    ([0], 2000000000, ValueError, "runs: 2000000000 is too large (at most 1000000000)"),
])
def test_unusable_seeds_and_run_counts_raise_errors_naming_them(seeds, runs, error, message):
    with pytest.raises(error) as caught:
        corvane.evaluate(corvane.Network.from_file(END_TO_END), seeds, runs=runs)
    assert type(caught.value) is error and str(caught.value) == message


def test_a_label_the_graph_lacks_raises_value_error():
    net = corvane.Network.from_networkx(nx.Graph([("a", "b")]))
    with pytest.raises(ValueError, match="^seeds: the network has no node 'c'$"):
        corvane.evaluate(net, ["c"])
