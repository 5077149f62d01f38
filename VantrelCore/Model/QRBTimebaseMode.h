#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

// Whether positions follow time or the tempo map. Fields that may lack a timebase
// hold std::optional<QRBTimebaseMode>; none and `inherit` are distinct values.
struct QRBTimebaseMode {
    enum Case { inherit, time, beatsPositionLengthRate, beatsPositionOnly };

    Case value = inherit;

    // The four modes in declaration order.
    static constexpr std::array<Case, 4> allCases{inherit, time, beatsPositionLengthRate, beatsPositionOnly};

    // The mode whose raw text equals `text` exactly (case-sensitive), else nothing.
    static std::optional<QRBTimebaseMode> parse(std::string_view text);
    // -1 inherit, 0 time, 1 beatsPositionLengthRate, 2 beatsPositionOnly; else nothing.
    static std::optional<QRBTimebaseMode> fromRPPCode(std::int64_t code);

    std::string_view rawValue() const;
    // REAPER's timebase code: the position in declaration order minus one.
    int rppCode() const { return static_cast<int>(value) - 1; }
    bool isBeatsBased() const { return value == beatsPositionLengthRate || value == beatsPositionOnly; }

    friend bool operator==(const QRBTimebaseMode&, const QRBTimebaseMode&) = default;
    friend bool operator==(const QRBTimebaseMode& mode, Case c) { return mode.value == c; }
};

template <>
struct std::hash<QRBTimebaseMode> {
    std::size_t operator()(const QRBTimebaseMode& mode) const noexcept {
        return std::hash<std::string_view>{}(mode.rawValue());
    }
};
