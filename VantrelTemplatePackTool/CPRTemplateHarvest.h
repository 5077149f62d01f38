#pragma once

#include "VantrelCore/Platform/VantrelError.h"
#include "VantrelSteinbergRead/CPRProjectModel.h"
#include "VantrelTemplatePack/TemplatePack.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Harvesting a Cubase/Nuendo template pack from projects that Cubase or Nuendo saved
// as RIFF. The projects are taken in the order of their files' SHA-256, so the pack
// does not depend on the order they are given in. The base ("_ONE_BASE") is the first
// project the writer builds from: as saved when it holds no track and no pool entry,
// else with its tracks and pool entries taken out (CPREmptyBase); its identity manifest (the RuntimeID values it
// gives once) is computed from its bytes, and its origin note says what was passed
// over. Every project is read with our reader; a RIF2 project is refused with the
// reason, and a project of another application version than the base's is refused,
// naming both (its templates carry other class revisions). The base must build: it
// must pass the writer's structural check and carry location records. The clip blocks of
// the projects' first usable clip events are taken as "_CLIP_DECL" and "_CLIP_FORM2"
// when a project holds such events (clips and pool-only audio are written from them), and
// the first mono and the first stereo audio track without events on the musical timebase
// as "_TRACK_MONO" and "_TRACK_STEREO" (a written audio track is made from the brick of
// its channel format: a track's format is its brick's), their insert plug-ins taken out.
// When no project holds such a stereo track, "_TRACK_STEREO" is derived from the mono
// one (see CPRTrackChannels), and the entry's origin note says so.
struct CPRHarvestError : VantrelError {
    using VantrelError::VantrelError;
};

namespace CPRTemplateHarvest {

inline constexpr std::string_view kHarvester = "Vantrel.TemplatePack 1.0";
inline constexpr std::string_view kIdentitySites = "identityValueOffsets";

// Throws CPRHarvestError naming the project: unreadable, RIF2, refused by the reader,
// of another version than the base, or no project the writer can build a base from.
TemplatePack harvest(std::span<const std::filesystem::path> projects, std::string date);

// The clip block entries ("_CLIP_DECL", then "_CLIP_FORM2") of the first clip events of
// the projects (bytes in `contents`, names for the entries' origins) that give them: the
// event declaring the clip classes, and one holding its own clip with the classes named
// by reference; a reuse event gives none, and an event the clip writers cannot use is
// passed over for the next. None when no project holds such events.
std::vector<TemplatePackEntry> clipTemplateEntries(std::span<const std::filesystem::path> projects,
                                                   const std::vector<std::vector<std::byte>>& contents);

// The track brick entry of the format ("_TRACK_MONO" for "mono", "_TRACK_STEREO" for
// "stereo"; none for another format): the first audio track of the project's Arrangement
// that our reader (`model`) reads in that format and that holds no events on the musical
// timebase, cut after its insert plug-ins are taken out (the origin's note names them).
// None when no track serves. `source` names the project in the entry's origin. With
// `eventsTakenOut` the first such track that holds events, its fader at unity, serves
// instead, cut from a copy of the project without its events (the classes they declared
// that the track uses later declared there again); the origin's note says how many went. The harvest takes
// one only for a format no given project has a track without events of.
std::optional<TemplatePackEntry> audioTrackEntry(std::span<const std::byte> bytes, const CPRProjectModel& model,
                                                std::string_view format, std::string_view source,
                                                bool eventsTakenOut = false);

// The "_TRACK_STEREO" entry derived from the first mono audio track of the project that
// serves as a brick: its channel made stereo by the fields a mono and a stereo track of
// one saved project differ in, its insert plug-ins taken out; the origin names the track
// and its note the edits. None when no mono track serves or its channel is not as
// expected. `eventsTakenOut` as for audioTrackEntry.
std::optional<TemplatePackEntry> derivedStereoTrackEntry(std::span<const std::byte> bytes, const CPRProjectModel& model,
                                                        std::string_view source, bool eventsTakenOut = false);

// The value positions of the RuntimeIDs that occur once in the bytes, ascending.
std::vector<std::int64_t> identityValueOffsets(std::span<const std::byte> bytes);

}  // namespace CPRTemplateHarvest
