// The video side of a session: the movie files, the video regions, which
// registry rows belong to which video track, and the clips placed on them.
// Nothing here throws: a missing, malformed or ambiguous structure gives an
// empty result, and a bad item inside a list is skipped.
#include "VantrelPTXRead/PTXVideoReader.h"

#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/detail/PTXBytes.h"
#include "VantrelPTXRead/PTXBlockLocator.h"
#include "VantrelPTXRead/PTXSourceMedia.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cmath>

namespace PTXVideoReader {
using BlockHeader = PTXReader::BlockHeader;
}  // namespace PTXVideoReader


namespace bytes = detail::PTXBytes;
using BlockHeader = PTXReader::BlockHeader;

namespace {

constexpr std::uint16_t kVideoFileRecord = 0x1005;
constexpr std::uint16_t kClipRecord = 0x104F;
// Clips that start after this frame are skipped by readVideoRegions.
constexpr std::int64_t kLatestStartFrame = 10'368'000;
// Upper bound for a believable frame count, applied in both searches of videoFrameCount.
constexpr std::uint32_t kMaxFrameCount = 2'000'000;
constexpr std::uint8_t kFrameRatePattern[] = {0, 0, 0, 0, 0, 0, 0x38, 0x40};  // 24.0 as a little-endian double
// Lower case and four characters each, because endsWithVideoExtension compares exactly the last
// four bytes in lower case. An extension of another length would never match.
constexpr std::array<std::string_view, 6> kVideoExtensions = {".mov", ".mp4", ".m4v", ".avi", ".mkv", ".mxf"};

std::int64_t sessionSize(const PTXReader& reader) { return static_cast<std::int64_t>(reader.sessionBytes().size()); }

// Goes through the structure index in its own order. No index gives an empty list, and an entry
// whose header cannot be read is left out.
std::vector<BlockHeader> topLevel(const PTXReader& reader, std::uint16_t contentType) {
    std::vector<BlockHeader> found;
    if (!reader.structureIndex()) return found;
    for (const auto& entry : reader.structureIndex()->entries)
        if (entry.contentType == contentType)
            if (const auto header = reader.blockHeader(entry.offset)) found.push_back(*header);
    return found;
}

// The playlist rows of the single video registry; nothing unless there is exactly one with rows.
std::optional<std::pair<BlockHeader, std::vector<BlockHeader>>> videoRegistryRows(const PTXReader& reader) {
    const auto registries = topLevel(reader, PTXContentType::videoRegistry);
    if (registries.size() != 1) return std::nullopt;
    auto rows = reader.childBlocks(PTXContentType::videoRegistryRow,
                                   std::pair{registries.front().payloadStart, registries.front().end});
    if (rows.empty()) return std::nullopt;
    // The registry block goes along with its rows because playlistRowName needs the registry's
    // end.
    return std::pair{registries.front(), std::move(rows)};
}

// An unsigned little-endian field of up to 15 bytes; only its first 8 count. A
// field that runs past the session reads as 0.
std::uint64_t packedField(std::span<const std::byte> data, std::int64_t offset, int width) {
    if (width == 0 || !bytes::spans(data, offset, width)) return 0;
    std::uint64_t value = 0;
    const auto field = bytes::take(data, offset, width, "video region field");
    // Stopping at 8 bytes keeps the shift below 64, past which it is undefined. The two bytes 10
    // 0E (hex) give 0x0E10, which is 3,600.
    for (int k = 0; k < std::min(width, 8); ++k) value |= std::uint64_t{std::to_integer<std::uint8_t>(field[k])} << (8 * k);
    return value;
}

// The name must have at least four bytes for last(4); videoFileNames guarantees five. The bytes go
// to tolower as unsigned values, since a negative argument is undefined there.
bool endsWithVideoExtension(std::span<const std::byte> name) {
    std::string tail;
    for (const auto b : name.last(4)) tail += static_cast<char>(std::tolower(std::to_integer<unsigned char>(b)));
    return std::find(kVideoExtensions.begin(), kVideoExtensions.end(), tail) != kVideoExtensions.end();
}

// Looks at every byte position for a length followed by a video file name. The order of the names
// matters, because readVideoFiles pairs them with the file records by position.
std::vector<std::string> videoFileNames(std::span<const std::byte> data, std::int64_t start, std::int64_t end) {
    std::vector<std::string> names;
    for (std::int64_t e = start; e + 8 <= end;) {
        const auto length = bytes::u32(data, e, "video file name length");
        // Five bytes are the shortest name: one character and a four-character extension.
        if (length >= 5 && length <= 499 && e + 4 + length <= end) {
            const auto text = bytes::take(data, e + 4, length, "video file name");
            if (endsWithVideoExtension(text))
                if (auto name = bytes::utf8Text(text)) {
                    names.push_back(std::move(*name));
                    // Jumps past the accepted name, 4 + 9 = 13 bytes for "intro.mov", so its own
                    // bytes are not read as another length. Anything else moves on by a single
                    // byte.
                    e += 4 + length;
                    continue;
                }
        }
        ++e;
    }
    return names;
}

// A file descriptor of 228 bytes holds the movie's frame rate (a double) at 183
// and its length in frames at 191, whatever the rate; other records are
// searched for the 24 fps pattern.
constexpr std::int64_t kDescriptorSize = 228;
constexpr std::int64_t kDescriptorRateAt = 183;

// Tries the fixed descriptor position first, then the pattern search; 0 means that no believable
// length was found.
std::int64_t videoFrameCount(std::span<const std::byte> data, const BlockHeader& record) {
    const auto end = std::min<std::int64_t>(record.end, static_cast<std::int64_t>(data.size()));
    // The 12 bytes are the eight of the rate and the four of the count after it.
    if (record.size == kDescriptorSize && record.offset + kDescriptorRateAt + 12 <= end) {
        std::uint64_t bits = 0;
        // Starts from the last byte, so the little-endian bytes end up in the right order whatever
        // the byte order of the machine.
        for (int i = 7; i >= 0; --i) bits = bits << 8 | bytes::u8(data, record.offset + kDescriptorRateAt + i, "video frame rate");
        const auto rate = std::bit_cast<double>(bits);
        const auto frames = bytes::u32(data, record.offset + kDescriptorRateAt + 8, "video frame count");
        // A rate or count out of range does not end the search; the record is then searched for
        // the pattern like any other.
        if (std::isfinite(rate) && rate >= 1 && rate <= 1000 && frames >= 1 && frames <= kMaxFrameCount) return frames;
    }
    // Takes the first match with a believable count. A match with a bad count is passed over and
    // the search goes on.
    for (std::int64_t p = record.payloadStart; p + 12 <= end; ++p) {
        if (!bytes::matches(data, p, kFrameRatePattern)) continue;
        const auto frames = bytes::u32(data, p + 8, "video frame count");
        if (frames >= 1 && frames <= kMaxFrameCount) return frames;
    }
    return 0;
}

}  // namespace

