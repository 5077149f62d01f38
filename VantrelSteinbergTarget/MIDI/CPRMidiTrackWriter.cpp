/*
 * Writes MIDI and instrument tracks into a project: each track is an edited copy of a template
 * brick, the copies are joined into one block, and the block is spliced in at the end of a track
 * list. Positions handed to the class table and the owner registry are project positions, computed
 * from the place the current brick will take, so a brick must not move once its parts are
 * registered. Class table, owner registry and the identity maxima pass from one track to the next.
 * References are filled in last within a brick, because edits before that still change lengths.
 * Automation follows when the bricks are joined, and corrects the registry for the tracks it
 * pushes back.
 */
#include "VantrelSteinbergTarget/MIDI/CPRMidiTrackWriter.h"

#include "VantrelSteinbergTarget/Automation/CPRTrackAutomation.h"
#include "VantrelSteinbergTarget/Bytes/CPRChannelIdentities.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"
#include "VantrelSteinbergTarget/MIDI/CPRInstrumentRack.h"
#include "VantrelSteinbergTarget/Pool/CPRPoolDeclaration.h"
#include "VantrelSteinbergTarget/Tree/CPRArrangementSetup.h"
#include "VantrelSteinbergTarget/Tree/CPRTrackTree.h"

#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRMidiTrackRouting.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

namespace CPRMidiTracks {

namespace {

using Bytes = std::vector<std::byte>;
using CPRMidiBrickEdits::declarationAt;
using CPRMidiBrickEdits::declarationRun;

std::int64_t length(std::span<const std::byte> bytes) { return static_cast<std::int64_t>(bytes.size()); }

bool isInstrument(const CPRMidiTrackTemplate& midiTrack) { return midiTrack.trackClass == "MInstrumentTrackEvent"; }

// How messages name a track of the kind its description gives.
std::string trackWord(const CPRMidiTrackSpec& track) { return track.kind == "instr" ? "instrument track" : "MIDI track"; }

// Gives the project position of the class's declaration, whether it stands in the project already
// or in a brick written before this one. An empty result tells the caller that the class still has
// to be declared.
std::optional<std::int64_t> declaredIn(const CPRMidiClassTable& classes, const std::string& name) {
    const auto found = classes.declared.find(name);
    if (found == classes.declared.end()) return std::nullopt;
    return found->second;
}

bool declaredInBrickBefore(const CPRMidiBrick& brick, const std::string& name, std::int64_t position) {
    for (const auto at : brick.declarations) {
        // The positions are in ascending order, so the search can stop here. A declaration at or
        // behind `position` is no help, since a reference has to point back to an earlier one.
        if (at >= position) break;
        if (const auto declaration = declarationAt(brick.bytes, at); declaration && declaration->className == name) return true;
    }
    return false;
}

// A channel's settings hold integer attributes; one whose value is -1 reads like a class
// declaration with the attribute after it (CPRObjectIndex::isMinusOneAttributeTail). Such a
// place is the attribute's value, not a class: taken for one, a later track would write a
// reference over it and break its channel's settings.
void dropIntegerValueTails(CPRMidiBrick& brick) {
    std::erase_if(brick.declarations, [&](std::int64_t at) { return CPRObjectIndex::isMinusOneAttributeTail(brick.bytes, at); });
}

// Every wire of the saved name becomes a wire of the track's name.
void rename(CPRMidiBrick& brick, const std::string& savedName, const std::string& name) {
    if (savedName == name) return;
    const auto oldWire = CPRProjectBytes::encodeNameWire(savedName);
    const auto newWire = CPRProjectBytes::encodeNameWire(name);
    std::vector<std::int64_t> hits;
    // Hits are collected before anything is changed, and the search steps over each whole hit so
    // that they cannot overlap.
    for (auto at = findBytes(brick.bytes, oldWire, 0, length(brick.bytes)); at >= 0;
         at = findBytes(brick.bytes, oldWire, at + length(oldWire), length(brick.bytes)))
        hits.push_back(at);
    // Replaced from the last to the first, so that a wire of another length does not shift the
    // hits still to come. With hits at 50 and 200 and a name three bytes longer, changing 200
    // first leaves 50 valid.
    for (auto it = hits.rbegin(); it != hits.rend(); ++it) CPRMidiBrickEdits::replace(brick, *it, length(oldWire), newWire);
}

// The word a reference holds until the block's place in the project is known: already
// shaped as a reference, so that walks over the block's records see one.
constexpr std::uint32_t kUnresolvedReference = 0x8000'0000u;

// A class is declared once per project: a declaration of a class the project already
// declares becomes a reference to it, and base declarations it already holds are dropped.
void referToDeclaredClasses(CPRMidiBrick& brick, const CPRMidiClassTable& classes) {
    const auto starts = CPRMidiBrickEdits::headerStarts(brick);
    // Goes from back to front, because replacing a run moves everything behind it but none of the
    // starts still to be visited.
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
        if (!brick.declarations.contains(*it)) continue;
        // A run is the base declarations followed by the class's own, which is therefore the last
        // entry.
        const auto run = declarationRun(brick.bytes, *it);
        const auto& own = run.back();
        // The whole run shrinks to one 4-byte word: a run of 60 bytes at 200 becomes a word at
        // 200, and what followed it moves up by 56. The header is then entered as a reference, so
        // that resolveReferences fills it in.
        if (declaredIn(classes, own.className)) {
            const auto runLength = own.position + own.length - *it;
            const auto word = bytesUInt32BE(kUnresolvedReference);
            CPRMidiBrickEdits::replace(brick, *it, runLength, Bytes(word.begin(), word.end()));
            brick.references[*it] = own.className;
            continue;
        }
        // The class itself is new here, so its own declaration stays and just the bases in front
        // of it are tested. Removing them from the back keeps the positions of the earlier ones
        // valid.
        for (auto base = run.rbegin() + 1; base != run.rend(); ++base)
            if (declaredIn(classes, base->className)) CPRMidiBrickEdits::replace(brick, base->position, base->length, {});
    }
}

// A reference to a class neither the project nor the brick declares before it becomes
// that class's declaration (with the base declarations the project lacks).
void declareMissingClasses(CPRMidiBrick& brick, const CPRMidiTrackTemplate& midiTrack, const CPRMidiClassTable& classes) {
    // Each change ends the pass and starts a new one: replace alters the map being walked, and a
    // declaration just added may already serve the references behind it. The loop ends after a
    // pass that changes nothing.
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto& [position, name] : brick.references) {
            if (declaredIn(classes, name) || declaredInBrickBefore(brick, name, position)) continue;
            const auto found = midiTrack.outsideDeclarations.find(name);
            // The template keeps bytes just for classes declared outside its brick, so a class
            // found neither there nor in front of this position cannot be written.
            if (found == midiTrack.outsideDeclarations.end())
                throw CPRError(CPRError::Kind::malformed, "MIDI block backref to undeclared class '" + name + "'");
            Bytes run;
            std::vector<std::int64_t> offsets;
            for (const auto& declaration : declarationRun(found->second, 0)) {
                // A base that is already declared in front is left out, but the class's own
                // declaration is always kept. If a base is skipped and the class takes 30 bytes,
                // the run has 30 bytes and the offsets hold a single 0.
                if (declaration.base &&
                    (declaredIn(classes, declaration.className) || declaredInBrickBefore(brick, declaration.className, position)))
                    continue;
                offsets.push_back(length(run));
                run.insert(run.end(), found->second.begin() + declaration.position,
                           found->second.begin() + declaration.position + declaration.length);
            }
            // Copied because `position` refers to a key inside the map that the next call edits.
            const auto at = position;
            CPRMidiBrickEdits::replace(brick, at, 4, run);
            // Entered after the replacement, since the offsets are those of the new bytes.
            for (const auto offset : offsets) brick.declarations.insert(at + offset);
            changed = true;
            break;
        }
    }
}

