#include "VantrelSteinbergTarget/Mixer/testsupport/CPRSyntheticBusItems.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"
#include "VantrelSteinbergTarget/Mixer/CPRRoutingRules.h"

namespace CPRSyntheticBusItems {
namespace {

using Attributes = std::vector<FAAttr>;

Attributes* container(Attributes& list, std::string_view name) {
    for (auto& a : list)
        if (a.name == name) return std::get_if<Attributes>(&a.value.value);
    return nullptr;
}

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
    auto item = FAttributes::readFAAttributes(stereoItem, 4, readUInt32BE(stereoItem, 0)).value;
    auto* own = container(item, "OwnInputBus");
    if (!own || !container(item, "OutputBus")) throw CPRError(CPRError::Kind::malformed, "no output item");
    for (const char* name : {"OwnInputBus", "OutputBus", "RecorderBus"})
        if (auto* bus = container(item, name)) setSpeakers(*bus, codes);
    for (auto& a : *own) {
        auto* children = std::get_if<std::vector<Attributes>>(&a.value.value);
        if (a.name != "Child Bus" || !children || children->empty()) continue;
        const Attributes first = children->front();
        children->clear();
        for (const auto code : codes) {
            Attributes child = first;
            setSpeakers(child, {code});
            children->push_back(std::move(child));
        }
    }
    std::vector<std::byte> out;
    const auto count = bytesUInt32BE(static_cast<std::uint32_t>(item.size()));
    out.insert(out.end(), count.begin(), count.end());
    const auto encoded = FAttributes::encodeFAAttributes(item);
    out.insert(out.end(), encoded.begin(), encoded.end());
    return out;
}

}  // namespace CPRSyntheticBusItems
