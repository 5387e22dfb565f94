/*
 * Checks and decodes `.gmap` images. access_shard_root finds the fixed root record at the end of
 * the image and runs validate_shard. validate_shard walks each root field in stored order with a
 * Window whose lower bound only rises, so each string, payload and array must lie below the root,
 * after everything checked before it and without overlap, with valid UTF-8 and in-range tags.
 * access_shard_root returns a root only when that walk passes. decode_shard and decode_shard_graph
 * then read from the root through a Reader that makes no checks of its own: the first rebuilds a
 * GraphShard field by field, the second fills a RepoGraph's maps directly across several threads.
 */
#include "store/shard_reader.h"

#include <algorithm>
#include <cstring>
#include <future>

#include "text/unicode_text.h"

namespace tarnwick {

namespace {

// Little-endian whatever the host: the bytes 01 02 03 04 give 0x04030201.
std::uint32_t read_u32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

// Low word first: the u32 at p plus the u32 at p+4 shifted up 32 bits.
std::uint64_t read_u64(const std::uint8_t* p) {
    return std::uint64_t{read_u32(p)} | std::uint64_t{read_u32(p + 4)} << 32;
}

// Relative offsets are stored as two's-complement words, so FF FF FF FF reads as -1.
std::int32_t read_i32(const std::uint8_t* p) { return static_cast<std::int32_t>(read_u32(p)); }

// A string field is out of line when its first byte is 0x80 to 0xBF. These are UTF-8 continuation
// bytes, which no valid UTF-8 text starts with, so a checked inline text never looks out of line.
bool is_out_of_line(std::uint8_t first) { return first >= 0x80 && first <= 0xBF; }

// The length is the low 6 bits of the first byte plus 64 times the upper three bytes of the word.
// For example, 85 02 00 00 gives 5 + 64*2 = 133, and the largest, 63 + 64*(2^24-1), is 2^30-1.
std::size_t out_of_line_length(const std::uint8_t* field) {
    return (field[0] & 0x3Fu) + 64u * (read_u32(field) >> 8);
}

// Inline text fills the 8-byte field and ends at the first 0xFF, a byte valid UTF-8 never holds.
// "abc" followed by FF gives 3, and a field with no FF holds exactly 8 bytes.
std::size_t inline_length(const std::uint8_t* field) {
    const void* fill = std::memchr(field, 0xFF, 8);
    return fill ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(fill) - field) : 8;
}

// Every object must lie in [low, high); low moves past each object once it is
// checked, so objects must appear in checking order and cannot overlap.
struct Window {
    // Start of the whole image; every position in this struct is a byte offset from it.
    const std::uint8_t* data = nullptr;
    // low is the first byte not yet claimed. high is the exclusive end: the root's position at the
    // top level, and the start of the enclosing array while its records are checked.
    std::size_t low = 0;
    std::size_t high = 0;

    // The target of the relative offset stored at `field`.
    std::int64_t target(std::size_t field) const {
        // The offset counts from the field that holds it: a field at 200 holding -64 targets 136.
        // The 64-bit sum keeps a negative result negative, so claim_bytes refuses it.
        return static_cast<std::int64_t>(field) + read_i32(data + field);
    }
    // An out-of-line string's offset word sits at +4 but counts from the
    // string field itself.
    std::int64_t string_target(std::size_t field) const {
        return static_cast<std::int64_t>(field) + read_i32(data + field + 4);
    }

    // Refuses a start below low, which keeps pieces in ascending order and without overlap, and
    // refuses a span past high. start > high is tested first so that high - start cannot wrap. On
    // success low moves to the span's end.
    bool claim_bytes(std::int64_t at, std::uint64_t length) {
        if (at < static_cast<std::int64_t>(low)) return false;
        const auto start = static_cast<std::uint64_t>(at);
        if (start > high || length > high - start) return false;
        low = static_cast<std::size_t>(start + length);
        return true;
    }

    // Inline text lies inside the record being checked, so it is validated in place and claims
    // nothing. Out-of-line text first claims its bytes, then is checked as UTF-8.
    bool string(std::size_t field) {
        const std::uint8_t* p = data + field;
        if (!is_out_of_line(p[0])) {
            const std::size_t length = inline_length(p);
            return is_valid_utf8({reinterpret_cast<const char*>(p), length});
        }
        const std::size_t length = out_of_line_length(p);
        // A text of 8 bytes or fewer fits inline, so it is accepted only in that form; an empty
        // out-of-line string is refused here as well.
        if (length < 9) return false;
        const std::int64_t at = string_target(field);
        if (!claim_bytes(at, length)) return false;
        return is_valid_utf8({reinterpret_cast<const char*>(data + at), length});
    }

