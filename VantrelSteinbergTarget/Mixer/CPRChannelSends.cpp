/*
 * Reads and edits the sends, the output bus and the mono panner held as attributes in a channel
 * node, and turns send automation points into lanes. rewriteSendFolder decodes the whole
 * SendFolder into a tree, changes the tree and hands back new bytes with the range they replace;
 * its input stays untouched. writeChannelOutputBus and writeMonoPannerState instead overwrite
 * fixed-width values in the caller's buffer, so no offset moves. Positions are found in the bytes
 * passed in, so after a replacement of another length has been applied they must be looked up
 * again. sendSlotMutations works on the send specs alone and touches no project bytes.
 */
#include "VantrelSteinbergTarget/Mixer/CPRChannelSends.h"

#include "VantrelSteinbergRead/Container/CPRVolumeScale.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"
#include "VantrelSteinbergTarget/Mixer/CPRAttributeNodes.h"
#include "VantrelSteinbergTarget/Mixer/CPROutputBuses.h"
#include "VantrelSteinbergTarget/Mixer/CPRRoutingRules.h"
#include "VantrelSteinbergTarget/Mixer/CPRSurroundPanners.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace CPRChannelSends {
namespace {

using Attributes = std::vector<FAAttr>;
using CPRAttributeNodes::CPRAttributeNode;

// The pointer reaches into the list itself and dangles once the list grows or is replaced.
// rewriteSendFolder therefore inserts "On" and "Pre" into a slot after its last use of such
// pointers.
FAAttr* attribute(Attributes& list, std::string_view name) {
    FAAttr* found = nullptr;  // a name given twice: the later one, as Cubase reads it
    for (auto& a : list)
        if (a.name == name) found = &a;
    return found;
}
// Null both for a missing name and for a value that is no attribute list, so callers need a single
// test.
Attributes* container(Attributes& list, std::string_view name) {
    auto* found = attribute(list, name);
    return found ? std::get_if<Attributes>(&found->value.value) : nullptr;
}
// Overwrites a value that already is an integer. A missing attribute or one of another kind is
// left as it is, without an error.
void setInteger(Attributes& list, std::string_view name, std::int64_t value) {
    if (auto* found = attribute(list, name); found && std::holds_alternative<std::int64_t>(found->value.value))
        found->value.value = value;
}

// Mono counts too: these are the formats the slot's own panner serves. A send with any other
// format on either side takes the MultiPanner branch.
bool twoChannel(const std::string& format) { return format == "mono" || format == "stereo"; }

// Anything but "mono" yields the stereo codes, so this must be asked only after twoChannel has
// accepted the format.
std::vector<std::int64_t> codesOf(const std::string& format) { return format == "mono" ? std::vector<std::int64_t>{0} : std::vector<std::int64_t>{1, 2}; }

// The arrangement is a list of items here, and the codes go into the "Type" of each item that
// already holds an integer list. Items without one stay as they are.
void setArrangement(Attributes& panner, std::string_view name, const std::vector<std::int64_t>& codes) {
    auto* list = attribute(panner, name);
    auto* items = list ? std::get_if<std::vector<Attributes>>(&list->value.value) : nullptr;
    if (!items) return;
    for (auto& item : *items)
        if (auto* type = attribute(item, "Type"); type && std::holds_alternative<std::vector<std::int64_t>>(type->value.value))
            type->value.value = codes;
}

void putSingle(std::vector<std::byte>& blob, std::size_t at, double value) {
    const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(value));
    for (std::size_t k = 0; k < 4; ++k) blob[at + k] = static_cast<std::byte>((bits >> (8 * k)) & 0xFF);
}

// The attribute of the node named `name`, as positions.
const CPRAttributeNode& requireNode(const std::vector<CPRAttributeNode>& nodes, std::string_view name,
                                    const std::string& message, std::int64_t node) {
    const auto* found = CPRAttributeNodes::find(nodes, name);
    if (!found) throw CPRError(CPRError::Kind::malformed, message, node);
    // The reference points into `nodes`, which the caller has to keep alive while using it.
    return *found;
}

