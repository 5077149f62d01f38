/*
 * Checks the reading of project archives in three ways: fast searches against slow ones that must
 * agree, generated projects against their known layout, and damaged projects against the exact
 * error text. A byte-by-byte scan written here is the yardstick for the declaration scan, on
 * seeded bytes, on pieces shared among threads and on corpus files. The owner index is compared in
 * turn with the plain search of a parsed file. Fixtures carry a table of named offsets, so one
 * altered field and the byte its error must name come from the same entry. Tests that need the
 * shared corpus skip or stop early when its folder is absent, and count what they compared so that
 * an empty corpus cannot pass.
 */
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelSteinbergRead/Container/CPRClassDeclarationScan.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using ::testing::ElementsAre;

// Turns the outcome of a parse into text, so that a table of cases can compare it with one
// EXPECT_EQ. A parse that succeeds gives "parsed", which equals none of the expected messages.
// Errors of a type other than CPRError or one derived from it are not caught here and fail the
// calling test.
std::string parseError(std::span<const std::byte> bytes) {
    try {
        (void)CPRParsedArchive::parseCPRArchive(bytes);
    } catch (const CPRError& error) {
        return error.what();
    }
    return "parsed";
}

// Builds the whole expected message, prefix and offset included. For example at("invalid color
// alpha", 900) gives "CPR/NPR: invalid color alpha at byte 900". Messages that start with another
// prefix are spelled out where they are expected.
std::string at(const std::string& text, std::int64_t offset) {
    return "CPR/NPR: " + text + " at byte " + std::to_string(offset);
}

// The declaration scan tried at every position, as its header defines it: what the scan,
// which jumps from one run of FF to the next, must find.
std::vector<CPRClassDecl> plainDeclarationScan(std::span<const std::byte> bytes, const CPRGeometry& geometry) {
    // The size is taken as a signed number because the loop bound subtracts from it: for bytes
    // shorter than w + 8 the bound is negative and the loop does not run, where an unsigned size
    // would wrap to a huge one.
    const auto n = static_cast<std::int64_t>(bytes.size());
    const auto w = geometry.referenceWidth;
    const auto byte = [&](std::int64_t i) { return static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]); };
    std::vector<CPRClassDecl> found;
    // The bound leaves at least five bytes after the length word, so the marker and the length can
    // be read without a check of their own. With w = 4 and n = 20, the last position tried is 7:
    // marker at 7 to 10, length at 11 to 14, and 15 to 19 left for the name.
    for (std::int64_t p = 0; p < n - (w + 8);) {
        bool marker = true;
        for (std::int64_t k = 0; k + 1 < w; ++k) marker = marker && byte(p + k) == 0xFF;
        // Every byte of a marker but the last must be FF; the last is FF for a concrete class or
        // FE for a base class. FD and below make no marker.
        marker = marker && byte(p + w - 1) >= 0xFE;
        // The length is a big-endian word that counts the name and one closing byte. It stays 0
        // without a marker, which keeps the name empty and so rejects the position below.
        std::int64_t length = 0;
        if (marker)
            for (std::int64_t k = 0; k < 4; ++k) length = (length << 8) | byte(p + w + k);
        // Lengths 3 to 79 give names of 2 to 78 characters. The length is checked against the
        // bytes left before any character is read, and the closing byte is counted but its value
        // is not examined.
        std::string name;
        if (marker && length >= 3 && length <= 79 && length <= n - (p + w + 4))
            for (std::int64_t k = 0; k + 1 < length; ++k) name += static_cast<char>(byte(p + w + 4 + k));
        // The test for an empty name comes first so that name[0] below exists. Bytes of 0x80 and
        // above fail whether char is signed (they are negative, below 0x20) or unsigned (they are
        // above 0x7E).
        const bool printable = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
        if (printable && name[0] >= 'A' && name[0] <= 'Z') {
            const bool full = byte(p + w - 1) == 0xFF;
            found.push_back({.declarationOffset = p, .className = name, .isFull = full, .reference = p - geometry.archiveBase});
            // Steps over the whole declaration, closing byte included, so nothing inside it can
            // start another one. With w = 4, a declaration at 100 with length 5 is followed by a
            // next try at 113.
            p += w + 4 + length;
        } else {
            // A miss moves on by one byte, since a longer run of FF may hide the marker further
            // in. With w = 4, the bytes FF FF FF FF FE 00 00 00 05 miss at the first FF, whose
            // length word would start with FE, and match at the second as a base declaration.
            ++p;
        }
    }
    return found;
}

// Runs of FF of every length around declarations (concrete and base, of both marker widths)
// and at the ends of the bytes, and every project of the corpus: the scan finds what trying
// every position finds.
TEST(CPRParsedArchive, TheDeclarationScanFindsWhatTryingEveryPositionFinds) {
    for (const auto& geometry : {CPRGeometry::init(), CPRGeometry::rif2(0)}) {
        SCOPED_TRACE(geometry.referenceWidth);
        std::vector<std::byte> bytes;
        const auto put = [&](std::initializer_list<unsigned> values) {
            for (const auto v : values) bytes.push_back(static_cast<std::byte>(v));
        };
        // Writes a well-formed declaration: the marker, the length of the name plus one, and the
        // name. Of the three bytes at the end, the first 0 is the closing byte that the length
        // counts; the 0 and 1 after it lie outside the declaration.
        const auto declare = [&](bool full, std::string_view name) {
            for (std::int64_t k = 0; k + 1 < geometry.referenceWidth; ++k) put({0xFF});
            put({full ? 0xFFu : 0xFEu, 0, 0, 0, static_cast<unsigned>(name.size() + 1)});
            for (const char c : name) bytes.push_back(static_cast<std::byte>(c));
            put({0, 0, 1});
        };
        // Each round writes two declarations. The bytes 41 80 part the first run of FF from the
        // first marker, while the second run touches the marker of CmObject, so that the real
        // marker is the last w bytes of a run of w to w + 12. The remainders by 2 and 3 vary which
        // of the two are concrete.
        for (int run = 0; run <= 12; ++run) {
            for (int k = 0; k < run; ++k) put({0xFF});
            put({0x41, 0x80});
            declare(run % 2 == 0, "MAudioEvent");
            for (int k = 0; k < run; ++k) put({0xFF});
            declare(run % 3 == 0, "CmObject");
            // Leaves two runs too short to be a marker, one broken off by an ordinary byte and one
            // ending in FE, before the next round begins.
            put({0xFF, 0xFF, 0x12, 0xFF, 0xFE, 0x00});
        }
        // Markers whose length word or name just misses (a byte of the length's high three
        // set, a length of 2 or 80, a name that starts with no capital or holds a byte that
        // is not printable), each next to one that is a declaration.
        const auto marker = [&](unsigned last) {
            for (std::int64_t k = 0; k + 1 < geometry.referenceWidth; ++k) put({0xFF});
            put({last});
        };
        for (const auto& [last, length] : std::initializer_list<std::pair<unsigned, std::array<unsigned, 4>>>{
                 {0xFF, {0, 0, 1, 5}}, {0xFE, {0, 1, 0, 5}}, {0xFF, {1, 0, 0, 5}}, {0xFF, {0, 0, 0, 2}},
                 {0xFE, {0, 0, 0, 3}}, {0xFF, {0, 0, 0, 79}}, {0xFF, {0, 0, 0, 80}}, {0xFD, {0, 0, 0, 5}}}) {
            // The 80 letters behind each length word are enough for each length up to 80, so a
            // small length is judged by its value and not by a lack of bytes. The lengths with a
            // high byte set end in 5, and a scan that read the last byte alone would take NNNN for
            // a name. Just the lengths 3 and 79 make declarations here.
            marker(last);
            put({length[0], length[1], length[2], length[3]});
            bytes.insert(bytes.end(), 80, std::byte{'N'});
        }
        // The characters @ and [ are the neighbours of A and Z in ASCII, and Z alone fails because
        // its length is 2. The literals are split after the escapes because a hexadecimal escape
        // takes in as many hex digits as follow, and the letter e is one.
        for (const std::string_view name : {"aName", "1Name", "@Name", "[Name", "Na\x01" "e", "Na\x7F" "e", "Z"}) {
            marker(0xFF);
            put({0, 0, 0, static_cast<unsigned>(name.size() + 1)});
            for (const char c : name) bytes.push_back(static_cast<std::byte>(c));
            put({0});
            // A good declaration follows each near miss directly, so a scan that skipped too far
            // after rejecting a marker would lose it.
            declare(true, "MFadeIn");
        }
        // Ends the bytes in a run of FF longer than a marker, where a scan that looks for the end
        // of the run meets the end of the bytes instead.
        for (int k = 0; k < 20; ++k) put({0xFF});
        const auto fast = CPRClassDeclarationScan::scanClassDeclarations(bytes, geometry);
        EXPECT_EQ(fast, plainDeclarationScan(bytes, geometry));
        // Keeps two empty results from counting as agreement. The bytes hold 26 declarations from
        // the rounds, 2 from the length table and 7 after the bad names, 35 in all.
        EXPECT_GE(fast.size(), 34u);
        // The bytes cut short at every length: no declaration is read past their end.
        for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
            const auto shorter = std::span<const std::byte>(bytes).first(cut);
            // An assertion that ends the test at the first cut that differs, since a fault at one
            // length would most likely repeat at hundreds of others.
            ASSERT_EQ(CPRClassDeclarationScan::scanClassDeclarations(shorter, geometry), plainDeclarationScan(shorter, geometry))
                << "cut at " << cut;
        }
    }
    // The test returns instead of reporting itself skipped, because the comparison on generated
    // bytes above has already run and its result should stand.
    if (SharedFixtures::missingCorpusFolder()) {
        std::cerr << "shared fixtures absent: only the generated bytes are scanned\n";
        return;
    }
    int scanned = 0;
    for (const auto& path : SharedFixtures::corpusFiles("cpr")) {
        const auto extension = path.extension().string();
        if (extension != ".cpr" && extension != ".npr") continue;
        const auto bytes = PlatformFileIO::readFile(path);
        // Both geometries are tried on each file, whichever one it was written with. The check
        // asks that the two scans agree, not that they find anything, and a file read with the
        // wrong width is a good source of near misses.
        for (const auto& geometry : {CPRGeometry::init(), CPRGeometry::rif2(0)})
            EXPECT_EQ(CPRClassDeclarationScan::scanClassDeclarations(bytes, geometry), plainDeclarationScan(bytes, geometry))
                << path << " " << geometry.referenceWidth;
        ++scanned;
    }
    // A corpus folder that is there but holds no .cpr or .npr file fails here instead of passing
    // with nothing compared.
    EXPECT_GT(scanned, 0);
}

