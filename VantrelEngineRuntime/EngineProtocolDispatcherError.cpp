/*
 * Makes the dispatcher's errors through three named functions, each of which composes the complete
 * sentence for the host and stores a code with it; the constructor that takes these parts is
 * private, so callers go through those functions.
 */
#include "VantrelEngineRuntime/EngineProtocolDispatcherError.h"

#include <algorithm>

namespace EngineProtocolDispatcher {

DispatchError::DispatchError(Code code, std::string message, std::vector<std::string> paths)
    : VantrelError(message), code(code), paths(std::move(paths)) {}

DispatchError DispatchError::invalidOptions(const std::string& path, const std::string& fault) {
    return {Code::invalidOptions, "Invalid engine protocol options: " + path + " " + fault + ".", {}};
}

DispatchError DispatchError::mediaDestinationConflict(std::vector<std::string> paths) {
    std::string message = "Standalone media destination conflicts with source media: ";
    // Limits the text only: of five conflicting paths three are named, while the error's paths
    // field receives all five. The list is moved after the text is finished.
    const std::size_t shown = std::min<std::size_t>(paths.size(), 3);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0)
            message += ", ";
        message += paths[i];
    }
    return {Code::mediaDestinationConflict, std::move(message), std::move(paths)};
}

DispatchError DispatchError::targetNotWritable(const std::string& target, const std::string& reason) {
    return DispatchError(Code::targetNotWritable, "Could not write the converted project " + target + ": " + reason + ".",
                         {target});
}

}  // namespace EngineProtocolDispatcher
