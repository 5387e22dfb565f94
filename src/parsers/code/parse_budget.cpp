#include "parsers/code/parse_budget.h"

#include <sys/mman.h>
#include <unistd.h>
#include <tree_sitter/api.h>

#if defined(__APPLE__)
#include <malloc/malloc.h>
#else
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tarnwick {
namespace {

// The allocator hooks are process-wide and take no context: the budget they
// count for is the one its thread made active.
thread_local ParseBudget* active_budget = nullptr;

std::size_t usable_size(void* block) {
#if defined(__APPLE__)
    return block == nullptr ? 0 : malloc_size(block);
#else
    return malloc_usable_size(block);
#endif
}

// Reserve blocks carry their size in front, for realloc; the header keeps
// the block aligned as malloc's are.
constexpr std::size_t reserve_header = alignof(std::max_align_t);

bool in_reserve(const ParseReserve& reserve, const void* block) {
    const char* at = static_cast<const char*>(block);
    return reserve.base != nullptr && at >= reserve.base && at < reserve.base + reserve.size;
}

std::size_t rounded_to_header(std::size_t size) {
    return (size + reserve_header - 1) / reserve_header * reserve_header;
}

void* take_from_reserve(ParseReserve& reserve, std::size_t size) {
    // The size is compared first: rounding a size near the address space's
    // would wrap around.
    const bool fits = reserve.base != nullptr && size <= reserve.size &&
                      reserve_header + rounded_to_header(size) <= reserve.size - reserve.used;
    if (!fits) {
        // Nothing is left to hand out and the runtime cannot take a refusal.
        static const char message[] = "tarnwick: out of memory while parsing (reserve spent)\n";
        (void)!::write(2, message, sizeof message - 1);
        std::abort();
    }
    char* header = reserve.base + reserve.used;
    std::memcpy(header, &size, sizeof size);
    reserve.used += reserve_header + rounded_to_header(size);
    return header + reserve_header;
}

std::size_t reserve_block_size(const void* block) {
    std::size_t size = 0;
    std::memcpy(&size, static_cast<const char*>(block) - reserve_header, sizeof size);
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

void* budget_malloc(std::size_t size) {
    ParseBudget* budget = active_budget;
    void* block = std::malloc(size);
    if (block == nullptr && size > 0) return refused(budget, size);
    if (budget != nullptr) count_taken(*budget, usable_size(block));
    return block;
}

void* budget_calloc(std::size_t count, std::size_t size) {
    ParseBudget* budget = active_budget;
    void* block = std::calloc(count, size);
    if (block == nullptr && count > 0 && size > 0) {
        // A product past the address space fits no reserve either.
        const std::size_t bytes = size > static_cast<std::size_t>(-1) / count ? static_cast<std::size_t>(-1) : count * size;
        void* served = refused(budget, bytes);
        std::memset(served, 0, bytes);
        return served;
    }
    if (budget != nullptr) count_taken(*budget, usable_size(block));
    return block;
}

void budget_free(void* block) {
    if (block == nullptr) return;
    ParseBudget* budget = active_budget;
    if (budget != nullptr) {
        // The reserve goes back whole when the budget ends.
        if (in_reserve(budget->reserve, block)) return;
        count_given_back(*budget, usable_size(block));
    }
    std::free(block);
}

void* budget_realloc(void* block, std::size_t size) {
    ParseBudget* budget = active_budget;
    if (block == nullptr) return budget_malloc(size);
    if (budget != nullptr && in_reserve(budget->reserve, block)) {
        void* moved = budget_malloc(size);
        std::memcpy(moved, block, std::min(size, reserve_block_size(block)));
        return moved;
    }
    const std::size_t before = usable_size(block);
    void* moved = std::realloc(block, size);
    if (moved == nullptr && size > 0) {
        void* served = refused(budget, size);
        std::memcpy(served, block, std::min(size, before));
        budget_free(block);
        return served;
    }
    if (budget != nullptr) {
        count_given_back(*budget, before);
        count_taken(*budget, usable_size(moved));
    }
    return moved;
}

void install_budget_allocator() {
    static std::once_flag installed;
    std::call_once(installed, [] { ts_set_allocator(budget_malloc, budget_calloc, budget_realloc, budget_free); });
}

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

std::string parse_budget_failure_text(const ParseBudget& budget) {
    if (budget.system_refused) return "tree-sitter parse ran out of memory";
    return "tree-sitter parse exceeded its memory budget of " + std::to_string(budget.limit) + " bytes";
}

ActiveParseBudget::ActiveParseBudget(ParseBudget& active) : previous(active_budget), budget(&active) {
    install_budget_allocator();
    if (budget->reserve.base == nullptr) budget->reserve = map_reserve();
    // Without a reserve a refusal could not be served: the parse starts
    // exhausted and is cancelled at once.
    if (budget->reserve.base == nullptr) budget->system_refused = true;
    active_budget = budget;
}

ActiveParseBudget::~ActiveParseBudget() {
    active_budget = previous;
    if (budget->reserve.base != nullptr) ::munmap(budget->reserve.base, budget->reserve.size);
    budget->reserve = {};
}

ParseBudget* active_parse_budget() { return active_budget; }

void charge_parse_budget(ParseBudget& budget, std::size_t bytes) { count_taken(budget, bytes); }

}  // namespace tarnwick
