/*
 * Builds audio pool blocks from the bottom up: small records are joined into a name table, and
 * poolOwner puts a count, that table and finished descriptors into one block. The pool count is
 * written as given and not compared with the descriptors, so the caller keeps the two in step.
 * Numbers written through the appendU helpers are low byte first, while identities and UMID
 * material numbers go high byte first.
 */
#include "VantrelPTXRead/testsupport/PTXSourceMediaBlocks.h"

namespace PTXSourceMediaBlocks {

using namespace PTXTestSessions;

Bytes nameRecord(std::uint8_t kind, std::uint32_t reference, std::string_view name) {
    Bytes out;
    appendU8(out, kind);
    appendU32(out, reference);
    appendText(out, name);
    append(out, bytes({'E', 'V', 'A', 'W'}));
    return out;
}

Bytes chainSeparator() { return bytes({0x00, 0xFF, 0xFF, 0xFF, 0xFF}); }

Bytes volumeRecord(std::string_view name) {
    Bytes out;
    appendText(out, name);
    append(out, bytes({0x2E, 0x77, 0x3B, 0xD0}));
    return out;
}

Bytes chainRecord(std::uint32_t id, std::string_view name) {
    Bytes out;
    appendU8(out, 1);
    appendU32(out, id);
    appendText(out, name);
    appendZeros(out, 4);
    return out;
}

Bytes nameTablePayload(const std::vector<Bytes>& elements) {
    Bytes out;
    // The count covers every element, so in filesInFolder the separator, volume and chain records
    // count too: two files below one folder give 1 + 2 + 1 + 1 + 1 = 6.
    appendU32(out, static_cast<std::uint32_t>(elements.size()));
    for (const auto& element : elements) append(out, element);
    return out;
}

Bytes filesInFolder(const std::vector<std::string>& files, std::string_view volume,
                    const std::vector<std::string>& folders) {
    // The folder record refers to the number of folders, one past the last chain id: with two
    // folders it holds 2, while the chain records have ids 0 and 1.
    std::vector<Bytes> elements{nameRecord(1, static_cast<std::uint32_t>(folders.size()), "Audio Files")};
    for (const auto& file : files) elements.push_back(nameRecord(2, 0, file));
    elements.push_back(chainSeparator());
    elements.push_back(volumeRecord(volume));
    for (std::size_t i = 0; i < folders.size(); ++i) elements.push_back(chainRecord(static_cast<std::uint32_t>(i), folders[i]));
    return block(1, 0x103A, nameTablePayload(elements));
}

Bytes umid(std::uint64_t material, std::uint8_t secondByte) {
    Bytes out = bytes({0x06, secondByte, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x0F, 0x00, 0x13, 0, 0, 0});
    // The 16 fixed bytes come first, so material 1 gives seven zeros and then 01 at byte 23; eight
    // more zeros fill the UMID to 32.
    for (int k = 7; k >= 0; --k) appendU8(out, static_cast<std::uint8_t>(material >> (8 * k)));
    appendZeros(out, 8);
    return out;
}

Bytes descriptor(const Descriptor& d) {
    Bytes facts = bytes({0x80, 0xBB, 0x00, 0x00, 0x02, d.widthCode});
    appendU32(facts, d.lengthSamples);
    appendZeros(facts, 12);
    // Four leading bytes, the 9-byte header of the 0x1001 block and 22 bytes of facts give 4 + 9 +
    // 22 = 35, so a change to what precedes this byte moves it.
    appendU8(facts, d.identityKind);  // descriptor payload offset 35
    for (int k = 7; k >= 0; --k) appendU8(facts, static_cast<std::uint8_t>(d.identity >> (8 * k)));
    Bytes closing;
    appendZeros(closing, 40);
    for (const auto& u : d.umids) append(closing, u);
    appendZeros(closing, d.closingPadding);
    Bytes payload = bytes({0x01, 0x00, 0x00, 0x00});
    append(payload, block(2, 0x1001, facts));
    append(payload, block(2, 0x1033, {}));
    append(payload, block(d.closingBlockType, 0x2106, closing));
    appendZeros(payload, 4);
    return block(7, 0x1003, payload);
}

Bytes poolOwner(std::uint32_t count, const Bytes& nameTable, const std::vector<Bytes>& descriptors) {
    Bytes payload;
    appendU32(payload, count);
    append(payload, nameTable);
    for (const auto& d : descriptors) append(payload, d);
    return block(2, 0x1004, payload);
}

}  // namespace PTXSourceMediaBlocks
