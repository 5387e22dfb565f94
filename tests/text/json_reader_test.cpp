#include "text/json_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

using C = JsonErrorCode;

// One whole text checked and skipped: accepted, or the first error and where.
TEST(JsonReader, ValuesErrorsAndLimits) {
    const JsonOptions strict{};
    const JsonOptions lenient{.max_depth = json_unlimited_depth, .duplicate_keys = JsonDuplicateKeys::Allow};
    const JsonOptions utf8{.require_utf8 = true};
    const JsonOptions depth128{.max_depth = 128};
    struct Case {
        std::string text;
        JsonOptions options;
        std::optional<JsonError> error;
    };
    const std::vector<Case> cases = {
        {" {\"a\":[1,-2.5e+3,0,-0.0e0,true,false,null,\"x\\u00e9\\ud83d\\ude00\\/\\b\\f\\n\\r\\t\"]} \r", strict,
         std::nullopt},
        // Duplicate keys: compared decoded, at any depth, reported at the closing brace.
        {R"({"a":1,"a":2})", strict, JsonError{C::DuplicateKey, 12}},
        {R"({"a":1,"\u0061":2})", strict, JsonError{C::DuplicateKey, 17}},
        {R"({"a":{"b":1,"b":1}})", strict, JsonError{C::DuplicateKey, 17}},
        // An escaped key must still be known once nested objects have opened
        // (and grown the stack of open objects) after it.
        {R"({"\u0061":1,"x":{"y":{"z":{}}},"a":2})", strict, JsonError{C::DuplicateKey, 36}},
        {R"({"\u0061":1,"x":{"y":{"z":{}}},"b":2})", strict, std::nullopt},
        {R"([{"a":1},{"a":1}])", strict, std::nullopt},
        {R"({"a":{"b":1,"b":1}})", lenient, std::nullopt},
        // Grammar.
        {"[1,]", strict, JsonError{C::ExpectedValue, 3}},
        {"{\"a\":1,}", strict, JsonError{C::KeyMustBeString, 7}},
        {"{1:2}", strict, JsonError{C::KeyMustBeString, 1}},
        {"{\"a\" 1}", strict, JsonError{C::ExpectedColon, 5}},
        {"[1 2]", strict, JsonError{C::ExpectedListCommaOrEnd, 3}},
        {"{\"a\":1 \"b\":2}", strict, JsonError{C::ExpectedObjectCommaOrEnd, 7}},
        {"[}", strict, JsonError{C::ExpectedValue, 1}},
        {"{} {}", strict, JsonError{C::TrailingCharacters, 3}},
        {std::string("[1]\0", 4), strict, JsonError{C::TrailingCharacters, 3}},
        {"x", strict, JsonError{C::ExpectedValue, 0}},
        {"", strict, JsonError{C::EofWhileParsingValue, 0}},
        {" \t\r\n", strict, JsonError{C::EofWhileParsingValue, 4}},
        {"\xC2\xA0" "1", strict, JsonError{C::ExpectedValue, 0}},  // only the four JSON blanks
        // Numbers.
        {"01", strict, JsonError{C::TrailingCharacters, 1}},
        {"1.", strict, JsonError{C::EofWhileParsingValue, 2}},
        {"1.e5", strict, JsonError{C::InvalidNumber, 2}},
        {"1e", strict, JsonError{C::EofWhileParsingValue, 2}},
        {"1e+x", strict, JsonError{C::InvalidNumber, 3}},
        {"-", strict, JsonError{C::EofWhileParsingValue, 1}},
        {"-a", strict, JsonError{C::InvalidNumber, 1}},
        {"+1", strict, JsonError{C::ExpectedValue, 0}},
        // Literals: a truncated one is reported at the end of the text.
        {"tru", strict, JsonError{C::EofWhileParsingValue, 3}},
        {"trux", strict, JsonError{C::ExpectedValue, 0}},
        {"nulL", strict, JsonError{C::ExpectedValue, 0}},
        // Strings and escapes.
        {"\"abc", strict, JsonError{C::EofWhileParsingString, 4}},
        {"\"a\\", strict, JsonError{C::EofWhileParsingString, 3}},
        {"\"\\x\"", strict, JsonError{C::InvalidEscape, 2}},
        {"\"\\u12G4\"", strict, JsonError{C::InvalidEscape, 5}},
        {"\"\\u12", strict, JsonError{C::EofWhileParsingString, 5}},
        {"\"\\ud800\"", strict, JsonError{C::LoneLeadingSurrogate, 6}},
        {"\"\\ud800\\u0041\"", strict, JsonError{C::LoneLeadingSurrogate, 12}},
        {"\"\\udc00\"", strict, JsonError{C::LoneTrailingSurrogate, 6}},
        {"\"a\tb\"", strict, JsonError{C::ControlCharacterInString, 2}},
        {std::string("\"a\0\"", 4), strict, JsonError{C::ControlCharacterInString, 2}},
        {"\"\xC3\x28\"", strict, std::nullopt},  // bytes pass unless UTF-8 is required
        {"\"\xC3\x28\"", utf8, JsonError{C::InvalidUnicodeCodePoint, 3}},
        {"\"\xC3\xA9\\n\xFF\"", utf8, JsonError{C::InvalidUnicodeCodePoint, 6}},
        // Running out of text after a member while skipping says "value".
        {"[1", strict, JsonError{C::EofWhileParsingValue, 2}},
        {"[1,", strict, JsonError{C::EofWhileParsingValue, 3}},
        {"[", strict, JsonError{C::EofWhileParsingValue, 1}},
        {"{\"a\":1", strict, JsonError{C::EofWhileParsingValue, 6}},
        {"{", strict, JsonError{C::EofWhileParsingObject, 1}},
        {"{\"a\"", strict, JsonError{C::EofWhileParsingObject, 4}},
        // Depth: the limit counts open containers; deep input never recurses.
        {nested(json_max_depth), strict, std::nullopt},
        {nested(json_max_depth + 1), strict, JsonError{C::RecursionLimitExceeded, json_max_depth}},
        {nested(128), depth128, std::nullopt},
        {nested(129), depth128, JsonError{C::RecursionLimitExceeded, 128}},
        {std::string(10000, '['), strict, JsonError{C::RecursionLimitExceeded, json_max_depth}},
        {std::string(10000, '{'), strict, JsonError{C::KeyMustBeString, 1}},
        {nested(200000), lenient, std::nullopt},
        {std::string(200000, '['), lenient, JsonError{C::EofWhileParsingValue, 200000}},
    };
    for (const Case& c : cases) {
        JsonCursor cursor{c.text, c.options};
        auto result = json_skip_value(cursor);
        if (result) result = json_finish(cursor);
        const std::optional<JsonError> error =
            result ? std::nullopt : std::optional<JsonError>(result.error());
        EXPECT_EQ(error, c.error) << c.text.substr(0, 60) << " -> "
                                  << (error ? json_error_text(error->code) : "accepted");
        EXPECT_EQ(is_valid_json(c.text, c.options), !c.error.has_value()) << c.text.substr(0, 60);
    }
}

