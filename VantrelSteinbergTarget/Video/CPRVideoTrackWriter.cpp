#include "VantrelSteinbergTarget/Video/CPRVideoTrackWriter.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"
#include "VantrelSteinbergTarget/TrackState/CPRTrackState.h"
#include "VantrelSteinbergTarget/Tree/CPRArrangementSetup.h"
#include "VantrelSteinbergTarget/Tree/CPRTrackTree.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <set>

namespace CPRVideoTrackWriter {
namespace {

using Bytes = std::vector<std::byte>;

[[noreturn]] void fail(const std::string& message, std::int64_t offset = 0) {
    throw CPRError(CPRError::Kind::malformed, message, offset);
}

std::string_view textOf(std::span<const std::byte> bytes, std::int64_t at, std::size_t n) {
    if (at < 0 || at + static_cast<std::int64_t>(n) > static_cast<std::int64_t>(bytes.size())) return {};
    return {reinterpret_cast<const char*>(bytes.data() + at), n};
}

// Bytes written at a known position of the project: every position in them is absolute.
struct Writer {
    std::int64_t base = 0;
    Bytes out;
    std::int64_t here() const { return base + static_cast<std::int64_t>(out.size()); }
    void raw(std::span<const std::byte> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
    void text(std::string_view text) {
        for (const char c : text) out.push_back(static_cast<std::byte>(c));
    }
    void u16(std::uint16_t v) { raw(bytesUInt16BE(v)); }
    void u32(std::uint32_t v) { raw(bytesUInt32BE(v)); }
    void f64(double v) { raw(bytesUInt64BE(std::bit_cast<std::uint64_t>(v))); }
    void zeros(std::size_t n) { out.insert(out.end(), n, std::byte{0}); }
    // u32 (n + 4), the UTF-8 bytes, 00 EF BB BF.
    void wire(std::string_view value) {
        u32(static_cast<std::uint32_t>(value.size() + 4));
        text(value);
        for (const int b : {0x00, 0xEF, 0xBB, 0xBF}) out.push_back(static_cast<std::byte>(b));
    }
    // A class declared here: its marker (FF FF FF FF in full, FF FF FF FE for a base
    // class), name and revision; returns the declaration's position.
    std::int64_t declare(std::string_view name, std::uint16_t revision, bool base = false) {
        const auto at = here();
        u32(base ? 0xFFFFFFFEu : 0xFFFFFFFFu);
        u32(static_cast<std::uint32_t>(name.size() + 1));
        text(name);
        out.push_back(std::byte{0});
        u16(revision);
        return at;
    }
    // A size word to fill in once the object is written; returns its place.
    std::size_t openSize() {
        const auto at = out.size();
        u32(0);
        return at;
    }
    void closeSize(std::size_t at) {
        const auto size = out.size() - at - 4;
        const auto word = bytesUInt32BE(static_cast<std::uint32_t>(size));
        std::copy(word.begin(), word.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    }
    std::int64_t positionOf(std::size_t at) const { return base + static_cast<std::int64_t>(at); }
    void overwriteU32(std::int64_t position, std::uint32_t v) {
        const auto word = bytesUInt32BE(v);
        std::copy(word.begin(), word.end(), out.begin() + static_cast<std::ptrdiff_t>(position - base));
    }
};

// The classes the written video declares or names, by name.
struct Classes {
    std::map<std::string, std::int64_t> declared;  // the project's and those written so far
    std::int64_t origin = 232;
    std::uint32_t reference(const std::string& name) const {
        const auto found = declared.find(name);
        if (found == declared.end()) fail("video track: the class " + name + " is not declared");
        return 0x80000000u | static_cast<std::uint32_t>(found->second - origin);
    }
    bool has(const std::string& name) const { return declared.contains(name); }
};

// One media file's description inside the event that first plays it. Returns the object
// reference of its "PVideoClip".
std::int64_t writeMediaRecord(Writer& w, Classes& classes, const CPRVideoMediaPathParts& parts) {
    if (!classes.has("PVideoClip")) {
        w.declare("PMediaDescriptor", 1, true);
        classes.declared["PVideoClip"] = w.declare("PVideoClip", 0);
    } else {
        w.u32(classes.reference("PVideoClip"));
    }
    const auto clipSize = w.openSize();
    // Object references of the video records count from 232 whatever the archive base.
    const auto clipReference = w.positionOf(clipSize) - CPRProjectBytes::kReferenceOrigin;
    w.wire(parts.baseName);
    w.u32(1);
    w.f64(1.0);
    w.u32(0);
    if (!classes.has("FNPath")) {
        w.declare("FPath", 0, true);
        classes.declared["FNPath"] = w.declare("FNPath", 0);
    } else {
        w.u32(classes.reference("FNPath"));
    }
    const auto pathSize = w.openSize();
    const auto pathReference = w.positionOf(pathSize) - CPRProjectBytes::kReferenceOrigin;
    w.raw(encodeFNPathBody(parts));
    w.closeSize(pathSize);
    w.zeros(22);
    if (!classes.has("VideoFile")) classes.declared["VideoFile"] = w.declare("VideoFile", 0);
    else w.u32(classes.reference("VideoFile"));
    w.u32(20);
    w.u32(static_cast<std::uint32_t>(pathReference));  // the file links to its path
    w.zeros(16);
    w.closeSize(clipSize);
    return clipReference;
}

void writeEvent(Writer& w, Classes& classes, std::map<std::string, std::int64_t>& clipObjects, const CPRVideoClipSpec& clip) {
    if (!classes.has("MVideoEvent")) classes.declared["MVideoEvent"] = w.declare("MVideoEvent", 0);
    else w.u32(classes.reference("MVideoEvent"));
    const auto size = w.openSize();
    w.u16(0);
    w.f64(clip.startSeconds);
    w.f64(clip.durationSeconds);
    w.f64(clip.sourceInSeconds);
    if (const auto known = clipObjects.find(clip.path); known != clipObjects.end()) {
        w.u32(static_cast<std::uint32_t>(known->second));
    } else {
        clipObjects[clip.path] = writeMediaRecord(w, classes, splitVideoMediaPath(clip.path));
    }
    w.u32(0);
    w.closeSize(size);
}

bool finite(double v) { return v == v && v - v == 0; }

void checkClip(const CPRVideoTrackSpec& track, const CPRVideoClipSpec& clip) {
    if (clip.path.empty()) fail("video track '" + track.name + "': a clip names no media file");
    if (!finite(clip.startSeconds) || !finite(clip.durationSeconds) || !finite(clip.sourceInSeconds) ||
        clip.durationSeconds < 0 || clip.sourceInSeconds < 0)
        fail("video clip '" + clip.path + "' has invalid negative geometry");
}

}  // namespace

void validateVideoTracks(const std::vector<CPRVideoTrackSpec>& tracks, std::string_view extension) {
    std::string lower(extension);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!lower.empty() && lower.front() == '.') lower.erase(0, 1);
    const bool nuendo = lower == "npr";
    const std::size_t limit = nuendo ? 2 : 1;
    if (tracks.size() > limit)
        fail(std::string(nuendo ? "Nuendo 15" : "Cubase 10") + " supports at most " + std::to_string(limit) +
             " video track(s); refusing silent loss");
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const auto& track = tracks[i];
        if (track.versions.empty()) continue;
        if (!track.clips.empty()) fail("video track '" + track.name + "' must specify clips OR Track Versions, not both");
        const auto active = std::count_if(track.versions.begin(), track.versions.end(), [](const auto& v) { return v.active; });
        if (active != 1) fail("video track '" + track.name + "' must have exactly one active Track Version");
        if (!(nuendo && i == 1)) fail("video Track Versions are proven only on Nuendo 15's second video track");
    }
    if (tracks.size() == 2 && effectiveVideoClips(tracks.front()).empty())
        fail("Nuendo's second video-track brick requires the first video track to place at least one clip");
}

std::vector<CPRVideoClipSpec> effectiveVideoClips(const CPRVideoTrackSpec& track) {
    if (track.versions.empty()) return track.clips;
    for (const auto& version : track.versions)
        if (version.active) return version.clips;
    return {};
}

CPRVideoPlan buildVideoPlan(const std::vector<CPRVideoTrackSpec>& tracks, const std::vector<std::string>& poolOnlyVideoPaths,
                            std::size_t poolOnlyAudioCount) {
    CPRVideoPlan plan;
    std::set<std::string> seen;
    const auto add = [&](std::vector<std::string>& list, const std::string& path) {
        if (seen.insert(path).second) list.push_back(path);
    };
    for (const auto& track : tracks) {
        for (const auto& clip : effectiveVideoClips(track)) add(plan.clipMediaPaths, clip.path);
        for (const auto& version : track.versions)
            for (const auto& clip : version.clips) add(plan.clipMediaPaths, clip.path);
    }
    for (const auto& path : poolOnlyVideoPaths) add(plan.poolOnlyMediaPaths, path);
    auto id = std::max<std::int64_t>(10, static_cast<std::int64_t>(poolOnlyAudioCount) + 4);
    for (const auto* list : {&plan.clipMediaPaths, &plan.poolOnlyMediaPaths})
        for (const auto& path : *list) plan.videoFileIDs[path] = id++;
    return plan;
}

CPRVideoMediaPathParts splitVideoMediaPath(std::string_view path) {
    CPRVideoMediaPathParts parts;
    const auto slash = path.rfind('/');
    parts.directory = slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
    parts.fileName = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
    const auto dot = parts.fileName.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        parts.baseName = parts.fileName;
    } else {
        parts.baseName = parts.fileName.substr(0, dot);
        parts.extension = parts.fileName.substr(dot + 1);
    }
    return parts;
}

