#include "store/shard_layout.h"
#include "store/shard_reader.h"
#include "store/sharded_store.h"

#include <gtest/gtest.h>

#include "store_test_support.h"

namespace tarnwick {
namespace {

using store_test::rich_graph;

std::string le(std::uint64_t value, int width) {
    std::string out;
    for (int i = 0; i < width; ++i) out += static_cast<char>(value >> (8 * i));
    return out;
}

std::int32_t offset_at(const std::string& image, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{static_cast<std::uint8_t>(image[at + i])} << (8 * i);
    return static_cast<std::int32_t>(v);
}

std::uint32_t count_at(const std::string& image, std::size_t at) {
    return static_cast<std::uint32_t>(offset_at(image, at + 4));
}

// A root record whose headers are given as (offset, count) per field.
std::string root_record(RepoId repo, const std::vector<std::pair<std::int32_t, std::uint32_t>>& headers) {
    std::string root = "GMAP" + le(1, 4) + "code" + std::string(4, '\xFF');
    for (std::size_t i = 0; i < 3; ++i) root += le(static_cast<std::uint32_t>(headers[i].first), 4) + le(headers[i].second, 4);
    root += le(repo, 8);
    for (std::size_t i = 3; i < headers.size(); ++i) root += le(static_cast<std::uint32_t>(headers[i].first), 4) + le(headers[i].second, 4);
    return root;
}

// Field positions of the 16 vector headers within the root.
const std::vector<std::size_t> header_fields = {16, 24, 32, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120, 128, 136, 144};

// Headers that all target `target` (relative to a root at `root_at`), with counts.
std::vector<std::pair<std::int32_t, std::uint32_t>> headers_to(std::size_t root_at, std::vector<std::size_t> targets,
                                                               std::vector<std::uint32_t> counts) {
    std::vector<std::pair<std::int32_t, std::uint32_t>> out;
    for (std::size_t i = 0; i < header_fields.size(); ++i) {
        out.emplace_back(static_cast<std::int32_t>(targets[i]) - static_cast<std::int32_t>(root_at + header_fields[i]),
                         counts[i]);
    }
    return out;
}

std::string encode(const GraphShard& shard) {
    auto bytes = encode_shard(shard);
    EXPECT_TRUE(bytes.ok());
    return bytes.ok() ? *bytes : std::string();
}

TEST(ShardLayout, EmptyGraphIsExactlyTheRoot) {
    RepoGraph empty;
    empty.repo = 0x1122334455667788ull;
    const std::string image = encode(graph_to_shard(empty));
    const std::string expected =
        root_record(empty.repo, headers_to(0, std::vector<std::size_t>(16, 0), std::vector<std::uint32_t>(16, 0)));
    ASSERT_EQ(image.size(), 152u);
    EXPECT_EQ(image, expected);
    EXPECT_EQ(offset_at(image, 48), -48);
    EXPECT_EQ(offset_at(image, 16), -16);
}

TEST(ShardLayout, CrossShardWithOneEdge) {
    const std::string image = encode(cross_shard({{1, 2, edge_category::CALLS, Confidence::Strong}}));
    std::string expected = le(1, 8) + le(2, 8) + le(4, 4) + std::string(4, '\0');
    std::vector<std::size_t> targets = {0, 0, 0, 0, 0};
    targets.resize(16, 24);
    std::vector<std::uint32_t> counts(16, 0);
    counts[4] = 1;
    expected += root_record(content_hash("cross_stack"), headers_to(24, targets, counts));
    ASSERT_EQ(image.size(), 176u);
    EXPECT_EQ(image, expected);
    EXPECT_EQ(offset_at(image, 24 + 16), -40);
    EXPECT_EQ(offset_at(image, 24 + 56), -80);
    EXPECT_EQ(offset_at(image, 24 + 64), -64);
    EXPECT_EQ(offset_at(image, 24 + 144), -144);
}

TEST(ShardLayout, NodeWithInlineAndOutOfLineCells) {
    RepoGraph g;
    g.repo = 7;
    g.nodes = {{5, 7, Confidence::Strong,
                {text_cell(cell_type::CODE, "x"), text_cell(cell_type::DOC, "hello world")}}};
    const std::string image = encode(graph_to_shard(g));
    std::string expected = "hello world";
    expected += '\0';
    expected += le(cell_type::CODE, 4) + std::string(4, '\0') + "x" + std::string(7, '\xFF');
    expected += le(cell_type::DOC, 4) + std::string(4, '\0') + "\x8B" + std::string(3, '\0') +
                le(static_cast<std::uint32_t>(-36), 4);
    expected += std::string(4, '\0');
    expected += le(5, 8) + le(7, 8) + std::string(4, '\0') + le(static_cast<std::uint32_t>(-56), 4) + le(2, 4) +
                std::string(4, '\0');
    std::vector<std::size_t> targets = {0, 0, 0, 48};
    targets.resize(16, 80);
    std::vector<std::uint32_t> counts(16, 0);
    counts[3] = 1;
    expected += root_record(7, headers_to(80, targets, counts));
    ASSERT_EQ(image.size(), 232u);
    EXPECT_EQ(image, expected);
    EXPECT_EQ(offset_at(image, 80 + 48), -80);
}

TEST(ShardLayout, StringFormsByLength) {
    struct Case {
        std::size_t length;
        std::string field_start;  // first four bytes of the field
    };
    for (const Case& c : {Case{0, std::string(4, '\xFF')}, Case{3, "aaa\xFF"}, Case{8, "aaaa"},
                          Case{9, std::string("\x89\0\0\0", 4)}, Case{100, std::string("\xA4\x01\0\0", 4)},
                          Case{64, std::string("\x80\x01\0\0", 4)}}) {
        RepoGraph g;
        g.module_index = {{std::string(c.length, 'a'), 1}};
        const std::string image = encode(graph_to_shard(g));
        const std::size_t root = image.size() - 152;
        const std::size_t entry = root + 104 + offset_at(image, root + 104);
        EXPECT_EQ(image.substr(entry, 4), c.field_start) << c.length;
        if (c.length == 8) {
            EXPECT_EQ(image.substr(entry, 8), "aaaaaaaa");
        }
        if (c.length == 3) {
            EXPECT_EQ(image.substr(entry, 8), "aaa" + std::string(5, '\xFF'));
        }
        const NamedIds expected = {{std::string(c.length, 'a'), 1}};
        EXPECT_EQ(decode_shard(*access_shard_root(image)).module_index, expected);
    }
}

TEST(ShardLayout, EmptyBytesPayloadTargetsTheCurrentPosition) {
    RepoGraph g;
    g.nodes = {{1, 0, Confidence::Strong,
                {Cell{cell_type::VECTOR, BytesPayload{Bytes{1, 2, 3}}}, Cell{cell_type::VECTOR, BytesPayload{}}}}};
    const std::string image = encode(graph_to_shard(g));
    // Payload bytes at 0..3, pad to 4, cells at 4 and 20; the empty payload targets 3.
    EXPECT_EQ(image.substr(0, 3), "\x01\x02\x03");
    EXPECT_EQ(20 + 8 + offset_at(image, 20 + 8), 3);
    EXPECT_EQ(count_at(image, 20 + 8), 0u);
}

TEST(ShardLayout, MapVectorsAreSortedByKey) {
    const GraphShard shard = graph_to_shard(rich_graph(9));
    std::vector<std::string> names;
    for (const auto& [name, id] : shard.module_index) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"", "B", "a", "ab", "src::a"}));
    ASSERT_EQ(shard.module_members.size(), 2u);
    EXPECT_EQ(shard.module_members[0].first, 5u);
    EXPECT_EQ(shard.module_members[1].second,
              (NamedIds{{"C", 300}, {"a_very_long_member_name", 7}, {"f", 200}}));
    for (std::size_t i = 1; i < shard.names.size(); ++i) EXPECT_LT(shard.names[i - 1].first, shard.names[i].first);
    EXPECT_EQ(shard.children, (std::vector<std::pair<NodeId, std::vector<NodeId>>>{{100, {200, 300, 300}}}));
}

