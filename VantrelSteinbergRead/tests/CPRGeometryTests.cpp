#include "VantrelSteinbergRead/Container/CPRGeometry.h"

#include "VantrelSteinbergRead/Container/CPRChunkChain.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::byte> bytesOf(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (int v : values) out.push_back(static_cast<std::byte>(v));
    return out;
}

TEST(CPRGeometry, OwnerReferencesInBothWidths) {
    const auto riff = CPRGeometry::init();
    EXPECT_EQ(riff.encodeOwnerReference(300), bytesOf({0x80, 0x00, 0x00, 0x44}));
    EXPECT_EQ(readOwnerReference(bytesOf({0x80, 0, 0, 0}), 0, riff), 232);
    EXPECT_EQ(riff.referenceMask(), 0x7FFFFFFFu);
    EXPECT_EQ(riff.alternateMarker(), bytesOf({0xFF, 0xFF, 0xFF, 0xFE}));

    const auto rif2 = CPRGeometry::rif2(260);
    const auto encoded = rif2.encodeOwnerReference(260 + 0x1234);
    EXPECT_EQ(encoded, bytesOf({0x80, 0, 0, 0, 0, 0, 0x12, 0x34}));
    EXPECT_EQ(readOwnerReference(encoded, 0, rif2), 260 + 0x1234);
    // An 8-byte size with its top bit set is negative; every caller refuses it.
    EXPECT_LT(readOwnerSize(bytesOf({0x80, 0, 0, 0, 0, 0, 0, 0}), 0, rif2), 0);
    EXPECT_EQ(readOwnerSize(bytesOf({0xFF, 0xFF, 0xFF, 0xFF}), 0, riff), 0xFFFFFFFFll);
    // A reference whose low bits overflow with the base is refused, not wrapped.
    EXPECT_THROW((void)readOwnerReference(bytesOf({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 0, rif2), CPRError);
}

TEST(CPRGeometry, FindBytesWindowFromEitherEnd) {
    const auto hay = bytesOf({1, 2, 3, 1, 2, 3});
    const auto pattern = bytesOf({2, 3});
    struct Case {
        std::int64_t from, to, first, last;
    };
    const Case kCases[] = {{0, 6, 1, 4}, {2, 6, 4, 4}, {-5, 100, 1, 4}, {2, 5, -1, -1},
                           {1, 3, 1, 1},  {6, 6, -1, -1}, {5, 2, -1, -1}, {0, 5, 1, 1}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
        EXPECT_EQ(findBytes(hay, pattern, c.from, c.to), c.first);
        EXPECT_EQ(findLastBytes(hay, pattern, c.from, c.to), c.last);
    }
    EXPECT_EQ(findBytes(hay, {}, 0, 6), -1);
    EXPECT_EQ(findLastBytes(hay, {}, 0, 6), -1);
    // Overlapping occurrences: the last one starts furthest right.
    EXPECT_EQ(findLastBytes(bytesOf({7, 7, 7}), bytesOf({7, 7}), 0, 3), 1);
}

// Seeded: patterns drawn from a buffer of a project's common bytes (zeros, FF, 80, small
// numbers, common and rarer letters) and searched over random windows are found where a byte-by-byte
// search first finds them.
TEST(CPRGeometry, FindBytesAgreesWithTheByteByByteSearch) {
    std::uint32_t seed = 777;
    const auto next = [&seed](std::uint32_t bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    const std::uint8_t kAlphabet[] = {0x00, 0x00, 0x00, 0xFF, 0x80, 0x01, 0x02, 0x0C, 'M', 'a', 'F', 'e', '?', 'T'};
    const auto plain = [](std::span<const std::byte> hay, std::span<const std::byte> pattern, std::int64_t from,
                          std::int64_t to) -> std::int64_t {
        const auto m = static_cast<std::int64_t>(pattern.size());
        for (auto p = std::max<std::int64_t>(from, 0); p + m <= std::min<std::int64_t>(to, std::ssize(hay)); ++p)
            if (std::equal(pattern.begin(), pattern.end(), hay.begin() + p)) return p;
        return -1;
    };
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::byte> hay(40 + next(200));
        for (auto& b : hay) b = static_cast<std::byte>(kAlphabet[next(std::size(kAlphabet))]);
        const auto length = 1 + next(9);
        std::vector<std::byte> pattern(length);
        if (next(2) == 0) {
            // A pattern cut out of the buffer, so that it occurs.
            const auto at = next(static_cast<std::uint32_t>(hay.size() - length));
            std::copy_n(hay.begin() + at, length, pattern.begin());
        } else {
            for (auto& b : pattern) b = static_cast<std::byte>(kAlphabet[next(std::size(kAlphabet))]);
        }
        const auto from = static_cast<std::int64_t>(next(static_cast<std::uint32_t>(hay.size()))) - 3;
        const auto to = from + static_cast<std::int64_t>(next(static_cast<std::uint32_t>(hay.size()) + 8));
        EXPECT_EQ(findBytes(hay, pattern, from, to), plain(hay, pattern, from, to)) << from << ".." << to;
    }
}

TEST(CPRGeometry, WriteInPlaceStaysInsideTheArray) {
    auto bytes = bytesOf({0, 0, 0, 0, 0});
    writeUInt32BE(bytes, 1, 0x01020304);
    EXPECT_EQ(bytes, bytesOf({0, 1, 2, 3, 4}));
    EXPECT_ANY_THROW(writeUInt32BE(bytes, 2, 1));
    EXPECT_ANY_THROW((void)readUInt32BE(bytes, 3));
    EXPECT_ANY_THROW((void)readUInt16BE(bytes, -1));
}

// What a field read at `offset` gives: the value's bits, or the error's message and offset.
struct FieldRead {
    std::uint64_t bits = 0;
    std::string error;
    std::uint64_t errorOffset = 0;
    friend bool operator==(const FieldRead&, const FieldRead&) = default;
};

template <class Read>
FieldRead fieldRead(Read&& read) {
    try {
        return {.bits = read()};
    } catch (const ByteCursorError& e) {
        return {.error = e.what(), .errorOffset = e.offset};
    }
}

// The plain read every field read is: a cursor over the whole array, moved to the offset.
FieldRead cursorRead(std::span<const std::byte> bytes, std::int64_t offset, std::size_t width, std::string_view what) {
    return fieldRead([&]() -> std::uint64_t {
        if (offset < 0) throw ByteCursorError("field before the start of the array", 0);
        if (static_cast<std::uint64_t>(offset) > bytes.size())
            throw ByteCursorError("field past the end of the array", static_cast<std::uint64_t>(offset));
        ByteCursor cursor(bytes);
        cursor.skip(static_cast<std::size_t>(offset), "to the field");
        switch (width) {
            case 2: return cursor.u16be(what);
            case 4: return cursor.u32be(what);
            default: return cursor.u64be(what);
        }
    });
}

TEST(CPRGeometry, FieldReadsAgreeWithACursorAtEveryOffset) {
    std::mt19937 random(20261230);
    for (const std::size_t length : {0u, 1u, 3u, 4u, 7u, 8u, 9u, 33u}) {
        std::vector<std::byte> bytes(length);
        for (auto& b : bytes) b = static_cast<std::byte>(random() & 0xFF);
        for (std::int64_t offset = -9; offset <= static_cast<std::int64_t>(length) + 9; ++offset) {
            SCOPED_TRACE(std::to_string(length) + " bytes, offset " + std::to_string(offset));
            EXPECT_EQ(fieldRead([&] { return std::uint64_t{readUInt16BE(bytes, offset)}; }), cursorRead(bytes, offset, 2, "u16"));
            EXPECT_EQ(fieldRead([&] { return std::uint64_t{readUInt32BE(bytes, offset)}; }), cursorRead(bytes, offset, 4, "u32"));
            EXPECT_EQ(fieldRead([&] { return readUInt64BE(bytes, offset); }), cursorRead(bytes, offset, 8, "u64"));
            EXPECT_EQ(fieldRead([&] { return std::uint64_t{std::bit_cast<std::uint32_t>(readFloat32BE(bytes, offset))}; }),
                      cursorRead(bytes, offset, 4, "f32"));
            EXPECT_EQ(fieldRead([&] { return std::bit_cast<std::uint64_t>(readFloat64BE(bytes, offset)); }),
                      cursorRead(bytes, offset, 8, "f64"));
            EXPECT_EQ(fieldRead([&] { return static_cast<std::uint64_t>(readOwnerSize(bytes, offset, CPRGeometry::init())); }),
                      cursorRead(bytes, offset, 4, "owner size"));
            EXPECT_EQ(fieldRead([&] { return static_cast<std::uint64_t>(readOwnerSize(bytes, offset, CPRGeometry::rif2(0))); }),
                      cursorRead(bytes, offset, 8, "owner size"));
        }
    }
}

std::string chainError(const std::vector<std::byte>& bytes, std::int64_t declared) {
    try {
        (void)CPRChunkChain::readTopLevelChunks(bytes, 12, 4, declared);
    } catch (const CPRError& e) {
        return e.what();
    }
    return "read";
}

TEST(CPRChunkChain, TopLevelChunks) {
    // header, chunk "ABCD" of 3 bytes (odd, no pad), chunk "EFGH" of 0 bytes
    auto file = bytesOf({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'N', 'U', 'N', 'D', 'A', 'B', 'C', 'D', 0, 0, 0, 3, 9, 9, 9,
                         'E', 'F', 'G', 'H', 0, 0, 0, 0});
    const auto declared = static_cast<std::int64_t>(file.size()) - 12;
    const auto chunks = CPRChunkChain::readTopLevelChunks(file, 12, 4, declared);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0], (CPRTopLevelSibling{12, "ABCD", 20, 23}));
    EXPECT_EQ(chunks[1], (CPRTopLevelSibling{23, "EFGH", 31, 31}));
    EXPECT_TRUE(CPRChunkChain::readTopLevelChunks(bytesOf({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'N', 'U', 'N', 'D'}), 12, 4, 0).empty());

    auto tag7F = file;
    tag7F[14] = std::byte{0x7F};
    auto tooLong = file;
    tooLong[19] = std::byte{12};
    auto trailing = file;
    trailing.insert(trailing.end(), 3, std::byte{0});
    EXPECT_EQ(chainError(file, declared + 4), "CPR/NPR: invalid declared container size at byte 12");
    EXPECT_EQ(chainError(tag7F, declared), "CPR/NPR: invalid top-level chunk tag at byte 12");
    EXPECT_EQ(chainError(tooLong, declared), "CPR/NPR: top-level chunk exceeds container at byte 12");
    EXPECT_EQ(chainError(trailing, declared + 3), "CPR/NPR: truncated top-level chunk header at byte 31");
}

