/*
 * Checks the preflight report from its text to its counts, on values built in memory, with no
 * project read. Entries added to a report are rendered as a grouped summary, and the same entries
 * decide whether the conversion is stopped by an exception. The statistics are worked out apart
 * from the report, from tracks, buses, pool files and a sample rate. Expected texts are compared
 * whole, so a change of spacing, symbol or wording fails here.
 */
#include "VantrelRPPReadAdapter/RPPPreflightReport.h"

#include "VantrelCore/Model/QRBBus.h"
#include "VantrelCore/Model/QRBPoolFile.h"
#include "VantrelCore/Model/QRBTrack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;
using Severity = RPPPreflightReport::Entry::Severity;

TEST(RPPPreflightReportTests, NewReportRendersTheCleanSummaryWithoutSampleRate) {
    EXPECT_EQ(RPPPreflightReport{}.renderSummary(),
              "Preflight Report\n================\n"
              "  Tracks: 0\n  Clips:  0\n  Fades:  0\n  Markers:0\n  Buses:  0\n  Sends:  0\n"
              "\nNo warnings \u2014 clean conversion.\n");
}

// Categories arrive as A, B, A: the third entry joins the first under A, ahead of B, which came
// before it. The heading's 3 counts the info and the error along with the warning.
TEST(RPPPreflightReportTests, SummaryGroupsEntriesByFirstOccurrenceOfTheirCategory) {
    RPPPreflightReport report;
    report.sessionSampleRate = 48000;
    report.sampleRateOrigin = RPPPreflightReport::SROrigin::files;
    report.trackCount = 3;
    report.addWarning("A", "Drums", std::nullopt, std::nullopt, "first");
    report.addInfo("B", std::nullopt, "Take", 3725.9, "second");
    report.addError("A", std::nullopt, std::nullopt, std::nullopt, "third");
    // The counts are the report's own fields, not drawn from its entries: clips stay 0 although
    // one entry names the clip 'Take'.
    EXPECT_EQ(report.renderSummary(),
              "Preflight Report\n================\n"
              "  Session SR: 48000 Hz (from files)\n"
              "  Tracks: 3\n  Clips:  0\n  Fades:  0\n  Markers:0\n  Buses:  0\n  Sends:  0\n"
              "\nWarnings (3):\n"
              "\n  A \u2014 2 items:\n"
              "    \u26A0 [A] track 'Drums': first\n"
              "    \u2717 [A]: third\n"
              "\n  B \u2014 1 item:\n"
              "    \u2139 [B] / clip 'Take' @ 01:02:05: second\n");
}

