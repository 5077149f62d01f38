/*
 * Reads per-track states from a session's bytes and returns them keyed by track name. Apart from
 * the folder nesting reader, which walks one table of its own, the readers go row by row: they
 * resolve a row to a name, descend from the row through nested blocks by content type, and read a
 * flag, a text or a colour at a position relative to the block they reach. A row that has no name
 * or does not decode is skipped, so a missing entry means the state was not found set, not that it
 * was read as off. Modern and older generations take separate paths to the same results. The
 * folder nesting result is an input of the track state reader and has to be read before it.
 */
#include "VantrelPTXRead/PTXRoutingReader.h"

#include "VantrelCore/Rules/QRBColorMap.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXTrackMetadataLayout.h"
#include "VantrelPTXRead/Format/PTXTrackMixerLayout.h"
#include "VantrelPTXRead/PTXBlockLocator.h"
#include "VantrelPTXRead/PTXFolderReader.h"
#include "VantrelPTXRead/PTXGenerationReader.h"
#include "VantrelPTXRead/detail/PTXMixerBlocks.h"

#include <algorithm>

// Per-track routing states: disconnected outputs, folder nesting, solo,
// solo-safe, folder, active and root states, comments and colours.
namespace PTXRoutingReader {
namespace {

namespace bytes = detail::PTXBytes;
using namespace detail::PTXMixerBlocks;
using detail::PTXLocate::attempt;
using PTXMixerReader::AutomationContainer;
using Layout = PTXReader::GenerationLayout;

// Inclusive limit, checked before the table is walked, so a misread count cannot drive the loop.
constexpr std::uint32_t kMaxFolders = 999;
// Fixed part of a folder's entry: its identity is the 8 bytes at 9, its child count the u16 at 17.
// The child records follow directly, so a folder with 2 children takes 21 + 2 * 17 = 55 bytes.
constexpr std::int64_t kFolderRecord = 21;
// A child's identity is the last 8 bytes of its record, at 9 to 16.
constexpr std::int64_t kChildRecord = 17;

// Takes the range of a row's payload, not of its header. The callers skip a row for which this
// gives nothing, since their results have no other key than the name.
std::optional<std::string> nameOf(const PTXReader& reader, const RoutingContext& context, std::int64_t start,
                                  std::int64_t end) {
    return PTXMixerReader::trackNameAt(reader, context.trackNamesByIdentity, start, end);
}

// Lets blocks taken from the structure index or from a decoded layout go through the same helpers
// as blocks found by searching. The size is narrowed to 32 bits, while the end is copied and not
// recomputed from it.
BlockHeader headerOf(const PTXStructureIndex::Entry& entry) {
    return {entry.offset, entry.blockType, static_cast<std::uint32_t>(entry.size), entry.contentType, entry.payloadStart,
            entry.end};
}

// The bytes of a track's registry row (its header 9 bytes before the entry
// start), as the row-layout decoders take them; nothing unless the row's
// header lies there (and, when asked, ends exactly at the entry end).
std::optional<std::span<const std::byte>> rowBytes(const PTXReader& reader, std::int64_t entryStart,
                                                   std::int64_t entryEnd, bool exactEnd) {
    // A start below 9 would put the header before the session's first byte, and an end past the
    // session would make the subspan invalid.
    if (entryStart < 9 || entryEnd > sessionEnd(reader)) return std::nullopt;
    const auto row = reader.blockHeader(entryStart - 9);
    if (!row || (exactEnd && row->end != entryEnd)) return std::nullopt;
    // The span begins at the header, so offsets the decoders return count from there and not from
    // the payload. An entry from 1009 to 1100 gives 100 bytes beginning at 1000, and row offset 9
    // is session byte 1009.
    return reader.sessionBytes().subspan(static_cast<std::size_t>(entryStart - 9),
                                         static_cast<std::size_t>(entryEnd - (entryStart - 9)));
}

// The first block of a content type that a byte-wise search finds in [start, end).
std::optional<BlockHeader> firstIn(const PTXReader& reader, std::uint16_t contentType, std::int64_t start,
                                   std::int64_t end) {
    const auto found = reader.childBlocks(contentType, std::pair{start, end});
    if (found.empty()) return std::nullopt;
    return found.front();
}

// The metadata block of an older-generation track row: 0x200D for Aux rows,
// else 0x200B. Pro Tools 2019 keeps a Master Fader's in a 0x200C block.
std::optional<BlockHeader> legacyMetadataBlock(const PTXReader& reader, const AutomationContainer& track) {
    if (track.contentType == PTXContentType::auxTrackRow)
        return firstIn(reader, PTXContentType::trackMetadataField200D, track.start, track.end);
    auto metadata = firstIn(reader, PTXContentType::trackMetadataField200B, track.start, track.end);
    if (!metadata && track.contentType == PTXContentType::masterFaderTrackRow)
        metadata = firstIn(reader, PTXContentType::trackMetadataField200C, track.start, track.end);
    return metadata;
}

// The display record (0x2015) of an older-generation track row: through its
// metadata block and that block's 0x200A body.
std::optional<BlockHeader> legacyDisplayRecord(const PTXReader& reader, const AutomationContainer& track) {
    const auto metadata = legacyMetadataBlock(reader, track);
    if (!metadata) return std::nullopt;
    const auto body = firstIn(reader, PTXContentType::trackMetadataField200A, metadata->payloadStart, metadata->end);
    if (!body) return std::nullopt;
    return firstIn(reader, PTXContentType::trackDisplayTimebase, body->payloadStart, body->end);
}

// The 0x200A body and its display record directly in a row, as Folder rows
// and (in every real session) Instrument rows keep them.
struct DirectDisplay {
    // Kept beside the record because the colour's state field may lie past the record's end; the
    // body's end is then the bound for reading it.
    BlockHeader body;
    BlockHeader record;
};
std::optional<DirectDisplay> directDisplayRecord(const PTXReader& reader, std::int64_t start, std::int64_t end) {
    const auto body = firstIn(reader, PTXContentType::trackMetadataField200A, start, end);
    if (!body) return std::nullopt;
    const auto record = firstIn(reader, PTXContentType::trackDisplayTimebase, body->payloadStart, body->end);
    if (!record) return std::nullopt;
    return DirectDisplay{*body, *record};
}

// Folds a failed detection and the unknown layout into one empty result. Callers can therefore
// treat a known generation that is not modern as an older one.
std::optional<Layout> knownGeneration(const PTXReader& reader) {
    const auto generation = PTXGenerationReader::detectGenerationLayout(reader);
    if (!generation || *generation == Layout::unknown) return std::nullopt;
    return generation;
}

}  // namespace

// A name is listed only on positive evidence: the row has to decode and then show an empty route
// list. A row that cannot be read is left out, so a decoding failure is never taken for a
// disconnected output.
std::set<std::string> readDisconnectedMainOutputs(const PTXReader& reader, const RoutingContext& context) {
    std::set<std::string> names;
    for (const auto& track : context.trackRefs) {
        const auto name = nameOf(reader, context, track.start, track.end);
        if (!name) continue;
        const auto row = rowBytes(reader, track.start, track.end, true);
        if (!row) continue;
        // The row must decode up to its input field (Instrument rows: their object
        // IDs); its send table may hold any number of states, as saved rows do.
        if (track.kind == "Instrument") {
            if (!PTXTrackMixerLayout::decodeObjectIDs(*row)) continue;
        } else {
            if (!PTXTrackMixerLayout::mixerOwner(*row) || !PTXTrackMixerLayout::decodeInputField(*row)) continue;
        }
        const auto routes = PTXTrackMixerLayout::decodeMainRoutes(*row);
        // No value means the routes did not decode; a value with no routes means the track has no
        // main output. Only the second case counts here.
        if (routes && routes->routes.empty()) names.insert(*name);
    }
    return names;
}

// Folder nesting -----------------------------------------------------------------

bool validateFolderNesting(const PTXReader& reader, const BlockHeader& block) {
    // Records the diagnostic and returns false, so a check can report and leave in one statement.
    // The position given is the block's start, not the cursor's.
    const auto fault = [&](const char* ending) {
        reader.noteDiagnostic({"folder nesting", block.offset,
                               "Invalid PTX folder nesting at byte " + std::to_string(block.offset) + ending});
        return false;
    };
    // The four count bytes must lie inside the block before they are read.
    if (sessionEnd(reader) < block.end || block.payloadStart + 4 > block.end)
        return fault(": the folder count crosses its declared block boundary.");
    const auto count = u32(reader, block.payloadStart, "folder count");
    if (count > kMaxFolders) return fault(": the folder count is outside the exact 0...999 grammar.");
    std::int64_t cursor = block.payloadStart + 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The fixed part has to fit before the child count inside it is read, and the children
        // have to fit before the cursor moves on. With the cursor at 104 and 3 children the entry
        // ends at 104 + 21 + 51 = 176; a block ending exactly there is accepted. Bytes left over
        // after the last folder are not an error.
        if (cursor + kFolderRecord > block.end) return fault(": the folder table crosses its declared block boundary.");
        const auto children = static_cast<std::int64_t>(u16(reader, cursor + 17, "child count"));
        if (cursor + kFolderRecord + kChildRecord * children > block.end)
            return fault(": the child table crosses its declared block boundary.");
        cursor += kFolderRecord + kChildRecord * children;
    }
    return true;
}

