/*
 * Pins the exact text written for single-take and multi-take items, along with the fade lines that
 * go into it. The tests fill plain structs, pass them to the text functions at level 0 and compare
 * the whole string, so line order, indentation, quoting and number format all count. Changing any
 * of these in the projection means changing the expected strings here too. A table then drives the
 * fade conversion through its shapes, its curvature limits and both directions.
 */
#include "VantrelRPPWrite/QRBToRPPItemProjection.h"

#include <gtest/gtest.h>

// A known false positive of GCC 12: std::operator+(const char*, std::string&&) inlined here "may overlap" in memcpy
// (GCC bug 105651).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

using namespace QRBToRPPItemProjection;

// An item's text as a whole project of it would be written (level 0).
std::string written(const std::string& itemText) { return itemText + "\n"; }

// The expected text holds no line for snap offset, beat, mute, colour, channel mode, fades or
// lane, because those fields are left unset. The name has no space and stays bare, while the file
// path has one and is quoted.
TEST(QRBToRPPItemProjectionTests, PlainSingleTakeItemHasOnlyItsRequiredLines) {
    const auto item = singleTakeItemText({.position = 1.5, .length = 2.25, .sourceOffset = 0.5, .name = "Vox",
                                          .volume = 1.0, .pan = 0.0, .file = "Audio Files/Vox.wav"},
                                         2, 0);
    EXPECT_EQ(written(item),
              "<ITEM\n"
              "  POSITION 1.5\n"
              "  LENGTH 2.25\n"
              "  SOFFS 0.5\n"
              "  LOOP 0\n"
              "  NAME Vox\n"
              "  VOLPAN 1 0 1 -1 1\n"
              "  <SOURCE WAVE\n"
              "    FILE \"Audio Files/Vox.wav\"\n"
              "  >\n"
              ">\n");
}

TEST(QRBToRPPItemProjectionTests, EveryOptionalLineOfASingleTakeItemInItsPlace) {
    // The extraChild lambda captures this by reference, so it has to stay alive until the item
    // text has been built.
    auto volumeEnvelope = RPPElement::create("VOLENV");
    volumeEnvelope->addLine({"PT", 0.0, 1.0, 0});
    const auto item = singleTakeItemText(SingleTake{
        .position = 0.0,
        .length = 1.0,
        .sourceOffset = 0.0,
        .snapOffset = 0.25,
        .beat = 2,
        .muted = true,
        .colorNumber = 16777471,
        .channelMode = 3,
        .name = "Guitar take",
        .volume = 0.5,
        .pan = -0.25,
        .fadeIn = FadeLine{"FADEIN", 1, 0.5, 0.0, 1},
        .fadeOut = FadeLine{"FADEOUT", 5, 0.125, -0.5, -1},
        .sourceType = "_OFFLINE_WAVE",
        .file = "gone.wav",
        .extraChild = [&](RPPChunkText& chunk) { chunk.element(*volumeEnvelope); },
        .lane = LanePlace{.top = 0.5, .height = 0.25},
    }, 2, 0);
    // The extra child lands after the SOURCE block and before YPOS, which closes the item.
    EXPECT_EQ(written(item),
              "<ITEM\n"
              "  POSITION 0\n"
              "  LENGTH 1\n"
              "  SNAPOFFS 0.25\n"
              "  SOFFS 0\n"
              "  LOOP 0\n"
              "  BEAT 2\n"
              "  MUTE 1\n"
              "  COLOR 16777471 R\n"
              "  CHANMODE 3\n"
              "  NAME \"Guitar take\"\n"
              "  VOLPAN 0.5 -0.25 1 -1 1\n"
              "  FADEIN 1 0.5 0 1 0 0 1\n"
              "  FADEOUT 5 0.125 0 1 0 -0.5 -1\n"
              "  <SOURCE _OFFLINE_WAVE\n"
              "    FILE gone.wav\n"
              "  >\n"
              "  <VOLENV\n"
              "    PT 0 1 0\n"
              "  >\n"
              "  YPOS 0.5 0.25 2\n"
              ">\n");
}

// Builds an item whose takes differ by index: take i has source offset i, GUID-i and file ti.wav,
// so each line of the text can be traced to its take. The selected index counts from 0, and 3 or
// more would select no take.
MultiTake threeTakes(std::size_t selected) {
    MultiTake item{.position = 10.0, .length = 4.0, .muted = false, .colorNumber = 255,
                   .fadeIn = FadeLine{"FADEIN", 0, 0.01, 0.0, 1}};
    const char* names[] = {"Take 1", "Take 2", "Take 3"};
    for (std::size_t i = 0; i < 3; ++i) {
        item.takes.push_back({.isFirst = i == 0, .selected = i == selected, .name = names[i], .volume = 1.0,
                              .pan = 0.0, .sourceOffset = static_cast<double>(i), .colorNumber = std::nullopt,
                              .guid = "{GUID-" + std::to_string(i) + "}", .file = "t" + std::to_string(i) + ".wav"});
    }
    return item;
}

