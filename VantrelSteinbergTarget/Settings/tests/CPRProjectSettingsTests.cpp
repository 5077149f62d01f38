/*
 * Patches two real saved projects through the settings functions and reads the results back. Most
 * tests run a table of sessions over one base: each case patches a fresh result from the unchanged
 * bytes, so no case depends on another. Results are checked through the structural validator, the
 * project model and readProjectSetup, and through raw record offsets where the exact bytes matter.
 * The helpers at the top read those bytes, build the expected ones and catch the text of a
 * refusal. Some tests call a single step directly to show what it does, or refuses to do, without
 * the steps that normally surround it.
 */
#include "VantrelSteinbergTarget/Settings/CPRProjectSettings.h"

#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace {

// The Cubase 13 project: all seven roots, a revision-8 set-up record (6 bytes of display
// text, 4 of equal-power configuration), a hidden tempo track and both layout roots.
const char* const kCubase13 = "NutstoneOrg-PS.Git-Testing__test.cpr";
// A Cubase 12 project: a revision-7 set-up record without the equal-power bytes, whose
// format name wire is Japanese (21 bytes instead of the 13 of "Wave File").
const char* const kCubase12 = "takahito-ogata-20220306D_Zip-A-Dee-Doo-Dah__Zip-A-Dee-Doo-Dah@512175c.cpr";

// Gives an empty string when nothing is thrown, so a missing refusal fails the comparison with the
// expected message. An exception that is not a CPRError passes through and fails the test by
// itself.
std::string errorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const CPRError& error) {
        return error.what();
    }
    return "";
}

// The record's bytes from the display text to its end; `wireExcess` is how much longer
// than "Wave File" the base's format name is.
std::vector<std::byte> displayField(std::span<const std::byte> project, std::int64_t wireExcess = 0) {
    // The parse is only needed for the record's bounds; the returned vector is a copy of the
    // project's bytes and does not depend on it.
    const auto parsed = CPRParsedArchive::parseCPRArchive(project);
    const auto owner = parsed.indexedOwner("PArrangeSetup");
    // The text begins at 159 when the format name takes 13 bytes. A 21-byte name has an excess of
    // 8 and moves the start to 167.
    return {project.begin() + owner->payloadStart + 159 + wireExcess, project.begin() + owner->payloadEnd};
}

// Pads with zero bytes up to `width`, which must not be smaller than the text because the loop
// writes without a bounds check. text("int24", 10) is five characters and five zeros, so comparing
// with it also requires the configuration bytes after the text to be zero.
std::vector<std::byte> text(std::string_view s, std::size_t width) {
    std::vector<std::byte> out(width, std::byte{0});
    for (std::size_t i = 0; i < s.size(); ++i) out[i] = static_cast<std::byte>(s[i]);
    return out;
}

// The snap mode stored under one layout root, found by asking for an attribute list with the six
// names below. A missing root, list or value gives nullopt, which a case expecting a number
// reports as a failure.
std::optional<std::int64_t> snapMode(std::span<const std::byte> project, const char* rootName) {
    const auto parsed = CPRParsedArchive::parseCPRArchive(project);
    for (const auto& root : parsed.simpleRoots) {
        if (root.name != rootName) continue;
        const auto list = FAttributes::findAttributeListWithNames(project, root.span.first, root.span.second,
                                                                  {"Zoom Factor", "StationaryCursorOnOff", "AutoscrollOnOff",
                                                                   "ManipulateSuspendsAutoScroll", "Time Scale Perspective",
                                                                   "SnapMode"});
        if (!list) return std::nullopt;
        const auto value = FAttributes::lookupFAAttributeValue(list->attributes, "SnapMode");
        if (!value) return std::nullopt;
        // A SnapMode that is not an integer is not converted; the loop goes on and the result ends
        // as nullopt unless a later root of the same name has one.
        if (const auto* number = std::get_if<std::int64_t>(&value->value)) return *number;
    }
    return std::nullopt;
}

