#include "VantrelQRBBoundary/QRBFileHop.h"

#include "VantrelQRBBoundary/detail/QRBFileHopSteps.h"
#include "VantrelQRBBoundary/detail/QRBPersistedDocument.h"
#include "VantrelQRBBoundary/detail/QRBTextBlock.h"
#include "VantrelQRBBoundary/detail/QRBTextChecksum.h"
#include "VantrelQRBBoundary/detail/QRBTextRenderedAhead.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Platform/PlatformAtomicReplace.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/PlatformFileSystem.h"
#include "VantrelCore/Platform/PlatformMemory.h"
#include "VantrelCore/Platform/PlatformScratchFiles.h"
#include "VantrelCore/Codec/QRBSerialization.h"
#include "VantrelCore/Platform/SHA256Digest.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace QRBFileHop {

using nlohmann::json;

// --- Errors -------------------------------------------------------------------

HopError HopError::destinationExists(const std::string& path) {
    HopError error(Code::destinationExists, "QRB file-hop destination already exists: " + path);
    error.path = path;
    return error;
}

HopError HopError::temporaryFileNotCreated(const std::string& path) {
    HopError error(Code::temporaryFileNotCreated, "Could not create QRB temporary file: " + path);
    error.path = path;
    return error;
}

HopError HopError::temporaryFileNotWritten(const std::string& path) {
    HopError error(Code::temporaryFileNotWritten, "Could not write QRB temporary file: " + path);
    error.path = path;
    return error;
}

HopError HopError::persistedByteCountChanged(std::int64_t expected, std::int64_t actual) {
    HopError error(Code::persistedByteCountChanged, "QRB persisted byte count changed: " + std::to_string(actual) +
                                                        ", expected " + std::to_string(expected));
    error.expected = std::to_string(expected);
    error.actual = std::to_string(actual);
    return error;
}

HopError HopError::persistedDigestChanged(const std::string& expected, const std::string& actual) {
    HopError error(Code::persistedDigestChanged, "QRB persisted SHA-256 changed: " + actual + ", expected " + expected);
    error.expected = expected;
    error.actual = actual;
    return error;
}

HopError HopError::canonicalDigestChanged(const std::string& expected, const std::string& actual) {
    HopError error(Code::canonicalDigestChanged,
                   "QRB decode/encode canonical SHA-256 changed: " + actual + ", expected " + expected);
    error.expected = expected;
    error.actual = actual;
    return error;
}

HopError HopError::destinationNotReadable(const std::string& path, bool opened) {
    HopError error(Code::destinationNotReadable,
                   (opened ? "Could not measure QRB file-hop destination: "
                           : "Could not reopen QRB file-hop destination for reading back: ") +
                       path);
    error.path = path;
    return error;
}

// --- Digests --------------------------------------------------------------------

std::string sha256Hex(std::string_view bytes) { return SHA256Digest::hex(bytes); }