    // A byte payload's header has the array shape (offset word, then a u32 length). Its bytes are
    // claimed with no alignment or UTF-8 check.
    bool byte_payload(std::size_t header) {
        return claim_bytes(target(header), read_u32(data + header + 4));
    }

    // An array of `count` records of `size` bytes at the header's target; the
    // records' own pieces must lie before it.
    template <class Pieces>
    bool array(std::size_t header, std::size_t size, std::size_t alignment, Pieces pieces) {
        // While the records are checked, high drops to the array's start, so every piece a record
        // points at must lie between low and the array itself, in record order. Afterwards low
        // jumps past the array. Example: 3 records of 16 bytes at 400 must keep their pieces in
        // [low, 400), and low then becomes 448.
        const std::int64_t at = target(header);
        const std::uint64_t count = read_u32(data + header + 4);
        // The target must be at or above low and a multiple of the alignment counted from the
        // image start. A count of zero still needs such a target.
        if (at < static_cast<std::int64_t>(low) || at % static_cast<std::int64_t>(alignment) != 0) {
            return false;
        }
        const auto start = static_cast<std::uint64_t>(at);
        const std::uint64_t length = count * size;  // at most 2^32 * 40: no overflow
        if (start > high || length > high - start) return false;
        const std::size_t saved_high = high;
        high = static_cast<std::size_t>(start);
        for (std::uint64_t i = 0; i < count; ++i) {
            if (!pieces(static_cast<std::size_t>(start + i * size))) return false;
        }
        low = static_cast<std::size_t>(start + length);
        high = saved_high;
        return true;
    }

    // For records with no pieces of their own, such as ids or id pairs: only the span and its
    // alignment are checked.
    template <std::size_t Size, std::size_t Alignment>
    bool plain_array(std::size_t header) {
        return array(header, Size, Alignment, [](std::size_t) { return true; });
    }

    // Tags 0 to 4 are five call forms. Every form has a text at +4; tags 3 and 4 add a second at
    // +12, and for tags 0 to 2 that field is never looked at.
    bool qualifier(std::size_t at) {
        const std::uint8_t tag = data[at];
        if (tag > 4) return false;
        if (!string(at + 4)) return false;
        return tag < 3 || string(at + 12);
    }

    // 16-byte records, each with the name in its first 8 bytes and an id at +8 that is not
    // checked.
    bool named_ids(std::size_t header) {
        return array(header, 16, 8, [&](std::size_t at) { return string(at); });
    }
};

// A cell is 16 bytes: a kind word at +0, a payload tag at +4 and the payload field at +8. Tags 0
// and 1 hold text, tag 2 a byte payload, and any other tag rejects the image.
bool validate_cell(Window& w, std::size_t at) {
    const std::uint8_t tag = w.data[at + 4];
    if (tag <= 1) return w.string(at + 8);
    if (tag == 2) return w.byte_payload(at + 8);
    return false;
}

// A node's confidence byte at +16 must be 0, 1 or 2. Its cell array header at +20 must point at
// 4-aligned cells that lie before the node array.
bool validate_node(Window& w, std::size_t at) {
    if (w.data[at + 16] > 2) return false;
    return w.array(at + 20, 16, 4, [&](std::size_t cell) { return validate_cell(w, cell); });
}

// ---- decoding of checked images ----

using IdText = std::pair<NodeId, std::string>;
using IdKind = std::pair<NodeId, NodeKind>;
using IdParent = std::pair<NodeId, NodeId>;
using IdChildren = std::pair<NodeId, std::vector<NodeId>>;

// Reads at the same offsets Window checked, with no bounds or tag checks, so it may only read an
// image that validate_shard accepted. Of its methods only text writes, into blocks.
struct Reader {
    const std::uint8_t* data = nullptr;
    // The cells' texts are copied into these, not allocated one by one.
    TextBlocks* blocks = nullptr;

