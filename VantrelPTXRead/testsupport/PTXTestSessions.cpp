/*
 * Supplies the byte-level writers and common blocks from which whole sessions are assembled. The
 * append functions extend the caller's buffer and store integers low byte first, block() puts a
 * 9-byte header before a finished payload, and session() joins the blocks behind the file header.
 * Nested blocks are therefore built from the innermost outwards, and scrambling comes last, over
 * the complete file. No state is kept between calls.
 */
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelPTXRead/PTXReader.h"

#include <bit>
#include <tuple>

namespace PTXTestSessions {

Bytes bytes(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<std::byte>(v));
    return out;
}

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
void appendU8(Bytes& out, std::uint8_t value) { out.push_back(static_cast<std::byte>(value)); }
void appendU16(Bytes& out, std::uint16_t value) {
    for (int i = 0; i < 2; ++i) out.push_back(static_cast<std::byte>(value >> (8 * i)));
}
void appendU32(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::byte>(value >> (8 * i)));
}
// Bits above the fortieth are dropped, so the largest value kept is 1,099,511,627,775.
void appendU40(Bytes& out, std::uint64_t value) {
    for (int i = 0; i < 5; ++i) out.push_back(static_cast<std::byte>(value >> (8 * i)));
}
void appendU64(Bytes& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::byte>(value >> (8 * i)));
}
void appendF64(Bytes& out, double value) { appendU64(out, std::bit_cast<std::uint64_t>(value)); }
void appendZeros(Bytes& out, std::size_t count) { out.insert(out.end(), count, std::byte{0}); }
void appendText(Bytes& out, std::string_view text) {
    appendU32(out, static_cast<std::uint32_t>(text.size()));
    for (char c : text) out.push_back(static_cast<std::byte>(c));
}

Bytes blockWithSize(std::uint16_t blockType, std::uint32_t size, std::uint16_t contentType, const Bytes& payload) {
    Bytes out;
    appendU8(out, 0x5A);
    appendU16(out, blockType);
    appendU32(out, size);
    appendU16(out, contentType);
    append(out, payload);
    return out;
}

Bytes block(std::uint16_t blockType, std::uint16_t contentType, const Bytes& payload) {
    // The size covers the content type and the payload but not the 7 bytes before them: 10 payload
    // bytes give size 12 and a block of 19 bytes.
    return blockWithSize(blockType, static_cast<std::uint32_t>(payload.size() + 2), contentType, payload);
}

Bytes session(const std::vector<Bytes>& blocks, std::uint8_t key) {
    Bytes out(31, std::byte{0});
    // The key has to be in place before scrambling, which reads it from the buffer itself.
    out[19] = static_cast<std::byte>(key);
    for (const auto& b : blocks) append(out, b);
    return key == 0 ? out : scrambled(std::move(out));
}

Bytes scrambled(Bytes data) {
    // The reader's own routine is used, so building and reading follow the same page rule. It
    // works on the by-value parameter, so a buffer passed as an lvalue stays unchanged.
    PTXReader::descrambleInPlace(data);
    return data;
}

Bytes audioSettings(std::uint32_t size, std::uint8_t bitDepth, std::uint32_t rate, std::uint8_t floatFlag,
                    std::uint8_t depthAgain, std::uint8_t panDepth) {
    // The parameter is the block's size field, which includes the two content type bytes. It must
    // be at least 11 for end - 9 to stay inside the payload, and from 17 on the closing fields no
    // longer overlap the leading ones.
    Bytes payload(size - 2, std::byte{0});
    payload[1] = static_cast<std::byte>(bitDepth);
    for (int i = 0; i < 4; ++i) payload[2 + i] = static_cast<std::byte>(rate >> (8 * i));
    const std::size_t end = payload.size();  // payload index of the block end
    payload[end - 9] = static_cast<std::byte>(panDepth);
    payload[end - 8] = static_cast<std::byte>(floatFlag);
    payload[end - 6] = static_cast<std::byte>(depthAgain);
    return block(10, 0x1028, payload);
}

