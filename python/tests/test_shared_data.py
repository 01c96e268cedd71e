"""find_seeds and evaluate against corvane-cli on the real networks of the
shared data folder; skipped where a network is absent."""

import os

import pytest

import corvane
from conftest import SHARED_DATA, cli, mask_times, result_text

# (file, read as directed, weighting, pp, model, options)
CASES = [
    ("nethept.txt", False, "wc", 0.01, "ic", {}),
    ("nethept.txt", False, "wc", 0.01, "tic", {}),
    ("wiki-vote.txt", True, "wc", 0.01, "icn", {"k": 30}),
    ("ca-grqc.txt", True, "ic", 0.01, "ticn", {"T": 3}),
    ("email-enron.txt", True, "ic", 0.01, "ic", {"threshold": 0.001}),
]

FLAGS = {"k": "-k", "threshold": "--threshold", "T": "-T"}


def shared(name):
    path = os.path.join(SHARED_DATA, name)
    if not os.path.isfile(path):
        pytest.skip(path + " is absent")
    return path


@pytest.mark.parametrize("name, directed, weighting, pp, model, options", CASES)
def test_a_real_network_gives_what_corvane_cli_gives(tmp_path, name, directed, weighting, pp,
                                                      model, options):
    path = shared(name)
    result_file = tmp_path / "result.txt"
    args = [path, "--weighting", weighting, "--pp", repr(pp), "--model", model,
            "--result", str(result_file), "--evaluate", "200"]
    args += (["--directed"] if directed else [])
    args += [FLAGS[k] + "=" + repr(v) for k, v in options.items()]
    done = cli(*args)
    assert done.returncode == 0, done.stderr
    net = corvane.Network.from_file(path, weighting=weighting, pp=pp, directed=directed)
    result = corvane.find_seeds(net, model=model, threads=4, **options)
    estimate = corvane.evaluate(net, result.seeds, model=model, runs=200, **{
        k: v for k, v in options.items() if k == "T"})
    assert mask_times(result.log + estimate.text) == mask_times(done.stdout)
    assert result_text(result) == result_file.read_text()