TEST(CPRChunkChain, VersionRootOfTheSyntheticProject) {
    const auto p = CPRTestProjects::minimal();
    const auto [start, end] = CPRChunkChain::readVersionRoot(p.span());
    EXPECT_EQ(readUInt32BE(p.bytes, start), 7u);  // "Cubase" and its 00
    EXPECT_LT(start, end);
    const auto revisionAt = p.at.at("Version.class") + 4 + 4 + 12;
    try {
        (void)CPRChunkChain::readVersionRoot(p.withByte(revisionAt + 1, 1));
        FAIL() << "no error";
    } catch (const CPRError& e) {
        EXPECT_STREQ(e.what(), ("CPR/NPR: invalid Version class link at byte " + std::to_string(p.at.at("Version.class"))).c_str());
    }
    try {
        (void)CPRChunkChain::readVersionRoot(bytesOf({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'N', 'U', 'N'}));
        FAIL() << "no error";
    } catch (const CPRError& e) {
        EXPECT_EQ(e.kind, CPRError::Kind::notCPRContainer);
    }
}

// Owners of a class: inline declarations and references, outer frames only.
TEST(CPRChunkChain, FindOwnersOfClass) {
    CPRFixtureWriter w;
    w.archiveBase = 0;
    w.zeros(4);
    const auto declared = w.fullDecl("MThing", 0);  // owner 1, holding a nested owner of the same class
    const auto outer = w.openSize();
    w.reference(declared);
    const auto nested = w.openSize();
    w.zeros(2);
    w.closeSize(nested);
    w.closeSize(outer);
    w.reference(declared);  // owner 2: a reference with an empty body is not an owner
    w.word(0);
    w.reference(declared);  // owner 3
    const auto third = w.openSize();
    w.zeros(3);
    w.closeSize(third);
    w.zeros(8);
    const auto geometry = CPRGeometry{.archiveBase = 0};
    const CPRClassDecl decl{.declarationOffset = declared, .className = "MThing", .isFull = true};
    const auto owners = CPRChunkChain::findOwnersOfClass(w.bytes, 0, w.pos(), decl, geometry);
    ASSERT_EQ(owners.size(), 2u);
    EXPECT_EQ(owners[0], (CPROwnerOfClass{outer + 4, 10, true}));
    EXPECT_EQ(owners[1], (CPROwnerOfClass{third + 4, 3, false}));
    EXPECT_TRUE(CPRChunkChain::findOwnersOfClass(w.bytes, 5, 2, decl, geometry).empty());
}

