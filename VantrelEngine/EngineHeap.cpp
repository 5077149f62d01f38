// The engine's heap is jemalloc, linked into the engine program (and the
// benchmarks that model it) only; the libraries stay heap-neutral and the media
// tools the engine starts keep the system's own heap and environment.
//
// A large session is read into millions of small records: jemalloc serves them
// faster than the C library's heap, and on transparent large pages (where the
// system offers them) the first touches of fresh heap pages, a fifth of such a
// read on virtual machines, are cut 512-fold. A failed allocation still reaches
// the job as std::bad_alloc, so running out of memory stays a clear error.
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
// One arena, as the engine runs one job at a time on its job thread, on large pages.
// Large blocks come from that arena too (no arena of their own for blocks of 8 MiB
// and more): the pages a step of a job has let go of, kept by the heap for a
// while, then serve the large lists of the next step (a read-back's pool files, tens of
// megabytes) instead of fresh pages beside them. At 100k items this keeps the
// read-back's peak some 50 MiB lower.
const char* malloc_conf = "thp:always,metadata_thp:auto,narenas:1,oversize_threshold:0";

// The C library's call to give freed heap pages back to the system, for this heap
// (PlatformMemory::returnFreedHeapPages): jemalloc keeps the pages of freed memory
// for a while to serve new blocks, and purges them here at once. Returns 1 when
// the heap took the request, as the C library's returns 1 when it gave pages back.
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
