"""find_seeds: the same log, seeds and influence network as corvane-cli, the
parameter check's reports, memory stops, progress and Ctrl-C."""

import json
import os
import pickle
import signal
import threading

import networkx as nx
import numpy as np
import pytest

import corvane
from conftest import END_TO_END, SAMPLE, cli, mask_times, result_text

# (weighting, pp, directed, model, options as find_seeds and corvane-cli take them)
RUNS = [
    ("wc", 0.01, False, "ic", {}),
    ("ic", 0.05, False, "tic", {"k": 10, "T": 3, "alpha": 0.5}),
    ("wc", 0.01, True, "icn", {"k": 20, "quality_factor": 0.8, "multiplier": None}),
    ("ic", 0.1, True, "ticn", {"k": 5, "threshold": 1e-05, "T": 2, "quality_factor": 0.7}),
    ("wc", 0.01, True, "lt", {"k": 10, "threshold": 0.001}),
]

FLAGS = {"k": "-k", "threshold": "--threshold", "multiplier": "--multiplier", "T": "-T",
         "alpha": "--alpha", "quality_factor": "--quality-factor"}


def cli_arguments(path, weighting, pp, directed, model, options):
    args = [path, "--weighting", weighting, "--pp", repr(pp), "--model", model]
    args += ["--directed"] if directed else []
    for name, value in options.items():
        args += [FLAGS[name] + "=" + ("" if value is None else repr(value))]
    return args


@pytest.mark.parametrize("weighting, pp, directed, model, options", RUNS)
def test_a_run_gives_what_corvane_cli_gives(tmp_path, weighting, pp, directed, model, options):
    result_file = tmp_path / "result.txt"
    done = cli(*cli_arguments(SAMPLE, weighting, pp, directed, model, options),
               "--result", str(result_file), "--threads", "3")
    assert done.returncode == 0, done.stderr
    net = corvane.Network.from_file(SAMPLE, weighting=weighting, pp=pp, directed=directed)
    result = corvane.find_seeds(net, model=model, threads=2, **options)
    assert mask_times(result.log) == mask_times(done.stdout)
    assert result_text(result) == result_file.read_text()
    rows = [line.split("\t") for line in done.stdout.splitlines() if line.count("\t") == 2]
    assert result.seeds == [int(r[1]) for r in rows[1:] if r[0] != "index"]
    assert result.seed_positions.tolist() == result.seeds


def test_the_result_holds_arrays_dicts_times_and_counts():
    net = corvane.Network.from_file(END_TO_END, weighting="ic", pp=0.5, directed=True)
    result = corvane.find_seeds(net, k=2)
    assert result.seeds == [0, 4] and result.seed_positions.tolist() == [0, 4]
    assert result.seed_positions.dtype == np.int32 and result.seed_times.dtype == np.int64
    assert result.influence_values.dtype == np.float32
    assert result.edge_positions.shape == (len(result.edge_positions), 2)
    assert result.influence == {int(n): float(v) for n, v in
                                zip(result.influence_positions, result.influence_values)}
    pairs = sorted((a, b) for a, nexts in result.next_nodes.items() for b in nexts)
    assert pairs == [tuple(e) for e in result.edge_positions.tolist()]
    assert set(result.times) == {"mount", "records", "expansion", "distribution", "selection",
                                 "result", "cleanup"}
    assert result.counts["nodes"] == 5 and result.counts["threads"] >= 1
    assert repr(result).startswith("corvane.Result(2 seeds, ")
    assert repr(corvane.find_seeds(net, k=1)).startswith("corvane.Result(1 seed, ")


def masked_document(document):
    """Returns document with the phase times and the seeds' seconds as 0."""
    document["times"] = {phase: 0 for phase in document["times"]}
    for seed in document["seeds"]:
        seed["seconds"] = 0
    return document


