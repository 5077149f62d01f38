// Writes the seed corpus of the decoder fuzzer into the folder given as the one
// argument: encoded test sessions, compact and indented, each well under the
// fuzzer's input size limit, and a document in spellings that no encoder writes.
#include "VantrelCore/Codec/QRBSerialization.h"
#include "VantrelCore/Model/testsupport/QRBTestSessions.h"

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
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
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
    for (const auto& [name, session] : sessions) {
        for (const bool pretty : {false, true}) {
            const std::string path = std::string(argv[1]) + "/" + name + (pretty ? "-indented" : "-compact") + ".qrb";
            std::ofstream(path, std::ios::binary) << QRBSerialization::encode(session, "/Audio Files", pretty);
        }
    }
    std::ofstream(std::string(argv[1]) + "/unusual.qrb", std::ios::binary) << kUnusualDocument;
    return 0;
}
