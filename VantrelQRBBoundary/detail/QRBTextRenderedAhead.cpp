/*
 * Runs the encoder on a second thread that appends pieces to the block, while the caller may read
 * only the bytes counted in rendered_. One mutex and one condition variable carry progress, the
 * end and any failure between the two. Once a piece does not fit in place, cannotGrow_ is never
 * cleared, so the caller must turn to finish() for the text.
 */
#include "VantrelQRBBoundary/detail/QRBTextRenderedAhead.h"

#include "VantrelCore/Codec/QRBSerialization.h"

namespace QRBFileHop::detail {

TextRenderedAhead::TextRenderedAhead(TextBlock& block, const QRBSession& session,
                                     const std::optional<std::string>& audioDir, std::size_t ahead)
    : block_(block), start_(block.text().data()), ahead_(ahead) {
    renderer_ = std::thread([this, &session, &audioDir] { render(session, audioDir); });
}

TextRenderedAhead::~TextRenderedAhead() {
    // Not joinable once finish() has joined. Otherwise the reading is stopped first, since a
    // renderer waiting to move the block would never end.
    if (renderer_.joinable()) {
        stopReading();
        renderer_.join();
    }
}

void TextRenderedAhead::render(const QRBSession& session, const std::optional<std::string>& audioDir) {
    try {
        QRBSerialization::encodeInto(session, audioDir, false, [&](std::string_view piece) {
            // Bytes past those counted are the rendering's alone: copied in
            // without the lock, then counted under it.
            if (!block_.appendInPlace(piece)) {
                std::unique_lock lock(mutex_);
                cannotGrow_ = true;
                changed_.notify_all();
                changed_.wait(lock, [&] { return readingStopped_; });
                lock.unlock();
                // Moving the block leaves start_ pointing at the old place, so this waits for
                // readingStopped_.
                block_.append(piece);
            }
            const std::lock_guard lock(mutex_);
            rendered_ = block_.text().size();
            changed_.notify_all();
        });
    } catch (...) {
        const std::lock_guard lock(mutex_);
        failure_ = std::current_exception();
    }
    const std::lock_guard lock(mutex_);
    whole_ = true;
    changed_.notify_all();
}

std::size_t TextRenderedAhead::waitFor(std::size_t reached) {
    std::unique_lock lock(mutex_);
    // With reached 100 and ahead 1 this wakes at 101 bytes; a failure wakes it through whole_.
    changed_.wait(lock, [&] { return whole_ || cannotGrow_ || rendered_ >= reached + ahead_; });
    if (failure_ || cannotGrow_) {
        throw Stopped{};
    }
    gaveWhole_ = whole_;
    return rendered_;
}

void TextRenderedAhead::stopReading() {
    const std::lock_guard lock(mutex_);
    readingStopped_ = true;
    changed_.notify_all();
}

void TextRenderedAhead::finish() {
    stopReading();
    renderer_.join();
    if (failure_) {
        std::rethrow_exception(failure_);
    }
}

}  // namespace QRBFileHop::detail
