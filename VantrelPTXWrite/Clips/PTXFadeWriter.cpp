/*
 * Builds the bytes of fades and puts them into a session. Each fade becomes a settings block
 * holding its length and curve, and an item that names this block by index. The index comes from
 * the settings table, which hands out one number per distinct block, so a block must go through
 * the table before its item can be made. The table's block list then goes to the owner writer in
 * the same order, because position in the owner is the index. That last step changes the size of
 * the session, and registry addresses are moved to match.
 */
#include "VantrelPTXWrite/Clips/PTXFadeWriter.h"

#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"
#include "VantrelPTXWrite/Clips/PTXClipWriter.h"
#include "VantrelPTXWrite/Registry/PTXRegistry.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Added to tick anchors before they are stored as unsigned 40-bit numbers, so a tick position
// before zero still has a non-negative form. Tick 960,000 is stored as 1,000,000,960,000; since
// 2^40 is 1,099,511,627,776, the largest tick that fits is 99,511,627,775.
constexpr std::int64_t kTickBias = 1'000'000'000'000;

using Bytes = std::vector<std::byte>;

// Takes the block type first and the content type second, the reverse of the builder it calls.
Bytes block(std::uint8_t blockType, std::uint16_t contentType, const Bytes& payload) {
    return PTXBlocks::block(contentType, blockType, payload);
}

}  // namespace

// A length of 0 still takes one byte, so the length field is never empty. There is no upper check
// here: 2^24 would also give 3, so the caller has to refuse such lengths first.
std::int64_t PTXFadeWriter::fieldWidth(std::int64_t length) {
    return length < 0x100 ? 1 : length < 0x1'0000 ? 2 : 3;
}

