/*
 * Checks how Track Versions are read out of a collection body and when they count as alternatives.
 * The synthetic tests describe versions as specs, turn them into archive bytes with a small
 * builder, and hand the resulting range to the reader together with a class table naming the
 * declarations. Reading yields versions in file order plus diagnostics for those that failed, and
 * a second call decides which versions are offered as alternatives. The last test runs the same
 * path on saved projects, where the class table comes from parsing the archive.
 */
#include "VantrelSteinbergRead/CPRTrackVersions.h"

#include "VantrelSteinbergRead/Container/CPRChunkChain.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

struct VersionSpec {
    std::string name;
    // Zero makes the version empty; the cases here use 1 for a version with events of its own.
    std::uint32_t contentWord;
    std::uint32_t id;
    int timebaseKind = -1;  // -1 none, 0 musical, 1 linear
};

// A collection body holding the given versions; the first declares "MTrackVariation",
// the others refer to it. Returns the parsed file and the body's range.
struct Collection {
    CPRParsedFile parsed;
    std::int64_t start = 0;
    std::int64_t length = 0;
};

// The count word is written as given and need not equal the number of versions. Zero makes the
// reader return none, while the diagnostic test writes three versions under the default 1 and all
// three are still visited.
Collection collection(const std::vector<VersionSpec>& versions, std::uint32_t countWord = 1) {
    CPRFixtureWriter w;
    // Padding and the list node declaration come before the body, so no variation declaration can
    // lie at offset 0, which the loop uses to mean "not declared yet".
    w.zeros(4);
    const auto listNode = w.fullDecl("MListNode", 0);
    // The range starts after the list node declaration: versions refer back to a class that lies
    // outside the range being read.
    const auto body = w.pos();
    w.u32(10), w.u16(2), w.u32(countWord);
    std::int64_t variation = 0;
    for (const auto& v : versions) {
        if (variation == 0) variation = w.fullDecl("MTrackVariation", 0);
        else w.reference(variation);
        const auto size = w.openSize();
        // The length word covers the name and four trailing bytes, a NUL and the UTF-8 byte order
        // mark. "v1" therefore gives 2 + 4 = 6.
        w.u32(static_cast<std::uint32_t>(v.name.size() + 4)), w.raw(v.name), w.raw(std::string_view("\0\xEF\xBB\xBF", 4));
        w.u32(v.contentWord);
        // The timebase node is optional and sits between the content word and the ID, so the
        // reader must tell a class reference from an ID at this place.
        if (v.timebaseKind >= 0) {
            w.reference(listNode);
            const auto node = w.openSize();
            w.u32(2), w.raw("n"), w.u8(0), w.u32(static_cast<std::uint32_t>(v.timebaseKind));
            // Only a linear node carries the extra double; the enclosing size words grow with it
            // because they are closed afterwards.
            if (v.timebaseKind == 1) w.f64(1.0);
            w.closeSize(node);
        }
        w.u32(v.id);
        w.closeSize(size);
    }
    Collection result;
    result.start = body;
    // The length has to be taken before the bytes are moved out of the writer.
    result.length = w.pos() - body;
    result.parsed.data = std::move(w.bytes);
    result.parsed.geometry = CPRGeometry{.archiveBase = 0};
    result.parsed.classesByName["MListNode"] = {.declarationOffset = listNode, .className = "MListNode", .isFull = true};
    // With no versions nothing was declared, so no class entry is made that would point to offset
    // 0.
    if (variation) result.parsed.classesByName["MTrackVariation"] = {.declarationOffset = variation, .className = "MTrackVariation", .isFull = true};
    return result;
}

