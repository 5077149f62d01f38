/*
 * Checks the folder graph writer from three sides: the order it gives folders, the table it adds
 * to a real empty session, and the inputs it refuses. The tests share input(), which builds a
 * nesting and gives each track in the order an identity of its own. Only the table test needs the
 * shared fixtures.
 */
#include "VantrelPTXWrite/Tracks/PTXFolderGraphWriter.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"

#include <gtest/gtest.h>

namespace {

namespace F = PTXFolderGraphWriter;
using Bytes = std::vector<std::byte>;

Bytes id(int n) { return Bytes(8, static_cast<std::byte>(n)); }

// Identities go only to names in `order`, numbered from 1. A name that appears in the nesting
// alone stays without one, which Refusals relies on.
F::Input input(std::map<std::string, std::vector<std::string>> nesting, std::vector<std::string> order,
               std::set<std::string> basic) {
    F::Input in{.nesting = std::move(nesting), .trackOrder = std::move(order), .basicFolders = std::move(basic)};
    int n = 1;
    for (const auto& name : in.trackOrder) in.identities[name] = id(n++);
    return in;
}

TEST(PTXFolderGraphWriter, FolderOrder) {
    // The first two cases differ only in whether F is basic: if it is, F comes before the folder R
    // inside it, otherwise R comes first. In the last case only T is in the track order, so it
    // leads, and M and Z follow by name.
    const struct {
        F::Input in;
        std::vector<std::string> order;
    } cases[] = {
        {input({{"F", {"R", "x"}}, {"R", {"y"}}}, {"F", "R", "x", "y"}, {"F"}), {"F", "R"}},
        {input({{"F", {"R", "x"}}, {"R", {"y"}}}, {"F", "R", "x", "y"}, {}), {"R", "F"}},
        {input({{"A", {"B"}}, {"B", {"A"}}}, {"A", "B"}, {"A", "B"}), {"A", "B"}},  // a cycle ends
        {input({{"Z", {"a"}}, {"M", {"b"}}, {"T", {"c"}}}, {"T", "a", "b", "c"}, {}), {"T", "M", "Z"}},
    };
    for (const auto& c : cases) EXPECT_EQ(F::folderOrder(c.in), c.order);
}

TEST(PTXFolderGraphWriter, TableOnTheEmptySessionAuditsClean) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto empty = PTXWriteFixtures::descrambled(PTXWriteFixtures::emptySessions2022().front());
    auto session = empty;
    F::write(session, input({{"Drums", {"Kick", "Snare"}}}, {"Drums", "Kick", "Snare"}, {}));
    // One folder with two children adds 4 + 21 + 2 * 17 = 59 bytes in place of 4, so the session
    // grows by 55.
    ASSERT_EQ(session.size(), empty.size() + 4 + 21 + 2 * 17 - 4);
    EXPECT_NO_THROW(PTXRegistryAudit::requireClean(session, "folder graph"));
    const auto index = PTXStructureIndex::build(session, PTXStructureIndex::rootOffset);
    const auto table = PTXStructureIndex::uniqueEntry(index.entries, 0x210c);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->size, 61);
    PTXReader reader("built.ptx");
    EXPECT_NO_THROW(reader.loadBytes(PTXCrypto::encrypt(session, std::to_integer<std::uint8_t>(session[19]))));

    // Without any nesting the session must stay the same byte for byte, even though a track is
    // listed.
    auto unchanged = empty;
    F::write(unchanged, input({}, {"A"}, {}));
    EXPECT_EQ(unchanged, empty);
}

TEST(PTXFolderGraphWriter, Refusals) {
    const auto message = [](const F::Input& in) {
        // Forty zero bytes are no real session, so the expected messages have to come from the
        // checks on the input.
        Bytes session(40, std::byte{0});
        try {
            F::write(session, in);
        } catch (const BuildFailure& e) {
            // Failures with another code are thrown on and fail the test. An empty result means
            // that write accepted the input.
            if (e.code != BuildFailure::Code::build) throw;
            return std::string(e.what());
        }
        return std::string();
    };
    // Only F has an identity here. The children are given as x, b, a, and the message must list
    // them sorted.
    auto unknown = input({{"F", {"x", "b", "a"}}}, {"F"}, {});
    EXPECT_EQ(message(unknown), "RF nesting layout identities missing/invalid: a, b, x");
    // Seven bytes instead of eight count as invalid, just like a missing identity.
    auto shortID = input({{"F", {"x"}}}, {"F", "x"}, {});
    shortID.identities["x"].pop_back();
    EXPECT_EQ(message(shortID), "RF nesting layout identities missing/invalid: x");
    // 1000 is the first count over the limit. Every name gets a full 8-byte identity, so the
    // identity check cannot answer first.
    F::Input many;
    for (int k = 0; k < 1000; ++k) {
        std::string name = "F";
        name += std::to_string(k);
        many.nesting[name] = {"t"};
        many.identities[name] = id(1);
    }
    many.identities["t"] = id(2);
    EXPECT_EQ(message(many), "The session holds 1000 folders with tracks in them; a Pro Tools session holds at most 999.");
}

}  // namespace
