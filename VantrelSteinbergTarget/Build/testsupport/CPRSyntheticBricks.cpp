#include "VantrelSteinbergTarget/Build/testsupport/CPRSyntheticBricks.h"

#include "VantrelSteinbergTarget/Build/CPRProjectBuilder.h"

#include <initializer_list>
#include <string>

namespace CPRSyntheticBricks {
namespace {

std::vector<std::byte> bytesOf(std::initializer_list<int> values) {
    std::vector<std::byte> bytes;
    for (const int v : values) bytes.push_back(static_cast<std::byte>(v));
    return bytes;
}

TemplatePackEntry syntheticEntry(std::string_view id, std::vector<std::byte> bytes) {
    return {.id = std::string(id),
            .bytes = std::move(bytes),
            .storage = TemplatePackStorage::hex,
            .origin = {.session = "synthetic", .note = "made in test support from the block's documented layout"}};
}

}  // namespace

std::vector<std::byte> tempoTrailerBlock() {
    return bytesOf({'s', 'h', 't', 'E', 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 0x79, 0x1C, 0xC4});
}

std::vector<std::byte> tempoRampBlock() {
    return bytesOf({'E', 'N', 'T', 'T', 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x01});
}

TemplatePack withTempoBricks(TemplatePack pack) {
    pack.templates.push_back(syntheticEntry(CPRProjectBuilder::kTempoTemplate, tempoTrailerBlock()));
    pack.templates.push_back(syntheticEntry(CPRProjectBuilder::kTempoRampTemplate, tempoRampBlock()));
    return pack;
}

}  // namespace CPRSyntheticBricks