// Seeded bytes made of what a declaration and its neighbours hold (FF, FE, 00, lengths
// about the bounds, capitals, other printable and unprintable bytes), with runs of FF of
// every length before a marker's last byte, whole declarations and ones whose length just
// misses, until there are `size` of them or a few more.
std::vector<std::byte> seededScanBytes(const CPRGeometry& geometry, std::uint32_t seed, std::size_t size) {
    const auto w = static_cast<int>(geometry.referenceWidth);
    // The standard fixes the sequence of mt19937 for a given seed, and taking a plain remainder
    // avoids the distribution classes, whose results differ between libraries. A seed named in a
    // failure therefore gives the same bytes again on another platform.
    std::mt19937 random(seed);
    const auto pick = [&](int below) { return static_cast<int>(random() % static_cast<std::uint32_t>(below)); };
    std::vector<std::byte> bytes;
    const auto put = [&](unsigned v) { bytes.push_back(static_cast<std::byte>(v)); };
    // Writes length - 1 name bytes and no closing byte, so whatever is put next serves as the
    // closing one. If that is another declaration, its first FF is swallowed: with w = 4 its
    // marker is left one byte short and is not found. Both scans have to agree on such overlaps.
    // The first character is a capital and the others run from 0x20 to 0x7E.
    const auto declaration = [&](unsigned length) {
        for (int k = 0; k + 1 < w; ++k) put(0xFF);
        put(pick(2) ? 0xFFu : 0xFEu);
        for (const unsigned v : {0u, 0u, 0u, length}) put(v);
        for (unsigned k = 0; k + 1 < length; ++k) put(k == 0 ? 'A' + pick(26) : 0x20 + pick(0x5F));
    };
    while (bytes.size() < size) {
        switch (pick(4)) {
        case 0: {
            // Puts 0 to 2w + 2 bytes of FF before a chosen last byte, so runs fall short of a
            // marker, match it exactly or exceed twice its width.
            for (int k = pick(2 * w + 3); k > 0; --k) put(0xFF);
            put(std::array<unsigned, 5>{0xFE, 0xFF, 0x00, 0x41, 0xFD}[pick(5)]);
            break;
        }
        case 1: declaration(3 + pick(10)); break;
        // The lengths on both sides of each bound: 3 and 79 are the smallest and largest accepted,
        // 2 and 80 just miss.
        case 2: declaration(std::array<unsigned, 4>{2, 3, 79, 80}[pick(4)]); break;
        default:
            // Single bytes that can complete or spoil what stands before them: 0x4F and 0x50 are
            // 79 and 80 when they fall into a length word, A and Z may begin a name, and 0x7F and
            // 0x01 may not appear in one.
            put(std::array<unsigned, 12>{0x00, 0x00, 0x03, 0x05, 0x4F, 0x50, 'A', 'Z', 'a', 0x7F, 0x01, 0xFE}[pick(12)]);
        }
    }
    return bytes;
}

// The scan, which tests only the ends of each run of FF, finds in seeded bytes what trying
// every position finds, from every start and cut at every length.
TEST(CPRParsedArchive, TheDeclarationScanOfSeededBytesFindsWhatTryingEveryPositionFinds) {
    std::size_t declared = 0;
    for (const auto& geometry : {CPRGeometry::init(), CPRGeometry::rif2(0)}) {
        const auto w = static_cast<int>(geometry.referenceWidth);
        for (std::uint32_t seed = 1; seed <= 24; ++seed) {
            SCOPED_TRACE(::testing::Message() << "width " << w << " seed " << seed);
            const std::vector<std::byte> bytes = seededScanBytes(geometry, seed, 360);
            const std::span<const std::byte> all(bytes);
            // Starting at every byte puts the beginning of the span inside markers, length words
            // and names, so a run of FF may have lost its front. Offsets count from the start of
            // the shortened span in both scans, which keeps the results comparable.
            for (std::size_t start = 0; start < all.size(); ++start) {
                const auto from = all.subspan(start);
                const auto fast = CPRClassDeclarationScan::scanClassDeclarations(from, geometry);
                ASSERT_EQ(fast, plainDeclarationScan(from, geometry)) << "from " << start;
                // Declarations are counted from the whole bytes alone. Counting at each start
                // would add the same ones again and again and say little about the seeds.
                if (start == 0) declared += fast.size();
            }
            // The cuts run from an empty span to one byte short of the whole, which the first
            // start above has already covered. They end the bytes within a marker, a length word
            // or a name.
            for (std::size_t cut = 0; cut < all.size(); ++cut)
                ASSERT_EQ(CPRClassDeclarationScan::scanClassDeclarations(all.first(cut), geometry),
                          plainDeclarationScan(all.first(cut), geometry))
                    << "cut at " << cut;
        }
    }
    EXPECT_GT(declared, 0u);
}

