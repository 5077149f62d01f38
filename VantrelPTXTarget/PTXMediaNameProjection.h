#pragma once

#include "VantrelCore/Model/QRBSession.h"

#include <map>
#include <string>

// Media names as a Pro Tools session knows them: every audio pool file is named
// after its file's stem, and each clip of an audio-like track names its file by
// that stem, found through the clip's pool identity or through an alias no
// other file claims. Path overrides relink the file they name unambiguously.
// Video pool files and video, MIDI, Instrument and Sampler tracks stay as they are.
namespace PTXMediaNameProjection {

// Rewrites the session in place; probes audio files whose channel count is unknown.
void apply(QRBSession& session, const std::map<std::string, std::string>& pathOverrides);

}  // namespace PTXMediaNameProjection
