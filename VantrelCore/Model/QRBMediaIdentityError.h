#pragma once

#include "VantrelCore/Platform/VantrelError.h"

#include <string>
#include <vector>

// Media names that the target cannot tell apart; no output is written. The
// message is "Media source identity is ambiguous for <target>; no output was
// written." and a line feed, then one conflict per line.
struct QRBMediaIdentityError : VantrelError {
    QRBMediaIdentityError(std::string targetName, std::vector<std::string> conflicts);

    // The message for these pieces.
    static std::string message(const std::string& targetName, const std::vector<std::string>& conflicts);

    std::string targetName;               // "PTX", or the upper-cased Steinberg target name
    std::vector<std::string> conflicts;   // one description per ambiguous name, in the order found
};
