// Track automation of the oldest generation ("oldest-0002"): volume, pan and
// mute lanes of the Audio and Aux tracks, found through the tracks' identities.
#include "VantrelPTXRead/PTXOldestAutomationReader.h"

#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/detail/PTXBytes.h"
#include "VantrelPTXRead/Format/detail/PTXLocate.h"
#include "VantrelPTXRead/PTXBlockLocator.h"
#include "VantrelPTXRead/PTXGenerationReader.h"
#include "VantrelPTXRead/PTXMixerReader.h"

#include <algorithm>

namespace PTXOldestAutomationReader {
using BlockHeader = PTXReader::BlockHeader;
using OldestMixerChildren = PTXReader::OldestMixerChildren;
using OldestTrackAutomation = PTXReader::OldestTrackAutomation;
}  // namespace PTXOldestAutomationReader


namespace bytes = detail::PTXBytes;
using detail::PTXLocate::locate;
using detail::PTXLocate::mismatch;
using detail::PTXLocate::require;
using BlockHeader = PTXReader::BlockHeader;

namespace {

// Caps name lengths, and also the breakpoint counts accepted by isOldestBreakpointLane and
// decodeOldestPanLane, so an absurd count is turned away before a loop or a vector depends on it.
constexpr std::uint32_t kNameLimit = 999'999;
// A tighter cap for mute lanes: one with 10,001 breakpoints passes isOldestBreakpointLane but
// decodes to no points, and its track then gets no mute entry.
constexpr std::uint32_t kMuteLaneLimit = 10'000;

// The block at `offset` of the content type, ending after it and no later than `bound`.
std::optional<BlockHeader> blockWithin(const PTXReader& reader, std::int64_t offset, std::int64_t bound,
                                       std::uint16_t contentType) {
    const auto header = reader.blockHeader(offset);
    // The end must lie past the offset, so a caller that steps from block to block moves forward,
    // and it must lie inside both the enclosing block and the session bytes, so reads below it
    // stay in the data.
    if (!header || header->contentType != contentType || header->end > bound || header->end <= offset ||
        header->end > static_cast<std::int64_t>(reader.sessionBytes().size()))
        return std::nullopt;
    return header;
}

// The form of blockWithin for use inside an attempt body. It relies on mismatch not returning,
// since the header is dereferenced right after without another test.
BlockHeader requireBlock(const PTXReader& reader, std::int64_t offset, std::int64_t bound, std::uint16_t contentType,
                         const char* reason) {
    const auto header = blockWithin(reader, offset, bound, contentType);
    if (!header) mismatch(offset, reason);
    return *header;
}

// One six-byte record of a lane. The value describes the stretch that ends at the position, not
// the one that starts there, which is why the lane decoders shift values by one record.
struct LanePoint {
    std::int64_t value = 0;
    std::int64_t position = 0;
};

// The breakpoints and trailing value of a lane, values signed or not; nothing
// when the lane runs past the session bytes.
std::optional<std::pair<std::vector<LanePoint>, std::int64_t>> lanePoints(std::span<const std::byte> data,
                                                                          const BlockHeader& lane, bool isSigned,
                                                                          std::uint32_t limit) {
    // Payload layout: the count at +10, records from +20 of a 16-bit value and a 32-bit position,
    // then one more 16-bit value after the last record. Bounds are tested against the session
    // bytes only; the fit to the lane's own end is the task of isOldestBreakpointLane.
    const auto P = lane.payloadStart;
    if (!bytes::spans(data, P, 20)) return std::nullopt;
    const auto count = bytes::u32(data, P + 10, "breakpoint count");
    // With 2 breakpoints the records start at +20 and +26 and the trailing value at +32, so 22 +
    // 12 = 34 bytes must be present. The count is widened before the multiplication so the product
    // can't wrap at 32 bits.
    if (count > limit || !bytes::spans(data, P, 22 + 6 * static_cast<std::int64_t>(count))) return std::nullopt;
    const auto value = [&](std::int64_t at) -> std::int64_t {
        const auto raw = bytes::u16(data, at, "breakpoint value");
        // The same two bytes FF FF read as -1 in a signed lane (pan) and as 65,535 in an unsigned
        // one (mute).
        return isSigned ? static_cast<std::int16_t>(raw) : raw;
    };
    std::vector<LanePoint> points;
    for (std::int64_t k = 0; k < count; ++k)
        points.push_back({value(P + 20 + 6 * k), bytes::u32(data, P + 22 + 6 * k, "breakpoint position")});
    return std::pair{std::move(points), value(P + 20 + 6 * static_cast<std::int64_t>(count))};
}

}  // namespace

