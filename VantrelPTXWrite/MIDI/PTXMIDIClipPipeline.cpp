/*
 * Turns MIDI sources and the clips that show them into session blocks, and puts those blocks in
 * place of the ones the session holds. Data passes through `run` in one direction: source windows
 * are rebased, clips become regions, regions point at payloads, and each lane of the layout plan
 * becomes a timeline row of placements. Regions and payloads are referred to by their position in
 * lists that only grow, so an index stays valid once handed out. The blocks are all built before
 * the session is touched; the splice then fixes their final offsets, which the timeline
 * registration needs, so it comes last. `loopPasses`, `placementCounts` and `sharedSourceIssues`
 * work on the specs alone, and `run` does not expand loops itself.
 */
#include "VantrelPTXWrite/MIDI/PTXMIDIClipPipeline.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelCore/Platform/PlatformMemory.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/MIDI/PTXMIDILayouts.h"
#include "VantrelPTXWrite/MIDI/PTXMIDITimeline.h"
#include "VantrelPTXWrite/MIDI/PTXMIDIWriter.h"
#include "VantrelPTXWrite/Registry/PTXRegistry.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <set>
#include <tuple>

// Only builds the failure; the caller throws it. It is raised for a source as a whole, so the
// looping clip and the clip with the negative offset may be two different clips.
BuildFailure PTXMIDIWindowFailure::negativeWindowWithLooping(const std::string& source) {
    return {BuildFailure::Code::midiWindow, BuildFailure::Kind::negativeWindowWithLooping,
            "MIDI source '" + source +
                "' combines a negative source window with looping. Pro Tools requires finite loop "
                "expansion before this source can be written safely."};
}

// `quantity` is the noun phrase that opens the reason in the message, such as "note end" or
// "source offset", so callers pass plain text and no value.
BuildFailure PTXMIDIWindowFailure::outOfRange(const std::string& source, const std::string& quantity) {
    return {BuildFailure::Code::midiWindow, BuildFailure::Kind::outOfRange,
            "MIDI source '" + source + "' cannot be rebased for Pro Tools: " + quantity +
                " exceeds the supported integer range."};
}

namespace {

using Bytes = std::vector<std::byte>;
using PTXMIDIClipPipeline::MIDITrackRecord;

// Puts `bytes` in place of the session's bytes from `start` to `end`. A session
// that must grow past its buffer is copied once into a buffer of its new size,
// not into one of twice its size as a growing insert would take.
void replaceRange(Bytes& session, std::int64_t start, std::int64_t end, std::span<const std::byte> bytes) {
    // `end` is exclusive, and the new size is the old one less the range plus the new bytes: 1000
    // bytes with 40..100 replaced by 90 bytes give 1030.
    const auto newSize = static_cast<std::int64_t>(session.size()) - (end - start) + static_cast<std::int64_t>(bytes.size());
    if (newSize <= static_cast<std::int64_t>(session.capacity())) {
        session.erase(session.begin() + start, session.begin() + end);
        session.insert(session.begin() + start, bytes.begin(), bytes.end());
        return;
    }
    // Reserving the exact size first keeps the three inserts from reallocating, and the old buffer
    // stays valid as their source until the move.
    Bytes replaced;
    replaced.reserve(static_cast<std::size_t>(newSize));
    replaced.insert(replaced.end(), session.begin(), session.begin() + start);
    replaced.insert(replaced.end(), bytes.begin(), bytes.end());
    replaced.insert(replaced.end(), session.begin() + end, session.end());
    session = std::move(replaced);
}

// An optional sign, then digits only, within 64 bits.
std::optional<std::int64_t> decimal(const std::string& text) {
    // The sign is taken off by hand because `std::from_chars` accepts a leading minus but not a
    // leading plus. "+240" thus reads as 240, while "+-5", " 5" and a lone "-" give no value.
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    // The minus goes back on before parsing, so that the lowest 64-bit value, whose digits alone
    // would overflow, still parses.
    const std::string signedText = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    if (error != std::errc{} || end != signedText.data() + signedText.size()) return std::nullopt;
    return value;
}

// Tick sums go through here so that a value leaving 64 bits becomes a failure naming the source
// and the quantity, where plain signed overflow would be undefined behaviour.
std::int64_t add(std::int64_t a, std::int64_t b, const std::string& source, const std::string& quantity) {
    std::int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out)) throw PTXMIDIWindowFailure::outOfRange(source, quantity);
    return out;
}

// Gives a track's own clips first and then those of its playlists, so a source shown only in an
// alternate playlist still counts for rebasing and for placement counts.
template <typename Visit>
void eachClip(const std::vector<MIDITrackRecord>& tracks, Visit&& visit) {
    for (const auto& t : tracks) {
        for (const auto& c : t.clips) visit(c);
        for (const auto& p : t.playlists)
            for (const auto& c : p.clips) visit(c);
    }
}