std::string sha256Hex(std::span<const std::byte> bytes) {
    return sha256Hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// --- Reading back -----------------------------------------------------------------

std::string readBack(const std::filesystem::path& file) {
    const std::string pathText = file.string();
    PlatformFileIO::UniqueFile stream(PlatformFileIO::openFile(file, "rb"));
    if (!stream) {
        throw HopError::destinationNotReadable(pathText, false);
    }
    const std::int64_t size = detail::measure(stream.get(), pathText);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    const std::size_t read = std::fread(bytes.data(), 1, bytes.size(), stream.get());
    if (read != bytes.size()) {
        throw HopError::persistedByteCountChanged(static_cast<std::int64_t>(size), static_cast<std::int64_t>(read));
    }
    return bytes;
}

namespace detail {

std::int64_t measure(std::FILE* stream, const std::string& path) {
    // 64-bit positions: a document of 2 GiB or more is measured like any other.
    static_assert(sizeof(off_t) == 8);
    if (::fseeko(stream, 0, SEEK_END) != 0) {
        throw HopError::destinationNotReadable(path, true);
    }
    const off_t size = ::ftello(stream);
    if (size < 0 || ::fseeko(stream, 0, SEEK_SET) != 0) {
        throw HopError::destinationNotReadable(path, true);
    }
    return static_cast<std::int64_t>(size);
}

}  // namespace detail

namespace {

// --- Writing ----------------------------------------------------------------------

// Thrown where a reading of a text as it is written cannot go on.
struct TextStopped {};

// Deletes a file when the scope is left by an exception, unless released.
class DeleteOnFailure {
public:
    explicit DeleteOnFailure(std::filesystem::path path) : path_(std::move(path)) {}
    DeleteOnFailure(const DeleteOnFailure&) = delete;
    DeleteOnFailure& operator=(const DeleteOnFailure&) = delete;
    ~DeleteOnFailure() {
        if (armed_) {
            PlatformFileSystem::deleteFileIfPresent(path_);
        }
    }
    void release() { armed_ = false; }

private:
    std::filesystem::path path_;
    bool armed_ = true;
};

// Makes a text by handing it to the sink in pieces.
using TextProducer = std::function<void(const QRBSerialization::TextSink& sink)>;

// Writes the text `produce` makes under a fresh temporary sibling, piece by
// piece as it comes, flushed and synced, and moves it onto the destination;
// the temporary never survives a failure, the producer's own included.
void writeDurably(const TextProducer& produce, const std::filesystem::path& destination) {
    const std::filesystem::path temporary = PlatformFileIO::temporarySiblingPath(destination);
    const std::string temporaryText = temporary.string();
    const PlatformScratchFiles::Registration scratch(temporary);
    // "x": the fresh name must not be anyone else's file.
    PlatformFileIO::UniqueFile stream(PlatformFileIO::openFile(temporary, "wbx"));
    if (!stream) {
        throw HopError::temporaryFileNotCreated(temporaryText);
    }
    DeleteOnFailure cleanup(temporary);
    produce([&](std::string_view piece) {
        if (std::fwrite(piece.data(), 1, piece.size(), stream.get()) != piece.size()) {
            throw HopError::temporaryFileNotWritten(temporaryText);
        }
    });
    if (std::fflush(stream.get()) != 0 || ::fsync(::fileno(stream.get())) != 0) {
        throw HopError::temporaryFileNotWritten(temporaryText);
    }
    if (std::fclose(stream.release()) != 0) {
        throw HopError::temporaryFileNotWritten(temporaryText);
    }
    PlatformAtomicReplace::replaceItem(temporary, destination);
    cleanup.release();
}

void writeDurably(const std::string& bytes, const std::filesystem::path& destination) {
    writeDurably([&](const QRBSerialization::TextSink& sink) { sink(bytes); }, destination);
}

}  // namespace

// Read in pieces into one small buffer: the document is not held a second time
// when, as almost always, the bytes came back as written.
bool detail::holdsExactly(const std::filesystem::path& file, std::string_view expected) {
    const std::string pathText = file.string();
    PlatformFileIO::UniqueFile stream(PlatformFileIO::openFile(file, "rb"));
    if (!stream) {
        throw HopError::destinationNotReadable(pathText, false);
    }
    if (detail::measure(stream.get(), pathText) != static_cast<std::int64_t>(expected.size())) {
        return false;
    }
    std::vector<char> piece(std::size_t{1} << 20);
    std::size_t compared = 0;
    while (compared < expected.size()) {
        const std::size_t wanted = std::min(piece.size(), expected.size() - compared);
        const std::size_t read = std::fread(piece.data(), 1, wanted, stream.get());
        if (read != wanted || std::string_view(piece.data(), read) != expected.substr(compared, read)) {
            return false;
        }
        compared += read;
    }
    return true;
}

namespace {

// Reads the persisted document back: nothing when the file holds exactly the
// expected text, else the file's bytes.
using PersistedCheck =
    std::function<std::optional<std::string>(const std::filesystem::path& file, const std::string& expected)>;

Result hopThrough(const QRBSession& session, const std::optional<std::string>& audioDir,
                  const std::filesystem::path& destination, const PersistedCheck& readPersisted,
                  const ConversionCancellationToken* cancellation);

Result hopLettingGo(QRBSession& session, const std::optional<std::string>& audioDir,
                    const std::filesystem::path& destination, const ConversionCancellationToken* cancellation,
                    const detail::AfterWrite& afterWrite, const detail::AfterWrite& afterRead);

std::optional<Result> hopWritingAhead(QRBSession& session, const std::optional<std::string>& audioDir,
                                      const std::filesystem::path& destination,
                                      const ConversionCancellationToken* cancellation,
                                      const detail::HopThreading& threading);

std::optional<std::string> readPersistedUnlessExact(const std::filesystem::path& file, const std::string& expected) {
    if (detail::holdsExactly(file, expected)) {
        return std::nullopt;
    }
    return readBack(file);
}

void testCancellation(const ConversionCancellationToken* cancellation) {
    if (cancellation != nullptr) {
        cancellation->throwIfCancelled();
    }
}

// The "qrb" version the document of the session was written in.
std::int64_t versionOf(const QRBSession& session) {
    return QRBSerialization::requiresVersion4(session) ? QRBSerialization::maximumVersion
                                                       : QRBSerialization::currentVersion;
}

// The result of a hop that passed every check: the file stays.
Result finished(QRBSerialization::QRBDocument&& decoded, const std::filesystem::path& destination, Receipt&& receipt,
                DeleteOnFailure& removeDocument) {
    receipt.qrbVersion = versionOf(decoded.session);
    receipt.carrierName = destination.filename().string();
    receipt.byteExactCanonicalRoundTrip = true;
    removeDocument.release();
    return Result{.session = std::move(decoded.session),
                  .audioDir = std::move(decoded.audioDir),
                  .hopFile = destination,
                  .receipt = std::move(receipt)};
}

std::size_t clipsOf(const QRBSession& session) {
    std::size_t clips = 0;
    for (const QRBTrack& track : session.tracks) {
        clips += track.clips.size() + track.midiClips.size();
    }
    return clips;
}

// Room for the text of a large session, as its records suggest, with a
// margin: a text that outgrows it (where an audit's block cannot grow in
// place, or a hop's reading has no memory for it) is decoded again once whole.
std::size_t estimatedTextBytes(const QRBSession& session) {
    const std::size_t records = clipsOf(session) + session.poolFiles.size() + session.markers.size();
    return records * 2048 + session.tracks.size() * 32768 + detail::TextBlock::kFirstRoom;
}

// Room for the text a hop writes of a large session: as for the audit, and
// the events of its MIDI sources, which may be most of a MIDI session's text.
// A text that outgrows it is read again from the file once written.
std::size_t hopTextBytes(const QRBSession& session) {
    std::size_t events = 0;
    for (const QRBMIDISource& source : session.midiSources) {
        events += 4 + source.notes.size() + source.controllers.size() + source.sysex.size();
    }
    return estimatedTextBytes(session) + events * 96;
}

QRBSemanticAudit::Snapshot snapshotOf(const std::string& sha256, std::int64_t bytes, const QRBSession& session) {
    return {.sha256 = sha256,
            .bytes = bytes,
            .tracks = static_cast<std::int64_t>(session.tracks.size()),
            .poolFiles = static_cast<std::int64_t>(session.poolFiles.size()),
            .midiSources = static_cast<std::int64_t>(session.midiSources.size()),
            .markerLanes = static_cast<std::int64_t>(session.markerLanes.size())};
}

}  // namespace

// --- The hop ----------------------------------------------------------------------

Result hop(const QRBSession& session, const std::optional<std::string>& audioDir,
           const std::filesystem::path& destination, const ConversionCancellationToken* cancellation) {
    return hopThrough(session, audioDir, destination, readPersistedUnlessExact, cancellation);
}

Result hop(QRBSession&& session, const std::optional<std::string>& audioDir, const std::filesystem::path& destination,
           const ConversionCancellationToken* cancellation) {
    return detail::hopLettingGo(std::move(session), audioDir, destination, cancellation, detail::HopThreading{});
}

Result detail::hopLettingGo(QRBSession&& session, const std::optional<std::string>& audioDir,
                            const std::filesystem::path& destination, const ConversionCancellationToken* cancellation,
                            const HopThreading& threading) {
    testCancellation(cancellation);
    if (std::thread::hardware_concurrency() >= 2 && clipsOf(session) >= threading.fromClips) {
        if (PlatformFileSystem::fileExists(destination)) {
            throw HopError::destinationExists(destination.string());
        }
        if (destination.has_parent_path()) {
            PlatformFileSystem::createDirectories(destination.parent_path());
        }
        if (std::optional<Result> result = hopWritingAhead(session, audioDir, destination, cancellation, threading)) {
            return std::move(*result);
        }
    }
    return QRBFileHop::hopLettingGo(session, audioDir, destination, cancellation, nullptr, nullptr);
}

Result detail::hopLettingGo(QRBSession&& session, const std::optional<std::string>& audioDir,
                            const std::filesystem::path& destination, const AfterWrite& afterWrite,
                            const AfterWrite& afterRead) {
    return QRBFileHop::hopLettingGo(session, audioDir, destination, nullptr, afterWrite, afterRead);
}

Result detail::hop(const QRBSession& session, const std::optional<std::string>& audioDir,
                   const std::filesystem::path& destination, const ReadBack& readBack) {
    return hopThrough(session, audioDir, destination,
                      [&](const std::filesystem::path& file, const std::string& expected) -> std::optional<std::string> {
                          std::string persisted = readBack(file);
                          if (persisted == expected) {
                              return std::nullopt;
                          }
                          return persisted;
                      },
                      nullptr);
}

namespace {

Result hopThrough(const QRBSession& session, const std::optional<std::string>& audioDir,
                  const std::filesystem::path& destination, const PersistedCheck& readPersisted,
                  const ConversionCancellationToken* cancellation) {
    testCancellation(cancellation);
    if (PlatformFileSystem::fileExists(destination)) {
        throw HopError::destinationExists(destination.string());
    }
    if (destination.has_parent_path()) {
        PlatformFileSystem::createDirectories(destination.parent_path());
    }

    Receipt receipt;
    const std::string encoded = QRBSerialization::encode(session, audioDir, false);
    receipt.encodedBytes = static_cast<std::int64_t>(encoded.size());
    receipt.encodedSHA256 = sha256Hex(encoded);
    // What the receipt tells of the session before the hop, taken while it is held.
    receipt.semanticComparison.before = snapshotOf(receipt.encodedSHA256, receipt.encodedBytes, session);
    testCancellation(cancellation);

    // Registered until the caller holds the file (ProductionQRBBoundary keeps its own).
    const PlatformScratchFiles::Registration scratch(destination);
    writeDurably(encoded, destination);
    DeleteOnFailure removeDocument(destination);
    testCancellation(cancellation);

    // Equal bytes have equal digests: a file that holds exactly the encoded
    // text is neither kept a second time nor hashed again.
    const std::optional<std::string> changed = readPersisted(destination, encoded);
    const bool persistedAsEncoded = !changed.has_value();
    const std::string& persisted = persistedAsEncoded ? encoded : *changed;
    receipt.persistedBytes = static_cast<std::int64_t>(persisted.size());
    if (receipt.persistedBytes != receipt.encodedBytes) {
        throw HopError::persistedByteCountChanged(receipt.encodedBytes, receipt.persistedBytes);
    }
    receipt.persistedSHA256 = persistedAsEncoded ? receipt.encodedSHA256 : sha256Hex(persisted);
    if (receipt.persistedSHA256 != receipt.encodedSHA256) {
        throw HopError::persistedDigestChanged(receipt.encodedSHA256, receipt.persistedSHA256);
    }
    testCancellation(cancellation);

    // The persisted bytes are decoded once. Their canonical encoding is the
    // persisted text itself when encoding the decoded document again gives
    // these bytes, which encodesAgainTo proves without a second text; only when
    // it does not is that encoding made, for the digest the error names.
    QRBSerialization::QRBDocument decoded = QRBSerialization::decode(persisted);
    if (!QRBSerialization::encodesAgainTo(decoded, session, audioDir, false, persisted)) {
        const std::string canonical = QRBSerialization::encode(decoded.session, decoded.audioDir, false);
        throw HopError::canonicalDigestChanged(receipt.encodedSHA256, sha256Hex(canonical));
    }
    receipt.decodedCanonicalSHA256 = receipt.persistedSHA256;
    receipt.semanticComparison.after =
        snapshotOf(receipt.decodedCanonicalSHA256, receipt.persistedBytes, decoded.session);

    testCancellation(cancellation);
    return finished(std::move(decoded), destination, std::move(receipt), removeDocument);
}

// The check and proof of a document read back, from the decode of its text
// on: `decoded` is what the decode as it was read gave (nothing where it
// failed), `persisted` the file as read, `written` the checksum of the text
// written into it. The receipt holds the text's size, digest and the session's
// snapshot before the hop.
Result provedReadBack(detail::PersistedDocument& persisted, std::optional<QRBSerialization::ComparedDocument>&& decoded,
                      std::uint64_t written, const std::filesystem::path& destination, Receipt&& receipt,
                      DeleteOnFailure& removeDocument, const ConversionCancellationToken* cancellation) {
    // The check covers the bytes the decode reads: taken as they are read in.
    const auto checkDigest = [&] {
        if (persisted.finishReading() != written) {
            // The pages behind the decode are gone: what the file holds now.
            persisted.readAgain();
            throw HopError::persistedDigestChanged(receipt.encodedSHA256, sha256Hex(persisted.text()));
        }
        receipt.persistedSHA256 = receipt.encodedSHA256;
    };
    if (!decoded) {
        // A file changed since it was written is named as such before any fault
        // of its text; else the text is decoded whole (for a fault, its words).
        checkDigest();
        persisted.readAgain();
        checkDigest();
        decoded = QRBSerialization::ComparedDocument{.document = QRBSerialization::decode(persisted.text())};
    }
    checkDigest();
    persisted.releaseBefore(persisted.text().size());
    testCancellation(cancellation);

    const auto rendersAsTheFile = [&] {
        std::int64_t compared = 0;
        return QRBSerialization::encodesTo(decoded->document, false, [&](char* into, std::size_t wanted) {
            const std::size_t got = persisted.readAt(compared, into, wanted);
            compared += static_cast<std::int64_t>(got);
            return got;
        });
    };
    if (!decoded->asEncoded && !rendersAsTheFile()) {
        // The file itself may have changed since it was read.
        detail::PersistedDocument now(destination, receipt.persistedBytes, persisted.checksumKey());
        if (now.finishReading() != written) {
            throw HopError::persistedDigestChanged(receipt.encodedSHA256, sha256Hex(now.text()));
        }
        const QRBSerialization::QRBDocument& document = decoded->document;
        const std::string canonical = QRBSerialization::encode(document.session, document.audioDir, false);
        throw HopError::canonicalDigestChanged(receipt.encodedSHA256, sha256Hex(canonical));
    }
    receipt.decodedCanonicalSHA256 = receipt.persistedSHA256;
    receipt.semanticComparison.after =
        snapshotOf(receipt.decodedCanonicalSHA256, receipt.persistedBytes, decoded->document.session);
    testCancellation(cancellation);
    return finished(std::move(decoded->document), destination, std::move(receipt), removeDocument);
}

// The hop of a session the caller has given up. Its text is never held whole:
// it is rendered piece by piece into the file as it is digested. The file is
// read back into memory of its own a window ahead of the decode, checked as it
// is read in, and let go behind the decode (a change to the file cannot reach
// bytes read in, and the reading of the rest names it). Each part of the
// decoded session is compared with the session's as soon as it is read, and
// the session's part let go of, so that the two are never held whole side by
// side: a document that came back as the session encodes to the file's text,
// as the session did. Only one that did not is proved by rendering it against
// the file, read piece by piece (QRBSerialization::encodesTo).
Result hopLettingGo(QRBSession& session, const std::optional<std::string>& audioDir,
                    const std::filesystem::path& destination, const ConversionCancellationToken* cancellation,
                    const detail::AfterWrite& afterWrite, const detail::AfterWrite& afterRead) {
    testCancellation(cancellation);
    if (PlatformFileSystem::fileExists(destination)) {
        throw HopError::destinationExists(destination.string());
    }
    if (destination.has_parent_path()) {
        PlatformFileSystem::createDirectories(destination.parent_path());
    }

    Receipt receipt;
    SHA256Digest::Stream encodedDigest;
    // The text is digested once, as it is written. The file is proved to hold
    // it by a keyed checksum of the bytes written and of the bytes read back
    // (equal bytes have equal digests); only a file that does not is digested,
    // for the error that names it.
    const std::uint64_t checksumKey = detail::TextChecksum::randomKey();
    detail::TextChecksum written(checksumKey);
    // Registered until the caller holds the file (ProductionQRBBoundary keeps its own).
    const PlatformScratchFiles::Registration scratch(destination);
    writeDurably(
        [&](const QRBSerialization::TextSink& sink) {
            QRBSerialization::encodeInto(session, audioDir, false, [&](std::string_view piece) {
                testCancellation(cancellation);
                encodedDigest.update(std::as_bytes(std::span<const char>(piece.data(), piece.size())));
                written.update(piece);
                receipt.encodedBytes += static_cast<std::int64_t>(piece.size());
                sink(piece);
            });
        },
        destination);
    DeleteOnFailure removeDocument(destination);
    receipt.encodedSHA256 = encodedDigest.finishHex();
    // What the receipt tells of the session before the hop, taken while it is held.
    receipt.semanticComparison.before = snapshotOf(receipt.encodedSHA256, receipt.encodedBytes, session);
    testCancellation(cancellation);
    if (afterWrite) {
        afterWrite(destination);
    }

    detail::PersistedDocument persisted(destination, receipt.encodedBytes, checksumKey);
    receipt.persistedBytes = receipt.encodedBytes;
    if (afterRead) {
        afterRead(destination);
    }
    // The session's memory, given up as the decoded parts are compared, serves
    // the next decoded parts.
    std::optional<QRBSerialization::ComparedDocument> decoded =
        detail::decodeAsReadComparing(persisted, std::move(session), audioDir);
    session = QRBSession{};
    return provedReadBack(persisted, std::move(decoded), written.value(), destination, std::move(receipt),
                          removeDocument, cancellation);
}

// The writing of a hop's file on a thread of its own, for a reading on the
// calling thread that follows it: the text of the session rendered piece by
// piece into the temporary, digested and checksummed as it goes, synced and
// moved onto the destination. A piece is counted as written once the next one
// is, and the last one once the file is in place: a reading of the counted
// bytes never meets the end of the file before it is synced and named.
class WrittenAhead {
public:
    // Starts writing into `stream` (the temporary's, empty). Throws
    // std::system_error where no thread can be started. The session and the
    // audio folder must outlive the writing.
    WrittenAhead(const QRBSession& session, const std::optional<std::string>& audioDir, PlatformFileIO::UniqueFile stream,
                 std::filesystem::path temporary, std::filesystem::path destination,
                 const ConversionCancellationToken* cancellation, const detail::HopThreading& threading,
                 std::uint64_t checksumKey)
        : stream_(std::move(stream)),
          temporary_(std::move(temporary)),
          destination_(std::move(destination)),
          cancellation_(cancellation),
          threading_(threading),
          checksum_(checksumKey) {
        writer_ = std::thread([this, &session, &audioDir] { write(session, audioDir); });
    }
    ~WrittenAhead() {
        if (writer_.joinable()) {
            writer_.join();
        }
    }
    WrittenAhead(const WrittenAhead&) = delete;
    WrittenAhead& operator=(const WrittenAhead&) = delete;

    struct Written {
        std::size_t bytes = 0;  // counted as written
        bool ended = false;     // the writing is over, well or not
        bool failed = false;
    };
    // Waits until `reached` and the lead are counted as written, or the
    // writing is over.
    Written waitFor(std::size_t reached) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return ended_ || counted_ >= reached + threading_.ahead; });
        return {.bytes = counted_, .ended = ended_, .failed = failure_ != nullptr};
    }

    // Waits for the writing's end and throws what it threw (the encoder's
    // errors, a failed write, cancellation); the file is then in place.
    void finish() {
        writer_.join();
        if (failure_) {
            std::rethrow_exception(failure_);
        }
    }
    // Once finished: the text's size, SHA-256 and checksum.
    std::int64_t bytes() const { return static_cast<std::int64_t>(written_); }
    std::string digestHex() { return digest_.finishHex(); }
    std::uint64_t checksum() const { return checksum_.value(); }

