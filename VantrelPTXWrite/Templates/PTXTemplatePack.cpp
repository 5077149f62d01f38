#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"

#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Templates/PTXSessionTemplate.h"
#include "VantrelPTXWrite/Templates/PTXTemplateCatalog.h"

#include <cstdio>
#include <variant>

std::span<const EmbeddedDataFile> ptxDefaultTemplatePackFiles();

namespace PTXTemplatePack {

namespace {

std::string hex4(std::uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", v);
    return text;
}

// The outer block of a template: a header with the catalogue's content type whose
// size ends the block at the template's end, or 7 bytes after it (templates
// stored without the tail their writer completes).
std::optional<std::string> outerBlock(const TemplatePackEntry& entry, std::uint16_t contentType) {
    const auto& b = entry.bytes;
    if (b.size() < 9) return "the outer block needs 9 header bytes, the template has " + std::to_string(b.size());
    const auto u8 = [&](std::size_t i) { return std::to_integer<std::uint32_t>(b[i]); };
    if (u8(0) != 0x5A || u8(2) != 0) return std::string("byte 0 does not start a block");
    const auto found = static_cast<std::uint16_t>(u8(7) | u8(8) << 8);
    if (found != contentType)
        return "outer block at byte 0 is " + hex4(found) + ", the template id needs " + hex4(contentType);
    const std::uint64_t size = u8(3) | u8(4) << 8 | u8(5) << 16 | std::uint64_t{u8(6)} << 24;
    if (size + 7 != b.size() && size != b.size())
        return "outer block size " + std::to_string(size) + " at byte 3 does not end at the template's " +
               std::to_string(b.size()) + " bytes";
    return std::nullopt;
}

struct Loaded {
    std::variant<TemplatePack, TemplatePackError> result;
};

}  // namespace

std::vector<TemplatePacks::ShapeCheck> shapeChecks() {
    std::vector<TemplatePacks::ShapeCheck> checks;
    for (const auto& id : PTXTemplateCatalog::ids()) {
        if (const auto ct = PTXTemplateCatalog::outerContentType(id))
            checks.push_back({id, [ct = *ct](const TemplatePackEntry& e, const TemplatePack&) { return outerBlock(e, ct); }});
    }
    checks.push_back({std::string(PTXTemplateCatalog::kSessionEmpty), PTXSessionTemplate::check});
    return checks;
}

void applyShapeChecks(TemplatePack& pack) {
    for (auto& t : pack.templates)
        if (!PTXTemplateCatalog::isDeclared(t.id) && !t.unavailableReason)
            t.unavailableReason = "template '" + t.id + "': not a template id of the Pro Tools writer";
    const auto checks = shapeChecks();
    TemplatePacks::applyShapeChecks(pack, checks);
}

TemplatePack embeddedDefault() {
    const auto files = ptxDefaultTemplatePackFiles();
    const auto resolve = TemplatePacks::embeddedFiles(files);
    const auto manifest = resolve("manifest.json");
    if (!manifest)
        throw TemplatePackError(TemplatePackError::Code::unreadable, "Template pack embedded default pack: no manifest");
    auto pack = TemplatePackCodec::decode(*manifest, "embedded default pack", resolve);
    applyShapeChecks(pack);
    return pack;
}

const TemplatePack& shared() {
    static const Loaded loaded = [] {
        try {
            auto pack = TemplatePacks::select(kEnvironmentVariable, "ptx", [] { return embeddedDefault(); });
            applyShapeChecks(pack);
            return Loaded{std::move(pack)};
        } catch (const TemplatePackError& e) {
            return Loaded{e};
        }
    }();
    if (const auto* error = std::get_if<TemplatePackError>(&loaded.result)) throw *error;
    return std::get<TemplatePack>(loaded.result);
}

const TemplatePackEntry& entry(const TemplatePack& pack, std::string_view id) {
    const auto* found = TemplatePacks::find(pack, id);
    if (!found) throw BuildFailure::templateNotFound(std::string(id));
    if (found->unavailableReason)
        throw BuildFailure::message("Template " + std::string(id) + " of " + pack.name +
                                    " is unavailable: " + *found->unavailableReason);
    return *found;
}

std::vector<std::byte> load(const TemplatePack& pack, std::string_view id) { return entry(pack, id).bytes; }

}  // namespace PTXTemplatePack
