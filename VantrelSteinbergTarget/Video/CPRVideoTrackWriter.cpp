/*
 * Writes video tracks into an archive held as bytes and lists their media files in the pool. Input
 * is checked first, the new records are built in a Writer whose base is the insertion point, and
 * the block is then spliced in and the enclosing sizes and child counts raised. A map of class
 * declarations decides whether a class is declared on the spot or named by a reference word, and a
 * map of clip paths does the same for media records, so the order of writing matters. The
 * references appendVideoTracks hands out through its anchors have the form appendVideoPoolEntries
 * looks up by path.
 */
#include "VantrelSteinbergTarget/Video/CPRVideoTrackWriter.h"

#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergTarget/Bytes/CPRPathForm.h"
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

// A range outside the bytes gives an empty view instead of an error, so the template checks that
// compare it with a literal simply fail to match.
std::string_view textOf(std::span<const std::byte> bytes, std::int64_t at, std::size_t n) {
    if (at < 0 || at + static_cast<std::int64_t>(n) > static_cast<std::int64_t>(bytes.size())) return {};
    return {reinterpret_cast<const char*>(bytes.data() + at), n};
}

// Bytes written at a known position of the project: every position in them is absolute.
struct Writer {
    // The position in the archive where out[0] will land. It must equal the splice position, or
    // every declaration and object reference taken from here() or positionOf() is off by the
    // difference.
    std::int64_t base = 0;
    Bytes out;
    std::int64_t here() const { return base + static_cast<std::int64_t>(out.size()); }
    void raw(std::span<const std::byte> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
    void text(std::string_view text) {
        for (const char c : text) out.push_back(static_cast<std::byte>(c));
    }
    void u16(std::uint16_t v) { ByteSink::appendU16be(out, v); }
    void u32(std::uint32_t v) { ByteSink::appendU32be(out, v); }
    void f64(double v) { ByteSink::appendF64be(out, v); }
    void zeros(std::size_t n) { out.insert(out.end(), n, std::byte{0}); }
    // u32 (n + 4), the UTF-8 bytes, 00 EF BB BF.
    void wire(std::string_view value) {
        // The length covers the text and the four closing bytes but not itself: "Video" is written
        // as 9, five characters and four bytes, 13 bytes in all. Offsets into the templates rely
        // on this sum.
        u32(static_cast<std::uint32_t>(value.size() + 4));
        text(value);
        for (const int b : {0x00, 0xEF, 0xBB, 0xBF}) out.push_back(static_cast<std::byte>(b));
    }
    // A class declared here: its marker (FF FF FF FF in full, FF FF FF FE for a base
    // class), name and revision; returns the declaration's position.
    std::int64_t declare(std::string_view name, std::uint16_t revision, bool base = false) {
        // Taken before the marker goes out, because references point at the marker. The parameter
        // named base hides the member only inside this function; here() still adds the member.
        const auto at = here();
        u32(base ? 0xFFFFFFFEu : 0xFFFFFFFFu);
        // The length counts the closing zero byte, so the 16 characters of "MVideoTrackEvent" give
        // 17.
        u32(static_cast<std::uint32_t>(name.size() + 1));
        text(name);
        out.push_back(std::byte{0});
        u16(revision);
        return at;
    }
    // A size word to fill in once the object is written; returns its place.
    std::size_t openSize() {
        // This is an index into out, not an archive position; closeSize takes it as it is, and
        // positionOf turns it into a position.
        const auto at = out.size();
        u32(0);
        return at;
    }
    void closeSize(std::size_t at) {
        // The size leaves out its own four bytes: a word opened at index 10 and closed when out
        // holds 34 bytes becomes 20. Nested objects can be closed in any order once their content
        // is complete, since the word is overwritten in place.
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
    CPRPathForm pathForm = CPRPathForm::posix;  // how the project writes media paths
    // A class word is the declaration's distance from origin with the top bit set: a declaration
    // at 1232 with origin 232 gives 0x800003E8. An undeclared name throws, so callers either ask
    // has() first or depend on an earlier declaration.
    std::uint32_t reference(const std::string& name) const {
        const auto found = declared.find(name);
        if (found == declared.end()) throw CPRError(CPRError::Kind::malformed, "video track: the class " + name + " is not declared", 0);
        return 0x80000000u | static_cast<std::uint32_t>(found->second - origin);
    }
    bool has(const std::string& name) const { return declared.contains(name); }
};

// One media file's description inside the event that first plays it. Returns the object
// reference of its "PVideoClip".
std::int64_t writeMediaRecord(Writer& w, Classes& classes, const CPRVideoMediaPathParts& parts) {
    // The first record declares the class with its base in front, later ones only name it. Only
    // the derived class enters the map, since that is the declaration references have to reach;
    // "FNPath" below works alike.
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
    // The path object is referred to by the position of its size word, as the clip is, so this
    // index is needed after the object is closed.
    const auto pathSize = w.openSize();
    const auto pathReference = w.positionOf(pathSize) - CPRProjectBytes::kReferenceOrigin;
    w.raw(encodeFNPathBody(parts));
    w.closeSize(pathSize);
    w.zeros(22);
    if (!classes.has("VideoFile")) classes.declared["VideoFile"] = w.declare("VideoFile", 0);
    else w.u32(classes.reference("VideoFile"));
    // The length of the file object's body, which is fixed: the four-byte path reference and 16
    // zero bytes.
    w.u32(20);
    w.u32(static_cast<std::uint32_t>(pathReference));  // the file links to its path
    w.zeros(16);
    w.closeSize(clipSize);
    return clipReference;
}

// Writes one placement and records in clipObjects where its file was described. The map is shared
// by all events of a call, so the order of events decides which one carries the full description.
void writeEvent(Writer& w, Classes& classes, std::map<std::string, std::int64_t>& clipObjects, const CPRVideoClipSpec& clip) {
    if (!classes.has("MVideoEvent")) classes.declared["MVideoEvent"] = w.declare("MVideoEvent", 0);
    else w.u32(classes.reference("MVideoEvent"));
    const auto size = w.openSize();
    w.u16(0);
    w.f64(clip.startSeconds);
    w.f64(clip.durationSeconds);
    w.f64(clip.sourceInSeconds);
    // The lookup uses the path exactly as the clip spells it, before conversion to the project's
    // path form. Two spellings of one file therefore count as two files here, as they do in
    // buildVideoPlan.
    if (const auto known = clipObjects.find(clip.path); known != clipObjects.end()) {
        w.u32(static_cast<std::uint32_t>(known->second));
    } else {
        const auto parts = splitVideoMediaPath(CPRPathForms::inPathForm(clip.path, classes.pathForm));
        clipObjects[clip.path] = writeMediaRecord(w, classes, parts);
    }
    w.u32(0);
    w.closeSize(size);
}

// NaN fails the first test because it differs from itself; an infinity fails the second because
// infinity minus infinity is NaN, which is not 0.
bool finite(double v) { return v == v && v - v == 0; }

// Start has only to be finite and may be negative, while duration and source offset must also be
// at least 0. A duration of 0 is accepted.
void checkClip(const CPRVideoTrackSpec& track, const CPRVideoClipSpec& clip) {
    if (clip.path.empty()) throw CPRError(CPRError::Kind::malformed, "video track '" + track.name + "': a clip names no media file", 0);
    if (!finite(clip.startSeconds) || !finite(clip.durationSeconds) || !finite(clip.sourceInSeconds) ||
        clip.durationSeconds < 0 || clip.sourceInSeconds < 0)
        throw CPRError(CPRError::Kind::malformed, "video clip '" + clip.path + "' has invalid negative geometry", 0);
}

}  // namespace

// Takes the extension with or without its dot and in any case, so ".NPR" and "npr" are alike;
// anything else gets the limit of one track. An empty track list passes.
void validateVideoTracks(const std::vector<CPRVideoTrackSpec>& tracks, std::string_view extension) {
    std::string lower(extension);
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char may hold.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!lower.empty() && lower.front() == '.') lower.erase(0, 1);
    const bool nuendo = lower == "npr";
    const std::size_t limit = nuendo ? 2 : 1;
    if (tracks.size() > limit)
        throw CPRError(CPRError::Kind::malformed, std::string(nuendo ? "Nuendo 15" : "Cubase 10") + " supports at most " + std::to_string(limit) +
             " video track(s); refusing silent loss", 0);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const auto& track = tracks[i];
        if (track.versions.empty()) continue;
        if (!track.clips.empty()) throw CPRError(CPRError::Kind::malformed, "video track '" + track.name + "' must specify clips OR Track Versions, not both", 0);
        // Exactly one version has to be active because its clips become the track's own events:
        // effectiveVideoClips takes the first active one, and writeVersions writes no events for
        // an active version.
        const auto active = std::count_if(track.versions.begin(), track.versions.end(), [](const auto& v) { return v.active; });
        if (active != 1) throw CPRError(CPRError::Kind::malformed, "video track '" + track.name + "' must have exactly one active Track Version", 0);
        if (!(nuendo && i == 1)) throw CPRError(CPRError::Kind::malformed, "video Track Versions are proven only on Nuendo 15's second video track", 0);
    }
    // Two tracks get this far only with the higher limit. A first track without versions is
    // already certain here, so the test looks at its plain clips.
    if (tracks.size() == 2 && effectiveVideoClips(tracks.front()).empty())
        throw CPRError(CPRError::Kind::malformed, "Nuendo's second video-track brick requires the first video track to place at least one clip", 0);
}