// The owner search as first written: both the declaration pattern and the reference
// word searched from the current position to the end of the range every time.
std::vector<CPROwnerOfClass> ownersSearchedPlainly(std::span<const std::byte> bytes, std::int64_t from, std::int64_t to,
                                                   const CPRClassDecl& declaration, const CPRGeometry& geometry) {
    const auto length = static_cast<std::int64_t>(bytes.size());
    std::vector<CPROwnerOfClass> owners;
    if (from < 0 || to < from || to > length) return owners;
    const auto pattern = CPRChunkChain::classDeclarationPattern(declaration.className, geometry);
    const auto reference = geometry.encodeOwnerReference(declaration.declarationOffset);
    const std::int64_t limit = to - 8;
    const auto search = [&](const std::vector<std::byte>& what, std::int64_t start) {
        return findBytes(bytes, what, start, std::min<std::int64_t>(length, limit - 1 + static_cast<std::int64_t>(what.size())));
    };
    for (std::int64_t p = from; p < limit;) {
        const auto d = search(pattern, p);
        const auto r = search(reference, p);
        const bool isDeclaration = d >= 0 && (r < 0 || d <= r);
        const auto q = isDeclaration ? d : r;
        if (q < 0 || q >= limit) break;
        const auto sizeOffset = isDeclaration ? q + static_cast<std::int64_t>(pattern.size()) + 2 : q + 4;
        if (sizeOffset + 4 <= to) {
            const auto size = static_cast<std::int64_t>(readUInt32BE(bytes, sizeOffset));
            if (size >= (isDeclaration ? 0 : 1) && size <= to - sizeOffset - 4) {
                owners.push_back({.bodyStart = sizeOffset + 4, .bodySize = size, .declaredInline = isDeclaration});
                p = sizeOffset + 4 + size;
                continue;
            }
        }
        p = q + 1;
    }
    return owners;
}

