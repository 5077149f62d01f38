/*
 * Converts MIDI sources, controllers and clips through the shared record templates and supplies
 * the value kinds they are built from. Two ways of reading stand side by side: the check functions
 * raise a fault with its JSON path at the first bad value, while the lenient ones return nullopt,
 * skip rows or clamp. A note is spread over two arrays, "notes" and "noteSamples", matched by
 * index, so their length and order must agree. The write functions emit text through the writer,
 * and the tree functions build the same rows in memory.
 */
#include "VantrelCore/Codec/QRBMIDIObject.h"

#include "VantrelCore/Codec/QRBObjectMapping.h"
#include "VantrelCore/Codec/detail/QRBMIDIDescription.h"
#include "VantrelCore/Codec/detail/QRBTrackPartsDescription.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>

using nlohmann::json;
namespace M = QRBObjectMapping;

json encodeMIDISourceObject(const QRBMIDISource& source) {
    return QRBSerialization::detail::encodeRecord(source);
}

QRBMIDISource decodeMIDISourceObject(const json& object) {
    return QRBSerialization::detail::decodeRecord<QRBMIDISource>(object);
}

json encodeMIDIControllerObject(const QRBMIDIController& controller) {
    return QRBSerialization::detail::encodeRecord(controller);
}

QRBMIDIController decodeMIDIControllerObject(const json& object) {
    return QRBSerialization::detail::decodeRecord<QRBMIDIController>(object);
}

json encodeMIDIClipObject(const QRBMIDIClip& clip) {
    return QRBSerialization::detail::encodeRecord(clip);
}

QRBMIDIClip decodeMIDIClipObject(const json& object) {
    return QRBSerialization::detail::decodeRecord<QRBMIDIClip>(object);
}

