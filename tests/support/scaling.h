// Bounded scaling checks: the same work at two sizes, the larger timed
// against the smaller. The best of a few runs is kept, so a busy machine
// slows both sides alike; the caller compares the ratio against a bound far
// from both the linear and the quadratic one.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace tarnwick::testing_support {

// The shortest of `runs` runs of `work`, in seconds.
template <class Work>
double best_seconds(int runs, Work work) {
    double best = 1e300;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

// How much longer `work(large)` takes than `work(small)`. The two sizes
// take turns, so a burst of load from the tests running beside this one
// (ctest runs them in parallel) meets both sides rather than one of them.
template <class Work>
double growth(std::size_t small, std::size_t large, Work work) {
    double small_seconds = 1e300;
    double large_seconds = 1e300;
    for (int round = 0; round < 5; ++round) {
        small_seconds = std::min(small_seconds, best_seconds(1, [&] { work(small); }));
        large_seconds = std::min(large_seconds, best_seconds(1, [&] { work(large); }));
    }
    return large_seconds / std::max(small_seconds, 1e-6);
}

}  // namespace tarnwick::testing_support
