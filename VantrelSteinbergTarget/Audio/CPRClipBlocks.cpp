#include "VantrelSteinbergTarget/Audio/CPRClipBlocks.h"

#include "VantrelCore/Model/QRBMediaClassifier.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergTarget/Audio/CPRClipBlockFields.h"
#include "VantrelSteinbergTarget/Audio/CPRClipEvents.h"
#include "VantrelSteinbergTarget/Audio/CPRMediaFacts.h"
#include "VantrelSteinbergTarget/Audio/CPRRecordedClips.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

namespace CPRClipBlocks {
namespace {

using Bytes = std::vector<std::byte>;

constexpr std::int64_t kOrigin = kCPRWriterArchiveBase;

// The classes of the objects a clip block is walked by (compared as views: a comparison
// with a C string measures it first).
constexpr std::string_view kEventClass = "MAudioEvent";
constexpr std::string_view kClipClass = "PAudioClip";
constexpr std::string_view kRegionMarkerClass = "MRegionMarker";
constexpr std::string_view kPathClass = "FNPath";
constexpr std::string_view kGridClass = "PGridDefinition";
// The classes of which a clip block holds one object each (see instanceSizeField).
constexpr std::string_view kClusterClass = "AudioCluster";
constexpr std::string_view kAudioFileClass = "AudioFile";
constexpr std::string_view kSegmentClass = "AClusterSegment";
constexpr std::string_view kInstanceClasses[] = {kClusterClass, kAudioFileClass, kSegmentClass};

CPRError failure(const std::string& message, std::optional<std::int64_t> at = std::nullopt) {
    return CPRError(CPRError::Kind::malformed, at ? message + " (byte " + std::to_string(*at) + ")" : message, at);
}

std::int64_t size(const Bytes& bytes) { return static_cast<std::int64_t>(bytes.size()); }

std::uint32_t word(std::span<const std::byte> bytes, std::int64_t at) {
    if (at < 0 || at + 4 > static_cast<std::int64_t>(bytes.size())) throw failure("clip block ends inside a field", at);
    return readUInt32BE(bytes, at);
}

std::int64_t wireEnd(const Bytes& bytes, std::int64_t at) {
    const std::int64_t end = at + 4 + word(bytes, at);
    if (end > size(bytes)) throw failure("clip block wire runs past the block", at);
    return end;
}

// Whether a class declaration of the object's own class (FF FF FF FF) starts at `at`.
bool declaresAt(const Bytes& bytes, std::int64_t at) {
    const auto declaration = CPRObjectIndex::declarationAt(bytes, at);
    return declaration && !declaration->base;
}

// The class name declared by the run of declarations at `marker` (base classes, then the
// object's own).
std::string declaredName(const Bytes& bytes, std::int64_t marker) {
    const auto declaration = CPRObjectIndex::runDeclarationAt(bytes, marker);
    if (!declaration) throw failure("class declaration runs past the block", marker);
    return std::string(CPRObjectIndex::declaredName(bytes, *declaration));
}

// The block's objects: its class words (the template's slots) head objects by where they
// lie, since the block cut from its project cannot tell them from data, and its
// declarations by their shape.
struct BlockIndex {
    std::vector<CPRObjectIndex::ClassWord> words;
    CPRObjectIndex::Index index;
};

BlockIndex indexOf(const Bytes& bytes, const std::vector<ClassSlot>& slots) {
    BlockIndex result;
    result.words.reserve(slots.size());
    for (const auto& slot : slots) result.words.push_back({slot.offset, slot.className});
    const auto byPosition = [](const auto& a, const auto& b) { return a.position < b.position; };
    if (!std::is_sorted(result.words.begin(), result.words.end(), byPosition))
        std::stable_sort(result.words.begin(), result.words.end(), byPosition);
    result.index = CPRObjectIndex::index(
        bytes, {.origin = kOrigin, .classWords = std::span<const CPRObjectIndex::ClassWord>(result.words)});
    return result;
}

// The size field and class of the object whose header starts at `at`: a run of
// declarations, or a class word of the template.
struct Header {
    std::int64_t sizeField = 0;
    std::string_view className;  // the walk's, which outlives the header
};
Header headerAt(const Bytes& bytes, const CPRObjectIndex::Index& objects, std::int64_t at) {
    const auto* object = CPRObjectIndex::objectStartingAt(objects, bytes, at);
    if (!object) throw failure("clip block has no object header where one must start", at);
    return {object->sizeField, object->className};
}

// The size field of the block's one object of a class: declared inline, or headed by the
// template's only class word naming that class.
std::int64_t instanceSizeField(const Bytes& bytes, const CPRObjectIndex::Index& objects, std::string_view name) {
    for (const auto& object : objects.objects)
        if (object.className == name && CPRObjectIndex::declaresInline(bytes, object)) return object.sizeField;
    std::optional<std::int64_t> found;
    for (const auto& object : objects.objects) {
        if (object.className != name) continue;
        if (found) throw failure("clip block holds more than one " + std::string(name) + " object", object.header);
        found = object.sizeField;
    }
    if (!found) throw failure("clip block has no " + std::string(name) + " object");
    return *found;
}

// The FNPath record whose size field is at `sizeField`: file-name wire, 4-byte type, two
// wires, format wire, 6 bytes, then the directory wire, with which the object ends.
void describeFNPath(const Bytes& bytes, std::int64_t sizeField, CPRClipBlockLayout& layout) {
    const std::int64_t content = sizeField + 4;
    const std::int64_t end = content + word(bytes, sizeField);
    const std::int64_t fileType = wireEnd(bytes, content);
    const std::int64_t format = wireEnd(bytes, wireEnd(bytes, fileType + 4));
    const std::int64_t directory = wireEnd(bytes, format) + 6;
    if (wireEnd(bytes, directory) != end) throw failure("FNPath record does not end with its directory wire", sizeField);
    layout.fnPathSizeFields.push_back(sizeField);
    layout.fileNameWires.push_back(content);
    layout.fileTypes.push_back(fileType);
    layout.formatWires.push_back(format);
    layout.directoryWires.push_back(directory);
}

Bytes needle(std::uint32_t length, std::string_view name) {
    Bytes bytes;
    const auto count = bytesUInt32BE(length);
    bytes.insert(bytes.end(), count.begin(), count.end());
    for (const char c : name) bytes.push_back(static_cast<std::byte>(c));
    bytes.push_back(std::byte{0});
    return bytes;
}

// The "StretchPreset" attribute's name and the type word its value follows.
Bytes stretchPresetNeedle() {
    Bytes stretch;
    for (const char c : std::string_view("StretchPreset")) stretch.push_back(static_cast<std::byte>(c));
    stretch.insert(stretch.end(), {std::byte{0}, std::byte{0}, std::byte{0x12}});
    return stretch;
}

std::int64_t uniqueOccurrence(const Bytes& bytes, const Bytes& pattern) {
    const std::int64_t first = findBytes(bytes, pattern, 0, size(bytes));
    if (first < 0) return -1;
    return findBytes(bytes, pattern, first + 1, size(bytes)) >= 0 ? -2 : first;
}

// The objects of a block by its walk.
struct IndexedObjects {
    const Bytes& bytes;
    const CPRObjectIndex::Index& index;
    Header headerAt(std::int64_t at) const { return CPRClipBlocks::headerAt(bytes, index, at); }
    std::int64_t instanceSizeField(std::string_view name) const { return CPRClipBlocks::instanceSizeField(bytes, index, name); }
};

// Reads the layout of a block from its bytes and the objects `objects` finds in them
// (their headers by position, and the one object of a class). Throws CPRError naming the
// byte where the block does not have the expected shape.
template <class Objects>
CPRClipBlockLayout describeWith(const Bytes& block, const std::vector<ClassSlot>& classReferences, const Objects& objects) {
    CPRClipBlockLayout layout;
    const Header event = objects.headerAt(0);
    if (event.className != kEventClass) throw failure("clip block does not start with an MAudioEvent object", 0);
    layout.eventSizeField = event.sizeField;
    const std::int64_t eventContent = event.sizeField + 4;
    layout.times = eventContent + 2;
    const Header clip = objects.headerAt(eventContent + 26);
    if (clip.className != kClipClass) throw failure("clip event holds no PAudioClip object", eventContent + 26);
    layout.clipSizeField = clip.sizeField;
    layout.clipNameWire = clip.sizeField + 4;
    layout.listCount = wireEnd(block, layout.clipNameWire) + 12;
    // The list holds the take regions of a recorded clip; hit points are never written.
    std::int64_t listEnd = layout.listCount + 4;
    for (std::uint32_t k = 0, count = word(block, layout.listCount); k < count; ++k) {
        const Header marker = objects.headerAt(listEnd);
        if (marker.className != kRegionMarkerClass)
            throw failure("clip block lists a " + std::string(marker.className) + " object, not only region markers", listEnd);
        listEnd = marker.sizeField + 4 + word(block, marker.sizeField);
        layout.regionMarkers.push_back(marker.sizeField + 4);
    }
    const Header path = objects.headerAt(listEnd);
    if (path.className != kPathClass) throw failure("clip holds no FNPath record behind its list", listEnd);
    describeFNPath(block, path.sizeField, layout);
    for (const auto& slot : classReferences)
        if (slot.className == kPathClass && slot.offset + 4 != path.sizeField) describeFNPath(block, slot.offset + 4, layout);
    layout.umidSlot = wireEnd(block, layout.fnPathSizeFields.front());
    static const Bytes kCollection = needle(5, "AUID");
    const std::int64_t collection = uniqueOccurrence(block, kCollection);
    if (collection == -2) throw failure("ambiguous AUID attribute collection");
    if (collection < 12) throw failure("clip block lacks its AUID attribute collection");
    layout.attributesReference = collection + 9 + 2;
    const std::int64_t r = layout.attributesReference;
    if (word(block, r + 8) != 1 || word(block, r + 12) != 4 || r + 20 > size(block) ||
        block[r + 16] != std::byte{'U'} || block[r + 17] != std::byte{'I'} || block[r + 18] != std::byte{'D'})
        throw failure("clip AUID attribute intro mismatch", r);
    layout.uidWire = r + 28;
    wireEnd(block, layout.uidWire);
    layout.clusterContent = objects.instanceSizeField(kClusterClass) + 4;
    layout.audioFileSizeField = objects.instanceSizeField(kAudioFileClass);
    layout.segmentContent = objects.instanceSizeField(kSegmentClass) + 4;
    layout.eventNameWire = CPRClipEvents::locateLastNameWire(block);
    if (layout.eventNameWire <= layout.segmentContent) throw failure("clip event has no name behind its clip");
    layout.gain = wireEnd(block, layout.eventNameWire) + 4;
    if (layout.gain + 4 > size(block)) throw failure("clip event ends before its gain", layout.gain);
    return layout;
}

CPRClipBlockLayout describeIndexed(const Bytes& block, const std::vector<ClassSlot>& classReferences,
                                   const CPRObjectIndex::Index& objects) {
    return describeWith(block, classReferences, IndexedObjects{block, objects});
}

std::uint32_t referenceTo(std::int64_t absolute, std::string_view what) {
    const std::int64_t value = absolute - kOrigin;
    if (value < 0 || value > 0x7FFFFFFF)
        throw failure("a reference to " + std::string(what) + " at byte " + std::to_string(absolute) +
                      " does not fit a reference word");
    return static_cast<std::uint32_t>(value);
}

// Replaces `oldLength` bytes at `at` by `replacement` with the editor: the block's class
// words (its slots) head its objects, those around the position grow, and the slots behind
// it move (an insertion moves an object that started where it goes in; a slot the
// replaced bytes held goes with them).
// The editor of a block whose class words are its slots (by position), with the walk of
// the block when the caller has one (the editor takes it where it still holds).
CPRSplice::Editor blockEditor(Bytes block, std::vector<ClassSlot>& slots, std::optional<CPRObjectIndex::Index> walked = std::nullopt) {
    const auto byOffset = [](const ClassSlot& a, const ClassSlot& b) { return a.offset < b.offset; };
    if (!std::is_sorted(slots.begin(), slots.end(), byOffset)) std::stable_sort(slots.begin(), slots.end(), byOffset);
    std::vector<CPRObjectIndex::ClassWord> words;
    words.reserve(slots.size());
    for (const auto& slot : slots) words.push_back({slot.offset, slot.className});
    CPRSplice::Editor::Setup setup{.origin = kOrigin, .classWords = std::move(words)};
    if (walked) return CPRSplice::Editor(std::move(block), std::move(setup), std::move(*walked));
    return CPRSplice::Editor(std::move(block), std::move(setup));
}

// One edit of the block through its editor; a failed edit names the byte it was made at.
void replaceThrough(CPRSplice::Editor& editor, std::int64_t at, std::int64_t oldLength, std::span<const std::byte> replacement) {
    if (at < 0 || oldLength < 0 || at + oldLength > static_cast<std::int64_t>(editor.bytes().size()))
        throw failure("clip block edit outside the block", at);
    try {
        editor.replace(at, oldLength, replacement);
    } catch (const CPRError& error) {
        throw failure(std::string("clip block edit: ") + error.what(), at);
    }
}

// The slots where the editor's edits have left them.
std::vector<ClassSlot> slotsOf(const CPRSplice::Editor& editor) {
    std::vector<ClassSlot> slots;
    slots.reserve(editor.classWords()->size());
    for (const auto& word : *editor.classWords()) slots.push_back({word.position, word.className});
    return slots;
}

void replaceInBlock(Bytes& block, std::vector<ClassSlot>& slots, std::int64_t at, std::int64_t oldLength,
                    const Bytes& replacement) {
    if (at < 0 || oldLength < 0 || at + oldLength > size(block)) throw failure("clip block edit outside the block", at);
    auto editor = blockEditor(std::move(block), slots);
    try {
        replaceThrough(editor, at, oldLength, replacement);
    } catch (const CPRError&) {
        block = std::move(editor).take();
        throw;
    }
    slots = slotsOf(editor);
    block = std::move(editor).take();
}

// The walk of a block written from the template, its class words written: the template's
// walk where the block's editor proves it still is the block's (a class word written may
// read as part of a header), else a walk of the block.
CPRObjectIndex::Index walkOfBlock(Bytes& block, const std::vector<ClassSlot>& slots, const CPRClipBlockTemplate& clipTemplate) {
    if (clipTemplate.walk) {
        std::vector<ClassSlot> ordered = slots;
        auto editor = blockEditor(std::move(block), ordered, *clipTemplate.walk);
        std::optional<CPRObjectIndex::Index> proven;
        if (editor.holdsIndex()) proven = editor.index();
        block = std::move(editor).take();
        if (proven) return std::move(*proven);
    }
    return indexOf(block, slots).index;
}

void checkRequest(const CPRClipBlockRequest& request) {
    const auto finite = [&](double value, const char* what) {
        if (!std::isfinite(value))
            throw failure(std::string("clip of '") + request.mediaPath + "': " + what + " must be a finite number");
    };
    finite(request.position, "the position");
    finite(request.length, "the length");
    finite(request.sourceOffset, "the source offset");
    finite(request.poolValue, "the pool value");
    const double linear = std::pow(10.0, request.gainDb / 20.0);
    if (!std::isfinite(request.gainDb) || !std::isfinite(static_cast<float>(linear)))
        throw failure("clip of '" + request.mediaPath + "': a gain of " + std::to_string(request.gainDb) +
                      " dB cannot be stored");
}

// Both forms: class words, times, media facts, gain, names, identity, runtime
// identifiers, pool value and the segment's file reference. `form2` adds the inline
// PGridDefinition declaration and the stretch preset reference.
// The attribute list of a recorded clip, as Cubase saves one: no "GridDef" (nor an
// "OrigPath": a recorded file has no original elsewhere), and a "SyncPoint" holding the
// file's sample rate. The list is sorted by name; a missing SyncPoint goes in front of
// the first "Warp ..." attribute.
void convertRecordedAttributes(Bytes& block, std::vector<ClassSlot>& slots, double sampleRate) {
    const std::int64_t auid = uniqueOccurrence(block, needle(5, "AUID"));
    if (auid < 4) throw failure("recorded clip lacks its unique AUID attribute");
    std::int64_t count = word(block, auid - 4);
    if (uniqueOccurrence(block, needle(9, "OrigPath")) != -1)
        throw failure("the clip template carries an \"OrigPath\" attribute, which a recorded clip cannot hold");
    if (const std::int64_t grid = uniqueOccurrence(block, needle(8, "GridDef")); grid != -1) {
        if (grid < auid) throw failure("recorded clip attribute list holds GridDef more than once or before AUID", grid);
        const auto span = CPRClipBlockFields::patchForm2GridDef(block);
        std::erase_if(slots, [&](const ClassSlot& slot) { return slot.offset >= grid && slot.offset < span.valueEnd; });
        replaceInBlock(block, slots, grid, span.valueEnd - grid, {});
        --count;
    }
    const auto rate = std::llround(sampleRate);
    if (!std::isfinite(sampleRate) || rate < 1 || rate > 0xFFFFFFFFLL)
        throw failure("a recorded clip's sync point needs a sample rate that fits 32 bits");
    const Bytes syncName = needle(10, "SyncPoint");
    const std::int64_t sync = uniqueOccurrence(block, syncName);
    if (sync == -2) throw failure("recorded clip attribute list holds SyncPoint more than once");
    if (sync >= 0) {
        if (sync + 24 > size(block) || word(block, sync + 14) >> 16 != 1u)
            throw failure("recorded clip SyncPoint attribute is not an integer", sync);
        writeUInt32BE(block, sync + 20, static_cast<std::uint32_t>(rate));
    } else {
        std::int64_t at = -1;
        for (const char* next : {"Warp Overlap", "Warp Precision", "Warp Variance"}) {
            at = uniqueOccurrence(block, needle(static_cast<std::uint32_t>(std::string_view(next).size() + 1), next));
            if (at >= 0) break;
        }
        if (at < auid) throw failure("recorded clip attribute list has no place for its SyncPoint");
        Bytes record = syncName;
        for (const auto b : {0x00, 0x01, 0x00, 0x00, 0x00, 0x00}) record.push_back(static_cast<std::byte>(b));
        const auto value = bytesUInt32BE(static_cast<std::uint32_t>(rate));
        record.insert(record.end(), value.begin(), value.end());
        replaceInBlock(block, slots, at, 0, record);
        ++count;
    }
    writeUInt32BE(block, auid - 4, static_cast<std::uint32_t>(count));
}

// The recorded clip's take regions, one MRegionMarker object each, at the start of the
// clip's (empty) region list.
void writeTakeRegions(Bytes& block, std::vector<ClassSlot>& slots, const CPRClasses& classes, std::int64_t blockBase,
                      const CPRClipBlockRequest& request) {
    const auto regions = CPRRecordedClips::scaledTakeRegions(request.takeRegions, request.wav.sampleRate);
    const auto layout = describeClipBlock(block, slots);
    const std::int64_t countAt = CPRRecordedClips::poolClipRegionCountOffset(block, layout.clipNameWire);
    std::optional<std::int64_t> declared = CPRBuildState::lookupDeclaredClass(classes, "MRegionMarker");
    if (declared && *declared >= blockBase) declared.reset();
    const auto records = CPRRecordedClips::buildRegionMarkerRecords(declared, blockBase + countAt + 4, regions);
    replaceInBlock(block, slots, countAt + 4, 0, records.bytes);
    for (const auto word : records.referenceWords) slots.push_back({countAt + 4 + word, "MRegionMarker"});
    std::sort(slots.begin(), slots.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
    writeUInt32BE(block, countAt, static_cast<std::uint32_t>(regions.size()));
}

// The block's own declarations of its objects' classes (not those of base classes), in
// order: one scan of the block serves every slot.
std::vector<CPRProjectBytes::ClassDeclarationAt> ownDeclarations(const Bytes& block) {
    auto declarations = CPRProjectBytes::scanClassDeclarations(block);
    std::erase_if(declarations, [&](const auto& declaration) { return !declaresAt(block, declaration.position); });
    return declarations;
}

// The block's own declaration of a slot's class, ahead of the slot, or none: a clip that
// declares a class names it by reference from there on (the FNPath of its "OrigPath").
std::optional<std::int64_t> ownDeclaration(const std::vector<CPRProjectBytes::ClassDeclarationAt>& declarations,
                                           const ClassSlot& slot) {
    std::optional<std::int64_t> found;
    for (const auto& declaration : declarations)
        if (declaration.position < slot.offset && declaration.name == slot.className) found = declaration.position;
    return found;
}

// The content of the FNPath record `k` of the layout written for a media file: its
// file-name wire, file type (the block's own when the identity has none), format wire,
// the six bytes behind that as the block holds them, and its directory wire.
Bytes fnPathContent(const Bytes& block, const CPRClipBlockLayout& layout, std::size_t k, std::span<const std::byte> fileName,
                    std::span<const std::byte> directory, const CPRMediaIdentity& identity) {
    const auto append = [](Bytes& to, std::span<const std::byte> bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); };
    const auto part = [&](std::int64_t from, std::int64_t to) {
        return std::span<const std::byte>(block).subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    };
    Bytes content;
    content.reserve(fileName.size() + directory.size() + identity.format.size() + 64);
    append(content, fileName);
    append(content, identity.fileType.empty() ? part(layout.fileTypes[k], layout.formatWires[k]) : identity.fileType);
    append(content, identity.format);
    append(content, part(wireEnd(block, layout.formatWires[k]), layout.directoryWires[k]));
    append(content, directory);
    return content;
}

// The class words `classes` resolve the template's class references to, in their order
// (none: a class the block declares itself, resolved once the block has its final layout,
// or a grid definition a form-2 block declares), and whether the block declares its grid
// definition. Throws CPRError naming a class that is not declared.
struct ResolvedWords {
    std::vector<std::optional<std::uint32_t>> words;
    bool declaresGrid = false;
};
ResolvedWords resolvedWords(const CPRClipBlockTemplate& clipTemplate, const CPRClasses& classes, bool form2) {
    // The template's own declarations are the block's until its edits.
    std::optional<std::vector<CPRProjectBytes::ClassDeclarationAt>> scanned;
    if (!clipTemplate.declarations) scanned = ownDeclarations(clipTemplate.bytes);
    const auto& templateDeclarations = clipTemplate.declarations ? *clipTemplate.declarations : *scanned;
    ResolvedWords result;
    result.words.reserve(clipTemplate.classReferences.size());
    for (const auto& slot : clipTemplate.classReferences) {
        auto& word = result.words.emplace_back();
        if (ownDeclaration(templateDeclarations, slot)) continue;
        const auto declaration = CPRBuildState::lookupDeclaredClass(classes, slot.className);
        if (form2 && slot.className == kGridClass && !declaration) {
            result.declaresGrid = true;
            continue;
        }
        if (!declaration)
            throw CPRError(CPRError::Kind::malformed,
                           "class resolution: required class '" + slot.className + "' is not declared");
        if (slot.offset < 0 || slot.offset + 4 > size(clipTemplate.bytes))
            throw failure("class reference slot outside the block", slot.offset);
        word = 0x80000000u | referenceTo(*declaration, slot.className);
    }
    return result;
}

// Where a block's edits go in the bytes `placed` was read from, in the order writeBlock
// lists its splices: the clip's name wire, the event's name wire, the UMID text slot and
// the "UID" wire (each replaced whole), then the content of each FNPath record from its
// file-name wire to the end of its directory wire.
struct EditSite {
    std::int64_t at = 0;
    std::optional<std::int64_t> length;  // none: the wire's own
};
std::vector<EditSite> editSites(const Bytes& bytes, const CPRClipBlockLayout& placed) {
    std::vector<EditSite> sites = {{placed.clipNameWire, std::nullopt},
                                   {placed.eventNameWire, std::nullopt},
                                   {placed.umidSlot, std::nullopt},
                                   {placed.uidWire, std::nullopt}};
    sites.reserve(sites.size() + placed.fnPathSizeFields.size());
    for (std::size_t k = 0; k < placed.fnPathSizeFields.size(); ++k)
        sites.push_back({placed.fileNameWires[k], wireEnd(bytes, placed.directoryWires[k]) - placed.fileNameWires[k]});
    return sites;
}

// Whether bytes put into a block could head an object of its walk (its class words are
// given, so only a declaration marker can). Searched by memchr.
bool holdsHeaderByte(std::span<const std::byte> bytes) {
    return !bytes.empty() && std::memchr(bytes.data(), 0xFF, bytes.size()) != nullptr;
}

// The edits of the binding's blocks (see CPRBoundClipEdits), or none where its editor
// does not keep its walk through an edit of each site putting back the bytes there (the
// last site first, as a block's edits go), where sites overlap or hold a class word or a
// size field, or where a site does not lie in the bytes. An edit that puts in other bytes
// without a header byte keeps the walk as that one does: it changes no header, and the
// objects around it keep some content. Never throws.
std::optional<CPRBoundClipEdits> editsOf(const CPRBoundClipBlock& bound) {
    if (!bound.editor || !bound.editor->holdsIndex()) return std::nullopt;
    const auto n = size(bound.bytes);
    CPRBoundClipEdits edits;
    try {
        const auto sites = editSites(bound.bytes, bound.layout);
        for (std::size_t k = 0; k < sites.size(); ++k) {
            const std::int64_t at = sites[k].at;
            if (at < 0 || at + 4 > n) return std::nullopt;
            const std::int64_t oldLength = sites[k].length ? *sites[k].length : static_cast<std::int64_t>(word(bound.bytes, at)) + 4;
            if (oldLength <= 0 || oldLength > n - at) return std::nullopt;
            edits.sites.push_back({.splice = k, .at = at, .oldLength = oldLength});
        }
    } catch (const CPRError&) {
        return std::nullopt;
    }
    std::sort(edits.sites.begin(), edits.sites.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
    for (std::size_t i = 1; i < edits.sites.size(); ++i)
        if (edits.sites[i - 1].at + edits.sites[i - 1].oldLength > edits.sites[i].at) return std::nullopt;
    const auto inSite = [&](std::int64_t from, std::int64_t length) {
        return std::any_of(edits.sites.begin(), edits.sites.end(),
                           [&](const auto& site) { return from + length > site.at && from < site.at + site.oldLength; });
    };
    edits.slots = bound.templateReferences;
    std::stable_sort(edits.slots.begin(), edits.slots.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
    for (const auto& slot : edits.slots)
        if (inSite(slot.offset, 4)) return std::nullopt;
    CPRSplice::Editor probe = *bound.editor;
    std::vector<std::vector<std::int64_t>> around(edits.sites.size());
    try {
        for (std::size_t i = edits.sites.size(); i-- > 0;) {
            const auto& site = edits.sites[i];
            around[i] = probe.enclosingSizeFields(site.at);
            probe.replace(site.at, site.oldLength,
                          std::span<const std::byte>(bound.bytes).subspan(static_cast<std::size_t>(site.at),
                                                                          static_cast<std::size_t>(site.oldLength)));
            if (!probe.holdsIndex()) return std::nullopt;
        }
    } catch (const CPRError&) {
        return std::nullopt;
    }
    for (const auto& fields : around) edits.sizeFields.insert(edits.sizeFields.end(), fields.begin(), fields.end());
    std::sort(edits.sizeFields.begin(), edits.sizeFields.end());
    edits.sizeFields.erase(std::unique(edits.sizeFields.begin(), edits.sizeFields.end()), edits.sizeFields.end());
    for (const auto field : edits.sizeFields)
        if (field < 0 || field + 4 > n || inSite(field, 4)) return std::nullopt;
    try {
        for (const auto name : kInstanceClasses)
            edits.instances.emplace_back(std::string(name), instanceSizeField(bound.bytes, bound.walk, name));
    } catch (const CPRError&) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < edits.sites.size(); ++i)
        for (const auto field : around[i])
            edits.sites[i].sizeFields.push_back(static_cast<std::size_t>(
                std::lower_bound(edits.sizeFields.begin(), edits.sizeFields.end(), field) - edits.sizeFields.begin()));
    return edits;
}

// The objects of a block joined from a binding's bytes (see joinedBlock): those of the
// binding's walk, where the growth of each site (in the order of the sites) has moved them.
struct MovedObjects {
    const CPRBoundClipBlock& bound;
    const std::vector<std::int64_t>& growth;

    // The position in the bound bytes of the block's byte `at`; none for a byte a site put in.
    std::optional<std::int64_t> before(std::int64_t at) const {
        std::int64_t shift = 0;
        const auto& sites = bound.edits->sites;
        for (std::size_t i = 0; i < sites.size(); ++i) {
            if (at < sites[i].at + shift) break;
            if (at < sites[i].at + shift + sites[i].oldLength + growth[i]) return std::nullopt;
            shift += growth[i];
        }
        return at - shift;
    }
    // Where a position of the bound bytes outside the sites lies in the block.
    std::int64_t after(std::int64_t position) const {
        std::int64_t shift = 0;
        const auto& sites = bound.edits->sites;
        for (std::size_t i = 0; i < sites.size() && sites[i].at + sites[i].oldLength <= position; ++i) shift += growth[i];
        return position + shift;
    }
    Header headerAt(std::int64_t at) const {
        const auto from = before(at);
        const auto* object = from ? CPRObjectIndex::objectStartingAt(bound.walk, bound.bytes, *from) : nullptr;
        if (!object) throw failure("clip block has no object header where one must start", at);
        return {after(object->sizeField), object->className};
    }
    std::int64_t instanceSizeField(std::string_view name) const {
        for (const auto& [className, sizeField] : bound.edits->instances)
            if (className == name) return after(sizeField);
        return after(CPRClipBlocks::instanceSizeField(bound.bytes, bound.walk, name));
    }
};

// A block joined from the binding's bytes and its new fields.
struct JoinedBlock {
    Bytes bytes;
    std::vector<ClassSlot> slots;
    CPRClipBlockLayout layout;
};

// The block the binding's editor makes of its bytes with each splice's bytes (in the order
// of editSites) put in at its site, its walk kept: the bytes between the sites as they are
// bound, the size fields around each site grown by the site's growth (as the editor grows
// them, the last site first), the class words moved, and the layout read from the binding's
// walk moved so. None where a splice's bytes are empty or hold a header byte, or a size
// field would leave the u32 range on the way: the editor decides such a block.
std::optional<JoinedBlock> joinedBlock(const CPRBoundClipBlock& bound, std::span<const std::span<const std::byte>> splices) {
    const auto& edits = *bound.edits;
    std::vector<std::int64_t> growth(edits.sites.size());
    std::int64_t joinedSize = size(bound.bytes);
    for (std::size_t i = 0; i < edits.sites.size(); ++i) {
        const auto bytes = splices[edits.sites[i].splice];
        if (bytes.empty() || holdsHeaderByte(bytes)) return std::nullopt;
        growth[i] = static_cast<std::int64_t>(bytes.size()) - edits.sites[i].oldLength;
        joinedSize += growth[i];
    }
    std::vector<std::int64_t> values(edits.sizeFields.size());
    for (std::size_t f = 0; f < values.size(); ++f) values[f] = readUInt32BE(bound.bytes, edits.sizeFields[f]);
    for (std::size_t i = edits.sites.size(); i-- > 0;) {
        if (growth[i] == 0) continue;
        for (const auto f : edits.sites[i].sizeFields) {
            values[f] += growth[i];
            if (values[f] < 0 || values[f] > 0xFFFFFFFFll) return std::nullopt;
        }
    }

    // The block is given room behind it for what a crossfade chain puts into it next (an
    // event's records, its fades), which would otherwise move it to a larger buffer each.
    constexpr std::int64_t kRoomBehind = 256;
    JoinedBlock joined;
    joined.bytes.reserve(static_cast<std::size_t>(joinedSize + kRoomBehind));
    const auto from = [&](std::int64_t begin, std::int64_t end) {
        joined.bytes.insert(joined.bytes.end(), bound.bytes.begin() + begin, bound.bytes.begin() + end);
    };
    std::int64_t next = 0;
    for (const auto& site : edits.sites) {
        from(next, site.at);
        const auto bytes = splices[site.splice];
        joined.bytes.insert(joined.bytes.end(), bytes.begin(), bytes.end());
        next = site.at + site.oldLength;
    }
    from(next, size(bound.bytes));
    // The size fields and class words lie in ascending order, outside the sites: each is
    // moved by the growth of the sites in front of it.
    std::size_t site = 0;
    std::int64_t shift = 0;
    const auto after = [&](std::int64_t position) {
        for (; site < edits.sites.size() && edits.sites[site].at + edits.sites[site].oldLength <= position; ++site)
            shift += growth[site];
        return position + shift;
    };
    for (std::size_t f = 0; f < values.size(); ++f)
        writeUInt32BE(joined.bytes, after(edits.sizeFields[f]), static_cast<std::uint32_t>(values[f]));
    site = 0;
    shift = 0;
    joined.slots = edits.slots;
    for (auto& slot : joined.slots) slot.offset = after(slot.offset);
    joined.layout = describeWith(joined.bytes, joined.slots, MovedObjects{bound, growth});
    return joined;
}

// The template bound to its resolved class words: the words written, and the walk and
// layout of the bytes so written. Throws CPRError where the bytes do not walk as a clip
// block.
CPRBoundClipBlock bind(const CPRClipBlockTemplate& clipTemplate, ResolvedWords resolved) {
    CPRBoundClipBlock bound{.templateBytes = clipTemplate.bytes,
                            .templateReferences = clipTemplate.classReferences,
                            .words = std::move(resolved.words),
                            .declaresGrid = resolved.declaresGrid,
                            .bytes = clipTemplate.bytes};
    for (std::size_t k = 0; k < bound.words.size(); ++k)
        if (const auto word = bound.words[k]) writeUInt32BE(bound.bytes, clipTemplate.classReferences[k].offset, *word);
    bound.walk = walkOfBlock(bound.bytes, clipTemplate.classReferences, clipTemplate);
    bound.layout = describeIndexed(bound.bytes, clipTemplate.classReferences, bound.walk);
    std::vector<ClassSlot> slots = clipTemplate.classReferences;
    bound.editor = std::make_shared<const CPRSplice::Editor>(blockEditor(bound.bytes, slots, bound.walk));
    bound.edits = editsOf(bound);
    return bound;
}

// Whether `bound` is the binding of the template to these words (the template's bytes
// compared as a block: a comparison of bytes one by one costs more than the binding saves).
bool binds(const CPRBoundClipBlock& bound, const CPRClipBlockTemplate& clipTemplate, const ResolvedWords& resolved) {
    const auto sameBytes = [](const Bytes& a, const Bytes& b) {
        return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
    };
    return bound.editor && bound.declaresGrid == resolved.declaresGrid && bound.words == resolved.words &&
           sameBytes(bound.templateBytes, clipTemplate.bytes) && bound.templateReferences == clipTemplate.classReferences;
}

// The fields of one clip a block holds outside its names and wires, at the places its
// final layout gives: times, snap point (cleared), media facts, the segment's frame count,
// gain and lane index. Every place was checked on the bound layout (the edits move these
// fields whole and cut none).
void writeFields(Bytes& block, const CPRClipBlockLayout& layout, const CPRClipBlockRequest& request) {
    ByteSink::patchF64be(block, layout.times, request.position, "clip blocks field", &CPRError::fromSink);
    ByteSink::patchF64be(block, layout.times + 8, request.length, "clip blocks field", &CPRError::fromSink);
    ByteSink::patchF64be(block, layout.times + 16, request.sourceOffset, "clip blocks field", &CPRError::fromSink);
    ByteSink::patchF64be(block, layout.eventNameWire - 8, 0.0, "clip blocks field", &CPRError::fromSink);
    CPRMediaFacts::writeAudioFileMetadata(block, layout.audioFileSizeField + 4, request.wav);
    writeUInt32BE(block, layout.segmentContent + 16, static_cast<std::uint32_t>(request.wav.sampleCount));
    ByteSink::patchF32be(block, layout.gain, static_cast<float>(std::pow(10.0, request.gainDb / 20.0)),
                         "clip blocks field", &CPRError::fromSink);
    // The lane index follows the gain: a written clip lies on the track's first lane, not
    // on the lane of the event the template was cut from (clips of two lanes on one
    // track read back as takes).
    writeUInt32BE(block, layout.gain + 4, 0);
}

CPRClipBlock writeBlock(const CPRClipBlockTemplate& clipTemplate, const CPRClasses& classes, std::int64_t blockBase,
                        const CPRClipBlockRequest& request, bool form2, std::optional<CPRBoundClipBlock>* binding) {
    checkRequest(request);
    auto resolved = resolvedWords(clipTemplate, classes, form2);
    bool declareGrid = resolved.declaresGrid;
    // The template bound to these words: the caller's binding where it is, else made (and
    // left with the caller where it gives room for one).
    std::optional<CPRBoundClipBlock> made;
    if (!binding || !*binding || !binds(**binding, clipTemplate, resolved)) {
        made = bind(clipTemplate, std::move(resolved));
        if (binding) {
            *binding = std::move(made);
            made.reset();
        }
    }
    const CPRBoundClipBlock& bound = made ? *made : **binding;
    const Bytes& unedited = bound.bytes;
    const CPRClipBlockLayout& placed = bound.layout;
    // The block's fields (times, snap point, media facts, gain, lane) are written once its
    // edits are made, where the edits have left them (see writeFields); what refuses them
    // refuses the block here, before any edit, as when they were written first.
    if (placed.eventNameWire < 8) throw failure("clip block has no snap point before its event name", placed.eventNameWire);
    CPRMediaFacts::checkAudioFileMetadata(size(unedited), placed.audioFileSizeField + 4, request.wav);
    if (placed.segmentContent + 20 > size(unedited)) throw failure("AClusterSegment object is cut off", placed.segmentContent);
    if (placed.gain + 8 > size(unedited)) throw failure("clip event ends before its lane index", placed.gain + 4);

    const std::string given = PortableFilePath::directoryPrefix(request.mediaPath);
    const std::string directory = request.pathForm ? CPRPathForms::inPathForm(given, *request.pathForm) : given;
    const std::string fileName = PortableFilePath::lastComponent(request.mediaPath);
    std::optional<CPRMediaIdentity> ownIdentity;
    if (!request.identity) ownIdentity = mediaIdentity(request.mediaPath);
    const CPRMediaIdentity& identity = request.identity ? *request.identity : *ownIdentity;
    // Wires replace wires; a file type replaces the bytes up to the format wire. The
    // splices name their bytes where they lie (the identity's, and the name wires made
    // here once each: every FNPath record takes the same file name and directory).
    const Bytes clipNameWire = CPRClipEvents::makeNameWire(request.clipName);
    // An event named as its clip (most are) takes the clip's name wire.
    std::optional<Bytes> ownEventName;
    if (request.displayName && *request.displayName != request.clipName)
        ownEventName = CPRClipEvents::makeNameWire(*request.displayName);
    const Bytes& eventNameWire = ownEventName ? *ownEventName : clipNameWire;
    const Bytes fileNameWire = CPRClipEvents::makeNameWire(fileName);
    const Bytes directoryWire = CPRClipEvents::makeNameWire(directory);
    // An FNPath record's content is written whole by one edit (its wires and file type
    // change, the bytes between them stay), instead of an edit for each of its fields:
    // nothing else lies in the record, and each edit grows the same objects around it.
    std::vector<Bytes> records;
    records.reserve(placed.fnPathSizeFields.size());
    std::vector<std::span<const std::byte>> replacements = {clipNameWire, eventNameWire, identity.umidSlot, identity.uid};
    replacements.reserve(replacements.size() + placed.fnPathSizeFields.size());
    for (std::size_t k = 0; k < placed.fnPathSizeFields.size(); ++k)
        replacements.push_back(records.emplace_back(fnPathContent(unedited, placed, k, fileNameWire, directoryWire, identity)));
    // A block no later edit changes is joined from the binding's bytes and its new fields
    // where the binding's editor would keep its walk through the edits (see joinedBlock).
    // Otherwise one editor makes every edit: a copy of the binding's, which holds the walk
    // the layout was read from (proven once for the binding), and keeps it through edits of
    // names and wires, so that neither an edit nor the layout read again walks the block.
    // A block no later edit changes has its layout read here from the editor's walk, which
    // is read in place instead of copied out of the editor for it.
    const bool recorded = !request.takeRegions.empty();
    const bool editsAfter = recorded || declareGrid;
    std::optional<CPRClipBlockLayout> layoutRead;
    std::vector<ClassSlot> slots;
    Bytes block;
    std::optional<JoinedBlock> joined;
    if (bound.edits && !editsAfter) joined = joinedBlock(bound, replacements);
    if (joined) {
        block = std::move(joined->bytes);
        slots = std::move(joined->slots);
        layoutRead = std::move(joined->layout);
    } else {
        const auto sites = editSites(unedited, placed);
        std::vector<std::size_t> order(sites.size());
        for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sites[a].at > sites[b].at; });
        CPRSplice::Editor editor = *bound.editor;
        for (const auto k : order) {
            const std::int64_t oldLength =
                sites[k].length ? *sites[k].length : static_cast<std::int64_t>(word(editor.bytes(), sites[k].at)) + 4;
            replaceThrough(editor, sites[k].at, oldLength, replacements[k]);
        }
        slots = slotsOf(editor);
        // take() hands over the bytes only: the walk stays with the editor to the end of
        // this scope.
        const CPRObjectIndex::Index* walk = editor.holdsIndex() && !editsAfter ? &editor.index() : nullptr;
        block = std::move(editor).take();
        if (walk) layoutRead = describeIndexed(block, slots, *walk);
    }

