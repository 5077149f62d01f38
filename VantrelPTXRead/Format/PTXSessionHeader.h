#pragma once

#include "VantrelPTXRead/Format/PTXDiagnostic.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The creator record and the session header of a Pro Tools session: the
// application that saved it and the fixed run of small settings blocks (audio
// format, time-scale code, clip colour mode, clock settings, tempo). Each read
// takes the de-scrambled session bytes and the entries of its structure index.
namespace PTXSessionHeader {

struct CreatorInfo {
    std::optional<std::string> product;   // starts with "Pro Tools"
    std::optional<std::string> version;   // "2022.12", "11.3.1", ...
    std::optional<std::string> platform;  // "MacOS" or "Windows"
    friend bool operator==(const CreatorInfo&, const CreatorInfo&) = default;
};

struct Settings {
    std::int64_t sampleRate = 48000;
    std::optional<int> bitDepth;
    std::optional<bool> interleaved;  // whether new audio files are interleaved
    std::optional<std::string> timecodeRateName;
    std::optional<int> timecodeRateCode;
    std::optional<double> sessionStartSeconds;
    std::optional<double> sessionLengthSeconds;
    std::optional<int> timeScaleCode;
    std::optional<bool> clipColorFromTrack;
    double sessionTempo = 120.0;
    friend bool operator==(const Settings&, const Settings&) = default;
};

// The creator record (0x0003, block type 4) read over `previous`: a field the
// record does not give keeps its value there; nothing changes when the record
// is missing or not one of Pro Tools.
CreatorInfo readCreatorInfo(std::span<const std::byte> bytes, std::span<const PTXStructureIndex::Entry> entries,
                            CreatorInfo previous);
// The same for the creator record whose header is given.
CreatorInfo parseCreatorInfo(std::span<const std::byte> bytes, const PTXStructureIndex::Entry& record,
                             CreatorInfo previous);

// The session header read over `previous`, as `readCreatorInfo`. A block whose
// layout is not the known one leaves its settings as they were and adds a
// diagnostic to `diagnostics`. Throws PTXStructureIndex::Fault when a session
// saved by `creatorVersion` "11.3.1" departs from its time-scale layout.
Settings readSettings(std::span<const std::byte> bytes, std::span<const PTXStructureIndex::Entry> entries,
                      const std::optional<std::string>& creatorVersion, Settings previous,
                      std::vector<PTXDiagnostic>& diagnostics);

// The pan depth in dB of the audio settings' pan code (-2.5, -3, -4.5 or -6);
// nothing for another code or without the block.
std::optional<double> readPanDepth(std::span<const std::byte> bytes, std::span<const PTXStructureIndex::Entry> entries);

// The frame rate a timecode rate name starts with ("29.97 fps drop" gives
// 29.97); 24 without a name or when it does not start with a number.
double framesPerSecond(const std::optional<std::string>& rateName);

// The hours, minutes, seconds and frames of an "hh:mm:ss:ff" text in seconds;
// nothing when the text is not ASCII or does not hold four numbers.
std::optional<double> timecodeTextSeconds(std::span<const std::byte> text, double framesPerSecond);

}  // namespace PTXSessionHeader