// The clips that are written as the track's own events: the plain list, or the active version's.
// Versions with none active give an empty list; validateVideoTracks rejects that case beforehand.
std::vector<CPRVideoClipSpec> effectiveVideoClips(const CPRVideoTrackSpec& track) {
    if (track.versions.empty()) return track.clips;
    for (const auto& version : track.versions)
        if (version.active) return version.clips;
    return {};
}

// Collects the distinct media paths in the order they are first met, active placements before
// those of the versions, and numbers them. The order of both lists is also the order of the pool
// entries.
CPRVideoPlan buildVideoPlan(const std::vector<CPRVideoTrackSpec>& tracks, const std::vector<std::string>& poolOnlyVideoPaths,
                            std::size_t poolOnlyAudioCount) {
    CPRVideoPlan plan;
    // One set serves both lists, so a pool-only path that some clip also plays stays in the clip
    // list alone and gets one ID and one pool entry.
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
    // IDs start at 10, or higher once more than six pool-only audio files are counted: 6 files
    // give 10, 7 give 11. They run on across both lists, so two clip files and one pool-only file
    // after 8 audio files get 12, 13 and 14.
    auto id = std::max<std::int64_t>(10, static_cast<std::int64_t>(poolOnlyAudioCount) + 4);
    for (const auto* list : {&plan.clipMediaPaths, &plan.poolOnlyMediaPaths})
        for (const auto& path : *list) plan.videoFileIDs[path] = id++;
    return plan;
}

