#pragma once

#include "VantrelSteinbergRead/CPRProjectModel.h"
#include "VantrelSteinbergRead/Container/CPRChunkChain.h"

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

// Where a parse goes on more than one thread: the owner index's passes (of a file of
// `ownerIndex.minimumBytes` or more), and the tree of a pool of `poolTreeMinimumFiles`
// audio files or more, built on a thread of its own beside the table of those files.
// The model, and the error of a file the parse refuses, are those of one thread.
struct CPRProjectParseThreads {
    CPRChunkChain::CPROwnerIndexThreads ownerIndex;
    std::size_t poolTreeMinimumFiles = 10'000;
};

// The model of the whole project with the parse's threads where `threads` puts them (the
// overloads above take the defaults).
CPRProjectModel parseProjectModel(std::span<const std::byte> bytes, const CPRProjectParseThreads& threads,
                                  const ConversionCancellationToken* token = nullptr);

// The project-wide settings only (creator, container, rates, time display, length, pan
// law, fader scale, tempo). Never fails: what cannot be read keeps its default.
CPRProjectModel parseProjectModelHeader(std::span<const std::byte> bytes);

}  // namespace CPRProjectParse
