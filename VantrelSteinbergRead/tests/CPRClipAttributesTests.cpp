// The clip attributes an event keeps in front of its trailer, found by the search back
// from the event's name, on hand-made event bodies.
#include "VantrelSteinbergRead/CPRClipAttributes.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/testsupport/CPRModelTestFiles.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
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

// Bytes in which counts and first records of lists are common: runs of zeros, bytes of 1
// to 7, the tags and types a record opens with, whole records and whole lists (so lists
// end at many positions), among random bytes.
std::vector<std::byte> countRichBytes(std::mt19937& random, std::size_t length) {
    CPRFixtureWriter w;
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const auto record = [&] {
        switch (pick(4)) {
        case 0: w.raw("braF"), w.u16(pick(2) ? 1 : 4); break;
        case 1: w.raw("FtiP"), w.u16(pick(2) ? 4 : 1); break;
        case 2: w.raw("vClV"), w.u16(34), w.u32(0x8000'0080), w.u32(static_cast<std::uint32_t>(pick(3) * 8)); return;
        default: w.raw("tNFC"), w.u16(pick(3) ? 146 : 145); return;
        }
        for (int k = 0; k < 8; ++k) w.u8(static_cast<std::uint8_t>(pick(3) ? pick(8) : pick(256)));
    };
    while (w.bytes.size() < length) {
        switch (pick(7)) {
        case 0: w.zeros(static_cast<std::size_t>(1 + pick(4))); break;
        case 1: w.u8(static_cast<std::uint8_t>(1 + pick(7))); break;
        case 2: w.u32(static_cast<std::uint32_t>(pick(9))); break;
        case 3: record(); break;
        case 4: {
            const auto n = 1 + pick(3);
            w.u32(static_cast<std::uint32_t>(n));
            for (int i = 0; i < n; ++i) record();
            break;
        }
        default: w.u8(static_cast<std::uint8_t>(pick(256))); break;
        }
    }
    w.bytes.resize(length);
    return w.bytes;
}

// The search that passes over positions finds the list the plain search, which tries every
// position, finds, for every end: on generated bytes dense with counts and records, and on
// every real project at ends spread over the whole file and at every end in the tail of
// each audio event.
TEST(CPRClipAttributes, TheFastSearchForTheListFindsWhatThePlainSearchFinds) {
    const CPRModelTestFile file;
    const auto generated = file.parsed();
    std::mt19937 random(20'251'229);
    int found = 0;
    for (int round = 0; round < 120; ++round) {
        const auto bytes = countRichBytes(random, 64 + random() % 2600);
        const std::span<const std::byte> payload(bytes);
        for (std::int64_t end = -2; end <= static_cast<std::int64_t>(bytes.size()) + 2; ++end) {
            const auto plain = CPRClipAttributes::attributeListBeforePlain(payload, generated.geometry, end);
            found += plain.has_value();
            ASSERT_EQ(CPRClipAttributes::attributeListBefore(payload, generated.geometry, end), plain)
                << "round " << round << ", end " << end;
        }
    }
    EXPECT_GT(found, 1000);

    VANTREL_REQUIRE_SHARED_FIXTURES();
    int projects = 0;
    for (const auto& path : SharedFixtures::corpusFiles("cpr")) {
        const auto bytes = PlatformFileIO::readFile(path);
        CPRParsedFile parsed;
        try {
            parsed = CPRParsedArchive::parseCPRArchive(bytes);
        } catch (const CPRError&) {
            continue;  // an older generation the reader refuses
        }
        ++projects;
        SCOPED_TRACE(path.filename().string());
        const std::span<const std::byte> whole(parsed.data);
        for (std::int64_t end = 0; end < static_cast<std::int64_t>(whole.size()); end += 251)
            ASSERT_EQ(CPRClipAttributes::attributeListBefore(whole, parsed.geometry, end),
                      CPRClipAttributes::attributeListBeforePlain(whole, parsed.geometry, end))
                << "end " << end;
        for (const auto& event : parsed.ownersOfClass("MAudioEvent", 0, static_cast<std::int64_t>(whole.size()))) {
            if (event.bodySize <= 0) continue;
            const auto payload = whole.subspan(static_cast<std::size_t>(event.bodyStart), static_cast<std::size_t>(event.bodySize));
            for (auto end = std::max<std::int64_t>(event.bodySize - 160, 0); end <= event.bodySize; ++end)
                ASSERT_EQ(CPRClipAttributes::attributeListBefore(payload, parsed.geometry, end),
                          CPRClipAttributes::attributeListBeforePlain(payload, parsed.geometry, end))
                    << "event at " << event.bodyStart << ", end " << end;
        }
    }
    EXPECT_GT(projects, 0);
}

}  // namespace

