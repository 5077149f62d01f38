#include "VantrelRPPReadAdapter/detail/RPPItemsAhead.h"

#include "VantrelRPPReadAdapter/detail/RPPMediaPaths.h"

#include "VantrelCore/Model/QRBMediaClassifier.h"
#include "VantrelCore/Platform/PortableFilePath.h"

#include <algorithm>
#include <system_error>

using namespace RPPAdapterDetail;

namespace RPPToQRBAdapter {

std::optional<TrackClipsAhead> makeTrackClipsAhead(const RPPTrack& track, const ItemsAheadFacts& facts) {
    // Fixed lanes, takes and MIDI items place their clips by other rules, on
    // lanes, playlists or a MIDI track: those tracks are converted in turn.
    if (track.freeMode == 2) return std::nullopt;
    for (const RPPItem& item : track.items) {
        if (item.isMIDI || item.takes.size() >= 2) return std::nullopt;
    }
    TrackClipsAhead made;
    made.timebaseCode = track.beat && *track.beat >= 0 ? *track.beat : facts.timeLockMode;
    made.clips.reserve(track.items.size());
    made.itemOfClip.reserve(track.items.size());
    std::string nameScratch;
    std::string stemScratch;
    for (std::size_t position = 0; position < track.items.size(); ++position) {
        const RPPItem& item = track.items[position];
        // The items the conversion leaves out of a track of one instance: those
        // without a source, video ones and those whose file is of no media kind.
        if (item.sourceFile.empty() || isVideoMedia(item.isVideo, item.sourceFile)) continue;
        const auto fileName = PortableFilePath::lastComponentAndStem(item.sourceFile, nameScratch, stemScratch).name;
        if (QRBMediaClassifier::mediaExtensionOf(fileName) == QRBMediaClassifier::MediaExtension::none) continue;
        const std::int64_t timebase = item.beat && *item.beat >= 0 ? *item.beat : made.timebaseCode;
        // The fallback name keys only the takes of an item, and an item here has one take.
        auto extras = projectItemClip({.item = &item,
                                       .sourceFile = {},
                                       .sourcePoolID = {},
                                       .fallbackName = {},
                                       .sampleRate = facts.sampleRate,
                                       .video = false,
                                       .useLaneIndex = false,
                                       .timebaseCode = timebase,
                                       .ticks = facts.ticks,
                                       .projectFolder = facts.projectFolder},
                                      made.clips.emplace_back());
        if (!extras.diagnostics.empty()) {
            made.diagnostics.emplace_back(static_cast<std::uint32_t>(made.clips.size() - 1),
                                          std::move(extras.diagnostics));
        }
        made.itemOfClip.push_back(static_cast<std::uint32_t>(position));
    }
    return made;
}

ItemsAhead::ItemsAhead(std::size_t trackCount, Make make, std::size_t threads, std::size_t lookahead)
    : make(std::move(make)),
      lookahead(std::max<std::size_t>(lookahead, 1)),
      refill(std::max<std::size_t>(this->lookahead / 2, 1)),
      slots(trackCount) {
    workers.reserve(threads);
    try {
        for (std::size_t t = 0; t < threads; ++t) workers.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // A machine that gives no more threads: those started make the clips,
        // and with none the caller makes every track's.
    } catch (...) {
        stop();
        throw;
    }
}

ItemsAhead::~ItemsAhead() { stop(); }

void ItemsAhead::stop() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    windowMoved.notify_all();
    for (std::thread& worker : workers) {
        if (worker.joinable()) worker.join();
    }
}

void ItemsAhead::work() {
    std::unique_lock lock(mutex);
    for (;;) {
        if (!stopping && next < slots.size() && tracksFree() == 0)
            windowMoved.wait(lock, [&] { return stopping || next >= slots.size() || tracksFree() >= refill; });
        if (stopping || next >= slots.size()) return;
        const std::size_t index = next++;
        slots[index].state = SlotState::making;
        lock.unlock();
        std::optional<TrackClipsAhead> made;
        try {
            made = make(index);
        } catch (...) {
            // Left to the conversion, which makes the track's clips itself and
            // meets the failure where one thread meets it.
            made.reset();
        }
        lock.lock();
        slots[index].clips = std::move(made);
        slots[index].state = SlotState::made;
        slotMade.notify_one();  // only the caller waits for a track made
    }
}

// The caller moves on a track at a time: a thread woken then begins the
// tracks free one after the other, while the others sleep on. A jump of
// several tracks wakes them all.
void ItemsAhead::wakeAfterMoving(std::size_t tracks, std::size_t free) {
    if (tracks == 0 || free < refill) return;
    if (tracks == 1) {
        windowMoved.notify_one();
    } else {
        windowMoved.notify_all();
    }
}

std::optional<TrackClipsAhead> ItemsAhead::take(std::size_t index) {
    std::unique_lock lock(mutex);
    if (index > current) {
        const std::size_t moved = index - current;
        current = index;
        wakeAfterMoving(moved, tracksFree());
    }
    Slot& slot = slots[index];
    if (slot.state == SlotState::open) {
        // No thread has begun it: the threads go on after it.
        slot.state = SlotState::left;
        next = std::max(next, index + 1);
        return std::nullopt;
    }
    slotMade.wait(lock, [&] { return slot.state != SlotState::making; });
    slot.state = SlotState::left;
    return std::exchange(slot.clips, std::nullopt);
}

void ItemsAhead::passed(std::size_t index) {
    std::optional<TrackClipsAhead> unused;
    std::unique_lock lock(mutex);
    Slot& slot = slots[index];
    if (slot.state == SlotState::open) {
        next = std::max(next, index + 1);
    } else {
        slotMade.wait(lock, [&] { return slot.state != SlotState::making; });
    }
    slot.state = SlotState::left;
    unused = std::exchange(slot.clips, std::nullopt);
    const std::size_t moved = index + 1 > current ? index + 1 - current : 0;
    current = std::max(current, index + 1);
    const std::size_t free = tracksFree();
    lock.unlock();
    wakeAfterMoving(moved, free);
}

}  // namespace RPPToQRBAdapter
