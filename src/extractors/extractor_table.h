// The extractors this library runs, one row each in their fixed order: which
// files they read, the words without which they find nothing, and their
// entry. The build loop, the tests and the benchmarks read this table, so
// adding an extractor is adding one row.
//
// Before the rows run on a file, one pass over its text looks for the
// trigger words of every row at once; a row whose words are all missing is
// skipped, since it could find nothing there. A row without trigger words
// runs on every file it applies to.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "extractors/extractor_output.h"
#include "model/parse_records.h"

namespace tarnwick {

// The kinds of file the build hands to extractors.
enum class FileGroup : std::uint8_t { Code, Yaml, Dockerfile, Manifest, Dotenv, ServiceSchema };

// What an extractor entry is given for one file.
struct ExtractorInput {
    std::string_view text;
    NodeId module_id = 0;
    RepoId repo = 0;
    std::string_view rel_path;
    std::string_view language;  // the language tag of a code file; empty otherwise
    // The file's parse as it stands when the row runs (the parser's records
    // and the earlier rows' findings); none for files without a parser. Only
    // read: the service row looks up classes in it, the component rows the
    // module's qualified name.
    const CodeNav* nav = nullptr;
    // The name of the repository's own folder (empty where it has none):
    // what a file at the root builds is named after it.
    std::string_view repo_folder{};
};

using ExtractorEntryFn = ExtractorOutput (*)(const ExtractorInput&);

// Words without one of which a row finds nothing, from its own pattern
// table; found anywhere in the text.
using TriggerWordsFn = std::vector<std::string_view> (*)();

struct ExtractorRow {
    std::string_view name;
    std::span<const FileGroup> groups;
    // For code files: the languages the row is limited to; empty: all.
    std::span<const std::string_view> languages;
    // Whether the row leaves generated protocol stubs alone (they name
    // service paths they only describe).
    bool skips_generated_protocol = false;
    // The row can fire only where one of its words occurs: one of
    // `triggers` byte for byte or one of `any_case_triggers` in any ASCII
    // case. Neither: the row runs on every file it applies to.
    TriggerWordsFn triggers = nullptr;
    TriggerWordsFn any_case_triggers = nullptr;
    ExtractorEntryFn run = nullptr;
    // Whether the row leaves test code alone: what a test sets up (a fake
    // server) is not what the repository does.
    bool skips_test_code = false;
};

std::span<const ExtractorRow> extractor_rows();

// Whether the row reads files of the group and, for code, of the language.
bool row_applies(const ExtractorRow& row, FileGroup group, std::string_view language,
                 bool generated_protocol, bool test_code = false);

// Per row of extractor_rows(): whether the text holds one of its trigger
// words (true for rows without any). One pass over the text.
std::vector<bool> rows_triggered(std::string_view text);

// The rows to run on one file, in table order: those that apply to it and
// whose trigger words occur in its text.
std::vector<const ExtractorRow*> rows_to_run(FileGroup group, std::string_view language,
                                             bool generated_protocol, std::string_view text,
                                             bool test_code = false);

}  // namespace tarnwick
