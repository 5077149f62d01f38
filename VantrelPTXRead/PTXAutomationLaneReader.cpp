// The checks of automation lanes: breakpoint count and payload within the block.
#include "VantrelPTXRead/PTXAutomationLaneReader.h"

#include "VantrelPTXRead/Format/detail/PTXBytes.h"

#include <string>
#include <variant>

namespace bytes = detail::PTXBytes;

namespace PTXAutomationLaneReader {
using BlockHeader = PTXReader::BlockHeader;
using LaneCheck = PTXReader::LaneCheck;
}  // namespace PTXAutomationLaneReader

// Shared by the four methods below, which differ in how they report a failure. The checks run from
// the outside in: bounds, count, room for the breakpoints, then the extra rules for pan lanes. The
// string alternative always means failure.
std::variant<PTXReader::LaneCheck, std::string> PTXAutomationLaneReader::checkLane(const PTXReader& reader, const BlockHeader& lane,
                                                                                   std::string_view laneName,
                                                                                   std::uint32_t minimum,
                                                                                   bool panLane) {
    const auto P = lane.payloadStart;
    const auto E = lane.end;
    const std::string head = "Invalid PTX " + std::string(laneName) + " lane at byte " + std::to_string(lane.offset);
    // The fixed part of the payload is 20 bytes. Both tests must pass before the count at byte 10
    // is read.
    if (static_cast<std::int64_t>(reader.sessionBytes().size()) < E || E < P + 20)
        return head + ": header crosses its declared block boundary.";
    const auto count = bytes::u32(reader.sessionBytes(), P + 10, "breakpoint count");
    const std::string declares = head + " declares " + std::to_string(count) + " breakpoints: ";
    if (count < minimum)
        return declares + "count is outside the exact count >= " + std::to_string(minimum) + " grammar.";
    const std::int64_t available = E - (P + 20);
    // A breakpoint takes six bytes and two more must follow the last: 32 available bytes hold (32
    // - 2) / 6 = 5. Testing for fewer than 2 first matters, because -1 / 6 is 0 in integer
    // division and would let a count of 0 through.
    if (available < 2 || (available - 2) / 6 < count)
        return declares + "breakpoint payload crosses its declared block boundary.";
    // Lanes that stop here may have spare bytes after their breakpoints; a pan lane with
    // breakpoints may not.
    if (!panLane || count == 0) return LaneCheck{count, P + 20};
    // Here 20 header bytes, six per breakpoint and four closing bytes must fill the block: three
    // breakpoints end at P + 42.
    if (E != P + 24 + 6 * static_cast<std::int64_t>(count))
        return declares + "positive-count pan payload does not exactly exhaust its declared block.";
    if (bytes::u16(reader.sessionBytes(), P + 14, "pan header marker") != 2)
        return declares + "positive-count pan header marker is not 2.";
    // Covers the last two of the four closing bytes; the two before them are not examined.
    if (bytes::u16(reader.sessionBytes(), E - 2, "pan pad") != 0) return declares + "positive-count pan pad is not zero.";
    return LaneCheck{count, P + 20};
}

// Records a failure as a fault, which is why the reader is not const here.
std::optional<PTXReader::LaneCheck> PTXAutomationLaneReader::validateLane(PTXReader& reader, const BlockHeader& lane,
                                                                          std::string_view laneName,
                                                                          std::uint32_t minimum) {
    auto checked = PTXAutomationLaneReader::checkLane(reader, lane, laneName, minimum, false);
    if (auto* fault = std::get_if<std::string>(&checked)) {
        reader.recordFault(std::move(*fault));
        return std::nullopt;
    }
    return std::get<LaneCheck>(checked);
}

// The minimum of 0 lets an empty pan lane pass, and checkLane then skips the pan rules for it.
std::optional<PTXReader::LaneCheck> PTXAutomationLaneReader::validatePanLane(PTXReader& reader, const BlockHeader& lane,
                                                                             std::string_view laneName) {
    auto checked = PTXAutomationLaneReader::checkLane(reader, lane, laneName, 0, true);
    if (auto* fault = std::get_if<std::string>(&checked)) {
        reader.recordFault(std::move(*fault));
        return std::nullopt;
    }
    return std::get<LaneCheck>(checked);
}

// Leaves a diagnostic at the lane's offset instead of a fault, so a const reader is enough.
std::optional<PTXReader::LaneCheck> PTXAutomationLaneReader::inspectLane(const PTXReader& reader, const BlockHeader& lane, std::string_view laneName,
                                                                         std::uint32_t minimum) {
    auto checked = PTXAutomationLaneReader::checkLane(reader, lane, laneName, minimum, false);
    if (auto* fault = std::get_if<std::string>(&checked)) {
        reader.noteDiagnostic({"automation lane", lane.offset, std::move(*fault)});
        return std::nullopt;
    }
    return std::get<LaneCheck>(checked);
}

// Applies the pan rules of validatePanLane with the reporting of inspectLane.
std::optional<PTXReader::LaneCheck> PTXAutomationLaneReader::inspectPanLane(const PTXReader& reader, const BlockHeader& lane,
                                                                            std::string_view laneName) {
    auto checked = PTXAutomationLaneReader::checkLane(reader, lane, laneName, 0, true);
    if (auto* fault = std::get_if<std::string>(&checked)) {
        reader.noteDiagnostic({"automation lane", lane.offset, std::move(*fault)});
        return std::nullopt;
    }
    return std::get<LaneCheck>(checked);
}
