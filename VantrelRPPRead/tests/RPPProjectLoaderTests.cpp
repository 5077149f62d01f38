/*
 * Drives the whole loading path: text, bytes or a file go in, and either a project comes out or an
 * exception whose message says where the trouble lies. Values that the conversion cannot carry are
 * reported by the line of the text, numbers out of range by a path into the parsed project.
 * Table-driven tests build their texts with project, track and item, whose fixed wrapping lines
 * decide the line numbers expected in messages. Further tests cover line separators, cancellation,
 * and the counts and JSON of an inspection. The tests that need a file write it below the build
 * folder.
 */
#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelRPPRead/RPPInputValidation.h"
#include "VantrelRPPRead/RPPInspection.h"
#include "VantrelRPPRead/RPPProjectReader.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

std::string project(const std::string& body) { return "<REAPER_PROJECT 0.1 \"7.0\"\n" + body + "\n>\n"; }

// An empty body leaves an empty line inside the chunk, which the reader must pass over.
std::string track(const std::string& body) { return "<TRACK {T}\n" + body + "\n>"; }

std::string item(const std::string& body) { return track("<ITEM\n" + body + "\n>"); }

// A project text that loads (no message wanted), or fails on an invalid number with a
// message holding the one wanted.
struct NumberCase {
    const char* name;
    std::string text;
    std::string wantMessage;
};

// Only InvalidNumber is caught, so an error of another type leaves the function and fails the test
// that called it.
void expectLoadsOrInvalidNumbers(std::span<const NumberCase> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            loadRPPProjectFromText(c.text);
            // Reached only where the load succeeded; a case that wanted a message fails here.
            EXPECT_TRUE(c.wantMessage.empty()) << "no error";
        } catch (const RPPInputValidation::InvalidNumber& e) {
            // This check is needed beside the next one: every string contains the empty string, so
            // HasSubstr alone would accept an error in a case that should load.
            EXPECT_FALSE(c.wantMessage.empty()) << e.what();
            EXPECT_THAT(e.what(), HasSubstr(c.wantMessage));
            EXPECT_EQ(e.code, RPPReadError::Code::invalidNumber);
        }
    }
}

TEST(RPPInputValidation, FirstBadValueIsNamedByItsPath) {
    // Indexes in the paths count from 0, and nested content belongs to the element before it. The
    // PARMENV after two plug-ins gives fxParmEnvs[1][3][0]: second plug-in, parameter 3, first
    // point. In the same way the AUXPANENV goes to the second receive, and the lines after TAKE to
    // takes[1].
    const NumberCase cases[] = {
        {"infinite tempo", project("TEMPO inf"), "Invalid Reaper project value at $.tempo: must be finite"},
        {"project offset beyond the range", project("PROJOFFS 1e13"),
         "Invalid Reaper project value at $.projOffs: is outside the supported conversion range"},
        {"master volume", project("MASTER_VOLUME nan"), "at $.masterVolume: must be finite"},
        {"master output pan", project("MASTERHWOUT 0 0 1 1e17 0 0 0"), "at $.masterHWOuts[0].pan: is outside"},
        {"marker", project("MARKER 1 -inf a"), "at $.markers[0].position: must be finite"},
        {"tempo point bpm zero", project("<TEMPOENVEX\nPT 0 120\nPT 1 0\n>"),
         "at $.tempoEnvelope[1].bpm: must be greater than zero"},
        {"tempo point infinite bpm", project("<TEMPOENVEX\nPT 0 inf\n>"), "at $.tempoEnvelope[0].bpm: must be finite"},
        {"track pan", project(track("VOLPAN 1 1e17")), "at $.tracks[0].pan: is outside"},
        {"pan law gain", project(track("VOLPAN 1 0 nan")), ""},  // NaN leaves the gain absent: passes
        {"wet of the third plug-in", project(track("<FXCHAIN\n<VST a\n>\n<VST b\n>\n<VST c\n>\nWET inf\n>")),
         "at $.tracks[0].fxWets[2]: must be finite"},
        {"mute envelope value", project(track("TEMPO 1\n<MUTEENV\nPT 0 1\nPT 1 nan\n>")),
         "at $.tracks[0].muteEnvelope[1].value: must be finite"},
        {"pan envelope value", project(track("<PANENV2\nPT 0 1e17\n>")),
         "at $.tracks[0].panEnvBalance[0].value: is outside"},
        {"parameter envelope", project(track("<FXCHAIN\n<VST a\n>\n<VST b\n>\n<PARMENV 3\nPT inf 0\n>\n>")),
         "at $.tracks[0].fxParmEnvs[1][3][0].position: must be finite"},
        {"receive envelope", project(track("AUXRECV 0 0 1 0\nAUXRECV 0 0 1 0\n<AUXPANENV\nPT 0 1e17\n>")),
         "at $.tracks[0].auxRecvs[1].panEnvelope[0].value: is outside"},
        {"second track's item", project(track("") + "\n" + item("POSITION 9.7e12")),
         "at $.tracks[1].items[0].position: is outside the supported conversion range"},
        {"item pan", project(item("VOLPAN 1 inf")), "at $.tracks[0].items[0].pan: must be finite"},
        {"fade shape after its time", project(item("FADEIN 1 0.1 0 0 0 1e19")),
         "at $.tracks[0].items[0].fadeIn.shape: is outside"},
        {"MIDI offset in quarter notes", project(item("SOFFS 0 1e13")), "at $.tracks[0].items[0].midiSoffsQN"},
        {"second take's pan", project(item("TAKE\nVOLPAN 1 -inf")), "at $.tracks[0].items[0].takes[1].pan"},
    };
    expectLoadsOrInvalidNumbers(cases);
}

