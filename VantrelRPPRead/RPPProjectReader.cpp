#include "VantrelRPPRead/RPPProjectReader.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/UnicodeText.h"
#include "VantrelRPPRead/RPPInputValidation.h"
#include "VantrelRPPRead/RPPTextSyntax.h"
#include "VantrelRPPRead/detail/RPPChunkReaders.h"
#include "VantrelRPPRead/detail/RPPTrackThreads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace RPPReader {

namespace {

// The threads a read may take, the calling thread among them: at most four, and
// no more than the machine runs at once.
unsigned usableThreads(unsigned asked) {
    unsigned threads = std::min(asked, 4u);
    if (const auto machine = std::thread::hardware_concurrency(); machine > 0) threads = std::min(threads, machine);
    return std::max(threads, 1u);
}

// What reading one passed-over track gave besides the track itself.
struct PassedTrackRead {
    std::optional<RPPUnsupportedValue> unsupportedValue;  // the first one met in it
    bool endsWherePassed = false;  // the read ended where passing over the chunk did
    std::exception_ptr failure;    // what stopped the read
};

// Reads the passed-over tracks into their places in the project on up to
// `threadCount` threads, the calling thread among them, each thread taking the
// next track not yet taken. A track's read starts where the read on one thread
// starts it, after the lines before it: when every track ends where passing over
// it ended, the read on one thread would have read the same tracks and the same
// project lines between them. The first track that failed ends the read with its
// error, the one the read on one thread meets first, and no thread takes a track
// after it. False when a track's read ended elsewhere (its lines do not nest as
// the chunks passed over), for the read on one thread to take the whole text.
bool readPassedTracks(std::string_view text, bool lineFeedsOnly, const ConversionCancellationToken* cancellation,
                      const std::vector<detail::TrackExtent>& passed, unsigned threadCount, RPPProject& project) {
    std::vector<PassedTrackRead> reads(passed.size());
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> firstFailed{passed.size()};
    const auto readTrack = [&](std::size_t k) {
        const detail::TrackExtent& extent = passed[k];
        detail::LineCursor cursor{.text = text,
                                  .offset = extent.startOffset,
                                  .position = extent.startPosition,
                                  .lineFeedsOnly = lineFeedsOnly,
                                  .cancellation = cancellation};
        try {
            detail::parseTrack(cursor, project.tracks[k], extent.itemCount);
            reads[k].endsWherePassed = cursor.offset == extent.endOffset && cursor.position == extent.endPosition &&
                                       cursor.exhausted == extent.endExhausted;
            reads[k].unsupportedValue = std::move(cursor.unsupportedValue);
        } catch (...) {
            reads[k].failure = std::current_exception();
            for (auto failed = firstFailed.load(); k < failed && !firstFailed.compare_exchange_weak(failed, k);) {
            }
        }
    };
    const auto work = [&]() noexcept {
        for (auto k = next.fetch_add(1); k < passed.size() && k < firstFailed.load(); k = next.fetch_add(1)) readTrack(k);
    };
    {
        std::vector<std::jthread> workers;
        workers.reserve(threadCount - 1);
        try {
            for (unsigned t = 1; t < threadCount; ++t) workers.emplace_back(work);
        } catch (const std::system_error&) {
        }
        work();
    }  // the workers are joined here
    for (auto& read : reads) {
        if (read.failure) std::rethrow_exception(read.failure);
        if (!read.endsWherePassed) return false;
    }
    // The read on one thread keeps the first value it meets: the project lines'
    // one (met at its line) unless a track that begins before that line holds one.
    for (std::size_t k = 0; k < reads.size(); ++k) {
        if (!reads[k].unsupportedValue) continue;
        if (!project.unsupportedValue || passed[k].startPosition < project.unsupportedValue->line) {
            project.unsupportedValue = std::move(reads[k].unsupportedValue);
        }
        break;
    }
    return true;
}

}  // namespace

