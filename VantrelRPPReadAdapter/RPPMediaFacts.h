#pragma once

#include "VantrelMediaCore/MediaAvailability.h"

#include "VantrelCore/Platform/PortableFilePath.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class ConversionCancellationToken;

// What the media files of one conversion hold, each file looked at once. Large
// sessions name one file from thousands of items, and every item asks for its
// file's width several times; a conversion takes the files as they are when it
// first looks at them.
class RPPMediaFacts {
public:
    // `shared`: the request's look at the media, which later steps of the request
    // ask again (none: the facts look on their own).
    explicit RPPMediaFacts(std::optional<std::string> projectFolder, MediaAvailability* shared = nullptr)
        : projectFolder(std::move(projectFolder)),
          folderIsPlainNormal(this->projectFolder && PortableFilePath::isPlainNormal(*this->projectFolder)),
          availability(shared != nullptr ? *shared : ownAvailability) {}
    // Not copied: the facts' texts are looked up by views of themselves.
    RPPMediaFacts(const RPPMediaFacts&) = delete;
    RPPMediaFacts& operator=(const RPPMediaFacts&) = delete;

    // Makes room for about `count` media paths (a hint; a large session names tens of thousands).
    void expectFiles(std::size_t count);
    // How many media paths were looked at so far.
    std::size_t fileCount() const { return entries.size(); }

    // One media path of the facts, as `fileOf` found it: the steps of one item ask
    // about its file several times, and a path found once is not looked up again.
    // Valid for as long as the facts live.
    struct File {
        std::uint32_t entry = 0;
    };
    // The media path's entry, made when the path is first met.
    File fileOf(std::string_view sourceFile);

    // The item's or take's media path resolved against the project folder (held
    // by the facts, unchanged, for as long as they live).
    std::string_view resolvedPath(std::string_view sourceFile) { return resolvedPath(fileOf(sourceFile)); }
    std::string_view resolvedPath(File file) const { return entries[file.entry].resolved; }
    // Reads the headers of the files ahead, on a few threads, for the questions
    // about them that follow (see MediaAvailability::readAudioInfoAhead).
    // Throws the cancellation error when the token is cancelled meanwhile.
    void readHeadersAhead(std::span<const File> files, const ConversionCancellationToken* cancellation);
    // The file's sample rate from its header, when it exists and its header can
    // be read.
    std::optional<std::int64_t> sampleRate(std::string_view sourceFile) { return sampleRate(fileOf(sourceFile)); }
    std::optional<std::int64_t> sampleRate(File file);
    // The file's channel count from its header or, for compressed media, from
    // the media tool; nothing when the file is missing or unreadable.
    std::optional<std::int64_t> channelCount(std::string_view sourceFile) { return channelCount(fileOf(sourceFile)); }
    std::optional<std::int64_t> channelCount(File file);
    // The file name of the media path (its last component), its name without the
    // extension, and the identity of its pool file ("rpp:path:" and the normalised
    // resolved path): the names every item of the file is registered under. All
    // three are made once and held by the facts, unchanged, for as long as they live.
    struct Names {
        std::string_view fileName;
        std::string_view fileStem;
        std::string_view poolIdentity;
    };
    Names names(std::string_view sourceFile) { return names(fileOf(sourceFile)); }
    Names names(File file);

private:
    // One entry for each media path of a session, which may name ninety
    // thousand: its texts lie in `texts`, and the entries in one list, so that
    // the facts take a few large blocks rather than several small ones a path.
    struct Facts {
        std::string_view sourceFile;    // the item's text, looked up by
        std::string_view resolved;      // stored behind "rpp:path:", the identity it has when normalising leaves it as it is
        std::size_t relativeAt = 0;     // where the item's relative text begins in it (npos: kept as written)
        // Made when the names are first asked for.
        std::string_view fileName;
        std::string_view fileStem;
        std::string_view poolIdentity;
        bool namesMade = false;
        // What the file's header says, asked of the availability once: a header's
        // facts come as a copy with its texts and chunks, and only these two are used.
        std::int64_t headerSampleRate = 0;
        std::int64_t headerChannels = 0;
        bool hasHeader = false;
        bool headerLooked = false;
        std::int64_t channels = 0;
        bool hasChannels = false;
        bool channelsLooked = false;
        // Looked at once: a session may name thousands of missing files.
        bool existsLooked = false;
        bool exists = false;
    };
    bool existsOnDisk(Facts& facts);
    bool readHeader(Facts& facts);
    static void keepHeader(Facts& facts, const std::optional<MediaAvailability::AudioFormat>& format);

    // Texts that never move once stored: filled in blocks, each kept until the facts go.
    class TextStore {
    public:
        std::string_view store(std::string_view first, std::string_view second = {});

    private:
        std::vector<std::unique_ptr<char[]>> blocks;
        char* free = nullptr;
        std::size_t freeBytes = 0;
    };

    std::optional<std::string> projectFolder;
    bool folderIsPlainNormal = false;
    MediaAvailability ownAvailability;
    // Files of a folder that is missing are answered by one look at the folder.
    MediaAvailability& availability;
    TextStore texts;
    std::string resolving;  // the path being resolved, before it is stored
    std::vector<Facts> entries;
    // Open addressing over `entries`: each slot holds an entry's position + 1, or 0 when free.
    std::vector<std::uint32_t> slots;
    // The entry found last: the steps of one item ask for its file several times
    // in a row, and each step after the first asks for the files in turn.
    std::size_t lastLookedAt = 0;
};