// A value passes where its magnitude is at most 2^63 over its scale, and the
// checks fail in their order at the first value past that, or not finite: here
// pans (of scale 100) of a track, an item and a take, written with every digit,
// on either side of the edge and at it.
TEST(RPPInputValidation, ValuesAtTheEdgeOfTheRangePassAndThoseBeyondFail) {
    // 2^63 is exact as a double. The quotient rounds to 92233720368547760, since doubles of this
    // size lie 16 apart.
    const double edge = 9223372036854775808.0 / 100.0;
    const auto written = [](double value) {
        char text[40];
        // Seventeen significant digits bring any double back unchanged, so the parser sees the
        // very value meant here. Fewer digits could move a value across the edge. Sign, digits,
        // point and exponent fit well within 40 characters.
        std::snprintf(text, sizeof text, "%.17g", value);
        return std::string(text);
    };
    // The next double above the edge, 92233720368547776.
    const std::string past = written(std::nextafter(edge, HUGE_VAL));
    // The direction must be -HUGE_VAL: a step from the negative edge towards +HUGE_VAL would go
    // nearer to zero and stay in range.
    const std::string pastBelow = written(std::nextafter(-edge, -HUGE_VAL));
    // Infinity and NaN are expected to be reported as not finite, never as outside the range, so
    // finiteness has to be tested first.
    const NumberCase cases[] = {
        {"track pan at the edge", project(track("VOLPAN 1 " + written(edge))), ""},
        {"track pan at the edge below zero", project(track("VOLPAN 1 " + written(-edge))), ""},
        {"track pan just past the edge", project(track("VOLPAN 1 " + past)), "at $.tracks[0].pan: is outside"},
        {"track pan just past the edge below zero", project(track("VOLPAN 1 " + pastBelow)),
         "at $.tracks[0].pan: is outside"},
        {"track pan not a number", project(track("VOLPAN 1 nan")), "at $.tracks[0].pan: must be finite"},
        {"item pan at the edge", project(item("VOLPAN 1 " + written(-edge))), ""},
        {"item pan just past the edge", project(item("VOLPAN 1 " + past)), "at $.tracks[0].items[0].pan: is outside"},
        {"item pan infinite below zero", project(item("VOLPAN 1 -inf")), "at $.tracks[0].items[0].pan: must be finite"},
        {"take pan just past the edge", project(item("TAKE\nVOLPAN 1 " + pastBelow)),
         "at $.tracks[0].items[0].takes[1].pan: is outside"},
        {"take pan at the edge", project(item("TAKE\nVOLPAN 1 " + written(edge))), ""},
    };
    expectLoadsOrInvalidNumbers(cases);
}

