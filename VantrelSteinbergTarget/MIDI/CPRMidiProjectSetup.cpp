/*
 * Carries a fixed group of MIDI records from the Arrangement record list of one project into
 * another, together with the mixer's unit attributes and the lower zone of the window layouts.
 * Harvesting cuts these out of a saved project, a template pack entry stores them as one run of
 * bytes with named sites, and reading the entry cuts them apart again. A build then splices in
 * what its project lacks: first the records, with a new parse after each since positions move,
 * then the mixer and layout pieces. Words that refer to the document's declaration depend on the
 * file, so their offsets are noted at harvest and their values computed at writing.
 */
#include "VantrelSteinbergTarget/MIDI/CPRMidiProjectSetup.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"
#include "VantrelSteinbergTarget/Tree/CPRTrackTree.h"

#include <algorithm>
#include <array>
#include <functional>

namespace CPRMidiProjectSetup {
namespace {

using Bytes = std::vector<std::byte>;

// The records of the set-up: tag and class as every full Cubase saves them. The
// visibility configurations are found by class (Cubase 8.5 tags them "ctVT").
struct Wanted {
    std::string_view key;  // the pack entry's site naming the block
    std::string_view tag;
    std::string_view className;
};
constexpr std::string_view kColourSetTag = "oCEN";
constexpr std::string_view kEventColourSetTag = "oCvE";
// Rows with the same key are stored as one block of the pack entry, and fromPackEntry tells their
// records apart by tag. An empty tag accepts whatever tag stands there, so such a row needs a key
// of its own.
constexpr std::array<Wanted, 5> kWanted = {{
    {"PINSTRUMENTPOOL_BLOCK", "IMpl", "PInstrumentPool"},
    {"MIDI_PROJECT_SETUP_BLOCK", "SACM", "PControllerAutomationSetup"},
    {"MIDI_PROJECT_SETUP_BLOCK", "SANS", "PSnaMidiSetup"},
    {"T_VIS", "", "VisibilityConfigurations"},
    {"UCOLORSET_NE_BLOCK", kColourSetTag, "UColorSet"},
}};
constexpr std::string_view kDocumentReferences = "MIDI_PROJECT_SETUP_GDOC_OFFSETS";
constexpr std::string_view kColourDeclaration = "OCEN_UCOLORSET_DECL_REL";
// Where a record's inline declaration begins: after its tag and its u16 type.
constexpr std::int64_t kDeclarationAt = 6;

std::string tagOf(const std::array<std::byte, 4>& tag) { return std::string(reinterpret_cast<const char*>(tag.data()), 4); }

// Tag order of the record list, compared as unsigned bytes because plain char may be signed.
// Capitals come before small letters: "IMpl" < "SACM" < "SANS" < "ctVT" < "oCEN" < "oCvE", which
// puts the colour set in front of the event colour set.
bool tagBefore(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
}

CPRArrangeRecords recordsOf(const CPRParsedFile& parsed) {
    // The count word stands directly behind the list owner's payload, and the records follow it.
    // Inserting a record therefore leaves this position valid.
    CPRArrangeRecords list{.countPosition = parsed.arrangement.listOwner.payloadEnd};
    list.count = readUInt32BE(parsed.data, list.countPosition);
    for (const auto& span : parsed.arrangementRecords) {
        CPRArrangeRecord record{.start = span.recordStart, .tag = tagOf(span.tag), .end = span.recordEnd};
        if (span.isScalar) {
            record.kind = "scalar";
        } else if (span.referenceTarget) {
            record.kind = "bref";
            // The class of a referring record comes from the declaration its word points to. When
            // that offset is unknown the class stays unset, so the record satisfies no search by
            // class.
            if (const auto found = parsed.classesByOffset.find(*span.referenceTarget); found != parsed.classesByOffset.end())
                record.className = found->second.className;
        } else {
            record.kind = "decl";
            // Searched from the back, since base classes are declared before the object's own
            // class: the last full declaration names the record.
            for (auto it = span.declarations.rbegin(); it != span.declarations.rend() && !record.className; ++it)
                if (it->isFull) record.className = it->className;
        }
        list.records.push_back(std::move(record));
    }
    return list;
}

// The length of the inline declaration of `name` at `at` (a class with a size of its own:
// FF FF FF FF, u32 n, the name of n bytes with its NUL, u16), read by the object index's rule.
std::int64_t declarationHeaderLength(std::span<const std::byte> bytes, std::int64_t at, std::string_view name) {
    const auto declaration = CPRObjectIndex::declarationAt(bytes, at);
    if (!declaration || declaration->base) throw CPRError(CPRError::Kind::malformed, "no inline declaration of " + std::string(name), at);
    if (CPRObjectIndex::declaredName(bytes, *declaration) != name || declaration->sizeField > static_cast<std::int64_t>(bytes.size()))
        throw CPRError(CPRError::Kind::malformed, "the inline declaration is not of " + std::string(name), at);
    // The size field follows the header directly, so its distance from the marker is the header's
    // length. For PSnaMidiSetup (13 letters) that is 4 + 4 + 14 + 2 = 24 bytes.
    return declaration->sizeField - at;
}

// The end of the record at `at` that declares `name` inline: tag, u16 type, the
// declaration header, u32 size s and s bytes.
std::int64_t declaringRecordEnd(std::span<const std::byte> bytes, std::int64_t at, std::string_view name) {
    // Worked out from the bytes alone, so it serves both a whole project and a pack block. A
    // PSnaMidiSetup record at 0 has its declaration at 6 and its size field at 6 + 24 = 30; a size
    // of 100 then gives the end 30 + 4 + 100 = 134.
    const auto header = declarationHeaderLength(bytes, at + kDeclarationAt, name);
    const auto sizeField = at + kDeclarationAt + header;
    if (sizeField + 4 > static_cast<std::int64_t>(bytes.size())) throw CPRError(CPRError::Kind::malformed, "record of " + std::string(name) + " is cut short", at);
    const auto end = sizeField + 4 + static_cast<std::int64_t>(readUInt32BE(bytes, sizeField));
    if (end > static_cast<std::int64_t>(bytes.size())) throw CPRError(CPRError::Kind::malformed, "record of " + std::string(name) + " runs past its bytes", at);
    return end;
}

// The top bit marks the word as a reference and the low 31 bits hold the distance from the
// archive's base, so the distance must lie in 0 to 0x7FFFFFFF. A declaration at 1088 with the base
// at 64 gives 0x80000400.
std::uint32_t referenceWord(std::int64_t declaration, std::int64_t origin) {
    return 0x80000000u | static_cast<std::uint32_t>(declaration - origin);
}

std::int64_t documentDeclaration(const CPRParsedFile& parsed) {
    const auto found = parsed.classesByName.find("GDocument");
    if (found == parsed.classesByName.end()) throw CPRError(CPRError::Kind::malformed, "base lacks a GDocument decl", 0);
    return found->second.declarationOffset;
}

bool isColourSet(const CPRMidiSetupRecord& record) { return record.tag == kColourSetTag; }

// Both class and tag have to fit, except that a row without a tag goes by class alone. A record
// that fits no row has no block to be stored in, hence the throw.
const Wanted& wantedOf(const CPRMidiSetupRecord& record) {
    for (const auto& wanted : kWanted)
        if (wanted.className == record.className && (wanted.tag.empty() || wanted.tag == record.tag)) return wanted;
    throw CPRError(CPRError::Kind::malformed, "record '" + record.tag + "' of " + record.className + " is no record of the MIDI set-up", 0);
}

// One attribute of a list: where it starts and ends, and its name.
struct PlacedAttribute {
    std::string name;
    std::int64_t start = 0;
    std::int64_t end = 0;
};

std::vector<std::byte> wire(std::string_view bytes) {
    return std::vector<std::byte>(reinterpret_cast<const std::byte*>(bytes.data()),
                                  reinterpret_cast<const std::byte*>(bytes.data()) + bytes.size());
}

// The position just past `pattern` in [from, to), or none.
std::optional<std::int64_t> after(std::span<const std::byte> bytes, std::int64_t from, std::int64_t to,
                                  const std::vector<std::byte>& pattern) {
    // The match must lie wholly inside the range, and the first one wins. The result is an offset
    // into the whole span, not into the range.
    const auto begin = bytes.begin() + from;
    const auto end = bytes.begin() + to;
    const auto found = std::search(begin, end, pattern.begin(), pattern.end());
    if (found == end) return std::nullopt;
    return static_cast<std::int64_t>(found - bytes.begin()) + static_cast<std::int64_t>(pattern.size());
}

// The name wire of a list attribute and its type word: u32 length, the name and its NUL,
// then 00 02 00 06 (a list of attributes) or 00 02 00 05 (a list of attribute lists).
std::vector<std::byte> listHead(std::string_view name, bool ofLists) {
    // Fills just the lowest byte of the big-endian length, which holds for names of up to 254
    // letters. "Mixer" gives 00 00 00 06, the five letters, 00, then 00 02 00 06: 14 bytes.
    std::string text(4, '\0');
    text[3] = static_cast<char>(name.size() + 1);
    text += name;
    // The explicit length is needed because the text begins with a NUL: this is the name's
    // terminator followed by the first three bytes of the type word.
    text += std::string("\0\0\x02\0", 4);
    text += ofLists ? '\x05' : '\x06';
    return wire(text);
}

// The mixer's list in the Devices chunk: its count's position and its children.
struct MixerList {
    std::int64_t countPosition = 0;
    std::vector<PlacedAttribute> children;
};

std::optional<MixerList> mixerList(std::span<const std::byte> bytes) {
    const auto [from, to] = CPRTrackTree::topLevelChunkRange(bytes, "Devices");
    const auto head = after(bytes, from, to, listHead("Mixer", false));
    // The pattern ends where the count begins, so the found position is the count's own. The count
    // word must still fit the chunk before it is read.
    if (!head || *head + 4 > to) return std::nullopt;
    MixerList list{.countPosition = *head};
    auto at = *head + 4;
    for (std::uint32_t i = 0, n = readUInt32BE(bytes, *head); i < n; ++i) {
        const auto read = FAttributes::readFAAttribute(bytes, at);
        // Start and end are kept along with the name so that a child can be copied byte for byte
        // or serve as an insertion point.
        list.children.push_back({read.value.name, at, read.next});
        at = read.next;
    }
    return list;
}

// The zones of a layout chunk's content: the count's position and each item (a u32
// attribute count and the attributes) with its zone identifier.
struct ZoneList {
    std::int64_t countPosition = 0;
    std::vector<PlacedAttribute> items;  // name: the item's "Zone-identifier"
};

std::optional<ZoneList> zoneList(std::span<const std::byte> bytes, std::int64_t from, std::int64_t to) {
    // The name "item:content" with its NUL is part of the pattern, so a "Zones" list that does not
    // directly follow that text is passed over. The 13 counts the NUL, which a view made from the
    // bare literal would drop.
    auto anchor = wire(std::string_view("item:content\0", 13));
    const auto zones = listHead("Zones", true);
    anchor.insert(anchor.end(), zones.begin(), zones.end());
    const auto head = after(bytes, from, to, anchor);
    if (!head || *head + 4 > to) return std::nullopt;
    ZoneList list{.countPosition = *head};
    auto at = *head + 4;
    for (std::uint32_t i = 0, n = readUInt32BE(bytes, *head); i < n; ++i) {
        const auto read = FAttributes::readFAAttributes(bytes, at + 4, readUInt32BE(bytes, at));
        std::string identifier;
        // An item without the attribute, or with one that is not text, keeps an empty name. It
        // stays in the list, because the number of items is later written back as the count.
        if (const auto value = FAttributes::lookupFAAttributeValue(read.value, "Zone-identifier"))
            if (const auto* text = std::get_if<FAString>(&value->value)) identifier = text->text;
        // The start is the item's own attribute count, not its first attribute, so the range from
        // start to end is a complete item that can be placed in another list.
        list.items.push_back({identifier, at, read.next});
        at = read.next;
    }
    return list;
}

constexpr std::string_view kLowerZone = "item:lowerzone";
constexpr std::array<std::string_view, 2> kLayoutChunks = {"WindowLayouts", "ProjectLayouts"};

// The lookup reports failure by throwing; this turns a CPRError into false so that a project
// without one of the layout chunks is passed over instead of ending the build.
bool holdsChunk(std::span<const std::byte> bytes, std::string_view name) {
    try {
        (void)CPRTrackTree::topLevelChunkRange(bytes, name);
        return true;
    } catch (const CPRError&) {
        return false;
    }
}

}  // namespace

CPRArrangeRecords readArrangeRecords(std::span<const std::byte> project) {
    return recordsOf(CPRParsedArchive::parseCPRArchive(project));
}

CPRMidiSetupData harvestMidiSetup(std::span<const std::byte> project) {
    const auto parsed = CPRParsedArchive::parseCPRArchive(project);
    const auto list = recordsOf(parsed);
    // The exact word this project uses to refer to its GDocument declaration. It holds a distance
    // within this file, so it would point elsewhere in another one.
    const auto documentWord = referenceWord(documentDeclaration(parsed), parsed.geometry.archiveBase);
    CPRMidiSetupData data;
    for (const auto& wanted : kWanted) {
        // A record that merely refers to its class does not qualify: its bytes would name a
        // declaration that stays behind in the source project.
        const auto found = std::find_if(list.records.begin(), list.records.end(), [&](const CPRArrangeRecord& r) {
            return r.kind == "decl" && r.className == wanted.className && (wanted.tag.empty() || r.tag == wanted.tag);
        });
        if (found == list.records.end())
            throw CPRError(CPRError::Kind::malformed, "the project's record list holds no " + (wanted.tag.empty() ? std::string() : "'" + std::string(wanted.tag) + "' ") +
                 "record declaring " + std::string(wanted.className), 0);
        // The pack holds no object index, so fromPackEntry has to find record ends with this same
        // calculation. Comparing it with the parsed end here makes a record that could not be cut
        // out again fail at harvest.
        if (declaringRecordEnd(project, found->start, wanted.className) != found->end)
            throw CPRError(CPRError::Kind::malformed, "the '" + found->tag + "' record does not end where its declaration of " + std::string(wanted.className) + " says",
                 found->start);
        CPRMidiSetupRecord record{.tag = found->tag, .className = std::string(wanted.className),
                                  .bytes = Bytes(project.begin() + found->start, project.begin() + found->end)};
        // Tried at each byte offset, since the words need not be aligned. The offsets count from
        // the record's first byte and are the places writeMidiProjectSetup fills in again.
        if (wanted.key == "MIDI_PROJECT_SETUP_BLOCK")
            for (std::int64_t i = 0; i + 4 <= static_cast<std::int64_t>(record.bytes.size()); ++i)
                if (readUInt32BE(record.bytes, i) == documentWord) record.documentReferences.push_back(i);
        data.records.push_back(std::move(record));
    }
    // toPackEntry grows one site over records with the same key, which needs them side by side, as
    // "SACM" and "SANS" are in tag order.
    std::stable_sort(data.records.begin(), data.records.end(),
                     [](const CPRMidiSetupRecord& a, const CPRMidiSetupRecord& b) { return tagBefore(a.tag, b.tag); });
    if (const auto mixer = mixerList(project)) {
        const auto units = std::find_if(mixer->children.begin(), mixer->children.end(),
                                        [](const PlacedAttribute& a) { return a.name == "UnitsVersion"; });
        // The two attributes are taken as one run of bytes, so they must be direct neighbours in
        // this order. Otherwise mixerUnits stays empty, which is no error here, unlike a missing
        // record.
        if (units != mixer->children.end() && units + 1 != mixer->children.end() && (units + 1)->name == "unitAttr")
            data.mixerUnits.assign(project.begin() + units->start, project.begin() + (units + 1)->end);
    }
    // The lower zone is read from "WindowLayouts" alone, but the writer puts the same item into
    // both layout chunks. Without such an item lowerZone stays empty.
    const auto [from, to] = CPRTrackTree::topLevelChunkRange(project, kLayoutChunks[0]);
    if (const auto zones = zoneList(project, from, to))
        for (const auto& item : zones->items)
            if (item.name == kLowerZone) {
                data.lowerZone.assign(project.begin() + item.start, project.begin() + item.end);
                break;
            }
    return data;
}

TemplatePackEntry toPackEntry(const CPRMidiSetupData& data, std::string_view sourceName) {
    TemplatePackEntry entry{.id = std::string(kMidiDataId), .storage = TemplatePackStorage::zlibBase64};
    for (const auto& record : data.records) {
        const auto& key = std::string(wantedOf(record).key);
        const auto at = static_cast<std::int64_t>(entry.bytes.size());
        auto& site = entry.sites[key];
        // The first record of a key fixes where the block starts; later ones just lengthen it.
        // With "SACM" of 100 bytes at 40 the site is {40, 100}, and "SANS" of 60 bytes at 140
        // makes it {40, 160}.
        if (site.empty()) site = {at, 0};
        site[1] += static_cast<std::int64_t>(record.bytes.size());
        // Offsets are stored relative to the block, not to the record. In the example above,
        // offset 12 of "SANS" becomes 140 - 40 + 12 = 112.
        for (const auto offset : record.documentReferences) entry.sites[std::string(kDocumentReferences)].push_back(at - site[0] + offset);
        entry.bytes.insert(entry.bytes.end(), record.bytes.begin(), record.bytes.end());
    }
    entry.sites[std::string(kColourDeclaration)] = {kDeclarationAt};
    for (const auto& [key, bytes] : {std::pair{"T_MIX", &data.mixerUnits}, std::pair{"T_ZONE", &data.lowerZone}}) {
        // An empty piece gets no site at all, and fromPackEntry takes the missing site to mean
        // that the pack holds none.
        if (bytes->empty()) continue;
        entry.sites[key] = {static_cast<std::int64_t>(entry.bytes.size()), static_cast<std::int64_t>(bytes->size())};
        entry.bytes.insert(entry.bytes.end(), bytes->begin(), bytes->end());
    }
    entry.origin = {.session = std::string(sourceName),
                    .note = "the MIDI set-up records of the project's Arrangement record list"};
    return entry;
}

CPRMidiSetupData fromPackEntry(const TemplatePackEntry& entry) {
    const auto where = "template '" + entry.id + "'";
    const auto size = static_cast<std::int64_t>(entry.bytes.size());
    // A site is a pair of start and length, checked against the entry's bytes before anything is
    // read through it. Callers can use the result without a further range check.
    const auto block = [&](std::string_view key) -> std::pair<std::int64_t, std::int64_t> {
        const auto found = entry.sites.find(std::string(key));
        if (found == entry.sites.end() || found->second.size() != 2) throw CPRError(CPRError::Kind::malformed, where + " lacks its site " + std::string(key), 0);
        const auto [at, length] = std::pair(found->second[0], found->second[1]);
        if (at < 0 || length < 0 || at + length > size)
            throw CPRError(CPRError::Kind::malformed, where + ": site " + std::string(key) + " lies outside its " + std::to_string(size) + " bytes", 0);
        return {at, length};
    };
    const auto colourDeclaration = entry.sites.find(std::string(kColourDeclaration));
    // The writer relies on the fixed distance kDeclarationAt when it turns the event colour set's
    // header into a reference, so an entry that states another distance is refused.
    if (colourDeclaration == entry.sites.end() || colourDeclaration->second != std::vector<std::int64_t>{kDeclarationAt})
        throw CPRError(CPRError::Kind::malformed, where + " lacks its site " + std::string(kColourDeclaration) + " (" + std::to_string(kDeclarationAt) + ")", 0);
    CPRMidiSetupData data;
    for (const auto key : {"PINSTRUMENTPOOL_BLOCK", "MIDI_PROJECT_SETUP_BLOCK", "T_VIS", "UCOLORSET_NE_BLOCK"}) {
        const auto [at, length] = block(key);
        const std::span<const std::byte> bytes(entry.bytes.data() + at, static_cast<std::size_t>(length));
        std::vector<std::int64_t> references;
        if (std::string_view(key) == "MIDI_PROJECT_SETUP_BLOCK")
            if (const auto found = entry.sites.find(std::string(kDocumentReferences)); found != entry.sites.end())
                references = found->second;
        // Records stand back to back without a directory: each one's size field gives the start of
        // the next, and the block has to be used up exactly. Fewer than four bytes left over match
        // no row and throw.
        for (std::int64_t cursor = 0; cursor < length;) {
            const auto wanted = std::find_if(kWanted.begin(), kWanted.end(), [&, &length = length](const Wanted& w) {
                return w.key == key && cursor + 4 <= length &&
                       (w.tag.empty() || std::string_view(reinterpret_cast<const char*>(bytes.data() + cursor), 4) == w.tag);
            });
            if (wanted == kWanted.end()) throw CPRError(CPRError::Kind::malformed, where + ": block " + std::string(key) + " holds an unknown record at byte " + std::to_string(cursor), 0);
            std::int64_t end = 0;
            try {
                end = declaringRecordEnd(bytes, cursor, wanted->className);
            } catch (const CPRError& error) {
                // The inner message speaks of a class and a position in the block; the template,
                // block and byte are put in front so that the faulty entry can be found.
                throw CPRError(CPRError::Kind::malformed, where + ": block " + std::string(key) + " at byte " + std::to_string(cursor) + ": " + error.what(), 0);
            }
            CPRMidiSetupRecord record{.tag = std::string(reinterpret_cast<const char*>(bytes.data() + cursor), 4),
                                      .className = std::string(wanted->className),
                                      .bytes = Bytes(bytes.begin() + cursor, bytes.begin() + end)};
            for (const auto offset : references) {
                if (offset < 0 || offset + 4 > length)
                    throw CPRError(CPRError::Kind::malformed, where + ": site " + std::string(kDocumentReferences) + " at byte " + std::to_string(offset) +
                         " lies outside its block", 0);
                // Turns block offsets back into record offsets, undoing toPackEntry. With "SANS"
                // starting at 100 in its block, 112 becomes 12, while for "SACM" (0 to 100) it is
                // passed over.
                if (offset >= cursor && offset + 4 <= end) record.documentReferences.push_back(offset - cursor);
            }
            data.records.push_back(std::move(record));
            cursor = end;
        }
    }
    // The blocks were read in a fixed order of keys, whereas the tag of the visibility record can
    // vary. Sorting restores the order harvestMidiSetup gives.
    std::stable_sort(data.records.begin(), data.records.end(),
                     [](const CPRMidiSetupRecord& a, const CPRMidiSetupRecord& b) { return tagBefore(a.tag, b.tag); });
    for (const auto& [key, bytes] : {std::pair{"T_MIX", &data.mixerUnits}, std::pair{"T_ZONE", &data.lowerZone}}) {
        // Both pieces are optional. Once the site exists, though, it must be well formed, as block
        // throws for a bad one.
        if (!entry.sites.contains(key)) continue;
        const auto [at, length] = block(key);
        bytes->assign(entry.bytes.begin() + at, entry.bytes.begin() + at + length);
    }
    return data;
}

std::vector<std::string> missingSetup(std::span<const std::byte> project) {
    const auto list = readArrangeRecords(project);
    const auto holds = [&](const std::function<bool(const CPRArrangeRecord&)>& test) {
        return std::any_of(list.records.begin(), list.records.end(), test);
    };
    std::vector<std::string> missing;
    // A project without a record of this tag is not expected to have the set-up, so nothing counts
    // as missing. writeMidiProjectSetup applies the same condition.
    if (!holds([](const CPRArrangeRecord& r) { return r.tag == kSetupEditionTag; })) return missing;
    for (const auto& wanted : kWanted) {
        // The colour set is judged by tag because the event colour set can be of the same class,
        // and a search by class would take that one for it. The other records go by class,
        // whatever their tag.
        const bool present = wanted.tag == kColourSetTag
                                 ? holds([&](const CPRArrangeRecord& r) { return r.tag == wanted.tag; })
                                 : holds([&](const CPRArrangeRecord& r) { return r.className == wanted.className; });
        if (!present) missing.emplace_back(wanted.className);
    }
    return missing;
}

CPRMidiLayoutResult writeMidiWindowLayouts(std::span<const std::byte> project, const CPRMidiSetupData& data) {
    // The copy leaves the caller's bytes alone, and being a temporary it selects the overload that
    // takes a vector. A named vector would convert to a span and call this function again.
    return writeMidiWindowLayouts(Bytes(project.begin(), project.end()), data);
}

CPRMidiLayoutResult writeMidiWindowLayouts(std::vector<std::byte>&& project, const CPRMidiSetupData& data) {
    CPRMidiLayoutResult result{.bytes = std::move(project)};
    auto& bytes = result.bytes;
    // A base whose layouts hold no zones of the content is of an older generation
    // (Cubase 7: no lower zone, no mixer unit settings) and expects neither.
    if (std::none_of(kLayoutChunks.begin(), kLayoutChunks.end(), [&](std::string_view chunk) {
            // One layout chunk with at least one zone is enough to go on; a missing chunk counts
            // as one without zones.
            if (!holdsChunk(bytes, chunk)) return false;
            const auto [from, to] = CPRTrackTree::topLevelChunkRange(bytes, chunk);
            const auto zones = zoneList(bytes, from, to);
            return zones && !zones->items.empty();
        }))
        return result;
    // Runs just when neither attribute is there. If one of them is present, inserting the pair
    // would give the list that name twice.
    if (const auto mixer = mixerList(bytes); mixer && std::none_of(mixer->children.begin(), mixer->children.end(),
                            [](const PlacedAttribute& a) { return a.name == "UnitsVersion" || a.name == "unitAttr"; })) {
        if (mixer->children.empty() || mixer->children.front().name != "Version") {
            result.notWritten.push_back("the mixer's unit settings: the \"Mixer\" list does not begin with its \"Version\"");
        } else if (data.mixerUnits.empty()) {
            result.notWritten.push_back("the mixer's unit settings: the pack's '" + std::string(kMidiDataId) + "' holds none");
        } else {
            // The pair goes directly behind "Version", the first child. The count word lies in
            // front of this point, so its position still holds after the splice.
            const auto at = mixer->children.front().end;
            std::uint32_t added = 0;
            // The run is walked attribute by attribute because the list's count is in attributes,
            // not bytes. Two added to a list of 7 make it 9.
            for (std::int64_t cursor = 0; cursor < static_cast<std::int64_t>(data.mixerUnits.size()); ++added)
                cursor = FAttributes::readFAAttribute(data.mixerUnits, cursor).next;
            // The size fields of the surrounding containers are gathered while the positions still
            // fit the bytes; the splice then corrects them for the growth.
            const auto fields = CPRSplice::containerSizeFieldsAround(bytes, at);
            bytes = CPRSplice::spliceInPlaceWithFixups(std::move(bytes), at, 0, data.mixerUnits, fields);
            writeUInt32BE(bytes, mixer->countPosition, static_cast<std::uint32_t>(mixer->children.size()) + added);
            result.added.push_back("Devices: UnitsVersion, unitAttr");
        }
    }
    for (const auto chunk : kLayoutChunks) {
        if (!holdsChunk(bytes, chunk)) continue;
        // Ranges and zones are read afresh for each chunk, as the mixer splice or the previous
        // chunk's may have moved them.
        const auto [from, to] = CPRTrackTree::topLevelChunkRange(bytes, chunk);
        const auto zones = zoneList(bytes, from, to);
        if (!zones || zones->items.empty()) continue;
        // A layout that already has its lower zone is left as it is, so running this again on its
        // own result adds no second one.
        if (std::any_of(zones->items.begin(), zones->items.end(), [](const PlacedAttribute& a) { return a.name == kLowerZone; }))
            continue;
        if (data.lowerZone.empty()) {
            result.notWritten.push_back("the lower zone of " + std::string(chunk) + ": the pack's '" + std::string(kMidiDataId) +
                                        "' holds none");
            continue;
        }
        // The new zone becomes the second item. It brings its own attribute count, so the list
        // around it needs just its count raised by one, besides the size fields.
        const auto at = zones->items.front().end;
        const auto fields = CPRSplice::containerSizeFieldsAround(bytes, at);
        bytes = CPRSplice::spliceInPlaceWithFixups(std::move(bytes), at, 0, data.lowerZone, fields);
        writeUInt32BE(bytes, zones->countPosition, static_cast<std::uint32_t>(zones->items.size() + 1));
        result.added.push_back(std::string(chunk) + ": " + std::string(kLowerZone));
    }
    return result;
}

std::vector<std::byte> writeSetupOfBuild(std::vector<std::byte> project, const TemplatePack& pack, CPRBuildReport& report) {
    const auto* entry = TemplatePacks::findAvailable(pack, kMidiDataId);
    CPRMidiSetupData data;
    if (entry) {
        // A malformed entry throws out of the build here. An absent entry is milder: it leads to a
        // note, and that just when the project lacks something.
        data = fromPackEntry(*entry);
        project = writeMidiProjectSetup(std::move(project), data).bytes;
    } else if (const auto missing = missingSetup(project); !missing.empty()) {
        std::string list;
        for (const auto& name : missing) list += (list.empty() ? "" : ", ") + name;
        report.notes.push_back("The MIDI set-up the base project lacks (" + list + ") is not written: the template pack holds no '" +
                               std::string(kMidiDataId) + "' (harvest it from a project with MIDI tracks saved by Cubase or Nuendo)");
    }
    // Also runs without a pack entry. The data is then empty, nothing is spliced, and the pieces
    // the layouts lack are turned into notes.
    auto layouts = writeMidiWindowLayouts(std::move(project), data);
    for (const auto& what : layouts.notWritten) report.notes.push_back("The MIDI window layouts lack " + what);
    // A member of a local object is not moved implicitly on return; without the move the whole
    // project would be copied.
    return std::move(layouts.bytes);
}

CPRMidiSetupResult writeMidiProjectSetup(std::span<const std::byte> project, const CPRMidiSetupData& data) {
    return writeMidiProjectSetup(Bytes(project.begin(), project.end()), data);
}

CPRMidiSetupResult writeMidiProjectSetup(std::vector<std::byte>&& project, const CPRMidiSetupData& data) {
    CPRMidiSetupResult result;
    // The parse holds the bytes, and each record goes in where they lie: a large project
    // is not copied for the parse nor for the splice.
    auto parsed = CPRParsedArchive::parseCPRArchive(std::move(project));
    // Refers to the member of parsed, so after each new parse is assigned below it shows the new
    // bytes without being bound again.
    const auto& bytes = parsed.data;
    auto list = recordsOf(parsed);
    const auto holds = [&](const std::function<bool(const CPRArrangeRecord&)>& test) {
        return std::any_of(list.records.begin(), list.records.end(), test);
    };
    // Returns the project unchanged, with an empty list of added tags, when the record that marks
    // the edition is absent.
    if (!holds([](const CPRArrangeRecord& r) { return r.tag == kSetupEditionTag; })) {
        result.bytes = std::move(parsed.data);
        return result;
    }

    // The full list is settled against the base before the first splice, so a clash of
    // declarations is found before anything is written.
    std::vector<const CPRMidiSetupRecord*> missing;
    for (const auto& record : data.records) {
        const bool present = isColourSet(record)
                                 ? holds([&](const CPRArrangeRecord& r) { return r.tag == record.tag; })
                                 : holds([&](const CPRArrangeRecord& r) { return r.className == record.className; });
        if (present) continue;
        // A class declared outside the list would be declared twice. The event colour
        // set's own inline declaration is the one the added colour set takes over.
        for (const auto& declaration : parsed.classDeclarations) {
            if (declaration.className != record.className) continue;
            // Accepts a declaration only if it is the very one in the event colour set's record,
            // at that record's start plus 6. The same class declared anywhere else still throws.
            const bool eventColours = isColourSet(record) && holds([&](const CPRArrangeRecord& r) {
                return r.tag == kEventColourSetTag && r.kind == "decl" && r.start + kDeclarationAt == declaration.declarationOffset;
            });
            if (!eventColours) throw CPRError(CPRError::Kind::malformed, "base already declares " + record.className, declaration.declarationOffset);
        }
        missing.push_back(&record);
    }
    for (const auto* record : missing) {
        // Works on a copy, since the reference words differ from project to project and the
        // harvested data must stay usable for the next one.
        auto added = record->bytes;
        if (!record->documentReferences.empty()) {
            // Computed again for each record, because an earlier splice may have moved the
            // GDocument declaration.
            const auto word = referenceWord(documentDeclaration(parsed), parsed.geometry.archiveBase);
            for (const auto offset : record->documentReferences) writeUInt32BE(added, offset, word);
        }
        // The first record with a greater tag marks the place, so a new record goes behind those
        // with an equal tag and a list in tag order stays so.
        const auto next = std::find_if(list.records.begin(), list.records.end(),
                                       [&](const CPRArrangeRecord& r) { return tagBefore(record->tag, r.tag); });
        // With no greater tag the record goes behind the last one, or directly behind the
        // four-byte count when the list is empty.
        const auto position = next != list.records.end()   ? next->start
                              : list.records.empty()       ? list.countPosition + 4
                                                           : list.records.back().end;
        std::int64_t replaced = 0;
        if (isColourSet(*record) && next != list.records.end() && next->tag == kEventColourSetTag && next->kind == "decl") {
            // The event colour set follows and declares the class inline: its header
            // becomes a reference to the declaration added in front of it, which lies
            // where its own did (references to it stay as they are).
            const auto header = declarationHeaderLength(bytes, next->start + kDeclarationAt, record->className);
            // Covers tag, type and inline header, and stops before the size field, so the event
            // colour set's size and content stay where they are. For UColorSet that is 6 + (4 + 4
            // + 10 + 2) = 26 bytes.
            replaced = kDeclarationAt + header;
            const auto declaration = position + kDeclarationAt;
            // The event record's tag and type are written again behind the new record, followed by
            // a four-byte reference: 10 bytes stand for the former 26.
            added.insert(added.end(), bytes.begin() + next->start, bytes.begin() + next->start + kDeclarationAt);
            const auto at = static_cast<std::int64_t>(added.size());
            added.resize(added.size() + 4);
            // The new record starts where the event record did, so its declaration lies at
            // position + 6, the very offset other words may already refer to.
            writeUInt32BE(added, at, referenceWord(declaration, parsed.geometry.archiveBase));
        }
        // Has to come before the splice, which takes over parsed and with it the bytes this call
        // reads.
        const auto fields = CPRSplice::containerSizeFieldsAround(bytes, position);
        auto spliced = CPRSplice::spliceParsedInPlaceWithFixups(std::move(parsed), position, replaced, added, fields);
        // Raised by one even when the event colour set's header was replaced: that record was
        // rewritten, not added.
        writeUInt32BE(spliced, list.countPosition, static_cast<std::uint32_t>(list.count + 1));
        // Record positions, size fields and class offsets have shifted, so the next record is
        // placed from a new parse and not from corrected old values.
        parsed = CPRParsedArchive::parseCPRArchive(std::move(spliced));
        list = recordsOf(parsed);
        result.added.push_back(record->tag);
    }
    result.bytes = std::move(parsed.data);
    return result;
}

}  // namespace CPRMidiProjectSetup
