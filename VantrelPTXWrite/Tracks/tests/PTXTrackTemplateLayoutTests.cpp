/*
 * Checks how a template session is read before tracks are added: L::parse must find each block
 * family exactly once, and the shape of the 0x201f block decides whether it has a multi-track
 * state field. Most sessions here are built by sessionWith, and failureOf turns a refusal into its
 * text. The field position comes from parse, so marking needs the layout of the same, still
 * unmarked session.
 */
#include "VantrelPTXWrite/Tracks/PTXTrackTemplateLayout.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace PTXTestSessions;
namespace L = PTXTrackTemplateLayouts;
using State = PTXTrackTemplateLayout::MultiTrackState;

// A session holding the eight families once each and a 0x201f block of
// `ownerLength` bytes whose u32 at +85 (when it has one) holds `field`.
Bytes sessionWith(std::size_t ownerLength, std::uint32_t field = 5, std::vector<std::uint16_t> extra = {}) {
    std::vector<Bytes> blocks;
    for (const auto family : L::families()) blocks.push_back(block(1, family, Bytes(20, std::byte{0})));
    // The extra blocks make a family, or the 0x201f block itself, occur twice, which parse must
    // refuse.
    for (const auto family : extra) blocks.push_back(block(1, family, Bytes(20, std::byte{0})));
    // ownerLength is the length of the whole block, so the 9 header bytes come off here and again
    // from the field position below. It must be at least 9, or the subtraction wraps around.
    Bytes owner(ownerLength - 9, std::byte{0});
    // The field takes bytes 85 to 88, so shorter blocks leave it out and `field` has no effect on
    // them.
    if (ownerLength >= 89)
        for (int i = 0; i < 4; ++i) owner[85 - 9 + static_cast<std::size_t>(i)] = static_cast<std::byte>(field >> (8 * i));
    blocks.push_back(block(5, 0x201f, owner));
    return session(blocks);
}

std::string failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const BuildFailure& e) {
        // Only refusals with the expand code become text; a failure of another kind is thrown on
        // and fails the test.
        if (e.code != BuildFailure::Code::expand) throw;
        return e.what();
    }
    // An empty text means nothing was refused, so it cannot equal an expected message.
    return "";
}

TEST(PTXTrackTemplateLayout, SlotsAndTheMultiTrackField) {
    auto s = sessionWith(120);
    const auto layout = L::parse(s);
    ASSERT_EQ(layout.slots.size(), 8u);
    const auto& first = layout.slots.at(0x1054);
    EXPECT_EQ(first.offset, 31);
    EXPECT_EQ(first.span, 22);  // the declared size: the block's last 7 bytes stay behind the cut
    ASSERT_EQ(layout.multiTrackState, State::field);
    const auto field = static_cast<std::size_t>(layout.multiTrackStateField);
    L::markMultiTrackState(s, layout);
    EXPECT_EQ(Bytes(s.begin() + static_cast<std::ptrdiff_t>(field), s.begin() + static_cast<std::ptrdiff_t>(field + 4)),
              bytes({0xFF, 0xFF, 0xFF, 0xFF}));
    // The first marking left the field at 0xFFFFFFFF. A second one with the same layout no longer
    // finds the value parse accepted and refuses.
    EXPECT_EQ(failureOf([&] { L::markMultiTrackState(s, layout); }), "Invalid template: multi-track state field moved");
}

TEST(PTXTrackTemplateLayout, RefusedTemplates) {
    const struct {
        Bytes session;
        const char* message;
    } cases[] = {
        {sessionWith(120, 0xFFFFFFFF), "Invalid template: multi-track state field"},
        {sessionWith(120, 5, {0x2587}), "Invalid template: track-composition owner 0x2587 count 2"},
        {sessionWith(120, 5, {0x201f}), "Invalid template: multi-track state owner count 2"},
        {[] {
             auto s = sessionWith(120);
             s.pop_back();
             return s;
         }(),
         "Invalid template: track-composition root structure: Invalid PTX root structure at byte "},
    };
    for (const auto& c : cases) {
        const auto message = failureOf([&] { L::parse(c.session); });
        // Only the start is compared, because the last message goes on with a byte position that
        // depends on the built session.
        EXPECT_EQ(message.substr(0, std::string(c.message).size()), c.message);
    }
}

// The 53-byte 0x201f block has no multi-track state field: marking leaves the
// session as it is. A shape no session shows fails only when marking is needed.
TEST(PTXTrackTemplateLayout, MultiTrackStateByOwnerShape) {
    auto shortOwner = sessionWith(53);
    const auto layout = L::parse(shortOwner);
    EXPECT_EQ(layout.multiTrackState, State::none);
    // The copy proves that marking writes nothing here, where a missing field is normal and no
    // error.
    const auto before = shortOwner;
    L::markMultiTrackState(shortOwner, layout);
    EXPECT_EQ(shortOwner, before);

    // 60 bytes fit neither the 53-byte shape nor one that reaches the field. parse accepts the
    // block and only records the state as unknown; the refusal comes with the marking and names
    // the block and its length.
    auto odd = sessionWith(60);
    const auto oddLayout = L::parse(odd);
    EXPECT_EQ(oddLayout.multiTrackState, State::unknown);
    const auto message = failureOf([&] { L::markMultiTrackState(odd, oddLayout); });
    EXPECT_NE(message.find("0x201f"), std::string::npos) << message;
    EXPECT_NE(message.find("60 bytes"), std::string::npos) << message;
}

TEST(PTXTrackTemplateLayout, EmptySessionsOfProTools2022) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const auto& path : PTXWriteFixtures::emptySessions2022()) {
        SCOPED_TRACE(path.filename().string());
        const auto plain = PTXWriteFixtures::descrambled(path);
        const auto layout = L::parse(plain);
        EXPECT_EQ(layout.multiTrackState, State::none);
        const std::pair<std::uint16_t, std::int64_t> spans[] = {{0x1054, 19}, {0x1015, 19}, {0x1055, 13}, {0x2107, 22},
                                                                 {0x2519, 174}, {0x2624, 13}, {0x202b, 234}};
        // `at` throws for a family that parse did not record, so a missing slot fails the test as
        // well as a wrong span.
        for (const auto& [family, span] : spans) EXPECT_EQ(layout.slots.at(family).span, span) << std::hex << family;
    }
}

}  // namespace
