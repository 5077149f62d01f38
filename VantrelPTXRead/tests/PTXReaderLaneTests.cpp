/*
 * Checks two strict validations with exact fault texts: the bounds of automation lanes and the
 * time-scale layout check for sessions whose creator version is 11.3.1. Lane tests load one block,
 * fetch its header and pass both to PTXAutomationLaneReader, which returns a result or leaves a
 * fault on the reader. The layout check runs inside loadBytes, so its failures arrive as
 * exceptions that loadResult turns into text. The expected messages contain absolute byte offsets,
 * so changing a builder's length also moves the offsets in them.
 */
#include "VantrelPTXRead/PTXReader.h"

#include "VantrelPTXRead/PTXAutomationLaneReader.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace PTXTestSessions;

// A lane block: 20-byte header (count at 10, pan marker at 14), breakpoints, tail.
Bytes lane(std::uint32_t count, std::size_t breakpointBytes, std::size_t tailBytes, std::uint16_t marker = 2,
           std::uint16_t pad = 0) {
    Bytes payload(10, std::byte{0});
    appendU32(payload, count);
    appendU16(payload, marker);
    appendZeros(payload, 4);
    appendZeros(payload, breakpointBytes);
    // The pad takes the last two bytes of the tail, so this loop stops two short. A tail of 4 is
    // two zeros and then the pad.
    for (std::size_t k = 0; k + 2 < tailBytes; ++k) appendU8(payload, 0);
    if (tailBytes >= 2) appendU16(payload, pad);
    return block(1, 0x260A, payload);
}

struct Checked {
    std::optional<PTXReader::LaneCheck> result;
    std::string fault;
};

// The block is the session's first, so its marker is at byte 31. The minimum applies to plain
// lanes and is ignored for pan lanes.
Checked check(const Bytes& laneBlock, bool pan, std::string_view name, std::uint32_t minimum = 0) {
    PTXReader reader("memory.ptx");
    reader.loadBytes(session({laneBlock}));
    const auto header = *reader.blockHeader(31);
    Checked out{pan ? PTXAutomationLaneReader::validatePanLane(reader, header, name) : PTXAutomationLaneReader::validateLane(reader, header, name, minimum), ""};
    // The text is copied into a string because the reader, and the fault it owns, are gone once
    // this function returns.
    if (reader.firstFault()) out.fault = reader.firstFault()->what();
    return out;
}

