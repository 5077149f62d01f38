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

// Asks the heap to give the pages of freed memory back to the system now
// (malloc_trim). For the point of a job where a large structure has just been let
// go of and a new one is about to be built: a heap that keeps freed pages for
// reuse, as the engine's does, serves the new one only partly from them, and the
// process then holds both. Only advice: a heap without the call keeps its pages.
void returnFreedHeapPages() noexcept;

}  // namespace PlatformMemory