// Either slash separates, and the directory keeps its last one: "/a/b/take.1.mov" gives "/a/b/",
// "take.1.mov", base name "take.1" and extension "mov". The extension is held without its dot.
CPRVideoMediaPathParts splitVideoMediaPath(std::string_view path) {
    CPRVideoMediaPathParts parts;
    const auto slash = path.find_last_of("/\\");
    parts.directory = slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
    parts.fileName = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
    const auto dot = parts.fileName.rfind('.');
    // A leading dot does not start an extension: ".mov" is all base name with an empty extension,
    // as is a name without a dot.
    if (dot == std::string::npos || dot == 0) {
        parts.baseName = parts.fileName;
    } else {
        parts.baseName = parts.fileName.substr(0, dot);
        parts.extension = parts.fileName.substr(dot + 1);
    }
    return parts;
}

// Builds only the content of the path object; writeMediaRecord puts the class word or declaration
// and the size around it. The base name is not part of it, as the clip record carries that itself.
std::vector<std::byte> encodeFNPathBody(const CPRVideoMediaPathParts& parts) {
    // The base stays 0 because nothing in this body depends on its position.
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

// Adds one child to the video pool folder for each file in the plan and returns the new project.
// Files played by clips get a short entry that refers to the record inside the track, so each
// needs a reference in clipObjectReferences; pool-only files carry their own record.
std::vector<std::byte> appendVideoPoolEntries(std::span<const std::byte> project, const CPRVideoPlan& plan,
                                              const std::map<std::string, std::int64_t>& clipObjectReferences) {
    Bytes bytes(project.begin(), project.end());
    if (plan.clipMediaPaths.empty() && plan.poolOnlyMediaPaths.empty()) return bytes;
    const auto parsed = CPRParsedArchive::parseCPRArchive(project);
    if (!parsed.pool) throw CPRError(CPRError::Kind::malformed, "no GTreeEntry class", 0);
    // Exactly one video folder is required, so that there is no choice about where the entries go;
    // none and several are both refused.
    const auto video = std::count_if(parsed.pool->folders.begin(), parsed.pool->folders.end(),
                                     [](const CPRPoolGroupAuthority& f) { return f.kind == CPRPoolFolderKind::video; });
    if (video != 1) throw CPRError(CPRError::Kind::malformed, "Media→Video pool folder not found", 0);
    const auto& folder = *std::find_if(parsed.pool->folders.begin(), parsed.pool->folders.end(),
                                       [](const CPRPoolGroupAuthority& f) { return f.kind == CPRPoolFolderKind::video; });
    // Every child of a pool folder is an object of the pool's tree entry class.
    const auto entryClass = parsed.pool->rootDeclaration.declarationOffset;
    // buildVideoPlan gives every path in its two lists an ID, so the fallback of 10 applies only
    // to a plan filled in some other way.
    const auto idOf = [&](const std::string& path) {
        const auto id = plan.videoFileIDs.find(path);
        return static_cast<std::uint32_t>(id == plan.videoFileIDs.end() ? 10 : id->second);
    };
    // New children go at the end of the folder's existing ones, and nothing is removed there, so
    // positions counted from this base are where the bytes will stand after the splice.
    Writer w{.base = folder.childrenEnd};
    for (const auto& path : plan.clipMediaPaths) {
        const auto reference = clipObjectReferences.find(path);
        if (reference == clipObjectReferences.end()) throw CPRError(CPRError::Kind::malformed, "video file '" + path + "' has no written media record", 0);
        w.u32(0x80000000u | static_cast<std::uint32_t>(entryClass - parsed.geometry.archiveBase));
        // The fixed length of the rest of the entry: reference 4, u16 2, zeros 8 and ID 4 make 18.
        // The pool-only entries below vary in length and use openSize instead.
        w.u32(18);
        w.u32(static_cast<std::uint32_t>(reference->second));
        w.u16(99);
        w.zeros(8);
        w.u32(idOf(path));
    }
    // A file no clip plays is described in full in its pool entry. The media classes are
    // named from declarations the pool's own archive made before the folder's end; the
    // first entry declares what it has not.
    Classes classes{.origin = parsed.geometry.archiveBase, .pathForm = CPRPathForms::pathFormOf(parsed)};
    // The root chunk that holds the insertion point. If there is none, no class is taken over and
    // the first pool-only entry declares those it needs.
    const auto root = std::find_if(parsed.roots.begin(), parsed.roots.end(), [&](const CPRRootChunk& r) {
        return r.offset <= folder.childrenEnd && folder.childrenEnd < r.extentEnd;
    });
    for (const auto& declaration : parsed.classDeclarations) {
        const auto at = declaration.declarationOffset;
        // A declaration at or after the insertion point cannot be used: it would follow the entry
        // that names it, and the splice would move it. try_emplace keeps the first declaration met
        // for a repeated name.
        if (root != parsed.roots.end() && at >= root->offset && at < folder.childrenEnd)
            classes.declared.try_emplace(declaration.className, at);
    }
    for (const auto& path : plan.poolOnlyMediaPaths) {
        w.u32(0x80000000u | static_cast<std::uint32_t>(entryClass - parsed.geometry.archiveBase));
        const auto size = w.openSize();
        (void)writeMediaRecord(w, classes, splitVideoMediaPath(CPRPathForms::inPathForm(path, classes.pathForm)));
        w.u16(99);
        w.zeros(8);
        w.u32(idOf(path));
        w.closeSize(size);
    }
    // The size fields are found in the bytes as they were before insertion, matching the position
    // given to the splice.
    bytes = CPRSplice::spliceWithFixups(bytes, folder.childrenEnd, 0, w.out,
                                        CPRSplice::containerSizeFieldsAround(bytes, folder.childrenEnd));
    // The offset comes from the parse before the splice, so this relies on the count word standing
    // in front of the insertion point. A folder of 3 children that gains 2 clip files and 1
    // pool-only file ends with 6.
    const auto count = readUInt32BE(std::span<const std::byte>(bytes), folder.childCountOffset);
    const auto added = plan.clipMediaPaths.size() + plan.poolOnlyMediaPaths.size();
    writeUInt32BE(bytes, folder.childCountOffset, count + static_cast<std::uint32_t>(added));
    return bytes;
}

// Confirms each fixed offset that writeFirstTrack copies from. The length is tested first and
// refuse always throws, so the reads after it work on exactly 206 bytes.
void checkVideoTrackTemplate(std::span<const std::byte> bytes) {
    const auto refuse = [](const std::string& what) {
        throw CPRError(CPRError::Kind::malformed, "template '" + std::string(kEmptyVideoTrackTemplate) + "' is not the empty video track the writer builds on: " + what, 0);
    };
    if (bytes.size() != 206) refuse(std::to_string(bytes.size()) + " bytes, not 206");
    // The literals hold zero bytes, so their lengths are given explicitly; otherwise the view
    // would end at the first zero. Here 4 marker bytes, 4 length bytes, 16 characters and a zero
    // make 25.
    if (textOf(bytes, 0, 25) != std::string_view("\xFF\xFF\xFF\xFF\0\0\0\x11MVideoTrackEvent\0", 25))
        refuse("no declaration of MVideoTrackEvent at its start");
    if (readUInt32BE(bytes, kTrackSizeOffset) != 206 - kTrackSizeOffset - 4) refuse("its size word is not its length");
    const auto prefixEnd = kTrackSizeOffset + 4 + kRecordPrefixLength;
    // writeFirstTrack replaces this last word of the prefix with the project's own "MListNode"
    // reference, so it has to be a class word, which the top bit shows.
    if ((readUInt32BE(bytes, prefixEnd - 4) & 0x80000000u) == 0) refuse("the record prefix does not end in a reference word");
    // An empty node is 29 bytes: 13 for the name "Video", 12 constant bytes and a 4-byte event
    // count. The count therefore stands 25 bytes into the node and must be 0.
    if (readUInt32BE(bytes, prefixEnd) != 29 || textOf(bytes, prefixEnd + 4, 13) != std::string_view("\0\0\0\x09Video\0\xEF\xBB\xBF", 13) ||
        readUInt32BE(bytes, prefixEnd + 4 + 25) != 0)
        refuse("its list node is not the empty node named 'Video'");
    const auto tail = static_cast<std::int64_t>(bytes.size()) - kTailLength;
    if (readUInt32BE(bytes, tail) != 4 || textOf(bytes, tail + kTailStateEntryOffset, 4) != "shtE" ||
        textOf(bytes, tail + 60, 22) != std::string_view("\xFF\xFF\xFF\xFF\0\0\0\x0CMVideoTrack\0\0\0", 22))
        refuse("its state list is not DILT, FhsV, ThsV, shtE and the MVideoTrack owner");
}

namespace {

// The colour and notes entries of a track's state list; returns how many were written.
std::uint32_t writeColourAndNotes(Writer& w, Classes& classes, const CPRVideoTrackSpec& track) {
    std::uint32_t written = 0;
    // Tests whether an index is set, not its value, so colour index 0 is written too.
    if (track.colorIndex) {
        w.text("braF");
        w.u16(1);
        w.raw(bytesUInt64BE(static_cast<std::uint64_t>(*track.colorIndex)));
        ++written;
    }
    if (!track.notes.empty()) {
        const bool declared = classes.has("UTextEditorBuffer");
        // The record is built with a declaration of its own when the class is new, otherwise with
        // a class word that is corrected just below.
        auto notes = CPRTrackStates::buildTrackNotepadRecord(track.notes, !declared,
                                                            declared ? classes.declared.at("UTextEditorBuffer") : 0);
        if (declared) {
            const auto word = bytesUInt32BE(classes.reference("UTextEditorBuffer"));
            std::copy(word.begin(), word.end(), notes.begin() + 6);  // counted from the project's own origin
        } else {
            // Has to be computed before the record is appended, while here() is still its start.
            // Six bytes lead in, then the base class takes marker 4, name length 4, "CmBuffer"
            // with its zero 9 and revision 2, so the declaration begins 25 bytes into the record.
            classes.declared["UTextEditorBuffer"] = w.here() + 6 + 4 + 4 + 9 + 2;  // after the CmBuffer base
        }
        w.raw(notes);
        ++written;
    }
    return written;
}

// The count comes first and is written even for no clips, where a single 0 is the whole output.
void writeEvents(Writer& w, Classes& classes, std::map<std::string, std::int64_t>& clipObjects,
                 const std::vector<CPRVideoClipSpec>& clips) {
    w.u32(static_cast<std::uint32_t>(clips.size()));
    for (const auto& clip : clips) writeEvent(w, classes, clipObjects, clip);
}

// The first track: the declaration of "MVideoTrackEvent", its size, the prefix with the
// project's "MListNode" reference, the node with the name and the events, then the state
// list: the template's entries with the colour and the notes in front of its "shtE"
// entry, the count raised for each, and the "MVideoTrack" owner.
void writeFirstTrack(Writer& w, Classes& classes, std::map<std::string, std::int64_t>& clipObjects,
                     const CPRVideoTrackSpec& track, std::span<const std::byte> t) {
    const auto record = w.here();
    // These bytes are the class declaration itself, so the class's position is the start of the
    // record, taken before they are copied.
    w.raw(t.first(static_cast<std::size_t>(kTrackSizeOffset)));
    classes.declared["MVideoTrackEvent"] = record;
    const auto recordSize = w.openSize();
    // Stops four bytes short of the prefix's end, because the template's own class word there
    // counts from a different archive.
    w.raw(t.subspan(static_cast<std::size_t>(kTrackSizeOffset + 4), static_cast<std::size_t>(kRecordPrefixLength - 4)));
    w.u32(classes.reference("MListNode"));
    const auto nodeSize = w.openSize();
    w.wire(track.name.empty() ? "Video" : track.name);
    // Skips the template's node size (4) and its name "Video" (13 bytes) to reach the 12 constant
    // bytes, which are copied whatever length the new name has.
    const auto nameConstant = kTrackSizeOffset + 4 + kRecordPrefixLength + 4 + 13;
    w.raw(t.subspan(static_cast<std::size_t>(nameConstant), 12));
    writeEvents(w, classes, clipObjects, effectiveVideoClips(track));
    w.closeSize(nodeSize);
    const auto tail = t.last(static_cast<std::size_t>(kTailLength));
    const auto countAt = w.out.size();
    w.raw(tail.first(static_cast<std::size_t>(kTailStateEntryOffset)));
    // The entries are written while the count is worked out, between the two halves of the tail.
    // The copied count of 4 is then overwritten in place: colour and notes together make it 6.
    const auto count = readUInt32BE(tail, 0) + writeColourAndNotes(w, classes, track);
    const auto countWord = bytesUInt32BE(count);
    std::copy(countWord.begin(), countWord.end(), w.out.begin() + static_cast<std::ptrdiff_t>(countAt));
    w.raw(tail.subspan(static_cast<std::size_t>(kTailStateEntryOffset)));
    w.closeSize(recordSize);
    // The owner's declaration starts 60 bytes into the tail, which has just been written in full,
    // so its position is counted back from the end. The second track needs it to name the class.
    classes.declared["MVideoTrack"] = w.here() - (kTailLength - 60);  // the tail's owner declaration
}

// The Track Versions of a Nuendo project's second video track: the collection head (the
// template's, with the number of versions), then per version its "MTrackVariation"
// object: the name; for the active version u32 0 (its events are the track's own); for
// another one its own list node, whose events name files the active placements described;
// then its number from 1.
void writeVersions(Writer& w, Classes& classes, std::map<std::string, std::int64_t>& clipObjects,
                   const CPRVideoTrackSpec& track, std::span<const std::byte> head, std::span<const std::byte> nameConstant) {
    // The head is ten bytes, of which the last four are the template's version count; those are
    // replaced by the real count.
    w.raw(head.first(6));
    w.u32(static_cast<std::uint32_t>(track.versions.size()));
    for (std::size_t k = 0; k < track.versions.size(); ++k) {
        const auto& version = track.versions[k];
        w.u32(classes.reference("MTrackVariation"));
        const auto size = w.openSize();
        w.wire(version.name);
        if (version.active) {
            w.u32(0);
        } else {
            // An inactive version may only point to media records that exist already. The first
            // track's events and this track's active events are written before the versions, so a
            // file that only inactive versions use has no record and is refused.
            for (const auto& clip : version.clips)
                if (!clipObjects.contains(clip.path))
                    throw CPRError(CPRError::Kind::malformed, "inactive video version '" + version.name + "' references '" + clip.path +
                         "' before an active placement", 0);
            w.u32(classes.reference("MListNode"));
            const auto nodeSize = w.openSize();
            w.wire(track.name.empty() ? "Video" : track.name);
            w.raw(nameConstant);
            writeEvents(w, classes, clipObjects, version.clips);
            w.closeSize(nodeSize);
        }
        w.u32(static_cast<std::uint32_t>(k + 1));
        w.closeSize(size);
    }
}

// The second track (a Nuendo project's), from its own template: every class it names was
// declared by the first track or the project, so it holds class words only; its state
// list is "DILT", "FhsV", the colour, the notes and the Track Versions ("iCVT").
void writeSecondTrack(Writer& w, Classes& classes, std::map<std::string, std::int64_t>& clipObjects,
                      const CPRVideoTrackSpec& track, std::span<const std::byte> t) {
    // The first two were declared by writeFirstTrack just before; the other three must stand in
    // the project in front of its track list.
    for (const char* name : {"MVideoTrackEvent", "MVideoTrack", "MListNode", "MTrackVariationCollection", "MTrackVariation"})
        if (!classes.has(name)) throw CPRError(CPRError::Kind::malformed, std::string("second video track needs declared ") + name, 0);
    // Its notes name the text buffer class; a declaration of its own there is not read back.
    if (!track.notes.empty() && !classes.has("UTextEditorBuffer"))
        throw CPRError(CPRError::Kind::malformed, "second video track '" + track.name + "': its notes need a declared UTextEditorBuffer", 0);
    const auto at = [&](std::int64_t from, std::int64_t n) {
        return t.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(n));
    };
    w.u32(classes.reference("MVideoTrackEvent"));
    const auto recordSize = w.openSize();
    // The template starts with a class word and a size word, 8 bytes that are written afresh
    // above. After these 26 bytes come its list node's class word at 34 and size at 38, which are
    // also written anew.
    w.raw(at(8, 26));
    w.u32(classes.reference("MListNode"));
    const auto nodeSize = w.openSize();
    w.wire(track.name.empty() ? "Video" : track.name);
    w.raw(at(kSecondNameEnd, 12));
    writeEvents(w, classes, clipObjects, effectiveVideoClips(track));
    w.closeSize(nodeSize);
    const auto countAt = w.out.size();
    // Holds the place of the entry count until the colour and the notes are written. The
    // template's count is 3 and already includes the versions entry, so both extras make 5.
    w.u32(0);
    w.raw(at(kSecondStateOffset + 4, 28));  // "DILT" and "FhsV"
    const auto count = readUInt32BE(t, kSecondStateOffset) + writeColourAndNotes(w, classes, track);
    const auto countWord = bytesUInt32BE(count);
    std::copy(countWord.begin(), countWord.end(), w.out.begin() + static_cast<std::ptrdiff_t>(countAt));
    const auto versions = kSecondStateOffset + 4 + 28;  // the template's "iCVT" entry
    w.raw(at(versions, 6));
    w.u32(classes.reference("MTrackVariationCollection"));
    if (track.versions.empty()) {
        // The template's own collection: one active version.
        w.raw(at(versions + 10, 14));
        w.u32(classes.reference("MTrackVariation"));
        w.raw(at(versions + 28, kSecondVersionsLength - 28));
    } else {
        const auto size = w.openSize();
        // Starts after the template's size word at 10, because the collection's length now depends
        // on the versions and openSize has written a new one.
        writeVersions(w, classes, clipObjects, track, at(versions + 14, 10), at(kSecondNameEnd, 12));
        w.closeSize(size);
    }
    const auto owner = versions + kSecondVersionsLength;
    // Takes the place of the template's owner class word; everything after it is copied to the
    // template's end.
    w.u32(classes.reference("MVideoTrack"));
    w.raw(t.subspan(static_cast<std::size_t>(owner + 4)));
    w.closeSize(recordSize);
}

}  // namespace

