/*
 * Finds the output buses in a project's Devices tree and writes new ones into it.
 * locateDevicesAttributes walks the raw bytes to the first attribute; readVSTMixerOutputs goes on
 * from there and returns each bus with its byte range. templatesFromProject cuts items out by
 * these ranges, buildOutputBusItem turns such an item into a new bus, and writeOutputBuses splices
 * the results in. Offsets hold only for the bytes they were read from, so the fixed-width edit
 * comes first and the splices run from back to front. Bus UIDs, RuntimeIDs and plug-in instance
 * numbers are carried on from bus to bus to keep them from repeating.
 */
#include "VantrelSteinbergTarget/Mixer/CPROutputBuses.h"

#include "VantrelSteinbergRead/CPRProjectModel.h"
#include "VantrelSteinbergRead/CPRProjectSettings.h"
#include "VantrelSteinbergRead/Container/CPRContainer.h"
#include "VantrelSteinbergRead/Container/CPRVolumeScale.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"
#include "VantrelSteinbergTarget/Bytes/CPRChannelIdentities.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"
#include "VantrelSteinbergTarget/Mixer/CPRAttributeNodes.h"
#include "VantrelSteinbergTarget/Mixer/CPRRoutingRules.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <set>

namespace CPROutputBuses {
namespace {

using Bytes = std::vector<std::byte>;
using Attributes = std::vector<FAAttr>;
using CPRAttributeNodes::CPRAttributeNode;

// Takes the first attribute of that name. The pointer reaches into the list and is lost when the
// list grows or members are erased.
FAAttr* attribute(Attributes& list, std::string_view name) {
    for (auto& a : list)
        if (a.name == name) return &a;
    return nullptr;
}
Attributes* container(Attributes& list, std::string_view name) {
    auto* found = attribute(list, name);
    return found ? std::get_if<Attributes>(&found->value.value) : nullptr;
}

// Sets an existing attribute's value; a missing one is the template's business: no
// place to write means nothing written.
void setInteger(Attributes& list, std::string_view name, std::int64_t value) {
    if (auto* found = attribute(list, name); found && std::holds_alternative<std::int64_t>(found->value.value))
        found->value.value = value;
}
// Replaces the text alone; whatever else the stored string value carries is kept.
void setString(Attributes& list, std::string_view name, const std::string& text) {
    if (auto* found = attribute(list, name))
        if (auto* string = std::get_if<FAString>(&found->value.value)) string->text = text;
}
// The arrangement is a container with a "Type" list of speaker codes. If either is missing,
// nothing is written.
void setSpeakers(Attributes& list, std::string_view arrangement, const std::vector<std::int64_t>& codes) {
    if (auto* inner = container(list, arrangement))
        if (auto* type = attribute(*inner, "Type"); type && std::holds_alternative<std::vector<std::int64_t>>(type->value.value))
            type->value.value = codes;
}

// Every "RuntimeID" integer of the tree, in order, class objects' attributes included.
void runtimeIDs(Attributes& list, std::vector<std::int64_t*>& out);
// Descends through the four kinds of value that can nest attributes: a container, an object list,
// a class object and a list of class objects. Empty object references are passed over.
void runtimeIDsOf(FAValue& value, std::vector<std::int64_t*>& out) {
    if (auto* members = std::get_if<Attributes>(&value.value)) runtimeIDs(*members, out);
    else if (auto* items = std::get_if<std::vector<Attributes>>(&value.value))
        for (auto& item : *items) runtimeIDs(item, out);
    else if (auto* object = std::get_if<FAClassObjRef>(&value.value); object && *object)
        runtimeIDs((*object)->attributes, out);
    else if (auto* objects = std::get_if<std::vector<FAClassObjRef>>(&value.value))
        for (auto& o : *objects)
            if (o) runtimeIDs(o->attributes, out);
}
// Pointers are gathered rather than values, so that the caller can renumber in place; the tree
// must not change shape until that is done. An attribute's own ID comes before those nested in the
// attributes after it, which fixes the order of the new numbers.
void runtimeIDs(Attributes& list, std::vector<std::int64_t*>& out) {
    for (auto& a : list) {
        if (a.name == "RuntimeID")
            if (auto* value = std::get_if<std::int64_t>(&a.value.value)) out.push_back(value);
        runtimeIDsOf(a.value, out);
    }
}

// Plug-in instance texts ("<32 hex digits>-<n>") anywhere in the tree.
bool isInstanceText(const std::string& text) {
    // The first dash must follow exactly 32 characters, and a length of 33 would mean no number
    // behind it. So 32 hex digits with "-3" pass, while "-" alone or "-3a" at the end fails.
    const auto dash = text.find('-');
    if (dash != 32 || text.size() == 33) return false;
    for (std::size_t k = 0; k < text.size(); ++k) {
        // The character functions are undefined for negative values, which a plain char can have
        // for non-ASCII text.
        const auto c = static_cast<unsigned char>(text[k]);
        if (k < 32 && !std::isxdigit(c)) return false;
        if (k > 32 && !std::isdigit(c)) return false;
    }
    return true;
}
void instanceTexts(Attributes& list, std::vector<std::string*>& out);
// Gives out pointers to the texts inside the tree, so a new number assigned through one shows up
// when the item is encoded.
void instanceTextsOf(FAValue& value, std::vector<std::string*>& out) {
    if (auto* string = std::get_if<FAString>(&value.value); string && isInstanceText(string->text)) out.push_back(&string->text);
    else if (auto* members = std::get_if<Attributes>(&value.value)) instanceTexts(*members, out);
    else if (auto* items = std::get_if<std::vector<Attributes>>(&value.value))
        for (auto& item : *items) instanceTexts(item, out);
    else if (auto* object = std::get_if<FAClassObjRef>(&value.value); object && *object)
        instanceTexts((*object)->attributes, out);
}
void instanceTexts(Attributes& list, std::vector<std::string*>& out) {
    for (auto& a : list) instanceTextsOf(a.value, out);
}

// An item is a four-byte member count followed by that many attributes. They must use up the bytes
// exactly, because a remainder would be lost when encodeItem writes the item again.
Attributes decodeItem(const Bytes& item, const char* what) {
    if (item.size() < 4) throw CPRError(CPRError::Kind::malformed, std::string(what) + " is shorter than its member count");
    const auto read = FAttributes::readFAAttributes(item, 4, readUInt32BE(item, 0));
    if (read.next != static_cast<std::int64_t>(item.size()))
        throw CPRError(CPRError::Kind::malformed, std::string(what) + " holds " + std::to_string(item.size() - static_cast<std::size_t>(read.next)) +
             " byte(s) behind its members");
    return read.value;
}
// The reverse of decodeItem. The count is taken from the list as it now stands, so members added
// or erased in between need no bookkeeping.
Bytes encodeItem(const Attributes& members) {
    Bytes out;
    const auto count = bytesUInt32BE(static_cast<std::uint32_t>(members.size()));
    out.insert(out.end(), count.begin(), count.end());
    const auto encoded = FAttributes::encodeFAAttributes(members);
    out.insert(out.end(), encoded.begin(), encoded.end());
    return out;
}

// Returns a copy of the codes, or an empty list if the arrangement or its "Type" is missing or of
// another kind.
std::vector<std::int64_t> speakersOf(Attributes& bus, std::string_view arrangement) {
    if (auto* inner = container(bus, arrangement))
        if (auto* type = attribute(*inner, "Type"))
            if (const auto* codes = std::get_if<std::vector<std::int64_t>>(&type->value.value)) return *codes;
    return {};
}

// The format whose speaker list is exactly `codes` (the first in the writer's order).
std::string formatOfSpeakers(const std::vector<std::int64_t>& codes) {
    for (const char* format : {"mono", "stereo", "3.0", "4.0", "5.0", "5.1", "7.1", "7.0.2", "7.1.2"}) {
        const auto known = CPRRoutingRules::busSpeakerCodes(format);
        if (known && std::equal(known->begin(), known->end(), codes.begin(), codes.end())) return format;
    }
    // Empty text means that no known format matches. templatesFromProject skips such a bus, and
    // channelFormatName goes on to judge by the number of codes.
    return "";
}

// Templates are keyed by the names formatOfSpeakers returns, and there the four-channel format is
// "4.0". "quadro" has to be translated before a lookup.
std::string resolvedFormat(const std::string& format) { return format == "quadro" ? "4.0" : format; }

// For warnings: codes 1 and 2 read "[1, 2]".
std::string codesText(const std::vector<std::int64_t>& codes) {
    std::string text = "[";
    for (std::size_t k = 0; k < codes.size(); ++k) text += (k ? ", " : "") + std::to_string(codes[k]);
    return text + "]";
}

}  // namespace

// Steps from the root chunk's header over two length-prefixed names to the ARCH chunk, then over
// two class declarations to the object's size and attribute count. Each stage starts where the one
// before it ended, so a mismatch throws at once instead of being read on as something else.
CPRDevicesTree locateDevicesAttributes(std::span<const std::byte> project) {
    // The chunk chain names the Devices root; the archives need not be parsed for it (a
    // parse of a large project's Arrangement cost more than the rest of the mixer's steps).
    const auto g = CPRContainer::detectCPRGeometry(project);
    const auto roots = CPRContainer::listRootChunks(project, g);
    const auto devices = std::find_if(roots.begin(), roots.end(), [](const auto& r) { return r.name == "Devices"; });
    if (devices == roots.end()) throw CPRError(CPRError::Kind::malformed, "no Devices chunk");
    const auto size = static_cast<std::int64_t>(project.size());
    // The offsets below are built from lengths read out of the project, so each range read
    // directly is checked against its end first. A corrupt length thus ends in an error and not in
    // a read outside the data.
    const auto within = [&](std::int64_t at, std::int64_t length) {
        if (at < 0 || at + length > size) throw CPRError(CPRError::Kind::malformed, "Devices chunk is cut short", at);
    };
    const std::int64_t objectName = devices->offset + g.chunkHeaderSize;
    within(objectName, 4);
    // A name is a four-byte length and its characters: a name of 7 characters whose length word is
    // at 100 puts the class name at 111.
    const std::int64_t className = objectName + 4 + readUInt32BE(project, objectName);
    // Four bytes of length and the eleven characters of "FAttributes". The same sum leads to
    // `arch` once the name has been confirmed.
    within(className, 4 + 11);
    static constexpr std::string_view kClass = "FAttributes";
    if (readUInt32BE(project, className) != kClass.size() ||
        std::string_view(reinterpret_cast<const char*>(project.data() + className + 4), kClass.size()) != kClass)
        throw CPRError(CPRError::Kind::malformed, "Devices chunk is not an FAttributes tree", className);
    const std::int64_t arch = className + 4 + 11;
    within(arch, g.chunkHeaderSize);
    if (std::string_view(reinterpret_cast<const char*>(project.data() + arch), 4) != "ARCH")
        throw CPRError(CPRError::Kind::malformed, "Devices chunk is not an FAttributes tree", arch);
    const std::int64_t base = arch + g.chunkHeaderSize;
    within(base, 8);
    // The object opens with the declaration of its base class, then its own.
    const auto baseDeclaration = CPRObjectIndex::declarationAt(project, base);
    if (!baseDeclaration || !baseDeclaration->base) throw CPRError(CPRError::Kind::malformed, "Devices chunk lacks the CmObject base decl", base);
    // Where a size field would follow the first declaration, the second one begins, so the first
    // one's `sizeField` serves as its start. The first must name a base and the second must not;
    // either failing means another object layout.
    const auto declaration = CPRObjectIndex::declarationAt(project, baseDeclaration->sizeField);
    if (!declaration || declaration->base)
        throw CPRError(CPRError::Kind::malformed, "Devices chunk lacks the FAttributes decl", baseDeclaration->sizeField);
    const std::int64_t objectSize = declaration->sizeField;
    within(objectSize, 8);
    // The count word lies four bytes behind the object's size field and the first attribute four
    // bytes behind the count. The positions of both size fields are handed out with them.
    return {.archSizeField = arch + 4,
            .objectSizeField = objectSize,
            .firstAttribute = objectSize + 8,
            .count = readUInt32BE(project, objectSize + 4)};
}

// A bus counts as connected if at least one "Connections" list found in its item holds a port.
// Unlike readVSTMixerOutputs, this accepts a mixer without channel lists and reports no names for
// it.
CPRUnconnectedBuses busesWithoutPorts(std::span<const std::byte> project) {
    const auto tree = locateDevicesAttributes(project);
    const auto top = CPRAttributeNodes::readNodes(project, tree.firstAttribute, tree.count);
    const CPRAttributeNode* mixer = nullptr;
    for (const auto& node : top)
        if (node.name == "VST Mixer") mixer = &node;  // the last of that name, as Cubase reads it
    if (!mixer) throw CPRError(CPRError::Kind::malformed, "Devices tree has no VST Mixer container");
    if (mixer->type != 2 || mixer->subtype != 6) throw CPRError(CPRError::Kind::malformed, "VST Mixer is not a container", mixer->typeAt);
    // Gives empty text for a missing node as well as for one that holds no string, which the
    // caller then treats as a bus without a name.
    const auto textOf = [&](const CPRAttributeNode* node) -> std::string {
        if (!node) return {};
        const auto read = FAttributes::readFAAttribute(project, node->start).value;
        if (const auto* text = std::get_if<FAString>(&read.value.value)) return text->text;
        return {};
    };
    const auto unconnected = [&](const CPRAttributeNode& list) {
        std::vector<std::string> names;
        if (list.type != 2 || list.subtype != 5) return names;
        for (const auto& item : list.items) {
            bool connected = false;
            // An item can yield several "Connections" attributes. One with at least one entry is
            // enough, while an empty list counts as no connection.
            for (const auto* connections : CPRAttributeNodes::collect(item.members, "Connections")) {
                const auto read = FAttributes::readFAAttribute(project, connections->start).value;
                if (const auto* ports = std::get_if<FAStringList>(&read.value.value); ports && !ports->texts.empty())
                    connected = true;
            }
            if (connected) continue;
            const auto* own = CPRAttributeNodes::find(item.members, "OwnInputBus");
            std::string name = own ? textOf(own->member("Name")) : std::string();
            if (name.empty()) name = "(unnamed)";
            names.push_back(std::move(name));
        }
        return names;
    };
    CPRUnconnectedBuses buses;
    for (const auto& child : mixer->members) {
        if (child.name == "Input Channels") buses.inputs = unconnected(child);
        if (child.name == "Output Channels") buses.outputs = unconnected(child);
    }
    return buses;
}

// `items` and `buses` are filled in step: items[k] is the byte range of the bus described by
// buses[k]. templatesFromProject and writeOutputBuses both index one by a position found in the
// other.
CPRMixerOutputs readVSTMixerOutputs(std::span<const std::byte> project) {
    const auto tree = locateDevicesAttributes(project);
    const auto top = CPRAttributeNodes::readNodes(project, tree.firstAttribute, tree.count);
    const CPRAttributeNode* mixer = nullptr;
    for (const auto& node : top)
        if (node.name == "VST Mixer") mixer = &node;  // the last of that name
    if (!mixer) throw CPRError(CPRError::Kind::malformed, "Devices tree has no VST Mixer container");
    if (mixer->type != 2 || mixer->subtype != 6) throw CPRError(CPRError::Kind::malformed, "VST Mixer is not a container", mixer->typeAt);
    CPRMixerOutputs out;
    bool sawList = false, sawDefault = false;
    for (const auto& child : mixer->members) {
        if (child.name == "Output Channels") {
            sawList = true;
            // The item count follows the two-byte type and the two-byte subtype. Together with the
            // list's end it is what writeOutputBuses needs to append items.
            out.itemCountAt = child.typeAt + 4;
            out.listEnd = child.end;
            if (child.type != 2 || child.subtype != 5) continue;
            for (const auto& item : child.items) {
                out.items.emplace_back(item.countAt, item.members.empty() ? item.countAt + 4 : item.members.back().end);
                const auto* own = CPRAttributeNodes::find(item.members, "OwnInputBus");
                const auto* bus = CPRAttributeNodes::find(item.members, "OutputBus");
                // Both must be containers, since the std::get calls below expect attribute lists
                // and would otherwise throw a different kind of error.
                if (!own || !bus || own->subtype != 6 || bus->subtype != 6 || own->type != 2 || bus->type != 2)
                    throw CPRError(CPRError::Kind::malformed, "malformed Output Channels item", item.countAt);
                CPROutputBusRecord record;
                const auto ownValue = FAttributes::readFAAttribute(project, own->start).value;
                const auto busValue = FAttributes::readFAAttribute(project, bus->start).value;
                // Copied because the lookup helpers take a list they may change, while the values
                // just read are const.
                auto ownMembers = std::get<Attributes>(ownValue.value.value);
                auto busMembers = std::get<Attributes>(busValue.value.value);
                // Name and speakers come from "OutputBus" but the UID from "OwnInputBus". That
                // matches the UID writeOutputBuses reports for a new bus, base + 1, which is also
                // set on "OwnInputBus".
                if (auto* name = attribute(busMembers, "Name"))
                    if (const auto* text = std::get_if<FAString>(&name->value.value)) record.name = text->text;
                if (auto* uid = attribute(ownMembers, "Bus UID"))
                    if (const auto* value = std::get_if<std::int64_t>(&uid->value.value)) record.busUID = *value;
                record.format = formatOfSpeakers(speakersOf(busMembers, "Input Arrangement"));
                out.buses.push_back(std::move(record));
            }
        } else if (child.name == "Default Output") {
            sawDefault = true;
            if (child.type != 1) throw CPRError(CPRError::Kind::malformed, "Default Output is not an i64", child.typeAt);
            // Type 1 has no subtype, so its eight-byte value starts right behind the two-byte
            // type. The position is kept for overwriting the value in place.
            out.defaultOutputAt = child.typeAt + 2;
            out.defaultOutput = static_cast<std::int64_t>(readUInt64BE(project, out.defaultOutputAt));
        }
    }
    if (!sawList || !sawDefault) throw CPRError(CPRError::Kind::malformed, "VST Mixer lacks Output Channels / Default Output");
    return out;
}

// Tries the exact speaker lists first and falls back to the number of codes, so an unusual layout
// still gets a name: the single code 3 is "mono". Seven codes that match no exact list give no
// name, and buildOutputBusItem then skips the sub-path with a warning.
std::optional<std::string> channelFormatName(const std::vector<std::int64_t>& codes) {
    if (const auto exact = formatOfSpeakers(codes); !exact.empty()) return exact;
    if (codes == std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 24, 25}) return "5.1.2";
    switch (codes.size()) {
        case 1: return "mono";
        case 2: return "stereo";
        case 3: return "3.0";
        case 4: return "4.0";
        case 5: return "5.0";
        case 6: return "5.1";
        case 8:
            // Two formats have eight channels. Code 24 or 25 anywhere in the list decides for
            // "5.1.2"; without them it is "7.1".
            return std::any_of(codes.begin(), codes.end(), [](std::int64_t c) { return c == 24 || c == 25; })
                       ? "5.1.2"
                       : "7.1";
        case 9: return "7.0.2";
        case 10: return "7.1.2";
        default: return std::nullopt;
    }
}

