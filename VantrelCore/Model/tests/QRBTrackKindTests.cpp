/*
 * Checks three small value types of a track: its kind, its timebase mode and its pan law. Most
 * tests write a value as text or number and expect the same value back. Unknown text is where the
 * first two part: a kind keeps it as a custom kind, while a timebase mode gives nothing. For the
 * timebase and the pan law, an absent optional must also stay different from an explicit inherit.
 */
#include "VantrelCore/Model/QRBTimebaseMode.h"
#include "VantrelCore/Model/QRBTrackKind.h"
#include "VantrelCore/Model/QRBTrackPanLaw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

// The custom kind is left out because its text comes from the value and not from the kind. A new
// plain kind has to be added here by hand, or the round trip below does not cover it.
constexpr QRBTrackKind::Case kPlainKinds[] = {
    QRBTrackKind::audio, QRBTrackKind::aux,        QRBTrackKind::routing_folder, QRBTrackKind::folder,
    QRBTrackKind::master, QRBTrackKind::vca,       QRBTrackKind::MIDI,           QRBTrackKind::Instrument,
    QRBTrackKind::Sampler, QRBTrackKind::video,
};

TEST(QRBTrackKind, EveryPlainKindSurvivesItsRawText) {
    std::set<std::string> rawTexts;
    for (const auto kind : kPlainKinds) {
        const QRBTrackKind value{kind};
        SCOPED_TRACE(value.rawValue());
        EXPECT_EQ(QRBTrackKind::parse(value.rawValue()), value);
        rawTexts.insert(value.rawValue());
    }
    // The set drops duplicates, so equal sizes show that no two plain kinds share a raw text.
    EXPECT_EQ(rawTexts.size(), std::size(kPlainKinds));
}

// Each parser knows its own form of text: "audio" is the raw text and "Audio" the display text.
// Given the other form, a parser does not fail but returns a custom kind that holds the text
// unchanged.
TEST(QRBTrackKind, RawAndDisplayTextsParseCaseSensitivelyIntoCustomKinds) {
    struct Case {
        const char* name;
        QRBTrackKind got;
        QRBTrackKind want;
    };
    // Builds the expected value directly, without either of the parsers under test.
    const auto custom = [](const char* text) { return QRBTrackKind{QRBTrackKind::custom, text}; };
    const Case cases[] = {
        {"display text as raw text", QRBTrackKind::parse("Audio"), custom("Audio")},
        {"display text", QRBTrackKind::parseDisplayName("Audio"), QRBTrackKind{QRBTrackKind::audio}},
        {"lower-case MIDI raw text", QRBTrackKind::parse("midi"), custom("midi")},
        {"raw text as display text", QRBTrackKind::parseDisplayName("audio"), custom("audio")},
        {"Aux display never gives a routing folder", QRBTrackKind::parseDisplayName("Aux"),
         QRBTrackKind{QRBTrackKind::aux}},
        {"VCA display", QRBTrackKind::parseDisplayName("VCA"), QRBTrackKind{QRBTrackKind::vca}},
        {"empty raw text", QRBTrackKind::parse(""), custom("")},
        {"unknown kind", QRBTrackKind::parse("Marker"), custom("Marker")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
}

// Raw text read by the display parser gives a custom kind with the text "audio". It prints like
// the plain kind and still differs from it, so code must compare kinds and not their texts.
TEST(QRBTrackKind, CustomKindsCompareByTextAndNeverEqualAPlainKind) {
    const QRBTrackKind customAudio = QRBTrackKind::parseDisplayName("audio");
    const QRBTrackKind audio{QRBTrackKind::audio};
    EXPECT_NE(customAudio, audio);
    EXPECT_EQ(customAudio.rawValue(), audio.rawValue());
    // Written as raw text and read back, the custom value becomes the plain kind.
    EXPECT_EQ(QRBTrackKind::parse(customAudio.rawValue()), audio);

    EXPECT_EQ(customAudio.displayName(), "audio");
    // Routing folders and aux tracks share the display text "Aux", so a trip through it turns a
    // routing folder into an aux. The raw text keeps them apart.
    EXPECT_EQ(QRBTrackKind{QRBTrackKind::routing_folder}.displayName(), "Aux");
    EXPECT_EQ(QRBTrackKind::parseDisplayName(QRBTrackKind{QRBTrackKind::routing_folder}.displayName()),
              QRBTrackKind{QRBTrackKind::aux});
    // A stray text on a plain kind does not make it different.
    EXPECT_EQ((QRBTrackKind{QRBTrackKind::video, "ignored"}), QRBTrackKind{QRBTrackKind::video});
}

TEST(QRBTimebaseMode, TextsAndREAPERCodesRoundTripAndRejectEverythingElse) {
    for (const auto mode : QRBTimebaseMode::allCases) {
        const QRBTimebaseMode value{mode};
        SCOPED_TRACE(std::string(value.rawValue()));
        EXPECT_EQ(QRBTimebaseMode::parse(value.rawValue()), value);
        EXPECT_EQ(QRBTimebaseMode::fromRPPCode(value.rppCode()), value);
    }
    // A negative code is not wrong in itself, as -1 means inherit; the rejected codes below are 3
    // and -2.
    EXPECT_EQ(QRBTimebaseMode{QRBTimebaseMode::inherit}.rppCode(), -1);
    EXPECT_EQ(QRBTimebaseMode::parse("Time"), std::nullopt);
    EXPECT_EQ(QRBTimebaseMode::parse(""), std::nullopt);
    EXPECT_EQ(QRBTimebaseMode::fromRPPCode(3), std::nullopt);
    EXPECT_EQ(QRBTimebaseMode::fromRPPCode(-2), std::nullopt);
    EXPECT_TRUE(QRBTimebaseMode{QRBTimebaseMode::beatsPositionOnly}.isBeatsBased());
    EXPECT_FALSE(QRBTimebaseMode{QRBTimebaseMode::time}.isBeatsBased());
    // An absent timebase and an explicit inherit stay apart.
    EXPECT_NE(std::optional<QRBTimebaseMode>{}, std::optional(QRBTimebaseMode{QRBTimebaseMode::inherit}));
}

// No tolerance is applied to depths, and NaN is unequal even to another NaN.
TEST(QRBTrackPanLaw, DepthsCompareAsDoubles) {
    EXPECT_EQ(QRBTrackPanLaw::depth(-3.0), QRBTrackPanLaw::depth(-3.0));
    EXPECT_NE(QRBTrackPanLaw::depth(-3.0), QRBTrackPanLaw::inherit());
    EXPECT_NE(QRBTrackPanLaw::depth(-3.0), QRBTrackPanLaw::depth(-4.5));
    EXPECT_EQ(QRBTrackPanLaw::inherit(), QRBTrackPanLaw::inherit());
    EXPECT_NE(QRBTrackPanLaw::depth(std::nan("")), QRBTrackPanLaw::depth(std::nan("")));
    EXPECT_NE(std::optional<QRBTrackPanLaw>{}, std::optional(QRBTrackPanLaw::inherit()));
}

}  // namespace
