// Wall-clock timing of one call, for the benchmark programs.
#pragma once

#include <chrono>

namespace tarnwick::bench {

template <class F>
double seconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace tarnwick::bench
