#include "VantrelSteinbergRead/CPRClipMedia.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelCore/Tempo/CPRTempoMap.h"

#include "VantrelCore/Platform/PlatformMemory.h"
#include "VantrelCore/Platform/PortableFilePath.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <limits>
#include <set>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

std::string_view CPRClipMediaStore::keep(std::string_view text) {
    auto& kept = *kept_;
    if (text.empty()) return {};
    char* at = nullptr;
    if (text.size() > kTextBlock) {
        // A text longer than a block has one of its own, before the block being filled.
        auto block = std::make_unique_for_overwrite<char[]>(text.size());
        at = block.get();
        kept.textBlocks.insert(kept.textBlocks.end() - (kept.textBlocks.empty() ? 0 : 1), std::move(block));
    } else {
        if (kept.textRoom < text.size()) {
            kept.textBlocks.push_back(std::make_unique_for_overwrite<char[]>(kTextBlock));
            kept.textRoom = kTextBlock;
        }
        at = kept.textBlocks.back().get() + (kTextBlock - kept.textRoom);
        kept.textRoom -= text.size();
    }
    std::copy(text.begin(), text.end(), at);
    return {at, text.size()};
}

const CPRAudioFileModel* CPRClipMediaStore::keep(const CPRAudioFileModel& file) { return &kept_->files.emplace_back(file); }

bool cprSameAudioFile(const CPRAudioFileModel* a, const CPRAudioFileModel* b) { return a == b || (a && b && *a == *b); }

namespace CPRClipMedia {
namespace {

constexpr double kTolerance = 0.5;

[[noreturn]] void fail(const char* message) { throw CPRError(CPRError::Kind::malformed, message); }

bool isPlaceholder(std::string_view path) { return path.starts_with(kCPRVirtualAudioPrefix); }

// The path's normal form: the path itself where it is its own, as a project's paths
// mostly are, told in one look without hashing it; else the form kept for it.
const std::string& normalized(CPRClipMediaRegistry& registry, const std::string& path) {
    if (PortableFilePath::isPlainNormal(path)) return path;
    auto found = registry.normalizedPaths.find(path);
    if (found == registry.normalizedPaths.end())
        found = registry.normalizedPaths.emplace(path, PortableFilePath::normalize(path)).first;
    return found->second;
}

// Records a file's path and description, the last one read winning; an entry that says
// what is known already is not copied again.
bool sameFile(const CPRAudioFileModel* known, const std::optional<CPRAudioFileModel>& file) {
    return known ? file && *known == *file : !file;
}

std::optional<CPRAudioFileModel> copyOf(const CPRAudioFileModel* file) {
    return file ? std::optional(*file) : std::nullopt;
}

// The description kept for the registry, none for none.
const CPRAudioFileModel* keptFile(CPRClipMediaRegistry& registry, const std::optional<CPRAudioFileModel>& file) {
    return file ? registry.kept.keep(*file) : nullptr;
}

void rememberFile(CPRClipMediaRegistry& registry, CPRClipMediaRegistry::Media& known, std::string_view path,
                  const std::optional<CPRAudioFileModel>& file) {
    if (known.path != path) known.path = registry.kept.keep(path);
    if (!sameFile(known.file, file)) known.file = keptFile(registry, file);
}

void rememberFile(CPRClipMediaRegistry& registry, std::int64_t reference, std::string_view path,
                  const std::optional<CPRAudioFileModel>& file) {
    rememberFile(registry, registry.mediaByFileRef[reference], path, file);
}

// Records a file's path and description where the path known for the reference, if
// any, is equal; fails with `conflict` where it is not. Returns the file's entry.
CPRClipMediaRegistry::Media& rememberEqualFile(CPRClipMediaRegistry& registry, std::int64_t reference, std::string_view path,
                                               const std::optional<CPRAudioFileModel>& file, const char* conflict) {
    const auto [known, inserted] = registry.mediaByFileRef.tryEmplace(reference);
    if (!inserted && known->path != path) fail(conflict);
    rememberFile(registry, *known, path, file);
    return *known;
}

// The clip's entry, made with the path where the clip is new (the path itself where it
// is `kept`, one of the registry's texts, else a copy); fails with `conflict` where a
// known clip has another path.
CPRClipMediaRegistry::Clip& rememberClipPath(CPRClipMediaRegistry& registry, std::int64_t clip, std::string_view path,
                                             bool kept, const char* conflict) {
    const auto [known, inserted] = registry.clipByRef.tryEmplace(clip);
    if (inserted) known->path = kept ? path : registry.kept.keep(path);
    else if (known->path != path) fail(conflict);
    return *known;
}

// Shortest text that reads back to the same double, a whole number with ".0".
std::string shortest(double value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// A double as the key its shortest text would be: distinct values read distinct texts,
// except that every NaN of one sign reads "nan" or "-nan".
std::uint64_t textKey(double value) {
    if (std::isnan(value)) return std::signbit(value) ? 0xFFF8'0000'0000'0000 : 0x7FF8'0000'0000'0000;
    return std::bit_cast<std::uint64_t>(value);
}

// A segment as its reference and positions: words equal where the text
// "reference:offset:length:clipPosition" would be, without writing that text for each of
// a large arrangement's events.
std::array<std::uint64_t, 4> signatureWords(const CPRClusterSegment& segment) {
    return {static_cast<std::uint64_t>(segment.reference), textKey(segment.fileOffset), textKey(segment.length),
            textKey(segment.clipPosition)};
}

bool sameSignature(const std::vector<CPRClusterSegment>& a, const std::vector<CPRClusterSegment>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const CPRClusterSegment& x, const CPRClusterSegment& y) {
        return signatureWords(x) == signatureWords(y);
    });
}

// A hash of the segments' words.
std::int64_t signatureHash(const std::vector<CPRClusterSegment>& segments, int bits) {
    std::uint64_t hash = segments.size();
    for (const auto& segment : segments)
        for (const auto word : signatureWords(segment)) hash = (std::rotl(hash, 27) ^ word) * 0x9E37'79B9'7F4A'7C15ull;
    hash ^= hash >> 29;
    return static_cast<std::int64_t>(bits >= 64 ? hash : hash & ((std::uint64_t{1} << bits) - 1));
}

CPRSegmentSignature signatureOf(const std::vector<CPRClusterSegment>& segments) {
    CPRSegmentSignature signature;
    signature.reserve(segments.size());
    for (const auto& segment : segments) signature.push_back(signatureWords(segment));
    return signature;
}

// The clip's own lists, made where it has none.
CPRClipMediaRegistry::ClipLists& ownLists(CPRClipMediaRegistry& registry, CPRClipMediaRegistry::Clip& clip) {
    if (clip.lists == 0) {
        registry.clipLists.emplace_back();
        clip.lists = static_cast<std::uint32_t>(registry.clipLists.size());
    }
    return registry.clipLists[clip.lists - 1];
}

const std::vector<CPRRegionMarker>& clipRegionMarkers(const CPRClipMediaRegistry& registry,
                                                      const CPRClipMediaRegistry::Clip& clip) {
    static const std::vector<CPRRegionMarker> kNone;
    return clip.lists ? registry.clipLists[clip.lists - 1].regionMarkers : kNone;
}

// The clip entry whose files and segments segmented clip `k` are; none where it has its own.
const CPRClipMediaRegistry::Clip* sharedClipOf(const CPRClipMediaRegistry& registry, std::size_t k) {
    const auto& clip = registry.segmentedClips[k];
    return clip.taken ? registry.clipByRef.find(clip.clipRef) : nullptr;
}

// segmentedClipSegments for the registration, whose lookup of a clip entry is one that
// may change the table: it looks first where the record's own clip was just looked up
// (see CPRClipMediaTable), the entry a large arrangement's pool clip finds its event's
// segments in.
const std::vector<CPRClusterSegment>& registeredSegments(CPRClipMediaRegistry& registry, std::size_t k) {
    const auto& clip = registry.segmentedClips[k];
    const auto* shared = clip.taken ? registry.clipByRef.find(clip.clipRef) : nullptr;
    return shared ? clipSegments(registry, *shared) : registry.segmentedClipLists[clip.lists].segments;
}

// Adds a record's files and segments to the segmented clips, unless one there has
// segments of the same signature: a signature is compared with the first clip of its
// hash, and only one of another hash's is looked for among the ones that shared a hash.
// `takenBy` is the clip entry that took both lists from the record, if one did: the
// segmented clip is then that entry's, whose lists stay as they are once taken.
void addSegmentedClip(CPRClipMediaRegistry& registry, const std::vector<CPRClipFileRef>& files,
                      const std::vector<CPRClusterSegment>& segments, std::optional<std::int64_t> takenBy) {
    auto& clips = registry.segmentedClips;
    const auto [first, inserted] = registry.segmentedClipByHash.tryEmplace(signatureHash(segments, registry.segmentHashBits));
    if (inserted) *first = clips.size();
    else if (sameSignature(registeredSegments(registry, *first), segments) ||
             !registry.sharedHashSignatures.insert(signatureOf(segments)).second)
        return;
    if (takenBy) {
        clips.push_back({.clipRef = *takenBy, .taken = true});
    } else {
        clips.push_back({.lists = static_cast<std::uint32_t>(registry.segmentedClipLists.size())});
        registry.segmentedClipLists.push_back({files, segments});
    }
}

// The file references listed among a clip's files. A clip holds one file or a few (an
// edited clip its original and its edit files), so they are looked for along the list;
// only a long list is put in a set, which keeps a clip of very many files linear.
class ListedReferences {
public:
    explicit ListedReferences(const std::vector<CPRClipFileRef>& files) : files_(files) {}

