"""The C/C++ parser seen from Python: a small C project whose main.c
includes util.h, built with generate."""

import tarnwick_py as t

from repo_files import build_graph, write_files

CATEGORIES = {name: number for number, name in t.category_names()}

FILES = {
    "src/util.h": "#pragma once\nint add(int a, int b);\n",
    "src/util.c": (
        '#include "util.h"\n'
        "#include <stdlib.h>\n\n"
        "static int twice(int x) { return 2 * x; }\n\n"
        "int add(int a, int b) { return twice(a) + b; }\n"
    ),
    "src/main.c": (
        '#include "util.h"\n'
        "#include <stdio.h>\n\n"
        "int main(void) {\n"
        '    printf("%d\\n", add(1, 2));\n'
        "    return 0;\n"
        "}\n"
    ),
    "src/geo.cpp": (
        "namespace geo {\n"
        "class Point {\n"
        " public:\n"
        "  double norm() const { return std::sqrt(x * x); }\n"
        "  int& ref() { return x; }\n"
        "  int x;\n"
        "};\n"
        "}\n"
    ),
}


def test_generate_c_project(tmp_path, monkeypatch):
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    write_files(tmp_path, FILES)
    ids, edge_set = build_graph(tmp_path)

    # util.c and util.h share one module path and so one MODULE node.
    main_module = ids[("MODULE", "src::main")]
    util_module = ids[("MODULE", "src::util")]
    assert (main_module, util_module, CATEGORIES["IMPORTS"]) in edge_set
    assert sum(1 for e in edge_set if e[0] == main_module and e[2] == CATEGORIES["IMPORTS"]) == 1

    add = ids[("FUNCTION", "src::util::add")]
    twice = ids[("FUNCTION", "src::util::twice")]
    main = ids[("FUNCTION", "src::main::main")]
    assert (util_module, add, CATEGORIES["DEFINES"]) in edge_set
    # A bare call within the file links; a bare call into another module
    # stays unresolved.
    assert (add, twice, CATEGORIES["CALLS"]) in edge_set
    assert not any(e[0] == main and e[2] == CATEGORIES["CALLS"] for e in edge_set)

    package = ids[("PACKAGE", "src::geo::geo")]
    point = ids[("CLASS", "src::geo::geo::Point")]
    assert (ids[("MODULE", "src::geo")], package, CATEGORIES["CONTAINS"]) in edge_set
    assert (package, point, CATEGORIES["DEFINES"]) in edge_set
    assert ("METHOD", "src::geo::geo::Point::norm") in ids
    assert ("METHOD", "src::geo::geo::Point::ref") in ids
