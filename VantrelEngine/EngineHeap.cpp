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
// jemalloc reads this setting at its start from the program itself, not from the
// environment the children would inherit. A user's own MALLOC_CONF still applies
// on top of it.
extern "C" {
const char* malloc_conf = "thp:always,metadata_thp:auto";
}
