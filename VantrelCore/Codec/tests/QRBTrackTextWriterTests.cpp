/*
 * Compares two ways of turning a track into JSON text: writing it straight into a JSONWriter, and
 * building a tree with encodeTrackObject that the same writer then prints. The tree route serves
 * as the reference, so the direct route has to match its bytes for ordinary, large and edge-case
 * tracks, and its error messages for values it refuses. The last test leaves tracks aside and
 * checks the key order that ObjectText enforces while members are written one by one.
 */
#include "VantrelCore/Codec/QRBError.h"
#include "VantrelCore/Codec/QRBTrackObject.h"
#include "VantrelCore/Codec/detail/QRBJSONWriter.h"
#include "VantrelCore/Codec/detail/QRBTrackTextWriter.h"
#include "VantrelCore/Model/testsupport/QRBTestSessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>

// A known false positive of GCC 12: a std::string member of an aggregate, destroyed on the exception path of the
// aggregate's initialisation, "may be used uninitialized" (-O3 inlining of the string's destructor).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

using QRBSerialization::detail::JSONWriter;
using QRBSerialization::detail::ObjectText;

std::string streamed(const QRBTrack& track, bool pretty, int depth = 0) {
    JSONWriter writer(pretty);
    QRBSerialization::detail::writeTrackText(writer, track, QRBJSONPath(), depth);
    return writer.take();
}

// Gives the expected text. Path and depth match those in streamed(), so a difference between the
// two results comes from the encoding and not from the setup.
std::string fromTree(const QRBTrack& track, bool pretty, int depth = 0) {
    JSONWriter writer(pretty);
    writer.write(encodeTrackObject(track), QRBJSONPath(), depth);
    return writer.take();
}

// Tracks whose fields take the values where the encoders decide something:
// defaults next to non-defaults, empty lists next to absent ones, negative
// zero, negative infinity, shape codes, a pan law of each form.
std::vector<QRBTrack> edgeTracks() {
    std::vector<QRBTrack> tracks;
    tracks.push_back(QRBTrack{});

    // Quotes, a backslash and a two-byte UTF-8 character make the name depend on string escaping.
    QRBTrack emptyLanes{.name = "lanes \"quoted\" \\ caf\xC3\xA9", .folderOpen = false};
    emptyLanes.volume = std::vector<QRBBreakpoint>{};
    emptyLanes.mute = std::vector<QRBSwitchPoint>{};
    emptyLanes.pan = std::vector<QRBIntegerPoint>{};
    emptyLanes.panR = std::vector<QRBIntegerPoint>{{.position = 0, .value = -100, .extra = 5}};
    emptyLanes.isTickBasedRaw = false;
    emptyLanes.playlistOrder = std::vector<std::string>{};
    emptyLanes.panLaw = QRBTrackPanLaw::inherit();
    emptyLanes.playlists.push_back({.name = "empty"});
    // Here the quotes sit in a key, so keys need escaping as well as values.
    emptyLanes.playlistTimebase = {{"odd \"key\"", *QRBTimebaseMode::parse("time")}};
    tracks.push_back(emptyLanes);

    QRBTrack values{.name = "values", .active = false};
    // Negative infinity has to be writable here, since an exception would fail the byte
    // comparison. Positive infinity in a fade's crossfadeMid is refused, as a later test shows.
    values.volume = std::vector<QRBBreakpoint>{{.position = 0, .value = -std::numeric_limits<double>::infinity()},
                                               {.position = 10, .value = -0.0, .extra = 2},
                                               {.position = 20, .value = 6.0}};
    values.mute = std::vector<QRBSwitchPoint>{{.position = 0, .on = true}, {.position = 5, .on = false}};
    values.panLaw = QRBTrackPanLaw::depth(-0.0);
    QRBNestedClip clip{.start = -5, .end = 0, .sourceIn = 0, .exactStartSamples = -0.0, .gainDB = -std::numeric_limits<double>::infinity()};
    clip.playRate = 1.0;
    clip.pitchSemis = -0.0;  // equal to zero: not written
    // Tiny but not zero: a check with a tolerance would drop it, an exact comparison with zero
    // keeps it.
    clip.clipPan = 1e-300;
    clip.gainBreakpoints = std::vector<QRBBreakpoint>{};
    clip.fades.push_back(QRBFade{});
    clip.fades.push_back(QRBFade{.sourceIndex = 0, .direction = "crossfade", .shape = -0.0, .curvature = 0.5});
    values.clips.push_back(clip);
    values.midiClips.push_back(QRBMIDIClip{.sourceOffsetTick = -1, .color = QRBColor{0, 128, 255}});
    tracks.push_back(values);
    return tracks;
}