// Keeps one item for each format, the first in list order: two stereo buses and one 5.1 bus give
// two templates. Each slice starts at its member count word, as decodeItem expects.
CPRBusTemplates templatesFromProject(std::span<const std::byte> project) {
    const auto outputs = readVSTMixerOutputs(project);
    CPRBusTemplates templates;
    for (std::size_t k = 0; k < outputs.items.size(); ++k) {
        const auto& [from, to] = outputs.items[k];
        // A bus whose speakers match no known format has no key to be found under.
        if (outputs.buses[k].format.empty()) continue;
        templates.items.try_emplace(outputs.buses[k].format, project.begin() + from, project.begin() + to);
    }
    return templates;
}

// Parses the whole archive for a single flag, so writeOutputBuses asks once and passes the answer
// on to each bus it builds.
bool usesPlus12FaderScale(std::span<const std::byte> project) {
    CPRProjectModel model;
    CPRProjectSettings::readArrangementSetup(CPRParsedArchive::parseCPRArchive(project), model);
    return model.plus12Scale;
}

// Packs the fader value as a single into the upper half of 64 bits and leaves the lower half zero:
// a value of 1.0 gives 0x3F80000000000000.
std::uint64_t faderValueBits(double decibels, bool plus12Scale) {
    const double value = CPRVolumeScale::steinbergVolumeFromDecibels(decibels, plus12Scale);
    const auto single = static_cast<float>(value);
    // Widened before the shift, because moving a 32-bit value by 32 places is undefined.
    return static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(single)) << 32;
}

// Decodes the template, empties its plug-in slots, sets names and UIDs, adds the sub-paths and
// then renumbers the complete tree before encoding it. From busUIDBase on, +1 is the own bus, +2
// the output bus, +3 onwards the automatic children and after them the sub-paths. `instancesInUse`
// is changed too, so that the next bus picks other plug-in instance numbers.
CPRBusItem buildOutputBusItem(const std::vector<std::byte>& templateItem, const std::string& name,
                              const CPRBusIdentity& identity, std::optional<double> volumeDb,
                              const std::string& projectExtension, const std::vector<CPRBusSubPath>& subPaths,
                              std::map<std::string, std::set<std::int64_t>>& instancesInUse, bool plus12Scale) {
    Attributes item = decodeItem(templateItem, "bus template");
    CPRBusItem result;
    // (Before any pointer into the item is taken: the erase moves its members.)
    // A new bus carries none of the template project's insert plug-ins: each slot holding
    // one becomes an empty slot as Cubase saves it (its RuntimeID, State 0, SlotType -1),
    // and the item no longer says it has inserts.
    if (auto* inserts = container(item, "InsertFolder"))
        if (auto* slots = attribute(*inserts, "Slot"))
            if (auto* items = std::get_if<std::vector<Attributes>>(&slots->value.value))
                for (auto& slot : *items) {
                    // A slot without a plug-in is already empty and stays as the template has it,
                    // so it is not counted as removed.
                    if (!attribute(slot, "Plugin")) continue;
                    Attributes empty;
                    // Copied out before the slot is overwritten below. The ID is given a new
                    // number later, along with the others.
                    if (auto* id = attribute(slot, "RuntimeID")) empty.push_back(*id);
                    empty.push_back({.name = "State", .value = {std::int64_t{0}}});
                    empty.push_back({.name = "SlotType", .value = {std::int64_t{-1}}});
                    slot = std::move(empty);
                    ++result.insertsRemoved;
                }
    std::erase_if(item, [](const FAAttr& a) { return a.name == "hasAudioInserts"; });

    // These pointers stay in use down to the sub-paths, so from here on no member may be added to
    // or erased from the top level of `item`. Additions go into the nested lists instead.
    auto* own = container(item, "OwnInputBus");
    auto* output = container(item, "OutputBus");
    if (!own || !output) throw CPRError(CPRError::Kind::malformed, "bus template is no output item: it lacks OwnInputBus or OutputBus");
    auto* recorder = container(item, "RecorderBus");
    const std::int64_t d = identity.busUIDBase;

    // Names and identities of the bus and of its automatic child buses.
    if (auto* title = container(item, "Name")) setString(*title, "String", name);
    // Channel indices count from 0 and these names from 1: index 2 becomes "OutputChannel 3".
    setString(item, "IDString", "OutputChannel " + std::to_string(identity.channelIndex + 1));
    setString(*own, "Name", name);
    // With a base of 8192 the own bus gets 8193, the output bus 8194 and the first automatic child
    // 8195. The base itself is not given out.
    setInteger(*own, "Bus UID", d + 1);
    setString(*output, "Name", name);
    setInteger(*output, "Bus UID", d + 2);
    // A new bus is not connected to the template project's hardware ports.
    if (auto* connections = attribute(*output, "Connections"))
        if (std::holds_alternative<FAStringList>(connections->value.value)) connections->value.value = FAStringList{};
    if (recorder) {
        setString(*recorder, "Name", name);
        setInteger(*recorder, "Bus UID", d + 5'000'000);
    }
    auto* childList = attribute(*own, "Child Bus");
    auto* children = childList ? std::get_if<std::vector<Attributes>>(&childList->value.value) : nullptr;
    // Counted before sub-paths join the same list. Both their UIDs and the next bus's base are
    // worked out from this number.
    const std::int64_t automatic = children ? static_cast<std::int64_t>(children->size()) : 0;
    result.automaticChildren = automatic;
    for (std::int64_t i = 0; i < automatic; ++i) {
        setInteger((*children)[i], "Bus UID", d + 3 + i);
        setInteger((*children)[i], "Parent Bus UID", d + 1);
    }

    // Sub-paths: copies of the template's first child bus with their own speakers.
    const bool nuendo = projectExtension == "npr";
    // For "npr" each sub-path takes two UIDs, one for the child bus and the next for its mirror in
    // the recorder bus.
    const std::int64_t stride = nuendo ? 2 : 1;
    // Sub-paths are built by copying an existing child bus, and for "npr" they need a recorder bus
    // as well. If either is missing the bus is still written, and a warning names the number of
    // sub-paths left out.
    if (!subPaths.empty() && (!children || children->empty() || (nuendo && !recorder))) {
        result.warnings.push_back("output bus '" + name + "': " + std::to_string(subPaths.size()) +
                                  " sub-path(s) not written — this " + projectExtension +
                                  " bus format has no child-bus insert metadata");
    } else if (!subPaths.empty()) {
        // A copy and not a reference, since appending to `children` may move the element it was
        // taken from.
        const Attributes childTemplate = children->front();
        std::vector<Attributes> mirrors;
        // Counts the sub-paths written, not those asked for, so a skipped one leaves no gap in the
        // UIDs. The caller's step to the next base relies on that.
        std::int64_t k = 0;
        for (const auto& path : subPaths) {
            const auto format = channelFormatName(path.speakerTypes);
            if (!format) {
                result.warnings.push_back("output bus '" + name + "': sub-path '" + path.name + "' (codes " +
                                          codesText(path.speakerTypes) + ") has no " + projectExtension +
                                          " child-bus template — skipped");
                continue;
            }
            // With base 8192, two automatic children and "npr", the first sub-path gets 8197 and
            // its mirror 8198, the second 8199 and 8200.
            const std::int64_t uid = d + 3 + automatic + k * stride;
            Attributes child = childTemplate;
            setString(child, "Name", path.name);
            setInteger(child, "Bus UID", uid);
            setInteger(child, "Parent Bus UID", d + 1);
            setSpeakers(child, "Input Arrangement", path.speakerTypes);
            setSpeakers(child, "Output Arrangement", path.speakerTypes);
            children->push_back(child);
            result.children.push_back({path.name, uid, *format});
            if (nuendo) {
                // The mirror equals the child except for its UID and its parent, which is the
                // recorder bus at base + 5,000,000.
                Attributes mirror = child;
                setInteger(mirror, "Bus UID", uid + 1);
                setInteger(mirror, "Parent Bus UID", d + 5'000'000);
                mirrors.push_back(std::move(mirror));
            }
            ++k;
        }
        // Mirrors exist only for "npr", and this branch is not reached there without a recorder
        // bus, so the pointer holds here. They are added in one go after the loop, as a single
        // list.
        if (!mirrors.empty()) recorder->push_back({.name = "Child Bus", .value = {std::move(mirrors)}});
    }

    // RuntimeIDs in order, then fresh plug-in instance numbers.
    std::vector<std::int64_t*> ids;
    // Has to follow the sub-path step, because each copied child still carries the RuntimeIDs of
    // the child it came from. Renumbering the finished tree makes them all distinct.
    runtimeIDs(item, ids);
    // Numbers run without gaps from the base: three IDs from 10485760 on become 10485760, 10485761
    // and 10485762. Their count tells the caller where the next bus may begin.
    for (std::size_t i = 0; i < ids.size(); ++i) *ids[i] = identity.runtimeIDBase + static_cast<std::int64_t>(i);
    result.runtimeIDs = static_cast<std::int64_t>(ids.size());
    std::vector<std::string*> instances;
    instanceTexts(item, instances);
    std::map<std::string, std::int64_t> renumbered;  // one instance named twice stays one
    for (auto* text : instances) {
        // The key is the text as it was in the template. The first 33 characters are the hex
        // digits and the dash, so just the number behind them changes.
        if (const auto again = renumbered.find(*text); again != renumbered.end()) {
            *text = text->substr(0, 33) + std::to_string(again->second);
            continue;
        }
        const std::string guid = text->substr(0, 32);
        // A reference into the caller's map: the number recorded in it counts as taken for the
        // rest of this bus and for the buses after it.
        auto& used = instancesInUse[guid];
        const std::int64_t fresh = CPRChannelIdentities::lowestFreeInstance(used);
        used.insert(fresh);
        // Must come before the text is overwritten below, as the old text is the key under which a
        // second mention is found.
        renumbered[*text] = fresh;
        *text = guid + "-" + std::to_string(fresh);
    }

    // Without a level the template's fader position is kept. With one, both fields are required,
    // so that the fader value and its dB figure cannot disagree.
    if (volumeDb) {
        auto* volume = container(item, "Volume");
        if (!volume) throw CPRError(CPRError::Kind::malformed, "bus item lacks a top-level Volume attribute");
        auto* value = attribute(*volume, "Value");
        auto* anchor = attribute(*volume, "AnchorValue");
        if (!value || !anchor) throw CPRError(CPRError::Kind::malformed, "bus Volume lacks Value/AnchorValue");
        value->value.value = FAFloat{faderValueBits(*volumeDb, plus12Scale)};
        anchor->value.value = FAFloat{std::bit_cast<std::uint64_t>(*volumeDb)};
    }
    result.bytes = encodeItem(item);
    return result;
}