// Confirms the offsets writeSecondTrack copies from, with the length first so that the later reads
// stay within 231 bytes.
void checkSecondVideoTrackTemplate(std::span<const std::byte> bytes) {
    const auto refuse = [](const std::string& what) {
        throw CPRError(CPRError::Kind::malformed, "template '" + std::string(kSecondVideoTrackTemplate) +
             "' is not the second video track the writer builds on: " + what, 0);
    };
    if (bytes.size() != 231) refuse(std::to_string(bytes.size()) + " bytes, not 231");
    if (readUInt32BE(bytes, 4) != 231 - 8) refuse("its size word is not its length");
    // "Video 2" has 7 characters, so its length word is 11 and the whole name takes 15 bytes,
    // which is why it begins 15 before kSecondNameEnd. The node's size word at 38 must reach from
    // 42 to the state list.
    if (readUInt32BE(bytes, kSecondNameEnd - 15) != 11 || readUInt32BE(bytes, kSecondNameEnd) != 1 ||
        readUInt32BE(bytes, 38) != static_cast<std::uint32_t>(kSecondStateOffset - 42))
        refuse("its list node is not the node named 'Video 2' up to the state list");
    const auto state = kSecondStateOffset;
    if (readUInt32BE(bytes, state) != 3 || textOf(bytes, state + 4, 4) != "DILT" || textOf(bytes, state + 18, 4) != "FhsV" ||
        textOf(bytes, state + 32, 4) != "iCVT" || readUInt32BE(bytes, state + 32 + 10) != kSecondVersionsLength - 14)
        refuse("its state list is not DILT, FhsV and the Track Versions");
    const auto owner = state + 32 + kSecondVersionsLength;
    // The owner is a class word, a size word of 10 and ten bytes, so the next block's first word
    // stands 4 + 4 + 10 = 18 bytes after it.
    if (readUInt32BE(bytes, owner + 4) != 10 || readUInt32BE(bytes, owner + 18) != 42)
        refuse("its \"MVideoTrack\" owner and closing block are not where the layout puts them");
}