    if (recorded) {
        declareGrid = false;
        convertRecordedAttributes(block, slots, request.wav.sampleRate);
    }
    if (declareGrid) {
        const auto grid = CPRClipBlockFields::patchForm2GridDef(block);
        if (grid.headerLength != 4) throw failure("form-2 GridDef value is not a class reference", grid.valueStart);
        Bytes declaration;
        const auto marker = bytesUInt32BE(0xFFFFFFFFu);
        const auto length = bytesUInt32BE(16);
        declaration.insert(declaration.end(), marker.begin(), marker.end());
        declaration.insert(declaration.end(), length.begin(), length.end());
        for (const char c : std::string_view("PGridDefinition")) declaration.push_back(static_cast<std::byte>(c));
        declaration.insert(declaration.end(), 3, std::byte{0});
        std::erase_if(slots, [&](const ClassSlot& slot) { return slot.offset == grid.valueStart; });
        replaceInBlock(block, slots, grid.valueStart, 4, declaration);
    }

    if (recorded) writeTakeRegions(block, slots, classes, blockBase, request);
    auto layout = layoutRead ? std::move(*layoutRead) : describeClipBlock(block, slots);
    writeFields(block, layout, request);
    const std::uint32_t runtimeID = referenceTo(blockBase + layout.fnPathSizeFields.front(), "the FNPath object");
    writeUInt32BE(block, layout.clusterContent, runtimeID);
    if (layout.audioFileSizeField + 4 + 22 > size(block)) throw failure("AudioFile object is cut off", layout.audioFileSizeField);
    writeUInt32BE(block, layout.audioFileSizeField + 4 + 18, runtimeID);
    CPRClipBlockFields::locateClipAUIDCollection(block, request.poolValue);
    writeUInt32BE(block, layout.segmentContent, referenceTo(blockBase + layout.audioFileSizeField, "the AudioFile object"));

