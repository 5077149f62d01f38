// The engine's heap is jemalloc, linked into the engine program (and the
// benchmarks that model it) only; the libraries stay heap-neutral and the media
// tools the engine starts keep the system's own heap and environment.
//
// A large session is read into millions of small records: jemalloc serves them
// faster than the C library's heap. A failed allocation still reaches the job as
// std::bad_alloc, so running out of memory stays a clear error.
//
// The settings are compiled in, read by jemalloc at its start, not taken from an
// environment the children would inherit (a user's own MALLOC_CONF still applies
// on top of them).
#include <jemalloc/jemalloc.h>

#include <cstddef>

// The arena index that names every arena in a mallctl name (MALLCTL_ARENAS_ALL).
#define JEMALLOC_ALL_ARENAS "4096"
static_assert(MALLCTL_ARENAS_ALL == 4096);

extern "C" {
// One arena, as the engine runs one job at a time on its job thread.
//
// Large pages are left to the system ("thp:default": the heap neither asks for
// them nor refuses them). Asking for them on every heap range made a fresh large
// page of each first touch; where the system serves asked-for large pages only
// after compacting memory on the spot (its usual setting, "defrag" madvise) and
// memory is fragmented, as on a machine that has run for a while, each such touch
// waited for a compaction: a 300,000-item conversion to Pro Tools spent 11.8 s in
// the kernel against 9.3 s without (4,600 compactions), an inspection 3.2 s against
// 2.6 s, and the pages the kernel cleared and moved doubled. Asked-for pages also
// held their unused rest: peaks were 1 to 4 % higher and the cleared bytes 2 to 5 %
// more. Where memory is not fragmented they saved kernel time (4.0 s against
// 7.3 s for that conversion), as one large page spares 512 faults; the buffers
// that are written whole (a file read in, a written project's text) still ask for
// them themselves (PlatformMemory::adviseLargePages), and a system that gives
// large pages without being asked gives them to the heap without a wait.
//
// Large blocks come from that arena too (no arena of their own). The arena gives a
// freed block of 8 MiB and more (with the free space beside it) back to the system
// at once, whatever the decay time: that keeps the peak down, as the heap reuses
// freed ranges only in part (kept for reuse instead, peaks rose by 11 to 53 %), at
// the price of fresh pages for the next large block.
const char* malloc_conf = "thp:default,metadata_thp:auto,narenas:1,oversize_threshold:0";

// The C library's call to give freed heap pages back to the system, for this heap
// (PlatformMemory::returnFreedHeapPages): jemalloc keeps the pages of freed memory
// for a while to serve new blocks, and purges them here at once. Returns 1 when
// the heap took the request, as the C library's returns 1 when it gave pages back.
// Called on the thread PlatformMemory keeps for it, beside the job's own use of
// the heap: an allocation meanwhile waits at most for the moment the purge takes
// the freed ranges out of the arena, not for the kernel's work on their pages.
int malloc_trim(std::size_t) noexcept {
    return mallctl("arena." JEMALLOC_ALL_ARENAS ".purge", nullptr, nullptr, nullptr, 0) == 0 ? 1 : 0;
}
}

namespace {

// jemalloc keeps the address space it takes and takes ever larger steps of it;
// capped at 2 MiB a step, the engine asks for little more than it uses, so that
// where the address space is limited the job that needs too much is the one that
// fails, with its own message. Runs before main; a refusal only keeps jemalloc's
// own steps.
[[gnu::constructor]] void limitAddressSpaceSteps() {
    std::size_t step = std::size_t{2} << 20;
    mallctl("arena.0.retain_grow_limit", nullptr, nullptr, &step, sizeof step);
}

}  // namespace
