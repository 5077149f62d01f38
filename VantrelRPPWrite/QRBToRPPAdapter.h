#pragma once

#include "VantrelCore/Model/ConversionOptions.h"
#include "VantrelCore/Model/QRBPoolFile.h"
#include "VantrelCore/Model/QRBSession.h"
#include "VantrelRPPWrite/MediaFileServices.h"
#include "VantrelRPPWrite/QRBToRPPTrackEntry.h"
#include "VantrelRPPWrite/QRBToRPPTrackList.h"
#include "VantrelRPPWrite/RPPElement.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class ConversionCancellationToken;

// The REAPER writer's state for one conversion: the document, the options, the
// file services, the media folders and the tables the render fills (notes,
// media lookups, merged and extracted media). Created per conversion, rendered
// once (renderRPPProject), then discarded.
class QRBToRPPAdapter {
public:
    // The session is read, never changed, and must outlive the adapter.
    QRBToRPPAdapter(const QRBSession& session, ConversionOptions options, MediaFileServices fileServices);

    // Renders the whole project text (width 2, from level 0). Copies, merges and
    // extracts media on the way. Throws ConversionCancellationError when the
    // token is cancelled between steps, RPPMIDIWindowError for MIDI values that
    // overflow, and the media copy plan's failure.
    std::string renderRPPProject();
    // The same text in pieces of about a megabyte, for a caller that writes it
    // as it comes (PlatformFileIO::writeDurablyInPieces): the project is built
    // without its items, then `write` is called with a producer of its text,
    // which makes each track's items as it comes to them, so that a large
    // project's items are never held together. `write` runs the producer once;
    // the producer throws as renderRPPProject does, a cancel included, so that
    // a failed render leaves nothing written. Notes and media tables are
    // complete when this returns.
    using TextSink = std::function<void(std::string_view piece)>;
    using TextProducer = std::function<void(const TextSink& sink)>;
    void renderRPPProjectThrough(const std::function<void(const TextProducer& produce)>& write);

    // -- Set by the materializer before the render.
    const QRBSession& session;
    ConversionOptions options;
    MediaFileServices fileServices;
    std::optional<std::filesystem::path> audioDirectory;   // the source's audio folder (the document's "audioDir")
    std::optional<std::filesystem::path> outputDirectory;  // the folder of the .rpp file
    // Media locations that replace what the document says: by file name (the
    // document's pathOverrides) and by pool-file identifier (its mediaPathOverrides).
    std::map<std::string, std::string> pathOverrides;
    std::map<std::string, std::string> mediaPathOverrides;
    std::set<std::string> trackSelection;  // empty: every track
    std::optional<std::pair<std::int64_t, std::int64_t>> referenceRange;
    std::optional<double> timelineStartSeconds;
    std::function<void(std::string_view)> mergeProgress;
    const ConversionCancellationToken* cancellation = nullptr;

    // -- Filled by the render.
    std::vector<std::string> notes;  // warnings for the conversion report
    std::int64_t timelineOffset = 0;
    std::map<std::string, std::string> mergedMediaPaths;    // source file name -> relative merged path
    std::map<std::string, std::string> polyExtractionPaths;  // poly source text -> relative stereo path
    // (source text, left, right) -> relative stereo path, when one source gives several pairs
    std::map<std::tuple<std::string, std::int64_t, std::int64_t>, std::string> polyExtractionPairs;
    std::map<std::string, std::int64_t> sourceChannelCounts;
    std::set<std::string> copiedMediaPaths;
    std::map<std::string, std::string> copiedPathByIdentity;
    std::map<std::string, std::string> copiedPathBySource;
    std::vector<std::pair<std::string, std::string>> failedCopies;  // name, reason
    std::vector<std::string> missingMedia;
    // Every file the render wrote into the target's media folders (copies,
    // merges, extracted pairs), in the order written; a file already there that
    // stands for a copy or a merge is not among them.
    std::vector<std::filesystem::path> writtenMedia;

    // The track-data switches, with the routing switches off under a track selection.
    TrackDataOptions effectiveTrackDataOptions() const;
    // The audio folder name of the options, "Audio Files" when empty.
    std::string audioFolderName() const;
    std::string videoFolderName() const;

    // Pool files by path, file name, base name, name and name without extension;
    // on a shared key the higher availability (unknown < online < offline) wins.
    const std::map<std::string, const QRBPoolFile*>& poolFileIndex();
    // Pool files by identity (the first of a shared one), keyed by views of the session's identities.
    const std::unordered_map<std::string_view, const QRBPoolFile*>& poolFilesByID();
    // Track name -> lane names (playlist order, else playlists with the track's own lane).
    const std::map<std::string, std::vector<std::string>>& playlistOrderByTrack();

    // A clip's pool file as the item lookups find it: by its pool identifier,
    // else (`byID` false) by its file's path or name; none when neither finds one.
    // Resolved once per item and handed to the look-ups below.
    struct ItemPoolFile {
        const QRBPoolFile* file = nullptr;
        bool byID = false;
    };
    ItemPoolFile itemPoolFile(const std::string& fileName, const std::optional<std::string>& poolID);

