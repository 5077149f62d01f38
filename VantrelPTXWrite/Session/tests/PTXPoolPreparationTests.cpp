#include "VantrelPTXWrite/Session/PTXPoolPreparation.h"

#include <gtest/gtest.h>

namespace {

PTXPoolPreparation::Media disk(std::set<std::string> present) {
    return {.exists = [present](const std::string& p) { return present.contains(p); },
            .probe = [](const std::string& p) -> std::optional<AudioFileInfo> {
                if (p.ends_with("bad.wav")) return std::nullopt;
                return AudioFileInfo{.fileName = p.substr(p.find_last_of('/') + 1), .frameCount = 1000, .sampleRate = 48000,
                                     .channels = p.ends_with("st.wav") ? 2 : 1, .bitDepth = 24,
                                     .umid = std::vector<std::byte>(32)};
            },
            .isAudio = [](const std::string&) { return false; }};
}

TEST(PTXPoolPreparation, OnlyFilesThisJobCreatedInTheTargetMayBeModified) {
    const std::set<std::filesystem::path> created = {"/target/Audio Files/a.wav", "/elsewhere/b.wav"};
    const std::vector<std::filesystem::path> target = {"/target/Audio Files"};
    struct Case {
        const char* path;
        bool expected;
    };
    const Case cases[] = {
        {"/target/Audio Files/a.wav", true},
        {"/target/Audio Files/../Audio Files/a.wav", true},
        {"/elsewhere/b.wav", false},          // created, but outside the target
        {"/target/Audio Files/user.wav", false},  // in the target, but the user's
        {"/target/Audio Files", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PTXPoolPreparation::mayModify(QRBPoolFile{.path = c.path}, created, target), c.expected) << c.path;
}

TEST(PTXPoolPreparation, FoldersRunsPlaceholdersAndExpansions) {
    PTXSessionSpec spec;
    spec.sampleRate = 44100;
    spec.poolFiles = {QRBPoolFile{.id = "1", .path = "/A/one.wav"},    QRBPoolFile{.id = "2", .path = "/B/st.wav"},
                      QRBPoolFile{.id = "3", .path = "/A/gone.wav"},   QRBPoolFile{.id = "4", .path = "/A/bad.wav"},
                      QRBPoolFile{.id = "5", .path = "/A/clip.mov", .durationFrames = 10}};
    spec.tracks = {PTXTrackSpec{.name = "T", .clips = {PTXClipSpec{.sourceFile = "/A/gone.wav", .start = 0, .end = 700, .sourceIn = 50}}}};
    const auto pool = PTXPoolPreparation::prepareAudio(spec, disk({"/A/one.wav", "/B/st.wav", "/A/bad.wav"}), {}, {});
    std::vector<std::string> names;
    for (const auto& d : pool.descriptors) names.push_back(d.displayName);
    EXPECT_EQ(names, (std::vector<std::string>{"one.wav", "gone.wav", "st.wav"})) << "folder A, A, then B";
    EXPECT_EQ(pool.folders, (std::vector<PTXPoolPreparation::PoolFolder>{{"A", "/", 2}, {"B", "/", 1}}));
    EXPECT_EQ(pool.descriptors[1].info.frameCount, 750) << "a missing file is as long as its longest clip";
    EXPECT_EQ(pool.descriptors[1].info.sampleRate, 44100);
    EXPECT_FALSE(pool.descriptors[0].info.umid) << "a referenced file's identifiers are not taken over";
    EXPECT_EQ(pool.poolIndexByID, (std::map<std::string, std::int64_t>{{"1", 0}, {"2", 2}, {"3", 1}}));
    EXPECT_EQ(pool.expansions, (std::vector<PTXPoolPreparation::ClipExpansion>{{2, "st.wav", 2}}));
    ASSERT_EQ(pool.notes.size(), 1u);
    EXPECT_EQ(pool.notes[0],
              "The pool file /A/bad.wav is neither readable audio nor of a known length; it is left out of the session's pool.");
}

}  // namespace
