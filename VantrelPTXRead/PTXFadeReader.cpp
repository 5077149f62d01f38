// Fades and crossfades: the fade-settings records of the fade owner, joined to
// the fade records among the clip records of the timeline rows.
#include "VantrelPTXRead/PTXFadeReader.h"

#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/detail/PTXBytes.h"
#include "VantrelPTXRead/PTXBlockLocator.h"
#include "VantrelPTXRead/PTXPlaylistReader.h"
#include "VantrelPTXRead/PTXTimeReader.h"
#include "VantrelPTXRead/PTXTimelineRowReader.h"

#include <cmath>

namespace bytes = detail::PTXBytes;

namespace PTXFadeReader {
using BlockHeader = PTXReader::BlockHeader;
using FadeSettingsEntry = PTXReader::FadeSettingsEntry;
using FadeSettingsError = PTXReader::FadeSettingsError;
}  // namespace PTXFadeReader

namespace {

// These are the values of the direction byte in a settings record. readFadeSettings branches on
// them, and fadeDirectionNames turns them into the names that fadeStart compares.
constexpr int kCrossfade = 1;
constexpr int kFadeOut = 2;
constexpr int kFadeIn = 3;

// Where the fields of one duration mode lie, counted from the field base.
struct FadeFieldLayout {
    // For mode 33 the length takes two bytes at 9, the direction is at 11 and the curve at 12.
    std::uint8_t mode;
    int durationOffset;
    int durationWidth;
    int directionOffset;
    int curveOffset;
};

// The mode decides how wide the length is and where the other fields sit; the
// lead-in and the s-curve test differ per mode and are read in decodeLeadIn / isSCurve.
constexpr FadeFieldLayout kFieldLayouts[] = {
    {16, 8, 1, 9, 10},  {17, 9, 1, 10, 11}, {32, 8, 2, 10, 11}, {33, 9, 2, 11, 12}, {34, 10, 2, 12, 13},
    {48, 8, 3, 11, 12}, {49, 9, 3, 12, 13}, {50, 10, 3, 13, 14}, {51, 11, 3, 14, 15},
};

// Null stands for a mode without a layout, which readFadeSettings turns into an error. The pointer
// leads into a constant table and stays valid.
const FadeFieldLayout* fieldLayout(std::uint8_t mode) {
    for (const auto& layout : kFieldLayouts)
        if (layout.mode == mode) return &layout;
    return nullptr;
}

// Reads little-endian: the bytes 0x10 0x27 with width 2 give 0x2710 = 10000. Any width other than
// 1 or 2 is read as three bytes, so callers must pass 1 to 3.
std::int64_t unsignedField(std::span<const std::byte> data, std::int64_t offset, int width) {
    auto cursor = bytes::cursorAt(data, offset, "fade field");
    switch (width) {
        case 1: return cursor.u8("fade field");
        case 2: return cursor.u16le("fade field");
        default: return cursor.u24le("fade field");
    }
}

// Of the modes in the layout table, only 16 has no lead-in and yields nothing. The others read it
// in front of the length field, at base + 8, or derive it from the length.
std::optional<std::int64_t> decodeLeadIn(std::span<const std::byte> data, std::uint8_t mode, std::int64_t base,
                                         std::int64_t duration) {
    switch (mode) {
        case 32: return duration;
        case 17:
        case 33:
        case 49: return unsignedField(data, base + 8, 1);
        case 34:
        case 50: return unsignedField(data, base + 8, 2);
        // Half the length, rounded down: 4801 gives 2400.
        case 48: return duration >> 1;
        case 51: return unsignedField(data, base + 8, 3);
        default: return std::nullopt;
    }
}

// Within 0.001 of an integer the stored slope is that integer: the 1/16384
// steps of the record cannot hold round values exactly.
double snapped(double value) {
    // 32767 / 16384 is about 1.99994 and becomes 2, while 8192 / 16384 = 0.5 is far from an
    // integer and stays.
    const double nearest = std::round(value);
    return std::abs(value - nearest) < 0.001 ? nearest : value;
}

}  // namespace

// The map is built on first use and lives until the program ends, so references and iterators into
// it stay valid.
const std::map<int, std::string>& PTXFadeReader::fadeDirectionNames() {
    static const std::map<int, std::string> names{{kCrossfade, "crossfade"}, {kFadeOut, "fade_out"}, {kFadeIn, "fade_in"}};
    return names;
}

const std::map<int, std::string>& PTXFadeReader::fadeCurveNames() {
    static const std::map<int, std::string> names{{0, "standard"}, {1, "equal_power"}, {2, "equal_gain"}, {3, "custom"}};
    return names;
}

