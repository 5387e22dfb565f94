"""The query methods of PyGraph, on an empty graph and on a small parsed
repository."""

import json
import os

import pytest

import tarnwick_py as t


def _generate(path):
    saved = os.environ.get("VESK_NO_PERSIST")
    os.environ["VESK_NO_PERSIST"] = "1"
    try:
        return t.generate(str(path))
    finally:
        if saved is None:
            os.environ.pop("VESK_NO_PERSIST", None)
        else:
            os.environ["VESK_NO_PERSIST"] = saved


@pytest.fixture(scope="module")
def empty(tmp_path_factory):
    if hasattr(t, "_empty_graph"):
        return t._empty_graph()
    return _generate(tmp_path_factory.mktemp("empty_repo"))


@pytest.fixture(scope="module")
def repo_graph(tmp_path_factory):
    root = tmp_path_factory.mktemp("repo")
    (root / "app.py").write_text(
        "def helper():\n"
        "    return 1\n"
        "\n"
        "\n"
        "def handler():\n"
        "    return helper()\n"
        "\n"
        "\n"
        "def test_handler():\n"
        "    assert handler() == 1\n"
    )
    return _generate(root)


def test_empty_graph_answers(empty):
    assert empty.neighbours(42) == []
    assert empty.node_cells(42) == []
    assert empty.activate([1, 2]) == []
    assert empty.activate([], top_k=3, profile="repair") == []
    assert empty.find_node("main") is None
    assert empty.find_nodes_by_qname("") == []
    assert empty.resolve_signal("tests/test_a.py::test_x") == []
    assert empty.resolve("+++ b/x.py\n@@ -1 +1 @@\n+y\n") == "[]"
    assert empty.resolve("anything", kind="diff", top_k=0) == "[]"


def test_coverage_of_empty_graph(empty):
    notes = json.loads(empty.coverage())
    assert [(n["language"], n["edge_category"], n["edges_found"]) for n in notes] == [
        ("*", "CALLS", 0),
        ("*", "HTTP_CALLS", 0),
    ]
    assert list(notes[0]) == ["language", "edge_category", "note", "verify", "edges_found"]
    assert empty.coverage() == json.dumps(notes, separators=(",", ":"), ensure_ascii=False)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda g: g.blast_radius("Missing"), "no node with qname/name `Missing`"),
        # The arguments are checked before any lookup.
        (lambda g: g.blast_radius("Missing", direction="Both"),
         "direction must be forward|backward|both, got `Both`"),
        (lambda g: g.governing_docs("x::y"), "no node with qname/name `x::y`"),
        (lambda g: g.cross_stack_trace("feat", depth=0), "no node with qname/name `feat`"),
    ],
)
def test_lookup_failures_raise_value_error(empty, call, message):
    with pytest.raises(ValueError) as raised:
        call(empty)
    assert str(raised.value) == message


def test_argument_kinds(empty):
    with pytest.raises(TypeError):
        empty.blast_radius("a", live_only=1)
    with pytest.raises(ValueError, match="^depth must not be negative, got -1$"):
        empty.blast_radius("a", depth=-1)
    with pytest.raises(OverflowError):
        empty.blast_radius("a", depth=2**64)
    with pytest.raises(TypeError):
        empty.activate("12")


def test_queries_on_a_parsed_repository(repo_graph):
    g = repo_graph
    helper = g.find_node("helper")
    handler = g.find_node("handler")
    assert helper is not None and handler is not None
    assert g.find_nodes_by_qname("helper") == sorted(g.find_nodes_by_qname("helper"))
    scored = g.activate([handler], top_k=3)
    assert len(scored) <= 3 and scored[0][0] == handler
    assert g.activate([handler], profile="default") == g.activate([handler])
    records = json.loads(g.blast_radius("handler", direction="forward"))
    assert helper in [r["id"] for r in records]
    for r in records:
        assert list(r) == ["id", "qname", "name", "kind", "reason", "depth", "score", "live", "file", "line"]
    with pytest.raises(ValueError, match="direction must be forward\\|backward\\|both, got `Both`"):
        g.blast_radius("handler", direction="Both")
    hops = json.loads(g.cross_stack_trace("handler"))
    to_helper = [h for h in hops if h["to_qname"].endswith("helper")]
    assert to_helper and to_helper[0]["mechanism"] == "CALLS" and to_helper[0]["cross_service"] is False
    assert to_helper[0]["depth"] == 1
    trace = 'Traceback (most recent call last):\n  File "/srv/app.py", line 6, in handler\n'
    assert g.resolve_signal(trace) == [handler]
    hits = json.loads(g.resolve(trace))
    assert [h["id"] for h in hits] == [handler]
    assert g.resolve("nothing to see") == "[]"


def test_signals_and_coverage_on_a_parsed_repository(repo_graph):
    g = repo_graph
    helper = g.find_node("helper")
    test_handler = g.find_node("test_handler")
    diff = "--- a/app.py\n+++ b/app.py\n@@ -1,2 +1,3 @@\n def helper():\n+    x = 1\n     return 1\n"
    assert g.resolve_signal(diff) == [helper]
    assert g.resolve_signal("tests/app.py::test_handler") == [test_handler]
    assert g.resolve_signal("app.py::test_handler", kind="test") == [test_handler]
    hits = json.loads(g.resolve(diff, top_k=1))
    assert [h["id"] for h in hits] == [helper]
    assert list(hits[0]) == ["id", "qname", "name", "kind", "score", "file", "line"]
    assert hits[0]["line"] == 0 and hits[0]["file"].endswith("app.py")
    languages = {n["language"] for n in json.loads(g.coverage())}
    assert languages == {"*", "python"}
    calls = [n for n in json.loads(g.coverage()) if n["edge_category"] == "CALLS"][0]
    assert calls["edges_found"] >= 2
