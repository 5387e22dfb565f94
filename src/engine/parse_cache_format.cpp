#include "engine/parse_cache_format.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <memory_resource>
#include <thread>

#include "engine/utf8_text.h"
#include "model/records.h"

namespace tarnwick {
namespace {

// ---- encoding ---------------------------------------------------------------

// Counts the bytes a value needs.
struct SizeSink {
    std::size_t size = 0;
    void bytes(const void*, std::size_t n) { size += n; }
    void begin_checked() {}
    std::uint64_t end_checked() { return 0; }
};

// Appends into a buffer sized by the size pass.
struct BufferSink {
    std::string& out;
    Result<Unit> status = Unit{};
    std::size_t checked_from = 0;
    void bytes(const void* data, std::size_t n) { out.append(static_cast<const char*>(data), n); }
    // The checksum of what was put in between.
    void begin_checked() { checked_from = out.size(); }
    std::uint64_t end_checked() { return content_hash(std::string_view(out).substr(checked_from)); }
};

// Writes into a file through a bounded buffer, so that a save never holds a
// second copy of the cache: long runs of bytes the cache already holds go to
// the file as they lie. The first failure ends the writing.
struct FileSink {
    static constexpr std::size_t buffer_limit = std::size_t{1} << 20;
    // Shorter runs are copied into the buffer: fewer, larger writes.
    static constexpr std::size_t shortest_referred = 4096;
    AtomicFileWrite& file;
    std::string buffer = {};
    Result<Unit> status = Unit{};
    // The bytes since begin_checked pass through it on their way.
    std::optional<ContentHashStream> checked = {};

    void begin_checked() { checked = content_hash_start(); }

    std::uint64_t end_checked() {
        const std::uint64_t digest = content_hash_digest(*checked);
        checked.reset();
        return digest;
    }

    void flush() {
        if (status.ok() && !buffer.empty()) status = append_atomic_write(file, buffer);
        buffer.clear();
    }

    void bytes(const void* data, std::size_t n) {
        if (checked) content_hash_add(*checked, data, n);
        buffered(std::string_view(static_cast<const char*>(data), n));
    }

    void stored(std::string_view run) {
        if (checked) content_hash_add(*checked, run.data(), run.size());
        if (run.size() < shortest_referred) return buffered(run);
        referred(run);
    }

  private:
    void buffered(std::string_view run) {
        if (buffer.size() + run.size() > buffer_limit) flush();
        if (run.size() > buffer_limit) return referred(run);
        if (status.ok()) buffer.append(run);
    }

