#include "VantrelCore/Platform/PlatformMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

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

// Fresh pages of their own, on small pages, so that which of them are resident
// shows which were made ready.
struct FreshPages {
    explicit FreshPages(std::size_t size) : size(size) {
        void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED)
            throw std::bad_alloc();
        data = static_cast<std::byte*>(at);
        ::madvise(at, size, MADV_NOHUGEPAGE);
    }
    ~FreshPages() { ::munmap(data, size); }
    FreshPages(const FreshPages&) = delete;
    FreshPages& operator=(const FreshPages&) = delete;

    // Whether each page of the range is resident.
    std::vector<bool> resident() const {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        std::vector<unsigned char> flags((size + page - 1) / page);
        if (::mincore(data, size, flags.data()) != 0)
            throw std::runtime_error("mincore failed");
        std::vector<bool> pages;
        for (const auto flag : flags)
            pages.push_back((flag & 1) != 0);
        return pages;
    }
    std::size_t residentCount() const {
        const auto pages = resident();
        return static_cast<std::size_t>(std::count(pages.begin(), pages.end(), true));
    }

    std::byte* data = nullptr;
    std::size_t size = 0;
};

bool systemPopulatesForWriting() {
    const FreshPages probe(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
    return ::madvise(probe.data, probe.size, 23 /* MADV_POPULATE_WRITE */) == 0;
}

// The pages made ready are those from the one that holds the written end up to the
// distance past it or the limit, whichever comes first, the page the end reaches
// into whole: none before it (the writer's own) and none after.
struct AheadCase {
    const char* name;
    std::size_t size;
    std::size_t written;
    std::size_t limit;
    std::size_t distance;
};

const AheadCase kAheadCases[] = {
    {"all within the distance", 3 * kMiB, 0, 3 * kMiB, 8 * kMiB},
    {"up to the distance", 16 * kMiB, kMiB + 100, 16 * kMiB, 4 * kMiB},
    {"up to a limit inside a page", 8 * kMiB, 0, 3 * kMiB + 1234, 8 * kMiB},
    {"up to a distance inside a page", 8 * kMiB, 5000, 8 * kMiB, kMiB + 7},
    {"nothing at the limit", 4 * kMiB, 2 * kMiB, 2 * kMiB, 8 * kMiB},
    {"nothing at no distance", 4 * kMiB, kMiB, 4 * kMiB, 0},
};

TEST(PlatformMemoryWritablePagesAhead, MakesReadyTheRangeAheadOfTheWrittenEnd) {
    if (!systemPopulatesForWriting())
        GTEST_SKIP() << "the kernel cannot populate pages for writing";
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    for (const auto& c : kAheadCases) {
        SCOPED_TRACE(c.name);
        const FreshPages pages(c.size);
        PlatformMemory::WritablePagesAhead ahead(c.distance);
        ahead.writtenTo(pages.data, c.written, c.limit);
        ahead.waitUntilCaughtUp();
        const auto end = std::min(c.limit, c.written + c.distance);
        const std::size_t first = c.written / page;
        const std::size_t last = end > c.written ? (end + page - 1) / page : first;
        const auto resident = pages.resident();
        for (std::size_t i = 0; i < resident.size(); ++i)
            ASSERT_EQ(resident[i], i >= first && i < last) << "page " << i;
    }
}

// Told of the end as it writes, the writer finds the pages ahead of it ready and the
// ones behind it as it wrote them: making a page ready never clears what is in it.
TEST(PlatformMemoryWritablePagesAhead, FollowsTheWriterKeepingWhatItWrote) {
    if (!systemPopulatesForWriting())
        GTEST_SKIP() << "the kernel cannot populate pages for writing";
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t size = 12 * kMiB + 321;
    const std::size_t distance = 2 * kMiB;
    const FreshPages pages((size + page - 1) / page * page);
    PlatformMemory::WritablePagesAhead ahead(distance);
    std::size_t written = 0;
    for (const std::size_t step : {std::size_t{1000}, kMiB + 3, 3 * kMiB, std::size_t{17}, 5 * kMiB, 3 * kMiB}) {
        const std::size_t to = std::min(size, written + step);
        for (; written < to; ++written)
            pages.data[written] = static_cast<std::byte>(written * 7 + 1);
        ahead.writtenTo(pages.data, written, size);
        ahead.waitUntilCaughtUp();
        const auto resident = pages.resident();
        const std::size_t last = (std::min(size, written + distance) + page - 1) / page;
        for (std::size_t i = 0; i < resident.size(); ++i)
            ASSERT_EQ(resident[i], i < last) << "page " << i << " with " << written << " written";
    }
    for (std::size_t i = 0; i < written; ++i)
        ASSERT_EQ(pages.data[i], static_cast<std::byte>(i * 7 + 1)) << "byte " << i;
    for (std::size_t i = written; i < pages.size; ++i)
        ASSERT_EQ(pages.data[i], std::byte{0}) << "byte " << i;
}

// A stop in the middle of a long range makes no page ready after it returns, so that
// the buffer can be freed; the next buffer it is told of, and its destruction in the
// middle of one, are served as if nothing had stopped.
TEST(PlatformMemoryWritablePagesAhead, MakesNothingReadyOnceStopped) {
    if (!systemPopulatesForWriting())
        GTEST_SKIP() << "the kernel cannot populate pages for writing";
    const std::size_t size = 256 * kMiB;
    PlatformMemory::WritablePagesAhead ahead(size);
    {
        const FreshPages first(size);
        ahead.writtenTo(first.data, 0, size);
        ahead.stop();
        const std::size_t atStop = first.residentCount();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(first.residentCount(), atStop);
        ahead.waitUntilCaughtUp();
        EXPECT_EQ(first.residentCount(), atStop);
    }
    const FreshPages second(4 * kMiB);
    ahead.writtenTo(second.data, 0, second.size);
    ahead.waitUntilCaughtUp();
    EXPECT_EQ(second.residentCount(), second.size / static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
    const FreshPages third(size);
    {
        PlatformMemory::WritablePagesAhead destroyed(size);
        destroyed.writtenTo(third.data, 0, size);
    }
    const std::size_t atDestruction = third.residentCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(third.residentCount(), atDestruction);
}

// Told of another buffer without a stop, it moves to it once the step under way in
// the old one is done: the old one gets no more pages than it had then.
TEST(PlatformMemoryWritablePagesAhead, MovesToAnotherBuffer) {
    if (!systemPopulatesForWriting())
        GTEST_SKIP() << "the kernel cannot populate pages for writing";
    const std::size_t size = 128 * kMiB;
    const FreshPages old(size);
    const FreshPages next(8 * kMiB);
    PlatformMemory::WritablePagesAhead ahead(size);
    ahead.writtenTo(old.data, 0, size);
    ahead.writtenTo(next.data, kMiB, next.size);
    const std::size_t oldAtMove = old.residentCount();
    ahead.waitUntilCaughtUp();
    EXPECT_EQ(old.residentCount(), oldAtMove);
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    EXPECT_EQ(next.residentCount(), 7 * kMiB / page);
}

}  // namespace
