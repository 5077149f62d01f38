#include "VantrelSteinbergTarget/Audio/CPRAudioTracks.h"

#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelCore/Platform/PlatformMemory.h"
#include "VantrelSteinbergRead/Container/CPRChunkChain.h"
#include "VantrelSteinbergRead/Container/CPRClassDeclarationScan.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergTarget/Automation/CPRTrackAutomation.h"
#include "VantrelSteinbergTarget/Bytes/CPRChannelIdentities.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"
#include "VantrelSteinbergTarget/Mixer/CPRRoutingRules.h"
#include "VantrelSteinbergTarget/Mixer/CPRSurroundPanners.h"
#include "VantrelSteinbergTarget/Mixer/CPRTrackPanners.h"
#include "VantrelSteinbergTarget/TrackState/CPRTrackState.h"
#include "VantrelSteinbergTarget/Tree/CPRArrangementSetup.h"
#include "VantrelSteinbergTarget/Tree/CPRTrackTree.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace CPRAudioTracks {
namespace {

using Bytes = std::vector<std::byte>;

constexpr std::int64_t kOrigin = kCPRWriterArchiveBase;

Bytes splice(const Bytes& bytes, std::int64_t position, std::int64_t length, std::span<const std::byte> with,
             std::vector<std::int64_t> extra = {}) {
    auto fields = CPRSplice::containerSizeFieldsAround(bytes, position);
    for (const auto field : extra)
        if (std::find(fields.begin(), fields.end(), field) == fields.end()) fields.push_back(field);
    return CPRSplice::spliceWithFixups(bytes, position, length, with, fields);
}

// A brick being written with the words that must name classes, kept current through
// every change of its length.
struct WorkingBrick {
    Bytes bytes;
    std::vector<CPRClipBlocks::ClassSlot> slots;
    std::vector<std::pair<std::int64_t, std::int64_t>> inner;  // word, declaration
    std::vector<std::int64_t> declarations;                     // own inline declarations, ascending

