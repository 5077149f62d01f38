#include "VantrelCore/Model/QRBMediaClassifier.h"


namespace {

using ExtensionSet = std::set<std::string, std::less<>>;

}  // namespace

namespace QRBMediaClassifier {

// Function-local statics: built once on first use, safe when threads race to it.
const ExtensionSet& audioExtensions() {
    static const ExtensionSet set{"wav", "bwf", "rf64", "w64", "caf",  "aif", "aiff", "aifc",
                                  "opus", "flac", "ogg", "wv",  "mp3", "m4a", "aac"};
    return set;
}

const ExtensionSet& videoExtensions() {
    static const ExtensionSet set{"mov", "mp4", "avi", "mkv", "m4v"};
    return set;
}

const ExtensionSet& mxfExtensions() {
    static const ExtensionSet set{"mxf"};
    return set;
}

const ExtensionSet& mediaExtensions() {
    static const ExtensionSet set = [] {
        ExtensionSet all = audioExtensions();
        all.insert(videoExtensions().begin(), videoExtensions().end());
        all.insert(mxfExtensions().begin(), mxfExtensions().end());
        return all;
    }();
    return set;
}

std::string fileExtension(std::string_view path) {
    // Read in place, from the end: the last component is what follows the last
    // separator of either form once trailing separators are passed, and its
    // extension what follows its last dot. Every item of a session asks, so the
    // path is not copied.
    const auto separator = [](char c) { return c == '/' || c == '\\'; };
    std::size_t end = path.size();
    while (end > 0 && separator(path[end - 1])) --end;
    std::size_t at = end;
    while (at > 0 && !separator(path[at - 1]) && path[at - 1] != '.') --at;
    if (at == 0 || path[at - 1] != '.') return {};
    // The sets are ASCII, so ASCII folding decides membership exactly.
    std::string extension(path.substr(at, end - at));
    for (auto& c : extension) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return extension;
}

bool hasMediaExtension(std::string_view path) {
    return mediaExtensions().contains(fileExtension(path));
}

QRBMediaKind resolveMediaKind(std::string_view path, QRBMediaKind declared, QRBMediaKind hint) {
    if (declared != QRBMediaKind::unknown) {
        return declared;
    }
    if (hint != QRBMediaKind::unknown) {
        return hint;
    }
    const auto extension = fileExtension(path);
    if (audioExtensions().contains(extension)) {
        return QRBMediaKind::audio;
    }
    if (videoExtensions().contains(extension)) {
        return QRBMediaKind::video;
    }
    return QRBMediaKind::unknown;
}

}  // namespace QRBMediaClassifier
