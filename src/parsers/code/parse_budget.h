// The memory budget of one file's parse. tree-sitter takes its memory through
// allocator hooks that are process-wide; the hooks here count what the
// runtime holds for the budget active on the calling thread, and the parse
// asks at each progress check whether it is over budget, so an input that
// would make the runtime hold many times its size is cancelled instead.
//
// The runtime never checks an allocation for failure (its own hooks abort).
// When the system refuses memory during a budgeted parse, the hooks hand out
// memory from a reserve the budget set aside when it began and mark the
// budget exhausted; the parse is then cancelled at its next progress check.
//
// The same progress checks ask the build's stop check, so an interrupt ends
// a parse that would run on for seconds inside one grammar.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/stop_check.h"

namespace tarnwick {

// Bytes the runtime may hold for a text of text_bytes: parse_budget_factor
// times the text, and never less than parse_budget_floor. Real sources stay
// far below: the runtime holds at most about 80 times a file of 64 KiB or
// more (generated tables; ordinary code 30 to 60 times), while one long
// expression makes it hold about 285 times its text.
inline constexpr std::size_t parse_budget_factor = 128;
inline constexpr std::size_t parse_budget_floor = std::size_t{64} << 20;
// What the reserve holds for the allocations between a refusal of the system
// and the parse's cancellation.
inline constexpr std::size_t parse_reserve_bytes = std::size_t{64} << 20;

std::size_t parse_budget_for(std::size_t text_bytes);

struct ParseReserve {
    char* base = nullptr;  // null when the system refused the reserve itself
    std::size_t size = 0;
    std::size_t used = 0;
};

// How often at most a parse asks the build whether to go on: often enough
// that an interrupt ends a slow parse at once, rarely enough that asking
// costs nothing beside the parse.
inline constexpr std::chrono::milliseconds parse_stop_check_interval{20};

struct ParseBudget {
    std::size_t limit = 0;
    std::size_t held = 0;  // what the runtime holds now, as the allocator counts it
    std::size_t peak = 0;
    bool over_limit = false;      // held went past limit
    bool system_refused = false;  // the system refused memory; the reserve served
    ParseReserve reserve;
    // The build's stop check, asked from the progress checks at most every
    // parse_stop_check_interval; once it answers true the parse, and any
    // other parse under this budget, is cancelled.
    StopCheckFn stop = nullptr;
    bool stopped = false;
    std::chrono::steady_clock::time_point next_stop_check{};
};

inline bool parse_budget_exhausted(const ParseBudget& budget) {
    return budget.over_limit || budget.system_refused;
}

// The reason of a parse the system refused memory to before its budget
// was spent.
inline constexpr std::string_view parse_out_of_memory_text = "tree-sitter parse ran out of memory";

// Asked at each progress check of a parse under the budget: whether to cancel
// it, because the budget ran out or the build was stopped.
bool parse_should_cancel(ParseBudget& budget);

// "{what} exceeded its memory budget of {limit} bytes" or
// parse_out_of_memory_text: the reason a file's parse failed.
std::string parse_budget_failure_text(const ParseBudget& budget);

// While it lives, the runtime's allocations on this thread are counted for
// `budget`; the previous budget of the thread (if any) is active again when
// it ends. The outermost budget of a thread also has the thread's parse
// arena serve the runtime's blocks while it lives, and empties it when it
// ends. Every syntax tree and parser made under a budget must be done with
// before it ends: the reserve is given back then, and the arena's blocks
// go with it (a tree in the arena need not be deleted, see
// parse_arena_holds).
struct ActiveParseBudget {
    explicit ActiveParseBudget(ParseBudget& budget);
    ~ActiveParseBudget();
    ActiveParseBudget(const ActiveParseBudget&) = delete;
    ActiveParseBudget& operator=(const ActiveParseBudget&) = delete;

    ParseBudget* previous = nullptr;
    ParseBudget* budget = nullptr;
};

// True when `block` was taken from the arena that serves the thread's
// outermost active budget: it goes when that budget ends, whole, and need
// not be freed (a syntax tree made under it is not walked to be deleted).
bool parse_arena_holds(const void* block);

// Which emptying of the thread's arena is serving now; 0 while none serves.
// A runtime object made under one generation is gone once it changes.
std::uint64_t parse_arena_generation();

// The budget active on this thread, or null outside any.
ParseBudget* active_parse_budget();

// Counts bytes the runtime already held when the budget began (a parser kept
// from earlier parses) as taken under it.
void charge_parse_budget(ParseBudget& budget, std::size_t bytes);

}  // namespace tarnwick
