/*
 * Times repeated calls on the monotonic clock and keeps the shortest.
 */
#include "VantrelSteinbergRead/testsupport/CPRBenchmarkTiming.h"

#include <algorithm>
#include <chrono>

double bestSeconds(int runs, const std::function<void()>& work) {
    using Clock = std::chrono::steady_clock;
    // With zero or negative `runs` the loop is skipped and this value is returned.
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}
