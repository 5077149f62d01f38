#include "VantrelSteinbergTarget/Build/testsupport/CPREmptyProject.h"

#include "VantrelSteinbergTarget/Build/CPRProjectBuilder.h"

#include <string>

namespace CPREmptyProject {

TemplatePack packWithBase(std::vector<std::byte> base, std::string_view sourceName) {
    TemplatePack pack;
    pack.target = "cpr";
    pack.name = "test pack";
    pack.provenance.sources.push_back({.name = std::string(sourceName)});
    pack.templates.push_back({.id = std::string(CPRProjectBuilder::kBaseTemplate),
                              .bytes = std::move(base),
                              .origin = {.session = std::string(sourceName), .offset = 0}});
    return pack;
}

}  // namespace CPREmptyProject
