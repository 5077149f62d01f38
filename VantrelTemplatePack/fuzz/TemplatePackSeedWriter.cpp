// Writes the seed corpus of the template-pack fuzzer into the folder given as
// the first argument: small packs in each storage form, with sites, patterns,
// origins and values of each type, the same pack indented and compact, and a
// pack whose template bytes are a data file. The second argument is the
// fuzzer's input limit; a larger seed is an error.
#include "VantrelTemplatePack/TemplatePack.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::byte> bytesOf(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (int v : values) out.push_back(static_cast<std::byte>(v));
    return out;
}

TemplatePack smallPack(TemplatePackStorage storage) {
    TemplatePack pack;
    pack.target = "ptx";
    pack.profile = {.product = "Pro Tools", .version = "2022.12", .platform = "MacOS"};
    pack.provenance = {.sources = {{.name = "a.ptx", .sha256 = std::string(64, '0')}},
                       .harvester = "Vantrel.TemplatePack 1.0.0",
                       .date = "2026-12-17T12:00:00Z"};
    pack.sessionValues = {{"sampleRate", std::int64_t{48000}}, {"tempo", 120.5}, {"frameRate", std::string("25")}};
    pack.shapeFacts = {{"audioSettings.size", std::int64_t{132}}, {"name", std::string("Audio 1")}};
    pack.templates.push_back({.id = "ptx.one",
                              .bytes = bytesOf({0x5A, 1, 0, 2, 0, 0, 0, 0x55, 0x10}),
                              .storage = storage,
                              .sites = {{"ownerSites", {0, 7}}, {"empty", {}}},
                              .patterns = {{"signature", bytesOf({0xFF, 0x01})}},
                              .origin = {.session = "a.ptx", .offset = 31, .contentType = 0x1055}});
    pack.templates.push_back({.id = "ptx.two",
                              .bytes = bytesOf({1, 2, 3, 4, 5}),
                              .storage = TemplatePackStorage::base64,
                              .origin = {.note = "composed"}});
    pack.templates.push_back({.id = "ptx.none", .bytes = {}, .storage = TemplatePackStorage::hex});
    return pack;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <corpus folder> <largest input in bytes>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const std::size_t limit = std::stoul(argv[2]);
    std::vector<std::pair<std::string, std::string>> seeds = {
        {"hex", TemplatePackCodec::encode(smallPack(TemplatePackStorage::hex))},
        {"base64", TemplatePackCodec::encode(smallPack(TemplatePackStorage::base64))},
        {"compact", nlohmann::json::parse(TemplatePackCodec::encode(smallPack(TemplatePackStorage::hex))).dump()},
    };
    // The same bytes stored as zlib (a stored DEFLATE block, no checksum), and as a data file.
    auto zlib = nlohmann::json::parse(seeds[0].second);
    zlib["templates"][1]["storage"] = "zlib-base64";
    zlib["templates"][1]["data"] = "eAEBBQD6/wECAwQF";
    seeds.emplace_back("zlib", zlib.dump(2));
    auto file = nlohmann::json::parse(seeds[0].second);
    // The fuzzer resolves a data file to its own name, so the name is the hex text.
    file["templates"][0]["file"] = file["templates"][0]["data"];
    file["templates"][0].erase("data");
    seeds.emplace_back("file", file.dump(2));
    for (const auto& [name, text] : seeds) {
        if (text.size() > limit) {
            std::fprintf(stderr, "seed %s has %zu bytes, more than the fuzzer's limit of %zu\n", name.c_str(),
                         text.size(), limit);
            return 1;
        }
        std::ofstream(folder + "/" + name, std::ios::binary) << text;
    }
    return 0;
}