// For error texts: std::to_string gives six decimals, so 1.5 reads "1.500000".
std::string decimal(double value) {
    std::string text = std::to_string(value);
    return text;
}

}  // namespace

std::vector<std::pair<std::int64_t, std::int64_t>> locateSendSlots(std::span<const std::byte> bytes, std::int64_t node) {
    const auto nodes = CPRAttributeNodes::channelNodeAttributes(bytes, node);
    const auto& folder = requireNode(nodes, "SendFolder", "channel node lacks a SendFolder attribute", node);
    // Type 2 has a subtype: 6 is a container with named members, 5 an object list. Both are
    // checked before members or items are relied on.
    if (folder.type != 2 || folder.subtype != 6) throw CPRError(CPRError::Kind::malformed, "SendFolder is not a container attribute", folder.typeAt);
    const auto* slot = folder.member("Slot");
    if (!slot) throw CPRError(CPRError::Kind::malformed, "SendFolder lacks a Slot object list", folder.start);
    if (slot->type != 2 || slot->subtype != 5) throw CPRError(CPRError::Kind::malformed, "SendFolder Slot is not an object list", slot->typeAt);
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    // An item without members ends right behind its four-byte count word: a count at 100 gives
    // (100, 104). Otherwise the end of the last member closes the item.
    for (const auto& item : slot->items)
        out.emplace_back(item.countAt, item.members.empty() ? item.countAt + 4 : item.members.back().end);
    return out;
}