// Overwrites the 12 prefix bytes where they are, so nothing moves. A first word above 1 shows that
// the landmark no longer points at a timebase, and writing there would destroy other data.
void setTimebase(CPRMidiBrick& brick, const std::string& landmark, const CPRMidiTimebasePrefix& prefix) {
    const auto at = brick.tracked.at(landmark);
    if (at < 0 || at + 12 > length(brick.bytes) || readUInt32BE(brick.bytes, at) > 1)
        throw CPRError(CPRError::Kind::malformed, "MIDI track template: the timebase at its " + landmark + " landmark moved");
    std::copy(prefix.begin(), prefix.end(), brick.bytes.begin() + at);
}

// All runtime ids of the brick shift by the same amount and so keep their distances. With a
// maximum of 5000 and a smallest id of 1200, the shift is 3900, and 1200 and 1230 become 5100 and
// 5130. Without a maximum the ids stay; without ids the maximum passes through unchanged. The
// result is the maximum for the next track.
std::optional<std::int64_t> renumberRuntimeIDs(CPRMidiBrick& brick, std::optional<std::int64_t> maximum) {
    const auto smallest = CPRProjectBytes::minRuntimeID(brick.bytes);
    if (!smallest) return maximum;
    if (maximum) {
        const auto delta = *maximum - *smallest + 100;
        brick.bytes = CPRProjectBytes::shiftRuntimeIDs(brick.bytes, delta);
    }
    return CPRProjectBytes::maxRuntimeID(brick.bytes);
}

// The headers of a part record that goes in at `at`, so that later edits see its objects.
struct PartHeaders {
    // Both members hold offsets in the brick, with the record's place already added, and not
    // offsets in the record.
    std::map<std::int64_t, std::string> references;
    std::set<std::int64_t> declarations;
};

void recordPartHeaders(PartHeaders& headers, std::int64_t at, std::span<const std::byte> record, bool alias) {
    // No marker at the start means the record refers to classes declared earlier. The part event's
    // reference is the first word and, after 8 bytes of header and 26 more, the part's own
    // follows: a record at 500 has them at 500 and 534. A shared copy holds no part object and
    // therefore just the first.
    if (!CPRObjectIndex::isMarkerAt(record, 0)) {
        headers.references[at] = "MMidiPartEvent";
        if (!alias) headers.references[at + 8 + 26] = "MMidiPart";
        return;
    }
    std::int64_t p = 0;
    // Registers every declaration of the run at `from` and returns the offset right behind the
    // last one.
    const auto addRun = [&](std::int64_t from) {
        auto q = from;
        for (const auto& declaration : declarationRun(record, from)) {
            headers.declarations.insert(at + declaration.position);
            q = declaration.position + declaration.length;
        }
        return q;
    };
    p = addRun(0) + 4 + 26;  // the part event's declaration, size and header
    p = addRun(p) + 4;       // the part's declarations and size: its content
    // Steps over the part's name wire and the 17 bytes that follow it to reach the first event
    // class.
    const auto wire = static_cast<std::int64_t>(readUInt32BE(record, p));
    auto q = p + 4 + wire + 12 + 4 + 1;  // the event classes
    // Stops at the first place that is not a declaration, and after eight at the latest.
    for (int i = 0; i < 8; ++i) {
        const auto declaration = declarationAt(record, q);
        if (!declaration) break;
        headers.declarations.insert(at + q);
        // A base declaration is followed directly by the next one; a full declaration has four
        // more bytes behind it.
        q += declaration->length + (declaration->base ? 0 : 4);
    }
}

struct PartsWritten {
    // The number of parts, and the brick offset right behind the last one. With no parts, `end`
    // lies directly behind the part count.
    std::int64_t count = 0;
    std::int64_t end = 0;
};

// The parts go in one after another behind the part count, as one edit of the brick:
// each record is placed where it will lie, and the brick learns their headers once they
// are in (an edit per part moved the whole brick behind it, part after part).
PartsWritten writeParts(CPRMidiBrick& brick, const std::vector<CPRMidiClipSpec>& parts, const CPRMidiTrackSpec& track,
                        const CPRMidiTrackPlacement& placement, CPRMidiClassTable& classes, CPRMidiOwnerRegistry& owners) {
    const bool linear = track.timebase && *track.timebase == "linear";
    const auto prefix = linear ? CPRMidiRecords::linearPrefix() : placement.musicalPrefix;
    const auto countAt = brick.tracked.at("partCount");
    const auto first = countAt + 4;
    auto cursor = first;
    Bytes records;
    PartHeaders headers;
    std::map<std::size_t, std::int64_t> ownerOfIndex;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto& part = parts[i];
        // Looked up again for each part, because the first owner part written in this loop may
        // itself declare the classes.
        const auto partEvent = declaredIn(classes, "MMidiPartEvent");
        const auto partClass = declaredIn(classes, "MMidiPart");
        // A source that already has a part in the project is not written a second time: the new
        // part becomes a shared copy that names the existing owner.
        std::optional<std::int64_t> owner = CPRMidiOwners::lookupMidiOwner(part.sourceID, owners);
        if (owner && !(partEvent && partClass)) throw CPRError(CPRError::Kind::malformed, "a shared-copy alias cannot precede the MIDI declaration");
        // `shares` counts just when the registry knows no owner for the source. The index must lie
        // below the current one and belong to a part written as an owner in this loop, because
        // ownerOfIndex holds no shared copies.
        if (!owner && part.shares) {
            const auto j = *part.shares;
            const auto found = j >= 0 && static_cast<std::size_t>(j) < i ? ownerOfIndex.find(static_cast<std::size_t>(j))
                                                                         : ownerOfIndex.end();
            if (found == ownerOfIndex.end()) throw CPRError(CPRError::Kind::malformed, "MIDI clip '" + part.name + "': 'shares' must reference an earlier clip");
            if (!partEvent) throw CPRError(CPRError::Kind::malformed, "a shared-copy alias cannot be the project's first MIDI part");
            owner = found->second;
        }
        Bytes record;
        if (owner) {
            record = CPRMidiRecords::aliasRecord(part.start, part.length, part.muted, part.sourceOffset, *owner, *partEvent,
                                                 placement.origin);
            // Registered so that writeAutomation can rewrite the reference if the owner moves
            // later.
            CPRMidiOwners::appendAliasRef(placement.base + cursor + static_cast<std::int64_t>(CPRMidiRecords::kAliasReferenceOffset),
                                          *owner, owners);
        } else {
            std::optional<CPRMidiPartClassPositions> referred;
            // With both classes declared the record refers to them. With neither, `referred` stays
            // empty and the record carries the declarations itself. One without the other fits
            // neither form.
            if (partEvent && partClass) referred = CPRMidiPartClassPositions{*partEvent, *partClass};
            else if (partEvent || partClass) throw CPRError(CPRError::Kind::malformed, "MIDI part classes not declared yet");
            record = CPRMidiRecords::encodeMidiPart({.name = part.name, .start = part.start, .length = part.length,
                                                     .sourceOffset = part.sourceOffset, .muted = part.muted,
                                                     .events = part.events, .prefix = prefix, .classes = referred,
                                                     .origin = placement.origin});
        }
        // Must run before the class table is extended below, as that step reads the declarations
        // entered here.
        recordPartHeaders(headers, cursor, record, owner.has_value());
        if (!owner) {
            // The owner's position in the project: with the brick's base at 10000, the part at 300
            // in the brick and the owner 40 bytes into the part, it is 10340. It stays true only
            // if nothing in front of it changes length afterwards.
            const auto position = placement.base + cursor + CPRMidiRecords::ownerOffsetInPart(record);
            ownerOfIndex[i] = position;
            CPRMidiOwners::registerMidiOwner(part.sourceID, position, owners);
            // The first owner part declares the part and event classes for the project.
            for (auto at = headers.declarations.lower_bound(cursor);
                 at != headers.declarations.end() && *at < cursor + length(record); ++at)
                classes.declared.try_emplace(declarationAt(record, *at - cursor)->className, placement.base + *at);
        }
        cursor += length(record);
        records.insert(records.end(), record.begin(), record.end());
    }
    // The template's part count is already 0, so the bytes need no edit.
    if (parts.empty()) return {0, cursor};
    // The insertion point is also where the recordCount landmark stands. Later steps read the
    // record count through that landmark, so it has to end up behind the parts.
    CPRMidiBrickEdits::insert(brick, first, records);
    // Merged after the insertion because these offsets already describe the final layout; merged
    // earlier, they would be moved along with the rest.
    brick.references.merge(headers.references);
    brick.declarations.merge(headers.declarations);
    // `countAt` lies in front of the inserted bytes and is therefore still valid.
    writeUInt32BE(brick.bytes, countAt, static_cast<std::uint32_t>(parts.size()));
    return {static_cast<std::int64_t>(parts.size()), cursor};
}

