#pragma once

#include "VantrelCore/Platform/VantrelError.h"

#include <ostream>
#include <string>
#include <vector>

// The command line of Vantrel.TemplatePack. Human-readable lines go to `err`;
// the exit code is 0 on success, 64 for a usage error and 65 when a session is
// refused or the pack cannot be written (nothing is written then). The pack is
// written durably under the name given with --out, which is refused (with a
// TemplatePackCommandError in the message) when it is one of the input sessions,
// or something other than a regular file (a named pipe, a device, a folder, or a
// link to one): the rename of the durable write would put the pack in its place.
namespace TemplatePackCommand {

inline constexpr int kUsage = 64;
inline constexpr int kRefused = 65;

struct TemplatePackCommandError : VantrelError {
    enum class Code { outputIsInput, outputNotRegular };
    TemplatePackCommandError(Code code, std::string message) : VantrelError(std::move(message)), code(code) {}
    Code code;
};

int run(const std::vector<std::string>& arguments, std::ostream& err);

}  // namespace TemplatePackCommand
