#pragma once

#include "VantrelCore/Model/QRBTrack.h"
#include "VantrelSteinbergTarget/Projection/CPRColourRegistry.h"
#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The header of an audio track of a Cubase/Nuendo project: whether its channel format
// can be written, a name unique in the project, the timebase, the header state and
// the notepad.
namespace QRBToSteinbergTrackAdapter {

// The nine channel formats an audio track can carry, lower case.
const std::set<std::string, std::less<>>& writableAudioFormats();

// The channel count of a format name ("mono" 1 ... "7.1.2" 10); 2 for any other text.
std::int64_t channelCountForFormat(std::string_view format);

// `wanted` (or `fallback` when empty) made unique among `usedNames`: " (2)", " (3)" ...
// appended until free; the name taken is added to `usedNames`.
std::string uniqueName(const std::string& wanted, std::string_view fallback, std::set<std::string>& usedNames);

struct AudioHeaderPlan {
    std::string name{};
    std::string format{};
    CPRAudioTrackSpec spec{};
    friend bool operator==(const AudioHeaderPlan&, const AudioHeaderPlan&) = default;
};

struct AudioHeaderOutcome {
    std::optional<AudioHeaderPlan> plan{};  // none: the track cannot be written
    std::vector<std::string> warnings{};
    friend bool operator==(const AudioHeaderOutcome&, const AudioHeaderOutcome&) = default;
};

// The channel format a track's header takes, lower case: "stereo" when the track names
// none. The track is written when it is one of writableAudioFormats().
std::string audioHeaderFormat(const QRBTrack& track);

// Never fails: a format that cannot be written skips the track with a warning.
AudioHeaderOutcome projectAudioHeader(const QRBTrack& track, std::string_view target, std::set<std::string>& usedNames,
                                      ColourRegistry& colours);

}  // namespace QRBToSteinbergTrackAdapter