Bytes tempoMap(const std::vector<std::tuple<std::int64_t, std::int64_t, double>>& entries) {
    Bytes payload(11, std::byte{0});
    appendU32(payload, static_cast<std::uint32_t>(entries.size()));
    appendZeros(payload, 4);
    for (const auto& [sample, tick, bpm] : entries) {
        Bytes entry(22, std::byte{0});
        appendU40(entry, static_cast<std::uint64_t>(sample));
        appendZeros(entry, 3);
        // Tick 0 is stored as 1,000,000,000,000, so ticks before zero stay positive down to that
        // distance. The sum has to fit 40 bits, which it does for ticks up to 99,511,627,775.
        appendU40(entry, static_cast<std::uint64_t>(tick + 1'000'000'000'000));
        appendZeros(entry, 5);
        appendF64(entry, bpm);
        appendZeros(entry, 13);
        append(payload, entry);
    }
    // One entry already makes 19 + 61 = 80 bytes, so this padding takes effect just for an empty
    // list.
    if (payload.size() < 67) payload.resize(67, std::byte{0});
    return block(3, 0x2028, payload);
}

Bytes markerRow(std::uint16_t number, std::uint8_t kind, std::string_view name, std::uint64_t start, std::uint64_t end,
                std::uint8_t ruler) {
    Bytes payload;
    // Six bytes come before the name's length field and 37 after its text, so the row's length
    // varies with the name alone.
    appendU16(payload, number);
    appendU8(payload, 0);
    appendU8(payload, kind);
    appendZeros(payload, 2);
    appendText(payload, name);
    appendU40(payload, start);
    appendZeros(payload, 3);
    appendU40(payload, end);
    appendZeros(payload, 20);
    appendU8(payload, ruler);
    appendZeros(payload, 3);
    return block(1, 0x2077, payload);
}

Bytes markerList(std::uint16_t blockType, const std::vector<Bytes>& rows, std::size_t closingZeros) {
    Bytes payload;
    appendU32(payload, static_cast<std::uint32_t>(rows.size()));
    for (const auto& row : rows) append(payload, row);
    appendZeros(payload, closingZeros);
    return block(blockType, 0x2030, payload);
}

Bytes countedRegistryRow(std::uint16_t blockType, std::uint8_t kind, std::string_view name, std::size_t tailLength,
                         std::uint8_t formatCode) {
    Bytes payload;
    appendU8(payload, kind);
    appendU8(payload, 0);
    appendText(payload, name);
    Bytes tail(tailLength, std::byte{0});
    // The identity ends at tail byte 17, so a shorter tail stays all zero and formatCode is not
    // stored. The identity runs 11, 22 ... 88 in hex and is the same for every row built here.
    if (tailLength >= 18) {
        tail[0] = static_cast<std::byte>(formatCode);
        tail[6] = std::byte{42};
        for (int i = 0; i < 8; ++i) tail[10 + i] = static_cast<std::byte>(0x11 * (i + 1));
    }
    append(payload, tail);
    return block(blockType, 0x251A, payload);
}

Bytes countedRegistry(const std::vector<std::string>& names, const std::vector<Bytes>& rows,
                      const std::vector<Bytes>& furtherRows) {
    Bytes payload(14, std::byte{0});
    // This count serves both the names and the first row list, which has no count of its own, so
    // `rows` needs one entry per name.
    appendU32(payload, static_cast<std::uint32_t>(names.size()));
    for (const auto& name : names) {
        appendZeros(payload, 2);
        appendText(payload, name);
        appendZeros(payload, 18);
        appendU16(payload, 0);
        appendU8(payload, 0);
    }
    for (const auto& row : rows) append(payload, row);
    // Written even without further rows; it is then 0 and ends the payload.
    appendU32(payload, static_cast<std::uint32_t>(furtherRows.size()));
    for (const auto& row : furtherRows) append(payload, row);
    return block(1, 0x2519, payload);
}

Bytes readFile(const std::filesystem::path& path) { return PlatformFileIO::readFile(path); }

}  // namespace PTXTestSessions
