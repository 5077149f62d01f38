#include "VantrelCore/Rules/QRBSessionComparison.h"

#include "VantrelCore/Rules/QRBFidelityNotes.h"
#include "VantrelCore/Rules/QRBTextOrder.h"
#include "VantrelCore/Rules/detail/QRBSessionComparisonDetail.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <numeric>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace QRBSessionComparison {

namespace detail {

std::vector<std::string> sortedDistinctBySort(std::vector<std::string> keys) {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}


// As std::tolower in the "C" locale, the one the engine runs in: only A-Z
// change. A call of std::tolower for each letter of every key and name was most
// of the cost of a file's key.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string number(double value, int decimals) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    out += text;
    out += '\'';
    return out;
}

std::string seconds(std::int64_t samples, std::int64_t rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", rate > 0 ? static_cast<double>(samples) / static_cast<double>(rate) : 0.0);
    return text;
}

// What may follow a track's name in the name of a track that stands for it.
constexpr std::string_view kTrackNameSeparators = " _.-#(";

bool standsForLowered(std::string_view a, std::string_view b) {
    if (a == b) return true;
    return a.size() > b.size() && a.starts_with(b) && kTrackNameSeparators.find(a[b.size()]) != std::string_view::npos;
}

bool sameDestination(const std::string& a, const std::string& b) {
    const std::string x = lower(a);
    const std::string y = lower(b);
    return standsForLowered(x, y) || standsForLowered(y, x);
}

bool isMainOutput(const QRBSession& session, const QRBTrack& track) {
    if (track.kind == QRBTrackKind::master) return true;
    if (track.kind != QRBTrackKind::routing_folder || !track.name.starts_with("MASTER")) return false;
    return std::any_of(session.buses.begin(), session.buses.end(),
                       [&](const QRBBus& bus) { return bus.name == track.name + " Bus"; });
}

TrackIndex::TrackIndex(const std::vector<QRBTrack>& tracks) : tracks_(&tracks) {
    sorted_.reserve(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) sorted_.emplace_back(lower(tracks[i].name), i);
    std::sort(sorted_.begin(), sorted_.end());
}

// The names standing for a name all begin with it, so they lie together from
// the first name not below it.
std::vector<const QRBTrack*> TrackIndex::standingFor(const std::string& sourceName) const {
    const std::string key = lower(sourceName);
    std::vector<std::size_t> found;
    for (auto at = std::lower_bound(sorted_.begin(), sorted_.end(), std::pair<std::string, std::size_t>{key, 0});
         at != sorted_.end() && at->first.starts_with(key); ++at)
        if (standsForLowered(at->first, key)) found.push_back(at->second);
    std::sort(found.begin(), found.end());
    std::vector<const QRBTrack*> out;
    out.reserve(found.size());
    for (const auto i : found) out.push_back(&(*tracks_)[i]);
    return out;
}

const QRBTrack* TrackIndex::best(const std::string& sourceName, std::size_t occurrence) const {
    const std::string key = lower(sourceName);
    const auto at = std::lower_bound(sorted_.begin(), sorted_.end(), std::pair<std::string, std::size_t>{key, 0});
    if (at != sorted_.end() && at->first == key) {
        // Tracks of one name lie together in session order.
        const auto count = static_cast<std::size_t>(
            std::upper_bound(at, sorted_.end(), key, [](const std::string& k, const auto& entry) { return k < entry.first; }) - at);
        return &(*tracks_)[(at + static_cast<std::ptrdiff_t>(occurrence < count ? occurrence : 0))->second];
    }
    const auto all = standingFor(sourceName);
    return all.empty() ? nullptr : all.front();
}

// A name that stands for a track is the track's name, a separator and more:
// each of its heads before a separator is looked up.
bool TrackIndex::namesDestination(const std::string& name) const {
    if (anyStandsFor(name)) return true;
    const std::string key = lower(name);
    for (std::size_t i = 1; i < key.size(); ++i) {
        if (kTrackNameSeparators.find(key[i]) == std::string_view::npos) continue;
        const std::pair<std::string, std::size_t> head{key.substr(0, i), 0};
        const auto at = std::lower_bound(sorted_.begin(), sorted_.end(), head);
        if (at != sorted_.end() && at->first == head.first) return true;
    }
    return false;
}

// What each format's reader gives back, and within what. Levels: REAPER and
// Cubase keep a linear gain as a double, a Pro Tools fader a step of its own;
// pans: every format holds a pan finer than one step of -100...100 after
// rounding. The Pro Tools reader gives a mixer lane only where the session holds
// one, no master level or master plug-in and no channel of a MIDI note; the
// Steinberg reader gives no plug-ins and no clip gain envelope. An equal-power
// pan law is the -3 dB the targets use for it (QRBSessionPanLaw::depthDB); a
// Pro Tools session holds one of four pan depths, the nearest to the source's
// (the conversion names the change).
const ReadBackRules& readBackRules(std::optional<SessionFormat> format) {
    static const ReadBackRules kFinest{};
    // A REAPER track has two channels at least and no kind of its own (its reader
    // guesses one from what the track holds).
    static const ReadBackRules kREAPER{.fewestChannels = 2, .kind = false};
    static const ReadBackRules kProTools{.volumeDB = 0.05,
                                         .lanesAlwaysGiven = false,
                                         .masterLevel = false,
                                         .masterInserts = false,
                                         .heldPanLawDB = &QRBFidelityNotes::nearestPTXPanLawDB,
                                         .noteChannels = false};
    static const ReadBackRules kSteinberg{.inserts = false, .masterInserts = false, .clipGainEnvelopes = false};
    if (!format) return kFinest;
    switch (*format) {
        case SessionFormat::rpp: return kREAPER;
        case SessionFormat::ptx: return kProTools;
        case SessionFormat::cpr:
        case SessionFormat::npr: return kSteinberg;
    }
    return kFinest;
}

std::int64_t Rates::onSource(std::int64_t position) const {
    if (written <= 0 || written == source) return position;
    return static_cast<std::int64_t>(
        std::llround(static_cast<double>(position) * static_cast<double>(source) / static_cast<double>(written)));
}

std::int64_t Rates::onWritten(std::int64_t position) const {
    if (written <= 0 || written == source) return position;
    return static_cast<std::int64_t>(
        std::llround(static_cast<double>(position) * static_cast<double>(written) / static_cast<double>(source)));
}

// What may follow a file's key in the name of a file that stands for it.
constexpr std::string_view kFileKeySeparators = " _.-";

namespace {

// The channel suffixes of split files, lower-cased.
constexpr std::string_view kChannelSuffixes[] = {".l", ".r", ".c", ".ls", ".rs", ".lfe", ".lss", ".rss", ".lsr", ".rsr"};

// What follows the last separator of either kind, the whole path without one.
std::string_view lastComponentView(std::string_view path) {
    for (std::size_t i = path.size(); i > 0; --i)
        if (path[i - 1] == '/' || path[i - 1] == '\\') return path.substr(i);
    return path;
}

}  // namespace

// The name is cut as a view of the path, and lower-cased only when it holds a
// capital: a session's every pool file and clip has its key taken, from paths
// of many folders, and the key of a name already in lower case is the name.
std::string_view fileKey(std::string_view path, std::string& lowered) {
    std::string_view key = lastComponentView(path);
    if (const auto dot = key.rfind('.'); dot != std::string_view::npos && dot > 0) key = key.substr(0, dot);
    if (std::any_of(key.begin(), key.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
        lowered = lower(key);
        key = lowered;
    }
    for (const std::string_view suffix : kChannelSuffixes)
        if (key.size() > suffix.size() && key[key.size() - suffix.size()] == '.' && key.ends_with(suffix)) {
            key.remove_suffix(suffix.size());
            break;
        }
    return key;
}

std::string fileKeyByCopies(const std::string& path) {
    std::string name = path;
    if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
    if (const auto dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name = name.substr(0, dot);
    name = lower(name);
    for (const auto suffix : kChannelSuffixes)
        if (name.size() > suffix.size() && name.ends_with(suffix)) {
            name.resize(name.size() - suffix.size());
            break;
        }
    return name;
}


SortedKeys::SortedKeys(std::vector<std::string_view> sortedDistinct)
    : sorted(std::move(sortedDistinct)), positions_(sorted.size(), ViewAt{&sorted}) {
    for (std::size_t k = 0; k < sorted.size(); ++k) positions_.tryEmplace(sorted[k], k);
}

SortedKeys::SortedKeys(std::span<const std::string_view> keys, std::vector<std::size_t>& positionOfEach)
    : positions_(keys.size(), ViewAt{&sorted}) {
    // Each distinct key by the order it first comes in, then the keys sorted and
    // the positions moved from that order to the sorted one.
    positionOfEach.resize(keys.size());
    sorted.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto [position, added] = positions_.tryEmplace(keys[i], sorted.size());
        if (added) sorted.push_back(keys[i]);
        positionOfEach[i] = position;
    }
    sorted.shrink_to_fit();  // of keys given many times, the list is kept no longer than it holds
    std::vector<std::uint32_t> placeOf(sorted.size());
    {
        const std::vector<std::uint32_t> order = QRBTextOrder::textOrder(sorted);
        for (std::size_t k = 0; k < order.size(); ++k) placeOf[order[k]] = static_cast<std::uint32_t>(k);
    }
    positions_.movePositions([&](std::size_t position) { return placeOf[position]; });
    for (auto& position : positionOfEach) position = placeOf[position];
    // Each key moved to its place in the list itself, one cycle of places at a
    // time, with no second list.
    for (std::size_t i = 0; i < placeOf.size(); ++i)
        while (placeOf[i] != i) {
            std::swap(sorted[i], sorted[placeOf[i]]);
            std::swap(placeOf[i], placeOf[placeOf[i]]);
        }
}

// Every key that begins with the source key lies in one run from the first key
// not below it: the key itself when the list holds it (found by its hash, as
// the written session mostly holds the source's files), else the place a search
// finds. A source key that no other key begins with (most, in a pool of
// distinct names) is settled there. Otherwise the keys of each separator are
// searched within that run, as the plain form searches the whole list, by
// comparing with the key and the separator in place of a string of the two. Keys
// that only begin with the key ("take_1" before "take_10") are not walked: a
// pool of numbered files would make that walk as long as the pool.
void sameFileKeys(const SortedKeys& keys, std::string_view sourceKey, std::vector<std::size_t>& found) {
    const std::vector<std::string_view>& sorted = keys.sorted;
    found.clear();
    const auto position = [&](auto at) { return static_cast<std::size_t>(at - sorted.begin()); };
    auto from = sorted.begin();
    if (const auto held = keys.position(sourceKey)) {
        found.push_back(*held);
        from += static_cast<std::ptrdiff_t>(*held + 1);
    } else {
        from = std::lower_bound(sorted.begin(), sorted.end(), sourceKey);
    }
    if (from == sorted.end() || !from->starts_with(sourceKey)) return;
    const std::size_t n = sourceKey.size();
    for (const char separator : kFileKeySeparators) {
        // Below the source key and the separator, as a string comparison of the two
        // would order them (bytes compare unsigned).
        const auto belowHead = [&](std::string_view key, char) {
            if (const int c = key.substr(0, n).compare(sourceKey); c != 0) return c < 0;
            return key.size() == n || static_cast<unsigned char>(key[n]) < static_cast<unsigned char>(separator);
        };
        for (auto at = std::lower_bound(from, sorted.end(), separator, belowHead);
             at != sorted.end() && at->size() > n && (*at)[n] == separator && at->starts_with(sourceKey); ++at)
            found.push_back(position(at));
    }
    std::sort(found.begin(), found.end());
}

std::vector<std::size_t> sameFileKeys(const SortedKeys& keys, std::string_view sourceKey) {
    std::vector<std::size_t> found;
    sameFileKeys(keys, sourceKey, found);
    return found;
}

std::vector<std::size_t> sameFileKeysByHeads(const std::vector<std::string>& sorted, const std::string& sourceKey) {
    std::vector<std::size_t> found;
    const auto position = [&](auto at) { return static_cast<std::size_t>(at - sorted.begin()); };
    if (const auto at = std::lower_bound(sorted.begin(), sorted.end(), sourceKey); at != sorted.end() && *at == sourceKey)
        found.push_back(position(at));
    for (const char separator : kFileKeySeparators) {
        const std::string head = sourceKey + separator;
        for (auto at = std::lower_bound(sorted.begin(), sorted.end(), head); at != sorted.end() && at->starts_with(head); ++at)
            found.push_back(position(at));
    }
    std::sort(found.begin(), found.end());
    return found;
}


namespace {

// The bytes of packed records, gathered in a small buffer and appended to the
// packed text some at a time: an append of each byte to the text was most of the
// cost of packing a session's clips and lanes. Integers take seven bits a byte,
// the lowest first; signed ones are folded so that a small step either way takes
// few bytes (steps wrap as unsigned, so any two positions have one). A level is
// its eight bytes, the lowest first. What is put reaches the text at `flush`.
class Packer {
public:
    explicit Packer(std::string& out) : out_(out) {}
    Packer(const Packer&) = delete;
    Packer& operator=(const Packer&) = delete;

    void putUnsigned(std::uint64_t value) {
        if (size_ > kRoom - 10) flush();
        while (value >= 0x80) {
            bytes_[size_++] = static_cast<char>((value & 0x7F) | 0x80);
            value >>= 7;
        }
        bytes_[size_++] = static_cast<char>(value);
    }
    void putSigned(std::int64_t value) {
        putUnsigned((static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63));
    }
    void putByte(char byte) {
        if (size_ == kRoom) flush();
        bytes_[size_++] = byte;
    }
    void putLevel(double value) {
        if (size_ > kRoom - 8) flush();
        const auto bits = std::bit_cast<std::uint64_t>(value);
        for (int shift = 0; shift < 64; shift += 8) bytes_[size_++] = static_cast<char>((bits >> shift) & 0xFF);
    }
    void putText(std::string_view text) {
        if (text.size() > kRoom - size_) {
            flush();
            out_ += text;
            return;
        }
        if (text.empty()) return;
        std::memcpy(bytes_ + size_, text.data(), text.size());
        size_ += text.size();
    }
    void flush() {
        out_.append(bytes_, size_);
        size_ = 0;
    }

private:
    static constexpr std::size_t kRoom = 128;
    std::string& out_;
    char bytes_[kRoom];
    std::size_t size_ = 0;
};

std::uint64_t takeUnsigned(std::string_view in, std::size_t& at) {
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(in[at++]);
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if (byte < 0x80) return value;
    }
}

std::int64_t takeSigned(std::string_view in, std::size_t& at) {
    const std::uint64_t folded = takeUnsigned(in, at);
    return static_cast<std::int64_t>((folded >> 1) ^ (~(folded & 1) + 1));
}

std::int64_t step(std::int64_t to, std::int64_t from) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from));
}

