#pragma once

#include "VantrelSteinbergRead/Container/CPRArchiveRecords.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/CPRMediaOwner.h"

#include <cstddef>
#include <cstdint>
#include <span>

// Video objects often refer to classes declared earlier by objects that are not video:
// the media classes of an audio clip, the notepad classes of a track and the Track
// Version classes of the tempo track. These walkers read exactly those objects, in their
// usual layouts, only to register the declarations in the context. Each throws CPRError
// when the object is not in that layout.
namespace CPRMediaDeclarationWalkers {

// The one audio event of an audio track (RIFF projects only; nothing for RIF2).
void readAudioMediaOwnerRoster(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                               CPRMediaOwnerContext& context, std::int64_t childStart, std::int64_t payloadStart,
                               std::int64_t payloadEnd);

// The notepad after an audio track's event list.
void readTextAuthority(std::span<const std::byte> bytes, const CPRGeometry& geometry, CPRMediaOwnerContext& context,
                       std::int64_t childStart, std::int64_t payloadStart, std::int64_t payloadEnd);

// The Track Version collection of the tempo track. False, without reading further, when
// the tempo track does not start in the layout that holds one.
bool readTempoVersionAuthority(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                               CPRMediaOwnerContext& context, const CPRIndexedOwner& tempoTrack);

}  // namespace CPRMediaDeclarationWalkers
