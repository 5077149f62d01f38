#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/CPRTrackList.h"
#include "VantrelSteinbergRead/testsupport/CPRModelTestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A track object: its name wire and a musical timebase field, then filler.
void trackObject(CPRModelTestFile& file, const char* className, const char* name) {
    const auto track = file.open(className);
    file.w.zeros(30);
    file.w.wire(name);
    file.w.u32(0), file.w.zeros(8);
    file.w.zeros(16);
    file.close(track);
}

CPRParsedFile arrangement(CPRModelTestFile& file) {
    file.w.zeros(16);
    auto parsed = file.parsed();
    parsed.roots = {{.offset = 0, .name = "Arrangement1", .nameEnd = 0,
                     .extentEnd = static_cast<std::int64_t>(parsed.data.size())}};
    return parsed;
}

TEST(CPRTrackList, KindsOrderAndIgnoredClasses) {
    CPRModelTestFile file;
    file.w.zeros(8);
    trackObject(file, "MMidiPartTrackEvent", "Parts");
    trackObject(file, "MAudioTrackEvent", "Guitar");
    trackObject(file, "MTrackEvent", "never a track");
    trackObject(file, "MAudioTrackEvent", "Bass");
    trackObject(file, "MMidiPartTrackEvent", "More parts");
    CPRProjectModel model;
    CPRTrackList::readTrackList(arrangement(file), model, nullptr);
    std::vector<std::string> tracks;
    for (const auto& track : model.tracks) tracks.push_back(track.kind + ":" + track.name);
    EXPECT_THAT(tracks, ElementsAre("MidiPart:Parts", "Audio:Guitar", "Audio:Bass", "MidiPart:More parts"));
    EXPECT_EQ(CPRTrackList::trackKind("MFXChannelTrackEvent"), "FX Channel");
    EXPECT_EQ(CPRTrackList::trackKind("MRulerTrack"), "Ruler");
}

// Objects hold whole objects: a folder its tracks, kept. A word in a track's content
// that reads as the folder class's word, with a size that fits the arrangement, would
// make a folder that starts inside the track and spans the tracks after it; in a large
// project such words turned hundreds of tracks into the content of a folder named after
// a clip. Wherever such a size ends past the track, it is no object.
TEST(CPRTrackList, AnObjectThatStartsInsideATrackAndEndsPastItIsNoTrack) {
    for (const int tracksSpanned : {1, 2}) {
        SCOPED_TRACE(std::to_string(tracksSpanned) + " tracks spanned");
        CPRModelTestFile file;
        file.w.zeros(8);
        const auto folder = file.open("MFolderTrack");
        file.w.zeros(30);
        file.w.wire("Drums");
        file.w.zeros(16);
        trackObject(file, "MAudioTrackEvent", "Kick");
        file.close(folder);
        const auto guitar = file.open("MAudioTrackEvent");
        file.w.zeros(30);
        file.w.wire("Guitar");
        file.w.u32(0), file.w.zeros(8);
        file.w.reference(file.parsed().classesByName.at("MFolderTrack").declarationOffset);
        const auto stray = file.w.openSize();
        file.w.zeros(30);
        file.w.wire("take 36");
        file.w.zeros(16);
        file.close(guitar);
        trackObject(file, "MAudioTrackEvent", "Bass");
        if (tracksSpanned == 2) trackObject(file, "MAudioTrackEvent", "Keys");
        file.close(stray);
        if (tracksSpanned == 1) trackObject(file, "MAudioTrackEvent", "Keys");
        CPRProjectModel model;
        CPRTrackList::readTrackList(arrangement(file), model, nullptr);
        std::vector<std::string> tracks;
        for (const auto& track : model.tracks) tracks.push_back(track.kind + ":" + track.name);
        EXPECT_THAT(tracks, ElementsAre("Folder:Drums", "Audio:Kick", "Audio:Guitar", "Audio:Bass", "Audio:Keys"));
    }
}

// A word in a track's content that names a track class, with a size that ends inside the
// track, crosses no track; but where it crosses an object in the track (an event, a list)
// it is no object of the object index, and no track. The search for a class's objects took
// such words as folder and tempo tracks inside the track.
TEST(CPRTrackList, AWordThatCrossesAnObjectInsideATrackIsNoTrack) {
    for (const char* strayClass : {"MFolderTrack", "MTempoTrackEvent"}) {
        SCOPED_TRACE(strayClass);
        CPRModelTestFile file;
        file.w.zeros(8);
        const auto folder = file.open("MFolderTrack");
        file.w.zeros(30);
        file.w.wire("Drums");
        file.w.zeros(16);
        trackObject(file, "MAudioTrackEvent", "Kick");
        file.close(folder);
        trackObject(file, "MTempoTrackEvent", "Tempo");
        const auto guitar = file.open("MAudioTrackEvent");
        file.w.zeros(30);
        file.w.wire("Guitar");
        file.w.u32(0), file.w.zeros(8);
        const auto event = file.open("UEventHolder");
        file.w.zeros(12);
        file.w.reference(file.parsed().classesByName.at(strayClass).declarationOffset);
        const auto stray = file.w.openSize();
        file.w.zeros(30);
        file.w.wire("take 36");
        file.w.zeros(16);
        file.close(event);
        file.w.zeros(8);
        file.close(stray);
        file.w.zeros(8);
        file.close(guitar);
        trackObject(file, "MAudioTrackEvent", "Bass");
        CPRProjectModel model;
        CPRTrackList::readTrackList(arrangement(file), model, nullptr);
        std::vector<std::string> tracks;
        for (const auto& track : model.tracks) tracks.push_back(track.kind + ":" + track.name);
        EXPECT_THAT(tracks, ElementsAre("Folder:Drums", "Audio:Kick", "Tempo:Tempo", "Audio:Guitar", "Audio:Bass"));
    }
}

// A MIDI part that cannot be read used to end the whole track list, even in a project
// whose tracks hold no MIDI: it is now skipped with a diagnostic.
TEST(CPRTrackList, AnUnreadableMidiPartCostsOnlyThatPart) {
    CPRModelTestFile file;
    file.w.zeros(8);
    trackObject(file, "MAudioTrackEvent", "Guitar");
    const auto part = file.open("MMidiPartEvent");
    file.w.u32(0xFFFFFFFF), file.w.zeros(20);
    file.close(part);
    CPRProjectModel model;
    CPRTrackList::readTrackList(arrangement(file), model, nullptr);
    ASSERT_EQ(model.tracks.size(), 1u);
    EXPECT_EQ(model.tracks[0].name, "Guitar");
    ASSERT_FALSE(model.diagnostics.empty());
    EXPECT_THAT(model.diagnostics[0].message, HasSubstr("MIDI part at byte"));
}

TEST(CPRTrackList, AStrictTrackWithoutTimebaseFailsTheRead) {
    CPRModelTestFile file;
    file.w.zeros(8);
    const auto track = file.open("MAudioTrackEvent");
    file.w.zeros(40);
    file.close(track);
    CPRProjectModel model;
    model.tracks.push_back({.name = "kept"});
    EXPECT_THROW(CPRTrackList::readTrackList(arrangement(file), model, nullptr), CPRError);
    ASSERT_EQ(model.tracks.size(), 1u);  // the previous list stays
}

}  // namespace