def test_to_dict_is_the_document_of_corvane_cli_json(tmp_path):
    ids = tmp_path / "sample.ids"
    ids.write_text("".join("%d\n" % (7 * node + 2 ** 40) for node in range(300)))
    document = tmp_path / "run.json"
    done = cli(SAMPLE, "--model", "tic", "-k", "4", "-T", "3", "--threads", "2",
               "--memory-limit", "1G", "--original-ids", str(ids), "--json", str(document))
    assert done.returncode == 0, done.stderr
    net = corvane.Network.from_file(SAMPLE, original_ids=str(ids))
    result = corvane.find_seeds(net, model="tic", k=4, T=3, threads=2, memory_limit="1G")
    mine = result.to_dict()
    assert masked_document(mine) == masked_document(json.loads(document.read_text()))
    assert [seed["original_id"] for seed in mine["seeds"]] == result.seeds
    assert mine["settings"]["T"] == 3 and mine["settings"]["alpha"] == 1.0
    assert masked_document(pickle.loads(pickle.dumps(result)).to_dict()) == mine


def test_to_dict_names_the_nodes_of_a_labelled_network_by_their_labels_too():
    net = corvane.Network.from_edges(5, [("a", "b"), ("a", "c"), ("b", "d"), ("e", "d")],
                                     labels=list("abcde"), weighting="ic", pp=0.5, directed=True)
    result = corvane.find_seeds(net, k=2, refine=True)
    document = result.to_dict()
    assert [(seed["id"], seed["label"], seed["original_id"]) for seed in document["seeds"]] == \
        [(0, "a", None), (4, "e", None)]
    assert [seed["label"] for seed in document["refined"]["seeds"]] == result.refined.seeds
    assert document["refined"]["ratio"] == result.refined.ratio
    assert document["settings"]["refine"] and document["certificate"] is None
    assert [seed["gain"] for seed in document["seeds"]] == [2.25, 1.375]
    assert document["network"] == {"source": "(in memory: 5 nodes, 4 entries)", "nodes": 5,
                                   "entries": 4, "arcs": 4}


def test_a_networkx_graph_runs_like_its_entries_and_answers_in_its_labels():
    with open(SAMPLE) as f:
        numbers = [int(t) for t in f.read().split()]
    pairs = np.array(numbers[2:2 + 2 * numbers[1]]).reshape(-1, 2)
    G = nx.MultiGraph()
    G.add_nodes_from(range(numbers[0]))
    G.add_edges_from(pairs.tolist())
    G = nx.relabel_nodes(G, {i: "v%d" % i for i in G.nodes})
    by_label = corvane.find_seeds(corvane.Network.from_networkx(G), k=10)
    by_entries = corvane.find_seeds(corvane.Network.from_edges(numbers[0], pairs), k=10)
    assert by_label.seeds == ["v%d" % node for node in by_entries.seeds]
    assert by_label.seed_times.tolist() == by_entries.seed_times.tolist()
    assert by_label.influence == {"v%d" % n: v for n, v in by_entries.influence.items()}
    assert by_label.log == by_entries.log
    assert by_label.log.startswith("Network : (in memory: %d nodes, %d entries)\n" %
                                   (numbers[0], numbers[1]))


@pytest.mark.parametrize("model, values, report", [
    ("ic", {"k": -1, "threshold": float("nan")},
     "k cannot have negative value.\ncheck threshold again.\n"),
    ("ic", {"multiplier": -1}, "multiplier cannot have negative value.\n"),
    ("icn", {"quality_factor": 1.5}, "quality factor can only have value ranged [0,1].\n"),
    ("tic", {"T": -1, "alpha": float("inf")}, "T cannot have negative value.\n"
                                             "check alpha again.\n"),
])
def test_rejected_values_raise_the_checks_report(model, values, report):
    net = corvane.Network.from_file(END_TO_END)
    with pytest.raises(ValueError) as caught:
        corvane.find_seeds(net, model=model, **values)
    assert str(caught.value) == "Input Error!\n" + report


