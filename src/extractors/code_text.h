// What the text scanners ask of a code file beyond where its comments and
// literals lie: which spans are prose (a word there is no code), whether a
// name stands where it is called, and which modules the file imports.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "text/literal_layout.h"

namespace tarnwick {

// The spans of a source text a word of code does not count in, in text
// order: the comments, and in Elixir the literals of the documentation
// attributes (@moduledoc """ ... """, @doc, @typedoc), which are prose read
// as comments are.
std::vector<TextSpan> prose_spans(std::string_view text, std::string_view language, const SourceLayout& layout);

// prose_spans and, in Python, the docstrings: each literal that is a
// statement of its own (the first thing on its line, no expression going on
// from the line before, nothing but a comment after it), an f-string aside
// (its replacement fields are code). In text order.
std::vector<TextSpan> prose_and_docstring_spans(std::string_view text, std::string_view language,
                                                const SourceLayout& layout);

// Whether a literal documents the code rather than being part of it: a
// Python docstring (a literal standing as a statement of its own, as
// prose_and_docstring_spans reads it) or an Elixir documentation
// attribute's value. Prose, also where it shows an example of code.
bool is_documentation_literal(std::string_view text, std::string_view language, const TextSpan& literal);

// Whether the identifier starting at `start` is called or constructed rather
// than declared: `pb.NewCartServiceClient(conn)`, `new CartServiceClient(b)`
// and `stub = CartServiceStub(channel)` are calls; `public
// CartServiceClient(Builder b) {}`, `class CartServiceStub(object):`,
// `func NewCartServiceClient(cc ...)` and `pub fn io(&self)` declare the name.
bool is_call_site(std::string_view text, std::size_t start);

// An import, export-from, require() or import() of a module: where its
// keyword ("from", "import", "require") stands and the module's name as
// written in its quotes.
struct ImportedModule {
    std::string_view keyword;
    std::size_t keyword_at = 0;
    std::string_view module;
};

// The modules a script imports, keyword by keyword ("from", then "import",
// then "require"), each in text order. A name is read only when its quote
// opens right after the keyword (white space and one "(" between them
// allowed) and closes within a module name's length.
std::vector<ImportedModule> module_imports(std::string_view text);

// Whether the script imports a module the predicate accepts; stops at the
// first.
bool imports_module(std::string_view text, bool (*accepts)(std::string_view module));

// Whether a module name is the package `package` or a part of it
// ("react", "react/jsx-runtime"), or a package of its family named after it
// ("react-dom", "@tanstack/react-query", "@vue/composition-api"): one of the
// name's '/'-separated pieces, a scope's "@" aside, is the package's name or
// begins with it and a '-'.
bool names_package_family(std::string_view module, std::string_view package);

}  // namespace tarnwick
