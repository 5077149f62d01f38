/*
 * Builds small audio event blocks in memory, passes them to the clip attribute writer and reads
 * the resulting bytes back at computed offsets. Helpers at the top make the same event in two
 * header forms and turn a refused write into its message text. Most offsets are relative to the
 * name wire, which is located before a write and again after it, because records and fades are
 * inserted in front of it and push it back. The last test covers the step before the writer: which
 * clip settings count as set and how they are scaled into a write.
 */
#include "VantrelSteinbergTarget/Audio/CPRClipAttributeWriter.h"
#include "VantrelSteinbergTarget/Audio/CPRClipEvents.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;
using CPRClipAttributeWriter::CPRClipAttributeWrite;

// Archive position the block is taken to start at, so a class declared at block byte 100 sits at
// 20100. Back-references are built from such positions, not from offsets within the block.
constexpr std::int64_t kBlockBase = 20000;

// A fresh reuse record: back-reference header, name wire at 62.
Bytes reuseBlock() {
    CPRClasses classes;
    // Entering the class as already declared makes the builder open the event with a 4-byte
    // back-reference, which leaves the size field at byte 4 and the body at byte 8.
    classes.declaredBefore["MAudioEvent"] = 1000;
    return CPRClipEvents::buildAudioEventRecord(classes, "Vox", 77, 0, 48000, 0, 0, std::nullopt, 1);
}

// The same event opened by its class declaration (size at 22, body at 26).
Bytes declaringBlock() {
    const Bytes reuse = reuseBlock();
    Bytes block = {std::byte{0xFF}, std::byte{0xFF}, std::byte{0xFF}, std::byte{0xFF}};
    // Counts the 11 characters of the class name and its closing zero byte. Marker, length word,
    // name and version together take 4 + 4 + 12 + 2 = 22 bytes.
    const auto length = bytesUInt32BE(12);
    block.insert(block.end(), length.begin(), length.end());
    for (const char c : std::string("MAudioEvent")) block.push_back(static_cast<std::byte>(c));
    block.push_back(std::byte{0});
    const auto version = bytesUInt16BE(5);
    block.insert(block.end(), version.begin(), version.end());
    // Drops just the 4-byte reference, so the size field moves from byte 4 to byte 22. Its value
    // still holds, as it counts the bytes behind itself and not the header in front.
    block.insert(block.end(), reuse.begin() + 4, reuse.end());
    return block;
}

// There is no range check, so the span has to lie within the bytes.
std::string textAt(const Bytes& bytes, std::int64_t at, std::int64_t count) {
    return std::string(reinterpret_cast<const char*>(bytes.data()) + at, static_cast<std::size_t>(count));
}

// Takes the block by value, so the bytes of a test case stay untouched. A write that goes through
// returns "(written)", which makes a missing refusal show up as a text mismatch; exceptions other
// than CPRError pass on to the test runner.
std::string failureOf(Bytes block, const CPRClipAttributeWrite& write, CPRFadeCurves::ClassLookup lookup = {}) {
    try {
        CPRClipAttributeWriter::writeClipAttributes(block, write, lookup, kBlockBase);
    } catch (const CPRError& error) {
        return error.what();
    }
    return "(written)";
}

