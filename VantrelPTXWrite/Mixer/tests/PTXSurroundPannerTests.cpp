#include "VantrelPTXWrite/Mixer/PTXSurroundPanner.h"

#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Mixer/PTXAutomationLanes.h"
#include "VantrelPTXWrite/Mixer/PTXChannelFormatCodes.h"
#include "VantrelPTXWrite/Mixer/PTXSendTemplates.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using Bytes = std::vector<std::byte>;
using Entry = PTXStructureIndex::Entry;
using Points = std::vector<PTXLayoutPlan::Point>;
using ::testing::HasSubstr;

std::int64_t u32At(std::span<const std::byte> b, std::int64_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | std::to_integer<std::uint8_t>(b[static_cast<std::size_t>(at + i)]);
    return v;
}

const TemplatePack& embedded() {
    static const TemplatePack pack = PTXTemplatePack::documentedTemplates();
    return pack;
}

Bytes fullPanner() { return *PTXSurroundPanWriter::fullPannerTemplate(embedded()); }

// The lanes of the 14 slots of a pan owner (empty for an absent slot).
std::vector<Bytes> lanesOf(std::span<const std::byte> owner) {
    std::vector<Bytes> lanes;
    std::int64_t at = 9;
    while (lanes.size() < 14 && at < static_cast<std::int64_t>(owner.size())) {
        if (owner[static_cast<std::size_t>(at)] == std::byte{0}) {
            lanes.emplace_back();
            ++at;
            continue;
        }
        const auto lane = Entry::read(owner, at + 1);
        EXPECT_TRUE(lane);
        if (!lane) break;
        lanes.emplace_back(owner.begin() + lane->offset, owner.begin() + lane->end);
        at = lane->end;
    }
    return lanes;
}

// A lane's record count and trailing value.
std::pair<std::int64_t, std::int16_t> restOf(const Bytes& lane) {
    const auto n = u32At(lane, 19);
    const auto at = static_cast<std::size_t>(29 + 6 * n);
    return {n, static_cast<std::int16_t>(std::to_integer<int>(lane[at]) | std::to_integer<int>(lane[at + 1]) << 8)};
}

Bytes laneAt(std::int64_t value, std::int64_t position = 0) {
    const Points points{{.position = 0, .value = value}, {.position = position, .value = value + 1}};
    return PTXAutomationWriter::encodeLane(lanesOf(fullPanner())[0],
                                           PTXAutomationWriter::buildLanePoints(position ? points : Points{points[0]}, false),
                                           false);
}

// A compact pan owner: the given lanes in slots 0 and 1 (empty: absent), the rest absent.
Bytes compactOwner(const Bytes& front, const Bytes& rear) {
    Bytes owner{std::byte{0x5A}, std::byte{2}, std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0},
                std::byte{0x0C}, std::byte{0x26}};
    for (const Bytes* lane : {&front, &rear}) {
        owner.push_back(static_cast<std::byte>(lane->empty() ? 0 : 1));
        owner.insert(owner.end(), lane->begin(), lane->end());
    }
    owner.insert(owner.end(), 12, std::byte{0});
    const auto size = static_cast<std::uint32_t>(owner.size() - 7);
    for (int i = 0; i < 4; ++i) owner[3 + static_cast<std::size_t>(i)] = static_cast<std::byte>((size >> (8 * i)) & 0xFF);
    return owner;
}

// The default panner: a whole block of 14 one-record lanes of 39 bytes, resting at the
// documented defaults; a pack without it, or with other bytes under its id, has none.
TEST(PTXSurroundPanner, TheDefaultPannerIsCompletedOrAbsent) {
    const Bytes full = fullPanner();
    ASSERT_EQ(full.size(), 569u);
    EXPECT_EQ(u32At(full, 3), 562);
    const auto lanes = lanesOf(full);
    ASSERT_EQ(lanes.size(), 14u);
    const std::int16_t resting[14] = {-100, -100, 100, 100, 100, 100, 100, 100, 0, 0, 1, 0, 0, 0};
    for (std::size_t k = 0; k < 14; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(lanes[k].size(), 39u);
        EXPECT_EQ(restOf(lanes[k]), (std::pair<std::int64_t, std::int16_t>{1, resting[k]}));
    }

    TemplatePack without = embedded();
    std::erase_if(without.templates, [](const auto& e) { return e.id == PTXSurroundPanWriter::kDefaultPannerID; });
    EXPECT_FALSE(PTXSurroundPanWriter::fullPannerTemplate(without));
    for (const std::size_t at : {std::size_t{0}, std::size_t{7}, std::size_t{3}}) {
        TemplatePack bent = embedded();
        for (auto& e : bent.templates)
            if (e.id == PTXSurroundPanWriter::kDefaultPannerID) e.bytes[at] = std::byte{0x11};
        EXPECT_FALSE(PTXSurroundPanWriter::fullPannerTemplate(bent)) << "byte " << at;
    }
}