    // Whether a file of the list (as it is now) has the reference.
    bool contains(std::int64_t reference) {
        if (files_.size() <= kShortList)
            return std::any_of(files_.begin(), files_.end(),
                               [&](const CPRClipFileRef& file) { return file.reference == reference; });
        for (; indexed_ < files_.size(); ++indexed_) set_.insert(files_[indexed_].reference);
        return set_.contains(reference);
    }

private:
    static constexpr std::size_t kShortList = 16;
    const std::vector<CPRClipFileRef>& files_;
    std::set<std::int64_t> set_;
    std::size_t indexed_ = 0;
};

double snapToZero(double value) { return std::abs(value) <= kTolerance ? 0.0 : value; }

struct Range {
    double lo;
    double hi;
    const CPRClusterSegment* segment;
};

// Whether ranges sorted by lo cover [from, to) without gaps (within the tolerance).
bool covers(const std::vector<Range>& ranges, double from, double to) {
    if (ranges.empty()) return to - from <= kTolerance;
    double reached = from;
    for (const auto& range : ranges) {
        if (std::abs(range.lo - reached) > kTolerance) return false;
        reached = range.hi;
    }
    return std::abs(reached - to) <= kTolerance;
}

std::vector<Range> clippedRanges(const std::vector<CPRClusterSegment>& segments, double offset, double length,
                                 const auto& accept) {
    std::vector<Range> ranges;
    for (const auto& segment : segments) {
        if (!accept(segment)) continue;
        const double lo = std::max(offset, segment.clipPosition);
        const double hi = std::min(segment.clipPosition + segment.length, offset + length);
        if (hi - lo > kTolerance) ranges.push_back({lo, hi, &segment});
    }
    std::stable_sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.lo < b.lo; });
    return ranges;
}

void takeMedia(CPRAudioEventModel& event, const CPRClipMediaRegistry::Media& media) {
    event.path = media.path;
    if (media.file) event.audioFile = *media.file;
}

void takeMedia(CPRAudioEventModel& event, const CPRClipMediaRegistry& registry, std::int64_t reference) {
    takeMedia(event, *registry.mediaByFileRef.find(reference));
}