    void referred(std::string_view run) {
        flush();
        if (status.ok()) status = append_atomic_write(file, run);
    }
};

// A run of bytes the cache holds (stored or encoded), copied as it is.
template <class Sink>
void put_stored_run(Sink& sink, std::string_view run) {
    if constexpr (std::is_same_v<Sink, FileSink>) {
        sink.stored(run);
    } else {
        sink.bytes(run.data(), run.size());
    }
}

// An entry's encoding kept in the cache's scratch file, copied as it is.
template <class Sink>
void put_scratch_run(Sink& sink, const ParseCache& cache, ScratchRange range) {
    if constexpr (std::is_same_v<Sink, SizeSink>) {
        sink.size += range.size;
    } else {
        auto read = read_scratch_range(cache, range, [&](std::string_view piece) { put_stored_run(sink, piece); });
        if (!read.ok() && sink.status.ok()) sink.status = fail(read.error());
    }
}

template <class Sink>
void put_u32(Sink& sink, std::uint32_t value) {
    unsigned char b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(value >> (8 * i));
    sink.bytes(b, 4);
}

template <class Sink>
void put_u64(Sink& sink, std::uint64_t value) {
    unsigned char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(value >> (8 * i));
    sink.bytes(b, 8);
}

template <class Sink>
void put_u8(Sink& sink, std::uint8_t value) {
    sink.bytes(&value, 1);
}

template <class Sink>
void put_string(Sink& sink, std::string_view text) {
    put_u64(sink, text.size());
    sink.bytes(text.data(), text.size());
}

template <class Sink>
void put_optional_string(Sink& sink, const std::optional<std::string>& text) {
    if (!text) {
        put_u8(sink, 0);
        return;
    }
    put_u8(sink, 1);
    put_string(sink, *text);
}

template <class Sink>
void put_confidence(Sink& sink, Confidence confidence) {
    put_u32(sink, static_cast<std::uint32_t>(confidence));
}

template <class Sink>
void put_cell(Sink& sink, const Cell& cell) {
    put_u32(sink, cell.kind);
    put_u32(sink, static_cast<std::uint32_t>(cell.payload.index()));
    if (const auto* text = std::get_if<TextPayload>(&cell.payload)) {
        put_string(sink, text->text);
    } else if (const auto* json = std::get_if<JsonPayload>(&cell.payload)) {
        put_string(sink, json->json);
    } else {
        const Bytes& bytes = std::get<BytesPayload>(cell.payload).bytes;
        put_u64(sink, bytes.size());
        sink.bytes(bytes.data(), bytes.size());
    }
}

template <class Sink>
void put_node(Sink& sink, const Node& node) {
    put_u64(sink, node.id);
    put_u64(sink, node.repo);
    put_confidence(sink, node.confidence);
    put_u64(sink, node.cells.size());
    for (const Cell& cell : node.cells) put_cell(sink, cell);
}

template <class Sink>
void put_edge(Sink& sink, const Edge& edge) {
    put_u64(sink, edge.from);
    put_u64(sink, edge.to);
    put_u32(sink, edge.category);
    put_confidence(sink, edge.confidence);
}

template <class Sink>
void put_import(Sink& sink, const ImportStmt& stmt) {
    put_string(sink, stmt.from_module);
    put_u32(sink, static_cast<std::uint32_t>(stmt.target.index()));
    if (const auto* module = std::get_if<ModuleImport>(&stmt.target)) {
        put_string(sink, module->path);
        put_optional_string(sink, module->alias);
    } else if (const auto* symbol = std::get_if<SymbolImport>(&stmt.target)) {
        put_string(sink, symbol->module);
        put_string(sink, symbol->name);
        put_optional_string(sink, symbol->alias);
        put_u32(sink, symbol->level);
    } else {
        const auto& path = std::get<PathImport>(stmt.target);
        put_string(sink, path.path);
        put_optional_string(sink, path.alias);
    }
}

template <class Sink>
void put_qualifier(Sink& sink, const CallQualifier& qualifier) {
    put_u32(sink, static_cast<std::uint32_t>(qualifier.index()));
    std::visit(
        [&](const auto& call) {
            using T = std::decay_t<decltype(call)>;
            if constexpr (std::is_same_v<T, AttributeCall>) {
                put_string(sink, call.base);
                put_string(sink, call.name);
            } else if constexpr (std::is_same_v<T, ComplexReceiverCall>) {
                put_string(sink, call.receiver);
                put_string(sink, call.name);
            } else {
                put_string(sink, call.name);
            }
        },
        qualifier);
}

template <class Sink>
void put_nav(Sink& sink, const CodeNav& nav) {
    put_u64(sink, nav.names.size());
    for (const auto& [id, name] : nav.names) {
        put_u64(sink, id);
        put_string(sink, name);
    }
    put_u64(sink, nav.qnames.size());
    for (const auto& [id, qname] : nav.qnames) {
        put_u64(sink, id);
        put_string(sink, qname);
    }
    put_u64(sink, nav.kinds.size());
    for (const auto& [id, kind] : nav.kinds) {
        put_u64(sink, id);
        put_u32(sink, kind);
    }
    put_u64(sink, nav.parents.size());
    for (const auto& [child, parent] : nav.parents) {
        put_u64(sink, child);
        put_u64(sink, parent);
    }
    put_u64(sink, nav.children.size());
    for (const auto& [parent, children] : nav.children) {
        put_u64(sink, parent);
        put_u64(sink, children.size());
        for (const NodeId child : children) put_u64(sink, child);
    }
}

template <class Sink>
void put_file_parse(Sink& sink, const FileParse& parse) {
    put_u64(sink, parse.nodes.size());
    for (const Node& node : parse.nodes) put_node(sink, node);
    put_u64(sink, parse.edges.size());
    for (const Edge& edge : parse.edges) put_edge(sink, edge);
    put_u64(sink, parse.imports.size());
    for (const ImportStmt& stmt : parse.imports) put_import(sink, stmt);
    // A parse's calls are those it holds as Calls, then those packed for
    // linking (a parse encoded after the build packed it loses none).
    put_u64(sink, parse.calls.size() + unlinked_call_count(parse.packed_calls));
    for (const auto& [caller, qualifier] : parse.calls) {
        put_u64(sink, caller);
        put_qualifier(sink, qualifier);
    }
    for (std::size_t at = 0; at < unlinked_call_count(parse.packed_calls); ++at) {
        const UnlinkedCallView call = unlinked_call_at(parse.packed_calls, at);
        put_u64(sink, call.caller);
        put_u32(sink, call.form);
        put_string(sink, call.first);
        if (call.form >= 3) put_string(sink, call.second);
    }
    put_u64(sink, parse.unresolved.size());
    for (const UnresolvedRef& ref : parse.unresolved) {
        put_u64(sink, ref.from);
        put_u64(sink, ref.from_module);
        put_qualifier(sink, ref.qualifier);
        put_u32(sink, ref.category);
    }
    put_u64(sink, parse.type_extensions.size());
    for (const NodeId id : parse.type_extensions) put_u64(sink, id);
    put_nav(sink, parse.nav);
    put_u64(sink, parse.properties.size());
    for (const NodeId id : parse.properties) put_u64(sink, id);
}

// Declared with the decoding below, which it mirrors.
template <class Sink>
void put_stored_parse(Sink& sink, std::string_view stored, const StoredParseBytes& place);

// What follows an entry's length: its path, content hash, language and
// parse.
template <class Sink>
void put_entry_body(Sink& sink, const ParseCache& cache, const std::string& path, const CacheEntry& entry) {
    put_string(sink, path);
    put_u64(sink, entry.content_hash);
    put_string(sink, entry.language);
    if (const auto stored = stored_parse_bytes(cache, entry)) {
        put_stored_parse(sink, *stored, *entry.stored);
    } else if (entry.scratch) {
        put_scratch_run(sink, cache, *entry.scratch);
    } else if (entry.parse_taken) {
        put_stored_run(sink, entry.encoded);
    } else {
        put_file_parse(sink, entry.parse);
    }
}

// The file opens with the cache's context and entry count, then their
// checksum; each entry is its body's length, the body, then the body's
// checksum. The length lets a reader step past a damaged entry to the next.
template <class Sink>
void put_cache(Sink& sink, const ParseCache& cache) {
    std::string head;
    BufferSink head_sink{head};
    put_string(head_sink, cache.version);
    put_string(head_sink, cache.repo_canonical);
    put_string(head_sink, cache.go_prefix);
    put_u64(head_sink, cache.entries.size());
    sink.bytes(head.data(), head.size());
    put_u64(sink, content_hash(head));
    for (const auto& [path, entry] : cache.entries) {
        SizeSink body;
        put_entry_body(body, cache, path, entry);
        put_u64(sink, body.size);
        sink.begin_checked();
        put_entry_body(sink, cache, path, entry);
        put_u64(sink, sink.end_checked());
    }
}

// ---- decoding ---------------------------------------------------------------

constexpr std::size_t reserve_budget = 1048576;

// What one element of each hashed collection is counted as, in memory, when
// its count sets how much to reserve ahead.
constexpr std::size_t text_element_size = sizeof(NodeId) + sizeof(std::string) + 16;
constexpr std::size_t kind_element_size = 32;
constexpr std::size_t parent_element_size = 32;
constexpr std::size_t children_element_size = sizeof(NodeId) + sizeof(std::vector<NodeId>) + 16;
constexpr std::size_t property_element_size = 24;
// A cache entry: fixed at what it was when files were first written, since
// the reserve of the entry map decides the order entries are saved in, and
// that order must not move with the size of the records in memory.
constexpr std::size_t cache_entry_element_size = 544;

struct Reader {
    std::string_view data;
    std::size_t pos = 0;
    std::string error;
    // The cells' texts are copied into these, not allocated one by one.
    TextBlocks* blocks = nullptr;
    // Set when a map read holds fewer elements than its count: a key repeated.
    bool keys_repeat = false;

