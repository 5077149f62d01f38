/*
 * Carries relinked paths into the session and converts its pan law and default colour mode.
 * setMediaPathOverride only records a path; pool files and video clips change when
 * applyMediaPathOverrides runs. Files are matched by id and video clips by sourcePoolID, so both
 * receive the same path.
 */
#include "VantrelCore/Model/QRBSession.h"

std::string_view rawText(QRBClipDefaultColorMode mode) {
    switch (mode) {
    case QRBClipDefaultColorMode::none: return "none";
    case QRBClipDefaultColorMode::trackColor: return "trackColor";
    }
    return "none";
}

std::optional<QRBClipDefaultColorMode> clipDefaultColorModeFromRawText(std::string_view text) {
    if (text == "none") return QRBClipDefaultColorMode::none;
    if (text == "trackColor") return QRBClipDefaultColorMode::trackColor;
    return std::nullopt;
}

std::optional<double> QRBSession::panDepthDB() const {
    // No pan law and equal power both read as nothing, so handing this result back to
    // setPanDepthDB turns equal power into no pan law.
    if (!panLaw) return std::nullopt;
    return panLaw->depth;
}

void QRBSession::setPanDepthDB(std::optional<double> depth) {
    if (depth) {
        panLaw = QRBSessionPanLaw::depthOf(*depth);
    } else {
        panLaw.reset();
    }
}

void QRBSession::setMediaPathOverride(const QRBMediaIdentity& identity, std::string path) {
    mediaPathOverrides.insert_or_assign(identity, std::move(path));
}

namespace {

// The override for a pool id; an absent or empty id never matches.
const std::string* overrideFor(const std::map<QRBMediaIdentity, std::string>& overrides,
                               const std::optional<std::string>& poolID) {
    if (!poolID) return nullptr;
    const auto identity = QRBMediaIdentity::make(*poolID);
    if (!identity) return nullptr;
    const auto found = overrides.find(*identity);
    // The pointer refers to the map's own entry and lasts only as long as that entry.
    return found == overrides.end() ? nullptr : &found->second;
}

void applyToVideoClip(const std::map<QRBMediaIdentity, std::string>& overrides, QRBVideoClip& clip) {
    if (const std::string* path = overrideFor(overrides, clip.sourcePoolID)) {
        clip.absolutePath = *path;
    }
}

}  // namespace

void QRBSession::applyMediaPathOverrides() {
    if (mediaPathOverrides.empty()) return;
    for (QRBPoolFile& file : poolFiles) {
        // The lookup uses the id, which stays unchanged, so a repeated call finds the same entry;
        // it also drops facts probed in between.
        if (const std::string* path = overrideFor(mediaPathOverrides, file.id)) {
            file.path = *path;
            file.availability = QRBMediaAvailability::online;
            // The probed facts belong to the old file.
            file.audioInfo.reset();
        }
    }
    for (QRBVideoClip& clip : videoClips) {
        applyToVideoClip(mediaPathOverrides, clip);
    }
    for (QRBTrack& track : tracks) {
        // Track alternatives hold their own video clips, which the session's list does not cover.
        if (!track.alternatives) continue;
        for (auto& payload : track.alternatives->video) {
            for (QRBVideoClip& clip : payload.clips) applyToVideoClip(mediaPathOverrides, clip);
        }
    }
}
