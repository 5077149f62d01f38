/*
 * Decides which clips after a head clip join it in a crossfade run and what each contributes. The
 * planner counts the candidates, checks all their fades and forms, and only then measures overlaps
 * and collects followers. A failed check leaves a warning in the report and gives back a run with
 * the head alone, so a run is planned whole or not at all.
 */
#include "VantrelSteinbergTarget/Audio/CPRCrossfadeRuns.h"

#include "VantrelCore/Platform/PortableFilePath.h"

namespace CPRCrossfadeRuns {
namespace {

// Only the presence of a curve counts, not its text. A true result also means the attributes
// exist, which lets planCrossfadeRun dereference them unchecked.
bool crossfaded(const CPRClipSpec& clip) { return clip.attributes && clip.attributes->crossfadeCurve; }

void warn(CPRBuildReport& report, const std::string& trackName, const std::string& text) {
    report.warnings.push_back("Track '" + trackName + "': " + text);
}

}  // namespace

// The head's own curve is ignored, and the first clip without one ends the run: with curves on
// clips 1, 2 and 4, head 0 gives 2. A head at or past the end gives 0.
std::size_t runLength(const std::vector<CPRClipSpec>& clips, std::size_t head) {
    std::size_t count = 0;
    for (std::size_t i = head + 1; i < clips.size() && crossfaded(clips[i]); ++i) ++count;
    return count;
}

CPRCrossfadeRun planCrossfadeRun(const std::string& trackName, const std::vector<CPRClipSpec>& clips, std::size_t head,
                                 CPRBuildReport& report) {
    CPRCrossfadeRun plain{.head = head};
    if (head >= clips.size()) return plain;
    const std::size_t count = runLength(clips, head);
    if (count == 0) return plain;

    bool valid = true;
    for (std::size_t k = 1; k <= count; ++k) {
        const CPRClipAttrs& attrs = *clips[head + k].attributes;
        // The last follower may keep a fade-out shape, since no crossfade follows it.
        if (attrs.fadeInShape || (k < count && attrs.fadeOutShape)) {
            warn(report, trackName, "a chain middle fade must use crossfade_form/crossfade_shape, not edge fade presets");
            valid = false;
        }
        if (!attrs.crossfadeForm) continue;
        if (*attrs.crossfadeForm < 1 || *attrs.crossfadeForm > 8) {
            warn(report, trackName, "crossfade_form must be 1...8");
            valid = false;
        }
        if (attrs.crossfadeCurve == "equal_power" || attrs.crossfadeMid) {
            warn(report, trackName, "crossfade_form cannot combine with equal-power/crossfade_shape");
            if (k == count) return plain;
            valid = false;
        }
    }
    if (!valid) return plain;

    CPRCrossfadeRun run{.head = head};
    for (std::size_t k = 1; k <= count; ++k) {
        const CPRClipSpec& previous = clips[head + k - 1];
        const CPRClipSpec& clip = clips[head + k];
        const CPRClipAttrs& attrs = *clip.attributes;
        // In seconds: a clip from 10 lasting 4, followed by one starting at 13.5, overlaps by 0.5.
        const double overlap = previous.durationSeconds + previous.startSeconds - clip.startSeconds;
        // Not a number counts as no overlap, like a gap.
        if (!(overlap > 0)) {
            warn(report, trackName, "crossfade clips do not overlap \xE2\x80\x94 kept plain overlapping clips");
            return plain;
        }
        run.followers.push_back(CPRCrossfadeFollower{
            .clipIndex = head + k,
            .name = attrs.name ? *attrs.name : PortableFilePath::fileStem(clip.mediaPath),
            .overlapSeconds = overlap,
            .curve = attrs.crossfadeCurve == "equal_power" ? "equal_power" : "equal_gain",
            .mid = attrs.crossfadeMid,
            .form = attrs.crossfadeForm == 4 ? std::nullopt : attrs.crossfadeForm,
        });
    }
    return run;
}

}  // namespace CPRCrossfadeRuns
