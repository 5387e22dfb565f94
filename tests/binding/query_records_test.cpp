#include "binding/query_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarnwick {
namespace {

std::string float_text(double v) {
    std::string out;
    append_json_float(out, v);
    return out;
}

TEST(QueryRecordsJson, FloatLayout) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1e-7, "1e-7"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {3.0, "3.0"},
        {1.0, "1.0"},
        {0.5, "0.5"},
        {12.25, "12.25"},
        {100.0, "100.0"},
        {0.00001, "0.00001"},
        {0.000015, "0.000015"},
        {1234567890123456.0, "1234567890123456.0"},
        {1e16, "1e+16"},
        {1.5e-7, "1.5e-7"},
        {2.5e20, "2.5e+20"},
        {5e-324, "5e-324"},
        {-0.25, "-0.25"},
        {1.0 / 3.0, "0.3333333333333333"},
        {2.0 / 3.0, "0.6666666666666666"},
        {1e15, "1000000000000000.0"},
        {123.0e-9, "1.23e-7"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(float_text(c.value), c.text) << c.text;
}

TEST(QueryRecordsJson, StringEscaping) {
    std::string out;
    append_json_string(out, std::string("a\"b\\c\b\t\n\f\r\x01\x1f\x7f\xc3\xa9", 15));
    EXPECT_EQ(out, "\"a\\\"b\\\\c\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\xc3\xa9\"");
}

TEST(QueryRecordsJson, NodeHitRecord) {
    const NodeHit hits[] = {{7, "a::f", "f", "FUNCTION", 0.25, std::nullopt, std::nullopt},
                            {8, "b", "", "UNKNOWN", 1e-7, "x.py", -3}};
    EXPECT_EQ(*write_json_array(std::span<const NodeHit>(hits)),
              R"([{"id":7,"qname":"a::f","name":"f","kind":"FUNCTION","score":0.25,"file":null,"line":null},)"
              R"({"id":8,"qname":"b","name":"","kind":"UNKNOWN","score":1e-7,"file":"x.py","line":-3}])");
    EXPECT_EQ(*node_hits_to_json({}), "[]");
}

TEST(QueryRecordsJson, OtherRecords) {
    const BlastRecord blast[] = {{18446744073709551615ull, "q", "n", "METHOD", "CALLS", 2, 3.0, true, "f.go", 0}};
    EXPECT_EQ(*write_json_array(std::span<const BlastRecord>(blast)),
              R"([{"id":18446744073709551615,"qname":"q","name":"n","kind":"METHOD","reason":"CALLS",)"
              R"("depth":2,"score":3.0,"live":true,"file":"f.go","line":0}])");
    const CrossStackHop hops[] = {{1, "HTTP_CALLS", false, "a", "b", "ROUTE", std::nullopt, std::nullopt}};
    EXPECT_EQ(*write_json_array(std::span<const CrossStackHop>(hops)),
              R"([{"depth":1,"mechanism":"HTTP_CALLS","cross_service":false,"from_qname":"a","to_qname":"b",)"
              R"("to_kind":"ROUTE","to_file":null,"to_line":null}])");
    const CoverageNote notes[] = {{"*", "CALLS", "n", "v", 4}, {"go", "X", "", "", 0}};
    EXPECT_EQ(*write_json_array(std::span<const CoverageNote>(notes)),
              R"([{"language":"*","edge_category":"CALLS","note":"n","verify":"v","edges_found":4},)"
              R"({"language":"go","edge_category":"X","note":"","verify":"","edges_found":0}])");
    EXPECT_EQ(*write_json_array(std::span<const CoverageNote>()), "[]");
}

}  // namespace
}  // namespace tarnwick
