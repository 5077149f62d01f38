/*
 * Checks three lookups in clip blocks on hand-built bytes: the walk along a path record, the value
 * in front of the AUID collection and the span of the GridDef value. The builders put filler bytes
 * around the parts of interest, so expected offsets follow from the sizes of what was added. Each
 * lookup is also given damaged or ambiguous bytes, and the exact refusal text is compared.
 */
#include "VantrelSteinbergTarget/Audio/CPRClipBlockFields.h"
#include "VantrelSteinbergTarget/Audio/CPRClipEvents.h"
#include "VantrelSteinbergTarget/Audio/CPRFadeCurves.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"

#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;

// The part must not be the same vector as the target, since growing the target would invalidate
// the iterators being read.
void add(Bytes& bytes, const Bytes& part) { bytes.insert(bytes.end(), part.begin(), part.end()); }
void addText(Bytes& bytes, std::string_view text) {
    for (const char c : text) bytes.push_back(static_cast<std::byte>(c));
}
Bytes wordBytes(std::uint32_t value) {
    const auto word = bytesUInt32BE(value);
    return Bytes(word.begin(), word.end());
}
void addWord(Bytes& bytes, std::uint32_t value) {
    const auto word = bytesUInt32BE(value);
    bytes.insert(bytes.end(), word.begin(), word.end());
}

// A call that does not throw returns "(passes)", so a missing refusal appears as a text mismatch.
std::string failure(const std::function<void()>& call) {
    try {
        call();
    } catch (const CPRError& error) {
        return error.what();
    }
    return "(passes)";
}

// An FNPath record as the clip blocks hold it: file-name wire, "WAVE", two wires, the
// format wire, 6 bytes, the directory wire.
struct PathRecord {
    Bytes bytes;
    // Offsets noted while the record is built, so the tests need not know how long a wire is.
    std::int64_t fileNameAt = 0, formatAt = 0, directoryAt = 0;
};

PathRecord pathRecord(std::string_view format) {
    PathRecord record;
    record.bytes = Bytes(5, std::byte{0x33});
    record.fileNameAt = 5;
    add(record.bytes, CPRClipEvents::makeNameWire("Take 1.wav"));
    addText(record.bytes, "WAVE");
    add(record.bytes, CPRClipEvents::makeNameWire(""));
    add(record.bytes, CPRClipEvents::makeNameWire("x"));
    record.formatAt = static_cast<std::int64_t>(record.bytes.size());
    add(record.bytes, CPRClipEvents::makeNameWire(format));
    add(record.bytes, {std::byte{0}, std::byte{0}, std::byte{0}, std::byte{2}, std::byte{0}, std::byte{0}});
    record.directoryAt = static_cast<std::int64_t>(record.bytes.size());
    add(record.bytes, CPRClipEvents::makeNameWire("C:/Audio/"));
    return record;
}

TEST(CPRClipBlockFields, FNPathWalkEndsAtTheDirectoryWire) {
    // Format names of different lengths, one of them empty, make the walk depend on the length
    // words rather than on fixed distances.
    for (const char* format : {"Wave File", "Broadcast Wave File", ""}) {
        const auto record = pathRecord(format);
        EXPECT_EQ(CPRClipBlockFields::locateFNPathDirectorySlot(record.bytes, record.fileNameAt, record.directoryAt),
                  record.formatAt);
        // The walk has to end exactly on the given directory position, so being a single byte off
        // is refused.
        EXPECT_EQ(failure([&] {
                      CPRClipBlockFields::locateFNPathDirectorySlot(record.bytes, record.fileNameAt, record.directoryAt + 1);
                  }),
                  "FNPath type-wire walk missed the directory slot");
    }
    auto broken = pathRecord("Wave File");
    writeUInt32BE(broken.bytes, broken.fileNameAt, 100000);
    EXPECT_EQ(failure([&] { CPRClipBlockFields::locateFNPathDirectorySlot(broken.bytes, broken.fileNameAt, broken.directoryAt); }),
              "FNPath wire at byte 5 runs past the clip block");
    // The start is checked before a length is read there, so the message names 9999 and not the
    // damaged wire at byte 5.
    EXPECT_EQ(failure([&] { CPRClipBlockFields::locateFNPathDirectorySlot(broken.bytes, 9999, 0); }),
              "FNPath wire at byte 9999 lies outside the clip block");
}

