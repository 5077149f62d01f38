#pragma once

#include "VantrelCore/Platform/ProductVersion.h"
#include "VantrelEngineProtocol/EngineProtocolEnvelope.h"
#include "VantrelEngineRuntime/EngineProtocolDispatcherError.h"
#include "VantrelEngineRuntime/EngineProtocolDispatcherOptions.h"
#include "VantrelEngineRuntime/EngineProtocolEvents.h"
#include "VantrelEngineRuntime/EngineReadRecords.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ConversionCancellationToken;

// Turns one request into the ordered events that answer it. It writes nothing
// and lets no error escape: a failure inside a request becomes its failure pair.
namespace EngineProtocolDispatcher {

using Token = std::shared_ptr<ConversionCancellationToken>;  // null: no token

// The version the engine reports in its "hello" answer.
inline constexpr std::string_view engineVersion = productVersion;

// The work behind the four job requests, provided by the conversion orchestration.
// Each may throw; the dispatcher answers the error with "request-failed".
struct JobServices {
    std::function<EngineReadSummary(const std::filesystem::path& source, const Token&)> summarize;
    std::function<std::vector<EngineRelinkItem>(const std::filesystem::path& source,
                                                const std::vector<std::filesystem::path>& searchFolders,
                                                RelinkMatchKey key, bool matchFormat, bool matchDuration,
                                                const Token&)>
        relinkCandidates;
    // Its events are sent as they are: built by preflightAnswer, which fits them to a line.
    std::function<Events(const std::string& requestID, const VantrelEngineProtocol::Object& payload, const Token&)>
        preflight;
    std::function<Events(const std::string& requestID, const VantrelEngineProtocol::Object& payload, const Token&)>
        convert;
};

// Returns the events answering the request; never throws. The token is handed on
// to the job's work unchanged.
Events dispatch(const VantrelEngineProtocol::Envelope& request, const Token& token, const JobServices& services);

// Returns the path of the payload's string under the key ("sourcePath", "targetPath").
// Throws DispatchError (invalidOptions) when it is absent, not a string or holds a NUL.
std::filesystem::path requiredPath(const VantrelEngineProtocol::Object& payload, std::string_view key);

// Returns the paths of "searchFolders"; throws invalidOptions unless it is an array of
// non-empty strings without NUL.
std::vector<std::filesystem::path> readSearchFolders(const VantrelEngineProtocol::Object& payload);

// Returns the key of "matchKey"; throws invalidOptions unless it is "name", "fileID" or "nameAndID".
RelinkMatchKey readMatchKey(const VantrelEngineProtocol::Object& payload);

// Returns an array of the texts, in order.
VantrelEngineProtocol::Value stringListValue(const std::vector<std::string>& texts);

// Returns the object of the summary's 17 keys, plus "sourceApp", "sourceContainer",
// "bitDepth" and "frameRate" when present. Its texts are moved into the object:
// a summary handed over whole is not copied.
VantrelEngineProtocol::Object summaryPayload(EngineReadSummary summary);
// The same with only the leading entries of "missingMedia" that can be part of
// one protocol line (EngineAnswerFitting::entriesThatMayFit): for an answer
// fitted with the whole list's length.
VantrelEngineProtocol::Object summaryPayloadWithin(EngineReadSummary summary);

// Returns no more than the bytes of the item's entry in an answer (relinkItemPayload, encoded).
std::size_t relinkItemLeastBytes(const EngineRelinkItem& item);

// Returns {"identity", "name", "kind", "candidates": [{"path", "matchedByID", "matchedByName", "formatMatches"}]},
// with the item's texts moved into it.
VantrelEngineProtocol::Object relinkItemPayload(EngineRelinkItem item);

// "diagnostic" with the code "preflight" and the diagnostic's severity, category,
// message, and track and clip when present.
VantrelEngineProtocol::Envelope preflightDiagnosticEvent(std::string_view requestID,
                                                         const EngineReadDiagnostic& diagnostic);

// Returns one preflightDiagnosticEvent per finding and a "succeeded" result whose
// details are the summary (summaryPayload) and "diagnosticCount", fitted to a
// protocol line as EngineAnswerFitting::fitToLineLimit fits them; the list of
// missing files is made only of the entries that can be part of the line.
Events preflightAnswer(std::string_view requestID, EngineReadPreflight answer);

// "diagnostic" with the given code and the entry's severity, category, message,
// and track and clip when present; the position is not sent.
VantrelEngineProtocol::Envelope reportEntryEvent(std::string_view requestID, const ConversionReportEntry& entry,
                                                 std::string_view code);

}  // namespace EngineProtocolDispatcher
