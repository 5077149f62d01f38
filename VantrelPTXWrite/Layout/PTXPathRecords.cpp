/*
 * Splits a path into a volume and the names below it, and stores them in the session's bytes in
 * two kinds of place: the top-level session path block and the records nested in 0x200B blocks.
 * Both writers start from the same volume-first list, and fewer than two entries leave the buffer
 * alone. The path block is rebuilt whole and may change length, so the registry's addresses are
 * shifted after the swap. The nested records are rewritten within their old bytes, so nothing
 * around them moves. In both cases the buffer is moved into a sink, edited there and moved back.
 */
#include "VantrelPTXWrite/Layout/PTXPathRecords.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelCore/Platform/UnicodeText.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"
#include "VantrelPTXWrite/Registry/PTXRegistry.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>

namespace PTXPathDecomposition {

namespace {

constexpr std::string_view kMacintoshHD = "Macintosh HD";

// The path's components after removing redundant separators, "." and "..".
std::vector<std::string> standardPieces(std::string_view path) {
    std::vector<std::string> pieces;
    // lexically_normal works on the text alone and never asks the disk, so symbolic links stay as
    // written: "/Users//me/./a.wav" gives Users, me, a.wav.
    for (const auto& part : std::filesystem::path(std::string(path)).lexically_normal()) {
        const auto text = part.string();
        // Iterating a path yields the root as "/" and an empty last element after a trailing
        // slash; neither is a name to store.
        if (!text.empty() && text != "/") pieces.push_back(text);
    }
    return pieces;
}

// A path of a Windows session ("C:\Users\...", or with forward slashes): its drive
// as Pro Tools on Windows stores it as the volume ("C:\"), and the components below it.
std::optional<VolumePath> drivePath(std::string_view path) {
    if (!isDrivePath(path)) return std::nullopt;
    std::string rest(path.substr(2));
    // On POSIX systems std::filesystem takes a backslash for an ordinary character, so without
    // this step "\Audio\a.wav" would stay one single piece.
    std::replace(rest.begin(), rest.end(), '\\', '/');
    VolumePath out{.volume = std::string(path.substr(0, 2)) + "\\"};
    // "C:\Audio\a.wav" gives the volume "C:\" with Audio and a.wav below it; a bare "C:" gives the
    // volume and no components.
    if (!rest.empty()) out.components = standardPieces("/" + rest);
    return out;
}

}  // namespace

std::string bootVolumeName() { return std::string(kMacintoshHD); }

bool isDrivePath(std::string_view path) {
    // The cast is needed because std::isalpha is undefined for negative values, which a plain char
    // may hold for non-ASCII bytes. "C:Audio", with no separator after the colon, does not count
    // as a drive path.
    return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
           (path.size() == 2 || path[2] == '\\' || path[2] == '/');
}

VolumePath volumeName(std::string_view path) {
    // Drives are tested first: where "C:\Audio" counts as a relative path, the step below would
    // put the current directory in front of it.
    if (auto drive = drivePath(path)) return std::move(*drive);
    auto absolute = std::filesystem::path(std::string(path));
    if (absolute.is_relative()) absolute = std::filesystem::current_path() / absolute;
    const auto pieces = standardPieces(absolute.string());
    // "/Volumes/Audio/Takes/a.wav" gives the volume Audio with Takes and a.wav below it.
    // "/Volumes" alone has one piece and falls through to the boot volume.
    if (pieces.size() >= 2 && pieces[0] == "Volumes")
        return {.volume = pieces[1], .components = {pieces.begin() + 2, pieces.end()}};
    return {.volume = bootVolumeName(), .components = pieces};
}

// "/Users/me/a.ptx" becomes Macintosh HD, Users, me, a.ptx, and "C:\Audio\a.ptx" becomes "C:\",
// Audio, a.ptx. Unlike volumeName, this does not resolve a relative path against the current
// directory. The volume is always present, so the list is never empty, and "/" yields just that
// one entry.
std::vector<std::string> recordComponents(std::string_view path) {
    if (auto drive = drivePath(path)) {
        drive->components.insert(drive->components.begin(), drive->volume);
        return std::move(drive->components);
    }
    const auto pieces = standardPieces(path);
    if (pieces.size() >= 2 && pieces[0] == "Volumes") return {pieces.begin() + 1, pieces.end()};
    std::vector<std::string> out{bootVolumeName()};
    out.insert(out.end(), pieces.begin(), pieces.end());
    return out;
}

std::array<std::byte, 4> volumeIdentifier(std::string_view volume) {
    if (volume == kMacintoshHD) return {std::byte{0xFA}, std::byte{0x30}, std::byte{0xB2}, std::byte{0xE5}};
    // The multiplication wraps modulo 2^32, which unsigned arithmetic guarantees and the hash
    // relies on. The one-byte name "a" hashes to 0xE40C292C and is returned as 2C 29 0C E4.
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : volume) {
        hash ^= c;
        hash *= 16777619u;
    }
    return {static_cast<std::byte>(hash), static_cast<std::byte>(hash >> 8), static_cast<std::byte>(hash >> 16),
            static_cast<std::byte>(hash >> 24)};
}

}  // namespace PTXPathDecomposition

