/*
 * Works out where a track container template keeps its patchable fields and tests those places
 * against the template's bytes. A template id can be split into kind and channel format, which
 * then select the name field and the documented offsets. Offsets that the pack declares for an
 * available template take precedence over those tables, group by group. The final check reads the
 * derived record together with the bytes and reports the first misfit among the declared sites,
 * leaving the documented offsets unchecked.
 */
#include "VantrelPTXWrite/Templates/PTXTrackContainerLayout.h"

#include "VantrelCore/Platform/ByteCursor.h"

#include <algorithm>
#include <array>
#include <utility>

namespace PTXTrackContainerLayouts {

namespace {

using OrdinalValue = PTXTrackContainerLayout::OrdinalValue;

// A documented audio container longer than this is the large (surround
// automation) one, whose places differ from the format's own.
constexpr std::int64_t kLargeContainerLength = 10000;

// The result points into the pack's own entry, so it is valid only while that entry stays in place
// and unchanged. Null covers an unavailable template as well as a site name the entry lacks.
const std::vector<std::int64_t>* declared(const TemplatePack& pack, std::string_view id, const char* name) {
    const auto* entry = TemplatePacks::findAvailable(pack, id);
    if (!entry) return nullptr;
    const auto it = entry->sites.find(name);
    return it == entry->sites.end() ? nullptr : &it->second;
}

// An empty declared list stays distinct from nullopt: check refuses an empty laneSlotSites list
// but accepts an absent one.
std::optional<std::vector<std::int64_t>> declaredCopy(const TemplatePack& pack, std::string_view id, const char* name) {
    if (const auto* sites = declared(pack, id, name)) return *sites;
    return std::nullopt;
}

// The documented audio containers keep the identity at fixed places after a
// 7-byte name; the 7.1 and 7.1.2 containers two and four bytes later.
std::vector<std::int64_t> documentedIdentitySites(std::string_view format) {
    if (format == "7.1") return {60, 76, 178};
    if (format == "7.1.2") return {62, 78, 180};
    return {58, 74, 176};
}

// Length is tested before format, so a stereo template of 10000 bytes gets 7448 while one of 10001
// gets 16847.
std::int64_t documentedRandomBlock(std::string_view format, std::int64_t length) {
    if (length >= kLargeContainerLength + 1) return 16847;
    if (format == "stereo") return 7448;
    if (format == "3.0" || format == "5.0") return 6509;
    if (format == "4.0") return 6501;
    if (format == "5.1") return 6505;
    if (format == "7.1") return 6503;
    return 6980;
}

// In the small rows the places lie 0, 6, 184 and 527 bytes after the first, as 7332 + 527 = 7859
// shows, with a fifth at 546 where there is one. The large row differs: its zero lies 503 bytes
// on.
std::vector<PTXTrackContainerLayout::OrdinalSite> documentedOrdinalSites(std::string_view format, std::int64_t length) {
    constexpr auto a = OrdinalValue::audioOrdinal, v = OrdinalValue::displayOrdinal, z = OrdinalValue::zero;
    if (length > kLargeContainerLength) return {{17199, a}, {17205, a}, {17383, v}, {17702, z}};
    if (format == "5.1") return {{6850, a}, {6856, a}, {7034, v}, {7377, z}, {7396, a}};
    if (format == "3.0" || format == "5.0") return {{6858, a}, {6864, a}, {7042, v}, {7385, z}, {7404, a}};
    if (format == "7.1") return {{6848, a}, {6854, a}, {7032, v}, {7375, z}, {7394, a}};
    if (format == "stereo") return {{7800, a}, {7806, a}, {7984, v}, {8327, z}};
    return {{7332, a}, {7338, a}, {7516, v}, {7859, z}};
}

std::string at(std::int64_t offset) { return " at byte " + std::to_string(offset); }

// The u32 at `offset`, or nothing when it lies outside the bytes.
std::optional<std::uint32_t> u32At(std::span<const std::byte> bytes, std::int64_t offset) {
    if (offset < 0) return std::nullopt;
    ByteCursor cursor(bytes);
    // The first comparison keeps the unsigned subtraction from wrapping. In 40 bytes, offset 36
    // leaves exactly 4 and is read, while offset 37 gives nothing.
    if (static_cast<std::uint64_t>(offset) > cursor.size() || cursor.size() - static_cast<std::size_t>(offset) < 4)
        return std::nullopt;
    cursor.seek(static_cast<std::size_t>(offset), "site");
    return cursor.u32le("site");
}

}  // namespace

// The text after the prefix becomes the format unchanged, so "ptx.aux.5.0.2" gives kind aux and
// format 5.0.2. Both strings are copies and outlive the id.
std::optional<Served> servedBy(std::string_view id) {
    static const std::array<std::pair<std::string_view, std::string_view>, 3> byFormat = {
        {{"ptx.automation.", "audio"}, {"ptx.aux.", "aux"}, {"ptx.routing_folder.", "routing_folder"}}};
    for (const auto& [prefix, kind] : byFormat)
        if (id.starts_with(prefix)) return Served{std::string(kind), std::string(id.substr(prefix.size()))};
    if (id == "ptx.track.folder.container") return Served{"folder", ""};
    if (id == "ptx.track.video.container") return Served{"video", ""};
    if (id == "ptx.midi.container") return Served{"MIDI", ""};
    if (id == "ptx.instrument.container") return Served{"Instrument", ""};
    return std::nullopt;
}

// Kinds are matched by exact spelling; audio, aux, routing_folder and any unknown kind share the
// final 36.
std::int64_t nameFieldOffset(std::string_view kind) {
    if (kind == "folder" || kind == "video") return 18;
    if (kind == "MIDI" || kind == "Instrument") return 27;
    return 36;
}

PTXTrackContainerLayout derive(const TemplatePack& pack, std::string_view id, std::string_view kind,
                               std::string_view format, std::int64_t length) {
    PTXTrackContainerLayout layout{.nameField = nameFieldOffset(kind)};
    // The flag has to be set together with the sites, since check skips the identity sites without
    // it.
    if (const auto* sites = declared(pack, id, "identitySites")) {
        layout.identitySites = *sites;
        layout.identitySitesDeclared = true;
    } else {
        layout.identitySites = documentedIdentitySites(format);
    }
    layout.largeContainer = length > kLargeContainerLength;
    layout.randomBlock = documentedRandomBlock(format, length);
    layout.ordinalSites = documentedOrdinalSites(format, length);
    // Counted back from the end of a 7000-byte container, these are bytes 6961 and 6980.
    if (format == "4.0") layout.ordinalSitesFromEnd = {{39, OrdinalValue::zero}, {20, OrdinalValue::audioOrdinal}};
    layout.anchorSites = declaredCopy(pack, id, "anchorSites");
    layout.containerSites = declaredCopy(pack, id, "containerSites");
    layout.laneSlotSites = declaredCopy(pack, id, "laneSlotSites");
    if (const auto* sites = declared(pack, id, "laneNameSites")) layout.laneNameSites = *sites;
    return layout;
}

std::optional<std::string> check(const PTXTrackContainerLayout& layout, std::span<const std::byte> bytes) {
    const auto length = static_cast<std::int64_t>(bytes.size());
    // A template without a readable name field is the name writer's to refuse;
    // the sites are then checked against the container's bounds alone.
    const auto nameLength = u32At(bytes, layout.nameField);
    // A name counts only when its length is 1 to 64 and its text ends inside the bytes. With the
    // field at 36 and a 7-byte name, nameEnd is 36 + 4 + 7 = 47.
    const bool named = nameLength && *nameLength >= 1 && *nameLength <= 64 && layout.nameField + 4 + *nameLength <= length;
    const auto nameEnd = named ? layout.nameField + 4 + std::int64_t{*nameLength} : std::int64_t{9};
    if (layout.identitySitesDeclared)
        for (const auto s : layout.identitySites)
            if (s < nameEnd || s + 8 > length)
                return "identity site" + at(s) + " lies outside the container behind its name field (bytes " +
                       std::to_string(nameEnd) + " to " + std::to_string(length) + ")";
    if (layout.containerSites) {
        // Sorting a copy brings equal offsets together and means that the site reported is the
        // lowest bad one, not the first declared.
        auto sorted = *layout.containerSites;
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
            return "container site" + at(*std::adjacent_find(sorted.begin(), sorted.end())) + " is declared twice";
        // Twelve bytes are the u32 42 plus the 8-byte identity. Only the 42 is compared here,
        // while the identity merely has to fit.
        for (const auto s : sorted)
            if (s < nameEnd || s + 12 > length || u32At(bytes, s) != 42u)
                return "container site" + at(s) + " is not a u32 42 and an identity behind the name field";
    }
    if (layout.laneSlotSites) {
        if (layout.laneSlotSites->size() != 1)
            return "needs one lane slot site, " + std::to_string(layout.laneSlotSites->size()) + " are declared";
        const auto c = layout.laneSlotSites->front();
        if (c < 13 || c + 2 > length) return "lane slot site" + at(c) + " lies outside the container";
    }
    // Without this exit an unnamed container would compare an empty name, which matches at any
    // place within bounds.
    if (!layout.laneNameSites.empty() && !named) return std::string("lane name sites are declared, but the container holds no name");
    const auto name = named ? bytes.subspan(static_cast<std::size_t>(layout.nameField), static_cast<std::size_t>(nameEnd - layout.nameField))
                            : bytes.first(0);
    // Bounds come first because std::equal reads as many bytes at the site as the name span holds,
    // length prefix included.
    for (const auto s : layout.laneNameSites)
        if (s < 9 || s + std::ssize(name) > length ||
            !std::equal(name.begin(), name.end(), bytes.begin() + static_cast<std::ptrdiff_t>(s)))
            return "lane name site" + at(s) + " does not hold the container's name";
    return std::nullopt;
}

}  // namespace PTXTrackContainerLayouts
