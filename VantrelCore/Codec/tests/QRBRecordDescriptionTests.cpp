#include "VantrelCore/Codec/detail/QRBBusDescription.h"
#include "VantrelCore/Codec/detail/QRBClipDescription.h"
#include "VantrelCore/Codec/detail/QRBInsertDescription.h"
#include "VantrelCore/Codec/detail/QRBMediaDescription.h"
#include "VantrelCore/Codec/detail/QRBTimelineDescription.h"
#include "VantrelCore/Codec/detail/QRBTrackDescription.h"
#include "VantrelCore/Codec/detail/QRBTrackPartsDescription.h"
#include "VantrelCore/Codec/detail/QRBJSONWriter.h"
#include "VantrelCore/Model/testsupport/QRBTestSessions.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <random>
#include <optional>
#include <type_traits>
#include <utility>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using namespace QRBSerialization::detail;

// The clips of the every-field session (tracks, playlists and takes) and a few
// whose values sit where the description decides: negative zero, NaN-free
// edges of each range, silence, empty lists beside absent ones.
std::vector<QRBNestedClip> sampleClips() {
    std::vector<QRBNestedClip> clips;
    for (const QRBTrack& track : QRBTestSessions::everyField().tracks) {
        for (const QRBNestedClip& clip : track.clips) {
            clips.push_back(clip);
            if (clip.alternatives) {
                for (const QRBTake& take : clip.alternatives->takes) clips.push_back(take.clip);
            }
        }
        for (const QRBPlaylist& playlist : track.playlists) {
            clips.insert(clips.end(), playlist.clips.begin(), playlist.clips.end());
        }
    }
    clips.push_back(QRBNestedClip{});
    clips.push_back(QRBNestedClip{.start = -5, .end = -5, .exactStartSamples = -0.0, .chanTargetLane = 0,
                                  .chanSourceCount = 1, .gainDB = -std::numeric_limits<double>::infinity(),
                                  .gainBreakpoints = std::vector<QRBBreakpoint>{}, .playRate = 1e-300,
                                  .pitchSemis = -0.0, .clipPan = -1.0});
    clips.back().fades = {QRBFade{.direction = "up", .duration = 0, .shape = 3.0, .crossfadeMid = 0.0,
                                  .exactDurationSamples = -0.0}};
    return clips;
}

std::string textOf(const QRBNestedClip& clip) {
    JSONWriter writer(false);
    writeRecordText(writer, clip, QRBJSONPath(), 0);
    return writer.take();
}

// Every way of writing and reading a described record agrees with every other
// on values that set each field: a field added to the description is covered
// here without a line of this test changing.
TEST(QRBRecordDescription, WritersAndReadersOfAClipAgree) {
    const std::vector<QRBNestedClip> clips = sampleClips();
    ASSERT_GT(clips.size(), 4u);
    for (const QRBNestedClip& clip : clips) {
        const std::string text = textOf(clip);
        SCOPED_TRACE(text);
        QRBSerialization::detail::validateRecord(clip, QRBJSONPath());
        // The streamed text is the tree's text.
        EXPECT_EQ(text, writeJSON(encodeRecord(clip), false));
        // The schema accepts it, and the lenient mapping gives the clip back.
        const json tree = json::parse(text);
        EXPECT_NO_THROW(checkRecord<QRBNestedClip>(tree, QRBJSONPath()));
        EXPECT_EQ(decodeRecord<QRBNestedClip>(tree), clip);
        // The quick reading gives the same clip, or leaves takes to the tree.
        JSONTextReader reader(text);
        TextScratch scratch;
        QRBNestedClip quick;
        if (readRecordText(reader, quick, scratch)) {
            EXPECT_FALSE(clip.alternatives.has_value());
            EXPECT_EQ(quick, clip);
            EXPECT_TRUE(reader.atEnd());
        } else {
            EXPECT_TRUE(clip.alternatives.has_value());
        }
    }
}

// A record that holds its defaults is written with its required keys only,
// in the byte order of the keys.
TEST(QRBRecordDescription, LeavesOutDefaults) {
    EXPECT_EQ(textOf(QRBNestedClip{}), R"({"end":0,"start":0})");
    JSONWriter writer(false);
    writeRecordText(writer, QRBFade{}, QRBJSONPath(), 0);
    EXPECT_EQ(writer.take(), R"({"direction":"fade_in","duration":0,"start":0})");
}

