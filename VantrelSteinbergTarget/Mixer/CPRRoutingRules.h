#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Which channel formats a Cubase/Nuendo channel may feed with the panners the writer
// has, and the MultiPanner lanes of a stereo source's two panner positions. Formats are
// compared as exact strings ("mono", "stereo", "3.0", "4.0", "5.0", "5.1", "7.1",
// "7.0.2", "7.1.2"; "5.1.2" has speaker codes too). Pure functions.
namespace CPRRoutingRules {

// The speaker type codes of a bus of the format, or nothing for an unknown format.
std::optional<std::vector<int>> busSpeakerCodes(std::string_view format);

// Whether a channel of `source` format may feed a bus of `destination` format: equal
// formats; mono and stereo into anything known; into mono, stereo and the 7.x formats
// only from mono or stereo (and 7.1 into 7.1.2); otherwise when every speaker of the
// source is one of the destination's.
bool isRoutableFormat(std::string_view source, std::string_view destination);

// A lane: (time, value) points in ascending time order.
using PannerLane = std::vector<std::pair<double, double>>;

// The value of a lane at `time`: the first value before the first point, the last after
// the last, linear in between (the later value where times are equal or fall); `empty`
// for a lane without points.
double laneValueAt(const PannerLane& lane, double time, double empty = 0.0);

// The MultiPanner knobs of a stereo source's left (x, y) and right (x, y) positions on
// the -100...100 scale: "x", "y", "scale_x", "rot_z" (degrees in [0, 360)) and "z" (0).
std::map<std::string, double> pannerKnobsFromPositionPair(double leftX, double leftY, double rightX, double rightY);

// The "x", "y", "rot_z" and "scale_x" lanes of a MultiPanner from the four position lanes,
// all on the union of their times; empty (no keys) when no lane has a point.
std::map<std::string, PannerLane> alignPannerLanes(const PannerLane& leftX, const PannerLane& leftY,
                                                   const PannerLane& rightX, const PannerLane& rightY);

}  // namespace CPRRoutingRules