// Returns an empty list when there is no structure index, no unique nesting block or no valid
// table. Validation covers the whole table before the first folder is read, so a damaged table
// gives no folders at all and not the first few of them.
std::vector<PTXFolderNesting> readFolderNesting(const PTXReader& reader, const RoutingContext& context) {
    std::vector<PTXFolderNesting> folders;
    if (!reader.structureIndex()) return folders;
    const auto entry = PTXStructureIndex::uniqueEntry(reader.structureIndex()->entries, PTXContentType::folderNesting);
    if (!entry) return folders;
    const auto block = headerOf(*entry);
    if (!validateFolderNesting(reader, block)) return folders;
    const auto count = u32(reader, block.payloadStart, "folder count");
    // Gives the track's name and true, or the identity key itself and false. The flag is what lets
    // the callers below treat an unknown folder and an unknown child differently.
    const auto lookup = [&](std::int64_t at) -> std::pair<std::string, bool> {
        const auto key = PTXMixerReader::identityKey(bytes::take(reader.sessionBytes(), at, 8, "folder identity"));
        const auto found = context.trackNamesByIdentity.find(key);
        return found == context.trackNamesByIdentity.end() ? std::pair{key, false} : std::pair{found->second, true};
    };
    std::int64_t cursor = block.payloadStart + 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        // A folder nobody names keeps its identity key as its name: its children still belong together.
        PTXFolderNesting folder{.folderName = lookup(cursor + 9).first};
        const auto children = static_cast<std::int64_t>(u16(reader, cursor + 17, "child count"));
        for (std::int64_t c = 0; c < children; ++c) {
            const auto [child, known] = lookup(cursor + kFolderRecord + kChildRecord * c + 9);
            // An unknown child is dropped, unlike an unknown folder, because a bare key would not
            // match a track name.
            if (known) folder.childNames.push_back(child);
        }
        folders.push_back(std::move(folder));
        // This step has to stay the same as in validateFolderNesting; the reads above rely on the
        // bounds checked there for these same cursor positions.
        cursor += kFolderRecord + kChildRecord * children;
    }
    return folders;
}

