/*
 * Turns a track's state (solo bytes, hidden, inactive, colour index and a notepad text) into byte
 * edits on a serialized track template, the brick. Parsing walks the brick's attribute list and
 * records where known entries lie; planning uses those positions to choose between overwriting an
 * existing value and inserting a new entry; normalizing carries the plan out. Positions in a plan
 * refer to the brick as it was parsed, so overwrites, which keep the length, come first, and
 * insertions then run from the back to the front. Count words are raised last, at their tracked
 * positions.
 */
#include "VantrelSteinbergTarget/TrackState/CPRTrackState.h"

#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"

#include <algorithm>
#include <array>
#include <string>

namespace CPRTrackStates {
namespace {

using Bytes = std::vector<std::byte>;

// Appends the characters alone, with no length and no terminator; callers write both themselves
// where the format needs them.
void put(Bytes& out, std::string_view text) {
    for (const char c : text) out.push_back(static_cast<std::byte>(c));
}
template <std::size_t N>
void put(Bytes& out, const std::array<std::byte, N>& value) {
    out.insert(out.end(), value.begin(), value.end());
}

// Signed on purpose: positions are signed too, so a difference such as size(b) - p can go negative
// and a search result below zero compares correctly.
std::int64_t size(std::span<const std::byte> b) { return static_cast<std::int64_t>(b.size()); }

// Each flag is the lowest bit of its own byte, so flag 3 is set by 0x01000000. The other seven
// bits of a byte are ignored.
bool flag(std::uint64_t flags, int byte) { return ((flags >> (8 * byte)) & 1u) != 0; }

// The end of the archive object at p, or none: its header is a class word, or a run of
// declarations (CPRObjectIndex::runDeclarationAt) whose last one's size field ends it.
std::optional<std::int64_t> measureArchiveObject(std::span<const std::byte> b, std::int64_t p) {
    // Eight bytes are the least an object can take: a four-byte class word and a four-byte size.
    // This also guards the reads below.
    if (p < 0 || size(b) - p < 8) return std::nullopt;
    auto sizeAt = p + 4;
    if (CPRObjectIndex::isMarkerAt(b, p)) {
        const auto declaration = CPRObjectIndex::runDeclarationAt(b, p);
        if (!declaration || declaration->sizeField + 4 > size(b)) return std::nullopt;
        sizeAt = declaration->sizeField;
    } else if ((std::to_integer<std::uint8_t>(b[static_cast<std::size_t>(p)]) & 0x80) == 0) {
        return std::nullopt;
    }
    // The size counts the bytes after its own field. With a class word at 100 and a size of 20,
    // the size field is at 104 and the end at 128. The sum is done in 64 bits, so even the largest
    // size cannot wrap before the bounds check.
    const auto end = sizeAt + 4 + static_cast<std::int64_t>(readUInt32BE(b, sizeAt));
    if (end > size(b)) return std::nullopt;
    return end;
}

// Does no bounds check: the caller must have made sure that four bytes exist at p, and the tag
// must have at least four characters.
bool tagAt(std::span<const std::byte> b, std::int64_t p, std::string_view tag) {
    for (std::size_t i = 0; i < 4; ++i)
        if (std::to_integer<char>(b[static_cast<std::size_t>(p) + i]) != tag[i]) return false;
    return true;
}

std::int64_t firstOccurrence(std::span<const std::byte> b, std::string_view text) {
    std::vector<std::byte> pattern;
    put(pattern, text);
    return findBytes(b, pattern, 0, size(b));
}

// Builds the solo attributes shifted by two bytes, for insertion in the middle of a name length
// word. The high half already in the brick serves the first new attribute, and the zero half
// written at the end of the last one completes the length word that was split. "Solo" thus takes 2
// + 4 + 1 + 2 + 8 + 2 = 19 bytes, the size of one whole attribute.
Bytes soloAttributes(std::uint64_t flags) {
    Bytes out;
    const auto attribute = [&](std::string_view name, std::int64_t value) {
        ByteSink::appendU16be(out, static_cast<std::uint16_t>(name.size() + 1));  // the low half of the name length
        put(out, name);
        out.push_back(std::byte{0});
        ByteSink::appendU16be(out, 1);
        ByteSink::appendU64be(out, static_cast<std::uint64_t>(value));
        ByteSink::appendU16be(out, 0);  // the high half of the next length word
    };
    if (flag(flags, 1)) attribute("Solo", 1);
    // The value joins flags 2 and 0: 9 for both, 8 for flag 2 alone and 1 for flag 0 alone. With
    // neither, no SoloFlag is written.
    if (flag(flags, 2)) attribute("SoloFlag", 8 + (flag(flags, 0) ? 1 : 0));
    else if (flag(flags, 0)) attribute("SoloFlag", 1);
    return out;
}

// Finds the position that soloAttributes is laid out for: two bytes into the name length of the
// VUSelect that directly follows a RuntimeID. Throws if there is none.
std::int64_t channelSoloSlot(std::span<const std::byte> b) {
    Bytes runtime;
    ByteSink::appendU16be(runtime, 10);
    put(runtime, "RuntimeID");
    runtime.push_back(std::byte{0});
    ByteSink::appendU16be(runtime, 1);
    Bytes vuSelect;
    ByteSink::appendU16be(vuSelect, 9);
    put(vuSelect, "VUSelect");
    vuSelect.push_back(std::byte{0});
    for (auto h = findBytes(b, runtime, 0, size(b)); h >= 0; h = findBytes(b, runtime, h + 1, size(b))) {
        // The pattern is 14 bytes long, from the low half of the name length to the type word.
        // Eight bytes of value and the two-byte high half of the next length follow, so 14 + 8 + 2
        // = 24 leads to the low half of that length.
        const auto slot = h + 24;
        // A RuntimeID followed by some other attribute is passed over and the search goes on. The
        // bounds test must come first, as std::equal would read past the end.
        if (slot + static_cast<std::int64_t>(vuSelect.size()) <= size(b) && std::equal(vuSelect.begin(), vuSelect.end(), b.begin() + slot)) return slot;
    }
    throw CPRError(CPRError::Kind::malformed, "track template lacks the RuntimeID\u2192VUSelect channel slot");
}

// The attribute count of the channel node that holds `slot`: the last "VST Multitrack"
// node head in front of it (the name, then the channel type, the device tag FF FE A4 C8
// and the count). A channel Cubase saves soloed holds one attribute more, and counts it.
std::int64_t channelCountPosition(std::span<const std::byte> b, std::int64_t slot) {
    Bytes head;
    ByteSink::appendU32be(head, 15);
    put(head, "VST Multitrack");
    head.push_back(std::byte{0});
    static constexpr std::array<std::byte, 4> kDeviceTag{std::byte{0xFF}, std::byte{0xFE}, std::byte{0xA4}, std::byte{0xC8}};
    std::int64_t found = -1;
    // Keeps the last match, because the nearest head in front of the slot is taken as the node
    // that holds it.
    for (auto h = findBytes(b, head, 0, slot); h >= 0; h = findBytes(b, head, h + 1, slot)) found = h;
    const auto nameEnd = found + static_cast<std::int64_t>(head.size());
    // The count word must end at or before the slot. The test for no match comes first, since
    // nameEnd means nothing when found is -1.
    if (found < 0 || nameEnd + 12 > slot || !std::equal(kDeviceTag.begin(), kDeviceTag.end(), b.begin() + nameEnd + 4))
        throw CPRError(CPRError::Kind::malformed, "track template's channel slot lies in no channel node");
    return nameEnd + 8;
}

}  // namespace

// Builds one complete state list entry: tag, type word, then an archive object. The low four bits
// of 0x0022 are 2, the type whose length parseTrackStateList measures as an archive object. The
// caller chooses between a full class declaration and a reference to an earlier one;
// declarationPosition is read only for the reference.
std::vector<std::byte> buildTrackNotepadRecord(std::string_view text, bool declareInFull,
                                               std::int64_t declarationPosition) {
    Bytes out;
    put(out, "daPN");
    ByteSink::appendU16be(out, 0x0022);
    if (declareInFull) {
        ByteSink::appendU32be(out, 0xFFFF'FFFEu);
        ByteSink::appendU32be(out, 9);
        put(out, "CmBuffer");
        out.push_back(std::byte{0});
        ByteSink::appendU16be(out, 0);
        ByteSink::appendU32be(out, 0xFFFF'FFFFu);
        ByteSink::appendU32be(out, 18);
        put(out, "UTextEditorBuffer");
        out.push_back(std::byte{0});
        ByteSink::appendU16be(out, 1);
    } else {
        // The high bit marks the word as a class reference, which measureArchiveObject requires of
        // a header that is no marker. The rest is the declaration's distance from the reference
        // origin.
        ByteSink::appendU32be(
            out, 0x8000'0000u | static_cast<std::uint32_t>(declarationPosition - CPRProjectBytes::kReferenceOrigin));
    }
    const auto n = static_cast<std::int64_t>(text.size());
    // The fixed parts after this field add up to 64 bytes: 20 zeros, 4 for the number 2, 21 for
    // Cursor, 15 for Text up to and including its length, and 4 closing bytes. A text of 2 bytes
    // gives 66. Any change to the layout below has to change this sum.
    ByteSink::appendU32be(out, static_cast<std::uint32_t>(64 + n));
    out.insert(out.end(), 20, std::byte{0});
    ByteSink::appendU32be(out, 2);
    ByteSink::appendU32be(out, 7);
    put(out, "Cursor");
    out.push_back(std::byte{0});
    ByteSink::appendU16be(out, 1);
    // Puts the cursor behind the last byte of the text; n counts bytes, not characters.
    ByteSink::appendU64be(out, static_cast<std::uint64_t>(n));
    ByteSink::appendU32be(out, 5);
    put(out, "Text");
    out.push_back(std::byte{0});
    ByteSink::appendU16be(out, 8);
    ByteSink::appendU32be(out, static_cast<std::uint32_t>(n + 4));
    put(out, text);
    // A zero terminator and the UTF-8 byte order mark, the four extra bytes in the length n + 4.
    // The explicit length is needed because the literal starts with a zero, which would otherwise
    // end the view at once.
    put(out, std::string_view("\x00\xEF\xBB\xBF", 4));
    return out;
}

bool trackStateIsEmpty(std::uint64_t flags, std::optional<std::int64_t> colorIndex) {
    // A colour index of 0 is still a colour; only a missing one counts as empty.
    if (colorIndex) return false;
    for (int i = 0; i < 5; ++i)
        if (flag(flags, i)) return false;
    return true;
}

// Returns nothing, rather than throwing, when the name cannot be located, a length runs past the
// end, an entry has an unknown type or the anchor is not in the list.
std::optional<CPRTrackStateList> parseTrackStateList(std::span<const std::byte> b, std::string_view anchorTag) {
    CPRProjectBytes::NameWire wire;
    try {
        wire = CPRProjectBytes::locateTrackNameWire(b);
    } catch (const CPRError&) {
        return std::nullopt;
    }
    CPRTrackStateList list;
    // The name's terminator, the timebase (12 bytes), the event count and the events.
    const auto eventCount = wire.position + 4 + static_cast<std::int64_t>(wire.name.size()) + 4 + 12;
    if (eventCount + 4 > size(b)) return std::nullopt;
    list.countPosition = eventCount + 4;
    // countPosition serves as the cursor over the events here and comes to rest on the attribute
    // count behind the last one. A huge event count does no harm: each object takes at least eight
    // bytes, so the walk soon fails at the end of the data.
    for (std::uint32_t event = 0, events = readUInt32BE(b, eventCount); event < events; ++event) {
        const auto end = measureArchiveObject(b, list.countPosition);
        if (!end) return std::nullopt;
        list.countPosition = *end;
    }
    if (list.countPosition + 4 > size(b)) return std::nullopt;
    const auto count = readUInt32BE(b, list.countPosition);
    if (count < 1 || count > 256) return std::nullopt;
    auto p = list.countPosition + 4;
    bool anchored = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (p + 6 > size(b)) return std::nullopt;
        // The low four bits of the type word decide how long the entry is. Types 1 and 4 hold an
        // eight-byte value after the tag and type, 4 + 2 + 8 = 14; type 8 holds a four-byte length
        // and that many bytes.
        const auto type = readUInt16BE(b, p + 4) & 0x0F;
        std::optional<std::int64_t> end;
        switch (type) {
            case 1: case 4: end = p + 14; break;
            case 2: end = measureArchiveObject(b, p + 6); break;
            case 8:
                if (p + 10 <= size(b)) end = p + 10 + static_cast<std::int64_t>(readUInt32BE(b, p + 6));
                break;
            default: return std::nullopt;
        }
        if (!end || *end > size(b)) return std::nullopt;
        if (tagAt(b, p, anchorTag)) {
            list.anchorPosition = p;
            anchored = true;
        }
        if (tagAt(b, p, "psnI")) list.psnIPosition = p;
        // Type 1 is required because the plan overwrites the eight bytes at offset 6 of these
        // entries. If a tag occurs twice, the later entry wins.
        if (type == 1 && tagAt(b, p, "braF")) list.colourPosition = p;
        if (type == 1 && tagAt(b, p, "dihT")) list.hiddenPosition = p;
        if (type == 1 && tagAt(b, p, "noit")) list.inactivePosition = p;
        p = *end;
    }
    if (!anchored) return std::nullopt;
    list.endPosition = p;
    return list;
}

CPRTrackStatePlan planTrackTemplateState(std::span<const std::byte> brick, std::uint64_t flags,
                                         std::optional<std::int64_t> colorIndex, std::span<const std::byte> notepadEntry) {
    CPRTrackStatePlan plan;
    // The raw search only picks the tag, with iCVT preferred. The parser must then find that tag
    // at the start of a list entry, or planning throws.
    if (firstOccurrence(brick, "iCVT") >= 4) plan.anchorTag = "iCVT";
    else if (firstOccurrence(brick, "mdit") >= 4) plan.anchorTag = "mdit";
    else throw CPRError(CPRError::Kind::malformed, "track template lacks the iCVT/mdit attribute anchor");
    const auto list = parseTrackStateList(brick, plan.anchorTag);
    if (!list) throw CPRError(CPRError::Kind::malformed, "track template has an invalid state attribute list");
    plan.countPosition = list->countPosition;

    // Notepad, colour and hidden entries share one insertion in front of the anchor, in that
    // order, and countIncrement tells how many it holds.
    CPRStateEntryInsertion entries{.position = list->anchorPosition};
    if (!notepadEntry.empty()) {
        entries.bytes.insert(entries.bytes.end(), notepadEntry.begin(), notepadEntry.end());
        ++entries.countIncrement;
    }
    const auto entry = [&](Bytes& out, std::string_view tag, std::int64_t value) {
        put(out, tag);
        ByteSink::appendU16be(out, 1);
        ByteSink::appendU64be(out, static_cast<std::uint64_t>(value));
    };
    // An existing entry gets a new value and the count stays; only a missing one is inserted and
    // counted.
    if (colorIndex && list->colourPosition) {
        plan.overwrites.push_back({.position = *list->colourPosition + 6, .value = *colorIndex});
    } else if (colorIndex) {
        entry(entries.bytes, "braF", *colorIndex);
        ++entries.countIncrement;
    }
    if (flag(flags, 3) && list->hiddenPosition) {
        plan.overwrites.push_back({.position = *list->hiddenPosition + 6, .value = 1});
    } else if (flag(flags, 3)) {
        entry(entries.bytes, "dihT", 1);
        ++entries.countIncrement;
    }
    if (entries.countIncrement > 0) plan.insertions.push_back(std::move(entries));
    if (flag(flags, 4) && list->inactivePosition) {
        plan.overwrites.push_back({.position = *list->inactivePosition + 6, .value = 1});
    } else if (plan.anchorTag == "iCVT" && flag(flags, 4)) {
        // The inactive entry goes in front of psnI or, without one, at the end of the list. It has
        // its own insertion because that place differs from the anchor.
        CPRStateEntryInsertion inactive{.position = list->psnIPosition.value_or(list->endPosition), .countIncrement = 1};
        entry(inactive.bytes, "noit", 1);
        plan.insertions.push_back(std::move(inactive));
    } else if (flag(flags, 4)) {
        plan.inactiveLeftOut = true;
    }
    // The slot is looked up only when there is something to insert, so a template without one is
    // accepted for a track with no solo flags.
    if (auto solo = soloAttributes(flags); !solo.empty()) {
        const auto slot = channelSoloSlot(brick);
        plan.channelCountPosition = channelCountPosition(brick, slot);
        // Must agree with what soloAttributes writes: one for Solo and one for SoloFlag, whichever
        // of flags 0 and 2 causes it. These go to the channel node's count, not to the state
        // list's.
        plan.channelCountIncrement = (flag(flags, 1) ? 1 : 0) + (flag(flags, 2) || flag(flags, 0) ? 1 : 0);
        plan.insertions.push_back({.position = slot, .bytes = std::move(solo)});
    }
    std::stable_sort(plan.insertions.begin(), plan.insertions.end(),
                     [](const CPRStateEntryInsertion& a, const CPRStateEntryInsertion& b) { return a.position > b.position; });
    return plan;
}

std::int64_t normalizeTrackTemplateState(std::vector<std::byte>& brick, std::int64_t trackedPosition,
                                         std::uint64_t flags, std::optional<std::int64_t> colorIndex,
                                         const std::set<std::int64_t>& declarationPositions,
                                         std::span<const std::byte> notepadEntry, std::int64_t referenceOrigin,
                                         std::vector<CPRStateInsertion>* applied) {
    // Planning only reads the brick, so an exception from it leaves the caller's bytes unchanged.
    const auto plan = planTrackTemplateState(brick, flags, colorIndex, notepadEntry);
    for (const auto& overwrite : plan.overwrites)
        ByteSink::patchU64be(brick, static_cast<std::uint64_t>(overwrite.position), static_cast<std::uint64_t>(overwrite.value),
                             "track state entry value", CPRError::fromSink);
    // Insertions go from the last to the first: each position is still the one the brick
    // was handed in with. An insertion at the count or the tracked position goes in front
    // of neither.
    CPRSplice::Editor editor(std::move(brick), CPRSplice::Editor::Setup{
                                                   .origin = referenceOrigin,
                                                   .isOutsideDeclaration = [&declarationPositions](std::int64_t position) {
                                                       return declarationPositions.contains(position);
                                                   }});
    const auto count = editor.track(plan.countPosition, CPRSplice::Editor::AtInsertion::stays);
    // Without a solo insertion there is no channel count; position 0 is then a placeholder whose
    // result is not used.
    const auto channelCount = editor.track(plan.channelCountPosition.value_or(0), CPRSplice::Editor::AtInsertion::stays);
    const auto tracked = editor.track(trackedPosition, CPRSplice::Editor::AtInsertion::stays);
    std::int64_t increments = 0;
    for (const auto& insertion : plan.insertions) {
        // The reported positions are those of the brick before any insertion, listed from the last
        // to the first, and are appended to what applied already holds.
        editor.replace(insertion.position, 0, insertion.bytes);
        if (applied)
            applied->push_back({.position = insertion.position, .length = static_cast<std::int64_t>(insertion.bytes.size())});
        increments += insertion.countIncrement;
    }
    // Tracked positions are read before take() gives up the editor's buffer. The counts can be
    // patched only afterwards, when brick owns the bytes again.
    const auto countPosition = editor.tracked(count);
    const auto channelCountAt = editor.tracked(channelCount);
    trackedPosition = editor.tracked(tracked);
    brick = std::move(editor).take();
    if (plan.channelCountPosition)
        writeUInt32BE(brick, channelCountAt,
                      readUInt32BE(brick, channelCountAt) + static_cast<std::uint32_t>(plan.channelCountIncrement));
    if (increments != 0)
        writeUInt32BE(brick, countPosition, readUInt32BE(brick, countPosition) + static_cast<std::uint32_t>(increments));
    return trackedPosition;
}

}  // namespace CPRTrackStates
