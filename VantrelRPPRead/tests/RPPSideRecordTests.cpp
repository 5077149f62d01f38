#include "VantrelRPPRead/RPPSideRecord.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

struct Group {
    std::vector<std::string> names;
    int count = 7;
    friend bool operator==(const Group&, const Group&) = default;
};

using Side = RPPSideRecord<Group>;

// A record reads, compares and copies by its group's values: one never written
// is the same as one written with the defaults, and unlike one written with
// anything else.
TEST(RPPSideRecordTests, ComparesByValuesWhetherWrittenOrNot) {
    const Side never;
    EXPECT_FALSE(never.held());
    EXPECT_EQ(never.get(), Group{});

    Side defaults;
    defaults.edit();
    EXPECT_TRUE(defaults.held());
    EXPECT_EQ(never, defaults);
    EXPECT_EQ(defaults, never);

    struct Case {
        const char* what;
        Group group;
    };
    const std::vector<Case> cases{
        {"a name", Group{.names = {"a"}}},
        {"an empty name", Group{.names = {""}}},
        {"another count", Group{.count = 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Side written(c.group);
        EXPECT_EQ(written.get(), c.group);
        EXPECT_NE(written, never);
        EXPECT_NE(never, written);
        EXPECT_NE(written, defaults);
        EXPECT_EQ(written, Side(c.group));
    }
}

// Copies own their group: a write to one leaves the other as it was, a copy of
// a record never written allocates nothing, and assigning a record to itself
// or over a written one keeps the source's values.
TEST(RPPSideRecordTests, CopiesAreIndependent) {
    Side original(Group{.names = {"first"}});
    Side copy = original;
    copy.edit().names.push_back("second");
    EXPECT_EQ(original.get().names, std::vector<std::string>{"first"});
    EXPECT_EQ(copy.get().names, (std::vector<std::string>{"first", "second"}));

    Side assigned(Group{.count = 1});
    assigned = original;
    original.edit().count = 2;
    EXPECT_EQ(assigned.get(), Group{.names = {"first"}});

    const Side never;
    Side fromNever = never;
    EXPECT_FALSE(fromNever.held());
    assigned = never;
    EXPECT_FALSE(assigned.held());
    EXPECT_EQ(assigned, never);

    Side& self = copy;
    copy = self;
    EXPECT_EQ(copy.get().names, (std::vector<std::string>{"first", "second"}));

    Side moved = std::move(copy);
    EXPECT_EQ(moved.get().names, (std::vector<std::string>{"first", "second"}));
}

}  // namespace