void pathFromSegments(CPRAudioEventModel& event, CPRClipMediaRegistry& registry, const CPRSegmentedClipIndex& index) {
    const auto clips = index.clipsByPath.find(normalized(registry, event.path));
    if (clips == index.clipsByPath.end()) return;
    std::map<std::string, std::vector<std::size_t>> qualifying;
    std::vector<std::string> order;
    for (const auto k : clips->second) {
        const auto& refs = index.fileRefsByClip[k];
        const auto ranges = clippedRanges(segmentedClipSegments(registry, k), event.offset, event.length,
                                          [&](const CPRClusterSegment& s) { return refs.contains(s.reference); });
        if (!covers(ranges, event.offset, event.offset + event.length)) continue;
        const auto& signature = index.signatureByClip[k];
        if (!qualifying.contains(signature)) order.push_back(signature);
        qualifying[signature].push_back(k);
    }
    if (qualifying.size() != 1) return;
    const auto k = qualifying.begin()->second.front();
    event.clipFiles = segmentedClipFiles(registry, k);
    event.clusterSegments = segmentedClipSegments(registry, k);
}

// The event's description of its file as its clip keeps it: the one its first file's
// entry (`first`, none where it lists no file) holds where they are equal (a large
// arrangement's clips each play one file that their event describes), else a copy.
template <class Clip>
const CPRAudioFileModel* clipFileOf(const Clip& event, const CPRClipMediaRegistry::Media* first,
                                    CPRClipMediaRegistry& registry) {
    if (first && first->file && *first->file == *event.audioFile) return first->file;
    return registry.kept.keep(*event.audioFile);
}

// registerEventClipMedia of a track's event or of a pool clip: both name their clip and
// its files alike. `lookedUp`, where given, is the path the event's FNPath gives, looked
// up ahead (none where the table has none).
template <class Clip>
void registerClipMedia(Clip& event, CPRClipMediaRegistry& registry, const std::optional<std::string_view>* lookedUp = nullptr) {
    for (auto& entry : event.clipFiles)
        if (isPlaceholder(entry.path))
            if (const auto* known = registry.mediaByFileRef.find(entry.reference); known && !isPlaceholder(known->path)) {
                entry.path = known->path;
                entry.file = copyOf(known->file);
            }
    // The files the segments add are copies of the registry's entries, and of references
    // none of the files listed before them has: recording them again would find each
    // entry as it is, so only the listed ones are recorded.
    const auto listedFiles = event.clipFiles.size();
    const CPRClipMediaRegistry::Media* first = nullptr;
    ListedReferences listed(event.clipFiles);
    for (const auto& segment : event.clusterSegments)
        if (!listed.contains(segment.reference))
            if (const auto* known = registry.mediaByFileRef.find(segment.reference)) {
                if (event.clipFiles.empty()) first = known;
                // Made in its place, where a file made apart was moved in and destroyed.
                auto& added = event.clipFiles.emplace_back();
                added.reference = segment.reference;
                added.path = known->path;
                if (known->file) added.file = *known->file;
            }
    for (std::size_t i = 0; i < listedFiles; ++i) {
        const auto& entry = event.clipFiles[i];
        auto& known = rememberEqualFile(registry, entry.reference, entry.path, entry.file,
                                        "Audio media reference resolves to conflicting paths");
        if (i == 0) first = &known;
    }
    if (!event.clipRef || event.path.empty()) return;
    std::optional<std::string_view> byFNPath;
    if (lookedUp) byFNPath = *lookedUp;
    else if (event.fnPathRef)
        if (const auto* found = registry.pathByFNPathRef.find(*event.fnPathRef)) byFNPath = *found;
    const std::string_view path = byFNPath ? *byFNPath : std::string_view(normalized(registry, event.path));
    auto& clip = rememberClipPath(registry, *event.clipRef, path, byFNPath.has_value(),
                                  "PAudioClip reference resolves to conflicting audio paths");
    const bool takesFiles = clipFiles(registry, clip).empty();
    const bool takesSegments = clipSegments(registry, clip).empty();
    if constexpr (std::is_same_v<Clip, CPRAudioEventModel>)
        if (registry.lendsLists && takesFiles && takesSegments && !event.clipFiles.empty() &&
            !event.clusterSegments.empty())
            clip.lender = &event;
    if (!clip.lender) {
        if (takesFiles && !event.clipFiles.empty()) ownLists(registry, clip).files = event.clipFiles;
        if (takesSegments && !event.clusterSegments.empty()) ownLists(registry, clip).segments = event.clusterSegments;
    }
    if (!event.clipFiles.empty() && !event.clusterSegments.empty())
        addSegmentedClip(registry, event.clipFiles, event.clusterSegments,
                         takesFiles && takesSegments ? event.clipRef : std::nullopt);
    if (!clip.audioFile && event.audioFile) clip.audioFile = clipFileOf(event, first, registry);
    if (!event.regionMarkers.empty() && clipRegionMarkers(registry, clip).empty())
        ownLists(registry, clip).regionMarkers = event.regionMarkers;
    if (!clip.regionValue && event.regionValue != 0.0) clip.regionValue = event.regionValue;
}

}  // namespace

void registerEventClipMedia(CPRAudioEventModel& event, CPRClipMediaRegistry& registry) { registerClipMedia(event, registry); }

namespace {

// A pool clip is read for its registration alone: the files the registry adds for its
// segments go after it, instead of a copy of each file's path and descriptor being kept
// in every pool clip of a large arrangement (at 100,000 clips, 25 MB at the top of the
// resolution).
void registerPoolClip(CPRPoolClipModel& clip, CPRClipMediaRegistry& registry, const std::optional<std::string_view>* lookedUp) {
    const auto listed = clip.clipFiles.size();
    registerClipMedia(clip, registry, lookedUp);
    if (listed == 0) std::vector<CPRClipFileRef>().swap(clip.clipFiles);
    else clip.clipFiles.erase(clip.clipFiles.begin() + static_cast<std::ptrdiff_t>(listed), clip.clipFiles.end());
}

}  // namespace

