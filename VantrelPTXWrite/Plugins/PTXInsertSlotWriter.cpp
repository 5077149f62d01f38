#include "VantrelPTXWrite/Plugins/PTXInsertSlotWriter.h"

#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/Plugins/PTXInsertGeneric.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace PTXInsertSlotWriter {
namespace {

struct Slot {
    std::int64_t offset = 0;
    std::int64_t length = 0;
    std::uint16_t contentType = 0;
};

// The area's slot blocks in order: empty slots and filled ones (0x2616, or
// 0x2617 around one) alike, since a slot's index is its position in the area
// whatever it holds. The u16 slot count in front of them is stepped over byte
// by byte, as is any stray byte between the blocks.
std::vector<Slot> slotsOf(std::span<const std::byte> c, std::int64_t areaOffset, std::int64_t areaEnd) {
    std::vector<Slot> slots;
    for (auto i = areaOffset + PTXStructureIndex::headerLength; i + PTXStructureIndex::headerLength <= areaEnd;) {
        // A slot block's type fits one byte; a header whose type does not is a stray byte.
        if (const auto block = PTXStructureIndex::Entry::read(c, i, areaEnd); block && block->blockType <= 0xFF) {
            slots.push_back({i, block->end - i, block->contentType});
            i = block->end;
        } else {
            ++i;
        }
    }
    return slots;
}

// A body is one whole block: its size field covers it exactly.
bool wholeBlock(std::span<const std::byte> body) {
    const auto block = PTXStructureIndex::Entry::read(body, 0);
    return block && block->end == static_cast<std::int64_t>(body.size());
}

std::uint32_t grown(std::int64_t size, std::int64_t delta, const std::string& what, const std::string& track) {
    const auto value = size + delta;
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max())
        throw BuildFailure::message("The inserts of track '" + track + "' would leave the size of its " + what +
                                    " outside 0...4294967295.");
    return static_cast<std::uint32_t>(value);
}

struct Area {
    std::optional<PTXInsertGeneric::Child> mixer;  // none when the area lies directly under the row
    PTXInsertGeneric::Child area;
    std::vector<Slot> slots;
};

// Audio and aux rows keep the area in their mixer owner; an Instrument row has
// no mixer owner and keeps it directly under the row.
std::optional<Area> areaOf(std::span<const std::byte> container) {
    const auto count = static_cast<std::int64_t>(container.size());
    const auto mixer = PTXInsertGeneric::findChild(PTXContentType::mixerOwner, PTXStructureIndex::headerLength, count, container);
    const auto area = mixer ? PTXInsertGeneric::findChild(PTXContentType::insertArea, mixer->payloadStart, mixer->end, container)
                            : PTXInsertGeneric::findChild(PTXContentType::insertArea, PTXStructureIndex::headerLength, count, container);
    if (!area) return std::nullopt;
    return Area{mixer, *area, slotsOf(container, area->offset, area->end)};
}

}  // namespace

const Bytes& emptySlot() {
    static const Bytes bytes = PTXInsertGeneric::block(
        1, PTXContentType::insertSlot, PTXInsertGeneric::block(1, PTXContentType::declarationReference, {}));
    return bytes;
}

Bytes withEmptySlots(const Bytes& container) {
    auto out = container;
    const auto found = areaOf(container);
    if (!found) return out;
    PTXLayoutPlan::TrackRow row{.name = "(template)"};
    for (std::size_t i = 0; i < found->slots.size(); ++i)
        if (found->slots[i].contentType != PTXContentType::insertSlot)
            row.insertPayloads.emplace_back(i, emptySlot());
    writeInsertSlots(out, row);
    return out;
}

bool carries(std::string_view kind) { return kind == "audio" || kind == "aux" || kind == "Instrument"; }

void writeInsertSlots(Bytes& container, const PTXLayoutPlan::TrackRow& row) {
    if (row.insertPayloads.empty()) return;
    const auto& name = row.name;
    const auto found = areaOf(container);
    if (!found) throw BuildFailure::templateNotFound("insert area for " + name);
    const auto& mixer = found->mixer;
    const auto* area = &found->area;
    const auto& slots = found->slots;

    auto bodies = row.insertPayloads;
    std::stable_sort(bodies.begin(), bodies.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    struct Replacement {
        Slot slot;
        const Bytes* body = nullptr;
    };
    std::vector<Replacement> replacements;
    std::int64_t total = 0;
    for (std::size_t k = 0; k < bodies.size(); ++k) {
        const auto index = bodies[k].first;
        if (index < 0 || index >= static_cast<std::int64_t>(slots.size()))
            throw BuildFailure::templateNotFound("insert slot " + std::to_string(index) + " for " + name);
        // Two bodies for one slot would write the same bytes twice over: the
        // second would land inside the first. The list is refused instead.
        if (k > 0 && bodies[k - 1].first == index)
            throw BuildFailure::message("Insert slot " + std::to_string(index) + " of track '" + name +
                                        "' is given more than one body.");
        if (!wholeBlock(bodies[k].second))
            throw BuildFailure::message("The body for insert slot " + std::to_string(index) + " of track '" + name +
                                        "' is not one whole block.");
        const auto& slot = slots[static_cast<std::size_t>(index)];
        replacements.push_back({slot, &bodies[k].second});
        total += static_cast<std::int64_t>(bodies[k].second.size()) - slot.length;
    }
    const auto rowBlock = PTXStructureIndex::Entry::header(container, 0);
    if (!rowBlock) throw BuildFailure::templateNotFound("track row header for " + name);
    const auto rowSize = grown(rowBlock->size, total, "track row", name);
    const auto mixerSize = mixer ? grown(mixer->size, total, "mixer owner", name) : 0;
    const auto areaSize = grown(area->size, total, "insert area", name);

    // Highest offset first keeps every lower offset valid.
    std::stable_sort(replacements.begin(), replacements.end(),
                     [](const Replacement& a, const Replacement& b) { return a.slot.offset > b.slot.offset; });
    for (const auto& r : replacements) {
        const auto at = container.begin() + r.slot.offset;
        container.erase(at, at + r.slot.length);
        container.insert(container.begin() + r.slot.offset, r.body->begin(), r.body->end());
    }
    if (total != 0) {
        PTXBlocks::patchSize(container, 0, rowSize, "insert slot field", &BuildFailure::fromSink);
        if (mixer) PTXBlocks::patchSize(container, mixer->offset, mixerSize, "insert slot field", &BuildFailure::fromSink);
        PTXBlocks::patchSize(container, area->offset, areaSize, "insert slot field", &BuildFailure::fromSink);
    }
}

void perTrack(Bytes& container, const PTXLayoutPlan::TrackRow& row, const PTXLayoutPlan&) {
    // A template that still holds a plug-in would give every track written from
    // it that plug-in, naming a declaration of the session it was taken from.
    container = withEmptySlots(container);
    writeInsertSlots(container, row);
}

}  // namespace PTXInsertSlotWriter