// A scan in pieces (on one to four threads, pieces of every small size, so that declarations
// and runs of FF reach over their starts and ends, and one piece after another is stepped
// over) finds what the scan in order finds; a cancelled one ends as the scan in order does.
TEST(CPRParsedArchive, TheDeclarationScanInPiecesFindsWhatTheScanInOrderFinds) {
    std::size_t declared = 0;
    for (const auto& geometry : {CPRGeometry::init(), CPRGeometry::rif2(0)}) {
        for (std::uint32_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(::testing::Message() << "width " << geometry.referenceWidth << " seed " << seed);
            const std::vector<std::byte> bytes = seededScanBytes(geometry, seed, 1500);
            const auto inOrder = CPRClassDeclarationScan::scanClassDeclarations(bytes, geometry);
            declared += inOrder.size();
            // The piece sizes are 1 to 16 and then 23, 30, 37 and 44. A declaration of length 79
            // takes at least 4 + 4 + 79 = 87 bytes, longer than each of these pieces, so a scan
            // must carry a find across several pieces and drop what later pieces would wrongly
            // begin inside it.
            for (const unsigned threads : {1u, 2u, 3u, 4u})
                for (std::int64_t piece = 1; piece <= 48; piece += piece < 16 ? 1 : 7)
                    ASSERT_EQ(CPRClassDeclarationScan::scanClassDeclarations(
                                  bytes, geometry, {.fromBytes = 0, .pieceBytes = piece, .threads = threads}),
                              inOrder)
                        << threads << " threads, pieces of " << piece;
            // Pieces as large as the bytes, and bytes too few to be shared out.
            EXPECT_EQ(CPRClassDeclarationScan::scanClassDeclarations(
                          bytes, geometry, {.fromBytes = 0, .pieceBytes = 1 << 20, .threads = 4}),
                      inOrder);
            EXPECT_EQ(CPRClassDeclarationScan::scanClassDeclarations(
                          bytes, geometry, {.fromBytes = bytes.size() + 1, .pieceBytes = 1, .threads = 4}),
                      inOrder);
        }
    }
    // Asks for a fair number of declarations over all seeds and both widths, as the comparisons
    // above would also hold between empty lists.
    EXPECT_GT(declared, 100u);

    const auto geometry = CPRGeometry::init();
    const std::vector<std::byte> bytes = seededScanBytes(geometry, 3, 100000);
    // The token is cancelled before any scan starts, so the outcome does not depend on timing
    // between the threads.
    ConversionCancellationToken token;
    token.cancel();
    // Gives the text of the error, or "scanned" when none is thrown. It catches std::exception, so
    // whatever standard error one way of scanning ends with can be compared with that of the
    // other.
    const auto failure = [&](const CPRClassDeclarationScan::ScanThreading& threading) -> std::string {
        try {
            (void)CPRClassDeclarationScan::scanClassDeclarations(bytes, geometry, threading, &token);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "scanned";
    };
    // A threshold above the size of the bytes selects the scan in order, whose message then serves
    // as the expected one.
    const std::string inOrder = failure({.fromBytes = bytes.size() + 1});
    // Without this line, two scans that both ignored the token would return "scanned" twice and
    // the comparison below would pass.
    EXPECT_NE(inOrder, "scanned");
    EXPECT_EQ(failure({.fromBytes = 0, .pieceBytes = 4096, .threads = 3}), inOrder);
}

// The passes over a whole file of several MiB tell where they have come to about every MiB,
// in ascending order (the index starts again from the start at each of its passes), and find
// what they find untold: the declarations of the scan, and every occurrence of the index.
TEST(CPRParsedArchive, ThePassesOverAWholeFileTellWhereTheyHaveComeTo) {
    constexpr std::int64_t kMiB = std::int64_t{1} << 20;
    for (const auto& geometry : {CPRGeometry::init(), CPRGeometry::rif2(0)}) {
        const auto w = geometry.referenceWidth;
        SCOPED_TRACE(::testing::Message() << "width " << w);
        std::mt19937 random(7);
        const auto pick = [&](std::uint32_t below) { return random() % below; };
        // Zero bytes up to 16 past the archive base come first, so each declaration lies after the
        // base and its reference, the offset less the base, is at least 16.
        std::vector<std::byte> bytes(static_cast<std::size_t>(geometry.archiveBase) + 16, std::byte{0});
        const auto put = [&](unsigned v) { bytes.push_back(static_cast<std::byte>(v)); };
        const std::array<std::string, 4> names = {"MAudioEvent", "AudioFile", "MFadeIn", "PAudioClip"};
        // Holds the first declaration of each name, which is at most four entries. The filling
        // loop refers back to them, and they are the list handed to the index further down.
        std::vector<CPRClassDecl> firsts;
        // Fills a little over five MiB from four kinds of pieces: declarations, encoded references
        // to classes already declared, short runs of FF and random noise. The noise may form a
        // marker or a reference by chance, which is why results are compared with another run and
        // not with what was written.
        while (static_cast<std::int64_t>(bytes.size()) < 5 * kMiB + 12345) {
            switch (pick(4)) {
            case 0: {
                const auto& name = names[pick(4)];
                const auto at = static_cast<std::int64_t>(bytes.size());
                for (std::int64_t k = 0; k + 1 < w; ++k) put(0xFF);
                put(0xFF);
                for (const unsigned v : {0u, 0u, 0u, static_cast<unsigned>(name.size() + 1)}) put(v);
                for (const char c : name) put(static_cast<unsigned char>(c));
                put(0);
                if (std::none_of(firsts.begin(), firsts.end(), [&](const CPRClassDecl& d) { return d.className == name; }))
                    firsts.push_back({.declarationOffset = at, .className = name, .isFull = true,
                                      .reference = at - geometry.archiveBase});
                break;
            }
            case 1:
                // Until a first declaration exists there is nothing to refer to, and just the word
                // 8 is written. Later the reference is encoded by the geometry, so it has the
                // width and form that the index looks for.
                if (!firsts.empty())
                    for (const auto b : geometry.encodeOwnerReference(firsts[pick(static_cast<std::uint32_t>(firsts.size()))].declarationOffset))
                        bytes.push_back(b);
                for (const unsigned v : {0u, 0u, 0u, 8u}) put(v);
                break;
            case 2: for (auto k = pick(9); k > 0; --k) put(0xFF); break;
            default: for (auto k = pick(400); k > 0; --k) put(pick(256)); break;
            }
        }
        const auto n = static_cast<std::int64_t>(bytes.size());
        // Each pass: ascending, a MiB or more apart, inside the bytes.
        const auto passesOf = [&](const std::vector<std::int64_t>& reached) {
            std::size_t passes = reached.empty() ? 0 : 1;
            for (std::size_t i = 0; i < reached.size(); ++i) {
                EXPECT_GE(reached[i], kMiB);
                EXPECT_LT(reached[i], n);
                if (i == 0) continue;
                if (reached[i] < reached[i - 1]) {
                    ++passes;
                    continue;
                }
                EXPECT_GE(reached[i] - reached[i - 1], kMiB) << i;
            }
            return passes;
        };
        std::vector<std::int64_t> reached;
        const auto declarations = CPRClassDeclarationScan::scanClassDeclarations(
            bytes, geometry, nullptr, [&](std::int64_t position) { reached.push_back(position); });
        EXPECT_EQ(declarations, CPRClassDeclarationScan::scanClassDeclarations(bytes, geometry));
        EXPECT_GE(declarations.size(), 1000u);
        EXPECT_EQ(passesOf(reached), 1u);
        // Positions are at least a MiB apart, so five would fit into these bytes if they overshot
        // by no more than about 12 KiB in total. Four is the floor that leaves room for a larger
        // overshoot.
        EXPECT_GE(reached.size(), 4u);
        // Scanned in pieces on threads, it is told the same places in the same order.
        for (const std::int64_t piece : {std::int64_t{65536}, std::int64_t{300007}, 2 * kMiB}) {
            // The sizes cover a piece that divides a MiB evenly, one that does not, and one larger
            // than a MiB. The positions told must match those of the scan in order exactly, so
            // they may depend neither on piece borders nor on which thread ends first.
            std::vector<std::int64_t> inPieces;
            EXPECT_EQ(CPRClassDeclarationScan::scanClassDeclarations(
                          bytes, geometry, {.fromBytes = 0, .pieceBytes = piece, .threads = 4}, nullptr,
                          [&](std::int64_t position) { inPieces.push_back(position); }),
                      declarations)
                << piece;
            EXPECT_EQ(inPieces, reached) << piece;
        }

        reached.clear();
        const auto told = CPRChunkChain::indexOwners(bytes, firsts, geometry,
                                                     [&](std::int64_t position) { reached.push_back(position); });
        const auto untold = CPRChunkChain::indexOwners(bytes, firsts, geometry);
        // The sizes are asserted before the loop, which reads both lists by the index of firsts.
        ASSERT_EQ(told.entries.size(), firsts.size());
        ASSERT_EQ(untold.entries.size(), firsts.size());
        for (std::size_t i = 0; i < firsts.size(); ++i) {
            EXPECT_EQ(told.entries[i].declaration, untold.entries[i].declaration);
            EXPECT_EQ(told.entries[i].occurrences, untold.entries[i].occurrences);
            // Each class must have been found somewhere, or the equality above would hold for an
            // index that finds nothing.
            EXPECT_FALSE(told.entries[i].occurrences.references.empty());
        }
        // A pass for the first byte of the reference words (all of them share it here) and
        // one for the declarations.
        EXPECT_EQ(passesOf(reached), 2u);

        // The same passes on two threads: each pass is told on a thread of its own where it
        // has come to, in ascending order, and the index is the one of one thread. Passes on
        // threads of their own go on beside each other: on threads, each pass waits at its
        // first word for the other's (a pass that waits in vain, the other being behind it
        // on the same thread, gives up after a while). A file below the threads' size, or
        // one thread asked for, makes them on the calling thread.
        struct Case {
            const char* name;
            CPRChunkChain::CPROwnerIndexThreads threads;
            // Whether the two passes are expected to run at the same time. It decides both if the
            // callback waits for the other pass and how many threads must have reported.
            bool beside;
        };
        // The library may return 0 when it cannot tell the number of processors, and that counts
        // as more than one here. On a machine known to have one, the passes are expected on a
        // single thread.
        const bool machineRunsTwo = std::thread::hardware_concurrency() != 1;
        for (const auto& each : std::initializer_list<Case>{
                 {"on threads", {.minimumBytes = 0, .maximumThreads = 2}, machineRunsTwo},
                 {"below the size", {.minimumBytes = n + 1, .maximumThreads = 2}, false},
                 {"one thread", {.minimumBytes = 0, .maximumThreads = 1}, false},
             }) {
            SCOPED_TRACE(each.name);
            const bool passesBeside = each.beside;
            std::mutex lock;
            // Hides the index of the same name from the enclosing scope, so inside this loop the
            // results are compared with untold.
            std::condition_variable told;
            std::map<std::size_t, std::vector<std::int64_t>> reachedByPass;
            std::set<std::thread::id> tellers;
            bool waitedInVain = false;
            const auto beside = CPRChunkChain::indexOwners(
                bytes, firsts, geometry,
                [&](std::size_t pass, std::int64_t position) {
                    // The callback may run on two threads at once, and the lock guards the map,
                    // the set and the flag they share. Waiting on the condition variable releases
                    // it, which lets the other pass record its first position.
                    std::unique_lock held(lock);
                    reachedByPass[pass].push_back(position);
                    tellers.insert(std::this_thread::get_id());
                    told.notify_all();
                    // A pass waits at its first position until both have an entry in the map. The
                    // later one finds that already true and goes straight on, and its notification
                    // has woken the first. If the passes ran one after the other, the first would
                    // wait out the 20 seconds and set the flag instead of hanging. Later positions
                    // do not wait.
                    if (passesBeside && reachedByPass[pass].size() == 1 &&
                        !told.wait_for(held, std::chrono::seconds(20), [&] { return reachedByPass.size() == 2; }))
                        waitedInVain = true;
                },
                each.threads);
            EXPECT_FALSE(waitedInVain);
            ASSERT_EQ(beside.entries.size(), untold.entries.size());
            for (std::size_t i = 0; i < firsts.size(); ++i) {
                EXPECT_EQ(beside.entries[i].declaration, untold.entries[i].declaration);
                EXPECT_EQ(beside.entries[i].occurrences, untold.entries[i].occurrences);
            }
            ASSERT_EQ(reachedByPass.size(), 2u);
            for (const auto& [pass, positions] : reachedByPass) {
                SCOPED_TRACE(pass);
                EXPECT_LE(pass, 1u);
                // One pass means that the positions are not empty and do not drop, so no pass has
                // been told the places of the other.
                EXPECT_EQ(passesOf(positions), 1u);
            }
            // Counts the distinct threads that called back: two when the passes ran beside each
            // other, one when a single thread made both.
            EXPECT_EQ(tellers.size(), passesBeside ? 2u : 1u);
        }

        // A pass that fails ends the index with its error, on threads as on one: that of the
        // first pass that failed, in their order, whichever thread met it first.
        for (const auto& [failingPasses, told] : std::initializer_list<std::pair<std::set<std::size_t>, std::string>>{
                 {{0}, "pass 0"}, {{1}, "pass 1"}, {{0, 1}, "pass 0"}}) {
            // A plain reference to the set, which the lambda below can capture also with compilers
            // that refuse to capture a structured binding.
            const auto& failing = failingPasses;
            for (const unsigned threads : {1u, 2u}) {
                SCOPED_TRACE(told + " on " + std::to_string(threads));
                const auto failingAt = [&](std::size_t pass, std::int64_t position) {
                    // Throws from inside the callback once the pass is 2 MiB in, so the pass has
                    // begun its work and fails midway. When both passes fail on two threads either
                    // may throw first, yet the error of pass 0 is the one expected.
                    if (failing.contains(pass) && position >= 2 * kMiB) throw std::runtime_error("pass " + std::to_string(pass));
                };
                try {
                    (void)CPRChunkChain::indexOwners(bytes, firsts, geometry, failingAt,
                                                     {.minimumBytes = 0, .maximumThreads = threads});
                    // Reached when the index returned although a pass threw, as an error lost on a
                    // worker thread would allow.
                    ADD_FAILURE() << "no error";
                } catch (const std::runtime_error& error) {
                    EXPECT_EQ(std::string(error.what()), told);
                }
            }
        }
    }
}

namespace {

// Hands each project of the corpus that the reader parses to `search`, under its path's
// trace; an older generation, or a project the reader refuses, has nothing to search.
template <typename Search>
void forEachParsedCorpusProject(Search&& search) {
    for (const auto& path : SharedFixtures::corpusFiles("cpr")) {
        const auto extension = path.extension().string();
        if (extension != ".cpr" && extension != ".npr") continue;
        SCOPED_TRACE(path.string());
        // The parsed file is kept outside the try block so that the search runs after it. A
        // CPRError thrown by the search itself then fails the test instead of being taken for a
        // project the reader refuses.
        std::optional<CPRParsedFile> parsed;
        try {
            parsed = CPRParsedArchive::parseCPRArchive(PlatformFileIO::readFile(path));
        } catch (const CPRError&) {
            continue;
        }
        // A fatal assertion inside the search returns from the search alone, so the loop still
        // goes on to the next project.
        search(*parsed);
    }
}

}  // namespace

// Every project of the corpus, with its owner index and without: each class's owners
// over the whole file, over each root and inside each owner found there (where the
// readers look for what an object holds), by name and by declaration, the first ones too,
// are the same; a declaration the index does not list (a later one of a name) is searched
// in the bytes.
TEST(CPRParsedArchive, AnIndexedFileFindsTheOwnersItsBytesHold) {
    if (SharedFixtures::missingCorpusFolder()) {
        GTEST_SKIP() << "shared fixtures absent";
    }
    int compared = 0;
    forEachParsedCorpusProject([&](const CPRParsedFile& plain) {
        // The index is built from the parsed file without altering it. The next two lines make
        // sure of that, since comparing two indexed files, or two plain ones, would prove nothing.
        const auto indexed = CPRParsedArchive::withOwnerIndex(plain);
        ASSERT_FALSE(plain.ownerIndex.has_value());
        ASSERT_TRUE(indexed.ownerIndex.has_value());
        const auto n = static_cast<std::int64_t>(plain.data.size());
        // The windows searched for each class: the whole file and the extent of each root. The
        // bodies of the first 40 owners of the class are added below, a limit that bounds the work
        // for classes with very many owners.
        std::vector<std::pair<std::int64_t, std::int64_t>> ranges = {{0, n}};
        for (const auto& root : plain.roots) ranges.emplace_back(root.offset, root.extentEnd);
        for (const auto& [name, declaration] : plain.classesByName) {
            SCOPED_TRACE(name);
            const auto whole = plain.ownersOfClass(name, 0, n);
            EXPECT_EQ(indexed.ownersOfClass(name, 0, n), whole);
            auto windows = ranges;
            for (std::size_t i = 0; i < whole.size() && i < 40; ++i)
                windows.emplace_back(whole[i].bodyStart, whole[i].bodyStart + whole[i].bodySize);
            // Each window is asked by name and by declaration, and for all owners as well as the
            // first. An index must leave out occurrences outside the window, and narrow windows
            // show an error at their edges that the whole file would hide.
            for (const auto& [from, to] : windows) {
                EXPECT_EQ(indexed.ownersOfClass(name, from, to), plain.ownersOfClass(name, from, to)) << from << ".." << to;
                EXPECT_EQ(indexed.firstOwnerOfClass(name, from, to), plain.firstOwnerOfClass(name, from, to)) << from << ".." << to;
                EXPECT_EQ(indexed.ownersOf(declaration, from, to), plain.ownersOf(declaration, from, to)) << from << ".." << to;
            }
            ++compared;
        }
        for (const auto& [offset, declaration] : plain.classesByOffset) {
            // A declaration looked up once is listed where the index lists it, and a later
            // declaration of a name is searched in the bytes.
            const auto key = indexed.classOwners(declaration);
            // Addresses are compared, not values: the key must point at the very declaration it
            // was asked for, and its occurrences at the list inside the index, or at nothing when
            // the index does not list the declaration.
            EXPECT_EQ(key.declaration, &declaration);
            EXPECT_EQ(key.occurrences, indexed.ownerIndex->find(declaration) ? &indexed.ownerIndex->find(declaration)->occurrences
                                                                              : nullptr);
            EXPECT_EQ(plain.classOwners(declaration).occurrences, nullptr);
            // The declaration that the table by name holds has been compared above. Those that go
            // on from here share its name but stand at another offset, so the index must not list
            // them and the search has to fall back to the bytes.
            if (plain.classesByName.at(declaration.className).declarationOffset == offset) continue;
            EXPECT_EQ(indexed.ownerIndex->find(declaration), nullptr) << offset;
            EXPECT_EQ(indexed.ownersOf(declaration, 0, n), plain.ownersOf(declaration, 0, n)) << offset;
            EXPECT_EQ(indexed.firstOwnerOf(declaration, 0, n), plain.firstOwnerOf(declaration, 0, n)) << offset;
        }
    });
    EXPECT_GT(compared, 100);
}

// A class looked up by its name once and searched many times, in files with the owner
// index and without, each moved after the look-up (as a parsed file is handed on): the
// owners of every window a reader looks in are those the plain search of the bytes by the
// name finds, and a name the file does not declare finds nothing.
TEST(CPRParsedArchive, AClassLookedUpOnceFindsWhatTheSearchByItsNameFinds) {
    if (SharedFixtures::missingCorpusFolder()) {
        GTEST_SKIP() << "shared fixtures absent";
    }
    int compared = 0;
    forEachParsedCorpusProject([&](const CPRParsedFile& plain) {
        const auto n = static_cast<std::int64_t>(plain.data.size());
        for (const bool indexed : {false, true}) {
            SCOPED_TRACE(indexed ? "indexed" : "plain");
            auto source = indexed ? CPRParsedArchive::withOwnerIndex(plain) : plain;
            std::map<std::string, CPRClassOwners, std::less<>> keys;
            // The keys are made before the file is moved below and hold pointers to a declaration
            // and, with an index, to its occurrences. They stay usable only if the move leaves
            // those elements where they are. A container that relocates its elements when moved
            // would leave the keys dangling.
            for (const auto& [name, declaration] : source.classesByName) keys.emplace(name, source.classOwners(name));
            const auto undeclared = source.classOwners("NoClassOfThisName");
            const auto file = std::move(source);
            EXPECT_EQ(undeclared.declaration, nullptr);
            EXPECT_TRUE(file.ownersOf(undeclared, 0, n).empty());
            EXPECT_EQ(file.firstOwnerOf(undeclared, 0, n), std::nullopt);
            // The callback itself reports the failure, so the test passes only when it is not
            // called at all.
            file.forEachOwnerOf(undeclared, 0, n, [](const CPROwnerOfClass& owner) { ADD_FAILURE() << owner.bodyStart; });
            for (const auto& [name, key] : keys) {
                SCOPED_TRACE(name);
                ASSERT_NE(key.declaration, nullptr);
                EXPECT_EQ(key.declaration->className, name);
                // Without an index there is no list to point to, and a key carries the declaration
                // alone. With one, the list may or may not be there, and the results below decide.
                if (!indexed) {
                    EXPECT_EQ(key.occurrences, nullptr);
                }
                const auto whole = plain.ownersOfClass(name, 0, n);
                std::vector<std::pair<std::int64_t, std::int64_t>> windows = {{0, n}};
                for (const auto& root : plain.roots) windows.emplace_back(root.offset, root.extentEnd);
                for (std::size_t i = 0; i < whole.size() && i < 24; ++i)
                    windows.emplace_back(whole[i].bodyStart, whole[i].bodyStart + whole[i].bodySize);
                for (const auto& [from, to] : windows) {
                    // The expected owners come from the plain file by name, for the indexed source
                    // too, so neither the key nor the index takes part in the answer it is checked
                    // against.
                    const auto owners = plain.ownersOfClass(name, from, to);
                    EXPECT_EQ(file.ownersOf(key, from, to), owners) << from << ".." << to;
                    EXPECT_EQ(file.firstOwnerOf(key, from, to), plain.firstOwnerOfClass(name, from, to)) << from << ".." << to;
                    // Handed over one by one as the search meets them: the same owners in order.
                    std::vector<CPROwnerOfClass> met;
                    file.forEachOwnerOf(key, from, to, [&](const CPROwnerOfClass& owner) { met.push_back(owner); });
                    EXPECT_EQ(met, owners) << from << ".." << to;
                }
                // Counts a class once with the index and once without, so each project contributes
                // twice its number of class names.
                ++compared;
            }
        }
    });
    EXPECT_GT(compared, 100);
}

// Declarations in file order followed by a few out of order, equal offsets among and across
// both parts: sorted as a stable sort of the whole sorts them (equal offsets keep their order).
TEST(CPRParsedArchive, DeclarationsAreSortedByOffsetKeepingTheOrderOfEqualOnes) {
    const auto decl = [](std::int64_t offset, const char* name) { return CPRClassDecl{.declarationOffset = offset, .className = name}; };
    // The names tell equal offsets apart, as the comparison of results looks at both. In the
    // fourth case the ascending part is A1 B4 C9 and the rest D4 E0 F9 G4; the sorted order is E0
    // A1 B4 D4 G4 C9 F9, with the three fours and the two nines in the order they came.
    const std::vector<std::vector<CPRClassDecl>> kCases = {
        {},
        {decl(5, "A")},
        {decl(1, "A"), decl(4, "B"), decl(4, "C"), decl(9, "D")},
        {decl(1, "A"), decl(4, "B"), decl(9, "C"), decl(4, "D"), decl(0, "E"), decl(9, "F"), decl(4, "G")},
        {decl(9, "A"), decl(1, "B"), decl(1, "C"), decl(0, "D")},
        {decl(2, "A"), decl(2, "B"), decl(1, "C"), decl(2, "D"), decl(1, "E")},
    };
    for (const auto& declarations : kCases) {
        auto expected = declarations;
        // std::stable_sort guarantees the order of equal elements, which std::sort does not, so it
        // gives the one right answer for each case.
        std::stable_sort(expected.begin(), expected.end(),
                         [](const CPRClassDecl& a, const CPRClassDecl& b) { return a.declarationOffset < b.declarationOffset; });
        EXPECT_EQ(CPRClassDeclarationScan::sortClassDeclarations(declarations), expected) << declarations.size();
    }
}

TEST(CPRParsedArchive, MinimalProjectParsesWithItsStructure) {
    for (const bool rif2 : {false, true}) {
        SCOPED_TRACE(rif2 ? "RIF2" : "RIFF");
        // The fixture records where it wrote each named part in its table of offsets. The expected
        // positions below are read from that table, so they follow the layout when the container
        // kind moves everything.
        const auto project = CPRTestProjects::minimal({.rif2 = rif2});
        const auto parsed = CPRParsedArchive::parseCPRArchive(project.span());
        EXPECT_EQ(parsed.geometry.tag, rif2 ? "RIF2" : "RIFF");
        EXPECT_EQ(parsed.geometry.archiveBase, project.archiveBase);
        std::vector<std::string> roots;
        for (const auto& root : parsed.roots) roots.push_back(root.name);
        EXPECT_THAT(roots, ElementsAre("Version", "Arrangement1", "ComputerGuid", "Devices", "WindowLayouts",
                                       "ProjectLayouts", "Metadata"));
        // The last root has no successor to end it, and its extent must run to the end of the
        // bytes.
        EXPECT_EQ(parsed.roots.back().extentEnd, static_cast<std::int64_t>(project.bytes.size()));
        ASSERT_EQ(parsed.arrangementChildren.size(), 1u);
        EXPECT_EQ(parsed.arrangementChildren[0].childStart, project.at.at("io.child"));
        EXPECT_EQ(parsed.arrangementRecords.size(), 2u);
        ASSERT_TRUE(parsed.palette);
        EXPECT_THAT(parsed.palette->activeColors, ElementsAre(CPRPaletteColor{229, 54, 54}, CPRPaletteColor{10, 20, 200}));
        ASSERT_TRUE(parsed.pool);
        ASSERT_EQ(parsed.pool->folders.size(), 3u);
        EXPECT_EQ(parsed.pool->folders[1].name, "Video");
        EXPECT_TRUE(parsed.location) << parsed.locationIssue.value_or("");
        const auto tempo = parsed.indexedOwner("MTempoTrackEvent");
        ASSERT_TRUE(tempo);
        EXPECT_EQ(tempo->ownerStart, project.at.at("tempo.owner"));
        EXPECT_TRUE(parsed.indexedOwner("MSignatureTrackEvent"));
        EXPECT_EQ(parsed.indexedOwner("PArrangeSetup")->ownerStart, project.at.at("setup"));
        ASSERT_EQ(parsed.markerOwners.size(), 1u);
        EXPECT_EQ(parsed.markerOwners.begin()->first, project.at.at("marker.owner"));
        EXPECT_EQ(parsed.classesByName.at("MTrackList").declarationOffset, project.at.at("MTrackList"));
    }
}

// Offsets of fields inside a declaration at `marker` of a RIFF fixture (4-byte markers).
std::int64_t revisionOf(std::int64_t marker, std::string_view className) {
    // Adds up the marker, the length word, the name and its closing byte. For "FNPath" that is 4 +
    // 4 + 6 + 1 = 15 bytes after the marker. The revision there is a two-byte word with its low
    // byte second, so the cases below change the byte at + 1.
    return marker + 4 + 4 + static_cast<std::int64_t>(className.size()) + 1;
}

TEST(CPRParsedArchive, MalformedProjectsFailWithTheirMessageAndOffset) {
    const auto p = CPRTestProjects::minimal();
    const auto& a = p.at;
    const auto length = static_cast<std::uint32_t>(p.bytes.size());
    // Appends zero bytes and rewrites the size word at byte 4 to the new total less 12. With the
    // size left as it was, the check of the container size could answer first and the trailing
    // bytes would not be reached. A total of 1003 bytes stores 991.
    auto withTrailing = [&](int extra) {
        auto bytes = p.bytes;
        bytes.insert(bytes.end(), static_cast<std::size_t>(extra), std::byte{0});
        const auto size = CPRTestProjects::be32(static_cast<std::uint32_t>(bytes.size() - 12));
        std::copy(size.begin(), size.end(), bytes.begin() + 4);
        return bytes;
    };
    const auto folderPayload = [&](const char* name) { return a.at(std::string("pool.") + name) + 8; };
    struct Case {
        const char* name;
        std::vector<std::byte> bytes;
        std::string message;
    };
    // Each case changes one thing in a valid project and keeps its length, apart from the trailing
    // bytes, so recorded offsets still hold and the message shows which check answered. A changed
    // name has as many letters as before. The words written as 0x80000000 | 20 keep the top bit of
    // a reference and point it at another place, so the target is refused and not the form of the
    // word.
    const Case kCases[] = {
        {"foreign form type", p.withText(8, "WAVE"), "Not a CPR/NPR file (RIFF/RIF2 + NUND header missing)"},
        {"plain RIFF container size", p.withU32(4, length - 8), at("invalid declared container size", 12)},
        {"tag byte below space", p.withByte(12, 0x1F), at("invalid top-level chunk tag", 12)},
        {"three trailing bytes", withTrailing(3), at("truncated top-level chunk header", length)},
        {"no Arrangement ROOT", p.withText(a.at("Arrangement1.root") + 12, "Arrangemenx"),
         "RIFF: Arrangement ROOT chunk not found at byte " + std::to_string(length)},
        {"missing Metadata root", p.withText(a.at("Metadata.root") + 12, "Metadatx"),
         at("expected one Metadata ROOT owner", length)},
        {"Version class of revision 1", p.withByte(revisionOf(a.at("Version.class"), "PAppVersion") + 1, 1),
         at("invalid simple-root class revision", a.at("Version.class"))},
        {"PArrangement revision 5", p.withByte(revisionOf(a.at("PArrangement"), "PArrangement") + 1, 5),
         at("unsupported Arrangement revision", a.at("PArrangement"))},
        {"setup revision 9 under revision 3", p.withByte(revisionOf(a.at("setup"), "PArrangeSetup") + 1, 9),
         at("unsupported Arrangement configuration", a.at("setup"))},
        {"setup revision 5 under revision 3", p.withByte(revisionOf(a.at("setup"), "PArrangeSetup") + 1, 5),
         at("unsupported Arrangement configuration", a.at("setup"))},
        {"list scale not 1.0", p.withByte(a.at("list.prefix") + 15, 1), at("invalid Arrangement list prefix", a.at("list.prefix"))},
        {"child count beyond the list", p.withU32(a.at("list.count"), 0xFFFF),
         at("Arrangement child count exceeds owner", a.at("list.count"))},
        {"child count 0 with a child", p.withU32(a.at("list.count"), 0),
         at("Arrangement child list has trailing bytes", a.at("io.child"))},
        {"record count beyond MRoot", p.withU32(a.at("records.count"), 0xFFFFFF),
         at("Arrangement record count exceeds owner", a.at("records.count"))},
        {"UColorSet revision 1", p.withByte(revisionOf(a.at("colors.class"), "UColorSet") + 1, 1),
         at("invalid color-set carrier", a.at("colors.record"))},
        {"no active colours", p.withU32(a.at("colors.activeCount"), 0), at("invalid active color count", a.at("colors.activeCount"))},
        {"513 active colours", p.withU32(a.at("colors.activeCount"), 513), at("invalid active color count", a.at("colors.activeCount"))},
        {"alpha FE", p.withByte(a.at("colors.secondAlpha"), 0xFE), at("invalid color alpha", a.at("colors.secondAlpha"))},
        {"15 default colours", p.withU32(a.at("colors.defaultCount"), 15), at("invalid default color count", a.at("colors.defaultCount"))},
        {"colour trailer 00 01", p.withByte(a.at("colors.trailer") + 1, 1), at("invalid color-set trailer", a.at("colors.trailer"))},
        {"FNPath revision 1", p.withByte(revisionOf(a.at("FNPath"), "FNPath") + 1, 1), at("invalid Arrangement path authority", a.at("path"))},
        {"PPool revision 4", p.withByte(revisionOf(a.at("library"), "PPool") + 1, 4),
         at("invalid Arrangement library authority", a.at("library"))},
        {"pool trailer 6", p.withU32(a.at("pool.trailer"), 6), at("invalid pool registry trailer", a.at("pool.trailer"))},
        {"folder closing number 7", p.withU32(a.at("pool.Audio.closing"), 7), at("unknown pool folder identity", folderPayload("Audio"))},
        {"two Audio folders", p.withU32(a.at("pool.Trash.closing"), 1), at("duplicate or invalid pool folder", folderPayload("Trash"))},
        {"output list prefix", p.withByte(a.at("io.prefix") + 3, 2), at("invalid system output list prefix", a.at("io.prefix"))},
        {"output list pointing elsewhere", p.withU32(a.at("io.listReference"), 0x80000000u | 20),
         at("invalid system output list authority", a.at("io.child") + 4 + 4 + 12 + 2 + 4 + 4 + 13 + 2 + 4)},
        {"output node not MListNode", p.withU32(a.at("io.nodeReference"), 0x80000000u | 20),
         at("invalid system output node authority", a.at("io.nodeReference"))},
        {"registry trailer 1", p.withU32(a.at("io.registryTrailer"), 1), at("invalid system registry trailer", a.at("io.registryTrailer"))},
        {"tempo owner revision 4", p.withByte(revisionOf(a.at("tempo.owner"), "MTempoTrackEvent") + 1, 4),
         at("wrong system registry revision", a.at("tempo.owner"))},
        {"tempo locator naming the signature", p.withU32(a.at("tail.tempoSlot"), static_cast<std::uint32_t>(a.at("signature.size") - p.archiveBase)),
         at("unresolved tail owner locator", a.at("tail.tempoSlot"))},
        {"auto-fade revision 1", p.withByte(revisionOf(a.at("autofade"), "MAutoFadeSetting") + 1, 1),
         at("wrong tail owner revision", a.at("autofade"))},
        {"no tempo entries", p.withU32(a.at("tempo.payload"), 0), at("empty musical registry", a.at("tempo.payload"))},
        {"fixed tempo 0", p.withU32(a.at("tempo.payload") + 4 + 22, 0), at("invalid musical registry prefix", a.at("tempo.payload") + 4 + 22)},
        {"first tempo entry ramps", p.withByte(a.at("tempo.payload") + 4 + 21, 1), at("invalid musical registry entry", a.at("tempo.payload") + 4)},
    };
    for (const auto& c : kCases) {
        if (c.message.empty()) continue;
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseError(c.bytes), c.message);
    }
}