// Appends the tracks to the end of the Arrangement's track list and returns the new project;
// without tracks the bytes come back unchanged. All input checks run before the first change, and
// anchors is filled only on success.
std::vector<std::byte> appendVideoTracks(std::span<const std::byte> project, const std::vector<CPRVideoTrackSpec>& tracks,
                                         const CPRVideoTrackTemplate& empty, CPRVideoAnchors* anchors,
                                         const CPRVideoTrackTemplate* second) {
    Bytes bytes(project.begin(), project.end());
    if (tracks.empty()) return bytes;
    // Applies the two-track limit whatever kind of project the bytes are, so a caller with another
    // extension has to call validateVideoTracks with it beforehand.
    validateVideoTracks(tracks, "npr");
    checkVideoTrackTemplate(empty.bytes);
    if (tracks.size() > 1) {
        if (!second) throw CPRError(CPRError::Kind::malformed, "a Nuendo project's second video track is written from its own template, which is not at hand", 0);
        checkSecondVideoTrackTemplate(second->bytes);
    }
    for (const auto& track : tracks) {
        for (const auto& clip : effectiveVideoClips(track)) checkClip(track, clip);
        for (const auto& version : track.versions)
            for (const auto& clip : version.clips) checkClip(track, clip);
    }
    {
        const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
        const auto root = parsed.arrangementRoot();
        // The first track's template brings its own class declarations, so the Arrangement may not
        // have them yet. Declarations outside the Arrangement, such as the pool's, do not count.
        for (const char* name : {"MVideoTrackEvent", "MVideoTrack", "MVideoEvent", "PVideoClip", "VideoFile"})
            if (std::any_of(parsed.classDeclarations.begin(), parsed.classDeclarations.end(), [&](const auto& d) {
                    return d.className == name && root && d.declarationOffset >= root->offset &&
                           d.declarationOffset < root->extentEnd;
                }))
                throw CPRError(CPRError::Kind::malformed, std::string("the base project's Arrangement already declares ") + name +
                     "; video tracks are written into a base without video", 0);
    }

    // The rows go in before the tracks because they change the bytes; the archive is parsed again
    // afterwards, and all positions below come from that second parse.
    bytes = CPRArrangementSetup::appendTrackRows(std::move(bytes), static_cast<std::int64_t>(tracks.size()));
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
    const auto list = CPRTrackTree::trackListEnd(parsed, std::nullopt);
    // Classes count within the Arrangement's archive: what it declares in front of the
    // track list is referred to; a class declared only elsewhere (the pool's "FNPath") is
    // declared again here, where the track first uses it.
    const auto root = parsed.arrangementRoot();
    if (!root) throw CPRError(CPRError::Kind::malformed, "video track: the project has no Arrangement archive", 0);
    Classes classes{.origin = parsed.geometry.archiveBase, .pathForm = CPRPathForms::pathFormOf(parsed)};
    for (const auto& declaration : parsed.classDeclarations) {
        const auto at = declaration.declarationOffset;
        // Only what stands between the Arrangement's start and the insertion point can be named
        // from the new tracks; the first declaration of a name wins.
        if (at >= root->offset && at < list.payloadEnd) classes.declared.try_emplace(declaration.className, at);
    }
    if (!classes.has("MListNode")) throw CPRError(CPRError::Kind::malformed, "video track: the Arrangement declares no MListNode before its track list", 0);

    Writer w{.base = list.payloadEnd};
    // Shared by both tracks, so a file the first one plays is only referred to in the second.
    std::map<std::string, std::int64_t> clipObjects;
    std::vector<std::int64_t> positions;
    // The track's position is the first byte after its size word, taken before writing moves
    // here(). The second track starts with a class word instead of a full declaration, hence 8
    // below.
    positions.push_back(w.here() + kTrackSizeOffset + 4);
    writeFirstTrack(w, classes, clipObjects, tracks.front(), empty.bytes);
    if (tracks.size() > 1) {
        positions.push_back(w.here() + 8);
        writeSecondTrack(w, classes, clipObjects, tracks[1], second->bytes);
    }

    // The tracks end the list: its own size field does not enclose the insertion point.
    auto fields = CPRSplice::containerSizeFieldsAround(bytes, list.payloadEnd);
    // Added by hand so that the list's owner grows by the inserted bytes as well; without it the
    // new tracks would lie outside its stated size.
    fields.push_back(list.ownerSizeOffset);
    bytes = CPRSplice::spliceWithFixups(bytes, list.payloadEnd, 0, w.out, fields);
    // Uses the offset from before the splice, which stays right as long as the count word lies in
    // front of the insertion point.
    writeUInt32BE(bytes, list.countOffset, static_cast<std::uint32_t>(list.childCount + static_cast<std::int64_t>(tracks.size())));
    CPRArrangementSetup::checkArrangementRowsAndLayoutTracks(bytes);
    // The positions are those in the returned bytes; later insertions in front of them would shift
    // them. "FNPath" may be a declaration the project already had rather than a new one.
    if (anchors) {
        anchors->clipObjectReferences = clipObjects;
        anchors->trackPositions = positions;
        for (const char* name : {"MVideoTrackEvent", "MVideoEvent", "PVideoClip", "FNPath", "VideoFile", "MVideoTrack"})
            if (classes.has(name)) anchors->declarations[name] = classes.declared.at(name);
    }
    return bytes;
}

}  // namespace CPRVideoTrackWriter