// Returns a copy of the source with its events `w` ticks later. The clips' offsets must move by
// the same `w`, or they would show other events. With `w` 240, a note at 0 goes to 240 and a
// length of 960 becomes 1200, since the source now begins 240 ticks earlier in relation to its
// events.
PTXMIDISourceSpec rebased(const PTXMIDISourceSpec& source, std::int64_t w) {
    auto out = source;
    if (out.lengthTick) out.lengthTick = add(*out.lengthTick, w, source.id, "source length");
    for (auto& n : out.notes) n.tick = add(n.tick, w, source.id, "note position");
    for (auto& c : out.controllers)
        for (auto& b : c.breakpoints) b.tick = add(b.tick, w, source.id, "controller position");
    for (auto& s : out.sysex) s.tick = add(s.tick, w, source.id, "SysEx position");
    // An offset that does not parse as a decimal is left as the text it was, and it took no part
    // in finding the shift either.
    if (out.unplacedOffsetTick)
        if (const auto value = decimal(*out.unplacedOffsetTick))
            out.unplacedOffsetTick = std::to_string(add(*value, w, source.id, "pool-only source offset"));
    return out;
}

// Two clips share a region only when all five fields match. The name is part of the key, so equal
// windows under different names get a region each. `lead` is the clip's position when that is
// before tick 0 and otherwise 0, so clips at or after 0 share a region wherever they stand.
struct RegionKey {
    std::string source;
    std::string name;
    std::int64_t length = 0;
    std::int64_t offset = 0;
    std::int64_t lead = 0;
    auto operator<=>(const RegionKey&) const = default;
};

// One clip as its lane will place it. Mute and position belong to the placement and not to the
// region, so a muted and an unmuted clip can point at the same region.
struct Located {
    bool muted = false;
    std::int64_t regionIndex = 0;
    std::int64_t positionTick = 0;
};

// Appends one entry of 15 bytes: 5 fixed bytes, the address as 4 little-endian bytes and 6 zeros.
// `run` counts on that size when it sets aside room for the registration row.
void addressEntry(Bytes& out, std::int64_t address) {
    for (const int b : {1, 4, 0, 1, 0}) out.push_back(static_cast<std::byte>(b));
    if (address < 0 || address > 0xFFFFFFFF)
        throw BuildFailure::of(BuildFailure::Code::midi,
                               "A MIDI block address " + std::to_string(address) + " does not fit 32 bits.");
    ByteSink::appendU32le(out, static_cast<std::uint64_t>(address));
    out.insert(out.end(), 6, std::byte{0});
}

// Four upper-case digits with leading zeros, for the messages: 0x1058 gives "1058".
std::string hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

}  // namespace