namespace PTXSelfPathWriter {

namespace {

// Writes a u32 little-endian byte count, then the text without a terminator. The length is checked
// first because the cast to 32 bits would otherwise cut it off silently.
void countedText(ByteSink& sink, std::string_view text, std::string_view what) {
    if (text.size() > 0xFFFF'FFFFu) throw PTXExpandFailure::invalidTemplate("path text too long for a counted text");
    sink.u32le(static_cast<std::uint32_t>(text.size()), what);
    sink.text(text, what);
}

// Half-open byte range of a block, header included, with the block type that its replacement has
// to carry on.
struct Span {
    std::size_t start = 0;
    std::size_t end = 0;
    std::uint16_t blockType = 0;
};

// The session path block: the version block of the top-level chain (its first
// block in every session seen).
std::optional<Span> findSessionPathBlock(std::span<const std::byte> b) {
    // Steps from one block's end to the next, so nested blocks are not visited, and stops at the
    // first position where no entry can be read.
    for (auto block = PTXStructureIndex::Entry::read(b, PTXStructureIndex::rootOffset); block;
         block = PTXStructureIndex::Entry::read(b, block->end))
        if (block->contentType == PTXContentType::sessionBlock2067)
            return Span{static_cast<std::size_t>(block->offset), static_cast<std::size_t>(block->end), block->blockType};
    return std::nullopt;
}

// Absolute buffer offsets rather than pointers, so they stay valid when the buffer is moved into a
// sink. The bytes from countAt to textsEnd are the names; those from textsEnd to blockEnd are a
// tail that must be kept.
struct RecordTarget {
    std::size_t countAt = 0;   // c + 4, the u32 count of texts
    std::size_t textsEnd = 0;  // end of the last text
    std::size_t blockEnd = 0;
};

// A block header by the shared rule whose block type fits one byte, as every block around a path record's does.
std::optional<PTXStructureIndex::Entry> plausibleHeader(std::span<const std::byte> b, std::size_t p) {
    // The caller tries this at successive byte offsets, so arbitrary data may resemble a header;
    // the limit on the block type thins out such chance matches.
    const auto block = PTXStructureIndex::Entry::read(b, static_cast<std::int64_t>(p));
    if (!block || block->blockType > 0xFF) return std::nullopt;
    return block;
}

// The record of one 0x200B block: after its leading child blocks, 4 bytes, a
// u32 count (1-63) and that many counted texts, the first naming the volume.
std::optional<std::pair<RecordTarget, std::string>> examine(std::span<const std::byte> b,
                                                            const PTXStructureIndex::Entry& block) {
    const auto e = static_cast<std::size_t>(block.end);
    auto c = static_cast<std::size_t>(block.payloadStart);
    while (const auto child = PTXStructureIndex::Entry::read(b, static_cast<std::int64_t>(c), block.end))
        c = static_cast<std::size_t>(child->end);
    // Every length is checked against the bytes left in the block first: a
    // block that only looks like a record is passed over, never read past.
    auto record = ByteCursor(b.subspan(c, e - c), c);
    if (record.remaining() < 8) return std::nullopt;
    record.skip(4, "path record lead");
    const auto countAt = c + record.position();
    const auto count = record.u32le("path text count");
    if (count < 1 || count > 63) return std::nullopt;
    // Stays empty when the first text is empty, longer than 63 bytes or not valid UTF-8. The
    // record is still returned then, but it matches no volume name in writePathRecords.
    std::string name;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (record.remaining() < 4) return std::nullopt;
        const auto n = record.u32le("path text length");
        if (n > record.remaining()) return std::nullopt;
        const auto text = record.take(n, "path text");
        if (i == 0 && n >= 1 && n <= 63) {
            std::string volume(reinterpret_cast<const char*>(text.data()), n);
            if (UnicodeText::isValidUTF8(volume)) name = std::move(volume);
        }
    }
    return std::pair{RecordTarget{countAt, c + record.position(), e}, name};
}

}  // namespace

// The list needs at least two entries, since the last is written as the file name and c.size() - 1
// would wrap for an empty one. The names are stored twice: as folders plus a separate file name,
// then as one full component list.
std::vector<std::byte> sessionPathPayload(const std::vector<std::string>& c, PTXRandomSource& random,
                                          std::span<const std::byte> closing) {
    ByteSink sink({.thrower = PTXExpandFailure::fromSink});
    sink.u32le(0, "path block lead");
    sink.u32le(42, "path block marker");
    sink.bytes(std::vector<std::byte>{std::byte{0x46}, std::byte{0xD3}, std::byte{0xE1}, std::byte{0xE5}, std::byte{0x59},
                                      std::byte{0xC7}, std::byte{0x4B}, std::byte{0xC0}},
               "path block identity");
    sink.u16le(0, "path block pad");
    sink.u32le(10, "info field count");
    // The string_view keeps the literal's terminating zero out of the loop. Five names and the
    // five empty values after them make up the count of 10.
    for (char digit : std::string_view("12345")) countedText(sink, std::string("Info #") + digit, "info field name");
    for (int i = 0; i < 5; ++i) countedText(sink, "", "info field value");
    sink.u32le(0, "path block pad");
    sink.u32le(static_cast<std::uint32_t>(c.size() - 1), "folder count");
    for (std::size_t i = 0; i + 1 < c.size(); ++i) countedText(sink, c[i], "folder name");
    countedText(sink, c.back(), "file name");
    sink.u32le(0, "path record lead");
    sink.u32le(42, "path record marker");
    sink.bytes(random.bytes(8), "path record identifier");
    sink.u32le(static_cast<std::uint32_t>(c.size()), "component count");
    for (const auto& component : c) countedText(sink, component, "path component");
    // This zero word and the 42 form the eight-byte marker that sessionPathClosing searches for,
    // so both must directly precede the identifier.
    sink.u32le(0, "path record lead");
    sink.u32le(42, "path record marker");
    sink.bytes(random.bytes(8), "path record identifier");
    if (!closing.empty()) {
        sink.bytes(closing, "path block closing");
        return sink.take();
    }
    sink.u32le(0, "path block pad");
    for (int v : {1, 1, 3, 0, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 0, 1, 1}) sink.u8(static_cast<std::uint8_t>(v), "path block flags");
    return sink.take();
}

std::vector<std::byte> sessionPathClosing(std::span<const std::byte> block) {
    // The last path record's marker (00 00 00 00 2A 00 00 00), then its eight-byte identifier.
    static constexpr std::array<std::uint8_t, 8> kMarker = {0, 0, 0, 0, 0x2A, 0, 0, 0};
    // Searches backwards because the same marker also opens the block and the first path record.
    // The first offset tried is size - 17, which leaves at least one byte behind the marker and
    // identifier, and the last is 9. A block of 16 bytes or fewer skips the loop.
    for (std::size_t p = block.size() >= 16 ? block.size() - 16 : 0; p-- > 9;) {
        if (!std::equal(kMarker.begin(), kMarker.end(), block.begin() + static_cast<std::ptrdiff_t>(p),
                        [](std::uint8_t m, std::byte b) { return std::byte{m} == b; }))
            continue;
        const auto closing = block.subspan(p + 16);
        // The last marker decides alone: when its remainder has an unfit length, no earlier marker
        // is tried, and sessionPathPayload falls back to its default ending.
        if (closing.size() < 4 || closing.size() > 64) return {};
        return {closing.begin(), closing.end()};
    }
    return {};
}

// Both early returns come before the payload is built, so in those cases no identifiers are drawn
// from the random source.
void writeSessionPath(std::vector<std::byte>& buffer, std::string_view path, PTXRandomSource& random) {
    const auto found = findSessionPathBlock(buffer);
    if (!found) return;
    const auto components = PTXPathDecomposition::recordComponents(path);
    if (components.size() < 2) return;
    // The flags after the last identifier differ between versions (15 bytes in
    // the sessions of Pro Tools 2018 to 2021, 17 in those of 2022 and later): the
    // block keeps the ones the session holds.
    const auto closing = sessionPathClosing(std::span<const std::byte>(buffer).subspan(
        static_cast<std::size_t>(found->start), static_cast<std::size_t>(found->end - found->start)));
    // The closing is a copy and the payload is complete before the buffer is moved into the sink
    // below, so neither refers to moved bytes.
    const auto payload = sessionPathPayload(components, random, closing);

    const auto replacement = PTXBlocks::block(PTXContentType::sessionBlock2067, found->blockType, payload);

    const auto oldLength = static_cast<std::int64_t>(found->end - found->start);
    // Signed, because a shorter path shrinks the block: 320 bytes replaced by 300 gives -20.
    const auto change = static_cast<std::int64_t>(replacement.size()) - oldLength;
    ByteSink session(std::move(buffer), {.thrower = PTXExpandFailure::fromSink});
    session.erase(found->start, found->end - found->start, "old session path block");
    session.insert(found->start, replacement, "session path block");
    buffer = session.take();
    // The limit is the old block's end, since the addresses still describe the layout before the
    // swap.
    if (change != 0) PTXRegistry::shiftAddresses(buffer, static_cast<std::int64_t>(found->end), change, false);
}

void writePathRecords(std::vector<std::byte>& buffer, std::string_view path) {
    const auto c = PTXPathDecomposition::recordComponents(path);
    if (c.size() < 2) return;
    // The file name is left out here. For "/Users/me/a.ptx" the count is 3 and the texts are
    // Macintosh HD, Users and me, 4 + 16 + 9 + 6 = 35 bytes.
    ByteSink names({.thrower = PTXExpandFailure::fromSink});
    names.u32le(static_cast<std::uint32_t>(c.size() - 1), "folder count");
    for (std::size_t i = 0; i + 1 < c.size(); ++i) countedText(names, c[i], "folder name");
    const auto newNames = names.take();

    const auto boot = PTXPathDecomposition::bootVolumeName();
    std::vector<RecordTarget> targets;
    const std::span<const std::byte> b = buffer;
    for (std::size_t p = 0; p + PTXStructureIndex::headerLength <= b.size();) {
        const auto block = plausibleHeader(b, p);
        if (!block) {
            ++p;
            continue;
        }
        // Records that name another volume are left as they are.
        if (block->contentType == PTXContentType::trackMetadataField200B)
            if (const auto record = examine(b, *block); record && (record->second == boot || record->second == "Macintosh HD"))
                targets.push_back(record->first);
        p = static_cast<std::size_t>(block->payloadStart);  // into the block: nested blocks are scanned too
    }
    ByteSink sink(std::move(buffer), {.thrower = PTXExpandFailure::fromSink});
    // From the last record back; every edit keeps the buffer's length.
    std::sort(targets.begin(), targets.end(), [](const auto& x, const auto& y) { return x.countAt > y.countAt; });
    for (const auto& t : targets) {
        const auto room = t.blockEnd - t.countAt;
        const auto tail = t.blockEnd - t.textsEnd;
        // Room minus tail is the size of the old count and texts, so new names fit only if they
        // need no more bytes than the old ones: 35 bytes replace 43, but not 20.
        if (newNames.size() + tail > room) continue;
        std::vector<std::byte> replacement(newNames);
        const auto current = sink.written();
        replacement.insert(replacement.end(), current.begin() + static_cast<std::ptrdiff_t>(t.textsEnd),
                           current.begin() + static_cast<std::ptrdiff_t>(t.blockEnd));
        // The tail moves up directly behind the new names and zeros fill the end of the block.
        // With 35 bytes for 43, eight zeros are added.
        replacement.resize(room, std::byte{0});
        sink.overwrite(t.countAt, replacement, "path record");
    }
    buffer = sink.take();
}

}  // namespace PTXSelfPathWriter
