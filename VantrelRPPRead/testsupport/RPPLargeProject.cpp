#include "VantrelRPPRead/testsupport/RPPLargeProject.h"

namespace RPPLargeProject {
namespace {

void appendEnvelope(std::string& out, const char* name, int points) {
    out += "    <" + std::string(name) + "\n      ACT 1 -1\n";
    for (int p = 0; p < points; ++p) out += "      PT " + std::to_string(p * 0.5) + " 0.5 0\n";
    out += "    >\n";
}

void appendItem(std::string& out, int track, int item) {
    out += "    <ITEM\n      POSITION " + std::to_string(item * 4.0) + "\n      LENGTH 3.5\n      LOOP 0\n"
           "      FADEIN 1 0.01 0 1 0 0 0\n      FADEOUT 1 0.01 0 1 0 0 0\n      MUTE 0 0\n"
           "      IGUID {00000000-0000-0000-0000-000000000000}\n      NAME \"Take " + std::to_string(item) + "\"\n"
           "      VOLPAN 1 0 1 -1\n      SOFFS 0\n      PLAYRATE 1 1 0 -1 0 0.0025\n      CHANMODE 0\n";
    if ((track + item) % 3 == 0) {
        out += "      <SOURCE MIDI\n        HASDATA 1 960 QN\n        POOLEDEVTS {11111111-2222-3333-4444-555555555555}\n";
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
    out.reserve(targetBytes + (std::size_t{1} << 20));
    for (int track = 0; out.size() < targetBytes; ++track) {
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

}  // namespace RPPLargeProject