// The registry ties an identity to a name, and oldestTrackIdentityKey ties a track row to an
// identity; readTrackAutomation joins the two. Both sides must build their keys with
// PTXMixerReader::identityKey or the lookup finds nothing.
std::optional<std::map<std::string, std::string>> PTXOldestAutomationReader::readOldestTrackNamesByIdentity(const PTXReader& reader) {
    const auto registry = PTXGenerationReader::readCountedTrackRegistry(reader);
    if (!registry) return std::nullopt;
    return locate(reader, "oldest track identity", [&]() -> std::optional<std::map<std::string, std::string>> {
        const auto& rows = registry->rows;
        const auto& data = reader.sessionBytes();
        // The second operand picks the offset to report and falls back to 0 for an empty registry,
        // where front() would be undefined.
        require(!rows.empty() && rows.size() % 2 == 0, rows.empty() ? 0 : rows.front().offset,
                "the counted registry does not hold its rows twice");
        // The copies lie one after the other, not in pairs: of 6 rows, row 0 is compared with row
        // 3, 1 with 4 and 2 with 5.
        const auto half = rows.size() / 2;
        for (std::size_t i = 0; i < half; ++i) {
            const auto& a = rows[i];
            const auto& b = rows[i + half];
            // The comparison runs from each block's offset, so header bytes must match as well as
            // the payload.
            require(a.end - a.offset == b.end - b.offset &&
                        std::ranges::equal(bytes::take(data, a.offset, a.end - a.offset, "registry row"),
                                           bytes::take(data, b.offset, b.end - b.offset, "registry row")),
                    b.offset, "the row differs from its first copy");
        }
        std::map<std::string, std::string> names;
        // One half is enough here, because the loop above has proved the second half equal.
        for (std::size_t i = 0; i < half; ++i) {
            const auto& row = rows[i];
            const auto P = row.payloadStart;
            // The length test stands before the read at P + 1, and && stops there, so a short row
            // is refused without being read.
            require(row.blockType == 2 && P + 6 <= row.end && bytes::u8(data, P + 1, "track row zero") == 0, row.offset,
                    "the row is not of block type 2 with a zero after its kind");
            const auto length = bytes::u32(data, P + 2, "track name length");
            require(length >= 1 && length <= kNameLimit, P + 2, "the name length is not 1 to 999,999");
            const std::int64_t F = P + 6 + length;
            // F is the first byte after the name. A 5-byte name fills P + 6 to P + 10, F is P + 11
            // and the row must end at P + 34. This exact fit also keeps the name and tail reads
            // below inside the row.
            require(row.end == F + 23, row.offset, "the row does not end 23 bytes after its name");
            const auto name = bytes::utf8Text(bytes::take(data, P + 6, length, "track name"));
            require(name.has_value(), P + 6, "the name is not UTF-8");
            // Kind 6 rows carry no identity in their tail, so once the tail's 1 + 19 + 3 bytes are
            // checked the row adds no entry to the map.
            if (bytes::u8(data, P, "track kind") == 6) {
                static constexpr std::uint8_t kEnd[] = {1, 0, 0};
                require(bytes::u8(data, F, "tail") == 12 && bytes::allZero(data, F + 1, 19) && bytes::matches(data, F + 20, kEnd),
                        F, "the 5.1 row's tail is not 12, 19 zero bytes and 01 00 00");
                continue;
            }
            // The 23 tail bytes: one unchecked byte, five zeros, the tag at F + 6, the 8-byte
            // identity at F + 10, another unchecked byte at F + 18 and four zeros. An all-zero
            // identity is refused because it would tell no track from another.
            require(bytes::allZero(data, F + 1, 5) && bytes::u32(data, F + 6, "identity tag") == 42 &&
                        !bytes::allZero(data, F + 10, 8) && bytes::allZero(data, F + 19, 4),
                    F, "the row's tail does not hold the tag 42 and an identity");
            const auto key = PTXMixerReader::identityKey(bytes::take(data, F + 10, 8, "identity"));
            // try_emplace leaves an existing entry alone. A repeated identity with the same name
            // passes; with another name the lookup would be ambiguous, so the whole map is given
            // up.
            const auto [at, added] = names.try_emplace(key, *name);
            require(added || at->second == *name, F + 10, "two tracks share one identity");
        }
        return names;
    });
}