namespace detail {

RPPProject parseProjectText(std::string_view text, bool lineFeedsOnly, const ConversionCancellationToken* cancellation,
                            const TrackReadThreads& threads) {
    const unsigned threadCount = text.size() >= threads.minimumBytes ? usableThreads(threads.maximumThreads) : 1;
    RPPProject project;
    std::vector<TrackExtent> passed;
    LineCursor cursor{.text = text, .lineFeedsOnly = lineFeedsOnly, .cancellation = cancellation};
    std::string_view line;
    while (cursor.next(line)) {
        if (!line.starts_with("<REAPER_PROJECT")) continue;
        project.hasProjectHeader = true;
        const auto tokens = tokenizeRPPLine(line);
        if (tokens.size() >= 3) project.version = std::string(tokens[2]);
        // REAPER writes the whole project; a text that stops inside it was cut off.
        project.truncated = !readProjectChunk(cursor, project, threadCount > 1 ? &passed : nullptr);
        project.unsupportedValue = std::move(cursor.unsupportedValue);
        break;
    }
    if (passed.empty() || readPassedTracks(text, lineFeedsOnly, cancellation, passed, threadCount, project)) {
        return project;
    }
    project = RPPProject();  // its tracks go before the text is read again
    return parseProjectText(text, lineFeedsOnly, cancellation, {.maximumThreads = 1});
}

}  // namespace detail

RPPProject parseRPPText(std::string_view text, const ConversionCancellationToken* cancellation) {
    return detail::parseProjectText(text, detail::holdsOnlyLineFeeds(text), cancellation);
}

}  // namespace RPPReader

namespace {

void testCancellation(const ConversionCancellationToken* cancellation) {
    if (cancellation != nullptr) cancellation->throwIfCancelled();
}

// The text of the bytes; `shape` is what one walk over them shows, so that a
// text seen to be ASCII (valid UTF-8 as it is) is not decoded.
std::string_view decodeUTF8(std::span<const std::byte> bytes, const RPPReader::detail::TextShape& shape) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (shape.seenASCIIOnly) return text;
    if (auto invalid = UnicodeText::firstInvalidUTF8(text)) {
        const auto [line, column] = RPPReader::detail::textPosition(text, *invalid);
        throw RPPReader::InvalidTextEncoding(*invalid, line, column);
    }
    // A byte-order mark would hide a header on the first line.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return text;
}

}  // namespace

RPPProject loadRPPProject(const std::filesystem::path& file, const ConversionCancellationToken* cancellation) {
    testCancellation(cancellation);
    const auto bytes = PlatformFileIO::readFileUninitialised(file, cancellation);
    try {
        return loadRPPProjectFromBytes(bytes, cancellation);
    } catch (const RPPInputValidation::UnsupportedValue& error) {
        throw RPPInputValidation::UnsupportedValue(error.value, file.string());
    }
}

RPPProject loadRPPProjectFromBytes(std::span<const std::byte> bytes, const ConversionCancellationToken* cancellation) {
    const auto shape = RPPReader::detail::textShape(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // Dropping a byte-order mark changes no line separator.
    const std::string_view text = decodeUTF8(bytes, shape);
    testCancellation(cancellation);
    auto project = RPPReader::detail::parseProjectText(text, shape.lineFeedsOnly, cancellation);
    // Converting a file that is no project (empty, or another kind of text) would
    // "succeed" with an empty session; the user picked the wrong file.
    if (!project.hasProjectHeader)
        throw RPPReadError(RPPReadError::Code::noProject,
                           "The file holds no REAPER project: no line begins with \"<REAPER_PROJECT\".");
    testCancellation(cancellation);
    RPPInputValidation::validate(project, cancellation);
    return project;
}

RPPProject loadRPPProjectFromText(std::string_view text, const ConversionCancellationToken* cancellation) {
    return loadRPPProjectFromBytes(std::as_bytes(std::span(text.data(), text.size())), cancellation);
}

RPPProject parseRPPProject(std::string_view text) { return RPPReader::parseRPPText(text); }