    if (form2) {
        static const Bytes kStretch = stretchPresetNeedle();
        const std::int64_t at = findBytes(block, kStretch, 0, size(block));
        if (at < 0 || at + 20 > size(block)) throw failure("form-2 block lost its StretchPreset attribute");
        const std::int64_t declaration = CPRBuildState::requireDeclaredClass(classes, clipTemplate.stretchPresetClass);
        const std::int64_t sizeField =
            declaration + 8 + static_cast<std::int64_t>(clipTemplate.stretchPresetClass.size()) + 1 + 2;
        writeUInt32BE(block, at + 16, referenceTo(sizeField, clipTemplate.stretchPresetClass));
    }
    const auto declarations = ownDeclarations(block);
    for (const auto& slot : slots)
        if (const auto own = ownDeclaration(declarations, slot))
            writeUInt32BE(block, slot.offset, 0x80000000u | referenceTo(blockBase + *own, slot.className));
    return {std::move(block), std::move(slots), std::move(layout)};
}

}  // namespace

namespace {

// How Cubase describes an MP3 file in its FNPath record (as a saved project holds it):
// the type tag "Mp3 ", the extension wire, an empty echo (its length word 0) and the
// format "MPEG 1 Layer 3 File".
constexpr std::string_view kMp3TypeTag = "Mp3 ";
constexpr std::string_view kMp3Extension = "mp3";
constexpr std::string_view kMp3Format = "MPEG 1 Layer 3 File";

bool isWaveFamily(const std::string& extension) {
    return extension == "wav" || extension == "bwf" || extension == "rf64" || extension == "w64";
}

}  // namespace

