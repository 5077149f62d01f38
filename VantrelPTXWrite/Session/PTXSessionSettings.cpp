/*
 * Checks a spec's rate, depth and frame rate, finds the settings fields in a template session and
 * patches them in place. A layout profile, picked by the size of the audio settings block, tells
 * PTXSessionSettingsLayout::parse which shape to demand, and the offsets it returns drive
 * applyFormatSettings and applySessionSettings, which overwrite bytes without changing the
 * buffer's length. writeRosterFileFormats works without that layout: it walks the roster itself
 * and can lengthen or shorten the session. Run it after the two patching functions, because a
 * layout parsed earlier no longer matches positions behind the roster's lists once their length
 * changes, and parse accepts only a roster whose lists are empty.
 */
#include "VantrelPTXWrite/Session/PTXSessionSettings.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/Registry/PTXRegistry.h"
#include "VantrelPTXWrite/Registry/PTXSessionIndex.h"
#include "VantrelPTXWrite/Session/PTXSessionBuilderFailure.h"
#include "VantrelPTXWrite/Session/detail/PTXBufferBytes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

namespace bytes = detail::PTXBufferBytes;

namespace {

using Entry = PTXStructureIndex::Entry;

// One accepted frame rate with the two bytes applyFormatSettings writes for it into the clock
// settings.
struct FrameRateRow {
    std::string_view text;
    // Goes to the first payload byte of the clock settings. Rates that are multiples of one
    // another share it: "25", "50" and "100" all carry 2.
    std::uint8_t base;
    // Goes to payload byte 40 of the clock settings and differs in each row, so it tells apart the
    // rates that share a base.
    std::uint8_t code;
};

// Also the list of accepted frame rates: frameRateCodes searches it, and validation, label
// conversion and framesPerSecond rely on that search. A rate added here is accepted at once, but
// its video ratio stays unwritten until kRatios has a row for it too.
constexpr FrameRateRow kFrameRates[] = {
    {"23.976", 9, 9},    {"24", 1, 1},         {"25", 2, 2},      {"29.97", 3, 3},      {"29.97drop", 5, 5},
    {"30", 7, 7},        {"30drop", 8, 8},     {"47.952", 9, 15}, {"48", 1, 16},        {"50", 2, 10},
    {"59.94", 3, 11},    {"59.94drop", 5, 12}, {"60", 7, 13},     {"60drop", 8, 14},    {"100", 2, 17},
    {"119.88", 3, 18},   {"119.88drop", 5, 19}, {"120", 7, 20},   {"120drop", 8, 21},
};

// A frame rate as a fraction, for the two ratio copies in the video settings; 30000 over 1001
// gives 29.97.
struct RatioRow {
    std::string_view text;
    std::uint32_t numerator;
    std::uint32_t denominator;
};

// Drop and non-drop labels of one rate share a ratio, since drop only changes how frames are
// numbered. The rates from "100" upwards have no row, so frameRateRatios returns nothing for them.
constexpr RatioRow kRatios[] = {
    {"23.976", 24000, 1001}, {"24", 24000, 1000},        {"25", 25000, 1000},    {"29.97", 30000, 1001},
    {"29.97drop", 30000, 1001}, {"30", 30000, 1000},     {"30drop", 30000, 1000}, {"47.952", 48000, 1001},
    {"48", 48000, 1000},     {"50", 50000, 1000},        {"59.94", 60000, 1001}, {"59.94drop", 60000, 1001},
    {"60", 60000, 1000},     {"60drop", 60000, 1000},
};

// Builds the accepted-values part of the error message from the table itself, so the message
// follows any change to the rows.
std::string frameRateList() {
    std::string list;
    for (const auto& row : kFrameRates) list += (list.empty() ? "\"" : ", \"") + std::string(row.text) + "\"";
    return list;
}

}  // namespace

BuildFailure PTXSessionSettingsLayout::unexpected(const std::string& detail) {
    return {BuildFailure::Code::sessionSettings, BuildFailure::Kind::unexpectedSettingsLayout,
            "PTX session-settings template layout is unexpected (" + detail + ")."};
}

