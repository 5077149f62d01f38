// The creator record and the session header of a loaded session: audio format,
// time-scale code, clip colour mode, clock settings and session tempo.
#include "VantrelPTXRead/ContainerAReader.h"

#include "VantrelPTXRead/PTXContentType.h"
#include "VantrelPTXRead/detail/PTXBytes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

namespace bytes = detail::PTXBytes;

namespace {

struct TimecodeRate {
    int code;
    std::string_view name;
    int base;   // the code payload byte 0 must hold
    bool drop;  // ";" separates the frames instead of ":"
};

constexpr TimecodeRate kTimecodeRates[] = {
    {1, "24 fps", 1, false},          {2, "25 fps", 2, false},           {3, "29.97 fps", 3, false},
    {5, "29.97 fps drop", 5, true},   {7, "30 fps", 7, false},           {8, "30 fps drop", 8, true},
    {9, "23.976 fps", 9, false},      {10, "50 fps", 2, false},          {11, "59.94 fps", 3, false},
    {12, "59.94 fps drop", 5, true},  {13, "60 fps", 7, false},          {14, "60 fps drop", 8, true},
    {15, "47.952 fps", 9, false},     {16, "48 fps", 1, false},          {17, "100 fps", 2, false},
    {18, "119.88 fps", 3, false},     {19, "119.88 fps drop", 5, true},  {20, "120 fps", 7, false},
    {21, "120 fps drop", 8, true},
};

const TimecodeRate* timecodeRate(int code) {
    for (const auto& rate : kTimecodeRates)
        if (rate.code == code) return &rate;
    return nullptr;
}

// The leading run of digits and points of a rate name as a number ("29.97 fps
// drop" gives 29.97); nothing when the run does not parse whole.
std::optional<double> numericPrefix(std::string_view name) {
    std::size_t n = 0;
    while (n < name.size() && ((name[n] >= '0' && name[n] <= '9') || name[n] == '.')) ++n;
    if (n == 0) return std::nullopt;
    double value = 0;
    const auto result = std::from_chars(name.data(), name.data() + n, value);
    if (result.ec != std::errc{} || result.ptr != name.data() + n) return std::nullopt;
    return value;
}

// Frames per second for the start and length: the rate name's number rounded
// half away from zero, 24 when no name is known.
double framesPerSecond(const std::optional<std::string>& rateName) {
    if (!rateName) return 24.0;
    const auto value = numericPrefix(*rateName);
    return value ? std::round(*value) : 24.0;
}

// The hours, minutes, seconds and frames of an 11-byte "hh:mm:ss:ff" text in
// seconds; nothing when the text is not ASCII or does not hold four numbers.
// Pieces that are empty or not numbers are left out, as the text may be padded.
std::optional<double> timecodeTextSeconds(std::span<const std::byte> text, double framesPerSecond) {
    if (std::any_of(text.begin(), text.end(), [](std::byte b) { return std::to_integer<int>(b) > 0x7F; })) return std::nullopt;
    const std::string_view view(reinterpret_cast<const char*>(text.data()), text.size());
    std::vector<long long> numbers;
    std::size_t from = 0;
    while (from <= view.size()) {
        const auto colon = view.find(':', from);
        const auto piece = view.substr(from, colon == std::string_view::npos ? std::string_view::npos : colon - from);
        long long value = 0;
        const auto result = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        if (!piece.empty() && result.ec == std::errc{} && result.ptr == piece.data() + piece.size()) numbers.push_back(value);
        if (colon == std::string_view::npos) break;
        from = colon + 1;
    }
    if (numbers.size() != 4) return std::nullopt;
    double seconds = static_cast<double>(numbers[0]) * 3600 + static_cast<double>(numbers[1]) * 60 + static_cast<double>(numbers[2]);
    if (framesPerSecond > 0) seconds += static_cast<double>(numbers[3]) / framesPerSecond;
    return seconds;
}

bool containsText(std::span<const std::byte> range, std::string_view word) {
    const auto* begin = reinterpret_cast<const char*>(range.data());
    return std::string_view(begin, range.size()).find(word) != std::string_view::npos;
}

}  // namespace

// Creator record -------------------------------------------------------------

void ContainerAReader::readCreatorInfo() {
    const auto entry = singleEntry(PTXContentType::creatorRecord, 4);
    if (!entry) return;
    if (const auto header = blockHeader(entry->offset)) parseCreatorInfo(*header);
}

