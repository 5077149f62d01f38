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

// The documents hold the media paths resolved against this folder: its canonical
// form keeps the digests the same in every checkout that reaches the fixtures.
const std::filesystem::path kProjects =
    std::filesystem::weakly_canonical(std::filesystem::path(VANTREL_SHARED_DIR) / "fixtures" / "real" / "rpp");

// File name to the SHA-256 of its compact document.
const std::map<std::string, std::string> kDocumentDigests = {
    {"12spk-measure__audio.rpp", "1ef1c9c29894408a553ecd24e379cf710e9b30b490d240e18932f4e4853aa84b"},
    {"201205_1424__test.rpp", "68127ea19060b3272ca64c5a4029e2a3165c41c106582fb84044fdc8b4fff8b0"},
    {"ReaShader__test.rpp", "a50303d2304528c4f7c67710d5ec4618773deb1e1ad9e4de233bcac2b832640a"},
    {"VG-Design-Final-Project__level-1.rpp", "a868070176e273fa189b5dc7eba9c38427929eeb966815584f11d509f4e811f0"},
    {"VG-Design-Final-Project__sfx.rpp", "36cc07edb3fb5e1b842ede64facbb857e7d4d13e45dad57526fd33544a3aa4a7"},
    {"exvertus-reaper-projects__bwv879.rpp", "c29b8cc20a25865118c52d836b7867a93212ea3b466e97d78de9f67235a32c10"},
    {"exvertus-reaper-projects__lighterfluid.rpp", "b737fefcc3406415edfc687575fbd394ce398afac0a3bc6606a3c3eeb4a09e47"},
    {"exvertus-reaper-projects__test_track.rpp", "7c81cc169aa9f2e433b6978c198d34e6df7ffea459bf6979b7cfebbb19616f32"},
    {"exvertus-reaper-projects__track2.rpp", "fdb6831c3963f03e10942d9253211782cd7effeb18f1caee2bb0da3b3efadbbc"},
    {"fiction1__sounds.rpp", "32b018a473876567bea582208d3a0f50e39d2c733a1174430c9f5c9667d7404d"},
    {"intrusion__music.rpp", "27780a2bbb6a74726ed32a5fbc2ce00d8db2b5de7cf93d06d98f745ccca5c118"},
    {"lordB8r-reaper__Call Routing.rpp", "706b376113bf71c7b5889f64a51eaf55ea4a92341a693104d6cb0d21cdc611ef"},
    {"lordB8r-reaper__Recording Template.rpp", "03a0fedb8a091ac888fb4590210a39b58e4193791cb6f75c8067c3499a05e373"},
    {"not_smile__bgm.rpp", "1a9858bfbff316c5abe114d9387f9989f2b63ea785e21ecaabeefc5d0a769324"},
    {"one-button-device__monitor.rpp", "cc735d293e0131ef046ff4e632c52249f0ec7f48dcc7ad9cb884277154b964fb"},
    {"one-button-device__test.rpp", "d8b6fe8741b9ad11b85da549eca33161fe51e4636f7eff1adbc5eb32fe698b3f"},
    {"reaper-experiments__project.rpp", "0c4ae254729f1838908468588dc438872a902f81e44bd7804b9316776b0dede0"},
    {"shreyasgune-reaper_projects__DrumTemplates.rpp", "cd5dd976dcda4fee2946e2e2ed1b47c7d5e6f976da37b21edbdc77a673be6c05"},
    {"shreyasgune-reaper_projects__chatto_givenup.rpp", "02ef2fa738b4be0aea04e1d3fa13b75219c980cf1da4fd2eaf76c8d180520a7b"},
    {"shreyasgune-reaper_projects__conclavi-drums.rpp", "0622742ad34aa39d57f57c0f28f28c3658bd5d68fe3ad7fb25462f6e4b881dda"},
    {"shreyasgune-reaper_projects__dukh-central.rpp", "564589a3a678a853023dc79c2257179b202f8ee38de35ec5d9c1ed7a03afa0f4"},
    {"shreyasgune-reaper_projects__episode1.rpp", "c0e8194a96b6976e8b9cd4ce5601176f20d987dd14dc49cc8c7bca6609989ec7"},
    {"shreyasgune-reaper_projects__gman-recording-template.rpp", "4fcf47179d9d80f5c51b52ba7dc9fa648c96397da27c0f31a9ac44ce9873c65d"},
    {"shreyasgune-reaper_projects__jeevs-in-peril-prog.rpp", "94d3a91d45de08252423e4608b2873d6d027463ac217ac259e2648143a7bb7f1"},
    {"shreyasgune-reaper_projects__redDworf.rpp", "dcb35d0994a329fa57b94e919c5af4fb139077ef1aa6d9b71c7f8b569642144e"},
    {"shreyasgune-reaper_projects__soothesayer.rpp", "296195fb5c5edfbae99b8b38153584056e032faf5c31795e9c98b9503fbe01a0"},
    {"shreyasgune-reaper_projects__sweetstarlightOG.rpp", "0251f001d1d347c57d54336f3479e0fe8b3bde5637513abcfb6b3fb97b861763"},
    {"shreyasgune-reaper_projects__wincing.rpp", "3dfbde72ec44c3b752496dc4de89ca81e6af86175f16cc549edfbe4ea53e1869"},
    {"tears_dont_fall__project.rpp", "2199fbcf66231002068c0452ef22ce5d6ae0b9f4a793ebbcdca25308f4510a88"},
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
