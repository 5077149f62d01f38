#include "VantrelSteinbergTarget/Build/CPRProjectBuilder.h"

#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergTarget/Path/CPRProjectPath.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace CPRProjectBuilder {
namespace {

[[noreturn]] void fail(const std::string& message) { throw CPRError(CPRError::Kind::malformed, message); }

TemplatePack embeddedDefault() {
    TemplatePack pack;
    pack.target = "cpr";
    pack.name = "embedded default pack";
    pack.provenance.harvester = "built in";
    return pack;
}

}  // namespace

TemplatePack selectPack() { return TemplatePacks::select(kPackVariable, "cpr", embeddedDefault); }

std::vector<std::byte> requireTemplate(const TemplatePack& pack, std::string_view id) {
    const auto* entry = TemplatePacks::find(pack, id);
    const std::string hint = "; set " + std::string(kPackVariable) +
                             " to a pack harvested from a Cubase or Nuendo project (Vantrel.TemplatePack harvest --format cpr)";
    if (!entry) fail("template '" + std::string(id) + "' is not in the " + pack.name + hint);
    if (entry->unavailableReason)
        fail("template '" + std::string(id) + "' of the " + pack.name + " is unavailable: " + *entry->unavailableReason + hint);
    return entry->bytes;
}

std::vector<std::byte> baseProject(const TemplatePack& pack) {
    auto bytes = requireTemplate(pack, kBaseTemplate);
    CPRParsedArchive::requireWritableRIFF(bytes, "base project");
    try {
        (void)CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
    } catch (const CPRError& error) {
        fail("template '" + std::string(kBaseTemplate) + "' of the " + pack.name + " does not parse: " + error.what());
    }
    return bytes;
}

std::vector<std::byte> buildProject(const TemplatePack& pack, const std::filesystem::path& outputPath,
                                    const CPRBuildInput& input) {
    auto extension = outputPath.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension != ".cpr" && extension != ".npr") fail("Steinberg target must be .cpr or .npr");
    // Meters and tempos are checked before anything divides by them.
    for (const auto& point : input.tempoPoints) (void)CPRSeedComposition::secondsPerBeat(point.bpm);
    (void)CPRSeedComposition::signatureTicks(input.signatures);
    if (input.tempoPoints.size() > 1) {
        (void)requireTemplate(pack, "_TEMPO_SHTE");
        fail("tempo changes are not written from the pack's tempo bricks yet; the project keeps one tempo only "
             "when the session has one");
    }
    auto seed = baseProject(pack);
    if (input.creator) seed = CPRSeedComposition::stampCreator(seed, *input.creator);
    seed = CPRSeedComposition::appendEventColors(seed, input.eventColors);
    if (input.tempoPoints.size() == 1) seed = CPRSeedComposition::setSingleTempo(seed, input.tempoPoints.front().bpm);
    seed = CPRSeedComposition::replaceSignatures(seed, input.signatures);
    auto project = CPRProjectPath::updateSessionPath(seed, outputPath);
    if (project.size() >= 1'500'000'001u) fail("project exceeds the size limit of 1,500,000,000 bytes");
    CPRStructuralValidator::requireValidProject(project, outputPath);
    return project;
}

void writeProject(const TemplatePack& pack, const std::filesystem::path& outputPath, const CPRBuildInput& input) {
    const auto project = buildProject(pack, outputPath, input);
    PlatformFileIO::writeDurably(std::span<const std::byte>(project), outputPath);
}

}  // namespace CPRProjectBuilder