CPRAttributeReplacement rewriteSendFolder(std::span<const std::byte> bytes, std::int64_t node,
                                          const std::vector<CPRSendWriteSpec>& sends,
                                          const CPRSendDestinations& destinations, const std::string& channelFormat,
                                          bool plus12Scale, const CPRMultiPanners* multiPanners) {
    std::vector<std::string> notes;
    // This call also proves that SendFolder is a container with a "Slot" object list, which is why
    // the lookups below go without tests of their own. The positions it returns serve just the
    // error reports.
    const auto slots = locateSendSlots(bytes, node);
    const auto nodes = CPRAttributeNodes::channelNodeAttributes(bytes, node);
    const auto& folderNode = *CPRAttributeNodes::find(nodes, "SendFolder");
    auto folder = FAttributes::readFAAttribute(bytes, folderNode.start).value;
    auto& members = std::get<Attributes>(folder.value.value);
    auto& items = std::get<std::vector<Attributes>>(attribute(members, "Slot")->value.value);

    // Highest slot first, equal slots in their order.
    std::vector<const CPRSendWriteSpec*> order;
    for (const auto& send : sends) order.push_back(&send);
    // For sends to slots 0, 2 and 2, both for slot 2 are applied first, the later one last, so its
    // values stand where both write the same field. The notes come out in this order too.
    std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) { return a->slot > b->slot; });
    for (const auto* send : order) {
        const auto destination = destinations.find(send->destination);
        if (destination == destinations.end()) throw CPRError(CPRError::Kind::malformed, "send destination '" + send->destination + "' unknown");
        const auto& target = destination->second;
        // A source format given with the send takes precedence over the channel's and decides the
        // panner branch as well as the template key.
        const std::string source = send->sourceFormat.value_or(channelFormat);
        // Stereo into mono is a pair and uses the slot's own panner. Stereo into 5.1 is not: it
        // has to pass the routing rules and find a template under "stereo".
        const bool pair = twoChannel(source) && twoChannel(target.format);
        if (!pair && !CPRRoutingRules::isRoutableFormat(source, target.format))
            throw CPRError(CPRError::Kind::malformed, "send " + channelFormat + " \u2192 " + target.format + " needs the MixConvert downmixer (no genuine template)");
        if (send->slot < 0 || send->slot >= static_cast<std::int64_t>(items.size()))
            throw CPRError(CPRError::Kind::malformed, "send slot " + std::to_string(send->slot) + " out of range");
        // Without a template map this is a default-made iterator that may be neither compared nor
        // dereferenced. The test below therefore looks at the `multiPanners` pointer before it
        // touches `multi`.
        const CPRMultiPanners::const_iterator multi =
            multiPanners ? multiPanners->find(source) : CPRMultiPanners::const_iterator{};
        if (!pair && (!multiPanners || multi == multiPanners->end()))
            throw CPRError(CPRError::Kind::malformed, "send " + source + " \u2192 " + target.format + " needs a MultiPanner, which this build of the writer does not hold");
        if (!std::isfinite(send->level))
            throw CPRError(CPRError::Kind::malformed, "send slot " + std::to_string(send->slot) + ": level " + decimal(send->level) + " dB is not a number");
        // Written as a negated range so that NaN fails as well, since each comparison with it is
        // false. A pan is checked even where the MultiPanner branch will not write it.
        for (const auto& pan : {send->pan, send->panR})
            if (pan && !(*pan >= -1.0 && *pan <= 1.0))
                throw CPRError(CPRError::Kind::malformed, "send slot " + std::to_string(send->slot) + ": pan " + decimal(*pan) + " lies outside -1...1");
        auto& slot = items[static_cast<std::size_t>(send->slot)];

        if (auto* output = container(slot, "Output")) setInteger(*output, "Value", target.busUID);
        if (send->level != 0.0)
            if (auto* volume = container(slot, "Volume")) {
                // FAFloat takes raw bits. Value gets a single on the project's fader scale, while
                // AnchorValue keeps the double in dB exactly: -6.0 becomes 0xC018000000000000.
                if (auto* value = attribute(*volume, "Value")) value->value.value = FAFloat{CPROutputBuses::faderValueBits(send->level, plus12Scale)};
                if (auto* anchor = attribute(*volume, "AnchorValue"))
                    anchor->value.value = FAFloat{std::bit_cast<std::uint64_t>(send->level)};
            }
        auto* panner = container(slot, "Panner");
        if (!pair) {
            auto* member = attribute(slot, "Panner");
            if (!member) throw CPRError(CPRError::Kind::malformed, "send slot lacks a Panner attribute", slots[static_cast<std::size_t>(send->slot)].first);
            // The template comes back as a complete encoded attribute. It is decoded from offset 0
            // and just its value is taken over, so the slot's own attribute keeps its name and its
            // place among the members.
            const auto made = CPRSurroundPanners::makeMultiPannerAttribute(multi->second, source, target.format, std::nullopt);
            member->value = FAttributes::readFAAttribute(made, 0).value.value;
            if (send->pan || send->panR)
                notes.push_back("send slot " + std::to_string(send->slot) + " to '" + send->destination +
                                "': its pan is not written into the MultiPanner");
        } else if (panner) {
            const bool monoIn = source == "mono", monoOut = target.format == "mono";
            const std::int64_t mode = monoIn ? (monoOut ? 6 : 4) : (monoOut ? 8 : 2);
            if (auto* type = container(*panner, "PannerType")) setInteger(*type, "Value", mode);
            setInteger(*panner, "Active", 1);
            setArrangement(*panner, "Audio Input Arrangement", codesOf(source));
            setArrangement(*panner, "Audio Output Arrangement", codesOf(target.format));
            // The state blob is needed for a given pan only. Without one the stored state stays,
            // and a panner lacking "audioComponent" is no error.
            if (send->pan || send->panR) {
                auto* state = attribute(*panner, "audioComponent");
                auto* blob = state ? std::get_if<FABytes>(&state->value.value) : nullptr;
                if (!blob) throw CPRError(CPRError::Kind::malformed, "send panner blob too short");
                if (source == "stereo") {
                    if (blob->bytes.size() < 20) throw CPRError(CPRError::Kind::malformed, "send panner blob too short");
                    if (auto* type = container(*panner, "PannerType")) setInteger(*type, "Value", 1);
                    // Positions of -1...1 are stored as 0...1, so -0.5 becomes 0.25. If just one
                    // side is given, the other falls back to its outer end: left -1 is stored as
                    // 0, right 1 as 1.
                    putSingle(blob->bytes, 0, (send->pan.value_or(-1.0) + 1.0) / 2.0);
                    putSingle(blob->bytes, 4, (send->panR.value_or(1.0) + 1.0) / 2.0);
                    // Byte 19 is the last one touched, hence the minimum of 20 above. Bytes 8 to
                    // 11 and whatever follows byte 19 keep the slot's values.
                    std::fill(blob->bytes.begin() + 12, blob->bytes.begin() + 20, std::byte{0});
                    blob->bytes[12] = std::byte{1};
                } else if (send->pan) {
                    // A mono source has one position at offset 0 and a fixed 1.0 at offset 4, so
                    // eight bytes are enough here. A centred pan of 0 is stored as 0.5.
                    if (blob->bytes.size() < 8) throw CPRError(CPRError::Kind::malformed, "send panner blob too short");
                    putSingle(blob->bytes, 0, (*send->pan + 1.0) / 2.0);
                    putSingle(blob->bytes, 4, 1.0);
                }
            }
        } else if (send->pan || send->panR) {
            // A pan with no panner to hold it is an error, whereas a slot without a panner passes
            // if no pan is asked for.
            throw CPRError(CPRError::Kind::malformed, "send panner blob too short");
        }

        // "On" and "Pre" right behind the RuntimeID; a slot holding one already keeps its place.
        std::vector<FAAttr> added;
        // A switch that is not wanted writes nothing and leaves an attribute the slot already has
        // as it is.
        for (const auto& [name, wanted] : {std::pair{"On", send->on}, std::pair{"Pre", send->pre}}) {
            if (!wanted) continue;
            if (auto* existing = attribute(slot, name)) existing->value.value = std::int64_t{1};
            else added.push_back({.name = name, .value = {std::int64_t{1}}});
        }
        if (!added.empty()) {
            if (slot.empty() || slot.front().name != "RuntimeID")
                throw CPRError(CPRError::Kind::malformed, "send slot does not start with RuntimeID", slots[static_cast<std::size_t>(send->slot)].first);
            // With both switches missing the slot then begins RuntimeID, On, Pre. The insertion
            // may move the slot's members, so no pointer taken above may be used after it.
            slot.insert(slot.begin() + 1, added.begin(), added.end());
        }
    }
    // The range refers to the bytes passed in, and the new bytes may be longer or shorter than it.
    // Putting them in place is left to the caller.
    return {.start = folderNode.start,
            .end = folderNode.end,
            .bytes = FAttributes::encodeFAAttribute(folder.name, folder.value),
            .notes = std::move(notes)};
}