    bool failed() const { return !error.empty(); }

    bool fail_eof() {
        if (error.empty()) error = "io error: unexpected end of file";
        return false;
    }

    bool take(std::size_t n, const char*& out) {
        if (failed()) return false;
        if (data.size() - pos < n) return fail_eof();
        out = data.data() + pos;
        pos += n;
        return true;
    }

    bool u8(std::uint8_t& value) {
        const char* p = nullptr;
        if (!take(1, p)) return false;
        value = static_cast<std::uint8_t>(p[0]);
        return true;
    }

    bool u32(std::uint32_t& value) {
        const char* p = nullptr;
        if (!take(4, p)) return false;
        value = 0;
        for (int i = 0; i < 4; ++i) value |= std::uint32_t(static_cast<unsigned char>(p[i])) << (8 * i);
        return true;
    }

    bool u64(std::uint64_t& value) {
        const char* p = nullptr;
        if (!take(8, p)) return false;
        value = 0;
        for (int i = 0; i < 8; ++i) value |= std::uint64_t(static_cast<unsigned char>(p[i])) << (8 * i);
        return true;
    }

    bool string_bytes(std::string_view& out) {
        std::uint64_t length = 0;
        if (!u64(length)) return false;
        if (length > data.size() - pos) return fail_eof();
        const std::string_view bytes = data.substr(pos, static_cast<std::size_t>(length));
        if (!is_valid_utf8(bytes)) {
            error = "invalid utf-8 sequence in string";
            return false;
        }
        out = bytes;
        pos += static_cast<std::size_t>(length);
        return true;
    }

    bool string(std::string& out) {
        std::string_view bytes;
        if (!string_bytes(bytes)) return false;
        out.assign(bytes);
        return true;
    }

    bool string(SharedText& out) {
        std::string_view bytes;
        if (!string_bytes(bytes)) return false;
        out = blocks != nullptr ? copy_into_blocks(*blocks, bytes) : SharedText(bytes);
        return true;
    }

    bool byte_string(Bytes& out) {
        std::uint64_t length = 0;
        if (!u64(length)) return false;
        if (length > data.size() - pos) return fail_eof();
        const auto* begin = reinterpret_cast<const std::uint8_t*>(data.data() + pos);
        out.assign(begin, begin + length);
        pos += static_cast<std::size_t>(length);
        return true;
    }

