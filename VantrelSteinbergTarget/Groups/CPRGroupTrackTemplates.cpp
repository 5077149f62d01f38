/*
 * Converts group and FX track bricks to and from entries of a template pack, and collects the
 * bricks that a list of tracks needs. toPackEntry spreads a brick over named offset lists and byte
 * patterns, and fromPackEntry rebuilds it from the same keys, checking what it reads. templateId
 * ties the two together: it names the entry on the way out and is computed again on the way in.
 * bricksOf uses the same naming to look entries up.
 */
#include "VantrelSteinbergTarget/Groups/CPRGroupTrackTemplates.h"

#include "VantrelSteinbergRead/Container/CPRError.h"

#include <algorithm>

namespace CPRGroupTrackTemplates {
namespace {

// These keys are written and read back by the two conversions. Changing one makes entries stored
// under the old key unreadable. The two ending in a colon are prefixes: "classWord:MTrack" lists
// the offsets of every MTrack word.
constexpr std::string_view kClassWordSites = "classWord:";
constexpr std::string_view kTrackSite = "mtrack";
constexpr std::string_view kDeclarationPattern = "declaration:";
constexpr std::string_view kMusicalPrefixPattern = "musicalPrefix";
constexpr std::string_view kKindPattern = "kind";
constexpr std::string_view kFormatPattern = "format";

std::vector<std::byte> textBytes(std::string_view text) {
    return {reinterpret_cast<const std::byte*>(text.data()), reinterpret_cast<const std::byte*>(text.data()) + text.size()};
}

std::string textOf(const std::vector<std::byte>& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

// A 7.1.2 group shares the 7.1 entry, because its brick is grown from the 7.1 one. FX tracks keep
// their format: "fx" with "7.1.2" gives "_FX_TRACK_7.1.2". Any kind other than "fx" is named as a
// group.
std::string templateId(const std::string& kind, const std::string& format) {
    if (kind == "fx") return "_FX_TRACK_" + format;
    return "_GROUP_TRACK_" + (format == "7.1.2" ? std::string("7.1") : format);
}

TemplatePackEntry toPackEntry(const CPRGroupTrackTemplate& brick, const TemplatePackOrigin& origin) {
    TemplatePackEntry entry{.id = templateId(brick.kind, brick.format), .bytes = brick.bytes,
                            .storage = TemplatePackStorage::base64, .origin = origin};
    for (const auto& [offset, name] : brick.classWords) entry.sites[std::string(kClassWordSites) + name].push_back(offset);
    entry.sites[std::string(kTrackSite)] = {brick.mtrack};
    for (const auto& [name, declaration] : brick.declarations)
        entry.patterns[std::string(kDeclarationPattern) + name] = declaration;
    entry.patterns[std::string(kMusicalPrefixPattern)] =
        std::vector<std::byte>(brick.musicalPrefix.begin(), brick.musicalPrefix.end());
    entry.patterns[std::string(kKindPattern)] = textBytes(brick.kind);
    entry.patterns[std::string(kFormatPattern)] = textBytes(brick.format);
    return entry;
}

CPRGroupTrackTemplate fromPackEntry(const TemplatePackEntry& entry) {
    const auto named = "template '" + entry.id + "'";
    CPRGroupTrackTemplate brick{.bytes = entry.bytes};
    const auto n = static_cast<std::int64_t>(brick.bytes.size());
    for (const auto& [list, offsets] : entry.sites) {
        if (!list.starts_with(kClassWordSites)) continue;
        for (const auto offset : offsets) {
            // Eight bytes must remain from the offset on: in a brick of 100 bytes, 92 is the last
            // one accepted.
            if (offset < 0 || offset + 8 > n)
                throw CPRError(CPRError::Kind::malformed, named + ": site " + list + " at byte " + std::to_string(offset) + " lies outside its " +
                              std::to_string(n) + " bytes");
            brick.classWords.emplace_back(offset, list.substr(kClassWordSites.size()));
        }
    }
    // The lists are grouped by class name, so their offsets arrive out of order across classes.
    // Sorting restores the order of position.
    std::sort(brick.classWords.begin(), brick.classWords.end());
    const auto track = entry.sites.find(std::string(kTrackSite));
    // The track site must be a single offset that is also a class word of MTrack. That carries the
    // bounds check above over to mtrack.
    if (track == entry.sites.end() || track->second.size() != 1 ||
        std::find(brick.classWords.begin(), brick.classWords.end(),
                  std::pair<std::int64_t, std::string>{track->second.front(), "MTrack"}) == brick.classWords.end())
        throw CPRError(CPRError::Kind::malformed, named + " lacks the site of its MTrack object; harvest the pack again");
    brick.mtrack = track->second.front();
    for (const auto& [name, bytes] : entry.patterns)
        if (name.starts_with(kDeclarationPattern)) brick.declarations[name.substr(kDeclarationPattern.size())] = bytes;
    // The explicit return type hands out a reference into the entry; a plain lambda would copy the
    // bytes.
    const auto pattern = [&](std::string_view name) -> const std::vector<std::byte>& {
        const auto found = entry.patterns.find(std::string(name));
        if (found == entry.patterns.end()) throw CPRError(CPRError::Kind::malformed, named + " lacks its pattern " + std::string(name) + "; harvest the pack again");
        return found->second;
    };
    const auto& prefix = pattern(kMusicalPrefixPattern);
    // The array has a fixed size, so a longer pattern would make the copy below write past its
    // end.
    if (prefix.size() != brick.musicalPrefix.size()) throw CPRError(CPRError::Kind::malformed, named + ": its musical prefix is not 12 bytes");
    std::copy(prefix.begin(), prefix.end(), brick.musicalPrefix.begin());
    brick.kind = textOf(pattern(kKindPattern));
    brick.format = textOf(pattern(kFormatPattern));
    // Catches an entry filed under the wrong id. A stored format of "7.1.2" passes under the 7.1
    // id, since both give the same name.
    if (entry.id != templateId(brick.kind, brick.format))
        throw CPRError(CPRError::Kind::malformed, named + " holds a " + brick.kind + " track of format '" + brick.format + "'");
    return brick;
}

CPRPackGroupBricks bricksOf(const TemplatePack& pack, const std::vector<CPRGroupTrackSpec>& tracks) {
    CPRPackGroupBricks result;
    for (const auto& track : tracks) {
        const std::string kind = track.kind == "fx" ? "fx" : "group";
        // The key follows the same folding as templateId, so groups in 7.1 and 7.1.2 share the
        // brick {"group", "7.1"} and it is decoded once.
        const std::string format = kind == "group" && track.format == "7.1.2" ? "7.1" : track.format;
        if (result.templates.contains({kind, format})) continue;
        const auto id = templateId(kind, format);
        const auto* entry = TemplatePacks::findAvailable(pack, id);
        if (!entry) {
            // An absent entry is noted once by id and does not stop the loop, so the caller gets
            // the full list of gaps. An entry that is found but malformed throws from
            // fromPackEntry.
            if (std::find(result.missing.begin(), result.missing.end(), id) == result.missing.end()) result.missing.push_back(id);
            continue;
        }
        result.templates.emplace(std::pair{kind, format}, fromPackEntry(*entry));
    }
    return result;
}

}  // namespace CPRGroupTrackTemplates