std::optional<std::string> PTXOldestAutomationReader::oldestTrackIdentityKey(const PTXReader& reader, std::int64_t start, std::int64_t end) {
    // Each of the three blocks must be the first thing in the payload of the one around it. A step
    // that fails yields nothing, and the steps after it are not tried.
    const auto owner = blockWithin(reader, start, end, PTXContentType::mixerOwner);
    const auto record = owner ? blockWithin(reader, owner->payloadStart, owner->end, PTXContentType::midiTrackIdentity) : std::nullopt;
    const auto identity = record ? blockWithin(reader, record->payloadStart, record->end, PTXContentType::trackStateRecord) : std::nullopt;
    if (!identity || identity->end < identity->payloadStart + 4) return std::nullopt;
    const auto& data = reader.sessionBytes();
    const auto Q = identity->payloadStart;
    const auto length = bytes::u32(data, Q, "identity name length");
    // The same upper limit as kNameLimit, but an empty name is accepted here, unlike in the
    // registry rows.
    if (length >= 1'000'000) return std::nullopt;
    const std::int64_t V = Q + 4 + length;
    static constexpr std::uint8_t kMarks[] = {1, 0, 1, 0, 0, 0, 0};
    // The exact end is tested first, so the reads after it lie inside the record: 7 mark bytes at
    // V, the tag at V + 7 and the identity at V + 11 to V + 18. With a 5-byte name V is Q + 9 and
    // the record ends at Q + 28.
    if (identity->end != V + 19 || !bytes::matches(data, V, kMarks) || bytes::u32(data, V + 7, "identity tag") != 42 ||
        bytes::allZero(data, V + 11, 8))
        return std::nullopt;
    return PTXMixerReader::identityKey(bytes::take(data, V + 11, 8, "identity"));
}

std::optional<BlockHeader> PTXOldestAutomationReader::oldestMixerStateBlock(const PTXReader& reader, std::int64_t start, std::int64_t end) {
    const auto owner = blockWithin(reader, start, end, PTXContentType::mixerOwner);
    if (!owner) return std::nullopt;
    const auto record = blockWithin(reader, owner->payloadStart, owner->end, PTXContentType::midiTrackIdentity);
    if (!record) return std::nullopt;
    // Four bytes lie between the identity record and the insert area; they are stepped over
    // unread.
    const auto area = blockWithin(reader, record->end + 4, owner->end, PTXContentType::insertArea);
    if (!area || area->blockType != 1) return std::nullopt;
    // The mixer state has to start exactly where the insert area ends; there is no search for it
    // further on.
    return blockWithin(reader, area->end, owner->end, PTXContentType::mixerState);
}

