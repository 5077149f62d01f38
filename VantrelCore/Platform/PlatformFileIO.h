#pragma once

#include "VantrelCore/Platform/PlatformMemory.h"
#include "VantrelCore/Platform/VantrelError.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class ConversionCancellationToken;

// Whole-file reads and the durable write through which every file the engine
// produces reaches its name.
namespace PlatformFileIO {

// A failed read or write. The message is "Could not read file: <path>" or
// "Could not write file: <path>", followed by ": " and the reason when one is
// known ("it is a named pipe, not a regular file", "not enough memory for its
// 52428800 bytes"); `path` is the file concerned (for a write, the temporary
// sibling) and `code` the system's error number (0 when none applies).
struct Failure : VantrelError {
    enum class Kind { readFailed, writeFailed };
    Failure(Kind kind, std::string path, int code, std::string reason = {});
    Kind kind;
    std::string path;
    int code;
};

// Raw DEFLATE data that cannot be inflated; the message names the input byte offset.
struct InflateError : VantrelError {
    using VantrelError::VantrelError;
};

struct FileCloser {
    void operator()(std::FILE* stream) const noexcept { std::fclose(stream); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// Returns the whole content of a regular file (links followed), as many bytes
// as it held when it was opened: a file that grows meanwhile is read to that
// size, so no read goes on without end. Throws Failure (readFailed) at once,
// without waiting or reading, when it is missing, unreadable or no regular file
// (a folder, a named pipe, a device, a socket), and when it shrinks while being
// read or its bytes do not fit in memory; ConversionCancellationError when the
// token is set (tested between pieces of a few MiB).
std::vector<std::byte> readFile(const std::filesystem::path& path,
                                const ConversionCancellationToken* cancellation = nullptr);

// The same bytes and failures as readFile, in storage that is not zeroed before
// the read fills it: for a reader that only looks at the bytes, as a text
// project of tens of megabytes is.
PlatformMemory::UninitialisedBytes readFileUninitialised(const std::filesystem::path& path,
                                                         const ConversionCancellationToken* cancellation = nullptr);

// True when the path is a file that can be opened for reading; never fails.
bool isReadable(const std::filesystem::path& path) noexcept;

// Opens a stream with a C stdio mode ("rb", "wb", ...), close-on-exec, or returns
// nullptr (errno set); a folder never opens, and for reading only a regular file
// does (a named pipe or a device is refused at once, without waiting or reading).
// The caller closes it with fclose.
std::FILE* openFile(const std::filesystem::path& path, std::string_view mode);

// Returns the temporary sibling under which a file is written before it is
// published: "." + file name + "." + a fresh upper-case UUID + ".partial" in the
// same folder. An over-long file name is shortened in the temporary name only.
std::filesystem::path temporarySiblingPath(const std::filesystem::path& destination);

// Returns what stands at the path when it is a special file ("a named pipe", "a
// device", "a socket"; links followed), else nothing (a regular file, a folder,
// nothing at all). Never fails.
std::optional<std::string> specialFileAt(const std::filesystem::path& path);

// Writes the bytes to `destination` durably: creates the folder and its missing
// ancestors, writes a temporary sibling created exclusively (mode 0644 under the
// umask), syncs it, renames it onto the destination and syncs the folder. Leaves
// either the complete new file or the previous destination, never a part, and
// no temporary. A destination that is there but no regular file (a named pipe, a
// device) is refused before anything is written: the rename would replace it
// without a word. Throws PlatformFileSystem::Failure (folder creation),
// Failure (writeFailed, naming the temporary, or the destination that is no
// regular file) or PlatformAtomicReplace::Failure.
void writeDurably(std::span<const std::byte> bytes, const std::filesystem::path& destination);

// Same, for text content.
void writeDurably(std::string_view text, const std::filesystem::path& destination);

// Writes the bytes of one piece, in order after the pieces before it.
using PieceWriter = std::function<void(std::string_view piece)>;
// Makes a text by handing it to the writer piece by piece.
using TextProducer = std::function<void(const PieceWriter& write)>;
// writeDurably of a text made as it is written, so that it is never held whole:
// the same folder creation, temporary, sync, rename and failures. A throw from
// `produce` goes on to the caller and leaves the destination as it was, with
// no temporary.
void writeDurablyInPieces(const TextProducer& produce, const std::filesystem::path& destination);

// A durable write of bytes that the caller keeps unchanged where they lie until
// it is finished or abandoned, so that it can go on reading them meanwhile (a
// project's check of the bytes it is writing). The bytes are written to the
// temporary sibling, synced and closed on a thread of its own; `finish` then
// renames the temporary onto the destination and syncs the folder: the same
// refusal of a special file, folder creation, temporary, writeback, permissions,
// sync and failures as writeDurably, each met in its order but reported only by
// `finish`. Where the destination's folder is not there yet (the write would
// make it, and a write abandoned must leave nothing), or the machine gives no
// thread, the whole write is made by `finish` on its caller's thread, as
// writeDurably makes it.
class DurableWriteBeside {
public:
    // Starts the write; fails only when the state of the write cannot be had
    // (std::bad_alloc). `onItsOwnThread` false makes the whole write in `finish`.
    DurableWriteBeside(std::span<const std::byte> bytes, std::filesystem::path destination,
                       bool onItsOwnThread = true);
    DurableWriteBeside(DurableWriteBeside&&) noexcept;
    DurableWriteBeside& operator=(DurableWriteBeside&&) noexcept;
    DurableWriteBeside(const DurableWriteBeside&) = delete;
    DurableWriteBeside& operator=(const DurableWriteBeside&) = delete;
    // Abandons the write when it was neither finished nor abandoned.
    ~DurableWriteBeside();

    // Waits for the temporary and publishes it. Throws what writeDurably would
    // throw, the first failure of its steps in their order, after which the
    // destination is as it was and no temporary stays. Once only.
    void finish();
    // Waits for the temporary and removes it: the destination stays as it was.
    // Never fails; nothing after a finish.
    void abandon() noexcept;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Asks the system to start writing the bytes [offset, offset + count) of the
// file open for writing at `fd` to its device, without waiting for them: a
// durable write that starts each piece of kWritebackPieceBytes as it goes
// leaves its closing sync (which stays) little to wait for. Only a hint, which
// changes no byte and reports nothing: a failed write of them is reported by the
// sync. Never fails.
void startWriteback(int fd, std::uint64_t offset, std::uint64_t count) noexcept;
inline constexpr std::size_t kWritebackPieceBytes = std::size_t{8} << 20;

// Inflates raw DEFLATE data (no zlib header or checksum) held in memory. Returns
// nothing for empty, corrupt or truncated data; a valid stream that decodes to
// nothing gives an empty buffer. Bytes after the end of the stream are ignored.
std::optional<std::vector<std::byte>> inflateRawDeflate(std::span<const std::byte> data);

// Same, but throws InflateError saying why and at which input byte, e.g.
// "Raw DEFLATE data is corrupt at input byte 3: invalid block type" or
// "Raw DEFLATE data is truncated: the stream is unfinished after all 57 input bytes".
// Output beyond `maxOutputBytes` is refused the same way.
std::vector<std::byte> inflateRawDeflateOrThrow(
    std::span<const std::byte> data,
    std::size_t maxOutputBytes = std::numeric_limits<std::size_t>::max());

}  // namespace PlatformFileIO