namespace QRBSerialization::detail {

namespace S = QRBSchemaReader::detail;

namespace {

// An array whose elements are all arrays of numbers; Booleans count as numbers.
bool isNumericRowArray(const Json* value) {
    // An empty outer array passes, and so do empty rows, because all_of holds for no elements.
    // Callers must therefore test the row length before they index.
    return value != nullptr && value->is_array() && std::all_of(value->begin(), value->end(), [](const Json& row) {
        return row.is_array() && std::all_of(row.begin(), row.end(), M::isNumber);
    });
}

// One element of a row already known to hold numbers only.
std::int64_t integerAt(const Json& row, std::size_t index) {
    // A number that yields no integer becomes 0, so the rest of its row is still used.
    return M::integerValue(row[index]).value_or(0);
}

// Writes rows of integers; `row(element)` gives the integers of one row.
template <class Element, class Row>
void writeRowsOfIntegers(ObjectText& object, std::string_view key, const std::vector<Element>& elements, Row&& row) {
    object.member(key, [&](const QRBJSONPath& path, int depth) {
        JSONWriter& writer = object.writer();
        writer.writeIntegerRows(elements.size(), path, depth, [&](std::size_t i, std::int64_t* values) {
            // The row must be a named local, because the iterators copied from below point into
            // it. The returned size tells the writer how many integers were placed, so rows may
            // differ in length; the row functions here give at most five.
            const auto rowOf = row(elements[i]);
            std::copy(rowOf.begin(), rowOf.end(), values);
            return rowOf.size();
        });
    });
}

// In-memory counterpart of writeRowsOfIntegers. Passing the same row function to both keeps the
// integers and their order identical in text and tree.
template <class Element, class Row>
Json integerRowsTree(const std::vector<Element>& elements, Row&& row) {
    Json rows = Json::array();
    for (const Element& element : elements) {
        Json values = Json::array();
        for (const std::int64_t value : row(element)) values.push_back(value);
        rows.push_back(std::move(values));
    }
    return rows;
}

// A fixed buffer with a count, so that building a row allocates nothing. Only the first count
// values belong to the row: iteration and size stop there, while the index operator does not
// check.
struct NoteRow {
    std::int64_t values[5];
    std::size_t count;
    const std::int64_t* begin() const { return values; }
    const std::int64_t* end() const { return values + count; }
    std::size_t size() const { return count; }
    std::int64_t operator[](std::size_t i) const { return values[i]; }
};

// Channel 0 is left out. Tick 480, pitch 60, length 240 and velocity 100 give [480, 60, 240, 100],
// and the same note on channel 3 gives [480, 60, 240, 100, 3]. Both readers take a four-integer
// row as channel 0, so nothing is lost.
NoteRow noteRow(const QRBMIDINote& note) {
    return NoteRow{{note.tick, note.pitch, note.lengthTick, note.velocity, note.channel}, note.channel != 0 ? 5u : 4u};
}

// An unset position or length is written as 0, which gives each note a pair and keeps the pairs
// aligned with the notes. Once written, unset and 0 can no longer be told apart.
NoteRow sampleRow(const QRBMIDINote& note) {
    return NoteRow{{note.positionSamples.value_or(0), note.lengthSamples.value_or(0)}, 2};
}

NoteRow pointRow(const QRBMIDIController::Breakpoint& point) {
    return NoteRow{{point.tick, point.value}, 2};
}

// One note row: four or five integers, all read before any is tested.
QRBMIDINote checkNote(const Json& element, const QRBJSONPath& path) {
    const Json& note = S::requireArray(element, path);
    if (note.size() != 4 && note.size() != 5) {
        S::failRule(path, "must contain exactly 4 or 5 integers");
    }
    std::int64_t values[4];
    // A wrong kind among these four is reported ahead of a range fault: [-1, 60, 240, "x"] fails
    // at index 3, not at index 0. The channel is read only after the four have passed their
    // ranges.
    for (std::size_t i = 0; i < 4; ++i) {
        values[i] = *S::readInteger(&note[i], path / i, Presence::required);
    }
    S::checkNotNegative(values[0], path / 0);
    S::checkRange(values[1], 0, 127, path / 1);
    S::checkNotNegative(values[2], path / 2);
    // Velocity 0 is refused because MIDI treats a note-on with velocity 0 as a note-off.
    S::checkRange(values[3], 1, 127, path / 3);
    std::int64_t channel = 0;
    if (note.size() == 5) {
        const QRBJSONPath channelPath = path / 4;
        channel = *S::readInteger(&note[4], channelPath, Presence::required);
        S::checkRange(channel, 0, 15, channelPath);
    }
    return QRBMIDINote{.tick = values[0], .pitch = values[1], .lengthTick = values[2], .velocity = values[3],
                       .channel = channel};
}

}  // namespace

// --- Texts by text ----------------------------------------------------------------

std::map<std::string, std::string> TextMapKind::check(const Json& value, const QRBJSONPath& path) {
    // Called for its checks alone; the conversion below then works on a value that has passed
    // them.
    S::readStringMap(&value, path);
    return value.get<Value>();
}

// A key of an inline MIDI payload, which the MIDI pass refuses in any object
// of the document, leaves the map to the tree and that pass.
bool TextMapKind::read(JSONTextReader& text, Value& out, TextScratch&) {
    constexpr std::string_view kInlineMIDIKeys[] = {"midiNotes", "midiControllers", "midiLengthTicks", "midiSysex"};
    if (!text.consume('{')) return false;
    out.clear();
    if (text.consume('}')) return true;
    do {
        std::string key(text.readString());
        text.expect(':');
        // The test runs entry by entry, so out may already hold earlier entries when false is
        // returned and must not be used then.
        if (text.peek() != '"' || std::find(std::begin(kInlineMIDIKeys), std::end(kInlineMIDIKeys), key) !=
                                      std::end(kInlineMIDIKeys)) {
            return false;
        }
        // The last of several equal keys wins: {"a": "1", "a": "2"} gives "2", where a plain
        // insert would keep "1".
        out.insert_or_assign(std::move(key), std::string(text.readString()));
    } while (text.consume(','));
    text.expect('}');
    return true;
}

std::optional<std::map<std::string, std::string>> TextMapKind::lenient(const Json& object, std::string_view key,
                                                                       const DecodeContext&) {
    const Json* value = M::lookup(object, key);
    if (value == nullptr || !value->is_object()) return std::nullopt;
    Value map;
    for (const auto& [entryKey, text] : value->get_ref<const Json::object_t&>()) {
        // One entry that is not text discards the whole map instead of being skipped.
        if (!text.is_string()) return std::nullopt;
        // The hint affects speed only: keys arriving in ascending order are appended at the end,
        // and others still find their place.
        map.emplace_hint(map.end(), entryKey, text.get<std::string>());
    }
    return map;
}

// --- Notes ----------------------------------------------------------------------

std::vector<QRBMIDINote> MIDINotesKind::check(const Json& value, const QRBJSONPath& path) {
    const Json& rows = S::requireArray(value, path);
    Value notes;
    notes.reserve(rows.size());
    std::size_t index = 0;
    for (const Json& row : rows) {
        const QRBJSONPath rowPath = path / index;
        notes.push_back(checkNote(row, rowPath));
        ++index;
    }
    return notes;
}

std::optional<std::vector<QRBMIDINote>> MIDINotesKind::lenient(const Json& object, std::string_view key,
                                                               const DecodeContext&) {
    const Json* rows = M::lookup(object, key);
    if (!isNumericRowArray(rows)) return std::nullopt;
    Value notes;
    notes.reserve(rows->size());
    for (const Json& row : *rows) {
        // Short rows are dropped without leaving a gap, and elements after the fifth are ignored.
        // Ranges are not tested here, so a pitch of 200 comes through as it is.
        if (row.size() < 4) continue;
        notes.push_back(QRBMIDINote{.tick = integerAt(row, 0), .pitch = integerAt(row, 1),
                                    .lengthTick = integerAt(row, 2), .velocity = integerAt(row, 3),
                                    .channel = row.size() > 4 ? integerAt(row, 4) : 0});
    }
    const Json* samples = M::lookup(object, "noteSamples");
    // The count is compared with the notes that remain after short rows were dropped. If one of
    // three rows was short, two notes remain and a "noteSamples" of three pairs is ignored as a
    // whole.
    if (notes.empty() || !isNumericRowArray(samples) || samples->size() != notes.size()) return notes;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const Json& row = (*samples)[i];
        // A row that is not a pair leaves only its own note without sample values.
        if (row.size() == 2) {
            notes[i].positionSamples = integerAt(row, 0);
            notes[i].lengthSamples = integerAt(row, 1);
        }
    }
    return notes;
}