    // Moves what lies at or after `at` (strictly after when `after`) by `delta`.
    void moved(std::int64_t at, std::int64_t delta, bool after) {
        const auto move = [&](std::int64_t& position) {
            if (position > at || (!after && position == at)) position += delta;
        };
        for (auto& slot : slots) move(slot.offset);
        for (auto& [word, declaration] : inner) {
            move(word);
            move(declaration);
        }
        for (auto& declaration : declarations) move(declaration);
    }
    // The brick's class words as the index of its bytes takes them: until the brick is
    // placed they hold no reference, and head its objects by where they lie.
    std::vector<CPRObjectIndex::ClassWord> classWords() const {
        std::vector<CPRObjectIndex::ClassWord> words;
        words.reserve(slots.size() + inner.size());
        for (const auto& slot : slots) words.push_back({slot.offset, slot.className});
        for (const auto& [word, declaration] : inner) {
            const auto declared = CPRObjectIndex::declarationAt(bytes, declaration);
            words.push_back({word, declared ? std::string(CPRObjectIndex::declaredName(bytes, *declared)) : std::string()});
        }
        std::stable_sort(words.begin(), words.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
        return words;
    }
    // Replaces [at, at + oldLength) with the editor over the brick's own index, which grows
    // the objects around it; the words and declarations behind it move with it, and those
    // the replaced bytes held go with them.
    void replace(std::int64_t at, std::int64_t oldLength, const Bytes& with) {
        if (at < 0 || oldLength < 0 || at + oldLength > static_cast<std::int64_t>(bytes.size()))
            throw CPRError(CPRError::Kind::malformed, "track brick edit outside the brick", at);
        const std::int64_t delta = static_cast<std::int64_t>(with.size()) - oldLength;
        const auto inside = [&](std::int64_t position) { return position >= at && position < at + oldLength; };
        std::erase_if(slots, [&](const CPRClipBlocks::ClassSlot& slot) { return inside(slot.offset); });
        std::erase_if(inner, [&](const auto& pair) { return inside(pair.first); });
        auto words = classWords();
        CPRSplice::Editor editor(std::move(bytes), {.origin = kOrigin, .classWords = std::move(words)});
        try {
            editor.replace(at, oldLength, with);
        } catch (...) {
            bytes = std::move(editor).take();
            throw;
        }
        bytes = std::move(editor).take();
        moved(at, delta, true);
    }
};

// One inline declaration of a brick: FF FF FF FF (a class) or FF FF FF FE (a base class
// of the class declared behind it), u32 name length counting the NUL, name, NUL, u16.
struct Declaration {
    std::int64_t position = 0;
    std::int64_t length = 0;
    std::string name;
    bool base = false;
};

Declaration declarationAt(const Bytes& bytes, std::int64_t at) {
    const auto declaration = CPRObjectIndex::declarationAt(bytes, at);
    if (!declaration || declaration->sizeField > static_cast<std::int64_t>(bytes.size()))
        throw CPRError(CPRError::Kind::malformed, "track brick: no class declaration at its recorded declaration", at);
    return {at, declaration->sizeField - at, std::string(CPRObjectIndex::declaredName(bytes, *declaration)), declaration->base};
}

// The brick's declarations grouped as they open objects: base-class declarations, each
// followed straight by the next, then the class's own.
std::vector<std::vector<Declaration>> declarationRuns(const WorkingBrick& brick) {
    std::vector<std::vector<Declaration>> runs;
    for (const auto at : brick.declarations) {
        auto declaration = declarationAt(brick.bytes, at);
        const bool continues = !runs.empty() && runs.back().back().base &&
                               runs.back().back().position + runs.back().back().length == at;
        if (!continues) {
            if (!runs.empty() && runs.back().back().base)
                throw CPRError(CPRError::Kind::malformed, "track brick: a base-class declaration is followed by no class declaration",
                              runs.back().back().position);
            runs.emplace_back();
        }
        runs.back().push_back(std::move(declaration));
    }
    if (!runs.empty() && runs.back().back().base)
        throw CPRError(CPRError::Kind::malformed, "track brick: a base-class declaration is followed by no class declaration", runs.back().back().position);
    return runs;
}

// Class positions by name, the names those of the declarations they are read from: the
// tables are made for every track, and a copy of each name cost more than its look-ups.
// Hashed: they are only asked whether they hold a name and where, and an ordered table
// compared each of the hundred or so names of a track with several others going in.
using ClassPositionsByName = std::unordered_map<std::string_view, std::int64_t, CPRClassNameHash, std::equal_to<>>;

// A class is declared once per archive: the brick's declaration of a class `declared`
// holds becomes a reference word naming it (with its base declarations), a base-class
// declaration of a class `declared` holds is dropped, and the brick's words naming a
// declaration that goes name the project's (bound by name, like its other class words).
void referToDeclaredClasses(WorkingBrick& brick, const ClassPositionsByName& declared) {
    const auto runs = declarationRuns(brick);
    const auto unlinkRange = [&](std::int64_t from, std::int64_t to) {
        for (auto it = brick.inner.begin(); it != brick.inner.end();) {
            if (it->second >= from && it->second < to) {
                brick.slots.push_back({it->first, declarationAt(brick.bytes, it->second).name});
                it = brick.inner.erase(it);
            } else {
                ++it;
            }
        }
        std::erase_if(brick.declarations, [&](std::int64_t at) { return at >= from && at < to; });
    };
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        const auto& own = run->back();
        if (declared.contains(own.name)) {
            const std::int64_t from = run->front().position;
            const std::int64_t to = own.position + own.length;
            unlinkRange(from, to);
            // A reference word until it is bound: the walks that find the objects around
            // later edits take a header only where the word has its top bit set.
            brick.replace(from, to - from, Bytes{std::byte{0x80}, std::byte{0}, std::byte{0}, std::byte{0}});
            brick.slots.push_back({from, own.name});
            continue;
        }
        for (auto base = run->rbegin() + 1; base != run->rend(); ++base) {
            if (!declared.contains(base->name)) continue;
            unlinkRange(base->position, base->position + base->length);
            brick.replace(base->position, base->length, {});
        }
    }
    std::sort(brick.slots.begin(), brick.slots.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
}

// The brick bound as referToDeclaredClasses binds it, kept in `reuse` for the next track
// of the same brick that finds the same of its classes declared: the binding reads no more
// of `declared` than whether each class the brick declares is in it.
WorkingBrick boundBrick(const CPRTrackBrickTemplate& source, const ClassPositionsByName& declared,
                        CPRBoundBricks& reuse) {
    // The bytes compared at once (a comparison of std::byte element by element cost more
    // than the binding it saves).
    const auto same = [&](const CPRTrackBrickTemplate& kept) {
        return kept.bytes.size() == source.bytes.size() &&
               std::memcmp(kept.bytes.data(), source.bytes.data(), source.bytes.size()) == 0 &&
               kept.classReferences == source.classReferences && kept.innerReferences == source.innerReferences &&
               kept.declarations == source.declarations && kept.musicalPrefix == source.musicalPrefix;
    };
    auto entry = std::find_if(reuse.entries.begin(), reuse.entries.end(),
                              [&](const CPRBoundBricks::Entry& kept) { return same(kept.source); });
    const auto plain = [&] {
        WorkingBrick brick{source.bytes, source.classReferences, source.innerReferences, source.declarations};
        std::sort(brick.declarations.begin(), brick.declarations.end());
        return brick;
    };
    // A bound brick is no longer than its source: the edits after binding find the room
    // the binding left, as they do in the source's bytes bound in place.
    const auto copied = [&](const CPRTrackBrickTemplate& bound) {
        WorkingBrick brick{{}, bound.classReferences, bound.innerReferences, bound.declarations};
        brick.bytes.reserve(std::max(source.bytes.size(), bound.bytes.size()));
        brick.bytes.assign(bound.bytes.begin(), bound.bytes.end());
        return brick;
    };
    if (entry == reuse.entries.end()) {
        // The runs are read as the binding reads them, for a broken brick to be refused
        // with the same error.
        CPRBoundBricks::Entry added{.source = source};
        for (const auto& run : declarationRuns(plain()))
            for (const auto& declaration : run) added.names.push_back(declaration.name);
        reuse.entries.push_back(std::move(added));
        entry = std::prev(reuse.entries.end());
    }
    std::vector<bool> found;
    found.reserve(entry->names.size());
    for (const auto& name : entry->names) found.push_back(declared.contains(name));
    for (const auto& bound : entry->bound)
        if (bound.declared == found) return copied(bound.brick);
    auto brick = plain();
    referToDeclaredClasses(brick, declared);
    entry->bound.push_back({std::move(found), {brick.bytes, brick.slots, brick.inner, brick.declarations, {}}});
    return brick;
}

std::uint32_t requireVersionClass(const CPRClasses& classes, const std::string& name) {
    const auto at = CPRBuildState::lookupDeclaredClass(classes, name);
    if (!at) throw CPRError(CPRError::Kind::malformed, "track versions: class '" + name + "' not declared");
    return 0x80000000u | static_cast<std::uint32_t>(*at - kOrigin);
}

// The track's one MTrackVariationCollection rewritten with one MTrackVariation per
// version: the active version's slot is 0 (its clips are the track's own); every other
// version holds an MListNode event list laid out as the track's (its name wire, the
// timebase prefix, the count, the events), its clips placed as the track's are.
void writeTrackVersions(WorkingBrick& brick, std::int64_t trackStart, const CPRAudioTrackSpec& track,
                        const std::array<std::byte, 12>& musicalPrefix,
                        CPRAudioTrackWriter::CPRTrackClipContext& context) {
    std::vector<std::int64_t> collections;
    for (const auto& slot : brick.slots)
        if (slot.className == "MTrackVariationCollection") collections.push_back(slot.offset);
    if (collections.size() != 1)
        throw CPRError(CPRError::Kind::malformed, "track versions: expected one collection instance, found " + std::to_string(collections.size()));
    const std::int64_t bodyStart = collections.front() + 8;
    const auto bodySize = static_cast<std::int64_t>(readUInt32BE(brick.bytes, collections.front() + 4));
    if (bodySize < 6 || bodyStart + bodySize > static_cast<std::int64_t>(brick.bytes.size()) ||
        readUInt16BE(brick.bytes, bodyStart + 4) != 2 ||
        (readUInt32BE(brick.bytes, bodyStart) != 0x0A && readUInt32BE(brick.bytes, bodyStart) != 0))
        throw CPRError(CPRError::Kind::malformed, "track versions: unexpected collection header", trackStart + bodyStart);
    const auto variation = requireVersionClass(context.classes, "MTrackVariation");
    const auto listNode = requireVersionClass(context.classes, "MListNode");
    Bytes linear;
    ByteSink::appendU32be(linear, 1);
    const auto one = bytesUInt64BE(std::bit_cast<std::uint64_t>(1.0));
    linear.insert(linear.end(), one.begin(), one.end());

    Bytes content{std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0x0A}, std::byte{0}, std::byte{2}};
    ByteSink::appendU32be(content, static_cast<std::uint32_t>(track.versions.size()));
    for (std::size_t v = 0; v < track.versions.size(); ++v) {
        const auto& version = track.versions[v];
        Bytes body = CPRProjectBytes::encodeNameWire(version.name);
        if (version.isActive) {
            ByteSink::appendU32be(body, 0);
        } else {
            const std::int64_t listAt = trackStart + bodyStart + static_cast<std::int64_t>(content.size()) + 8 +
                                        static_cast<std::int64_t>(body.size());
            Bytes list;
            ByteSink::appendU32be(list, listNode);
            ByteSink::appendU32be(list, 0);
            const auto wire = CPRProjectBytes::encodeNameWire(track.name);
            list.insert(list.end(), wire.begin(), wire.end());
            if (track.trackTimebase == "musical") list.insert(list.end(), musicalPrefix.begin(), musicalPrefix.end());
            else list.insert(list.end(), linear.begin(), linear.end());
            ByteSink::appendU32be(list, 0);
            CPRAudioTrackWriter::placeTrackClips(list, listAt, track.name, track.trackTimebase, version.clips, context);
            writeUInt32BE(list, 4, static_cast<std::uint32_t>(list.size() - 8));
            body.insert(body.end(), list.begin(), list.end());
        }
        ByteSink::appendU32be(body, static_cast<std::uint32_t>(v + 1));
        ByteSink::appendU32be(content, variation);
        ByteSink::appendU32be(content, static_cast<std::uint32_t>(body.size()));
        content.insert(content.end(), body.begin(), body.end());
    }
    brick.replace(bodyStart, bodySize, content);
}

std::int64_t terminatorOf(const Bytes& brick) {
    const auto wire = CPRProjectBytes::locateTrackNameWire(brick);
    return wire.position + 4 + static_cast<std::int64_t>(wire.name.size());
}

// The format of the bus the track's channel feeds; none when it feeds nothing.
std::optional<std::string> outputFormat(const CPRAudioTrackSpec& track, const CPRTrackRouting& routing) {
    if (track.mainOutputDisconnected) return std::nullopt;
    if (!track.outputName) return routing.defaultOutputFormat;
    const auto found = routing.destinations.find(*track.outputName);
    if (found == routing.destinations.end()) return std::nullopt;
    return found->second.format;
}

bool feedsSurround(const CPRAudioTrackSpec& track, const CPRTrackRouting* routing) {
    if (!routing) return false;
    const auto format = outputFormat(track, *routing);
    return format && *format != "mono" && *format != "stereo";
}

void noteUnwritten(const CPRAudioTrackSpec& track, const CPRTrackRouting* routing, CPRBuildReport& report) {
    const bool routed = routing != nullptr;
    const auto warn = [&](const std::string& what) {
        report.warnings.push_back("Track '" + track.name + "': " + what + " not written (this build of the writer has no brick for it)");
    };
    if (!routed && !track.sends.empty()) warn(std::to_string(track.sends.size()) + " send(s)");
    if (track.pannerParameters && !track.pannerParameters->empty() && !feedsSurround(track, routing))
        warn("its surround panner parameters");
    if (!routed && track.outputName) warn("its output routing to '" + *track.outputName + "'");
    // A channel feeding a surround bus has that bus's panner; a track without surround
    // panner values gets it centred, and a pan off the centre is gone.
    if (feedsSurround(track, routing) && !(track.pannerParameters && !track.pannerParameters->empty())) {
        const bool offCentre = track.panRight ? !(track.pan.value_or(-100.0) == -100.0 && *track.panRight == 100.0)
                                              : track.pan.value_or(0.0) != 0.0;
        if (offCentre)
            report.warnings.push_back("Track '" + track.name + "': its pan not written — its output (" +
                                      *outputFormat(track, *routing) + ") takes the surround panner, written centred");
    }
}

// The channel's main output, sends and a mono track's pan, written before the clips: the
// sends may change the channel's length, and the clips' words count from their place.
void writeChannelMixer(WorkingBrick& brick, const CPRAudioTrackSpec& track, const CPRTrackRouting& routing,
                       CPRBuildReport& report) {
    std::vector<std::pair<std::int64_t, std::string>> references;
    for (const auto& slot : brick.slots) references.emplace_back(slot.offset, slot.className);
    const std::int64_t node = CPRTrackPanners::locateAudioTrackInstance(brick.bytes, references);
    std::optional<std::int64_t> output;
    if (track.mainOutputDisconnected) {
        output = 0;
    } else if (track.outputName) {
        const auto found = routing.destinations.find(*track.outputName);
        if (found == routing.destinations.end())
            throw CPRError(CPRError::Kind::malformed, "track '" + track.name + "': output '" + *track.outputName + "' is not a known bus or group");
        output = found->second.busUID;
    } else {
        output = routing.defaultOutputUID;
    }
    if (output) CPRChannelSends::writeChannelOutputBus(brick.bytes, node, *output);
    if (feedsSurround(track, &routing)) {
        const auto destination = *outputFormat(track, routing);
        const auto multi = routing.multiPanners.find(track.format);
        if (multi == routing.multiPanners.end())
            throw CPRError(CPRError::Kind::malformed, "Track '" + track.name + "': its " + destination + " output needs a MultiPanner for a " +
                          track.format + " channel, which the pack does not hold");
        const auto edit = CPRSurroundPanners::replaceChannelPanner(
            brick.bytes, node,
            CPRSurroundPanners::makeMultiPannerAttribute(multi->second, track.format, destination, track.pannerParameters));
        brick.replace(edit.start, edit.end - edit.start, edit.bytes);
    }
    if (!track.sends.empty()) {
        const auto edit = CPRChannelSends::rewriteSendFolder(brick.bytes, node, track.sends, routing.destinations,
                                                             track.format, routing.plus12Scale, &routing.multiPanners);
        brick.replace(edit.start, edit.end - edit.start, edit.bytes);
        for (const auto& note : edit.notes) report.warnings.push_back("Track '" + track.name + "': " + note);
    }
    // (A channel feeding a surround bus has its MultiPanner instead, named above when it
    // loses a pan.)
    if (track.format == "mono" && track.pan && !feedsSurround(track, &routing))
        CPRChannelSends::writeMonoPannerState(brick.bytes, node, *track.pan);
}

// A plug-in instance every number of whose width the project uses takes a number of
// another width where the brick holds it as a whole text (CPRChannelIdentities), the
// objects around it grown. False when no such place holds it.
bool widenPluginInstance(WorkingBrick& brick, const std::string& instance,
                         std::map<std::string, std::set<std::int64_t>>& inUse) {
    const auto widened = CPRChannelIdentities::widenPluginInstance(brick.bytes, instance, inUse);
    for (auto it = widened.places.rbegin(); it != widened.places.rend(); ++it) brick.replace(*it, widened.oldLength, widened.text);
    return !widened.places.empty();
}

// The track's state (solo, solo safe, hidden, inactive, colour) and notes: the content of
// the track's object (of `bytes`, which lie at project position `start`) given the state
// list's entries and the channel's solo attributes, to replace `length` bytes at
// `position`. None when the track has neither. `declarations` are the project's, by
// offset, as its parse lists them; `references` the plain references the track holds
// that the insertions move. The clip objects the build's pool clips name move with them
// too (a Track Version's clips lie behind the state list's entries, and a later track's
// clip on the same file names the clip object where it now lies).
struct StateEdit {
    std::int64_t position = 0;
    std::int64_t length = 0;
    Bytes content;
    bool inactiveLeftOut = false;  // asked for, on a brick whose state list has no place for it
};

// A track's inactive state its brick does not take (a state list anchored as a Cubase LE
// track's is), by name: the track is written active.
void noteStateLeftOut(const StateEdit& edit, const CPRAudioTrackSpec& track, CPRBuildReport& report) {
    if (edit.inactiveLeftOut)
        report.warnings.push_back("Track '" + track.name +
                                  "': its inactive state not written (its brick's state list has no place for it)");
}

bool writesState(const CPRAudioTrackSpec& track) {
    const auto flags = track.trackState ? CPRSessionSpecs::trackStateFlags(*track.trackState) : 0;
    const auto colour = track.trackState ? track.trackState->colorIndex : std::nullopt;
    return !CPRTrackStates::trackStateIsEmpty(flags, colour) || (track.notes && !track.notes->empty());
}

// What the build keeps naming a track's clips by reference for later writers: the reuse
// events' clip words and the pool's Audio entries. Both follow a clip that moves inside
// its track.
struct KeptClipReferences {
    CPRAudioTrackWriter::CPRPoolClips& poolClips;
    CPRPoolState& pool;
};

StateEdit trackStateEdit(std::span<const std::byte> bytes, std::int64_t start, std::int64_t at, const CPRAudioTrackSpec& track,
                         const std::vector<CPRClassDecl>& declarationList, const CPRGeometry& geometry,
                         std::int64_t arrangementStart, const std::vector<CPRSplice::PlainLocator>& references,
                         KeptClipReferences kept) {
    const auto flags = track.trackState ? CPRSessionSpecs::trackStateFlags(*track.trackState) : 0;
    const auto colour = track.trackState ? track.trackState->colorIndex : std::nullopt;
    const bool hasNotes = track.notes && !track.notes->empty();
    const CPRClassDecl* trackClass = nullptr;
    for (const auto& declaration : declarationList)
        if (declaration.className == "MAudioTrackEvent") {
            trackClass = &declaration;
            break;
        }
    const auto owners = trackClass ? CPRChunkChain::findOwnersOfClass(bytes, at, static_cast<std::int64_t>(bytes.size()),
                                                                      *trackClass, geometry)
                                   : std::vector<CPROwnerOfClass>{};
    if (owners.empty())
        throw CPRError(CPRError::Kind::malformed, "Track '" + track.name + "': the track written at byte " + std::to_string(start + at) + " is not found",
                      start + at);
    const auto& owner = owners.front();
    const std::int64_t bodyStart = start + owner.bodyStart;  // in the project
    Bytes content(bytes.begin() + owner.bodyStart, bytes.begin() + owner.bodyStart + owner.bodySize);
    std::set<std::int64_t> declarations;
    for (const auto& declaration : declarationList) declarations.insert(declaration.declarationOffset - bodyStart);
    Bytes notepad;
    if (hasNotes) {
        // The text buffer's class is referred to when the Arrangement declares it in front
        // of the track, else declared here.
        std::optional<std::int64_t> declared;
        for (const auto& declaration : declarationList)
            if (declaration.className == "UTextEditorBuffer" && declaration.declarationOffset >= arrangementStart &&
                declaration.declarationOffset < bodyStart)
                declared = declaration.declarationOffset;
        // The record counts its reference from the writer's origin; this project counts from its own.
        notepad = CPRTrackStates::buildTrackNotepadRecord(*track.notes, !declared,
                                                          declared.value_or(0) + kOrigin - geometry.archiveBase);
    }
    const auto origin = geometry.archiveBase;
    const std::int64_t bodyEnd = bodyStart + owner.bodySize;
    const bool inactiveLeftOut = track.trackState && track.trackState->inactive &&
                                 CPRTrackStates::planTrackTemplateState(content, flags, colour, notepad).inactiveLeftOut;
    std::vector<CPRTrackStates::CPRStateInsertion> applied;
    (void)CPRTrackStates::normalizeTrackTemplateState(content, 0, flags, colour, declarations, notepad,
                                                      origin - bodyStart, &applied);
    const std::int64_t growth = static_cast<std::int64_t>(content.size()) - owner.bodySize;
    const auto moved = [&](std::int64_t position) {
        if (position >= bodyEnd) return position + growth;
        if (position < bodyStart) return position;
        std::int64_t shifted = position;
        for (const auto& insertion : applied)
            if (bodyStart + insertion.position <= position) shifted += insertion.length;
        return shifted;
    };
    for (const auto& reference : references)
        if (reference.word >= bodyStart && reference.word < bodyEnd)
            writeUInt32BE(content, moved(reference.word) - bodyStart, static_cast<std::uint32_t>(moved(reference.target) - origin));
    for (auto& [key, clip] : kept.poolClips) {
        const std::int64_t target = static_cast<std::int64_t>(clip.clipReference) + origin;
        if (target >= bodyStart && target < bodyEnd) clip.clipReference = static_cast<std::uint32_t>(moved(target) - origin);
    }
    for (auto& entry : kept.pool.entryList) {
        const std::int64_t target = entry.firstValue + origin;
        if (target >= bodyStart && target < bodyEnd) entry.firstValue = moved(target) - origin;
    }
    return {owner.bodyStart, owner.bodySize, std::move(content), inactiveLeftOut};
}

// The track's state and notes written into the track appended at `at` of a finished
// project: its content cut out, given its entries, and spliced back.
Bytes writeTrackState(Bytes bytes, std::int64_t at, const CPRAudioTrackSpec& track,
                      KeptClipReferences kept, CPRBuildReport& report) {
    if (!writesState(track)) return bytes;
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
    // The plain references the track holds (its cluster segments' file words, its reuse
    // events' clip words) are the writer's own here: the splice below replaces the whole
    // track and leaves words inside it alone. The clips of Track Versions lie behind the
    // state list's entries, so their words move with the insertions.
    std::vector<CPRSplice::PlainLocator> references;
    if (!track.versions.empty()) {
        const auto origin = parsed.geometry.archiveBase;
        const auto objects = CPRSplice::listObjects(bytes, origin);
        for (auto list : {CPRSplice::collectSegmentFileReferences(objects, bytes, origin),
                          CPRSplice::collectEventClipReferences(objects, bytes, origin)})
            references.insert(references.end(), list.begin(), list.end());
    }
    const auto root = parsed.arrangementRoot();
    const auto edit = trackStateEdit(bytes, 0, at, track, parsed.classDeclarations, parsed.geometry,
                                     root ? root->offset : std::numeric_limits<std::int64_t>::max(), references, kept);
    noteStateLeftOut(edit, track, report);
    return splice(bytes, edit.position, edit.length, edit.content);
}

// The same for a track brick written apart from its project.
Bytes writeTrackStateInBrick(Bytes brick, const CPRSplice::BrickInProject& place, std::int64_t arrangementStart,
                             const CPRAudioTrackSpec& track, KeptClipReferences kept, CPRBuildReport& report) {
    if (!writesState(track)) return brick;
    // The plain references of its versions' clips: a word naming an object in front of
    // the track keeps its value, so those of the brick alone are the ones that move.
    std::vector<CPRSplice::PlainLocator> references;
    if (!track.versions.empty()) {
        const auto around = CPRSplice::surroundingsOf(place, brick);
        const auto objects = CPRSplice::listBrickObjects(brick, around);
        for (const auto& list : {CPRSplice::collectSegmentFileReferences(objects, brick, around.origin),
                                 CPRSplice::collectEventClipReferences(objects, brick, around.origin)})
            for (const auto& reference : list)
                references.push_back({.word = reference.word + place.start, .target = reference.target + place.start});
    }
    const auto own = CPRSplice::brickDeclarations(place, brick);  // one scan of the brick for both
    const auto edit = trackStateEdit(brick, place.start, 0, track, CPRSplice::declarationsAround(place, brick, &own),
                                     place.geometry, arrangementStart, references, kept);
    noteStateLeftOut(edit, track, report);
    const auto around = CPRSplice::surroundingsOf(place, brick);
    const auto declarations = CPRSplice::brickDeclarationPositions(place, brick, &own);
    return CPRSplice::spliceBrick(std::move(brick), around, declarations, edit.position, edit.length, edit.content);
}

// What a track written at `insertAt` takes from the project around it: the class
// declarations of the project (the track not in it yet, by offset, as its parse lists
// them) and the identities the project uses.
struct TrackSurroundings {
    std::int64_t insertAt = 0;
    std::int64_t archiveBase = 0;
    std::int64_t arrangementStart = 0;
    std::vector<CPRClassDecl> declarations;
    std::optional<std::int64_t> runtimeIDs;  // the largest RuntimeID
    std::int64_t busUIDs = 0;                // the largest Bus UID
    std::map<std::string, std::set<std::int64_t>> pluginInstances;
};

// The speaker codes of a track brick's channel: its first speaker list ("Type", a u32
// count and one u64 code per speaker), the input filter's input arrangement.
std::optional<std::vector<int>> brickSpeakers(const Bytes& brick) {
    static constexpr std::string_view kSpeakerList{"\0\0\0\x05Type\0\0\x02\0\x02", 13};
    const std::span<const std::byte> pattern(reinterpret_cast<const std::byte*>(kSpeakerList.data()), kSpeakerList.size());
    const auto size = static_cast<std::int64_t>(brick.size());
    const auto at = findBytes(brick, pattern, 0, size);
    if (at < 0 || at + 17 > size) return std::nullopt;
    const auto count = static_cast<std::int64_t>(readUInt32BE(brick, at + 13));
    if (count < 1 || count > 16 || at + 17 + 8 * count > size) return std::nullopt;
    std::vector<int> codes;
    for (std::int64_t k = 0; k < count; ++k) codes.push_back(static_cast<int>(readUInt64BE(brick, at + 17 + 8 * k)));
    return codes;
}

// The clips the track plays, as its spec holds them (a copy of every clip of every track
// cost more than the walk of the track's versions).
const std::vector<CPRClipSpec>& activeClips(const CPRAudioTrackSpec& track) {
    if (track.versions.empty()) return track.clips;
    const auto active = std::count_if(track.versions.begin(), track.versions.end(),
                                      [](const CPRVersionSpec& version) { return version.isActive; });
    if (active != 1)
        throw CPRError(CPRError::Kind::malformed, "Track '" + track.name + "': exactly one track version must be active (" + std::to_string(active) +
                      " are)");
    if (!track.clips.empty())
        throw CPRError(CPRError::Kind::malformed, "Track '" + track.name + "': a track with track versions takes its clips from the active one");
    return std::find_if(track.versions.begin(), track.versions.end(), [](const CPRVersionSpec& version) {
               return version.isActive;
           })->clips;
}

// The track's brick, bound to the project around it, to go in at `around.insertAt`: its
// name, timebase, channel, fresh identities, clips, versions, panner and class words.
Bytes trackBrick(const CPRAudioTrackSpec& track, const std::vector<CPRClipSpec>& clips, CPRAudioTrackBuild& build,
                 TrackSurroundings& around) {
    const std::int64_t insertAt = around.insertAt;
    // The writers count references from 232; this project from its own archive base.
    const std::int64_t shift = kOrigin - around.archiveBase;
    const std::int64_t trackStart = insertAt + shift;

    // Class words count within the Arrangement's archive: what it declares in front of the
    // track list is referred to, not declared again.
    ClassPositionsByName declaredBefore;
    ClassPositionsByName firstByName;
    declaredBefore.reserve(around.declarations.size());
    firstByName.reserve(around.declarations.size());
    CPRClasses classes;
    std::set<std::int64_t> declarations;
    // The first declaration of a name is kept; a later one of it makes no entry (a class
    // the Arrangement declares again comes twice, its first and its last declaration).
    for (const auto& declaration : around.declarations) {
        const auto at = declaration.declarationOffset;
        if (at >= around.arrangementStart && at < insertAt) declaredBefore.try_emplace(declaration.className, at);
        firstByName.try_emplace(declaration.className, at);
        (at < insertAt ? classes.declaredBefore : classes.declaredAfter).try_emplace(declaration.className, at + shift);
        // They come by offset: each goes in at the end.
        declarations.insert(declarations.end(), at + shift);
    }
    if (build.bricksByFormat && !build.bricksByFormat->contains(track.format))
        throw CPRError(CPRError::Kind::malformed, "Track '" + track.name + "': no track brick is given for a " + track.format + " audio track");
    const auto& source = build.bricksByFormat ? build.bricksByFormat->at(track.format) : build.stereoTrack;
    // The track's channel is its brick's: a brick of another width would write the track
    // in the brick's format.
    if (const auto speakers = brickSpeakers(source.bytes);
        !speakers || speakers != CPRRoutingRules::busSpeakerCodes(track.format))
        throw CPRError(CPRError::Kind::malformed, "Track '" + track.name + "': a " + track.format +
                      " audio track needs a track brick of that format; the brick handed holds a channel of " +
                      (speakers ? std::to_string(speakers->size()) + " speaker(s)" : std::string("no speaker list")));
    WorkingBrick brick = boundBrick(source, declaredBefore, build.boundBricks);

    // Name, timebase and the musical prefixes of the automation children.
    const auto oldName = CPRProjectBytes::locateTrackNameWire(brick.bytes).name;
    const Bytes oldWire = CPRProjectBytes::encodeNameWire(oldName);
    const Bytes newWire = CPRProjectBytes::encodeNameWire(track.name);
    std::vector<std::int64_t> wires;
    for (auto at = findBytes(brick.bytes, oldWire, 0, static_cast<std::int64_t>(brick.bytes.size())); at >= 0;
         at = findBytes(brick.bytes, oldWire, at + 1, static_cast<std::int64_t>(brick.bytes.size())))
        wires.push_back(at);
    for (auto it = wires.rbegin(); it != wires.rend(); ++it)
        brick.replace(*it, static_cast<std::int64_t>(oldWire.size()), newWire);
    for (auto at = findBytes(brick.bytes, source.musicalPrefix, 0, static_cast<std::int64_t>(brick.bytes.size()));
         at >= 0; at = findBytes(brick.bytes, source.musicalPrefix, at + 1, static_cast<std::int64_t>(brick.bytes.size())))
        std::copy(build.musicalPrefix.begin(), build.musicalPrefix.end(), brick.bytes.begin() + at);
    if (build.routing) writeChannelMixer(brick, track, *build.routing, build.report);
    const std::int64_t terminator = terminatorOf(brick.bytes);
    if (track.trackTimebase == "linear") {
        writeUInt32BE(brick.bytes, terminator + 4, 1);
        const auto one = bytesUInt64BE(std::bit_cast<std::uint64_t>(1.0));
        std::copy(one.begin(), one.end(), brick.bytes.begin() + terminator + 8);
    } else if (track.trackTimebase != "musical") {
        throw CPRError(CPRError::Kind::malformed, "Track '" + track.name + "': unknown timebase '" + track.trackTimebase + "'");
    }

    // Fresh RuntimeIDs, 100 above the project's largest.
    if (const auto smallest = CPRProjectBytes::minRuntimeID(brick.bytes)) {
        const std::int64_t cursor = around.runtimeIDs.value_or(0);
        brick.bytes = CPRProjectBytes::shiftRuntimeIDs(brick.bytes, cursor - *smallest + 100);
    }

    // The bus the channel owns and the plug-ins it carries are one per project: the
    // template's identities become fresh ones (every written track took the same before).
    CPRChannelIdentities::renumberBusUIDs(brick.bytes, around.busUIDs);
    auto& instancesInUse = around.pluginInstances;
    for (const auto& instance : CPRChannelIdentities::renumberPluginInstances(brick.bytes, instancesInUse))
        if (!widenPluginInstance(brick, instance, instancesInUse))
            build.report.notes.push_back("Track '" + track.name + "': its plug-in instance '" + instance +
                                         "' keeps the template's number, which the project already uses");

    // The clips, then a stereo track's panner.
    std::optional<CPRAudioTrackWriter::CPRTrackClipFacts> facts;
    if (build.factsAhead) facts = build.factsAhead->take(track);
    CPRAudioTrackWriter::CPRTrackClipContext context{.classes = classes,
                                                     .declarationPositions = declarations,
                                                     .pool = build.pool,
                                                     .poolClips = build.poolClips,
                                                     .report = build.report,
                                                     .templates = build.clipTemplates,
                                                     .wavMeta = build.wavMeta,
                                                     .tempoBpm = build.tempoBpm,
                                                     .tempoAnchors = build.tempoAnchors,
                                                     .takeRegions = build.takeRegions,
                                                     .recordingTimes = build.recordingTimes,
                                                     .mediaIdentities = build.mediaIdentities,
                                                     .pathForm = build.pathForm,
                                                     .clipFacts = facts ? &*facts : nullptr,
                                                     .boundForm2 = &build.boundForm2};
    const std::int64_t eventsAt = terminator + 20;
    const auto before = static_cast<std::int64_t>(brick.bytes.size());
    CPRAudioTrackWriter::placeTrackClips(brick.bytes, trackStart, track.name, track.trackTimebase, clips, context);
    brick.moved(eventsAt, static_cast<std::int64_t>(brick.bytes.size()) - before, false);
    // The versions lie behind the event list: the clips placed above keep their positions.
    if (!track.versions.empty()) writeTrackVersions(brick, trackStart, track, build.musicalPrefix, context);
    // The stereo panner belongs to a stereo channel; a mono channel keeps its own panner
    // (its type and state say one position, not two). Two positions make it a dual
    // panner; one, or none, the balance panner a stereo channel Cubase saves holds.
    // (A channel on a bus of more than two channels has its MultiPanner instead.)
    if (track.format == "stereo" && !feedsSurround(track, build.routing)) {
        std::vector<std::pair<std::int64_t, std::string>> references;
        for (const auto& slot : brick.slots) references.emplace_back(slot.offset, slot.className);
        const auto node = CPRTrackPanners::locateAudioTrackInstance(brick.bytes, references);
        if (track.panRight)
            CPRTrackPanners::writeStereoPannerState(brick.bytes, node, track.pan.value_or(-100.0), *track.panRight);
        else
            CPRTrackPanners::writeStereoBalanceState(brick.bytes, node, track.pan.value_or(0.0));
    }

    // Class words: the project's declarations (those behind the insertion move with it),
    // the brick's own at their place in the project.
    const auto size = static_cast<std::int64_t>(brick.bytes.size());
    for (const auto& slot : brick.slots) {
        if (const auto found = declaredBefore.find(slot.className); found != declaredBefore.end()) {
            writeUInt32BE(brick.bytes, slot.offset, 0x80000000u | static_cast<std::uint32_t>(found->second + shift - kOrigin));
            continue;
        }
        const auto found = firstByName.find(slot.className);
        if (found == firstByName.end())
            throw CPRError(CPRError::Kind::malformed, "class resolution: required class '" + slot.className + "' is not declared");
        const std::int64_t at = found->second;
        const std::int64_t target = at + shift + (at >= insertAt ? size : 0);
        writeUInt32BE(brick.bytes, slot.offset, 0x80000000u | static_cast<std::uint32_t>(target - kOrigin));
    }
    for (const auto& [word, declaration] : brick.inner)
        writeUInt32BE(brick.bytes, word, 0x80000000u | static_cast<std::uint32_t>(trackStart + declaration - kOrigin));
    return std::move(brick.bytes);
}

CPRTrackAutomation::CPRTrackAutomationContext automationContext(const CPRAudioTrackSpec& track,
                                                                const CPRAudioTrackBuild& build) {
    return {.trackName = track.name,
            .timebase = track.trackTimebase,
            .tempoAnchors = build.tempoAnchors,
            .defaultBPM = build.tempoBpm,
            .musicalPrefix = build.musicalPrefix,
            .sendSlots = build.routing ? sendSlotLanes(track.name, track.format, track.sends, *build.routing, build.report)
                                       : std::vector<CPRSendSlotAutomation>{}};
}

}  // namespace

