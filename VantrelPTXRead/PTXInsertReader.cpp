/*
 * Decodes the plug-in blocks in each track's insert slots by stepping through nested blocks at
 * fixed offsets and checking the boundaries between them. readTrackInserts drives the work: it
 * finds a track's name and slots, then passes each plug-in block to decodePluginInsert. That
 * method splits the block, looks its ordinal up in the declaration catalog, copies raw byte ranges
 * and decodes the parameters. Catalog and settings rows are addressed by position, so one bad row
 * fails its whole list instead of shifting the rows after it.
 */
#include "VantrelPTXRead/PTXInsertReader.h"

#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/detail/PTXMixerBlocks.h"

#include "VantrelCore/Platform/UnicodeText.h"

#include <algorithm>

namespace PTXInsertReader {
namespace {

namespace bytes = detail::PTXBytes;
using namespace detail::PTXMixerBlocks;
using detail::PTXLocate::attempt;

// Limits declaration names, parameter names and identifiers. A longer declaration name only leaves
// the name empty, while a longer parameter name or identifier fails the parameter and so the whole
// insert.
constexpr std::int64_t kMaxTextLength = 255;

// The range is half-open, [start, end). The result owns its bytes, so an insert built from it does
// not lean on the reader's buffer.
std::vector<std::byte> copyOf(const PTXReader& reader, std::int64_t start, std::int64_t end) {
    const auto run = bytes::take(reader.sessionBytes(), start, end - start, "insert bytes");
    return {run.begin(), run.end()};
}

// An empty run passes, so an empty identifier becomes an empty id and not an opaque one.
bool isASCII(std::span<const std::byte> text) {
    return std::all_of(text.begin(), text.end(), [](std::byte b) { return std::to_integer<unsigned>(b) < 0x80; });
}

// Bytes are carried over one by one without decoding, so callers check for ASCII or UTF-8
// themselves.
std::string textOf(std::span<const std::byte> run) {
    std::string text;
    for (auto b : run) text.push_back(static_cast<char>(b));
    return text;
}

// The declaration name when it is printable UTF-8 text, else empty: the name
// only labels the plug-in for the user.
std::string declarationName(const PTXReader& reader, std::int64_t start, std::int64_t length) {
    // An unusable length gives an empty name and no failure, which keeps the row in the catalog
    // and the ordinals after it correct.
    if (length <= 0 || length > kMaxTextLength) return {};
    const auto run = bytes::take(reader.sessionBytes(), start, length, "declaration name");
    const auto text = textOf(run);
    // The unsigned cast matters where char is signed: UTF-8 bytes from 0x80 up would otherwise
    // compare as negative and be taken for control characters.
    const bool printable = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x20; });
    return printable && UnicodeText::isValidUTF8(text) ? text : std::string();
}

// One declaration row: the plug-in's name and its declared input and output channel counts.
Declaration declarationRow(const PTXReader& reader, const BlockHeader& row, std::int64_t catalogEnd) {
    // The payload opens with one byte and a u32 name length, so five bytes must fit before the
    // length is read.
    require(row.contentType == PTXContentType::insertDeclaration && row.end <= catalogEnd &&
                row.payloadStart + 5 <= row.end,
            row.offset, "row");
    const auto length = static_cast<std::int64_t>(u32(reader, row.payloadStart + 1, "declaration name length"));
    // T is the first byte after the name, and the channel counts sit at fixed distances from it.
    // With payloadStart 100 and a 6-byte name, T is 111, the inputs are at 123 and the outputs at
    // 125, each followed by its mirror byte.
    const auto T = row.payloadStart + 5 + length;
    require(T + 19 <= row.end, row.offset, "name");
    const auto A = u8(reader, T + 12, "declared inputs");
    const auto M1 = u8(reader, T + 13, "first mirror");
    const auto B = u8(reader, T + 14, "declared outputs");
    const auto M2 = u8(reader, T + 15, "second mirror");
    // The block type decides the tail. Type 4 ends at T + 19 with nothing more to compare; types 6
    // and 9 add a second counted run and a copy of the channel data.
    if (row.blockType == 4) {
        require(row.end == T + 19, row.offset, "revision 4 end");
    } else {
        require(row.blockType == 6 || row.blockType == 9, row.offset, "revision");
        require(T + 23 <= row.end, row.offset, "second length");
        // E is the end of the second counted run. With a second length of 5, E is T + 28, so a
        // type 6 row must end at T + 30 and a type 9 row at T + 40.
        const auto E = T + 23 + static_cast<std::int64_t>(u32(reader, T + 19, "second length"));
        // Type 6 repeats the two mirror bytes, whereas type 9 repeats the counts themselves as u32
        // values after four bytes that are not checked.
        if (row.blockType == 6)
            require(row.end == E + 2 && u8(reader, E, "mirror") == M1 && u8(reader, E + 1, "mirror") == M2, E, "mirrors");
        else
            require(row.end == E + 12 && u32(reader, E + 4, "inputs copy") == A && u32(reader, E + 8, "outputs copy") == B, E,
                    "copies");
    }
    return {.name = declarationName(reader, row.payloadStart + 5, length),
            .inputs = A,
            .outputs = B,
            .offset = row.offset,
            .end = row.end};
}

