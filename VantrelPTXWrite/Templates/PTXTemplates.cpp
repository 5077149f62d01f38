/*
 * Hands out copies of a pack's base and track templates, edited where needed; a missing template
 * comes back as nothing and the pack is never modified. Automation, aux and routing folder donors
 * go through normalizeBlock, which walks the nested blocks recursively and rewrites the header of
 * each block whose length changed. MIDI and instrument donors can instead have their single
 * default view entry cut out, with the sizes of the four blocks around it reduced to match.
 */
#include "VantrelPTXWrite/Templates/PTXTemplates.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"
#include "VantrelPTXWrite/Templates/PTXTemplateCatalog.h"

#include <algorithm>
#include <map>

namespace PTXTemplates {

namespace {

std::optional<std::vector<std::byte>> available(const TemplatePack& pack, const std::string& id) {
    const auto* entry = TemplatePacks::findAvailable(pack, id);
    if (!entry) return std::nullopt;
    return entry->bytes;
}

ByteSink sinkFor() { return ByteSink({.thrower = PTXExpandFailure::fromSink}); }

using Entry = PTXStructureIndex::Entry;

// A child block inside [.., end): a whole block whose block type fits one byte.
std::optional<Entry> childAt(std::span<const std::byte> d, std::int64_t i, std::int64_t end) {
    // Plain payload bytes can resemble a header, so a block type above 0xFF is treated as data,
    // not as a child.
    const auto block = Entry::read(d, i, end);
    if (!block || block->blockType > 0xFF) return std::nullopt;
    return block;
}

// The blocks a container's default view entry sits in: the view state at `a`,
// its track group and the group's display block, each at the other's payload.
struct EntryHolders {
    Entry view;
    Entry group;
    Entry display;
};

// Follows three headers, each at the payload start of the one before. It does not compare content
// types or sizes; the callers do that before they cut.
std::optional<EntryHolders> entryHolders(std::span<const std::byte> donor, std::int64_t a) {
    const auto view = Entry::header(donor, a);
    if (!view) return std::nullopt;
    const auto group = Entry::header(donor, view->payloadStart);
    if (!group) return std::nullopt;
    const auto display = Entry::header(donor, group->payloadStart);
    if (!display) return std::nullopt;
    return EntryHolders{*view, *group, *display};
}

// Takes `length` bytes off the sizes of the container (at 0) and of the blocks that hold its default entry.
void shrinkHolders(ByteSink& sink, std::span<const std::byte> donor, const EntryHolders& h, std::uint32_t length) {
    // Runs after the entry was erased from the sink, which works because all four size fields lie
    // before the cut and keep their offsets. The old sizes come from the unchanged donor: a
    // 20-byte cut turns 371, 333 and 226 into 351, 313 and 206.
    for (const auto at : {std::int64_t{0}, h.view.offset, h.group.offset, h.display.offset})
        sink.overwrite(static_cast<std::size_t>(at + PTXBlocks::kSizeField), ByteSink::Int::u32le,
                       ByteCursor::at(donor, at + PTXBlocks::kSizeField).u32le("templates field") - length, "enclosing block size");
}

// A container entry: a 0x203a block holding an empty 0x2037 block and its flags.
std::vector<std::byte> containerEntry(std::uint8_t blockType, std::initializer_list<std::uint8_t> flags) {
    // The inner block is a bare 9-byte header, so one flag gives 9 + 9 + 1 = 19 bytes and two
    // flags give 20. The trimming functions depend on these lengths.
    auto payload = PTXBlocks::block(PTXContentType::viewChildInner, 1, {});
    for (const auto flag : flags) payload.push_back(std::byte{flag});
    return PTXBlocks::block(PTXContentType::viewChild203A, blockType, payload);
}

}  // namespace

// Comes to 23 bytes, a 9-byte header and 14 zeros; normalizeBlock subtracts that 23 to work out
// how much a reset pan owner shrinks.
const std::vector<std::byte>& blankPanOwner() {
    static const auto b = PTXBlocks::block(PTXContentType::panOwner, 2, std::vector<std::byte>(14, std::byte{0}));
    return b;
}

const std::vector<std::byte>& savedContainerEntry() {
    static const auto b = containerEntry(1, {1});
    return b;
}

const std::vector<std::byte>& defaultContainerEntry() {
    static const auto b = containerEntry(2, {1, 1});
    return b;
}

std::optional<std::vector<std::byte>> baseTemplate(const TemplatePack& pack, std::uint16_t contentType) {
    const auto& types = PTXTemplateCatalog::baseContentTypes();
    const auto it = std::find(types.begin(), types.end(), contentType);
    if (it == types.end()) return std::nullopt;
    return available(pack, PTXTemplateCatalog::baseId(static_cast<int>(it - types.begin())));
}

// Some layouts go by channel count and the others by format: "6ch" finds "ptx.automation.5_1" and
// "7.1.4" finds "ptx.automation.7_1_4", but "5.1" is not a key and gives nothing.
std::optional<std::vector<std::byte>> automationTemplate(const TemplatePack& pack, std::string_view name) {
    static const std::map<std::string, std::string, std::less<>> keys = [] {
        std::map<std::string, std::string, std::less<>> m = {{"mono", "mono"}, {"stereo", "stereo"}, {"3ch", "3_0"},
                                                             {"4ch", "4_0"},   {"5ch", "5_0"},       {"6ch", "5_1"},
                                                             {"8ch", "7_1"},   {"8ch.2", "7_1_2"}};
        for (const char* f : {"7.0", "5.0.2", "5.1.2", "5.0.4", "5.1.4", "7.0.2", "7.0.4", "7.0.6", "7.1.4", "7.1.6",
                              "9.0.4", "9.0.6", "9.1.4", "9.1.6"}) {
            std::string key(f);
            std::replace(key.begin(), key.end(), '.', '_');
            m[f] = key;
        }
        return m;
    }();
    const auto it = keys.find(name);
    if (it == keys.end()) return std::nullopt;
    return normalizeTrackTemplate(available(pack, "ptx.automation." + it->second));
}

// Takes catalogue formats only, so "6ch", which automationTemplate accepts, gives nothing here.
std::optional<std::vector<std::byte>> auxTemplate(const TemplatePack& pack, std::string_view format) {
    const auto& formats = PTXTemplateCatalog::channelFormats();
    if (std::find(formats.begin(), formats.end(), format) == formats.end()) return std::nullopt;
    return normalizeTrackTemplate(available(pack, PTXTemplateCatalog::auxId(format)));
}

std::optional<std::vector<std::byte>> routingFolderTemplate(const TemplatePack& pack, std::string_view format) {
    const auto& formats = PTXTemplateCatalog::channelFormats();
    if (std::find(formats.begin(), formats.end(), format) == formats.end()) return std::nullopt;
    return normalizeTrackTemplate(available(pack, PTXTemplateCatalog::routingFolderId(format)));
}

// The offset applies to the normalised bytes that routingFolderTemplate returns, because the
// pack's shape check tests the site there; the stored bytes may be laid out differently.
std::optional<std::int64_t> routingFolderFieldOffset(const TemplatePack& pack, std::string_view format) {
    const auto* entry = TemplatePacks::findAvailable(pack, PTXTemplateCatalog::routingFolderId(format));
    if (!entry) return std::nullopt;
    const auto it = entry->sites.find("fieldSites");
    if (it == entry->sites.end() || it->second.size() != 1) return std::nullopt;
    return it->second.front();
}

// When trimming is asked for, a donor without the expected entry under a view state at byte 321
// gives nothing, not the untrimmed donor.
std::optional<std::vector<std::byte>> midiContainerTemplate(const TemplatePack& pack, bool trimDefaultEntry) {
    auto donor = available(pack, "ptx.midi.container");
    if (!donor || !trimDefaultEntry) return donor;
    return removeDefaultEntry(*donor, 321);
}

std::optional<std::vector<std::byte>> instrumentContainerTemplate(const TemplatePack& pack, bool trimDefaultEntry) {
    auto donor = available(pack, "ptx.instrument.container");
    if (!donor || !trimDefaultEntry) return donor;
    // Tries the 20-byte entry under a view state at a fixed offset, then searches for the view
    // state and tries the 19-byte entry. The result is empty only if both fail.
    if (auto trimmed = removeDefaultEntry(*donor, 5888)) return trimmed;
    return removeSavedDefaultEntry(*donor);
}

std::optional<std::vector<std::byte>> normalizeTrackTemplate(std::optional<std::vector<std::byte>> donor) {
    if (!donor) return std::nullopt;
    const auto& d = *donor;
    const auto whole = Entry::header(d, 0);
    // Bytes that do not start with a block are passed on unchanged, not refused.
    if (!whole || whole->blockType > 0xFF) return donor;
    return normalizeBlock(d, 0, static_cast<std::int64_t>(d.size()), false, false).bytes;
}

// Rebuilds the block in [b, e) and reports in change how many bytes it lost, negative when it
// grew, so that a parent can sum its children's changes and correct its own size. resetPanners
// swaps pan owners for the blank one; firstMixer allows the third lane to be inserted among the
// block's direct children.
Normalized normalizeBlock(std::span<const std::byte> data, std::int64_t b, std::int64_t e, bool resetPanners,
                          bool firstMixer) {
    const auto size = static_cast<std::int64_t>(data.size());
    const auto slice = [&](std::int64_t from, std::int64_t to) {
        return std::vector<std::byte>(data.begin() + from, data.begin() + to);
    };
    if (e > size) return {slice(b, size), 0};
    if (b + PTXStructureIndex::headerLength >= e) return {slice(b, e), 0};
    const auto header = Entry::header(data, b);
    if (!header) return {slice(b, e), 0};
    // A pan owner of 60 bytes, for example, becomes the 23-byte blank and reports a change of 37.
    if (header->contentType == PTXContentType::panOwner && resetPanners) return {blankPanOwner(), (e - b) - 23};

    // Collects the payload only; the header is written last because its size depends on the total
    // change.
    auto out = sinkFor();
    std::int64_t change = 0;
    int mixersSeen = 0;
    int lanes = 0;
    std::optional<Entry> lastLane;  // the last automation lane child
    std::int64_t i = header->payloadStart;
    while (i + PTXStructureIndex::headerLength <= e) {
        // Payloads mix plain fields with child blocks, so where no child starts, one byte is
        // copied and the next offset is tried.
        const auto childBlock = childAt(data, i, e);
        if (!childBlock) {
            out.bytes(data.subspan(static_cast<std::size_t>(i), 1), "payload byte");
            ++i;
            continue;
        }
        const auto childEnd = childBlock->end;
        const auto contentType = childBlock->contentType;
        bool childReset = resetPanners;
        bool childFirst = false;
        // A mixer state sets the reset flag afresh instead of inheriting it: of three in one
        // block, the first keeps its pan owners and may gain a lane, the second and third have
        // theirs reset. Other children inherit resetPanners but never firstMixer.
        if (contentType == PTXContentType::mixerState) {
            childReset = mixersSeen > 0;
            childFirst = mixersSeen == 0;
            ++mixersSeen;
        }
        if (firstMixer && contentType == PTXContentType::automationLane) {
            ++lanes;
            lastLane = childBlock;
        }
        if (firstMixer && contentType == PTXContentType::panOwner && lanes == 2 && lastLane) {
            // The older donors have two lanes before the first pan owner: copy the
            // last one as the third, marking the lane before it as followed.
            const auto laneLength = lastLane->end - lastLane->offset;
            const auto written = out.written();
            // The lane is copied only if it is 39 bytes long, holds the u32 1 at its byte 19, and
            // the last byte written so far is 0. Otherwise the lanes stay as they are.
            const bool shape = laneLength == 39 && ByteCursor::at(data, lastLane->offset + 19).u32le("templates field") == 1 && !written.empty() &&
                               written.back() == std::byte{0};
            if (shape) {
                // Must happen before the copy is appended, while the output still ends with the
                // flag to be set.
                out.overwrite(out.size() - 1, ByteSink::Int::u8, 1, "lane follow flag");
                auto lane = slice(lastLane->offset, lastLane->offset + 39);
                lane[35] = std::byte{0x60};
                lane[36] = std::byte{0xFA};
                out.bytes(lane, "inserted third lane");
                change -= 39;
                // Stops a later pan owner in the same mixer state from inserting the lane again.
                lanes = 3;
            }
        }
        const auto child = normalizeBlock(data, i, childEnd, childReset, childFirst);
        out.bytes(child.bytes, "child block");
        change += child.change;
        i = childEnd;
    }
    // Fewer than 9 bytes remain, too few for another header.
    if (i < e) out.bytes(data.subspan(static_cast<std::size_t>(i), static_cast<std::size_t>(e - i)), "payload tail");
    if (change == 0) return {slice(b, e), 0};
    auto block = sinkFor();
    // Subtracting a negative change enlarges the block: with one inserted lane, a size of 500
    // becomes 539.
    PTXBlocks::putHeader(block, header->contentType, static_cast<std::uint32_t>(header->size - change), header->blockType);
    block.bytes(out.take(), "payload");
    return {block.take(), change};
}

// Cuts the 20-byte default entry from a container whose view state starts at a. The entry count,
// which must be 1, sits at a + 92 and the entry at a + 96, hence the minimum of a + 116 bytes; for
// a = 321 these are 413, 417 and 437. Any mismatch in sizes, count or entry bytes gives nothing.
std::optional<std::vector<std::byte>> removeDefaultEntry(std::span<const std::byte> donor, std::int64_t a) {
    if (static_cast<std::int64_t>(donor.size()) < a + 116) return std::nullopt;
    const auto holders = entryHolders(donor, a);
    if (!holders || holders->view.size != 371 || holders->group.size != 333 || holders->display.size != 226 ||
        ByteCursor::at(donor, a + 92).u32le("templates field") != 1)
        return std::nullopt;
    const auto& entry = defaultContainerEntry();
    if (!std::equal(entry.begin(), entry.end(), donor.begin() + a + 96)) return std::nullopt;
    ByteSink sink(std::vector<std::byte>(donor.begin(), donor.end()), {.thrower = PTXExpandFailure::fromSink});
    sink.overwrite(static_cast<std::size_t>(a + 92), ByteSink::Int::u32le, 0, "entry count");
    sink.erase(static_cast<std::size_t>(a + 96), 20, "default entry");
    shrinkHolders(sink, donor, *holders, 20);
    return sink.take();
}

// Tests each byte offset instead of following the block structure, from byte 9 on to skip the
// container's own header. The first matching header wins, at whatever depth it lies.
std::optional<std::int64_t> firstViewStateOffset(std::span<const std::byte> container) {
    const auto n = static_cast<std::int64_t>(container.size());
    for (std::int64_t p = PTXStructureIndex::headerLength; p + PTXStructureIndex::headerLength <= n; ++p)
        if (const auto block = Entry::header(container, p);
            block && block->blockType <= 0xFF && block->contentType == PTXContentType::midiActiveField)
            return p;
    return std::nullopt;
}

// Handles the layout with the 19-byte entry, where the count sits 91 bytes and the entry 95 bytes
// after the view state's start. As that start comes from a search, the content types of the group
// and display blocks are checked as well as their sizes.
std::optional<std::vector<std::byte>> removeSavedDefaultEntry(std::span<const std::byte> donor) {
    const auto a = firstViewStateOffset(donor);
    if (!a) return std::nullopt;
    const auto& entry = savedContainerEntry();
    const auto length = static_cast<std::int64_t>(entry.size());
    if (static_cast<std::int64_t>(donor.size()) < *a + 95 + length) return std::nullopt;
    const auto holders = entryHolders(donor, *a);
    if (!holders || holders->group.contentType != PTXContentType::trackMetadataField200A || holders->group.size != 317 ||
        holders->display.contentType != PTXContentType::trackDisplayTimebase || holders->display.size != 214 ||
        ByteCursor::at(donor, *a + 91).u32le("templates field") != 1)
        return std::nullopt;
    if (!std::equal(entry.begin(), entry.end(), donor.begin() + *a + 95)) return std::nullopt;
    // The checks above do not fix the sizes of the container and the view state, and the u32
    // subtraction in shrinkHolders would wrap on a smaller one: 10 - 19 gives 4294967287. Group
    // and display are known to be 317 and 214 and become 298 and 195.
    if (ByteCursor::at(donor, PTXBlocks::kSizeField).u32le("templates field") < static_cast<std::uint32_t>(length) ||
        holders->view.size < length)
        return std::nullopt;
    ByteSink sink(std::vector<std::byte>(donor.begin(), donor.end()), {.thrower = PTXExpandFailure::fromSink});
    sink.overwrite(static_cast<std::size_t>(*a + 91), ByteSink::Int::u32le, 0, "entry count");
    sink.erase(static_cast<std::size_t>(*a + 95), static_cast<std::size_t>(length), "default entry");
    shrinkHolders(sink, donor, *holders, static_cast<std::uint32_t>(length));
    return sink.take();
}

}  // namespace PTXTemplates