namespace {

// What each plain reading of the records behind an event's clip member finds: its end, the
// end of the records, the nested event record and the attributes.
void expectTheRecordsEachPlainReadingFinds(std::span<const std::byte> payload, const CPRParsedFile& parsed) {
    auto records = CPRClipAttributes::readMemberRecords(payload, parsed);
    const auto memberEnd = CPRClipAttributes::clipMemberEnd(payload, parsed);
    ASSERT_EQ(records.memberEnd, memberEnd);
    ASSERT_EQ(records.recordsEnd,
              memberEnd ? CPRClipAttributes::attributeRecordsEnd(payload, parsed, *memberEnd) : std::nullopt);
    ASSERT_EQ(records.nested, CPRClipAttributes::nestedEventRecord(payload, parsed));
    ASSERT_EQ(CPRClipAttributes::readClipAttributes(payload, parsed, 0, std::move(records.attributes)),
              CPRClipAttributes::readClipAttributes(payload, parsed, 0));
}

}  // namespace

// The records behind the clip member read once give what the readings of each of them find
// on their own, for payloads cut at every length: generated ones behind a clip member of
// each form (none, a referred-to clip object of a few sizes) with records dense in counts,
// tags and nested event records, and the audio events of every real project.
TEST(CPRClipAttributes, TheRecordsReadOnceAreWhatEachPlainReadingFinds) {
    CPRModelTestFile file;
    file.close(file.open("PAudioClip"));
    const auto parsed = file.parsed();
    const auto reference = parsed.geometry.encodeOwnerReference(parsed.classesByName.at("PAudioClip").declarationOffset);
    std::mt19937 random(20'261'230);
    for (int round = 0; round < 160; ++round) {
        CPRFixtureWriter w;
        for (int k = 0; k < 26; ++k) w.u8(static_cast<std::uint8_t>(random() % 256));
        if (round % 2 == 0) {
            w.u8(static_cast<std::uint8_t>(random() % 0x80)), w.u8(0), w.u8(0), w.u8(0);
        } else {
            for (const auto b : reference) w.u8(static_cast<std::uint8_t>(b));
            const auto clip = random() % 24;
            w.u32(static_cast<std::uint32_t>(clip));
            for (std::uint32_t k = 0; k < clip; ++k) w.u8(static_cast<std::uint8_t>(random() % 256));
        }
        w.u32(static_cast<std::uint32_t>(random() % 9));
        const auto tail = countRichBytes(random, 16 + random() % 400);
        w.bytes.insert(w.bytes.end(), tail.begin(), tail.end());
        const std::span<const std::byte> whole(w.bytes);
        for (std::size_t length = 0; length <= whole.size(); ++length) {
            SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(length) + " bytes");
            expectTheRecordsEachPlainReadingFinds(whole.first(length), parsed);
        }
    }

    VANTREL_REQUIRE_SHARED_FIXTURES();
    int events = 0;
    for (const auto& path : SharedFixtures::corpusFiles("cpr")) {
        CPRParsedFile project;
        try {
            project = CPRParsedArchive::parseCPRArchive(PlatformFileIO::readFile(path));
        } catch (const CPRError&) {
            continue;  // an older generation the reader refuses
        }
        SCOPED_TRACE(path.filename().string());
        const std::span<const std::byte> bytes(project.data);
        const auto owners = project.ownersOfClass("MAudioEvent", 0, static_cast<std::int64_t>(bytes.size()));
        for (std::size_t i = 0; i < owners.size(); ++i) {
            const auto& event = owners[i];
            if (event.bodySize <= 0) continue;
            const auto payload = bytes.subspan(static_cast<std::size_t>(event.bodyStart), static_cast<std::size_t>(event.bodySize));
            ++events;
            // Every length of the first events; the whole body of the others.
            for (auto length = i < 6 ? std::size_t{0} : payload.size(); length <= payload.size(); ++length) {
                SCOPED_TRACE("event at " + std::to_string(event.bodyStart) + ", " + std::to_string(length) + " bytes");
                expectTheRecordsEachPlainReadingFinds(payload.first(length), project);
            }
        }
    }
    EXPECT_GT(events, 0);
}
