// The stereo panner of a track's channel node: written into the audio track of a project
// Cubase 13 saved and read back through our reader, and refused by name where the node
// does not have the panner's shape.
#include "VantrelSteinbergTarget/Mixer/CPRTrackPanners.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;

// Each case is written into a fresh copy of the saved project, so one case's bytes never reach the
// next. The size check proves that the write works in place. That matters because the container
// stores sizes and positions which a longer node would upset.
TEST(CPRTrackPanners, StereoPositionsWrittenIntoASavedTrackReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const Bytes project = CPRTestProjects::readRealProject("NutstoneOrg-PS.Git-Testing__test.cpr");
    // With no class references given, only a declaration in the bytes can lead to the channel. The
    // node is therefore that of the first declared MAudioTrack, and the read-back below relies on
    // this being the model's first Audio track.
    const std::int64_t node = CPRTrackPanners::locateAudioTrackInstance(project, {});
    struct Case {
        double left;
        double right;
    };
    // The cases cover an uneven pair, both extremes, the centre and the sides swapped. A writer
    // that exchanged left and right would pass the centre case but fail the others.
    for (const auto& test : std::vector<Case>{{-50.0, 30.0}, {-100.0, 100.0}, {0.0, 0.0}, {100.0, -100.0}}) {
        SCOPED_TRACE(std::to_string(test.left) + " " + std::to_string(test.right));
        Bytes written = project;
        CPRTrackPanners::writeStereoPannerState(written, node, test.left, test.right);
        ASSERT_EQ(written.size(), project.size());
        EXPECT_EQ(CPRStructuralValidator::validateProject(written), std::vector<CPRValidationIssue>{});
        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(written));
        const auto track = std::find_if(model.tracks.begin(), model.tracks.end(),
                                        [](const CPRTrackModel& t) { return t.kind == "Audio"; });
        // The iterator is dereferenced below, so a missing track has to end the test here; an
        // EXPECT would carry on and read past the last track.
        ASSERT_NE(track, model.tracks.end());
        EXPECT_EQ(track->pannerType, 1);
        ASSERT_TRUE(track->pannerX && track->pannerY);
        // Positions run from -100 to 100 and are stored as 0 to 1. For the first case, left -50
        // gives 50 / 200 = 0.25 and right 30 gives 130 / 200 = 0.65.
        EXPECT_FLOAT_EQ(*track->pannerX, static_cast<float>((test.left + 100.0) / 200.0));
        EXPECT_FLOAT_EQ(*track->pannerY, static_cast<float>((test.right + 100.0) / 200.0));
        // Only the panner mode and the state's twenty bytes changed.
        std::size_t changed = 0;
        for (std::size_t k = 0; k < written.size(); ++k) changed += written[k] != project[k];
        // An upper bound, since a written byte may equal the one it replaces: eight bytes for the
        // mode's integer and twenty for the state.
        EXPECT_LE(changed, 8u + 20u);
    }
}

