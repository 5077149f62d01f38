#include "VantrelRPPReadAdapter/RPPToQRBAdapter.h"

#include "VantrelRPPRead/RPPProjectReader.h"

#include "VantrelCore/PlatformFileSystem.h"
#include "VantrelCore/QRBSerialization.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

const std::filesystem::path kProjects = std::filesystem::path(VANTREL_SHARED_DIR) / "fixtures" / "real" / "rpp";

TEST(RPPRealProjectTests, EveryRealProjectConvertsIntoAValidDocument) {
    for (const auto& entry : std::filesystem::directory_iterator(kProjects)) {
        SCOPED_TRACE(entry.path().filename().string());
        const RPPProject project = loadRPPProject(entry.path());
        RPPPreflightReport report;
        const QRBSession session = convertRPPToQRB(project, entry.path().parent_path().string(), TrackDataOptions{},
                                                   std::nullopt, report);
        EXPECT_NO_THROW(report.throwIfMIDIPoolIdentityAmbiguous());
        try {
            QRBSerialization::encode(session, std::nullopt);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        std::int64_t audio = 0, midi = 0, fades = 0, missing = 0;
        for (const auto& t : session.tracks) {
            audio += t.clips.size();
            midi += t.midiClips.size();
            for (const auto& c : t.clips) fades += c.fades.size();
        }
        for (const auto& f : session.poolFiles) missing += PlatformFileSystem::isReadableAtPath(f.path) ? 0 : 1;
        std::printf("%-60s tracks %zu audio %lld midi %lld fades %lld markers %zu tempo %zu pool %zu missing %lld entries %zu\n",
                    entry.path().filename().c_str(), session.tracks.size(), (long long)audio, (long long)midi,
                    (long long)fades, session.markers.size(), session.tempoMap.size(), session.poolFiles.size(),
                    (long long)missing, report.entries.size());
    }
}

}  // namespace
