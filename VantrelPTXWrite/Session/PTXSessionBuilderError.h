#pragma once

#include "VantrelCore/Platform/VantrelError.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The session builder's own refusals; the message is the whole user-facing text.
struct PTXSessionBuilderError : VantrelError {
    enum class Code { unsupportedTrackTypes, frameLimit, emptyTemplateMissing, invalidSetting, unknownSessionProfile };
    PTXSessionBuilderError(Code code, std::string message) : VantrelError(std::move(message)), code(code) {}
    Code code;

    // "PTX write refused: unsupported track type(s) 'V1' (vca), 'C' (click). No output was created; ..."
    static PTXSessionBuilderError unsupportedTrackTypes(const std::vector<std::pair<std::string, std::string>>& tracks);
    // "Video track '<track>' cannot be written to PTX: <field> is outside the representable range (...)."
    static PTXSessionBuilderError frameLimit(const std::string& track, const std::string& field, std::int64_t value,
                                             std::int64_t limit);
    // "0-track template not found"
    static PTXSessionBuilderError emptyTemplateMissing();
    // A session setting the format cannot carry (a rate, depth or frame rate outside its table).
    static PTXSessionBuilderError invalidSetting(const std::string& setting, const std::string& value,
                                                 const std::string& allowed);
    // A template whose shape is not one of the session layouts the builder knows.
    static PTXSessionBuilderError unknownSessionProfile(const std::string& detail);
};
