/*
 * Checks which markers preparation refuses, by message, and how built events declare, reference
 * and number themselves, by reading words at computed offsets. The inputs are made up in place, so
 * no project is parsed.
 */
#include "VantrelSteinbergTarget/Markers/CPRMarkerTracks.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Gives the refusal's message, or an empty string when the markers are accepted. Other exception
// types pass through and fail the test. The tempo map has no anchors, so 120 bpm applies.
std::string errorOf(const std::vector<CPRMarkerSpec>& markers, bool linear) {
    try {
        (void)CPRMarkerTracks::prepareLaneMarkers(markers, linear, {}, 120.0);
    } catch (const CPRError& error) {
        return error.what();
    }
    return "";
}

TEST(CPRMarkerTracks, MarkersThatCannotBeWrittenAreRefusedByName) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* label;
        CPRMarkerSpec marker;
        bool linear;
        std::string message;  // empty: accepted
    };
    // The tick cases need a musical lane: a linear one ignores ticks and would accept both D and F
    // as points at 0.
    const Case cases[] = {
        {"negative colour", {.name = "A", .positionSeconds = 1, .colorIndex = -1}, true, "marker \"A\": colour index -1 is negative"},
        {"NaN position", {.name = "B", .positionSeconds = nan}, true, "marker \"B\": its position is not a finite number"},
        {"infinite end", {.name = "C", .positionSeconds = 1, .endSeconds = inf}, true, "marker \"C\": its end is not a finite number"},
        {"NaN ticks", {.name = "D", .positionTicks = nan}, false, "marker \"D\": its position is not a finite number"},
        {"range ending at its start", {.name = "E", .positionSeconds = 2, .endSeconds = 2}, true,
         "marker \"E\": a range must end after it starts"},
        {"range ending before it starts", {.name = "F", .positionTicks = 960, .endTicks = 480}, false,
         "marker \"F\": a range must end after it starts"},
        {"no position: the project start", {.name = "G"}, true, ""},
        {"colour 0", {.name = "H", .positionSeconds = 0, .colorIndex = 0}, true, ""},
    };
    for (const auto& c : cases) {
        // The expected text is searched for within the message, so wording around it does not
        // matter.
        const auto message = errorOf({c.marker}, c.linear);
        if (c.message.empty())
            EXPECT_EQ(message, "") << c.label;
        else
            EXPECT_NE(message.find(c.message), std::string::npos) << c.label << ": " << message;
    }
}

// The first point and the first range marker of a build declare their classes in full;
// every later one, in the same call or a later lane, refers back to that declaration.
TEST(CPRMarkerTracks, EachKindIsDeclaredOnceAndReferredToAfterwards) {
    // R is given first but starts last, which tells sorted order apart from input order.
    const std::vector<CPRPreparedMarker> markers = {
        {.name = "R", .start = 5, .end = 6, .endAbsent = false}, {.name = "P", .start = 1}, {.name = "Q", .start = 2}};
    CPRMarkerClassState state;
    // The attributes position must not lie before the origin, or building its reference word would
    // throw.
    const std::int64_t origin = 232, position = 10'000, attributes = 900;
    const auto events = CPRMarkerTracks::buildMarkerEvents(markers, position, attributes, origin, state);
    ASSERT_TRUE(state.pointMarkerDeclaration && state.rangeMarkerDeclaration);
    EXPECT_EQ(*state.pointMarkerDeclaration, position) << "P sorts first and declares MMarkerEvent";
    EXPECT_EQ(readUInt32BE(events, 0), 0xFFFFFFFFu);
    // P: head 4 + 4 + 13 + 2, size 4, body. Q follows and refers back to P's declaration.
    const auto pSize = static_cast<std::int64_t>(readUInt32BE(events, 23));
    // P's body is 65 bytes (9 for the name, 56 for the rest), so Q begins at 23 + 4 + 65 = 92.
    const auto q = 27 + pSize;
    EXPECT_EQ(readUInt32BE(events, q), 0x80000000u | static_cast<std::uint32_t>(position - origin));
    // Same state, new position: the reference must still name the declaration at 10,000, not this
    // lane's own start at 20,000.
    const auto later = CPRMarkerTracks::buildMarkerEvents({{.name = "S", .start = 0}}, 20'000, attributes, origin, state);
    EXPECT_EQ(readUInt32BE(later, 0), 0x80000000u | static_cast<std::uint32_t>(position - origin));
    // Identifiers follow the sorted order: P 1, Q 2, R 3.
    const auto identifierOf = [&](std::int64_t event, std::int64_t head, std::size_t nameLength) {
        // Skips the head, the event size, the name's length field, the name and its four closing
        // bytes: 23 + 4 + 4 + 1 + 4 = 36 for P.
        return readUInt32BE(events, event + head + 4 + 4 + static_cast<std::int64_t>(nameLength) + 4);
    };
    // The head is 23 bytes where the class is declared in full and 4 where it is a reference word.
    EXPECT_EQ(identifierOf(0, 23, 1), 1u);
    EXPECT_EQ(identifierOf(q, 4, 1), 2u);
}

}  // namespace