// Values the document cannot hold are named as the file holds them, by line,
// before any conversion could fail on them with a path of the document.
TEST(RPPInputValidation, UnsupportedValuesAreNamedByTheirLine) {
    const std::string midi = "<SOURCE MIDI\nHASDATA 1 960 QN\n";
    struct Case { const char* name; std::string text; std::string wantMessage; };
    const Case cases[] = {
        {"sample rate 0", project("SAMPLERATE 0 0 0\nTEMPO 120"),
         "The REAPER project holds a value the conversion cannot carry at line 2: \"SAMPLERATE 0 0 0\" "
         "(sample rate 0; a sample rate must be at least 1 Hz)."},
        {"negative sample rate", project("SAMPLERATE -48000"), "at line 2: \"SAMPLERATE -48000\" (sample rate -48000;"},
        {"note velocity", project(item(midi + "E 0 90 3c 64\nE 240 80 3c 00\nE 0 90 3c ff\n>")),
         "at line 8: \"E 0 90 3c ff\" (MIDI note velocity 255; MIDI data values are 0 to 127)."},
        {"note number", project(item(midi + "E 0 90 80 40\n>")), "at line 6: \"E 0 90 80 40\" (MIDI note number 128;"},
        {"controller value", project(item(midi + "E 0 b0 07 100\n>")), "(MIDI controller value 256;"},
        {"pitch bend", project(item(midi + "E 0 e0 00 80\n>")), "(MIDI pitch bend byte 128;"},
        {"the first of two", project("SAMPLERATE 0\n" + item(midi + "E 0 90 3c ff\n>")), "at line 2:"},
        // Bytes the conversion does not carry are no reason to refuse a project.
        {"release velocity", project(item(midi + "E 0 90 3c 40\nE 10 80 3c ff\n>")), ""},
        {"program change second byte", project(item(midi + "E 0 c0 05 ff\n>")), ""},
        // No channel message: its bytes make no note (a build with assertions checks the key).
        {"system message with a byte past 127", project(item(midi + "E 0 f0 c8 00\n>")), ""},
        {"status below 0x80 with a byte past 127", project(item(midi + "E 0 05 c8 00\n>")), ""},
        {"a take that does not play", project(item("TAKE\n" + midi + "E 0 90 3c ff\n>\nTAKE SEL")), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            loadRPPProjectFromText(c.text);
            // As in expectLoadsOrInvalidNumbers, success is accepted only where no message is
            // wanted. The type caught differs, so a value reported as an invalid number would fail
            // here.
            EXPECT_TRUE(c.wantMessage.empty()) << "no error";
        } catch (const RPPInputValidation::UnsupportedValue& e) {
            EXPECT_FALSE(c.wantMessage.empty()) << e.what();
            EXPECT_THAT(e.what(), HasSubstr(c.wantMessage));
            EXPECT_EQ(e.code, RPPReadError::Code::unsupportedValue);
        }
    }

    // The loader of a file names it.
    const auto file = std::filesystem::path(VANTREL_BINARY_DIR) / "rpp-loader-test" / "rate.rpp";
    PlatformFileIO::writeDurably(project("SAMPLERATE 0"), file);
    try {
        loadRPPProject(file);
        // FAIL returns from the test at once, so this line also guards against a load that
        // succeeds without a word.
        FAIL() << "no error";
    } catch (const RPPInputValidation::UnsupportedValue& e) {
        // The whole message is compared, since the path goes into the middle of the sentence that
        // a load from text gives without it.
        EXPECT_EQ(std::string(e.what()), "The REAPER project " + file.string() +
                                             " holds a value the conversion cannot carry at line 2: \"SAMPLERATE 0\" "
                                             "(sample rate 0; a sample rate must be at least 1 Hz).");
    }
}

