/*
 * Recovers surround panning from the plug-in state and envelopes of an RPP track, expresses it as
 * QRB pan lanes, and also converts the master plug-in chain. State text is decoded to bytes, which
 * are scanned for strings and for doubles at fixed distances from the name "channel 1". The static
 * values found that way are merged into the same parameter-indexed envelopes that hold automation,
 * and makeSurroundPan turns those into lanes, so merging has to come first.
 * harmonizeSurroundWithOutputs is a later pass that needs the track outputs to be set. Nothing is
 * kept between calls.
 */
#include "VantrelRPPReadAdapter/RPPToQRBSurround.h"

#include "VantrelRPPReadAdapter/RPPToQRBTrackFormatProjection.h"
#include "VantrelRPPReadAdapter/detail/RPPEnvelopePoints.h"

#include "VantrelCore/Platform/Base64.h"
#include "VantrelCore/Platform/UnicodeText.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>

using namespace RPPAdapterDetail;

namespace RPPToQRBSurround {
namespace {

using Bytes = std::vector<std::byte>;

// Printable ASCII only, space to tilde; control bytes and bytes from 0x7F up end a text run.
bool isPrintable(std::byte b) {
    const auto c = std::to_integer<unsigned>(b);
    return c >= 0x20 && c <= 0x7E;
}

std::string lowerASCII(std::string text) {
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Little-endian whatever the host order. The bounds test subtracts from the size instead of adding
// to the offset, so a huge offset cannot wrap around and pass.
std::optional<std::uint32_t> u32At(const Bytes& bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 4) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= std::to_integer<std::uint32_t>(bytes[offset + i]) << (8 * i);
    return value;
}

// Reads outside the state count as absent.
std::optional<double> f64At(const Bytes& bytes, std::ptrdiff_t offset) {
    // The offset is signed because callers count back from an anchor and can land before the
    // start. The sign has to be tested first, since a negative value cast to size_t becomes a huge
    // one.
    if (offset < 0 || static_cast<std::size_t>(offset) > bytes.size() || bytes.size() - static_cast<std::size_t>(offset) < 8) {
        return std::nullopt;
    }
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        bits |= std::to_integer<std::uint64_t>(bytes[static_cast<std::size_t>(offset) + i]) << (8 * i);
    }
    return std::bit_cast<double>(bits);
}

Bytes concatenated(const std::vector<Bytes>& blocks) {
    Bytes bytes;
    for (const auto& block : blocks) bytes.insert(bytes.end(), block.begin(), block.end());
    return bytes;
}

// The state bytes of the ReaSurroundPan instances of a track that have a state, in chain order.
std::vector<Bytes> pannerStates(const RPPTrack& track) {
    std::vector<Bytes> states;
    for (std::size_t k = 0; k < track.fxNames.size(); ++k) {
        // Names and states are parallel lists, and the state list may be the shorter one, so the
        // index is checked before the state is read.
        if (!isReaSurroundPan(track.fxNames[k]) || k >= track.fxStates.size() || track.fxStates[k].empty()) continue;
        states.push_back(concatenated(decodeStateBlocks(track.fxStates[k])));
    }
    return states;
}

// Length-prefixed strings of 1 to 40 printable characters, lower-cased.
std::vector<std::string> lengthPrefixedStrings(const Bytes& bytes) {
    std::vector<std::string> strings;
    std::size_t q = 0;
    // The loop condition guarantees the four bytes that u32At needs, so its result can be
    // dereferenced directly.
    while (q + 4 <= bytes.size()) {
        const std::uint32_t n = *u32At(bytes, q);
        // The range test on n comes first and keeps the sum and the iterators below within small,
        // valid bounds.
        if (n >= 1 && n <= 40 && q + 4 + n <= bytes.size() &&
            std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(q + 4),
                        bytes.begin() + static_cast<std::ptrdiff_t>(q + 4 + n), isPrintable)) {
            std::string text(reinterpret_cast<const char*>(bytes.data() + q + 4), n);
            strings.push_back(lowerASCII(std::move(text)));
            // A match is skipped as a whole, so its characters are not read again as length
            // fields: a length of 3 followed by "LFE" advances 7 bytes. Anything else advances one
            // byte, because strings may start at any alignment.
            q += 4 + n;
        } else {
            ++q;
        }
    }
    return strings;
}

