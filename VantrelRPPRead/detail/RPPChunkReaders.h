#pragma once

#include "VantrelRPPRead/RPPProject.h"
#include "VantrelRPPRead/detail/RPPLineCursor.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The chunk readers. Each is called with the cursor just after its chunk's
// header line and returns with it just after the chunk's closing ">" (or at
// the end of the lines). None reports a syntax error: unknown lines and chunks
// are passed over and unreadable values leave their fields as they were.
namespace RPPReader::detail {

using Tokens = std::vector<std::string_view>;

// An empty token list with room for the tokens of nearly every line: a chunk
// reader fills one per line, and a project has a chunk reader per item.
inline Tokens lineTokens() {
    Tokens tokens;
    tokens.reserve(16);
    return tokens;
}

// Where a TRACK chunk lies among the lines, as passing over it finds: the
// cursor's place after its header line and after its closing ">" (or at the
// end of the lines), and the ITEM chunks directly in it.
struct TrackExtent {
    std::size_t startOffset = 0;
    std::size_t startPosition = 0;
    std::size_t endOffset = 0;
    std::size_t endPosition = 0;
    bool endExhausted = false;
    std::size_t itemCount = 0;
    friend bool operator==(const TrackExtent&, const TrackExtent&) = default;
};

// Takes the TRACK chunks the project reader passes over, in their order: the GUID
// of each one's header and its extent.
using TrackPassed = std::function<void(std::string_view guid, const TrackExtent& extent)>;

// Reads the REAPER_PROJECT chunk; returns false when the lines ran out before its ">".
// With `passTracks`, a TRACK chunk is not read: the project takes no track for it,
// and the chunk goes to `passTracks` as it is passed, for its lines to be read
// apart (parseTrack from a cursor at its start).
bool readProjectChunk(LineCursor& cursor, RPPProject& project, const TrackPassed* passTracks = nullptr);

std::optional<RPPHWOut> parseHWOutLine(std::span<const std::string_view> tokens);
std::optional<RPPMarker> parseMarkerLine(std::span<const std::string_view> tokens);
std::vector<RPPTempoPoint> readTempoEnvelopeChunk(LineCursor& cursor);
void readExtensionsChunk(LineCursor& cursor, RPPProject& project);

// Fills a track that holds its defaults and GUID. `expectedItems`: how many
// items the track likely holds (a hint for the room its item list takes).
void parseTrack(LineCursor& cursor, RPPTrack& track, std::size_t expectedItems = 0);
std::optional<RPPAuxRecv> parseAuxRecv(std::string_view line);

// How an item's lines are read, those of its media sources included: the
// reader's way cuts the first tokens of a line in place, as many as its keyword
// reads, where they are plain ASCII; the plain way cuts every line into its
// whole token list. Both fill the same item.
enum class ItemLineReading { inPlace, byTokens };

// Fills an item that holds its defaults.
void parseRPPItemChunk(LineCursor& cursor, RPPItem& item, ItemLineReading reading = ItemLineReading::inPlace);

struct RPPSourceReadResult {
    std::string_view file;  // unquoted, a view of the cursor's text
    double startOffset = 0.0;
    bool reversed = false;
    bool isVideo = false;
    bool videoChunk = false;  // a VIDEO source header, here or nested, whatever file it holds
    QRBMediaAvailability availability = QRBMediaAvailability::unknown;
};

// The availability a SOURCE header line declares.
QRBMediaAvailability declaredAvailability(std::string_view headerLine);

// True when a SOURCE header line declares a video source that holds video:
// REAPER also writes VIDEO sources around audio-only files (.m4a), which play as audio.
bool isVideoSource(std::string_view headerLine, std::string_view file);

// Reads a non-MIDI SOURCE chunk, recursing into wrapped sources. Throws
// NestingTooDeep when sources nest deeper than kMaxSourceNesting.
RPPSourceReadResult parseRPPSourceChunk(LineCursor& cursor, QRBMediaAvailability availability,
                                        ItemLineReading reading = ItemLineReading::inPlace);

// A MIDI source's events as the item keeps them (`pooled` is the caller's to set), and
// the first event whose data byte is not 7-bit.
struct RPPMIDIEventData {
    RPPItemMIDI midi;
    std::optional<RPPUnsupportedValue> unsupportedValue;
};

RPPMIDIEventData parseRPPMIDIEvents(LineCursor& cursor);

// The values of an event line ("E" or "e", the delta, the status and two data bytes).
struct PlainEventValues {
    std::int64_t delta = 0;
    std::int64_t status = 0;
    std::int64_t data1 = 0;
    std::int64_t data2 = 0;
    friend bool operator==(const PlainEventValues&, const PlainEventValues&) = default;
};

// True, with the values, for an event line as REAPER writes every one: ASCII
// bytes, the delta in decimal digits and each byte in two hexadecimal digits,
// tokens apart by blanks; the values are those the line's tokens read as. False
// for any other line (a sign, another spelling, a quote), which the tokens read.
bool readPlainEventLine(std::string_view line, PlainEventValues& values);

struct RPPEnvelopeReadResult {
    RPPEnvelope points;
    std::int64_t automationItemCount = 0;  // POOLEDENVINST lines
};

// Reads an envelope chunk; an envelope switched off ("ACT 0") yields no points.
RPPEnvelopeReadResult parseEnvelope(LineCursor& cursor);
// Reads a plug-in parameter envelope, whose points are kept whatever its ACT line says.
RPPEnvelopeReadResult parseParmEnvelope(LineCursor& cursor);

FXChainParseResult parseFXChain(LineCursor& cursor);
std::string readPluginState(LineCursor& cursor);
std::int64_t parmEnvelopeIndex(std::span<const std::string_view> tokens);

// The GUID of a header line: from its first "{" to its first "}", braces included.
std::string_view headerGUID(std::string_view line);

}  // namespace RPPReader::detail
