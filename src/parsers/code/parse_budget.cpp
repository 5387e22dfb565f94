#include "parsers/code/parse_budget.h"

#include <sys/mman.h>
#include <unistd.h>
#include <tree_sitter/api.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace tarnwick {
namespace {

// The allocator hooks are process-wide and take no context: the budget they
// count for is the one its thread made active.
thread_local ParseBudget* active_budget = nullptr;

// Reserve blocks, and the system's blocks outside the arena, carry their
// size in front; the header keeps the block aligned as malloc's are.
constexpr std::size_t block_header = alignof(std::max_align_t);

bool in_reserve(const ParseReserve& reserve, const void* block) {
    const char* at = static_cast<const char*>(block);
    return reserve.base != nullptr && at >= reserve.base && at < reserve.base + reserve.size;
}

std::size_t rounded_to_header(std::size_t size) {
    return (size + block_header - 1) / block_header * block_header;
}

void* take_from_reserve(ParseReserve& reserve, std::size_t size) {
    // The size is compared first: rounding a size near the address space's
    // would wrap around.
    const bool fits = reserve.base != nullptr && size <= reserve.size &&
                      block_header + rounded_to_header(size) <= reserve.size - reserve.used;
    if (!fits) {
        // Nothing is left to hand out and the runtime cannot take a refusal.
        static const char message[] = "tarnwick: out of memory while parsing (reserve spent)\n";
        (void)!::write(2, message, sizeof message - 1);
        std::abort();
    }
    char* header = reserve.base + reserve.used;
    std::memcpy(header, &size, sizeof size);
    reserve.used += block_header + rounded_to_header(size);
    return header + block_header;
}

std::size_t reserve_block_size(const void* block) {
    std::size_t size = 0;
    std::memcpy(&size, static_cast<const char*>(block) - block_header, sizeof size);
    return size;
}

void count_taken(ParseBudget& budget, std::size_t bytes) {
    budget.held += bytes;
    budget.peak = std::max(budget.peak, budget.held);
    if (budget.held > budget.limit) budget.over_limit = true;
}

void count_given_back(ParseBudget& budget, std::size_t bytes) {
    budget.held -= std::min(budget.held, bytes);
}

void* refused(ParseBudget* budget, std::size_t size) {
    if (budget == nullptr) {
        static const char message[] = "tarnwick: out of memory in the parser runtime\n";
        (void)!::write(2, message, sizeof message - 1);
        std::abort();
    }
    budget->system_refused = true;
    return take_from_reserve(budget->reserve, size);
}

// A file's parse takes the runtime's small blocks from an arena of its
// thread: slabs of one block size each, carved from one reservation of
// address space, with a list of given-back blocks per size. The runtime
// makes and frees a block for nearly every node it builds, and deletes a
// whole tree at the end; the arena serves a block by taking the head of a
// list or the next slot of a slab, and when the file's parse ends it is
// emptied at once, so a tree made under it is never walked to be deleted.
// Blocks above the largest size, and every block once the reservation is
// used up, come from the system allocator and are listed, so that they are
// freed when the arena is emptied.
constexpr std::size_t arena_reservation = std::size_t{4} << 30;
constexpr std::size_t slab_bytes = std::size_t{64} << 10;
constexpr std::size_t largest_small_block = 16 << 10;
// Pages of the arena that stay mapped between files; the rest are given
// back after a file that used more.
constexpr std::size_t arena_kept_resident = std::size_t{8} << 20;

// Sizes: every multiple of 16 up to 1 KiB, then four steps per doubling.
constexpr std::size_t size_class_count = 64 + 4 * 4;

constexpr std::size_t class_of_size(std::size_t size) {
    if (size <= 16) return 0;
    if (size <= 1024) return (size + 15) / 16 - 1;
    std::size_t step_class = 64;
    for (std::size_t power = 1024; power < largest_small_block; power *= 2) {
        const std::size_t step = power / 4;
        for (std::size_t upper = power + step; upper <= power * 2; upper += step, ++step_class) {
            if (size <= upper) return step_class;
        }
    }
    return size_class_count;  // not a small block
}

constexpr std::size_t size_of_class(std::size_t index) {
    if (index < 64) return (index + 1) * 16;
    const std::size_t doubling = (index - 64) / 4;
    const std::size_t power = std::size_t{1024} << doubling;
    return power + (index - 64 - doubling * 4 + 1) * (power / 4);
}

static_assert(class_of_size(largest_small_block) == size_class_count - 1);
static_assert(size_of_class(size_class_count - 1) == largest_small_block);
static_assert(size_of_class(class_of_size(1025)) == 1280 && size_of_class(class_of_size(1024)) == 1024);

struct ParseArena {
    char* base = nullptr;  // null while not reserved, or when the system refused the reservation
    bool refused = false;
    std::size_t used = 0;     // bytes of slabs handed out
    std::size_t touched = 0;  // the most bytes handed out since pages were last given back
    std::array<void*, size_class_count> free_blocks{};
    std::array<char*, size_class_count> slab_next{};
    std::array<char*, size_class_count> slab_end{};
    std::vector<std::uint8_t> slab_class;  // per slab of the reservation
    std::unordered_map<void*, std::size_t> large;  // block -> the size asked for it
    ParseBudget* owner = nullptr;  // the outermost budget, while the arena serves it
    std::uint64_t generation = 1;  // counts emptyings