    bool variant(std::uint32_t& index, std::uint32_t count) {
        if (!u32(index)) return false;
        if (index >= count) {
            error = "invalid value: integer `" + std::to_string(index) +
                    "`, expected variant index 0 <= i < " + std::to_string(count);
            return false;
        }
        return true;
    }

    bool optional_string(std::optional<std::string>& out) {
        std::uint8_t tag = 0;
        if (!u8(tag)) return false;
        if (tag == 0) {
            out.reset();
            return true;
        }
        if (tag != 1) {
            error = "invalid value: integer `" + std::to_string(tag) + "`, expected tag 0 or 1 of an option";
            return false;
        }
        std::string text;
        if (!string(text)) return false;
        out = std::move(text);
        return true;
    }

    bool confidence(Confidence& out) {
        std::uint32_t index = 0;
        if (!variant(index, 3)) return false;
        out = static_cast<Confidence>(index);
        return true;
    }

    // A count whose elements, as held in memory, are element_size bytes.
    bool count(std::uint64_t& n, std::size_t& reserve, std::size_t element_size) {
        if (!u64(n)) return false;
        const std::uint64_t cap = reserve_budget / std::max<std::size_t>(element_size, 1);
        reserve = static_cast<std::size_t>(std::min<std::uint64_t>(n, cap));
        return true;
    }
};

template <class T, class ReadOne>
bool read_vector(Reader& in, std::vector<T>& out, ReadOne&& read_one) {
    std::uint64_t n = 0;
    std::size_t reserve = 0;
    if (!in.count(n, reserve, sizeof(T))) return false;
    out.reserve(reserve);
    for (std::uint64_t i = 0; i < n; ++i) {
        T value{};
        if (!read_one(value)) return false;
        out.push_back(std::move(value));
    }
    return true;
}

bool read_cell(Reader& in, Cell& cell) {
    std::uint32_t index = 0;
    if (!in.u32(cell.kind) || !in.variant(index, 3)) return false;
    if (index == 0) {
        TextPayload text;
        if (!in.string(text.text)) return false;
        cell.payload = std::move(text);
    } else if (index == 1) {
        JsonPayload json;
        if (!in.string(json.json)) return false;
        cell.payload = std::move(json);
    } else {
        BytesPayload bytes;
        if (!in.byte_string(bytes.bytes)) return false;
        cell.payload = std::move(bytes);
    }
    return true;
}

bool read_node(Reader& in, Node& node) {
    return in.u64(node.id) && in.u64(node.repo) && in.confidence(node.confidence) &&
           read_vector(in, node.cells, [&](Cell& cell) { return read_cell(in, cell); });
}

bool read_edge(Reader& in, Edge& edge) {
    return in.u64(edge.from) && in.u64(edge.to) && in.u32(edge.category) &&
           in.confidence(edge.confidence);
}

bool read_import(Reader& in, ImportStmt& stmt) {
    std::uint32_t index = 0;
    if (!in.string(stmt.from_module) || !in.variant(index, 3)) return false;
    if (index == 0) {
        ModuleImport module;
        if (!in.string(module.path) || !in.optional_string(module.alias)) return false;
        stmt.target = std::move(module);
    } else if (index == 2) {
        PathImport path;
        if (!in.string(path.path) || !in.optional_string(path.alias)) return false;
        stmt.target = std::move(path);
    } else {
        SymbolImport symbol;
        if (!in.string(symbol.module) || !in.string(symbol.name) ||
            !in.optional_string(symbol.alias) || !in.u32(symbol.level)) {
            return false;
        }
        stmt.target = std::move(symbol);
    }
    return true;
}

bool read_qualifier(Reader& in, CallQualifier& qualifier) {
    std::uint32_t index = 0;
    if (!in.variant(index, 5)) return false;
    std::string first;
    if (!in.string(first)) return false;
    switch (index) {
        case 0: qualifier = BareCall{std::move(first)}; return true;
        case 1: qualifier = SelfMethodCall{std::move(first)}; return true;
        case 2: qualifier = SuperMethodCall{std::move(first)}; return true;
        default: break;
    }
    std::string second;
    if (!in.string(second)) return false;
    if (index == 3) {
        qualifier = AttributeCall{std::move(first), std::move(second)};
    } else {
        qualifier = ComplexReceiverCall{std::move(first), std::move(second)};
    }
    return true;
}

template <class Map, class ReadEntry>
bool read_map(Reader& in, Map& map, std::size_t entry_size, ReadEntry&& read_entry) {
    std::uint64_t n = 0;
    std::size_t reserve = 0;
    if (!in.count(n, reserve, entry_size)) return false;
    map.reserve(reserve);
    const std::size_t before = map.size();
    for (std::uint64_t i = 0; i < n; ++i) {
        if (!read_entry()) return false;
    }
    if (map.size() - before != n) in.keys_repeat = true;
    return true;
}

bool read_nav(Reader& in, CodeNav& nav) {
    const auto read_texts = [&](FlatMap<NodeId, std::string>& map) {
        return read_map(in, map, text_element_size, [&] {
            NodeId id = 0;
            std::string text;
            if (!in.u64(id) || !in.string(text)) return false;
            map.insert_or_assign(id, std::move(text));
            return true;
        });
    };
    if (!read_texts(nav.names) || !read_texts(nav.qnames)) return false;
    if (!read_map(in, nav.kinds, kind_element_size, [&] {
            NodeId id = 0;
            NodeKind kind = 0;
            if (!in.u64(id) || !in.u32(kind)) return false;
            nav.kinds.insert_or_assign(id, kind);
            return true;
        })) {
        return false;
    }
    if (!read_map(in, nav.parents, parent_element_size, [&] {
            NodeId child = 0, parent = 0;
            if (!in.u64(child) || !in.u64(parent)) return false;
            nav.parents.insert_or_assign(child, parent);
            return true;
        })) {
        return false;
    }
    return read_map(in, nav.children, children_element_size, [&] {
        NodeId parent = 0;
        std::vector<NodeId> children;
        if (!in.u64(parent)) return false;
        if (!read_vector(in, children, [&](NodeId& child) { return in.u64(child); })) return false;
        nav.children.insert_or_assign(parent, std::move(children));
        return true;
    });
}

// `hashed`, when given, receives where the navigation maps begin.
bool read_file_parse(Reader& in, FileParse& parse, std::size_t* hashed = nullptr) {
    if (!read_vector(in, parse.nodes, [&](Node& node) { return read_node(in, node); })) return false;
    if (!read_vector(in, parse.edges, [&](Edge& edge) { return read_edge(in, edge); })) return false;
    if (!read_vector(in, parse.imports, [&](ImportStmt& stmt) { return read_import(in, stmt); })) return false;
    if (!read_vector(in, parse.calls, [&](Call& call) {
            return in.u64(call.first) && read_qualifier(in, call.second);
        })) {
        return false;
    }
    if (!read_vector(in, parse.unresolved, [&](UnresolvedRef& ref) {
            return in.u64(ref.from) && in.u64(ref.from_module) && read_qualifier(in, ref.qualifier) &&
                   in.u32(ref.category);
        })) {
        return false;
    }
    if (!read_vector(in, parse.type_extensions, [&](NodeId& id) { return in.u64(id); })) return false;
    if (hashed != nullptr) *hashed = in.pos;
    if (!read_nav(in, parse.nav)) return false;
    return read_map(in, parse.properties, property_element_size, [&] {
        NodeId id = 0;
        if (!in.u64(id)) return false;
        parse.properties.insert(id);
        return true;
    });
}

// ---- stored parses -----------------------------------------------------------
//
// A stored parse decodes to the parse that was encoded, but a collection is
// written in the order the decoded container iterates in, which is not always
// the order it was read in: a navigation map keeps the first place of a key
// that repeats (only a damaged file repeats one), and the property set
// iterates in its hashed order. To write what encoding the decoded parse
// writes, without decoding it, each collection is read again into a container
// that orders its elements the same way, whose elements are the element bytes
// themselves.

// Reads past what follows an element's key.
using ElementReader = bool (*)(Reader& in);

bool skip_bytes(Reader& in, std::size_t n) {
    const char* p = nullptr;
    return in.take(n, p);
}

bool skip_text(Reader& in) {
    std::uint64_t length = 0;
    return in.u64(length) && skip_bytes(in, static_cast<std::size_t>(length));
}

bool skip_kind(Reader& in) { return skip_bytes(in, 4); }
bool skip_parent(Reader& in) { return skip_bytes(in, 8); }
bool skip_nothing(Reader&) { return true; }

bool skip_children(Reader& in) {
    std::uint64_t n = 0;
    return in.u64(n) && n <= in.data.size() / 8 && skip_bytes(in, static_cast<std::size_t>(n) * 8);
}

struct HashedCollection {
    std::size_t element_size;  // as the decoder reserves for it
    ElementReader rest;
    // A navigation map: elements in the order read, a repeated key keeping
    // its place and taking the later value. Otherwise the property set.
    bool navigation_map;
};

// The navigation maps in their stored order, then the property set.
constexpr HashedCollection hashed_collections[] = {
    {text_element_size, skip_text, true},         {text_element_size, skip_text, true},
    {kind_element_size, skip_kind, true},         {parent_element_size, skip_parent, true},
    {children_element_size, skip_children, true}, {property_element_size, skip_nothing, false},
};

template <class Sink, class Elements, class Put>
bool put_collection_elements(Sink& sink, Reader& in, const HashedCollection& collection, Elements& elements,
                             Put put) {
    std::uint64_t n = 0;
    std::size_t reserve = 0;
    if (!in.count(n, reserve, collection.element_size)) return false;
    elements.reserve(reserve);
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::size_t begin = in.pos;
        NodeId key = 0;
        if (!in.u64(key) || !collection.rest(in)) return false;
        put(elements, key, in.data.substr(begin, in.pos - begin));
    }
    put_u64(sink, elements.size());
    for (const auto& [key, bytes] : elements) sink.bytes(bytes.data(), bytes.size());
    return true;
}

template <class Sink>
bool put_hashed_collection(Sink& sink, Reader& in, const HashedCollection& collection,
                           std::pmr::memory_resource& memory) {
    if (collection.navigation_map) {
        FlatMap<NodeId, std::string_view> elements;
        return put_collection_elements(sink, in, collection, elements,
                                       [](auto& map, NodeId key, auto bytes) { map.insert_or_assign(key, bytes); });
    }
    // Only the allocator differs from the decoded set's, never the order.
    std::pmr::unordered_map<NodeId, std::string_view> elements(&memory);
    return put_collection_elements(sink, in, collection, elements,
                                   [](auto& map, NodeId key, auto bytes) { map.emplace(key, bytes); });
}

template <class Sink>
void put_stored_parse(Sink& sink, std::string_view stored, const StoredParseBytes& place) {
    const std::size_t hashed = place.hashed - place.begin;
    // The size pass counts a stored parse at its stored size, which the write
    // pass keeps unless a collection repeats a key: that one is counted as
    // the write pass writes it.
    if constexpr (std::is_same_v<Sink, SizeSink>) {
        if (!place.keys_repeat) return sink.bytes(stored.data(), stored.size());
    }
    {
        put_stored_run(sink, stored.substr(0, hashed));
        Reader in{stored, hashed, {}};
        std::pmr::monotonic_buffer_resource memory;
        for (const HashedCollection& collection : hashed_collections) {
            // The bytes were checked when they were read, and are never changed.
            if (!put_hashed_collection(sink, in, collection, memory)) return;
        }
    }
}

}  // namespace

