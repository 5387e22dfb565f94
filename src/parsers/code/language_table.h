// The code languages this library reads, one row each: how a file is
// recognised, which grammar and parser read it, which linker joins its files
// and which caveats apply to it. Every place that needs one of these
// facts reads this table, so adding a language is adding one row (and its
// parser).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <tree_sitter/api.h>

#include "base/result.h"
#include "model/parse_records.h"

namespace tarnwick {

// What a parser entry is given for one file.
struct ParseRequest {
    SharedText source;
    std::string_view rel_path;
    std::string_view module_path;
    RepoId repo = 0;
    std::string_view go_module_path;  // read only by the Go parser
};

using ParseEntryFn = Result<FileParse, ParseError> (*)(const ParseRequest&);

// The grammar a file of the language is parsed with (C and C++ share a row
// and choose by extension).
using GrammarForFileFn = const TSLanguage* (*)(std::string_view rel_path);

// The linker that joins the files of one language group.
enum class LinkerGroup : std::uint8_t { Go, Ruby, Python, Php, Csharp, Elixir, CFamily, Rust, Generic, ScriptFamily, FilePath };

struct LanguageRow {
    std::string_view name;  // the language tag ("python", "c_cpp", ...)
    // Extensions (after the last '.', case-sensitive) that select the row;
    // none for a language that is only named, never detected.
    std::span<const std::string_view> extensions;
    // When not empty, the row holds only for paths that contain this text;
    // such rows come before the rows that take the same extensions plainly.
    std::string_view path_marker;
    GrammarForFileFn grammar = nullptr;  // none for a language read without a grammar
    ParseEntryFn parse = nullptr;        // none: no parser (see service_schema)
    bool service_schema = false;         // read by the gRPC-service extractor instead of a parser
    LinkerGroup linker = LinkerGroup::FilePath;
    // File extensions whose presence makes the coverage caveats of this
    // language apply (the caveat table keys its rows by these tags).
    std::span<const std::string_view> caveat_extensions;
    // The order its super calls search the bases a class writes.
    SuperBaseOrder super_bases = SuperBaseOrder::FirstWrittenFirst;
};

std::span<const LanguageRow> language_rows();

// The row of a language tag; "js" is accepted as another name of
// "typescript". Nothing for any other name.
const LanguageRow* find_language(std::string_view name);

// The row that recognises a file with this extension and path.
const LanguageRow* language_of_file(std::string_view extension, std::string_view rel_path);

// The row whose caveat extensions hold this extension.
const LanguageRow* caveat_language_of_extension(std::string_view extension);
// The same row's language tag, the lookup the coverage caveats are given.
std::optional<std::string_view> caveat_language_name(std::string_view extension);

}  // namespace tarnwick