// Reads a lane as (position, value) pairs in stored order. A lane with no breakpoints is valid and
// gives an empty list.
std::vector<std::pair<std::int64_t, std::int64_t>> laneBreakpoints(const PTXReader& reader, const BlockHeader& lane) {
    const auto P = lane.payloadStart;
    require(P + 24 <= lane.end, lane.offset, "lane header");
    const auto K = static_cast<std::int64_t>(u16(reader, P + 10, "breakpoint count"));
    // The lane must hold exactly 22 header bytes, 8 bytes per breakpoint and 2 closing bytes. For
    // K = 3 that means it ends at P + 48.
    require(K <= (lane.end - (P + 22) - 2) / 8 && lane.end == P + 22 + 8 * K + 2, lane.offset, "lane size");
    std::vector<std::pair<std::int64_t, std::int64_t>> points;
    for (std::int64_t k = 0; k < K; ++k) {
        const auto at = P + 22 + 8 * k;
        // The position stays unsigned but the value is signed: stored bytes of 0xFFFFFFFF give
        // 4294967295 as a position and -1 as a value.
        points.emplace_back(u32(reader, at, "breakpoint"),
                            static_cast<std::int32_t>(u32(reader, at + 4, "breakpoint value")));
    }
    return points;
}

}  // namespace

std::optional<DeclarationCatalog> readInsertDeclarationCatalog(const PTXReader& reader) {
    static const std::string kFault =
        "Invalid PTX insert declaration catalog: count, row revision, channel mirrors or declared boundaries are unsupported.";
    // Serves only the diagnostic. Taking the first catalog entry here gives the message a byte
    // offset even when the lookup below fails because there are several catalogs; with none it
    // stays 0.
    std::int64_t offset = 0;
    if (reader.structureIndex()) {
        for (const auto& entry : reader.structureIndex()->entries)
            if (entry.contentType == PTXContentType::insertDeclarationCatalog) {
                offset = entry.offset;
                break;
            }
    }
    return orDiagnostic(reader, "insert declaration catalog", offset, kFault, [&]() -> std::optional<DeclarationCatalog> {
        require(reader.structureIndex().has_value(), 0, "no index");
        const auto entry = PTXStructureIndex::uniqueEntry(reader.structureIndex()->entries,
                                                          PTXContentType::insertDeclarationCatalog);
        require(entry.has_value(), 0, "no single catalog");
        const auto P = entry->payloadStart;
        const auto E = entry->end;
        require(P + 4 <= E && E <= sessionEnd(reader), entry->offset, "payload");
        const auto count = static_cast<std::int64_t>(u32(reader, P, "declaration count"));
        // Each row is taken to need at least 9 bytes, so a corrupt count is refused before the
        // loop starts. A payload of 100 bytes allows at most 10 rows.
        require(count <= (E - P - 4) / 9, P, "count");
        DeclarationCatalog catalog;
        std::int64_t p = P + 4;
        // Rows lie back to back, each starting where the last one ended. The order of the pushes
        // is what makes a vector index equal to a declaration ordinal.
        for (std::int64_t i = 0; i < count; ++i) {
            const auto row = reader.blockHeader(p);
            require(row.has_value() && row->size >= 2, p, "row header");
            catalog.push_back(declarationRow(reader, *row, E));
            p = row->end;
        }
        // Leftover bytes mean the count and the rows disagree, so the catalog is refused. An empty
        // catalog passes only when the payload is just its count.
        require(p == E, p, "catalog end");
        return catalog;
    });
}