// Fractions of a second are cut off, not rounded (59.99 gives 00:00:59), and hours run past a day:
// 90000 / 3600 = 25. A position of 0.0 is still written, unlike one that is absent.
TEST(RPPPreflightReportTests, DescriptionWritesPositionsAsUnwrappedHoursMinutesSeconds) {
    struct Case {
        double position;
        const char* want;
    };
    const Case cases[] = {{90000.0, "[C] @ 25:00:00: m"}, {59.99, "[C] @ 00:00:59: m"}, {3725.9, "[C] @ 01:02:05: m"},
                          {0.0, "[C] @ 00:00:00: m"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        const RPPPreflightReport::Entry entry{.category = "C", .position = c.position, .message = "m"};
        EXPECT_EQ(entry.description(), c.want);
    }
}

// Severity and category must both match, and the category letter for letter: a warning in a pool
// category passes, as does an error whose category differs only in its capitals.
TEST(RPPPreflightReportTests, OnlyErrorsOfTheTwoPoolCategoriesBlock) {
    struct Case {
        const char* name;
        Severity severity;
        const char* category;
        bool blocks;
    };
    const Case cases[] = {
        {"owner error", Severity::error, "MIDI pool owner", true},
        {"conflict error", Severity::error, "MIDI pool conflict", true},
        {"conflict warning", Severity::warning, "MIDI pool conflict", false},
        {"other letter case", Severity::error, "MIDI Pool Conflict", false},
        {"other category", Severity::error, "Sends", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RPPPreflightReport report;
        report.addEntry(c.severity, c.category, "Keys", std::nullopt, std::nullopt, "POOLEDEVTS x");
        if (!c.blocks) {
            EXPECT_NO_THROW(report.throwIfMIDIPoolIdentityAmbiguous());
            // Skips the block below, where returning without an exception counts as a failure.
            continue;
        }
        try {
            report.throwIfMIDIPoolIdentityAmbiguous();
            FAIL() << "no error";
        } catch (const RPPMIDIPoolIdentityError& e) {
            EXPECT_EQ(std::string(e.what()), "RPP MIDI pool identity is ambiguous; no output was written.\n[" +
                                                 std::string(c.category) + "] track 'Keys': POOLEDEVTS x");
            EXPECT_EQ(e.details.size(), 1u);
        }
    }
}

TEST(RPPPreflightReportTests, TargetsComeFromTheThreeExtensionsInAnyLetterCase) {
    EXPECT_EQ(rppConvertTargetFromText("PTX"), RPPConvertTarget::ptx);
    EXPECT_EQ(rppConvertTargetFromText("cpr"), RPPConvertTarget::cpr);
    EXPECT_EQ(rppConvertTargetFromText("Npr"), RPPConvertTarget::npr);
    // Text is not trimmed: "ptx " with its trailing space gives no target, as does empty text.
    for (const char* text : {"rpp", "ptx ", ""}) EXPECT_EQ(rppConvertTargetFromText(text), std::nullopt) << text;
    EXPECT_TRUE(isSteinberg(RPPConvertTarget::npr));
    EXPECT_FALSE(isSteinberg(RPPConvertTarget::ptx));
}

TEST(RPPPreflightReportTests, StatisticsCountVideoFilesOnceAndTheLatestClipEnd) {
    // With nothing to count the result equals a default one, duration included, though the sample
    // rate is given.
    EXPECT_EQ(RPPPreflightProjection::statistics({}, {}, {}, 48000), RPPPreflightProjection::Statistics{});

    QRBTrack video;
    video.setKindRawValue("video");
    video.clips = {QRBNestedClip{.sourceFile = "a.mov", .end = 96000}, QRBNestedClip{.sourceFile = "a.mov"},
                   QRBNestedClip{}};
    QRBTrack audio;
    // This clip ends last, at 144000 / 48000 = 3.0 seconds, against 96000 / 48000 = 2.0 on the
    // video track, so the duration must come from the latest end across tracks, not from the first
    // track.
    audio.clips = {QRBNestedClip{.end = 144000, .fades = {QRBFade{}, QRBFade{}}}};
    audio.sends = {QRBSend{.bus = "FX"}};
    const std::vector<QRBTrack> tracks{video, audio};
    const std::vector<QRBPoolFile> pool{QRBPoolFile{.path = "a.mov"}, QRBPoolFile{.path = "b.wav"},
                                        QRBPoolFile{.path = "notes.txt"}};
    const auto statistics = RPPPreflightProjection::statistics(tracks, std::vector<QRBBus>(2), pool, 48000);
    // Compares the whole structure, so a field not named here must keep its default. The four
    // clips are three on the video track, one of them without a source, and one on the other.
    EXPECT_EQ(statistics, (RPPPreflightProjection::Statistics{.trackCount = 2,
                                                              .busCount = 2,
                                                              .clipCount = 4,
                                                              .fadeCount = 2,
                                                              .sendCount = 1,
                                                              .videoTrackCount = 1,
                                                              .videoClipCount = 3,
                                                              .videoFileCount = 2,
                                                              .audioFileCount = 2,
                                                              .durationSeconds = 3.0}));
}

}  // namespace
