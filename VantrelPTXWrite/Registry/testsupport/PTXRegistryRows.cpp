/*
 * Assembles registry rows from a shared 9-byte header and 15-byte reference items, puts a counted
 * head in front of them, and wraps the result in blocks to form a small session. Field values are
 * written as given, without checks, so tests can also build rows that the parser must refuse.
 * splicedTopLevel works on a finished session instead: it inserts a block, shifts the addresses,
 * then repairs the header.
 */
#include "VantrelPTXWrite/Registry/testsupport/PTXRegistryRows.h"

#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

namespace PTXRegistryRows {

using namespace PTXTestSessions;

namespace {
// 15 bytes in all, with the address at byte 5; the address offsets that the tests expect rest on
// this.
void referenceItem(Bytes& out, std::uint32_t address) {
    append(out, bytes({1, 4, 0, 1, 0}));
    appendU32(out, address);
    appendZeros(out, 6);
}
// 9 bytes: the marker, the kind at byte 4, the track at 5 and a zero u16 at 7.
void rowHeader(Bytes& out, std::uint8_t kind, std::uint16_t track) {
    append(out, bytes({0xFF, 0xFF, 0xFF, 0xFF}));
    appendU8(out, kind);
    appendU16(out, track);
    appendU16(out, 0);
}
}  // namespace

// The length is 19 + 15 per address. One address gives 34 bytes, as long as a single row with a
// trailer, but the kind byte differs.
Bytes listRow(const std::vector<std::uint32_t>& addresses) {
    Bytes out;
    rowHeader(out, 1, 0);
    appendU32(out, static_cast<std::uint32_t>(addresses.size()));
    for (auto a : addresses) referenceItem(out, a);
    appendZeros(out, 6);
    return out;
}

Bytes singleRow(std::uint32_t address) {
    Bytes out;
    rowHeader(out, 0, 0);
    appendU32(out, 1);
    referenceItem(out, address);
    return out;
}

Bytes singleRow(std::uint32_t address, std::uint32_t trailerKind, std::uint16_t trailerType) {
    auto out = singleRow(address);
    appendU32(out, trailerKind);
    appendU16(out, trailerType);
    return out;
}

// The length is 30 + 11 per child + 15 per reference: two children and one reference make 67.
Bytes ownerRow(std::uint8_t kind, std::uint16_t contentType, std::uint16_t track, std::uint32_t ownerSite,
               const std::vector<std::pair<std::uint16_t, std::uint32_t>>& children,
               const std::vector<std::uint32_t>& references, std::uint32_t trailerKind, std::uint16_t trailerType) {
    Bytes out;
    rowHeader(out, kind, track);
    appendU16(out, contentType);
    appendU32(out, ownerSite);
    appendZeros(out, 5);
    for (const auto& [ct, address] : children) {
        appendU16(out, ct);
        appendU32(out, address);
        appendZeros(out, 5);
    }
    appendU32(out, static_cast<std::uint32_t>(references.size()));
    for (auto a : references) referenceItem(out, a);
    appendU32(out, trailerKind);
    appendU16(out, trailerType);
    return out;
}

Bytes payload(const std::vector<Bytes>& rows) {
    Bytes out;
    appendU32(out, static_cast<std::uint32_t>(rows.size()));
    appendU32(out, 1);
    append(out, bytes({3, 0}));
    for (const auto& r : rows) append(out, r);
    return out;
}

SmallSession smallSession() {
    const auto first = block(1, 0x0f3d, bytes({1, 2, 3, 4}));
    // An empty 0x1055 block (9 bytes) plus two zeros gives the 0x2433 block an 11-byte payload, so
    // it spans 44 to 63 and the registry lands on 64.
    Bytes holder = block(1, 0x1055, {});
    appendZeros(holder, 2);
    const auto second = block(1, 0x2433, holder);
    const auto registry = block(2, 0x0002,
                                payload({listRow({31}), ownerRow(0, 0x1055, 0, 44, {}, {53}, 1, 0x2433), singleRow(44)}));
    return {.bytes = session({first, second, registry}), .registryOffset = 64};
}

std::uint32_t u32At(const Bytes& bytes, std::int64_t offset) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | std::to_integer<std::uint8_t>(bytes[static_cast<std::size_t>(offset + i)]);
    return v;
}

}  // namespace PTXRegistryRows

#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Registry/PTXRegistry.h"

namespace PTXRegistryRows {

Bytes splicedTopLevel(const Bytes& session, std::int64_t at, const Bytes& block) {
    ByteSink sink(session, {});
    sink.insert(static_cast<std::size_t>(at), block, "spliced block");
    auto out = sink.take();
    const PTXRegistry::Insertion insertion{at, static_cast<std::int64_t>(block.size())};
    // Moves addresses without inserting bytes, so it has to accompany the insertion above exactly
    // once.
    PTXRegistry::applyInsertions(out, std::span(&insertion, 1));
    // The index is built anew on the spliced bytes, because a registry behind the splice has moved
    // and the header must hold its new offset.
    const auto index = PTXStructureIndex::build(out, PTXStructureIndex::rootOffset);
    const auto registry = PTXStructureIndex::uniqueEntry(index.entries, 0x0002);
    ByteSink header(std::move(out), {});
    header.overwrite(27, ByteSink::Int::u32le, static_cast<std::uint64_t>(registry->offset), "registry offset");
    return header.take();
}

}  // namespace PTXRegistryRows