TEST(PTXReaderLanes, ChecksWithTheirExactMessages) {
    struct Case {
        const char* name;
        Bytes lane;
        bool pan;
        const char* laneName;
        std::uint32_t minimum;
        std::string fault;  // empty: the lane passes
    };
    // A plain lane needs 20 + 6n + 2 bytes: two breakpoints take 34, and 33 is refused. A pan lane
    // with breakpoints must be exactly 20 + 6n + 4 bytes long, so three end at 42 and a 43rd byte
    // is a fault. Its marker must be 2 and its pad 0, and the marker is reported first when both
    // are wrong. With no breakpoints the pan marker and pad are not looked at.
    const Case cases[] = {
        {"volume lane without breakpoints", lane(0, 0, 2), false, "volume", 1,
         "Invalid PTX volume lane at byte 31 declares 0 breakpoints: count is outside the exact count >= 1 grammar."},
        {"mute lane without breakpoints", lane(0, 0, 2), false, "mute", 0, ""},
        {"exactly 20 + 6n + 2 bytes", lane(2, 12, 2), false, "volume", 1, ""},
        {"one byte short", lane(2, 11, 2), false, "volume", 1,
         "Invalid PTX volume lane at byte 31 declares 2 breakpoints: breakpoint payload crosses its declared block boundary."},
        {"header cut short", block(1, 0x260A, Bytes(19, std::byte{0})), false, "send mute", 0,
         "Invalid PTX send mute lane at byte 31: header crosses its declared block boundary."},
        {"pan lane with n = 0 and any marker", lane(0, 0, 2, 7, 9), true, "pan", 0, ""},
        {"pan lane of 3 breakpoints ending at 42", lane(3, 18, 4), true, "pan", 0, ""},
        {"pan lane one byte longer", lane(3, 18, 5), true, "pan", 0,
         "Invalid PTX pan lane at byte 31 declares 3 breakpoints: positive-count pan payload does not exactly exhaust its declared block."},
        {"pan marker and pad both wrong", lane(1, 6, 4, 3, 1), true, "surround pan", 0,
         "Invalid PTX surround pan lane at byte 31 declares 1 breakpoints: positive-count pan header marker is not 2."},
        {"pan pad not zero", lane(1, 6, 4, 2, 1), true, "pan", 0,
         "Invalid PTX pan lane at byte 31 declares 1 breakpoints: positive-count pan pad is not zero."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto checked = check(c.lane, c.pan, c.laneName, c.minimum);
        EXPECT_EQ(checked.result.has_value(), c.fault.empty());
        EXPECT_EQ(checked.fault, c.fault);
        if (checked.result) {
            // The offset counts from the start of the session: 31 for the block, 9 for its header
            // and 20 for the lane header, which makes 60.
            EXPECT_EQ(checked.result->firstBreakpoint, 31 + 9 + 20);
        }
    }
    // A lane whose declared end lies beyond the buffer fails whatever its count.
    Bytes overrun = lane(1, 6, 2);
    overrun[3] = std::byte{0x7F};
    PTXReader reader("memory.ptx");
    Bytes data = session({lane(1, 6, 2)});
    reader.loadBytes(data);
    auto header = *reader.blockHeader(31);
    // Only this copy of the header changes. The session ends at byte 68 with the lane, so the new
    // end of 168 lies outside it, and the check fails before the count matters.
    header.end += 100;
    EXPECT_FALSE(PTXAutomationLaneReader::validateLane(reader, header, "volume", 1));
    EXPECT_STREQ(reader.firstFault()->what(), "Invalid PTX volume lane at byte 31: header crosses its declared block boundary.");
}

// The "11.3.1" layout check of the time-scale mode.
// A 0x2597 owner whose payload is one 0x2588 child ending with it; the mode
// stands at byte 84 of the child and at byte 93 of the owner (from their markers).
Bytes viewOwner(std::uint8_t childMode, std::uint8_t ownerMode) {
    Bytes child = block(1, 0x2588, Bytes(100, std::byte{0}));
    child[84] = static_cast<std::byte>(childMode);
    Bytes owner = block(1, 0x2597, child);
    // The owner's header is 9 bytes, so its byte 93 is the child's byte 84. This store therefore
    // replaces childMode, and the tests pass the same value for both.
    owner[93] = static_cast<std::byte>(ownerMode);
    return owner;
}

Bytes selector(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    Bytes payload(4, std::byte{0});
    append(payload, bytes({a, b, c, 0}));
    return block(1, 0x2063, payload);
}

Bytes creator(std::string_view version) {
    Bytes payload = bytes({0});
    appendText(payload, "Pro Tools");
    appendText(payload, version);
    appendText(payload, "Windows");
    payload.resize(100, std::byte{0});
    return block(4, 0x0003, payload);
}

// Returns the fault text, or "loaded". The code is written after a successful load only, so after
// a fault the caller's variable keeps its earlier value.
std::string loadResult(const std::vector<Bytes>& blocks, std::optional<int>* code = nullptr) {
    PTXReader reader("memory.ptx");
    try {
        reader.loadBytes(session(blocks));
    } catch (const PTXStructureIndex::Fault& fault) {
        return fault.what();
    }
    if (code) *code = reader.timeScaleCode();
    return "loaded";
}

TEST(PTXReaderHeader, TheTimeScaleLayoutCheckOfVersion1131) {
    std::optional<int> code;
    EXPECT_EQ(loadResult({creator("11.3.1"), viewOwner(1, 1), selector(0, 1, 0), block(6, 0x2024, bytes({0, 4}))}, &code), "loaded");
    EXPECT_EQ(code, 1) << "the check decides and block 0x2024 is ignored";
    // The creator block is padded to 109 bytes, so the view owner starts at 140 and its child at
    // 149. A selector that does not fit the mode is reported at the child.
    const auto childOffset = std::to_string(31 + static_cast<std::int64_t>(creator("11.3.1").size()) + 9);
    EXPECT_EQ(loadResult({creator("11.3.1"), viewOwner(1, 1), selector(1, 1, 0)}),
              "Invalid PTX root structure at byte " + childOffset + ".");
    // With no selector block there is no place to point at, and the fault names byte 0.
    EXPECT_EQ(loadResult({creator("11.3.1"), viewOwner(1, 1)}), "Invalid PTX root structure at byte 0.");
    // The version must match as a whole: "11.3.10" begins with "11.3.1" but skips the check, so
    // the missing selector does no harm and block 0x2024 supplies the code.
    EXPECT_EQ(loadResult({creator("11.3.10"), viewOwner(1, 1), block(6, 0x2024, bytes({0, 4}))}, &code), "loaded");
    EXPECT_EQ(code, 4) << "another version does not run the check";
}

}  // namespace
