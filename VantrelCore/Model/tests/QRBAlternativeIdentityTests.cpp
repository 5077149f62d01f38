/*
 * Pins how the active alternative of a track is found from its playback state, and how identity
 * origins map to their texts. A single playback hands back its stored index, while a lane set is
 * resolved against the identity list.
 */
#include "VantrelCore/Model/QRBAlternativeIdentity.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Makes one identity per id in the given order and keeps duplicates, so a position in the argument
// list is the index a test expects.
std::vector<QRBAlternativeIdentity> identities(std::initializer_list<const char*> ids) {
    std::vector<QRBAlternativeIdentity> list;
    for (const char* id : ids) {
        list.push_back({.id = id, .name = std::string("Take ") + id, .origin = QRBIdentityOrigin::native});
    }
    return list;
}

TEST(QRBAlternativePlayback, ActiveIdentityIndex) {
    struct Case {
        const char* name;
        QRBAlternativePlayback playback;
        std::vector<QRBAlternativeIdentity> identities;
        std::optional<std::int64_t> want;
    };
    // For a lane set the result is the first position in the identity list whose id is in the set:
    // {"b", "a"} against a, b gives 0, because a comes first in the list. A single index is not
    // compared with the list size, so callers must check its range before using it.
    const Case cases[] = {
        {"single index past the end comes back unchecked", QRBAlternativePlayback::single(5), identities({"a", "b"}), 5},
        {"negative single index comes back unchecked", QRBAlternativePlayback::single(-1), identities({"a", "b"}), -1},
        {"identity order decides, not set order", QRBAlternativePlayback::laneSet({"b", "a"}), identities({"a", "b"}), 0},
        {"later identity named by the set", QRBAlternativePlayback::laneSet({"c"}), identities({"a", "b", "c"}), 2},
        {"duplicate ids give the earlier", QRBAlternativePlayback::laneSet({"b"}), identities({"a", "b", "b"}), 1},
        {"empty lane set", QRBAlternativePlayback::laneSet({}), identities({"a", "b"}), std::nullopt},
        {"unknown id", QRBAlternativePlayback::laneSet({"x"}), identities({"a", "b"}), std::nullopt},
        {"ids match case-sensitively", QRBAlternativePlayback::laneSet({"A"}), identities({"a"}), std::nullopt},
        {"empty identity list", QRBAlternativePlayback::laneSet({"a"}), {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.playback.activeIdentityIndex(c.identities), c.want);
    }
}

TEST(QRBIdentityOrigin, RawTextsMatchExactly) {
    for (auto origin : {QRBIdentityOrigin::native, QRBIdentityOrigin::synthesized}) {
        // Going through rawText and back ties the two functions together without repeating the
        // texts here.
        EXPECT_EQ(identityOriginFromRawText(rawText(origin)), origin);
    }
    // Neither case nor surrounding blanks are forgiven.
    EXPECT_EQ(identityOriginFromRawText("Native"), std::nullopt);
    EXPECT_EQ(identityOriginFromRawText(" native"), std::nullopt);
    EXPECT_EQ(identityOriginFromRawText(""), std::nullopt);
}

}  // namespace
