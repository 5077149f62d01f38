/*
 * Makes template pack entries out of bytes and hands packs back with them added. The tempo and
 * video blocks are written from constants, through bytesOf or the big-endian writer Out, with size
 * words worked out by hand, so a changed field needs its size words changed too. The surround
 * bricks start from a given project instead: a mono track is widened, the rewritten project parsed
 * again and the track cut out of it. The pack functions take a pack by value, append to its
 * templates and return it, so calls can be chained.
 */
#include "VantrelSteinbergTarget/Build/testsupport/CPRSyntheticBricks.h"

#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergTarget/Audio/CPRTrackChannels.h"
#include "VantrelSteinbergTarget/Build/CPRProjectBuilder.h"
#include "VantrelSteinbergTarget/Mixer/CPRRoutingRules.h"
#include "VantrelSteinbergTarget/Video/CPRVideoTrackWriter.h"

#include <algorithm>
#include <initializer_list>
#include <string>

namespace CPRSyntheticBricks {
namespace {

// Takes ints so that character literals and hex values can stand in one list; each is cut to its
// low 8 bits.
std::vector<std::byte> bytesOf(std::initializer_list<int> values) {
    std::vector<std::byte> bytes;
    for (const int v : values) bytes.push_back(static_cast<std::byte>(v));
    return bytes;
}

TemplatePackEntry syntheticEntry(std::string_view id, std::vector<std::byte> bytes) {
    return {.id = std::string(id),
            .bytes = std::move(bytes),
            .storage = TemplatePackStorage::hex,
            .origin = {.session = "synthetic", .note = "made in test support from the block's documented layout"}};
}

}  // namespace

std::vector<std::byte> tempoTrailerBlock() {
    // 14 bytes in the shape Out::scalar writes: a four-letter tag, u16 1 and eight value bytes.
    // emptyVideoTrack writes this same block through scalar.
    return bytesOf({'s', 'h', 't', 'E', 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 0x79, 0x1C, 0xC4});
}

std::vector<std::byte> tempoRampBlock() {
    return bytesOf({'E', 'N', 'T', 'T', 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x01});
}

TemplatePack withTempoBricks(TemplatePack pack) {
    pack.templates.push_back(syntheticEntry(CPRProjectBuilder::kTempoTemplate, tempoTrailerBlock()));
    pack.templates.push_back(syntheticEntry(CPRProjectBuilder::kTempoRampTemplate, tempoRampBlock()));
    return pack;
}

namespace {

// Appends big-endian fields: each wider writer splits its value and sends the high half first, so
// u32(0x800000BF) gives 80 00 00 BF. Nothing is patched afterwards, so a size word has to be right
// when it is written.
struct Out {
    std::vector<std::byte> bytes;
    void u8(int v) { bytes.push_back(static_cast<std::byte>(v)); }
    void u16(unsigned v) { u8(static_cast<int>(v >> 8)), u8(static_cast<int>(v & 0xFF)); }
    void u32(std::uint32_t v) { u16(v >> 16), u16(v & 0xFFFF); }
    void u64(std::uint64_t v) { u32(static_cast<std::uint32_t>(v >> 32)), u32(static_cast<std::uint32_t>(v)); }
    void text(std::string_view t) {
        for (const char c : t) u8(static_cast<unsigned char>(c));
    }
    void zeros(int n) {
        for (int i = 0; i < n; ++i) u8(0);
    }
    // Takes 11 bytes more than the name: the marker and the length word (which counts the closing
    // 00) with 4 each, the 00 and the u16. "MVideoTrackEvent" with its 16 letters makes 27.
    void declaration(std::string_view name) { u32(0xFFFFFFFFu), u32(static_cast<std::uint32_t>(name.size() + 1)), text(name), u8(0), u16(0); }
    void scalar(std::string_view tag, std::uint64_t value) { text(tag), u16(1), u64(value); }
};

}  // namespace

std::vector<std::byte> emptyVideoTrack() {
    Out o;
    o.declaration("MVideoTrackEvent");
    // The size counts only what follows its own word: 27 bytes of declaration and 4 of size make
    // 31, which leaves 175.
    o.u32(206 - 31);
    o.u16(0), o.zeros(8), o.u64(0), o.zeros(8), o.u32(0x800000BFu);
    // Node size: 13 bytes of name (length word, 5 letters, 4 closing bytes) and 16 for the u32,
    // the f64 and the u32 after it.
    o.u32(29);
    o.u32(9), o.text("Video"), o.u8(0), o.u8(0xEF), o.u8(0xBB), o.u8(0xBF);
    o.u32(1), o.u64(0x3FF0000000000000ull), o.u32(0);
    o.u32(4), o.scalar("DILT", 1), o.scalar("FhsV", 0), o.scalar("ThsV", 1), o.scalar("shtE", 0xFFFFFFFFF0791CC4ull);
    o.declaration("MVideoTrack"), o.u32(10), o.u16(2), o.zeros(8);
    o.u32(42), o.zeros(12);
    return o.bytes;
}

std::vector<std::byte> secondVideoTrack() {
    Out o;
    // The length word counts the four closing bytes 00 EF BB BF too, so "V1" is written with
    // length 6 and takes 10 bytes.
    const auto wire = [&](std::string_view text) {
        o.u32(static_cast<std::uint32_t>(text.size() + 4)), o.text(text), o.u8(0), o.u8(0xEF), o.u8(0xBB), o.u8(0xBF);
    };
    const std::uint32_t unresolved = 0x80000000u;  // class words the writer replaces
    // A class word stands where emptyVideoTrack has a whole declaration, so only 8 bytes come
    // before the counted content.
    o.u32(unresolved), o.u32(231 - 8);
    o.u16(0), o.zeros(8), o.u64(0), o.zeros(8), o.u32(unresolved);
    o.u32(115 - 42);  // the node, up to the state list
    wire("Video 2");
    o.u32(1), o.u64(0x3FF0000000000000ull), o.u32(1);
    // The node's one event: 34 is the u16, three 8-byte fields and two u32 (2 + 24 + 8).
    o.u32(unresolved), o.u32(34), o.u16(0), o.u64(0), o.u64(0x3FF0000000000000ull), o.u64(0), o.u32(0), o.u32(0);
    o.u32(3), o.scalar("DILT", 1), o.scalar("FhsV", 0);
    // This entry holds an object behind its type word, not a u64, so scalar cannot write it. Its
    // size 36 is 10 bytes of collection head, 8 for the version's class word and size, and the
    // version's 18 (10 of name, two u32).
    o.text("iCVT"), o.u16(0x22), o.u32(unresolved), o.u32(36);
    o.u32(10), o.u16(2), o.u32(1);
    o.u32(unresolved), o.u32(18);
    wire("V1");
    o.u32(0), o.u32(1);
    o.u32(unresolved), o.u32(10), o.u16(2), o.zeros(8);
    o.u32(42), o.zeros(12);
    return o.bytes;
}

TemplatePack withVideoBricks(TemplatePack pack) {
    pack.templates.push_back(syntheticEntry(CPRVideoTrackWriter::kEmptyVideoTrackTemplate, emptyVideoTrack()));
    pack.templates.push_back(syntheticEntry(CPRVideoTrackWriter::kSecondVideoTrackTemplate, secondVideoTrack()));
    return pack;
}

CPRAudioTracks::CPRTrackBrickTemplate surroundTrackBrick(std::span<const std::byte> project, std::string_view format) {
    const auto codes = CPRRoutingRules::busSpeakerCodes(format);
    // Formats of one or two speakers are turned away here together with unknown ones.
    if (!codes || codes->size() < 3)
        throw CPRError::malformed("no surround speaker codes for the channel format '" + std::string(format) + "'", 0);
    // Parsed outside the try below: an error here ends the call, while a CPRError from a single
    // track only moves the search on to the next one.
    const auto model = CPRProjectParse::parseProjectModel(project);
    for (const auto& track : model.tracks) {
        if (track.kind != "Audio" || track.channelFormat != "mono") continue;
        try {
            const auto widened = CPRTrackChannels::rewriteTrackChannel(
                project, track.headerStart, track.objectEnd,
                {.removeInserts = true, .toSpeakers = std::vector<std::int64_t>(codes->begin(), codes->end())});
            // The rewrite can change the track's length, so the old end no longer holds and the
            // new bytes are parsed for it. Only the start is carried over, to find the same track
            // again; if no child starts there, the next track is tried.
            const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(widened.project));
            const auto child = std::find_if(parsed.arrangementChildren.begin(), parsed.arrangementChildren.end(),
                                            [&](const auto& span) { return span.childStart == track.headerStart; });
            if (child == parsed.arrangementChildren.end()) continue;
            return CPRAudioTracks::harvestAudioTrackBrick(widened.project, child->childStart, child->payloadEnd,
                                                          parsed.geometry.archiveBase);
        } catch (const CPRError&) {
            continue;  // holds events, is on the linear timebase, or its channel is not the mono one
        }
    }
    throw CPRError::malformed("no mono audio track of the project serves as a brick", 0);
}

TemplatePackEntry surroundTrackEntry(std::span<const std::byte> project, std::string_view format) {
    const auto id = CPRProjectBuilder::audioTrackTemplateFor(format);
    if (!id) throw CPRError::malformed("an audio track cannot carry the channel format '" + std::string(format) + "'", 0);
    auto entry = CPRProjectBuilder::audioTrackTemplateEntry(
        *id, surroundTrackBrick(project, format),
        {.session = "synthetic", .note = "a mono track's channel widened in test support to the format's speakers"});
    return entry;
}

TemplatePack withSurroundTrackBricks(TemplatePack pack, std::span<const std::byte> project,
                                     const std::vector<std::string>& formats) {
    // The project is parsed and widened anew for each format. A format listed twice adds two
    // entries, and one that fails throws, so no pack comes back.
    for (const auto& format : formats) pack.templates.push_back(surroundTrackEntry(project, format));
    return pack;
}

}  // namespace CPRSyntheticBricks