// Seeded: buffers of declarations, references with sizes that fit or not, nested owners
// and noise, searched over random ranges (directly, or with occurrences found before
// over a window), give the owners the plain search gives. The search keeps the patterns of
// a declarable name on the stack and builds those of a longer one: both are asked.
// The start found in a sorted list is the one std::lower_bound finds, from every position
// before, among and past the starts: seeded lists short and long, spread evenly, crowded at
// either end, runs of neighbours, and a far start that throws the first guess off.
TEST(CPRChunkChain, FirstListedStartIsTheLowerBoundAtEveryPosition) {
    std::mt19937 random(4242);
    for (int round = 0; round < 120; ++round) {
        const auto length = static_cast<std::size_t>(round < 40 ? round : random() % 400);
        std::vector<std::int64_t> starts;
        std::int64_t at = static_cast<std::int64_t>(random() % 50);
        for (std::size_t i = 0; i < length; ++i) {
            switch (round % 5) {
                case 0: at += 1 + static_cast<std::int64_t>(random() % 20); break;                          // even
                case 1: at += i < length / 2 ? 1 : 1 + static_cast<std::int64_t>(random() % 200); break;    // crowded first
                case 2: at += i < length / 2 ? 1 + static_cast<std::int64_t>(random() % 200) : 1; break;    // crowded last
                case 3: at += random() % 4 == 0 ? 1 + static_cast<std::int64_t>(random() % 100) : 1; break;  // runs
                default: at += i + 1 == length ? 20000 : 1 + static_cast<std::int64_t>(random() % 7); break;  // a far last one
            }
            starts.push_back(at);
        }
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(length) + " starts");
        const auto last = starts.empty() ? 0 : starts.back();
        for (std::int64_t position = -3; position <= last + 3; ++position) {
            const auto want = static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), position) - starts.begin());
            ASSERT_EQ(CPRChunkChain::firstListedFrom(starts, position), want) << "position " << position;
        }
    }
}

