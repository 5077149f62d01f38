// The folder state of every Folder track, from the session's mix-view settings.
#include "VantrelPTXRead/PTXFolderReader.h"

#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/detail/PTXBytes.h"
#include "VantrelPTXRead/Format/detail/PTXLocate.h"
#include "VantrelPTXRead/PTXGenerationReader.h"

#include <vector>

namespace PTXFolderReader {
using BlockHeader = PTXReader::BlockHeader;
}  // namespace PTXFolderReader


namespace bytes = detail::PTXBytes;
using detail::PTXLocate::locate;
using detail::PTXLocate::mismatch;
using detail::PTXLocate::require;

namespace {

constexpr std::uint32_t kCountLimit = 1'000'000;
constexpr std::int64_t kFolderEntryLength = 200;

// A header at `offset` of the expected content type that ends after its start
// and no later than `bound`.
PTXReader::BlockHeader expectBlock(const PTXReader& reader, std::int64_t offset, std::uint16_t contentType,
                                          std::int64_t bound) {
    const auto header = reader.blockHeader(offset);
    if (!header || header->contentType != contentType || !(header->end > offset) || header->end > bound)
        mismatch(offset, "no " + bytes::contentTypeText(contentType) + " block where one belongs");
    return *header;
}

}  // namespace

std::optional<std::map<std::string, bool>> PTXFolderReader::readFolderStructure(const PTXReader& reader, 
    const std::map<std::string, PTXTrack>& trackKinds) {
    const auto registry = PTXGenerationReader::readCountedTrackRegistry(reader);
    if (!registry) return std::nullopt;
    return locate(reader, "mix-view settings", [&]() -> std::optional<std::map<std::string, bool>> {
        const auto& data = reader.sessionBytes();
        const auto K = static_cast<std::int64_t>(registry->names.size());
        std::optional<BlockHeader> settings;
        for (const auto& entry : reader.entries())
            if (entry.contentType == PTXContentType::mixViewSettings) {
                if (settings) mismatch(entry.offset, "a second top-level mix-view settings block (0x2587)");
                settings = reader.blockHeader(entry.offset);
            }
        if (!settings) return std::nullopt;

        const auto container = reader.blockHeader(settings->payloadStart);
        require(container && container->contentType == PTXContentType::viewContainer && container->blockType == 3 &&
                    container->end == settings->end,
                settings->payloadStart, "the settings do not hold one view container (0x2551, block type 3)");
        const auto E = container->end;
        const auto p = container->payloadStart;
        require(E >= p + 6, container->offset, "the view container is too short");
        const auto nameLength = bytes::u32(data, p + 2, "view name length");
        require(nameLength >= 1 && nameLength < kCountLimit && p + 6 + nameLength <= E, p + 2,
                "the view name does not fit the container");
        require(bytes::utf8Text(bytes::take(data, p + 6, nameLength, "view name")).has_value(), p + 6,
                "the view name is not UTF-8");
        const std::int64_t N = p + 6 + nameLength;
        require(E >= N + 13, N, "the view container ends before its layout count");
        const auto layouts = bytes::u32(data, N + 9, "layout block count");
        require(layouts >= 1 && layouts < kCountLimit, N + 9, "the layout block count is out of range");
        std::int64_t u = N + 13;
        // The documented container holds (count - 1) layout blocks (0x4825) before
        // the view table; Pro Tools 2022.12 holds one 0x2552 block there whatever
        // the count.
        const auto before = reader.blockHeader(u);
        if (before && before->contentType == 0x2552 && before->end <= E)
            u = before->end;
        else
            for (std::uint32_t i = 1; i < layouts; ++i) u = expectBlock(reader, u, 0x4825, E).end;

        const auto table = reader.blockHeader(u);
        require(table && table->contentType == PTXContentType::viewTable && table->blockType == 1 && table->end <= E, u,
                "no view table (0x258B, block type 1) after the layout blocks");
        const auto V = table->end;
        u = table->payloadStart;
        for (const std::uint16_t contentType : {std::uint16_t{0x2552}, PTXContentType::viewField2553, PTXContentType::viewField2501})
            u = expectBlock(reader, u, contentType, V).end;
        const auto list = reader.blockHeader(u);
        // Block type 2 in the documented layout, 1 in Pro Tools 2022.12.
        require(list && list->contentType == PTXContentType::viewEntryList && (list->blockType == 2 || list->blockType == 1) &&
                    list->end == V,
                u, "the view table does not end with its entry list (0x258A, block type 1 or 2)");
        const auto countBlock = reader.blockHeader(list->payloadStart);
        require(countBlock && countBlock->contentType == PTXContentType::viewEntryCount, list->payloadStart,
                "the entry list does not start with its count block (0x2581)");
        // The documented count block holds the count; the lists Pro Tools saves
        // (2019.6, 2022.12, 2024.10) keep a longer header block and the count
        // right after it.
        const auto countAt = countBlock->end - countBlock->payloadStart == 4 ? countBlock->payloadStart : countBlock->end;
        require(V >= countAt + 4, countAt, "the entry list ends before its count");
        const auto count = bytes::u32(data, countAt, "view entry count");
        if (count != K || count >= kCountLimit)
            mismatch(countAt, std::to_string(count) + " view entries for " + std::to_string(K) + " registry names");

        std::vector<std::optional<BlockHeader>> byPosition(static_cast<std::size_t>(K));
        u = countAt + 4;
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto entry = reader.blockHeader(u);
            // Entries of other tracks keep the block type of the Pro Tools that
            // saved them (6 in 2019, 11 in the documented form); a Folder's entry
            // is checked below.
            require(entry && entry->contentType == PTXContentType::viewEntry && entry->end > u && entry->end <= V &&
                        entry->end >= entry->payloadStart + 2,
                    u, "no view entry (0x2589) where one belongs");
            const auto position = bytes::u16(data, entry->payloadStart, "view entry position");
            require(position < K && !byPosition[position], entry->payloadStart, "a view entry position is out of range or repeated");
            byPosition[position] = entry;
            u = entry->end;
        }
        // The documented list closes with eight zero bytes; the lists of Pro Tools
        // 2022.12 end with their last entry.
        require(V == u || (V == u + 8 && bytes::allZero(data, u, 8)), u,
                "the entry list does not end with its last entry or eight zero bytes");
        // After the table: four zero bytes and a 0x2553 block (documented), or a
        // 0x2552 block, four zero bytes and the 0x2553, 0x2554 and 0x2555 blocks
        // (Pro Tools 2022.12); then the value 2 closes the container.
        auto w = V;
        if (const auto after = reader.blockHeader(V); after && after->contentType == 0x2552 && after->end <= E) w = after->end;
        require(E >= w + 4 && bytes::allZero(data, w, 4), w, "the view table is not followed by four zero bytes");
        auto closing = reader.blockHeader(w + 4);
        require(closing && closing->contentType == PTXContentType::viewField2553 && closing->end <= E - 2, w + 4,
                "the view container does not close with a 0x2553 block and the value 2");
        for (const std::uint16_t next : {std::uint16_t{0x2554}, std::uint16_t{0x2555}}) {
            if (closing->end == E - 2) break;
            closing = reader.blockHeader(closing->end);
            require(closing && closing->contentType == next && closing->end <= E - 2, closing ? closing->offset : w + 4,
                    "the view container does not close with a 0x2553 block and the value 2");
        }
        require(closing->end == E - 2 && bytes::u16(data, E - 2, "view container close") == 2, closing->offset,
                "the view container does not close with a 0x2553 block and the value 2");

        std::map<std::string, bool> folders;
        for (std::int64_t i = 0; i < K; ++i) {
            const auto& name = registry->names[static_cast<std::size_t>(i)].first;
            const auto track = trackKinds.find(name);
            if (track == trackKinds.end())
                mismatch(settings->offset, "the registry track \"" + name + "\" is not among the session's tracks");
            if (track->second.kind != "Folder") continue;
            const auto& entry = *byPosition[static_cast<std::size_t>(i)];
            const int state = entry.end - entry.offset == kFolderEntryLength && entry.blockType == 11
                                  ? bytes::u8(data, entry.end - 7, "folder state")
                                  : -1;
            require(state == 0 || state == 1, entry.offset,
                    "a Folder track's view entry is not 200 bytes of block type 11 with state 0 or 1");
            folders[name] = state == 0;
        }
        return folders;
    });
}
