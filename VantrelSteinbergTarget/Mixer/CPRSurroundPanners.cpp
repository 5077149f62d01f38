/*
 * Turns a template Panner attribute into one for a given source and destination format, by editing
 * the decoded attribute and encoding it again. makeMultiPannerAttribute turns down unsuited
 * formats first, then rewrites both speaker arrangements, the mask in the last eight state bytes
 * and the knob values, whose places parameterValueOffsets finds by walking the records. These
 * state edits keep its length, so offsets found once stay right for all the writes.
 * replaceChannelPanner separately pairs new bytes with the range of a channel's present panner and
 * leaves the splice to its caller.
 */
#include "VantrelSteinbergTarget/Mixer/CPRSurroundPanners.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"
#include "VantrelSteinbergTarget/Mixer/CPRAttributeNodes.h"
#include "VantrelSteinbergTarget/Mixer/CPRRoutingRules.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace CPRSurroundPanners {
namespace {

using Attributes = std::vector<FAAttr>;

// Builds the value from the highest byte down, so 78 56 34 12 gives 0x12345678. The range check
// covers the whole width before a byte is read, and the error names the byte where the state ran
// out.
std::uint64_t littleEndian(std::span<const std::byte> bytes, std::int64_t at, int width) {
    if (at < 0 || at + width > static_cast<std::int64_t>(bytes.size()))
        throw CPRError(CPRError::Kind::malformed, "MultiPanner state cut short at byte " + std::to_string(at), at);
    std::uint64_t value = 0;
    for (int k = width - 1; k >= 0; --k) value = (value << 8) | std::to_integer<std::uint64_t>(bytes[static_cast<std::size_t>(at + k)]);
    return value;
}

// Overwrites eight bytes in place and checks no range itself: the offset must come from
// parameterValueOffsets, which has read all eight bytes there, or from a size already tested.
void putLittleEndian(std::vector<std::byte>& bytes, std::int64_t at, std::uint64_t value) {
    for (int k = 0; k < 8; ++k) bytes[static_cast<std::size_t>(at + k)] = static_cast<std::byte>((value >> (8 * k)) & 0xFF);
}

// The first attribute of that name wins. The pointer aims into the list, so it holds until the
// list is resized; callers change values through it but add or remove nothing.
FAAttr* attribute(Attributes& list, std::string_view name) {
    for (auto& a : list)
        if (a.name == name) return &a;
    return nullptr;
}

// Gives the same codes to each item that has a "Type" and passes over items without one. A missing
// list, or a value that is no list of items, is an error.
void setArrangement(Attributes& panner, std::string_view name, const std::vector<std::int64_t>& codes) {
    auto* list = attribute(panner, name);
    auto* items = list ? std::get_if<std::vector<Attributes>>(&list->value.value) : nullptr;
    if (!items) throw CPRError(CPRError::Kind::malformed, "panner template lacks its " + std::string(name));
    for (auto& item : *items)
        if (auto* type = attribute(item, "Type")) type->value.value = codes;
}

// The knob names of the session description and the parameters of the MultiPanner.
const std::map<std::string, std::string>& knobParameters() {
    // These keys are not the lane names of isSurroundLane: the knob is "x" where the lane is
    // "pan_x", and "bottom_top_divergence" is a knob without a lane there.
    static const std::map<std::string, std::string> kTable = {
        {"x", "posX"},
        {"y", "posY"},
        {"z", "posZ"},
        {"rot_z", "rotateZ"},
        {"scale_x", "scaleX"},
        {"divergence_front", "frontDiv"},
        {"divergence_rear", "rearDiv"},
        {"divergence_front_rear", "frontRearDiv"},
        {"center_distribution", "centerDistr"},
        {"lfe_level", "lfeVol"},
        {"bottom_top_divergence", "bottomTopDiv"},
    };
    return kTable;
}

}  // namespace

bool isSurroundLane(std::string_view lane) {
    static constexpr std::string_view kLanes[] = {"pan_x",           "pan_y",           "pan_z",
                                                  "rot_z",           "scale_x",         "center_distribution",
                                                  "divergence_front", "divergence_rear", "divergence_front_rear",
                                                  "lfe_level"};
    return std::find(std::begin(kLanes), std::end(kLanes), lane) != std::end(kLanes);
}

std::optional<std::uint64_t> speakerMask(const std::string& format) {
    // One bit stands for each speaker: 5.1 is 63, six bits, and 5.0 is 55, the same without the
    // LFE bit of value 8.
    static const std::map<std::string, std::uint64_t> kMasks = {
        {"mono", 524288}, {"stereo", 3},         {"3.0", 7},          {"4.0", 51},         {"5.0", 55},
        {"5.1", 63},      {"7.1", 1599},         {"7.0.2", 50333239}, {"7.1.2", 50333247},
    };
    const auto found = kMasks.find(format);
    if (found == kMasks.end()) return std::nullopt;
    return found->second;
}