// The vector is built on the first call and kept for the whole run, so the returned reference
// stays valid. The sizes of the audio settings must stay distinct, because profileOf returns the
// first profile that matches.
const std::vector<PTXSessionSettingsProfile>& PTXSessionSettingsLayout::knownProfiles() {
    static const std::vector<PTXSessionSettingsProfile> profiles = {
        {.name = "documented",
         .audioSettingsSize = 33,
         .videoChildBlockType = 20,
         .videoChildSize = 172,
         .videoGeometry = std::pair<std::uint32_t, std::uint32_t>{1920, 1080},
         .viewFlagsKnown = true},
        // Pro Tools 2022.12: the audio settings also hold the path of the last
        // I/O settings file; the video settings hold no frame geometry.
        {.name = "Pro Tools 2022.12",
         .audioSettingsSize = 132,
         .videoChildBlockType = 18,
         .videoChildSize = 170,
         .videoGeometry = std::nullopt,
         .viewFlagsKnown = false},
        // Pro Tools 2019.6 (Windows): the audio settings hold the I/O settings path
        // too; its video settings child holds neither geometry nor rate ratios.
        {.name = "Pro Tools 2019.6",
         .audioSettingsSize = 118,
         .videoChildBlockType = 14,
         .videoChildSize = 63,
         .videoGeometry = std::nullopt,
         .videoRateRatios = false,
         .viewFlagsKnown = false},
    };
    return profiles;
}

// Only an exact size match counts; there is no nearest layout to fall back on, since wrong offsets
// would overwrite unrelated bytes.
PTXSessionSettingsProfile PTXSessionSettingsLayout::profileOf(const TemplatePack& pack) {
    const auto size = TemplatePacks::integerFact(pack, "block.0x1028.size");
    if (!size)
        throw PTXSessionBuilderFailure::unknownSessionProfile("the template pack '" + pack.name +
                                                              "' states no size of its audio settings block 0x1028");
    // Collected during the search for use in the error message, so the list is complete only when
    // no profile matched.
    std::vector<std::int64_t> sizes;
    for (const auto& profile : knownProfiles()) {
        if (profile.audioSettingsSize == *size) return profile;
        sizes.push_back(profile.audioSettingsSize);
    }
    // Sorted because the profiles stand in another order; the joined text then reads "33, 118 and
    // 132".
    std::sort(sizes.begin(), sizes.end());
    std::string known;
    for (std::size_t i = 0; i < sizes.size(); ++i)
        known += (i == 0 ? "" : i + 1 == sizes.size() ? " and " : ", ") + std::to_string(sizes[i]);
    throw PTXSessionBuilderFailure::unknownSessionProfile(
        "audio settings block 0x1028 of size " + std::to_string(*size) + " in the template pack '" + pack.name +
        "' (Pro Tools " + pack.profile.version + "); the known sizes are " + known);
}

Entry PTXSessionSettingsLayout::uniqueOwner(std::uint16_t contentType, std::string_view label,
                                            std::span<const Entry> entries) {
    // An absent block and a repeated one both give no entry here, so the caller gets one error for
    // either case and never an arbitrary pick among duplicates.
    const auto entry = PTXStructureIndex::uniqueEntry(entries, contentType);
    if (!entry) throw unexpected("missing or duplicate " + std::string(label) + " owner");
    return *entry;
}

