// The empty first lane of saved Cubase 13 projects against the layout the lane writer
// fills. No project at hand holds an automation point, so the saved empty lanes are the
// ground truth: pinned byte for byte, then filled, every byte outside the fields the
// fill writes must stay as Cubase saved it.
#include "VantrelSteinbergTarget/Automation/CPRLaneWriter.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Bytes = std::vector<std::byte>;

Bytes hex(const std::string& text) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        bytes.push_back(static_cast<std::byte>(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

// The automation node of the project's first audio track: its content and where it starts.
std::pair<Bytes, std::int64_t> audioTrackNode(const Bytes& project) {
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    const auto tracks = parsed.ownersOfClass("MAudioTrackEvent", 0, static_cast<std::int64_t>(project.size()));
    if (tracks.empty()) return {};
    const auto nodes = parsed.ownersOfClass("MAutomationNode", tracks.front().bodyStart,
                                            tracks.front().bodyStart + tracks.front().bodySize);
    if (nodes.empty()) return {};
    const auto& node = nodes.front();
    return {Bytes(project.begin() + node.bodyStart, project.begin() + node.bodyStart + node.bodySize), node.bodyStart};
}

TEST(CPRLaneGroundTruth, TheEmptyLaneOfACubase13AudioTrackIsTheLayoutTheWriterFills) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto project = CPRTestProjects::readRealProject("NutstoneOrg-PS.Git-Testing__test.cpr");
    const auto [node, at] = audioTrackNode(project);
    ASSERT_EQ(at, 45903);
    // The node: the name wire "Automation", the musical prefix, 00 00, one lane.
    EXPECT_EQ(Bytes(node.begin(), node.begin() + 36),
              hex("0000000e 4175746f6d6174696f6e 00efbbbf 000000000000020b000002f0 0000 00000001"));
    // Lane0, as Cubase 13 saved it: header and body referring to the classes the output
    // device track's lane declares; the list node empty; no event member; the
    // MAutomationTrack object (u16 0, u32 2, 8 zero bytes); marker 0, tag 1025, kind 0.
    const Bytes lane0(node.begin() + 36, node.begin() + 36 + 114);
    const std::string saved =
        "8000064b 0000006a 00000000000000000000 4121940000000000 0000000000000000 "
        "80000689 00000014 00000000 000000000000020b000002f0 00000000 "
        "00000000 800006bd 0000000e 0000 00000002 0000000000000000 00000000 000000000000000000000000 00000401 00000000 0000";
    EXPECT_EQ(lane0, hex(saved));
    EXPECT_EQ(Bytes(node.begin() + 150, node.end()), hex("0000b2d40000")) << "the node's closing bytes";

    // Filled with one point, the lane is the saved one with the fill's fields written:
    // sizes and counts, the declaring record and the default member inserted, u16 1,
    // marker 202 and the volume kind 4.
    // The writer counts positions from 232, this project from 229.
    const std::int64_t shift = 232 - 229;
    Bytes filled = lane0;
    std::set<std::int64_t> declared = {1840 + shift, 1902 + shift, 1954 + shift};
    CPRClasses classes;
    classes.declaredBefore = {{"MAutomationTrackEvent", 1840 + shift}, {"MAutoListNode", 1902 + shift},
                              {"MAutomationTrack", 1954 + shift}};
    (void)CPRLaneWriter::writeAutomationLanes(filled, at + 36 + shift, 0, 8, 106, std::vector<CPRLanePoint>{{1.5, 0.25}},
                                              "musical", 576000.0, declared, classes, ParamEventDeclarationState{},
                                              std::array<std::byte, 12>{std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0},
                                                                        std::byte{0}, std::byte{0}, std::byte{2}, std::byte{0x0b},
                                                                        std::byte{0}, std::byte{0}, std::byte{2}, std::byte{0xf0}},
                                              false);
    const std::string expected =
        "8000064b 000000a4 00000000000000000000 4121940000000000 0000000000000000 "
        "80000689 00000040 00000000 000000000000020b000002f0 00000001 "
        "ffffffff 0000000c 4d506172616d4576656e7400 0003 00000012 3ff8000000000000 3e800000 000000000000 "
        "00000001 73687445 0001 ffffffff f0791cc4 800006bd 0000000e 0001 00000002 0000000000000000 000000ca "
        "000000000000000000000000 00000401 00000000 0004";
    EXPECT_EQ(filled, hex(expected));
}

// The output device track's lane declares its classes inline (a 36-byte header): the
// lane walk finds its MAutomationTrack behind the inline declarations.
TEST(CPRLaneGroundTruth, TheDeviceTracksLaneWithInlineDeclarationsIsWalked) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto project = CPRTestProjects::readRealProject("NutstoneOrg-PS.Git-Testing__test.cpr");
    // FF FF FF FF "MAutomationTrackEvent" at 1840, body after its size field.
    ASSERT_EQ(readUInt32BE(project, 1840), 0xFFFFFFFFu);
    const std::int64_t body = 1840 + 36;
    EXPECT_EQ(CPRLaneWriter::locateLaneAutomationTrack(project, body), 1954 + 8 + 17 + 2);
    EXPECT_EQ(readUInt32BE(project, body + 149 - 10), 1025u);
    EXPECT_EQ(readUInt16BE(project, body + 149 - 2), 8u) << "the device track's volume kind";
}

}  // namespace
