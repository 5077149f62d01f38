#include "VantrelCore/Model/QRBMediaClassifier.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <vector>

namespace {

using ExtensionSet = std::set<std::string, std::less<>>;

char foldASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The extensions of the sets, each packed into one word with its set: a path's
// extension folded and packed the same way is found by comparing words. The
// sets stay the one list; this is built from them once.
class PackedExtensions {
public:
    static constexpr std::size_t kLongest = 8;  // bytes of a word

    PackedExtensions() {
        std::size_t count = 0;
        for (const ExtensionSet* set : sets()) count += set->size();
        slots.resize(std::bit_ceil(4 * count));
        const std::array kinds{QRBMediaClassifier::MediaExtension::audio, QRBMediaClassifier::MediaExtension::video,
                               QRBMediaClassifier::MediaExtension::mxf};
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            for (const std::string& extension : *sets()[k]) {
                assert(!extension.empty() && extension.size() <= kLongest);
                const std::uint64_t word = packed(extension);
                std::size_t at = slotOf(word);
                while (slots[at].length != 0) at = (at + 1) & (slots.size() - 1);
                slots[at] = {word, extension.size(), kinds[k]};
            }
        }
    }

    QRBMediaClassifier::MediaExtension find(std::string_view extension) const {
        if (extension.empty() || extension.size() > kLongest) return QRBMediaClassifier::MediaExtension::none;
        const std::uint64_t word = packed(extension);
        for (std::size_t at = slotOf(word); slots[at].length != 0; at = (at + 1) & (slots.size() - 1)) {
            if (slots[at].word == word && slots[at].length == extension.size()) return slots[at].kind;
        }
        return QRBMediaClassifier::MediaExtension::none;
    }

private:
    struct Entry {
        std::uint64_t word = 0;
        std::size_t length = 0;  // 0: a free slot
        QRBMediaClassifier::MediaExtension kind = QRBMediaClassifier::MediaExtension::none;
    };

    static std::array<const ExtensionSet*, 3> sets() {
        return {&QRBMediaClassifier::audioExtensions(), &QRBMediaClassifier::videoExtensions(),
                &QRBMediaClassifier::mxfExtensions()};
    }

    // The bytes folded as fileExtension folds them, the first in the lowest byte.
    static std::uint64_t packed(std::string_view extension) {
        std::uint64_t word = 0;
        for (std::size_t i = 0; i < extension.size(); ++i) {
            word |= std::uint64_t{static_cast<unsigned char>(foldASCII(extension[i]))} << (8 * i);
        }
        return word;
    }

    std::size_t slotOf(std::uint64_t word) const {
        return static_cast<std::size_t>((word * 0x9E3779B97F4A7C15) >> 40) & (slots.size() - 1);
    }

    // Open addressing over the extensions, at most a quarter of the slots used.
    std::vector<Entry> slots;
};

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

std::string_view extensionView(std::string_view path) {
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
    return path.substr(at, end - at);
}

std::string fileExtension(std::string_view path) {
    // The sets are ASCII, so ASCII folding decides membership exactly.
    std::string extension(extensionView(path));
    for (auto& c : extension) c = foldASCII(c);
    return extension;
}

MediaExtension mediaExtensionOf(std::string_view path) {
    static const PackedExtensions packed;
    return packed.find(extensionView(path));
}

bool hasMediaExtension(std::string_view path) {
    return mediaExtensionOf(path) != MediaExtension::none;
}

QRBMediaKind resolveMediaKind(std::string_view path, QRBMediaKind declared, QRBMediaKind hint) {
    if (declared != QRBMediaKind::unknown) {
        return declared;
    }
    if (hint != QRBMediaKind::unknown) {
        return hint;
    }
    switch (mediaExtensionOf(path)) {
        case MediaExtension::audio:
            return QRBMediaKind::audio;
        case MediaExtension::video:
            return QRBMediaKind::video;
        case MediaExtension::mxf:
        case MediaExtension::none:
            return QRBMediaKind::unknown;
    }
    return QRBMediaKind::unknown;
}

}  // namespace QRBMediaClassifier