// Takes the names from one table of the first owner, the frame counts from the file records by
// position, and the paths by name. A name without a record or path still gives a file, with that
// field at its default.
std::vector<PTXVideoFile> PTXVideoReader::readVideoFiles(const PTXReader& reader) {
    const auto owners = topLevel(reader, PTXContentType::videoFileOwner);
    if (owners.empty()) return {};
    const auto& owner = owners.front();
    std::optional<BlockHeader> table;
    // Keeps the largest table; of two equally large ones the first stays.
    for (const auto& candidate : reader.childBlocks(PTXContentType::poolMetadataNames, std::pair{owner.payloadStart, owner.end}))
        if (!table || candidate.size > table->size) table = candidate;
    // A block's size includes its two content-type bytes, so 11 leaves nine of payload: a
    // four-byte length and the shortest accepted name of five bytes.
    if (!table || table->size < 11) return {};
    const auto names = videoFileNames(reader.sessionBytes(), table->payloadStart, std::min(table->end, sessionSize(reader)));
    const auto records = reader.childBlocks(kVideoFileRecord, std::pair{owner.payloadStart, owner.end});
    const auto paths = PTXSourceMedia::readVideoFilePaths(reader);
    std::vector<PTXVideoFile> files;
    for (std::size_t i = 0; i < names.size(); ++i) {
        PTXVideoFile file{.name = names[i]};
        if (i < records.size()) file.frameCount = videoFrameCount(reader.sessionBytes(), records[i]);
        if (const auto path = paths.find(names[i]); path != paths.end()) file.path = path->second;
        files.push_back(std::move(file));
    }
    return files;
}

