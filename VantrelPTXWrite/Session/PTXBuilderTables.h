#pragma once

#include "VantrelCore/Model/AudioFileInfo.h"
#include "VantrelPTXWrite/Spec/PTXPoolFileSpec.h"
#include "VantrelPTXWrite/Spec/PTXTimelineSpecs.h"
#include "VantrelPTXWrite/Spec/PTXSessionSpec.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// Returns the channel count of a writer format text ("mono" 1 ... "9.1.6" 16);
// any other text, the empty one included, counts 1. Case matters.
std::int64_t channelCountForFormat(std::string_view format);

// The tables and small helpers the session builder shares with its steps and
// with the other writers.
namespace PTXSessionBuilder {

// The seven track kinds the builder writes, exact text.
const std::vector<std::string>& supportedTrackTypes();
// The 22 channel formats the builder writes; any other becomes "7.1.2".
const std::vector<std::string>& supportedChannelFormats();
bool isSupportedChannelFormat(std::string_view format);

// Returns the frames per second of a frame-rate text for video ("23.976" ...
// "30drop"); any other text counts 24.
double videoFramesPerSecond(std::string_view frameRate);

// Returns the suffixes of a track's channels: one empty suffix for 1 channel or
// fewer, ".L", ".R" ... for 2, 3 and 5 to 10, and ".1" ... ".n" for 4 and 11 or more.
std::vector<std::string> channelSuffixes(std::int64_t channelCount);
// Returns the suffixes of a source file's channels (2 to 10; 4 is ".L", ".Ls",
// ".R", ".Rs"); empty for other counts.
const std::vector<std::string>& sourceChannelSuffixes(std::int64_t channelCount);

// Returns channelCountForFormat of the format.
std::int64_t channelCount(std::string_view format);

// Returns the tracks, in order, whose type the builder does not write, as (name, type).
std::vector<std::pair<std::string, std::string>> unsupportedTrackTypes(const PTXSessionSpec& spec);

// Returns the file name without its extension (from the last "." of the last path component on).
std::string baseName(std::string_view fileName);
// The largest value recorded per base name, hashed: one look-up per clip, however
// many files the session holds.
using LargestPerBaseName = std::unordered_map<std::string, std::int64_t>;
// Stores `value` under the base name of the file when the key is new and the value
// is at least 1, or when it exceeds the stored value.
void recordLargestPerBaseName(LargestPerBaseName& map, std::string_view fileName, std::int64_t value);

// Returns the index of the first MIDI or Instrument track.
std::optional<std::size_t> firstMIDIFamilyTrackIndex(const std::vector<PTXTrackSpec>& tracks);
// True when any clip of any track or alternate playlist has a fade.
bool hasClipFades(const std::vector<PTXTrackSpec>& tracks);

// Returns the source channel a clip plays on a track channel, or nothing when the
// clip has no source for that channel.
std::optional<std::int64_t> sourceChannelIndex(const PTXClipSpec& clip, std::int64_t channel);

// Returns the tempo map sorted by tick (ties keep their order).
std::vector<PTXTempoPointSpec> sortedTempoMap(const std::vector<PTXTempoPointSpec>& tempoMap);
// Returns the tick position of a sample position at the session description's rate, after the
// bar-offset shift, through the sorted tempo map; rounded half away from zero.
// Throws BuildFailure (time) when the result does not fit 64 bits.
std::int64_t ticksForSamples(std::int64_t samples, const PTXSessionSpec& spec, double barOffsetShift,
                             const std::vector<PTXTempoPointSpec>& sortedTempo);

// One fade of a clip as the clip pipeline places it.
struct FadeRecord {
    std::string playlistName;
    PTXFadeType type;
    std::int64_t anchor = 0;  // samples
    std::int64_t length = 0;
    PTXFadeCurve curve;
    std::int64_t shape = 0;
    double curvature = 0;
    std::int64_t clipStart = 0;
    std::int64_t sourceChannelCount = 0;  // 0 when the clip plays one channel
    std::int64_t ticks = 0;
    bool ticksAbsent = true;
    friend bool operator==(const FadeRecord&, const FadeRecord&) = default;
};

// Whether the clip pipeline places the fade: a crossfade whose zone does not end
// within 2000 samples of the clip's end is left out.
bool isPlacedFade(const PTXClipSpec& clip, const PTXFadeSpec& fade);

// Appends the fade records of one clip: fades in at the clip start, fades out
// and crossfades at its end, both lying wholly before it (a crossfade whose zone
// does not end within 2000 samples of the clip end is dropped).
void collectClipFadeRecords(const std::string& playlistName, const PTXClipSpec& clip, const PTXSessionSpec& spec,
                            double barOffsetShift, const std::vector<PTXTempoPointSpec>& sortedTempo,
                            std::vector<FadeRecord>& records);

// Returns the folder of the pool file's path, standardised.
std::string poolFolderPath(const PTXPoolFileSpec& file);
// Returns the folder two levels above the file's path; the fallback when the path is empty.
std::string videoRootFolder(const PTXPoolFileSpec& file, const std::string& fallback);
// Returns the standardised absolute path of "." with its last component removed.
std::string defaultSessionFolder();

// Returns the header record that stands in for a pool file that cannot be probed:
// the session description's rate and depth, the larger of its length and the longest clip that
// plays it, its channel hint when 2 or more.
AudioFileInfo placeholderAudioInfo(const PTXPoolFileSpec& file, const LargestPerBaseName& clipExtents,
                                   const PTXSessionSpec& spec);

// Returns a copy of the bus whose sub-paths named in `names` are marked routed (never cleared).
PTXBusSpec markListedEntries(PTXBusSpec bus, const std::set<std::string>& names);

}  // namespace PTXSessionBuilder
