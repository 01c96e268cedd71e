"""draw: corvane-cli's SVG and PNG byte for byte, the SVG read back node by
node with the labels of a NetworkX graph, and the errors."""

import xml.etree.ElementTree as ET

import networkx as nx
import numpy as np
import pytest

import corvane
from conftest import SAMPLE, cli

SVG = "{http://www.w3.org/2000/svg}"
XLINK_TITLE = "{http://www.w3.org/1999/xlink}title"


def svg_nodes(path):
    """Returns {title: (tooltip, ellipse attributes, external label)} of the SVG's nodes."""
    nodes = {}
    for group in ET.parse(path).getroot().iter(SVG + "g"):
        if group.get("class") != "node":
            continue
        anchor = group.find(".//" + SVG + "a")
        texts = ["".join(t.itertext()) for t in group.iter(SVG + "text")]
        nodes[group.find(SVG + "title").text] = (
            anchor.get(XLINK_TITLE), group.find(".//" + SVG + "ellipse").attrib, "\n".join(texts))
    return nodes


def test_the_svg_and_the_png_are_corvane_clis(tmp_path):
    done = cli(SAMPLE, "-k", "5", "--threads", "1", "--draw", str(tmp_path / "cli.png"),
               "--draw-svg", str(tmp_path / "cli.svg"))
    assert done.returncode == 0, done.stderr
    result = corvane.find_seeds(corvane.Network.from_file(SAMPLE), k=5, threads=2)
    corvane.draw(result, tmp_path / "py.svg")
    corvane.draw(result, str(tmp_path / "py.png"))
    for picture in ("svg", "png"):
        drawn = (tmp_path / f"py.{picture}").read_bytes()
        assert drawn == (tmp_path / f"cli.{picture}").read_bytes()
    nodes = svg_nodes(tmp_path / "py.svg")
    assert sorted(nodes) == sorted(str(n) for n in result.influence_positions)
    seeds = result.seed_positions.tolist()
    for node, value in zip(result.influence_positions.tolist(), result.influence_values):
        tooltip, ellipse, label = nodes[str(node)]
        head, shown = tooltip.split(", seed ")[0].rsplit(", influence ", 1)
        assert head == f"node {node}"
        assert np.float32(shown) == value
        if node in seeds:
            assert tooltip.endswith(f", seed {seeds.index(node) + 1} of 5")
            outline = (ellipse["stroke"], ellipse["stroke-width"])
            assert (outline, label) == (("#0000ff", "2"), str(node))
        else:
            outline = (ellipse["stroke"], "stroke-width" in ellipse)
            assert (outline, label) == ((ellipse["fill"], False), "")


def test_a_networkx_graph_is_drawn_with_its_labels(tmp_path):
    labels = ["hub", "a\\Nb", "<x & 'y'>", ("t", 1), 7]
    G = nx.DiGraph()
    G.add_edges_from((labels[0], other) for other in labels[1:])
    result = corvane.find_seeds(corvane.Network.from_networkx(G, weighting="ic", pp=0.5), k=2)
    corvane.draw(result, tmp_path / "labels.SVG")
    nodes = svg_nodes(tmp_path / "labels.SVG")
    assert len(nodes) == len(result.influence)
    for node, label in zip(result.influence_positions.tolist(), result.influence):
        tooltip, _, shown = nodes[str(node)]
        assert tooltip.startswith(f"node {node}, label {label}, influence ")
        assert shown in ("", str(label))
    assert sorted(shown for _, _, shown in nodes.values() if shown) == \
        sorted(map(str, result.seeds))


def test_errors_are_those_of_corvane_cli(tmp_path):
    result = corvane.find_seeds(corvane.Network.from_file(SAMPLE), k=2, threads=1)
    unwritable = str(tmp_path / "missing" / "p.svg")
    with pytest.raises(OSError) as failed:
        corvane.draw(result, unwritable)
    assert str(failed.value) == f"drawing failed: {unwritable} cannot be written."
    with pytest.raises(ValueError, match=r"path must end with \.svg or \.png, not 'p\.jpg'"):
        corvane.draw(result, "p.jpg")
    with pytest.raises(TypeError, match=r"^result: a corvane.Result, not 'result' \(str\)$"):
        corvane.draw("result", tmp_path / "p.svg")
    assert list(tmp_path.iterdir()) == []
