/*
 * Keeps one map from each fixed template id to the content type of its outer block, and answers
 * questions about ids from it. The id builders and the format and content type lists feed that
 * map, so an id built later matches its key. Ids of the keyed plug-in families are open-ended, so
 * they are matched by prefix and never enter the map. Lists and map are function-local statics,
 * built on first use and only read afterwards.
 */
#include "VantrelPTXWrite/Templates/PTXTemplateCatalog.h"

#include "VantrelPTXRead/Format/PTXContentType.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace PTXTemplateCatalog {

namespace {

// Zero padding turns 7 into "007", so the ids of a numbered family sort as text in index order.
std::string threeDigits(int index) {
    char text[8];
    std::snprintf(text, sizeof text, "%03d", index);
    return text;
}

// A key with an empty value is a declared id whose template does not begin with a block, which is
// not the same as a missing key. The transparent std::less<> allows a search by string_view
// without building a std::string.
const std::map<std::string, std::optional<std::uint16_t>, std::less<>>& table() {
    static const auto t = [] {
        std::map<std::string, std::optional<std::uint16_t>, std::less<>> m;
        m[std::string(kSessionEmpty)] = std::nullopt;
        for (const auto& f : channelFormats()) {
            m[automationId(f)] = PTXContentType::audioTrackRow;
            m[auxId(f)] = PTXContentType::auxTrackRow;
            m[routingFolderId(f)] = PTXContentType::auxTrackRow;
        }
        // The bound must match the length of both content type lists, since the subscripts are
        // unchecked: a shorter list would be read past its end, and an entry after index 9 would
        // get no id.
        for (int i = 0; i < 10; ++i) {
            m[baseId(i)] = baseContentTypes()[static_cast<std::size_t>(i)];
            m[secondTrackId(i)] = secondTrackContentTypes()[static_cast<std::size_t>(i)];
        }
        m["ptx.instrument.container"] = PTXContentType::instrumentTrackRow;
        m["ptx.midi.container"] = PTXContentType::midiTrackRow;
        for (const char* key : {"1_0", "1_1", "1_2", "1_3", "1_5", "1_6", "1_14", "2_0", "2_1", "2_2", "2_3", "2_5", "2_6", "2_14"})
            m[std::string("ptx.send.") + key] = PTXContentType::mixerState;
        m["ptx.marker.row"] = PTXContentType::markerRow;
        m["ptx.surround.default"] = PTXContentType::panOwner;
        m["ptx.view.audio"] = PTXContentType::viewEntry;
        m["ptx.view.folder"] = PTXContentType::viewEntry;
        m["ptx.view.video"] = PTXContentType::viewEntry;
        m["ptx.track.folder.container"] = PTXContentType::folderTrackRow;
        m["ptx.track.video.container"] = PTXContentType::videoTrackRow;
        m["ptx.video.codec"] = PTXContentType::pluginCatalogue;
        m["ptx.video.file"] = PTXContentType::videoFileRecord1005;
        m["ptx.insert.proq3.slot"] = PTXContentType::pluginInsert;
        m["ptx.insert.proq3.identity"] = PTXContentType::insertDeclaration;
        m["ptx.insert.proq3.settings"] = PTXContentType::pluginSettingsRecord;
        m["ptx.insert.proq3.used"] = PTXContentType::insertDeclaration;
        m["ptx.insert.proq3.content"] = std::nullopt;  // a u32 count, then one 0x2064 block
        m["ptx.insert.q10.identity"] = PTXContentType::insertDeclaration;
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

// The order is the map's, by text, so the first id is "ptx.automation.3_0". Plug-in family ids
// pass isDeclared but do not appear here.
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
        {"ptx.insert.declaration.", PTXContentType::insertDeclaration},
        {"ptx.insert.settings.", PTXContentType::pluginSettingsRecord},
        {"ptx.insert.slot.", PTXContentType::pluginInsert},
        {"ptx.generated.ffbs.", std::nullopt},
        {"ptx.generated.vendor.", std::nullopt},
        {"ptx.generated.waves.", std::nullopt},
        {"ptx.generated.aax.", std::nullopt}};
    // The id must be longer than the prefix, so a bare prefix is refused. A match fills the outer
    // optional even when contentType is empty: "ptx.generated.waves.x" gives a present result with
    // nothing inside, an unknown id no result at all.
    for (const auto& [prefix, contentType] : families)
        if (id.size() > prefix.size() && id.starts_with(prefix)) return contentType;
    return std::nullopt;
}

std::optional<std::uint16_t> outerContentType(std::string_view id) {
    const auto it = table().find(id);
    // An unknown id and a parameter table both end up empty here; isDeclared tells them apart.
    if (it == table().end()) return pluginFamily(id).value_or(std::nullopt);
    return it->second;
}

// "5.1.2" gives "ptx.automation.5_1_2", while the aux and routing folder ids keep the dots, as in
// "ptx.aux.5.1.2".
std::string automationId(std::string_view format) {
    std::string key(format);
    std::replace(key.begin(), key.end(), '.', '_');
    return "ptx.automation." + key;
}
std::string auxId(std::string_view format) { return "ptx.aux." + std::string(format); }
std::string routingFolderId(std::string_view format) { return "ptx.routing_folder." + std::string(format); }
std::string baseId(int index) { return "ptx.base." + threeDigits(index); }
std::string secondTrackId(int index) { return "ptx.second_track." + threeDigits(index); }

// The position is the number in the id: timelineOwner at index 3 belongs to "ptx.base.003".
// Reordering the list would pair templates with the wrong content types.
const std::vector<std::uint16_t>& baseContentTypes() {
    static const std::vector<std::uint16_t> types = {
        PTXContentType::sessionRegistry,      PTXContentType::poolBlock0F3D,
        PTXContentType::poolMetadataOwner,    PTXContentType::timelineOwner,
        PTXContentType::editViewSettings,     PTXContentType::sessionBlock2067,
        PTXContentType::countedTrackRegistry, PTXContentType::trackRegistry,
        PTXContentType::audioRegionOwner,     PTXContentType::block4850};
    return types;
}

// Positions count here too but differ from the base list: timelineOwner is "ptx.second_track.002".
const std::vector<std::uint16_t>& secondTrackContentTypes() {
    static const std::vector<std::uint16_t> types = {
        PTXContentType::sessionRegistry,      PTXContentType::playlistCatalogue,
        PTXContentType::timelineOwner,        PTXContentType::trackCatalogueFamily202B,
        PTXContentType::sessionBlock2067,     PTXContentType::trackCatalogueFamily2107,
        PTXContentType::countedTrackRegistry, PTXContentType::mixViewSettings,
        PTXContentType::trackRegistry,        PTXContentType::block4850};
    return types;
}

}  // namespace PTXTemplateCatalog