namespace {

constexpr std::string_view parse_no_longer_held = "a parse was taken from the cache and is no longer stored";

}  // namespace

Result<std::string> encode_parse_cache(const ParseCache& cache) {
    if (!cache_holds_every_parse(cache)) return fail(std::string(parse_no_longer_held));
    SizeSink size;
    put_cache(size, cache);
    std::string out;
    out.reserve(size.size);
    BufferSink sink{out};
    put_cache(sink, cache);
    if (!sink.status.ok()) return fail(sink.status.error());
    return out;
}

Result<Unit> write_parse_cache(const ParseCache& cache, AtomicFileWrite& file) {
    if (!cache_holds_every_parse(cache)) return fail(std::string(parse_no_longer_held));
    FileSink sink{file};
    sink.buffer.reserve(FileSink::buffer_limit);
    put_cache(sink, cache);
    sink.flush();
    return sink.status;
}

std::string encode_file_parse(const FileParse& parse) {
    SizeSink size;
    put_file_parse(size, parse);
    std::string out;
    out.reserve(size.size);
    BufferSink sink{out};
    put_file_parse(sink, parse);
    return out;
}

namespace {

// ---- finding the entries of a cache file ---------------------------------------
//
// The entries are found first by stepping over each one's length, then
// checked and decoded on several threads, then put into the cache in file
// order, so the cache is what decoding them one after the other gives.

struct FoundEntry {
    std::string path;
    CacheEntry entry;
    std::size_t end = 0;  // of its parse
    // For an entry of the cache file: where its body (path, content hash,
    // language, parse) begins, and the checksum that follows it, both read
    // when it is decoded. A journal's entry was checked with its record.
    std::optional<std::size_t> body;
    std::uint64_t checksum = 0;
    bool whole = false;  // checked and decoded
};

// Checks and reads what precedes a cache file entry's parse.
bool read_entry_head(std::string_view bytes, FoundEntry& found) {
    const std::size_t begin = *found.body;
    if (content_hash(bytes.substr(begin, found.end - begin)) != found.checksum) return false;
    Reader in{bytes.substr(0, found.end), begin, {}};
    if (!in.string(found.path) || !in.u64(found.entry.content_hash) || !in.string(found.entry.language)) return false;
    found.entry.stored = StoredParseBytes{in.pos, 0, 0};
    return true;
}

// Decodes the entries [first, last), each from where it was found; an entry
// that fails its checksum or does not decode is marked so and left out.
bool decode_found_entries(std::string_view bytes, std::vector<FoundEntry>& found, std::size_t first,
                          std::size_t last) {
    TextBlocks blocks;
    bool all = true;
    for (std::size_t i = first; i < last; ++i) {
        FoundEntry& next = found[i];
        if (next.body && !read_entry_head(bytes, next)) {
            all = false;
            continue;
        }
        CacheEntry& entry = next.entry;
        Reader in{bytes.substr(0, next.end), entry.stored->begin, {}, &blocks};
        next.whole = read_file_parse(in, entry.parse, &entry.stored->hashed) && in.pos == next.end;
        entry.stored->end = in.pos;
        entry.stored->keys_repeat = in.keys_repeat;
        all = all && next.whole;
    }
    return all;
}

// Threads that decode a cache's parses; a small cache is decoded on this one.
std::size_t decoding_threads(std::size_t bytes) {
    constexpr std::size_t bytes_per_thread = std::size_t{8} << 20;
    const std::size_t cores = std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
    return std::clamp<std::size_t>(bytes / bytes_per_thread, 1, std::min<std::size_t>(cores, 7));
}

// Decodes every found parse, on as many threads as decoding_threads gives,
// each taking a run of entries of about equal bytes; true when every one
// was whole.
bool decode_found(std::string_view bytes, std::vector<FoundEntry>& found) {
    const std::size_t threads = std::min(decoding_threads(bytes.size()), std::max<std::size_t>(found.size(), 1));
    std::vector<std::size_t> bounds{0};
    const std::size_t share = bytes.size() / threads + 1;
    for (std::size_t i = 0; i < found.size() && bounds.size() < threads; ++i) {
        if (found[i].end >= share * bounds.size()) bounds.push_back(i + 1);
    }
    bounds.push_back(found.size());
    std::vector<std::future<bool>> others;
    for (std::size_t run = 1; run + 1 < bounds.size(); ++run) {
        // A thread the system cannot start leaves its run to this one.
        others.push_back(std::async(std::launch::async | std::launch::deferred, decode_found_entries, bytes,
                                    std::ref(found), bounds[run], bounds[run + 1]));
    }
    bool ok = decode_found_entries(bytes, found, bounds[0], bounds[1]);
    for (std::future<bool>& other : others) ok = other.get() && ok;
    return ok;
}

constexpr std::size_t checksum_size = 8;

// The fewest bytes an entry's body takes: an empty path and language, a
// content hash and an empty parse.
std::size_t smallest_entry_body() { return 3 * sizeof(std::uint64_t) + encode_file_parse(FileParse{}).size(); }

// Where each entry of a cache file lies, from `in` just past the head. A
// length that runs past the end (a file cut short, or a damaged length)
// ends the list: the entries after it cannot be found. A length too short
// for any entry is stepped over unkept: a forged count over a run of zeros
// would otherwise keep one found entry, far larger than its 16 bytes, for
// each of them.
std::vector<FoundEntry> find_entries(Reader& in, std::uint64_t count) {
    std::vector<FoundEntry> found;
    const std::size_t smallest = smallest_entry_body();
    std::uint64_t length = 0;
    for (std::uint64_t i = 0; i < count && in.u64(length); ++i) {
        const std::size_t left = in.data.size() - in.pos;
        if (left < checksum_size || length > left - checksum_size) break;
        if (length < smallest) {
            in.pos += static_cast<std::size_t>(length) + checksum_size;
            continue;
        }
        FoundEntry next;
        next.body = in.pos;
        next.end = in.pos + static_cast<std::size_t>(length);
        in.pos = next.end;
        if (!in.u64(next.checksum)) break;
        found.push_back(std::move(next));
    }
    return found;
}

}  // namespace

