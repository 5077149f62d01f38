#pragma once

#include "VantrelCore/Platform/KeptTexts.h"
#include "VantrelCore/Rules/QRBSessionComparison.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The parts of the comparison that the timeline's rules and the mixer's share:
// names, the index of the written tracks, and what each format's reader gives back.
namespace QRBSessionComparison::detail {

std::string lower(std::string_view text);
std::string quoted(std::string_view text);
std::string number(double value, int decimals);
// "1.250 s": a position or length in samples at the rate, in seconds.
std::string seconds(std::int64_t samples, std::int64_t rate);

// Levels and gains at or below this compare as silence.
inline constexpr double kSilenceDB = -144.0;
// A level in decibels as compared: silence, and anything quieter than the finest
// level a target holds, are one value. Inline: the lanes' walks ask it of every point.
inline double level(double decibels) { return std::isfinite(decibels) ? std::max(decibels, kSilenceDB) : kSilenceDB; }

// A written track stands for a source track when it has its name, or its name
// followed by a separator and more (a lane track "Vox_Lane02", "Vox.1"); case is
// ignored. Both names are given lower-cased.
bool standsForLowered(std::string_view writtenName, std::string_view sourceName);

// Two names of one routing destination: the same, or one the other with a
// suffix ("Echo" and "Echo Bus"); case is ignored.
bool sameDestination(const std::string& a, const std::string& b);

// Sorts the items by an integer key into the order std::sort by that key gives
// them, ties included: the keys are sorted beside the items' positions, with the
// same comparisons, and each item is moved once into its place, where a sort of
// the items themselves moves whole items log n times each. The items move along
// the cycles of that order, one held aside for each cycle, so that no second
// list holds them all.
template <class T, class Key>
void sortByKey(std::vector<T>& items, Key key) {
    std::vector<std::pair<std::int64_t, std::size_t>> order;  // the key, and the item that belongs here
    order.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) order.emplace_back(key(items[i]), i);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t start = 0; start < items.size(); ++start) {
        if (order[start].second == start) continue;
        T held = std::move(items[start]);
        std::size_t at = start;
        while (order[at].second != start) {
            const std::size_t from = order[at].second;
            items[at] = std::move(items[from]);
            order[at].second = at;
            at = from;
        }
        items[at] = std::move(held);
        order[at].second = at;
    }
}

// The distinct keys of the list, sorted: a sort of every key, then the
// duplicates dropped. The plain form SortedKeys of any keys is tested against.
std::vector<std::string> sortedDistinctBySort(std::vector<std::string> keys);

// The file name of a path without its folder, its extension and a channel
// suffix of a split file (".L", ".R", ...), lower-cased: a target that converts
// or merges a file keeps that much of its name. The key is a view of the path
// when its name holds no capital letter (most names), else of its lower-cased
// copy made into `lowered`, which it then shows. fileKeyByCopies is the plain
// form it is tested against, which cuts a copy of the name at each step.
std::string_view fileKey(std::string_view path, std::string& lowered);
std::string fileKeyByCopies(const std::string& path);

// The positions of texts held elsewhere, found by their hash: one 32-bit slot
// for each position in a table sized once for the most it is to hold (at most
// half full; it doubles should more come), where a node-based map allocates a
// node of the view, its position and its hash for each. `textOf(position)` is
// the text a held position stands for; the texts outlive the index.
template <class TextOf>
class TextPositions {
public:
    TextPositions(std::size_t most, TextOf textOf) : textOf_(std::move(textOf)) { slots_.assign(capacityFor(most), 0); }

    std::optional<std::size_t> find(std::string_view text) const {
        for (std::size_t at = home(text);; at = (at + 1) & mask()) {
            const std::uint32_t slot = slots_[at];
            if (slot == 0) return std::nullopt;
            if (textOf_(slot - 1) == text) return slot - 1;
        }
    }

    // The position held for the text (and false), else `position`, held for it
    // from now on (and true).
    std::pair<std::size_t, bool> tryEmplace(std::string_view text, std::size_t position) {
        std::uint32_t& slot = slotOf(text);
        if (slot != 0) return {slot - 1, false};
        hold(slot, position);
        return {position, true};
    }