void registerEventClipMedia(CPRPoolClipModel& clip, CPRClipMediaRegistry& registry) { registerPoolClip(clip, registry, nullptr); }

std::string clipSegmentSignature(const std::vector<CPRClipFileRef>& files, const std::vector<CPRClusterSegment>& segments) {
    std::string text;
    for (const auto& segment : segments) {
        if (!text.empty()) text += "|";
        std::string path = "<missing>";
        for (const auto& file : files)
            if (file.reference == segment.reference) {
                path = file.path;
                break;
            }
        text += path + ":" + shortest(segment.fileOffset) + ":" + shortest(segment.length) + ":" +
                shortest(segment.clipPosition);
    }
    return text;
}

const std::vector<CPRClipFileRef>& clipFiles(const CPRClipMediaRegistry& registry, const CPRClipMediaRegistry::Clip& clip) {
    static const std::vector<CPRClipFileRef> kNone;
    if (clip.lender) return clip.lender->clipFiles;
    return clip.lists ? registry.clipLists[clip.lists - 1].files : kNone;
}

const std::vector<CPRClusterSegment>& clipSegments(const CPRClipMediaRegistry& registry,
                                                   const CPRClipMediaRegistry::Clip& clip) {
    static const std::vector<CPRClusterSegment> kNone;
    if (clip.lender) return clip.lender->clusterSegments;
    return clip.lists ? registry.clipLists[clip.lists - 1].segments : kNone;
}

const std::vector<CPRClipFileRef>& segmentedClipFiles(const CPRClipMediaRegistry& registry, std::size_t k) {
    const auto* shared = sharedClipOf(registry, k);
    return shared ? clipFiles(registry, *shared) : registry.segmentedClipLists[registry.segmentedClips[k].lists].files;
}

const std::vector<CPRClusterSegment>& segmentedClipSegments(const CPRClipMediaRegistry& registry, std::size_t k) {
    const auto* shared = sharedClipOf(registry, k);
    return shared ? clipSegments(registry, *shared) : registry.segmentedClipLists[registry.segmentedClips[k].lists].segments;
}

CPRSegmentedClipIndex indexSegmentedClips(const CPRClipMediaRegistry& registry) {
    CPRSegmentedClipIndex index;
    for (std::size_t k = 0; k < registry.segmentedClips.size(); ++k) {
        const auto& files = segmentedClipFiles(registry, k);
        const auto& segments = segmentedClipSegments(registry, k);
        std::set<std::int64_t> refs;
        std::set<std::string> paths;
        for (const auto& file : files) {
            refs.insert(file.reference);
            paths.insert(file.path);
        }
        for (const auto& path : paths) index.clipsByPath[path].push_back(k);
        index.fileRefsByClip.push_back(std::move(refs));
        index.signatureByClip.push_back(clipSegmentSignature(files, segments));
    }
    return index;
}

namespace {

// The event's media key, made of its path at once in a text of its size: the prefix made
// a text first and the path then appended to it grew that text anew for every event.
void setMediaKey(CPRAudioEventModel& event) {
    std::string key;
    key.reserve(kCPRMediaKeyPrefix.size() + event.path.size());
    key.append(kCPRMediaKeyPrefix).append(event.path);
    event.mediaKey = std::move(key);
}

}  // namespace

void assignMediaKey(CPRAudioEventModel& event) {
    if (event.path.empty()) return;
    event.path = PortableFilePath::normalize(event.path);
    setMediaKey(event);
}

namespace {

void assignMediaKey(CPRAudioEventModel& event, CPRClipMediaRegistry& registry) {
    if (event.path.empty()) return;
    if (const auto& normal = normalized(registry, event.path); &normal != &event.path) event.path = normal;
    setMediaKey(event);
}

}  // namespace

double volumeCurveValueAt(const std::vector<CPRCurvePoint>& curve, double x) {
    if (curve.empty()) return 1.0;
    if (x <= curve.front().x) return curve.front().y;
    if (x >= curve.back().x) return curve.back().y;
    for (std::size_t i = 0; i + 1 < curve.size(); ++i) {
        const auto& a = curve[i];
        const auto& b = curve[i + 1];
        if (a.x <= x && x <= b.x) {
            if (a.x == b.x) return b.y;
            return a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
        }
    }
    return curve.back().y;
}

std::vector<CPRCurvePoint> sliceVolumeCurve(const std::vector<CPRCurvePoint>& curve, double from, double to) {
    if (curve.empty()) return {};
    auto sorted = curve;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
    std::vector<CPRCurvePoint> slice{{0.0, volumeCurveValueAt(sorted, from)}};
    for (const auto& point : sorted)
        if (from < point.x && point.x < to) slice.push_back({point.x - from, point.y});
    if (to - from > 0.0) slice.push_back({to - from, volumeCurveValueAt(sorted, to)});
    return slice;
}