TEST(ShardLayout, SameGraphInAnyMapOrderGivesSameBytes) {
    RepoGraph a = rich_graph(3);
    RepoGraph b = rich_graph(3);
    // Rebuild b's maps with a different bucket count and insertion order.
    b.nav.names.clear();
    b.nav.names.rehash(1024);
    std::vector<std::pair<NodeId, std::string>> names(a.nav.names.begin(), a.nav.names.end());
    for (auto it = names.rbegin(); it != names.rend(); ++it) b.nav.names.insert(*it);
    b.module_index.clear();
    b.module_index.rehash(512);
    for (const auto& [name, id] : a.module_index) b.module_index.emplace(name, id);
    ASSERT_EQ(a, b);
    EXPECT_EQ(encode(graph_to_shard(a)), encode(graph_to_shard(b)));
}

TEST(ShardLayout, RoundTripKeepsEveryRecordKind) {
    RepoGraph g = rich_graph(42);
    g.properties = {100};
    const std::string image = encode(graph_to_shard(g));
    EXPECT_EQ(image.size() % 8, 0u);
    auto root = access_shard_root(image);
    ASSERT_TRUE(root.has_value());
    GraphShard decoded = decode_shard(*root);
    EXPECT_EQ(decoded, graph_to_shard(g));
    g.properties.clear();
    EXPECT_EQ(shard_to_graph(std::move(decoded)), g);
    EXPECT_EQ(encode(cross_shard(g.edges)), encode(decode_shard(*access_shard_root(encode(cross_shard(g.edges))))));
}

