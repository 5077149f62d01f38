#pragma once

#include "VantrelCore/Codec/QRBError.h"
#include "VantrelCore/Codec/QRBSemanticValidator.h"
#include "VantrelCore/Codec/QRBSerializationVersions.h"
#include "VantrelCore/Model/QRBSession.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The text form of the QRB document: a JSON object with "qrb" (format version
// 3, or 4 when a surround panner carries a source state), "session" and, when
// given, "audioDir". Every object's keys are sorted; the text is a fixed point
// of decode and encode, which the tests and the fuzzer check for the encoder,
// and the interchange hop proves for every document it writes (encodesAgainTo).
namespace QRBSerialization {

// What a document holds.
struct QRBDocument {
    QRBSession session;
    std::optional<std::string> audioDir;  // the audio folder exactly as written
};

// Returns the canonical text of the session: validates ranges and references,
// normalises the tempo map of a copy and renders with sorted keys (indented
// when `prettyPrinted`). Throws QRBError (validator faults, nonFiniteNumber) or
// JSONError. The caller's session is never changed.
std::string encode(const QRBSession& session, const std::optional<std::string>& audioDir,
                   bool prettyPrinted = true);

// Receives a text in pieces, in order; a piece is valid during the call only.
using TextSink = std::function<void(std::string_view piece)>;
// Called now and then while a text is compared (encodesTo), with the number of
// its bytes compared so far.
using ReadProgress = std::function<void(std::size_t passed)>;
// Called while a text is decoded, each time the reading has moved on by about
// four megabytes: `doneWith` bytes at its start the reading will not look at
// again (a caller holding the text in pages may let them go), `reached` the
// bytes read so far. Between two calls, and before the first, the reading moves
// on by at most four megabytes and one token: a caller that reads the text in
// as it goes keeps that far ahead. Bytes not read in yet are best zeros: no
// document holds a NUL byte, so the decode then fails instead of misreading.
using DecodeProgress = std::function<void(std::size_t doneWith, std::size_t reached)>;
// Reads the next bytes of a text into `into`, up to `wanted`; fewer only at the
// text's end.
using TextSource = std::function<std::size_t(char* into, std::size_t wanted)>;

// encode's text, handed to `sink` in pieces of about a megabyte as it is
// rendered, so that it is never held whole; the same checks, throws and bytes.
// A throw can come after some pieces were handed on.
void encodeInto(const QRBSession& session, const std::optional<std::string>& audioDir, bool prettyPrinted,
                const TextSink& sink);

// True when encoding the decoded document again gives `text` byte for byte,
// where `text` is encode(session, audioDir, prettyPrinted) and `decoded` is
// decode(text). Equal sessions encode alike, so when decoding gave back the
// session as encode rendered it (its session tempo folded into a normalised
// map) and the same audio folder, that comparison is the proof; otherwise (a
// field the document does not carry, such as unknownFrameRateCode) the decoded
// session is validated as encode would and rendered against `text`. Throws
// what encode throws for the decoded session.
bool encodesAgainTo(const QRBDocument& decoded, const QRBSession& session, const std::optional<std::string>& audioDir,
                    bool prettyPrinted, std::string_view text);

// decode(text) and encodesAgainTo in one reading, for a caller that gives the
// session up, where `text` is encode(session, audioDir, prettyPrinted): each
// track of the session, and each of its lists read straight into records (pool
// files, markers, MIDI sources ...), is compared with what the text gives as
// soon as that is read, and let go of, so that the two sessions are never held
// whole side by side and the decoded one is not rendered again. `encodesAgain`
// tells whether encoding the decoded document gives `text` byte for byte
// (where anything differs, the decoded session is rendered against `text`, as
// encodesTo does). Throws what decode throws, and what encode throws for the
// decoded session; a document that comes back as the session is not validated
// again for its references, which encode(session) validated.
struct ProvedDocument {
    QRBDocument document;
    bool encodesAgain = false;
};
ProvedDocument decodeProving(std::string_view text, QRBSession&& session, const std::optional<std::string>& audioDir,
                             bool prettyPrinted);

// decodeProving's reading and comparison without its render, for a caller
// that reads the text in as it is decoded (`progress`, as decode takes it)
// and so cannot render against it afterwards: `asEncoded` tells whether the
// decoded document came back as the session and audio folder `text` was
// encoded from (encoding it then gives `text` byte for byte); where it did
// not, the caller proves it against the text (encodesTo). The session is let
// go of part by part as decodeProving lets go of it, and is empty after.
// Throws what decode throws; the reference validation decode runs is left out
// only for a document that came back as the session, which encode validated.
struct ComparedDocument {
    QRBDocument document;
    bool asEncoded = false;
};
ComparedDocument decodeComparing(std::string_view text, const DecodeProgress& progress, QRBSession&& session,
                                 const std::optional<std::string>& audioDir);

// Called while a text still being written is decoded (decodeComparingAsWritten),
// each time the reading has moved on by about four megabytes, with the bytes
// read so far: returns how many bytes of the text are written now, more than
// those unless they are the whole text. Between two calls the reading moves on
// by at most four megabytes and one token, and never reads past the bytes the
// last call (or the start) gave.
using TextWritten = std::function<std::size_t(std::size_t reached)>;

// decodeComparing of a text that is still being written at `text`, for a
// caller that decodes it as it is rendered: `written` bytes of it are there at
// the start, and the reading looks only at bytes `more` says are there. The
// writer must be done reading the session's tempo when the reading starts (a
// document's first bytes come after encode took it), and with each part of the
// session by the time its text is written, which the reading then compares and
// lets go of. A reading that reaches the end of the bytes written before the
// text is whole fails, as decode fails for a text cut there (the caller
// decodes the whole text again for the fault's words); where a document's end
// meets that end, `more` is asked once more, and the reading ends only where
// it gives no more bytes.
ComparedDocument decodeComparingAsWritten(const char* text, std::size_t written, const TextWritten& more,
                                          QRBSession&& session, const std::optional<std::string>& audioDir);

// True when encoding the decoded document gives `text` byte for byte, proved
// without the session `text` was encoded from: the decoded session is
// validated as encode would and rendered against `text`, without holding a
// second text. For a caller that let go of that session to hold less. Throws
// what encode throws for the decoded session.
bool encodesTo(const QRBDocument& decoded, bool prettyPrinted, std::string_view text,
               const ReadProgress& progress = nullptr);
// The same, the text read from `text` piece by piece as the rendering goes
// (from a file, say): false as soon as a piece differs, and when the source
// ends before the rendering or goes on after it.
bool encodesTo(const QRBDocument& decoded, bool prettyPrinted, const TextSource& text);

// Returns the session and audio folder of QRB text: parses it, checks the top
// level and the version, runs the three schema passes, maps the session,
// refuses version-4 content in version 3, normalises the tempo map and runs the
// reference validation. The text is read once; a faulty document reports the
// fault that these steps, each over the whole document in its order, meet
// first. Throws JSONError for text that is not JSON, else QRBError. With
// `progress`, a decode that throws may have read bytes the caller let go or
// had not read in: decode the whole text again for the fault's words.
QRBDocument decode(std::string_view text, const DecodeProgress& progress = nullptr);
QRBDocument decode(std::span<const std::byte> text);

// Returns the text of the session as it stands (no validation, no
// normalisation); the version is chosen by requiresVersion4. Throws
// QRBError::nonFiniteNumber for a NaN or infinity, JSONError for text that is not UTF-8.
std::string renderDocument(const QRBSession& session, const std::optional<std::string>& audioDir,
                           bool prettyPrinted);

// True when a track's surround panner, or the panner of a track's send, carries a source state.
bool requiresVersion4(const QRBSession& session);

// Folds the session's own tempo into the tempo map and clears it: drops points
// with a negative tick or a bpm that is not finite and positive, sorts by tick
// (stable), and starts the map at tick 0.
void normalizeTempoMap(QRBSession& session);

}  // namespace QRBSerialization

// The session with the model defaults, from which every import adapter starts.
QRBSession makeDefaultQRBSession();