// A stereo channel Cubase LE 12 saved holds the balance panner, centred; a balance
// written into it keeps that panner and its state's words, and reads back at its position.
TEST(CPRTrackPanners, ABalanceWrittenIntoASavedTrackKeepsItsPannerAndReadsBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const Bytes project = CPRTestProjects::readRealProject("takahito-ogata-20241020A_Tabidatinotoki__20241020A_Tabidatinotoki.cpr");
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(project));
    const auto saved = std::find_if(model.tracks.begin(), model.tracks.end(), [](const CPRTrackModel& t) {
        return t.kind == "Audio" && t.channelFormat == "stereo";
    });
    ASSERT_NE(saved, model.tracks.end());
    ASSERT_EQ(saved->pannerType, 2);
    ASSERT_TRUE(saved->pannerX && saved->pannerY);
    EXPECT_FLOAT_EQ(*saved->pannerX, 0.5f);
    // The node is looked up through the parsed archive, within the byte range of the chosen track.
    // The first declared channel of the project need not belong to the stereo track picked above.
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    const auto channels = parsed.ownersOfClass("MAudioTrack", saved->objectStart, saved->objectEnd);
    ASSERT_FALSE(channels.empty());
    const std::int64_t node = channels.front().bodyStart;
    // Position 0.0 writes the value that the channel already holds, 0.5, so that pass may change
    // no byte at all. The others store 0.0, 0.375, 0.55 and 1.0.
    for (const double position : {-100.0, -25.0, 0.0, 10.0, 100.0}) {
        SCOPED_TRACE(position);
        Bytes written = project;
        CPRTrackPanners::writeStereoBalanceState(written, node, position);
        ASSERT_EQ(written.size(), project.size());
        EXPECT_EQ(CPRStructuralValidator::validateProject(written), std::vector<CPRValidationIssue>{});
        const auto read = CPRProjectParse::parseProjectModel(std::span<const std::byte>(written));
        // The track is recognised by its start position, which stays valid because the write keeps
        // the file's length and moves nothing.
        const auto track = std::find_if(read.tracks.begin(), read.tracks.end(),
                                        [&](const CPRTrackModel& t) { return t.objectStart == saved->objectStart; });
        ASSERT_NE(track, read.tracks.end());
        EXPECT_EQ(track->pannerType, 2);
        ASSERT_TRUE(track->pannerX && track->pannerY);
        EXPECT_FLOAT_EQ(*track->pannerX, static_cast<float>((position + 100.0) / 200.0));
        // The second single is compared with the saved value instead of a constant: the balance
        // sets only the first one and must leave the other as it was.
        EXPECT_FLOAT_EQ(*track->pannerY, *saved->pannerY);
        // Only the first single of the state changed (the mode was the balance's already).
        std::size_t changed = 0;
        for (std::size_t k = 0; k < written.size(); ++k) changed += written[k] != project[k];
        EXPECT_LE(changed, 4u);
    }
    // A position just outside the range is refused, and the comparison afterwards shows that the
    // refusal comes before any byte is touched.
    Bytes bytes = project;
    EXPECT_THROW(CPRTrackPanners::writeStereoBalanceState(bytes, node, 100.5), CPRError);
    EXPECT_EQ(bytes, project);
}

// A channel node: u16 1, the class name, 8 bytes, the attribute count and the attributes.
Bytes channelNode(const std::vector<FAAttr>& attributes, std::uint16_t kind = 1) {
    // Numbers in the node are big-endian: kind 1 becomes 00 01, and further down a count of 2
    // becomes 00 00 00 02. Another kind makes a node that the writer must refuse as not inline.
    Bytes node{static_cast<std::byte>(kind >> 8), static_cast<std::byte>(kind & 0xFF)};
    const auto name = FAttributes::encodeLenstr("VST Multitrack");
    node.insert(node.end(), name.begin(), name.end());
    node.resize(node.size() + 8, std::byte{0});
    const auto count = static_cast<std::uint32_t>(attributes.size());
    for (int k = 3; k >= 0; --k) node.push_back(static_cast<std::byte>((count >> (8 * k)) & 0xFF));
    const auto encoded = FAttributes::encodeFAAttributes(attributes);
    node.insert(node.end(), encoded.begin(), encoded.end());
    return node;
}

// These three helpers build one attribute each, holding a nested list, an integer or a blob, so
// that a case can spell out a node's tree in one expression.
FAAttr list(std::string name, std::vector<FAAttr> members) { return {std::move(name), FAValue{std::move(members)}}; }
FAAttr integer(std::string name, std::int64_t value) { return {std::move(name), FAValue{value}}; }
// The filler 0x55 differs from every byte the panner writer is expected to store, so bytes left
// alone can be told from written ones.
FAAttr blob(std::string name, std::size_t size) {
    return {std::move(name), FAValue{FABytes{Bytes(size, std::byte{0x55})}}};
}