std::int64_t stepped(std::int64_t from, std::int64_t by) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(from) + static_cast<std::uint64_t>(by));
}

enum ClipFlag : unsigned char { kLoop = 1, kEnvelope = 2, kEnvelopePoints = 4, kGain = 8, kNamed = 16 };

}  // namespace

void packClip(std::string& packed, const ExpectedClip& clip, const ExpectedClip& previous) {
    const auto gainBits = std::bit_cast<std::uint64_t>(clip.gainDB);
    Packer p(packed);
    p.putByte(static_cast<char>((clip.loop ? kLoop : 0) | (clip.envelope ? kEnvelope : 0) |
                                (clip.envelopePoints ? kEnvelopePoints : 0) | (gainBits != 0 ? kGain : 0) |
                                (clip.name ? kNamed : 0)));
    p.putSigned(step(clip.start, previous.start));
    p.putSigned(step(clip.heardStart, clip.start));
    p.putSigned(step(clip.heardEnd, clip.heardStart));
    p.putSigned(clip.heardSourceIn);
    p.putSigned(clip.fadeIn);
    p.putSigned(clip.fadeOut);
    p.putSigned(step(clip.file, previous.file));
    p.putUnsigned(clip.track - previous.track);
    if (clip.envelope) p.putUnsigned(clip.gainPointCount);
    if (gainBits != 0) p.putLevel(clip.gainDB);
    if (clip.name) {
        p.putUnsigned(clip.name->size());
        p.putText(*clip.name);
    }
    p.flush();
}

ExpectedClip unpackClip(std::string_view packed, std::size_t& at, const ExpectedClip& previous) {
    const auto flags = static_cast<unsigned char>(packed[at++]);
    ExpectedClip clip{.loop = (flags & kLoop) != 0, .envelope = (flags & kEnvelope) != 0,
                      .envelopePoints = (flags & kEnvelopePoints) != 0};
    clip.start = stepped(previous.start, takeSigned(packed, at));
    clip.heardStart = stepped(clip.start, takeSigned(packed, at));
    clip.heardEnd = stepped(clip.heardStart, takeSigned(packed, at));
    clip.heardSourceIn = takeSigned(packed, at);
    clip.fadeIn = takeSigned(packed, at);
    clip.fadeOut = takeSigned(packed, at);
    clip.file = static_cast<std::uint32_t>(stepped(previous.file, takeSigned(packed, at)));
    clip.track = static_cast<std::uint32_t>(previous.track + takeUnsigned(packed, at));
    if (clip.envelope) clip.gainPointCount = static_cast<std::uint32_t>(takeUnsigned(packed, at));
    if ((flags & kGain) != 0) {
        std::uint64_t bits = 0;
        for (int shift = 0; shift < 64; shift += 8) bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(packed[at++])) << shift;
        clip.gainDB = std::bit_cast<double>(bits);
    }
    if ((flags & kNamed) != 0) {
        const auto size = static_cast<std::size_t>(takeUnsigned(packed, at));
        clip.name = packed.substr(at, size);
        at += size;
    }
    return clip;
}

namespace {

double takeLevel(std::string_view in, std::size_t& at) {
    std::uint64_t bits = 0;
    for (int shift = 0; shift < 64; shift += 8) bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at++])) << shift;
    return std::bit_cast<double>(bits);
}

void putValue(Packer& out, const QRBBreakpoint& point) { out.putLevel(point.value); }
void putValue(Packer& out, const QRBIntegerPoint& point) { out.putSigned(point.value); }
void putValue(Packer& out, const QRBSwitchPoint& point) { out.putByte(static_cast<char>(point.on ? 1 : 0)); }
void takeValue(std::string_view in, std::size_t& at, QRBBreakpoint& point) { point.value = takeLevel(in, at); }
void takeValue(std::string_view in, std::size_t& at, QRBIntegerPoint& point) { point.value = takeSigned(in, at); }
void takeValue(std::string_view in, std::size_t& at, QRBSwitchPoint& point) { point.on = in[at++] != 0; }

template <typename Point>
void putLane(Packer& out, const std::optional<std::vector<Point>>& lane) {
    out.putUnsigned(lane ? lane->size() + 1 : 0);
    if (!lane) return;
    std::int64_t previous = 0;
    for (const Point& point : *lane) {
        out.putSigned(step(point.position, previous));
        putValue(out, point);
        previous = point.position;
    }
}

template <typename Point>
void takeLane(std::string_view in, std::size_t& at, std::optional<std::vector<Point>>& lane) {
    const std::uint64_t given = takeUnsigned(in, at);
    if (given == 0) {
        lane.reset();
        return;
    }
    lane.emplace(static_cast<std::size_t>(given - 1));
    std::int64_t previous = 0;
    for (Point& point : *lane) {
        point.position = previous = stepped(previous, takeSigned(in, at));
        takeValue(in, at, point);
    }
}

}  // namespace

void packLanes(std::string& packed, const QRBTrack& track) {
    Packer p(packed);
    putLane(p, track.volume);
    putLane(p, track.mute);
    putLane(p, track.pan);
    putLane(p, track.panR);
    for (const QRBSend& send : track.sends) {
        putLane(p, send.volume);
        putLane(p, send.pan);
    }
    p.flush();
}

void unpackLanes(std::string_view packed, std::size_t at, QRBTrack& track) {
    takeLane(packed, at, track.volume);
    takeLane(packed, at, track.mute);
    takeLane(packed, at, track.pan);
    takeLane(packed, at, track.panR);
    for (QRBSend& send : track.sends) {
        takeLane(packed, at, send.volume);
        takeLane(packed, at, send.pan);
    }
}

