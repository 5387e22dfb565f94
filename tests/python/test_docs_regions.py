"""A repository with documentation and skipped directories: the regions and
documentation graphs come after the language graphs, and the post-link pass
links and marks test modules."""

import json

import pytest

import tarnwick_py

REGION, DOC_SECTION, DOC_SPACE, MODULE = 41, 42, 44, 1
TESTS = 7


@pytest.fixture(autouse=True)
def no_persist(monkeypatch):
    monkeypatch.setenv("VESK_NO_PERSIST", "1")


def write(root, rel, text=""):
    path = root / rel
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)


def test_readme_and_node_modules(tmp_path):
    write(tmp_path, "README.md", "intro\n# Setup\ninstructions\n")
    write(tmp_path, "node_modules/left-pad/index.js", "module.exports = 1;\n")
    write(tmp_path, "app.py", "x = 1\n")
    write(tmp_path, "tests/test_app.py", "y = 2\n")
    write(
        tmp_path,
        ".vesk/docs-snapshot/manifest.jsonl",
        json.dumps(["ENG/Runbook.md", "# On call\npage", ["Wiki", None, "ENG", None]])
        + "\n{broken\n",
    )
    graph = tarnwick_py.generate(str(tmp_path), False)
    records = json.loads(graph.nodes_json())
    assert [(r["kind"], r["qname"], r["confidence"]) for r in records] == [
        (MODULE, "app", "strong"),
        (MODULE, "tests::test_app", "weak"),
        (REGION, "region:node_modules", "strong"),
        (DOC_SECTION, "docs::README::overview", "strong"),
        (DOC_SECTION, "docs::README::setup", "strong"),
        (DOC_SPACE, "docspace::wiki::ENG", "strong"),
        (DOC_SECTION, "docs::ENG::Runbook::on-call", "strong"),
    ]
    setup = records[4]
    assert (setup["path"], setup["start_line"], setup["end_line"]) == ("README.md", 2, 4)
    by_qname = {r["qname"]: r["id"] for r in records}
    assert graph.cross_edge_count() == 1
    edges = json.loads(graph.edges_json())
    assert {"from": by_qname["tests::test_app"], "to": by_qname["app"], "category": TESTS} in edges
    assert graph.node_count() == 7
    assert graph.edge_count() == 2  # the space's CONTAINS edge and the TESTS edge


def test_gitignore_entry_with_a_path_names_one_directory(tmp_path):
    # Generated copies in one service are ignored; the root pb directory with
    # the system's only .proto file is read.
    write(tmp_path, ".gitignore", "/src/frontend/pb\nnode_modules/\n")
    service = 'syntax = "proto3";\nservice CartService {\n  rpc AddItem (AddItemRequest) returns (Empty);\n}\n'
    write(tmp_path, "pb/demo.proto", service)
    write(tmp_path, "src/frontend/pb/demo.proto", service.replace("CartService", "CopiedService"))
    write(tmp_path, "src/frontend/main.py", "x = 1\n")
    records = json.loads(tarnwick_py.generate(str(tmp_path), False).nodes_json())
    qnames = {r["qname"] for r in records}
    assert "grpc:CartService" in qnames
    assert "grpc:CopiedService" not in qnames
    assert [r["qname"] for r in records if r["kind"] == REGION] == ["region:src/frontend/pb"]
