#pragma once

#include "VantrelTemplatePack/TemplatePack.h"

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

// The Pro Tools writer's templates for this process: the pack named by
// LX_PTX_TEMPLATE_PACK (the whole pack, never mixed with the default), else the
// embedded default pack, harvested from the MIT-licensed Pro Tools 2019.6
// sessions of Musc156 (shipped/PROVENANCE.md). Loaded, validated and
// shape-checked once; a template that fails its check stays in the pack, marked
// unavailable with its reason. The 20 templates documented byte for byte (send
// carriers, view states, video codec and file, the surround default) are a pack
// of their own, for the tests of single writer steps.
namespace PTXTemplatePack {

inline constexpr std::string_view kEnvironmentVariable = "LX_PTX_TEMPLATE_PACK";

// The process's pack. Throws TemplatePackError, on every call, when the chosen
// pack is bad; never a partly loaded pack.
const TemplatePack& shared();

// The embedded default pack, decoded and checked afresh.
TemplatePack embeddedDefault();

// The templates documented byte for byte, decoded and checked afresh.
TemplatePack documentedTemplates();

// The writer's shape checks: every template's outer block, and the session template's sites and facts.
std::vector<TemplatePacks::ShapeCheck> shapeChecks();

// Runs the shape checks on a pack (marks failing templates unavailable).
void applyShapeChecks(TemplatePack& pack);

// Returns the template's entry. Throws BuildFailure: "Template not found: <id>"
// when the pack lacks it, or naming the reason when it is unavailable.
const TemplatePackEntry& entry(const TemplatePack& pack, std::string_view id);

// Returns a fresh copy of the template's bytes, with the failures of entry().
std::vector<std::byte> load(const TemplatePack& pack, std::string_view id);

}  // namespace PTXTemplatePack
