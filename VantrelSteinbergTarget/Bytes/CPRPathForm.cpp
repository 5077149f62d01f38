/*
 * Decides whether a parsed project uses Windows or POSIX paths and rewrites separators to suit.
 * The form comes from the platform text in the project's creator record, read with bounds checks
 * that end in "no platform" and so in POSIX. Callers pass that form to inPathForm for media files
 * or folderInPathForm for the project folder, which treat server and non-drive paths differently.
 */
#include "VantrelSteinbergTarget/Bytes/CPRPathForm.h"

#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"

#include <cctype>
#include <cstdint>
#include <optional>

namespace CPRPathForms {
namespace {

// The platform text of the creator record: three wires (u32 length, text, NUL), a u32,
// then the platform's wire. None when the record is missing or does not read so.
std::optional<std::string> creatorPlatform(const CPRParsedFile& parsed) {
    const auto declaration = parsed.classesByName.find("PAppVersion");
    if (declaration == parsed.classesByName.end()) return std::nullopt;
    const std::span<const std::byte> bytes(parsed.data);
    const auto header = CPRObjectIndex::declarationAt(bytes, declaration->second.declarationOffset);
    const auto n = static_cast<std::int64_t>(bytes.size());
    if (!header || header->sizeField + 4 > n) return std::nullopt;
    // The record's own size bounds the reads below, so a bad length cannot run on into the next
    // object.
    const auto end = header->sizeField + 4 + static_cast<std::int64_t>(readUInt32BE(bytes, header->sizeField));
    if (end > n) return std::nullopt;
    auto p = header->sizeField + 4;
    const auto wire = [&]() -> std::optional<std::string> {
        if (p + 4 > end) return std::nullopt;
        const auto length = static_cast<std::int64_t>(readUInt32BE(bytes, p));
        // The length counts the NUL, so 0 is invalid and the last counted byte must be 00. "WIN64"
        // has length 6: five letters are kept and p moves on by 10.
        if (length < 1 || length > end - p - 4 || bytes[static_cast<std::size_t>(p + 3 + length)] != std::byte{0})
            return std::nullopt;
        std::string text(reinterpret_cast<const char*>(bytes.data() + p + 4), static_cast<std::size_t>(length - 1));
        p += 4 + length;
        return text;
    };
    for (int k = 0; k < 3; ++k)
        if (!wire()) return std::nullopt;
    // Needs no check of its own, since the next wire tests p against the end first.
    p += 4;
    return wire();
}

}  // namespace

CPRPathForm pathFormOf(const CPRParsedFile& parsed) {
    const auto platform = creatorPlatform(parsed);
    return platform && (*platform == "WIN32" || *platform == "WIN64") ? CPRPathForm::windows : CPRPathForm::posix;
}

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// A drive path ("C:\", "C:/").
bool isDrivePath(std::string_view path) {
    // "C:Songs" does not count, as a separator must follow the colon. The cast is needed because
    // isalpha is undefined for negative values.
    return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && isSeparator(path[2]);
}

// A server path (two separators first).
bool isServerPath(std::string_view path) { return path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]); }

std::string withSeparators(std::string_view path, char separator) {
    std::string text(path);
    for (auto& c : text)
        if (isSeparator(c)) c = separator;
    return text;
}

}  // namespace

std::string inPathForm(std::string_view path, CPRPathForm form) {
    // Has to come before the rewriting, which would turn a server path's backslashes into "/"
    // because it is no drive path.
    if (form == CPRPathForm::windows && isServerPath(path)) return std::string(path);
    // In the Windows form "C:/Songs/a.wav" becomes "C:\Songs\a.wav", while "Audio\a.wav" becomes
    // "Audio/a.wav".
    return withSeparators(path, form == CPRPathForm::windows && isDrivePath(path) ? '\\' : '/');
}

std::string folderInPathForm(std::string_view folder, CPRPathForm form) {
    const char separator = form == CPRPathForm::windows ? '\\' : '/';
    auto text = withSeparators(folder, separator);
    // An empty folder becomes the separator alone; testing for it first also keeps back() off an
    // empty string.
    if (text.empty() || text.back() != separator) text += separator;
    return text;
}

}  // namespace CPRPathForms
