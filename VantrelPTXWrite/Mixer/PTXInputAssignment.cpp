/*
 * Builds a track's input field and splices it into the track's container. writeInputAssignment
 * looks the row's input name up in the plan's route table, locates the old field, has
 * makeInputField build the new bytes and puts them in place of the old ones. The sizes of the
 * blocks around the field then change by the same number of bytes.
 */
#include "VantrelPTXWrite/Mixer/PTXInputAssignment.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXTrackMixerLayout.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Mixer/detail/PTXMixerBytes.h"

#include <span>

namespace PTXRoutingWriter {

namespace {

using namespace PTXMixerBytes::detail;

constexpr std::int64_t kMaximumSize = 0xFFFF'FFFFLL;
// The mixer owner's head before the name length: four zero bytes, 08, four zero bytes.
constexpr std::size_t kFieldHeadLength = 9;

}  // namespace

std::vector<std::byte> makeInputField(const std::string& name, const std::optional<std::vector<std::byte>>& busIdentity) {
    Bytes field;
    append(field, {0, 0, 0, 0, 8, 0, 0, 0, 0});
    appendText(field, name);
    // Both tails are 23 bytes long (8 + 8 + 7 with an 8-byte identity), so the field's length
    // depends on the name alone: "Bus 1" gives 9 + 4 + 5 + 23 = 41 bytes.
    if (busIdentity) {
        append(field, {0, 0, 0, 0, 0x2A, 0, 0, 0});
        append(field, *busIdentity);
        append(field, {0, 2, 0, 0, 0, 0, 0});
    } else {
        appendZeros(field, 23);
    }
    return field;
}

void writeInputAssignment(std::vector<std::byte>& container, const PTXLayoutPlan::TrackRow& row, const PTXLayoutPlan& plan) {
    const auto fault = [&](const std::string& detail) { return PTXLayoutPlan::Fault::unexpectedLayout(row.name, detail); };
    const bool named = row.input && !row.input->empty();
    std::optional<std::vector<std::byte>> identity;
    if (named) {
        if (const auto bus = plan.routingCatalog.find(*row.input); bus != plan.routingCatalog.end()) {
            if (bus->second.identity.size() != 8) throw fault("input assignment field is missing");
            identity = bus->second.identity;
        }
    }
    const auto field = PTXTrackMixerLayout::inputField(container);
    if (!field) {
        if (!named) return;
        throw fault("input assignment field is missing");
    }
    if (named && row.input->size() > 4096) throw fault("input assignment name is too long");
    // From the name length on, the field is the same in the mixer owner of an
    // Audio or Aux row and in an Instrument row (whose owner is the row itself):
    // only that part is replaced, so each form keeps its own head.
    const auto made = makeInputField(named ? *row.input : std::string{}, identity);
    const std::span<const std::byte> bytes = std::span(made).subspan(kFieldHeadLength);
    // The replaced range starts at the name length, just as the new bytes do without their 9-byte
    // head; if the two starts differed, the head would be doubled or cut.
    const auto start = field->nameLengthOffset;
    const auto end = field->fieldRange.second;
    const auto delta = static_cast<std::int64_t>(bytes.size()) - (end - start);
    // When the row is its own mixer owner there is a single size field, so the second patch below
    // is left out.
    const bool ownRow = field->mixerOwnerBlock.offset == field->row.offset;
    const auto rowSize = field->row.size + delta;
    const auto ownerSize = field->mixerOwnerBlock.size + delta;
    if (rowSize < 2 || rowSize > kMaximumSize || ownerSize < 2 || ownerSize > kMaximumSize)
        throw fault("input assignment owner overflow");
    container.erase(container.begin() + start, container.begin() + end);
    container.insert(container.begin() + start, bytes.begin(), bytes.end());
    // The heads of both blocks lie in front of the field, so the offsets found before the splice
    // still hold here.
    PTXBlocks::patchSize(container, field->row.offset, static_cast<std::uint32_t>(rowSize), "track row size",
                         BuildFailure::fromSink);
    if (!ownRow)
        PTXBlocks::patchSize(container, field->mixerOwnerBlock.offset, static_cast<std::uint32_t>(ownerSize),
                             "mixer owner size", BuildFailure::fromSink);
}

}  // namespace PTXRoutingWriter