    // `position` held for the text, in place of one held before.
    void assign(std::string_view text, std::size_t position) {
        std::uint32_t& slot = slotOf(text);
        if (slot != 0) slot = static_cast<std::uint32_t>(position + 1);
        else hold(slot, position);
    }

    // Every held position p becomes moved(p), where textOf then finds its text.
    template <class Moved>
    void movePositions(Moved moved) {
        for (std::uint32_t& slot : slots_)
            if (slot != 0) slot = static_cast<std::uint32_t>(moved(slot - 1) + 1);
    }

    std::size_t size() const { return size_; }

private:
    static std::size_t capacityFor(std::size_t count) {
        std::size_t capacity = 16;
        while (capacity < 2 * count) capacity *= 2;
        return capacity;
    }
    std::size_t mask() const { return slots_.size() - 1; }
    std::size_t home(std::string_view text) const { return std::hash<std::string_view>{}(text) & mask(); }
    // The slot holding the text, else the empty one where it would go.
    std::uint32_t& slotOf(std::string_view text) {
        std::size_t at = home(text);
        while (slots_[at] != 0 && textOf_(slots_[at] - 1) != text) at = (at + 1) & mask();
        return slots_[at];
    }
    void hold(std::uint32_t& slot, std::size_t position) {
        assert(position < UINT32_MAX);
        slot = static_cast<std::uint32_t>(position + 1);
        if (2 * ++size_ > slots_.size()) grow();
    }
    void grow() {
        std::vector<std::uint32_t> held = std::move(slots_);
        slots_.assign(held.size() * 2, 0);
        for (const std::uint32_t slot : held)
            if (slot != 0) slotOf(textOf_(slot - 1)) = slot;
    }

    std::vector<std::uint32_t> slots_;
    TextOf textOf_;
    std::size_t size_ = 0;
};

// The text at a position of a list of views.
struct ViewAt {
    const std::vector<std::string_view>* views = nullptr;
    std::string_view operator()(std::size_t position) const { return (*views)[position]; }
};

// Sorted distinct keys and the position of each, so that a key the list
// holds is found by its hash rather than by a search of the list. The keys are
// views of texts the caller holds, which outlive the list.
class SortedKeys {
public:
    // Of keys already sorted and distinct.
    explicit SortedKeys(std::vector<std::string_view> sortedDistinct);
    // Of any keys, with `positionOfEach[i]` set to the position of keys[i] among
    // the sorted distinct keys. The duplicates are dropped by the hash that
    // finds a key's position later, before a sort of the distinct keys: one hash
    // of each key, where a sort of every key costs n log n string comparisons.
    SortedKeys(std::span<const std::string_view> keys, std::vector<std::size_t>& positionOfEach);
    SortedKeys(const SortedKeys&) = delete;
    SortedKeys& operator=(const SortedKeys&) = delete;
    // The position of the key among the sorted ones, or nothing when the list does not hold it.
    std::optional<std::size_t> position(std::string_view key) const { return positions_.find(key); }
    std::vector<std::string_view> sorted;

private:
    TextPositions<ViewAt> positions_;
};

// The positions of the sorted, distinct keys that stand for a source file's
// key: the key itself, and the keys that begin with the key and a separator
// (" ", "_", ".", "-"), in order. sameFileKeysByHeads is the plain form it is
// tested against, which searches the whole list for the key and for each
// separator.
// The form into `found` (cleared first) lets a caller asking of many keys keep
// one list; neither form makes a string.
std::vector<std::size_t> sameFileKeys(const SortedKeys& keys, std::string_view sourceKey);
void sameFileKeys(const SortedKeys& keys, std::string_view sourceKey, std::vector<std::size_t>& found);
std::vector<std::size_t> sameFileKeysByHeads(const std::vector<std::string>& sorted, const std::string& sourceKey);

// The master track, and the folder a REAPER import makes of the master ("MASTER"
// routing folder fed through "MASTER Bus"), stand for the session's main output.
bool isMainOutput(const QRBSession& session, const QRBTrack& track);

