#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// The timeline records of the Pro Tools writer's input model: audio clips, the
// playlists that group them, their fades and clip gain. Sample positions count
// at the session's rate; tick positions count 960,000 per quarter note.

// Fade in, fade out or crossfade; raw texts "in", "out", "crossfade".
struct PTXFadeType {
    enum Case { in, out, crossfade };

    Case value = in;

    static constexpr std::array<Case, 3> allCases{in, out, crossfade};

    // The case whose raw text equals `text` exactly (case-sensitive), else nothing.
    static std::optional<PTXFadeType> fromRaw(std::string_view text);
    std::string_view rawValue() const;

    friend bool operator==(const PTXFadeType&, const PTXFadeType&) = default;
    friend bool operator==(const PTXFadeType& type, Case c) { return type.value == c; }
};

// The curve family of a fade; raw texts "standard", "equal_power", "equal_gain", "s_curve".
struct PTXFadeCurve {
    enum Case { standard, equalPower, equalGain, sCurve };

    Case value = standard;

    static constexpr std::array<Case, 4> allCases{standard, equalPower, equalGain, sCurve};

    // The case whose raw text equals `text` exactly (case-sensitive), else nothing.
    static std::optional<PTXFadeCurve> fromRaw(std::string_view text);
    std::string_view rawValue() const;

    friend bool operator==(const PTXFadeCurve&, const PTXFadeCurve&) = default;
    friend bool operator==(const PTXFadeCurve& curve, Case c) { return curve.value == c; }
};

template <>
struct std::hash<PTXFadeType> {
    std::size_t operator()(const PTXFadeType& type) const noexcept {
        return std::hash<std::string_view>{}(type.rawValue());
    }
};

template <>
struct std::hash<PTXFadeCurve> {
    std::size_t operator()(const PTXFadeCurve& curve) const noexcept {
        return std::hash<std::string_view>{}(curve.rawValue());
    }
};

struct PTXFadeSpec {
    PTXFadeType type;
    std::int64_t length = 0;  // samples
    PTXFadeCurve curve;
    std::int64_t shape = 0;   // the source fade's shape, rounded
    double curvature = 0;
    std::optional<std::int64_t> zoneStart;  // crossfades only: start of the zone in samples
    friend bool operator==(const PTXFadeSpec&, const PTXFadeSpec&) = default;
};

// Clip gain: one gain in dB for the whole clip, or an envelope of (sample
// position, dB) points in ascending position order (an empty envelope is valid).
struct PTXClipGainConstant {
    double gainDb = 0;
    friend bool operator==(const PTXClipGainConstant&, const PTXClipGainConstant&) = default;
};

struct PTXClipGainPoint {
    std::int64_t position = 0;
    double gainDb = 0;
    friend bool operator==(const PTXClipGainPoint&, const PTXClipGainPoint&) = default;
};

struct PTXClipGainEnvelope {
    std::vector<PTXClipGainPoint> points;
    friend bool operator==(const PTXClipGainEnvelope&, const PTXClipGainEnvelope&) = default;
};

using PTXClipGain = std::variant<PTXClipGainConstant, PTXClipGainEnvelope>;

struct PTXClipSpec {
    std::string sourceFile;                   // path of the media the clip plays; may be empty
    std::optional<std::string> sourcePoolID;  // the pool file's identity
    std::int64_t start = 0;                   // timeline position of the first sample
    std::int64_t end = 0;                     // timeline position just after the last sample
    std::int64_t sourceIn = 0;                // position in the media of the first sample
    std::optional<std::int64_t> syncOffset;
    std::optional<std::string> name;
    std::optional<std::int64_t> tickPosition;  // start in ticks, for clips of tick-based tracks
    std::vector<PTXFadeSpec> fades;
    std::optional<PTXClipGain> clipGain;  // absent: unity gain
    std::optional<std::pair<std::uint8_t, std::uint8_t>> color;  // palette index, low byte first
    bool muted = false;
    bool loop = false;
    std::int64_t chanSourceStart = 0;
    std::int64_t chanSourceCount = 0;  // 0: not given
    // The one channel row of the track the clip plays on (0-based), playing its
    // first source channel there: a multichannel clip kept as one clip per
    // channel (split-mono files, one per row). None: the clip plays on every row.
    std::optional<std::int64_t> targetLane;
    friend bool operator==(const PTXClipSpec&, const PTXClipSpec&) = default;
};

// Returns end - start; the producer keeps both inside the timeline limit.
inline std::int64_t length(const PTXClipSpec& clip) { return clip.end - clip.start; }

struct PTXPlaylistSpec {
    std::string name;  // unique across the session once names are resolved
    std::vector<PTXClipSpec> clips;
    bool isTickBased = false;  // the owning track's, copied
    friend bool operator==(const PTXPlaylistSpec&, const PTXPlaylistSpec&) = default;
};