TEST(CPRTrackPanners, ANodeWithoutThePannersShapeIsRefusedByName) {
    struct Case {
        const char* name;
        Bytes node;
        const char* message;
    };
    // Each case gets one step further into the node than the one before: the inline mark, the
    // Panner, its type value, then the state. The last blob has 19 bytes, one short of the twenty
    // that the writer needs.
    const std::vector<Case> cases = {
        {"not inline", channelNode({}, 2), "channel node is not inline"},
        {"no panner", channelNode({integer("Volume", 1)}), "channel node lacks a Panner attribute"},
        {"no panner type", channelNode({list("Panner", {blob("audioComponent", 20)})}),
         "channel Panner lacks PannerType.Value"},
        {"short state", channelNode({list("Panner", {list("PannerType", {integer("Value", 0)}), blob("audioComponent", 19)})}),
         "channel Panner state blob too short"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Bytes bytes = test.node;
        try {
            CPRTrackPanners::writeStereoPannerState(bytes, 0, 0.0, 0.0);
            // Reached only when nothing was thrown. The failure is recorded without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const CPRError& error) {
            EXPECT_NE(std::string(error.what()).find(test.message), std::string::npos) << error.what();
        }
        // A refused node stays as it was. The short state case is the telling one: its type value
        // is present and could be written, so the state's length has to be checked before the mode
        // is stored.
        EXPECT_EQ(bytes, test.node);
    }
}

TEST(CPRTrackPanners, ASyntheticPannerGetsModeOneAndItsPositions) {
    // Volume stands in front so that the Panner has to be found by name and not by being first.
    // The state has 24 bytes, four more than are written, to show that the tail survives.
    const Bytes node = channelNode({integer("Volume", 7),
                                    list("Panner", {list("PannerType", {integer("Value", 0)}), blob("audioComponent", 24)})});
    Bytes bytes = node;
    CPRTrackPanners::writeStereoPannerState(bytes, 0, -100.0, 100.0);
    const auto [start, end] = CPRTrackPanners::locatePannerAttribute(bytes, 0);
    const auto panner = FAttributes::readFAAttribute(bytes, start).value;
    // Members are read by index, in the order the node was built: the type list first, the state
    // blob second. A write that reordered them would fail here.
    const auto& members = std::get<std::vector<FAAttr>>(panner.value.value);
    const auto& type = std::get<std::vector<FAAttr>>(members[0].value.value);
    EXPECT_EQ(std::get<std::int64_t>(type[0].value.value), 1);
    const auto& state = std::get<FABytes>(members[1].value.value).bytes;
    // 0.0 and 1.0 as little-endian singles, then the words 0, 1, 0; the blob's tail stays.
    const Bytes expected{std::byte{0},    std::byte{0},    std::byte{0},    std::byte{0},    std::byte{0},
                         std::byte{0},    std::byte{0x80}, std::byte{0x3F}, std::byte{0},    std::byte{0},
                         std::byte{0},    std::byte{0},    std::byte{1},    std::byte{0},    std::byte{0},
                         std::byte{0},    std::byte{0},    std::byte{0},    std::byte{0},    std::byte{0},
                         std::byte{0x55}, std::byte{0x55}, std::byte{0x55}, std::byte{0x55}};
    EXPECT_EQ(state, expected);
    // The Panner is the node's last attribute, so its range has to end exactly where the bytes
    // end.
    EXPECT_EQ(end - start, static_cast<std::int64_t>(bytes.size()) - start);
    // NaN needs its own case because every ordered comparison with it is false, so a check of the
    // form below -100 or above 100 would let it pass.
    for (const double position : {std::nan(""), 100.5})
        EXPECT_THROW(CPRTrackPanners::writeStereoPannerState(bytes, 0, position, 0.0), CPRError);
}

// Where the search must find the track's channel: the first declaration a walk byte by
// byte takes (each declaration's name stepped over) naming MAudioTrack, else the first
// class reference naming it; none: the search's error.
std::optional<std::int64_t> walkedInstance(const Bytes& brick, const std::vector<std::pair<std::int64_t, std::string>>& references) {
    const auto n = static_cast<std::int64_t>(brick.size());
    // Twenty bytes are the least that a declaration of MAudioTrack needs up to the end of its
    // name: four of marker, four of length, eleven letters and a zero.
    for (std::int64_t i = 0; i + 20 <= n; ++i) {
        const auto declaration = CPRObjectIndex::declarationAt(brick, i);
        if (!declaration) continue;
        // Offset 19 is the zero that ends the name, 8 + 11. The body begins six bytes after that
        // zero, so a declaration at 100 gives 126.
        if (CPRObjectIndex::declaredName(brick, *declaration) == "MAudioTrack" && brick[i + 19] == std::byte{0}) return i + 26;
        // The loop's own increment adds the one taken off here, so the walk resumes exactly at the
        // name's end and never takes a marker from inside a name.
        i = declaration->nameEnd - 1;
    }
    // References count only once the whole walk has found no declaration, whatever their positions
    // are.
    for (const auto& [position, name] : references)
        if (name == "MAudioTrack") return position + 8;
    return std::nullopt;
}

// Turns the search's error into an empty result so that both searches compare as optionals. An
// error with another message still fails the test, so an unrelated failure cannot pass for an
// absent channel.
std::optional<std::int64_t> searchedInstance(const Bytes& brick, const std::vector<std::pair<std::int64_t, std::string>>& references) {
    try {
        return CPRTrackPanners::locateAudioTrackInstance(brick, references);
    } catch (const CPRError& error) {
        EXPECT_NE(std::string(error.what()).find("track block has no MAudioTrack instance"), std::string::npos) << error.what();
        return std::nullopt;
    }
}

Bytes declarationBytes(std::string_view name, bool base = false) {
    Bytes bytes{std::byte{0xFF}, std::byte{0xFF}, std::byte{0xFF}, std::byte{base ? std::uint8_t{0xFE} : std::uint8_t{0xFF}}};
    // The length counts the closing zero: MAudioTrack gives 12, and the whole declaration is 4 + 4
    // + 12 + 2 = 22 bytes.
    const auto length = static_cast<std::uint32_t>(name.size() + 1);
    for (int k = 3; k >= 0; --k) bytes.push_back(static_cast<std::byte>((length >> (8 * k)) & 0xFF));
    for (const char c : name) bytes.push_back(static_cast<std::byte>(c));
    bytes.push_back(std::byte{0});
    bytes.insert(bytes.end(), {std::byte{0}, std::byte{1}});
    return bytes;
}

// The search for a track's channel finds what the walk declaration by declaration finds:
// in saved projects, and in seeded bytes thick with FF (values of -1 and markers that head
// nothing) holding a declaration of the class, of a base class of its name, of a name it
// begins or a name cut short, or none, at every position, with or without a class
// reference naming it.
TEST(CPRTrackPanners, TheChannelIsFoundWhereTheWalkOfDeclarationsFindsIt) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const char* file : {"NutstoneOrg-PS.Git-Testing__test.cpr",
                             "takahito-ogata-20241020A_Tabidatinotoki__20241020A_Tabidatinotoki.cpr"}) {
        SCOPED_TRACE(file);
        const Bytes project = CPRTestProjects::readRealProject(file);
        // Without this check the two searches would also agree if neither found anything.
        ASSERT_TRUE(walkedInstance(project, {}));
        EXPECT_EQ(searchedInstance(project, {}), walkedInstance(project, {}));
    }
    struct Case {
        const char* name;
        Bytes planted;
    };
    const std::vector<Case> cases = {
        {"the class", declarationBytes("MAudioTrack")},
        {"a base class of its name", declarationBytes("MAudioTrack", true)},
        {"a longer name", declarationBytes("MAudioTrackEvent")},
        {"its name in a longer one", declarationBytes("XMAudioTrack")},
        {"a name cut short", declarationBytes("MAudioTrac")},
        {"nothing", {}},
    };
    // The first reference names another class, so the name has to be compared. The second must
    // yield 40 + 8 = 48 when no declaration is found.
    const std::vector<std::pair<std::int64_t, std::string>> referring{{3, "MRoot"}, {40, "MAudioTrack"}};
    // The fixed seed repeats the same bytes on every run, so a failure can be reproduced from its
    // case name and position.
    std::mt19937 random(20);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The last position, 160, appends the planted bytes at the very end, where the bounds of
        // both searches are tested.
        for (std::size_t at = 0; at <= 160; ++at) {
            Bytes bytes(160);
            // About a third of the bytes are FF, so runs of four, which look like a declaration's
            // marker, turn up by chance in many of the buffers.
            for (auto& byte : bytes) byte = random() % 3 == 0 ? std::byte{0xFF} : static_cast<std::byte>(random() % 256);
            // A declaration of another class in front, its name stepped over.
            if (at >= 24) {
                // This declaration takes 16 bytes, from 4 up to 20. Planting from 24 on therefore
                // never cuts it in two.
                const auto other = declarationBytes("MRoot");
                std::copy(other.begin(), other.end(), bytes.begin() + 4);
            }
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), test.planted.begin(), test.planted.end());
            // The null pointer stands for no references; its cast gives both list entries the same
            // type.
            for (const auto* references : {&referring, static_cast<const decltype(referring)*>(nullptr)}) {
                const auto given = references ? *references : std::vector<std::pair<std::int64_t, std::string>>{};
                ASSERT_EQ(searchedInstance(bytes, given), walkedInstance(bytes, given)) << "planted at " << at;
            }
        }
    }
}

}  // namespace
