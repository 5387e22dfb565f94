"""The module frame: import, names and their order, the vocabulary tables,
docstrings with text signatures, and the properties of the PyGraph class."""

import os

import pytest

import tarnwick_py as t

FUNCTION_SIGNATURES = [
    ("generate", "(repo_path, incremental=True)"),
    ("generate_many", "(repo_paths)"),
    ("parse_file_to_json", "(source, path, lang)"),
    ("load_from_gmap", "(dir)"),
    ("default_gmap_dir", "(repo_path)"),
    ("is_stale", "(gmap_dir, repo_path)"),
    ("kind_names", "()"),
    ("category_names", "()"),
    ("cell_type_names", "()"),
    ("version", "()"),
]

METHOD_SIGNATURES = [
    ("node_count", "($self)"),
    ("edge_count", "($self)"),
    ("cross_edge_count", "($self)"),
    ("dense_text", "($self)"),
    ("dense_text_full", "($self)"),
    ("dense_text_subset", "($self, node_ids, full=False)"),
    ("prose", "($self, node_ids)"),
    ("nodes_json", "($self)"),
    ("edges_json", "($self)"),
    ("neighbours", "($self, node_id)"),
    ("node_cells", "($self, node_id)"),
    ("activate", "($self, seed_ids, top_k=None, profile=None)"),
    ("blast_radius", '($self, qname, direction="both", depth=4, top_k=None, live_only=False)'),
    ("governing_docs", "($self, qname)"),
    ("coverage", "($self)"),
    ("cross_stack_trace", "($self, feature, depth=6)"),
    ("resolve", '($self, text, kind="auto", top_k=None)'),
    ("find_node", "($self, name)"),
    ("resolve_signal", '($self, text, kind="auto")'),
    ("find_nodes_by_qname", "($self, pattern)"),
    ("save_to", "($self, dir)"),
    ("save_to_default", "($self, repo_path)"),
]

def test_all_lists_the_eleven_names_in_registration_order():
    assert t.__all__ == [name for name, _ in FUNCTION_SIGNATURES] + ["PyGraph"]
    for name in t.__all__:
        assert hasattr(t, name)


def test_module_has_a_docstring_and_internal_error_is_not_exported():
    # help(tarnwick_py) shows it, so a user learns where to start.
    assert "PyGraph" in t.__doc__ and "generate" in t.__doc__
    assert "InternalError" not in t.__all__


def test_version():
    assert t.version() == "0.4.27"


@pytest.mark.parametrize(
    "table, size, first, last",
    [
        (t.kind_names, 44, (1, "MODULE"), (44, "DOC_SPACE")),
        (t.category_names, 32, (1, "DEFINES"), (32, "IMPLEMENTS")),
        (t.cell_type_names, 16, (1, "CODE"), (16, "IMPORTS")),
    ],
)
def test_vocabulary_tables(table, size, first, last):
    rows = table()
    assert type(rows) is list and len(rows) == size
    assert rows[0] == first and rows[-1] == last
    assert [number for number, _ in rows] == list(range(1, size + 1))
    assert all(type(row) is tuple and type(row[0]) is int and type(row[1]) is str for row in rows)
    names = [name for _, name in rows]
    assert len(set(names)) == size and "UNKNOWN" not in names
    # Every call hands out a fresh list.
    rows.clear()
    assert len(table()) == size


def test_a_few_table_rows_in_the_middle():
    assert dict(t.kind_names())[36] == "DATA_ENTITY"
    assert dict(t.category_names())[10] == "HTTP_CALLS"
    assert dict(t.cell_type_names())[3] == "POSITION"


@pytest.mark.parametrize("name, signature", FUNCTION_SIGNATURES)
def test_function_text_signature_and_doc(name, signature):
    function = getattr(t, name)
    assert function.__text_signature__ == signature
    assert function.__name__ == name
    assert function.__module__ == "tarnwick_py"
    assert function.__doc__.strip()


@pytest.mark.parametrize("name, signature", METHOD_SIGNATURES)
def test_method_text_signature_and_doc(name, signature):
    method = getattr(t.PyGraph, name)
    assert method.__text_signature__ == signature
    assert method.__doc__.strip()


def test_methods_are_registered_in_order():
    public = [name for name in vars(t.PyGraph) if not name.startswith("_")]
    assert public == [name for name, _ in METHOD_SIGNATURES]


def test_pygraph_type_properties():
    assert t.PyGraph.__name__ == "PyGraph"
    assert t.PyGraph.__module__ == "builtins"
    assert t.PyGraph.__bases__ == (object,)
    assert "read-only" in t.PyGraph.__doc__
    assert "__dict__" not in vars(t.PyGraph)
    assert "__weakref__" not in vars(t.PyGraph)


def test_pygraph_cannot_be_constructed():
    with pytest.raises(TypeError):
        t.PyGraph()
    with pytest.raises(TypeError):
        t.PyGraph.__new__(t.PyGraph)


def test_pygraph_cannot_be_subclassed():
    with pytest.raises(TypeError):
        type("Sub", (t.PyGraph,), {})


def test_methods_refuse_a_foreign_self():
    with pytest.raises(TypeError):
        t.PyGraph.node_count(object())
    with pytest.raises(TypeError):
        t.PyGraph.find_node(object(), "x")


def test_noargs_functions_refuse_arguments():
    for function in (t.kind_names, t.category_names, t.cell_type_names, t.version):
        with pytest.raises(TypeError):
            function(1)
        with pytest.raises(TypeError):
            function(x=1)


def test_calls_start_no_threads(tmp_path, monkeypatch):
    tasks = "/proc/self/task"
    if not os.path.isdir(tasks):
        pytest.skip("thread count is read from /proc")
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    before = len(os.listdir(tasks))
    calls = [
        lambda: t.generate(str(tmp_path)),
        lambda: t.generate_many([str(tmp_path)]),
        lambda: t.parse_file_to_json("x = 1\n", "a.py", "python"),
        lambda: t.load_from_gmap(str(tmp_path / "absent")),
        lambda: t.default_gmap_dir(str(tmp_path)),
        lambda: t.is_stale(str(tmp_path / "absent"), str(tmp_path)),
        t.kind_names, t.category_names, t.cell_type_names, t.version,
    ]
    for call in calls:
        try:
            call()
        except Exception:
            pass
    assert len(os.listdir(tasks)) == before
