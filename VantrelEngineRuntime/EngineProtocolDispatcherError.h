#pragma once

#include "VantrelCore/Platform/VantrelError.h"

#include <string>
#include <vector>

namespace EngineProtocolDispatcher {

// A request the dispatcher cannot carry out. The description is the message the
// host receives with "request-failed".
struct DispatchError : VantrelError {
    enum class Code { invalidOptions, mediaDestinationConflict, targetNotWritable };

    // "Invalid engine protocol options: " + the JSON path of the value at fault + " "
    // + what is wrong with it + ".", for example "Invalid engine protocol options:
    // $.options.trackData.clipGain (expected a Boolean)."
    static DispatchError invalidOptions(const std::string& path, const std::string& fault);
    // "Standalone media destination conflicts with source media: " and the first
    // three paths joined with ", ".
    static DispatchError mediaDestinationConflict(std::vector<std::string> paths);
    // "Could not write the converted project <target>: <reason>." The reason is
    // in words; `paths` holds the target.
    static DispatchError targetNotWritable(const std::string& target, const std::string& reason);

    Code code;
    std::vector<std::string> paths;

private:
    DispatchError(Code code, std::string message, std::vector<std::string> paths);
};

}  // namespace EngineProtocolDispatcher