// The full tempo and signature registries declare the variation classes and "FAttributes"
// that later owners only refer to.
TEST(CPRParsedArchive, FullMusicalRegistry) {
    const auto p = CPRTestProjects::minimal({.fullMusicalRegistry = true});
    const auto& a = p.at;
    const auto parsed = CPRParsedArchive::parseCPRArchive(p.span());
    // The three names pair a class with the offset the fixture recorded for it. Each must be in
    // the table by name at that offset and also among the structural declarations.
    for (const auto& [name, key] : {std::pair{"MTrackVariationCollection", "collection"}, std::pair{"MTrackVariation", "variation"},
                                    std::pair{"FAttributes", "signature.attributes"}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(parsed.classesByName.at(name).declarationOffset, a.at(key));
        EXPECT_TRUE(parsed.structuralDeclarationOffsets.contains(a.at(key)));
    }
    struct Case {
        const char* name;
        std::vector<std::byte> bytes;
        std::string message;
    };
    // One altered field for each case again, in the registries that the smaller fixture lacks. The
    // variation name follows a four-byte length, so the byte at + 5 is its second character.
    const Case kCases[] = {
        {"collection word 11", p.withU32(a.at("collection.body"), 11), at("invalid musical collection owner", a.at("collection.body"))},
        {"variation named v2", p.withByte(a.at("variation.body") + 5, '2'), at("invalid musical registry string", a.at("variation.body"))},
        {"three blocks declared", p.withByte(a.at("musical.blocks"), 3), at("invalid musical registry attribute count", a.at("musical.blocks"))},
        {"signature denominator 0", p.withByte(a.at("signature.entry") + 7, 0), at("invalid signature registry entry", a.at("signature.entry"))},
        {"four signature blocks", p.withU32(a.at("signature.blocks"), 4),
         at("invalid signature registry attribute count", a.at("signature.blocks"))},
        {"collection reference elsewhere", p.withU32(a.at("signature.collectionReference"), 0x80000000u | 7),
         at("invalid signature registry reference", a.at("signature.collectionReference"))},
        {"no sklC block", p.withText(a.at("signature.trailer"), "xklC"), at("invalid signature registry trailer", a.at("signature.trailer"))},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseError(c.bytes), c.message);
    }
}

