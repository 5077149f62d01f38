// The file generation and the counted track registry (0x2519), whose rows'
// block type tells the generation and which lists the session's tracks.
#include "VantrelPTXRead/PTXGenerationReader.h"

#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXRead/Format/detail/PTXBytes.h"
#include "VantrelPTXRead/Format/detail/PTXLocate.h"

#include <algorithm>

namespace PTXGenerationReader {
using BlockHeader = PTXReader::BlockHeader;
using GenerationLayout = PTXReader::GenerationLayout;
using CountedRegistry = PTXReader::CountedRegistry;
using RowIdentity = PTXReader::RowIdentity;
}  // namespace PTXGenerationReader


namespace bytes = detail::PTXBytes;
using detail::PTXLocate::locate;
using detail::PTXLocate::mismatch;
using detail::PTXLocate::require;

namespace {

// In this file it is an exclusive bound on name lengths. The registry's counts are bounded by the
// bytes left in the block instead.
constexpr std::uint32_t kCountLimit = 1'000'000;

// One track kind, matched on the first payload byte of a registry row. `format` is the starting
// value, which readCountedRegistryTracks may replace from the row's channel format byte.
struct KindRow {
    int code;
    const char* kind;
    const char* format;
};
// A code without an entry here, such as 3 or 10, does not drop the track: it keeps the `kind` and
// `format` that PTXTrack starts with.
constexpr KindRow kKinds[] = {{0, "Audio", "mono"}, {1, "MIDI", "mono"},       {2, "Aux", "stereo"},
                              {5, "Master", "stereo"}, {7, "Instrument", "mono"}, {8, "Video", "mono"},
                              {9, "VCA", "mono"},   {11, "Folder", "mono"}};

// Returns null for a code outside the list, such as 4 or 12, so the caller can keep the format it
// already has.
const char* channelFormat(int code) {
    switch (code) {
        case 0: return "mono";
        case 1: return "stereo";
        case 2: return "3.0";
        case 3: return "4.0";
        case 5: return "5.0";
        case 6: return "5.1";
        case 13: return "7.0";
        case 14: return "7.1";
        default: return nullptr;
    }
}

// Bytes after the name of a row with the identity tail. Rows of block type 6
// (saved by Pro Tools 12.8 and 2018) end 53 bytes after the name and rows of
// block type 8 (saved by Pro Tools 2022) 55; their tail fields sit where the
// other block types put them.
std::int64_t identityTailLength(std::uint16_t blockType) {
    // The length is counted from the byte after the name to the end of the row.
    // readCountedRegistryStates demands an exact match, so a block type missing from this list
    // passes only with a tail of 64 bytes.
    switch (blockType) {
        // Even this shortest tail covers the 18 bytes that readCountedRegistryStates relies on:
        // one byte, five zeros, a four-byte tag and the eight-byte identity.
        case 2: return 23;
        case 6: return 53;
        case 7: return 54;
        case 8: return 55;
        default: return 64;
    }
}

}  // namespace

std::string_view PTXGenerationReader::generationName(GenerationLayout layout) {
    switch (layout) {
        case GenerationLayout::oldest0002: return "oldest-0002";
        case GenerationLayout::legacy04_0004: return "legacy04-0004";
        case GenerationLayout::pt12_8_0006: return "pt12.8-0006";
        case GenerationLayout::legacy07_0007: return "legacy07-0007";
        case GenerationLayout::modern: return "modern";
        case GenerationLayout::unknown: return "unknown";
    }
    // Reached only by a value that matches no enumerator. The switch has no default, so a compiler
    // can warn when a new enumerator is left out.
    return "unknown";
}

// Rows that disagree give nullopt, which differs from `unknown` for no rows at all. Types 7, 7
// give legacy07_0007 and 7, 8 give nullopt.
std::optional<PTXReader::GenerationLayout> PTXGenerationReader::classifyGeneration(
    std::span<const std::uint16_t> rowBlockTypes) {
    // A registry without rows says nothing about the generation: an empty
    // session saved by the same build as one that reads "legacy07" would
    // otherwise select the modern layouts, which the file does not have.
    if (rowBlockTypes.empty()) return GenerationLayout::unknown;
    const auto first = rowBlockTypes.front();
    if (std::any_of(rowBlockTypes.begin(), rowBlockTypes.end(), [&](auto t) { return t != first; })) return std::nullopt;
    switch (first) {
        case 2: return GenerationLayout::oldest0002;
        case 4: return GenerationLayout::legacy04_0004;
        case 6: return GenerationLayout::pt12_8_0006;
        case 7: return GenerationLayout::legacy07_0007;
        // A uniform block type not listed above counts as modern, so rows of type 8 and of type 11
        // both end here.
        default: return GenerationLayout::modern;
    }
}

