/*
 * Writes Control Room, hardware bus and bus paths into the bytes of a session. A path has a row in
 * the bus catalogue (0x2603) and, as a rule, a row in every pass of the mirror catalogue (0x1022),
 * tied together by an 8-byte identity. The emitters parse both catalogues, build the new rows,
 * correct counts and block sizes, splice the rows in and then report the changes in length to
 * PTXRegistry. Parsed offsets go stale with the first change in length, so each emitter parses
 * again. writeIO runs the steps in the order they depend on.
 */
#include "VantrelPTXWrite/Mixer/PTXIOCatalogWriter.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/Blocks/PTXRandomSource.h"
#include "VantrelPTXWrite/Layout/PTXRoutingCatalog.h"
#include "VantrelPTXWrite/Mixer/PTXChannelFormatCodes.h"
#include "VantrelPTXWrite/Mixer/PTXIORows.h"
#include "VantrelPTXWrite/Mixer/detail/PTXMixerBytes.h"
#include "VantrelPTXWrite/Session/PTXSessionBuilder.h"

#include <algorithm>
#include <map>
#include <set>

namespace PTXIOCatalogWriter {

namespace {

using namespace PTXMixerBytes::detail;
namespace Codes = PTXChannelFormatCodes;

[[noreturn]] void fail(const std::string& text) { throw BuildFailure::message(text); }

// One pending replacement of [start, end) by bytes.
struct Splice {
    // Both offsets count in the session as it was before the first splice of the batch. With start
    // equal to end the splice is a pure insertion.
    std::int64_t start = 0;
    std::int64_t end = 0;
    // Left empty for a pure removal.
    Bytes bytes;
};

// Applies the splices from the highest start down and returns the registry
// insertions of those that change the length.
std::vector<PTXRegistry::Insertion> applySplices(std::vector<std::byte>& session, std::vector<Splice> splices) {
    // A splice moves only the bytes behind it, so from the highest start down the offsets of the
    // splices still to do stay right. Of two insertions at the same offset, the one later in the
    // list ends up in front.
    std::stable_sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) { return a.start > b.start; });
    std::vector<PTXRegistry::Insertion> insertions;
    for (const auto& s : splices) {
        session.erase(session.begin() + s.start, session.begin() + s.end);
        session.insert(session.begin() + s.start, s.bytes.begin(), s.bytes.end());
        // Negative when the splice shortens the session: removing 40 bytes gives an insertion of
        // length -40. A replacement of equal length moves nothing and is left out.
        const auto growth = static_cast<std::int64_t>(s.bytes.size()) - (s.end - s.start);
        if (growth != 0) insertions.push_back({.offset = s.start, .length = growth});
    }
    return insertions;
}

Bytes joined(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const auto& p : parts) append(out, p);
    return out;
}

// Takes the whole block, its header included, so the copy can stand inside a new row as it is.
Bytes bytesOf(std::span<const std::byte> session, const PTXStructureIndex::Entry& e) {
    return {session.begin() + e.offset, session.begin() + e.end};
}

// A slot is 12 bytes: the marker 2A 00 00 00 and then the identity. The caller must pass a slot
// that lies wholly in the session, with an identity of 8 bytes.
bool holdsIdentity(std::span<const std::byte> session, std::int64_t slot, std::span<const std::byte> identity) {
    static constexpr int kMarker[] = {0x2A, 0, 0, 0};
    for (int i = 0; i < 4; ++i)
        if (std::to_integer<int>(session[static_cast<std::size_t>(slot + i)]) != kMarker[i]) return false;
    return std::equal(identity.begin(), identity.end(), session.begin() + slot + 4);
}

// The failure texts of one removal, so that a message names the sub-paths or the whole family.
// Both callers fill it by position, so a change in the order of the fields must be made there too.
struct RemovalTexts {
    const char* symmetry;
    const char* duplicate;
    const char* membership;
    const char* catalogueCount;
    const char* mirrorCount;
};

// Removes the named rows from the bus catalogue and from every mirror pass. The names must agree
// across both structures, and that is checked before the first byte changes. A session that holds
// none of the names is left as it is.
void removeControlRoomRows(std::vector<std::byte>& session, const std::set<std::string>& names, const RemovalTexts& texts,
                           bool family) {
    // Must be read while the CR row is still in the session; the default output slots are compared
    // with it further down.
    const auto crIdentity = family ? PTXRoutingWriter::busIdentity(session, "CR") : std::nullopt;
    const auto catalog = busCatalog(session);
    const auto mirrors = busPathMirrors(session);

    // Holds pointers into the rows of mirrors, which therefore must stay unchanged until the
    // removals are collected. Rows of another head that carry one of the names are not taken.
    std::vector<std::vector<const PTXBusMirrorLayout::Row*>> taken(mirrors.passes.size());
    for (std::size_t p = 0; p < mirrors.passes.size(); ++p)
        for (const auto& row : mirrors.passes[p].rows)
            if (row.head == 2 && names.contains(row.name)) taken[p].push_back(&row);
    std::set<std::string> n0;
    if (!taken.empty())
        for (const auto* row : taken[0]) n0.insert(row->name);
    for (const auto& pass : taken) {
        std::set<std::string> these;
        for (const auto* row : pass) these.insert(row->name);
        // Comparing the size as well as the set finds a name that occurs twice in one pass, since
        // the set alone would hide it.
        if (pass.size() != n0.size() || these != n0) fail(texts.symmetry);
    }
    // All or nothing: a session with CR.L but no CR.R fails here instead of losing half of the
    // pair.
    if (!n0.empty() && n0 != names) fail(texts.symmetry);
    std::vector<const PTXBusCatalogLayout::Row*> catalogueTaken;
    std::set<std::string> catalogueNames;
    for (const auto& row : catalog.rows) {
        if (!names.contains(row.name)) continue;
        if (!catalogueNames.insert(row.name).second) fail(texts.duplicate);
        catalogueTaken.push_back(&row);
    }
    if (catalogueNames != n0) fail(texts.membership);
    if (catalogueTaken.empty() && n0.empty()) return;

    // A default output slot that points to the Control Room would name an identity that is about
    // to go, so its 12 bytes are zeroed. Nothing moves by this, and the offsets parsed above still
    // hold.
    if (crIdentity && crIdentity->size() == 8) {
        const auto layout = IOSettingsLayout::parse(session, false);
        for (const auto slot : layout.defaultOutputBusSlots)
            if (holdsIdentity(session, slot, *crIdentity))
                std::fill(session.begin() + slot, session.begin() + slot + 12, std::byte{0});
    }

    // The removals are collected with their parsed offsets and applied at the end. Until then only
    // counts and sizes are patched in place, which moves nothing.
    std::vector<Splice> removals;
    std::int64_t catalogueLength = 0;
    for (const auto* row : catalogueTaken) {
        catalogueLength += row->header.end - row->header.offset;
        removals.push_back({row->header.offset, row->header.end, {}});
    }
    const auto catalogueCount = ByteCursor::at(session, catalog.owner.payloadStart).u32le("bus catalogue count");
    // The subtraction below is unsigned: a count of 1 less 2 rows would wrap to 4294967295.
    if (catalogueCount < catalogueTaken.size()) fail(texts.catalogueCount);
    ByteSink::patchU32le(session, catalog.owner.payloadStart,
                         catalogueCount - static_cast<std::uint32_t>(catalogueTaken.size()), "bus catalogue count",
                         BuildFailure::fromSink);
    growBlock(session, catalog.owner.offset, -catalogueLength, "bus catalogue size");
    // Sums the removed rows of all passes, because the passes lie in one block and its size
    // shrinks by the total.
    std::int64_t mirrorLength = 0;
    for (std::size_t p = 0; p < mirrors.passes.size(); ++p) {
        const auto countOffset = mirrors.passes[p].countOffset;
        const auto count = ByteCursor::at(session, countOffset).u32le("mirror pass count");
        if (count < taken[p].size()) fail(texts.mirrorCount);
        ByteSink::patchU32le(session, countOffset, count - static_cast<std::uint32_t>(taken[p].size()),
                             "mirror pass count", BuildFailure::fromSink);
        for (const auto* row : taken[p]) {
            mirrorLength += row->header.end - row->header.offset;
            removals.push_back({row->header.offset, row->header.end, {}});
        }
    }
    growBlock(session, mirrors.entry.offset, -mirrorLength, "mirror catalogue size");
    const auto insertions = applySplices(session, std::move(removals));
    if (!insertions.empty()) PTXRegistry::applyInsertions(session, insertions);
}

