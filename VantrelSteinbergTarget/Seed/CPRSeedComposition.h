#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The seed of one build: the base project with the creator identity stamped into its
// application-version record and the session's event colours appended to its colour
// set. Every edit repairs the sizes and references around it; the caller's bytes are
// never changed.
struct CPRCreatorIdentity {
    std::string application;
    std::string version;
    std::string date;
    friend bool operator==(const CPRCreatorIdentity&, const CPRCreatorIdentity&) = default;
};

struct CPREventColor {
    std::int64_t red = 0;  // the low 8 bits are used
    std::int64_t green = 0;
    std::int64_t blue = 0;
    friend bool operator==(const CPREventColor&, const CPREventColor&) = default;
};

struct CPRSignatureInput {
    std::int64_t bar = 1;
    std::int64_t numerator = 4;
    std::int64_t denominator = 4;
    friend bool operator==(const CPRSignatureInput&, const CPRSignatureInput&) = default;
};

// One point of the tempo track: its time, its tempo and whether the tempo ramps into it
// from the point before (the first point never ramps). The tick (480 per quarter note) is
// taken when given, else computed from the times and tempos.
struct CPRTempoPointInput {
    double seconds = 0.0;
    double bpm = 120.0;
    bool ramp = false;
    std::optional<double> tick;
    friend bool operator==(const CPRTempoPointInput&, const CPRTempoPointInput&) = default;
};

// The blocks of a tempo track event that the base project does not hold: the 14-byte
// "shtE" block that ends an event of several points, and the 14-byte "ENTT" block of an
// event with a ramp. Empty when the pack has none.
struct CPRTempoBricks {
    std::vector<std::byte> trailer;  // "shtE", 00 01, 8 bytes
    std::vector<std::byte> ramp;     // "ENTT", 00 01, seven 00, 01
};

// One 22-byte entry of the tempo track event as written.
struct CPRTempoEntry {
    float secondsPerBeat = 0.5f;  // 60 / tempo
    double seconds = 0.0;
    double tick = 0.0;
    bool ramp = false;
    friend bool operator==(const CPRTempoEntry&, const CPRTempoEntry&) = default;
};