// Classifies the block types of all decoded rows, the further rows included. The result is nullopt
// both when no registry could be read and when the rows mix types; only the second case adds the
// diagnostic below.
std::optional<PTXReader::GenerationLayout> PTXGenerationReader::detectGenerationLayout(const PTXReader& reader) {
    const auto registry = PTXGenerationReader::readCountedTrackRegistry(reader);
    if (!registry) return std::nullopt;
    std::vector<std::uint16_t> types;
    types.reserve(registry->rows.size());
    for (const auto& row : registry->rows) types.push_back(row.blockType);
    const auto layout = PTXGenerationReader::classifyGeneration(types);
    if (!layout) {
        // `rows` has a first element here, because classifyGeneration returns nullopt only for a
        // non-empty list.
        const auto offset = registry->rows.front().offset;
        reader.noteDiagnostic({"counted track registry", offset,
                        detail::PTXLocate::diagnosticText("counted track registry", offset,
                                                          "its rows mix block types, so the file generation is unknown")});
    }
    return layout;
}

// Decodes the registry under one assumed position of its count, both offsets being relative to the
// payload start. The order is count, name records, one row per name, a second count, then that
// many further rows. A misfit returns nullopt instead of raising a mismatch, so the caller can go
// on to the next position.
std::optional<PTXReader::CountedRegistry> PTXGenerationReader::decodeCountedTrackRegistry(const PTXReader& reader, 
    const BlockHeader& registry, std::int64_t countOffset, std::int64_t firstRecordOffset) {
    const auto& data = reader.sessionBytes();
    const auto P = registry.payloadStart;
    const auto E = registry.end;
    if (E < P + countOffset + 4 || E < P + firstRecordOffset || !bytes::spans(data, P + countOffset, 4)) return std::nullopt;
    const auto count = bytes::u32(data, P + countOffset, "registry count");
    // Each record takes 27 bytes and its name: the registry's bytes bound the count.
    if (count > (E - P - firstRecordOffset) / 28) return std::nullopt;
    CountedRegistry result;
    std::int64_t u = P + firstRecordOffset;
    for (std::uint32_t i = 0; i < count; ++i) {
        // These six bytes are two leading bytes and the four-byte name length, which must be
        // readable before the record's full size is known.
        if (E < u + 6 || !bytes::spans(data, u, 6)) return std::nullopt;
        const auto length = bytes::u32(data, u + 2, "registry name length");
        // The length is checked before the name is taken. With a name of 5 bytes the record is 32
        // bytes long, the name fills bytes 6 to 10 and the code sits at bytes 29 and 30.
        if (length == 0 || length >= kCountLimit || E < u + 27 + length || !bytes::spans(data, u, 27 + length))
            return std::nullopt;
        auto name = bytes::utf8Text(bytes::take(data, u + 6, length, "registry name"));
        if (!name) return std::nullopt;
        result.names.emplace_back(std::move(*name), bytes::u16(data, u + 24 + length, "registry name code"));
        u += 27 + length;
    }
    // Reads the block at `u`, appends its header to `result.rows` and moves `u` to its end. On
    // failure both stay unchanged. Requiring an end beyond `u` guarantees that each successful
    // call moves forward.
    const auto readRow = [&]() {
        if (!bytes::spans(data, u, 9) || bytes::u8(data, u, "row marker") != 0x5A) return false;
        const auto header = reader.blockHeader(u);
        if (!header || header->contentType != PTXContentType::countedTrackRegistryRow || !(u < header->end) ||
            header->end > E)
            return false;
        result.rows.push_back(*header);
        u = header->end;
        return true;
    };
    for (std::uint32_t i = 0; i < count; ++i)
        if (!readRow()) return std::nullopt;
    if (E < u + 4 || !bytes::spans(data, u, 4)) return std::nullopt;
    // The further rows go into the same `rows` list but have no name record, so `rows` can be
    // longer than `names`. Don't index one by the size of the other.
    const auto further = bytes::u32(data, u, "registry further rows");
    if (further > (E - u - 4) / 9) return std::nullopt;  // a row is a block of 9 bytes or more
    u += 4;
    for (std::uint32_t i = 0; i < further; ++i)
        if (!readRow()) return std::nullopt;
    // The first byte after the last row, where readRosterAudioFormat resumes. Bytes between here
    // and `end` are not checked by this decoder.
    result.tail = u;
    result.end = E;
    return result;
}

