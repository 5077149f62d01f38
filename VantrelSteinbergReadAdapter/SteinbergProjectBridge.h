#pragma once

#include "VantrelSteinbergRead/CPRProjectModel.h"

#include "VantrelCore/Model/QRBSession.h"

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

namespace SteinbergProjectBridge {

// Reads the project at `path` and converts it into a session. Throws CPRError ("cannot
// read <path>", the parse's and the MIDI and video projections' errors),
// ConversionCancellationError and QRBMIDISourceOriginError; nothing partial escapes.
SteinbergImportResult bridgeSteinbergProject(const std::string& path, const ConversionCancellationToken* token,
                                             const SteinbergProgress& progress);

// The same conversion of a model already parsed; `extension` is the source's ("cpr" or "npr").
SteinbergImportResult bridgeSteinbergModel(const CPRProjectModel& model, const std::string& extension,
                                           const ConversionCancellationToken* token, const SteinbergProgress& progress);
// The same conversion spending the model: what the session no longer needs of it goes
// while the session is built. The model is left without its events and pool.
SteinbergImportResult bridgeSteinbergModel(CPRProjectModel&& model, const std::string& extension,
                                           const ConversionCancellationToken* token, const SteinbergProgress& progress);

}  // namespace SteinbergProjectBridge
