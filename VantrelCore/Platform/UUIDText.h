#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// UUIDs in their standard 36-character text form: 32 hexadecimal digits with
// hyphens after the 8th, 12th, 16th and 20th digit. Fresh UUIDs name temporary
// files, interchange files and receipts, so that concurrent jobs never meet on one file.
namespace UUIDText {

using Bytes = std::array<std::uint8_t, 16>;

// Returns a fresh random (version 4) UUID in upper-case text, e.g.
// "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D".
std::string generate();

// Returns the upper-case text of the 16 bytes.
std::string format(const Bytes& bytes);

// Returns the bytes of a 36-character UUID text (either letter case), or nothing
// when the text is not in the standard form.
std::optional<Bytes> parse(std::string_view text);

}  // namespace UUIDText