private:
    void write(const QRBSession& session, const std::optional<std::string>& audioDir) {
        const std::string temporaryText = temporary_.string();
        try {
            const int descriptor = ::fileno(stream_.get());
            QRBSerialization::encodeInto(session, audioDir, false, [&](std::string_view piece) {
                testCancellation(cancellation_);
                digest_.update(std::as_bytes(std::span<const char>(piece.data(), piece.size())));
                checksum_.update(piece);
                const std::size_t before = written_;
                writeAll(descriptor, piece, temporaryText);
                written_ += piece.size();
                startWriteBack(descriptor, before, piece.size());
                count(before);
                if (threading_.afterPiece) {
                    threading_.afterPiece(written_);
                }
            });
            if (::fsync(descriptor) != 0) {
                throw HopError::temporaryFileNotWritten(temporaryText);
            }
            if (std::fclose(stream_.release()) != 0) {
                throw HopError::temporaryFileNotWritten(temporaryText);
            }
            PlatformAtomicReplace::replaceItem(temporary_, destination_);
            if (threading_.afterWrite) {
                threading_.afterWrite(destination_);
            }
        } catch (...) {
            const std::lock_guard lock(mutex_);
            failure_ = std::current_exception();
        }
        const std::lock_guard lock(mutex_);
        counted_ = written_;
        ended_ = true;
        changed_.notify_all();
    }

    static void writeAll(int descriptor, std::string_view piece, const std::string& temporaryText) {
        while (!piece.empty()) {
            const ssize_t done = ::write(descriptor, piece.data(), piece.size());
            if (done < 0 && errno == EINTR) {
                continue;
            }
            if (done <= 0) {
                throw HopError::temporaryFileNotWritten(temporaryText);
            }
            piece.remove_prefix(static_cast<std::size_t>(done));
        }
    }

    // Has the system start writing the piece out now, without waiting for it,
    // so that the sync at the end waits for the last pieces only. A hint:
    // where it is not to be had, the sync writes everything.
    static void startWriteBack(int descriptor, std::size_t offset, std::size_t size) {
#ifdef SYNC_FILE_RANGE_WRITE
        ::sync_file_range(descriptor, static_cast<off_t>(offset), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
#else
        (void)descriptor;
        (void)offset;
        (void)size;
#endif
    }

    void count(std::size_t bytes) {
        const std::lock_guard lock(mutex_);
        counted_ = bytes;
        changed_.notify_all();
    }

    PlatformFileIO::UniqueFile stream_;
    const std::filesystem::path temporary_;
    const std::filesystem::path destination_;
    const ConversionCancellationToken* cancellation_;
    const detail::HopThreading& threading_;
    // The writer's own until it ends:
    SHA256Digest::Stream digest_;
    detail::TextChecksum checksum_;
    std::size_t written_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_:
    std::size_t counted_ = 0;
    bool ended_ = false;
    std::exception_ptr failure_;
    std::thread writer_;
};