// Proves the template's shape before any offset is handed out: first the top-level blocks, then
// their sizes, the roster's copy of the audio format and the video child. The patching functions
// do no layout checks of their own, so a new field to patch needs its bound added here.
PTXSessionSettingsLayout PTXSessionSettingsLayout::parse(std::span<const std::byte> b,
                                                         const PTXSessionSettingsProfile& profile) {
    const auto index = PTXSessionIndex::of(b, "session settings");
    const auto& entries = index.entries;
    PTXSessionSettingsLayout layout;
    layout.profile = profile;
    layout.audioSettings = uniqueOwner(PTXContentType::audioSettings, "audio settings", entries);
    layout.clockSettings = uniqueOwner(PTXContentType::clockSettings, "clock settings", entries);
    layout.editViewSettings = uniqueOwner(PTXContentType::editViewSettings, "edit-view settings", entries);
    layout.mixViewSettings = uniqueOwner(PTXContentType::mixViewSettings, "mix-view settings", entries);
    const auto roster = uniqueOwner(PTXContentType::countedTrackRegistry, "session roster", entries);
    const auto video = uniqueOwner(PTXContentType::videoSettings, "video settings", entries);

    const auto& audio = layout.audioSettings;
    const auto& clock = layout.clockSettings;
    // The bounds cover the furthest bytes written later. In the clock settings the second length
    // text ends at payload byte 56 + 10 = 66, hence 67 bytes; the view flags at block bytes 290
    // and 176 need 291 and 177. The view blocks are tested only when the profile knows their
    // flags, because otherwise nothing is written there.
    const bool fixedFieldsFit =
        audio.size == profile.audioSettingsSize && audio.payloadStart + 26 <= audio.end &&
        audio.end - 9 >= audio.payloadStart && clock.size == 69 && clock.payloadStart + 67 <= clock.end &&
        (!profile.viewFlagsKnown ||
         (layout.editViewSettings.offset + 291 <= layout.editViewSettings.end &&
          layout.mixViewSettings.offset + 177 <= layout.mixViewSettings.end));
    if (!fixedFieldsFit) throw unexpected("fixed project fields exceed their declared owners");

    // The child is expected at a fixed distance, which holds only while the roster has no
    // variable-length content in front of it. A roster already filled with tracks or file formats
    // fails here.
    const auto child = Entry::parse(b, roster.payloadStart + 34, roster.end);
    if (!child || child->contentType != PTXContentType::sessionBlock2716 || child->blockType != 1 || child->size != 6)
        throw unexpected("roster prefix/child boundary");
    // Before the 0x2716 block the roster repeats the audio format: the float
    // byte, the interleaved byte, the u16 bit depth (16, 24 or 32), then the bit
    // depths and the channel counts of the session's files, two counted u16
    // lists, which an empty session leaves empty.
    const auto x = child->offset - 11;
    bool guard = x - 1 >= roster.payloadStart && ByteCursor::at(b, x - 1).u8("session settings field") <= 1 &&
                 ByteCursor::at(b, x).u8("session settings field") <= 1;
    // The bit depth is read only after both flag bytes proved to be 0 or 1, and the byte loop
    // below likewise stops at the first failed test.
    if (guard) {
        const auto depth = ByteCursor::at(b, x + 1).u16le("session settings field");
        guard = depth == 16 || depth == 24 || depth == 32;
    }
    // Bytes 3 to 10 after the interleaved byte are the two u32 list counts, 4 + 4 bytes, both zero
    // in an empty session. Byte 11 is already the child block, which is why x lies 11 bytes before
    // it.
    for (std::int64_t i = 3; guard && i < 11; ++i) guard = ByteCursor::at(b, x + i).u8("session settings field") == 0;
    if (!guard) throw unexpected("roster interleave guard");

    // The child has to end exactly where the video settings end, so trailing data of an unfamiliar
    // layout is rejected as well.
    const auto videoChild = Entry::parse(b, video.payloadStart, video.end);
    if (!videoChild || videoChild->contentType != PTXContentType::videoSettingsRecord ||
        videoChild->blockType != profile.videoChildBlockType || videoChild->size != profile.videoChildSize ||
        videoChild->end != video.end)
        throw unexpected("video direct-child boundary");
    // From g the frame width and height sit at 0 and 4, the first ratio at 8 and 12 and its second
    // copy at 18 and 22. The last field ends at 22 + 4 = 26, the length tested on the next line.
    const auto g = videoChild->payloadStart + 33;
    bool geometry = g + 26 <= video.end;
    // Without ratio fields the 26 bytes need not exist, so the bound just computed is dropped. The
    // offset is still stored, but applyFormatSettings uses it only when the profile has
    // videoRateRatios.
    if (!profile.videoRateRatios) {
        geometry = true;
    } else if (geometry && profile.videoGeometry) {
        geometry = ByteCursor::at(b, g).u32le("session settings field") == profile.videoGeometry->first &&
                   ByteCursor::at(b, g + 4).u32le("session settings field") == profile.videoGeometry->second;
    } else if (geometry) {
        // No fixed geometry in this layout: the two copies of the frame-rate ratio
        // must agree and name a whole or NTSC rate.
        const auto denominator = ByteCursor::at(b, g + 12).u32le("session settings field");
        geometry = ByteCursor::at(b, g + 8).u32le("session settings field") ==
                       ByteCursor::at(b, g + 18).u32le("session settings field") &&
                   denominator == ByteCursor::at(b, g + 22).u32le("session settings field") &&
                   (denominator == 1000 || denominator == 1001);
    }
    if (!geometry) throw unexpected("video geometry guard");

    // These fields are counted back from the block's end because the longer layouts hold extra
    // data ahead of them; the same distances then fit the sizes 33, 118 and 132.
    layout.floatFlagOffset = audio.end - 8;
    layout.interleavedFlagOffset = audio.end - 7;
    layout.bitDepthOffset = audio.end - 6;
    layout.panDepthOffset = audio.end - 9;
    layout.rosterFloatFlagOffset = x - 1;
    layout.rosterInterleaveOffset = x;
    layout.rosterBitDepthOffset = x + 1;
    layout.videoGeometryOffset = g;
    return layout;
}

