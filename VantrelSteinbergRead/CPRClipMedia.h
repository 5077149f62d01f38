#pragma once

#include "VantrelSteinbergRead/CPRAudioEventModel.h"
#include "VantrelSteinbergRead/CPRClipMediaTable.h"
#include "VantrelSteinbergRead/CPRProjectModel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// A clip's segments as a key: per segment its file reference and its three positions.
using CPRSegmentSignature = std::vector<std::array<std::uint64_t, 4>>;

// The texts and file descriptions a registry holds, each kept once where it is made and
// never moved: the registry's tables view them. Copies of a registry share them (and
// add to them).
class CPRClipMediaStore {
public:
    // A view of a copy of `text` that lasts as long as the store.
    std::string_view keep(std::string_view text);
    // A copy of `file` that lasts as long as the store.
    const CPRAudioFileModel* keep(const CPRAudioFileModel& file);
    // What is kept is compared in the views of it.
    friend bool operator==(const CPRClipMediaStore&, const CPRClipMediaStore&) { return true; }

private:
    // The texts lie one after another in blocks of kTextBlock bytes (a longer text in a
    // block of its own), where a string of its own for each took a heap block and a
    // record around it: a large arrangement keeps a path for every file.
    static constexpr std::size_t kTextBlock = 64 * 1024;
    struct Kept {
        std::vector<std::unique_ptr<char[]>> textBlocks;
        std::size_t textRoom = 0;  // bytes left at the end of the last block
        std::deque<CPRAudioFileModel> files;
    };
    std::shared_ptr<Kept> kept_ = std::make_shared<Kept>();
};

// Whether two descriptions are both none or equal.
bool cprSameAudioFile(const CPRAudioFileModel* a, const CPRAudioFileModel* b);

// What the events of one project agree on about their clips and audio files; the two
// passes of the pool resolution share it for one parse.
//
// Its paths and file descriptions are views: of its own store, or of the model's pool
// entries, which the resolution never changes (a registry filled from a model's pool
// must not outlive the model). A large arrangement names a file's path from its FNPath,
// its clip and its file alike, and describes the file to the file and the clip alike,
// which held a copy each.
struct CPRClipMediaRegistry {
    struct Media {
        std::string_view path;
        const CPRAudioFileModel* file = nullptr;  // none where no record describes the file
        friend bool operator==(const Media& a, const Media& b) {
            return a.path == b.path && cprSameAudioFile(a.file, b.file);
        }
    };
    // What the events of one clip agree on: its path, and the first files, segments,
    // descriptor, region markers and region value (not zero) one of them names; an
    // empty list or none is one no event named.
    //
    // The clip's own lists lie in `clipLists`, from the first an event gives it (`lists`
    // is 1 + their index there, 0 while it has none): a large arrangement's clips each
    // borrow their files and segments from their event and have no region markers, and
    // held three empty lists each. With `lendsLists`, the track event a clip took both
    // lists from lends them instead (`lender`; its own files and segments stay empty):
    // the event's own lists are the same until it is resolved, and only the clips other
    // events or the index still read then are copied before that (see
    // lendingTrackEvents). Read through clipFiles and clipSegments.
    struct Clip {
        std::string_view path;
        const CPRAudioFileModel* audioFile = nullptr;
        std::optional<double> regionValue;
        const CPRAudioEventModel* lender = nullptr;
        // How many track events name the clip (counted before the second pass).
        std::uint32_t trackEvents = 0;
        std::uint32_t lists = 0;
        friend bool operator==(const Clip& a, const Clip& b) {
            return a.path == b.path && cprSameAudioFile(a.audioFile, b.audioFile) && a.regionValue == b.regionValue &&
                   a.lender == b.lender && a.trackEvents == b.trackEvents && a.lists == b.lists;
        }
    };
    struct ClipLists {
        std::vector<CPRClipFileRef> files;
        std::vector<CPRClusterSegment> segments;
        std::vector<CPRRegionMarker> regionMarkers;
        friend bool operator==(const ClipLists&, const ClipLists&) = default;
    };
    // A record's files and segments as it registered them: those the clip entry
    // `clipRef` took from the same record, where it did (`taken`: a large arrangement's
    // records are each the first of their clip, which would otherwise be held twice),
    // else copies of their own, segmentedClipLists[lists]. Read through
    // segmentedClipFiles and segmentedClipSegments. A few words: a large arrangement has
    // one for every clip, and held two empty lists in each.
    struct SegmentedClip {
        std::int64_t clipRef = 0;
        std::uint32_t lists = 0;
        bool taken = false;
        friend bool operator==(const SegmentedClip&, const SegmentedClip&) = default;
    };
    struct SegmentedClipLists {
        std::vector<CPRClipFileRef> files;
        std::vector<CPRClusterSegment> segments;
        friend bool operator==(const SegmentedClipLists&, const SegmentedClipLists&) = default;
    };
    CPRClipMediaTable<Media> mediaByFileRef;
    CPRClipMediaTable<std::string_view> pathByFNPathRef;
    CPRClipMediaTable<Clip> clipByRef;
    std::deque<ClipLists> clipLists;
    // The clips' files and segments, each of segments of a signature ("path:offset:
    // length:clipPosition|...") none before it has; the first clip of each hash of a
    // signature, found by the hash; the signatures of the others, which share a hash
    // with a first one.
    std::vector<SegmentedClip> segmentedClips;
    std::vector<SegmentedClipLists> segmentedClipLists;
    CPRClipMediaTable<std::size_t> segmentedClipByHash;
    std::set<CPRSegmentSignature> sharedHashSignatures;
    // The bits of the hash kept: all of them, but for a test that has clips share hashes.
    int segmentHashBits = 64;
    // Normalised paths by the path as read, of the paths that are not their own normal
    // form as written: a large arrangement names each of its files from many events, and
    // normalising such a path is the costly part of comparing them.
    std::unordered_map<std::string, std::string> normalizedPaths;
    // Whether a clip may borrow its lists from the track event it took them from (the
    // whole resolution of resolveAudioPool, which copies what is read after the event
    // changes); a registry filled by the calls below on their own copies them.
    bool lendsLists = false;
    CPRClipMediaStore kept;
    friend bool operator==(const CPRClipMediaRegistry&, const CPRClipMediaRegistry&) = default;
};

