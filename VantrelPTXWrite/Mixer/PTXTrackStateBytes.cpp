/*
 * Patches fixed fields of a track container in place: mixer values, solo, solo safe, mute and
 * active bytes, output flags and the hidden display bytes. Each function locates its block anew by
 * structure and then overwrites bytes at known offsets, so the container never changes its length
 * here. A missing mixer or state owner that the track's kind requires is a layout failure, whereas
 * missing view or display blocks leave the bytes as they are.
 */
#include "VantrelPTXWrite/Mixer/PTXTrackStateBytes.h"

#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXRead/Format/PTXTrackMixerLayout.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <initializer_list>
#include <optional>

namespace PTXRoutingWriter {

namespace {

using Entry = PTXStructureIndex::Entry;

// A sibling walk over [from, to) for a block of one of the content types larger
// than 100. The bytes between blocks are stepped over one by one.
std::optional<Entry> findLevel(const std::vector<std::byte>& b, std::int64_t from, std::int64_t to,
                               std::initializer_list<std::uint16_t> types) {
    for (std::int64_t i = from; i < to;) {
        const auto block = Entry::header(b, i);
        // A position that does not read as a block header moves on by one byte only; a real block
        // is skipped whole, so its children are not searched.
        if (!block || block->blockType > 0xFF) {
            ++i;
            continue;
        }
        for (const auto t : types)
            if (t == block->contentType && block->size > 100) return block;
        i = block->end;
    }
    return std::nullopt;
}

// Does no range check of its own; the offset must lie inside the container.
void put(std::vector<std::byte>& b, std::int64_t at, std::uint8_t value) { b[static_cast<std::size_t>(at)] = std::byte{value}; }

bool firstGroup(const std::string& kind) { return kind == "audio" || kind == "aux" || kind == "routing_folder"; }

// The static mixer block of the container's main mixer state: the first block
// of the state, content type 0x1029 and size value 281, whole inside the state.
std::optional<std::int64_t> staticBlock(const std::vector<std::byte>& container) {
    const auto owner = PTXTrackMixerLayout::mixerOwner(container);
    if (!owner) return std::nullopt;
    const auto& state = owner->mixerState;
    const auto block = PTXStructureIndex::Entry::read(container, state.payloadStart, state.end);
    // The fixed StaticMixerOffsets are added to this block's start, so type and exact size are
    // checked before the offset is handed out.
    if (!block || block->contentType != PTXContentType::mixerStateBlock1029 || block->size != 281) return std::nullopt;
    return block->offset;
}

}  // namespace

void writeStaticMixerValues(std::vector<std::byte>& container, const PTXLayoutPlan::TrackRow& row) {
    // A row without any static value asks for nothing, so a container lacking the block is no
    // failure in that case.
    if (!row.initialVolume && !row.staticPan && !row.staticRightPan) return;
    const auto block = staticBlock(container);
    if (!block) {
        // This second lookup only decides which of the two failures is named: no mixer owner at
        // all, or an owner without the expected block.
        if (!PTXTrackMixerLayout::mixerOwner(container))
            throw PTXLayoutPlan::Fault::unexpectedLayout(row.name, "static mixer main path is missing");
        throw PTXLayoutPlan::Fault::unexpectedLayout(row.name, "static mixer block is missing");
    }
    // Each value is stored at two places in the block, and both must agree. It goes in as a signed
    // 32-bit number, so -100 is written as 0xFFFFFF9C, low byte first.
    const auto both = [&](const std::int64_t(&at)[2], std::int64_t value) {
        for (const auto o : at)
            ByteSink::patchU32le(container, *block + o, static_cast<std::uint32_t>(static_cast<std::int32_t>(value)),
                                 "track state field", &BuildFailure::fromSink);
    };
    // Clamped to the 32-bit range first, so the narrowing above cannot wrap a large value around
    // to the opposite sign.
    if (row.initialVolume)
        both(StaticMixerOffsets::volume, std::clamp<std::int64_t>(*row.initialVolume, std::numeric_limits<std::int32_t>::min(),
                                         std::numeric_limits<std::int32_t>::max()));
    // Values beyond the ends stop there: 140 is stored as 100.
    if (row.staticPan) both(StaticMixerOffsets::pan, std::clamp<std::int64_t>(*row.staticPan, -100, 100));
    // A mono track has no right side, so a right pan given for it is ignored.
    if (row.staticRightPan && row.format != "mono")
        both(StaticMixerOffsets::rightPan, std::clamp<std::int64_t>(*row.staticRightPan, -100, 100));
}

void writeSoloAndActiveOwners(std::vector<std::byte>& container, const PTXLayoutPlan::TrackRow& row) {
    const auto length = static_cast<std::int64_t>(container.size());
    // A container this short is left alone without a failure, even for a kind whose owners are
    // required below.
    if (length < 18) return;
    const auto fault = [&](const char* detail) { return PTXLayoutPlan::Fault::unexpectedLayout(row.name, detail); };
    const auto inside = [&](std::int64_t at) { return at >= 0 && at < length; };
    // Applies to every kind. The display bytes are only ever cleared: a row that is not hidden
    // leaves them untouched.
    if (row.hidden) clearHiddenTrackDisplay(container, 0, length);
    const bool mixerKind = firstGroup(row.kind) || row.kind == "Instrument";
    if (firstGroup(row.kind)) {
        const auto safe = PTXTrackMixerLayout::soloSafeState(container);
        if (!safe || !inside(safe->soloSafeByteOffset)) throw fault("declared solo-safe owner is missing");
        // Written as 0 as well as 1, here and for the states below, so that no state already in
        // the container survives.
        put(container, safe->soloSafeByteOffset, row.soloSafe ? 1 : 0);
    }
    if (mixerKind) {
        const auto solo = PTXTrackMixerLayout::soloOwner(container);
        if (!solo || !inside(solo->soloByteOffset)) throw fault("static solo owner is missing");
        put(container, solo->soloByteOffset, row.solo ? 1 : 0);
    }
    if (mixerKind) {
        const auto block = staticBlock(container);
        if (!block) throw fault("static mute owner is missing");
        // Sets every copy of the mute flag in the static block. The mute lane in
        // writeTrackAutomation rests at the same initial state when it has no points.
        for (const auto o : StaticMixerOffsets::mute) put(container, *block + o, row.initiallyMuted ? 1 : 0);
    }
    if (row.kind == "MIDI") {
        const auto midi = PTXTrackMixerLayout::midiActiveState(container);
        if (!midi) throw fault("MIDI active owner is missing");
        // A MIDI track keeps its active state twice, and both bytes get the same value.
        put(container, midi->activeByteOffset, row.active ? 1 : 0);
        put(container, midi->mirrorByteOffset, row.active ? 1 : 0);
    } else if (mixerKind) {
        const auto active = PTXTrackMixerLayout::activeState(container);
        if (!active) throw fault("track active owner is missing");
        put(container, active->activeByteOffset, row.active ? 1 : 0);
        // Not every container has this second byte, so its absence is accepted, unlike that of the
        // active owner itself.
        if (active->routeActiveByteOffset) put(container, *active->routeActiveByteOffset, row.active ? 1 : 0);
    }
}

void writeTrackRouting(std::vector<std::byte>& container, const PTXLayoutPlan::TrackRow& row) {
    const bool first = row.kind == "audio" || row.kind == "aux" || row.kind == "routing_folder";
    const bool second = row.kind == "Instrument";
    if (!first && !second) return;
    // The first empty view entry inside the container; its two flag bytes follow it.
    const auto length = static_cast<std::int64_t>(container.size());
    // Tries every byte position, as the entry may lie at any depth. The first match ends the
    // search; without one the container stays as it is and nothing is thrown.
    for (std::int64_t p = PTXStructureIndex::headerLength; p + 10 < length; ++p) {
        const auto entry = Entry::header(container, p);
        if (!entry || entry->blockType > 0xFF || entry->size != 2 || entry->contentType != PTXContentType::viewChildInner)
            continue;
        // An Instrument gets 1 in both flag bytes. The other kinds keep their first byte, and
        // their second is 1 with a surround pan and 0 without.
        if (second) container[static_cast<std::size_t>(entry->end)] = std::byte{1};
        container[static_cast<std::size_t>(entry->end + 1)] =
            std::byte{static_cast<unsigned char>(second || row.hasSurroundPan ? 1 : 0)};
        return;
    }
}

void clearHiddenTrackDisplay(std::vector<std::byte>& container, std::int64_t start, std::int64_t end) {
    // Goes down three nested levels, each searched only within the payload of the one before. If a
    // level is not found, the function returns without a change.
    const auto one = findLevel(container, start + PTXStructureIndex::headerLength, end - PTXStructureIndex::headerLength,
                               {PTXContentType::trackMetadataField200B, PTXContentType::trackMetadataField200D});
    if (!one) return;
    const auto two = findLevel(container, one->payloadStart, one->end - PTXStructureIndex::headerLength, {PTXContentType::trackMetadataField200A});
    if (!two) return;
    const auto three = findLevel(container, two->payloadStart, two->end - PTXStructureIndex::headerLength, {PTXContentType::trackDisplayTimebase});
    // Checking the higher of the two positions covers both writes below.
    if (!three || three->offset + 29 >= static_cast<std::int64_t>(container.size())) return;
    container[static_cast<std::size_t>(three->offset + 28)] = std::byte{0};
    container[static_cast<std::size_t>(three->offset + 29)] = std::byte{0};
}

}  // namespace PTXRoutingWriter