TEST(RPPInputValidation, TimeRangeFollowsTheFastestTempo) {
    // 120 bpm gives 1,920,000 ticks per second, more than the sample rate.
    const double limit = 9223372036854775808.0 / 1920000.0;
    // The limit is about 4.8e12 seconds. Whatever is passed as before is placed ahead of the
    // track, inside the project.
    const auto at = [](double seconds, std::string before = "") {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.17g", seconds);
        return project(before + item(std::string("POSITION ") + buffer));
    };
    // The factor 0.999 keeps clear of rounding at the limit itself.
    EXPECT_NO_THROW(loadRPPProjectFromText(at(limit * 0.999)));
    EXPECT_THROW(loadRPPProjectFromText(at(limit * 2)), RPPInputValidation::InvalidNumber);
    // A faster tempo point narrows the range; an infinite one does not widen it.
    EXPECT_THROW(loadRPPProjectFromText(at(limit * 0.999, "<TEMPOENVEX\nPT 0 240\n>\n")),
                 RPPInputValidation::InvalidNumber);
    // The marker at 1e13 lies beyond the limit for 120 bpm. Had the infinite tempo been taken into
    // the range, the limit would no longer follow from a finite tempo. The path also shows that
    // markers are checked before tempo points, because the infinite bpm would be an error of its
    // own.
    try {
        loadRPPProjectFromText(project("MARKER 1 1e13 a\n<TEMPOENVEX\nPT 0 inf\n>"));
        FAIL() << "no error";
    } catch (const RPPInputValidation::InvalidNumber& e) {
        EXPECT_EQ(e.path, "$.markers[0].position");
    }
    // The text's SAMPLERATE 0 is refused by line (UnsupportedValuesAreNamedByTheirLine);
    // the range checks themselves still cope with a rate of 0.
    RPPProject rateZero = parseRPPProject(project(""));
    // Set on the parsed project directly, since no text with this rate gets through the loader.
    rateZero.sampleRate = 0;
    // With no sample rate to go by, the ticks of the default 120 bpm still give a usable range.
    EXPECT_NO_THROW(RPPInputValidation::validate(rateZero));
}

TEST(RPPProjectLoader, MalformedTextNeverCrashes) {
    std::string deep = "<REAPER_PROJECT 0.1 v\n<TRACK\n<ITEM\n";
    for (int i = 0; i < 100; ++i) deep += "  <SOURCE SECTION\n";
    // Chunks of an unknown name have no depth limit. A reader that called itself once per level
    // could run out of stack on 200000 of them.
    std::string deepSkipped = "<REAPER_PROJECT 0.1 v\n";
    for (int i = 0; i < 200000; ++i) deepSkipped += "<X\n";

    struct Case { const char* name; std::string text; std::string wantMessage; };
    const Case cases[] = {
        {"invalid UTF-8", "<REAPER_PROJECT 0.1 v\nNAME \"caf\xE9\"\n>",
         "The RPP project is not valid UTF-8 text. The first ill-formed byte is at line 2:10 (byte 31)."},
        {"UTF-16 with its byte-order mark", std::string("\xFF\xFE<\0R\0", 6), "not valid UTF-8 text"},
        {"surrogate encoded in UTF-8", "\r\nab\xED\xA0\x80", "at line 2:3 (byte 4)"},
        {"sources nested too deep", deep, "nests media sources deeper than 64 levels at line 69:3."},
        {"unterminated chunks", "<REAPER_PROJECT 0.1 v\n<TRACK\n<ITEM\n<SOURCE WAVE\nFILE a.wav", ""},
        {"deep nesting of skipped chunks", deepSkipped, ""},
        {"huge numbers", project("SAMPLERATE 99999999999999999999999\nTEMPO 1e99999"),
         "Invalid Reaper project value at $.tempo: must be finite"},
        {"stray closing lines", ">\n>\n" + project(">\n>") + ">\n", ""},
        {"empty text", "", "The file holds no REAPER project: no line begins with \"<REAPER_PROJECT\"."},
        {"another kind of text", "<?xml version=\"1.0\"?>\n<Session>\n", "holds no REAPER project"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            loadRPPProjectFromText(c.text);
            EXPECT_TRUE(c.wantMessage.empty()) << "no error";
        } catch (const RPPReadError& e) {
            EXPECT_FALSE(c.wantMessage.empty()) << e.what();
            EXPECT_THAT(e.what(), HasSubstr(c.wantMessage));
        }
    }
    // An empty file reads as bytes with no storage at all (a null pointer), which
    // no search of the text may be handed.
    try {
        loadRPPProjectFromBytes(std::span<const std::byte>());
        FAIL() << "no error";
    } catch (const RPPReadError& e) {
        EXPECT_THAT(e.what(), HasSubstr("The file holds no REAPER project"));
    }
}

