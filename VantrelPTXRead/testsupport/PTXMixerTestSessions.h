#pragma once

#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Synthetic mixer blocks and track rows laid out as Pro Tools 2019 writes
// them: identity and solo record, insert area, mixer state (revision 5), pan
// owners of 14 slots, send table with its trailer and the input name.
namespace PTXMixerTestSessions {

using Bytes = PTXTestSessions::Bytes;
using Identity = std::array<std::uint8_t, 8>;

// A distinct, non-zero identity per number, and its key (16 lower-case hex digits).
Identity identity(int number);
std::string keyOf(const Identity& id);

// An automation lane (0x260A) of (value, position) breakpoints and a trailing
// value, in the layout both the volume and the pan checks accept.
Bytes lane(const std::vector<std::pair<std::int16_t, std::uint32_t>>& breakpoints, std::int16_t trailing);
// A pan owner (0x260C, revision 2) with lanes in the given slots (0 to 13).
Bytes panOwner(const std::map<int, Bytes>& lanes = {});
// A route field (0x260E): route code and destination name.
Bytes routeField(std::uint16_t code, const std::string& name);

struct MixerStateSpec {
    std::uint16_t revision = 5;
    std::uint8_t firstHeadByte = 1;  // 0 = pre-fader (sends)
    std::uint8_t muteByte = 0;
    std::vector<Bytes> routeFields;
    std::array<std::optional<Bytes>, 3> lanes;  // volume, mute, LFE
    std::vector<Bytes> panOwners{panOwner(), panOwner()};
    Bytes tail = Bytes(8, std::byte{0});  // after the trailing lane slot (revision 5: eight zeros)
};
Bytes mixerState(const MixerStateSpec& spec);

// An empty insert slot (0x2625) and a plug-in insert (0x2616) naming
// declaration `ordinal`, with identity codes and no parameters.
Bytes emptySlot();
struct ParameterSpec {
    std::uint32_t index = 0;
    std::string name = "Gain";
    Bytes identifier;  // stored as given
    bool continuous = true;
    std::vector<std::pair<std::uint32_t, std::int32_t>> breakpoints;
};
Bytes pluginInsert(std::uint16_t ordinal, const std::string& maker, const std::string& product, bool bypassed = false,
                   const std::vector<ParameterSpec>& parameters = {});
// An insert declaration catalog (0x1018) of revision-4 rows (inputs, outputs).
Bytes declarationCatalog(const std::vector<std::pair<std::uint8_t, std::uint8_t>>& rows);

struct TrackSpec {
    std::string name;
    Identity id{};
    std::uint16_t rowType = 0x261C;  // 0x261C Audio, 0x261E Aux, 0x261D MasterFader, 0x2621 Instrument
    std::uint8_t activeByte = 1;
    std::uint8_t soloByte = 0;
    int soloTail = 6;                // bytes after the 0x2619 block inside 0x102D (6 in 2019, 7 in 2022)
    std::vector<Bytes> slots;        // up to 11, the rest empty
    MixerStateSpec state;
    std::vector<std::pair<std::uint16_t, Bytes>> sends;  // ordinal, send mixer state
    Bytes sendTrailer = PTXTestSessions::bytes({1, 0, 10, 0});  // empty: none
    std::string inputName;
};
// A track registry row (0x261C/0x261E/... wrapping a mixer owner, or an
// Instrument row holding the chain directly).
Bytes trackRow(const TrackSpec& spec);
// A MIDI track row (0x2620): the identity, then its blocks (a mute lane where it has one).
Bytes midiTrackRow(const TrackSpec& spec, const std::vector<Bytes>& blocks);
// A timeline owner (0x1054) whose rows (0x1052) name tracks; tick-based rows are marked.
Bytes timelineOwner(const std::vector<std::pair<std::string, bool>>& rows);
// The track registry (0x2624) of the rows.
Bytes trackRegistry(const std::vector<Bytes>& rows);
// A counted registry (0x2519) naming the tracks with their identities and
// kinds, rows of block type 7; `values` are the registry values (default: 1, 2, 3 ...).
Bytes countedRegistry(const std::vector<TrackSpec>& tracks, const std::vector<std::uint16_t>& values = {});

// A session of the counted registry and the track registry of the tracks, plus more blocks.
Bytes mixerSession(const std::vector<TrackSpec>& tracks, const std::vector<Bytes>& more = {},
                   const std::vector<std::uint16_t>& values = {});

// A path row (0x1021) of the hardware path catalogue and the catalogue (0x1022)
// holding one counted section of them.
struct PathSpec {
    std::string name = "Out 1-2";
    std::vector<std::uint16_t> channels{1, 2};
    Identity id = identity(90);
};
Bytes pathCatalogue(const std::vector<PathSpec>& paths);

}  // namespace PTXMixerTestSessions