// The configuration owner must keep 112 bytes; the bytes after it in the Arrangement are not examined.
TEST(CPRParsedArchive, ConfigurationPayloadOf111BytesFails) {
    const auto p = CPRTestProjects::minimal();
    // The size word follows the marker (4), the length word (4), "PArrangeSetup" with its closing
    // byte (14) and the revision (2), 24 bytes in. The payload starts four bytes later, which is
    // the offset the error names. A size of 111 is one byte too few.
    const auto sizeAt = p.at.at("setup") + 4 + 4 + 14 + 2;
    EXPECT_EQ(parseError(p.withU32(sizeAt, 111)), at("truncated Arrangement configuration payload", sizeAt + 4));
}

TEST(CPRParsedArchive, RIF2ArchiveBaseAndMissingArrangement) {
    const auto p = CPRTestProjects::minimal({.rif2 = true});
    EXPECT_EQ(CPRParsedArchive::parseCPRArchive(p.span()).geometry, CPRGeometry::rif2(p.archiveBase));
    // The name of a root begins 16 bytes in here, against 12 in the RIFF fixture. Changing the
    // case of its first letter separates two steps: finding the archive base accepts the name, and
    // the strict check of the root that follows refuses it.
    const auto renamed = p.withText(p.at.at("Arrangement1.root") + 16, "arrangement1");
    EXPECT_EQ(CPRContainer::detectCPRGeometry(renamed).archiveBase, p.archiveBase);  // the base is found in any case
    EXPECT_EQ(parseError(renamed), at("invalid Arrangement ROOT/ARCH owner", 16));
    // With no matching root the message starts with the container tag and names the end of the
    // bytes, so it is written out without the helper.
    EXPECT_EQ(parseError(p.withText(p.at.at("Arrangement1.root") + 16, "Arrangemenx")),
              "RIF2: Arrangement ROOT chunk not found at byte " + std::to_string(p.bytes.size()));
}