// Solo, solo-safe and folder states ------------------------------------------------------

std::map<std::string, bool> readSoloStates(const PTXReader& reader, const RoutingContext& context) {
    std::map<std::string, bool> solo;
    for (const auto& track : context.trackRefs) {
        const auto name = nameOf(reader, context, track.start, track.end);
        if (!name) continue;
        if (track.kind == "Instrument") {
            // An Instrument row holds the same identity block in its own payload.
            const auto row = rowBytes(reader, track.start, track.end, true);
            // An owner can exist only when the row does, so the row may be dereferenced once the
            // owner has been tested.
            const auto owner = row ? PTXTrackMixerLayout::soloOwner(*row) : std::nullopt;
            if (owner && bytes::u8(*row, owner->soloByteOffset, "solo flag") == 1) solo[*name] = true;
            continue;
        }
        // A missing block or a failed requirement makes the attempt empty, and the track gets no
        // entry instead of ending the whole pass. Each search runs inside the block found before
        // it, so a block of the same type elsewhere in the row is not picked up.
        const auto soloed = attempt([&]() {
            const auto owner = blockWithin(reader, track.start, track.end, PTXContentType::mixerOwner, "owner");
            const auto holder = blockWithin(reader, owner.payloadStart, owner.end, PTXContentType::midiTrackIdentity, "0x102D");
            const auto state = blockWithin(reader, holder.payloadStart, holder.end, PTXContentType::trackStateRecord, "0x2619");
            // Pro Tools 2019 ends the 0x102D block 6 bytes after the 0x2619
            // block (00 01 00 00 00 01), Pro Tools 2022 7 bytes (... 00); the
            // solo byte comes first in both.
            const auto tail = holder.end - state.end;
            require(tail == 6 || tail == 7, state.end, "solo record");
            return u8(reader, state.end, "solo flag") == 1;
        });
        if (soloed && *soloed) solo[*name] = true;
    }
    return solo;
}

// Does not ask the row to end exactly at the entry's end, unlike the main output and Instrument
// solo readers. As there, only tracks with the state set get an entry.
std::map<std::string, bool> readSoloSafeStates(const PTXReader& reader, const RoutingContext& context) {
    std::map<std::string, bool> safe;
    for (const auto& track : context.trackRefs) {
        const auto name = nameOf(reader, context, track.start, track.end);
        if (!name) continue;
        const auto row = rowBytes(reader, track.start, track.end, false);
        if (!row) continue;
        const auto state = PTXTrackMixerLayout::decodeSoloSafeState(*row);
        // The offset is used to index the span directly, which has no bounds check of its own, so
        // both ends are tested first.
        if (!state || state->soloSafeByteOffset < 0 || state->soloSafeByteOffset >= static_cast<std::int64_t>(row->size()))
            continue;
        if ((*row)[static_cast<std::size_t>(state->soloSafeByteOffset)] == std::byte{1}) safe[*name] = true;
    }
    return safe;
}