// Whether `file` (by its name) is the file open as `descriptor`.
bool namesOpenFile(const std::filesystem::path& file, int descriptor) {
    struct stat named {};
    struct stat open {};
    return ::stat(file.c_str(), &named) == 0 && ::fstat(descriptor, &open) == 0 && named.st_dev == open.st_dev &&
           named.st_ino == open.st_ino;
}


}  // namespace

// --- The audit without a file ---------------------------------------------------------

namespace {

// The text encode gives for the session, rendered into a block of its own that
// grows in place (detail::TextBlock): the text is copied once, from the
// encoder's pieces into the block, and held once (a large document's text is
// some tens of megabytes).
void renderInto(detail::TextBlock& text, const QRBSession& session, const std::optional<std::string>& audioDir) {
    QRBSerialization::encodeInto(session, audioDir, false, [&](std::string_view piece) { text.append(piece); });
}

}  // namespace

namespace {

// The proof of a decoded document: it came back as the session, or it renders
// as the text.
Result auditResult(QRBSerialization::ProvedDocument&& proved, std::string_view text, Receipt&& receipt,
                   const ConversionCancellationToken* cancellation) {
    QRBSerialization::QRBDocument& decoded = proved.document;
    testCancellation(cancellation);
    if (!proved.encodesAgain) {
        const std::string canonical = QRBSerialization::encode(decoded.session, decoded.audioDir, false);
        throw HopError::canonicalDigestChanged(sha256Hex(text), sha256Hex(canonical));
    }
    receipt.semanticComparison.after = snapshotOf({}, receipt.encodedBytes, decoded.session);
    receipt.qrbVersion = versionOf(decoded.session);
    receipt.byteExactCanonicalRoundTrip = true;
    testCancellation(cancellation);
    return Result{.session = std::move(decoded.session), .audioDir = std::move(decoded.audioDir), .receipt = std::move(receipt)};
}

// The hop of a large session given up, its file written on a thread of its
// own (WrittenAhead) while the calling thread reads it back and decodes it as
// it is written: the same document, receipt and failures as the hop on one
// thread, its writing, syncing and decoding overlapped. The reading reads only
// bytes counted as written, through a descriptor of its own of the temporary,
// which names it by its final name (it is in place before the reading ends),
// checks them as they come (the checksum of the bytes read against that of
// the bytes written), compares each decoded part with the session's once its
// text is counted (the writing is done with it then) and lets it go. Only a
// reading that went through, of a file still in place under its name and of
// the size written, gives the document; any other (a fault of the text, a
// change to the file, a token longer than the writing's lead, a text longer
// than the room reserved) is done again once the writing is over as the hop on
// one thread does it, from the file as it stands, for the same failure; the
// writing's own failure comes first, as writing before reading meets it.
// Nothing where no thread or memory can be had, before anything was written.
std::optional<Result> hopWritingAhead(QRBSession& session, const std::optional<std::string>& audioDir,
                                      const std::filesystem::path& destination,
                                      const ConversionCancellationToken* cancellation,
                                      const detail::HopThreading& threading) {
    Receipt receipt;
    // The counts of the session before the hop, taken while it is held.
    receipt.semanticComparison.before = snapshotOf({}, 0, session);
    const std::uint64_t checksumKey = detail::TextChecksum::randomKey();
    const std::filesystem::path temporary = PlatformFileIO::temporarySiblingPath(destination);
    // Registered until the caller holds the file (ProductionQRBBoundary keeps its own).
    const PlatformScratchFiles::Registration scratch(destination);
    const PlatformScratchFiles::Registration scratchTemporary(temporary);
    // "x": the fresh name must not be anyone else's file.
    PlatformFileIO::UniqueFile stream(PlatformFileIO::openFile(temporary, "wbx"));
    if (!stream) {
        throw HopError::temporaryFileNotCreated(temporary.string());
    }
    DeleteOnFailure removeTemporary(temporary);
    std::optional<detail::PersistedDocument> persisted;
    std::optional<WrittenAhead> writing;
    try {
        const int descriptor = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) {
            throw std::system_error(errno, std::generic_category());
        }
        persisted.emplace(descriptor, destination.string(),
                          threading.room != 0 ? threading.room : hopTextBytes(session), checksumKey);
        writing.emplace(session, audioDir, std::move(stream), temporary, destination, cancellation, threading,
                        checksumKey);
    } catch (const std::exception&) {
        // Nothing written yet: the temporary goes, and the hop is made on one thread.
        persisted.reset();
        stream.reset();
        PlatformFileSystem::deleteFileIfPresent(temporary);
        removeTemporary.release();
        return std::nullopt;
    }

