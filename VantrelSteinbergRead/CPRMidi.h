#pragma once

#include "VantrelSteinbergRead/Container/CPRMidiEvent.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

// One finding of a content decoder that skipped what it could not read; the import
// goes on without it and reports the finding.
struct CPRReadDiagnostic {
    std::int64_t offset = 0;  // absolute byte offset of what was skipped
    std::string message;
    friend bool operator==(const CPRReadDiagnostic&, const CPRReadDiagnostic&) = default;
};

enum class CPRMidiNativeGeometry { riff, rif2 };
enum class CPRMidiCoordinateUnit { ticks, seconds };

struct CPRMidiPartModel {
    std::string name;
    double start = 0.0;
    double length = 0.0;
    double offset = 0.0;
    CPRMidiNativeGeometry nativeGeometry = CPRMidiNativeGeometry::riff;
    std::optional<CPRMidiCoordinateUnit> coordinateUnit;
    // A part frame begins like an audio event: bit 1 of its second byte is the mute switch.
    bool muted = false;
    // The lane (0 = the first) is the value of the "treV" attribute that ends the frame;
    // a frame without that attribute plays on the first lane, with a diagnostic.
    std::int64_t lane = 0;
    std::vector<CPRMidiEventModel> events;
    std::int64_t frameOffset = -1;
    std::int64_t contentOffset = -1;
    std::optional<std::int64_t> sharedContentOffset;
    friend bool operator==(const CPRMidiPartModel&, const CPRMidiPartModel&) = default;

    // "linear" gives seconds, any other text ticks.
    void setTimebase(std::string_view timebase);
};

// One decoded record: the event, or none for an embedded object that is not a MIDI
// event (Cubase 15 stores score symbols, "MScoreEvent", among the notes).
struct CPRMidiEventRead {
    std::optional<CPRMidiEventModel> event;
    std::int64_t length = 0;  // bytes the record occupies
};

// The words a part's musical prefix must carry (the tempo and signature owners).
struct CPRMidiRegistryWords {
    std::int64_t tempo = 0;
    std::int64_t signature = 0;
    bool missing = false;
};

struct CPRMidiPartsRead {
    std::vector<CPRMidiPartModel> parts;
    std::vector<CPRReadDiagnostic> diagnostics;
};

namespace CPRMidi {

// One event record at `position`, inside [.., limit). Throws CPRError.
CPRMidiEventRead decodeMidiEvent(const CPRParsedFile& parsed, std::int64_t position, std::int64_t limit, double base);

// The offset after `count` sub-chunks at `position`. Throws CPRError.
std::int64_t readMidiEventSubChunks(const CPRParsedFile& parsed, std::int64_t position, std::int64_t count,
                                    std::int64_t limit, std::uint8_t status);

// The length of an embedded-instance sub-chunk ("ScAr", "SCCn") at `position`. Throws CPRError.
std::int64_t scarRecordLength(const CPRParsedFile& parsed, std::int64_t position, std::int64_t limit);

// One part frame (the body of an "MMidiPartEvent" owner). An event that cannot be read
// ends the part's events with a diagnostic; the frame itself failing throws CPRError.
CPRMidiPartModel readMidiPartFrame(const CPRParsedFile& parsed, std::int64_t frameOffset, std::int64_t frameLength,
                                   const CPRMidiRegistryWords& words, std::vector<CPRReadDiagnostic>& diagnostics);

// Every MIDI part of the project outside Track Versions, in file order. A part that
// cannot be read is skipped with a diagnostic.
CPRMidiPartsRead readMidiParts(const CPRParsedFile& parsed, const CPRMidiRegistryWords& words);

// The archive-relative offset of the owner size of the first object of a class.
std::optional<std::int64_t> firstClassObjectOffset(const CPRParsedFile& parsed, const std::string& className);

// The registry words of a project: its tempo and signature objects' offsets.
CPRMidiRegistryWords registryWords(const CPRParsedFile& parsed);

}  // namespace CPRMidi
