#include "base/parallel_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

// Every item lies in exactly one chunk, the chunks follow one another in
// order, and joining per-chunk results in chunk order gives the sequential
// result, however many threads there are.
TEST(ParallelRuns, ChunksCoverTheItemsOnceAndJoinInOrder) {
    struct Row {
        std::size_t count;
        std::size_t threads;
    };
    const Row rows[] = {{0, 1}, {0, 8}, {1, 8}, {5, 8}, {7, 3}, {64, 8}, {1000, 1}, {1000, 8}, {100003, 8}};
    for (const Row& row : rows) {
        SCOPED_TRACE("count " + std::to_string(row.count) + ", threads " + std::to_string(row.threads));
        const std::size_t chunks = chunk_count(row.count, row.threads);
        std::vector<std::vector<std::size_t>> seen(chunks);
        std::vector<int> visits(row.count, 0);
        run_chunks(row.count, chunks, row.threads, [&](std::size_t chunk, std::size_t begin, std::size_t end) {
            EXPECT_EQ(begin, chunk_begin(row.count, chunks, chunk));
            EXPECT_EQ(end, chunk_begin(row.count, chunks, chunk + 1));
            for (std::size_t at = begin; at < end; ++at) {
                seen[chunk].push_back(at);
                ++visits[at];
            }
        });
        std::vector<std::size_t> joined;
        for (const auto& part : seen) joined.insert(joined.end(), part.begin(), part.end());
        std::vector<std::size_t> in_order(row.count);
        std::iota(in_order.begin(), in_order.end(), 0);
        EXPECT_EQ(joined, in_order);
        EXPECT_TRUE(std::all_of(visits.begin(), visits.end(), [](int n) { return n == 1; }));
    }
}

TEST(ParallelRuns, ThreadsFollowTheWork) {
    EXPECT_EQ(threads_for(0, 64), 1u);
    EXPECT_EQ(threads_for(63, 64), 1u);
    EXPECT_GE(threads_for(1'000'000, 64), 1u);
    EXPECT_LE(threads_for(1'000'000, 64), 8u);
    EXPECT_EQ(chunk_count(0, 8), 0u);
    EXPECT_EQ(chunk_count(10, 1), 1u);
    EXPECT_EQ(chunk_count(3, 8), 3u);
}

bool always_stop() { return true; }

// A stop the calling thread's check gives reaches the passes on the other
// threads: their work below ends only once stop_polled says stop, so the
// test would never end without it.
TEST(ParallelRuns, AStopOfTheCallingThreadReachesTheOthers) {
    const ActiveStopCheck stop(always_stop);
    run_chunks(64, 64, 4, [&](std::size_t, std::size_t, std::size_t) {
        const bool other_thread = active_stop_poll != nullptr && active_stop_poll->flag != nullptr;
        while (other_thread && !stop_polled()) {
        }
    });
    EXPECT_TRUE(stop_polled_now());
}

TEST(ParallelRuns, AFailureOfAnyChunkReachesTheCaller) {
    for (const std::size_t failing : {std::size_t{0}, std::size_t{37}}) {
        EXPECT_THROW(run_chunks(64, 64, 4,
                                [&](std::size_t chunk, std::size_t, std::size_t) {
                                    if (chunk == failing) throw std::runtime_error("chunk failed");
                                }),
                     std::runtime_error);
    }
}

}  // namespace
}  // namespace tarnwick
