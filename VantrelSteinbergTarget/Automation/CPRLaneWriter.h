#pragma once

#include "VantrelCore/Tempo/CPRTempoMap.h"
#include "VantrelSteinbergRead/Container/CPRAutomationPoint.h"
#include "VantrelSteinbergTarget/State/CPRBuildState.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

// The tag and kind a lane's tail carries: the tag as a u32 ten bytes before the tail's
// end, the kind as a u16 in its last two bytes. Readers name a lane by them.
struct CPRLaneTag {
    std::int64_t tag = 0;
    std::int64_t kind = 0;
    friend bool operator==(const CPRLaneTag&, const CPRLaneTag&) = default;
};

// One byte edit made while lanes are written, relative to the block edited.
struct CPRAutomationMutation {
    std::int64_t position = 0;
    std::int64_t removedLength = 0;
    std::int64_t insertedLength = 0;
    friend bool operator==(const CPRAutomationMutation&, const CPRAutomationMutation&) = default;
};

// Where "MParamEvent" is declared in the project being written. While `needsDeclaration`
// is set the next event record declares the class (and clears it); every later record
// refers to `declarationPosition` (an absolute position).
struct ParamEventDeclarationState {
    std::int64_t declarationPosition = 0;
    bool needsDeclaration = true;
    friend bool operator==(const ParamEventDeclarationState&, const ParamEventDeclarationState&) = default;
};

// One point of a lane as it is stored: the time in seconds on a linear lane, in ticks
// (480 per quarter note) on a musical one, and the value on the lane's scale.
struct CPRLanePoint {
    double time = 0.0;
    double value = 0.0;
    friend bool operator==(const CPRLanePoint&, const CPRLanePoint&) = default;
};

// What filling a track's empty first lane did.
struct CPRLaneWrite {
    std::int64_t growth = 0;
    ParamEventDeclarationState declaration;
    std::vector<CPRAutomationMutation> mutations;  // largest position first
};