// The keys of every map of the graph in the order they iterate in.
std::vector<std::string> iteration_orders(const RepoGraph& g) {
    std::vector<std::string> out;
    auto keys = [&](const auto& map) {
        std::string line;
        for (const auto& [key, value] : map) {
            if constexpr (std::is_same_v<std::decay_t<decltype(key)>, std::string>) {
                line += key;
            } else {
                line += std::to_string(key);
            }
            line += ' ';
        }
        out.push_back(line);
    };
    keys(g.nav.names), keys(g.nav.qnames), keys(g.nav.kinds), keys(g.nav.parents), keys(g.nav.children);
    keys(g.module_index);
    for (const auto* scopes : {&g.module_members, &g.class_methods, &g.imported_names}) {
        keys(*scopes);
        for (const auto& [owner, names] : *scopes) keys(names);
    }
    return out;
}

TEST(ShardLayout, GraphDecodedStraightFromTheImageIsTheDecodedShardsGraph) {
    for (std::uint64_t seed : {1, 42, 77}) {
        // Maps large enough for their order to depend on the bucket count.
        RepoGraph g = rich_graph(seed);
        for (NodeId id = 1000; id < 1000 + 300 * seed; ++id) {
            add_node(g.nav, id, "n" + std::to_string(id), "src::a::n" + std::to_string(id), node_kind::FUNCTION,
                     NodeId{100});
            g.module_index.emplace("m" + std::to_string(id), id);
            g.module_members[100].emplace("n" + std::to_string(id), id);
        }
        const std::string image = encode(graph_to_shard(g));
        const auto root = access_shard_root(image);
        ASSERT_TRUE(root.has_value());
        const RepoGraph direct = decode_shard_graph(*root);
        const RepoGraph via_lists = shard_to_graph(decode_shard(*root));
        EXPECT_EQ(direct, via_lists);
        // Same maps, iterating alike: whatever walks them sees one order.
        EXPECT_EQ(iteration_orders(direct), iteration_orders(via_lists));
        EXPECT_EQ(encode(graph_to_shard(direct)), image);
    }
}