// Texts whose only separator is LF are cut at LFs alone; any other separator,
// even one line of it far into the text, must still end lines as before.
TEST(RPPProjectLoader, EveryLineSeparatorEndsLinesAlike) {
    std::vector<std::string> lines = {"<REAPER_PROJECT 0.1 \"7.0\"", "TEMPO 90", "<TRACK {T}", "NAME \"Lead\""};
    for (int i = 0; i < 300; ++i) {
        // The names hold non-ASCII text on purpose. The dash is E2 80 93, and the line and
        // paragraph separators are E2 80 A8 and E2 80 A9, so a search that looked only at the
        // first two bytes would cut the name.
        lines.insert(lines.end(), {"<ITEM", "POSITION " + std::to_string(i), "LENGTH 1", "NAME \"Caf\xC3\xA9 \xE2\x80\x93\"", ">"});
    }
    lines.insert(lines.end(), {">", ">"});
    // Puts separator after each line except the one at index oddLine, counted from 0, which gets
    // odd instead.
    const auto joined = [&](const std::string& separator, std::size_t oddLine, const std::string& odd) {
        std::string text;
        for (std::size_t k = 0; k < lines.size(); ++k) text += lines[k] + (k == oddLine ? odd : separator);
        return text;
    };
    // Here odd equals the separator, so this is the plain LF text that the other forms are
    // measured against.
    const RPPProject want = parseRPPProject(joined("\n", 0, "\n"));
    ASSERT_EQ(want.tracks.size(), 1u);
    ASSERT_EQ(want.tracks[0].items.size(), 300u);
    EXPECT_EQ(want.tracks[0].items[299].position, 299.0);
    struct Case { const char* name; std::string text; };
    const std::size_t late = lines.size() - 10;  // past the first blocks of the text
    const Case cases[] = {
        {"CR LF", joined("\r\n", 0, "\r\n")},
        {"CR", joined("\r", 0, "\r")},
        {"one CR far into the text", joined("\n", late, "\r")},
        {"one next-line far into the text", joined("\n", late, "\xC2\x85")},
        {"one line separator far into the text", joined("\n", late, "\xE2\x80\xA8")},
        {"one paragraph separator far into the text", joined("\n", late, "\xE2\x80\xA9")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseRPPProject(c.text), want);
    }
    // The same line without its separator runs into the next one.
    auto joinedLines = joined("\n", late, "");
    // There are 4 + 300 * 5 + 2 = 1506 lines, so late is 1496, the LENGTH line of the item at
    // position 298. Without a separator it becomes "LENGTH 1NAME ...", and the item loses its name
    // line. This shows that the comparisons above would notice a missed separator.
    EXPECT_NE(parseRPPProject(joinedLines), want);
}

