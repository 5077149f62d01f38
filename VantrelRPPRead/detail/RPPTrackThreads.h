#pragma once

#include "VantrelRPPRead/RPPProject.h"

#include <cstddef>
#include <string_view>

class ConversionCancellationToken;

namespace RPPReader::detail {

// When the tracks of a project text are read on more than one thread: a text
// of at least `minimumBytes` (about 7,500 items at 4 MiB) takes up to
// `maximumThreads`, the calling thread among them, and at most four (fewer when
// the machine runs fewer at once). The project reader passes over each track's
// chunk first, finding where it ends, and the threads then read the tracks
// apart, each into its own place in the project's list. The project, its first
// unsupported value and the error thrown are those of the read on one thread.
struct TrackReadThreads {
    std::size_t minimumBytes = std::size_t{4} << 20;
    unsigned maximumThreads = 4;
};

// parseRPPText for a text whose line separators are known (holdsOnlyLineFeeds).
RPPProject parseProjectText(std::string_view text, bool lineFeedsOnly, const ConversionCancellationToken* cancellation,
                            const TrackReadThreads& threads = {});

}  // namespace RPPReader::detail