    // A step and a generous token ahead of the decode, and let go a megabyte
    // behind it, as on one thread.
    constexpr std::size_t kKeptBehind = std::size_t{1} << 20;
    bool gaveWhole = false;
    const auto more = [&](std::size_t reached) -> std::size_t {
        const WrittenAhead::Written written = writing->waitFor(reached);
        const std::size_t given = std::min(written.bytes, reached + threading.ahead);
        if (written.failed || given > persisted->room()) {
            throw TextStopped{};
        }
        gaveWhole = written.ended && given == written.bytes;
        persisted->writtenUpTo(given, gaveWhole);
        persisted->releaseBefore(reached > kKeptBehind ? reached - kKeptBehind : 0);
        persisted->readAhead(given);
        return given;
    };
    std::optional<QRBSerialization::ComparedDocument> decoded;
    try {
        const std::size_t first = more(0);
        decoded = QRBSerialization::decodeComparingAsWritten(persisted->text().data(), first, more,
                                                             std::move(session), audioDir);
        if (!gaveWhole) {
            // A document that ends before the text does.
            decoded.reset();
        }
    } catch (...) {
        // Done again below as on one thread, for the failure's own words.
        decoded.reset();
    }
    writing->finish();
    removeTemporary.release();
    DeleteOnFailure removeDocument(destination);
    session = QRBSession{};
    receipt.encodedBytes = writing->bytes();
    receipt.encodedSHA256 = writing->digestHex();
    receipt.semanticComparison.before.sha256 = receipt.encodedSHA256;
    receipt.semanticComparison.before.bytes = receipt.encodedBytes;
    receipt.persistedBytes = receipt.encodedBytes;
    const std::uint64_t written = writing->checksum();
    writing.reset();
    testCancellation(cancellation);