namespace CPRSeedComposition {

using Bytes = std::span<const std::byte>;

// Replaces the three wires of the "PAppVersion" record (application, version, date) by
// the identity's; the new wires must be exactly as long as the old ones. Throws CPRError:
// "seed lacks PAppVersion declaration", "PAppVersion string framing invalid",
// "creator metadata must be printable ASCII", "PAppVersion target identity requires a
// matching genuine base".
std::vector<std::byte> stampCreator(Bytes bytes, const CPRCreatorIdentity& identity);

// The three texts of the "PAppVersion" record as they stand. Throws CPRError as
// `stampCreator` does for a record it cannot read.
CPRCreatorIdentity creatorIdentity(Bytes bytes);

// The identity of a project of `product` ("Cubase", "Nuendo") made from the base's: the
// base's own when its application name is the product's ("Cubase", "Cubase Pro"...),
// else the product's name with the base's version and date, the date's leading blanks
// taking up the difference in length so that the record keeps its size. Throws CPRError
// "PAppVersion target identity requires a matching genuine base" when they cannot.
CPRCreatorIdentity productIdentity(Bytes bytes, std::string_view product);

// Appends colours to the "Event Colors" set, named "Color <n>" on from the set's count + 1.
// Throws CPRError "seed lacks Event Colors owner".
std::vector<std::byte> appendEventColors(Bytes bytes, const std::vector<CPREventColor>& colors);

// The tick (480 per quarter note) of each signature, sorted by bar: t0 = 0 and
// t(i) = t(i-1) + (bar(i) - bar(i-1)) * (numerator(i-1) * 1920 / denominator(i-1)).
// Throws CPRError naming the signature for a numerator or denominator below 1, a bar
// below 1 or two signatures at one bar; such a meter never reaches the division.
std::vector<std::int64_t> signatureTicks(std::vector<CPRSignatureInput> signatures);

// The binary32 60 / tempo of a tempo entry. Throws CPRError for a tempo that is not a
// finite number above 0.
float secondsPerBeat(double bpm);

// Replaces the signature track event's signatures (sorted by bar): its 16-byte
// records (tick, numerator, denominator, 4 zero bytes, 8 for the first and 0 for the
// others) and its "MTimeSignatureEvent" blocks, each made from the base's own first
// block with the attributes Flags (first block only), Start, Length, Bar, Numerator,
// Denominator and Position, and a runtime identifier 32768 below the previous one.
// Sizes around both edits grow with them. The event may be of the form Cubase LE and
// Elements write (no track variation before its attribute owner). Throws CPRError for a
// meter that never reaches the division (see signatureTicks) or a signature event of
// another shape.
std::vector<std::byte> replaceSignatures(Bytes bytes, const std::vector<CPRSignatureInput>& signatures);

// Sets the project's one tempo: the tempo track event of one point (replaceTempoEvent).
// Throws CPRError for a tempo that is no positive number, or a tempo track of another shape.
std::vector<std::byte> setSingleTempo(Bytes bytes, double bpm);

// The entries of the tempo track event for the points, sorted by time (stable): the first
// entry at time 0, tick 0, without a ramp; each later one at its time, with its own tick
// when every point carries a finite one, else with the tick the tempo map computes from
// the times and tempos (the first tempo holding from the start). Throws CPRError naming
// the point for a tempo that is no positive number, a time that is not finite or below
// 0, or given ticks that fall while the times rise.
std::vector<CPRTempoEntry> tempoEntries(std::vector<CPRTempoPointInput> points);

// The event's block count: 2 for one point, 3 for several, one more with a ramp.
std::uint8_t tempoEventKind(std::size_t points, bool ramp);

// True for a block the event can carry: a "shtE" block (14 bytes, "shtE" 00 01 and 8
// bytes), the "ENTT" block ("ENTT" 00 01, seven 00, 01).
bool isTempoTrailerBlock(Bytes block);
bool isTempoRampBlock(Bytes block);

// The blocks a project's tempo track event holds: its "shtE" block (an event of several
// points) and its "ENTT" block (an event with a ramp), each empty when the event has none,
// with their positions (-1 for none). Throws CPRError for a tempo track event of another
// shape or one without the track-variation core.
struct CPRTempoBlocksFound {
    CPRTempoBricks blocks;
    std::int64_t trailerAt = -1;
    std::int64_t rampAt = -1;
};
CPRTempoBlocksFound tempoBlocksOf(Bytes bytes);

// Replaces the tempo track event's points: the count, the 22-byte entries (tempoEntries),
// the fixed tempo (the first point's), the block count, the "ENTT" block when a point
// after the first ramps, and the "shtE" block after the track-variation core when there
// are several points. The base's own core (the declarations of the track-variation
// classes) stays where it is in the event; sizes around the edits grow, and references
// to the declarations behind them (the signature track's, the tail's locators) move.
// An event of the form Cubase LE and Elements write (no core: the "kcoL" block follows the
// blocks before it, the block count one lower) is replaced in that form.
// Throws CPRError for bad points (see tempoEntries), for a brick the points need that is
// missing or of another shape, and for a base whose tempo track event has no
// track-variation core (a project older than the bases the writer builds on).
std::vector<std::byte> replaceTempoEvent(Bytes bytes, const std::vector<CPRTempoPointInput>& points,
                                         const CPRTempoBricks& bricks);

// The identity manifest: the RuntimeID values at the given positions (each preceded by
// u32 10, "RuntimeID", 00, u16 1). Throws CPRError "identity manifest is empty or
// ambiguous", "identity manifest field framing mismatch", "identity manifest contains
// duplicate values"; the largest value, or "identity manifest has no values".
std::vector<std::int64_t> readIdentityManifest(Bytes bytes, const std::vector<std::int64_t>& positions);
std::int64_t maxIdentityManifestValue(Bytes bytes, const std::vector<std::int64_t>& positions);

}  // namespace CPRSeedComposition
