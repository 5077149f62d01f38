/*
 * Checks the surround panner's saved state, its FX chain and its automation envelopes, mostly
 * against literal expected values. State tests take a base64 template, cut it with splitLines,
 * turn it into bytes with decodeState and compare sizes, fields or single bytes before and after a
 * pan law patch. Envelope tests build lanes with lane, send them through emit and reduce the
 * resulting chain to short strings with envelopes. Positions are samples at 48000 per second, so
 * 48000 appears as time 1 in the output. The templates already hold a pan law of -3.0, which is
 * why tests that expect untouched state lines pass that value.
 */
#include "VantrelRPPWrite/RPPSurroundPannerFXChain.h"
#include "VantrelRPPWrite/RPPSurroundPannerState.h"

#include "VantrelCore/Platform/Base64.h"
#include "VantrelCore/Platform/ByteCursor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

// A known false positive of GCC 12: std::operator+(const char*, std::string&&) inlined here "may overlap" in memcpy
// (GCC bug 105651).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

using namespace RPPSurroundPannerState;
using ::testing::HasSubstr;
using RPPSurroundPannerFXChain::buildSurroundPannerFXChain;
using RPPSurroundPannerFXChain::patchPannerStatePanLaw;
using RPPSurroundPannerFXChain::stripStateWhitespace;
using ::testing::ElementsAre;

// Cuts only at '\n' and returns at least one entry: an empty text gives one empty line, and a text
// ending in '\n' gives an empty last line. Line counts in the tests rely on this.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find('\n', start);
        // For the last line end is npos; npos - start is then a huge count, which substr cuts to
        // what is left of the text.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return lines;
        start = end + 1;
    }
}

// The bytes of a state text: its base64 lines joined and decoded segment by segment.
std::vector<std::byte> decodeState(const std::vector<std::string>& lines) {
    // The line breaks fall at a fixed width and not at block borders, so the lines have to be
    // joined before padding can mark where a block ends.
    std::string joined;
    for (const auto& line : lines) joined += line;
    std::vector<std::byte> bytes;
    std::size_t start = 0;
    while (start < joined.size()) {
        // A run of '=' closes a segment. A block whose size is a multiple of three has no padding,
        // so it is decoded together with the block after it; the bytes come out the same, because
        // its text ends on a whole group of four characters.
        auto end = joined.find('=', start);
        end = end == std::string::npos ? joined.size() : joined.find_first_not_of('=', end);
        // The padding that ends the whole text has nothing after it, so the search fails and the
        // segment reaches to the end.
        if (end == std::string::npos) end = joined.size();
        const auto segment = Base64::decode(std::string_view(joined).substr(start, end - start));
        // An ASSERT macro needs a function returning void, so a failed decode is recorded here and
        // the segment is skipped. The caller then gets fewer bytes and its own size checks fail as
        // well.
        EXPECT_TRUE(segment.has_value());
        if (segment) bytes.insert(bytes.end(), segment->begin(), segment->end());
        start = end;
    }
    return bytes;
}

TEST(RPPSurroundPannerTests, TheSixStatesHaveTheirSizesTextLengthsAndLineCounts) {
    struct Case {
        const char* layout;
        bool mono;
        std::size_t outputs, chunkBytes, textCharacters, lines;
    };
    // The columns depend on each other. For "7.1.2" with two inputs the header has 124 bytes and
    // 168 characters on 2 lines, the chunk 805 bytes and 1076 characters on 9 lines, and the
    // trailer 8 characters on 1 line. That makes 12 lines, and 168 + 1076 + 8 characters plus 11
    // line breaks are 1263. A second input adds 77 bytes to the chunk in each layout.
    const Case cases[] = {
        {"7.1", true, 8, 599, 961, 10},   {"7.1", false, 8, 676, 1066, 11}, {"7.1.2", true, 10, 728, 1158, 11},
        {"7.1.2", false, 10, 805, 1263, 12}, {"5.1", true, 6, 492, 795, 8},  {"5.1", false, 6, 569, 899, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + (c.mono ? " one input" : " two inputs"));
        const auto& text = surroundPannerStateTemplate(c.layout, c.mono);
        EXPECT_EQ(text.size(), c.textCharacters);
        const auto lines = splitLines(text);
        EXPECT_EQ(lines.size(), c.lines);
        EXPECT_TRUE(std::all_of(lines.begin(), lines.end(), [](const std::string& l) { return l.size() <= 128; }));
        // In order: identity, magic, input pin count, two input masks of 8 bytes, output pin
        // count, one 8-byte mask per output, then chunk size and two header words. Six outputs
        // give 44 + 48 = 92 bytes. The 16 bytes of input masks are there with one input too.
        const std::size_t headerBytes = 4 + 4 + 4 + 16 + 4 + 8 * c.outputs + 12;
        EXPECT_EQ(decodeState(lines).size(), headerBytes + c.chunkBytes + 6);
        EXPECT_EQ(lines.back(), "AAAQAAAA");
    }
    // Every layout but "7.1" and "7.1.2" takes the six-speaker states.
    for (const char* layout : {"5.0", "7.0", "7.1.4", "stereo", ""}) {
        // Addresses are compared, not texts: the fallback has to hand out the very same string
        // object as "5.1".
        EXPECT_EQ(&surroundPannerStateTemplate(layout, true), &surroundPannerStateTemplate("5.1", true)) << layout;
    }
}

