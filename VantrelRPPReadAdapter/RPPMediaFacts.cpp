#include "VantrelRPPReadAdapter/RPPMediaFacts.h"

#include "VantrelRPPReadAdapter/detail/RPPMediaPaths.h"

#include "VantrelCore/Platform/PortableFilePath.h"

#include <algorithm>
#include <bit>

using namespace RPPAdapterDetail;

namespace {

constexpr std::string_view kIdentityPrefix = "rpp:path:";
constexpr std::size_t kTextBlockBytes = 256 * 1024;

std::size_t hashOf(std::string_view text) { return static_cast<std::size_t>(mediaPathHash(text)); }

}  // namespace

std::string_view RPPMediaFacts::TextStore::store(std::string_view first, std::string_view second) {
    const std::size_t size = first.size() + second.size();
    if (size > freeBytes) {
        const std::size_t blockBytes = std::max(size, kTextBlockBytes);
        blocks.push_back(std::make_unique_for_overwrite<char[]>(blockBytes));
        free = blocks.back().get();
        freeBytes = blockBytes;
    }
    char* at = free;
    std::copy(first.begin(), first.end(), at);
    std::copy(second.begin(), second.end(), at + first.size());
    free += size;
    freeBytes -= size;
    return {at, size};
}

void RPPMediaFacts::expectFiles(std::size_t count) {
    entries.reserve(count);
    if (slots.size() < 2 * count) {
        std::vector<std::uint32_t> grown(std::bit_ceil(std::max<std::size_t>(2 * count, 16)), 0);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            std::size_t slot = hashOf(entries[i].sourceFile) & (grown.size() - 1);
            while (grown[slot] != 0) slot = (slot + 1) & (grown.size() - 1);
            grown[slot] = static_cast<std::uint32_t>(i + 1);
        }
        slots = std::move(grown);
    }
}

RPPMediaFacts::File RPPMediaFacts::fileOf(std::string_view sourceFile) {
    const auto at = [](std::size_t entry) { return File{.entry = static_cast<std::uint32_t>(entry)}; };
    if (lastLookedAt < entries.size() && entries[lastLookedAt].sourceFile == sourceFile) return at(lastLookedAt);
    // Each path has one entry, so the entry after the last one found, when it
    // holds the path, is the path's: the steps after the first go over the items
    // in the order that first met their files, and find each there.
    if (lastLookedAt + 1 < entries.size() && entries[lastLookedAt + 1].sourceFile == sourceFile) return at(++lastLookedAt);
    if (2 * (entries.size() + 1) > slots.size()) expectFiles(std::max<std::size_t>(2 * entries.size(), 8));
    const std::size_t mask = slots.size() - 1;
    std::size_t slot = hashOf(sourceFile) & mask;
    for (; slots[slot] != 0; slot = (slot + 1) & mask) {
        if (entries[slots[slot] - 1].sourceFile == sourceFile) {
            lastLookedAt = slots[slot] - 1;
            return at(lastLookedAt);
        }
    }
    const std::size_t relativeAt = resolveMediaPathInto(resolving, sourceFile, projectFolder);
    const std::string_view prefixed = texts.store(kIdentityPrefix, resolving);
    entries.push_back(Facts{.sourceFile = texts.store(sourceFile),
                            .resolved = prefixed.substr(kIdentityPrefix.size()),
                            .relativeAt = relativeAt});
    slots[slot] = static_cast<std::uint32_t>(entries.size());
    lastLookedAt = entries.size() - 1;
    return at(lastLookedAt);
}

bool RPPMediaFacts::existsOnDisk(Facts& facts) {
    if (!facts.existsLooked) {
        facts.exists = availability.exists(facts.resolved);
        facts.existsLooked = true;
    }
    return facts.exists;
}

