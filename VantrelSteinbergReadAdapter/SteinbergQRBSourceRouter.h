#pragma once

#include "VantrelSteinbergReadAdapter/SteinbergProjectBridge.h"

#include "VantrelSteinbergRead/CPRProjectModel.h"

#include <optional>
#include <string>
#include <vector>

class ConversionCancellationToken;

// The entries by which a Cubase (.cpr) or Nuendo (.npr) project becomes a session: by
// its extension (any letter case), through the one bridge.
namespace SteinbergQRBSourceRouter {

// Throws CPRError "Steinberg source must be .cpr or .npr" for another extension, else
// what the chosen adapter throws.
SteinbergImportResult routeSteinbergSource(const std::string& path, const ConversionCancellationToken* token = nullptr,
                                           const SteinbergProgress& progress = {},
                                           SteinbergFileRead read = SteinbergFileRead::copied);
// Two lines describing the project (application, container; rate, bit depth, frame
// rate); empty for another extension or an unreadable file.
std::vector<std::string> describe(const std::string& path);

}  // namespace SteinbergQRBSourceRouter

namespace CPRToQRBAdapter {
// Throws CPRError "CPR adapter requires a .cpr source" for another extension.
SteinbergImportResult convert(const std::string& path, const ConversionCancellationToken* token = nullptr,
                              const SteinbergProgress& progress = {}, SteinbergFileRead read = SteinbergFileRead::copied);
std::vector<std::string> describe(const std::string& path);
// The project-wide settings of a .cpr file; none for another extension or an unreadable file.
std::optional<CPRProjectModel> readHeader(const std::string& path);
}  // namespace CPRToQRBAdapter

namespace NPRToQRBAdapter {
// Throws CPRError "NPR adapter requires an .npr source" for another extension.
SteinbergImportResult convert(const std::string& path, const ConversionCancellationToken* token = nullptr,
                              const SteinbergProgress& progress = {}, SteinbergFileRead read = SteinbergFileRead::copied);
std::vector<std::string> describe(const std::string& path);
std::optional<CPRProjectModel> readHeader(const std::string& path);
}  // namespace NPRToQRBAdapter
