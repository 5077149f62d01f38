/*
 * Cuts one track object out of a saved project and turns it into a template that can be placed
 * elsewhere, and carries such templates to and from template pack entries. The harvest parses the
 * project, copies the bytes of the matching track list child, rebases the positions of class
 * declarations and references onto the copy, and then steps through the part list to find the
 * landmarks that later edits write to. Instrument tracks go through the same harvest and then have
 * two names read from the copied bytes. In a pack entry, sites carry positions and patterns carry
 * bytes. Positions in a template count from the brick's first byte, not from the project's.
 */
#include "VantrelSteinbergTarget/MIDI/CPRMidiTrackTemplates.h"

#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"

#include <algorithm>
#include <set>
#include <variant>

namespace CPRMidiTrackTemplates {

std::optional<std::int64_t> rackSlotIndex(std::string_view id) {
    if (id == "Synth") return 0;
    // The length limits leave one to six characters after "Synth ", so n can reach 999999 at most
    // and the sum below cannot overflow.
    if (!id.starts_with("Synth ") || id.size() == 6 || id.size() > 12) return std::nullopt;
    std::int64_t n = 0;
    for (const char c : id.substr(6)) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    // The number in the text counts from 1, so "Synth 0" is refused. "Synth 3" gives 2, and "Synth
    // 1" gives 0, the same slot as a bare "Synth".
    if (n < 1) return std::nullopt;
    return n - 1;
}

namespace {

// These are the keys harvestTrack puts into the brick's tracked map. The track writer looks them
// up with at(), which throws on a missing key, so fromPackEntry demands each of them exactly once.
constexpr const char* kLandmarks[] = {"trackPrefix", "partCount", "partOwner", "recordCount", "automationPrefix"};

// The base declarations right before a class declaration, and the declaration itself:
// what a project that lacks the class needs in place of a reference to it.
std::vector<std::byte> declarationRunEndingAt(const CPRParsedFile& parsed, const CPRClassDecl& target) {
    auto start = target.declarationOffset;
    for (auto it = std::find(parsed.classDeclarations.begin(), parsed.classDeclarations.end(), target);
         it != parsed.classDeclarations.begin();) {
        --it;
        const auto before = CPRMidiBrickEdits::declarationAt(parsed.data, it->declarationOffset);
        // The run grows backwards only while the declaration in front is a base one that ends
        // exactly where the run begins. A target at 120 with a 20-byte base declaration at 100
        // moves the start to 100, since 100 + 20 = 120; a full declaration or a gap ends the run.
        if (it->isFull || !before || it->declarationOffset + before->length != start) break;
        start = it->declarationOffset;
    }
    const auto declaration = CPRMidiBrickEdits::declarationAt(parsed.data, target.declarationOffset);
    if (!declaration) throw CPRError(CPRError::Kind::malformed, "no class declaration at byte " + std::to_string(target.declarationOffset));
    return {parsed.data.begin() + start, parsed.data.begin() + target.declarationOffset + declaration->length};
}

bool isRackSlotId(const std::string& id) { return rackSlotIndex(id).has_value(); }

// The rack slot an instrument track's channel stands for: the one "IDString" value of
// the form "Synth" or "Synth <n>" (the channel holds it once per copy of its settings).
std::string harvestChannelId(std::span<const std::byte> brick) {
    std::set<std::string> ids;
    for (const auto& attribute : CPRMidiBrickEdits::textAttributes(brick, "IDString"))
        if (isRackSlotId(attribute.text)) ids.insert(attribute.text);
    // None and several are both refused: the writer later renames the attributes that equal this
    // one id, so a second id in the channel would stay behind under the template's slot.
    if (ids.size() != 1)
        throw CPRError(CPRError::Kind::malformed, "the instrument track's channel names " + std::to_string(ids.size()) +
             " rack slots (IDString \"Synth...\"); a template needs exactly one");
    return *ids.begin();
}

// The instrument's name: the first "Plugin Name" after the channel's "Synth Slot" (the
// instrument plug-in's slot); empty when not found.
std::string harvestInstrumentName(std::span<const std::byte> brick) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the leading zero bytes, which would end a plain C string at once. The
    // hex escape stops before the S, because S is not a hex digit.
    constexpr auto slotName = "\0\0\0\x0BSynth Slot"sv;  // the attribute's name with its length word
    const auto slot = findBytes(brick, std::span(reinterpret_cast<const std::byte*>(slotName.data()), slotName.size()), 0,
                                static_cast<std::int64_t>(brick.size()));
    if (slot < 0) return {};
    for (const auto& attribute : CPRMidiBrickEdits::textAttributes(brick, "Plugin Name"))
        if (attribute.position > slot) return attribute.text;
    return {};
}

// Shared by both harvests. `trackClass` selects the child, while `what` serves the error messages
// alone. Nothing is returned half filled: a template either has its references, landmarks and
// outside declarations or the call throws.
CPRMidiTrackTemplate harvestTrack(std::span<const std::byte> project, const std::string& trackClass, const std::string& what) {
    const auto parsed = CPRParsedArchive::parseCPRArchive(project);
    // A class is declared in full where the project first uses it, so the child with the full
    // declaration is the first track of its class. Later tracks of that class just refer back to
    // it.
    const auto child = std::find_if(parsed.arrangementChildren.begin(), parsed.arrangementChildren.end(), [&](const auto& c) {
        return std::any_of(c.declarations.begin(), c.declarations.end(),
                           [&](const CPRClassDecl& d) { return d.isFull && d.className == trackClass; });
    });
    if (child == parsed.arrangementChildren.end())
        throw CPRError(CPRError::Kind::malformed, "the project holds no " + what + " that declares its class (a track list child of class " + trackClass + ")");
    const auto start = child->childStart, end = child->payloadEnd;
    CPRMidiTrackTemplate out;
    out.trackClass = trackClass;
    auto& brick = out.brick;
    brick.bytes.assign(parsed.data.begin() + start, parsed.data.begin() + end);
    // Project offsets become brick offsets: with the child at 1000, a declaration at 1040 is
    // stored as 40. The end is exclusive, here and for the references below.
    for (const auto& declaration : parsed.classDeclarations)
        if (declaration.declarationOffset >= start && declaration.declarationOffset < end)
            brick.declarations.insert(declaration.declarationOffset - start);
    const auto origin = parsed.geometry.archiveBase;
    for (const auto& reference : CPRSplice::collectBackReferences(parsed.data, std::nullopt, origin)) {
        if (reference.word < start || reference.word >= end) continue;
        const auto declared = parsed.classesByOffset.find(reference.target);
        // A reference must point exactly at the start of a known class declaration. Without the
        // class name the writer could not aim the reference at another project's declaration.
        if (declared == parsed.classesByOffset.end())
            throw CPRError(CPRError::Kind::malformed, "class reference at byte " + std::to_string(reference.word) + " names no class declaration");
        const auto& name = declared->second.className;
        brick.references[reference.word - start] = name;
        // A declaration inside the brick travels with the copied bytes. One outside would be lost,
        // so its bytes are kept by class name; further references to the same class find the entry
        // already there.
        if (reference.target < start || reference.target >= end)
            out.outsideDeclarations.try_emplace(name, declarationRunEndingAt(parsed, declared->second));
    }

    // Landmarks: the name wire of the part-list node, the timebase and counts after it,
    // the automation list's timebase (the last copy of the track's timebase).
    const auto wire = CPRMidiBrickEdits::firstNameWireOffset(brick.bytes);
    // The node's header sits right in front of its name: the class reference at wire - 8 and the
    // size at wire - 4, which becomes the partOwner landmark. A wire below 8 leaves no room for
    // that header.
    if (wire < 8 || !brick.references.contains(wire - 8)) throw CPRError(CPRError::Kind::malformed, "the " + what + " has no part-list node with its name");
    const auto wireLength = static_cast<std::int64_t>(readUInt32BE(brick.bytes, wire));
    // The name is the wire's content without its last four bytes. A length word of 10 gives a name
    // of 6 bytes and puts the prefix at wire + 14.
    out.savedName.assign(reinterpret_cast<const char*>(brick.bytes.data()) + wire + 4, static_cast<std::size_t>(wireLength - 4));
    const auto prefix = wire + 4 + wireLength;
    // `end` is a brick offset here, unlike the project offset of the same name above.
    const auto cutShort = [&](std::int64_t end) {
        if (end > static_cast<std::int64_t>(brick.bytes.size()))
            throw CPRError(CPRError::Kind::malformed, "the " + what + "'s part list is cut short");
    };
    // Reaches as far as the check on partCount + 12 below when both owners are plain locators,
    // because partCount is then prefix + 12. It has to come before the first reads.
    cutShort(prefix + 24);
    if (readUInt32BE(brick.bytes, prefix) != 0) throw CPRError(CPRError::Kind::malformed, "the " + what + " is not musical (its part list's timebase is not 0)");
    // Behind the timebase the tempo and signature owners: each named by a plain locator, or
    // the owner itself where the project keeps it (the first track of a Cubase 8.5 project
    // holds both). The part count follows them.
    auto partCount = prefix + 4;
    bool holdsOwners = false;
    // Each slot is either a 4-byte locator or a whole object that begins with a marker. Two
    // locators put the part count at prefix + 4 + 4 + 4; a held owner pushes it to that object's
    // end.
    for (int slot = 0; slot < 2; ++slot) {
        if (!CPRObjectIndex::isMarkerAt(brick.bytes, partCount)) {
            partCount += 4;
            continue;
        }
        const auto owner = CPRMidiBrickEdits::objectAt(brick, partCount);
        if (!owner) throw CPRError(CPRError::Kind::malformed, "the " + what + "'s part list holds an owner that runs past it", partCount);
        partCount = owner->end;
        holdsOwners = true;
    }
    // Checked again because a held owner may have moved partCount well beyond the range tested
    // above.
    cutShort(partCount + 12);
    // The writer inserts new parts right behind this count and then overwrites it, so parts
    // already in the template would remain in the bytes without being counted.
    if (const auto parts = readUInt32BE(brick.bytes, partCount); parts != 0)
        throw CPRError(CPRError::Kind::malformed, "the " + what + " holds " + std::to_string(parts) + " part(s); a template is taken from a track without parts");
    // The writer names the project's own owners in the prefix it writes there.
    if (holdsOwners)
        throw CPRError(CPRError::Kind::malformed, "the " + what + " holds the project's tempo and signature tracks in its part list; a template is taken from a track that names them");
    // The timebase word and the two locators, 12 bytes in all. The writer overwrites exactly this
    // many, which is why an owner held in place cannot be accepted.
    const std::span<const std::byte> timebase(brick.bytes.data() + prefix, 12);
    // Searches for further copies of the same 12 bytes and keeps the last. It starts one byte
    // behind the track's own prefix so as not to find that one, and advances by one byte so that
    // overlapping matches count too.
    const auto automation = [&] {
        std::int64_t last = -1;
        for (auto at = findBytes(brick.bytes, timebase, prefix + 1, static_cast<std::int64_t>(brick.bytes.size())); at >= 0;
             at = findBytes(brick.bytes, timebase, at + 1, static_cast<std::int64_t>(brick.bytes.size())))
            last = at;
        return last;
    }();
    if (automation < 0) throw CPRError(CPRError::Kind::malformed, "the " + what + " has no automation list timebase");
    // With no parts in the list, the record count follows the part count directly, hence partCount
    // + 4.
    brick.tracked = {{"trackPrefix", prefix},     {"partCount", partCount},          {"partOwner", wire - 4},
                     {"recordCount", partCount + 4}, {"automationPrefix", automation}};
    (void)CPRMidiBrickEdits::countTrackEventRecords(brick.bytes, partCount + 8, static_cast<std::int64_t>(brick.bytes.size()));
    return out;
}

}  // namespace