std::vector<std::byte> PTXFadeWriter::makeFadeSettingsBlock(const Settings& s) {
    if (s.length < 0 || s.length >= kMaxFadeLength)
        throw PTXExpandFailure::invalidTemplate("fade length " + std::to_string(s.length) + " samples");
    const bool sCurve = s.curve == Curve::sCurve;
    // The curve byte: 0 standard, 1 equal power (an s-curve too, told apart by its
    // marker), 2 equal gain; crossfades as fades, so that a standard crossfade
    // does not read back as an equal-power one.
    const int K = s.curve == Curve::standard ? 0 : s.curve == Curve::equalGain ? 2 : 1;
    // The shape is read in two ranges: J, within -2 to 2, for the plain curves, and S, within 0 to
    // 32,767, for s-curves.
    const auto J = std::clamp<std::int64_t>(s.shape, -2, 2);
    const auto S = std::clamp<std::int64_t>(s.shape, 0, 32'767);
    // Used for s-curve fade-outs only, and zero until the shape reaches 16,383: a shape of 20,000
    // gives 3,617.
    const auto F = s.shape < 16'383 ? 0 : S - 16'383;
    // Scales the slope by 16,384, so 0.5 becomes 8,192 and -2 or less becomes -32,768. NaN is
    // caught before the rounding because converting it to an integer is undefined in C++. The
    // 32,768 for slopes of 2 and up is one too many for a signed 16-bit field; clamp16 brings it
    // to 32,767 when it is written.
    const auto V = (s.slope >= 2 || std::isnan(s.slope)) ? 32'768 : static_cast<std::int64_t>(std::round(std::max(s.slope, -2.0) * 16'384));
    const auto clamp16 = [](std::int64_t x) { return std::clamp<std::int64_t>(x, -32'768, 32'767); };
    // Negative values are stored in two's complement, low byte first: -2 becomes FE FF.
    const auto put16 = [](Bytes& p, std::int64_t at, std::int64_t value) {
        ByteSink::patchU16le(p, at, static_cast<std::uint16_t>(static_cast<std::int16_t>(value)), "fade field",
                             &BuildFailure::fromSink);
    };
    const auto putLength = [&](Bytes& p, std::int64_t at, std::int64_t width) {
        ByteSink::patchUIntLE(p, static_cast<std::uint64_t>(at), static_cast<std::uint64_t>(s.length),
                              static_cast<std::size_t>(width), "fade length", &BuildFailure::fromSink);
    };
    // Pro Tools stores the length in as few bytes as it needs (one, two or three:
    // byte 5 holds that width in its high nibble) and, for a fade-out or a
    // crossfade, the part of it before the item's position in front of it (its
    // width in the low nibble). Everything behind the two fields moves with their
    // widths; the curve byte follows the direction byte, and the shape fields
    // keep their distance from the curve byte.
    const auto w = fieldWidth(s.length);
    Bytes p;
    switch (s.kind) {
        case Kind::fadeIn: {
            // The curve byte follows eight fixed bytes, the length and the direction byte. For 300
            // samples w is 2: byte 5 is 0x20, the length is 2C 01 at bytes 8 and 9, the direction
            // at 10, the curve at 11, and the payload is 22 bytes long.
            const auto curve = 9 + w;
            p.assign(static_cast<std::size_t>(curve + 11), std::byte{0});
            p[5] = static_cast<std::byte>(w << 4);
            putLength(p, 8, w);
            p[static_cast<std::size_t>(8 + w)] = std::byte{3};
            p[static_cast<std::size_t>(curve)] = static_cast<std::byte>(K);
            p[static_cast<std::size_t>(curve + 5)] = std::byte{static_cast<std::uint8_t>(sCurve ? 1 : 2)};
            p[static_cast<std::size_t>(curve + 8)] = std::byte{static_cast<std::uint8_t>(sCurve ? 1 : 2)};
            put16(p, curve + 6, sCurve ? S : J);
            put16(p, curve + 9, sCurve ? -2 : -J);
            break;
        }
        case Kind::fadeOut:
        case Kind::crossfade: {
            // The whole fade lies before its item: a fade-out's item at the clip's
            // end, a crossfade's at the end of the earlier clip.
            const bool out = s.kind == Kind::fadeOut;
            // Two length fields come before the direction byte here. For 70,000 samples w is 3:
            // byte 5 is 0x33, the lengths start at 8 and 11, the direction is at 14 and the curve
            // at 15, giving 29 bytes for a fade-out and 36 for a crossfade.
            const auto curve = 9 + 2 * w;
            p.assign(static_cast<std::size_t>(curve + (out ? 14 : 21)), std::byte{0});
            p[5] = static_cast<std::byte>(w << 4 | w);
            putLength(p, 8, w);
            putLength(p, 8 + w, w);
            p[static_cast<std::size_t>(8 + 2 * w)] = std::byte{static_cast<std::uint8_t>(out ? 2 : 1)};
            p[static_cast<std::size_t>(curve)] = static_cast<std::byte>(K);
            if (out) {
                p[static_cast<std::size_t>(curve + 11)] = std::byte{static_cast<std::uint8_t>(sCurve ? 1 : 2)};
                put16(p, curve + 12, sCurve ? F : -J);
            } else if (sCurve) {
                p[static_cast<std::size_t>(curve + 11)] = std::byte{1};
                p[static_cast<std::size_t>(curve + 18)] = std::byte{1};
            } else if (s.slope != 0) {
                put16(p, curve + 12, clamp16(V));
                put16(p, curve + 19, clamp16(V));
            }
            break;
        }
    }
    return block(2, PTXContentType::fadeRow, p);
}

