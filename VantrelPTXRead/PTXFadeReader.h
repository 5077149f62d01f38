#pragma once

#include "VantrelPTXRead/PTXReader.h"

// Fades: the fade-settings records of the fade owner (0x2630) and the fade
// records among the timeline's clip records that name them.

namespace PTXFadeReader {

// "Invalid fade settings at byte <offset>: <reason>."
PTXReader::FadeSettingsError fadeSettingsError(std::string_view reason, std::int64_t offset);
// The decoded fade-settings records in row order; empty without a fade
// owner. Throws PTXReader::FadeSettingsError at the first malformed record.
std::vector<PTXReader::FadeSettingsEntry> readFadeSettings(const PTXReader& reader);
// One fade per fade record on a timeline row that resolves to a track, all
// timeline owners in order. Throws the PTXReader::FadeSettingsError of readFadeSettings.
// A fade record that cannot be placed (no track, position out of range) is
// left out with a diagnostic.
std::vector<PTXFade> readFades(const PTXReader& reader, const std::map<std::string, PTXTrack>& tracks);
// Where a fade anchored at `position` begins: a crossfade whose settings
// carry a lead-in (duration modes other than 32 and 48) begins that much earlier.
std::int64_t fadeStart(const PTXReader::FadeSettingsEntry& entry, std::int64_t position);
// Readers of the optional fields of a fade-settings record: `offset` from the
// field base `base`, present only when offset + width <= `limit` and the
// session bytes hold it. hasSCurveMarker: bytes at offset and offset + 3 both
// 1; hasFlagByte: byte at offset is 1; readFadeInt16: the signed value, else 0.
bool hasSCurveMarker(const PTXReader& reader, std::int64_t offset, std::int64_t limit, std::int64_t base);
bool hasFlagByte(const PTXReader& reader, std::int64_t offset, std::int64_t limit, std::int64_t base);
std::int16_t readFadeInt16(const PTXReader& reader, std::int64_t offset, std::int64_t limit, std::int64_t base);
// Direction codes 1-3 and curve codes 0-3 by name; built once, read-only.
const std::map<int, std::string>& fadeDirectionNames();
const std::map<int, std::string>& fadeCurveNames();

}  // namespace PTXFadeReader
