#pragma once

#include "VantrelPTXWrite/Layout/PTXLayoutPlan.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The five session-wide catalogues that name every track: the timeline owner
// (0x1054, one timeline row per channel of an audio-type track), the video
// registry (0x1055, one row per video track), the playlist catalogue (0x1015,
// one row per audio-type track), the track type catalogue (0x2107) and the
// session roster (0x2519, one entry and two rows per track). Each writer takes a
// family as the track writer cuts it from the session (the first `size` bytes of
// a block whose declared size is 9 or more, so bytes 3-6 equal the buffer's
// length; the whole block otherwise) and returns it grown, keeping that rule; the
// video registry comes back as a whole block. The session is never touched here.
namespace PTXTrackCatalogWriter {

using Bytes = std::vector<std::byte>;

struct SourceFamilies {
    Bytes timelineOwner;
    Bytes videoRegistry;
    Bytes playlistCatalogue;
    Bytes trackTypeCatalogue;
    Bytes countedTrackRegistry;
    friend bool operator==(const SourceFamilies&, const SourceFamilies&) = default;
};

// One track as the catalogues see it.
struct Track {
    std::string name;
    std::string playlistName;  // the active playlist's name, else the track's
    std::string kind;          // "audio", "aux", "routing_folder", "folder", "MIDI", "Instrument", "video", ...
    std::string format;        // "mono", "stereo", "5.1", ...
    std::int64_t rosterNumber = 0;
    bool hidden = false;
    friend bool operator==(const Track&, const Track&) = default;
};

// The two forms of a roster row (0x251a). Pro Tools 2018 to 2021 (version byte
// 0x0a) write rows of block type 7 that end with the 0x4420 block and one 00 byte
// (declared size L + 62); the form of block type 10 (declared size L + 72) goes
// on with the folder flag, the layout code again and a 7-byte closing record
// (shown flag, 01, MIDI flag, 00 00, FE FF), as Pro Tools 2024 writes it.
enum class RosterForm { type7, type10 };

// The roster form of a session by its version byte, the block type of its first
// block (0x2067 at byte 31): 0x0a gives block type 7, 0x0b block type 10. Throws
// BuildFailure (expand) naming the byte for a session without that block or with another value.
RosterForm rosterFormOf(std::span<const std::byte> session);

struct Input {
    SourceFamilies sourceFamilies;
    std::vector<Track> tracks;  // in session order
    bool interleaved = false;
    std::map<std::int64_t, Bytes> videoIdentities;  // track index -> 8 bytes
    bool hasAudioTracks = false;
    RosterForm rosterForm = RosterForm::type10;
};

// The catalogue's view of the plan's rows.
std::vector<Track> tracksOf(const PTXLayoutPlan& plan);

// True for a kind that gets timeline and playlist rows: none of "video", "aux",
// "routing_folder", "MIDI", "Instrument", "folder" ("audio", "master", any other text).
bool isAudioType(std::string_view kind);

// Channel tables; a format they do not know has 1 channel, 1 bed channel, code 0.
std::int64_t channelCount(std::string_view format);
std::int64_t bedChannelCount(std::string_view format);
// The channel format code of the playlist rows: the immersive format code where
// the format has one, else the table's code.
std::uint8_t formatCode(std::string_view format);

// The identity of the track at index i in the roster and the track type
// catalogue: its video identity, else the built-in track family's.
Bytes objectID(std::int64_t trackIndex, const std::map<std::int64_t, Bytes>& videoIdentities);

// Returns the five families grown, in the order of SourceFamilies. The timeline
// owner and the playlist catalogue change only when hasAudioTracks holds. Throws
// BuildFailure (expand, a catalogue without its footer, a roster without its tail).
SourceFamilies write(const Input& input);

// The family writers, each on its own family buffer.
Bytes writeTimelineRows(std::span<const std::byte> owner, std::span<const Track> tracks);
Bytes writePlaylistCatalogueRows(std::span<const std::byte> catalogue, std::span<const Track> tracks);
Bytes writeVideoRegistry(std::span<const std::byte> registry, std::span<const Track> tracks);
Bytes writeTrackTypeRows(std::span<const std::byte> catalogue, std::span<const Track> tracks,
                         const std::map<std::int64_t, Bytes>& videoIdentities);
// The roster keeps everything the empty session's roster holds after its (empty)
// lists but the interleaved byte, which says whether the session is: the bit depth,
// the 0x2716 block and the blocks after it. Throws BuildFailure (expand) for a roster
// without its tail, one that already lists tracks, or one whose lists are not
// followed by the 0x2716 block.
Bytes writeRoster(std::span<const std::byte> roster, std::span<const Track> tracks,
                  const std::map<std::int64_t, Bytes>& videoIdentities, bool interleaved,
                  RosterForm form = RosterForm::type10);

}  // namespace PTXTrackCatalogWriter
