"""A repository with documentation and skipped directories: the regions and
documentation graphs come after the language graphs, and the post-link pass
links and marks test modules."""

import json
import os

import pytest

import tarnwick_py

REGION, DOC_SECTION, DOC_SPACE, MODULE = 41, 42, 44, 1
DOCUMENTS, TESTS = 6, 7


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


def documents_pairs(graph):
    edges = json.loads(graph.edges_json())
    return sorted((e["from"], e["to"]) for e in edges if e["category"] == DOCUMENTS)


def test_a_readme_documents_its_own_repositorys_namesake(tmp_path):
    # Two shops, each with its own list_orders: built together, each README
    # section documents the function of its own repository, as built alone.
    paths = [tmp_path / "shop_a", tmp_path / "shop_b"]
    alone = []
    for path in paths:
        write(path, "orders.py", "def list_orders(db):\n    return db\n")
        write(path, "README.md", "# Orders\nCall `list_orders()` for every order.\n")
        graph = tarnwick_py.generate(str(path), False)
        assert len(documents_pairs(graph)) == 1
        alone += documents_pairs(graph)
    together = tarnwick_py.generate_many([str(path) for path in paths])
    assert documents_pairs(together) == sorted(alone)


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


def regions_of(graph):
    return [r["qname"] for r in json.loads(graph.nodes_json()) if r["kind"] == REGION]


# (.gitignore, folders beside the source, regions in both builds): the
# engine's own folder, made by the first build's save, is no node whatever
# the .gitignore says (with .ai/ ignored, as the README advises, the second
# build gained region:.ai), so two builds of an unchanged tree give one
# graph; another .ai folder, or the root's holding more, is a region as any
# ignored folder is.
ENGINE_FOLDER = [
    (".ai/\n", [], []),
    ("", [], []),
    (".ai/\n", ["sub/.ai/helper.py"], ["region:sub/.ai"]),
    (".ai/\n", [".ai/notes.md"], ["region:.ai"]),
    ("tarnwick/\n", [".ai/notes.md"], []),
]


@pytest.mark.parametrize("gitignore, files, regions", ENGINE_FOLDER,
                         ids=["ai-ignored", "ai-not-ignored", "other-ai-ignored", "ai-holding-more",
                              "store-ignored"])
def test_the_engines_own_folder_is_no_node(tmp_path, monkeypatch, gitignore, files, regions):
    monkeypatch.delenv("VESK_NO_PERSIST", raising=False)
    write(tmp_path, "app.py", "def main():\n    pass\n")
    if gitignore:
        write(tmp_path, ".gitignore", gitignore)
    for rel in files:
        write(tmp_path, rel, "x = 1\n")
    first = tarnwick_py.generate(str(tmp_path))
    assert (tmp_path / ".ai" / "tarnwick" / "manifest.json").is_file()
    second = tarnwick_py.generate(str(tmp_path))
    assert regions_of(first) == regions_of(second) == regions
    assert second.nodes_json() == first.nodes_json()
    assert second.edges_json() == first.edges_json()


# A root .gitignore holding a byte that is not UTF-8, even in a comment, was
# ignored whole: each line is read on its own, so the odd line costs only
# itself, and an entry in such bytes names the folder of those bytes.
@pytest.mark.parametrize("gitignore, regions", [
    (b"# caf\xe9 output\ngen/\n", ["region:gen"]),
    ("# caf\u00e9 output\ngen/\n".encode(), ["region:gen"]),
    (b"caf\xe9/\ngen/\n", ["region:caf%E9", "region:gen"]),
], ids=["latin1-comment", "utf8-comment", "latin1-entry"])
def test_gitignore_lines_are_read_each_on_its_own(tmp_path, gitignore, regions):
    (tmp_path / ".gitignore").write_bytes(gitignore)
    write(tmp_path, "gen/made.py", "x = 1\n")
    write(tmp_path, "app.py", "y = 2\n")
    os.makedirs(os.path.join(os.fsencode(tmp_path), b"caf\xe9"))
    graph = tarnwick_py.generate(str(tmp_path), False)
    assert regions_of(graph) == regions
    assert "gen::made" not in {r["qname"] for r in json.loads(graph.nodes_json())}