    if (decoded) {
        // The file read is the one in place, read to its end, which it does not go past.
        try {
            if (!namesOpenFile(destination, persisted->descriptor()) || persisted->finishReading() != written) {
                decoded.reset();
            }
        } catch (const HopError&) {
            decoded.reset();
        }
    }
    if (!decoded) {
        // From the file as it stands, as on one thread.
        if (threading.readAgain) {
            threading.readAgain();
        }
        persisted.reset();
        persisted.emplace(destination, receipt.encodedBytes, checksumKey);
        if (std::optional<QRBSerialization::QRBDocument> document = detail::decodeAsRead(*persisted)) {
            decoded = QRBSerialization::ComparedDocument{.document = std::move(*document)};
        }
    }
    return provedReadBack(*persisted, std::move(decoded), written, destination, std::move(receipt), removeDocument,
                          cancellation);
}

// The audit of a large session, its text decoded as it is rendered on a thread
// of its own (TextRenderedAhead): the same document, proof and failures as the
// audit on one thread. The decoding reads only the bytes rendered, compares
// each part of the session once its text is there (the rendering is done with
// it then) and lets it go. Where that decoding cannot go on (a fault of the
// text, a block that would have to move, a token longer than the rendering's
// lead), the text is rendered to its end and decoded whole, as on one thread:
// the rendering's own failure first, as encoding before decoding meets it.
// Nothing where no thread or block can be had, before anything was done.
std::optional<Result> auditRenderingAhead(QRBSession& session, const std::optional<std::string>& audioDir,
                                          const ConversionCancellationToken* cancellation,
                                          const detail::AuditThreading& threading) {
    std::optional<detail::TextBlock> block;
    std::optional<detail::TextRenderedAhead> rendering;
    try {
        block.emplace(threading.firstRoom != 0 ? threading.firstRoom : estimatedTextBytes(session));
        rendering.emplace(*block, session, audioDir, threading.ahead);
    } catch (const std::system_error&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    Receipt receipt;
    receipt.semanticComparison.before = snapshotOf({}, 0, session);
    std::optional<QRBSerialization::ComparedDocument> compared;
    try {
        const std::size_t first = rendering->waitFor(0);
        if (threading.beforeDecoding) {
            threading.beforeDecoding();
        }
        compared = QRBSerialization::decodeComparingAsWritten(
            rendering->start(), first, [&](std::size_t reached) { return rendering->waitFor(reached); },
            std::move(session), audioDir);
        if (!rendering->gaveWhole()) {
            compared.reset();
        }
    } catch (...) {
        // Decoded whole again below, for the fault's own words.
        compared.reset();
    }
    rendering->finish();
    rendering.reset();
    const std::string_view text = block->text();
    receipt.encodedBytes = static_cast<std::int64_t>(text.size());
    receipt.semanticComparison.before.bytes = receipt.encodedBytes;
    testCancellation(cancellation);

    QRBSerialization::ProvedDocument proved;
    if (compared) {
        proved.document = std::move(compared->document);
        proved.encodesAgain = compared->asEncoded;
    } else {
        proved.document = QRBSerialization::decode(text);
    }
    if (!proved.encodesAgain) {
        proved.encodesAgain = QRBSerialization::encodesTo(proved.document, false, text);
    }
    return auditResult(std::move(proved), text, std::move(receipt), cancellation);
}

}  // namespace