// The automation lanes of the channel's sends, by slot path: level and on switch under
// "Sends\Slot <n>", pan and right pan under its "\Panner". A send into a bus of more than
// two channels holds a MultiPanner, which those two pan lanes do not address: its pan
// lanes are named in the warnings, its level and switch lanes are written.
std::vector<CPRSendSlotAutomation> sendSlotLanes(const std::string& trackName, const std::string& channelFormat,
                                                 const std::vector<CPRSendWriteSpec>& sends, const CPRTrackRouting& routing,
                                                 CPRBuildReport& report) {
    const auto twoChannel = [](const std::string& format) { return format == "mono" || format == "stereo"; };
    std::vector<CPRSendSlotAutomation> slots;
    for (const auto& send : sends) {
        const auto destination = routing.destinations.find(send.destination);
        const bool multiPanner = destination != routing.destinations.end() &&
                                 !(twoChannel(send.sourceFormat.value_or(channelFormat)) && twoChannel(destination->second.format));
        for (const auto& entry : CPRChannelSends::sendSlotMutations({send})) {
            if (multiPanner && entry.path.ends_with("\\Panner")) {
                report.warnings.push_back("Track '" + trackName + "': the pan automation of send slot " +
                                          std::to_string(send.slot) + " to '" + send.destination +
                                          "' not written (its MultiPanner has no lane for it)");
                continue;
            }
            CPRSendSlotAutomation slot{.slotPath = entry.path};
            for (const auto& lane : entry.lanes) {
                CPRSendSlotLane written{.tag = lane.tag, .kind = lane.kind};
                for (const auto& [seconds, value] : lane.points) written.points.push_back({seconds, value});
                slot.lanes.push_back(std::move(written));
            }
            slots.push_back(std::move(slot));
        }
    }
    return slots;
}

