#include "VantrelCore/Platform/PlatformMemory.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <sys/mman.h>
#include <unistd.h>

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

void restartWithLargePageHeap(char** argv) noexcept {
    constexpr const char* kVariable = "GLIBC_TUNABLES";
    constexpr std::string_view kSetting = "glibc.malloc.hugetlb";
    if (argv == nullptr || argv[0] == nullptr)
        return;
    const char* present = std::getenv(kVariable);
    const std::string tunables = present == nullptr ? std::string() : std::string(present);
    if (tunables.find(kSetting) != std::string::npos)
        return;
    try {
        const std::string value = (tunables.empty() ? std::string() : tunables + ":") + std::string(kSetting) + "=1";
        if (::setenv(kVariable, value.c_str(), 1) != 0)
            return;
    } catch (...) {
        return;
    }
    ::execv("/proc/self/exe", argv);
    // The program could not be started again: it goes on with the ordinary heap,
    // and the variable is taken back so that its children see what it was given.
    if (present == nullptr)
        ::unsetenv(kVariable);
    else
        ::setenv(kVariable, tunables.c_str(), 1);
}

}  // namespace PlatformMemory
