/*
 * Collects the alternative versions or lanes of each track together with their clips, then writes
 * them into the finished track. A track must be registered before its clips are added, because a
 * clip is filed under an identity id looked up in the track's registry and is dropped when none is
 * found. Clips live in maps apart from the registries, joined to them by that id alone. Applying
 * the alternatives copies from both and changes neither, so it belongs after the last clip.
 */
#include "VantrelSteinbergReadAdapter/SteinbergToQRBAlternativesAdapter.h"

#include <algorithm>

void SteinbergToQRBAlternativesAdapter::registerTrackVersions(const std::string& trackName,
                                                              const std::vector<CPRTrackVersionModel>& versions,
                                                              PayloadKind kind,
                                                              const std::vector<std::pair<std::string, std::string>>& pairs) {
    Registry registry{.payloadKind = kind};
    // Ids use the position and not the version's own number, which is kept as the source token:
    // the second version of "Lead" becomes "Lead/v1".
    for (std::size_t i = 0; i < versions.size(); ++i)
        registry.identities.push_back({.id = trackName + "/v" + std::to_string(i),
                                       .name = versions[i].name,
                                       .origin = QRBIdentityOrigin::synthesized,
                                       .sourceToken = std::to_string(versions[i].versionID)});
    const auto active = std::find_if(versions.begin(), versions.end(), [](const auto& v) { return v.isEmpty; });
    registry.activeIndex = active == versions.end() ? 0 : active - versions.begin();
    for (const auto& [label, id] : pairs) registry.laneMap.emplace(label, id);
    // With no versions the index is 0 but there is no identity to point at; the active id then
    // stays unset, and clips added without a key are dropped.
    if (registry.activeIndex < static_cast<std::int64_t>(registry.identities.size()))
        registry.activeIdentityID = registry.identities[static_cast<std::size_t>(registry.activeIndex)].id;
    // Registering a name again replaces its registry, while clips already filed under its ids stay
    // in the clip maps.
    registries_[trackName] = std::move(registry);
}

void SteinbergToQRBAlternativesAdapter::registerLanes(const std::string& trackName,
                                                      const std::vector<std::pair<std::int64_t, std::string>>& lanes,
                                                      std::int64_t activeLane) {
    if (lanes.size() < 2) return;
    const auto active = std::find_if(lanes.begin(), lanes.end(), [&](const auto& lane) { return lane.first == activeLane; });
    // Both early returns leave a registry made earlier for this track as it was.
    if (active == lanes.end()) return;
    // The active index is a position in the list, not a lane number: with lanes 3 and 7 and active
    // lane 7 it is 1, while the id ends in "/lane7".
    Registry registry{.payloadKind = PayloadKind::midi, .activeIndex = active - lanes.begin()};
    for (const auto& [index, name] : lanes) {
        const auto id = trackName + "/lane" + std::to_string(index);
        registry.identities.push_back(
            {.id = id, .name = name, .origin = QRBIdentityOrigin::synthesized, .sourceToken = std::to_string(index)});
        // When two lanes share a name, emplace keeps the first, so clips keyed by that name all go
        // to the first lane.
        registry.laneMap.emplace(name, id);
    }
    registry.activeIdentityID = registry.identities[static_cast<std::size_t>(registry.activeIndex)].id;
    registries_[trackName] = std::move(registry);
}

// The pointer outlasts registrations of other tracks, since std::map does not move its nodes;
// registering the same track again changes what it points at.
const SteinbergToQRBAlternativesAdapter::Registry* SteinbergToQRBAlternativesAdapter::registry(const std::string& trackName) const {
    const auto found = registries_.find(trackName);
    return found == registries_.end() ? nullptr : &found->second;
}

std::optional<std::string> SteinbergToQRBAlternativesAdapter::identityID(const std::string& trackName,
                                                                         const std::optional<std::string>& key) const {
    const auto* found = registry(trackName);
    if (!found) return std::nullopt;
    // A missing key means the active identity, but a key that is present and unknown gives none:
    // it does not fall back to the active one.
    if (!key) return found->activeIdentityID;
    const auto lane = found->laneMap.find(*key);
    if (lane == found->laneMap.end()) return std::nullopt;
    return lane->second;
}

void SteinbergToQRBAlternativesAdapter::addAudioClip(QRBNestedClip clip, const std::string& trackName,
                                                     const std::optional<std::string>& key) {
    if (const auto id = identityID(trackName, key)) audioClipsByIdentity_[*id].push_back(std::move(clip));
}
void SteinbergToQRBAlternativesAdapter::addMIDIClip(QRBMIDIClip clip, const std::string& trackName,
                                                    const std::optional<std::string>& key) {
    if (const auto id = identityID(trackName, key)) midiClipsByIdentity_[*id].push_back(std::move(clip));
}
void SteinbergToQRBAlternativesAdapter::addVideoClip(QRBVideoClip clip, const std::string& trackName,
                                                     const std::optional<std::string>& key) {
    if (const auto id = identityID(trackName, key)) videoClipsByIdentity_[*id].push_back(std::move(clip));
}

namespace {

template <class Clip>
std::vector<QRBAlternativePayload<Clip>> payloads(const std::vector<QRBAlternativeIdentity>& identities,
                                                  const std::map<std::string, std::vector<Clip>>& clips) {
    std::vector<QRBAlternativePayload<Clip>> result;
    // Each identity gets a payload, empty if it has no clips, in registry order, so that the
    // payloads line up with the identities and the active index.
    for (const auto& identity : identities) {
        const auto found = clips.find(identity.id);
        result.push_back({identity.id, found == clips.end() ? std::vector<Clip>{} : found->second});
    }
    return result;
}

}  // namespace

void SteinbergToQRBAlternativesAdapter::applyAlternatives(QRBTrack& track) const {
    // The track is found by name, so it must still carry the name it was registered under.
    const auto* found = registry(track.name);
    if (!found) return;
    QRBTrackAlternatives alternatives{.identities = found->identities,
                                      .playback = QRBAlternativePlayback::single(found->activeIndex)};
    // Only the list of the registered kind is written; clips of another kind filed under the same
    // ids are not passed on.
    switch (found->payloadKind) {
        case PayloadKind::audio: alternatives.audio = payloads(found->identities, audioClipsByIdentity_); break;
        case PayloadKind::midi: alternatives.midi = payloads(found->identities, midiClipsByIdentity_); break;
        case PayloadKind::video: alternatives.video = payloads(found->identities, videoClipsByIdentity_); break;
    }
    track.alternatives = std::move(alternatives);
}
