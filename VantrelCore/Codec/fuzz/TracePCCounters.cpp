// Coverage for code that g++ instruments with -fsanitize-coverage=trace-pc:
// libFuzzer no longer reads that callback (its own aborts), so the link wraps
// it (-Wl,--wrap=__sanitizer_cov_trace_pc) to this one, which counts each pair
// of consecutive blocks in libFuzzer's extra counters, as edges. g++'s
// trace-cmp also reports comparisons of floating-point values, which libFuzzer
// has no use for.
#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t kCounterCount = std::size_t{1} << 16;

__attribute__((section("__libfuzzer_extra_counters"), used)) std::uint8_t counters[kCounterCount];
thread_local std::uintptr_t previousBlock = 0;

}  // namespace

extern "C" void __wrap___sanitizer_cov_trace_pc() {
    const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    const std::uintptr_t block = (pc * 0x9E3779B97F4A7C15ULL) >> 48;
    std::uint8_t& counter = counters[(block ^ previousBlock) % kCounterCount];
    counter += counter != 0xFF ? 1 : 0;  // saturates, so a hot edge never reads as unseen
    previousBlock = block >> 1;
}

extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
