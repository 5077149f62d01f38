// The clip attributes an event keeps in front of its trailer, found by the search back
// from the event's name, on hand-made event bodies.
#include "VantrelSteinbergRead/CPRClipAttributes.h"
#include "VantrelSteinbergRead/testsupport/CPRModelTestFiles.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// An event body without a clip member: the 26 bytes of its head and `lead` filler bytes,
// the attribute count and its records (a volume envelope object "vClV" with `envelope`
// filler bytes for a body, then `plain` records "braF" and "FtiP" in turn, each value eight
// filler bytes), the 20 bytes of the trailer behind them, then the name wire "ab".
struct AttributeEvent {
    std::size_t lead = 0;
    std::size_t envelope = 0;
    std::uint32_t plain = 0;
    std::uint8_t filler = 0;
};

constexpr std::int64_t kEnvelopeBody = 26 + 4 + 6 + 4 + 4;  // behind the lead bytes

std::vector<std::byte> eventWithAttributes(const AttributeEvent& event) {
    CPRFixtureWriter w;
    w.u8(0), w.u8(0), w.f64(0.0), w.f64(480.0), w.f64(0.0);
    const auto fill = [&](std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) w.u8(event.filler);
    };
    fill(event.lead);
    w.u32(1 + event.plain);
    w.raw("vClV"), w.u16(34), w.u32(0x8000'0080), w.u32(static_cast<std::uint32_t>(event.envelope));
    fill(event.envelope);
    for (std::uint32_t i = 0; i < event.plain; ++i) {
        w.raw(i % 2 == 0 ? "braF" : "FtiP"), w.u16(1);
        fill(8);
    }
    fill(20);
    w.u32(6), w.raw("ab"), w.raw(std::string_view("\0\xEF\xBB\xBF", 4));
    return w.bytes;
}

// The search back passes over eight positions at once where no last byte of a count can
// stand among them: the count is found whatever bytes the records hold (each value from
// 0 to 255, 1 to 7 among them) and at every distance from the name modulo eight. The
// envelope's header holds no byte of 1 to 7, so that without plain records the search
// meets none before the count's.
TEST(CPRClipAttributes, TheSearchBackFindsTheCountWhateverTheRecordsHold) {
    const CPRModelTestFile file;
    const auto parsed = file.parsed();
    for (std::size_t envelope = 8; envelope < 16; ++envelope)
        for (std::uint32_t plain = 0; plain <= 6; ++plain)
            for (int filler = 0; filler < 256; ++filler)
                for (const std::size_t lead : {std::size_t{0}, std::size_t{37}}) {
                    const AttributeEvent event{.lead = lead, .envelope = envelope, .plain = plain,
                                               .filler = static_cast<std::uint8_t>(filler)};
                    SCOPED_TRACE("an envelope of " + std::to_string(envelope) + " bytes and " + std::to_string(plain) +
                                 " records of byte " + std::to_string(filler) + " behind " + std::to_string(lead) +
                                 " filler bytes");
                    std::array<std::byte, 8> value{};
                    value.fill(std::byte{event.filler});
                    CPRClipAttributeMap want{
                        {"vClV", CPRClipAttributeObject{.bodyOffset = kEnvelopeBody + static_cast<std::int64_t>(lead),
                                                        .length = static_cast<std::int64_t>(envelope)}}};
                    if (plain >= 1) want.emplace("braF", value);
                    if (plain >= 2) want.emplace("FtiP", value);
                    ASSERT_EQ(CPRClipAttributes::readClipAttributes(eventWithAttributes(event), parsed, 0), want);
                }
}

}  // namespace
