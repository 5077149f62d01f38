#pragma once

#include "VantrelCore/Model/AudioFileInfo.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

// Whether the media files of one request are there, each path asked about once.
// A large session names tens of thousands of files, and one request asks about
// each of them several times (origin times, the missing list, the unavailable
// count). Such files usually lie in a few folders: when a folder is missing, one
// look at it answers for every file in it, and a folder asked about for many
// files is listed once, so that the files missing from it are not opened one by
// one. The answers are those of the moment each path (or its folder) was first
// asked about. The header facts of an audio file are read once a request too
// (audioInfo), by the one open that also answers whether the file is there.
class MediaAvailability {
public:
    struct State {
        bool exists = false;    // the path names something, as PlatformFileSystem::fileExistsAtPath says
        bool readable = false;  // it opens for reading and is not a folder, as PlatformFileSystem::isReadableAtPath says
    };

    // Returns the state of the path; an empty path neither exists nor is readable.
    State of(std::string_view path);
    bool exists(std::string_view path) { return of(path).exists; }
    bool isReadable(std::string_view path) { return of(path).readable; }

    // The header facts of the audio file at the path (AudioFileProbe::probe),
    // read once; nothing when the path is not readable or the probe cannot read
    // the file. A file that is probed is not opened a second time to learn that
    // it is there.
    const std::optional<AudioFileInfo>& audioInfo(std::string_view path);
    // Lets go of the header facts read so far (references to them end); the
    // states of the paths stay known.
    void forgetAudioInfo() { probed = {}; }

    // How many times the system was asked about a path or a folder (for tests).
    std::size_t systemLookups() const { return lookups; }

private:
    // What is known of one folder.
    struct Folder {
        bool absent = false;       // nothing can lie below it
        int filesLookedUp = 0;     // files opened one by one before it is listed
        enum class Listing { notYet, listed, refused } listing = Listing::notYet;  // listed: `names` holds its entries
        std::unordered_set<std::string> names;  // with ASCII letters lower-cased
    };

    State look(const std::string& path);
    Folder* folderOf(std::string_view path);
    bool isUnlisted(Folder& folder, std::string_view path);

    // Looked up by the caller's text without copying it.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, State, TextHash, std::equal_to<>> byPath;
    // Only the files that were probed; a missing file takes no room here.
    std::unordered_map<std::string, std::optional<AudioFileInfo>, TextHash, std::equal_to<>> probed;
    std::unordered_map<std::string, Folder, TextHash, std::equal_to<>> folders;
    std::size_t lookups = 0;
};
