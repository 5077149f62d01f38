#pragma once

#include "VantrelSteinbergTarget/Groups/CPRGroupTracks.h"
#include "VantrelTemplatePack/TemplatePack.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Group and FX track bricks in a template pack: one entry per kind and channel format,
// harvested from the group and FX tracks of saved projects.
namespace CPRGroupTrackTemplates {

// "_GROUP_TRACK_<format>" or "_FX_TRACK_<format>"; a 7.1.2 group is written from the 7.1
// group brick.
std::string templateId(const std::string& kind, const std::string& format);

TemplatePackEntry toPackEntry(const CPRGroupTrackTemplate& brick, const TemplatePackOrigin& origin);
// Throws CPRError naming the entry and what it lacks.
CPRGroupTrackTemplate fromPackEntry(const TemplatePackEntry& entry);

// The bricks a pack holds for the tracks (by kind and format), and the ids the pack
// lacks, in the order of the tracks.
struct CPRPackGroupBricks {
    std::map<std::pair<std::string, std::string>, CPRGroupTrackTemplate> templates;
    std::vector<std::string> missing;
};
CPRPackGroupBricks bricksOf(const TemplatePack& pack, const std::vector<CPRGroupTrackSpec>& tracks);

}  // namespace CPRGroupTrackTemplates