std::vector<std::byte> encodeFNPathBody(const CPRVideoMediaPathParts& parts) {
    Writer w;
    w.wire(parts.fileName);
    w.u32(0);
    w.wire(parts.extension);
    w.wire(parts.extension);
    w.wire(parts.mediaTypeName);
    for (const int b : {0, 0, 0, 2, 0, 0}) w.out.push_back(static_cast<std::byte>(b));
    w.wire(parts.directory);
    return w.out;
}

std::vector<std::byte> appendVideoPoolReferences(std::span<const std::byte> project, const CPRVideoPlan& plan,
                                                 const std::map<std::string, std::int64_t>& clipObjectReferences) {
    Bytes bytes(project.begin(), project.end());
    if (plan.clipMediaPaths.empty()) return bytes;
    const auto parsed = CPRParsedArchive::parseCPRArchive(project);
    if (!parsed.pool) fail("no GTreeEntry class");
    const auto video = std::count_if(parsed.pool->folders.begin(), parsed.pool->folders.end(),
                                     [](const CPRPoolGroupAuthority& f) { return f.kind == CPRPoolFolderKind::video; });
    if (video != 1) fail("Media→Video pool folder not found");
    const auto& folder = *std::find_if(parsed.pool->folders.begin(), parsed.pool->folders.end(),
                                       [](const CPRPoolGroupAuthority& f) { return f.kind == CPRPoolFolderKind::video; });
    // Every child of a pool folder is an object of the pool's tree entry class.
    const auto entryClass = parsed.pool->rootDeclaration.declarationOffset;
    Writer w{.base = folder.childrenEnd};
    for (const auto& path : plan.clipMediaPaths) {
        const auto reference = clipObjectReferences.find(path);
        if (reference == clipObjectReferences.end()) fail("video file '" + path + "' has no written media record");
        const auto id = plan.videoFileIDs.find(path);
        w.u32(0x80000000u | static_cast<std::uint32_t>(entryClass - parsed.geometry.archiveBase));
        w.u32(18);
        w.u32(static_cast<std::uint32_t>(reference->second));
        w.u16(99);
        w.zeros(8);
        w.u32(static_cast<std::uint32_t>(id == plan.videoFileIDs.end() ? 10 : id->second));
    }
    bytes = CPRSplice::spliceWithFixups(bytes, folder.childrenEnd, 0, w.out,
                                        CPRSplice::containerSizeFieldsAround(bytes, folder.childrenEnd));
    const auto count = readUInt32BE(std::span<const std::byte>(bytes), folder.childCountOffset);
    writeUInt32BE(bytes, folder.childCountOffset, count + static_cast<std::uint32_t>(plan.clipMediaPaths.size()));
    return bytes;
}

