// The video files of a session: the video file owner (name table and file
// descriptors), the video-region owner, and the video engine's declaration.
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXWrite/Video/PTXVideoWriter.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/Layout/PTXPathRecords.h"
#include "VantrelPTXWrite/Templates/PTXTemplateCatalog.h"
#include "VantrelPTXWrite/Video/PTXVideoFailure.h"
#include "VantrelPTXWrite/Video/detail/PTXVideoBytes.h"

#include <algorithm>
#include <bit>
#include <cstdio>

using namespace detail::PTXVideoBytes;

// Builds the session's video file and region blocks, swaps them in for the ones it holds, and
// words the video writer's refusals. videoTemplates supplies checked templates;
// writeVideoFileDescriptors builds both owners, adds the engine's entry where the plug-in
// catalogue is empty, replaces the blocks from back to front and has fixDerivedAddresses correct
// the registry. Builders that return closing bytes beside a block leave those seven bytes off it,
// although its size counts them: nested blocks end on the same bytes, so the enclosing builder
// decides where they go.
BuildFailure PTXVideoFailure::missingBlock(const std::string& what, std::uint16_t contentType,
                                           const std::string& purpose) {
    // Four hex digits and the terminator need five characters, and a 16-bit type never prints
    // more.
    char type[8];
    std::snprintf(type, sizeof type, "%04X", contentType);
    return {BuildFailure::Code::video, BuildFailure::Kind::missingBlock,
            "The session has no " + what + " (block 0x" + type + ") to write " + purpose + " into."};
}

BuildFailure PTXVideoFailure::missingTemplate(const std::string& id, const std::string& what) {
    return {BuildFailure::Code::video, BuildFailure::Kind::missingTemplate,
            "The template pack has no \"" + id + "\" template (" + what + "); video cannot be written without it."};
}

// The text passed as what brings its own article, as in "a video file descriptor", since the
// message adds none.
BuildFailure PTXVideoFailure::badTemplate(const std::string& id, const std::string& what, const std::string& detail) {
    return {BuildFailure::Code::video, BuildFailure::Kind::badTemplate,
            "The template \"" + id + "\" is not " + what + ": " + detail + "."};
}

BuildFailure PTXVideoFailure::valueOutOfRange(const std::string& what, std::int64_t value, const std::string& range) {
    return {BuildFailure::Code::video, BuildFailure::Kind::valueOutOfRange,
            what + " " + std::to_string(value) + " does not fit the session's field (" + range + ")."};
}

BuildFailure PTXVideoFailure::repeatedKey(std::int64_t key) {
    return {BuildFailure::Code::video, BuildFailure::Kind::repeatedKey,
            "Two video playlist jobs carry the key " + std::to_string(key) + "."};
}

namespace {

// This is the largest number three bytes can hold, matching the widest field widthFor gives out.
constexpr std::int64_t kFrameLimit = 16'777'215;
// The template stops where the first nine identifier bytes end (219 + 9 = 228); the other seven
// are the block's closing bytes and are delivered separately.
constexpr std::size_t kDescriptorLength = 228;
constexpr std::size_t kCodecLength = 88;
// Descriptor fields: file number, frame rate (f64), length in frames, the frame
// height and width (the template's unless the movie gives them), and the
// identifier whose last 7 bytes close the block. Bytes 211 to 218 (a stored
// time) keep the template's values.
constexpr std::size_t kFileNumberAt = 9;
constexpr std::size_t kFrameRateAt = 183;
constexpr std::size_t kLengthAt = 191;
constexpr std::size_t kHeightAt = 207;
constexpr std::size_t kWidthAt = 209;
constexpr std::size_t kIdentifierAt = 219;
// Written as a 24-bit value, so it has to stay below 16,777,216.
constexpr std::int64_t kRegionClock = 86'400;
constexpr std::uint8_t kRegionFixed[] = {0xFE, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x04, 0x00, 0x04, 0x00};

// The template's outer block: marker, content type and a size that ends 7 bytes
// past the template's last byte.
void requireOuterBlock(const TemplatePackEntry& entry, std::uint16_t contentType, std::size_t length, const std::string& what) {
    const auto& b = entry.bytes;
    // The exact length is what lets makeVideoFileDescriptor patch at fixed offsets without looking
    // for the fields.
    if (b.size() != length)
        throw PTXVideoFailure::badTemplate(
            entry.id, what, std::to_string(b.size()) + " bytes where " + std::to_string(length) + " are expected");
    // Sized from its first byte, the block ends at the template's end.
    const auto outer = PTXStructureIndex::Entry::header(b, 0);
    // The size leaves out the 7 bytes in front of the content type but counts the 7 closing bytes
    // the template lacks. The two cancel out, so a 228-byte template must also state a size of
    // 228.
    if (!outer || outer->contentType != contentType || static_cast<std::uint64_t>(outer->size) != length)
        throw PTXVideoFailure::badTemplate(entry.id, what, "its outer block is not the expected one");
}

// Only the last extension goes: "reel.01.mov" gives "reel.01". A dot in front of the last slash
// belongs to a folder, so "a.b/clip" comes back whole.
std::string baseNameOf(const std::string& name) {
    const auto slash = name.find_last_of('/');
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name;
    return name.substr(0, dot);
}

// Needs at least 16 bytes; takes bytes 9 to 15, the part of an identifier that closes a
// descriptor.
std::array<std::byte, 7> lastSeven(std::span<const std::byte> sixteen) {
    std::array<std::byte, 7> out{};
    std::copy(sixteen.begin() + 9, sixteen.begin() + 16, out.begin());
    return out;
}

// Gives the fewest bytes that hold the value, but no fewer than the minimum: with a minimum of 1,
// 255 takes one byte, 256 two and 65,536 three. It stops at three even for larger values, so
// callers check against kFrameLimit first.
int widthFor(std::uint64_t value, int minimum) {
    int width = minimum;
    while (width < 3 && value >= (std::uint64_t{1} << (8 * width))) ++width;
    return width;
}

// One block replacement: offset and size describe the old block in the session, whose end is
// offset + size + 7. The new block is bytes followed by closing, which stays zero unless a builder
// supplies it.
struct Patch {
    std::int64_t offset = 0;
    std::int64_t size = 0;
    Bytes bytes;
    std::array<std::byte, 7> closing{};
};

}  // namespace