TEST(ShardLayout, EncoderRefusesWhatTheReaderWouldReject) {
    auto refused = [](RepoGraph g) {
        auto bytes = encode_shard(graph_to_shard(g));
        return !bytes.ok() && std::holds_alternative<StoreArchiveError>(bytes.error());
    };
    RepoGraph bad_name;
    bad_name.nav.names[1] = "\xC3\x28";
    EXPECT_TRUE(refused(bad_name));
    RepoGraph bad_long_text;
    bad_long_text.nodes = {{1, 0, Confidence::Strong, {text_cell(cell_type::CODE, std::string(20, 'a') + "\xFF")}}};
    EXPECT_TRUE(refused(bad_long_text));
    RepoGraph bad_qualifier;
    bad_qualifier.unresolved_calls = compact_calls({{1, AttributeCall{"ok", "\xED\xA0\x80"}}});  // a surrogate
    EXPECT_TRUE(refused(bad_qualifier));
    RepoGraph bad_confidence;
    bad_confidence.edges = {{1, 2, 3, static_cast<Confidence>(3)}};
    EXPECT_TRUE(refused(bad_confidence));
    RepoGraph binary_bytes;  // Bytes payloads are not text
    binary_bytes.nodes = {{1, 0, Confidence::Strong, {Cell{1, BytesPayload{Bytes{0xFF, 0xC3}}}}}};
    EXPECT_FALSE(refused(binary_bytes));
}

// Saving encodes the graph in place; it must give the bytes, or the refusal,
// of encoding its shard copy.
TEST(ShardLayout, GraphEncodesAsItsShardCopy) {
    std::vector<RepoGraph> graphs = {RepoGraph{}, rich_graph(1), rich_graph(42)};
    RepoGraph shared_children = rich_graph(7);
    shared_children.nav.children[1] = {4, 3, 3};  // repeated and unsorted ids stay as they are
    shared_children.module_members[9]["a_name_longer_than_eight"] = 2;
    graphs.push_back(shared_children);
    RepoGraph bad_name;
    bad_name.nav.names[1] = "\xC3\x28";
    graphs.push_back(bad_name);
    RepoGraph bad_member;
    bad_member.imported_names[3]["\xFF long enough to be out of line"] = 4;
    graphs.push_back(bad_member);
    for (const RepoGraph& g : graphs) {
        const auto copied = encode_shard(graph_to_shard(g));
        const auto in_place = encode_graph(g);
        ASSERT_EQ(in_place.ok(), copied.ok());
        if (copied.ok()) { EXPECT_EQ(*in_place, *copied); }
    }
}

// The encoder hands its image over in bounded pieces; a refusal or a failing
// sink stops what it sends.
TEST(ShardLayout, StreamSendsBoundedPiecesAndStopsOnFailure) {
    RepoGraph large = rich_graph(3);
    large.nodes[1].cells.push_back(text_cell(cell_type::DOC, std::string(2 * shard_piece_size + 5, 'x')));
    large.nodes[2].cells.push_back(text_cell(cell_type::DOC, std::string(shard_piece_size / 2, 'y')));
    std::vector<std::size_t> sizes;
    std::string joined;
    auto streamed = stream_graph(large, [&](std::string_view piece) -> Result<Unit, StoreError> {
        sizes.push_back(piece.size());
        joined.append(piece);
        return Unit{};
    });
    ASSERT_TRUE(streamed.ok());
    EXPECT_EQ(*streamed, joined.size());
    EXPECT_TRUE(joined == *encode_shard(graph_to_shard(large)));
    EXPECT_GE(sizes.size(), 3u);
    for (const std::size_t size : sizes) EXPECT_LE(size, shard_piece_size);

    // Refused in the first node: nothing after it is sent.
    RepoGraph refused = large;
    refused.nodes[0].cells.push_back(text_cell(cell_type::CODE, "bad \xFF text of some length"));
    std::size_t received = 0;
    auto refusal = stream_graph(refused, [&](std::string_view piece) -> Result<Unit, StoreError> {
        received += piece.size();
        return Unit{};
    });
    ASSERT_FALSE(refusal.ok());
    EXPECT_TRUE(std::holds_alternative<StoreArchiveError>(refusal.error()));
    EXPECT_EQ(received, 0u);

    // The sink's first failure is the result, and it is not called again.
    int calls = 0;
    auto failed = stream_graph(large, [&](std::string_view) -> Result<Unit, StoreError> {
        ++calls;
        if (calls == 2) return fail(StoreIoError{"disk full"});
        return Unit{};
    });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(store_error_text(failed.error()), store_error_text(StoreError{StoreIoError{"disk full"}}));
    EXPECT_EQ(calls, 2);
}

