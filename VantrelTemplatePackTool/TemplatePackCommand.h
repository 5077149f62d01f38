#pragma once

#include <ostream>
#include <string>
#include <vector>

// The command line of Vantrel.TemplatePack. Human-readable lines go to `err`;
// the exit code is 0 on success, 64 for a usage error and 65 when a session is
// refused or the pack cannot be written (nothing is written then).
namespace TemplatePackCommand {

inline constexpr int kUsage = 64;
inline constexpr int kRefused = 65;

int run(const std::vector<std::string>& arguments, std::ostream& err);

}  // namespace TemplatePackCommand
