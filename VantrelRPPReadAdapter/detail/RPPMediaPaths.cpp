#include "VantrelRPPReadAdapter/detail/RPPMediaPaths.h"

#include "VantrelMediaProcessing/AudioTranscode.h"

#include "VantrelCore/Platform/PlatformFileSystem.h"
#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelCore/Model/QRBMediaClassifier.h"

#include <algorithm>

namespace RPPAdapterDetail {

std::string resolveMediaPath(std::string_view sourceFile, const std::optional<std::string>& projectFolder) {
    std::string joined;
    resolveMediaPathInto(joined, sourceFile, projectFolder);
    return joined;
}

std::size_t resolveMediaPathInto(std::string& joined, std::string_view sourceFile,
                                 const std::optional<std::string>& projectFolder) {
    if (PortableFilePath::isAbsolute(sourceFile) || !projectFolder) {
        joined.assign(sourceFile);
        return std::string::npos;
    }
    // The folder, a slash where it ends in none, then the relative path with
    // forward slashes, made in one string (every media file of a session is resolved).
    joined.clear();
    joined.reserve(projectFolder->size() + 1 + sourceFile.size());
    joined.append(*projectFolder);
    if (!joined.empty() && joined.back() != '/') joined += '/';
    const std::size_t relative = joined.size();
    joined.append(sourceFile);
    // Nearly every path has no backslash at all: one search tells, and only a path
    // that has one is gone over byte by byte.
    if (sourceFile.find('\\') != std::string_view::npos) {
        std::replace(joined.begin() + static_cast<std::ptrdiff_t>(relative), joined.end(), '\\', '/');
    }
    return relative;
}

// A normal folder ends in "/" only where it is a root ("/", "//", "C:/"), and
// the join adds one "/" where it has none; a relative part that is normal
// names below it, unless it begins with a root of its own ("/", or a drive's
// "X:" that the whole path would not read as one).
std::string_view normalizedMediaPath(std::string_view resolved, std::size_t relativeAt, bool folderIsPlainNormal,
                                     std::string& made) {
    if (folderIsPlainNormal && relativeAt < resolved.size()) {
        const std::string_view relative = resolved.substr(relativeAt);
        const bool rooted = relative.front() == '/' || (relative.size() >= 2 && relative[1] == ':');
        if (!rooted && PortableFilePath::isPlainNormal(relative)) return resolved;
    }
    return PortableFilePath::normalize(resolved, made);
}

bool isVideoMedia(bool isVideoFlag, std::string_view path) {
    if (!isVideoFlag) return false;
    return QRBMediaClassifier::mediaExtensionOf(PortableFilePath::lastComponent(path)) !=
           QRBMediaClassifier::MediaExtension::audio;
}

std::optional<std::int64_t> mediaToolChannelCount(const std::string& resolvedPath) {
    if (resolvedPath.empty() || !PlatformFileSystem::fileExistsAtPath(resolvedPath)) return std::nullopt;
    const auto count = AudioTranscode::channelCount(std::filesystem::path(resolvedPath));
    if (!count || *count < 1) return std::nullopt;
    return count;
}

}  // namespace RPPAdapterDetail