// The fade-in slot is at wire - 16, the fade-out slot at wire - 12 and the snap point at wire - 8.
// A fade-out needs both slots replaced, while a lone fade-in replaces the first and leaves the
// second as a zero word.
TEST(CPRClipAttributeWriter, FadeBlockReplacesTheSlotsItNeeds) {
    struct Case {
        const char* name;
        CPRClipAttributeWrite write;
        std::vector<std::string> classes;  // declarations in the fade block, in order
        bool fadeOutSlotKept;
    };
    const std::vector<Case> cases = {
        {"fade-out only: stub fade-in and the fade-out, both slots", {.fadeOutLength = 4800},
         {"MFade", "MFadeIn", "MFadeOut", "MInterpolator", "MLinearInterpolator"}, false},
        {"fade-in only: the fade-out slot stays", {.fadeInLength = 4800},
         {"MFade", "MFadeIn", "MInterpolator", "MLinearInterpolator"}, true},
        {"both", {.fadeInLength = 100, .fadeOutLength = 200, .fadeOutShape = 5},
         {"MFade", "MFadeIn", "MInterpolator", "MLinearInterpolator", "MFadeOut", "MSpline", "MFramedSpline"}, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Both header forms are run because the size field and all that follows lie 18 bytes
        // further on when the event declares its class.
        for (const bool declaring : {false, true}) {
            Bytes block = declaring ? declaringBlock() : reuseBlock();
            const std::int64_t sizeAt = declaring ? 22 : 4;
            const std::int64_t wire = CPRClipEvents::locateLastNameWire(block);
            const std::size_t before = block.size();
            CPRClipAttributeWriter::writeClipAttributes(block, test.write, {}, kBlockBase);
            // The size counts from behind its own word to the end of the block, so it has to grow
            // by exactly the inserted bytes.
            EXPECT_EQ(readUInt32BE(block, sizeAt), block.size() - sizeAt - 4);
            const std::int64_t newWire = CPRClipEvents::locateLastNameWire(block);
            const std::int64_t growth = static_cast<std::int64_t>(block.size() - before);
            EXPECT_EQ(newWire, wire + growth);
            // The old wire position still serves for these two reads, since the bytes are inserted
            // from wire - 16 onwards and nothing in front of that moves.
            EXPECT_EQ(readUInt32BE(block, wire - 24), 0U);  // no attribute records
            EXPECT_EQ(readUInt32BE(block, wire - 16), 0xFFFFFFFEU);  // the fade block's MFade header
            std::vector<std::string> classes;
            // Declarations are not aligned, so the scan tries one byte offset after another. A
            // declaration opens with 0xFFFFFFFE, as MFade does, or 0xFFFFFFFF, as MFadeIn does,
            // then a length word and the name with its zero byte.
            for (std::int64_t at = wire - 16; at + 8 < newWire; ++at) {
                if (readUInt32BE(block, at) < 0xFFFFFFFE) continue;
                const auto length = readUInt32BE(block, at + 4);
                if (length < 3 || length > 40) continue;
                classes.push_back(textAt(block, at + 8, length - 1));
                // With the loop's own increment this moves 8 + length bytes, past marker, length
                // word and name, so the inside of a name is not scanned.
                at += 7 + length;
            }
            EXPECT_EQ(classes, test.classes);
            // The fade block ends with the f64 0.5 of its last fade object, in front of the
            // kept fade-out slot or straight in front of the snap point.
            EXPECT_EQ(readFloat64BE(block, newWire - (test.fadeOutSlotKept ? 20 : 16)), 0.5);
            if (test.fadeOutSlotKept) {
                EXPECT_EQ(readUInt32BE(block, newWire - 12), 0U);
            }
        }
    }
}

// The records stand behind the count word in the order colour, pitch, envelope. The fade goes into
// its slot and is not counted, hence a count of 3.
TEST(CPRClipAttributeWriter, RecordsInOrderAndTheEnvelopeDeclarationIsSharedWithTheFades) {
    Bytes block = reuseBlock();
    const std::int64_t wire = CPRClipEvents::locateLastNameWire(block);
    const CPRClipAttributeWrite write{.pitchSemitones = 12,
                                      .fadeInLength = 480,
                                      .envelopePoints = std::vector<CPRFadeCurves::CurvePoint>{{0, 0.5}, {96000, 1}},
                                      .mediaLength = 96000,
                                      .colorIndex = 9};
    CPRClipAttributeWriter::writeClipAttributes(block, write, {}, kBlockBase);
    EXPECT_EQ(readUInt32BE(block, wire - 24), 3U);
    std::int64_t at = wire - 20;
    EXPECT_EQ(textAt(block, at, 4), "braF");
    EXPECT_EQ(readUInt16BE(block, at + 4), 1);
    EXPECT_EQ(readUInt64BE(block, at + 6), 9U);
    // A 4-byte tag, a 2-byte word and an 8-byte payload make 14 bytes, for the colour and the
    // pitch record alike.
    at += 14;
    EXPECT_EQ(textAt(block, at, 4), "FtiP");
    EXPECT_EQ(readFloat64BE(block, at + 6), 2.0);
    at += 14;
    EXPECT_EQ(textAt(block, at, 4), "vClV");
    EXPECT_EQ(readUInt16BE(block, at + 4), 0x22);
    EXPECT_EQ(readUInt32BE(block, at + 6), 0xFFFFFFFEU);  // MInterpolator, then MLinearInterpolator at +30
    EXPECT_EQ(textAt(block, at + 38, 19), "MLinearInterpolator");
    // With the wire at 62 the envelope record starts at 62 - 20 + 28 = 70, so this class is
    // declared at block byte 100, archive position 20100.
    const std::int64_t declaration = kBlockBase + at + 30;
    const std::int64_t body = at + 60;
    // Two points of two f64 values take 32 bytes; the other 36 are the count word and the 32 bytes
    // behind the points, 68 in all.
    EXPECT_EQ(readUInt32BE(block, body), 16U * 2 + 36);
    EXPECT_EQ(readUInt32BE(block, body + 4), 2U);
    EXPECT_EQ(readFloat64BE(block, body + 16), 0.5);
    EXPECT_EQ(readFloat64BE(block, body + 48), 96000.0);  // x maximum: the media length
    at = body + 4 + 16 * 2 + 36;
    EXPECT_EQ(readUInt32BE(block, at), 1U);  // the use count follows the records
    // The fade-in's linear interpolator back-references the envelope's declaration.
    const std::int64_t fade = at + 4;
    EXPECT_EQ(readUInt32BE(block, fade), 0xFFFFFFFEU);                       // MFade
    EXPECT_EQ(readUInt32BE(block, fade + 16), 0xFFFFFFFFU);                  // MFadeIn declared
    // The MFade header takes 16 bytes, the MFadeIn header 18 and its size word 4, which puts the
    // interpolator's class word at fade + 38. References count from position 232, so 20100 - 232 =
    // 19868 gives the word 0x80004D9C.
    EXPECT_EQ(readUInt32BE(block, fade + 16 + 18 + 4), 0x80000000U | static_cast<std::uint32_t>(declaration - 232));
}

// Semitones and cents are joined into one ratio, 2^((semitones + cents / 100) / 12). For example,
// -1 semitone and -50 cents give 2^(-1.5 / 12), about 0.917.
TEST(CPRClipAttributeWriter, PitchRatioAndFlags) {
    struct Case {
        std::int64_t semitones, cents;
        double ratio;
    };
    for (const auto test : {Case{12, 0, 2.0}, Case{0, 50, std::pow(2.0, 0.5 / 12)}, Case{-12, 0, 0.5},
                            Case{-1, -50, std::pow(2.0, -1.5 / 12)}}) {
        Bytes block = reuseBlock();
        const std::int64_t wire = CPRClipEvents::locateLastNameWire(block);
        CPRClipAttributeWriter::writeClipAttributes(block, {.pitchSemitones = test.semitones, .pitchCents = test.cents}, {},
                                                    kBlockBase);
        EXPECT_DOUBLE_EQ(readFloat64BE(block, wire - 20 + 6), test.ratio);
    }
    Bytes block = declaringBlock();
    const Bytes fresh = block;
    CPRClipAttributeWriter::writeClipAttributes(block, {.muted = true, .tailFlag = true}, {}, kBlockBase);
    // Byte 26 opens the body in the declaring form. Mute is bit 0x0002 of the word there and the
    // tail flag is the last byte of the block; both are overwritten in place, so the size stays
    // the same.
    EXPECT_EQ(readUInt16BE(block, 26), 0x0002);
    EXPECT_EQ(block.back(), std::byte{1});
    EXPECT_EQ(block.size(), fresh.size());

    Bytes slot = reuseBlock();
    const std::size_t before = slot.size();
    const std::int64_t terminator = CPRClipEvents::locateLastNameWire(slot) + 7;  // "Vox": length word + 3 bytes
    // The fade is inserted ahead of the name and the tail slot lies 12 bytes on from the
    // terminator behind it. Writing both at once checks that the value still lands in the slot
    // after the shift.
    CPRClipAttributeWriter::writeClipAttributes(slot, {.fadeInLength = 10, .tailSlotValue = 0x01020304}, {}, kBlockBase);
    const std::int64_t growth = static_cast<std::int64_t>(slot.size() - before);
    EXPECT_EQ(readUInt32BE(slot, terminator + growth + 12), 0x01020304U);
}

TEST(CPRClipAttributeWriter, AnEventWithAnEmptyNameTakesItsAttributes) {
    CPRClasses classes;
    classes.declaredBefore["MAudioEvent"] = 1000;
    Bytes block = CPRClipEvents::buildAudioEventRecord(classes, "", 77, 0, 48000, 0, 0, std::nullopt, 1);
    // Stops the test if the wire is elsewhere, because the fixed offset 38 below is 62 - 24.
    ASSERT_EQ(CPRClipEvents::locateLastNameWire(block), 62);
    CPRClipAttributeWriter::writeClipAttributes(block, {.fadeInLength = 100, .colorIndex = 2}, {}, kBlockBase);
    EXPECT_EQ(readUInt32BE(block, 38), 1U);
    CPRClipEvents::writeEventSnapPoint(block, 5, 6, false);
    // The snap point is 5 + 6 = 11, found in the 8 bytes ahead of a wire that the colour record
    // and the fade have moved.
    EXPECT_EQ(readFloat64BE(block, CPRClipEvents::locateLastNameWire(block) - 8), 11.0);
}

TEST(CPRClipAttributeWriter, NothingToWriteLeavesTheBlockAlone) {
    const Bytes fresh = reuseBlock();
    Bytes block = fresh;
    // A shape without a fade length builds no fade, so preset 9 is not refused here, and an
    // envelope that is set but has no points adds no record.
    CPRClipAttributeWriter::writeClipAttributes(block, {.fadeInShape = 9, .envelopePoints = std::vector<CPRFadeCurves::CurvePoint>{}}, {},
                                                kBlockBase);
    EXPECT_EQ(block, fresh);
    Bytes tiny(10, std::byte{0});  // too short for a tail slot, which a value of 0 never touches
    // These bytes hold no name wire either, so an empty write must not fail for want of one.
    CPRClipAttributeWriter::writeClipAttributes(tiny, {}, {}, kBlockBase);
    EXPECT_EQ(tiny, Bytes(10, std::byte{0}));
}

TEST(CPRClipAttributeWriter, RefusedWritesNameTheirReason) {
    Bytes counted = reuseBlock();
    writeUInt32BE(counted, 38, 1);
    Bytes fadeSlotUsed = reuseBlock();
    // Byte 46 is the fade-in slot, 62 - 16, and byte 38 above is the record count, 62 - 24.
    writeUInt32BE(fadeSlotUsed, 46, 5);
    Bytes noWire(80, std::byte{0x11});
    Bytes overrun = reuseBlock();
    writeUInt32BE(overrun, 4, 10000);  // the event's size runs past the block
    Bytes earlyTerminator(80, std::byte{0x11});  // at byte 3: no room for a length word
    // A name wire closes with 00 EF BB BF. With the zero at byte 3, the three bytes in front are
    // one too few for a length word.
    earlyTerminator[3] = std::byte{0x00}, earlyTerminator[4] = std::byte{0xEF}, earlyTerminator[5] = std::byte{0xBB},
    earlyTerminator[6] = std::byte{0xBF};
    Bytes uncounted = earlyTerminator;  // at byte 40, with no word in front counting up to it
    // Rotating left by 43 carries the terminator from byte 3 to 3 - 43 + 80 = 40, leaving nothing
    // but filler words in front of it.
    std::rotate(uncounted.begin(), uncounted.begin() + 80 - 37, uncounted.end());
    struct Case {
        const char* name;
        Bytes block;
        CPRClipAttributeWrite write;
        std::string message;
    };
    const double nan = std::nan("");
    // An unknown shape type or curve name is refused even without a fade length, unlike a preset
    // number out of range.
    const std::vector<Case> cases = {
        {"fade-in preset 9", reuseBlock(), {.fadeInLength = 5, .fadeInShape = 9}, "fade_in_shape must be 1..8"},
        {"fade-out preset 0", reuseBlock(), {.fadeOutLength = 5, .fadeOutShape = 0}, "fade_out_shape must be 1..8"},
        {"shape type", reuseBlock(), {.fadeOutShapeType = "bezier"},
         "fade shape type must be 'spline', 'damped_spline' or 'linear'"},
        {"curve", reuseBlock(), {.fadeInCurve = "log"}, "fade curve must be 'linear' or 'equal_power'"},
        {"equal power with a preset", reuseBlock(), {.fadeInLength = 5, .fadeInShape = 2, .fadeInCurve = "equal_power"},
         "an equal-power fade cannot also carry a spline shape"},
        {"not-a-number fade length", reuseBlock(), {.fadeInLength = nan},
         "fade length must be a finite, non-negative number of samples (got nan)"},
        {"negative fade length", reuseBlock(), {.fadeOutLength = -3},
         "fade length must be a finite, non-negative number of samples (got -3.000000)"},
        {"negative colour", reuseBlock(), {.colorIndex = -1}, "event colour index -1 is negative"},
        {"no name wire", noWire, {.muted = true}, "clip block lacks a tail name wire"},
        {"terminator too early for a length word", earlyTerminator, {.muted = true}, "clip tail name wire prefix missing"},
        {"no length word counts up to the terminator", uncounted, {.fadeInLength = 5}, "clip tail name wire prefix missing"},
        {"record count already set", counted, {.fadeInLength = 5, .colorIndex = 1},
         "attribute record count is not zero in this block"},
        {"fade slot used", fadeSlotUsed, {.fadeInLength = 5}, "fade slot is not empty in this block"},
        {"event size past the block", overrun, {.fadeInLength = 5}, "clip block holds no whole event object at its start"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(failureOf(test.block, test.write), test.message);
    }
    Bytes shortTail = reuseBlock();
    shortTail.resize(shortTail.size() - 6);  // the gain/lane tail slot needs 6 bytes after it
    EXPECT_EQ(failureOf(shortTail, {.tailSlotValue = 3}), "clip block has no gain/lane tail slot");
}

TEST(CPRClipAttributeWriter, RecordDefaultsAndScaling) {
    EXPECT_TRUE(CPRClipAttributeWriter::isDefault({}));
    CPRClipAttrs named;
    named.name = "Take";
    named.crossfadeMid = 0.5;
    named.fadeInCurve = "equal_power";
    // A name, a crossfade midpoint and this fade-in curve do not count as changes by themselves.
    EXPECT_TRUE(CPRClipAttributeWriter::isDefault(named));
    // Each of these alone counts as a change, including a not-a-number length, which a plain
    // greater-than-zero test would miss, and an envelope that is set but empty.
    for (const auto change : std::vector<void (*)(CPRClipAttrs&)>{
             [](CPRClipAttrs& a) { a.muted = true; }, [](CPRClipAttrs& a) { a.fadeInLength = std::nan(""); },
             [](CPRClipAttrs& a) { a.useCount = 2; }, [](CPRClipAttrs& a) { a.crossfadeCurve = "equal_power"; },
             [](CPRClipAttrs& a) { a.volumeEnvelope = std::vector<CPRAutomationPoint>{}; },
             [](CPRClipAttrs& a) { a.tailSlotValue = 1; }}) {
        CPRClipAttrs attrs;
        change(attrs);
        EXPECT_FALSE(CPRClipAttributeWriter::isDefault(attrs));
    }
    CPRClipAttrs attrs;
    attrs.fadeInLength = 0.5;
    attrs.fadeOutLength = 0.25;
    attrs.fadeOutShape = 3;
    attrs.fadeOutCurve = "linear";
    const auto write = CPRClipAttributeWriter::attributeWriteFor(attrs, false, 48000, 96000, 0, 96000);
    // Fade lengths are scaled by the 48000 passed in: 0.5 gives 24000 and 0.25 gives 12000.
    EXPECT_EQ(write.fadeInLength, 24000);
    EXPECT_EQ(write.fadeOutLength, 12000);
    // Passing true drops the fade-out together with its shape, so no preset is left beside a
    // length of 0.
    const auto dropped = CPRClipAttributeWriter::attributeWriteFor(attrs, true, 48000, 96000, 0, 96000);
    EXPECT_EQ(dropped.fadeOutLength, 0);
    EXPECT_FALSE(dropped.fadeOutShape);

    Bytes block = reuseBlock();
    const Bytes fresh = block;
    // Absent attributes and attributes that count as default both leave the block as it was, byte
    // for byte.
    CPRClipAttributeWriter::writeClipAttributesIfSet(block, false, std::nullopt, 48000, 96000, 0, 96000, {}, kBlockBase);
    CPRClipAttributeWriter::writeClipAttributesIfSet(block, false, named, 48000, 96000, 0, 96000, {}, kBlockBase);
    EXPECT_EQ(block, fresh);
}

}  // namespace
