#include "VantrelEngine/testsupport/EngineProcess.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <memory>

namespace {

double seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6; }

// The figures the benchmarks judge a heap by are read from /proc by field
// position; the kernel's own count of this process (getrusage) must lie between
// two readings of them, which a neighbouring field (the children's faults, the
// major faults, the user time) would not.
TEST(EngineProcessFigures, KernelFiguresAreTheProcessOwnMinorFaultsAndSystemTime) {
    const long tick = sysconf(_SC_CLK_TCK);
    ASSERT_GT(tick, 0);
    // Fresh pages, each touched once, so that the count moves between the readings.
    constexpr std::size_t kBytes = std::size_t{32} << 20;
    const ProcessKernelFigures before = kernelFigures(getpid());
    const auto pages = std::make_unique<unsigned char[]>(kBytes);
    for (std::size_t i = 0; i < kBytes; i += 4096) pages[i] = static_cast<unsigned char>(i);
    rusage usage{};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &usage), 0);
    const ProcessKernelFigures after = kernelFigures(getpid());

    ASSERT_GE(before.minorFaults, 0);
    EXPECT_LE(before.minorFaults, usage.ru_minflt);
    EXPECT_LE(usage.ru_minflt, after.minorFaults);
    EXPECT_GT(after.minorFaults, before.minorFaults);
    // /proc counts whole clock ticks, cut down; getrusage counts microseconds.
    const double oneTick = 1.0 / static_cast<double>(tick);
    EXPECT_LE(before.systemSeconds, seconds(usage.ru_stime) + oneTick);
    EXPECT_LE(seconds(usage.ru_stime), after.systemSeconds + oneTick);
}

TEST(EngineProcessFigures, AProcessThatIsGoneHasNoFigures) {
    const ProcessKernelFigures gone = kernelFigures(-1);
    EXPECT_EQ(gone.minorFaults, -1);
    EXPECT_EQ(gone.systemSeconds, 0);
}

}  // namespace