// Each case sets a few fields and leaves the others at the spec's defaults, yet all the settings
// are compared, so a value written into a neighbouring field shows up too.
TEST(CPRProjectSettings, TheSessionsSettingsReadBackAndTheProjectStaysSound) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto base = CPRTestProjects::readRealProject(kCubase13);
    struct Case {
        const char* name;
        CPRSessionSpec session;
        bool nuendo;
        std::vector<std::byte> field;
        std::optional<std::int64_t> layoutScale;  // as the reader maps it back
        std::optional<std::int64_t> snap;
    };
    // The expected width is the text field plus 4 configuration bytes: 6 + 4 = 10 for the "int"
    // texts, 12 + 4 = 16 for "float32". The snap value follows the stored scale, not the
    // session's: 3 is stored as 4 and gives snap 3, 2 stays 2 and gives 5, and 0 gives 1 in Cubase
    // but 0 in Nuendo.
    const Case cases[] = {
        {"24 bit, -3 dB pan law", {.sampleRate = 44100.0, .bitDepth = 24, .frameRateCode = 3, .displayFormatCode = 3},
         false, text("int24", 10), std::nullopt, std::nullopt},
        {"32 bit, equal power", {.sampleRate = 96000.0, .bitDepth = 32, .panLawCode = 6}, false, text("float32", 16),
         std::nullopt, std::nullopt},
        {"16 bit, equal power", {.bitDepth = 16, .panLawCode = 6}, false, text("int16", 10), std::nullopt, std::nullopt},
        {"bars and beats", {.timeScalePerspective = 3}, false, text("int24", 10), 3, 3},
        {"timecode", {.timeScalePerspective = 2}, false, text("int24", 10), 2, 5},
        {"seconds in Cubase", {.timeScalePerspective = 0}, false, text("int24", 10), 0, 1},
        {"seconds in Nuendo", {.timeScalePerspective = 0}, true, text("int24", 10), 0, 0},
        {"samples", {.timeScalePerspective = 4}, true, text("int24", 10), 4, 3},
        {"offsets", {.timeDisplayOffset = 3600.0, .barDisplayOffset = 5'000'000'000, .startTimeSeconds = 2.5},
         false, text("int24", 10), std::nullopt, std::nullopt},
    };
    // Read from the base before any patching, as the expected value for whatever a case leaves
    // out.
    const auto kept = CPRProjectSettings::readProjectSetup(base);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto project = CPRProjectSettings::applySessionSettings(base, c.session, c.nuendo);
        EXPECT_EQ(CPRStructuralValidator::validateProject(project), std::vector<CPRValidationIssue>{});
        EXPECT_EQ(displayField(project), c.field);
        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(project));
        EXPECT_EQ(model.sampleRate, c.session.sampleRate);
        EXPECT_EQ(model.bitDepth, c.session.bitDepth);
        EXPECT_EQ(model.frameRateCode, c.session.frameRateCode);
        EXPECT_EQ(model.displayFormatCode, c.session.displayFormatCode);
        EXPECT_EQ(model.stereoPanLawCode, c.session.panLawCode.value_or(kept.panLawCode));
        EXPECT_EQ(model.startSeconds, c.session.startTimeSeconds);
        EXPECT_EQ(model.lengthSeconds, c.session.lengthSeconds.value_or(kept.lengthSeconds));
        EXPECT_EQ(model.plus12Scale, kept.plus12Scale);
        EXPECT_EQ(model.displayOffsetSeconds, c.session.timeDisplayOffset);
        // The record's bar offset stops at the largest signed 32-bit value, so the 5,000,000,000
        // of the last case reads back as 2147483647.
        EXPECT_EQ(model.barDisplayOffset, std::min<std::int64_t>(c.session.barDisplayOffset, 2147483647));
        // No case gives a tempo or tempo points, so the hidden tempo track must hold the spec's
        // default of 120.
        EXPECT_NEAR(model.tempoBPM, 120.0, 1e-4);
        // Cases without a time scale leave the layouts as the base has them, so there is no
        // expected value to compare.
        if (c.layoutScale) {
            EXPECT_EQ(model.layoutTimeScale, c.layoutScale);
        }
        if (c.snap) {
            // Both layout roots are checked, since patching only one would leave them disagreeing.
            EXPECT_EQ(snapMode(project, "WindowLayouts"), c.snap);
            EXPECT_EQ(snapMode(project, "ProjectLayouts"), c.snap);
        }
    }
}

