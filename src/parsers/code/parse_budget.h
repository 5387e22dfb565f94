// The budget of one file's parse: the memory the runtime may hold for it
// and the work it may do. tree-sitter takes its memory through allocator
// hooks that are process-wide; the hooks here count what the runtime holds
// for the budget active on the calling thread, and the parse asks at each
// progress check whether it is over budget, so an input that would make the
// runtime hold many times its size is cancelled instead.
//
// The runtime never checks an allocation for failure (its own hooks abort).
// When the system refuses memory during a budgeted parse, the hooks hand out
// memory from a reserve the budget set aside when it began and mark the
// budget exhausted; the parse is then cancelled at its next progress check.
//
// The parse counts its work as it goes (ParseWorkRule below) and is
// cancelled past its bound. The same progress checks, and the lexer's reads
// of the text, ask the build's stop check, so an interrupt ends a parse that
// would run on for seconds inside one grammar.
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
// far below: over 18,449 files (205 MB) of 25 real repositories, a corpus of
// the standard library and installed packages, /usr/include and the
// system's Python libraries, the runtime held at most 86 times a file of 64
// KiB or more (a generated table; ordinary code 30 to 60 times; measured
// with bench/parse_memory.cpp), while one long expression makes it hold
// about 285 times its text.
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

// The work of one file's parse, counted alike on every machine and in every
// run, in units of about a nanosecond of one core: each byte its lexer reads
// costs parse_work_per_byte_read, and the runtime counts what its parser's
// steps cost. The lexer is handed the text in pieces of parse_read_bytes
// and asks again whenever it moves outside the piece it has: asked for what
// follows a piece, it has read all of it. A grammar whose lexer scans to the
// end of the text from every one of many openers (an unclosed block
// comment, a raw string) is seen reading the text over and over; one that
// only goes back a little (to a token's start, to a line's start for a
// column) reads at most a piece each time unseen, and that as often as its
// parser acts. The runtime is patched (deps.lock) to weigh every step of
// its parser by what it costs (an action, a node pair compared in choosing
// between two readings of the text, a step along a path of the parse stack,
// a subtree gathered or released, a merge of stack versions, a child
// summarized into a new node, a lookup in the parse table) and to call the
// progress callback once per parse_work_per_check units of them.
//
// A parse may do a fixed multiple of its text's size, and never less than
// a floor: about 3 seconds of one core per MB, and 3 seconds. The weights are
// measured so that a unit costs 0.65 to 1.6 ns in every shape that takes
// long (only comparing trees node by node is counted at what it costs once
// the trees outgrow the cache, three times what it costs while they fit): a
// parse that ends within about 2 seconds unbounded stays within the floor,
// and one cut at the bound has run 1 to 4 seconds (by its shape), or that
// per MB, on the benchmark's machine at rest; the bound is work, so a
// slower or busier machine takes longer to reach it. Real sources stay
// far below: over 35,608 files (564 MB) of 25 real repositories, the
// medium benchmark corpus, the grammars' own generated C, this machine's
// C and C++ headers and its installed Python, npm, PHP and Ruby libraries,
// a parse did about 90 units per byte (the median; 0.15 s per MB), at most
// 2,508 (a 45 KB C header of macro tables; 1,244 in files of 64 KiB or
// more) and never more than 7 % of its bound; the lexer read a file at
// most 30 times over (a Python file of comment blocks in indented code). A
// Python method around a block of 1,035 indented comment lines, which that
// grammar's scanner reads again from every line, does 4,100 units per byte
// (73.6 KB, 0.3 s).
struct ParseWorkRule {
    std::uint64_t per_byte = 0;
    std::uint64_t floor = 0;
};
inline constexpr ParseWorkRule parse_work_rule{3000, 3'000'000'000};

// What a byte the lexer reads costs (the lexer's scanning and the
// grammar's scanner with it).
inline constexpr std::uint64_t parse_work_per_byte_read = 8;
// The work between two progress checks of the runtime: 100 of its parser's
// actions, when they are all it does.
inline constexpr std::uint64_t parse_work_per_check = 11000;

// Small enough that what a lexer reads unseen stays small, large enough that
// asking costs nothing beside the reading (0.06 % of a parse's instructions).
inline constexpr std::uint32_t parse_read_bytes = 1024;
// What a parse reads before its reads ask the stop check: a moment's work.
inline constexpr std::uint64_t parse_read_before_asking = std::uint64_t{64} << 10;

inline constexpr std::uint64_t unbounded_work = static_cast<std::uint64_t>(-1);

// The rule's multiple of text_bytes, at least its floor.
std::uint64_t parse_work_bound_for(const ParseWorkRule& rule, std::size_t text_bytes);

// How often at most a parse asks the build whether to go on: often enough
// that an interrupt ends a slow parse at once, rarely enough that asking
// costs nothing beside the parse.
inline constexpr std::chrono::milliseconds parse_stop_check_interval{20};

struct ParseBudget {
    std::size_t limit = 0;
    // What the runtime holds now: the sizes it asked for (a small block the
    // arena serves as its size class), alike in every process and build.
    std::size_t held = 0;
    std::size_t peak = 0;
    bool over_limit = false;      // held went past limit
    bool system_refused = false;  // the system refused memory; the reserve served
    ParseReserve reserve{};
    // The build's stop check, asked from the progress checks and the reads
    // at most every parse_stop_check_interval; once it answers true the
    // parse, and any other parse under this budget, is cancelled.
    StopCheckFn stop = nullptr;
    bool stopped = false;
    std::chrono::steady_clock::time_point next_stop_check{};
    // Once past its bound the parse, and any other under this budget, is
    // cancelled (parse_work_bound_for).
    std::uint64_t work_bound = unbounded_work;
    std::uint64_t work = 0;        // the units counted, reads and the runtime's
    std::uint64_t bytes_read = 0;  // what the lexer read, counted in `work` too
    bool over_work = false;
};

inline bool parse_budget_exhausted(const ParseBudget& budget) {
    return budget.over_limit || budget.system_refused;
}

// The reason of a parse the system refused memory to before its budget
// was spent.
inline constexpr std::string_view parse_out_of_memory_text = "tree-sitter parse ran out of memory";

inline constexpr std::string_view parse_stopped_text = "parse stopped: the build was interrupted";

// Whether a parse under the budget was ended before the runtime finished
// it: the budget or the work bound ran out, or the build was stopped. A tree
// the runtime still gave then is not the text's and is never used.
inline bool parse_cut_short(const ParseBudget& budget) {
    return parse_budget_exhausted(budget) || budget.over_work || budget.stopped;
}

// Asked at each progress check and each read of a parse under the budget:
// whether to cancel it, because it was cut short (the stop check is asked
// here).
bool parse_should_cancel(ParseBudget& budget);

// Counted by the parse: bytes its lexer read, and one progress check of its
// parser (parse_work_per_check units).
void count_parse_read(ParseBudget& budget, std::uint32_t bytes);
void count_parse_progress_check(ParseBudget& budget);

// Why a parse was cut short: parse_stopped_text, parse_out_of_memory_text,
// "tree-sitter parse exceeded its memory budget of {limit} bytes", or
// "tree-sitter parse exceeded its work bound of {bound} work units".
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

}  // namespace tarnwick