// Counts height, wide and remaining speakers and accepts just the combinations listed. The caller
// has already removed the LFE, so seven remaining names plus four heights give "7.1.4". A
// combination outside the list, such as five plus six heights, gives no layout.
std::optional<std::string> layoutOfSpeakers(const std::vector<std::string>& speakers) {
    std::int64_t h = 0;
    std::int64_t w = 0;
    std::int64_t b = 0;
    for (const auto& name : speakers) {
        if (name.find("surround height") != std::string::npos || name == "center front height") return std::nullopt;
        // Height is tested before wide, so a name containing both words counts as a height
        // speaker.
        if (name.find("height") != std::string::npos) {
            ++h;
        } else if (name.find("wide") != std::string::npos) {
            ++w;
        } else {
            ++b;
        }
    }
    if (b == 7 && w == 2 && h == 4) return "9.1.4";
    if (b == 7 && w == 2 && h == 6) return "9.1.6";
    if (b == 7 && w == 0) {
        if (h == 0) return "7.1";
        if (h == 2) return "7.1.2";
        if (h == 4) return "7.1.4";
        if (h == 6) return "7.1.6";
    }
    if (b == 5 && w == 0) {
        if (h == 0) return "5.1";
        if (h == 2) return "5.1.2";
        if (h == 4) return "5.1.4";
    }
    if (b == 3 && w == 0 && h == 0) return "3.0";
    return std::nullopt;
}

// The offset of the length field of the first string "channel 1" (the string may
// be padded with zero bytes up to 30).
std::optional<std::size_t> channelOneAnchor(const Bytes& bytes) {
    static constexpr std::string_view kChannelOne = "channel 1";
    for (std::size_t q = 0; q + 5 <= bytes.size(); ++q) {
        const auto n = u32At(bytes, q);
        // 9 is the length of "channel 1" without padding, so a smaller length cannot match.
        if (!n || *n < 9 || *n > 30 || q + 4 + *n > bytes.size()) continue;
        std::string text(reinterpret_cast<const char*>(bytes.data() + q + 4), *n);
        if (const auto nul = text.find('\0'); nul != std::string::npos) {
            // After the first zero byte only more zeros are allowed; other data there means this
            // is not a padded name.
            if (text.find_first_not_of('\0', nul) != std::string::npos) continue;
            text.resize(nul);
        }
        if (text == kChannelOne) return q;
    }
    return std::nullopt;
}

// Reads six consecutive doubles, 48 bytes in all, in the field order of InputParams. One that
// falls outside the state makes the whole input absent, so no half-filled input is returned.
std::optional<ReaSurroundPanStaticState::InputParams> inputAt(const Bytes& bytes, std::ptrdiff_t first) {
    std::array<double, 6> values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto value = f64At(bytes, first + static_cast<std::ptrdiff_t>(8 * i));
        if (!value) return std::nullopt;
        values[i] = *value;
    }
    return ReaSurroundPanStaticState::InputParams{values[0], values[1], values[2], values[3], values[4], values[5]};
}

// Adds a static value as a one-point envelope at position 0. Existing automation for the parameter
// wins, and a value within 0.001 of the neutral one is left out, so that no lane is created for
// it.
void addConstant(ParameterEnvelopes& envelopes, std::int64_t parameter, double value, std::optional<double> neutral) {
    if (envelopes.contains(parameter) || (neutral && std::fabs(value - *neutral) <= 0.001)) return;
    envelopes[parameter] = RPPEnvelope{RPPEnvPoint{.position = 0.0, .value = value, .shape = 0}};
}

// A position has no neutral value: 0 is the hard left (front, bottom) edge, not
// "unset", so a static position is always carried.
void addInput(ParameterEnvelopes& envelopes, const ReaSurroundPanStaticState::InputParams& input,
              std::array<std::int64_t, 4> parameters, std::string_view outputFormat) {
    // Maps the range -1 to 1 onto the 0 to 1 range of the envelopes: -0.5 becomes 0.25, which
    // makeSurroundPan turns into a pan of -50.
    addConstant(envelopes, parameters[0], 0.5 + 0.5 * input.x, std::nullopt);
    addConstant(envelopes, parameters[1], 0.5 + 0.5 * input.y, std::nullopt);
    addConstant(envelopes, parameters[2], 0.5 + 0.5 * input.z, std::nullopt);
    // The encoding has to agree with makeSurroundPan, which reads this parameter as size for 7.1.2
    // and inverted as divergence otherwise. A divergence of 0.3 is stored as 0.7 and comes back as
    // 30; for 7.1.2 it is stored as 0.3 and gives a size of 30.
    addConstant(envelopes, parameters[3], outputFormat == "7.1.2" ? input.divergence : 1.0 - input.divergence, 0.0);
}

