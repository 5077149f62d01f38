#pragma once

#include "VantrelSteinbergRead/CPRProjectModel.h"

#include "VantrelCore/Model/QRBSession.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class ConversionCancellationToken;

// What one Steinberg import produced: the session, and what the user must hear about:
// events, parts and markers that could not be carried, media left offline, decisions.
struct SteinbergImportResult {
    QRBSession session;
    std::vector<std::string> warnings;
};

using SteinbergProgress = std::function<void(const std::string&)>;

// How a project's file is read. A user's project is copied into memory: a mapped file
// that another program cuts short while it is read stops the process (SIGBUS). Only a
// file the job has just written and renamed into place itself, and so owns, is mapped,
// and the parse lets go of its pages as it goes (PlatformMappedFile).
enum class SteinbergFileRead { copied, mappedOwnWrite };

namespace SteinbergProjectBridge {

// The threads that bridge the audio tracks of a large project: from `fromEvents` audio
// events on, `threads` in all, the calling one among them, which takes the tracks in
// in their order while the others bridge the next ones (0: as many as the machine has,
// four at most). The session and warnings are those of the calling thread alone. The
// same size and threads learn what the events tell of their files before
// (SteinbergToQRBMediaAdapter::FactsThreads).
struct BridgeThreads {
    std::size_t fromEvents = 10'000;
    unsigned threads = 0;
};

// Reads the project at `path` and converts it into a session. Throws CPRError ("cannot
// read <path>", the parse's and the MIDI and video projections' errors),
// ConversionCancellationError and QRBMIDISourceOriginError; nothing partial escapes.
// The file is read as `read` says; a file that cannot be mapped is copied, with the
// same result.
SteinbergImportResult bridgeSteinbergProject(const std::string& path, const ConversionCancellationToken* token,
                                             const SteinbergProgress& progress,
                                             SteinbergFileRead read = SteinbergFileRead::copied);

// The same conversion of a model already parsed; `extension` is the source's ("cpr" or "npr").
SteinbergImportResult bridgeSteinbergModel(const CPRProjectModel& model, const std::string& extension,
                                           const ConversionCancellationToken* token, const SteinbergProgress& progress,
                                           const BridgeThreads& threads = {});
// The same conversion spending the model: what the session no longer needs of it goes
// while the session is built. The model is left without its events and pool.
SteinbergImportResult bridgeSteinbergModel(CPRProjectModel&& model, const std::string& extension,
                                           const ConversionCancellationToken* token, const SteinbergProgress& progress,
                                           const BridgeThreads& threads = {});

}  // namespace SteinbergProjectBridge
