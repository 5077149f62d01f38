#include "VantrelCore/Codec/detail/QRBBusDescription.h"
#include "VantrelCore/Codec/detail/QRBClipDescription.h"
#include "VantrelCore/Codec/detail/QRBInsertDescription.h"
#include "VantrelCore/Codec/detail/QRBMediaDescription.h"
#include "VantrelCore/Codec/detail/QRBTimelineDescription.h"
#include "VantrelCore/Codec/detail/QRBTrackDescription.h"
#include "VantrelCore/Codec/detail/QRBTrackPartsDescription.h"
#include "VantrelCore/Codec/detail/QRBJSONWriter.h"
#include "VantrelCore/Model/testsupport/QRBTestSessions.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using namespace QRBSerialization::detail;

// The clips of the every-field session (tracks, playlists and takes) and a few
// whose values sit where the description decides: negative zero, NaN-free
// edges of each range, silence, empty lists beside absent ones.
std::vector<QRBNestedClip> sampleClips() {
    std::vector<QRBNestedClip> clips;
    for (const QRBTrack& track : QRBTestSessions::everyField().tracks) {
        for (const QRBNestedClip& clip : track.clips) {
            clips.push_back(clip);
            if (clip.alternatives) {
                for (const QRBTake& take : clip.alternatives->takes) clips.push_back(take.clip);
            }
        }
        for (const QRBPlaylist& playlist : track.playlists) {
            clips.insert(clips.end(), playlist.clips.begin(), playlist.clips.end());
        }
    }
    clips.push_back(QRBNestedClip{});
    clips.push_back(QRBNestedClip{.start = -5, .end = -5, .exactStartSamples = -0.0, .chanTargetLane = 0,
                                  .chanSourceCount = 1, .gainDB = -std::numeric_limits<double>::infinity(),
                                  .gainBreakpoints = std::vector<QRBBreakpoint>{}, .playRate = 1e-300,
                                  .pitchSemis = -0.0, .clipPan = -1.0});
    clips.back().fades = {QRBFade{.direction = "up", .duration = 0, .shape = 3.0, .crossfadeMid = 0.0,
                                  .exactDurationSamples = -0.0}};
    return clips;
}

std::string textOf(const QRBNestedClip& clip) {
    JSONWriter writer(false);
    writeRecordText(writer, clip, QRBJSONPath(), 0);
    return writer.take();
}

// Every way of writing and reading a described record agrees with every other
// on values that set each field: a field added to the description is covered
// here without a line of this test changing.
TEST(QRBRecordDescription, WritersAndReadersOfAClipAgree) {
    const std::vector<QRBNestedClip> clips = sampleClips();
    ASSERT_GT(clips.size(), 4u);
    for (const QRBNestedClip& clip : clips) {
        const std::string text = textOf(clip);
        SCOPED_TRACE(text);
        QRBSerialization::detail::validateRecord(clip, QRBJSONPath());
        // The streamed text is the tree's text.
        EXPECT_EQ(text, writeJSON(encodeRecord(clip), false));
        // The schema accepts it, and the lenient mapping gives the clip back.
        const json tree = json::parse(text);
        EXPECT_NO_THROW(checkRecord<QRBNestedClip>(tree, QRBJSONPath()));
        EXPECT_EQ(decodeRecord<QRBNestedClip>(tree), clip);
        // The quick reading gives the same clip, or leaves takes to the tree.
        JSONTextReader reader(text);
        TextScratch scratch;
        QRBNestedClip quick;
        if (readRecordText(reader, quick, scratch)) {
            EXPECT_FALSE(clip.alternatives.has_value());
            EXPECT_EQ(quick, clip);
            EXPECT_TRUE(reader.atEnd());
        } else {
            EXPECT_TRUE(clip.alternatives.has_value());
        }
    }
}

// A record that holds its defaults is written with its required keys only,
// in the byte order of the keys.
TEST(QRBRecordDescription, LeavesOutDefaults) {
    EXPECT_EQ(textOf(QRBNestedClip{}), R"({"end":0,"start":0})");
    JSONWriter writer(false);
    writeRecordText(writer, QRBFade{}, QRBJSONPath(), 0);
    EXPECT_EQ(writer.take(), R"({"direction":"fade_in","duration":0,"start":0})");
}

// The streamed text is the tree's text, the schema accepts it and the mapping
// gives the record back, for each record of a session's list.
template <class Record>
void expectWritersAndReadersAgree(const std::vector<Record>& records) {
    ASSERT_FALSE(records.empty());
    for (const Record& record : records) {
        JSONWriter writer(false);
        writeRecordText(writer, record, QRBJSONPath(), 0);
        const std::string text = writer.take();
        SCOPED_TRACE(text);
        QRBSerialization::detail::validateRecord(record, QRBJSONPath());
        EXPECT_EQ(text, writeJSON(encodeRecord(record), false));
        const json tree = json::parse(text);
        EXPECT_NO_THROW(checkRecord<Record>(tree, QRBJSONPath()));
        Record carried = record;
        if constexpr (requires { QRBDescription<Record>::unwritten; }) {
            std::apply([&](const auto&... unwritten) { ((carried.*(unwritten.member) = {}), ...); },
                       QRBDescription<Record>::unwritten);
        }
        EXPECT_EQ(decodeRecord<Record>(tree), carried);
    }
}

TEST(QRBRecordDescription, WritersAndReadersOfSessionRecordsAgree) {
    const QRBSession session = QRBTestSessions::everyField();
    expectWritersAndReadersAgree(session.poolFiles);
    expectWritersAndReadersAgree(session.videoClips);
    expectWritersAndReadersAgree(session.tempoMap);
    expectWritersAndReadersAgree(session.meterMap);
    expectWritersAndReadersAgree(session.markers);
    expectWritersAndReadersAgree(session.markerLanes);
    expectWritersAndReadersAgree(session.groups);
    expectWritersAndReadersAgree(session.buses);
    expectWritersAndReadersAgree(session.hardwareBuses);
    expectWritersAndReadersAgree(session.hardwarePaths);
    expectWritersAndReadersAgree(std::vector{session.ptHints});
    expectWritersAndReadersAgree(session.tracks);
    expectWritersAndReadersAgree(session.masterInserts);
    for (const QRBTrack& track : session.tracks) {
        if (!track.outputEdges.empty()) expectWritersAndReadersAgree(track.outputEdges);
        if (!track.sends.empty()) expectWritersAndReadersAgree(track.sends);
        if (!track.playlists.empty()) expectWritersAndReadersAgree(track.playlists);
        if (!track.surroundPan.empty()) expectWritersAndReadersAgree(track.surroundPan);
        if (!track.midiClips.empty()) expectWritersAndReadersAgree(track.midiClips);
        if (!track.inserts.empty()) expectWritersAndReadersAgree(track.inserts);
        if (!track.midiPlaylists.empty()) expectWritersAndReadersAgree(track.midiPlaylists);
    }
}

}  // namespace
