#include "store/manifest.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

Manifest sample(bool with_cross) {
    Manifest m;
    m.engine_version = "0.4.18";
    m.shards = {{"repo-123", "repo-123.gmap", "0123456789abcdef"}};
    if (with_cross) m.cross = ShardEntry{"cross_stack", "cross_stack.gmap", "fedcba9876543210"};
    return m;
}

TEST(ManifestText, ExactLayout) {
    EXPECT_EQ(*manifest_to_json(sample(false)),
              "{\n"
              "  \"schema_version\": 1,\n"
              "  \"engine_version\": \"0.4.18\",\n"
              "  \"shards\": [\n"
              "    {\n"
              "      \"name\": \"repo-123\",\n"
              "      \"path\": \"repo-123.gmap\",\n"
              "      \"content_hash\": \"0123456789abcdef\"\n"
              "    }\n"
              "  ]\n"
              "}");
    EXPECT_EQ(*manifest_to_json(sample(true)),
              "{\n"
              "  \"schema_version\": 1,\n"
              "  \"engine_version\": \"0.4.18\",\n"
              "  \"shards\": [\n"
              "    {\n"
              "      \"name\": \"repo-123\",\n"
              "      \"path\": \"repo-123.gmap\",\n"
              "      \"content_hash\": \"0123456789abcdef\"\n"
              "    }\n"
              "  ],\n"
              "  \"cross\": {\n"
              "    \"name\": \"cross_stack\",\n"
              "    \"path\": \"cross_stack.gmap\",\n"
              "    \"content_hash\": \"fedcba9876543210\"\n"
              "  }\n"
              "}");
    Manifest empty;
    empty.engine_version = "0.4.18";
    EXPECT_EQ(*manifest_to_json(empty),
              "{\n  \"schema_version\": 1,\n  \"engine_version\": \"0.4.18\",\n  \"shards\": []\n}");
}

TEST(ManifestText, RoundTripIncludingEscapes) {
    Manifest m = sample(true);
    m.shards.push_back({"we\"ird\\name\n\x01", "p\xC3\xA9.gmap", "x"});
    m.shards.push_back({"", "", ""});
    auto text = manifest_to_json(m);
    ASSERT_TRUE(text.ok());
    auto back = parse_manifest(*text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, m);
}

TEST(ManifestText, InvalidUtf8IsNotWritten) {
    Manifest m = sample(false);
    m.shards[0].name = std::string(1, '\xFF');
    auto text = manifest_to_json(m);
    ASSERT_FALSE(text.ok());
    EXPECT_TRUE(std::holds_alternative<StoreManifestJson>(text.error()));
}

TEST(ManifestReader, AcceptedForms) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t shards;
        bool cross;
        std::uint32_t schema;
    };
    const std::string entry = R"({"name":"a","path":"a.gmap","content_hash":"h"})";
    for (const Case& c : std::vector<Case>{
             {"array form", R"([1, "0.4.18", [], null])", 0, false, 1},
             {"extra keys, even twice",
              R"({"x": {"deep": [1, 2.5e-3, true, false, null, "s"]}, "schema_version": 1, "x": 3,
                  "engine_version": "e", "shards": [)" + entry + R"(], "cross": null})",
              1, false, 1},
             {"cross present", R"({"schema_version":2,"engine_version":"e","shards":[],"cross":)" + entry + "}",
              0, true, 2},
             {"entry as array", R"({"schema_version":1,"engine_version":"e","shards":[["a","b","c"]]})", 1,
              false, 1},
             {"entry with extra key",
              R"({"schema_version":1,"engine_version":"e","shards":[{"name":"a","zz":[],"path":"p","content_hash":"h"}]})",
              1, false, 1},
             {"trailing blank lines", "[1, \"0.4.18\", [], null]\n\n \r\n\t", 0, false, 1},
             {"largest schema", R"([4294967295, "0.4.18", [], null])", 0, false, 4294967295u},
         }) {
        auto m = parse_manifest(c.text);
        ASSERT_TRUE(m.ok()) << c.what << ": " << m.error();
        EXPECT_EQ(m->shards.size(), c.shards) << c.what;
        EXPECT_EQ(m->cross.has_value(), c.cross) << c.what;
        EXPECT_EQ(m->schema_version, c.schema) << c.what;
    }
}

TEST(ManifestReader, RejectedForms) {
    struct Case {
        std::string text;
        std::string message;  // the whole message, location included
    };
    const std::string deep = std::string(130, '[') + std::string(130, ']');
    for (const Case& c : std::vector<Case>{
             {R"([1, "0.4.18", []])", "invalid length 3, expected struct Manifest with 4 elements at line 1 column 17"},
             {R"([1, "0.4.18", [], null, 5])", "trailing characters at line 1 column 23"},
             {R"({"schema_version":1,"engine_version":"e","shards":[],"shards":[]})",
              "duplicate field `shards` at line 1 column 62"},
             {"{\n  \"engine_version\": \"e\",\n  \"shards\": []\n}", "missing field `schema_version` at line 4 column 1"},
             {R"({"schema_version":1,"shards":[]})", "missing field `engine_version` at line 1 column 32"},
             {R"([1, "0.4.18", [], null] {})", "trailing characters at line 1 column 25"},
             {std::string("[1, \"e\", [], null]\0", 19), "trailing characters at line 1 column 19"},
             {R"([-1, "0.4.18", [], null])", "invalid value: integer `-1`, expected u32 at line 1 column 3"},
             {R"([4294967296, "0.4.18", [], null])",
              "invalid value: integer `4294967296`, expected u32 at line 1 column 11"},
             {R"([1.0, "0.4.18", [], null])", "invalid type: floating point `1.0`, expected u32 at line 1 column 4"},
             {R"([1, 2, [], null])", "invalid type: number, expected a string at line 1 column 5"},
             {R"([1, "e", {}, null])", "invalid type: map, expected a sequence at line 1 column 11"},
             {R"([1, "e", [["a","b"]], null])",
              "invalid length 2, expected struct ShardEntry with 3 elements at line 1 column 19"},
             {R"({"schema_version":1,"engine_version":"e","shards":[],"x":)" + deep + "}",
              "recursion limit exceeded at line 1 column 185"},
             {"", "EOF while parsing a value at line 1 column 0"},
             {R"([1, "e\q", [], null])", "invalid escape at line 1 column 8"},
             {"[1, \"e\x01\", [], null]", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 7"},
             {R"([1, "\ud800", [], null])", "lone leading surrogate in hex escape at line 1 column 11"},
             {"[1, \"\xC3\x28\", [], null]", "invalid unicode code point at line 1 column 8"},
             {R"({"schema_version" 1})", "expected `:` at line 1 column 19"},
             {"true", "invalid type: boolean `true`, expected struct Manifest at line 1 column 4"},
         }) {
        auto m = parse_manifest(c.text);
        ASSERT_FALSE(m.ok()) << c.text;
        EXPECT_EQ(m.error(), c.message) << c.text;
    }
}

TEST(ManifestHash, SixteenLowercaseDigits) {
    EXPECT_EQ(shard_content_hash(""), "ef46db3751d8e999");
    const std::string h = shard_content_hash("abc");
    EXPECT_EQ(h.size(), 16u);
    EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick
