/*
 * Turns records and channel format names into the binary rows of the bus catalogue and the
 * bus-path mirror. The public makers work out codes, channel lists and identity bytes, fill
 * PathRowFields or CatalogueFields, and hand them to pathRow or catalogueRow, which write the
 * fields in one fixed order and wrap them in a block. Makers that take a format name return empty
 * Bytes when the name has no code, so a caller has to test for that before inserting the row.
 * Nothing is kept between calls; the one outside state is the random source that supplies missing
 * identities.
 */
#include "VantrelPTXWrite/Mixer/PTXIORows.h"

#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/Blocks/PTXRandomSource.h"
#include "VantrelPTXWrite/Mixer/PTXChannelFormatCodes.h"
#include "VantrelPTXWrite/Mixer/detail/PTXMixerBytes.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <numeric>

namespace PTXIORows {

namespace {

using namespace PTXMixerBytes::detail;
namespace Codes = PTXChannelFormatCodes;

// The fields of a path row (head 02) as its layout orders them.
struct PathRowFields {
    // The five codes sit at different places in the row and often hold the same value, but they
    // are not interchangeable: makeSubPathRow, for example, puts the family code here and the
    // format code in codeB.
    std::uint8_t codeA = 0;
    std::string_view name;
    std::span<const std::uint16_t> mainChannels;
    bool subPath = false;
    // Reaches the row only when subPath is set; otherwise FF FF takes its two bytes.
    std::uint16_t parentNumber = 1;
    std::span<const std::byte> identity;
    std::uint8_t codeB = 0;
    std::uint8_t codeC = 0;
    std::span<const std::uint16_t> secondGroup;
    std::uint8_t codeD = 0;
    std::uint8_t codeE = 0;
    // Held by value because the callers compute this list for the row. The spans above only view
    // lists that must stay alive until pathRow returns.
    std::vector<std::uint16_t> allChannels;
};

// Writes the name three times, each followed by a different channel list or code, so a renamed
// path needs all three changed. The order of the appends is the layout itself: moving one shifts
// every field behind it.
Bytes pathRow(const PathRowFields& f) {
    Bytes c;
    append(c, {0x02, f.codeA});
    appendText(c, f.name);
    appendChannels(c, f.mainChannels);
    if (f.subPath)
        ByteSink::appendU16le(c, f.parentNumber);
    else append(c, {0xFF, 0xFF});
    // Each identity written in these rows comes directly after the bytes 2A 00 00 00, here and in
    // the catalogue rows.
    append(c, {0x01, 0, 0, 0, 0, 0x2A, 0, 0, 0});
    appendIdentity(c, f.identity);
    append(c, {0, 0, 0, 0xFF, 0xFF, 0});
    appendText(c, f.name);
    append(c, {f.codeB, 0, 0, f.codeC});
    appendChannels(c, f.secondGroup);
    append(c, {0x01, 0, 0, 0, 0, f.codeD, 0, 0, 0, 0});
    appendText(c, f.name);
    ByteSink::appendU8(c, f.codeE);
    appendChannels(c, f.allChannels);
    append(c, {0xFE, 0xFF});
    appendZeros(c, 17);
    c.insert(c.end(), 8, std::byte{0xFF});
    return block(0x0013, PTXContentType::busPathRow, c);
}

// The fields of a catalogue row as its layout orders them.
struct CatalogueFields {
    std::uint8_t code = 0;
    std::string_view name;
    std::span<const std::uint16_t> channels;
    Bytes parentPart;  // 36 bytes
    Bytes child;
    std::uint8_t group1Code = 0;
    std::span<const std::uint16_t> group1;
    std::uint8_t group2Code = 0;
    std::span<const std::uint16_t> group2;
};

// Copies parentPart and child in unchanged and without a length of its own, so both must arrive
// complete: parentPart at its full 36 bytes and child as a finished block. A parentPart of another
// size would move every later field.
Bytes catalogueRow(const CatalogueFields& f) {
    Bytes c;
    append(c, {0x02, f.code});
    appendText(c, f.name);
    appendChannels(c, f.channels);
    append(c, f.parentPart);
    append(c, f.child);
    append(c, {0xFF, 0x00, f.group1Code});
    appendChannels(c, f.group1);
    append(c, {0, 0, 0x01, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, f.group2Code});
    appendChannels(c, f.group2);
    append(c, {0, 0, 0xFE, 0xFF});
    return block(0x000E, PTXContentType::busCatalogRow, c);
}

// The 36 bytes of a row without a parent: FF FF, 01, the row-kind byte (01 for a
// hardware bus or the Control Room, 00 for a bus or sub-path), the identity.
Bytes rootParentPart(std::span<const std::byte> identity, std::uint8_t kind) {
    // Twelve fixed bytes, eight of identity and sixteen zeros make the 36. The zeros fill the
    // space where a row with a parent holds its second marker and the parent's identity.
    Bytes p;
    append(p, {0xFF, 0xFF, 0x01, kind, 0, 0, 0, 0, 0x2A, 0, 0, 0});
    appendIdentity(p, identity);
    appendZeros(p, 16);
    return p;
}

// Consecutive channel numbers: counting(9, 2) gives 9, 10. A zero or negative count gives an empty
// list.
std::vector<std::uint16_t> counting(int from, int count) {
    std::vector<std::uint16_t> out(static_cast<std::size_t>(std::max(count, 0)));
    std::iota(out.begin(), out.end(), static_cast<std::uint16_t>(from));
    return out;
}

// Keeps the order, a before b, and leaves duplicates in.
std::vector<std::uint16_t> joined(std::span<const std::uint16_t> a, std::span<const std::uint16_t> b) {
    std::vector<std::uint16_t> out(a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// The member's format bytes shared by both layouts: the codes, and two flags
// (bytes 6 and 9) that every device member of the real sessions (its identity's
// second byte 04, as in the member written here) sets for the device's first
// output pair (the row's first channel is 1) and clears for every later pair.
std::array<std::uint8_t, 17> memberFormatHead(const BusCatalogueRecord& r) {
    // With code 3, third code 10 and a first channel of 1 the head reads 0A 01 00 00 00 00 01 03
    // 01 01 01 00 00 00 00 03 0A. Entries not assigned below stay zero through the value
    // initialisation.
    const auto c = r.code;
    const auto c2 = r.thirdCode.value_or(c);
    // The emptiness test comes first because front() on an empty list is undefined; a row without
    // main channels gets 0.
    const std::uint8_t firstPair = !r.mainChannels.empty() && r.mainChannels.front() == 1 ? 1 : 0;
    std::array<std::uint8_t, 17> head{};
    head[0] = c2;
    head[1] = 1;
    head[6] = firstPair;
    head[7] = c;
    head[8] = 1;
    head[9] = firstPair;
    head[10] = 1;
    head[15] = c;
    head[16] = c2;
    return head;
}

// Pro Tools 2018 to 2022: the head and five zero bytes.
Bytes shortMemberFormat(const BusCatalogueRecord& r) {
    Bytes out;
    for (const auto b : memberFormatHead(r)) ByteSink::appendU8(out, b);
    appendZeros(out, kShortMemberFormat - out.size());
    return out;
}

// Pro Tools 2024: the head, the wider code twice more (bytes 17 and 22) and zeros.
Bytes longMemberFormat(const BusCatalogueRecord& r) {
    // The seven bytes go in at offset 17, between the head and the five zeros of the short form,
    // which move to the end: 22 + 7 = 29.
    auto out = shortMemberFormat(r);
    const Bytes more{static_cast<std::byte>(r.thirdCode.value_or(r.code)), std::byte{0}, std::byte{0}, std::byte{0},
                     std::byte{0}, static_cast<std::byte>(r.thirdCode.value_or(r.code)), std::byte{0}};
    out.insert(out.begin() + 17, more.begin(), more.end());
    return out;
}

}  // namespace

// Leaves subPath unset, so these rows never name a parent. A missing second or third code falls
// back to the main code, and the full channel list is the main channels followed by the extra
// ones.
Bytes makeBusPathRecord(const BusPathRecord& r) {
    const auto c1 = r.secondCode.value_or(r.code);
    const auto c2 = r.thirdCode.value_or(r.code);
    return pathRow({.codeA = r.code,
                    .name = r.name,
                    .mainChannels = r.mainChannels,
                    .identity = r.identity,
                    .codeB = c1,
                    .codeC = c2,
                    .secondGroup = r.extraChannels,
                    .codeD = c2,
                    .codeE = c2,
                    .allChannels = joined(r.mainChannels, r.extraChannels)});
}

// Nests three levels: the member inside a member block, and that inside the catalogue row. The
// second group is always empty here, yet its code is still written.
Bytes makeBusCatalogueRecord(const BusCatalogueRecord& r) {
    const auto c = r.code;
    const auto c2 = r.thirdCode.value_or(c);
    // The member: a device identity, 00 00 00 00 2A 00 00 00, the child identity,
    // the output name and the format bytes of the session's version.
    Bytes inner;
    append(inner, {0x29, 0x04, 0x1C, 0x1D, 0xD3, 0xDE, 0x50, 0, 0, 0, 0, 0, 0x2A, 0, 0, 0});
    appendIdentity(inner, r.childIdentity);
    appendText(inner, r.outputName);
    // The caller must set one of the two known lengths, since the choice below takes the short
    // form for anything but the long one.
    assert(r.member.formatLength == kShortMemberFormat || r.member.formatLength == kLongMemberFormat);
    append(inner, r.member.formatLength == kLongMemberFormat ? longMemberFormat(r) : shortMemberFormat(r));
    const Bytes member = block(r.member.blockType, PTXContentType::busCatalogMember, inner);
    Bytes childContent;
    childContent.reserve(4 + member.size());
    // The member block opens with a 32-bit count of its members, here one; makePathCatalogueRow
    // writes four zero bytes in the same place for a block without members.
    ByteSink::appendU32le(childContent, 1);
    append(childContent, member);
    return catalogueRow({.code = c,
                         .name = r.name,
                         .channels = r.mainChannels,
                         .parentPart = rootParentPart(r.identity, 1),
                         .child = block(0x0001, PTXContentType::busCatalogMemberBlock, childContent),
                         .group1Code = c2,
                         .group1 = r.extraChannels,
                         .group2Code = c2,
                         .group2 = {}});
}

// Builds the path row of a bus or of a sub-path; parentNumber matters only when subPath is true.
// The format name decides the codes, while the channels are taken as given and not checked against
// it.
Bytes makeSubPathRow(std::string_view name, std::string_view format, std::span<const std::uint16_t> channels,
                     std::span<const std::uint16_t> furtherChannels, std::span<const std::byte> identity, bool subPath,
                     std::uint16_t parentNumber) {
    const auto code = Codes::formatCode(format);
    if (!code) return {};
    const auto groups = Codes::immersiveLayout(format);
    const std::uint8_t k = groups ? groups->firstCode : *code;
    // Format code 10 with four or more further channels is written as 20. With four, codeB is 10
    // and codeC and codeE are 20; with two, codeC and codeE both fall back to k.
    const std::uint8_t b = (*code == 10 && furtherChannels.size() >= 4) ? 20 : k;
    // Without further channels the closing code is the plain format code, even when the format has
    // an immersive layout and k differs from it.
    const std::uint8_t c = furtherChannels.empty() ? *code : b;
    return pathRow({.codeA = Codes::familyCode(format),
                    .name = name,
                    .mainChannels = channels,
                    .subPath = subPath,
                    .parentNumber = parentNumber,
                    .identity = identity,
                    .codeB = *code,
                    .codeC = b,
                    .secondGroup = furtherChannels,
                    .codeD = k,
                    .codeE = c,
                    .allChannels = joined(channels, furtherChannels)});
}

Bytes makePathCatalogueRow(const PathCatalogueRow& r, PTXRandomSource& random) {
    // An identity of any length but eight is replaced by a random one, so a caller that must refer
    // to this row later has to pass its own. The random source is drawn on only in that case.
    const Bytes identity = r.identity.size() == 8 ? r.identity : random.bytes(8);
    const std::uint8_t a = r.firstGroupCode.value_or(r.code);
    // With both groups empty a given firstGroupCode is ignored and the row's own code is used. The
    // second group's code then follows x unless it is set: code 3, first group code 10 and one
    // filled group give 10 for both.
    const std::uint8_t x = (r.firstGroup.empty() && r.secondGroup.empty()) ? r.code : a;
    const std::uint8_t y = r.secondGroupCode.value_or(x);
    Bytes parent;
    if (!r.parentIdentity) {
        parent = rootParentPart(identity, 0);
    } else {
        // The parent number is the explicit one, else the row's first channel, else 8.
        const std::uint16_t first = r.parentNumber ? *r.parentNumber : (!r.channels.empty() ? r.channels.front() : 8);
        ByteSink::appendU16le(parent, first);
        // This branch must also come to 36 bytes: 2 for the number, 10 here, 8 of identity, 8 more
        // fixed bytes and 8 for the parent's identity. The row's own identity stands before the
        // parent's.
        append(parent, {0x01, 0, 0, 0, 0, 0, 0x2A, 0, 0, 0});
        appendIdentity(parent, identity);
        append(parent, {0, 0, 0, 0, 0x2A, 0, 0, 0});
        appendIdentity(parent, *r.parentIdentity);
    }
    // PTXBlocks::block takes the content type first and the block type second, the reverse of the
    // block call used elsewhere here.
    Bytes emptyChild = PTXBlocks::block(PTXContentType::busCatalogMemberBlock, 1, Bytes(4));
    return catalogueRow({.code = r.code,
                         .name = r.name,
                         .channels = r.channels,
                         .parentPart = std::move(parent),
                         .child = std::move(emptyChild),
                         .group1Code = x,
                         .group1 = r.firstGroup,
                         .group2Code = y,
                         .group2 = r.secondGroup});
}

// Builds the Control Room's catalogue row around an existing child block, which is copied as it is
// unless rename is set. Returns empty Bytes also when the format code has no known channel count.
Bytes makeControlRoomPathRow(std::string_view format, std::span<const std::byte> identity,
                             std::span<const std::byte> childBlock, bool rename) {
    const auto code = Codes::formatCode(format);
    if (!code) return {};
    const auto base = Codes::codeChannelCount(*code);
    if (!base) return {};
    const auto groups = Codes::immersiveLayout(format);
    const auto codeA = groups ? groups->firstCode : *code;
    const auto codeB = groups ? groups->secondCode : *code;
    const int countA = groups ? groups->firstChannels : 0;
    const int countB = groups ? groups->secondChannels : 0;
    // Channels are numbered without gaps across the three lists: a base of 8 with groups of 2 and
    // 4 gives 1 to 8, 9 to 10 and 11 to 14. The lists are named locals because the row fields only
    // view them.
    const auto channels = counting(1, *base);
    const auto groupA = counting(*base + 1, countA);
    const auto groupB = counting(*base + 1 + countA, countB);
    return catalogueRow({.code = *code,
                         .name = "CR",
                         .channels = channels,
                         .parentPart = rootParentPart(identity, 1),
                         .child = rename ? renameControlRoomChild(childBlock, codeB) : Bytes(childBlock.begin(), childBlock.end()),
                         .group1Code = codeA,
                         .group1 = groupA,
                         .group2Code = codeB,
                         .group2 = groupB});
}

// The mirror counterpart of makeControlRoomPathRow. A path row has room for one further group, so
// the two immersive groups are merged into one run of n channels: base 8 and n 6 give 9 to 14.
Bytes makeControlRoomMirrorRow(std::string_view format, std::span<const std::byte> identity, std::uint8_t familyCode) {
    const auto code = Codes::formatCode(format);
    if (!code) return {};
    const auto base = Codes::codeChannelCount(*code);
    if (!base) return {};
    const auto groups = Codes::immersiveLayout(format);
    const auto codeA = groups ? groups->firstCode : *code;
    const auto codeB = groups ? groups->secondCode : *code;
    const int n = groups ? groups->firstChannels + groups->secondChannels : 0;
    const std::uint8_t x = (*code == 10 && n >= 4) ? 20 : codeA;
    const auto channels = counting(1, *base);
    const auto extra = counting(*base + 1, n);
    // Without further channels the row closes with code 1 and channels 1 and 2 whatever the
    // format: a six-channel Control Room lists 1 to 6 as its main channels but still 1, 2 here.
    return pathRow({.codeA = familyCode,
                    .name = "CR",
                    .mainChannels = channels,
                    .identity = identity,
                    .codeB = *code,
                    .codeC = x,
                    .secondGroup = extra,
                    .codeD = codeB,
                    .codeE = n == 0 ? std::uint8_t{1} : codeB,
                    .allChannels = n == 0 ? std::vector<std::uint16_t>{1, 2} : counting(1, *base + n)});
}

// Writes a fixed path row in which the identity is the only variable part. It bypasses pathRow but
// uses the same block type, content type and closing bytes, so a change to that ending in pathRow
// has to be repeated here.
Bytes controlRoomIdentityRecord(std::span<const std::byte> identity) {
    // Its two channel blocks are the same; what lies around them is kept as Pro Tools writes it.
    Bytes channel;
    append(channel, {0x01, 0, 0, 0, 0x02, 0, 0x01, 0, 0, 0, 0x41, 0, 0, 0, 0});
    const auto channelBlock = block(0x0002, PTXContentType::busPathChannelBlock4809, channel);
    Bytes payload;
    append(payload, {0x01, 0x01, 0x02, 0, 0, 0, 0x48, 0x50, 0x02, 0, 0, 0, 0x01, 0, 0x02, 0, 0xFF, 0xFF, 0x01, 0, 0, 0,
                     0, 0x2A, 0, 0, 0});
    appendIdentity(payload, identity);
    append(payload, {0, 0, 0, 0xFF, 0xFF, 0, 0x02, 0, 0, 0, 0x48, 0x50, 0x01, 0, 0, 0x01,
                     0, 0, 0, 0, 0x01, 0, 0x02, 0, 0x01, 0, 0x01, 0});
    append(payload, channelBlock);
    append(payload, {0x02, 0, 0x02, 0});
    append(payload, channelBlock);
    append(payload, {0, 0x01, 0, 0, 0, 0, 0x02, 0, 0, 0, 0x48, 0x50, 0x01, 0x02, 0, 0, 0, 0x01, 0, 0x02, 0, 0xFE, 0xFF});
    appendZeros(payload, 17);
    payload.insert(payload.end(), 8, std::byte{0xFF});
    return block(0x0013, PTXContentType::busPathRow, payload);
}

// Works on a copy and returns it unchanged when the pattern does not occur. Three bytes are
// overwritten in place, so the block keeps its size and no length around it needs adjusting.
Bytes renameControlRoomChild(std::span<const std::byte> blockBytes, std::uint8_t code) {
    Bytes out(blockBytes.begin(), blockBytes.end());
    static constexpr std::array<int, 7> kPattern{0x02, 0, 0, 0, 0x43, 0x52, 0x01};
    if (out.size() < kPattern.size()) return out;
    for (std::size_t i = 0; i + kPattern.size() <= out.size(); ++i) {
        bool match = true;
        for (std::size_t j = 0; j < kPattern.size() && match; ++j) match = std::to_integer<int>(out[i + j]) == kPattern[j];
        if (!match) continue;
        // The first four pattern bytes stay, being matched only to find the place: a match at
        // offset 20 changes bytes 24, 25 and 26.
        out[i + 4] = std::byte{0x48};
        out[i + 5] = std::byte{0x50};
        out[i + 6] = static_cast<std::byte>(code);
        // Only the first match is changed; later occurrences keep their bytes.
        break;
    }
    return out;
}

}  // namespace PTXIORows