Result audit(QRBSession&& session, const std::optional<std::string>& audioDir,
             const ConversionCancellationToken* cancellation) {
    return detail::audit(std::move(session), audioDir, cancellation, {});
}

Result detail::audit(QRBSession&& session, const std::optional<std::string>& audioDir,
                     const ConversionCancellationToken* cancellation, const AuditThreading& threading) {
    testCancellation(cancellation);
    if (std::thread::hardware_concurrency() >= 2 && clipsOf(session) >= threading.fromClips) {
        if (std::optional<Result> result = auditRenderingAhead(session, audioDir, cancellation, threading)) {
            return std::move(*result);
        }
    }
    Receipt receipt;
    detail::TextBlock block;
    renderInto(block, session, audioDir);
    const std::string_view text = block.text();
    receipt.encodedBytes = static_cast<std::int64_t>(text.size());
    receipt.semanticComparison.before = snapshotOf({}, receipt.encodedBytes, session);
    testCancellation(cancellation);

    // The text is decoded once, and the decoded document proved on the way:
    // each decoded track is compared with the session's, whose memory the heap
    // then keeps for the next decoded track (given back to the system, it would
    // come back as fresh pages the system zeroes first). Only a document that
    // did not come back as the session is rendered against the text.
    QRBSerialization::ProvedDocument proved =
        QRBSerialization::decodeProving(text, std::move(session), audioDir, false);
    return auditResult(std::move(proved), text, std::move(receipt), cancellation);
}