void writeChannelOutputBus(std::vector<std::byte>& bytes, std::int64_t node, std::int64_t busUID) {
    const auto output = CPRAttributeNodes::channelNodeAttribute(bytes, node, "OutputBusValue");
    const auto* value = output ? output->member("Value") : nullptr;
    if (!value || value->type != 1) throw CPRError(CPRError::Kind::malformed, "channel node lacks OutputBusValue", node);
    const auto word = bytesUInt64BE(static_cast<std::uint64_t>(busUID));
    // Eight big-endian bytes replace eight, so the buffer keeps its length and the enclosing size
    // fields stay right.
    std::copy(word.begin(), word.end(), bytes.begin() + value->payload());
}

// Applies the same type check and byte order as writeChannelOutputBus, so a UID written there is
// read back unchanged. A result of 0 is a stored value, not a failure: a missing attribute throws.
std::int64_t readChannelOutputBus(std::span<const std::byte> bytes, std::int64_t node) {
    const auto nodes = CPRAttributeNodes::channelNodeAttributes(bytes, node);
    const auto* output = CPRAttributeNodes::find(nodes, "OutputBusValue");
    const auto* value = output ? output->member("Value") : nullptr;
    if (!value || value->type != 1) throw CPRError(CPRError::Kind::malformed, "channel node lacks OutputBusValue", node);
    return static_cast<std::int64_t>(readUInt64BE(bytes, value->payload()));
}