// The streamed text is the tree's text, the schema accepts it and the mapping
// gives the record back, for each record of a session's list.
template <class Record>
void expectWritersAndReadersAgree(const std::vector<Record>& records) {
    ASSERT_FALSE(records.empty());
    for (const Record& record : records) {
        JSONWriter writer(false);
        writeRecordText(writer, record, QRBJSONPath(), 0);
        const std::string text = writer.take();
        SCOPED_TRACE(text);
        QRBSerialization::detail::validateRecord(record, QRBJSONPath());
        EXPECT_EQ(text, writeJSON(encodeRecord(record), false));
        const json tree = json::parse(text);
        EXPECT_NO_THROW(checkRecord<Record>(tree, QRBJSONPath()));
        Record carried = record;
        if constexpr (requires { QRBDescription<Record>::unwritten; }) {
            std::apply([&](const auto&... unwritten) { ((carried.*(unwritten.member) = {}), ...); },
                       QRBDescription<Record>::unwritten);
        }
        EXPECT_EQ(decodeRecord<Record>(tree), carried);
    }
}

TEST(QRBRecordDescription, WritersAndReadersOfSessionRecordsAgree) {
    const QRBSession session = QRBTestSessions::everyField();
    expectWritersAndReadersAgree(session.poolFiles);
    expectWritersAndReadersAgree(session.videoClips);
    expectWritersAndReadersAgree(session.tempoMap);
    expectWritersAndReadersAgree(session.meterMap);
    expectWritersAndReadersAgree(session.markers);
    expectWritersAndReadersAgree(session.markerLanes);
    expectWritersAndReadersAgree(session.groups);
    expectWritersAndReadersAgree(session.buses);
    expectWritersAndReadersAgree(session.hardwareBuses);
    expectWritersAndReadersAgree(session.hardwarePaths);
    expectWritersAndReadersAgree(std::vector{session.ptHints});
    expectWritersAndReadersAgree(session.tracks);
    expectWritersAndReadersAgree(session.masterInserts);
    for (const QRBTrack& track : session.tracks) {
        if (!track.outputEdges.empty()) expectWritersAndReadersAgree(track.outputEdges);
        if (!track.sends.empty()) expectWritersAndReadersAgree(track.sends);
        if (!track.playlists.empty()) expectWritersAndReadersAgree(track.playlists);
        if (!track.surroundPan.empty()) expectWritersAndReadersAgree(track.surroundPan);
        if (!track.midiClips.empty()) expectWritersAndReadersAgree(track.midiClips);
        if (!track.inserts.empty()) expectWritersAndReadersAgree(track.inserts);
        if (!track.midiPlaylists.empty()) expectWritersAndReadersAgree(track.midiPlaylists);
    }
}

// The same object in the forms a text may give it: as written, its members in
// reverse order, with blanks around every token, a key with an escape, a key
// repeated (also first with an escape), an unknown key and a key that only
// starts like a known one.
std::vector<std::string> formsOf(const std::string& written) {
    std::vector<std::string> forms = {written};
    const json tree = json::parse(written);
    if (!tree.is_object() || tree.empty()) return forms;
    std::string reversed = "{";
    for (auto member = tree.items().begin(); member != tree.items().end(); ++member) {
        // items() walks the keys in order; prepend each to reverse them.
        reversed.insert(1, json(member.key()).dump() + ":" + member.value().dump() + (reversed.size() > 1 ? "," : ""));
    }
    forms.push_back(reversed + "}");
    std::string spaced;
    for (const char c : written) {
        spaced += c;
        if (c == ',' || c == ':' || c == '{' || c == '[') spaced += " \n\t";
    }
    forms.push_back(spaced);
    // Blanks before the colons, which the keys' bytes in key order do not take.
    std::string spacedKeys;
    for (std::size_t i = 0; i < written.size(); ++i) {
        spacedKeys += written[i];
        if (written[i] == '"' && i + 1 < written.size() && written[i + 1] == ':') spacedKeys += " \n";
    }
    forms.push_back(spacedKeys);
    const std::string firstKey = tree.items().begin().key();
    std::string escaped = written;
    const std::string escape = "\\u00" + std::string(1, "0123456789abcdef"[firstKey[0] >> 4]) +
                               std::string(1, "0123456789abcdef"[firstKey[0] & 0xF]);
    escaped.replace(2, 1, escape);
    forms.push_back(escaped);
    const std::string firstValue = tree.items().begin().value().dump();
    const std::string firstMember = json(firstKey).dump() + ":" + firstValue;
    forms.push_back(written.substr(0, written.size() - 1) + "," + firstMember + "}");
    // Repeated, first with an escape (found by its string), then as written.
    forms.push_back("{\"" + escape + firstKey.substr(1) + "\":" + firstValue + "," + written.substr(1));
    forms.push_back("{\"unknown\":0," + written.substr(1));
    forms.push_back("{" + json(firstKey + "x").dump() + ":0," + written.substr(1));
    return forms;
}