CPRMidiTrackTemplate harvestMidiTrack(std::span<const std::byte> project) {
    return harvestTrack(project, "MMidiTrackEvent", "MIDI track");
}

CPRMidiTrackTemplate harvestInstrumentTrack(std::span<const std::byte> project) {
    auto out = harvestTrack(project, "MInstrumentTrackEvent", "instrument track");
    // Both names are read from the brick, not the project, so the channels of other tracks cannot
    // interfere.
    out.channelId = harvestChannelId(out.brick.bytes);
    out.instrument = harvestInstrumentName(out.brick.bytes);
    return out;
}

TemplatePackEntry toPackEntry(const CPRMidiTrackTemplate& midiTrack, std::string_view sourceName) {
    const bool instrument = midiTrack.trackClass == "MInstrumentTrackEvent";
    TemplatePackEntry entry{.id = std::string(instrument ? kInstrumentTrackTemplateId : kMidiTrackTemplateId),
                            .bytes = midiTrack.brick.bytes,
                            .storage = TemplatePackStorage::zlibBase64};
    entry.sites["declarations"].assign(midiTrack.brick.declarations.begin(), midiTrack.brick.declarations.end());
    // Positions are grouped by class: references {40: A, 90: A, 120: B} become "ref:A" with 40 and
    // 90, and "ref:B" with 120.
    for (const auto& [position, name] : midiTrack.brick.references) entry.sites["ref:" + name].push_back(position);
    for (const auto& [name, position] : midiTrack.brick.tracked) entry.sites[name] = {position};
    entry.patterns["name"].assign(reinterpret_cast<const std::byte*>(midiTrack.savedName.data()),
                                  reinterpret_cast<const std::byte*>(midiTrack.savedName.data()) + midiTrack.savedName.size());
    for (const auto& [name, run] : midiTrack.outsideDeclarations) entry.patterns["decl:" + name] = run;
    const auto text = [](const std::string& t) {
        return std::vector<std::byte>(reinterpret_cast<const std::byte*>(t.data()), reinterpret_cast<const std::byte*>(t.data()) + t.size());
    };
    // A MIDI entry gets neither pattern. For an instrument entry the reader insists on the channel
    // id but accepts a missing instrument name.
    if (instrument) {
        entry.patterns["channelId"] = text(midiTrack.channelId);
        entry.patterns["instrument"] = text(midiTrack.instrument);
    }
    entry.origin = {.session = std::string(sourceName),
                    .note = instrument ? "the first instrument track of the project's track list"
                                       : "the first MIDI track of the project's track list"};
    return entry;
}