TEST(CPRChunkChain, OwnerSearchAgreesWithThePlainSearch) {
    const auto geometry = CPRGeometry{.archiveBase = 0};
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    const std::string longName = "M" + std::string(95, 'x');
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const std::string className = round % 3 == 2 ? longName : "MThing";
        CPRFixtureWriter w;
        w.archiveBase = 0;
        w.zeros(4);
        const auto declared = w.fullDecl(className, 0);
        const CPRClassDecl decl{.declarationOffset = declared, .className = className, .isFull = true};
        w.word(next(40));
        for (int piece = 0; piece < 40; ++piece) {
            switch (next(5)) {
                case 0: w.reference(declared); w.word(next(60)); break;    // a size that may or may not fit
                case 1: (void)w.fullDecl(className, 0); w.word(next(30)); break;
                case 2: w.zeros(static_cast<int>(next(9))); break;
                case 3: w.word(0x80000000u | next(64)); break;            // a word of another class, or noise
                default: w.u16(static_cast<std::uint16_t>(next(0x10000))); break;
            }
        }
        const auto n = static_cast<std::int64_t>(w.bytes.size());
        for (int range = 0; range < 8; ++range) {
            const auto from = static_cast<std::int64_t>(next(static_cast<std::uint32_t>(n)));
            const auto to = from + static_cast<std::int64_t>(next(static_cast<std::uint32_t>(n - from + 1)));
            const auto want = ownersSearchedPlainly(w.bytes, from, to, decl, geometry);
            EXPECT_EQ(CPRChunkChain::findOwnersOfClass(w.bytes, from, to, decl, geometry), want) << from << ".." << to;
            const auto first = CPRChunkChain::findFirstOwnerOfClass(w.bytes, from, to, decl, geometry);
            EXPECT_EQ(first, want.empty() ? std::nullopt : std::optional<CPROwnerOfClass>(want.front()));
            // Occurrences found over a window that covers the range, or only a part of it.
            const auto around = CPRChunkChain::findOwnerOccurrences(w.bytes, from, to + 32, decl, geometry);
            EXPECT_EQ(CPRChunkChain::findOwnersOfClass(w.bytes, from, to, decl, geometry, around), want);
            const auto part = CPRChunkChain::findOwnerOccurrences(w.bytes, from + (to - from) / 3, to, decl, geometry);
            EXPECT_EQ(CPRChunkChain::findOwnersOfClass(w.bytes, from, to, decl, geometry, part), want);
            for (const auto* occurrences : {&around, &part})
                EXPECT_EQ(CPRChunkChain::findFirstOwnerOfClass(w.bytes, from, to, decl, geometry, *occurrences), first);
        }
    }
}

// Seeded, on buffers of declarations and references of a class with sizes that may or may
// not fit, among noise, in both widths: the owners of a window taken from those of a wider
// one are, from every start inside it, those the search from that start finds, unless a
// wider owner crosses the start; with both outcomes met.
TEST(CPRChunkChain, OwnersTakenFromAWiderSearchAreThoseSearched) {
    std::uint32_t seed = 2718;
    const auto next = [&seed](std::uint32_t bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    std::size_t taken = 0;
    std::size_t crossed = 0;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const int width = round % 2 == 0 ? 4 : 8;
        const auto geometry = width == 4 ? CPRGeometry{.archiveBase = 0} : CPRGeometry::rif2(0);
        CPRFixtureWriter w(width);
        w.archiveBase = 0;
        w.zeros(4);
        const auto declared = w.fullDecl("MThing", 0);
        const CPRClassDecl decl{.declarationOffset = declared, .className = "MThing", .isFull = true};
        w.word(next(40));
        for (int piece = 0; piece < 30; ++piece) {
            switch (next(5)) {
                case 0: w.reference(declared); w.word(next(60)); break;
                case 1: (void)w.fullDecl("MThing", 0); w.word(next(30)); break;
                case 2: w.zeros(static_cast<int>(next(9))); break;
                case 3: w.word(0x80000000u | next(64)); break;
                default: w.u16(static_cast<std::uint16_t>(next(0x10000))); break;
            }
        }
        const auto n = static_cast<std::int64_t>(w.bytes.size());
        for (int range = 0; range < 4; ++range) {
            const auto wider = static_cast<std::int64_t>(next(static_cast<std::uint32_t>(n)));
            const auto to = wider + static_cast<std::int64_t>(next(static_cast<std::uint32_t>(n - wider + 1)));
            const auto owners = CPRChunkChain::findOwnersOfClass(w.bytes, wider, to, decl, geometry);
            for (auto from = wider; from <= to + 1; ++from) {
                const auto derived = CPRChunkChain::ownersFromWithin(owners, from, decl, geometry);
                if (!derived) {
                    ++crossed;
                    continue;
                }
                ++taken;
                ASSERT_EQ(*derived, CPRChunkChain::findOwnersOfClass(w.bytes, from, to, decl, geometry))
                    << "from " << from << " in " << wider << ".." << to;
            }
        }
    }
    EXPECT_GT(taken, 0u);
    EXPECT_GT(crossed, 0u);
}

