/*
 * Reads and rewrites the instrument rack attribute inside a project's "Devices" chunk. Both
 * directions go through locate, which searches for the attribute's encoded header and hands back
 * the offsets of name, value and end. Reading sorts the parsed attributes into a state. Writing
 * builds a new value from the slot count alone and splices it over the old one, leaving the name
 * and kind bytes as they are.
 */
#include "VantrelSteinbergTarget/MIDI/CPRInstrumentRack.h"

#include "VantrelSteinbergTarget/MIDI/CPRMidiTrackWriter.h"

#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"

#include <algorithm>
#include <string_view>
#include <variant>

namespace CPRInstrumentRack {

namespace {

using namespace std::string_view_literals;

// The rack attribute's name with its length word and the kind of its value (a list).
constexpr auto kRackHeader = "\0\0\0\x19Project Instruments Rack\0\0\x02\0\x06"sv;

// The view's size covers the zero bytes inside kRackHeader; a null-terminated read would stop at
// its first byte.
std::span<const std::byte> asBytes(std::string_view text) {
    return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

struct RackAt {
    std::int64_t attribute = 0;  // the name's length word
    std::int64_t value = 0;      // the value after the kind: the u32 count, then the attributes
    std::int64_t end = 0;
    FAAttr read;
};

// The one rack of the "Devices" chunk.
std::optional<RackAt> locate(std::span<const std::byte> project) {
    const auto parsed = CPRParsedArchive::parseCPRArchive(project);
    const auto devices = std::find_if(parsed.roots.begin(), parsed.roots.end(), [](const auto& r) { return r.name == "Devices"; });
    if (devices == parsed.roots.end()) return std::nullopt;
    const auto from = devices->nameEnd, to = devices->extentEnd;
    // Searching from the chunk's name end to its extent end keeps equal bytes elsewhere in the
    // project from counting as the rack.
    const auto at = findBytes(project, asBytes(kRackHeader), from, to);
    if (at < 0) return std::nullopt;
    // A second header would leave it open which rack to read or replace, so the first one does not
    // simply win.
    if (const auto again = findBytes(project, asBytes(kRackHeader), at + 1, to); again >= 0)
        throw CPRError(CPRError::Kind::malformed, "the Devices chunk holds the 'Project Instruments Rack' twice (at bytes " + std::to_string(at) + " and " +
                 std::to_string(again) + ")",
             again);
    auto read = FAttributes::readFAAttribute(project, at);
    // The header is 33 bytes: 4 for the length word, 25 for the name with its zero, 4 for the
    // kind. A rack at byte 1000 has its value at 1033.
    return RackAt{.attribute = at, .value = at + static_cast<std::int64_t>(kRackHeader.size()), .end = read.next,
                  .read = std::move(read.value)};
}

}  // namespace

// The writer uses this text both as an idPath entry and as the slot attribute's name, so the two
// agree.
std::string slotPath(std::int64_t index) { return "VST Mixer\\Channels\\" + CPRMidiTracks::rackSlotId(index) + "\\Slot"; }

std::optional<CPRInstrumentRackState> readInstrumentRack(std::span<const std::byte> project) {
    const auto rack = locate(project);
    if (!rack) return std::nullopt;
    const auto* attributes = std::get_if<std::vector<FAAttr>>(&rack->read.value.value);
    if (!attributes) throw CPRError(CPRError::Kind::malformed, "the 'Project Instruments Rack' is not an attribute list", rack->attribute);
    CPRInstrumentRackState out;
    for (const auto& attribute : *attributes) {
        if (attribute.name == "countSlots") {
            // A value of another kind is skipped, which leaves the count at 0; idPath below works
            // the same way.
            if (const auto* count = std::get_if<std::int64_t>(&attribute.value.value)) out.countSlots = *count;
        } else if (attribute.name == "idPath") {
            if (const auto* paths = std::get_if<FAStringList>(&attribute.value.value)) out.idPaths = paths->texts;
        } else {
            out.slotNames.push_back(attribute.name);
        }
    }
    return out;
}

std::vector<std::byte> writeInstrumentRack(std::span<const std::byte> project, std::int64_t slots) {
    if (slots < 1) throw CPRError(CPRError::Kind::malformed, "an instrument rack holds at least one slot, not " + std::to_string(slots));
    const auto rack = locate(project);
    if (!rack) throw CPRError(CPRError::Kind::malformed, "base Devices lacks the 'Project Instruments Rack'");
    std::vector<FAAttr> content;
    content.push_back({.name = "countSlots", .value = {slots}});
    FAStringList paths;
    // texts and bomTrailers run in parallel, one entry per path.
    for (std::int64_t k = 0; k < slots; ++k) {
        paths.texts.push_back(slotPath(k));
        paths.bomTrailers.push_back(true);
    }
    content.push_back({.name = "idPath", .value = {paths}});
    for (std::int64_t k = 0; k < slots; ++k)
        content.push_back({.name = slotPath(k), .value = {std::vector<std::vector<FAAttr>>{std::vector<FAAttr>{}}}});
    std::vector<std::byte> value;
    // For 3 slots the count is 5: countSlots, idPath and three slot attributes.
    const auto count = bytesUInt32BE(static_cast<std::uint32_t>(content.size()));
    value.insert(value.end(), count.begin(), count.end());
    const auto encoded = FAttributes::encodeFAAttributes(content);
    value.insert(value.end(), encoded.begin(), encoded.end());
    // The fields are offsets in the unedited project. The splice replaces everything from value to
    // end, the old count word included, which is why the new value starts with its own count.
    const auto fields = CPRSplice::containerSizeFieldsAround(project, rack->value);
    return CPRSplice::spliceWithFixups(project, rack->value, rack->end - rack->value, value, fields);
}

}  // namespace CPRInstrumentRack