void ContainerAReader::parseCreatorInfo(const BlockHeader& record) {
    const auto dataSize = static_cast<std::int64_t>(sessionBytes_.size());
    if (dataSize < record.payloadStart + 90 || dataSize < record.end) return;
    const auto product = lengthPrefixedString(record.payloadStart + 1);
    if (!product || !product->starts_with("Pro Tools")) return;
    creatorProduct_ = product;

    // The version is the first length-prefixed text after the name that starts
    // with a digit and holds a point; it sits at no fixed place.
    const auto nameLength = bytes::u32(sessionBytes_, record.payloadStart + 1, "creator name length");
    for (std::int64_t i = record.payloadStart + 5 + nameLength; i + 4 < record.end; ++i) {
        const auto length = bytes::u32(sessionBytes_, i, "creator version length");
        if (length < 1 || length > 499 || !bytes::spans(sessionBytes_, i + 4, length)) continue;
        const auto text = bytes::utf8Text(bytes::take(sessionBytes_, i + 4, length, "creator version"));
        if (text && !text->empty() && (*text)[0] >= '0' && (*text)[0] <= '9' &&
            text->find('.') != std::string::npos) {
            creatorVersion_ = text;
            break;
        }
    }

    const auto body = bytes::take(sessionBytes_, record.payloadStart, record.end - record.payloadStart, "creator record");
    if (containsText(body, "MacOS"))
        creatorPlatform_ = "MacOS";
    else if (containsText(body, "Windows"))
        creatorPlatform_ = "Windows";
}

// Session header -------------------------------------------------------------

void ContainerAReader::parseSessionHeader() {
    parseAudioSettings();
    const bool layoutChecked = creatorVersion_ == "11.3.1" && checkTimeScaleLayout();
    if (!layoutChecked) parseTimeScale();
    parseClipColourMode();
    parseClockSettings();
    parseSessionTempo();
}

void ContainerAReader::parseAudioSettings() {
    const auto block = singleEntry(PTXContentType::audioSettings);
    if (!block) return;
    // Sessions that embed the path of their I/O settings file as length-prefixed
    // parts make the block longer (118 and 132 bytes are seen beside 33 and 135);
    // the fields read here sit at the same places at every size.
    constexpr std::int64_t kKnownSizes[] = {33, 118, 132, 135};
    if (std::find(std::begin(kKnownSizes), std::end(kKnownSizes), block->size) == std::end(kKnownSizes)) {
        noteDiagnostic({"audio settings", block->offset,
                        "PTX audio settings block (0x1028) at byte " + std::to_string(block->offset) +
                            " of the de-scrambled session has the unknown size " + std::to_string(block->size) +
                            "; the session keeps 48000 Hz and no bit depth."});
        return;
    }
    const auto p = block->payloadStart;
    if (!bytes::spans(sessionBytes_, p, 6)) return;
    const int depth = bytes::u8(sessionBytes_, p + 1, "bit depth");
    if (depth != 16 && depth != 24) return;
    const auto rate = bytes::u32(sessionBytes_, p + 2, "sample rate");
    if (rate >= 8000 && rate <= 384000) sampleRate_ = rate;
    if (!bytes::spans(sessionBytes_, block->end - 8, 3)) return;
    const int isFloat = bytes::u8(sessionBytes_, block->end - 8, "float flag");
    const int depthAgain = bytes::u8(sessionBytes_, block->end - 6, "bit depth repeated");
    if (isFloat == 1 && depth == 24 && depthAgain == 32)
        bitDepth_ = 32;
    else if (isFloat == 0 && depthAgain == depth)
        bitDepth_ = depth;
}

bool ContainerAReader::checkTimeScaleLayout() {
    const auto owner = singleEntry(PTXContentType::viewSettingsOwner2597);
    const auto child = owner ? blockHeader(owner->payloadStart) : std::nullopt;
    const auto selector = singleEntry(PTXContentType::timeScaleSelector);
    if (!owner || !child || child->contentType != PTXContentType::viewSettingsField2588 || child->end != owner->end ||
        !selector)
        throw PTXStructureIndex::Fault(0);
    if (!(child->offset + 84 < owner->end && owner->offset + 93 < owner->end && selector->offset + 15 < selector->end))
        throw PTXStructureIndex::Fault(0);
    const int mode = bytes::u8(sessionBytes_, child->offset + 84, "time-scale mode");
    const int modeAgain = bytes::u8(sessionBytes_, owner->offset + 93, "time-scale mode repeated");
    if (mode != modeAgain || mode >= 3) throw PTXStructureIndex::Fault(child->offset);
    for (int k = 0; k < 3; ++k) {
        const int flag = bytes::u8(sessionBytes_, selector->offset + 13 + k, "time-scale selector");
        if (flag != (k == mode ? 1 : 0)) throw PTXStructureIndex::Fault(child->offset);
    }
    timeScaleCode_ = mode;
    return true;
}

