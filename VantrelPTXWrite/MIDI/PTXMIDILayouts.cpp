/*
 * Finds the places in a session that the MIDI writers fill and proves their shape before anything
 * is written. The parse functions index the session's root, take a block only if its content type
 * is unique there, and then check what it holds, throwing a layout fault at the first mismatch
 * without changing the session. Only applyAnchor writes. It takes the result of parseAnchor and
 * tests it again, since the offsets are plain numbers that go stale when the session changes.
 */
#include "VantrelPTXWrite/MIDI/PTXMIDILayouts.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXWrite/Layout/PTXLayoutPlan.h"
#include "VantrelPTXWrite/Registry/PTXRegistry.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

using Entry = PTXStructureIndex::Entry;
using Fault = PTXLayoutPlan::Fault;

constexpr std::array<std::uint8_t, 5> kAnchorLead = {0x00, 0x00, 0x01, 0x01, 0x00};

// Turns an index fault into a layout fault that carries the caller's site, so callers see one kind
// of failure. Other exceptions pass through.
std::vector<Entry> rootEntries(std::span<const std::byte> session, const std::string& site) {
    try {
        return PTXStructureIndex::build(session, PTXStructureIndex::rootOffset).entries;
    } catch (const PTXStructureIndex::Fault&) {
        throw Fault::unexpectedLayout(site, "project root structure is invalid");
    }
}

}  // namespace