// The ids of a bus's channel pool for a format, from `next` on.
struct ChannelPool {
    // A sub-path's channel index counts through base, then groupA, then groupB. The ids are taken
    // in the same order, so they run on without a gap.
    std::vector<std::uint16_t> base, groupA, groupB;
    std::optional<Codes::ImmersiveLayout> groups;
};

// next is wider than an id, so it can stand at 65536 after the last id, 65535, was given out; the
// call after that fails.
std::uint16_t takeId(std::int64_t& next) {
    if (next > 0xFFFF) fail("PTX bus channel ID space is exhausted");
    return static_cast<std::uint16_t>(next++);
}

// Turns channel indexes, counted from 0, into ids of the pool. An index outside the pool is passed
// over in the loop and shows up as a short result, which fails, so a caller gets every channel or
// none. With the pool 1 to 6 the indexes 0 and 5 give the ids 1 and 6, and the index 6 fails.
std::vector<std::uint16_t> mapChannels(const PTXSubPathSpec& sub, std::span<const std::uint16_t> pool, const std::string& message) {
    std::vector<std::uint16_t> out;
    for (const auto p : sub.channels)
        if (p >= 0 && static_cast<std::size_t>(p) < pool.size()) out.push_back(pool[static_cast<std::size_t>(p)]);
    if (out.size() < sub.channels.size()) fail(message);
    return out;
}

// Behind the pass's last row (its count field + 4 when it has none).
std::int64_t passEnd(const PTXBusMirrorLayout::Pass& pass) {
    return pass.rows.empty() ? pass.countOffset + 4 : pass.rows.back().header.end;
}

// Where new bus paths go in each pass: behind the Control Room family, or, in a
// session without a Control Room in any pass, behind the pass's last row.
std::vector<std::int64_t> busPathAnchors(const PTXBusMirrorLayout& mirrors) {
    // One pass with a Control Room is enough to choose the family anchor. controlRoomAnchor then
    // fails if another pass has none, so the passes cannot take the new rows at different kinds of
    // place.
    const bool anyControlRoom = std::any_of(mirrors.passes.begin(), mirrors.passes.end(), [](const auto& pass) {
        return std::any_of(pass.rows.begin(), pass.rows.end(), [](const auto& r) { return r.head == 2 && r.name == "CR"; });
    });
    if (anyControlRoom) return controlRoomAnchor(mirrors);
    std::vector<std::int64_t> anchors;
    for (const auto& pass : mirrors.passes) anchors.push_back(passEnd(pass));
    return anchors;
}

// Paths are numbered from 1, the inputs first and then the catalogue's rows in
// catalogue order; a sub-path names its parent by that number, in its catalogue
// row (the u16 before its identity) and in its path rows. Every session saved by
// Pro Tools shows it (2018 to 2022). Returns the number of the catalogue row
// before the first: what the session's last sub-path shows (a session whose
// paths were renumbered keeps an offset), else the count of input rows (head 0)
// of the first pass.
std::int64_t pathNumberBase(std::span<const std::byte> session, const std::vector<PTXBusCatalogLayout::Row>& rows,
                            const PTXBusMirrorLayout& mirrors) {
    // Searches from the last row back and passes over a sub-path whose parent is not in the
    // catalogue.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        if (!row->parentIdentity) continue;
        const auto parent = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.identity == *row->parentIdentity; });
        if (parent == rows.end()) continue;
        const auto number = ByteCursor::at(session, row->identityOffset - 12).u16le("parent path number");
        // Solves pathNumber for its base. A parent at index 2 with the number 9 gives 9 - 2 - 1 =
        // 6, and pathNumber(6, 2) gives 9 again.
        return static_cast<std::int64_t>(number) - (parent - rows.begin()) - 1;
    }
    const auto& first = mirrors.passes.front().rows;
    return std::count_if(first.begin(), first.end(), [](const auto& r) { return r.head == 0; });
}

// The shape of the path rows a session holds. Each Pro Tools version saves a
// prefix of the row layouts the builders write, with its own block type: the
// catalogue rows of block type 7, 8, 10 and 11 hold 11, 15, 19 and 19 bytes
// behind their child block, the path rows of block type 11 and 12 hold 10 and
// 12 bytes behind their second name (their channel groups empty). A row written
// into the session takes its block type and the same prefix of its own bytes.
struct RowShape {
    std::uint16_t blockType = 0;
    std::int64_t tail = 0;  // with empty channel groups
};
struct RowShapes {
    // Either shape stays empty when the session has no row to measure; the rows of that kind then
    // go in as the builders made them.
    std::optional<RowShape> catalogue;
    std::optional<RowShape> path;
};

// Behind the second name of a path row (block at `row`): the offset, and the
// count of the second channel group that starts 4 bytes on.
std::optional<std::pair<std::int64_t, std::uint32_t>> pathRowTail(std::span<const std::byte> bytes,
                                                                  const PTXStructureIndex::Entry& row) {
    // The lengths come from the bytes themselves, so a field that does not lie wholly in the row's
    // payload gives nothing instead of being read. The sums are 64-bit and do not wrap on a huge
    // length.
    const auto u32In = [&](std::int64_t at) -> std::optional<std::int64_t> {
        if (at < row.payloadStart || at + 4 > row.end) return std::nullopt;
        return ByteCursor::at(bytes, at).u32le("path row field");
    };
    const auto d = row.payloadStart;
    const auto name = u32In(d + 2);
    if (!name) return std::nullopt;
    const auto channels = u32In(d + 6 + *name);
    if (!channels) return std::nullopt;
    // Skips the first name, the channel count with 2 bytes per id, and 25 fixed bytes. For the
    // name "CR" and two channels that is d + 6 + 2 + 4 + 4 + 25 = d + 41; a second name of 2 bytes
    // then puts the tail at d + 47 and the group count at d + 51.
    const auto second = d + 6 + *name + 4 + 2 * *channels + 2 + 9 + 8 + 6;
    const auto secondName = u32In(second);
    if (!secondName) return std::nullopt;
    const auto tail = second + 4 + *secondName;
    const auto group = u32In(tail + 4);
    if (!group) return std::nullopt;
    return std::pair{tail, static_cast<std::uint32_t>(*group)};
}

RowShapes rowShapes(std::span<const std::byte> session, const std::vector<PTXBusCatalogLayout::Row>& rows,
                    const PTXBusMirrorLayout& mirrors) {
    const auto empty = [](const std::optional<PTXBusCatalogLayout::Tier>& tier) { return !tier || tier->channelIDs.empty(); };
    RowShapes shapes;
    // Measures the first row that has the byte FF behind its child block and no channels in either
    // group. Ids in a group would lengthen the tail and make the measured length wrong for other
    // rows.
    for (const auto& row : rows)
        if (std::to_integer<int>(session[static_cast<std::size_t>(row.memberBlock.end)]) == 0xFF && empty(row.firstTier) &&
            empty(row.secondTier)) {
            shapes.catalogue = RowShape{row.header.blockType, row.header.end - row.memberBlock.end};
            break;
        }
    for (const auto& pass : mirrors.passes)
        for (const auto& row : pass.rows) {
            // The first suitable row of head 2 decides. The test of shapes.path keeps later rows
            // and later passes from replacing it.
            if (shapes.path || row.head != 2) continue;
            if (const auto tail = pathRowTail(session, row.header); tail && tail->second == 0)
                shapes.path = RowShape{row.header.blockType, row.header.end - tail->first};
        }
    return shapes;
}

// The row cut to `keep` bytes with the block type, its size following.
Bytes reshaped(Bytes row, std::int64_t keep, std::uint16_t blockType) {
    // Both callers make sure that keep is less than the length of the row; a larger value would
    // pad the row with zeros instead of cutting it.
    row.resize(static_cast<std::size_t>(keep));
    ByteSink::patchU16le(row, 1, blockType, "row block type", BuildFailure::fromSink);
    // The size field does not count the first 7 bytes of the block.
    PTXBlocks::patchSize(row, 0, static_cast<std::uint32_t>(keep - 7), "row size", BuildFailure::fromSink);
    return row;
}

// Cuts a finished catalogue row to the layout the session uses. The row is parsed as a block at
// offset 0, so the decoded offsets are indexes into the row itself.
Bytes shapedCatalogueRow(Bytes row, const std::optional<RowShape>& shape) {
    if (!shape) return row;
    const auto header = PTXStructureIndex::Entry::parse(row, 0);
    const auto decoded = header ? PTXBusCatalogLayout::decodeRow(row, *header) : std::nullopt;
    // A second channel group has no place in a row shorter than the builders'.
    if (!decoded || (decoded->secondTier && !decoded->secondTier->channelIDs.empty())) return row;
    const auto first = decoded->firstTier ? static_cast<std::int64_t>(decoded->firstTier->channelIDs.size()) : 0;
    // The measured tail had empty groups, so the ids of the first group are added at 2 bytes each.
    // With the child block ending at 100, a tail of 11 and four ids, 119 bytes stay. A row that is
    // no longer than this is returned whole, with its own block type.
    const auto keep = decoded->memberBlock.end + shape->tail + 2 * first;
    return keep < static_cast<std::int64_t>(row.size()) ? reshaped(std::move(row), keep, shape->blockType) : row;
}

// Does for path rows what shapedCatalogueRow does for catalogue rows, measured from the end of the
// second name. Here it is the second group whose ids lengthen the tail: a tail of 10 and two ids
// keep 14 bytes. A row that cannot be read that far stays as built.
Bytes shapedPathRow(Bytes row, const std::optional<RowShape>& shape) {
    if (!shape) return row;
    const auto header = PTXStructureIndex::Entry::parse(row, 0);
    const auto tail = header ? pathRowTail(row, *header) : std::nullopt;
    if (!tail) return row;
    const auto keep = tail->first + shape->tail + 2 * static_cast<std::int64_t>(tail->second);
    return keep < static_cast<std::int64_t>(row.size()) ? reshaped(std::move(row), keep, shape->blockType) : row;
}

// The shapes of the session's rows, when both catalogues decode (else the rows
// keep the builders' shape and the catalogue readers name the fault).
RowShapes sessionRowShapes(std::span<const std::byte> session);

// The index counts from 0 and the numbers from 1: base 5 and index 0 give 6. The highest number
// given out is 0xFFFE.
std::uint16_t pathNumber(std::int64_t base, std::int64_t catalogueIndex) {
    const auto number = base + catalogueIndex + 1;
    if (number < 1 || number >= 0xFFFF) fail("PTX path numbers are exhausted");
    return static_cast<std::uint16_t>(number);
}

}  // namespace

// Finds and decodes the bus catalogue, and turns a fault of the structure into a BuildFailure. The
// offsets in the result belong to the bytes passed in, so a caller must ask again after it has
// changed the length of the session.
BusCatalog busCatalog(std::span<const std::byte> session) {
    std::vector<PTXStructureIndex::Entry> entries;
    try {
        entries = PTXStructureIndex::build(session, PTXStructureIndex::rootOffset).entries;
    } catch (const PTXStructureIndex::Fault&) {
        fail("Invalid PTX root structure while resolving the bus catalog");
    }
    const auto owner = PTXStructureIndex::uniqueEntry(entries, PTXContentType::busCatalog);
    if (!owner) throw BuildFailure::blockNotFound(PTXContentType::busCatalog);
    auto rows = PTXBusCatalogLayout::init(session, *owner);
    if (!rows) fail("Malformed PTX bus catalog; refusing to allocate channel IDs");
    return {*owner, std::move(*rows)};
}

// Finds and decodes the mirror catalogue in either of its two layouts. The result may hold one
// pass or two, which is why the callers loop over the passes. As with busCatalog, its offsets end
// with the next change in length.
PTXBusMirrorLayout busPathMirrors(std::span<const std::byte> session) {
    std::vector<PTXStructureIndex::Entry> entries;
    try {
        entries = PTXStructureIndex::build(session, PTXStructureIndex::rootOffset).entries;
    } catch (const PTXStructureIndex::Fault&) {
        fail("Invalid PTX root structure while resolving bus-path mirrors");
    }
    const auto owner = PTXStructureIndex::uniqueEntry(entries, PTXContentType::busPathMirrorCatalogue);
    if (!owner) throw BuildFailure::blockNotFound(PTXContentType::busPathMirrorCatalogue);
    if (auto layout = PTXBusMirrorLayout::init(session, *owner)) return std::move(*layout);
    // Sessions saved by Pro Tools (2019 to 2022) hold one counted list of path rows
    // closed by four zero bytes instead of two mirrored passes.
    const auto pass = PTXBusMirrorLayout::readPass(session, owner->payloadStart, owner->payloadStart + 4, owner->end);
    // The single list counts as complete only if exactly four bytes remain behind its last row and
    // all of them are zero. Anything else is refused, since rows added to a misread list would
    // damage the block.
    const auto closed = pass && owner->end - pass->next == 4 &&
                        std::all_of(session.begin() + pass->next, session.begin() + owner->end, [](std::byte b) { return b == std::byte{0}; });
    if (!closed) fail("Malformed PTX bus-path mirror catalogue");
    return PTXBusMirrorLayout{*owner, {{pass->countOffset, pass->rows}}, {pass->next, owner->end}};
}

namespace {

RowShapes sessionRowShapes(std::span<const std::byte> session) {
    try {
        return rowShapes(session, busCatalog(session).rows, busPathMirrors(session));
    } catch (const BuildFailure& failure) {
        // Only failures of this code mean that the rows could not be measured. Others pass through
        // to the caller.
        if (failure.code != BuildFailure::Code::build) throw;
        return {};
    }
}

}  // namespace

// Removes the rows CR.L and CR.R, if the session holds them, and fails if the two catalogues
// disagree about them. The CR row and the default output slots stay as they are.
void checkControlRoomSubPaths(std::vector<std::byte>& session) {
    removeControlRoomRows(session, {"CR.L", "CR.R"},
                          {"0x1022 CR sub-paths are not symmetric across mirror passes",
                           "0x2603 contains duplicate CR sub-path names", "0x2603 and 0x1022 disagree on CR sub-path membership",
                           "0x2603 CR sub-path count underflow", "0x1022 CR sub-path count underflow"},
                          false);
}

// Removes CR together with CR.L and CR.R, and clears the default output slots that point to CR. A
// session with just part of the family fails.
void checkControlRoomFamily(std::vector<std::byte>& session) {
    removeControlRoomRows(session, {"CR", "CR.L", "CR.R"},
                          {"0x1022 Control Room family is not symmetric across mirror passes",
                           "0x2603 contains duplicate Control Room names", "0x2603 and 0x1022 disagree on Control Room membership",
                           "0x2603 Control Room count underflow", "0x1022 Control Room count underflow"},
                          true);
}

// Adds prepared rows to the mirror passes first and to the bus catalogue second, then appends the
// output names and updates the registry once for all of it. The mirror catalogue lies behind the
// bus catalogue, so in this order both edits work with offsets from before any change.
void emitOutputAndBusPaths(std::vector<std::byte>& session, const IOConfigSpec& given) {
    // A copy, because the bus rows are cut to the session's layout before they are joined. The
    // output path rows go in as given.
    auto spec = given;
    if (!spec.busPathRows.empty() || !spec.busCatalogueRows.empty()) {
        const auto shapes = sessionRowShapes(session);
        for (auto& row : spec.busPathRows) row = shapedPathRow(std::move(row), shapes.path);
        for (auto& row : spec.busCatalogueRows) row = shapedCatalogueRow(std::move(row), shapes.catalogue);
    }
    const Bytes o = joined(spec.outputPathRows);
    const Bytes b = joined(spec.busPathRows);
    const Bytes c = joined(spec.busCatalogueRows);
    Bytes p = o;
    append(p, b);
    // The rows added to one pass. Every pass receives the full set, so block growth is counted per
    // pass but this number is not.
    const auto n = static_cast<std::int64_t>(spec.outputPathRows.size() + spec.busPathRows.size());
    // Rows declared in the mirror passes but missing from the catalogue would name
    // paths the session does not hold: no catalogue, no rows at all.
    const auto catalogue = c.empty() ? std::nullopt : PTXBlocks::findFirstBlock(session, PTXContentType::busCatalog);
    // Checked before the first write, so that a session without a bus catalogue fails unchanged.
    if (!c.empty() && (!catalogue || session.size() < 10))
        fail("PTX bus catalog (0x2603) is missing; refusing to declare " + std::to_string(spec.busCatalogueRows.size()) +
             " bus row(s) in the mirror passes alone");
    std::vector<PTXRegistry::Insertion> insertions;

    if (!p.empty()) {
        const auto mirrors = busPathMirrors(session);
        const auto size = static_cast<std::int64_t>(p.size());
        // Without any rows there is nothing to anchor to. The count is set instead of added to,
        // and the rows go directly behind the 4-byte count field, output paths before bus paths.
        if (mirrors.passes.front().rows.empty()) {
            for (const auto& pass : mirrors.passes)
                ByteSink::patchU32le(session, pass.countOffset, static_cast<std::uint32_t>(n), "mirror pass count",
                                     BuildFailure::fromSink);
            growBlock(session, mirrors.entry.offset, size * static_cast<std::int64_t>(mirrors.passes.size()), "mirror catalogue size");
            std::vector<Splice> splices;
            for (const auto& pass : mirrors.passes) splices.push_back({pass.countOffset + 4, pass.countOffset + 4, p});
            applySplices(session, splices);
            for (const auto& pass : mirrors.passes) insertions.push_back({pass.countOffset + 4, size});
        } else {
            std::vector<Splice> pending;
            // Collects the insertions behind the row with this head and name, without touching the
            // session yet. There must be as many matches as passes: with two passes, one match or
            // three fail.
            const auto anchor = [&](std::uint8_t head, const std::string& name, const Bytes& rows, const char* kind) {
                if (rows.empty()) return;
                std::vector<Splice> found;
                for (const auto& pass : mirrors.passes)
                    for (const auto& row : pass.rows)
                        if (row.head == head && row.name == name) found.push_back({row.header.end, row.header.end, rows});
                // A session without the anchor row in any pass (no Control Room)
                // takes the rows at the end of each pass, behind its own paths.
                if (found.empty())
                    for (const auto& pass : mirrors.passes) found.push_back({passEnd(pass), passEnd(pass), rows});
                if (found.size() != mirrors.passes.size())
                    fail(std::string("0x1022 ") + kind + " anchor '" + name + "' is not unique in both mirror passes");
                pending.insert(pending.end(), found.begin(), found.end());
            };
            anchor(1, spec.outputAnchor, o, "output-path");
            anchor(2, spec.busAnchor, b, "bus-path");
            // Counts and size are patched while the parsed offsets still hold; the splices come
            // last.
            for (const auto& pass : mirrors.passes) addU32(session, pass.countOffset, n, "mirror pass count");
            growBlock(session, mirrors.entry.offset, size * static_cast<std::int64_t>(mirrors.passes.size()), "mirror catalogue size");
            for (const auto& s : pending) insertions.push_back({s.start, static_cast<std::int64_t>(s.bytes.size())});
            applySplices(session, pending);
        }
    }

    if (!c.empty()) {
        // The catalogue lies before the mirror catalogue: its offset has not moved.
        const auto block = catalogue ? PTXStructureIndex::Entry::header(session, catalogue->offset) : std::nullopt;
        if (!block) fail("PTX bus catalog (0x2603) no longer starts a block");
        const auto start = block->offset;
        const auto payload = block->payloadStart;
        const auto end = block->end;
        const auto count = ByteCursor::at(session, payload).u32le("bus catalogue count");
        const auto rows = static_cast<std::int64_t>(spec.busCatalogueRows.size());
        Bytes d = c;
        std::int64_t point = payload;
        if (count == 0) {
            // The first rows of an empty catalogue bring its closing bytes along. Rows added later
            // go in front of these bytes, behind the last row.
            append(d, {0, 0, 0, 0, 0, 0xFE, 0xFF});
            point = payload + 4;
        } else {
            // Looks for the end of the last row. A row found at i is skipped as a whole, so that
            // bytes inside it are not taken for another row; where no row starts, the search moves
            // on by one byte.
            for (std::int64_t i = payload; i + PTXStructureIndex::headerLength <= end;) {
                const auto h = PTXStructureIndex::Entry::read(session, i, end);
                if (h && h->contentType == PTXContentType::busCatalogRow && h->size >= 11) {
                    point = h->end;
                    i = h->end;
                } else {
                    ++i;
                }
            }
        }
        addU32(session, payload, rows, "bus catalogue count");
        growBlock(session, start, static_cast<std::int64_t>(d.size()), "bus catalogue size");
        session.insert(session.begin() + point, d.begin(), d.end());
        insertions.push_back({point, static_cast<std::int64_t>(d.size())});
    }

    // The output names lengthen the session too, so their insertions join the same list and reach
    // the registry in one call.
    for (const auto& i : appendOutputNames(session, spec.outputNames)) insertions.push_back(i);
    PTXRegistry::applyInsertions(session, insertions);
}

// Gives, for every pass, the offset behind the last row of the Control Room family. New rows
// placed there do not come between CR and its sub-paths. A pass without a CR row of head 2 fails,
// even if it holds CR.L or CR.R.
std::vector<std::int64_t> controlRoomAnchor(const PTXBusMirrorLayout& mirrors) {
    static const std::set<std::string> kFamily = {"CR", "CR.L", "CR.R"};
    std::vector<std::int64_t> anchors;
    for (const auto& pass : mirrors.passes) {
        const bool hasCR = std::any_of(pass.rows.begin(), pass.rows.end(), [](const auto& r) { return r.head == 2 && r.name == "CR"; });
        const auto last = std::find_if(pass.rows.rbegin(), pass.rows.rend(),
                                       [](const auto& r) { return r.head == 2 && kFamily.contains(r.name); });
        if (!hasCR || last == pass.rows.rend()) fail("0x1022 mirror pass has no head=02 CR-family anchor");
        anchors.push_back(last->header.end);
    }
    return anchors;
}

// Gives the Control Room another format and its own sub-paths. The identity of the CR row is kept,
// so that what refers to it by identity still finds it. No format, stereo and mono change nothing.
void emitControlRoom(std::vector<std::byte>& session, const std::optional<std::string>& format,
                     const std::vector<PTXSubPathSpec>& subPaths, PTXRandomSource& random) {
    if (!format || *format == "stereo" || *format == "mono") return;
    // An unknown format must fail before the next line removes the old sub-paths.
    if (!Codes::formatCode(*format)) fail("Unknown CR format: " + *format);
    checkControlRoomSubPaths(session);

    // Parsed after the removal, which moved rows and changed their indexes; the number of the
    // Control Room below is worked out from the new index.
    const auto catalog = busCatalog(session);
    const PTXBusCatalogLayout::Row* cr = nullptr;
    for (const auto& row : catalog.rows)
        if (row.name == "CR") {
            if (cr) fail("0x2603 must contain exactly one Control Room row");
            cr = &row;
        }
    if (!cr) fail("0x2603 must contain exactly one Control Room row");
    const Bytes identity(cr->identity.begin(), cr->identity.end());
    const auto crNumber = pathNumber(pathNumberBase(session, catalog.rows, busPathMirrors(session)), cr - catalog.rows.data());
    const auto crRow = PTXIORows::makeControlRoomPathRow(*format, identity, bytesOf(session, cr->memberBlock), true);
    const auto crMirror = PTXIORows::makeControlRoomMirrorRow(*format, identity, Codes::familyCode(*format));
    if (crRow.empty() || crMirror.empty()) return;

    std::vector<Bytes> subCatalogue, subMirror;
    if (!subPaths.empty()) {
        std::vector<std::uint16_t> pool;
        // The Control Room numbers its channels from 1 on and does not draw on the free ids that
        // emitBusPaths uses. "5.1.4" has 10 channels, so the pool is 1 to 10, and a sub-path's
        // index 0 means id 1.
        for (int i = 1; i <= *Codes::channelCount(*format); ++i) pool.push_back(static_cast<std::uint16_t>(i));
        for (const auto& sub : subPaths) {
            const auto code = Codes::formatCode(sub.format);
            if (!code) fail("Unknown CR sub-path format: " + sub.format);
            const auto channels = mapChannels(sub, pool,
                                              "CR sub-path '" + sub.name + "' references chan index out of CR's pool (" +
                                                  std::to_string(pool.size()) + " slots)");
            std::vector<std::uint16_t> heights;
            // Height indexes count through the whole pool, not from the first height channel: in
            // "5.1.4" the four heights are 6 to 9.
            for (const auto h : sub.heightChannels) {
                if (h < 0 || static_cast<std::size_t>(h) >= pool.size())
                    fail("CR sub-path '" + sub.name + "' references height-chan index out of CR's pool");
                heights.push_back(pool[static_cast<std::size_t>(h)]);
            }
            const auto subIdentity = random.bytes(8);
            const auto groups = Codes::immersiveLayout(sub.format);
            subCatalogue.push_back(PTXIORows::makePathCatalogueRow(
                {.name = sub.name,
                 .code = *code,
                 .channels = channels,
                 .parentIdentity = identity,
                 .parentNumber = crNumber,
                 .firstGroupCode = heights.empty() || !groups ? std::nullopt : std::optional{groups->firstCode},
                 .firstGroup = heights,
                 .identity = subIdentity},
                random));
            // A sub-path that is not routed gets a catalogue row but no mirror row, so the two
            // counts may grow by different amounts.
            if (!sub.isRouted) continue;
            auto row = PTXIORows::makeSubPathRow(sub.name, sub.format, channels, heights, subIdentity, true, crNumber);
            if (!row.empty()) subMirror.push_back(std::move(row));
        }
    }

    const auto mirrors = busPathMirrors(session);
    std::size_t headOnes = 0;
    for (std::size_t p = 0; p < mirrors.passes.size(); ++p) {
        const auto& rows = mirrors.passes[p].rows;
        const auto twos = std::count_if(rows.begin(), rows.end(), [](const auto& r) { return r.head == 2 && r.name == "CR"; });
        if (twos != 1) fail("0x1022 must contain one head=02 CR row in each mirror pass");
        // A CR row of head 1 is optional, but either all passes have one or none has.
        const auto ones = static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [](const auto& r) { return r.head == 1 && r.name == "CR"; }));
        if ((p > 0 && ones != headOnes) || ones > 1) fail("0x1022 head=01 CR path is not symmetric across mirror passes");
        headOnes = ones;
        for (const auto& r : rows)
            if (r.head == 1 && r.name == "CR" && r.header.offset + 44 > r.header.end)
                fail("0x1022 head=01 CR path has no complete identity field");
    }

    std::vector<Splice> catalogueSplices, mirrorSplices;
    Bytes newCatalogue = crRow;
    for (const auto& row : subCatalogue) append(newCatalogue, row);
    // One splice replaces the CR row by the new row and all sub-path rows. The CR row is already
    // counted, so the count below grows by the number of sub-paths alone.
    catalogueSplices.push_back({cr->header.offset, cr->header.end, newCatalogue});
    Bytes newMirror = crMirror;
    for (const auto& row : subMirror) append(newMirror, row);
    for (const auto& pass : mirrors.passes)
        for (const auto& r : pass.rows) {
            if (r.head == 2 && r.name == "CR") mirrorSplices.push_back({r.header.offset, r.header.end, newMirror});
            if (r.head == 1 && r.name == "CR")
                mirrorSplices.push_back({r.header.offset, r.header.end,
                                         PTXIORows::controlRoomIdentityRecord(
                                             std::span<const std::byte>(session).subspan(static_cast<std::size_t>(r.header.offset + 36), 8))});
        }
    // The net change in length, which is negative when the new bytes are shorter than the ones
    // they replace.
    const auto growthOf = [](const std::vector<Splice>& splices) {
        std::int64_t g = 0;
        for (const auto& s : splices) g += static_cast<std::int64_t>(s.bytes.size()) - (s.end - s.start);
        return g;
    };
    growBlock(session, catalog.owner.offset, growthOf(catalogueSplices), "bus catalogue size");
    addU32(session, catalog.owner.payloadStart, static_cast<std::int64_t>(subCatalogue.size()), "bus catalogue count");
    growBlock(session, mirrors.entry.offset, growthOf(mirrorSplices), "mirror catalogue size");
    for (const auto& pass : mirrors.passes) addU32(session, pass.countOffset, static_cast<std::int64_t>(subMirror.size()), "mirror pass count");
    auto all = catalogueSplices;
    // Both catalogues go through one call, so that the sort covers all splices. Applied one list
    // after the other, the first could move the offsets of the second.
    all.insert(all.end(), mirrorSplices.begin(), mirrorSplices.end());
    const auto insertions = applySplices(session, std::move(all));
    writeControlRoomPhysicalIO(session, identity);
    if (!insertions.empty()) PTXRegistry::applyInsertions(session, insertions);
}