// Each pair supplies two blocks: the region block holds the name, flag, source-in and duration,
// and the row block holds the file index.
std::vector<PTXVideoRegion> PTXVideoReader::readVideoRegionRecords(const PTXReader& reader) {
    std::vector<PTXVideoRegion> regions;
    const auto pairs = PTXBlockLocator::readVideoRegionRows(reader);
    if (!pairs) return regions;
    const auto& data = reader.sessionBytes();
    for (const auto& [row, region] : *pairs) {
        const auto start = region.payloadStart;
        if (!bytes::spans(data, start, 4)) continue;
        const std::int64_t length = bytes::u32(data, start, "video region name length");
        // The second test covers the name, the flag and the two width bytes that are read
        // directly; packedField checks its own range.
        if (length < 1 || length > 255 || region.end < start + 4 + length + 10 || !bytes::spans(data, start + 4, length + 3))
            continue;
        PTXVideoRegion record;
        // Text that is not valid UTF-8 gives an empty name, but the region stays in the list.
        record.name = bytes::utf8Text(bytes::take(data, start + 4, length, "video region name")).value_or("");
        record.flag = bytes::u8(data, start + 4 + length, "video region flag") == 1;
        // The upper four bits of each byte give the width of a field, so 0x20 means two bytes and
        // the largest width is 15. A width of 0 reads as the value 0.
        const int widthA = bytes::u8(data, start + 5 + length, "source-in width") >> 4;
        const int widthB = bytes::u8(data, start + 6 + length, "duration width") >> 4;
        record.sourceInFrames = static_cast<std::int64_t>(packedField(data, start + 9 + length, widthA));
        // The second field follows directly after the first: with a name of 5 bytes and a first
        // width of 2, the fields start at 14 and 16. A wrong first width would therefore misplace
        // the duration as well.
        record.durationFrames = static_cast<std::int64_t>(packedField(data, start + 9 + length + widthA, widthB));
        const auto fileIndexAt = row.end - 5;
        if (fileIndexAt >= row.payloadStart && bytes::spans(data, fileIndexAt, 2))
            record.fileIndex = bytes::u16(data, fileIndexAt, "video file index");
        regions.push_back(std::move(record));
    }
    return regions;
}