TEST(CPRTrackVersions, VersionsOfACollection) {
    struct Expected {
        std::string name;
        std::int64_t id;
        bool empty;
        std::optional<std::string> timebase;
    };
    struct Case {
        const char* name;
        std::vector<VersionSpec> versions;
        std::uint32_t countWord;
        std::vector<Expected> want;
    };
    const Case kCases[] = {
        // Kept by the reader; it offers no alternative (alternativeVersions).
        {"a lone empty version", {{"v1", 0, 0}}, 1, {{"v1", 0, true, std::nullopt}}},
        {"two versions, the second with its own events",
         {{"v1", 0, 0}, {"Take 2", 1, 7, 1}},
         2,
         {{"v1", 0, true, std::nullopt}, {"Take 2", 7, false, "linear"}}},
        {"musical timebase", {{"v1", 0, 0}, {"Alt", 1, 3, 0}}, 2, {{"v1", 0, true, std::nullopt}, {"Alt", 3, false, "musical"}}},
        {"count word 0", {{"v1", 0, 0}, {"Take 2", 1, 7}}, 0, {}},
        {"a lone version with events of its own", {{"Solo", 1, 9}}, 1, {{"Solo", 9, false, std::nullopt}}},
        {"an empty version has no timebase", {{"v1", 0, 0, 1}, {"Alt", 1, 3, 1}}, 2,
         {{"v1", 0, true, std::nullopt}, {"Alt", 3, false, "linear"}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto built = collection(c.versions, c.countWord);
        // The synthetic body has no registry to take words from, so they are passed as missing;
        // the test on saved projects passes those of the parsed archive.
        const auto read = CPRTrackVersions::readTrackVersionFrames(built.parsed, built.start, built.length, {.missing = true});
        EXPECT_TRUE(read.diagnostics.empty());
        ASSERT_EQ(read.versions.size(), c.want.size());
        // A single empty version is the one case that offers nothing. A single version with events
        // still counts as one alternative, and an empty result gives 0 on both sides of the
        // comparison.
        const bool lone = read.versions.size() == 1 && read.versions[0].isEmpty;
        EXPECT_EQ(CPRTrackVersions::alternativeVersions(read.versions).size(), lone ? 0u : read.versions.size());
        for (std::size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_EQ(read.versions[i].name, c.want[i].name);
            EXPECT_EQ(read.versions[i].versionID, c.want[i].id);
            EXPECT_EQ(read.versions[i].isEmpty, c.want[i].empty);
            EXPECT_EQ(read.versions[i].timebase, c.want[i].timebase);
        }
    }
}

// A version that cannot be read is skipped with a diagnostic; the others are kept.
TEST(CPRTrackVersions, UnreadableVersionBecomesADiagnostic) {
    auto built = collection({{"v1", 0, 0}, {"Take 2", 1, 7}, {"Take 3", 1, 8}});
    // The second version's name length: 0.
    const auto owners = CPRChunkChain::findOwnersOfClass(built.parsed.data, built.start, built.start + built.length,
                                                         built.parsed.classesByName.at("MTrackVariation"), built.parsed.geometry);
    ASSERT_EQ(owners.size(), 3u);
    // Only the length word changes, from 6 + 4 = 10 to 0. The frame's own size stays valid, so the
    // reader can step over this version and reach "Take 3".
    writeUInt32BE(built.parsed.data.editable(), owners[1].bodyStart, 0);
    const auto read = CPRTrackVersions::readTrackVersionFrames(built.parsed, built.start, built.length, {.missing = true});
    ASSERT_EQ(read.versions.size(), 2u);
    EXPECT_EQ(read.versions[1].name, "Take 3");
    ASSERT_EQ(read.diagnostics.size(), 1u);
    EXPECT_EQ(read.diagnostics[0].offset, owners[1].bodyStart);
    // Only the end of the message is compared, which leaves room for text in front of it.
    EXPECT_THAT(read.diagnostics[0].message, ::testing::EndsWith("CPR/NPR: Track Version name exceeds its frame owner at byte " +
                                                                 std::to_string(owners[1].bodyStart)));
}

// Every Instrument track of the Cubase 8.5 and 15 projects holds one default version "v1"
// whose content word is 0: the reader keeps it as an empty version, and it offers no
// alternative.
TEST(CPRTrackVersions, NoPhantomVersionOnRealInstrumentTracks) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    // Each file is paired with the number of version collections it must hold, so a search that
    // finds none cannot pass by skipping the inner loop.
    const std::pair<const char*, std::size_t> kProjects[] = {
        {"GeneralGrifon-Cubase__barbie.cpr", 2},
        {"grand-criteria-of-excellence-jazz__5x-Greezy_Multitrack.cpr", 3},
        {"grand-criteria-of-excellence-jazz__Gtr Trio Template.cpr", 3},
    };
    for (const auto& [file, collections] : kProjects) {
        SCOPED_TRACE(file);
        const auto parsed = CPRParsedArchive::parseCPRArchive(CPRTestProjects::readRealProject(file));
        // The whole file is searched, so collections are found wherever they lie, not only under a
        // known track.
        const auto owners = CPRChunkChain::findOwnersOfClass(parsed.data, 0, static_cast<std::int64_t>(parsed.data.size()),
                                                             parsed.classesByName.at("MTrackVariationCollection"), parsed.geometry);
        EXPECT_EQ(owners.size(), collections);
        for (const auto& owner : owners) {
            const auto read = CPRTrackVersions::readTrackVersionFrames(parsed, owner.bodyStart, owner.bodySize, CPRMidi::registryWords(parsed));
            ASSERT_EQ(read.versions.size(), 1u);
            EXPECT_EQ(read.versions[0].name, "v1");
            EXPECT_TRUE(read.versions[0].isEmpty);
            EXPECT_TRUE(read.versions[0].midiParts.empty() && read.versions[0].audioEvents.empty());
            EXPECT_TRUE(CPRTrackVersions::alternativeVersions(read.versions).empty());
            EXPECT_TRUE(read.diagnostics.empty());
            // It is there: one "v1" whose content word is 0.
            const auto versions = CPRChunkChain::findOwnersOfClass(parsed.data, owner.bodyStart, owner.bodyStart + owner.bodySize,
                                                                   parsed.classesByName.at("MTrackVariation"), parsed.geometry);
            ASSERT_EQ(versions.size(), 1u);
            // The raw words confirm the reader's result independently: the length is 2 + 4 = 6 for
            // "v1", and the content word follows at 4 + 6 = 10 bytes into the body.
            EXPECT_EQ(readUInt32BE(parsed.data, versions[0].bodyStart), 6u);
            EXPECT_EQ(readUInt32BE(parsed.data, versions[0].bodyStart + 10), 0u);
        }
    }
}

}  // namespace