// Cubase 7 writes neither ComputerGuid nor ProjectLayouts; the import reads neither.
TEST(CPRParsedArchive, ComputerGuidAndProjectLayoutsAreOptional) {
    const auto p = CPRTestProjects::minimal({.withComputerGuid = false, .withProjectLayouts = false});
    const auto parsed = CPRParsedArchive::parseCPRArchive(p.span());
    std::vector<std::string> names;
    // The list of simple roots leaves out the Arrangement root, so four names remain of the usual
    // seven once the two optional ones are gone as well.
    for (const auto& root : parsed.simpleRoots) names.push_back(root.name);
    EXPECT_THAT(names, ElementsAre("Version", "Devices", "WindowLayouts", "Metadata"));
}

TEST(CPRParsedArchive, ProjectWithoutOutputFolderIndexesInlineTailOwners) {
    const auto p = CPRTestProjects::minimal({.withSystemOutputs = false});
    const auto parsed = CPRParsedArchive::parseCPRArchive(p.span());
    // The tempo, signature and marker owners must be found although the folder of system outputs,
    // which the default fixture contains, is not written.
    EXPECT_TRUE(parsed.indexedOwner("MTempoTrackEvent"));
    EXPECT_TRUE(parsed.indexedOwner("MSignatureTrackEvent"));
    EXPECT_EQ(parsed.markerOwners.size(), 1u);
}