// The cursor moves on with each read, so the order of the expectations is the layout of the
// format. A field added or removed here shifts every later one, and the atEnd checks catch bytes
// left over.
TEST(RPPSurroundPannerTests, TheTwoInputHeightStateDecodesFieldByField) {
    const auto bytes = decodeState(splitLines(surroundPannerStateTemplate("7.1.2", false)));
    ByteCursor cursor(bytes);

    // Header block.
    EXPECT_EQ(cursor.u32le("plug-in identity"), 1920168498u);
    EXPECT_EQ(cursor.u32le("magic"), 0xFEED5EEEu);
    EXPECT_EQ(cursor.u32le("input pins"), 2u);
    EXPECT_EQ(cursor.u64le("input mask 1"), 1u);
    EXPECT_EQ(cursor.u64le("input mask 2"), 2u);
    // The pin and channel counts use ASSERT because the loops after them read a fixed number of
    // records; with another count they would compare unrelated bytes.
    ASSERT_EQ(cursor.u32le("output pins"), 10u);
    // Output i goes to channel i alone, so its mask is the single bit i: 1 for the first output
    // and 512 for the tenth.
    for (std::uint64_t i = 0; i < 10; ++i) EXPECT_EQ(cursor.u64le("output mask"), std::uint64_t{1} << i);
    const auto chunkSize = cursor.u32le("chunk size");
    EXPECT_EQ(chunkSize, 805u);
    EXPECT_EQ(cursor.u32le("header word"), 1u);
    EXPECT_EQ(cursor.u32le("header flags"), 0x00100000u);

    // Chunk block.
    auto chunk = cursor.child(chunkSize, "chunk");
    EXPECT_EQ(chunk.u64le("version"), 4u);
    EXPECT_EQ(chunk.u64le("layout word"), 7u);
    EXPECT_EQ(chunk.u64le("reserved"), 0u);
    EXPECT_EQ(chunk.u32le("head word 1"), 1u);
    EXPECT_EQ(chunk.u32le("head word 2"), 2u);
    EXPECT_EQ(chunk.f64le("head gain 1"), 1.0);
    EXPECT_EQ(chunk.f64le("head gain 2"), 1.0);
    ASSERT_EQ(chunk.u32le("inputs"), 2u);
    ASSERT_EQ(chunk.u32le("outputs"), 10u);
    struct Input {
        std::array<double, 7> values;
        std::uint32_t word;
        std::string name;
        std::array<std::uint8_t, 4> colour;
    };
    // One record takes 7 * 8 bytes of values, 4 for the word, 4 for the name length, 9 for the
    // name and 4 for the colour, 77 in all. The third value differs in sign, -1 for the first
    // input and 1 for the second.
    const Input inputs[] = {{{1, 0, -1, 1, 0, 0, 0}, 0, "channel 1", {0xF0, 0xF0, 0xF0, 0xFF}},
                            {{1, 0, 1, 1, 0, 0, 0}, 8, "channel 2", {0x20, 0x20, 0xFF, 0xFF}}};
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.name);
        for (const double value : input.values) EXPECT_EQ(chunk.f64le("input value"), value);
        EXPECT_EQ(chunk.u32le("input word"), input.word);
        // Names have a length in front and no terminator. The inner read is an argument, so it is
        // done before text takes that many bytes.
        EXPECT_EQ(chunk.text(chunk.u32le("name length"), "input name"), input.name);
        for (const auto byte : input.colour) EXPECT_EQ(chunk.u8("colour"), byte);
    }
    struct Speaker {
        std::string name;
        double x, y, z;
        std::uint32_t flags;
    };
    // The order is that of the output channels. Each record is 48 bytes plus its name; the ten
    // names add 107, so the speakers fill 587 of the chunk's 805 bytes.
    const Speaker speakers[] = {
        {"left front", -1, 1, 0, 0},  {"right front", 1, 1, 0, 0},       {"center front", 0, 1, 0, 0},
        {"LFE", 0, 0, 0, 4},          {"left side", -1, 0, 0, 0},        {"right side", 1, 0, 0, 0},
        {"left rear", -1, -1, 0, 0},  {"right rear", 1, -1, 0, 0},       {"left side height", -1, 0, 1, 0},
        {"right side height", 1, 0, 1, 0},
    };
    for (const auto& speaker : speakers) {
        SCOPED_TRACE(speaker.name);
        EXPECT_EQ(chunk.f64le("speaker gain"), 1.0);
        EXPECT_EQ(chunk.f64le("x"), speaker.x);
        EXPECT_EQ(chunk.f64le("y"), speaker.y);
        EXPECT_EQ(chunk.f64le("z"), speaker.z);
        EXPECT_EQ(chunk.f64le("speaker level"), 1.0);
        EXPECT_EQ(chunk.u32le("speaker flags"), speaker.flags);
        EXPECT_EQ(chunk.text(chunk.u32le("name length"), "speaker name"), speaker.name);
    }
    // The pan law is the chunk's last field, directly before the 6-byte trailer. Patching relies
    // on this, since it finds the slot by counting from the end.
    EXPECT_EQ(chunk.f64le("pan law"), -3.0);
    EXPECT_TRUE(chunk.atEnd());

    // Trailer block.
    for (const std::uint8_t byte : {0x00, 0x00, 0x10, 0x00, 0x00, 0x00}) EXPECT_EQ(cursor.u8("trailer"), byte);
    EXPECT_TRUE(cursor.atEnd());
}

