#pragma once

#include "VantrelPTXRead/PTXReader.h"

// The open or closed state of the Folder tracks of the counted registry.

namespace PTXFolderReader {

// Folder state of every Folder track of the counted registry (true: open).
std::optional<std::map<std::string, bool>> readFolderStructure(const PTXReader& reader,
                                                               const std::map<std::string, PTXTrack>& trackKinds);

}  // namespace PTXFolderReader
