#pragma once

#include <string>

namespace PlatformErrorText {

// The reason of a failed system call in words a user reads ("permission
// denied", "the disk is full") for an errno value; never a bare number.
std::string reasonInWords(int code);

}  // namespace PlatformErrorText
