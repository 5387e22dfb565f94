// Sends one file's text to the one parser entry of its language.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/stop_check.h"
#include "model/parse_records.h"
#include "parsers/code/parse_budget.h"

namespace tarnwick {

// The language names the dispatch accepts: every language-table row with a
// parser ("react" included, though no file is detected as it) and "js" as
// another name of "typescript". Any other name gives "unsupported language:
// {}"; a parser's ParseError gives its display text. go_module_path is read
// only by the Go parser. The parse runs under a memory budget for the
// runtime and the work bound of parse_work_rule (parse_budget.h) and fails
// with their text when one runs out. `stop` is asked from inside the parse
// too (parse_budget.h): when it answers true the parse is cancelled and
// fails with parse_stopped_text.
Result<FileParse> parse_source(const SharedText& source, std::string_view rel_path,
                               std::string_view language, RepoId repo,
                               std::string_view go_module_path, StopCheckFn stop = nullptr);

// parse_source under another work rule: tests lower it to reach its bound
// with small texts, or raise it to let a slow parse run.
Result<FileParse> parse_source_under(const ParseWorkRule& rule, const SharedText& source, std::string_view rel_path,
                                     std::string_view language, RepoId repo, std::string_view go_module_path,
                                     StopCheckFn stop);

// The language names parse_source accepts, in ascending byte order.
std::span<const std::string_view> parser_language_names();

// Whether a failure text of parse_source says the system refused the parse
// memory below its budget: the machine ran short, not the file.
bool is_parse_out_of_memory(std::string_view failure_text);

// tree-sitter addresses text with 32-bit offsets: a longer text would be
// parsed truncated, so parse_source gives it no tree at all.
bool fits_parser_offsets(std::size_t text_bytes);

// The signature of parse_source, so the per-file loop can be driven with
// another parse stage in tests.
using ParseSourceFn = Result<FileParse> (*)(const SharedText&, std::string_view, std::string_view,
                                            RepoId, std::string_view, StopCheckFn);

}  // namespace tarnwick
