"""refine and find_seeds(refine=True): the refined seeds of corvane-cli --refine."""

import networkx as nx
import pytest

import corvane
from conftest import END_TO_END, SAMPLE, cli

SEEDS = [182, 229, 146, 280, 177, 182]


def test_refine_gives_what_corvane_cli_prints_for_a_seed_list(tmp_path):
    seeds_file = tmp_path / "seeds.txt"
    seeds_file.write_text(" ".join(map(str, SEEDS)) + "\n")
    done = cli(SAMPLE, "--evaluate-seeds", str(seeds_file), "--evaluate", "10", "--refine",
               "--confidence", "0.9", "--certify-samples", "20000", "--rng-seed", "3")
    assert done.returncode == 0, done.stderr
    r = corvane.refine(corvane.Network.from_file(SAMPLE), SEEDS, confidence=0.9, rng_seed=3,
                       samples=20000, threads=1)
    table, line = r.text.split("Refined : ")
    # corvane-cli prints the refined seeds' estimate between their table and line.
    assert table.startswith("\nRefined seeds\nrank\tnode_id\n0\t")
    assert table in done.stdout and done.stdout.endswith("Refined : " + line)
    assert r.k == 5 and len(r.seeds) == 5 and r.samples == 20000
    assert 0 < r.lower <= r.upper and r.ratio == pytest.approx(r.lower / r.upper)
    assert r.confidence == 0.9


def test_find_seeds_refines_its_seeds_as_corvane_cli_does():
    done = cli(END_TO_END, "-k", "2", "--refine", "--threads", "1")
    assert done.returncode == 0, done.stderr
    net = corvane.Network.from_file(END_TO_END)
    result = corvane.find_seeds(net, k=2, refine=True, threads=3)
    assert done.stdout.endswith(result.refined.text)
    assert result.refined.seeds == [0, 3] and result.refined.ratio > 0.99
    assert corvane.find_seeds(net, k=2, threads=1).refined is None


def test_refined_seeds_are_labels_of_a_networkx_graph():
    G = nx.DiGraph([("a", "b"), ("b", "c"), ("a", "c")])
    r = corvane.refine(corvane.Network.from_networkx(G), ["c"], k=1)
    assert r.seeds == ["a"]


@pytest.mark.parametrize("call", [
    lambda net: corvane.refine(net, [0], model="icn"),
    lambda net: corvane.refine(net, [0], model="ticn"),
    lambda net: corvane.find_seeds(net, k=2, model="icn", refine=True),
])
def test_icn_and_ticn_are_refused_with_the_reason(call):
    with pytest.raises(ValueError, match="offered for the IC, t-IC and LT models only"):
        call(corvane.Network.from_file(END_TO_END))