// The tracks of a session by lower-cased name, sorted once, so that the tracks
// standing for a source track are found by a search of the sorted names rather
// than a look at every track.
class TrackIndex {
public:
    explicit TrackIndex(const std::vector<QRBTrack>& tracks);
    // The track of the same name (case ignored), else the first in session order
    // that stands for it, else nothing. Of several tracks of one name (REAPER
    // allows it) the `occurrence`-th, counted from 0, stands for the source's
    // `occurrence`-th track of the name, the first one where there are fewer.
    const QRBTrack* best(const std::string& sourceName, std::size_t occurrence = 0) const;
    // Every track that stands for the name, in session order.
    std::vector<const QRBTrack*> standingFor(const std::string& sourceName) const;
    bool anyStandsFor(const std::string& sourceName) const { return best(sourceName) != nullptr; }
    // True when a track and the name are one routing destination (sameDestination).
    bool namesDestination(const std::string& name) const;

private:
    std::vector<std::pair<std::string, std::size_t>> sorted_;  // lower-cased name, position in the session
    const std::vector<QRBTrack>* tracks_;
};

// What the reader of a format gives back of the mixer, and within what its
// value scale holds a value. A lane the reader may leave out when the value is
// its default (`lanesAlwaysGiven` false) compares only where it is given.
struct ReadBackRules {
    double volumeDB = 0.01;      // track and send levels
    std::int64_t panUnits = 1;   // of -100...100
    double masterDB = 0.01;
    std::int64_t fewestChannels = 1;  // a track of fewer channels is held with this many
    bool lanesAlwaysGiven = true;
    bool kind = true;
    bool channelFormat = true;
    bool solo = true;
    bool output = true;
    bool sendValues = true;      // level, pan, pre/post of each send
    bool inserts = true;
    bool masterLevel = true;
    bool masterInserts = true;
    bool panLaw = true;
    // The session pan law the format holds for a source depth in dB (a format
    // with a few fixed depths writes the nearest); none: the depth itself.
    double (*heldPanLawDB)(double) = nullptr;
    bool markerEnds = true;
    bool noteChannels = true;
    bool clipGainEnvelopes = true;
};

// The rules of a format's reader; without a format, every field at the finest tolerance.
const ReadBackRules& readBackRules(std::optional<SessionFormat> format);

// Positions of the written session on the source's sample rate.
struct Rates {
    std::int64_t source = 48'000;
    std::int64_t written = 48'000;
    std::int64_t tolerance = 1;
    std::int64_t onSource(std::int64_t position) const;
    std::int64_t onWritten(std::int64_t position) const;
    bool near(std::int64_t a, std::int64_t b) const { return a - b <= tolerance && b - a <= tolerance; }
};

// The places where two lanes of a track compare: 0 and the position of every
// point of either, the written lane's on the source's rate, ascending and each
// once. Both lanes are given by position, and a position keeps its order on the
// source's rate, so the three runs are `merged`; `sorted`, the plain form it is
// tested against, sorts every probe.
enum class ProbeOrder { merged, sorted };
template <typename Point>
std::vector<std::int64_t> laneProbes(const std::vector<Point>& want, const std::vector<Point>& got, const Rates& rates,
                                     ProbeOrder order) {
    std::vector<std::int64_t> probes;
    probes.reserve(want.size() + got.size() + 1);
    probes.push_back(0);
    for (const auto& point : want) probes.push_back(point.position);
    for (const auto& point : got) probes.push_back(rates.onSource(point.position));
    if (order == ProbeOrder::merged) {
        const auto wantEnd = probes.begin() + 1 + static_cast<std::ptrdiff_t>(want.size());
        std::inplace_merge(probes.begin() + 1, wantEnd, probes.end());
        std::inplace_merge(probes.begin(), probes.begin() + 1, probes.end());
    } else {
        std::sort(probes.begin(), probes.end());
    }
    probes.erase(std::unique(probes.begin(), probes.end()), probes.end());
    return probes;
}

// The lanes of a track (volume, mute, pan, right pan) and of each of its sends
// (level, pan) appended to `packed`: for each lane its count of points (none
// apart from no point), then each point's step from the one before as a
// variable-length integer and its value (a level's bits, a pan as an integer, a
// switch as a byte); the `extra` the rules never read is left out. A session's
// lanes are less than half the size of their points.
void packLanes(std::string& packed, const QRBTrack& track);
// The lanes packLanes packed at `at` set on `track`, whose sends are the packed
// track's, in order; the bytes are packLanes' own, so no check is made of them.
void unpackLanes(std::string_view packed, std::size_t at, QRBTrack& track);

