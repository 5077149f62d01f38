// Damaged and hostile session files through the engine program: each gets a
// clear answer (a refusal naming what is wrong, or a conversion that reports
// what it could not carry), in bounded memory, and never a crash. scripts/
// sanitize.sh runs these with the engine built under AddressSanitizer and
// UBSan, where any report fails the case.
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelEngine/testsupport/EngineProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

// A known false positive of GCC 12: std::operator+(const char*, std::string&&) inlined here "may overlap" in memcpy
// (GCC bug 105651).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using VantrelEngineProtocol::Envelope;
using VantrelEngineProtocol::Object;

std::string textOf(const Object& object, std::string_view key) {
    const auto* value = VantrelEngineProtocol::member(object, key);
    return value && value->asString() ? *value->asString() : std::string();
}

// Every message of the answer, diagnostics first, one a line.
std::string messagesOf(const std::vector<Envelope>& events) {
    std::string text;
    for (const Envelope& event : events) {
        const auto* details = VantrelEngineProtocol::member(event.payload, "details");
        if (event.type == "diagnostic" && details && details->asObject())
            text += textOf(*details->asObject(), "message") + "\n";
    }
    return text;
}

std::string statusOf(const std::vector<Envelope>& events) {
    return events.empty() ? std::string() : textOf(events.back().payload, "status");
}

void writeText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A project of one track on fixed lanes, as REAPER writes one, with the lane
// count given.
std::string fixedLaneProject(const std::string& laneCount) {
    return "<REAPER_PROJECT 0.1 \"7.0\" 1700000000\n"
           "  <TRACK\n"
           "    NAME Lanes\n"
           "    FREEMODE 2\n"
           "    ITEMLANES " + laneCount + "\n"
           "    <ITEM\n"
           "      POSITION 0\n"
           "      LENGTH 1\n"
           "      <SOURCE WAVE\n"
           "        FILE \"a.wav\"\n"
           "      >\n"
           "    >\n"
           "  >\n"
           ">\n";
}

// A track on its own and a folder child, both sending to the master or parent
// from channel 2^63 on.
std::string hugeParentChannelProject() {
    return "<REAPER_PROJECT 0.1 \"7.0\" 1700000000\n"
           "  <TRACK\n    NAME Alone\n    MAINSEND 1 9223372036854775807\n  >\n"
           "  <TRACK\n    NAME Folder\n    ISBUS 1 1\n  >\n"
           "  <TRACK\n    NAME Child\n    ISBUS 2 -9223372036854775808\n    MAINSEND 1 9223372036854775807\n  >\n"
           ">\n";
}

// A MIDI item looping a one-beat source over two seconds, at a tempo given by the
// project's TEMPO line and, when `tempoPoint` is not empty, by a tempo envelope point
// one second in: at a billion beats a minute the two seconds hold billions of cycles.
std::string loopedMIDIProject(const std::string& tempo, const std::string& tempoPoint = "") {
    std::string text = "<REAPER_PROJECT 0.1 \"7.0\" 1700000000\n"
                       "  TEMPO " + tempo + " 4 4\n";
    if (!tempoPoint.empty())
        text += "  <TEMPOENVEX\n    ACT 1 -1\n    PT 0 120 1\n    PT 1 " + tempoPoint + " 1\n  >\n";
    return text + "  <TRACK\n"
                  "    NAME Keys\n"
                  "    <ITEM\n"
                  "      POSITION 0\n"
                  "      LENGTH 2\n"
                  "      LOOP 1\n"
                  "      NAME Riff\n"
                  "      <SOURCE MIDI\n"
                  "        HASDATA 1 960 QN\n"
                  "        E 0 90 3c 60\n"
                  "        E 480 80 3c 00\n"
                  "        E 480 b0 7b 00\n"
                  "      >\n"
                  "    >\n"
                  "  >\n"
                  ">\n";
}

// The Cubase project whose MIDI event sub-chunk carries an owner size of
// 7F FF FF FF FF FF FF FF: the field sits at a fixed place in the real file.
constexpr const char* kGreezy = "grand-criteria-of-excellence-jazz__5x-Greezy_Multitrack.cpr";
constexpr std::size_t kGreezyMIDIRecordSizeAt = 31843;  // the first ScAr record of a MIDI event frame
const std::string kGreezyMIDIRecordSize("\0\0\0\0\0\0\x01\x68", 8);  // 360 bytes, big-endian

struct Case {
    const char* name;
    const char* fileName;
    std::function<void(const fs::path&)> write;
    const char* type;  // "inspect", or "convert" to the target beside the source
    const char* status;
    std::vector<std::string> wantInMessages;
    const char* targetName = "out.rpp";
};

