#include "VantrelRPPReadAdapter/detail/RPPMediaPaths.h"

#include "VantrelMediaProcessing/AudioTranscode.h"

#include "VantrelCore/Platform/PlatformFileSystem.h"
#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelCore/Model/QRBMediaClassifier.h"

#include <algorithm>

namespace RPPAdapterDetail {

std::string resolveMediaPath(std::string_view sourceFile, const std::optional<std::string>& projectFolder) {
    if (PortableFilePath::isAbsolute(sourceFile) || !projectFolder) return std::string(sourceFile);
    std::string relative(sourceFile);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    if (projectFolder->empty()) return relative;
    std::string joined = *projectFolder;
    if (joined.back() != '/') joined += '/';
    return joined + relative;
}

bool isVideoMedia(bool isVideoFlag, std::string_view path) {
    if (!isVideoFlag) return false;
    const auto& audio = QRBMediaClassifier::audioExtensions();
    return !audio.contains(QRBMediaClassifier::fileExtension(PortableFilePath::lastComponent(path)));
}

std::optional<std::int64_t> mediaToolChannelCount(const std::string& resolvedPath) {
    if (resolvedPath.empty() || !PlatformFileSystem::fileExistsAtPath(resolvedPath)) return std::nullopt;
    const auto count = AudioTranscode::channelCount(std::filesystem::path(resolvedPath));
    if (!count || *count < 1) return std::nullopt;
    return count;
}

}  // namespace RPPAdapterDetail
