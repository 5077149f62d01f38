/*
 * Checks the JSON form of pool files and video clips through tables of small changes. poolFile and
 * videoClip build a base record and apply a row's change to it; checkKeyRules then encodes the
 * record, looks at a single key and decodes the object again to compare it with the start.
 * Separate tests cover sparse and malformed input, and data that has no key of its own.
 */
#include "VantrelCore/Codec/QRBPoolFileObject.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

namespace {

using nlohmann::json;

QRBPoolFile poolFile(const std::function<void(QRBPoolFile&)>& change = {}) {
    QRBPoolFile file;
    file.path = "Audio Files/Kick.wav";
    // The default argument is an empty std::function, and calling one throws
    // std::bad_function_call.
    if (change) {
        change(file);
    }
    return file;
}

QRBVideoClip videoClip(const std::function<void(QRBVideoClip&)>& change = {}) {
    QRBVideoClip clip;
    clip.trackName = "Video";
    clip.sourceFile = "reel1.mov";
    if (change) {
        change(clip);
    }
    return clip;
}

template <class Record>
struct KeyCase {
    // May repeat within a table, with one row per state of the field, such as id absent and id
    // empty.
    const char* key;
    std::function<void(Record&)> change;
    // No value means the key has to be missing, which is not the same as a JSON null.
    std::optional<json> written;
};

// Checks what the encoder writes under the row's key, and that the record
// comes back unchanged through the decoder.
template <class Record, class Make, class Encode, class Decode>
void checkKeyRules(const std::vector<KeyCase<Record>>& cases, Make make, Encode encode, Decode decode) {
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << (c.written ? " = " + c.written->dump() : " absent"));
        const Record original = make(c.change);
        const json object = encode(original);
        if (c.written) {
            // Leaves the helper when the key is missing, since at would throw; the remaining rows
            // are then not run.
            ASSERT_TRUE(object.contains(c.key));
            EXPECT_EQ(object.at(c.key), *c.written);
        } else {
            EXPECT_FALSE(object.contains(c.key));
        }
        // Compares the whole record, so rows with an absent key also prove that absence reads back
        // as the state that produced it, such as an unknown media kind.
        EXPECT_EQ(decode(object), original);
    }
}

TEST(QRBPoolFileObject, WritesEachKeyByItsRuleAndReadsItBack) {
    using F = QRBPoolFile;
    // For most fields presence decides, not the value: an id set to an empty text and a
    // durationFrames of 0 are written, while untouched ones are left out. The two enums differ,
    // with unknown as the state that has no key. 4800000000 does not fit in 32 bits, so it shows
    // that durationSamples keeps a wider value.
    const std::vector<KeyCase<F>> kCases = {
        {"path", [](F& f) { f.path = ""; }, json("")},
        {"id", [](F&) {}, std::nullopt},
        {"id", [](F& f) { f.id = ""; }, json("")},
        {"originalPath", [](F& f) { f.originalPath = "C:\\Old\\Kick.wav"; }, json("C:\\Old\\Kick.wav")},
        {"name", [](F& f) { f.name = ""; }, json("")},
        {"durationFrames", [](F&) {}, std::nullopt},
        {"durationFrames", [](F& f) { f.durationFrames = 0; }, json(0)},
        {"durationSamples", [](F& f) { f.durationSamples = 4800000000; }, json(4800000000)},
        {"channelsHint", [](F& f) { f.channelsHint = 2; }, json(2)},
        {"sampleRateHint", [](F& f) { f.sampleRateHint = 48000; }, json(48000)},
        {"bitDepthHint", [](F& f) { f.bitDepthHint = 24; }, json(24)},
        {"mediaKind", [](F& f) { f.mediaKind = QRBMediaKind::unknown; }, std::nullopt},
        {"mediaKind", [](F& f) { f.mediaKind = QRBMediaKind::audio; }, json("audio")},
        {"mediaKind", [](F& f) { f.mediaKind = QRBMediaKind::video; }, json("video")},
        {"availability", [](F& f) { f.availability = QRBMediaAvailability::unknown; }, std::nullopt},
        {"availability", [](F& f) { f.availability = QRBMediaAvailability::online; }, json("online")},
        {"availability", [](F& f) { f.availability = QRBMediaAvailability::offline; }, json("offline")},
        {"regions", [](F&) {}, std::nullopt},
        {"regions",
         [](F& f) { f.regions = {{.name = "", .startSamples = 0, .lengthSamples = 0, .originSeconds = 0}}; },
         json::parse(R"([{"name": "", "startSamples": 0.0, "lengthSamples": 0.0, "originSeconds": 0.0}])")},
        {"originSeconds", [](F& f) { f.originSeconds = 3600.5; }, json(3600.5)},
    };
    checkKeyRules(kCases, poolFile, encodePoolFileObject, decodePoolFileObject);
}

TEST(QRBPoolFileObject, ProbedAudioFactsAreNotCarried) {
    const QRBPoolFile original = poolFile([](QRBPoolFile& f) {
        f.audioInfo = AudioFileInfo{.fileName = "Kick.wav", .frameCount = 10, .sampleRate = 48000, .channels = 1,
                                    .bitDepth = 24, .bextData = {}, .umid = {}, .extraMetadata = {},
                                    .bextExtraData = {}, .formatTag = 1, .channelMask = {}, .timeReference = 0};
        f.durationSamples = 10;
    });
    const json object = encodePoolFileObject(original);
    EXPECT_EQ(object, json::parse(R"({"path": "Audio Files/Kick.wav", "durationSamples": 10})"));
    QRBPoolFile want = original;
    // The probed facts have no key, so the decoder cannot restore them. durationSamples was set on
    // the record itself and survives under its own key.
    want.audioInfo.reset();
    EXPECT_EQ(decodePoolFileObject(object), want);
}

