#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Templates/PTXSessionTemplate.h"
#include "VantrelPTXWrite/Templates/PTXTemplateCatalog.h"
#include "VantrelPTXWrite/Templates/PTXTemplates.h"
#include "VantrelPTXWrite/Templates/PTXTrackContainerLayout.h"

#include <algorithm>
#include <cstdio>
#include <variant>

std::span<const EmbeddedDataFile> ptxDefaultTemplatePackFiles();
std::span<const EmbeddedDataFile> ptxShippedTemplatePackFiles();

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
    const auto outer = PTXStructureIndex::Entry::header(b, 0);
    if (!outer || outer->blockType > 0xFF) return std::string("byte 0 does not start a block");
    if (outer->contentType != contentType)
        return "outer block at byte 0 is " + hex4(outer->contentType) + ", the template id needs " + hex4(contentType);
    const auto size = static_cast<std::uint64_t>(outer->size);
    if (size + 7 != b.size() && size != b.size())
        return "outer block size " + std::to_string(size) + " at byte 3 does not end at the template's " +
               std::to_string(b.size()) + " bytes";
    return std::nullopt;
}

// Container sites: each holds the u32 42 and an 8-byte identity, the first three
// the same one (the container's own).
std::optional<std::string> containerSites(const TemplatePackEntry& entry) {
    const auto it = entry.sites.find("containerSites");
    if (it == entry.sites.end()) return std::nullopt;
    const auto& b = entry.bytes;
    for (std::size_t k = 0; k < it->second.size(); ++k) {
        const auto site = static_cast<std::size_t>(it->second[k]);
        if (site + 12 > b.size() || ByteCursor::at(b, site).u32le("container site") != 42)
            return "container site " + std::to_string(k + 1) + " at byte " + std::to_string(site) +
                   " does not hold the u32 42 and an identity";
        if (k > 0 && k < 3 && !std::equal(b.begin() + site + 4, b.begin() + site + 12, b.begin() + it->second[0] + 4))
            return "container site " + std::to_string(k + 1) + " at byte " + std::to_string(site) +
                   " holds another identity than site 1";
    }
    return std::nullopt;
}

// The automation anchor: one site, in the last 12 bytes of the track block
// (0x261b) at the start of the normalised container's payload, or in the 12
// bytes right after it, where Pro Tools 2019 keeps it: there it must hold the
// anchor (u32 ordinal, 01 00, the ordinal, FF FF), since nothing else says so.
std::optional<std::string> automationAnchor(const TemplatePackEntry& entry) {
    const auto it = entry.sites.find("anchorSites");
    if (it == entry.sites.end() || it->second.size() != 1) return std::string("needs exactly one anchor site");
    const auto bytes = PTXTemplates::normalizeTrackTemplate(entry.bytes).value_or(entry.bytes);
    const auto track = PTXStructureIndex::Entry::header(bytes, PTXStructureIndex::headerLength);
    if (!track || track->contentType != PTXContentType::mixerOwner) return std::string("no track block (0x261b) at byte 9");
    const auto trackEnd = track->end;
    const auto site = it->second[0];
    if (site != trackEnd - 12 && site != trackEnd)
        return "anchor site " + std::to_string(site) + ": the track block ending at byte " + std::to_string(trackEnd) +
               " puts it at " + std::to_string(trackEnd - 12) + " or " + std::to_string(trackEnd);
    const auto at = static_cast<std::size_t>(site);
    if (site == trackEnd && (at + 12 > bytes.size() || bytes[at + 4] != std::byte{1} || bytes[at + 5] != std::byte{0} ||
        bytes[at + 10] != std::byte{0xFF} || bytes[at + 11] != std::byte{0xFF} ||
        ByteCursor::at(bytes, at).u32le("anchor ordinal") != ByteCursor::at(bytes, at + 6).u32le("anchor ordinal")))
        return "anchor site " + std::to_string(site) + " does not hold a playlist anchor";
    return std::nullopt;
}