// Leaves no diagnostic of its own, since settings are optional: without them decodePluginInsert
// still builds the insert and only ptSettingsEntry stays unset.
std::optional<SettingsRecords> readPluginSettingsRecords(const PTXReader& reader) {
    constexpr std::uint16_t kSettingsList = 0x2027;
    constexpr std::uint16_t kSettingsRecord = 0x2064;
    if (!reader.structureIndex()) return std::nullopt;
    const auto entry = PTXStructureIndex::uniqueEntry(reader.structureIndex()->entries, kSettingsList);
    if (!entry) return std::nullopt;
    return attempt([&]() {
        const auto P = entry->payloadStart;
        require(P + 4 <= entry->end && entry->end <= sessionEnd(reader), entry->offset, "settings list");
        const auto count = static_cast<std::int64_t>(u32(reader, P, "settings record count"));
        require(count <= (entry->end - P - 4) / 9, P, "count");
        SettingsRecords records;
        std::int64_t p = P + 4;
        for (std::int64_t i = 0; i < count; ++i) {
            const auto row = blockWithin(reader, p, entry->end, kSettingsRecord, "settings record");
            // Keeps only the byte range; the record's contents are copied later, and only for an
            // insert that points at it.
            records.emplace_back(row.offset, row.end);
            p = row.end;
        }
        require(p == entry->end, p, "settings list end");
        return records;
    });
}

// Follows the nesting in order: the descriptor holds the reference, then the state with the
// identity inside it; after the descriptor come the bypass byte and the parameter list. Each start
// depends on the block found before it, so the steps cannot be reordered.
std::optional<PluginInsertParts> splitPluginInsert(const PTXReader& reader, const BlockHeader& insert) {
    return attempt([&]() {
        require(insert.contentType == PTXContentType::pluginInsert && insert.end <= sessionEnd(reader), insert.offset, "insert");
        PluginInsertParts parts;
        parts.descriptor = blockWithin(reader, insert.payloadStart, insert.end, PTXContentType::pluginDescriptor, "descriptor");
        parts.declarationReference = blockWithin(reader, parts.descriptor.payloadStart, parts.descriptor.end,
                                                 PTXContentType::declarationReference, "reference");
        const auto& reference = parts.declarationReference;
        // The high byte must be 0, so an accepted ordinal is at most 255.
        require(reference.size == 2 && reference.payloadStart + 2 <= parts.descriptor.end &&
                    u8(reader, reference.payloadStart + 1, "ordinal high byte") == 0,
                reference.offset, "ordinal");
        parts.state = blockWithin(reader, reference.payloadStart + 2, parts.descriptor.end, PTXContentType::pluginState, "state");
        require(parts.state.end == parts.descriptor.end, parts.state.offset, "state end");
        // The identity starts two bytes into the state's payload, after the settings index that
        // decodePluginInsert reads from there.
        parts.identity = blockWithin(reader, parts.state.payloadStart + 2, parts.descriptor.end, PTXContentType::pluginIdentity,
                                     "identity");
        // The bypass byte lies just past the descriptor, outside it. A value other than 0 or 1 is
        // treated as a layout mismatch, not as true.
        const auto bypass = u8(reader, parts.descriptor.end, "bypass");
        require(bypass <= 1, parts.descriptor.end, "bypass");
        parts.bypassed = bypass == 1;
        parts.parameterList = blockWithin(reader, parts.descriptor.end + 1, insert.end, PTXContentType::insertParameterList,
                                          "parameters");
        require(parts.parameterList.end == insert.end, parts.parameterList.offset, "parameters end");
        return parts;
    });
}

// Returns block headers only and decodes nothing. The list must be filled exactly by its counted
// rows, and a count of 0 gives an empty list, not a failure.
std::optional<std::vector<BlockHeader>> readInsertParameterRows(const PTXReader& reader, const BlockHeader& list) {
    return attempt([&]() {
        const auto P = list.payloadStart;
        require(P + 4 <= list.end, list.offset, "count");
        const auto count = static_cast<std::int64_t>(u32(reader, P, "parameter count"));
        require(count <= (list.end - P - 4) / 9, P, "count");
        std::vector<BlockHeader> rows;
        std::int64_t p = P + 4;
        for (std::int64_t i = 0; i < count; ++i) {
            rows.push_back(blockWithin(reader, p, list.end, PTXContentType::insertParameter, "parameter"));
            p = rows.back().end;
        }
        require(p == list.end, p, "list end");
        return rows;
    });
}

