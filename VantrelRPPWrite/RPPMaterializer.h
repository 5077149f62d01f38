#pragma once

#include "VantrelCore/Model/ConversionOptions.h"
#include "VantrelCore/Model/QRBSession.h"
#include "VantrelRPPWrite/MediaFileServices.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class ConversionCancellationToken;

// One REAPER conversion: the document and where and how to write it.
struct RPPMaterializerRequest {
    const QRBSession* session = nullptr;  // read only; outlives the call
    std::filesystem::path outputURL;  // the .rpp file to create or replace
    ConversionOptions options;
    std::optional<std::filesystem::path> audioDir;   // the source's audio folder
    std::optional<std::filesystem::path> outputDir;  // the folder of the .rpp file
    // Pool-file identifier to the media location that replaces the pool path.
    std::map<std::string, std::string> mediaPathOverrides{};
    std::set<std::string> trackSelection{};  // empty: every track
    std::optional<std::pair<std::int64_t, std::int64_t>> referenceRange{};
    std::optional<double> timelineStartSeconds{};
    std::function<void(std::string_view)> mergeProgress{};
    const ConversionCancellationToken* cancellation = nullptr;
};

struct RPPMaterializerResult {
    std::vector<std::string> notes;  // what the project could not carry, for the conversion report
    // The media files the render wrote beside the project (copied, merged,
    // extracted), in the order written.
    std::vector<std::filesystem::path> writtenMedia{};
};

// Renders the project (placing, copying and merging its media) and writes it
// durably: the file is complete or untouched, never half-written. Throws the
// render's errors (cancellation, RPPMIDIWindowError) and the write's; nothing
// is written then.
RPPMaterializerResult materializeRPP(const RPPMaterializerRequest& request,
                                     const MediaFileServices& fileServices = MediaFileServices::platform());