void writeMonoPannerState(std::vector<std::byte>& bytes, std::int64_t node, double position) {
    // The negated range also turns away NaN, before the buffer is touched.
    if (!(position >= -100.0 && position <= 100.0))
        throw CPRError(CPRError::Kind::malformed, "mono panner position " + decimal(position) + " lies outside -100...100");
    const auto panner = CPRAttributeNodes::channelNodeAttribute(bytes, node, "Panner");
    if (!panner) throw CPRError(CPRError::Kind::malformed, "channel node lacks a Panner attribute", node);
    const auto* type = panner->member("PannerType");
    const auto* value = type ? type->member("Value") : nullptr;
    if (!value || value->type != 1) throw CPRError(CPRError::Kind::malformed, "channel Panner lacks PannerType.Value", panner->start);
    const auto mode = static_cast<std::int64_t>(readUInt64BE(bytes, value->payload()));
    // Mode 4 is the value rewriteSendFolder sets for mono into stereo. Other modes are refused
    // before anything is written, since the first single is taken as one position here.
    if (mode != 4) throw CPRError(CPRError::Kind::malformed, "channel Panner is no mono panner (mode " + std::to_string(mode) + ")", value->payload());
    const auto* state = panner->member("audioComponent");
    if (!state || state->type != 2 || state->subtype != 7) throw CPRError(CPRError::Kind::malformed, "channel Panner state blob too short", panner->start);
    // A byte blob has its type and subtype in the first four bytes, its length in the next four
    // and its data from typeAt + 8 on.
    const std::int64_t length = readUInt32BE(bytes, state->typeAt + 4);
    if (length < 20) throw CPRError(CPRError::Kind::malformed, "channel Panner state blob too short", state->start);
    // Position -100 gives 0, 0 gives 0.5 and 50 gives 0.75. The single is written least
    // significant byte first, like the send panner's state.
    const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>((position + 100.0) / 200.0));
    const std::int64_t at = state->typeAt + 8;
    for (int k = 0; k < 4; ++k) bytes[static_cast<std::size_t>(at + k)] = static_cast<std::byte>((bits >> (8 * k)) & 0xFF);
}

// Each send yields up to two entries, the slot's level and switch lanes first and the panner's
// after them. Absent and empty point lists are treated alike, and a send with neither kind of
// points adds no entry.
std::vector<CPRSendAutomation> sendSlotMutations(const std::vector<CPRSendWriteSpec>& sends) {
    std::vector<CPRSendAutomation> out;
    for (const auto& send : sends) {
        // Slots count from 0 and names from 1, with the number left out for the first: slot 0 is
        // "Slot", slot 1 "Slot 2".
        const std::string path = send.slot == 0 ? "Sends\\Slot" : "Sends\\Slot " + std::to_string(send.slot + 1);
        std::vector<CPRSendLane> lanes;
        if (send.volumePoints && !send.volumePoints->empty()) {
            CPRSendLane lane{.tag = 4097, .kind = 4};
            for (const auto& p : *send.volumePoints)
                lane.points.emplace_back(p.seconds, CPRVolumeScale::normalizedLevelFromDecibels(p.value));
            lanes.push_back(std::move(lane));
        }
        if (send.mutePoints && !send.mutePoints->empty()) {
            CPRSendLane lane{.tag = 4096, .kind = 5};
            for (const auto& p : *send.mutePoints) lane.points.emplace_back(p.seconds, p.muted ? 0.0 : 1.0);
            lanes.push_back(std::move(lane));
        }
        if (!lanes.empty()) out.push_back({path, std::move(lanes)});
        std::vector<CPRSendLane> pans;
        // Both pan lists share one conversion and differ in the tag alone. -1 becomes 0, the
        // centre 0.5 and 1 stays 1.
        for (const auto& [points, tag] : {std::pair{&send.panPoints, 4201}, std::pair{&send.panRPoints, 4204}}) {
            if (!*points || (*points)->empty()) continue;
            CPRSendLane lane{.tag = tag, .kind = 6};
            for (const auto& p : **points) lane.points.emplace_back(p.seconds, (p.value + 1.0) / 2.0);
            pans.push_back(std::move(lane));
        }
        if (!pans.empty()) out.push_back({path + "\\Panner", std::move(pans)});
    }
    return out;
}

}  // namespace CPRChannelSends
