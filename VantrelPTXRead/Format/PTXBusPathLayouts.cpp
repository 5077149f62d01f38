/*
 * Parses a catalogue block into counted lists of path rows and gives nullopt once a length, type
 * or marker does not fit. Both structs read their lists through readPass, which calls readRow for
 * each row: one demands two matching lists, the other walks as many lists as the block holds.
 * Decoding is a second stage: PTXHardwarePathLayout::init takes the layout from readPathRows and
 * goes back to the raw bytes at the offsets kept in each row header, so it needs the buffer that
 * was parsed.
 */
#include "VantrelPTXRead/Format/PTXBusPathLayouts.h"

#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/detail/PTXBytes.h"

#include <cstdio>
#include <map>

namespace bytes = detail::PTXBytes;

namespace {

using Bytes = std::span<const std::byte>;
constexpr std::uint32_t kRowLimit = 65535;

// Payload layout from D: head byte, detail byte, u32 name length, then the name at D + 6. With a
// length of 5 the row must reach at least D + 11. Bytes after the name are accepted unread here;
// decodeOutput interprets them.
std::optional<PTXBusMirrorLayout::Row> readRow(Bytes data, std::int64_t offset, std::int64_t end) {
    const auto header = PTXStructureIndex::Entry::parse(data, offset, end);
    if (!header || header->contentType != PTXContentType::busPathRow) return std::nullopt;
    const auto D = header->payloadStart;
    const auto G = header->end;
    if (G < D + 6) return std::nullopt;
    const auto L = bytes::u32(data, D + 2, "path name length");
    if (L < 1 || L > 4095 || D + 6 + L > G) return std::nullopt;
    auto name = bytes::utf8Text(bytes::take(data, D + 6, L, "path name"));
    if (!name || name->empty()) return std::nullopt;
    return PTXBusMirrorLayout::Row{*header, bytes::u8(data, D, "path head"), bytes::u8(data, D + 1, "path head detail"),
                                   std::move(*name)};
}

}  // namespace

// Rows lie back to back: each must start where the previous one ended, and one bad row drops the
// whole list. A count of 0 gives no rows and leaves next at S.
std::optional<PTXBusMirrorLayout::PassRead> PTXBusMirrorLayout::readPass(Bytes data, std::int64_t K, std::int64_t S,
                                                                         std::int64_t E) {
    if (E < K + 4 || !bytes::spans(data, K, 4)) return std::nullopt;
    const auto count = bytes::u32(data, K, "path row count");
    if (count > kRowLimit) return std::nullopt;
    PassRead pass{.countOffset = K, .next = S};
    for (std::uint32_t i = 0; i < count; ++i) {
        auto row = readRow(data, pass.next, E);
        if (!row) return std::nullopt;
        pass.next = row->header.end;
        pass.rows.push_back(std::move(*row));
    }
    return pass;
}

// Expected order: count, rows, four zeros, count, rows, four zeros, ending exactly at E. With P =
// 100 and two empty passes, the counts sit at 100 and 108, the zeros at 104 and 112, and E must be
// 116.
std::optional<PTXBusMirrorLayout> PTXBusMirrorLayout::init(Bytes data, const PTXStructureIndex::Entry& entry) {
    const auto P = entry.payloadStart;
    const auto E = entry.end;
    if (entry.contentType != PTXContentType::busPathMirrorCatalogue || E < P + 4) return std::nullopt;
    const auto first = readPass(data, P, P + 4, E);
    if (!first) return std::nullopt;
    const auto F = first->next;
    if (E < F + 8 || !bytes::allZero(data, F, 4)) return std::nullopt;
    const auto second = readPass(data, F + 4, F + 8, E);
    if (!second || second->rows.size() != first->rows.size()) return std::nullopt;
    for (std::size_t i = 0; i < first->rows.size(); ++i) {
        const auto& a = first->rows[i];
        const auto& b = second->rows[i];
        // Headers are left out because the two copies sit at different offsets. Bytes after the
        // name are not compared either.
        if (a.head != b.head || a.headDetail != b.headDetail || a.name != b.name) return std::nullopt;
    }
    const auto J = second->next;
    if (E - J != 4 || !bytes::allZero(data, J, 4)) return std::nullopt;
    return PTXBusMirrorLayout{entry, {{first->countOffset, first->rows}, {second->countOffset, second->rows}}, {J, E}};
}

std::optional<PTXBusMirrorLayout::PassRead> PTXHardwarePathLayout::readSection(Bytes data, std::int64_t countOffset,
                                                                               std::int64_t end) {
    return PTXBusMirrorLayout::readPass(data, countOffset, countOffset + 4, end);
}

