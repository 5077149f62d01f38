#pragma once

#include "VantrelPTXWrite/Session/PTXPoolPreparation.h"
#include "VantrelPTXWrite/Session/PTXSessionBuilder.h"
#include "VantrelTemplatePack/TemplatePack.h"

#include <filesystem>
#include <set>

// The session builder's pool writer: the session description's audio files enter
// the pool (descriptors, whole-file regions, folders; a file of 2 to 10
// channels a region per channel). WAV files this job created
// get their identity chunks first; a user's media is never rewritten. What the
// pool cannot carry becomes a build note.
namespace PTXPoolSessionWriter {

// The disk as the pool preparation sees it: existence, the header probe, audio or not.
PTXPoolPreparation::Media diskMedia();

// Writes the audio pool into the build's session. `createdFiles` are the files
// this job created (absolute); only those, inside the session's folder, are
// rewritten. Throws the pool writer's errors (BuildFailure (expand)); a WAV file whose
// identity cannot be written keeps its bytes and is named in a note.
void write(const PTXPoolStep& state, const TemplatePack& pack, const std::set<std::filesystem::path>& createdFiles,
           const PTXPoolPreparation::Media& media, PTXRandomSource& random);

}  // namespace PTXPoolSessionWriter
