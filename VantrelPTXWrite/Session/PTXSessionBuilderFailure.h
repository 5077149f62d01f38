#pragma once

#include "VantrelPTXWrite/Blocks/BuildFailure.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The session builder's own refusals (code `sessionBuilder`); the message is the
// whole user-facing text.
namespace PTXSessionBuilderFailure {

// "PTX write refused: unsupported track type(s) 'V1' (vca), 'C' (click). No output was created; ..."
BuildFailure unsupportedTrackTypes(const std::vector<std::pair<std::string, std::string>>& tracks);
// "Video track '<track>' cannot be written to PTX: <field> is outside the representable range (...)."
BuildFailure frameLimit(const std::string& track, const std::string& field, std::int64_t value, std::int64_t limit);
// "0-track template not found"
BuildFailure emptyTemplateMissing();
// A session setting the format cannot carry (a rate, depth or frame rate outside its table).
BuildFailure invalidSetting(const std::string& setting, const std::string& value, const std::string& allowed);
// A template whose shape is not one of the session layouts the builder knows.
BuildFailure unknownSessionProfile(const std::string& detail);

}  // namespace PTXSessionBuilderFailure
