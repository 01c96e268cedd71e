"""certify: the certificate of corvane-cli --certify, seeds as labels."""

import networkx as nx
import pytest

import corvane
from conftest import END_TO_END, SAMPLE, cli

SEEDS = [182, 229, 146, 280, 177, 182]


@pytest.mark.parametrize("model, options, flags", [
    ("ic", {}, []),
    ("tic", {"T": 3, "alpha": 0.5}, ["-T", "3", "--alpha", "0.5"]),
])
def test_a_certificate_is_the_one_corvane_cli_prints(tmp_path, model, options, flags):
    seeds_file = tmp_path / "seeds.txt"
    seeds_file.write_text(" ".join(map(str, SEEDS)) + "\n")
    done = cli(SAMPLE, "--model", model, "--evaluate-seeds", str(seeds_file), "--evaluate", "10",
               "--certify", "--confidence", "0.9", "--rng-seed", "3", *flags)
    assert done.returncode == 0, done.stderr
    net = corvane.Network.from_file(SAMPLE)
    c = corvane.certify(net, SEEDS, model=model, confidence=0.9, rng_seed=3, threads=3,
                        **options)
    assert done.stdout.endswith(c.text)
    assert c.k == 5, "k is the number of distinct seeds"
    assert 0 < c.lower <= c.upper and c.ratio == pytest.approx(c.lower / c.upper)
    assert len(c.greedy_seeds) == 5


def test_greedy_seeds_are_labels_of_a_networkx_graph():
    G = nx.DiGraph([("a", "b"), ("b", "c"), ("a", "c")])
    c = corvane.certify(corvane.Network.from_networkx(G), ["b"], k=1)
    assert c.greedy_seeds == ["a"]


@pytest.mark.parametrize("model, confidence, message", [
    ("icn", 0.99, "offered for the IC and t-IC models only"),
    ("ticn", 0.99, "offered for the IC and t-IC models only"),
    ("ic", 1.0, "^confidence: 1.0 is not a number between 0 and 1$"),
    ("ic", 0.0, "^confidence: 0.0 is not a number between 0 and 1$"),
])
def test_models_and_confidences_it_does_not_take_raise_value_error(model, confidence, message):
    with pytest.raises(ValueError, match=message):
        corvane.certify(corvane.Network.from_file(END_TO_END), [0], model=model,
                        confidence=confidence)


def test_a_negative_k_is_reported_in_the_window_s_words():
    with pytest.raises(ValueError) as caught:
        corvane.certify(corvane.Network.from_file(END_TO_END), [0], k=-1)
    assert str(caught.value) == "k cannot have negative value."
