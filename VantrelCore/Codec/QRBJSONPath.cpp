/*
 * Recurses through the parents to the root before writing its own link, so the text runs from "$"
 * downwards.
 */
#include "VantrelCore/Codec/QRBJSONPath.h"

std::string QRBJSONPath::text() const {
    std::string out;
    append(out);
    return out;
}

void QRBJSONPath::append(std::string& out) const {
    if (parent_ == nullptr) {
        out += '$';
        return;
    }
    parent_->append(out);
    if (isKey_) {
        out += '.';
        out += key_;
    } else {
        out += '[';
        out += std::to_string(index_);
        out += ']';
    }
}