void put(Bytes& out, std::span<const std::byte> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// What a rebuilt Track Version collection holds besides its bytes: its object headers,
// as offsets into the content.
struct VersionContent {
    Bytes bytes;
    // Each entry pairs the offset of a reference word with the name of the class it must point to.
    std::vector<std::pair<std::int64_t, std::string>> references;
    std::vector<std::int64_t> declarations;
};

// The parts of an inactive version: owner parts in referring form and shared copies.
void writeVersionParts(VersionContent& content, const CPRMidiVersionSpec& version, const CPRMidiTimebasePrefix& prefix,
                       std::int64_t contentPosition, const CPRMidiTrackPlacement& placement, const CPRMidiClassTable& classes,
                       CPRMidiOwnerRegistry& owners) {
    // Unlike writeParts, this never declares classes: the parts here refer to declarations that
    // the main part list or the project supplies.
    const auto partEvent = declaredIn(classes, "MMidiPartEvent");
    const auto partClass = declaredIn(classes, "MMidiPart");
    if (!partEvent || !partClass)
        throw CPRError(CPRError::Kind::malformed, "MIDI track versions: MMidiPart/event classes not declared (the active version must supply the main-content "
             "parts first)");
    // Starts empty for each version, so a `shares` index counts within this version's clips.
    std::map<std::size_t, std::int64_t> ownerOfIndex;
    for (std::size_t j = 0; j < version.clips.size(); ++j) {
        const auto& part = version.clips[j];
        const auto at = static_cast<std::int64_t>(content.bytes.size());
        // `contentPosition` is the project position of the collection's content. With the content
        // at 20000 and 150 bytes written so far, the next part lies at 20150.
        const auto position = contentPosition + at;
        // The track's main parts are registered by now, so a clip with the source of one of them
        // becomes a shared copy of it.
        auto owner = CPRMidiOwners::lookupMidiOwner(part.sourceID, owners);
        if (!owner && part.shares) {
            const auto s = *part.shares;
            const auto found = s >= 0 && static_cast<std::size_t>(s) < j ? ownerOfIndex.find(static_cast<std::size_t>(s))
                                                                         : ownerOfIndex.end();
            if (found == ownerOfIndex.end())
                throw CPRError(CPRError::Kind::malformed, "MIDI version clip '" + part.name + "': 'shares' must reference an EARLIER clip in the same version");
            owner = found->second;
        }
        Bytes record;
        // Both forms begin with the part event's reference. The part object's reference, 34 bytes
        // further on, is added just for an owner.
        content.references.emplace_back(at, "MMidiPartEvent");
        if (owner) {
            record = CPRMidiRecords::aliasRecord(part.start, part.length, part.muted, part.sourceOffset, *owner, *partEvent,
                                                 placement.origin);
            CPRMidiOwners::appendAliasRef(position + static_cast<std::int64_t>(CPRMidiRecords::kAliasReferenceOffset), *owner, owners);
        } else {
            record = CPRMidiRecords::encodeMidiPart({.name = part.name, .start = part.start, .length = part.length,
                                                     .sourceOffset = part.sourceOffset, .muted = part.muted,
                                                     .events = part.events, .prefix = prefix,
                                                     .classes = CPRMidiPartClassPositions{*partEvent, *partClass},
                                                     .origin = placement.origin});
            content.references.emplace_back(at + 8 + 26, "MMidiPart");
            const auto ownerPosition = position + CPRMidiRecords::ownerOffsetInPart(record);
            ownerOfIndex[j] = ownerPosition;
            CPRMidiOwners::registerMidiOwner(part.sourceID, ownerPosition, owners);
        }
        put(content.bytes, record);
    }
}

// The Track Version collections of a block: the objects of that class it holds.
std::vector<CPRMidiObjectSpan> trackVersionCollections(const CPRMidiBrick& brick) {
    std::vector<CPRMidiObjectSpan> collections;
    for (const auto start : CPRMidiBrickEdits::headerStarts(brick)) {
        const auto reference = brick.references.find(start);
        // A header is either a reference, whose class is in the map, or a declaration run, whose
        // last entry names the object's own class.
        const auto name = reference != brick.references.end() ? reference->second : declarationRun(brick.bytes, start).back().className;
        if (name != "MTrackVariationCollection") continue;
        // An object whose extent cannot be read is left out and so does not count as a collection.
        if (const auto object = CPRMidiBrickEdits::objectAt(brick, start)) collections.push_back(*object);
    }
    return collections;
}

// The Track Version collection of the block, rebuilt from the track's versions: the
// active one by name, each inactive one with its own part list.
void writeVersions(CPRMidiBrick& brick, const CPRMidiTrackTemplate& midiTrack, const CPRMidiTrackSpec& track,
                   const CPRMidiTrackPlacement& placement, const CPRMidiClassTable& classes, CPRMidiOwnerRegistry& owners) {
    const auto collections = trackVersionCollections(brick);
    // With none there is nowhere to put the versions, and with several the code could not tell
    // which one is the track's.
    if (collections.size() != 1)
        throw CPRError(CPRError::Kind::malformed, "MIDI track versions: expected one collection instance, found " + std::to_string(collections.size()));
    const auto& collection = collections.front();
    const auto contentAt = collection.contentStart;
    // The content must start with a word of 0x0A or 0 and then a 16-bit 2, six bytes together. The
    // rebuilt content starts with 0x0A whichever of the two words the template had.
    if (collection.end - contentAt < 6 || readUInt16BE(brick.bytes, contentAt + 4) != 2 ||
        (readUInt32BE(brick.bytes, contentAt) != 0x0A && readUInt32BE(brick.bytes, contentAt) != 0))
        throw CPRError(CPRError::Kind::malformed, "MIDI track versions: unexpected collection header");
    const bool linear = track.timebase && *track.timebase == "linear";
    const auto prefix = linear ? CPRMidiRecords::linearPrefix() : placement.musicalPrefix;
    VersionContent content;
    put(content.bytes, std::array{std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0x0A}, std::byte{0}, std::byte{2}});
    ByteSink::appendU32be(content.bytes, static_cast<std::uint32_t>(track.versions.size()));
    // Tells whether the first version can refer to its class or has to declare it. Only
    // declarations in front of the collection count. Once one version has declared the class, the
    // rest refer to it.
    bool variationDeclared =
        declaredIn(classes, "MTrackVariation") || declaredInBrickBefore(brick, "MTrackVariation", contentAt);
    for (std::size_t k = 0; k < track.versions.size(); ++k) {
        const auto& version = track.versions[k];
        if (variationDeclared) {
            content.references.emplace_back(static_cast<std::int64_t>(content.bytes.size()), "MTrackVariation");
            // A placeholder: resolveReferences writes the real word once the positions are final.
            ByteSink::appendU32be(content.bytes, 0);
        } else {
            const auto run = midiTrack.outsideDeclarations.find("MTrackVariation");
            if (run == midiTrack.outsideDeclarations.end()) throw CPRError(CPRError::Kind::malformed, "MIDI track versions: class 'MTrackVariation' not declared");
            // Positions in the stored run become offsets in the content, so they are taken before
            // the run's bytes are appended.
            for (const auto& declaration : declarationRun(run->second, 0))
                content.declarations.push_back(static_cast<std::int64_t>(content.bytes.size()) + declaration.position);
            put(content.bytes, run->second);
            variationDeclared = true;
        }
        const auto sizeAt = static_cast<std::int64_t>(content.bytes.size());
        // Holds the place of the version's size, which is known only after its content. Line by
        // line the content follows, and the end of the loop fills the size in.
        ByteSink::appendU32be(content.bytes, 0);
        put(content.bytes, CPRProjectBytes::encodeNameWire(version.name));
        if (version.isActive) {
            // The active version's parts are in the track's main part list, so a zero word stands
            // here instead of a list of its own.
            ByteSink::appendU32be(content.bytes, 0);
        } else {
            // The list node is always written as a reference. If nothing declares its class,
            // resolveReferences throws.
            content.references.emplace_back(static_cast<std::int64_t>(content.bytes.size()), "MListNode");
            ByteSink::appendU32be(content.bytes, 0);
            const auto listSizeAt = static_cast<std::int64_t>(content.bytes.size());
            ByteSink::appendU32be(content.bytes, 0);
            // The list node carries the track's name; the version's name was written above it.
            put(content.bytes, CPRProjectBytes::encodeNameWire(track.name));
            put(content.bytes, prefix);
            ByteSink::appendU32be(content.bytes, static_cast<std::uint32_t>(version.clips.size()));
            writeVersionParts(content, version, prefix, placement.base + contentAt, placement, classes, owners);
            // A size counts the bytes behind its own field: a field at 20 in content that ends at
            // 75 gets 75 - 20 - 4 = 51.
            writeUInt32BE(content.bytes, listSizeAt, static_cast<std::uint32_t>(length(content.bytes) - listSizeAt - 4));
        }
        // Closes each version with its number, counted from 1 in the order of the list.
        ByteSink::appendU32be(content.bytes, static_cast<std::uint32_t>(k + 1));
        writeUInt32BE(content.bytes, sizeAt, static_cast<std::uint32_t>(length(content.bytes) - sizeAt - 4));
    }
    // Headers of the new content are entered after the replacement, with the collection's start
    // added, because they describe the bytes that have just gone in.
    CPRMidiBrickEdits::replace(brick, contentAt, collection.end - contentAt, content.bytes);
    for (const auto& [at, name] : content.references) brick.references[contentAt + at] = name;
    for (const auto at : content.declarations) brick.declarations.insert(contentAt + at);
}

