// Writes the seed corpus of the decoder fuzzer into the folder given as the
// first argument: encoded test sessions, compact and indented, and a document in
// spellings that no encoder writes. The second argument is the fuzzer's input
// size limit (-max_len): a seed above it would be cut by the fuzzer, so the
// writer refuses to write one and fails instead.
#include "VantrelCore/Codec/QRBSerialization.h"
#include "VantrelCore/Model/testsupport/QRBTestSessions.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string_view>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Escapes, number spellings, repeated keys, odd whitespace, clips the quick
// reader leaves to the tree, and an empty track.
constexpr std::string_view kUnusualDocument = R"({"qrb": 3, "audioDir": "/A", "session": {
  "poolFiles": [{"id": "P1", "path": "/A/k.wav"}], "tempoMap": [{"tick": 960000, "bpm": 1.2e2}],
  "tracks": [{"name": "K\u00e9\ud83d\ude00", "volume": [[0, -3.5]], "cl\u0069ps": [
    {"name": "c\"1\"", "sourcePoolID": "P1", "start": -0, "end": 100, "gainDB": "-inf",
     "exactStartSamples": -0.0, "exactEndSamples": 18446744073709551616, "pitchSemis": 5e-324},
    {"start": 0, "end": 9, "gainBreakpoints": [[0, 1, 0], [5, "-inf", 3]], "color": [0, 128, 255],
     "fades": [{"direction": "crossfade", "start": 0, "duration": 0, "crossfadeMid": 1, "shape": -3}]},
    {"start": 5, "end": 9, "start": 0, "vendor": {"x": [1, {"y": null}]}},
    {"start": 0, "end": 1, "alternatives": {"takes": [{"id": "t", "clip": {"start": 0, "end": 1}}]}},
	{ "start" :
 0 , "end" : 1 , "sourceLane" : 3 , "compFreshness" : 4 , "timebaseMode" : "bogus" }]},
  {"name": ""}]}}
)";

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <corpus folder> <largest input in bytes>\n", argv[0]);
        return 2;
    }
    const std::size_t limit = std::stoul(argv[2]);
    const auto write = [&](const std::string& path, std::string_view seed) {
        if (seed.size() > limit) {
            std::fprintf(stderr, "seed %s has %zu bytes, more than the fuzzer's limit of %zu\n", path.c_str(),
                         seed.size(), limit);
            return false;
        }
        std::ofstream(path, std::ios::binary) << seed;
        return true;
    };
    const std::vector<std::pair<std::string, QRBSession>> sessions = {
        {"default", makeDefaultQRBSession()},
        {"every-field", QRBTestSessions::everyField()},
        {"small", QRBTestSessions::largeSession({.trackCount = 3, .clipCount = 6, .gainPointsPerClip = 2,
                                                 .automationPointsPerTrack = 2, .poolFileCount = 3,
                                                 .markerCount = 2, .tempoPointCount = 2, .midiSourceCount = 1,
                                                 .notesPerMIDISource = 2, .midiClipCount = 1})},
        {"medium", QRBTestSessions::largeSession({.trackCount = 10, .clipCount = 40, .poolFileCount = 10,
                                                  .markerCount = 5, .tempoPointCount = 5, .midiSourceCount = 2,
                                                  .notesPerMIDISource = 4, .midiClipCount = 3})},
    };
    bool written = true;
    for (const auto& [name, session] : sessions) {
        const std::string folder = std::string(argv[1]) + "/" + name;
        const std::string compact = QRBSerialization::encode(session, "/Audio Files", false);
        written = write(folder + "-compact.qrb", compact) && written;
        // The encoder's indentation takes the session with every field past the
        // limit; one space per level keeps the line breaks and the nesting.
        std::string indented = QRBSerialization::encode(session, "/Audio Files", true);
        if (indented.size() > limit) {
            indented = nlohmann::json::parse(compact).dump(1);
        }
        written = write(folder + "-indented.qrb", indented) && written;
    }
    written = write(std::string(argv[1]) + "/unusual.qrb", kUnusualDocument) && written;
    return written ? 0 : 1;
}