namespace {

// resolveEventClipMedia with the index asked of `indexOf` when the event needs it: most
// events name their segments, and the index of a large arrangement's clips is built only
// when one does not. The event is resolved where it stands; returns false where it is
// split instead, the pieces added to the end of `pieces` and the event to be dropped.
template <class IndexOf>
bool resolveEvent(CPRAudioEventModel& event, CPRClipMediaRegistry& registry, const IndexOf& indexOf, double sampleRate,
                  std::vector<std::string>& unresolvedNames, std::vector<CPRAudioEventModel>& pieces) {
    if (event.path.empty() && event.fnPathRef)
        if (const auto* found = registry.pathByFNPathRef.find(*event.fnPathRef)) event.path = *found;
    if (const auto* known = event.clipRef ? registry.clipByRef.find(*event.clipRef) : nullptr) {
        const auto& clip = *known;
        if (event.path.empty()) event.path = clip.path;
        // A lending clip's lists are the event's own, so nothing of them is added.
        if (const auto& files = clipFiles(registry, clip); !files.empty() && clip.lender != &event) {
            ListedReferences listed(event.clipFiles);
            for (const auto& entry : files)
                if (!listed.contains(entry.reference)) event.clipFiles.push_back(entry);
        }
        if (event.clusterSegments.empty()) event.clusterSegments = clipSegments(registry, clip);
        if (!event.audioFile) event.audioFile = copyOf(clip.audioFile);
        if (event.regionMarkers.empty()) event.regionMarkers = clipRegionMarkers(registry, clip);
        if (event.regionValue == 0.0 && clip.regionValue) event.regionValue = *clip.regionValue;
    }
    if (event.clusterSegments.empty() && !event.path.empty()) pathFromSegments(event, registry, indexOf());
    bool attemptFailed = false;
    if (!event.clusterSegments.empty()) {
        for (const auto& entry : event.clipFiles) rememberFile(registry, entry.reference, entry.path, entry.file);
        // A file known only by a placeholder is no media to map a window onto: the pieces
        // would play a file that does not exist while the event names its real one
        // (Nebula-02(2): a clip whose original recording has no inline path).
        const auto registeredEntry = [&](const CPRClusterSegment& s) -> const CPRClipMediaRegistry::Media* {
            const auto* known = registry.mediaByFileRef.find(s.reference);
            return known && !isPlaceholder(known->path) ? known : nullptr;
        };
        const auto registered = [&](const CPRClusterSegment& s) { return registeredEntry(s) != nullptr; };
        // How many registered segments contain the event, and the first of them with its
        // file's entry: counted, where a list of them took a heap block for each event.
        std::size_t containing = 0;
        const CPRClusterSegment* container = nullptr;
        const CPRClipMediaRegistry::Media* containerMedia = nullptr;
        for (const auto& segment : event.clusterSegments)
            if (segment.clipPosition <= event.offset + kTolerance &&
                event.offset + event.length <= segment.clipPosition + segment.length + kTolerance)
                if (const auto* known = registeredEntry(segment); known && containing++ == 0) {
                    container = &segment;
                    containerMedia = known;
                }
        if (containing == 1) {
            const auto segment = *container;
            takeMedia(event, *containerMedia);
            const double moved = event.offset - segment.clipPosition + segment.fileOffset;
            if (event.syncPoint) *event.syncPoint += moved - event.offset;
            event.offset = snapToZero(moved);
            event.clusterSegments = {segment};
        } else if (containing == 0) {
            const auto ranges = clippedRanges(event.clusterSegments, event.offset, event.length, registered);
            if (ranges.size() >= 2 && covers(ranges, event.offset, event.offset + event.length)) {
                // A project whose rate is missing or not positive is placed at 48 kHz.
                const double rate = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
                for (std::size_t i = 0; i < ranges.size(); ++i) {
                    const auto& piece = ranges[i];
                    const auto segment = *piece.segment;
                    auto part = event;
                    part.start = event.start + (piece.lo - event.offset) / rate;
                    part.length = piece.hi - piece.lo;
                    const double moved = piece.lo - segment.clipPosition + segment.fileOffset;
                    if (part.syncPoint) *part.syncPoint += moved - piece.lo;
                    part.offset = snapToZero(moved);
                    part.audioFile.reset();
                    takeMedia(part, registry, segment.reference);
                    part.clusterSegments = {segment};
                    part.volumeCurve = sliceVolumeCurve(event.volumeCurve, piece.lo - event.offset, piece.hi - event.offset);
                    if (i != 0) part.fadeIn.reset();
                    if (i + 1 != ranges.size()) part.fadeOut.reset();
                    if (i != 0 && i + 1 != ranges.size()) part.isNested = false;
                    if (!part.path.empty()) assignMediaKey(part, registry);
                    pieces.push_back(std::move(part));
                }
                return false;
            }
            attemptFailed = true;
        } else {
            attemptFailed = true;
        }
    }
    if (!event.path.empty() || (!event.clipRef && !attemptFailed)) assignMediaKey(event, registry);
    else unresolvedNames.push_back(event.name.empty() ? "<unnamed>" : event.name);
    return true;
}

}  // namespace

std::vector<CPRAudioEventModel> resolveEventClipMedia(CPRAudioEventModel event, CPRClipMediaRegistry& registry,
                                                      const CPRSegmentedClipIndex& index, double sampleRate,
                                                      std::vector<std::string>& unresolvedNames) {
    std::vector<CPRAudioEventModel> resolved;
    if (resolveEvent(
            event, registry, [&]() -> const CPRSegmentedClipIndex& { return index; }, sampleRate, unresolvedNames, resolved))
        resolved.push_back(std::move(event));
    return resolved;
}

void collectSourceShiftBounds(const CPRAudioEventModel& event, double sampleRate, CPRShiftBounds& bounds) {
    if (!event.mediaKey || !event.clusterSegments.empty() || !event.audioFile || event.audioFile->frameCount <= 0 ||
        event.audioFile->name.empty())
        return;
    const auto length = CPRTempoMap::rescaleSampleCount(event.audioFile->frameCount, event.audioFile->sampleRate, sampleRate);
    if (!length) return;
    if (event.audioFile->name != PortableFilePath::lastComponent(event.path)) return;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    auto [found, inserted] = bounds.try_emplace(*event.mediaKey, -kInf, kInf);
    found->second.first = std::max(found->second.first, event.offset + event.length - static_cast<double>(*length));
    found->second.second = std::min(found->second.second, event.offset);
}

std::map<std::string, double> commonSourceShifts(const CPRShiftBounds& bounds) {
    std::map<std::string, double> shifts;
    for (const auto& [key, range] : bounds)
        if (std::isfinite(range.first) && std::isfinite(range.second) && std::abs(range.second - range.first) <= kTolerance)
            shifts[key] = (range.first + range.second) / 2.0;
    return shifts;
}

