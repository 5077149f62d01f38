#pragma once

#include "VantrelSteinbergRead/Container/CPRArchiveRecords.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <span>
#include <vector>

struct CPRParsedFile;

// Edits of a finished project that keep it consistent: the size fields around the
// edit, the class reference words that point past it and the segment distance entries
// after it. Every function returns new bytes and leaves the caller's bytes unchanged,
// except those that take the bytes over (the "InPlace" ones), which edit them where they lie.
namespace CPRSplice {

using Bytes = std::span<const std::byte>;

struct BackReference {
    std::int64_t word = 0;    // position of the class reference word
    std::int64_t target = 0;  // the declaration it points at
    friend bool operator==(const BackReference&, const BackReference&) = default;
};

// A plain object reference (the size field's position minus the origin, top bit clear):
// the Arrangement tail names its tempo and signature owners this way when they are
// stored elsewhere.
struct PlainLocator {
    std::int64_t word = 0;    // position of the locator
    std::int64_t target = 0;  // the size field it names
    bool droppedWithRange = false;  // left alone when the replaced range holds it (a cluster's own reference)
    std::optional<std::int64_t> origin;  // what the word counts from, when not the project's reference origin
    friend bool operator==(const PlainLocator&, const PlainLocator&) = default;
};

// The plain locators of the Arrangement tail: its tempo and signature slots when they
// name owners stored elsewhere, and the musical lanes of the marker track, each of
// which names the tempo and signature owners after its timebase word 0.
std::vector<PlainLocator> collectTailLocators(const CPRParsedFile& parsed);

// One object of the bytes as the reference walk sees it: its header position, size
// field, content and class (the inline name, or the name declared at the word's target).
using ProjectObject = CPRObjectIndex::Object;

// The objects a list of those of `bytes` is given room for: one per 64 bytes, more than a
// written project holds (about one per 100), so that the list of a large project is not
// moved to ever larger buffers while it grows; the pages of the room it leaves are never
// touched.
inline std::size_t objectListRoom(std::size_t bytes) { return bytes / 64; }

// Every object at any depth, in file order (the object index of the bytes).
std::vector<ProjectObject> listObjects(Bytes bytes, std::int64_t origin = CPRProjectBytes::kReferenceOrigin);
// The same walk over a project its caller has parsed (its bytes at the parse's archive
// base), where bytes that read as a header across an object the parse placed are data
// too.
std::vector<ProjectObject> listObjects(const CPRParsedFile& parsed);

// The plain references of the pool's cluster segments: the first word of an
// "AClusterSegment" body names the "AudioFile" object of its cluster (that object's size
// field minus the origin). Only words that name an "AudioFile" object are listed.
std::vector<PlainLocator> collectSegmentFileReferences(const std::vector<ProjectObject>& objects, Bytes bytes,
                                                       std::int64_t origin = CPRProjectBytes::kReferenceOrigin);

// The plain clip references of audio events: an "MAudioEvent" whose clip is already in
// the project (a reuse event) holds, at its body + 26, the "PAudioClip" object's size
// field minus the origin instead of the clip. Only words that name a "PAudioClip"
// object are listed.
std::vector<PlainLocator> collectEventClipReferences(const std::vector<ProjectObject>& objects, Bytes bytes,
                                                     std::int64_t origin = CPRProjectBytes::kReferenceOrigin);

// The plain references of the pool's Audio folder: an entry of a file that a clip of the
// arrangement plays begins with that "PAudioClip" object's size field minus the origin
// (an entry holding its clip itself begins with the clip's header). Only words that name
// a "PAudioClip" object are listed.
std::vector<PlainLocator> collectAudioPoolReferences(const CPRParsedFile& parsed, const std::vector<ProjectObject>& objects);

// The plain references of video media, counted from 232 whatever the archive base: a
// compact entry of the pool's Video folder
// names its "PVideoClip" object, and a "VideoFile" object (the link and 16 zero bytes)
// names its "FNPath" object. Only words that name such an object are listed.
std::vector<PlainLocator> collectVideoReferences(const CPRParsedFile& parsed, const std::vector<ProjectObject>& objects);

// The plain references of automation lanes: a lane ("MAutomationTrackEvent") whose
// parameter another lane of the track already names holds, after its list node and
// event members, that lane's "MAutomationTrack" object's size field minus the origin
// instead of an object of its own. Only words that name an "MAutomationTrack" object
// are listed.
std::vector<PlainLocator> collectAutomationTrackReferences(const std::vector<ProjectObject>& objects, Bytes bytes,
                                                           std::int64_t origin = CPRProjectBytes::kReferenceOrigin);

// The plain references an edit of a parsed project re-points, in the order it takes them:
// the tail's locators, the cluster segments' file references, the reuse events' clip
// references, the automation lanes' track references, the index rows, the Audio pool's
// and the video media's references. `objects` are listObjects of the parse.
std::vector<PlainLocator> plainReferencesOf(const CPRParsedFile& parsed, const std::vector<ProjectObject>& objects);
// Those of them that name a position at or after `from` (the only ones an edit there
// re-points), in the same order, found by walking only the objects at or after `from`.
// None when that walk does not settle them: `from` lies inside a header, or an object
// behind it can be named from an object before it that only the whole walk lists (an
// audio file, a clip, an automation track, or a path where the project holds video files).
std::optional<std::vector<PlainLocator>> plainReferencesBehind(const CPRParsedFile& parsed, std::int64_t from);

// The index rows before the arrangement set-up ("PArrangeSetup"): a u32 count k, then k
// rows of a u16 index and a u32 plain reference naming an arrange child by its size
// field. The indexes are the tracks' numbers in the project: they start at 1 (the system
// outputs folder) and rise, with gaps where tracks were deleted (a Cubase LE 11 project
// of six tracks numbers them up to 15), so they are not bounded by the count. Found as
// the nearest count whose indexes start at 1 and rise and whose rows each name a byte of
// the Arrangement chunk before the array, or hold 0 (a row added for a track not yet
// placed); a nearer count inside a real array would start at a later row, whose index is
// past 1. None without the set-up owner or such an array. A row's index is 16 bits wide,
// so an array holds at most `kMaxIndexRows` rows, and the search ends there or at the
// chunk's start.
inline constexpr std::int64_t kMaxIndexRows = 65535;
struct IndexRows {
    std::int64_t countField = 0;
    std::int64_t count = 0;
    friend bool operator==(const IndexRows&, const IndexRows&) = default;
};
std::optional<IndexRows> locateIndexRows(const CPRParsedFile& parsed);
// Each row's reference as a plain locator (word = the row's value field).
std::vector<PlainLocator> collectIndexRowLocators(const CPRParsedFile& parsed);

// Every class reference word that heads an object, at any depth, in file order.
// Without a filter all are listed; with one only those whose target it holds.
std::vector<BackReference> collectBackReferences(Bytes bytes,
                                                 const std::optional<std::set<std::int64_t>>& filter = std::nullopt, std::int64_t origin = CPRProjectBytes::kReferenceOrigin);

// Replaces [position, position + oldLength) by `replacement`; adds the growth to the size
// fields of the objects containing the position and to `extraSizeFields` (positions in
// the bytes before the edit), and re-points the class reference words whose declaration
// lies at or after the replaced range, and likewise the plain references: the tail's
// locators, the cluster segments' file references, the index rows, the audio events'
// clip references, the Audio pool entries' clip references and the video media
// references. Refuses a RIF2 container; the project must parse before the edit. Throws
// CPRError.
std::vector<std::byte> spliceWithFixups(Bytes bytes, std::int64_t position, std::int64_t oldLength, Bytes replacement,
                                        const std::vector<std::int64_t>& extraSizeFields = {});

// spliceWithFixups over a project its caller has parsed (the bytes are `parsed.data`), so
// that the edit does not parse it again; with `objects` (listObjects of that parse) it
// does not walk them either. Throws CPRError.
std::vector<std::byte> spliceParsedWithFixups(const CPRParsedFile& parsed, std::int64_t position, std::int64_t oldLength,
                                              Bytes replacement, const std::vector<std::int64_t>& extraSizeFields = {},
                                              const std::vector<ProjectObject>* objects = nullptr);

// spliceParsedWithFixups over a parse whose bytes it takes: the replacement goes in where
// they lie, so that only the bytes behind the range move and, while their capacity holds
// the growth, no new buffer is made (a caller that grows a project it owns leaves room
// behind it). `replacement` must not lie in those bytes. Without `objects` it walks only
// the objects behind the position where those settle the plain references it re-points
// (see plainReferencesBehind), and the whole project otherwise. Throws CPRError.
std::vector<std::byte> spliceParsedInPlaceWithFixups(CPRParsedFile&& parsed, std::int64_t position, std::int64_t oldLength,
                                                     Bytes replacement, const std::vector<std::int64_t>& extraSizeFields = {},
                                                     const std::vector<ProjectObject>* objects = nullptr);
// spliceWithFixups of bytes it takes, edited where they lie as spliceParsedInPlaceWithFixups
// does. Throws CPRError.
std::vector<std::byte> spliceInPlaceWithFixups(std::vector<std::byte>&& bytes, std::int64_t position, std::int64_t oldLength,
                                               Bytes replacement, const std::vector<std::int64_t>& extraSizeFields = {});
// The same edit taking the replacement's buffer too: bytes without room behind them for the
// growth are put around the replacement where it lies when its buffer holds them all (see
// Editor::replaceTaking), so that a large replacement going into a small project makes no
// third buffer of the joined size. Throws CPRError.
std::vector<std::byte> spliceInPlaceWithFixups(std::vector<std::byte>&& bytes, std::int64_t position, std::int64_t oldLength,
                                               std::vector<std::byte>&& replacement,
                                               const std::vector<std::int64_t>& extraSizeFields = {});

// Bytes of a project or of a brick cut from one under edit, with what its edits keep
// right: every edit (`replace`) grows the size fields of the objects around it (looked up
// in the object index of the bytes as they are before the edit), re-points the class
// reference words naming a declaration at or after the replaced range and the plain
// references naming an object there, and moves every position the caller tracks. The
// index is walked again after an edit, when it is next asked for.
class Editor {
public:
    // What the edits keep pointing right, in positions of the bytes as they are given:
    // the walk's surroundings (a brick's declarations outside it count from its byte 0,
    // those behind it past its end), the class declarations whose reference words are
    // re-pointed and the plain references. A brick whose class words are not bound yet
    // gives them by position (ascending) instead: they head its objects, and move with
    // the edits (a word an edit replaces goes with it).
    struct Setup {
        std::int64_t origin = CPRProjectBytes::kReferenceOrigin;
        std::vector<CPRObjectIndex::PlacedObject> placed;
        std::function<bool(std::int64_t position)> isOutsideDeclaration;
        std::function<std::string(std::int64_t position)> outsideClassName;
        std::set<std::int64_t> declarations;
        std::vector<PlainLocator> plainReferences;
        std::optional<std::vector<CPRObjectIndex::ClassWord>> classWords;
    };

