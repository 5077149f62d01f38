/*
 * Builds small RIFF, RF64 and AIFF files byte by byte and checks which media key and which channel
 * mapping the probe reads from them. The helpers nest: an identifier goes into a chunk body,
 * chunks go into a file, and the fixture writes that file to a folder of its own. Most identifiers
 * count upwards from a start byte, so an expected key shows directly which chunk it was taken
 * from.
 */
#include "VantrelMediaCore/PTXSourceAudioProbe.h"

#include "VantrelCore/Platform/UUIDText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// A known false positive of GCC 12: std::operator+(const char*, std::string&&) inlined here "may overlap" in memcpy
// (GCC bug 105651).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

void putU32(Bytes& out, std::uint32_t v, bool bigEndian) {
    for (int i = 0; i < 4; ++i) {
        // The shift picks the byte to emit. For 0x01020304 the first byte is 01 in big-endian
        // order (shift 24) and 04 in little-endian order (shift 0).
        const int shift = bigEndian ? (3 - i) * 8 : i * 8;
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

// The size argument lets a header claim a length that differs from the body. The pad byte follows
// an odd body but is not counted: 7 bytes give a size field of 7 and a chunk of 16 bytes.
Bytes chunk(const std::string& id, const Bytes& body, bool bigEndian = false, std::optional<std::uint32_t> size = {}) {
    Bytes out(id.begin(), id.end());
    putU32(out, size.value_or(static_cast<std::uint32_t>(body.size())), bigEndian);
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2 != 0) out.push_back(0);
    return out;
}

Bytes file(const std::string& magic, const std::string& form, const std::vector<Bytes>& chunks, bool bigEndian = false) {
    Bytes out(magic.begin(), magic.end());
    // Starts at 4 for the form type, which the size field covers along with the chunks. The magic
    // and the size field itself are not counted.
    std::size_t size = 4;
    for (const auto& c : chunks) size += c.size();
    putU32(out, static_cast<std::uint32_t>(size), bigEndian);
    out.insert(out.end(), form.begin(), form.end());
    for (const auto& c : chunks) out.insert(out.end(), c.begin(), c.end());
    return out;
}

// A UMID: the label prefix, then `material` at bytes 16 to 23.
Bytes umid(std::uint8_t material) {
    Bytes out{0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x0F, 0x00, 0x13, 0x00, 0x00, 0x00};
    // A start byte of 0x40 gives 40 to 47, while 0 gives eight zero bytes, the case of an unset
    // material number.
    for (int i = 0; i < 8; ++i) out.push_back(material == 0 ? 0 : static_cast<std::uint8_t>(material + i));
    // The last 8 bytes are a fixed 0x55, so a key read from the wrong offset would not match the
    // expected text.
    out.resize(32, 0x55);
    return out;
}

// The identity fills the last 8 of the 20 bytes: 0xA0 gives A0 to A7, and 0 leaves them zero.
Bytes regn(std::uint8_t identity) {
    Bytes out(20, 0);
    out[11] = 0x2A;
    for (int i = 12; i < 20; ++i) out[i] = identity == 0 ? 0 : static_cast<std::uint8_t>(identity + i - 12);
    return out;
}

Bytes bext(const Bytes& umidBytes, std::size_t size = 602) {
    Bytes out(size, 0);
    std::copy(umidBytes.begin(), umidBytes.end(), out.begin() + 348);
    return out;
}

class PTXSourceAudioProbeTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so every test gets its own folder name
    // and concurrent runs do not collide.
    fs::path folder = fs::temp_directory_path() / ("ptx-audio-probe-" + UUIDText::generate());
    void SetUp() override { fs::create_directories(folder); }
    void TearDown() override { fs::remove_all(folder); }
    fs::path write(const std::string& name, const Bytes& bytes) {
        const auto path = folder / name;
        // The temporary stream is closed at the end of this statement, so the bytes are on file
        // before the probe opens the path.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
        return path;
    }
};