TEST(EngineHostileSession, EachHostileSessionGetsAClearAnswerInBoundedMemory) {
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder files;
    const auto sparse = [](std::uintmax_t bytes) {
        return [bytes](const fs::path& file) {
            writeText(file, "");
            fs::resize_file(file, bytes);
        };
    };
    const auto text = [](std::string content) {
        return [content](const fs::path& file) { writeText(file, content); };
    };
    const std::vector<Case> cases = {
        {"an empty REAPER project", "empty.rpp", text(""), "inspect", "failed", {"no REAPER project"}},
        // The import's report of these is pinned where the project is converted
        // (RPPSmallProjectTests); here the engine reads them whole, in bounded memory.
        {"a million fixed lanes", "lanes.rpp", text(fixedLaneProject("1000000")), "inspect", "succeeded", {}},
        {"2^63-1 fixed lanes", "lanes.rpp", text(fixedLaneProject("9223372036854775807")), "inspect", "succeeded", {}},
        {"parent channel 2^63-1", "channels.rpp", text(hugeParentChannelProject()), "inspect", "succeeded", {}},
        {"2 GiB of zeros named as a Pro Tools session", "zeros.ptx", sparse(2ull << 30), "inspect", "failed",
         {"is not a Pro Tools session: it begins with the byte 0x00, not 0x03."}},
        {"2 GiB of zeros named as a Cubase project", "zeros.cpr", sparse(2ull << 30), "inspect", "failed",
         {"is not a Cubase or Nuendo project"}},
        {"2 GiB of zeros named as a REAPER project", "zeros.rpp", sparse(2ull << 30), "inspect", "failed",
         {"is not a REAPER project"}},
        // Refused at the count of its cycles, before one is unrolled (and before the
        // missing template pack would stop the write).
        {"a looped MIDI item at a billion beats a minute", "fast.rpp", text(loopedMIDIProject("1e9")), "convert",
         "failed", {"MIDI clip 'Riff' on track 'Keys' cannot be written to Cubase/Nuendo: with its loop, loops add ",
                    "parts to the project; at most 65536 are allowed."}, "out.cpr"},
        {"a looped MIDI item under a tempo point of a billion", "point.rpp", text(loopedMIDIProject("120", "1e9")),
         "convert", "failed", {"MIDI clip 'Riff' on track 'Keys' cannot be written to Cubase/Nuendo", "at most"},
         "out.cpr"},
    };

    EngineProcess engine({"--internal-protocol-v1"}, home.path);
    // A build under AddressSanitizer reserves terabytes of address space, so
    // the limit only holds for the plain build.
    const bool sanitized = std::getenv("VANTREL_SANITIZED_ENGINE") != nullptr;
    if (!sanitized) engine.limitMemoryToCurrentPlus(std::uint64_t{100} << 20);
    int request = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = files.path / std::to_string(++request);
        fs::create_directories(folder);
        const fs::path source = folder / c.fileName;
        c.write(source);
        const fs::path target = folder / c.targetName;
        std::string payload = R"({"sourcePath":")" + source.string() + "\"";
        if (std::string_view(c.type) == "convert")
            payload += R"(,"targetPath":")" + target.string() + R"(","optionsVersion":1,"options":{})";
        const std::string id = "h" + std::to_string(request);
        engine.sendLine(requestLine(id, c.type, payload + "}"));
        const std::vector<Envelope> events = engine.readUntilResult(id);
        EXPECT_EQ(statusOf(events), c.status) << messagesOf(events);
        for (const std::string& want : c.wantInMessages) EXPECT_THAT(messagesOf(events), HasSubstr(want));
        if (std::string_view(c.status) == "failed") { EXPECT_FALSE(fs::exists(target)); }
    }
    engine.closeInput();
    EXPECT_EQ(engine.waitForExit(), 0);
}

// The real Cubase project with the owner size of one MIDI event record set to
// the largest signed 64-bit value: refused or read without that record, never
// an overflow.
TEST(EngineHostileSession, ACubaseMIDIRecordOfTheLargestSizeIsAnsweredClearly) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    std::string bytes = readBytes(SharedFixtures::corpusFile("cpr", kGreezy));
    ASSERT_GT(bytes.size(), kGreezyMIDIRecordSizeAt + 8);
    ASSERT_EQ(bytes.substr(kGreezyMIDIRecordSizeAt, 8), kGreezyMIDIRecordSize) << "the fixture changed";
    bytes.replace(kGreezyMIDIRecordSizeAt, 8, std::string("\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8));
    const fs::path source = home.path / "Greezy.cpr";
    writeText(source, bytes);

    EngineProcess engine({"--internal-protocol-v1"}, home.path);
    engine.sendLine(requestLine("g1", "convert",
                                R"({"sourcePath":")" + source.string() + R"(","targetPath":")" +
                                    (home.path / "Greezy.rpp").string() + R"(","optionsVersion":1,"options":{}})"));
    const std::vector<Envelope> events = engine.readUntilResult("g1");
    EXPECT_THAT(messagesOf(events), HasSubstr("exceeds MIDI event frame")) << statusOf(events);
    engine.closeInput();
    EXPECT_EQ(engine.waitForExit(), 0);
}

}  // namespace