struct MixerInput {
    const QRBSession& source;
    const QRBSession& written;
    const TrackIndex& writtenTracks;
    const Rates& rates;
    const ReadBackRules& rules;
    // The source's lanes, packed apart from its tracks (which then hold none), the
    // lanes of track i from lanesAt[i]; empty when the tracks hold their lanes.
    std::string_view packedLanes{};
    std::span<const std::size_t> lanesAt{};
};

// How the clip comparison finds the written files that stand for a source
// file: `indexed` by one sorted set of the written pool's keys and its clips'
// own keys, each marked by where it came from, whose search for a clip's file
// also answers whether the pool holds it; `plain` by a sorted list of the
// clips' keys searched for every separator over the whole list, and the pool's
// keys sorted and searched again for the media files. compare gives the
// indexed search; the plain one is what it is tested against.
enum class KeySearch { indexed, plain };

// How the clip comparison spreads its walk over the source's clips: a session of
// `fromClips` clips or more sets them against the written clips in runs of
// `runClips` (0: one run for each thread) on up to `threads` threads, the calling
// one among them (0: as many as the machine has, at most four), and the sections
// after the clips run beside the building of the written clips' index. Each run
// and the sections gather their own differences, joined in the order of one
// thread, so the differences are those of one walk over every clip.
struct ClipThreads {
    std::size_t fromClips = 16'384;
    std::size_t runClips = 0;
    unsigned threads = 0;
};
std::vector<Difference> compare(const Expectation& expected, const QRBSession& written, KeySearch search,
                                const ClipThreads& threads = {});
// The expectation, the source's clips read on threads for a large session (from
// `threads.fromClips` clips, in windows of pieces of `threads.runClips` clips, each
// window's pieces at once), taken in the order of one thread: the same expectation.
Expectation expect(const QRBSession& source, std::optional<SessionFormat> target, const ClipThreads& threads);
std::vector<Difference> compare(const QRBSession& source, const QRBSession& written,
                                std::optional<SessionFormat> target, KeySearch search);

// Runs `work` for each of `runs` runs, on up to `threads` threads (at least one),
// the calling thread among them, each taking the next run not yet taken; on a
// machine that gives no further thread the calling thread runs them all. Once a
// run fails, no run after it starts; when every thread has ended, the failure of
// the first run in order that failed is thrown.
void inRuns(std::size_t runs, unsigned threads, const std::function<void(std::size_t)>& work);

// One clip of the source that plays (of an active playlist, with a length), as
// the rules read it. Positions are samples at the source's rate.
struct ExpectedClip {
    std::int64_t start = 0;          // the clip's own place
    std::int64_t heardStart = 0;     // as it sounds, a crossfade at an edge taken in
    std::int64_t heardEnd = 0;
    std::int64_t heardSourceIn = 0;  // where it starts in its file, so heard
    std::int64_t fadeIn = 0;
    std::int64_t fadeOut = 0;
    double gainDB = 0.0;             // none is 0 dB
    std::optional<std::string_view> name{};  // none: the name of its file
    std::uint32_t file = 0;          // in the expectation's files
    std::uint32_t track = 0;         // in the expectation's tracks
    std::uint32_t gainPointCount = 0;  // its envelope's points within the clip, the next ones of gainPoints
    bool loop = false;
    bool envelope = false;           // it has an envelope (which may hold no point)
    bool envelopePoints = false;     // that envelope has points, within the clip or not
};

// A clip appended to `packed` after `previous` (the clip packed before it, else
// a default one): a byte of flags, then each position, the file and the track as
// a variable-length integer, the place, file and track as the step from the
// previous clip's (the clips of a track mostly follow one another and their files),
// the gain's bits when not zero and the name's bytes when it has one: some
// twenty bytes for a clip of a short name, where its record takes eighty.
void packClip(std::string& packed, const ExpectedClip& clip, const ExpectedClip& previous);
// The clip packed at `at` after `previous`, with `at` moved past it; its name
// views `packed`. The bytes are packClip's own, so no check is made of them.
ExpectedClip unpackClip(std::string_view packed, std::size_t& at, const ExpectedClip& previous);

// Kind, channel format, volume, pan, mute, solo, output and inserts of every
// source track against the written track that stands for it; the values of the
// sends both sides hold; the master's level and inserts and the pan law.
void compareMixer(const MixerInput& input, std::vector<Difference>& out);

}  // namespace QRBSessionComparison::detail