void checkVideoTrackTemplate(std::span<const std::byte> bytes) {
    const auto refuse = [](const std::string& what) {
        fail("template '" + std::string(kEmptyVideoTrackTemplate) + "' is not the empty video track the writer builds on: " + what);
    };
    if (bytes.size() != 206) refuse(std::to_string(bytes.size()) + " bytes, not 206");
    if (textOf(bytes, 0, 25) != std::string_view("\xFF\xFF\xFF\xFF\0\0\0\x11MVideoTrackEvent\0", 25))
        refuse("no declaration of MVideoTrackEvent at its start");
    if (readUInt32BE(bytes, kTrackSizeOffset) != 206 - kTrackSizeOffset - 4) refuse("its size word is not its length");
    const auto prefixEnd = kTrackSizeOffset + 4 + kRecordPrefixLength;
    if ((readUInt32BE(bytes, prefixEnd - 4) & 0x80000000u) == 0) refuse("the record prefix does not end in a reference word");
    if (readUInt32BE(bytes, prefixEnd) != 29 || textOf(bytes, prefixEnd + 4, 13) != std::string_view("\0\0\0\x09Video\0\xEF\xBB\xBF", 13) ||
        readUInt32BE(bytes, prefixEnd + 4 + 25) != 0)
        refuse("its list node is not the empty node named 'Video'");
    const auto tail = static_cast<std::int64_t>(bytes.size()) - kTailLength;
    if (readUInt32BE(bytes, tail) != 4 || textOf(bytes, tail + kTailStateEntryOffset, 4) != "shtE" ||
        textOf(bytes, tail + 60, 22) != std::string_view("\xFF\xFF\xFF\xFF\0\0\0\x0CMVideoTrack\0\0\0", 22))
        refuse("its state list is not DILT, FhsV, ThsV, shtE and the MVideoTrack owner");
}

