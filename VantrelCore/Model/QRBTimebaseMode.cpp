/*
 * Converts timebase modes to and from their texts and REAPER codes, with the enum value itself as
 * the table index.
 */
#include "VantrelCore/Model/QRBTimebaseMode.h"

namespace {

// Indexed by Case, so the order must follow the enum's declaration.
constexpr std::string_view kTimebaseTexts[] = {"inherit", "time", "beatsPositionLengthRate", "beatsPositionOnly"};

}  // namespace

std::optional<QRBTimebaseMode> QRBTimebaseMode::parse(std::string_view text) {
    for (const Case mode : allCases) {
        if (kTimebaseTexts[mode] == text) {
            return QRBTimebaseMode{mode};
        }
    }
    return std::nullopt;
}

std::optional<QRBTimebaseMode> QRBTimebaseMode::fromRPPCode(std::int64_t code) {
    // Checked before the cast, so code + 1 stays within 0...3.
    if (code < -1 || code > 2) {
        return std::nullopt;
    }
    return QRBTimebaseMode{static_cast<Case>(code + 1)};
}

std::string_view QRBTimebaseMode::rawValue() const {
    return kTimebaseTexts[value];
}
