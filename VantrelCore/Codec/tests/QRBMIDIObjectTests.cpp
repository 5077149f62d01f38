/*
 * Pins down the JSON form of MIDI sources, controllers and clips: which keys the encoders write or
 * leave out, and what the decoders make of short, mistyped or missing values. Table tests hand
 * small JSON texts or structs to an encode or decode function, while the round-trip tests chain
 * encoder, text dump, parser and decoder. Writing and reading are not mirror images, since the
 * decoders accept more than the encoders produce.
 */
#include "VantrelCore/Codec/QRBMIDIObject.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// The channel defaults to 0, the value that the encoder leaves out of a row, so tests that pass
// none expect rows of four numbers.
QRBMIDINote note(std::int64_t tick, std::int64_t pitch, std::int64_t length, std::int64_t velocity,
                 std::int64_t channel = 0) {
    return QRBMIDINote{.tick = tick, .pitch = pitch, .lengthTick = length, .velocity = velocity, .channel = channel};
}

QRBMIDINote withSamples(QRBMIDINote n, std::int64_t position, std::int64_t length) {
    n.positionSamples = position;
    n.lengthSamples = length;
    return n;
}

TEST(QRBMIDISourceObject, NoteSamplesAreWrittenOnlyWhenEveryNoteHasThem) {
    struct Case {
        const char* name;
        std::vector<QRBMIDINote> notes;
        json wantNotes;        // null: no "notes" key
        json wantNoteSamples;  // null: no "noteSamples" key
    };
    // Samples go out for the whole list or not at all: in the last row one of two notes has them,
    // and no noteSamples key is expected. A fifth number appears in a note row only for a channel
    // other than 0.
    const Case cases[] = {
        {"no notes", {}, nullptr, nullptr},
        {"channel 0 omitted", {note(0, 60, 1000, 100)}, json::parse("[[0, 60, 1000, 100]]"), nullptr},
        {"channel 9 appended", {note(0, 60, 1000, 100, 9)}, json::parse("[[0, 60, 1000, 100, 9]]"), nullptr},
        {"all notes with samples",
         {withSamples(note(0, 60, 10, 90), 0, 5), withSamples(note(10, 62, 10, 91), 5, 5)},
         json::parse("[[0, 60, 10, 90], [10, 62, 10, 91]]"), json::parse("[[0, 5], [5, 5]]")},
        {"only the second note with samples",
         {note(0, 60, 10, 90), withSamples(note(10, 62, 10, 91), 5, 5)},
         json::parse("[[0, 60, 10, 90], [10, 62, 10, 91]]"), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const json object = encodeMIDISourceObject(QRBMIDISource{.id = "m1", .notes = c.notes});
        // The object is const, and nlohmann's const operator[] needs the key to exist, so contains
        // is asked first. A missing key becomes a JSON null, which equals the nullptr in the
        // table.
        EXPECT_EQ(object.contains("notes") ? object["notes"] : json(nullptr), c.wantNotes);
        EXPECT_EQ(object.contains("noteSamples") ? object["noteSamples"] : json(nullptr), c.wantNoteSamples);
    }
}

TEST(QRBMIDISourceObject, NotesReadOnlyFromNumericRowsAndSamplesOnlyWhenTheyMatchOneForOne) {
    struct Case {
        const char* name;
        const char* object;
        std::vector<QRBMIDINote> want;
    };
    // A row shorter than four numbers costs only that row, but a text in a row costs the whole
    // list. Sample rows are matched by count against the notes that were made: three sample rows
    // face two notes after [5, 62, 10] is skipped, so neither gets samples. When the counts agree,
    // [0, 1] is applied, while the three-element [2, 3, 4] leaves its note without samples.
    const Case cases[] = {
        {"short row skipped, extra elements ignored",
         R"({"notes": [[0, 60, 10, 90], [5, 62, 10], [20, 64, 10, 80, 3, 99]]})",
         {note(0, 60, 10, 90), note(20, 64, 10, 80, 3)}},
        {"sample rows counted against the notes made",
         R"({"notes": [[0, 60, 10, 90], [5, 62, 10], [20, 64, 10, 80]], "noteSamples": [[0, 1], [2, 3], [4, 5]]})",
         {note(0, 60, 10, 90), note(20, 64, 10, 80)}},
        {"matching samples", R"({"notes": [[0, 60, 10, 90], [20, 64, 10, 80]], "noteSamples": [[0, 1], [2, 3, 4]]})",
         {withSamples(note(0, 60, 10, 90), 0, 1), note(20, 64, 10, 80)}},
        {"text anywhere drops every note", R"({"notes": [[0, 60, 10, 90], [20, "64", 10, 80]]})", {}},
        {"Booleans are numbers", R"({"notes": [[true, 60, 10, 90]]})", {note(1, 60, 10, 90)}},
        {"sample rows with a text are ignored", R"({"notes": [[0, 60, 10, 90]], "noteSamples": [["0", 1]]})",
         {note(0, 60, 10, 90)}},
        {"notes not an array", R"({"notes": {"0": [0, 60, 10, 90]}})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeMIDISourceObject(json::parse(c.object)).notes, c.want);
    }
}

TEST(QRBMIDISourceObject, ControllersSysExAndProvenanceReadWithTheirDefaults) {
    const QRBMIDISource source = decodeMIDISourceObject(json::parse(R"({
        "id": "m7",
        "controllers": [
            {"ctrlNum": 7},
            {"ctrlType": 1, "breakpoints": [[0, -8192], [5], [10, 8191, 1]], "breakpointSamples": []},
            {"breakpoints": [[0, 1], [1, "x"]], "breakpointSamples": [1, "2"]}
        ],
        "sysex": [{"tick": 10, "data": [67, 300, -2]}, {"tick": 20}, {"data": "F043F7", "positionSamples": 5}],
        "provenance": {"rppPoolGUID": "{A}", "ptx.sourceOffsetTick": "1200"}
    })"));
    EXPECT_EQ(source.id, "m7");
    ASSERT_EQ(source.controllers.size(), 3u);
    EXPECT_EQ(source.controllers[0], (QRBMIDIController{.ctrlType = 2, .ctrlNum = 7, .channel = 0}));
    EXPECT_EQ(source.controllers[1].breakpoints,
              (std::vector<QRBMIDIController::Breakpoint>{{0, -8192}, {10, 8191}}));
    // An empty array reads as a present, empty list, not as an absent one.
    EXPECT_EQ(source.controllers[1].breakpointSamples, std::vector<std::int64_t>{});
    // One text among the breakpoints drops them all, including the good [0, 1].
    EXPECT_TRUE(source.controllers[2].breakpoints.empty());
    // A text in the sample list makes it absent, which differs from the empty list above.
    EXPECT_EQ(source.controllers[2].breakpointSamples, std::nullopt);

    ASSERT_EQ(source.sysex.size(), 3u);
    // The data numbers are clamped to a byte and framed with 0xF0 and 0xF7: 67 becomes 0x43, 300
    // becomes 0xFF and -2 becomes 0x00.
    EXPECT_EQ(source.sysex[0], (QRBMIDISysEx{.tick = 10, .data = {0xF0, 0x43, 0xFF, 0x00, 0xF7}}));
    EXPECT_EQ(source.sysex[1], (QRBMIDISysEx{.tick = 20, .data = {0xF0, 0xF7}}));
    // Hex text is not parsed as data, so only the two frame bytes remain, yet the event and its
    // sample position are kept.
    EXPECT_EQ(source.sysex[2], (QRBMIDISysEx{.tick = 0, .data = {0xF0, 0xF7}, .positionSamples = 5}));
    EXPECT_EQ(source.provenance.at("ptx.sourceOffsetTick"), "1200");

    // An empty sample list is not written back.
    EXPECT_FALSE(encodeMIDIControllerObject(source.controllers[1]).contains("breakpointSamples"));
    // One value that is not a text empties the whole map, so the valid entry a is lost too.
    EXPECT_TRUE(decodeMIDISourceObject(json::parse(R"({"provenance": {"a": "x", "b": 1}})")).provenance.empty());
}

TEST(QRBMIDISourceObject, AFullSourceRoundTrips) {
    const QRBMIDISource source{
        .id = "src-1",
        .name = "Bass riff",
        .lengthTick = 3'840'000,
        .lengthSamples = 96'000,
        .notes = {withSamples(note(0, 40, 480'000, 100, 1), 0, 12'000), withSamples(note(960'000, 43, 480'000, 1), 24'000, 12'000)},
        .controllers = {QRBMIDIController{.ctrlType = 2, .ctrlNum = 64, .channel = 1, .breakpoints = {{0, 127}, {960'000, 0}},
                                          .breakpointSamples = std::vector<std::int64_t>{0, 24'000}},
                        QRBMIDIController{.ctrlType = 1, .ctrlNum = 0, .breakpoints = {{10, -8192}}}},
        .sysex = {QRBMIDISysEx{.tick = 0, .data = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, .positionSamples = 0}},
        .provenance = {{"rppPoolGUID", "{1234}"}},
    };
    const json encoded = encodeMIDISourceObject(source);
    const QRBMIDISource decoded = decodeMIDISourceObject(json::parse(encoded.dump()));
    EXPECT_EQ(decoded, source);
    EXPECT_EQ(encodeMIDISourceObject(decoded), encoded);
    EXPECT_EQ(encodeMIDISourceObject(QRBMIDISource{.id = "bare"}), (json{{"id", "bare"}}));
}

TEST(QRBMIDIClipObject, DefaultsAreLeftOutAndReadBack) {
    const QRBMIDIClip bare = decodeMIDIClipObject(json::object());
    EXPECT_EQ(bare, QRBMIDIClip{});
    // These four keys are written even at their defaults; the other clip fields get no key here.
    EXPECT_EQ(encodeMIDIClipObject(bare),
              (json{{"sourceID", ""}, {"name", ""}, {"positionTick", 0}, {"lengthTick", 0}}));

    struct Case {
        const char* name;
        const char* object;
        QRBMIDIClip want;
    };
    // Unusable input gives the same clip as a missing key: the timebase text is matched with its
    // letter case, and a colour needs three components. Numbers serve as flags, so 1 is true and
    // 0.0 false, but the text "true" is not converted.
    const Case cases[] = {
        {"unknown timebase text", R"({"timebaseMode": "Time"})", QRBMIDIClip{}},
        {"timebase of the wrong kind", R"({"timebaseMode": 1})", QRBMIDIClip{}},
        {"known timebase", R"({"timebaseMode": "beatsPositionOnly"})",
         QRBMIDIClip{.timebaseMode = QRBTimebaseMode{QRBTimebaseMode::beatsPositionOnly}}},
        {"two colour components", R"({"color": [12, 34]})", QRBMIDIClip{}},
        {"colour clamped", R"({"color": [12, 34, 300]})", QRBMIDIClip{.color = QRBColor{12, 34, 255}}},
        {"numeric flags", R"({"muted": 1, "loop": 0.0})", QRBMIDIClip{.muted = true}},
        {"text flags", R"({"muted": "true"})", QRBMIDIClip{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeMIDIClipObject(json::parse(c.object)), c.want);
    }
}

TEST(QRBMIDIClipObject, AFullClipRoundTrips) {
    const QRBMIDIClip clip{
        .sourceID = "src-1",
        .name = "Riff A",
        .positionTick = 1'920'000,
        .lengthTick = 960'000,
        .sourceOffsetTick = 480'000,
        .sourceOffsetSamples = 12'000,
        .positionSamples = 48'000,
        .lengthSamples = 24'000,
        .timebaseMode = QRBTimebaseMode{QRBTimebaseMode::time},
        .muted = true,
        .color = QRBColor{0, 99, 150},
        .loop = true,
    };
    EXPECT_EQ(decodeMIDIClipObject(json::parse(encodeMIDIClipObject(clip).dump())), clip);
}

}  // namespace
