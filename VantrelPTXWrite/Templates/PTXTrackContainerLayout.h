#pragma once

#include "VantrelTemplatePack/TemplatePack.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Where a track container template keeps the fields the track container writer
// patches, as offsets into the template's bytes before its name is replaced.
// A pack names the sites of the containers Pro Tools saved ("identitySites",
// "anchorSites", "containerSites", "laneSlotSites", "laneNameSites", as the
// harvester finds them); what a pack does not name comes from the documented
// containers' layout of the track's kind and format. The pack's check derives
// the record of every container template when it loads and refuses, by the
// template's name, one whose declared sites do not fit its bytes.
struct PTXTrackContainerLayout {
    // What an audio container's documented ordinal place holds.
    enum class OrdinalValue { audioOrdinal, displayOrdinal, zero };
    struct OrdinalSite {
        std::int64_t offset = 0;
        OrdinalValue value = OrdinalValue::zero;
        friend bool operator==(const OrdinalSite&, const OrdinalSite&) = default;
    };

    std::int64_t nameField = 36;  // the u32 length and text of the track's name
    // Audio: every place of the container's 8-byte identity.
    std::vector<std::int64_t> identitySites;
    // Audio: the identity sites are the pack's (a container Pro Tools saved),
    // not the documented ones; its ordinals are then found from its blocks.
    bool identitySitesDeclared = false;
    // Audio: a documented large (surround automation) container, whose ordinal
    // places hold no gap for the empty-output scaffold.
    bool largeContainer = false;
    // Audio: 148 bytes the track gets fresh (documented containers only: in a
    // saved container the place lies past its end and nothing is written).
    std::int64_t randomBlock = 0;
    std::int64_t randomBlockLength = 148;
    std::int64_t randomBlockSpan = 160;  // what must lie inside the container for the block to be written
    // Audio: the documented containers' fixed ordinal places.
    std::vector<OrdinalSite> ordinalSites;
    // Audio: the documented 4.0 container's two ordinal places counted back from
    // its end (bytes before the end); its other places are found from its blocks.
    std::vector<OrdinalSite> ordinalSitesFromEnd;
    // Audio: the playlist anchor; nothing when the pack declares none.
    std::optional<std::vector<std::int64_t>> anchorSites;
    // Aux, routing folder, folder, video, MIDI and Instrument: each place of the
    // u32 42 followed by the track's identity; nothing when the pack declares none.
    std::optional<std::vector<std::int64_t>> containerSites;
    // MIDI and Instrument: the u16 count of the lane slot list, when declared.
    std::optional<std::vector<std::int64_t>> laneSlotSites;
    // MIDI and Instrument: later copies of the name with their u32 length.
    std::vector<std::int64_t> laneNameSites;
    // Video: the u16 count of the video tracks before this one.
    std::int64_t videoOrdinal = 168;

    friend bool operator==(const PTXTrackContainerLayout&, const PTXTrackContainerLayout&) = default;
};

namespace PTXTrackContainerLayouts {

// The track kind a container template id serves ("audio", "aux",
// "routing_folder", "folder", "video", "MIDI", "Instrument") and its channel
// format ("" where the id names none); nothing for an id of no container.
struct Served {
    std::string kind;
    std::string format;
};
std::optional<Served> servedBy(std::string_view templateId);

// The name field's offset in a container of the kind.
std::int64_t nameFieldOffset(std::string_view kind);

// The layout of the template `templateId` of the pack for a track of the kind
// and format: the pack's declared sites where it names them, the documented
// ones otherwise (`length`: the template's length, which tells a documented
// large container from a small one). Never fails.
PTXTrackContainerLayout derive(const TemplatePack& pack, std::string_view templateId, std::string_view kind,
                               std::string_view format, std::int64_t length);

// Why the template's declared sites do not fit its (normalised) bytes, or
// nothing when they all do: identity sites inside the container behind its name
// field, container sites holding the u32 42 apart from one another and from the
// name field, one lane slot count inside the container, lane name sites that
// hold the template's name.
std::optional<std::string> check(const PTXTrackContainerLayout& layout, std::span<const std::byte> bytes);

}  // namespace PTXTrackContainerLayouts