std::map<std::string, std::int64_t> parameterValueOffsets(std::span<const std::byte> state) {
    // The size is tested first so that a state too short for its header gets this message and not
    // the general one about a cut.
    if (state.size() < 16 || littleEndian(state, 0, 4) != 0x12345678u) throw CPRError(CPRError::Kind::malformed, "MultiPanner state lacks its header", 0);
    const auto count = littleEndian(state, 12, 4);
    std::map<std::string, std::int64_t> offsets;
    std::int64_t at = 16;
    for (std::uint64_t k = 0; k < count; ++k) {
        const auto kind = littleEndian(state, at, 2);
        const auto length = static_cast<std::int64_t>(littleEndian(state, at + 2, 4));
        // Must come before the name is built, since the string constructor reads straight from
        // memory. A length of 0 is refused too, as the stored length counts the NUL.
        if (length < 1 || at + 6 + length > static_cast<std::int64_t>(state.size()))
            throw CPRError(CPRError::Kind::malformed, "MultiPanner parameter name runs past the state at byte " + std::to_string(at), at);
        std::string name(reinterpret_cast<const char*>(state.data() + at + 6), static_cast<std::size_t>(length));
        while (!name.empty() && name.back() == '\0') name.pop_back();
        // Behind the kind (2), the length (4) and the name comes a 4-byte number, hence 10 +
        // length. A first record at 16 with "posX" and its NUL (5) has its value at 31 and the
        // next record at 39.
        const std::int64_t value = at + 10 + length;
        const std::int64_t width = kind == 4 ? 2 : (kind == 1 || kind == 2) ? 8 : -1;
        // Without a known width the start of the next record cannot be found, so the walk has to
        // stop here.
        if (width < 0) throw CPRError(CPRError::Kind::malformed, "MultiPanner parameter '" + name + "' has the unknown kind " + std::to_string(kind), at);
        (void)littleEndian(state, value, static_cast<int>(width));
        // Kinds 2 and 4 are stepped over but not listed, so a knob mapped to such a parameter is
        // reported as unknown later. For a repeated name the last record counts.
        if (kind == 1) offsets[name] = value;
        at = value + width;
    }
    return offsets;
}

std::vector<std::byte> makeMultiPannerAttribute(const std::vector<std::byte>& templateAttribute, const std::string& source,
                                                const std::string& destination,
                                                const std::optional<std::map<std::string, double>>& knobs) {
    const auto from = CPRRoutingRules::busSpeakerCodes(source);
    const auto to = CPRRoutingRules::busSpeakerCodes(destination);
    if (!from || !to) throw CPRError(CPRError::Kind::malformed, "routing " + source + " \u2192 " + destination + ": unknown format");
    if (!CPRRoutingRules::isRoutableFormat(source, destination))
        throw CPRError(CPRError::Kind::malformed, "routing " + source + " \u2192 " + destination + " needs the MixConvert downmixer (no genuine template)");
    const auto mask = speakerMask(destination);
    if (!mask) throw CPRError(CPRError::Kind::malformed, "no bus mask for destination '" + destination + "'");
    auto read = FAttributes::readFAAttribute(templateAttribute, 0);
    // The attribute has to use up the template exactly; trailing bytes would otherwise vanish when
    // it is encoded again.
    if (read.next != static_cast<std::int64_t>(templateAttribute.size()) || read.value.name != "Panner")
        throw CPRError(CPRError::Kind::malformed, "panner template is no single Panner attribute");
    auto* members = std::get_if<Attributes>(&read.value.value.value);
    if (!members) throw CPRError(CPRError::Kind::malformed, "panner template is no container");
    auto* plugin = attribute(*members, "Plugin Name");
    const auto* pluginName = plugin ? std::get_if<FAString>(&plugin->value.value) : nullptr;
    if (!pluginName || pluginName->text.find("MultiPanner") == std::string::npos)
        throw CPRError(CPRError::Kind::malformed, "panner template is no MultiPanner attribute");
    setArrangement(*members, "Audio Input Arrangement", std::vector<std::int64_t>(from->begin(), from->end()));
    setArrangement(*members, "Audio Output Arrangement", std::vector<std::int64_t>(to->begin(), to->end()));
    auto* component = attribute(*members, "audioComponent");
    auto* state = component ? std::get_if<FABytes>(&component->value.value) : nullptr;
    // 24 is the 16-byte header plus the 8-byte mask, which keeps the mask write below clear of the
    // header.
    if (!state || state->bytes.size() < 24) throw CPRError(CPRError::Kind::malformed, "panner template lacks its MultiPanner state");
    const auto offsets = parameterValueOffsets(state->bytes);
    putLittleEndian(state->bytes, static_cast<std::int64_t>(state->bytes.size()) - 8, *mask);
    if (knobs)
        for (const auto& [knob, value] : *knobs) {
            const auto parameter = knobParameters().find(knob);
            // A knob missing from the table and a parameter missing from this template both end as
            // offsets.end(), and so share one error.
            const auto offset = parameter == knobParameters().end() ? offsets.end() : offsets.find(parameter->second);
            if (offset == offsets.end()) throw CPRError(CPRError::Kind::malformed, "unknown MultiPanner knob '" + knob + "'");
            if (!std::isfinite(value)) throw CPRError(CPRError::Kind::malformed, "MultiPanner knob '" + knob + "' is not a number");
            // The double goes in bit for bit without scaling, except that "y" changes sign: 0.25
            // is stored as -0.25.
            putLittleEndian(state->bytes, offset->second, std::bit_cast<std::uint64_t>(knob == "y" ? -value : value));
        }
    // The pointers used above aim into read.value, so encoding it picks up the edits.
    return FAttributes::encodeFAAttribute(read.value.name, read.value.value);
}

CPRPannerReplacement replaceChannelPanner(std::span<const std::byte> bytes, std::int64_t node,
                                          std::vector<std::byte> attribute) {
    const auto nodes = CPRAttributeNodes::channelNodeAttributes(bytes, node);
    const auto* panner = CPRAttributeNodes::find(nodes, "Panner");
    if (!panner) throw CPRError(CPRError::Kind::malformed, "channel node lacks a Panner attribute", node);
    return {.start = panner->start, .end = panner->end, .bytes = std::move(attribute)};
}

}  // namespace CPRSurroundPanners
