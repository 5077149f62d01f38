#pragma once

#include "VantrelCore/Codec/QRBSerialization.h"
#include "VantrelQRBBoundary/detail/QRBTextChecksum.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace QRBFileHop::detail {

// A persisted document read back into memory of its own as it is decoded: what
// another process does to the file (shortening it included) cannot reach bytes
// already read, and the reading of the rest names the change. The bytes are
// read in as far as asked (readAhead), checked as they come (TextChecksum, with
// the key of the text written), and handed back once done with
// (releaseBefore), so that only a window of the text is held. The file stays
// open for readAt.
class PersistedDocument {
public:
    // Opens and measures the file and reserves memory for its text; reads
    // nothing. Throws HopError: destinationNotReadable (opened = false when the
    // file cannot be opened, true when it cannot be measured), or
    // persistedByteCountChanged when it does not hold `expectedBytes` bytes.
    // `checksumKey` is the key of the TextChecksum the bytes are checked with.
    PersistedDocument(const std::filesystem::path& file, std::int64_t expectedBytes, std::uint64_t checksumKey);
    // A document still being written, read through `descriptor` (a file of its
    // own, which it closes) as far as it is written (writtenUpTo), with memory
    // reserved for `room` bytes; errors name `namedAs`, the file's name once it
    // is in place. Reads nothing. Throws std::bad_alloc where no memory can be
    // reserved (HopError::destinationNotReadable where the system refuses it
    // for another reason); the descriptor is closed then too.
    PersistedDocument(int descriptor, std::string namedAs, std::size_t room, std::uint64_t checksumKey);
    ~PersistedDocument();
    PersistedDocument(const PersistedDocument&) = delete;
    PersistedDocument& operator=(const PersistedDocument&) = delete;

    // The text: bytes not read in yet, or let go, read as zeros. Of a document
    // still being written, the bytes written so far.
    std::string_view text() const { return {data_, size_}; }

    // Of a document still being written: the first `bytes` bytes of the file
    // are written (at most the room: no more are read), and readAhead reads up
    // to them. With
    // `whole`, the writing is done and the file holds that many: readAhead
    // reading its last byte checks that it goes on no further, as in a file
    // measured when it was opened.
    void writtenUpTo(std::size_t bytes, bool whole);
    // The bytes a document still being written has memory for.
    std::size_t room() const { return room_; }
    // The descriptor it reads the file through.
    int descriptor() const { return descriptor_; }
    // The key of the checksum it checks the text with.
    std::uint64_t checksumKey() const { return checksumKey_; }

    // Reads the text in up to `end` (at most its size). Throws HopError:
    // persistedByteCountChanged when the file ends sooner, or (reading its last
    // byte) goes on; destinationNotReadable when it cannot be read.
    void readAhead(std::size_t end);
    // Reads the rest in and returns the TextChecksum value of the text as read.
    std::uint64_t finishReading();

    // Lets the whole (large) pages before `offset` go: a promise that they are
    // not read again.
    void releaseBefore(std::size_t offset) noexcept;
    // Reads the whole text in again from the file, checksum and all.
    void readAgain();

    // Reads up to `wanted` bytes of the file as it stands now, from `offset`;
    // fewer only at its end. Throws HopError::destinationNotReadable.
    std::size_t readAt(std::int64_t offset, char* into, std::size_t wanted) const;

private:
    void reserve(std::size_t bytes);
    void close() noexcept;

    std::string path_;
    int descriptor_ = -1;
    char* mapped_ = nullptr;  // the mapping; the text starts at data_ within it
    std::size_t mappedSize_ = 0;
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t room_ = 0;       // the bytes the memory reserved holds
    bool sizeKnown_ = true;      // false while the document is still being written
    std::size_t readIn_ = 0;    // bytes from the start read in
    std::size_t released_ = 0;  // bytes from the start let go
    std::uint64_t checksumKey_;
    TextChecksum checksum_;
    bool readWhole_ = false;  // the text has been read in to its end
};

// Decodes the document as it is read in: a step and a generous token ahead of the
// decode, and let go a megabyte behind it, so that only a window of the text is held.
// What the decode may still go back to past that (a long member read again as a tree)
// it finds as zeros; no document holds a NUL byte, so such a decode fails rather than
// misreads. Nothing when the decode fails for any reason but a HopError of the reading
// (which it throws): the caller reads the text in again whole (readAgain) and decodes it
// for the failure's own words.
std::optional<QRBSerialization::QRBDocument> decodeAsRead(PersistedDocument& persisted);
// The same reading, the decoded document compared with the session and audio
// folder the text was encoded from as it is read (QRBSerialization::decodeComparing),
// the session let go of part by part. Nothing, as above, when the decode fails.
std::optional<QRBSerialization::ComparedDocument> decodeAsReadComparing(PersistedDocument& persisted,
                                                                        QRBSession&& session,
                                                                        const std::optional<std::string>& audioDir);

}  // namespace QRBFileHop::detail