// The colour ("braF") and hidden ("dihT") records join the track's record list in front
// of its Track Version record, and the list's count grows with them.
void writeTrackRecords(CPRMidiBrick& brick, const CPRMidiTrackSpec& track) {
    Bytes records;
    // Writes one record of 14 bytes: a 4-byte tag, the bytes 0 and 1, and an 8-byte value. The
    // count at the end of the function divides by this size, so a record of another length would
    // spoil it.
    const auto scalar = [&](const char (&tag)[5], std::uint64_t value) {
        for (int i = 0; i < 4; ++i) records.push_back(static_cast<std::byte>(tag[i]));
        records.push_back(std::byte{0});
        records.push_back(std::byte{1});
        const auto word = bytesUInt64BE(value);
        records.insert(records.end(), word.begin(), word.end());
    };
    if (track.colour) {
        // Refused because the conversion to an unsigned 64-bit value would turn -1 into a huge
        // index.
        if (*track.colour < 0)
            throw CPRError(CPRError::Kind::malformed, trackWord(track) + " '" + track.name + "': colour index " + std::to_string(*track.colour) + " is negative");
        scalar("braF", static_cast<std::uint64_t>(*track.colour));
    }
    if (track.hidden) scalar("dihT", 1);
    if (records.empty()) return;
    // The records start directly behind their count, hence the 4 bytes added for the search.
    const auto countAt = brick.tracked.at("recordCount");
    const auto starts = CPRMidiBrickEdits::trackEventRecordStarts(brick.bytes, countAt + 4, length(brick.bytes));
    const auto versions = std::find_if(starts.begin(), starts.end(), [&](std::int64_t at) {
        return std::string_view(reinterpret_cast<const char*>(brick.bytes.data()) + at, 4) == "iCVT";
    });
    if (versions == starts.end()) throw CPRError(CPRError::Kind::malformed, "MIDI track template: its record list holds no Track Version record (iCVT)");
    CPRMidiBrickEdits::insert(brick, *versions, records);
    // Both records together take 28 bytes and raise the count by 2. The count lies in front of the
    // insertion and has not moved.
    writeUInt32BE(brick.bytes, countAt,
                  readUInt32BE(brick.bytes, countAt) + static_cast<std::uint32_t>(records.size() / 14));
}

// The channel of an instrument track stands for its own rack slot: every "IDString" of
// the template's slot id names the track's.
void setRackSlot(CPRMidiBrick& brick, const CPRMidiTrackTemplate& midiTrack, const std::string& slot) {
    if (slot.empty()) throw CPRError(CPRError::Kind::malformed, "instrument track template: no rack slot given for its channel");
    auto found = CPRMidiBrickEdits::textAttributes(brick.bytes, "IDString");
    // An IDString with any other text is not the channel's slot id and keeps its value.
    std::erase_if(found, [&](const auto& a) { return a.text != midiTrack.channelId; });
    if (found.empty()) throw CPRError(CPRError::Kind::malformed, "instrument track template: its channel's rack slot id '" + midiTrack.channelId + "' is gone");
    const auto text = FAttributes::encodeLenstr(slot);
    // From back to front, since the new id may differ in length and would shift the attributes
    // behind it.
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        // The old value is its length word and the bytes it counts: a word of 6 means that 10
        // bytes are replaced.
        const auto oldLength = 4 + static_cast<std::int64_t>(readUInt32BE(brick.bytes, it->value));
        CPRMidiBrickEdits::replace(brick, it->value, oldLength, text);
    }
}

// Bus identities are the project's own: each identity the template's channel holds (one
// per bus, named once per copy of the settings) becomes the next after `maximum`.
std::int64_t renumberBusUIDs(CPRMidiBrick& brick, std::int64_t maximum) {
    std::map<std::int64_t, std::int64_t> fresh;
    for (const auto& attribute : CPRMidiBrickEdits::integerAttributes(brick.bytes, "Bus UID")) {
        // An identity seen before gets the number it was given the first time, so the copies of
        // the settings go on agreeing. With a maximum of 7, the values 3, 4, 3 become 8, 9, 8, and
        // 9 is returned for the next track.
        const auto [it, added] = fresh.try_emplace(attribute.integer, maximum + 1);
        if (added) ++maximum;
        const auto word = bytesUInt64BE(static_cast<std::uint64_t>(it->second));
        std::copy(word.begin(), word.end(), brick.bytes.begin() + attribute.value);
    }
    return maximum;
}

