#include "VantrelTemplatePackTool/CPRTemplateHarvest.h"

#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/SHA256Digest.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergTarget/Build/CPRProjectBuilder.h"

#include <algorithm>
#include <map>

namespace CPRTemplateHarvest {
namespace {

[[noreturn]] void refuse(const std::filesystem::path& path, const std::string& reason) {
    throw CPRHarvestError(path.filename().string() + ": " + reason);
}

}  // namespace

std::vector<std::int64_t> identityValueOffsets(std::span<const std::byte> bytes) {
    static constexpr std::string_view kKey("RuntimeID\0\0\1", 12);
    const std::span<const std::byte> key(reinterpret_cast<const std::byte*>(kKey.data()), kKey.size());
    std::map<std::int64_t, std::vector<std::int64_t>> byValue;
    const auto n = static_cast<std::int64_t>(bytes.size());
    for (auto p = findBytes(bytes, key, 0, n); p >= 0 && p + 20 <= n; p = findBytes(bytes, key, p + 1, n))
        byValue[static_cast<std::int64_t>(readUInt64BE(bytes, p + 12))].push_back(p + 12);
    std::vector<std::int64_t> result;
    for (const auto& [value, positions] : byValue)
        if (positions.size() == 1) result.push_back(positions.front());
    std::sort(result.begin(), result.end());
    return result;
}

TemplatePack harvest(std::span<const std::filesystem::path> projects, std::string date) {
    if (projects.empty()) throw CPRHarvestError("no project to harvest from");
    TemplatePack pack;
    pack.target = "cpr";
    pack.provenance = {.sources = {}, .harvester = std::string(kHarvester), .date = std::move(date)};
    std::vector<std::byte> base;
    for (const auto& path : projects) {
        std::vector<std::byte> bytes;
        try {
            bytes = PlatformFileIO::readFile(path);
        } catch (const VantrelError& error) {
            refuse(path, std::string("cannot be read: ") + error.what());
        }
        if (bytes.size() >= 4 && std::string_view(reinterpret_cast<const char*>(bytes.data()), 4) == "RIF2")
            refuse(path, "a RIF2 project (native Nuendo) has another schema; the writer writes RIFF projects only");
        CPRProjectModel model;
        try {
            model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(bytes));
        } catch (const CPRError& error) {
            refuse(path, std::string("our reader refuses it: ") + error.what());
        }
        const TemplatePackProfile profile{.product = model.creator, .version = model.creatorVersion, .platform = ""};
        if (pack.provenance.sources.empty()) {
            pack.profile = profile;
            base = bytes;
        } else if (!(profile == pack.profile)) {
            refuse(path, "saved by " + profile.product + " " + profile.version + ", the base by " + pack.profile.product +
                             " " + pack.profile.version + "; one pack holds the templates of one version");
        }
        pack.provenance.sources.push_back({.name = path.filename().string(), .sha256 = SHA256Digest::hex(bytes)});
    }
    TemplatePackEntry entry{.id = std::string(CPRProjectBuilder::kBaseTemplate), .bytes = base,
                            .storage = TemplatePackStorage::zlibBase64,
                            .origin = {.session = projects.front().filename().string(), .offset = 0}};
    entry.sites[std::string(kIdentitySites)] = identityValueOffsets(base);
    pack.templates.push_back(std::move(entry));
    pack.name = "pack harvested from " + projects.front().filename().string();
    // The base must build: the writer's own steps and structural check, at a scratch path.
    try {
        (void)CPRProjectBuilder::buildProject(pack, "/harvest check/Check.cpr");
    } catch (const CPRError& error) {
        refuse(projects.front(), std::string("the writer cannot build from it: ") + error.what());
    }
    return pack;
}

}  // namespace CPRTemplateHarvest