namespace {

// Blocks of one content type inside [start, end) found by their marker, type
// high byte and content type, resuming after each one found.
std::vector<BlockHeader> scanRows(std::span<const std::byte> data, std::int64_t start, std::int64_t end,
                                  std::uint16_t contentType) {
    std::vector<BlockHeader> rows;
    // Limits the range to the session, so that the reads in the loop need no check of their own
    // beyond the nine header bytes.
    end = std::min<std::int64_t>(end, static_cast<std::int64_t>(data.size()));
    for (std::int64_t p = start; p >= 0 && p + 9 <= end;) {
        if (bytes::u8(data, p, "row marker") == 0x5A && bytes::u8(data, p + 2, "row type") == 0 &&
            bytes::u16(data, p + 7, "row content type") == contentType) {
            const auto size = bytes::u32(data, p + 3, "row size");
            // The size counts from the content type, seven bytes in: a block at 100 with size 20
            // has its payload at 109 and its end at 127.
            if (p + 7 + static_cast<std::int64_t>(size) <= end) {
                rows.push_back({.offset = p,
                                .blockType = bytes::u16(data, p + 1, "row block type"),
                                .size = size,
                                .contentType = contentType,
                                .payloadStart = p + 9,
                                .end = p + 7 + static_cast<std::int64_t>(size)});
                // Continues behind the block, so a block of the same type nested inside it is not
                // reported. A header whose size does not fit is taken as chance and moves the scan
                // by one byte.
                p = rows.back().end;
                continue;
            }
        }
        ++p;
    }
    return rows;
}

// The playlist-row lists the lane binding blocks give; without a usable one, all rows in order.
std::vector<std::vector<std::int64_t>> candidateLaneLists(const PTXReader& reader, std::int64_t rowCount) {
    const auto data = reader.sessionBytes();
    std::vector<std::vector<std::int64_t>> lists;
    // Each binding block can give one list. Every index in a returned list is below rowCount,
    // which lets readVideoPlaylistLayouts use it on the registry rows without a check.
    for (const auto& binding : topLevel(reader, PTXContentType::videoPlaylistLane)) {
        const auto end = std::min<std::int64_t>(binding.end, static_cast<std::int64_t>(data.size()));
        if (end - binding.payloadStart < 4) continue;
        const auto count = bytes::u32(data, binding.payloadStart, "lane binding count");
        const auto rows = scanRows(data, binding.payloadStart + 4, end, PTXContentType::playlistBindingRow);
        // The stored count has to match the rows found; a difference discards the block.
        if (count == 0 || count != rows.size()) continue;
        std::vector<std::int64_t> list;
        for (const auto& row : rows) {
            if (row.payloadStart + 16 > row.end) break;
            const std::int64_t index = bytes::u32(data, row.payloadStart + 12, "lane binding row index");
            // Stopping here leaves the list shorter than the rows, and the size test after the
            // loop then rejects it as a whole. A partial list is never used.
            if (index >= rowCount) break;
            list.push_back(index);
        }
        if (list.size() == rows.size()) lists.push_back(std::move(list));
    }
    if (lists.empty()) {
        std::vector<std::int64_t> all(static_cast<std::size_t>(rowCount));
        for (std::int64_t i = 0; i < rowCount; ++i) all[static_cast<std::size_t>(i)] = i;
        lists.push_back(std::move(all));
    }
    return lists;
}

// True when the track row's lane list, read backwards from its size end, holds
// `lanes` lanes starting at list[q]: the count, then the rows of the track's
// further playlists, list[q + 1...] (the first lane, the track's own playlist,
// is counted but not listed).
bool laneCountFits(std::span<const std::byte> data, const BlockHeader& row, const std::vector<std::int64_t>& list,
                   std::size_t q, std::int64_t lanes) {
    // The size end lies seven bytes before row.end, because the size does not count the seven
    // header bytes in front of the content type.
    const auto e = row.offset + static_cast<std::int64_t>(row.size);
    if (e > static_cast<std::int64_t>(data.size()) || e - 2 < row.payloadStart) return false;
    if (bytes::u8(data, e - 1, "lane list end") != 0 || bytes::u8(data, e - 2, "lane list flag") > 1) return false;
    // The count is stored in one byte, and the list must have that many lanes left. q must not
    // exceed the list's size or the subtraction would wrap; the search keeps to that.
    if (lanes > 255 || lanes > static_cast<std::int64_t>(list.size() - q)) return false;
    // Before the size end lie the flag and end bytes, then four bytes for each further lane, then
    // the count. For 3 lanes that is 2 + 8 + 1 = 11 bytes, matching e - 12 + 1.
    const auto countAt = e - 4 * lanes + 1;
    if (countAt < row.payloadStart || bytes::u8(data, countAt, "lane count") != lanes) return false;
    for (std::int64_t k = 0; k + 1 < lanes; ++k) {
        // These indices are big-endian, unlike the u32 fields read elsewhere. A single lane has
        // nothing listed, so the count alone decides.
        auto cursor = bytes::cursorAt(data, countAt + 1 + 4 * k, "lane row index");
        if (cursor.u32be("lane row index") != list[q + 1 + static_cast<std::size_t>(k)]) return false;
    }
    return true;
}

// Counts the ways (at most 2) to give tracks i... lane counts that use up list[q...].
// Memoised on (track, position), so a hostile lane list cannot make the search
// exponential, and walked with an explicit stack, so thousands of video tracks
// cannot exhaust the call stack. Only the number of complete splits matters;
// when there is one, it is rebuilt from the memo.
struct LaneSplitSearch {
    std::span<const std::byte> data;
    // The rows and the list are held by reference, so both must outlive the search.
    const std::vector<BlockHeader>& rows;
    const std::vector<std::int64_t>& list;
    // Holds 0, 1 or 2 for each finished (track, position), where 2 stands for two or more.
    std::map<std::pair<std::size_t, std::size_t>, int> memo;