using ValueRule = std::function<double(double)>;

// Applies the rule to each point that has a sample position and rounds the result if the lane
// holds integers. An envelope that leaves no points gives no lane instead of an empty one, so
// callers can test for presence alone.
template <typename Point>
std::optional<std::vector<Point>> laneOf(const RPPEnvelope& envelope, std::int64_t sampleRate, const ValueRule& rule) {
    std::vector<Point> lane;
    for (const auto& point : envelope) {
        const auto position = envelopeSamplePosition(point.position, sampleRate);
        if (!position) continue;
        if constexpr (std::is_same_v<Point, QRBIntegerPoint>) {
            appendCollapsing(lane, Point{*position, roundHalfAway(rule(point.value)), point.shape});
        } else {
            appendCollapsing(lane, Point{*position, rule(point.value), point.shape});
        }
    }
    if (lane.empty()) return std::nullopt;
    return lane;
}

// Converts to decibels in steps of 0.1, with 0.25 as unity: 0.25 gives 0.0 and 1.0 gives 12.0.
// Zero and negative values have no logarithm and go straight to the floor of -144.
double lfeDecibels(double v) {
    if (v <= 0.0) return -144.0;
    std::int64_t t = roundHalfAway(200.0 * std::log10(4.0 * v));
    if (t < -1439) t = -1440;
    return static_cast<double>(t) / 10.0;
}

// The lane must be present, as it is dereferenced unchecked; both callers in harmonize test for
// that first. Applying it twice restores the values.
void invertLane(QRBSurroundPan::IntegerLane& lane) {
    for (auto& point : *lane) point.value = 100 - point.value;
}

// On a bus other than 7.1.2 the source size reads as divergence, and the other way round.
void harmonize(QRBSurroundPan& pan, bool sizeBus) {
    auto divergenceFromSize = [](QRBSurroundPan::IntegerLane& size, QRBSurroundPan::IntegerLane& front,
                                 QRBSurroundPan::IntegerLane& rear, QRBSurroundPan::IntegerLane& fr) {
        // A divergence that is already there is kept, and the size then stays as it is.
        if (front || !size) return;
        // Inverting comes before copying, so that all three divergence lanes get the converted
        // values: a size of 30 becomes a divergence of 70.
        invertLane(size);
        front = size;
        rear = size;
        fr = size;
        size.reset();
    };
    auto sizeFromDivergence = [](QRBSurroundPan::IntegerLane& size, QRBSurroundPan::IntegerLane& front,
                                 QRBSurroundPan::IntegerLane& rear, QRBSurroundPan::IntegerLane& fr) {
        if (size || !front) return;
        // The front lane alone supplies the size; the rear and front/rear lanes are then
        // discarded, since makeSurroundPan fills all three with the same values.
        size = front;
        invertLane(size);
        front.reset();
        rear.reset();
        fr.reset();
    };
    if (!sizeBus) {
        divergenceFromSize(pan.size, pan.divergenceFront, pan.divergenceRear, pan.divergenceFR);
        divergenceFromSize(pan.sizeR, pan.divergenceFrontR, pan.divergenceRearR, pan.divergenceFRR);
    } else {
        sizeFromDivergence(pan.size, pan.divergenceFront, pan.divergenceRear, pan.divergenceFR);
        sizeFromDivergence(pan.sizeR, pan.divergenceFrontR, pan.divergenceRearR, pan.divergenceFRR);
    }
}

// The needle must already be lower case, because only the text is converted.
bool containsLower(std::string_view text, std::string_view needle) {
    return UnicodeText::lowercased(text).find(needle) != std::string::npos;
}

}  // namespace

bool isReaSurroundPan(std::string_view pluginName) {
    return pluginName.find("ReaSurroundPan") != std::string_view::npos || containsLower(pluginName, "reasurround");
}

// Splits the text into Base64 blocks and decodes each one on its own. Whitespace, including line
// breaks, is ignored. Blocks that fail to decode are left out, so the result can hold fewer
// entries than the text has blocks.
std::vector<std::vector<std::byte>> decodeStateBlocks(std::string_view stateText) {
    std::vector<Bytes> blocks;
    std::string block;
    auto flush = [&] {
        if (block.empty()) return;
        if (auto decoded = Base64::decode(block)) blocks.push_back(std::move(*decoded));
        block.clear();
    };
    for (const char c : stateText) {
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
        // Padding ends a block, so the first other character after "=" starts the next one:
        // "AA==AQ==" gives two blocks of one byte each.
        if (c != '=' && !block.empty() && block.back() == '=') flush();
        block += c;
    }
    // The last block has no character after it to trigger the flush.
    flush();
    return blocks;
}