// Nothing is kept between calls: every reader in this file that needs the registry decodes it
// again through here.
std::optional<PTXReader::CountedRegistry> PTXGenerationReader::readCountedTrackRegistry(const PTXReader& reader) {
    return locate(reader, "counted track registry", [&]() -> std::optional<CountedRegistry> {
        std::optional<BlockHeader> registry;
        int owners = 0;
        for (const auto& entry : reader.entries())
            if (entry.contentType == PTXContentType::countedTrackRegistry) {
                ++owners;
                if (owners > 1) mismatch(entry.offset, "a second top-level counted track registry (0x2519)");
                registry = reader.blockHeader(entry.offset);
            }
        // A session without a registry is not treated as a mismatch, whereas a registry that is
        // found but fits no layout fails the `require` after the loop.
        if (owners == 0 || !registry) return std::nullopt;
        // The count sits at one of three places; every place that decodes must
        // agree, or the registry is ambiguous.
        std::optional<CountedRegistry> first;
        // The first name record follows the four-byte count directly, hence `countOffset + 4`. The
        // candidate positions overlap: a count at 14 fills bytes 14 to 17, so the attempt at 16
        // reads its last two bytes together with the two that follow.
        for (const auto countOffset : {14, 16, 18}) {
            const auto decoded = PTXGenerationReader::decodeCountedTrackRegistry(reader, *registry, countOffset, countOffset + 4);
            if (!decoded) continue;
            if (!first) {
                first = decoded;
                continue;
            }
            // The sizes are compared before std::equal runs, because that call takes no end for
            // the second range and would read past it if `first` had fewer rows.
            const bool same = decoded->names == first->names && decoded->rows.size() == first->rows.size() &&
                              std::equal(decoded->rows.begin(), decoded->rows.end(), first->rows.begin(),
                                         [](const auto& a, const auto& b) {
                                             return a.offset == b.offset && a.end == b.end &&
                                                    a.blockType == b.blockType && a.contentType == b.contentType;
                                         });
            require(same, registry->offset, "two layouts of the registry decode to different rows");
        }
        require(first.has_value(), registry->offset, "no known layout of the registry decodes");
        return first;
    });
}

// Builds the tracks from the rows, not from the name records. A row that does not fit is skipped
// and the rest are still read, unlike readCountedRegistryStates, where one bad row rejects the
// whole result.
std::map<std::string, PTXTrack> PTXGenerationReader::readCountedRegistryTracks(const PTXReader& reader) {
    std::map<std::string, PTXTrack> tracks;
    const auto registry = PTXGenerationReader::readCountedTrackRegistry(reader);
    if (!registry) return tracks;
    const auto& data = reader.sessionBytes();
    const auto length = static_cast<std::int64_t>(data.size());
    std::int64_t index = 0;
    for (const auto& row : registry->rows) {
        const auto p = row.payloadStart;
        // The six bytes are the kind code, a byte that must be zero and the four-byte name length,
        // so the name starts at `p + 6`.
        if (!bytes::spans(data, p, 6) || bytes::u8(data, p + 1, "row zero") != 0) continue;
        const int code = bytes::u8(data, p, "track kind");
        const auto name = reader.lengthPrefixedString(p + 2);
        // The first row with a given name wins. Later rows of that name are dropped and take no
        // index.
        if (!name || name->empty() || tracks.contains(*name)) continue;
        PTXTrack track{.name = *name, .index = index};
        if (const auto* kind = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const auto& k) { return k.code == code; });
            kind != std::end(kKinds)) {
            track.kind = kind->kind;
            track.format = kind->format;
        }
        // The byte after the name is the track's channel format: audio, aux and
        // Instrument rows keep it (a stereo audio track without clips has no
        // other place that says it is stereo).
        if (code == 0 || code == 7 || code == 2) {
            // For a name of 4 bytes this is `p + 10`. An unlisted code there leaves the format
            // from kKinds in place.
            const std::int64_t v = p + 6 + static_cast<std::int64_t>(name->size());
            if (v < row.end && bytes::spans(data, v, 1))
                if (const auto* format = channelFormat(bytes::u8(data, v, "channel format"))) track.format = format;
        }
        if (code == 2) {
            // Stopping six bytes before the end of the session keeps the reads at `x + 1` and `x +
            // 4` inside the data.
            const std::int64_t stop = std::min(row.end, length - 6);
            for (std::int64_t x = p + 2; x < stop; ++x)
                if (bytes::u8(data, x, "flag scan") == 0x20 && bytes::u8(data, x + 1, "flag scan") == 0x44) {
                    track.rowFlag = x + 5 <= length && bytes::u8(data, x + 4, "row flag") == 1;
                    break;
                }
        }
        tracks.emplace(*name, std::move(track));
        // Advances only for a track that was kept, so the indices run from 0 without gaps and are
        // unique. readHiddenTrackNames relies on that when it turns the map around.
        ++index;
    }
    return tracks;
}

