#pragma once

#include "VantrelSteinbergRead/CPRTrackVersions.h"

#include "VantrelCore/Model/QRBMIDI.h"
#include "VantrelCore/Model/QRBNestedClip.h"
#include "VantrelCore/Model/QRBTrack.h"
#include "VantrelCore/Model/QRBVideoClip.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The Track Versions and MIDI lanes of the tracks of one import, under identities made
// up from the track name, and the clips of each. One registry is shared by the audio,
// MIDI and video passes of an import; at the end it writes each track's alternatives.
class SteinbergToQRBAlternativesAdapter {
public:
    enum class PayloadKind : std::uint8_t { audio = 0, midi = 1, video = 2 };

    struct Registry {
        std::vector<QRBAlternativeIdentity> identities;
        PayloadKind payloadKind = PayloadKind::audio;
        std::int64_t activeIndex = 0;
        std::optional<std::string> activeIdentityID;
        std::map<std::string, std::string> laneMap;  // playlist or lane name -> identity id
    };

    // Identities "<track>/v<i>" per version; the first active version plays (the first
    // version when none is). `pairs` map display names to identity ids (first wins).
    void registerTrackVersions(const std::string& trackName, const std::vector<CPRTrackVersionModel>& versions,
                               PayloadKind kind, const std::vector<std::pair<std::string, std::string>>& pairs);
    // Identities "<track>/lane<index>" of a MIDI track with two or more lanes; nothing
    // when fewer lanes or no lane has the active index.
    void registerLanes(const std::string& trackName, const std::vector<std::pair<std::int64_t, std::string>>& lanes,
                       std::int64_t activeLane);

    // The identity a clip belongs to: the active one without a key, else the key's.
    std::optional<std::string> identityID(const std::string& trackName, const std::optional<std::string>& key) const;

    void addAudioClip(QRBNestedClip clip, const std::string& trackName, const std::optional<std::string>& key);
    void addMIDIClip(QRBMIDIClip clip, const std::string& trackName, const std::optional<std::string>& key);
    void addVideoClip(QRBVideoClip clip, const std::string& trackName, const std::optional<std::string>& key);

    // Sets the track's alternatives when the registry knows its name.
    void applyAlternatives(QRBTrack& track) const;

    bool knows(const std::string& trackName) const { return registries_.contains(trackName); }
    const Registry* registry(const std::string& trackName) const;

private:
    std::map<std::string, Registry> registries_;
    std::map<std::string, std::vector<QRBNestedClip>> audioClipsByIdentity_;
    std::map<std::string, std::vector<QRBMIDIClip>> midiClipsByIdentity_;
    std::map<std::string, std::vector<QRBVideoClip>> videoClipsByIdentity_;
};