void MIDINotesKind::write(ObjectText& object, std::string_view key, const Value& notes) {
    writeRowsOfIntegers(object, key, notes, noteRow);
}

Json MIDINotesKind::tree(const Value& notes) {
    return integerRowsTree(notes, noteRow);
}

// Takes the notes themselves rather than a separate list, so the same vector gives as many pairs
// here as rows in "notes", which checkMIDINoteSamples demands on reading.
void MIDINoteSamplesKind::write(ObjectText& object, std::string_view key, const Value& notes) {
    writeRowsOfIntegers(object, key, notes, sampleRow);
}

Json MIDINoteSamplesKind::tree(const Value& notes) {
    return integerRowsTree(notes, sampleRow);
}

void checkMIDINoteSamples(const Json& source, const QRBJSONPath& sourcePath) {
    const Json* samples = S::member(source, "noteSamples");
    if (samples == nullptr) {
        return;
    }
    const QRBJSONPath samplesPath = sourcePath / "noteSamples";
    const Json* notes = S::member(source, "notes");
    // Notes may stand without samples, but not samples without notes. The dereference that follows
    // relies on failRule leaving by an exception.
    if (notes == nullptr) {
        S::failRule(samplesPath, "requires a matching notes array");
    }
    S::requireArray(*notes, sourcePath / "notes");
    S::requireArray(*samples, samplesPath);
    // Lengths are compared before the pairs are examined, so a count mismatch is reported ahead of
    // a bad pair.
    if (samples->size() != notes->size()) {
        S::failRule(samplesPath, "must match notes count");
    }
    S::readArrayEach(samples, samplesPath, [](const Json& pair, const QRBJSONPath& pairPath) {
        S::requireArray(pair, pairPath);
        if (pair.size() != 2) {
            S::failRule(pairPath, "must contain exactly 2 integers");
        }
        for (std::size_t j = 0; j < 2; ++j) {
            const QRBJSONPath elementPath = pairPath / j;
            S::checkNotNegative(*S::readInteger(&pair[j], elementPath, Presence::required), elementPath);
        }
    });
}

// --- Controller lanes -------------------------------------------------------------

std::optional<std::vector<QRBMIDIController::Breakpoint>> MIDIControllerPointsKind::lenient(
    const Json& object, std::string_view key, const DecodeContext&) {
    const auto rows = M::readIntegerPoints(object, key);
    if (!rows) return std::nullopt;
    Value points;
    points.reserve(rows->size());
    for (const QRBIntegerPoint& row : *rows) points.push_back({.tick = row.position, .value = row.value});
    return points;
}

void MIDIControllerPointsKind::write(ObjectText& object, std::string_view key, const Value& points) {
    writeRowsOfIntegers(object, key, points, pointRow);
}

Json MIDIControllerPointsKind::tree(const Value& points) {
    return integerRowsTree(points, pointRow);
}

std::optional<std::vector<std::int64_t>> MIDIPointSamplesKind::lenient(const Json& object, std::string_view key,
                                                                       const DecodeContext&) {
    const Json* value = M::lookup(object, key);
    // Tested beforehand because readIntegerArray returns a plain list, which cannot tell an
    // unusable value from an empty array.
    if (value == nullptr || !value->is_array() || !std::all_of(value->begin(), value->end(), M::isNumber)) {
        return std::nullopt;
    }
    return M::readIntegerArray(object, key);
}

// The length is not compared with the breakpoints here. The caller must keep both lists equally
// long, or checkMIDIControllerPoints refuses the written lane.
void MIDIPointSamplesKind::write(ObjectText& object, std::string_view key, const Value& samples) {
    object.member(key, [&](const QRBJSONPath& path, int depth) {
        JSONWriter& writer = object.writer();
        writer.writeArray(samples.size(), path, depth,
                          [&](std::size_t i, const QRBJSONPath&, int) { writer.writeInteger(samples[i]); });
    });
}

