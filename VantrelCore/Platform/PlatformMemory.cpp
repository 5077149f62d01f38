#include "VantrelCore/Platform/PlatformMemory.h"

#include <cstdint>

#include <sys/mman.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace PlatformMemory {

namespace {

// The 2 MiB-aligned inside of [data, data + length) of a buffer of 8 MiB and more
// given `advice`.
void adviseInside(void* data, std::size_t length, int advice) noexcept {
    constexpr std::uintptr_t kLargePage = 2 * 1024 * 1024;
    if (data == nullptr || length < 4 * kLargePage)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const auto first = (start + kLargePage - 1) & ~(kLargePage - 1);
    const auto end = (start + length) & ~(kLargePage - 1);
    if (end > first)
        ::madvise(reinterpret_cast<void*>(first), end - first, advice);
}

}  // namespace

void adviseLargePages(void* data, std::size_t length) noexcept {
    adviseInside(data, length, MADV_HUGEPAGE);
}

void withdrawLargePageAdvice(void* data, std::size_t length) noexcept {
    adviseInside(data, length, MADV_NOHUGEPAGE);
}

void returnFreedHeapPages() noexcept {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

}  // namespace PlatformMemory
