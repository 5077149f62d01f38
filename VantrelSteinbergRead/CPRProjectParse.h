#pragma once

#include "VantrelSteinbergRead/CPRProjectModel.h"

#include "VantrelCore/Platform/PlatformFileBytes.h"

#include <cstddef>
#include <span>
#include <vector>

class ConversionCancellationToken;

// Reads a whole Cubase or Nuendo project into a CPRProjectModel.
namespace CPRProjectParse {

// The model of a whole project file. Throws CPRError (container, object graph or a
// reader that refuses the file), or ConversionCancellationError.
CPRProjectModel parseProjectModel(std::span<const std::byte> bytes, const ConversionCancellationToken* token = nullptr);
// The same, letting the parse keep the caller's buffer instead of copying it.
CPRProjectModel parseProjectModel(std::vector<std::byte>&& bytes, const ConversionCancellationToken* token = nullptr);
// The same over bytes held or mapped (PlatformFileBytes); a mapping lets go of its
// resident pages as the parse goes on.
CPRProjectModel parseProjectModel(PlatformFileBytes&& bytes, const ConversionCancellationToken* token = nullptr);

// The project-wide settings only (creator, container, rates, time display, length, pan
// law, fader scale, tempo). Never fails: what cannot be read keeps its default.
CPRProjectModel parseProjectModelHeader(std::span<const std::byte> bytes);

}  // namespace CPRProjectParse
