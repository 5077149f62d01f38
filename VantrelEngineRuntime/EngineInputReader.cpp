/*
 * Turns a raw input descriptor into protocol lines: the reader hands over bytes as they arrive,
 * and the framer joins them until a line feed completes a line. After each append, nextLine must
 * be drained before remainderExceedsLimit, which measures the whole buffer, finished lines
 * included. Once input ends, takeRemainder yields an unterminated last line.
 */
#include "VantrelEngineRuntime/EngineInputReader.h"

#include "VantrelEngineProtocol/EngineProtocolEnvelope.h"
#include "VantrelEngineRuntime/EngineError.h"

#include <algorithm>
#include <cerrno>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Returns the bytes read (0 at end of input) or -1 with errno set; retries interruptions.
ssize_t readRetrying(int descriptor, char* into, std::size_t count) {
    for (;;) {
        const ssize_t got = ::read(descriptor, into, count);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

}  // namespace

EngineInputReader::EngineInputReader(int inputDescriptor) : input(inputDescriptor) {}

std::optional<std::string> EngineInputReader::readChunk() {
    if (input < 0)
        throw EngineError(EngineError::Code::inputUnavailable);
    char first = 0;
    // Only this read is meant to wait; the second asks for no more than the bytes already reported
    // as available.
    const ssize_t got = readRetrying(input, &first, 1);
    if (got < 0)
        throw EngineError(EngineError::Code::inputUnavailable);
    if (got == 0)
        return std::nullopt;

    std::string chunk(1, first);
    int available = 0;
    // Standard input that is no pipe (a terminal, a file, /dev/null) may refuse
    // the question; the chunk is then the single byte.
    if (::ioctl(input, FIONREAD, &available) == 0 && available > 0) {
        const std::size_t wanted = std::min<std::size_t>(static_cast<std::size_t>(available), kFollowUpReadBytes);
        chunk.resize(1 + wanted);
        const ssize_t more = readRetrying(input, chunk.data() + 1, wanted);
        if (more < 0)
            throw EngineError(EngineError::Code::inputUnavailable);
        // The read may return fewer bytes than asked, so the unused tail is cut.
        chunk.resize(1 + static_cast<std::size_t>(more));
    }
    return chunk;
}

void EngineLineFramer::append(std::string_view bytes) {
    buffer.append(bytes);
}

std::optional<std::string> EngineLineFramer::nextLine() {
    // Bytes already searched are skipped: after "abc" without a line feed, the next search starts
    // at 3.
    const std::size_t lineFeed = buffer.find('\n', scannedWithoutLineFeed);
    if (lineFeed == std::string::npos) {
        scannedWithoutLineFeed = buffer.size();
        return std::nullopt;
    }
    std::string line = buffer.substr(0, lineFeed + 1);
    buffer.erase(0, lineFeed + 1);
    // The old offset counted from the erased start; kept, it could skip a line feed in the
    // remaining bytes.
    scannedWithoutLineFeed = 0;
    return line;
}

bool EngineLineFramer::remainderExceedsLimit() const {
    return buffer.size() > VantrelEngineProtocol::maximumLineBytes;
}

std::string EngineLineFramer::takeRemainder() {
    std::string remainder = std::move(buffer);
    buffer.clear();
    scannedWithoutLineFeed = 0;
    return remainder;
}
