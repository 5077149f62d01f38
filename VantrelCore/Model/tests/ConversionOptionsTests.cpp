/*
 * Pins how conversion options are built from a dictionary of named flags, and how the projection
 * and routing enums map to raw values. Results are compared as whole option structs, so a flag
 * that changes an unrelated field fails too. The second test takes its keys from switchKeys() and
 * so follows the list itself.
 */
#include "VantrelCore/Model/ConversionOptions.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gtest/gtest.h>

namespace {

TEST(ConversionOptions, FlagDictionarySetsNamedSwitchesOnly) {
    struct Case {
        const char* name;
        std::map<std::string, bool> flags;
        TrackDataOptions want;
    };
    // The two alternatives flags both act on one field, alternativesProjection. With both true,
    // `off` wins over takesToPlaylists; a false value leaves the field as the other flag set it.
    const Case cases[] = {
        {"empty gives the defaults", {}, TrackDataOptions{}},
        {"one switch", {{"skipHiddenTracks", true}}, TrackDataOptions{.skipHiddenTracks = true}},
        {"keys are case-sensitive, unknown keys ignored",
         {{"SkipHiddenTracks", true}, {"clipgain", false}, {"colour", false}},
         TrackDataOptions{}},
        {"switches turned off and on",
         {{"clipGain", false}, {"trackNotes", false}, {"trimOverlappingClips", true}, {"skipMutedTracks", true}},
         TrackDataOptions{.clipGain = false, .trackNotes = false, .skipMutedTracks = true, .trimOverlappingClips = true}},
        {"takes to tracks", {{"takesToTracks", true}},
         TrackDataOptions{.alternativesProjection = AlternativesProjection::takesToPlaylists}},
        {"takes to tracks false", {{"takesToTracks", false}}, TrackDataOptions{}},
        {"alternatives off wins", {{"takesToTracks", true}, {"alternativesOff", true}},
         TrackDataOptions{.alternativesProjection = AlternativesProjection::off}},
        {"alternatives off false changes nothing", {{"takesToTracks", true}, {"alternativesOff", false}},
         TrackDataOptions{.alternativesProjection = AlternativesProjection::takesToPlaylists}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TrackDataOptions::fromFlagDictionary(c.flags), c.want);
    }
}

TEST(ConversionOptions, EverySwitchKeyReachesItsOwnField) {
    const auto keys = TrackDataOptions::switchKeys();
    // A new switch fails here first; the positional list below then needs a value for it as well.
    ASSERT_EQ(keys.size(), 28u);
    std::map<std::string, bool> allFlipped;
    for (const auto key : keys) {
        // Flipping any one key changes the result.
        const bool defaultValue = !(key.starts_with("skip") || key == "trimOverlappingClips");
        // Keys that begin with "skip" and trimOverlappingClips are taken as off by default, the
        // rest as on: "skipHiddenTracks" flips to true, "clipGain" to false.
        allFlipped[std::string(key)] = !defaultValue;
        const auto one = TrackDataOptions::fromFlagDictionary({{std::string(key), !defaultValue}});
        // A key that reached no field would leave the result equal to the defaults.
        EXPECT_NE(one, TrackDataOptions{}) << key;
    }
    // Flipping all keys together finds two keys wired to the same field: each alone would still
    // differ from the defaults, but together they would leave some other field unflipped.
    const auto flipped = TrackDataOptions::fromFlagDictionary(allFlipped);
    // Values are positional and follow the declaration order of the fields: 28 switches, with the
    // projection in 25th place, which none of the keys changes. Inserting or reordering a field
    // shifts the values after it.
    const TrackDataOptions want{false, false, false, false, false, false, false, false, false, false,
                                false, false, false, false, false, false, false, true,  true,  true,
                                false, false, false, false, AlternativesProjection::versionsToPlaylists,
                                false, false, false, true};
    EXPECT_EQ(flipped, want);
}

TEST(ConversionOptions, RawValues) {
    for (auto projection : {AlternativesProjection::versionsToPlaylists, AlternativesProjection::takesToPlaylists,
                            AlternativesProjection::off})
        EXPECT_EQ(parseAlternativesProjection(rawValue(projection)), projection);
    // Texts match case-sensitively, and an unknown one gives nothing rather than a default.
    EXPECT_EQ(parseAlternativesProjection("Off"), std::nullopt);
    EXPECT_EQ(parseAlternativesProjection(""), std::nullopt);
    EXPECT_EQ(routingModeFromRawValue(1), RoutingMode::skip);
    // 2 and -1 lie just outside the known values and must not be cast to a mode.
    EXPECT_EQ(routingModeFromRawValue(2), std::nullopt);
    EXPECT_EQ(routingModeFromRawValue(-1), std::nullopt);
}

}  // namespace
