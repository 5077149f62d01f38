// Clip attributes written into the events of projects Cubase saved, spliced back and
// read through our own reader: the project stays sound and each event carries what was
// written.
#include "VantrelSteinbergTarget/Audio/CPRClipAttributeWriter.h"
#include "VantrelSteinbergTarget/Audio/CPRClipEvents.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;
using CPRClipAttributeWriter::CPRClipAttributeWrite;

// One MAudioEvent object of a saved project: where its header starts and where it ends.
struct SavedEvent {
    std::int64_t start = 0;
    std::int64_t end = 0;
};

// The events whose header is a class reference word and whose tail is still empty (no
// attribute records, no fades): the ones the writer may be handed.
std::vector<SavedEvent> freeEvents(const Bytes& project, const CPRParsedFile& parsed) {
    std::vector<SavedEvent> events;
    for (const auto& owner : parsed.ownersOfClass("MAudioEvent", 0, static_cast<std::int64_t>(project.size()))) {
        // An event declaring its class opens with the 22-byte declaration, else with the
        // class reference word; its size field follows either.
        const SavedEvent event{owner.bodyStart - (owner.declaredInline ? 26 : 8), owner.bodyStart + owner.bodySize};
        const Bytes block(project.begin() + event.start, project.begin() + event.end);
        const std::int64_t wire = CPRClipEvents::locateLastNameWire(block);
        if (wire < 24) continue;
        if (readUInt32BE(block, wire - 24) != 0 || readUInt32BE(block, wire - 16) != 0 || readUInt32BE(block, wire - 12) != 0)
            continue;
        events.push_back(event);
    }
    return events;
}

struct SavedCase {
    const char* name;
    CPRClipAttributeWrite write;
    void (*check)(const CPRAudioEventModel&);
};

const std::vector<SavedCase>& savedCases() {
    static const std::vector<SavedCase> cases = {
        {"linear fade-in, equal-power fade-out",
         {.fadeInLength = 4410, .fadeOutLength = 8820, .fadeOutCurve = "equal_power"},
         [](const CPRAudioEventModel& event) {
             ASSERT_TRUE(event.fadeIn);
             EXPECT_EQ(event.fadeIn->length, 4410);
             EXPECT_EQ(event.fadeIn->shape, CPRFadeShape::linear);
             ASSERT_TRUE(event.fadeOut);
             EXPECT_EQ(event.fadeOut->length, 8820);
             EXPECT_EQ(event.fadeOut->shape, CPRFadeShape::equalPower);
         }},
        {"spline preset fade-in, muted",
         {.muted = true, .fadeInLength = 1000, .fadeInShape = 3},
         [](const CPRAudioEventModel& event) {
             EXPECT_TRUE(event.muted);
             ASSERT_TRUE(event.fadeIn);
             EXPECT_EQ(event.fadeIn->length, 1000);
             EXPECT_EQ(event.fadeIn->shape, CPRFadeShape::spline);
             EXPECT_EQ(event.fadeIn->presetIndex, 3);
             EXPECT_FALSE(event.fadeOut);
         }},
        {"damped preset fade-out only",
         {.fadeOutLength = 2000, .fadeOutShape = 7, .fadeOutShapeType = "damped_spline"},
         [](const CPRAudioEventModel& event) {
             EXPECT_FALSE(event.fadeIn && event.fadeIn->length > 0);
             ASSERT_TRUE(event.fadeOut);
             EXPECT_EQ(event.fadeOut->length, 2000);
             EXPECT_EQ(event.fadeOut->shape, CPRFadeShape::dampedSpline);
             EXPECT_EQ(event.fadeOut->presetIndex, 7);
         }},
        {"colour and pitch",
         {.pitchSemitones = 2, .pitchCents = -25, .colorIndex = 4},
         [](const CPRAudioEventModel& event) {
             EXPECT_EQ(event.colorIndex, 4);
             // 1.75 semitones read as the nearest semitone and the cents from it.
             EXPECT_EQ(event.pitchSemitones, 2);
             EXPECT_EQ(event.pitchCents, -25);
         }},
        {"volume envelope",
         {.envelopePoints = std::vector<CPRFadeCurves::CurvePoint>{{0, 0.5}, {1000, 1.0}}, .mediaLength = 1000},
         [](const CPRAudioEventModel& event) { EXPECT_FALSE(event.volumeCurve.empty()); }},
    };
    return cases;
}

void writeAndReadBack(const char* file) {
    const Bytes project = CPRTestProjects::readRealProject(file);
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    const auto before = CPRProjectParse::parseProjectModel(std::span<const std::byte>(project));
    const auto events = freeEvents(project, parsed);
    ASSERT_FALSE(events.empty());
    // The writer counts references from 232, as in the projects it builds; a saved
    // project counts from its archive base, so positions are handed over shifted.
    const std::int64_t shift = kCPRWriterArchiveBase - parsed.geometry.archiveBase;
    for (const auto& test : savedCases()) {
        SCOPED_TRACE(test.name);
        // The last event: an edit moves what lies behind it, and the plain clip
        // references of the other events into the pool are not this writer's to move.
        const SavedEvent event = events.back();
        Bytes block(project.begin() + event.start, project.begin() + event.end);
        const CPRFadeCurves::ClassLookup lookup = [&](std::string_view name) -> std::optional<std::int64_t> {
            for (const auto& [offset, declaration] : parsed.classesByOffset)
                if (offset < event.start && declaration.className == name) return offset + shift;
            return std::nullopt;
        };
        CPRClipAttributeWriter::writeClipAttributes(block, test.write, lookup, event.start + shift);
        const auto written = CPRSplice::spliceWithFixups(project, event.start, event.end - event.start, block,
                                                         CPRSplice::containerSizeFieldsAround(project, event.start));
        EXPECT_EQ(CPRStructuralValidator::validateProject(written), std::vector<CPRValidationIssue>{});
        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(written));
        ASSERT_EQ(model.tracks.size(), before.tracks.size());
        int changed = 0;
        for (std::size_t t = 0; t < model.tracks.size(); ++t) {
            const auto& was = before.tracks[t].audioEvents;
            const auto& now = model.tracks[t].audioEvents;
            ASSERT_EQ(now.size(), was.size());
            for (std::size_t e = 0; e < now.size(); ++e) {
                EXPECT_EQ(now[e].start, was[e].start);
                EXPECT_EQ(now[e].length, was[e].length);
                EXPECT_EQ(now[e].offset, was[e].offset);
                EXPECT_EQ(now[e].name, was[e].name);
                EXPECT_EQ(now[e].path, was[e].path);
                const bool same = now[e].fadeIn == was[e].fadeIn && now[e].fadeOut == was[e].fadeOut &&
                                  now[e].muted == was[e].muted && now[e].colorIndex == was[e].colorIndex &&
                                  now[e].pitchSemitones == was[e].pitchSemitones &&
                                  now[e].pitchCents == was[e].pitchCents && now[e].volumeCurve == was[e].volumeCurve;
                if (same) continue;
                ++changed;
                test.check(now[e]);
            }
        }
        EXPECT_EQ(changed, 1);
    }
}

TEST(CPRClipAttributesOnSavedProjects, SavedEventReadsBackWhatWasWritten) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    writeAndReadBack("tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr");
}

}  // namespace
