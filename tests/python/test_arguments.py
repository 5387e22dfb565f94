"""The argument contract of every module function and PyGraph method: call
shape errors (missing, unexpected, duplicated, too many arguments) and the
conversion of each parameter kind, with the exact messages callers see.

Method rows run on a PyGraph that ``generate`` builds from a one-file
repository, so every row runs in every build."""

import collections.abc

import pytest

import tarnwick_py as t

REQUIRED = object()

# name -> parameters as (name, kind, default); the kinds are text, flag,
# unsigned, texts (sequence of str), ids (sequence of unsigned), opt_unsigned
# and opt_text (None allowed).
FUNCTIONS = {
    "generate": [("repo_path", "text", REQUIRED), ("incremental", "flag", True)],
    "generate_many": [("repo_paths", "texts", REQUIRED)],
    "parse_file_to_json": [
        ("source", "text", REQUIRED), ("path", "text", REQUIRED), ("lang", "text", REQUIRED)],
    "load_from_gmap": [("dir", "text", REQUIRED)],
    "default_gmap_dir": [("repo_path", "text", REQUIRED)],
    "is_stale": [("gmap_dir", "text", REQUIRED), ("repo_path", "text", REQUIRED)],
}

METHODS = {
    "dense_text_subset": [("node_ids", "ids", REQUIRED), ("full", "flag", False)],
    "prose": [("node_ids", "ids", REQUIRED)],
    "neighbours": [("node_id", "unsigned", REQUIRED)],
    "node_cells": [("node_id", "unsigned", REQUIRED)],
    "activate": [
        ("seed_ids", "ids", REQUIRED), ("top_k", "opt_unsigned", None),
        ("profile", "opt_text", None)],
    "blast_radius": [
        ("qname", "text", REQUIRED), ("direction", "text", "both"), ("depth", "unsigned", 4),
        ("top_k", "opt_unsigned", None), ("live_only", "flag", False)],
    "governing_docs": [("qname", "text", REQUIRED)],
    "cross_stack_trace": [("feature", "text", REQUIRED), ("depth", "unsigned", 6)],
    "resolve": [
        ("text", "text", REQUIRED), ("kind", "text", "auto"), ("top_k", "opt_unsigned", None)],
    "find_node": [("name", "text", REQUIRED)],
    "resolve_signal": [("text", "text", REQUIRED), ("kind", "text", "auto")],
    "find_nodes_by_qname": [("pattern", "text", REQUIRED)],
    "save_to": [("dir", "text", REQUIRED)],
    "save_to_default": [("repo_path", "text", REQUIRED)],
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


NOT_A_SEQUENCE_OF_TEXTS = "a 'str' is not accepted where a sequence of 'str' is expected"
NOT_A_SEQUENCE_OF_INTS = "a 'str' is not accepted where a sequence of 'int' is expected"

# kind -> [(bad value, exception, message or None)]; a TypeError message is
# checked after the "argument '<name>': " prefix, other errors pass unwrapped.
REFUSED = {
    "text": [
        (5, TypeError, "'int' object is not an instance of 'str'"),
        (None, TypeError, "'None' is not an instance of 'str'"),
        (b"x", TypeError, "'bytes' object is not an instance of 'str'"),
        ("\ud800", UnicodeEncodeError, None),
    ],
    "flag": [
        (1, TypeError, "'int' object is not an instance of 'bool'"),
        (0, TypeError, "'int' object is not an instance of 'bool'"),
        (None, TypeError, "'None' is not an instance of 'bool'"),
        ("True", TypeError, "'str' object is not an instance of 'bool'"),
    ],
    "unsigned": [
        (-1, OverflowError, None),
        (2**64, OverflowError, None),
        ("1", TypeError, "'str' object cannot be interpreted as an integer"),
        (1.0, TypeError, "'float' object cannot be interpreted as an integer"),
        (None, TypeError, "'NoneType' object cannot be interpreted as an integer"),
    ],
    "opt_unsigned": [
        (-1, OverflowError, None),
        ("1", TypeError, "'str' object cannot be interpreted as an integer"),
    ],
    "opt_text": [
        (5, TypeError, "'int' object is not an instance of 'str'"),
    ],
    "texts": [
        ("abc", TypeError, NOT_A_SEQUENCE_OF_TEXTS),
        (TextSubclass("abc"), TypeError, NOT_A_SEQUENCE_OF_TEXTS),
        ([1], TypeError, "'int' object is not an instance of 'str'"),
        (["a", None], TypeError, "'None' is not an instance of 'str'"),
        (5, TypeError, "'int' object is not an instance of 'Sequence'"),
        ({"a": 1}, TypeError, "'dict' object is not an instance of 'Sequence'"),
        (None, TypeError, "'None' is not an instance of 'Sequence'"),
    ],
    "ids": [
        ("123", TypeError, NOT_A_SEQUENCE_OF_INTS),
        ([-1], OverflowError, None),
        ([2**64], OverflowError, None),
        (["1"], TypeError, "'str' object cannot be interpreted as an integer"),
        ({1, 2}, TypeError, "'set' object is not an instance of 'Sequence'"),
        (iter([1]), TypeError, "'list_iterator' object is not an instance of 'Sequence'"),
    ],
}


def accepted_values(kind):
    values = {
        "text": [TextSubclass("x")],
        "flag": [True, False, FakeNumpyBool(True), FakeNumpyBool(False)],
        "unsigned": [0, 2**64 - 1, Index(3)],
        "opt_unsigned": [None, 0, Index(2)],
        "opt_text": [None, "x"],
        "texts": [(), ("a", "b"), Items("a"), [TextSubclass("a")]],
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
    if kind == "text":
        return {
            "repo_path": str(scratch / "absent"), "dir": str(scratch / "out"),
            "gmap_dir": str(scratch / "absent"), "source": "x = 1\n", "path": "a.py",
            "lang": "python", "direction": "both", "kind": "auto",
        }.get(name, "x")
    return {
        "flag": False, "unsigned": 1, "texts": [str(scratch / "absent")], "ids": [1],
        "opt_unsigned": None, "opt_text": None,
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


def expect_accepted(function, *args, **kwargs):
    """The arguments convert: whatever the call then does, it is not an
    argument error."""
    try:
        function(*args, **kwargs)
    except (TypeError, OverflowError) as error:
        pytest.fail(f"arguments refused: {type(error).__name__}: {error}")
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
    for value in accepted_values(kind):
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
