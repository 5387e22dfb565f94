#include "parsers/code/syntax_tree.h"

#include <cstdint>
#include <vector>
#include <limits>
#include <string>

#include "parsers/code/parse_budget.h"
#include "text/unicode_text.h"

namespace tarnwick {
namespace {

struct ParserDeleter {
    void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};

// The runtime reports a refused grammar only as a failed call; the text is
// composed from the versions involved.
std::string incompatible_language_text(const TSLanguage* language) {
    return "Incompatible language version " + std::to_string(ts_language_abi_version(language)) +
           ". Expected minimum " + std::to_string(TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION) +
           ", maximum " + std::to_string(TREE_SITTER_LANGUAGE_VERSION);
}

// The text goes to the runtime in pieces of parse_read_bytes, each ending at
// a character's boundary, so that the lexer's reads measure its work
// (parse_budget.h), and so that a read is a point where the parse can be
// stopped while the lexer scans on and the parser makes no progress check.
struct PieceInput {
    std::string_view text;
    ParseBudget* budget = nullptr;  // null: the pieces are not counted
    std::uint32_t given_start = 0;  // the piece handed out last
    std::uint32_t given_end = 0;
};

bool is_utf8_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Where the piece from `byte` ends: parse_read_bytes on, moved back to the
// start of a character it would cut (a text that is not UTF-8 may have no
// start within reach: then the piece ends where it falls).
std::uint32_t piece_end(std::string_view text, std::uint32_t byte) {
    const std::uint32_t length = static_cast<std::uint32_t>(text.size());
    if (length - byte <= parse_read_bytes) return length;
    const std::uint32_t end = byte + parse_read_bytes;
    for (std::uint32_t back = 0; back < 4; ++back) {
        if (!is_utf8_continuation(text[end - back])) return end - back;
    }
    return end;
}

const char* read_piece(void* payload, std::uint32_t byte, TSPoint, std::uint32_t* length) {
    auto* input = static_cast<PieceInput*>(payload);
    if (input->budget != nullptr) {
        // Asked for what follows the piece handed out last, the lexer has gone
        // through all of it; a read anywhere else (back to a token's start, to
        // a line's start for a column) only moves it.
        if (byte == input->given_end && input->given_end > input->given_start) {
            count_parse_read(*input->budget, input->given_end - input->given_start);
        }
        // A read inside the piece handed out last is the lexer asking again
        // for a character cut at the piece's end, or going back to a line's
        // start: it always gets its bytes, because the lexer decodes what it
        // is given without looking whether it got any. Ending the input
        // otherwise ends the lexer's scan at once; the parser then finishes
        // or is cancelled at its next progress check, and the parse fails
        // whichever it does. A parse that has read little is not asked: the
        // build asked before the file.
        const bool within_last = byte >= input->given_start && byte < input->given_end;
        const bool asked = input->budget->bytes_read >= parse_read_before_asking || parse_cut_short(*input->budget);
        if (!within_last && asked && parse_should_cancel(*input->budget)) {
            input->given_start = input->given_end = byte;
            *length = 0;
            return "";
        }
    }
    const std::uint32_t end = byte >= input->text.size() ? byte : piece_end(input->text, byte);
    input->given_start = byte;
    input->given_end = end;
    *length = end - byte;
    return *length == 0 ? "" : input->text.data() + byte;
}

// A file's bytes that are not UTF-8 reach the parsers as U+FFFD (one for
// each bad sequence). The grammars' names admit letters only, so the runtime
// would end a name at it (f, U+FFFD, te read as an error and `te`); read as a
// letter that every grammar's names admit, it stays inside the name that it
// stood in, and the node's text still holds the U+FFFD itself.
constexpr std::int32_t replacement_read_as = 0xE9;  // LATIN SMALL LETTER E WITH ACUTE
constexpr std::string_view replacement_bytes = "\xEF\xBF\xBD";

std::uint32_t decode_replacement_as_letter(const std::uint8_t* bytes, std::uint32_t length,
                                           std::int32_t* code_point) {
    const Utf8Char c = decode_utf8_char(std::string_view(reinterpret_cast<const char*>(bytes), length), 0);
    if (!c.valid) {
        *code_point = -1;  // the runtime then passes over one byte
        return 1;
    }
    *code_point = c.code_point == 0xFFFD ? replacement_read_as : static_cast<std::int32_t>(c.code_point);
    return static_cast<std::uint32_t>(c.length);
}

// Asked by the runtime every hundred or so operations; true cancels the parse.
bool cancel_parse(TSParseState* state) {
    auto& budget = *static_cast<ParseBudget*>(state->payload);
    count_parse_progress_check(budget);
    return parse_should_cancel(budget);
}

}  // namespace

namespace {

thread_local ParserSet* active_set = nullptr;

TSTree* run_parse(TSParser* parser, std::string_view source, ParseBudget* budget) {
    PieceInput input{source, budget};
    // Texts without U+FFFD, nearly all, keep the runtime's own decoding.
    const bool has_replacement = source.find(replacement_bytes) != std::string_view::npos;
    const TSInput reader = has_replacement
                               ? TSInput{&input, read_piece, TSInputEncodingCustom, decode_replacement_as_letter}
                               : TSInput{&input, read_piece, TSInputEncodingUTF8, nullptr};
    return budget == nullptr ? ts_parser_parse(parser, nullptr, reader)
                             : ts_parser_parse_with_options(parser, nullptr, reader, TSParseOptions{budget, cancel_parse});
}

Result<SyntaxTree, ParseError> tree_or_error(TSTree* parsed, const ParseBudget* budget) {
    SyntaxTree tree(parsed);
    if (budget != nullptr && parse_cut_short(*budget)) {
        return fail(ParseError{ParseError::Kind::OverBudget, parse_budget_failure_text(*budget)});
    }
    if (!tree) return fail(ParseError{ParseError::Kind::NoTree, {}});
    return tree;
}

Result<SyntaxTree, ParseError> parse_with_own_parser(const TSLanguage* language, std::string_view source,
                                                     ParseBudget* budget) {
    const std::unique_ptr<TSParser, ParserDeleter> parser(ts_parser_new());
    if (!ts_parser_set_language(parser.get(), language))
        return fail(ParseError{ParseError::Kind::LanguageInit, incompatible_language_text(language)});
    if (source.size() > std::numeric_limits<std::uint32_t>::max())
        return fail(ParseError{ParseError::Kind::NoTree, {}});
    return tree_or_error(run_parse(parser.get(), source, budget), budget);
}

// The set's parser for the grammar, made (and counted under the budget) at
// its first use; null when the runtime refuses the grammar.
TSParser* kept_parser_for(ParserSet& set, const TSLanguage* language) {
    const std::uint64_t generation = parse_arena_generation();
    // Parsers of an arena emptied since went with it.
    std::erase_if(set.parsers, [&](const KeptParser& kept) {
        return kept.arena_generation != 0 && kept.arena_generation != generation;
    });
    for (const KeptParser& kept : set.parsers)
        if (kept.language == language) return kept.parser;
    TSParser* parser = ts_parser_new();
    if (!ts_parser_set_language(parser, language)) {
        ts_parser_delete(parser);
        return nullptr;
    }
    set.parsers.push_back(KeptParser{language, parser, generation});
    return parser;
}

void drop_kept_parser(ParserSet& set, TSParser* parser) {
    std::erase_if(set.parsers, [&](const KeptParser& kept) { return kept.parser == parser; });
    ts_parser_delete(parser);
}

Result<SyntaxTree, ParseError> parse_with_kept_parser(ParserSet& set, const TSLanguage* language,
                                                      std::string_view source, ParseBudget& budget) {
    TSParser* parser = kept_parser_for(set, language);
    if (parser == nullptr)
        return fail(ParseError{ParseError::Kind::LanguageInit, incompatible_language_text(language)});
    if (source.size() > std::numeric_limits<std::uint32_t>::max())
        return fail(ParseError{ParseError::Kind::NoTree, {}});
    set.in_use = true;
    TSTree* parsed = run_parse(parser, source, &budget);
    set.in_use = false;
    auto tree = tree_or_error(parsed, &budget);
    // Deleted while the budget is active: blocks its reserve served stay
    // where they are and go back with it.
    if (parse_budget_exhausted(budget)) {
        drop_kept_parser(set, parser);
    } else if (!tree) {
        ts_parser_reset(parser);  // a parse that gave no tree would otherwise be resumed
    }
    return tree;
}

}  // namespace

Result<SyntaxTree, ParseError> parse_syntax_tree(const TSLanguage* language, std::string_view source) {
    ParseBudget* budget = active_parse_budget();
    if (budget != nullptr && active_set != nullptr && !active_set->in_use)
        return parse_with_kept_parser(*active_set, language, source, *budget);
    return parse_with_own_parser(language, source, budget);
}

ParserSet::~ParserSet() {
    for (const KeptParser& kept : parsers)
        if (kept.arena_generation == 0) ts_parser_delete(kept.parser);
}

void TreeDeleter::operator()(TSTree* tree) const {
    if (!parse_arena_holds(tree)) ts_tree_delete(tree);
}

ActiveParserSet::ActiveParserSet(ParserSet& set) : previous(active_set) { active_set = &set; }

ActiveParserSet::~ActiveParserSet() { active_set = previous; }

ParserSet* active_parser_set() { return active_set; }

void settle_parser_set(ParserSet& set) {
    if (set.in_use || active_parse_budget() != nullptr) return;
    // Parsers in the arena went with it.
    for (const KeptParser& kept : set.parsers)
        if (kept.arena_generation == 0) ts_parser_delete(kept.parser);
    set.parsers.clear();
}

std::string_view last_qname_segment(std::string_view qname) {
    const auto last = qname.rfind("::");
    return last == std::string_view::npos ? qname : qname.substr(last + 2);
}

}  // namespace tarnwick
