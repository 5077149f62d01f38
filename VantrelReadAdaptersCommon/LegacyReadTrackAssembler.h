#pragma once

#include "VantrelCore/Model/QRBTimebaseMode.h"
#include "VantrelCore/Model/QRBTrack.h"
#include "VantrelCore/Rules/QRBReadClip.h"
#include "VantrelCore/Rules/QRBReadFade.h"
#include "VantrelCore/Rules/QRBReadPoints.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What a source's track table says about one track, as display texts.
struct QRBReadTrackInfo {
    std::optional<std::string> type{};    // "Audio", "Aux", "MIDI", ...
    std::optional<std::string> format{};  // "mono", "stereo", "5.1", ...
    std::optional<bool> isTickBased{};
    std::optional<QRBTimebaseMode> timebaseMode{};
    friend bool operator==(const QRBReadTrackInfo&, const QRBReadTrackInfo&) = default;
};

// Turns the flat records an importer collects (clips, fades, the ordered track
// list and per-track automation) into the document's tracks. Shared by the Pro
// Tools and the Steinberg import; knows nothing of either format.
namespace LegacyReadTrackAssembler {

// A volume point whose level is a number already (samples on the timeline, decibels).
struct LevelPoint {
    std::int64_t position = 0;
    double level = 0.0;
    friend bool operator==(const LevelPoint&, const LevelPoint&) = default;
};

// The flat records of one import. A table that is absent was not read; a track
// missing from a present table has no lane of that kind.
struct Input {
    std::vector<QRBReadClip> readClips{};
    // Clips handed over grouped by track, each group the clips of one track in
    // clip order. A track's clips are those of `readClips`, then those of its
    // groups, and the clips count in that order where a track only clips name is
    // placed. Taken by the consuming assembly, which lets each group go once its
    // track is built: the read clips and the document's clips are then never all
    // held side by side.
    std::vector<std::vector<QRBReadClip>> clipGroups{};
    std::vector<QRBReadFade> readFades{};
    // Fades handed over grouped by track, as the clip groups are: they count in the fade
    // list after those of `readFades`, group after group. Taken by the consuming assembly,
    // which lets each group go once no track still takes fades of it.
    std::vector<std::vector<QRBReadFade>> fadeGroups{};
    std::vector<std::pair<std::string, QRBReadTrackInfo>> orderedTracks{};
    std::optional<std::map<std::string, std::vector<QRBReadAutomationPoint>>> volumeByTrack{};
    // The same lanes as levels, for an importer whose levels are all numbers (a read point
    // is several times the size): a track takes its lane from here where `volumeByTrack`
    // gives it none.
    std::optional<std::map<std::string, std::vector<LevelPoint>>> volumeLevelsByTrack{};
    std::optional<std::map<std::string, std::vector<QRBReadPanPoint>>> panByTrack{};
    std::optional<std::map<std::string, std::vector<QRBReadPanPoint>>> panRightByTrack{};
    std::optional<std::map<std::string, std::vector<QRBReadMutePoint>>> muteByTrack{};
    std::optional<std::map<std::string, std::vector<std::string>>> playlistOrderByTrack{};
    // The fade-ins and fade-outs name the clip they belong to in `region` (a fade that is
    // part of its clip, as in Cubase): such a fade is attached to a clip of that name
    // only, not to every clip that starts or ends where it does.
    bool fadesNameTheirClip = false;
};

// Samples by which a crossfade may miss a clip's edge and still belong to it.
inline constexpr std::int64_t kCrossfadeTolerance = 2000;

// How many threads build the tracks: a session of `fromClips` clips or more, and two
// tracks or more, is built on up to four (`threads`, or the machine's, bounded), the
// calling thread one of them; a smaller one on the calling thread alone.
struct Threads {
    std::size_t fromClips = 10'000;
    unsigned threads = 0;  // 0: as many as the machine has
    // Called with each track's place before the track is built, on the thread that builds
    // it; what it throws is the track's failure.
    std::function<void(std::size_t)> beforeTrack{};
};

// The tracks in the order of `orderedTracks`, then the tracks that only clips
// name (in clip order), each with its clips and their fades. Fails only as memory or
// `beforeTrack` does: a missing table entry gives the defaults, a text level that is not
// a number gives 0. The same tracks on any number of threads; a failure is that of the
// first track that fails, as one thread would meet it.
std::vector<QRBTrack> assemble(const Input& input, const Threads& threads = {});
// The same tracks, taking `input`: each read clip's texts move into the clip made of it,
// each clip group is released once its tracks are built, and a track's entries of the
// automation and playlist tables once it is.
std::vector<QRBTrack> assemble(Input&& input, const Threads& threads = {});

// The fades of `fades` (index in the import's fade list, record) that belong to
// `clip`, converted, with repeats removed; with `fadesNameTheirClip`, a fade-in or
// fade-out naming another clip is not one of them.
std::vector<QRBFade> attachFades(const QRBNestedClip& clip,
                                 const std::vector<std::pair<std::int64_t, const QRBReadFade*>>& fades,
                                 bool fadesNameTheirClip = false);

}  // namespace LegacyReadTrackAssembler