Result<ParseCache> decode_parse_cache(std::string_view bytes) {
    Reader in{bytes, 0, {}};
    ParseCache cache;
    std::uint64_t count = 0;
    std::size_t reserve = 0;
    std::uint64_t checksum = 0;
    if (!in.string(cache.version) || !in.string(cache.repo_canonical) || !in.string(cache.go_prefix) ||
        !in.count(count, reserve, cache_entry_element_size)) {
        return fail(in.error.empty() ? std::string("decode failed") : in.error);
    }
    const std::size_t head_end = in.pos;
    if (!in.u64(checksum)) return fail(in.error);
    if (content_hash(bytes.substr(0, head_end)) != checksum) {
        return fail(std::string("the cache file's head does not match its checksum"));
    }
    std::vector<FoundEntry> found = find_entries(in, count);
    decode_found(bytes, found);
    cache.entries.reserve(reserve);
    for (FoundEntry& entry : found) {
        if (entry.whole) cache.entries.insert_or_assign(std::move(entry.path), std::move(entry.entry));
    }
    return cache;
}

std::size_t cache_file_bytes_held(const ParseCache& cache) {
    // Each text is its length and its bytes; the head ends with the entry
    // count and the checksum, each entry is framed by its length and
    // checksum around its path, content hash, language and parse.
    constexpr std::size_t u64_size = 8;
    std::size_t held = 5 * u64_size + cache.version.size() + cache.repo_canonical.size() + cache.go_prefix.size();
    for (const auto& [path, entry] : cache.entries) {
        if (!entry.stored || entry.stored->in_journal) continue;
        held += 5 * u64_size + path.size() + entry.language.size() + (entry.stored->end - entry.stored->begin);
    }
    return held;
}

