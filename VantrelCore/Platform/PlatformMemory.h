#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace PlatformMemory {

// Asks the system to back the 2 MiB-aligned inside of [data, data + length) with
// large pages before it is first written. A buffer of tens of megabytes is touched
// page by page as it fills, and on virtual machines each first touch of a 4 KiB
// page costs more than copying it; large pages cut those touches 512-fold. Only
// advice: buffers under 8 MiB are left alone, and where the system has no large
// pages nothing changes.
void adviseLargePages(void* data, std::size_t length) noexcept;

// Takes the advice of adviseLargePages back from [data, data + length), for a
// buffer about to be freed: the heap keeps the address range of a freed block and
// lays small blocks into it later, which would then come on large pages too, each
// holding 2 MiB for a few records. Only advice, as adviseLargePages; where the
// system gives large pages unasked, the range then no longer gets them.
void withdrawLargePageAdvice(void* data, std::size_t length) noexcept;

// Moves `bytes` into a fresh buffer of at least `capacity` bytes that is advised
// onto large pages before its bytes are copied in, for a buffer that grows to tens
// of megabytes as it is appended to: a plain reserve copies into small pages, and
// the first touch of each costs more than the copy. Fails as a reserve does.
template <class Bytes>
void reserveOnLargePages(Bytes& bytes, std::size_t capacity) {
    if (capacity <= bytes.capacity())
        return;
    Bytes larger;
    larger.reserve(capacity);
    adviseLargePages(larger.data(), larger.capacity());
    larger.insert(larger.end(), bytes.begin(), bytes.end());
    bytes.swap(larger);
    withdrawLargePageAdvice(larger.data(), larger.capacity());
}

// Asks the heap to give the pages of freed memory back to the system (malloc_trim)
// on a thread of the process's own, and returns at once. For the point of a job
// where a large structure has just been let go of and a new one is about to be
// built: a heap that keeps freed pages for reuse, as the engine's does, serves the
// new one only partly from them, and the process then holds both. Giving back tens
// of megabytes is mostly the kernel's work, which the job need not wait for: the
// pages go back while the job goes on. Only advice: a heap without the call keeps
// its pages. Where the thread cannot be started the pages go back on the caller's.
void returnFreedHeapPages() noexcept;

// Runs a purge on a thread of its own each time it is asked to, so that the one
// who asks does not wait for it (returnFreedHeapPages runs the process's one). A
// request while a purge runs is answered by one more purge after it, however
// many come (what is freed meanwhile was not yet there for the running one); the
// thread starts on the first request, and where the system gives no thread each
// request runs the purge on the caller's. Destruction waits for a running purge
// and for the one more that a request meanwhile asked for. The purge must not
// throw.
class BackgroundPurge {
public:
    explicit BackgroundPurge(std::function<void()> purge);
    ~BackgroundPurge();
    BackgroundPurge(const BackgroundPurge&) = delete;
    BackgroundPurge& operator=(const BackgroundPurge&) = delete;

    void request() noexcept;
    // Returns once no purge runs and none is asked for.
    void waitUntilIdle() noexcept;
    // Whether the purges run on a thread of their own (false until the first
    // request, and where the system gave no thread).
    bool onItsThread() const noexcept;

private:
    void serve() noexcept;

    std::function<void()> purge_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    bool asked_ = false;
    bool running_ = false;
    bool stopping_ = false;
    bool refused_ = false;  // the system gave no thread: the callers purge
    std::thread thread_;
};

// Makes the pages of a buffer that fills from its start ready for writing a bounded
// distance ahead of its written end, on a thread of its own (the system's populate
// for writing: the kernel clears and maps them without a store from this process,
// so it never races with the writer). A buffer of a hundred megabytes written at a
// few hundred megabytes a second otherwise stops its writer at each fresh page
// while the kernel clears it, a tenth of the writing's time on a virtual machine.
// The pages made ready never pass the limit the writer gives, nor the written end
// by more than the distance (the most they can add to the process's memory before
// they are written). Where the system has no such populate, or gives no thread,
// nothing is done and the writer meets its pages as before.
class WritablePagesAhead {
public:
    explicit WritablePagesAhead(std::size_t distance);
    // Stops and waits for the thread.
    ~WritablePagesAhead();
    WritablePagesAhead(const WritablePagesAhead&) = delete;
    WritablePagesAhead& operator=(const WritablePagesAhead&) = delete;

    // [data, data + limit) is written up to data + written: its pages up to written +
    // distance are made ready, not past limit. Starts the thread on first need.
    void writtenTo(const std::byte* data, std::size_t written, std::size_t limit) noexcept;
    // Returns once no page of the buffer is being made ready, nor will be until told
    // again: before the buffer is freed or moved.
    void stop() noexcept;
    // Returns once the pages asked for so far are ready, or cannot be made ready.
    void waitUntilCaughtUp() noexcept;

private:
    void serve() noexcept;

    std::size_t distance_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable changed_;
    std::uintptr_t buffer_ = 0;  // the start of the buffer told of last
    std::uintptr_t ready_ = 0;   // its pages below are ready (or given up on)
    std::uintptr_t wanted_ = 0;  // to be made ready up to here
    bool busy_ = false;          // the thread is making pages ready
    bool stopping_ = false;
    bool unable_ = false;        // no populate, or no thread
    std::thread thread_;
};

// An allocator whose vectors leave the elements a resize adds as they are, not
// value-initialised: for a buffer that a read fills next, where zeroing tens of
// megabytes first would only be overwritten.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() noexcept = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Arguments>
    void construct(U* at, Arguments&&... arguments) {
        ::new (static_cast<void*>(at)) U(std::forward<Arguments>(arguments)...);
    }
};

// Bytes whose resize does not zero the bytes it adds.
using UninitialisedBytes = std::vector<std::byte, UninitialisedAllocator<std::byte>>;

}  // namespace PlatformMemory