    // The same signed relative offset as Window::target, already proven to land inside the image.
    std::size_t target(std::size_t field) const {
        return static_cast<std::size_t>(static_cast<std::int64_t>(field) +
                                        read_i32(data + field));
    }
    // Arrays and byte payloads keep their count or length in the u32 after the offset word.
    std::size_t count(std::size_t header) const { return read_u32(data + header + 4); }

    // The view points into the image, not a copy, so it lasts only as long as the image. The
    // out-of-line offset at +4 counts from the field itself.
    std::string_view string_view(std::size_t field) const {
        const std::uint8_t* p = data + field;
        if (!is_out_of_line(p[0])) {
            return {reinterpret_cast<const char*>(p), inline_length(p)};
        }
        const auto at = static_cast<std::size_t>(static_cast<std::int64_t>(field) +
                                                 read_i32(p + 4));
        return {reinterpret_cast<const char*>(data + at), out_of_line_length(p)};
    }

    std::string string(std::size_t field) const { return std::string(string_view(field)); }

    SharedText text(std::size_t field) const { return copy_into_blocks(*blocks, string_view(field)); }

    template <class T, class Element>
    std::vector<T> vector(std::size_t header, std::size_t size, Element element) const {
        // Decodes count(header) records of `size` bytes, placed one after another from the
        // header's target, by calling element on each record's position.
        const std::size_t n = count(header);
        const std::size_t at = target(header);
        std::vector<T> out;
        out.reserve(n);
        for (std::size_t i = 0; i < n; ++i) out.push_back(element(at + i * size));
        return out;
    }

    Cell cell(std::size_t at) const {
        Cell cell;
        cell.kind = read_u32(data + at);
        // Only tags 0, 1 and 2 pass validation, so default is the byte payload: its header's
        // target and length give the range copied into Bytes.
        switch (data[at + 4]) {
            case 0: cell.payload = TextPayload{text(at + 8)}; break;
            case 1: cell.payload = JsonPayload{text(at + 8)}; break;
            default: {
                const std::uint8_t* bytes = data + target(at + 8);
                cell.payload = BytesPayload{Bytes(bytes, bytes + count(at + 8))};
            }
        }
        return cell;
    }

    // A node record is 32 bytes: a u64 at +0 and another at +8, the confidence byte at +16 and the
    // cell array header at +20.
    Node node(std::size_t at) const {
        Node node;
        node.id = read_u64(data + at);
        node.repo = read_u64(data + at + 8);
        node.confidence = static_cast<Confidence>(data[at + 16]);
        node.cells = vector<Cell>(at + 20, 16, [&](std::size_t c) { return cell(c); });
        return node;
    }

    // A 24-byte edge: u64s at +0 and +8, a u32 at +16 and the confidence byte at +20.
    Edge edge(std::size_t at) const {
        return Edge{read_u64(data + at), read_u64(data + at + 8), read_u32(data + at + 16),
                    static_cast<Confidence>(data[at + 20])};
    }

    CallQualifier qualifier(std::size_t at) const {
        // Tags follow Window::qualifier: 0 to 2 carry one text, 3 and 4 two, and no tag above 4
        // passes, so default means tag 4.
        switch (data[at]) {
            case 0: return BareCall{string(at + 4)};
            case 1: return SelfMethodCall{string(at + 4)};
            case 2: return SuperMethodCall{string(at + 4)};
            case 3: return AttributeCall{string(at + 4), string(at + 12)};
            default: return ComplexReceiverCall{string(at + 4), string(at + 12)};
        }
    }

    std::vector<Node> nodes(std::size_t header) const {
        return vector<Node>(header, 32, [&](std::size_t at) { return node(at); });
    }

