// Parsing one text with one grammar: the tree-sitter set-up and error mapping
// every parser entry shares, so each parser starts from a root node.
#pragma once

#include <tree_sitter/api.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "model/parse_records.h"

namespace tarnwick {

struct ParseBudget;

// A tree the thread's parse arena holds goes with the arena (parse_budget.h)
// instead of being walked node by node to be freed.
struct TreeDeleter {
    void operator()(TSTree* tree) const;
};
using SyntaxTree = std::unique_ptr<TSTree, TreeDeleter>;

// LanguageInit when the grammar's ABI is not one the runtime accepts; NoTree
// when the runtime returns no tree, or when the text is longer than its
// 32-bit length can describe (it would otherwise be parsed cut short);
// OverBudget when the parse budget active on this thread (parse_budget.h)
// ran out during the parse, its work went past its bound or the build was
// stopped: the parse is then cancelled, and a tree the runtime still gave
// is dropped.
Result<SyntaxTree, ParseError> parse_syntax_tree(const TSLanguage* language, std::string_view source);

// One parser per grammar, kept instead of one per parse. The parse entries
// reach the runtime through their languages' walks, so the set is made
// active on the build's thread (as the memory budget is) and
// parse_syntax_tree takes its parser from there while a budget is active too;
// without both it makes a parser for the one parse.
//
// A parser is kept for the rest of one file (a file with embedded pieces
// parses several), and the next file makes a new one, which costs a few
// small blocks. While the thread's parse arena serves (parse_budget.h), a
// parser is made in the arena and goes with it when the file's parse ends;
// where the system refused the arena's reservation, settle_parser_set
// deletes it then. A parser kept on would hold memory from earlier parses
// (its stack, its pools) that the next file's budget would count, so that
// file would pass or fail its budget by what the build parsed before it.
//
// A parser whose parse ran its budget out is deleted at once: it may hold
// memory from the budget's reserve, which goes back when the budget ends, and
// a cancelled parse would resume on next use.
struct KeptParser {
    const TSLanguage* language = nullptr;
    TSParser* parser = nullptr;
    std::uint64_t arena_generation = 0;  // 0 when the parser is in the system's memory
};

struct ParserSet {
    std::vector<KeptParser> parsers;
    // A parse of the set is running: the build's stop check, asked from
    // inside it, may run the caller's code, and a parse that code asks for
    // takes a parser of its own rather than one in the middle of a parse.
    bool in_use = false;

    ParserSet() = default;
    ~ParserSet();
    ParserSet(const ParserSet&) = delete;
    ParserSet& operator=(const ParserSet&) = delete;
};

// While it lives, parse_syntax_tree on this thread uses `set`'s parsers.
struct ActiveParserSet {
    explicit ActiveParserSet(ParserSet& set);
    ~ActiveParserSet();
    ActiveParserSet(const ActiveParserSet&) = delete;
    ActiveParserSet& operator=(const ActiveParserSet&) = delete;

    ParserSet* previous = nullptr;
};

// The set active on this thread, or null outside any.
ParserSet* active_parser_set();

// Called when a file's budget has ended: the set lets go of the file's
// parsers. A file parsed while another's parse runs (asked for from its stop
// check) leaves them to that one.
void settle_parser_set(ParserSet& set);

// The last "::" segment of a qualified name (the whole name when it has none):
// the short name of a file's MODULE node.
std::string_view last_qname_segment(std::string_view qname);

}  // namespace tarnwick