Result<FileParse> decode_file_parse(std::string_view bytes) {
    TextBlocks blocks;
    Reader in{bytes, 0, {}, &blocks};
    FileParse parse;
    if (!read_file_parse(in, parse)) return fail(in.error.empty() ? std::string("decode failed") : in.error);
    return parse;
}

// ---- journal ------------------------------------------------------------------

namespace {

constexpr std::string_view journal_magic = "tarnwick parse cache journal";
constexpr std::size_t record_frame_size = 16;
constexpr std::uint8_t removed_tag = 0;
constexpr std::uint8_t put_tag = 1;

std::string framed(const std::string& payload) {
    std::string out;
    out.reserve(record_frame_size + payload.size());
    BufferSink sink{out};
    put_u64(sink, payload.size());
    put_u64(sink, content_hash(payload));
    out += payload;
    return out;
}

// The payload of the whole record at `pos`; none when the bytes there are
// cut short or do not match their hash.
std::optional<std::string_view> whole_record(std::string_view bytes, std::size_t pos) {
    Reader in{bytes, pos, {}};
    std::uint64_t size = 0;
    std::uint64_t hash = 0;
    if (!in.u64(size) || !in.u64(hash) || size > bytes.size() - in.pos) return std::nullopt;
    const std::string_view payload = bytes.substr(in.pos, static_cast<std::size_t>(size));
    if (content_hash(payload) != hash) return std::nullopt;
    return payload;
}

// The change a record's payload (at `begin` of `bytes`) holds, its parse
// left undecoded (the entry records where it lies).
std::optional<FoundEntry> read_journal_change(std::string_view bytes, std::size_t begin, std::size_t end,
                                              bool& removed) {
    Reader in{bytes.substr(0, end), begin, {}};
    FoundEntry change;
    change.end = end;
    std::uint8_t tag = 0;
    if (!in.u8(tag) || !in.string(change.path)) return std::nullopt;
    removed = tag == removed_tag;
    if (removed) return in.pos == end ? std::optional(std::move(change)) : std::nullopt;
    if (tag != put_tag || !in.u64(change.entry.content_hash) || !in.string(change.entry.language)) return std::nullopt;
    change.entry.stored = StoredParseBytes{in.pos, 0, 0, true};
    return change;
}

// The changes in order, from the records' entries and which of them are
// removals.
std::vector<JournalChange> journal_changes(std::vector<FoundEntry>& found, const std::vector<bool>& removed) {
    std::vector<JournalChange> changes;
    changes.reserve(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        changes.push_back(JournalChange{std::move(found[i].path), std::nullopt});
        if (!removed[i]) changes.back().entry = std::move(found[i].entry);
    }
    return changes;
}

}  // namespace