void inRuns(std::size_t runs, unsigned threads, const std::function<void(std::size_t)>& work) {
    std::vector<std::exception_ptr> failures(runs);
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> failedAt{runs};
    const auto take = [&] {
        for (;;) {
            const std::size_t r = next.fetch_add(1);
            if (r >= runs || r > failedAt.load()) return;
            try {
                work(r);
            } catch (...) {
                failures[r] = std::current_exception();
                for (std::size_t seen = failedAt.load(); r < seen && !failedAt.compare_exchange_weak(seen, r);) {
                }
            }
        }
    };
    {
        std::vector<std::jthread> workers;
        const std::size_t wanted = std::min<std::size_t>(std::max(threads, 1u), runs) - (runs == 0 ? 0 : 1);
        try {
            workers.reserve(wanted);
            for (std::size_t i = 0; i < wanted; ++i) workers.emplace_back(take);
        } catch (const std::system_error&) {
            // The calling thread takes what the machine gave no thread for.
        }
        take();
    }
    for (const auto& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

}  // namespace detail

namespace {

using namespace detail;
using detail::seconds;  // beside the overload below, which would hide it

// A written file stands for a source file with its key, or its key followed by a
// separator and more: a target names what it converts after the source
// ("Room_sr48", "Room_2" beside a file it must not overwrite).
bool sameFile(std::string_view writtenKey, std::string_view sourceKey) {
    if (writtenKey == sourceKey) return true;
    return writtenKey.size() > sourceKey.size() && writtenKey.starts_with(sourceKey) &&
           kFileKeySeparators.find(writtenKey[sourceKey.size()]) != std::string_view::npos;
}

// The path a pool file is known by: its path, else its name.
std::string_view poolPath(const QRBPoolFile& file) {
    if (!file.path.empty()) return file.path;
    return file.name ? std::string_view(*file.name) : std::string_view();
}


// A time set against another: in samples as well when the two differ by less
// than shows in milliseconds.
std::string seconds(std::int64_t samples, std::int64_t rate, std::int64_t other) {
    std::string text = seconds(samples, rate);
    if (seconds(other, rate) == text) text += " (" + std::to_string(samples) + " samples)";
    return text;
}


// A clip of a playlist plays when its playlist is the active one; without an
// order of playlists, the clips of no playlist or of the track's own name play
// (further playlists and takes carry names of their own, "Vox.01", "Vox.Take 1").
bool inActivePlaylist(const QRBTrack& track, const QRBNestedClip& clip) {
    if (!clip.playlistName || clip.playlistName->empty()) return true;
    if (!track.playlistOrder || !track.activePlaylistIndex) return *clip.playlistName == track.name;
    const auto index = *track.activePlaylistIndex;
    if (index < 0 || index >= static_cast<std::int64_t>(track.playlistOrder->size())) return true;
    return (*track.playlistOrder)[static_cast<std::size_t>(index)] == *clip.playlistName;
}


// The id of the pool file at a position of the pool (a file with an id).
struct PoolIDAt {
    const std::vector<QRBPoolFile>* files = nullptr;
    std::string_view operator()(std::size_t position) const { return *(*files)[position].id; }
};

// The pool file of every id by views of the session's ids; of one id given
// twice, the last file counts.
TextPositions<PoolIDAt> poolIDs(const QRBSession& session) {
    TextPositions<PoolIDAt> ids(session.poolFiles.size(), PoolIDAt{&session.poolFiles});
    for (std::size_t i = 0; i < session.poolFiles.size(); ++i)
        if (const auto& id = session.poolFiles[i].id) ids.assign(*id, i);
    return ids;
}

std::optional<std::size_t> poolFileOf(const TextPositions<PoolIDAt>& ids, const QRBNestedClip& clip) {
    if (!clip.sourcePoolID) return std::nullopt;
    return ids.find(*clip.sourcePoolID);
}

// The name to show of a clip's file (`file`, its pool file, if any): a view of the file's path.
std::string_view shownFile(const QRBSession& session, const QRBNestedClip& clip, std::optional<std::size_t> file) {
    if (file) return lastComponentView(poolPath(session.poolFiles[*file]));
    return clip.sourceFile ? lastComponentView(*clip.sourceFile) : std::string_view();
}

// The key of every pool file, in pool order: views of the session's paths, or of
// the keys that had to be lower-cased, kept here.
struct PoolKeys {
    KeptTexts kept;
    std::vector<std::string_view> keys;
    explicit PoolKeys(const QRBSession& of) {
        keys.reserve(of.poolFiles.size());
        std::string lowered;
        for (const QRBPoolFile& file : of.poolFiles) keys.push_back(keptKey(poolPath(file), lowered));
    }
    // The key of the path, kept here when it is not a view of the path.
    std::string_view keptKey(std::string_view path, std::string& lowered) {
        const std::string_view key = fileKey(path, lowered);
        return key.data() == lowered.data() ? kept.keep(key) : key;
    }
};

// The source's pool as its clips are walked: the pool file of every id, the key
// of each file, and for each file the first one of its key, so that the files the
// clips play are told once each, by a flag of that first file; a clip of no pool
// file whose key no pool file has is told by its key.
struct SourcePool {
    TextPositions<PoolIDAt> ids;
    PoolKeys pool;
    TextPositions<ViewAt> firstOfKey;
    std::vector<std::uint32_t> ownerOf;
    explicit SourcePool(const QRBSession& of)
        : ids(poolIDs(of)), pool(of), firstOfKey(of.poolFiles.size(), ViewAt{&pool.keys}) {
        ownerOf.reserve(pool.keys.size());
        for (std::size_t i = 0; i < pool.keys.size(); ++i)
            ownerOf.push_back(static_cast<std::uint32_t>(firstOfKey.tryEmplace(pool.keys[i], i).first));
    }
    std::optional<std::size_t> find(const QRBNestedClip& clip) const { return poolFileOf(ids, clip); }
    // A view of the pool file's key (of `file`, what find gave for the clip); for a
    // clip of no pool file, the key of its own file, a view of its path or of the
    // lower-cased key made in `spare`.
    std::string_view key(const QRBNestedClip& clip, std::optional<std::size_t> file, std::string& spare) const {
        if (file) return pool.keys[*file];
        return clip.sourceFile ? fileKey(*clip.sourceFile, spare) : std::string_view();
    }
    // The first pool file of the key (of `file`, what find gave for the clip), or nothing.
    std::optional<std::size_t> owner(std::string_view key, std::optional<std::size_t> file) const {
        if (file) return ownerOf[*file];
        return firstOfKey.find(key);
    }
};

// A clip as it sounds: a crossfade at its start or end extends it to the
// crossfade's edge (one target keeps two clips abutting with the crossfade
// centred on the cut, another lets them overlap by the crossfade), and its
// fades last as long as the fade or crossfade at each edge.
struct Sounding {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t sourceIn = 0;
    std::int64_t fadeIn = 0;
    std::int64_t fadeOut = 0;
};

Sounding sounding(const QRBNestedClip& clip) {
    Sounding out{.start = clip.start, .end = clip.end, .sourceIn = clip.sourceIn};
    const std::int64_t middle = clip.start + (clip.end - clip.start) / 2;
    for (const auto& fade : clip.fades) {
        const std::string_view direction = fade.direction;
        if (direction == "fade_in") {
            out.fadeIn = std::max(out.fadeIn, fade.duration);
        } else if (direction == "fade_out") {
            out.fadeOut = std::max(out.fadeOut, fade.duration);
        } else if (direction == "crossfade") {
            if (fade.start + fade.duration / 2 <= middle) {
                if (fade.start < out.start) {
                    out.sourceIn -= out.start - fade.start;
                    out.start = fade.start;
                }
                out.fadeIn = std::max(out.fadeIn, fade.duration);
            } else {
                out.end = std::max(out.end, fade.start + fade.duration);
                out.fadeOut = std::max(out.fadeOut, fade.duration);
            }
        }
    }
    return out;
}

// ---- What the rules read of the source ------------------------------------

// The source's mixer, routing, markers, maps and MIDI as the rules read them:
// fresh records with those fields alone, so that no audio clip, pool file or
// plug-in state of the source is kept.
QRBInsert insertAsRead(const QRBInsert& insert) { return QRBInsert{.slot = insert.slot, .name = insert.name}; }

std::vector<QRBInsert> insertsAsRead(const std::vector<QRBInsert>& inserts) {
    std::vector<QRBInsert> out;
    out.reserve(inserts.size());
    for (const auto& insert : inserts) out.push_back(insertAsRead(insert));
    return out;
}

// The track's fields the rules read but its lanes, which the expectation packs apart.
QRBTrack trackAsRead(const QRBTrack& track) {
    QRBTrack out;
    out.name = track.name;
    out.kind = track.kind;
    out.format = track.format;
    out.output = track.output;
    out.mainOutputDisconnected = track.mainOutputDisconnected;
    out.extraOutputs = track.extraOutputs;
    out.input = track.input;
    out.solo = track.solo;
    out.inserts = insertsAsRead(track.inserts);
    out.sends.reserve(track.sends.size());
    for (const auto& send : track.sends) out.sends.push_back(QRBSend{.bus = send.bus, .preFader = send.preFader});
    out.midiChannel = track.midiChannel;
    out.midiClips.reserve(track.midiClips.size());
    for (const auto& clip : track.midiClips)
        out.midiClips.push_back(QRBMIDIClip{.sourceID = clip.sourceID,
                                            .name = clip.name,
                                            .positionTick = clip.positionTick,
                                            .lengthTick = clip.lengthTick,
                                            .sourceOffsetTick = clip.sourceOffsetTick,
                                            .loop = clip.loop});
    return out;
}

QRBSession sessionAsRead(const QRBSession& source) {
    QRBSession out;
    out.sampleRate = source.sampleRate;
    out.panLaw = source.panLaw;
    out.masterVolumeDb = source.masterVolumeDb;
    out.masterInserts = insertsAsRead(source.masterInserts);
    out.tempoMap = source.tempoMap;
    out.meterMap = source.meterMap;
    out.buses.reserve(source.buses.size());
    for (const auto& bus : source.buses) {
        QRBBus kept{.name = bus.name, .isPhysicalOutput = bus.isPhysicalOutput};
        for (const auto& sub : bus.subPaths) kept.subPaths.push_back(QRBSubPath{.name = sub.name});
        out.buses.push_back(std::move(kept));
    }
    out.markers.reserve(source.markers.size());
    for (const auto& marker : source.markers)
        out.markers.push_back(QRBMarker{.name = marker.name, .position = marker.position, .end = marker.end});
    out.midiSources.reserve(source.midiSources.size());
    for (const auto& midi : source.midiSources) {
        QRBMIDISource kept{.id = midi.id, .lengthTick = midi.lengthTick};
        kept.notes.reserve(midi.notes.size());
        for (const auto& note : midi.notes)
            kept.notes.push_back(QRBMIDINote{.tick = note.tick,
                                             .pitch = note.pitch,
                                             .lengthTick = note.lengthTick,
                                             .velocity = note.velocity,
                                             .channel = note.channel});
        out.midiSources.push_back(std::move(kept));
    }
    out.tracks.reserve(source.tracks.size());
    for (const auto& track : source.tracks) out.tracks.push_back(trackAsRead(track));
    return out;
}

// The texts of an expectation as they are added: each once in one string.
class ExpectedTexts {
public:
    explicit ExpectedTexts(std::string& texts) : texts_(texts) {}
    ExpectedText add(std::string_view text) {
        assert(texts_.size() + text.size() < UINT32_MAX);
        const ExpectedText added{.at = static_cast<std::uint32_t>(texts_.size()), .size = static_cast<std::uint32_t>(text.size())};
        texts_ += text;
        return added;
    }
    // A file's key and name: the key is a head of the name (fileKey cuts it from the
    // front of the name shown) unless it had to be lower-cased.
    ExpectedFile file(std::string_view key, std::string_view name, std::optional<std::size_t> owner) {
        ExpectedFile added{.name = add(name)};
        added.key = key.data() == name.data() ? ExpectedText{.at = added.name.at, .size = static_cast<std::uint32_t>(key.size())}
                                              : add(key);
        if (owner) added.owner = static_cast<std::uint32_t>(*owner);
        return added;
    }

private:
    std::string& texts_;
};

unsigned clipWalkThreads(const ClipThreads& threads, std::size_t clipCount);

// What the walk over the source's clips reads of one clip, but the file it is told by
// (which goes by the order the files are first played in): read on its own, so that the
// clips of a large session are read on threads ahead of the walk in order.
struct ClipRead {
    ExpectedClip clip;                  // its file to be told
    std::string_view key;               // of its file, for a clip whose file is not told yet
    std::string_view shown;             // the name shown of its file
    std::optional<std::size_t> owner;   // the first pool file of its key
    std::uint32_t poolFile = ExpectedFile::kNone;
    std::uint32_t gainPointsAt = 0;     // its gain points, in the reader's list
    bool withoutPoolID = false;         // its start is one of a clip of no pool file
    bool plays = false;
};

// Reads clips into ClipReads, their gain points within the clip into `gainPoints`, and
// the keys that had to be lower-cased into `keys` (`spare` for a reader whose read is
// taken at once).
struct ClipReader {
    const QRBSession& source;
    const SourcePool& sourcePool;
    std::vector<QRBBreakpoint>& gainPoints;
    std::deque<std::string>* keys = nullptr;
    std::string spare;

    ClipRead read(std::size_t t, const QRBNestedClip& clip) {
        ClipRead read{.withoutPoolID = !clip.sourcePoolID};
        // A clip without length plays nothing.
        if (!inActivePlaylist(source.tracks[t], clip) || clip.end <= clip.start) return read;
        read.plays = true;
        const auto poolFile = sourcePool.find(clip);
        if (poolFile) read.poolFile = static_cast<std::uint32_t>(*poolFile);
        read.key = sourcePool.key(clip, poolFile, spare);
        if (keys != nullptr && !read.key.empty() && read.key.data() == spare.data()) read.key = keys->emplace_back(read.key);
        read.shown = shownFile(source, clip, poolFile);
        read.owner = sourcePool.owner(read.key, poolFile);
        const Sounding heard = sounding(clip);
        read.clip = ExpectedClip{.start = clip.start,
                                 .heardStart = heard.start,
                                 .heardEnd = heard.end,
                                 .heardSourceIn = heard.sourceIn,
                                 .fadeIn = heard.fadeIn,
                                 .fadeOut = heard.fadeOut,
                                 .gainDB = clip.gainDB.value_or(0.0),
                                 .name = clip.name ? std::optional<std::string_view>(*clip.name) : std::nullopt,
                                 .track = static_cast<std::uint32_t>(t),
                                 .loop = clip.loop,
                                 .envelope = clip.gainBreakpoints.has_value(),
                                 .envelopePoints = clip.gainBreakpoints && !clip.gainBreakpoints->empty()};
        read.gainPointsAt = static_cast<std::uint32_t>(gainPoints.size());
        if (clip.gainBreakpoints)
            for (const auto& point : *clip.gainBreakpoints)
                if (point.position >= clip.sourceIn && point.position <= clip.sourceIn + (clip.end - clip.start))
                    gainPoints.push_back(point);
        read.clip.gainPointCount = static_cast<std::uint32_t>(gainPoints.size() - read.gainPointsAt);
        return read;
    }
};

// The clips read, taken into the expectation in source order: each file told when it is
// first played, each clip packed after the one before.
class ClipTaker {
public:
    ClipTaker(const QRBSession& source, Expectation& expected)
        : expected_(expected), texts_(expected.texts), fileOfPool_(source.poolFiles.size(), ExpectedFile::kNone) {}

    // `readInto`: the list the clip's gain points were read into, none where that is the
    // expectation's own.
    void take(const ClipRead& read, const std::vector<QRBBreakpoint>* readInto) {
        if (read.withoutPoolID) expected_.startsWithoutFile.push_back(read.clip.start);
        if (!read.plays) return;
        const bool inPool = read.poolFile != ExpectedFile::kNone;
        std::uint32_t file = inPool ? fileOfPool_[read.poolFile] : ExpectedFile::kNone;
        if (file == ExpectedFile::kNone) {
            file = static_cast<std::uint32_t>(expected_.files.size());
            expected_.files.push_back(texts_.file(read.key, read.shown, read.owner));
            if (inPool) fileOfPool_[read.poolFile] = file;
        }
        ExpectedClip clip = read.clip;
        clip.file = file;
        if (readInto != nullptr)
            expected_.gainPoints.insert(expected_.gainPoints.end(), readInto->begin() + read.gainPointsAt,
                                        readInto->begin() + read.gainPointsAt + clip.gainPointCount);
        packClip(expected_.clips, clip, previous_);
        previous_ = clip;
        previous_.name.reset();  // a view of the source, which only the packed clip holds a copy of
        ++expected_.clipCount;
    }

private:
    Expectation& expected_;
    ExpectedTexts texts_;
    std::vector<std::uint32_t> fileOfPool_;
    ExpectedClip previous_;
};

// A piece of the source's clips, read on a thread: from clip `firstClip` of track
// `firstTrack` up to (not with) clip `endClip` of track `endTrack`.
struct ClipPiece {
    std::size_t firstTrack = 0, firstClip = 0, endTrack = 0, endClip = 0;
    std::vector<ClipRead> reads;
    std::vector<QRBBreakpoint> gainPoints;
    std::deque<std::string> keys;
};

// The audio clips of the source that play, the files they play (each pool file
// once) and the texts they are named by, and the starts of every clip of no pool
// file. A large session's clips are read in windows of pieces, the pieces of a
// window at once on threads, and taken in order after them.
void expectClips(const QRBSession& source, Expectation& expected, const ClipThreads& threads) {
    const SourcePool sourcePool(source);
    expected.poolFileCount = source.poolFiles.size();
    ClipTaker taker(source, expected);
    std::size_t clipCount = 0;
    for (const QRBTrack& track : source.tracks) clipCount += track.clips.size();
    const unsigned threadCount = clipWalkThreads(threads, clipCount);
    if (threadCount == 1) {
        ClipReader reader{.source = source, .sourcePool = sourcePool, .gainPoints = expected.gainPoints};
        for (std::size_t t = 0; t < source.tracks.size(); ++t)
            for (const auto& clip : source.tracks[t].clips) taker.take(reader.read(t, clip), nullptr);
    } else {
        constexpr std::size_t kPieceClips = 8192;
        const std::size_t pieceClips = threads.runClips != 0 ? threads.runClips : kPieceClips;
        std::vector<ClipPiece> pieces(threadCount);
        std::size_t t = 0, c = 0;  // where the next piece starts
        const auto skipEnded = [&] {
            while (t < source.tracks.size() && c >= source.tracks[t].clips.size()) ++t, c = 0;
        };
        skipEnded();
        while (t < source.tracks.size()) {
            for (ClipPiece& piece : pieces) {
                piece.firstTrack = t;
                piece.firstClip = c;
                for (std::size_t left = pieceClips; left > 0 && t < source.tracks.size();) {
                    const std::size_t taken = std::min(left, source.tracks[t].clips.size() - c);
                    left -= taken;
                    c += taken;
                    skipEnded();
                }
                piece.endTrack = t;
                piece.endClip = c;
            }
            inRuns(pieces.size(), threadCount, [&](std::size_t r) {
                ClipPiece& piece = pieces[r];
                piece.reads.clear();
                piece.gainPoints.clear();
                piece.keys.clear();
                ClipReader reader{.source = source, .sourcePool = sourcePool, .gainPoints = piece.gainPoints, .keys = &piece.keys};
                for (std::size_t pt = piece.firstTrack, pc = piece.firstClip;
                     pt < piece.endTrack || (pt == piece.endTrack && pc < piece.endClip);) {
                    const auto& clips = source.tracks[pt].clips;
                    if (pc >= clips.size()) {
                        ++pt;
                        pc = 0;
                        continue;
                    }
                    piece.reads.push_back(reader.read(pt, clips[pc]));
                    ++pc;
                }
            });
            for (const ClipPiece& piece : pieces)
                for (const ClipRead& read : piece.reads) taker.take(read, &piece.gainPoints);
        }
    }
    assert(expected.gainPoints.size() < UINT32_MAX);
    expected.clips.shrink_to_fit();
    expected.files.shrink_to_fit();
    expected.texts.shrink_to_fit();
    std::sort(expected.startsWithoutFile.begin(), expected.startsWithoutFile.end());
}

// The gain of an envelope at a position on its axis: linear between points, the
// first and last values held beyond them.
double envelopeAt(const std::vector<QRBBreakpoint>& points, std::int64_t position) {
    if (points.empty()) return 0.0;
    if (position <= points.front().position) return points.front().value;
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (position > points[i].position) continue;
        const auto& a = points[i - 1];
        const auto& b = points[i];
        if (b.position == a.position || !std::isfinite(a.value) || !std::isfinite(b.value))
            return position == b.position ? b.value : a.value;
        const double t = static_cast<double>(position - a.position) / static_cast<double>(b.position - a.position);
        return a.value + (b.value - a.value) * t;
    }
    return points.back().value;
}

bool sameGain(double a, double b) { return std::fabs(level(a) - level(b)) <= 0.05; }

struct WrittenClip {
    std::int64_t start = 0;  // as it sounds, on the source's rate
    std::int64_t end = 0;
    const QRBNestedClip* clip = nullptr;
    std::uint32_t key = 0;  // the position of its file's key among the written clips' distinct keys
    std::uint32_t poolFile = kNoPoolFile;
    static constexpr std::uint32_t kNoPoolFile = UINT32_MAX;
    std::optional<std::size_t> file() const {
        return poolFile == kNoPoolFile ? std::nullopt : std::optional<std::size_t>(poolFile);
    }
};

// What the comparison builds of the written clips: their list by start, the sorted
// set of their keys (the keys of every written pool file and of the clips of no pool
// file, each marked when a pool file has it), and the clips of each key. It lasts
// only as long as the walk over the source's clips: a session of a hundred
// thousand clips holds each table for as many clips, and the check runs while the
// source and the written session are both held. What only its building needs
// (the pool's ids and the keys of every file and clip in their order) is let go
// of before the walk. The written pool's keys are among the clips' keys, so the
// search that finds a source clip's written clips also answers whether the
// written pool holds its file.
class WrittenClips {
public:
    WrittenClips(const QRBSession& written, const Rates& rates, KeySearch search)
        : written_(written), plain_(search == KeySearch::plain), held_(written) {
        {
            // The keys of each pool file, then of each clip of no pool file.
            std::vector<std::string_view> keys = std::move(held_.keys);
            const std::size_t poolKeyCount = keys.size();
            list(rates, keys);
            detail::sortByKey(clips, [](const WrittenClip& clip) { return clip.start; });
            std::vector<std::size_t> positionOf;
            sortKeys(keys, positionOf);
            for (auto& clip : clips) clip.key = static_cast<std::uint32_t>(positionOf[clip.key]);
            inPool_.assign(sortedKeys_->sorted.size(), false);
            for (std::size_t i = 0; i < poolKeyCount; ++i) inPool_[positionOf[i]] = true;
            if (plain_) {
                std::vector<std::string> poolKeys(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(poolKeyCount));
                plainPoolSorted_ = sortedDistinctBySort(std::move(poolKeys));
            }
        }
        byKey();
    }

    // The written clips, by start.
    std::vector<WrittenClip> clips;

    std::string_view key(const WrittenClip& clip) const { return sortedKeys_->sorted[clip.key]; }
    std::string_view shown(const WrittenClip& clip) const { return shownFile(written_, *clip.clip, clip.file()); }

    // The positions of the keys standing for a source file's key, into `found`.
    void standing(std::string_view key, std::vector<std::size_t>& found) const {
        if (!plain_) return sameFileKeys(*sortedKeys_, key, found);
        found.clear();
        for (const std::size_t k : sameFileKeysByHeads(plainClipKeys_, std::string(key)))
            found.push_back(*sortedKeys_->position(plainClipKeys_[k]));
    }

    // Whether the written pool holds a file standing for the source key whose standing keys are `standing`.
    bool poolHolds(std::string_view key, const std::vector<std::size_t>& standing) const {
        if (plain_) return !sameFileKeysByHeads(plainPoolSorted_, std::string(key)).empty();
        return std::any_of(standing.begin(), standing.end(), [&](std::size_t k) { return inPool_[k]; });
    }

    // The written clip of one of the keys at the start (within the tolerance), the
    // nearest in length (of equals, the first by start); else the nearest in
    // length of any key there; else nothing.
    const WrittenClip* best(const std::vector<std::size_t>& standing, std::int64_t start, std::int64_t length,
                            std::int64_t tolerance) const {
        const auto lengthApart = [&](const WrittenClip& c) { return std::llabs((c.end - c.start) - length); };
        std::optional<std::size_t> bestIndex;
        for (const std::size_t k : standing) {
            const auto ofKeyBegin = clipsByKey_.begin() + static_cast<std::ptrdiff_t>(firstOfKey_[k]);
            const auto ofKeyEnd = clipsByKey_.begin() + static_cast<std::ptrdiff_t>(firstOfKey_[k + 1]);
            for (auto at = std::lower_bound(ofKeyBegin, ofKeyEnd, std::make_pair(start - tolerance, std::size_t{0}));
                 at != ofKeyEnd && at->first <= start + tolerance; ++at)
                if (!bestIndex || std::make_pair(lengthApart(clips[at->second]), at->second) <
                                      std::make_pair(lengthApart(clips[*bestIndex]), *bestIndex))
                    bestIndex = at->second;
        }
        if (!bestIndex)
            for (auto at = std::lower_bound(clips.begin(), clips.end(), start - tolerance,
                                            [](const WrittenClip& c, std::int64_t p) { return c.start < p; });
                 at != clips.end() && at->start <= start + tolerance; ++at)
                if (!bestIndex || lengthApart(*at) < lengthApart(clips[*bestIndex]))
                    bestIndex = static_cast<std::size_t>(at - clips.begin());
        return bestIndex ? &clips[*bestIndex] : nullptr;
    }

private:
    // Every written clip as it sounds, its pool file, and the key of its file: the
    // pool file's, or its own file's added to `keys`; in session order.
    void list(const Rates& rates, std::vector<std::string_view>& keys) {
        std::size_t count = 0;
        for (const auto& track : written_.tracks) count += track.clips.size();
        clips.reserve(count);
        const TextPositions<PoolIDAt> ids = poolIDs(written_);
        std::string lowered;
        for (const auto& track : written_.tracks)
            for (const auto& clip : track.clips) {
                const Sounding heard = sounding(clip);
                WrittenClip listed{.start = rates.onSource(heard.start), .end = rates.onSource(heard.end), .clip = &clip};
                if (const auto file = poolFileOf(ids, clip)) {
                    listed.key = listed.poolFile = static_cast<std::uint32_t>(*file);
                } else {
                    listed.key = static_cast<std::uint32_t>(keys.size());
                    keys.push_back(clip.sourceFile ? held_.keptKey(*clip.sourceFile, lowered) : std::string_view());
                }
                clips.push_back(listed);
            }
    }

    // The sorted distinct keys, and the position of each of `keys` among them.
    void sortKeys(const std::vector<std::string_view>& keys, std::vector<std::size_t>& positionOf) {
        if (!plain_) {
            sortedKeys_.emplace(keys, positionOf);
            return;
        }
        plainSorted_ = sortedDistinctBySort(std::vector<std::string>(keys.begin(), keys.end()));
        for (const auto& key : keys)
            positionOf.push_back(static_cast<std::size_t>(
                std::lower_bound(plainSorted_.begin(), plainSorted_.end(), key) - plainSorted_.begin()));
        for (const auto& clip : clips) plainClipKeys_.emplace_back(keys[clip.key]);
        plainClipKeys_ = sortedDistinctBySort(std::move(plainClipKeys_));
        sortedKeys_.emplace(std::vector<std::string_view>(plainSorted_.begin(), plainSorted_.end()));
    }

    // The clips of key k are clipsByKey_[firstOfKey_[k]...firstOfKey_[k + 1]), each with
    // its start beside it, so the search among them stays in one place of memory.
    void byKey() {
        firstOfKey_.assign(sortedKeys_->sorted.size() + 1, 0);
        for (const auto& clip : clips) ++firstOfKey_[clip.key + 1];
        std::partial_sum(firstOfKey_.begin(), firstOfKey_.end(), firstOfKey_.begin());
        clipsByKey_.resize(clips.size());
        // Each key's entry moves to the end of its clips as they are placed, which is
        // the start of the next key's: shifted back by one after.
        for (std::size_t i = 0; i < clips.size(); ++i) clipsByKey_[firstOfKey_[clips[i].key]++] = {clips[i].start, i};
        for (std::size_t k = firstOfKey_.size() - 1; k > 0; --k) firstOfKey_[k] = firstOfKey_[k - 1];
        firstOfKey_[0] = 0;
    }

    const QRBSession& written_;
    bool plain_ = false;
    PoolKeys held_;  // the lower-cased keys the sorted keys view
    std::vector<std::string> plainSorted_;      // the plain search's: the texts its sorted keys view,
    std::vector<std::string> plainClipKeys_;    // the clips' keys alone,
    std::vector<std::string> plainPoolSorted_;  // and the pool's keys alone
    std::optional<SortedKeys> sortedKeys_;
    std::vector<bool> inPool_;
    std::vector<std::size_t> firstOfKey_;
    std::vector<std::pair<std::int64_t, std::size_t>> clipsByKey_;
};

// Clips the source already plays without a file stay so: the written clips of no
// pool file that no such clip of the source starts beside.
std::size_t newlyWithoutFile(const std::vector<std::int64_t>& sourceStartsWithoutFile,
                             const std::vector<WrittenClip>& clips, const Rates& rates) {
    std::size_t count = 0;
    for (const auto& clip : clips) {
        if (clip.clip->sourcePoolID) continue;
        const std::int64_t start = rates.onSource(clip.clip->start);
        const auto at = std::lower_bound(sourceStartsWithoutFile.begin(), sourceStartsWithoutFile.end(),
                                         start - rates.tolerance);
        if (at == sourceStartsWithoutFile.end() || *at > start + rates.tolerance) ++count;
    }
    return count;
}

// The differences of each kind a source clip may have, in source order.
struct ClipDifferences {
    std::vector<Difference> changed;
    std::vector<Difference> fades;
    std::vector<Difference> gains;
    std::vector<Difference> media;
};

// A clip of the source as the messages name it.
struct SourceClip {
    const std::string& track;
    std::string_view name;
    std::string_view key;
    std::string_view file;
    std::string what() const {
        return "track " + quoted(track) + " plays clip " + quoted(name) + (file.empty() ? std::string() : " of " + quoted(file));
    }
};

// The differences of a source clip from the written clip at its place: its
// length, where it starts in its file, the file, its fades and its gain.
void compareClip(const SourceClip& s, const ExpectedClip& clip, std::span<const QRBBreakpoint> gainPoints, const WrittenClip& best,
                 const WrittenClips& writtenClips, const Rates& rates, const ReadBackRules& rules,
                 std::int64_t sampleRate, ClipDifferences& found) {
    const Sounding got = sounding(*best.clip);
    const std::int64_t gotSourceIn = rates.onSource(got.sourceIn);
    const std::string_view bestKey = writtenClips.key(best);
    std::vector<std::string> faults;
    // The end within the tolerance, as the start: a clip whose start rounds down and end
    // rounds up by a sample each is as long as it was. A looped clip may be written as
    // tiles of its source's length.
    if (!clip.loop && !rates.near(best.end, clip.heardEnd))
        faults.push_back("lasts " + seconds(best.end - best.start, sampleRate, clip.heardEnd - clip.heardStart) +
                         " instead of " + seconds(clip.heardEnd - clip.heardStart, sampleRate, best.end - best.start));
    if (!rates.near(gotSourceIn, clip.heardSourceIn))
        faults.push_back("starts " + seconds(gotSourceIn, sampleRate, clip.heardSourceIn) + " into its file instead of " +
                         seconds(clip.heardSourceIn, sampleRate, gotSourceIn));
    if (!s.key.empty() && !bestKey.empty() && !sameFile(bestKey, s.key))
        faults.push_back("plays " + quoted(writtenClips.shown(best)) + " instead");
    if (!faults.empty()) {
        std::string text;
        for (const auto& fault : faults) text += (text.empty() ? "" : ", ") + fault;
        found.changed.push_back({Element::clip, s.track, std::string(s.name),
                                 "The clip at " + seconds(clip.start, sampleRate) + " where " + s.what() + " " + text +
                                     " in the written session, read back."});
    }
    const auto fadeFault = [&](const char* which, std::int64_t want, std::int64_t gotLength) {
        if (!rates.near(gotLength, want))
            found.fades.push_back({Element::fade, s.track, std::string(s.name),
                                   "The " + std::string(which) + " of the clip at " + seconds(clip.start, sampleRate) +
                                       " where " + s.what() + " lasts " + seconds(gotLength, sampleRate) + " instead of " +
                                       seconds(want, sampleRate) + " in the written session, read back."});
    };
    fadeFault("fade-in", clip.fadeIn, rates.onSource(got.fadeIn));
    fadeFault("fade-out", clip.fadeOut, rates.onSource(got.fadeOut));
    const double wantGain = clip.gainDB;
    const double gotGain = best.clip->gainDB.value_or(0.0);
    bool gainDiffers = !sameGain(wantGain, gotGain);
    // The envelope at each of the source's points within the clip.
    if (!rules.clipGainEnvelopes) {
        // The reader gives no envelope back: the clip's own gain is what compares.
    } else if (clip.envelope)
        for (const auto& point : gainPoints) {
            const auto& gotPoints = best.clip->gainBreakpoints;
            const double gotValue =
                gotPoints && !gotPoints->empty() ? envelopeAt(*gotPoints, rates.onWritten(point.position)) : 0.0;
            if (!sameGain(point.value, gotValue)) gainDiffers = true;
        }
    else if (best.clip->gainBreakpoints)
        for (const auto& point : *best.clip->gainBreakpoints)
            if (!sameGain(point.value, 0.0)) gainDiffers = true;
    if (gainDiffers)
        found.gains.push_back({Element::clipGain, s.track, std::string(s.name),
                               "The clip gain of the clip at " + seconds(clip.start, sampleRate) + " where " + s.what() +
                                   " is not as in the source (" + number(wantGain, 2) + " dB" +
                                   (clip.envelopePoints ? " with an envelope" : "") +
                                   ") in the written session, read back."});
}

// Where a run of the source's clips starts in the packed clips: the place of its
// first clip, the clip packed before it, and its first gain point.
struct ClipRunStart {
    std::size_t clip = 0;
    std::size_t at = 0;
    ExpectedClip previous{};
    std::size_t gainPoint = 0;
};

// The differences of one run of the source's clips: those of clips the written
// session has none at the place of, and those of the rest.
struct ClipRunDifferences {
    std::vector<Difference> absent;
    ClipDifferences found;
};

// The source's clips of one run against the written clips, which it only reads.
// `firstPlayed` tells of each clip whether it is the first to play its file.
void compareClipRun(const Expectation& expected, const WrittenClips& writtenClips, const Rates& rates,
                    const ReadBackRules& rules, const std::vector<char>& firstPlayed, const ClipRunStart& from,
                    std::size_t end, ClipRunDifferences& out) {
    const QRBSession& source = expected.session;
    // The keys standing for the source key asked for last: the clips of one file
    // mostly follow one another.
    std::string_view standingKey;
    std::vector<std::size_t> standing;
    bool standingKnown = false;
    ExpectedClip clip = from.previous;
    std::size_t gainPoint = from.gainPoint;
    for (std::size_t c = from.clip, at = from.at; c < end; ++c) {
        clip = unpackClip(expected.clips, at, clip);
        const ExpectedFile& file = expected.files[clip.file];
        const std::span<const QRBBreakpoint> gainPoints(expected.gainPoints.data() + gainPoint, clip.gainPointCount);
        gainPoint += clip.gainPointCount;
        const SourceClip s{source.tracks[clip.track].name, clip.name.value_or(expected.text(file.name)),
                           expected.text(file.key), expected.text(file.name)};
        if (!standingKnown || standingKey != s.key) {
            writtenClips.standing(s.key, standing);
            standingKey = s.key;
            standingKnown = true;
        }
        if (firstPlayed[c] != 0 && !writtenClips.poolHolds(s.key, standing))
            out.found.media.push_back({Element::mediaFile, "", std::string(s.file),
                                       "The media file " + quoted(s.file) +
                                           " that the source's clips play is not in the written session's pool, read back."});
        // The written clip at the same place: one of the same file first, then the nearest in length
        // (of equals, the first by start).
        const WrittenClip* best =
            writtenClips.best(standing, clip.heardStart, clip.heardEnd - clip.heardStart, rates.tolerance);
        if (!best) {
            out.absent.push_back({Element::clip, s.track, std::string(s.name),
                                  "The written session, read back, has no clip at " + seconds(clip.start, source.sampleRate) +
                                      " where " + s.what() + "."});
            continue;
        }
        compareClip(s, clip, gainPoints, *best, writtenClips, rates, rules, source.sampleRate, out.found);
    }
}

// The threads the clip walk runs on: one for a small session.
unsigned clipWalkThreads(const ClipThreads& threads, std::size_t clipCount) {
    if (clipCount < threads.fromClips || clipCount < 2) return 1;
    constexpr unsigned kMostThreads = 4;
    const unsigned all = threads.threads != 0 ? threads.threads : std::max(1u, std::thread::hardware_concurrency());
    return std::min(all, kMostThreads);
}

// What the comparison builds of the written clips lasts only as long as the walk
// over the source's clips (WrittenClips); of the source it keeps one flag for
// each pool file, and one for each clip. The flags of the clips that are the
// first to play their file (whose file the written pool must hold) come from one
// pass in order; the walk then runs in runs of clips, on threads for a large
// session, and the differences of the runs are joined in their order.
// `after` is what the comparison does after the clips: for a large session it
// runs on a thread of its own while the written clips' index is built, and what
// it throws is thrown after the walk, where it would have been met on one thread.
void compareClips(const Expectation& expected, const QRBSession& written, const Rates& rates,
                  const ReadBackRules& rules, KeySearch search, const ClipThreads& threads,
                  const std::function<void()>& after, std::vector<Difference>& out) {
    const unsigned threadCount = clipWalkThreads(threads, expected.clipCount);
    const std::size_t runClips =
        threadCount == 1 ? std::max<std::size_t>(expected.clipCount, 1)
                         : std::max<std::size_t>(threads.runClips != 0 ? threads.runClips
                                                                       : (expected.clipCount + threadCount - 1) / threadCount,
                                                 1);
    std::vector<char> firstPlayed(expected.clipCount, 0);
    std::vector<ClipRunStart> runs;
    const auto firstPlays = [&] {
        // The files played so far: by a flag of the first pool file of each key, and
        // the keys no pool file has by themselves.
        std::vector<bool> played(expected.poolFileCount, false);
        std::unordered_set<std::string_view> playedAlone;
        ExpectedClip clip;
        std::size_t gainPoint = 0;
        for (std::size_t c = 0, at = 0; c < expected.clipCount; ++c) {
            if (c % runClips == 0) runs.push_back({.clip = c, .at = at, .previous = clip, .gainPoint = gainPoint});
            clip = unpackClip(expected.clips, at, clip);
            gainPoint += clip.gainPointCount;
            const ExpectedFile& file = expected.files[clip.file];
            const std::string_view key = expected.text(file.key);
            if (key.empty()) continue;
            if (file.owner != ExpectedFile::kNone) {
                if (!played[file.owner]) firstPlayed[c] = 1;
                played[file.owner] = true;
            } else if (playedAlone.insert(key).second) {
                firstPlayed[c] = 1;
            }
        }
    };
    std::exception_ptr afterFailure;
    const auto afterKept = [&] {
        try {
            after();
        } catch (...) {
            afterFailure = std::current_exception();
        }
    };
    std::size_t withoutFile = 0;
    std::optional<WrittenClips> writtenClips;
    const auto index = [&] {
        writtenClips.emplace(written, rates, search);
        withoutFile = newlyWithoutFile(expected.startsWithoutFile, writtenClips->clips, rates);
    };
    if (threadCount == 1) {
        index();
        firstPlays();
    } else {
        // The index first in order, as one thread builds it before it reads a clip.
        inRuns(3, std::min(threadCount, 3u), [&](std::size_t r) { r == 0 ? index() : r == 1 ? firstPlays() : afterKept(); });
    }
    std::vector<ClipRunDifferences> found(runs.size());
    inRuns(runs.size(), threadCount, [&](std::size_t r) {
        const std::size_t end = r + 1 < runs.size() ? runs[r + 1].clip : expected.clipCount;
        compareClipRun(expected, *writtenClips, rates, rules, firstPlayed, runs[r], end, found[r]);
    });
    writtenClips.reset();
    if (threadCount == 1) afterKept();
    if (afterFailure) std::rethrow_exception(afterFailure);
    const auto moveAll = [&](std::vector<Difference>& part) {
        out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
        std::vector<Difference>().swap(part);
    };
    for (auto& run : found) moveAll(run.absent);
    for (auto& run : found) moveAll(run.found.changed);
    if (withoutFile > 0)
        out.push_back({Element::clip, "", "",
                       std::to_string(withoutFile) +
                           " clip(s) of the written session, read back, play no media file of its pool."});
    for (auto& run : found) moveAll(run.found.fades);
    for (auto& run : found) moveAll(run.found.gains);
    for (auto& run : found) moveAll(run.found.media);
}

void compareMarkers(const QRBSession& source, const QRBSession& written, const Rates& rates,
                    const ReadBackRules& rules, std::vector<Difference>& out) {
    std::multimap<std::int64_t, const QRBMarker*> at;
    for (const auto& marker : written.markers) at.emplace(rates.onSource(marker.position), &marker);
    const auto trimmed = [](const std::string& text) {
        const auto first = text.find_first_not_of(" \t");
        if (first == std::string::npos) return std::string();
        return text.substr(first, text.find_last_not_of(" \t") - first + 1);
    };
    for (const auto& marker : source.markers) {
        const QRBMarker* near = nullptr;
        const QRBMarker* sameName = nullptr;
        for (auto it = at.lower_bound(marker.position - rates.tolerance);
             it != at.end() && it->first <= marker.position + rates.tolerance; ++it) {
            near = it->second;
            if (trimmed(it->second->name) == trimmed(marker.name)) sameName = it->second;
        }
        const std::string where = quoted(marker.name) + " at " + seconds(marker.position, source.sampleRate);
        if (!near) {
            out.push_back({Element::marker, "", marker.name,
                           "The marker " + where + " is not in the written session, read back."});
            continue;
        }
        if (!sameName) {
            out.push_back({Element::marker, "", marker.name,
                           "The marker " + where + " is named " + quoted(near->name) +
                               " in the written session, read back."});
            continue;
        }
        if (rules.markerEnds && marker.end && (!sameName->end || !rates.near(rates.onSource(*sameName->end), *marker.end)))
            out.push_back({Element::marker, "", marker.name,
                           "The range " + where + " does not end at " + seconds(*marker.end, source.sampleRate) +
                               " in the written session, read back."});
    }
}

// The tempo in effect at a tick of a map sorted by tick: the last point at or
// before it, ramped towards the next one when linear; before the first point
// the first tempo holds. An empty map is 120 BPM.
double tempoAt(const std::vector<QRBTempoPoint>& map, std::int64_t tick) {
    if (map.empty()) return 120.0;
    const auto next = std::upper_bound(map.begin(), map.end(), tick,
                                       [](std::int64_t t, const QRBTempoPoint& p) { return t < p.tick; });
    if (next == map.begin()) return next->bpm;
    const auto& last = *std::prev(next);
    if (last.linear && next != map.end() && next->tick > last.tick)
        return last.bpm + (next->bpm - last.bpm) * static_cast<double>(tick - last.tick) /
                              static_cast<double>(next->tick - last.tick);
    return last.bpm;
}

// The meter in effect at a tick of a map sorted by tick; before the first point
// the first meter holds, and an empty map is 4/4.
std::pair<std::int64_t, std::int64_t> meterAt(const std::vector<QRBMeterPoint>& map, std::int64_t tick) {
    if (map.empty()) return {4, 4};
    auto next = std::upper_bound(map.begin(), map.end(), tick,
                                 [](std::int64_t t, const QRBMeterPoint& p) { return t < p.tick; });
    const auto& point = next == map.begin() ? *next : *std::prev(next);
    return {point.num, point.denom};
}

template <typename Point>
std::vector<Point> byTick(std::vector<Point> map) {
    std::stable_sort(map.begin(), map.end(), [](const Point& a, const Point& b) { return a.tick < b.tick; });
    return map;
}

std::string bar(std::int64_t tick) { return "quarter note " + number(static_cast<double>(tick) / 960'000.0, 3); }

// The places where two maps are compared: just after each point of either map
// (shown at the point) and halfway between points (where a ramp shows).
std::vector<std::pair<std::int64_t, std::int64_t>> probes(std::set<std::int64_t> ticks) {
    ticks.insert(0);
    std::vector<std::pair<std::int64_t, std::int64_t>> out;  // probe, tick shown
    std::int64_t previous = -1;
    for (const auto tick : ticks) {
        if (previous >= 0 && tick - previous > 4 * kMIDITickTolerance)
            out.emplace_back(previous + (tick - previous) / 2, previous + (tick - previous) / 2);
        out.emplace_back(tick + kMIDITickTolerance, tick);
        previous = tick;
    }
    return out;
}

// Tempo and meter compare at the probes: a difference counts where the maps
// disagree at the probe and a tick tolerance on either side of it, so a change
// written a few ticks off is no difference.
void compareTimeline(const QRBSession& sourceSession, const QRBSession& writtenSession, std::vector<Difference>& out) {
    struct Maps {
        std::vector<QRBTempoPoint> tempoMap;
        std::vector<QRBMeterPoint> meterMap;
    };
    const Maps source{byTick(sourceSession.tempoMap), byTick(sourceSession.meterMap)};
    const Maps written{byTick(writtenSession.tempoMap), byTick(writtenSession.meterMap)};
    std::set<std::int64_t> ticks;
    for (const auto& point : source.tempoMap) ticks.insert(point.tick);
    for (const auto& point : written.tempoMap) ticks.insert(point.tick);
    const auto tempoDiffers = [&](std::int64_t tick) {
        const double a = tempoAt(source.tempoMap, tick);
        const double b = tempoAt(written.tempoMap, tick);
        return std::fabs(a - b) > std::max(0.001, 1e-4 * std::fabs(a));
    };
    for (const auto& [probe, shown] : probes(ticks))
        if (tempoDiffers(probe) && tempoDiffers(probe - kMIDITickTolerance) && tempoDiffers(probe + kMIDITickTolerance))
            out.push_back({Element::tempo, "", "",
                           "The tempo at " + bar(shown) + " is " + number(tempoAt(written.tempoMap, probe), 3) +
                               " BPM in the written session, read back, instead of " +
                               number(tempoAt(source.tempoMap, probe), 3) + " BPM."});
    ticks.clear();
    for (const auto& point : source.meterMap) ticks.insert(point.tick);
    for (const auto& point : written.meterMap) ticks.insert(point.tick);
    const auto meterDiffers = [&](std::int64_t tick) { return meterAt(source.meterMap, tick) != meterAt(written.meterMap, tick); };
    for (const auto& [probe, shown] : probes(ticks)) {
        if (!(meterDiffers(probe) && meterDiffers(probe - kMIDITickTolerance) && meterDiffers(probe + kMIDITickTolerance)))
            continue;
        const auto want = meterAt(source.meterMap, probe);
        const auto got = meterAt(written.meterMap, probe);
        out.push_back({Element::meter, "", "",
                       "The meter at " + bar(shown) + " is " + std::to_string(got.first) + "/" +
                           std::to_string(got.second) + " in the written session, read back, instead of " +
                           std::to_string(want.first) + "/" + std::to_string(want.second) + "."});
    }
}

struct PlayedNote {
    std::int64_t tick = 0;
    std::int64_t length = 0;
    std::int64_t velocity = 0;
    const QRBTrack* track = nullptr;
    const QRBMIDIClip* clip = nullptr;
};

// Every note the session plays, by pitch and channel (or by pitch alone, channel
// 0 for all, for a target that holds no channel), at its place on the timeline:
// the notes of each clip's window (repeated where a looped clip is longer than
// its source), cut at the clip's end; a note that would start within the
// tolerance before the end (a loop a few ticks longer than its source) is no note.
std::map<std::pair<std::int64_t, std::int64_t>, std::vector<PlayedNote>> playedNotes(const QRBSession& session,
                                                                                      bool withChannel) {
    std::map<std::string_view, const QRBMIDISource*> sources;
    for (const auto& source : session.midiSources) sources.emplace(source.id, &source);
    std::map<std::pair<std::int64_t, std::int64_t>, std::vector<PlayedNote>> notes;
    for (const auto& track : session.tracks)
        for (const auto& clip : track.midiClips) {
            const auto found = sources.find(clip.sourceID);
            if (found == sources.end()) continue;
            const QRBMIDISource& source = *found->second;
            const std::int64_t clipEnd = clip.positionTick + clip.lengthTick;
            const std::int64_t period =
                clip.loop && source.lengthTick && *source.lengthTick > 0 ? *source.lengthTick : clip.lengthTick;
            if (period <= 0) continue;
            for (std::int64_t pass = 0; pass * period < clip.lengthTick; ++pass) {
                for (const auto& note : source.notes) {
                    const std::int64_t inWindow = note.tick - clip.sourceOffsetTick;
                    if (inWindow < 0 || inWindow >= period) continue;
                    const std::int64_t tick = clip.positionTick + pass * period + inWindow;
                    // A note the clip's end cuts to less than the tolerance does not sound.
                    if (tick >= clipEnd - kMIDITickTolerance) continue;
                    notes[{note.pitch, withChannel ? note.channel : 0}].push_back(
                        {tick, std::min(note.lengthTick, clipEnd - tick), note.velocity, &track, &clip});
                }
                if (!clip.loop) break;
            }
        }
    for (auto& [key, list] : notes)
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
    return notes;
}

std::string noteName(std::int64_t pitch) {
    static constexpr const char* kNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return std::string(kNames[((pitch % 12) + 12) % 12]) + std::to_string(pitch / 12 - 1);
}

// For a target that holds no channel of a note: once per clip of the source
// whose notes play on a channel other than the track's (channel 1 for a track
// without one) or on more than one channel, the channels the clip loses.
void compareNoteChannels(const QRBSession& source, std::vector<Difference>& out) {
    std::map<std::string_view, const QRBMIDISource*> sources;
    for (const auto& midi : source.midiSources) sources.emplace(midi.id, &midi);
    for (const auto& track : source.tracks)
        for (const auto& clip : track.midiClips) {
            const auto found = sources.find(clip.sourceID);
            if (found == sources.end()) continue;
            std::set<std::int64_t> channels;
            for (const auto& note : found->second->notes) channels.insert(note.channel);
            const std::int64_t own = track.midiChannel.value_or(1) - 1;
            if (channels.empty() || (channels.size() == 1 && *channels.begin() == own)) continue;
            std::string list;
            for (const auto channel : channels) list += (list.empty() ? "" : ", ") + std::to_string(channel + 1);
            out.push_back({Element::midiChannel, track.name, clip.name,
                           "The notes of clip " + quoted(clip.name) + " on track " + quoted(track.name) +
                               " play on MIDI channel " + list +
                               " in the source; the written session holds no channel of a note, read back, so they "
                               "play on the track's channel."});
        }
}

void compareNotes(const QRBSession& source, const QRBSession& written, const ReadBackRules& rules,
                  std::vector<Difference>& out) {
    const auto want = playedNotes(source, rules.noteChannels);
    auto got = playedNotes(written, rules.noteChannels);
    if (!rules.noteChannels) compareNoteChannels(source, out);
    std::vector<Difference> found;
    for (const auto& [key, notes] : want) {
        auto& candidates = got[key];
        // The candidate not used yet from each one on (path halving): the notes of
        // one pitch at one tick on every track of a session lie together, and a
        // walk over the ones already matched made the comparison grow with the
        // square of the tracks.
        std::vector<std::size_t> unused(candidates.size() + 1);
        std::iota(unused.begin(), unused.end(), std::size_t{0});
        const auto firstUnused = [&](std::size_t i) {
            while (unused[i] != i) i = unused[i] = unused[unused[i]];
            return i;
        };
        for (const auto& note : notes) {
            bool matched = false;
            bool moved = false;
            const auto from = static_cast<std::size_t>(
                std::lower_bound(candidates.begin(), candidates.end(), note.tick - kMIDITickTolerance,
                                 [](const PlayedNote& c, std::int64_t t) { return c.tick < t; }) -
                candidates.begin());
            for (auto index = firstUnused(from);
                 index < candidates.size() && candidates[index].tick <= note.tick + kMIDITickTolerance;
                 index = firstUnused(index + 1)) {
                const PlayedNote& at = candidates[index];
                if (std::llabs(at.length - note.length) <= kMIDITickTolerance && at.velocity == note.velocity) {
                    unused[index] = index + 1;
                    matched = true;
                    break;
                }
                moved = true;
            }
            if (matched) continue;
            const std::string channel = rules.noteChannels ? "channel " + std::to_string(key.second + 1) + ", " : "";
            found.push_back({Element::midiNote, note.track->name, note.clip->name,
                             "The note " + noteName(key.first) + " (" + channel + "velocity " +
                                 std::to_string(note.velocity) + ") at " + bar(note.tick) +
                                 " of clip " + quoted(note.clip->name) + " on track " + quoted(note.track->name) +
                                 (moved ? " has another length or velocity" : " is not") +
                                 " in the written session, read back."});
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.track < b.track; });
    out.insert(out.end(), found.begin(), found.end());
}

void compareTracks(const QRBSession& source, const TrackIndex& written, std::vector<Difference>& out) {
    for (const auto& track : source.tracks) {
        if (isMainOutput(source, track) || written.anyStandsFor(track.name)) continue;
        out.push_back({Element::track, track.name, track.name,
                       "The track " + quoted(track.name) + " is not in the written session, read back."});
    }
}

// The buses the session's tracks feed (outputs and sends), physical outputs and
// the main output aside.
std::vector<std::string> fedBuses(const QRBSession& session) {
    std::set<std::string> fed;
    std::set<std::string> mainOutputs;
    for (const auto& track : session.tracks)
        if (isMainOutput(session, track)) {
            mainOutputs.insert(track.name + " Bus");
            if (track.output) mainOutputs.insert(*track.output);
        }
    for (const auto& track : session.tracks) {
        if (track.output) fed.insert(*track.output);
        fed.insert(track.extraOutputs.begin(), track.extraOutputs.end());
        for (const auto& send : track.sends) fed.insert(send.bus);
    }
    std::vector<std::string> out;
    for (const auto& bus : session.buses)
        if (!bus.isPhysicalOutput && !bus.name.empty() && fed.contains(bus.name) && !mainOutputs.contains(bus.name))
            out.push_back(bus.name);
    return out;
}

// Every bus a track feeds must still be fed: by name (a bus, or a track of a
// target that keeps buses as tracks), else paired by count with the written
// session's fed buses that no source bus names.
void compareBuses(const QRBSession& source, const QRBSession& written, const TrackIndex& writtenTracks,
                  std::vector<Difference>& out) {
    std::vector<std::string> got = fedBuses(written);
    std::vector<std::string> unmatched;
    for (const auto& bus : fedBuses(source)) {
        const auto hit = std::find_if(got.begin(), got.end(), [&](const std::string& w) { return sameDestination(w, bus); });
        if (hit != got.end()) {
            got.erase(hit);
            continue;
        }
        if (writtenTracks.namesDestination(bus)) continue;
        unmatched.push_back(bus);
    }
    for (std::size_t i = got.size(); i < unmatched.size(); ++i)
        out.push_back({Element::bus, "", unmatched[i],
                       "The bus " + quoted(unmatched[i]) + " that the source's tracks feed is not in the written session, read back."});
}

const std::vector<std::string_view>& kindWords(Element element) {
    static const std::map<Element, std::vector<std::string_view>> words = {
        {Element::track, {"track", "folder"}},
        {Element::clip, {"clip", "region", "item", "event"}},
        {Element::fade, {"fade"}},
        {Element::clipGain, {"gain", "envelope"}},
        {Element::mediaFile, {"file", "media", "pool"}},
        {Element::marker, {"marker", "range", "cycle"}},
        {Element::tempo, {"tempo"}},
        {Element::meter, {"meter", "signature"}},
        {Element::midiNote, {"note"}},
        {Element::send, {"send"}},
        {Element::bus, {"bus", "output", "aux", "folder"}},
        {Element::trackKind, {"kind", "type", "instrument", "folder", "aux"}},
        {Element::channelFormat, {"format", "channel", "mono", "stereo", "surround"}},
        {Element::volume, {"volume", "level", "fader", "gain"}},
        {Element::pan, {"pan"}},
        {Element::mute, {"mute"}},
        {Element::solo, {"solo"}},
        {Element::output, {"output", "bus", "rout", "group", "folder"}},
        {Element::insert, {"plug-in", "plugin", "insert", "effect"}},
        {Element::midiChannel, {"channel"}},
        {Element::master, {"master", "pan law"}},  // see masterExplainedBy
    };
    return words.at(element);
}

bool namesInQuotes(const std::string& entry, const std::string& name) {
    if (name.empty()) return false;
    for (const char* pair : {"''", "\"\"", "``"})
        if (entry.find(pair[0] + name + pair[1]) != std::string::npos) return true;
    return false;
}

bool anyWord(const std::string& text, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.find(w) != std::string::npos; });
}

// The master's differences are the session's own, so an entry need not quote a
// track: it speaks of the pan law, of the master's level, or names the master's
// plug-in in quotes. A mention of the master alone ("the master track's colour")
// does not explain its level.
bool masterExplainedBy(const Difference& difference, const std::string& entry, const std::string& text) {
    if (difference.name == "pan law") return anyWord(text, {"pan law", "pan depth"});
    if (difference.name == "master") return anyWord(text, {"master"}) && anyWord(text, {"level", "volume", "fader"});
    return namesInQuotes(entry, difference.name) && anyWord(text, {"plug-in", "plugin", "insert"});
}

}  // namespace

