#pragma once

#include "VantrelCore/Model/QRBSession.h"
#include "VantrelCore/Platform/VantrelError.h"
#include "VantrelQRBBoundary/QRBSemanticAudit.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

class ConversionCancellationToken;

// Hands a QRB document from the source side to the target side through a file,
// proving on the way that nothing was lost: encode, write durably, read back,
// compare the size and the bytes (or, for a text not held whole, a keyed
// checksum of them), decode, and require that encoding the decoded document
// again gives the same bytes (QRBSerialization::encodesAgainTo). The receipt's
// digests are the SHA-256 of the text, taken once.
namespace QRBFileHop {

// The facts of one successful hop. The field names are the JSON keys.
struct Receipt {
    std::int64_t qrbVersion = 0;             // the "qrb" version the document was written in
    std::string carrierName{};               // the hop file's name, without its folder
    std::int64_t encodedBytes = 0;
    std::int64_t persistedBytes = 0;
    std::string encodedSHA256{};
    std::string persistedSHA256{};
    std::string decodedCanonicalSHA256{};
    bool byteExactCanonicalRoundTrip = false;
    QRBSemanticAudit::Comparison semanticComparison{};
    friend bool operator==(const Receipt&, const Receipt&) = default;
};

struct Result {
    QRBSession session{};                    // as decoded from the persisted file
    std::optional<std::string> audioDir{};   // as decoded from the persisted file
    std::filesystem::path hopFile{};
    Receipt receipt{};
};

// A failure of the hop itself. Failures of the file layer, the encoder and the
// decoder pass through with their own types.
struct HopError : VantrelError {
    enum class Code {
        destinationExists,
        temporaryFileNotCreated,
        temporaryFileNotWritten,
        persistedByteCountChanged,
        persistedDigestChanged,
        canonicalDigestChanged,
        destinationNotReadable,
    };
    // "QRB file-hop destination already exists: <path>"
    static HopError destinationExists(const std::string& path);
    // "Could not create QRB temporary file: <path>"
    static HopError temporaryFileNotCreated(const std::string& path);
    // "Could not write QRB temporary file: <path>"
    static HopError temporaryFileNotWritten(const std::string& path);
    // "QRB persisted byte count changed: <actual>, expected <expected>"
    static HopError persistedByteCountChanged(std::int64_t expected, std::int64_t actual);
    // "QRB persisted SHA-256 changed: <actual>, expected <expected>"
    static HopError persistedDigestChanged(const std::string& expected, const std::string& actual);
    // "QRB decode/encode canonical SHA-256 changed: <actual>, expected <expected>"
    static HopError canonicalDigestChanged(const std::string& expected, const std::string& actual);
    // "Could not reopen QRB file-hop destination for reading back: <path>" or
    // "Could not measure QRB file-hop destination: <path>"
    static HopError destinationNotReadable(const std::string& path, bool opened);

    Code code;
    std::string path{};       // the file concerned, for the path cases
    std::string expected{};   // count or digest, as printed
    std::string actual{};

private:
    HopError(Code code, const std::string& message) : VantrelError(message), code(code) {}
};

// Writes the session as the compact canonical document at `destination` (which
// must not exist yet; its folder is created), reads it back and audits it.
// Returns the session and audio folder decoded from the file. Throws HopError,
// the file layer's failures, the encoder's and decoder's errors, or
// ConversionCancellationError (tested between the steps when a token is given).
// A failure after the file was written deletes it again: the file holds the
// whole session and absolute media paths and must not stay behind.
Result hop(const QRBSession& session, const std::optional<std::string>& audioDir,
           const std::filesystem::path& destination, const ConversionCancellationToken* cancellation = nullptr);
// The same hop for a caller that has no further use for the session: it is
// let go of part by part as the file is decoded, each part as soon as the
// decoded one is compared with it, so that the hop never holds two sessions,
// and the document's text is never held whole: it is written piece by piece as
// it is rendered, and read back into memory of its own whose pages are let go
// behind the reading. The text is digested once, as it is written; the file's
// bytes are checked against it by length and by a keyed checksum of both (a
// file that differs is digested for the error). A decoded session that came
// back as the session encodes to the file's text as the session did; any other
// is proved by rendering it against the file's text (QRBSerialization::encodesTo).
// Same file, receipt and result as the hop above.
Result hop(QRBSession&& session, const std::optional<std::string>& audioDir, const std::filesystem::path& destination,
           const ConversionCancellationToken* cancellation = nullptr);

// The hop's proof without its file, for the read-only jobs, which write
// nothing: the session is rendered as the hop would write it, the text is
// decoded, and encoding the decoded document must give the text again byte for
// byte, proved while decoding against the session, which is let go of part by
// part (QRBSerialization::decodeProving). Returns the decoded
// session and audio folder; no hop file. The receipt has the text's size and
// the counts of both sides, and no carrier or digests, since nothing was
// persisted to be compared (the comparison is still equivalent). Throws the
// encoder's and decoder's errors, HopError::canonicalDigestChanged (with the
// digests of both texts) when the proof fails, or ConversionCancellationError.
Result audit(QRBSession&& session, const std::optional<std::string>& audioDir,
             const ConversionCancellationToken* cancellation = nullptr);

// Returns the whole content of the file (64-bit sizes). Throws HopError
// (destinationNotReadable, persistedByteCountChanged).
std::string readBack(const std::filesystem::path& file);

// The SHA-256 of the bytes as 64 lower-case hexadecimal characters.
std::string sha256Hex(std::span<const std::byte> bytes);
std::string sha256Hex(std::string_view bytes);

nlohmann::json toJSON(const Receipt& receipt);
// Reads what toJSON writes; a missing or mistyped member keeps its default.
Receipt receiptFromJSON(const nlohmann::json& object);

}  // namespace QRBFileHop