// Returns the error instead of throwing it, so each call site has its own throw. The reason is put
// before a full stop and should not end in one.
PTXReader::FadeSettingsError PTXFadeReader::fadeSettingsError(std::string_view reason, std::int64_t offset) {
    return FadeSettingsError("Invalid fade settings at byte " + std::to_string(offset) + ": " + std::string(reason) + ".");
}

// Offset and limit both count from base. The marker must fit the record and the session, and only
// its first and last byte are tested; a marker beyond the end counts as not set.
bool PTXFadeReader::hasSCurveMarker(const PTXReader& reader, std::int64_t offset, std::int64_t limit, std::int64_t base) {
    if (offset + 4 > limit || !bytes::spans(reader.sessionBytes(), base + offset, 4)) return false;
    return bytes::u8(reader.sessionBytes(), base + offset, "s-curve marker") == 1 &&
           bytes::u8(reader.sessionBytes(), base + offset + 3, "s-curve marker") == 1;
}

// The value must be exactly 1; any other value, or a record that ends before the flag, gives
// false.
bool PTXFadeReader::hasFlagByte(const PTXReader& reader, std::int64_t offset, std::int64_t limit, std::int64_t base) {
    if (offset + 1 > limit || !bytes::spans(reader.sessionBytes(), base + offset, 1)) return false;
    return bytes::u8(reader.sessionBytes(), base + offset, "fade flag") == 1;
}

// The cast brings back the sign: 0xFFFE becomes -2. A field beyond the record's end reads as 0,
// which each slope formula in readFadeSettings turns into a slope of 0.
std::int16_t PTXFadeReader::readFadeInt16(const PTXReader& reader, std::int64_t offset, std::int64_t limit, std::int64_t base) {
    if (offset + 2 > limit || !bytes::spans(reader.sessionBytes(), base + offset, 2)) return 0;
    return static_cast<std::int16_t>(bytes::u16(reader.sessionBytes(), base + offset, "fade slope"));
}

// A crossfade at position 10000 with a lead-in of 480 in mode 34 starts at 9520. In modes 32 and
// 48 it starts at 10000, as do fade-ins and fade-outs in any mode.
std::int64_t PTXFadeReader::fadeStart(const FadeSettingsEntry& entry, std::int64_t position) {
    // The two modes whose lead-in is derived from the length (all of it, or half
    // of it) anchor their crossfades at the start.
    if (entry.direction == "crossfade" && entry.leadInSamples && entry.durationMode != 32 && entry.durationMode != 48)
        return position - *entry.leadInSamples;
    return position;
}