namespace PTXVideoWriter {

// The file template is required. A pack without the codec template is accepted here and refused
// later only if the session's catalogue turns out to be empty, while a codec template of the wrong
// shape is refused at once.
VideoTemplates videoTemplates(const TemplatePack& pack) {
    const auto* file = TemplatePacks::findAvailable(pack, "ptx.video.file");
    if (!file) throw PTXVideoFailure::missingTemplate("ptx.video.file", "a video file descriptor");
    requireOuterBlock(*file, PTXContentType::videoFileRecord1005, kDescriptorLength, "a video file descriptor");
    VideoTemplates templates{.file = file->bytes};
    // Only a session whose plug-in catalogue is empty takes the engine's entry.
    if (const auto* codec = TemplatePacks::findAvailable(pack, "ptx.video.codec")) {
        requireOuterBlock(*codec, PTXContentType::pluginCatalogue, kCodecLength, "a video engine catalogue entry");
        templates.codec = codec->bytes;
    }
    return templates;
}

// Each record names its parent by position in the table. With 2 files and 3 path components there
// are 7 records: the video folder is 0 with parent 6, the files are 1 and 2 with parent 0, the
// volume is 3 with no parent, and the components are 4, 5 and 6 with parents 3, 4 and 5. Changing
// the order of the records means changing these numbers too.
Bytes makeVideoNameTable(const std::vector<std::string>& names, std::string_view folderParentPath, std::string_view folderName) {
    const auto path = PTXPathDecomposition::volumeName(folderParentPath);
    const auto files = static_cast<std::int64_t>(names.size());
    const auto folders = static_cast<std::int64_t>(path.components.size());
    Bytes payload;
    ByteSink::appendU32le(payload, checked("The number of video name records", files + folders + 2, 0, 0xFFFFFFFF));
    const auto record = [&](std::uint8_t kind, std::uint64_t parent, std::string_view name, std::span<const std::byte> trailing) {
        payload.push_back(static_cast<std::byte>(kind));
        ByteSink::appendU32le(payload, parent);
        putCountedText(payload, name, "A video file or folder name");
        putBytes(payload, trailing);
    };
    const std::array<std::byte, 4> none{};
    // The movie file type 'MooV', stored byte-reversed.
    const std::array<std::byte, 4> movie{std::byte{'V'}, std::byte{'o'}, std::byte{'o'}, std::byte{'M'}};
    // The parent is the last path component, or the volume when the path has no components, since
    // files + 1 is then the volume's position.
    record(1, static_cast<std::uint64_t>(files + folders + 1), folderName, none);
    for (const auto& name : names) record(2, 0, name, movie);
    record(0, 0xFFFFFFFF, path.volume, PTXPathDecomposition::volumeIdentifier(path.volume));
    for (std::int64_t k = 0; k < folders; ++k)
        record(1, static_cast<std::uint64_t>(files + 1 + k), path.components[static_cast<std::size_t>(k)], none);
    // This block is complete as returned: its size covers just the content type and the payload,
    // with no closing bytes to follow.
    auto block = header(1, payload.size() + 2, PTXContentType::poolMetadataNames);
    putBytes(block, payload);
    return block;
}

// Copies the template and overwrites its fields in place, so bytes without a patch below keep the
// template's values. Returns the descriptor without its last seven bytes, and those bytes beside
// it.
std::pair<Bytes, std::array<std::byte, 7>> makeVideoFileDescriptor(std::span<const std::byte> fileTemplate,
                                                                   std::int64_t lengthFrames, std::int64_t fileNumber,
                                                                   double framesPerSecond, PTXRandomSource& random,
                                                                   std::optional<std::pair<std::int64_t, std::int64_t>> frameSize) {
    Bytes out(fileTemplate.begin(), fileTemplate.end());
    if (frameSize) {
        // The pair holds width then height, while the descriptor stores the height first, so
        // second goes to the lower offset.
        ByteSink::patchU16le(out, kHeightAt, checked("A movie's frame height", frameSize->second, 1, 0xFFFF),
                             "video files field", &BuildFailure::fromSink);
        ByteSink::patchU16le(out, kWidthAt, checked("A movie's frame width", frameSize->first, 1, 0xFFFF),
                             "video files field", &BuildFailure::fromSink);
    }
    ByteSink::patchU32le(out, kFileNumberAt, checked("A video file number", fileNumber, 1, 0xFFFFFFFF),
                         "video files field", &BuildFailure::fromSink);
    // The double's bit pattern is stored unchanged as eight little-endian bytes, so fractional
    // rates keep their full precision.
    ByteSink::patchU64le(out, kFrameRateAt, std::bit_cast<std::uint64_t>(framesPerSecond), "video files field",
                         &BuildFailure::fromSink);
    ByteSink::patchU32le(out, kLengthAt, checked("A video file length in frames", lengthFrames, 1, kFrameLimit),
                         "video files field", &BuildFailure::fromSink);
    // One draw of 16 bytes is split: nine end the descriptor and seven become its closing bytes.
    const auto identifier = random.bytes(16);
    std::copy(identifier.begin(), identifier.begin() + 9, out.begin() + kIdentifierAt);
    return {std::move(out), lastSeven(identifier)};
}

// The payload is the file count, the name table and one descriptor per file. With no files the
// closing bytes stay zero.
std::pair<Bytes, std::array<std::byte, 7>> makeVideoFileOwner(const std::vector<VideoFile>& files, std::string_view folderParentPath,
                                                              std::string_view folderName, std::span<const std::byte> fileTemplate,
                                                              double framesPerSecond, PTXRandomSource& random) {
    std::vector<std::string> names;
    for (const auto& f : files) names.push_back(f.name);
    Bytes payload;
    // A closed descriptor takes 228 + 7 = 235 bytes, so 240 per file leaves a little room; this
    // only saves reallocations.
    payload.reserve(256 + 240 * files.size());
    ByteSink::appendU32le(payload,
                          checked("The number of video files", static_cast<std::int64_t>(files.size()), 0, 0xFFFFFFFF));
    putBytes(payload, makeVideoNameTable(names, folderParentPath, folderName));
    std::array<std::byte, 7> closing{};
    for (std::size_t k = 0; k < files.size(); ++k) {
        // A descriptor's closing bytes are written once another descriptor follows. The last ones
        // are returned, because they end both that descriptor and the owner block.
        if (k > 0) putBytes(payload, closing);
        // File numbers count from 1, while the fileIndex of a region counts from 0.
        auto [descriptor, tail] =
            makeVideoFileDescriptor(fileTemplate, files[k].frames, static_cast<std::int64_t>(k) + 1, framesPerSecond, random,
                                    files[k].frameSize);
        putBytes(payload, descriptor);
        closing = tail;
    }
    auto block = header(2, sizeClosedAfter(payload.size()), PTXContentType::videoFileOwner);
    putBytes(block, payload);
    return {std::move(block), closing};
}

// Writes the name, five leading bytes that include the field widths, the offset if there is one,
// the length, and a tail set by the layout. The seven closing bytes come back as tail5 and tail2,
// because the enclosing row's own closing bytes begin with the last two.
RegionRecord makeVideoRegionRecord(const VideoRegionSpec& spec, RegionLayout layout, PTXRandomSource& random) {
    const auto length = checked("The length of video region '" + spec.name + "' in frames", spec.lengthFrames, 1, kFrameLimit);
    const auto offset = checked("The start of video region '" + spec.name + "' in its file, in frames", spec.offsetFrames, 0, kFrameLimit);
    // A region that is no clip region, or that starts at frame 0, gets no offset bytes and a width
    // of 0, though its offset is still range-checked.
    const bool hasOffset = spec.isClipRegion && offset > 0;
    const int wOff = hasOffset ? widthFor(offset, 1) : 0;
    const int wLen = widthFor(length, 2);
    const bool identified = layout == RegionLayout::identified;
    // The high halves of the second and third byte hold the widths of the offset and the length. A
    // clip region with offset 300 and length 70,000 gives 0x22 and 0x30, followed later by two
    // offset bytes and three length bytes.
    Bytes record{static_cast<std::byte>(spec.isClipRegion ? 1 : 0), static_cast<std::byte>(wOff * 16 + 2),
                 static_cast<std::byte>(wLen * 16), static_cast<std::byte>(identified ? 0x33 : 0x00),
                 static_cast<std::byte>(spec.isClipRegion ? 0x08 : 0x00)};
    if (hasOffset) ByteSink::appendUIntLE(record, offset, wOff);
    ByteSink::appendUIntLE(record, length, wLen);
    // These two values go with the 0x33 set above, so the two conditions have to change together.
    if (identified) {
        ByteSink::appendU24le(record, kRegionClock);
        ByteSink::appendU24le(record, kRegionClock);
    }
    if (spec.isClipRegion) record.insert(record.end(), 8, std::byte{0xFF});
    for (const auto b : kRegionFixed) record.push_back(static_cast<std::byte>(b));
    RegionRecord out;
    if (identified) {
        record.insert(record.end(), 21, std::byte{0});
        record.insert(record.end(), 4, std::byte{0xFF});
        record.insert(record.end(), 2, std::byte{0});
        // Nine identifier bytes go into the record, the next five into tail5 and the last two into
        // tail2.
        const auto identifier = random.bytes(16);
        record.insert(record.end(), identifier.begin(), identifier.begin() + 9);
        std::copy(identifier.begin() + 9, identifier.begin() + 14, out.tail5.begin());
        std::copy(identifier.begin() + 14, identifier.end(), out.tail2.begin());
    } else {
        // 21 zero bytes and FF FF FF FF; the last seven close the block.
        record.insert(record.end(), 18, std::byte{0});
        out.tail5 = {std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0xFF}, std::byte{0xFF}};
        out.tail2 = {std::byte{0xFF}, std::byte{0xFF}};
    }
    Bytes payload;
    putCountedText(payload, spec.name, "A video region name");
    putBytes(payload, record);
    // The size counts tail5 and tail2, which the caller has to place directly behind this block.
    out.block = header(identified ? 5 : 2, sizeClosedAfter(payload.size()), PTXContentType::region);
    putBytes(out.block, payload);
    return out;
}