void RPPMediaFacts::keepHeader(Facts& facts, const std::optional<MediaAvailability::AudioFormat>& format) {
    if (format) {
        facts.headerSampleRate = format->sampleRate;
        facts.headerChannels = format->channels;
        facts.hasHeader = true;
    }
    facts.headerLooked = true;
}

bool RPPMediaFacts::readHeader(Facts& facts) {
    if (!facts.headerLooked) keepHeader(facts, availability.audioFormat(facts.resolved));
    return facts.hasHeader;
}

// The answers read ahead are those the files' own questions would get next:
// they are kept at once, and those questions then ask nothing of the availability.
void RPPMediaFacts::readHeadersAhead(std::span<const File> files, const ConversionCancellationToken* cancellation) {
    std::vector<std::string_view> paths;
    std::vector<std::uint32_t> asked;
    paths.reserve(files.size());
    asked.reserve(files.size());
    for (const File file : files) {
        const Facts& facts = entries[file.entry];
        if (facts.headerLooked) continue;
        paths.push_back(facts.resolved);
        asked.push_back(file.entry);
    }
    const std::vector<std::optional<MediaAvailability::AudioFormat>> formats =
        availability.readAudioFormatsAhead(paths, cancellation);
    for (std::size_t i = 0; i < asked.size(); ++i) keepHeader(entries[asked[i]], formats[i]);
}

std::optional<std::int64_t> RPPMediaFacts::sampleRate(File file) {
    Facts& facts = entries[file.entry];
    return readHeader(facts) ? std::optional<std::int64_t>(facts.headerSampleRate) : std::nullopt;
}

std::optional<std::int64_t> RPPMediaFacts::channelCount(File file) {
    Facts& facts = entries[file.entry];
    if (!facts.channelsLooked) {
        std::optional<std::int64_t> channels;
        if (facts.sourceFile.empty()) {
            channels.reset();
        } else if (readHeader(facts)) {
            channels = facts.headerChannels >= 1 ? std::optional<std::int64_t>(facts.headerChannels) : std::nullopt;
        } else if (existsOnDisk(facts)) {
            // Compressed media (MP3, M4A, FLAC...) has no header the probe reads: ask the media tool.
            channels = mediaToolChannelCount(std::string(facts.resolved));
        }
        facts.channels = channels.value_or(0);
        facts.hasChannels = channels.has_value();
        facts.channelsLooked = true;
    }
    return facts.hasChannels ? std::optional<std::int64_t>(facts.channels) : std::nullopt;
}


RPPMediaFacts::Names RPPMediaFacts::names(File file) {
    Facts& facts = entries[file.entry];
    if (!facts.namesMade) {
        std::string madeNormal;
        const std::string_view normalized =
            normalizedMediaPath(facts.resolved, facts.relativeAt, folderIsPlainNormal, madeNormal);
        // The resolved path is stored behind the prefix: a path normalising leaves
        // as it is has its identity there already.
        facts.poolIdentity = normalized == facts.resolved
                                 ? std::string_view(facts.resolved.data() - kIdentityPrefix.size(),
                                                    kIdentityPrefix.size() + facts.resolved.size())
                                 : texts.store(kIdentityPrefix, normalized);
        // The stored path's own last component where it can be, and the stem its
        // beginning where it is one, so that most files store no name at all.
        std::string madeName;
        std::string madeStem;
        const auto [fileName, stem] = PortableFilePath::lastComponentAndStem(facts.sourceFile, madeName, madeStem);
        const bool inPath = fileName.data() >= facts.sourceFile.data() &&
                            fileName.data() + fileName.size() <= facts.sourceFile.data() + facts.sourceFile.size();
        facts.fileName = inPath ? fileName : texts.store(fileName);
        facts.fileStem = facts.fileName.starts_with(stem) ? facts.fileName.substr(0, stem.size()) : texts.store(stem);
        facts.namesMade = true;
    }
    return Names{.fileName = facts.fileName, .fileStem = facts.fileStem, .poolIdentity = facts.poolIdentity};
}