TEST_F(PTXSourceAudioProbeTest, MediaKeysFromEachSource) {
    const Bytes data = chunk("data", Bytes(6, 0));
    struct Case {
        const char* name;
        Bytes file;
        std::optional<std::string> key;
    };
    // The regn chunk stands last in the first case, so the probe has to continue past a usable
    // bext UMID and the audio data. A data size of 0xFFFFFFFF gives no position for the next
    // chunk, so the umid chunk behind it is not reached.
    const Case cases[] = {
        {"regn identity wins over an earlier bext UMID",
         file("RIFF", "WAVE", {chunk("bext", bext(umid(0x10))), data, chunk("regn", regn(0xA0))}), "a0a1a2a3a4a5a6a7"},
        {"zero umid material falls back to the bext UMID",
         file("RIFF", "WAVE", {chunk("umid", umid(0)), chunk("bext", bext(umid(0x30)))}), "3031323334353637"},
        {"bext of 379 bytes is not looked at", file("RIFF", "WAVE", {chunk("bext", bext(umid(0x30), 379))}), std::nullopt},
        {"odd-sized chunk is padded before the umid chunk",
         file("RIFF", "WAVE", {chunk("junk", Bytes(7, 1)), chunk("umid", umid(0x40))}), "4041424344454647"},
        {"RF64 with a 0xFFFFFFFF data size ends the walk",
         file("RF64", "WAVE", {chunk("data", Bytes(4, 0), false, 0xFFFFFFFFu), chunk("umid", umid(0x40))}), std::nullopt},
        {"AIFF UMID", file("FORM", "AIFF", {chunk("COMM", Bytes(18, 0), true), chunk("umid", umid(0x50), true)}, true),
         "5051525354555657"},
        // Many recorders leave the material number zero: such a key would tie every file to every entry.
        {"AIFF UMID with a zero material number is no key",
         file("FORM", "AIFF", {chunk("umid", umid(0), true)}, true), std::nullopt},
        {"zero regn identity is no key", file("RIFF", "WAVE", {chunk("regn", regn(0))}), std::nullopt},
        {"RIFX is not read", file("RIFX", "WAVE", {chunk("umid", umid(0x40))}), std::nullopt},
        {"shorter than a header", Bytes{'R', 'I', 'F', 'F', 0}, std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter gives each case a new file. The AIFF cases are named .wav too, so the format
        // must be recognised from the contents.
        EXPECT_EQ(PTXSourceAudioProbe::readMediaKey(write("f" + std::to_string(n++) + ".wav", c.file)), c.key);
    }
    // A file that cannot be opened gives nullopt, just like one without a key.
    EXPECT_EQ(PTXSourceAudioProbe::readMediaKey(folder / "missing.wav"), std::nullopt);
}

TEST_F(PTXSourceAudioProbeTest, ChannelIndicesComeFromIXMLBeforeTheAudioData) {
    const std::string ixml =
        "<BWFXML><TRACK_LIST><TRACK>\n  <CHANNEL_INDEX>1</CHANNEL_INDEX>\n<INTERLEAVE_INDEX>2</INTERLEAVE_INDEX>"
        "</TRACK><TRACK><CHANNEL_INDEX>2</CHANNEL_INDEX><INTERLEAVE_INDEX>1</INTERLEAVE_INDEX></TRACK></TRACK_LIST>";
    const Bytes ixmlBody(ixml.begin(), ixml.end());
    const auto before = write("before.wav", file("RIFF", "WAVE", {chunk("iXML", ixmlBody), chunk("data", Bytes(4, 0))}));
    const auto after = write("after.wav", file("RIFF", "WAVE", {chunk("data", Bytes(4, 0)), chunk("iXML", ixmlBody)}));
    // The map runs from channel index to interleave index. The two tracks are crossed, so a
    // mapping that swapped or ignored either value per track would still have to produce 1 to 2
    // and 2 to 1.
    EXPECT_EQ(PTXSourceAudioProbe::probeRIFFChannelIndex(before), (std::map<std::int64_t, std::int64_t>{{1, 2}, {2, 1}}));
    EXPECT_EQ(PTXSourceAudioProbe::probeRIFFChannelIndex(after), std::nullopt);
    // The byte 0xFF cannot occur in valid UTF-8, so this chunk is rejected as text.
    const Bytes invalid{'<', 'T', 0xFF, '>'};
    EXPECT_EQ(PTXSourceAudioProbe::probeRIFFChannelIndex(write("bad.wav", file("RIFF", "WAVE", {chunk("iXML", invalid)}))),
              std::nullopt);
}

TEST(PTXSourceAudioProbeIXML, LaterTrackReplacesAndOverflowIsSkipped) {
    // The second track repeats channel 1 and its 3 replaces the 1. The third index has 20 digits,
    // beyond the 64-bit maximum of about 9.2e18, so that track is dropped without spoiling the
    // rest. The missing closing tags do not matter.
    EXPECT_EQ(PTXSourceAudioProbe::parseIXMLChannelIndices(
                  "<TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX><INTERLEAVE_INDEX>1</INTERLEAVE_INDEX>"
                  "<TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX><INTERLEAVE_INDEX>3</INTERLEAVE_INDEX>"
                  "<TRACK><CHANNEL_INDEX>99999999999999999999</CHANNEL_INDEX><INTERLEAVE_INDEX>1</INTERLEAVE_INDEX>"),
              (std::map<std::int64_t, std::int64_t>{{1, 3}}));
    // A text without any pair gives nullopt, not an empty map.
    EXPECT_EQ(PTXSourceAudioProbe::parseIXMLChannelIndices("<TRACK></TRACK>"), std::nullopt);
}

}  // namespace