void ContainerAReader::parseTimeScale() {
    const auto block = singleEntry(PTXContentType::timeScaleSettings);
    if (!block || !bytes::spans(sessionBytes_, block->payloadStart, 2)) return;
    const int code = bytes::u8(sessionBytes_, block->payloadStart + 1, "time-scale code");
    if (code <= 4) timeScaleCode_ = code;
}

void ContainerAReader::parseClipColourMode() {
    const auto block = singleEntry(PTXContentType::fadeFamilyOwner, 6);
    if (!block || block->size != 43 || block->end != block->payloadStart + 41) return;
    // Of the fixed runs once assumed here, payload bytes 9, 17, 21, 29, 30, 35
    // and 40 differ between real sessions; only the bytes that agree in all of
    // them are checked. The mode byte is 3 (colour follows the track) or 2 (it
    // does not); other values (4 is common) have no known meaning, so the mode
    // stays unknown rather than guessed.
    constexpr std::uint8_t kVaries = 0xFF;
    constexpr std::uint8_t kStable[41] = {
        0x01, 0, 0, 0, 0, 0, 0, 0, 0, kVaries, 0, 0, 0, kVaries, 0, 0, 0, kVaries, 0, 0, 0,
        kVaries, 0, 0, 0, 0, 0, 0, 0, kVaries, kVaries, 0x02, 0, 0, 0, kVaries, 0, 0, 0, 0x50, kVaries};
    const auto payload = bytes::take(sessionBytes_, block->payloadStart, 41, "clip colour block");
    for (std::size_t i = 0; i < 41; ++i)
        if (kStable[i] != kVaries && std::to_integer<std::uint8_t>(payload[i]) != kStable[i]) {
            noteDiagnostic({"clip colour mode", block->offset,
                            "PTX clip colour block (0x2056) at byte " + std::to_string(block->offset) +
                                " of the de-scrambled session departs from its layout at byte " +
                                std::to_string(block->payloadStart + static_cast<std::int64_t>(i)) +
                                "; the clip colour mode is unknown."});
            return;
        }
    const int mode = std::to_integer<int>(payload[13]);
    if (mode == 3)
        clipColorFromTrack_ = true;
    else if (mode == 2)
        clipColorFromTrack_ = false;
    else
        noteDiagnostic({"clip colour mode", block->offset,
                        "PTX clip colour block (0x2056) at byte " + std::to_string(block->offset) +
                            " of the de-scrambled session holds the mode " + std::to_string(mode) + " at byte " +
                            std::to_string(block->payloadStart + 13) + "; the clip colour mode is unknown."});
}

void ContainerAReader::parseClockSettings() {
    const auto block = singleEntry(PTXContentType::clockSettings);
    if (!block) return;
    const auto p = block->payloadStart;

    if (bytes::spans(sessionBytes_, p, 65) && block->end >= p + 65) {
        const int code = bytes::u8(sessionBytes_, p + 40, "timecode rate code");
        timecodeRateCode_ = code;
        if (const auto* rate = timecodeRate(code)) {
            const std::uint8_t separator = rate->drop ? ';' : ':';
            if (bytes::u8(sessionBytes_, p, "base rate code") == rate->base &&
                bytes::u8(sessionBytes_, p + 37, "frame separator") == separator &&
                bytes::u8(sessionBytes_, p + 64, "frame separator") == separator)
                timecodeRateName_ = std::string(rate->name);
        }
    }

    if (bytes::spans(sessionBytes_, p, 13)) {
        const auto frames = bytes::u32(sessionBytes_, p + 9, "session start frames");
        const double rate = framesPerSecond(timecodeRateName_);
        if (frames != 0 && rate > 0) sessionStartSeconds_ = frames / rate;
    }

    if (bytes::spans(sessionBytes_, p, 40)) {
        const auto text = bytes::take(sessionBytes_, p + 29, 11, "session length text");
        const auto length = timecodeTextSeconds(text, framesPerSecond(timecodeRateName_));
        if (length && *length > 0) sessionLengthSeconds_ = *length;
    }
}

