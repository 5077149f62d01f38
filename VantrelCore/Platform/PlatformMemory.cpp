#include "VantrelCore/Platform/PlatformMemory.h"

#include <cstdint>

#include <sys/mman.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace PlatformMemory {

void adviseLargePages(void* data, std::size_t length) noexcept {
    constexpr std::uintptr_t kLargePage = 2 * 1024 * 1024;
    if (data == nullptr || length < 4 * kLargePage)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const auto first = (start + kLargePage - 1) & ~(kLargePage - 1);
    const auto end = (start + length) & ~(kLargePage - 1);
    if (end > first)
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void returnFreedHeapPages() noexcept {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

}  // namespace PlatformMemory
