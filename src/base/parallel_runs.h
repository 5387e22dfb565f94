// Independent items worked through on several threads, with results that
// do not depend on how many threads there were.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

#include "base/stop_check.h"

namespace tarnwick {

// A graph of this many nodes or more is built and linked with work on threads
// beside the calling one; for a smaller one, starting threads costs more than
// the work they would take.
inline constexpr std::size_t parallel_graph_nodes = 50000;

// The items are split into this many consecutive chunks per thread: threads
// that end early take the chunks left, so one slow stretch of items does not
// hold the others idle.
inline constexpr std::size_t chunks_per_thread = 8;

// Threads worth starting for `count` items of which each thread should get at
// least `min_items`: one thread for a small job, at most one per core.
inline std::size_t threads_for(std::size_t count, std::size_t min_items) {
    constexpr std::size_t most = 8;
    const std::size_t cores = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, most);
    return std::clamp<std::size_t>(count / std::max<std::size_t>(min_items, 1), 1, cores);
}

// The chunks `count` items are split into for `threads` threads.
inline std::size_t chunk_count(std::size_t count, std::size_t threads) {
    if (threads <= 1) return count == 0 ? 0 : 1;
    return std::min(count, threads * chunks_per_thread);
}

// Where chunk `chunk` of `chunks` over `count` items begins.
inline std::size_t chunk_begin(std::size_t count, std::size_t chunks, std::size_t chunk) {
    return count / chunks * chunk + std::min(chunk, count % chunks);
}

// Calls work(chunk, begin, end) once for each of `chunks` consecutive ranges of
// [0, count) (chunk_count gives how many), on `threads` threads, the calling
// one among them; returns when every chunk is done. Work that keeps a result
// per chunk and joins the results in chunk order gets what working through
// the items in order on one thread gets.
//
// The passes on the other threads ask a stop flag that the calling thread
// raises when its own active stop check says stop (asked between its chunks
// and while it waits for the others), so a stopped build still ends within
// a chunk's time. A thread the system cannot start leaves its chunks to the
// others.
template <class Work>
void run_chunks(std::size_t count, std::size_t chunks, std::size_t threads, Work&& work) {
    if (chunks == 0) return;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    const auto take_chunks = [&](bool calling) {
        for (std::size_t chunk; (chunk = next.fetch_add(1)) < chunks;) {
            work(chunk, chunk_begin(count, chunks, chunk), chunk_begin(count, chunks, chunk + 1));
            if (calling && stop_polled_now()) stop = true;
            if (stop) break;
        }
    };
    std::vector<std::future<void>> others;
    for (std::size_t thread = 1; thread < std::min(threads, chunks); ++thread) {
        try {
            others.push_back(std::async(std::launch::async, [&] {
                const ActiveStopFlag asked(stop);
                take_chunks(false);
            }));
        } catch (const std::system_error&) {
            break;
        }
    }
    take_chunks(true);
    for (std::future<void>& other : others) {
        while (other.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
            if (stop_polled_now()) stop = true;
        }
        other.get();
    }
}

}  // namespace tarnwick
