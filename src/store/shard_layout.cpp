#include "store/shard_layout.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "base/stop_check.h"
#include "text/unicode_text.h"

namespace tarnwick {

namespace {

// The image grows front to back and earlier bytes are never patched, so it
// goes to the sink in pieces through a bounded buffer; only positions are
// kept. Once the image is known to be refused (or the sink failed) nothing
// more is sent: the bytes are only counted, to keep positions right.
struct Image {
    const ImageSink* sink = nullptr;
    std::string buffer;
    std::size_t sent = 0;  // bytes before the buffer
    bool sending = true;
    std::optional<StoreError> sink_error;

    std::size_t pos() const { return sent + buffer.size(); }
    void pad(std::size_t alignment) {
        static constexpr char zeros[8] = {};
        const std::size_t rest = pos() % alignment;
        if (rest != 0) append(std::string_view(zeros, alignment - rest));
    }
    void append(std::string_view data) {
        // A sink that failed (a save that was stopped) ends the encoding's
        // work: the rest is neither sent nor counted.
        if (sink_error) return;
        if (buffer.size() + data.size() > shard_piece_size) flush();
        if (data.size() <= shard_piece_size) {
            buffer.append(data);
            return;
        }
        for (std::size_t at = 0; at < data.size(); at += shard_piece_size) {
            send(data.substr(at, shard_piece_size));
        }
    }
    void append(const Bytes& data) {
        append(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    }
    void flush() {
        send(buffer);
        buffer.clear();
    }
    void send(std::string_view piece) {
        // No image past the size limit is accepted; its bytes need not be seen.
        if (sent + piece.size() > max_shard_image) sending = false;
        if (sending && !piece.empty()) {
            auto taken = (*sink)(piece);
            if (!taken) {
                sink_error = std::move(taken.error());
                sending = false;
            }
        }
        sent += piece.size();
    }
};

// One fixed-size record, zero wherever no field is written; `at` is where it
// will land in the image, so relative offsets can be computed while filling it.
template <std::size_t Size>
struct Record {
    std::array<char, Size> bytes{};
    std::size_t at = 0;

    explicit Record(std::size_t position) : at(position) {}

    void put(std::size_t field, std::uint64_t value, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i) {
            bytes[field + i] = static_cast<char>(value >> (8 * i));
        }
    }
    void u8(std::size_t field, std::uint8_t value) { put(field, value, 1); }
    void u32(std::size_t field, std::uint32_t value) { put(field, value, 4); }
    void u64(std::size_t field, std::uint64_t value) { put(field, value, 8); }
    void offset(std::size_t field, std::size_t target) {
        // Targets are written first, so the offset is zero or negative; the
        // image size limit keeps it within 32 bits.
        const auto relative = static_cast<std::int64_t>(target) -
                              static_cast<std::int64_t>(at + field);
        put(field, static_cast<std::uint32_t>(static_cast<std::int32_t>(relative)), 4);
    }
    void vector_header(std::size_t field, std::size_t target, std::size_t count) {
        offset(field, target);
        u32(field + 4, static_cast<std::uint32_t>(count));
    }
    // Strings of up to 8 bytes sit in the field, padded with 0xFF; longer
    // ones hold a length word and the offset of bytes written earlier.
    void string(std::size_t field, std::string_view text, std::size_t target) {
        if (text.size() <= 8) {
            std::memcpy(bytes.data() + field, text.data(), text.size());
            std::memset(bytes.data() + field + text.size(), 0xFF, 8 - text.size());
            return;
        }
        const std::uint64_t len = text.size();
        u32(field, static_cast<std::uint32_t>((len & 0x3F) | 0x80 | ((len >> 6) << 8)));
        // The offset counts from the string field, not from the offset word.
        const auto relative = static_cast<std::int64_t>(target) -
                              static_cast<std::int64_t>(at + field);
        put(field + 4, static_cast<std::uint32_t>(static_cast<std::int32_t>(relative)), 4);
    }
    void append_to(Image& image) const {
        image.append(std::string_view(bytes.data(), Size));
    }
};

struct Encoder {
    Image image;
    bool sound = true;  // false once anything unencodable was seen

