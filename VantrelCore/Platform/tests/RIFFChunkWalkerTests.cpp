/*
 * Builds small RIFF, RF64, BW64 and AIFF style files in memory and checks which chunks the walker
 * reports, at what offsets and with what sizes. The append helpers lay down raw bytes, `head`
 * starts a file, and `walk` drains a walker into a list that compares by value. The first tests
 * pin results worked out by hand. The later ones feed cut, altered and drawn inputs through
 * `expectWalksAgree`, which holds the walker to a second, plain walk instead of to fixed answers.
 */
#include "VantrelCore/Platform/RIFFChunkWalker.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"
#include "VantrelCore/Platform/testsupport/RIFFPlainWalk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;
using ::testing::HasSubstr;

// Copies exactly the characters given, with no terminator or padding, so an identifier has to be
// passed with its trailing space, as in "fmt ", to fill four bytes.
void append(Bytes& out, std::string_view text) {
    for (char c : text) out.push_back(static_cast<std::byte>(c));
}

// Writes the lowest `width` bytes of the value, least significant first: 0x1234 at width 4 becomes
// 34 12 00 00. Higher bytes are dropped silently.
void appendLE(Bytes& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::byte>((value >> (8 * i)) & 0xFF));
}

// The index runs from `width - 1` down to 0, so the most significant byte goes first: 0x1234 at
// width 4 becomes 00 00 12 34.
void appendBE(Bytes& out, std::uint64_t value, int width) {
    for (int i = width; i-- > 0;) out.push_back(static_cast<std::byte>((value >> (8 * i)) & 0xFF));
}

// A chunk with its pad byte; `storedSize` overrides the size field.
void appendChunk(Bytes& out, std::string_view id, const Bytes& body, bool bigEndian = false,
                 std::optional<std::uint32_t> storedSize = std::nullopt) {
    append(out, id);
    const std::uint32_t size = storedSize.value_or(static_cast<std::uint32_t>(body.size()));
    if (bigEndian) appendBE(out, size, 4); else appendLE(out, size, 4);
    out.insert(out.end(), body.begin(), body.end());
    // The pad follows the real body length, not the stored size, so a false size leaves the bytes
    // of the file laid out as they would be with a true one.
    if (body.size() % 2 != 0) out.push_back(std::byte{0});
}

// Twelve bytes: magic, a size field left at zero, and the form. The first chunk therefore starts
// at offset 12, which the expected offsets below count from.
Bytes head(std::string_view magic, std::string_view form) {
    Bytes out;
    append(out, magic);
    appendLE(out, 0, 4);
    append(out, form);
    return out;
}

// `size` is what the walker reports for the chunk and `present` is how many body bytes it could
// hand over; they part when the buffer ends before the claimed size does.
struct Seen {
    std::string id;
    std::uint64_t offset;
    std::uint64_t size;
    std::size_t present;
    friend bool operator==(const Seen&, const Seen&) = default;
};

// `base` is the absolute offset of the first byte of `bytes`, so with a base of 1000 the first
// chunk is reported at 1012. The loop ends when `next` gives an empty optional.
std::vector<Seen> walk(const Bytes& bytes, RIFFContainer container, std::uint64_t base = 0) {
    std::vector<Seen> seen;
    RIFFChunkWalker walker(bytes, container, base);
    while (auto chunk = walker.next())
        seen.push_back({chunk->header.id.text(), chunk->header.offset, chunk->header.size, chunk->body.size()});
    return seen;
}

TEST(RIFFChunkWalkerTests, OddBodiesAreFollowedByAPadByteInBothByteOrders) {
    Bytes riff = head("RIFF", "WAVE");
    appendChunk(riff, "odd ", Bytes(3, std::byte{7}));
    appendChunk(riff, "data", Bytes(4, std::byte{1}));
    // The odd chunk takes 8 header bytes, 3 of body and 1 of padding, so the next one starts at
    // 1012 + 12 = 1024. The reported size stays 3, without the pad.
    EXPECT_EQ(walk(riff, RIFFContainer::riff, 1000),
              (std::vector<Seen>{{"odd ", 1012, 3, 3}, {"data", 1024, 4, 4}}));

    Bytes aiff = head("FORM", "AIFF");
    appendChunk(aiff, "COMM", Bytes(17, std::byte{2}), true);
    appendChunk(aiff, "SSND", Bytes(8, std::byte{0}), true);
    // Again one pad byte: 12 + 8 + 17 + 1 = 38. Read in the wrong byte order, 17 would become
    // 0x11000000 and the walk would end after COMM.
    EXPECT_EQ(walk(aiff, RIFFContainer::form), (std::vector<Seen>{{"COMM", 12, 17, 17}, {"SSND", 38, 8, 8}}));
}