namespace PTXMIDIClipPipeline {

// Works in three steps: find the lowest offset at which each source is shown, turn the negative
// ones into shifts, then apply each shift to the source and to its clips. The checks come before
// the copies, and the inputs are left as they were.
Rebased rebaseSourceWindows(const std::vector<PTXMIDISourceSpec>& sources, const std::vector<MIDITrackRecord>& tracks) {
    std::map<std::string, std::int64_t> minimum;
    std::set<std::string> looped;
    eachClip(tracks, [&](const PTXMIDIClipSpec& c) {
        // A new map entry starts at 0, so the minimum is never above 0 and a source shown only
        // from positive offsets gets no shift. Offsets 480, -240 and -100 give -240.
        auto& m = minimum[c.sourceID];
        m = std::min(m, c.sourceOffsetTick);
        if (c.loop) looped.insert(c.sourceID);
    });
    for (const auto& s : sources)
        if (s.unplacedOffsetTick)
            if (const auto value = decimal(*s.unplacedOffsetTick)) {
                auto& m = minimum[s.id];
                m = std::min(m, *value);
            }
    std::map<std::string, std::int64_t> shifts;
    for (const auto& [id, m] : minimum) {
        if (m >= 0) continue;
        // The lowest 64-bit value has no positive counterpart, so it has to be refused before the
        // negation below.
        if (m == std::numeric_limits<std::int64_t>::min()) throw PTXMIDIWindowFailure::outOfRange(id, "source offset");
        if (looped.contains(id)) throw PTXMIDIWindowFailure::negativeWindowWithLooping(id);
        // The lowest offset becomes exactly 0: with a minimum of -240 the shift is 240, and a clip
        // at offset -100 ends up at 140.
        shifts[id] = -m;
    }
    Rebased out{sources, tracks};
    if (shifts.empty()) return out;
    for (auto& s : out.sources)
        if (const auto it = shifts.find(s.id); it != shifts.end()) s = rebased(s, it->second);
    const auto move = [&](PTXMIDIClipSpec& c) {
        if (const auto it = shifts.find(c.sourceID); it != shifts.end())
            c.sourceOffsetTick = add(c.sourceOffsetTick, it->second, c.sourceID, "placement source offset");
    };
    for (auto& t : out.tracks) {
        for (auto& c : t.clips) move(c);
        for (auto& p : t.playlists)
            for (auto& c : p.clips) move(c);
    }
    return out;
}

// A note counts to its end, while a controller point or a SysEx event has no length and counts by
// its tick. A note at 960 lasting 240 and a point at 1500 give 1500. The result is never below 0.
std::int64_t derivedSourceLength(const PTXMIDISourceSpec& source) {
    std::int64_t length = 0;
    for (const auto& n : source.notes) length = std::max(length, add(n.tick, n.lengthTick, source.id, "note end"));
    for (const auto& c : source.controllers)
        for (const auto& b : c.breakpoints) length = std::max(length, b.tick);
    for (const auto& s : source.sysex) length = std::max(length, s.tick);
    return length;
}

// Cuts a looping clip into plain ones. With a pass length of 960, an offset of 240 and a clip
// length of 2000, the passes last 720, 960 and 320 ticks and start 0, 720 and 1680 ticks after the
// clip's position.
LoopPasses loopPasses(const PTXMIDIClipSpec& clip, std::int64_t passLength, std::int64_t limit) {
    PTXMIDIClipSpec whole = clip;
    whole.loop = false;
    if (!clip.loop || passLength <= 0) return {{whole}};
    // The loop plays from its offset taken within one pass.
    const std::int64_t offset = ((clip.sourceOffsetTick % passLength) + passLength) % passLength;
    // The clip ends before the loop would wrap, so it stays one clip. Its sample offset is kept
    // only when the tick offset did not change, as it would otherwise describe another start.
    if (clip.lengthTick <= passLength - offset) {
        if (offset != clip.sourceOffsetTick) whole.sourceOffsetSamples.reset();
        whole.sourceOffsetTick = offset;
        return {{whole}};
    }
    LoopPasses out;
    std::int64_t done = 0;  // ticks of the clip played so far
    std::int64_t from = offset;
    while (done < clip.lengthTick) {
        // The first pass runs from the offset to the end of the source, later ones from 0, and the
        // last one stops at the clip's end. `from` stays below `passLength`, so each pass is at
        // least one tick long and the loop ends.
        const std::int64_t length = std::min(passLength - from, clip.lengthTick - done);
        if (static_cast<std::int64_t>(out.clips.size()) >= limit) {
            // Counts this pass, the whole ones after it and a cut last one without walking them.
            // In the example of 2000 ticks with a limit of 1, it stops at 720 with 320 left after
            // the next pass, which gives 1 + 0 + 1 = 2.
            const std::int64_t rest = clip.lengthTick - done - length;
            out.leftOut = 1 + rest / passLength + (rest % passLength > 0 ? 1 : 0);
            break;
        }
        PTXMIDIClipSpec pass = whole;
        pass.positionTick = add(clip.positionTick, done, clip.sourceID, "loop pass position");
        pass.lengthTick = length;
        pass.sourceOffsetTick = from;
        // The sample coordinates are the clip's, not the pass's.
        pass.positionSamples.reset();
        pass.lengthSamples.reset();
        pass.sourceOffsetSamples.reset();
        out.clips.push_back(std::move(pass));
        done += length;
        from = 0;
    }
    return out;
}

// Counts clips and not regions, so two clips that end up sharing one region still count as two
// placements. Clips without a source identifier are skipped.
std::map<std::string, std::int64_t> placementCounts(const std::vector<MIDITrackRecord>& tracks) {
    std::map<std::string, std::int64_t> counts;
    eachClip(tracks, [&](const PTXMIDIClipSpec& c) {
        if (!c.sourceID.empty()) ++counts[c.sourceID];
    });
    return counts;
}

// Takes the counts made by `placementCounts`; a source placed once gives no text.
std::vector<std::string> sharedSourceIssues(const std::map<std::string, std::int64_t>& counts) {
    std::vector<std::string> out;
    for (const auto& [id, count] : counts)  // std::map orders by byte, which is code point order for UTF-8
        if (!id.empty() && count > 1)
            out.push_back("Shared MIDI source '" + id + "' has " + std::to_string(count) +
                          " placements; Pro Tools 2026.4 Ultimate uses copy-on-write, so linked editing will not survive edits in Pro Tools.");
    return out;
}

// The name returned is also recorded as given, so each call uses one up. Asking for "A" three
// times gives "A", "A-2" and "A-3".
std::string uniqueRegionName(const std::string& name, RegionNames& names) {
    const auto base = name.empty() ? std::string("MIDI") : name;
    // Names are only ever added, so the suffixes tried for this name before are
    // still taken: the search goes on where it stopped.
    auto [next, fresh] = names.nextSuffix.try_emplace(base, 2);
    // Starts from the last name tried for this base, which is taken, so that the loop moves on to
    // the stored suffix. If "A-2" was already given as a name of its own, a second "A" finds it
    // taken and becomes "A-3".
    auto candidate = fresh || next->second == 2 ? base : base + "-" + std::to_string(next->second - 1);
    while (names.given.contains(candidate)) candidate = base + "-" + std::to_string(next->second++);
    names.given.insert(candidate);
    return candidate;
}

// Finds every block to replace first, while a throw still leaves the session whole, then works out
// the new offsets, moves the bytes in one of three ways and has the registry's addresses adjusted.
// The three ways give the same result and differ only in what they copy and what they require.
std::map<std::uint16_t, std::int64_t> spliceTopLevelFamily(std::vector<std::byte>& session,
                                                           const std::vector<std::pair<std::uint16_t, Bytes>>& family,
                                                           std::size_t spare) {
    // The place of an old block in the session, beside the built block that replaces it. `bytes`
    // is borrowed from `family`, which must outlive the splice.
    struct Stub {
        std::uint16_t type = 0;
        std::int64_t offset = 0;
        std::int64_t length = 0;
        const Bytes* bytes = nullptr;
    };
    std::vector<Stub> stubs;
    for (const auto& [type, bytes] : family) {
        const auto found = session.size() < 10 ? std::nullopt : PTXBlocks::findFirstBlock(session, type);
        if (!found) throw PTXLayoutPlan::Fault::unexpectedLayout("<MIDI top-level family>", "missing 0x" + hex4(type) + " stub");
        const auto stub = PTXStructureIndex::Entry::read(session, found->offset);
        if (!stub) throw PTXLayoutPlan::Fault::unexpectedLayout("<MIDI top-level family>", "invalid 0x" + hex4(type) + " span");
        stubs.push_back({type, stub->offset, stub->end - stub->offset, &bytes});
    }
    // The running shift below is right only in ascending order, since a block moves by the growth
    // of those before it.
    std::sort(stubs.begin(), stubs.end(), [](const Stub& a, const Stub& b) { return a.offset < b.offset; });
    std::vector<PTXRegistry::Insertion> insertions;
    std::map<std::uint16_t, std::int64_t> offsets;
    std::int64_t shift = 0;
    for (const auto& s : stubs) {
        const auto difference = static_cast<std::int64_t>(s.bytes->size()) - s.length;
        // The offset is taken before this block's own growth is added. Blocks at 100 (20 bytes,
        // now 50) and at 300 (10 bytes, now 15) end up at 100 and 330, with a total shift of 35.
        offsets[s.type] = s.offset + shift;
        shift += difference;
        // The position is the end of the old block in the session as it was before the splice, and
        // the difference is negative for a block that shrinks. Blocks of unchanged size need no
        // entry.
        if (difference != 0) insertions.push_back({s.offset + s.length, difference});
    }
    // The session is copied once into a buffer of its new size, block by block,
    // instead of each block being erased and inserted in place, which moved the
    // whole rest of the session twice per block and, growing, took a buffer of
    // twice its size beside it (at 100,000 clips some 150 MB). Where its buffer
    // holds the grown session already, the blocks go in where it lies: the bytes
    // behind each block move once, from the last block to the first.
    const bool apart = std::adjacent_find(stubs.begin(), stubs.end(), [](const Stub& a, const Stub& b) {
                           return b.offset < a.offset + a.length;
                       }) == stubs.end();
    const auto oldSize = static_cast<std::int64_t>(session.size());
    const bool grows = std::all_of(stubs.begin(), stubs.end(), [](const Stub& s) {
        return static_cast<std::int64_t>(s.bytes->size()) >= s.length;
    });
    // Working in place needs blocks that do not overlap, since the gaps between them are moved as
    // units, and blocks that do not shrink, since `std::copy_backward` suits only bytes that move
    // towards the end. `spare` counts too, so that the growth that follows still fits the buffer.
    if (apart && grows && static_cast<std::size_t>(oldSize + shift) + spare <= session.capacity()) {
        session.resize(static_cast<std::size_t>(oldSize + shift));
        std::int64_t end = oldSize;  // of the bytes behind the block, before the move
        std::int64_t moved = shift;  // the room the blocks up to this one take
        for (auto s = stubs.rbegin(); s != stubs.rend(); ++s) {
            const auto behind = s->offset + s->length;
            // With the blocks at 100 and 300 and a session of 400 bytes, bytes 310..400 move by 35
            // and the last block goes to 330, then bytes 120..300 move by 30 and the first block
            // goes to 100. Going from the back, nothing is overwritten before it has moved.
            std::copy_backward(session.begin() + behind, session.begin() + end, session.begin() + end + moved);
            moved -= static_cast<std::int64_t>(s->bytes->size()) - s->length;
            std::copy(s->bytes->begin(), s->bytes->end(), session.begin() + s->offset + moved);
            end = s->offset;
        }
    } else if (apart) {
        Bytes spliced;
        spliced.reserve(static_cast<std::size_t>(static_cast<std::int64_t>(session.size()) + shift) + spare);
        std::int64_t copied = 0;
        for (const auto& s : stubs) {
            spliced.insert(spliced.end(), session.begin() + copied, session.begin() + s.offset);
            spliced.insert(spliced.end(), s.bytes->begin(), s.bytes->end());
            // Skips the old block, so that the next insert takes up the session's bytes right
            // behind it.
            copied = s.offset + s.length;
        }
        spliced.insert(spliced.end(), session.begin() + copied, session.end());
        session = std::move(spliced);
    } else {
        // From the last block to the first, so that replacing one leaves the offsets of those
        // before it valid.
        for (auto s = stubs.rbegin(); s != stubs.rend(); ++s) {
            session.erase(session.begin() + s->offset, session.begin() + s->offset + s->length);
            session.insert(session.begin() + s->offset, s->bytes->begin(), s->bytes->end());
        }
    }
    // Runs after the bytes have moved, although the positions handed over are those from before
    // the splice.
    if (!insertions.empty()) PTXRegistry::applyInsertions(session, insertions);
    return offsets;
}

// Walks the rows from byte 13, each starting where the one before it ends. A registry without rows
// also gives an empty list, so the caller compares the count with the number of rows it built.
std::vector<std::int64_t> timelineRowOffsets(std::span<const std::byte> block) {
    const auto timeline = PTXStructureIndex::Entry::header(block, 0);
    if (block.size() < 13 || !timeline) return {};
    const auto end = std::min<std::int64_t>(timeline->end, static_cast<std::int64_t>(block.size()));
    std::vector<std::int64_t> rows;
    for (std::int64_t p = 13;;) {
        // Fewer than 9 bytes left is either the exact end of the block or a stray tail, and a tail
        // makes the whole block malformed.
        if (end - p < 9) return p == end ? rows : std::vector<std::int64_t>{};
        const auto row = PTXStructureIndex::Entry::read(block, p, end);
        if (!row || row->blockType > 0xFF || row->contentType != PTXContentType::midiTimelineRow) return {};
        rows.push_back(p);
        p = row->end;
    }
}

// Expects offsets from the start of the session, after the splice. The new row is built and
// checked in full before the session changes, and an empty list leaves the old row in place.
void writeTimelineRegistration(std::vector<std::byte>& session, std::int64_t registryOffset, const std::vector<std::int64_t>& rowOffsets) {
    if (rowOffsets.empty()) return;
    const auto layout = PTXMIDILayouts::parseTimelineRegistry(session, registryOffset);
    Bytes row{std::byte{0xFF}, std::byte{0xFF}, std::byte{0xFF}, std::byte{0xFF}, std::byte{1}, std::byte{0}, std::byte{0},
              std::byte{0}, std::byte{0}};
    // The count covers the registry's own address, which comes first, and then one per timeline
    // row. Two rows give 3 entries, and a row of 9 + 4 + 45 + 6 = 64 bytes.
    ByteSink::appendU32le(row, rowOffsets.size() + 1);
    addressEntry(row, registryOffset);
    for (const auto o : rowOffsets) addressEntry(row, o);
    for (const int b : {1, 0, 0, 0, 0, 0x20}) row.push_back(static_cast<std::byte>(b));
    const auto oldLength = layout.registrationRowEnd - layout.registrationRowStart;
    const auto newSize = layout.registry.size + static_cast<std::int64_t>(row.size()) - oldLength;
    if (newSize > 0xFFFFFFFF)
        throw BuildFailure::of(BuildFailure::Code::midi, "The session registry grows past 4294967295 bytes.");
    replaceRange(session, layout.registrationRowStart, layout.registrationRowEnd, row);
    // The registry's stored size, 4 little-endian bytes from its fourth byte on, has to follow the
    // change in the row's length, or it would no longer cover the registry's content.
    for (int i = 0; i < 4; ++i)
        session[static_cast<std::size_t>(layout.registry.offset + 3 + i)] = static_cast<std::byte>((newSize >> (8 * i)) & 0xFF);
}

std::vector<std::string> run(std::vector<std::byte>& session, const std::vector<PTXMIDISourceSpec>& sources,
                             const std::vector<MIDITrackRecord>& tracks, const PTXLayoutPlan& plan, PTXRandomSource& random,
                             PTXMIDIWriter::TimelineRowForm form) {
    // Records and plan are matched by position alone: the plan's MIDI ordinals index the lanes
    // built from `tracks`, so both must have the same length and order.
    if (tracks.size() != plan.midiTrackIndices.size())
        throw PTXLayoutPlan::Fault::unexpectedLayout("<MIDI payload>", std::to_string(tracks.size()) + " MIDI track records for " +
                                                                            std::to_string(plan.midiTrackIndices.size()) +
                                                                            " MIDI tracks of the plan");
    auto rebasedInput = rebaseSourceWindows(sources, tracks);
    std::map<std::string, const PTXMIDISourceSpec*> byID;
    // The map points into `rebasedInput.sources`, so it has to be cleared before that is released.
    // Of several sources with one identifier, the first is used.
    for (const auto& s : rebasedInput.sources) byID.emplace(s.id, &s);

    std::vector<std::string> notes;
    std::set<std::string> used;
    std::map<RegionKey, std::int64_t> regionIndex;
    RegionNames regionNames;
    std::map<std::string, std::int64_t> payloadIndex;
    std::vector<MIDIClipPayloadOut> payloads;
    std::vector<Bytes> regionRows;
    // Region records in the layout of the session's version, as its timeline rows.
    const auto regionForm = form == PTXMIDIWriter::TimelineRowForm::proTools2018   ? PTXMIDIWriter::RegionForm::proTools2018
                            : form == PTXMIDIWriter::TimelineRowForm::proTools2022 ? PTXMIDIWriter::RegionForm::proTools2022
                                                                                   : PTXMIDIWriter::RegionForm::identified;
    std::map<std::string, std::string> channelLists;              // by source: its channels, when not only channel 1
    std::set<std::tuple<std::string, std::string, std::string>> namedChannels;  // track, clip, source

    // Builds the payload of a source the first time a region needs it and gives the same index
    // after that, so a source shared by many clips is written once and its notes about SysEx and
    // channels appear once.
    const auto payloadOf = [&](const PTXMIDISourceSpec& source) {
        if (const auto it = payloadIndex.find(source.id); it != payloadIndex.end()) return it->second;
        MIDIClipPayloadOut payload;
        std::set<std::int64_t> channels;
        for (const auto& n : source.notes) {
            payload.notes.push_back({.startTick = n.tick, .noteNumber = n.pitch, .lengthTicks = n.lengthTick, .velocity = n.velocity});
            channels.insert(n.channel);
        }
        for (const auto& c : source.controllers) {
            MIDIControllerLaneOut lane{.type = c.ctrlType, .number = c.ctrlNum};
            for (const auto& b : c.breakpoints) lane.points.emplace_back(b.tick, b.value);
            payload.lanes.push_back(std::move(lane));
            channels.insert(c.channel);
        }
        if (!source.sysex.empty())
            notes.push_back(std::to_string(source.sysex.size()) + " SysEx event(s) of MIDI source '" + source.id +
                            "' are not written: the session's MIDI data has no place for them.");
        // The session's MIDI events hold no channel: every event plays on channel 1.
        // Each clip of the source is named with them (below).
        if (std::any_of(channels.begin(), channels.end(), [](std::int64_t c) { return c != 0; })) {
            std::string list;
            for (const auto c : channels) list += (list.empty() ? "" : ", ") + std::to_string(c + 1);
            channelLists.emplace(source.id, list);
        }
        // Payloads and regions take their identities from `random` in the order they are first
        // needed, so changing the order of the work changes which bytes each one gets.
        payload.identity = random.bytes(8);
        const auto index = static_cast<std::int64_t>(payloads.size());
        payloads.push_back(std::move(payload));
        payloadIndex.emplace(source.id, index);
        return index;
    };
    // Gives the index of the region for a key, building the row on first use. `startIsNotNegative`
    // is not in the key and need not be, as `lead` is below 0 exactly when it is false.
    const auto regionFor = [&](const RegionKey& key, const std::string& displayName, const PTXMIDISourceSpec& source, bool startIsNotNegative) {
        if (const auto it = regionIndex.find(key); it != regionIndex.end()) return it->second;
        const auto payload = payloadOf(source);
        const auto index = static_cast<std::int64_t>(regionRows.size());
        regionIndex.emplace(key, index);
        const PTXMIDIWriter::Region region{.name = uniqueRegionName(displayName, regionNames),
                                           .lengthTicks = std::max<std::int64_t>(key.length, 0),
                                           .sourceOffsetTick = std::max<std::int64_t>(key.offset, 0),
                                           .leadTick = key.lead,
                                           .startIsNotNegative = startIsNotNegative,
                                           .identity = random.bytes(16)};
        regionRows.push_back(PTXMIDIWriter::regionRow(region, payload, regionForm));
        return index;
    };

    // Lanes: per track record, its own clips and then one lane per playlist.
    std::vector<std::vector<std::vector<Located>>> lanes;
    for (const auto& track : rebasedInput.tracks) {
        std::vector<std::vector<Located>> trackLanes;
        const auto lane = [&](const std::vector<PTXMIDIClipSpec>& clips) {
            std::vector<Located> out;
            for (const auto& clip : clips) {
                const auto found = byID.find(clip.sourceID);
                // A clip without its source is reported and left out, and the other clips of the
                // lane are still written.
                if (found == byID.end()) {
                    notes.push_back("The MIDI clip '" + clip.name + "' at tick " + std::to_string(clip.positionTick) + " on '" +
                                    track.name + "' is not written: its MIDI source '" + clip.sourceID + "' is not in the session.");
                    continue;
                }
                const auto& source = *found->second;
                used.insert(source.id);
                const auto name = !clip.name.empty() ? clip.name : source.name ? *source.name : std::string("MIDI");
                const RegionKey key{source.id, name, clip.lengthTick, clip.sourceOffsetTick, clip.positionTick < 0 ? clip.positionTick : 0};
                const auto index = regionFor(key, name, source, clip.positionTick >= 0);
                out.push_back({clip.muted, index, clip.positionTick});
                // Has to come after `regionFor`, which fills `channelLists` when it builds the
                // source's payload. The set keeps the text to one per track, clip name and source,
                // however often that clip is repeated.
                if (const auto list = channelLists.find(source.id);
                    list != channelLists.end() && namedChannels.emplace(track.name, clip.name, source.id).second)
                    notes.push_back("MIDI clip '" + clip.name + "' on track '" + track.name + "' plays notes or controllers on MIDI "
                                    "channel(s) " + list->second + "; the session keeps them, but not their channels (a Pro Tools "
                                    "MIDI event holds none): they play on the track's MIDI output channel.");
            }
            return out;
        };
        trackLanes.push_back(lane(track.clips));
        for (const auto& p : track.playlists) trackLanes.push_back(lane(p.clips));
        lanes.push_back(std::move(trackLanes));
    }
    // Sources that no clip places still get a region and a payload, but no placement. They come
    // after the placed ones, so their regions stand at the end of the list.
    for (const auto& source : rebasedInput.sources) {
        if (used.contains(source.id)) continue;
        // The stated length wins, and the end of the last event serves only when there is none.
        // Both are taken after rebasing, so they match the moved events.
        const auto length = source.lengthTick ? *source.lengthTick : derivedSourceLength(source);
        std::int64_t offset = 0;
        if (source.unplacedOffsetTick) offset = decimal(*source.unplacedOffsetTick).value_or(0);
        const auto name = source.name ? *source.name : std::string("MIDI");
        regionFor({source.id, name, length, offset, 0}, name, source, true);
    }
    // A source no clip places is named by itself.
    for (const auto& [id, list] : channelLists)
        if (!used.contains(id))
            notes.push_back("MIDI source '" + id + "' holds notes or controllers on MIDI channel(s) " + list +
                            "; the session keeps them, but not their channels (a Pro Tools MIDI event holds none).");

    std::vector<PTXMIDIWriter::MIDITrackTimelineOut> timelines;
    // Rows follow the order of the plan and not that of the track records. A plan that points
    // outside the lanes built above throws here, while the session is still unchanged.
    for (const auto& laneRow : plan.laneRows) {
        if (laneRow.trackIndex < 0 || laneRow.trackIndex >= static_cast<std::int64_t>(plan.trackRows.size()))
            throw PTXLayoutPlan::Fault::missingTrackRow(laneRow.trackIndex);
        const auto& trackRow = plan.trackRows[static_cast<std::size_t>(laneRow.trackIndex)];
        if (!trackRow.midiOrdinal || *trackRow.midiOrdinal < 0 || *trackRow.midiOrdinal >= static_cast<std::int64_t>(lanes.size()))
            throw PTXLayoutPlan::Fault::laneContainerOutOfRange(trackRow.name, laneRow.ordinal, static_cast<std::int64_t>(lanes.size()));
        const auto& trackLanes = lanes[static_cast<std::size_t>(*trackRow.midiOrdinal)];
        // Lane 0 is the track's own clips and the playlists follow, so a row without a lane index
        // reads lane 0 and alternate lane 0 reads lane 1.
        const auto laneIndex = laneRow.laneIndex ? *laneRow.laneIndex + 1 : 0;
        if (laneIndex < 0 || laneIndex >= static_cast<std::int64_t>(trackLanes.size()))
            throw PTXLayoutPlan::Fault::unexpectedLayout(trackRow.name, "alternate lane " + std::to_string(*laneRow.laneIndex) + " has no payload");
        PTXMIDIWriter::MIDITrackTimelineOut timeline{.name = laneRow.playlistName, .identity = laneRow.objectID, .rowFlag = true};
        for (const auto& l : trackLanes[static_cast<std::size_t>(laneIndex)])
            timeline.placements.push_back({.muted = l.muted, .regionIndex = l.regionIndex, .startTick = l.positionTick});
        timelines.push_back(std::move(timeline));
    }
    // Each record below is let go of once its block is built, before the session
    // takes the blocks in a copy of itself: at 100,000 items the copies of the
    // sources, the payloads and the region rows are some 45 MB.
    byID.clear();
    lanes = {};
    rebasedInput = {};
    // Their pages go back to the system before the event data block is built: it
    // takes its room in one piece, which those pages would not serve.
    PlatformMemory::returnFreedHeapPages();

    std::vector<std::pair<std::uint16_t, Bytes>> family;
    family.emplace_back(PTXContentType::midiEventData,
                        PTXMIDIWriter::clipChunkListBlock(payloads));
    payloads = {};
    Bytes regionOwner;
    // The block opens with the number of regions, and the rows follow in index order, which is
    // what the placements' `regionIndex` refers to.
    ByteSink::appendU32le(regionOwner, static_cast<std::uint64_t>(static_cast<std::int64_t>(regionRows.size())));
    for (const auto& r : regionRows) regionOwner.insert(regionOwner.end(), r.begin(), r.end());
    regionRows = {};
    family.emplace_back(PTXContentType::midiRegionOwner,
                        PTXMIDIWriter::block(1, PTXContentType::midiRegionOwner, regionOwner));
    regionOwner = {};
    // Has to stay third in the family, as the registration step below reads the built block back
    // as `family[2]`.
    family.emplace_back(PTXContentType::midiTimelineRegistry, PTXMIDIWriter::timelineRegistry(timelines, form));
    const auto identities = PTXLayoutPlans::ordinalIdentities(plan);
    // Without ordinal identities the binding list is not part of the family, and the session keeps
    // the one it has.
    if (!identities.empty()) {
        Bytes bindings;
        ByteSink::appendU32le(bindings, static_cast<std::uint64_t>(static_cast<std::int64_t>(identities.size())));
        for (const auto& id : identities) {
            Bytes row;
            ByteSink::appendU32le(row, static_cast<std::uint64_t>(id.position));
            ByteSink::appendU32le(row, static_cast<std::uint64_t>(0));
            ByteSink::appendU32le(row, static_cast<std::uint64_t>(1));
            ByteSink::appendU32le(row, static_cast<std::uint64_t>(id.laneOrdinal));
            ByteSink::appendU32le(row, static_cast<std::uint64_t>(0));
            ByteSink::appendU32le(row, static_cast<std::uint64_t>(42));
            // The identity takes exactly 8 bytes: a shorter one is filled up with zeros and a
            // longer one is cut.
            for (std::size_t i = 0; i < 8; ++i) row.push_back(i < id.identity.size() ? id.identity[i] : std::byte{0});
            // Takes the content type first and the block type second, the other way round from
            // `PTXMIDIWriter::block` below.
            const auto bound = PTXBlocks::block(PTXContentType::playlistBindingRow, 2, row);
            bindings.insert(bindings.end(), bound.begin(), bound.end());
        }
        family.emplace_back(PTXContentType::midiOrdinalBindingList,
                            PTXMIDIWriter::block(1, PTXContentType::midiOrdinalBindingList, bindings));
    }
    // The records the blocks were built from are let go of: their pages go back
    // to the system before the session grows by the blocks, which they would not
    // serve (at 100,000 items some 25 MB).
    PlatformMemory::returnFreedHeapPages();
    // The registration row that lists the timeline rows grows in the spliced
    // buffer: 15 bytes a row and the registry's own, within a row's frame.
    const auto offsets = spliceTopLevelFamily(session, family, 19 + 15 * (timelines.size() + 1));
    if (const auto timeline = offsets.find(PTXContentType::midiTimelineRegistry); timeline != offsets.end()) {
        // Reads the rows back from the built block, so the addresses registered come from its
        // actual structure. A count that differs from `timelines` stops the write, and by then the
        // session already holds the new blocks.
        auto rows = timelineRowOffsets(family[2].second);
        if (rows.size() != timelines.size())
            throw PTXLayoutPlan::Fault::unexpectedLayout("<MIDI 0x1058>", "declares " + std::to_string(timelines.size()) +
                                                                               " lanes but structurally contains " + std::to_string(rows.size()));
        // Turns offsets within the block into offsets within the session: a row at 13 in a
        // registry spliced in at 5000 is listed as 5013.
        for (auto& r : rows) r += timeline->second;
        writeTimelineRegistration(session, timeline->second, rows);
    }
    return notes;
}

}  // namespace PTXMIDIClipPipeline
