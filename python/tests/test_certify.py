"""certify: the certificate of corvane-cli --certify, seeds as labels; memory limits,
failed allocations and Ctrl-C."""

import os
import re
import signal
import subprocess
import sys
import threading

import networkx as nx
import numpy as np
import pytest

import corvane
from conftest import END_TO_END, SAMPLE, cli

SEEDS = [182, 229, 146, 280, 177, 182]


@pytest.mark.parametrize("model, options, flags", [
    ("ic", {}, []),
    ("tic", {"T": 3, "alpha": 0.5}, ["-T", "3", "--alpha", "0.5"]),
    ("lt", {}, []),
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
    ("icn", 0.99, "offered for the IC, t-IC and LT models only"),
    ("ticn", 0.99, "offered for the IC, t-IC and LT models only"),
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


@pytest.mark.parametrize("options, flags, stop, rounds, samples", [
    ({"samples": 5000}, ["--certify-samples", "5000"], "fixed_samples", 1, 5000),
    ({"seconds": 1e-9}, ["--certify-seconds", "1e-9"], "time_limit", 1, 65536),
])
def test_samples_and_seconds_end_the_rounds_as_in_corvane_cli(options, flags, stop, rounds,
                                                              samples):
    done = cli(SAMPLE, "-k", "3", "--certify", *flags)
    assert done.returncode == 0, done.stderr
    net = corvane.Network.from_file(SAMPLE)
    seeds = corvane.find_seeds(net, k=3).seeds
    c = corvane.certify(net, seeds, **options)
    assert done.stdout.endswith(c.text)
    assert (c.stop, c.rounds, c.samples) == (stop, rounds, samples)


def test_a_stricter_confidence_never_certifies_more():
    net = corvane.Network.from_file(SAMPLE)
    ratios = [corvane.certify(net, SEEDS, confidence=c, rng_seed=4).ratio
              for c in (0.9, 0.99, 0.999)]
    assert ratios[0] >= ratios[1] >= ratios[2] and ratios[0] > ratios[2]


@pytest.mark.parametrize("options, message", [
    ({"samples": 0}, "^samples: 0 is too small \\(at least 1\\)$"),
    ({"samples": 2**31 + 1}, "^samples: 2147483649 is too large \\(at most 2147483648\\)$"),
    ({"seconds": 0}, "^seconds: 0 is not a positive number of seconds$"),
    ({"seconds": float("nan")}, "^seconds: nan is not a positive number of seconds$"),
])
def test_samples_and_seconds_it_does_not_take_raise_value_error(options, message):
    with pytest.raises(ValueError, match=message):
        corvane.certify(corvane.Network.from_file(END_TO_END), [0], **options)


@pytest.mark.parametrize("memory_limit", ["16M", 16 << 20, "16384k"])
def test_memory_limit_reads_byte_counts_as_corvane_cli(tmp_path, memory_limit):
    seeds_file = tmp_path / "seeds.txt"
    seeds_file.write_text(" ".join(map(str, SEEDS)) + "\n")
    done = cli(SAMPLE, "--evaluate-seeds", str(seeds_file), "--evaluate", "10", "--certify",
               "--memory-limit", "16M")
    assert done.returncode == 0, done.stderr
    c = corvane.certify(corvane.Network.from_file(SAMPLE), SEEDS, memory_limit=memory_limit)
    assert c.stop == "memory_limit" and done.stdout.endswith(c.text)


@pytest.mark.parametrize("memory_limit, error, message", [
    ("12Q", ValueError, "memory_limit: 12Q is not a byte count (digits, then K, M or G)"),
    ("", ValueError, "memory_limit: the empty text is not a byte count (digits, then K, M or G)"),
    (-1, ValueError, "memory_limit: -1 is not a byte count (digits, then K, M or G)"),
    (2.5, TypeError, "memory_limit: an int or None, not 2.5 (float)"),
    (True, TypeError, "memory_limit: an int or None, not True (bool)"),
])
def test_memory_limits_it_does_not_take_raise_the_check_s_error(memory_limit, error, message):
    with pytest.raises(error) as caught:
        corvane.certify(corvane.Network.from_file(END_TO_END), [0], memory_limit=memory_limit)
    assert str(caught.value) == message


def test_a_first_round_beyond_the_limit_raises_memory_error_with_the_report(tmp_path):
    seeds_file = tmp_path / "seeds.txt"
    seeds_file.write_text(" ".join(map(str, SEEDS)) + "\n")
    net = corvane.Network.from_file(SAMPLE)
    for threads in (1, 2, 6):
        done = cli(SAMPLE, "--evaluate-seeds", str(seeds_file), "--evaluate", "10", "--certify",
                   "--memory-limit", "400K", "--threads", str(threads))
        assert done.returncode != 0 and done.stderr.startswith("Memory Error!\n")
        with pytest.raises(MemoryError) as caught:
            corvane.certify(net, SEEDS, memory_limit="400K", threads=threads)
        assert str(caught.value) == done.stderr


# Under a limit of the address space, allocations fail on the workers as
# well; every thread count gives the report, none a bare std::bad_alloc.
ADDRESS_SPACE_CHILD = """
import resource, sys
import numpy as np
import corvane
rng = np.random.default_rng(1)
net = corvane.Network.from_edges(20000, rng.integers(0, 20000, size=(200000, 2)),
                                 weighting="ic", pp=0.3, directed=True)
resource.setrlimit(resource.RLIMIT_AS, (1500000000, 1500000000))
for threads in (1, 6):
    try:
        corvane.certify(net, list(range(10)), threads=threads)
        print("certified")
    except MemoryError as e:
        print(str(e).splitlines()[0])
"""


def test_a_failed_allocation_on_any_thread_count_raises_memory_error_with_the_report():
    done = subprocess.run([sys.executable, "-c", ADDRESS_SPACE_CHILD], capture_output=True,
                          text=True, check=False, env=dict(os.environ, OMP_NUM_THREADS="1"))
    assert done.returncode == 0, done.stderr
    assert done.stdout == "Memory Error!\n" * 2


def test_ctrl_c_interrupts_certify_and_the_next_certify_works():
    rng = np.random.default_rng(1)
    net = corvane.Network.from_edges(20000, rng.integers(0, 20000, size=(200000, 2)),
                                     weighting="ic", pp=0.1, directed=True)
    for threads in (1, 2):
        timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
        timer.start()
        with pytest.raises(KeyboardInterrupt):
            corvane.certify(net, list(range(10)), threads=threads)
        timer.join()
    c = corvane.certify(corvane.Network.from_file(SAMPLE), SEEDS, samples=5000)
    assert c.stop == "fixed_samples"