TEST(RPPProjectLoader, FilesAndCancellation) {
    const auto folder = std::filesystem::path(VANTREL_BINARY_DIR) / "rpp-loader-test";
    std::filesystem::create_directories(folder);
    const auto file = folder / "bom.rpp";
    PlatformFileIO::writeDurably(std::string_view("\xEF\xBB\xBF<REAPER_PROJECT 0.1 \"7.0\"\r\nTEMPO 90\r\n>\r\n"), file);
    EXPECT_EQ(loadRPPProject(file).tempo, 90.0);  // a byte-order mark does not hide the header

    try {
        loadRPPProject(folder / "missing.rpp");
        FAIL() << "no error";
    } catch (const PlatformFileIO::Failure& e) {
        // A file that cannot be read is reported by the file layer's own exception, which the
        // loader lets through unchanged.
        EXPECT_THAT(e.what(), HasSubstr("Could not read file: "));
    }

    ConversionCancellationToken token;
    token.cancel();
    // The file does not exist, yet cancellation is what is reported: the token is tested before
    // the file is read.
    EXPECT_THROW(loadRPPProject(folder / "missing.rpp", &token), ConversionCancellationError);
    EXPECT_THROW(RPPReader::parseRPPText("", &token), ConversionCancellationError);  // line 0 is tested
    std::string text = project("");
    for (int i = 0; i < 300; ++i) text += "x\n";
    EXPECT_THROW(RPPReader::parseRPPText(text, &token), ConversionCancellationError);
    // The same text parses without a token, so the exception above came from the token and not
    // from the lines after the project's end.
    EXPECT_NO_THROW(RPPReader::parseRPPText(text));
    // The range checks run after the parse and test the token too.
    const RPPProject tracks = RPPReader::parseRPPText(project("<TRACK\n>\n<TRACK\n>"));
    ASSERT_EQ(tracks.tracks.size(), 2u);
    // The project was parsed without the token, so this exception can come only from validate.
    EXPECT_THROW(RPPInputValidation::validate(tracks, &token), ConversionCancellationError);
    EXPECT_NO_THROW(RPPInputValidation::validate(tracks));
}

TEST(RPPInspection, CountsAndJSON) {
    // The raw string ends with a newline, so the track that is appended starts on a line of its
    // own.
    const auto text = project(R"(TIMEMODE 1 5 -1 30 0
MARKER 1 0 intro
MARKER 2 1 "" 1
MARKER 2 3 "" 1
<TEMPOENVEX
PT 0 120
>
)" + track("<ITEM\n<SOURCE MIDI\n>\n>\n<ITEM\n<SOURCE VIDEO\nFILE a.mp4\n>\n>\n<ITEM\n<SOURCE WAVE\nFILE a.wav\n>\n>"));
    const auto inspection = inspectRPPProject(loadRPPProjectFromText(text));
    // The version loses the quotes that the parsed project keeps. Both MARKER 2 lines count,
    // though they share a number, which makes 3 markers.
    const RPPInspection want{.reaperVersion = "7.0", .sampleRate = 48000, .frameRatePreset = 5,
                             .frameRateLiteralFPS = 30, .frameRateModeFlag = 0, .trackCount = 1, .itemCount = 3,
                             .audioItemCount = 1, .midiItemCount = 1, .videoItemCount = 1, .markerCount = 3,
                             .tempoPointCount = 1};
    EXPECT_EQ(inspection, want);
    EXPECT_EQ(decodeRPPInspection(encodeRPPInspection(inspection)), inspection);

    const auto empty = inspectRPPProject(parseRPPProject(""));
    const auto json = encodeRPPInspection(empty);
    // Optional values that are not set are left out instead of written as null, here the literal
    // frame rate and the mode flag. The library's default object type sorts its keys, so the text
    // can be compared as a whole.
    EXPECT_EQ(json.dump(), R"({"audioItemCount":0,"format":"RPP","frameRatePreset":5,"itemCount":0,"markerCount":0,)"
                           R"("midiItemCount":0,"reaperVersion":"","sampleRate":48000,"tempoPointCount":0,)"
                           R"("trackCount":0,"videoItemCount":0})");
    auto broken = json;
    // A missing key and a value of the wrong type must both surface as the reader's error, not as
    // an exception of the JSON library.
    broken.erase("trackCount");
    EXPECT_THROW(decodeRPPInspection(broken), RPPReadError);
    broken = json;
    broken["sampleRate"] = "48000";
    EXPECT_THROW(decodeRPPInspection(broken), RPPReadError);
}

}  // namespace