    // `objects`, when given, are the objects of the index of the bytes as given (the walk
    // the caller has made already); they are used until the first edit and must live as long.
    Editor(std::vector<std::byte> bytes, Setup setup, const std::vector<ProjectObject>* objects = nullptr);
    // `index` is the caller's walk of the bytes with these surroundings (its class words),
    // made before it changed some bytes in place. The editor takes it when it still is
    // the walk of the bytes as given, which a pass over its objects and over the bytes
    // that could head one proves; otherwise it walks when it needs one, as without.
    Editor(std::vector<std::byte> bytes, Setup setup, CPRObjectIndex::Index index);

    // Whether a tracked position an insertion is made at moves behind it (a header the
    // insertion goes in front of) or stays (an end the insertion is appended at).
    enum class AtInsertion { moves, stays };
    // Tracks a position of the bytes as they are now; returns its handle. A tracked
    // position at or after the end of a replaced range moves with the bytes behind it
    // (but see AtInsertion); one before it or inside it stays.
    std::size_t track(std::int64_t position, AtInsertion atInsertion = AtInsertion::moves);
    std::int64_t tracked(std::size_t handle) const { return tracked_[handle]; }

    // Replaces [at, at + oldLength) by `replacement` (which must not lie in these bytes).
    // `extraSizeFields` are size fields outside the object tree (a chunk's, the
    // container's) in positions of the bytes before the edit; they grow too. Throws
    // CPRError for a range outside the bytes, a size field inside the range or leaving
    // the u32 range, or a reference the range holds that does not go with it.
    void replace(std::int64_t at, std::int64_t oldLength, Bytes replacement, std::span<const std::int64_t> extraSizeFields = {});
    // The same edit with the replacement's buffer taken: bytes without room behind them for
    // the growth are put around the replacement where it lies when its buffer holds them all,
    // and their own buffer goes; otherwise as `replace`. The bytes are the same either way.
    void replaceTaking(std::int64_t at, std::int64_t oldLength, std::vector<std::byte>&& replacement,
                       std::span<const std::int64_t> extraSizeFields = {});