// Checks the specs, builds the new items, picks the main output and edits a copy of the project.
// The input is never changed, so a throw at any stage leaves the caller's project as it was.
CPROutputBusResult writeOutputBuses(std::span<const std::byte> project, const std::vector<CPRBusSpec>& buses,
                                    const std::optional<std::string>& mainOutputName,
                                    std::optional<double> masterVolumeDb, const std::string& projectExtension,
                                    const CPRBusTemplates& templates) {
    const auto outputs = readVSTMixerOutputs(project);
    CPROutputBusResult result;
    for (const auto& bus : outputs.buses) {
        result.busUIDByName[bus.name] = bus.busUID;
        result.busFormatByName[bus.name] = bus.format;
    }
    // Seeded with the existing names, so a new bus can clash neither with one of those nor with
    // another new one.
    std::set<std::string> names;
    for (const auto& bus : outputs.buses) names.insert(bus.name);
    for (const auto& bus : buses) {
        // Checked for all buses before the first is built, and with the resolved name, so "quadro"
        // passes if a "4.0" template is there.
        if (!templates.items.contains(resolvedFormat(bus.format)))
            throw CPRError(CPRError::Kind::malformed, "output bus '" + bus.name + "': unsupported format '" + bus.format + "'");
        if (!names.insert(bus.name).second) throw CPRError(CPRError::Kind::malformed, "duplicate output bus name '" + bus.name + "'");
    }
    if (masterVolumeDb && !std::isfinite(*masterVolumeDb))
        throw CPRError(CPRError::Kind::malformed, "master level " + std::to_string(*masterVolumeDb) + " dB is not a number");
    for (const auto& bus : buses)
        if (bus.volumeDb && !std::isfinite(*bus.volumeDb))
            throw CPRError(CPRError::Kind::malformed, "output bus '" + bus.name + "': level " + std::to_string(*bus.volumeDb) + " dB is not a number");

    // Identities above every one the project holds.
    CPRBusIdentity identity{.busUIDBase = std::max<std::int64_t>(8192, CPRChannelIdentities::maxBusUID(project) + 1)};
    std::int64_t runtimeMax = 0;
    for (const auto& found : CPRChannelIdentities::integerAttributes(project, "RuntimeID"))
        runtimeMax = std::max(runtimeMax, found.value);
    identity.runtimeIDBase = std::max<std::int64_t>(10485760, runtimeMax + 1);
    // Read once and then kept up to date by buildOutputBusItem, because the buses built here are
    // not in `project` and a second reading would miss them.
    auto instances = CPRChannelIdentities::pluginInstanceIds(project);
    const bool plus12Scale = usesPlus12FaderScale(project);
    Bytes inserted;
    const auto existing = static_cast<std::int64_t>(outputs.buses.size());
    for (std::size_t i = 0; i < buses.size(); ++i) {
        const auto& bus = buses[i];
        const auto format = resolvedFormat(bus.format);
        // Continues behind the existing buses: with two present the first new one has index 2.
        identity.channelIndex = existing + static_cast<std::int64_t>(i);
        // The master level replaces the bus's own level if the main output is one of the new
        // buses. An existing main output is dealt with by the stamp further down.
        const bool isMain = mainOutputName && *mainOutputName == bus.name && masterVolumeDb;
        auto built = buildOutputBusItem(templates.items.at(format), bus.name, identity,
                                        isMain ? masterVolumeDb : bus.volumeDb, projectExtension, bus.subPaths, instances,
                                        plus12Scale);
        inserted.insert(inserted.end(), built.bytes.begin(), built.bytes.end());
        result.busUIDByName[bus.name] = identity.busUIDBase + 1;
        result.busFormatByName[bus.name] = format;
        for (const auto& child : built.children)
            if (result.busUIDByName.try_emplace(child.name, child.busUID).second)
                result.busFormatByName[child.name] = child.format;
        result.warnings.insert(result.warnings.end(), built.warnings.begin(), built.warnings.end());
        // Moves past everything the bus used: base 8192, two automatic children and one "npr"
        // sub-path with its mirror lead to 8199. It has to follow the same layout as
        // buildOutputBusItem, or UIDs would overlap.
        identity.busUIDBase += 3 + built.automaticChildren +
                               (projectExtension == "npr" ? 2 : 1) * static_cast<std::int64_t>(built.children.size());
        identity.runtimeIDBase += built.runtimeIDs;
    }
    result.nextBusUIDBase = identity.busUIDBase;

    // Main output: its position in the list after the write.
    std::vector<std::string> order;
    for (const auto& bus : outputs.buses) order.push_back(bus.name);
    for (const auto& bus : buses) order.push_back(bus.name);
    std::optional<std::int64_t> mainIndex;
    if (mainOutputName) {
        const auto found = std::find(order.begin(), order.end(), *mainOutputName);
        if (found == order.end()) throw CPRError(CPRError::Kind::malformed, "main_mix '" + *mainOutputName + "' is not an output bus");
        mainIndex = found - order.begin();
    }
    // Master level stamped on an existing bus: the main output, else "Stereo Out".
    std::optional<std::pair<std::int64_t, std::pair<std::int64_t, Bytes>>> stamp;  // item start, (old length, new item)
    // Without a main output name there is no index and this is false, so the master level then
    // goes to "Stereo Out".
    const bool mainIsNew = mainIndex && *mainIndex >= existing;
    if (masterVolumeDb && !mainIsNew) {
        const std::string target = mainOutputName.value_or("Stereo Out");
        const auto found = std::find_if(outputs.buses.begin(), outputs.buses.end(),
                                        [&](const auto& bus) { return bus.name == target; });
        if (found == outputs.buses.end()) throw CPRError(CPRError::Kind::malformed, "main output bus not found for the master fader stamp");
        const auto& [from, to] = outputs.items[static_cast<std::size_t>(found - outputs.buses.begin())];
        // Cut from the unedited project, to which the offsets in `outputs` belong. The new item is
        // only held here and put in place as the last edit.
        Attributes item = decodeItem(Bytes(project.begin() + from, project.begin() + to), "output item");
        auto* volume = container(item, "Volume");
        if (!volume) throw CPRError(CPRError::Kind::malformed, "bus item lacks a top-level Volume attribute", from);
        auto* value = attribute(*volume, "Value");
        auto* anchor = attribute(*volume, "AnchorValue");
        if (!value || !anchor) throw CPRError(CPRError::Kind::malformed, "bus Volume lacks Value/AnchorValue", from);
        value->value.value = FAFloat{faderValueBits(*masterVolumeDb, plus12Scale)};
        anchor->value.value = FAFloat{std::bit_cast<std::uint64_t>(*masterVolumeDb)};
        // Remembers the old length as well, since the encoded item need not be as long as the one
        // it replaces.
        stamp = std::pair{from, std::pair{to - from, encodeItem(item)}};
    }

    Bytes bytes(project.begin(), project.end());
    const auto edit = [&](std::int64_t at, std::int64_t length, const Bytes& replacement) {
        // Looked up in the current bytes for each edit, and before they are moved into the splice.
        // An earlier insertion may have shifted size fields that lie behind it.
        auto fields = CPRSplice::containerSizeFieldsAround(bytes, at);
        bytes = CPRSplice::spliceWithFixups(std::move(bytes), at, length, replacement, fields);
    };
    // The Default Output lies behind the list: written before the list grows.
    if (mainIndex) {
        const auto value = bytesUInt64BE(static_cast<std::uint64_t>(*mainIndex));
        std::copy(value.begin(), value.end(), bytes.begin() + outputs.defaultOutputAt);
    }
    if (!inserted.empty()) {
        // A length of 0 makes this a pure insertion at the end of the list, behind the last
        // existing item.
        edit(outputs.listEnd, 0, inserted);
        // The count word lies in front of the insertion, so its offset is still valid. It must
        // equal the number of items now present, or a reader would stop too early or run on past
        // the list.
        writeUInt32BE(bytes, outputs.itemCountAt, static_cast<std::uint32_t>(existing + static_cast<std::int64_t>(buses.size())));
    }
    // The stamped item lies in front of the insertion.
    if (stamp) edit(stamp->first, stamp->second.first, stamp->second.second);
    // Reading the edited bytes again proves that the mixer can still be walked, and shows the
    // default output as stored, whether it was set here or came with the project.
    const auto after = readVSTMixerOutputs(bytes);
    // The stored index may point at no bus; the UID then keeps its initial value and no error is
    // raised.
    if (after.defaultOutput >= 0 && after.defaultOutput < static_cast<std::int64_t>(after.buses.size()))
        result.defaultOutputUID = after.buses[static_cast<std::size_t>(after.defaultOutput)].busUID;
    result.project = std::move(bytes);
    return result;
}

}  // namespace CPROutputBuses
