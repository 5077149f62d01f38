#include "VantrelPTXWrite/Tracks/PTXTrackContainerWriter.h"

#include "VantrelPTXRead/testsupport/PTXTestSessions.h"
#include "VantrelPTXWrite/Layout/PTXLayoutPlan.h"

#include <gtest/gtest.h>

namespace {

using namespace PTXTestSessions;
namespace C = PTXTrackContainerWriter;

std::uint32_t u32At(const Bytes& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | std::to_integer<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

std::string failure(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// A declared size must say the container's length when a trailer follows it and
// its length - 7 otherwise; the two shapes the templates use are brought there.
TEST(PTXTrackContainerWriter, DeclaredSpan) {
    const struct {
        std::uint32_t declared;
        bool trailer;
        std::optional<std::uint32_t> result;  // nothing: refused
    } cases[] = {
        {93, false, 93}, {100, false, 93}, {100, true, 100}, {93, true, 100}, {92, true, std::nullopt}, {95, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.declared) + (c.trailer ? " with trailer" : ""));
        Bytes t = blockWithSize(1, c.declared, 0x261c, Bytes(91, std::byte{0}));
        const auto message = failure([&] { C::normalizeDeclaredSpan(t, "Gtr", c.trailer); });
        if (c.result) {
            EXPECT_EQ(message, "");
            EXPECT_EQ(u32At(t, 3), *c.result);
        } else {
            EXPECT_EQ(message, "Lane container of track 'Gtr' has an unexpected layout (declared span " +
                                   std::to_string(c.declared + 7) + " does not tile composed span " +
                                   std::to_string(100 + (c.trailer ? 7 : 0)) +
                                   ") \u2014 the embedded template changed without updating its plan metadata.");
        }
    }
    Bytes headless(20, std::byte{0});
    EXPECT_NE(failure([&] { C::normalizeDeclaredSpan(headless, "Gtr", false); }).find("container header is missing"),
              std::string::npos);
}

// The name replaced and every block that holds the name field resized by the growth.
TEST(PTXTrackContainerWriter, NameReplacement) {
    Bytes state;
    appendU32(state, 7);
    for (const char c : std::string("Audio 1")) state.push_back(static_cast<std::byte>(c));
    appendZeros(state, 20);
    Bytes payload(18, std::byte{0});
    append(payload, block(9, 0x2619, state));
    auto t = block(1, 0x261c, payload);
    // The name field of an audio container starts at 36.
    ASSERT_EQ(u32At(t, 36), 7u);
    const auto rowSize = u32At(t, 3), stateSize = u32At(t, 27 + 3);
    EXPECT_EQ(C::replaceName(t, "audio", "Lead Vocal", "Lead Vocal"), 3);
    EXPECT_EQ(u32At(t, 36), 10u);
    EXPECT_EQ(u32At(t, 3), rowSize + 3);
    EXPECT_EQ(u32At(t, 27 + 3), stateSize + 3);
    EXPECT_EQ(C::replaceName(t, "audio", "", "x"), -10);
    EXPECT_EQ(u32At(t, 3), rowSize - 7);

    auto bad = t;
    bad[36] = std::byte{0};
    EXPECT_NE(failure([&] { C::replaceName(bad, "audio", "A", "A"); }).find("declared container-name field has invalid length"),
              std::string::npos);
}

TEST(PTXTrackContainerWriter, SitesMoveWithInsertionsAndTheName) {
    const std::vector<std::int64_t> sites{50, 300, 900};
    const std::vector<std::pair<std::int64_t, std::int64_t>> scaffold{{280, 70}, {600, 90}};
    EXPECT_EQ(C::shiftedSites(sites, scaffold, -4), (std::vector<std::int64_t>{46, 366, 1056}));
    EXPECT_EQ(C::nameFieldOffset("folder"), 18);
    EXPECT_EQ(C::nameFieldOffset("MIDI"), 27);
    EXPECT_EQ(C::nameFieldOffset("master"), 36);
}

}  // namespace