    // The size fields of the objects around `position`, outermost first.
    std::vector<std::int64_t> enclosingSizeFields(std::int64_t position);
    // Whether the editor holds the index of its bytes (taken over from its caller, walked,
    // or kept through the edits since), so that the next edit and index() walk nothing.
    // An edit keeps it when the bytes it replaces and puts in can head no object and it
    // changes no header, for a brick whose class words are given (see Setup): then the walk
    // of the edited bytes finds the objects it found before, moved and grown as the edit
    // moves and grows them.
    bool holdsIndex() const { return indexed_; }

    // A declaration marker that heads no object of the index (see CPRObjectIndex): an edit
    // that keeps the index keeps away from them.
    using IdleMarker = CPRObjectIndex::IdleMarker;
    // The object index of the bytes as they are now, and its objects (the caller's list
    // until the first edit).
    const CPRObjectIndex::Index& index();
    const std::vector<ProjectObject>& objects();

    // The class words not bound yet, where the edits have moved them (none unless given).
    const std::optional<std::vector<CPRObjectIndex::ClassWord>>& classWords() const { return setup_.classWords; }

    Bytes bytes() const { return bytes_; }
    std::vector<std::byte> take() && { return std::move(bytes_); }

private:
    CPRObjectIndex::Surroundings surroundings() const;
    // The edit of replace and replaceTaking: `buffer`, when given, holds `replacement` and is taken.
    void edit(std::int64_t at, std::int64_t oldLength, Bytes replacement, std::vector<std::byte>* buffer,
              std::span<const std::int64_t> extraSizeFields);

