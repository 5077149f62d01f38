#pragma once

#include "VantrelSteinbergRead/CPRAudioEventModel.h"
#include "VantrelSteinbergRead/CPRMidi.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/CPRVideoModel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One Track Version of a track, as its "MTrackVariation" body holds it.
struct CPRTrackVersionModel {
    std::string name;
    std::int64_t versionID = 0;  // the u32 at the end of the body
    // Read from the file: the word after the name is 0 for the version whose events are
    // the track's own (the active one) and non-zero for a version that keeps its own
    // events in its body. (Earlier descriptions call the same word "isEmpty".)
    bool isActive = false;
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

// The versions of the collection body [start, start + length). A lone active version is
// the track itself and gives no versions. A version that cannot be read is skipped with
// a diagnostic naming its offset.
CPRTrackVersionsRead readTrackVersionFrames(const CPRParsedFile& parsed, std::int64_t start, std::int64_t length,
                                            const CPRMidiRegistryWords& words);

// The timebase of a version from its first "MListNode" owner. Never fails.
CPRTrackVersionTimebase trackVersionTimebase(const CPRParsedFile& parsed, std::int64_t start, std::int64_t end);

}  // namespace CPRTrackVersions
