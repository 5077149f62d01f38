#pragma once

#include "VantrelMediaProcessing/StandaloneMediaPipeline.h"
#include "VantrelPTXWrite/Spec/PTXSessionSpec.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// The standalone media pipeline over a whole session description and its pool
// files (the document's records, which the pipeline shares with the other
// targets): the pool is prepared (video placed, split-mono families merged,
// files converted and copied) and every clip list follows the files' new names
// and identities; then looped clips are reproduced as tiles of their media.
namespace RPPAudioPipeline {

// Prepares the media of the pool files, rewriting them, and rebinds the session
// description's clips; returns what was done (findings, created files).
StandaloneMedia prepareStandaloneMedia(PTXSessionSpec& spec, std::vector<QRBPoolFile>& poolFiles,
                                       const StandaloneMediaRequest& request);

// Applies the rebindings to every clip of every track (main clips and playlists).
void applyRebindings(PTXSessionSpec& spec, const std::vector<ClipRebinding>& rebindings);

// Media lengths in samples by media name (a pool file's name, else its file
// name; the later of equal names wins), and which of them are video.
struct MediaLengths {
    std::map<std::string, std::int64_t> samples;
    std::set<std::string> videoNames;
};

// The clips that replace one clip: the clip itself, the clip cut at the end of
// its media, or (for a looped clip running more than `tolerance` samples past
// it) up to 4096 tiles that play the media again from its start, with the
// fade-in on the first, the fade-out on the last and the clip gain following. A
// loop that needs more tiles is written as its first 4096, and a warning names
// what of it is left out.
std::vector<PTXClipSpec> expandLoopedClip(const PTXClipSpec& clip, const std::string& trackName,
                                          const MediaLengths& lengths, std::int64_t tolerance,
                                          std::vector<Finding>& findings);

// The tiles the looped clips of one session may add in all: each is a clip of its own
// in the written session, so a short file looped under thousands of long clips would
// otherwise take all memory.
inline constexpr std::int64_t kMaxSessionLoopTiles = 65'536;

// Learns the media lengths (probing the audio files of the pool, whose headers it
// keeps in them) and expands every clip of every track. Throws BuildFailure (target)
// naming the clip, its track, the count and the bound when the tiles added pass
// kMaxSessionLoopTiles.
void expandLoopedClips(PTXSessionSpec& spec, std::vector<QRBPoolFile>& poolFiles, std::vector<Finding>& findings);

}  // namespace RPPAudioPipeline
