/*
 * Checks how colour, notes, hidden, inactive and solo state is written into the bytes of a track
 * brick. Many cases build a small brick by hand at fixed offsets, run normalizeTrackTemplateState
 * on it and read the changed words back at positions worked out from those offsets. The cases on
 * saved projects cut a track out of a parsed file instead; where they edit it, they first move the
 * declaration positions and the archive base into the brick's own positions, so that its reference
 * words still resolve. The helpers at the top write big-endian numbers, build flag words and turn
 * a thrown CPRError into its text.
 */
#include "VantrelSteinbergTarget/TrackState/CPRTrackState.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using Bytes = std::vector<std::byte>;

// Adds no terminator. A plain literal ends at its first zero byte, so text that needs its closing
// zero is passed as a string_view with an explicit length, as "MTrk\0" with 5.
void put(Bytes& out, std::string_view text) {
    for (const char c : text) out.push_back(static_cast<std::byte>(c));
}
void u16(Bytes& out, std::uint16_t v) { const auto b = bytesUInt16BE(v); out.insert(out.end(), b.begin(), b.end()); }
void u32(Bytes& out, std::uint32_t v) { const auto b = bytesUInt32BE(v); out.insert(out.end(), b.begin(), b.end()); }
// The cast to unsigned keeps the bit pattern, so a negative value is written in two's complement.
void i64(Bytes& out, std::int64_t v) { const auto b = bytesUInt64BE(static_cast<std::uint64_t>(v)); out.insert(out.end(), b.begin(), b.end()); }

// Offsets into the bytes that brick() appends. They hold while the anchor tag has 4 characters,
// and a change to the byte sequence there has to be carried over here by hand.
struct Brick {
    Bytes bytes;
    std::int64_t sizeField = 15;
    std::int64_t countPosition = 46;
    std::int64_t anchor = 50;
    // The anchor entry at 50 takes 14 bytes: a tag of 4, a type of 2 and a value of 8.
    std::int64_t psnI = 64;
    // The third entry starts at 78 and takes 4 + 2 + 4 + 2 bytes, as its value is a length word
    // and two characters.
    std::int64_t end = 90;
    // Behind the node's length word (4), its name (15), its type (4) and the device tag (4): 90 +
    // 27 = 117.
    std::int64_t channelCount = 117;
    // Two bytes into the length word of VUSelect, which starts at 145 with the name at 149. Tests
    // subtract 2 to reach the attribute and add 2 to reach its name.
    std::int64_t soloSlot = 147;
};

// An "MTrk" object holding the name wire "Gtr", 16 bytes, three entries ("iCVT" or
// "mdit", "psnI", a length-prefixed one) and a channel node ("VST Multitrack", its type,
// the device tag and its count) with the attributes RuntimeID, VUSelect.
Brick brick(std::string_view anchorTag = "iCVT", bool withPsnI = true, std::uint32_t count = 3) {
    Brick b;
    auto& o = b.bytes;
    u32(o, 0xFFFF'FFFFu);
    u32(o, 5);
    put(o, std::string_view("MTrk\0", 5));
    u16(o, 0);
    u32(o, 0);  // size, set below
    // The length covers the 3 letters and the 4 bytes behind them, a zero and the UTF-8 byte order
    // mark.
    u32(o, 7);
    put(o, "Gtr");
    put(o, std::string_view("\x00\xEF\xBB\xBF", 4));
    o.insert(o.end(), 16, std::byte{0});
    // Written as given while three entries follow regardless, so a test can ask for a count
    // outside the allowed range without moving any offset.
    u32(o, count);
    put(o, anchorTag);
    u16(o, 1);
    i64(o, 7);
    // The replacement tag has the same length, so the offsets stay valid and a test can overwrite
    // it with a tag of its own.
    put(o, withPsnI ? "psnI" : "xxxx");
    u16(o, 1);
    i64(o, 0);
    put(o, "xtra");
    u16(o, 8);
    u32(o, 2);
    put(o, "ab");
    u32(o, 15);
    put(o, std::string_view("VST Multitrack\0", 15));
    u32(o, 1);
    u32(o, 0xFFFE'A4C8u);
    u32(o, 2);
    u32(o, 10);
    put(o, std::string_view("RuntimeID\0", 10));
    u16(o, 1);
    i64(o, 5);
    u32(o, 9);
    put(o, std::string_view("VUSelect\0", 9));
    u16(o, 1);
    i64(o, 0);
    // The size counts what lies behind its own field, which ends at 19: a brick of 168 bytes holds
    // 149.
    writeUInt32BE(o, 15, static_cast<std::uint32_t>(o.size() - 19));
    return b;
}

// Sets the low bit of each flag byte named, counted from the least significant: flags({3}) is
// 0x01000000. The shift is made on 64 bits because byte 4 starts at bit 32.
std::uint64_t flags(std::initializer_list<int> bytes) {
    std::uint64_t word = 0;
    for (const int b : bytes) word |= std::uint64_t{1} << (8 * b);
    return word;
}
constexpr int kBit0 = 0, kSolo = 1, kSoloSafe = 2, kHidden = 3, kInactive = 4;

// An empty result means that nothing was thrown, so a call that wrongly succeeds fails the
// comparison with the expected message. Exceptions of other types pass through to the test
// framework.
std::string errorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const CPRError& error) {
        return error.what();
    }
    return "";
}