CPRMidiTrackTemplate fromPackEntry(const TemplatePackEntry& entry) {
    const auto where = "template '" + entry.id + "'";
    CPRMidiTrackTemplate out;
    out.brick.bytes = entry.bytes;
    const auto size = static_cast<std::int64_t>(entry.bytes.size());
    // A site must leave room for a 4-byte word. In an entry of 100 bytes, position 96 passes and
    // 97 is refused.
    const auto inside = [&](std::int64_t position, const std::string& site) {
        if (position < 0 || position + 4 > size)
            throw CPRError(CPRError::Kind::malformed, where + ": site '" + site + "' at " + std::to_string(position) + " lies outside its " + std::to_string(size) + " bytes");
        return position;
    };
    // Other sites, the landmarks among them, are passed over here; the loop below reads the
    // landmarks.
    for (const auto& [site, positions] : entry.sites) {
        if (site == "declarations") {
            for (const auto p : positions) out.brick.declarations.insert(inside(p, site));
        } else if (site.starts_with("ref:")) {
            for (const auto p : positions) out.brick.references[inside(p, site)] = site.substr(4);
        }
    }
    for (const char* landmark : kLandmarks) {
        const auto found = entry.sites.find(landmark);
        if (found == entry.sites.end() || found->second.size() != 1)
            throw CPRError(CPRError::Kind::malformed, where + " lacks its '" + landmark + "' site");
        out.brick.tracked[landmark] = inside(found->second.front(), landmark);
    }
    const auto name = entry.patterns.find("name");
    if (name == entry.patterns.end()) throw CPRError(CPRError::Kind::malformed, where + " lacks its 'name' pattern");
    out.savedName.assign(reinterpret_cast<const char*>(name->second.data()), name->second.size());
    for (const auto& [pattern, bytes] : entry.patterns)
        if (pattern.starts_with("decl:")) out.outsideDeclarations[pattern.substr(5)] = bytes;
    // The track class is not stored as such but follows from the entry's id. Any other id keeps
    // the struct's default, the MIDI track class.
    if (entry.id == kInstrumentTrackTemplateId) {
        out.trackClass = "MInstrumentTrackEvent";
        const auto channel = entry.patterns.find("channelId");
        if (channel == entry.patterns.end()) throw CPRError(CPRError::Kind::malformed, where + " lacks its 'channelId' pattern");
        out.channelId.assign(reinterpret_cast<const char*>(channel->second.data()), channel->second.size());
        if (const auto instrument = entry.patterns.find("instrument"); instrument != entry.patterns.end())
            out.instrument.assign(reinterpret_cast<const char*>(instrument->second.data()), instrument->second.size());
    }
    return out;
}

}  // namespace CPRMidiTrackTemplates
