/*
 * Checks two in-place byte edits by PTXRoutingWriter on small hand-built block trees: a track's
 * output flags and a hidden track's display bytes. Each test keeps a copy from before the call and
 * compares with it afterwards, so a stray write fails as well as a wrong value. The marker values
 * 7 and 9 differ from the 0 and 1 the edits leave behind, which makes a change visible.
 */
#include "VantrelPTXWrite/Mixer/PTXTrackStateBytes.h"

#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <gtest/gtest.h>

namespace {

using namespace PTXTestSessions;

// A 0x2038 carrier whose payload starts with an empty 0x2037 block, followed by
// the two flag bytes (7 7), twice.
Bytes flagsContainer() {
    Bytes payload = block(1, 0x2037, {});
    append(payload, bytes({7, 7}));
    Bytes inner = block(2, 0x2038, payload);
    Bytes body = inner;
    // The second, identical carrier starts at 29 with its flags at 47 and 48; a writer that did
    // not stop at the first match would change those too.
    append(body, inner);
    return block(3, 0x2621, body);
}

TEST(PTXTrackStateBytes, OutputFlagsFollowTheKindAndTheSurroundPanner) {
    const auto base = flagsContainer();
    // The first carrier starts at 9: its empty block at 18, the flags at 27 and 28.
    struct Case {
        const char* name;
        PTXLayoutPlan::TrackRow row;
        int first, second;
    };
    // 7 is the starting value, so an expected 7 means the flag keeps it; video keeps both even
    // with a surround panner.
    const Case cases[] = {
        {"audio without a surround panner", {.kind = "audio"}, 7, 0},
        {"aux with a surround panner", {.kind = "aux", .hasSurroundPan = true}, 7, 1},
        {"Instrument", {.kind = "Instrument"}, 1, 1},
        {"folder", {.kind = "folder"}, 7, 7},
        {"video", {.kind = "video", .hasSurroundPan = true}, 7, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = base;
        PTXRoutingWriter::writeTrackRouting(bytes, c.row);
        EXPECT_EQ(std::to_integer<int>(bytes[27]), c.first);
        EXPECT_EQ(std::to_integer<int>(bytes[28]), c.second);
        auto rest = bytes;
        rest[27] = base[27];
        rest[28] = base[28];
        EXPECT_EQ(rest, base) << "only the first match is written";
    }
    // Without a 0x2038 carrier the bytes must come back as they were, even for the kind that
    // changes both flags above.
    auto without = block(3, 0x2621, bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
    const auto before = without;
    PTXRoutingWriter::writeTrackRouting(without, {.kind = "Instrument"});
    EXPECT_EQ(without, before);
}

// 0x200B > 0x200A > 0x2015, each padded to `size` bytes of payload.
Bytes displayContainer(std::size_t size) {
    Bytes record;
    appendZeros(record, size);
    // Behind the nine-byte header of the 0x2015 block, payload 19 and 20 are its bytes 28 and 29;
    // `size` must therefore be at least 21.
    record[19] = std::byte{9};  // D + 28 and D + 29 lie at payload 19 and 20
    record[20] = std::byte{9};
    Bytes level2 = block(1, 0x2015, record);
    appendZeros(level2, size);
    Bytes level1 = block(1, 0x200A, level2);
    appendZeros(level1, 16);
    return block(3, 0x2621, block(1, 0x200B, level1));
}

TEST(PTXTrackStateBytes, AHiddenTrackLosesItsDisplayBytes) {
    auto c = displayContainer(120);
    const auto before = c;
    PTXRoutingWriter::clearHiddenTrackDisplay(c, 0, static_cast<std::int64_t>(c.size()));
    std::size_t changed = 0;
    for (std::size_t i = 0; i < c.size(); ++i)
        if (c[i] != before[i]) {
            ++changed;
            EXPECT_EQ(std::to_integer<int>(c[i]), 0);
        }
    EXPECT_EQ(changed, 2u);
    auto small = displayContainer(40);
    const auto smallBefore = small;
    PTXRoutingWriter::clearHiddenTrackDisplay(small, 0, static_cast<std::int64_t>(small.size()));
    EXPECT_EQ(small, smallBefore) << "records of 100 bytes or less are not the display record";
}

}  // namespace