// ---- reading damaged images ----

std::size_t vector_target(const std::string& image, std::size_t root_field) {
    const std::size_t root = image.size() - 152;
    return root + root_field + offset_at(image, root + root_field);
}

void set_i32(std::string& image, std::size_t at, std::int32_t value) {
    image.replace(at, 4, le(static_cast<std::uint32_t>(value), 4));
}

std::string node_image() {
    RepoGraph g;
    g.repo = 7;
    g.nodes = {{5, 7, Confidence::Strong,
                {text_cell(cell_type::CODE, "x"), text_cell(cell_type::DOC, "hello world")}}};
    return encode(graph_to_shard(g));
}

TEST(ShardReader, RejectsDamagedImages) {
    struct Case {
        const char* what;
        std::string image;
    };
    std::vector<Case> cases;
    const std::string base = node_image();  // cells at 12 and 28, node at 48, root at 80
    auto mutated = [&](auto change) {
        std::string image = base;
        change(image);
        return image;
    };
    cases.push_back({"151 bytes", base.substr(base.size() - 151)});
    cases.push_back({"empty", ""});
    cases.push_back({"length not a multiple of 8", "x" + base});
    cases.push_back({"truncated front", base.substr(8)});
    cases.push_back({"nodes after the root", mutated([](std::string& s) { set_i32(s, 128, 8); })});
    cases.push_back({"nodes misaligned", mutated([](std::string& s) { set_i32(s, 128, -76); })});
    cases.push_back({"cells misaligned", mutated([](std::string& s) { set_i32(s, 68, -55); })});
    cases.push_back({"edges overlap nodes", mutated([](std::string& s) {
                         set_i32(s, 136, -88);  // target 48
                         set_i32(s, 140, 1);
                     })});
    cases.push_back({"names precede nodes", mutated([](std::string& s) { set_i32(s, 144, -144); })});
    cases.push_back({"out-of-line length 8", mutated([](std::string& s) { s[36] = '\x88'; })});
    cases.push_back({"out-of-line text past its record", mutated([](std::string& s) { s[36] = '\x8F'; })});
    cases.push_back({"C3 28 out of line", mutated([](std::string& s) { s.replace(2, 2, "\xC3\x28"); })});
    cases.push_back({"C3 28 inline", mutated([](std::string& s) { s.replace(20, 2, "\xC3\x28"); })});
    cases.push_back({"node confidence 3", mutated([](std::string& s) { s[64] = 3; })});
    cases.push_back({"cell tag 3", mutated([](std::string& s) { s[16] = 3; })});
    cases.push_back({"domain not UTF-8", mutated([](std::string& s) { s[88] = '\xC3'; })});
    cases.push_back({"nodes count too large", mutated([](std::string& s) { set_i32(s, 132, -1); })});

    std::string cross = encode(cross_shard({{1, 2, edge_category::CALLS, Confidence::Strong}}));
    cross[20] = 3;
    cases.push_back({"edge confidence 3", cross});

    RepoGraph calls;
    calls.unresolved_calls = compact_calls({{1, BareCall{"f"}}});
    std::string call_image = encode(graph_to_shard(calls));
    call_image[vector_target(call_image, 136) + 8] = 5;
    cases.push_back({"qualifier tag 5", call_image});

    for (const Case& c : cases) {
        EXPECT_FALSE(access_shard_root(c.image).has_value()) << c.what;
        auto opened = open_shard_image(c.image);
        ASSERT_FALSE(opened.ok()) << c.what;
        EXPECT_TRUE(std::holds_alternative<StoreArchiveError>(opened.error())) << c.what;
    }
}

