/*
 * Runs each case in both directions, from seconds to ticks and back, then checks that times
 * without a 64-bit tick position throw.
 */
#include "VantrelPTXWrite/Spec/PTXSpecTime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

TEST(PTXSpecTime, SecondsToTicksThroughTheTempoMap) {
    const std::vector<PTXTempoPointSpec> none;
    // Deliberately out of order, since the conversion has to sort the map itself.
    const std::vector<PTXTempoPointSpec> slowThenFast = {{.tick = 960000, .bpm = 120}, {.tick = 0, .bpm = 60}};
    // Going back from 0, the 60 BPM point is reached at -1 s; before it the first tempo still
    // holds, so -2 s is -1,920,000.
    const std::vector<PTXTempoPointSpec> beforeZero = {{.tick = -960000, .bpm = 60}, {.tick = 0, .bpm = 120}};
    struct Case {
        const char* name;
        const std::vector<PTXTempoPointSpec>* map;
        double seconds;
        std::int64_t ticks;
    };
    const Case cases[] = {
        {"empty map: 120 BPM", &none, 1.0, 1'920'000},
        {"first segment", &slowThenFast, 1.0, 960'000},
        {"into the second segment", &slowThenFast, 1.5, 1'920'000},
        {"before the map at the first tempo", &slowThenFast, -1.0, -960'000},
        {"a point before zero", &beforeZero, -0.5, -480'000},
        {"past the point before zero", &beforeZero, -2.0, -1'920'000},
        {"half a tick rounds away from zero", &none, 0.5 / 1'920'000, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(convertSecondsToTicks(c.seconds, *c.map), c.ticks);
        // Rounding moves a time by up to half a tick, about 0.26 microseconds at 120 BPM, which
        // the tolerance covers.
        EXPECT_NEAR(convertTicksToSeconds(c.ticks, *c.map), c.seconds, 1e-6);
    }
    EXPECT_THAT([&] { convertSecondsToTicks(std::numeric_limits<double>::infinity(), none); },
                testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::time)));
    // Finite, but far above 2^63 once turned into ticks.
    EXPECT_THAT([&] { convertSecondsToTicks(1e30, none); },
                testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::time)));
}

}  // namespace
