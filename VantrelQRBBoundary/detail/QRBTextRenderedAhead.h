#pragma once

#include "VantrelQRBBoundary/detail/QRBTextBlock.h"

#include "VantrelCore/Model/QRBSession.h"

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace QRBFileHop::detail {

// The document text of a session rendered on a thread of its own into a
// TextBlock while the caller reads it as it grows: the caller waits for the
// bytes it reads (waitFor) and reads only those, at the block's start, which
// stays where it is while the caller reads. A block that would have to move to
// grow waits until the caller stops reading (stopReading), and so does the
// rendering's end; the text is then whole in the block.
class TextRenderedAhead {
public:
    // Starts rendering QRBSerialization::encodeInto(session, audioDir, false)
    // into `block` (empty). Keeps the caller's `ahead` bytes ahead of the
    // reading, at the least. Throws std::system_error where no thread can be
    // started. The session and the audio folder must outlive the rendering.
    TextRenderedAhead(TextBlock& block, const QRBSession& session, const std::optional<std::string>& audioDir,
                      std::size_t ahead);
    // Stops the reading, if not yet, and waits for the rendering's end.
    ~TextRenderedAhead();
    TextRenderedAhead(const TextRenderedAhead&) = delete;
    TextRenderedAhead& operator=(const TextRenderedAhead&) = delete;

    // Thrown by waitFor where the caller's reading cannot go on: the rendering
    // failed, or the block cannot grow where it lies.
    struct Stopped {};

    // Waits until `reached` and `ahead` bytes are rendered, or the text is
    // whole, and returns the number of bytes rendered (more than `reached`
    // unless the text is whole). Throws Stopped.
    std::size_t waitFor(std::size_t reached);
    // Where the text starts: the bytes waitFor counts lie from here.
    const char* start() const { return start_; }
    // True when the last waitFor gave the whole text.
    bool gaveWhole() const { return gaveWhole_; }

    // The caller reads no more: the rendering goes on to its end, moving the
    // block where it must. Waits for that end, and throws what the rendering
    // threw (the encoder's errors, std::bad_alloc); the block then holds the
    // text the rendering gave.
    void finish();

private:
    void render(const QRBSession& session, const std::optional<std::string>& audioDir);
    void stopReading();

    TextBlock& block_;
    const char* start_;
    std::size_t ahead_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_:
    std::size_t rendered_ = 0;
    bool whole_ = false;          // the rendering has ended, well or not
    bool cannotGrow_ = false;     // the block waits for the reading to stop
    bool readingStopped_ = false;
    std::exception_ptr failure_;
    // The caller's own:
    bool gaveWhole_ = false;
    std::thread renderer_;
};

}  // namespace QRBFileHop::detail