// A damaged or blank project-file descriptor leaves the location absent and says why.
TEST(CPRParsedArchive, DescriptorFailuresAreKeptBesideTheParse) {
    const auto p = CPRTestProjects::minimal();
    const auto& a = p.at;
    auto blank = p.bytes;
    std::fill_n(blank.begin() + a.at("descriptor"), 12, std::byte{0});
    struct Case {
        const char* name;
        std::vector<std::byte> bytes;
        std::string issue;
    };
    // The replacement types have 19 characters like the text they overwrite, one of them cut short
    // to fit, so the length word before them stays true and the check of the text is what answers.
    // Each issue names the field at which reading the descriptor stopped.
    const Case kCases[] = {
        {"all-zero descriptor", blank, at("no project-file location recorded", a.at("descriptor"))},
        {"extension in capitals", p.withText(a.at("descriptor.extension") + 4, "CPR"),
         at("invalid project extension", a.at("descriptor.extension"))},
        {"echo differs", p.withText(a.at("descriptor.echo") + 4, "npr"), at("mismatched project extensions", a.at("descriptor.echo"))},
        {"separator 03", p.withByte(a.at("descriptor.separator") + 3, 3), at("invalid project path separator", a.at("descriptor.separator"))},
        {"carrier 03", p.withByte(a.at("path.carrier") + 19, 3), at("invalid project-folder path carrier", a.at("path.carrier"))},
        {"file name wire of length 3", p.withU32(a.at("descriptor") + 12, 3),
         at("invalid project filename wire size", a.at("descriptor") + 12)},
        {"another product's type", p.withText(a.at("descriptor.type") + 4, "WaveLab Project Fil"),
         at("invalid project type", a.at("descriptor.type"))},
        {"no separator after the product", p.withText(a.at("descriptor.type") + 4, "Cubase_Project_File"),
         at("invalid project type", a.at("descriptor.type"))},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A CPRError here would escape and fail the test: these failures must be kept in the
        // result and not thrown.
        const auto parsed = CPRParsedArchive::parseCPRArchive(c.bytes);
        EXPECT_FALSE(parsed.location);
        EXPECT_EQ(parsed.locationIssue, c.issue);
    }
    // The writer's own carrier (02 where Cubase writes 01) reads too, and so do the
    // types Nuendo and a German Cubase write.
    const auto parsed = CPRParsedArchive::parseCPRArchive(p.withByte(a.at("path.carrier") + 19, 2));
    EXPECT_TRUE(parsed.location);
    // Both texts are again 19 characters long and fit the stored length word, so the fixture needs
    // no other change.
    for (const char* type : {"Nuendo Project File", "Cubase-Projektdatei"}) {
        SCOPED_TRACE(type);
        const auto typed = CPRParsedArchive::parseCPRArchive(p.withText(a.at("descriptor.type") + 4, type));
        EXPECT_TRUE(typed.location) << typed.locationIssue.value_or("");
    }
}

