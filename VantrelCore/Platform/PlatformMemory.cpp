#include "VantrelCore/Platform/PlatformMemory.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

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

namespace {

void trimHeap() noexcept {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

}  // namespace

BackgroundPurge::BackgroundPurge(std::function<void()> purge) : purge_(std::move(purge)) {}

BackgroundPurge::~BackgroundPurge() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void BackgroundPurge::request() noexcept {
    std::unique_lock lock(mutex_);
    if (!thread_.joinable() && !refused_) {
        try {
            thread_ = std::thread([this] { serve(); });
        } catch (...) {
            // No thread (std::system_error), or no memory for its start.
            refused_ = true;
        }
    }
    if (refused_) {
        lock.unlock();
        purge_();
        return;
    }
    asked_ = true;
    lock.unlock();
    wake_.notify_one();
}

void BackgroundPurge::waitUntilIdle() noexcept {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !asked_ && !running_; });
}

bool BackgroundPurge::onItsThread() const noexcept {
    const std::lock_guard lock(mutex_);
    return thread_.joinable();
}

void BackgroundPurge::serve() noexcept {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return asked_ || stopping_; });
        if (!asked_)
            return;
        asked_ = false;
        running_ = true;
        lock.unlock();
        purge_();
        lock.lock();
        running_ = false;
        if (!asked_)
            idle_.notify_all();
    }
}

namespace {

// Older system headers lack the name; an older kernel refuses the advice (EINVAL).
#if !defined(MADV_POPULATE_WRITE)
#define MADV_POPULATE_WRITE 23
#endif

// The pages are made ready a step at a time, so that a stop waits for one step at most.
constexpr std::uintptr_t kPopulateStep = std::uintptr_t{2} << 20;

std::uintptr_t pageSize() noexcept {
    static const auto size = [] {
        const long page = ::sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<std::uintptr_t>(page) : std::uintptr_t{4096};
    }();
    return size;
}

}  // namespace

WritablePagesAhead::WritablePagesAhead(std::size_t distance) : distance_(distance) {}

WritablePagesAhead::~WritablePagesAhead() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void WritablePagesAhead::writtenTo(const std::byte* data, std::size_t written, std::size_t limit) noexcept {
    if (data == nullptr || limit <= written)
        return;
    const auto page = pageSize();
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    // The page that holds the written end is the writer's already; the last page the
    // limit reaches into is made ready whole.
    const auto from = (start + written) & ~(page - 1);
    const auto to = (start + written + std::min(distance_, limit - written) + page - 1) & ~(page - 1);
    std::unique_lock lock(mutex_);
    if (unable_)
        return;
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { serve(); });
        } catch (...) {
            // No thread (std::system_error), or no memory for its start.
            unable_ = true;
            return;
        }
    }
    if (start != buffer_) {
        // Another buffer, or the same again after a stop: from its written end, once
        // the step under way in the one before is done.
        changed_.wait(lock, [this] { return !busy_; });
        buffer_ = start;
        ready_ = from;
    } else {
        // The writer may have passed the pages made ready.
        ready_ = std::max(ready_, from);
    }
    wanted_ = to;
    lock.unlock();
    wake_.notify_one();
}

void WritablePagesAhead::stop() noexcept {
    std::unique_lock lock(mutex_);
    wanted_ = ready_;
    changed_.wait(lock, [this] { return !busy_; });
    buffer_ = wanted_ = ready_ = 0;
}

void WritablePagesAhead::waitUntilCaughtUp() noexcept {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return unable_ || (!busy_ && ready_ >= wanted_); });
}

void WritablePagesAhead::serve() noexcept {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || wanted_ > ready_; });
        if (stopping_)
            return;
        const auto from = ready_;
        const auto to = std::min(wanted_, from + kPopulateStep);
        busy_ = true;
        lock.unlock();
        const int result = ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
        const int error = result == 0 ? 0 : errno;
        lock.lock();
        busy_ = false;
        if (error == EINVAL || error == ENOSYS) {
            // A kernel without the advice: the writer meets its pages as before.
            unable_ = true;
            wanted_ = ready_;
        } else if (error != 0 && error != EINTR) {
            // Out of memory, or the range is no longer the buffer's: the writer's own
            // touches take the pages as they would have.
            wanted_ = ready_;
        } else if (error == 0 && ready_ == from) {
            ready_ = to;
        }
        changed_.notify_all();
    }
}

void returnFreedHeapPages() noexcept {
#if defined(__GLIBC__)
    // Made once and never destroyed, so that its thread serves a job thread that
    // asks while the process exits; the thread only waits between purges and keeps
    // no exit waiting.
    static BackgroundPurge* const process = []() noexcept -> BackgroundPurge* {
        try {
            return new BackgroundPurge(trimHeap);
        } catch (...) {
            return nullptr;
        }
    }();
    if (process == nullptr) {
        trimHeap();
        return;
    }
    process->request();
#endif
}

}  // namespace PlatformMemory
