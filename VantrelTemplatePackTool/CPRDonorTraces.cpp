#include "VantrelTemplatePackTool/CPRDonorTraces.h"

#include "VantrelSteinbergRead/Container/CPRContainer.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"
#include "VantrelSteinbergTarget/Tree/CPRTrackTree.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace CPRDonorTraces {
namespace {

using Bytes = std::vector<std::byte>;

std::int64_t size(const Bytes& bytes) { return static_cast<std::int64_t>(bytes.size()); }

Bytes wireOf(std::string_view text) {
    Bytes out;
    for (const char c : text) out.push_back(static_cast<std::byte>(c));
    return out;
}

// The declaration of a root object's class: FF FF FF FF, u32 length, the name and its NUL.
Bytes classDeclaration(std::string_view className) {
    Bytes pattern(4, std::byte{0xFF});
    const auto length = bytesUInt32BE(static_cast<std::uint32_t>(className.size() + 1));
    pattern.insert(pattern.end(), length.begin(), length.end());
    const auto name = wireOf(className);
    pattern.insert(pattern.end(), name.begin(), name.end());
    pattern.push_back(std::byte{0});
    return pattern;
}

struct RootObject {
    std::int64_t body = 0;  // just past the object's size field
    std::int64_t end = 0;   // the end of the root's chunk
};

// The object of the root chunk `name` whose class is `className`: none when the project has
// no such root (the form without project layouts).
std::optional<RootObject> rootObject(const Bytes& bytes, std::string_view name, std::string_view className) {
    const auto geometry = CPRContainer::detectCPRGeometry(std::span<const std::byte>(bytes));
    for (const auto& root : CPRContainer::listRootChunks(std::span<const std::byte>(bytes), geometry)) {
        if (root.name != name) continue;
        const auto declaration = classDeclaration(className);
        const auto at = findBytes(bytes, declaration, root.offset, root.extentEnd);
        if (at < 0)
            throw CPRError(CPRError::Kind::malformed, "the " + std::string(name) + " root holds no " + std::string(className), root.offset);
        const auto body = at + static_cast<std::int64_t>(declaration.size()) + 2 + geometry.sizeWidth;
        if (body > root.extentEnd)
            throw CPRError(CPRError::Kind::malformed, "the " + std::string(name) + " root ends inside its object's head", at);
        return RootObject{.body = body, .end = root.extentEnd};
    }
    return std::nullopt;
}

// One attribute where it lies, with the names of the lists that hold it.
struct PlacedAttribute {
    std::vector<std::string> parents;
    std::int64_t item = -1;  // where the innermost item of a list of attribute lists that holds it starts
    std::string name;
    std::int64_t start = 0;
    std::int64_t typeAt = 0;
    std::int64_t end = 0;
};

// Walks `count` attributes from `at`, into lists of attributes and lists of attribute
// lists (class objects are passed over whole: none of the traces lies in one). Returns the
// end of the last.
std::int64_t walk(const Bytes& bytes, std::int64_t at, std::int64_t count, std::vector<std::string>& parents,
                  std::int64_t item, std::vector<PlacedAttribute>& out) {
    const std::span<const std::byte> all(bytes);
    for (std::int64_t i = 0; i < count; ++i) {
        const auto name = FAttributes::readLenstr(all, at);
        const auto end = FAttributes::readFAAttribute(all, at).next;  // reads (and bounds) the whole value
        out.push_back({.parents = parents, .item = item, .name = name.value.text, .start = at, .typeAt = name.next, .end = end});
        if (readUInt16BE(all, name.next) == 2) {
            const auto subtype = readUInt16BE(all, name.next + 2);
            const auto items = static_cast<std::int64_t>(readUInt32BE(all, name.next + 4));
            parents.push_back(name.value.text);
            if (subtype == 6) {
                walk(bytes, name.next + 8, items, parents, item, out);
            } else if (subtype == 5) {
                for (std::int64_t k = 0, q = name.next + 8; k < items; ++k)
                    q = walk(bytes, q + 4, static_cast<std::int64_t>(readUInt32BE(all, q)), parents, q, out);
            }
            parents.pop_back();
        }
        at = end;
    }
    return at;
}

std::vector<PlacedAttribute> attributesOf(const Bytes& bytes, std::int64_t countAt) {
    std::vector<PlacedAttribute> out;
    std::vector<std::string> parents;
    walk(bytes, countAt + 4, static_cast<std::int64_t>(readUInt32BE(bytes, countAt)), parents, -1, out);
    return out;
}

// One replacement, planned on the bytes as they stand; `count` (when set) is a list count
// written together with it.
struct Edit {
    std::int64_t at = 0;
    std::int64_t length = 0;
    Bytes with;
    std::int64_t countAt = -1;
    std::uint32_t count = 0;
};

// Applies the edits from the last to the first, so that each finds its place unmoved. An
// edit inside another is dropped (the outer one rewrites its place whole: a connection list
// of a plug-in taken out); edits that overlap otherwise would each undo part of the other,
// and the removal stops instead.
Bytes apply(Bytes bytes, std::vector<Edit> edits) {
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
        return a.at != b.at ? a.at < b.at : a.length > b.length;
    });
    std::vector<Edit> kept;
    for (auto& edit : edits) {
        if (!kept.empty() && edit.at < kept.back().at + kept.back().length) {
            if (edit.at + edit.length <= kept.back().at + kept.back().length) continue;
            throw CPRError(CPRError::Kind::malformed, "two places of the donor's traces overlap", edit.at);
        }
        kept.push_back(std::move(edit));
    }
    std::reverse(kept.begin(), kept.end());
    for (const auto& edit : kept) {
        if (!(edit.length == static_cast<std::int64_t>(edit.with.size()) &&
              std::equal(edit.with.begin(), edit.with.end(), bytes.begin() + edit.at)))
            bytes = CPRSplice::spliceWithFixups(bytes, edit.at, edit.length, edit.with,
                                                CPRSplice::containerSizeFieldsAround(bytes, edit.at));
        if (edit.countAt >= 0) writeUInt32BE(bytes, edit.countAt, edit.count);
    }
    return bytes;
}

