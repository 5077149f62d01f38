/*
 * Turns a track's declared sends into finished mixer states and replaces the send table in the
 * track's container with them. Each send takes a carrier from the template pack, which is given
 * the bus name and identity, parsed again, and then patched with level, mute and pan. A send that
 * cannot be written yields a note and is skipped, while a container whose structure does not fit
 * throws. The new table is assembled apart from the container and spliced in as one piece at the
 * end, after the owner sizes have been checked. The writer function adds the rebuild of the
 * injection tables, which must come after the sends because it copies their route fields.
 */
#include "VantrelPTXWrite/Mixer/PTXSendWriter.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXTrackMixerLayout.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Mixer/PTXChannelFormatCodes.h"
#include "VantrelPTXWrite/Mixer/PTXRoutingInjection.h"
#include "VantrelPTXWrite/Mixer/PTXSurroundPanner.h"
#include "VantrelPTXWrite/Mixer/detail/PTXMixerBytes.h"

#include <algorithm>
#include <map>
#include <set>

namespace PTXSendWriter {

namespace {

using namespace PTXMixerBytes::detail;

// Offsets in the settings block's payload (two mirrored records at +1 and +87).
constexpr std::int64_t kLevel[2] = {1, 87};
// Both offsets of a pair name the same field, 86 bytes apart (5 and 91), and must receive the same
// value to keep the two records alike.
constexpr std::int64_t kMute[2] = {5, 91};
constexpr std::int64_t kPan[2] = {13, 99};
constexpr std::int64_t kRightPan[2] = {41, 127};
constexpr std::uint8_t kStereo = 1;
constexpr std::uint8_t kMono = 0;

// Gives digits without leading zeros: 14 becomes "E", and the loop runs at least once so that 0
// becomes "0".
std::string hex(unsigned v) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string s;
    do {
        s.insert(s.begin(), kDigits[v % 16]);
        v /= 16;
    } while (v != 0);
    return s;
}

std::string slotText(std::int64_t slot) { return std::to_string(slot); }

using Header = PTXSendTemplates::Header;

// The resting value of a one-record lane (i16 at payload + 26).
void restingValue(Bytes& carrier, const Header& lane, std::int64_t value) {
    // Size 32 means a 30-byte payload, so the two bytes at 26 fit; a lane of any other size is
    // left alone.
    if (lane.size != 32) return;
    // Negative values are stored in two's complement: -1440 becomes 0xFA60.
    ByteSink::patchU16le(carrier, lane.payloadStart + 26, static_cast<std::uint16_t>(static_cast<std::int16_t>(value)),
                         "lane resting value", BuildFailure::fromSink);
}

// A finished state with its zero-based table position, so slot 1 has ordinal 0.
struct Adapted {
    int ordinal = 0;
    Bytes carrier;
};

}  // namespace