std::vector<CPRClassDecl> declarationsInFront(const std::vector<CPRClassDecl>& declarations, std::int64_t arrangementStart) {
    std::vector<CPRClassDecl> kept;
    std::map<std::string_view, std::pair<std::size_t, std::size_t>> firstAndLast;  // indexes into `declarations`
    for (std::size_t i = 0; i < declarations.size(); ++i) {
        if (declarations[i].declarationOffset < arrangementStart) {
            kept.push_back(declarations[i]);
            continue;
        }
        const auto [entry, added] = firstAndLast.try_emplace(declarations[i].className, i, i);
        if (!added) entry->second.second = i;
    }
    for (const auto& [name, indexes] : firstAndLast) {
        kept.push_back(declarations[indexes.first]);
        if (indexes.second != indexes.first) kept.push_back(declarations[indexes.second]);
    }
    return CPRClassDeclarationScan::sortClassDeclarations(std::move(kept));
}

CPRFrontClasses frontClassesOf(const std::vector<CPRClassDecl>& kept, std::int64_t arrangementStart) {
    CPRFrontClasses classes{.describes = kept.size()};
    for (const auto& declaration : kept) {
        if (declaration.declarationOffset < arrangementStart) continue;
        const auto [entry, added] = classes.lastBeyondFirst.try_emplace(declaration.className);
        if (!added) entry->second = declaration.declarationOffset;
    }
    return classes;
}

