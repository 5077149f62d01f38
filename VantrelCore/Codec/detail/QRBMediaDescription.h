/*
 * Ties the members of pool files, their regions and video clips to JSON keys in compile-time
 * tables, with the range and presence rules of each key beside it. Enumerations go through one
 * shared kind that has a strict way in (check), a forgiving one (lenient) and a direct one from
 * the text (read); a small Cases type supplies the texts and the fallback. Video clips add rules
 * across two members, which make sure that a start plus its length still fits in 64 bits.
 */
#pragma once

// The descriptions of the session's media records: pool files with their
// regions, and video clips (see QRBRecordDescription.h).

#include "VantrelCore/Codec/detail/QRBRecordDescription.h"
#include "VantrelCore/Model/QRBPoolFile.h"
#include "VantrelCore/Model/QRBVideoClip.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>

namespace QRBSerialization::detail {

// A case of an enumeration written as its raw text. `Cases` gives the texts the
// schema accepts (`accepted`), its message for any other text (`message`), the
// case of a text (`fromText`) and the case of the record's default (`fallback`),
// which is never written and which the mapping gives for any other text.
template <class Cases>
struct EnumeratedTextKind {
    using Value = typename Cases::Value;
    // Strict reading: readString comes first so that get_ref meets a string. The comparison is
    // exact, so "Video" fails where "video" passes. failRule must not return, as no value follows
    // it.
    static Value check(const Json& value, const QRBJSONPath& path) {
        QRBSchemaReader::detail::readString(&value, path, Presence::required);
        const auto& text = value.get_ref<const std::string&>();
        for (std::string_view accepted : Cases::accepted) {
            if (text == accepted) return Cases::fromText(text).value_or(Cases::fallback);
        }
        QRBSchemaReader::detail::failRule(path, Cases::message);
    }
    // Tells two cases apart: without a readable text the result is nullopt and the caller decides,
    // while a text that fromText does not know becomes the fallback, so a mediaKind of "film"
    // gives unknown.
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext&) {
        const std::optional<std::string> text = QRBObjectMapping::readText(object, key);
        if (!text) return std::nullopt;
        return Cases::fromText(*text).value_or(Cases::fallback);
    }
    // False means that this way could not take the value, not that the document is wrong; `out` is
    // then untouched. After a text outside the accepted ones the string has already been consumed
    // from the reader, so a caller cannot go on from the current position.
    static bool read(JSONTextReader& text, Value& out, TextScratch&) {
        if (text.peek() != '"') return false;
        const std::string_view read = text.readString();
        for (std::string_view accepted : Cases::accepted) {
            if (read == accepted) {
                out = Cases::fromText(read).value_or(Cases::fallback);
                return true;
            }
        }
        return false;
    }
    // Writes whatever case it is given, the fallback included; leaving out the default has to
    // happen before this call. It needs a rawText overload for the enumeration.
    template <class Key>
    static void write(ObjectText& object, const Key& key, Value value) { object.text(key, rawText(value)); }
    static Json tree(Value value) { return rawText(value); }
    static void validate(Value, const QRBJSONPath&) {}
};

// The accepted texts must cover what rawText gives for each case. A case added to the enumeration
// but not here would be written and then refused by check.
struct MediaKindCases {
    using Value = QRBMediaKind;
    static constexpr std::array<std::string_view, 3> accepted{"audio", "video", "unknown"};
    static constexpr std::string_view message = "must be unknown, audio, or video";
    static constexpr Value fallback = QRBMediaKind::unknown;
    static std::optional<Value> fromText(std::string_view text) { return mediaKindFromRawText(text); }
};

struct AvailabilityCases {
    using Value = QRBMediaAvailability;
    static constexpr std::array<std::string_view, 3> accepted{"unknown", "online", "offline"};
    static constexpr std::string_view message = "must be unknown, online, or offline";
    static constexpr Value fallback = QRBMediaAvailability::unknown;
    static std::optional<Value> fromText(std::string_view text) { return mediaAvailabilityFromRawText(text); }
};

// The schema leaves regions alone; every member is written.
template <>
struct QRBDescription<QRBPoolFileRegion> {
    using R = QRBPoolFileRegion;
    static constexpr auto fields = std::tuple{
        field<TextKind>("name", &R::name).written().unchecked(),
        field<NumberKind>("startSamples", &R::startSamples).written().unchecked(),
        field<NumberKind>("lengthSamples", &R::lengthSamples).written().unchecked(),
        field<NumberKind>("originSeconds", &R::originSeconds).written().unchecked(),
    };
};