TEST(RIFFChunkWalkerTests, RF64SizesComeFromTheDS64Chunk) {
    Bytes ds64;
    appendLE(ds64, 100, 8);  // RIFF size
    appendLE(ds64, 6, 8);    // data size
    appendLE(ds64, 3, 8);    // sample count
    appendLE(ds64, 0, 4);    // table length
    Bytes rf64 = head("RF64", "WAVE");
    appendChunk(rf64, "ds64", ds64);
    // The size field holds only the marker, so the walker needs the 6 from ds64 to find "umid": 48
    // + 8 + 6 = 62.
    appendChunk(rf64, "data", Bytes(6, std::byte{9}), false, RIFFChunks::kSizeInDS64);
    appendChunk(rf64, "umid", Bytes(2, std::byte{5}));
    RIFFChunkWalker walker(rf64, RIFFContainer::rf64);
    std::vector<Seen> seen;
    while (auto chunk = walker.next())
        seen.push_back({chunk->header.id.text(), chunk->header.offset, chunk->header.size, chunk->body.size()});
    EXPECT_EQ(seen, (std::vector<Seen>{{"ds64", 12, 28, 28}, {"data", 48, 6, 6}, {"umid", 62, 2, 2}}));
    // The sizes are read from the walker after the walk has passed the ds64 chunk; the assertion
    // stops the test before an empty optional is dereferenced.
    ASSERT_TRUE(walker.sixtyFourSizes());
    EXPECT_EQ(walker.sixtyFourSizes()->sampleCount, 3u);
    // Plain RIFF has no ds64: a stored 0xFFFFFFFF stays what it says and ends the walk.
    EXPECT_EQ(walk(rf64, RIFFContainer::riff).at(1).size, 0xFFFF'FFFFu);
    EXPECT_EQ(walk(rf64, RIFFContainer::riff).size(), 2u);
}

TEST(RIFFChunkWalkerTests, CutBodiesHugeSizesAndCutHeadersEndTheWalkCleanly) {
    Bytes cut = head("RIFF", "WAVE");
    appendChunk(cut, "fmt ", Bytes(4, std::byte{1}), false, 16);  // claims 16, holds 4
    EXPECT_EQ(walk(cut, RIFFContainer::riff), (std::vector<Seen>{{"fmt ", 12, 16, 4}}));

    Bytes huge = head("RIFF", "WAVE");
    appendChunk(huge, "data", Bytes(2, std::byte{1}), false, 0xFFFF'FFFF);
    appendChunk(huge, "LIST", Bytes(2, std::byte{1}));
    // The body starts at 20 and only 12 bytes remain: its own 2 and the 10 of the LIST chunk. They
    // all count as body, so LIST is not reported on its own.
    EXPECT_EQ(walk(huge, RIFFContainer::riff), (std::vector<Seen>{{"data", 12, 0xFFFF'FFFF, 12}}));

    // A ds64 data size near 2^64 must not wrap the next offset back into the file.
    Bytes ds64;
    appendLE(ds64, 0, 8);
    // This is 2^64 - 4. The data body starts at 44, so a wrapping sum would give 40, a position
    // inside the data chunk's own header.
    appendLE(ds64, std::numeric_limits<std::uint64_t>::max() - 3, 8);
    Bytes wraps = head("RF64", "WAVE");
    appendChunk(wraps, "ds64", ds64);
    appendChunk(wraps, "data", Bytes(4, std::byte{1}), false, RIFFChunks::kSizeInDS64);
    appendChunk(wraps, "JUNK", Bytes(4, std::byte{1}));
    const auto seen = walk(wraps, RIFFContainer::rf64);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].id, "data");

    Bytes shortHeader = head("RIFF", "WAVE");
    append(shortHeader, "dat");
    EXPECT_TRUE(walk(shortHeader, RIFFContainer::riff).empty());
    // The cursor sees just the last 3 bytes but is told they begin at 12, which is why the error
    // names byte 12 and not byte 0.
    ByteCursor cursor(std::span<const std::byte>(shortHeader).subspan(12), 12);
    try {
        RIFFChunks::readHeader(cursor, RIFFContainer::riff);
        FAIL() << "no error";
    } catch (const ByteCursorError& e) {
        EXPECT_STREQ(e.what(), "chunk header: need 8 bytes at byte 12, 3 left");
    }
}

TEST(RIFFChunkWalkerTests, ContainersAreKnownByTheirMagic) {
    EXPECT_EQ(RIFFChunks::containerOf(head("RIFF", "WAVE")), RIFFContainer::riff);
    EXPECT_EQ(RIFFChunks::containerOf(head("RF64", "WAVE")), RIFFContainer::rf64);
    EXPECT_EQ(RIFFChunks::containerOf(head("BW64", "WAVE")), RIFFContainer::rf64);
    EXPECT_EQ(RIFFChunks::containerOf(head("FORM", "AIFC")), RIFFContainer::form);
    EXPECT_EQ(RIFFChunks::containerOf(head("OggS", "    ")), std::nullopt);
    EXPECT_EQ(RIFFChunks::containerOf(Bytes(3, std::byte{'R'})), std::nullopt);
    // One byte short of the two 8-byte sizes that a 16-byte ds64 body holds.
    Bytes shortDS64(15);
    EXPECT_THROW(RIFFChunks::readSixtyFourSizes(ByteCursor(shortDS64, 20)), ByteCursorError);
}

// Heads made to exercise the walk: odd bodies and pad bytes, RF64 sizes in ds64
// (whole, short, late, twice), empty and huge chunks, in both byte orders.
std::vector<Bytes> madeUpHeads() {
    std::vector<Bytes> heads;
    Bytes riff = head("RIFF", "WAVE");
    appendChunk(riff, "fmt ", Bytes(16, std::byte{3}));
    appendChunk(riff, "odd ", Bytes(5, std::byte{7}));
    appendChunk(riff, "bext", Bytes(0));
    appendChunk(riff, "data", Bytes(6, std::byte{1}));
    appendChunk(riff, "umid", Bytes(3, std::byte{2}));
    heads.push_back(riff);

    Bytes ds64;
    appendLE(ds64, 100, 8);
    appendLE(ds64, 6, 8);
    appendLE(ds64, 3, 8);
    appendLE(ds64, 0, 4);
    Bytes rf64 = head("RF64", "WAVE");
    appendChunk(rf64, "ds64", ds64);
    appendChunk(rf64, "fmt ", Bytes(16, std::byte{3}));
    appendChunk(rf64, "data", Bytes(6, std::byte{9}), false, RIFFChunks::kSizeInDS64);
    // The first 16 bytes keep the RIFF and data sizes and leave out the sample count and table
    // length. As a second ds64, it also tests what a repeat does to the data chunk after it.
    appendChunk(rf64, "ds64", Bytes(ds64.begin(), ds64.begin() + 16));
    appendChunk(rf64, "data", Bytes(1, std::byte{9}), false, RIFFChunks::kSizeInDS64);
    heads.push_back(rf64);

    Bytes late = head("BW64", "WAVE");
    appendChunk(late, "ds64", Bytes(ds64.begin(), ds64.begin() + 12));  // too short to hold the sizes
    appendChunk(late, "data", Bytes(2, std::byte{9}), false, RIFFChunks::kSizeInDS64);
    heads.push_back(late);
    Bytes sixteen = head("RF64", "WAVE");
    // The odd JUNK body puts ds64 behind a pad byte and away from its usual place as the first
    // chunk.
    appendChunk(sixteen, "JUNK", Bytes(3, std::byte{0}));
    appendChunk(sixteen, "ds64", Bytes(ds64.begin(), ds64.begin() + 16));
    appendChunk(sixteen, "data", Bytes(4, std::byte{9}), false, RIFFChunks::kSizeInDS64);
    heads.push_back(sixteen);

    Bytes aiff = head("FORM", "AIFC");
    appendChunk(aiff, "COMM", Bytes(18, std::byte{2}), true);
    appendChunk(aiff, "ANNO", Bytes(7, std::byte{'a'}), true);
    appendChunk(aiff, "SSND", Bytes(8, std::byte{0}), true);
    heads.push_back(aiff);

    Bytes huge = head("RIFF", "WAVE");
    // Claims far more than the file holds, so a walk from 12 ends here. The data chunk behind it
    // is still met by the header reads at every position.
    appendChunk(huge, "LIST", Bytes(0), false, 0xFFFF'FFFE);
    appendChunk(huge, "data", Bytes(4, std::byte{1}), false, 0x8000'0001);
    heads.push_back(huge);
    return heads;
}

// Both walks, and the header read at every position (with its error where
// fewer than eight bytes are left), give the same, for each container's rules,
// from the usual start and from others, at the base offsets given.
void expectWalksAgree(const Bytes& bytes, std::initializer_list<std::uint64_t> bases = {0, 1000}) {
    for (const RIFFContainer container : {RIFFContainer::riff, RIFFContainer::rf64, RIFFContainer::form}) {
        for (const std::uint64_t base : bases) {
            SCOPED_TRACE(::testing::Message() << "container " << ::testing::PrintToString(container) << ", base " << base);
            // Start 12 is the first chunk, 0 reads the magic as a chunk header, 13 is out of step
            // with the chunks, and the last has nothing left to read. For inputs cut very short,
            // some starts lie past the end.
            for (const std::size_t start : {std::size_t{12}, std::size_t{0}, std::size_t{13}, bytes.size()}) {
                ASSERT_EQ(RIFFPlainWalk::walkerWalk(bytes, container, base, start),
                          RIFFPlainWalk::plainWalk(bytes, container, base, start))
                    << "from " << start;
            }
            // The upper bound is included, so the header read is also tried with no bytes left.
            for (std::size_t at = 0; at <= bytes.size(); ++at) {
                ASSERT_EQ(RIFFPlainWalk::readAt(bytes, at, base, container, false),
                          RIFFPlainWalk::readAt(bytes, at, base, container, true))
                    << "header at " << at;
            }
        }
    }
}

TEST(RIFFChunkWalkerTests, EveryTruncationAndByteChangeOfMadeUpHeadsWalksAsThePlainWalk) {
    for (const Bytes& made : madeUpHeads()) {
        SCOPED_TRACE(std::string(reinterpret_cast<const char*>(made.data()), 4));
        // Length 0 and the full length are both included, so the empty buffer and the unaltered
        // head are compared too.
        for (std::size_t length = 0; length <= made.size(); ++length) {
            SCOPED_TRACE(::testing::Message() << "cut to " << length);
            expectWalksAgree(Bytes(made.begin(), made.begin() + static_cast<std::ptrdiff_t>(length)));
            if (::testing::Test::HasFatalFailure()) return;
        }
        for (std::size_t at = 0; at < made.size(); ++at) {
            const auto was = std::to_integer<unsigned>(made[at]);
            // Flipping the lowest bit turns a size of 5 into 4, which drops the pad and moves the
            // next header two bytes earlier; flipping the highest bit of a size's top byte makes
            // it huge.
            for (const unsigned value : {0x00U, 0xFFU, was ^ 0x01U, was ^ 0x80U}) {
                SCOPED_TRACE(::testing::Message() << "byte " << at << " set to " << value);
                Bytes changed = made;
                changed[at] = static_cast<std::byte>(value);
                expectWalksAgree(changed);
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

// Offsets near the top of the range: a next offset that saturates, and bodies
// whose absolute offsets lie there, are the plain walk's too.
TEST(RIFFChunkWalkerTests, HeadsAtOffsetsNearTheTopOfTheRangeWalkAsThePlainWalk) {
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
    for (const Bytes& made : madeUpHeads()) {
        SCOPED_TRACE(std::string(reinterpret_cast<const char*>(made.data()), 4));
        // The second base puts the end of the bytes exactly at the maximum, the third lets offsets
        // pass it partway through a longer head, and the last leaves no room after the first byte.
        // From the first, a 32-bit size such as 0xFFFFFFFE is enough to overrun the range.
        expectWalksAgree(made, {kMost - 0xFFFF'FFFFULL, kMost - made.size(), kMost - 40, kMost});
    }
}

// Drawn chunk lists: identifiers among those the walk treats apart and others,
// sizes that match their bodies, fall short of them, overrun them or stand for
// ds64, and ds64 bodies of every length around the sizes they hold.
TEST(RIFFChunkWalkerTests, DrawnChunkListsWalkAsThePlainWalk) {
    const char* const ids[] = {"ds64", "data", "fmt ", "JUNK", "SSND", "COMM", "dat\xff"};
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        // A fresh generator for each seed lets a failing seed be replayed alone. Adding or
        // reordering draws changes the inputs that follow for every seed.
        std::mt19937 draw(seed);
        // Gives 0 to n - 1; n must not be zero.
        const auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(draw() % n); };
        Bytes bytes = head(below(2) == 0 ? "RIFF" : "RF64", "WAVE");
        const std::uint32_t chunks = below(6);
        for (std::uint32_t c = 0; c < chunks; ++c) {
            const std::string_view id = ids[below(std::size(ids))];
            // Lengths of 0 to 39 fall on both sides of the 16 bytes that hold the first two ds64
            // sizes.
            Bytes body(below(40));
            for (auto& b : body) b = static_cast<std::byte>(below(256));
            std::optional<std::uint32_t> stored;
            switch (below(5)) {
                case 0: stored = RIFFChunks::kSizeInDS64; break;
                case 1: stored = static_cast<std::uint32_t>(body.size()) + below(50); break;
                // An empty body has no smaller size to draw, and `below(0)` would divide by zero.
                case 2: stored = body.empty() ? 0 : below(static_cast<std::uint32_t>(body.size())); break;
                default: break;
            }
            // About one chunk in four has its size in big-endian order although the head is RIFF
            // or RF64, so a little-endian reading of 16 gives 0x10000000.
            appendChunk(bytes, id, body, below(4) == 0, stored);
        }
        // The head alone is 12 bytes, so the argument is at least 4. At most size - 9 bytes go,
        // which leaves 9 or more.
        if (below(3) == 0) bytes.resize(bytes.size() - below(static_cast<std::uint32_t>(bytes.size()) - 8));
        expectWalksAgree(bytes, {0, 7, std::uint64_t{1} << 40});
        if (::testing::Test::HasFatalFailure()) return;
    }
}

}  // namespace
