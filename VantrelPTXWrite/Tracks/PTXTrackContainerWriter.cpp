/*
 * Builds the rows of a track container block: for each row of the layout plan, write takes a copy
 * of a pack template, edits it in place and splices the finished rows into the block behind those
 * already there. The name goes in first, and the growth it returns corrects the offsets declared
 * for the untouched template; places found by decoding the buffer afterwards need no correction.
 * Lanes, colour, timebase, note and the caller's own writers follow. normalizeDeclaredSpan then
 * compares the declared size with the real length, so a step that changes the length must also
 * raise the sizes around it.
 */
#include "VantrelPTXWrite/Tracks/PTXTrackContainerWriter.h"
#include "VantrelPTXWrite/Tracks/PTXTrackRegistryWriter.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXRead/Format/PTXTrackMetadataLayout.h"
#include "VantrelPTXRead/Format/PTXTrackMixerLayout.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"
#include "VantrelPTXWrite/Layout/PTXLayoutPlanBuild.h"
#include "VantrelPTXWrite/Templates/PTXTemplateCatalog.h"
#include "VantrelPTXWrite/Templates/PTXTemplates.h"
#include "VantrelPTXWrite/Templates/PTXTrackContainerLayout.h"
#include "VantrelPTXWrite/Tracks/detail/TrackBytes.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>
#include <variant>