// Only "path" is required. The durations may be 0, but a hint has to be positive, so an unknown
// channel count is left out rather than given as 0. "isOurOwnFile" is listed as a key with no
// member of the record behind it.
template <>
struct QRBDescription<QRBPoolFile> {
    using R = QRBPoolFile;
    static constexpr auto fields = std::tuple{
        field<TextKind>("id", &R::id),
        field<TextKind>("path", &R::path).required(),
        field<TextKind>("originalPath", &R::originalPath),
        field<TextKind>("name", &R::name),
        field<EnumeratedTextKind<MediaKindCases>>("mediaKind", &R::mediaKind),
        field<EnumeratedTextKind<AvailabilityCases>>("availability", &R::availability),
        field<IntegerKind>("durationFrames", &R::durationFrames).in(kNotNegative),
        field<IntegerKind>("durationSamples", &R::durationSamples).in(kNotNegative),
        field<IntegerKind>("channelsHint", &R::channelsHint).in(kPositive),
        field<IntegerKind>("sampleRateHint", &R::sampleRateHint).in(kPositive),
        field<IntegerKind>("bitDepthHint", &R::bitDepthHint).in(kPositive),
        keyOnly<BooleanKind, R>("isOurOwnFile"),
        field<RecordListKind<QRBPoolFileRegion, &TextScratch::regions>>("regions", &R::regions).unchecked(),
        field<NumberKind>("originSeconds", &R::originSeconds).unchecked(),
    };
    // What a probe found stays with the engine that probed.
    static constexpr auto unwritten = std::tuple{Unwritten{"audioInfo", &R::audioInfo}};
};

template <>
struct QRBDescription<QRBVideoClip> {
    using R = QRBVideoClip;
    // Takes the two members as template arguments, so each pair becomes a plain function that a
    // rule can point to. The builtin returns true on overflow: a start of 9223372036854775807 fits
    // with length 0 but not with length 1. A negative start cannot overflow with a length that is
    // not negative.
    template <std::int64_t R::*Start, std::int64_t R::*Length>
    static constexpr bool endFits(const R& clip) {
        std::int64_t end = 0;
        return !__builtin_add_overflow(clip.*Start, clip.*Length, &end);
    }
    static constexpr std::string_view kEndOutOfRange = "end position exceeds the supported integer range";

    // Timeline starts have no lower bound, while source positions and durations may not be
    // negative. Keep "durationSamples" last: the rules below name it as the field after which they
    // run, and a length read later would be tested with its old value.
    static constexpr auto fields = std::tuple{
        field<TextKind>("trackName", &R::trackName).required(),
        field<TextKind>("sourceFile", &R::sourceFile).required(),
        field<TextKind>("playlistName", &R::playlistName),
        field<TextKind>("absolutePath", &R::absolutePath),
        field<TextKind>("sourcePoolID", &R::sourcePoolID),
        field<IntegerKind>("timelineStartFrames", &R::timelineStartFrames).required(),
        field<IntegerKind>("timelineStartSamples", &R::timelineStartSamples).required(),
        field<IntegerKind>("sourceInFrames", &R::sourceInFrames).required().in(kNotNegative),
        field<IntegerKind>("sourceInSamples", &R::sourceInSamples).required().in(kNotNegative),
        field<IntegerKind>("durationFrames", &R::durationFrames).required().in(kNotNegative),
        field<IntegerKind>("durationSamples", &R::durationSamples).required().in(kNotNegative),
    };
    // Every end is checked once all positions and lengths are read.
    static constexpr std::array<RecordRule<R>, 4> rules{{
        {"timelineStartFrames", endFits<&R::timelineStartFrames, &R::durationFrames>, kEndOutOfRange,
         "durationSamples"},
        {"timelineStartSamples", endFits<&R::timelineStartSamples, &R::durationSamples>, kEndOutOfRange,
         "durationSamples"},
        {"sourceInFrames", endFits<&R::sourceInFrames, &R::durationFrames>, kEndOutOfRange, "durationSamples"},
        {"sourceInSamples", endFits<&R::sourceInSamples, &R::durationSamples>, kEndOutOfRange, "durationSamples"},
    }};
};

}  // namespace QRBSerialization::detail
