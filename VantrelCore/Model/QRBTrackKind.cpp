/*
 * Translates track kinds to and from raw and display texts through one table. Parsing scans the
 * rows for a text and falls back to `custom`, which keeps the text; writing looks the kind up and
 * falls back to that kept text.
 */
#include "VantrelCore/Model/QRBTrackKind.h"

#include <utility>

namespace {

struct KindTexts {
    QRBTrackKind::Case kind;
    std::string_view raw;
    std::string_view display;
};

constexpr KindTexts kKindTexts[] = {
    {QRBTrackKind::audio, "audio", "Audio"},
    {QRBTrackKind::aux, "aux", "Aux"},
    {QRBTrackKind::routing_folder, "routing_folder", "Aux"},
    {QRBTrackKind::folder, "folder", "Folder"},
    {QRBTrackKind::master, "master", "Master"},
    {QRBTrackKind::vca, "vca", "VCA"},
    {QRBTrackKind::MIDI, "MIDI", "MIDI"},
    {QRBTrackKind::Instrument, "Instrument", "Instrument"},
    {QRBTrackKind::Sampler, "Sampler", "Sampler"},
    {QRBTrackKind::video, "video", "Video"},
};

// Gives null for `custom`, which has no row; callers then use customText.
const KindTexts* textsOf(QRBTrackKind::Case kind) {
    for (const auto& entry : kKindTexts) {
        if (entry.kind == kind) {
            return &entry;
        }
    }
    return nullptr;
}


}  // namespace

QRBTrackKind QRBTrackKind::parse(std::string_view text) {
    for (const auto& entry : kKindTexts) {
        if (entry.raw == text) {
            return {.value = entry.kind, .customText = {}};
        }
    }
    return {.value = custom, .customText = std::string(text)};
}

// Matching is exact, so "audio" in lower case gives `custom` carrying "audio", although parse()
// would give the plain kind.
QRBTrackKind QRBTrackKind::parseDisplayName(std::string_view text) {
    for (const auto& entry : kKindTexts) {
        // A routing folder shares "Aux" with aux tracks; the text leads back to aux.
        if (entry.kind != routing_folder && entry.display == text) {
            return {.value = entry.kind, .customText = {}};
        }
    }
    return {.value = custom, .customText = std::string(text)};
}

std::string QRBTrackKind::rawValue() const {
    const KindTexts* texts = textsOf(value);
    return texts == nullptr ? customText : std::string(texts->raw);
}

// Two kinds share "Aux", so a routing folder written here and read by parseDisplayName comes back
// as aux, whereas rawValue and parse keep it.
std::string QRBTrackKind::displayName() const {
    const KindTexts* texts = textsOf(value);
    return texts == nullptr ? customText : std::string(texts->display);
}
