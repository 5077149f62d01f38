#include "VantrelPTXWrite/Templates/PTXTemplateCatalog.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace PTXTemplateCatalog {

namespace {

std::string threeDigits(int index) {
    char text[8];
    std::snprintf(text, sizeof text, "%03d", index);
    return text;
}

const std::map<std::string, std::optional<std::uint16_t>, std::less<>>& table() {
    static const auto t = [] {
        std::map<std::string, std::optional<std::uint16_t>, std::less<>> m;
        m[std::string(kSessionEmpty)] = std::nullopt;
        for (const auto& f : channelFormats()) {
            m[automationId(f)] = 0x261c;
            m[auxId(f)] = 0x261e;
            m[routingFolderId(f)] = 0x261e;
        }
        for (int i = 0; i < 10; ++i) {
            m[baseId(i)] = baseContentTypes()[static_cast<std::size_t>(i)];
            m[secondTrackId(i)] = secondTrackContentTypes()[static_cast<std::size_t>(i)];
        }
        m["ptx.instrument.container"] = 0x2621;
        m["ptx.midi.container"] = 0x2620;
        for (const char* key : {"1_0", "1_1", "1_2", "1_3", "1_5", "1_6", "1_14", "2_0", "2_1", "2_2", "2_3", "2_5", "2_6", "2_14"})
            m[std::string("ptx.send.") + key] = 0x260d;
        m["ptx.marker.row"] = 0x2077;
        m["ptx.surround.default"] = 0x260c;
        m["ptx.view.audio"] = 0x2589;
        m["ptx.view.folder"] = 0x2589;
        m["ptx.view.video"] = 0x2589;
        m["ptx.track.folder.container"] = 0x263b;
        m["ptx.track.video.container"] = 0x2623;
        m["ptx.video.codec"] = 0x1018;
        m["ptx.video.file"] = 0x1005;
        m["ptx.insert.proq3.slot"] = 0x2616;
        m["ptx.insert.proq3.identity"] = 0x1017;
        m["ptx.insert.proq3.settings"] = 0x2064;
        m["ptx.insert.proq3.used"] = 0x1017;
        m["ptx.insert.proq3.content"] = std::nullopt;  // a u32 count, then one 0x2064 block
        m["ptx.insert.q10.identity"] = 0x1017;
        return m;
    }();
    return t;
}

}  // namespace

const std::vector<std::string>& channelFormats() {
    static const std::vector<std::string> formats = {
        "mono", "stereo", "3.0", "4.0", "5.0", "5.0.2", "5.0.4", "5.1", "5.1.2", "5.1.4", "7.0",
        "7.0.2", "7.0.4", "7.0.6", "7.1", "7.1.2", "7.1.4", "7.1.6", "9.0.4", "9.0.6", "9.1.4", "9.1.6"};
    return formats;
}

const std::vector<std::string>& ids() {
    static const auto list = [] {
        std::vector<std::string> out;
        for (const auto& [id, ct] : table()) out.push_back(id);
        return out;
    }();
    return list;
}

bool isDeclared(std::string_view id) { return table().find(id) != table().end() || pluginFamily(id).has_value(); }

std::optional<std::optional<std::uint16_t>> pluginFamily(std::string_view id) {
    // The plug-in writer's keyed families: a plug-in's declaration, settings record
    // and slot by its codes, and the parameter tables (data, not blocks).
    const std::pair<std::string_view, std::optional<std::uint16_t>> families[] = {
        {"ptx.insert.declaration.", 0x1017}, {"ptx.insert.settings.", 0x2064}, {"ptx.insert.slot.", 0x2616},
        {"ptx.generated.ffbs.", std::nullopt}, {"ptx.generated.vendor.", std::nullopt},
        {"ptx.generated.waves.", std::nullopt}, {"ptx.generated.aax.", std::nullopt}};
    for (const auto& [prefix, contentType] : families)
        if (id.size() > prefix.size() && id.starts_with(prefix)) return contentType;
    return std::nullopt;
}

std::optional<std::uint16_t> outerContentType(std::string_view id) {
    const auto it = table().find(id);
    if (it == table().end()) return pluginFamily(id).value_or(std::nullopt);
    return it->second;
}

std::string automationId(std::string_view format) {
    std::string key(format);
    std::replace(key.begin(), key.end(), '.', '_');
    return "ptx.automation." + key;
}
std::string auxId(std::string_view format) { return "ptx.aux." + std::string(format); }
std::string routingFolderId(std::string_view format) { return "ptx.routing_folder." + std::string(format); }
std::string baseId(int index) { return "ptx.base." + threeDigits(index); }
std::string secondTrackId(int index) { return "ptx.second_track." + threeDigits(index); }

const std::vector<std::uint16_t>& baseContentTypes() {
    static const std::vector<std::uint16_t> types = {0x0002, 0x0f3d, 0x1004, 0x1054, 0x2016,
                                                     0x2067, 0x2519, 0x2624, 0x262a, 0x4850};
    return types;
}

const std::vector<std::uint16_t>& secondTrackContentTypes() {
    static const std::vector<std::uint16_t> types = {0x0002, 0x1015, 0x1054, 0x202b, 0x2067,
                                                     0x2107, 0x2519, 0x2587, 0x2624, 0x4850};
    return types;
}

}  // namespace PTXTemplateCatalog