void applyCommonSourceShift(CPRAudioEventModel& event, const std::map<std::string, double>& shifts, double tolerance) {
    if (!event.mediaKey || !event.clusterSegments.empty()) return;
    const auto shift = shifts.find(*event.mediaKey);
    if (shift == shifts.end()) return;
    event.offset -= shift->second;
    if (std::abs(event.offset) <= tolerance) event.offset = 0.0;
    if (event.syncPoint) *event.syncPoint -= shift->second;
}


namespace {

// Every audio event of the audio tracks (each track's own, then its versions'), in order.
template <class Model, class Visit>
void forEachTrackEvent(Model& model, Visit&& visit) {
    for (auto& track : model.tracks) {
        if (track.kind != "Audio") continue;
        for (auto& event : track.audioEvents) visit(event);
        for (auto& version : track.trackVersions)
            for (auto& event : version.audioEvents) visit(event);
    }
}

// Every record that names a clip: the audio tracks' events in order, then the pool clips.
template <class Model, class Visit>
void forEachClipRecord(Model& model, Visit&& visit) {
    forEachTrackEvent(model, visit);
    for (auto& clip : model.poolClips) visit(clip);
}

constexpr const char* kFNPathConflict = "FNPath reference resolves to conflicting audio paths";
constexpr const char* kClipPathConflict = "PAudioClip path reference resolves to conflicting audio paths";
constexpr const char* kFileConflict = "AudioFile reference resolves to conflicting paths";

// A pool entry's file takes the entry's own path.
void registerPoolEntries(const CPRProjectModel& model, CPRClipMediaRegistry& registry) {
    for (const auto& entry : model.audioPool) {
        const auto [known, inserted] = registry.mediaByFileRef.tryEmplace(entry.id);
        if (!inserted && known->path != entry.path) fail(kFileConflict);
        known->path = entry.path;
        if (!cprSameAudioFile(known->file, &entry.file)) known->file = &entry.file;
    }
}

// The record's path normalised, for the steps below; an empty path stays as it is.
template <class Record>
const std::string& normalPathOf(const Record& event, CPRClipMediaRegistry& registry) {
    return event.path.empty() ? event.path : normalized(registry, event.path);
}

// The normalised path of a record with an inline FNPath, given to its FNPath; false
// where the FNPath has another. `kept`, where given, is set to the FNPath's path (one of
// the registry's texts) where the record gives one.
template <class Record>
bool registerFNPath(const Record& event, const std::string& normalPath, CPRClipMediaRegistry& registry,
                    std::string_view* kept = nullptr) {
    if (!event.hasInlineFNPath || !event.fnPathRef || event.path.empty()) return true;
    const auto [known, inserted] = registry.pathByFNPathRef.tryEmplace(*event.fnPathRef);
    if (inserted) *known = registry.kept.keep(normalPath);
    else if (*known != normalPath) return false;
    if (kept) *kept = *known;
    return true;
}

// The path of a clip named with an FNPath whose path is known.
void registerClipPath(std::int64_t clip, std::int64_t fnPath, CPRClipMediaRegistry& registry) {
    if (const auto* path = registry.pathByFNPathRef.find(fnPath))
        rememberClipPath(registry, clip, *path, true, kClipPathConflict);
}

// The paths of a record's clip files, where a placeholder gives way to a real path;
// false where two real paths differ.
template <class Record>
bool registerClipFiles(const Record& event, CPRClipMediaRegistry& registry) {
    for (const auto& entry : event.clipFiles) {
        const auto [known, inserted] = registry.mediaByFileRef.tryEmplace(entry.reference);
        auto& media = *known;
        if (inserted || media.path == entry.path || isPlaceholder(media.path)) rememberFile(registry, media, entry.path, entry.file);
        else if (!isPlaceholder(entry.path)) return false;
    }
    return true;
}

// Of a file that events play alone (all their segments play it): the normalised path
// every such event names, or that they name several, and the first descriptor one of
// them holds. Both point into the records or the registry's normal forms, which stay
// put while the file paths are registered. `kept` is the path as one of the registry's
// texts where an event's FNPath has it (a large arrangement's events each name their
// file by one), and empty where none did.
struct SingleFileNaming {
    const std::string* path = nullptr;
    bool several = false;
    const CPRAudioFileModel* file = nullptr;
    std::string_view kept;
};
using SingleFileNamings = CPRClipMediaTable<SingleFileNaming>;

// `keptPath` is the record's path as one of the registry's texts, or empty.
template <class Record>
void noteSingleFile(const Record& event, const std::string& normalPath, std::string_view keptPath,
                    SingleFileNamings& namings) {
    if (event.path.empty()) return;
    const auto& segments = event.clusterSegments;
    if (segments.empty() || std::any_of(segments.begin(), segments.end(), [&](const CPRClusterSegment& segment) {
            return segment.reference != segments.front().reference;
        }))
        return;
    auto& naming = namings[segments.front().reference];
    if (!naming.path) naming.path = &normalPath;
    else if (*naming.path != normalPath) naming.several = true;
    if (naming.kept.empty() && !keptPath.empty() && !naming.several && *naming.path == normalPath) naming.kept = keptPath;
    if (!naming.file && event.audioFile) naming.file = &*event.audioFile;
}

// A file that neither the pool nor a clip's files give a real path takes the one path
// the events that play it alone name.
void registerSingleFiles(const SingleFileNamings& namings, CPRClipMediaRegistry& registry) {
    namings.forEach([&](std::int64_t reference, const SingleFileNaming& naming) {
        if (naming.several) return;
        const auto [known, inserted] = registry.mediaByFileRef.tryEmplace(reference);
        if (!inserted && !isPlaceholder(known->path)) return;
        const auto path = naming.kept.empty() ? registry.kept.keep(*naming.path) : naming.kept;
        *known = {path, naming.file ? registry.kept.keep(*naming.file) : nullptr};
    });
}

}  // namespace

