#pragma once

#include "VantrelCore/Model/QRBMediaKind.h"

#include <filesystem>
#include <string_view>

// Tells whether a media file holds audio or video. The extension decides where
// it can; MXF files, which wrap either, are asked of ffprobe. Never fails:
// whatever cannot be decided is `unknown`.
namespace MediaContentKindProbe {

// Returns the kind of the file; may run ffprobe for up to 15 seconds.
QRBMediaKind probe(const std::filesystem::path& file);

// Returns the kind that ffprobe reports for the file's streams.
QRBMediaKind probeCodecTypes(const std::filesystem::path& file);

// Returns video when a listed codec type is "video", else audio when one is
// "audio", else unknown. The types are separated by white space, any case.
QRBMediaKind kindFromCodecTypes(std::string_view text);

}  // namespace MediaContentKindProbe
