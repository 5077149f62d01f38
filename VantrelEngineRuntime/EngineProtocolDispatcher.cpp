/*
 * Answers one request with a list of events: dispatch picks a handler by the request's type, and
 * the handler either reads its payload fields or hands the payload on to a service. Payload
 * readers and unset services report trouble by throwing, and dispatch turns that into failure
 * events. The payload builders take records by value and move texts out of them, so a count needed
 * later has to be read first. Long lists of missing media are cut in two steps: a sum of byte
 * sizes limits the entries built, then EngineAnswerFitting fits the finished events.
 */
#include "VantrelEngineRuntime/EngineProtocolDispatcher.h"

#include "VantrelEngineRuntime/EngineAnswerFitting.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Platform/UnicodeText.h"

#include <exception>
#include <new>

namespace EngineProtocolDispatcher {
namespace {

using VantrelEngineProtocol::Array;
using VantrelEngineProtocol::Envelope;
using VantrelEngineProtocol::Object;
using VantrelEngineProtocol::Value;

// Thrown by available() for a service that was left unset; dispatch sends this text to the host
// under "request-failed".
struct UnavailableOperation : VantrelError {
    UnavailableOperation() : VantrelError("The requested engine operation is unavailable.") {}
};

// The JSON path of a member of the request payload.
std::string payloadPath(std::string_view key) {
    return "$." + std::string(key);
}

// Absence and a wrong type are told apart in the message: without the key "matchFormat" the host
// reads "Invalid engine protocol options: $.matchFormat (missing)."
bool requiredBool(const Object& payload, std::string_view key) {
    const Value* value = VantrelEngineProtocol::member(payload, key);
    // The test asks whether a Boolean is there, not whether it is true, so a payload value of
    // false passes.
    if (!value || !value->asBool())
        throw DispatchError::invalidOptions(payloadPath(key), value ? "(expected a Boolean)" : "(missing)");
    return *value->asBool();
}

// A NUL cannot be part of a file name here: the system would stop reading the
// path at it and open a different file from the one the host named.
bool namesAFile(std::string_view text) {
    return text.find('\0') == std::string_view::npos;
}

// Calling an empty std::function would throw std::bad_function_call, whose text tells the host
// nothing useful. The handlers read their payload fields before they come here, so a malformed
// request is reported ahead of an unset service.
template <typename Function>
const Function& available(const Function& function) {
    if (!function)
        throw UnavailableOperation();
    return function;
}

Envelope singleEvent(const Envelope& request, std::string type, Object payload) {
    return Envelope{.requestID = request.requestID, .type = std::move(type), .payload = std::move(payload)};
}

// Needs neither a service nor the token, so it answers even when no job service is set.
Events hello(const Envelope& request) {
    return {singleEvent(request, "hello",
                        Object{{"engineVersion", engineVersion}, {"supportedVersions", Array{Value(VantrelEngineProtocol::protocolVersion)}}})};
}

Events capabilities(const Envelope& request) {
    // One list serves as both sources and targets, so a format added here is announced in both
    // directions. The operation names below have to agree with the types that dispatchByType
    // compares.
    const std::vector<std::string> formats{"ptx", "rpp", "cpr", "npr"};
    return {singleEvent(request, "capabilities",
                        Object{{"sourceFormats", stringListValue(formats)},
                               {"targetFormats", stringListValue(formats)},
                               {"operations", stringListValue({"inspect", "preflight", "relinkPreview", "convert"})}})};
}

// The answer is fitted to a line here: its list of missing files holds only
// the entries that can be part of a line, and the fitting counts the others.
Events inspect(const Envelope& request, const Token& token, const JobServices& services) {
    const std::filesystem::path source = requiredPath(request.payload, "sourcePath");
    EngineReadSummary summary = available(services.summarize)(source, token);
    // Counted before the summary is moved away, and counted whole: if 5,000 files are missing and
    // summaryPayloadWithin lists 3,000 of them, the fitting is still told 5,000 and can account
    // for the rest.
    const std::size_t missing = summary.missingMedia.size();
    // Pushed, not listed in braces: a brace list is copied.
    Events events;
    events.push_back(successResult(request.requestID, std::nullopt, std::nullopt, summaryPayloadWithin(std::move(summary))));
    return EngineAnswerFitting::fitToLineLimit(std::move(events), {{"missingMedia", missing}});
}

// The path with each byte that is not part of well-formed UTF-8 written as
// "\xHH", so that a message can show it.
std::string escapedPath(std::string_view path) {
    // The result is meant for reading, not for turning back into a path: a backslash already in
    // the path is copied as it is.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    std::size_t at = 0;
    while (at < path.size()) {
        const auto sequence = UnicodeText::utf8SequenceAt(path, at);
        if (sequence.wellFormed) {
            text.append(path.substr(at, sequence.length));
            at += sequence.length;
            continue;
        }
        // Only one byte is consumed, so a well-formed character right behind a bad byte is still
        // found. The cast matters because plain char may be signed, and a negative value would
        // index outside kHex. Byte 0xE9 gives kHex[14] and kHex[9], written as "\xE9".
        const auto byte = static_cast<unsigned char>(path[at++]);
        text += "\\x";
        text += kHex[byte >> 4];
        text += kHex[byte & 0xF];
    }
    return text;
}

// A candidate whose path is not UTF-8 cannot travel in an answer: the encoder
// would replace its bytes, and the host would get a path that does not exist.
// Such candidates are left out, each named in a warning.
Events withoutUnencodableCandidates(const std::string& requestID, std::vector<EngineRelinkItem>& items) {
    Events warnings;
    for (EngineRelinkItem& item : items) {
        // The predicate also records the warning; erase_if applies it once per candidate, so each
        // dropped candidate gets one warning. An item that loses all its candidates stays in the
        // answer with an empty list.
        std::erase_if(item.candidates, [&](const EngineRelinkCandidate& candidate) {
            if (UnicodeText::isValidUTF8(candidate.path))
                return false;
            warnings.push_back(warningEvent(requestID, "relink-candidate-skipped",
                                            "A candidate for '" + escapedPath(item.name) + "' was left out: its path " +
                                                escapedPath(candidate.path) +
                                                " is not valid UTF-8 and cannot be handed back as it is. Rename the "
                                                "file or folder to use it."));
            return true;
        });
    }
    return warnings;
}

// The payload is read completely before the service is called, so a malformed request starts no
// search. The fields are checked in the order written here, and the first one at fault is the one
// reported.
Events relinkPreview(const Envelope& request, const Token& token, const JobServices& services) {
    const std::filesystem::path source = requiredPath(request.payload, "sourcePath");
    const std::vector<std::filesystem::path> folders = readSearchFolders(request.payload);
    const RelinkMatchKey key = readMatchKey(request.payload);
    const bool matchFormat = requiredBool(request.payload, "matchFormat");
    const bool matchDuration = requiredBool(request.payload, "matchDuration");
    std::vector<EngineRelinkItem> items =
        available(services.relinkCandidates)(source, folders, key, matchFormat, matchDuration, token);
    // Has to run before the items are moved into the payload below. Its warnings open the list, so
    // the host sees them before the result.
    Events events = withoutUnencodableCandidates(request.requestID, items);
    Array itemValues;
    itemValues.reserve(items.size());
    for (EngineRelinkItem& item : items)
        itemValues.emplace_back(relinkItemPayload(std::move(item)));
    Object details;
    details.emplace("items", std::move(itemValues));
    events.push_back(successResult(request.requestID, std::nullopt, std::nullopt, std::move(details)));
    return events;
}

// Types are compared exactly, case included. A preflight or a conversion gets the payload unread,
// so checking its fields is up to the service.
Events dispatchByType(const Envelope& request, const Token& token, const JobServices& services) {
    if (request.type == "hello")
        return hello(request);
    if (request.type == "capabilities")
        return capabilities(request);
    if (request.type == "inspect")
        return inspect(request, token, services);
    if (request.type == "relinkPreview")
        return relinkPreview(request, token, services);
    if (request.type == "preflight")
        return available(services.preflight)(request.requestID, request.payload, token);
    if (request.type == "convert")
        return available(services.convert)(request.requestID, request.payload, token);
    // An unknown type is answered here without a throw, which gives it a code of its own; an unset
    // service has the same text but arrives as "request-failed".
    return failureEvents(request.requestID, "unsupported-operation", "The requested engine operation is unavailable.");
}

// An absent track or clip leaves its key out instead of sending an empty text; a text that is
// present but empty is still sent.
Object diagnosticDetails(const std::string& category, const std::string& message,
                         const std::optional<std::string>& track, const std::optional<std::string>& clip) {
    Object details{{"category", category}, {"message", message}};
    if (track)
        details.emplace("track", *track);
    if (clip)
        details.emplace("clip", *clip);
    return details;
}

}  // namespace

Events dispatch(const Envelope& request, const Token& token, const JobServices& services) {
    // The handler for std::bad_alloc has to stand first: it derives from std::exception, so the
    // general handler would otherwise take it and send its bare what() text.
    try {
        // An inspection and a preflight fit their own answers (see inspect and preflightAnswer).
        Events events = dispatchByType(request, token, services);
        // Fitting these two again would lack the number of missing files, which is known only
        // where the answer was built.
        if (request.type == "inspect" || request.type == "preflight")
            return events;
        // Done inside the try block, so an error thrown while fitting also becomes a failure
        // answer.
        return EngineAnswerFitting::fitToLineLimit(std::move(events));
    } catch (const std::bad_alloc&) {
        // Loads name their file and step themselves; this covers the rest.
        return failureEvents(request.requestID, "request-failed",
                             "The engine ran out of memory while answering this request.");
    } catch (const std::exception& error) {
        return failureEvents(request.requestID, "request-failed", error.what());
    } catch (...) {
        // Reached by a thrown object that is not a std::exception; it offers no text to read,
        // hence the fixed message.
        return failureEvents(request.requestID, "request-failed", "The engine request failed.");
    }
}

// An empty string is accepted here, unlike in readSearchFolders, and the file system is not
// consulted.
std::filesystem::path requiredPath(const Object& payload, std::string_view key) {
    const Value* value = VantrelEngineProtocol::member(payload, key);
    if (!value || !value->asString() || !namesAFile(*value->asString()))
        throw DispatchError::invalidOptions(payloadPath(key),
                                            value ? "(expected a path: a string without NUL)" : "(missing)");
    return std::filesystem::path(*value->asString());
}

std::vector<std::filesystem::path> readSearchFolders(const Object& payload) {
    const Value* value = VantrelEngineProtocol::member(payload, "searchFolders");
    if (!value || !value->asArray())
        throw DispatchError::invalidOptions(payloadPath("searchFolders"), value ? "(expected an array)" : "(missing)");
    std::vector<std::filesystem::path> folders;
    for (const Value& element : *value->asArray()) {
        // Each accepted element adds one folder, so folders.size() is the index of the element at
        // hand: after two good entries, a bad third is reported as "$.searchFolders[2]". An empty
        // array is valid and yields no folders.
        if (!element.asString() || element.asString()->empty() || !namesAFile(*element.asString()))
            throw DispatchError::invalidOptions(payloadPath("searchFolders") + "[" + std::to_string(folders.size()) + "]",
                                                "(expected a folder path: a non-empty string without NUL)");
        folders.emplace_back(*element.asString());
    }
    return folders;
}

RelinkMatchKey readMatchKey(const Object& payload) {
    const Value* value = VantrelEngineProtocol::member(payload, "matchKey");
    // A missing value, a value that is not a string and an unknown text all end as nullopt; the
    // value pointer then decides which message fits.
    const std::optional<RelinkMatchKey> key =
        value && value->asString() ? relinkMatchKeyFromRawText(*value->asString()) : std::nullopt;
    if (!key)
        throw DispatchError::invalidOptions(payloadPath("matchKey"),
                                            value ? "(expected \"name\", \"fileID\" or \"nameAndID\")" : "(missing)");
    return *key;
}

// An empty list gives an empty array, so the key stays in the answer.
Value stringListValue(const std::vector<std::string>& texts) {
    return Value(Array(texts.begin(), texts.end()));
}

namespace {

// The bytes of the answer's entry of an item that has no texts and no candidates.
std::size_t emptyRelinkItemBytes() {
    // Measured on a real encoded entry instead of written as a number, so it follows
    // relinkItemPayload when the keys change. The static local is computed once, on first use.
    static const std::size_t bytes = VantrelEngineProtocol::encodeValue(Value(relinkItemPayload({}))).size();
    return bytes;
}

// Obtained as a difference: an item with one empty candidate, encoded, minus the same item without
// it. What remains is the candidate's braces, keys and flags. A lone candidate needs no comma, so
// separators are not in the figure.
std::size_t emptyCandidateBytes() {
    static const std::size_t bytes = [] {
        EngineRelinkItem item;
        item.candidates.emplace_back();
        return VantrelEngineProtocol::encodeValue(Value(relinkItemPayload(std::move(item)))).size() -
               emptyRelinkItemBytes();
    }();
    return bytes;
}

// listed must not exceed the number of missing files, as the loop indexes without a check. Entries
// are taken from the front; those behind listed are dropped together with the summary.
Object summaryPayloadOf(EngineReadSummary summary, std::size_t listed) {
    Array missing;
    missing.reserve(listed);
    for (std::size_t i = 0; i < listed; ++i)
        missing.emplace_back(relinkItemPayload(std::move(summary.missingMedia[i])));
    // The list is emplaced after the brace list, which would copy it.
    Object payload{
        {"sourceFormat", std::move(summary.sourceFormat)},
        {"sampleRate", summary.sampleRate},
        {"trackCount", summary.trackCount},
        {"audioTrackCount", summary.audioTrackCount},
        {"midiTrackCount", summary.midiTrackCount},
        {"audioClipCount", summary.audioClipCount},
        {"midiClipCount", summary.midiClipCount},
        {"videoClipCount", summary.videoClipCount},
        {"fadeCount", summary.fadeCount},
        {"volumePointCount", summary.volumePointCount},
        {"poolFileCount", summary.poolFileCount},
        {"markerCount", summary.markerCount},
        {"tempoPointCount", summary.tempoPointCount},
        {"meterPointCount", summary.meterPointCount},
        {"unavailableMediaCount", summary.unavailableMediaCount},
        {"versionsTakesConflict", summary.versionsTakesConflict},
    };
    payload.emplace("missingMedia", std::move(missing));
    if (summary.sourceApp)
        payload.emplace("sourceApp", *summary.sourceApp);
    if (summary.sourceContainer)
        payload.emplace("sourceContainer", *summary.sourceContainer);
    if (summary.bitDepth)
        payload.emplace("bitDepth", *summary.bitDepth);
    if (summary.frameRate)
        payload.emplace("frameRate", *summary.frameRate);
    return payload;
}

}  // namespace

Object summaryPayload(EngineReadSummary summary) {
    // Read in a statement of its own: inside the call, the summary could be moved into the
    // parameter before its size is read, and listed would then be 0.
    const std::size_t listed = summary.missingMedia.size();
    return summaryPayloadOf(std::move(summary), listed);
}

Object summaryPayloadWithin(EngineReadSummary summary) {
    // This reference is good only until the summary is moved in the return statement. The lambda
    // measures entries by index, so no payload is built for an entry that is not listed.
    const std::vector<EngineRelinkItem>& items = summary.missingMedia;
    const std::size_t listed =
        EngineAnswerFitting::entriesThatMayFit(items.size(), [&](std::size_t i) { return relinkItemLeastBytes(items[i]); });
    return summaryPayloadOf(std::move(summary), listed);
}

// Adds up sizes without encoding anything, which keeps it cheap on long lists. An identity of 4
// bytes, a name of 8, a kind of 5 and one candidate with a path of 20 give the two measured empty
// sizes plus 37.
std::size_t relinkItemLeastBytes(const EngineRelinkItem& item) {
    // A text is written as it is or longer: escapes and replacement characters
    // take more bytes than what they stand for.
    std::size_t bytes = emptyRelinkItemBytes() + item.identity.size() + item.name.size() + item.kind.size();
    for (const EngineRelinkCandidate& candidate : item.candidates)
        bytes += emptyCandidateBytes() + candidate.path.size();
    return bytes;
}

Object relinkItemPayload(EngineRelinkItem item) {
    Array candidates;
    candidates.reserve(item.candidates.size());
    for (EngineRelinkCandidate& candidate : item.candidates) {
        // The flags cost nothing to copy, so they may stand in a brace list; the path is emplaced
        // afterwards so that it can be moved.
        Object fields{{"matchedByID", candidate.matchedByID},
                      {"matchedByName", candidate.matchedByName},
                      {"formatMatches", candidate.formatMatches}};
        fields.emplace("path", std::move(candidate.path));
        candidates.emplace_back(std::move(fields));
    }
    // Emplaced one by one: a brace list would copy the texts.
    Object payload;
    payload.emplace("identity", std::move(item.identity));
    payload.emplace("name", std::move(item.name));
    payload.emplace("kind", std::move(item.kind));
    // An item without candidates still gets this key, with an empty array, and
    // emptyRelinkItemBytes counts it that way.
    payload.emplace("candidates", std::move(candidates));
    return payload;
}

Events preflightAnswer(std::string_view requestID, EngineReadPreflight answer) {
    const std::size_t missing = answer.summary.missingMedia.size();
    Events events;
    // Two findings take three events, the result being the third, and leave room for a fourth.
    events.reserve(answer.diagnostics.size() + 2);  // the findings, the result and a warning when it is cut
    for (const EngineReadDiagnostic& diagnostic : answer.diagnostics)
        events.push_back(preflightDiagnosticEvent(requestID, diagnostic));
    // Only the summary is moved out of the answer; its diagnostics stay whole and can be counted
    // on the next line.
    Object details = summaryPayloadWithin(std::move(answer.summary));
    details.emplace("diagnosticCount", static_cast<std::int64_t>(answer.diagnostics.size()));
    events.push_back(successResult(requestID, std::nullopt, std::nullopt, std::move(details)));
    return EngineAnswerFitting::fitToLineLimit(std::move(events), {{"missingMedia", missing}});
}

// The code is the same for each finding, so the host tells findings apart by the category in the
// details.
Envelope preflightDiagnosticEvent(std::string_view requestID, const EngineReadDiagnostic& diagnostic) {
    return Envelope{.requestID = std::string(requestID),
                    .type = "diagnostic",
                    .payload = {{"severity", rawText(diagnostic.severity)},
                                {"code", "preflight"},
                                {"details", diagnosticDetails(diagnostic.category, diagnostic.message,
                                                              diagnostic.track, diagnostic.clip)}}};
}

// Has the same shape as preflightDiagnosticEvent, since both go through diagnosticDetails; the
// host can read the two alike and tell them apart by the code.
Envelope reportEntryEvent(std::string_view requestID, const ConversionReportEntry& entry, std::string_view code) {
    return Envelope{.requestID = std::string(requestID),
                    .type = "diagnostic",
                    .payload = {{"severity", rawText(entry.severity)},
                                {"code", code},
                                {"details", diagnosticDetails(entry.category, entry.message, entry.trackName,
                                                              entry.clipName)}}};
}

}  // namespace EngineProtocolDispatcher
