/*
 * Projects the video tracks of a model into track entries, clips and Track Version records. Each
 * track first gets a unique document name, then its versions are sorted into the playing one and
 * those set aside, and last its events become clips. The caller's media and alternatives adapters
 * are filled along the way. An event without a source is kept and noted, but a time outside the
 * integer range throws and ends the whole projection.
 */
#include "VantrelSteinbergReadAdapter/SteinbergToQRBVideoAdapter.h"

#include "VantrelSteinbergReadAdapter/SteinbergToQRBAudioAdapter.h"
#include "VantrelSteinbergReadAdapter/SteinbergToQRBFolderAdapter.h"
#include "VantrelSteinbergReadAdapter/detail/SteinbergImportNumbers.h"

#include "VantrelCore/Platform/PortableFilePath.h"

#include <algorithm>

namespace SteinbergToQRBVideoAdapter {

namespace {

std::int64_t requireValue(double product, const char* label) {
    if (const auto value = SteinbergImportNumbers::rounded(product)) return *value;
    throw CPRError(CPRError::Kind::malformed, std::string("Video ") + label + " exceeds QRB integer range");
}

// Keeps the track name from appearing twice. For a track "Cut", the label "Cut v2" stays and "v2"
// becomes "Cut v2". The space is part of the test, so "Cutaway" becomes "Cut Cutaway".
std::string displayName(const std::string& trackName, const CPRTrackVersionModel& version) {
    const auto label = SteinbergToQRBAudioAdapter::versionLabel(version);
    if (label == trackName || label.rfind(trackName + " ", 0) == 0) return label;
    return trackName + " " + label;
}

}  // namespace

Projection projectVideo(const CPRProjectModel& model, double rate, const QRBFrameRate& frameRate,
                        std::set<std::string>& usedTrackNames, SteinbergToQRBMediaAdapter& media,
                        SteinbergToQRBAlternativesAdapter& alternatives) {
    Projection out;
    // The floor of 1 keeps a nominal rate of zero from turning every frame position into 0.
    const double fps = std::max(1.0, QRBFrameRate::nominalFPS(frameRate.num, frameRate.den));
    for (const auto& track : model.tracks) {
        if (track.kind != "Video") continue;
        // The unique name is the key of every map filled below, so it is settled first. Tracks of
        // other kinds are passed over before they can take a name here.
        const auto name = SteinbergToQRBFolderAdapter::uniqueTrackName(track.name, usedTrackNames);
        out.trackEntries.emplace_back(name, QRBReadTrackInfo{.type = "Video", .isTickBased = false,
                                                             .timebaseMode = QRBTimebaseMode{QRBTimebaseMode::time}});
        out.tracksByName[name] = track;
        out.nameByPosition[track.objectStart] = name;

        const auto& versions = track.trackVersions;
        // Points into the model's own version lists, which outlive this loop, so no events are
        // copied.
        std::vector<std::pair<std::string, const std::vector<CPRVideoEventModel>*>> setAside;
        if (versions.size() > 1) {
            const auto active = std::count_if(versions.begin(), versions.end(), [](const auto& v) { return v.isEmpty; });
            // The version that plays keeps its events on the track: its body is empty. A
            // file with none (or several) empty plays the first empty one, else the first
            // version, and says so.
            auto first = std::find_if(versions.begin(), versions.end(), [](const auto& v) { return v.isEmpty; });
            if (active != 1)
                out.notes.push_back("Video track '" + name + "' has " + std::to_string(active) +
                                    " active Track Versions; the " + (first == versions.end() ? "first version" : "first active version") +
                                    " plays");
            if (first == versions.end()) first = versions.begin();
            const auto activeIndex = first - versions.begin();
            out.activeVersionIndex[name] = activeIndex;
            std::vector<std::string> names;
            for (std::size_t i = 0; i < versions.size(); ++i) {
                // Names are collected for every version, the playing one included, so
                // activeVersionIndex also indexes versionNames.
                names.push_back(displayName(name, versions[i]));
                if (static_cast<std::int64_t>(i) == activeIndex) continue;
                out.trackByVersionName[names.back()] = name;
                setAside.emplace_back(names.back(), &versions[i].videoEvents);
            }
            out.versionNames[name] = std::move(names);
        }
        if (!CPRTrackVersions::alternativeVersions(versions).empty()) {
            std::vector<std::pair<std::string, std::string>> pairs;
            // The number in "/v" is the index in the full version list, so empty versions leave
            // gaps: with the first of three empty, the others get /v1 and /v2. The names come from
            // displayName, as the playlist names of the clips do, so the two agree.
            for (std::size_t i = 0; i < versions.size(); ++i)
                if (!versions[i].isEmpty) pairs.emplace_back(displayName(name, versions[i]), name + "/v" + std::to_string(i));
            alternatives.registerTrackVersions(name, versions, SteinbergToQRBAlternativesAdapter::PayloadKind::video, pairs);
        }

        // Turns one event into a clip; the playlist is unset for events that lie on the track
        // itself.
        const auto place = [&](const CPRVideoEventModel& event, const std::optional<std::string>& playlist) {
            if (event.path.empty()) {
                // An event whose source was not resolved is carried as offline media.
                out.notes.push_back("Video event on '" + name + "' has no resolved source; it is carried without media");
            }
            QRBVideoClip clip{.trackName = name, .sourceFile = PortableFilePath::lastComponent(event.path),
                              .sourcePoolID = media.registerVideoSource(event.path, event.runtimeID, true)};
            // Samples and frames are each worked out from the event's seconds, not from one
            // another, so one rounding does not feed the next. At 48000 Hz and 25 fps, a start of
            // 2 seconds gives sample 96000 and frame 50.
            clip.timelineStartSamples = requireValue(rate * event.start, "timeline start");
            clip.durationSamples = requireValue(rate * event.length, "duration");
            clip.sourceInSamples = requireValue(rate * event.offset, "source-in");
            clip.timelineStartFrames = requireValue(fps * event.start, "timeline frame");
            clip.sourceInFrames = requireValue(fps * event.offset, "source-in frame");
            clip.durationFrames = requireValue(fps * event.length, "duration frame");
            clip.playlistName = playlist;
            if (!event.path.empty()) clip.absolutePath = event.path;
            // Has to run before the clip is moved into the output on the next line.
            alternatives.addVideoClip(clip, name, playlist);
            out.videoClips.push_back(std::move(clip));
        };
        // The track's own events come first, then those of the versions set aside, in version
        // order.
        for (const auto& event : track.videoEvents) place(event, std::nullopt);
        for (const auto& [display, events] : setAside)
            for (const auto& event : *events) place(event, display);
    }
    return out;
}

}  // namespace SteinbergToQRBVideoAdapter