void registerFilePaths(const CPRProjectModel& model, CPRClipMediaRegistry& registry) {
    registerPoolEntries(model, registry);
    // The FNPaths', the clip files' and the single files' paths ask nothing of each
    // other, so one walk over a large arrangement's records learns them all; a clip's
    // path needs every FNPath's, so the walk keeps the pairs to ask about after it. A
    // conflict is told as the steps in turn meet it first: an FNPath's before a clip's,
    // a clip file's after.
    bool fnPathsAgree = true;
    bool filesAgree = true;
    std::vector<std::pair<std::int64_t, std::int64_t>> clipFNPaths;
    SingleFileNamings namings;
    forEachClipRecord(model, [&](const auto& event) {
        const auto& normalPath = normalPathOf(event, registry);
        std::string_view fnPath;
        fnPathsAgree = fnPathsAgree && registerFNPath(event, normalPath, registry, &fnPath);
        if (event.clipRef && event.fnPathRef) clipFNPaths.emplace_back(*event.clipRef, *event.fnPathRef);
        filesAgree = filesAgree && registerClipFiles(event, registry);
        noteSingleFile(event, normalPath, fnPath, namings);
    });
    if (!fnPathsAgree) fail(kFNPathConflict);
    for (const auto& [clip, fnPath] : clipFNPaths) registerClipPath(clip, fnPath, registry);
    if (!filesAgree) fail(kFileConflict);
    registerSingleFiles(namings, registry);
}

void registerFilePathsInTurn(const CPRProjectModel& model, CPRClipMediaRegistry& registry) {
    registerPoolEntries(model, registry);
    forEachClipRecord(model, [&](const auto& event) {
        if (!registerFNPath(event, normalPathOf(event, registry), registry)) fail(kFNPathConflict);
    });
    forEachClipRecord(model, [&](const auto& event) {
        if (event.clipRef && event.fnPathRef) registerClipPath(*event.clipRef, *event.fnPathRef, registry);
    });
    forEachClipRecord(model, [&](const auto& event) {
        if (!registerClipFiles(event, registry)) fail(kFileConflict);
    });
    SingleFileNamings namings;
    forEachClipRecord(model, [&](const auto& event) { noteSingleFile(event, normalPathOf(event, registry), {}, namings); });
    registerSingleFiles(namings, registry);
}

