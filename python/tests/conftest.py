"""Paths of the tests' data and corvane-cli, from the environment CTest sets."""

import os
import re
import subprocess

import pytest

TEST_DATA = os.environ.get("CORVANE_TEST_DATA", "")
SAMPLE = os.environ.get("CORVANE_SAMPLE", "")
SHARED_DATA = os.environ.get("CORVANE_SHARED_DATA", "")
CLI = os.environ.get("CORVANE_CLI", "")

END_TO_END = os.path.join(TEST_DATA, "end_to_end", "network.txt")


def mask_times(text):
    """Returns text with every elapsed second of the log and the seed table as E."""
    text = re.sub(r"(at time : )\d+\n", r"\1E\n", text)
    return re.sub(r"(?m)^(\d+\t\d+\t)\d+$", r"\1E", text)


def cli(*args, binary=False):
    """Returns the finished corvane-cli with args, its output as text (bytes when binary)."""
    if not CLI:
        pytest.skip("CORVANE_CLI names no corvane-cli")
    return subprocess.run([CLI, *args], capture_output=True, text=not binary, check=False)


def result_text(result, ids=None):
    """Returns the influence network of result as corvane-cli --result writes it."""
    ids = ids if ids is not None else (lambda node: node)
    lines = ["node %d %.9g\n" % (ids(int(node)), float(value))
             for node, value in zip(result.influence_positions, result.influence_values)]
    lines += ["edge %d %d\n" % (ids(int(a)), ids(int(b))) for a, b in result.edge_positions]
    return "".join(lines)
