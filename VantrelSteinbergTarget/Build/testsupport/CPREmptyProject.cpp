/*
 * Builds template packs for tests from the bytes of whole projects. A pack starts with a single
 * base template, and two clip blocks can then be added, each cut out of a parsed project at its
 * first suitable audio event. The project bytes are only read, and the pack is passed through by
 * value.
 */
#include "VantrelSteinbergTarget/Build/testsupport/CPREmptyProject.h"

#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergTarget/Audio/CPRClipBlocks.h"
#include "VantrelSteinbergTarget/Build/CPRProjectBuilder.h"

#include <stdexcept>
#include <string>

namespace CPREmptyProject {

// The source name goes into both the provenance and the template's origin, so the two agree.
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

namespace {

CPRClipBlocks::CPRClipBlockTemplate clipBlockOf(const std::vector<std::byte>& project, bool declaring) {
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    for (const auto& owner : parsed.ownersOfClass("MAudioEvent", 0, static_cast<std::int64_t>(project.size()))) {
        // Passes over events of the other declaration form and those with a body under 300 bytes.
        if (owner.declaredInline != declaring || owner.bodySize < 300) continue;
        // The block begins before the body, and how far depends on the form: for a body at 1000 it
        // starts at 974 when declaring, otherwise at 992.
        return CPRClipBlocks::harvestClipBlock(project, owner.bodyStart - (declaring ? 26 : 8),
                                               owner.bodyStart + owner.bodySize, parsed.geometry.archiveBase);
    }
    throw std::runtime_error(std::string("no clip event ") + (declaring ? "declaring its classes" : "naming its classes"));
}

}  // namespace

TemplatePack withClipBlocksOf(TemplatePack pack, const std::vector<std::byte>& declaringProject,
                              const std::vector<std::byte>& referringProject) {
    const auto origin = TemplatePackOrigin{.session = "test"};
    pack.templates.push_back(CPRProjectBuilder::clipTemplateEntry(CPRProjectBuilder::kClipDeclarationTemplate,
                                                                  clipBlockOf(declaringProject, true), origin));
    pack.templates.push_back(CPRProjectBuilder::clipTemplateEntry(CPRProjectBuilder::kClipForm2Template,
                                                                  clipBlockOf(referringProject, false), origin));
    return pack;
}

}  // namespace CPREmptyProject
