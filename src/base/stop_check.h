// The caller's way to end a long piece of work early (an interrupted build).
#pragma once

#include <atomic>
#include <cstdint>

namespace tarnwick {

// Asked between files, between linking stages and from inside a file's
// parse: true ends the work at once (the caller was interrupted) and stays
// true once given. Null never ends it.
using StopCheckFn = bool (*)();

inline bool stop_requested(StopCheckFn stop) { return stop != nullptr && stop(); }

// The passes deep inside a build that take no stop check of their own (the
// linkers' import, call and reference passes, the cross-stack resolvers, the
// post-link pass) ask the one their build set for the calling thread while
// it runs, from their loops, once per item. Passing it down every linker
// and resolver would thread one more argument through each of them for a
// question asked in a loop.
struct StopPoll {
    StopCheckFn stop = nullptr;
    // On a thread that works beside the build's own: raised by that thread
    // when its stop check says stop.
    const std::atomic<bool>* flag = nullptr;
    std::uint32_t items = 0;
    bool stopped = false;
};

// Items between two questions: a few microseconds of a pass's work each, so
// an interrupt is heard within milliseconds, and asking costs nothing beside
// the work.
inline constexpr std::uint32_t stop_poll_items = 64;

inline thread_local StopPoll* active_stop_poll = nullptr;

// While it lives, `stop` is the stop check the passes on this thread ask;
// the previous one is active again when it ends.
struct ActiveStopCheck {
    explicit ActiveStopCheck(StopCheckFn stop) : poll{stop}, previous(active_stop_poll) { active_stop_poll = &poll; }
    ~ActiveStopCheck() { active_stop_poll = previous; }
    ActiveStopCheck(const ActiveStopCheck&) = delete;
    ActiveStopCheck& operator=(const ActiveStopCheck&) = delete;

    StopPoll poll;
    StopPoll* previous = nullptr;
};

// While it lives, the passes on this thread stop once `flag` is raised.
struct ActiveStopFlag {
    explicit ActiveStopFlag(const std::atomic<bool>& flag) : poll{nullptr, &flag}, previous(active_stop_poll) {
        active_stop_poll = &poll;
    }
    ~ActiveStopFlag() { active_stop_poll = previous; }
    ActiveStopFlag(const ActiveStopFlag&) = delete;
    ActiveStopFlag& operator=(const ActiveStopFlag&) = delete;

    StopPoll poll;
    StopPoll* previous = nullptr;
};

inline bool ask_stop(const StopPoll& poll) {
    if (poll.flag != nullptr) return poll.flag->load(std::memory_order_relaxed);
    return poll.stop != nullptr && poll.stop();
}

// Asked once per item of a pass: true once the active stop check said so
// (it is asked every stop_poll_items-th time). False where none is active.
inline bool stop_polled() {
    StopPoll* poll = active_stop_poll;
    if (poll == nullptr || (poll->stop == nullptr && poll->flag == nullptr)) return false;
    if (poll->stopped) return true;
    if (++poll->items % stop_poll_items != 0) return false;
    poll->stopped = ask_stop(*poll);
    return poll->stopped;
}

// The same, asking the active stop check now: between the steps of a pass.
inline bool stop_polled_now() {
    StopPoll* poll = active_stop_poll;
    if (poll == nullptr || (poll->stop == nullptr && poll->flag == nullptr)) return false;
    if (!poll->stopped) poll->stopped = ask_stop(*poll);
    return poll->stopped;
}

}  // namespace tarnwick
