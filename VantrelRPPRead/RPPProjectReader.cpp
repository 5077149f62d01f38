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
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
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

// One track passed over by the project reader and then read apart, with what
// its read gave besides the track.
struct PassedTrack {
    detail::TrackExtent extent;
    RPPTrack track;  // holds the GUID of its header once passed
    std::optional<RPPUnsupportedValue> unsupportedValue;  // the first one met in it
    bool endsWherePassed = false;  // the read ended where passing over the chunk did
    std::exception_ptr failure;    // what stopped the read
};

// Finds the project header and reads the project chunk after it, passing its
// tracks to `passTracks` when given.
void readProject(detail::LineCursor& cursor, RPPProject& project, const detail::TrackPassed* passTracks) {
    std::string_view line;
    while (cursor.next(line)) {
        if (!line.starts_with("<REAPER_PROJECT")) continue;
        project.hasProjectHeader = true;
        const auto tokens = tokenizeRPPLine(line);
        if (tokens.size() >= 3) project.version = std::string(tokens[2]);
        // REAPER writes the whole project; a text that stops inside it was cut off.
        project.truncated = !detail::readProjectChunk(cursor, project, passTracks);
        project.unsupportedValue = std::move(cursor.unsupportedValue);
        break;
    }
}

// Reads the project on up to `threadCount` threads, the calling thread among
// them. The calling thread passes over the project's lines, reading all but its
// tracks, and the other threads read each track as soon as it is passed, each
// taking the next track not yet taken; the calling thread takes its share once
// it has passed them all. A track's read starts where the read on one thread
// starts it, after the lines before it: when every track ends where passing over
// it ended, the read on one thread would have read the same tracks and the same
// project lines between them. The first track that failed ends the read with its
// error, the one the read on one thread meets first, and no thread takes a track
// after it; an error of the pass ends it at once, the threads taking no more
// tracks. Nothing when a track's read ended elsewhere (its lines do not nest as
// the chunks passed over: none of the chunk readers reads so), for the read on
// one thread to take the whole text.
std::optional<RPPProject> parseOnThreads(std::string_view text, bool lineFeedsOnly,
                                         const ConversionCancellationToken* cancellation, unsigned threadCount) {
    std::deque<PassedTrack> passed;  // its elements stay where they are made
    std::mutex lock;                 // over `passed`, `next` and `passing`
    std::condition_variable more;
    std::size_t next = 0;
    bool passing = true;
    std::atomic<std::size_t> firstFailed{std::numeric_limits<std::size_t>::max()};
    const auto readTrack = [&](std::size_t k, PassedTrack& slot) {
        detail::LineCursor cursor{.text = text,
                                  .offset = slot.extent.startOffset,
                                  .position = slot.extent.startPosition,
                                  .lineFeedsOnly = lineFeedsOnly,
                                  .cancellation = cancellation};
        try {
            detail::parseTrack(cursor, slot.track, slot.extent.itemCount);
            slot.endsWherePassed = cursor.offset == slot.extent.endOffset &&
                                   cursor.position == slot.extent.endPosition &&
                                   cursor.exhausted == slot.extent.endExhausted;
            slot.unsupportedValue = std::move(cursor.unsupportedValue);
        } catch (...) {
            slot.failure = std::current_exception();
            for (auto failed = firstFailed.load(); k < failed && !firstFailed.compare_exchange_weak(failed, k);) {
            }
        }
    };
    const auto work = [&]() noexcept {
        for (;;) {
            std::size_t k = 0;
            PassedTrack* slot = nullptr;
            {
                std::unique_lock held(lock);
                more.wait(held, [&] { return next < passed.size() || !passing; });
                if (next >= passed.size() || next >= firstFailed.load()) return;
                k = next++;
                slot = &passed[k];
            }
            readTrack(k, *slot);
        }
    };
    const auto endPassing = [&](bool failed) {
        {
            const std::lock_guard held(lock);
            passing = false;
            if (failed) firstFailed = 0;
        }
        more.notify_all();
    };
    const detail::TrackPassed passTrack = [&](std::string_view guid, const detail::TrackExtent& extent) {
        {
            const std::lock_guard held(lock);
            PassedTrack& slot = passed.emplace_back();
            slot.extent = extent;
            slot.track.guid = std::string(guid);
        }
        more.notify_one();
    };
    RPPProject project;
    detail::LineCursor cursor{.text = text, .lineFeedsOnly = lineFeedsOnly, .cancellation = cancellation};
    {
        std::vector<std::jthread> workers;
        workers.reserve(threadCount - 1);
        try {
            for (unsigned t = 1; t < threadCount; ++t) workers.emplace_back(work);
        } catch (const std::system_error&) {
        }
        try {
            readProject(cursor, project, &passTrack);
        } catch (...) {
            endPassing(true);
            throw;  // once the workers are joined
        }
        endPassing(false);
        work();
    }  // the workers are joined here
    for (const PassedTrack& slot : passed) {
        if (slot.failure) std::rethrow_exception(slot.failure);
        if (!slot.endsWherePassed) return std::nullopt;
    }
    // The read on one thread keeps the first value it meets: the project lines'
    // one (met at its line) unless a track that begins before that line holds one.
    for (PassedTrack& slot : passed) {
        if (!slot.unsupportedValue) continue;
        if (!project.unsupportedValue || slot.extent.startPosition < project.unsupportedValue->line) {
            project.unsupportedValue = std::move(slot.unsupportedValue);
        }
        break;
    }
    // Each passed track goes as its track is taken: the two lists are not held whole at once.
    project.tracks.reserve(passed.size());
    for (; !passed.empty(); passed.pop_front()) project.tracks.push_back(std::move(passed.front().track));
    return project;
}

}  // namespace

namespace detail {

RPPProject parseProjectText(std::string_view text, bool lineFeedsOnly, const ConversionCancellationToken* cancellation,
                            const TrackReadThreads& threads) {
    const unsigned threadCount = text.size() >= threads.minimumBytes ? usableThreads(threads.maximumThreads) : 1;
    if (threadCount > 1) {
        if (auto project = parseOnThreads(text, lineFeedsOnly, cancellation, threadCount)) return std::move(*project);
    }
    RPPProject project;
    LineCursor cursor{.text = text, .lineFeedsOnly = lineFeedsOnly, .cancellation = cancellation};
    readProject(cursor, project, nullptr);
    return project;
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
