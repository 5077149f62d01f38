/*
 * Reads and edits the session's I/O settings block inside one byte buffer that the caller owns.
 * IOSettingsLayout::parse checks the block and returns absolute buffer offsets; each of the three
 * editing functions parses first and then writes at those offsets. No state is kept between calls,
 * since offsets behind the name table go stale once that table changes length. Only
 * appendOutputNames changes the buffer's length, so it alone reports an insertion; the other two
 * overwrite bytes in place.
 */
#include "VantrelPTXWrite/Mixer/PTXIOSettings.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Layout/PTXRoutingCatalog.h"
#include "VantrelPTXWrite/Mixer/PTXChannelFormatCodes.h"
#include "VantrelPTXWrite/Mixer/detail/PTXMixerBytes.h"
#include "VantrelPTXWrite/Registry/PTXSessionIndex.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

namespace PTXIOCatalogWriter {

namespace {

using namespace PTXMixerBytes::detail;

constexpr std::array<int, 8> kPreamble{1, 0, 0, 0, 1, 0, 0, 0};
constexpr std::array<int, 13> kFamilyMarker{4, 0, 3, 0, 0, 0, 1, 1, 1, 0x1A, 0, 0, 0};
constexpr std::size_t kSlotCount = 16;

// Reads without a bounds check: the caller must have shown that the whole pattern lies inside
// data.
bool matches(std::span<const std::byte> data, std::int64_t at, std::span<const int> pattern) {
    for (std::size_t i = 0; i < pattern.size(); ++i)
        if (std::to_integer<int>(data[static_cast<std::size_t>(at) + i]) != pattern[i]) return false;
    return true;
}

// Takes the sequence length from the lead byte's high bits, then wants 10 at the top of each
// following byte. C3 A9 passes: C3 >> 5 is 6, so two bytes, and A9 & C0 is 80. A lone 80 fits no
// lead form, gets length 0 and is refused.
bool validUTF8(std::span<const std::byte> bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = std::to_integer<unsigned>(bytes[i]);
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || n > bytes.size() - i) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((std::to_integer<unsigned>(bytes[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

[[noreturn]] void fail(const std::string& text) { throw BuildFailure::message(text); }

}  // namespace

IOSettingsLayout IOSettingsLayout::parse(std::span<const std::byte> session, bool requireOutputNames) {
    const auto index = PTXSessionIndex::of(session, "I/O settings");
    const auto owner = PTXStructureIndex::uniqueEntry(index.entries, PTXContentType::ioSettings);
    if (!owner) fail("PTX I/O settings must contain one declared root");
    const auto p = owner->payloadStart;
    const auto e = owner->end;
    if (p + 62 > e) fail("PTX I/O settings header is truncated");
    const auto channels = ByteCursor::at(session, p + 58).u32le("I/O settings field");
    if (channels > 1024) fail("PTX I/O device-channel count is invalid");
    // Everything behind the device-channel table moves by 8 bytes a channel, so later offsets
    // count from its end, n. With 2 channels n is p + 78, the first bus slot lies at p + 219 and
    // the name count at p + 815.
    const auto n = p + 62 + 8 * static_cast<std::int64_t>(channels);
    if (n > e) fail("PTX I/O device-channel table is truncated");
    IOSettingsLayout layout{.owner = *owner, .headerStart = p};
    for (std::size_t k = 0; k < kSlotCount; ++k) layout.defaultOutputBusSlots.push_back(n + 141 + 16 * static_cast<std::int64_t>(k));
    // The last slot starts at n + 381 and 12 of its bytes are used, hence 393. Callers rely on
    // this test when they touch a slot.
    if (n + 393 > e) fail("PTX Default Output Bus table is truncated");
    const auto t = n + 737;
    layout.outputNameCountOffset = t;
    layout.outputNameRowsEnd = t;
    // The length test must come first, as it makes the preamble and the count readable. Once the
    // preamble matches, a malformed table throws even if names are not required.
    if (t + 4 > e || !matches(session, t - 8, kPreamble)) {
        if (requireOutputNames) fail("PTX output-name table preamble is invalid");
        return layout;
    }
    const auto count = ByteCursor::at(session, t).u32le("I/O settings field");
    if (count > 4096) fail("PTX output-name row count is invalid");
    std::set<std::string> seen;
    auto at = t + 4;
    // A row is its u32 index, a u32 byte length and the name, with indexes running from 0 without
    // a gap. A row 0 named "CR" takes 10 bytes, so row 1 starts at t + 14.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (at + 8 > e || ByteCursor::at(session, at).u32le("I/O settings field") != i)
            fail("PTX output-name row index is invalid");
        const auto length = ByteCursor::at(session, at + 4).u32le("I/O settings field");
        if (length == 0 || length > 4096 || at + 8 + length > e) fail("PTX output-name row is invalid");
        const auto bytes = session.subspan(static_cast<std::size_t>(at + 8), length);
        std::string name(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (!validUTF8(bytes) || !seen.insert(name).second) fail("PTX output-name row is invalid");
        layout.outputNameRows.push_back({std::move(name), at, at + 8 + length});
        at += 8 + length;
    }
    if (at + 13 > e || !matches(session, at, kFamilyMarker)) fail("PTX output-name table boundary is invalid");
    // Measured from the marker to the owner's end, so the row walk is checked against the block's
    // size as well as its own counts.
    if (e - at != 4748 && e - at != 4454) fail("PTX output-name table owner family is unsupported");
    layout.outputNameRowsEnd = at;
    return layout;
}

void resolveMainOutputBus(std::vector<std::byte>& session, const std::string& bus, const std::string& format) {
    const auto code = PTXChannelFormatCodes::formatCode(format);
    if (!code) fail("Unknown main output bus format: " + format);
    const auto layout = IOSettingsLayout::parse(session, false);
    const auto identity = PTXRoutingWriter::busIdentity(session, bus);
    // The format code is the index of the slot, so a code of 16 or more has none.
    if (*code >= layout.defaultOutputBusSlots.size() || !identity || identity->size() != 8)
        fail("Main output bus '" + bus + "' is absent from the PTX bus catalog");
    static constexpr std::array<int, 4> kSlotMarker{0x2A, 0, 0, 0};
    for (const auto slot : layout.defaultOutputBusSlots) {
        const auto at = static_cast<std::size_t>(slot);
        // An unused slot is 12 zero bytes without a marker, so it must be passed over before the
        // marker test, which would refuse it.
        if (std::all_of(session.begin() + slot, session.begin() + slot + 12, [](std::byte b) { return b == std::byte{0}; }))
            continue;
        if (!matches(session, slot, kSlotMarker)) fail("PTX Default Output Bus slot has an unknown shape");
        // Keeps the bus in one slot only. The target slot is cleared too if it already holds the
        // bus, and is filled again behind the loop.
        if (std::equal(identity->begin(), identity->end(), session.begin() + slot + 4))
            std::fill(session.begin() + static_cast<std::ptrdiff_t>(at), session.begin() + static_cast<std::ptrdiff_t>(at) + 12, std::byte{0});
    }
    const auto target = layout.defaultOutputBusSlots[*code];
    ByteSink::patchU32le(session, target, 42, "Default Output Bus slot", BuildFailure::fromSink);
    std::copy(identity->begin(), identity->end(), session.begin() + target + 4);
}

std::vector<PTXRegistry::Insertion> appendOutputNames(std::vector<std::byte>& session, std::span<const OutputName> request) {
    if (request.empty()) return {};
    const auto layout = IOSettingsLayout::parse(session, true);
    const auto p = layout.headerStart;
    const auto counter = ByteCursor::at(session, p + 34).u16le("output-path counter");
    if (counter != ByteCursor::at(session, p + 36).u16le("output-path counter"))
        fail("PTX output-path counters disagree");
    if (request.size() >= 65536) fail("Too many PTX output-name rows");
    std::vector<std::string> names;
    for (const auto& row : layout.outputNameRows) names.push_back(row.name);
    std::set<std::string> known(names.begin(), names.end());
    // Maps a requested anchor to the name last placed behind it, so names sharing an anchor keep
    // their request order. With rows A, B and the requests X after A, Y after A, the second goes
    // behind X: A, X, Y, B. Searching for A again would give A, Y, X, B.
    std::map<std::string, std::string> lastAfter;
    for (const auto& entry : request) {
        if (entry.name.empty() || entry.name.size() > 4096 || !known.insert(entry.name).second)
            fail("PTX output-name row is empty or duplicated");
        // An anchor that is not in the table is no failure: the name goes to the end. The position
        // is found anew for each entry because inserting invalidates the vector's iterators.
        auto position = names.end();
        if (entry.after) {
            const auto mapped = lastAfter.find(*entry.after);
            const auto& anchor = mapped != lastAfter.end() ? mapped->second : *entry.after;
            const auto found = std::find(names.begin(), names.end(), anchor);
            if (found != names.end()) {
                position = found + 1;
                lastAfter[*entry.after] = entry.name;
            }
        }
        names.insert(position, entry.name);
    }
    // The whole table is rebuilt, as a name placed in the middle shifts the index of the rows
    // behind it and parse demands indexes without gaps.
    Bytes table;
    ByteSink::appendU32le(table, static_cast<std::uint32_t>(names.size()));
    for (std::size_t i = 0; i < names.size(); ++i) {
        ByteSink::appendU32le(table, static_cast<std::uint32_t>(i));
        appendText(table, names[i]);
    }
    const auto t = layout.outputNameCountOffset;
    const auto growth = static_cast<std::int64_t>(table.size()) - (layout.outputNameRowsEnd - t);
    const auto newSize = layout.owner.size + growth;
    if (newSize < 2 || newSize > 0xFFFF'FFFFLL) fail("PTX I/O settings owner size overflow");
    // A counter of 0xFFFF, as writeControlRoomPhysicalIO leaves it, counts as zero: 3 new names
    // then give 3, while a counter of 5 gives 8.
    const std::int64_t newCounter = counter == 0xFFFF ? static_cast<std::int64_t>(request.size())
                                                      : counter + static_cast<std::int64_t>(request.size());
    if (newCounter > 0xFFFF) fail("PTX output-path counter overflow");
    ByteSink::patchU16le(session, p + 34, static_cast<std::uint16_t>(newCounter), "output-path counter",
                         BuildFailure::fromSink);
    ByteSink::patchU16le(session, p + 36, static_cast<std::uint16_t>(newCounter), "output-path counter",
                         BuildFailure::fromSink);
    PTXBlocks::patchSize(session, layout.owner.offset, static_cast<std::uint32_t>(newSize), "I/O settings size",
                         BuildFailure::fromSink);
    session.erase(session.begin() + t, session.begin() + layout.outputNameRowsEnd);
    session.insert(session.begin() + t, table.begin(), table.end());
    if (growth == 0) return {};
    // The offset is where the old rows ended, counted in the buffer before the splice; the bytes
    // from there on have moved by growth.
    return {{.offset = layout.outputNameRowsEnd, .length = growth}};
}

void writeControlRoomPhysicalIO(std::vector<std::byte>& session, std::span<const std::byte> identity) {
    if (identity.size() != 8) fail("Control Room identity must contain eight bytes");
    const auto layout = IOSettingsLayout::parse(session, false);
    const auto p = layout.headerStart;
    // The fields behind the device-channel table move with its length (8 bytes a
    // channel): at p + 203 and on for an owner without device channels.
    const auto d = layout.defaultOutputBusSlots.front() - (p + 203);
    if (layout.owner.end < p + 896 + d) fail("PTX physical-I/O settings are truncated");
    const auto put = [&](std::int64_t at, std::initializer_list<int> values) {
        for (int v : values) session[static_cast<std::size_t>(at++)] = static_cast<std::byte>(v);
    };
    // Sets both output-path counters to 0xFFFF, the value from which appendOutputNames starts
    // counting afresh.
    put(p + 34, {0xFF, 0xFF, 0xFF, 0xFF});
    // Slot 0 lies at p + 203 + d and slot 1 at p + 219 + d. In each, the marker's first byte and
    // the 8 identity bytes are zeroed; the marker's other three bytes are zero already in a slot
    // of the known shape, so resolveMainOutputBus then sees an unused slot.
    put(p + 203 + d, {0});
    put(p + 207 + d, {0, 0, 0, 0, 0, 0, 0, 0});
    put(p + 219 + d, {0});
    put(p + 223 + d, {0, 0, 0, 0, 0, 0, 0, 0});
    std::copy(identity.begin(), identity.end(), session.begin() + p + 479 + d);
    // The Control Room's output is named "HP" from now on; a table without the
    // name "CR" (or without a table) has no name to change, and one that already
    // holds "HP" keeps its names unique.
    const auto named = [&](const char* name) {
        return std::find_if(layout.outputNameRows.begin(), layout.outputNameRows.end(),
                            [&](const auto& row) { return row.name == name; });
    };
    const auto output = named("CR");
    // The text starts 8 bytes into the row, behind index and length. Both names are 2 bytes long,
    // so the owner's size and the offsets behind the row stay as they are.
    if (output != layout.outputNameRows.end() && named("HP") == layout.outputNameRows.end())
        put(output->start + 8, {0x48, 0x50});
    put(p + 894 + d, {0x01, 0x00});
}

}  // namespace PTXIOCatalogWriter
