#pragma once

#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"

// The working values of one Pro Tools import and the steps that turn them into
// the document; private to the adapter.
namespace PTXToQRBAdapter::assembly {

// What the tracks take from the session last: MIDI track flags, hidden tracks,
// MIDI track names; read in this order.
struct TrackFinish {
    std::map<std::string, bool> midiFlags;
    std::set<std::string> hidden;
    std::map<std::string, std::string> names;
};

struct ReadModel {
    PTXReader::GenerationLayout generation = PTXReader::GenerationLayout::unknown;
    std::map<std::string, PTXTrack> tracks{};
    std::vector<PTXAudioPoolEntry> pool{};
    std::vector<PTXRegion> regions{};
    PTXVideoPlaylistLayout videoLayout{};
    std::filesystem::path audioFolder{};
    std::map<std::string, std::string> resolvedPoolPaths{};
    std::map<std::string, TrackPlaylistLayout> trackPlaylists{};
    std::map<std::string, std::pair<std::vector<std::string>, std::int64_t>> midiGroups{};
    PlaylistInfo playlists{};
    std::map<std::int64_t, std::int64_t> clipGainIndex{};  // region block offset -> clip-gain row
    std::vector<ClipGainEntry> clipGainTable{};
    std::vector<PTXClipPlacement> placements{};
    std::vector<PTXFade> fades{};
    std::vector<PTXReader::PTXMarker> markers{};
    std::vector<PTXReader::PTXMeterEntry> meters{};
    std::set<std::string> flaggedTrackNames{};
    std::map<std::string, std::int64_t> oldestChannelCounts{};  // the oldest generation's rows per track
    std::int64_t volumeTrackCount = 0;
    std::map<std::string, std::vector<PTXVolumeTransition>> volume{};
    std::map<std::string, std::vector<QRBReadPanPoint>> pan{};
    std::map<std::string, std::vector<QRBReadPanPoint>> panRight{};
    std::map<std::string, std::vector<QRBReadMutePoint>> mute{};
    std::optional<PTXRoutingData> routing{};
    std::vector<std::string> polyFiles{};
    PolyFileMetadata polyFileMetadata{};
    // Built while converting.
    std::vector<std::vector<QRBReadClip>> clipGroups{};  // by the track they go to
    std::vector<QRBReadFade> readFades{};
    std::int64_t origin = 0;
    MIDIImport midi{};
    TrackFinish finish{};
    PTXImportReport report{};  // findings of the phases, in the order found
    // The block a recorded fault is about, for faults whose message names none.
    std::map<std::string, std::int64_t> faultOffsets{};
};

// The clip-gain envelopes by region position, through the one binding the placements used.
std::map<std::int64_t, std::vector<ClipGainBreakpoint>> clipGainByRegion(const ReadModel& model);
// The tracks handed to the assembler: by ordinal, without alternate playlists.
std::vector<std::pair<std::string, QRBReadTrackInfo>> trackList(const ReadModel& model);

void readFades(PTXReader& reader, ReadModel& model);
void readAutomation(PTXReader& reader, ReadModel& model);
void readRouting(PTXReader& reader, ReadModel& model);
// The last reads of the session, its bytes let go of, then the placements
// converted into clips.
void convertTimeline(PTXReader& reader, ReadModel& model, Conversion& conversion);
// The tracks and the document from what the reads found; reads no byte of the session.
void assembleSession(ReadModel& model, Conversion& conversion);

}  // namespace PTXToQRBAdapter::assembly
