// The document of every real REAPER project reads back exactly as the plain
// reading of its whole tree in order does (QRBInOrderReading): decode reads
// tracks, clips, pool files, markers and the audio paths straight from the
// text into records, and what real projects carry must come out the same,
// field for field, in both layouts.

#include "VantrelRPPReadAdapter/RPPToQRBAdapter.h"

#include "VantrelRPPRead/RPPProjectReader.h"

#include "VantrelCore/Codec/QRBSerialization.h"
#include "VantrelCore/Codec/QRBSessionObject.h"
#include "VantrelCore/Codec/testsupport/QRBInOrderReading.h"
#include "VantrelCore/Codec/testsupport/QRBSessionComparison.h"
#include "VantrelCore/Model/testsupport/SharedFixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

TEST(RPPRealProjectDocumentReading, EveryRealProjectDocumentDecodesAsItsWholeTreeReadsInOrder) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::size_t checked = 0;
    for (const auto& path : SharedFixtures::corpusFiles("rpp", ".rpp")) {
        SCOPED_TRACE(path.filename().string());
        RPPPreflightReport report;
        const QRBSession session =
            convertRPPToQRB(loadRPPProject(path), "/fixtures/real/rpp", TrackDataOptions{}, std::nullopt, report);
        for (const bool pretty : {false, true}) {
            SCOPED_TRACE(pretty ? "indented" : "compact");
            const std::string text = QRBSerialization::encode(session, "/Audio Files", pretty);
            const auto expected = QRBInOrderReading::decode(text);
            const auto actual = QRBSerialization::decode(text);
            EXPECT_EQ(QRBSessionComparison::firstDifference(expected.session, actual.session), std::nullopt);
            EXPECT_EQ(encodeSessionObject(actual.session).dump(), encodeSessionObject(expected.session).dump());
            EXPECT_EQ(actual.audioDir, expected.audioDir);
        }
        ++checked;
    }
    EXPECT_GT(checked, 0u);
}

}  // namespace
