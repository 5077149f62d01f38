// The references an audio event's clip carries, read from the clip slot of real events.
#include "VantrelSteinbergRead/CPRClipReferences.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelSteinbergRead/Container/CPRError.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// The one read of the clip slot gives every event of every project of the corpus what the
// four reads of it give: the clip reference, the region markers and value, and the FNPath
// reference of an event that holds its clip (none of it for one that does not).
TEST(CPRClipReferences, TheReadOfTheClipSlotGivesWhatTheFourReadsGive) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    int projects = 0;
    int holding = 0;
    for (const auto& path : SharedFixtures::corpusFiles("cpr")) {
        const auto bytes = PlatformFileIO::readFile(path);
        CPRParsedFile parsed;
        try {
            parsed = CPRParsedArchive::parseCPRArchive(bytes);
        } catch (const CPRError&) {
            continue;  // an older generation the reader refuses
        }
        ++projects;
        SCOPED_TRACE(path.filename().string());
        for (const auto& event : parsed.ownersOfClass("MAudioEvent", 0, static_cast<std::int64_t>(parsed.data.size()))) {
            const auto P = event.bodyStart;
            const auto N = event.bodySize;
            CPRAudioEventModel apart;
            apart.clipRef = CPRClipReferences::readEventClipReference(parsed, P, N);
            const bool holds = CPRClipReferences::eventHoldsAudioClip(parsed, P, N);
            CPRClipReferences::readClipRegionMarkers(parsed, P, N, apart);
            if (holds) CPRClipReferences::readEventFNPathReference(parsed, P, N, apart);
            CPRAudioEventModel once;
            ASSERT_EQ(CPRClipReferences::readEventClip(parsed, P, N, once), holds) << "event at " << P;
            holding += holds;
            EXPECT_EQ(once.clipRef, apart.clipRef) << "event at " << P;
            EXPECT_EQ(once.regionMarkers, apart.regionMarkers) << "event at " << P;
            EXPECT_EQ(once.regionValue, apart.regionValue) << "event at " << P;
            EXPECT_EQ(once.fnPathRef, apart.fnPathRef) << "event at " << P;
            EXPECT_EQ(once.hasInlineFNPath, apart.hasInlineFNPath) << "event at " << P;
        }
    }
    EXPECT_GT(projects, 0);
    EXPECT_GT(holding, 0);
}

}  // namespace
