#pragma once

#include "VantrelSteinbergRead/CPRProjectModel.h"

#include "VantrelCore/Model/QRBColor.h"

#include <cstdint>
#include <optional>
#include <vector>

// Track colours: a track without a colour of its own shows the colour of the innermost
// coloured folder whose object encloses its object.
struct SteinbergToQRBColorAdapter {
    struct FolderSpan {
        std::int64_t start = 0;
        std::int64_t end = 0;
        std::int64_t colorIndex = -1;  // -1: no colour
        friend bool operator==(const FolderSpan&, const FolderSpan&) = default;
    };

    std::vector<CPRPaletteColor> palette;
    std::vector<FolderSpan> folderSpans;  // one per "Folder" track, in model order

    static SteinbergToQRBColorAdapter init(const CPRProjectModel& model);

    // The colour index the track shows, -1 for none.
    std::int64_t resolvedColorIndex(const CPRTrackModel& track) const;
    // The palette entry the track shows, or none.
    std::optional<QRBColor> color(const CPRTrackModel& track) const;
    // The palette entry of an index, or none when the index is absent or outside the palette.
    std::optional<QRBColor> paletteColor(std::optional<std::int64_t> index) const;

    // The colour index of the innermost coloured span enclosing `position`, -1 for none.
    static std::int64_t innermostSpanColor(const std::vector<FolderSpan>& spans, std::int64_t position);
};
