/*
 * Pins down the JSON form of markers, meter points and groups in both directions. Encoded objects
 * are mostly compared whole, so an extra key fails a case as surely as a missing one, and decoded
 * structs are compared with ones that name only the fields expected to differ from the defaults.
 * The marker round trip passes through dumped text before decoding.
 */
#include "VantrelCore/Codec/QRBMarkerObject.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

TEST(QRBMarkerObject, KindAndCommentsAreWrittenOnlyWhenTheyCarrySomething) {
    struct Case {
        const char* name;
        QRBMarker marker;
        json want;
    };
    // A point marker has no kind key, and an empty comment is treated like none. The tick
    // positions do not depend on a range: the musical marker writes endTickPosition with neither
    // kind nor end.
    const Case cases[] = {
        {"point marker", QRBMarker{.name = "Verse", .position = 48'000},
         json{{"name", "Verse"}, {"position", 48'000}}},
        {"empty comment", QRBMarker{.name = "A", .comments = "", .position = 0}, json{{"name", "A"}, {"position", 0}}},
        {"range", QRBMarker{.name = "Loop", .position = 100, .kind = "range", .end = 200},
         json{{"name", "Loop"}, {"position", 100}, {"kind", "range"}, {"end", 200}}},
        {"musical marker",
         QRBMarker{.name = "M", .comments = "take 2", .position = 5, .color = QRBColor{1, 2, 3}, .number = 4,
                   .tickPosition = 960'000, .endTickPosition = 1'920'000},
         json{{"name", "M"}, {"position", 5}, {"comments", "take 2"}, {"color", {1, 2, 3}}, {"number", 4},
              {"tickPosition", 960'000}, {"endTickPosition", 1'920'000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodeMarkerObject(c.marker), c.want);
    }
}

TEST(QRBMarkerObject, DecodingNormalisesRangeKindsAndKeepsEverythingElse) {
    struct Case {
        const char* name;
        const char* object;
        QRBMarker want;
    };
    // The kinds cycle and selection become range, but the match respects letter case, so Range
    // stays as it is. Values of the wrong type fall back to the defaults: the text "12" is not
    // turned into position 12, while true counts as number 1. Colour components are clamped, 300
    // to 255 and -1 to 0.
    const Case cases[] = {
        {"empty object", "{}", QRBMarker{}},
        {"cycle is a range", R"({"kind": "cycle", "end": 9})", QRBMarker{.kind = "range", .end = 9}},
        {"selection is a range", R"({"kind": "selection"})", QRBMarker{.kind = "range"}},
        {"letter case kept", R"({"kind": "Range"})", QRBMarker{.kind = "Range"}},
        {"kind of the wrong type", R"({"kind": 1})", QRBMarker{}},
        {"empty comment kept", R"({"comments": ""})", QRBMarker{.comments = ""}},
        {"colour clamped", R"({"color": [300, 20, -1]})", QRBMarker{.color = QRBColor{255, 20, 0}}},
        {"Boolean number", R"({"number": true, "position": false})", QRBMarker{.number = 1}},
        {"text position", R"({"name": 7, "position": "12"})", QRBMarker{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeMarkerObject(json::parse(c.object)), c.want);
    }
    // The empty comment read back is again not written.
    EXPECT_FALSE(encodeMarkerObject(decodeMarkerObject(json::parse(R"({"comments": ""})"))).contains("comments"));
}

TEST(QRBMarkerObject, MarkersRoundTrip) {
    const QRBMarker markers[] = {
        QRBMarker{.name = "Intro", .position = 0},
        QRBMarker{.name = "Chorus", .comments = "big", .position = 441'000, .color = QRBColor{200, 10, 0}, .number = 3,
                  .tickPosition = 3'840'000, .endTickPosition = 7'680'000, .kind = "range", .end = 882'000},
    };
    for (const auto& marker : markers) {
        SCOPED_TRACE(marker.name);
        EXPECT_EQ(decodeMarkerObject(json::parse(encodeMarkerObject(marker).dump())), marker);
    }
}

TEST(QRBMeterPointObject, MissingKeysReadAsFourFourAtTheFirstBar) {
    EXPECT_EQ(decodeMeterPointObject(json::object()), (QRBMeterPoint{.tick = 0, .bar = 1, .num = 4, .denom = 4}));
    // The text "8" does not convert, so the denominator stays 4 and the point reads as 6/4.
    EXPECT_EQ(decodeMeterPointObject(json::parse(R"({"num": 6, "denom": "8"})")), (QRBMeterPoint{.num = 6}));
    const QRBMeterPoint sixEight{.tick = 3'840'000, .bar = 2, .num = 6, .denom = 8};
    EXPECT_EQ(encodeMeterPointObject(sixEight), (json{{"tick", 3'840'000}, {"bar", 2}, {"num", 6}, {"denom", 8}}));
    EXPECT_EQ(decodeMeterPointObject(encodeMeterPointObject(sixEight)), sixEight);
}

TEST(QRBGroupObject, FlagsAreWrittenOnlyAwayFromTheirDefaultsAndTracksNeedTextsOnly) {
    EXPECT_EQ(decodeGroupObject(json::object()), (QRBGroup{.name = "", .tracks = {}, .isEditGroup = true, .isMixGroup = false}));
    // One number in the list drops the valid name Kick as well.
    EXPECT_TRUE(decodeGroupObject(json::parse(R"({"tracks": ["Kick", 2]})")).tracks.empty());
    EXPECT_FALSE(decodeGroupObject(json::parse(R"({"isEditGroup": 0})")).isEditGroup);

    // Tracks are written even when empty, unlike the two flags at their defaults.
    EXPECT_EQ(encodeGroupObject(QRBGroup{.name = "Drums"}), (json{{"name", "Drums"}, {"tracks", json::array()}}));
    const QRBGroup mixOnly{.name = "Vox", .tracks = {"Lead", "Double"}, .isEditGroup = false, .isMixGroup = true};
    // The inner list of two texts becomes a JSON array, since nlohmann builds an object only from
    // a list whose elements are key and value pairs.
    EXPECT_EQ(encodeGroupObject(mixOnly),
              (json{{"name", "Vox"}, {"tracks", {"Lead", "Double"}}, {"isEditGroup", false}, {"isMixGroup", true}}));
    EXPECT_EQ(decodeGroupObject(json::parse(encodeGroupObject(mixOnly).dump())), mixOnly);
}

}  // namespace