std::string_view elementName(Element element) {
    switch (element) {
        case Element::track: return "track";
        case Element::clip: return "clip";
        case Element::fade: return "fade";
        case Element::clipGain: return "clip gain";
        case Element::mediaFile: return "media file";
        case Element::marker: return "marker";
        case Element::tempo: return "tempo";
        case Element::meter: return "meter";
        case Element::midiNote: return "MIDI note";
        case Element::send: return "send";
        case Element::bus: return "bus";
        case Element::trackKind: return "track kind";
        case Element::channelFormat: return "channel format";
        case Element::volume: return "volume";
        case Element::pan: return "pan";
        case Element::mute: return "mute";
        case Element::solo: return "solo";
        case Element::output: return "output";
        case Element::insert: return "insert";
        case Element::midiChannel: return "MIDI channel";
        case Element::master: return "master";
    }
    return "element";
}

std::optional<SessionFormat> readBackFormat(const QRBSession& session) {
    if (session.sourceFormat)
        if (const auto format = sessionFormatFromExtension(*session.sourceFormat); format && isSteinberg(*format))
            return format;
    if (session.sourceContainer == "PTX") return SessionFormat::ptx;
    if (session.sourceContainer == "RPP") return SessionFormat::rpp;
    return std::nullopt;
}

std::vector<Difference> compare(const QRBSession& source, const QRBSession& written) {
    return compare(source, written, readBackFormat(written));
}

