/*
 * Cuts track templates out of a saved session's bytes. A session is first reduced to a roster of
 * tracks, then the rows of its track registry are walked, and a container row whose bytes hold a
 * roster track's identity goes to the builder for its container type. The builder works out the
 * offsets to be patched and hands the entry to a shape check before it joins the result. The
 * result object is shared by all calls: a template id already in it is not taken again, so the
 * order in which sessions are passed in decides which one supplies a template. Origins hold file
 * offsets, while sites are counted from the container's start.
 */
#include "VantrelTemplatePackTool/PTXTrackHarvest.h"

#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXRead/Format/PTXTrackMixerLayout.h"
#include "VantrelPTXRead/PTXGenerationReader.h"
#include "VantrelPTXWrite/Templates/PTXTemplateCatalog.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"
#include "VantrelPTXWrite/Templates/PTXTemplates.h"

#include <algorithm>
#include <optional>

namespace PTXTrackHarvest {

namespace {

using Bytes = std::vector<std::byte>;

constexpr std::uint16_t kTrackRegistry = 0x2624;
constexpr std::uint16_t kAudioContainer = 0x261c;
constexpr std::uint16_t kAuxContainer = 0x261e;
constexpr std::uint16_t kInstrumentContainer = 0x2621;
// The kind codes are compared with the first payload byte of a roster row, the container types
// with the content type of a registry row. Both must agree before a container is used.
constexpr int kAuxKind = 2;
constexpr int kInstrumentKind = 7;
constexpr std::uint32_t kIdentityTag = 42;  // the u32 before a container's copy of an identity
// These three blocks nest: the settings block holds the list, and the list holds one view state
// per matched track index. audioViewState descends in that order.
constexpr std::uint16_t kMixViewSettings = 0x2587;
constexpr std::uint16_t kViewStateList = 0x258A;
constexpr std::uint16_t kViewState = 0x2589;
constexpr int kAudioKind = 0;

// Little-endian: the loop starts at the highest byte, so 2A 00 00 00 gives 42. Nothing checks the
// range here, so at + 4 must not pass the end of the span.
std::uint32_t u32At(std::span<const std::byte> b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | std::to_integer<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// Little-endian as well: 34 12 gives 0x1234. The shift is done in int, hence the cast back. The
// caller must make sure that at + 2 lies within the span.
std::uint16_t u16At(std::span<const std::byte> b, std::size_t at) {
    return static_cast<std::uint16_t>(std::to_integer<std::uint16_t>(b[at]) | std::to_integer<std::uint16_t>(b[at + 1]) << 8);
}

// One track of the roster: its kind and channel codes and its identity.
struct RosterTrack {
    std::string name;
    int kind = -1;
    int channels = -1;  // the roster's channel-format code
    // The 8 bytes copied from the roster row. They are the link between a track and its container,
    // since ownerOf and identitySites search for exactly these bytes.
    Bytes identity;
    std::uint32_t audioOrdinal = 0;  // place among the audio tracks, in roster order
    // Place in the returned roster, counted from 0 over all kinds. audioViewState compares it with
    // the u16 stored in a view state, so it must not be confused with audioOrdinal.
    std::int64_t index = 0;
    bool rowFlag = false;  // the roster row's 0x2044 flag: a routing folder where there are any
};

// Builds the roster from the registry's state rows. Within a row's payload the kind is byte 0, the
// name's u32 length is at byte 2, the name starts at byte 6 and the channel code follows it
// directly: a 5-byte name puts the code at byte 11. When the rows cannot be read the roster is
// empty, and collect then takes nothing from the session.
std::vector<RosterTrack> rosterTracks(const PTXReader& reader) {
    const auto data = reader.sessionBytes();
    const auto rows = PTXGenerationReader::readCountedRegistryStates(reader);
    std::vector<RosterTrack> out;
    if (!rows) return out;
    const auto tracks = PTXGenerationReader::readCountedRegistryTracks(reader);
    std::uint32_t audio = 0;
    for (const auto& r : *rows) {
        const auto p = static_cast<std::size_t>(r.row.payloadStart);
        const auto nameLength = u32At(data, p + 2);
        const auto code = p + 6 + nameLength;
        const auto id = static_cast<std::size_t>(r.identityOffset);
        // A row is skipped if its name length pushes the channel code past the row's end, or if
        // the 8 identity bytes would run past the end of the file. Both reads below rely on this
        // test.
        if (code >= static_cast<std::size_t>(r.row.end) || id + 8 > data.size()) continue;
        RosterTrack t{.name = r.name,
                      .kind = std::to_integer<int>(data[p]),
                      .channels = std::to_integer<int>(data[code]),
                      .identity = Bytes(data.begin() + static_cast<std::ptrdiff_t>(id), data.begin() + static_cast<std::ptrdiff_t>(id + 8)),
                      .audioOrdinal = audio,
                      .index = static_cast<std::int64_t>(out.size())};
        // The count moves after the track has received its ordinal, so the first audio track gets
        // 0. A roster of audio, aux, audio has the indexes 0, 1, 2, and its two audio tracks have
        // the ordinals 0 and 1.
        if (t.kind == kAudioKind) ++audio;
        // The flag comes from a second reading of the registry that is joined by name; a name not
        // found there leaves it false.
        if (const auto it = tracks.find(t.name); it != tracks.end()) t.rowFlag = it->second.rowFlag;
        out.push_back(std::move(t));
    }
    return out;
}

// The channel formats whose roster code names one format only.
std::optional<std::string> audioFormat(int code) {
    if (code == 0) return "mono";
    if (code == 1) return "stereo";
    // Any other code gives nothing, and the audio and aux builders turn that into a note rather
    // than choose a format.
    return std::nullopt;
}

// Searches the whole container for one identity after another, so if it holds several, the track
// that comes first in the roster wins. The result points into the roster, which must therefore
// outlive it and stay unchanged. An empty identity would match at once; rosterTracks always copies
// 8 bytes.
const RosterTrack* ownerOf(std::span<const std::byte> container, const std::vector<RosterTrack>& roster) {
    for (const auto& t : roster)
        if (std::search(container.begin(), container.end(), t.identity.begin(), t.identity.end()) != container.end()) return &t;
    return nullptr;
}

// The test behind "the first one wins". Builders call it before the costly work, and because the
// result object lives across sessions it also stops a later session from adding the same id.
bool has(const Collected& c, const std::string& id) {
    return std::any_of(c.templates.begin(), c.templates.end(), [&](const auto& t) { return t.id == id; });
}

// Takes the template if the writer's own shape check accepts it; otherwise notes
// why, so that the next track of the same kind and format may give it.
void take(TemplatePackEntry entry, const std::string& track, Collected& c) {
    // The check runs on a pack of one that holds a copy of the entry, and it leaves its verdict in
    // that copy. The entry itself is moved into the result without a verdict. On refusal nothing
    // is added, so the id stays open for the next candidate.
    TemplatePack single{.target = "ptx", .templates = {entry}};
    PTXTemplatePack::applyShapeChecks(single);
    if (const auto& reason = single.templates.front().unavailableReason) {
        c.notes.push_back("The container of '" + track + "' (" + entry.origin.session + " at byte " +
                          std::to_string(entry.origin.offset.value_or(0)) + ") is not taken: " + *reason);
        return;
    }
    c.templates.push_back(std::move(entry));
}

void audioContainer(std::span<const std::byte> data, const PTXStructureIndex::Entry& row, const RosterTrack& track,
                    const std::string& sessionName, Collected& c) {
    const auto format = audioFormat(track.channels);
    const auto where = sessionName + " at byte " + std::to_string(row.offset);
    if (!format) {
        c.notes.push_back("The audio container of '" + track.name + "' (" + where + ") is not taken: its roster channel code " +
                          std::to_string(track.channels) + " does not name one format.");
        return;
    }
    // The id depends on the format, so a mono and a stereo track can each give a template, while a
    // second stereo track is passed over.
    const auto id = PTXTemplateCatalog::automationId(*format);
    if (has(c, id)) return;
    const Bytes raw(data.begin() + row.offset, data.begin() + row.end);
    const auto normalised = PTXTemplates::normalizeTrackTemplate(raw);
    if (!normalised) return;
    // Sites are searched in the normalised copy although the entry stores the raw bytes: these
    // offsets count from the start of what normalizeTrackTemplate returned.
    const auto anchors = anchorSites(*normalised, track.audioOrdinal);
    const auto identities = identitySites(*normalised, track.identity);
    // Exactly one anchor is required. With none there is no place to write the new ordinal, and
    // with two it would be unclear which one belongs to the playlist.
    if (anchors.size() != 1) {
        c.notes.push_back("The " + *format + " audio container of '" + track.name + "' (" + where + ") is not taken: it holds " +
                          std::to_string(anchors.size()) + " playlist anchors for ordinal " +
                          std::to_string(track.audioOrdinal) + ", not one.");
        return;
    }
    take({.id = id,
          .bytes = raw,
          .storage = TemplatePackStorage::base64,
          .sites = {{"anchorSites", anchors}, {"identitySites", identities}},
          .origin = {.session = sessionName,
                     .offset = row.offset,
                     .contentType = kAudioContainer,
                     .note = "the " + *format + " audio track '" + track.name + "'"}},
         track.name, c);
}

// Where a container holds the tag 42 and the track's identity.
std::vector<std::int64_t> taggedIdentitySites(std::span<const std::byte> container, const RosterTrack& track) {
    // The offset kept is that of the tag, not of the identity: an identity at 100 with 2A 00 00 00
    // at 96 gives the site 96. Copies of the identity without the tag before them are dropped.
    std::vector<std::int64_t> sites;
    for (const auto s : identitySites(container, track.identity))
        if (s >= 4 && u32At(container, static_cast<std::size_t>(s - 4)) == kIdentityTag) sites.push_back(s - 4);
    return sites;
}

// An aux track's container: its identity sites are where the container holds the
// tag 42 and the track's identity.
void auxContainer(std::span<const std::byte> data, const PTXStructureIndex::Entry& row, const RosterTrack& track,
                  const std::string& sessionName, Collected& c) {
    const auto format = audioFormat(track.channels);
    const auto where = sessionName + " at byte " + std::to_string(row.offset);
    if (!format) {
        c.notes.push_back("The aux container of '" + track.name + "' (" + where + ") is not taken: its roster channel code " +
                          std::to_string(track.channels) + " does not name one format.");
        return;
    }
    // A flagged row is a routing folder in the sessions that have them; its
    // container is not an aux track's.
    if (track.rowFlag) return;
    const auto id = PTXTemplateCatalog::auxId(*format);
    if (has(c, id)) return;
    const Bytes raw(data.begin() + row.offset, data.begin() + row.end);
    const auto normalised = PTXTemplates::normalizeTrackTemplate(raw);
    if (!normalised) return;
    const auto sites = taggedIdentitySites(*normalised, track);
    // One tagged copy is enough and all of them are recorded, unlike the audio anchor, which must
    // be unique.
    if (sites.empty()) {
        c.notes.push_back("The " + *format + " aux container of '" + track.name + "' (" + where +
                          ") is not taken: it holds its identity nowhere after the tag 42.");
        return;
    }
    take({.id = id,
          .bytes = raw,
          .storage = TemplatePackStorage::base64,
          .sites = {{"containerSites", sites}},
          .origin = {.session = sessionName,
                     .offset = row.offset,
                     .contentType = kAuxContainer,
                     .note = "the " + *format + " aux track '" + track.name + "'"}},
         track.name, c);
}

// Every place after the container's own name field that holds the name again,
// with its u32 length before it, outside the track's input field: a track whose
// input is a bus of the same name ("Inst 1" of Project one) holds the bus's name
// there, which is the input's, not the track's.
std::vector<std::int64_t> laneNameSites(std::span<const std::byte> container) {
    std::vector<std::int64_t> sites;
    // Offset of the u32 length of the container's own name; the text follows it at byte 31.
    constexpr std::size_t field = 27;
    if (container.size() < field + 4) return sites;
    const auto length = u32At(container, field);
    // A length of 0 would leave four zero bytes as the search pattern, which could match in
    // unrelated data. A length over 64, or one that runs past the container, is not treated as a
    // name.
    if (length == 0 || length > 64 || field + 4 + length > container.size()) return sites;
    const auto input = PTXTrackMixerLayout::inputField(container);
    // The pattern includes the length, so a longer name that merely begins with this one does not
    // match. For "Inst 1" it is 06 00 00 00 and six letters, 10 bytes, and the search starts
    // behind the field at byte 37.
    const auto name = container.subspan(field, 4 + length);
    for (auto it = container.begin() + static_cast<std::ptrdiff_t>(field + 4 + length);;) {
        it = std::search(it, container.end(), name.begin(), name.end());
        if (it == container.end()) break;
        const auto at = it - container.begin();
        // The input field's range is half open: a match at its first byte is left out, one at its
        // end offset is kept. Without an input field every match counts.
        if (!input || at < input->fieldRange.first || at >= input->fieldRange.second) sites.push_back(at);
        it += static_cast<std::ptrdiff_t>(name.size());
    }
    return sites;
}

// An Instrument track's container, as Pro Tools saved it: its identity sites,
// its lane slot list and its playlist's name. Only a container whose view state
// holds the default entry is taken: a track's comments sit in that view state,
// and no instrument track written from it should carry them.
void instrumentContainer(std::span<const std::byte> data, const PTXStructureIndex::Entry& row, const RosterTrack& track,
                         const std::string& sessionName, Collected& c) {
    constexpr const char* id = "ptx.instrument.container";
    if (has(c, id)) return;
    const auto where = sessionName + " at byte " + std::to_string(row.offset);
    // Returns nothing, so "return refused(...)" writes the note and leaves the builder in one
    // step. The id stays free for the next Instrument track.
    const auto refused = [&](const std::string& why) {
        c.notes.push_back("The Instrument container of '" + track.name + "' (" + where + ") is not taken: " + why);
    };
    if (track.channels != 1) return refused("its roster channel code " + std::to_string(track.channels) + " is not stereo's.");
    const Bytes raw(data.begin() + row.offset, data.begin() + row.end);
    // Used purely as a test: the returned bytes are dropped. The container is stored as saved, and
    // all its sites are searched in those same raw bytes, not in a normalised copy as for audio
    // and aux.
    if (!PTXTemplates::removeSavedDefaultEntry(raw)) return refused("its view state does not hold the default entry alone.");
    const auto slots = PTXTrackHarvest::laneSlotSite(raw);
    if (!slots) return refused("no lane slot list ends right before its view state.");
    const auto sites = taggedIdentitySites(raw, track);
    if (sites.empty()) return refused("it holds its identity nowhere after the tag 42.");
    take({.id = id,
          .bytes = raw,
          .storage = TemplatePackStorage::base64,
          .sites = {{"containerSites", sites}, {"laneSlotSites", {*slots}}, {"laneNameSites", laneNameSites(raw)}},
          .origin = {.session = sessionName,
                     .offset = row.offset,
                     .contentType = kInstrumentContainer,
                     .note = "the stereo Instrument track '" + track.name + "'"}},
         track.name, c);
    // take may have refused the entry. The id was absent on entry, so finding it now proves that
    // this container was taken and that the fact describes it.
    if (has(c, id)) c.shapeFacts[kInstrumentFormatFact] = std::string("stereo");
}

// The view state of the first audio track in the mix window's list.
void audioViewState(std::span<const std::byte> data, const std::vector<RosterTrack>& roster, const std::string& sessionName,
                    Collected& c) {
    if (has(c, "ptx.view.audio")) return;
    // Only the first audio track of the roster is tried; if the list has no view state for it, the
    // session gives none.
    const auto audio = std::find_if(roster.begin(), roster.end(), [](const auto& t) { return t.kind == kAudioKind; });
    if (audio == roster.end()) return;
    const auto index = PTXStructureIndex::build(data, PTXStructureIndex::rootOffset);
    const auto settings = PTXStructureIndex::uniqueEntry(index.entries, kMixViewSettings);
    if (!settings) return;
    std::optional<PTXStructureIndex::Entry> list;
    // The list's position inside the settings is not fixed here, so each offset behind the 9
    // header bytes is tried until a block of the list's type can be read. The first such block
    // ends the scan.
    for (auto p = settings->offset + 9; p + 9 <= settings->end && !list; ++p)
        if (const auto e = PTXStructureIndex::Entry::read(data, p, settings->end); e && e->contentType == kViewStateList) list = e;
    if (!list) return;
    // The bound leaves 11 bytes: 9 of header and the u16 track index behind it. For an audio track
    // in third place of the roster the index is 2, so the bytes at p + 9 must be 02 00.
    for (auto p = list->offset + 9; p + 11 <= list->end; ++p) {
        const auto e = PTXStructureIndex::Entry::read(data, p, list->end);
        if (!e || e->contentType != kViewState || u16At(data, static_cast<std::size_t>(p + 9)) != audio->index) continue;
        c.templates.push_back({.id = "ptx.view.audio",
                               .bytes = Bytes(data.begin() + e->offset, data.begin() + e->end),
                               .storage = TemplatePackStorage::base64,
                               .origin = {.session = sessionName,
                                          .offset = e->offset,
                                          .contentType = kViewState,
                                          .note = "the view state of the audio track '" + audio->name + "'"}});
        return;
    }
    c.notes.push_back("No view state of the audio track '" + audio->name + "' in " + sessionName + "'s mix window list.");
}

}  // namespace

std::vector<PTXStructureIndex::Entry> registryRows(std::span<const std::byte> data) {
    std::vector<PTXStructureIndex::Entry> rows;
    const auto index = PTXStructureIndex::build(data, PTXStructureIndex::rootOffset);
    const auto registry = PTXStructureIndex::uniqueEntry(index.entries, kTrackRegistry);
    if (!registry) return rows;
    // Moves on byte by byte until a block can be read, then jumps to its end, so blocks nested in
    // a row are not returned as rows. A row read at 500 that ends at 800 makes 800 the next offset
    // tried.
    for (auto p = registry->offset + 13; p + 9 <= registry->end;) {
        const auto row = PTXStructureIndex::Entry::read(data, p, registry->end);
        if (!row) {
            ++p;
            continue;
        }
        rows.push_back(*row);
        p = row->end;
    }
    return rows;
}

std::vector<std::int64_t> anchorSites(std::span<const std::byte> container, std::uint32_t ordinal) {
    std::vector<std::int64_t> found;
    // For ordinal 2 the 12 bytes are 02 00 00 00 01 00 02 00 00 00 FF FF. The bound keeps all of
    // them inside the container, and every offset is tried, so the caller can tell one anchor from
    // several.
    for (std::size_t q = 9; q + 12 <= container.size(); ++q)
        if (std::to_integer<int>(container[q + 4]) == 1 && std::to_integer<int>(container[q + 5]) == 0 &&
            std::to_integer<int>(container[q + 10]) == 0xFF && std::to_integer<int>(container[q + 11]) == 0xFF &&
            u32At(container, q) == ordinal && u32At(container, q + 6) == ordinal)
            found.push_back(static_cast<std::int64_t>(q));
    return found;
}

std::optional<std::int64_t> laneSlotSite(std::span<const std::byte> container) {
    const auto p = PTXTemplates::firstViewStateOffset(container);
    const auto ids = PTXTrackMixerLayout::objectIDs(container);
    if (!p || !ids) return std::nullopt;
    const auto count = ids->idRange.second + 12;
    // Room is needed for the u16 count and the closing 01 even when the list is empty. This test
    // comes first because it also keeps the read at *p - 1 inside the container.
    if (count + 3 > *p || std::to_integer<int>(container[static_cast<std::size_t>(*p - 1)]) != 1) return std::nullopt;
    const auto n = std::int64_t{u16At(container, static_cast<std::size_t>(count))};
    // The list must fill the gap exactly. With the count at 200 and n = 3, the entries take 202 to
    // 213, the 01 is at 214 and the view state must start at 215.
    if (count + 2 + 4 * n != *p - 1) return std::nullopt;
    return count;
}

std::vector<std::int64_t> identitySites(std::span<const std::byte> container, std::span<const std::byte> identity) {
    std::vector<std::int64_t> found;
    // An empty pattern would match without moving the iterator forward, and the loop below would
    // never end.
    if (identity.empty()) return found;
    // The start is capped at the container's size, so a container shorter than 9 bytes gives an
    // empty search instead of an iterator past its end.
    for (auto it = container.begin() + std::min<std::ptrdiff_t>(9, static_cast<std::ptrdiff_t>(container.size()));;) {
        it = std::search(it, container.end(), identity.begin(), identity.end());
        if (it == container.end()) break;
        found.push_back(it - container.begin());
        it += static_cast<std::ptrdiff_t>(identity.size());
    }
    return found;
}

// Rows are handled in registry order, which decides which of two tracks of the same kind and
// format gives the template. An empty roster ends the call before the view state too, since both
// need a track to match.
void collect(const PTXReader& reader, const std::string& sessionName, Collected& collected) {
    const auto data = reader.sessionBytes();
    const auto roster = rosterTracks(reader);
    if (roster.empty()) return;
    for (const auto& row : registryRows(data)) {
        if (row.contentType != kAudioContainer && row.contentType != kAuxContainer && row.contentType != kInstrumentContainer)
            continue;
        const std::span<const std::byte> bytes = data.subspan(static_cast<std::size_t>(row.offset),
                                                              static_cast<std::size_t>(row.end - row.offset));
        const auto* track = ownerOf(bytes, roster);
        if (!track) {
            const char* kind = row.contentType == kAudioContainer ? "The audio" : row.contentType == kAuxContainer ? "The aux" : "The Instrument";
            collected.notes.push_back(std::string(kind) + " container at byte " + std::to_string(row.offset) + " of " + sessionName +
                                      " holds the identity of no track in the roster; it is not taken.");
            continue;
        }
        // Type and kind are tested together: a container whose owner in the roster is of another
        // kind reaches no builder.
        if (row.contentType == kAudioContainer && track->kind == kAudioKind)
            audioContainer(data, row, *track, sessionName, collected);
        else if (row.contentType == kAuxContainer && track->kind == kAuxKind)
            auxContainer(data, row, *track, sessionName, collected);
        else if (row.contentType == kInstrumentContainer && track->kind == kInstrumentKind)
            instrumentContainer(data, row, *track, sessionName, collected);
    }
    audioViewState(data, roster, sessionName, collected);
}

}  // namespace PTXTrackHarvest
