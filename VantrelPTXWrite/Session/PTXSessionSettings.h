#pragma once

#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Spec/PTXSessionSpec.h"
#include "VantrelTemplatePack/TemplatePack.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The session-level settings of the empty-session template, patched in place:
// rate, depth, frame rate, pan depth, start, length, view flags, interleaving.
// Where the fields sit depends on the Pro Tools version that saved the template;
// the profile names the layouts this writer knows.
struct PTXSessionSettingsProfile {
    std::string name;
    std::int64_t audioSettingsSize = 0;  // the 0x1028 block's size value
    std::uint16_t videoChildBlockType = 0;
    std::int64_t videoChildSize = 0;
    // The frame geometry the video settings hold in this layout; nothing when it
    // is not fixed (the frame-rate ratio pairs are checked instead).
    std::optional<std::pair<std::uint32_t, std::uint32_t>> videoGeometry;
    // Whether the video settings hold the two copies of the frame-rate ratio (in
    // the layouts without them the frame rate lives in the clock settings only).
    bool videoRateRatios = true;
    // Whether the comments and notes flags of the edit and mix views are known.
    bool viewFlagsKnown = false;
    friend bool operator==(const PTXSessionSettingsProfile&, const PTXSessionSettingsProfile&) = default;
};

struct PTXSessionSettingsLayout {
    PTXStructureIndex::Entry audioSettings;
    PTXStructureIndex::Entry clockSettings;
    PTXStructureIndex::Entry editViewSettings;
    PTXStructureIndex::Entry mixViewSettings;
    std::int64_t floatFlagOffset = 0;
    std::int64_t interleavedFlagOffset = 0;
    std::int64_t bitDepthOffset = 0;
    // The roster's copy of the audio format (float byte, interleaved byte, u16
    // bit depth), which Pro Tools keeps equal to the audio settings'.
    std::int64_t rosterFloatFlagOffset = 0;
    std::int64_t rosterInterleaveOffset = 0;
    std::int64_t rosterBitDepthOffset = 0;
    std::int64_t videoGeometryOffset = 0;
    // The pan-depth code: nine bytes before the audio settings' end in every known
    // layout (byte 31 of the block when its size is 33).
    std::int64_t panDepthOffset = 0;
    PTXSessionSettingsProfile profile;
    friend bool operator==(const PTXSessionSettingsLayout&, const PTXSessionSettingsLayout&) = default;

    // "PTX session-settings template layout is unexpected (<detail>)." (code
    // `sessionSettings`).
    static BuildFailure unexpected(const std::string& detail);

    // The layouts known: the documented one (audio settings of size 33), the one
    // Pro Tools 2022.12 saves (132) and the one Pro Tools 2019.6 saves (118).
    static const std::vector<PTXSessionSettingsProfile>& knownProfiles();
    // Returns the known profile of a pack, chosen by its shape fact
    // "block.0x1028.size". Throws BuildFailure (sessionBuilder, unknownSessionProfile)
    // when the pack states no size or one no known layout has.
    static PTXSessionSettingsProfile profileOf(const TemplatePack& pack);
    // Returns the layout of the settings blocks of a session buffer. Throws unexpected()
    // naming the structure and the failed test, or the structure index's fault.
    static PTXSessionSettingsLayout parse(std::span<const std::byte> session, const PTXSessionSettingsProfile& profile);
    // Returns the single top-level block of the content type; throws unexpected()
    // "missing or duplicate <label> owner".
    static PTXStructureIndex::Entry uniqueOwner(std::uint16_t contentType, std::string_view label,
                                                std::span<const PTXStructureIndex::Entry> entries);
};

// The values of the template the settings are compared with: the pack's own
// session values (rate, depth, frame-rate text).
struct PTXTemplateSessionValues {
    std::int64_t sampleRate = 48000;
    std::int64_t bitDepth = 24;
    std::string frameRate = "24";  // compact label
    friend bool operator==(const PTXTemplateSessionValues&, const PTXTemplateSessionValues&) = default;
};

namespace PTXSessionBuilder {

// Returns the compact frame-rate label of a reader's rate name ("30 fps" → "30",
// "29.97 fps drop" → "29.97drop"), or nothing for a text that is not one.
std::optional<std::string> compactFrameRate(std::string_view rateName);
// Returns the pack's session values; a value the pack does not state keeps the
// documented template's (48000 Hz, 24 bit, "24").
PTXTemplateSessionValues templateSessionValues(const TemplatePack& pack);

// The frame-rate codes: text → (timecode base code, frame-rate code); 19 entries.
std::optional<std::pair<std::uint8_t, std::uint8_t>> frameRateCodes(std::string_view frameRate);
// The frame-rate ratios: text → (numerator, denominator); 14 entries.
std::optional<std::pair<std::uint32_t, std::uint32_t>> frameRateRatios(std::string_view frameRate);
// The frames per second of a frame-rate text of the table: a whole rate as it
// stands, a fractional one as the NTSC rate below the next whole one ("29.97" and
// "29.97drop" → 30000/1001); nothing for a text not in the table.
std::optional<double> framesPerSecond(std::string_view frameRate);
// The pan-depth code of a depth in dB: -2.5 → 1, -3.0 → 2, -4.5 → 3, -6.0 → 4; else 2.
std::uint8_t panDepthCode(double panDepth);

// Throws BuildFailure (sessionBuilder, invalidSetting) for a sample rate outside
// 8000...384000, a bit depth other than 16, 24 and 32, or a frame-rate text not in
// the table, naming the setting and what the format takes.
void requireWritableFormat(const PTXSessionSpec& spec);

// Writes each given setting (rate, depth, frame rate) into the settings blocks.
// Every value given must be valid (requireWritableFormat checks them first); an
// invalid one throws BuildFailure (sessionBuilder) and nothing is written.
void applyFormatSettings(std::vector<std::byte>& session, std::optional<std::int64_t> sampleRate,
                         std::optional<std::int64_t> bitDepth, std::optional<std::string> frameRate,
                         const PTXSessionSettingsLayout& layout);

// Writes pan depth, session start, session length, the view flags and the
// interleaved flag where the session description differs from the template; returns a note for
// each setting the template's layout cannot take (the view flags of a layout
// whose view blocks are not known). Throws BuildFailure (sessionBuilder) for a session
// start that does not fit 32 bits.
std::vector<std::string> applySessionSettings(std::vector<std::byte>& session, const PTXSessionSpec& spec,
                                              const PTXSessionSettingsLayout& layout);

// Writes the roster's lists of the bit depths and of the channel counts of the
// session's audio files (each value once, ascending, as Pro Tools lists them)
// over the lists it holds; the roster's size and the addresses after the lists
// follow. Throws BuildFailure (sessionSettings) naming the roster and the byte
// where its layout departs, and for a value that does not fit 16 bits.
void writeRosterFileFormats(std::vector<std::byte>& session, const std::vector<std::int64_t>& bitDepths,
                            const std::vector<std::int64_t>& channelCounts);

}  // namespace PTXSessionBuilder
