/*
 * Checks makeUniqueTrackName against a fresh RPPTrackNameRegister in each case: the first test
 * compares the returned names, the second the counts left in the register. Candidates are passed
 * in order because each result depends on the names registered before it.
 */
#include "VantrelRPPReadAdapter/RPPTrackNameRegister.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// In the "taken number" case the second "Bass" would become "Bass.1", but that key is already
// registered, so it gets "Bass.2".
TEST(RPPTrackNameRegisterTests, RepeatedNamesGetTheNextFreeNumber) {
    struct Case {
        const char* name;
        std::vector<std::string> candidates;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"letter case collides", {"Drums", "DRUMS", "drums"}, {"Drums", "DRUMS.1", "drums.2"}},
        {"spacing collides, own spelling kept", {"Drums Kit", "drums  kit"}, {"Drums Kit", "drums  kit.1"}},
        {"numbered name is its own key", {"Bass.1", "Bass"}, {"Bass.1", "Bass"}},
        {"taken number is skipped", {"Bass", "Bass.1", "Bass"}, {"Bass", "Bass.1", "Bass.2"}},
        {"leading blank collides", {"Vox", " Vox"}, {"Vox", " Vox.1"}},
        {"only white space", {"  ", "\t"}, {"  ", "\t.1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RPPTrackNameRegister names;
        std::vector<std::string> got;
        for (const auto& candidate : c.candidates) got.push_back(makeUniqueTrackName(candidate, names));
        EXPECT_EQ(got, c.want);
    }
}

TEST(RPPTrackNameRegisterTests, RegisterRemembersTheNextNumberOfEveryKey) {
    RPPTrackNameRegister names;
    for (const char* candidate : {"Drums", "DRUMS", "drums"}) makeUniqueTrackName(candidate, names);
    // A numbered result is registered as a key too: "DRUMS.1" leaves "drums.1" at 1, while "drums"
    // ends at 3.
    EXPECT_EQ(names.counts, (std::unordered_map<std::string, std::int64_t>{{"drums", 3}, {"drums.1", 1}, {"drums.2", 1}}));
}

}  // namespace