// The routing-folder field: 3 bytes after the first value block of a 0x2015
// block (31 bytes into it when that value is a 19-byte 0x2038, as in the
// documented container; 34 after the 22-byte 0x203b of an aux track Pro Tools
// 2019 saved).
std::optional<std::string> routingFolderField(const TemplatePackEntry& entry) {
    const auto it = entry.sites.find("fieldSites");
    if (it == entry.sites.end()) return std::nullopt;
    const auto bytes = PTXTemplates::normalizeTrackTemplate(entry.bytes).value_or(entry.bytes);
    if (it->second.size() != 1) return std::string("needs exactly one field site");
    const auto field = it->second[0];
    const auto displayAt = [&](std::int64_t p) -> std::optional<PTXStructureIndex::Entry> {
        const auto block = PTXStructureIndex::Entry::header(bytes, p);
        if (!block || block->blockType > 0xFF || block->contentType != PTXContentType::trackDisplayTimebase) return std::nullopt;
        return block;
    };
    if (displayAt(field - 31)) return std::nullopt;
    for (std::int64_t block = field - 32; block >= 0 && block >= field - 64; --block) {
        const auto display = displayAt(block);
        const auto value = display ? PTXStructureIndex::Entry::header(bytes, display->payloadStart) : std::nullopt;
        if (value && value->end + 3 == field) return std::nullopt;
    }
    return "field site " + std::to_string(field) +
           ": no 0x2015 block starts 31 bytes before it, nor ends its first value 3 bytes before it";
}

// The container layout the track writer will read: every site the pack
// declares must fit the template, so that a pack that does not is refused
// here, by the template's name, rather than in the middle of a build.
std::optional<std::string> containerLayout(const TemplatePackEntry& entry, const TemplatePack& pack) {
    const auto served = PTXTrackContainerLayouts::servedBy(entry.id);
    if (!served) return std::nullopt;
    // Audio, aux and routing-folder donors are written from their normalised bytes.
    const bool normalised = served->kind == "audio" || served->kind == "aux" || served->kind == "routing_folder";
    const auto bytes = normalised ? PTXTemplates::normalizeTrackTemplate(entry.bytes).value_or(entry.bytes) : entry.bytes;
    auto format = served->format;
    if (served->kind == "audio") std::replace(format.begin(), format.end(), '_', '.');
    const auto layout = PTXTrackContainerLayouts::derive(pack, entry.id, served->kind, format,
                                                         static_cast<std::int64_t>(bytes.size()));
    return PTXTrackContainerLayouts::check(layout, bytes);
}

struct Loaded {
    std::variant<TemplatePack, TemplatePackError> result;
};

}  // namespace

std::vector<TemplatePacks::ShapeCheck> shapeChecks() {
    std::vector<TemplatePacks::ShapeCheck> checks;
    for (const auto& id : PTXTemplateCatalog::ids()) {
        const bool automation = id.rfind("ptx.automation.", 0) == 0;
        if (const auto ct = PTXTemplateCatalog::outerContentType(id))
            checks.push_back({id, [ct = *ct, automation](const TemplatePackEntry& e, const TemplatePack& pack) {
                                  if (auto reason = outerBlock(e, ct)) return reason;
                                  if (automation)
                                      if (auto reason = automationAnchor(e)) return reason;
                                  if (auto reason = routingFolderField(e)) return reason;
                                  if (auto reason = containerSites(e)) return reason;
                                  return containerLayout(e, pack);
                              }});
    }
    checks.push_back({std::string(PTXTemplateCatalog::kSessionEmpty), PTXSessionTemplate::check});
    return checks;
}

void applyShapeChecks(TemplatePack& pack) {
    for (auto& t : pack.templates)
        if (!PTXTemplateCatalog::isDeclared(t.id) && !t.unavailableReason)
            t.unavailableReason = "template '" + t.id + "': not a template id of the Pro Tools writer";
    auto checks = shapeChecks();
    for (const auto& t : pack.templates)
        if (const auto family = PTXTemplateCatalog::pluginFamily(t.id); family && *family)
            checks.push_back({t.id, [ct = **family](const TemplatePackEntry& e, const TemplatePack&) { return outerBlock(e, ct); }});
    TemplatePacks::applyShapeChecks(pack, checks);
}

namespace {

TemplatePack embedded(std::span<const EmbeddedDataFile> files, std::string_view manifestName, std::string_view packName) {
    const auto resolve = TemplatePacks::embeddedFiles(files);
    const auto manifest = resolve(manifestName);
    if (!manifest)
        throw TemplatePackError(TemplatePackError::Code::unreadable, "Template pack " + std::string(packName) + ": no manifest");
    auto pack = TemplatePackCodec::decode(*manifest, packName, resolve);
    applyShapeChecks(pack);
    return pack;
}

}  // namespace

TemplatePack embeddedDefault() { return embedded(ptxShippedTemplatePackFiles(), "pack.json", "embedded default pack"); }

TemplatePack documentedTemplates() {
    return embedded(ptxDefaultTemplatePackFiles(), "manifest.json", "documented templates");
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
