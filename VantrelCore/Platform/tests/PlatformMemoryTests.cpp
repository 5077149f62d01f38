#include "VantrelCore/Platform/PlatformMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

template <class Bytes>
Bytes counted(std::size_t size) {
    Bytes bytes;
    bytes.reserve(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes.push_back(static_cast<typename Bytes::value_type>(i * 131 + i / 251));
    return bytes;
}

// The buffer that takes the bytes is advised onto large pages from 8 MiB on, and the
// one it replaces has its advice taken back: on either side of that size, from an
// empty buffer, a full one and one with room left, the bytes must come over whole and
// the buffer must hold what was asked for.
struct GrowCase {
    const char* name;
    std::size_t size;
    std::size_t capacity;
    std::size_t asked;
};

const GrowCase kGrowCases[] = {
    {"empty into small", 0, 0, 64},
    {"empty into large", 0, 0, 9 * kMiB},
    {"full small into small", 1000, 1000, 4000},
    {"small with room into large", 5000, 8000, 12 * kMiB + 17},
    {"large, full, into larger", 9 * kMiB + 3, 9 * kMiB + 3, 36 * kMiB + 12},
    {"large with room into larger", 8 * kMiB, 10 * kMiB, 40 * kMiB},
};

template <class Bytes>
void growsKeepingBytes(const GrowCase& c) {
    Bytes bytes = counted<Bytes>(c.size);
    bytes.reserve(c.capacity);
    const Bytes before = bytes;
    PlatformMemory::reserveOnLargePages(bytes, c.asked);
    EXPECT_GE(bytes.capacity(), c.asked);
    ASSERT_EQ(bytes.size(), before.size());
    EXPECT_TRUE(bytes == before);
    // What the reserved room takes is written whole, into pages advised or not.
    bytes.resize(c.asked);
    bytes.back() = typename Bytes::value_type{1};
    EXPECT_TRUE(std::equal(before.begin(), before.end(), bytes.begin()));
}

TEST(PlatformMemoryReserveOnLargePages, KeepsTheBytesAndHoldsWhatIsAsked) {
    for (const auto& c : kGrowCases) {
        SCOPED_TRACE(c.name);
        growsKeepingBytes<std::vector<std::byte>>(c);
        growsKeepingBytes<PlatformMemory::UninitialisedBytes>(c);
        growsKeepingBytes<std::string>(c);
    }
}

// A buffer that already holds what is asked for is left as it is: the bytes stay where
// they are, so that what points into them stays good.
TEST(PlatformMemoryReserveOnLargePages, LeavesABufferWithRoomWhereItIs) {
    for (const std::size_t asked : {std::size_t{0}, std::size_t{100}, 9 * kMiB}) {
        SCOPED_TRACE(asked);
        auto bytes = counted<std::vector<std::byte>>(100);
        bytes.reserve(9 * kMiB);
        const std::byte* where = bytes.data();
        const std::size_t capacity = bytes.capacity();
        PlatformMemory::reserveOnLargePages(bytes, asked);
        EXPECT_EQ(bytes.data(), where);
        EXPECT_EQ(bytes.capacity(), capacity);
        EXPECT_TRUE(bytes == counted<std::vector<std::byte>>(100));
    }
}

// A purge that can be held at its start until let go, counting the purges and
// noting the thread they ran on.
struct HeldPurge {
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    int started = 0;
    int finished = 0;
    std::thread::id ranOn;

    void operator()() {
        std::unique_lock lock(mutex);
        ++started;
        ranOn = std::this_thread::get_id();
        changed.notify_all();
        changed.wait(lock, [this] { return !holding; });
        ++finished;
    }
    void hold() {
        const std::lock_guard lock(mutex);
        holding = true;
    }
    void letGo() {
        {
            const std::lock_guard lock(mutex);
            holding = false;
        }
        changed.notify_all();
    }
    void waitForStarts(int count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return started >= count; });
    }
    int finishedCount() {
        const std::lock_guard lock(mutex);
        return finished;
    }
};

