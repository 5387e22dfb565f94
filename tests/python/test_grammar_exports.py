"""The module exports the grammar entry functions and hides everything else."""

import ctypes

import pytest

import tarnwick_py

GRAMMAR_ENTRIES = [
    "tree_sitter_python", "tree_sitter_typescript", "tree_sitter_tsx", "tree_sitter_go",
    "tree_sitter_java", "tree_sitter_c_sharp", "tree_sitter_php", "tree_sitter_ruby", "tree_sitter_rust",
    "tree_sitter_swift", "tree_sitter_hcl", "tree_sitter_solidity", "tree_sitter_elixir",
    "tree_sitter_dart", "tree_sitter_clojure_orchard", "tree_sitter_scala", "tree_sitter_c",
    "tree_sitter_cpp",
]


@pytest.fixture(scope="module")
def module_library():
    return ctypes.CDLL(tarnwick_py.__file__)


@pytest.mark.parametrize("entry", GRAMMAR_ENTRIES)
def test_grammar_entry_is_exported_and_returns_a_language(module_library, entry):
    function = getattr(module_library, entry)
    function.restype = ctypes.c_void_p
    assert function() is not None


@pytest.mark.parametrize("symbol", [
    "ts_parser_new",                                  # runtime
    "tree_sitter_python_external_scanner_create",     # grammar internals
    "tree_sitter_tsx_external_scanner_create",
    "ts_current_malloc",
])
def test_other_symbols_stay_hidden(module_library, symbol):
    with pytest.raises(AttributeError):
        getattr(module_library, symbol)
