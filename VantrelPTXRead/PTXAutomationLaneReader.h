#pragma once

#include "VantrelPTXRead/PTXReader.h"

// The checks of an automation lane: its breakpoint count and the payload that
// must hold them within the block.

namespace PTXAutomationLaneReader {

// Automation lane checks; a failed lane records a fault and gives nothing.
std::optional<PTXReader::LaneCheck> validateLane(PTXReader& reader,
                                                        const PTXReader::BlockHeader& lane,
                                                        std::string_view laneName, std::uint32_t minimum);
std::optional<PTXReader::LaneCheck> validatePanLane(PTXReader& reader,
                                                           const PTXReader::BlockHeader& lane,
                                                           std::string_view laneName);
// The same checks for readers that skip a bad lane and go on: the failure
// becomes a diagnostic (family "automation lane") instead of a fault.
std::optional<PTXReader::LaneCheck> inspectLane(const PTXReader& reader,
                                                       const PTXReader::BlockHeader& lane,
                                                       std::string_view laneName, std::uint32_t minimum);
std::optional<PTXReader::LaneCheck> inspectPanLane(const PTXReader& reader,
                                                          const PTXReader::BlockHeader& lane,
                                                          std::string_view laneName);
// The lane checks: the lane's count and first breakpoint, or the fault message.
std::variant<PTXReader::LaneCheck, std::string> checkLane(const PTXReader& reader,
                                                                 const PTXReader::BlockHeader& lane,
                                                                 std::string_view laneName, std::uint32_t minimum,
                                                                 bool panLane);

}  // namespace PTXAutomationLaneReader
