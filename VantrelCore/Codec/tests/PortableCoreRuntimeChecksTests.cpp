/*
 * Runs the runtime checks once, compares the counts they report, then decodes the document bytes
 * they return and compares its session with fixed values. The bytes are thus shown to be a
 * readable document and not just a matching length.
 */
#include "VantrelCore/Codec/PortableCoreRuntimeChecks.h"
#include "VantrelCore/Codec/QRBSerialization.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

TEST(PortableCoreRuntimeChecks, PassesOnThisBuildWithItsEvidence) {
    const auto evidence = PortableCoreRuntimeChecks::run();
    EXPECT_EQ(evidence.checksPassed, 3);
    EXPECT_EQ(evidence.documentByteCount, static_cast<std::int64_t>(evidence.documentBytes.size()));
    EXPECT_EQ(evidence.inflatedByteCount, 20);

    // The canonical document is the test session, with its audio folder.
    const std::string_view text(reinterpret_cast<const char*>(evidence.documentBytes.data()), evidence.documentBytes.size());
    // text only views the bytes held by evidence, so evidence has to stay alive until decoding is
    // done.
    const auto document = QRBSerialization::decode(text);
    EXPECT_EQ(document.audioDir, "C:\\VantrelAudio");
    EXPECT_EQ(document.session.sampleRate, 48'000);
    EXPECT_EQ(document.session.bitDepth, 24);
    EXPECT_EQ(document.session.frameRate, (QRBFrameRate{.num = 25, .den = 1, .drop = false}));
    EXPECT_EQ(document.session.panDepthDB(), -3.0);
    // ASSERT ends the test on a wrong size, because indexing an empty vector is undefined
    // behaviour.
    ASSERT_EQ(document.session.tempoMap.size(), 1u);
    EXPECT_EQ(document.session.tempoMap[0], (QRBTempoPoint{.tick = 0, .bpm = 120.0, .linear = false}));
    ASSERT_EQ(document.session.meterMap.size(), 1u);
    EXPECT_EQ(document.session.meterMap[0], (QRBMeterPoint{.tick = 0, .bar = 1, .num = 4, .denom = 4}));
}

}  // namespace
