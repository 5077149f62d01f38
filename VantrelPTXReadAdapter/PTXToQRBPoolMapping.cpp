// Audio and video pool files of the Pro Tools import.
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"

#include <cmath>
#include <cstdio>

namespace PTXToQRBAdapter {

QRBPoolFile audioPoolFile(const PTXAudioPoolEntry& entry, const std::filesystem::path& audioFolder, bool oldestGeneration,
                          const PTXFileTest& exists) {
    QRBPoolFile file{.id = entry.id, .name = entry.name, .mediaKind = QRBMediaKind::audio};
    if (entry.lengthSamples) file.durationSamples = *entry.lengthSamples;
    // The format the session records: what a missing file is known by.
    if (entry.format) {
        file.channelsHint = entry.format->channels;
        file.sampleRateHint = entry.format->sampleRate;
        file.bitDepthHint = entry.format->bitDepth;
    }
    const std::string inFolder = (audioFolder / entry.name).string();
    // For the oldest generation the path is always the audio folder plus the entry name; neither
    // the disk nor a recorded absolute path is consulted.
    if (oldestGeneration) {
        file.path = inFolder;
        return file;
    }
    const auto folder = PlatformFileSystem::fileURL(audioFolder.string(), true);
    const auto resolved = entry.resolveURL(folder, exists);
    // An existing file wins, then the path the session recorded, then the audio folder. The last
    // two may name a missing file, so the entry still says where the audio was expected.
    if (exists(resolved))
        file.path = PlatformFileSystem::filePath(resolved);
    else if (entry.absolutePath)
        file.path = *entry.absolutePath;
    else
        file.path = inFolder;
    // The recorded path is kept separately only when the chosen path differs from it.
    if (entry.absolutePath && *entry.absolutePath != file.path) file.originalPath = entry.absolutePath;
    return file;
}

QRBPoolFile videoPoolFile(const PTXVideoFile& video, std::size_t position, const QRBSession& session) {
    char id[32];
    std::snprintf(id, sizeof id, "ptx:video:%06zu", position);
    QRBPoolFile file{.id = std::string(id),
                     .path = video.path.value_or(video.name),
                     .name = video.name,
                     .durationFrames = video.frameCount,
                     .mediaKind = QRBMediaKind::video};
    // Without a usable frame rate only durationFrames is known, and the check also prevents a
    // division by zero. For example, 100 frames at 30000/1001 and 48000 Hz give 160160 samples.
    if (session.frameRate && video.frameCount >= 1 && session.frameRate->num > 0 && session.frameRate->den > 0) {
        const double fps = static_cast<double>(session.frameRate->num) / static_cast<double>(session.frameRate->den);
        file.durationSamples = static_cast<std::int64_t>(
            std::round(static_cast<double>(video.frameCount) * static_cast<double>(session.sampleRate) / fps));
    }
    return file;
}

// Regions whose file index lies outside the pool get no entry, so a lookup has to allow for a
// missing region. If a region index repeats, the last one counts.
RegionValues poolEntryByRegion(std::span<const PTXRegion> regions, std::span<const PTXAudioPoolEntry> pool) {
    RegionValues table;
    table.reserve(regions.size());
    for (const PTXRegion& region : regions)
        if (region.fileIndex >= 0 && region.fileIndex < static_cast<std::int64_t>(pool.size()))
            table[region.index] = region.fileIndex;
    return table;
}

// Keeps the pool's order, so the values from poolEntryByRegion index this list as well.
std::vector<std::string> poolIDs(std::span<const PTXAudioPoolEntry> pool) {
    std::vector<std::string> ids;
    ids.reserve(pool.size());
    for (const PTXAudioPoolEntry& entry : pool) ids.push_back(entry.id);
    return ids;
}

}  // namespace PTXToQRBAdapter