// The older rows are not decoded as a whole here: the flag is found by counting back from the end
// of the 0x200A body inside the row's metadata block.
std::map<std::string, bool> readLegacySoloSafeStates(const PTXReader& reader, const TrackTable& tracks,
                                                     const RoutingContext& context) {
    std::map<std::string, bool> safe;
    for (const auto& track : context.trackRefs) {
        const auto name = nameOf(reader, context, track.start, track.end);
        if (!name) continue;
        const bool aux = track.contentType == PTXContentType::auxTrackRow;
        const auto metadata = firstIn(reader, aux ? PTXContentType::trackMetadataField200D : PTXContentType::trackMetadataField200B,
                                      track.start, track.end);
        if (!metadata) continue;
        const auto body = firstIn(reader, PTXContentType::trackMetadataField200A, metadata->payloadStart, metadata->end);
        if (!body) continue;
        const auto entry = tracks.find(*name);
        const bool folder = entry != tracks.end() && entry->second.rowFlag;
        // The distance from the body's end depends on the row: 100 bytes for an Aux row whose
        // table entry has no row flag, 94 otherwise. For a body ending at 2000 that is byte 1900
        // or byte 1906.
        const auto at = body->end - (aux && !folder ? 100 : 94);
        // In a body shorter than that distance the position would fall in front of its payload, on
        // bytes that belong to something else.
        if (at < body->payloadStart || at >= sessionEnd(reader)) continue;
        if (u8(reader, at, "solo-safe flag") == 1) safe[*name] = true;
    }
    return safe;
}

namespace {

// The named Folder rows of the context's registry, when it is the session's single registry.
std::vector<std::pair<std::string, BlockHeader>> folderRows(const PTXReader& reader, const TrackTable& tracks,
                                                            const RoutingContext& context) {
    std::vector<std::pair<std::string, BlockHeader>> folders;
    const auto registry = PTXMixerReader::singleTrackRegistry(reader);
    // The context's names and rows belong to one registry. Unless that is the session's single
    // registry, the rows read below may not be the ones the context describes, and no folder is
    // returned.
    if (!registry || registry->offset != context.registry.offset) return folders;
    const auto rows = PTXBlockLocator::readTrackRegistry(reader);
    if (!rows) return folders;
    for (const auto& row : *rows) {
        if (row.contentType != PTXContentType::folderTrackRow) continue;
        const auto name = nameOf(reader, context, row.payloadStart, row.end);
        if (!name) continue;
        const auto track = tracks.find(*name);
        // A row counts only when both its content type and the track table call it a folder.
        if (track != tracks.end() && track->second.kind == "Folder") folders.emplace_back(*name, row);
    }
    return folders;
}

}  // namespace

// Reads both flags at offsets that the row decoder supplies. Tracks get an entry in the mute or
// solo map only when that flag is set, so the two maps can hold different names.
FolderStates readFolderStates(const PTXReader& reader, const TrackTable& tracks, const RoutingContext& context) {
    FolderStates states;
    for (const auto& [name, row] : folderRows(reader, tracks, context)) {
        const auto bytesOfRow = rowBytes(reader, row.payloadStart, row.end, true);
        if (!bytesOfRow) continue;
        const auto state = PTXTrackMixerLayout::decodeFolderState(*bytesOfRow);
        if (!state) continue;
        // An offset outside the row counts as a flag that is not set, which keeps the other flag
        // of the same row usable.
        const auto byteAt = [&](std::int64_t offset) {
            return offset >= 0 && offset < static_cast<std::int64_t>(bytesOfRow->size()) &&
                   (*bytesOfRow)[static_cast<std::size_t>(offset)] == std::byte{1};
        };
        if (byteAt(state->firstFlagOffset)) states.mute[name] = true;
        if (byteAt(state->secondFlagOffset)) states.solo[name] = true;
    }
    return states;
}

// Gives the same result as readFolderStates, but finds the flags by their distance from the row's
// state record.
FolderStates readLegacyFolderStates(const PTXReader& reader, const TrackTable& tracks, const RoutingContext& context) {
    FolderStates states;
    for (const auto& [name, row] : folderRows(reader, tracks, context)) {
        const auto record = firstIn(reader, PTXContentType::trackStateRecord, row.payloadStart, row.end);
        // Both flags lie behind the record, and the later one is at its end + 2. For a record
        // ending at 700, byte 700 is skipped, 701 is the mute flag and 702 the solo flag, so the
        // session must reach past 702.
        if (!record || record->end + 2 >= sessionEnd(reader)) continue;
        if (u8(reader, record->end + 1, "folder flag") == 1) states.mute[name] = true;
        if (u8(reader, record->end + 2, "folder solo") == 1) states.solo[name] = true;
    }
    return states;
}

// Comments ---------------------------------------------------------------------------------