// Collects names of Audio and Aux rows (codes 0 and 2) whose channel format byte is 14, which
// channelFormat calls 7.1, and which have a byte of value 17 soon after it.
std::set<std::string> PTXGenerationReader::readCountedRegistryMarkedNames(const PTXReader& reader) {
    std::set<std::string> names;
    const auto registry = PTXGenerationReader::readCountedTrackRegistry(reader);
    if (!registry) return names;
    const auto& data = reader.sessionBytes();
    const auto length = static_cast<std::int64_t>(data.size());
    for (const auto& row : registry->rows) {
        const auto p = row.payloadStart;
        // Eight bytes is the least a usable row can have: six before the name, one byte of name
        // and the channel format byte.
        if (row.end < p + 8 || !bytes::spans(data, p, 8)) continue;
        const int code = bytes::u8(data, p, "track kind");
        if ((code != 0 && code != 2) || bytes::u8(data, p + 1, "row zero") != 0) continue;
        const auto name = reader.lengthPrefixedString(p + 2);
        if (!name || name->empty()) continue;
        const std::int64_t x = p + 6 + static_cast<std::int64_t>(name->size());
        if (!(x < row.end) || !bytes::spans(data, x, 1) || bytes::u8(data, x, "channel format") != 14) continue;
        // The search covers at most the 79 bytes after the channel format byte, and less when the
        // row or the session ends sooner.
        const std::int64_t stop = std::min({x + 80, row.end, length});
        for (std::int64_t k = x + 1; k < stop; ++k)
            if (bytes::u8(data, k, "layout marking") == 17) {
                names.insert(*name);
                break;
            }
    }
    return names;
}

// Returns one identity per row in registry order, further rows included. Every row must have the
// exact layout checked below.
std::optional<std::vector<PTXReader::RowIdentity>> PTXGenerationReader::readCountedRegistryStates(const PTXReader& reader) {
    const auto registry = PTXGenerationReader::readCountedTrackRegistry(reader);
    if (!registry) return std::nullopt;
    return locate(reader, "counted track registry row", [&]() -> std::optional<std::vector<RowIdentity>> {
        const auto& data = reader.sessionBytes();
        std::vector<RowIdentity> result;
        for (const auto& row : registry->rows) {
            const auto p = row.payloadStart;
            require(row.end >= p + 6 && bytes::u8(data, p + 1, "row zero") == 0, row.offset,
                    "the row is too short or its second byte is not zero");
            const auto length = bytes::u32(data, p + 2, "row name length");
            require(length != 0 && length < kCountLimit, row.offset, "the row's name length is 0 or too large");
            const auto tail = identityTailLength(row.blockType);
            // For block type 7 and a name of 5 bytes the row must end at `p + 65`, that is 6 + 5 +
            // 54. This comes before the tail is read, so the fields below lie within the row.
            if (p + 6 + length + tail != row.end)
                mismatch(row.offset, "a row of block type " + std::to_string(row.blockType) + " ends " +
                                         std::to_string(row.end - (p + 6 + length)) + " bytes after its name, not " +
                                         std::to_string(tail));
            auto name = bytes::utf8Text(bytes::take(data, p + 6, length, "row name"));
            require(name.has_value(), p + 6, "the row's name is not UTF-8");
            const std::int64_t x = p + 6 + length;
            require(bytes::allZero(data, x + 1, 5), x + 1, "the identity tail does not start with five zero bytes");
            require(bytes::u32(data, x + 6, "identity tag") == 42, x + 6, "the identity tag is not 42");
            require(!bytes::allZero(data, x + 10, 8), x + 10, "the row identity is all zero");
            // What is stored is the position of the eight identity bytes in the session, not their
            // value.
            result.push_back(RowIdentity{row, std::move(*name), x + 10});
        }
        return result;
    });
}

