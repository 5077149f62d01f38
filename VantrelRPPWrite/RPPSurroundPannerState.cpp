/*
 * Builds the stored state of the surround panner plug-in as base64 text and turns a document's pan
 * lanes into parameter envelopes on that plug-in. surroundPannerStateTemplate assembles six state
 * texts once, each from a header block, a chunk block and a trailer. emitSurroundPannerEnvelopes
 * puts the matching text into an effect chain, then walks the lanes in a fixed order, scaling raw
 * values to the plug-in's parameter range. One EnvelopeWriter receives the results and adds both
 * envelopes and notes to the same PannerFXChain, so a lane that finds no place is reported beside
 * those that do.
 */
#include "VantrelRPPWrite/RPPSurroundPannerState.h"

#include "VantrelRPPWrite/RPPSurroundPannerFXChain.h"

#include "VantrelCore/Platform/Base64.h"
#include "VantrelCore/Platform/ByteSink.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <functional>

namespace RPPSurroundPannerState {
namespace {

// A text of the plug-in's stored state: its length, then its bytes.
void putText(ByteSink& out, std::string_view value, std::string_view what) {
    // The length is the byte count of the view, so "LFE" is stored as 3 followed by its three
    // bytes.
    out.u32le(static_cast<std::uint32_t>(value.size()), what);
    out.text(value, what);
}

// In the tables below x runs from -1 at the left to 1 at the right, y from -1 at the rear to 1 at
// the front, and z is 1 for the height pair alone.
struct Speaker {
    std::string_view name;
    double x, y, z;
    // Stays 0 for every speaker but the LFE, which carries 4.
    std::uint32_t flags = 0;
};

// The surround and rear speakers share their positions, (-1, -1, 0) and (1, -1, 0); in the state
// only the names tell them apart.
constexpr Speaker kLeftFront{"left front", -1, 1, 0}, kRightFront{"right front", 1, 1, 0},
    kCenterFront{"center front", 0, 1, 0}, kLFE{"LFE", 0, 0, 0, 4}, kLeftSurround{"left surround", -1, -1, 0},
    kRightSurround{"right surround", 1, -1, 0}, kLeftRear{"left rear", -1, -1, 0}, kRightRear{"right rear", 1, -1, 0},
    kLeftSide{"left side", -1, 0, 0}, kRightSide{"right side", 1, 0, 0},
    kLeftSideHeight{"left side height", -1, 0, 1}, kRightSideHeight{"right side height", 1, 0, 1};

// Order counts in these three tables: chunkBlock writes the speakers as listed, and headerBlock
// gives the output at index i the mask with bit i.
constexpr std::array kSixSpeakers{kLeftFront, kRightFront, kCenterFront, kLFE, kLeftSurround, kRightSurround};
// The rears come before the sides here but after them in kSevenOneTwo, so neither table can be
// derived from the other by adding or cutting speakers.
constexpr std::array kSevenOne{kLeftFront, kRightFront, kCenterFront, kLFE,
                               kLeftRear,  kRightRear,  kLeftSide,    kRightSide};
constexpr std::array kSevenOneTwo{kLeftFront, kRightFront, kCenterFront, kLFE,           kLeftSide,
                                  kRightSide, kLeftRear,   kRightRear,   kLeftSideHeight, kRightSideHeight};

// The number is 0x72737232; written little-endian its lowest byte, 0x32 or "2", comes first.
constexpr std::uint32_t kPluginIdentity = 1920168498;  // the bytes "2rsr"
constexpr std::uint32_t kStateMagic = 0xFEED5EEE;
// Every template stores this same value. The law of a particular track is handed to the chain
// builder separately, as input.panLawDB.
constexpr double kTemplatePanLawDB = -3.0;
// A multiple of four, so that no base64 group is split between lines: 128 characters are 32 groups
// and carry 96 bytes.
constexpr std::size_t kLineLength = 128;

struct Input {
    std::string_view name;
    // The left and right inputs differ in the third value alone, -1 against 1; the mono input has
    // 0 there.
    std::array<double, 7> values;
    std::uint32_t word;
    std::array<std::uint8_t, 4> colour;
};

// Writes the chunk in a fixed byte order: head, inputs, speakers, pan law. Nothing marks the
// fields, so adding, dropping or reordering one shifts all that follows. With one input and six
// speakers it takes 56 + 77 + 351 + 8 = 492 bytes.
std::vector<std::byte> chunkBlock(std::span<const Speaker> speakers, std::uint64_t layoutWord, bool monoSource) {
    static constexpr Input kMono{"channel 1", {1, 0, 0, 1, 0, 0, 0}, 0, {0xF0, 0xF0, 0xF0, 0xFF}};
    static constexpr Input kLeft{"channel 1", {1, 0, -1, 1, 0, 0, 0}, 0, {0xF0, 0xF0, 0xF0, 0xFF}};
    static constexpr Input kRight{"channel 2", {1, 0, 1, 1, 0, 0, 0}, 8, {0x20, 0x20, 0xFF, 0xFF}};
    const std::vector<Input> inputs = monoSource ? std::vector{kMono} : std::vector{kLeft, kRight};

    ByteSink chunk;
    chunk.u64le(4, "head word");
    chunk.u64le(layoutWord, "layout word");
    chunk.u64le(0, "head word");
    chunk.u32le(1, "head word");
    chunk.u32le(2, "head word");
    chunk.f64le(1.0, "head value");
    chunk.f64le(1.0, "head value");
    // Both counts precede their records, so they must come from the same containers the loops
    // below walk.
    chunk.u32le(static_cast<std::uint32_t>(inputs.size()), "input count");
    chunk.u32le(static_cast<std::uint32_t>(speakers.size()), "output count");
    for (const auto& input : inputs) {
        for (const double value : input.values) chunk.f64le(value, "input values");
        chunk.u32le(input.word, "input word");
        putText(chunk, input.name, "input name");
        for (const auto channel : input.colour) chunk.u8(channel, "input colour");
    }
    for (const auto& speaker : speakers) {
        chunk.f64le(1.0, "speaker value");
        chunk.f64le(speaker.x, "speaker x");
        chunk.f64le(speaker.y, "speaker y");
        chunk.f64le(speaker.z, "speaker z");
        chunk.f64le(1.0, "speaker value");
        chunk.u32le(speaker.flags, "speaker flags");
        putText(chunk, speaker.name, "speaker name");
    }
    chunk.f64le(kTemplatePanLawDB, "pan law");
    return chunk.take();
}

// Six outputs give 92 bytes: 32 up to the output count, 48 of masks and 12 after them.
std::vector<std::byte> headerBlock(std::size_t outputCount, std::size_t chunkSize) {
    ByteSink header;
    header.u32le(kPluginIdentity, "plug-in identity");
    header.u32le(kStateMagic, "state magic");
    header.u32le(2, "input pin count");  // two input pins, also for the one-input states
    // Each mask is a set of track channels, one bit per channel: 1 is the first channel and 2 the
    // second.
    header.u64le(1, "input pin mask");
    header.u64le(2, "input pin mask");
    header.u32le(static_cast<std::uint32_t>(outputCount), "output pin count");
    // One bit per output joins outputs and track channels one to one; index 5 gives 32. The
    // shifted one is 64 bits wide to match the mask.
    for (std::size_t i = 0; i < outputCount; ++i) header.u64le(std::uint64_t{1} << i, "output pin mask");
    header.u32le(static_cast<std::uint32_t>(chunkSize), "chunk block size");
    header.u32le(1, "header value");
    header.u32le(0x00100000, "header value");
    return header.take();
}

// Encodes each block on its own, so that any base64 padding falls at the end of that block and the
// next one starts on a new line. Joining the bytes first would give a different text.
void appendLines(std::string& text, std::span<const std::byte> block) {
    const std::string encoded = Base64::encode(block);
    for (std::size_t at = 0; at < encoded.size(); at += kLineLength) {
        // The line feed goes before a line, never after it, so the finished text neither starts
        // nor ends with one.
        if (!text.empty()) text += '\n';
        text += encoded.substr(at, kLineLength);
    }
}

// The chunk has to be built before the header, which stores its size. For one input and six
// speakers the header fills one line, the 492-byte chunk becomes 656 characters on six lines, and
// the trailer takes one more: eight lines in all.
std::string buildTemplate(std::span<const Speaker> speakers, std::uint64_t layoutWord, bool monoSource) {
    const auto chunk = chunkBlock(speakers, layoutWord, monoSource);
    const auto header = headerBlock(speakers.size(), chunk.size());
    static constexpr std::array kTrailer{std::byte{0}, std::byte{0}, std::byte{0x10},
                                         std::byte{0}, std::byte{0}, std::byte{0}};
    std::string text;
    appendLines(text, header);
    appendLines(text, chunk);
    appendLines(text, kTrailer);
    return text;
}

// Splits at the dots and drops empty parts: "7.1.2" gives three parts and "5.1" two. The parts are
// views into the layout text and must not outlive it.
std::vector<std::string_view> layoutParts(std::string_view layout) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // After a trailing dot start equals the size; that round finds no dot, adds nothing and leaves
    // by the break.
    while (start <= layout.size()) {
        const auto dot = layout.find('.', start);
        const auto end = dot == std::string_view::npos ? layout.size() : dot;
        if (end > start) parts.push_back(layout.substr(start, end - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

using Curve = RPPAutomationEnvelopes::Curve;

// Makes a missing lane look like an empty one, so callers need a single test. The span views the
// lane's own storage and holds only as long as the pan does.
std::span<const QRBIntegerPoint> pointsOf(const QRBSurroundPan::IntegerLane& lane) {
    if (!lane) return {};
    return *lane;
}

// A lone zero counts as nothing set and leads to neither an envelope nor a note. Two zero points
// still count as automation.
bool emptyOrSingleZero(std::span<const QRBIntegerPoint> points) {
    return points.empty() || (points.size() == 1 && points.front().value == 0);
}

// Changes values only; positions stay in samples and keep their order, as clipping and the
// conversion to seconds come later.
Curve mapped(std::span<const QRBIntegerPoint> points, const std::function<double(double)>& mapping) {
    Curve curve;
    curve.reserve(points.size());
    for (const auto& point : points) curve.emplace_back(point.position, mapping(static_cast<double>(point.value)));
    return curve;
}

// Takes -100...100 to 0...1: -100 gives 0, 0 gives 0.5 and 100 gives 1. Nothing is clamped here.
double panMapping(double v) { return v / 200.0 + 0.5; }
double percentMapping(double v) { return v / 100.0; }
// Runs against percentMapping: 0 gives 1 and 100 gives 0. A lane taken with the wrong one of the
// two would come out reversed, which is why DivergenceSource carries isSize.
double divergenceMapping(double v) { return (100.0 - v) / 100.0; }

// One PARMENV: which parameter, its header texts, and the curve it draws.
struct ParameterEnvelope {
    // Written before the name as "index:name", for example "7:_in_1_X".
    int index;
    std::string name;
    std::array<std::string_view, 3> header;
    Curve curve;
};

// The first two texts are swapped against kRisingCentred. Only the header changes; the points are
// written as panMapping gives them.
constexpr std::array<std::string_view, 3> kCentredRange{"1.0", "0.0", "0.5"};
constexpr std::array<std::string_view, 3> kRisingCentred{"0.0", "1.0", "0.5"};
constexpr std::array<std::string_view, 3> kRisingFromZero{"0.0", "1.0", "0.0"};

// Holds references to the input and the result, so both must outlive it.
class EnvelopeWriter {
public:
    EnvelopeWriter(const PannerEnvelopeInput& input, PannerFXChain& result) : input_(input), result_(result) {}

    // The element joins the chain even when clipping leaves it without points.
    void write(const ParameterEnvelope& envelope) {
        auto element = RPPElement::create("PARMENV", {std::to_string(envelope.index) + ":" + std::string(envelope.name),
                                                      std::string(envelope.header[0]), std::string(envelope.header[1]),
                                                      std::string(envelope.header[2])});
        element->addLine({"ACT", 1, -1});
        element->addLine({"VIS", 1, 1, 1});
        element->addLine({"LANEHEIGHT", 0, 0});
        element->addLine({"ARM", 1});
        element->addLine({"DEFSHAPE", 0, -1, -1});
        // Clipping uses positions without positionOffset, the same ones noteOutsideWindows
        // compares; shifting the points first would move them against the windows.
        const Curve points = input_.windows.empty()
                                 ? envelope.curve
                                 : RPPAutomationEnvelopes::clipAutomationToWindows(envelope.curve, input_.windows, false);
        for (const auto& [position, value] : points) {
            // The offset is added in whole samples before dividing: position 96000 with offset
            // 48000 at 48000 Hz gives 3.0 seconds. The sample rate must not be 0.
            const double seconds =
                static_cast<double>(position + input_.positionOffset) / static_cast<double>(input_.sampleRate);
            element->addLine({"PT", seconds, value, 0, 0, 0, 0, 0});
        }
        result_.fxChain->addChild(element);
        noteOutsideWindows(envelope);
    }

    // Does nothing for zero points, so callers can pass every lane unchecked. The reason comes
    // without a full stop, which is added here.
    void noteLeftOut(std::string_view lane, std::size_t points, std::string_view reason) {
        if (points == 0) return;
        result_.notes.push_back(prefix() + "the surround panner lane " + std::string(lane) + " (" +
                                std::to_string(points) + " point(s)) was left out: " + std::string(reason) + ".");
    }

private:
    std::string prefix() const { return "Track '" + input_.trackName + "': "; }

    // Windowing keeps the values at the window edges; points beyond every window are gone.
    void noteOutsideWindows(const ParameterEnvelope& envelope) {
        if (input_.windows.empty()) return;
        // Counts on the curve as it was before clipping, since the clipped one no longer shows
        // what was lost.
        const auto outside = std::count_if(envelope.curve.begin(), envelope.curve.end(), [&](const auto& point) {
            return std::none_of(input_.windows.begin(), input_.windows.end(), [&](const auto& window) {
                // Both ends belong to the window: 0 to 48000 holds a point at 48000 but not one at
                // 48001. A window whose end is not after its start holds nothing.
                return window.first < window.second && point.first >= window.first && point.first <= window.second;
            });
        });
        if (outside == 0) return;
        result_.notes.push_back(prefix() + std::to_string(outside) + " point(s) of the surround panner's " +
                                std::string(envelope.name) + " envelope lie outside the track's items and were left out.");
    }

    const PannerEnvelopeInput& input_;
    PannerFXChain& result_;
};

}  // namespace

// The text is static, so the returned reference stays valid between calls.
const std::string& surroundPannerStateTemplate(std::string_view layout, bool monoSource) {
    // Generated on first use; function-local statics are initialised once, safely across threads.
    static const std::array<std::string, 6> templates{
        buildTemplate(kSevenOne, 19, true),    buildTemplate(kSevenOne, 19, false),
        buildTemplate(kSevenOneTwo, 7, true),  buildTemplate(kSevenOneTwo, 7, false),
        buildTemplate(kSixSpeakers, 5, true),  buildTemplate(kSixSpeakers, 5, false),
    };
    const std::size_t group = layout == "7.1" ? 0 : (layout == "7.1.2" ? 1 : 2);
    // Each group holds the one-input text first, so "7.1.2" with two inputs is 2 * 1 + 1 = 3. The
    // list above must keep this order.
    return templates[2 * group + (monoSource ? 0 : 1)];
}

// Compares whole names, so a new layout needs its own entry here; without one its side lane ends
// up as a note.
bool isSideChannelLayout(std::string_view layout) {
    static constexpr std::array<std::string_view, 12> kSideLayouts{
        "7.0", "7.1", "7.0.2", "7.0.4", "7.0.6", "7.1.2", "7.1.4", "7.1.6", "9.0.4", "9.0.6", "9.1.4", "9.1.6"};
    return std::find(kSideLayouts.begin(), kSideLayouts.end(), layout) != kSideLayouts.end();
}

// For "5.1" with one divergence point and three size points the size lane is taken; with one point
// in each, the divergence lane stays. The result views the caller's points.
DivergenceSource pickDivergenceSource(std::string_view layout, std::span<const QRBIntegerPoint> size,
                                      std::span<const QRBIntegerPoint> divergence) {
    if (layout == "7.1.2") {
        if (size.size() <= 1 && divergence.size() >= 2) return {divergence, false};
        return {size, true};
    }
    if (divergence.size() <= 1 && size.size() >= 2) return {size, true};
    return {divergence, false};
}

double pannerPanLawDB(const QRBSurroundPan& pan, const std::optional<QRBSessionPanLaw>& sessionPanLaw) {
    // Tests whether a depth is present, not its value, so a depth of 0 dB still wins over the
    // session's.
    if (pan.panDepthDB) return *pan.panDepthDB;
    if (sessionPanLaw) return sessionPanLaw->depthDB();
    return -3.0;
}

// Traced: -6.07 dB is cut to -60 tenths, or -6.0 dB, and gives 0.25 * 0.501 = 0.125; 12.1 dB would
// give 1.007 and is held at 1.
double lfeParameterValue(double decibels) {
    // The panner works in tenths of a decibel; silence sits at -144 dB.
    const double tenfold = std::trunc(decibels * 10.0);
    // Finiteness is tested first because std::clamp lets NaN through. NaN and both infinities
    // become -1440 and so return 0.
    const double tenths = std::isfinite(tenfold) ? std::clamp(tenfold, -1440.0, 1.0e6) : -1440.0;
    const double level = tenths / 10.0;
    // Gives an exact 0 at the floor, where the formula would leave a tiny positive value.
    if (level <= -144.0) return 0.0;
    const double value = std::min(0.25 * std::pow(10.0, level / 20.0), 1.0);
    return (std::isnan(value) || value < 0.0) ? 0.0 : value;
}

PannerFXChain emitSurroundPannerEnvelopes(const PannerEnvelopeInput& input) {
    const auto& pan = input.pan;
    PannerFXChain result;
    result.fxChain = RPPSurroundPannerFXChain::buildSurroundPannerFXChain(
        surroundPannerStateTemplate(input.layout, input.monoSource), input.panLawDB, input.fxID);
    // The chain has to be in the result by now, as each write adds a child to it. From here on the
    // order of calls sets the order of envelopes and notes.
    EnvelopeWriter writer(input, result);

    const bool sideLayout = isSideChannelLayout(input.layout);
    // The third part of a name is its height count: "7.1.2" has one, "7.1" does not.
    const bool heightLayout = layoutParts(input.layout).size() >= 3;
    // Skips empty lanes only; a single point is still written as an envelope with one point.
    const auto writeIfAny = [&](int index, std::string name, std::array<std::string_view, 3> header,
                                std::span<const QRBIntegerPoint> points, double (*mapping)(double)) {
        if (!points.empty()) writer.write({index, std::move(name), header, mapped(points, mapping)});
    };
    const auto writeDivergence = [&](int index, std::string name, const QRBSurroundPan::IntegerLane& size,
                                     const QRBSurroundPan::IntegerLane& divergence, std::string_view sizeKey,
                                     std::string_view divergenceKey) {
        const auto picked = pickDivergenceSource(input.layout, pointsOf(size), pointsOf(divergence));
        writeIfAny(index, std::move(name), kRisingFromZero, picked.points,
                   picked.isSize ? percentMapping : divergenceMapping);
        const auto other = picked.isSize ? pointsOf(divergence) : pointsOf(size);
        // The lane not taken is noted only when it holds automation, that is two points or more.
        if (other.size() >= 2) {
            writer.noteLeftOut(picked.isSize ? divergenceKey : sizeKey, other.size(),
                               "REAPER's panner has one divergence per input, taken from the other lane");
        }
    };
    // Has three outcomes: nothing for an empty lane or a lone zero, an envelope when the layout
    // has the speakers, and otherwise a note with the given reason.
    const auto writeOptional = [&](bool layoutHasIt, int index, std::string name, std::span<const QRBIntegerPoint> points,
                                   std::string_view key, std::string_view reason) {
        if (emptyOrSingleZero(points)) return;
        if (layoutHasIt) {
            writer.write({index, std::move(name), kRisingFromZero, mapped(points, percentMapping)});
        } else {
            writer.noteLeftOut(key, points.size(), reason);
        }
    };

    writeIfAny(7, "_in_1_X", kCentredRange, pointsOf(pan.frontPan), panMapping);
    writeIfAny(8, "_in_1_Y", kRisingCentred, pointsOf(pan.frontRear), panMapping);
    writeDivergence(11, "_in_1_divergence", pan.size, pan.divergenceFront, "size", "divergenceFront");
    // Unlike the side and height lanes, the centre lane is written even when it is a lone zero.
    writeIfAny(0, "_center__", kRisingFromZero, pointsOf(pan.centerPercent), percentMapping);
    writeOptional(sideLayout, 1, "_side___", pointsOf(pan.sidePercent), "sidePercent",
                  "the destination layout has no side speakers");
    writeOptional(heightLayout, 9, "_in_1_Z", pointsOf(pan.heightL), "heightL",
                  "the destination layout has no height speakers");

    // A mono source rules out the second input even for a stereo pan, because its template holds a
    // single input.
    const bool secondInput = pan.isStereo && !input.monoSource;
    if (secondInput) {
        // Second-input parameters lie nine above their first-input twins: X 7 and 16, Y 8 and 17,
        // Z 9 and 18, divergence 11 and 20.
        writeIfAny(16, "_in_2_X", kCentredRange, pointsOf(pan.frontPanR), panMapping);
        writeIfAny(17, "_in_2_Y", kRisingCentred, pointsOf(pan.frontRearR), panMapping);
        writeDivergence(20, "_in_2_divergence", pan.sizeR, pan.divergenceFrontR, "sizeR", "divergenceFrontR");
        writeOptional(heightLayout, 18, "_in_2_Z", pointsOf(pan.heightR), "heightR",
                      "the destination layout has no height speakers");
    } else {
        const char* reason = "the panner has a single input on this track";
        // The list holds pointers to the lanes, so no points are copied; absent or empty ones drop
        // out in noteLeftOut.
        for (const auto& [key, lane] : {std::pair{"frontPanR", &pan.frontPanR}, std::pair{"frontRearR", &pan.frontRearR},
                                        std::pair{"divergenceFrontR", &pan.divergenceFrontR},
                                        std::pair{"sizeR", &pan.sizeR}, std::pair{"heightR", &pan.heightR}}) {
            writer.noteLeftOut(key, pointsOf(*lane).size(), reason);
        }
    }

    if (pan.lfe && !pan.lfe->empty()) {
        Curve curve;
        // These points are levels in decibels, so they take their own conversion instead of going
        // through mapped.
        for (const auto& point : *pan.lfe) curve.emplace_back(point.position, lfeParameterValue(point.value));
        writer.write({10, "_in_1_LFE", kRisingCentred, std::move(curve)});
    }

    // Lanes REAPER's panner has no parameter for.
    const char* noParameter = "REAPER's surround panner has no such parameter";
    for (const auto& [key, lane] :
         {std::pair{"rearPan", &pan.rearPan}, std::pair{"rearPanR", &pan.rearPanR},
          std::pair{"divergenceRear", &pan.divergenceRear}, std::pair{"divergenceRearR", &pan.divergenceRearR},
          std::pair{"divergenceFR", &pan.divergenceFR}, std::pair{"divergenceFRR", &pan.divergenceFRR},
          std::pair{"centerPercentR", &pan.centerPercentR}, std::pair{"sidePercentR", &pan.sidePercentR}}) {
        writer.noteLeftOut(key, pointsOf(*lane).size(), noParameter);
    }
    if (pan.lfeR) writer.noteLeftOut("lfeR", pan.lfeR->size(), noParameter);
    return result;
}

}  // namespace RPPSurroundPannerState
