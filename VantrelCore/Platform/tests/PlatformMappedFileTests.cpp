#include "VantrelCore/Platform/PlatformFileBytes.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/PlatformMappedFile.h"
#include "VantrelCore/Platform/UUIDText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::vector<std::byte> patterned(std::size_t size) {
    std::vector<std::byte> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::byte>((i * 7 + i / 4096) % 253);
    return bytes;
}

bool sameBytes(std::span<const std::byte> a, std::span<const std::byte> b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Touches every page, so that all of them are resident.
std::uint64_t touchAll(std::span<const std::byte> bytes) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 512) sum += static_cast<std::uint64_t>(bytes[i]);
    return sum;
}

// The resident KiB of the mapping that starts at `start`, as the system counts it.
std::int64_t residentKiB(const void* start) {
    std::ifstream maps("/proc/self/smaps");
    std::ostringstream head;
    head << std::hex << reinterpret_cast<std::uintptr_t>(start) << '-';
    std::string line;
    bool inside = false;
    while (std::getline(maps, line)) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') != std::string::npos &&
            line.find(' ') > line.find('-'))
            inside = line.starts_with(head.str());
        else if (inside && line.starts_with("Rss:"))
            return std::stoll(line.substr(4));
    }
    return -1;
}

class PlatformMappedFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("vantrel-mapped-" + UUIDText::generate());
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

// Pages let go of, in any range, read back as the file's bytes; the pages wholly inside
// the range go, a range reaching the end takes the last, partial page, and a range with
// no whole page in it lets nothing go.
TEST_F(PlatformMappedFileTest, ReleasedPagesReadBackTheSame) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t size = 2048 * page + 123;  // a partial last page
    const auto content = patterned(size);
    PlatformFileIO::writeDurably(content, folder / "project.cpr");
    auto mapping = PlatformMappedFile::map(folder / "project.cpr");
    ASSERT_TRUE(mapping);
    ASSERT_TRUE(sameBytes(mapping->bytes(), content));
    const auto wholeKiB = static_cast<std::int64_t>((size + page - 1) / page * page / 1024);

    struct Case {
        const char* name;
        std::size_t from, to;
        std::int64_t pagesLetGo;
    };
    const Case cases[] = {
        {"everything", 0, size, 2049},
        {"nothing", 100 * page, 100 * page, 0},
        {"backwards", 200 * page, 100 * page, 0},
        {"inside one page", 10 * page + 1, 11 * page - 1, 0},
        {"partial pages at both ends", 10 * page + 1, 20 * page + 1, 9},
        {"whole pages", 10 * page, 20 * page, 10},
        {"up to the end", 2000 * page, size, 49},
        {"past the end", 2040 * page, size + 5 * page, 9},
        {"just short of the end", 2000 * page, size - 1, 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(touchAll(mapping->bytes()), 0u);
        ASSERT_EQ(residentKiB(mapping->bytes().data()), wholeKiB);
        mapping->releaseResidentPages(c.from, c.to);
        // The system may hold the file in pages larger than the mapping's and let a whole
        // large page go for a part of it, so only a range with no whole page in it is
        // seen to keep everything.
        const auto resident = residentKiB(mapping->bytes().data());
        if (c.pagesLetGo == 0) {
            EXPECT_EQ(resident, wholeKiB);
        }
        else EXPECT_LE(resident, wholeKiB - c.pagesLetGo * static_cast<std::int64_t>(page / 1024));
        EXPECT_TRUE(sameBytes(mapping->bytes(), content));
    }
    mapping->releaseResidentPages();
    EXPECT_EQ(residentKiB(mapping->bytes().data()), 0);
    EXPECT_TRUE(sameBytes(mapping->bytes(), content));
}

// A mapping is made only of a regular file with bytes in it; the rest is left to the
// plain read, which names what is wrong.
TEST_F(PlatformMappedFileTest, MapsOnlyARegularFileWithBytes) {
    PlatformFileIO::writeDurably(std::string_view(""), folder / "empty.cpr");
    ASSERT_EQ(::mkfifo((folder / "pipe.cpr").c_str(), 0600), 0);
    const fs::path refused[] = {folder / "missing.cpr", folder, folder / "empty.cpr", folder / "pipe.cpr", "/dev/zero"};
    for (const auto& path : refused) {
        SCOPED_TRACE(path.string());
        EXPECT_FALSE(PlatformMappedFile::map(path));
        const auto bytes = [&] {
            try {
                return PlatformFileBytes::readJustWrittenFile(path);
            } catch (const PlatformFileIO::Failure&) {
                return PlatformFileBytes(std::vector<std::byte>{std::byte{1}});
            }
        }();
        EXPECT_FALSE(bytes.mapped());
    }
    PlatformFileIO::writeDurably(std::string_view("x"), folder / "one.cpr");
    const auto one = PlatformFileBytes::readJustWrittenFile(folder / "one.cpr");
    EXPECT_TRUE(one.mapped());
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], std::byte{'x'});
}

// The bytes of a mapping stay the file's as mapped when the file is replaced by a
// rename (as every durable write replaces it), released pages included; an edit or a
// hand-over of them gives a buffer of those bytes and lets the mapping go.
TEST_F(PlatformMappedFileTest, MappedBytesOutliveAReplacedFileAndCopyForAnEdit) {
    const auto content = patterned(3 << 20);
    const fs::path path = folder / "project.cpr";
    PlatformFileIO::writeDurably(content, path);
    auto mapped = PlatformFileBytes::readJustWrittenFile(path);
    ASSERT_TRUE(mapped.mapped());
    PlatformFileIO::writeDurably(patterned(1 << 20), path);
    mapped.releaseResidentPages();
    EXPECT_TRUE(sameBytes(mapped, content));

    const PlatformFileBytes shared = mapped;
    EXPECT_TRUE(shared.mapped());
    auto edited = mapped;
    edited.editable()[5] = std::byte{0xEE};
    EXPECT_FALSE(edited.mapped());
    EXPECT_EQ(edited[5], std::byte{0xEE});
    EXPECT_TRUE(sameBytes(mapped, content));
    EXPECT_TRUE(sameBytes(shared, content));

    std::vector<std::byte> handedOver = std::move(mapped);
    EXPECT_TRUE(handedOver == content);
    EXPECT_TRUE(mapped.empty());
    EXPECT_TRUE(sameBytes(shared, content));

    // Held bytes are kept as they are: a release leaves them, a hand-over moves them.
    auto held = content;
    const auto* buffer = held.data();
    PlatformFileBytes kept(std::move(held));
    kept.releaseResidentPages();
    EXPECT_EQ(kept.data(), buffer);
    const std::vector<std::byte> back = std::move(kept);
    EXPECT_EQ(back.data(), buffer);
}

}  // namespace
