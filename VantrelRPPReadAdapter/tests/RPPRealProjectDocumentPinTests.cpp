// Pins the document text of every real REAPER project as the reader and the
// import adapter give it today, so that a rework of the document codec shows
// every byte it changes. A change of the adapter that alters a document updates
// the digest of that file here (the failure message gives the new one).

#include "VantrelRPPReadAdapter/RPPToQRBAdapter.h"

#include "VantrelRPPRead/RPPProjectReader.h"

#include "VantrelCore/Codec/QRBSerialization.h"
#include "VantrelCore/Platform/SHA256Digest.h"
#include "VantrelCore/Model/testsupport/SharedFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace {

const std::filesystem::path kProjects = std::filesystem::path(VANTREL_SHARED_DIR) / "fixtures" / "real" / "rpp";

const std::string kPinnedProjectFolder = "/fixtures/real/rpp";

// File name to the SHA-256 of its compact document.
const std::map<std::string, std::string> kDocumentDigests = {
    {"12spk-measure__audio.rpp", "0bc5bdef23617fe60f71f0f853c50f8034a636a558b79be907675ea20dee9bb8"},
    {"201205_1424__test.rpp", "d84ec980958a8a9f625377a4a0aa89d7e55ada6371fd975e342228715d334a6e"},
    {"ReaShader__test.rpp", "133f22d8e3b7d2acfa324e814f0a4fa14295d60ecb84c43d93ec0ceb8f6cd489"},
    {"VG-Design-Final-Project__level-1.rpp", "a868070176e273fa189b5dc7eba9c38427929eeb966815584f11d509f4e811f0"},
    {"VG-Design-Final-Project__sfx.rpp", "36cc07edb3fb5e1b842ede64facbb857e7d4d13e45dad57526fd33544a3aa4a7"},
    {"exvertus-reaper-projects__bwv879.rpp", "c29b8cc20a25865118c52d836b7867a93212ea3b466e97d78de9f67235a32c10"},
    {"exvertus-reaper-projects__lighterfluid.rpp", "b737fefcc3406415edfc687575fbd394ce398afac0a3bc6606a3c3eeb4a09e47"},
    {"exvertus-reaper-projects__test_track.rpp", "c4a5bd5006d90342cf35bb27e798b8b2aed86f8bb91e46707486d4b32b2c488c"},
    {"exvertus-reaper-projects__track2.rpp", "697e9b9f90d9294025e1b12be4881fb92e38fb62956f997ab11b5b2f06d263af"},
    {"fiction1__sounds.rpp", "32b018a473876567bea582208d3a0f50e39d2c733a1174430c9f5c9667d7404d"},
    {"intrusion__music.rpp", "27780a2bbb6a74726ed32a5fbc2ce00d8db2b5de7cf93d06d98f745ccca5c118"},
    {"lordB8r-reaper__Call Routing.rpp", "1f1bfeb2f21030f3f1af53b4a6a88c23dc3fba17cdd028ad15f42e246309160d"},
    {"lordB8r-reaper__Recording Template.rpp", "03a0fedb8a091ac888fb4590210a39b58e4193791cb6f75c8067c3499a05e373"},
    {"not_smile__bgm.rpp", "91f3ef23ba5b424d91061f2696fe28864b81be5585ed688fc131519d56569e0b"},
    {"one-button-device__monitor.rpp", "cc735d293e0131ef046ff4e632c52249f0ec7f48dcc7ad9cb884277154b964fb"},
    {"one-button-device__test.rpp", "d8b6fe8741b9ad11b85da549eca33161fe51e4636f7eff1adbc5eb32fe698b3f"},
    {"reaper-experiments__project.rpp", "0c4ae254729f1838908468588dc438872a902f81e44bd7804b9316776b0dede0"},
    {"shreyasgune-reaper_projects__DrumTemplates.rpp", "cd5dd976dcda4fee2946e2e2ed1b47c7d5e6f976da37b21edbdc77a673be6c05"},
    {"shreyasgune-reaper_projects__chatto_givenup.rpp", "02ef2fa738b4be0aea04e1d3fa13b75219c980cf1da4fd2eaf76c8d180520a7b"},
    {"shreyasgune-reaper_projects__conclavi-drums.rpp", "0622742ad34aa39d57f57c0f28f28c3658bd5d68fe3ad7fb25462f6e4b881dda"},
    {"shreyasgune-reaper_projects__dukh-central.rpp", "e73688479d613a6cad30000733ad79bbd918e62172b99a71fae0c929c6fd9059"},
    {"shreyasgune-reaper_projects__episode1.rpp", "e494487e4b9405e9605764d10198043728ce5b3a0f4f9fce74b6c8c110d39eb5"},
    {"shreyasgune-reaper_projects__gman-recording-template.rpp", "4fcf47179d9d80f5c51b52ba7dc9fa648c96397da27c0f31a9ac44ce9873c65d"},
    {"shreyasgune-reaper_projects__jeevs-in-peril-prog.rpp", "94d3a91d45de08252423e4608b2873d6d027463ac217ac259e2648143a7bb7f1"},
    {"shreyasgune-reaper_projects__redDworf.rpp", "a43af67dc92c6af07c8f03ff83dce1f38434cf84f0056680d6eb7918e6d46a63"},
    {"shreyasgune-reaper_projects__soothesayer.rpp", "936cbde417d776ce38e8eaeff717f50d109f2ccf716b5c860a8546b1f9b0bb1a"},
    {"shreyasgune-reaper_projects__sweetstarlightOG.rpp", "1be68e7e08b851e0cc2da9e31c3730f46102ab945eb727df9ee485aad726ef98"},
    {"shreyasgune-reaper_projects__wincing.rpp", "098027779fba5e62d0284c603b661fafb08c06c2e11f99bf247f97d12f3b35cd"},
    {"tears_dont_fall__project.rpp", "ee185560e059964ba154110a0b9d9e7fb54a738790c95f3c9ed617a5556d4073"},
    {"yarg-reaper-template__YARG.rpp", "396f61860bea772010017c2fd8ed7a08348b36cdd330b4b4d2bcdad6bb1eb635"},
};

TEST(RPPRealProjectDocumentPin, EveryRealProjectKeepsItsDocumentBytes) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::size_t projects = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kProjects)) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        RPPPreflightReport report;
        // The project folder is a fixed text, not where this checkout or the
        // fixtures happen to be (CI clones elsewhere): relative media paths are
        // resolved against it into the document.
        const QRBSession session =
            convertRPPToQRB(loadRPPProject(entry.path()), kPinnedProjectFolder, TrackDataOptions{}, std::nullopt, report);
        const std::string text = QRBSerialization::encode(session, "/Audio Files", false);
        const auto found = kDocumentDigests.find(name);
        ASSERT_NE(found, kDocumentDigests.end()) << "no digest pinned; today's is " << SHA256Digest::hex(text);
        EXPECT_EQ(SHA256Digest::hex(text), found->second)
            << "if the adapter changed on purpose, pin it: {\"" << name << "\", \"" << SHA256Digest::hex(text) << "\"},";
        ++projects;
    }
    EXPECT_EQ(projects, kDocumentDigests.size());
}

}  // namespace