// Finding each member's field by the keys' bytes in key order gives what
// reading each key as a string gives: the same result, record and place, on
// every record of the every-field session in every form of its text.
template <class Record>
void expectKeySearchesAgree(const std::vector<Record>& records) {
    for (const Record& record : records) {
        JSONWriter writer(false);
        writeRecordText(writer, record, QRBJSONPath(), 0);
        for (const std::string& text : formsOf(writer.take())) {
            SCOPED_TRACE(text);
            JSONTextReader inKeyOrder(text);
            JSONTextReader byString(text);
            TextScratch scratch;
            Record first;
            Record second;
            // A text the reader refuses is refused by both, at the same place.
            const auto read = [&](auto search, JSONTextReader& reader, Record& into) -> std::optional<bool> {
                try {
                    return readRecordText<Record, decltype(search)::value>(reader, into, scratch);
                } catch (const JSONTextReader::GaveUp&) {
                    return std::nullopt;
                }
            };
            const std::optional<bool> quick =
                read(std::integral_constant<KeySearch, KeySearch::inKeyOrder>{}, inKeyOrder, first);
            ASSERT_EQ(quick, read(std::integral_constant<KeySearch, KeySearch::byString>{}, byString, second));
            EXPECT_EQ(inKeyOrder.position() - text.data(), byString.position() - text.data());
            if (quick == true) {
                EXPECT_EQ(first, second);
            }
        }
    }
}

TEST(QRBRecordDescription, FindingFieldsInKeyOrderAgreesWithReadingKeysAsStrings) {
    const QRBSession session = QRBTestSessions::everyField();
    expectKeySearchesAgree(sampleClips());
    expectKeySearchesAgree(session.poolFiles);
    expectKeySearchesAgree(session.markers);
    expectKeySearchesAgree(session.tempoMap);
    expectKeySearchesAgree(session.buses);
    std::size_t fades = 0;
    for (const QRBNestedClip& clip : sampleClips()) {
        expectKeySearchesAgree(clip.fades);
        fades += clip.fades.size();
    }
    EXPECT_GT(fades, 0u);
    for (const QRBTrack& track : session.tracks) {
        expectKeySearchesAgree(track.midiClips);
        expectKeySearchesAgree(track.outputEdges);
    }
    // Written clips without takes are read whole, their keys found in key order.
    std::size_t whole = 0;
    for (const QRBNestedClip& written : sampleClips()) {
        if (written.alternatives) continue;
        const std::string text = textOf(written);
        JSONTextReader reader(text);
        TextScratch scratch;
        QRBNestedClip clip;
        EXPECT_TRUE(readRecordText(reader, clip, scratch)) << text;
        EXPECT_EQ(clip, written);
        ++whole;
    }
    EXPECT_GT(whole, 2u);
}

// The members of a written object in a seeded order: as written, shuffled,
// with the first few in order and the rest shuffled, or with one member left
// out or written again after the others. The reading of members in written
// order hands each of these to the member search where the order breaks.
std::vector<std::string> shuffledFormsOf(const std::string& written, std::mt19937& random) {
    const json tree = json::parse(written);
    std::vector<std::string> members;
    for (const auto& [key, value] : tree.items()) members.push_back(json(key).dump() + ":" + value.dump());
    const auto join = [](const std::vector<std::string>& parts) {
        std::string text = "{";
        for (std::size_t i = 0; i < parts.size(); ++i) text += (i > 0 ? "," : "") + parts[i];
        return text + "}";
    };
    std::vector<std::string> forms = {join(members)};
    if (members.empty()) return forms;
    for (int round = 0; round < 6; ++round) {
        std::vector<std::string> shuffled = members;
        const std::size_t kept = std::uniform_int_distribution<std::size_t>(0, members.size())(random);
        std::shuffle(shuffled.begin() + static_cast<std::ptrdiff_t>(kept), shuffled.end(), random);
        forms.push_back(join(shuffled));
        const std::size_t at = std::uniform_int_distribution<std::size_t>(0, members.size() - 1)(random);
        std::vector<std::string> without = members;
        without.erase(without.begin() + static_cast<std::ptrdiff_t>(at));
        forms.push_back(join(without));
        std::vector<std::string> again = members;
        again.push_back(members[at]);
        forms.push_back(join(again));
    }
    return forms;
}

