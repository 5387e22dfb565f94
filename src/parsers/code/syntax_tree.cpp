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

// The whole text in one piece, as the runtime's string parse reads it.
struct StringInput {
    const char* text = nullptr;
    std::uint32_t length = 0;
};

const char* read_string_input(void* payload, std::uint32_t byte, TSPoint, std::uint32_t* length) {
    const auto* input = static_cast<const StringInput*>(payload);
    if (byte >= input->length) {
        *length = 0;
        return "";
    }
    *length = input->length - byte;
    return input->text + byte;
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
bool cancel_parse(TSParseState* state) { return parse_should_cancel(*static_cast<ParseBudget*>(state->payload)); }

}  // namespace

namespace {

thread_local ParserSet* active_set = nullptr;

TSTree* run_parse(TSParser* parser, std::string_view source, ParseBudget* budget) {
    StringInput input{source.empty() ? "" : source.data(), static_cast<std::uint32_t>(source.size())};
    // Texts without U+FFFD, nearly all, keep the runtime's own decoding.
    const bool has_replacement = source.find(replacement_bytes) != std::string_view::npos;
    const TSInput reader = has_replacement ? TSInput{&input, read_string_input, TSInputEncodingCustom,
                                                     decode_replacement_as_letter}
                                           : TSInput{&input, read_string_input, TSInputEncodingUTF8, nullptr};
    return budget == nullptr ? ts_parser_parse(parser, nullptr, reader)
                             : ts_parser_parse_with_options(parser, nullptr, reader, TSParseOptions{budget, cancel_parse});
}

Result<SyntaxTree, ParseError> tree_or_error(TSTree* parsed, const ParseBudget* budget) {
    SyntaxTree tree(parsed);
    if (budget != nullptr && parse_budget_exhausted(*budget)) {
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
    if (set.charged_to != &budget) {
        charge_parse_budget(budget, set.held);
        set.charged_to = &budget;
    }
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

void settle_parser_set(ParserSet& set, const ParseBudget& budget) {
    if (set.charged_to != &budget) return;
    set.held = budget.held;
    set.charged_to = nullptr;
}

std::string_view last_qname_segment(std::string_view qname) {
    const auto last = qname.rfind("::");
    return last == std::string_view::npos ? qname : qname.substr(last + 2);
}

}  // namespace tarnwick