namespace {

// The place in `kept` (sorted by offset) of the last declaration of `name` at `offset`, or none.
std::optional<std::size_t> lastDeclarationAt(const std::vector<CPRClassDecl>& kept, std::string_view name, std::int64_t offset) {
    const auto from = std::lower_bound(kept.begin(), kept.end(), offset,
                                       [](const CPRClassDecl& d, std::int64_t k) { return d.declarationOffset < k; });
    const auto to = std::upper_bound(from, kept.end(), offset,
                                     [](std::int64_t k, const CPRClassDecl& d) { return k < d.declarationOffset; });
    for (auto it = to; it != from;)
        if ((--it)->className == name) return static_cast<std::size_t>(it - kept.begin());
    return std::nullopt;
}

}  // namespace

void extendDeclarationsInFront(std::vector<CPRClassDecl>& kept, CPRFrontClasses& classes,
                               const std::vector<CPRClassDecl>& added, std::int64_t arrangementStart) {
    // Behind every kept one and ascending, each added declaration stands after those kept
    // in the order declarationsInFront gives them: the kept ones stay where they are but
    // the last of each class the added ones declare again, and of the added ones those in
    // front of the Arrangement and the first (of a class new to the Arrangement) and the
    // last of each class go in behind them, in their order.
    const bool ascending = std::adjacent_find(added.begin(), added.end(), [](const auto& a, const auto& b) {
                               return a.declarationOffset >= b.declarationOffset;
                           }) == added.end();
    const bool behind = added.empty() || kept.empty() || added.front().declarationOffset > kept.back().declarationOffset;
    const auto plain = [&] {
        kept.insert(kept.end(), added.begin(), added.end());
        kept = declarationsInFront(kept, arrangementStart);
        classes = frontClassesOf(kept, arrangementStart);
    };
    if (classes.describes != kept.size() || !ascending || !behind) return plain();

    std::unordered_map<std::string_view, std::pair<std::size_t, std::size_t>> spans;  // first and last in `added`
    std::vector<bool> keep(added.size(), false);
    for (std::size_t i = 0; i < added.size(); ++i) {
        if (added[i].declarationOffset < arrangementStart) {
            keep[i] = true;
            continue;
        }
        const auto [entry, first] = spans.try_emplace(added[i].className, i, i);
        if (!first) entry->second.second = i;
    }
    // Every kept declaration that goes is found before anything changes: a table out of
    // step with `kept` leaves it to the plain way.
    std::vector<std::size_t> dropped;
    for (const auto& [name, span] : spans) {
        keep[span.second] = true;
        const auto known = classes.lastBeyondFirst.find(name);
        if (known == classes.lastBeyondFirst.end()) {
            keep[span.first] = true;
        } else if (known->second) {
            const auto at = lastDeclarationAt(kept, name, *known->second);
            if (!at) return plain();
            dropped.push_back(*at);
        }
    }
    for (const auto& [name, span] : spans) {
        const auto last = span.first != span.second || classes.lastBeyondFirst.contains(name)
                              ? std::optional<std::int64_t>(added[span.second].declarationOffset)
                              : std::nullopt;
        classes.lastBeyondFirst.insert_or_assign(std::string(name), last);
    }
    if (!dropped.empty()) {
        std::sort(dropped.begin(), dropped.end());
        std::size_t next = 0;
        std::size_t to = dropped.front();
        for (std::size_t from = dropped.front(); from < kept.size(); ++from) {
            if (next < dropped.size() && dropped[next] == from) {
                ++next;
                continue;
            }
            if (to != from) kept[to] = std::move(kept[from]);
            ++to;
        }
        kept.resize(to);
    }
    for (std::size_t i = 0; i < added.size(); ++i)
        if (keep[i]) kept.push_back(added[i]);
    classes.describes = kept.size();
}

