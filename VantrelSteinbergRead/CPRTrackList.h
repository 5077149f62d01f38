#pragma once

#include "VantrelSteinbergRead/CPRAudioEvents.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/Container/CPRResidentPages.h"
#include "VantrelSteinbergRead/CPRProjectModel.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class ConversionCancellationToken;

// The tracks of a project's arrangement, of every kind, in file order.
namespace CPRTrackList {

// The kind of a track class ("MAudioTrackEvent" -> "Audio"); a class the table lacks gets
// its name without the first "M", "TrackEvent" and "Track".
std::string trackKind(const std::string& className);

// Where a project's tracks are built on more than one thread. A project whose tracks'
// bodies hold `minimumBytes` or more (a body counted again in each track that holds it)
// builds them on up to `maximumThreads` threads, the calling thread among them (at most
// four, and no more than the machine runs at once); a project with a video track builds
// them on the calling thread. Three more threads hold the best part of a megabyte of their
// own (their stacks, the heap's caches of each, the pages of the file each reads): on a
// convert of 10,000 clips they raised the peak by 1.5 % (0.8 MiB), on one of 100,000 by
// 0.1 %, so that only a larger project than the first takes them. The threads take batches
// of neighbouring tracks in file order, of a 32nd of `span` bytes each, and a mapped file's
// pages go behind them all as they go (CPRResidentPages, of that span). The tracks,
// diagnostics, event reads and error are those of the read on one thread.
struct CPRTrackBuildThreads {
    std::int64_t minimumBytes = std::int64_t{64} << 20;
    unsigned maximumThreads = 4;
    std::int64_t span = CPRResidentPages::kDefaultSpan;
};

// Fills the model's tracks (written once, at the end). Throws CPRError from the strict
// timebase reader, the Track Version and video readers, or ConversionCancellationError.
// A MIDI part or a track's MIDI that cannot be read is skipped with a diagnostic. The
// audio event objects read are kept in `eventReads` when given.
void readTrackList(const CPRParsedFile& parsed, CPRProjectModel& model, const ConversionCancellationToken* token,
                   CPRAudioEventReads* eventReads = nullptr, const CPRTrackBuildThreads& threads = {});

// The MIDI output channel (1..16) of a MIDI, Instrument or Sampler track's range, or none.
std::optional<std::int64_t> readMidiOutputChannel(const CPRParsedFile& parsed, std::int64_t from, std::int64_t to,
                                                  const std::string& kind);

// A project's MIDI parts by the offset of their frame, indexed once: the parts of one
// track's range are found by a search instead of a pass over every part.
class CPRMidiPartsByFrame {
public:
    explicit CPRMidiPartsByFrame(const std::vector<CPRMidiPartModel>& parts);
    // The indexes of the parts whose frame starts in [from, to), in the parts' order.
    std::vector<std::size_t> in(std::int64_t from, std::int64_t to) const;

private:
    struct Entry {
        std::int64_t frameOffset = 0;
        std::size_t index = 0;
    };
    std::vector<Entry> byOffset_;  // by frame offset, then by index
};

}  // namespace CPRTrackList
