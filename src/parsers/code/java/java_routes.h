// Routes of Java (and Kotlin) files, both read from text rather than from the
// syntax tree:
// - mapping annotations (Spring "@GetMapping", Micronaut "@Get(" and
//   "@Controller(", JAX-RS "@Path" with "@GET") in the text of one type or
//   method give Strong routes handled by that type or method;
// - three routing-library call patterns anywhere in the file text (a routing
//   block `get("/p") {`, an upper-case call `.GET("/p"`, a registration
//   `.get("/p",`) give Medium routes without a handler.
#pragma once

#include <tree_sitter/api.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "model/parse_records.h"

namespace tarnwick {

// Where the route annotations stand in the file text. Built once per file, so that the scans of
// nested types and their methods, which all read overlapping text, look each
// occurrence up instead of searching the same bytes once per nesting level.
struct JavaAnnotationIndex {
    // One sorted list of byte offsets per searched text (see java_routes.cpp).
    std::vector<std::vector<std::uint32_t>> occurrences;
};

JavaAnnotationIndex index_java_annotations(std::string_view source);

// The mapping paths that lie over the routes of each method, recorded while
// the types are walked: every type with the type around it and its own
// mapping path, every method with its byte span and its type. Looked up by
// offset, so that a type's scan, which reads its methods' annotations again,
// finds the same prefixes without climbing the tree.
struct JavaRoutePrefixes {
    static constexpr std::size_t npos_type = static_cast<std::size_t>(-1);
    struct Type {
        std::size_t parent = npos_type;
        std::optional<std::string_view> path;
    };
    struct Method {
        std::size_t start = 0;
        std::size_t end = 0;
        std::size_t type = npos_type;
    };
    std::vector<Type> types;
    std::vector<Method> methods;  // in source order
};

// Records a type: its own mapping path (@RequestMapping, @Path or
// @Controller("...") before its body) under the type around it. Returns its
// index.
std::size_t add_java_route_type(TSNode type, std::size_t parent, std::string_view source,
                                const JavaAnnotationIndex& index, JavaRoutePrefixes& prefixes);

// Records a method of the type at `type_index`.
void add_java_route_method(TSNode method, std::size_t type_index, JavaRoutePrefixes& prefixes);

// The annotation routes of one declaration, handled by `handler`: for each
// annotation row only its first occurrence in the declaration's text counts
// (a whole annotation name: "@Path" is not "@PathVariable"), and its path is
// read from its own argument list only: the first argument, or the `value`
// or `path` attribute, as a string or the first string of an array; an
// annotation without arguments, or with other attributes only, maps the empty
// path; a path given as an expression makes no route. A route whose
// annotation stands on a method (found by the method's scan or again by its
// type's) serves the mapping paths of the types around that method
// (@RequestMapping, @Path, @Controller("..."), outermost first) joined with
// its own; a type's own mapping route keeps its path as written.
// `declaration_text_valid` is false when the declaration's bytes are not
// valid UTF-8 (its text then reads as empty).
void scan_java_route_annotations(TSNode declaration, bool declaration_text_valid, std::string_view source,
                                 const JavaAnnotationIndex& index, const JavaRoutePrefixes& prefixes,
                                 NodeId handler, RepoId repo, FileParse& parse);

// The routing-library call patterns of the whole file text.
void scan_java_route_text(std::string_view source, RepoId repo, FileParse& parse);

}  // namespace tarnwick
