"""Every language of the parser frame answers an empty file with exactly the
record of its MODULE node, named after the path."""

import json

import pytest

import tarnwick_py as t

# (language tag, file extension); c_cpp with both grammars.
FRAME_LANGUAGES = [
    ("go", "go"), ("java", "java"), ("java", "kt"), ("csharp", "cs"), ("php", "php"),
    ("swift", "swift"), ("ruby", "rb"), ("rust", "rs"), ("terraform", "tf"),
    ("solidity", "sol"), ("elixir", "ex"), ("dart", "dart"), ("clojure", "clj"),
    ("scala", "scala"), ("c_cpp", "c"), ("c_cpp", "cpp"),
]


def module_id(path_without_extension):
    # The id depends only on repository, kind and qualified name, so the
    # Python parser's MODULE record of the same path carries it too.
    records = json.loads(t.parse_file_to_json("", path_without_extension + ".py", "python"))
    return records[0]["id"]


@pytest.mark.parametrize("tag,ext", FRAME_LANGUAGES)
def test_empty_file_gives_exactly_the_module_record(tag, ext):
    records = json.loads(t.parse_file_to_json("", f"pkg/server.{ext}", tag))
    assert records == [{
        "id": module_id("pkg/server"),
        "kind": 1,
        "name": "server",
        "qname": "pkg::server",
        "confidence": "strong",
    }]
