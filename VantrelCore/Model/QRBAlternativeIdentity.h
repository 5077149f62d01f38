#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Where an alternative (or a take) comes from.
enum class QRBIdentityOrigin {
    native,       // the source session itself defines it
    synthesized,  // the conversion made it up
};

// "native" or "synthesized".
std::string_view rawText(QRBIdentityOrigin origin);

// The origin whose raw text equals `text` exactly (case-sensitive), else nothing.
std::optional<QRBIdentityOrigin> identityOriginFromRawText(std::string_view text);

// One alternative of a track (a playlist, lane, take or track version of the source).
struct QRBAlternativeIdentity {
    std::string id{};    // unique among the identities of one track
    std::string name{};  // display name
    QRBIdentityOrigin origin = QRBIdentityOrigin::native;
    std::optional<std::string> sourceToken{};  // opaque; written back unchanged, never interpreted
    friend bool operator==(const QRBAlternativeIdentity&, const QRBAlternativeIdentity&) = default;
};

// The content of one alternative for one media kind; Clip is QRBNestedClip,
// QRBMIDIClip or QRBVideoClip.
template <class Clip>
struct QRBAlternativePayload {
    std::string identityID{};  // the `id` of the identity whose content this is
    std::vector<Clip> clips{};
    friend bool operator==(const QRBAlternativePayload&, const QRBAlternativePayload&) = default;
};

// The playback cases. They sit outside QRBAlternativePlayback so that their
// default member values are usable inside it.
struct QRBPlaybackSingle {
    std::int64_t index = 0;  // position in the track's identity list
    friend bool operator==(const QRBPlaybackSingle&, const QRBPlaybackSingle&) = default;
};
struct QRBPlaybackLaneSet {
    std::vector<std::string> ids{};  // identities that play together as lanes
    friend bool operator==(const QRBPlaybackLaneSet&, const QRBPlaybackLaneSet&) = default;
};

// Which alternative of a track plays: one identity by its position in the
// track's identity list, or a set of identities (by id) that play together as lanes.
struct QRBAlternativePlayback {
    using Single = QRBPlaybackSingle;
    using LaneSet = QRBPlaybackLaneSet;
    std::variant<Single, LaneSet> selection{};

    static QRBAlternativePlayback single(std::int64_t index) { return {Single{index}}; }
    static QRBAlternativePlayback laneSet(std::vector<std::string> ids) { return {LaneSet{std::move(ids)}}; }

    // The position in `identities` of the identity that plays. A single
    // playback's index comes back unchanged, unchecked (callers test the range);
    // a lane set gives the first identity in list order whose id it names, or
    // nothing when none matches.
    std::optional<std::int64_t> activeIdentityIndex(std::span<const QRBAlternativeIdentity> identities) const;
    friend bool operator==(const QRBAlternativePlayback&, const QRBAlternativePlayback&) = default;
};