TEST(QRBTrackTextWriter, WritesTheBytesOfTheTrackTree) {
    std::vector<QRBTrack> tracks = QRBTestSessions::everyField().tracks;
    const auto large = QRBTestSessions::largeSession({.trackCount = 20, .clipCount = 200});
    tracks.insert(tracks.end(), large.tracks.begin(), large.tracks.end());
    const auto edges = edgeTracks();
    tracks.insert(tracks.end(), edges.begin(), edges.end());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        for (const bool pretty : {false, true}) {
            // The edge tracks are appended last, so the three highest indices in a failure trace
            // belong to edgeTracks().
            SCOPED_TRACE("track " + std::to_string(i) + (pretty ? " indented" : " compact"));
            // A depth above zero also shows whether nested lines are indented from the depth
            // passed in; at zero, an ignored depth would go unnoticed.
            EXPECT_EQ(streamed(tracks[i], pretty, 3), fromTree(tracks[i], pretty, 3));
        }
    }
}

// Both ways refuse the same values with the same message.
TEST(QRBTrackTextWriter, RefusesWhatTheTreeWriterRefuses) {
    QRBTrack notUTF8{.name = "ok"};
    // 0xC3 opens a two-byte sequence, but "(" is 0x28, outside the continuation range 0x80 to
    // 0xBF. The length 6 counts b, a, d, the space and these two bytes.
    notUTF8.clips.push_back({.name = std::string("bad \xC3(", 6)});
    QRBTrack notFinite{.name = "nan"};
    notFinite.clips.push_back({.playRate = std::nan("")});
    QRBTrack infiniteFade{.name = "inf"};
    infiniteFade.clips.push_back({});
    infiniteFade.clips[0].fades.push_back({.crossfadeMid = std::numeric_limits<double>::infinity()});
    for (const QRBTrack& track : {notUTF8, notFinite, infiniteFade}) {
        SCOPED_TRACE(track.name);
        std::string treeMessage;
        try {
            fromTree(track, false);
        } catch (const std::exception& e) {
            treeMessage = e.what();
        }
        // An empty message means the tree route accepted the value, which leaves nothing to
        // compare with, so the test stops here.
        ASSERT_FALSE(treeMessage.empty());
        try {
            streamed(track, false);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), treeMessage);
        }
    }
    EXPECT_THAT(
        [&] {
            JSONWriter writer(false);
            const QRBJSONPath root;
            const QRBJSONPath tracksPath = root / "tracks";
            // The caller's path supplies "$.tracks[4]" and the writer appends ".clips[0].name", so
            // the message locates the value within the whole document.
            QRBSerialization::detail::writeTrackText(writer, notUTF8, tracksPath / 4, 1);
        },
        testing::ThrowsMessage<QRBSerialization::JSONError>(testing::HasSubstr("$.tracks[4].clips[0].name")));
}

TEST(QRBTrackTextWriter, ObjectMembersOutOfKeyOrderAreRefused) {
    JSONWriter writer(false);
    ObjectText object(writer, QRBJSONPath(), 0);
    object.integer("b", 1);
    EXPECT_THROW(object.integer("a", 2), std::logic_error);
    // A repeated key is refused too, so keys must strictly ascend. It also shows that the refused
    // "a" did not become the last key: "b" would then have been accepted after it.
    EXPECT_THROW(object.integer("b", 2), std::logic_error);

    // An object of a described record trusts its order, unless every order is checked.
    for (const bool checkEveryOrder : {false, true}) {
        JSONWriter described(false);
        described.checkEveryKeyOrder(checkEveryOrder);
        ObjectText record(described, QRBJSONPath(), 0, ObjectText::KeyOrder::described);
        record.integer("b", 1);
        if (checkEveryOrder) {
            EXPECT_THROW(record.integer("a", 2), std::logic_error);
        } else {
            // Without the check, members come out in call order, so the caller is responsible for
            // the order.
            record.integer("a", 2);
            record.close();
            EXPECT_EQ(described.take(), R"({"b":1,"a":2})");
        }
    }

    // Even with indentation on, an object without members closes as "{}" with no line break
    // inside.
    JSONWriter empty(true);
    ObjectText none(empty, QRBJSONPath(), 0);
    none.close();
    EXPECT_EQ(empty.take(), "{}");
}

}  // namespace
