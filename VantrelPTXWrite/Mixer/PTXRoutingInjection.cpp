/*
 * Rebuilds the tables that repeat the route fields of a track's mixer states, so that they agree
 * with the states as they now stand. One read-only pass walks the nested owner blocks and records
 * an edit for each table whose bytes would change. A second pass applies the edits from the back
 * of the container to the front and grows the enclosing blocks. The split matters because all
 * recorded offsets refer to the container before its first change. The block scanner is shared by
 * both levels of the search, owners and mixer states.
 */
#include "VantrelPTXWrite/Mixer/PTXRoutingInjection.h"

#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/Mixer/detail/PTXMixerBytes.h"

#include <algorithm>
#include <array>

namespace PTXRoutingWriter {

namespace {

using namespace PTXMixerBytes::detail;

// Only blocks of these types are searched for further tables; other children are not entered.
constexpr std::array<std::uint16_t, 6> kOwnerTypes{PTXContentType::mixerOwner,   PTXContentType::audioTrackRow,
                                                   PTXContentType::auxTrackRow,  PTXContentType::vcaTrackRow,
                                                   PTXContentType::midiTrackRow, PTXContentType::instrumentTrackRow};

// One table entry: the byte range of a route field in the container, or, with present false, a
// mixer state that has no route field.
struct RouteEntry {
    std::int64_t mixerIndex = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool present = true;
};

// A pending replacement. The ancestors are header offsets from the outermost block inwards, and
// all of them must grow with the table.
struct Edit {
    std::int64_t offset = 0;
    std::int64_t oldLength = 0;
    Bytes bytes;
    std::vector<std::int64_t> ancestors;
};

// Builds the payload as 20 bytes kept from the old table, a list holding copies of the route
// fields, and a second list of equal length with a small block for each. The caller must have
// checked that the 20 bytes exist.
Bytes tableBlock(std::span<const std::byte> buffer, const ChildBlock& old, const std::vector<RouteEntry>& entries) {
    Bytes payload(buffer.begin() + old.payloadStart, buffer.begin() + old.payloadStart + 20);
    // Each entry names the index of the one before it, and the first has none: three entries carry
    // FFFFFFFF, 0 and 1.
    const auto link = [&](std::size_t k) {
        ByteSink::appendU32le(payload, k == 0 ? 0xFFFF'FFFFu : static_cast<std::uint32_t>(k - 1));
    };
    ByteSink::appendU32le(payload, static_cast<std::uint32_t>(entries.size()));
    for (std::size_t k = 0; k < entries.size(); ++k) {
        link(k);
        ByteSink::appendU32le(payload, entries[k].present ? 1 : 0);
        // An absent entry consists of its link and a zero flag, in both lists.
        if (!entries[k].present) continue;
        append(payload, buffer.subspan(static_cast<std::size_t>(entries[k].start),
                                       static_cast<std::size_t>(entries[k].end - entries[k].start)));
        append(payload, {0x02, 0x00, 0x02, 0x00});
    }
    append(payload, {0x01, 0, 0, 0, 0, 0, 0, 0, 0});
    ByteSink::appendU32le(payload, static_cast<std::uint32_t>(entries.size()));
    for (std::size_t k = 0; k < entries.size(); ++k) {
        link(k);
        ByteSink::appendU32le(payload, entries[k].present ? 1 : 0);
        if (!entries[k].present) continue;
        Bytes value;
        // Entries of the first mixer state take a 7-byte value, those of later states a 10-byte
        // one.
        if (entries[k].mixerIndex == 0)
            append(value, {0x02, 0x00, 0x02, 0, 0, 0, 0});
        else
            append(value, {0x02, 0x00, 0x02, 0, 0x01, 0x01, 0x01, 0, 0x01, 0});
        append(payload, PTXBlocks::block(PTXContentType::routingInjectionField485E, 2, value));
    }
    ByteSink::appendU8(payload, 0x01);
    // The table keeps its header's block and content type.
    const auto header = PTXStructureIndex::Entry::header(buffer, old.offset);
    if (!header) throw BuildFailure::message("routing injection table: no block header at byte " + std::to_string(old.offset));
    return PTXBlocks::block(header->contentType, header->blockType, payload);
}

// Reads the buffer without changing it, so the offsets found at every depth belong to the same
// state of the container.
void collectEdits(std::span<const std::byte> buffer, std::int64_t start, std::int64_t end,
                  const std::vector<std::int64_t>& ancestors, int depth, std::vector<Edit>& edits) {
    // The container's own children are depth 0, so levels 0 to 3 are scanned.
    if (depth >= 4) return;
    const auto children = childBlocks(buffer, start, end);
    std::vector<RouteEntry> routes;
    std::optional<ChildBlock> table;
    std::int64_t mixers = 0;
    for (const auto& child : children) {
        if (child.contentType == PTXContentType::mixerState) {
            for (const auto& inner : childBlocks(buffer, child.payloadStart, child.end))
                if (inner.contentType == PTXContentType::routeField)
                    routes.push_back({mixers, inner.offset, inner.end});
            // States without a route field are counted too, so an index gives the state's position
            // in the owner.
            ++mixers;
        } else if (child.contentType == PTXContentType::routingInjectionField4856) {
            table = child;
        }
    }
    if (table && mixers >= 1 && table->payloadStart + 20 <= table->end) {
        // Without any route field the table gets two absent entries, 0 and 1. Otherwise the
        // highest index that has a route decides: routes in states 0 and 2 give entry 0, an absent
        // entry 1 and entry 2, while states after 2 get none.
        std::int64_t last = 1;
        if (!routes.empty())
            last = std::max_element(routes.begin(), routes.end(), [](const auto& a, const auto& b) {
                       return a.mixerIndex < b.mixerIndex;
                   })->mixerIndex;
        std::vector<RouteEntry> entries;
        for (std::int64_t n = 0; n <= last; ++n) {
            bool any = false;
            // A state with several route fields yields one entry for each, in buffer order.
            for (const auto& r : routes)
                if (r.mixerIndex == n) {
                    entries.push_back(r);
                    any = true;
                }
            if (!any) entries.push_back({.mixerIndex = n, .present = false});
        }
        auto bytes = tableBlock(buffer, *table, entries);
        const auto oldLength = table->end - table->offset;
        // A table that already matches makes no edit, so a second run over a finished container
        // changes nothing.
        if (!std::equal(bytes.begin(), bytes.end(), buffer.begin() + table->offset, buffer.begin() + table->end) ||
            static_cast<std::int64_t>(bytes.size()) != oldLength)
            edits.push_back({table->offset, oldLength, std::move(bytes), ancestors});
    }
    for (const auto& child : children) {
        if (std::find(kOwnerTypes.begin(), kOwnerTypes.end(), child.contentType) == kOwnerTypes.end()) continue;
        // Each branch gets its own copy of the ancestor list, so siblings do not see each other's
        // headers.
        auto deeper = ancestors;
        deeper.push_back(child.offset);
        collectEdits(buffer, child.payloadStart, child.end, deeper, depth + 1, edits);
    }
}

}  // namespace

// After a block the scan resumes at its end, so blocks nested inside it are not returned; callers
// descend by scanning its payload. An end beyond the buffer is cut to the buffer's size.
std::vector<ChildBlock> childBlocks(std::span<const std::byte> buffer, std::int64_t start, std::int64_t end) {
    std::vector<ChildBlock> out;
    const std::int64_t limit = std::min(end, static_cast<std::int64_t>(buffer.size()));
    for (std::int64_t d = start; d + PTXStructureIndex::headerLength <= limit;) {
        // The blocks inside a track's owners have block types below 0x21; a header
        // of another type is a stray byte of a payload.
        if (const auto block = PTXStructureIndex::Entry::read(buffer, d, limit); block && block->blockType < 0x21) {
            out.push_back({block->contentType, d, block->payloadStart, block->end});
            d = block->end;
            continue;
        }
        ++d;
    }
    return out;
}

void rebuildRoutingInjectionTables(std::vector<std::byte>& container) {
    if (static_cast<std::int64_t>(container.size()) < PTXStructureIndex::headerLength) return;
    std::vector<Edit> edits;
    // The container is itself one block at offset 0: the scan starts behind its header, and that
    // header is the first ancestor of every edit.
    collectEdits(container, PTXStructureIndex::headerLength, static_cast<std::int64_t>(container.size()), {0}, 0, edits);
    // An ancestor's header lies before the table it holds, so working from the back keeps ancestor
    // offsets valid as well as those of the remaining edits.
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.offset > b.offset; });
    for (const auto& e : edits) {
        container.erase(container.begin() + e.offset, container.begin() + e.offset + e.oldLength);
        container.insert(container.begin() + e.offset, e.bytes.begin(), e.bytes.end());
        const auto delta = static_cast<std::int64_t>(e.bytes.size()) - e.oldLength;
        for (const auto a : e.ancestors) growBlock(container, a, delta, "routing injection owner size");
    }
}

}  // namespace PTXRoutingWriter
