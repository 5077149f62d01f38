#pragma once

#include "VantrelCore/Model/QRBFade.h"

#include <nlohmann/json_fwd.hpp>

// The fade object inside a clip's "fades" array. Decoding never fails: unusable
// keys keep the defaults (a fade-in at 0 of length 0 without a source index).

// The object with "direction", "start" and "duration" and only the set optional keys.
nlohmann::json encodeFadeObject(const QRBFade& fade);
QRBFade decodeFadeObject(const nlohmann::json& object);
