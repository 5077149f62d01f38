#pragma once

#include "VantrelTemplatePack/TemplatePack.h"

#include <string>

// SYNTHETIC track containers for tests of the track kinds and formats that no
// real session at hand holds: basic folders, routing folders, MIDI tracks and
// audio tracks beyond stereo. Test support only: never a default, never shipped.
//
// Each container is composed block by block from the documented layouts of its
// kind, and wherever a layout is shared with a kind a real session does hold,
// the bytes are taken from that real container of the same pack:
// - basic folder (0x263b): the Instrument container's state record (0x2619,
//   renamed to the documented 8-byte name) and its display record (0x2015), with
//   the folder's own block types, children (0x2038) and flags;
// - MIDI (0x2620): the Instrument container's identity group (0x102d), volume
//   lane owner (0x2611), view state (0x2010) and 0x206f block, in the documented
//   MIDI order, with the one-slot lane list and the ordinal trailer;
// - routing folder (0x261e): the aux container of its format, with the nesting
//   flag field declared and the track height the documented field needs (92 px);
// - audio 4.0 / 5.1 / 7.1 (0x261c): the stereo audio container (its mixer keeps
//   the stereo panner; the width is carried by the roster and timeline rows).
// Bytes no real container shows (the folder's last bytes, the MIDI trailer) are
// zero. Every entry's origin note says "synthetic".
namespace PTXSyntheticTrackContainers {

// The pack must hold the harvested "ptx.instrument.container", "ptx.aux.<format>"
// and "ptx.automation.stereo"; throws std::runtime_error naming what is missing.
TemplatePackEntry folder(const TemplatePack& pack);
TemplatePackEntry midi(const TemplatePack& pack);
TemplatePackEntry routingFolder(const TemplatePack& pack, const std::string& format);
TemplatePackEntry audio(const TemplatePack& pack, const std::string& format);

// Adds the folder, MIDI, routing-folder (mono, stereo) and audio (4.0, 5.1, 7.1)
// containers the pack lacks, and the folder view state of the embedded default
// pack (documented bytes), then runs the pack's shape checks.
void addTo(TemplatePack& pack);

}  // namespace PTXSyntheticTrackContainers
