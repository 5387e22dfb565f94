"""The shipped type stubs agree with the real module: the same names in the
same order, every signature equal to the interpreter's text signature, and a
type checker finds them in the installed wheel without any setting."""

import ast
import json
import os
import site
import subprocess
import sys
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
    classes = [n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == "PyGraph"]
    methods = [n for n in classes[0].body if isinstance(n, ast.FunctionDef)]
    return functions, methods


def test_stub_classes_are_the_modules_classes_with_their_bases():
    """Every class of the stubs is the module's, with the same bases; every
    exception class the module holds is in the stubs."""
    stubbed = {n.name: [ast.unparse(base) for base in n.bases]
               for n in stub_tree().body if isinstance(n, ast.ClassDef)}
    exceptions = {name for name, value in vars(t).items()
                  if isinstance(value, type) and issubclass(value, BaseException)}
    assert set(stubbed) == exceptions | {"PyGraph"}
    for name, bases in stubbed.items():
        assert [base.__name__ for base in getattr(t, name).__bases__] == (bases or ["object"]), name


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


def installed_directory():
    here = Path(t.__file__).resolve().parent
    site_directories = {Path(p).resolve() for p in site.getsitepackages() + [site.getusersitepackages()]}
    if here not in site_directories:
        pytest.skip("the module under test is a build-tree copy, not an installed one")
    return here


def test_installed_module_ships_the_stub_package():
    here = installed_directory()
    assert (here / "tarnwick_py-stubs" / "__init__.pyi").read_text(encoding="utf-8") == \
        STUB.read_text(encoding="utf-8")
    # A marker file at the top of site-packages would belong to no package.
    assert not (here / "py.typed").exists()


CHECKED_SCRIPT = """\
import tarnwick_py

graph: tarnwick_py.PyGraph = tarnwick_py.generate("repo", incremental=False)
count: int = graph.node_count()
ranked: list[tuple[int, float]] = graph.activate([1, 2], top_k=3)
"""


def run_mypy(tmp_path, script):
    (tmp_path / "check.py").write_text(script, encoding="utf-8")
    env = {key: value for key, value in os.environ.items() if key != "MYPYPATH"}
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental", "check.py"],
        cwd=tmp_path, env=env, capture_output=True, text=True)


def test_mypy_finds_the_installed_stubs_without_mypypath(tmp_path):
    installed_directory()
    pytest.importorskip("mypy")
    result = run_mypy(tmp_path, CHECKED_SCRIPT)
    assert result.returncode == 0, result.stdout + result.stderr
    # The stubs are really read: a wrong argument type is caught.
    result = run_mypy(tmp_path, CHECKED_SCRIPT + "tarnwick_py.generate(42)\n")
    assert result.returncode == 1
    assert 'Argument 1 to "generate" has incompatible type "int"' in result.stdout


STUB_CHECKED_SCRIPT = """\
import pathlib

import tarnwick_py

graph = tarnwick_py.generate(pathlib.Path("repo"))
graph.save_to(pathlib.Path("store"))
stale: bool = tarnwick_py.is_stale(pathlib.Path("store"), "repo")
hits: str = graph.resolve("x", kind="diff")
seeds: list[int] = graph.resolve_signal("x", kind="test")
ranked = graph.activate(seeds, profile="review")
closure: str = graph.blast_radius("main", direction="backward")
nodes: str = tarnwick_py.parse_file_to_json("", "m.py", lang="python")
"""


# (a call with a value outside its argument's fixed set, the argument mypy names)
STUB_TYPOS = [
    ('graph.resolve("x", kind="Diff")', '"kind"'),
    ('graph.resolve_signal("x", kind="patch")', '"kind"'),
    ('graph.activate([1], profile="nope")', '"profile"'),
    ('graph.blast_radius("main", direction="up")', '"direction"'),
    ('tarnwick_py.parse_file_to_json("", "m.py", lang="py")', '"lang"'),
]


def test_stubs_take_path_likes_and_catch_typos_of_fixed_values(tmp_path):
    pytest.importorskip("mypy")
    stubs = tmp_path / "stubs"
    stubs.mkdir()
    (stubs / "tarnwick_py.pyi").write_text(STUB.read_text(encoding="utf-8"), encoding="utf-8")
    script = tmp_path / "check.py"
    script.write_text(STUB_CHECKED_SCRIPT + "".join(typo + "\n" for typo, _ in STUB_TYPOS), encoding="utf-8")
    env = dict(os.environ, MYPYPATH=str(stubs))
    result = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--no-site-packages", "check.py"],
        cwd=tmp_path, env=env, capture_output=True, text=True)
    errors = [line for line in result.stdout.splitlines() if ": error:" in line]
    first_typo = STUB_CHECKED_SCRIPT.count("\n") + 1
    assert [int(line.split(":")[1]) for line in errors] == \
        list(range(first_typo, first_typo + len(STUB_TYPOS))), result.stdout + result.stderr
    for line, (_, argument) in zip(errors, STUB_TYPOS):
        assert f"Argument {argument}" in line, line


def literal_parameters(of_functions=False):
    """(method, parameter, values) for each stub parameter typed Literal[...]
    (alone or with None); of the module functions instead with of_functions."""
    functions, methods = stub_functions_and_class()
    found = []
    for method in functions if of_functions else methods:
        for argument in method.args.args:
            literals = [node for node in ast.walk(argument.annotation or ast.Constant(None))
                        if isinstance(node, ast.Subscript) and getattr(node.value, "id", "") == "Literal"]
            if literals:
                values = ast.literal_eval(literals[0].slice)
                found.append((method.name, argument.arg, list(values)))
    return found


def test_literal_sets_of_the_stubs_are_what_the_module_and_help_say(tmp_path, monkeypatch):
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    (tmp_path / "app.py").write_text("def main():\n    return 1\n")
    graph = t.generate(str(tmp_path))
    required = {"resolve": {"text": "x"}, "resolve_signal": {"text": "x"}, "activate": {"seed_ids": []},
                "blast_radius": {"qname": "main"}}
    parameters = literal_parameters()
    assert sorted((m, p) for m, p, _ in parameters) == [
        ("activate", "profile"), ("blast_radius", "direction"), ("resolve", "kind"), ("resolve_signal", "kind")]
    for method, parameter, values in parameters:
        call = getattr(graph, method)
        for value in values:
            call(**required[method], **{parameter: value})
        with pytest.raises(ValueError) as error:
            call(**required[method], **{parameter: "bogus"})
        assert str(error.value) == f"{parameter} must be {'|'.join(values)}, got `bogus`"
        for value in values:
            assert f'"{value}"' in call.__doc__, (method, value)


def test_parse_file_to_json_takes_exactly_the_tags_of_its_literal():
    ((function, parameter, tags),) = literal_parameters(of_functions=True)
    assert (function, parameter) == ("parse_file_to_json", "lang")
    # Every tag parses: a file's text gives at least its module node.
    for tag in tags:
        records = json.loads(t.parse_file_to_json("", "pkg/m.x", tag))
        assert [r["qname"] for r in records] == ["pkg::m"], tag
        assert f'"{tag}"' in t.parse_file_to_json.__doc__, tag
    # A near miss of each kind (a file extension, another case, a language
    # without a parser, a longer name) is refused with every accepted tag.
    for wrong in ("py", "Python", "proto", "javascript", "kotlin", ""):
        with pytest.raises(ValueError) as error:
            t.parse_file_to_json("", "pkg/m.x", wrong)
        assert str(error.value) == f"lang must be {'|'.join(tags)}, got `{wrong}`"
