#include "VantrelCore/Platform/PlatformMemory.h"

#include <cstdint>
#include <utility>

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