std::vector<std::byte> appendVideoTracks(std::span<const std::byte> project, const std::vector<CPRVideoTrackSpec>& tracks,
                                         const CPRVideoTrackTemplate& empty, CPRVideoAnchors* anchors) {
    Bytes bytes(project.begin(), project.end());
    if (tracks.empty()) return bytes;
    if (tracks.size() > 1)
        fail("a Nuendo project's second video track is written from its own template, which no pack at hand holds; "
             "only the first video track can be written");
    validateVideoTracks(tracks, "npr");
    checkVideoTrackTemplate(empty.bytes);
    for (const auto& track : tracks)
        for (const auto& clip : effectiveVideoClips(track)) checkClip(track, clip);
    {
        const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
        const auto root = parsed.arrangementRoot();
        for (const char* name : {"MVideoTrackEvent", "MVideoTrack", "MVideoEvent", "PVideoClip", "VideoFile"})
            if (std::any_of(parsed.classDeclarations.begin(), parsed.classDeclarations.end(), [&](const auto& d) {
                    return d.className == name && root && d.declarationOffset >= root->offset &&
                           d.declarationOffset < root->extentEnd;
                }))
                fail(std::string("the base project's Arrangement already declares ") + name +
                     "; video tracks are written into a base without video");
    }

    bytes = CPRArrangementSetup::appendTrackRows(std::move(bytes), static_cast<std::int64_t>(tracks.size()));
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
    const auto list = CPRTrackTree::trackListEnd(parsed, std::nullopt);
    // Classes count within the Arrangement's archive: what it declares in front of the
    // track list is referred to; a class declared only elsewhere (the pool's "FNPath") is
    // declared again here, where the track first uses it.
    const auto root = parsed.arrangementRoot();
    if (!root) fail("video track: the project has no Arrangement archive");
    Classes classes{.origin = parsed.geometry.archiveBase};
    for (const auto& declaration : parsed.classDeclarations) {
        const auto at = declaration.declarationOffset;
        if (at >= root->offset && at < list.payloadEnd) classes.declared.try_emplace(declaration.className, at);
    }
    if (!classes.has("MListNode")) fail("video track: the Arrangement declares no MListNode before its track list");

    const std::span<const std::byte> t(empty.bytes);
    Writer w{.base = list.payloadEnd};
    std::map<std::string, std::int64_t> clipObjects;
    const auto& track = tracks.front();
    const auto record = w.here();
    // The record: the declaration of "MVideoTrackEvent", its size, the prefix with the
    // project's "MListNode" reference, the node with the name and the events.
    w.raw(t.first(static_cast<std::size_t>(kTrackSizeOffset)));
    classes.declared["MVideoTrackEvent"] = record;
    const auto recordSize = w.openSize();
    w.raw(t.subspan(static_cast<std::size_t>(kTrackSizeOffset + 4), static_cast<std::size_t>(kRecordPrefixLength - 4)));
    w.u32(classes.reference("MListNode"));
    const auto nodeSize = w.openSize();
    w.wire(track.name.empty() ? "Video" : track.name);
    const auto nameConstant = kTrackSizeOffset + 4 + kRecordPrefixLength + 4 + 13;
    w.raw(t.subspan(static_cast<std::size_t>(nameConstant), 12));
    const auto clips = effectiveVideoClips(track);
    w.u32(static_cast<std::uint32_t>(clips.size()));
    for (const auto& clip : clips) writeEvent(w, classes, clipObjects, clip);
    w.closeSize(nodeSize);
    // The state list: the template's entries with the colour and the notes in front of
    // its "shtE" entry, the count raised for each.
    const auto tail = t.last(static_cast<std::size_t>(kTailLength));
    const auto countAt = w.out.size();
    w.raw(tail.first(static_cast<std::size_t>(kTailStateEntryOffset)));
    std::uint32_t count = readUInt32BE(tail, 0);
    if (track.colorIndex) {
        w.text("braF");
        w.u16(1);
        w.raw(bytesUInt64BE(static_cast<std::uint64_t>(*track.colorIndex)));
        ++count;
    }
    if (!track.notes.empty()) {
        const bool declared = classes.has("UTextEditorBuffer");
        auto notes = CPRTrackStates::buildTrackNotepadRecord(track.notes, !declared,
                                                            declared ? classes.declared.at("UTextEditorBuffer") : 0);
        if (declared) {
            const auto word = bytesUInt32BE(classes.reference("UTextEditorBuffer"));
            std::copy(word.begin(), word.end(), notes.begin() + 6);  // counted from the project's own origin
        } else {
            classes.declared["UTextEditorBuffer"] = w.here() + 6 + 4 + 4 + 9 + 2;  // after the CmBuffer base
        }
        w.raw(notes);
        ++count;
    }
    const auto countWord = bytesUInt32BE(count);
    std::copy(countWord.begin(), countWord.end(), w.out.begin() + static_cast<std::ptrdiff_t>(countAt));
    w.raw(tail.subspan(static_cast<std::size_t>(kTailStateEntryOffset)));
    w.closeSize(recordSize);
    classes.declared["MVideoTrack"] = w.here() - (kTailLength - 60);  // the tail's owner declaration

    // The tracks end the list: its own size field does not enclose the insertion point.
    auto fields = CPRSplice::containerSizeFieldsAround(bytes, list.payloadEnd);
    fields.push_back(list.ownerSizeOffset);
    bytes = CPRSplice::spliceWithFixups(bytes, list.payloadEnd, 0, w.out, fields);
    writeUInt32BE(bytes, list.countOffset, static_cast<std::uint32_t>(list.childCount + static_cast<std::int64_t>(tracks.size())));
    CPRArrangementSetup::checkArrangementRows(bytes);
    CPRArrangementSetup::checkLayoutTracks(bytes);
    if (anchors) {
        anchors->clipObjectReferences = clipObjects;
        anchors->trackPositions.push_back(record + kTrackSizeOffset + 4);
        for (const char* name : {"MVideoTrackEvent", "MVideoEvent", "PVideoClip", "FNPath", "VideoFile", "MVideoTrack"})
            if (classes.has(name)) anchors->declarations[name] = classes.declared.at(name);
    }
    return bytes;
}

}  // namespace CPRVideoTrackWriter