    void refuse() {
        sound = false;
        image.sending = false;
    }
    void check_text(std::string_view text) {
        if (text.size() >= max_shard_string || !is_valid_utf8(text)) refuse();
    }
    void check_count(std::size_t count) {
        if (count > 0xFFFFFFFFull) refuse();
    }
    void check_confidence(Confidence confidence) {
        if (static_cast<std::uint8_t>(confidence) > 2) refuse();
    }

    // The bytes string_piece appends for a text: none for a text that sits
    // in its field.
    static std::size_t piece_size(std::string_view text) { return text.size() > 8 ? text.size() : 0; }

    // Appends the bytes of an out-of-line string; returns where they start.
    std::size_t string_piece(std::string_view text) {
        check_text(text);
        const std::size_t target = image.pos();
        if (piece_size(text) > 0) image.append(text);
        return target;
    }
};

// Writes the pieces of every element, then the aligned element array; returns
// the array's position. `pieces(i)` appends element i's pieces and returns a
// value that `record(rec, i, piece)` uses to fill its record.
template <std::size_t Size, class Pieces, class Fill>
std::size_t put_array(Encoder& enc, std::size_t count, std::size_t alignment, Pieces pieces,
                      Fill fill) {
    enc.check_count(count);
    using Piece = decltype(pieces(std::size_t{0}));
    std::vector<Piece> piece_at;
    piece_at.reserve(count);
    for (std::size_t i = 0; i < count; ++i) piece_at.push_back(pieces(i));
    enc.image.pad(alignment);
    const std::size_t target = enc.image.pos();
    for (std::size_t i = 0; i < count; ++i) {
        Record<Size> record(enc.image.pos());
        fill(record, i, piece_at[i]);
        record.append_to(enc.image);
    }
    return target;
}

// put_array for elements without pieces: only the aligned array.
template <std::size_t Size, class Fill>
std::size_t put_plain_array(Encoder& enc, std::size_t count, std::size_t alignment, Fill fill) {
    enc.check_count(count);
    enc.image.pad(alignment);
    const std::size_t target = enc.image.pos();
    for (std::size_t i = 0; i < count; ++i) {
        Record<Size> record(enc.image.pos());
        fill(record, i);
        record.append_to(enc.image);
    }
    return target;
}

// put_array for elements whose pieces are strings: strings are never padded,
// so where an element's pieces start is counted again while the records are
// written instead of kept in a list of one position per element (beside the
// graph's largest tables, such a list is tens of megabytes). `pieces(i)`
// appends element i's pieces; `fill(rec, i, piece_at)` fills its record and
// moves piece_at past them.
template <std::size_t Size, class Pieces, class Fill>
std::size_t put_string_piece_array(Encoder& enc, std::size_t count, std::size_t alignment, Pieces pieces,
                                   Fill fill) {
    enc.check_count(count);
    std::size_t piece_at = enc.image.pos();
    for (std::size_t i = 0; i < count; ++i) pieces(i);
    enc.image.pad(alignment);
    const std::size_t target = enc.image.pos();
    for (std::size_t i = 0; i < count; ++i) {
        Record<Size> record(enc.image.pos());
        fill(record, i, piece_at);
        record.append_to(enc.image);
    }
    return target;
}

// The same for elements whose one piece is one string.
template <std::size_t Size, class Text, class Fill>
std::size_t put_text_array(Encoder& enc, std::size_t count, std::size_t alignment, Text text, Fill fill) {
    return put_string_piece_array<Size>(
        enc, count, alignment, [&](std::size_t i) { enc.string_piece(text(i)); },
        [&](Record<Size>& record, std::size_t i, std::size_t& piece_at) {
            fill(record, i, piece_at);
            piece_at += Encoder::piece_size(text(i));
        });
}

std::size_t put_reserved(Encoder& enc, const std::vector<ReservedEntry>& entries) {
    return put_array<12>(
        enc, entries.size(), 4, [&](std::size_t i) { return enc.string_piece(entries[i].text); },
        [&](Record<12>& rec, std::size_t i, std::size_t text_at) {
            rec.u32(0, entries[i].value);
            rec.string(4, entries[i].text, text_at);
        });
}

std::size_t put_cells(Encoder& enc, const std::vector<Cell>& cells) {
    return put_array<16>(
        enc, cells.size(), 4,
        [&](std::size_t i) {
            const CellPayload& payload = cells[i].payload;
            if (const auto* bytes = std::get_if<BytesPayload>(&payload)) {
                enc.check_count(bytes->bytes.size());
                const std::size_t target = enc.image.pos();
                enc.image.append(bytes->bytes);
                return target;
            }
            return enc.string_piece(*payload_text(payload));
        },
        [&](Record<16>& rec, std::size_t i, std::size_t piece_at) {
            const CellPayload& payload = cells[i].payload;
            rec.u32(0, cells[i].kind);
            rec.u8(4, static_cast<std::uint8_t>(payload.index()));
            if (const auto* bytes = std::get_if<BytesPayload>(&payload)) {
                rec.vector_header(8, piece_at, bytes->bytes.size());
            } else {
                rec.string(8, *payload_text(payload), piece_at);
            }
        });
}

struct VectorAt {
    std::size_t target = 0;
    std::size_t count = 0;
};

template <class Nodes>
VectorAt put_nodes(Encoder& enc, const Nodes& nodes) {
    const std::size_t target = put_array<32>(
        enc, nodes.size(), 8, [&](std::size_t i) { return put_cells(enc, nodes[i].cells); },
        [&](Record<32>& rec, std::size_t i, std::size_t cells_at) {
            const Node& node = nodes[i];
            enc.check_confidence(node.confidence);
            rec.u64(0, node.id);
            rec.u64(8, node.repo);
            rec.u8(16, static_cast<std::uint8_t>(node.confidence));
            rec.vector_header(20, cells_at, node.cells.size());
        });
    return {target, nodes.size()};
}

template <class Edges>
VectorAt put_edges(Encoder& enc, const Edges& edges) {
    const std::size_t target = put_plain_array<24>(
        enc, edges.size(), 8,
        [&](Record<24>& rec, std::size_t i) {
            const Edge& edge = edges[i];
            enc.check_confidence(edge.confidence);
            rec.u64(0, edge.from);
            rec.u64(8, edge.to);
            rec.u32(16, edge.category);
            rec.u8(20, static_cast<std::uint8_t>(edge.confidence));
        });
    return {target, edges.size()};
}

template <class Pairs>
VectorAt put_id_texts(Encoder& enc, const Pairs& entries) {
    const std::size_t target = put_text_array<16>(
        enc, entries.size(), 8, [&](std::size_t i) { return std::string_view(entries[i].second); },
        [&](Record<16>& rec, std::size_t i, std::size_t text_at) {
            rec.u64(0, entries[i].first);
            rec.string(8, entries[i].second, text_at);
        });
    return {target, entries.size()};
}

template <class Pairs>
VectorAt put_id_pairs(Encoder& enc, const Pairs& entries) {
    const std::size_t target = put_plain_array<16>(
        enc, entries.size(), 8,
        [&](Record<16>& rec, std::size_t i) {
            rec.u64(0, entries[i].first);
            rec.u64(8, entries[i].second);  // a kind fills only the low four bytes
        });
    return {target, entries.size()};
}

template <class Pairs>
VectorAt put_children(Encoder& enc, const Pairs& entries) {
    const std::size_t target = put_array<16>(
        enc, entries.size(), 8,
        [&](std::size_t i) {
            const auto& ids = entries[i].second;
            return put_plain_array<8>(enc, ids.size(), 8,
                                      [&](Record<8>& rec, std::size_t k) { rec.u64(0, ids[k]); });
        },
        [&](Record<16>& rec, std::size_t i, std::size_t ids_at) {
            rec.u64(0, entries[i].first);
            rec.vector_header(8, ids_at, entries[i].second.size());
        });
    return {target, entries.size()};
}

template <class Pairs>
std::size_t put_named_ids_array(Encoder& enc, const Pairs& entries) {
    return put_text_array<16>(
        enc, entries.size(), 8, [&](std::size_t i) { return std::string_view(entries[i].first); },
        [&](Record<16>& rec, std::size_t i, std::size_t text_at) {
            rec.string(0, entries[i].first, text_at);
            rec.u64(8, entries[i].second);
        });
}

template <class Pairs>
VectorAt put_named_ids(Encoder& enc, const Pairs& entries) {
    return {put_named_ids_array(enc, entries), entries.size()};
}

template <class Pairs>
VectorAt put_scope_map(Encoder& enc, const Pairs& entries) {
    const std::size_t target = put_array<16>(
        enc, entries.size(), 8,
        [&](std::size_t i) { return put_named_ids_array(enc, entries[i].second); },
        [&](Record<16>& rec, std::size_t i, std::size_t inner_at) {
            rec.u64(0, entries[i].first);
            rec.vector_header(8, inner_at, entries[i].second.size());
        });
    return {target, entries.size()};
}

struct QualifierPieces {
    std::size_t first_at = 0;
    std::size_t second_at = 0;
};

// A reference's qualifier in the form the calls are written from.
UnlinkedCallView qualifier_view(const CallQualifier& qualifier) {
    const auto [first, second] = qualifier_texts(qualifier);
    return {0, static_cast<std::uint8_t>(qualifier.index()), first, second};
}

void put_qualifier_pieces(Encoder& enc, const UnlinkedCallView& qualifier) {
    enc.string_piece(qualifier.first);
    if (qualifier.form >= 3) enc.string_piece(qualifier.second);
}

// Where put_qualifier_pieces put the pieces of a qualifier that began at
// piece_at; piece_at moves past them.
QualifierPieces qualifier_pieces_at(std::size_t& piece_at, const UnlinkedCallView& qualifier) {
    QualifierPieces at{piece_at, 0};
    piece_at += Encoder::piece_size(qualifier.first);
    if (qualifier.form >= 3) {
        at.second_at = piece_at;
        piece_at += Encoder::piece_size(qualifier.second);
    }
    return at;
}

template <std::size_t Size>
void fill_qualifier(Record<Size>& rec, std::size_t field, const UnlinkedCallView& qualifier,
                    const QualifierPieces& at) {
    rec.u8(field, qualifier.form);
    rec.string(field + 4, qualifier.first, at.first_at);
    if (qualifier.form >= 3) rec.string(field + 12, qualifier.second, at.second_at);
}

VectorAt put_unresolved_calls(Encoder& enc, const UnlinkedCalls& calls) {
    const std::size_t count = unlinked_call_count(calls);
    const std::size_t target = put_string_piece_array<32>(
        enc, count, 8, [&](std::size_t i) { put_qualifier_pieces(enc, unlinked_call_at(calls, i)); },
        [&](Record<32>& rec, std::size_t i, std::size_t& piece_at) {
            const UnlinkedCallView call = unlinked_call_at(calls, i);
            rec.u64(0, call.caller);
            fill_qualifier(rec, 8, call, qualifier_pieces_at(piece_at, call));
        });
    return {target, count};
}

template <class Refs>
VectorAt put_unresolved_refs(Encoder& enc, const Refs& refs) {
    const std::size_t target = put_string_piece_array<40>(
        enc, refs.size(), 8, [&](std::size_t i) { put_qualifier_pieces(enc, qualifier_view(refs[i].qualifier)); },
        [&](Record<40>& rec, std::size_t i, std::size_t& piece_at) {
            const UnlinkedCallView qualifier = qualifier_view(refs[i].qualifier);
            rec.u64(0, refs[i].from);
            rec.u64(8, refs[i].from_module);
            fill_qualifier(rec, 16, qualifier, qualifier_pieces_at(piece_at, qualifier));
            rec.u32(36, refs[i].category);
        });
    return {target, refs.size()};
}

// A map's entries sorted by key, as (Key, Value) pairs copied from them (for
// a GraphShard). Names compare as unsigned bytes, a prefix first, as
// std::string's < does.
template <class Key, class Value, class Map>
std::vector<std::pair<Key, Value>> sorted_by_key(const Map& map) {
    std::vector<std::pair<Key, Value>> out;
    out.reserve(map.size());
    for (const auto& [key, value] : map) out.emplace_back(Key(key), Value(value));
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

// A map's entries sorted by key, each held as a pointer to the entry (8
// bytes instead of a pair of views, for the large tables of a graph encoded
// in place); entries[i] is the entry, as in a list of pairs.
template <class Map>
struct SortedEntries {
    std::vector<const typename Map::value_type*> at;
    std::size_t size() const { return at.size(); }
    const typename Map::value_type& operator[](std::size_t i) const { return *at[i]; }
};

template <class Map>
SortedEntries<Map> sorted_entries(const Map& map) {
    SortedEntries<Map> out;
    out.at.reserve(map.size());
    for (const auto& entry : map) out.at.push_back(&entry);
    std::sort(out.at.begin(), out.at.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    return out;
}

// A scope map sorted by owner, each owner's names as sorted entry pointers.
std::vector<std::pair<NodeId, SortedEntries<NameIndex>>> sorted_scope_entries(
    const std::unordered_map<NodeId, NameIndex>& map) {
    std::vector<std::pair<NodeId, SortedEntries<NameIndex>>> out;
    out.reserve(map.size());
    for (const auto& [owner, index] : map) {
        // A save that was stopped fails before its marker whatever it
        // encoded; the rest of a large table need not be sorted.
        if (stop_polled()) break;
        out.emplace_back(owner, sorted_entries(index));
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

template <class Name>
using ScopeEntries = std::vector<std::pair<NodeId, std::vector<std::pair<Name, NodeId>>>>;

template <class Name>
ScopeEntries<Name> sorted_scope_map(const std::unordered_map<NodeId, NameIndex>& map) {
    ScopeEntries<Name> out;
    out.reserve(map.size());
    for (const auto& [owner, index] : map) {
        if (stop_polled()) break;
        out.emplace_back(owner, sorted_by_key<Name, NodeId>(index));
    }
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

// A graph encoded in place: its lists are borrowed, and each table taken
// from a map is sorted just before it is put and dropped right after, so that
// a save holds one such table at a time beside the graph, never all of them.
struct GraphInPlace {
    const RepoGraph& graph;
};

// What encode_parts reads of a shard: a GraphShard's own lists, or those of
// a graph encoded in place.
RepoId repo_of(const GraphShard& shard) { return shard.repo; }
RepoId repo_of(const GraphInPlace& parts) { return parts.graph.repo; }
const std::vector<Node>& nodes_of(const GraphShard& shard) { return shard.nodes; }
std::span<const Node> nodes_of(const GraphInPlace& parts) { return parts.graph.nodes; }
const std::vector<Edge>& edges_of(const GraphShard& shard) { return shard.edges; }
std::span<const Edge> edges_of(const GraphInPlace& parts) { return parts.graph.edges; }
const auto& names_of(const GraphShard& shard) { return shard.names; }
auto names_of(const GraphInPlace& parts) { return sorted_entries(parts.graph.nav.names); }
const auto& qnames_of(const GraphShard& shard) { return shard.qnames; }
auto qnames_of(const GraphInPlace& parts) {
    return sorted_entries(parts.graph.nav.qnames);
}
const auto& kinds_of(const GraphShard& shard) { return shard.kinds; }
auto kinds_of(const GraphInPlace& parts) { return sorted_entries(parts.graph.nav.kinds); }
const auto& parents_of(const GraphShard& shard) { return shard.parents; }
auto parents_of(const GraphInPlace& parts) { return sorted_entries(parts.graph.nav.parents); }
const auto& children_of(const GraphShard& shard) { return shard.children; }
auto children_of(const GraphInPlace& parts) {
    return sorted_entries(parts.graph.nav.children);
}
const auto& module_index_of(const GraphShard& shard) { return shard.module_index; }
auto module_index_of(const GraphInPlace& parts) {
    return sorted_entries(parts.graph.module_index);
}
const auto& module_members_of(const GraphShard& shard) { return shard.module_members; }
auto module_members_of(const GraphInPlace& parts) {
    return sorted_scope_entries(parts.graph.module_members);
}
const auto& class_methods_of(const GraphShard& shard) { return shard.class_methods; }
auto class_methods_of(const GraphInPlace& parts) {
    return sorted_scope_entries(parts.graph.class_methods);
}
const auto& imported_names_of(const GraphShard& shard) { return shard.imported_names; }
auto imported_names_of(const GraphInPlace& parts) {
    return sorted_scope_entries(parts.graph.imported_names);
}
const UnlinkedCalls& unresolved_calls_of(const GraphShard& shard) { return shard.unresolved_calls; }
const UnlinkedCalls& unresolved_calls_of(const GraphInPlace& parts) { return parts.graph.unresolved_calls; }
const std::vector<UnresolvedRef>& unresolved_refs_of(const GraphShard& shard) { return shard.unresolved_refs; }
const std::vector<UnresolvedRef>& unresolved_refs_of(const GraphInPlace& parts) {
    return parts.graph.unresolved_refs;
}

// The lists of a graph copied into a GraphShard, the tables taken from maps
// sorted.
void fill_shard(GraphShard& shard, const RepoGraph& graph) {
    shard.repo = graph.repo;
    shard.nodes = graph.nodes;
    shard.edges = graph.edges;
    shard.names = sorted_by_key<NodeId, std::string>(graph.nav.names);
    shard.qnames = sorted_by_key<NodeId, std::string>(graph.nav.qnames);
    shard.kinds = sorted_by_key<NodeId, NodeKind>(graph.nav.kinds);
    shard.parents = sorted_by_key<NodeId, NodeId>(graph.nav.parents);
    shard.children = sorted_by_key<NodeId, std::vector<NodeId>>(graph.nav.children);
    shard.module_index = sorted_by_key<std::string, NodeId>(graph.module_index);
    shard.module_members = sorted_scope_map<std::string>(graph.module_members);
    shard.class_methods = sorted_scope_map<std::string>(graph.class_methods);
    shard.imported_names = sorted_scope_map<std::string>(graph.imported_names);
    shard.unresolved_calls = graph.unresolved_calls;
    shard.unresolved_refs = graph.unresolved_refs;
}

template <class Parts>
Result<std::size_t, StoreError> encode_parts(const GraphShard& fixed, const Parts& shard,
                                             const ImageSink& sink);

// The whole image in one string, for callers that want the bytes.
template <class Stream>
Result<std::string, StoreError> encode_to_string(Stream stream) {
    std::string bytes;
    const ImageSink append = [&bytes](std::string_view piece) -> Result<Unit, StoreError> {
        bytes.append(piece);
        return Unit{};
    };
    auto encoded = stream(append);
    if (!encoded) return fail(std::move(encoded.error()));
    return bytes;
}

}  // namespace

GraphShard graph_to_shard(const RepoGraph& graph) {
    GraphShard shard;
    fill_shard(shard, graph);
    return shard;
}

GraphShard cross_shard(const std::vector<Edge>& cross_edges) {
    GraphShard shard;
    shard.repo = content_hash("cross_stack");
    shard.edges = cross_edges;
    return shard;
}

Result<std::size_t, StoreError> stream_shard(const GraphShard& shard, const ImageSink& sink) {
    return encode_parts(shard, shard, sink);
}

Result<std::size_t, StoreError> stream_graph(const RepoGraph& graph, const ImageSink& sink) {
    return encode_parts(GraphShard{}, GraphInPlace{graph}, sink);
}

Result<std::string, StoreError> encode_shard(const GraphShard& shard) {
    return encode_to_string([&](const ImageSink& sink) { return stream_shard(shard, sink); });
}

Result<std::string, StoreError> encode_graph(const RepoGraph& graph) {
    return encode_to_string([&](const ImageSink& sink) { return stream_graph(graph, sink); });
}

namespace {

template <class Parts>
Result<std::size_t, StoreError> encode_parts(const GraphShard& fixed, const Parts& shard,
                                             const ImageSink& sink) {
    Encoder enc;
    enc.image.sink = &sink;
    enc.image.buffer.reserve(shard_piece_size);
    const std::size_t domain_at = enc.string_piece(fixed.domain);
    const VectorAt reserved[3] = {
        {put_reserved(enc, fixed.reserved1), fixed.reserved1.size()},
        {put_reserved(enc, fixed.reserved2), fixed.reserved2.size()},
        {put_reserved(enc, fixed.reserved3), fixed.reserved3.size()},
    };
    const VectorAt nodes = put_nodes(enc, nodes_of(shard));
    const VectorAt edges = put_edges(enc, edges_of(shard));
    const VectorAt names = put_id_texts(enc, names_of(shard));
    const VectorAt qnames = put_id_texts(enc, qnames_of(shard));
    const VectorAt kinds = put_id_pairs(enc, kinds_of(shard));
    const VectorAt parents = put_id_pairs(enc, parents_of(shard));
    const VectorAt children = put_children(enc, children_of(shard));
    const VectorAt module_index = put_named_ids(enc, module_index_of(shard));
    const VectorAt module_members = put_scope_map(enc, module_members_of(shard));
    const VectorAt class_methods = put_scope_map(enc, class_methods_of(shard));
    const VectorAt imported_names = put_scope_map(enc, imported_names_of(shard));
    const VectorAt unresolved_calls = put_unresolved_calls(enc, unresolved_calls_of(shard));
    const VectorAt unresolved_refs = put_unresolved_refs(enc, unresolved_refs_of(shard));

    enc.image.pad(8);
    Record<shard_root_size> root(enc.image.pos());
    std::memcpy(root.bytes.data(), fixed.magic.data(), 4);
    root.u32(4, fixed.format_version);
    root.string(8, fixed.domain, domain_at);
    for (std::size_t i = 0; i < 3; ++i) {
        root.vector_header(16 + 8 * i, reserved[i].target, reserved[i].count);
    }
    root.u64(40, repo_of(shard));
    const VectorAt* const tail[] = {&nodes,        &edges,          &names,
                                    &qnames,       &kinds,          &parents,
                                    &children,     &module_index,   &module_members,
                                    &class_methods, &imported_names, &unresolved_calls,
                                    &unresolved_refs};
    std::size_t field = 48;
    for (const VectorAt* vector : tail) {
        root.vector_header(field, vector->target, vector->count);
        field += 8;
    }
    root.append_to(enc.image);
    enc.image.flush();

    if (!enc.sound || enc.image.pos() > max_shard_image) return fail(StoreArchiveError{});
    if (enc.image.sink_error) return fail(std::move(*enc.image.sink_error));
    return enc.image.pos();
}

}  // namespace

}  // namespace tarnwick
