/*
 * Checks both directions of the mapping between a QRBTrack and its JSON object: which keys
 * encodeTrackObject writes, and what decodeTrackObject makes of absent, empty or ill-typed
 * members. Two tables hold the rules as rows, each with a callback that sets up a fresh track, so
 * rows share no state and their order does not matter. Written rows are compared as whole JSON
 * objects and then decoded again; read rows are compared as tracks through firstDifference, where
 * nullopt means equal. A last test calls the output edge and send decoders directly.
 */
#include "VantrelCore/Codec/QRBTrackObject.h"
#include "VantrelCore/Codec/testsupport/QRBSessionComparison.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <limits>

// A known false positive of GCC 12: a std::string member of an aggregate, destroyed on the exception path of the
// aggregate's initialisation, "may be used uninitialized" (-O3 inlining of the string's destructor).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using nlohmann::json;
using QRBSessionComparison::firstDifference;

// Because the whole object is compared, a key written needlessly fails a row just as a missing one
// does.
TEST(QRBTrackObject, WriteRules) {
    struct Case {
        const char* name;
        std::function<void(QRBTrack&)> change;
        json want;  // the whole object written
    };
    // What a track with only a name writes: kind and format come from the defaults of QRBTrack.
    // Every expected object builds on this, so changing either default or leaving out one of these
    // keys breaks the whole table.
    const json base = {{"name", "Gtr"}, {"kind", "audio"}, {"format", "mono"}};
    // Works on a copy of base, and update replaces a key that is already there. For the custom
    // kind row, "audio" becomes "Hybrid" and the object still has three keys.
    auto with = [&](json extra) {
        json object = base;
        object.update(extra);
        return object;
    };
    // Brace depth matters in the expected values: nlohmann turns a list made up only of pairs that
    // start with a string into an object, and other lists into an array. So {{"mode", "inherit"}}
    // is an object, {{0, "-inf"}} is an array holding one row, and a list of one object, as for
    // sends, needs a further pair of braces.
    const Case cases[] = {
        {"a track from a name has three keys", [](QRBTrack&) {}, base},
        {"active only when false", [](QRBTrack& t) { t.active = false; }, with({{"active", false}})},
        {"Booleans only when true",
         [](QRBTrack& t) { t.hidden = t.solo = t.soloSafe = t.panBalance = t.isTickBased = t.fromOrderedTracks = t.isRoutingFolder = t.mainOutputDisconnected = true; },
         with({{"hidden", true}, {"solo", true}, {"soloSafe", true}, {"panBalance", true}, {"isTickBased", true},
               {"fromOrderedTracks", true}, {"isRoutingFolder", true}, {"mainOutputDisconnected", true}})},
        {"empty lane is an empty array, absent lane no key",
         [](QRBTrack& t) { t.volume = std::vector<QRBBreakpoint>{}; }, with({{"volume", json::array()}})},
        {"lanes as point lists",
         [](QRBTrack& t) {
             // JSON has no literal for infinity, so silence is expected as the text "-inf" in the
             // point's row.
             t.volume = std::vector<QRBBreakpoint>{{.position = 0, .value = -std::numeric_limits<double>::infinity()}};
             // The switch state is expected as the number 1, not as true.
             t.mute = std::vector<QRBSwitchPoint>{{.position = 10, .on = true}};
             // A set extra becomes a third value, giving [5, -40, 3]; the volume point above has
             // none and its row stays at two.
             t.pan = std::vector<QRBIntegerPoint>{{.position = 5, .value = -40, .extra = 3}};
         },
         with({{"volume", {{0, "-inf"}}}, {"mute", {{10, 1}}}, {"pan", {{5, -40, 3}}}})},
        {"folderOpen false is written", [](QRBTrack& t) { t.folderOpen = false; }, with({{"folderOpen", false}})},
        {"empty playlist order is written", [](QRBTrack& t) { t.playlistOrder = std::vector<std::string>{}; },
         with({{"playlistOrder", json::array()}})},
        {"notes only when not empty", [](QRBTrack& t) { t.notes = "hi"; }, with({{"notes", "hi"}})},
        {"pan laws", [](QRBTrack& t) { t.panLaw = QRBTrackPanLaw::depth(-3.0); },
         with({{"panLaw", {{"mode", "depthDB"}, {"depthDB", -3.0}}}})},
        {"inherit pan law", [](QRBTrack& t) { t.panLaw = QRBTrackPanLaw::inherit(); }, with({{"panLaw", {{"mode", "inherit"}}}})},
        {"custom kind keeps its text", [](QRBTrack& t) { t.setKindRawValue("Hybrid"); }, with({{"kind", "Hybrid"}})},
        {"playlist timebases by name",
         [](QRBTrack& t) { t.playlistTimebase = {{"Take 2", QRBTimebaseMode{QRBTimebaseMode::beatsPositionOnly}}}; },
         with({{"playlistTimebase", {{"Take 2", "beatsPositionOnly"}}}})},
        {"playlist without clips keeps an empty array", [](QRBTrack& t) { t.playlists = {QRBPlaylist{.name = "P"}}; },
         with({{"playlists", {{{"name", "P"}, {"clips", json::array()}}}}})},
        {"send: bus always, active only when false, slot when set",
         [](QRBTrack& t) { t.sends = {QRBSend{.slot = 3, .bus = "FX", .active = false}}; },
         with({{"sends", {{{"bus", "FX"}, {"slot", 3}, {"active", false}}}}})},
        {"output edge writes all twelve keys", [](QRBTrack& t) { t.outputEdges = {QRBOutputEdge{.bus = "Main"}}; },
         with({{"outputEdges",
                {{{"bus", "Main"}, {"isMain", false}, {"gain", 1.0}, {"pan", 0.0}, {"muted", false}, {"preFader", false},
                  {"preFX", false}, {"sourceStart", 0}, {"sourceWidth", 2}, {"destinationStart", 0},
                  {"destinationWidth", 2}, {"polarityInverted", false}}}}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The name must match the one in base.
        QRBTrack track{.name = "Gtr"};
        c.change(track);
        EXPECT_EQ(encodeTrackObject(track), c.want);
        // Whatever is written reads back as it was.
        EXPECT_EQ(firstDifference(track, decodeTrackObject(encodeTrackObject(track))), std::nullopt);
    }
}

// decodeTrackObject is expected to be lenient: a row with an empty callback says that the member
// reads as if it were absent, without an exception.
TEST(QRBTrackObject, ReadRules) {
    struct Case {
        const char* name;
        const char* object;
        std::function<void(QRBTrack&)> want;  // applied to a track named "" with defaults
    };
    // How much a bad value costs differs by member. ["A", 1] loses the whole list, "A" included,
    // while an unknown timebase text loses just its own entry; a number in the same map loses the
    // map. The number 0 reads as false for active and isTickBasedRaw, but folderOpen takes no
    // number.
    const Case cases[] = {
        {"empty object", R"({})", [](QRBTrack&) {}},
        {"unknown kind text becomes custom", R"({"kind": "Hybrid"})", [](QRBTrack& t) { t.setKindRawValue("Hybrid"); }},
        {"unknown timebase text", R"({"timebaseMode": "Time"})", [](QRBTrack&) {}},
        {"depth pan law without a depth", R"({"panLaw": {"mode": "depthDB"}})", [](QRBTrack&) {}},
        {"inherit ignores a depth", R"({"panLaw": {"mode": "inherit", "depthDB": -3}})",
         [](QRBTrack& t) { t.panLaw = QRBTrackPanLaw::inherit(); }},
        {"pan law as a text", R"({"panLaw": "inherit"})", [](QRBTrack&) {}},
        {"empty lane stays a lane", R"({"volume": []})", [](QRBTrack& t) { t.volume = std::vector<QRBBreakpoint>{}; }},
        {"mixed extra outputs", R"({"extraOutputs": ["A", 1]})", [](QRBTrack&) {}},
        {"mixed playlist order", R"({"playlistOrder": ["A", 1]})", [](QRBTrack&) {}},
        {"empty playlist order", R"({"playlistOrder": []})",
         [](QRBTrack& t) { t.playlistOrder = std::vector<std::string>{}; }},
        {"unknown playlist timebase dropped", R"({"playlistTimebase": {"A": "time", "B": "Time"}})",
         [](QRBTrack& t) { t.playlistTimebase = {{"A", QRBTimebaseMode{QRBTimebaseMode::time}}}; }},
        {"playlist timebase with a number", R"({"playlistTimebase": {"A": "time", "B": 1}})", [](QRBTrack&) {}},
        {"folderOpen false", R"({"folderOpen": false})", [](QRBTrack& t) { t.folderOpen = false; }},
        {"folderOpen as a number", R"({"folderOpen": 1})", [](QRBTrack&) {}},
        {"isTickBasedRaw from a number", R"({"isTickBasedRaw": 0})", [](QRBTrack& t) { t.isTickBasedRaw = false; }},
        {"active from a number", R"({"active": 0})", [](QRBTrack& t) { t.active = false; }},
        {"MIDI playlist with a bad clip element", R"({"midiPlaylists": [{"name": "M", "clips": [{}, 2]}]})",
         [](QRBTrack& t) { t.midiPlaylists = {QRBMIDIPlaylist{.name = "M"}}; }},
        {"alternatives that are not an object", R"({"alternatives": []})", [](QRBTrack&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a "name" key the decoder gives an empty name, so the expected track starts from
        // one too.
        QRBTrack want{.name = ""};
        c.want(want);
        // A typing error in a row's text makes json::parse throw, which fails the test instead of
        // passing as an empty object.
        EXPECT_EQ(firstDifference(want, decodeTrackObject(json::parse(c.object))), std::nullopt);
    }
}

TEST(QRBTrackObject, EdgesAndSendsReadWithTheirDefaults) {
    EXPECT_EQ(decodeOutputEdgeObject(json::object()), QRBOutputEdge{});
    const QRBSend send = decodeSendObject(json::parse(R"({"bus": "FX", "surround": 1, "mute": [[0, 1], [5]]})"));
    // The writer leaves "active" out unless it is false, so absence has to read as true or an
    // active send would not survive a round trip.
    EXPECT_TRUE(send.active);
    EXPECT_EQ(send.surround, std::nullopt);
    // An ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(send.mute.has_value());
    // [5] lacks its second value and is dropped alone; [0, 1] stays as position 0, on.
    EXPECT_EQ(*send.mute, (std::vector<QRBSwitchPoint>{{.position = 0, .on = true}}));
}

}  // namespace