std::map<std::string, std::string> readTrackNotes(const PTXReader& reader, const RoutingContext& context) {
    std::map<std::string, std::string> notes;
    const auto generation = knownGeneration(reader);
    if (!generation) return notes;
    const bool modern = *generation == Layout::modern;
    const auto data = reader.sessionBytes();
    const auto add = [&](const std::string& name, const std::optional<BlockHeader>& record) {
        if (!record) return;
        // The comment is the text this call reads from the display record. A record without a
        // readable text adds no entry.
        if (auto text = PTXBlockLocator::readRoutingIdentity(reader, *record)) notes[name] = std::move(*text);
    };
    for (const auto& track : context.trackRefs) {
        const auto name = nameOf(reader, context, track.start, track.end);
        if (!name) continue;
        if (modern) {
            // The layout starts at the row's header, while the context keeps the payload's start;
            // the 9 bytes between them are the header. The registry rows below carry the header's
            // offset themselves.
            const auto layout = PTXTrackMetadataLayout::init(data, track.start - 9);
            add(*name, layout ? std::optional{headerOf(layout->displayTimebase)} : std::nullopt);
        } else {
            add(*name, legacyDisplayRecord(reader, track));
        }
    }
    const auto rows = PTXBlockLocator::readTrackRegistry(reader);
    if (!rows) return notes;
    for (const auto& row : *rows) {
        // Video and Folder rows keep their comments in the same display record.
        const bool folder = row.contentType == PTXContentType::folderTrackRow;
        if (row.contentType != PTXContentType::videoTrackRow && !folder) continue;
        // The older branch below handles Video rows only, so older Folder rows have to be passed
        // over here.
        if (folder && !modern) continue;
        const auto name = nameOf(reader, context, row.payloadStart, row.end);
        if (!name) continue;
        if (modern) {
            const auto layout = PTXSecondaryTrackMetadataLayout::init(data, row.offset);
            add(*name, layout ? std::optional{headerOf(layout->displayTimebase)} : std::nullopt);
        } else if (const auto video = firstIn(reader, PTXContentType::videoTrackMetadata, row.payloadStart, row.end)) {
            add(*name, firstIn(reader, PTXContentType::trackDisplayTimebase, video->payloadStart, video->end));
        }
    }
    return notes;
}

// Has no routing context, so it builds the identity map itself. The row type and the kind in the
// track table must both allow the track, and a name absent from the table is skipped.
std::map<std::string, std::string> readMIDITrackNotes(const PTXReader& reader, const TrackTable& tracks) {
    std::map<std::string, std::string> notes;
    const auto rows = PTXBlockLocator::readTrackRegistry(reader);
    const auto generation = knownGeneration(reader);
    if (!rows || !generation) return notes;
    const auto names = PTXMixerReader::readTrackNamesByIdentity(reader);
    for (const auto& row : *rows) {
        // Instrument rows keep their comment as MIDI rows do (the Instrument
        // tracks are in no other comment pass).
        const bool instrument = row.contentType == PTXContentType::instrumentTrackRow;
        if (row.contentType != PTXContentType::midiTrackRow && !instrument) continue;
        const auto name = PTXMixerReader::trackNameAt(reader, names, row.payloadStart, row.end);
        if (!name) continue;
        const auto track = tracks.find(*name);
        if (track == tracks.end() || (track->second.kind != "MIDI" && track->second.kind != "Instrument")) continue;
        std::optional<BlockHeader> record;
        if (*generation == Layout::modern) {
            if (const auto layout = PTXSecondaryTrackMetadataLayout::init(reader.sessionBytes(), row.offset))
                record = headerOf(layout->displayTimebase);
            else if (instrument)
                if (const auto display = directDisplayRecord(reader, row.payloadStart, row.end)) record = display->record;
        } else {
            // A row may hold several 0x200A bodies. The search goes on until one contains a
            // display record; the assignment in the condition is what carries it out of the loop.
            for (const auto& body : reader.childBlocks(PTXContentType::trackMetadataField200A, std::pair{row.payloadStart, row.end}))
                if ((record = firstIn(reader, PTXContentType::trackDisplayTimebase, body.payloadStart, body.end))) break;
        }
        if (!record) continue;
        if (auto text = PTXBlockLocator::readRoutingIdentity(reader, *record)) notes[*name] = std::move(*text);
    }
    return notes;
}

// Colours -----------------------------------------------------------------------------------