// The one who asks does not wait: a held purge keeps running on the purge's own
// thread while the caller's request has long returned, and the purge has finished
// once the purge is idle.
TEST(PlatformMemoryBackgroundPurge, RunsTheRequestOnItsOwnThread) {
    HeldPurge held;
    PlatformMemory::BackgroundPurge purge([&] { held(); });
    EXPECT_FALSE(purge.onItsThread());
    held.hold();
    purge.request();
    held.waitForStarts(1);
    EXPECT_TRUE(purge.onItsThread());
    EXPECT_NE(held.ranOn, std::this_thread::get_id());
    EXPECT_EQ(held.finishedCount(), 0);
    held.letGo();
    purge.waitUntilIdle();
    EXPECT_EQ(held.finishedCount(), 1);
}

// Requests made while a purge runs, however many and from however many threads, are
// answered by one purge more after it, not one each nor none.
TEST(PlatformMemoryBackgroundPurge, RequestsDuringAPurgeMakeOneMore) {
    for (const int askers : {1, 4}) {
        SCOPED_TRACE(askers);
        HeldPurge held;
        PlatformMemory::BackgroundPurge purge([&] { held(); });
        held.hold();
        purge.request();
        held.waitForStarts(1);
        std::vector<std::thread> threads;
        for (int t = 0; t < askers; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 50; ++i)
                    purge.request();
            });
        for (auto& thread : threads)
            thread.join();
        held.letGo();
        purge.waitUntilIdle();
        EXPECT_EQ(held.finishedCount(), 2);
        // An idle purge answers the next request again.
        purge.request();
        purge.waitUntilIdle();
        EXPECT_EQ(held.finishedCount(), 3);
    }
}

// No request goes unanswered: whatever the timing of requests from several threads
// against the purges, the last purge to start starts after the last request was made.
TEST(PlatformMemoryBackgroundPurge, EveryRequestIsFollowedByAPurge) {
    std::atomic<int> asked{0};
    int seenByLastPurge = -1;
    int purges = 0;
    PlatformMemory::BackgroundPurge purge([&] {
        seenByLastPurge = asked.load();
        ++purges;
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                asked.fetch_add(1);
                purge.request();
            }
        });
    for (auto& thread : threads)
        thread.join();
    purge.waitUntilIdle();
    EXPECT_EQ(seenByLastPurge, 8000);
    EXPECT_GE(purges, 1);
    EXPECT_LE(purges, 8000);
}

// Destruction waits for the running purge and for the one more asked for meanwhile,
// and a purge never asked for starts no thread.
TEST(PlatformMemoryBackgroundPurge, DestructionWaitsForThePurgesAskedFor) {
    HeldPurge held;
    std::thread destroying;
    {
        auto purge = std::make_unique<PlatformMemory::BackgroundPurge>([&] { held(); });
        held.hold();
        purge->request();
        held.waitForStarts(1);
        purge->request();
        destroying = std::thread([&purge] { purge.reset(); });
        held.letGo();
        destroying.join();
        EXPECT_EQ(purge, nullptr);
    }
    EXPECT_EQ(held.finishedCount(), 2);
    {
        PlatformMemory::BackgroundPurge idle([&] { held(); });
        EXPECT_FALSE(idle.onItsThread());
    }
    EXPECT_EQ(held.finishedCount(), 2);
}

// The process's purge, asked for from several threads at once while they free and
// take memory, leaves the heap serving.
TEST(PlatformMemoryReturnFreedHeapPages, CanBeAskedFromAnyThread) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 20; ++i) {
                std::vector<std::byte> freed(std::size_t{1} << 20);
                freed.back() = std::byte{1};
                freed = {};
                PlatformMemory::returnFreedHeapPages();
            }
        });
    for (auto& thread : threads)
        thread.join();
    std::vector<std::byte> after(kMiB, std::byte{7});
    EXPECT_EQ(after.back(), std::byte{7});
}

}  // namespace
