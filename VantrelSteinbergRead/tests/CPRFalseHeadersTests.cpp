#include "VantrelSteinbergRead/Container/CPRFalseHeaders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using CPRFalseHeaders::PlacedObject;
using CPRObjectIndex::Header;

// A class reference header at `at` with a size of `size`: the word, the size, the content.
Header referenceHeaderAt(std::int64_t at, std::int64_t size) { return {at + 4, at + 8, at + 8 + size}; }

TEST(CPRFalseHeaders, AHeaderMayStartAtAnOwnersReferenceFieldButNotElsewhereAcrossIt) {
    EXPECT_EQ(CPRFalseHeaders::referenceFieldOf("AudioCluster", 100), 100);
    EXPECT_EQ(CPRFalseHeaders::referenceFieldOf("AudioFile", 100), 118);
    EXPECT_EQ(CPRFalseHeaders::referenceFieldOf("AClusterSegment", 100), 100);
    EXPECT_EQ(CPRFalseHeaders::referenceFieldOf("MAudioEvent", 100), 126);
    EXPECT_EQ(CPRFalseHeaders::referenceFieldOf("AudioClusterX", 100), -1);
    EXPECT_EQ(CPRFalseHeaders::referenceFieldOf("", 100), -1);

    // The field is [200, 204); a header reads 8 bytes (its word and its size).
    struct Case {
        const char* name;
        std::int64_t at;
        bool data;
    };
    const Case cases[] = {
        {"at the field", 200, false},
        {"ending where the field starts", 192, false},
        {"its size's last byte on the field's first", 193, true},
        {"two bytes into the field", 202, true},
        {"on the field's last byte", 203, true},
        {"right after the field", 204, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CPRFalseHeaders::isFalseHeader({}, 200, c.at, referenceHeaderAt(c.at, 1)), c.data);
    }
    EXPECT_FALSE(CPRFalseHeaders::isFalseHeader({}, -1, 202, referenceHeaderAt(202, 1)));
}

TEST(CPRFalseHeaders, AHeaderThatCannotStandBesideAPlacedObjectIsData) {
    // A placed object framed [100, 110) with content to 200, holding one framed [120, 130)
    // with content to 150.
    const std::vector<PlacedObject> placed{{100, 110, 200}, {120, 130, 150}};
    struct Case {
        const char* name;
        std::int64_t at;
        std::int64_t size;
        bool data;
    };
    const Case cases[] = {
        {"inside the content, before the nested object", 110, 2, false},
        {"holding the nested object whole", 111, 40, false},
        {"starting inside the outer frame", 104, 2, true},
        {"starting inside the nested frame", 125, 2, true},
        {"the nested frame starting inside its header", 115, 20, true},
        {"the nested object ending past it", 111, 20, true},
        {"after both, inside the outer content", 150, 20, false},
        {"running past the outer object", 150, 60, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CPRFalseHeaders::isFalseHeader(placed, -1, c.at, referenceHeaderAt(c.at, c.size)), c.data);
    }
}

// A walk asks about ascending positions and the search goes on from where the last one
// stopped: over placed objects side by side, nested and starting at one position, every
// position and size gets the answer the search of the whole list gives.
TEST(CPRFalseHeaders, TheSearchGoingOnFromTheLastPositionAnswersAsTheWholeSearch) {
    std::vector<PlacedObject> placed;
    for (std::int64_t k = 0; k < 40; ++k) {
        const auto at = 100 + 37 * k;
        placed.push_back({at, at + 8, at + 30});
        if (k % 3 == 0) placed.push_back({at + 10, at + 18, at + 25});  // nested
        if (k % 7 == 0) placed.push_back({at + 10, at + 14, at + 16});  // nested at the same header, ends first
    }
    std::sort(placed.begin(), placed.end(), [](const PlacedObject& a, const PlacedObject& b) {
        return a.header != b.header ? a.header < b.header : a.end > b.end;
    });
    int data = 0;
    for (const std::int64_t size : {1, 3, 12, 40, 400}) {
        std::size_t searchedTo = 0;
        for (std::int64_t at = 0; at < 1700; ++at) {
            SCOPED_TRACE(std::to_string(at) + " size " + std::to_string(size));
            const auto header = referenceHeaderAt(at, size);
            const bool whole = CPRFalseHeaders::isFalseHeader(placed, -1, at, header);
            ASSERT_EQ(CPRFalseHeaders::isFalseHeader(placed, -1, at, header, searchedTo), whole);
            data += whole;
        }
    }
    EXPECT_GT(data, 1000);
}

// A walk passes over the content of objects it found and the bytes that head nothing, so
// the positions it asks about ascend in steps of any length: the answer told from the next
// placed object alone, and the search from where the last one stopped, are those of the search
// of the whole list, over seeded placed objects (side by side, nested, sharing a header) and
// positions.
TEST(CPRFalseHeaders, PositionsAskedInAscendingStepsAreAnsweredAsByTheWholeSearch) {
    int data = 0;
    int sound = 0;
    for (unsigned seed = 0; seed < 16; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const auto below = [&](std::int64_t count) { return static_cast<std::int64_t>(random() % count); };
        std::vector<PlacedObject> placed;
        for (std::int64_t at = below(40), length = 0; at < 4000; at += length + below(60)) {
            length = 9 + below(200);
            placed.push_back({at, at + 8, at + length});
            if (below(3) == 0) placed.push_back({at + 8, at + 12, at + 12 + below(length - 12)});
            if (below(5) == 0) placed.push_back({at, at + 4, at + 6});
        }
        std::sort(placed.begin(), placed.end(), [](const PlacedObject& a, const PlacedObject& b) {
            return a.header != b.header ? a.header < b.header : a.end > b.end;
        });
        std::size_t searchedTo = 0;
        for (std::int64_t at = below(8); at < 4400; at += 1 + (below(4) == 0 ? below(300) : below(6))) {
            const auto header = referenceHeaderAt(at, 1 + (below(3) == 0 ? below(600) : below(24)));
            const auto field = below(4) == 0 ? at - 3 + below(7) : std::int64_t{-1};
            const bool whole = CPRFalseHeaders::isFalseHeader(placed, field, at, header);
            ASSERT_EQ(CPRFalseHeaders::isFalseHeader(placed, field, at, header, searchedTo), whole) << at;
            data += whole;
            sound += !whole;
        }
    }
    EXPECT_GT(data, 500);
    EXPECT_GT(sound, 500);
}

}  // namespace
