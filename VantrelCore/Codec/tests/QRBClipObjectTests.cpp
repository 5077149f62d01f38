/*
 * Checks how clips, their takes and track alternatives are written to JSON and read back.
 * WriteRules compares whole encoded objects and then decodes them again; ReadRules feeds
 * hand-written JSON to the decoder and compares with a default clip plus the expected change.
 * Clips are compared through firstDifference, playback forms through their encoded objects. A clip
 * can hold takes that hold clips, so the decoder recurses, and one test builds a very deep tree to
 * check that this recursion is bounded.
 */
#include "VantrelCore/Codec/QRBClipObject.h"
#include "VantrelCore/Codec/testsupport/QRBSessionComparison.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <limits>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using nlohmann::json;
using QRBSessionComparison::firstDifference;

// JSON has no number for infinity, so silence is written as the text "-inf".
constexpr double kSilence = -std::numeric_limits<double>::infinity();

TEST(QRBClipObject, WriteRules) {
    struct Case {
        const char* name;
        std::function<void(QRBNestedClip&)> change;
        json want;  // the whole object written
    };
    const json base = {{"start", 10}, {"end", 20}};
    // Works on a copy of base, where update adds or overwrites top-level keys. The result is the
    // complete expected object, so an unexpected extra key fails the comparison as well.
    auto with = [&](json extra) {
        json object = base;
        object.update(extra);
        return object;
    };
    const Case cases[] = {
        {"defaults write only start and end", [](QRBNestedClip&) {}, base},
        {"values away from their defaults",
         [](QRBNestedClip& c) {
             c.sourceIn = 5;
             c.playRate = 0.5;
             c.pitchSemis = 1.0;
             c.clipPan = -0.5;
             c.muted = c.loop = c.preservePitch = true;
         },
         with({{"sourceIn", 5}, {"playRate", 0.5}, {"pitchSemis", 1.0}, {"clipPan", -0.5}, {"muted", true}, {"loop", true},
               {"preservePitch", true}})},
        {"silent gain as -inf", [](QRBNestedClip& c) { c.gainDB = kSilence; }, with({{"gainDB", "-inf"}})},
        {"empty envelope is written", [](QRBNestedClip& c) { c.gainBreakpoints = std::vector<QRBBreakpoint>{}; },
         with({{"gainBreakpoints", json::array()}})},
        {"envelope rows", [](QRBNestedClip& c) {
             // An extra left at its default gives a two-element row, [0, "-inf"]; extra 2 adds a
             // third element, [9, -1.5, 2].
             c.gainBreakpoints = std::vector<QRBBreakpoint>{{.position = 0, .value = kSilence}, {.position = 9, .value = -1.5, .extra = 2}};
         },
         with({{"gainBreakpoints", {{0, "-inf"}, {9, -1.5, 2}}}})},
        {"colour and intent as texts and arrays",
         [](QRBNestedClip& c) {
             c.color = QRBColor{1, 2, 3};
             c.colorIntent = QRBClipColorIntent::sourceDefault;
             c.timebaseMode = QRBTimebaseMode{QRBTimebaseMode::beatsPositionOnly};
         },
         with({{"color", {1, 2, 3}}, {"colorIntent", "sourceDefault"}, {"timebaseMode", "beatsPositionOnly"}})},
        {"takes with the active index",
         [](QRBNestedClip& c) {
             // The clip inside a take follows the same rules as the outer one, so it too writes
             // just start and end here. The active index is written even when it is 0.
             c.alternatives = QRBClipAlternatives{
                 .takes = {QRBTake{.id = "t1", .origin = QRBIdentityOrigin::synthesized, .clip = {.start = 1, .end = 2}}},
                 .activeTakeIndex = 0};
         },
         with({{"alternatives",
                {{"takes", {{{"id", "t1"}, {"origin", "synthesized"}, {"clip", {{"start", 1}, {"end", 2}}}}}},
                 {"activeTakeIndex", 0}}}})},
        {"alternatives without takes keep both keys", [](QRBNestedClip& c) { c.alternatives = QRBClipAlternatives{}; },
         with({{"alternatives", {{"takes", json::array()}, {"activeTakeIndex", 0}}}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QRBNestedClip clip{.start = 10, .end = 20, .sourceIn = 0};
        c.change(clip);
        EXPECT_EQ(encodeClipObject(clip), c.want);
        // An empty optional means that firstDifference found the two clips equal.
        EXPECT_EQ(firstDifference(clip, decodeClipObject(encodeClipObject(clip))), std::nullopt);
    }
}

TEST(QRBClipObject, ReadRules) {
    struct Case {
        const char* name;
        const char* object;
        std::function<void(QRBNestedClip&)> want;  // applied to the decoder's default clip
    };
    // Two ways of handling a bad element stand side by side here. The envelope skips just the
    // element it cannot use, so [[0, -6], [5], [9, "-inf", 1]] keeps two points, while one wrong
    // element in fades empties that whole list. Texts match by exact letter case: "-inf" is
    // silence, but "-INF" leaves the gain at its default.
    const Case cases[] = {
        {"no start and end", R"({})", [](QRBNestedClip&) {}},
        {"gain -inf", R"({"gainDB": "-inf"})", [](QRBNestedClip& c) { c.gainDB = kSilence; }},
        {"gain -INF", R"({"gainDB": "-INF"})", [](QRBNestedClip&) {}},
        {"colour of two numbers", R"({"color": [1, 2]})", [](QRBNestedClip&) {}},
        {"colour clamped", R"({"color": [300, -5, 128]})", [](QRBNestedClip& c) { c.color = QRBColor{255, 0, 128}; }},
        {"intent in other letter case", R"({"colorIntent": "SourceDefault"})", [](QRBNestedClip&) {}},
        {"envelope element that cannot be a point is skipped", R"({"gainBreakpoints": [[0, -6], [5], [9, "-inf", 1]]})",
         [](QRBNestedClip& c) {
             c.gainBreakpoints = std::vector<QRBBreakpoint>{{.position = 0, .value = -6.0}, {.position = 9, .value = kSilence, .extra = 1}};
         }},
        {"envelope as a text", R"({"gainBreakpoints": "none"})", [](QRBNestedClip&) {}},
        {"one fade that is not an object empties the fades", R"({"fades": [{"direction": "fade_out"}, 1]})",
         [](QRBNestedClip&) {}},
        {"take without origin or clip", R"({"alternatives": {"takes": [{"id": "t"}]}})",
         [](QRBNestedClip& c) {
             c.alternatives = QRBClipAlternatives{.takes = {QRBTake{.id = "t", .origin = QRBIdentityOrigin::synthesized}}};
         }},
        {"take origin matches exactly", R"({"alternatives": {"takes": [{"id": "t", "origin": "Native", "clip": 3}], "activeTakeIndex": 2}})",
         [](QRBNestedClip& c) {
             // "Native" is not "native", so the origin falls back to synthesized, and the number
             // given as clip reads as a default clip. The index 2 comes back as it was read,
             // although the list holds one take.
             c.alternatives = QRBClipAlternatives{.takes = {QRBTake{.id = "t", .origin = QRBIdentityOrigin::synthesized}},
                                                  .activeTakeIndex = 2};
         }},
        {"alternatives that are not an object", R"({"alternatives": [1]})", [](QRBNestedClip&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QRBNestedClip want{};
        c.want(want);
        EXPECT_EQ(firstDifference(want, decodeClipObject(json::parse(c.object))), std::nullopt);
    }
}

TEST(QRBClipObject, DeeplyNestedTakesDoNotExhaustTheStack) {
    // Hostile input: takes nested far deeper than any valid document. The reader
    // stops descending long before the stack is at risk; validation refuses the
    // second level anyway.
    json deep = json::object();
    // Each pass wraps the object built so far as the clip of a new take, so the finished tree has
    // 50,000 takes inside one another around an empty object.
    for (int level = 0; level < 50'000; ++level) {
        // Built by moves only: copying a tree this deep would itself recurse.
        json take = json::object();
        take["id"] = "t";
        take["clip"] = std::move(deep);
        json takes = json::array();
        takes.push_back(std::move(take));
        // deep was moved from above, so it gets a fresh object before it is used again. The
        // chained [] then creates the alternatives object, since a null value turns into an object
        // on its first keyed access.
        deep = json::object();
        deep["alternatives"]["takes"] = std::move(takes);
    }
    const QRBNestedClip clip = decodeClipObject(deep);
    // An ASSERT, because the next line reads through the optional. The outermost take must survive
    // although the reader stops somewhere below it.
    ASSERT_TRUE(clip.alternatives.has_value());
    EXPECT_EQ(clip.alternatives->takes.size(), 1u);
}

TEST(QRBAlternativesObject, PlaybackForms) {
    struct Case {
        const char* name;
        const char* object;
        QRBAlternativePlayback want;
    };
    // A laneSet counts only as a list of texts. ["a", 1] is therefore dropped whole and single 1
    // is used instead; with no usable single either, the result is single(0).
    const Case cases[] = {
        {"single", R"({"single": 2})", QRBAlternativePlayback::single(2)},
        {"lane set wins over single", R"({"single": 2, "laneSet": ["a"]})", QRBAlternativePlayback::laneSet({"a"})},
        {"lane set that is a text", R"({"laneSet": "a"})", QRBAlternativePlayback::single(0)},
        {"lane set with a number", R"({"laneSet": ["a", 1], "single": 1})", QRBAlternativePlayback::single(1)},
        {"empty object", R"({})", QRBAlternativePlayback::single(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both playbacks go into otherwise default alternatives and are compared in encoded form,
        // so a row passes when the two would be written alike.
        QRBTrackAlternatives want{.playback = c.want};
        QRBTrackAlternatives got{.playback = decodeAlternativePlaybackObject(json::parse(c.object))};
        EXPECT_EQ(encodeTrackAlternativesObject(got), encodeTrackAlternativesObject(want));
    }
    // "b" stays before "a": the order of the lanes is kept, not sorted.
    EXPECT_EQ(encodeAlternativePlaybackObject(QRBAlternativePlayback::laneSet({"b", "a"})),
              json::parse(R"({"laneSet": ["b", "a"]})"));
}

TEST(QRBAlternativesObject, EmptyPayloadListsAreLeftOut) {
    const QRBTrackAlternatives alternatives{
        .identities = {{.id = "a", .name = "A", .origin = QRBIdentityOrigin::native, .sourceToken = "tok"}},
        .playback = QRBAlternativePlayback::single(0)};
    // The whole object is compared, so an empty audio or video key would fail here.
    EXPECT_EQ(encodeTrackAlternativesObject(alternatives),
              json::parse(R"({"identities": [{"id": "a", "name": "A", "origin": "native", "sourceToken": "tok"}],
                              "playback": {"single": 0}})"));

    // playback 3 is not an object and reads as single(0). Missing origin, name and identityID get
    // defaults, and the video entry is kept although it names no identity.
    const QRBTrackAlternatives read = decodeTrackAlternativesObject(json::parse(
        R"({"identities": [{"id": "a"}], "playback": 3,
            "audio": [{"identityID": "a", "clips": [{"start": 1, "end": 2}]}], "video": [{"clips": [{}]}]})"));
    ASSERT_EQ(read.identities.size(), 1u);
    EXPECT_EQ(read.identities[0].origin, QRBIdentityOrigin::synthesized);
    EXPECT_EQ(read.identities[0].name, "");
    EXPECT_EQ(read.playback.activeIdentityIndex(read.identities), 0);
    ASSERT_EQ(read.audio.size(), 1u);
    EXPECT_EQ(read.audio[0].clips[0].end, 2);
    ASSERT_EQ(read.video.size(), 1u);
    EXPECT_EQ(read.video[0].identityID, "");
}

}  // namespace
