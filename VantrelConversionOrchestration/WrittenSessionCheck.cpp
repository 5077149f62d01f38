#include "VantrelConversionOrchestration/WrittenSessionCheck.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

namespace {

constexpr std::size_t kNamed = 5;

// The file name without its folder, its extension and a channel suffix of a
// split file (".L", ".R", ...), lower-cased: a target that converts or merges
// a file keeps that much of its name.
std::string fileKey(const std::string& path) {
    std::string name = path;
    if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
    if (const auto dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name = name.substr(0, dot);
    static const char* const kChannels[] = {".l", ".r", ".c", ".ls", ".rs", ".lfe", ".lss", ".rss", ".lsr", ".rsr"};
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* suffix : kChannels)
        if (name.size() > std::string(suffix).size() && name.ends_with(suffix)) {
            name.resize(name.size() - std::string(suffix).size());
            break;
        }
    return name;
}

std::string seconds(std::int64_t samples, std::int64_t rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", rate > 0 ? static_cast<double>(samples) / static_cast<double>(rate) : 0.0);
    return text;
}

bool inActivePlaylist(const QRBTrack& track, const QRBNestedClip& clip) {
    if (!clip.playlistName || clip.playlistName->empty() || !track.playlistOrder || !track.activePlaylistIndex)
        return true;
    const auto index = *track.activePlaylistIndex;
    if (index < 0 || index >= static_cast<std::int64_t>(track.playlistOrder->size())) return true;
    return (*track.playlistOrder)[static_cast<std::size_t>(index)] == *clip.playlistName;
}

// Positions of the written session on the source's sample rate.
std::int64_t onSourceRate(std::int64_t position, std::int64_t writtenRate, std::int64_t sourceRate) {
    if (writtenRate <= 0 || writtenRate == sourceRate) return position;
    return static_cast<std::int64_t>(std::llround(static_cast<double>(position) * static_cast<double>(sourceRate) /
                                                  static_cast<double>(writtenRate)));
}

bool near(const std::multiset<std::int64_t>& positions, std::int64_t position, std::int64_t tolerance) {
    const auto at = positions.lower_bound(position - tolerance);
    return at != positions.end() && *at <= position + tolerance;
}

void named(std::vector<std::string>& out, const std::vector<std::string>& lines, const std::string& counted) {
    for (std::size_t i = 0; i < lines.size() && i < kNamed; ++i) out.push_back(lines[i]);
    if (lines.size() > kNamed)
        out.push_back(std::to_string(lines.size() - kNamed) + " more " + counted + " (" + std::to_string(lines.size()) +
                      " in all).");
}

}  // namespace

namespace WrittenSessionCheck {

std::vector<std::string> differences(const QRBSession& source, const QRBSession& written) {
    const std::int64_t tolerance = written.sampleRate == source.sampleRate ? 1 : 2;
    std::map<std::string, const QRBPoolFile*> sourceFiles;
    for (const auto& file : source.poolFiles)
        if (file.id) sourceFiles[*file.id] = &file;
    std::set<std::string> writtenFiles;
    for (const auto& file : written.poolFiles) writtenFiles.insert(fileKey(file.path.empty() ? file.name.value_or("") : file.path));

    // Clips the source already plays without a file stay so.
    std::multiset<std::int64_t> sourceStartsWithoutFile;
    for (const auto& track : source.tracks)
        for (const auto& clip : track.clips)
            if (!clip.sourcePoolID) sourceStartsWithoutFile.insert(clip.start);
    std::multiset<std::int64_t> writtenStarts;
    std::size_t withoutFile = 0;
    for (const auto& track : written.tracks)
        for (const auto& clip : track.clips) {
            const auto start = onSourceRate(clip.start, written.sampleRate, source.sampleRate);
            writtenStarts.insert(start);
            if (!clip.sourcePoolID && !near(sourceStartsWithoutFile, start, tolerance)) ++withoutFile;
        }

    std::vector<std::string> out;
    std::vector<std::string> missingClips;
    std::set<std::string> playedFiles;  // by key, with a name to show
    std::map<std::string, std::string> shownName;
    for (const auto& track : source.tracks)
        for (const auto& clip : track.clips) {
            if (!inActivePlaylist(track, clip)) continue;
            std::string file;
            if (clip.sourcePoolID)
                if (const auto found = sourceFiles.find(*clip.sourcePoolID); found != sourceFiles.end()) {
                    const auto& path = found->second->path;
                    const auto key = fileKey(path.empty() ? found->second->name.value_or("") : path);
                    if (!key.empty()) {
                        playedFiles.insert(key);
                        const auto slash = path.find_last_of("/\\");
                        shownName.emplace(key, slash == std::string::npos ? path : path.substr(slash + 1));
                        file = shownName[key];
                    }
                }
            if (!near(writtenStarts, clip.start, tolerance))
                missingClips.push_back("The written session, read back, has no clip at " + seconds(clip.start, source.sampleRate) +
                                       " where track '" + track.name + "' plays clip '" + clip.name.value_or(file) + "'" +
                                       (file.empty() ? std::string() : " of '" + file + "'") + ".");
        }
    named(out, missingClips, "clips of the source are not in the written session");
    if (withoutFile > 0)
        out.push_back(std::to_string(withoutFile) +
                      " clip(s) of the written session, read back, play no media file of its pool.");
    std::vector<std::string> missingFiles;
    for (const auto& key : playedFiles)
        if (!writtenFiles.contains(key))
            missingFiles.push_back("The media file '" + shownName[key] +
                                   "' that the source's clips play is not in the written session's pool, read back.");
    named(out, missingFiles, "media files are not in the written session's pool");

    std::multiset<std::int64_t> writtenMarkers;
    for (const auto& marker : written.markers) writtenMarkers.insert(onSourceRate(marker.position, written.sampleRate, source.sampleRate));
    std::vector<std::string> missingMarkers;
    for (const auto& marker : source.markers)
        if (!near(writtenMarkers, marker.position, tolerance))
            missingMarkers.push_back("The marker '" + marker.name + "' at " + seconds(marker.position, source.sampleRate) +
                                     " is not in the written session, read back.");
    named(out, missingMarkers, "markers are not in the written session");
    return out;
}

}  // namespace WrittenSessionCheck