// A compact owner becomes a full one seeded from itself, by the side it serves: its own
// front and rear pan lanes stay (the rear takes the front's when it has only the front);
// where it has none they rest at the side's position, never hard left for every owner.
// Lanes 2 to 13 are the default panner's.
TEST(PTXSurroundPanner, ExpandedOwnersAreSeededFromTheOwnerTheyReplaceBySide) {
    using Side = PTXSurroundPanWriter::Side;
    const Bytes automated = laneAt(-20, 48000);
    struct Case {
        const char* what;
        Bytes front, rear;
        Side side;
        Bytes wantFront, wantRear;
    };
    const Case cases[] = {
        {"no lanes, left", {}, {}, Side::left, laneAt(-100), laneAt(-100)},
        {"no lanes, right", {}, {}, Side::right, laneAt(100), laneAt(100)},
        {"no lanes, mono source", {}, {}, Side::centre, laneAt(0), laneAt(0)},
        {"its front only, automated", automated, {}, Side::right, automated, automated},
        {"front and rear of its own", laneAt(-20), laneAt(30), Side::left, laneAt(-20), laneAt(30)},
    };
    const auto defaults = lanesOf(fullPanner());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto owner = PTXSurroundPanWriter::expandedOwner(fullPanner(), compactOwner(c.front, c.rear), c.side);
        ASSERT_TRUE(owner);
        EXPECT_EQ(u32At(*owner, 3) + 7, static_cast<std::int64_t>(owner->size()));
        const auto lanes = lanesOf(*owner);
        ASSERT_EQ(lanes.size(), 14u);
        EXPECT_EQ(lanes[0], c.wantFront);
        EXPECT_EQ(lanes[1], c.wantRear);
        for (std::size_t k = 2; k < 14; ++k) EXPECT_EQ(lanes[k], defaults[k]) << k;
    }
    Bytes notAnOwner = compactOwner({}, {});
    notAnOwner[7] = std::byte{0x0D};
    EXPECT_FALSE(PTXSurroundPanWriter::expandedOwner(fullPanner(), notAnOwner, Side::left));
}

// The panner's lanes: the front and rear pan of each side come from the track's pan
// where the surround lanes give none; a 3.0 panner ("position") takes nothing more.
TEST(PTXSurroundPanner, FrontAndRearPanFollowTheTracksPan) {
    PTXLayoutPlan::TrackRow row{.name = "Pad", .format = "stereo"};
    row.staticPan = -30;
    row.staticRightPan = 40;
    row.surroundPanLanes = {{"rear_pan", Points{{.position = 0, .value = 5}}}};
    auto lanes = PTXSurroundPanWriter::pannerLanes(row);
    EXPECT_EQ(lanes.at("front_pan"), (Points{{.position = 0, .value = -30}}));
    EXPECT_EQ(lanes.at("rear_pan"), (Points{{.position = 0, .value = 5}}));
    EXPECT_EQ(lanes.at("front_pan_r"), (Points{{.position = 0, .value = 40}}));
    EXPECT_EQ(lanes.at("rear_pan_r"), (Points{{.position = 0, .value = 40}}));

    row.panLane = Points{{.position = 0, .value = 10}, {.position = 100, .value = 20}};
    lanes = PTXSurroundPanWriter::pannerLanes(row);
    EXPECT_EQ(lanes.at("front_pan"), *row.panLane);
    EXPECT_EQ(lanes.at("front_pan_r"), *row.panLane) << "one pan lane for both sides";

    row.format = "mono";
    EXPECT_FALSE(PTXSurroundPanWriter::pannerLanes(row).contains("front_pan_r"));
    row.surroundPanLanes = {{"position", Points{{.position = 0, .value = 5}}}};
    EXPECT_EQ(PTXSurroundPanWriter::pannerLanes(row).size(), 1u);
}