// Every real project here is saved on the +6 dB fader scale, and their tracks at unity
// store 6.7890625, that scale's 0 dB: switching the scale would make each of them, and
// every brick the writer keeps from them, 1.95 dB louder. What the session does not say
// stays as the base has it; what it says is written.
TEST(CPRProjectSettings, ThePanLawLengthAndFaderScaleOfTheBaseStayUnlessTheSessionSetsThem) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto base = CPRTestProjects::readRealProject(kCubase13);
    const auto before = CPRProjectSettings::readProjectSetup(base);
    // These three checks keep the cases below meaningful. With pan law 6 in the base, writing 5 is
    // a real change, and a base length of exactly 86400 s could not be told apart from a fixed
    // length of that size.
    EXPECT_FALSE(before.plus12Scale);
    EXPECT_EQ(before.panLawCode, 6);
    EXPECT_NE(before.lengthSeconds, 86400.0);
    struct Case {
        const char* name;
        CPRSessionSpec session;
        CPRProjectSettings::CPRProjectSetup want;
    };
    // The last case gives a length and no pan law, so the two must be carried over independently:
    // 41336 s is written while the pan law stays the base's 6.
    const Case cases[] = {
        {"nothing said", {}, before},
        {"-4.5 dB and 390 s", {.lengthSeconds = 390.0, .panLawCode = 5},
         {.lengthSeconds = 390.0, .panLawCode = 5, .plus12Scale = false}},
        {"a length only", {.lengthSeconds = 41336.0},
         {.lengthSeconds = 41336.0, .panLawCode = before.panLawCode, .plus12Scale = false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto project = CPRProjectSettings::applySessionSettings(base, c.session, false);
        // The whole set-up is compared at once, then the same values again through the project
        // model, so the two readers must agree on where the record keeps them.
        EXPECT_EQ(CPRProjectSettings::readProjectSetup(project), c.want);
        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(project));
        EXPECT_EQ(model.stereoPanLawCode, c.want.panLawCode);
        EXPECT_EQ(model.lengthSeconds, c.want.lengthSeconds);
        EXPECT_FALSE(model.plus12Scale);
    }
}

// Covers the base that needs all the changes: a wider text, the added configuration bytes, two
// raised revisions, and a longer format name that shifts the fields after it.
TEST(CPRProjectSettings, EqualPowerOnARevision7BaseRaisesBothRevisionsAndKeepsATranslatedFormatName) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto base = CPRTestProjects::readRealProject(kCubase12);
    const CPRSessionSpec session{.sampleRate = 48000.0, .bitDepth = 32, .panLawCode = 6};
    const auto project = CPRProjectSettings::applySessionSettings(base, session, false);
    EXPECT_EQ(CPRStructuralValidator::validateProject(project), std::vector<CPRValidationIssue>{});
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    const auto d = parsed.classesByName.at("PArrangement").declarationOffset;
    // A 32-bit big-endian length stands at d + 4, that many bytes follow from d + 8, and the
    // 16-bit revision comes right after them. A length of 13 would put it at d + 21.
    EXPECT_EQ(readUInt16BE(project, d + 8 + readUInt32BE(project, d + 4)), 4);
    const auto owner = *parsed.indexedOwner("PArrangeSetup");
    EXPECT_EQ(owner.revision, 8);
    // "float32", padded to 12, then the 4 equal-power bytes; the Japanese wire before it
    // is untouched (a fixed offset would have written into it).
    EXPECT_EQ(displayField(project, 8), text("float32", 16));
    // Five ASCII bytes and four characters of three bytes each, 17 bytes of UTF-8. The name starts
    // at payload offset 146, and 146 + 21 = 167 is where the display text begins in this base.
    const auto wire = std::string("Wave \xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(project.data()) + owner.payloadStart + 146, wire.size()), wire);
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(project));
    EXPECT_EQ(model.bitDepth, 32);
    EXPECT_EQ(model.sampleRate, 48000.0);
    EXPECT_EQ(model.stereoPanLawCode, 6);
    // On a revision-8 base the configuration is already there and nothing changes.
    const auto cubase13 = CPRTestProjects::readRealProject(kCubase13);
    EXPECT_EQ(CPRProjectSettings::applyEqualPowerConfiguration(cubase13, session), cubase13);
}