// --- JSON form of the receipt -------------------------------------------------------

json toJSON(const Receipt& receipt) {
    return {{"qrbVersion", receipt.qrbVersion},
            {"carrierName", receipt.carrierName},
            {"encodedBytes", receipt.encodedBytes},
            {"persistedBytes", receipt.persistedBytes},
            {"encodedSHA256", receipt.encodedSHA256},
            {"persistedSHA256", receipt.persistedSHA256},
            {"decodedCanonicalSHA256", receipt.decodedCanonicalSHA256},
            {"byteExactCanonicalRoundTrip", receipt.byteExactCanonicalRoundTrip},
            {"semanticComparison", QRBSemanticAudit::toJSON(receipt.semanticComparison)}};
}

Receipt receiptFromJSON(const json& object) {
    Receipt receipt;
    if (!object.is_object()) {
        return receipt;
    }
    auto text = [&](const char* key, std::string& field) {
        if (auto found = object.find(key); found != object.end() && found->is_string()) field = found->get<std::string>();
    };
    auto integer = [&](const char* key, std::int64_t& field) {
        if (auto found = object.find(key); found != object.end() && found->is_number_integer()) {
            field = found->get<std::int64_t>();
        }
    };
    integer("qrbVersion", receipt.qrbVersion);
    text("carrierName", receipt.carrierName);
    integer("encodedBytes", receipt.encodedBytes);
    integer("persistedBytes", receipt.persistedBytes);
    text("encodedSHA256", receipt.encodedSHA256);
    text("persistedSHA256", receipt.persistedSHA256);
    text("decodedCanonicalSHA256", receipt.decodedCanonicalSHA256);
    if (auto found = object.find("byteExactCanonicalRoundTrip"); found != object.end() && found->is_boolean()) {
        receipt.byteExactCanonicalRoundTrip = found->get<bool>();
    }
    if (auto found = object.find("semanticComparison"); found != object.end()) {
        receipt.semanticComparison = QRBSemanticAudit::comparisonFromJSON(*found);
    }
    return receipt;
}

}  // namespace QRBFileHop