std::optional<std::uint16_t> readStateFieldCode(const PTXReader& reader, std::int64_t start, std::int64_t limit,
                                                std::int64_t bound, bool acceptZeroState, std::uint16_t childContentType) {
    return attempt([&]() -> std::uint16_t {
        require(bound <= sessionEnd(reader) && bound >= limit && start + 16 < limit, start, "range");
        require(u8(reader, start, "record child marker") == 0x5A, start, "marker");
        // The size counts from byte 7 of the child, so E is the first byte behind it, where the
        // comment's header begins.
        const auto E = start + 7 + static_cast<std::int64_t>(u32(reader, start + 3, "record child size"));
        require(E + 12 < limit, E, "comment header");
        const auto length = u32(reader, E + 8, "comment length");
        require(length <= 999'999, E + 8, "comment length");
        auto P = E + 22 + static_cast<std::int64_t>(length);
        require(P + 5 <= bound, P, "state field");
        // A block may stand in front of the state field. Its marker 0x5A cannot be confused with a
        // state byte, which is at most 2, so one byte decides whether to skip to the block's end.
        if (u8(reader, P, "optional block") == 0x5A)
            P = blockWithin(reader, P, bound, childContentType, "optional block").end;
        // The field has moved if a block was skipped, so its four bytes are checked against the
        // bound again.
        require(P + 4 <= bound, P, "state field");
        const auto state = u8(reader, P, "state marker");
        // State 0 is accepted for Folder and Video rows only, as their callers ask for it.
        // Elsewhere a zero here means the position is not a state field.
        require((state == 1 || state == 2 || (state == 0 && acceptZeroState)) && u8(reader, P + 3, "presence") == 1, P,
                "state");
        return static_cast<std::uint16_t>(u8(reader, P + 1, "colour low") + 256 * u8(reader, P + 2, "colour high"));
    });
}

namespace {

struct ColourPair {
    std::uint8_t low = 0;
    std::uint8_t high = 0;
};

// The field is the position of the state byte, and the two colour bytes follow it. A failed read
// gives no colour.
std::optional<ColourPair> pairAt(const PTXReader& reader, std::int64_t field) {
    return attempt([&]() { return ColourPair{u8(reader, field + 1, "colour low"), u8(reader, field + 2, "colour high")}; });
}

// Takes the row's header offset. Audio and Aux rows use the primary layout and other rows the
// secondary one. With folderOnly set the primary layout is never tried, and a row of another
// family is refused.
std::optional<ColourPair> modernColour(const PTXReader& reader, std::int64_t rowOffset, std::uint16_t rowType,
                                       bool folderOnly) {
    const auto data = reader.sessionBytes();
    if (!folderOnly && (rowType == PTXContentType::audioTrackRow || rowType == PTXContentType::auxTrackRow)) {
        const auto layout = PTXTrackMetadataLayout::init(data, rowOffset);
        if (!layout) return std::nullopt;
        const auto field = PTXTrackMetadataLayout::stateFieldOffset(*layout, data);
        return field ? pairAt(reader, *field) : std::nullopt;
    }
    const auto layout = PTXSecondaryTrackMetadataLayout::init(data, rowOffset);
    if (!layout || (folderOnly && layout->family != PTXSecondaryTrackMetadataLayout::Family::folder)) return std::nullopt;
    const auto field = PTXSecondaryTrackMetadataLayout::stateFieldOffset(*layout, data);
    // The state and presence reads below are not wrapped in an attempt, so the four bytes of the
    // field have to be known to exist first.
    if (!field || !bytes::spans(data, *field, 4)) return std::nullopt;
    if (!PTXSecondaryTrackMetadataLayout::stateAgrees(layout->family, u8(reader, *field, "state")) || u8(reader, *field + 3, "presence") != 1)
        return std::nullopt;
    return pairAt(reader, *field);
}

std::optional<ColourPair> legacyColour(const PTXReader& reader, const BlockHeader& record, std::int64_t rowEnd,
                                       bool acceptZeroState) {
    // The row end passed in is clipped to the session's end, because readStateFieldCode refuses a
    // bound beyond it.
    const auto code = readStateFieldCode(reader, record.payloadStart, record.end, std::min(rowEnd, sessionEnd(reader)),
                                         acceptZeroState, PTXContentType::colourRecord);
    if (!code) return std::nullopt;
    // Splits the code again for the palette lookup: 0x0112 becomes low 0x12 and high 0x01.
    return ColourPair{static_cast<std::uint8_t>(*code & 0xFF), static_cast<std::uint8_t>(*code >> 8)};
}

// Finds the display record by row type: through the video block, directly in an Instrument row, or
// through the metadata block and its 0x200A body. In each case the end of the block around the
// record bounds the state field.
std::optional<ColourPair> legacyTrackColour(const PTXReader& reader, const AutomationContainer& track) {
    // A Video row keeps its record in a 0x200E block, with a 0x2105 block in
    // front of the state field and the state byte 0 (as the modern Video layout).
    if (track.contentType == PTXContentType::videoTrackRow) {
        const auto video = firstIn(reader, PTXContentType::videoTrackMetadata, track.start, track.end);
        if (!video) return std::nullopt;
        const auto record = firstIn(reader, PTXContentType::trackDisplayTimebase, video->payloadStart, video->end);
        if (!record) return std::nullopt;
        const auto code = readStateFieldCode(reader, record->payloadStart, record->end, std::min(video->end, sessionEnd(reader)),
                                             true, PTXContentType::videoColourRecord);
        if (!code) return std::nullopt;
        return ColourPair{static_cast<std::uint8_t>(*code & 0xFF), static_cast<std::uint8_t>(*code >> 8)};
    }
    if (track.contentType == PTXContentType::instrumentTrackRow) {
        const auto display = directDisplayRecord(reader, track.start, track.end);
        return display ? legacyColour(reader, display->record, display->body.end, false) : std::nullopt;
    }
    const auto metadata = legacyMetadataBlock(reader, track);
    if (!metadata) return std::nullopt;
    const auto body = firstIn(reader, PTXContentType::trackMetadataField200A, metadata->payloadStart, track.end);
    if (!body) return std::nullopt;
    const auto record = firstIn(reader, PTXContentType::trackDisplayTimebase, body->payloadStart, body->end);
    if (!record) return std::nullopt;
    return legacyColour(reader, *record, body->end, false);
}

// Has three outcomes: the pair FE FF marks the track as having no colour of its own, a known
// palette index stores its RGB value, and an unknown index stores nothing. The last leaves the
// track in neither set, so reportUnreadColours names it.
void keepColour(TrackColors& colours, const std::string& name, const ColourPair& pair) {
    if (pair.low == 0xFE && pair.high == 0xFF) {
        colours.uncolored.insert(name);
        return;
    }
    if (const auto rgb = QRBColorMap::rgbForPTXPaletteIndex(pair.low, pair.high)) colours.colors[name] = *rgb;
}

// A track that states neither a colour nor "none of its own" reaches the
// conversion's answer: it is converted without its colour, never silently.
// Only the tracks the counted registry lists are asked for: the import adds
// a track's other playlists to the table, and they have no colour of their own.
void reportUnreadColours(const PTXReader& reader, const TrackTable& tracks, const TrackColors& colours,
                         const std::map<std::string, std::int64_t>& rowOf) {
    const auto registry = PTXGenerationReader::readCountedTrackRegistry(reader);
    if (!registry) return;
    std::set<std::string> listed;
    for (const auto& [name, value] : registry->names) listed.insert(name);
    for (const auto& [name, track] : tracks) {
        if (!listed.contains(name) || colours.colors.contains(name) || colours.uncolored.contains(name)) continue;
        const auto row = rowOf.find(name);
        // A track that no row names is reported at offset 0. The row map thus separates two
        // causes: no row was found, or a row was found but gave no colour.
        const std::int64_t offset = row == rowOf.end() ? 0 : row->second;
        const std::string where = row == rowOf.end() ? "no track row names it" : "its row holds no colour this reader knows";
        reader.noteDiagnostic({"track colour", offset,
                               detail::PTXLocate::diagnosticText(
                                   "track colour", offset,
                                   "the colour of the " + track.kind + " track \"" + name + "\" could not be read (" +
                                       where + "); the track is converted without its colour")});
    }
}

}  // namespace

// Collects rows from the context and the registry, reads a colour for each named one, then handles
// Folder rows on their own because they accept other layouts and states.
TrackColors readTrackColors(const PTXReader& reader, const TrackTable& tracks, const RoutingContext& context) {
    TrackColors colours;
    std::map<std::string, std::int64_t> rowOf;
    // The returns all go through here, so unread colours are reported once, after the last
    // attempt. With an unknown generation the row map is still empty, and the listed tracks are
    // reported as having no row.
    const auto done = [&]() {
        reportUnreadColours(reader, tracks, colours, rowOf);
        return colours;
    };
    const auto generation = knownGeneration(reader);
    if (!generation) return done();
    const bool modern = *generation == Layout::modern;
    // Copied because registry rows are appended below, and the context must stay as it is.
    auto refs = context.trackRefs;
    const auto rows = PTXBlockLocator::readTrackRegistry(reader);
    if (rows) {
        std::set<std::int64_t> known;
        // Turns the payload start back into the row offset, so that a row already in the context
        // is not read a second time.
        for (const auto& ref : refs) known.insert(ref.start - 9);
        for (const auto& row : *rows) {
            const auto type = row.contentType;
            if (known.contains(row.offset)) continue;
            // Instrument tracks carry a colour in every generation (the real
            // sessions of both generations show it), and so do Video tracks
            // (Pro Tools 12.8 to 2021 sessions show it); MIDI rows are read
            // where their layout is known.
            if (type == PTXContentType::instrumentTrackRow) refs.push_back({row.payloadStart, row.end, type, "Instrument"});
            if (type == PTXContentType::videoTrackRow) refs.push_back({row.payloadStart, row.end, type, "Video"});
            if (!modern) continue;
            if (type == PTXContentType::midiTrackRow) refs.push_back({row.payloadStart, row.end, type, "MIDI"});
        }
    }
    for (const auto& ref : refs) {
        const auto name = nameOf(reader, context, ref.start, ref.end);
        if (!name) continue;
        // Noted before the colour is tried, so that a failure can still be reported with its
        // position. If two rows give the same name, the first position stays.
        rowOf.try_emplace(*name, ref.start - 9);
        auto pair = modern ? modernColour(reader, ref.start - 9, ref.contentType, false) : legacyTrackColour(reader, ref);
        // Instrument rows of Pro Tools 2022 do not decode as the secondary
        // layout; their record sits where the older generations keep it.
        if (!pair && modern && ref.contentType == PTXContentType::instrumentTrackRow) pair = legacyTrackColour(reader, ref);
        if (pair) keepColour(colours, *name, *pair);
    }
    // Without a registry the context's tracks still have their colours; only the Folder rows are
    // left out.
    if (!rows) return done();
    for (const auto& row : *rows) {
        if (row.contentType != PTXContentType::folderTrackRow) continue;
        const auto name = nameOf(reader, context, row.payloadStart, row.end);
        // A row without a name takes the same way out as a name missing from the table, so the
        // name may be dereferenced after the next test.
        const auto track = name ? tracks.find(*name) : tracks.end();
        if (track == tracks.end() || track->second.kind != "Folder") continue;
        rowOf.try_emplace(*name, row.offset);
        std::optional<ColourPair> pair;
        if (modern) {
            pair = modernColour(reader, row.offset, row.contentType, true);
        } else if (const auto display = directDisplayRecord(reader, row.payloadStart, row.end)) {
            pair = legacyColour(reader, display->record, display->body.end, true);
        }
        if (pair) keepColour(colours, *name, *pair);
    }
    return done();
}

// Active and root states -------------------------------------------------------------------

namespace {

// The byte in front of the track's insert area: 1 active, 0 inactive.
std::optional<bool> activeFlag(const PTXReader& reader, std::int64_t start, std::int64_t end) {
    return attempt([&]() {
        const auto block = within(reader, start, end);
        require(block.has_value(), start, "track block");
        BlockHeader holder = *block;
        auto bound = end;
        // The row's block comes in two shapes. A mixer owner wraps the 0x102D block, so the insert
        // area is looked for up to the owner's end; otherwise the 0x102D block stands in the row
        // itself and the search runs to the row's end.
        if (block->contentType == PTXContentType::mixerOwner) {
            holder = blockWithin(reader, block->payloadStart, block->end, PTXContentType::midiTrackIdentity, "0x102D");
            bound = block->end;
        } else {
            require(block->contentType == PTXContentType::midiTrackIdentity, start, "track block type");
        }
        // The search starts 4 bytes behind the 0x102D block. For an area found at 800 the flag is
        // byte 799, and a value above 1 there is taken as a wrong position and not as active.
        const auto area = blockWithin(reader, holder.end + 4, bound, PTXContentType::insertArea, "insert area");
        require(area.offset >= 1, area.offset, "area offset");
        const auto flag = u8(reader, area.offset - 1, "active flag");
        require(flag <= 1, area.offset - 1, "active flag value");
        return flag == 1;
    });
}

}  // namespace

// Fills three results that do not depend on each other: folder open states, active states and root
// tracks. The early returns concern the root tracks only and keep what was read before. The
// nesting list is expected to come from readFolderNesting.
TrackStates readTrackStates(const PTXReader& reader, const TrackTable& tracks, const RoutingContext& context,
                            const std::vector<PTXFolderNesting>& folderNesting) {
    TrackStates states;
    states.folderOpenByTrack = PTXFolderReader::readFolderStructure(reader, tracks).value_or(std::map<std::string, bool>{});
    for (const auto& track : context.trackRefs) {
        const auto name = nameOf(reader, context, track.start, track.end);
        if (!name) continue;
        // Inactive is stored as false, so here a missing entry does mean that the flag could not
        // be read.
        if (const auto active = activeFlag(reader, track.start, track.end)) states.activeByTrack[*name] = *active;
    }
    if (const auto rows = PTXBlockLocator::readTrackRegistry(reader)) {
        for (const auto& row : *rows) {
            const bool instrument = row.contentType == PTXContentType::instrumentTrackRow;
            if (!instrument && row.contentType != PTXContentType::midiTrackRow) continue;
            const auto name = nameOf(reader, context, row.payloadStart, row.end);
            if (!name) continue;
            // MIDI rows have a reader of their own for this state, while Instrument rows use the
            // same insert area rule as the context's tracks.
            const auto active = instrument ? activeFlag(reader, row.payloadStart, row.end)
                                           : PTXMixerReader::readMIDITrackActiveState(reader, row);
            if (active) states.activeByTrack[*name] = *active;
        }
    }
    // Only folder tracks make a hierarchy (sessions before Pro Tools 2020 have
    // none): without one every registry value is something else. A Pro Tools
    // 2018 session numbers its tracks 0, 1, 2 ... but gives a few of them 0 out
    // of turn; read as levels, those would be put alone at the top.
    const bool hierarchy =
        std::any_of(tracks.begin(), tracks.end(), [](const auto& entry) { return entry.second.kind == "Folder"; });
    if (!hierarchy) return states;
    std::set<std::string> folderChildren;
    for (const auto& folder : folderNesting) {
        const auto track = tracks.find(folder.folderName);
        if (track == tracks.end() || track->second.kind != "Folder") continue;
        // Collects the tracks that lie in a folder known to the table; they cannot be root tracks
        // whatever their registry value is.
        folderChildren.insert(folder.childNames.begin(), folder.childNames.end());
    }
    // The counted registry's u16 after each name is the track's ordinal in every
    // real session (0, 1, 2 ... or 1, 2, 3 ... in row order), not a hierarchy
    // level: read as one, it would put the first track alone at the top (or
    // hide it). The hierarchy is taken from it only when the values are not
    // such a run.
    const auto registry = PTXGenerationReader::readCountedTrackRegistry(reader);
    if (!registry || registry->names.empty()) return states;
    const auto& values = registry->names;
    // The run may start at 0 or 1 and must then rise by one per row. 1, 2, 3 is such a run, while
    // 0, 1, 0 breaks it at the third value, where 2 is expected. All zeros say nothing about
    // levels either and are refused as well.
    bool ordinals = values.front().second <= 1;
    bool allZero = true;
    for (std::size_t i = 0; i < values.size(); ++i) {
        ordinals = ordinals && values[i].second == values.front().second + i;
        allZero = allZero && values[i].second == 0;
    }
    if (ordinals || allZero) return states;
    for (const auto& [name, value] : registry->names)
        if (value == 0 && !folderChildren.contains(name)) states.rootTracks[name] = true;
    return states;
}

}  // namespace PTXRoutingReader
