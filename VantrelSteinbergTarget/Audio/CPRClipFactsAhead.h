#pragma once

#include "VantrelSteinbergTarget/Audio/CPRClipBlocks.h"
#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// What a clip of an audio track brings to the track's walk that no byte written before it
// decides: its media key, its media's header facts, the name of the pool clip a new block
// of it makes and its media's identity. A large run's walk spends a fifth of its time
// making them (hash lookups by path, a header read and a SHA-1 of the path a file), and
// the bytes it writes wait for none of them: a second thread makes them a few tracks ahead
// of the walk, which takes each track's as it comes to the track.
namespace CPRAudioTrackWriter {

// One clip's facts; each one none where it was not made (its making failed, or it is
// not asked for) or was taken already: the walk then makes it itself, as it would have.
struct CPRClipFacts {
    std::optional<std::string> mediaKey;  // CPRBuildState::mediaKey of the clip
    std::optional<CPRWavMeta> wav;        // the build's header facts of the clip's media
    std::optional<std::string> poolClipName;
    std::optional<CPRClipBlocks::CPRMediaIdentity> identity;
    friend bool operator==(const CPRClipFacts&, const CPRClipFacts&) = default;
};

// The facts of the clips a track plays (CPRAudioTracks::activeClips), in their order,
// for that list of clips only.
struct CPRTrackClipFacts {
    const std::vector<CPRClipSpec>* clips = nullptr;
    std::vector<CPRClipFacts> facts;
    friend bool operator==(const CPRTrackClipFacts&, const CPRTrackClipFacts&) = default;
};

// The facts of `clips` as the walk would make them: `identities` whether the media
// identities are made too (a build that keeps a table of them finds them there). Never
// throws: a fact whose making fails is left none.
CPRTrackClipFacts clipFactsOf(const std::vector<CPRClipSpec>& clips,
                              const std::function<CPRWavMeta(const std::string&)>& wavMeta, bool identities);

struct CPRClipFactsAheadOptions {
    std::size_t leastClips = 256;   // a run of fewer clips makes its facts in the walk, on its thread
    std::size_t clipsAhead = 512;   // at most about this many clips' facts wait for the walk
    // A track of more clips makes its facts in the walk: its facts would be made whole
    // before the walk takes them, some 400 bytes a clip beside the project.
    std::size_t mostClipsATrack = 2048;
    bool identities = true;         // see clipFactsOf
};

// The facts of a run's audio tracks, made on a second thread in the order of `tracks`
// (the order the walk appends them in), at most a few tracks ahead of the walk. The
// thread only reads the tracks, the header facts function and the media files; it never
// starts a track the walk has passed (whose clips the walk may let go of). A run of few
// clips, a machine of one core or one that gives no thread: no thread, and take answers
// none. The destructor stops the thread and waits for it; it must run before the tracks,
// or anything the header facts function reads, change.
class CPRClipFactsAhead {
public:
    CPRClipFactsAhead(std::vector<const CPRAudioTrackSpec*> tracks, std::function<CPRWavMeta(const std::string&)> wavMeta,
                      CPRClipFactsAheadOptions options);
    ~CPRClipFactsAhead();
    CPRClipFactsAhead(const CPRClipFactsAhead&) = delete;
    CPRClipFactsAhead& operator=(const CPRClipFactsAhead&) = delete;

    // Whether a thread makes the facts.
    bool running() const { return thread_.joinable(); }
    // The facts of `track` once they are made, when it is a track of the run not passed
    // yet; the tracks between the last one taken and it are passed, their facts dropped.
    // None for any other track, or where the thread stopped before it.
    std::optional<CPRTrackClipFacts> take(const CPRAudioTrackSpec& track);

private:
    void work() noexcept;

    std::vector<const CPRAudioTrackSpec*> tracks_;
    std::function<CPRWavMeta(const std::string&)> wavMeta_;
    CPRClipFactsAheadOptions options_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::size_t, CPRTrackClipFacts> made_;  // by track, not taken yet
    std::size_t madeClips_ = 0;                      // the clips of `made_`
    std::size_t passed_ = 0;                         // the tracks before it are the walk's
    std::size_t finished_ = 0;                       // the thread is done with the tracks before it
    std::optional<std::size_t> working_;             // the track the thread reads
    bool stop_ = false;
    bool ended_ = false;  // the thread makes no more
    std::thread thread_;
};

}  // namespace CPRAudioTrackWriter