// Lookups over `segmentedClips` for the second pass, indexed like it.
struct CPRSegmentedClipIndex {
    std::map<std::string, std::vector<std::size_t>> clipsByPath;
    std::vector<std::set<std::int64_t>> fileRefsByClip;
    std::vector<std::string> signatureByClip;
};

inline constexpr std::string_view kCPRVirtualAudioPrefix = "__SteinbergVirtualAudio__/";
inline constexpr std::string_view kCPRMediaKeyPrefix = "steinberg:path:";

namespace CPRClipMedia {

// Before the first pass: the paths the pool entries, the FNPath records, the clips'
// files and the events that play one file each give their files and clips, learnt in
// one walk over the records (the audio tracks' events, then the pool clips). Throws
// CPRError on the first conflict the steps below, taken in turn, would meet.
void registerFilePaths(const CPRProjectModel& model, CPRClipMediaRegistry& registry);
// The same in one walk over the records for each step, in turn: the plain form the one
// above is checked against.
void registerFilePathsInTurn(const CPRProjectModel& model, CPRClipMediaRegistry& registry);

// First pass: records what the event knows about its clip and files. Throws CPRError
// when two events disagree on a file's or a clip's path.
void registerEventClipMedia(CPRAudioEventModel& event, CPRClipMediaRegistry& registry);
// The same of a pool clip, which keeps only the files it lists (a placeholder's path
// completed): those the registry adds for its segments serve its registration alone.
void registerEventClipMedia(CPRPoolClipModel& clip, CPRClipMediaRegistry& registry);

// The files and the segments of a clip entry: its own, or those of the event lending them.
const std::vector<CPRClipFileRef>& clipFiles(const CPRClipMediaRegistry& registry, const CPRClipMediaRegistry::Clip& clip);
const std::vector<CPRClusterSegment>& clipSegments(const CPRClipMediaRegistry& registry,
                                                   const CPRClipMediaRegistry::Clip& clip);

// "path:offset:length:clipPosition|..." of a clip's segments, the path taken from its files.
std::string clipSegmentSignature(const std::vector<CPRClipFileRef>& files, const std::vector<CPRClusterSegment>& segments);

// The files and the segments of the registry's segmented clip `k`.
const std::vector<CPRClipFileRef>& segmentedClipFiles(const CPRClipMediaRegistry& registry, std::size_t k);
const std::vector<CPRClusterSegment>& segmentedClipSegments(const CPRClipMediaRegistry& registry, std::size_t k);

CPRSegmentedClipIndex indexSegmentedClips(const CPRClipMediaRegistry& registry);

// Second pass: the event completed from the registry, mapped onto its segment's file or
// split along the segments; every event with a path gets its media key. Events left
// without a path while they name a clip add their name to `unresolvedNames`.
std::vector<CPRAudioEventModel> resolveEventClipMedia(CPRAudioEventModel event, CPRClipMediaRegistry& registry,
                                                      const CPRSegmentedClipIndex& index, double sampleRate,
                                                      std::vector<std::string>& unresolvedNames);

// Normalises a non-empty path and sets "steinberg:path:" + it as the media key.
void assignMediaKey(CPRAudioEventModel& event);

std::vector<CPRCurvePoint> sliceVolumeCurve(const std::vector<CPRCurvePoint>& curve, double from, double to);
double volumeCurveValueAt(const std::vector<CPRCurvePoint>& sortedCurve, double x);

using CPRShiftBounds = std::map<std::string, std::pair<double, double>>;
void collectSourceShiftBounds(const CPRAudioEventModel& event, double sampleRate, CPRShiftBounds& bounds);
std::map<std::string, double> commonSourceShifts(const CPRShiftBounds& bounds);
void applyCommonSourceShift(CPRAudioEventModel& event, const std::map<std::string, double>& shifts, double tolerance);

// The whole pool resolution over the project's audio tracks, their versions and pool
// clips. Throws CPRError on conflicting paths. Media left offline become one diagnostic
// of the model (and one warning line on standard error).
void resolveAudioPool(CPRProjectModel& model);

// Where the pool resolution looks ahead on more than one thread: a project whose records
// naming a clip (the audio tracks' events, their versions' and the pool clips) are
// `minimumRecords` or more has the paths their FNPaths give looked up before the first
// pass, once every FNPath's path is known and the pass only reads them, on up to
// `maximumThreads` threads (the calling thread among them; at most four, and no more than
// the machine runs at once), in runs of `batch` neighbouring records; the pass then reads
// them in its order. A smaller project's records look their paths up in the pass. The
// model, and the error of a project refused, are those of one thread.
struct CPRPoolResolutionThreads {
    std::size_t minimumRecords = 10'000;
    unsigned maximumThreads = 4;
    std::size_t batch = 4096;
};

// The same resolution, looking ahead on threads where `threads` puts them (the one above
// takes the defaults).
void resolveAudioPool(CPRProjectModel& model, const CPRPoolResolutionThreads& threads);

}  // namespace CPRClipMedia
