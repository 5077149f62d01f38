/*
 * Pins the text that PTXSessionSpecDump::dump makes of a session spec, character by character. The
 * text is a readable listing of session, buses, tracks and pool files between a header and an end
 * line, followed by one JSON line per playlist: SPECJSON for audio clips, then MIDIJSON for MIDI
 * clips. Both tests compare the whole string, so a change of spacing, order or number format in
 * the dump fails here and needs the expected text changed with it.
 */
#include "VantrelPTXWrite/Session/PTXSessionSpecDump.h"

#include <gtest/gtest.h>

namespace {

// The defaults of the spec show up here too: one tempo and one meter point exist without being
// set, and an unset format prints as nil. Without tracks there are no JSON lines, and the text
// ends without a line break.
TEST(PTXSessionSpecDump, AnEmptySpecGivesTheHeaderAndTheCountLinesOnly) {
    EXPECT_EQ(PTXSessionSpecDump::dump(PTXSessionSpec{}, "empty"),
              "===== SPEC DUMP: empty =====\n"
              "[session]\n"
              "  sampleRate    = 48000\n"
              "  bitDepth      = 24\n"
              "  frameRate     = 24\n"
              "  panDepth      = -3.0\n"
              "  interleaved   = false\n"
              "  sessionStart  = 0\n"
              "  sessionLength = 24:00:00:00\n"
              "  crFormat            = nil\n"
              "  removeCRSubPaths    = false\n"
              "  emitBusSubPaths     = false\n"
              "  showComments        = true\n"
              "  tempoMap.count      = 1\n"
              "  meterMap.count      = 1\n"
              "  markers.count       = 0\n"
              "  poolFiles.count     = 0\n"
              "[buses] count=0\n"
              "[tracks] count=0\n"
              "[poolFiles] count=0 (showing first 5)\n"
              "===== END SPEC DUMP =====");
}

// One session description, pinned whole: buses with sub-paths, a track with sends,
// automation, notes beyond 60 characters and an escaped name, playlists with
// fades, MIDI clips, and seven pool files of which five are listed.
TEST(PTXSessionSpecDump, OneSessionPinned) {
    PTXSessionSpec spec;
    spec.sampleRate = 44100;
    // The pan depth keeps one decimal, as -3.0 in the empty dump shows, while the automation value
    // -30 below prints without one.
    spec.panDepth = -4.5;
    spec.crFormat = "5.1";
    spec.buses = {PTXBusSpec{.name = "Verb", .format = "stereo", .color = {24, 0},
                             .subPaths = {PTXSubPathSpec{.name = "L", .format = "mono", .channels = {0}}}}};
    // The quotes and the backslash appear as they are in the track listing and are escaped only in
    // the JSON lines, which must stay parseable.
    PTXTrackSpec vox{.name = "Lead \"Vox\" \\ 1", .format = "stereo", .output = "Verb"};
    // B is set before A, yet the dump lists A first: sends come out ordered by their key, not by
    // insertion.
    vox.sends["B"] = PTXSendSpec{.bus = "Delay"};
    vox.sends["A"] = PTXSendSpec{.bus = "Verb"};
    // Each point prints as its three values joined by colons, so the second becomes 48000:0:2. A
    // track without automation or notes gets no volume or notes line at all, as Keys shows.
    vox.volumeAutomation = std::vector<PTXAutomationPoint>{{0, -30, 0}, {48000, 0, 2}};
    // Ten characters more than the dump keeps: 60 are printed, with no mark for the cut.
    vox.notes = std::string(70, 'n');
    // The first fade leaves zoneStart unset and the second sets it to 80, so the JSON shows both
    // null and a number.
    vox.clips = {PTXClipSpec{.sourceFile = "a.wav", .start = 0, .end = 100, .sourceIn = 0,
                             .fades = {PTXFadeSpec{.type = PTXFadeType{PTXFadeType::in}, .length = 10},
                                       PTXFadeSpec{.type = PTXFadeType{PTXFadeType::crossfade}, .length = 20, .zoneStart = 80}}}};
    // The track's own clips are written as playlist <main>, ahead of the named playlists. The
    // playlists.count of 1 therefore counts Vox.1 alone, although the track yields two SPECJSON
    // lines.
    vox.playlists = {PTXPlaylistSpec{.name = "Vox.1", .clips = {PTXClipSpec{.start = 5, .end = 9, .muted = true}}}};
    // MIDI clips and MIDI playlists do not enter clips.count and playlists.count, which stay 0 for
    // this track. It still gets a SPECJSON line with an empty clip list, besides its two MIDIJSON
    // lines.
    PTXTrackSpec keys{.name = "Keys", .type = "Instrument", .input = "In 1"};
    // The length in samples is left out, so lenSamp is null while posSamp is 22050.
    keys.midiClips = {PTXMIDIClipSpec{.name = "Riff", .positionTick = 960000, .lengthTick = 480, .positionSamples = 22050}};
    keys.midiPlaylists = {PTXMIDIPlaylist{.name = "Alt"}};
    // A track with no clips at all still gets its SPECJSON line for <main>, but no MIDIJSON line.
    spec.tracks = {vox, keys, PTXTrackSpec{.name = "Empty"}};
    // File 0 has a name and the others only a displayName, which the listing then shows. File 1
    // alone has a channel hint; the rest print nil.
    for (int i = 0; i < 7; ++i)
        spec.poolFiles.push_back(PTXPoolFileSpec{.path = "/m/f" + std::to_string(i) + ".wav",
                                                 .name = i == 0 ? std::optional<std::string>("First") : std::nullopt,
                                                 .displayName = i == 0 ? "First" : "f" + std::to_string(i) + ".wav",
                                                 .channelsHint = i == 1 ? std::optional<std::int64_t>(2) : std::nullopt});
    // The count line gives all seven files although the list stops at pool[4]. The JSON lines come
    // after the end line, in track order, and the last one has no line break.
    EXPECT_EQ(PTXSessionSpecDump::dump(spec, "pinned"),
              "===== SPEC DUMP: pinned =====\n"
              "[session]\n"
              "  sampleRate    = 44100\n"
              "  bitDepth      = 24\n"
              "  frameRate     = 24\n"
              "  panDepth      = -4.5\n"
              "  interleaved   = false\n"
              "  sessionStart  = 0\n"
              "  sessionLength = 24:00:00:00\n"
              "  crFormat            = 5.1\n"
              "  removeCRSubPaths    = false\n"
              "  emitBusSubPaths     = false\n"
              "  showComments        = true\n"
              "  tempoMap.count      = 1\n"
              "  meterMap.count      = 1\n"
              "  markers.count       = 0\n"
              "  poolFiles.count     = 7\n"
              "[buses] count=1\n"
              "  bus[0] name=\"Verb\" format=stereo color=(24,0) subPaths=1\n"
              "    subPath[0] name=\"L\" format=mono channels=[0]\n"
              "[tracks] count=3\n"
              "  track[0] name=\"Lead \"Vox\" \\ 1\" type=audio format=stereo\n"
              "    output=Verb input=nil\n"
              "    active=true hidden=false solo=false soloSafe=false\n"
              "    children=[] clips.count=1 playlists.count=1\n"
              "    sends=[\"A\u2192Verb\", \"B\u2192Delay\"]\n"
              "    hasVolumeAuto=true hasMuteAuto=false hasPanAuto=false hasSurroundPan=false\n"
              "    volume=[\"0:-30:0\", \"48000:0:2\"]\n"
              "    notes=\"" + std::string(60, 'n') + "\"\n"
              "  track[1] name=\"Keys\" type=Instrument format=mono\n"
              "    output=nil input=In 1\n"
              "    active=true hidden=false solo=false soloSafe=false\n"
              "    children=[] clips.count=0 playlists.count=0\n"
              "    sends=[]\n"
              "    hasVolumeAuto=false hasMuteAuto=false hasPanAuto=false hasSurroundPan=false\n"
              "  track[2] name=\"Empty\" type=audio format=mono\n"
              "    output=nil input=nil\n"
              "    active=true hidden=false solo=false soloSafe=false\n"
              "    children=[] clips.count=0 playlists.count=0\n"
              "    sends=[]\n"
              "    hasVolumeAuto=false hasMuteAuto=false hasPanAuto=false hasSurroundPan=false\n"
              "[poolFiles] count=7 (showing first 5)\n"
              "  pool[0] name=\"First\" path=/m/f0.wav channelsHint=nil isVideo=false\n"
              "  pool[1] name=\"f1.wav\" path=/m/f1.wav channelsHint=2 isVideo=false\n"
              "  pool[2] name=\"f2.wav\" path=/m/f2.wav channelsHint=nil isVideo=false\n"
              "  pool[3] name=\"f3.wav\" path=/m/f3.wav channelsHint=nil isVideo=false\n"
              "  pool[4] name=\"f4.wav\" path=/m/f4.wav channelsHint=nil isVideo=false\n"
              "===== END SPEC DUMP =====\n"
              "SPECJSON {\"track\":\"Lead \\\"Vox\\\" \\\\ 1\",\"playlist\":\"<main>\",\"clips\":[{\"start\":0,\"end\":100,"
              "\"muted\":false,\"fades\":[{\"type\":\"fade_in\",\"dur\":10,\"zoneStart\":null},{\"type\":\"crossfade\","
              "\"dur\":20,\"zoneStart\":80}]}]}\n"
              "SPECJSON {\"track\":\"Lead \\\"Vox\\\" \\\\ 1\",\"playlist\":\"Vox.1\",\"clips\":[{\"start\":5,\"end\":9,"
              "\"muted\":true,\"fades\":[]}]}\n"
              "SPECJSON {\"track\":\"Keys\",\"playlist\":\"<main>\",\"clips\":[]}\n"
              "SPECJSON {\"track\":\"Empty\",\"playlist\":\"<main>\",\"clips\":[]}\n"
              "MIDIJSON {\"track\":\"Keys\",\"playlist\":\"<main>\",\"clips\":[{\"name\":\"Riff\",\"posTick\":960000,"
              "\"lenTick\":480,\"posSamp\":22050,\"lenSamp\":null,\"muted\":false}]}\n"
              "MIDIJSON {\"track\":\"Keys\",\"playlist\":\"Alt\",\"clips\":[]}");
}

}  // namespace
