#pragma once

#include "VantrelCore/Model/QRBAlternativeIdentity.h"
#include "VantrelCore/Model/QRBMIDI.h"
#include "VantrelCore/Model/QRBNestedClip.h"
#include "VantrelCore/Model/QRBVideoClip.h"

#include <vector>

// The alternatives of a track (versions, lanes, takes): the identities, which of
// them plays, and the content of each alternative by media kind.
struct QRBTrackAlternatives {
    std::vector<QRBAlternativeIdentity> identities{};
    QRBAlternativePlayback playback{};
    std::vector<QRBAlternativePayload<QRBNestedClip>> audio{};
    std::vector<QRBAlternativePayload<QRBMIDIClip>> midi{};
    std::vector<QRBAlternativePayload<QRBVideoClip>> video{};
    friend bool operator==(const QRBTrackAlternatives&, const QRBTrackAlternatives&) = default;
};