    // nodes(header), decoded in up to `parts` ranges of at least
    // `least_per_part` nodes on threads of their own (the first on this
    // one), each copying its texts into blocks of its own.
    std::vector<Node> nodes_in_parts(std::size_t header, std::size_t parts, std::size_t least_per_part) const {
        const std::size_t n = count(header);
        const std::size_t first = target(header);
        // Sized up front, so each range assigns only its own indices and no thread resizes the
        // vector others write to.
        std::vector<Node> out(n);
        // Each part gets at least least_per_part nodes. With 10000 nodes, 4 parts and 4096, n /
        // least_per_part is 2 and step is 5000, so a task decodes 5000..9999 and this thread
        // 0..4999. With 0 nodes there is one part with step 1, and nothing runs.
        parts = std::clamp<std::size_t>(n / least_per_part, 1, parts);
        const std::size_t step = std::max<std::size_t>(1, (n + parts - 1) / parts);
        auto decode_range = [&](std::size_t from, std::size_t to) {
            // Each range copies its texts into a TextBlocks of its own, so no two threads write
            // one block set.
            TextBlocks own;
            const Reader part{data, &own};
            for (std::size_t i = from; i < to; ++i) out[i] = part.node(first + i * 32);
        };
        std::vector<std::future<void>> others;
        for (std::size_t from = step; from < n; from += step) {
            // A thread the system cannot start leaves its range to this one.
            others.push_back(std::async(std::launch::async | std::launch::deferred, decode_range, from,
                                        std::min(n, from + step)));
        }
        // This thread takes the first range while the others run. get() then waits for each task,
        // runs any deferred one here, and rethrows anything a task threw.
        decode_range(0, std::min(n, step));
        for (auto& other : others) other.get();
        return out;
    }

    std::vector<Edge> edges(std::size_t header) const {
        return vector<Edge>(header, 24, [&](std::size_t at) { return edge(at); });
    }

    UnlinkedCalls calls(std::size_t header) const {
        const std::size_t n = count(header);
        const std::size_t first = target(header);
        UnlinkedCalls out;
        out.entries.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Each 32-byte record holds a u64 at +0, the form tag at +8 and texts at +12 and, for
            // forms 3 and 4, +20. This is the qualifier layout Window checked at +8.
            const std::size_t at = first + i * 32;
            const std::uint8_t form = data[at + 8];
            append_unlinked_call(out, UnlinkedCallView{read_u64(data + at), form, string_view(at + 12),
                                                       form >= 3 ? string_view(at + 20) : std::string_view()});
        }
        return out;
    }

    std::vector<UnresolvedRef> refs(std::size_t header) const {
        // Each 40-byte record holds u64s at +0 and +8, a qualifier with its tag at +16 and texts
        // at +20 and +28, and a u32 at +36.
        return vector<UnresolvedRef>(header, 40, [&](std::size_t at) {
            return UnresolvedRef{read_u64(data + at), read_u64(data + at + 8), qualifier(at + 16),
                                 read_u32(data + at + 36)};
        });
    }

    // One element of each map's vector (16 bytes each).
    IdText id_text(std::size_t at) const { return IdText(read_u64(data + at), string(at + 8)); }
    IdKind id_kind(std::size_t at) const { return IdKind(read_u64(data + at), read_u32(data + at + 8)); }
    IdParent id_parent(std::size_t at) const { return IdParent(read_u64(data + at), read_u64(data + at + 8)); }
    // A parent id at +0, then a nested array header at +8 whose 8-byte child ids are read in
    // order.
    IdChildren id_children(std::size_t at) const {
        return IdChildren(read_u64(data + at),
                          vector<NodeId>(at + 8, 8, [&](std::size_t id) { return read_u64(data + id); }));
    }
    std::pair<std::string, NodeId> named_id(std::size_t at) const {
        return std::pair<std::string, NodeId>(string(at), read_u64(data + at + 8));
    }

    NamedIds named_ids(std::size_t header) const {
        return vector<std::pair<std::string, NodeId>>(header, 16, [&](std::size_t at) { return named_id(at); });
    }

    // Each 16-byte record is a scope id at +0 and the header of its own name-to-id vector at +8.
    std::vector<std::pair<NodeId, NamedIds>> scope_map(std::size_t header) const {
        return vector<std::pair<NodeId, NamedIds>>(header, 16, [&](std::size_t at) {
            return std::pair<NodeId, NamedIds>(read_u64(data + at), named_ids(at + 8));
        });
    }

    std::vector<ReservedEntry> reserved(std::size_t header) const {
        // Reserved entries are 12-byte records: a u32 at +0 and a string at +4.
        return vector<ReservedEntry>(header, 12, [&](std::size_t at) {
            return ReservedEntry{read_u32(data + at), string(at + 4)};
        });
    }

