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
#include <iostream>
#include <map>
#include <string>

namespace {


const std::string kPinnedProjectFolder = "/fixtures/real/rpp";

// File name to the SHA-256 of its compact document.
const std::map<std::string, std::string> kDocumentDigests = {
    {"12spk-measure__audio.rpp", "2f6c634a01caa238fe0d242f8c1d6d4a09456226f9ba98f91c57f654fc5980ae"},
    {"201205_1424__test.rpp", "d13644c6366c8f4e5088d7a08401d3448991888ebde7b5ef847e1b4360b54954"},
    {"ReaShader__test.rpp", "e898924e3d23c6450410148e70663010d40fd1eac8bbccdc3f41abf8903f18c1"},
    {"VG-Design-Final-Project__level-1.rpp", "68d09fedd420e95bcfb27f181fd7dab3fb1c3609733247148bc6329c8251adf3"},
    {"VG-Design-Final-Project__sfx.rpp", "d3ba82144990aa88f0355e10433f56b36e3cf7693ab13baa863035e1886eccaf"},
    {"exvertus-reaper-projects__bwv879.rpp", "2e12e6a16f00443a3d44d63a0ac31b027811e74f3e4357a4530a80eee2b1fdea"},
    {"exvertus-reaper-projects__lighterfluid.rpp", "6dc814ab5ebd55bfd7adff80d025edc480c9ab35431899f47148cdcccee073a8"},
    {"exvertus-reaper-projects__test_track.rpp", "41d316fbb6e49f53c4ea651561571fb7d3a6917ae1b3e0d9393b141ea8780aa1"},
    {"exvertus-reaper-projects__track2.rpp", "0af3407d2a52e86603f9331c3655234db49d257bc27c4549ae200a18d0acaf16"},
    {"fiction1__sounds.rpp", "86a59584d8970451867f385f2076f69deb250816365df42f8f3870ed15d4f092"},
    {"intrusion__music.rpp", "f76705f5ff355f64a8dcb532d9b3d73f6432049af48d5baa81a4c0479005cdee"},
    {"lordB8r-reaper__Call Routing.rpp", "2764024a4a30e5336a649d6cb63f2f7179e68f2fc6e47767ef54f06dfaa19f48"},
    {"lordB8r-reaper__Recording Template.rpp", "7b1eb66216099c88bb6bdd4aa0a08fa7d2b8ea340a5a37c3956e79047766cbfb"},
    {"not_smile__bgm.rpp", "99331e037b30ef27295ea6243b92f3279aef9f09abe46288a2ea9d381c87aefb"},
    {"one-button-device__monitor.rpp", "489da9502788eafc8beff63cf6739646d1bcb7c2b445e442a765a33aa23f313f"},
    {"one-button-device__test.rpp", "357e1c3d28108c027b728af6f3bab95863a70ed52ee46326fdf31424b0891cf8"},
    {"reaper-experiments__project.rpp", "0c4ae254729f1838908468588dc438872a902f81e44bd7804b9316776b0dede0"},
    {"shreyasgune-reaper_projects__DrumTemplates.rpp", "23989077deb9f46286c0cd24a220437f90c04bfb62fba91d32f0814fab7a4f5f"},
    {"shreyasgune-reaper_projects__chatto_givenup.rpp", "02ef2fa738b4be0aea04e1d3fa13b75219c980cf1da4fd2eaf76c8d180520a7b"},
    {"shreyasgune-reaper_projects__conclavi-drums.rpp", "0bae0d21779bb933bb22ecaf5226b1ed88c86016c6c05f70d51387f2458d0e98"},
    {"shreyasgune-reaper_projects__dukh-central.rpp", "dfed85cf97717f7623df7bfd98925aa41ab5c6374bc42dfd0f5c99b387ff5e59"},
    {"shreyasgune-reaper_projects__episode1.rpp", "35201e9fe1f242585020db145c1861123dccc0e9444a60a510256a54660d63ac"},
    {"shreyasgune-reaper_projects__gman-recording-template.rpp", "c7140a77951c510d487591219d2e9c4c901d4d8d2e886345f77e66467b8d94bb"},
    {"shreyasgune-reaper_projects__jeevs-in-peril-prog.rpp", "1f8423f42732768a53212a580f16f0369a89eee7bad75a1085a1e8af8916c51c"},
    {"shreyasgune-reaper_projects__redDworf.rpp", "7e80ca02ffaf1bc77d2d0a8165cabaee1d84b1b6366ebb9e2af9dd2333b51480"},
    {"shreyasgune-reaper_projects__soothesayer.rpp", "6bb560bf49c31a1169bc20b4e07c7542b7f76f61cf47c9847d6a8405489bbfe9"},
    {"shreyasgune-reaper_projects__sweetstarlightOG.rpp", "d644aeb02b449c3da88d0ca1a9a84b4806def2bdb0ca7c42d2f37bdf4b0443b7"},
    {"shreyasgune-reaper_projects__wincing.rpp", "c0b5ae5e8f270b1a4631c8753c854fca18ff4277b6c89c71bbf41430eecac7f3"},
    {"tears_dont_fall__project.rpp", "7fc22c6d996412fa8907b55fd017bcded171fa39dad64c9dbd9b56cb93db97bf"},
    {"yarg-reaper-template__YARG.rpp", "d351a7fa246413ab39927453314118e9ae2d490d8c06f12952909063de80b90f"},
};

TEST(RPPRealProjectDocumentPin, EveryRealProjectKeepsItsDocumentBytes) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    // The project folder is a fixed text, not where this checkout or the fixtures
    // happen to be (CI clones elsewhere): relative media paths are resolved against
    // it into the document.
    const auto documentOf = [](const std::filesystem::path& path) {
        RPPPreflightReport report;
        const QRBSession session =
            convertRPPToQRB(loadRPPProject(path), kPinnedProjectFolder, TrackDataOptions{}, std::nullopt, report);
        return QRBSerialization::encode(session, "/Audio Files", false);
    };
    std::size_t pinned = 0;
    for (const auto& path : SharedFixtures::corpusFiles("rpp", ".rpp")) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        const std::string text = documentOf(path);
        const auto found = kDocumentDigests.find(name);
        if (found == kDocumentDigests.end()) {
            // A project new to the corpus has no digest yet: its document is at least
            // the same bytes from one reading to the next.
            EXPECT_EQ(SHA256Digest::hex(documentOf(path)), SHA256Digest::hex(text));
            std::cerr << "no digest pinned for " << name << "; today's is " << SHA256Digest::hex(text) << "\n";
            continue;
        }
        EXPECT_EQ(SHA256Digest::hex(text), found->second)
            << "if the adapter changed on purpose, pin it: {\"" << name << "\", \"" << SHA256Digest::hex(text) << "\"},";
        ++pinned;
    }
    EXPECT_EQ(pinned, kDocumentDigests.size()) << "a pinned project left the corpus";
}

}  // namespace
