#pragma once

#include "VantrelCore/Model/AudioFileInfo.h"
#include "VantrelPTXWrite/Session/PTXBuilderTables.h"
#include "VantrelPTXWrite/Spec/PTXSessionSpec.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// What the pool writer receives for the session description's audio pool files: one header
// record per file (probed, or a placeholder when it cannot be read), in folder
// order, the folder runs, the multichannel files, and the maps the clip
// operations read (pool index by id, lengths by media base name).
namespace PTXPoolPreparation {

struct Descriptor {
    AudioFileInfo info;
    std::string displayName;
    // The file may have production metadata written into it: only a file this
    // job created in the target's folders, never a user's source media.
    bool mayModify = false;
    friend bool operator==(const Descriptor&, const Descriptor&) = default;
};

struct PoolFolder {
    std::string name;    // last component of the folder
    std::string parent;  // the folder without its last component
    std::int64_t count = 0;
    friend bool operator==(const PoolFolder&, const PoolFolder&) = default;
};

struct ClipExpansion {
    std::int64_t poolIndex = 0;
    std::string displayName;
    std::int64_t channels = 0;
    friend bool operator==(const ClipExpansion&, const ClipExpansion&) = default;
};

struct AudioPool {
    std::vector<Descriptor> descriptors;
    std::map<std::string, std::int64_t> poolIndexByID;
    std::vector<PoolFolder> folders;
    std::vector<ClipExpansion> expansions;
    std::map<std::string, std::int64_t> poolDurationByBaseName;
    PTXSessionBuilder::LargestPerBaseName clipExtents;
    std::vector<std::string> notes;  // files left out of the pool, and why
    friend bool operator==(const AudioPool&, const AudioPool&) = default;
};

// How the preparation sees the disk: whether a file exists, its probed header
// (nothing when it cannot be read) and whether its content is audio.
struct Media {
    std::function<bool(const std::string&)> exists;
    std::function<std::optional<AudioFileInfo>(const std::string&)> probe;
    std::function<bool(const std::string&)> isAudio;
};

// The media-link debug switch: on while the environment variable
// LORNIVAX_DEBUG_LINK is "1". While it is on (and the build console is verbose)
// the pool step prints one line per audio file found on disk, with its path and
// whether the writer may modify it.
bool mediaLinkDebugOn();

// True only for a file this job created (`createdFiles`, absolute paths) inside
// one of the target's folders; a user's media is never modified.
bool mayModify(const PTXPoolFileSpec& file, const std::set<std::filesystem::path>& createdFiles,
               const std::vector<std::filesystem::path>& targetFolders);

// Returns the audio pool of the session description. A file that exists but is neither readable
// nor audio and has no length is left out, with a note naming it.
AudioPool prepareAudio(const PTXSessionSpec& spec, const Media& media,
                       const std::set<std::filesystem::path>& createdFiles,
                       const std::vector<std::filesystem::path>& targetFolders);

struct VideoRegion {
    std::string name;
    std::int64_t lengthFrames = 0;
    std::int64_t sourceInFrames = 0;
    bool present = true;
    std::int64_t fileIndex = 0;  // among the recorded video files
    friend bool operator==(const VideoRegion&, const VideoRegion&) = default;
};

struct VideoPool {
    std::vector<std::pair<std::string, std::int64_t>> framesByName;  // recorded files in pool order
    std::vector<VideoRegion> regions;
    std::map<std::string, std::int64_t> regionIndexByKey;  // "track|playlist index or -|clip index"
    friend bool operator==(const VideoPool&, const VideoPool&) = default;
};

// Returns the video files with their frame counts and the regions the video
// clips cut from them. `movieFrames` reads a file's frame count from its header
// (0 when it cannot). Throws BuildFailure (sessionBuilder, frameLimit) for a file of
// 16,777,216 frames or more, and for a clip whose duration, source-in or start
// leaves the encodable frame range.
VideoPool prepareVideo(const PTXSessionSpec& spec, const std::function<std::int64_t(const std::string&)>& movieFrames);

}  // namespace PTXPoolPreparation