std::vector<Difference> compare(const QRBSession& source, const QRBSession& written, std::optional<SessionFormat> target) {
    return compare(expect(source, target), written);
}

Expectation expect(const QRBSession& source, std::optional<SessionFormat> target) {
    return detail::expect(source, target, ClipThreads{});
}

Expectation detail::expect(const QRBSession& source, std::optional<SessionFormat> target, const ClipThreads& threads) {
    Expectation expected{.target = target, .session = sessionAsRead(source)};
    expected.lanesAt.reserve(source.tracks.size());
    for (const auto& track : source.tracks) {
        expected.lanesAt.push_back(expected.lanes.size());
        detail::packLanes(expected.lanes, track);
    }
    expected.lanes.shrink_to_fit();
    expectClips(source, expected, threads);
    return expected;
}

std::vector<Difference> compare(const Expectation& expected, const QRBSession& written) {
    return detail::compare(expected, written, detail::KeySearch::indexed);
}

std::vector<Difference> detail::compare(const QRBSession& source, const QRBSession& written,
                                        std::optional<SessionFormat> target, KeySearch search) {
    return compare(QRBSessionComparison::expect(source, target), written, search);
}

std::vector<Difference> detail::compare(const Expectation& expected, const QRBSession& written, KeySearch search,
                                        const ClipThreads& threads) {
    const QRBSession& source = expected.session;
    const Rates rates{.source = source.sampleRate,
                      .written = written.sampleRate,
                      .tolerance = written.sampleRate == source.sampleRate ? 1 : 2};
    const ReadBackRules& rules = readBackRules(expected.target);
    const TrackIndex writtenTracks(written.tracks);
    std::vector<Difference> out;
    compareTracks(source, writtenTracks, out);
    // The sections after the clips read the two sessions and the written tracks'
    // index alone, into a list of their own joined after the clips'.
    std::vector<Difference> after;
    compareClips(expected, written, rates, rules, search, threads, [&] {
        compareMarkers(source, written, rates, rules, after);
        compareTimeline(source, written, after);
        compareNotes(source, written, rules, after);
        compareMixer({source, written, writtenTracks, rates, rules, expected.lanes, expected.lanesAt}, after);
        compareBuses(source, written, writtenTracks, after);
    }, out);
    out.insert(out.end(), std::make_move_iterator(after.begin()), std::make_move_iterator(after.end()));
    std::stable_sort(out.begin(), out.end(),
                     [](const Difference& a, const Difference& b) { return a.element < b.element; });
    return out;
}

