#pragma once

#include "VantrelSteinbergTarget/Audio/CPRAudioTracks.h"
#include "VantrelTemplatePack/TemplatePack.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Test support: blocks no project at hand holds, made from their documented layout at
// test time. They never go into the embedded pack or a harvested pack: a harvested pack
// without them keeps naming them as missing.
namespace CPRSyntheticBricks {

// The tempo track event's "shtE" block of an event with several points: "shtE", 00 01,
// then 8 bytes the layout leaves open (here those of the signature track's own "shtE"
// block: FF FF FF FF F0 79 1C C4).
std::vector<std::byte> tempoTrailerBlock();

// The "ENTT" block of a tempo track event with a ramp: "ENTT", 00 01, seven 00, 01.
std::vector<std::byte> tempoRampBlock();

// The pack with "_TEMPO_SHTE" and "_TEMPO_ENTT" added (origin note: synthetic).
TemplatePack withTempoBricks(TemplatePack pack);

// An empty video track (206 bytes): the declaration of "MVideoTrackEvent", its size, the
// record prefix (u16 0, 8 zero bytes, f64 0.0, 8 zero bytes, the "MListNode" reference
// word 80 00 00 BF), the list node (name "Video", u32 1, f64 1.0, no event), and the state
// list: u32 4, "DILT" = 1, "FhsV" = 0, "ThsV" = 1, "shtE" (the 8 bytes of the signature
// track's), the "MVideoTrack" owner (u16 2, 8 zero bytes), u32 42 and 12 zero bytes.
std::vector<std::byte> emptyVideoTrack();

// A Nuendo project's second video track (231 bytes): its class word (to the first track's
// "MVideoTrackEvent" declaration) and size, the 26 bytes of track fields, the "MListNode"
// word and node size, the node (name "Video 2", u32 1, f64 1.0, one event naming its clip
// by reference), the state list (u32 3, "DILT" = 1, "FhsV" = 0, "iCVT" with a one-version
// collection: u32 10, u16 2, u32 1, the version "V1", u32 0, u32 1), the "MVideoTrack"
// owner (u16 2, 8 zero bytes), u32 42 and 12 zero bytes. Class words are left unresolved
// (80 00 00 00): the writer names the project's own declarations.
std::vector<std::byte> secondVideoTrack();

// The pack with "_EMPTY_VIDEO_TRACK" and "_SECOND_VIDEO_TRACK" added (origin note: synthetic).
TemplatePack withVideoBricks(TemplatePack pack);

// The track brick of a surround channel format ("5.1", "7.1", ...), which no project at
// hand holds a track of: the first mono audio track of `project` that serves as a brick
// (no events, musical timebase), its channel widened to the format's speaker codes (those
// of the format's output bus: input filter, channel strip, panner input and own input bus,
// one patcher connection per speaker, panner type 5), cut as the harvest cuts a track.
// Throws CPRError when the format has no speaker codes or no mono track serves.
CPRAudioTracks::CPRTrackBrickTemplate surroundTrackBrick(std::span<const std::byte> project, std::string_view format);
TemplatePackEntry surroundTrackEntry(std::span<const std::byte> project, std::string_view format);

// The pack with the bricks of `formats` made from `project` added (origin note: synthetic).
TemplatePack withSurroundTrackBricks(TemplatePack pack, std::span<const std::byte> project,
                                     const std::vector<std::string>& formats);

}  // namespace CPRSyntheticBricks