namespace PTXMIDILayouts {

// With a leading child that ends at 1000, the lead bytes are 1000 to 1004, the anchor 1005 to
// 1008, and the outer block starts at 1009.
PTXMIDIAnchorLayout parseAnchor(std::span<const std::byte> session) {
    const std::string site = "<MIDI anchor>";
    const auto entries = rootEntries(session, site);
    const auto owner = PTXStructureIndex::uniqueEntry(entries, PTXContentType::projectOwner);
    if (!owner) throw Fault::unexpectedLayout(site, "project owner is not unique");
    const auto child = Entry::read(session, owner->payloadStart, owner->end);
    if (!child || child->contentType != PTXContentType::midiAnchorLeadingChild)
        throw Fault::unexpectedLayout(site, "leading direct child is invalid");
    const auto e = child->end;
    // 18 is five lead bytes, four anchor bytes and a nine-byte block header. Tested first, it
    // keeps the byte loop and the later read of the anchor inside the owner.
    bool chain = e + 18 <= owner->end;
    for (std::size_t i = 0; chain && i < kAnchorLead.size(); ++i)
        chain = session[static_cast<std::size_t>(e) + i] == std::byte{kAnchorLead[i]};
    if (chain) {
        const auto outer = Entry::read(session, e + 9, owner->end);
        // Equal ends mean that no bytes follow the nested blocks inside the owner.
        chain = outer && outer->contentType == PTXContentType::sessionBlock2074 && outer->end == owner->end;
        if (chain) {
            const auto inner = Entry::read(session, outer->payloadStart, owner->end);
            chain = inner && inner->contentType == PTXContentType::midiAnchorChainInner && inner->end == owner->end;
        }
    }
    if (!chain) throw Fault::unexpectedLayout(site, "direct child chain is invalid");
    if (static_cast<std::uint64_t>(ByteCursor::at(session, e + 5).u32le("MIDI layouts field")) != 0xFFFFFFFF)
        throw Fault::unexpectedLayout(site, "template placeholder is invalid");
    return {.owner = *owner, .anchorOffset = e + 5};
}

void applyAnchor(std::int64_t value, std::vector<std::byte>& session, const PTXMIDIAnchorLayout& layout) {
    // The bounds must be tested before the read, which relies on the short circuit. The
    // placeholder is tested again because the session may have changed since it was parsed.
    if (value < 0 || value > 0xFFFFFFFF || static_cast<std::int64_t>(session.size()) < layout.owner.end ||
        layout.anchorOffset < 0 || layout.anchorOffset + 4 > static_cast<std::int64_t>(session.size()) ||
        static_cast<std::uint64_t>(ByteCursor::at(session, layout.anchorOffset).u32le("MIDI layouts field")) !=
            0xFFFFFFFF)
        throw Fault::unexpectedLayout("<MIDI anchor>", "mutation precondition failed");
    // Little-endian: 258 is stored as 02 01 00 00.
    for (int i = 0; i < 4; ++i)
        session[static_cast<std::size_t>(layout.anchorOffset + i)] = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
}

PTXMIDIAutomationLayout parseAutomation(std::span<const std::byte> session) {
    const std::string site = "<MIDI automation>";
    const auto entries = rootEntries(session, site);
    const auto registry = PTXStructureIndex::uniqueEntry(entries, PTXContentType::trackRegistry);
    if (!registry || registry->end - registry->payloadStart < 4) throw Fault::unexpectedLayout(site, "project owner is not unique");
    const auto count =
        static_cast<std::uint64_t>(ByteCursor::at(session, registry->payloadStart).u32le("MIDI layouts field"));
    auto cursor = registry->payloadStart + 4;
    PTXMIDIAutomationLayout layout{.registry = *registry};
    // A count that is too high fails at the first row that can't be read before registry->end;
    // each row must also move the cursor forward.
    for (std::uint64_t k = 0; k < count; ++k) {
        const auto row = Entry::read(session, cursor, registry->end);
        if (!row || row->end <= cursor) throw Fault::unexpectedLayout(site, "declared child is invalid");
        // Other row types are stepped over but still use up the declared count. A position in
        // midiRows is therefore the ordinal among MIDI and Instrument rows, not the row's place in
        // the registry.
        if (row->contentType == PTXContentType::midiTrackRow || row->contentType == PTXContentType::instrumentTrackRow)
            layout.midiRows.push_back(*row);
        cursor = row->end;
    }
    // A count that is too low shows up here, as bytes left after the last declared row.
    if (cursor != registry->end) throw Fault::unexpectedLayout(site, "declared child roster has a trailer");
    return layout;
}

PTXMIDITimelineRegistryLayout parseTimelineRegistry(std::span<const std::byte> session, std::int64_t expectedOffset) {
    const std::string site = "<MIDI timeline registry>";
    const auto entries = rootEntries(session, site);
    const auto timeline = PTXStructureIndex::uniqueEntry(entries, PTXContentType::midiTimelineRegistry);
    if (!timeline || timeline->offset != expectedOffset) throw Fault::unexpectedLayout(site, "timeline owner is not unique");
    const auto registry = PTXStructureIndex::uniqueEntry(entries, PTXContentType::sessionRegistry);
    if (!registry) throw Fault::unexpectedLayout(site, "registry owner is not unique");
    const auto payload = session.subspan(static_cast<std::size_t>(registry->payloadStart),
                                         static_cast<std::size_t>(registry->end - registry->payloadStart));
    const auto rows = PTXRegistry::parseEntries(payload);
    if (!rows) throw Fault::unexpectedLayout(site, "declared registry roster is invalid");
    std::vector<std::int64_t> kept;
    for (const auto& row : *rows) {
        const auto& b = row.bytes;
        // Rows of other lengths are skipped, not errors. The length also keeps the fixed indexes
        // below within the row: 18 bytes, a four-byte offset at 18 and 12 bytes from 22 make 34.
        if (b.size() != 34) continue;
        const auto is = [&](std::size_t from, std::initializer_list<int> values) {
            std::size_t i = from;
            for (const int v : values)
                if (b[i++] != static_cast<std::byte>(v)) return false;
            return true;
        };
        if (is(0, {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 4, 0, 1, 0}) &&
            static_cast<std::int64_t>(ByteCursor::at(b, 18).u32le("MIDI layouts field")) == expectedOffset &&
            is(22, {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0x20}))
            kept.push_back(row.offset);
    }
    if (kept.size() != 1) throw Fault::unexpectedLayout(site, "expected one timeline registration row, found " + std::to_string(kept.size()));
    // Row offsets count from the registry's payload: a payload at 500 and a row at 120 give 620 to
    // 654 in the session.
    const auto start = registry->payloadStart + kept.front();
    return {.registry = *registry, .registrationRowStart = start, .registrationRowEnd = start + 34};
}

std::vector<std::string> hexByteStrings(std::span<const std::byte> bytes) {
    std::vector<std::string> out;
    for (const auto b : bytes) {
        char text[4];
        std::snprintf(text, sizeof text, "%02x", std::to_integer<unsigned>(b));
        out.emplace_back(text);
    }
    return out;
}

}  // namespace PTXMIDILayouts
