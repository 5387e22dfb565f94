#include "parsers/code/syntax_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "parsers/code/grammars.h"
#include "parsers/code/parse_budget.h"
#include "parsers/parse_test_support.h"
#include "text/unicode_text.h"

namespace tarnwick {
namespace {

// The whole text in one piece.
const char* read_whole(void* payload, std::uint32_t byte, TSPoint, std::uint32_t* length) {
    const auto* text = static_cast<const std::string*>(payload);
    *length = byte < text->size() ? static_cast<std::uint32_t>(text->size()) - byte : 0;
    return text->data() + std::min<std::size_t>(byte, text->size());
}

// U+FFFD read as a letter, as the parse reads it.
std::uint32_t decode_replacement_as_e_acute(const std::uint8_t* bytes, std::uint32_t length, std::int32_t* code_point) {
    const Utf8Char c = decode_utf8_char(std::string_view(reinterpret_cast<const char*>(bytes), length), 0);
    if (!c.valid) {
        *code_point = -1;
        return 1;
    }
    *code_point = c.code_point == 0xFFFD ? 0xE9 : static_cast<std::int32_t>(c.code_point);
    return static_cast<std::uint32_t>(c.length);
}

// The tree of the runtime's parse of the whole text in one piece.
std::string whole_text_shape(const TSLanguage* language, const std::string& text) {
    TSParser* parser = ts_parser_new();
    ts_parser_set_language(parser, language);
    const bool has_replacement = text.find("\xEF\xBF\xBD") != std::string::npos;
    const TSInput input = has_replacement
                              ? TSInput{const_cast<std::string*>(&text), read_whole, TSInputEncodingCustom,
                                        decode_replacement_as_e_acute}
                              : TSInput{const_cast<std::string*>(&text), read_whole, TSInputEncodingUTF8, nullptr};
    TSTree* tree = ts_parser_parse(parser, nullptr, input);
    std::string shape = parse_test::tree_shape(ts_tree_root_node(tree));
    ts_tree_delete(tree);
    ts_parser_delete(parser);
    return shape;
}

// Lines of `filler` bytes, each followed by a name or string holding `odd`,
// so that odd bytes fall on every offset around the piece ends.
std::string text_around_piece_ends(const std::string& odd) {
    std::string text;
    for (std::size_t filler = 0; text.size() < 3 * parse_read_bytes; ++filler) {
        text += "x" + std::string(filler % 9, 'a') + odd + " = \"" + odd + odd + "\"  # " + odd + "\n";
    }
    return text;
}

TEST(SyntaxTree, ATextReadInPiecesParsesAsTheWholeTextDoes) {
    // Two-, three- and four-byte characters, U+FFFD, and bytes that are no UTF-8.
    const std::string odds[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xEF\xBF\xBD", "\xC3", "\x80\x80\x80\x80\x80",
                                "\xF0\x9F"};
    for (const std::string& odd : odds) {
        const std::string text = text_around_piece_ends(odd);
        const std::string expected = whole_text_shape(tree_sitter_python(), text);
        auto unbudgeted = parse_syntax_tree(tree_sitter_python(), text);
        ASSERT_TRUE(unbudgeted.ok());
        EXPECT_EQ(parse_test::tree_shape(ts_tree_root_node(unbudgeted->get())), expected) << text;
        ParseBudget budget{.limit = parse_budget_for(text.size())};
        const ActiveParseBudget active(budget);
        auto budgeted = parse_syntax_tree(tree_sitter_python(), text);
        ASSERT_TRUE(budgeted.ok());
        EXPECT_EQ(parse_test::tree_shape(ts_tree_root_node(budgeted->get())), expected) << text;
    }
}

bool always_stop() { return true; }

TEST(SyntaxTree, AStopIsHeardBeforeTheLexersFirstScanEnds) {
    // One comment of 8 MB: the lexer reads it whole in one token, before the
    // parser makes its first progress check.
    const std::string text = "/*" + std::string(std::size_t{8} << 20, 'x');
    ParseBudget budget{.limit = parse_budget_for(text.size()), .stop = always_stop};
    const ActiveParseBudget active(budget);
    auto tree = parse_syntax_tree(tree_sitter_c(), text);
    ASSERT_FALSE(tree.ok());
    EXPECT_EQ(parse_error_text(tree.error()), parse_stopped_text);
    EXPECT_LT(budget.bytes_read, text.size() / 8);
}

TEST(SyntaxTree, WorkPastItsBoundEndsTheParseWithoutATree) {
    const std::string text = "/*" + std::string(std::size_t{1} << 20, 'x') + "*/ int x;";
    ParseBudget budget{.limit = parse_budget_for(text.size()), .work_bound = 100000 * parse_work_per_byte_read};
    const ActiveParseBudget active(budget);
    auto tree = parse_syntax_tree(tree_sitter_c(), text);
    ASSERT_FALSE(tree.ok());
    EXPECT_EQ(parse_error_text(tree.error()), "tree-sitter parse exceeded its work bound of 800000 work units");
    EXPECT_LT(budget.bytes_read, 100000 + 2 * parse_read_bytes);
}

}  // namespace
}  // namespace tarnwick
