// The MIDI of real Cubase projects written as a REAPER project and read back: every
// note of the source sounds in the written project, or what the writer changed of it is
// named for its clip. REAPER sounds one note per pitch and channel at a time, so notes
// of one key that start together (rausche-dirsch's drum parts hold two identical notes
// each) are written as one, and a note still sounding when the next of its key starts
// ends there (one of nebulaDrums'). Before, the reading of the written project dropped
// the first of each (40 and 3 notes).
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Rules/QRBSessionComparison.h"
#include "VantrelRPPRead/RPPProjectReader.h"
#include "VantrelRPPReadAdapter/RPPPreflightReport.h"
#include "VantrelRPPReadAdapter/RPPToQRBAdapter.h"
#include "VantrelRPPWrite/QRBToRPPAdapter.h"
#include "VantrelSteinbergReadAdapter/SteinbergQRBSourceRouter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using QRBSessionComparison::Element;

TEST(EngineSteinbergToReaperMidi, EveryNoteOfRealCubaseProjectsSoundsOrIsNamed) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* project;
        std::size_t writtenAsOne;  // notes that start with another of their key
        std::size_t shortened;     // notes that end where the next of their key starts
        const char* clip;          // the clip whose notes the report names
        const char* named;
    };
    for (const auto& c : {Case{"tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr", 40, 0, "Battery 4 01", "written as one"},
                          Case{"shreyasgune-reaper_projects__nebulaDrums.bak.cpr", 0, 1, "EZdrummer 01", "end there"}}) {
        SCOPED_TRACE(c.project);
        const auto source = SteinbergQRBSourceRouter::routeSteinbergSource(SharedFixtures::corpusFile("cpr", c.project).string()).session;
        ConversionOptions options;
        options.includeMutedClips = true;
        QRBToRPPAdapter adapter(source, options, MediaFileServices::platform());
        const auto text = adapter.renderRPPProject();
        RPPPreflightReport report;
        const auto written = convertRPPToQRB(RPPReader::parseRPPText(text), "/nowhere", TrackDataOptions{}, std::nullopt, report);

        const auto differences = QRBSessionComparison::compare(source, written);
        const auto explained = QRBSessionComparison::explanations(differences, adapter.notes);
        std::size_t missing = 0;
        std::size_t otherLength = 0;
        for (std::size_t i = 0; i < differences.size(); ++i) {
            // The notes are this test's; the mixer's differences (a level the writer rounds) are
            // told by the corpus matrix.
            if (differences[i].element != Element::midiNote) continue;
            EXPECT_TRUE(explained[i].has_value()) << differences[i].message;
            const bool absent = differences[i].message.find("is not in the written session") != std::string::npos;
            missing += absent;
            otherLength += !absent;
        }
        EXPECT_EQ(missing, c.writtenAsOne);
        EXPECT_EQ(otherLength, c.shortened);
        EXPECT_TRUE(std::any_of(adapter.notes.begin(), adapter.notes.end(), [&](const std::string& note) {
            return note.find("MIDI clip '" + std::string(c.clip) + "'") != std::string::npos &&
                   note.find(c.named) != std::string::npos;
        }));
    }
}

}  // namespace