    // Fills `map` straight from the 16-byte elements of the vector at the
    // header: reserved for their count and assigned in stored order, as
    // filling it from the decoded vector does, so that it iterates alike.
    template <class Map, class Element>
    void fill(Map& map, std::size_t header, Element element) const {
        const std::size_t n = count(header);
        const std::size_t at = target(header);
        map.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            // A key stored twice keeps the later element's value, because insert_or_assign
            // overwrites.
            auto [key, value] = element(at + i * 16);
            map.insert_or_assign(std::move(key), std::move(value));
        }
    }

    void fill_scope_map(std::unordered_map<NodeId, NameIndex>& map, std::size_t header) const {
        fill(map, header, [&](std::size_t at) {
            // The nested name indexes are filled the same way, so each NameIndex also follows
            // stored order.
            NameIndex names;
            fill(names, at + 8, [&](std::size_t name) { return named_id(name); });
            return std::pair<NodeId, NameIndex>(read_u64(data + at), std::move(names));
        });
    }
};

}  // namespace

bool validate_shard(std::string_view image, std::size_t root_at) {
    // Written so that root_at + 152 is never computed: an image too short for the root past
    // root_at fails here.
    if (root_at > image.size() || image.size() - root_at < shard_root_size) return false;
    // high starts at the root, so every piece must lie wholly before it.
    Window w{reinterpret_cast<const std::uint8_t*>(image.data()), 0, root_at};
    const std::size_t r = root_at;
    // The root holds magic and version at +0 and +4, read by shard_root_magic and
    // shard_root_format_version rather than checked here. Then come the domain at +8, the reserved
    // vectors, the repo at +40, nodes, edges and eleven more vectors up to +144. Since low only
    // rises, pieces must appear in the image in this field order.
    if (!w.string(r + 8)) return false;
    for (std::size_t header : {r + 16, r + 24, r + 32}) {
        if (!w.array(header, 12, 4, [&](std::size_t at) { return w.string(at + 4); })) {
            return false;
        }
    }
    if (!w.array(r + 48, 32, 8, [&](std::size_t at) { return validate_node(w, at); })) {
        return false;
    }
    // Edges have no pieces; only the confidence byte at +20 is checked.
    if (!w.array(r + 56, 24, 8, [&](std::size_t at) { return w.data[at + 20] <= 2; })) {
        return false;
    }
    for (std::size_t header : {r + 64, r + 72}) {
        // names and qnames: 16-byte (id, text) records with the text at +8.
        if (!w.array(header, 16, 8, [&](std::size_t at) { return w.string(at + 8); })) {
            return false;
        }
    }
    if (!w.plain_array<16, 8>(r + 80) || !w.plain_array<16, 8>(r + 88)) return false;
    // Each children record nests an 8-byte id array whose header sits at +8.
    if (!w.array(r + 96, 16, 8, [&](std::size_t at) { return w.plain_array<8, 8>(at + 8); })) {
        return false;
    }
    if (!w.named_ids(r + 104)) return false;
    for (std::size_t header : {r + 112, r + 120, r + 128}) {
        if (!w.array(header, 16, 8, [&](std::size_t at) { return w.named_ids(at + 8); })) {
            return false;
        }
    }
    // Unresolved calls keep their qualifier at +8 and refs at +16, matching Reader::calls and
    // Reader::refs.
    if (!w.array(r + 136, 32, 8, [&](std::size_t at) { return w.qualifier(at + 8); })) {
        return false;
    }
    return w.array(r + 144, 40, 8, [&](std::size_t at) { return w.qualifier(at + 16); });
}

std::optional<ShardRoot> access_shard_root(std::string_view image) {
    if (image.size() < shard_root_size) return std::nullopt;
    // The root must end the image. A 1000-byte image puts it at 848, a multiple of 8, which is
    // accepted; a 1001-byte image gives 849 and is refused.
    const std::size_t at = image.size() - shard_root_size;
    if (at % 8 != 0) return std::nullopt;
    if (!validate_shard(image, at)) return std::nullopt;
    return ShardRoot{image, at};
}

std::array<std::uint8_t, 4> shard_root_magic(const ShardRoot& root) {
    std::array<std::uint8_t, 4> magic{};
    std::memcpy(magic.data(), root.image.data() + root.at, 4);
    return magic;
}

std::uint32_t shard_root_format_version(const ShardRoot& root) {
    return read_u32(reinterpret_cast<const std::uint8_t*>(root.image.data()) + root.at + 4);
}

