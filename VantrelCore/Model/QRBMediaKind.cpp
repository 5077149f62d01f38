/*
 * Turns media kinds into fixed texts and back through one table.
 */
#include "VantrelCore/Model/QRBMediaKind.h"

#include <array>
#include <cstddef>

namespace {

// The order must match the enumerators, because both directions use the position as the enum
// value.
constexpr std::array<std::string_view, 3> kMediaKindTexts{"audio", "video", "unknown"};

}  // namespace

std::string_view rawText(QRBMediaKind kind) {
    return kMediaKindTexts[static_cast<std::size_t>(kind)];
}

std::optional<QRBMediaKind> mediaKindFromRawText(std::string_view text) {
    for (std::size_t i = 0; i < kMediaKindTexts.size(); ++i) {
        if (kMediaKindTexts[i] == text) {
            return static_cast<QRBMediaKind>(i);
        }
    }
    return std::nullopt;
}