namespace {

// The entries as explainedBy reads them, read once: each one's lower-case text, and
// for each name a difference names, the entries that hold it in a pair of quotes, in
// their order.
struct QuotedNameIndex {
    std::vector<std::string> texts;
    std::unordered_map<std::string_view, std::vector<std::size_t>> entriesQuoting;
};

QuotedNameIndex quotedNameIndex(std::span<const Difference> differences, std::span<const std::string> entries) {
    QuotedNameIndex index;
    std::size_t longest = 0;
    for (const auto& difference : differences)
        for (const std::string* name : {&difference.name, &difference.track})
            if (!name->empty()) {
                index.entriesQuoting.try_emplace(*name);
                longest = std::max(longest, name->size());
            }
    index.texts.reserve(entries.size());
    std::vector<std::size_t> quotes;
    for (std::size_t e = 0; e < entries.size(); ++e) {
        const std::string_view entry = entries[e];
        index.texts.push_back(lower(entry));
        quotes.clear();
        for (std::size_t i = 0; i < entry.size(); ++i)
            if (entry[i] == '\'' || entry[i] == '"' || entry[i] == '`') quotes.push_back(i);
        // Every text between two quotes of one kind no longer than the longest name (a
        // name may hold quotes itself, so not only neighbouring quotes pair up).
        for (std::size_t a = 0; a < quotes.size(); ++a)
            for (std::size_t b = a + 1; b < quotes.size() && quotes[b] - quotes[a] - 1 <= longest; ++b) {
                if (entry[quotes[a]] != entry[quotes[b]]) continue;
                const auto found = index.entriesQuoting.find(entry.substr(quotes[a] + 1, quotes[b] - quotes[a] - 1));
                if (found != index.entriesQuoting.end() && (found->second.empty() || found->second.back() != e))
                    found->second.push_back(e);
            }
    }
    return index;
}

bool namesKind(const Difference& difference, const std::string& text) {
    const auto& words = kindWords(difference.element);
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.find(w) != std::string::npos; });
}

}  // namespace

