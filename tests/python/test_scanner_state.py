"""Files that strain a grammar scanner's saved state or end where it is
matching a word. The Ruby scanner saved the open heredocs of one line past the
runtime's 1,024-byte state buffer, so a 1 KB file ended the process (a bus
error); each such file runs in a child process, so a crash fails its own row,
not the suite. The Swift scanner read a raw string's saved `#` count back with
its bytes sign-extended, so after an interpolation a string of 128-255 `#`
never ended and took the rest of the file with it; and it read a directive
word that ended the file (the file `#if`) one byte past the end of its
constant. Both pinned grammars are patched; the sanitizer run parses the
Swift files below in its fixture repositories."""

import json
import os
import subprocess
import sys
import textwrap

import pytest

from repo_files import node_records


def heredoc_call(short_words):
    """`f(` with three two-letter heredocs, then `short_words` one-letter ones."""
    return "f(" + "<<AB, " * 3 + "<<A, " * short_words + ")\n"


PARSE_AND_BUILD = textwrap.dedent(
    """
    import json, pathlib, sys, tarnwick_py
    path = pathlib.Path(sys.argv[1])
    parsed = json.loads(tarnwick_py.parse_file_to_json(path.read_text(), "heredocs.rb", "ruby"))
    graph = tarnwick_py.generate(str(path.parent), incremental=False)
    built = json.loads(graph.nodes_json())
    print(json.dumps([sorted(n["qname"] for n in parsed), sorted(n["qname"] for n in built)]))
    """
)


@pytest.mark.parametrize("short_words, size", [
    pytest.param(201, 1027, id="204 heredocs: past the state buffer before the patch"),
    pytest.param(187, 957, id="190 heredocs: room to spare"),
])
def test_a_line_of_open_heredocs_parses_without_harm(tmp_path, short_words, size):
    source = tmp_path / "heredocs.rb"
    source.write_text(heredoc_call(short_words))
    assert source.stat().st_size == size
    (tmp_path / "ok.rb").write_text("def kept\nend\n")
    env = dict(os.environ, VESK_NO_PERSIST="1", PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([sys.executable, "-c", PARSE_AND_BUILD, str(source)], env=env,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    parsed, built = json.loads(done.stdout)
    assert parsed == ["heredocs"]
    assert built == ["heredocs", "ok", "ok::kept"]


def swift_raw_string_then_function(hashes):
    """A raw string of `hashes` `#` with an interpolation, then a function."""
    h = "#" * hashes
    return f'let s = {h}"a \\{h}(x) b"{h}\n\nfunc after() -> Int {{\n    return 1\n}}\n'


@pytest.mark.parametrize("hashes", [
    pytest.param(127, id="127 hashes: the count's bytes all below 128"),
    pytest.param(200, id="200 hashes: read back as about four billion before the patch"),
    pytest.param(300, id="300 hashes: bytes 1 and 44"),
    pytest.param(400, id="400 hashes: bytes 1 and 144, read back wrongly before the patch"),
])
def test_a_swift_raw_string_ends_at_its_own_hashes(hashes):
    assert node_records(swift_raw_string_then_function(hashes), "raw.swift", "swift") == [
        ("MODULE", "raw", "strong"),
        ("FUNCTION", "raw::after", "strong"),
    ]


SWIFT_REAL_FILE = (
    "import Foundation\n\n"
    "struct User {\n    let name: String\n}\n\n"
    "func greet(_ user: User) -> String {\n    return \"Hello, \\(user.name)\"\n}\n"
)

SWIFT_DIRECTIVES_IN_A_FILE = (
    "import Foundation\n\n"
    "#if DEBUG\nfunc debugLog(_ message: String) { print(message) }\n"
    "#elseif os(Linux)\nfunc linuxLog(_ message: String) {}\n"
    "#else\nfunc releaseLog(_ message: String) {}\n"
    "#endif\n\n"
    "struct Settings {\n    let name: String\n    #if DEBUG\n    func dump() {}\n    #endif\n}\n"
)

DIRECTIVE_ENDINGS = ["#if", "#if\n", "#else", "#endif", "#elseif x"]

# One file per directive ending, alone and after a real file, and the
# directives inside a real file: the sanitizer run's fixture repository.
SWIFT_DIRECTIVE_FILES = {
    **{f"Sources/App/Alone{n}.swift": ending for n, ending in enumerate(DIRECTIVE_ENDINGS)},
    **{f"Sources/App/After{n}.swift": SWIFT_REAL_FILE + ending for n, ending in enumerate(DIRECTIVE_ENDINGS)},
    "Sources/App/Logging.swift": SWIFT_DIRECTIVES_IN_A_FILE,
}


@pytest.mark.parametrize("ending", DIRECTIVE_ENDINGS)
def test_a_swift_file_ending_in_a_directive_keeps_its_declarations(ending):
    assert node_records(ending, "Sources/App/Flags.swift", "swift") == [("MODULE", "Sources::App::Flags", "strong")]
    assert node_records(SWIFT_REAL_FILE + ending, "Sources/App/Flags.swift", "swift") == [
        ("MODULE", "Sources::App::Flags", "strong"),
        ("STRUCT", "Sources::App::Flags::User", "strong"),
        ("FUNCTION", "Sources::App::Flags::greet", "strong"),
    ]


def test_swift_directives_inside_a_file_keep_the_declarations_of_every_branch():
    assert node_records(SWIFT_DIRECTIVES_IN_A_FILE, "Sources/App/Logging.swift", "swift") == [
        ("MODULE", "Sources::App::Logging", "strong"),
        ("FUNCTION", "Sources::App::Logging::debugLog", "strong"),
        ("FUNCTION", "Sources::App::Logging::linuxLog", "strong"),
        ("FUNCTION", "Sources::App::Logging::releaseLog", "strong"),
        ("STRUCT", "Sources::App::Logging::Settings", "strong"),
        ("METHOD", "Sources::App::Logging::Settings::dump", "strong"),
    ]