// Gives the id after the highest one in use, looking at the main channels and both groups of all
// rows. Gaps are not filled: the ids 0 to 5 and 12 give 13. A catalogue without any ids gives 0,
// which is why highest is optional and does not simply start at 0.
std::uint16_t allocateChannelID(std::span<const PTXBusCatalogLayout::Row> rows) {
    std::optional<std::uint16_t> highest;
    const auto see = [&](std::span<const std::uint16_t> ids) {
        for (const auto id : ids) highest = std::max(highest.value_or(0), id);
    };
    for (const auto& row : rows) {
        see(row.channelIDs);
        if (row.firstTier) see(row.firstTier->channelIDs);
        if (row.secondTier) see(row.secondTier->channelIDs);
    }
    if (!highest) return 0;
    if (*highest == 0xFFFF) fail("PTX bus channel ID space is exhausted");
    return static_cast<std::uint16_t>(*highest + 1);
}

// Inserts the rows into every mirror pass and adds the insertions to the caller's list. That list
// must hold what has already been inserted into this session, since the new offsets are converted
// with it.
void insertMirrorRows(std::vector<std::byte>& session, const std::vector<Bytes>& rows,
                      std::vector<PTXRegistry::Insertion>& insertions) {
    const auto mirrors = busPathMirrors(session);
    auto anchors = busPathAnchors(mirrors);
    const Bytes d = joined(rows);
    const auto k = static_cast<std::int64_t>(rows.size());
    for (const auto& pass : mirrors.passes) addU32(session, pass.countOffset, k, "mirror pass count");
    // A copy from before the loop: the insertions made below must not be subtracted. They run from
    // the highest anchor down and so do not move the anchors that are left.
    const std::vector<PTXRegistry::Insertion> before = insertions;
    std::stable_sort(anchors.begin(), anchors.end(), std::greater<>());
    for (const auto a : anchors) {
        session.insert(session.begin() + a, d.begin(), d.end());
        std::int64_t earlier = 0;
        for (const auto& i : before)
            if (i.offset < a) earlier += i.length;
        // The registry needs offsets from before any insertion. If 300 bytes went in at 1000, an
        // anchor now at 5300 is recorded as 5000.
        insertions.push_back({a - earlier, static_cast<std::int64_t>(d.size())});
    }
    // The block starts before its passes, so its offset still holds after the insertions.
    growBlock(session, mirrors.entry.offset, static_cast<std::int64_t>(d.size() * anchors.size()), "mirror catalogue size");
}

