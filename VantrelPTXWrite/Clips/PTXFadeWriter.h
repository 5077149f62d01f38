#pragma once

#include "VantrelPTXWrite/Blocks/BuildFailure.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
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
// The fade writer's failure: the session's empty fade owner is not where the
// registry row of the template's site plan says, or not empty.
namespace PTXFadeFailure {
inline BuildFailure settingsContainerNotFound(const std::string& detail) {
    return {BuildFailure::Code::fade, BuildFailure::Kind::settingsContainerNotFound,
            "fade settings container not found (" + detail + ")"};
}
}  // namespace PTXFadeFailure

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

// The longest fade a settings block holds, plus one: its length field is at most three bytes wide.
inline constexpr std::int64_t kMaxFadeLength = std::int64_t{1} << 24;

// The bytes a fade-settings block gives a length: 1 below 256, 2 below 65,536, else 3.
std::int64_t fieldWidth(std::int64_t length);

// Returns the complete fade-settings block. Throws BuildFailure (expand) for a negative
// length or one the block cannot hold (kMaxFadeLength samples or more).
std::vector<std::byte> makeFadeSettingsBlock(const Settings& settings);

// Returns the 49-byte fade item naming settings block `settingsIndex`, placed at the
// tick anchor when there is one, else at the sample anchor (clamped to 32 bits).
std::vector<std::byte> makeFadeItem(std::int64_t settingsIndex, std::int64_t anchorSamples,
                                    std::optional<std::int64_t> anchorTicks);

// Returns the fade owner holding the settings blocks in order.
std::vector<std::byte> makeFadeOwner(std::span<const std::vector<std::byte>> blocks);

// Where a session keeps its fade owner: the registry row that records the
// owner's address (`registryRow`, that row with the address zeroed) and which of
// its address fields holds it. The empty-session template gives both.
struct SitePlan {
    std::vector<std::byte> registryRow;
    std::int64_t addressField = 0;
};

// A fade item names its settings block by a 16-bit number (the two bytes at 11
// of its record, as our reader takes them), so a session holds at most this many
// settings blocks.
inline constexpr std::int64_t kMaxFadeSettings = 65'536;

// The refusal of a session of `count` distinct fade settings, above kMaxFadeSettings.
std::string fadeSettingsLimitMessage(std::int64_t count);

// The settings blocks of a session, each written once: every fade whose block
// is byte for byte equal to an earlier one names that block's index. Pro Tools
// does the same (sessions saved by it have dozens of crossfades naming one
// block), and it keeps a session of many equal fades within kMaxFadeSettings.
struct SettingsTable {
    std::vector<std::vector<std::byte>> blocks;  // in index order
    std::map<std::string, std::int64_t> indexByBlock;  // a block's bytes as text
};

// Returns the index of `block` in the table, appending it when no equal block is there.
std::int64_t settingsIndex(SettingsTable& table, std::vector<std::byte> block);

// Replaces the session's empty fade owner (13 bytes: count 0) by one holding the
// blocks in order, so that block i is the settings block of index i, and moves
// every registry address behind it. An empty list changes nothing. Throws
// BuildFailure (fade), the session unchanged, when the registry has no single
// row of the plan or its address holds no empty fade owner, and BuildFailure
// (fadeSettingsLimitMessage), the session unchanged, for more than
// kMaxFadeSettings blocks.
void writeFadeOwner(std::vector<std::byte>& session, std::span<const std::vector<std::byte>> blocks, const SitePlan& plan);

}  // namespace PTXFadeWriter