namespace PTXSessionBuilder {

// Strips from the right, so " drop" has to go before " fps" can be seen: "29.97 fps drop" becomes
// "29.97 fps", then "29.97", then "29.97drop". The table has the last word: "25 fps drop" gives
// "25drop", which has no row, so nothing is returned. A label that is already compact, such as
// "25", fails for want of " fps".
std::optional<std::string> compactFrameRate(std::string_view rateName) {
    std::string text(rateName);
    const bool drop = text.ends_with(" drop");
    if (drop) text.resize(text.size() - 5);
    if (!text.ends_with(" fps")) return std::nullopt;
    text.resize(text.size() - 4);
    if (drop) text += "drop";
    if (!frameRateCodes(text)) return std::nullopt;
    return text;
}

PTXTemplateSessionValues templateSessionValues(const TemplatePack& pack) {
    PTXTemplateSessionValues values;
    // Absent values and values of another type are treated alike: both leave the default in place
    // and raise no error.
    const auto integer = [&](const char* name) -> std::optional<std::int64_t> {
        const auto it = pack.sessionValues.find(name);
        if (it == pack.sessionValues.end() || !std::holds_alternative<std::int64_t>(it->second)) return std::nullopt;
        return std::get<std::int64_t>(it->second);
    };
    if (const auto rate = integer("sampleRate")) values.sampleRate = *rate;
    if (const auto depth = integer("bitDepth")) values.bitDepth = *depth;
    // A rate name that compactFrameRate cannot convert also keeps the default.
    if (const auto it = pack.sessionValues.find("frameRate");
        it != pack.sessionValues.end() && std::holds_alternative<std::string>(it->second))
        if (const auto compact = compactFrameRate(std::get<std::string>(it->second))) values.frameRate = *compact;
    return values;
}

// The text must match a row exactly, character for character; "24.0" is not found although it
// equals 24.
std::optional<std::pair<std::uint8_t, std::uint8_t>> frameRateCodes(std::string_view frameRate) {
    for (const auto& row : kFrameRates)
        if (row.text == frameRate) return std::pair{row.base, row.code};
    return std::nullopt;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> frameRateRatios(std::string_view frameRate) {
    for (const auto& row : kRatios)
        if (row.text == frameRate) return std::pair{row.numerator, row.denominator};
    return std::nullopt;
}

std::optional<double> framesPerSecond(std::string_view frameRate) {
    // The table check comes first, so the parsing below meets only known texts: digits with an
    // optional fraction and an optional "drop" ending.
    if (!frameRateCodes(frameRate)) return std::nullopt;
    auto number = frameRate;
    if (number.ends_with("drop")) number.remove_suffix(4);
    double value = 0;
    std::from_chars(number.data(), number.data() + number.size(), value);
    // Rounding finds the whole rate above a fractional one: 23.976 rounds to 24, and 24 * 1000 /
    // 1001 gives 23.97602..., more exact than the label. A whole rate equals its rounded value and
    // is returned unchanged.
    const double whole = std::round(value);
    return value == whole ? whole : whole * 1000.0 / 1001.0;
}

// The depths are compared exactly, so a value such as -2.9 matches none of them and takes the code
// of -3.0.
std::uint8_t panDepthCode(double panDepth) {
    if (panDepth == -2.5) return 1;
    if (panDepth == -3.0) return 2;
    if (panDepth == -4.5) return 3;
    if (panDepth == -6.0) return 4;
    return 2;
}

// The settings are tested in turn and the first bad one throws, so a message names one setting
// even when several are wrong.
void requireWritableFormat(const PTXSessionSpec& spec) {
    if (spec.sampleRate < 8000 || spec.sampleRate > 384000)
        throw PTXSessionBuilderFailure::invalidSetting("sample rate", std::to_string(spec.sampleRate) + " Hz",
                                                       "8000 to 384000 Hz");
    if (spec.bitDepth != 16 && spec.bitDepth != 24 && spec.bitDepth != 32)
        throw PTXSessionBuilderFailure::invalidSetting("bit depth", std::to_string(spec.bitDepth),
                                                       "16, 24 or 32 (float)");
    if (!frameRateCodes(spec.frameRate))
        throw PTXSessionBuilderFailure::invalidSetting("frame rate", "\"" + spec.frameRate + "\"", frameRateList());
}

void applyFormatSettings(std::vector<std::byte>& session, std::optional<std::int64_t> sampleRate,
                         std::optional<std::int64_t> bitDepth, std::optional<std::string> frameRate,
                         const PTXSessionSettingsLayout& layout) {
    // The given values are put into a spec so that the same rules apply here as for a whole
    // session. This has to run before the first patch, which keeps the buffer untouched when a
    // value is refused.
    PTXSessionSpec probe;
    if (sampleRate) probe.sampleRate = *sampleRate;
    if (bitDepth) probe.bitDepth = *bitDepth;
    if (frameRate) probe.frameRate = *frameRate;
    requireWritableFormat(probe);
    const std::span<std::byte> b = session;
    const auto p = layout.audioSettings.payloadStart;
    // A depth of 32 means float and is stored in two ways: payload byte 1 gets 24 and both float
    // flags get 1, while the two bit-depth fields get 32. A depth of 16 writes 16 to all three
    // depth fields and 0 to both flags. The audio settings and the roster must be changed
    // together, since they hold the same format twice.
    if (bitDepth) {
        ByteSink::patchU8(b, p + 1, static_cast<std::uint8_t>(*bitDepth == 32 ? 24 : *bitDepth),
                          "session settings field", &BuildFailure::fromSink);
        ByteSink::patchU8(b, layout.floatFlagOffset, *bitDepth == 32 ? 1 : 0, "session settings field",
                          &BuildFailure::fromSink);
        ByteSink::patchU8(b, layout.bitDepthOffset, static_cast<std::uint8_t>(*bitDepth), "session settings field",
                          &BuildFailure::fromSink);
        ByteSink::patchU8(b, layout.rosterFloatFlagOffset, *bitDepth == 32 ? 1 : 0, "session settings field",
                          &BuildFailure::fromSink);
        ByteSink::patchU16le(b, layout.rosterBitDepthOffset, static_cast<std::uint64_t>(*bitDepth),
                             "session settings field", &BuildFailure::fromSink);
    }
    if (sampleRate)
        ByteSink::patchU32le(b, p + 2, static_cast<std::uint32_t>(*sampleRate), "session settings field",
                             &BuildFailure::fromSink);
    if (frameRate) {
        // The lookup is certain to hold a value, because requireWritableFormat has already refused
        // texts that are not in the table.
        const auto [base, code] = *frameRateCodes(*frameRate);
        const auto c = layout.clockSettings.payloadStart;
        ByteSink::patchU8(b, c, base, "session settings field", &BuildFailure::fromSink);
        ByteSink::patchU8(b, c + 40, code, "session settings field", &BuildFailure::fromSink);
        // Bytes 37 and 64 are the ninth characters of the two 11-character length texts that start
        // at 29 and 56, the separator before the frames: "24:00:00;00" for drop, "24:00:00:00"
        // otherwise. If applySessionSettings later writes another length, its text replaces these
        // bytes too.
        const std::uint8_t separator = frameRate->ends_with("drop") ? ';' : ':';
        ByteSink::patchU8(b, c + 37, separator, "session settings field", &BuildFailure::fromSink);
        ByteSink::patchU8(b, c + 64, separator, "session settings field", &BuildFailure::fromSink);
        // For a rate without a ratio, such as "120", or a layout without ratio fields, the video
        // settings keep what they hold and only the clock settings change.
        if (const auto ratio = frameRateRatios(*frameRate); ratio && layout.profile.videoRateRatios) {
            const auto g = layout.videoGeometryOffset;
            // Both copies are written together, because parse refuses a layout without fixed
            // geometry when its two ratios differ.
            ByteSink::patchU32le(b, g + 8, ratio->first, "session settings field", &BuildFailure::fromSink);
            ByteSink::patchU32le(b, g + 18, ratio->first, "session settings field", &BuildFailure::fromSink);
            ByteSink::patchU32le(b, g + 12, ratio->second, "session settings field", &BuildFailure::fromSink);
            ByteSink::patchU32le(b, g + 22, ratio->second, "session settings field", &BuildFailure::fromSink);
        }
    }
}

std::vector<std::string> applySessionSettings(std::vector<std::byte>& session, const PTXSessionSpec& spec,
                                              const PTXSessionSettingsLayout& layout) {
    std::vector<std::string> notes;
    const std::span<std::byte> b = session;
    // A depth of -3.0 leaves the template's byte as it is.
    if (spec.panDepth != -3.0)
        ByteSink::patchU8(b, layout.panDepthOffset, panDepthCode(spec.panDepth), "session settings field",
                          &BuildFailure::fromSink);
    // A start of zero or below leaves the template's start alone; a larger one goes into both u32
    // copies in the clock settings.
    if (spec.sessionStart >= 1) {
        if (spec.sessionStart > 0xFFFFFFFFLL)
            throw PTXSessionBuilderFailure::invalidSetting("start", std::to_string(spec.sessionStart) + " frames",
                                                           "a start of at most 4294967295 frames");
        const auto c = layout.clockSettings.payloadStart;
        ByteSink::patchU32le(b, c + 9, static_cast<std::uint32_t>(spec.sessionStart), "session settings field",
                             &BuildFailure::fromSink);
        ByteSink::patchU32le(b, c + 44, static_cast<std::uint32_t>(spec.sessionStart), "session settings field",
                             &BuildFailure::fromSink);
    }
    // The default length is not written, so the template's text and the separator set for the
    // frame rate stay.
    if (spec.sessionLength != "24:00:00:00") {
        // The field holds exactly 11 characters. Longer text is cut and shorter text is filled
        // with zeros at the end: "01:00:00:0" becomes "01:00:00:00". The characters themselves are
        // not checked.
        std::string text = spec.sessionLength.substr(0, 11);
        text.resize(11, '0');
        const auto c = layout.clockSettings.payloadStart;
        for (std::int64_t i = 0; i < 11; ++i) {
            ByteSink::patchU8(b, c + 29 + i, static_cast<std::uint8_t>(text[static_cast<std::size_t>(i)]),
                              "session settings field", &BuildFailure::fromSink);
            ByteSink::patchU8(b, c + 56 + i, static_cast<std::uint8_t>(text[static_cast<std::size_t>(i)]),
                              "session settings field", &BuildFailure::fromSink);
        }
    }
    const bool anyNotes = std::any_of(spec.tracks.begin(), spec.tracks.end(), [](const auto& t) { return !t.notes.empty(); });
    // parse has checked the bounds of the view blocks only for profiles with known flags, so the
    // direct writes belong in this branch alone. The flags are only ever switched on; a spec
    // without comments leaves the template's bytes.
    if (layout.profile.viewFlagsKnown) {
        if (spec.showComments) {
            ByteSink::patchU8(b, layout.editViewSettings.offset + 66, 1, "session settings field",
                              &BuildFailure::fromSink);
            ByteSink::patchU8(b, layout.mixViewSettings.offset + 176, 1, "session settings field",
                              &BuildFailure::fromSink);
        }
        if (anyNotes)
            ByteSink::patchU8(b, layout.editViewSettings.offset + 290, 1, "session settings field",
                              &BuildFailure::fromSink);
    } else {
        if (spec.showComments)
            notes.push_back("The comments view is not switched on: the " + layout.profile.name +
                            " session layout has no known place for it.");
        if (anyNotes)
            notes.push_back("The edit window is not told that tracks have comments: the " + layout.profile.name +
                            " session layout has no known place for it.");
    }
    // Both ways: the empty sessions of Pro Tools 2019.6 are interleaved, some of
    // 2022.12 are not.
    ByteSink::patchU8(b, layout.interleavedFlagOffset, spec.interleaved ? 1 : 0, "session settings field",
                      &BuildFailure::fromSink);
    // The roster's copy has to follow the flag in the audio settings.
    ByteSink::patchU8(b, layout.rosterInterleaveOffset, spec.interleaved ? 1 : 0, "session settings field",
                      &BuildFailure::fromSink);
    return notes;
}

void writeRosterFileFormats(std::vector<std::byte>& session, const std::vector<std::int64_t>& bitDepths,
                            const std::vector<std::int64_t>& channelCounts) {
    // A view of the session that is valid only until the erase below, so all reading is finished
    // before the buffer changes length.
    const std::span<const std::byte> b = session;
    const auto index = PTXSessionIndex::of(b, "session roster");
    const auto roster =
        PTXSessionSettingsLayout::uniqueOwner(PTXContentType::countedTrackRegistry, "session roster", index.entries);
    const auto E = roster.end;
    const auto fault = [&](std::int64_t at, const std::string& what) {
        return PTXSessionSettingsLayout::unexpected("session roster at byte " + std::to_string(roster.offset) + ": " +
                                                    what + " (byte " + std::to_string(at) + ")");
    };
    // Compares with the bytes left rather than adding to the position. Each failure carries the
    // byte where the walk stopped.
    const auto need = [&](std::int64_t at, std::int64_t n, const char* what) {
        if (at < roster.offset || n > E - at) throw fault(at, std::string(what) + " runs past the roster");
    };
    // The head: a u32 counting the u16 values after it, the track count, then
    // the track entries (27 bytes and the name each), the rows, the count of the
    // further rows and those rows.
    std::int64_t u = roster.offset + 19;
    need(u, 4, "the head's list");
    const std::int64_t listed = ByteCursor::at(b, u).u32le("session settings field");
    // Tests the count before it moves the position: two bytes per value must fit in the rest of
    // the roster.
    if (listed > (E - u) / 2) throw fault(u, "the head's list runs past the roster");
    u += 4 + 2 * listed;
    need(u, 4, "the track count");
    const std::int64_t tracks = ByteCursor::at(b, u).u32le("session settings field");
    u += 4;
    for (std::int64_t i = 0; i < tracks; ++i) {
        // Six bytes are enough to read the name length at byte 2 of the entry. The next test
        // covers the full 27 bytes plus the name, and also fails when fewer than 27 bytes remain,
        // as the right side is then negative.
        need(u, 6, "a track entry");
        const std::int64_t length = ByteCursor::at(b, u + 2).u32le("session settings field");
        if (length > E - u - 27) throw fault(u, "a track entry runs past the roster");
        u += 27 + length;
    }
    // Moves the shared position u past the given number of row blocks, each parsed where the
    // previous one ended.
    const auto rows = [&](std::int64_t count) {
        for (std::int64_t i = 0; i < count; ++i) {
            const auto row = PTXStructureIndex::Entry::parse(b, u, E);
            if (!row || row->contentType != PTXContentType::countedTrackRegistryRow)
                throw fault(u, "no roster row where one belongs");
            u = row->end;
        }
    };
    // The roster holds one row for each track entry just passed.
    rows(tracks);
    need(u, 4, "the count of the further rows");
    const std::int64_t further = ByteCursor::at(b, u).u32le("session settings field");
    // A rough limit that refuses absurd counts early; the exact test is the parsing of each row.
    if (further > E - u) throw fault(u, "the further rows run past the roster");
    u += 4;
    rows(further);
    // The float byte, the interleaved byte and the bit depth, then the two lists.
    const auto lists = u + 4;
    u = lists;
    // Measures the two old lists, whatever they hold, so existing values are replaced and not
    // added to. A list of two values takes 4 + 2 * 2 = 8 bytes, an empty one 4.
    for (int list = 0; list < 2; ++list) {
        need(u, 4, "a list of the files' formats");
        const std::int64_t count = ByteCursor::at(b, u).u32le("session settings field");
        if (count > (E - u - 4) / 2) throw fault(u, "a list of the files' formats runs past the roster");
        u += 4 + 2 * count;
    }
    // Finding the 0x2716 block exactly here confirms that the whole walk stayed in step, before
    // anything is overwritten.
    const auto after = PTXStructureIndex::Entry::parse(b, u, E);
    if (!after || after->contentType != PTXContentType::sessionBlock2716)
        throw fault(u, "no 0x2716 block after the lists of the files' formats");

    // The new lists are built apart from the session, so a value outside 16 bits throws while the
    // buffer is still unchanged.
    std::vector<std::byte> replacement;
    for (const auto* values : {&bitDepths, &channelCounts}) {
        // The set drops duplicates and sorts: 24, 16, 24 is written as the count 2, then 16 and
        // 24. An empty input gives just a zero count.
        const std::set<std::int64_t> distinct(values->begin(), values->end());
        ByteSink::appendU32le(replacement, distinct.size());
        for (const auto value : distinct) {
            if (value < 0 || value > 0xFFFF) throw fault(lists, "a file format value " + std::to_string(value) + " leaves 16 bits");
            ByteSink::appendU16le(replacement, static_cast<std::uint64_t>(value));
        }
    }
    // Example: two empty lists take 8 bytes; two depths and two channel counts take 8 + 8 = 16, so
    // delta is 8. Shorter lists make it negative.
    const auto oldLength = u - lists;
    const auto delta = static_cast<std::int64_t>(replacement.size()) - oldLength;
    const auto size = roster.size + delta;
    // Tested before the erase, so a roster that would grow too large leaves the session as it was.
    if (size > 0xFFFFFFFFll) throw fault(roster.offset + PTXBlocks::kSizeField, "the roster's size leaves 32 bits");
    session.erase(session.begin() + lists, session.begin() + u);
    session.insert(session.begin() + lists, replacement.begin(), replacement.end());
    // The roster's own start lies before the lists, so its offset still holds after the insertion.
    PTXBlocks::patchSize(session, roster.offset, static_cast<std::uint32_t>(size), "session settings field",
                         &BuildFailure::fromSink);
    // Here u is the end of the old lists, the point from which content moved by delta. With equal
    // lengths nothing moved and the addresses stay as they are.
    if (delta != 0) PTXRegistry::shiftAddresses(session, u, delta, false);
}

}  // namespace PTXSessionBuilder