CPRTrackBrickTemplate harvestAudioTrackBrick(std::span<const std::byte> project, std::int64_t start,
                                             std::int64_t end, std::int64_t origin) {
    if (start < 0 || end > static_cast<std::int64_t>(project.size()) || end <= start)
        throw CPRError(CPRError::Kind::malformed, "audio track range lies outside the project", start);
    CPRTrackBrickTemplate result;
    result.bytes.assign(project.begin() + start, project.begin() + end);
    // The brick's own declarations: the markers heading its objects (a run of base-class
    // declarations and the class's own up to the size field). The class table of the parse
    // also lists runs of bytes in attribute values that only look like declarations (a
    // 64-bit -1 followed by a name, an object of size 0); those head no object.
    const auto classes = CPRParsedArchive::parseCPRArchive(project).classesByOffset;
    for (const auto& object : CPRSplice::listObjects(project, origin)) {
        if (object.header < start || object.header >= end) continue;
        if (CPRObjectIndex::declaresInline(project, object)) {
            for (auto it = classes.lower_bound(object.header); it != classes.end() && it->first < object.sizeField; ++it)
                result.declarations.push_back(it->first - start);
            continue;
        }
        const auto target = CPRObjectIndex::referenceTarget(project, object.header, origin);
        if (target >= start && target < end)
            result.innerReferences.emplace_back(object.header - start, target - start);
        else if (object.className.empty())
            throw CPRError(CPRError::Kind::malformed, "class reference names no declaration", object.header);
        else
            result.classReferences.push_back({object.header - start, object.className});
    }
    const std::int64_t terminator = terminatorOf(result.bytes);
    if (terminator + 20 > static_cast<std::int64_t>(result.bytes.size()))
        throw CPRError(CPRError::Kind::malformed, "audio track ends before its event list", start + terminator);
    if (const auto events = readUInt32BE(result.bytes, terminator + 16); events != 0)
        throw CPRError(CPRError::Kind::malformed, "audio track holds " + std::to_string(events) + " event(s); a track brick must hold none",
                      start + terminator + 16);
    if (readUInt32BE(result.bytes, terminator + 4) != 0)
        throw CPRError(CPRError::Kind::malformed, "audio track is not on the musical timebase, so it carries no prefix to rebind", start + terminator + 4);
    for (const auto& [word, declaration] : result.innerReferences)
        if (!std::binary_search(result.declarations.begin(), result.declarations.end(), declaration))
            throw CPRError(CPRError::Kind::malformed, "class reference names no declaration the project's class table holds", start + word);
    std::copy(result.bytes.begin() + terminator + 4, result.bytes.begin() + terminator + 16, result.musicalPrefix.begin());
    return result;
}