namespace PTXTrackContainerWriter {

namespace {

using namespace PTXTrackBytes::detail;
using Fault = PTXLayoutPlan::Fault;

// Offsets stay signed so that subtractions and tests such as s < 9 work, and are converted only at
// the access. There is no range check here: a negative offset would become a huge index, so
// callers test it first.
std::size_t at(std::int64_t v) { return static_cast<std::size_t>(v); }
// Signed length, so that comparisons with signed offsets do not mix signedness; b.size() compared
// with a negative offset would give the wrong answer.
std::int64_t len(std::span<const std::byte> b) { return static_cast<std::int64_t>(b.size()); }

// Does not return, which is why callers dereference an optional right after a guard that ends in
// this call.
[[noreturn]] void changed(const std::string& track, const std::string& reason) { throw Fault::unexpectedLayout(track, reason); }

// Works by exclusion: a kind not in the list counts as audio, so "master" or an unknown text takes
// the audio branch of write just as "audio" does.
bool isAudioKind(const std::string& kind) {
    for (const auto k : {"aux", "routing_folder", "folder", "video", "MIDI", "Instrument"})
        if (kind == k) return false;
    return true;
}

// Written little-endian it gives the bytes FE FF.
constexpr std::uint16_t kUncoloured = 0xFFFE;
// An audio row as Pro Tools saves it closes with a 22-byte record after its
// metadata field (0x200b), which counts the audio rows (0, 1, 2, ...) in the
// u32 at its byte 17.
constexpr std::int64_t kClosingRecordLength = 22;
// The u32 fills bytes 17 to 20 of the record and leaves one byte, number 21, behind it.
constexpr std::int64_t kClosingOrdinal = 17;

// Takes the last metadata field and writes only when exactly 22 bytes lie between its end and the
// end of the buffer; a container with another tail stays as it is, without an error. The test
// relies on the buffer ending where the row ends, so nothing may be appended to the row before
// this runs.
void writeClosingOrdinal(Bytes& t, std::int64_t audioOrdinal) {
    const auto fields = PTXTrackRegistryWriter::childOffsets(t, 0, len(t), PTXContentType::trackMetadataField200B);
    if (fields.empty()) return;
    const auto field = PTXStructureIndex::Entry::header(t, fields.back());
    if (field && field->end + kClosingRecordLength == len(t)) {
        const auto end = field->end;
        ByteSink::patchU32le(t, at(end + kClosingOrdinal), static_cast<std::uint32_t>(audioOrdinal),
                             "track container field", &BuildFailure::fromSink);
    }
}

// Where a container keeps its display ordinal: right after the first display
// marker (0x2434) of its rows.
std::optional<std::int64_t> displayOrdinalSite(std::span<const std::byte> t) {
    // Tries every byte offset instead of stepping from block to block, so markers nested at any
    // depth are found. The first hit wins, and hits with a block type above 0xFF are passed over.
    for (std::int64_t p = PTXStructureIndex::headerLength; p + PTXStructureIndex::headerLength <= len(t); ++p)
        if (const auto marker = PTXStructureIndex::Entry::read(t, p);
            marker && marker->blockType <= 0xFF && marker->contentType == PTXContentType::trackDisplayField2434)
            return marker->end;
    return std::nullopt;
}

// A place outside the buffer is skipped without an error, so callers can pass a computed offset
// untested. The value is cut to its low 16 bits: 65536 would be stored as 0.
void writeU16If(Bytes& t, std::int64_t o, std::int64_t value) {
    if (o >= 0 && o + 1 < len(t))
        ByteSink::patchU16le(t, at(o), static_cast<std::uint16_t>(value), "track container field",
                             &BuildFailure::fromSink);
}

// The display record's note slot: the code byte, u32 length, text and trailer.
struct PayloadLayout {
    // Offset of the code byte; the u32 length is at +2 and the text at +6. With slotOffset 100 and
    // a text of 5 bytes, the length is at 102, the text at 106 to 110 and the trailer starts at
    // 111.
    std::int64_t slotOffset = 0;
    // Counted in bytes, without the trailer.
    std::int64_t textLength = 0;
    // The nine bytes after the text, a 00 and a double, put back unchanged behind a new text.
    Bytes trailer;
    // Offset of the track's state byte; writeTrackColor stores the colour in the two bytes after
    // it. Empty when the metadata has no such field.
    std::optional<std::int64_t> colorField;
    // Set for video containers alone: the offset of the u16 right after the association marker.
    std::optional<std::int64_t> videoAssociation;
    // Offsets of the u32 size fields of the blocks around the text. They must all change by the
    // same amount when the text changes length, or the nested sizes no longer agree.
    std::vector<std::int64_t> sizeFields;
};

// Gives the exact bytes to look for, one 00 and then the double's bits in little-endian order. For
// 0.5 (0x3FE0000000000000) that is seven 00 bytes, then E0 3F.
Bytes trailerOf(double value) {
    Bytes b{std::byte{0}};
    const auto bits = std::bit_cast<std::uint64_t>(value);
    ByteSink::appendU64le(b, bits);
    return b;
}

// Strict search for the slot within the display record's payload s to e: the payload must open
// with a readable block, and the slot starts 6 bytes past that block's end. The code must be 0x24
// or 0x5C and the trailer must match byte for byte. An empty result means that the slot does not
// have this form; for some families payloadLayout then tries savedSlotIn.
std::optional<PayloadLayout> slotIn(std::span<const std::byte> t, std::int64_t s, std::int64_t e, const Bytes& trailer) {
    const auto child = PTXStructureIndex::Entry::read(t, s, e);
    if (!child) return std::nullopt;
    const auto d = child->end;
    // Six bytes before the slot, two for the code and four for the length must fit before anything
    // is read.
    if (d + 12 > e) return std::nullopt;
    const auto code = ByteCursor::at(t, at(d + 6)).u8("track container field");
    if ((code != 0x24 && code != 0x5C) || ByteCursor::at(t, at(d + 7)).u8("track container field") != 0)
        return std::nullopt;
    const auto l = std::int64_t{ByteCursor::at(t, at(d + 8)).u32le("track container field")};
    // The cap rejects a chance length early; writeTrackNote holds new notes to the same limit, so
    // a note written there can be found again.
    if (l > 999'999) return std::nullopt;
    // With d = 200 and a 5-byte text, the code is at 206, the length at 208, the text at 212 and
    // the trailer at 217, so a 9-byte trailer needs e to be 226 or more.
    const auto end = d + 12 + l;
    // The range test comes first because std::equal would otherwise read past the payload.
    if (end + len(trailer) > e || !std::equal(trailer.begin(), trailer.end(), t.begin() + end)) return std::nullopt;
    return PayloadLayout{.slotOffset = d + 6, .textLength = l, .trailer = trailer};
}

// The slot as Pro Tools saves it: the u16 before the length is the track's
// height (19, 36, 92, 192 or 600 pixels, not only 0x24 or 0x5C) and the double
// after the text is not 0.5 in audio containers (0.532..., 0.529...). The
// track's state field right behind the slot, where the layout finds it from the
// same text length, confirms it; the donor's values are kept.
std::optional<PayloadLayout> savedSlotIn(std::span<const std::byte> t, std::int64_t s, std::int64_t e, bool stateFieldFound) {
    const auto child = PTXStructureIndex::Entry::read(t, s, e);
    if (!child) return std::nullopt;
    const auto d = child->end;
    if (d + 12 > e) return std::nullopt;
    const auto l = std::int64_t{ByteCursor::at(t, at(d + 8)).u32le("track container field")};
    if (l > 999'999) return std::nullopt;
    const auto end = d + 12 + l;
    // Since height and double may vary here, the 00 byte after the text and the caller's state
    // field check are what tells a real slot from a chance match.
    if (end + 9 > e || ByteCursor::at(t, at(end)).u8("track container field") != 0 || !stateFieldFound)
        return std::nullopt;
    // The trailer is copied from the container rather than from a constant, so writing a note
    // keeps the double that was there.
    return PayloadLayout{.slotOffset = d + 6, .textLength = l, .trailer = Bytes(t.begin() + end, t.begin() + end + 9)};
}

// Takes the offset of a block header and stores the offset of its size field. A header passed
// twice is entered once, because raiseSize runs once per entry and a double entry would add the
// growth twice.
void addSizeField(std::vector<std::int64_t>& fields, std::int64_t headerOffset) {
    const auto field = headerOffset + PTXBlocks::kSizeField;
    if (std::find(fields.begin(), fields.end(), field) == fields.end()) fields.push_back(field);
}

// Finds the note slot together with the fields that depend on it, first through the metadata
// layout, then through the secondary one with its MIDI, Instrument, folder and video families. The
// result is empty when a part the family needs is absent. Offsets refer to the container passed in
// and go stale once its length changes in front of them, so callers ask again after each such
// edit.
std::optional<PayloadLayout> payloadLayout(std::span<const std::byte> container) {
    // Decoding works on a copy, since up to seven bytes may be added. They go at the end, so
    // offsets found in the copy hold for the container too.
    Bytes padded(container.begin(), container.end());
    // A template sized from its first byte lacks the seven bytes its writer completes.
    if (const auto own = PTXStructureIndex::Entry::header(padded, 0); own && own->size == len(padded))
        padded.insert(padded.end(), 7, std::byte{0});
    const std::span<const std::byte> t = padded;
    if (const auto m = PTXTrackMetadataLayout::decode(t, 0)) {
        const auto s = m->displayTimebase.payloadStart, e = m->displayTimebase.end;
        // The record may have been decoded with the help of the padding; one that reaches past the
        // real bytes is refused, as its slot could not be edited.
        if (len(container) < e) return std::nullopt;
        // The strict form goes first, as it proves more; the saved form is tried only when that
        // fails.
        auto slot = slotIn(t, s, e, trailerOf(0.5));
        if (!slot) slot = savedSlotIn(t, s, e, PTXTrackMetadataLayout::stateFieldOffset(*m, t).has_value());
        if (!slot) return std::nullopt;
        slot->colorField = PTXTrackMetadataLayout::stateFieldOffset(*m, t);
        // These blocks enclose the text one inside the other, so each of their sizes must follow
        // it.
        for (const auto* h : {&m->row, &m->metadata, &m->metadataBody, &m->displayTimebase}) addSizeField(slot->sizeFields, h->offset);
        return slot;
    }
    const auto m = PTXSecondaryTrackMetadataLayout::decode(t, 0);
    if (!m) return std::nullopt;
    const bool folder = m->family == PTXSecondaryTrackMetadataLayout::Family::folder;
    const auto s = m->displayTimebase.payloadStart, e = m->displayTimebase.end;
    if (len(container) < e) return std::nullopt;
    if (m->family == PTXSecondaryTrackMetadataLayout::Family::midi ||
        m->family == PTXSecondaryTrackMetadataLayout::Family::instrument) {
        // MIDI and Instrument rows keep the record in their view state: row >
        // 0x2010 > 0x200A > 0x2015, each sized around the text.
        const auto field = PTXSecondaryTrackMetadataLayout::stateFieldOffset(*m, t);
        // The field is tested before its byte is read. For these two families the state must agree
        // even when the strict slot form matched.
        const bool agrees = field && PTXSecondaryTrackMetadataLayout::stateAgrees(
                                         m->family, ByteCursor::at(t, at(*field)).u8("track container field"));
        auto slot = slotIn(t, s, e, trailerOf(0.5));
        if (!slot) slot = savedSlotIn(t, s, e, agrees);
        // The middle block is required because its size field is entered just below.
        if (!slot || !agrees || !m->middle) return std::nullopt;
        slot->colorField = field;
        for (const auto* h : {&m->row, &*m->middle, &m->metadataBody, &m->displayTimebase}) addSizeField(slot->sizeFields, h->offset);
        return slot;
    }
    if (!folder && m->family != PTXSecondaryTrackMetadataLayout::Family::video) return std::nullopt;
    // Folder and video records are accepted in the strict form alone, with 0.528 as the folder's
    // double and 0.5 as the video's.
    auto slot = slotIn(t, s, e, trailerOf(folder ? 0.528 : 0.5));
    if (!slot) return std::nullopt;
    if (folder) {
        slot->colorField = PTXSecondaryTrackMetadataLayout::stateFieldOffset(*m, t);
    } else {
        // The one video association marker of the block: 54 bytes before its end
        // in the documented layout; Pro Tools 2021 keeps further view blocks behind it.
        std::optional<PTXStructureIndex::Entry> marker;
        // Scans the whole display record and does not stop at the first hit, so that a second
        // marker is noticed.
        for (auto p = s; p + PTXStructureIndex::headerLength <= e; ++p) {
            // This m hides the outer one inside the loop; after the loop m is the decoded metadata
            // again.
            const auto m = PTXStructureIndex::Entry::read(t, p, e);
            if (!m || m->contentType != PTXContentType::trackDisplayField2434 || m->blockType != 1 || m->size != 11 ||
                m->end + 2 > e)
                continue;
            // Two matching markers leave open which one holds the association, so the layout is
            // refused instead of picking one.
            if (marker) return std::nullopt;
            marker = m;
        }
        // Without a marker the whole result is empty, note slot included, and write then refuses
        // the video container.
        if (!marker) return std::nullopt;
        slot->videoAssociation = marker->end;
    }
    addSizeField(slot->sizeFields, m->row.offset);
    // A folder has one more enclosing block, whose header starts nine bytes before the metadata
    // body.
    if (folder) addSizeField(slot->sizeFields, m->metadataBody.offset - 9);
    // The middle block takes the place of the metadata body where the family has one.
    addSizeField(slot->sizeFields, (m->middle ? *m->middle : m->metadataBody).offset);
    addSizeField(slot->sizeFields, m->displayTimebase.offset);
    return slot;
}

// Changes one size field by a positive or negative amount. The sum is made in 64 bits, so a result
// below zero or above 0xFFFFFFFF throws instead of wrapping: 120 raised by -5 gives 115, while 3
// raised by -5 is an error.
void raiseSize(Bytes& t, std::int64_t field, std::int64_t by) {
    const auto v = std::int64_t{ByteCursor::at(t, at(field)).u32le("track container field")} + by;
    if (v < 0 || v > 0xFFFFFFFFll) throw BuildFailure::message("a track container size leaves the 32-bit range");
    ByteSink::patchU32le(t, at(field), static_cast<std::uint32_t>(v), "track container field", &BuildFailure::fromSink);
}

// The name field's u32 length and text as the template holds it.
Bytes currentName(std::span<const std::byte> t, std::int64_t f) {
    // Returns the length field and the text together, so that writeLanes can compare and replace
    // both as one piece. The result is empty when the field is cut off or its length is not 1 to
    // 64, the same range that replaceName accepts.
    if (f + 4 > len(t)) return {};
    const auto l = std::int64_t{ByteCursor::at(t, at(f)).u32le("track container field")};
    if (l < 1 || l > 64 || f + 4 + l > len(t)) return {};
    return Bytes(t.begin() + f, t.begin() + f + 4 + l);
}

}  // namespace

// Depends on the kind alone and points at the length field. Replacing the name does not move that
// start, so the offset holds before and after replaceName.
std::int64_t nameFieldOffset(const std::string& kind) { return PTXTrackContainerLayouts::nameFieldOffset(kind); }

// Moves offsets declared for the untouched template to where they are after the edits. Growth is
// added to every site, so the sites must lie behind the name field. An insertion counts when its
// position, in template offsets too, is at or before the site: site 200 with growth 3 and the
// insertions (150, 8) and (210, 4) becomes 211. Order and count stay the same, so a caller that
// passes one site can take front().
std::vector<std::int64_t> shiftedSites(std::span<const std::int64_t> sites,
                                       std::span<const std::pair<std::int64_t, std::int64_t>> insertions,
                                       std::int64_t growth) {
    std::vector<std::int64_t> out;
    for (const auto s : sites) {
        auto moved = s + growth;
        for (const auto& [position, length] : insertions)
            if (position <= s) moved += length;
        out.push_back(moved);
    }
    return out;
}

// Picks the container bytes by kind and returns them with the template's id, which write needs to
// look up the declared places. A pack without a fitting container leads to an exception, not to a
// substitute of another kind. removeDefaultEntry has an effect for MIDI and Instrument alone.
Template containerTemplate(const TemplatePack& pack, const std::string& kind, const std::string& format,
                           bool removeDefaultEntry) {
    const auto rawOf = [&](std::string_view id) -> std::optional<Bytes> {
        const auto* e = TemplatePacks::findAvailable(pack, id);
        if (!e) return std::nullopt;
        return e->bytes;
    };
    if (kind == "folder") {
        if (auto b = rawOf("ptx.track.folder.container")) return {std::move(*b), "ptx.track.folder.container"};
        throw PTXExpandFailure::missingTemplate("folder");
    }
    if (kind == "video") {
        if (auto b = rawOf("ptx.track.video.container")) return {std::move(*b), "ptx.track.video.container"};
        throw PTXExpandFailure::missingTemplate("video");
    }
    if (kind == "aux") {
        if (auto b = PTXTemplates::auxTemplate(pack, format)) return {std::move(*b), PTXTemplateCatalog::auxId(format)};
        throw PTXExpandFailure::missingTemplate("aux " + format);
    }
    if (kind == "routing_folder") {
        if (auto b = PTXTemplates::routingFolderTemplate(pack, format))
            return {std::move(*b), PTXTemplateCatalog::routingFolderId(format)};
        throw PTXExpandFailure::missingTemplate("RF " + format);
    }
    if (kind == "MIDI" || kind == "Instrument") {
        const bool midi = kind == "MIDI";
        // A pack that names its Instrument container's format has no container
        // for another: its mixer and the roster would say different widths.
        if (const auto fact = pack.shapeFacts.find("track.instrument.format"); !midi && fact != pack.shapeFacts.end())
            if (const auto* held = std::get_if<std::string>(&fact->second); held && *held != format)
                throw PTXExpandFailure::missingTemplate("Instrument " + format);
        auto b = midi ? PTXTemplates::midiContainerTemplate(pack, removeDefaultEntry)
                      : PTXTemplates::instrumentContainerTemplate(pack, removeDefaultEntry);
        if (b) return {std::move(*b), midi ? "ptx.midi.container" : "ptx.instrument.container"};
        throw PTXExpandFailure::missingTemplate(kind);
    }
    // An audio track takes its own format's container: another format's would
    // hold other channels than its timeline and playlist rows say.
    static const std::map<std::string, std::string, std::less<>> alternative = {
        {"stereo", "stereo"}, {"3.0", "3ch"}, {"4.0", "4ch"}, {"5.0", "5ch"}, {"5.1", "6ch"}, {"7.1", "8ch"}, {"7.1.2", "8ch.2"}};
    // The format's own name is tried first, then its other name in the table: "5.1" and then
    // "6ch". A format not in the table, such as "mono", is simply looked up twice. The id is built
    // from the requested format whichever name was found.
    for (const auto& name : {format, alternative.contains(format) ? alternative.at(format) : format})
        if (auto b = PTXTemplates::automationTemplate(pack, name)) return {std::move(*b), PTXTemplateCatalog::automationId(format)};
    // Kinds without a branch of their own, such as "master", also end here when no container
    // matches their format.
    throw PTXExpandFailure::missingTemplate(format);
}

// Replaces the length and text of the name field and raises the sizes of the blocks around it.
// Returns new length minus old, in bytes: "Audio 1" to "Lead Vocal" gives 3, and a shorter name
// gives a negative number. The caller must add it to every template offset behind the name. The
// track argument serves error messages alone.
std::int64_t replaceName(Bytes& t, const std::string& kind, const std::string& name, const std::string& track) {
    const auto f = nameFieldOffset(kind);
    if (len(t) < f + 4) changed(track, "declared container-name field is outside template");
    const auto l = std::int64_t{ByteCursor::at(t, at(f)).u32le("track container field")};
    // Checked before anything is erased: a length outside 1 to 64 suggests that the offset does
    // not point at a name field of this template.
    if (l < 1 || l > 64 || f + 4 + l > len(t)) changed(track, "declared container-name field has invalid length");
    Bytes field;
    ByteSink::appendU32le(field, static_cast<std::uint32_t>(name.size()));
    addText(field, name);
    t.erase(t.begin() + f, t.begin() + f + 4 + l);
    t.insert(t.begin() + f, field.begin(), field.end());
    const auto growth = static_cast<std::int64_t>(name.size()) - l;
    // With an equal length no size changes and no site moves, so the search for enclosing blocks
    // is skipped.
    if (growth == 0) return 0;
    const bool midi = kind == "MIDI" || kind == "Instrument";
    // Starts behind the container's own header, which is handled after the loop. Nested blocks are
    // found by trying each offset.
    for (std::int64_t p = PTXStructureIndex::headerLength; p + PTXStructureIndex::headerLength <= len(t); ++p) {
        const auto block = PTXStructureIndex::Entry::header(t, p);
        if (!block) continue;
        const auto type = block->contentType;
        // Sizes are changed in these block types alone, which keeps a chance header in other data
        // from being patched.
        const bool encloses =
            type == PTXContentType::audioTrackRow || type == PTXContentType::auxTrackRow ||
            type == PTXContentType::mixerOwner || type == PTXContentType::midiTrackIdentity ||
            type == PTXContentType::trackStateRecord ||
            (midi && (type == PTXContentType::midiTrackRow || type == PTXContentType::instrumentTrackRow));
        if (!encloses) continue;
        // Sized from its first byte, the block holds the name field.
        const auto s = block->size;
        // The size read here is still the old one, so the test asks whether the block held the
        // field before the edit. A block at 9 with size 60 covers a field at 30, since 30 < 69,
        // and with growth 3 its size becomes 63. Patched headers start at or before the name
        // field, so the splice has not moved them.
        if (s >= 9 && s <= len(t) && p <= f && f < block->endFromStart() && s + growth > 0)
            PTXBlocks::patchSize(t, p, static_cast<std::uint32_t>(s + growth), "track container field",
                                 &BuildFailure::fromSink);
    }
    // The outermost block encloses the name whatever its type, and the loop above does not visit
    // it, so its size is raised here.
    const auto container = PTXStructureIndex::Entry::header(t, 0);
    if (!container) changed(track, "container header is missing");
    const auto own = container->size + growth;
    if (own > 0)
        PTXBlocks::patchSize(t, 0, static_cast<std::uint32_t>(own), "track container field", &BuildFailure::fromSink);
    return growth;
}

// Settles the container's declared size so that size + 7 equals the bytes it covers: its own, plus
// 7 when a record between rows follows. For a buffer of 500 bytes that means 493 without the
// record and 500 with it. Must run after the last change of length.
void normalizeDeclaredSpan(Bytes& t, const std::string& track, bool trailerFollows) {
    const auto container = PTXStructureIndex::Entry::header(t, 0);
    if (!container) changed(track, "container header is missing");
    const auto w = len(t) + (trailerFollows ? 7 : 0);
    const auto s = container->size;
    if (s + 7 == w) return;
    // The container was sized from its first byte, so its size equals its length and is 7 too
    // high: 500 becomes 493.
    if (!trailerFollows && s == len(t)) {
        PTXBlocks::patchSize(t, 0, static_cast<std::uint32_t>(s - 7), "track container field", &BuildFailure::fromSink);
        return;
    }
    // The size falls 7 short, as when a normally sized container gets a record behind it: 493 + 14
    // equals 507, so the size becomes 500.
    if (s + 14 == w) {
        PTXBlocks::patchSize(t, 0, static_cast<std::uint32_t>(s + 7), "track container field", &BuildFailure::fromSink);
        return;
    }
    // Any other difference means that an edit changed the length without raising the size, or the
    // reverse. Throwing here keeps such a row out of the block.
    changed(track, "declared span " + std::to_string(s + 7) + " does not tile composed span " + std::to_string(w));
}

// Replaces the template's default lane slots with the plan's lane ordinals. The list has one shape
// in each case: a u32 container id, a count, the u32 slots and a closing byte 01. Only the way to
// find it differs: a declared offset, the view state block of an Instrument container, or the
// identity group of a MIDI container. Each find is checked before the first byte changes.
void bindLaneSlots(Bytes& t, std::int64_t i, const std::string& kind, const PTXLayoutPlan& plan,
                   std::optional<std::int64_t> declaredCount) {
    if (i < 0 || i >= static_cast<std::int64_t>(plan.trackRows.size())) throw Fault::missingTrackRow(i);
    const auto& row = plan.trackRows[at(i)];
    if (!row.midiLaneOrdinal) throw Fault::midiLanesWithoutContainer(row.name, kind);
    const auto lanes = plan.laneOrdinalsByTrack.find(i);
    if (lanes == plan.laneOrdinalsByTrack.end()) throw Fault::missingTrackRow(i);
    const bool instrument = kind == "Instrument";
    // c is the offset of the count, entries that of the first slot, and defaultCount the number of
    // slots the template holds.
    std::int64_t c = 0, entries = 0, defaultCount = 0;
    // The count is a u16 in Instrument containers and in declared lists, and a u32 in a MIDI
    // container without a declaration. The value also decides how the count is written back below.
    int countWidth = instrument ? 2 : 4;
    if (declaredCount) {
        c = *declaredCount;
        countWidth = 2;
        // From 13 on, the container id at c - 4 starts at byte 9 or later, clear of the block's
        // own header.
        if (c < 13 || c + 2 > len(t)) changed(row.name, "declared lane slot list is outside the container");
        defaultCount = ByteCursor::at(t, at(c)).u16le("track container field");
        entries = c + 2;
    } else if (instrument) {
        std::optional<std::int64_t> p;
        if (len(t) >= 18)
            for (std::int64_t q = PTXStructureIndex::headerLength; q + PTXStructureIndex::headerLength <= len(t) && !p; ++q)
                if (const auto view = PTXStructureIndex::Entry::read(t, q); view && view->contentType == PTXContentType::midiActiveField)
                    p = q;
        if (!p) changed(row.name, "view-state child missing");
        // The list lies directly before the view state block: 2 bytes of count, 3 slots of 4 bytes
        // and the closing byte make 15. With the block at 315 the count is at 300, the slots at
        // 302 to 313 and the closing byte at 314.
        c = *p - 15;
        if (c < 10 || ByteCursor::at(t, at(*p - 1)).u8("track container field") != 1 ||
            ByteCursor::at(t, at(c)).u16le("track container field") != 3)
            changed(row.name, "slot list is not the template's 3-slot default");
        defaultCount = 3;
        entries = c + 2;
    } else {
        // The identity group right after the row's header; the slot list follows its end and a u32.
        const auto identity = PTXStructureIndex::Entry::read(t, PTXStructureIndex::headerLength);
        if (!identity || identity->contentType != PTXContentType::midiTrackIdentity)
            changed(row.name, "identity group missing");
        // The 4 bytes skipped are the container id, which is written at c - 4 further down.
        c = identity->end + 4;
        if (len(t) < c + 4 || ByteCursor::at(t, at(c)).u32le("track container field") != 1)
            changed(row.name, "slot list is not the template's 1-slot default");
        defaultCount = 1;
        entries = c + 4;
    }
    // The closing byte confirms that count and slot width were read correctly; without this check
    // a wrong offset would cut out unrelated bytes.
    const auto terminator = entries + 4 * defaultCount;
    if (terminator >= len(t) || ByteCursor::at(t, at(terminator)).u8("track container field") != 1)
        changed(row.name, "slot-list terminator missing");
    const auto& values = lanes->second;
    if (countWidth == 2 && values.size() > 0xFFFF) changed(row.name, "more lanes than a lane slot list holds");
    // Built completely before the container is touched, so an ordinal that does not fit throws
    // while the old slots are still in place.
    Bytes list;
    for (const auto v : values) {
        if (v < 0 || v > 0xFFFFFFFFll) changed(row.name, "lane ordinal does not fit 32 bits");
        ByteSink::appendU32le(list, static_cast<std::uint32_t>(v));
    }
    // Count and container id lie in front of the slots, so c stays valid after the splice.
    t.erase(t.begin() + entries, t.begin() + terminator);
    t.insert(t.begin() + entries, list.begin(), list.end());
    if (countWidth == 2)
        ByteSink::patchU16le(t, at(c), static_cast<std::uint16_t>(values.size()), "track container field",
                             &BuildFailure::fromSink);
    else
        ByteSink::patchU32le(t, at(c), static_cast<std::uint32_t>(values.size()), "track container field",
                             &BuildFailure::fromSink);
    if (*row.midiLaneOrdinal < 0 || *row.midiLaneOrdinal > 0xFFFFFFFFll) changed(row.name, "lane container id does not fit 32 bits");
    // The id sits in the four bytes before the count in all three cases, so one write serves them.
    ByteSink::patchU32le(t, at(c - 4), static_cast<std::uint32_t>(*row.midiLaneOrdinal), "track container field",
                         &BuildFailure::fromSink);
    // Five lanes in place of an Instrument's three default slots give 20 - 12 = 8 bytes; no lanes
    // at all give -12. The growth goes into the container's own size at byte 3.
    const auto delta = len(list) - 4 * defaultCount;
    if (delta != 0) raiseSize(t, 3, delta);
}

namespace {

// A MIDI or Instrument track's lanes: its ordinal owners, its playlist's name
// where the pack declares copies of the template's name ("laneNameSites"), and
// its lane slot list. A container Pro Tools saved declares where its lane slot
// list is ("laneSlotSites"); its ordinals are that list's, so the documented
// ordinal owners are written only in a container without that declaration.
void writeLanes(Bytes& t, std::int64_t i, const PTXLayoutPlan::TrackRow& row, const PTXLayoutPlan& plan,
                const PTXTrackContainerLayout& layout, const Bytes& oldName, std::int64_t growth) {
    const auto& slots = layout.laneSlotSites;
    if (slots && slots->size() != 1) changed(row.name, "declared lane slot list is not one site");
    if (!slots) {
        // The 0 is a stand-by for a row without a lane ordinal; bindLaneSlots, called at the end,
        // throws for such a row.
        const auto m = row.midiLaneOrdinal.value_or(0);
        // Decoded after the name was replaced, so the sites below are current offsets and need no
        // growth.
        const auto metadata = PTXSecondaryTrackMetadataLayout::decode(t, 0);
        if (row.kind == "MIDI") {
            const auto f = metadata ? PTXSecondaryTrackMetadataLayout::midiOrdinalFields(*metadata, t) : std::nullopt;
            if (!f) changed(row.name, "declared MIDI ordinal owners changed");
            // The values pair with the sites by position: with lane ordinal 4 the fields get 4, 4,
            // 5 and 4, the timebase marker being the one that counts one higher.
            const std::int64_t values[] = {m, m, m + 1, m};
            const std::int64_t sites[] = {f->ownerEnd, f->ordinalEntry, f->timebaseMarkerEnd, f->trailerEnd};
            for (int k = 0; k < 4; ++k)
                if (sites[k] + 4 <= len(t))
                    ByteSink::patchU32le(t, at(sites[k]), static_cast<std::uint32_t>(values[k]),
                                         "track container field", &BuildFailure::fromSink);
        } else {
            const auto f = metadata ? PTXSecondaryTrackMetadataLayout::instrumentOrdinalFields(*metadata, t) : std::nullopt;
            if (!f) changed(row.name, "declared Instrument ordinal owners changed");
            // In an Instrument container the timebase marker takes the track's place in the
            // session counted from 1, while the ordinal field takes the lane ordinal.
            if (f->timebaseMarkerEnd + 4 <= len(t))
                ByteSink::patchU32le(t, at(f->timebaseMarkerEnd), static_cast<std::uint32_t>(i + 1),
                                     "track container field", &BuildFailure::fromSink);
            if (f->ordinalField + 4 <= len(t))
                ByteSink::patchU32le(t, at(f->ordinalField), static_cast<std::uint32_t>(m), "track container field",
                                     &BuildFailure::fromSink);
        }
    }
    if (const auto& names = layout.laneNameSites; !names.empty()) {
        // The old name is what proves a declared site, so without it no copy can be replaced.
        if (oldName.empty()) changed(row.name, "declared container-name field has invalid length");
        auto sites = shiftedSites(names, {}, growth);
        // From the last site to the first: a new name of another length then moves only bytes
        // behind it, and the sites still to come keep their offsets.
        std::sort(sites.rbegin(), sites.rend());
        Bytes lane;
        ByteSink::appendU32le(lane, static_cast<std::uint32_t>(row.mainPlaylistName.size()));
        addText(lane, row.mainPlaylistName);
        for (const auto s : sites) {
            // The whole old field, length and text, must be found at the site before it is
            // replaced.
            if (s < 9 || s + len(oldName) > len(t) || !std::equal(oldName.begin(), oldName.end(), t.begin() + s))
                changed(row.name, "declared lane name changed");
            t.erase(t.begin() + s, t.begin() + s + len(oldName));
            t.insert(t.begin() + s, lane.begin(), lane.end());
            if (len(lane) != len(oldName)) raiseSize(t, 3, len(lane) - len(oldName));
        }
    }
    std::optional<std::int64_t> declared;
    if (slots) declared = shiftedSites(*slots, {}, growth).front();
    bindLaneSlots(t, i, row.kind, plan, declared);
}

}  // namespace

// A MIDI or Instrument container without a fitting state field throws. An audio-type or aux
// container is found through its metadata, and others such as folder and video through
// payloadLayout; there an absent field means that no colour is written.
void writeTrackColor(Bytes& t, const PTXLayoutPlan::TrackRow& row) {
    // The colour field is found by the row's metadata chain alone: a container
    // whose display record keeps no note slot still takes it.
    std::optional<std::int64_t> field;
    if (row.kind == "MIDI" || row.kind == "Instrument") {
        const auto m = PTXSecondaryTrackMetadataLayout::decode(t, 0);
        if (!m || (m->family != PTXSecondaryTrackMetadataLayout::Family::midi &&
                   m->family != PTXSecondaryTrackMetadataLayout::Family::instrument))
            throw BuildFailure::templateNotFound("track metadata owner for " + row.name);
        field = PTXSecondaryTrackMetadataLayout::stateFieldOffset(*m, t);
        if (field && !PTXSecondaryTrackMetadataLayout::stateAgrees(
                         m->family, ByteCursor::at(t, at(*field)).u8("track container field")))
            field.reset();
        if (!field) throw BuildFailure::templateNotFound("track colour field for " + row.name);
    } else if (const auto m = PTXTrackMetadataLayout::decode(t, 0)) {
        field = PTXTrackMetadataLayout::stateFieldOffset(*m, t);
    } else if (const auto layout = payloadLayout(t)) {
        field = layout->colorField;
    } else {
        throw BuildFailure::templateNotFound("track metadata owner for " + row.name);
    }
    if (!field) return;
    // A track without a colour is marked uncoloured (FE FF), never left with the
    // colour of the session its container was taken from.
    ByteSink::patchU16le(t, at(*field + 1), row.color.value_or(kUncoloured), "track container field",
                         &BuildFailure::fromSink);
}

// Writes the state byte itself, 2 for ticks and 1 for samples; the colour right behind it is not
// touched. For MIDI and Instrument, payloadLayout tests this byte with stateAgrees again when the
// note is written, so the value stored here must still pass that test. Kinds other than the four
// named keep the template's value.
void writeTrackTimebase(Bytes& t, const PTXLayoutPlan::TrackRow& row) {
    std::optional<std::int64_t> field;
    if (row.kind == "audio" || row.kind == "aux") {
        if (const auto m = PTXTrackMetadataLayout::decode(t, 0)) field = PTXTrackMetadataLayout::stateFieldOffset(*m, t);
    } else if (row.kind == "MIDI" || row.kind == "Instrument") {
        const auto m = PTXSecondaryTrackMetadataLayout::decode(t, 0);
        if (m && (m->family == PTXSecondaryTrackMetadataLayout::Family::midi ||
                  m->family == PTXSecondaryTrackMetadataLayout::Family::instrument)) {
            field = PTXSecondaryTrackMetadataLayout::stateFieldOffset(*m, t);
            if (field && !PTXSecondaryTrackMetadataLayout::stateAgrees(
                             m->family, ByteCursor::at(t, at(*field)).u8("track container field")))
                field.reset();
        }
    } else {
        return;
    }
    // Throws rather than leaving the template's timebase in place, which could contradict the row.
    if (!field)
        throw BuildFailure::message("Track '" + row.name + "': its container has no display timebase field to say it is " +
                                    (row.ticksTimebase ? "tick-based." : "sample-based."));
    t[at(*field)] = std::byte{static_cast<std::uint8_t>(row.ticksTimebase ? 2 : 1)};
}

// Rebuilds the slot as height, length, text and trailer, and swaps it for the old one. Without a
// slot, empty notes are accepted and a real note throws; write avoids that throw when it has a
// list for reports.
void writeTrackNote(Bytes& t, const PTXLayoutPlan::TrackRow& row) {
    const auto layout = payloadLayout(t);
    if (!layout) {
        if (row.notes.empty()) return;
        throw BuildFailure::templateNotFound("track-note slot for " + row.name);
    }
    // A track without comments gets the empty text: the comments of the track
    // its container was taken from (Pro Tools keeps them in this slot) never stay.
    if (row.notes.empty() && layout->textLength == 0) return;
    if (row.notes.size() > 999'999)
        throw BuildFailure::message("The notes of track '" + row.name + "' hold " + std::to_string(row.notes.size()) +
                                    " bytes; a Pro Tools track note holds at most 999999.");
    // The 6 counts the u16 height and the u32 length. An old text of 4 bytes with a 9-byte trailer
    // takes 19 bytes, a new one of 10 takes 25, so the sizes grow by 6.
    const auto oldLength = 6 + layout->textLength + len(layout->trailer);
    Bytes slot{t[at(layout->slotOffset)], t[at(layout->slotOffset + 1)]};  // the track's height stays
    ByteSink::appendU32le(slot, static_cast<std::uint32_t>(row.notes.size()));
    addText(slot, row.notes);
    addBytes(slot, layout->trailer);
    t.erase(t.begin() + layout->slotOffset, t.begin() + layout->slotOffset + oldLength);
    t.insert(t.begin() + layout->slotOffset, slot.begin(), slot.end());
    const auto delta = len(slot) - oldLength;
    // The size fields belong to headers in front of the slot, so their offsets survive the splice.
    if (delta != 0)
        for (const auto field : layout->sizeFields) raiseSize(t, field, delta);
}

// Composes the rows in plan order into a separate buffer and inserts them in one go, then corrects
// the block's row count and size. Works on a copy of the input block, so an exception on a late
// row leaves the caller's block as it was.
Bytes write(const Input& input) {
    const auto& plan = *input.plan;
    const auto& rows = plan.trackRows;
    Bytes block = input.block;
    const auto own = PTXStructureIndex::Entry::header(block, 0);
    // Falls back to 0 when the block has no readable header; the value is used at the end if the
    // block already holds rows.
    const auto declared = own ? own->size : 0;
    // The rows already in the block, each sized from its first byte.
    std::vector<std::pair<std::int64_t, std::int64_t>> existing;
    if (block.size() >= 18)
        for (std::int64_t p = PTXStructureIndex::headerLength; p <= len(block) - PTXStructureIndex::headerLength; ++p) {
            const auto row = PTXStructureIndex::Entry::header(block, p);
            if (!row) continue;
            const auto type = row->contentType;
            // The type, a size of at least 101 and an end inside the block must all fit, because
            // the scan tries each offset and could meet a chance header.
            if ((type == PTXContentType::audioTrackRow || type == PTXContentType::auxTrackRow ||
                 type == PTXContentType::videoTrackRow) &&
                row->size >= 101 && row->endFromStart() <= len(block))
                existing.emplace_back(p, row->size);
        }
    // New rows go behind the last existing one. In an empty block they go to offset 13, right
    // after the header and the u32 row count.
    const auto insertion = existing.empty() ? std::min<std::int64_t>(13, len(block)) : existing.back().first + existing.back().second;
    const auto n = static_cast<std::int64_t>(rows.size());
    const bool hasVideo = std::any_of(rows.begin(), rows.end(), [](const auto& r) { return r.kind == "video"; });

    // Low byte of the last extra playlist ordinal of a video row, or 0 when the row is absent or
    // has no extras. The records next to video rows carry it in their byte 1.
    const auto lastTail = [&](std::int64_t videoRow) -> std::uint8_t {
        const auto row = PTXLayoutPlans::videoRowIfPresent(plan, videoRow);
        if (!row || row->extraPlaylistOrdinals.empty()) return 0;
        return static_cast<std::uint8_t>(row->extraPlaylistOrdinals.back());
    };
    // Rows of one kind and format take the same container; it is taken from the pack
    // (and normalized) once, and each row edits its own copy.
    std::map<std::tuple<std::string, std::string, bool>, Template> templates;
    // Returns by value, so the caller edits its own copy and the cached template stays unchanged
    // for the next row.
    const auto templateOf = [&](const std::string& kind, const std::string& format, bool removeDefaultEntry) {
        const auto key = std::make_tuple(kind, format, removeDefaultEntry);
        auto found = templates.find(key);
        if (found == templates.end())
            found = templates.emplace(key, containerTemplate(*input.pack, kind, format, removeDefaultEntry)).first;
        return found->second;
    };
    Bytes output;
    std::int64_t videosWritten = 0, audioRowsBefore = 0, nonVideoRowsBefore = 0, videoRowsBefore = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        const auto& row = rows[at(i)];
        const auto& kind = row.kind;
        const auto& name = row.name;
        // The copy still has the template's length here. The layout is derived from that length,
        // so the offsets it gives are template offsets.
        auto [t, id] = templateOf(kind, row.format, input.defaultEntryRemovals.contains(i));
        const auto layout = PTXTrackContainerLayouts::derive(*input.pack, id, kind, row.format, len(t));

        if (kind == "routing_folder") {
            const auto flags = PTXTemplates::routingFolderFieldOffset(*input.pack, row.format);
            const auto f = flags.value_or(-1);
            // Around the flag the container must read 01 00, then 00 or 01, then 00 00 5C. An
            // offset that the pack does not give becomes -1 and fails the first test.
            if (f < 2 || f + 3 >= len(t) || ByteCursor::at(t, at(f - 2)).u8("track container field") != 1 ||
                ByteCursor::at(t, at(f - 1)).u8("track container field") != 0 ||
                ByteCursor::at(t, at(f)).u8("track container field") > 1 ||
                ByteCursor::at(t, at(f + 1)).u8("track container field") != 0 ||
                ByteCursor::at(t, at(f + 2)).u8("track container field") != 0 ||
                ByteCursor::at(t, at(f + 3)).u8("track container field") != 0x5C)
                changed(name, "RF nesting flag metadata mismatch");
            t[at(f)] = std::byte{1};
        }
        std::optional<std::int64_t> objectIDsAt;
        // A MIDI row has no mixer owner and so no run of object IDs (nor has a
        // folder or video row).
        if (kind != "folder" && kind != "video" && kind != "MIDI") {
            // Looked up before the name changes, so the offset is a template offset and gets the
            // growth further down.
            const auto ids = PTXTrackMixerLayout::objectIDs(t);
            if (!ids) changed(name, "declared Object-ID owner changed");
            objectIDsAt = ids->idRange.first;
        }
        const bool mirrored = row.output && !row.output->empty();
        const bool routable = kind == "audio" || kind == "aux" || kind == "routing_folder";
        // A container saved with its main route (as Pro Tools saves every track)
        // needs no empty-output scaffold: the route writer rewrites that route.
        const auto savedRoutes = PTXTrackMixerLayout::mainRoutes(t);
        const bool hasMainRoute = savedRoutes && !savedRoutes->routes.empty();
        // This step only checks and writes no route. With an output but no saved main route, just
        // mono and stereo audio containers that have an injection place may pass.
        if (mirrored && routable && !hasMainRoute) {
            const auto injection = PTXTrackMixerLayout::routingInjection(t);
            if (!injection) changed(name, "declared mirrored output owner changed");
            // A route added to a container without one would need the route
            // field and the routing state of the pack's version, which no real
            // container without a main route shows: refused, never written in
            // another version's layout.
            const bool plainAudio = kind == "audio" && (row.format == "mono" || row.format == "stereo");
            if (!plainAudio)
                changed(name, "its container holds no main route, and no session of the pack's version shows the route "
                              "and routing state to add one");
        }
        const bool midiKind = kind == "MIDI" || kind == "Instrument";
        // Must be read before replaceName overwrites it; writeLanes uses it to recognise the
        // copies of the name.
        const auto oldName = midiKind ? currentName(t, nameFieldOffset(kind)) : Bytes{};
        // From here on, template offsets need growth added, while offsets found by decoding t do
        // not.
        const auto growth = replaceName(t, kind, name, name);
        const auto f = nameFieldOffset(kind);
        const auto newNameEnd = f + 4 + static_cast<std::int64_t>(name.size());

        // The counts of the rows before this one, kept as the rows are written.
        const std::int64_t audioOrdinal = audioRowsBefore, nonVideo = nonVideoRowsBefore, videosBefore = videoRowsBefore;
        // The audio ordinal counts from 0 and the display ordinal from 1, video rows left out. For
        // the rows audio, aux, audio, the third has audio ordinal 1 and display ordinal 3.
        const auto ordinalValue = [&](PTXTrackContainerLayout::OrdinalValue value) -> std::int64_t {
            switch (value) {
                case PTXTrackContainerLayout::OrdinalValue::audioOrdinal: return audioOrdinal;
                case PTXTrackContainerLayout::OrdinalValue::displayOrdinal: return nonVideo + 1;
                case PTXTrackContainerLayout::OrdinalValue::zero: return 0;
            }
            return 0;
        };
        if (objectIDsAt) {
            const auto p = shiftedSites(std::array{*objectIDsAt}, {}, growth).front();
            // Every track has ten object IDs of its own, Instrument tracks too
            // (Pro Tools numbers each track's own ten).
            const std::int64_t base = 40001 + 10 * i;
            // Ten consecutive u32 values from the row's own range: row 2 gets 40021 to 40030, so
            // ranges of different rows do not overlap.
            if (p + 40 <= len(t))
                for (std::int64_t k = 0; k < 10; ++k)
                    ByteSink::patchU32le(t, at(p + 4 * k), static_cast<std::uint32_t>(base + k),
                                         "track container field", &BuildFailure::fromSink);
        }
        if (isAudioKind(kind)) {
            // A pack may declare where its container keeps the identity; the
            // documented containers keep it at fixed places after a 7-byte name.
            const auto identity = PTXLayoutPlans::trackObjectID(i - 1, false);
            // Hides the outer declared, the block's old size, within this branch.
            const bool declared = layout.identitySitesDeclared;
            for (const auto s : shiftedSites(layout.identitySites, {}, growth)) {
                // A site inside the new name would overwrite its text, so it is refused; a site
                // whose 8 bytes run past the end is skipped.
                if (s < newNameEnd) changed(name, "declared track-identity fields overlap the name field");
                if (s + 8 <= len(t)) std::copy(identity.begin(), identity.end(), t.begin() + s);
            }
            const auto r = layout.randomBlock + growth;
            if (r >= 0 && r + layout.randomBlockSpan <= len(t)) {
                // Drawn anew for each row, so tracks made from the same template do not end up
                // with the same bytes.
                const auto fresh = input.random->bytes(static_cast<std::size_t>(layout.randomBlockLength));
                std::copy(fresh.begin(), fresh.end(), t.begin() + r);
            }
            const bool large = layout.largeContainer;
            if (!large && (row.format == "4.0" || declared)) {
                // The 4.0 container's ordinal places are found from its blocks, and
                // so is the display ordinal of a container Pro Tools saved (its
                // documented places lie past its end): the u16 after the display
                // record's marker (0x2434), the track's place among the non-video
                // tracks. Without it the donor's number would stay.
                std::optional<std::int64_t> a, d;
                // Searches from the end backwards, so the last such block is taken.
                if (!declared && len(t) >= 18)
                    for (auto p = len(t) - PTXStructureIndex::headerLength; p >= 8; --p)
                        if (const auto state = PTXStructureIndex::Entry::read(t, p);
                            state && state->contentType == PTXContentType::routingInjectionField485E) {
                            // Its two ordinals lie 1 and 7 bytes past its end.
                            a = state->end - 7;
                            break;
                        }
                // Searched in the renamed container, so no growth is added.
                d = displayOrdinalSite(t);
                if (a) {
                    writeU16If(t, *a + 8, audioOrdinal);
                    writeU16If(t, *a + 14, audioOrdinal);
                }
                if (d) {
                    writeU16If(t, *d, nonVideo + 1);
                } else {
                    if (input.notes)
                        input.notes->push_back("Track '" + name + "': its " + row.format +
                                               " container has no display block, so its display ordinal is not written.");
                }
                // The two places counted from the end are those of the documented
                // 4.0 container; in a container Pro Tools saved (one that declares
                // its identity sites) they fall into other fields (the session path).
                if (!declared)
                    for (const auto& [fromEnd, value] : layout.ordinalSitesFromEnd)
                        writeU16If(t, len(t) - fromEnd, ordinalValue(value));
            } else {
                // In the documented containers the ordinals lie at fixed places behind the name
                // and so move by the growth.
                for (const auto& [o, value] : layout.ordinalSites) writeU16If(t, o + growth, ordinalValue(value));
            }
            const auto& anchors = layout.anchorSites;
            if (!anchors || anchors->size() != 1)
                changed(name, "declared playlist-anchor site of " + id + " is missing: " +
                                  (anchors ? std::to_string(anchors->size()) + " sites declared, one belongs" : "no \"anchorSites\""));
            // Exactly one site was required above, so front() is that site.
            const auto p = shiftedSites(*anchors, {}, growth).front();
            // The anchor is 12 bytes: a u32, 01 00, another u32 and FF FF. The fixed bytes are
            // tested before anything is written, since a wrong offset would damage other fields.
            if (p < 9 || p + 12 > len(t) || ByteCursor::at(t, at(p + 4)).u8("track container field") != 1 ||
                ByteCursor::at(t, at(p + 5)).u8("track container field") != 0 ||
                ByteCursor::at(t, at(p + 10)).u8("track container field") != 0xFF ||
                ByteCursor::at(t, at(p + 11)).u8("track container field") != 0xFF)
                changed(name, "declared playlist-anchor shape changed: " + id + " holds no anchor at container byte " +
                                  std::to_string(p));
            // Both u32 values take the same audio ordinal. For ordinal 2 the anchor reads 02 00 00
            // 00 01 00 02 00 00 00 FF FF.
            ByteSink::patchU32le(t, at(p), static_cast<std::uint32_t>(audioOrdinal), "track container field",
                                 &BuildFailure::fromSink);
            ByteSink::patchU32le(t, at(p + 6), static_cast<std::uint32_t>(audioOrdinal), "track container field",
                                 &BuildFailure::fromSink);
        } else {
            if (kind == "video") {
                // This layout is the note slot's and hides the declared one until the end of the
                // block.
                const auto layout = payloadLayout(t);
                if (!layout || !layout->videoAssociation) changed(name, "declared Video association owner changed");
                // The track's place in the session counted from 1, so row 0 stores 1.
                ByteSink::patchU16le(t, at(*layout->videoAssociation), static_cast<std::uint16_t>(i + 1),
                                     "track container field", &BuildFailure::fromSink);
            }
            const auto it = input.videoIdentities.find(i);
            // An identity handed in for this track index goes before the derived one.
            const auto identity = it != input.videoIdentities.end() ? it->second : PTXLayoutPlans::trackObjectID(i - 1, false);
            const auto& declaredSites = layout.containerSites;
            if (!declaredSites || declaredSites->empty()) changed(name, "declared track-identity fields are missing");
            const auto sites = shiftedSites(*declaredSites, {}, growth);
            // Two equal sites would mean that one identity field is not written although the count
            // of sites looks right.
            for (std::size_t a = 0; a < sites.size(); ++a)
                for (std::size_t b = a + 1; b < sites.size(); ++b)
                    if (sites[a] == sites[b]) changed(name, "declared track-identity fields overlap");
            for (const auto s : sites) {
                // An identity field is a u32 of 42 followed by the 8 bytes that are replaced. The
                // site must lie outside the new name, and all 12 bytes must fit.
                if (s < 9 || s + 12 > len(t) || (s >= f && s < newNameEnd) ||
                    ByteCursor::at(t, at(s)).u32le("track container field") != 42)
                    changed(name, "declared track-identity field shape changed");
                std::copy(identity.begin(), identity.end(), t.begin() + s + 4);
            }
            if (kind == "aux" || kind == "routing_folder") {
                // Every track row Pro Tools saves numbers itself after its display
                // marker, in registry order (1, 2, 3, ...; aux rows among them, in
                // Vocal Comping, SinkDown, Pro Tools 3 and Project one alike): the
                // donor's number never stays.
                if (const auto d = displayOrdinalSite(t)) {
                    writeU16If(t, *d, nonVideo + 1);
                } else if (input.notes) {
                    input.notes->push_back("Track '" + name + "': its " + kind +
                                           " container has no display block, so its display ordinal is not written.");
                }
            }
            if (kind == "folder") {
                const auto state = PTXTrackMixerLayout::folderState(t);
                const auto display = PTXTrackMixerLayout::folderDisplay(t);
                if (!state || !display) changed(name, "declared Basic Folder owner changed");
                const auto folder = input.folderStates.find(name);
                // States are looked up by name, so folders with the same name share one; a folder
                // without an entry gets the default state.
                const auto fs = folder == input.folderStates.end() ? FolderState{} : folder->second;
                t[at(state->firstFlagOffset)] = std::byte{static_cast<std::uint8_t>(fs.muted ? 1 : 0)};
                t[at(state->secondFlagOffset)] = std::byte{static_cast<std::uint8_t>(fs.solo ? 1 : 0)};
                ByteSink::patchU32le(t, at(display->markerEnd), static_cast<std::uint32_t>(row.visibleOrdinal),
                                     "track container field", &BuildFailure::fromSink);
            }
            // The number of video rows before this one, so the first video stores 0.
            if (kind == "video" && layout.videoOrdinal + growth + 2 <= len(t))
                ByteSink::patchU16le(t, at(layout.videoOrdinal + growth), static_cast<std::uint16_t>(videosBefore),
                                     "track container field", &BuildFailure::fromSink);
        }
        // Must come before the note: writeLanes moves its declared sites by the name's growth
        // alone, and a note of another length could shift them further.
        if (midiKind) writeLanes(t, i, row, plan, layout, oldName, growth);

        // Colour and timebase overwrite bytes in place; the note may change the length, so it
        // comes after them and finds its slot anew.
        writeTrackColor(t, row);
        writeTrackTimebase(t, row);
        if (!row.notes.empty() && input.notes && !payloadLayout(t)) {
            // A container without a comments slot: the comments become a report
            // entry, the track is still written.
            input.notes->push_back("Track '" + name + "': its comments are not written: its container (" + id +
                                   ") has no comments slot.");
        } else {
            writeTrackNote(t, row);
        }
        // These may edit the finished container. A writer that changes its length must raise the
        // size as well, because normalizeDeclaredSpan below accepts only a few fixed differences.
        for (const auto& writer : input.perTrackWriters) writer(t, row, plan);

        if (kind == "video") {
            // The plan's video rows must stand in the order of the video tracks: the row numbered
            // by the videos written so far has to name this track.
            const auto video = PTXLayoutPlans::videoRowIfPresent(plan, videosWritten);
            if (!video || video->trackIndex != i || len(t) < 12) changed(name, "video playlist tail metadata is missing");
            // The video row counts its size from its first byte: its tail ends there.
            const auto own = PTXStructureIndex::Entry::header(t, 0);
            const auto s = own ? own->endFromStart() : 0;
            // The template's tail is three bytes, a count of 1, one byte that is not tested and a
            // 00; it is looked for at the end given by the size.
            if (s < 3 || s > len(t) || ByteCursor::at(t, at(s - 3)).u8("track container field") != 1 ||
                ByteCursor::at(t, at(s - 1)).u8("track container field") != 0)
                changed(name, "video playlist tail is outside the declared wire span");
            const auto& tail = video->extraPlaylistOrdinals;
            // The count is one byte and includes the main playlist, so at most 254 extra ones fit.
            if (tail.size() >= 255) changed(name, "video playlist tail metadata is missing");
            // Count, the extra ordinals in big-endian order, then 00 00. The extras 5 and 6 give
            // 03, 00 00 00 05, 00 00 00 06, 00 00: 11 bytes in place of 3, so the size grows by 8.
            Bytes written{static_cast<std::byte>(1 + tail.size())};
            for (const auto v : tail)
                ByteSink::appendU32be(written, static_cast<std::uint32_t>(v));
            addRaw(written, {0, 0});
            t.erase(t.begin() + s - 3, t.begin() + s);
            t.insert(t.begin() + s - 3, written.begin(), written.end());
            if (written.size() > 3)
                PTXBlocks::patchSize(t, 0, static_cast<std::uint32_t>(s + len(written) - 3), "track container field",
                                     &BuildFailure::fromSink);
        }

        // Rows follow one another without a gap, as in every session Pro Tools
        // saved: the seven bytes 00 00 00 00 00 00 01 that end an audio row are
        // the row's own (its ordinal and closing flag), not a record between rows.
        // Only next to a video row does a 7-byte video record stand, covered by the
        // size of the row before it.
        if (kind == "audio") writeClosingOrdinal(t, audioRowsBefore);
        const auto prev = i > 0 ? rows[at(i - 1)].kind : std::string();
        const bool isLast = i == n - 1;
        const bool nextIsVideo = !isLast && rows[at(i + 1)].kind == "video";
        // Tells whether a 7-byte record will stand behind this row, which its size must then
        // cover. It must agree with the condition that writes the record in front of the next row;
        // if one is changed alone, sizes and bytes drift apart. The last part stands for the
        // closing record that is added after the loop.
        const bool trailerFollows = kind != "Instrument" && kind != "folder" &&
                                    (kind == "video" || nextIsVideo || (isLast && hasVideo && existing.empty()));
        normalizeDeclaredSpan(t, name, trailerFollows);

        const bool first = existing.empty() && output.empty();
        // No record is written in front of the first row of an empty block, nor behind an
        // Instrument or folder row, whose sizes do not cover one.
        if (prev != "Instrument" && prev != "folder" && !first && (kind == "video" || prev == "video")) {
            Bytes trailer(7, std::byte{0});
            if (kind == "video") {
                trailer = Bytes(7, std::byte{0});
                // Byte 5 is 1 in the record in front of the first video row; byte 1 names the last
                // extra playlist of the video row just before, if there is one.
                if (videosWritten == 0) trailer[5] = std::byte{1};
                if (prev == "video") trailer[1] = std::byte{lastTail(videosWritten - 1)};
            } else if (prev == "video") {
                trailer = Bytes(7, std::byte{0});
                // Behind a video row that a row of another kind follows, byte 5 is 1 when that
                // video was the first.
                if (videosWritten == 1) trailer[5] = std::byte{1};
                trailer[1] = std::byte{lastTail(videosWritten - 1)};
            }
            addBytes(output, trailer);
        }
        // Added after the record, which has to stand between the previous row and this one.
        addBytes(output, t);
        if (kind == "video") ++videosWritten;
        // The counters move on after the row is finished, so each row saw the counts of the rows
        // before it. Only the exact kind "audio" raises the audio count.
        audioRowsBefore += kind == "audio";
        nonVideoRowsBefore += kind != "video";
        videoRowsBefore += kind == "video";
    }
    if (insertion <= len(block))
        block.insert(block.begin() + insertion, output.begin(), output.end());
    else
        block.insert(block.end(), output.begin(), output.end());
    // The u32 after the block's header counts its rows, so the new ones are added to what it held.
    if (block.size() >= 13)
        ByteSink::patchU32le(
            block, PTXStructureIndex::headerLength,
            static_cast<std::uint32_t>(std::int64_t{ByteCursor::at(block, PTXStructureIndex::headerLength).u32le("track container field")} + n),
            "track container field", &BuildFailure::fromSink);
    // The record that the last row's size may already cover; byte 1 carries the last extra
    // playlist ordinal of the plan's last video row.
    if (hasVideo && existing.empty()) {
        Bytes closing(7, std::byte{0});
        closing[1] = std::byte{plan.videoRows.empty() ? std::uint8_t{0} : lastTail(static_cast<std::int64_t>(plan.videoRows.size()) - 1)};
        addBytes(block, closing);
    }
    // Comes last, when the length is final. A block without earlier rows is sized from its whole
    // length less 7, so 1007 bytes declare 1000. A block that had rows keeps its own way of
    // counting and adds the new bytes: 2000 declared plus 500 gives 2500.
    if (block.size() >= 13)
        PTXBlocks::patchSize(block, 0,
                             static_cast<std::uint32_t>(existing.empty() ? len(block) - 7 : len(output) + declared),
                             "track container field", &BuildFailure::fromSink);
    return block;
}

}  // namespace PTXTrackContainerWriter
