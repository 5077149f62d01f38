#pragma once

#include "VantrelCore/Model/AudioFileInfo.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Whether the media files of one request are there, each path asked about once.
// A large session names tens of thousands of files, and one request asks about
// each of them several times (origin times, the missing list, the unavailable
// count). Such files usually lie in a few folders: when a folder is missing, one
// look at it answers for every file in it, and a folder asked about for many
// files is listed once, so that the files missing from it are not opened one by
// one. The answers are those of the moment each path (or its folder) was first
// asked about. The header facts of an audio file are read once a request too
// (audioInfo), by the one open that also answers whether the file is there; the
// request is their one holder (they are not kept in the probe's process-wide
// cache), so that they go when the request ends.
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

    // The header facts of the audio file at the path, as AudioFileProbe::probe
    // reads them, read once; nothing when the path is not readable or the probe
    // cannot read the file. A file that is probed is not opened a second time to
    // learn that it is there.
    std::optional<AudioFileInfo> audioInfo(std::string_view path);
    // Lets go of the header facts read so far; the states of the paths stay known.
    void forgetAudioInfo();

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

    // The header facts of a probed file as kept: AudioFileInfo without the file
    // name, which is the last component of the path they are kept under, and with
    // the byte fields, which a plain file lacks, apart. A session names tens of
    // thousands of files.
    struct KeptFacts {
        std::int64_t frameCount = 0;
        std::int64_t sampleRate = 0;
        std::int64_t channels = 0;
        std::int64_t bitDepth = 0;
        std::int64_t formatTag = 0;
        std::int64_t timeReference = 0;
        std::uint32_t channelMask = 0;
        bool hasFormatTag = false;
        bool hasTimeReference = false;
        bool hasChannelMask = false;
        // The fields a plain file lacks: the UMID parts, and the file name when it
        // is not the path's last component.
        struct Rare {
            std::optional<std::vector<std::byte>> bextData;
            std::optional<std::vector<std::byte>> umid;
            std::optional<std::vector<std::byte>> extraMetadata;
            std::optional<std::vector<std::byte>> bextExtraData;
            std::optional<std::string> fileName;
        };
        std::unique_ptr<Rare> rare;

        KeptFacts() = default;
        KeptFacts(KeptFacts&&) = default;
        KeptFacts& operator=(KeptFacts&&) = default;
        KeptFacts(const KeptFacts& other);
        KeptFacts& operator=(const KeptFacts& other) { return *this = KeptFacts(other); }

        static KeptFacts of(AudioFileInfo&& info, std::string_view path);
        AudioFileInfo info(std::string_view path) const;
    };
    // What is known of one path.
    struct Entry {
        State state;
        bool probed = false;               // the probe was asked about it (facts: what it read, or none)
        std::unique_ptr<KeptFacts> facts;  // kept apart: most paths of a request are never probed

        Entry(State state) : state(state) {}
        Entry(Entry&&) = default;
        Entry& operator=(Entry&&) = default;
        Entry(const Entry& other)
            : state(other.state), probed(other.probed),
              facts(other.facts ? std::make_unique<KeptFacts>(*other.facts) : nullptr) {}
        Entry& operator=(const Entry& other) { return *this = Entry(other); }
    };

    State look(const std::string& path);
    Folder* folderOf(std::string_view path);
    bool isUnlisted(Folder& folder, std::string_view path);

    // Looked up by the caller's text without copying it.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    // A file of a missing folder or missing from a listed folder takes no room here.
    std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> byPath;
    std::unordered_map<std::string, Folder, TextHash, std::equal_to<>> folders;
    std::size_t lookups = 0;
};