// The first object of the class the brick holds.
std::optional<CPRMidiObjectSpan> firstObjectOfClass(const CPRMidiBrick& brick, std::string_view className) {
    for (const auto start : CPRMidiBrickEdits::headerStarts(brick)) {
        const auto reference = brick.references.find(start);
        const auto name =
            reference != brick.references.end() ? reference->second : declarationRun(brick.bytes, start).back().className;
        if (name != className) continue;
        // If the object's extent cannot be read, the search goes on to the next one of the class.
        if (const auto object = CPRMidiBrickEdits::objectAt(brick, start)) return object;
    }
    return std::nullopt;
}

// The node of an instrument track's mixer channel: the content of its channel object.
std::int64_t instrumentChannelNode(const CPRMidiBrick& brick) {
    if (const auto object = firstObjectOfClass(brick, "MInstrumentTrack")) return object->contentStart;
    throw CPRError(CPRError::Kind::malformed, "instrument block has no MInstrumentTrack mixer owner");
}

// A MIDI track plays its events on its output channel, the last field of the routing its
// channel object opens with. A track that names no channel plays on "Any": each event
// keeps its own channel, as the document's events carry theirs (the template's channel
// would move them all onto one).
void writeOutputChannel(CPRMidiBrick& brick, const CPRMidiTrackSpec& track, CPRBuildReport& report) {
    const auto where = trackWord(track) + " '" + track.name + "': ";
    const auto object = firstObjectOfClass(brick, "MMidiTrack");
    const auto routing = object ? CPRMidiTrackRoutings::read(brick.bytes, object->contentStart, object->end) : std::nullopt;
    // A routing that cannot be read does not stop the build: the track is kept with the template's
    // channel and the report says so.
    if (!routing) {
        report.warnings.push_back(where + "its output channel " +
                                  (track.channel ? std::to_string(*track.channel) : std::string("Any")) +
                                  " is not written (the template's MIDI routing does not read); it plays on the "
                                  "template's channel");
        return;
    }
    auto stored = CPRMidiTrackRoutings::kAnyChannel;
    // The file counts channels from 0, so channel 10 is stored as 9. Numbers outside the range are
    // reported and leave the track on Any.
    if (track.channel && *track.channel >= 1 && *track.channel <= 16) {
        stored = static_cast<std::int32_t>(*track.channel - 1);
    } else if (track.channel) {
        report.warnings.push_back(where + "its output channel " + std::to_string(*track.channel) +
                                  " is outside 1...16; it plays on Any (each event on its own channel)");
    }
    // Overwrites four bytes in place, so it can run after the parts have been registered.
    ByteSink::patchU32be(brick.bytes, static_cast<std::uint64_t>(routing->channelPosition),
                         static_cast<std::uint32_t>(stored), "MIDI output channel");
}

// A muted MIDI track has its mute switch on where the muted tracks of a saved project
// hold it: in the state its channel names itself with and in its routing's switches.
void writeMute(CPRMidiBrick& brick, const CPRMidiTrackSpec& track, CPRBuildReport& report) {
    // An unmuted track leaves the template's switches as they are; the flag is not cleared here.
    if (!track.muted) return;
    const auto flags = CPRMidiTrackRoutings::findChannelStateFlags(brick.bytes);
    const auto object = firstObjectOfClass(brick, "MMidiTrack");
    const auto routing = object ? CPRMidiTrackRoutings::read(brick.bytes, object->contentStart, object->end) : std::nullopt;
    // Both places have to be found before either is written, so the channel's state and the
    // routing cannot end up disagreeing because of this function.
    if (!flags || !routing) {
        report.warnings.push_back(trackWord(track) + " '" + track.name +
                                  "': its mute is not written (the template's MIDI channel holds no mute switch); it plays");
        return;
    }
    const auto state = std::to_integer<std::uint8_t>(brick.bytes[static_cast<std::size_t>(*flags)]);
    // The flag is added to the bits already there, so the other states in the byte survive. The
    // switches below are treated the same way.
    ByteSink::patchU8(brick.bytes, static_cast<std::uint64_t>(*flags),
                      static_cast<std::uint8_t>(state | CPRMidiTrackRoutings::kMutedFlag), "MIDI channel mute");
    ByteSink::patchU32be(brick.bytes, static_cast<std::uint64_t>(routing->channelPosition + 4),
                         routing->switches | CPRMidiTrackRoutings::kMutedFlag, "MIDI track switches");
}

// The instrument channel's output and sends, as the builder writes them: the send folder
// spliced in (the objects around it grow, the positions behind it move).
void writeChannelMixer(CPRMidiBrick& brick, const CPRMidiTrackSpec& track, const CPRChannelMixer& mixer,
                       CPRMidiTrackBlock& block, CPRBuildReport& report) {
    const auto node = instrumentChannelNode(brick);
    // The mixer changes nothing itself; it returns the byte range to replace, the new bytes,
    // warnings and the send slots. An empty range with no bytes means there is nothing to splice.
    auto edit = mixer(brick.bytes, node, track);
    if (edit.end > edit.start || !edit.bytes.empty()) {
        // The range may not begin in front of the channel's content, run backwards or reach beyond
        // the brick.
        if (edit.start < node || edit.end < edit.start || edit.end > length(brick.bytes))
            throw CPRError(CPRError::Kind::malformed, "instrument track '" + track.name + "': its send folder [" +
                                                          std::to_string(edit.start) + ", " + std::to_string(edit.end) +
                                                          ") lies outside its channel");
        CPRMidiBrickEdits::replace(brick, edit.start, edit.end - edit.start, edit.bytes);
    }
    for (auto& warning : edit.warnings) report.warnings.push_back("Track '" + track.name + "': " + warning);
    // Kept for writeAutomation, which runs much later, once all the tracks are joined.
    block.sendSlots = std::move(edit.sendSlots);
}

// Every class reference of the block names its class's declaration in the project.
void resolveReferences(CPRMidiBrick& brick, const CPRMidiTrackPlacement& placement, CPRMidiClassTable& classes) {
    // The brick's own declarations enter the table first, so that references to them can be
    // resolved too. A class that is already known keeps its earlier position. This also passes the
    // declarations on to the tracks that follow.
    for (const auto at : brick.declarations)
        classes.declared.try_emplace(declarationAt(brick.bytes, at)->className, placement.base + at);
    for (const auto& [at, name] : brick.references) {
        const auto declaration = declaredIn(classes, name);
        if (!declaration) throw CPRError(CPRError::Kind::malformed, "MIDI block backref to undeclared class '" + name + "'");
        // Writes over the placeholder word. The position goes in relative to the archive's origin,
        // so any change of length after this point would make the word wrong.
        writeUInt32BE(brick.bytes, at, CPRMidiRecords::classReferenceWord(*declaration, placement.origin));
    }
}

}  // namespace

// The reverse of rackSlotIndex: 0 gives "Synth", 1 gives "Synth 2", 2 gives "Synth 3".
std::string rackSlotId(std::int64_t index) { return index == 0 ? "Synth" : "Synth " + std::to_string(index + 1); }

// Picks the clips of the main part list: the track's own, or those of its active version when it
// has versions. A description that mixes the two, or whose active version is not clear, is refused
// here before any byte is written.
std::vector<CPRMidiClipSpec> mainParts(const CPRMidiTrackSpec& track) {
    if (track.versions.empty()) return track.clips;
    const auto where = trackWord(track) + " '" + track.name + "': ";
    if (track.versions.size() < 2) throw CPRError(CPRError::Kind::malformed, where + "'versions' needs at least 2 versions");
    if (!track.clips.empty()) throw CPRError(CPRError::Kind::malformed, where + "specify clips OR versions, not both");
    const auto active = std::count_if(track.versions.begin(), track.versions.end(), [](const auto& v) { return v.isActive; });
    if (active != 1) throw CPRError(CPRError::Kind::malformed, where + "exactly ONE version must be active");
    const auto& chosen = *std::find_if(track.versions.begin(), track.versions.end(), [](const auto& v) { return v.isActive; });
    if (chosen.clips.empty())
        throw CPRError(CPRError::Kind::malformed, where + "the active version must be non-empty (it supplies the main-content MMidiPart/event declaration)");
    return chosen.clips;
}