// Walking a document member by member.
TEST(JsonReader, PullsMembersInOrder) {
    JsonCursor cursor{R"( {"k\u00e9y": ["a\"b", -12, null, {"x": [true]}], "n": 2.5} )"};
    ASSERT_TRUE(json_open_object(cursor));
    auto key = json_next_key(cursor);
    ASSERT_TRUE(key && *key);
    EXPECT_EQ(**key, "k\xC3\xA9y");
    ASSERT_TRUE(json_open_array(cursor));
    ASSERT_TRUE(*json_next_element(cursor));
    EXPECT_EQ(*json_read_string(cursor), "a\"b");
    ASSERT_TRUE(*json_next_element(cursor));
    EXPECT_EQ(*json_read_number(cursor), "-12");
    ASSERT_TRUE(*json_next_element(cursor));
    EXPECT_TRUE(json_read_null(cursor));
    ASSERT_TRUE(*json_next_element(cursor));
    EXPECT_TRUE(json_skip_value(cursor));
    EXPECT_FALSE(*json_next_element(cursor));
    key = json_next_key(cursor);
    ASSERT_TRUE(key && *key);
    EXPECT_EQ(**key, "n");
    EXPECT_EQ(json_read_string(cursor).error(), (JsonError{C::WrongType, 55}));
    EXPECT_EQ(*json_read_number(cursor), "2.5");
    key = json_next_key(cursor);
    ASSERT_TRUE(key);
    EXPECT_FALSE(*key);
    EXPECT_TRUE(json_finish(cursor));

    // Read member by member, running out of text names the container.
    JsonCursor list{"[1"};
    ASSERT_TRUE(json_open_array(list));
    ASSERT_TRUE(*json_next_element(list));
    ASSERT_TRUE(json_read_number(list));
    EXPECT_EQ(json_next_element(list).error(), (JsonError{C::EofWhileParsingList, 2}));
    JsonCursor object{"{\"a\":1"};
    ASSERT_TRUE(json_open_object(object));
    ASSERT_TRUE(json_next_key(object));
    ASSERT_TRUE(json_read_number(object));
    EXPECT_EQ(json_next_key(object).error(), (JsonError{C::EofWhileParsingObject, 6}));

    // Asking for the wrong kind of member fails instead of closing a container.
    JsonCursor outside{"[]"};
    EXPECT_EQ(json_next_element(outside).error(), (JsonError{C::WrongType, 0}));
    ASSERT_TRUE(json_open_array(outside));
    EXPECT_EQ(json_next_key(outside).error(), (JsonError{C::WrongType, 1}));
}

TEST(JsonReader, IntegerValueOfANumber) {
    const struct {
        std::string_view number;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"0", 0},
        {"-0", 0},
        {"42", 42},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"1.0", std::nullopt},
        {"1e2", std::nullopt},
        {"-", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(json_integer(c.number), c.value) << c.number;
}

}  // namespace
}  // namespace tarnwick