std::string journal_head_record(const ParseCache& cache) {
    std::string payload;
    BufferSink sink{payload};
    put_string(sink, journal_magic);
    put_string(sink, cache.version);
    put_string(sink, cache.repo_canonical);
    put_string(sink, cache.go_prefix);
    return framed(payload);
}

std::string journal_put_record(std::string_view path, std::uint64_t content_hash, std::string_view language,
                               std::string_view parse_bytes) {
    std::string payload;
    payload.reserve(1 + 8 + path.size() + 8 + 8 + language.size() + 8 + parse_bytes.size());
    BufferSink sink{payload};
    put_u8(sink, put_tag);
    put_string(sink, path);
    put_u64(sink, content_hash);
    put_string(sink, language);
    payload += parse_bytes;
    return framed(payload);
}

std::string journal_remove_record(std::string_view path) {
    std::string payload;
    BufferSink sink{payload};
    put_u8(sink, removed_tag);
    put_string(sink, path);
    return framed(payload);
}

std::optional<DecodedJournal> decode_journal(std::string_view bytes) {
    const auto head = whole_record(bytes, 0);
    if (!head) return std::nullopt;
    DecodedJournal journal;
    Reader in{*head, 0, {}};
    std::string magic;
    if (!in.string(magic) || magic != journal_magic || !in.string(journal.version) ||
        !in.string(journal.repo_canonical) || !in.string(journal.go_prefix)) {
        return std::nullopt;
    }
    // The records are found first, then their parses decoded on several
    // threads as the cache file's are; the journal ends before the first
    // that does not decode.
    std::vector<FoundEntry> found;
    std::vector<bool> removed;
    std::size_t pos = record_frame_size + head->size();
    while (const auto payload = whole_record(bytes, pos)) {
        const std::size_t begin = pos + record_frame_size;
        bool is_removal = false;
        auto change = read_journal_change(bytes, begin, begin + payload->size(), is_removal);
        if (!change) break;
        pos = change->end;
        found.push_back(std::move(*change));
        removed.push_back(is_removal);
    }
    std::vector<FoundEntry> puts;
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (!removed[i]) puts.push_back(std::move(found[i]));
    }
    decode_found(bytes, puts);
    for (std::size_t i = 0, put = 0; i < found.size(); ++i) {
        if (!removed[i]) found[i] = std::move(puts[put++]);
    }
    // The journal ends before the first put whose parse does not decode.
    std::size_t whole = 0;
    while (whole < found.size() && (removed[whole] || found[whole].whole)) ++whole;
    found.resize(whole);
    removed.resize(whole);
    journal.whole_size = found.empty() ? record_frame_size + head->size() : found.back().end;
    journal.changes = journal_changes(found, removed);
    return journal;
}

}  // namespace tarnwick
