/*
 * Runs the engine program on a small REAPER project whose media has moved and checks which
 * candidate files "relinkPreview" lists for each item. The helpers write the project and WAV files
 * under a temporary folder, build the request's JSON and flatten the result envelope into name and
 * path pairs, which the test compares as a whole. Two requests go to the same engine process over
 * one file tree, so that tree has to be complete before the first is sent.
 */
#include "VantrelEngine/testsupport/EngineProcess.h"
#include "VantrelEngineProtocol/EngineProtocolCodec.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using VantrelEngineProtocol::Envelope;
using VantrelEngineProtocol::Object;
using VantrelEngineProtocol::Value;

// A mono 16-bit PCM WAV file of `frames` silent frames.
void writeWave(const fs::path& file, std::uint32_t frames) {
    fs::create_directories(file.parent_path());
    // Appends the lowest `bytes` bytes, least significant first, as RIFF requires whatever the
    // host's byte order: 48'000 (0xBB80) in 4 bytes becomes 80 BB 00 00.
    const auto le = [](std::string& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    std::string bytes = "RIFF";
    // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the fmt chunk and 8 for
    // the data header make 36, plus 2 bytes per frame. 480 frames give 996 in a file of 1004
    // bytes.
    le(bytes, 36 + frames * 2, 4);
    bytes += "WAVEfmt ";
    le(bytes, 16, 4);
    le(bytes, 1, 2);       // PCM
    le(bytes, 1, 2);       // mono
    le(bytes, 48'000, 4);  // rate
    le(bytes, 96'000, 4);  // bytes per second
    le(bytes, 2, 2);       // block align
    le(bytes, 16, 2);      // bits
    bytes += "data";
    le(bytes, frames * 2, 4);
    bytes.append(frames * 2, '\0');
    // The temporary stream closes at the end of this statement, so the file is fully written
    // before the engine looks for it.
    std::ofstream(file, std::ios::binary) << bytes;
}

// A project whose two items play "Take1.wav" and "Gone.wav" from an "Audio Files" folder that is not there.
fs::path projectWithMovedMedia(const fs::path& folder) {
    std::string text = "<REAPER_PROJECT 0.1 \"6.29/linux\" 1\n  SAMPLERATE 48000 0 0\n  <TRACK\n    NAME \"T\"\n";
    int position = 0;
    for (const char* name : {"Take1.wav", "Gone.wav"}) {
        text += "    <ITEM\n      POSITION " + std::to_string(position++) +
                "\n      LENGTH 1\n      <SOURCE WAVE\n        FILE \"Audio Files/" + name + "\"\n      >\n    >\n";
    }
    text += "  >\n>\n";
    fs::create_directories(folder);
    const fs::path project = folder / "moved.rpp";
    std::ofstream(project, std::ios::binary) << text;
    return project;
}

// Paths and key go into the JSON unescaped, so they must hold no quotes or backslashes. The
// folders /a and /b become "/a","/b"; an empty vector gives [].
std::string relinkPayload(const fs::path& project, const std::vector<fs::path>& folders, const std::string& key,
                          bool matchFormat, bool matchDuration) {
    std::string list;
    for (const fs::path& folder : folders) list += (list.empty() ? "\"" : ",\"") + folder.string() + "\"";
    return R"({"sourcePath":")" + project.string() + R"(","searchFolders":[)" + list + R"(],"matchKey":")" + key +
           R"(","matchFormat":)" + (matchFormat ? "true" : "false") + R"(,"matchDuration":)" +
           (matchDuration ? "true" : "false") + "}";
}

// Each item's name and its candidates' paths, from a relinkPreview result.
std::vector<std::pair<std::string, std::vector<std::string>>> itemsOf(const Envelope& result) {
    std::vector<std::pair<std::string, std::vector<std::string>>> items;
    const Object& details = *result.payload.at("details").asObject();
    for (const Value& item : *details.at("items").asArray()) {
        const Object& fields = *item.asObject();
        std::vector<std::string> paths;
        for (const Value& candidate : *fields.at("candidates").asArray()) {
            const Object& c = *candidate.asObject();
            // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function
            // that returns a value.
            EXPECT_EQ(c.at("matchedByName"), Value(true));
            EXPECT_EQ(c.at("matchedByID"), Value(false));  // REAPER items carry no media identity
            paths.push_back(*c.at("path").asString());
        }
        // An item without candidates is kept with an empty list, and the result's order is
        // preserved, so callers compare order too.
        items.emplace_back(*fields.at("name").asString(), paths);
    }
    return items;
}

TEST(EngineRelinkTest, MovedMediaIsFoundInTheSearchFolders) {
    // Without this, writing to an engine that has already exited would kill the test program
    // instead of failing the write.
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    const fs::path project = projectWithMovedMedia(home.path / "project");
    const fs::path moved = home.path / "moved";
    writeWave(moved / "2024" / "Take1.wav", 480);
    writeWave(moved / "2024" / "take1.wav", 480);        // another file on this file system: the name differs
    writeWave(moved / ".trash" / "Take1.wav", 480);      // hidden folders are not searched
    writeWave(moved / ".Take1.wav", 480);                // nor hidden files
    writeWave(home.path / "elsewhere" / "Take1.wav", 480);
    fs::create_directory_symlink(home.path / "elsewhere", moved / "link");  // a link out of the search folders
    // canonical() needs an existing file and resolves links in the temporary folder's own path.
    const std::string expected = fs::canonical(moved / "2024" / "Take1.wav").string();

    EngineProcess engine({"--internal-protocol-v1"}, home.path);
    engine.sendLine(requestLine("r1", "relinkPreview", relinkPayload(project, {moved}, "name", true, true)));
    const std::vector<Envelope> events = engine.readUntilResult("r1");
    ASSERT_FALSE(events.empty());
    ASSERT_EQ(events.back().payload.at("status"), Value("succeeded"));
    EXPECT_EQ(itemsOf(events.back()), (std::vector<std::pair<std::string, std::vector<std::string>>>{
                                          {"Take1.wav", {expected}}, {"Gone.wav", {}}}));

    // The same folder given twice, once through "..": the file is listed once.
    engine.sendLine(requestLine("r2", "relinkPreview",
                                relinkPayload(project, {moved, moved / "2024" / ".."}, "fileID", false, false)));
    const std::vector<Envelope> second = engine.readUntilResult("r2");
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(itemsOf(second.back()), (std::vector<std::pair<std::string, std::vector<std::string>>>{
                                          {"Take1.wav", {expected}}, {"Gone.wav", {}}}));
    EXPECT_EQ(engine.waitForExit(), 0);
}

}  // namespace
