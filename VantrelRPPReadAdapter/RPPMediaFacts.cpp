#include "VantrelRPPReadAdapter/RPPMediaFacts.h"

#include "VantrelRPPReadAdapter/detail/RPPMediaPaths.h"

#include "VantrelCore/Platform/PortableFilePath.h"

using namespace RPPAdapterDetail;

RPPMediaFacts::Facts& RPPMediaFacts::factsOf(std::string_view sourceFile) {
    // The steps of one item ask for its file several times in a row.
    if (lastLookedAt != nullptr && lastLookedAt->first == sourceFile) return lastLookedAt->second;
    auto found = bySourceFile.find(sourceFile);
    if (found == bySourceFile.end()) {
        found = bySourceFile.emplace(std::string(sourceFile), Facts{.resolved = resolveMediaPath(sourceFile, projectFolder)})
                    .first;
    }
    lastLookedAt = &*found;
    return found->second;
}

const std::string& RPPMediaFacts::resolvedPath(std::string_view sourceFile) {
    return factsOf(sourceFile).resolved;
}

bool RPPMediaFacts::existsOnDisk(Facts& facts) {
    if (!facts.existsLooked) {
        facts.exists = availability.exists(facts.resolved);
        facts.existsLooked = true;
    }
    return facts.exists;
}

std::optional<AudioFileInfo> RPPMediaFacts::audioInfo(std::string_view sourceFile) {
    return availability.audioInfo(factsOf(sourceFile).resolved);
}

std::optional<std::int64_t> RPPMediaFacts::channelCount(std::string_view sourceFile) {
    Facts& facts = factsOf(sourceFile);
    if (!facts.channelsLooked) {
        if (sourceFile.empty()) {
            facts.channels.reset();
        } else if (const auto& info = audioInfo(sourceFile)) {
            facts.channels = info->channels >= 1 ? std::optional<std::int64_t>(info->channels) : std::nullopt;
        } else if (existsOnDisk(facts)) {
            // Compressed media (MP3, M4A, FLAC...) has no header the probe reads: ask the media tool.
            facts.channels = mediaToolChannelCount(facts.resolved);
        } else {
            facts.channels.reset();
        }
        facts.channelsLooked = true;
    }
    return facts.channels;
}


RPPMediaFacts::Names RPPMediaFacts::names(std::string_view sourceFile) {
    Facts& facts = factsOf(sourceFile);
    if (facts.poolIdentity.empty()) facts.poolIdentity = "rpp:path:" + PortableFilePath::normalize(facts.resolved);
    std::string fileName = PortableFilePath::lastComponent(sourceFile);
    std::string stem = PortableFilePath::fileStem(fileName);
    return Names{.fileName = std::move(fileName), .fileStem = std::move(stem), .poolIdentity = facts.poolIdentity};
}
