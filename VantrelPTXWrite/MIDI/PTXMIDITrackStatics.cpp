/*
 * Writes volume automation, static volumes and comments into the MIDI and Instrument rows of a
 * session. write first checks the requests against the layout plan and the session, then edits a
 * copy of each row and puts it back, from the last row to the first. Edits that can change a row's
 * length use findNestedBlock, which also gives the size fields that must follow. The registry's
 * size and the recorded shifts are settled after the last row. A row that lacks the needed field
 * yields a note, not a failure.
 */
#include "VantrelPTXWrite/MIDI/PTXMIDITrackStatics.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/MIDI/PTXMIDILayouts.h"
#include "VantrelPTXWrite/MIDI/PTXMIDIWriter.h"
#include "VantrelPTXWrite/Registry/PTXRegistry.h"

#include <algorithm>

namespace {

using Bytes = std::vector<std::byte>;

// volumeLaneBlock gives this length for no point or one point: a nine-byte header and 30 payload
// bytes. write patches a mixer lane in place only at this length.
constexpr std::int64_t kLaneLength = 39;
constexpr std::int64_t kStaticSlotLength = 288;

std::int64_t checked(const std::string& what, std::int64_t value, std::int64_t low, std::int64_t high) {
    if (value < low || value > high)
        throw BuildFailure::of(BuildFailure::Code::midi,
                               what + " " + std::to_string(value) + " does not fit the session's field (" +
                                   std::to_string(low) + " to " + std::to_string(high) + ").");
    return value;
}

// The first block of the content type from `start` on, stepping over other
// blocks by their size; a block that runs past `end` ends the search.
std::optional<std::pair<std::int64_t, std::int64_t>> findSibling(std::span<const std::byte> bytes, std::int64_t start,
                                                                  std::int64_t end, std::uint16_t contentType) {
    for (auto p = start; p + 9 <= end;) {
        // Bytes between blocks are skipped; a header that is no whole block ends the search.
        if (std::to_integer<std::uint8_t>(bytes[static_cast<std::size_t>(p)]) != PTXStructureIndex::blockMarker) {
            ++p;
            continue;
        }
        const auto block = PTXStructureIndex::Entry::read(bytes, p, end);
        if (!block) return std::nullopt;
        if (block->contentType == contentType) return std::pair{p, block->end - p};
        // Continues behind the whole block, so a match nested inside a sibling is not found here;
        // findNestedBlock steps in level by level.
        p = block->end;
    }
    return std::nullopt;
}

// Shifts the u32 sizes at the positions by the difference.
void grow(Bytes& bytes, const std::vector<std::int64_t>& sizeFields, std::int64_t difference) {
    // The difference is negative when the new content is shorter. The positions must still hold
    // after the splice, which they do for the callers here, as each size field lies before the
    // edited bytes.
    for (const auto at : sizeFields)
        ByteSink::patchU32le(
            bytes, at,
            static_cast<std::uint64_t>(
                static_cast<std::int64_t>(ByteCursor::at(bytes, at).u32le("MIDI track statics field")) + difference),
            "MIDI track statics field", &BuildFailure::fromSink);
}

std::string trackKey(const PTXLayoutPlan::TrackRow& row) { return row.name; }

// The row's offsets are those of the session before any edit. request points into the caller's
// vector, which must stay unchanged while write runs.
struct Work {
    PTXStructureIndex::Entry row;
    const PTXMIDITrackStatics::Request* request = nullptr;
    std::string name;
};

}  // namespace