    // The text of an item's "FILE" line for a clip's media; copies it into the
    // target's audio folder when the options ask for it. Never throws.
    std::string placeItemMedia(const std::string& sourcePath, const std::optional<std::string>& poolID);
    // The same with the clip's pool file already resolved (itemPoolFile of the same name and identifier).
    std::string placeItemMedia(const std::string& sourcePath, const std::optional<std::string>& poolID,
                               const ItemPoolFile& pool);
    // The text of a video item's "FILE" line: the clip's file (its own path, else
    // the source project's "Video Files" folder), copied into the target's video
    // folder when the options ask for it. Never throws.
    std::string placeVideoMedia(const QRBVideoClip& clip);
    // The video file a clip names, when it is on disk.
    std::optional<std::filesystem::path> videoMediaURL(const QRBVideoClip& clip) const;

    // The channel count of a clip's media, 2 when it cannot be found.
    std::int64_t sourceChannelCount(const std::string& fileName, const std::optional<std::string>& poolID);
    // The same with the clip's pool file already resolved (itemPoolFile of the same name and identifier).
    std::int64_t sourceChannelCount(const std::string& fileName, const std::optional<std::string>& poolID,
                                    const ItemPoolFile& pool);
    // The file of a name in a folder: the name as given, else its last component.
    std::filesystem::path resolveMediaURL(const std::string& fileName, const std::filesystem::path& folder) const;

    // Appends the text to the notes and prints "WARNING: [category] text".
    void warn(std::string_view category, const std::string& text);

    // Merges split-mono families and extracts stereo pairs of polyphonic files
    // into the target's audio folder (when both folders are known).
    // `clipsOf` gives a track name's clips; what it returns may change at its next call.
    void mergeSplitMonoFamilies(const std::function<std::span<const QRBNestedClip>(const std::string&)>& clipsOf,
                                std::span<const QRBToRPPRoutingProjection::TrackEntry> entries);
    // The clips with their poly sources replaced by the extracted stereo files.
    std::vector<QRBNestedClip> applyPolyStereoMapping(std::vector<QRBNestedClip> clips) const;

private:
    std::optional<std::map<std::string, const QRBPoolFile*>> poolFileIndexCache;
    std::optional<std::unordered_map<std::string_view, const QRBPoolFile*>> poolFilesByIDCache;
    // Per pool file, whether it is the first of its identity (the one poolFilesByID gives).
    std::vector<bool> firstOfIdentity;
    // Where the next clip's pool file is looked for first: a large session's
    // clips come in the order of their pool files, and a look-up in a table of
    // a hundred thousand identities costs more in memory than the rest of an item.
    std::size_t nextPoolFile = 0;
    std::optional<std::map<std::string, std::vector<std::string>>> playlistOrderCache;
    // Where a file linked (not copied) lies, by (pool identifier, name), and
    // whether it was missing: the many clips of one file look it up on disk once.
    struct LinkedMedia {
        std::string text;
        bool missing = false;
    };
    // Found by views of the pair of texts, so that a clip's look-up copies
    // nothing; only looked up, never walked, so no order is kept.
    struct LinkedMediaKey {
        using is_transparent = void;
        using View = std::pair<std::string_view, std::string_view>;
        static View view(const std::pair<std::string, std::string>& key) { return {key.first, key.second}; }
        static View view(const View& key) { return key; }
        template <typename Key>
        std::size_t operator()(const Key& key) const {
            const auto [first, second] = view(key);
            const std::size_t hash = std::hash<std::string_view>{}(first);
            return hash ^ (std::hash<std::string_view>{}(second) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2));
        }
        template <typename Left, typename Right>
        bool operator()(const Left& left, const Right& right) const {
            return view(left) == view(right);
        }
    };
    std::unordered_map<std::pair<std::string, std::string>, LinkedMedia, LinkedMediaKey, LinkedMediaKey> linkedMedia;
    // The clip media (by identifier or name) whose channel count could not be
    // read while media are linked: looked up on disk once, not for every clip.
    std::set<std::string> unreadChannelCounts;

    // Where a clip's media file lies: the pool file's path when it exists, else
    // the source's audio folder or the session's absolute path for the name;
    // for a file found nowhere, the path the session knows it by.
    std::filesystem::path locateItemMedia(const std::string& fileName, const QRBPoolFile* pool) const;
    std::optional<std::string> placeOverride(const std::string& fileName, const std::filesystem::path& override);
    std::string copyIntoAudioFolder(const std::string& fileName, const std::filesystem::path& source);
    std::optional<std::string> copyIntoMediaFolder(const std::string& folderName, const std::string& component,
                                                   const std::filesystem::path& source, std::string& error,
                                                   bool* copiedNow = nullptr);
};

// Lane names of a track: its playlist order, else its playlists' names with
// its own name inserted at the active playlist index.
std::vector<std::string> laneNames(const QRBTrack& track);

// One walk entry per track, in order; kind texts "Group" and "FXChannel" read "Aux".
std::vector<QRBToRPPRoutingProjection::TrackEntry> trackWalkEntries(const QRBToRPPRoutingProjection::TrackList& tracks);