// Bus number and identity have fixed places and are patched directly. The name may change length,
// so the carrier is put together again around it and the two enclosing sizes are corrected.
std::vector<std::byte> materializeCarrier(const PTXSendTemplates::Baked& baked, std::uint16_t busNumber,
                                          const std::string& busName, std::uint8_t formatCode, bool suppressFormat,
                                          const std::vector<std::byte>& identity) {
    const auto& f = baked.fieldMap;
    Bytes carrier = baked.carrier;
    ByteSink::patchU16le(carrier, f.routePayload, busNumber, "send bus number", BuildFailure::fromSink);
    // Exactly the mapped eight bytes are written: a shorter identity is filled up with zeros, a
    // longer one is cut, and nothing of the template's identity remains.
    for (std::int64_t i = 0; i < f.identityEnd - f.identityStart; ++i)
        carrier[static_cast<std::size_t>(f.identityStart + i)] =
            static_cast<std::size_t>(i) < identity.size() ? identity[static_cast<std::size_t>(i)] : std::byte{0};
    const auto oldLength =
        static_cast<std::int64_t>(ByteCursor::at(carrier, f.nameLengthOffset).u32le("send bus name length"));
    // The length comes from the carrier's bytes, so it is checked before it is used to copy what
    // lies behind the old name.
    requireRange(carrier, f.nameOffset, static_cast<std::size_t>(oldLength), "send bus name");
    Bytes out(carrier.begin(), carrier.begin() + f.nameOffset);
    ByteSink::patchU32le(out, f.nameLengthOffset, static_cast<std::uint32_t>(busName.size()), "send bus name length",
                         BuildFailure::fromSink);
    for (const char c : busName) out.push_back(static_cast<std::byte>(c));
    out.insert(out.end(), carrier.begin() + f.nameOffset + oldLength, carrier.end());
    const auto d = static_cast<std::int64_t>(busName.size()) - oldLength;
    if (d != 0) {
        // Both headers lie before the name, so their offsets still hold. Replacing a 5-byte name
        // by one of 8 bytes grows the route and the mixer state by 3 each.
        growBlock(out, f.routeOffset, d, "send route size");
        growBlock(out, 0, d, "send carrier size");
    }
    const auto p = f.nameOffset + static_cast<std::int64_t>(busName.size());
    // The two bytes right behind the name hold the format code, the same pair makeRouteField
    // writes after its bus name.
    if (!suppressFormat && p + 1 < static_cast<std::int64_t>(out.size())) {
        out[static_cast<std::size_t>(p)] = std::byte{formatCode};
        out[static_cast<std::size_t>(p + 1)] = std::byte{formatCode};
    }
    return out;
}