// Walks the state with one cursor from the head to the last byte. Each part starts where the
// previous one ended, so a wrong size anywhere shows up as a failed check later on rather than as
// lanes taken from the wrong slot.
std::optional<PTXReader::OldestMixerChildren> PTXOldestAutomationReader::decodeOldestMixerState(const PTXReader& reader, const BlockHeader& state) {
    return detail::PTXLocate::attempt([&] {
        require(state.contentType == PTXContentType::mixerState, state.offset, "not a mixer state");
        const auto MS = state.end;
        const auto& data = reader.sessionBytes();
        OldestMixerChildren children;
        const auto head = requireBlock(reader, state.payloadStart, MS, 0x1029, "no head");
        require(head.end + 2 <= MS, head.end, "no route count");
        const auto routes = bytes::u16(data, head.end, "route count");
        require(routes <= 2, head.end, "more than two routes");
        std::int64_t p = head.end + 2;
        // With 0 routes the cursor stays just past the 16-bit count; with 2 it passes two
        // adjoining route fields.
        for (int k = 0; k < routes; ++k) p = requireBlock(reader, p, MS, PTXContentType::routeField, "no route field").end;
        // An absent lane takes up one byte, 0, and leaves its slot empty; a present one is the
        // byte 1 followed by its block. The slot's place gives its meaning: readTrackAutomation
        // takes slot 0 as volume and slot 1 as mute.
        for (auto& slot : children.lanes) {
            require(p < MS, p, "the lane slots run past the state");
            const int present = bytes::u8(data, p, "lane slot");
            require(present <= 1, p, "a lane slot byte other than 0 or 1");
            ++p;
            if (present == 1) {
                slot = requireBlock(reader, p, MS, PTXContentType::automationLane, "no lane");
                p = slot->end;
            }
        }
        // Pan owners have no presence byte. An owner without lanes is still a block, and
        // oldestPanOwnerLanes tells the forms apart.
        for (auto& owner : children.panOwners) {
            owner = requireBlock(reader, p, MS, PTXContentType::panOwner, "no pan owner");
            p = owner.end;
        }
        require(p < MS, p, "no trailer");
        const int trailer = bytes::u8(data, p, "trailer");
        if (trailer == 0) {
            require(p + 1 == MS, p, "bytes follow the trailer");
        } else {
            require(trailer == 1, p, "a trailer byte other than 0 or 1");
            children.trailingLane = requireBlock(reader, p + 1, MS, PTXContentType::automationLane, "no trailing lane");
            // Both trailer forms must finish exactly at the end of the state, so no byte of it
            // goes unaccounted for.
            require(children.trailingLane->end == MS, p + 1, "the trailing lane does not end the state");
        }
        return children;
    });
}

// An empty vector and nothing mean different things: the first is a valid owner without lanes, the
// second a layout that was not recognised.
std::optional<std::vector<BlockHeader>> PTXOldestAutomationReader::oldestPanOwnerLanes(const PTXReader& reader, const BlockHeader& owner) {
    return detail::PTXLocate::attempt([&] {
        const auto& data = reader.sessionBytes();
        const auto E = owner.end;
        require(owner.contentType == PTXContentType::panOwner && owner.payloadStart < E, owner.offset, "not a pan owner");
        std::vector<BlockHeader> lanes;
        const auto P = owner.payloadStart;
        const int first = bytes::u8(data, P, "pan owner form");
        if (first == 0) {
            require(E == P + 8 && bytes::allZero(data, P + 1, 7), P, "an empty pan owner is not eight zero bytes");
            return lanes;
        }
        require(first == 1, P, "a pan owner form byte other than 0 or 1");
        lanes.push_back(requireBlock(reader, P + 1, E, PTXContentType::automationLane, "no lane"));
        // The one-lane form is tried before the loop, because a zero after the first lane would
        // fail the loop's test for a mark of 1.
        if (E == lanes.back().end + 7 && bytes::allZero(data, lanes.back().end, 7)) return lanes;
        std::int64_t p = lanes.back().end;
        // The first lane is already held, so this reads six more, each behind its own mark byte,
        // and stops on the first mark that is not 1.
        while (lanes.size() < 7) {
            require(p < E && bytes::u8(data, p, "lane mark") == 1, p, "neither one lane nor seven");
            lanes.push_back(requireBlock(reader, p + 1, E, PTXContentType::automationLane, "no lane"));
            p = lanes.back().end;
        }
        require(p + 1 == E && bytes::u8(data, p, "closing byte") == 0, p, "seven lanes do not close with one zero byte");
        return lanes;
    });
}