    std::vector<std::byte> bytes_;
    Setup setup_;
    std::int64_t growth_ = 0;  // of the bytes since they were given (a brick's outside declarations)
    const std::vector<ProjectObject>* borrowed_ = nullptr;
    // Whether the index can follow the edits (see holdsIndex), decided when it is taken.
    void checkIndexFollows();
    bool editKeepsIndex(std::int64_t at, std::int64_t oldLength, Bytes replacement) const;
    void moveIndex(std::int64_t at, std::int64_t oldLength, std::int64_t delta);

    CPRObjectIndex::Index index_;
    bool indexed_ = false;
    bool indexFollows_ = false;
    std::vector<IdleMarker> idleMarkers_;
    std::vector<std::int64_t> tracked_;
    std::vector<AtInsertion> trackedAtInsertion_;
};

// One growth of a brick: where it was replaced and by how much it grew.
struct RegionGrowth {
    std::int64_t position = 0;
    std::int64_t delta = 0;
    friend bool operator==(const RegionGrowth&, const RegionGrowth&) = default;
};
// Replaces [position, position + oldLength) of a brick by `replacement` with the editor,
// adding the growth to the size fields of the objects containing the position
// (`extraDeclarations` are the declarations outside the brick that its words name), and
// appends (position, growth) to `log`. Throws CPRError for a range outside the brick or a
// size field leaving its u32 range.
void replaceRegionWithSizeFixups(std::int64_t position, std::int64_t oldLength, Bytes replacement,
                                 std::vector<std::byte>& brick, const std::set<std::int64_t>& extraDeclarations,
                                 std::vector<RegionGrowth>& log, std::int64_t origin = CPRProjectBytes::kReferenceOrigin);

// The size fields of the objects of `bytes` that contain `position`, outermost first,
// looked up in the bytes' index (the walk of the bytes with `around`).
std::vector<std::int64_t> enclosingSizeFields(Bytes bytes, std::int64_t position, const CPRObjectIndex::Surroundings& around);

// One edit of several applied together: [position, position + oldLength) of the bytes
// before any of them becomes `replacement`; `extraSizeFields` as for spliceWithFixups
// (positions in the bytes before the edits).
struct SpliceEdit {
    std::int64_t position = 0;
    std::int64_t oldLength = 0;
    std::vector<std::byte> replacement;
    std::vector<std::int64_t> extraSizeFields;
};

// Applies edits that do not overlap (touching is allowed) with the fix-ups of
// spliceWithFixups, parsing the project once: the project may pass through states that
// do not parse between the edits (a block count written before the block it counts),
// and must parse before them. Throws CPRError for overlapping edits or a failed edit.
std::vector<std::byte> spliceEditsWithFixups(Bytes bytes, std::vector<SpliceEdit> edits);
// spliceEditsWithFixups of bytes it takes, edited where they lie: no copy of the project is
// made for the parse or the edits. Throws CPRError.
std::vector<std::byte> spliceEditsInPlaceWithFixups(std::vector<std::byte>&& bytes, std::vector<SpliceEdit> edits);
// The same edits of a project the caller has parsed, its bytes taken from the parse, which
// must be the parse of the bytes as they are: bytes changed after the parse in ways the parse
// does not read (class words re-pointed at another declaration of their class, which keep
// their length) leave it so. Throws CPRError.
std::vector<std::byte> spliceEditsParsedInPlaceWithFixups(CPRParsedFile&& parsed, std::vector<SpliceEdit> edits);

// The same edit over bytes whose class declarations and reference origin are given (a
// brick, or a project already parsed by the caller). Throws CPRError.
std::vector<std::byte> spliceWithDeclarations(Bytes bytes, const std::set<std::int64_t>& declarations,
                                              std::int64_t position, std::int64_t oldLength, Bytes replacement,
                                              const std::vector<std::int64_t>& extraSizeFields = {}, std::int64_t origin = CPRProjectBytes::kReferenceOrigin,
                                              const std::vector<PlainLocator>& locators = {});

// A brick written apart from the project it goes into (so that the project is not walked
// once per brick), with what the reference walk needs of the project around it. Positions
// count from the brick's byte 0: the project's declarations before it are negative, those
// behind it lie past its end.
struct BrickSurroundings {
    std::int64_t origin = CPRProjectBytes::kReferenceOrigin;  // the project's origin, counted from the brick
    // Whether a word naming this position outside the brick heads an object (a class
    // declaration's marker lies there; the base class declared at the origin excepted).
    std::function<bool(std::int64_t position)> isOutsideDeclaration;
    std::function<std::string(std::int64_t position)> outsideClassName;  // the class declared there
};

// Where a brick written apart from its project goes, and the class declarations of the
// project around it (as its parse lists them): those in front of the brick at their
// project positions, those behind it counted from the brick's end (they move with it).
struct BrickInProject {
    std::int64_t start = 0;  // the project position of the brick's byte 0
    CPRGeometry geometry;    // the project's
    std::vector<CPRClassDecl> before;
    std::vector<CPRClassDecl> behind;
};

// The brick's own class declarations at their project positions (what the parse of the
// project finds inside the brick).
std::vector<CPRClassDecl> brickDeclarations(const BrickInProject& place, Bytes brick);
// Every declaration of the project holding the brick, by offset (as its parse lists them).
// `own` are the brick's own (brickDeclarations) when the caller has them already.
std::vector<CPRClassDecl> declarationsAround(const BrickInProject& place, Bytes brick,
                                             const std::vector<CPRClassDecl>* own = nullptr);
// What the reference walk over the brick needs of the project around it.
BrickSurroundings surroundingsOf(const BrickInProject& place, Bytes brick);
// The project positions of `declarations` that a splice of the brick re-points words at
// (the brick's own and those behind it), counted from the brick.
std::set<std::int64_t> brickDeclarationPositions(const BrickInProject& place, Bytes brick,
                                                 const std::vector<CPRClassDecl>* own = nullptr);

// listObjects, collectBackReferences (with a filter) and the plain references a splice
// re-points (cluster segments, reuse events, automation lanes), over the brick alone:
// what the walk of the whole project finds inside the brick.
std::vector<ProjectObject> listBrickObjects(Bytes brick, const BrickSurroundings& around);
std::vector<BackReference> collectBrickBackReferences(Bytes brick, const BrickSurroundings& around,
                                                      const std::set<std::int64_t>& filter);
std::vector<PlainLocator> collectBrickPlainReferences(Bytes brick, const BrickSurroundings& around);

// spliceWithFixups inside a brick written apart from its project: the brick's own size
// fields around the position grow, and its class reference words naming a declaration of
// `declarations` (the project's, counted from the brick) at or after the replaced range
// are re-pointed, as are its plain references. The objects around the brick grow when the
// brick goes into the project. Throws CPRError.
std::vector<std::byte> spliceBrick(Bytes brick, const BrickSurroundings& around, const std::set<std::int64_t>& declarations,
                                   std::int64_t position, std::int64_t oldLength, Bytes replacement);
// The same splice made in the brick's own bytes, which it takes, refused or not (a track's
// brick holds its whole event list: the copy cost more than the edit); `replacement` lies
// outside them.
std::vector<std::byte> spliceBrick(std::vector<std::byte>&& brick, const BrickSurroundings& around,
                                   const std::set<std::int64_t>& declarations, std::int64_t position,
                                   std::int64_t oldLength, Bytes replacement);

// The size fields outside the object tree that an edit at `position` must change: the
// container's own size and that of the top-level chunk whose payload holds the
// position. Callers pass them to spliceWithFixups as extra size fields. Throws CPRError
// when the chunk chain does not parse.
std::vector<std::int64_t> containerSizeFieldsAround(Bytes bytes, std::int64_t position);

// Where a position of the bytes before a splice at `position` of `oldLength` bytes
// growing by `delta` lies afterwards (positions inside the replaced range stay).
std::int64_t movedPosition(std::int64_t before, std::int64_t position, std::int64_t oldLength, std::int64_t delta);

// After a splice, repairs the segment fields found before it (`before`, with their old
// positions): a distance entry again holds its new position minus its distance; a class
// reference word is re-pointed at its (possibly moved) declaration and never given a
// distance, whether or not it heads an object.
std::vector<std::byte> repairSegmentFields(Bytes spliced, const std::vector<CPRProjectBytes::SegmentSelfPointer>& before,
                                           std::int64_t position, std::int64_t oldLength, std::int64_t delta, std::int64_t origin = CPRProjectBytes::kReferenceOrigin);
// The same repair of bytes the caller hands over, without copying them.
std::vector<std::byte> repairSegmentFieldsOf(std::vector<std::byte> spliced,
                                             const std::vector<CPRProjectBytes::SegmentSelfPointer>& before,
                                             std::int64_t position, std::int64_t oldLength, std::int64_t delta,
                                             std::int64_t origin = CPRProjectBytes::kReferenceOrigin);

}  // namespace CPRSplice