// Seeded: buffers of few byte values with a pattern cut out of them (so that it occurs
// often, across the ends of ranges too) and sorted ranges to pass over, some empty, some
// touching the next, some reaching past the bytes. From every start and to every end, the
// search outside the ranges finds the first occurrence that a search of every position
// finds lying wholly outside them.
TEST(CPRChunkChain, SearchOutsideRangesAgreesWithATestOfEveryOccurrence) {
    std::uint32_t seed = 4242;
    const auto next = [&seed](std::uint32_t bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    const std::uint8_t kAlphabet[] = {0x00, 0x01, 'n', 'o'};
    const auto plain = [](std::span<const std::byte> hay, std::span<const std::byte> pattern, std::int64_t from,
                          std::int64_t to, const std::vector<CPRByteRange>& skipped) -> std::int64_t {
        const auto m = static_cast<std::int64_t>(pattern.size());
        for (auto p = std::max<std::int64_t>(from, 0); p + m <= std::min<std::int64_t>(to, std::ssize(hay)); ++p) {
            if (!std::equal(pattern.begin(), pattern.end(), hay.begin() + p)) continue;
            const bool inside = std::any_of(skipped.begin(), skipped.end(), [&](const CPRByteRange& range) {
                return range.first < range.second && p < range.second && p + m > range.first;
            });
            if (!inside) return p;
        }
        return -1;
    };
    for (int round = 0; round < 120; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::byte> hay(8 + next(40));
        const auto letters = 2 + next(std::size(kAlphabet) - 1);
        for (auto& b : hay) b = static_cast<std::byte>(kAlphabet[next(letters)]);
        const auto n = static_cast<std::int64_t>(hay.size());
        const auto length = 1 + next(4);
        const auto at = next(static_cast<std::uint32_t>(hay.size() - length + 1));
        const std::vector<std::byte> pattern(hay.begin() + at, hay.begin() + at + length);
        std::vector<CPRByteRange> skipped;
        for (std::int64_t p = static_cast<std::int64_t>(next(6)); p < n + 4 && skipped.size() < 5;) {
            const auto end = p + static_cast<std::int64_t>(next(12));
            skipped.push_back({p, end});
            p = end + static_cast<std::int64_t>(next(8));
        }
        for (std::int64_t from = -1; from <= n; ++from)
            for (std::int64_t to = from; to <= n + 2; ++to)
                ASSERT_EQ(CPRChunkChain::findBytesOutside(hay, pattern, from, to, skipped),
                          plain(hay, pattern, from, to, skipped))
                    << from << ".." << to;
    }
}

// Seeded, in both widths: buffers declaring several classes (one twice, one whose name
// holds another's, one before the archive base, which has no owners), with references (one
// ending the bytes, or cut off by their end), runs of FF of every length, base class
// declarations, words of other classes and noise, and a base that puts the
// archive's offsets across a high byte, so that the classes' reference words start with
// different bytes. The index of all the classes holds, for each, what searching its
// patterns over the whole buffer finds; and the owner searches answered from it give, over
// ranges from every position and to every position, what the searches in the bytes give.
TEST(CPRChunkChain, OwnerIndexAgreesWithTheSearchOfEachClass) {
    std::uint32_t seed = 777;
    const auto next = [&seed](std::uint32_t bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    const std::vector<std::string> names = {"MThing", "MThingEvent", "MOther", "M" + std::string(95, 'x')};
    for (int round = 0; round < 48; ++round) {
        SCOPED_TRACE(round);
        const int width = round % 2 == 0 ? 4 : 8;
        // Offsets from 60 on lie past a high byte's boundary of the archive; or the archive
        // starts at 30, after the first declaration.
        const bool crossing = round % 4 != 1;
        const std::int64_t base = !crossing ? 30 : width == 4 ? 60 - (std::int64_t{1} << 24) : 60 - (std::int64_t{1} << 56);
        const auto geometry = width == 4 ? CPRGeometry{.archiveBase = base} : CPRGeometry::rif2(base);
        CPRFixtureWriter w(width);
        w.archiveBase = base;
        std::vector<CPRClassDecl> declarations;
        const auto declare = [&](const std::string& name) {
            const auto at = w.fullDecl(name, 0);
            declarations.push_back({.declarationOffset = at, .className = name, .isFull = true, .reference = at - base});
        };
        declare(names[next(2)]);  // at 0: its word starts with the lower byte, or it has none
        w.zeros(60);
        for (const auto& name : names) declare(name);
        for (int piece = 0; piece < 50; ++piece) {
            const auto& target = declarations[next(static_cast<std::uint32_t>(declarations.size()))];
            switch (next(8)) {
                case 0:
                    if (target.declarationOffset >= w.archiveBase) w.reference(target.declarationOffset);
                    w.word(next(50));
                    break;
                case 1: declare(names[next(static_cast<std::uint32_t>(names.size()))]); w.word(next(30)); break;
                case 2: for (auto k = next(13); k > 0; --k) w.u8(0xFF); break;
                case 3: w.word((std::uint64_t{1} << (width * 8 - 1)) | next(200)); break;
                case 4: w.zeros(next(9)); break;
                case 5: w.raw(names[next(2)]); w.u8(0); break;  // a name without its marker
                case 6: (void)w.baseDecl(names[next(static_cast<std::uint32_t>(names.size()))], 0); break;
                default: w.u16(static_cast<std::uint16_t>(next(0x10000))); break;
            }
        }
        // A reference word at the very end of the bytes, whole or cut off.
        if (declarations.back().declarationOffset >= w.archiveBase) {
            w.reference(declarations.back().declarationOffset);
            if (round % 3 != 0) w.bytes.resize(w.bytes.size() - 1 - next(static_cast<std::uint32_t>(width - 1)));
        }
        const auto& bytes = w.bytes;
        const auto n = static_cast<std::int64_t>(bytes.size());
        const auto index = CPRChunkChain::indexOwners(bytes, declarations, geometry);
        // Its passes on threads (one for each first byte of the words and the declarations')
        // make the same index.
        for (const unsigned threads : {2u, 4u}) {
            const auto beside = CPRChunkChain::indexOwners(bytes, declarations, geometry, {},
                                                           {.minimumBytes = 0, .maximumThreads = threads});
            ASSERT_EQ(beside.entries.size(), index.entries.size()) << threads;
            for (std::size_t i = 0; i < index.entries.size(); ++i) {
                EXPECT_EQ(beside.entries[i].declaration, index.entries[i].declaration) << threads;
                EXPECT_EQ(beside.entries[i].occurrences, index.entries[i].occurrences) << threads;
            }
            EXPECT_EQ(beside.byName, index.byName) << threads;
        }
        for (const auto& declaration : declarations) {
            SCOPED_TRACE(declaration.className + " at " + std::to_string(declaration.declarationOffset));
            const auto* entry = index.find(declaration);
            if (declaration.declarationOffset < geometry.archiveBase) {
                EXPECT_EQ(entry, nullptr);
                continue;
            }
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->declaration, declaration);
            EXPECT_EQ(entry->occurrences, CPRChunkChain::findOwnerOccurrences(bytes, 0, n, declaration, geometry));
            const auto* first = index.find(declaration.className);
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(first->declaration.className, declaration.className);
            EXPECT_LE(first->declaration.declarationOffset, declaration.declarationOffset);
            const auto agrees = [&](std::int64_t from, std::int64_t to) {
                const auto want = CPRChunkChain::findOwnersOfClass(bytes, from, to, declaration, geometry);
                EXPECT_EQ(CPRChunkChain::findOwnersOfClass(bytes, from, to, declaration, geometry, entry->occurrences), want)
                    << from << ".." << to;
                EXPECT_EQ(CPRChunkChain::findFirstOwnerOfClass(bytes, from, to, declaration, geometry, entry->occurrences),
                          want.empty() ? std::nullopt : std::optional<CPROwnerOfClass>(want.front()))
                    << from << ".." << to;
                if (width == 4) {
                    EXPECT_EQ(want, ownersSearchedPlainly(bytes, from, to, declaration, geometry)) << from << ".." << to;
                }
            };
            for (std::int64_t at = 0; at <= n; ++at) {
                agrees(at, n);
                agrees(0, at);
                agrees(at, at + static_cast<std::int64_t>(next(static_cast<std::uint32_t>(n - at + 1))));
            }
        }
        EXPECT_EQ(index.find(CPRClassDecl{.declarationOffset = declarations[1].declarationOffset, .className = "MNone"}), nullptr);
        EXPECT_EQ(index.find("MNone"), nullptr);
    }
}

TEST(CPRChunkChain, LeadingOwners) {
    CPRFixtureWriter w;
    w.archiveBase = 0;
    w.zeros(4);
    w.u16(2);
    const auto first = w.fullDecl("MVirtualGroupEvent", 0);
    auto size = w.openSize();
    w.zeros(3);
    w.closeSize(size);
    const auto second = w.pos();
    w.reference(first);
    size = w.openSize();
    w.closeSize(size);
    const auto geometry = CPRGeometry{.archiveBase = 0};
    const auto owners = CPRChunkChain::readArrangementLeadingOwners(w.bytes, geometry, 0, w.pos());
    EXPECT_EQ(owners.end, w.pos());
    ASSERT_EQ(owners.frames.size(), 2u);
    EXPECT_EQ(owners.frames[1].first, second);
    ASSERT_EQ(owners.declarations.size(), 1u);
    EXPECT_EQ(owners.declarations[0].declarationOffset, first);

    auto wrongReference = w.bytes;
    wrongReference[second + 3] = std::byte{1};
    try {
        (void)CPRChunkChain::readArrangementLeadingOwners(wrongReference, geometry, 0, w.pos());
        FAIL() << "no error";
    } catch (const CPRError& e) {
        EXPECT_EQ(std::string(e.what()), "CPR/NPR: invalid leading owner reference at byte " + std::to_string(second));
    }
    auto tooMany = w.bytes;
    tooMany[5] = std::byte{100};
    EXPECT_THROW((void)CPRChunkChain::readArrangementLeadingOwners(tooMany, geometry, 0, w.pos()), CPRError);
}

// The writer's failures: a text alone, or the text and its position, and a field
// the byte writer finds outside the bytes it patches, with the sink's message.
TEST(CPRError, TheWritersFailuresNameTheirPosition) {
    const CPRError plain = CPRError::unbuildable("the template holds no track list");
    EXPECT_STREQ(plain.what(), "the template holds no track list");
    EXPECT_EQ(plain.offset, std::nullopt);
    const CPRError placed = CPRError::unbuildable("an 8-byte value would lie outside the bytes", 3);
    EXPECT_STREQ(placed.what(), "an 8-byte value would lie outside the bytes at byte 3");
    EXPECT_EQ(placed.offset, 3);
    EXPECT_EQ(placed.kind, CPRError::Kind::malformed);

    std::vector<std::byte> bytes(6);
    try {
        ByteSink::patchF64be(bytes, 2, 1.0, "project start", &CPRError::fromSink);
        FAIL() << "no error";
    } catch (const CPRError& e) {
        EXPECT_STREQ(e.what(), "project start: 8 bytes at byte 2 reach past the end at byte 6");
        EXPECT_EQ(e.offset, 2);
        EXPECT_EQ(e.kind, CPRError::Kind::malformed);
    }
    EXPECT_EQ(bytes, std::vector<std::byte>(6));
}

}  // namespace