// Returns one note for each send or setting that could not be applied. The container is not
// touched until all sends are prepared, so a fault thrown before the final splice leaves it as it
// was.
std::vector<std::string> writeSends(std::vector<std::byte>& container, const PTXLayoutPlan::TrackRow& row,
                                    const PTXLayoutPlan& plan, const TemplatePack& pack) {
    std::vector<std::string> notes;
    const auto fault = [&](const std::string& detail) { return PTXLayoutPlan::Fault::unexpectedLayout(row.name, detail); };
    const auto note = [&](const PTXLayoutPlan::SendRow& send, const std::string& what) {
        notes.push_back("Track '" + row.name + "': its send " + slotText(send.slot) + " to '" + send.destination + "' " + what);
    };
    const int source = PTXSendTemplates::sourceChannels(row.format);
    // An Audio or Aux row keeps its send table in its mixer owner; an Instrument
    // row keeps it in its own payload, behind its mixer state as well.
    const auto owner = PTXTrackMixerLayout::mixerOwner(container);
    if (!owner) {
        // A container without a send table is acceptable as long as the row asks for no sends.
        if (row.sends.empty()) return notes;
        throw fault("declared send-slot path is missing");
    }
    // These blocks enclose the send table, and their sizes must follow its length.
    std::vector<PTXTrackMixerLayout::Entry> enclosing{owner->row};
    if (owner->mixerOwnerBlock) enclosing.push_back(*owner->mixerOwnerBlock);
    // A full table of ten states holds the slots' placeholders; a shorter one
    // holds the sends of the session the container was saved in, which go.
    const bool placeholders = owner->sendStates.size() == 10;

    std::vector<Adapted> adapted;
    std::set<std::int64_t> taken;
    std::optional<std::optional<std::vector<std::byte>>> full;  // the pack's default panner, loaded when first needed
    for (const auto& send : row.sends) {
        if (send.slot < 1 || send.slot > 10) throw fault("send slot " + slotText(send.slot) + " is absent from the track template");
        // The slot is claimed before the bus is looked up, so the first send named for a slot
        // keeps it even if that send is then skipped.
        if (!taken.insert(send.slot).second) {
            note(send, "is not written: another send of the track is in the same slot.");
            continue;
        }
        const auto bus = plan.routingCatalog.find(send.destination);
        if (bus == plan.routingCatalog.end()) {
            note(send, "is not written: it is not a bus of the session.");
            continue;
        }
        const auto& route = bus->second;
        const auto baked = PTXSendTemplates::baked(pack, route.rowKind, source);
        if (!baked) {
            const auto id = PTXSendTemplates::templateId(route.rowKind, source);
            // The order of the tests picks the reason: a code with no carrier at all, an entry
            // absent from the pack, or an entry that is there but was refused.
            note(send, !PTXSendTemplates::hasCarrier(route.rowKind)
                           ? "is not written: unsupported destination format 0x" + hex(route.rowKind) + "."
                       : !TemplatePacks::find(pack, id) ? "is not written: the template pack holds no send carrier " + id + "."
                                                        : "is not written: the template pack's send carrier " + id + " is not usable.");
            continue;
        }
        auto carrier = materializeCarrier(*baked, route.busOrdinal, send.destination, route.rowKind, false, route.identity);
        // A name of another length has moved every block behind the route, so the positions are
        // taken from the changed carrier.
        const auto layout = PTXSendTemplates::parse(carrier, baked->fieldMap);
        if (!layout) throw fault("send slot " + slotText(send.slot) + " template leaf layout is invalid");
        const auto settings = layout->settings.payloadStart;
        if (!send.active) carrier[static_cast<std::size_t>(layout->route.payloadStart + 3)] = std::byte{0};
        if (send.preFader) carrier[static_cast<std::size_t>(settings)] = std::byte{0};
        // 95 is the end of the second mute field, four bytes at 91; the level fields lie before
        // it.
        if (layout->settings.end >= settings + 95) {
            if (send.initialVolume) {
                // Levels outside the range are pulled to its ends: 200 is written as 120.
                const auto level = std::clamp<std::int64_t>(*send.initialVolume, -1440, 120);
                for (const auto o : kLevel)
                    ByteSink::patchU32le(carrier, settings + o,
                                         static_cast<std::uint32_t>(static_cast<std::int32_t>(level)),
                                         "send carrier field", BuildFailure::fromSink);
                // Saved sessions hold the level in the volume lane's resting value too.
                restingValue(carrier, layout->volumeLane, level);
            }
            // Written for unmuted sends too, so the carrier's own mute state does not carry over.
            for (const auto o : kMute)
                ByteSink::patchU32le(carrier, settings + o,
                                     static_cast<std::uint32_t>(static_cast<std::int32_t>(send.initiallyMuted ? 1 : 0)),
                                     "send carrier field", BuildFailure::fromSink);
            // The lane takes the mute only when it is static; otherwise the lane's value is left
            // as the carrier has it.
            if (send.initiallyMuted && send.muteIsStatic && layout->muteLane.end >= layout->muteLane.payloadStart + 28)
                ByteSink::patchU16le(carrier, layout->muteLane.payloadStart + 26, 1, "send mute lane",
                                     BuildFailure::fromSink);
        }
        const bool panned = send.initialPan || send.initialRightPan;
        if (route.rowKind == kStereo && (row.format == "mono" || row.format == "stereo") && panned) {
            const bool revision6 = layout->mixerState.blockType == 6 && layout->settings.blockType == 14;
            const bool revision5 = layout->mixerState.blockType == 5 && layout->settings.blockType == 13;
            // 131 is the end of the last pan field, four bytes at 127, so all pan writes below
            // stay within the settings block.
            if (!(revision6 || revision5) || layout->settings.end < settings + 131)
                throw fault("send slot " + slotText(send.slot) + " fixed panner state is invalid");
            // Each value also rests in the first lane of its pan owner, as saved sessions keep it.
            const auto pans = [&](const std::int64_t (&at)[2], std::int64_t value, const Header& owner) {
                const auto v = std::clamp<std::int64_t>(value, -100, 100);
                for (const auto o : at)
                    ByteSink::patchU32le(carrier, settings + o,
                                         static_cast<std::uint32_t>(static_cast<std::int32_t>(v)), "send carrier field",
                                         BuildFailure::fromSink);
                // An owner whose lanes cannot be read, or that has none, gets its pan in the
                // settings records alone.
                if (const auto lanes = PTXTrackMixerLayout::panLanes(carrier, owner); lanes && !lanes->empty())
                    restingValue(carrier, lanes->front(), v);
            };
            if (send.initialPan) pans(kPan, *send.initialPan, layout->panOwners[0]);
            // The right pan belongs to the second pan owner and is written for stereo tracks only.
            if (send.initialRightPan && row.format == "stereo") pans(kRightPan, *send.initialRightPan, layout->panOwners[1]);
        } else if (panned && route.rowKind != kMono) {
            note(send, "keeps its carrier's pan: a pan is written only from a mono or stereo track to a stereo bus.");
        }
        // Its surround panner lanes are the automation writer's; a compact panner lacks those
        // beyond the front and rear pan, so it becomes a full one first. A mono or stereo bus
        // has no such parameter (the automation writer names them).
        if (send.needsFullPanner && PTXChannelFormatCodes::codeChannelCount(route.rowKind).value_or(0) > 2) {
            // The outer optional records that the pack was asked, the inner one whether it had a
            // panner, so a pack without one is asked just once.
            if (!full) full = PTXSurroundPanWriter::fullPannerTemplate(pack);
            PTXSurroundPanWriter::expandSendPanner(carrier, row, send.slot, *full);
        }
        // The carrier is moved away last, because the steps above may still change its bytes and
        // its length.
        adapted.push_back({static_cast<int>(send.slot - 1), std::move(carrier)});
    }
    // With nothing to write, a placeholder table or an empty one is already right. A shorter table
    // that still holds states goes on and is replaced by a count of 0.
    if (adapted.empty() && (placeholders || owner->sendStates.empty())) return notes;

    // The new table in slot order: the written sends, in place of the placeholder
    // of their slot when the table holds placeholders.
    std::map<int, Bytes> table;
    if (placeholders)
        for (std::size_t i = 0; i < owner->sendStates.size(); ++i) {
            const auto& s = owner->sendStates[i];
            table[owner->sendOrdinals[i]] = Bytes(container.begin() + s.offset, container.begin() + s.end);
        }
    // Assigned after the placeholders were copied, so a written send takes over the state of its
    // slot and the other slots keep theirs.
    for (auto& a : adapted) table[a.ordinal] = std::move(a.carrier);
    Bytes bytes;
    // The table is a u16 count followed by a u16 ordinal and a mixer state for each entry; the
    // map's ordering puts the ordinals in ascending order.
    ByteSink::appendU16le(bytes, static_cast<std::uint16_t>(table.size()));
    for (const auto& [ordinal, state] : table) {
        ByteSink::appendU16le(bytes, static_cast<std::uint16_t>(ordinal));
        append(bytes, state);
    }
    const auto start = owner->sendCountOffset;
    // The replaced range runs from the count to the end of the last state, or covers just the two
    // count bytes when there are no states.
    const auto end = owner->sendStates.empty() ? start + 2 : owner->sendStates.back().end;
    const auto delta = static_cast<std::int64_t>(bytes.size()) - (end - start);
    for (const auto& h : enclosing) {
        // All owners are checked before any byte changes. A block size includes its two content
        // type bytes, so 2 is the least it can be.
        const auto size = blockSize(container, h.offset, "send table owner size") + delta;
        if (size < 2 || size > 0xFFFF'FFFFLL) throw fault("send table owner size would leave its 32-bit range");
    }
    container.erase(container.begin() + start, container.begin() + end);
    container.insert(container.begin() + start, bytes.begin(), bytes.end());
    for (const auto& h : enclosing) growBlock(container, h.offset, delta, "send table owner size");
    return notes;
}

// The returned function keeps references to the pack and the notes, so both must outlive it.
ContainerWriter writer(const TemplatePack& pack, std::vector<std::string>& notes) {
    return [&pack, &notes](std::vector<std::byte>& container, const PTXLayoutPlan::TrackRow& row, const PTXLayoutPlan& plan) {
        for (auto& n : writeSends(container, row, plan, pack)) notes.push_back(std::move(n));
        // Runs for every container, also for a track without sends, since its main routes may have
        // changed too.
        PTXRoutingWriter::rebuildRoutingInjectionTables(container);
    };
}

}  // namespace PTXSendWriter