std::vector<std::byte> appendAudioTrack(std::span<const std::byte> project, const CPRAudioTrackSpec& track,
                                        CPRAudioTrackBuild& build) {
    const auto& clips = activeClips(track);
    noteUnwritten(track, build.routing, build.report);
    Bytes bytes(project.begin(), project.end());

    // The layouts and index rows first: their positions lie behind the track list's end.
    bytes = CPRArrangementSetup::appendTrackRows(std::move(bytes), 1);
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
    const auto list = CPRTrackTree::trackListEnd(parsed, build.intoFolder);
    const std::int64_t insertAt = list.payloadEnd;
    const auto root = parsed.arrangementRoot();
    if (!root) throw CPRError(CPRError::Kind::malformed, "the project has no Arrangement archive");
    TrackSurroundings around{.insertAt = insertAt,
                             .archiveBase = parsed.geometry.archiveBase,
                             .arrangementStart = root->offset,
                             .declarations = parsed.classDeclarations,
                             .runtimeIDs = CPRProjectBytes::maxRuntimeID(bytes),
                             .busUIDs = CPRChannelIdentities::maxBusUID(bytes),
                             .pluginInstances = CPRChannelIdentities::pluginInstanceIds(bytes)};
    const auto brick = trackBrick(track, clips, build, around);

    bytes = splice(bytes, insertAt, 0, brick, {list.ownerSizeOffset});
    writeUInt32BE(bytes, list.countOffset, static_cast<std::uint32_t>(list.childCount + 1));
    bytes = writeTrackState(std::move(bytes), insertAt, track, {build.poolClips, build.pool}, build.report);
    bytes = CPRTrackAutomation::writeTrackAutomation(std::move(bytes), insertAt, "MAudioTrackEvent", track.automationLanes,
                                                     automationContext(track, build), build.report);
    CPRArrangementSetup::checkArrangementRowsAndLayoutTracks(bytes);
    return bytes;
}

CPRAudioTrackRun beginAudioTrackRun(const CPRParsedFile& parsed, std::int64_t insertAt) {
    const auto root = parsed.arrangementRoot();
    if (!root) throw CPRError(CPRError::Kind::malformed, "the project has no Arrangement archive");
    // The declarations in front of the list's end stay; those behind it move with what goes in.
    CPRAudioTrackRun run{.insertAt = insertAt, .arrangementStart = root->offset, .place = {.geometry = parsed.geometry}};
    for (const auto& declaration : parsed.classDeclarations) {
        if (declaration.declarationOffset < insertAt) {
            run.place.before.push_back(declaration);
        } else {
            auto behind = declaration;
            behind.declarationOffset -= insertAt;
            behind.reference -= insertAt;
            run.place.behind.push_back(std::move(behind));
        }
    }
    run.place.before = declarationsInFront(run.place.before, root->offset);
    run.frontClasses = frontClassesOf(run.place.before, root->offset);
    run.runtimeIDs = CPRProjectBytes::maxRuntimeID(parsed.data);
    run.busUIDs = CPRChannelIdentities::maxBusUID(parsed.data);
    // The plug-in instances the project holds (each track takes its own from them).
    run.pluginInstances = CPRChannelIdentities::pluginInstanceIds(parsed.data);
    return run;
}

std::int64_t audioTrackWeight(const CPRAudioTrackSpec& track) {
    auto weight = 1 + static_cast<std::int64_t>(track.clips.size());
    for (const auto& version : track.versions) weight += static_cast<std::int64_t>(version.clips.size());
    return weight;
}

// The paths met so far are found through one array of slots (the low word of a path's
// hash and the path's place among those met), sized once for every clip, where a set
// allocated a node for each path and read, for each path, a node far from its bucket (at
// 300,000 clips 110 ms of the job thread, 50 ms so).
bool mediaPlayedTwice(std::span<const CPRAudioTrackSpec* const> tracks) {
    std::size_t clips = 0;
    for (const auto* track : tracks) {
        clips += track->clips.size();
        for (const auto& version : track->versions) clips += version.clips.size();
    }
    // At most three quarters of the slots are taken.
    std::size_t capacity = 16;
    while (capacity < clips + clips / 3 + 1) capacity *= 2;
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t place = 0;  // the path's place among those met, plus one; 0: free
    };
    std::vector<Slot> slots(capacity);
    std::vector<const std::string*> met;
    met.reserve(clips);
    const std::size_t mask = capacity - 1;
    const auto metBefore = [&](const std::string& path) {
        const auto hash = static_cast<std::uint32_t>(std::hash<std::string>{}(path));
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot& slot = slots[at];
            if (slot.place == 0) {
                met.push_back(&path);
                slot = {hash, static_cast<std::uint32_t>(met.size())};
                return false;
            }
            if (slot.hash == hash && *met[slot.place - 1] == path) return true;
        }
    };
    const auto again = [&](const std::vector<CPRClipSpec>& list) {
        return std::any_of(list.begin(), list.end(), [&](const CPRClipSpec& clip) { return metBefore(clip.mediaPath); });
    };
    return std::any_of(tracks.begin(), tracks.end(), [&](const CPRAudioTrackSpec* track) {
        return again(track->clips) || std::any_of(track->versions.begin(), track->versions.end(),
                                                  [&](const CPRVersionSpec& version) { return again(version.clips); });
    });
}

void expectAudioTracks(CPRAudioTrackRun& run, std::span<const CPRAudioTrackSpec* const> tracks) {
    for (const auto* track : tracks) run.weight += audioTrackWeight(*track);
}

void appendToAudioTrackRun(CPRAudioTrackRun& run, const CPRAudioTrackSpec& track, CPRAudioTrackBuild& build) {
    auto& place = run.place;
    const auto& clips = activeClips(track);
    noteUnwritten(track, build.routing, build.report);
    const std::int64_t start = run.insertAt + static_cast<std::int64_t>(run.bytes.size());
    TrackSurroundings around{.insertAt = start,
                             .archiveBase = place.geometry.archiveBase,
                             .arrangementStart = run.arrangementStart,
                             .declarations = place.before,
                             .runtimeIDs = run.runtimeIDs,
                             .busUIDs = run.busUIDs,
                             .pluginInstances = std::move(run.pluginInstances)};
    for (const auto& declaration : place.behind) {
        auto moved = declaration;
        moved.declarationOffset += start;
        moved.reference += start;
        around.declarations.push_back(std::move(moved));
    }
    auto brick = trackBrick(track, clips, build, around);
    // The instances the track took are the ones its brick now holds, which the run adds
    // when the brick goes in: the run's set is lent to the track, not copied for it (a
    // copy for each track grew with the tracks written before it).
    run.pluginInstances = std::move(around.pluginInstances);
    place.start = start;
    brick = writeTrackStateInBrick(std::move(brick), place, run.arrangementStart, track, {build.poolClips, build.pool},
                                   build.report);
    brick = CPRTrackAutomation::writeTrackAutomationInBrick(std::move(brick), place, "MAudioTrackEvent", track.automationLanes,
                                                            automationContext(track, build), build.report);
    run.weightWritten += audioTrackWeight(track);
    run.audioBytes += brick.size();
    appendBrickToAudioTrackRun(run, brick);
}

