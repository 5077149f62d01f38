/*
 * Sorts clips into plain ones and single-channel copies, groups the copies by a text key of their
 * content, and turns each group that forms a gapless run of lanes into one clip. Every clip
 * carries its input index through these steps, and the last sort uses that index to restore the
 * input order. The groups hold pointers into the list of copies, so that list has to be complete
 * before grouping starts.
 */
#include "VantrelCore/Rules/QRBChannelCopyMerge.h"

#include "VantrelCore/Platform/UnicodeText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace QRBChannelCopyMerge {
namespace {

// The shortest text that reads back to the same double; -0.0 stays apart from
// 0.0 and every NaN gives one text.
std::string doubleText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // The shortest form of a whole number has no point, so 1.0 arrives as "1" and leaves as "1.0";
    // a text with a point or an exponent stays as it is.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// Free texts are escaped so that a "|" inside a name cannot shift one part into the next.
std::string escaped(const std::string& text) {
    std::string result;
    for (const char c : text) {
        if (c == '|' || c == '\\') result += '\\';
        result += c;
    }
    return result;
}

// The key leaves out chanTargetLane and chanSourceStart, the two fields in which the copies of one
// clip differ. A field added here keeps copies apart whenever they differ in it.
std::string contentKey(const QRBNestedClip& clip) {
    std::string key = std::to_string(clip.start);
    auto part = [&key](const std::string& text) { key += '|' + text; };
    part(std::to_string(clip.end));
    part(std::to_string(clip.sourceIn));
    part(escaped(clip.sourceFile.value_or("")));
    part(escaped(clip.sourcePoolID.value_or("")));
    part(clip.muted ? "true" : "false");
    part(std::to_string(clip.tickPosition.value_or(-1)));
    part(escaped(clip.playlistName.value_or("")));
    part(escaped(fadeListKey(clip.fades)));
    part(clip.gainDB ? doubleText(*clip.gainDB) : "");
    std::string breakpoints;
    if (clip.gainBreakpoints) {
        for (const auto& point : *clip.gainBreakpoints) {
            breakpoints += std::to_string(point.position) + ":" + doubleText(point.value);
        }
    }
    part(breakpoints);
    // Copies named "Kick.L" and "Kick.R" both give "Kick" here and so can meet in one group.
    part(escaped(stripShortExtension(clip.name).value_or("")));
    return key;
}

// The position is an index into the input list; a merged clip takes the smallest one of its
// copies.
struct Placed {
    std::size_t position;
    QRBNestedClip clip;
};

// Expects the group sorted by lane. Comparing each lane with its index rejects gaps, repeats and a
// missing lane 0 in one test: lanes 0, 1 reading channels 2, 3 pass, while 0, 2 or 0, 0, 1 fail as
// a whole.
bool isCompleteSet(const std::vector<const Placed*>& group) {
    if (group.size() < 2) return false;
    for (std::size_t i = 0; i < group.size(); ++i) {
        if (group[i]->clip.chanTargetLane != static_cast<std::int64_t>(i)) return false;
        if (i == 0) continue;
        // A start at the largest value has no consecutive successor; such a set stays apart.
        const std::int64_t previous = group[i - 1]->clip.chanSourceStartOrZero();
        if (previous == std::numeric_limits<std::int64_t>::max() ||
            group[i]->clip.chanSourceStartOrZero() != previous + 1) {
            return false;
        }
    }
    return true;
}

// The group is complete and sorted, so its front is the lane-0 copy, which supplies every field
// not changed below.
Placed merged(const std::vector<const Placed*>& group, std::int64_t channelCount) {
    Placed result{.position = group.front()->position, .clip = group.front()->clip};
    for (const auto* copy : group) result.position = std::min(result.position, copy->position);
    auto& clip = result.clip;
    const std::int64_t firstSourceChannel = clip.chanSourceStartOrZero();
    const auto count = static_cast<std::int64_t>(group.size());
    clip.chanTargetLane.reset();
    // With a channelCount of 2, two copies from channel 0 lose both channel fields. Two copies
    // from channel 2 keep start 2 and count 2.
    if (count == channelCount && firstSourceChannel == 0) {
        clip.chanSourceStart.reset();
        clip.chanSourceCount.reset();
    } else {
        clip.chanSourceStart = firstSourceChannel;
        clip.chanSourceCount = count;
    }
    // A name such as ".wav" strips to nothing, and the clip then keeps its full name.
    if (auto stripped = stripShortExtension(clip.name); stripped && !stripped->empty()) clip.name = std::move(stripped);
    return result;
}

}  // namespace

// The order of the fades counts: the same fades listed in another order give another key.
std::string fadeListKey(std::span<const QRBFade> fades) {
    std::string key;
    for (std::size_t i = 0; i < fades.size(); ++i) {
        const auto& fade = fades[i];
        if (i > 0) key += ';';
        key += fade.direction + "@" + std::to_string(fade.start) + "+" + std::to_string(fade.duration) + "/" +
               doubleText(fade.shape) + "/" + doubleText(fade.curvature) + "/" + fade.curveSlope.value_or("");
    }
    return key;
}

std::optional<std::string> stripShortExtension(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    // Splitting into grapheme clusters makes the limit of three count visible characters, not
    // bytes.
    const auto characters = UnicodeText::graphemeClusters(*name);
    for (std::size_t i = characters.size(); i-- > 0;) {
        if (characters[i] != ".") continue;
        const std::size_t after = characters.size() - i - 1;
        // The last dot alone decides: "a.b.wav" becomes "a.b", but "Take.1.final" stays whole
        // because five characters follow its last dot.
        if (after == 0 || after > 3) return name;
        // The clusters view the name's own bytes, so this pointer difference is the byte length of
        // the text before the dot.
        return std::string(name->data(), static_cast<std::size_t>(characters[i].data() - name->data()));
    }
    return name;
}

std::vector<QRBNestedClip> mergeChannelCopyClips(std::span<const QRBNestedClip> clips, std::int64_t channelCount) {
    std::vector<Placed> output;
    std::vector<Placed> copies;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        (clips[i].chanTargetLane ? copies : output).push_back({i, clips[i]});
    }
    if (copies.empty()) return {clips.begin(), clips.end()};

    std::unordered_map<std::string, std::size_t> groupOfKey;
    std::vector<std::vector<const Placed*>> groups;
    for (const auto& copy : copies) {
        // A new key is given the current number of groups, which is the index of the group
        // appended right after; a known key keeps its earlier index.
        const auto [entry, isNew] = groupOfKey.try_emplace(contentKey(copy.clip), groups.size());
        if (isNew) groups.emplace_back();
        groups[entry->second].push_back(&copy);
    }
    for (auto& group : groups) {
        // The lane can be read without a test because only clips that have one were put among the
        // copies.
        std::ranges::stable_sort(group, {}, [](const Placed* copy) { return *copy->clip.chanTargetLane; });
        if (isCompleteSet(group)) {
            output.push_back(merged(group, channelCount));
        } else {
            for (const auto* copy : group) output.push_back(*copy);
        }
    }
    // No two entries share a position, since a merged clip uses that of a copy it replaces, so the
    // order in which groups were handled does not show.
    std::ranges::sort(output, {}, &Placed::position);

    std::vector<QRBNestedClip> result;
    result.reserve(output.size());
    for (auto& placed : output) result.push_back(std::move(placed.clip));
    return result;
}

}  // namespace QRBChannelCopyMerge
