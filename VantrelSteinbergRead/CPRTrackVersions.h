#pragma once

#include "VantrelSteinbergRead/CPRAudioEventModel.h"
#include "VantrelSteinbergRead/CPRMidi.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/CPRVideoModel.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// One Track Version of a track, as its "MTrackVariation" body holds it.
struct CPRTrackVersionModel {
    std::string name;
    std::int64_t versionID = 0;  // the u32 at the end of the body
    // The content word after the name is 0: the version keeps no events in its body. In
    // every project at hand that is the version the track plays, whose events are the
    // track's own; a version with a non-zero word keeps its own events in its body.
    bool isEmpty = false;
    std::int64_t bodyStart = 0;  // the version body; the project model reads its audio and
    std::int64_t bodyEnd = 0;    // video events from this range
    std::vector<CPRAudioEventModel> audioEvents;  // filled by the project model from [bodyStart, bodyEnd)
    std::vector<CPRMidiPartModel> midiParts;
    std::vector<CPRVideoEventModel> videoEvents;  // filled by the video event reader
    std::optional<std::string> timebase;  // "linear" or "musical"
    friend bool operator==(const CPRTrackVersionModel&, const CPRTrackVersionModel&) = default;
};

enum class CPRTrackVersionTimebase { linear, musical, undetermined };

struct CPRTrackVersionsRead {
    std::vector<CPRTrackVersionModel> versions;
    std::vector<CPRReadDiagnostic> diagnostics;
};

namespace CPRTrackVersions {

// The versions of the collection body [start, start + length), a lone empty version
// included. A version that cannot be read is skipped with a diagnostic naming its offset.
CPRTrackVersionsRead readTrackVersionFrames(const CPRParsedFile& parsed, std::int64_t start, std::int64_t length,
                                            const CPRMidiRegistryWords& words);

// The versions a track offers as alternatives: none when its only version is empty (it
// is the track itself, as the default "v1" of every instrument track of Cubase 8.5 and 15
// and of the tracks of the Cubase 11 to 13 projects), else all of them.
std::span<const CPRTrackVersionModel> alternativeVersions(std::span<const CPRTrackVersionModel> versions);

// The timebase of a version from its first "MListNode" owner. Never fails.
CPRTrackVersionTimebase trackVersionTimebase(const CPRParsedFile& parsed, std::int64_t start, std::int64_t end);

}  // namespace CPRTrackVersions