namespace {

// No project goes past this size (the build refuses it): no run is sized beyond it.
constexpr double kLargestRun = 1.5e9;

// The capacity a run that outgrows its buffer moves to, to hold `needed` bytes. Each time
// it outgrows its buffer it is copied into pages the kernel must first clear, which costs
// more than the copy, and the old buffer and the copy are held together: with the tracks
// still to be written known, it grows to what it holds and what they take written as the
// audio tracks so far (a run's MIDI tracks and folders are no measure of them), with a
// fourth to spare for the project and the pool's records that go around it (at least
// twofold); else fourfold. What the run does not fill is never touched, so it takes no
// memory; the buffer goes onto large pages, as at 100,000 items the run's first touches of
// small pages were a sixth of the conversion's page faults. At 300,000 items the run's last
// fourfold growth copied 330 MB beside the old buffer, the build's high mark.
std::size_t grownRunCapacity(const CPRAudioTrackRun& run, std::size_t needed) {
    const std::size_t capacity = run.bytes.capacity();
    if (run.weightWritten <= 0 || run.weight <= run.weightWritten) return std::max(needed, 4 * capacity);
    const double rest = static_cast<double>(run.audioBytes) / static_cast<double>(run.weightWritten) *
                        static_cast<double>(run.weight - run.weightWritten);
    const double all = (static_cast<double>(needed) + rest) * 1.25;
    return std::max({needed, 2 * capacity, static_cast<std::size_t>(std::min(all, kLargestRun))});
}

// A run whose buffer reaches this size has its fresh pages made ready this far ahead of
// its end on a thread of their own, while the tracks are written, where the walk met
// each one's clearing in its copy (at 100,000 items a tenth of the run's appends): never
// past what the tracks still to come are expected to take, written as those so far, so
// that the pages a run does not fill stay untouched.
constexpr std::size_t kPagesAheadFrom = std::size_t{32} << 20;
constexpr std::size_t kPagesAhead = std::size_t{16} << 20;

void makePagesReadyAhead(CPRAudioTrackRun& run) {
    if (run.bytes.capacity() < kPagesAheadFrom || run.weightWritten <= 0 || run.weight <= run.weightWritten) return;
    const double rest = static_cast<double>(run.audioBytes) / static_cast<double>(run.weightWritten) *
                        static_cast<double>(run.weight - run.weightWritten);
    const auto expected = run.bytes.size() + static_cast<std::size_t>(std::min(rest, kLargestRun));
    if (!run.pagesAhead) run.pagesAhead = std::make_shared<PlatformMemory::WritablePagesAhead>(kPagesAhead);
    run.pagesAhead->writtenTo(run.bytes.data(), run.bytes.size(), std::min(run.bytes.capacity(), expected));
}

}  // namespace

void appendBrickToAudioTrackRun(CPRAudioTrackRun& run, std::span<const std::byte> brick) {
    auto& place = run.place;
    place.start = run.insertAt + static_cast<std::int64_t>(run.bytes.size());
    // What the next track takes from this one: its declarations and identities.
    const auto own = CPRSplice::brickDeclarations(place, brick);
    if (const auto largest = CPRProjectBytes::maxRuntimeID(brick))
        run.runtimeIDs = std::max(run.runtimeIDs.value_or(*largest), *largest);
    run.busUIDs = std::max(run.busUIDs, CPRChannelIdentities::maxBusUID(brick));
    for (const auto& [plugin, numbers] : CPRChannelIdentities::pluginInstanceIds(brick))
        run.pluginInstances[plugin].insert(numbers.begin(), numbers.end());
    std::set<std::int64_t> behind;
    for (const auto& declaration : place.behind)
        behind.insert(declaration.declarationOffset + static_cast<std::int64_t>(brick.size()));
    const auto offset = static_cast<std::int64_t>(run.bytes.size());
    const auto end = offset + static_cast<std::int64_t>(brick.size());
    for (const auto& reference : CPRSplice::collectBrickBackReferences(brick, CPRSplice::surroundingsOf(place, brick), behind))
        run.behindWords.emplace_back(reference.word + offset, end);
    extendDeclarationsInFront(place.before, run.frontClasses, own, run.arrangementStart);
    if (run.bytes.capacity() - run.bytes.size() < brick.size()) {
        if (run.pagesAhead) run.pagesAhead->stop();
        PlatformMemory::reserveOnLargePages(run.bytes, grownRunCapacity(run, run.bytes.size() + brick.size()));
    }
    run.bytes.insert(run.bytes.end(), brick.begin(), brick.end());
    makePagesReadyAhead(run);
}

std::vector<std::byte> spliceAudioTrackRun(std::vector<std::byte>&& project, CPRAudioTrackRun&& run,
                                           std::int64_t listSizeField, std::size_t room) {
    // One splice for the whole run, with the room asked for behind the joined bytes in the
    // buffer that takes them: the project's own where it has room for the run behind it (a
    // later run, into a project an earlier one left room in), which then must hold the room
    // too, else the run's, which its fourfold growth mostly leaves large enough (a run that
    // filled it is moved to one of the joined size first, as the project would have been).
    // Then the words of each track that name a declaration behind the list move by what
    // went in after the track.
    // The run's buffer is taken below, and may be freed.
    if (run.pagesAhead) run.pagesAhead->stop();
    run.pagesAhead.reset();
    const auto total = static_cast<std::int64_t>(run.bytes.size());
    const auto joined = project.size() + run.bytes.size() + room;
    if (project.capacity() - project.size() >= run.bytes.size()) PlatformMemory::reserveOnLargePages(project, joined);
    else if (run.bytes.capacity() < joined) PlatformMemory::reserveOnLargePages(run.bytes, joined);
    auto fields = CPRSplice::containerSizeFieldsAround(project, run.insertAt);
    if (std::find(fields.begin(), fields.end(), listSizeField) == fields.end()) fields.push_back(listSizeField);
    auto bytes = CPRSplice::spliceInPlaceWithFixups(std::move(project), run.insertAt, 0, std::move(run.bytes), fields);
    for (const auto& [word, trackEnd] : run.behindWords) {
        const auto at = run.insertAt + word;
        writeUInt32BE(bytes, at, readUInt32BE(bytes, at) + static_cast<std::uint32_t>(total - trackEnd));
    }
    return bytes;
}

std::vector<std::byte> appendAudioTracks(std::span<const std::byte> project,
                                         const std::vector<const CPRAudioTrackSpec*>& tracks, CPRAudioTrackBuild& build) {
    Bytes bytes(project.begin(), project.end());
    if (tracks.empty()) return bytes;
    const auto count = static_cast<std::int64_t>(tracks.size());

    // The layouts and index rows of all of them first, then one parse of the project.
    bytes = CPRArrangementSetup::appendTrackRows(std::move(bytes), count);
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
    const auto list = CPRTrackTree::trackListEnd(parsed, build.intoFolder);
    // The tracks one after another, each written where it will lie in the project.
    auto run = beginAudioTrackRun(parsed, list.payloadEnd);
    expectAudioTracks(run, tracks);
    for (const auto* track : tracks) appendToAudioTrackRun(run, *track, build);
    bytes = spliceAudioTrackRun(std::move(bytes), std::move(run), list.ownerSizeOffset);
    writeUInt32BE(bytes, list.countOffset, static_cast<std::uint32_t>(list.childCount + count));
    CPRArrangementSetup::checkArrangementRowsAndLayoutTracks(bytes);
    return bytes;
}

bool holdsTrackVersionCollection(const CPRTrackBrickTemplate& brick) {
    constexpr std::string_view kCollection = "MTrackVariationCollection";
    return std::any_of(brick.classReferences.begin(), brick.classReferences.end(),
                       [&](const CPRClipBlocks::ClassSlot& slot) { return slot.className == kCollection; }) ||
           std::any_of(brick.declarations.begin(), brick.declarations.end(),
                       [&](std::int64_t at) { return declarationAt(brick.bytes, at).name == kCollection; });
}

}  // namespace CPRAudioTracks