// What keeps a surround panner from being written is a note, and the container stays as it was.
TEST(PTXSurroundPanner, APannerThatCannotBeWrittenIsANote) {
    PTXLayoutPlan plan;
    plan.routingCatalog["Stereo Bus"] = {.name = "Stereo Bus", .rowKind = *PTXChannelFormatCodes::formatCode("stereo")};
    plan.routingCatalog["5.1 Bus"] = {.name = "5.1 Bus", .rowKind = *PTXChannelFormatCodes::formatCode("5.1")};
    struct Case {
        const char* what;
        std::optional<std::string> output;
        bool withTemplate;
        std::string said;
    };
    const Case cases[] = {
        {"no output", std::nullopt, true, "it has no output."},
        {"no such bus", std::string("Gone"), true, "its output 'Gone' is no bus of the session."},
        {"a stereo bus", std::string("Stereo Bus"), true, "its output 'Stereo Bus' is not a surround bus."},
        {"no default panner", std::string("5.1 Bus"), false, "holds no default surround panner ('ptx.surround.default')"},
    };
    const Bytes bare(40, std::byte{0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PTXLayoutPlan::TrackRow row{.name = "Pad", .format = "stereo"};
        row.output = c.output;
        row.hasSurroundPan = true;
        Bytes container = bare;
        const auto note = PTXSurroundPanWriter::writeSurroundPanner(
            container, row, plan, c.withTemplate ? std::optional<Bytes>(fullPanner()) : std::nullopt);
        ASSERT_TRUE(note);
        EXPECT_THAT(*note, HasSubstr("Track 'Pad': its surround panner is not written: "));
        EXPECT_THAT(*note, HasSubstr(c.said));
        EXPECT_EQ(container, bare);
        row.hasSurroundPan = false;
        EXPECT_FALSE(PTXSurroundPanWriter::writeSurroundPanner(container, row, plan, fullPanner()));
    }
}

// The documented send carrier of a source width and destination code.
Bytes carrierOf(int source, std::uint8_t code) { return PTXSendTemplates::baked(embedded(), code, source)->carrier; }

Bytes ownerBytes(const Bytes& carrier, std::size_t o) {
    const auto layout = PTXSendTemplates::parse(carrier);
    EXPECT_TRUE(layout);
    if (!layout) return {};
    const auto& owner = layout->panOwners[o];
    return Bytes(carrier.begin() + owner.offset, carrier.begin() + owner.end);
}

// A send carrier's compact pan owners become full ones seeded by the side they
// serve, its full ones stay, and only the carrier's own size grows: the carrier
// still parses, and every lane of the compact owner beyond its own two is the
// default panner's.
TEST(PTXSurroundPanner, ASendCarriersCompactOwnersBecomeFullOnes) {
    using Side = PTXSurroundPanWriter::Side;
    struct Case {
        const char* what;
        int source;
        std::uint8_t code;
        const char* format;
        bool expanded[2];
        Side sides[2];
    };
    const Case cases[] = {
        {"mono source to 5.1: the second owner is compact", 1, 6, "mono", {false, true}, {Side::centre, Side::centre}},
        {"mono source to 7.1: an owner without lanes", 1, 14, "mono", {false, true}, {Side::centre, Side::centre}},
        {"stereo source, both owners compact (a mono bus's carrier)", 2, 0, "stereo", {true, true}, {Side::left, Side::right}},
        {"stereo source to 5.1: both owners full already", 2, 6, "stereo", {false, false}, {Side::left, Side::right}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes before = carrierOf(c.source, c.code);
        Bytes carrier = before;
        const PTXLayoutPlan::TrackRow row{.name = "Pad", .format = c.format};
        PTXSurroundPanWriter::expandSendPanner(carrier, row, 3, fullPanner());
        const auto layout = PTXSendTemplates::parse(carrier);
        ASSERT_TRUE(layout);
        EXPECT_EQ(u32At(carrier, 3) + 7, static_cast<std::int64_t>(carrier.size()));
        std::int64_t growth = 0;
        for (std::size_t o = 0; o < 2; ++o) {
            SCOPED_TRACE(o);
            const Bytes old = ownerBytes(before, o);
            const Bytes now = ownerBytes(carrier, o);
            if (!c.expanded[o]) {
                EXPECT_EQ(now, old);
                continue;
            }
            EXPECT_EQ(now, *PTXSurroundPanWriter::expandedOwner(fullPanner(), old, c.sides[o]));
            EXPECT_EQ(lanesOf(now).size(), 14u);
            growth += static_cast<std::int64_t>(now.size()) - static_cast<std::int64_t>(old.size());
        }
        EXPECT_EQ(static_cast<std::int64_t>(carrier.size() - before.size()), growth);
    }
}

// What keeps a send's panner from being expanded is a fault naming the track and
// the slot, raised before the carrier changes; a carrier of full owners needs no
// default panner.
TEST(PTXSurroundPanner, ASendPannerThatCannotBeExpandedIsAFault) {
    const PTXLayoutPlan::TrackRow row{.name = "Pad", .format = "mono"};
    Bytes full = carrierOf(2, 6);
    const Bytes fullBefore = full;
    EXPECT_NO_THROW(PTXSurroundPanWriter::expandSendPanner(full, row, 3, std::nullopt));
    EXPECT_EQ(full, fullBefore);

    Bytes cut = carrierOf(1, 6);
    cut.resize(cut.size() - 30);
    struct Case {
        const char* what;
        Bytes carrier;
        std::optional<Bytes> panner;
        const char* said;
    };
    const Case cases[] = {
        {"a compact owner and no default panner", carrierOf(1, 6), std::nullopt, "(full send-panner template is unavailable)"},
        {"a carrier that does not parse", cut, fullPanner(), "(send slot 3 panner is missing)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes carrier = c.carrier;
        try {
            PTXSurroundPanWriter::expandSendPanner(carrier, row, 3, c.panner);
            ADD_FAILURE() << "no fault";
        } catch (const BuildFailure& fault) {
            if (fault.code != BuildFailure::Code::layout) throw;
            EXPECT_EQ(fault.kind, BuildFailure::Kind::unexpectedLayout);
            EXPECT_THAT(fault.what(), HasSubstr("track 'Pad'"));
            EXPECT_THAT(fault.what(), HasSubstr(c.said));
        }
        EXPECT_EQ(carrier, c.carrier);
    }
}

}  // namespace