// Needs a lane whose "ctrlType" is already known to be present and a number, since the member is
// dereferenced without a test.
void checkMIDIControllerPoints(const Json& lane, const QRBJSONPath& path) {
    // Pitch bend (type 1) is a signed 14-bit value; the other types are 7-bit.
    const std::int64_t type = S::member(lane, "ctrlType")->get<std::int64_t>();
    // The type picks the range for the whole lane: a value of 200 passes on a lane of type 1 and
    // fails on one of type 0, and so does -1.
    const std::int64_t lower = type == 1 ? -8192 : 0;
    const std::int64_t upper = type == 1 ? 8191 : 127;
    const Json* breakpoints = S::member(lane, "breakpoints");
    const QRBJSONPath breakpointsPath = path / "breakpoints";
    S::readArrayEach(breakpoints, breakpointsPath, [&](const Json& point, const QRBJSONPath& pointPath) {
        S::requireArray(point, pointPath);
        if (point.size() != 2) {
            S::failRule(pointPath, "must contain exactly 2 integers");
        }
        const QRBJSONPath positionPath = pointPath / 0;
        const QRBJSONPath valuePath = pointPath / 1;
        const std::int64_t position = *S::readInteger(&point[0], positionPath, Presence::required);
        const std::int64_t value = *S::readInteger(&point[1], valuePath, Presence::required);
        S::checkNotNegative(position, positionPath);
        S::checkRange(value, lower, upper, valuePath);
    });
    const Json* samples = S::member(lane, "breakpointSamples");
    if (samples == nullptr) {
        return;
    }
    const QRBJSONPath samplesPath = path / "breakpointSamples";
    S::requireArray(*samples, samplesPath);
    // Once samples are present, the breakpoints must be an array as well, because the count
    // comparison below dereferences them.
    if (breakpoints == nullptr || !breakpoints->is_array()) {
        S::failKind(breakpointsPath, "array");
    }
    if (samples->size() != breakpoints->size()) {
        S::failRule(samplesPath, "must match breakpoints count");
    }
    S::readArrayEach(samples, samplesPath, [](const Json& sample, const QRBJSONPath& samplePath) {
        S::checkNotNegative(*S::readInteger(&sample, samplePath, Presence::required), samplePath);
    });
}

// --- Clips -----------------------------------------------------------------------

void rejectMIDIPayloadInClip(const Json& clip, const QRBJSONPath& path) {
    // Presence alone is refused, so an empty "notes" array fails too. When several of these keys
    // are present, the first in this list is the one reported.
    for (std::string_view key : {"notes", "controllers", "sysex"}) {
        if (S::member(clip, key) != nullptr) {
            S::failRule(path / key, "MIDI payload belongs in $.session.midiSources");
        }
    }
}

// --- SysEx ------------------------------------------------------------------------

std::vector<std::uint8_t> SysExDataKind::check(const Json& value, const QRBJSONPath& path) {
    // The bounds are checked before the conversion, so the cast to a byte below cannot wrap.
    S::readIntegerArray(&value, path, S::IntegerBounds{0, 255}, Presence::required);
    Value bytes;
    bytes.reserve(value.size());
    for (const Json& element : value) bytes.push_back(static_cast<std::uint8_t>(element.get<std::int64_t>()));
    return bytes;
}

std::optional<std::vector<std::uint8_t>> SysExDataKind::lenient(const Json& object, std::string_view key,
                                                                const DecodeContext&) {
    std::vector<std::uint8_t> bytes;
    for (const std::int64_t value : M::readIntegerArray(object, key)) {
        // Clamping comes before the cast: 300 becomes 255 and -5 becomes 0, where the cast alone
        // would give 44 and 251.
        bytes.push_back(static_cast<std::uint8_t>(std::clamp<std::int64_t>(value, 0, 255)));
    }
    // Unlike check, this reader passes the bytes through normalizeSysExBytes, so the result need
    // not match the array element for element. An absent key has no branch of its own: whatever
    // list was read, even an empty one, is normalized.
    return normalizeSysExBytes(0, bytes).data;
}

void SysExDataKind::write(ObjectText& object, std::string_view key, const Value& bytes) {
    object.member(key, [&](const QRBJSONPath& path, int depth) {
        JSONWriter& writer = object.writer();
        writer.writeArray(bytes.size(), path, depth,
                          [&](std::size_t i, const QRBJSONPath&, int) { writer.writeInteger(bytes[i]); });
    });
}

Json SysExDataKind::tree(const Value& bytes) {
    Json array = Json::array();
    // The cast makes the library store a signed integer, the same number type as in the integer
    // rows above; a bare uint8_t would be stored as unsigned.
    for (const std::uint8_t byte : bytes) array.push_back(static_cast<std::int64_t>(byte));
    return array;
}

}  // namespace QRBSerialization::detail