// Counts the printable runs that start with "channel " in the first panner state of the track. A
// count outside 1 to 16 is treated as not found.
std::optional<std::int64_t> pannerInputChannelCount(const RPPTrack& track) {
    const auto states = pannerStates(track);
    if (states.empty()) return std::nullopt;
    const Bytes& bytes = states.front();
    std::int64_t count = 0;
    std::string run;
    auto endRun = [&] {
        if (run.size() >= 3 && lowerASCII(run).starts_with("channel ")) ++count;
        run.clear();
    };
    for (const auto b : bytes) {
        if (isPrintable(b)) {
            run += static_cast<char>(std::to_integer<unsigned char>(b));
        } else {
            endRun();
        }
    }
    // A run that reaches the end of the bytes is not closed inside the loop.
    endRun();
    if (count >= 1 && count <= 16) return count;
    return std::nullopt;
}

std::optional<std::string> outputLayoutFormat(const RPPTrack& track) {
    for (const auto& bytes : pannerStates(track)) {
        std::vector<std::string> speakers;
        for (auto& text : lengthPrefixedStrings(bytes)) {
            // Names starting with "channel " are the panner's inputs, not speakers, and the LFE is
            // left out because layoutOfSpeakers expects counts without it.
            if (!text.starts_with("channel ") && text != "lfe") speakers.push_back(std::move(text));
        }
        if (speakers.empty()) continue;
        // The first state that names any speakers decides, even if its layout is not recognised;
        // later panners are consulted only when earlier ones name none.
        return layoutOfSpeakers(speakers);
    }
    return std::nullopt;
}

std::string formatForPannerChannelCount(std::int64_t nchan) {
    if (nchan >= 0 && nchan <= 2) return "stereo";
    if (nchan < 0) return "9.1.6";
    // The track's own width decides, as for its format: a 7-channel track gets
    // the 7.1 bus, never a 5.1 bus one channel short.
    return RPPToQRBTrackFormatProjection::formatNameForChannelCount(nchan);
}

// Finds the first "channel 1" and reads doubles at fixed distances around its length field at p.
// Without that name, or without a complete first input before it, there is no result; depth,
// levels and the second input are optional.
std::optional<ReaSurroundPanStaticState> parseStaticState(std::string_view stateText) {
    const Bytes bytes = concatenated(decodeStateBlocks(stateText));
    const std::size_t n = bytes.size();
    if (n < 129) return std::nullopt;
    const auto anchor = channelOneAnchor(bytes);
    if (!anchor) return std::nullopt;
    ReaSurroundPanStaticState state;
    static constexpr std::array<std::byte, 6> kDepthPrefix{std::byte{0}, std::byte{0}, std::byte{0x10},
                                                            std::byte{0}, std::byte{0}, std::byte{0}};
    if (n >= 14 && std::equal(kDepthPrefix.begin(), kDepthPrefix.end(), bytes.begin())) {
        // The depth is read only behind this exact six-byte start. It begins 14 bytes before the
        // end, which leaves 6 bytes after it.
        const auto depth = f64At(bytes, static_cast<std::ptrdiff_t>(n) - 14);
        if (depth && std::isfinite(*depth)) state.panDepthDB = depth;
    }
    const auto p = static_cast<std::ptrdiff_t>(*anchor);
    if (p < 60) return std::nullopt;
    // The six doubles of the first input take up p - 60 to p - 12, leaving 12 bytes before the
    // length field.
    const auto first = inputAt(bytes, p - 60);
    if (!first) return std::nullopt;
    state.inputs.push_back(*first);
    if (p >= 84) {
        const auto centre = f64At(bytes, p - 84);
        const auto side = f64At(bytes, p - 76);
        // Both levels must lie between 0 and 1, with a little room for rounding, or neither is
        // taken over and the state keeps its defaults.
        auto level = [](const std::optional<double>& v) { return v && *v >= 0.0 && *v <= 1.0001; };
        if (level(centre) && level(side)) {
            state.centerLevel = *centre;
            state.sideLevel = *side;
        }
    }
    // The distance to the second input holds for the unpadded name only: 4 length bytes and 9
    // characters end at p + 13, 4 more bytes follow, and the 48 bytes of doubles run from p + 17
    // to p + 65.
    if (u32At(bytes, *anchor) == 9u && static_cast<std::size_t>(p + 65) <= n) {
        if (const auto second = inputAt(bytes, p + 17)) state.inputs.push_back(*second);
    }
    return state;
}

