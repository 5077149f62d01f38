// The document of every real REAPER project is a fixed point of decode and
// encode in both layouts, and hops through a file with a full receipt. The
// interchange hop proves the fixed point at run time by comparing sessions and
// renders only when they differ; these documents show the encoder's canonical
// form holds on what real projects carry, not only on generated sessions.

#include "VantrelRPPReadAdapter/RPPToQRBAdapter.h"

#include "VantrelRPPRead/RPPProjectReader.h"

#include "VantrelCore/Codec/QRBSerialization.h"
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/UUIDText.h"
#include "VantrelQRBBoundary/QRBFileHop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(RPPRealProjectFixedPoint, EveryRealProjectDocumentEncodesAgainToItsBytesAndHops) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const fs::path folder = fs::temp_directory_path() / ("rpp-fixed-point-" + UUIDText::generate());
    std::size_t checked = 0;
    for (const auto& path : SharedFixtures::corpusFiles("rpp", ".rpp")) {
        SCOPED_TRACE(path.filename().string());
        RPPPreflightReport report;
        const QRBSession session =
            convertRPPToQRB(loadRPPProject(path), "/fixtures/real/rpp", TrackDataOptions{}, std::nullopt, report);
        for (const bool pretty : {false, true}) {
            const std::string text = QRBSerialization::encode(session, "/Audio Files", pretty);
            const auto decoded = QRBSerialization::decode(text);
            EXPECT_EQ(QRBSerialization::encode(decoded.session, decoded.audioDir, pretty), text);
        }
        const auto result =
            QRBFileHop::hop(session, "/Audio Files", folder / (".p" + std::to_string(checked) + ".vantrel.qrb"));
        EXPECT_TRUE(result.receipt.byteExactCanonicalRoundTrip);
        EXPECT_EQ(result.receipt.decodedCanonicalSHA256, result.receipt.encodedSHA256);
        ++checked;
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    EXPECT_GT(checked, 0u);
}

}  // namespace
