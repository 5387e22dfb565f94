# The tree-sitter runtime and the grammars (seventeen grammars, TypeScript in
# two dialects), built from the pinned source distributions of deps.lock.
#
# tools/fetch_deps.py makes sure the sources of every pin (xxHash too) sit
# unpacked in a cache outside the source tree (reused across build trees) and
# tells us where: TARNWICK_DEP_<name> for each package. Each grammar
# becomes one static library; the INTERFACE target `tarnwick_grammars` carries
# the runtime (with tree_sitter/api.h visible to its users) and all grammars.

if(DEFINED Python_EXECUTABLE AND EXISTS "${Python_EXECUTABLE}")
  # Set by scikit-build-core: the interpreter running `pip install .`.
  set(TARNWICK_FETCH_PYTHON "${Python_EXECUTABLE}")
else()
  find_program(TARNWICK_FETCH_PYTHON NAMES python3 python REQUIRED)
endif()

set(TARNWICK_DEPS_CMAKE "${CMAKE_BINARY_DIR}/tarnwick_deps.cmake")
execute_process(
  COMMAND "${TARNWICK_FETCH_PYTHON}" "${CMAKE_SOURCE_DIR}/tools/fetch_deps.py"
          --lock "${CMAKE_SOURCE_DIR}/deps.lock"
          --python "${TARNWICK_FETCH_PYTHON}"
          --cmake-out "${TARNWICK_DEPS_CMAKE}"
  RESULT_VARIABLE TARNWICK_FETCH_RESULT
  OUTPUT_VARIABLE TARNWICK_DEPS_CACHE_DIR
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT TARNWICK_FETCH_RESULT EQUAL 0)
  message(FATAL_ERROR "tools/fetch_deps.py failed (exit ${TARNWICK_FETCH_RESULT}); see the message above")
endif()
message(STATUS "pinned sources: ${TARNWICK_DEPS_CACHE_DIR}")
include("${TARNWICK_DEPS_CMAKE}")
# Re-run the fetch when the lock or one of its patches changes or a cached
# package disappears.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${CMAKE_SOURCE_DIR}/deps.lock" "${CMAKE_SOURCE_DIR}/tools/fetch_deps.py"
             ${TARNWICK_DEP_STAMPS} ${TARNWICK_DEP_PATCHES})

# Third-party C: optimised, but quiet and without our warning flags.
set(TARNWICK_THIRD_PARTY_C_OPTIONS -O2 -w)
# The sanitizer build instruments the runtime and the grammars too, so a
# scanner writing past its state buffer or reading a state back past its end
# is reported where it happens. Every binary linking them links the
# sanitizers' runtimes.
set(TARNWICK_SANITIZER_OPTIONS
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
if(TARNWICK_SANITIZE_GRAMMARS)
  list(APPEND TARNWICK_THIRD_PARTY_C_OPTIONS ${TARNWICK_SANITIZER_OPTIONS})
endif()

# --- runtime ---------------------------------------------------------------
set(TARNWICK_TS_LIB "${TARNWICK_DEP_tree_sitter}/tree_sitter/core/lib")
add_library(tree_sitter_runtime STATIC "${TARNWICK_TS_LIB}/src/lib.c")
target_include_directories(tree_sitter_runtime
  PUBLIC "${TARNWICK_TS_LIB}/include"
  PRIVATE "${TARNWICK_TS_LIB}/src" "${TARNWICK_TS_LIB}/src/wasm")
target_compile_definitions(tree_sitter_runtime PRIVATE
  _POSIX_C_SOURCE=200112L _DEFAULT_SOURCE
  # Keep the runtime's own symbols (allocator hooks) out of the module's
  # dynamic symbol table.
  TREE_SITTER_HIDE_SYMBOLS)
target_compile_options(tree_sitter_runtime PRIVATE ${TARNWICK_THIRD_PARTY_C_OPTIONS})
set_target_properties(tree_sitter_runtime PROPERTIES
  C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF
  POSITION_INDEPENDENT_CODE ON C_VISIBILITY_PRESET hidden)
if(TARNWICK_SANITIZE_GRAMMARS)
  target_link_options(tree_sitter_runtime INTERFACE ${TARNWICK_SANITIZER_OPTIONS})
endif()

add_library(tarnwick_grammars INTERFACE)
target_link_libraries(tarnwick_grammars INTERFACE tree_sitter_runtime)

# --- grammars --------------------------------------------------------------
# Some archives ship parser.c without the grammar headers (tree_sitter/*.h).
# Those headers come in two generations that differ in the TSLanguage field
# names (`.version` before ABI 15 tooling, `.abi_version` after), so each such
# grammar names the generation its parser.c was made with; the headers are
# taken from another pinned archive of that generation. Grammars that ship
# their own headers find them next to parser.c, which the compiler searches
# first for quoted includes.
set(TARNWICK_HEADERS_LEGACY "${TARNWICK_DEP_tree_sitter_language_pack}/parsers/typescript/src")
set(TARNWICK_HEADERS_CURRENT "${TARNWICK_DEP_tree_sitter_c}/src")

set(TARNWICK_GRAMMAR_ENTRIES "")

# tarnwick_add_grammar(<entry function> <package dir> <dir of parser.c> [LEGACY|CURRENT])
function(tarnwick_add_grammar entry package_dir src_subdir)
  set(src "${package_dir}/${src_subdir}")
  set(sources "${src}/parser.c")
  if(EXISTS "${src}/scanner.c")
    list(APPEND sources "${src}/scanner.c")
  endif()
  set(target "grammar_${entry}")
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PRIVATE "${src}")
  if(ARGC GREATER 3)
    target_include_directories(${target} PRIVATE "${TARNWICK_HEADERS_${ARGV3}}")
  elseif(NOT EXISTS "${src}/tree_sitter/parser.h")
    message(FATAL_ERROR "${entry}: ${src} has no tree_sitter/parser.h; name the header generation")
  endif()
  target_compile_options(${target} PRIVATE ${TARNWICK_THIRD_PARTY_C_OPTIONS})
  # Hidden by default: only the entry function, which the grammar declares
  # with default visibility itself, leaves the module; scanner hooks stay in.
  set_target_properties(${target} PROPERTIES
    C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF
    POSITION_INDEPENDENT_CODE ON C_VISIBILITY_PRESET hidden)
  target_link_libraries(${target} PRIVATE tree_sitter_runtime)
  target_link_libraries(tarnwick_grammars INTERFACE ${target})
  # A static archive member is linked only when referenced; the module must
  # export every entry even before any parser calls it.
  target_link_options(tarnwick_grammars INTERFACE "LINKER:--undefined=${entry}")
  set(TARNWICK_GRAMMAR_ENTRIES ${TARNWICK_GRAMMAR_ENTRIES} ${entry} PARENT_SCOPE)
