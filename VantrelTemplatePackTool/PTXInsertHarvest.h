#pragma once

#include "VantrelTemplatePack/TemplatePack.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

// The plug-in inserts of saved sessions as pack templates. For every plug-in
// whose slot a session holds (keyed by its 12 code characters, or their hex when
// they are not printable):
//
//   "ptx.insert.declaration.<key>"  its row of the plug-in catalogue
//   "ptx.insert.settings.<key>"     its plug-in settings record, when the slot names one
//   "ptx.insert.slot.<key>"         the first slot of it
//
// and, for the tables, "ptx.generated.vendor.harvested" (name, channel count,
// codes, chunk type and declaration) and "ptx.generated.aax.harvested" (the
// parameter list the slot carries).
namespace PTXInsertHarvest {

struct Collected {
    std::vector<TemplatePackEntry> templates;  // in the order first met
    std::vector<std::string> notes;            // slots that could not be taken, and why
    std::size_t slots = 0;                     // slots taken
};

// Adds the inserts of one de-scrambled session.
void collect(std::span<const std::byte> session, const std::string& sessionName, Collected& collected);

// The tables and the per-plug-in templates of everything collected.
std::vector<TemplatePackEntry> templates(const Collected& collected);

}  // namespace PTXInsertHarvest
