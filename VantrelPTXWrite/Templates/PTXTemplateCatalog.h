#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The vocabulary of the Pro Tools writer's templates: 118 ids in families, each
// with the content type of its outer block. A pack may hold any subset.
namespace PTXTemplateCatalog {

inline constexpr std::string_view kSessionEmpty = "ptx.session.empty";
// A marker row of a session holding markers, the donor of the marker writer's rows.
inline constexpr std::string_view kMarkerRow = "ptx.marker.row";

// The 22 channel formats of the track container families, in catalogue order.
const std::vector<std::string>& channelFormats();

// Every declared id, in catalogue order.
const std::vector<std::string>& ids();

// True when the id belongs to the vocabulary.
bool isDeclared(std::string_view id);

// For an id of the plug-in writer's keyed families ("ptx.insert.declaration.",
// ".settings.", ".slot." + a plug-in's codes; "ptx.generated.ffbs.", ".vendor.",
// ".waves.", ".aax." + a table name): the content type of its outer block, or
// nothing inside for a table; nothing for any other id.
std::optional<std::optional<std::uint16_t>> pluginFamily(std::string_view id);

// The content type of the template's outer block; nothing for the session
// template (a whole file) and for templates that do not begin with a block.
std::optional<std::uint16_t> outerContentType(std::string_view id);

// The id of a member of a keyed family: "ptx.aux." + format, "ptx.automation." +
// the format with dots as underscores, "ptx.base." + three digits.
std::string automationId(std::string_view format);
std::string auxId(std::string_view format);
std::string routingFolderId(std::string_view format);
std::string baseId(int index);
std::string secondTrackId(int index);

// The content types of the base and second-track families, in index order.
const std::vector<std::uint16_t>& baseContentTypes();
const std::vector<std::uint16_t>& secondTrackContentTypes();

}  // namespace PTXTemplateCatalog
