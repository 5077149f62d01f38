#pragma once

#include "VantrelConversionOrchestration/ConversionServices.h"
#include "VantrelEngineRuntime/EngineProtocolDispatcher.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// The "convert" request: path and format checks, the production load, the
// target writer, the diagnostics, the receipt and the result with its counts.
namespace EngineProtocolDispatcher {

// Publishes the receipt of a finished conversion and returns its path; the
// engine writes it into the user's receipts folder.
using ReceiptPublisher = std::function<std::filesystem::path(const ConversionReceiptPublisher::Request&)>;

// Returns the publisher that writes into the default receipts folder with a new
// receipt ID and the current time.
ReceiptPublisher defaultReceiptPublisher();

// When the convert's steps take a thread of their own beside the calling one.
struct ConvertThreading {
    // The deletion of the interchange file and the target's digest for the receipt run
    // beside the read-back of a target of at least this many bytes.
    std::uintmax_t afterWriteFromTargetBytes = 4 * 1024 * 1024;
    // The missing media of a document of at least this many pool files are told beside
    // the making of what the written target must hold of it.
    std::size_t missingMediaBesideFromPoolFiles = 4096;
};

// Returns the events of the conversion: a path or format fault gives its
// failure pair alone; otherwise the load's and the writer's findings, then the
// "succeeded" result. Errors of the options, the load, cancellation and the
// writers are thrown. Once the target is written, a failed clean-up of the
// interchange file and a failed receipt are warnings, not a failed job.
Events convert(const std::string& requestID, const VantrelEngineProtocol::Object& payload,
               const ConversionCancellationToken* token, const ConversionServices& services,
               const ReceiptPublisher& publishReceipt, const ConvertThreading& threading = {});

// Returns the number of clips of the session's tracks: their clips and MIDI clips
// and the clips of their playlists and MIDI playlists.
std::int64_t clipCount(const QRBSession& session);

// The REAPER writer's options for a request: muted clips are written (muted),
// since REAPER items carry a mute state.
ConversionOptions rppConversionOptions(const Options& options, const std::string& audioFolderName,
                                       const std::string& videoFolderName);

}  // namespace EngineProtocolDispatcher
