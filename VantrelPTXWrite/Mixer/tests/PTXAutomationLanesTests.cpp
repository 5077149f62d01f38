/*
 * Checks how automation points become the bytes of a lane, and how finished lanes go into a
 * container. Points pass through buildLanePoints and then encodeLane, which works on a placeholder
 * cut from a send carrier; records() decodes the result and checks its length and count fields on
 * the way. Refusals are compared by message text, and applyLaneTargets is checked on a small
 * zeroed buffer by sizes and offsets.
 */
#include "VantrelPTXWrite/Mixer/PTXAutomationLanes.h"

#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Mixer/PTXSendTemplates.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::byte>;

// The volume lane of a send carrier: a one-record placeholder (39 bytes).
Bytes placeholder() {
    const auto carrier = PTXSendTemplates::baked(PTXTemplatePack::documentedTemplates(), 1, 2)->carrier;
    const auto layout = *PTXSendTemplates::parse(carrier);
    return {carrier.begin() + layout.volumeLane.offset, carrier.begin() + layout.volumeLane.end};
}

std::int64_t u32(const Bytes& b, std::size_t at) {
    return std::to_integer<std::int64_t>(b[at]) | (std::to_integer<std::int64_t>(b[at + 1]) << 8) |
           (std::to_integer<std::int64_t>(b[at + 2]) << 16) | (std::to_integer<std::int64_t>(b[at + 3]) << 24);
}
// The cast to 16 bits restores the sign: bytes C4 FF combine to 65476, which becomes -60.
int i16(const Bytes& b, std::size_t at) {
    return static_cast<std::int16_t>(std::to_integer<int>(b[at]) | (std::to_integer<int>(b[at + 1]) << 8));
}

// A value and the position up to which it holds. Position -1 marks the trailing value, which has
// none; stored positions are read unsigned, so the two cannot clash.
struct Record {
    int value;
    std::int64_t position;
    friend bool operator==(const Record&, const Record&) = default;
};

std::vector<Record> records(const Bytes& lane) {
    // The size at byte 3 counts from byte 7, so a 39-byte lane stores 32.
    EXPECT_EQ(u32(lane, 3) + 7, static_cast<std::int64_t>(lane.size()));
    const auto n = static_cast<std::size_t>(u32(lane, 19));
    // This length runs from byte 17 through the trailing value: 12 fixed bytes, 6 per record and 2
    // more, so 20 for one record.
    EXPECT_EQ(u32(lane, 13), static_cast<std::int64_t>(6 * n + 14));
    // The count less one sits in 16 bits, so 65,536 records are the most that fit.
    EXPECT_EQ(static_cast<std::size_t>(std::to_integer<int>(lane[25]) | (std::to_integer<int>(lane[26]) << 8)), n - 1);
    std::vector<Record> out;
    for (std::size_t k = 0; k < n; ++k) out.push_back({i16(lane, 29 + 6 * k), u32(lane, 31 + 6 * k)});
    out.push_back({i16(lane, 29 + 6 * n), -1});  // the trailing value
    return out;
}

TEST(PTXAutomationLanes, PointsBecomeRecordsOnThePlaceholder) {
    const auto t = placeholder();
    ASSERT_EQ(t.size(), 39u);
    const int restValue = i16(t, 29);
    struct Case {
        const char* name;
        std::vector<PTXAutomationPoint> points;
        bool instrument;
        std::vector<Record> want;
    };
    // Values sit one record behind their positions: points (0, 1), (900, 3), (900, 2) give
    // positions 0, 900, 900 with the values rest, 1, 3, and 2 trails. A first point away from 0
    // gains a start pair with its own value, so 5000/-60 makes two records; on an Instrument lane
    // it makes one, at 0.
    const Case cases[] = {
        {"one point past the start", {{5000, -60, 0}}, false, {{restValue, 0}, {-60, 5000}, {-60, -1}}},
        {"one point on an Instrument lane keeps the placeholder's start", {{5000, -60, 0}}, true, {{restValue, 0}, {-60, -1}}},
        {"out of order, equal positions kept in order",
         {{900, 3, 0}, {0, 1, 0}, {900, 2, 0}},
         false,
         {{restValue, 0}, {1, 900}, {3, 900}, {2, -1}}},
        {"clamped values and positions", {{0, 40000, 0}, {10, -50000, 0}}, false, {{restValue, 0}, {32767, 10}, {-32768, -1}}},
        {"a point before the start", {{-100, 7, 0}}, false, {{restValue, 0}, {7, 0}, {7, -1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto points = PTXAutomationWriter::buildLanePoints(c.points, c.instrument);
        EXPECT_EQ(records(PTXAutomationWriter::encodeLane(t, points, c.instrument)), c.want);
    }
    const auto single = PTXAutomationWriter::encodeLane(t, PTXAutomationWriter::buildLanePoints(std::vector<PTXAutomationPoint>{{5000, -60, 0}}, false), false);
    // Two records make 45 bytes, less the 7 before the counted part.
    EXPECT_EQ(u32(single, 3), 38);
    EXPECT_TRUE(std::equal(t.begin() + 7, t.begin() + 13, single.begin() + 7)) << "the placeholder's fixed bytes";
}

TEST(PTXAutomationLanes, ListsTheLaneCannotHoldAreRefused) {
    const auto message = [](const auto& call) -> std::string {
        try {
            call();
        } catch (const BuildFailure& e) {
            // Other failure codes go on to the test framework instead of passing as a message.
            if (e.code != BuildFailure::Code::build) throw;
            return e.what();
        }
        return "no error";
    };
    PTXAutomationWriter::LanePoints tooMany;
    tooMany.pairs.resize(65537);
    EXPECT_EQ(message([] { PTXAutomationWriter::buildLanePoints({}, false); }), "An automation lane needs at least one point");
    EXPECT_EQ(message([&] { PTXAutomationWriter::encodeLane(placeholder(), tooMany, false); }),
              "An automation lane holds 1 to 65,536 records, not 65537");
    // Six bytes end inside the size field, which takes bytes 3 to 6.
    EXPECT_EQ(message([] { PTXAutomationWriter::encodeLane(Bytes(6), {.pairs = {{0, 0}}}, false); }),
              "An automation lane placeholder of 6 bytes has no block header");
}

TEST(PTXAutomationLanes, TargetsApplyFromTheEndAndGrowTheirOwners) {
    Bytes c(60, std::byte{0});
    c[3] = std::byte{53};  // an owner at 0 holding everything
    const PTXAutomationWriter::AutomationTarget early{.offset = 10, .length = 4, .bytes = Bytes(6, std::byte{1}), .ancestorOffsets = {0}};
    const PTXAutomationWriter::AutomationTarget late{.offset = 40, .length = 4, .bytes = Bytes(9, std::byte{2}), .ancestorOffsets = {0}};
    // Both offsets refer to the unchanged buffer, so the lane at 40 goes in first and 10 stays
    // valid. The lanes grow by 2 and 5: the buffer goes from 60 to 67 bytes, the owner's size from
    // 53 to 60.
    PTXAutomationWriter::applyLaneTargets(c, {early, late});
    EXPECT_EQ(c.size(), 67u);
    EXPECT_EQ(u32(c, 3), 60) << "the owner grew by both";
    EXPECT_EQ(std::to_integer<int>(c[10]), 1);
    EXPECT_EQ(std::to_integer<int>(c[42]), 2) << "the later lane moved by the earlier growth";
}

}  // namespace
