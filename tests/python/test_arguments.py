"""The argument contract of every module function and PyGraph method: call
shape errors (missing, unexpected, duplicated, too many arguments) and the
conversion of each parameter kind, with the exact messages callers see.

Method rows run on a PyGraph that ``generate`` builds from a one-file
repository, so every row runs in every build."""

import collections.abc
import pathlib
import re

import pytest

import tarnwick_py as t

REQUIRED = object()

# name -> parameters as (name, kind, default); the kinds are text, path (str
# or os.PathLike, not empty), choice (one of a fixed set of str), flag,
# unsigned, paths (non-empty sequence of paths), ids (sequence of unsigned),
# opt_unsigned and opt_choice (None allowed).
FUNCTIONS = {
    "generate": [("repo_path", "path", REQUIRED), ("incremental", "flag", True)],
    "generate_many": [("repo_paths", "paths", REQUIRED)],
    "parse_file_to_json": [
        ("source", "text", REQUIRED), ("path", "path", REQUIRED), ("lang", "choice", REQUIRED)],
    "load_from_gmap": [("dir", "path", REQUIRED)],
    "default_gmap_dir": [("repo_path", "path", REQUIRED)],
    "is_stale": [("gmap_dir", "path", REQUIRED), ("repo_path", "path", REQUIRED)],
}

METHODS = {
    "dense_text_subset": [("node_ids", "ids", REQUIRED), ("full", "flag", False)],
    "prose": [("node_ids", "ids", REQUIRED)],
    "neighbours": [("node_id", "unsigned", REQUIRED)],
    "node_cells": [("node_id", "unsigned", REQUIRED)],
    "activate": [
        ("seed_ids", "ids", REQUIRED), ("top_k", "opt_unsigned", None),
        ("profile", "opt_choice", None)],
    "blast_radius": [
        ("qname", "text", REQUIRED), ("direction", "choice", "both"), ("depth", "unsigned", 4),
        ("top_k", "opt_unsigned", None), ("live_only", "flag", False)],
    "governing_docs": [("qname", "text", REQUIRED)],
    "cross_stack_trace": [("feature", "text", REQUIRED), ("depth", "unsigned", 6)],
    "resolve": [
        ("text", "text", REQUIRED), ("kind", "choice", "auto"), ("top_k", "opt_unsigned", None)],
    "find_node": [("name", "text", REQUIRED)],
    "resolve_signal": [("text", "text", REQUIRED), ("kind", "choice", "auto")],
    "find_nodes_by_qname": [("pattern", "text", REQUIRED)],
    "save_to": [("dir", "path", REQUIRED)],
    "save_to_default": [("repo_path", "path", REQUIRED)],
}

# The texts each choice parameter accepts, in the order its errors list them.
CHOICES = {
    "kind": ["auto", "diff", "stacktrace", "test"],
    "direction": ["forward", "backward", "both"],
    "profile": ["default", "onboard", "repair", "review"],
    "lang": ["angular", "c_cpp", "clojure", "csharp", "dart", "elixir", "go", "java", "js", "php", "python",
             "react", "ruby", "rust", "scala", "solidity", "swift", "terraform", "typescript", "vue"],
}

NOARGS_METHODS = [
    "node_count", "edge_count", "cross_edge_count", "dense_text", "dense_text_full",
    "nodes_json", "edges_json", "coverage",
]

CALLABLES = [(name, False) for name in FUNCTIONS] + [(name, True) for name in METHODS]


class FakeNumpyBool:
    """Looks like NumPy's bool scalar by module and type name."""

    def __init__(self, value):
        self.value = value

    def __bool__(self):
        return self.value


FakeNumpyBool.__module__ = "numpy"
FakeNumpyBool.__name__ = "bool_"


