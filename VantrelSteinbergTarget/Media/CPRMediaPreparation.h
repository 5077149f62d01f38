#pragma once

#include "VantrelCore/Model/QRBSession.h"
#include "VantrelMediaProcessing/WAVMerger.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Media preparation of a Cubase/Nuendo target. A Cubase or Nuendo clip plays one
// WAV file at the project's rate with all its channels, so before a document is
// projected its audio is made to fit: every referenced file is located, split-mono
// sets are merged into one interleaved file, channel selections are cut out of
// multichannel files (or several files' channels merged), compressed and AIFF audio
// is decoded and WAV files at another rate are resampled. Produced files go below
// "Vantrel Converted Files" in the target's media folder; the session is changed in
// place so that the projection sees them.
//
// Safety of the produced files:
//   - every output name is owned by the source it is made from (its selection, its
//     merge inputs, its source file): two sources never share one output, and a name
//     already on disk that this run did not make is never reused nor overwritten (the
//     output takes the next free "_2", "_3" ... name instead);
//   - a file is reused only when this run made it from the same source;
//   - files are written through a hidden partial file moved into place;
//   - source media are only read.
// A recorded path that is relative is resolved against the document's folder, then
// the audio folder; never against the process's working directory.
namespace QrbCprMediaPrep {

inline constexpr const char* kConvertedFolderName = "Vantrel Converted Files";
inline constexpr const char* kChannelSplitsFolderName = "Channel Splits";
inline constexpr const char* kMergedFolderName = "Merged Files";
inline constexpr const char* kTranscodedFolderName = "Transcoded Files";

struct Outcome {
    std::vector<std::string> notes{};  // in the order they arose
    std::int64_t preparedCount = 0;    // files written by merges and extractions, plus adopted whole-file conversions
    std::int64_t channelSplitCount = 0;
    std::int64_t mergedCount = 0;
    std::int64_t transcodedCount = 0;
    // Every file this run wrote (absolute, standardised), in the order written.
    std::vector<std::filesystem::path> createdFiles{};
    // Whether a media file of the session was found on disk. Every change of the session
    // follows such a find: when none was found, the session is as it was given, and a
    // caller need not keep the original to learn that.
    bool locatedMedia = false;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

struct Request {
    std::filesystem::path mediaFolder{};                    // the converted-media folder lies inside it
    std::optional<std::filesystem::path> audioFolder{};     // the audio folder given with the document
    std::optional<std::filesystem::path> documentFolder{};  // the folder relative paths are taken from
    bool writeFiles = false;                                // false: plan only, nothing is created on disk
    // A session of this many pool files or more has each looked for at its recorded path
    // ahead of the loop that locates them, and one whose clips name this many sources or
    // more (counted by clip) its clips sorted by source and what the whole-file pass finds
    // of each source, until it writes a file, on up to `sourcesAheadThreads` threads beside the calling one (0: as
    // many as the machine gives, at most three); a smaller one is looked at in turn.
    std::size_t sourcesAheadThreshold = 4096;
    std::size_t sourcesAheadThreads = 0;
};

// The converted-media folder of a media folder.
std::filesystem::path convertedFilesFolder(const std::filesystem::path& mediaFolder);

// The text of `folder / name` (as std::filesystem::path appends), made without
// building a path for a name that is neither empty nor absolute.
std::string appendedPath(const std::filesystem::path& folder, std::string_view name);

// The text of the path in its lexically normal generic form, as
// std::filesystem::path(path).lexically_normal().generic_string() gives it (the form
// under which the preparation knows a file), made without a path object when the
// text is that form already.
std::string standardisedPath(std::string_view path);
// The file name of the path, as std::filesystem::path(path).filename() gives it.
std::string_view fileNameOf(std::string_view path);
// The extension of the path's file name, as std::filesystem::path(path).extension()
// gives it, without its "." and in lower case.
std::string lowerExtensionOf(std::string_view path);

// Prepares the session's audio (changed in place). Never throws: a problem becomes a
// note, or leaves the media linked as they were. In plan mode every output is named,
// counted and put into the session as if it had been written.
Outcome prepareSteinbergMedia(QRBSession& session, const Request& request);

// The outcome of prepareSteinbergMedia for a session none of whose media files it finds:
// the session is then left as it was and nothing is written, so the outcome is final
// (and the session may be read by what comes after the media steps at once). Nothing
// as soon as a file is found, the session still as it was and nothing written: every
// change and every write follows a find.
std::optional<Outcome> prepareFindingNothing(QRBSession& session, const Request& request);

// The outcome of prepareSteinbergMedia, and the session changed as it changes it, for a
// session of which it makes no file (it finds its files and links them as they are):
// nothing is written then, no folder either, so the outcome and the session are final
// and may be read by what comes after the media steps at once, before the checks that
// come ahead of any media work. Nothing as soon as a file is to be made, the session
// still as it was and nothing written: every write and every change of a clip follows
// that step, and what the run gives the pool and the overrides goes in once it is over.
std::optional<Outcome> prepareMakingNothing(QRBSession& session, const Request& request);

// The output name of `base` for `owner` among the names already given (name to owner)
// and the files in `folder`: base + ".wav", else base + "_2.wav", "_3.wav" ... the first
// that is held by the same owner, or held by no owner and absent from the folder.
std::string uniqueOutputName(const std::string& base, const std::string& owner,
                             std::map<std::string, std::string>& owners, const std::filesystem::path& folder);

}  // namespace QrbCprMediaPrep
