#pragma once

#include "VantrelTemplatePack/TemplatePack.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The keyed getters of the track-container and session-level templates, and the
// normalisation that brings every track-container donor into one shape. Each
// getter returns a fresh copy, or nothing when the pack lacks the template, it is
// unavailable, or the key is unknown; the caller turns that into its own error.
namespace PTXTemplates {

// The base donor of a content type ("ptx.base." + its index among the base
// content types), as stored.
std::optional<std::vector<std::byte>> baseTemplate(const TemplatePack& pack, std::uint16_t contentType);

// The automation donor for a format name or channel-count name ("mono", "stereo",
// "3ch", "4ch", "5ch", "6ch", "8ch", "8ch.2", "7.0", "5.0.2", ...), normalised.
// "3.0", "5.1", "7.1" and "7.1.2" give nothing: callers ask with "3ch" and so on.
std::optional<std::vector<std::byte>> automationTemplate(const TemplatePack& pack, std::string_view name);

// The aux and routing-folder donors of a channel format, normalised.
std::optional<std::vector<std::byte>> auxTemplate(const TemplatePack& pack, std::string_view format);
std::optional<std::vector<std::byte>> routingFolderTemplate(const TemplatePack& pack, std::string_view format);

// The routing-folder field of a format's routing-folder donor: 31 bytes into the
// 0x2015 block inside 0x200d > 0x200a (the template's "fieldSites"); nothing
// when the pack lacks the donor or the site.
std::optional<std::int64_t> routingFolderFieldOffset(const TemplatePack& pack, std::string_view format);

// The MIDI and instrument containers; with `trimDefaultEntry`, without their
// default entry (nothing when the donor lacks the expected shape). An instrument
// container Pro Tools saved (2019.6, 2020.9) keeps the entry where
// removeSavedDefaultEntry finds it.
std::optional<std::vector<std::byte>> midiContainerTemplate(const TemplatePack& pack, bool trimDefaultEntry);
std::optional<std::vector<std::byte>> instrumentContainerTemplate(const TemplatePack& pack, bool trimDefaultEntry);

// The blank pan owner (0x260c, block type 2, size 16, 14 zero bytes) and the
// default container entry (a 0x203a block holding an empty 0x2037 and 01 01).
const std::vector<std::byte>& blankPanOwner();
const std::vector<std::byte>& defaultContainerEntry();

// Brings a track-container donor into the shape of the newer donors: the pan
// owners of the secondary mixer states become blank, and the first mixer state
// gets a third lane before its first pan owner. Bytes that are not a block come
// back as they are; an already normalised donor comes back byte for byte.
std::optional<std::vector<std::byte>> normalizeTrackTemplate(std::optional<std::vector<std::byte>> donor);

// The recursive step: the new bytes of the block [start, end) and how much
// shorter they are than the old ones.
struct Normalized {
    std::vector<std::byte> bytes;
    std::int64_t change = 0;
};
Normalized normalizeBlock(std::span<const std::byte> data, std::int64_t start, std::int64_t end, bool resetPanners,
                          bool firstMixer);

// Removes the default entry (20 bytes) of the 0x2015 block of the 0x2010 block at
// `offset`, setting its entry count to 0 and lowering the four enclosing sizes;
// nothing when the donor has not that shape or the entry is not the default one.
std::optional<std::vector<std::byte>> removeDefaultEntry(std::span<const std::byte> donor, std::int64_t offset);

// The default entry of an instrument container Pro Tools saved: in the view state
// (the first 0x2010 block, at a) a 0x200a block of size 317 at a + 9 holds a
// 0x2015 block of size 214 at a + 18, whose entry count (u32 at a + 91) is 1 and
// whose entry at a + 95 is the 19-byte savedContainerEntry. Removed: the count
// set to 0 and the four enclosing sizes (the container's, a + 3, a + 12, a + 21)
// lowered by 19. Nothing when any of that differs (a track with comments keeps
// them in that view state, so its container does not have this shape).
std::optional<std::vector<std::byte>> removeSavedDefaultEntry(std::span<const std::byte> donor);
// The first 0x2010 block of a container: its view state.
std::optional<std::int64_t> firstViewStateOffset(std::span<const std::byte> container);
// The saved default entry: a 0x203a block (block type 1) holding an empty 0x2037 and 01.
const std::vector<std::byte>& savedContainerEntry();

}  // namespace PTXTemplates
