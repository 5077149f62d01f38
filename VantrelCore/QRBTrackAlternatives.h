#pragma once

#include "VantrelCore/QRBAlternativeIdentity.h"
#include "VantrelCore/QRBMIDI.h"
#include "VantrelCore/QRBNestedClip.h"
#include "VantrelCore/QRBVideoClip.h"

#include <vector>

// The alternatives of a track (versions, lanes, takes): the identities, which of
// them plays, and the content of each alternative by media kind.
struct QRBTrackAlternatives {
    std::vector<QRBAlternativeIdentity> identities{};
    QRBAlternativePlayback playback{};
    std::vector<QRBAlternativePayload<QRBNestedClip>> audio{};
    std::vector<QRBAlternativePayload<QRBMIDIClip>> midi{};
    std::vector<QRBAlternativePayload<QRBVideoClip>> video{};
};