// Fade records name their settings by position in this list, so a row that cannot be read throws:
// leaving it out would shift the numbers of those after it. Without fade rows the list is empty.
std::vector<PTXReader::FadeSettingsEntry> PTXFadeReader::readFadeSettings(const PTXReader& reader) {
    std::vector<FadeSettingsEntry> entries;
    const auto rows = PTXBlockLocator::readFadeRows(reader);
    if (!rows) return entries;
    const auto& data = reader.sessionBytes();
    const auto size = static_cast<std::int64_t>(data.size());
    for (const auto& row : *rows) {
        const auto S = row.payloadStart;
        const auto E = row.end;
        // Six bytes are needed for the layout byte at 4 and the mode at 5, both read before the
        // fields are checked.
        if (S + 6 > E || E > size) throw PTXFadeReader::fadeSettingsError("truncated header", row.offset);
        const auto fieldLayoutByte = bytes::u8(data, S + 4, "fade field layout");
        if (fieldLayoutByte != 0 && fieldLayoutByte != 16) throw PTXFadeReader::fadeSettingsError("unsupported field layout", row.offset);
        // Layout 16 moves the fields one byte further, which F takes in once for all offsets
        // below. The mode byte does not move and is read from S.
        const std::int64_t J = fieldLayoutByte == 16 ? 1 : 0;
        const std::int64_t F = S + J;
        const auto mode = bytes::u8(data, S + 5, "fade duration mode");
        // Sixteen bytes cover every offset in the layout table; the furthest is the curve at 15 in
        // mode 51.
        if (F + 16 > E) throw PTXFadeReader::fadeSettingsError("truncated fields", row.offset);
        const auto* layout = fieldLayout(mode);
        if (!layout) throw PTXFadeReader::fadeSettingsError("unsupported duration mode", row.offset);

        FadeSettingsEntry entry{.durationMode = mode};
        entry.durationSamples = unsignedField(data, F + layout->durationOffset, layout->durationWidth);
        entry.leadInSamples = decodeLeadIn(data, mode, F, entry.durationSamples);
        int direction = bytes::u8(data, F + layout->directionOffset, "fade direction");
        const int curve = bytes::u8(data, F + layout->curveOffset, "fade curve");
        // The direction is checked before it can be replaced, or the crossfade rule would hide an
        // unknown value. A lead-in of 300 in a length of 1000 makes a crossfade; one of 0, or one
        // not below the length, keeps the stored direction. Mode 50 always has a lead-in, so
        // reading it here is valid.
        if (mode == 50) {
            if (!PTXFadeReader::fadeDirectionNames().contains(direction)) throw PTXFadeReader::fadeSettingsError("unknown direction", row.offset);
            // A lead-in shorter than the length makes the fade a crossfade,
            // whatever the direction byte says.
            if (*entry.leadInSamples != 0 && entry.durationSamples > *entry.leadInSamples) direction = kCrossfade;
        }
        // Both bytes must have a name, as the entry keeps the names and not the numbers.
        const auto directionName = PTXFadeReader::fadeDirectionNames().find(direction);
        const auto curveName = PTXFadeReader::fadeCurveNames().find(curve);
        if (directionName == PTXFadeReader::fadeDirectionNames().end() || curveName == PTXFadeReader::fadeCurveNames().end())
            throw PTXFadeReader::fadeSettingsError("unknown direction or curve", row.offset);
        entry.direction = directionName->second;
        entry.curve = curveName->second;

        // Fields from offset 16 on are optional: shorter records end before them.
        const std::int64_t A = std::max<std::int64_t>(static_cast<std::int64_t>(row.size) - J - 2, 0);
        // The shape fields keep their distance from the curve byte whatever the
        // widths of the length fields before it: a fade-in's s-curve marker five
        // bytes behind it and its shape one further; a fade-out's and a
        // crossfade's flag eleven bytes behind it and their shape or slope one
        // further. A crossfade without a lead-in field (written by earlier builds
        // of ours, modes 32 and 48) keeps its own places.
        const std::int64_t C = layout->curveOffset;
        // The low four bits are zero for 16, 32 and 48, the modes that store no lead-in of their
        // own.
        const bool leadInField = (mode & 0x0F) != 0;
        bool sCurve = false;
        // These three modes test the marker for every direction. For a fade-in it is the same
        // place as C + 5 below: 11 + 5 = 16, 13 + 5 = 18 and 12 + 5 = 17.
        switch (mode) {
            case 32: sCurve = PTXFadeReader::hasSCurveMarker(reader, 16, A, F); break;
            case 34: sCurve = PTXFadeReader::hasSCurveMarker(reader, 18, A, F); break;
            case 48: sCurve = PTXFadeReader::hasSCurveMarker(reader, 17, A, F); break;
            default: break;
        }
        // A result from the switch is kept and only added to. A fade-out or crossfade without a
        // lead-in field gets no further test here.
        if (direction == kFadeIn)
            sCurve = sCurve || PTXFadeReader::hasSCurveMarker(reader, C + 5, A, F);
        else if (leadInField)
            sCurve = sCurve || PTXFadeReader::hasFlagByte(reader, C + 11, A, F);
        entry.shape = sCurve ? "s_curve" : "standard";

        // Stays 0 for the combinations without a branch below: a fade-in with a lead-in field, and
        // a fade-out without one.
        double slope = 0;
        if (mode == 32 && direction == kCrossfade) {
            const auto v = PTXFadeReader::readFadeInt16(reader, 23, A, F);
            // The stored value lies 2 below the scaled slope: 8190 gives 8192 / 16384 = 0.5. A
            // missing field reads as 0, and 2 / 16384 snaps to 0.
            slope = v == -2 ? 0 : snapped((v + 2) / 16384.0);
        } else if (mode == 48 && direction == kCrossfade) {
            // Here the value is a whole number with its sign turned, not a fraction of 16384, so
            // it is neither scaled nor snapped.
            slope = -static_cast<double>(PTXFadeReader::readFadeInt16(reader, 24, A, F));
        } else if (direction == kCrossfade && leadInField) {
            const auto v = PTXFadeReader::readFadeInt16(reader, C + 12, A, F);
            // 8192 gives 0.5 and -16384 gives -1, without the shift by 2 used for mode 32.
            slope = v == 0 ? 0 : snapped(v / 16384.0);
        } else if (direction == kFadeOut && leadInField) {
            // The sign is turned for a fade-out, so a stored -3 becomes 3; the fade-in branch
            // below keeps the sign as stored.
            slope = -static_cast<double>(PTXFadeReader::readFadeInt16(reader, C + 12, A, F));
        } else if (direction == kFadeIn && !leadInField) {
            slope = PTXFadeReader::readFadeInt16(reader, C + 6, A, F);
        }
        // Turning the sign of a zero gives -0.0, which equals 0 in the test and is replaced here.
        entry.curveSlope = slope == 0 ? 0.0 : slope;  // never negative zero
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Settings are read first, so an invalid settings record throws before any fade is built. Rows of
// all timeline owners are then searched for fade records, each joined to its settings by index.
std::vector<PTXFade> PTXFadeReader::readFades(const PTXReader& reader, const std::map<std::string, PTXTrack>& tracks) {
    const auto settings = PTXFadeReader::readFadeSettings(reader);
    std::vector<PTXFade> fades;
    const auto owners = PTXBlockLocator::readTimelineOwners(reader);
    if (!owners) return fades;
    // The rows of all owners go into one list, in order, because the track lookup below takes the
    // row's number across the owners and not within one.
    std::vector<BlockHeader> rows;
    for (const auto& owner : *owners) {
        const auto found = reader.childBlocks(PTXContentType::timelineRow, std::pair{owner.payloadStart, owner.end});
        rows.insert(rows.end(), found.begin(), found.end());
    }
    const auto playlistRows = PTXPlaylistReader::readPlaylistNamesByTimelineRow(reader);
    const auto& data = reader.sessionBytes();
    const auto size = static_cast<std::int64_t>(data.size());
    const auto where = [](std::int64_t C) {
        return "PTX fade record at byte " + std::to_string(C) + " of the de-scrambled session";
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        // Looked up once per row. A missing track is reported only when a fade record turns up, so
        // rows without fades cause no diagnostic.
        const auto track = PTXTimelineRowReader::timelineRowTrack(reader, row, static_cast<std::int64_t>(i), tracks, playlistRows);
        const bool tickBased = PTXTimelineRowReader::isTickBasedRow(reader, row);
        for (const auto& item : PTXTimelineRowReader::timelineRowItems(reader, row)) {
            // Records are bounded by their item, so an item that ends past the session is passed
            // over whole.
            if (item.end > size) continue;
            for (const auto& record : reader.childBlocks(PTXContentType::timelineItemRecord, std::pair{item.payloadStart, item.end})) {
                const auto C = record.offset;
                // The order matters: the marker at C + 44 may be read only after the item is known
                // to reach C + 45. Records whose marker is not 1 are no fades and are passed over
                // silently.
                if (C < 0 || C + 45 > item.end || bytes::u8(data, C + 44, "fade marker") != 1) continue;
                if (!track) {
                    reader.noteDiagnostic({"fade", C, where(C) + " lies on timeline row " + std::to_string(i) + " (byte " +
                                                   std::to_string(row.offset) + "), which names no track; it is skipped."});
                    continue;
                }
                const auto position = reader.readBiasedPosition40(C + 16);
                const auto index = bytes::u16(data, C + 11, "fade settings index");
                // Start begins equal to position, so a fade whose settings are not found still has
                // a valid start and keeps the defaults for the rest.
                PTXFade fade{.trackName = *track, .position = position, .start = position};
                // The index is 0-based, so with 5 settings the values 0 to 4 are found and 5 goes
                // to the diagnostic.
                if (index < settings.size()) {
                    const auto& entry = settings[index];
                    fade.kind = entry.direction;
                    fade.curve = entry.curve;
                    fade.shape = entry.shape;
                    fade.settingsLength = entry.durationSamples;
                    fade.shapeParameter = entry.curveSlope;
                    fade.start = PTXFadeReader::fadeStart(entry, position);
                } else {
                    reader.noteDiagnostic({"fade", C, where(C) + " names fade settings " + std::to_string(index) + " of " +
                                                   std::to_string(settings.size()) +
                                                   "; it is read as a fade-in of length 0."});
                }
                // Position and start are converted together; if either fails, the fade is dropped
                // before it is added, so no fade is returned with one value in ticks and the other
                // in samples.
                if (tickBased) {
                    try {
                        fade.position = PTXTimeReader::samplesFromTicks(reader, fade.position);
                        fade.start = PTXTimeReader::samplesFromTicks(reader, fade.start);
                    } catch (const PTXPositionConversionError& fault) {
                        reader.noteDiagnostic({"fade", C, where(C) + " is skipped: " + fault.what()});
                        continue;
                    }
                }
                fades.push_back(std::move(fade));
            }
        }
    }
    return fades;
}
