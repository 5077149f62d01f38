#pragma once

#include "VantrelTemplatePack/TemplatePack.h"

#include <string>

// What a template pack can write, in plain words, for `Vantrel.TemplatePack
// describe`: the application, version and platform the donors were saved by, every
// template with where it came from, then each kind of thing a session may hold
// (track kinds and channel formats, clips, fades, MIDI, markers, tempo changes,
// video, sends, inserts) as written or not, and for what is not, what to save in
// the application to get it.
namespace TemplatePackDescription {

// Returns the description of a pack of the Pro Tools writer ("ptx") or the
// Cubase/Nuendo writer ("cpr"); the Pro Tools pack's shape checks have marked the
// templates it cannot use. A pack of another target is described by its templates only.
std::string describe(const TemplatePack& pack);

}  // namespace TemplatePackDescription