// Fills in static values where the envelopes have no automation; call it before makeSurroundPan.
// The first input uses parameters 7 to 11 and the second 16, 17, 18 and 20, whose indexes must
// match those read there.
void mergeStaticValues(ParameterEnvelopes& envelopes, const ReaSurroundPanStaticState& state, bool isStereo,
                       std::string_view outputFormat) {
    addConstant(envelopes, 0, state.centerLevel, 1.0);
    addConstant(envelopes, 1, state.sideLevel, 1.0);
    if (!state.inputs.empty()) {
        addInput(envelopes, state.inputs.front(), {7, 8, 9, 11}, outputFormat);
        // The factor 0.25 matches lfeDecibels, where 0.25 is 0 dB, so an LFE value of 1 gives 0
        // dB.
        addConstant(envelopes, 10, 0.25 * state.inputs.front().lfe, 0.0);
    }
    if (!isStereo) return;
    if (state.inputs.size() >= 2) addInput(envelopes, state.inputs[1], {16, 17, 18, 20}, outputFormat);
    // Runs last, so a right-hand parameter with its own automation or static value keeps it, and
    // only missing ones follow the left side. Parameter 7, the left/right pan, is not copied to
    // 16.
    for (const auto& [from, to] : std::array<std::pair<std::int64_t, std::int64_t>, 3>{{{8, 17}, {9, 18}, {11, 20}}}) {
        if (envelopes.contains(from) && !envelopes.contains(to)) envelopes[to] = envelopes[from];
    }
}

std::optional<QRBSurroundPan> makeSurroundPan(const ParameterEnvelopes& envelopes, std::int64_t sampleRate,
                                              bool isStereo, std::string_view outputFormat) {
    static constexpr std::array<std::int64_t, 12> kParameters{0, 1, 7, 8, 9, 10, 11, 16, 17, 18, 19, 20};
    // With none of these parameters present there is no pan at all, as opposed to one whose lanes
    // are all unset.
    if (std::none_of(kParameters.begin(), kParameters.end(), [&](std::int64_t p) { return envelopes.contains(p); })) {
        return std::nullopt;
    }
    const bool sizeOutput = outputFormat == "7.1.2";
    // Centres the 0 to 1 range on 0: 0 gives -100, 0.5 gives 0 and 1 gives 100.
    const ValueRule pan = [](double v) { return 200.0 * (v - 0.5); };
    const ValueRule percent = [](double v) { return 100.0 * v; };
    const ValueRule inverse = [](double v) { return 100.0 * (1.0 - v); };
    auto integerLane = [&](std::int64_t parameter, const ValueRule& rule) -> QRBSurroundPan::IntegerLane {
        const auto found = envelopes.find(parameter);
        if (found == envelopes.end()) return std::nullopt;
        return laneOf<QRBIntegerPoint>(found->second, sampleRate, rule);
    };

    QRBSurroundPan result;
    // The source has one left/right position, so front and rear pan share the same lane.
    if (auto lane = integerLane(7, pan)) result.frontPan = result.rearPan = lane;
    result.frontRear = integerLane(8, pan);
    if (sizeOutput) {
        result.size = integerLane(11, percent);
    } else if (auto lane = integerLane(11, inverse)) {
        result.divergenceFront = result.divergenceRear = result.divergenceFR = lane;
    }
    if (auto lane = integerLane(0, percent)) {
        result.centerPercent = lane;
        // Centre and side level exist once for both inputs, so a stereo track repeats them on the
        // right side.
        if (isStereo) result.centerPercentR = lane;
    }
    if (const auto found = envelopes.find(10); found != envelopes.end()) {
        result.lfe = laneOf<QRBBreakpoint>(found->second, sampleRate, lfeDecibels);
    }
    if (auto lane = integerLane(1, percent)) {
        result.sidePercent = lane;
        if (isStereo) result.sidePercentR = lane;
    }
    result.heightL = integerLane(9, percent);
    result.heightR = integerLane(18, percent);
    if (auto lane = integerLane(16, pan)) result.frontPanR = result.rearPanR = lane;
    result.frontRearR = integerLane(17, pan);
    if (sizeOutput) {
        result.sizeR = integerLane(20, percent);
    } else if (auto lane = integerLane(20, inverse)) {
        result.divergenceFrontR = result.divergenceRearR = result.divergenceFRR = lane;
    }
    return result;
}

