#pragma once

#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergTarget/Bytes/CPRPathForm.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"
#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"
#include "VantrelSteinbergTarget/State/CPRBuildState.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// The two clip blocks that bring a media file into a project: the declaration block (the
// project's first clip, which declares the clip classes inline) and the form-2 block
// (later media, whose objects name their classes by reference words). Both are made from
// a clip event a project Cubase saved holds: an MAudioEvent with its PAudioClip (name,
// region/hit-point list, FNPath records, UMID text slot, attributes with "AUID", the
// AudioCluster, AudioFile and AClusterSegment objects) and the event tail (snap point,
// event name, gain). Positions are offsets into the block; numbers big-endian.
namespace CPRClipBlocks {

// A class reference word of a template: where it lies and the class it must name.
struct ClassSlot {
    std::int64_t offset = 0;
    std::string className;
    friend bool operator==(const ClassSlot&, const ClassSlot&) = default;
};

// A clip event to build blocks from: its bytes with an empty region/hit-point list, the
// class reference words heading its objects, and the class of the object its
// "StretchPreset" attribute names (a form-2 block writes that reference), and the walk of
// its bytes with those class words and its own class declarations (those of its objects'
// classes, not of base classes), made once for every block written from it (see withWalk;
// none: each block walks and scans its own bytes).
struct CPRClipBlockTemplate {
    std::vector<std::byte> bytes;
    std::vector<ClassSlot> classReferences;
    std::string stretchPresetClass;
    std::optional<CPRObjectIndex::Index> walk;
    std::optional<std::vector<CPRProjectBytes::ClassDeclarationAt>> declarations;
    friend bool operator==(const CPRClipBlockTemplate&, const CPRClipBlockTemplate&) = default;
};

// Where the fields of a clip block lie (found by walking the block's structure).
struct CPRClipBlockLayout {
    std::int64_t eventSizeField = 0;
    std::int64_t times = 0;  // position (f64); length at +8, source offset at +16
    std::int64_t clipSizeField = 0;
    std::int64_t clipNameWire = 0;
    std::int64_t listCount = 0;                  // u32 count of the clip's region/hit-point list
    std::vector<std::int64_t> regionMarkers;     // the content of each MRegionMarker of the list
    std::vector<std::int64_t> fnPathSizeFields;  // the clip's own record first
    std::vector<std::int64_t> fileNameWires;
    std::vector<std::int64_t> fileTypes;  // the type tag, then the extension wire and its echo
    std::vector<std::int64_t> formatWires;
    std::vector<std::int64_t> directoryWires;
    std::int64_t umidSlot = 0;    // u32 (text length + 1) or 0, then the text and its NUL
    std::int64_t attributesReference = 0;  // the FAttributes object of the "AUID" attribute
    std::int64_t uidWire = 0;
    std::int64_t clusterContent = 0;
    std::int64_t audioFileSizeField = 0;
    std::int64_t segmentContent = 0;
    std::int64_t eventNameWire = 0;
    std::int64_t gain = 0;  // f32
    friend bool operator==(const CPRClipBlockLayout&, const CPRClipBlockLayout&) = default;
};

// Walks a clip block. `classReferences` are the block's class reference words (objects
// headed by one are found through them; inline declarations are found by name). Throws
// CPRError naming the byte where the block does not have the expected shape.
CPRClipBlockLayout describeClipBlock(const std::vector<std::byte>& block, const std::vector<ClassSlot>& classReferences);

// Cuts the clip event [eventStart, eventEnd) out of a saved project whose class
// references count from `origin` and makes a template of it: the region/hit-point list
// is emptied (the media's markers are not the next file's) and an inline
// PGridDefinition declaration of a block that names its other classes by reference
// becomes a reference word (the writer declares it where the project needs it). Throws
// CPRError when the event is not a clip block the writers can use, naming the byte.
CPRClipBlockTemplate harvestClipBlock(std::span<const std::byte> project, std::int64_t eventStart,
                                      std::int64_t eventEnd, std::int64_t origin);

// The template with the walk of its bytes by its class words, which the writers take for
// each block (once the block's class words are written, as long as the block's editor
// proves it still is the block's walk) instead of walking every block, and with its own
// class declarations, which tell the writers which class words the block resolves itself
// instead of a scan of every block. Never throws: a template that is no clip block is
// refused by the writers as before.
CPRClipBlockTemplate withWalk(CPRClipBlockTemplate clipTemplate);

// How a clip block names its media file: the file type (the four-byte type tag and the
// extension wire twice, as the FNPath record holds them between the file name and the
// format; empty: the template's own, a Wave file's), the format's name wire ("Broadcast
// Wave File", "Wave File", "MPEG 1 Layer 3 File"), the UMID text slot and the "UID" name
// wire.
struct CPRMediaIdentity {
    std::vector<std::byte> fileType;
    std::vector<std::byte> format;
    std::vector<std::byte> umidSlot;
    std::vector<std::byte> uid;
    friend bool operator==(const CPRMediaIdentity&, const CPRMediaIdentity&) = default;
};

// The identity of the media at `path`: its bext UMID when the file has one, else a
// name-based identifier of the path; an MP3 file (which media preparation leaves as it is
// only when it is offline) described as Cubase describes one. Reads the file's chunk list;
// never throws.
CPRMediaIdentity mediaIdentity(const std::string& path);

// Whether a clip block describes the media at `path` as what it is: a Wave-family file or
// an MP3 file. Any other kind (an offline FLAC or M4A file) is described as a Wave file,
// since no project Cubase saved shows how it describes those.
bool describesMediaType(const std::string& path);

// What a clip block records of one clip.
struct CPRClipBlockRequest {
    std::string mediaPath;
    std::string clipName;
    CPRWavMeta wav;
    double position = 0.0;      // in the track's unit (seconds or ticks)
    double length = 0.0;        // samples
    double sourceOffset = 0.0;  // samples
    double gainDb = 0.0;
    std::optional<std::string> displayName;  // the event's name; the clip's when absent
    std::vector<CPRTakeRegionSpec> takeRegions;
    double poolValue = 0.0;
    // The media's identity when the caller already has it (many blocks of one file);
    // none: read from the file.
    std::optional<CPRMediaIdentity> identity;
    // The form the project writes the media's folder in; none: as `mediaPath` gives it.
    std::optional<CPRPathForm> pathForm;
    friend bool operator==(const CPRClipBlockRequest&, const CPRClipBlockRequest&) = default;
};

// A written block with its class reference words where they lie in it, and where its
// fields lie (the walk the writer made of it last).
struct CPRClipBlock {
    std::vector<std::byte> bytes;
    std::vector<ClassSlot> classReferences;
    CPRClipBlockLayout layout;
    friend bool operator==(const CPRClipBlock&, const CPRClipBlock&) = default;
};

// Where the edits of every block written from a binding go in the bound bytes: the site of
// each of its names, identity and path records (ascending), the length each site has there,
// and the size fields around each (outermost first; the list of them ascending), with the
// bound class words in order and the one object of each class a layout names by class. Made
// only where the binding's editor keeps its walk through an edit of every site that puts
// in no header byte, so that a block whose new fields put in none is joined from the bound
// bytes and those fields, its sizes grown by the fields' growth and its walk the binding's
// moved by them, instead of being edited through a copy of the editor: the bytes, class
// words and layout are the same.
struct CPRBoundClipEdits {
    struct Site {
        std::size_t splice = 0;  // which of the block's edits (see writeBlock) goes here
        std::int64_t at = 0;
        std::int64_t oldLength = 0;
        std::vector<std::size_t> sizeFields;  // into `sizeFields`
        friend bool operator==(const Site&, const Site&) = default;
    };
    std::vector<Site> sites;
    std::vector<std::int64_t> sizeFields;
    std::vector<ClassSlot> slots;
    std::vector<std::pair<std::string, std::int64_t>> instances;  // the size field of the one object of each such class
    friend bool operator==(const CPRBoundClipEdits&, const CPRBoundClipEdits&) = default;
};

// A template with the class words one table of classes resolves it to written: the
// template's bytes and class references it was made from, each class reference's word
// (none where the block resolves the class itself, or declares its grid definition), the
// bytes so written, their walk (the template's where proven, else walked), the layout
// read from it and the editor of those bytes holding that walk. What a block written from
// the template has before its fields are written, the same for every block whose classes
// resolve the same words, so that those blocks neither prove the walk, nor read the
// layout, nor have an editor prove the walk again: each block's edits start from a copy
// of the editor (its fields are written once the edits are made). The editor is shared by
// the copies of a binding, and compared as the one it is.
//
// `edits`, where the binding has them, are where each block's edits go (see
// CPRBoundClipEdits).
struct CPRBoundClipBlock {
    std::vector<std::byte> templateBytes;
    std::vector<ClassSlot> templateReferences;
    std::vector<std::optional<std::uint32_t>> words;
    bool declaresGrid = false;
    std::vector<std::byte> bytes;
    CPRObjectIndex::Index walk;
    CPRClipBlockLayout layout;
    std::shared_ptr<const CPRSplice::Editor> editor;
    std::optional<CPRBoundClipEdits> edits;
    friend bool operator==(const CPRBoundClipBlock&, const CPRBoundClipBlock&) = default;
};

// The declaration block of one clip, to be spliced at the absolute position
// `blockBase` of a project counting references from 232: the classes the template names
// by reference are looked up in `classes`; times, media facts (bytes per frame from whole
// bytes per sample), gain, names, the FNPath record(s), the UMID text slot and the
// "UID" (the bext UMID, else a name-based identifier of the path), the runtime
// identifiers (the FNPath object's reference), the pool value and the segment's
// AudioFile reference are written. A clip with take regions is a recorded clip: each
// region becomes an MRegionMarker object of the clip's list (the class declared by the
// first one when the project does not declare it before the block), and its attribute
// list loses "GridDef" and gains a "SyncPoint" holding the file's sample rate, as Cubase
// keeps a recorded clip. Throws CPRError: a class the template names is not declared,
// the template does not walk, a value does not fit its field, or a region's values are
// no sample positions.
//
// With `bound`, a block whose class words are those the binding holds is written from its
// bytes, walk and layout; a block of other words (another template, or classes that
// resolve its words otherwise) binds the template anew and leaves that binding there. A
// block refused before its binding is made leaves `bound` as it was.
CPRClipBlock writeClipDeclBlock(const CPRClipBlockTemplate& clipTemplate, const CPRClasses& classes,
                                std::int64_t blockBase, const CPRClipBlockRequest& request,
                                std::optional<CPRBoundClipBlock>* bound = nullptr);

// The form-2 block of one clip: as the declaration block, and PGridDefinition is
// declared inline when the project does not declare it yet (the caller registers the
// block's declarations after splicing it), and the "StretchPreset" attribute names the
// stretch preset object the project's declaration block created.
CPRClipBlock writeClipForm2Block(const CPRClipBlockTemplate& clipTemplate, const CPRClasses& classes,
                                 std::int64_t blockBase, const CPRClipBlockRequest& request,
                                 std::optional<CPRBoundClipBlock>* bound = nullptr);

}  // namespace CPRClipBlocks