bool PTXOldestAutomationReader::isOldestBreakpointLane(const PTXReader& reader, const BlockHeader& lane) {
    const auto& data = reader.sessionBytes();
    const auto P = lane.payloadStart;
    if (P + 24 > lane.end || !bytes::spans(data, P, lane.end - P)) return false;
    const auto count = bytes::u32(data, P + 10, "breakpoint count");
    // The payload must be exactly 24 + 6 bytes per breakpoint: 20 before the records, the trailing
    // value and two zero bytes. Two breakpoints make 36. This ties the count to the block's end,
    // which lanePoints does not do.
    return count <= kNameLimit && lane.end == P + 24 + 6 * static_cast<std::int64_t>(count) && bytes::allZero(data, lane.end - 2, 2);
}

// Breakpoints of value 0 at 0 and 1 at 48,000 with a trailing 0 give muted from 0 and unmuted from
// 48,000. The first breakpoint's own value is not used.
std::vector<QRBReadMutePoint> PTXOldestAutomationReader::decodeOldestMuteLane(const PTXReader& reader, const BlockHeader& lane) {
    std::vector<QRBReadMutePoint> points;
    const auto read = lanePoints(reader.sessionBytes(), lane, false, kMuteLaneLimit);
    if (!read) return points;
    const auto& [breakpoints, trailing] = *read;
    // A lane without breakpoints still yields one point, so an unmuted track gets an explicit "not
    // muted" at 0. An empty result therefore means the lane could not be read.
    if (breakpoints.empty()) return {{0, trailing != 0}};
    // Each point holds the state stored with the next breakpoint; the last the trailing one.
    for (std::size_t i = 0; i < breakpoints.size(); ++i)
        points.push_back({breakpoints[i].position, (i + 1 < breakpoints.size() ? breakpoints[i + 1].value : trailing) != 0});
    return points;
}

std::vector<QRBReadPanPoint> PTXOldestAutomationReader::decodeOldestPanLane(const PTXReader& reader, const BlockHeader& lane) {
    std::vector<QRBReadPanPoint> points;
    const auto read = lanePoints(reader.sessionBytes(), lane, true, kNameLimit);
    if (!read) return points;
    const auto& [breakpoints, trailing] = *read;
    if (breakpoints.empty()) {
        // A fixed pan outside -100 to 100 yields no point, and the track then has no pan entry.
        // Values from lanes with breakpoints are passed on as stored.
        if (trailing >= -100 && trailing <= 100) points.push_back({0, trailing});
        return points;
    }
    for (std::size_t i = 0; i < breakpoints.size(); ++i)
        points.push_back({breakpoints[i].position, i + 1 < breakpoints.size() ? breakpoints[i + 1].value : trailing});
    return points;
}

