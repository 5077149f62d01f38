// The creator record and the session header of a loaded session, and the
// settings of the oldest generation, whose blocks have layouts of their own.
#include "VantrelPTXRead/ContainerAReader.h"

#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/detail/PTXBytes.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace bytes = detail::PTXBytes;

// Creator record and session header -------------------------------------------

void ContainerAReader::readCreatorInfo() {
    // The current record is handed over by move and the returned one takes its place, so don't
    // keep references into its old contents across this call.
    creator_ = PTXSessionHeader::readCreatorInfo(sessionBytes_, entries(), std::move(creator_));
}

// Wraps the one block header already in hand as an index entry, so this path does not ask for
// `entries()` as `readCreatorInfo` does.
void ContainerAReader::parseCreatorInfo(const BlockHeader& record) {
    const PTXStructureIndex::Entry entry{record.offset,       record.blockType,   static_cast<std::int64_t>(record.size),
                                        record.contentType, record.payloadStart, record.end};
    creator_ = PTXSessionHeader::parseCreatorInfo(sessionBytes_, entry, std::move(creator_));
}

// Passes `creator_.version` on to the settings reader, so the creator record has to be read before
// this runs. Diagnostics gather in a local list and are passed on in the order they were found.
void ContainerAReader::parseSessionHeader() {
    std::vector<Diagnostic> found;
    settings_ = PTXSessionHeader::readSettings(sessionBytes_, entries(), creator_.version, std::move(settings_), found);
    for (auto& diagnostic : found) noteDiagnostic(std::move(diagnostic));
}

std::optional<double> ContainerAReader::readPanDepth() const {
    return PTXSessionHeader::readPanDepth(sessionBytes_, entries());
}

// Oldest generation -----------------------------------------------------------

const std::map<int, std::string>& ContainerAReader::oldestTimecodeRates() {
    // The codes do not follow the rates: 5 is 30 fps drop while plain 30 fps is 7. A code without
    // an entry makes `readSessionTimecode` return false.
    static const std::map<int, std::string> rates{
        {0, "23.976 fps"}, {1, "24 fps"},       {2, "25 fps"},        {3, "29.97 fps"},       {4, "29.97 fps drop"},
        {5, "30 fps drop"}, {6, "47.952 fps"},  {7, "30 fps"},        {8, "48 fps"},          {9, "50 fps"},
        {10, "59.94 fps"}, {11, "59.94 fps drop"}, {12, "60 fps"},    {13, "60 fps drop"},    {14, "100 fps"},
        {15, "119.88 fps"}, {16, "119.88 fps drop"}, {17, "120 fps"}, {18, "120 fps drop"},
    };
    return rates;
}

// Returns false for any other generation, or when a block does not have the expected form. The
// audio and clock checks all come before the first write to `settings_`, so a failure there leaves
// earlier settings as they were.
bool ContainerAReader::readSessionTimecode() {
    if (detectGenerationLayout() != GenerationLayout::oldest0002) return false;
    const auto& data = sessionBytes_;
    const auto audio = singleEntry(PTXContentType::audioSettings);
    if (!audio || audio->end < audio->payloadStart + 10 || !bytes::spans(data, audio->payloadStart, audio->end - audio->payloadStart))
        return false;
    const int code = bytes::u8(data, audio->payloadStart + 1, "bit depth code");
    const auto rate = bytes::u32(data, audio->payloadStart + 2, "sample rate");
    const int isFloat = bytes::u8(data, audio->end - 7, "float flag");
    const int depth = bytes::u8(data, audio->end - 5, "bit depth");
    // The depth near the block's end must agree with the code near its start: code 24 needs depth
    // 24, but with the float flag set it needs 32.
    if ((code != 16 && code != 24 && code != 32) || rate < 8000 || rate > 384000 || isFloat > 1 ||
        depth != (isFloat == 1 ? 32 : code))
        return false;

    const auto clock = singleEntry(PTXContentType::clockSettings);
    if (!clock) return false;
    const auto P = clock->payloadStart;
    const auto length = clock->end - P;
    // The 40-byte form ends exactly with the 11-byte text at 29; the 25-byte form has no text and
    // returns early below.
    if ((length != 40 && length != 25) || !bytes::spans(data, P, length)) return false;
    const auto name = oldestTimecodeRates().find(bytes::u8(data, P, "timecode rate code"));
    if (name == oldestTimecodeRates().end()) return false;

    settings_.sampleRate = rate;
    settings_.bitDepth = depth;
    settings_.timecodeRateName = name->second;
    settings_.sessionStartSeconds.reset();
    settings_.sessionLengthSeconds.reset();
    // Start frames are divided by a whole rate: 23.976 rounds to 24, so 86,400 frames give 3600
    // seconds. A count of zero leaves the start empty.
    const double fps = std::round(PTXSessionHeader::framesPerSecond(settings_.timecodeRateName));
    const auto frames = bytes::u32(data, P + 9, "session start frames");
    if (frames != 0 && fps > 0) settings_.sessionStartSeconds = frames / fps;
    if (length == 25) return true;
    // The text reads "24:00:00:00" in every later session whatever the start
    // (one of them starts at one hour by its frame count): it is the session's
    // length, not a second start.
    const auto text = bytes::take(data, P + 29, 11, "session length text");
    // Text with a non-ASCII byte counts as no length and still succeeds, while ASCII text that
    // does not parse makes the result false.
    if (std::any_of(text.begin(), text.end(), [](std::byte b) { return std::to_integer<int>(b) > 0x7F; })) return true;
    const auto seconds = PTXSessionHeader::timecodeTextSeconds(text, fps);
    if (!seconds) return false;
    if (*seconds > 0) settings_.sessionLengthSeconds = *seconds;
    return true;
}
