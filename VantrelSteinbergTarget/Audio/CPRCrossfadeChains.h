#pragma once

#include "VantrelSteinbergTarget/Audio/CPRClipAttributeWriter.h"
#include "VantrelSteinbergTarget/Audio/CPRFadeCurves.h"
#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"
#include "VantrelSteinbergTarget/State/CPRBuildState.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Crossfaded clips as the project holds them: the run's first clip (the head) carries the
// second clip's whole event in a "tNFC" record (tag, 00 92, the event object), that event
// carries the third, and so on. Each member's fade-in is its crossfade with the clip
// before it, its fade-out the crossfade with the clip after it (the last member's own
// fade-out). Records of an event lie behind its record count, which follows the event's
// PAudioClip (a plain reference, or the object itself); big-endian throughout.
namespace CPRCrossfadeChains {

// One member of a run (every clip after the head).
struct CPRXfChainLink {
    std::string name;                      // the member event's name
    std::uint32_t clipReference = 0;       // its media's PAudioClip reference (events from the template)
    std::uint32_t eventClassReference = 0; // the MAudioEvent class word (events from the template)
    double position = 0.0;                 // seconds, or ticks on a musical track
    double length = 0.0;                   // samples
    double sourceOffset = 0.0;             // samples
    double gainDecibels = 0.0;
    double sampleRate = 0.0;               // of the member's media
    std::int64_t mediaLength = 0;          // frames of the member's media
    std::optional<CPRClipAttrs> attributes;
    double overlap = 0.0;                  // samples of the crossfade with the clip before
    std::string curve = "equal_power";     // "equal_power" or "equal_gain"
    std::optional<double> mid;             // fraction of the overlap
    std::optional<std::int64_t> form;      // preset 1...8
    std::string kind = "reuse";            // "reuse" or "form2"
    // The member's clip block for the absolute position it is given; none: the event is
    // made from the built-in event template.
    std::function<std::vector<std::byte>(std::int64_t)> maker;
};

// Where the fade classes of a run are declared (absolute positions), shared by the run's
// members and its head while they are written.
using CPRKnownClasses = std::map<std::string, std::int64_t, std::less<>>;

// The table's position for the class when it lies before `limit` (a reference may only
// name a declaration earlier in the file); none otherwise.
std::optional<std::int64_t> knownClassPosition(std::string_view name, const CPRKnownClasses& table, std::int64_t limit);

// The position of an event's attribute record count: the end of the PAudioClip that
// follows the event's times (a plain reference word, or the object with its class word
// or declarations). Throws CPRError when the block is too short for it.
std::int64_t eventRecordCountAt(const std::vector<std::byte>& block);

// Writes the head's own fades (its fade-out being the first crossfade) once the run is
// written: the head's block without the run nested in it (its header and its tail are as
// they will be, the run goes in between them), a lookup of the run's fade classes below
// the head's fade slots, and the absolute position the block's tail is written for (the
// head's own position plus the length of the run).
using CPRHeadAttributeWriter =
    std::function<void(std::vector<std::byte>&, const CPRFadeCurves::ClassLookup&, std::int64_t)>;

// Puts the run `links` into the head's event `head` (byte 0 at absolute `headBase`): the
// head's colour/pitch records (`extraRecords`, `extraRecordCount` of them), its volume
// envelope record, then the nested members; use counts 3; the head's fades through
// `writeHeadAttributes`; snap points cleared. Of the project's fade class declarations
// only those before `headBase` are named; the run declares the others itself. Returns the positions (relative to the
// head) of every member's object size field, in chain order. An empty run leaves the
// head untouched. Throws CPRError ("crossfade carrier clip already has a nested event",
// "crossfade carrier clip already has a fade", ...); the head may then be half written.
std::vector<std::int64_t> writeCrossfadeChain(std::vector<std::byte>& head, const CPRClasses& classes,
                                              std::int64_t headBase, const std::vector<CPRXfChainLink>& links,
                                              const std::vector<std::byte>& extraRecords, std::int64_t extraRecordCount,
                                              const std::optional<std::vector<CPRFadeCurves::CurvePoint>>& envelopePoints,
                                              std::int64_t mediaLength, const CPRHeadAttributeWriter& writeHeadAttributes);

// Member `index` of the run with every member after it nested in it, its byte 0 at
// absolute `base`; with the absolute positions of the members' size fields (this one's
// first). The fade classes it declares enter `table`.
std::pair<std::vector<std::byte>, std::vector<std::int64_t>> writeNestedChainMember(
    const std::vector<CPRXfChainLink>& links, std::size_t index, std::int64_t base, const CPRClasses& classes,
    CPRKnownClasses& table);

// Puts `records` (`count` of them) into the event `event` behind its PAudioClip, whose
// record count lies at `countAt`: the count becomes `count` and the event's size grows by
// the records, as the event's editor makes that edit. Throws CPRError for an event the
// editor refuses (no whole event object at its start, a size leaving its field).
void insertEventRecords(std::vector<std::byte>& event, std::int64_t countAt, const std::vector<std::byte>& records,
                        std::int64_t count);

// Writes the attributes into the clip event `block` as
// CPRClipAttributeWriter::writeClipAttributes does (same arguments, same bytes), without
// walking the objects of the event's PAudioClip. Throws CPRError where that writer does
// (the block may then be half written).
void writeAttributesBehindClip(std::vector<std::byte>& block, const CPRClipAttributeWriter::CPRClipAttributeWrite& write,
                               const CPRFadeCurves::ClassLookup& lookup, std::int64_t blockBase);

// The colour and pitch records of a clip (14 bytes each, in that order) and their number.
// Throws CPRError for a negative colour index.
std::pair<std::vector<std::byte>, std::int64_t> colourAndPitchRecords(const CPRClipAttrs& attrs);

}  // namespace CPRCrossfadeChains
