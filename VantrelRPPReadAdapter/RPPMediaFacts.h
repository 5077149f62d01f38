#pragma once

#include "VantrelCore/Model/AudioFileInfo.h"
#include "VantrelMediaCore/MediaAvailability.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// What the media files of one conversion hold, each file looked at once. Large
// sessions name one file from thousands of items, and every item asks for its
// file's width several times; a conversion takes the files as they are when it
// first looks at them.
class RPPMediaFacts {
public:
    // `shared`: the request's look at the media, which later steps of the request
    // ask again (none: the facts look on their own).
    explicit RPPMediaFacts(std::optional<std::string> projectFolder, MediaAvailability* shared = nullptr)
        : projectFolder(std::move(projectFolder)), availability(shared != nullptr ? *shared : ownAvailability) {}
    // Not copied: the facts keep a pointer into their own table.
    RPPMediaFacts(const RPPMediaFacts&) = delete;
    RPPMediaFacts& operator=(const RPPMediaFacts&) = delete;

    // Makes room for about `count` media paths (a hint; a large session names tens of thousands).
    void expectFiles(std::size_t count) { bySourceFile.reserve(count); }
    // How many media paths were looked at so far.
    std::size_t fileCount() const { return bySourceFile.size(); }

    // The item's or take's media path resolved against the project folder.
    const std::string& resolvedPath(std::string_view sourceFile);
    // The header facts of the file, when it exists and its header can be read
    // (read once, held by the availability).
    std::optional<AudioFileInfo> audioInfo(std::string_view sourceFile);
    // The file's channel count from its header or, for compressed media, from
    // the media tool; nothing when the file is missing or unreadable.
    std::optional<std::int64_t> channelCount(std::string_view sourceFile);
    // The file name of the media path (its last component), its name without the
    // extension, and the identity of its pool file ("rpp:path:" and the normalised
    // resolved path): the names every item of the file is registered under.
    // The two names are made on each call; the identity is made once and held by
    // the facts, unchanged, for as long as they live.
    struct Names {
        std::string fileName;
        std::string fileStem;
        std::string_view poolIdentity;
    };
    Names names(std::string_view sourceFile);

private:
    // One entry for each media path of a session, which may name ninety
    // thousand: kept small.
    struct Facts {
        std::string resolved;
        std::string poolIdentity;  // empty until the names are first asked for
        std::optional<std::int64_t> channels;
        bool channelsLooked = false;
        // Looked at once: a session may name thousands of missing files.
        bool existsLooked = false;
        bool exists = false;
    };
    Facts& factsOf(std::string_view sourceFile);
    bool existsOnDisk(Facts& facts);

    // Looked up by the item's text without copying it.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    std::optional<std::string> projectFolder;
    MediaAvailability ownAvailability;
    // Files of a folder that is missing are answered by one look at the folder.
    MediaAvailability& availability;
    std::unordered_map<std::string, Facts, TextHash, std::equal_to<>> bySourceFile;
    // The entry found last; entries of an unordered map keep their place as it grows.
    std::pair<const std::string, Facts>* lastLookedAt = nullptr;
};