    std::optional<int> known(std::size_t i, std::size_t q) const {
        // With all tracks placed, the split counts only if it used up the list exactly; leftover
        // lanes make it 0.
        if (i == rows.size()) return q == list.size() ? 1 : 0;
        if (const auto found = memo.find({i, q}); found != memo.end()) return found->second;
        return std::nullopt;
    }

    int count(std::size_t i0, std::size_t q0) {
        if (const auto k = known(i0, q0)) return *k;
        struct Frame {
            std::size_t i, q;
            // The lane count tried last. It is raised before each test, so the first try is 1 and
            // a resumed frame goes on with the next count.
            std::int64_t u = 0;
            int total = 0;
        };
        std::vector<Frame> stack{{i0, q0}};
        int last = 0;
        while (!stack.empty()) {
            Frame& f = stack.back();
            bool descended = false;
            // A second split already settles the answer, so the search of this frame stops at 2.
            while (f.total < 2 && ++f.u <= 255 && f.q + static_cast<std::size_t>(f.u) <= list.size()) {
                if (!laneCountFits(data, rows[f.i], list, f.q, f.u)) continue;
                const auto next = known(f.i + 1, f.q + static_cast<std::size_t>(f.u));
                if (!next) {
                    // The push can move the stack's storage and leave `f` dangling, so the loop is
                    // left at once and `f` is fetched again.
                    stack.push_back({f.i + 1, f.q + static_cast<std::size_t>(f.u)});
                    descended = true;
                    break;
                }
                f.total = std::min(2, f.total + *next);
            }
            if (descended) continue;
            last = f.total;
            // Stored before the pop, which ends the life of `f`; `last` carries the result on to
            // the parent.
            memo[{f.i, f.q}] = last;
            stack.pop_back();
            // The parent already counts this lane number as tried, so the child's result has to be
            // added here; it would not be looked up again.
            if (!stack.empty()) stack.back().total = std::min(2, stack.back().total + last);
        }
        return last;
    }

    // Valid only after count(0, 0) has returned 1. Then exactly one lane count per track both fits
    // and leaves a remainder that splits in one way, so taking the first such count rebuilds the
    // split. For lane counts 2 and 1, q goes from 0 to 2 to 3.
    std::vector<std::int64_t> theSplit() {
        std::vector<std::int64_t> split;
        std::size_t q = 0;
        for (std::size_t i = 0; i < rows.size(); ++i)
            for (std::int64_t u = 1; u <= 255; ++u)
                if (laneCountFits(data, rows[i], list, q, u) && count(i + 1, q + static_cast<std::size_t>(u)) == 1) {
                    split.push_back(u);
                    q += static_cast<std::size_t>(u);
                    break;
                }
        return split;
    }
};

// Gives the name stored in a playlist row, or "Video" when the length is out of range, the bytes
// are missing or the text is not valid UTF-8.
std::string playlistRowName(std::span<const std::byte> data, const BlockHeader& row, const BlockHeader& registry) {
    const auto e = row.offset + static_cast<std::int64_t>(row.size);
    const auto start = row.payloadStart + 4;
    if (e < start || !bytes::spans(data, row.payloadStart, 4)) return "Video";
    const std::int64_t length = bytes::u32(data, row.payloadStart, "playlist name length");
    if (length < 1 || length > 1023) return "Video";
    auto taken = std::min(length, e - start);
    // Some rows end their size one to three bytes short of their name; the rest
    // of the name follows in the registry.
    const auto missing = length - taken;
    // With a length of 12 and 10 bytes before the size end, 2 are missing and all 12 are taken if
    // the registry reaches that far. With more than three missing, the name is cut at the size
    // end.
    if (missing >= 1 && missing <= 3 && start + length <= registry.end) taken = length;
    if (!bytes::spans(data, start, taken)) return "Video";
    return bytes::utf8Text(bytes::take(data, start, taken, "playlist name")).value_or("Video");
}

}  // namespace