// The per-track checks run inside one locate call, so a single Audio or Aux row that departs from
// the layout gives up the automation of all tracks, not just its own.
std::optional<PTXReader::OldestTrackAutomation> PTXOldestAutomationReader::readTrackAutomation(const PTXReader& reader, 
    const std::map<std::string, PTXTrack>& tracks, const std::map<std::string, std::int64_t>& channelCounts) {
    const auto names = PTXOldestAutomationReader::readOldestTrackNamesByIdentity(reader);
    if (!names) return std::nullopt;
    const auto registry = PTXMixerReader::singleTrackRegistry(reader);
    // readTrackRegistry is asked only whether it succeeds; its content is not used here.
    if (!registry || !PTXBlockLocator::readTrackRegistry(reader)) return std::nullopt;
    return locate(reader, "oldest track automation", [&]() -> std::optional<OldestTrackAutomation> {
        OldestTrackAutomation result;
        const auto& data = reader.sessionBytes();
        for (const auto& track : PTXMixerReader::readTrackKinds(reader, *registry)) {
            // Other kinds are skipped before any check, so a row without this mixer layout does
            // not spoil the result when it belongs to such a track.
            if (track.kind != "Audio" && track.kind != "Aux") continue;
            const auto key = PTXOldestAutomationReader::oldestTrackIdentityKey(reader, track.start, track.end);
            require(key.has_value(), track.start, "the track row has no identity record of the oldest layout");
            const auto name = names->find(*key);
            require(name != names->end(), track.start, "the track's identity names no track of the counted registry");
            const auto& N = name->second;
            // The result's maps are keyed by this name, so it must be one that the caller can look
            // up in its own track list.
            require(tracks.contains(N), track.start, "the track's identity names a track the session does not list");
            const auto state = PTXOldestAutomationReader::oldestMixerStateBlock(reader, track.start, track.end);
            require(state.has_value(), track.start, "the track row has no mixer state after its insert area");
            const auto children = PTXOldestAutomationReader::decodeOldestMixerState(reader, *state);
            require(children.has_value(), state->offset, "the mixer state departs from the oldest layout");
            const auto left = PTXOldestAutomationReader::oldestPanOwnerLanes(reader, children->panOwners[0]);
            const auto right = PTXOldestAutomationReader::oldestPanOwnerLanes(reader, children->panOwners[1]);
            // Reports the owner that failed: the second if the left one was read, otherwise the
            // first.
            require(left && right, children->panOwners[left ? 1 : 0].offset, "a pan owner departs from the oldest layout");
            std::vector<BlockHeader> all;
            for (const auto& lane : children->lanes)
                if (lane) all.push_back(*lane);
            all.insert(all.end(), left->begin(), left->end());
            all.insert(all.end(), right->begin(), right->end());
            if (children->trailingLane) all.push_back(*children->trailingLane);
            // Lanes that are not decoded below are checked as well, to confirm the layout as a
            // whole. The check also guarantees a payload of at least 24 bytes, on which the direct
            // reads at +10 and +20 in the volume branch rely.
            for (const auto& lane : all) require(PTXOldestAutomationReader::isOldestBreakpointLane(reader, lane), lane.offset, "a lane departs from the breakpoint layout");

            if (const auto& volume = children->lanes[0]) {
                auto transitions = PTXMixerReader::decodeVolumeLane(reader, *volume);
                // An empty result alone is not enough to take the level as fixed; the stored count
                // must be 0 too.
                if (transitions.empty() && bytes::u32(data, volume->payloadStart + 10, "breakpoint count") == 0) {
                    // A lane without breakpoints holds the track's fixed level.
                    const auto level = static_cast<std::int16_t>(bytes::u16(data, volume->payloadStart + 20, "static level"));
                    // The level is stored in tenths: -60 becomes -6.0, kept beside the raw -60. A
                    // fixed level of 0 adds no entry, so a track missing from the volume map may
                    // simply stand at 0.
                    if (level != 0) transitions.push_back({0, level / 10.0, level});
                }
                if (!transitions.empty()) result.volume[N] = std::move(transitions);
            }
            if (const auto& mute = children->lanes[1]) {
                auto points = PTXOldestAutomationReader::decodeOldestMuteLane(reader, *mute);
                if (!points.empty()) result.mute[N] = std::move(points);
            }
            // Of an owner's one or seven lanes only the first is used as pan. The test for empty
            // must come before front().
            if (!left->empty()) {
                auto points = PTXOldestAutomationReader::decodeOldestPanLane(reader, left->front());
                if (!points.empty()) result.pan[N] = std::move(points);
            }
            const auto channels = channelCounts.find(N);
            // A second pan is kept only for tracks with at least two counted channels; a track
            // absent from channelCounts gets none.
            if (channels != channelCounts.end() && channels->second >= 2 && !right->empty()) {
                auto points = PTXOldestAutomationReader::decodeOldestPanLane(reader, right->front());
                if (!points.empty()) result.panRight[N] = std::move(points);
            }
        }
        return result;
    });
}