bool describesMediaType(const std::string& path) {
    const auto extension = QRBMediaClassifier::fileExtension(path);
    return isWaveFamily(extension) || extension == kMp3Extension;
}

CPRMediaIdentity mediaIdentity(const std::string& path) {
    CPRMediaIdentity identity;
    if (QRBMediaClassifier::fileExtension(path) == kMp3Extension) {
        for (const char c : kMp3TypeTag) identity.fileType.push_back(static_cast<std::byte>(c));
        const auto extension = CPRClipEvents::makeNameWire(std::string(kMp3Extension));
        identity.fileType.insert(identity.fileType.end(), extension.begin(), extension.end());
        identity.fileType.insert(identity.fileType.end(), 4, std::byte{0});
        identity.format = CPRClipEvents::makeNameWire(std::string(kMp3Format));
        identity.umidSlot.assign(4, std::byte{0});
        identity.uid = CPRClipEvents::makeNameWire(CPRMediaFacts::nameBasedUUIDHex(path));
    } else if (const auto umid = CPRMediaFacts::readBextUMID(path)) {
        identity.format = CPRClipEvents::makeNameWire("Broadcast Wave File");
        const auto count = bytesUInt32BE(static_cast<std::uint32_t>(umid->size() + 1));
        identity.umidSlot.assign(count.begin(), count.end());
        for (const char c : *umid) identity.umidSlot.push_back(static_cast<std::byte>(c));
        identity.umidSlot.push_back(std::byte{0});
        identity.uid = CPRClipEvents::makeNameWire(*umid);
    } else {
        identity.format = CPRClipEvents::makeNameWire("Wave File");
        identity.umidSlot.assign(4, std::byte{0});
        identity.uid = CPRClipEvents::makeNameWire(CPRMediaFacts::nameBasedUUIDHex(path));
    }
    return identity;
}

