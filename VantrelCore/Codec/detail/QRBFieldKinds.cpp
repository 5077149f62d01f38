/*
 * Converts single values (texts, numbers, booleans, gains, colours, gain points and closed sets of
 * words) between JSON and the session's C++ types. The check functions have a tree value judged
 * first and convert it afterwards, so the conversions lean on that order. The read functions work
 * straight on the text and answer false for a value they do not take, by which time part of it may
 * already be consumed. The lenient functions answer nullopt instead of failing, while the write
 * and validate functions start from values in memory. Negative infinity stands for silence
 * throughout and travels as the text "-inf".
 */
#include "VantrelCore/Codec/detail/QRBFieldKinds.h"

#include "VantrelCore/Codec/detail/QRBValidatorRules.h"

#include <cmath>
#include <limits>

namespace QRBSerialization::detail {

namespace S = QRBSchemaReader::detail;
namespace V = QRBSemanticValidator::detail;

namespace {

constexpr double kNegativeInfinity = -std::numeric_limits<double>::infinity();

// The value of a gain the schema accepted: a number, or the text "-inf".
double acceptedGain(const Json& value) {
    // Any string counts as silence here without comparing its text, so this may only be called
    // once the schema reader has accepted the value.
    return value.is_string() ? kNegativeInfinity : value.get<double>();
}

}  // namespace

// --- Shared text pieces -----------------------------------------------------------

bool readOtherIntegerText(JSONTextReader& text, std::int64_t& out) {
    // The peek keeps readNumber away from anything that is not a number. When asInt64 refuses, the
    // number has already been read, so false does not mean the reader is still in front of it.
    return startsNumber(text.peek()) && text.readNumber().asInt64(out);
}

// Leaves `gain` alone when the value is a string other than "-inf"; that string has been consumed
// all the same.
bool readGainText(JSONTextReader& text, double& gain) {
    if (text.peek() == '"') {
        if (text.readString() != "-inf") return false;
        gain = kNegativeInfinity;
        return true;
    }
    return readNumberText(text, gain);
}

void writeGainValue(JSONWriter& writer, double gainDB, const QRBJSONPath& path) {
    // JSON has no literal for infinity, hence the text. Only the negative one is turned into it:
    // NaN and positive infinity fall through to writeFloating, and GainKind::validate is what
    // rejects those two.
    if (gainDB == kNegativeInfinity) {
        writer.writeString("-inf", path);
    } else {
        writer.writeFloating(gainDB);
    }
}

// --- Scalars --------------------------------------------------------------------

std::string TextKind::check(const Json& value, const QRBJSONPath& path) {
    S::readString(&value, path, Presence::required);
    return value.get<std::string>();
}

std::int64_t IntegerKind::check(const Json& value, const QRBJSONPath& path) {
    return *S::readInteger(&value, path, Presence::required);
}

double NumberKind::check(const Json& value, const QRBJSONPath& path) {
    return *S::readNumber(&value, path, Presence::required);
}

void NumberKind::failNotFinite(const QRBJSONPath& path) {
    V::fail(path, "must be finite");
}

bool BooleanKind::check(const Json& value, const QRBJSONPath& path) {
    S::checkBoolean(&value, path);
    return value.get<bool>();
}

std::optional<bool> BooleanKind::lenient(const Json& object, std::string_view key, const DecodeContext&) {
    const Json* value = QRBObjectMapping::lookup(object, key);
    // A missing key and a value of another kind both give nullopt, so a caller can tell "nothing
    // usable" from a stored false.
    if (value == nullptr || !QRBObjectMapping::isNumber(*value)) return std::nullopt;
    return QRBObjectMapping::readBoolean(object, key, false);
}

double GainKind::check(const Json& value, const QRBJSONPath& path) {
    S::readGainValue(value, path);
    return acceptedGain(value);
}

void GainKind::write(ObjectText& object, std::string_view key, double value) {
    object.member(key, [&](const QRBJSONPath& path, int) { writeGainValue(object.writer(), value, path); });
}

void GainKind::validate(double value, const QRBJSONPath& path) {
    // NaN needs its own test because it compares unequal to everything, itself included. Negative
    // infinity passes, being the silence value.
    if (std::isnan(value) || value == std::numeric_limits<double>::infinity()) {
        V::fail(path, "must be finite or the -inf silence sentinel");
    }
}

// --- Colours --------------------------------------------------------------------

QRBColor ColorKind::check(const Json& value, const QRBJSONPath& path) {
    S::readColor(&value, path);
    // get<std::uint8_t>() narrows without a range check, so three components within 0 to 255 must
    // be established by readColor beforehand.
    return QRBColor{.red = value[0].get<std::uint8_t>(),
                    .green = value[1].get<std::uint8_t>(),
                    .blue = value[2].get<std::uint8_t>()};
}

bool ColorKind::read(JSONTextReader& text, QRBColor& out, TextScratch&) {
    // Held wide so that the range test sees the number as written: 256 cast straight to a byte
    // would become 0 and pass unnoticed.
    std::int64_t components[3] = {};
    if (!text.consume('[')) return false;
    for (int i = 0; i < 3; ++i) {
        // A comma is demanded before the second and third components only. [255,128] therefore
        // fails at i = 2, and [1,2,3,4] fails at the closing bracket below; `out` is set only
        // after both tests.
        if ((i > 0 && !text.consume(',')) || !readIntegerText(text, components[i]) || components[i] < 0 ||
            components[i] > 255) {
            return false;
        }
    }
    if (!text.consume(']')) return false;
    out = QRBColor{.red = static_cast<std::uint8_t>(components[0]),
                   .green = static_cast<std::uint8_t>(components[1]),
                   .blue = static_cast<std::uint8_t>(components[2])};
    return true;
}

void ColorKind::write(ObjectText& object, std::string_view key, const QRBColor& color) {
    object.member(key, [&](const QRBJSONPath& path, int depth) {
        object.writer().writeArray(3, path, depth, [&](std::size_t i, const QRBJSONPath&, int) {
            object.writer().writeInteger(i == 0 ? color.red : i == 1 ? color.green : color.blue);
        });
    });
}

// --- Gain points ----------------------------------------------------------------

std::vector<QRBBreakpoint> GainPointsKind::check(const Json& value, const QRBJSONPath& path) {
    S::readGainPoints(&value, path);
    std::vector<QRBBreakpoint> points;
    points.reserve(value.size());
    for (const Json& row : value) {
        // A row has two or three items, and a missing third one becomes 0: [480,"-inf"] gives
        // position 480, value negative infinity and extra 0.
        points.push_back(QRBBreakpoint{.position = row[0].get<std::int64_t>(),
                                       .value = acceptedGain(row[1]),
                                       .extra = row.size() == 3 ? row[2].get<std::int64_t>() : 0});
    }
    return points;
}

bool GainPointsKind::read(JSONTextReader& text, std::vector<QRBBreakpoint>& out, TextScratch& scratch) {
    if (!text.consume('[')) return false;
    // The rows collect in the shared scratch list, cleared first because an earlier reading that
    // returned false may have left rows in it. `out` is not touched until the whole list has been
    // read.
    std::vector<QRBBreakpoint>& points = scratch.points;
    points.clear();
    if (!text.consume(']')) {
        do {
            QRBBreakpoint& point = points.emplace_back();
            if (!text.consume('[') || !readIntegerText(text, point.position) || !text.consume(',') ||
                !readGainText(text, point.value)) {
                return false;
            }
            // No comma means a row of two, which keeps the new point's default extra. After a
            // comma an integer must follow, and a fourth item fails at the bracket test below.
            if (text.consume(',') && !readIntegerText(text, point.extra)) return false;
            if (!text.consume(']')) return false;
        } while (text.consume(','));
        // After a complete row JSON allows only a comma or the closing bracket, so anything else
        // here is broken text rather than a list of another shape, and is not answered with false.
        text.expect(']');
    }
    takeCollected(points, out);
    return true;
}

void GainPointsKind::write(ObjectText& object, std::string_view key, const std::vector<QRBBreakpoint>& points) {
    object.member(key, [&](const QRBJSONPath& path, int depth) {
        JSONWriter& writer = object.writer();
        writer.writeArray(points.size(), path, depth, [&](std::size_t k, const QRBJSONPath& rowPath, int rowDepth) {
            const QRBBreakpoint& point = points[k];
            // Zero is left out of the row, matching check, which reads a missing third item as 0.
            // Position 480, value -6 and extra 0 give a row of two; extra 7 gives a row of three.
            const std::int64_t* extra = point.extra != 0 ? &point.extra : nullptr;
            if (point.value != kNegativeInfinity) {
                writer.writeIntegerNumberRow(point.position, point.value, extra, rowPath, rowDepth);
                return;
            }
            // Silence needs a text in second place, which the integer and number row above has no
            // room for, so this row is written item by item. The count passed here must agree with
            // the extra's branch below.
            writer.writeRow(point.extra != 0 ? 3 : 2, rowPath, rowDepth,
                            [&](std::size_t i, const QRBJSONPath& valuePath) {
                                if (i == 0) {
                                    writer.writeInteger(point.position);
                                } else if (i == 1) {
                                    writeGainValue(writer, point.value, valuePath);
                                } else {
                                    writer.writeInteger(point.extra);
                                }
                            });
        });
    });
}

Json GainPointsKind::tree(const std::vector<QRBBreakpoint>& points) {
    return *QRBObjectMapping::writeGainPoints(points);
}

void GainPointsKind::validate(const std::vector<QRBBreakpoint>& points, const QRBJSONPath& path) {
    for (std::size_t k = 0; k < points.size(); ++k) {
        const QRBJSONPath pointPath = path / k;
        // The 1 is the value's place within its row, so a NaN in the third point is reported at
        // index 2, then 1, under the list's path.
        GainKind::validate(points[k].value, pointPath / 1);
    }
}

// --- Texts with a closed set of values -------------------------------------------

QRBTimebaseMode TimebaseModeKind::check(const Json& value, const QRBJSONPath& path) {
    S::readTimebaseMode(&value, path, true);
    // The dereference relies on readTimebaseMode having refused every text that parse does not
    // know; a mode added to one must be added to the other.
    return *QRBTimebaseMode::parse(value.get_ref<const std::string&>());
}

std::optional<QRBTimebaseMode> TimebaseModeKind::lenient(const Json& object, std::string_view key,
                                                         const DecodeContext&) {
    const auto text = QRBObjectMapping::readText(object, key);
    // Absent and unknown texts end alike in nullopt.
    return text ? QRBTimebaseMode::parse(*text) : std::nullopt;
}

bool TimebaseModeKind::read(JSONTextReader& text, QRBTimebaseMode& out, TextScratch&) {
    if (text.peek() != '"') return false;
    const auto mode = QRBTimebaseMode::parse(text.readString());
    if (!mode) return false;
    out = *mode;
    return true;
}

QRBClipColorIntent ColorIntentKind::check(const Json& value, const QRBJSONPath& path) {
    S::readString(&value, path, Presence::required);
    const auto intent = clipColorIntentFromRawText(value.get_ref<const std::string&>());
    // readString only establishes that the value is a string; whether the word is a known one is
    // decided here. failRule must not return, as the next line dereferences `intent`.
    if (!intent) S::failRule(path, "unsupported clip colour intent");
    return *intent;
}

std::optional<QRBClipColorIntent> ColorIntentKind::lenient(const Json& object, std::string_view key,
                                                           const DecodeContext&) {
    const auto text = QRBObjectMapping::readText(object, key);
    return text ? clipColorIntentFromRawText(*text) : std::nullopt;
}

bool ColorIntentKind::read(JSONTextReader& text, QRBClipColorIntent& out, TextScratch&) {
    if (text.peek() != '"') return false;
    const auto intent = clipColorIntentFromRawText(text.readString());
    // An unknown word gives false rather than an error, with `out` unchanged; check is where the
    // same word gets its message and path.
    if (!intent) return false;
    out = *intent;
    return true;
}

}  // namespace QRBSerialization::detail