std::vector<CPRMidiClipSpec> orderedParts(std::vector<CPRMidiClipSpec> parts) {
    // `shares` names clips by their index, so moving even one clip would make it point to the
    // wrong one.
    if (std::any_of(parts.begin(), parts.end(), [](const auto& p) { return p.shares.has_value(); })) return parts;
    // The first owner part written declares the part and event classes, so a part with events is
    // brought to the front. The others keep their order: A and B empty, C with notes, then D
    // becomes C, A, B, D.
    const auto first = std::find_if(parts.begin(), parts.end(), [](const auto& p) { return !p.events.empty(); });
    if (first != parts.end() && first != parts.begin()) std::rotate(parts.begin(), first, first + 1);
    return parts;
}

// Edits a copy of the template in a fixed order and returns its bytes with the new maxima. It
// takes the plug-in instances out of `placement`, and the caller has to put them back from the
// result and advance the base before the next track.
CPRMidiTrackBlock writeMidiTrack(const CPRMidiTrackTemplate& midiTrack, const CPRMidiTrackSpec& track,
                                 CPRMidiTrackPlacement& placement, CPRMidiClassTable& classes,
                                 CPRMidiOwnerRegistry& owners, CPRBuildReport& report, const CPRChannelMixer* mixer) {
    const auto parts = orderedParts(mainParts(track));
    // A copy, because the same template serves every track of its kind.
    auto brick = midiTrack.brick;
    // Has to come before the class edits, which would otherwise treat these attribute values as
    // declarations and replace them.
    dropIntegerValueTails(brick);
    rename(brick, midiTrack.savedName, track.name);
    CPRMidiTrackBlock block;
    block.busUIDMaximum = placement.busUIDMaximum;
    // Moved, not copied: a copy for each track grew with the instances of the tracks before it.
    block.pluginInstances = std::move(placement.pluginInstances);
    // An instrument track brings its own mixer channel, whose slot, bus identities and plug-in
    // instances would clash with those of the project or of the tracks before it.
    if (isInstrument(midiTrack)) {
        setRackSlot(brick, midiTrack, placement.rackSlot);
        block.busUIDMaximum = renumberBusUIDs(brick, placement.busUIDMaximum);
        for (const auto& id : CPRChannelIdentities::renumberPluginInstances(brick.bytes, block.pluginInstances))
            report.notes.push_back(trackWord(track) + " '" + track.name + "': its plug-in instance '" + id +
                                   "' keeps the template's number, which the project already uses");
    }
    // First the declarations the project already has turn into references, then the references
    // that still lack a declaration receive one. The second step can then judge by what the brick
    // really declares.
    referToDeclaredClasses(brick, classes);
    declareMissingClasses(brick, midiTrack, classes);
    const bool linear = track.timebase && *track.timebase == "linear";
    const auto prefix = linear ? CPRMidiRecords::linearPrefix() : placement.musicalPrefix;
    // The track and its automation list each hold a copy of the timebase, and both must say the
    // same.
    setTimebase(brick, "trackPrefix", prefix);
    setTimebase(brick, "automationPrefix", prefix);
    // Runs while the brick has no parts yet, so the ids shifted are those of the template.
    block.runtimeIDMaximum = renumberRuntimeIDs(brick, placement.runtimeIDMaximum);
    // An instrument channel routes and sends as an audio track's does.
    const bool routed = isInstrument(midiTrack) && mixer && *mixer;
    if (routed) writeChannelMixer(brick, track, *mixer, block, report);
    // The colour and hidden records go in front of the Track Version record before any part
    // is written: a part registered as the owner of its source must not move afterwards.
    writeTrackRecords(brick, track);
    const auto written = writeParts(brick, parts, track, placement, classes, owners);
    if (written.count > 0) {
        // The part-list node holds its parts: its size reaches the end of the last one.
        const auto sizeField = brick.tracked.at("partOwner");
        // Counts from behind the size field to the end of the last part: a field at 100 and an end
        // at 900 give 796. Without parts the template's size stays as it was.
        writeUInt32BE(brick.bytes, sizeField, static_cast<std::uint32_t>(written.end - (sizeField + 4)));
    }
    // Comes after the main parts, because inactive versions refer to the classes and owners that
    // those parts have registered.
    if (!track.versions.empty()) writeVersions(brick, midiTrack, track, placement, classes, owners);
    if (!isInstrument(midiTrack)) {
        writeOutputChannel(brick, track, report);
        writeMute(brick, track, report);
    } else if (track.channel) {
        report.warnings.push_back(trackWord(track) + " '" + track.name + "': its MIDI channel " + std::to_string(*track.channel) +
                                  " is not written; the instrument track keeps the template's channel");
    }
    // The template's mixer channel is written as it is: what the description asks of it
    // otherwise is said.
    const auto where = trackWord(track) + " '" + track.name + "': ";
    // A track that went through the mixer has its sends in the channel already. For the others the
    // report says what was left out, so that nothing is lost silently.
    if (!routed && !track.sends.empty())
        report.notes.push_back(where + std::to_string(track.sends.size()) + " send(s) not written");
    if (routed) {
        // Written into the channel above.
    } else if (track.outputOff) {
        report.notes.push_back(where + "its switched-off output is not written; it plays to the template's output");
    } else if (track.output) {
        report.notes.push_back(where + "its output to '" + *track.output + "' is not written; it plays to the template's output");
    }
    // The last step that depends on positions. What follows only reads the bytes.
    resolveReferences(brick, placement, classes);
    const auto recordCount = brick.tracked.at("recordCount");
    // Counts the records again and compares the result with the stored count, which catches an
    // insertion that did not keep the two in step before the brick leaves this function.
    const auto records = CPRMidiBrickEdits::countTrackEventRecords(brick.bytes, recordCount + 4, length(brick.bytes));
    if (records != static_cast<std::int64_t>(readUInt32BE(brick.bytes, recordCount)))
        throw CPRError(CPRError::Kind::malformed, trackWord(track) + " '" + track.name + "': its record list holds " + std::to_string(records) + " records, its count says " +
             std::to_string(readUInt32BE(brick.bytes, recordCount)));
    block.bytes = std::move(brick.bytes);
    block.partCount = written.count;
    return block;
}

namespace {

// Replaces bytes in a whole project and adjusts the sizes of the containers around them. `extra`
// names size fields that containerSizeFieldsAround does not find because they end exactly at the
// position. A field already in the list is not added again, so that it is corrected just once.
Bytes splice(const Bytes& bytes, std::int64_t position, std::int64_t oldLength, std::span<const std::byte> with,
             std::vector<std::int64_t> extra = {}) {
    auto fields = CPRSplice::containerSizeFieldsAround(bytes, position);
    for (const auto field : extra)
        if (std::find(fields.begin(), fields.end(), field) == fields.end()) fields.push_back(field);
    return CPRSplice::spliceWithFixups(bytes, position, oldLength, with, fields);
}

}  // namespace

// Gives the first free slot behind the highest one named, not the number of instruments: "Synth"
// and "Synth 3" give 3. Gaps are not filled, and without any slot id the result is 0.
std::int64_t rackSlotsNamed(std::span<const std::byte> bytes) {
    std::int64_t slots = 0;
    for (const auto& attribute : CPRMidiBrickEdits::textAttributes(bytes, "IDString"))
        if (const auto index = CPRMidiTrackTemplates::rackSlotIndex(attribute.text)) slots = std::max(slots, *index + 1);
    return slots;
}