TEST(QRBPoolFileObject, ReadsMissingMalformedAndUnknownTextsAsDefaults) {
    struct Case {
        const char* input;
        QRBPoolFile want;
    };
    const auto kind = [](QRBMediaKind k) { return poolFile([k](QRBPoolFile& f) { f.mediaKind = k; }); };
    // Most inputs repeat the path because a missing one reads as empty and would not match
    // poolFile. Media texts respect letter case, so Video is unknown. A stray 3 drops the whole
    // region list, whereas a bad field inside a region costs only that field: startSamples true
    // reads as 1 and lengthSamples "9" as 0. In the last row the numeric id and the text for
    // durationSamples leave those fields unset, and false gives a channelsHint of 0.
    const Case kCases[] = {
        {R"({})", poolFile([](QRBPoolFile& f) { f.path = ""; })},
        {R"({"path": 5})", poolFile([](QRBPoolFile& f) { f.path = ""; })},
        {R"({"path": "Audio Files/Kick.wav", "mediaKind": "Video"})", kind(QRBMediaKind::unknown)},
        {R"({"path": "Audio Files/Kick.wav", "mediaKind": "unknown"})", kind(QRBMediaKind::unknown)},
        {R"({"path": "Audio Files/Kick.wav", "mediaKind": 1})", kind(QRBMediaKind::unknown)},
        {R"({"path": "Audio Files/Kick.wav", "mediaKind": "video"})", kind(QRBMediaKind::video)},
        {R"({"path": "Audio Files/Kick.wav", "availability": "unknown"})", poolFile()},
        {R"({"path": "Audio Files/Kick.wav", "availability": "Offline"})", poolFile()},
        {R"({"path": "Audio Files/Kick.wav", "regions": [{"name": "a"}, {"name": "b"}, 3]})", poolFile()},
        {R"({"path": "Audio Files/Kick.wav", "regions": [{"name": "a"}, {"startSamples": true, "lengthSamples": "9"}]})",
         poolFile([](QRBPoolFile& f) {
             f.regions = {{.name = "a", .startSamples = 0, .lengthSamples = 0, .originSeconds = 0},
                          {.name = "", .startSamples = 1, .lengthSamples = 0, .originSeconds = 0}};
         })},
        {R"({"path": "Audio Files/Kick.wav", "id": 12, "durationSamples": "48000", "channelsHint": false})",
         poolFile([](QRBPoolFile& f) { f.channelsHint = 0; })},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(decodePoolFileObject(json::parse(c.input)), c.want);
    }
}

TEST(QRBVideoClipObject, WritesEachKeyByItsRuleAndReadsItBack) {
    using V = QRBVideoClip;
    // The fixed keys are written even when empty or 0; sourcePoolID, playlistName and absolutePath
    // are optional and depend on presence alone. The start of -480 has to survive with its sign.
    const std::vector<KeyCase<V>> kCases = {
        {"trackName", [](V& v) { v.trackName = ""; }, json("")},
        {"sourceFile", [](V& v) { v.sourceFile = ""; }, json("")},
        {"sourcePoolID", [](V&) {}, std::nullopt},
        {"sourcePoolID", [](V& v) { v.sourcePoolID = ""; }, json("")},
        {"timelineStartFrames", [](V& v) { v.timelineStartFrames = 0; }, json(0)},
        {"timelineStartSamples", [](V& v) { v.timelineStartSamples = -480; }, json(-480)},
        {"sourceInFrames", [](V& v) { v.sourceInFrames = 24; }, json(24)},
        {"sourceInSamples", [](V& v) { v.sourceInSamples = 48000; }, json(48000)},
        {"durationFrames", [](V& v) { v.durationFrames = 0; }, json(0)},
        {"durationSamples", [](V& v) { v.durationSamples = 96000; }, json(96000)},
        {"playlistName", [](V&) {}, std::nullopt},
        {"playlistName", [](V& v) { v.playlistName = "Video.01"; }, json("Video.01")},
        {"absolutePath", [](V&) {}, std::nullopt},
        {"absolutePath", [](V& v) { v.absolutePath = "/media/reel1.mov"; }, json("/media/reel1.mov")},
    };
    checkKeyRules(kCases, videoClip, encodeVideoClipObject, decodeVideoClipObject);
}

TEST(QRBVideoClipObject, SparseObjectReadsAsDefaultsAndWritesAllEightFixedKeys) {
    const QRBVideoClip read = decodeVideoClipObject(json::parse(R"({"trackName": "V1", "durationFrames": "9"})"));
    // videoClip fills in sourceFile, so it is cleared here to match the missing key. The text "9"
    // leaves durationFrames at its default.
    EXPECT_EQ(read, videoClip([](QRBVideoClip& v) { v.trackName = "V1", v.sourceFile = ""; }));
    // The three optional keys must not appear, so writing back a sparse object adds the missing
    // fixed keys and nothing else.
    EXPECT_EQ(encodeVideoClipObject(read), json::parse(R"({
        "trackName": "V1", "sourceFile": "",
        "timelineStartFrames": 0, "timelineStartSamples": 0, "sourceInFrames": 0,
        "sourceInSamples": 0, "durationFrames": 0, "durationSamples": 0})"));
}

}  // namespace