// Writes new buses with their sub-paths, a catalogue row and a path row for each. All rows are
// built before the first edit, so an unknown format or a wrong channel index fails with the
// session unchanged.
void emitBusPaths(std::vector<std::byte>& session, const std::vector<PTXBusSpec>& buses, PTXRandomSource& random) {
    if (buses.empty()) return;
    const auto catalog = busCatalog(session);
    std::int64_t next = allocateChannelID(catalog.rows);
    const auto mirrors = busPathMirrors(session);
    const auto numberBase = pathNumberBase(session, catalog.rows, mirrors);
    const auto shapes = rowShapes(session, catalog.rows, mirrors);
    std::vector<Bytes> catalogueRows, pathRows;
    for (const auto& bus : buses) {
        // Rows waiting in catalogueRows count as well, since they will follow the existing ones in
        // this order. With base 5 and four rows in the catalogue, the first bus gets 10; if it has
        // two sub-paths, the next bus gets 13.
        const auto busNumber = pathNumber(numberBase, static_cast<std::int64_t>(catalog.rows.size() + catalogueRows.size()));
        const auto code = Codes::formatCode(bus.format);
        if (!code) fail("Unknown bus format: " + bus.format);
        const auto n = Codes::codeChannelCount(*code);
        if (!n) fail("No channel count for format code " + std::to_string(*code));
        ChannelPool pool{.groups = Codes::immersiveLayout(bus.format)};
        // For "5.1.4" with 10 as the next id, the base takes 10 to 15 and the first group 16 to
        // 19; the second group is empty, and the next bus starts at 20.
        for (int i = 0; i < *n; ++i) pool.base.push_back(takeId(next));
        if (pool.groups) {
            for (int i = 0; i < pool.groups->firstChannels; ++i) pool.groupA.push_back(takeId(next));
            for (int i = 0; i < pool.groups->secondChannels; ++i) pool.groupB.push_back(takeId(next));
        }
        const auto identity = random.bytes(8);
        catalogueRows.push_back(PTXIORows::makePathCatalogueRow(
            {.name = bus.name,
             .code = *code,
             .channels = pool.base,
             .firstGroupCode = pool.groups ? std::optional{pool.groups->firstCode} : std::nullopt,
             .firstGroup = pool.groupA,
             .identity = identity,
             .secondGroupCode = pool.groups ? std::optional{pool.groups->secondCode} : std::nullopt,
             .secondGroup = pool.groupB},
            random));
        std::vector<std::uint16_t> further = pool.groupA;
        further.insert(further.end(), pool.groupB.begin(), pool.groupB.end());
        auto path = PTXIORows::makeSubPathRow(bus.name, bus.format, pool.base, further, identity, false);
        // Fails here instead of leaving the row out, because the catalogue would then hold a bus
        // without a path row.
        if (path.empty())
            fail("Bus '" + bus.name + "': no 0x1022 mirror could be built for format '" + bus.format +
                 "' \u2014 refusing to emit an unresolvable bus path");
        pathRows.push_back(std::move(path));
        // The order sub-path indexes refer to. A "5.1.2" bus has 6 base channels, an empty first
        // group and 2 in the second, so 6 and 7 are its height channels.
        std::vector<std::uint16_t> slots = pool.base;
        slots.insert(slots.end(), further.begin(), further.end());
        for (const auto& sub : bus.subPaths) {
            const auto subCode = Codes::formatCode(sub.format);
            if (!subCode) fail("Unknown sub-path format: " + sub.format);
            const auto mapped = mapChannels(sub, slots,
                                            "Sub-path '" + sub.name + "' references chan index out of parent's pool (" +
                                                std::to_string(slots.size()) + " slots)");
            const auto subIdentity = random.bytes(8);
            catalogueRows.push_back(PTXIORows::makePathCatalogueRow({.name = sub.name,
                                                                     .code = *subCode,
                                                                     .channels = mapped,
                                                                     .parentIdentity = identity,
                                                                     .parentNumber = busNumber,
                                                                     .identity = subIdentity},
                                                                    random));
            auto subRow = PTXIORows::makeSubPathRow(sub.name, sub.format, mapped, {}, subIdentity, true, busNumber);
            if (subRow.empty())
                fail("Bus sub-path '" + sub.name + "': no 0x1022 mirror could be built for format '" + sub.format +
                     "' \u2014 refusing to emit an unresolvable bus path");
            pathRows.push_back(std::move(subRow));
        }
    }
    // Cut only now, when the rows are complete, to shapes measured before the first insertion.
    for (auto& row : catalogueRows) row = shapedCatalogueRow(std::move(row), shapes.catalogue);
    for (auto& row : pathRows) row = shapedPathRow(std::move(row), shapes.path);
    const Bytes c = joined(catalogueRows);
    // Behind the last row: a catalogue whose first rows came with its closing
    // bytes (00 00 00 00 00 FE FF) keeps them last.
    const auto at = catalog.rows.empty() ? catalog.owner.payloadStart + 4 : catalog.rows.back().header.end;
    session.insert(session.begin() + at, c.begin(), c.end());
    // Count and size must be right before insertMirrorRows runs, because it parses the session
    // again.
    addU32(session, catalog.owner.payloadStart, static_cast<std::int64_t>(catalogueRows.size()), "bus catalogue count");
    growBlock(session, catalog.owner.offset, static_cast<std::int64_t>(c.size()), "bus catalogue size");
    std::vector<PTXRegistry::Insertion> insertions{{at, static_cast<std::int64_t>(c.size())}};
    if (!pathRows.empty()) insertMirrorRows(session, pathRows, insertions);
    PTXRegistry::applyInsertions(session, insertions);
}