// Wraps each region in a row that adds the index of its file. With no regions the payload is just
// a zero count and the closing bytes are zero.
std::pair<Bytes, std::array<std::byte, 7>> makeVideoRegionOwner(const std::vector<VideoRegionSpec>& specs, RegionLayout layout,
                                                                PTXRandomSource& random) {
    Bytes payload;
    ByteSink::appendU32le(
        payload, checked("The number of video regions", static_cast<std::int64_t>(specs.size()), 0, 0xFFFFFFFF));
    std::array<std::byte, 7> closing{};
    for (std::size_t j = 0; j < specs.size(); ++j) {
        const auto fileIndex = checked("The file index of video region '" + specs[j].name + "'", specs[j].fileIndex, 0, 0xFFFF);
        const auto region = makeVideoRegionRecord(specs[j], layout, random);
        putBytes(payload, header(1, sizeClosedAfter(region.block.size() + region.tail5.size()), PTXContentType::videoRegionRow));
        putBytes(payload, region.block);
        putBytes(payload, region.tail5);
        // The row's closing bytes are the region's last two, the file index as a u16 and three
        // zeros, so the region block ends two bytes into them. For file 1 they are tail2, 01 00,
        // 00 00 00.
        std::array<std::byte, 7> rowClosing{region.tail2[0], region.tail2[1]};
        ByteSink::patchU16le(rowClosing, 2, fileIndex, "video files field", &BuildFailure::fromSink);
        // The last row's closing bytes also end the owner block, so they go back to the caller
        // instead of into the payload.
        if (j + 1 < specs.size()) putBytes(payload, rowClosing);
        else closing = rowClosing;
    }
    auto block = header(1, sizeClosedAfter(payload.size()), PTXContentType::videoRegionOwner);
    putBytes(block, payload);
    return {std::move(block), closing};
}

