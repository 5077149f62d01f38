/*
 * Works out the base names for the regions of a playlist's clips and picks the suffix of a channel
 * row. derivativeBaseNames goes through the clips twice: the first pass counts how often a name
 * occurs and the second hands the names out, because whether the first clip of a name takes a
 * number depends on the clips after it. Clips without a name fall back on their source file
 * through the small path helpers.
 */
#include "VantrelPTXWrite/Session/PTXClipOperations.h"

#include "VantrelCore/Model/QRBMediaClassifier.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

namespace {

std::string lastComponent(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file name without its extension when the extension is a media one.
std::string withoutMediaExtension(const std::string& fileName) {
    const auto dot = fileName.find_last_of('.');
    if (dot == std::string::npos) return fileName;
    std::string extension = fileName.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return QRBMediaClassifier::mediaExtensions().contains(extension) ? fileName.substr(0, dot) : fileName;
}

std::string twoDigits(std::int64_t n) {
    char text[24];
    std::snprintf(text, sizeof text, "%02lld", static_cast<long long>(n));
    return text;
}

std::string derivativeBaseName(const PTXClipSpec& clip, bool repeated, std::map<std::string, std::int64_t>& running) {
    // The caller sets `repeated` only for a clip that has a name, which the dereference needs. The
    // counter starts at 0 and is raised before use, so the numbers begin at "-01".
    if (repeated) return *clip.name + "-" + twoDigits(++running[*clip.name]);
    if (clip.name) return *clip.name;
    return withoutMediaExtension(lastComponent(clip.sourceFile)) + "-01";
}

}  // namespace

namespace PTXClipOperations {

std::vector<std::string> derivativeBaseNames(const std::vector<PTXClipSpec>& clips) {
    // A clip that names its row is one row of a clip; its rows agree on name, start and end.
    using Placement = std::tuple<std::string, std::int64_t, std::int64_t>;
    const auto placementOf = [](const PTXClipSpec& clip) { return Placement{*clip.name, clip.start, clip.end}; };
    std::map<std::string, std::int64_t> occurrences;
    std::set<Placement> counted;
    for (const auto& clip : clips)
        if (clip.name && (!clip.targetLane || counted.insert(placementOf(clip)).second)) ++occurrences[*clip.name];
    std::vector<std::string> baseNames;
    std::map<std::string, std::int64_t> running;
    // Two lane rows "Take" from 0 to 100 and another "Take" from 200 to 300 count as two
    // occurrences; they get "Take-01", "Take-01" and "Take-02".
    std::map<Placement, std::string> rowGroups;
    for (const auto& clip : clips) {
        if (clip.targetLane && clip.name)
            if (const auto found = rowGroups.find(placementOf(clip)); found != rowGroups.end()) {
                baseNames.push_back(found->second);
                continue;
            }
        const bool repeated = clip.name && occurrences[*clip.name] >= 2;
        baseNames.push_back(derivativeBaseName(clip, repeated, running));
        if (clip.targetLane && clip.name) rowGroups.emplace(placementOf(clip), baseNames.back());
    }
    return baseNames;
}

const std::string& channelSuffix(const std::vector<std::string>& suffixes, std::int64_t channel) {
    assert(!suffixes.empty());
    // With two suffixes, channel 5 takes index 1. The result refers into `suffixes`, which must
    // outlive it.
    return suffixes[static_cast<std::size_t>(std::min<std::int64_t>(channel, static_cast<std::int64_t>(suffixes.size()) - 1))];
}

}  // namespace PTXClipOperations