Bytes auidCollection() {
    Bytes bytes;
    // Counts the four letters and the closing zero byte.
    addWord(bytes, 5);
    addText(bytes, "AUID");
    bytes.push_back(std::byte{0});
    return bytes;
}

TEST(CPRClipBlockFields, PoolValueGoesInFrontOfTheOneAUIDCollection) {
    Bytes block(20, std::byte{0x44});
    add(block, auidCollection());
    add(block, Bytes(6, std::byte{0x55}));
    // The call writes the value as well as finding the collection. The length word is at byte 20
    // and the f64 goes 12 bytes ahead of it, over bytes 8 to 15, so bytes 7 and 16 keep their
    // filler.
    CPRClipBlockFields::locateClipAUIDCollection(block, -1.0);
    EXPECT_EQ(readFloat64BE(block, 8), -1.0);
    EXPECT_EQ(block[7], std::byte{0x44});
    EXPECT_EQ(block[16], std::byte{0x44});

    Bytes twice = block;
    add(twice, auidCollection());
    // With 4 bytes in front, the value would start at 4 - 12 = -8, so this collection is treated
    // as missing.
    Bytes early(4, std::byte{0});
    add(early, auidCollection());
    for (const auto& [bytes, message] : std::vector<std::pair<Bytes, std::string>>{
             {twice, "ambiguous AUID attribute collection"},
             {early, "clip block lacks its AUID attribute collection"},
             {Bytes(40, std::byte{0}), "clip block lacks its AUID attribute collection"}}) {
        Bytes copy = bytes;
        EXPECT_EQ(failure([&] { CPRClipBlockFields::locateClipAUIDCollection(copy, 1.0); }), message);
        // A refused call must leave the bytes unchanged.
        EXPECT_EQ(copy, bytes);
    }
}

// The class reference starts at 10 + 4 + 8 + 2 = 24: filler, length word, name with its zero byte,
// type. A body size that differs from the bytes really added gives spare or missing data.
Bytes gridDef(const Bytes& reference, std::uint32_t bodySize, std::size_t bodyBytes) {
    Bytes block(10, std::byte{0x66});
    addWord(block, 8);
    addText(block, "GridDef");
    block.push_back(std::byte{0});
    add(block, {std::byte{0x00}, std::byte{0x12}});  // the attribute's type
    add(block, reference);
    addWord(block, bodySize);
    add(block, Bytes(bodyBytes, std::byte{0x77}));
    return block;
}

TEST(CPRClipBlockFields, GridDefValueSpanByItsClassReference) {
    const auto declared = gridDef(CPRFadeCurves::classDeclarationBytes("PGridDefinition"), 12, 20);
    // The span holds the start, the length of the class reference and the end. The declaration
    // takes 4 + 4 + 16 + 2 = 26 bytes, so the value ends at 66, 8 bytes before the block does: the
    // end comes from the size field.
    EXPECT_EQ(CPRClipBlockFields::patchForm2GridDef(declared), (CPRClipBlockFields::GridDefSpan{24, 26, 24 + 26 + 4 + 12}));
    const auto referenced = gridDef(wordBytes(0x80000100), 12, 12);
    EXPECT_EQ(CPRClipBlockFields::patchForm2GridDef(referenced), (CPRClipBlockFields::GridDefSpan{24, 4, 24 + 4 + 4 + 12}));

    auto twice = referenced;
    add(twice, gridDef({}, 0, 0));
    Bytes truncated(10, std::byte{0});
    addWord(truncated, 8);
    addText(truncated, "GridDef");
    truncated.push_back(std::byte{0});
    // Six bytes cover the type and a reference word but leave no room for the size field.
    add(truncated, Bytes(6, std::byte{0}));
    for (const auto& [bytes, message] : std::vector<std::pair<Bytes, std::string>>{
             {Bytes(30, std::byte{0}), "form-2 GridDef attribute not uniquely located"},
             {twice, "form-2 GridDef attribute not uniquely located"},
             {truncated, "form-2 GridDef value truncated"},
             {gridDef(wordBytes(0x80000100), 500, 12),
              "form-2 GridDef value size field out of range"}}) {
        // The init-capture gives the lambda an ordinary reference, as structured bindings could
        // not be captured by name before C++20.
        EXPECT_EQ(failure([&, &bytes = bytes] { CPRClipBlockFields::patchForm2GridDef(bytes); }), message);
    }
}

}  // namespace
