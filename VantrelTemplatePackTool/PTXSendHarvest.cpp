/*
 * Turns the sends of saved sessions into templates for new sends. collect goes through the audio
 * and aux track containers, copies each send's mixer state, finds its track's width through the
 * roster, and files the copy under an id made from the send's code and that width. The first
 * usable send for an id is kept, also across sessions that share one Collected. Before filing,
 * neutralise overwrites the saved level, mute, pan and identity values in place, so the copy keeps
 * its length and the parsed offsets stay valid.
 */
#include "VantrelTemplatePackTool/PTXSendHarvest.h"

#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXRead/Format/PTXTrackMixerLayout.h"
#include "VantrelPTXRead/PTXGenerationReader.h"
#include "VantrelPTXWrite/Mixer/PTXSendTemplates.h"
#include "VantrelTemplatePackTool/PTXTrackHarvest.h"

#include <algorithm>
#include <optional>

namespace PTXSendHarvest {

namespace {

using Bytes = std::vector<std::byte>;
using Header = PTXSendTemplates::Header;

constexpr std::uint16_t kAudioContainer = 0x261c;
constexpr std::uint16_t kAuxContainer = 0x261e;
constexpr std::uint16_t kMixerState = 0x260d;
// Serves both as a 32-bit settings value and as a 16-bit lane value, so it has to fit the smaller.
constexpr std::int32_t kMinusInfinity = -1440;

// Offsets in the settings block's payload; each value is held twice (+0 and +86).
constexpr std::int64_t kPostFader = 0;
constexpr std::int64_t kLevel = 1;
constexpr std::int64_t kMute = 5;
constexpr std::int64_t kPan = 13;
constexpr std::int64_t kRightPan = 41;
constexpr std::int64_t kMirror = 86;
constexpr std::int64_t kActive = 3;  // in the route field's payload

std::uint32_t u32At(std::span<const std::byte> b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | std::to_integer<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// Low byte first. Negative values arrive as their two's complement: -1440 is 0xFFFFFA60 and is
// stored as 60 FA FF FF.
void putU32(Bytes& b, std::int64_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(at + i)] = static_cast<std::byte>((v >> (8 * i)) & 0xFF);
}

void putI16(Bytes& b, std::int64_t at, std::int16_t v) {
    const auto u = static_cast<std::uint16_t>(v);
    b[static_cast<std::size_t>(at)] = static_cast<std::byte>(u & 0xFF);
    b[static_cast<std::size_t>(at + 1)] = static_cast<std::byte>(u >> 8);
}

// The resting value of a one-record lane.
void rest(Bytes& carrier, const Header& lane, std::int16_t value) {
    // Only a lane of size 32 has its value at payload byte 26; a lane of another size is left as
    // it is.
    if (lane.size == 32) putI16(carrier, lane.payloadStart + 26, value);
}

// A track of the roster: the 8 identity bytes its container also holds, and its width.
struct RosterTrack {
    Bytes identity;
    int width = 2;
};

std::vector<RosterTrack> roster(const PTXReader& reader) {
    std::vector<RosterTrack> out;
    const auto data = reader.sessionBytes();
    const auto rows = PTXGenerationReader::readCountedRegistryStates(reader);
    // An unreadable registry gives an empty roster; each send whose layout parses is then noted as
    // having no track there.
    if (!rows) return out;
    for (const auto& r : *rows) {
        const auto p = static_cast<std::size_t>(r.row.payloadStart);
        // The row's payload holds a 4-byte text length at 2 and the text at 6, and the width code
        // follows the text. With 5 characters it is byte 11.
        const auto code = p + 6 + u32At(data, p + 2);
        const auto id = static_cast<std::size_t>(r.identityOffset);
        // A row whose code or identity would lie outside its bounds is passed over, and the others
        // still count.
        if (code >= static_cast<std::size_t>(r.row.end) || id + 8 > data.size()) continue;
        // Code 0 is mono; any other code is treated as width 2.
        out.push_back({.identity = Bytes(data.begin() + static_cast<std::ptrdiff_t>(id), data.begin() + static_cast<std::ptrdiff_t>(id + 8)),
                       .width = std::to_integer<int>(data[code]) == 0 ? 1 : 2});
    }
    return out;
}

std::optional<int> widthOf(std::span<const std::byte> container, const std::vector<RosterTrack>& tracks) {
    // Looks for the identity bytes anywhere in the container; the first roster track found there
    // decides.
    for (const auto& t : tracks)
        if (std::search(container.begin(), container.end(), t.identity.begin(), t.identity.end()) != container.end()) return t.width;
    return std::nullopt;
}

// The audio and aux track containers of the session's track registry.
std::vector<PTXStructureIndex::Entry> trackRows(std::span<const std::byte> data) {
    auto rows = PTXTrackHarvest::registryRows(data);
    std::erase_if(rows, [](const auto& row) { return row.contentType != kAudioContainer && row.contentType != kAuxContainer; });
    return rows;
}

// The carrier made a new send's, or why it cannot be.
std::optional<std::string> neutralise(Bytes& carrier, int width, const PTXSendTemplates::Layout& l) {
    // Returns the reason on failure and nothing on success, so a value here means that the carrier
    // is not usable.
    const PTXSendTemplates::FieldMap fields;
    const auto s = l.settings.payloadStart;
    // Checked before the first write. The furthest one is the right pan of the second copy, four
    // bytes at 86 + 41, so the block must reach 131 bytes past its payload start.
    if (l.settings.end < s + kMirror + kRightPan + 4) return "its settings block is too short";
    // Both copies get the same level, mute and pans. A mono track's pans rest at 0, a wider one's
    // at -100 and 100.
    for (const auto base : {s, s + kMirror}) {
        putU32(carrier, base + kLevel, static_cast<std::uint32_t>(kMinusInfinity));
        putU32(carrier, base + kMute, 0);
        putU32(carrier, base + kPan, static_cast<std::uint32_t>(width == 1 ? 0 : -100));
        putU32(carrier, base + kRightPan, static_cast<std::uint32_t>(width == 1 ? 0 : 100));
    }
    carrier[static_cast<std::size_t>(s + kPostFader)] = std::byte{1};
    carrier[static_cast<std::size_t>(l.route.payloadStart + kActive)] = std::byte{1};
    // The field map's positions count from the start of the carrier, not from a block's payload,
    // so nothing is added to them.
    for (auto p = fields.routePayload; p < fields.routePayload + 2; ++p) carrier[static_cast<std::size_t>(p)] = std::byte{0};
    for (auto p = fields.identityStart; p < fields.identityEnd; ++p) carrier[static_cast<std::size_t>(p)] = std::byte{0};
    // The lanes hold these values apart from the settings block, so they are set to match it.
    rest(carrier, l.volumeLane, kMinusInfinity);
    rest(carrier, l.muteLane, 0);
    const std::int16_t pans[2] = {static_cast<std::int16_t>(width == 1 ? 0 : -100), 100};
    // At most two panners are set, left then right, and only the first lane of each.
    for (std::size_t i = 0; i < l.panOwners.size() && i < 2; ++i)
        if (const auto lanes = PTXTrackMixerLayout::panLanes(carrier, l.panOwners[i]); lanes && !lanes->empty())
            rest(carrier, lanes->front(), pans[i]);
    return std::nullopt;
}

}  // namespace

void collect(const PTXReader& reader, const std::string& sessionName, Collected& collected) {
    const auto data = reader.sessionBytes();
    const auto tracks = roster(reader);
    for (const auto& row : trackRows(data)) {
        const std::span<const std::byte> container = data.subspan(static_cast<std::size_t>(row.offset),
                                                                  static_cast<std::size_t>(row.end - row.offset));
        // Works on the container's bytes alone, so the offsets it gives are relative to the
        // container; adding `row.offset` turns them into session offsets.
        const auto owner = PTXTrackMixerLayout::mixerOwner(container);
        if (!owner || owner->sendStates.empty()) continue;
        // All sends of a container belong to one track, so the width is looked up once.
        const auto width = widthOf(container, tracks);
        for (std::size_t i = 0; i < owner->sendStates.size(); ++i) {
            const auto& state = owner->sendStates[i];
            const auto at = row.offset + state.offset;
            const auto where = "The send in slot " + std::to_string(owner->sendOrdinals[i] + 1) + " (" + sessionName +
                               " at byte " + std::to_string(at) + ")";
            Bytes carrier(container.begin() + state.offset, container.begin() + state.end);
            const PTXSendTemplates::FieldMap fields;
            // The layout must parse before the fixed field positions below are read, since they
            // hold only for a layout the send writer takes.
            const auto layout = PTXSendTemplates::parse(carrier, fields);
            if (!layout) {
                collected.notes.push_back(where + " is not taken: the send writer does not take its layout (automation, "
                                                  "or a panner or lane it does not know).");
                continue;
            }
            if (!width) {
                collected.notes.push_back(where + " is not taken: its track is not in the session's roster.");
                continue;
            }
            // The code byte comes right after the send's name, so its place depends on the name's
            // length.
            const auto nameEnd = static_cast<std::size_t>(fields.nameOffset) + u32At(carrier, static_cast<std::size_t>(fields.nameLengthOffset));
            const auto code = std::to_integer<std::uint8_t>(carrier[nameEnd]);
            const auto id = PTXSendTemplates::templateId(code, *width);
            // A send whose code has no carrier, or whose id is already held, is passed over
            // without a note.
            if (!PTXSendTemplates::hasCarrier(code) ||
                std::any_of(collected.templates.begin(), collected.templates.end(), [&](const auto& t) { return t.id == id; }))
                continue;
            // A refused send leaves its id free, so a later send with the same code and width can
            // still supply the template.
            if (const auto why = neutralise(carrier, *width, *layout)) {
                collected.notes.push_back(where + " is not taken: " + *why + ".");
                continue;
            }
            // The origin gives the place of the saved send, though the bytes no longer equal those
            // found there.
            collected.templates.push_back({.id = id,
                                           .bytes = std::move(carrier),
                                           .storage = TemplatePackStorage::base64,
                                           .origin = {.session = sessionName,
                                                      .offset = at,
                                                      .contentType = kMixerState,
                                                      .note = "a saved send, made a new send's"}});
        }
    }
}

}  // namespace PTXSendHarvest
