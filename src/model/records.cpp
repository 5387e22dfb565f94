#include "model/records.h"

// The reference xxHash implementation, compiled into this unit only. GCC 12
// reports a false array-bounds warning inside its inlined streaming update.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#define XXH_INLINE_ALL
#include <xxhash.h>
#pragma GCC diagnostic pop

#include <array>
#include <cstring>
#include <ostream>
#include <utility>

namespace tarnwick {
namespace {

void put_le(std::uint8_t* out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

SharedText::SharedText(std::string_view text) : size_(text.size()) {
    if (text.empty()) return;
    // One allocation holds the count and the bytes.
    std::shared_ptr<char[]> bytes = std::make_shared_for_overwrite<char[]>(text.size());
    char* first = bytes.get();
    std::memcpy(first, text.data(), text.size());
    data_ = std::shared_ptr<const char>(std::move(bytes), first);
}

SharedText adopt_text(std::string text) {
    if (text.empty()) return {};
    auto owner = std::make_shared<const std::string>(std::move(text));
    const char* data = owner->data();
    const std::size_t size = owner->size();
    return SharedText(std::shared_ptr<const char>(std::move(owner), data), size);
}

SharedText shared_slice(const SharedText& whole, std::string_view part) {
    if (part.empty()) return {};
    const std::string_view bytes = whole.view();
    const auto inside = [&] {
        // Compared as addresses: part need not point into whole at all.
        const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
        const auto first = reinterpret_cast<std::uintptr_t>(part.data());
        return first >= begin && first - begin <= bytes.size() && part.size() <= bytes.size() - (first - begin);
    };
    if (bytes.empty() || !inside()) return SharedText(part);
    return SharedText(std::shared_ptr<const char>(whole.data_, part.data()), part.size());
}

std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.view(); }

namespace {

// A text longer than this would leave too much of a block unused when it
// does not fit the rest of the current one.
constexpr std::size_t longest_text_in_blocks = 1024;
constexpr std::size_t text_block_size = 64 * 1024;

}  // namespace

SharedText copy_into_blocks(TextBlocks& blocks, std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > longest_text_in_blocks) return SharedText(text);
    if (text.size() > blocks.left) {
        std::shared_ptr<char[]> block = std::make_shared_for_overwrite<char[]>(text_block_size);
        blocks.unused = block.get();
        blocks.left = text_block_size;
        blocks.owner = std::shared_ptr<const char>(std::move(block), blocks.unused);
    }
    char* first = blocks.unused;
    std::memcpy(first, text.data(), text.size());
    blocks.unused += text.size();
    blocks.left -= text.size();
    return SharedText(std::shared_ptr<const char>(blocks.owner, first), text.size());
}

namespace {

// Copies the texts that for_each_text(visit) visits into one block of their
// total size and has each share its copy there, through share(text, owner of
// the copy). The texts are visited twice, to count and to move: the second
// visit must meet the same texts as the first.
template <class ForEachText, class Share>
void pack_into_one_block(ForEachText for_each_text, Share share) {
    std::size_t total = 0;
    for_each_text([&](const SharedText& text) { total += text.size(); });
    if (total == 0) return;
    std::shared_ptr<char[]> block = std::make_shared_for_overwrite<char[]>(total);
    char* next = block.get();
    const std::shared_ptr<const char> owner(std::move(block), next);
    for_each_text([&](SharedText& text) {
        std::memcpy(next, text.data(), text.size());
        share(text, std::shared_ptr<const char>(owner, next));
        next += text.size();
    });
}

// Calls visit(text) for every payload text of the nodes that pack_owned_payloads
// moves, in node and cell order.
template <class Visit>
void for_each_owned_payload(std::span<Node> nodes, Visit visit) {
    for (Node& node : nodes) {
        for (Cell& cell : node.cells) {
            SharedText* text = payload_text(cell.payload);
            if (text != nullptr && !text->empty() && text->owns_alone()) visit(*text);
        }
    }
}

}  // namespace

void pack_texts(std::span<SharedText* const> texts) {
    pack_into_one_block(
        [&](auto visit) {
            for (SharedText* text : texts)
                if (!text->empty()) visit(*text);
        },
        [](SharedText& text, std::shared_ptr<const char> copy) { text.data_ = std::move(copy); });
}

void pack_owned_payloads(std::span<Node> nodes) {
    // Visited where they lie: a list of the texts would grow by doubling, each
    // growth one more allocation. A moved text shares the block, so it no
    // longer owns alone: the second visit meets exactly the texts the first
    // one counted.
    pack_into_one_block([&](auto visit) { for_each_owned_payload(nodes, visit); },
                        [](SharedText& text, std::shared_ptr<const char> copy) { text.data_ = std::move(copy); });
}

Cell text_cell(CellType kind, SharedText text) {
    return Cell{kind, TextPayload{std::move(text)}};
}

Cell json_cell(CellType kind, SharedText json) {
    return Cell{kind, JsonPayload{std::move(json)}};
}

const SharedText* payload_text(const CellPayload& payload) {
    if (const auto* text = std::get_if<TextPayload>(&payload)) return &text->text;
    if (const auto* json = std::get_if<JsonPayload>(&payload)) return &json->json;
    return nullptr;
}

SharedText* payload_text(CellPayload& payload) {
    return const_cast<SharedText*>(payload_text(std::as_const(payload)));
}

std::uint64_t content_hash(const void* data, std::size_t size) {
    return XXH64(data, size, 0);
}

namespace {

static_assert(sizeof(XXH64_state_t) <= sizeof(ContentHashStream::state));
static_assert(alignof(XXH64_state_t) <= 8);

XXH64_state_t* stream_state(ContentHashStream& stream) { return reinterpret_cast<XXH64_state_t*>(stream.state); }

}  // namespace

ContentHashStream content_hash_start() {
    ContentHashStream stream{};
    XXH64_reset(stream_state(stream), 0);
    return stream;
}

void content_hash_add(ContentHashStream& stream, const void* data, std::size_t size) {
    XXH64_update(stream_state(stream), data, size);
}

std::uint64_t content_hash_digest(const ContentHashStream& stream) {
    return XXH64_digest(reinterpret_cast<const XXH64_state_t*>(stream.state));
}

std::uint64_t content_hash(std::string_view bytes) {
    return content_hash(bytes.data(), bytes.size());
}

NodeId node_id(std::string_view domain, RepoId repo, NodeKind kind, std::string_view qname) {
    // The fixed-size middle (0xFF, repo, 0xFF, kind, 0xFF) is 15 bytes; the
    // domain and qname are streamed around it so nothing is allocated.
    std::array<std::uint8_t, 15> middle{};
    middle[0] = 0xFF;
    put_le(&middle[1], repo, 8);
    middle[9] = 0xFF;
    put_le(&middle[10], kind, 4);
    middle[14] = 0xFF;

    XXH64_state_t state;
    XXH64_reset(&state, 0);
    XXH64_update(&state, domain.data(), domain.size());
    XXH64_update(&state, middle.data(), middle.size());
    XXH64_update(&state, qname.data(), qname.size());
    return XXH64_digest(&state);
}

RepoId repo_id_for_path(std::string_view repo_path) {
    std::string text = "file://";
    text.append(repo_path);
    return content_hash(text);
}

}  // namespace tarnwick
