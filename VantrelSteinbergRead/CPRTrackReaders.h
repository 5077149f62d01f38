#pragma once

#include "VantrelSteinbergRead/Container/CPRArchiveRecords.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/CPRProjectModel.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct CPRTrackName {
    std::string name;
    std::int64_t position = -1;  // the name's first byte; -1 when none
};

// The byte-pattern readers of one track object: name, timebase, flags, notepad, volume,
// pan, channel format and folder flags. Only the timebase reader fails.
namespace CPRTrackReaders {

// The first stored name in [from, to) that does not belong to a Track Version object.
CPRTrackName readTrackName(const CPRParsedFile& parsed, std::int64_t from, std::int64_t to);

// The class of the object whose header stands within 400 bytes before `at`.
std::optional<std::string> enclosingClassName(const CPRParsedFile& parsed, std::int64_t at, std::int64_t lowerBound);

// timebase from the discriminator after the name. Throws CPRError (a strict track without
// a readable field, or any track whose linear field is not 1.0).
void readTrackTimebase(std::span<const std::byte> bytes, CPRTrackModel& track, bool strict);

// The readers below take `events`, the bodies of the audio events a track holds (as the owner
// search lists them: sorted, apart), and pass over their bytes: an event holds its clip, its
// fades and its name, never a field of the track, and an audio track's events are most of
// its bytes. With none given they read every byte of the track.

// Mute, solo defeat, hidden and the notepad from the track's header start to its end.
void readTrackFlags(std::span<const std::byte> bytes, CPRTrackModel& track);
// The same, given the first "daPN" in [objectStart, objectEnd) outside the events (-1 when
// none), as the track's builder has searched for it already.
void readTrackFlags(std::span<const std::byte> bytes, CPRTrackModel& track, std::int64_t notepadInObject,
                    std::span<const CPRByteRange> events = {});
void readTrackVolume(std::span<const std::byte> bytes, CPRTrackModel& track, bool plus12Scale,
                     std::span<const CPRByteRange> events = {});
void readTrackChannelFormat(std::span<const std::byte> bytes, CPRTrackModel& track,
                            std::span<const CPRByteRange> events = {});
void readFolderExpandFlag(std::span<const std::byte> bytes, CPRTrackModel& track);
void readFolderSoloFlags(std::span<const std::byte> bytes, CPRTrackModel& track);

}  // namespace CPRTrackReaders
