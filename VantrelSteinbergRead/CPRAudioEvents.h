#pragma once

#include "VantrelSteinbergRead/CPRAudioEventModel.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/CPRMidi.h"
#include "VantrelSteinbergRead/CPRProjectModel.h"

#include "VantrelCore/Tempo/CPRTempoMap.h"

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <span>
#include <string>
#include <vector>

// How the positions of a track's events are counted: `start` in ticks on a musical
// track, in seconds on a linear one.
struct CPRAudioPartTiming {
    bool musical = true;
    double sampleRate = 0.0;
    std::span<const CPRTempoAnchor> anchors;
    double defaultBPM = 120.0;
};

// One "AudioFile" object as it was read: its descriptor and the first path named in its
// body (empty when none).
struct CPRAudioFileRead {
    std::optional<CPRAudioFileModel> descriptor;
    std::string firstPath;
    friend bool operator==(const CPRAudioFileRead&, const CPRAudioFileRead&) = default;
};

// "AudioFile" objects read, by their body's start and size.
using CPRAudioFileReads = std::map<std::pair<std::int64_t, std::int64_t>, CPRAudioFileRead>;

// What the track list's reads of event objects leave for the pool's read of the whole
// arrangement, which meets the same objects again: the pool clips of each object's events
// (keyed by its body's start and size; an object whose events play no clip has an empty
// list), so that the object is not read a second time.
struct CPRAudioEventReads {
    std::map<std::pair<std::int64_t, std::int64_t>, std::vector<CPRPoolClipModel>> byObject;
    // The "AudioFile" objects of the events' clips, for the file table, which reads every
    // AudioFile object of the arrangement again: an object's read depends on its bytes alone.
    CPRAudioFileReads audioFiles;
    friend bool operator==(const CPRAudioEventReads&, const CPRAudioEventReads&) = default;
};

// The audio events ("MAudioEvent") of a project and its table of "AudioFile" objects.
// Nothing here fails: unreadable events and descriptors are skipped, missing fields keep
// their defaults.
namespace CPRAudioEvents {

// One event from its object body [P, P + N); none for a body under 26 bytes.
std::optional<CPRAudioEventModel> readAudioEvent(const CPRParsedFile& parsed, std::int64_t P, std::int64_t N);

// The events of [from, to), each followed by the events nested in it (however deep),
// depth first; objects whose body starts inside an excluded range are not read. Events
// inside an audio part are placed on the track and carry the part's range. Stacked takes
// are marked. A nested event that cannot be read (too short, or its record claims more
// bytes than the event holding it has) is left out with the events in it, and said so
// in `diagnostics` when given. The pool clips of each object's events are kept in `reads`
// when given.
std::vector<CPRAudioEventModel> readAudioEvents(const CPRParsedFile& parsed, std::int64_t from, std::int64_t to,
                                                const std::vector<CPRByteRange>& excluded,
                                                std::vector<CPRReadDiagnostic>* diagnostics = nullptr,
                                                CPRAudioEventReads* reads = nullptr);

// Trims each event read inside an audio part to the part's range (its offset, length,
// fades and volume curve follow); an event wholly outside its part plays nothing and is
// left out with a diagnostic naming the part.
void trimToAudioParts(std::vector<CPRAudioEventModel>& events, const CPRAudioPartTiming& timing,
                      std::vector<CPRReadDiagnostic>& diagnostics);

// The pool clip of an event that carries clip files or cluster segments; none for another.
std::optional<CPRPoolClipModel> poolClipOf(const CPRAudioEventModel& event);

// The pool clips of the arrangement's events, in the order readAudioEvents gives the
// events of the whole arrangement (placing an event in its part or marking its take
// changes nothing a pool clip holds). The objects in `reads` (those the track list read)
// are taken from there, not read again.
std::vector<CPRPoolClipModel> readPoolClipEvents(const CPRParsedFile& parsed, CPRAudioEventReads reads = {});

// One entry per "AudioFile" object with a descriptor, with the path found for it. The
// objects in `known` are taken from there, not read again.
std::vector<CPRAudioFileEntry> readAudioFileTable(const CPRParsedFile& parsed, CPRAudioFileReads known = {});

// The "AudioFile" objects of the arrangement the table is made of; none when the file has
// no arrangement or declares no such class.
std::vector<CPROwnerOfClass> audioFileObjects(const CPRParsedFile& parsed);
// The table of those objects (as audioFileObjects listed them), which asks nothing more of
// the parsed file's owner index.
std::vector<CPRAudioFileEntry> readAudioFileTable(const CPRParsedFile& parsed, const std::vector<CPROwnerOfClass>& objects,
                                                  CPRAudioFileReads known);

// Index lists of events stacked at one (start, length), in order of first appearance.
std::vector<std::vector<std::size_t>> groupStackedEvents(const std::vector<CPRAudioEventModel>& events);
// Marks the newest audible event of each stack on distinct lanes as the active take.
void markActiveTakes(std::vector<CPRAudioEventModel>& events);

}  // namespace CPRAudioEvents
