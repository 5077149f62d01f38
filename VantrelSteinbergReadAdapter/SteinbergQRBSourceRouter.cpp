/*
 * Chooses how a Steinberg project file is read from its lowercased extension alone, and builds the
 * short description shown for it. Conversion passes from the router to the cpr or npr adapter,
 * which checks the extension again and hands the path, token, progress and read mode unchanged to
 * the shared bridge. Description and header reading stay apart from that path: they parse just the
 * project header and answer with an empty result where conversion would throw. No state is kept
 * between calls.
 */
#include "VantrelSteinbergReadAdapter/SteinbergQRBSourceRouter.h"

#include "VantrelSteinbergReadAdapter/SteinbergToQRBSessionAdapter.h"
#include "VantrelSteinbergReadAdapter/detail/SteinbergImportNumbers.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"

#include "VantrelCore/Platform/PlatformFileIO.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

namespace {

// Takes what follows the last dot of the file name: "Song.CPR" gives "cpr", and a name without an
// extension gives an empty string, which matches neither adapter.
std::string lowerExtension(const std::string& path) {
    auto extension = std::filesystem::path(path).extension().string();
    if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // bytes of a non-ASCII name can be where char is signed.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension;
}

// Being noreturn, it lets routeSteinbergSource end on a call to it without a return value.
[[noreturn]] void fail(const std::string& message) { throw CPRError(CPRError::Kind::malformed, message); }

std::optional<CPRProjectModel> header(const std::string& path) {
    try {
        // The whole file is read into memory although just the header is parsed.
        const auto bytes = PlatformFileIO::readFile(path);
        return CPRProjectParse::parseProjectModelHeader(bytes);
    } catch (const std::exception&) {
        return std::nullopt;  // an unreadable file has no header to describe
    }
}

std::vector<std::string> describeSteinbergSource(const std::string& path) {
    const auto model = header(path);
    if (!model) return {};
    // The creator stored in the file wins; the extension decides the name only when that field is
    // empty.
    const auto application = !model->creator.empty() ? model->creator : lowerExtension(path) == "npr" ? "Nuendo" : "Cubase";
    const auto version = model->creatorVersion.empty() ? std::string() : " " + model->creatorVersion;
    // The rate is a stored float: one that no integer holds is named as such, never cast.
    const auto rate = SteinbergImportNumbers::rounded(std::trunc(model->sampleRate));
    auto second = (rate ? std::to_string(*rate) + " Hz" : std::string("unreadable sample rate"));
    // A depth of zero or less counts as unknown and is left out of the line.
    if (model->bitDepth > 0) second += ", " + std::to_string(model->bitDepth) + "-bit";
    second += ", " + SteinbergToQRBSessionAdapter::frameRateDescription(model->frameRateCode);
    // The escaped bytes are the UTF-8 middle dot; the space after them also ends the hex escape.
    return {application + version + " \xC2\xB7 " + model->container + " project", second};
}

}  // namespace

namespace CPRToQRBAdapter {
SteinbergImportResult convert(const std::string& path, const ConversionCancellationToken* token, const SteinbergProgress& progress,
                              SteinbergFileRead read) {
    // Checked before the bridge is called, so a wrong extension throws without the file being
    // opened.
    if (lowerExtension(path) != "cpr") fail("CPR adapter requires a .cpr source");
    return SteinbergProjectBridge::bridgeSteinbergProject(path, token, progress, read);
}
std::vector<std::string> describe(const std::string& path) {
    return lowerExtension(path) == "cpr" ? describeSteinbergSource(path) : std::vector<std::string>{};
}
std::optional<CPRProjectModel> readHeader(const std::string& path) {
    return lowerExtension(path) == "cpr" ? header(path) : std::nullopt;
}
}  // namespace CPRToQRBAdapter

namespace NPRToQRBAdapter {
SteinbergImportResult convert(const std::string& path, const ConversionCancellationToken* token, const SteinbergProgress& progress,
                              SteinbergFileRead read) {
    if (lowerExtension(path) != "npr") fail("NPR adapter requires an .npr source");
    return SteinbergProjectBridge::bridgeSteinbergProject(path, token, progress, read);
}
std::vector<std::string> describe(const std::string& path) {
    return lowerExtension(path) == "npr" ? describeSteinbergSource(path) : std::vector<std::string>{};
}
std::optional<CPRProjectModel> readHeader(const std::string& path) {
    return lowerExtension(path) == "npr" ? header(path) : std::nullopt;
}
}  // namespace NPRToQRBAdapter

namespace SteinbergQRBSourceRouter {
SteinbergImportResult routeSteinbergSource(const std::string& path, const ConversionCancellationToken* token,
                                           const SteinbergProgress& progress, SteinbergFileRead read) {
    const auto extension = lowerExtension(path);
    if (extension == "cpr") return CPRToQRBAdapter::convert(path, token, progress, read);
    if (extension == "npr") return NPRToQRBAdapter::convert(path, token, progress, read);
    fail("Steinberg source must be .cpr or .npr");
}
std::vector<std::string> describe(const std::string& path) {
    const auto extension = lowerExtension(path);
    if (extension == "cpr") return CPRToQRBAdapter::describe(path);
    if (extension == "npr") return NPRToQRBAdapter::describe(path);
    // Unlike routing, describing another kind of file is no error.
    return {};
}
}  // namespace SteinbergQRBSourceRouter