// A parameter is a version byte, a lane block, a counted name, the index with its flags, and a
// counted identifier. Each part is located from the end of the one before it.
std::optional<QRBInsertParam> decodeInsertParameter(const PTXReader& reader, const BlockHeader& parameter) {
    return attempt([&]() {
        const auto P = parameter.payloadStart;
        require(P + 1 < parameter.end && u8(reader, P, "parameter version") == 1, P, "version");
        const auto lane = blockWithin(reader, P + 1, parameter.end, PTXContentType::parameterLane, "lane");
        const auto nameLength = static_cast<std::int64_t>(u32(reader, lane.end, "parameter name length"));
        require(nameLength <= kMaxTextLength && lane.end + 4 + nameLength <= parameter.end, lane.end, "name");
        const auto name = bytes::take(reader.sessionBytes(), lane.end + 4, nameLength, "parameter name");
        require(isASCII(name), lane.end + 4, "name is not ASCII");
        const auto indexAt = lane.end + 4 + nameLength;
        // Sixteen bytes must fit here: the u32 index, eight flag bytes and the u32 identifier
        // length. With indexAt 200, the continuous flag is at 205, the identifier length at 212
        // and the identifier at 216.
        require(indexAt + 4 + 8 + 4 <= parameter.end, indexAt, "index and flags");
        const auto index = u32(reader, indexAt, "parameter index");
        const bool continuous = u8(reader, indexAt + 5, "continuous flag") != 0;
        const auto idAt = indexAt + 12;
        const auto idLength = static_cast<std::int64_t>(u32(reader, idAt, "identifier length"));
        // The identifier has to close the block exactly, which confirms that the lengths before it
        // were read from the right places.
        require(idLength <= kMaxTextLength && idAt + 4 + idLength == parameter.end, idAt, "identifier");
        const auto identifier = bytes::take(reader.sessionBytes(), idAt + 4, idLength, "identifier");
        QRBInsertParam param{.index = index, .name = textOf(name), .isContinuous = continuous};
        // An ASCII identifier is used as it stands. Other bytes get a key made by identityKey as
        // id, and the exact bytes are kept in opaqueID.
        if (isASCII(identifier)) {
            param.id = textOf(identifier);
        } else {
            param.id = PTXMixerReader::identityKey(identifier);
            param.opaqueID = std::vector<std::byte>(identifier.begin(), identifier.end());
        }
        // A malformed lane fails the whole parameter here, although the name and identifier were
        // already read.
        param.points = laneBreakpoints(reader, lane);
        return param;
    });
}

// A code that does not fit or has a byte outside 32 to 127 gives nothing as a whole. The caller
// keeps the insert and leaves that code unset.
std::optional<std::string> readPluginCode(const PTXReader& reader, std::int64_t k, const BlockHeader& identity) {
    const auto at = identity.payloadStart + 16 + k;
    if (at + 4 > identity.end || !bytes::spans(reader.sessionBytes(), at, 4)) return std::nullopt;
    const auto code = bytes::take(reader.sessionBytes(), at, 4, "plug-in code");
    for (auto b : code)
        if (std::to_integer<unsigned>(b) < 32 || std::to_integer<unsigned>(b) > 127) return std::nullopt;
    return textOf(code);
}

std::optional<QRBInsert> decodePluginInsert(const PTXReader& reader, std::int64_t slot, const BlockHeader& insert,
                                            const DeclarationCatalog& catalog, const SettingsRecords* settings) {
    const auto parts = splitPluginInsert(reader, insert);
    if (!parts) return std::nullopt;
    const auto rows = readInsertParameterRows(reader, parts->parameterList);
    if (!rows) return std::nullopt;
    const auto ordinalAt = parts->declarationReference.payloadStart;
    const auto ordinal = u16(reader, ordinalAt, "declaration ordinal");
    // Ordinals count from 0, so a catalog of 3 rows accepts 0 to 2.
    if (ordinal >= catalog.size()) {
        reader.noteDiagnostic({"insert declaration reference", ordinalAt,
                               "Invalid PTX insert declaration reference at byte " + std::to_string(ordinalAt) + ": ordinal " +
                                   std::to_string(ordinal) + " is outside the catalog."});
        return std::nullopt;
    }
    QRBInsert result{.slot = slot, .name = catalog[ordinal].name, .bypassed = parts->bypassed};
    result.declaredInputChannels = catalog[ordinal].inputs;
    result.declaredOutputChannels = catalog[ordinal].outputs;
    // Copies the whole block from its offset, whereas the state below is copied from its payload
    // start and so begins with the settings index.
    result.ptSlotBody = copyOf(reader, insert.offset, insert.end);
    // A declaration with an empty byte range, as a default-built one has, leaves ptMakerRecord
    // unset.
    if (catalog[ordinal].end > catalog[ordinal].offset)
        result.ptMakerRecord = copyOf(reader, catalog[ordinal].offset, catalog[ordinal].end);
    if (settings && parts->state.payloadStart + 2 <= parts->state.end) {
        const auto index = u16(reader, parts->state.payloadStart, "settings index");
        // An index beyond the settings list is tolerated and leaves the entry unset.
        if (index < settings->size()) result.ptSettingsEntry = copyOf(reader, (*settings)[index].first, (*settings)[index].second);
    }
    result.state = copyOf(reader, parts->state.payloadStart, parts->state.end);
    result.makerCode = readPluginCode(reader, 0, parts->identity);
    result.productCode = readPluginCode(reader, 4, parts->identity);
    result.typeCode = readPluginCode(reader, 8, parts->identity);
    for (const auto& row : *rows) {
        auto param = decodeInsertParameter(reader, row);
        // One undecodable parameter drops the insert, so a result never carries a partial
        // parameter list.
        if (!param) return std::nullopt;
        result.params.push_back(std::move(*param));
    }
    // Orders parameters by their stored index; equal indexes keep their file order.
    std::stable_sort(result.params.begin(), result.params.end(),
                     [](const QRBInsertParam& a, const QRBInsertParam& b) { return a.index < b.index; });
    return result;
}

