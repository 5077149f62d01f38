#include "VantrelCore/Codec/QRBMIDIObject.h"

#include "VantrelCore/Codec/detail/QRBTrackPartsDescription.h"

#include "VantrelCore/Codec/QRBObjectMapping.h"

#include <nlohmann/json.hpp>

#include <algorithm>

using nlohmann::json;
namespace M = QRBObjectMapping;

namespace {

// An array whose elements are all arrays of numbers; Booleans count as numbers.
bool isNumericRowArray(const json* value) {
    return value != nullptr && value->is_array() && std::all_of(value->begin(), value->end(), [](const json& row) {
        return row.is_array() && std::all_of(row.begin(), row.end(), M::isNumber);
    });
}

// One element of a row already checked to hold numbers only.
std::int64_t integerAt(const json& row, std::size_t index) {
    return M::integerValue(row[index]).value_or(0);
}

// --- notes ---------------------------------------------------------------

json encodeNotes(const std::vector<QRBMIDINote>& notes) {
    json rows = json::array();
    for (const QRBMIDINote& note : notes) {
        json row = json::array({note.tick, note.pitch, note.lengthTick, note.velocity});
        if (note.channel != 0) {
            row.push_back(note.channel);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Sample rows are written only when every note has both values: a partial list
// could not be matched back to its notes by index.
std::optional<json> encodeNoteSamples(const std::vector<QRBMIDINote>& notes) {
    json rows = json::array();
    for (const QRBMIDINote& note : notes) {
        if (!note.positionSamples || !note.lengthSamples) {
            return std::nullopt;
        }
        rows.push_back(json::array({*note.positionSamples, *note.lengthSamples}));
    }
    return rows;
}

std::vector<QRBMIDINote> decodeNotes(const json& object) {
    const json* value = M::lookup(object, "notes");
    if (!isNumericRowArray(value)) {
        return {};
    }
    std::vector<QRBMIDINote> notes;
    for (const json& row : *value) {
        if (row.size() < 4) {
            continue;
        }
        notes.push_back(QRBMIDINote{
            .tick = integerAt(row, 0),
            .pitch = integerAt(row, 1),
            .lengthTick = integerAt(row, 2),
            .velocity = integerAt(row, 3),
            .channel = row.size() > 4 ? integerAt(row, 4) : 0,
            .positionSamples = std::nullopt,
            .lengthSamples = std::nullopt,
        });
    }
    return notes;
}

void decodeNoteSamples(const json& object, std::vector<QRBMIDINote>& notes) {
    const json* value = M::lookup(object, "noteSamples");
    if (notes.empty() || !isNumericRowArray(value) || value->size() != notes.size()) {
        return;
    }
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const json& row = (*value)[i];
        if (row.size() == 2) {
            notes[i].positionSamples = integerAt(row, 0);
            notes[i].lengthSamples = integerAt(row, 1);
        }
    }
}

// --- SysEx and provenance ---------------------------------------------------

json encodeSysExObject(const QRBMIDISysEx& event) {
    json object = json::object();
    object["tick"] = event.tick;
    json bytes = json::array();
    for (const std::uint8_t byte : event.data) {
        bytes.push_back(static_cast<std::int64_t>(byte));
    }
    object["data"] = std::move(bytes);
    if (event.positionSamples) {
        object["positionSamples"] = *event.positionSamples;
    }
    return object;
}

QRBMIDISysEx decodeSysExObject(const json& object) {
    std::vector<std::uint8_t> bytes;
    for (const std::int64_t value : M::readIntegerArray(object, "data")) {
        bytes.push_back(static_cast<std::uint8_t>(std::clamp<std::int64_t>(value, 0, 255)));
    }
    return normalizeSysExBytes(M::readInteger(object, "tick").value_or(0), bytes,
                               M::readInteger(object, "positionSamples"));
}

std::map<std::string, std::string> decodeProvenance(const json& object) {
    const json* value = M::lookup(object, "provenance");
    if (value == nullptr || !value->is_object()) {
        return {};
    }
    std::map<std::string, std::string> provenance;
    for (const auto& [key, text] : value->items()) {
        if (!text.is_string()) {
            return {};
        }
        provenance.emplace(key, text.get<std::string>());
    }
    return provenance;
}

std::optional<std::vector<std::int64_t>> decodeBreakpointSamples(const json& object) {
    const json* value = M::lookup(object, "breakpointSamples");
    if (value == nullptr || !value->is_array() || !std::all_of(value->begin(), value->end(), M::isNumber)) {
        return std::nullopt;
    }
    return M::readIntegerArray(object, "breakpointSamples");
}

}  // namespace

json encodeMIDISourceObject(const QRBMIDISource& source) {
    json object = json::object();
    object["id"] = source.id;
    if (source.name) {
        object["name"] = *source.name;
    }
    if (source.lengthTick) {
        object["lengthTick"] = *source.lengthTick;
    }
    if (source.lengthSamples) {
        object["lengthSamples"] = *source.lengthSamples;
    }
    if (!source.notes.empty()) {
        object["notes"] = encodeNotes(source.notes);
        if (auto samples = encodeNoteSamples(source.notes)) {
            object["noteSamples"] = std::move(*samples);
        }
    }
    if (!source.controllers.empty()) {
        json controllers = json::array();
        for (const QRBMIDIController& controller : source.controllers) {
            controllers.push_back(encodeMIDIControllerObject(controller));
        }
        object["controllers"] = std::move(controllers);
    }
    if (!source.sysex.empty()) {
        json events = json::array();
        for (const QRBMIDISysEx& event : source.sysex) {
            events.push_back(encodeSysExObject(event));
        }
        object["sysex"] = std::move(events);
    }
    if (!source.provenance.empty()) {
        object["provenance"] = source.provenance;
    }
    return object;
}

QRBMIDISource decodeMIDISourceObject(const json& object) {
    QRBMIDISource source;
    source.id = M::readText(object, "id").value_or("");
    source.name = M::readText(object, "name");
    source.lengthTick = M::readInteger(object, "lengthTick");
    source.lengthSamples = M::readInteger(object, "lengthSamples");
    source.notes = decodeNotes(object);
    decodeNoteSamples(object, source.notes);
    source.controllers = M::readRecords(object, "controllers", decodeMIDIControllerObject);
    source.sysex = M::readRecords(object, "sysex", decodeSysExObject);
    source.provenance = decodeProvenance(object);
    return source;
}

json encodeMIDIControllerObject(const QRBMIDIController& controller) {
    json object = json::object();
    object["ctrlType"] = controller.ctrlType;
    object["ctrlNum"] = controller.ctrlNum;
    if (controller.channel != 0) {
        object["channel"] = controller.channel;
    }
    if (!controller.breakpoints.empty()) {
        json rows = json::array();
        for (const auto& breakpoint : controller.breakpoints) {
            rows.push_back(json::array({breakpoint.tick, breakpoint.value}));
        }
        object["breakpoints"] = std::move(rows);
    }
    if (controller.breakpointSamples && !controller.breakpointSamples->empty()) {
        object["breakpointSamples"] = *controller.breakpointSamples;
    }
    return object;
}

QRBMIDIController decodeMIDIControllerObject(const json& object) {
    QRBMIDIController controller;
    controller.ctrlType = M::readInteger(object, "ctrlType").value_or(2);
    controller.ctrlNum = M::readInteger(object, "ctrlNum").value_or(0);
    controller.channel = M::readInteger(object, "channel").value_or(0);
    // Breakpoint rows follow the integer point form: short rows skipped, extra elements ignored.
    for (const QRBIntegerPoint& row : M::readIntegerPoints(object, "breakpoints").value_or(std::vector<QRBIntegerPoint>{})) {
        controller.breakpoints.push_back({.tick = row.position, .value = row.value});
    }
    controller.breakpointSamples = decodeBreakpointSamples(object);
    return controller;
}

// The track text writer (detail/QRBTrackTextWriter.cpp) writes this object
// without a tree: a change here must be made there too.
json encodeMIDIClipObject(const QRBMIDIClip& clip) {
    return QRBSerialization::detail::encodeRecord(clip);
}

QRBMIDIClip decodeMIDIClipObject(const json& object) {
    return QRBSerialization::detail::decodeRecord<QRBMIDIClip>(object);
}
