#pragma once

#include "VantrelPTXWrite/Spec/PTXSessionSpec.h"

#include <cstdint>
#include <string>
#include <vector>

// How the clip pipeline names the region of each audio clip it places: the base
// of the name, shared by the clip's rows, and the suffix of each channel row.
namespace PTXClipOperations {

// The base of each clip's region name, in the clips' order. A name the playlist
// repeats takes its running number ("Take-02"); a name used once stays; a clip
// without a name takes its file's, without a media extension ("Kick-01"). The
// rows of one clip kept as one clip per row (each naming its row, with the same
// name, start and end) share one base and count once.
std::vector<std::string> derivativeBaseNames(const std::vector<PTXClipSpec>& clips);

// The suffix of channel row `channel` among `suffixes`; a row beyond them takes the last.
const std::string& channelSuffix(const std::vector<std::string>& suffixes, std::int64_t channel);

}  // namespace PTXClipOperations