// One shared object, built on the first call. readVideoPlaylistLayouts returns by value, so its
// callers get a copy.
const PTXVideoPlaylistLayout& PTXVideoPlaylistLayout::empty() {
    static const PTXVideoPlaylistLayout layout;
    return layout;
}

// Works out which registry rows belong to which video track, and answers only when that is
// unambiguous: one registry, one track registry with as many video rows as there are names, and
// one way to split the lanes. Anything else gives the empty layout.
PTXVideoPlaylistLayout PTXVideoReader::readVideoPlaylistLayouts(const PTXReader& reader, const std::vector<std::string>& videoTrackNames) {
    if (videoTrackNames.empty()) return PTXVideoPlaylistLayout::empty();
    const auto registry = videoRegistryRows(reader);
    if (!registry) return PTXVideoPlaylistLayout::empty();
    const auto& [registryBlock, playlistRows] = *registry;
    const auto rowCount = static_cast<std::int64_t>(playlistRows.size());

    std::optional<std::vector<BlockHeader>> trackRows;
    int holders = 0;
    for (const auto& trackRegistry : topLevel(reader, PTXContentType::trackRegistry)) {
        auto rows = scanRows(reader.sessionBytes(), trackRegistry.payloadStart, trackRegistry.end, PTXContentType::videoTrackRow);
        // Only the first registry with a matching count gives its rows, but every further one
        // raises `holders`, and the check below then rejects them all.
        if (rows.size() == videoTrackNames.size() && ++holders == 1) trackRows = std::move(rows);
    }
    if (holders != 1) return PTXVideoPlaylistLayout::empty();

    std::optional<std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>>> chosen;  // list, split
    int splits = 0;
    for (const auto& list : candidateLaneLists(reader, rowCount)) {
        LaneSplitSearch search{reader.sessionBytes(), *trackRows, list, {}};
        const auto found = search.count(0, 0);
        // The splits are added up over all lists. Two binding blocks with one split each make 2,
        // even if their lists are the same, and the result is empty.
        splits += found;
        if (found == 1 && splits == 1) chosen = std::pair{list, search.theSplit()};
        if (splits > 1) return PTXVideoPlaylistLayout::empty();
    }
    if (splits != 1) return PTXVideoPlaylistLayout::empty();

    PTXVideoPlaylistLayout layout;
    // Runs on across the tracks. With the list 0, 2, 1 and lane counts 2 and 1, the first track
    // gets rows 0 and 2 and the second gets row 1.
    std::size_t q = 0;
    for (std::size_t i = 0; i < videoTrackNames.size(); ++i) {
        std::vector<std::string> names;
        for (std::int64_t k = 0; k < chosen->second[i]; ++k, ++q) {
            const auto rowIndex = chosen->first[q];
            names.push_back(playlistRowName(reader.sessionBytes(), playlistRows[static_cast<std::size_t>(rowIndex)], registryBlock));
            layout.lanes.push_back({rowIndex, names.back(), videoTrackNames[i], k == 0});
        }
        // Tracks with a single playlist appear only among the lanes. If two tracks share a name,
        // the later one's playlists replace the earlier one's.
        if (names.size() >= 2) layout.playlistsByTrack.insert_or_assign(videoTrackNames[i], std::move(names));
    }
    return layout;
}