// Gathers what the new tracks must respect in the project around them. The Arrangement's end is
// kept as a distance from `insertAt`, to match the declarations behind that place, which are also
// counted from it.
CPRMidiTracksAround midiTracksAround(const CPRParsedFile& parsed, std::int64_t insertAt) {
    const auto root = parsed.arrangementRoot();
    if (!root) throw CPRError(CPRError::Kind::malformed, "the project has no Arrangement archive");
    const std::span<const std::byte> bytes(parsed.data);
    CPRMidiTracksAround around{
        .arrangementStart = root->offset,
        .arrangementBehind = root->extentEnd - insertAt,
        // A musical timebase names the project's tempo and signature tracks, as the hidden
        // track frame record does.
        .musicalPrefix = CPRPoolDeclaration::hiddenTrackFrameOffsets(parsed),
        .runtimeIDMaximum = CPRProjectBytes::maxRuntimeID(bytes),
        .pluginInstances = pluginInstanceIds(bytes),
        // Instrument channels already in the project keep their rack slots; new ones follow.
        .instrumentsBefore = rackSlotsNamed(bytes.subspan(static_cast<std::size_t>(root->offset),
                                                          static_cast<std::size_t>(root->extentEnd - root->offset)))};
    // Searched in the whole project, while the rack slots above are taken from the Arrangement
    // alone.
    for (const auto& attribute : CPRMidiBrickEdits::integerAttributes(bytes, "Bus UID"))
        around.busUIDMaximum = std::max(around.busUIDMaximum, attribute.integer);
    return around;
}

namespace {

// The template of the id, read from the pack the first time it is asked for; none when
// the pack does not hold it.
const std::optional<CPRMidiTrackTemplate>& templateOf(CPRMidiTrackBuild& build, std::string_view id) {
    // A missing template is remembered too, so the pack is searched once per id. The caller holds
    // one returned reference while it asks for the next, so the cache's elements must not move
    // when another is added.
    if (const auto known = build.templates.find(id); known != build.templates.end()) return known->second;
    std::optional<CPRMidiTrackTemplate> read;
    if (const auto* entry = TemplatePacks::findAvailable(build.pack, id)) read = CPRMidiTrackTemplates::fromPackEntry(*entry);
    return build.templates.emplace(std::string(id), std::move(read)).first->second;
}

// A track of the written blocks: where it starts in them, and its channel's class when
// it is an instrument track.
struct BlockOfTrack {
    // Points into the caller's list of tracks, which must outlive this record.
    const CPRMidiTrackSpec* track = nullptr;
    // The offset before any automation is written; writeAutomation adds what it has inserted so
    // far.
    std::int64_t start = 0;
    std::optional<std::string> instrumentClass;
    std::vector<CPRSendSlotAutomation> sendSlots;  // its channel's send lanes
};

// The automation, track by track in the order of the list (the first lane written
// declares its event class, later ones refer to it); each track's lanes move the tracks
// behind it, with their part owners: the registry follows, and a shared copy whose owner
// moved names it again.
void writeAutomation(Bytes& blocks, const std::vector<BlockOfTrack>& written, const CPRSplice::BrickInProject& place,
                     const CPRMidiTracksAround& around, CPRMidiTrackBuild& build) {
    // The total growth from the tracks handled so far. The stored starts are never updated, so it
    // has to be added to each of them.
    std::int64_t moved = 0;
    for (std::size_t index = 0; index < written.size(); ++index) {
        const auto& track = *written[index].track;
        std::int64_t automated = 0;
        // A lane without points does not count as automation.
        for (const auto& [name, points] : track.automationLanes) automated += points.empty() ? 0 : 1;
        const auto& sendSlots = written[index].sendSlots;
        if (automated == 0 && sendSlots.empty()) continue;
        if (!written[index].instrumentClass) {
            build.report.warnings.push_back("MIDI track '" + track.name + "': " + std::to_string(automated) +
                                            " automation lane(s) not written (a MIDI track's channel holds no volume, pan or "
                                            "mute lane the writer knows)");
            continue;
        }
        const auto before = length(blocks);
        // The project position where the next track begins now. With the blocks at 10000, the next
        // start at 400 and 50 bytes inserted so far, it is 10450. For the last track `moved`
        // cancels out and the end of the blocks remains.
        const auto behind = place.start + moved + (index + 1 < written.size() ? written[index + 1].start : before - moved);
        const bool linear = track.timebase && *track.timebase == "linear";
        blocks = CPRTrackAutomation::writeTrackAutomationInBrick(std::move(blocks), place, *written[index].instrumentClass,
                                                                 track.automationLanes,
                                                                 {.trackName = track.name,
                                                                  .trackKind = "instrument",
                                                                  .timebase = linear ? "linear" : "musical",
                                                                  .tempoAnchors = build.timing.tempoAnchors,
                                                                  .defaultBPM = build.timing.tempoBpm,
                                                                  .musicalPrefix = around.musicalPrefix,
                                                                  .sendSlots = sendSlots},
                                                                 build.report, written[index].start + moved);
        const auto growth = length(blocks) - before;
        if (growth != 0) {
            // Owners from `behind` on move by the growth. At a growth of 120, an owner at 10500
            // goes to 10620, and the references of its shared copies are rewritten below. A shared
            // copy is written after its owner, so if the owner lies in these blocks the reference
            // does too.
            CPRMidiOwners::shiftOwnerRegistry(behind, growth, build.owners);
            for (const auto& alias : build.owners.aliases)
                if (alias.ownerPosition >= behind + growth)
                    writeUInt32BE(blocks, alias.referencePosition - place.start,
                                  static_cast<std::uint32_t>(alias.ownerPosition - 4 - place.geometry.archiveBase));
        }
        moved += growth;
    }
}

// Class references count within one archive: the Arrangement's. A class the tracks refer
// to must be declared in it before them; one it declares only after them would be
// declared twice.
struct ArrangementClasses {
    CPRMidiClassTable inFront;            // the first declaration of each class in front of the tracks
    std::set<std::string> declaredLater;  // the classes it declares behind them
};

// Declarations in front carry project positions and are compared with the Arrangement's start;
// those behind carry distances from the insertion point and are compared with its remaining
// length. Declarations of other archives fall away on either side.
ArrangementClasses arrangementClasses(const CPRSplice::BrickInProject& place, const CPRMidiTracksAround& around) {
    ArrangementClasses classes;
    for (const auto& declaration : place.before)
        if (declaration.declarationOffset >= around.arrangementStart)
            classes.inFront.declared.try_emplace(declaration.className, declaration.declarationOffset);
    for (const auto& declaration : place.behind)
        if (declaration.declarationOffset < around.arrangementBehind) classes.declaredLater.insert(declaration.className);
    return classes;
}

}  // namespace

bool holdsTrackVersionCollection(const CPRMidiTrackTemplate& midiTrack) {
    return !trackVersionCollections(midiTrack.brick).empty();
}