// Oldest generation -----------------------------------------------------------

const std::map<int, std::string>& ContainerAReader::oldestTimecodeRates() {
    static const std::map<int, std::string> rates{
        {0, "23.976 fps"}, {1, "24 fps"},       {2, "25 fps"},        {3, "29.97 fps"},       {4, "29.97 fps drop"},
        {5, "30 fps drop"}, {6, "47.952 fps"},  {7, "30 fps"},        {8, "48 fps"},          {9, "50 fps"},
        {10, "59.94 fps"}, {11, "59.94 fps drop"}, {12, "60 fps"},    {13, "60 fps drop"},    {14, "100 fps"},
        {15, "119.88 fps"}, {16, "119.88 fps drop"}, {17, "120 fps"}, {18, "120 fps drop"},
    };
    return rates;
}

bool ContainerAReader::readSessionTimecode() {
    if (detectGenerationLayout() != GenerationLayout::oldest0002) return false;
    const auto only = [&](std::uint16_t contentType) -> std::optional<PTXStructureIndex::Entry> {
        std::optional<PTXStructureIndex::Entry> found;
        for (const auto& entry : entries())
            if (entry.contentType == contentType) {
                if (found) return std::nullopt;
                found = entry;
            }
        return found;
    };
    const auto& data = sessionBytes_;
    const auto audio = only(PTXContentType::audioSettings);
    if (!audio || audio->end < audio->payloadStart + 10 || !bytes::spans(data, audio->payloadStart, audio->end - audio->payloadStart))
        return false;
    const int code = bytes::u8(data, audio->payloadStart + 1, "bit depth code");
    const auto rate = bytes::u32(data, audio->payloadStart + 2, "sample rate");
    const int isFloat = bytes::u8(data, audio->end - 7, "float flag");
    const int depth = bytes::u8(data, audio->end - 5, "bit depth");
    if ((code != 16 && code != 24 && code != 32) || rate < 8000 || rate > 384000 || isFloat > 1 ||
        depth != (isFloat == 1 ? 32 : code))
        return false;

    const auto clock = only(PTXContentType::clockSettings);
    if (!clock) return false;
    const auto P = clock->payloadStart;
    const auto length = clock->end - P;
    if ((length != 40 && length != 25) || !bytes::spans(data, P, length)) return false;
    const auto name = oldestTimecodeRates().find(bytes::u8(data, P, "timecode rate code"));
    if (name == oldestTimecodeRates().end()) return false;

    sampleRate_ = rate;
    bitDepth_ = depth;
    timecodeRateName_ = name->second;
    sessionStartSeconds_.reset();
    sessionLengthSeconds_.reset();
    const double fps = framesPerSecond(timecodeRateName_);
    const auto frames = bytes::u32(data, P + 9, "session start frames");
    if (frames != 0 && fps > 0) sessionStartSeconds_ = frames / fps;
    if (length == 25) return true;
    // The text reads "24:00:00:00" in every later session whatever the start
    // (one of them starts at one hour by its frame count): it is the session's
    // length, not a second start.
    const auto text = bytes::take(data, P + 29, 11, "session length text");
    if (std::any_of(text.begin(), text.end(), [](std::byte b) { return std::to_integer<int>(b) > 0x7F; })) return true;
    const auto seconds = timecodeTextSeconds(text, fps);
    if (!seconds) return false;
    if (*seconds > 0) sessionLengthSeconds_ = *seconds;
    return true;
}

void ContainerAReader::parseSessionTempo() {
    const auto block = singleEntry(PTXContentType::tempoMap);
    if (!block || !bytes::spans(sessionBytes_, block->payloadStart, 67)) return;
    const double tempo = bytes::f64(sessionBytes_, block->payloadStart + 59, "session tempo");
    if (tempo > 0 && tempo < 1000) sessionTempo_ = tempo;
}

std::optional<double> ContainerAReader::readPanDepth() const {
    const auto block = singleEntry(PTXContentType::audioSettings);
    if (!block) return std::nullopt;
    const std::int64_t at = block->offset + block->size - 2;
    if (!bytes::spans(sessionBytes_, at, 1)) return std::nullopt;
    switch (bytes::u8(sessionBytes_, at, "pan depth code")) {
        case 1: return -2.5;
        case 2: return -3.0;
        case 3: return -4.5;
        case 4: return -6.0;
        default: return std::nullopt;
    }
}