CPRClipBlockLayout describeClipBlock(const std::vector<std::byte>& block, const std::vector<ClassSlot>& classReferences) {
    return describeIndexed(block, classReferences, indexOf(block, classReferences).index);
}

CPRClipBlockTemplate withWalk(CPRClipBlockTemplate clipTemplate) {
    clipTemplate.walk = indexOf(clipTemplate.bytes, clipTemplate.classReferences).index;
    clipTemplate.declarations = ownDeclarations(clipTemplate.bytes);
    return clipTemplate;
}

namespace {
CPRClipBlockTemplate harvestEvent(std::span<const std::byte> project, std::int64_t eventStart, std::int64_t eventEnd,
                                  std::int64_t origin);
}  // namespace

CPRClipBlockTemplate harvestClipBlock(std::span<const std::byte> project, std::int64_t eventStart,
                                      std::int64_t eventEnd, std::int64_t origin) {
    const auto total = static_cast<std::int64_t>(project.size());
    if (eventStart < 0 || eventEnd > total || eventEnd <= eventStart)
        throw failure("clip event range lies outside the project", eventStart);
    try {
        return harvestEvent(project, eventStart, eventEnd, origin);
    } catch (const CPRError& error) {
        if (error.offset) throw;
        throw failure(std::string(error.what()) + " in the clip event", eventStart);
    }
}

