/*
 * Converts a panner side to and from its text.
 */
#include "VantrelCore/Model/QRBSurroundPan.h"

std::string_view rawText(QRBSurroundSourceOwner::Side side) {
    // Every value other than left reads as "right".
    return side == QRBSurroundSourceOwner::Side::left ? "left" : "right";
}

std::optional<QRBSurroundSourceOwner::Side> surroundSideFromRawText(std::string_view text) {
    if (text == "left") {
        return QRBSurroundSourceOwner::Side::left;
    }
    if (text == "right") {
        return QRBSurroundSourceOwner::Side::right;
    }
    return std::nullopt;
}