endfunction()

set(LP "${TARNWICK_DEP_tree_sitter_language_pack}")
tarnwick_add_grammar(tree_sitter_python          "${TARNWICK_DEP_tree_sitter_python}" src LEGACY)
tarnwick_add_grammar(tree_sitter_typescript      "${LP}" parsers/typescript/src)
tarnwick_add_grammar(tree_sitter_tsx             "${LP}" parsers/tsx/src)
tarnwick_add_grammar(tree_sitter_go              "${TARNWICK_DEP_tree_sitter_go}" src)
tarnwick_add_grammar(tree_sitter_java            "${TARNWICK_DEP_tree_sitter_java}" src LEGACY)
tarnwick_add_grammar(tree_sitter_c_sharp         "${TARNWICK_DEP_tree_sitter_c_sharp}" src LEGACY)
tarnwick_add_grammar(tree_sitter_php             "${LP}" parsers/php/src)
tarnwick_add_grammar(tree_sitter_ruby            "${TARNWICK_DEP_tree_sitter_ruby}" src LEGACY)
tarnwick_add_grammar(tree_sitter_rust            "${TARNWICK_DEP_tree_sitter_rust}" src CURRENT)
tarnwick_add_grammar(tree_sitter_swift           "${TARNWICK_DEP_tree_sitter_swift}" src)
tarnwick_add_grammar(tree_sitter_hcl             "${TARNWICK_DEP_tree_sitter_hcl}" src)
tarnwick_add_grammar(tree_sitter_solidity        "${TARNWICK_DEP_tree_sitter_solidity}" src CURRENT)
tarnwick_add_grammar(tree_sitter_elixir          "${TARNWICK_DEP_tree_sitter_elixir}" src LEGACY)
tarnwick_add_grammar(tree_sitter_dart            "${TARNWICK_DEP_tree_sitter_dart}" src)
tarnwick_add_grammar(tree_sitter_clojure_orchard "${TARNWICK_DEP_tree_sitter_clojure_orchard}" src)
tarnwick_add_grammar(tree_sitter_scala           "${TARNWICK_DEP_tree_sitter_scala}" src CURRENT)
tarnwick_add_grammar(tree_sitter_c               "${TARNWICK_DEP_tree_sitter_c}" src)
tarnwick_add_grammar(tree_sitter_cpp             "${TARNWICK_DEP_tree_sitter_cpp}" src LEGACY)
unset(LP)
