#include "VantrelSteinbergTarget/Audio/CPRClipFactsAhead.h"

#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelSteinbergTarget/State/CPRBuildState.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace CPRAudioTrackWriter {
namespace {

// The clips the track plays, as the walk finds them; none where the walk refuses the
// track (not one active version, or clips beside the versions).
const std::vector<CPRClipSpec>* playedClips(const CPRAudioTrackSpec& track) {
    if (track.versions.empty()) return &track.clips;
    if (!track.clips.empty()) return nullptr;
    const std::vector<CPRClipSpec>* played = nullptr;
    for (const auto& version : track.versions) {
        if (!version.isActive) continue;
        if (played) return nullptr;
        played = &version.clips;
    }
    return played;
}

template <typename Make>
auto madeOrNone(Make&& make) noexcept -> std::optional<decltype(make())> {
    try {
        return make();
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

CPRTrackClipFacts clipFactsOf(const std::vector<CPRClipSpec>& clips,
                              const std::function<CPRWavMeta(const std::string&)>& wavMeta, bool identities) {
    CPRTrackClipFacts made;
    try {
        made.facts.resize(clips.size());
    } catch (...) {
        return {};
    }
    made.clips = &clips;
    for (std::size_t k = 0; k < clips.size(); ++k) {
        const CPRClipSpec& clip = clips[k];
        CPRClipFacts& facts = made.facts[k];
        facts.mediaKey = madeOrNone([&] { return CPRBuildState::mediaKey(clip.poolKey, clip.mediaPath); });
        if (wavMeta) facts.wav = madeOrNone([&] { return wavMeta(clip.mediaPath); });
        facts.poolClipName = madeOrNone(
            [&] { return clip.clipName.empty() ? PortableFilePath::fileStem(clip.mediaPath) : clip.clipName; });
        if (identities) facts.identity = madeOrNone([&] { return CPRClipBlocks::mediaIdentity(clip.mediaPath); });
    }
    return made;
}

CPRClipFactsAhead::CPRClipFactsAhead(std::vector<const CPRAudioTrackSpec*> tracks,
                                     std::function<CPRWavMeta(const std::string&)> wavMeta,
                                     CPRClipFactsAheadOptions options)
    : tracks_(std::move(tracks)), wavMeta_(std::move(wavMeta)), options_(options) {
    std::size_t clips = 0;
    for (const auto* track : tracks_)
        if (const auto* played = playedClips(*track)) clips += played->size();
    if (clips < options_.leastClips || std::thread::hardware_concurrency() < 2) return;
    try {
        thread_ = std::thread([this] { work(); });
    } catch (const std::system_error&) {
        // No thread to be had: the walk makes every fact itself.
    }
}

CPRClipFactsAhead::~CPRClipFactsAhead() {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void CPRClipFactsAhead::work() noexcept {
    try {
        for (;;) {
            std::size_t k = 0;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stop_ || madeClips_ < options_.clipsAhead; });
                k = std::max(finished_, passed_);
                if (stop_ || k >= tracks_.size()) break;
                working_ = k;
            }
            // Read while the walk is behind this track: it lets go of a track's clips only
            // once it has taken the track, which waits for this.
            const auto* played = playedClips(*tracks_[k]);
            auto made = played && played->size() <= options_.mostClipsATrack
                            ? clipFactsOf(*played, wavMeta_, options_.identities)
                            : CPRTrackClipFacts{};
            {
                const std::lock_guard lock(mutex_);
                finished_ = k + 1;
                working_.reset();
                if (made.clips && k >= passed_) {
                    madeClips_ += made.facts.size();
                    made_.emplace(k, std::move(made));
                }
            }
            changed_.notify_all();
        }
    } catch (...) {
        // Memory ran out: the walk makes the facts not made yet itself.
    }
    {
        const std::lock_guard lock(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
}

std::optional<CPRTrackClipFacts> CPRClipFactsAhead::take(const CPRAudioTrackSpec& track) {
    if (!thread_.joinable()) return std::nullopt;
    std::unique_lock lock(mutex_);
    const auto begin = tracks_.begin() + static_cast<std::ptrdiff_t>(passed_);
    const auto found = std::find(begin, tracks_.end(), &track);
    if (found == tracks_.end()) {
        // A track passed already: the thread may still read it, which the walk must let
        // finish before it lets go of the track's clips.
        const auto passed = std::find(tracks_.begin(), begin, &track);
        if (passed != begin) {
            const auto k = static_cast<std::size_t>(passed - tracks_.begin());
            changed_.wait(lock, [&] { return working_ != k; });
        }
        return std::nullopt;
    }
    const auto k = static_cast<std::size_t>(found - tracks_.begin());
    // The tracks in front of it are passed: their facts go, and the thread goes on from it.
    for (auto made = made_.begin(); made != made_.end() && made->first < k; made = made_.erase(made))
        madeClips_ -= made->second.facts.size();
    passed_ = k;
    changed_.notify_all();
    changed_.wait(lock, [&] { return ended_ || finished_ > k; });
    passed_ = k + 1;
    std::optional<CPRTrackClipFacts> facts;
    if (const auto made = made_.find(k); made != made_.end()) {
        madeClips_ -= made->second.facts.size();
        facts = std::move(made->second);
        made_.erase(made);
    }
    lock.unlock();
    changed_.notify_all();
    return facts;
}

}  // namespace CPRAudioTrackWriter
