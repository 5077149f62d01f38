/*
 * Encodes fades to JSON objects and decodes them again, checking which keys appear, what unusable
 * input turns into, and that a filled crossfade survives the trip through text. Three keys are
 * written for every fade tested; the others appear when their field differs from its unset value,
 * and that value is -1, zero, empty or absent depending on the field.
 */
#include "VantrelCore/Codec/QRBFadeObject.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <set>

namespace {

using nlohmann::json;

// Collects just the key names, in a set so that their order does not matter. Values are left out
// of this comparison; the decode step in the same test covers them.
std::set<std::string> keysOf(const json& object) {
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items()) {
        keys.insert(key);
    }
    return keys;
}

const std::set<std::string> kAlwaysWritten{"direction", "start", "duration"};

// Each case changes one field of a bare fade-in and says which key, if any, that adds.
TEST(QRBFadeObject, OptionalKeysAreWrittenOnlyWhenSet) {
    struct Case {
        const char* name;
        std::function<void(QRBFade&)> change;
        const char* addedKey;  // nullptr: no key beyond the three always written
    };
    // Zero means different things here. shape -0.0 equals 0.0 and counts as unset, so no key is
    // written and the fade read back must still compare equal. crossfadeMid 0.0, crossfadeForm 0
    // and sourceIndex 0 are real values and must be written, since leaving them out would lose
    // them.
    const Case cases[] = {
        {"bare fade-in", [](QRBFade&) {}, nullptr},
        {"sourceIndex -1 is no index", [](QRBFade& f) { f.sourceIndex = -1; }, nullptr},
        {"sourceIndex 0 refers to the first record", [](QRBFade& f) { f.sourceIndex = 0; }, "sourceIndex"},
        {"shape", [](QRBFade& f) { f.shape = 0.25; }, "shape"},
        {"negative zero shape", [](QRBFade& f) { f.shape = -0.0; }, nullptr},
        {"curvature", [](QRBFade& f) { f.curvature = -1.0; }, "curvature"},
        {"curveSlope", [](QRBFade& f) { f.curveSlope = "equal_power"; }, "curveSlope"},
        {"crossfadeMid zero is still present", [](QRBFade& f) { f.crossfadeMid = 0.0; }, "crossfadeMid"},
        {"exactDurationSamples", [](QRBFade& f) { f.exactDurationSamples = 479.5; }, "exactDurationSamples"},
        {"crossfadeForm", [](QRBFade& f) { f.crossfadeForm = 0; }, "crossfadeForm"},
        {"presetType", [](QRBFade& f) { f.presetType = "spline"; }, "presetType"},
        {"region", [](QRBFade& f) { f.region = "Gtr_01"; }, "region"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QRBFade fade{.sourceIndex = -1, .direction = "fade_in", .start = 1'000, .duration = 480};
        c.change(fade);
        std::set<std::string> want = kAlwaysWritten;
        if (c.addedKey != nullptr) {
            want.insert(c.addedKey);
        }
        const json object = encodeFadeObject(fade);
        EXPECT_EQ(keysOf(object), want);
        EXPECT_EQ(decodeFadeObject(json::parse(object.dump())), fade);
    }
}

TEST(QRBFadeObject, UnusableValuesLeaveTheDefaults) {
    struct Case {
        const char* name;
        const char* object;
        QRBFade want;
    };
    // Booleans are taken as numbers, so start true reads 1 and curvature false reads 0, its
    // default, but texts are not parsed: "100" gives start 0. An unknown direction is passed on
    // unchanged, not replaced by "fade_in".
    const Case cases[] = {
        {"empty object is a bare fade-in", "{}", QRBFade{}},
        {"direction of the wrong kind", R"({"direction": 5})", QRBFade{}},
        {"unknown direction kept", R"({"direction": "fade_sideways"})", QRBFade{.direction = "fade_sideways"}},
        {"Boolean start reads 1", R"({"start": true})", QRBFade{.start = 1}},
        {"text start reads 0", R"({"start": "100"})", QRBFade{}},
        {"null sourceIndex", R"({"sourceIndex": null})", QRBFade{}},
        {"Boolean shape", R"({"shape": true, "curvature": false})", QRBFade{.shape = 1.0}},
        {"text crossfadeForm", R"({"crossfadeForm": "2"})", QRBFade{}},
        {"numeric region", R"({"region": 3})", QRBFade{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeFadeObject(json::parse(c.object)), c.want);
    }
    // Even a value that is no object gives the default fade instead of an exception.
    EXPECT_EQ(decodeFadeObject(json::array()), QRBFade{});
}

TEST(QRBFadeObject, AFullCrossfadeRoundTrips) {
    const QRBFade fade{
        .sourceIndex = 3,
        .direction = "crossfade",
        .start = 96'000,
        .duration = 2'400,
        .curveSlope = "s_curve",
        .shape = 0.5,
        .curvature = -0.3,
        .crossfadeMid = 0.5,
        .exactDurationSamples = 2'399.75,
        .crossfadeForm = 2,
        .presetType = "linear",
        .region = "Vox_03",
    };
    // Going through text matters for doubles: -0.3 has no exact binary form, so enough digits must
    // be printed to read back the same value.
    const QRBFade once = decodeFadeObject(json::parse(encodeFadeObject(fade).dump()));
    EXPECT_EQ(once, fade);
    EXPECT_EQ(encodeFadeObject(once), encodeFadeObject(fade));
}

}  // namespace