class Index:
    """Not an int, but usable as one."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class TextSubclass(str):
    pass


class Items(collections.abc.Sequence):
    """A sequence that is neither a list nor a tuple."""

    def __init__(self, *items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, index):
        return self.items[index]


NOT_A_LIST_OF_PATHS = "a '{}' is not accepted where a list of paths is expected; pass [path] for one repository"
NOT_A_SEQUENCE_OF_INTS = "a 'str' is not accepted where a sequence of 'int' is expected"

class BytesPath:
    """An os.PathLike whose path is bytes, which no parameter takes."""

    def __fspath__(self):
        return b"x"


TEXT_REFUSED = [
    (5, TypeError, "'int' object is not an instance of 'str'"),
    (None, TypeError, "'None' is not an instance of 'str'"),
    (b"x", TypeError, "'bytes' object is not an instance of 'str'"),
    ("\ud800", UnicodeEncodeError, None),
]

# kind -> [(bad value, exception, message or None)]; a TypeError message is
# checked after the "argument '<name>': " prefix, a ValueError message after
# "<name> " (or "<name>[0] " for an item of a sequence), other errors pass
# unwrapped.
REFUSED = {
    "text": TEXT_REFUSED,
    "path": TEXT_REFUSED + [
        (BytesPath(), TypeError, "'bytes' object is not an instance of 'str'"),
        ("", ValueError, "must not be empty"),
    ],
    "choice": TEXT_REFUSED + [
        ("bogus", ValueError, None),
        ("", ValueError, None),
    ],
    "opt_choice": [
        (5, TypeError, "'int' object is not an instance of 'str'"),
        ("nope", ValueError, None),
    ],
    "flag": [
        (1, TypeError, "'int' object is not an instance of 'bool'"),
        (0, TypeError, "'int' object is not an instance of 'bool'"),
        (None, TypeError, "'None' is not an instance of 'bool'"),
        ("True", TypeError, "'str' object is not an instance of 'bool'"),
    ],
    "unsigned": [
        (-1, ValueError, "must not be negative, got -1"),
        (2**64, OverflowError, None),
        ("1", TypeError, "'str' object cannot be interpreted as an integer"),
        (1.0, TypeError, "'float' object cannot be interpreted as an integer"),
        (None, TypeError, "'NoneType' object cannot be interpreted as an integer"),
    ],
    "opt_unsigned": [
        (-1, ValueError, "must not be negative, got -1"),
        ("1", TypeError, "'str' object cannot be interpreted as an integer"),
    ],
    "paths": [
        ([], ValueError, "must not be empty"),
        (["a", ""], ValueError, "must not be empty"),
        ([BytesPath()], TypeError, "'bytes' object is not an instance of 'str'"),
        ("abc", TypeError, NOT_A_LIST_OF_PATHS.format("str")),
        (TextSubclass("abc"), TypeError, NOT_A_LIST_OF_PATHS.format("TextSubclass")),
        (pathlib.PurePosixPath("abc"), TypeError, NOT_A_LIST_OF_PATHS.format("PurePosixPath")),
        ([1], TypeError, "'int' object is not an instance of 'str'"),
        (["a", None], TypeError, "'None' is not an instance of 'str'"),
        (5, TypeError, "'int' object is not an instance of 'Sequence'"),
        ({"a": 1}, TypeError, "'dict' object is not an instance of 'Sequence'"),
        (None, TypeError, "'None' is not an instance of 'Sequence'"),
    ],
    "ids": [
        ("123", TypeError, NOT_A_SEQUENCE_OF_INTS),
        ([-1], ValueError, "must not be negative, got -1"),
        ([2**64], OverflowError, None),
        (["1"], TypeError, "'str' object cannot be interpreted as an integer"),
        ({1, 2}, TypeError, "'set' object is not an instance of 'Sequence'"),
        (iter([1]), TypeError, "'list_iterator' object is not an instance of 'Sequence'"),
    ],
}


def accepted_values(kind, name):
    if kind in ("choice", "opt_choice"):
        return CHOICES[name] + [TextSubclass(CHOICES[name][0])] + ([None] if kind == "opt_choice" else [])
    values = {
        "text": [TextSubclass("x")],
        "path": [TextSubclass("x"), pathlib.PurePosixPath("x")],
        "flag": [True, False, FakeNumpyBool(True), FakeNumpyBool(False)],
        "unsigned": [0, 2**64 - 1, Index(3)],
        "opt_unsigned": [None, 0, Index(2)],
        "paths": [("a", "b"), Items("a"), [TextSubclass("a")], [pathlib.PurePosixPath("a")]],
        "ids": [[], (1, 2**64 - 1), range(3), Items(Index(1)), [True]],
    }[kind]
    if kind == "flag":
        try:
            import numpy
        except ImportError:
            pass
        else:
            values += [numpy.bool_(True), numpy.bool_(False)]
    return values


def valid_value(name, kind, scratch):
    """A value that converts, chosen so that a real implementation stays cheap
    and writes only under the scratch directory."""
    if kind in ("text", "path", "choice"):
        return {
            "repo_path": str(scratch / "absent"), "dir": str(scratch / "out"),
            "gmap_dir": str(scratch / "absent"), "source": "x = 1\n", "path": "a.py",
            "lang": "python", "direction": "both", "kind": "auto",
        }.get(name, "x")
    return {
        "flag": False, "unsigned": 1, "paths": [str(scratch / "absent")], "ids": [1],
        "opt_unsigned": None, "opt_choice": None,
    }[kind]


@pytest.fixture(scope="module")
def graph(tmp_path_factory):
    repo = tmp_path_factory.mktemp("tiny_repo")
    (repo / "app.py").write_text("def handler():\n    return helper()\n\n\ndef helper():\n    return 1\n")
    with pytest.MonkeyPatch.context() as env:
        env.setenv("VESK_NO_PERSIST", "1")
        return t.generate(str(repo))


@pytest.fixture
def scratch(tmp_path, monkeypatch):
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    # Relative paths such as "x" (save_to, generate) land here, not in the
    # directory the suite was started from.
    monkeypatch.chdir(tmp_path)
    return tmp_path


def target(request, name, is_method):
    """(callable, display name, parameters)."""
    if is_method:
        graph = request.getfixturevalue("graph")
        return getattr(graph, name), f"PyGraph.{name}()", METHODS[name]
    return getattr(t, name), f"{name}()", FUNCTIONS[name]


def required_kwargs(params, scratch):
    return {n: valid_value(n, k, scratch) for n, k, d in params if d is REQUIRED}


ARGUMENT_VALUE_ERROR = re.compile(r"^\w+(\[\d+\])? must (not )?be ")


def expect_accepted(function, *args, **kwargs):
    """The arguments convert: whatever the call then does, it is not an
    argument error."""
    try:
        function(*args, **kwargs)
    except (TypeError, OverflowError) as error:
        pytest.fail(f"arguments refused: {type(error).__name__}: {error}")
    except ValueError as error:
        if ARGUMENT_VALUE_ERROR.match(str(error)):
            pytest.fail(f"arguments refused: ValueError: {error}")
    except Exception:
        pass


def render_default(value):
    return f'"{value}"' if isinstance(value, str) else repr(value)


def render_signature(params, is_method):
    parts = ["$self"] if is_method else []
    for name, _, default in params:
        parts.append(name if default is REQUIRED else f"{name}={render_default(default)}")
    return "(" + ", ".join(parts) + ")"


@pytest.mark.parametrize("name, is_method", CALLABLES)
def test_table_matches_text_signature(name, is_method):
    owner = t.PyGraph if is_method else t
    params = (METHODS if is_method else FUNCTIONS)[name]
    assert getattr(owner, name).__text_signature__ == render_signature(params, is_method)


def quoted_list(names):
    quoted = [f"'{n}'" for n in names]
    if len(quoted) == 1:
        return quoted[0]
    if len(quoted) == 2:
        return " and ".join(quoted)
    return ", ".join(quoted[:-1]) + ", and " + quoted[-1]


@pytest.mark.parametrize("name, is_method", CALLABLES)
def test_call_shape_errors(request, scratch, name, is_method):
    function, display, params = target(request, name, is_method)
    required = [n for n, _, d in params if d is REQUIRED]
    valid = [valid_value(n, k, scratch) for n, k, _ in params]

    plural = "argument" if len(required) == 1 else "arguments"
    with pytest.raises(TypeError) as error:
        function()
    assert str(error.value) == (
        f"{display} missing {len(required)} required positional {plural}: "
        f"{quoted_list(required)}")

    if len(required) > 1:
        with pytest.raises(TypeError) as error:
            function(valid[0])
        assert str(error.value) == (
            f"{display} missing {len(required) - 1} required positional "
            f"{'argument' if len(required) == 2 else 'arguments'}: {quoted_list(required[1:])}")

    with pytest.raises(TypeError) as error:
        function(**required_kwargs(params, scratch), bogus=1)
    assert str(error.value) == f"{display} got an unexpected keyword argument 'bogus'"

    first = params[0][0]
    with pytest.raises(TypeError) as error:
        function(valid[0], **{first: valid[0]})
    assert str(error.value) == f"{display} got multiple values for argument '{first}'"

    given = len(params) + 1
    if len(required) == len(params):
        expected = f"{display} takes {len(params)} positional arguments but {given} were given"
    else:
        expected = (f"{display} takes from {len(required)} to {len(params)} positional "
                    f"arguments but {given} were given")
    with pytest.raises(TypeError) as error:
        function(*valid, "extra")
    assert str(error.value) == expected

    # Every parameter is positional-or-keyword.
    expect_accepted(function, **{n: v for (n, _, _), v in zip(params, valid)})
    expect_accepted(function, *valid)


def conversion_cases():
    for name, is_method in CALLABLES:
        params = (METHODS if is_method else FUNCTIONS)[name]
        for param, kind, _ in params:
            for index, (value, exception, message) in enumerate(REFUSED[kind]):
                yield pytest.param(name, is_method, param, value, exception, message,
                                   id=f"{name}-{param}-{kind}-{index}")


@pytest.mark.parametrize("name, is_method, param, value, exception, message",
                         list(conversion_cases()))
def test_conversion_refused(request, scratch, name, is_method, param, value, exception,
                            message):
    function, _, params = target(request, name, is_method)
    kwargs = required_kwargs(params, scratch)
    kwargs[param] = value
    with pytest.raises(exception) as error:
        function(**kwargs)
    assert type(error.value) is exception
    text = str(error.value)
    if exception is TypeError:
        assert text == f"argument '{param}': {message}"
    elif exception is ValueError:
        assert re.match(rf"{param}(\[\d+\])? ", text), text
        if message is not None:
            assert text.endswith(" " + message), text
    else:
        assert not text.startswith("argument '")


def accepted_cases():
    for name, is_method in CALLABLES:
        params = (METHODS if is_method else FUNCTIONS)[name]
        for param, kind, _ in params:
            yield pytest.param(name, is_method, param, kind, id=f"{name}-{param}-{kind}")


@pytest.mark.parametrize("name, is_method, param, kind", list(accepted_cases()))
def test_conversion_accepted(request, scratch, name, is_method, param, kind):
    function, _, params = target(request, name, is_method)
    for value in accepted_values(kind, param):
        kwargs = required_kwargs(params, scratch)
        kwargs[param] = value
        expect_accepted(function, **kwargs)


def test_first_failing_parameter_is_reported():
    with pytest.raises(TypeError, match=r"^argument 'repo_path': "):
        t.generate(5, 1)
    with pytest.raises(TypeError, match=r"^argument 'incremental': "):
        t.generate("x", 1)


@pytest.mark.parametrize("name", NOARGS_METHODS)
def test_methods_without_parameters_refuse_arguments(graph, name):
    method = getattr(graph, name)
    with pytest.raises(TypeError):
        method(1)
    with pytest.raises(TypeError):
        method(x=1)


@pytest.fixture
def built(tmp_path, monkeypatch):
    """A one-file repository, its graph and a store of it: the valid
    neighbours below run for real."""
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    monkeypatch.chdir(tmp_path)
    repo = tmp_path / "repo"
    repo.mkdir()
    (repo / "app.py").write_text("def handler():\n    return 1\n")
    graph = t.generate(str(repo))
    store = tmp_path / "store"
    graph.save_to(str(store))
    return {"repo": str(repo), "store": str(store), "graph": graph}


def graph_call(name, **kwargs):
    return lambda b: getattr(b["graph"], name)(**kwargs)


# (bad call, its valid neighbour, the bad call's ValueError text): a wrong
# value reads as an error naming its argument, never as "nothing found".
BAD_AND_VALID = [
    (graph_call("resolve", text="x", kind="bogus"), graph_call("resolve", text="x", kind="diff"),
     "kind must be auto|diff|stacktrace|test, got `bogus`"),
    (graph_call("resolve", text="x", kind="Diff"), graph_call("resolve", text="x", kind="auto"),
     "kind must be auto|diff|stacktrace|test, got `Diff`"),
    (graph_call("resolve", text="x", kind="patch"), graph_call("resolve", text="x", kind="stacktrace"),
     "kind must be auto|diff|stacktrace|test, got `patch`"),
    (graph_call("resolve_signal", text="a.py::t", kind="Test"),
     graph_call("resolve_signal", text="a.py::t", kind="test"),
     "kind must be auto|diff|stacktrace|test, got `Test`"),
    (graph_call("activate", seed_ids=[1], profile="nope"), graph_call("activate", seed_ids=[1], profile="review"),
     "profile must be default|onboard|repair|review, got `nope`"),
    (graph_call("activate", seed_ids=[1], profile="Review"),
     graph_call("activate", seed_ids=[1], profile="default"),
     "profile must be default|onboard|repair|review, got `Review`"),
    (graph_call("blast_radius", qname="handler", direction="up"),
     graph_call("blast_radius", qname="handler", direction="backward"),
     "direction must be forward|backward|both, got `up`"),
    (graph_call("blast_radius", qname="handler", depth=-1), graph_call("blast_radius", qname="handler", depth=0),
     "depth must not be negative, got -1"),
    (graph_call("blast_radius", qname="handler", top_k=-3), graph_call("blast_radius", qname="handler", top_k=0),
     "top_k must not be negative, got -3"),
    (graph_call("cross_stack_trace", feature="handler", depth=-1),
     graph_call("cross_stack_trace", feature="handler", depth=0), "depth must not be negative, got -1"),
    (graph_call("activate", seed_ids=[1], top_k=-1), graph_call("activate", seed_ids=[1], top_k=0),
     "top_k must not be negative, got -1"),
    (graph_call("neighbours", node_id=-1), graph_call("neighbours", node_id=0),
     "node_id must not be negative, got -1"),
    (graph_call("dense_text_subset", node_ids=[1, -2]), graph_call("dense_text_subset", node_ids=[1, 2]),
     "node_ids[1] must not be negative, got -2"),
    (graph_call("prose", node_ids=[-2**70]), graph_call("prose", node_ids=[2**63]),
     "node_ids[0] must not be negative"),
    (lambda b: t.generate(""), lambda b: t.generate(b["repo"]), "repo_path must not be empty"),
    (lambda b: t.generate_many([]), lambda b: t.generate_many([b["repo"]]), "repo_paths must not be empty"),
    (lambda b: t.generate_many([b["repo"], ""]), lambda b: t.generate_many([b["repo"], b["repo"]]),
     "repo_paths[1] must not be empty"),
    (lambda b: t.load_from_gmap(""), lambda b: t.load_from_gmap(b["store"]), "dir must not be empty"),
    (lambda b: t.is_stale("", b["repo"]), lambda b: t.is_stale(b["store"], b["repo"]),
     "gmap_dir must not be empty"),
    (lambda b: t.is_stale(b["store"], ""), lambda b: t.is_stale(b["store"], "."), "repo_path must not be empty"),
    (lambda b: t.default_gmap_dir(""), lambda b: t.default_gmap_dir("."), "repo_path must not be empty"),
    (lambda b: t.parse_file_to_json("x = 1\n", "m.py", "py"),
     lambda b: t.parse_file_to_json("x = 1\n", "m.py", "python"),
     f"lang must be {'|'.join(CHOICES['lang'])}, got `py`"),
    (lambda b: t.parse_file_to_json("x = 1\n", "", "python"),
     lambda b: t.parse_file_to_json("x = 1\n", "m.py", "python"), "path must not be empty"),
    (graph_call("save_to", dir=""), lambda b: b["graph"].save_to(b["store"]), "dir must not be empty"),
    (graph_call("save_to_default", repo_path=""), lambda b: b["graph"].save_to_default(b["repo"]),
     "repo_path must not be empty"),
]


@pytest.mark.parametrize("bad, valid, message", BAD_AND_VALID)
def test_bad_argument_values_name_their_argument(built, bad, valid, message):
    with pytest.raises(ValueError) as error:
        bad(built)
    assert type(error.value) is ValueError
    assert str(error.value) == message
    valid(built)


def test_path_like_arguments_act_as_their_text(built, tmp_path):
    repo, store = pathlib.Path(built["repo"]), pathlib.Path(built["store"])
    graph = built["graph"]
    assert t.generate(repo).nodes_json() == graph.nodes_json()
    assert t.generate_many([repo]).nodes_json() == t.generate_many([str(repo)]).nodes_json()
    assert t.default_gmap_dir(repo) == t.default_gmap_dir(str(repo))
    assert t.is_stale(store, repo) is t.is_stale(str(store), str(repo)) is False
    assert t.load_from_gmap(store).nodes_json() == graph.nodes_json()
    graph.save_to(tmp_path / "other")
    assert t.load_from_gmap(str(tmp_path / "other")).nodes_json() == graph.nodes_json()
    graph.save_to_default(repo)
    assert (repo / ".ai" / "tarnwick" / "manifest.json").is_file()
    assert t.parse_file_to_json("x = 1\n", pathlib.PurePosixPath("pkg/m.py"), "python") == \
        t.parse_file_to_json("x = 1\n", "pkg/m.py", "python")