TEST(RPPSurroundPannerTests, PanLawIsWrittenIntoItsSlotOnly) {
    const auto& state = surroundPannerStateTemplate("5.1", false);
    const auto ownLines = splitLines(state);
    // Writing the value that is already there must return the template's own lines with their
    // wrapping, not a newly encoded long line.
    EXPECT_EQ(patchPannerStatePanLaw(state, -3.0), ownLines);

    const auto patched = patchPannerStatePanLaw(state, -4.5);
    ASSERT_EQ(patched.size(), 3u);  // header, the plug-in chunk on one long line, trailer
    EXPECT_GT(patched[1].size(), 128u);
    EXPECT_EQ(patched[2], "AAAQAAAA");
    const auto before = decodeState(ownLines);
    const auto after = decodeState(patched);
    ASSERT_EQ(before.size(), after.size());
    // Six trailer bytes and the eight bytes of the double lie from here to the end.
    const std::size_t slot = after.size() - 14;
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (i < slot || i >= slot + 8) { ASSERT_EQ(before[i], after[i]) << "byte " << i; }
    }
    ByteCursor slotBytes(std::span<const std::byte>(after).subspan(slot, 8));
    EXPECT_EQ(slotBytes.f64le("pan law"), -4.5);

    // Every template can be rewritten; a state with padding-free blocks gives fewer lines.
    for (const char* layout : {"7.1", "7.1.2", "5.1"}) {
        for (const bool mono : {true, false}) {
            const auto lines = patchPannerStatePanLaw(surroundPannerStateTemplate(layout, mono), -6.0);
            // The bound is 2 and not 3 because padding is what separates blocks. The "7.1" header
            // has 44 + 64 = 108 bytes, a multiple of three, so no '=' marks where the chunk
            // begins.
            EXPECT_GE(lines.size(), 2u) << layout << mono;
            EXPECT_NE(lines, splitLines(surroundPannerStateTemplate(layout, mono))) << layout << mono;
        }
    }
}

