#pragma once

#include "VantrelRPPReadAdapter/RPPToQRBItemProjection.h"
#include "VantrelRPPReadAdapter/RPPToQRBTrackRecords.h"

#include "VantrelRPPRead/RPPProject.h"

#include "VantrelCore/Model/QRBNestedClip.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace RPPToQRBAdapter {

// What an item's clip is made from besides the item: the names the media pool
// gives its file, and the session's fixed facts.
struct ItemClipRequest {
    const RPPItem* item = nullptr;
    std::string sourceFile;    // the pool name of its file
    std::string sourcePoolID;  // the identity of its file
    std::string_view fallbackName;
    std::int64_t sampleRate = 48000;
    bool video = false;
    bool useLaneIndex = false;
    std::int64_t timebaseCode = 0;  // 1 or more: the clip is placed in musical time
    const RPPTickConverter* ticks = nullptr;
    const std::optional<std::string>* projectFolder = nullptr;
};

// Makes the item's clip in `clip`: its span, offset, position in ticks, fades,
// gains and what the projection finds.
RPPToQRBItemProjection::Extras projectItemClip(ItemClipRequest request, QRBNestedClip& clip);

// The clips of one track's items, made ahead of the track's conversion for a
// track whose clips all go on its one track in the items' order: every item
// with a source that is an audio file of a known kind. Their pool names are not
// known yet (those are given in the tracks' order): each clip's source file and
// pool identity are set once its file is registered.
struct TrackClipsAhead {
    std::vector<QRBNestedClip> clips;
    std::vector<std::uint32_t> itemOfClip;  // the position in the track's items of each clip's item
    // What the projection found for a clip, by the clip's position, in order.
    std::vector<std::pair<std::uint32_t, std::vector<RPPToQRBItemProjection::Diagnostic>>> diagnostics;
    std::int64_t timebaseCode = 0;  // the track's, which its items without their own follow
};

// The session's facts the clips ahead are made from; all are read only.
struct ItemsAheadFacts {
    std::int64_t sampleRate = 48000;
    std::int64_t timeLockMode = 0;
    const RPPTickConverter* ticks = nullptr;
    const std::optional<std::string>* projectFolder = nullptr;
};

// The clips of a track made ahead, or none when its clips are not all made the
// one way (a MIDI item, takes, fixed lanes).
std::optional<TrackClipsAhead> makeTrackClipsAhead(const RPPTrack& track, const ItemsAheadFacts& facts);

// Makes the tracks' clips ahead on a few threads, each track's into a slot of
// its own (`make`, given a track's position), at most `lookahead` tracks beyond
// the one the caller converts. The caller takes the tracks in order; a track no
// thread has begun when it is taken is left to the caller, and a track whose
// making fails gives nothing (its conversion meets the failure, if any, where
// one thread would). The threads are stopped and joined when this goes.
class ItemsAhead {
public:
    using Make = std::function<std::optional<TrackClipsAhead>(std::size_t)>;
    ItemsAhead(std::size_t trackCount, Make make, std::size_t threads, std::size_t lookahead);
    ~ItemsAhead();
    ItemsAhead(const ItemsAhead&) = delete;
    ItemsAhead& operator=(const ItemsAhead&) = delete;

    // The clips made for the track at `index`, waiting for them when a thread
    // is making them; none when no thread began them or they could not be made.
    std::optional<TrackClipsAhead> take(std::size_t index);
    // The caller has converted the track at `index`: the threads may go on to
    // the tracks after it, and what was made for it and not taken goes. A
    // thread still making its clips is waited for, so that the track's items
    // may go once this returns.
    void passed(std::size_t index);
    // How many threads make clips.
    std::size_t threadCount() const { return workers.size(); }

private:
    enum class SlotState : std::uint8_t { open, making, made, left };
    struct Slot {
        SlotState state = SlotState::open;
        std::optional<TrackClipsAhead> clips;
    };
    void work();
    void stop();
    // Under the lock: how many tracks may be begun now.
    std::size_t tracksFree() const { return current + lookahead > next ? current + lookahead - next : 0; }
    // Wakes the threads the caller's moving on by `tracks` lets begin tracks.
    void wakeAfterMoving(std::size_t tracks, std::size_t free);

    Make make;
    std::size_t lookahead = 1;
    // A thread that found no track to begin sleeps until this many may be begun
    // (half the window), so that the caller wakes one about every few tracks.
    std::size_t refill = 1;
    std::mutex mutex;
    // Apart, so that a track made wakes only the caller, and the caller moving
    // on wakes one thread once several tracks may be begun (at 6,000 tracks a
    // wake of every thread for each track cost the caller a system call that
    // woke three).
    std::condition_variable windowMoved;  // for the threads: a track more may be begun, or they stop
    std::condition_variable slotMade;     // for the caller: a track's making ended
    std::vector<Slot> slots;
    std::size_t next = 0;     // the first track no thread has claimed
    std::size_t current = 0;  // the track the caller converts
    bool stopping = false;
    std::vector<std::thread> workers;
};

}  // namespace RPPToQRBAdapter