std::vector<std::byte> PTXFadeWriter::makeFadeItem(std::int64_t settingsIndex, std::int64_t anchorSamples,
                                                   std::optional<std::int64_t> anchorTicks) {
    if (settingsIndex < 0 || settingsIndex > 0xFFFF'FFFFll)
        throw PTXExpandFailure::invalidTemplate("fade settings index " + std::to_string(settingsIndex));
    // These 28 bytes follow two 9-byte block headers and precede a 3-byte tail, which makes up the
    // 49 bytes of an item.
    Bytes record(28, std::byte{0});
    ByteSink::patchU32le(record, 2, static_cast<std::uint32_t>(settingsIndex), "fade settings index", &BuildFailure::fromSink);
    // The two anchor forms share the bytes from 7 on: five bytes for ticks, with byte 14 set to
    // 0x40, or four for samples. A tick anchor out of range is refused, while a sample anchor is
    // clamped.
    if (anchorTicks) {
        const auto biased = *anchorTicks + kTickBias;
        if (biased < 0 || biased >= (std::int64_t{1} << 40))
            throw PTXExpandFailure::invalidTemplate("fade tick anchor " + std::to_string(*anchorTicks));
        ByteSink::patchUIntLE(record, 7, static_cast<std::uint64_t>(biased), 5, "fade tick anchor", &BuildFailure::fromSink);
        record[14] = std::byte{0x40};
    } else {
        const auto clamped = std::clamp<std::int64_t>(anchorSamples, 0, 0xFFFF'FFFFll);
        ByteSink::patchU32le(record, 7, static_cast<std::uint32_t>(clamped), "fade sample anchor", &BuildFailure::fromSink);
    }
    record[15] = std::byte{1};
    record[16] = std::byte{0xFE};
    record[17] = std::byte{0xFF};
    std::fill(record.begin() + 22, record.end(), std::byte{0xFF});
    ByteSink sink(ByteSink::Options{.thrower = PTXExpandFailure::fromSink});
    PTXClipWriter::appendTimelineItemHeaders(sink);
    sink.bytes(record, "fade record");
    sink.bytes(std::vector{std::byte{0xFF}, std::byte{0xFF}, std::byte{0x00}}, "item tail");
    return sink.take();
}

// With no blocks this gives the 13-byte empty owner, a 9-byte header and a zero count, which is
// the form writeFadeOwner looks for and replaces.
std::vector<std::byte> PTXFadeWriter::makeFadeOwner(std::span<const std::vector<std::byte>> blocks) {
    Bytes payload;
    const auto count = static_cast<std::uint32_t>(blocks.size());
    ByteSink::appendU32le(payload, count);
    for (const auto& b : blocks) payload.insert(payload.end(), b.begin(), b.end());
    return block(1, PTXContentType::fadeOwner, payload);
}

std::string PTXFadeWriter::fadeSettingsLimitMessage(std::int64_t count) {
    return "PTX write refused: the session's fades need " + std::to_string(count) +
           " distinct fade settings (fades of equal kind, length and curve share one); a Pro Tools fade names its "
           "settings by a 16-bit number, so a session holds at most " + std::to_string(kMaxFadeSettings) +
           ". No output will be created.";
}

std::int64_t PTXFadeWriter::settingsIndex(SettingsTable& table, std::vector<std::byte> block) {
    // Keyed by the bytes as text: a map keyed by byte vectors makes GCC 12 warn falsely
    // about the comparison it inlines.
    std::string key(reinterpret_cast<const char*>(block.data()), block.size());
    // The size is taken before the block is appended, so it is the new block's own position:
    // blocks A, B, A get 0, 1, 0. Map and list must grow together, or later indices would name the
    // wrong block.
    const auto [at, added] = table.indexByBlock.try_emplace(std::move(key), static_cast<std::int64_t>(table.blocks.size()));
    if (added) table.blocks.push_back(std::move(block));
    return at->second;
}

void PTXFadeWriter::writeFadeOwner(std::vector<std::byte>& session, std::span<const std::vector<std::byte>> blocks,
                                   const SitePlan& plan) {
    if (blocks.empty()) return;
    if (static_cast<std::int64_t>(blocks.size()) > kMaxFadeSettings)
        throw BuildFailure::message(fadeSettingsLimitMessage(static_cast<std::int64_t>(blocks.size())));
    const auto fail = [](const std::string& detail) { return PTXFadeFailure::settingsContainerNotFound(detail); };
    const auto g = PTXRegistry::ownerAddress(session, plan.registryRow, plan.addressField);
    if (!g || *g < 0) throw fail("the registry holds no single row of the fade owner's address");
    const auto at = static_cast<std::size_t>(*g);
    // An empty owner: a 6-byte block whose u32 count is zero.
    const auto owner = PTXStructureIndex::Entry::read(session, *g);
    // Every check comes before the first edit, so a throw leaves the session as it was.
    if (!owner || owner->blockType > 0xFF || owner->contentType != PTXContentType::fadeOwner || owner->size != 6 ||
        std::any_of(session.begin() + owner->payloadStart, session.begin() + owner->end,
                    [](std::byte b) { return b != std::byte{0}; }))
        throw fail("byte " + std::to_string(*g) + " holds no empty fade owner");
    const auto filled = makeFadeOwner(blocks);
    // 13 bytes are the whole empty block: 7 up to and including its stored size, then the 6 that
    // size counts.
    session.erase(session.begin() + static_cast<std::ptrdiff_t>(at), session.begin() + static_cast<std::ptrdiff_t>(at + 13));
    session.insert(session.begin() + static_cast<std::ptrdiff_t>(at), filled.begin(), filled.end());
    // The growth is measured against the 13 bytes removed, so one 30-byte settings block moves
    // later addresses by 30.
    const auto delta = static_cast<std::int64_t>(filled.size()) - 13;
    PTXRegistry::shiftAddresses(session, *g, delta, true);
}