def test_lt_in_weights_above_one_raise_network_error():
    net = corvane.Network.from_file(END_TO_END, weighting="ic", pp=0.6, directed=True)
    with pytest.raises(corvane.NetworkError) as caught:
        corvane.find_seeds(net, model="lt")
    assert str(caught.value) == (
        "Network Error!\n" + END_TO_END + ": the in-weights of node 3 sum to 1.20000005 (2 entries"
        " of pp 0.6 each), more than the 1 that the LT model allows.\n")
    assert caught.value.file == END_TO_END and caught.value.line is None


def test_pp_outside_its_range_is_reported_at_the_run_as_the_window_does():
    net = corvane.Network.from_file(END_TO_END, weighting="ic", pp=2)
    with pytest.raises(ValueError, match=r"^Input Error!\npp can only have value ranged \[0,1\]"):
        corvane.find_seeds(net)


@pytest.mark.parametrize("arguments, message", [
    ({"model": "t-IC"}, "model must be one of 'ic', 'tic', 'icn', 'ticn' and 'lt', not 't-IC'"),
    ({"threads": 0}, "threads: 0 is too small (at least 1)"),
    ({"threads": 5000}, "threads: 5000 is too large (at most 4096)"),
])
def test_choices_outside_the_models_and_threads_raise_value_error(arguments, message):
    with pytest.raises(ValueError) as caught:
        corvane.find_seeds(corvane.Network.from_file(END_TO_END), **arguments)
    assert str(caught.value) == message


def test_a_network_beyond_the_memory_limit_raises_memory_error():
    net = corvane.Network.from_file(END_TO_END)
    with pytest.raises(MemoryError) as caught:
        corvane.find_seeds(net, memory_limit=100)
    assert str(caught.value).startswith("Memory Error!\n" + END_TO_END + ": the network of 5 nodes")


def test_paths_beyond_the_memory_limit_raise_memory_error():
    net = corvane.Network.from_file(SAMPLE)
    with pytest.raises(MemoryError, match="^Memory Error!\nPath expansion stopped at node "):
        corvane.find_seeds(net, threshold=-1.0, memory_limit=200000)


def big_network():
    rng = np.random.default_rng(1)
    return corvane.Network.from_edges(20000, rng.integers(0, 20000, size=(200000, 2)),
                                      weighting="ic", pp=0.1, directed=True)


def test_progress_is_called_on_the_calling_thread_with_phase_and_counts():
    calls = []
    net = corvane.Network.from_file(SAMPLE)
    corvane.find_seeds(net, k=7, progress=lambda *c: calls.append((threading.get_ident(), c)))
    assert calls, "the last counts are always passed on"
    assert {ident for ident, _ in calls} == {threading.get_ident()}
    assert calls[-1][1] == ("selection", 7, 7)
    assert all(phase in ("expansion", "selection") and 0 < done <= total
               for _, (phase, done, total) in calls)


def test_an_exception_of_progress_stops_the_run_and_goes_on():
    def fail(phase, done, total):
        raise RuntimeError("stop at %s %d" % (phase, done))

    with pytest.raises(RuntimeError, match="^stop at expansion"):
        corvane.find_seeds(big_network(), threshold=0.0005, threads=2, progress=fail)


def test_ctrl_c_interrupts_a_run_in_expansion_and_the_next_run_works():
    started = threading.Event()
    sent = threading.Event()
    seen = []

    # The first report of progress waits until the signal is sent, so that
    # the run is still in expansion when it arrives, however busy the machine.
    def note(*counts):
        seen.append(counts)
        started.set()
        sent.wait(10)

    def interrupt():
        started.wait()
        os.kill(os.getpid(), signal.SIGINT)
        sent.set()

    threading.Thread(target=interrupt, daemon=True).start()
    with pytest.raises(KeyboardInterrupt):
        corvane.find_seeds(big_network(), threshold=0.0005, threads=2, progress=note)
    phase, done, total = seen[-1]
    assert phase == "expansion" and done < total
    net = corvane.Network.from_file(END_TO_END, weighting="ic", pp=0.5, directed=True)
    assert corvane.find_seeds(net, k=2).seeds == [0, 4]