namespace {

CPRClipBlockTemplate harvestEvent(std::span<const std::byte> project, std::int64_t eventStart, std::int64_t eventEnd,
                                  std::int64_t origin) {
    const auto total = static_cast<std::int64_t>(project.size());
    CPRClipBlockTemplate result;
    result.bytes.assign(project.begin() + eventStart, project.begin() + eventEnd);
    Bytes& block = result.bytes;
    auto& slots = result.classReferences;
    std::vector<std::int64_t> innerTargets;
    for (const auto& object : CPRSplice::listObjects(project, origin)) {
        if (object.header < eventStart || object.header >= eventEnd) continue;
        const auto first = project[static_cast<std::size_t>(object.header)];
        if (first == std::byte{0xFF}) continue;
        const std::int64_t target = (readUInt32BE(project, object.header) & 0x7FFFFFFFu) + origin;
        if (object.className.empty()) throw failure("class reference names no declaration", object.header);
        slots.push_back({object.header - eventStart, object.className});
        // A reference to a class the event declares itself, before the reference (Cubase
        // LE 12 names FNPath so in the "OrigPath" attribute of the clip that declares it),
        // stays a slot: the writer points it at the block's own declaration.
        if (target >= eventStart && target < eventEnd) {
            const auto declaration = CPRObjectIndex::declarationAt(project, target);
            if (!declaration || declaration->base || target >= object.header) innerTargets.push_back(object.header - eventStart);
        }
    }

    // The stretch preset's class: declared inline, or named by the attribute's plain reference.
    const std::int64_t at = findBytes(block, stretchPresetNeedle(), 0, size(block));
    if (at < 0 || at + 20 > size(block)) throw failure("clip event has no StretchPreset attribute", eventStart);
    std::int64_t value = at + 16;
    if (CPRObjectIndex::isMarkerAt(block, value)) {
        result.stretchPresetClass = declaredName(block, value);
    } else {
        const auto word = readUInt32BE(block, value);
        if ((word & 0x80000000u) != 0) {
            // A class reference word heads the preset object: its class is declared at the
            // word's target (read only where the target lies in the project).
            const std::int64_t target = static_cast<std::int64_t>(word & 0x7FFFFFFFu) + origin;
            if (target >= 0 && target + 8 <= total) {
                const auto declarations = CPRProjectBytes::scanClassDeclarations(project.subspan(
                    static_cast<std::size_t>(target), static_cast<std::size_t>(std::min<std::int64_t>(total - target, 96))));
                if (!declarations.empty() && declarations.front().position == 0)
                    result.stretchPresetClass = declarations.front().name;
            }
        } else {
            const std::int64_t sizeField = static_cast<std::int64_t>(word) + origin;
            // A word that names no place in the project (Cubase 7 keeps another value there)
            // is no reference to follow.
            if (sizeField < 0 || sizeField > total)
                throw failure("StretchPreset reference names byte " + std::to_string(sizeField) + ", outside the project",
                              eventStart + value);
            for (const auto& declaration : CPRProjectBytes::scanClassDeclarations(
                     project.subspan(static_cast<std::size_t>(std::max<std::int64_t>(0, sizeField - 96)),
                                     static_cast<std::size_t>(std::min<std::int64_t>(sizeField, 96)))))
                if (sizeField - std::min<std::int64_t>(sizeField, 96) + declaration.position + 8 +
                        static_cast<std::int64_t>(declaration.name.size()) + 1 + 2 ==
                    sizeField)
                    result.stretchPresetClass = declaration.name;
            // The preset object may itself be headed by a class reference word (Cubase LE
            // 12 refers so to a preset object of an earlier event): its class is declared
            // at that word's target.
            if (result.stretchPresetClass.empty() && sizeField >= 4) {
                const auto header = readUInt32BE(project, sizeField - 4);
                const std::int64_t target = static_cast<std::int64_t>(header & 0x7FFFFFFFu) + origin;
                if ((header & 0x80000000u) != 0 && target < sizeField - 4)
                    if (const auto declaration = CPRObjectIndex::declarationAt(project, target); declaration && !declaration->base)
                        result.stretchPresetClass = std::string(CPRObjectIndex::declaredName(project, *declaration));
            }
        }
        if (result.stretchPresetClass.empty())
            throw failure("StretchPreset reference names no declared object", eventStart + value);
    }

    // Empty the clip's region/hit-point list: from its count to the FNPath record.
    const auto objects = indexOf(block, slots).index;
    const Header event = headerAt(block, objects, 0);
    const Header clip = headerAt(block, objects, event.sizeField + 4 + 26);
    if (event.className != kEventClass || clip.className != kClipClass)
        throw failure("clip event holds no PAudioClip object", eventStart);
    const std::int64_t countAt = wireEnd(block, clip.sizeField + 4) + 12;
    std::int64_t pathAt = -1;
    for (const auto& declaration : CPRProjectBytes::scanClassDeclarations(block))
        if (declaration.position > countAt && (declaration.name == "FPath" || declaration.name == "FNPath")) {
            pathAt = declaration.position;
            break;
        }
    for (const auto& slot : slots)
        if (slot.className == kPathClass && slot.offset > countAt && (pathAt < 0 || slot.offset < pathAt)) pathAt = slot.offset;
    if (pathAt < 0) throw failure("clip holds no FNPath record", eventStart + countAt);
    const std::int64_t removed = pathAt - (countAt + 4);
    if (removed > 0) {
        std::erase_if(innerTargets, [&](std::int64_t slot) { return slot > countAt && slot < pathAt; });
        replaceInBlock(block, slots, countAt + 4, removed, {});
    }
    writeUInt32BE(block, countAt, 0);
    if (!innerTargets.empty())
        throw failure("clip event names a class it declares itself by reference", eventStart + innerTargets.front());
    // A slot that names the block's own declaration needs that declaration kept, ahead of it.
    const auto kept = ownDeclarations(block);
    for (const auto& slot : slots)
        if (!declaresAt(block, slot.offset) && readUInt32BE(block, slot.offset) >= 0x80000000u) {
            const std::int64_t target = (readUInt32BE(block, slot.offset) & 0x7FFFFFFFu) + origin;
            if (target >= eventStart && target < eventEnd && !ownDeclaration(kept, slot))
                throw failure("clip event names a class by reference to a declaration the block no longer holds",
                              eventStart + slot.offset);
        }

    // A block naming its event class by reference declares PGridDefinition only where a
    // project needs it: the template keeps a reference word there.
    // Cubase LE 12 saves clips without a "GridDef" attribute: such a block has none to keep.
    if (!declaresAt(block, 0) && uniqueOccurrence(block, needle(8, "GridDef")) != -1) {
        const auto grid = CPRClipBlockFields::patchForm2GridDef(block);
        if (grid.headerLength != 4) {
            if (declaredName(block, grid.valueStart) != "PGridDefinition")
                throw failure("GridDef value declares another class", eventStart + grid.valueStart);
            replaceInBlock(block, slots, grid.valueStart, grid.headerLength, Bytes{std::byte{0x80}, {}, {}, {}});
            slots.push_back({grid.valueStart, "PGridDefinition"});
            std::sort(slots.begin(), slots.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
        }
    }
    describeClipBlock(block, slots);
    return withWalk(std::move(result));
}

}  // namespace

CPRClipBlock writeClipDeclBlock(const CPRClipBlockTemplate& clipTemplate, const CPRClasses& classes,
                                std::int64_t blockBase, const CPRClipBlockRequest& request,
                                std::optional<CPRBoundClipBlock>* bound) {
    if (!declaresAt(clipTemplate.bytes, 0))
        throw failure("a declaration block must start with the MAudioEvent declaration", 0);
    return writeBlock(clipTemplate, classes, blockBase, request, false, bound);
}

CPRClipBlock writeClipForm2Block(const CPRClipBlockTemplate& clipTemplate, const CPRClasses& classes,
                                 std::int64_t blockBase, const CPRClipBlockRequest& request,
                                 std::optional<CPRBoundClipBlock>* bound) {
    if (declaresAt(clipTemplate.bytes, 0))
        throw failure("a form-2 block names MAudioEvent by reference, not by declaration", 0);
    return writeBlock(clipTemplate, classes, blockBase, request, true, bound);
}

}  // namespace CPRClipBlocks
