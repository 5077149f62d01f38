/*
 * Turns attribute names inside a channel node into absolute byte positions and changes the values
 * found there. A lookup reads the node head, walks the attribute list behind it and, for
 * containers, walks the members in the same way. Values of fixed width are overwritten directly in
 * the vector, so positions found earlier stay valid. Changes of length go through a
 * CPRSplice::Editor, after which positions behind the edit have to be taken from the editor or
 * corrected by the returned growth.
 */
#include "VantrelSteinbergTarget/Groups/CPRChannelNodes.h"

#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"

#include <algorithm>
#include <span>

namespace CPRChannelNodes {
namespace {

using Bytes = std::vector<std::byte>;

// These type words stand directly behind an attribute's name. A container is recognised by two
// words together: the list type and then the container subtype.
constexpr std::uint16_t kIntegerType = 1;
constexpr std::uint16_t kFloatType = 4;
constexpr std::uint16_t kListType = 2;
constexpr std::uint16_t kTextType = 8;
constexpr std::uint16_t kContainerSubtype = 6;

// The length is subtracted from the size instead of added to the position, so a huge position
// cannot overflow the sum. With 10 bytes and a length of 8, positions 0 to 2 fit; a length above
// the size leaves a negative limit that no position meets.
bool fits(const Bytes& bytes, std::int64_t at, std::int64_t length) {
    return at >= 0 && length >= 0 && at <= static_cast<std::int64_t>(bytes.size()) - length;
}

std::uint16_t u16At(const Bytes& bytes, std::int64_t at, const char* what) {
    if (!fits(bytes, at, 2)) throw CPRError::unbuildable(std::string(what) + " lies outside the bytes", at);
    return readUInt16BE(bytes, at);
}

std::uint32_t u32At(const Bytes& bytes, std::int64_t at, const char* what) {
    if (!fits(bytes, at, 4)) throw CPRError::unbuildable(std::string(what) + " lies outside the bytes", at);
    return readUInt32BE(bytes, at);
}

// The head of a channel node: where its attributes start, how many, the channel type.
struct NodeHead {
    std::string device;
    std::uint32_t channelType = 0;
    std::uint32_t tag = 0;
    std::uint32_t count = 0;
    std::int64_t attributes = 0;
};

// Gives no head when the leading u16 is out of range or not 1, which lets callers word their own
// "not inline" error. Once that marker matches, a fixed field that runs past the bytes throws
// instead. The three u32 fields follow the device name, so the attributes start 12 bytes behind
// its end.
std::optional<NodeHead> readHead(const Bytes& bytes, std::int64_t node) {
    if (!fits(bytes, node, 2) || readUInt16BE(bytes, node) != 1) return std::nullopt;
    const auto device = FAttributes::readLenstr(std::span<const std::byte>(bytes), node + 2);
    const std::int64_t e = device.next;
    return NodeHead{device.value.text, u32At(bytes, e, "channel type"), u32At(bytes, e + 4, "channel device tag"),
                    u32At(bytes, e + 8, "channel attribute count"), e + 12};
}

// One attribute of a list: its name, where its name starts, its type word, its end.
struct Attribute {
    std::string name;
    std::int64_t start = 0;
    std::int64_t nameEnd = 0;
    std::int64_t end = 0;
    std::uint16_t type = 0;
};

// Attributes have no index, so the start of one is known only after the one before it has been
// parsed. The name is read separately from the whole attribute because callers need the position
// where it ends. The results are absolute offsets and hold until the bytes change length.
std::vector<Attribute> attributesFrom(const Bytes& bytes, std::int64_t at, std::uint32_t count) {
    const std::span<const std::byte> all(bytes);
    std::vector<Attribute> result;
    for (std::uint32_t k = 0; k < count; ++k) {
        const auto name = FAttributes::readLenstr(all, at);
        const auto attribute = FAttributes::readFAAttribute(all, at);
        result.push_back({name.value.text, at, name.next, attribute.next, readUInt16BE(bytes, name.next)});
        at = attribute.next;
    }
    return result;
}

// The members of the container attribute starting at `container`.
std::vector<Attribute> containerMembers(const Bytes& bytes, std::int64_t container) {
    const std::span<const std::byte> all(bytes);
    const auto name = FAttributes::readLenstr(all, container);
    const std::int64_t f = name.next;
    if (u16At(bytes, f, "attribute type") != kListType || u16At(bytes, f + 2, "attribute subtype") != kContainerSubtype)
        throw CPRError::unbuildable("channel attribute '" + name.value.text + "' is not a container", container);
    return attributesFrom(bytes, f + 8, u32At(bytes, f + 4, "container member count"));
}

// The first member of that name decides: if its type differs, this throws and does not look for a
// later one. Callers overwrite fixed-width values at the returned position, so the type has to be
// settled here.
std::int64_t memberPayload(const Bytes& bytes, std::int64_t container, std::string_view member, std::uint16_t type) {
    for (const auto& candidate : containerMembers(bytes, container)) {
        if (candidate.name != member) continue;
        if (candidate.type != type)
            throw CPRError::unbuildable("channel value '" + candidate.name + "' is of type " +
                                            std::to_string(candidate.type) + ", not " + std::to_string(type),
                                        candidate.start);
        // The payload starts behind the u16 type word: a name ending at 100 has its type at 100
        // and its payload at 102.
        return candidate.nameEnd + 2;
    }
    throw CPRError::unbuildable("channel container lacks '" + std::string(member) + "'", container);
}

// Rewrites every "Type" list equal to the 7.1 speaker list in the value; returns how many.
std::int64_t replaceSpeakerTypeLists(FAValue& value, std::string_view name) {
    static const std::vector<std::int64_t> k71{1, 2, 3, 4, 5, 6, 10, 11};
    std::int64_t count = 0;
    // Passes on the name of the nested attribute, not of the value that holds it, so the "Type"
    // test works at any depth.
    const auto walk = [&](std::vector<FAAttr>& attributes) {
        for (auto& attribute : attributes) count += replaceSpeakerTypeLists(attribute.value, attribute.name);
    };
    if (auto* list = std::get_if<std::vector<std::int64_t>>(&value.value)) {
        // The whole list must match, order included. An extended list no longer equals k71, so
        // reaching it again neither changes nor counts it.
        if (name == "Type" && *list == k71) {
            list->push_back(24);
            list->push_back(25);
            ++count;
        }
    } else if (auto* attributes = std::get_if<std::vector<FAAttr>>(&value.value)) {
        walk(*attributes);
    } else if (auto* lists = std::get_if<std::vector<std::vector<FAAttr>>>(&value.value)) {
        for (auto& one : *lists) walk(one);
    } else if (auto* object = std::get_if<FAClassObjRef>(&value.value)) {
        // An object reference may be null and then has no attributes to walk.
        if (*object) walk((*object)->attributes);
    } else if (auto* objects = std::get_if<std::vector<FAClassObjRef>>(&value.value)) {
        for (auto& one : *objects)
            if (one) walk(one->attributes);
    }
    return count;
}

}  // namespace

void writeInt64BE(std::vector<std::byte>& bytes, std::int64_t position, std::int64_t value) {
    if (!fits(bytes, position, 8)) throw CPRError::unbuildable("an 8-byte value would lie outside the bytes", position);
    ByteSink::patchU64be(bytes, static_cast<std::uint64_t>(position), static_cast<std::uint64_t>(value),
                         "channel node value", &CPRError::fromSink);
}

void locateChannelOutputBusValue(std::vector<std::byte>& bytes, std::int64_t node, std::int64_t busUID) {
    const auto head = readHead(bytes, node);
    if (!head) throw CPRError::unbuildable("channel node is not inline", node);
    if (head->device != kChannelDevice) throw CPRError::unbuildable("channel device '" + head->device + "'", node);
    if (head->tag != kChannelDeviceTag) throw CPRError::unbuildable("channel node framing mismatch", node);
    // The walk returns copied names and offsets and the write keeps the length, so patching from
    // inside the loop disturbs nothing. An OutputBusValue without a "Value" member is passed over
    // and the search goes on.
    for (const auto& attribute : attributesFrom(bytes, head->attributes, head->count)) {
        if (attribute.name != "OutputBusValue") continue;
        for (const auto& member : containerMembers(bytes, attribute.start)) {
            if (member.name != "Value") continue;
            if (member.type != kIntegerType)
                throw CPRError::unbuildable("channel OutputBusValue holds no integer value", member.start);
            writeInt64BE(bytes, member.nameEnd + 2, busUID);
            return;
        }
    }
    throw CPRError::unbuildable("channel node lacks OutputBusValue", node);
}

// Unlike memberPayload, this accepts a member of any type, so the caller has to know what stands
// at the returned position.
std::int64_t locateContainerMemberPayload(const std::vector<std::byte>& bytes, std::int64_t container,
                                          std::string_view member) {
    for (const auto& candidate : containerMembers(bytes, container))
        if (candidate.name == member) return candidate.nameEnd + 2;
    throw CPRError::unbuildable("channel container lacks '" + std::string(member) + "'", container);
}

CPRGroupChannelSlots locateGroupChannelSlots(const std::vector<std::byte>& bytes, std::int64_t node) {
    const auto head = readHead(bytes, node);
    if (!head) throw CPRError::unbuildable("group channel node is not inline", node);
    if (head->device != kChannelDevice)
        throw CPRError::unbuildable("group channel device '" + head->device + "'", node);
    if ((head->channelType != 4 && head->channelType != 5) || head->tag != kChannelDeviceTag)
        throw CPRError::unbuildable("group channel node framing mismatch", node);
    std::optional<std::int64_t> volume, anchor, ownInput, recorder, output, id;
    for (const auto& attribute : attributesFrom(bytes, head->attributes, head->count)) {
        if (attribute.name == "Volume") {
            // Both positions come from the same container, and a missing member throws, so anchor
            // is set whenever volume is.
            volume = memberPayload(bytes, attribute.start, "Value", kFloatType);
            anchor = memberPayload(bytes, attribute.start, "AnchorValue", kFloatType);
        } else if (attribute.name == "OwnInputBus") {
            ownInput = memberPayload(bytes, attribute.start, "Bus UID", kIntegerType);
        } else if (attribute.name == "RecorderBus") {
            recorder = memberPayload(bytes, attribute.start, "Bus UID", kIntegerType);
        } else if (attribute.name == "OutputBusValue") {
            output = memberPayload(bytes, attribute.start, "Value", kIntegerType);
        } else if (attribute.name == "IDString") {
            // IDString is a text attribute itself, not a container with a member, so its type is
            // checked here. The slot is the position of its u32 length, which is what
            // writeChannelIDString takes.
            if (attribute.type != kTextType)
                throw CPRError::unbuildable("channel IDString is not a text", attribute.start);
            id = attribute.nameEnd + 2;
        }
    }
    // The anchor is not listed because a found volume implies it, and the recorder is left out
    // because it may be absent. The dereferences in the return rely on this check.
    const std::pair<const char*, const std::optional<std::int64_t>*> required[] = {
        {"Volume", &volume}, {"OwnInputBus", &ownInput}, {"OutputBusValue", &output}, {"IDString", &id}};
    for (const auto& [name, slot] : required)
        if (!*slot) throw CPRError::unbuildable(std::string("group channel node lacks a slot (") + name + ")", node);
    return {*volume, *anchor, *ownInput, recorder, *output, *id};
}

std::int64_t writeChannelIDString(CPRSplice::Editor& editor, std::int64_t slot, std::string_view text) {
    // All reads and checks of the old text come before the replace, so a refused text leaves the
    // editor's bytes untouched.
    const auto bytes = editor.bytes();
    const auto inside = [&](std::int64_t at, std::int64_t length) {
        return at >= 0 && length >= 0 && at <= static_cast<std::int64_t>(bytes.size()) - length;
    };
    if (!inside(slot, 4)) throw CPRError::unbuildable("IDString length lies outside the bytes", slot);
    const auto length = static_cast<std::int64_t>(readUInt32BE(bytes, slot));
    // The stored length includes the closing NUL, so even an empty text has length 1.
    if (length < 1 || !inside(slot + 4, length) || bytes[static_cast<std::size_t>(slot + 4 + length - 1)] != std::byte{0})
        throw CPRError::unbuildable("IDString wire has no terminator", slot);
    Bytes wire;
    ByteSink::appendU32be(wire, static_cast<std::uint32_t>(text.size() + 1));
    for (const char c : text) wire.push_back(static_cast<std::byte>(c));
    wire.push_back(std::byte{0});
    // The length field and the text are replaced in one edit. Writing "Group 1" over a text of
    // stored length 5 replaces 9 bytes by 12 and returns 7 + 1 - 5 = 3; the 4-byte length field
    // cancels out.
    editor.replace(slot, 4 + length, wire);
    return static_cast<std::int64_t>(text.size()) + 1 - length;
}

CPRGrownCarrier growGroupSpeakerVectors(std::vector<std::byte> brick,
                                        std::vector<std::pair<std::int64_t, std::string>> classWords,
                                        std::int64_t mtrack, std::int64_t nodeRel, std::int64_t anchor) {
    // The node starts behind the MTrack's class word and size, 4 bytes each.
    const std::int64_t node = mtrack + 8;
    const auto head = readHead(brick, node);
    if (!head) throw CPRError::unbuildable("7.1 Group carrier channel is not inline", node);
    // Stricter than locateGroupChannelSlots: channel type 5 is refused here.
    if (head->device != kChannelDevice || head->channelType != 4 || head->tag != kChannelDeviceTag)
        throw CPRError::unbuildable("7.1 Group carrier channel framing drift", node);
    const std::span<const std::byte> all(brick);
    auto attributes = FAttributes::readFAAttributes(all, head->attributes, head->count);
    const std::int64_t regionEnd = attributes.next;
    std::int64_t replacements = 0;
    for (auto& attribute : attributes.value) replacements += replaceSpeakerTypeLists(attribute.value, attribute.name);
    if (replacements == 0) throw CPRError::unbuildable("7.1 Group carrier has no structural speaker vectors", node);
    const auto encoded = FAttributes::encodeFAAttributes(attributes.value);
    const std::int64_t growth = static_cast<std::int64_t>(encoded.size()) - (regionEnd - head->attributes);
    // Each extended list gains two 8-byte entries, so two lists must add exactly 32 bytes. Any
    // other figure means that decoding and encoding changed the length of something else in the
    // node, and the edit is dropped.
    if (growth != 16 * replacements) throw CPRError::unbuildable("7.1.2 Group speaker-vector growth drift", node);
    // The brick's class words are not bound yet: they head its objects (the track event,
    // the MTrack around the node), which the edit grows.
    std::stable_sort(classWords.begin(), classWords.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<CPRObjectIndex::ClassWord> words;
    for (const auto& [offset, name] : classWords) words.push_back({offset, name});
    CPRSplice::Editor editor(std::move(brick), {.origin = kCPRWriterArchiveBase, .classWords = std::move(words)});
    // Both positions must be registered before the replace, since the editor moves what it already
    // tracks. With 32 bytes of growth, an anchor at 900 behind the attributes ends up at 932.
    const auto movedNode = editor.track(nodeRel);
    const auto movedAnchor = editor.track(anchor);
    editor.replace(head->attributes, regionEnd - head->attributes, encoded);
    std::vector<std::pair<std::int64_t, std::string>> moved;
    for (const auto& word : *editor.classWords()) moved.emplace_back(word.position, word.className);
    const auto nodeAt = editor.tracked(movedNode);
    const auto anchorAt = editor.tracked(movedAnchor);
    // take() consumes the editor, so the moved class words and both tracked positions are read out
    // beforehand.
    return {std::move(editor).take(), std::move(moved), nodeAt, anchorAt, replacements};
}

}  // namespace CPRChannelNodes