std::map<std::string, std::vector<QRBInsert>> readTrackInserts(const PTXReader& reader,
                                                               const PTXMixerReader::RoutingContext& context) {
    std::map<std::string, std::vector<QRBInsert>> result;
    // The outer optional tells whether a read was tried, the inner one whether it worked. A failed
    // catalog is therefore remembered and not read again for each slot.
    std::optional<std::optional<DeclarationCatalog>> catalog;  // read once, when the first plug-in needs it
    std::optional<std::optional<SettingsRecords>> settings;
    for (const auto& track : context.trackRefs) {
        const auto name = PTXMixerReader::trackNameAt(reader, context.trackNamesByIdentity, track.start, track.end);
        if (!name) continue;
        const auto slots = PTXMixerReader::readInsertSlots(reader, track.start, track.end);
        if (!slots) continue;
        std::vector<QRBInsert> inserts;
        // The position in the slot list becomes the slot number, and skipped slots still count:
        // plug-ins at positions 0 and 3 keep slots 0 and 3.
        for (std::size_t slot = 0; slot < slots->size(); ++slot) {
            auto block = (*slots)[slot];
            if (block.contentType == PTXContentType::insertSlot) continue;
            // A wrapped insert has its plug-in block at the start of its payload. Replacing the
            // block here means the copied slot body leaves the wrapper out.
            if (block.contentType == PTXContentType::wrappedPluginInsert) block = *reader.blockHeader(block.payloadStart);
            if (!catalog) catalog = readInsertDeclarationCatalog(reader);
            if (!*catalog) continue;
            if (!settings) settings = readPluginSettingsRecords(reader);
            if (auto insert = decodePluginInsert(reader, static_cast<std::int64_t>(slot), block, **catalog,
                                                 *settings ? &**settings : nullptr))
                inserts.push_back(std::move(*insert));
        }
        if (!inserts.empty()) result[*name] = std::move(inserts);
    }
    return result;
}

std::vector<QRBInsert> sortInsertsBySlot(std::vector<QRBInsert> inserts) {
    std::stable_sort(inserts.begin(), inserts.end(), [](const QRBInsert& a, const QRBInsert& b) { return a.slot < b.slot; });
    return inserts;
}

// Runs in two phases over the slot order, before and after the widening insert. 1->1, 1->2, 2->2
// gives true; an empty chain or one of only 1->1 inserts gives false, and so does a second 1->2.
bool isMonoToStereoInsertChain(const std::vector<QRBInsert>& inserts) {
    const auto sorted = sortInsertsBySlot(inserts);
    const auto declares = [](const QRBInsert& insert, std::int64_t in, std::int64_t out) {
        return insert.declaredInputChannels == in && insert.declaredOutputChannels == out;
    };
    bool stereo = false;
    for (const auto& insert : sorted) {
        if (!stereo) {
            if (declares(insert, 1, 1)) continue;
            if (!declares(insert, 1, 2)) return false;
            stereo = true;
        } else if (!declares(insert, 1, 1) && !declares(insert, 2, 2)) {
            return false;
        }
    }
    return stereo;
}

}  // namespace PTXInsertReader
