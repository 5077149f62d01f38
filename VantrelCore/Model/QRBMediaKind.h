#pragma once

#include <optional>
#include <string_view>

// The kind of a media file.
enum class QRBMediaKind { audio, video, unknown };

// Returns "audio", "video" or "unknown".
std::string_view rawText(QRBMediaKind kind);

// Returns the kind whose raw text equals the text exactly (case-sensitive), or nothing.
std::optional<QRBMediaKind> mediaKindFromRawText(std::string_view text);