std::optional<PTXHardwarePathLayout> PTXHardwarePathLayout::readPathRows(Bytes data, const PTXStructureIndex::Entry& entry) {
    if (entry.contentType != PTXContentType::busPathMirrorCatalogue) return std::nullopt;
    PTXHardwarePathLayout layout{.entry = entry};
    std::int64_t u = entry.payloadStart;
    const auto E = entry.end;
    while (u < E) {
        // Tested before the separator and the count, since four final zeros would otherwise read
        // as an empty section. The closing zeros may also be absent: the loop then ends at u == E.
        if (E - u == 4 && bytes::allZero(data, u, 4)) break;  // the closing zeros
        // A zero word here is taken as a separator, not as a count, and only one is skipped. Eight
        // zeros left before E therefore give one empty section.
        if (E - u >= 5 && bytes::allZero(data, u, 4)) u += 4;  // a separator
        const auto section = readSection(data, u, E);
        if (!section) return std::nullopt;
        layout.sections.push_back({section->countOffset, section->rows});
        if (layout.sections.size() > 256) return std::nullopt;
        u = section->next;
    }
    if (layout.sections.empty()) return std::nullopt;
    return layout;
}

// Finds the fields behind the name, whose length is read again to locate them. Counting from D, a
// 5-byte name and 2 channels give M = 11, channel numbers at 15 and 17, V = 19 and the identity at
// 30 to 37, so the row must reach 38.
std::optional<PTXHardwarePathLayout::Output> PTXHardwarePathLayout::decodeOutput(const Row& row, Bytes data) {
    const auto D = row.header.payloadStart;
    const auto G = row.header.end;
    if (!bytes::spans(data, D, 6) || !bytes::spans(data, 0, G)) return std::nullopt;
    const auto L = bytes::u32(data, D + 2, "path name length");
    const std::int64_t M = D + 6 + L;
    if (G < M + 4) return std::nullopt;
    const auto N = bytes::u32(data, M, "path channel count");
    if (N < 1 || N > 64) return std::nullopt;
    const std::int64_t V = M + 4 + 2 * static_cast<std::int64_t>(N);
    // The length test comes first so that the reads after it stay inside the row.
    if (G < V + 19 || bytes::u8(data, V + 2, "path link byte") != 1 || !bytes::allZero(data, V + 3, 4) ||
        bytes::u32(data, V + 7, "path identity tag") != 42)
        return std::nullopt;
    Output output{.name = row.name, .headDetailZero = row.headDetail == 0};
    for (std::uint32_t i = 0; i < N; ++i) output.channelIDs.push_back(bytes::u16(data, M + 4 + 2 * i, "path channel"));
    for (const auto& text : ptxHexByteStrings(bytes::take(data, V + 11, 8, "path identity"))) output.identity += text;
    return output;
}

// Rows with a head other than 1 are skipped; if none remain, the result is an empty list, not
// nullopt. A repeated identity is dropped when its other fields agree and fails the whole call
// when they differ.
std::optional<std::vector<PTXHardwarePathLayout::Output>> PTXHardwarePathLayout::init(Bytes data,
                                                                                    const PTXHardwarePathLayout& layout) {
    std::vector<Output> outputs;
    std::map<std::string, std::size_t> byIdentity;
    for (const auto& section : layout.sections)
        for (const auto& row : section.rows) {
            if (row.head != 1) continue;
            auto output = decodeOutput(row, data);
            if (!output) return std::nullopt;
            const auto known = byIdentity.find(output->identity);
            if (known == byIdentity.end()) {
                // Must precede the push: size() is still the index of the new output, and its
                // identity has not been moved away. An index stays valid when the vector grows.
                byIdentity.emplace(output->identity, outputs.size());
                outputs.push_back(std::move(*output));
                continue;
            }
            const auto& first = outputs[known->second];
            if (first.name != output->name || first.channelIDs != output->channelIDs ||
                first.headDetailZero != output->headDetailZero)
                return std::nullopt;
        }
    return outputs;
}

std::vector<std::string> ptxHexByteStrings(Bytes data) {
    std::vector<std::string> out;
    out.reserve(data.size());
    for (const auto b : data) {
        // Two digits and the terminating zero; byte 0x0A becomes "0a".
        char text[3];
        std::snprintf(text, sizeof text, "%02x", std::to_integer<unsigned>(b));
        out.emplace_back(text);
    }
    return out;
}
