#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ConversionCancellationToken;

// One media file a session refers to that is not where the session says.
struct RelinkMissingMedia {
    enum class Kind { audio, video };
    std::int64_t identifier = 0;               // the caller's; results are keyed by it
    std::string fileName{};                    // last path component
    std::optional<std::string> fileID{};       // media file identity, when the session knows one
    std::string fileExtension{};               // "." + lower-cased extension, or empty
    Kind kind = Kind::audio;
    std::optional<std::int64_t> lengthSamples{};
    friend bool operator==(const RelinkMissingMedia&, const RelinkMissingMedia&) = default;
};

// How found files are rated against missing ones.
struct RelinkMatchOptions {
    enum class Key { name, fileID, nameAndID };
    Key key = Key::nameAndID;
    bool matchFormat = true;    // the extension must match
    bool matchDuration = true;  // the length must match when it is known
    friend bool operator==(const RelinkMatchOptions&, const RelinkMatchOptions&) = default;
};

// One found file rated against one missing file.
struct RelinkCandidate {
    std::filesystem::path filePath{};
    bool fileIDMatches = false;
    bool nameMatches = false;
    bool extensionMatches = false;
    std::optional<bool> durationMatch{};  // absent when the missing file has no length

    // 70 for identity and name, 50 for identity only, 20 for name only, each
    // plus 10 for the extension and 10 for the length.
    int score() const;
    friend bool operator==(const RelinkCandidate&, const RelinkCandidate&) = default;
};

// The search for moved media. Reads files, never changes anything on disk.
namespace RelinkCandidateMatcher {

// Searches the folders (recursively; hidden items and links leading out of the
// folders are skipped) for media files, probes each once, and returns per
// missing item's identifier the accepted files, best first. Items without
// candidates are absent. Folders that cannot be read add nothing. Throws only
// ConversionCancellationError when the token is cancelled.
std::map<std::int64_t, std::vector<RelinkCandidate>> matchRelinkCandidates(
    const std::vector<RelinkMissingMedia>& missing, const std::vector<std::filesystem::path>& searchFolders,
    const RelinkMatchOptions& options, const ConversionCancellationToken* cancellation = nullptr);

// Returns the key of its raw text ("name", "fileID", "nameAndID"), exactly; nothing otherwise.
std::optional<RelinkMatchOptions::Key> keyFromRawText(std::string_view text);
std::string_view rawText(RelinkMatchOptions::Key key);

// Orders file paths as a file browser does: case-insensitive, digit runs by value.
bool naturalLess(std::string_view a, std::string_view b);

}  // namespace RelinkCandidateMatcher
