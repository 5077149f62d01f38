/*
 * Walks a session's nested blocks for plug-in insert slots and turns what it finds into pack
 * entries. collect copies raw bytes into a Collected that the caller may pass on from session to
 * session; an id already in it is not replaced, so the first slot of a plug-in wins. A slot that
 * cannot be taken leaves a note and the walk goes on. templates runs after that: it returns those
 * copies and derives a vendor table and a parameter table from them, joining slot and declaration
 * through the key their ids share.
 */
#include "VantrelTemplatePackTool/PTXInsertHarvest.h"

#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Plugins/PTXInsertDeclInjector.h"
#include "VantrelPTXWrite/Plugins/PTXInsertGeneric.h"
#include "VantrelPTXWrite/Plugins/PTXPluginTables.h"

#include "VantrelCore/Platform/Base64.h"

#include <algorithm>
#include <optional>

namespace PTXInsertHarvest {
namespace {

using Bytes = std::vector<std::byte>;
using Entry = PTXStructureIndex::Entry;

constexpr std::uint16_t kSlot = 0x2616;

// Little-endian, without a bounds check of its own, so callers first make sure that four bytes lie
// at `at`. Bytes 10 02 00 00 give 0x210, which is 528.
std::uint32_t u32(std::span<const std::byte> b, std::int64_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | std::to_integer<std::uint32_t>(b[static_cast<std::size_t>(at + i)]);
    return v;
}

// Every slot block inside [start, end), depth first; a slot is not entered.
void findSlots(std::span<const std::byte> b, std::int64_t start, std::int64_t end, std::vector<Entry>& out) {
    for (std::int64_t i = start; i + 9 <= end;) {
        const auto block = Entry::parse(b, i, end);
        // Where no block parses, or the high byte of the block type is set, the scan moves on by
        // one byte, so stray data between blocks does not end the search.
        if (!block || std::to_integer<unsigned>(b[static_cast<std::size_t>(i + 2)]) != 0) {
            ++i;
            continue;
        }
        if (block->contentType == kSlot) out.push_back(*block);
        else findSlots(b, block->payloadStart, block->end, out);
        // Going on from the block's end keeps its contents, already searched by the recursion,
        // from being scanned again as siblings.
        i = block->end;
    }
}

// What collect needs to know of a slot before it can file it: the codes become the key, the two
// indices pick rows of the session's lists.
struct SlotParts {
    Bytes codes;      // 12 bytes
    Bytes chunkType;  // 4 bytes
    std::uint16_t declaration = 0;
    // 0xFFFF means that the slot names no settings record. That is a valid state, unlike a slot
    // without a settings index, which partsOf refuses.
    std::uint16_t settings = 0xFFFF;
};

std::optional<SlotParts> partsOf(std::span<const std::byte> slot) {
    const auto declaration = PTXInsertGeneric::declarationIndex(slot);
    const auto settings = PTXInsertGeneric::settingsIndex(slot);
    const auto codes = PTXInsertGeneric::chunkCodes(slot);
    const auto type = PTXInsertGeneric::chunkType(slot);
    if (!declaration || !settings || !codes || !type) return std::nullopt;
    return SlotParts{.codes = *codes, .chunkType = *type, .declaration = *declaration, .settings = *settings};
}

// The parameters a slot lists, as the AAX table records them.
std::vector<PTXAAXParamsData::Param> parametersOf(std::span<const std::byte> slot) {
    std::vector<PTXAAXParamsData::Param> out;
    const auto size = static_cast<std::int64_t>(slot.size());
    const auto list = PTXInsertGeneric::findChild(0x2614, 9, size, slot);
    // The size counts from header byte 7, so 6 is the least that holds the content type (2 bytes)
    // and the record count (4). The same rule puts the list's end at offset + 7 + size and its
    // first record at offset + 13, after the 9 header bytes and the count.
    if (!list || list->size < 6) return out;
    const auto end = list->offset + 7 + list->size;
    auto at = list->offset + 13;
    // The count is only an upper limit. The first record that does not parse or has another
    // content type ends the loop, and the parameters read before it are still returned.
    for (std::uint32_t i = 0, n = u32(slot, list->offset + 9); i < n; ++i) {
        const auto record = Entry::parse(slot, at, end);
        if (!record || record->contentType != 0x260F) break;
        // The lane block sits one byte into the record's payload, and the name follows directly
        // after its end. The lane is parsed just to find that place.
        const auto lane = Entry::parse(slot, record->payloadStart + 1, record->end);
        if (!lane) break;
        auto p = lane->end;
        // Reads a 4-byte length and that many characters, then moves `p` past them. A length over
        // 255 or one that runs past the record gives false and leaves `p` where it was.
        const auto text = [&](std::string& into) {
            if (p + 4 > record->end) return false;
            const auto n = u32(slot, p);
            if (n > 255 || p + 4 + n > record->end) return false;
            into.assign(reinterpret_cast<const char*>(slot.data() + p + 4), n);
            p += 4 + n;
            return true;
        };
        PTXAAXParamsData::Param param;
        if (!text(param.name) || p + 12 > record->end) break;
        // A fixed group of 12 bytes lies between name and id: the index in bytes 0 to 3, the kind
        // flag in byte 5, the step count in bytes 7 and 8, low byte first. Step bytes 80 01 give
        // 384.
        param.index = u32(slot, p);
        const auto kind = static_cast<std::size_t>(p + 4);
        param.kind = std::to_integer<unsigned>(slot[kind + 1]) != 0 ? "continuous" : "discrete";
        param.stepCount = std::to_integer<std::int64_t>(slot[kind + 3]) | std::to_integer<std::int64_t>(slot[kind + 4]) << 8;
        param.selectorCount = param.stepCount;
        p += 12;
        if (!text(param.id)) break;
        out.push_back(std::move(param));
        at = record->end;
    }
    return out;
}

std::string declarationName(std::span<const std::byte> row) {
    // The name's length is at byte 10 and its text at byte 14, so a shorter row has no name.
    // Checking the length against 255 before adding 14 also keeps that sum from wrapping.
    if (row.size() < 14) return {};
    const auto n = u32(row, 10);
    if (n > 255 || 14 + n > row.size()) return {};
    return {reinterpret_cast<const char*>(row.data() + 14), n};
}

// The declared output channel count: the third byte of the channel-format group after the codes.
std::int64_t declaredChannels(std::span<const std::byte> row) {
    // The 12 code bytes follow the name, and the channel-format group follows them. With a
    // 5-character name the codes start at 19, the group at 31, and the byte read is 33. A row that
    // ends sooner counts as 0 channels.
    const auto at = 14 + declarationName(row).size() + 12 + 2;
    return at < row.size() ? std::to_integer<std::int64_t>(row[at]) : 0;
}

Bytes bytesOf(const std::string& s) {
    Bytes b;
    for (char c : s) b.push_back(static_cast<std::byte>(c));
    return b;
}

// Returns null when no entry has the id. The pointer refers into `list` and holds only until that
// list grows.
const TemplatePackEntry* find(const std::vector<TemplatePackEntry>& list, const std::string& id) {
    const auto found = std::find_if(list.begin(), list.end(), [&](const auto& t) { return t.id == id; });
    return found == list.end() ? nullptr : &*found;
}

}  // namespace

void collect(std::span<const std::byte> session, const std::string& sessionName, Collected& collected) {
    const auto catalogue = PTXInsertDeclInjector::uniqueBlockOfContentType(session, 0x1018);
    const auto rows = catalogue ? PTXInsertDeclInjector::listRows(session, *catalogue, 0x1017) : std::nullopt;
    const auto list = PTXInsertDeclInjector::uniqueBlockOfContentType(session, 0x2027);
    const auto settings = list ? PTXInsertDeclInjector::listRows(session, *list, 0x2064) : std::nullopt;
    std::vector<Entry> slots;
    findSlots(session, PTXStructureIndex::rootOffset, static_cast<std::int64_t>(session.size()), slots);
    for (const auto& slot : slots) {
        // Only the slot's own bytes are passed on, so offsets found in them are relative to the
        // slot, while the entries' origins keep session offsets.
        const auto bytes = session.subspan(static_cast<std::size_t>(slot.offset), static_cast<std::size_t>(slot.end - slot.offset));
        const auto parts = partsOf(bytes);
        const auto where = "the slot at byte " + std::to_string(slot.offset) + " of " + sessionName;
        if (!parts) {
            collected.notes.push_back(where + " has no declaration index, settings index or state chunk");
            continue;
        }
        // Without a readable catalogue `rows` is empty, and each slot that got this far ends here
        // with a note.
        if (!rows || parts->declaration >= rows->size()) {
            collected.notes.push_back(where + " names declaration " + std::to_string(parts->declaration) +
                                      ", which the plug-in catalogue does not hold");
            continue;
        }
        const auto key = PTXInsertGeneric::codesKey(parts->codes);
        // Each id is checked by itself. If the first slot of a plug-in names no settings record
        // and a later one does, the slot entry stays the first one's and the settings entry comes
        // from the later.
        const auto take = [&](const std::string& id, std::int64_t start, std::int64_t end, std::uint16_t contentType) {
            if (find(collected.templates, id)) return;
            collected.templates.push_back(
                {.id = id,
                 .bytes = Bytes(session.begin() + static_cast<std::ptrdiff_t>(start), session.begin() + static_cast<std::ptrdiff_t>(end)),
                 .storage = TemplatePackStorage::base64,
                 .origin = {.session = sessionName, .offset = start, .contentType = contentType}});
        };
        const auto& row = (*rows)[parts->declaration];
        take("ptx.insert.declaration." + key, row.first, row.second, 0x1017);
        take("ptx.insert.slot." + key, slot.offset, slot.end, kSlot);
        if (parts->settings != 0xFFFF) {
            if (settings && parts->settings < settings->size()) {
                const auto& record = (*settings)[parts->settings];
                take("ptx.insert.settings." + key, record.first, record.second, 0x2064);
            } else {
                // A missing settings record does not drop the slot: its declaration and slot
                // entries are already in, and it is still counted below.
                collected.notes.push_back(where + " names settings record " + std::to_string(parts->settings) +
                                          ", which the settings list does not hold");
            }
        }
        // Counts slots, not plug-ins: one whose ids were all held already is counted too.
        ++collected.slots;
    }
}

std::vector<TemplatePackEntry> templates(const Collected& collected) {
    std::vector<TemplatePackEntry> out = collected.templates;
    std::vector<PTXGenericVendorTableData::Entry> vendor;
    PTXAAXParamsData::Table aax;
    for (const auto& t : collected.templates) {
        if (!t.id.starts_with("ptx.insert.slot.")) continue;
        const auto key = t.id.substr(std::string_view("ptx.insert.slot.").size());
        const auto* declaration = find(collected.templates, "ptx.insert.declaration." + key);
        if (!declaration) continue;
        const auto name = declarationName(declaration->bytes);
        const auto codes = PTXInsertGeneric::chunkCodes(t.bytes);
        const auto type = PTXInsertGeneric::chunkType(t.bytes);
        if (!codes || !type) continue;
        const std::string tag12(reinterpret_cast<const char*>(codes->data()), codes->size());
        const std::string chunkType(reinterpret_cast<const char*>(type->data()), type->size());
        // Entries are grouped by plug-in name, so two keys whose declarations give one name become
        // two variants of a single entry.
        auto entry = std::find_if(vendor.begin(), vendor.end(), [&](const auto& e) { return e.name == name; });
        // The insertion may move the vector's storage, so the iterator it returns replaces the old
        // one.
        if (entry == vendor.end()) entry = vendor.insert(vendor.end(), {.name = name, .variants = {}});
        entry->variants.push_back({.channels = declaredChannels(declaration->bytes),
                                   .vendor = tag12.substr(0, 4),
                                   .tag12 = tag12,
                                   .chunkType = chunkType,
                                   .makerRecordB64 = Base64::encode(declaration->bytes)});
        // The parameter list is taken once for a name, from the first slot that has it; further
        // variants add no list.
        if (std::none_of(aax.begin(), aax.end(), [&](const auto& p) { return p.first == name; }))
            aax.emplace_back(name, parametersOf(t.bytes));
    }
    // Each pass that adds a vendor entry also makes sure of a parameter entry for that name, so
    // this one test covers both tables.
    if (!vendor.empty()) {
        // Names are unique here, so sorting by name gives one definite order whatever order the
        // sessions came in. The parameter table keeps the order first met.
        std::sort(vendor.begin(), vendor.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        out.push_back({.id = std::string(PTXGenericVendorTableData::kPrefix) + "harvested",
                       .bytes = bytesOf(PTXGenericVendorTableData::encode(vendor)),
                       .storage = TemplatePackStorage::base64,
                       .origin = {.note = "the plug-ins of the sessions' insert slots"}});
        out.push_back({.id = std::string(PTXAAXParamsData::kPrefix) + "harvested",
                       .bytes = PTXAAXParamsData::encode(aax),
                       .storage = TemplatePackStorage::base64,
                       .origin = {.note = "the parameter lists of the sessions' insert slots"}});
    }
    return out;
}

}  // namespace PTXInsertHarvest
