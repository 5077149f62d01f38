#include "VantrelRPPReadAdapter/RPPToQRBAdapter.h"

#include <gtest/gtest.h>

namespace {

QRBFade fade(const char* direction, std::optional<std::string> family, double curvature) {
    return QRBFade{.direction = direction, .curveSlope = std::move(family), .curvature = curvature};
}

TEST(RPPToQRBCrossfadesTests, OverlappingNeighboursShareOneCrossfade) {
    struct Case {
        const char* name;
        std::vector<QRBNestedClip> clips;
        std::int64_t start;
        std::int64_t duration;
        const char* family;
        double curvature;
    };
    const std::vector<Case> cases = {
        {"fade-out decides, curvature limited",
         {QRBNestedClip{.start = 0, .end = 1000, .fades = {fade("fade_out", "s_curve", 3.5)}},
          QRBNestedClip{.start = 800, .end = 2000, .fades = {fade("fade_in", "equal_gain", 1.0)}}},
         800, 200, "equal_power", 2.0},
        {"only the later clip has a fade",
         {QRBNestedClip{.start = 0, .end = 1000}, QRBNestedClip{.start = 800, .end = 2000, .fades = {fade("fade_in", "equal_gain", -0.5)}}},
         800, 200, "equal_gain", -0.5},
        {"no fades at all", {QRBNestedClip{.start = 0, .end = 1000}, QRBNestedClip{.start = 800, .end = 2000}}, 800, 200,
         "equal_power", 0.0},
        {"covered clip, given in reverse order",
         {QRBNestedClip{.start = 300, .end = 400}, QRBNestedClip{.start = 0, .end = 1000}}, 300, 100, "equal_power", 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto linked = RPPToQRBAdapter::linkCrossfades(c.clips);
        ASSERT_EQ(linked.size(), 2u);
        EXPECT_LT(linked[0].start, linked[1].start);
        for (const auto& clip : linked) {
            ASSERT_FALSE(clip.fades.empty());
            const auto& crossfade = clip.fades.back();
            EXPECT_EQ(crossfade.direction, "crossfade");
            EXPECT_EQ(crossfade.start, c.start);
            EXPECT_EQ(crossfade.duration, c.duration);
            EXPECT_EQ(crossfade.curveSlope, c.family);
            EXPECT_EQ(crossfade.curvature, c.curvature);
        }
        for (const auto& f : linked[0].fades) EXPECT_NE(f.direction, "fade_out");
        for (const auto& f : linked[1].fades) EXPECT_NE(f.direction, "fade_in");
    }
}

TEST(RPPToQRBCrossfadesTests, TouchingClipsKeepTheirOwnFades) {
    const std::vector<QRBNestedClip> clips{
        QRBNestedClip{.start = 0, .end = 1000, .fades = {fade("fade_out", "equal_gain", 0)}},
        QRBNestedClip{.start = 1000, .end = 2000, .fades = {fade("fade_in", "equal_gain", 0)}}};
    EXPECT_EQ(RPPToQRBAdapter::linkCrossfades(clips)[0].fades, clips[0].fades);
    EXPECT_EQ(RPPToQRBAdapter::linkCrossfades(clips)[1].fades, clips[1].fades);
}

}  // namespace
