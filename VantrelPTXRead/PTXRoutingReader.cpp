/*
 * Turns the mixer and I/O blocks of a Pro Tools session into buses, hardware paths, output and
 * input routes, sends and surround pans, and joins them with the per-track states in one
 * PTXRoutingData. Catalogue readers find their block through the structure index; per-track
 * readers walk the track rows of a RoutingContext, skip a row whose name does not resolve, and key
 * or label their results by track name. Order matters in readRouting: buses come first because
 * routes, sends and pans look them up by name, and inserts come before sends and pans because they
 * decide whether a mono track reaches its panners in stereo. The readers share no state beyond the
 * const reader, on which they leave diagnostics.
 */
#include "VantrelPTXRead/PTXRoutingReader.h"

#include "VantrelPTXRead/Format/PTXBusCatalogLayout.h"
#include "VantrelPTXRead/Format/PTXBusPathLayouts.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/PTXAutomationLaneReader.h"
#include "VantrelPTXRead/PTXGenerationReader.h"
#include "VantrelPTXRead/PTXInsertReader.h"
#include "VantrelPTXRead/detail/PTXMixerBlocks.h"

// The routing assembly, buses, hardware paths, outputs, sends and surround
// panners; the per-track flags, colours and comments are in PTXRoutingStates.cpp.
namespace PTXRoutingReader {
namespace {

namespace bytes = detail::PTXBytes;
using namespace detail::PTXMixerBlocks;
using detail::PTXLocate::attempt;
using PTXMixerReader::AutomationContainer;

// Caps the count read from the I/O settings in both readDefaultOutputBuses and readOutputNames. A
// larger count is taken as a different layout and gives an empty result, before it can be scaled
// by 8 into an offset.
constexpr std::uint32_t kMaxDefaultOutputEntries = 1024;
constexpr int kDefaultOutputSlots = 16;
// Counted in bytes: a name of 499 bytes is accepted, one of 500 is refused even when it fits in
// its block.
constexpr std::uint32_t kMaxRouteNameLength = 499;

// Without a structure index there is nothing to search, so the readers built on this return empty
// results without a diagnostic.
std::optional<PTXStructureIndex::Entry> singleTopLevel(const PTXReader& reader, std::uint16_t contentType) {
    if (!reader.structureIndex()) return std::nullopt;
    return PTXStructureIndex::uniqueEntry(reader.structureIndex()->entries, contentType);
}

// An identity is 8 raw bytes. It goes through the same identityKey as bus.identity, so that keys
// from different blocks can be compared as strings. The caller must have checked that 8 bytes are
// there.
std::string keyAt(const PTXReader& reader, std::int64_t offset) {
    return PTXMixerReader::identityKey(bytes::take(reader.sessionBytes(), offset, 8, "identity"));
}

// "mono" ... "9.1" with ".h" for h height channels, and the channel count.
std::pair<std::string, std::int64_t> busFormat(const PTXBusCatalogLayout::Row& row) {
    // The height count is the sum of both tiers; a missing tier counts as zero.
    const auto heights = static_cast<std::int64_t>((row.firstTier ? row.firstTier->channelIDs.size() : 0) +
                                                   (row.secondTier ? row.secondTier->channelIDs.size() : 0));
    const auto ids = row.channelIDs.size();
    // The base channels and the heights are added up: base "5.1" with 6 channels and 4 heights
    // gives "5.1.4" and 10 channels. With no heights the name stays "5.1".
    const auto withHeights = [&](const char* base, std::int64_t channels) {
        std::string format(base);
        if (heights > 0) format.append(".").append(std::to_string(heights));
        return std::pair{format, channels + heights};
    };
    // Codes 10 and 13 each stand for two layouts, told apart by the number of channel ids: code 10
    // with 8 ids is 7.1, with 10 ids it is 9.1. A code not listed here becomes stereo, and the
    // exact strings "mono" and "stereo" are compared later by readSend and readSurroundPans, so
    // they must not change on their own.
    switch (row.formatCode) {
        case 0: return {"mono", 1};
        case 2: return {"3.0", 3};
        case 3: return {"4.0", 4};
        case 5: return withHeights("5.0", 5);
        case 6: return withHeights("5.1", 6);
        case 10: return ids < 10 ? withHeights("7.1", 8) : withHeights("9.1", 10);
        case 13: return ids < 9 ? withHeights("7.0", 7) : withHeights("9.0", 9);
        case 14: return withHeights("7.1", 8);
        default: return {"stereo", 2};
    }
}

// The key is always set; the name stays empty when the record is too short for one, its length is
// not 1 to 255, or its text does not decode as UTF-8.
struct BindingRecord {
    std::string key;
    std::optional<std::string> name;
};

// Within a member's payload the marker is at P + 12, the 8-byte key at P + 16, the name length at
// P + 24 and the text at P + 28. Members that do not fit are left out and the order of the rest is
// kept, since readBusCatalog takes the first match.
std::vector<BindingRecord> bindingRecords(const PTXReader& reader, const PTXBusCatalogLayout::Row& row) {
    std::vector<BindingRecord> records;
    for (const auto& child : row.members) {
        const auto P = child.payloadStart;
        // The size tests must stay ahead of the marker test, because the short circuit is what
        // keeps u32 inside the block and the session.
        if (child.end < P + 24 || child.end > sessionEnd(reader) || u32(reader, P + 12, "binding marker") != 42) continue;
        BindingRecord record{.key = keyAt(reader, P + 16)};
        // The name is optional, so a payload of 24 to 27 bytes still yields a record with a key
        // alone. A 5-byte name needs the block to reach P + 33.
        if (P + 28 <= child.end) {
            const auto length = u32(reader, P + 24, "binding name length");
            if (length >= 1 && length <= 255 && P + 28 + length <= child.end)
                record.name = bytes::utf8Text(bytes::take(reader.sessionBytes(), P + 28, length, "binding name"));
        }
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace

// Works in two passes. The first numbers every row and fills indexByKey; only then can the second
// resolve a parent that stands later in the catalogue than its child.
std::vector<PTXBus> readBusCatalog(const PTXReader& reader) {
    std::vector<PTXBus> buses;
    const auto catalog = singleTopLevel(reader, PTXContentType::busCatalog);
    if (!catalog) return buses;
    const auto rows = PTXBusCatalogLayout::decode(reader.sessionBytes(), catalog->contentType, catalog->payloadStart, catalog->end);
    if (!rows) {
        reader.noteDiagnostic({"bus catalog", catalog->offset,
                               "Invalid PTX bus catalog at byte " + std::to_string(catalog->offset) +
                                   ": unsupported row structure or parent channel identity."});
        return buses;
    }
    std::map<std::string, std::int64_t> indexByKey;
    std::set<std::string> pathIdentities;
    // Path identities are collected up front so that a bus's binding can be recognised as a
    // hardware path by its key.
    for (const auto& path : readHardwarePaths(reader)) pathIdentities.insert(path.identity);
    for (std::size_t i = 0; i < rows->size(); ++i) {
        const auto& row = (*rows)[i];
        const auto [format, channels] = busFormat(row);
        // Bus numbers start at 1, which leaves 0 free for the additional routes in
        // readOutputRoutes that match no bus.
        PTXBus bus{.index = static_cast<std::int64_t>(i) + 1, .name = row.name, .format = format, .channels = channels,
                   .isPhysicalOutput = row.isRootMarked};
        for (auto id : row.channelIDs) bus.deviceSlots.push_back(id);
        bus.identity = PTXMixerReader::identityKey(row.identity);
        // If two rows carry the same identity, the later one is found as parent.
        indexByKey[*bus.identity] = bus.index;
        buses.push_back(std::move(bus));
    }
    for (std::size_t i = 0; i < rows->size(); ++i) {
        const auto& row = (*rows)[i];
        auto& bus = buses[i];
        // A parent identity that no row of the catalogue carries leaves parentIndex unset, and the
        // bus is still kept.
        if (row.parentIdentity)
            if (const auto parent = indexByKey.find(PTXMixerReader::identityKey(*row.parentIdentity)); parent != indexByKey.end())
                bus.parentIndex = parent->second;
        const auto records = bindingRecords(reader, row);
        // The first record that names a known hardware path wins, and the loop below is then
        // skipped, so a bus gets a path identity or a binding name but not both.
        for (const auto& record : records)
            if (pathIdentities.contains(record.key)) {
                bus.hardwarePathIdentity = record.key;
                break;
            }
        if (bus.hardwarePathIdentity) continue;
        // Fallback for a binding that is no known path. Records whose key belongs to another row
        // of this catalogue are passed over, as are those without a name.
        for (const auto& record : records)
            if (!indexByKey.contains(record.key) && record.name) {
                bus.bindingName = record.name;
                break;
            }
    }
    return buses;
}

// Rows are decoded first and the outputs are then built from them. If either step fails the list
// is empty, and no diagnostic is added here.
std::vector<PTXHardwarePath> readHardwarePaths(const PTXReader& reader) {
    std::vector<PTXHardwarePath> paths;
    const auto catalogue = singleTopLevel(reader, PTXContentType::busPathMirrorCatalogue);
    if (!catalogue) return paths;
    const auto rows = PTXHardwarePathLayout::readPathRows(reader.sessionBytes(), *catalogue);
    if (!rows) return paths;
    const auto outputs = PTXHardwarePathLayout::init(reader.sessionBytes(), *rows);
    if (!outputs) return paths;
    for (const auto& output : *outputs)
        paths.push_back({.name = output.name, .channels = output.channelIDs, .identity = output.identity,
                         .flag = output.headDetailZero});
    return paths;
}

// The count at P + 58 is followed by that many 8-byte entries, then 141 bytes, then the slots.
// With a count of 2 the first slot starts at P + 62 + 16 + 141 = P + 219.
std::vector<std::optional<std::string>> readDefaultOutputBuses(const PTXReader& reader) {
    std::vector<std::optional<std::string>> slots;
    const auto settings = singleTopLevel(reader, PTXContentType::ioSettings);
    if (!settings) return slots;
    const auto P = settings->payloadStart;
    // The declared end is clamped to the session's size, so the later checks against end cover a
    // truncated session too.
    const auto end = std::min(settings->end, sessionEnd(reader));
    if (P + 62 > end) return slots;
    const auto count = u32(reader, P + 58, "output entry count");
    if (count > kMaxDefaultOutputEntries) return slots;
    // The slot marker is 42 in every real session (a leading 0 was never seen).
    std::int64_t cursor = P + 62 + 8 * static_cast<std::int64_t>(count) + 141;
    bool any = false;
    // A slot is 16 bytes long but only its first 12 are read, the marker and the 8-byte key, so a
    // last slot cut off after the key still counts.
    for (int i = 0; i < kDefaultOutputSlots && cursor + 12 <= end; ++i, cursor += 16) {
        if (u32(reader, cursor, "output slot marker") == 42) {
            slots.push_back(keyAt(reader, cursor + 4));
            any = true;
        } else {
            // An unset slot is kept as an empty entry, so that the position in the list remains
            // the slot number.
            slots.push_back(std::nullopt);
        }
    }
    // A table with no slot set is returned as an empty list rather than as a row of empty entries.
    if (!any) slots.clear();
    return slots;
}

// Two outcomes look alike to the caller but differ on the reader: a missing preamble means there
// is no table and stays silent, while a bad row adds a diagnostic.
std::vector<std::string> readOutputNames(const PTXReader& reader) {
    const auto settings = singleTopLevel(reader, PTXContentType::ioSettings);
    if (!settings) return {};
    const auto P = settings->payloadStart;
    const auto end = std::min(settings->end, sessionEnd(reader));
    if (P + 62 > end) return {};
    const auto channels = u32(reader, P + 58, "device-channel count");
    if (channels > kMaxDefaultOutputEntries) return {};
    // Behind the device channels, the slots and the settings between: the
    // preamble 01 00 00 00 01 00 00 00, the row count, the rows.
    const auto T = P + 62 + 8 * static_cast<std::int64_t>(channels) + 737;
    static constexpr std::uint8_t kPreamble[8] = {1, 0, 0, 0, 1, 0, 0, 0};
    if (T + 4 > end || !bytes::matches(reader.sessionBytes(), T - 8, kPreamble)) return {};
    // Returns a new empty list, so the names read before the bad row are dropped with it.
    const auto fault = [&](std::int64_t at, const std::string& what) {
        reader.noteDiagnostic({"output-name table", at,
                               "Invalid PTX output-name table at byte " + std::to_string(at) + ": " + what + "."});
        return std::vector<std::string>{};
    };
    const auto count = u32(reader, T, "output-name count");
    if (count > 4096) return fault(T, "more than 4096 rows");
    std::vector<std::string> names;
    auto at = T + 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Rows carry their own zero-based index. Checking it also catches a wrong length in the
        // row before, because the cursor would then land on bytes that do not hold the expected
        // number.
        if (at + 8 > end || u32(reader, at, "output-name index") != i) return fault(at, "a row's index is not its position");
        const auto length = u32(reader, at + 4, "output-name length");
        if (length == 0 || length > 4096 || at + 8 + length > end) return fault(at + 4, "a name's length is out of range");
        auto name = bytes::utf8Text(bytes::take(reader.sessionBytes(), at + 8, length, "output name"));
        if (!name) return fault(at + 8, "a name is not UTF-8");
        names.push_back(std::move(*name));
        // Rows follow each other without padding: a 5-byte name makes a row of 13 bytes.
        at += 8 + length;
    }
    return names;
}

// Gives nothing when there is no single track registry. Only trackRefs differs between the two
// contexts: the instrument rows are added behind the plain ones, while the names and kinds are the
// same.
std::optional<RoutingContexts> buildRoutingContexts(const PTXReader& reader) {
    const auto registry = PTXMixerReader::singleTrackRegistry(reader);
    if (!registry) return std::nullopt;
    RoutingContexts contexts;
    contexts.plain = {PTXMixerReader::readTrackNamesByIdentity(reader), *registry,
                      PTXMixerReader::readTrackKinds(reader, *registry)};
    contexts.withInstruments = contexts.plain;
    const auto instruments = PTXMixerReader::instrumentTrackRefs(reader);
    contexts.withInstruments.trackRefs.insert(contexts.withInstruments.trackRefs.end(), instruments.begin(), instruments.end());
    return contexts;
}

// Output and input routes --------------------------------------------------------

namespace {

struct RouteField {
    std::uint16_t code = 0;
    std::uint32_t nameLength = 0;
};

// The route's code and name length when its name lies inside the block.
std::optional<RouteField> routeField(const PTXReader& reader, const BlockHeader& route) {
    const auto P = route.payloadStart;
    // The first 40 bytes hold the code at P and the name length at P + 36, so both can be read
    // once this check has passed.
    if (P + 40 > route.end || route.end > sessionEnd(reader)) return std::nullopt;
    const auto length = u32(reader, P + 36, "route name length");
    // The text starts at P + 40, so a 10-byte name needs the block to reach P + 50. An empty name
    // passes.
    if (length > kMaxRouteNameLength || P + 40 + length > route.end) return std::nullopt;
    return RouteField{u16(reader, P, "route code"), length};
}

std::string routeFault(std::string_view what, const BlockHeader& route) {
    return "Invalid PTX " + std::string(what) + " at byte " + std::to_string(route.offset) +
           ": name crosses its declared block boundary.";
}

// Gives nothing if the track has no mixer state block or if that block's children cannot be read;
// callers treat the two alike.
std::optional<PTXMixerReader::MixerStateChildren> trackMixerState(const PTXReader& reader,
                                                                  const AutomationContainer& track) {
    const auto state = PTXMixerReader::mixerStateBlock(reader, track);
    if (!state) return std::nullopt;
    return PTXMixerReader::readMixerStateChildren(reader, *state);
}

}  // namespace

// The first route field of a track is its main output, and the ones directly behind it are
// additional outputs. A main route that is malformed or has code 0 ends the work on that track, so
// its additional routes are not read either.
std::vector<PTXOutputRouting> readOutputRoutes(const PTXReader& reader, const std::vector<PTXBus>& buses,
                                               const RoutingContext& context) {
    std::vector<PTXOutputRouting> routes;
    std::map<std::string, std::int64_t> busIndexByName;
    // With duplicate bus names the last bus in the list supplies the index.
    for (const auto& bus : buses) busIndexByName[bus.name] = bus.index;
    for (const auto& track : context.trackRefs) {
        const auto name = PTXMixerReader::trackNameAt(reader, context.trackNamesByIdentity, track.start, track.end);
        if (!name) continue;
        const auto state = trackMixerState(reader, track);
        if (!state || state->routeFields.empty()) continue;
        const auto& main = state->routeFields.front();
        const auto field = routeField(reader, main);
        if (!field) {
            reader.noteDiagnostic({"output route", main.offset, routeFault("output route", main)});
            continue;
        }
        if (field->code == 0) continue;  // the track's outputs are not assigned
        if (auto destination = reader.lengthPrefixedString(main.payloadStart + 36)) {
            const auto bus = busIndexByName.find(*destination);
            // When no bus has this name, the main route falls back to the code stored in the
            // block, whereas an additional route falls back to 0.
            routes.push_back({*name, *destination, bus != busIndexByName.end() ? bus->second : field->code, false});
        }
        // An additional route counts only if it starts at the byte where the previous field ends.
        // If the main field ends at 900, a field at 900 is taken, but one at 908 stops the loop
        // along with those after it. A malformed or unassigned field is skipped without breaking
        // the chain.
        for (std::size_t i = 1; i < state->routeFields.size() && state->routeFields[i].offset == state->routeFields[i - 1].end;
             ++i) {
            const auto& extra = state->routeFields[i];
            const auto extraField = routeField(reader, extra);
            if (!extraField) {
                reader.noteDiagnostic({"output route", extra.offset, routeFault("additional output route", extra)});
                continue;
            }
            if (extraField->code == 0) continue;
            const auto destination = reader.lengthPrefixedString(extra.payloadStart + 36);
            if (!destination) continue;
            const auto bus = busIndexByName.find(*destination);
            routes.push_back({*name, *destination, bus != busIndexByName.end() ? bus->second : 0, true});
        }
    }
    return routes;
}

std::vector<PTXInputRouting> readInputRoutes(const PTXReader& reader, const RoutingContext& context) {
    std::vector<PTXInputRouting> routes;
    for (const auto& track : context.trackRefs) {
        const auto name = PTXMixerReader::trackNameAt(reader, context.trackNamesByIdentity, track.start, track.end);
        if (!name) continue;
        auto input = PTXMixerReader::readTrackInputName(reader, track);
        // An empty input name is treated as no input, so such a track has no entry.
        if (input && !input->empty()) routes.push_back({*name, std::move(*input)});
    }
    return routes;
}

// Sends ---------------------------------------------------------------------------

namespace {

// The result points into the caller's vector and is valid only while that vector is unchanged. The
// first bus with the name is returned.
const PTXBus* busNamed(const std::vector<PTXBus>& buses, const std::string& name) {
    for (const auto& bus : buses)
        if (bus.name == name) return &bus;
    return nullptr;
}

// An owner that cannot be read and a slot without a lane both give an empty list. Sends use slot 0
// only, the slot that assignLeft and assignRight store as the front pan.
std::vector<QRBReadPanPoint> ownerLane(const PTXReader& reader, const BlockHeader& owner, int slot) {
    const auto lanes = PTXMixerReader::readPanOwnerLanes(reader, owner);
    if (!lanes || !lanes->contains(slot)) return {};
    return PTXMixerReader::decodeSurroundPanLane(reader, lanes->at(slot));
}

// inspectLane has to accept the lane first, since it supplies the point count and the offset of
// the first breakpoint used below.
std::vector<QRBReadMutePoint> sendMutePoints(const PTXReader& reader, const BlockHeader& lane) {
    std::vector<QRBReadMutePoint> points;
    const auto check = PTXAutomationLaneReader::inspectLane(reader, lane, "send mute", 0);
    if (!check || check->count == 0) return points;
    // Records are 6 bytes apart, but a point's value sits at the start of the next record. With
    // the first breakpoint at B, point 0 has its position at B + 2 and its value at B + 6, and
    // point 1 has its position at B + 8. The last value is therefore read at B + 6 * count.
    const auto at = [&](std::int64_t k) { return check->firstBreakpoint + 6 * k; };
    for (std::int64_t k = 0; k < check->count; ++k)
        points.push_back({u32(reader, at(k) + 2, "send mute position"), u16(reader, at(k + 1), "send mute value") != 0});
    return points;
}

// True when the track's signal reaches its panners as two channels.
bool isStereoSource(const PTXMixerReader::TrackTable& tracks, const std::string& name,
                    const std::map<std::string, std::vector<QRBInsert>>& insertsByTrack) {
    // A track that is not in the table, or whose format is neither mono nor stereo, counts as not
    // stereo.
    const auto track = tracks.find(name);
    if (track == tracks.end()) return false;
    if (track->second.format == "stereo") return true;
    if (track->second.format != "mono") return false;
    const auto inserts = insertsByTrack.find(name);
    // A mono track qualifies only through its inserts, when the chain turns mono into stereo. This
    // is why the inserts must be read before the sends and pans.
    return inserts != insertsByTrack.end() && PTXInsertReader::isMonoToStereoInsertChain(inserts->second);
}

// An absent or unassigned route yields no send and no diagnostic, while a malformed route or a
// head that is too short yields no send and leaves one.
std::optional<PTXSend> readSend(const PTXReader& reader, const std::string& sourceName, const BlockHeader& stateBlock,
                                const std::vector<PTXBus>& buses, bool stereoSource) {
    const auto state = PTXMixerReader::readMixerStateChildren(reader, stateBlock);
    if (!state || state->routeFields.empty()) return std::nullopt;
    const auto& route = state->routeFields.front();
    const auto field = routeField(reader, route);
    if (!field) {
        reader.noteDiagnostic({"send route", route.offset, routeFault("send route", route)});
        return std::nullopt;
    }
    if (field->code == 0) return std::nullopt;
    // The slot number is not part of the block: it is stored in the two bytes just before the
    // block's offset.
    PTXSend send{.sourceName = sourceName, .slot = u16(reader, stateBlock.offset - 2, "send slot"), .busNumber = field->code};
    auto destination = reader.lengthPrefixedString(route.payloadStart + 36);
    // A send without a readable name is labelled by its code, for example "Bus 7".
    send.destinationName = destination && !destination->empty() ? *destination : "Bus " + std::to_string(field->code);
    const auto& head = state->head;
    // The flags read below are at bytes 0 and 5 of the head, so 6 bytes must be present before
    // either is read.
    if (head.payloadStart + 6 > head.end) {
        reader.noteDiagnostic({"send state", head.offset,
                               "Invalid PTX send state at byte " + std::to_string(head.offset) +
                                   ": flags cross its declared block boundary."});
        return std::nullopt;
    }
    // The route's fourth byte is the send's active flag (0: inactive).
    send.isActive = u8(reader, route.payloadStart + 3, "send active flag") != 0;
    // The two flags have different senses: 0 here means pre-fader, while the mute byte below
    // counts as muted only when it is 1.
    send.isPreFader = u8(reader, head.payloadStart, "pre-fader flag") == 0;
    send.isMuted = u8(reader, head.payloadStart + 5, "send mute") == 1;
    if (state->lanes[0]) send.volumePoints = PTXMixerReader::decodeVolumeLane(reader, *state->lanes[0]);
    if (state->lanes[1]) send.mutePoints = sendMutePoints(reader, *state->lanes[1]);
    const auto* bus = busNamed(buses, send.destinationName);
    // Volume and mute points are already filled in by now, so a mono send keeps them. A
    // destination that matches no bus goes on to the pan lanes.
    if (bus && bus->format == "mono") return send;  // a mono destination has no panner
    send.panPoints = ownerLane(reader, state->panOwners[0], 0);
    // The right panner is read only for a stereo source; otherwise panRightPoints stays empty.
    if (stereoSource) send.panRightPoints = ownerLane(reader, state->panOwners[1], 0);
    return send;
}

}  // namespace

std::vector<PTXSend> readSends(const PTXReader& reader, const TrackTable& tracks, const std::vector<PTXBus>& buses,
                               const RoutingContext& context,
                               const std::map<std::string, std::vector<QRBInsert>>& insertsByTrack) {
    std::vector<PTXSend> sends;
    for (const auto& track : context.trackRefs) {
        const auto name = PTXMixerReader::trackNameAt(reader, context.trackNamesByIdentity, track.start, track.end);
        if (!name) continue;
        const auto table = PTXMixerReader::readSendTable(reader, track);
        if (!table) continue;
        // Depends on the track alone, so it is worked out once and shared by all sends in the
        // track's table.
        const bool stereo = isStereoSource(tracks, *name, insertsByTrack);
        for (const auto& state : *table)
            if (auto send = readSend(reader, *name, state, buses, stereo)) sends.push_back(std::move(*send));
    }
    return sends;
}

// Surround panners -------------------------------------------------------------------

namespace {

// The fourteen lanes of a pan owner, or nothing when the owner breaks its layout.
std::optional<std::vector<PTXSurroundPan::Lane>> ownerLanes(const PTXReader& reader, const BlockHeader& owner) {
    // Unlike ownerLane, a broken owner is kept apart from one without points: the first gives
    // nothing, the second gives fourteen empty lanes.
    const auto lanes = PTXMixerReader::readPanOwnerLanes(reader, owner);
    if (!lanes) return std::nullopt;
    std::vector<PTXSurroundPan::Lane> result(14);
    // The slot is used directly as an index, so readPanOwnerLanes must deliver slots from 0 to 13.
    for (const auto& [slot, lane] : *lanes) result[slot] = PTXMixerReader::decodeSurroundPanLane(reader, lane);
    return result;
}

// Slots 0 to 9 have named fields; slots 10 to 13 are kept only in leftOwnerLanes. The lanes are
// copied, which lets the caller move the whole vector afterwards.
void assignLeft(PTXSurroundPan& pan, const std::vector<PTXSurroundPan::Lane>& lanes) {
    pan.frontPan = lanes[0];
    pan.rearPan = lanes[1];
    pan.frontRear = lanes[2];
    pan.divergenceFront = lanes[3];
    pan.divergenceRear = lanes[4];
    pan.divergenceFR = lanes[5];
    pan.centerPercent = lanes[6];
    pan.sidePercent = lanes[7];
    pan.heightL = lanes[8];
    pan.size = lanes[9];
}

// Uses the same slot order as assignLeft, so a change to the mapping has to be made in both.
void assignRight(PTXSurroundPan& pan, const std::vector<PTXSurroundPan::Lane>& lanes) {
    pan.frontPanR = lanes[0];
    pan.rearPanR = lanes[1];
    pan.frontRearR = lanes[2];
    pan.divergenceFrontR = lanes[3];
    pan.divergenceRearR = lanes[4];
    pan.divergenceFRR = lanes[5];
    pan.centerPercentR = lanes[6];
    pan.sidePercentR = lanes[7];
    pan.heightR = lanes[8];
    pan.sizeR = lanes[9];
}

}  // namespace

// Yields a pan only for a mono or stereo track whose main output goes to a bus that is neither
// mono nor stereo. The output routes must cover the tracks of this context, because a track
// without a main route is skipped.
std::vector<PTXSurroundPan> readSurroundPans(const PTXReader& reader, const TrackTable& tracks,
                                             const std::vector<PTXOutputRouting>& outputRoutes,
                                             const std::vector<PTXBus>& buses, const RoutingContext& context,
                                             const std::map<std::string, std::vector<QRBInsert>>& insertsByTrack) {
    std::vector<PTXSurroundPan> pans;
    std::map<std::string, std::string> formatByBus;
    for (const auto& bus : buses) formatByBus[bus.name] = bus.format;
    std::map<std::string, std::string> mainOutput;
    for (const auto& route : outputRoutes)
        if (!route.isAdditional) mainOutput[route.trackName] = route.destinationName;
    for (const auto& ref : context.trackRefs) {
        const auto name = PTXMixerReader::trackNameAt(reader, context.trackNamesByIdentity, ref.start, ref.end);
        if (!name) continue;
        const auto track = tracks.find(*name);
        if (track == tracks.end() || (track->second.format != "mono" && track->second.format != "stereo")) continue;
        const auto output = mainOutput.find(*name);
        if (output == mainOutput.end()) continue;
        // An output that matches no bus is taken as stereo, so the next line drops it.
        const auto format = formatByBus.contains(output->second) ? formatByBus[output->second] : std::string("stereo");
        if (format == "mono" || format == "stereo") continue;
        const auto state = trackMixerState(reader, ref);
        if (!state) continue;
        PTXSurroundPan pan{.trackName = *name, .destinationFormat = format};
        if (state->lanes[2]) {
            pan.lfe = PTXMixerReader::decodeVolumeLane(reader, *state->lanes[2]);
            // A single point at the floor level is the untouched LFE fader.
            if (pan.lfe.size() == 1 && pan.lfe.front().rawLevel == -1440) pan.lfe.clear();
        }
        auto left = ownerLanes(reader, state->panOwners[0]);
        // A pan is given up as a whole when an owner it needs is broken, even if its LFE lane or
        // its other owner could be read.
        if (!left) continue;
        pan.isStereo = isStereoSource(tracks, *name, insertsByTrack);
        if (pan.isStereo) {
            auto right = ownerLanes(reader, state->panOwners[1]);
            if (!right) continue;
            // The fields must be assigned before the vector is moved, since the assignment indexes
            // lanes that the move takes away.
            assignRight(pan, *right);
            pan.rightOwnerLanes = std::move(*right);
        }
        assignLeft(pan, *left);
        pan.leftOwnerLanes = std::move(*left);
        // Only slots 0 to 9 of the left owner decide whether the pan is kept; points found solely
        // in the LFE lane, the right owner or slots 10 to 13 do not count. ownerLanes always
        // returns fourteen lanes, so begin() + 10 is in range.
        const bool anyLane = std::any_of(pan.leftOwnerLanes.begin(), pan.leftOwnerLanes.begin() + 10,
                                         [](const auto& lane) { return !lane.empty(); });
        if (anyLane) pans.push_back(std::move(pan));
    }
    return pans;
}

// The assembly ---------------------------------------------------------------------------

PTXRoutingData readRouting(const PTXReader& reader, const TrackTable& tracks) {
    PTXRoutingData data;
    data.buses = readBusCatalog(reader);
    data.hardwarePaths = readHardwarePaths(reader);
    data.defaultOutputBuses = readDefaultOutputBuses(reader);
    for (const auto& [name, track] : tracks)
        if (track.rowFlag) data.routingFolderNames.insert(name);
    const auto contexts = buildRoutingContexts(reader);
    // Without a track registry the result still carries the buses, hardware paths, default outputs
    // and routing folder names; the rest stays empty.
    if (!contexts) return data;
    // Routes, inserts, sends, pans and track solo use the list with instruments; nesting, colours,
    // notes, solo-safe, track and folder states use the plain one.
    const auto& plain = contexts->plain;
    const auto& all = contexts->withInstruments;
    data.outputRoutes = readOutputRoutes(reader, data.buses, all);
    data.disconnectedMainOutputs = readDisconnectedMainOutputs(reader, all);
    data.inputRoutes = readInputRoutes(reader, all);
    // Instrument tracks keep their plug-ins (the virtual instrument first) in
    // the same slot grammar as the other tracks.
    data.insertsByTrack = PTXInsertReader::readTrackInserts(reader, all);
    data.sends = readSends(reader, tracks, data.buses, all, data.insertsByTrack);
    data.folderNesting = readFolderNesting(reader, plain);
    auto colors = readTrackColors(reader, tracks, plain);
    data.trackColors = std::move(colors.colors);
    data.uncoloredTracks = std::move(colors.uncolored);
    data.trackNotes = readTrackNotes(reader, plain);
    // try_emplace keeps a note that is already there, so for a name found in both sets the text
    // from readTrackNotes wins.
    for (auto& [name, text] : readMIDITrackNotes(reader, tracks)) data.trackNotes.try_emplace(name, std::move(text));
    data.surroundPans = readSurroundPans(reader, tracks, data.outputRoutes, data.buses, all, data.insertsByTrack);
    const auto generation = PTXGenerationReader::detectGenerationLayout(reader);
    const bool known = generation && *generation != PTXReader::GenerationLayout::unknown;
    // An empty generation compares unequal to modern, so this is false when nothing was detected.
    const bool modern = generation == PTXReader::GenerationLayout::modern;
    // The solo-safe and folder state readers depend on the generation. When it is missing or
    // unknown, soloSafeByTrack and folderMuteByTrack stay empty instead of being read with the
    // wrong layout.
    if (known) data.soloSafeByTrack = modern ? readSoloSafeStates(reader, plain) : readLegacySoloSafeStates(reader, tracks, plain);
    // Takes the folder nesting as input, so readFolderNesting has to run earlier.
    auto states = readTrackStates(reader, tracks, plain, data.folderNesting);
    data.rootTracks = std::move(states.rootTracks);
    data.activeByTrack = std::move(states.activeByTrack);
    data.folderOpenByTrack = std::move(states.folderOpenByTrack);
    data.soloByTrack = readSoloStates(reader, all);
    if (known) {
        auto folders = modern ? readFolderStates(reader, tracks, plain) : readLegacyFolderStates(reader, tracks, plain);
        // Folder solo is laid over the track solo and replaces an entry of the same name. It must
        // come after readSoloStates, whose result is assigned to the whole map and would wipe it
        // out.
        for (const auto& [name, solo] : folders.solo) data.soloByTrack[name] = solo;
        data.folderMuteByTrack = std::move(folders.mute);
    }
    return data;
}

}  // namespace PTXRoutingReader