GraphShard decode_shard(const ShardRoot& root) {
    // Decodes every root field in the order validate_shard checked them; cell texts go into these
    // local blocks through Reader::text.
    TextBlocks blocks;
    const Reader in{reinterpret_cast<const std::uint8_t*>(root.image.data()), &blocks};
    const std::size_t r = root.at;
    GraphShard shard;
    shard.magic = shard_root_magic(root);
    shard.format_version = shard_root_format_version(root);
    shard.domain = in.string(r + 8);
    shard.reserved1 = in.reserved(r + 16);
    shard.reserved2 = in.reserved(r + 24);
    shard.reserved3 = in.reserved(r + 32);
    shard.repo = read_u64(in.data + r + 40);
    shard.nodes = in.nodes(r + 48);
    shard.edges = in.edges(r + 56);
    shard.names = in.vector<IdText>(r + 64, 16, [&](std::size_t at) { return in.id_text(at); });
    shard.qnames = in.vector<IdText>(r + 72, 16, [&](std::size_t at) { return in.id_text(at); });
    shard.kinds = in.vector<IdKind>(r + 80, 16, [&](std::size_t at) { return in.id_kind(at); });
    shard.parents = in.vector<IdParent>(r + 88, 16, [&](std::size_t at) { return in.id_parent(at); });
    shard.children = in.vector<IdChildren>(r + 96, 16, [&](std::size_t at) { return in.id_children(at); });
    shard.module_index = in.named_ids(r + 104);
    shard.module_members = in.scope_map(r + 112);
    shard.class_methods = in.scope_map(r + 120);
    shard.imported_names = in.scope_map(r + 128);
    shard.unresolved_calls = in.calls(r + 136);
    shard.unresolved_refs = in.refs(r + 144);
    return shard;
}

RepoGraph decode_shard_graph(const ShardRoot& root) {
    TextBlocks blocks;
    const Reader in{reinterpret_cast<const std::uint8_t*>(root.image.data()), &blocks};
    const std::size_t r = root.at;
    RepoGraph graph;
    // Unlike decode_shard, this reads no magic, version, domain or reserved entries, and puts the
    // map vectors straight into the graph's hash maps.
    graph.repo = read_u64(in.data + r + 40);
    // The parts read the checked image and fill members of their own, so the
    // tables, the links and ranges of the nodes decode on threads of their
    // own, and the page faults of their fresh memory run on several cores.
    // Each fills in stored order, as one thread would. A thread the system
    // cannot start leaves its part to this thread; declared after the graph,
    // a part still running is waited for before the graph goes.
    auto nav = std::async(std::launch::async | std::launch::deferred, [&] {
        // Each task writes only its own graph members and reads the image through the shared const
        // Reader.
        in.fill(graph.nav.names, r + 64, [&](std::size_t at) { return in.id_text(at); });
        in.fill(graph.nav.qnames, r + 72, [&](std::size_t at) { return in.id_text(at); });
        in.fill(graph.nav.kinds, r + 80, [&](std::size_t at) { return in.id_kind(at); });
        in.fill(graph.nav.parents, r + 88, [&](std::size_t at) { return in.id_parent(at); });
        in.fill(graph.nav.children, r + 96, [&](std::size_t at) { return in.id_children(at); });
    });
    auto scopes = std::async(std::launch::async | std::launch::deferred, [&] {
        in.fill(graph.module_index, r + 104, [&](std::size_t at) { return in.named_id(at); });
        in.fill_scope_map(graph.module_members, r + 112);
        in.fill_scope_map(graph.class_methods, r + 120);
        in.fill_scope_map(graph.imported_names, r + 128);
    });
    auto links = std::async(std::launch::async | std::launch::deferred, [&] {
        graph.edges = in.edges(r + 56);
        graph.unresolved_calls = in.calls(r + 136);
        graph.unresolved_refs = in.refs(r + 144);
    });
    // Up to 4 parts of at least 4096 nodes: 20000 nodes give 4 parts of 5000, 9000 give 2 of 4500,
    // and fewer than 8192 stay on this thread.
    graph.nodes = in.nodes_in_parts(r + 48, 4, 4096);
    // A task that was deferred runs here on this thread, and get rethrows anything a task threw,
    // before the graph is returned.
    nav.get();
    scopes.get();
    links.get();
    return graph;
}

}  // namespace tarnwick