TEST(RPPSurroundPannerTests, StatesThatCannotBePatchedSafelyKeepTheirLines) {
    // Builds the smallest thing that looks like a state: filler bytes with the expected trailer in
    // the last six places. The size must be at least 6, or the index wraps below zero.
    const auto bytesWithTrailer = [](std::size_t size) {
        std::vector<std::byte> bytes(size, std::byte{0x41});
        const std::array trailer{0x00, 0x00, 0x10, 0x00, 0x00, 0x00};
        for (std::size_t i = 0; i < 6; ++i) bytes[size - 6 + i] = static_cast<std::byte>(trailer[i]);
        return bytes;
    };
    // Thirty bytes encode to 40 characters without padding, so this is a single segment, with the
    // slot at bytes 16 to 23.
    const auto valid = Base64::encode(bytesWithTrailer(30));
    auto badTrailer = bytesWithTrailer(30);
    badTrailer.back() = std::byte{1};
    // Two segments of 10 bytes each: the slot (bytes 6 to 13) straddles them.
    const auto twenty = bytesWithTrailer(20);
    // Ten bytes encode to 16 characters ending in "==", which closes the first segment after byte
    // 9, in the middle of the slot.
    const auto straddled = Base64::encode(std::span(twenty).first(10)) + "\n" + Base64::encode(std::span(twenty).subspan(10));
    struct Case {
        const char* name;
        std::string state;
        double panLaw;
    };
    // Each case breaks one condition and leaves the rest intact. The '*' replaces a character, so
    // the length stays a multiple of four, and 13 bytes are one short of the 14 that slot and
    // trailer take.
    const Case cases[] = {
        {"infinite pan law", valid, std::numeric_limits<double>::infinity()},
        {"pan law not a number", valid, std::nan("")},
        {"unexpected trailer", Base64::encode(badTrailer), -4.5},
        {"character outside base64", valid.substr(0, 8) + "*" + valid.substr(9), -4.5},
        {"slot split between segments", straddled, -4.5},
        {"shorter than slot and trailer", Base64::encode(bytesWithTrailer(13)), -4.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> own;
        for (const auto& line : splitLines(c.state)) own.push_back(line);
        EXPECT_EQ(patchPannerStatePanLaw(c.state, c.panLaw), own);
    }
    // Blanks, tabs and line breaks inside the text do not matter.
    EXPECT_EQ(stripStateWhitespace(" ab\tc\r\nd "), "abcd");
    // The text is broken in the middle of its only segment, yet comes back as one line, with the
    // new value in place.
    EXPECT_THAT(patchPannerStatePanLaw(valid.substr(0, 20) + " \r\n\t" + valid.substr(20), -4.5),
                ElementsAre(Base64::encode([&] {
                    auto b = bytesWithTrailer(30);
                    const auto bits = std::bit_cast<std::uint64_t>(-4.5);
                    // The double is stored lowest byte first, from byte 30 - 14 = 16 on.
                    for (std::size_t i = 0; i < 8; ++i) b[16 + i] = static_cast<std::byte>((bits >> (8 * i)) & 0xFF);
                    return b;
                }())));
}

TEST(RPPSurroundPannerTests, LayoutRules) {
    EXPECT_TRUE(isSideChannelLayout("7.0"));
    EXPECT_TRUE(isSideChannelLayout("9.1.6"));
    EXPECT_FALSE(isSideChannelLayout("5.1"));
    EXPECT_FALSE(isSideChannelLayout("5.1.2"));

    const std::vector<QRBIntegerPoint> five(5), two(2), one(1), none;
    struct Case {
        const char* layout;
        const std::vector<QRBIntegerPoint>& size;
        const std::vector<QRBIntegerPoint>& divergence;
        bool wantSize;
    };
    // In these cases "7.1.2" starts from the size lane, "7.1" and "5.1" from the divergence lane.
    // The other lane takes over when the first has fewer than two points and the other has at
    // least two: "7.1" with 2/1 points goes to size. With none/one neither moves, so "7.1.2" stays
    // with its empty size lane.
    const Case cases[] = {
        {"7.1", five, two, false}, {"7.1.2", five, two, true},  {"7.1", two, one, true},
        {"7.1", two, none, true},  {"7.1.2", one, two, false}, {"7.1.2", none, one, true},
        {"5.1", one, one, false},
    };
    for (const auto& c : cases) {
        const auto picked = pickDivergenceSource(c.layout, c.size, c.divergence);
        EXPECT_EQ(picked.isSize, c.wantSize) << c.layout << " " << c.size.size() << "/" << c.divergence.size();
        // Comparing data pointers shows that the points are a view of the caller's vector and not
        // a copy, so that vector must outlive the result.
        EXPECT_EQ(picked.points.data(), (c.wantSize ? c.size : c.divergence).data());
    }
}

TEST(RPPSurroundPannerTests, FXChainHoldsThePluginBetweenItsFixedLines) {
    // The template's own pan law is asked for below, so its lines are expected unchanged in the
    // plug-in element.
    const auto& state = surroundPannerStateTemplate("5.1", true);
    const auto chain = buildSurroundPannerFXChain(state, -3.0, "{FX-1}");
    std::string want =
        "<FXCHAIN\n"
        "  WNDRECT 0 0 992 626\n"
        "  SHOW 0\n"
        "  LASTSEL 0\n"
        "  DOCKED 0\n"
        "  BYPASS 0 0 0\n"
        "  <VST \"VST: ReaSurroundPan (Cockos)\" reasurround2.vst.dylib 0 \"\" "
        "1920168498<56535472737232726561737572726F75> \"\"\n";
    for (const auto& line : splitLines(state)) want += "    " + line + "\n";
    want +=
        "  >\n"
        "  FLOATPOS 0 0 0 0\n"
        "  FXID {FX-1}\n"
        "  WAK 0 0\n"
        ">\n";
    EXPECT_EQ(chain->serialize(), want);

    // A state that cannot be patched keeps its lines; the chain keeps its nine entries.
    const auto unpatched = buildSurroundPannerFXChain("not base64!", -4.5, "{FX-2}");
    // Five lines before the plug-in, the plug-in itself and three lines after it.
    EXPECT_EQ(unpatched->children.size(), 9u);
    // The blank in the bad state separates two entries, so "not" and "base64!" end up on lines of
    // their own.
    EXPECT_EQ(unpatched->childElements("VST").front()->serialize(1, 0), "<VST \"VST: ReaSurroundPan (Cockos)\" "
              "reasurround2.vst.dylib 0 \"\" 1920168498<56535472737232726561737572726F75> \"\"\n not\n base64!\n>\n");
}

std::vector<QRBIntegerPoint> lane(std::initializer_list<std::pair<std::int64_t, std::int64_t>> points) {
    std::vector<QRBIntegerPoint> out;
    for (const auto& [position, value] : points) out.push_back({.position = position, .value = value});
    return out;
}

// "name: t=v t=v ..." for every PARMENV of a chain, in order.
std::vector<std::string> envelopes(const RPPElement& chain) {
    std::vector<std::string> out;
    for (const auto& env : chain.childElements("PARMENV")) {
        std::string text = env->headerTokens[0] + ":";
        for (const auto& child : env->children) {
            const auto& line = std::get<RPPLine>(child);
            if (line.values[0].description() != "PT") continue;
            text += " " + line.values[1].description() + "=" + line.values[2].description();
        }
        out.push_back(text);
    }
    return out;
}

PannerFXChain emit(const QRBSurroundPan& pan, std::string layout, bool monoSource = false,
                   std::vector<RPPAutomationEnvelopes::Window> windows = {}, std::int64_t offset = 0) {
    // Static storage keeps the windows alive after emit returns. The next call replaces them, so
    // nothing that refers to an earlier call's windows may be used after it.
    static std::vector<RPPAutomationEnvelopes::Window> held;
    held = std::move(windows);
    return emitSurroundPannerEnvelopes({.pan = pan, .sampleRate = 48000, .monoSource = monoSource,
                                        .layout = std::move(layout), .windows = held, .panLawDB = -3.0,
                                        .positionOffset = offset, .fxID = "{FX}", .trackName = "Vox"});
}

TEST(RPPSurroundPannerTests, EnvelopesFollowTheLayoutAndTheInputs) {
    // Every lane used by some layout is filled, so each case shows both what is written and what
    // is dropped. Size has five points and divergence two, so either could serve and the layout
    // alone decides.
    QRBSurroundPan full;
    full.isStereo = true;
    full.frontPan = lane({{0, -100}, {48000, 0}, {96000, 100}});
    full.frontRear = lane({{0, 100}});
    full.centerPercent = lane({{0, 50}});
    full.sidePercent = lane({{0, 30}});
    full.heightL = lane({{0, 0}, {48000, 100}});
    full.frontPanR = lane({{0, 100}});
    full.heightR = lane({{0, 25}});
    full.divergenceFront = lane({{0, 20}, {48000, 40}});
    full.size = lane({{0, 10}, {1, 20}, {2, 30}, {3, 40}, {4, 50}});
    full.lfe = std::vector{QRBBreakpoint{.position = 0, .value = -std::numeric_limits<double>::infinity()},
                           QRBBreakpoint{.position = 48000, .value = 6.0}, QRBBreakpoint{.position = 96000, .value = 20.0}};
    struct Case {
        const char* name;
        std::string layout;
        bool mono;
        std::vector<std::string> want;
        std::size_t notes;
    };
    // Pan values map as (v + 100) / 200, so -100, 0 and 100 give 0, 0.5 and 1. Percentages are
    // divided by 100, but the divergence lane is turned round: 20 gives 0.8, while a size of 10
    // gives 0.1. Each filled lane that the layout or the input count leaves out costs one note.
    const Case cases[] = {
        {"7.1: side, no height, divergence from the divergence lane", "7.1", false,
         {"7:_in_1_X: 0=0 1=0.5 2=1", "8:_in_1_Y: 0=1", "11:_in_1_divergence: 0=0.8 1=0.6", "0:_center__: 0=0.5",
          "1:_side___: 0=0.3", "16:_in_2_X: 0=1", "10:_in_1_LFE: 0=0 1=0.4988155787422199 2=1"},
         3},  // size lane, heightL, heightR
        {"7.1.2: height, divergence from the size lane", "7.1.2", false,
         {"7:_in_1_X: 0=0 1=0.5 2=1", "8:_in_1_Y: 0=1", "11:_in_1_divergence: 0=0.1 2.0833333333333333e-05=0.2 "
          "4.1666666666666665e-05=0.3 6.25e-05=0.4 8.333333333333333e-05=0.5",
          "0:_center__: 0=0.5", "1:_side___: 0=0.3", "9:_in_1_Z: 0=0 1=1", "16:_in_2_X: 0=1", "18:_in_2_Z: 0=0.25",
          "10:_in_1_LFE: 0=0 1=0.4988155787422199 2=1"},
         1},  // divergenceFront
        {"5.1 with one input: no side, no height, no second input", "5.1", true,
         {"7:_in_1_X: 0=0 1=0.5 2=1", "8:_in_1_Y: 0=1", "11:_in_1_divergence: 0=0.8 1=0.6", "0:_center__: 0=0.5",
          "10:_in_1_LFE: 0=0 1=0.4988155787422199 2=1"},
         5},  // size, side, heightL, frontPanR, heightR
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = emit(full, c.layout, c.mono);
        EXPECT_EQ(envelopes(*result.fxChain), c.want);
        EXPECT_EQ(result.notes.size(), c.notes);
        for (const auto& note : result.notes) EXPECT_THAT(note, ::testing::StartsWith("Track 'Vox': the surround panner lane "));
        const auto plugin = result.fxChain->childElements("VST").front();
        // emit asks for -3.0, so the state is not rewritten and keeps the template's line count.
        EXPECT_EQ(plugin->children.size(), splitLines(surroundPannerStateTemplate(c.layout, c.mono)).size());
    }
}

TEST(RPPSurroundPannerTests, EnvelopeLinesAndTheirPlaceInTheChain) {
    QRBSurroundPan pan;
    pan.frontPan = lane({{0, -50}});
    // The offset is added to the position before the division by the sample rate: (0 + 48000) /
    // 48000 puts the point at 1, and a pan of -50 becomes 0.25.
    const auto chain = emit(pan, "5.1", false, {}, 48000).fxChain;
    const auto text = chain->serialize();
    EXPECT_NE(text.find("  WAK 0 0\n"
                        "  <PARMENV 7:_in_1_X 1.0 0.0 0.5\n"
                        "    ACT 1 -1\n"
                        "    VIS 1 1 1\n"
                        "    LANEHEIGHT 0 0\n"
                        "    ARM 1\n"
                        "    DEFSHAPE 0 -1 -1\n"
                        "    PT 1 0.25 0 0 0 0 0\n"
                        "  >\n"),
              std::string::npos);

    // A panner without lanes gives the nine fixed entries alone.
    EXPECT_EQ(emit(QRBSurroundPan{}, "5.1").fxChain->children.size(), 9u);
    // Side and height lanes of a single zero point are no automation.
    QRBSurroundPan flat;
    flat.sidePercent = lane({{0, 0}});
    flat.heightL = lane({{0, 0}});
    // This layout has both side and height envelopes, so their absence comes from the lanes'
    // content and not from the layout.
    const auto flatResult = emit(flat, "7.1.2");
    EXPECT_TRUE(envelopes(*flatResult.fxChain).empty());
    EXPECT_TRUE(flatResult.notes.empty());
}

TEST(RPPSurroundPannerTests, EnvelopesAreClippedToTheTracksItems) {
    QRBSurroundPan pan;
    pan.frontPan = lane({{0, 0}, {144000, 100}});
    pan.centerPercent = lane({{60000, 40}});
    // The pan runs from 0.5 at second 0 to 1 at second 3, so the window's edges get interpolated
    // points: 0.5 + 0.5 / 3 at second 1 and 0.8333 at second 2. Both original points lie outside
    // and are counted in the note. The centre's only point is inside at 1.25; its value is held
    // out to both edges and no note is needed.
    const auto clipped = emit(pan, "5.1", false, {{48000, 96000}});
    EXPECT_THAT(envelopes(*clipped.fxChain),
                ElementsAre("7:_in_1_X: 1=0.6666666666666666 2=0.8333333333333333", "0:_center__: 1=0.4 1.25=0.4 2=0.4"));
    ASSERT_EQ(clipped.notes.size(), 1u);
    EXPECT_EQ(clipped.notes[0], "Track 'Vox': 2 point(s) of the surround panner's _in_1_X envelope lie outside the "
                                "track's items and were left out.");

    // Windows that end where they start keep every envelope, without points.
    const auto empty = emit(pan, "5.1", false, {{48000, 48000}, {96000, 1000}});
    EXPECT_THAT(envelopes(*empty.fxChain), ElementsAre("7:_in_1_X:", "0:_center__:"));
}

// The value is 0.25 * 10^(dB / 20), held at 1 from above: 0 dB gives 0.25, 6 dB about 0.4988, and
// 20 dB would give 2.5. At -144 dB, and for levels that are not a number, it is exactly 0.
TEST(RPPSurroundPannerTests, LFELevels) {
    EXPECT_EQ(lfeParameterValue(-std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_EQ(lfeParameterValue(std::nan("")), 0.0);
    EXPECT_EQ(lfeParameterValue(0.0), 0.25);
    EXPECT_NEAR(lfeParameterValue(6.0), 0.4988, 1e-4);
    EXPECT_NEAR(lfeParameterValue(12.0), 0.995, 1e-3);
    EXPECT_EQ(lfeParameterValue(20.0), 1.0);
    EXPECT_EQ(lfeParameterValue(-144.0), 0.0);
    EXPECT_EQ(lfeParameterValue(-143.95), 0.25 * std::pow(10.0, -143.9 / 20.0));  // cut to tenths first
    // Ten times this level fits no integer type, so cutting to tenths must not spoil the upper
    // limit.
    EXPECT_EQ(lfeParameterValue(1e300), 1.0);
}

// The panner's own depth comes first, then the session's depth; equal power and a session without
// a pan law both give -3.0.
TEST(RPPSurroundPannerTests, PannerPanLaws) {
    QRBSurroundPan own;
    own.panDepthDB = -4.5;
    EXPECT_EQ(pannerPanLawDB(own, QRBSessionPanLaw::depthOf(-6.0)), -4.5);
    EXPECT_EQ(pannerPanLawDB(QRBSurroundPan{}, QRBSessionPanLaw::depthOf(-6.0)), -6.0);
    EXPECT_EQ(pannerPanLawDB(QRBSurroundPan{}, QRBSessionPanLaw::equalPower()), -3.0);
    EXPECT_EQ(pannerPanLawDB(QRBSurroundPan{}, std::nullopt), -3.0);
}

}  // namespace
