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

// File name to the SHA-256 of its compact document.
const std::map<std::string, std::string> kDocumentDigests = {
    {"12spk-measure__audio.rpp", "f1f5ee92a5c29ab403f2785132a3bc6a45a9131064e360ef1229592547e743f1"},
    {"201205_1424__test.rpp", "f658f880509a26caf48374c2a995765bd07a46c8fa8748ddfd1df07df3f70ca4"},
    {"ReaShader__test.rpp", "682f1195b4b05a73f7a6bd00423fd43d3400e86ebc664d1a01d223bf9099bea4"},
    {"VG-Design-Final-Project__level-1.rpp", "a868070176e273fa189b5dc7eba9c38427929eeb966815584f11d509f4e811f0"},
    {"VG-Design-Final-Project__sfx.rpp", "36cc07edb3fb5e1b842ede64facbb857e7d4d13e45dad57526fd33544a3aa4a7"},
    {"exvertus-reaper-projects__bwv879.rpp", "c29b8cc20a25865118c52d836b7867a93212ea3b466e97d78de9f67235a32c10"},
    {"exvertus-reaper-projects__lighterfluid.rpp", "b737fefcc3406415edfc687575fbd394ce398afac0a3bc6606a3c3eeb4a09e47"},
    {"exvertus-reaper-projects__test_track.rpp", "d0f2542c3a6a13e50e500b17944ea9932327e8b6888174a824e6b810d5dd17ed"},
    {"exvertus-reaper-projects__track2.rpp", "005cea5ee01ede456f6a5425a7ddf3992b050555f40f7ab399c692764962c2a6"},
    {"fiction1__sounds.rpp", "32b018a473876567bea582208d3a0f50e39d2c733a1174430c9f5c9667d7404d"},
    {"intrusion__music.rpp", "27780a2bbb6a74726ed32a5fbc2ce00d8db2b5de7cf93d06d98f745ccca5c118"},
    {"lordB8r-reaper__Call Routing.rpp", "07599719e1f28aeb70349c58b1134460a65344a513bd66148f2129860a8fdec2"},
    {"lordB8r-reaper__Recording Template.rpp", "03a0fedb8a091ac888fb4590210a39b58e4193791cb6f75c8067c3499a05e373"},
    {"not_smile__bgm.rpp", "cde0eb7936cd801853a16c635b08ba55a2d8fbed70f8c065f31dd496a0428dea"},
    {"one-button-device__monitor.rpp", "cc735d293e0131ef046ff4e632c52249f0ec7f48dcc7ad9cb884277154b964fb"},
    {"one-button-device__test.rpp", "d8b6fe8741b9ad11b85da549eca33161fe51e4636f7eff1adbc5eb32fe698b3f"},
    {"reaper-experiments__project.rpp", "0c4ae254729f1838908468588dc438872a902f81e44bd7804b9316776b0dede0"},
    {"shreyasgune-reaper_projects__DrumTemplates.rpp", "cd5dd976dcda4fee2946e2e2ed1b47c7d5e6f976da37b21edbdc77a673be6c05"},
    {"shreyasgune-reaper_projects__chatto_givenup.rpp", "02ef2fa738b4be0aea04e1d3fa13b75219c980cf1da4fd2eaf76c8d180520a7b"},
    {"shreyasgune-reaper_projects__conclavi-drums.rpp", "0622742ad34aa39d57f57c0f28f28c3658bd5d68fe3ad7fb25462f6e4b881dda"},
    {"shreyasgune-reaper_projects__dukh-central.rpp", "567f93646975229eb5b2a26437b6254cf492eab27cb005bc880102c2436a8e91"},
    {"shreyasgune-reaper_projects__episode1.rpp", "88895b7e1e54df6f73b303e8c3eafba3cc2cd4456224888f2ab42f66030ef232"},
    {"shreyasgune-reaper_projects__gman-recording-template.rpp", "4fcf47179d9d80f5c51b52ba7dc9fa648c96397da27c0f31a9ac44ce9873c65d"},
    {"shreyasgune-reaper_projects__jeevs-in-peril-prog.rpp", "94d3a91d45de08252423e4608b2873d6d027463ac217ac259e2648143a7bb7f1"},
    {"shreyasgune-reaper_projects__redDworf.rpp", "3f165184861038ad6adfa66e3cd2242d103d5a5d22c4be120433962b024f21ec"},
    {"shreyasgune-reaper_projects__soothesayer.rpp", "cf30809c690869fb968836d2aed4b845c8723a5766af8888082ca6b5a974778d"},
    {"shreyasgune-reaper_projects__sweetstarlightOG.rpp", "1b1fe44ccc8ceb2eae54c8794907f80a25df118251677d5e8a4274ecfca50968"},
    {"shreyasgune-reaper_projects__wincing.rpp", "4b7390a355d1b48ce1ce2dfc5787fe7fc7560a23fb2c9fde98f4dd309e502c13"},
    {"tears_dont_fall__project.rpp", "7f78fc77eb6ded1f373fc82f5e7779c588f5c3ca28ee76bbc365a13b80ee8d77"},
    {"yarg-reaper-template__YARG.rpp", "396f61860bea772010017c2fd8ed7a08348b36cdd330b4b4d2bcdad6bb1eb635"},
};

TEST(RPPRealProjectDocumentPin, EveryRealProjectKeepsItsDocumentBytes) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::size_t projects = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kProjects)) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        RPPPreflightReport report;
        const QRBSession session = convertRPPToQRB(loadRPPProject(entry.path()), entry.path().parent_path().string(),
                                                   TrackDataOptions{}, std::nullopt, report);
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
