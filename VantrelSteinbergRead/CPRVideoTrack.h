#pragma once

#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/CPRMediaOwner.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// Video tracks ("MVideoTrackEvent" children of the track list): a fixed prefix, the list
// of video events, a suffix of tagged entries whose shape depends on the producer
// (plain RIFF, native Nuendo RIF2, this system's writer, coloured tracks, notepads,
// Track Versions), an "MVideoTrack" state owner and a final block. Every function throws
// CPRError on the first byte it does not accept.
namespace CPRVideoTracks {

// The track whose payload is [payloadStart, payloadEnd): its events and the versions that have events.
CPRMediaMemberAuthority readVideoTrack(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                       CPRMediaOwnerContext& context, std::int64_t payloadStart,
                                       std::int64_t payloadEnd);

// The event list filling [start, end). Full events (with a file descriptor) only when `fullEventsAllowed`.
std::vector<CPRMediaEventAuthority> readVideoEventList(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                                       CPRMediaOwnerContext& context, std::int64_t start,
                                                       std::int64_t end, bool fullEventsAllowed);

// One "MVideoEvent" body [bodyStart, bodyEnd); `byReference` tells whether its owner referred to its class.
CPRMediaEventAuthority readVideoEvent(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                      CPRMediaOwnerContext& context, std::int64_t bodyStart, std::int64_t bodyEnd,
                                      bool byReference);

// The versions of a Track Version collection body that hold an event list, each with no members.
std::vector<CPRMediaMemberAuthority> readVideoVersions(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                                       CPRMediaOwnerContext& context, std::int64_t bodyStart,
                                                       std::int64_t bodyEnd);

// Whether the suffix entry `index` (14 bytes each from `base`) is `tag` with type 1.
bool suffixEntryIs(std::int64_t index, std::string_view tag, std::int64_t base, std::span<const std::byte> bytes);

}  // namespace CPRVideoTracks