std::vector<std::optional<std::size_t>> firstExplainingEntries(std::span<const Difference> differences,
                                                               std::span<const std::string> entries) {
    const QuotedNameIndex index = quotedNameIndex(differences, entries);
    const std::vector<std::size_t> none;
    const auto quoting = [&](const std::string& name) -> const std::vector<std::size_t>& {
        const auto found = name.empty() ? index.entriesQuoting.end() : index.entriesQuoting.find(name);
        return found == index.entriesQuoting.end() ? none : found->second;
    };
    std::map<Element, std::optional<std::size_t>> firstOfKind;  // for the session-wide elements
    std::vector<std::optional<std::size_t>> out;
    out.reserve(differences.size());
    for (const auto& difference : differences) {
        std::optional<std::size_t> found;
        if (difference.element == Element::master) {
            for (std::size_t e = 0; e < entries.size() && !found; ++e)
                if (masterExplainedBy(difference, entries[e], index.texts[e])) found = e;
        } else if (difference.element == Element::tempo || difference.element == Element::meter) {
            const auto [known, added] = firstOfKind.try_emplace(difference.element);
            for (std::size_t e = 0; added && e < entries.size() && !known->second; ++e)
                if (namesKind(difference, index.texts[e])) known->second = e;
            found = known->second;
        } else {
            // The entries quoting the element's name or its track's, merged in entry order.
            const auto& byName = quoting(difference.name);
            const auto& byTrack = quoting(difference.track);
            auto n = byName.begin();
            auto t = byTrack.begin();
            while (!found && (n != byName.end() || t != byTrack.end())) {
                const bool fromName = t == byTrack.end() || (n != byName.end() && *n <= *t);
                const std::size_t e = fromName ? *n : *t;
                if (n != byName.end() && *n == e) ++n;
                if (t != byTrack.end() && *t == e) ++t;
                if (namesKind(difference, index.texts[e])) found = e;
            }
        }
        out.push_back(found);
    }
    return out;
}

