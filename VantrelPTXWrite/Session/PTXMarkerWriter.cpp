/*
 * Writes the plan's markers into the bytes of a session made from an empty template. markerSites
 * finds the marker owner, the list inside it and the top-level list that repeats it, and parses
 * the template pack's donor row; writeMarkers then builds one row per marker from that donor and
 * replaces both lists with the same new bytes. The owner's size and the registry are brought up to
 * date afterwards, since the lists grow. A template with a ruler roster is refused, and marker
 * details that the rows cannot hold come back as notes.
 */
#include "VantrelPTXWrite/Session/PTXMarkerWriter.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/Registry/PTXRegistry.h"
#include "VantrelPTXWrite/Registry/PTXSessionIndex.h"
#include "VantrelPTXWrite/Session/PTXSessionBuilderFailure.h"
#include "VantrelPTXWrite/Session/detail/PTXBufferBytes.h"

#include <algorithm>
#include <cassert>
#include <optional>

namespace bytes = detail::PTXBufferBytes;

namespace {

using Entry = PTXStructureIndex::Entry;

// Added to tick positions before they are stored: tick 960000 is written as 1000000960000. The sum
// must stay below 2^40 = 1099511627776, so the largest tick that fits is 99511627775.
constexpr std::int64_t kTickBias = 1'000'000'000'000;
constexpr std::int64_t kFortyBits = std::int64_t{1} << 40;
// Row offsets of the list copy layout, for a name of L bytes: u32 L at 15, the
// name at 19, two 8-byte positions, 50 copied bytes, u32 track count at 85 + L.
constexpr std::int64_t kNameLengthOffset = 15;
constexpr std::int64_t kConstantsLength = 50;
// Comes after the per-track zero bytes and is followed by the two-byte kind word and the second
// track count. For a name of 4 bytes and 3 tracks, the first count is at 89, the zeros at 93, this
// record at 96, the kind word at 145, the second count at 147, the track blocks at 151 and the
// tail at 202, which puts the identifier at 225.
constexpr std::int64_t kDetailLength = 49;
constexpr std::int64_t kTrackBlockLength = 17;
constexpr std::int64_t kIdentifierOffset = 23;  // in the tail, after 21 zeros and FF FF
constexpr std::int64_t kIdentifierLength = 16;

// Does not return, so code after a check that ends here may use the values which the check covers.
[[noreturn]] void missingLayout(const std::string& what) {
    throw PTXSessionBuilderFailure::unknownSessionProfile(
        "markers need the marker owner block 0x271A with a roster of five marker rulers; " + what);
}

[[noreturn]] void donorDiffers(std::string_view packName, const std::string& what, std::int64_t at) {
    throw PTXSessionBuilderFailure::unknownSessionProfile(
        "the marker row donor \"ptx.marker.row\" of the template pack '" + std::string(packName) +
        "' differs from the known marker row: " + what + " at byte " + std::to_string(at) + " of the row");
}

// The ruler roster layout (Pro Tools 2024 and later). Its marker rows would be
// built from a marker row of the same version; no session of such a version
// holding markers has been read, so the layout of its rows is not known, and a
// row of the list copy layout (another version's) is never put into a roster.
[[noreturn]] void refuseRulerRoster(const TemplatePack& pack) {
    // Both ways through this function throw. The donor look-up only decides which reason is given:
    // no marker row in the pack, or a row whose layout is not known.
    const auto version = "Pro Tools " + pack.profile.version;
    if (!TemplatePacks::findAvailable(pack, PTXMarkerWriter::kMarkerRowTemplate))
        missingLayout("the session template (" + version + ") keeps its markers in a ruler roster, whose rows are "
                      "written from a marker row of a session of that version holding markers; the template pack '" +
                      pack.name + "' has none (no such session was harvested), and a row of another version is not "
                      "written into a ruler roster");
    missingLayout("the session template (" + version + ") keeps its markers in a ruler roster, and the layout of its "
                  "marker rows is not known: no real session of that version holding markers has been read, so the "
                  "marker row of the template pack '" + pack.name + "' is not written into it");
}

// Copies without a bounds check; the caller must have checked that the range lies inside `b`.
std::vector<std::byte> slice(std::span<const std::byte> b, std::int64_t from, std::int64_t length) {
    return {b.begin() + from, b.begin() + from + length};
}

// The 8-byte position field: 40-bit value, two zero bytes, 0x40 for a tick.
void appendPosition(std::vector<std::byte>& out, std::int64_t value, bool tick) {
    // Sample 48000 becomes 80 BB 00 00 00 00 00 00, and tick 0, with its bias added, becomes 00 10
    // A5 D4 E8 00 00 40.
    ByteSink::appendUIntLE(out, static_cast<std::uint64_t>(value), 5);
    bytes::appendZeros(out, 2);
    ByteSink::appendU8(out, tick ? 0x40 : 0);
}

std::int64_t startValue(const PTXLayoutPlan::MarkerRow& m) {
    // A tick position takes precedence over the sample position, which is then not looked at.
    if (m.tickPosition) {
        if (*m.tickPosition < 0) throw PTXLayoutPlan::Fault::unexpectedLayout("<marker>", "negative musical coordinate");
        // The limit is tested before the bias is added, so the stored sum cannot spill out of the
        // five value bytes.
        if (*m.tickPosition >= kFortyBits - kTickBias)
            throw PTXLayoutPlan::Fault::unexpectedLayout("<marker>", "musical coordinate is out of range");
        return *m.tickPosition + kTickBias;
    }
    if (m.position < 0 || m.position >= kFortyBits)
        throw PTXLayoutPlan::Fault::unexpectedLayout("<marker>", "sample coordinate is out of range");
    return m.position;
}

// The marker list block: header of the template's block type, count, rows and
// the template's closing zeros.
std::vector<std::byte> listBlock(std::uint16_t blockType, std::span<const std::vector<std::byte>> rows,
                                 std::int64_t closing) {
    std::vector<std::byte> body;
    ByteSink::appendU32le(body, rows.size());
    for (const auto& row : rows) body.insert(body.end(), row.begin(), row.end());
    bytes::appendZeros(body, static_cast<std::size_t>(closing));
    assert(blockType <= 0xFF);  // the high byte of a block type is always zero
    return PTXBlocks::block(PTXContentType::markerList, static_cast<std::uint8_t>(blockType), body);
}

// The notes for what a point-marker row of the list copy layout cannot carry.
std::vector<std::string> uncarried(const PTXLayoutPlan& plan) {
    std::vector<std::string> notes;
    for (const auto& m : plan.markers) {
        const std::string name = "The marker '" + m.name + "'";
        // Every marker row the real sessions hold is a point: a range row's
        // layout is not known, so a range keeps its start only.
        if (m.end || m.endTick)
            notes.push_back(name + " is written as a point at its start: the session's marker rows are known for "
                                   "points only, so its range end (" +
                            (m.endTick ? "tick " + std::to_string(*m.endTick) : "sample " + std::to_string(*m.end)) +
                            ") is not kept.");
        if (!m.comments.empty())
            notes.push_back(name + " is written without its comments: the session's marker rows have no known place "
                                   "for them.");
        if (m.color) notes.push_back(name + " is written without its colour: the session's marker rows hold none.");
    }
    // More than one ruler is no failure here: the rows carry no ruler of their own, so the markers
    // share one list and the note reports it.
    if (plan.markerLanes.size() > 1)
        notes.push_back("The markers of " + std::to_string(plan.markerLanes.size()) +
                        " marker rulers are written onto the session's one marker ruler.");
    return notes;
}

}  // namespace