// Finds the old blocks, then checks and builds every replacement before the first byte of the
// session changes. The returned notes report a session in which the video engine was not declared.
std::vector<std::string> writeVideoFileDescriptors(std::vector<std::byte>& session, const std::vector<VideoFile>& files,
                                                   std::string_view folderParentPath, std::string_view folderName,
                                                   const std::vector<VideoRegionSpec>& extraRegions,
                                                   const VideoTemplates& templates, double framesPerSecond,
                                                   RegionLayout layout, PTXRandomSource& random) {
    std::vector<std::string> notes;
    const auto fileOwner = PTXBlocks::findFirstBlock(session, PTXContentType::videoFileOwner);
    if (!fileOwner)
        throw PTXVideoFailure::missingBlock("video file owner", PTXContentType::videoFileOwner, "the video files");
    const auto regionOwner = PTXBlocks::findFirstBlock(session, PTXContentType::videoRegionOwner);
    if (!regionOwner)
        throw PTXVideoFailure::missingBlock("video-region owner", PTXContentType::videoRegionOwner,
                                            "the video regions");

    // Region i covers the whole of file i, and the extra regions follow, so the first regions keep
    // the same order as the files.
    std::vector<VideoRegionSpec> regions;
    for (std::size_t i = 0; i < files.size(); ++i)
        regions.push_back({.name = baseNameOf(files[i].name), .lengthFrames = files[i].frames, .fileIndex = static_cast<std::int64_t>(i)});
    regions.insert(regions.end(), extraRegions.begin(), extraRegions.end());

    const auto catalogue = PTXBlocks::findFirstBlock(session, PTXContentType::pluginCatalogue);
    // A catalogue block with a size below 20 counts as empty; the same limit below decides whether
    // the engine's entry replaces it.
    if (catalogue && catalogue->size < 20 && templates.codec.empty())
        throw PTXVideoFailure::missingTemplate("ptx.video.codec",
                                               "the video engine's catalogue entry, for a session whose "
                                               "plug-in catalogue is empty");

    std::vector<Patch> patches;
    // The file owner draws from the random source before the region owner, so swapping the two
    // calls changes the identifiers a given random sequence yields.
    auto [owner, ownerClosing] = makeVideoFileOwner(files, folderParentPath, folderName, templates.file, framesPerSecond, random);
    patches.push_back({fileOwner->offset, fileOwner->size, std::move(owner), ownerClosing});
    auto [regionBlock, regionClosing] = makeVideoRegionOwner(regions, layout, random);
    patches.push_back({regionOwner->offset, regionOwner->size, std::move(regionBlock), regionClosing});
    if (catalogue) {
        if (catalogue->size < 20)
            patches.push_back({catalogue->offset, catalogue->size, templates.codec, {}});
        else
            notes.push_back("The session's plug-in catalogue already declares plug-ins, so the video engine is not declared in it; "
                            "Pro Tools may ask for the video engine when it opens the session.");
    } else {
        notes.push_back("The session has no plug-in catalogue, so the video engine is not declared in it.");
    }

    // Working from the highest offset down keeps the offsets found earlier valid, since a
    // replacement moves only the bytes behind it.
    std::sort(patches.begin(), patches.end(), [](const Patch& a, const Patch& b) { return a.offset > b.offset; });
    // Copied before the first replacement, because fixDerivedAddresses measures blocks at their
    // old addresses.
    const Bytes before = session;
    std::vector<PTXRegistry::Insertion> insertions;
    for (const auto& patch : patches) {
        const auto oldEnd = patch.offset + patch.size + 7;
        Bytes replacement = patch.bytes;
        putBytes(replacement, patch.closing);
        session.erase(session.begin() + patch.offset, session.begin() + oldEnd);
        session.insert(session.begin() + patch.offset, replacement.begin(), replacement.end());
        // An old block of size 93 takes 100 bytes, so a replacement of 335 bytes gives 235; a
        // shorter replacement gives a negative number.
        const auto delta = static_cast<std::int64_t>(replacement.size()) - (patch.size + 7);
        // The block keeps its start: what it gained or lost counts at its old end,
        // so an address of the block itself stays where it is.
        if (delta != 0) insertions.push_back({.offset = oldEnd, .length = delta});
    }
    // The replacements ran from back to front, so this puts the insertions in ascending order.
    std::reverse(insertions.begin(), insertions.end());
    // This has to come after all replacements, as it searches the finished session for the
    // registry. If no block changed its length, no address moved and the step is skipped.
    if (!insertions.empty()) fixDerivedAddresses(session, before, insertions, false);
    return notes;
}

}  // namespace PTXVideoWriter
