/*
 * Makes test items by decoding saved attribute bytes into a tree, changing values in that tree and
 * encoding it again. The helpers hand out pointers into the decoded tree, so an edit through them
 * reaches the encoded result without being copied back. Attributes that are not touched keep their
 * saved values and order. Speaker codes come from the routing rules, and a format without any ends
 * in a CPRError, not in a half-changed item.
 */
#include "VantrelSteinbergTarget/Mixer/testsupport/CPRSyntheticBusItems.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"
#include "VantrelSteinbergTarget/Mixer/CPRRoutingRules.h"

#include <bit>

namespace CPRSyntheticBusItems {
namespace {

using Attributes = std::vector<FAAttr>;

// Only the first attribute of the name is looked at, and null means either that it is absent or
// that it holds no attribute list. The pointer is good only until the list it points into grows or
// is destroyed.
Attributes* container(Attributes& list, std::string_view name) {
    for (auto& a : list)
        if (a.name == name) return std::get_if<Attributes>(&a.value.value);
    return nullptr;
}

// Overwrites Type where it exists and adds nothing: a bus without one of the arrangements is left
// without it.
void setSpeakers(Attributes& bus, const std::vector<std::int64_t>& codes) {
    for (const char* name : {"Input Arrangement", "Output Arrangement"})
        if (auto* arrangement = container(bus, name))
            for (auto& a : *arrangement)
                if (a.name == "Type") a.value.value = codes;
}

}  // namespace

std::vector<std::byte> itemOfFormat(const std::vector<std::byte>& stereoItem, const std::string& format) {
    const auto known = CPRRoutingRules::busSpeakerCodes(format);
    if (!known) throw CPRError(CPRError::Kind::malformed, "no speaker codes for format '" + format + "'");
    const std::vector<std::int64_t> codes(known->begin(), known->end());
    // The item starts with a big-endian count in four bytes, so its attributes are read from
    // offset 4.
    auto item = FAttributes::readFAAttributes(stereoItem, 4, readUInt32BE(stereoItem, 0)).value;
    auto* own = container(item, "OwnInputBus");
    // An output item must have both buses. RecorderBus is not demanded, and the loop below skips
    // whichever bus is missing.
    if (!own || !container(item, "OutputBus")) throw CPRError(CPRError::Kind::malformed, "no output item");
    for (const char* name : {"OwnInputBus", "OutputBus", "RecorderBus"})
        if (auto* bus = container(item, name)) setSpeakers(*bus, codes);
    for (auto& a : *own) {
        auto* children = std::get_if<std::vector<Attributes>>(&a.value.value);
        if (a.name != "Child Bus" || !children || children->empty()) continue;
        // The template is copied before the list is cleared, because clearing destroys the element
        // it comes from. A format with six codes then gets six children, each with a single code.
        const Attributes first = children->front();
        children->clear();
        for (const auto code : codes) {
            Attributes child = first;
            setSpeakers(child, {code});
            children->push_back(std::move(child));
        }
    }
    std::vector<std::byte> out;
    // Edits happen only below the top level, so this count equals the one read; it is written
    // again because the encoder's output does not include it.
    const auto count = bytesUInt32BE(static_cast<std::uint32_t>(item.size()));
    out.insert(out.end(), count.begin(), count.end());
    const auto encoded = FAttributes::encodeFAAttributes(item);
    out.insert(out.end(), encoded.begin(), encoded.end());
    return out;
}

std::vector<std::byte> multiPannerOf(const std::vector<std::byte>& standardPanner, const std::string& source) {
    auto read = FAttributes::readFAAttribute(standardPanner, 0).value;
    auto& members = std::get<Attributes>(read.value.value);
    const auto codesOf = [](const std::string& format) {
        const auto known = CPRRoutingRules::busSpeakerCodes(format);
        if (!known) throw CPRError(CPRError::Kind::malformed, "no speaker codes for format '" + format + "'");
        return std::vector<std::int64_t>(known->begin(), known->end());
    };
    // Members are changed in place and none is added, so one that the saved panner lacks is also
    // absent from the result.
    for (auto& member : members) {
        if (member.name == "Plugin UID" || member.name == "Default SurroundPan UID V2")
            for (auto& inner : std::get<Attributes>(member.value.value))
                if (inner.name == "GUID") inner.value.value = FAString{"A3CA1186A3A241FEA552717108932238", false};
        if (member.name == "Plugin Name") std::get<FAString>(member.value.value).text = "VST MultiPanner";
        if (member.name == "PannerType")
            for (auto& inner : std::get<Attributes>(member.value.value))
                if (inner.name == "Value") inner.value.value = std::int64_t{5};
        // The two arrangements differ: the input side gets the source's speakers, the output side
        // always those of 5.1.
        const bool input = member.name == "Audio Input Arrangement", output = member.name == "Audio Output Arrangement";
        if (input || output)
            for (auto& item : std::get<std::vector<Attributes>>(member.value.value))
                for (auto& inner : item)
                    if (inner.name == "Type") inner.value.value = codesOf(input ? source : "5.1");
        if (member.name == "audioComponent") {
            std::vector<std::byte> state;
            // The state is little-endian, unlike the attribute count above: put(2, 4) appends 02
            // 00 00 00.
            const auto put = [&](std::uint64_t value, int width) {
                for (int k = 0; k < width; ++k) state.push_back(static_cast<std::byte>((value >> (8 * k)) & 0xFF));
            };
            const std::vector<std::pair<std::string, double>> doubles = {
                {"posX", 0.0},     {"posY", 0.0},    {"posZ", 0.0},         {"centerDistr", 0.0}, {"frontDiv", 0.0},
                {"rearDiv", 0.0},  {"frontRearDiv", 0.0}, {"lfeVol", -90.0}, {"bottomTopDiv", 0.0}, {"tiltY", 0.0},
                {"tiltX", 0.0},    {"scaleX", 0.0},  {"scaleY", 0.0},       {"rotateZ", 0.0}};
            put(0x12345678u, 4);
            put(2, 4);
            put(2, 4);
            // One more than the table's fourteen entries, for the bypass record written after
            // them: 15.
            put(doubles.size() + 1, 4);
            std::uint32_t number = 0;
            // Writes a record's head; the caller appends the value. For posX that is kind 1,
            // length 5 with the closing zero, the five name bytes and number 0, 15 bytes in all.
            // Numbers rise by one per record.
            const auto record = [&](std::uint64_t kind, const std::string& name) {
                put(kind, 2);
                put(name.size() + 1, 4);
                for (const char c : name) state.push_back(static_cast<std::byte>(c));
                state.push_back(std::byte{0});
                put(number++, 4);
            };
            for (const auto& [name, value] : doubles) {
                record(1, name);
                // The double's bit pattern goes through the same byte writer, so its order does
                // not depend on the machine.
                put(std::bit_cast<std::uint64_t>(value), 8);
            }
            // Bypass has kind 4 and a value of two bytes where the others have eight. It gets
            // number 14.
            record(4, "bypass");
            put(0, 2);
            put(63, 8);  // the output mask: 5.1
            member.value.value = FABytes{state};
        }
    }
    return FAttributes::encodeFAAttribute(read.name, read.value);
}

}  // namespace CPRSyntheticBusItems