namespace PTXMarkerWriter {

// The payload is the name's length as four bytes, the name and one zero byte, so a name of 7 bytes
// gives a payload of 12.
std::vector<std::byte> rulerEntry(std::string_view name) {
    std::vector<std::byte> payload;
    ByteSink::appendU32le(payload, name.size());
    bytes::appendText(payload, name);
    ByteSink::appendU8(payload, 0);
    return PTXBlocks::block(PTXContentType::rulerRosterEntry, 1, payload);
}

// Walks the owner's payload front to back: the 0x2619 block, the inner marker list, a zero byte, a
// count of five and then the five entries. Each step starts where the block before it ended, and
// the last entry must end exactly at `ownerEnd`. The offsets returned are positions in `b`, not in
// the owner.
std::vector<RulerEntry> parseRulerRoster(std::span<const std::byte> b, std::int64_t payloadStart, std::int64_t ownerEnd) {
    const auto prefix = Entry::parse(b, payloadStart, ownerEnd);
    const auto innerList = prefix ? Entry::parse(b, prefix->end, ownerEnd) : std::nullopt;
    if (!prefix || prefix->contentType != PTXContentType::trackStateRecord || !innerList ||
        innerList->contentType != PTXContentType::markerList)
        missingLayout("the owner does not start with its 0x2619 and 0x2030 blocks");
    auto at = innerList->end;
    if (at == ownerEnd) missingLayout("the owner ends after its inner marker list and holds no ruler roster");
    // The five bytes are the zero byte and the four-byte count; their presence is tested before
    // either is read.
    if (at + 5 > ownerEnd || ByteCursor::at(b, at).u8("marker field") != 0)
        missingLayout("the ruler roster count is absent");
    if (ByteCursor::at(b, at + 1).u32le("marker field") != 5)
        missingLayout("the ruler roster does not hold five entries");
    at += 5;
    std::vector<RulerEntry> entries;
    for (int i = 0; i < 5; ++i) {
        const auto entry = Entry::parse(b, at, ownerEnd);
        if (!entry || entry->contentType != PTXContentType::rulerRosterEntry)
            missingLayout("ruler roster entry " + std::to_string(i + 1) + " differs");
        entries.push_back({entry->offset, entry->end});
        at = entry->end;
    }
    if (at != ownerEnd) missingLayout("the owner has an unknown trailer after its ruler roster");
    return entries;
}

// Checks a marker row against the layout in full before cutting it into the pieces that markerRow
// puts back together. The checks matter because those pieces are copied unread into new rows, so
// an unexpected donor would spoil the rows built from it. Offsets in the messages count from the
// start of the row.
MarkerRowDonor parseMarkerRowDonor(std::span<const std::byte> b, std::string_view packName) {
    const auto size = static_cast<std::int64_t>(b.size());
    const auto row = Entry::parse(b, 0);
    if (!row || row->contentType != PTXContentType::markerRow || row->end != size)
        donorDiffers(packName, "it is not one marker row block (content type 0x2077)", 0);
    if (ByteCursor::at(b, 12).u8("marker field") != 9) donorDiffers(packName, "it is not a point marker (kind 9)", 12);
    const auto nameLength = static_cast<std::int64_t>(ByteCursor::at(b, kNameLengthOffset).u32le("marker field"));
    const auto afterName = kNameLengthOffset + 4 + nameLength;
    const auto trackCountAt = afterName + 16 + kConstantsLength;
    // The lengths come from the row itself, so they are compared with its size before anything
    // behind them is read.
    if (nameLength > size || trackCountAt + 4 > size) donorDiffers(packName, "its name runs past the row", kNameLengthOffset);
    const auto trackCount = static_cast<std::int64_t>(ByteCursor::at(b, trackCountAt).u32le("marker field"));
    const auto detailAt = trackCountAt + 4 + trackCount;
    // The 6 extra bytes are the kind word and the second track count, both read further down.
    if (trackCount > size || detailAt + kDetailLength + 6 > size)
        donorDiffers(packName, "its track count runs past the row", trackCountAt);
    for (std::int64_t i = 0; i < trackCount; ++i)
        if (ByteCursor::at(b, trackCountAt + 4 + i).u8("marker field") != 0)
            donorDiffers(packName, "a per-track byte is not zero", trackCountAt + 4 + i);
    // This record goes into new rows unchanged, so it must not hold comments of the donor's own
    // marker.
    if (ByteCursor::at(b, detailAt).u8("marker field") != 1 ||
        ByteCursor::at(b, detailAt + 5).u32le("marker field") != 0 ||
        ByteCursor::at(b, detailAt + 17).u32le("marker field") != 0xFFFFFFFF)
        donorDiffers(packName, "the record after the per-track bytes is not 01, no comments, FF FF FF FF at 17", detailAt);
    const auto kindWordAt = detailAt + kDetailLength;
    const auto secondCountAt = kindWordAt + 2;
    if (ByteCursor::at(b, secondCountAt).u32le("marker field") != trackCount)
        donorDiffers(packName, "the second track count differs from the first", secondCountAt);
    const auto blocksAt = secondCountAt + 4;
    const auto tailAt = blocksAt + kTrackBlockLength * trackCount;
    if (tailAt + kIdentifierOffset + kIdentifierLength > size) donorDiffers(packName, "its track blocks run past the row", blocksAt);
    // The blocks must all equal the first one, because only that one is kept and markerRow repeats
    // it for the session's tracks.
    for (std::int64_t i = 0; i < trackCount; ++i) {
        const auto at = blocksAt + kTrackBlockLength * i;
        const auto block = Entry::parse(b, at, size);
        if (!block || block->contentType != PTXContentType::markerTrackBlock || block->end != at + kTrackBlockLength ||
            !std::equal(b.begin() + at, b.begin() + at + kTrackBlockLength, b.begin() + blocksAt))
            donorDiffers(packName, "track block " + std::to_string(i + 1) + " is not the 17-byte 0x2506 block", at);
    }
    for (std::int64_t i = 0; i < kIdentifierOffset; ++i)
        if (ByteCursor::at(b, tailAt + i).u8("marker field") != (i < kIdentifierOffset - 2 ? 0 : 0xFF))
            donorDiffers(packName, "the tail does not start with 21 zero bytes and FF FF", tailAt);
    // A donor without tracks leaves `trackBlock` empty, which markerRow accepts only for a session
    // without tracks. The tail still holds the donor's identifier, and markerRow writes over it.
    return {.head = slice(b, 0, kNameLengthOffset),
            .constants = slice(b, afterName + 16, kConstantsLength),
            .detail = slice(b, detailAt, kDetailLength),
            .kindWord = slice(b, kindWordAt, 2),
            .trackBlock = trackCount > 0 ? slice(b, blocksAt, kTrackBlockLength) : std::vector<std::byte>{},
            .tail = slice(b, tailAt, size - tailAt)};
}

// Builds a row in the donor's order of fields, with the name, positions, track counts and
// identifier of this marker and session in place of the donor's. `trackCount` is the session's, so
// the row's length differs from the donor's when the names or track counts do.
std::vector<std::byte> markerRow(const PTXLayoutPlan::MarkerRow& m, std::int64_t trackCount, const MarkerRowDonor& donor,
                                 PTXRandomSource& random) {
    // Computed first, so a position out of range throws before a row is begun.
    const auto start = startValue(m);
    if (trackCount > 0 && donor.trackBlock.empty())
        throw PTXSessionBuilderFailure::unknownSessionProfile(
            "the marker row donor \"ptx.marker.row\" holds no track block to copy for a session with tracks");
    auto out = donor.head;
    // The field has two bytes: a number of 70000 is written as 65535 and a negative one as 0.
    const auto number = std::clamp<std::int64_t>(m.number, 0, 65535);
    ByteSink::patchU16le(out, 9, static_cast<std::uint64_t>(number), "marker field", &BuildFailure::fromSink);
    // This byte tells the position kinds apart, 1 for ticks and 3 for samples, and must agree with
    // the last byte of both position fields.
    ByteSink::patchU8(out, 11, m.tickPosition ? 1 : 3, "marker field", &BuildFailure::fromSink);
    ByteSink::patchU8(out, 12, 9, "marker field", &BuildFailure::fromSink);
    ByteSink::appendU32le(out, m.name.size());
    bytes::appendText(out, m.name);
    appendPosition(out, start, m.tickPosition.has_value());
    // Both position fields hold the start, since the row describes a point.
    appendPosition(out, start, m.tickPosition.has_value());
    out.insert(out.end(), donor.constants.begin(), donor.constants.end());
    ByteSink::appendU32le(out, static_cast<std::uint64_t>(trackCount));
    bytes::appendZeros(out, static_cast<std::size_t>(trackCount));
    out.insert(out.end(), donor.detail.begin(), donor.detail.end());
    out.insert(out.end(), donor.kindWord.begin(), donor.kindWord.end());
    // The count is written a second time and must equal the first; parseMarkerRowDonor demands the
    // same of a donor.
    ByteSink::appendU32le(out, static_cast<std::uint64_t>(trackCount));
    for (std::int64_t i = 0; i < trackCount; ++i) out.insert(out.end(), donor.trackBlock.begin(), donor.trackBlock.end());
    const auto tailAt = static_cast<std::int64_t>(out.size());
    out.insert(out.end(), donor.tail.begin(), donor.tail.end());
    // Each row draws 16 new bytes, so rows made from one donor do not share its identifier. The
    // draw advances `random`, which makes the order of the markers part of the result.
    const auto identifier = random.bytes(kIdentifierLength);
    std::copy(identifier.begin(), identifier.end(), out.begin() + tailAt + kIdentifierOffset);
    // The size leaves out the first seven bytes of the row, and can be set only now that the last
    // byte has been appended.
    PTXBlocks::patchSize(out, 0, static_cast<std::uint32_t>(out.size() - 7), "marker field", &BuildFailure::fromSink);
    return out;
}

namespace {

// The marker blocks of the session template and the pack's donor row, each
// checked as writeMarkers needs it. Throws BuildFailure (sessionBuilder)
// (unknownSessionProfile) naming what does not fit.
struct MarkerSites {
    // These entries are offsets into the bytes that were searched and go stale as soon as bytes in
    // front of them are inserted or removed.
    Entry owner;
    Entry innerList;
    Entry topList;
    MarkerRowDonor donor;
};

MarkerSites markerSites(std::span<const std::byte> session, const TemplatePack& pack) {
    const auto index = PTXSessionIndex::of(session, "marker sites");
    const auto owner = PTXStructureIndex::uniqueEntry(index.entries, PTXContentType::rulerRoster);
    if (!owner) missingLayout("the session template has no single marker owner");
    const auto prefix = Entry::parse(session, owner->payloadStart, owner->end);
    const auto inner = prefix ? Entry::parse(session, prefix->end, owner->end) : std::nullopt;
    // An inner list that ends exactly with the owner marks the list copy layout. Anything else is
    // treated as a ruler roster and leaves this function by an exception.
    if (!inner || inner->contentType != PTXContentType::markerList || inner->end != owner->end) {
        // Called for its checks alone: a malformed roster is reported by what is wrong with it,
        // and a well-formed one reaches the refusal on the next line.
        parseRulerRoster(session, owner->payloadStart, owner->end);
        refuseRulerRoster(pack);
    }

    // The list copy layout: the top-level list follows the owner and holds the
    // same (in the template: no) rows as the owner's copy.
    const auto top = PTXStructureIndex::uniqueEntry(index.entries, PTXContentType::markerList);
    // The lengths are compared before the bytes, which keeps std::equal inside the top-level list.
    // The size test likewise comes before the read of the row count.
    const auto innerLength = inner->end - inner->offset;
    if (!top || top->offset != owner->end || top->end - top->offset != innerLength ||
        !std::equal(session.begin() + inner->offset, session.begin() + inner->end, session.begin() + top->offset) ||
        inner->size < 6 || ByteCursor::at(session, inner->payloadStart).u32le("marker field") != 0)
        throw PTXSessionBuilderFailure::unknownSessionProfile(
            "markers need the top-level marker list 0x2030 right after the marker owner, empty and equal to the "
            "owner's copy of it, as the empty session saves it");
    const auto* donorEntry = TemplatePacks::findAvailable(pack, kMarkerRowTemplate);
    if (!donorEntry)
        throw PTXSessionBuilderFailure::unknownSessionProfile(
            "markers need the marker row donor \"ptx.marker.row\", a marker row of a session saved by Pro Tools " +
            pack.profile.version + " that holds markers; the template pack '" + pack.name + "' has none");
    return {.owner = *owner, .innerList = *inner, .topList = *top, .donor = parseMarkerRowDonor(donorEntry->bytes, pack.name)};
}

}  // namespace

// Runs the search that writeMarkers relies on against the pack's empty session and returns the
// reason when it fails, without changing any bytes. A pack that has no empty session gives no
// reason either.
std::optional<std::string> markerFault(const TemplatePack& pack) {
    const auto* empty = TemplatePacks::findAvailable(pack, PTXTemplateCatalog::kSessionEmpty);
    if (!empty) return std::nullopt;
    try {
        (void)markerSites(empty->bytes, pack);
    } catch (const BuildFailure& e) {
        // Failures with another code are not about the marker layout and are passed on to the
        // caller.
        if (e.code != BuildFailure::Code::sessionBuilder) throw;
        return std::string(e.what());
    } catch (const PTXStructureIndex::Fault& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

std::vector<std::string> writeMarkers(std::vector<std::byte>& session, const PTXLayoutPlan& plan, const TemplatePack& pack,
                                      PTXRandomSource& random) {
    // Without marker rulers the session stays as it is, and the template is not even searched, so
    // a pack unfit for markers does no harm here.
    if (plan.markerLanes.empty()) return {};
    if (plan.markerLanes.size() > 5)
        throw PTXLayoutPlan::Fault::unexpectedLayout("<marker rulers>", "Pro Tools supports at most five marker rulers");
    // The offsets found here describe the session before the edit, and the steps below depend on
    // that.
    const auto sites = markerSites(session, pack);
    const auto& owner = sites.owner;
    const auto& inner = sites.innerList;
    const auto& top = sites.topList;
    const auto& donor = sites.donor;
    const auto innerLength = inner.end - inner.offset;

    const auto trackCount = static_cast<std::int64_t>(plan.trackRows.size());
    std::vector<std::vector<std::byte>> rows;
    // The rows are built once and used for both lists. Building them again for the second list
    // would draw other identifiers, and the two copies would no longer match.
    for (const auto& marker : plan.markers) rows.push_back(markerRow(marker, trackCount, donor, random));
    // The bytes behind the four-byte count in the empty list: a payload of 10 bytes gives 6
    // closing zeros, which the new list keeps after its rows.
    const auto closing = inner.end - (inner.payloadStart + 4);
    const auto list = listBlock(inner.blockType, rows, closing);
    // The growth of one list. Two rows of 300 bytes make it 600: the owner's size rises by 600,
    // because the top-level list lies outside it, and the session becomes 1200 bytes longer.
    const auto growth = static_cast<std::int64_t>(list.size()) - innerLength;
    const auto ownerSize = owner.size + growth;
    // Tested while the session is still untouched, so this failure leaves no half-written lists
    // behind.
    if (ownerSize > 0xFFFFFFFFLL) throw PTXLayoutPlan::Fault::unexpectedLayout("<marker family>", "ruler owner size overflow");

    // The top-level list first, so that the owner's offsets stay valid.
    const auto topAt = session.begin() + top.offset;
    session.erase(topAt, topAt + innerLength);
    // The position is taken from begin() again, since the erase has invalidated the earlier
    // iterator.
    session.insert(session.begin() + top.offset, list.begin(), list.end());
    const auto innerAt = session.begin() + inner.offset;
    session.erase(innerAt, innerAt + innerLength);
    session.insert(session.begin() + inner.offset, list.begin(), list.end());
    // The owner starts before both lists, so its offset still holds after the two replacements.
    PTXBlocks::patchSize(session, owner.offset, static_cast<std::uint32_t>(ownerSize), "marker field",
                         &BuildFailure::fromSink);
    if (growth != 0) {
        // Both offsets are those from before the edit, in rising order, so the growth of the inner
        // list is not added to the second one. Each lies on the last byte of its old list; because
        // the top-level list starts right where the inner one ends, this keeps the two insertions
        // apart.
        const PTXRegistry::Insertion insertions[] = {{.offset = inner.end - 1, .length = growth},
                                                     {.offset = top.end - 1, .length = growth}};
        PTXRegistry::applyInsertions(session, insertions);
    }
    // The notes are gathered last and so describe markers that have been written.
    return uncarried(plan);
}

}  // namespace PTXMarkerWriter