std::vector<std::optional<std::size_t>> explanations(std::span<const Difference> differences,
                                                     std::span<const std::string> entries) {
    std::vector<std::optional<std::size_t>> out = firstExplainingEntries(differences, entries);
    std::vector<std::pair<std::string, std::size_t>> lostTracks;  // explained, with their entry
    for (std::size_t i = 0; i < differences.size(); ++i)
        if (differences[i].element == Element::track && out[i]) lostTracks.emplace_back(differences[i].track, *out[i]);
    for (std::size_t i = 0; i < differences.size(); ++i) {
        if (out[i]) continue;
        const Difference& difference = differences[i];
        for (const auto& [track, entry] : lostTracks) {
            const bool onIt = difference.track == track;
            const bool toIt = (difference.element == Element::bus || difference.element == Element::send ||
                               difference.element == Element::output) &&
                              sameDestination(difference.name, track);
            if (onIt || toIt) {
                out[i] = entry;
                break;
            }
        }
    }
    return out;
}

bool explainedBy(const Difference& difference, std::span<const std::string> entries) {
    const bool sessionWide = difference.element == Element::tempo || difference.element == Element::meter;
    for (const auto& entry : entries) {
        const std::string text = lower(entry);
        if (difference.element == Element::master) {
            if (masterExplainedBy(difference, entry, text)) return true;
            continue;
        }
        const auto& words = kindWords(difference.element);
        if (std::none_of(words.begin(), words.end(), [&](std::string_view w) { return text.find(w) != std::string::npos; }))
            continue;
        if (sessionWide) return true;
        if (namesInQuotes(entry, difference.name) || namesInQuotes(entry, difference.track)) return true;
    }
    return false;
}

}  // namespace QRBSessionComparison
