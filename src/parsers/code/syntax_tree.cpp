#include "parsers/code/syntax_tree.h"

#include <cstdint>
#include <limits>
#include <string>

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

}  // namespace

Result<SyntaxTree, ParseError> parse_syntax_tree(const TSLanguage* language, std::string_view source) {
    const std::unique_ptr<TSParser, ParserDeleter> parser(ts_parser_new());
    if (!ts_parser_set_language(parser.get(), language))
        return fail(ParseError{ParseError::Kind::LanguageInit, incompatible_language_text(language)});
    if (source.size() > std::numeric_limits<std::uint32_t>::max())
        return fail(ParseError{ParseError::Kind::NoTree, {}});
    SyntaxTree tree(ts_parser_parse_string(parser.get(), nullptr, source.empty() ? "" : source.data(),
                                           static_cast<std::uint32_t>(source.size())));
    if (!tree) return fail(ParseError{ParseError::Kind::NoTree, {}});
    return tree;
}

std::string_view last_qname_segment(std::string_view qname) {
    const auto last = qname.rfind("::");
    return last == std::string_view::npos ? qname : qname.substr(last + 2);
}

}  // namespace tarnwick