    ParseArena() = default;
    ParseArena(const ParseArena&) = delete;
    ParseArena& operator=(const ParseArena&) = delete;
    ~ParseArena() {
        for (const auto& [block, size] : large) std::free(block);
        if (base != nullptr) ::munmap(base, arena_reservation);
    }
};

thread_local ParseArena thread_arena;

// Under the address sanitizer the arena's free and unused bytes are marked
// unreadable, so a use after free is found in it as in the system's blocks.
void mark_unusable([[maybe_unused]] void* bytes, [[maybe_unused]] std::size_t size) {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(bytes, size);
#endif
}

void mark_usable([[maybe_unused]] void* bytes, [[maybe_unused]] std::size_t size) {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(bytes, size);
#endif
}

bool arena_serving(const ParseArena& arena) { return arena.owner != nullptr && arena.base != nullptr; }

bool in_arena(const ParseArena& arena, const void* block) {
    const char* at = static_cast<const char*>(block);
    return arena.base != nullptr && at >= arena.base && at < arena.base + arena_reservation;
}

bool reserve_arena(ParseArena& arena) {
    if (arena.base != nullptr) return true;
    if (arena.refused) return false;
    void* base = ::mmap(nullptr, arena_reservation, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) {
        arena.refused = true;
        return false;
    }
    arena.base = static_cast<char*>(base);
    arena.slab_class.assign(arena_reservation / slab_bytes, 0);
    return true;
}

// The size class of a block the arena served: that of its slab.
std::size_t class_of_block(const ParseArena& arena, const void* block) {
    const std::size_t slab = static_cast<std::size_t>(static_cast<const char*>(block) - arena.base) / slab_bytes;
    return arena.slab_class[slab];
}

std::size_t small_block_size(const ParseArena& arena, const void* block) {
    return size_of_class(class_of_block(arena, block));
}

// Null when the reservation is used up.
void* take_small_block(ParseArena& arena, std::size_t index) {
    const std::size_t size = size_of_class(index);
    if (void* head = arena.free_blocks[index]) {
        mark_usable(head, size);
        std::memcpy(&arena.free_blocks[index], head, sizeof(void*));
        return head;
    }
    if (arena.slab_end[index] - arena.slab_next[index] < static_cast<std::ptrdiff_t>(size)) {
        if (arena_reservation - arena.used < slab_bytes) return nullptr;
        char* slab = arena.base + arena.used;
        arena.slab_class[arena.used / slab_bytes] = static_cast<std::uint8_t>(index);
        arena.used += slab_bytes;
        arena.touched = std::max(arena.touched, arena.used);
        mark_unusable(slab, slab_bytes);
        arena.slab_next[index] = slab;
        arena.slab_end[index] = slab + slab_bytes;
    }
    char* block = arena.slab_next[index];
    arena.slab_next[index] += size;
    mark_usable(block, size);
    return block;
}

void give_back_small_block(ParseArena& arena, void* block) {
    const std::size_t index = class_of_block(arena, block);
    std::memcpy(block, &arena.free_blocks[index], sizeof(void*));
    arena.free_blocks[index] = block;
    mark_unusable(block, size_of_class(index));
}

// The size asked for a listed block, which is no longer listed; nothing for
// a block the arena did not list.
std::optional<std::size_t> forget_large_block(ParseArena& arena, void* block) {
    const auto listed = arena.large.find(block);
    if (listed == arena.large.end()) return std::nullopt;
    const std::size_t size = listed->second;
    arena.large.erase(listed);
    return size;
}

void empty_arena(ParseArena& arena) {
    for (const auto& [block, size] : arena.large) std::free(block);
    arena.large.clear();
    arena.free_blocks.fill(nullptr);
    arena.slab_next.fill(nullptr);
    arena.slab_end.fill(nullptr);
    mark_unusable(arena.base, arena.used);
    arena.used = 0;
    ++arena.generation;
    if (arena.touched > arena_kept_resident) {
        ::madvise(arena.base + arena_kept_resident, arena.touched - arena_kept_resident, MADV_DONTNEED);
        arena.touched = arena_kept_resident;
    }
}

// A budget counts the bytes the runtime asks for, never what the system
// allocator hands back: the usable size of a block depends on what the heap
// did before (a large block is mapped apart until a freed one raises the
// threshold, a block grown in place keeps its slack), and a file must pass
// or fail its budget alike in every process and build. A small block counts
// as its size class whether the arena serves it or the system does (where
// the arena's reservation was refused), and keeps its count through a
// realloc within its class, as the arena keeps the block itself; so a parse
// counts alike either way.
std::size_t counted_size(std::size_t size) {
    const std::size_t index = class_of_size(size);
    return index < size_class_count ? size_of_class(index) : size;
}

bool stays_in_class(std::size_t before, std::size_t after) {
    return class_of_size(before) < size_class_count && after > 0 && after <= counted_size(before);
}

// A block the system serves outside the arena carries in its header the
// size it was asked for and what a budget counted for it (nothing when none
// was active), so that its free or realloc gives back exactly that.
struct SystemBlock {
    std::size_t size = 0;
    std::size_t counted = 0;
};
static_assert(sizeof(SystemBlock) <= block_header);

SystemBlock system_block_of(const void* block) {
    SystemBlock header;
    std::memcpy(&header, static_cast<const char*>(block) - block_header, sizeof header);
    return header;
}

void* system_block_start(void* block) { return static_cast<char*>(block) - block_header; }

void* system_block_from(void* start, const SystemBlock& header) {
    std::memcpy(start, &header, sizeof header);
    return static_cast<char*>(start) + block_header;
}

// The header of a new block of `size`, counted for the budget if one is active.
SystemBlock counted_block(ParseBudget* budget, std::size_t size) {
    if (budget == nullptr) return SystemBlock{size, 0};
    count_taken(*budget, counted_size(size));
    return SystemBlock{size, counted_size(size)};
}

bool fits_system_header(std::size_t size) { return size <= static_cast<std::size_t>(-1) - block_header; }

void* system_malloc(ParseBudget* budget, std::size_t size) {
    void* start = fits_system_header(size) ? std::malloc(block_header + size) : nullptr;
    if (start == nullptr) return refused(budget, size);
    return system_block_from(start, counted_block(budget, size));
}

void* system_calloc(ParseBudget* budget, std::size_t bytes) {
    void* start = fits_system_header(bytes) ? std::calloc(1, block_header + bytes) : nullptr;
    if (start == nullptr) {
        void* served = refused(budget, bytes);
        std::memset(served, 0, bytes);
        return served;
    }
    return system_block_from(start, counted_block(budget, bytes));
}

void system_free(ParseBudget* budget, void* block) {
    const SystemBlock header = system_block_of(block);
    if (budget != nullptr) count_given_back(*budget, header.counted);
    std::free(system_block_start(block));
}

void* system_realloc(ParseBudget* budget, void* block, std::size_t size) {
    const SystemBlock before = system_block_of(block);
    void* start = fits_system_header(size) ? std::realloc(system_block_start(block), block_header + size) : nullptr;
    if (start == nullptr) {
        void* served = refused(budget, size);
        std::memcpy(served, block, std::min(size, before.size));
        system_free(budget, block);
        return served;
    }
    if (budget != nullptr && before.counted != 0 && stays_in_class(before.size, size))
        return system_block_from(start, SystemBlock{size, before.counted});
    if (budget != nullptr) count_given_back(*budget, before.counted);
    return system_block_from(start, counted_block(budget, size));
}

void* arena_malloc(ParseArena& arena, ParseBudget& budget, std::size_t size) {
    const std::size_t index = class_of_size(size);
    if (index < size_class_count) {
        if (void* block = take_small_block(arena, index)) {
            count_taken(budget, size_of_class(index));
            return block;
        }
    }
    void* block = std::malloc(size);
    if (block == nullptr) return refused(&budget, size);
    arena.large.emplace(block, size);
    count_taken(budget, counted_size(size));
    return block;
}

void* budget_malloc(std::size_t size) {
    ParseBudget* budget = active_budget;
    if (arena_serving(thread_arena)) return arena_malloc(thread_arena, *budget, size);
    return system_malloc(budget, size);
}

void* budget_calloc(std::size_t count, std::size_t size) {
    ParseBudget* budget = active_budget;
    // A product past the address space fits no block.
    const std::size_t bytes = size != 0 && count > static_cast<std::size_t>(-1) / size ? static_cast<std::size_t>(-1)
                                                                                          : count * size;
    if (arena_serving(thread_arena) && bytes != static_cast<std::size_t>(-1)) {
        void* block = arena_malloc(thread_arena, *budget, bytes);
        std::memset(block, 0, bytes);
        return block;
    }
    return system_calloc(budget, bytes);
}

void budget_free(void* block) {
    if (block == nullptr) return;
    ParseBudget* budget = active_budget;
    // The reserve goes back whole when the budget ends.
    if (budget != nullptr && in_reserve(budget->reserve, block)) return;
    ParseArena& arena = thread_arena;
    if (in_arena(arena, block)) {
        // A block of an arena that was emptied already went with it.
        if (!arena_serving(arena)) return;
        count_given_back(*budget, small_block_size(arena, block));
        give_back_small_block(arena, block);
        return;
    }
    if (arena_serving(arena)) {
        if (const auto listed = forget_large_block(arena, block)) {
            count_given_back(*budget, counted_size(*listed));
            std::free(block);
            return;
        }
    }
    system_free(budget, block);
}

// Null for a block the arena neither holds nor lists.
void* arena_realloc(ParseArena& arena, ParseBudget& budget, void* block, std::size_t size) {
    if (in_arena(arena, block)) {
        const std::size_t before = small_block_size(arena, block);
        if (size <= before && size > 0) return block;
        void* moved = arena_malloc(arena, budget, size);
        std::memcpy(moved, block, std::min(size, before));
        count_given_back(budget, before);
        give_back_small_block(arena, block);
        return moved;
    }
    const auto before = forget_large_block(arena, block);
    if (!before) return nullptr;
    // Never asked for nothing: the system would free the block and give
    // back no other.
    void* moved = std::realloc(block, std::max<std::size_t>(size, 1));
    if (moved == nullptr) {
        // A realloc that fails leaves the block as it was, still ours, so the
        // copy and the free below use a live block; GCC 12 in the sanitizer
        // build takes them for uses after free.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
        void* served = refused(&budget, size);
        std::memcpy(served, block, std::min(size, *before));
        count_given_back(budget, counted_size(*before));
        std::free(block);
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif
        return served;
    }
    count_given_back(budget, counted_size(*before));
    arena.large.emplace(moved, size);
    count_taken(budget, counted_size(size));
    return moved;
}

void* budget_realloc(void* block, std::size_t size) {
    ParseBudget* budget = active_budget;
    if (block == nullptr) return budget_malloc(size);
    if (budget != nullptr && in_reserve(budget->reserve, block)) {
        void* moved = budget_malloc(size);
        std::memcpy(moved, block, std::min(size, reserve_block_size(block)));
        return moved;
    }
    if (arena_serving(thread_arena)) {
        if (void* moved = arena_realloc(thread_arena, *budget, block, size)) return moved;
    }
    return system_realloc(budget, block, size);
}

// The hooks take every block of the runtime from the time the library is
// loaded, before any is made: a block the system served before them would
// have no header to give back.
bool install_budget_allocator() {
    ts_set_allocator(budget_malloc, budget_calloc, budget_realloc, budget_free);
    return true;
}

[[maybe_unused]] const bool budget_allocator_installed = install_budget_allocator();

// Address space only: pages are touched when the reserve serves.
ParseReserve map_reserve() {
    void* base = ::mmap(nullptr, parse_reserve_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return {};
    return ParseReserve{static_cast<char*>(base), parse_reserve_bytes, 0};
}

}  // namespace

std::size_t parse_budget_for(std::size_t text_bytes) {
    if (text_bytes > (static_cast<std::size_t>(-1) - parse_budget_floor) / parse_budget_factor) {
        return static_cast<std::size_t>(-1);
    }
    return std::max(parse_budget_floor, text_bytes * parse_budget_factor);
}

std::uint64_t parse_work_bound_for(const ParseWorkRule& rule, std::size_t text_bytes) {
    if (rule.per_byte != 0 && text_bytes > (unbounded_work - rule.floor) / rule.per_byte) return unbounded_work;
    return std::max(rule.floor, text_bytes * rule.per_byte);
}

std::string parse_budget_failure_text(const ParseBudget& budget) {
    if (budget.stopped) return std::string(parse_stopped_text);
    if (budget.system_refused) return std::string(parse_out_of_memory_text);
    if (budget.over_limit) {
        return "tree-sitter parse exceeded its memory budget of " + std::to_string(budget.limit) + " bytes";
    }
    return "tree-sitter parse exceeded its work bound of " + std::to_string(budget.work_bound) + " work units";
}

ActiveParseBudget::ActiveParseBudget(ParseBudget& active) : previous(active_budget), budget(&active) {
    if (budget->reserve.base == nullptr) budget->reserve = map_reserve();
    // Without a reserve a refusal could not be served: the parse starts
    // exhausted and is cancelled at once.
    if (budget->reserve.base == nullptr) budget->system_refused = true;
    // The outermost budget of the thread has the arena; budgets within it
    // count what they take from it.
    if (thread_arena.owner == nullptr && reserve_arena(thread_arena)) thread_arena.owner = budget;
    active_budget = budget;
}

ActiveParseBudget::~ActiveParseBudget() {
    active_budget = previous;
    if (thread_arena.owner == budget) {
        empty_arena(thread_arena);
        thread_arena.owner = nullptr;
        budget->held = 0;
    }
    if (budget->reserve.base != nullptr) ::munmap(budget->reserve.base, budget->reserve.size);
    budget->reserve = {};
}

bool parse_arena_holds(const void* block) {
    return arena_serving(thread_arena) && in_arena(thread_arena, block);
}

std::uint64_t parse_arena_generation() {
    return arena_serving(thread_arena) ? thread_arena.generation : 0;
}

bool parse_should_cancel(ParseBudget& budget) {
    if (parse_cut_short(budget)) return true;
    if (budget.stop == nullptr) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now < budget.next_stop_check) return false;
    budget.next_stop_check = now + parse_stop_check_interval;
    budget.stopped = stop_requested(budget.stop);
    return budget.stopped;
}

ParseBudget* active_parse_budget() { return active_budget; }

namespace {

void count_parse_work(ParseBudget& budget, std::uint64_t units) {
    budget.work += units;
    if (budget.work > budget.work_bound) budget.over_work = true;
}

}  // namespace

void count_parse_read(ParseBudget& budget, std::uint32_t bytes) {
    budget.bytes_read += bytes;
    count_parse_work(budget, bytes * parse_work_per_byte_read);
}

void count_parse_progress_check(ParseBudget& budget) { count_parse_work(budget, parse_work_per_check); }

}  // namespace tarnwick