// Has no bounds check: the caller has to know that n bytes lie at the position.
std::string textAt(const Bytes& b, std::int64_t at, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(b.data()) + at, n);
}

TEST(CPRTrackState, NotepadRecordsDeclareTheBufferOnceAndCountBytes) {
    // The literal is split before the "e" because a hex escape takes every hex digit that follows
    // and would read \x9Fe as one character.
    const std::string text = "Gr\xC3\xB6\xC3\x9F" "e";  // 7 UTF-8 bytes, 5 characters
    const auto full = CPRTrackStates::buildTrackNotepadRecord(text, true, -1);
    ASSERT_EQ(full.size(), 53u + 4 + 64 + 7);
    EXPECT_EQ(textAt(full, 0, 4), "daPN");
    EXPECT_EQ(textAt(full, 33, 18), std::string("UTextEditorBuffer\0", 18));
    // The size word at 53 counts what follows it, 64 fixed bytes and 7 of text. Counting
    // characters would give 69 instead of 71.
    EXPECT_EQ(readUInt32BE(full, 53), 64u + 7);
    EXPECT_EQ(readUInt64BE(full, 53 + 4 + 20 + 4 + 4 + 7 + 2), 7u);  // "Cursor"
    EXPECT_EQ(textAt(full, static_cast<std::int64_t>(full.size()) - 11, 11), text + std::string("\x00\xEF\xBB\xBF", 4));

    const auto referring = CPRTrackStates::buildTrackNotepadRecord(text, false, 1000);
    ASSERT_EQ(referring.size(), 10u + 4 + 64 + 7);
    // A reference word has its top bit set and holds the declaration's distance from the origin
    // 232: position 1000 gives 768, so the word is 0x80000300.
    EXPECT_EQ(readUInt32BE(referring, 6), 0x8000'0000u | (1000 - 232));
}

TEST(CPRTrackState, EmptyStatesAskForNothing) {
    EXPECT_TRUE(CPRTrackStates::trackStateIsEmpty(0, std::nullopt));
    EXPECT_TRUE(CPRTrackStates::trackStateIsEmpty(0x0202'0202'02u, std::nullopt));  // no low bit set
    EXPECT_FALSE(CPRTrackStates::trackStateIsEmpty(0, 0));
    for (const int b : {kBit0, kSolo, kSoloSafe, kHidden, kInactive}) EXPECT_FALSE(CPRTrackStates::trackStateIsEmpty(flags({b}), std::nullopt)) << b;
    EXPECT_EQ(CPRTrackStates::trackStateIsEmpty(CPRSessionSpecs::trackStateFlags({.hidden = true}), std::nullopt), false);
}

// A brick saved with a colour, hidden or inactive entry of its own takes the track's value
// there: a second entry of the tag would stand behind the first, which is the one read.
TEST(CPRTrackState, AnEntryTheBrickHoldsTakesTheValueInPlace) {
    for (const std::string tag : {"braF", "dihT", "noit"}) {
        SCOPED_TRACE(tag);
        auto b = brick("iCVT", false);
        // Turns the "xxxx" entry into one with the tag under test, its value still 0, as if the
        // brick had been saved with it.
        for (std::size_t i = 0; i < 4; ++i) b.bytes[static_cast<std::size_t>(b.psnI) + i] = static_cast<std::byte>(tag[i]);
        const auto before = b.bytes;
        const auto asked = tag == "braF" ? flags({}) : flags({tag == "dihT" ? kHidden : kInactive});
        const std::optional<std::int64_t> colour = tag == "braF" ? std::optional<std::int64_t>(9) : std::nullopt;
        (void)CPRTrackStates::normalizeTrackTemplateState(b.bytes, 0, asked, colour, {}, {});
        EXPECT_EQ(b.bytes.size(), before.size()) << "no entry added";
        EXPECT_EQ(readUInt32BE(b.bytes, b.countPosition), 3u);
        // The value stands 6 bytes into the entry, behind the tag and the type. The colour takes
        // the given index, the two flags become 1.
        EXPECT_EQ(readUInt64BE(b.bytes, b.psnI + 6), tag == "braF" ? 9u : 1u);
    }
}

TEST(CPRTrackState, EntriesGoBeforeTheAnchorInOrderAndEverySizeGrows) {
    auto b = brick();
    const auto notes = CPRTrackStates::buildTrackNotepadRecord("hi", true, -1);
    const auto before = b.bytes;
    // Tracks the byte right after the insertion point, so that it has to move by everything
    // inserted.
    const auto tracked = CPRTrackStates::normalizeTrackTemplateState(b.bytes, b.anchor + 1, flags({kHidden}), 4, {}, notes);
    // The notes take 53 + 4 + 64 + 2 = 123 bytes, and the colour and hidden entries 14 each, 151
    // together. The size word therefore goes from 149 to 300 and the tracked position from 51 to
    // 202.
    const auto grown = static_cast<std::int64_t>(notes.size()) + 14 + 14;
    ASSERT_EQ(static_cast<std::int64_t>(b.bytes.size()), static_cast<std::int64_t>(before.size()) + grown);
    EXPECT_EQ(tracked, b.anchor + 1 + grown);
    EXPECT_EQ(readUInt32BE(b.bytes, b.countPosition), 6u);
    EXPECT_EQ(readUInt32BE(b.bytes, b.sizeField), readUInt32BE(before, b.sizeField) + grown);
    EXPECT_EQ(textAt(b.bytes, b.anchor, 4), "daPN");
    // The entries stand in the order notes, colour, hidden, anchor, so each position follows from
    // the lengths of the ones before it.
    const auto colour = b.anchor + static_cast<std::int64_t>(notes.size());
    EXPECT_EQ(textAt(b.bytes, colour, 4), "braF");
    EXPECT_EQ(readUInt64BE(b.bytes, colour + 6), 4u);
    EXPECT_EQ(textAt(b.bytes, colour + 14, 4), "dihT");
    EXPECT_EQ(textAt(b.bytes, colour + 28, 4), "iCVT");
    // The same call with nothing asked leaves the brick as it is; a tracked position at
    // the insertion point does not move.
    auto untouched = brick();
    EXPECT_EQ(CPRTrackStates::normalizeTrackTemplateState(untouched.bytes, 3, 0, std::nullopt, {}, {}), 3);
    EXPECT_EQ(untouched.bytes, brick().bytes);
    auto at = brick();
    EXPECT_EQ(CPRTrackStates::normalizeTrackTemplateState(at.bytes, at.anchor, 0, 1, {}, {}), at.anchor);
}

TEST(CPRTrackState, InactiveGoesBeforePsnIOrLastAndOnlyOnAudioTemplates) {
    struct Case {
        const char* name;
        Brick brick;
        std::optional<std::int64_t> at;  // none: nothing inserted
    };
    const Case cases[] = {
        {"before psnI", brick("iCVT", true), 64},
        {"after the last entry", brick("iCVT", false), 90},
        {"an mdit template", brick("mdit", true), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = c.brick.bytes;
        (void)CPRTrackStates::normalizeTrackTemplateState(bytes, 0, flags({kInactive}), std::nullopt, {}, {});
        // Compares the whole brick, so that a changed count or size word would show even though no
        // entry was added.
        if (!c.at) {
            EXPECT_EQ(bytes, c.brick.bytes);
            continue;
        }
        EXPECT_EQ(textAt(bytes, *c.at, 4), "noit");
        EXPECT_EQ(readUInt32BE(bytes, c.brick.countPosition), 4u);
    }
}

TEST(CPRTrackState, SoloAttributesStandBeforeVUSelect) {
    struct Case {
        const char* name;
        std::uint64_t flags;
        std::vector<std::pair<std::string, std::int64_t>> attributes;
    };
    const Case cases[] = {
        {"solo safe", flags({kSoloSafe}), {{"SoloFlag", 8}}},
        {"solo safe and bit 0", flags({kSoloSafe, kBit0}), {{"SoloFlag", 9}}},
        {"bit 0 alone", flags({kBit0}), {{"SoloFlag", 1}}},
        {"solo first", flags({kSolo, kSoloSafe}), {{"Solo", 1}, {"SoloFlag", 8}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = brick();
        (void)CPRTrackStates::normalizeTrackTemplateState(b.bytes, 0, c.flags, std::nullopt, {}, {});
        // Starts at 145, where VUSelect stood before the insertion and the first new attribute
        // stands after it.
        auto p = b.soloSlot - 2;  // the inserted attributes stand as whole attributes from the length word
        for (const auto& [name, value] : c.attributes) {
            // The stored length includes the closing zero of the name. The value follows that zero
            // and the 2-byte type, hence the + 3 below.
            EXPECT_EQ(readUInt32BE(b.bytes, p), name.size() + 1);
            EXPECT_EQ(textAt(b.bytes, p + 4, name.size()), name);
            EXPECT_EQ(static_cast<std::int64_t>(readUInt64BE(b.bytes, p + 4 + static_cast<std::int64_t>(name.size()) + 3)), value);
            // Steps over one whole attribute: 19 bytes for "Solo" and 23 for "SoloFlag". After the
            // last one, p has to stand on VUSelect again.
            p += 4 + static_cast<std::int64_t>(name.size()) + 3 + 8;
        }
        EXPECT_EQ(textAt(b.bytes, p + 4, 8), "VUSelect");
        EXPECT_EQ(readUInt32BE(b.bytes, b.countPosition), 3u);  // the entry count does not change
        // The channel counts its new attributes, as a channel Cubase saves soloed does.
        EXPECT_EQ(readUInt32BE(b.bytes, b.channelCount), 2u + c.attributes.size());
    }
}

// The attribute names of the first channel node ("VST Multitrack") of the bytes, in order.
std::vector<std::string> channelAttributeNames(std::span<const std::byte> bytes) {
    // The length word is part of the search pattern, so the bare text elsewhere in the bytes is
    // not taken for a node.
    Bytes head;
    u32(head, 15);
    put(head, std::string_view("VST Multitrack\0", 15));
    const auto at = findBytes(bytes, head, 0, static_cast<std::int64_t>(bytes.size()));
    if (at < 0) return {};
    // The 19 bytes of the head are followed by the type and the device tag, 4 bytes each, then the
    // count and the attributes. In the built brick this is 90 + 27 = 117.
    const auto count = readUInt32BE(bytes, at + 19 + 8);
    std::vector<std::string> names;
    for (const auto& attribute : FAttributes::readFAAttributes(bytes, at + 19 + 12, count).value) names.push_back(attribute.name);
    return names;
}

// A Cubase LE 11 project holds a soloed audio track beside ones that are not: a track of
// it written soloed holds the attributes of the soloed one, counted as they are.
TEST(CPRTrackState, ASoloedTrackHoldsTheChannelOfATrackCubaseSavedSoloed) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto project = CPRTestProjects::readRealProject("takahito-ogata-20220306D_Zip-A-Dee-Doo-Dah__Zip-A-Dee-Doo-Dah@512175c.cpr");
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(project));
    const CPRTrackModel* soloed = nullptr;
    const CPRTrackModel* plain = nullptr;
    for (const auto& track : model.tracks) {
        if (track.kind != "Audio") continue;
        // A reference to one of the two pointers, so the assignment below keeps the first audio
        // track of each sort.
        auto& chosen = track.solo ? soloed : plain;
        if (!chosen) chosen = &track;
    }
    ASSERT_TRUE(soloed && plain);
    const auto range = [&](const CPRTrackModel& track) {
        return std::span<const std::byte>(project.data() + track.objectStart, static_cast<std::size_t>(track.objectEnd - track.objectStart));
    };
    const auto saved = channelAttributeNames(range(*soloed));
    // Without this the final comparison could pass on two channels that both lack the attribute.
    ASSERT_NE(std::find(saved.begin(), saved.end(), "Solo"), saved.end());
    Bytes brick(range(*plain).begin(), range(*plain).end());
    std::set<std::int64_t> declarations;
    // Declarations in front of the track get negative positions here. They are kept, because the
    // brick's reference words may name them.
    for (const auto& [offset, declaration] : parsed.classesByOffset) declarations.insert(offset - plain->objectStart);
    (void)CPRTrackStates::normalizeTrackTemplateState(brick, 0, flags({kSolo}), std::nullopt, declarations, {},
                                                      parsed.geometry.archiveBase - plain->objectStart);
    // Compares names and their order, not values, since values such as an ID may differ between
    // two tracks.
    EXPECT_EQ(channelAttributeNames(brick), saved);
}

TEST(CPRTrackState, TemplatesThatCannotTakeTheStateAreRefused) {
    auto noAnchor = brick("zzzz");
    auto emptyList = brick("iCVT", true, 0);
    auto longList = brick("iCVT", true, 257);
    auto noSlot = brick();
    // The name starts at 149, so this changes its first letter and leaves every length intact.
    noSlot.bytes[static_cast<std::size_t>(noSlot.soloSlot) + 2] = std::byte{'X'};  // "XUSelect"
    auto noNode = brick();
    // 117 - 23 = 94 is the first letter of the node's name, right behind its length word.
    noNode.bytes[static_cast<std::size_t>(noNode.channelCount) - 23] = std::byte{'v'};  // "vST Multitrack"
    struct Case {
        const char* name;
        Bytes bytes;
        std::uint64_t flags;
        std::string message;
    };
    // The first three are refused with no state asked for, so the list is checked even when there
    // is nothing to write. The channel cases need the solo flag, since only the solo attributes go
    // there. Counts 0 and 257 are the nearest values outside 1...256.
    const Case cases[] = {
        {"no anchor", noAnchor.bytes, 0, "track template lacks the iCVT/mdit attribute anchor"},
        {"count 0", emptyList.bytes, 0, "track template has an invalid state attribute list"},
        {"count 257", longList.bytes, 0, "track template has an invalid state attribute list"},
        {"no channel slot", noSlot.bytes, flags({kSolo}), "track template lacks the RuntimeID\u2192VUSelect channel slot"},
        {"no channel node", noNode.bytes, flags({kSolo}), "track template's channel slot lies in no channel node"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = c.bytes;
        EXPECT_EQ(errorOf([&] { (void)CPRTrackStates::normalizeTrackTemplateState(bytes, 0, c.flags, std::nullopt, {}, {}); }),
                  c.message);
    }
    // A first RuntimeID without VUSelect after it does not stop the search.
    auto twice = brick();
    Bytes decoy;
    u32(decoy, 10);
    put(decoy, std::string_view("RuntimeID\0", 10));
    u16(decoy, 1);
    i64(decoy, 1);
    u32(decoy, 4);
    put(decoy, "Nop");
    // Put in front of the channel node, so that a search from the start meets this RuntimeID
    // first.
    twice.bytes.insert(twice.bytes.begin() + twice.end, decoy.begin(), decoy.end());
    writeUInt32BE(twice.bytes, 15, static_cast<std::uint32_t>(twice.bytes.size() - 19));
    (void)CPRTrackStates::normalizeTrackTemplateState(twice.bytes, 0, flags({kSolo}), std::nullopt, {}, {});
    // The attribute moves with the decoy, and its name stands 4 bytes behind its start.
    EXPECT_EQ(textAt(twice.bytes, twice.soloSlot + static_cast<std::int64_t>(decoy.size()) + 2, 4), "Solo");
}

TEST(CPRTrackState, TheAudioTracksOfSavedProjectsHaveTheStateListTheWriterEdits) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const char* file : {"NutstoneOrg-PS.Git-Testing__test.cpr", "NutstoneOrg-PS.Git-Testing__Flow.cpr"}) {
        SCOPED_TRACE(file);
        const auto project = CPRTestProjects::readRealProject(file);
        const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
        const auto tracks = parsed.ownersOfClass("MAudioTrackEvent", 0, static_cast<std::int64_t>(project.size()));
        ASSERT_FALSE(tracks.empty());
        for (const auto& track : tracks) {
            const std::span<const std::byte> brick(project.data() + track.bodyStart, static_cast<std::size_t>(track.bodySize));
            const auto list = CPRTrackStates::parseTrackStateList(brick, "iCVT");
            ASSERT_TRUE(list) << "track at byte " << track.bodyStart;
            EXPECT_LE(list->anchorPosition, list->endPosition);
        }
    }
}

TEST(CPRTrackState, ASavedTrackGivenAStateReadsItBackAndTheProjectStaysSound) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto project = CPRTestProjects::readRealProject("NutstoneOrg-PS.Git-Testing__test.cpr");
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    const auto track = parsed.ownersOfClass("MAudioTrackEvent", 0, static_cast<std::int64_t>(project.size())).front();
    // The track's content as a brick: its reference words name declarations before it.
    Bytes brick(project.begin() + track.bodyStart, project.begin() + track.bodyStart + track.bodySize);
    std::set<std::int64_t> declarations;
    for (const auto& [offset, declaration] : parsed.classesByOffset) declarations.insert(offset - track.bodyStart);
    (void)CPRTrackStates::normalizeTrackTemplateState(brick, 0, flags({kHidden}), 5, declarations, {},
                                                      parsed.geometry.archiveBase - track.bodyStart);
    // The brick has grown, so the size fields of the containers around the track have to grow with
    // it, or the validation below would find them wrong.
    const auto written = CPRSplice::spliceWithFixups(project, track.bodyStart, track.bodySize, brick,
                                                     CPRSplice::containerSizeFieldsAround(project, track.bodyStart));
    EXPECT_EQ(CPRStructuralValidator::validateProject(written), std::vector<CPRValidationIssue>{});
    const auto before = CPRProjectParse::parseProjectModel(std::span<const std::byte>(project));
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(written));
    ASSERT_EQ(model.tracks.size(), before.tracks.size());
    const auto changed = std::find_if(model.tracks.begin(), model.tracks.end(), [&](const CPRTrackModel& t) { return t.hidden; });
    ASSERT_NE(changed, model.tracks.end());
    EXPECT_EQ(changed->colorIndex, 5);
    // Exactly one more hidden track than before shows that the edit reached this track and no
    // other.
    EXPECT_EQ(std::count_if(model.tracks.begin(), model.tracks.end(), [](const CPRTrackModel& t) { return t.hidden; }),
              std::count_if(before.tracks.begin(), before.tracks.end(), [](const CPRTrackModel& t) { return t.hidden; }) + 1);
}

}  // namespace