// Takes the layout for new output members from the first catalogue row that has a member. The
// first member found decides: an unknown layout fails there and no later row is tried, as does a
// catalogue without any member.
PTXIORows::OutputMemberLayout outputMemberLayout(std::span<const std::byte> session) {
    for (const auto& row : busCatalog(session).rows) {
        if (row.members.empty()) continue;
        const auto& member = row.members.front();
        const auto P = member.payloadStart;
        // The name length is a 4-byte field at P + 24 and the name starts at P + 28. What is left
        // behind the name tells the layouts apart: with P at 100, a name of 8 bytes and the end at
        // 158, 22 bytes are left. A member too short for the field gives -1, which matches no
        // layout.
        const auto nameLength =
            P + 28 <= member.end ? std::int64_t{ByteCursor::at(session, P + 24).u32le("output member name length")} : -1;
        const auto formatLength = nameLength < 0 ? -1 : member.end - (P + 28 + nameLength);
        if (formatLength != static_cast<std::int64_t>(PTXIORows::kShortMemberFormat) &&
            formatLength != static_cast<std::int64_t>(PTXIORows::kLongMemberFormat))
            throw BuildFailure(BuildFailure::Kind::message,
                               "PTX bus catalogue row '" + row.name + "' holds an output member (0x2600) at byte " +
                                   std::to_string(member.offset) + " whose layout is not known (" +
                                   std::to_string(formatLength) + " format bytes behind its name, where real "
                                   "sessions hold 22 or 29); refusing to write hardware outputs",
                               static_cast<std::uint64_t>(member.offset));
        return {.blockType = member.blockType, .formatLength = static_cast<std::size_t>(formatLength)};
    }
    throw BuildFailure::message("PTX bus catalogue (0x2603) holds no output member (0x2600) to take its version's "
                                "layout from; refusing to write hardware outputs");
}

// Builds the rows of the hardware buses without touching the session. The path row and the
// catalogue row of a bus share pathIdentity, which ties them together; childIdentity appears in
// the catalogue row alone. For "7.1.2" the path row gets the codes 10, 14 and 17, the catalogue
// row 14 and 17.
IOConfigSpec hardwareBusRows(const PTXIOSetup& setup, PTXRandomSource& random, PTXIORows::OutputMemberLayout member) {
    IOConfigSpec spec;
    for (const auto& bus : setup.hardwareBuses) {
        const auto codes = Codes::codeTriple(bus.format);
        const auto pathIdentity = random.bytes(8);
        const auto childIdentity = random.bytes(8);
        spec.busPathRows.push_back(PTXIORows::makeBusPathRecord({.name = bus.name,
                                                                 .code = codes.c0,
                                                                 .mainChannels = bus.mainIds,
                                                                 .identity = pathIdentity,
                                                                 .secondCode = codes.c1,
                                                                 .thirdCode = codes.c2,
                                                                 .extraChannels = bus.heightIds}));
        spec.busCatalogueRows.push_back(PTXIORows::makeBusCatalogueRecord({.name = bus.name,
                                                                           .code = codes.c1,
                                                                           .mainChannels = bus.mainIds,
                                                                           .identity = pathIdentity,
                                                                           .childIdentity = childIdentity,
                                                                           .outputName = bus.outputName,
                                                                           .extraChannels = bus.heightIds,
                                                                           .thirdCode = codes.c2,
                                                                           .member = member}));
    }
    return spec;
}

// Leaves out a bus that has the name of another bus's sub-path, so that the name is not written
// twice. If bus "A" has a sub-path "B", a separate bus "B" is dropped. A sub-path named like its
// own bus does not count.
std::vector<PTXBusSpec> busesToWrite(const std::vector<PTXBusSpec>& buses, std::vector<std::string>& notes) {
    std::map<std::string, std::pair<const PTXBusSpec*, const PTXSubPathSpec*>> subPaths;
    for (const auto& bus : buses)
        for (const auto& sub : bus.subPaths) subPaths.emplace(sub.name, std::pair{&bus, &sub});
    std::vector<PTXBusSpec> kept;
    for (const auto& bus : buses) {
        const auto found = subPaths.find(bus.name);
        if (found == subPaths.end() || found->second.first == &bus) {
            kept.push_back(bus);
            continue;
        }
        const auto& [parent, sub] = found->second;
        // A note is added when dropping the bus loses something, either another format or its own
        // sub-paths. An equal bus goes without one.
        if (sub->format != bus.format || !bus.subPaths.empty())
            notes.push_back("Bus '" + bus.name + "' (" + bus.format + (bus.subPaths.empty() ? "" : ", with its sub-paths") +
                            ") is written as the " + sub->format + " sub-path of '" + parent->name +
                            "' that has its name: routes to it reach that sub-path.");
    }
    return kept;
}

// Runs all I/O steps on the session. Later steps rely on earlier ones: the Control Room must still
// be there as the anchor for new paths, and buses take their ids above those already written.
void writeIO(const PTXIOStep& state, const PTXIOSetup& setup, PTXRandomSource& random) {
    auto& session = state.session;
    if (setup.removeCRSubPaths) checkControlRoomSubPaths(session);
    const bool changesControlRoom = setup.crFormat && *setup.crFormat != "stereo" && *setup.crFormat != "mono";
    // Read after the sub-paths were removed, so that the check for missing sub-paths below does
    // not count the removed ones as present.
    const auto rows = busCatalog(session).rows;
    const bool hasControlRoom = std::any_of(rows.begin(), rows.end(), [](const auto& r) { return r.name == "CR"; });
    if (changesControlRoom && !hasControlRoom)
        state.notes.push_back("The Control Room (" + *setup.crFormat + ", " + std::to_string(setup.crSubPaths.size()) +
                              " sub-path(s)) is not written: the template session has no Control Room path to carry it.");
    else
        emitControlRoom(session, setup.crFormat, setup.crSubPaths, random);
    // A Control Room kept as the template has it (stereo, mono or no format given)
    // takes no sub-paths of its own: those the catalogue does not hold are named.
    if (!changesControlRoom) {
        std::string missing;
        for (const auto& sub : setup.crSubPaths)
            if (std::none_of(rows.begin(), rows.end(), [&](const auto& r) { return r.name == sub.name; }))
                missing += (missing.empty() ? "'" : ", '") + sub.name + "'";
        if (!missing.empty())
            state.notes.push_back("The Control Room sub-path(s) " + missing + " are not written: " +
                                  (hasControlRoom ? "a " + setup.crFormat.value_or("stereo") +
                                                        " Control Room keeps the template session's own sub-paths."
                                                  : std::string("the template session has no Control Room path to carry them.")));
    }
    // The hardware buses go in before the other buses, whose channel ids start above the highest
    // one in the catalogue at that time.
    if (!setup.hardwareBuses.empty())
        emitOutputAndBusPaths(session, hardwareBusRows(setup, random, outputMemberLayout(session)));
    emitBusPaths(session, busesToWrite(setup.buses, state.notes), random);
    // Removed only after the bus paths are in, because their place in the mirror passes is found
    // from the Control Room family.
    if (setup.removeControlRoom) checkControlRoomFamily(session);
    // Comes last, since removing the Control Room may have cleared default output slots.
    if (setup.mainOutput) resolveMainOutputBus(session, setup.mainOutput->first, setup.mainOutput->second);
}

}  // namespace PTXIOCatalogWriter
