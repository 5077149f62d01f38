#pragma once

#include "VantrelCore/Model/QRBMIDI.h"

#include <nlohmann/json_fwd.hpp>

// MIDI source, controller and clip objects. Decoding never fails: unusable keys
// keep the defaults, and every SysEx event read is completed to F0 ... F7.

// Notes as rows [tick, pitch, lengthTick, velocity(, channel)]; "noteSamples" only
// when every note has both sample values.
nlohmann::json encodeMIDISourceObject(const QRBMIDISource& source);
QRBMIDISource decodeMIDISourceObject(const nlohmann::json& object);

nlohmann::json encodeMIDIControllerObject(const QRBMIDIController& controller);
// A missing "ctrlType" reads as 2 (control change).
QRBMIDIController decodeMIDIControllerObject(const nlohmann::json& object);

nlohmann::json encodeMIDIClipObject(const QRBMIDIClip& clip);
QRBMIDIClip decodeMIDIClipObject(const nlohmann::json& object);
