/*
 * Converts a clip's optional channel fields to and from one-based and zero-for-none forms, and its
 * colour intent to and from text.
 */
#include "VantrelCore/Model/QRBNestedClip.h"

#include "VantrelCore/Platform/SaturatingArithmetic.h"

std::string_view rawText(QRBClipColorIntent) {
    return "sourceDefault";
}

std::optional<QRBClipColorIntent> clipColorIntentFromRawText(std::string_view text) {
    if (text == "sourceDefault") return QRBClipColorIntent::sourceDefault;
    return std::nullopt;
}

std::optional<std::int64_t> QRBNestedClip::chanSourceStartOneBased() const {
    if (!chanSourceStart) return std::nullopt;
    return detail::saturatingAdd(*chanSourceStart, 1);
}

void QRBNestedClip::setChanSourceStartOneBased(std::optional<std::int64_t> channel) {
    // Channel 1 is stored as 0.
    chanSourceStart = channel ? std::optional(detail::saturatingSubtract(*channel, 1)) : std::nullopt;
}

std::int64_t QRBNestedClip::chanSourceStartOrZero() const {
    return chanSourceStart.value_or(0);
}

void QRBNestedClip::setChanSourceStartOrZero(std::int64_t channel) {
    // Set the count before the start: with a count of 2 present, 0 is stored as an explicit start,
    // while without a count it leaves the field empty.
    if (channel == 0 && !chanSourceCount) {
        chanSourceStart.reset();
    } else {
        chanSourceStart = channel;
    }
}

std::int64_t QRBNestedClip::chanSourceCountOrZero() const {
    return chanSourceCount.value_or(0);
}

void QRBNestedClip::setChanSourceCountOrZero(std::int64_t count) {
    // Only the count is cleared; an explicit start of 0 stays.
    if (count == 0) {
        chanSourceCount.reset();
    } else {
        chanSourceCount = count;
    }
}