TEST(ShardReader, AcceptsWhatItDoesNotCheck) {
    std::string cross = encode(cross_shard({{1, 2, edge_category::CALLS, Confidence::Strong}}));
    cross[16] = 0;  // category 0
    auto root = access_shard_root(cross);
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(decode_shard(*root).edges[0].category, 0u);

    RepoGraph g;
    g.nav.kinds[1] = 999;
    auto decoded = open_shard_image(encode(graph_to_shard(g)));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->kinds[0].second, 999u);

    std::string image = node_image();
    image.replace(20, 8, "ab\xFFzz\x01\x02\x03");
    auto node = open_shard_image(image);
    ASSERT_TRUE(node.ok());
    EXPECT_EQ(std::get<TextPayload>(node->nodes[0].cells[0].payload).text, "ab");
}

TEST(ShardReader, MagicAndVersionAreCheckedAfterTheLayout) {
    std::string image = encode(graph_to_shard(RepoGraph{}));
    image[3] = 'Q';
    auto bad_magic = open_shard_image(image);
    ASSERT_FALSE(bad_magic.ok());
    EXPECT_EQ(std::get<StoreBadMagic>(bad_magic.error()).found, (std::array<std::uint8_t, 4>{71, 77, 65, 81}));

    image = encode(graph_to_shard(RepoGraph{}));
    image[4] = 2;
    auto bad_version = open_shard_image(image);
    ASSERT_FALSE(bad_version.ok());
    EXPECT_EQ(std::get<StoreUnsupportedFormatVersion>(bad_version.error()),
              (StoreUnsupportedFormatVersion{2, 1}));

    // A wrong magic on a broken layout is an archive error.
    image[3] = 'Q';
    set_i32(image, 48, 8);
    auto broken = open_shard_image(image);
    ASSERT_FALSE(broken.ok());
    EXPECT_TRUE(std::holds_alternative<StoreArchiveError>(broken.error()));
}

// Every single-byte change of a small shard holding every record kind is
// either refused as a whole or decodes; nothing is read out of bounds (run
// under a sanitizer to see it) and the magic and version bytes are reported.
TEST(ShardReader, EveryFlippedByteFailsCleanlyOrDecodes) {
    RepoGraph g = rich_graph(1);
    const std::string base = encode(graph_to_shard(g));
    const std::size_t root = base.size() - 152;
    for (std::size_t i = 0; i < base.size(); ++i) {
        for (std::uint8_t mask : {0xFF, 0x80, 0x01}) {
            std::string image = base;
            image[i] = static_cast<char>(image[i] ^ mask);
            auto opened = open_shard_image(image);
            if (i >= root && i < root + 4) {
                ASSERT_FALSE(opened.ok());
                EXPECT_TRUE(std::holds_alternative<StoreBadMagic>(opened.error())) << i;
            } else if (i >= root + 4 && i < root + 8) {
                ASSERT_FALSE(opened.ok());
                EXPECT_TRUE(std::holds_alternative<StoreUnsupportedFormatVersion>(opened.error())) << i;
            } else if (!opened.ok()) {
                EXPECT_TRUE(std::holds_alternative<StoreArchiveError>(opened.error())) << i;
            }
        }
    }
    for (std::size_t cut = 0; cut < base.size(); cut += 4) {
        EXPECT_FALSE(open_shard_image(base.substr(0, cut)).ok()) << cut;
        EXPECT_FALSE(open_shard_image(base.substr(cut + 1)).ok()) << cut;
    }
}

}  // namespace
}  // namespace tarnwick
