/*
 * Builds REAPER project text by appending to one string that is passed down from project to track
 * to item. generate repeats one fixed kind of track until a size is reached, while generateSession
 * writes the counts that a SessionShape asks for. Each append function writes both the opening and
 * the closing line of its chunk, so it must be called between those of its parent. Names,
 * positions and identifiers are computed from track and item numbers, so equal arguments give
 * equal text.
 */
#include "VantrelRPPRead/testsupport/RPPLargeProject.h"

#include <cstdio>

namespace RPPLargeProject {
namespace {

void appendEnvelope(std::string& out, const char* name, int points) {
    out += "    <" + std::string(name) + "\n      ACT 1 -1\n";
    // Points lie half a second apart: 40 of them run from 0 to 19.5 s.
    for (int p = 0; p < points; ++p) out += "      PT " + std::to_string(p * 0.5) + " 0.5 0\n";
    out += "    >\n";
}

void appendItem(std::string& out, int track, int item) {
    // Items start every 4 s and last 3.5 s, which leaves half a second between them.
    out += "    <ITEM\n      POSITION " + std::to_string(item * 4.0) + "\n      LENGTH 3.5\n      LOOP 0\n"
           "      FADEIN 1 0.01 0 1 0 0 0\n      FADEOUT 1 0.01 0 1 0 0 0\n      MUTE 0 0\n"
           "      IGUID {00000000-0000-0000-0000-000000000000}\n      NAME \"Take " + std::to_string(item) + "\"\n"
           "      VOLPAN 1 0 1 -1\n      SOFFS 0\n      PLAYRATE 1 1 0 -1 0 0.0025\n      CHANMODE 0\n";
    // One item in three is MIDI, shifted from track to track: track 0 has items 0, 3, 6 and so on,
    // track 1 has 2, 5, 8.
    if ((track + item) % 3 == 0) {
        out += "      <SOURCE MIDI\n        HASDATA 1 960 QN\n        POOLEDEVTS {11111111-2222-3333-4444-555555555555}\n";
        // Each pass writes three events and moves 240 ticks on, a quarter of the 960 in a quarter
        // note.
        for (int e = 0; e < 60; ++e) {
            out += "        E 0 90 3c 64\n        E 240 80 3c 00\n        E 0 b0 07 64\n";
        }
        out += "      >\n";
    } else {
        out += "      <SOURCE WAVE\n        FILE \"Audio/track " + std::to_string(track) + " take " +
               std::to_string(item) + ".wav\"\n      >\n";
        appendEnvelope(out, "VOLENV", 8);
    }
    out += "    >\n";
}

}  // namespace

std::string generate(std::size_t targetBytes) {
    std::string out = "<REAPER_PROJECT 0.1 \"7.18/linux-x86_64\" 1700000000\n  SAMPLERATE 48000 0 0\n  TEMPO 120 4 4\n"
                      "  <TEMPOENVEX\n    PT 0 120 1\n    PT 60 90 0\n  >\n";
    // The last track runs past the target, and the extra 1 MiB gives it room without another
    // allocation.
    out.reserve(targetBytes + (std::size_t{1} << 20));
    // The size is checked before each track, so the last one is always written whole. A target
    // below the length of the opening lines gives a project without tracks.
    for (int track = 0; out.size() < targetBytes; ++track) {
        // The large number fills the twelve digits of the last group: track 7 ends in
        // 100000000007.
        out += "  <TRACK {00000000-0000-0000-0000-" + std::to_string(100000000000 + track) + "}\n";
        out += "    NAME \"Track " + std::to_string(track) + "\"\n    VOLPAN 0.8 0.1 -1 -1 1\n    MUTESOLO 0 0 0\n"
               "    NCHAN 2\n    MAINSEND 1 0\n    AUXRECV 0 0 1 0 0 0 0 0 0 -1:U 0 -1 ''\n";
        appendEnvelope(out, "VOLENV2", 40);
        appendEnvelope(out, "PANENV2", 20);
        out += "    <FXCHAIN\n      BYPASS 0 0 0\n      <VST \"VST: ReaEQ (Cockos)\" reaeq.dll 0 \"\" 1919247729\n";
        for (int line = 0; line < 8; ++line) out += "        cWVyZXFyZXFyZXFyZXFyZXFyZXFyZXFyZXFyZXFyZXFyZXFyZXFyZXE=\n";
        out += "      >\n      FXID {F}\n      WET 1\n    >\n";
        for (int item = 0; item < 20; ++item) appendItem(out, track, item);
        out += "  >\n";
    }
    return out + ">\n";
}

namespace {

std::string guid(int a, int b) {
    char text[48];
    // The first number fills the first group and the second the last: 10 and 3 give
    // {0000000A-1234-4321-ABCD-000000000003}. These 38 characters fit the buffer.
    std::snprintf(text, sizeof text, "{%08X-1234-4321-ABCD-%012X}", static_cast<unsigned>(a), static_cast<unsigned>(b));
    return text;
}

std::string seconds(double value) {
    char text[32];
    // Fourteen digits hide binary rounding and trailing zeros: 3 * 1.6 is written as 4.8 and 4.0
    // as 4.
    std::snprintf(text, sizeof text, "%.14g", value);
    return text;
}

// Items follow each other every 4 s and overlap the next one by 20 ms, the
// length of their fades, as edits crossfaded in REAPER do.
void appendSessionItem(std::string& out, const SessionShape& shape, int track, int item, bool midi) {
    // Items are numbered through the whole session: with 60 per track, item 5 of track 2 is 125.
    const int id = track * shape.itemsPerTrack + item;
    // A shared file takes precedence over takes.
    const bool fromTake = !midi && !shape.sharedMediaFile && shape.takesPerTrack > 0;
    // MIDI items keep their fades even when crossfades is false, which concerns audio items alone.
    const bool fades = midi || shape.crossfades;
    // An item of 4.02 s that starts at 4 ends at 8.02, 0.02 s into the next one at 8. Without
    // fades it ends exactly where the next begins. A clip cut from a take starts in the file at
    // its own position, so item 3 has offset 12; otherwise the offset is 0.75.
    out += "    <ITEM\n      POSITION " + seconds(item * 4.0) + "\n      SNAPOFFS 0\n      LENGTH " +
           (fades ? "4.02" : "4") + "\n      LOOP 0\n      ALLTAKES 0\n" +
           (fades ? "      FADEIN 1 0.02 0 1 0 0 0\n      FADEOUT 1 0.02 0 1 0 0 0\n" : "") + "      MUTE 0 0\n"
           "      SEL 0\n      IGUID " + guid(track, id) + "\n      IID " + std::to_string(id + 1) + "\n"
           "      NAME \"Take " + std::to_string(track) + "-" + std::to_string(item) + "\"\n"
           "      VOLPAN 1 0 1 -1\n      SOFFS " + seconds(fromTake ? item * 4.0 : item * 0.25) +
           "\n      PLAYRATE 1 1 0 -1 0 0.0025\n"
           "      CHANMODE 0\n      GUID " + guid(track + 0x10000, id) + "\n";
    if (midi) {
        // Each MIDI item gets its own pool identifier. The added 0x20000 keeps it apart from the
        // item identifiers above for fewer than 65536 tracks.
        out += "      <SOURCE MIDI\n        HASDATA 1 960 QN\n        CCINTERP 32\n        POOLEDEVTS " +
               guid(track + 0x20000, id) + "\n";
        for (int e = 0; e < shape.midiEventsPerItem; ++e) {
            out += "        E 120 90 " + std::to_string(36 + e % 48) + " 64\n        E 240 80 " +
                   std::to_string(36 + e % 48) + " 00\n        E 0 b0 07 64\n";
        }
        out += "        GUID " + guid(track + 0x30000, id) + "\n        IGNTEMPO 0 120 4 4\n      >\n";
    } else {
        // The remainder is taken only when fromTake holds, so takesPerTrack is above 0 there. With
        // three takes, item 7 plays take 2, since 7 % 3 + 1 is 2.
        const std::string file = shape.sharedMediaFile ? *shape.sharedMediaFile
                                 : fromTake ? "Audio/track " + std::to_string(track) + " take " +
                                                  std::to_string(item % shape.takesPerTrack + 1) + ".wav"
                                            : "Audio/track " + std::to_string(track) + " take " +
                                                  std::to_string(item) + ".wav";
        out += "      <SOURCE WAVE\n        FILE \"" + file + "\"\n      >\n";
    }
    out += "    >\n";
}

void appendSessionTrack(std::string& out, const SessionShape& shape, int track, bool midi) {
    out += "  <TRACK " + guid(track, 0) + "\n    NAME \"" + (midi ? "Keys " : "Audio ") + std::to_string(track) +
           "\"\n    PEAKCOL 16576\n    BEAT -1\n    AUTOMODE 0\n    VOLPAN 0.8 0.1 -1 -1 1\n    MUTESOLO 0 0 0\n"
           "    IPHASE 0\n    PLAYOFFS 0 1\n    ISBUS 0 0\n    BUSCOMP 0 0 0 0 0\n    SHOWINMIX 1 0.6667 0.5 1 0.5 0 0 0\n"
           "    FREEMODE 0\n    SEL 0\n    REC 0 0 1 0 0 0 0 0\n    VU 2\n    TRACKHEIGHT 0 0 0 0 0 0 0\n"
           "    INQ 0 0 0 0.5 100 0 0 100\n    NCHAN 2\n    FX 1\n    TRACKID " + guid(track, 0) + "\n"
           "    PERF 0\n    MIDIOUT -1\n    MAINSEND 1 0\n";
    // Tracks 9, 19, 29 and so on get no volume envelope.
    if (track % 10 != 9) {
        out += "    <VOLENV2\n      EGUID " + guid(track, 1) + "\n      ACT 1 -1\n      VIS 1 1 1\n      LANEHEIGHT 0 0\n"
               "      ARM 0\n      DEFSHAPE 0 -1 -1\n";
        for (int p = 0; p < shape.volumePointsPerTrack; ++p) {
            // 150 points at 1.6 s reach 238.4 s, close to the 240 s of 60 items. The values climb
            // from 0.5 to 0.75 in five steps; dividing by 4.0 keeps the fractions that integer
            // division would drop.
            out += "      PT " + seconds(p * 1.6) + " " + seconds(0.5 + 0.25 * ((p % 5) / 4.0)) + " 0\n";
        }
        out += "    >\n";
    }
    // MIDI tracks keep their items whatever emptyAudioTracks says.
    const int items = !midi && shape.emptyAudioTracks ? 0 : shape.itemsPerTrack;
    for (int item = 0; item < items; ++item) appendSessionItem(out, shape, track, item, midi);
    out += "  >\n";
}

}  // namespace

bool holdsMidi(const SessionShape& shape, int index) {
    const int tracks = shape.audioTracks + shape.midiTracks;
    // This return comes first because the next line divides by midiTracks.
    if (shape.midiTracks == 0) return false;
    // With 900 audio and 100 MIDI tracks the step is 1000 / 100 = 10, so tracks 0, 10, 20 and so
    // on are MIDI.
    if (shape.midiTracks <= shape.audioTracks) return index % (tracks / shape.midiTracks) == 0;
    // When MIDI is the larger kind, the steps mark the audio tracks instead. Testing for no audio
    // first avoids a division by zero and makes each track MIDI.
    return shape.audioTracks == 0 || index % (tracks / shape.audioTracks) != 0;
}

std::string generateSession(const SessionShape& shape) {
    std::string out = "<REAPER_PROJECT 0.1 \"7.18/linux-x86_64\" 1700000000\n  RIPPLE 0\n  SAMPLERATE 48000 0 0\n"
                      "  TEMPO 120 4 4\n";
    for (int m = 0; m < shape.markers; ++m) {
        out += "  MARKER " + std::to_string(m + 1) + " " + seconds(m * 0.8) + " \"Marker " + std::to_string(m + 1) +
               "\" 0 0 1 B " + guid(m, 0x40000) + "\n";
    }
    out += "  <TEMPOENVEX\n    EGUID " + guid(0, 0x50000) + "\n    ACT 1 -1\n";
    // Points come every 6 s, and the tempo climbs from 100 to 130 in steps of 5 before starting
    // over: point 8 has 105.
    for (int t = 0; t < shape.tempoPoints; ++t) out += "    PT " + seconds(t * 6.0) + " " + seconds(100 + t % 7 * 5) + " 1\n";
    out += "  >\n";
    // One index runs over both kinds, so audio and MIDI tracks share a single numbering.
    for (int track = 0; track < shape.audioTracks + shape.midiTracks; ++track)
        appendSessionTrack(out, shape, track, holdsMidi(shape, track));
    return out + ">\n";
}

}  // namespace RPPLargeProject