// Reading members in the order they are written, with the member search for
// the rest, gives what reading every key as a string gives: the same result,
// record and place, whatever the order of the members.
template <class Record>
void expectOrdersAgree(const std::vector<Record>& records, std::mt19937& random) {
    for (const Record& record : records) {
        JSONWriter writer(false);
        writeRecordText(writer, record, QRBJSONPath(), 0);
        for (const std::string& text : shuffledFormsOf(writer.take(), random)) {
            SCOPED_TRACE(text);
            TextScratch scratch;
            const auto read = [&](auto search, Record& into) -> std::pair<std::optional<bool>, std::ptrdiff_t> {
                JSONTextReader reader(text);
                try {
                    const bool whole = readRecordText<Record, decltype(search)::value>(reader, into, scratch);
                    return {whole, reader.position() - text.data()};
                } catch (const JSONTextReader::GaveUp&) {
                    return {std::nullopt, reader.position() - text.data()};
                }
            };
            Record first;
            Record second;
            const auto quick = read(std::integral_constant<KeySearch, KeySearch::inKeyOrder>{}, first);
            const auto plain = read(std::integral_constant<KeySearch, KeySearch::byString>{}, second);
            ASSERT_EQ(quick.first, plain.first);
            EXPECT_EQ(quick.second, plain.second);
            if (quick.first == true) {
                EXPECT_EQ(first, second);
            }
        }
    }
}

TEST(QRBRecordDescription, ReadingMembersAsWrittenAgreesWithReadingKeysAsStringsInAnyOrder) {
    std::mt19937 random(20261230);
    const QRBSession session = QRBTestSessions::everyField();
    std::vector<QRBNestedClip> clips;
    std::vector<QRBFade> fades;
    for (const QRBNestedClip& clip : sampleClips()) {
        if (clip.alternatives) continue;
        clips.push_back(clip);
        fades.insert(fades.end(), clip.fades.begin(), clip.fades.end());
    }
    ASSERT_FALSE(fades.empty());
    expectOrdersAgree(clips, random);
    expectOrdersAgree(fades, random);
    expectOrdersAgree(session.poolFiles, random);
    expectOrdersAgree(session.markers, random);
    for (const QRBTrack& track : session.tracks) expectOrdersAgree(track.midiClips, random);
}

TEST(QRBRecordDescription, ListsReadOneAfterAnotherThroughOneScratchAreEachExact) {
    // The quick reader collects each list in a buffer kept from record to
    // record and hands it on whole when it is exactly full: every clip read
    // after others must have its own lists, at their exact size, whether
    // lengths repeat, grow, shrink or fall to none.
    QRBNestedClip model;
    for (const QRBNestedClip& clip : sampleClips()) {
        if (!clip.alternatives && !clip.fades.empty()) model = clip;
    }
    ASSERT_FALSE(model.fades.empty());
    const QRBFade fade = model.fades.front();
    TextScratch scratch;
    std::size_t serial = 0;
    for (const std::size_t length : {2u, 2u, 2u, 3u, 0u, 1u, 1u, 5u, 2u, 4u, 4u, 0u, 0u, 2u}) {
        SCOPED_TRACE(length);
        QRBNestedClip written = model;
        written.fades.assign(length, fade);
        written.gainBreakpoints = std::nullopt;
        if (length > 0) written.gainBreakpoints.emplace();
        for (std::size_t i = 0; i < length; ++i) {
            written.fades[i].start = static_cast<std::int64_t>(++serial);
            written.gainBreakpoints->push_back({.position = static_cast<std::int64_t>(serial), .value = -1.5});
        }
        const std::string text = textOf(written);
        JSONTextReader reader(text);
        QRBNestedClip clip;
        ASSERT_TRUE(readRecordText(reader, clip, scratch)) << text;
        EXPECT_EQ(clip, written);
        EXPECT_EQ(clip.fades.capacity(), clip.fades.size());
        if (clip.gainBreakpoints) {
            EXPECT_EQ(clip.gainBreakpoints->capacity(), clip.gainBreakpoints->size());
        }
    }
}

}  // namespace
