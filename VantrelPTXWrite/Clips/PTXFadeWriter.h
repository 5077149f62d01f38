#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The blocks of a fade: a fade-settings block (0x262F) in the session's fade owner
// (0x2630), describing the fade's length and curve, and a fade item (0x1050 around a
// 0x104F record) in the timeline row that holds the clip, naming the settings block
// by its index in the owner.
//
// The u32 at 21 bytes into the fade-family owner (0x2056) is no fade counter: every
// real session holds 00 04 00 00 there, whose byte 22 is the clip colour mode the
// reader takes; writing a count there would change the colour mode, so the fade
// writer leaves that block alone.
namespace PTXFadeWriter {

enum class Kind : std::uint8_t { fadeIn = 0, fadeOut = 1, crossfade = 2 };
enum class Curve : std::uint8_t { standard = 0, equalPower = 1, equalGain = 2, sCurve = 3 };

struct Settings {
    Kind kind = Kind::fadeIn;
    std::int64_t length = 0;  // samples
    Curve curve = Curve::standard;
    std::int64_t shape = 0;
    double slope = 0;  // crossfades
};

// Returns the complete fade-settings block. Throws PTXExpandError for a negative
// length or one the block cannot hold (2^24 samples or more).
std::vector<std::byte> makeFadeSettingsBlock(const Settings& settings);

// Returns the 49-byte fade item naming settings block `settingsIndex`, placed at the
// tick anchor when there is one, else at the sample anchor (clamped to 32 bits).
std::vector<std::byte> makeFadeItem(std::int64_t settingsIndex, std::int64_t anchorSamples,
                                    std::optional<std::int64_t> anchorTicks);

// Returns the fade owner holding the settings blocks in order.
std::vector<std::byte> makeFadeOwner(std::span<const std::vector<std::byte>> blocks);

}  // namespace PTXFadeWriter
