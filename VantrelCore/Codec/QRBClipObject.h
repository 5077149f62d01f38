#pragma once

#include "VantrelCore/Model/QRBNestedClip.h"
#include "VantrelCore/Model/QRBTrackAlternatives.h"

#include <nlohmann/json_fwd.hpp>

// JSON objects of audio clips, their takes and the alternatives of a track.
// Decoders never fail: an absent key or a value of the wrong kind leaves the
// field's default (a clip without "start" and "end" reads with both 0).

// The clip object: "start" and "end" always, the rest only when set or not at
// its default; a gain of -inf is written as "-inf".
nlohmann::json encodeClipObject(const QRBNestedClip& clip);
QRBNestedClip decodeClipObject(const nlohmann::json& object);

// "takes" (possibly empty) and "activeTakeIndex", always.
nlohmann::json encodeClipAlternativesObject(const QRBClipAlternatives& alternatives);
QRBClipAlternatives decodeClipAlternativesObject(const nlohmann::json& object);

// "id", "origin" and "clip" always; an "origin" other than exactly "native"
// reads as synthesized, a missing "clip" as a clip of defaults.
nlohmann::json encodeTakeObject(const QRBTake& take);
QRBTake decodeTakeObject(const nlohmann::json& object);

// "identities" and "playback" always; "audio", "midi" and "video" when not empty.
nlohmann::json encodeTrackAlternativesObject(const QRBTrackAlternatives& alternatives);
QRBTrackAlternatives decodeTrackAlternativesObject(const nlohmann::json& object);

nlohmann::json encodeAlternativeIdentityObject(const QRBAlternativeIdentity& identity);

// {"single": index} or {"laneSet": [ids]}. Reading prefers a "laneSet" that is
// an array of texts; otherwise single with the "single" integer, or 0.
nlohmann::json encodeAlternativePlaybackObject(const QRBAlternativePlayback& playback);
QRBAlternativePlayback decodeAlternativePlaybackObject(const nlohmann::json& object);
