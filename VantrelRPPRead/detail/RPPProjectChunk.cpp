/*
 * Fills an RPPProject from the lines of a project chunk. Plain lines are cut into tokens and
 * dispatched by keyword, while lines opening with "<" go to a reader picked by chunk name. The
 * readers share one LineCursor, and each has to take its chunk through the closing ">", because
 * its caller treats the next line as its own. Given a TrackPassed callback, the project reader
 * only measures each track and reports its extent instead of parsing it.
 */
#include "VantrelRPPRead/RPPTextSyntax.h"
#include "VantrelRPPRead/detail/RPPChunkReaders.h"

#include <algorithm>
#include <cmath>

namespace RPPReader::detail {
namespace {

// The emptiness test comes first because front() on an empty view is undefined.
bool beginsChunk(std::string_view line) { return !line.empty() && line.front() == '<'; }

// A token value read into a field only when the token is present and reads.
template <typename T, typename Rule>
void readInto(std::span<const std::string_view> tokens, std::size_t index, T& field, Rule rule) {
    // A short line keeps the earlier values of the fields it lacks: "TEMPO 120" sets the tempo and
    // leaves the time signature as it was.
    if (index >= tokens.size()) return;
    if (auto value = rule(tokens[index])) field = *value;
}

void readTimeMode(std::span<const std::string_view> tokens, RPPProject& project) {
    readInto(tokens, 1, project.timeMode, rppInteger);
    readInto(tokens, 2, project.frameRatePreset, rppInteger);
    readInto(tokens, 3, project.timeModeThirdValue, rppInteger);
    readInto(tokens, 4, project.frameRateLiteralFPS, rppInteger);
    readInto(tokens, 5, project.frameRateModeFlag, rppInteger);
}

void readProjectOffset(std::span<const std::string_view> tokens, RPPProject& project) {
    readInto(tokens, 1, project.projOffs, rppNumber);
    // The offset has been stored by now, so a line without a measure still counts.
    if (tokens.size() < 3) return;
    // A measure that is not finite or does not fit once truncated is unreadable.
    if (auto measure = rppNumber(tokens[2]); measure && std::isfinite(*measure)) {
        const double truncated = std::trunc(*measure);
        // The bounds are -2^63 and 2^63. The upper one is exclusive because 2^63 is a valid double
        // but one too large for int64, and casting an out-of-range double is undefined. A measure
        // of -3.7 passes and is stored as -3.
        if (truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0) {
            project.projOffsMeasure = static_cast<std::int64_t>(truncated);
        }
    }
}

// Reads tokens 1 to 5 without checking the count, so the caller must pass at least six tokens.
void readRulerLane(std::span<const std::string_view> tokens, RPPProject& project) {
    const auto index = rppInteger(tokens[1]);
    const auto timebase = rppInteger(tokens[5]);
    // Index and timebase are required, and nothing is stored without them; unreadable flags or
    // fourth value fall back to 0.
    if (!index || !timebase) return;
    // The timebase is held here by lane index and again in the lane record below, so a change to
    // one has to reach the other.
    project.rulerLaneTimebases[*index] = *timebase;
    RPPRulerLane lane{.index = *index,
                      .flags = rppInteger(tokens[2]).value_or(0),
                      .name = std::string(unquoteRPPToken(tokens[3])),
                      .fourthValue = rppInteger(tokens[4]).value_or(0),
                      .timebase = *timebase};
    auto existing = std::find_if(project.rulerLanes.begin(), project.rulerLanes.end(),
                                 [&](const RPPRulerLane& l) { return l.index == *index; });
    // A repeated index replaces the lane where it stands, which keeps one entry per index and the
    // order of first appearance.
    if (existing != project.rulerLanes.end()) {
        *existing = std::move(lane);
    } else {
        project.rulerLanes.push_back(std::move(lane));
    }
}

// Needs at least one token. Scalar keywords overwrite the value of an earlier line, MASTERHWOUT
// and MARKER append to their lists, and an unknown keyword or a RULERLANE line that is too short
// changes nothing.
void readProjectKeyword(std::span<const std::string_view> tokens, RPPProject& project) {
    const std::string_view keyword = tokens[0];
    const std::size_t count = tokens.size();
    if (keyword == "SAMPLERATE") {
        readInto(tokens, 1, project.sampleRate, rppInteger);
    } else if (keyword == "TEMPO") {
        readInto(tokens, 1, project.tempo, rppNumber);
        readInto(tokens, 2, project.timeSignature.first, rppInteger);
        readInto(tokens, 3, project.timeSignature.second, rppInteger);
    } else if (keyword == "PANLAW") {
        readInto(tokens, 1, project.panLaw, rppNumber);
    } else if (keyword == "PROJOFFS") {
        readProjectOffset(tokens, project);
    } else if (keyword == "MASTERHWOUT") {
        if (auto output = parseHWOutLine(tokens)) project.masterHWOuts.push_back(*output);
    } else if (keyword == "MASTER_NCH") {
        readInto(tokens, 1, project.masterChannelCount, rppInteger);
    } else if (keyword == "MASTER_VOLUME") {
        readInto(tokens, 1, project.masterVolume, rppNumber);
    } else if (keyword == "TIMEMODE") {
        readTimeMode(tokens, project);
    } else if (keyword == "TIMELOCKMODE") {
        readInto(tokens, 1, project.timeLockMode, rppInteger);
    } else if (keyword == "RULERLANE" && count >= 6) {
        readRulerLane(tokens, project);
    } else if (keyword == "MARKER") {
        if (auto marker = parseMarkerLine(tokens)) project.markers.push_back(std::move(*marker));
    }
}

// Passes over a TRACK chunk as skipRPPChunk does, counting the ITEM chunks directly in it.
void passTrack(LineCursor& cursor, std::string_view header, const TrackPassed& passTracks) {
    // The TRACK header has already been taken from the cursor, so the extent starts at the
    // cursor's state after it.
    TrackExtent extent{.startOffset = cursor.offset, .startPosition = cursor.position};
    // Depth 1 is the TRACK chunk itself, whose closing line brings the count to 0.
    std::size_t depth = 1;
    std::string_view line;
    while (cursor.next(line)) {
        if (line == ">") {
            if (--depth == 0) break;
        } else if (beginsChunk(line)) {
            // The test runs before the depth is raised: an ITEM directly in the track is seen at
            // depth 1 and counted, one inside a FREEZE chunk is seen at depth 2 and is not.
            if (depth == 1 && rppChunkName(line) == "ITEM") ++extent.itemCount;
            ++depth;
        }
    }
    // Reached after the track's closing line or when the lines run out; the three end values
    // together record the cursor's state at that point.
    extent.endOffset = cursor.offset;
    extent.endPosition = cursor.position;
    extent.endExhausted = cursor.exhausted;
    passTracks(headerGUID(header), extent);
}

void readProjectSubChunk(LineCursor& cursor, std::string_view line, RPPProject& project,
                         const TrackPassed* passTracks) {
    const std::string_view name = rppChunkName(line);
    if (name == "TRACK" && passTracks != nullptr) {
        // No entry is added to project.tracks on this path; the callback receives the GUID and
        // extent instead.
        passTrack(cursor, line, *passTracks);
    } else if (name == "TRACK") {
        // Tracks of a large session tend to hold as many items as the one before.
        const std::size_t previousItems = project.tracks.empty() ? 0 : project.tracks.back().items.size();
        // The previous track's item count has to be taken before this call, since back() would
        // then be the new, empty track. The reference stays valid during parseTrack, which is
        // handed the track and not the list that holds it.
        RPPTrack& track = project.tracks.emplace_back();
        track.guid = std::string(headerGUID(line));
        parseTrack(cursor, track, previousItems);
    } else if (name == "TEMPOENVEX") {
        project.tempoEnvelope = readTempoEnvelopeChunk(cursor);
    } else if (name == "EXTENSIONS") {
        readExtensionsChunk(cursor, project);
    } else if (name == "MASTERFXLIST") {
        auto chain = parseFXChain(cursor);
        // The chain's lists replace those of the project as a whole, whereas mergeFXChain appends
        // a track's chains to one another.
        project.masterFXNames = std::move(chain.names);
        project.masterFXStates = std::move(chain.states);
        project.masterFXHeaders = std::move(chain.headers);
        project.masterFXBypass = std::move(chain.bypass);
        project.masterFXIDs = std::move(chain.fxIDs);
        project.masterFXPresetNames = std::move(chain.presetNames);
        project.masterFXSerializedStates = std::move(chain.serializedStates);
        project.masterAutomationItemCount += chain.automationItemCount;
    } else if (name == "POOLEDENV") {
        // The source of automation items; kept as a count so the adapter can report them.
        ++project.pooledEnvelopeCount;
        // The body still has to be consumed, or its lines would be read as project keywords.
        skipRPPChunk(cursor);
    } else {
        skipRPPChunk(cursor);
    }
}

}  // namespace

// Returns the text from the first "{" to the first "}", braces included, so "<TRACK {AB-1}" gives
// "{AB-1}". The result is empty when a brace is missing or they come in the wrong order. It is a
// view into the given line, so callers that keep it make a string of it.
std::string_view headerGUID(std::string_view line) {
    const auto open = line.find('{');
    const auto close = line.find('}');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {};
    return line.substr(open, close - open + 1);
}

// Returns true once the chunk's own ">" is read and false when the lines run out before it. One
// token list serves all the lines, so tokens are valid only until the next line is cut.
bool readProjectChunk(LineCursor& cursor, RPPProject& project, const TrackPassed* passTracks) {
    Tokens tokens = lineTokens();
    std::string_view line;
    while (cursor.next(line)) {
        if (line == ">") return true;
        if (beginsChunk(line)) {
            readProjectSubChunk(cursor, line, project, passTracks);
            continue;
        }
        tokenizeRPPLine(line, tokens);
        if (tokens.empty()) continue;
        readProjectKeyword(tokens, project);
        // Every duration and position becomes samples at this rate.
        if (tokens[0] == "SAMPLERATE" && project.sampleRate < 1) {
            // The test looks at the stored rate after the line is read: "SAMPLERATE 0" stores 0
            // and is noted, while an unreadable value leaves the earlier rate to be tested.
            // Reading then goes on with the next line.
            cursor.noteUnsupported(line, "sample rate " + std::to_string(project.sampleRate) +
                                             "; a sample rate must be at least 1 Hz");
        }
    }
    return false;
}

// Serves both the master's MASTERHWOUT lines and a track's HWOUT lines. A line needs eight tokens
// and a readable destination; any other unreadable value takes a default, such as volume 1.0 or
// source channels -1.
std::optional<RPPHWOut> parseHWOutLine(std::span<const std::string_view> tokens) {
    if (tokens.size() < 8) return std::nullopt;
    const auto destination = rppInteger(tokens[1]);
    if (!destination) return std::nullopt;
    return RPPHWOut{.destination = *destination,
                    .sendMode = rppInteger(tokens[2]).value_or(0),
                    .volume = rppNumber(tokens[3]).value_or(1.0),
                    .pan = rppNumber(tokens[4]).value_or(0.0),
                    .mute = rppInteger(tokens[5]).value_or(0),
                    .phase = rppInteger(tokens[6]).value_or(0),
                    .sourceChannels = rppInteger(tokens[7]).value_or(-1)};
}

std::optional<RPPMarker> parseMarkerLine(std::span<const std::string_view> tokens) {
    if (tokens.size() < 4) return std::nullopt;
    const auto number = rppInteger(tokens[1]);
    const auto position = rppNumber(tokens[2]);
    if (!number || !position) return std::nullopt;
    RPPMarker marker{.number = *number, .position = *position, .name = std::string(unquoteRPPToken(tokens[3]))};
    // Only the lowest bit makes a region: a value of 9 does, a value of 8 does not.
    if (tokens.size() >= 5) marker.isRegion = (rppInteger(tokens[4]).value_or(0) & 1) != 0;
    if (tokens.size() >= 6) marker.color = rppInteger(tokens[5]).value_or(0);
    // Newer versions write the ruler lane after the marker's GUID (token 8).
    // Older lines end with the GUID, an "R"/"B" flag or, for a region's end,
    // the region flag; none of these is a lane.
    constexpr std::size_t kGUIDToken = 8;
    // Needs at least ten tokens, so that the lane at token 9 exists whenever token 8 is a GUID in
    // braces.
    if (tokens.size() > kGUIDToken + 1 && tokens[kGUIDToken].starts_with('{') && tokens[kGUIDToken].ends_with('}')) {
        marker.lane = rppInteger(tokens[kGUIDToken + 1]).value_or(1);
    }
    return marker;
}

std::vector<RPPTempoPoint> readTempoEnvelopeChunk(LineCursor& cursor) {
    std::vector<RPPTempoPoint> points;
    Tokens tokens = lineTokens();
    std::string_view line;
    while (cursor.next(line)) {
        if (line == ">") break;
        if (beginsChunk(line)) {
            skipRPPChunk(cursor);
            continue;
        }
        tokenizeRPPLine(line, tokens);
        if (tokens.size() < 3 || tokens[0] != "PT") continue;
        const auto position = rppNumber(tokens[1]);
        const auto bpm = rppNumber(tokens[2]);
        // A point needs both position and tempo; without either the line is dropped and reading
        // continues.
        if (!position || !bpm) continue;
        RPPTempoPoint point{.position = *position, .bpm = *bpm};
        // An unreadable value compares unequal to 0, so only a readable 0 makes the point linear.
        if (tokens.size() >= 4) point.linear = rppInteger(tokens[3]) == 0;
        if (tokens.size() >= 5) {
            if (auto signature = rppInteger(tokens[4]); signature && *signature != 0) {
                // The signature is packed with the numerator in the low 16 bits and the
                // denominator above them: 262147 is 4 * 65536 + 3 and gives 3/4. A value of 0
                // leaves both fields as they were.
                point.numerator = *signature & 65535;
                point.denominator = *signature >> 16;
            }
        }
        points.push_back(point);
    }
    return points;
}

void readExtensionsChunk(LineCursor& cursor, RPPProject& project) {
    std::string_view line;
    while (cursor.next(line)) {
        if (line == ">") return;
        if (!beginsChunk(line)) continue;
        if (rppChunkName(line) != "S&M_TRACKNOTES") {
            skipRPPChunk(cursor);
            continue;
        }
        const std::string guid(headerGUID(line));
        std::string notes;
        bool first = true;
        std::string_view noteLine;
        // The first ">" ends the notes; nested lines are not counted.
        while (cursor.next(noteLine) && noteLine != ">") {
            if (noteLine.empty() || noteLine.front() != '|') continue;
            // The flag is needed because testing notes for emptiness would lose a blank first
            // line: "|" then "|b" has to give a line break followed by "b".
            if (!first) notes.push_back('\n');
            notes.append(noteLine.substr(1));
            first = false;
        }
        // Notes without a GUID are read past but dropped, and a later chunk for the same GUID
        // replaces the earlier notes.
        if (!guid.empty()) project.trackNotes[guid] = std::move(notes);
    }
}

}  // namespace RPPReader::detail