bool isHexDigit(std::byte b) {
    const auto c = static_cast<char>(b);
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The computer's GUID: the one wire of 32 hex digits in the ComputerGuid root, made zero.
void resetComputerIdentity(Bytes& bytes, CPRDonorTracesRemoved& done) {
    const auto root = rootObject(bytes, "ComputerGuid", "CmString");
    if (!root) return;  // older versions save none
    std::optional<std::int64_t> found;
    for (auto p = root->body; p + 4 + 33 <= root->end; ++p) {
        if (readUInt32BE(bytes, p) != 33 || bytes[static_cast<std::size_t>(p + 4 + 32)] != std::byte{0}) continue;
        if (!std::all_of(bytes.begin() + p + 4, bytes.begin() + p + 4 + 32, isHexDigit)) continue;
        if (found) throw CPRError(CPRError::Kind::malformed, "the ComputerGuid root holds two GUIDs", p);
        found = p + 4;
    }
    if (!found) throw CPRError(CPRError::Kind::malformed, "the ComputerGuid root holds no GUID of 32 hex digits", root->body);
    if (std::any_of(bytes.begin() + *found, bytes.begin() + *found + 32, [](std::byte b) { return b != std::byte{'0'}; })) {
        std::fill(bytes.begin() + *found, bytes.begin() + *found + 32, std::byte{'0'});
        done.computerIdentityReset = true;
    }
}

// The insert slots of a mixer channel of the base (the output bus, an input bus): a slot
// that holds a plug-in becomes an empty slot as Cubase saves one (its RuntimeID, State 0
// and its SlotType); a base plays nothing through the donor's plug-ins.
std::optional<Edit> emptiedInsertSlots(const Bytes& bytes, const PlacedAttribute& attribute, CPRDonorTracesRemoved& done) {
    const auto read = FAttributes::readFAAttribute(std::span<const std::byte>(bytes), attribute.start).value;
    const auto* slots = std::get_if<std::vector<std::vector<FAAttr>>>(&read.value.value);
    if (!slots) return std::nullopt;
    auto emptied = *slots;
    std::size_t removed = 0;
    for (auto& slot : emptied) {
        if (!FAttributes::lookupFAAttributeValue(slot, "Plugin")) continue;
        std::vector<FAAttr> empty;
        for (const char* name : {"RuntimeID", "State", "SlotType"}) {
            const auto value = FAttributes::lookupFAAttributeValue(slot, name);
            if (std::string_view(name) == "State") {
                empty.push_back({.name = name, .value = {std::int64_t{0}}});
            } else if (value) {
                empty.push_back({.name = name, .value = *value});
            } else if (std::string_view(name) == "SlotType") {
                empty.push_back({.name = name, .value = {std::int64_t{-1}}});
            }
        }
        slot = std::move(empty);
        ++removed;
    }
    if (removed == 0) return std::nullopt;
    done.insertsRemoved += removed;
    return Edit{.at = attribute.start, .length = attribute.end - attribute.start,
                .with = FAttributes::encodeFAAttribute(attribute.name, {std::move(emptied)})};
}

// The Devices record: the Quick Controls' focus (a channel and slot of the project) made
// empty, the instrument rack emptied, the ports of the computer's devices (and the virtual
// ports of its instruments) taken out.
std::vector<Edit> devicesEdits(const Bytes& bytes, CPRDonorTracesRemoved& done) {
    const auto root = rootObject(bytes, "Devices", "FAttributes");
    if (!root) return {};
    static constexpr std::array<std::string_view, 3> kFocus = {"FocusedDevicePathValue", "SelectedTrackDevicePathValue",
                                                               "PluginWindowDevicePathValue"};
    std::vector<Edit> edits;
    for (const auto& attribute : attributesOf(bytes, root->body)) {
        const auto type = readUInt16BE(bytes, attribute.typeAt);
        const bool focus = type == 8 &&
                           ((attribute.name == "String" && !attribute.parents.empty() &&
                             std::find(kFocus.begin(), kFocus.end(), attribute.parents.back()) != kFocus.end()) ||
                            attribute.name == "remotedPlugIdPath");
        if (focus) {
            const auto text = FAttributes::readLenstr(std::span<const std::byte>(bytes), attribute.typeAt + 2).value;
            if (text.text.empty()) continue;
            edits.push_back({.at = attribute.start, .length = attribute.end - attribute.start,
                             .with = FAttributes::encodeFAAttribute(attribute.name, {FAString{.bomTrailer = text.bomTrailer}})});
            ++done.focusPathsCleared;
        } else if (attribute.name == "Project Instruments Rack" && type == 2 && readUInt16BE(bytes, attribute.typeAt + 2) == 6) {
            const auto read = FAttributes::readFAAttribute(std::span<const std::byte>(bytes), attribute.start).value;
            const auto* content = std::get_if<std::vector<FAAttr>>(&read.value.value);
            const std::vector<FAAttr> empty = {{.name = "countSlots", .value = {std::int64_t{0}}}};
            if (!content || *content == empty) continue;
            std::size_t slots = 0;
            if (const auto count = FAttributes::lookupFAAttributeValue(*content, "countSlots"))
                if (const auto* n = std::get_if<std::int64_t>(&count->value); n && *n > 0) slots = static_cast<std::size_t>(*n);
            edits.push_back({.at = attribute.start, .length = attribute.end - attribute.start,
                             .with = FAttributes::encodeFAAttribute(attribute.name, {empty})});
            done.instrumentSlotsRemoved += slots;
        } else if (attribute.name == "Slot" && !attribute.parents.empty() && attribute.parents.back() == "InsertFolder" &&
                   type == 2 && readUInt16BE(bytes, attribute.typeAt + 2) == 5) {
            if (auto edit = emptiedInsertSlots(bytes, attribute, done)) edits.push_back(std::move(*edit));
        } else if (attribute.name == "PortDescriptors" && attribute.parents.empty() && type == 2 &&
                   readUInt16BE(bytes, attribute.typeAt + 2) == 5) {
            const auto ports = readUInt32BE(bytes, attribute.typeAt + 4);
            if (ports == 0) continue;
            edits.push_back({.at = attribute.start, .length = attribute.end - attribute.start,
                             .with = FAttributes::encodeFAAttribute(attribute.name, {std::vector<std::vector<FAAttr>>{}})});
            done.portsRemoved += ports;
        }
    }
    return edits;
}

// The input buses, named after the computer's devices ("Focusrite Front Stereo"), take the
// names Cubase gives new buses: "Stereo In", "Mono In", then "Mono In 2" and on, by the
// number of ports each connects. A bus of another width keeps its name.
std::vector<Edit> inputNameEdits(const Bytes& bytes, CPRDonorTracesRemoved& done) {
    const auto root = rootObject(bytes, "Devices", "FAttributes");
    if (!root) return {};
    const auto attributes = attributesOf(bytes, root->body);
    const auto within = [](const PlacedAttribute& a, std::initializer_list<std::string_view> tail) {
        if (a.parents.size() < tail.size()) return false;
        return std::equal(tail.begin(), tail.end(), a.parents.end() - static_cast<std::ptrdiff_t>(tail.size()));
    };
    // The channels in their order, each with its name fields and its width.
    struct Channel {
        std::vector<const PlacedAttribute*> names;
        std::size_t ports = 0;
    };
    std::vector<std::int64_t> order;
    std::map<std::int64_t, Channel> channels;
    for (const auto& a : attributes) {
        const auto type = readUInt16BE(bytes, a.typeAt);
        const bool name = type == 8 && ((a.name == "String" && within(a, {"Input Channels", "Name"})) ||
                                        (a.name == "Name" && (within(a, {"Input Channels", "OwnInputBus"}) ||
                                                              within(a, {"Input Channels", "OutputBus"}))));
        const bool connections = a.name == "Connections" && within(a, {"Input Channels", "OwnInputBus"});
        if (!name && !connections) continue;
        if (!channels.contains(a.item)) order.push_back(a.item);
        auto& channel = channels[a.item];
        if (name) channel.names.push_back(&a);
        if (connections) {
            const auto read = FAttributes::readFAAttribute(std::span<const std::byte>(bytes), a.start);
            if (const auto* list = std::get_if<FAStringList>(&read.value.value.value)) channel.ports = list->texts.size();
        }
    }
    std::vector<Edit> edits;
    std::size_t stereo = 0, mono = 0;
    for (const auto item : order) {
        const auto& channel = channels[item];
        std::string wanted;
        if (channel.ports == 2) wanted = ++stereo == 1 ? "Stereo In" : "Stereo In " + std::to_string(stereo);
        if (channel.ports == 1) wanted = ++mono == 1 ? "Mono In" : "Mono In " + std::to_string(mono);
        if (wanted.empty()) continue;
        bool renamed = false;
        for (const auto* a : channel.names) {
            const auto text = FAttributes::readLenstr(std::span<const std::byte>(bytes), a->typeAt + 2).value;
            if (text.text == wanted) continue;
            edits.push_back({.at = a->start, .length = a->end - a->start,
                             .with = FAttributes::encodeFAAttribute(a->name, {FAString{.text = wanted, .bomTrailer = text.bomTrailer}})});
            renamed = true;
        }
        if (renamed) ++done.inputBusesRenamed;
    }
    return edits;
}

// The connections of every bus to the computer's ports ("Connections" lists of port
// names, in the Devices record and in the output buses of the Arrangement), cleared.
std::vector<Edit> connectionEdits(const Bytes& bytes, CPRDonorTracesRemoved& done) {
    static constexpr std::string_view kHead("\0\0\0\x0C" "Connections\0\0\x02\0\x04", 20);
    const auto head = wireOf(kHead);
    std::vector<Edit> edits;
    for (auto p = findBytes(bytes, head, 0, size(bytes)); p >= 0; p = findBytes(bytes, head, p + 1, size(bytes))) {
        const auto read = FAttributes::readFAAttribute(std::span<const std::byte>(bytes), p);
        const auto* list = std::get_if<FAStringList>(&read.value.value.value);
        if (!list) throw CPRError(CPRError::Kind::malformed, "a \"Connections\" attribute holds no list of port names", p);
        if (list->texts.empty()) continue;
        edits.push_back({.at = p, .length = read.next - p,
                         .with = FAttributes::encodeFAAttribute("Connections", {FAStringList{}})});
        ++done.connectionsCleared;
    }
    return edits;
}

// The window list of a layout: every window whose state names a plug-in ("PlugId": an
// editor of a plug-in or MIDI device) leaves it.
std::optional<Edit> windowListEdit(const Bytes& bytes, std::int64_t countAt, std::int64_t end, CPRDonorTracesRemoved& done) {
    if (countAt + 4 > end) throw CPRError(CPRError::Kind::malformed, "a layout's window list has no count", countAt);
    const auto count = static_cast<std::int64_t>(readUInt32BE(bytes, countAt));
    Bytes kept;
    std::uint32_t keptCount = 0;
    auto at = countAt + 4;
    for (std::int64_t i = 0; i < count; ++i) {
        if (at + 4 > end) throw CPRError(CPRError::Kind::malformed, "a layout's window list ends inside a window", at);
        const auto read = FAttributes::readFAAttributes(std::span<const std::byte>(bytes), at + 4, readUInt32BE(bytes, at));
        if (read.next > end) throw CPRError(CPRError::Kind::malformed, "a layout's window runs past its root", at);
        bool plugIn = false;
        if (const auto state = FAttributes::lookupFAAttributeValue(read.value, "State"))
            if (const auto* attributes = std::get_if<std::vector<FAAttr>>(&state->value))
                plugIn = FAttributes::lookupFAAttributeValue(*attributes, "PlugId").has_value();
        if (plugIn) {
            ++done.windowsRemoved;
        } else {
            kept.insert(kept.end(), bytes.begin() + at, bytes.begin() + read.next);
            ++keptCount;
        }
        at = read.next;
    }
    if (keptCount == count) return std::nullopt;
    return Edit{.at = countAt + 4, .length = at - countAt - 4, .with = std::move(kept), .countAt = countAt, .count = keptCount};
}

std::vector<Edit> layoutEdits(const Bytes& bytes, CPRDonorTracesRemoved& done) {
    std::vector<Edit> edits;
    // The window layout's object: two words, then the window list.
    if (const auto root = rootObject(bytes, "WindowLayouts", "UWindowLayout"))
        if (auto edit = windowListEdit(bytes, root->body + 8, root->end, done)) edits.push_back(std::move(*edit));
    // The project layouts: the window list of each workspace.
    if (const auto root = rootObject(bytes, "ProjectLayouts", "FAttributes"))
        for (const auto& attribute : attributesOf(bytes, root->body))
            if (attribute.name == "Window States" && readUInt16BE(bytes, attribute.typeAt) == 2 &&
                readUInt16BE(bytes, attribute.typeAt + 2) == 5)
                if (auto edit = windowListEdit(bytes, attribute.typeAt + 4, attribute.end, done)) edits.push_back(std::move(*edit));
    return edits;
}

}  // namespace

std::vector<std::byte> removeDonorTraces(std::vector<std::byte> project, CPRDonorTracesRemoved& done) {
    CPRDonorTracesRemoved removed;
    resetComputerIdentity(project, removed);
    auto edits = devicesEdits(project, removed);
    for (auto& edit : connectionEdits(project, removed)) edits.push_back(std::move(edit));
    for (auto& edit : inputNameEdits(project, removed)) edits.push_back(std::move(edit));
    for (auto& edit : layoutEdits(project, removed)) edits.push_back(std::move(edit));
    // The places do not overlap: each edit lies in an attribute of its own.
    project = apply(std::move(project), std::move(edits));
    done = removed;
    return project;
}

}  // namespace CPRDonorTraces