README_WITH_CODE = (
    "# Flask\n"
    "A web framework.\n"
    "## A Simple Example\n"
    "```python\n"
    "# save this as app.py\n"
    "from flask import Flask\n"
    "```\n"
    "```\n"
    "$ flask run\n"
    "```\n"
    "## Donate\n"
    "Give.\n"
)


@pytest.mark.parametrize("fence, sections", [
    # A comment line inside a fenced code block (backticks, tildes, a longer
    # fence that a shorter run does not close, one indented inside a list
    # item, one never closed) is no heading; the heading after the block is.
    ("```python\n# save this as app.py\n```",
     [("overview", 1, 1), ("a-simple-example", 2, 5), ("donate", 6, 7)]),
    ("~~~\n# save this as app.py\n~~~",
     [("overview", 1, 1), ("a-simple-example", 2, 5), ("donate", 6, 7)]),
    ("````\n```\n# save this as app.py\n````",
     [("overview", 1, 1), ("a-simple-example", 2, 6), ("donate", 7, 8)]),
    ("- Save it:\n\n    ```python\n    # save this as app.py\n    ```",
     [("overview", 1, 1), ("a-simple-example", 2, 7), ("donate", 8, 9)]),
    ("```\n# save this as app.py",
     [("overview", 1, 1), ("a-simple-example", 2, 6)]),
    # Four columns in, a "fence" is no fence: the heading after it stands.
    ("    ```\n    $ flask run",
     [("overview", 1, 1), ("a-simple-example", 2, 4), ("donate", 5, 6)]),
    # Nor is a comment line of an indented code block a heading.
    ("    # save this as app.py\n    $ flask run",
     [("overview", 1, 1), ("a-simple-example", 2, 4), ("donate", 5, 6)]),
    # An HTML comment, <pre> or <div> block holds no heading and opens no
    # fence, whatever fence lines it holds; the heading after it stands.
    ("<!-- TODO\n```\n# save this as app.py\n-->",
     [("overview", 1, 1), ("a-simple-example", 2, 6), ("donate", 7, 8)]),
    ("<pre>\n# save this as app.py\n</pre>",
     [("overview", 1, 1), ("a-simple-example", 2, 5), ("donate", 6, 7)]),
    ("<div align=\"center\">\n```\n# logo\n</div>\n",
     [("overview", 1, 1), ("a-simple-example", 2, 7), ("donate", 8, 9)]),
])
def test_code_and_html_blocks_hold_no_headings(tmp_path, fence, sections):
    write(tmp_path, "README.md", "Intro.\n## A Simple Example\n" + fence + "\n## Donate\nGive.\n")
    graph = tarnwick_py.generate(str(tmp_path), False)
    found = [(r["name"], r["start_line"], r["end_line"]) for r in json.loads(graph.nodes_json())
             if r["kind"] == DOC_SECTION]
    # nodes_json's end line is one past the section's last line.
    assert found == [(name, start, end + 1) for name, start, end in sections]


def test_a_fenced_example_stays_in_its_section(tmp_path):
    write(tmp_path, "README.md", README_WITH_CODE)
    graph = tarnwick_py.generate(str(tmp_path), False)
    records = {r["qname"]: r for r in json.loads(graph.nodes_json()) if r["kind"] == DOC_SECTION}
    assert sorted(records) == ["docs::README::a-simple-example", "docs::README::donate", "docs::README::flask"]
    example = records["docs::README::a-simple-example"]
    assert (example["start_line"], example["end_line"]) == (3, 11)
    code_cell = dict((name, number) for number, name in tarnwick_py.cell_type_names())["CODE"]
    code = dict(graph.node_cells(example["id"]))[code_cell]
    assert code.startswith("## A Simple Example\n```python\n# save this as app.py\n")
    assert code.endswith("$ flask run\n```")