// Calls patchArrangeSetup without widening first, which works because the default depth's "int24"
// fits the 6 bytes of the base.
TEST(CPRProjectSettings, TheHiddenTempoIsTheFirstPointsOrTheSessionTempo) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto base = CPRTestProjects::readRealProject(kCubase13);
    struct Case {
        const char* name;
        CPRSessionSpec session;
        double bpm;
    };
    // In the second case 133 must win over both the session's 90 and the later point's 70.
    const Case cases[] = {
        {"no points", {.tempoBpm = 90.0}, 90.0},
        {"first point", {.tempoPoints = {{.seconds = 0.0, .bpm = 133.0}, {.seconds = 4.0, .bpm = 70.0}}, .tempoBpm = 90.0},
         133.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto project = CPRProjectSettings::patchArrangeSetup(base, c.session);
        EXPECT_NEAR(CPRProjectParse::parseProjectModel(std::span<const std::byte>(project)).tempoBPM, c.bpm, 1e-3);
    }
}

// Runs the full settings pass, so a refusal has to come through it as a CPRError naming the
// setting and, in most cases, the rejected value.
TEST(CPRProjectSettings, SettingsTheRecordCannotHoldAreRefusedByName) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto base = CPRTestProjects::readRealProject(kCubase13);
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        CPRSessionSpec session;
        std::string message;
    };
    // The messages are fragments, so long numbers need not be spelled out: 1e300 is far above the
    // largest float, about 3.4e38, and only the end of its message is listed. 1LL << 33 is
    // 8589934592, beyond a 32-bit field.
    const Case cases[] = {
        {"rate 0", {.sampleRate = 0.0}, "project sample rate 0.000000 is not a usable rate"},
        {"rate NaN", {.sampleRate = nan}, "project sample rate nan is not a usable rate"},
        {"rate beyond a float", {.sampleRate = 1e300}, "is not a usable rate"},
        {"bit depth 0", {.bitDepth = 0}, "project bit depth 0 is not 1...64"},
        {"negative length", {.lengthSeconds = -1.0}, "project length -1.000000 s is not a finite length"},
        {"infinite start", {.startTimeSeconds = std::numeric_limits<double>::infinity()},
         "project start time is not a finite number"},
        {"negative frame-rate code", {.frameRateCode = -1}, "frame-rate code -1 is not a code of the project set-up"},
        {"pan-law code past 32 bits", {.panLawCode = 1LL << 33}, "pan-law code 8589934592 is not a code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto message = errorOf([&] { (void)CPRProjectSettings::applySessionSettings(base, c.session, false); });
        // An empty message contains none of the fragments, so a setting that is accepted fails
        // here as well.
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

// Widening works only from a 6-byte text field. The first call makes it 12 bytes, so a second call
// on its result must throw instead of inserting more bytes.
TEST(CPRProjectSettings, ADisplayFieldOfAnotherWidthIsNotWidenedAgain) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto base = CPRTestProjects::readRealProject(kCubase13);
    const CPRSessionSpec floating{.bitDepth = 32};
    const auto widened = CPRProjectSettings::widenDisplayField(base, floating);
    EXPECT_EQ(errorOf([&] { (void)CPRProjectSettings::widenDisplayField(widened, floating); }),
              "unexpected bit-depth display owner");
    // Without widening, "float32" does not fit the base's 6 bytes.
    EXPECT_EQ(errorOf([&] { (void)CPRProjectSettings::patchArrangeSetup(base, floating); }),
              "bit-depth display field is too short");
}

}  // namespace
