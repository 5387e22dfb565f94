"""The text renderings through PyGraph: dense_text, dense_text_full,
dense_text_subset and prose."""

import json
import os
import pathlib
import shutil

import pytest

import tarnwick_py as t

FIXTURES = pathlib.Path(__file__).parent / "fixtures"
LEGEND = "[LEGEND]\n> depends    * entry point    @ external\n"
EMPTY_DENSE = LEGEND + "\n[TOPOLOGY]\n\n"


def generated(path, monkeypatch):
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    return t.generate(str(path), incremental=False)


@pytest.fixture
def empty_graph(tmp_path, monkeypatch):
    if hasattr(t, "_empty_graph"):
        return t._empty_graph()
    return generated(tmp_path, monkeypatch)


def test_empty_graph_renders_the_frame_only(empty_graph):
    assert empty_graph.dense_text() == EMPTY_DENSE
    assert empty_graph.dense_text_full() == EMPTY_DENSE
    assert empty_graph.dense_text_subset([]) == EMPTY_DENSE
    assert empty_graph.dense_text_subset([], full=True) == EMPTY_DENSE
    assert empty_graph.dense_text_subset([1, 1, 2**64 - 1]) == EMPTY_DENSE
    assert empty_graph.prose([]) == ""
    assert empty_graph.prose(node_ids=(7,)) == ""


@pytest.fixture
def fixture_graph(tmp_path, monkeypatch):
    # A copy, so that nothing the build writes lands in the source tree.
    repo = tmp_path / "text_repo"
    shutil.copytree(FIXTURES / "text_repo", repo)
    graph = generated(repo, monkeypatch)
    return graph, json.loads(graph.nodes_json())


def expected(name):
    return (FIXTURES / "text_repo_expected" / name).read_text(encoding="utf-8")


def test_fixture_repository_dense_text(fixture_graph):
    graph, _ = fixture_graph
    assert graph.dense_text() == expected("dense.txt")
    assert graph.dense_text_full() == expected("dense_full.txt")


def test_fixture_repository_prose_and_subset(fixture_graph):
    graph, nodes = fixture_graph
    ids = [node["id"] for node in nodes]
    assert graph.prose(ids) == expected("prose.txt")
    # The subset of every node keeps every node, edge and name: the same text.
    assert graph.dense_text_subset(ids) == graph.dense_text()
    assert graph.dense_text_subset(ids, full=True) == graph.dense_text_full()
    assert graph.dense_text_subset([]) == EMPTY_DENSE
    assert graph.prose([]) == ""


def test_prose_of_one_node_is_its_block(fixture_graph):
    graph, nodes = fixture_graph
    # Body lines are indented, so a blank line only ever ends a block.
    blocks = [block + "\n\n" for block in expected("prose.txt").split("\n\n")[:-1]]
    assert len(blocks) == len(nodes)
    for node, block in zip(nodes, blocks):
        assert graph.prose([node["id"], node["id"]]) == block


def test_quotes_and_backslashes_in_file_names_read_back_whole(tmp_path, monkeypatch):
    # The stored position escapes the name; every reading shows the name itself.
    names = ['we"ird.py', "back\\slash.py"]
    for name in names:
        (tmp_path / name).write_text("def f():\n    return 1\n")
    graph = generated(tmp_path, monkeypatch)
    records = json.loads(graph.nodes_json())
    functions = {record["qname"]: record for record in records if record["name"] == "f"}
    assert {record["path"] for record in functions.values()} == set(names)
    assert all(record["start_line"] == 1 and record["end_line"] == 2 for record in functions.values())
    dense = graph.dense_text_full()
    prose = graph.prose([record["id"] for record in functions.values()])
    for name in names:
        assert f":position   {name}:0-1\n" in dense
        assert f" [{name}:1-2]" in prose