// Adapts pans to the bus a track actually feeds, which can differ from the format they were built
// for. Tracks without an output, or with one that names no bus in the list, are left alone. A
// second run with the same buses changes nothing, because the converted lanes are already in
// place.
void harmonizeSurroundWithOutputs(std::vector<QRBTrack>& tracks, const std::vector<QRBBus>& buses) {
    std::map<std::string, std::string> formatByBus;
    for (const auto& bus : buses) formatByBus[bus.name] = bus.format;
    for (auto& track : tracks) {
        if (track.surroundPan.empty() || !track.output) continue;
        const auto found = formatByBus.find(*track.output);
        if (found == formatByBus.end()) continue;
        for (auto& pan : track.surroundPan) harmonize(pan, found->second == "7.1.2");
    }
}

namespace {

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // Text of whitespace alone has to return here, since substr would throw for a start at npos.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// Returns the first space-separated token that contains an opening brace or angle bracket, or an
// empty string if there is none. Quotes are not respected, so a quoted name with spaces is tested
// word by word.
std::string identifierOf(std::string_view header) {
    std::size_t start = 0;
    while (start < header.size()) {
        // The last token has no space after it, so npos is cut back to the header size; start then
        // moves past the end and stops the loop.
        const auto end = std::min(header.find(' ', start), header.size());
        const auto token = header.substr(start, end - start);
        if (!token.empty() && (token.find('{') != std::string_view::npos || token.find('<') != std::string_view::npos)) {
            return std::string(token);
        }
        start = end + 1;
    }
    return {};
}

}  // namespace

MasterInserts projectMasterInserts(const RPPProject& project) {
    MasterInserts result;
    for (std::size_t k = 0; k < project.masterFXNames.size(); ++k) {
        const std::string& pluginName = project.masterFXNames[k];
        if (containsLower(pluginName, "reasurround")) continue;
        // The slot is the position in the original chain, so skipping a surround panner leaves a
        // gap: with one at index 1, the others keep 0, 2, 3.
        QRBInsert insert{.slot = static_cast<std::int64_t>(k)};
        // Splits at the first colon: "VST: Name (Vendor)" gives the format "VST" and the name
        // "Name (Vendor)". Without a colon the whole text is the name.
        if (const auto colon = pluginName.find(':'); colon != std::string::npos) {
            insert.format = pluginName.substr(0, colon);
            insert.name = trimmed(std::string_view(pluginName).substr(colon + 1));
        } else {
            insert.name = pluginName;
        }
        // The lists for headers, states, bypass, IDs and presets may each be shorter than the list
        // of names; what is absent leaves the field at its default.
        if (k < project.masterFXHeaders.size()) {
            insert.hostLine = project.masterFXHeaders[k];
            insert.identifier = identifierOf(insert.hostLine);
        }
        if (k < project.masterFXStates.size()) {
            insert.hostBody = project.masterFXStates[k];
            const auto blocks = decodeStateBlocks(insert.hostBody);
            // Of the decoded blocks the second becomes the state, while hostBody keeps the full
            // text.
            if (blocks.size() >= 2) insert.state = blocks[1];
        }
        if (k < project.masterFXBypass.size()) {
            insert.bypassed = project.masterFXBypass[k].bypassed;
            insert.offline = project.masterFXBypass[k].offline;
        }
        if (k < project.masterFXIDs.size()) insert.hostFXID = project.masterFXIDs[k];
        if (k < project.masterFXPresetNames.size()) insert.presetName = project.masterFXPresetNames[k];
        result.inserts.push_back(std::move(insert));
    }
    // A master volume of exactly 1.0 gives no decibel value. Others are converted with a floor of
    // -144: 0.5 gives about -6.02, and 0 or less takes the floor directly because it has no
    // logarithm.
    if (project.masterVolume && *project.masterVolume != 1.0) {
        const double volume = *project.masterVolume;
        result.masterVolumeDB = volume > 0.0 ? std::max(20.0 * std::log10(volume), -144.0) : -144.0;
    }
    return result;
}

}  // namespace RPPToQRBSurround
