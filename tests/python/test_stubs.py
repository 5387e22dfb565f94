"""The shipped type stubs agree with the real module: the same names in the
same order, and every signature equal to the interpreter's text signature."""

import ast
from pathlib import Path

import pytest

import tarnwick_py as t

ROOT = Path(__file__).resolve().parents[2]
STUB = ROOT / "src" / "binding" / "tarnwick_py.pyi"


def stub_tree():
    return ast.parse(STUB.read_text(encoding="utf-8"))


def render_default(node):
    value = ast.literal_eval(node)
    return f'"{value}"' if isinstance(value, str) else repr(value)


def text_signature(function, is_method):
    """The stub's signature written as the interpreter writes text signatures."""
    arguments = function.args
    assert not arguments.posonlyargs and not arguments.kwonlyargs
    assert arguments.vararg is None and arguments.kwarg is None
    names = [a.arg for a in arguments.args]
    defaults = [None] * (len(names) - len(arguments.defaults)) + list(arguments.defaults)
    parts = []
    for index, (name, default) in enumerate(zip(names, defaults)):
        if is_method and index == 0:
            assert name == "self"
            parts.append("$self")
        else:
            parts.append(name if default is None else f"{name}={render_default(default)}")
    return "(" + ", ".join(parts) + ")"


def stub_functions_and_class():
    tree = stub_tree()
    functions = [n for n in tree.body if isinstance(n, ast.FunctionDef)]
    classes = [n for n in tree.body if isinstance(n, ast.ClassDef)]
    assert [c.name for c in classes] == ["PyGraph"]
    methods = [n for n in classes[0].body if isinstance(n, ast.FunctionDef)]
    return functions, methods


def test_stub_all_matches_module():
    tree = stub_tree()
    assigned = [n for n in tree.body if isinstance(n, ast.Assign)
                and [target.id for target in n.targets] == ["__all__"]]
    assert len(assigned) == 1
    assert ast.literal_eval(assigned[0].value) == t.__all__


def test_stub_functions_match_text_signatures():
    functions, _ = stub_functions_and_class()
    assert [f.name for f in functions] == t.__all__[:-1]
    for function in functions:
        assert text_signature(function, False) == getattr(t, function.name).__text_signature__, \
            function.name


def test_stub_methods_match_text_signatures():
    _, methods = stub_functions_and_class()
    public = [name for name in vars(t.PyGraph) if not name.startswith("_")]
    assert [m.name for m in methods] == public
    for method in methods:
        assert text_signature(method, True) == getattr(t.PyGraph, method.name).__text_signature__, \
            method.name


def test_installed_module_ships_stub_and_marker():
    here = Path(t.__file__).resolve().parent
    if ROOT in here.parents or here == ROOT:
        pytest.skip("the module under test is a build-tree copy, not an installed one")
    assert (here / "tarnwick_py.pyi").read_text(encoding="utf-8") == \
        STUB.read_text(encoding="utf-8")
    assert (here / "py.typed").exists()
