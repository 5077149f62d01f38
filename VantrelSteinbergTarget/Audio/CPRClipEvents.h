#pragma once

#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"
#include "VantrelSteinbergTarget/State/CPRBuildState.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The event side of a clip block: every clip event (declaration block, form-2 block,
// reuse record) ends in the same tail around its last name wire. With W the position of
// that wire's length word: attribute record count at W - 24, use count at W - 20, fade-in
// slot at W - 16, fade-out slot at W - 12, snap point (f64) at W - 8, the name wire at W,
// then behind its terminator a u32 and the f32 gain. All numbers big-endian.
namespace CPRClipEvents {

// Where a clip block's last name wire starts (its u32 length word), found from the last
// 00 EF BB BF terminator back to the nearest length word that counts up to it; -1 when
// there is none. A wire whose length word would sit at byte 0 is not found.
std::int64_t locateLastNameWire(const std::vector<std::byte>& block);
// The same search back from a terminator the caller has found at `terminator`: -1 when no
// length word from byte 1 on counts up to it.
std::int64_t nameWireBefore(const std::vector<std::byte>& block, std::int64_t terminator);

// The built-in 98-byte MAudioEvent object that reuse records and plain chain members are
// made from (reference word, size, 90 content bytes).
const std::vector<std::byte>& audioEventTemplate();

// The template's content before its name wire (54 bytes: flags at 0, position 2, length
// 10, source offset 18, clip reference 26, record count 30, use count 34, fade slots 38
// and 42, snap point 46) and after its terminator (14 bytes: the gain at 4).
std::pair<std::vector<std::byte>, std::vector<std::byte>> splitEventTemplate();

// Refuses a clip window its media cannot play: a negative source offset, a duration that
// is not positive, or a window that runs past the media's last frame (CPRError naming the
// media file and the times in seconds). A window ending exactly at the media's end passes.
void checkClipWindow(std::string_view mediaPath, std::int64_t duration, std::int64_t sourceOffset,
                     std::int64_t mediaSampleCount, double sampleRate);

// The reuse record of a clip whose media already has a PAudioClip object in the project:
// MAudioEvent back-reference, body size, body with the times (samples; position in the
// track's unit), the clip reference, use count and the f32 gain; the event's name is
// `displayName` or else `clipName`. Throws CPRError when MAudioEvent is not declared.
std::vector<std::byte> buildAudioEventRecord(const CPRClasses& classes, std::string_view clipName,
                                             std::uint32_t clipReference, double position, double length,
                                             double sourceOffset, double gainDb,
                                             const std::optional<std::string>& displayName, std::uint32_t useCount);

// Writes the event's snap point (base + offset, or 0 when `zero`) in front of the last
// name wire. Throws CPRError "event Snap Point name anchor missing" / "event Snap Point
// slot missing" and leaves the block unchanged then.
void writeEventSnapPoint(std::vector<std::byte>& block, double base, double offset, bool zero);

// Sets the snap point in front of the last name wire to 0 and returns where that wire
// starts (the clearing leaves it there), so that a caller needing the wire does not
// search the block for it again. Throws CPRError "crossfade clip has no window/name
// anchor" when the wire is missing or starts before byte 8.
std::int64_t clearEventSnapPoint(std::vector<std::byte>& block);

// The position of the PAudioClip object's size field in a declaration block (behind its
// first PAudioClip declaration). Throws CPRError "no PAudioClip decl in clip block".
std::int64_t locatePAudioClipDecl(const std::vector<std::byte>& block);

// The position of the PAudioClip object's size field in an unspliced form-2 block.
inline constexpr std::int64_t kForm2PAudioClipSizeField = 38;

// Whether a clip event still has no attribute records and, when asked, an empty fade-in
// slot. `kind` is "decl", "form2" or "reuse". Every missing or short structure answers false.
bool clipEventSlotIsFree(const std::vector<std::byte>& block, std::string_view kind, bool checkFadeIn);

// Where the size field of the event whose header starts at byte 0 lies: behind the class
// declaration there, or behind the class word that names it (byte 4).
std::int64_t eventSizeField(std::span<const std::byte> block);

// Makes `edits` through an editor over the clip event block, the event's header at byte 0
// (its class declared there or named by a class word), and hands the bytes back to `block`
// however they end. Cut from its project, the block cannot tell its class words from data:
// the event's own word is given as the one word that heads an object, and the objects the
// block declares inline are found by their declarations. Throws CPRError, before any edit,
// when the event's size does not fit the block, and whatever the edits throw.
void editEvent(std::vector<std::byte>& block, const std::function<void(CPRSplice::Editor&)>& edits);

// The one edit `editEvent` would make with `replace(at, oldLength, replacement)`, made
// without its editor where the event holds no object of its own: its header at byte 0 is
// whole, its object is the whole block, and the walk editEvent makes of it finds that
// object alone, so that the edit grows the event's size and nothing else. The range lies
// in the content, before its last byte. Answers false, the block untouched, for any
// other event or edit (and for a size the growth would take out of its field), which
// `editEvent` then decides. Never throws but for memory.
bool replaceInLoneEvent(std::vector<std::byte>& block, std::int64_t at, std::int64_t oldLength,
                        std::span<const std::byte> replacement);

// u32 (UTF-8 byte count + 4), the bytes, 00 EF BB BF.
std::vector<std::byte> makeNameWire(std::string_view name);

}  // namespace CPRClipEvents
