#pragma once

#include "VantrelSteinbergRead/CPRMidi.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct CPRMarkerModel {
    double position = 0.0;       // seconds in a linear lane, ticks (480 per quarter note) in a musical one
    std::optional<double> end;   // range markers: position + length
    std::string name;
    std::optional<std::string> comment;
    std::optional<std::int64_t> colourIndex;  // into the project's event colour set
    friend bool operator==(const CPRMarkerModel&, const CPRMarkerModel&) = default;
};

struct CPRMarkerLaneModel {
    std::string name;
    bool isLinear = false;
    std::vector<CPRMarkerModel> markers;  // ascending by position
    friend bool operator==(const CPRMarkerLaneModel&, const CPRMarkerLaneModel&) = default;
};

struct CPRMarkerTracksRead {
    std::optional<std::vector<CPRMarkerLaneModel>> lanes;  // none: the project has no marker data
    std::vector<CPRReadDiagnostic> diagnostics;
};

// What one marker read keeps across the lanes of a file.
struct CPRMarkerReadState {
    std::map<std::int64_t, std::string> eventDeclarations;      // marker event classes declared inline so far
    std::map<std::int64_t, std::string> attributeDeclarations;  // "FAttributes" declared inline so far
    std::optional<std::pair<std::int64_t, std::int64_t>> embeddedRegistry;  // tempo and signature owner positions
};

struct CPRMarkerMember {
    std::string className;
    std::int64_t payloadStart = 0;
    std::int64_t payloadEnd = 0;
};

namespace CPRMarkers {

// The marker lanes of a project. A lane or a marker that cannot be read is skipped
// with a diagnostic naming its offset; the other lanes and markers are kept.
CPRMarkerTracksRead readMarkerTracks(const CPRParsedFile& parsed);

// One member (inline declaration or class reference, size, payload) at `position`
// inside [.., end) whose class is one of `allowed`. Throws CPRError.
CPRMarkerMember readMarkerMember(const CPRParsedFile& parsed, std::int64_t position, std::int64_t end,
                                 const std::set<std::string>& allowed, std::map<std::int64_t, std::string>& declarations,
                                 bool signatureOwner, const std::string& expectedClass);

// A marker string at `position`; `emptyForm` allows the empty text as a bare length 0.
// Returns the text and sets `next`. Throws CPRError.
std::string readMarkerString(const CPRParsedFile& parsed, std::int64_t position, std::int64_t end, bool emptyForm,
                             std::int64_t& next);

// The tempo and signature owners a RIF2 musical lane may embed. Returns the events start
// and records the owners in `state`. Throws CPRError.
std::int64_t readEmbeddedMarkerRegistry(const CPRParsedFile& parsed, std::int64_t position, std::int64_t end,
                                        CPRMarkerReadState& state);

}  // namespace CPRMarkers
