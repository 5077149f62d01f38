/*
 * Decides whether an audio track can be written and fills its header. projectAudioHeader
 * normalises the channel format, checks it against one table of formats, and only then claims a
 * name in the caller's usedNames set, which has to be shared by all tracks whose names must
 * differ. A track that fails the check comes back without a plan, with the reason as a warning.
 */
#include "VantrelSteinbergTarget/Projection/CPRTrackHeaderProjection.h"

#include <array>
#include <cctype>
#include <utility>

namespace QRBToSteinbergTrackAdapter {
namespace {

// Names must be lower case, because lookups compare exactly and audioHeaderFormat lowers its text
// first. Both the writable set and the channel counts come from this table, so a new format is
// added here alone.
constexpr std::array<std::pair<std::string_view, std::int64_t>, 9> kFormats = {{
    {"mono", 1},
    {"stereo", 2},
    {"3.0", 3},
    {"4.0", 4},
    {"5.0", 5},
    {"5.1", 6},
    {"7.1", 8},
    {"7.0.2", 9},
    {"7.1.2", 10},
}};

}  // namespace

const std::set<std::string, std::less<>>& writableAudioFormats() {
    // Built once, on the first call, and then shared, so the returned reference stays valid.
    static const std::set<std::string, std::less<>> formats = [] {
        std::set<std::string, std::less<>> names;
        for (const auto& [name, channels] : kFormats)
            names.emplace(name);
        return names;
    }();
    return formats;
}

std::int64_t channelCountForFormat(std::string_view format) {
    for (const auto& [name, channels] : kFormats)
        if (name == format)
            return channels;
    return 2;
}

std::string uniqueName(const std::string& wanted, std::string_view fallback, std::set<std::string>& usedNames) {
    const std::string base = wanted.empty() ? std::string(fallback) : wanted;
    std::string name = base;
    // A second "Bass" becomes "Bass (2)", a third "Bass (3)". The comparison is case-sensitive, so
    // "bass" is a different name.
    for (int n = 2; usedNames.contains(name); ++n)
        name = base + " (" + std::to_string(n) + ")";
    usedNames.insert(name);
    return name;
}

std::string audioHeaderFormat(const QRBTrack& track) {
    // formatRaw wins whenever it is present, even when empty; in that case the result is "stereo"
    // and track.format is not consulted.
    std::string format = track.formatRaw ? *track.formatRaw : track.format;
    for (char& c : format)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return format.empty() ? std::string("stereo") : format;
}

AudioHeaderOutcome projectAudioHeader(const QRBTrack& track, std::string_view target, std::set<std::string>& usedNames,
                                      ColourRegistry& colours) {
    const std::string format = audioHeaderFormat(track);
    // A track that names no channel format is written stereo, and the answer says so.
    std::vector<std::string> warnings;
    if ((track.formatRaw ? *track.formatRaw : track.format).empty())
        warnings.push_back("Track '" + track.name + "': the session gives no channel format — written as a stereo track");
    // Checked before uniqueName, so a skipped track does not use up a name. No earlier warning is
    // lost by this return, since a track without a format becomes stereo, which is writable.
    if (!writableAudioFormats().contains(format))
        return {.warnings = {"Track '" + track.name + "': format " + format + " not writable to ." + std::string(target) +
                             " — skipped"}};

    AudioHeaderPlan plan;
    plan.name = uniqueName(track.name, "Track", usedNames);
    plan.format = format;
    plan.spec.name = plan.name;
    plan.spec.format = format;
    plan.spec.trackTimebase = track.isTickBased ? "musical" : "linear";
    // trackState stays unset for a track with no colour that is active, not soloed, not solo safe
    // and not hidden.
    if (track.color || !track.active || track.solo || track.soloSafe || track.hidden) {
        CPRTrackState state{.solo = track.solo, .soloSafe = track.soloSafe, .hidden = track.hidden, .inactive = !track.active};
        if (track.color)
            state.colorIndex = colours.colourIndex(track.color->red, track.color->green, track.color->blue);
        plan.spec.trackState = state;
    }
    if (!track.notes.empty())
        plan.spec.notes = track.notes;
    return {.plan = std::move(plan), .warnings = std::move(warnings)};
}

}  // namespace QRBToSteinbergTrackAdapter