// The automation lanes of a Cubase/Nuendo track: the parameters a lane can carry and
// their tags, the conversion of a parameter's points into stored times and values, the
// byte layout of a lane (an "MAutomationTrackEvent" holding an "MAutoListNode" of
// "MParamEvent" records and a tail naming its "MAutomationTrack"), and the filling of
// the empty lane every track template carries. All integers are big-endian. A class
// reference word is 0x80000000 | (declaration position - 232), an instance reference
// word the referred object's size field position - 232. Failures throw CPRError.
namespace CPRLaneWriter {

// Offset in a tail of the word naming the lane's "MAutomationTrack".
inline constexpr std::int64_t kTailReferenceOffset = 18;
inline constexpr std::int64_t kVolumeTailLength = 66;
inline constexpr std::int64_t kPanTailLength = 73;
inline constexpr std::int64_t kMuteTailLength = 48;
inline constexpr std::int64_t kEventRecordLength = 26;          // referring form
inline constexpr std::int64_t kDeclaringEventRecordLength = 44;  // declaring "MParamEvent"

// The parameters with a lane tag: the surround panner's axes and "pan" / "pan2" (4201
// and 4204, kind 6). "volume" and "mute" take tag and kind from their tails.
std::map<std::string, CPRLaneTag> loadAutomationLaneTags();
// The keys of a tag table in ascending string order.
std::vector<std::string> sortedLaneTagNames(const std::map<std::string, CPRLaneTag>& tags);

// u32 1 and the f64 1.0: the list prefix of a lane on the linear timebase.
std::array<std::byte, 12> linearPrefix();
// "shtE" 00 01 FF FF FF FF F0 79 1C C4: the member every tail carries.
const std::array<std::byte, 14>& defaultEventMember();

// The three tails, with the word at kTailReferenceOffset: a class reference word for
// the volume and pan tails (they carry their own "MAutomationTrack" object), an
// instance reference word for the mute tail. The pan tail names its object "Panner".
std::vector<std::byte> volumeTail(std::uint32_t automationTrackWord);
std::vector<std::byte> panTail(std::uint32_t automationTrackWord);
std::vector<std::byte> muteTail(std::uint32_t automationTrackWord);
// A tail with a lane tag written over its tag and kind fields.
void stampLaneTag(std::vector<std::byte>& tail, const CPRLaneTag& tag);

// The time a lane stores for a time in seconds: ticks on "musical" (not rounded), the
// seconds themselves on any other timebase.
double laneTimebasePosition(double seconds, const std::string& timebase, std::span<const CPRTempoAnchor> anchors,
                            double defaultBPM);
// The points sorted by time (stable), times through laneTimebasePosition, values on
// the parameter's stored scale: "volume" decibels as the normalized level (group
// volume: the fader value on the project's scale, `plus12Scale` or the +6 dB one, - 6),
// "pan"/"pan2" (1 + v) / 2, the surround axes and shares on 0...1, "rot_z" degrees
// wrapped into 0...360 then / 360, any other name 0 for 0 and 1 otherwise. A time or
// value that is not a finite number is refused by name.
std::vector<CPRLanePoint> normalizeAutomationPoints(const std::string& parameter, const std::vector<CPRAutomationPoint>& points,
                                                    const std::string& timebase, std::span<const CPRTempoAnchor> anchors,
                                                    double defaultBPM, bool groupVolume, bool plus12Scale = true);

// The declaration positions of "MAutomationTrackEvent" and "MAutoListNode".
std::pair<std::int64_t, std::int64_t> requireAutomationClass(const CPRClasses& classes, const std::string& trackName,
                                                             const std::string& trackKind);

// The event records of the points, the first at absolute position `firstAt`: while the
// state asks for it the first record declares "MParamEvent" (and the state records
// where), every other record refers to the declaration.
std::vector<std::byte> buildEventRecords(const std::vector<CPRLanePoint>& points, std::int64_t firstAt,
                                         ParamEventDeclarationState& state);

// The size field of the lane's "MAutomationTrack" (inline declaration or class
// reference word after the list node and the members), from the lane body (just after
// the lane's size field).
std::int64_t locateLaneAutomationTrack(std::span<const std::byte> bytes, std::int64_t laneBody);
// The range [first, end) of the lane's event member, and a copy of it.
std::pair<std::int64_t, std::int64_t> locateLaneEventMember(std::span<const std::byte> bytes, std::int64_t laneBody);
std::array<std::byte, 14> automationLaneEventMember(std::span<const std::byte> bytes, std::int64_t laneBody);

// Fills the empty first lane of a block (lane0 at `laneStart`, header of
// `laneHeaderLength` bytes, size field value `laneSize`): the event length, the list's
// prefix, the volume tail's words, the points (when given, already normalized) and the
// default member when the tail holds none. `declared` holds the absolute positions of
// the class declarations the build knows (kept current); `base` is the block's absolute
// position. `declarations` (relative to the block) and the class table's positions
// recognise the objects whose size fields grow.
CPRLaneWrite writeAutomationLanes(std::vector<std::byte>& bytes, std::int64_t base, std::int64_t laneStart,
                                  std::int64_t laneHeaderLength, std::int64_t laneSize,
                                  const std::optional<std::vector<CPRLanePoint>>& points, const std::string& timebase,
                                  double eventLength, std::set<std::int64_t>& declared, CPRClasses& classes,
                                  ParamEventDeclarationState declaration,
                                  const std::optional<std::array<std::byte, 12>>& tempoSigPrefix, bool keepTailWords);

// Replaces an inline declaration of `className` at `slot` (relative) by a class
// reference word to `declaredAt` when that lies before the block; records the edit.
void reconcileAutomationDeclaration(std::int64_t slot, const std::string& className, std::int64_t declaredAt,
                                    std::vector<std::byte>& bytes, std::int64_t base, std::set<std::int64_t>& declared,
                                    CPRClasses& classes, std::int64_t& nodePosition,
                                    std::vector<CPRAutomationMutation>& mutations);

// The size fields (relative) of the block's objects whose content holds `position`
// (content start <= position < end; an object ending there does not), by the index of the
// block: headers are its inline declarations and the reference words naming an earlier
// one, or a position of `declared` outside the block (absolute; the block starts at `base`).
std::vector<std::int64_t> sizeFieldsAround(std::span<const std::byte> bytes, std::int64_t base, std::int64_t position,
                                           const std::set<std::int64_t>& declared);

// The positions of `declared` at or after `from` moved by `insertedLength` (> 0), as an
// insertion there moves them; those in front stay.
void moveDeclaredBehind(std::set<std::int64_t>& declared, std::int64_t from, std::int64_t insertedLength);

// Inserts `insertion` at `at` (relative) with the splice editor: the block's objects around
// it grow (found as sizeFieldsAround finds them), and so do `extraSizeFields` (relative,
// before the insertion). Throws CPRError for a size field leaving its u32 range; the
// bytes are then as they were.
// Replaces [at, at + oldLength) (relative) the same way.
void replaceGrowing(std::vector<std::byte>& bytes, std::int64_t base, std::int64_t at, std::int64_t oldLength,
                    std::span<const std::byte> replacement, const std::set<std::int64_t>& declared,
                    std::span<const std::int64_t> extraSizeFields = {});
inline void insertGrowing(std::vector<std::byte>& bytes, std::int64_t base, std::int64_t at, std::span<const std::byte> insertion,
                          const std::set<std::int64_t>& declared, std::span<const std::int64_t> extraSizeFields = {}) {
    replaceGrowing(bytes, base, at, 0, insertion, declared, extraSizeFields);
}

}  // namespace CPRLaneWriter
