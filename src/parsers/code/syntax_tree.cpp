#include "parsers/code/syntax_tree.h"

#include <cstdint>
#include <limits>
#include <string>

#include "parsers/code/parse_budget.h"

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

// Asked by the runtime every hundred or so operations; true cancels the parse.
bool over_budget(TSParseState* state) {
    return parse_budget_exhausted(*static_cast<const ParseBudget*>(state->payload));
}

}  // namespace

Result<SyntaxTree, ParseError> parse_syntax_tree(const TSLanguage* language, std::string_view source) {
    const std::unique_ptr<TSParser, ParserDeleter> parser(ts_parser_new());
    if (!ts_parser_set_language(parser.get(), language))
        return fail(ParseError{ParseError::Kind::LanguageInit, incompatible_language_text(language)});
    if (source.size() > std::numeric_limits<std::uint32_t>::max())
        return fail(ParseError{ParseError::Kind::NoTree, {}});
    ParseBudget* budget = active_parse_budget();
    StringInput input{source.empty() ? "" : source.data(), static_cast<std::uint32_t>(source.size())};
    const TSInput reader{&input, read_string_input, TSInputEncodingUTF8, nullptr};
    SyntaxTree tree(budget == nullptr ? ts_parser_parse(parser.get(), nullptr, reader)
                                      : ts_parser_parse_with_options(parser.get(), nullptr, reader,
                                                                     TSParseOptions{budget, over_budget}));
    if (budget != nullptr && parse_budget_exhausted(*budget)) {
        return fail(ParseError{ParseError::Kind::OverBudget, parse_budget_failure_text(*budget)});
    }
    if (!tree) return fail(ParseError{ParseError::Kind::NoTree, {}});
    return tree;
}

std::string_view last_qname_segment(std::string_view qname) {
    const auto last = qname.rfind("::");
    return last == std::string_view::npos ? qname : qname.substr(last + 2);
}

}  // namespace tarnwick
