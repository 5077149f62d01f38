#pragma once

#include "VantrelPTXWrite/Blocks/PTXRandomSource.h"
#include "VantrelPTXWrite/Session/PTXSessionBuilder.h"
#include "VantrelTemplatePack/TemplatePack.h"

#include <functional>

// The session builder's plug-in step: declares what the inserts of the session
// description need and points every insert slot at its own declaration and
// settings record.
namespace PTXInsertWriter {

// Appends the inserts' declarations to the plug-in catalogue and their settings
// records to the settings list, and rebinds each slot body (in the description
// and in the layout plan) to their positions. An insert without a declaration,
// whose slot cannot be rebound, or whose settings record is unknown is dropped
// with a build note; when the session's lists cannot take them, every insert is
// dropped the same way and the session is left as it was. An insert whose
// description lacks its declaration (or settings record) takes the pack's
// "ptx.insert.declaration.<codes>" ("ptx.insert.settings.<codes>") of the
// plug-in its slot's state chunk names, when the pack holds one.
void declareInserts(const PTXPluginDeclarationStep& state, const TemplatePack& pack);

// Drops, with a build note each, the inserts no written track can hold: those of
// an owner that is not a track of the layout plan (the master) and those of a
// track whose kind has no insert area (see PTXInsertSlotWriter::carries), so
// that nothing is declared for them and none is lost without a word.
void dropUnplaced(const PTXPluginDeclarationStep& state);

// The builder's hook (PTXSessionWriters::pluginDeclarations): dropUnplaced, then
// declareInserts. The pack must outlive it.
std::function<void(const PTXPluginDeclarationStep&, PTXRandomSource&)> hook(const TemplatePack& pack);

}  // namespace PTXInsertWriter
