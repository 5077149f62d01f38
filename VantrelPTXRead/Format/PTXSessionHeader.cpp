#include "VantrelPTXRead/Format/PTXSessionHeader.h"

#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/detail/PTXBytes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>

namespace bytes = detail::PTXBytes;

namespace PTXSessionHeader {

namespace {

using Bytes = std::span<const std::byte>;
using Entries = std::span<const PTXStructureIndex::Entry>;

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

// Frames per second for the start and length: the rate name's number rounded
// half away from zero.
double wholeFramesPerSecond(const std::optional<std::string>& rateName) {
    return std::round(framesPerSecond(rateName));
}

bool containsText(Bytes range, std::string_view word) {
    const auto* begin = reinterpret_cast<const char*>(range.data());
    return std::string_view(begin, range.size()).find(word) != std::string_view::npos;
}

// A u32 length, then that many bytes of UTF-8 (1 to 499 bytes); nothing otherwise.
std::optional<std::string> lengthPrefixedString(Bytes data, std::int64_t offset) {
    if (!bytes::spans(data, offset, 4)) return std::nullopt;
    const auto length = bytes::u32(data, offset, "name length");
    if (length < 1 || length > 499) return std::nullopt;
    if (!bytes::spans(data, offset + 4, length)) return std::nullopt;
    return bytes::utf8Text(bytes::take(data, offset + 4, length, "name"));
}

std::optional<PTXStructureIndex::Entry> single(Entries entries, std::uint16_t contentType,
                                               std::optional<std::uint16_t> blockType = std::nullopt) {
    return PTXStructureIndex::uniqueEntry(entries, contentType, blockType);
}

// Whether the audio settings block embeds the path of its I/O settings file: payload
// byte 11 is 1, a u32 part count (1 to 64) and that many length-prefixed parts follow,
// and the parts end exactly 15 bytes before the block's end, where the fixed trailer
// begins (the 33-byte block is the same with no parts). The parts' lengths vary with the
// volume and user names (118, 130, 132, 135 and 137 bytes are seen).
bool embedsSettingsPath(Bytes data, const PTXStructureIndex::Entry& block) {
    const auto p = block.payloadStart;
    if (!bytes::spans(data, p, 16) || bytes::u8(data, p + 11, "path flag") != 1) return false;
    const auto count = bytes::u32(data, p + 12, "path part count");
    if (count < 1 || count > 64) return false;
    auto at = p + 16;
    for (std::uint32_t part = 0; part < count; ++part) {
        if (!bytes::spans(data, at, 4)) return false;
        const auto length = bytes::u32(data, at, "path part length");
        if (length > 255 || !bytes::spans(data, at + 4, length)) return false;
        at += 4 + length;
    }
    return at == block.end - 15;
}

void readAudioSettings(Bytes data, Entries entries, Settings& settings, std::vector<PTXDiagnostic>& diagnostics) {
    const auto block = single(entries, PTXContentType::audioSettings);
    if (!block) return;
    // Sessions that embed the path of their I/O settings file as length-prefixed
    // parts make the block longer; the fields read here sit at the same places from
    // the block's end at every such size. Pro Tools 2018 writes the 33-byte block
    // without its last byte (32 bytes, block type 9): the trailer sits one byte nearer.
    constexpr std::int64_t kKnownSizes[] = {33, 118, 132, 135};
    const bool shortened = block->size == 32 && block->blockType == 9;
    const bool known = std::find(std::begin(kKnownSizes), std::end(kKnownSizes), block->size) != std::end(kKnownSizes);
    if (!known && !shortened && !embedsSettingsPath(data, *block)) {
        diagnostics.push_back({"audio settings", block->offset,
                               "PTX audio settings block (0x1028) at byte " + std::to_string(block->offset) +
                                   " of the de-scrambled session has the unknown size " + std::to_string(block->size) +
                                   "; the session keeps 48000 Hz and no bit depth."});
        return;
    }
    const auto p = block->payloadStart;
    if (!bytes::spans(data, p, 6)) return;
    const int depth = bytes::u8(data, p + 1, "bit depth");
    if (depth != 16 && depth != 24) return;
    const auto rate = bytes::u32(data, p + 2, "sample rate");
    if (rate >= 8000 && rate <= 384000) settings.sampleRate = rate;
    const auto trailerEnd = shortened ? block->end + 1 : block->end;
    if (!bytes::spans(data, trailerEnd - 8, 3)) return;
    if (const int interleaved = bytes::u8(data, trailerEnd - 7, "interleaved flag"); interleaved <= 1)
        settings.interleaved = interleaved == 1;
    const int isFloat = bytes::u8(data, trailerEnd - 8, "float flag");
    const int depthAgain = bytes::u8(data, trailerEnd - 6, "bit depth repeated");
    if (isFloat == 1 && depth == 24 && depthAgain == 32)
        settings.bitDepth = 32;
    else if (isFloat == 0 && depthAgain == depth)
        settings.bitDepth = depth;
}

// The time-scale mode of the view settings and its selector, which must agree.
void checkTimeScaleLayout(Bytes data, Entries entries, Settings& settings) {
    const auto owner = single(entries, PTXContentType::viewSettingsOwner2597);
    const auto child = owner ? PTXStructureIndex::Entry::parse(data, owner->payloadStart) : std::nullopt;
    const auto selector = single(entries, PTXContentType::timeScaleSelector);
    if (!owner || !child || child->contentType != PTXContentType::viewSettingsField2588 || child->end != owner->end ||
        !selector)
        throw PTXStructureIndex::Fault(0);
    if (!(child->offset + 84 < owner->end && owner->offset + 93 < owner->end && selector->offset + 15 < selector->end))
        throw PTXStructureIndex::Fault(0);
    const int mode = bytes::u8(data, child->offset + 84, "time-scale mode");
    const int modeAgain = bytes::u8(data, owner->offset + 93, "time-scale mode repeated");
    if (mode != modeAgain || mode >= 3) throw PTXStructureIndex::Fault(child->offset);
    for (int k = 0; k < 3; ++k) {
        const int flag = bytes::u8(data, selector->offset + 13 + k, "time-scale selector");
        if (flag != (k == mode ? 1 : 0)) throw PTXStructureIndex::Fault(child->offset);
    }
    settings.timeScaleCode = mode;
}

void readTimeScale(Bytes data, Entries entries, Settings& settings) {
    const auto block = single(entries, PTXContentType::timeScaleSettings);
    if (!block || !bytes::spans(data, block->payloadStart, 2)) return;
    const int code = bytes::u8(data, block->payloadStart + 1, "time-scale code");
    if (code <= 4) settings.timeScaleCode = code;
}

void readClipColourMode(Bytes data, Entries entries, Settings& settings, std::vector<PTXDiagnostic>& diagnostics) {
    const auto block = single(entries, PTXContentType::fadeFamilyOwner, 6);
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
    const auto payload = bytes::take(data, block->payloadStart, 41, "clip colour block");
    for (std::size_t i = 0; i < 41; ++i)
        if (kStable[i] != kVaries && std::to_integer<std::uint8_t>(payload[i]) != kStable[i]) {
            diagnostics.push_back({"clip colour mode", block->offset,
                                   "PTX clip colour block (0x2056) at byte " + std::to_string(block->offset) +
                                       " of the de-scrambled session departs from its layout at byte " +
                                       std::to_string(block->payloadStart + static_cast<std::int64_t>(i)) +
                                       "; the clip colour mode is unknown."});
            return;
        }
    const int mode = std::to_integer<int>(payload[13]);
    if (mode == 3)
        settings.clipColorFromTrack = true;
    else if (mode == 2)
        settings.clipColorFromTrack = false;
    else
        diagnostics.push_back({"clip colour mode", block->offset,
                               "PTX clip colour block (0x2056) at byte " + std::to_string(block->offset) +
                                   " of the de-scrambled session holds the mode " + std::to_string(mode) + " at byte " +
                                   std::to_string(block->payloadStart + 13) + "; the clip colour mode is unknown."});
}

// Pro Tools 12.8 and 2018 save the clock settings without the 27-byte tail that
// later versions add (the full rate code at byte 40, a second length text): 40 bytes.
constexpr std::int64_t kClockSettingsWithoutTail = 40;

void readClockSettings(Bytes data, Entries entries, Settings& settings) {
    const auto block = single(entries, PTXContentType::clockSettings);
    if (!block) return;
    const auto p = block->payloadStart;

    if (bytes::spans(data, p, 65) && block->end >= p + 65) {
        const int code = bytes::u8(data, p + 40, "timecode rate code");
        settings.timecodeRateCode = code;
        if (const auto* rate = timecodeRate(code)) {
            const std::uint8_t separator = rate->drop ? ';' : ':';
            if (bytes::u8(data, p, "base rate code") == rate->base &&
                bytes::u8(data, p + 37, "frame separator") == separator &&
                bytes::u8(data, p + 64, "frame separator") == separator)
                settings.timecodeRateName = std::string(rate->name);
        }
    } else if (block->end == p + kClockSettingsWithoutTail && bytes::spans(data, p, kClockSettingsWithoutTail)) {
        // Without the tail, byte 0 (the base rate code of the later form) is the rate:
        // the rate whose code it is. The 25 and 30 fps sessions of these versions read
        // so, as their later saves with the tail do; without a start frame rate the
        // start was counted at 24 frames a second.
        const int code = bytes::u8(data, p, "base rate code");
        if (const auto* rate = timecodeRate(code);
            rate && rate->base == code && bytes::u8(data, p + 37, "frame separator") == (rate->drop ? ';' : ':')) {
            settings.timecodeRateCode = code;
            settings.timecodeRateName = std::string(rate->name);
        }
    }

    if (bytes::spans(data, p, 13)) {
        const auto frames = bytes::u32(data, p + 9, "session start frames");
        const double rate = wholeFramesPerSecond(settings.timecodeRateName);
        if (frames != 0 && rate > 0) settings.sessionStartSeconds = frames / rate;
    }

    if (bytes::spans(data, p, 40)) {
        const auto text = bytes::take(data, p + 29, 11, "session length text");
        const auto length = timecodeTextSeconds(text, wholeFramesPerSecond(settings.timecodeRateName));
        if (length && *length > 0) settings.sessionLengthSeconds = *length;
    }
}

void readSessionTempo(Bytes data, Entries entries, Settings& settings) {
    const auto block = single(entries, PTXContentType::tempoMap);
    if (!block || !bytes::spans(data, block->payloadStart, 67)) return;
    const double tempo = bytes::f64(data, block->payloadStart + 59, "session tempo");
    if (tempo > 0 && tempo < 1000) settings.sessionTempo = tempo;
}

}  // namespace

CreatorInfo readCreatorInfo(Bytes data, Entries entries, CreatorInfo info) {
    const auto entry = single(entries, PTXContentType::creatorRecord, 4);
    if (!entry) return info;
    return parseCreatorInfo(data, *entry, std::move(info));
}

CreatorInfo parseCreatorInfo(Bytes data, const PTXStructureIndex::Entry& record, CreatorInfo info) {
    const auto payloadStart = record.payloadStart;
    const auto end = record.end;
    const auto dataSize = static_cast<std::int64_t>(data.size());
    if (dataSize < payloadStart + 90 || dataSize < end) return info;
    const auto product = lengthPrefixedString(data, payloadStart + 1);
    if (!product || !product->starts_with("Pro Tools")) return info;
    info.product = product;

    // The version is the first length-prefixed text after the name that starts
    // with a digit and holds a point; it sits at no fixed place.
    const auto nameLength = bytes::u32(data, payloadStart + 1, "creator name length");
    for (std::int64_t i = payloadStart + 5 + nameLength; i + 4 < end; ++i) {
        const auto length = bytes::u32(data, i, "creator version length");
        if (length < 1 || length > 499 || !bytes::spans(data, i + 4, length)) continue;
        const auto text = bytes::utf8Text(bytes::take(data, i + 4, length, "creator version"));
        if (text && !text->empty() && (*text)[0] >= '0' && (*text)[0] <= '9' && text->find('.') != std::string::npos) {
            info.version = text;
            break;
        }
    }

    const auto body = bytes::take(data, payloadStart, end - payloadStart, "creator record");
    if (containsText(body, "MacOS"))
        info.platform = "MacOS";
    else if (containsText(body, "Windows"))
        info.platform = "Windows";
    return info;
}

Settings readSettings(Bytes data, Entries entries, const std::optional<std::string>& creatorVersion,
                      Settings settings, std::vector<PTXDiagnostic>& diagnostics) {
    readAudioSettings(data, entries, settings, diagnostics);
    if (creatorVersion == "11.3.1")
        checkTimeScaleLayout(data, entries, settings);
    else
        readTimeScale(data, entries, settings);
    readClipColourMode(data, entries, settings, diagnostics);
    readClockSettings(data, entries, settings);
    readSessionTempo(data, entries, settings);
    return settings;
}

std::optional<double> readPanDepth(Bytes data, Entries entries) {
    const auto block = single(entries, PTXContentType::audioSettings);
    if (!block) return std::nullopt;
    // Nine bytes before the block's end; eight in the 32-byte block of Pro Tools 2018.
    const bool shortened = block->size == 32 && block->blockType == 9;
    const std::int64_t at = block->end - (shortened ? 8 : 9);
    if (!bytes::spans(data, at, 1)) return std::nullopt;
    switch (bytes::u8(data, at, "pan depth code")) {
        case 1: return -2.5;
        case 2: return -3.0;
        case 3: return -4.5;
        case 4: return -6.0;
        default: return std::nullopt;
    }
}

double framesPerSecond(const std::optional<std::string>& rateName) {
    if (!rateName) return 24.0;
    std::size_t n = 0;
    while (n < rateName->size() && (((*rateName)[n] >= '0' && (*rateName)[n] <= '9') || (*rateName)[n] == '.')) ++n;
    double value = 0;
    const auto result = std::from_chars(rateName->data(), rateName->data() + n, value);
    if (n == 0 || result.ec != std::errc{} || result.ptr != rateName->data() + n) return 24.0;
    return value;
}

// Pieces that are empty or not numbers are left out, as the text may be padded.
std::optional<double> timecodeTextSeconds(Bytes text, double framesPerSecond) {
    if (std::any_of(text.begin(), text.end(), [](std::byte b) { return std::to_integer<int>(b) > 0x7F; }))
        return std::nullopt;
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
    double seconds =
        static_cast<double>(numbers[0]) * 3600 + static_cast<double>(numbers[1]) * 60 + static_cast<double>(numbers[2]);
    if (framesPerSecond > 0) seconds += static_cast<double>(numbers[3]) / framesPerSecond;
    return seconds;
}

}  // namespace PTXSessionHeader
