#pragma once

#include "VantrelSteinbergTarget/State/CPRBuildState.h"
#include "VantrelTemplatePack/TemplatePack.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The project-level MIDI set-up of the Arrangement's record list: the instrument pool
// ("IMpl", `PInstrumentPool`), the controller automation set-up ("SACM",
// `PControllerAutomationSetup`), the MIDI set-up ("SANS", `PSnaMidiSetup`), the track
// visibility configurations ("ccVT", `VisibilityConfigurations`) and the note-expression
// colour set ("oCEN", a `UColorSet` named "Note Expression Colors"). Cubase and Nuendo
// save them in every project that holds MIDI or instrument tracks; an empty project
// lacks some (Cubase 15 saves it without "SACM", "SANS" and "oCEN"). The records of a
// list stand in the order of their tags (bytes compared unsigned), in every project
// saved; a record added takes its place in that order.
//
// The records come from a saved project (pack entry "_midi_data") and are written into
// a base that lacks them. A base whose list holds no "Wcxe" record is one of the
// editions that save no MIDI set-up at all (Cubase LE, AI and Elements hold MIDI and
// instrument tracks without these records): nothing is added to it.
struct CPRArrangeRecord {
    std::int64_t start = 0;
    std::string tag;                       // its first 4 bytes
    std::string kind;                      // "decl", "bref" or "scalar"
    std::optional<std::string> className;  // the class it declares ("decl") or names ("bref")
    std::int64_t end = 0;
    friend bool operator==(const CPRArrangeRecord&, const CPRArrangeRecord&) = default;
};

struct CPRArrangeRecords {
    std::int64_t countPosition = 0;  // the list's u32 record count
    std::int64_t count = 0;
    std::vector<CPRArrangeRecord> records;
    friend bool operator==(const CPRArrangeRecords&, const CPRArrangeRecords&) = default;
};

// One record of the set-up as saved: the whole record (tag, type, inline declaration,
// size, content), the class it declares, and the offsets of the words in it that name
// the project's `GDocument` declaration (rewritten for the project written).
struct CPRMidiSetupRecord {
    std::string tag;
    std::string className;
    std::vector<std::byte> bytes;
    std::vector<std::int64_t> documentReferences;
    friend bool operator==(const CPRMidiSetupRecord&, const CPRMidiSetupRecord&) = default;
};

struct CPRMidiSetupData {
    std::vector<CPRMidiSetupRecord> records;  // in tag order
    // The mixer's unit settings of the Devices chunk's "Mixer" list (the attributes
    // "UnitsVersion" and "unitAttr", saved after its "Version"), and the lower zone of the
    // layouts (the "item:lowerzone" item of the content's "Zones" list, saved after the
    // first zone). Empty when the project they came from holds none (Cubase 8.5).
    std::vector<std::byte> mixerUnits;
    std::vector<std::byte> lowerZone;
    friend bool operator==(const CPRMidiSetupData&, const CPRMidiSetupData&) = default;
};

struct CPRMidiSetupResult {
    std::vector<std::byte> bytes;
    std::vector<std::string> added;  // tags of the records written, in tag order
};

namespace CPRMidiProjectSetup {

inline constexpr std::string_view kMidiDataId = "_midi_data";
// The scalar record a base holds when its edition saves the MIDI set-up.
inline constexpr std::string_view kSetupEditionTag = "Wcxe";

// The Arrangement's record list of a project. Throws CPRError when the project does not
// parse.
CPRArrangeRecords readArrangeRecords(std::span<const std::byte> project);

// The set-up records of a saved project. Throws CPRError naming the record a project
// lacks or holds in another form (each must be a record declaring its class inline, the
// controller automation and MIDI set-ups adjacent).
CPRMidiSetupData harvestMidiSetup(std::span<const std::byte> project);

// The pack entry "_midi_data": its bytes the records one after the other; the sites
// "PINSTRUMENTPOOL_BLOCK", "MIDI_PROJECT_SETUP_BLOCK" (both set-up records),
// "T_VIS" and "UCOLORSET_NE_BLOCK" (each the start and length of its bytes),
// "MIDI_PROJECT_SETUP_GDOC_OFFSETS" (offsets in that block) and
// "OCEN_UCOLORSET_DECL_REL" (where the colour set's declaration begins in its record);
// "T_MIX" and "T_ZONE" (start and length) when the project held the mixer's unit settings
// and the lower zone.
TemplatePackEntry toPackEntry(const CPRMidiSetupData& data, std::string_view sourceName);
// Throws CPRError naming the entry and the site it lacks or that lies outside its bytes.
CPRMidiSetupData fromPackEntry(const TemplatePackEntry& entry);

// What of the window layouts a base lacks was written (as "Devices: UnitsVersion, unitAttr",
// "WindowLayouts: item:lowerzone"), and what could not be, with the reason.
struct CPRMidiLayoutResult {
    std::vector<std::byte> bytes;
    std::vector<std::string> added;
    std::vector<std::string> notWritten;
};

// Adds the records the base lacks (by class; the colour set by its tag). A record whose
// class the base declares elsewhere is refused ("base already declares <class>"). When
// the note-expression colour set is added in front of the event colour set ("oCvE") that
// declares `UColorSet` inline, that declaration becomes a reference to the one added.
// The record count grows by the records added. Throws CPRError.
CPRMidiSetupResult writeMidiProjectSetup(std::span<const std::byte> project, const CPRMidiSetupData& data);
// The same over bytes it takes, edited where they lie (no copy of the project is made).
CPRMidiSetupResult writeMidiProjectSetup(std::vector<std::byte>&& project, const CPRMidiSetupData& data);

// The mixer's unit settings and the lower zone of both layout chunks ("WindowLayouts",
// "ProjectLayouts"; a project without the second, as Cubase LE and 7 save them, has one),
// each written where Cubase saves it when the base lacks it: the unit settings after the
// mixer's "Version" (its child count raised by the attributes added), the lower zone after
// the first zone of the content (its count raised by one). A base of an older generation,
// whose layouts hold no zones of the content (Cubase 7), gets nothing; what `data`
// holds no bytes for, or a mixer's list that does not begin with "Version", is named in
// `notWritten`. Throws CPRError.
CPRMidiLayoutResult writeMidiWindowLayouts(std::span<const std::byte> project, const CPRMidiSetupData& data);
// The same over bytes it takes, edited where they lie.
CPRMidiLayoutResult writeMidiWindowLayouts(std::vector<std::byte>&& project, const CPRMidiSetupData& data);

// What of the set-up a base lacks, by class ("PSnaMidiSetup", ...; the note-expression
// colour set as "UColorSet"); none for a base of an edition without MIDI set-up.
std::vector<std::string> missingSetup(std::span<const std::byte> project);

// The builder's step for a project with MIDI or instrument tracks: the records and the
// window layouts the base lacks from the pack's "_midi_data"; without that entry what the
// base lacks is named in the report's notes and the project is left as it is, and so is
// what the layouts could not take. Throws CPRError.
std::vector<std::byte> writeSetupOfBuild(std::vector<std::byte> project, const TemplatePack& pack, CPRBuildReport& report);

}  // namespace CPRMidiProjectSetup