// Produces the tracks as one separate block and leaves the project's bytes alone. The owner
// registry already receives positions as if the block stood at `place.start`, so the caller has to
// splice it in exactly there.
CPRMidiTracksWritten writeMidiTracksApart(CPRMidiTrackBuild& build, const std::vector<CPRMidiTrackSpec>& tracks,
                                          const CPRSplice::BrickInProject& place, const CPRMidiTracksAround& around) {
    CPRMidiTracksWritten written;
    if (tracks.empty()) return written;
    auto& report = build.report;
    const bool anyInstrument = std::any_of(tracks.begin(), tracks.end(), [](const auto& t) { return t.kind == "instr"; });
    const std::optional<CPRMidiTrackTemplate> none;
    // The pack is asked for the instrument template just when a track needs one. `none` is a named
    // object because the references here and below may stay bound to it until the function ends.
    const auto& instrumentTrack = anyInstrument ? templateOf(build, CPRMidiTrackTemplates::kInstrumentTrackTemplateId) : none;
    // Which template writes each track: an instrument track without the instrument
    // template keeps its notes on a MIDI track.
    const auto writesAsInstrument = [&](const CPRMidiTrackSpec& t) {
        return t.kind == "instr" && instrumentTrack.has_value();
    };
    // The MIDI template is needed as soon as one track cannot be written as an instrument. A list
    // made up wholly of instrument tracks works with a pack that lacks it.
    const auto& midiTrack = std::all_of(tracks.begin(), tracks.end(), writesAsInstrument)
                                ? none
                                : templateOf(build, CPRMidiTrackTemplates::kMidiTrackTemplateId);
    if (!midiTrack && !std::all_of(tracks.begin(), tracks.end(), writesAsInstrument))
        throw CPRError(CPRError::Kind::malformed, "the " + build.pack.name + " holds no template '" + std::string(CPRMidiTrackTemplates::kMidiTrackTemplateId) +
             "' for MIDI tracks; harvest a pack from a Cubase or Nuendo project that has a MIDI track");

    CPRMidiTrackPlacement placement{.base = place.start,
                                    .origin = place.geometry.archiveBase,
                                    .musicalPrefix = around.musicalPrefix,
                                    .runtimeIDMaximum = around.runtimeIDMaximum,
                                    .busUIDMaximum = around.busUIDMaximum,
                                    .pluginInstances = around.pluginInstances};
    const auto arrangement = arrangementClasses(place, around);
    // A copy that grows with each track, while the original remains for the comparison after the
    // loop.
    auto classes = arrangement.inFront;
    // A shared copy names its owner by position: an owner written earlier must lie before
    // the place the tracks go now (nothing is inserted before it).
    if (build.owners.furthestOwner >= placement.base)
        for (const auto& [source, position] : build.owners.owners)
            if (position >= placement.base)
                throw CPRError(CPRError::Kind::malformed, "MIDI source '" + source + "': its part written earlier lies at byte " +
                                                              std::to_string(position) + ", after the place tracks are appended now (byte " +
                                                              std::to_string(placement.base) + ")");
    std::vector<BlockOfTrack> blocks;
    for (const auto& track : tracks) {
        const bool instrument = writesAsInstrument(track);
        // New instruments take the slots behind those the project has: with two before and none
        // written yet, the index is 2 and the id "Synth 3".
        placement.rackSlot = instrument ? rackSlotId(around.instrumentsBefore + written.instruments) : std::string();
        auto block = writeMidiTrack(instrument ? *instrumentTrack : *midiTrack, track, placement, classes, build.owners,
                                    report, build.channelMixer ? &build.channelMixer : nullptr);
        // The start is taken before the block's bytes are appended, so it is the length of what is
        // there so far.
        blocks.push_back({.track = &track,
                          .start = length(written.bytes),
                          .instrumentClass = instrument ? std::optional(instrumentTrack->trackClass) : std::nullopt,
                          .sendSlots = std::move(block.sendSlots)});
        written.bytes.insert(written.bytes.end(), block.bytes.begin(), block.bytes.end());
        // The next track begins where this one ends. The base and the maxima must be carried over
        // before the next call, or its positions and identities would collide with this track's.
        placement.base += length(block.bytes);
        placement.runtimeIDMaximum = block.runtimeIDMaximum;
        placement.busUIDMaximum = block.busUIDMaximum;
        // Gives back the instances that writeMidiTrack moved out, now with this track's included.
        placement.pluginInstances = std::move(block.pluginInstances);
        if (instrument) {
            ++written.instruments;
            report.notes.push_back("instrument track '" + track.name + "': its own instrument is not written; it plays " +
                                   (instrumentTrack->instrument.empty() ? std::string("the template's instrument")
                                                                        : "'" + instrumentTrack->instrument + "', the template's instrument"));
        } else if (track.kind == "instr") {
            report.notes.push_back("instrument track '" + track.name + "': written as a MIDI track (its notes without an " +
                                   "instrument): the " + build.pack.name + " holds no template '" +
                                   std::string(CPRMidiTrackTemplates::kInstrumentTrackTemplateId) + "'");
        }
    }
    // Only classes the new tracks have added are tested. One that the Arrangement declares behind
    // them would then be declared twice, so the build stops.
    for (const auto& [name, position] : classes.declared)
        if (!arrangement.inFront.declared.contains(name) && arrangement.declaredLater.contains(name))
            throw CPRError(CPRError::Kind::malformed, "MIDI tracks would declare class '" + name + "', which the project declares again after its track list");
    // Left until all tracks are joined, because inserted lanes move the tracks behind them and the
    // correction needs their final order.
    writeAutomation(written.bytes, blocks, place, around, build);
    return written;
}

std::vector<std::byte> appendMidiTracks(std::span<const std::byte> project, const TemplatePack& pack,
                                        const std::vector<CPRMidiTrackSpec>& tracks, CPRBuildReport& report,
                                        std::optional<std::int64_t> intoFolder, CPRMidiOwnerRegistry* buildOwners,
                                        const CPRMidiTrackTiming& timing) {
    Bytes bytes(project.begin(), project.end());
    if (tracks.empty()) return bytes;
    CPRMidiOwnerRegistry ownOwners;
    // Without a registry from the caller, shared copies can refer only to parts written in this
    // call.
    CPRMidiTrackBuild build{.pack = pack, .report = report, .owners = buildOwners ? *buildOwners : ownOwners, .timing = timing};

    // Adds the rows before the project is parsed, because it changes the bytes. Positions from the
    // parse below hold until the splice.
    bytes = CPRArrangementSetup::appendTrackRows(std::move(bytes), static_cast<std::int64_t>(tracks.size()));
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
    const auto list = CPRTrackTree::trackListEnd(parsed, intoFolder);
    CPRSplice::BrickInProject place{.start = list.payloadEnd, .geometry = parsed.geometry};
    for (const auto& declaration : parsed.classDeclarations) {
        if (declaration.declarationOffset < place.start) {
            place.before.push_back(declaration);
            continue;
        }
        // Kept relative to the insertion point, so these positions hold however long the inserted
        // block is: with the start at 5000, a declaration at 5600 is stored as 600.
        auto behind = declaration;
        behind.declarationOffset -= place.start;
        behind.reference -= place.start;
        place.behind.push_back(std::move(behind));
    }
    const auto around = midiTracksAround(parsed, place.start);
    const auto written = writeMidiTracksApart(build, tracks, place, around);
    // The tracks end the list: its own size field does not enclose the insertion point.
    bytes = splice(bytes, list.payloadEnd, 0, written.bytes, {list.ownerSizeOffset});
    // Runs after the splice but uses the offset from the parse, which requires the count to lie in
    // front of the inserted tracks.
    writeUInt32BE(bytes, list.countOffset, static_cast<std::uint32_t>(list.childCount + static_cast<std::int64_t>(tracks.size())));
    // The rack must reach the highest slot in use: two slots before and one new instrument ask for
    // three. Without a new instrument it is left alone.
    if (written.instruments > 0)
        bytes = CPRInstrumentRack::writeInstrumentRack(bytes, around.instrumentsBefore + written.instruments);
    // Runs last, on the bytes as they are returned.
    CPRArrangementSetup::checkArrangementRowsAndLayoutTracks(bytes);
    return bytes;
}

}  // namespace CPRMidiTracks
