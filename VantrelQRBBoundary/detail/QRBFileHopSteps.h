#pragma once

// Steps of the file hop that tests drive on their own.

#include "VantrelQRBBoundary/QRBFileHop.h"

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string_view>

namespace QRBFileHop::detail {

// Reads a persisted document back; QRBFileHop::readBack in production.
using ReadBack = std::function<std::string(const std::filesystem::path&)>;

// QRBFileHop::hop with the read-back step supplied by the caller.
Result hop(const QRBSession& session, const std::optional<std::string>& audioDir,
           const std::filesystem::path& destination, const ReadBack& readBack);

// Called once a document is written, before it is read back.
using AfterWrite = std::function<void(const std::filesystem::path&)>;

// QRBFileHop::hop of a session given up (QRBSession&&), with `afterWrite` run
// between the write and the read-back, and `afterRead` once the file is opened
// and measured for the read-back, before any of it is read in and decoded
// (tests change the file there).
Result hopLettingGo(QRBSession&& session, const std::optional<std::string>& audioDir,
                    const std::filesystem::path& destination, const AfterWrite& afterWrite,
                    const AfterWrite& afterRead = nullptr);

// When and how the hop of a session given up writes its file on a thread of
// its own while the calling thread reads the file back and decodes it as it
// is written.
struct HopThreading {
    // Fewer clips (audio and MIDI) stay on the calling thread, as in the audit.
    std::size_t fromClips = 16384;
    std::size_t room = 0;  // the bytes the reading has memory for; 0: as the session suggests
    std::size_t ahead = std::size_t{8} << 20;  // the writing's lead the reading waits for
    // Called on the writing thread after each piece is written, with the bytes
    // written so far (tests cancel the job there).
    std::function<void(std::size_t written)> afterPiece{};
    // Called on the writing thread once the file is synced and in place,
    // before the reading may reach its last piece (tests change the file there).
    AfterWrite afterWrite{};
    // Called where the reading did not go through and the file is read again
    // from its start, as on one thread.
    std::function<void()> readAgain{};
};

// QRBFileHop::hop of a session given up with its threading given.
Result hopLettingGo(QRBSession&& session, const std::optional<std::string>& audioDir,
                    const std::filesystem::path& destination, const ConversionCancellationToken* cancellation,
                    const HopThreading& threading);

// When and how the audit decodes a session's text as it is rendered on a
// thread of its own.
struct AuditThreading {
    // Fewer clips (audio and MIDI) stay on the calling thread: a text shorter
    // than about twice the lead would be decoded nearly whole after it is rendered.
    std::size_t fromClips = 16384;
    std::size_t firstRoom = 0;     // the text's room before its block grows; 0: as the session suggests
    std::size_t ahead = std::size_t{8} << 20;  // the rendering's lead the decoding waits for
    // Called on the calling thread once the first bytes are rendered, before
    // they are decoded (tests cancel the job there).
    std::function<void()> beforeDecoding{};
};

// QRBFileHop::audit with its threading given.
Result audit(QRBSession&& session, const std::optional<std::string>& audioDir,
             const ConversionCancellationToken* cancellation, const AuditThreading& threading);

// Whether the file holds exactly `expected`. Throws HopError
// (destinationNotReadable) naming the file.
bool holdsExactly(const std::filesystem::path& file, std::string_view expected);

// The size of an open stream through 64-bit positions, leaving it at the
// start. Throws HopError::destinationNotReadable (measuring) naming `path`.
std::int64_t measure(std::FILE* stream, const std::string& path);

}  // namespace QRBFileHop::detail