TEST(CPRParsedArchive, CancelledTokenEndsTheParse) {
    const auto p = CPRTestProjects::minimal();
    ConversionCancellationToken token;
    // Cancelled before the call, so the error shows that even a small project is not parsed to its
    // end without a look at the token.
    token.cancel();
    EXPECT_THROW((void)CPRParsedArchive::parseCPRArchive(p.span(), &token), ConversionCancellationError);
}

TEST(CPRParsedArchive, UniqueRootObjectAndWritableCheck) {
    const auto p = CPRTestProjects::minimal();
    const auto parsed = CPRParsedArchive::parseCPRArchive(p.span());
    // Asks for the one object of the named root, with the class and revision it must have. A wrong
    // root name and a wrong revision are tried below, and each has its own message.
    const auto devices = CPRParsedArchive::findUniqueRootObject(parsed, "Devices", "FAttributes", 0);
    EXPECT_EQ(devices.ownerStart, p.at.at("Devices.class"));
    EXPECT_EQ(devices.payloadEnd - devices.payloadStart, 4);
    try {
        (void)CPRParsedArchive::findUniqueRootObject(parsed, "Nothing", "FAttributes", 0);
        // FAIL records the failure and returns from the test; it does not throw, so the catch
        // below cannot swallow it.
        FAIL() << "no error";
    } catch (const CPRError& e) {
        EXPECT_STREQ(e.what(), "CPR/NPR: expected one Nothing ROOT owner at byte 0");
    }
    try {
        (void)CPRParsedArchive::findUniqueRootObject(parsed, "Devices", "FAttributes", 1);
        FAIL() << "no error";
    } catch (const CPRError& e) {
        // The class is the right one but revision 1 is asked for where the file holds 0. The
        // reported byte is 19 before the class declaration, not the declaration itself.
        EXPECT_EQ(std::string(e.what()), at("invalid Devices class frame", p.at.at("Devices.class") - 19));
    }
    EXPECT_NO_THROW(CPRParsedArchive::requireWritableRIFF(p.span(), "splice"));
    // Three bytes cannot hold a whole container tag and still pass, so this check refuses the
    // read-only kind and leaves other malformed input to the parse.
    EXPECT_NO_THROW(CPRParsedArchive::requireWritableRIFF(std::vector<std::byte>(3), "splice"));
    const auto rif2 = CPRTestProjects::minimal({.rif2 = true});
    try {
        CPRParsedArchive::requireWritableRIFF(rif2.span(), "splice");
        FAIL() << "no error";
    } catch (const CPRError& e) {
        // The kind lets a caller tell a read-only container from malformed bytes without comparing
        // text. The message starts with the name of the operation passed in and carries no offset.
        EXPECT_EQ(e.kind, CPRError::Kind::readOnlyContainer);
        EXPECT_STREQ(e.what(),
                     "splice: RIF2 (native Nuendo .npr) containers are read-only; build a new RIFF session instead "
                     "\xE2\x80\x94 Nuendo opens RIFF .npr files.");
    }
}

TEST(CPRParsedArchive, ArrangementRootLookup) {
    auto parsed = CPRParsedArchive::parseCPRArchive(CPRTestProjects::minimal().span());
    EXPECT_EQ(parsed.arrangementRoot()->name, "Arrangement1");
    // The roots are replaced by hand to reach the lookup without a matching name. Of Version and
    // Devices it gives Devices, and with Version alone it gives nothing, so callers have to expect
    // an empty result.
    parsed.roots = {{.name = "Version"}, {.name = "Devices"}};
    EXPECT_EQ(parsed.arrangementRoot()->name, "Devices");
    parsed.roots = {{.name = "Version"}};
    EXPECT_FALSE(parsed.arrangementRoot());
}

}  // namespace
