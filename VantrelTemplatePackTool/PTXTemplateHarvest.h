#pragma once

#include "VantrelCore/Platform/VantrelError.h"
#include "VantrelTemplatePack/TemplatePack.h"

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Harvesting a template pack from sessions that Pro Tools saved. Each session is
// loaded with our reader; the empty session is taken whole as
// "ptx.session.empty" with its sites found from its bytes, a one-track and a
// two-track session give the base and second-track blocks, a session whose pool
// holds one audio file the pool's base blocks (0x0F3D, 0x1004, 0x262A: the first
// file of an empty pool is made from them; a larger pool gives them for its first
// file). For every template the candidates of all sessions are tried in the
// order of the files' SHA-256, and the first that passes the checks the build
// runs on it is kept, so the pack does not depend on the order of the sessions
// given; the choices say what was passed over, and why. A pack holds the
// templates of one Pro Tools version and platform: sessions of two versions are
// refused, never mixed; a one-file session of the same version saved on another
// platform is taken only for the pool's base blocks, and a note says so.
struct PTXHarvestError : VantrelError {
    using VantrelError::VantrelError;
};

// A string of the pack that names the user who saved a donor session: a path of
// counted texts through a "Users" folder, with where it lies.
struct PTXPersonalString {
    std::string templateId;
    std::int64_t offset = 0;  // of the path's first text in the template
    std::string text;         // the path, its texts joined by "/"
    friend bool operator==(const PTXPersonalString&, const PTXPersonalString&) = default;
};

// Where a template of the pack came from, and the candidates tried before it
// (each "<session> [at byte N]: <why the writer would refuse it>").
struct PTXHarvestChoice {
    std::string templateId;
    TemplatePackOrigin origin;
    std::vector<std::string> passedOver;
    friend bool operator==(const PTXHarvestChoice&, const PTXHarvestChoice&) = default;
};

struct PTXHarvest {
    TemplatePack pack;
    std::vector<PTXHarvestChoice> choices;  // one per template, in pack order
    std::vector<PTXPersonalString> personalStrings;
    std::vector<std::string> notes;  // templates the sessions could not give, and why
};

namespace PTXTemplateHarvest {

inline constexpr std::string_view kHarvester = "Vantrel.TemplatePack 1.0";

// Returns the pack harvested from the sessions, stamped with `date` (ISO 8601).
// Throws PTXHarvestError naming the session and, where a block or row is at
// fault, its byte offset: an unreadable session, one our reader or the registry
// audit refuses, sessions of different versions, no session given, or a
// template that fails the writer's shape check.
PTXHarvest harvest(std::span<const std::filesystem::path> sessions, std::string date);

// Returns the personal strings of a pack's templates, in template and offset order.
std::vector<PTXPersonalString> personalStrings(const TemplatePack& pack);

}  // namespace PTXTemplateHarvest