namespace {

std::string offlineWarning(const std::vector<std::string>& names) {
    std::vector<std::string> distinct;
    std::set<std::string> seen;
    for (const auto& name : names)
        if (seen.insert(name).second) distinct.push_back(name);
    std::string text = std::to_string(names.size()) + " audio clip(s) reference pool-only media with no inline path (offline in output): ";
    for (std::size_t i = 0; i < distinct.size() && i < 6; ++i) text += (i ? ", " : "") + distinct[i];
    if (distinct.size() > 6) text += ", \u2026";
    return text;
}

// The copies of what a clip borrows from a track event that the second pass reads after
// the event is resolved (which changes its lists, or splits it): of a clip other track
// events name, and of every clip where a track event without segments may ask for the
// index of the segmented clips, which reads them all. A large arrangement's clips are
// mostly each played by one event that names its segments, and lend their lists to the
// end.
void lendingTrackEvents(CPRProjectModel& model, CPRClipMediaRegistry& registry) {
    bool mayIndex = false;
    forEachTrackEvent(model, [&](CPRAudioEventModel& event) {
        if (event.clusterSegments.empty()) mayIndex = true;
        if (!event.clipRef) return;
        if (auto* clip = registry.clipByRef.find(*event.clipRef)) ++clip->trackEvents;
    });
    if (!mayIndex) return;
    registry.clipByRef.forEach([&](std::int64_t, CPRClipMediaRegistry::Clip& clip) {
        if (!clip.lender) return;
        auto& lists = ownLists(registry, clip);
        lists.files = clip.lender->clipFiles;
        lists.segments = clip.lender->clusterSegments;
        clip.lender = nullptr;
    });
}

// The lists a clip borrows from the event, copied into it before the event is resolved
// where other track events read them after.
void keepLentLists(const CPRAudioEventModel& event, CPRClipMediaRegistry& registry) {
    if (!event.clipRef) return;
    auto* clip = registry.clipByRef.find(*event.clipRef);
    if (!clip || clip->lender != &event) return;
    if (clip->trackEvents > 1) {
        auto& lists = ownLists(registry, *clip);
        lists.files = event.clipFiles;
        lists.segments = event.clusterSegments;
    }
    clip->lender = nullptr;
}

// What the pool clips told the registry is read from it after their registration: their
// files, segments, region markers and descriptions go then (their paths and references
// stay), instead of being held through the second pass and the session built after it
// beside the registry's and the tracks' events' own (at 100,000 clips, 3 MB). Their
// blocks lie together, and a large pool's pages go back at once.
void letGoOfPoolClipLists(CPRProjectModel& model) {
    for (auto& clip : model.poolClips) {
        std::vector<CPRClipFileRef>().swap(clip.clipFiles);
        std::vector<CPRClusterSegment>().swap(clip.clusterSegments);
        std::vector<CPRRegionMarker>().swap(clip.regionMarkers);
        clip.audioFile.reset();
    }
    constexpr std::size_t kManyClips = 10'000;
    if (model.poolClips.size() >= kManyClips) PlatformMemory::returnFreedHeapPages();
}

// Whether the first pass looks the record's FNPath up: it names a clip and a path, which
// no registration before it changes.
template <class Record>
bool looksUpFNPath(const Record& record) {
    return record.clipRef && !record.path.empty() && record.fnPathRef;
}

// A run of neighbouring records whose FNPath paths one thread looks up, into the slots
// from `first` on.
struct LookUpRun {
    const CPRAudioEventModel* events = nullptr;
    const CPRPoolClipModel* clips = nullptr;
    std::size_t count = 0;
    std::size_t first = 0;
};

// The paths the FNPaths of the records give, in the order of forEachClipRecord, one slot a
// record: none where the record does not look one up or the table has none. Looked up on
// threads (see CPRPoolResolutionThreads); empty for a project below their size, whose first
// pass looks them up itself. The table of FNPath paths is complete and only read, and
// each thread writes slots of its own.
std::vector<std::optional<std::string_view>> lookUpFNPathPaths(const CPRProjectModel& model, const CPRClipMediaRegistry& registry,
                                                               const CPRPoolResolutionThreads& threads) {
    std::vector<LookUpRun> runs;
    std::size_t records = 0;
    const auto add = [&]<class Record>(const std::vector<Record>& list) {
        const auto batch = std::max<std::size_t>(threads.batch, 1);
        for (std::size_t from = 0; from < list.size(); from += batch) {
            LookUpRun run{.count = std::min(batch, list.size() - from), .first = records};
            if constexpr (std::is_same_v<Record, CPRAudioEventModel>) run.events = list.data() + from;
            else run.clips = list.data() + from;
            runs.push_back(run);
            records += run.count;
        }
    };
    for (const auto& track : model.tracks) {
        if (track.kind != "Audio") continue;
        add(track.audioEvents);
        for (const auto& version : track.trackVersions) add(version.audioEvents);
    }
    add(model.poolClips);
    unsigned threadCount = std::min(threads.maximumThreads, 4u);
    if (const auto machine = std::thread::hardware_concurrency(); machine > 0) threadCount = std::min(threadCount, machine);
    if (records < threads.minimumRecords || threadCount < 2 || runs.size() < 2) return {};
    std::vector<std::optional<std::string_view>> paths(records);
    const auto lookUp = [&](const auto& record, std::optional<std::string_view>& slot) {
        if (looksUpFNPath(record))
            if (const auto* found = registry.pathByFNPathRef.find(*record.fnPathRef)) slot = *found;
    };
    std::atomic<std::size_t> next{0};
    const auto work = [&]() noexcept {
        for (auto index = next.fetch_add(1); index < runs.size(); index = next.fetch_add(1)) {
            const auto& run = runs[index];
            for (std::size_t k = 0; k < run.count; ++k) {
                if (run.events) lookUp(run.events[k], paths[run.first + k]);
                else lookUp(run.clips[k], paths[run.first + k]);
            }
        }
    };
    {
        std::vector<std::jthread> workers;
        try {
            workers.reserve(threadCount - 1);
            for (unsigned t = 1; t < threadCount && t < runs.size(); ++t) workers.emplace_back(work);
        } catch (const std::system_error&) {
        }
        work();
    }  // the workers are joined here
    return paths;
}

// The pool resolution of resolveAudioPool, with its registry; returns how many files the
// registry named.
std::size_t resolvePool(CPRProjectModel& model, const CPRPoolResolutionThreads& threads) {
    CPRClipMediaRegistry registry{.lendsLists = true};
    std::vector<std::string> unresolvedNames;
    registerFilePaths(model, registry);
    {
        const auto lookedUp = lookUpFNPathPaths(model, registry, threads);
        std::size_t slot = 0;
        const auto next = [&]() { return lookedUp.empty() ? nullptr : &lookedUp[slot++]; };
        forEachTrackEvent(model, [&](CPRAudioEventModel& event) { registerClipMedia(event, registry, next()); });
        for (auto& event : model.poolClips) registerPoolClip(event, registry, next());
    }
    letGoOfPoolClipLists(model);
    lendingTrackEvents(model, registry);
    // The second pass adds no segmented clip, so the index built at its first use is the
    // one built before it.
    std::optional<CPRSegmentedClipIndex> index;
    const auto indexOf = [&]() -> const CPRSegmentedClipIndex& {
        if (!index) index = indexSegmentedClips(registry);
        return *index;
    };
    // Most events resolve where they stand: a list is made anew only from the first event
    // split into pieces on, instead of every event being moved into a new one.
    auto resolveList = [&](std::vector<CPRAudioEventModel>& events) {
        std::vector<CPRAudioEventModel> resolved;
        std::vector<CPRAudioEventModel> pieces;
        bool split = false;
        for (std::size_t i = 0; i < events.size(); ++i) {
            keepLentLists(events[i], registry);
            const bool inPlace = resolveEvent(events[i], registry, indexOf, model.sampleRate, unresolvedNames, pieces);
            if (!inPlace && !split) {
                split = true;
                resolved.reserve(events.size() + pieces.size());
                std::move(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(i), std::back_inserter(resolved));
            }
            if (!split) continue;
            if (inPlace) resolved.push_back(std::move(events[i]));
            std::move(pieces.begin(), pieces.end(), std::back_inserter(resolved));
            pieces.clear();
        }
        if (split) events = std::move(resolved);
    };
    for (auto& track : model.tracks) {
        if (track.kind != "Audio") continue;
        resolveList(track.audioEvents);
        for (auto& version : track.trackVersions) resolveList(version.audioEvents);
    }
    CPRShiftBounds bounds;
    forEachTrackEvent(model, [&](CPRAudioEventModel& event) { collectSourceShiftBounds(event, model.sampleRate, bounds); });
    const auto shifts = commonSourceShifts(bounds);
    forEachTrackEvent(model, [&](CPRAudioEventModel& event) { applyCommonSourceShift(event, shifts, kTolerance); });
    if (!unresolvedNames.empty()) {
        const auto text = offlineWarning(unresolvedNames);
        std::fprintf(stderr, "Warning: %s\n", text.c_str());
        model.diagnostics.push_back({-1, text});
    }
    return registry.mediaByFileRef.size();
}

}  // namespace

void resolveAudioPool(CPRProjectModel& model) { resolveAudioPool(model, {}); }

void resolveAudioPool(CPRProjectModel& model, const CPRPoolResolutionThreads& threads) {
    // The registry names every file and clip of the arrangement several times over, in
    // small blocks; the session built next from the model reuses its freed pages only in
    // part, and a large project's read would hold both (inspecting one of 100,000 files
    // peaked 17 MB higher). A small project's few pages are left to the heap.
    constexpr std::size_t kManyFiles = 10'000;
    if (resolvePool(model, threads) >= kManyFiles) PlatformMemory::returnFreedHeapPages();
}

}  // namespace CPRClipMedia