std::set<std::string> PTXGenerationReader::readHiddenTrackNames(const PTXReader& reader) {
    constexpr std::uint16_t kMixViewSettings = 0x2587, kViewStateList = 0x258A, kViewState = 0x2589;
    std::set<std::string> hidden;
    const auto data = reader.sessionBytes();
    const auto index = PTXStructureIndex::build(data, PTXStructureIndex::rootOffset);
    const auto settings = PTXStructureIndex::uniqueEntry(index.entries, kMixViewSettings);
    if (!settings) return hidden;
    std::map<std::int64_t, std::string> names;
    // Turns the name-to-track map into index-to-name, since a view state refers to its track by
    // number.
    for (const auto& [name, track] : readCountedRegistryTracks(reader)) names[track.index] = name;
    // Calls `each` for the blocks found between `from` and `end`. Where no block starts it moves
    // on one byte, which passes over counts and other loose bytes; after a block it jumps to the
    // end, so nested blocks are not reported.
    const auto children = [&](std::int64_t from, std::int64_t end, auto&& each) {
        for (auto p = from; p + 9 <= end;) {
            const auto e = PTXStructureIndex::Entry::read(data, p, end);
            if (!e) {
                ++p;
                continue;
            }
            each(*e);
            p = e->end;
        }
    };
    // The lists lie a few blocks deep in the settings (0x2551 > 0x258B > 0x258A).
    for (auto p = settings->offset + 9; p + 9 <= settings->end; ++p) {
        const auto list = PTXStructureIndex::Entry::read(data, p, settings->end);
        if (!list || list->contentType != kViewStateList) continue;
        children(list->offset + 9, list->end, [&](const PTXStructureIndex::Entry& state) {
            // Twelve bytes are the nine-byte header, the two-byte track number and the state byte
            // read below.
            if (state.contentType != kViewState || state.offset + 12 > state.end) return;
            const auto at = static_cast<std::size_t>(state.offset);
            // The low byte comes first: bytes 0x02, 0x01 give track 258.
            const auto track = std::to_integer<std::int64_t>(data[at + 9]) | std::to_integer<std::int64_t>(data[at + 10]) << 8;
            const auto name = names.find(track);
            // A state byte of zero marks the track as hidden. A number that belongs to no known
            // track is ignored.
            if (name != names.end() && data[at + 11] == std::byte{0}) hidden.insert(name->second);
        });
        // The loop's own increment then lands exactly on the list's end, so its contents are not
        // searched again.
        p = list->end - 1;
    }
    return hidden;
}

// Continues where the registry decoder stopped, at `tail`: two flag bytes, a 16-bit depth, then
// two counted lists of 16-bit values. Any misfit discards everything, so a caller never gets a
// partly filled format.
std::optional<PTXGenerationReader::RosterAudioFormat> PTXGenerationReader::readRosterAudioFormat(
    const PTXReader& reader) {
    const auto registry = readCountedTrackRegistry(reader);
    if (!registry) return std::nullopt;
    const auto data = reader.sessionBytes();
    const auto E = registry->end;
    auto u = registry->tail;
    if (E < u + 4 || !bytes::spans(data, u, 4)) return std::nullopt;
    RosterAudioFormat format;
    const int isFloat = bytes::u8(data, u, "roster float flag");
    const int interleaved = bytes::u8(data, u + 1, "roster interleaved flag");
    format.bitDepth = bytes::u16(data, u + 2, "roster bit depth");
    if (isFloat > 1 || interleaved > 1) return std::nullopt;
    format.isFloat = isFloat == 1;
    format.interleaved = interleaved == 1;
    u += 4;
    // The order matters: the bit depths are stored before the channel counts, and `u` carries over
    // from one list to the next.
    for (auto* list : {&format.fileBitDepths, &format.fileChannelCounts}) {
        if (E < u + 4 || !bytes::spans(data, u, 4)) return std::nullopt;
        const auto count = bytes::u32(data, u, "roster list count");
        u += 4;
        // Dividing the remaining bytes bounds the count before it is doubled. With 10 bytes left,
        // at most 5 values are accepted.
        if (count > static_cast<std::uint64_t>(E - u) / 2 || !bytes::spans(data, u, 2 * static_cast<std::int64_t>(count)))
            return std::nullopt;
        for (std::uint32_t i = 0; i < count; ++i, u += 2) list->push_back(bytes::u16(data, u, "roster list value"));
    }
    // This block must start right where the second list ends, which confirms that the flags and
    // both counts were read at the right place.
    const auto next = reader.blockHeader(u);
    if (!next || next->contentType != PTXContentType::sessionBlock2716 || next->end > E) return std::nullopt;
    return format;
}
