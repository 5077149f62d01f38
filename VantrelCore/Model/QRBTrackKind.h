#pragma once

#include <string>
#include <string_view>

// What a track is. Ten plain kinds and `custom`, which carries a kind text that
// only the source application knows. Raw texts are case-sensitive and mixed in
// case ("routing_folder", "MIDI", "Instrument").
struct QRBTrackKind {
    enum Case { audio, aux, routing_folder, folder, master, vca, MIDI, Instrument, Sampler, video, custom };

    Case value = audio;
    std::string customText{};  // meaningful only for `custom`

    // The kind whose raw text equals `text` exactly, else `custom` carrying `text`.
    static QRBTrackKind parse(std::string_view text);
    // "Audio", "Aux", "Folder", "Master", "VCA", "MIDI", "Instrument", "Sampler",
    // "Video" give their kind ("Aux" never gives routing_folder); else `custom`.
    static QRBTrackKind parseDisplayName(std::string_view text);

    // The raw text; the carried text for `custom`.
    std::string rawValue() const;
    // The text shown to users; a routing folder shows as "Aux".
    std::string displayName() const;

    // Plain kinds compare by case; `custom` kinds by their texts; a plain kind never equals `custom`.
    friend bool operator==(const QRBTrackKind& a, const QRBTrackKind& b) {
        return a.value == b.value && (a.value != custom || a.customText == b.customText);
    }
    // True when `kind` is of the case `c` (any custom text for `custom`).
    friend bool operator==(const QRBTrackKind& kind, Case c) { return kind.value == c; }
};
