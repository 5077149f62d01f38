#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// The project formats the system reads and writes, named by their file
// extensions: REAPER (.rpp), Pro Tools (.ptx), Cubase (.cpr) and Nuendo (.npr).
// The same value names a job's source and its target.
enum class SessionFormat { rpp, ptx, cpr, npr };

// Returns the extension of the format, without the dot: "rpp", "ptx", "cpr" or "npr".
constexpr std::string_view extension(SessionFormat format) {
    switch (format) {
    case SessionFormat::rpp: return "rpp";
    case SessionFormat::ptx: return "ptx";
    case SessionFormat::cpr: return "cpr";
    case SessionFormat::npr: return "npr";
    }
    return "rpp";
}

// Returns the format of an extension without the dot, in any letter case
// ("PTX", "Npr"), or nothing for any other text (a blank counts).
constexpr std::optional<SessionFormat> sessionFormatFromExtension(std::string_view text) {
    if (text.size() != 3) return std::nullopt;
    char lower[3]{};
    for (std::size_t i = 0; i < 3; ++i) lower[i] = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    const std::string_view folded(lower, 3);
    for (const SessionFormat format : {SessionFormat::rpp, SessionFormat::ptx, SessionFormat::cpr, SessionFormat::npr}) {
        if (extension(format) == folded) return format;
    }
    return std::nullopt;
}

// True for the Steinberg formats, Cubase and Nuendo, which share one reader and one writer.
constexpr bool isSteinberg(SessionFormat format) {
    return format == SessionFormat::cpr || format == SessionFormat::npr;
}
