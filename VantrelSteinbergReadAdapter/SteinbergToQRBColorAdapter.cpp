/*
 * Resolves the colour a track shows in two steps: resolvedColorIndex takes the track's own index
 * or that of an enclosing folder, and paletteColor turns the index into clamped bytes. init
 * supplies both with data by copying the palette and collecting the range and colour of each
 * folder track.
 */
#include "VantrelSteinbergReadAdapter/SteinbergToQRBColorAdapter.h"

#include <algorithm>

namespace {

// A palette component outside 0...255 is clamped: the colour set stores bytes, so a
// larger value can only come from a damaged file.
std::uint8_t component(std::int64_t value) { return static_cast<std::uint8_t>(std::clamp<std::int64_t>(value, 0, 255)); }

}  // namespace

SteinbergToQRBColorAdapter SteinbergToQRBColorAdapter::init(const CPRProjectModel& model) {
    SteinbergToQRBColorAdapter adapter{.palette = model.eventColors};
    for (const auto& track : model.tracks)
        if (track.kind == "Folder") adapter.folderSpans.push_back({track.objectStart, track.objectEnd, track.colorIndex});
    return adapter;
}

std::int64_t SteinbergToQRBColorAdapter::innermostSpanColor(const std::vector<FolderSpan>& spans, std::int64_t position) {
    const FolderSpan* kept = nullptr;
    for (const auto& span : spans) {
        // Both bounds are exclusive, so a folder never encloses its own start. Colourless spans
        // are passed over: with 10 to 100 in colour 3 and 20 to 50 without a colour, position 30
        // gives 3.
        if (span.colorIndex < 0 || !(span.start < position && position < span.end)) continue;
        if (!kept || span.start > kept->start) kept = &span;
    }
    return kept ? kept->colorIndex : -1;
}

std::int64_t SteinbergToQRBColorAdapter::resolvedColorIndex(const CPRTrackModel& track) const {
    if (track.colorIndex >= 0) return track.colorIndex;
    return innermostSpanColor(folderSpans, track.objectStart);
}

std::optional<QRBColor> SteinbergToQRBColorAdapter::paletteColor(std::optional<std::int64_t> index) const {
    // The -1 for no colour ends here too, before the cast to an unsigned index.
    if (!index || *index < 0 || *index >= static_cast<std::int64_t>(palette.size())) return std::nullopt;
    const auto& entry = palette[static_cast<std::size_t>(*index)];
    return QRBColor{component(entry.red), component(entry.green), component(entry.blue)};
}

std::optional<QRBColor> SteinbergToQRBColorAdapter::color(const CPRTrackModel& track) const {
    return paletteColor(resolvedColorIndex(track));
}
