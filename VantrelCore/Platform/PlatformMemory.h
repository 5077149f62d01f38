#pragma once

#include <cstddef>

namespace PlatformMemory {

// Asks the system to back the 2 MiB-aligned inside of [data, data + length) with
// large pages before it is first written. A buffer of tens of megabytes is touched
// page by page as it fills, and on virtual machines each first touch of a 4 KiB
// page costs more than copying it; large pages cut those touches 512-fold. Only
// advice: buffers under 8 MiB are left alone, and where the system has no large
// pages nothing changes.
void adviseLargePages(void* data, std::size_t length) noexcept;

// Starts this program again, with the same arguments and descriptors, with the C
// library's heap asking for large pages; returns only when that is not needed or
// not possible, and the program then goes on as it is. A large session is read
// into millions of small records, and the first touches of the heap's fresh pages
// cost about a fifth of such a read on virtual machines. The C library takes this
// setting only at start, from the "GLIBC_TUNABLES" environment variable, so it
// cannot be switched on later. A setting of "glibc.malloc.hugetlb" already in the
// environment is left as it is.
void restartWithLargePageHeap(char** argv) noexcept;

}  // namespace PlatformMemory