namespace PTXMIDITrackStatics {

// p is the start of a track row's payload. Two nine-byte headers put a length n at p + 18, and the
// fields behind it shift by n: the tag 0x2A is at p + 29 + n and the eight identity bytes follow.
// For n = 4 the tag is at p + 33 and the identity at p + 37 to p + 44. A mismatch gives no value,
// which write reports as an identity fault.
std::optional<std::vector<std::byte>> midiRowIdentity(std::span<const std::byte> session, std::int64_t p) {
    const auto size = static_cast<std::int64_t>(session.size());
    if (p < 0 || p + 22 > size) return std::nullopt;
    // The identity record, whose payload starts with the track's state record.
    const auto identity = PTXStructureIndex::Entry::read(session, p);
    if (!identity || identity->contentType != PTXContentType::midiTrackIdentity) return std::nullopt;
    const auto state = PTXStructureIndex::Entry::read(session, identity->payloadStart);
    if (!state || state->contentType != PTXContentType::trackStateRecord) return std::nullopt;
    const auto n = static_cast<std::int64_t>(ByteCursor::at(session, p + 18).u32le("MIDI track statics field"));
    if (n > size || p + 41 + n > size) return std::nullopt;
    if (static_cast<std::uint64_t>(ByteCursor::at(session, p + 29 + n).u32le("MIDI track statics field")) != 0x2A)
        return std::nullopt;
    return std::vector<std::byte>(session.begin() + p + 33 + n, session.begin() + p + 41 + n);
}

// The first point is the lane's starting value: it is written at tick 0 whatever its position
// says, and the 16-bit count of further points leaves it out. No points give the same 39 bytes
// with value 0 and both counts 0.
std::vector<std::byte> volumeLaneBlock(const std::vector<PTXAutomationPoint>& points) {
    const auto k = static_cast<std::int64_t>(points.size());
    Bytes payload;
    for (const int b : {0x01, 0x46, 0x01, 0x00}) payload.push_back(static_cast<std::byte>(b));
    // Equals the bytes from the next field to the last point, without the two closing zeros: one
    // point gives 2 + 4 + 2 + 2 + 5 + 1 + 4 = 20, three points give 32.
    ByteSink::appendU32le(payload, static_cast<std::uint64_t>(k == 0 ? 20 : 6 * (k - 1) + 20));
    for (const int b : {0x01, 0x00}) payload.push_back(static_cast<std::byte>(b));
    ByteSink::appendU32le(payload, static_cast<std::uint64_t>(k));
    for (const int b : {0x02, 0x00}) payload.push_back(static_cast<std::byte>(b));
    ByteSink::appendU16le(
        payload, static_cast<std::uint64_t>(checked("The number of volume points", k == 0 ? 0 : k - 1, 0, 0xFFFF)));
    PTXMIDIWriter::appendTickPosition(payload, 0);
    payload.push_back(static_cast<std::byte>(k == 0 ? 0 : checked("A MIDI volume", points[0].value, 0, 255)));
    payload.insert(payload.end(), 4, std::byte{0});
    // Six bytes each: position, value and a zero. The points go out in the order given; nothing is
    // sorted here.
    for (std::int64_t i = 1; i < k; ++i) {
        const auto& point = points[static_cast<std::size_t>(i)];
        ByteSink::appendU32le(payload, static_cast<std::uint64_t>(
                                           checked("A MIDI volume point's position", point.position, 0, 0xFFFFFFFF)));
        payload.push_back(static_cast<std::byte>(checked("A MIDI volume", point.value, 0, 255)));
        payload.push_back(std::byte{0});
    }
    payload.insert(payload.end(), 2, std::byte{0});
    return PTXMIDIWriter::block(1, PTXContentType::automationLane, payload);
}

// The row is itself a block, so the walk starts behind its nine-byte header with the row's size
// field already listed. Each block stepped into adds its own. The final match does not, since a
// replacement brings its own size: a path of two types yields two fields, the row's and the first
// block's.
std::optional<NestedBlock> findNestedBlock(std::span<const std::byte> row, std::span<const std::uint16_t> path) {
    if (path.empty() || row.size() < 9) return std::nullopt;
    NestedBlock out{.sizeFields = {PTXBlocks::kSizeField}};
    std::int64_t start = 9;
    const auto end = static_cast<std::int64_t>(row.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto found = findSibling(row, start, end, path[i]);
        if (!found) return std::nullopt;
        if (i + 1 == path.size()) {
            out.offset = found->first;
            out.length = found->second;
            return out;
        }
        out.sizeFields.push_back(found->first + PTXBlocks::kSizeField);
        start = found->first + 9;
    }
    return std::nullopt;
}

// Works on a new copy and leaves row as it is. When a lane of 39 bytes gives way to one of 51
// (three points), each size field on the path grows by 12.
std::optional<std::vector<std::byte>> replaceNestedBlock(std::span<const std::byte> row, std::span<const std::uint16_t> path,
                                                         std::span<const std::byte> replacement) {
    const auto found = findNestedBlock(row, path);
    if (!found) return std::nullopt;
    Bytes out(row.begin(), row.begin() + found->offset);
    out.insert(out.end(), replacement.begin(), replacement.end());
    out.insert(out.end(), row.begin() + found->offset + found->length, row.end());
    grow(out, found->sizeFields, static_cast<std::int64_t>(replacement.size()) - found->length);
    return out;
}

// Finds the text in the last block of the path by the bytes 5C 00 and the 32-bit length behind
// them. That block keeps its header here, so its size must change too: replacing 3 bytes by 5 adds
// 2 to four size fields, those of the row and the three path blocks.
std::optional<std::vector<std::byte>> replaceTrackText(std::span<const std::byte> row, const std::string& text) {
    constexpr std::uint16_t path[] = {PTXContentType::midiActiveField, PTXContentType::trackMetadataField200A,
                                      PTXContentType::trackDisplayTimebase};
    const auto found = findNestedBlock(row, path);
    if (!found) return std::nullopt;
    const auto blockEnd = found->offset + found->length;
    for (auto p = found->offset + 9; p + 6 < blockEnd; ++p) {
        if (row[static_cast<std::size_t>(p)] != std::byte{0x5C} || row[static_cast<std::size_t>(p + 1)] != std::byte{0}) continue;
        const auto length = static_cast<std::int64_t>(ByteCursor::at(row, p + 2).u32le("MIDI track statics field"));
        // The pair 5C 00 can also occur in other data; a length that runs past the block rules it
        // out and the scan goes on.
        if (p + 6 + length > blockEnd) continue;
        Bytes out(row.begin(), row.begin() + p + 2);
        ByteSink::appendU32le(out, text.size());
        for (const char c : text) out.push_back(static_cast<std::byte>(c));
        out.insert(out.end(), row.begin() + p + 6 + length, row.end());
        auto fields = found->sizeFields;
        fields.push_back(found->offset + PTXBlocks::kSizeField);
        grow(out, fields, static_cast<std::int64_t>(text.size()) - length);
        return out;
    }
    return std::nullopt;
}

std::vector<std::string> write(std::vector<std::byte>& session, const std::vector<Request>& requests, const PTXLayoutPlan& plan) {
    const auto hasWork = [](const Request& r) { return !r.comment.empty() || !r.lanePoints.empty() || !r.hasNoStaticVolume; };
    if (std::none_of(requests.begin(), requests.end(), hasWork)) return {};
    const auto layout = PTXMIDILayouts::parseAutomation(session);

    std::vector<Work> work;
    for (const auto& request : requests) {
        if (!hasWork(request)) continue;
        if (request.trackIndex < 0 || request.trackIndex >= static_cast<std::int64_t>(plan.trackRows.size()))
            throw PTXLayoutPlan::Fault::missingTrackRow(request.trackIndex);
        const auto& row = plan.trackRows[static_cast<std::size_t>(request.trackIndex)];
        if (!row.objectID || !row.midiOrdinal) throw PTXLayoutPlan::Fault::midiLanesWithoutContainer(row.name, row.kind);
        // midiOrdinal counts only MIDI and Instrument rows, as layout.midiRows does, while
        // trackIndex is a position in the plan's trackRows.
        if (*row.midiOrdinal < 0 || *row.midiOrdinal >= static_cast<std::int64_t>(layout.midiRows.size()))
            throw PTXLayoutPlan::Fault::laneContainerOutOfRange(row.name, *row.midiOrdinal, static_cast<std::int64_t>(layout.midiRows.size()));
        const auto& midiRow = layout.midiRows[static_cast<std::size_t>(*row.midiOrdinal)];
        const auto identity = midiRowIdentity(session, midiRow.payloadStart);
        const auto join = [](const std::vector<std::string>& parts) {
            std::string out;
            for (const auto& p : parts) out += p;
            return out;
        };
        // The ordinal alone could point at another track's row; equal identities show that plan
        // and session mean the same one.
        if (!identity || *identity != *row.objectID)
            throw PTXLayoutPlan::Fault::identityMismatch(row.name, join(PTXMIDILayouts::hexByteStrings(*row.objectID)),
                                                        identity ? join(PTXMIDILayouts::hexByteStrings(*identity)) : "<unreadable>");
        // Values are checked before any row changes.
        if (!request.lanePoints.empty()) (void)volumeLaneBlock(request.lanePoints);
        if (!request.hasNoStaticVolume) checked("The static volume of track '" + row.name + "'", request.staticVolume, -32768, 32767);
        work.push_back({midiRow, &request, trackKey(row)});
    }
    // Last row first: replacing a row moves only the bytes behind it, so the offsets of the rows
    // still to come stay right.
    std::sort(work.begin(), work.end(), [](const Work& a, const Work& b) { return a.row.offset > b.row.offset; });

    std::vector<std::string> notes;
    std::vector<std::string> unreachable;
    std::vector<PTXRegistry::Insertion> insertions;
    std::int64_t total = 0;
    for (const auto& item : work) {
        const auto& request = *item.request;
        // Each step below searches the copy anew, so a lane that changed length doesn't mislead
        // the steps after it.
        Bytes row(session.begin() + item.row.offset, session.begin() + item.row.end);
        if (!request.lanePoints.empty()) {
            constexpr std::uint16_t lanePath[] = {PTXContentType::midiOrdinalOwner, PTXContentType::automationLane};
            if (auto replaced = replaceNestedBlock(row, lanePath, volumeLaneBlock(request.lanePoints)))
                row = std::move(*replaced);
            else
                notes.push_back("The volume automation of MIDI track '" + item.name +
                                "' is not written: its row in the session has no volume lane.");
        }
        if (!request.hasNoStaticVolume) {
            constexpr std::uint16_t mixerPath[] = {PTXContentType::mixerState};
            if (const auto mixer = findNestedBlock(row, mixerPath)) {
                const auto from = mixer->offset + 9;
                const auto end = static_cast<std::int64_t>(row.size());
                // The lane is an optional second place for the volume. It is patched only at 39
                // bytes with a count of 1 at byte 19, and is otherwise left as it is, without a
                // note.
                if (const auto lane = findSibling(row, from, end, PTXContentType::automationLane);
                    lane && lane->second == kLaneLength &&
                    static_cast<std::uint64_t>(
                        ByteCursor::at(row, lane->first + 19).u32le("MIDI track statics field")) == 1)
                    ByteSink::patchU16le(row, lane->first + 35,
                                         static_cast<std::uint64_t>(request.staticVolume) & 0xFFFF,
                                         "MIDI track statics field", &BuildFailure::fromSink);
                // This block decides whether the volume counts as written. It takes the value
                // twice, at 10 and at 96. Negative volumes are stored as two's complement: -60
                // becomes FFC4 in the lane's 16 bits and FFFFFFC4 here.
                if (const auto slot = findSibling(row, from, end, PTXContentType::mixerStateBlock1029);
                    slot && slot->second == kStaticSlotLength) {
                    ByteSink::patchU32le(row, slot->first + 10,
                                         static_cast<std::uint64_t>(request.staticVolume) & 0xFFFFFFFF,
                                         "MIDI track statics field", &BuildFailure::fromSink);
                    ByteSink::patchU32le(row, slot->first + 96,
                                         static_cast<std::uint64_t>(request.staticVolume) & 0xFFFFFFFF,
                                         "MIDI track statics field", &BuildFailure::fromSink);
                } else {
                    unreachable.push_back(item.name);
                }
            } else {
                unreachable.push_back(item.name);
            }
        }
        if (!request.comment.empty()) {
            if (auto replaced = replaceTrackText(row, request.comment))
                row = std::move(*replaced);
            else
                notes.push_back("The comment of track '" + item.name + "' is not written: its row in the session has no comment field.");
        }
        const auto difference = static_cast<std::int64_t>(row.size()) - (item.row.end - item.row.offset);
        session.erase(session.begin() + item.row.offset, session.begin() + item.row.end);
        session.insert(session.begin() + item.row.offset, row.begin(), row.end());
        if (difference != 0) {
            // The position is the row's old end, as it was before any edit; the length is negative
            // for a row that shrank.
            insertions.push_back({item.row.end, difference});
            total += difference;
        }
    }
    if (!insertions.empty()) {
        const auto registry = layout.registry;
        // The registry's header lies before its rows, so its offset still holds after the edits,
        // and one patch with the sum covers them all.
        PTXBlocks::patchSize(session, registry.offset, static_cast<std::uint64_t>(registry.size + total),
                             "MIDI track statics field", &BuildFailure::fromSink);
        // Rows were handled from last to first, so the insertions are in falling order until
        // sorted here.
        std::sort(insertions.begin(), insertions.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
        PTXRegistry::applyInsertions(session, insertions);
    }
    if (!unreachable.empty()) {
        std::string names;
        // Names at most five tracks, while the number in the note counts all. They appear in
        // reverse row order, as they were collected.
        for (std::size_t i = 0; i < unreachable.size() && i < 5; ++i) names += (i ? ", " : "") + unreachable[i];
        if (unreachable.size() > 5) names += ", \u2026";
        notes.push_back(std::to_string(unreachable.size()) +
                        " MIDI or Instrument track(s) carry a static volume that their mixer rows have no place for; "
                        "Pro Tools will show their faders at 0.0 dB: " + names + ".");
    }
    return notes;
}

}  // namespace PTXMIDITrackStatics