namespace {

// frames x samples per frame, truncated; nothing when it does not fit 64 bits.
std::optional<std::int64_t> framesToSamples(std::int64_t frames, double samplesPerFrame) {
    // Multiplying before cutting keeps the error below one sample: at 48 kHz and 29.97 fps a frame
    // is about 1,601.6 samples, so 3 frames give 4,804, where a frame length cut first would give
    // 4,803.
    const double samples = std::trunc(static_cast<double>(frames) * samplesPerFrame);
    // The limit lies a little below 2^63, about 9.22e18, so the cast below is always defined.
    if (!std::isfinite(samples) || samples < -9.2e18 || samples > 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(samples);
}

}  // namespace

// Places the clip records of every registry row on a track, using the lanes for the row's track
// and the region records for source and length. It needs at least one file, a known timecode rate
// and a single registry; otherwise the list is empty.
std::vector<QRBVideoClip> PTXVideoReader::readVideoRegions(const PTXReader& reader, const std::vector<PTXVideoFile>& files,
                                                             const std::vector<PTXVideoPlaylistLayout::Lane>& lanes) {
    std::vector<QRBVideoClip> clips;
    if (files.empty()) return clips;
    const auto rate = PTXSessionHeader::framesPerSecond(reader.timecodeRateName());
    if (!(rate > 0)) return clips;
    const double samplesPerFrame = static_cast<double>(reader.sampleRate()) / rate;
    const auto registry = videoRegistryRows(reader);
    if (!registry) return clips;
    const auto& playlistRows = registry->second;
    // A repeated row index keeps its first lane.
    std::map<std::int64_t, const PTXVideoPlaylistLayout::Lane*> laneByRow;
    // The map points into `lanes`, which must stay unchanged while it is in use.
    for (const auto& lane : lanes) laneByRow.emplace(lane.rowIndex, &lane);
    const auto regions = PTXVideoReader::readVideoRegionRecords(reader);
    // videoRegistryRows never returns an empty list, so front() is valid. Rows without a lane go
    // to the track named in the first row, which is what happens to all rows when the layout is
    // empty.
    const auto fallbackTrack = reader.lengthPrefixedString(playlistRows.front().payloadStart).value_or("Video");

    for (std::size_t r = 0; r < playlistRows.size(); ++r) {
        const auto& row = playlistRows[r];
        std::string trackName = fallbackTrack;
        std::optional<std::string> playlistName;
        if (const auto lane = laneByRow.find(static_cast<std::int64_t>(r)); lane != laneByRow.end()) {
            trackName = lane->second->trackName;
            // Set only for a track's further playlists; clips of its first playlist have no
            // playlist name.
            if (!lane->second->isFirst) playlistName = lane->second->playlistName;
        }
        for (const auto& record : reader.childBlocks(kClipRecord, std::pair{row.payloadStart, row.end})) {
            if (!bytes::spans(reader.sessionBytes(), record.payloadStart, 13)) continue;
            const std::int64_t startFrame = bytes::u32(reader.sessionBytes(), record.payloadStart + 7, "clip start frame");
            if (startFrame > kLatestStartFrame) continue;
            const std::size_t regionIndex = bytes::u16(reader.sessionBytes(), record.payloadStart + 2, "clip region index");
            // The starting assumption when the record's region index is not in the list: the first
            // file, from its beginning, at its full length.
            const PTXVideoFile* file = &files.front();
            std::int64_t sourceIn = 0;
            std::int64_t duration = file->frameCount;
            if (regionIndex < regions.size()) {
                const auto& region = regions[regionIndex];
                sourceIn = region.sourceInFrames;
                duration = region.durationFrames;
                // An index outside the file list keeps the first file, while the region's
                // source-in and duration still apply.
                if (region.fileIndex >= 0 && static_cast<std::size_t>(region.fileIndex) < files.size())
                    file = &files[static_cast<std::size_t>(region.fileIndex)];
            }
            const auto startSamples = framesToSamples(startFrame, samplesPerFrame);
            const auto sourceInSamples = framesToSamples(sourceIn, samplesPerFrame);
            const auto durationSamples = framesToSamples(duration, samplesPerFrame);
            // If any of the three values does not fit, the whole clip is left out instead of being
            // placed with a wrong number.
            if (!startSamples || !sourceInSamples || !durationSamples) continue;
            clips.push_back({.trackName = trackName,
                             .sourceFile = file->name,
                             .timelineStartFrames = startFrame,
                             .timelineStartSamples = *startSamples,
                             .sourceInFrames = sourceIn,
                             .sourceInSamples = *sourceInSamples,
                             .durationFrames = duration,
                             .durationSamples = *durationSamples,
                             .playlistName = playlistName,
                             .absolutePath = file->path});
        }
    }
    // Stable, so clips that start on the same frame stay in the order of their registry rows, and
    // of their records within a row.
    std::stable_sort(clips.begin(), clips.end(),
                     [](const auto& a, const auto& b) { return a.timelineStartFrames < b.timelineStartFrames; });
    return clips;
}
