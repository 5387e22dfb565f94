#include "parsers/code/node_builders.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(CleanDocComment, Table) {
    struct Case {
        std::string label;
        std::vector<std::string_view> comments;
        std::optional<std::string> doc;
    };
    const std::string long_501(501, 'a');
    const std::string exact_500(500, 'b');
    // 499 ASCII bytes then a three-byte character spanning bytes 499-501.
    const std::string split_char = std::string(499, 'c') + "\xE2\x82\xAC" + "tail";
    const std::string blank_at_cut = std::string(498, 'd') + "  xyz";
    const Case cases[] = {
        {"line comments join with one blank", {"// alpha", "// beta"}, "alpha beta"},
        {"block comment", {"/**\n * Adds two numbers.\n */"}, "Adds two numbers."},
        {"crlf block comment", {"/*\r\n * one\r\n * two */"}, "one two"},
        {"hash comment", {"# Loads config"}, "Loads config"},
        {"hash without blank stays", {"#Loads config"}, "#Loads config"},
        {"rust doc markers", {"/// Parses input", "//! crate docs"}, "Parses input crate docs"},
        {"repeated closing markers", {"/* text */*/"}, "text"},
        {"only markers", {"//", "/* */"}, std::nullopt},
        {"copyright anywhere, any case", {"// Module helpers", "// (c) COPYRIGHT 2020 Acme"}, std::nullopt},
        {"spdx", {"// SPDX-License-Identifier: MIT"}, std::nullopt},
        {"licence grant", {"/* Permission is hereby granted, free of charge */"}, std::nullopt},
        {"todo", {"// TODO: remove"}, std::nullopt},
        {"hack any case", {"// Hack around the cache"}, std::nullopt},
        {"fixme", {"# fixme later"}, std::nullopt},
        {"todo list is dropped too", {"// Todo list of the app"}, std::nullopt},
        {"todo later in the text is kept", {"// Sorts items. TODO: faster"}, "Sorts items. TODO: faster"},
        {"unicode blanks trimmed", {"//\xC2\xA0spaced\xE3\x80\x80"}, "spaced"},
        {"501 bytes cut to 500", {long_501}, std::string(500, 'a')},
        {"500 bytes kept whole", {exact_500}, exact_500},
        {"cut moves back to the character start", {split_char}, std::string(499, 'c')},
        {"trailing blank at the cut is trimmed", {blank_at_cut}, std::string(498, 'd')},
    };
    for (const Case& c : cases) EXPECT_EQ(clean_doc_comment(c.comments), c.doc) << c.label;
}

}  // namespace
}  // namespace tarnwick
