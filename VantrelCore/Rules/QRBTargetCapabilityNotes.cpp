/*
 * Turns what a target format cannot carry over from a session into sentences for the user, and
 * formats times as timecode. The note functions read the session without changing it and return an
 * empty list when there is nothing to report. Those that depend on the format upper-case the
 * target name before testing it, while the notes on missing media lengths and unknown frame rates
 * apply whatever the target is. The timebase notes first settle a track's effective mode, then
 * count the items that differ from it, and give at most one note per track.
 */
#include "VantrelCore/Rules/QRBTargetCapabilityNotes.h"

#include "VantrelCore/Platform/UnicodeText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>

namespace QRBTargetCapabilityNotes {
namespace {

// Compares exactly, so callers pass a target that is already upper-cased.
bool isOneOf(const std::string& target, std::initializer_list<std::string_view> words) {
    return std::ranges::find(words, std::string_view(target)) != words.end();
}

// The track's own mode; an inherited one is the project's, a missing one comes from the tick flag.
QRBTimebaseMode trackMode(const QRBTrack& track, QRBTimebaseMode projectMode) {
    if (!track.timebaseMode) return {track.isTickBased ? QRBTimebaseMode::beatsPositionOnly : QRBTimebaseMode::time};
    if (*track.timebaseMode == QRBTimebaseMode::inherit) return projectMode;
    return *track.timebaseMode;
}

// An item without a mode, or with an inherited one, follows its track and is no override. On a
// track in time mode, an item set to beatsPositionOnly is one, and an item set to time is not.
bool overrides(const std::optional<QRBTimebaseMode>& itemMode, QRBTimebaseMode mode) {
    return itemMode && *itemMode != QRBTimebaseMode::inherit && *itemMode != mode;
}

// Expects the resolved track mode from trackMode. Clips on playlists count as well as those on the
// track itself.
std::size_t overrideCount(const QRBTrack& track, QRBTimebaseMode mode) {
    std::size_t count = 0;
    auto countClip = [&](const QRBNestedClip& clip) {
        if (overrides(clip.timebaseMode, mode)) ++count;
        if (!clip.alternatives) return;
        const auto& takes = clip.alternatives->takes;
        for (std::size_t j = 0; j < takes.size(); ++j) {
            // The active take is skipped because the clip carrying it has been counted already. If
            // a clip and its three takes all override the mode and take 1 is active, the count is
            // 1 + 2 = 3. The index is compared as signed, so a negative activeTakeIndex matches no
            // take and all of them are checked.
            if (static_cast<std::int64_t>(j) != clip.alternatives->activeTakeIndex &&
                overrides(takes[j].clip.timebaseMode, mode)) {
                ++count;
            }
        }
    };
    for (const auto& clip : track.clips) countClip(clip);
    for (const auto& playlist : track.playlists) {
        for (const auto& clip : playlist.clips) countClip(clip);
    }
    for (const auto& clip : track.midiClips) count += overrides(clip.timebaseMode, mode) ? 1 : 0;
    for (const auto& playlist : track.midiPlaylists) {
        for (const auto& clip : playlist.clips) count += overrides(clip.timebaseMode, mode) ? 1 : 0;
    }
    return count;
}

}  // namespace

std::vector<std::string> offlineMediaNotes(const QRBSession& session, std::string_view target) {
    const auto upper = UnicodeText::uppercased(target);
    if (!isOneOf(upper, {"PTX", "CPR", "NPR"})) return {};
    // Counts pool files, not clips: one offline file used by ten clips counts once.
    const auto offline =
        std::ranges::count(session.poolFiles, QRBMediaAvailability::offline, &QRBPoolFile::availability);
    if (offline == 0) return {};
    return {std::to_string(offline) + " media source(s) are explicitly declared offline. " + upper +
            " has no implemented explicit offline-state carrier; all media references are retained and "
            "availability will be resolved by the target DAW."};
}

std::vector<std::string> missingMediaLengthNotes(const QRBSession& session) {
    // Pointers into the session are sorted instead of the files, so the pool keeps its order and
    // no file is copied.
    std::vector<const QRBPoolFile*> files;
    for (const auto& file : session.poolFiles) {
        if (!file.isVideo() && !file.durationSamples) files.push_back(&file);
    }
    // The notes come in name order; the stable sort leaves files whose names compare equal in pool
    // order.
    std::ranges::stable_sort(files, [](const QRBPoolFile* a, const QRBPoolFile* b) {
        return UnicodeText::canonicalLess(a->displayName(), b->displayName());
    });
    std::vector<std::string> notes;
    for (const auto* file : files) {
        notes.push_back("Pool file '" + file->displayName() +
                        "' arrived without the source-declared media length (reader gap). If the file is offline, "
                        "Pro Tools may reject its clips as out of bounds.");
    }
    return notes;
}

std::vector<std::string> samplerTrackNotes(const QRBSession& session, std::string_view target) {
    const auto upper = UnicodeText::uppercased(target);
    if (!isOneOf(upper, {"RPP", "PTX", "CPR", "NPR"})) return {};
    // RPP alone gets MIDI here; the other three accepted targets get Instrument.
    const std::string writtenKind = upper == "RPP" ? "MIDI" : "Instrument";
    std::vector<std::string> notes;
    for (const auto& track : session.tracks) {
        if (track.kind != QRBTrackKind::Sampler) continue;
        notes.push_back("Sampler track '" + track.name + "' is written as " + writtenKind + " for " + upper +
                        "; MIDI clips and Track Versions are preserved, but Sampler device state is not representable");
    }
    return notes;
}

std::vector<std::string> unknownFrameRateNotes(const QRBSession& session, std::string_view target) {
    if (!session.unknownFrameRateCode) return {};
    return {"The source project uses an unknown frame-rate code " + std::to_string(*session.unknownFrameRateCode) +
            " that is not mapped yet, so the session frame rate could not be carried over. Timecode-dependent "
            "values are written with the " +
            std::string(target) + " default frame rate — verify the frame rate in the target application."};
}

std::vector<std::string> tempoRampNotes(const QRBSession& session, std::string_view target) {
    // The size test also keeps end() - 1 below valid, which an empty map would not allow.
    if (UnicodeText::uppercased(target) != "PTX" || session.tempoMap.size() < 2) return {};
    // The last point is left out because no segment follows it: three points all marked linear
    // make two ramps.
    const auto ramps = std::count_if(session.tempoMap.begin(), session.tempoMap.end() - 1,
                                     [](const QRBTempoPoint& point) { return point.linear; });
    if (ramps == 0) return {};
    return {std::to_string(ramps) +
            " tempo ramp segment(s) cannot be represented by the current Pro Tools writer; point positions and BPM "
            "values are preserved, but the transitions are written as steps."};
}

std::vector<QRBConversionNotes::QRBTrackNote> timebaseNotes(const QRBSession& session, std::string_view target) {
    const auto upper = UnicodeText::uppercased(target);
    if (!isOneOf(upper, {"PTX", "CPR", "NPR"})) return {};
    // Without a project mode, tracks that inherit resolve to time.
    const QRBTimebaseMode projectMode = session.projectTimebaseMode.value_or(QRBTimebaseMode{QRBTimebaseMode::time});

    std::vector<QRBConversionNotes::QRBTrackNote> notes;
    for (const auto& track : session.tracks) {
        const QRBTimebaseMode mode = trackMode(track, projectMode);
        const std::size_t count = overrideCount(track, mode);
        std::vector<std::string> parts;
        // Tests the track's own setting, not the resolved mode, so a track that inherits this mode
        // from the project does not get this sentence.
        if (track.timebaseMode == QRBTimebaseMode::beatsPositionLengthRate) {
            parts.push_back("The source track timebase 'beatsPositionLengthRate' keeps its tick position in " + upper +
                            ", but the length/rate-follows-tempo behaviour is not reproduced.");
        }
        if (count > 0) {
            parts.push_back(std::to_string(count) +
                            " item-level override(s) diverge from the track timebase and are normalized to the track "
                            "mode.");
        }
        // The closing sentence is added after this test; added earlier, it would give every track
        // a note.
        if (parts.empty()) continue;
        parts.push_back("QRB retains the exact modes for a future capable target.");
        std::string message;
        for (const auto& part : parts) message += (message.empty() ? "" : " ") + part;
        notes.push_back({track.name, std::move(message)});
    }
    return notes;
}

// At 29.97 the rate rounds to 30, so 3661.5 seconds make 109845 frames, which is 3661 whole
// seconds and 15 frames: "01:01:01:15". No drop-frame numbering is applied.
std::string timecodeString(std::optional<double> seconds, double frameRate) {
    if (!seconds) return "24:00:00:00";
    const double roundedRate = std::round(frameRate);
    // A rate that is not finite or rounds below 1 becomes 1, so the divisions below never divide
    // by zero; the cap of 1e15 keeps the cast within 64 bits.
    const std::int64_t fps =
        std::isfinite(roundedRate) && roundedRate >= 1.0 ? static_cast<std::int64_t>(std::min(roundedRate, 1e15)) : 1;
    const double frameCount = std::round(*seconds * static_cast<double>(fps));
    // 2^63 is exact as a double; anything at or beyond it does not fit.
    if (!std::isfinite(frameCount) || frameCount >= 9223372036854775808.0 || frameCount < -9223372036854775808.0) {
        // Infinite or NaN seconds end here too, since their frame count is not finite.
        throw QRBTimecodeError("Timecode for " + std::to_string(*seconds) + " seconds at " + std::to_string(fps) +
                               " fps does not fit a 64-bit frame count.");
    }
    // This cast relies on the range check above, as converting a double that does not fit the
    // integer type is undefined.
    const auto frames = static_cast<std::int64_t>(frameCount);
    const std::int64_t totalSeconds = frames / fps;
    const std::int64_t ff = frames % fps;
    char text[96];
    // Hours do not wrap at 24, so 90000 seconds give "25:00:00:00". The width of two is a minimum,
    // and the buffer has room for four full 64-bit numbers.
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld:%02lld", static_cast<long long>(totalSeconds / 3600),
                  static_cast<long long>((totalSeconds / 60) % 60), static_cast<long long>(totalSeconds % 60),
                  static_cast<long long>(ff));
    return text;
}

}  // namespace QRBTargetCapabilityNotes