// Position, colour and fade belong to the item and come before the takes. The first take has no
// TAKE line and uses VOLPAN with volume first; later takes open with TAKE and use TAKEVOLPAN with
// pan first, so volume 0.5 and pan 0.75 give "0.75 0.5 -1".
TEST(QRBToRPPItemProjectionTests, MultiTakeItemWritesTheFirstTakeAsItsOwnLines) {
    auto item = threeTakes(1);
    item.takes[2].colorNumber = 33023;
    item.takes[2].volume = 0.5;
    item.takes[2].pan = 0.75;
    item.lane = LanePlace{.top = 0.5, .height = 0.5};
    EXPECT_EQ(written(multiTakeItemText(item, 2, 0)),
              "<ITEM\n"
              "  POSITION 10\n"
              "  LENGTH 4\n"
              "  LOOP 0\n"
              "  COLOR 255 R\n"
              "  FADEIN 0 0.01 0 1 0 0 1\n"
              "  NAME \"Take 1\"\n"
              "  VOLPAN 1 0 1 -1 1\n"
              "  SOFFS 0\n"
              "  GUID {GUID-0}\n"
              "  <SOURCE WAVE\n"
              "    FILE t0.wav\n"
              "  >\n"
              "  TAKE SEL\n"
              "  NAME \"Take 2\"\n"
              "  TAKEVOLPAN 0 1 -1\n"
              "  SOFFS 1\n"
              "  GUID {GUID-1}\n"
              "  <SOURCE WAVE\n"
              "    FILE t1.wav\n"
              "  >\n"
              "  TAKE\n"
              "  NAME \"Take 3\"\n"
              "  TAKEVOLPAN 0.75 0.5 -1\n"
              "  SOFFS 2\n"
              "  TAKECOLOR 33023 R\n"
              "  GUID {GUID-2}\n"
              "  <SOURCE WAVE\n"
              "    FILE t2.wav\n"
              "  >\n"
              "  YPOS 0.5 0.5 2\n"
              ">\n");

    // With the first take selected no line says SEL.
    const auto text = written(multiTakeItemText(threeTakes(0), 2, 0));
    EXPECT_EQ(text.find("SEL"), std::string::npos);
    std::size_t plainTakeLines = 0;
    // The line break in the pattern keeps TAKEVOLPAN from matching. Two hits are right for three
    // takes, since the first gets no TAKE line.
    for (auto at = text.find("  TAKE\n"); at != std::string::npos; at = text.find("  TAKE\n", at + 1)) ++plainTakeLines;
    EXPECT_EQ(plainTakeLines, 2u);
}

TEST(QRBToRPPItemProjectionTests, FadeLinesOfEveryShape) {
    struct Case {
        const char* name;
        std::optional<std::string> shape;
        double curvature;
        std::int64_t wantShape;
        double wantCurve;
    };
    // A missing or unknown shape falls back to 0, and the curvature is clamped to -3 through 3, so
    // 7.5 gives 3 and -4 gives -3.
    const Case cases[] = {
        {"no shape is standard", std::nullopt, 0.0, 0, 0.0},
        {"standard", "standard", 0.5, 0, 0.5},
        {"equal gain", "equal_gain", 0.0, 0, 0.0},
        {"equal power", "equal_power", 0.0, 5, 0.0},
        {"s-curve", "s_curve", -1.0, 3, -1.0},
        {"unknown shape", "logarithmic", 0.0, 0, 0.0},
        {"curvature above the limit", "standard", 7.5, 0, 3.0},
        {"curvature below the limit", "standard", -4.0, 0, -3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRBReadFade fade{.track = "T", .start = 0, .duration = 24000, .direction = "fade_in",
                               .curveSlope = c.shape, .curvature = c.curvature};
        // The parentheses keep the macro from splitting the braced list at its commas. The length
        // is 24000 / 48000 = 0.5 seconds.
        EXPECT_EQ(fadeLineFor(fade, true, 48000), (FadeLine{"FADEIN", c.wantShape, 0.5, c.wantCurve, 1}));
        // The fade still says "fade_in" here, so the bool argument alone decides the keyword and
        // the sign of the last value.
        EXPECT_EQ(fadeLineFor(fade, false, 48000), (FadeLine{"FADEOUT", c.wantShape, 0.5, c.wantCurve, -1}));
    }
    // A fade that gives its end instead of its length.
    const QRBReadFade byEnd{.track = "T", .start = 48000, .end = 60000, .direction = "fade_out"};
    // (60000 - 48000) / 48000 = 0.25 seconds.
    EXPECT_EQ(fadeLineFor(byEnd, false, 48000).length, 0.25);
}

}  // namespace
