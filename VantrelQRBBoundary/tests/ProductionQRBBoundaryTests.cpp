#include "VantrelQRBBoundary/ProductionQRBBoundary.h"

#include "VantrelCore/Model/testsupport/QRBTestSessions.h"
#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Platform/PlatformFileSystem.h"
#include "VantrelCore/Codec/QRBSerialization.h"
#include "VantrelCore/Platform/UUIDText.h"
#include "VantrelQRBBoundary/QRBFileHop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

class TemporaryFolder {
public:
    TemporaryFolder() : path_(fs::temp_directory_path() / ("qrb-boundary-test-" + UUIDText::generate())) {
        fs::create_directories(path_);
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(path_)) {
            out.push_back(entry.path().filename().string());
        }
        return out;
    }

private:
    fs::path path_;
};

QRBSession session() {
    QRBSession session = makeDefaultQRBSession();
    session.tracks.push_back(QRBTrack{.name = "Lead"});
    return session;
}

TEST(ProductionQRBBoundary, PlacesAHiddenHopFileBesideTheTarget) {
    struct Case {
        const char* target;
        const char* stem;
    };
    const Case kCases[] = {{"Song.ptx", "Song"}, {"Final.Mix.rpp", "Final.Mix"}, {"NoExtension", "NoExtension"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.target);
        TemporaryFolder folder;
        ProductionQRBBoundary boundary(session(), std::nullopt, folder.path() / c.target);
        EXPECT_EQ(boundary.hopFile().parent_path(), folder.path());
        const std::string name = boundary.hopFile().filename().string();
        const std::regex pattern("\\." + std::regex_replace(std::string(c.stem), std::regex("\\."), "\\.") +
                                 "\\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.vantrel\\.qrb");
        EXPECT_TRUE(std::regex_match(name, pattern)) << name;
        EXPECT_EQ(folder.names(), std::vector<std::string>{name});
        EXPECT_EQ(boundary.receipt().carrierName, name);
    }
}

TEST(ProductionQRBBoundary, KeepsTheSessionAsDecodedFromItsFile) {
    TemporaryFolder folder;
    QRBSession input = session();
    input.tempo = 100.0;  // folded into the tempo map on the way through the file
    ProductionQRBBoundary boundary(input, "/Audio", folder.path() / "Out" / "Song.ptx");
    EXPECT_TRUE(fs::is_directory(folder.path() / "Out"));
    std::ifstream in(boundary.hopFile(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto reread = QRBSerialization::decode(text);
    EXPECT_EQ(QRBSerialization::renderDocument(boundary.session(), boundary.audioDir(), false),
              QRBSerialization::renderDocument(reread.session, reread.audioDir, false));
    EXPECT_FALSE(boundary.session().tempo.has_value());
    ASSERT_EQ(boundary.session().tempoMap.size(), 1u);
    EXPECT_EQ(boundary.audioDir(), "/Audio");
}

// A session let go of is decoded from the hop file again when it is next asked for: the
// same session, of both hops, however often it is let go of; a discarded boundary, whose
// file is gone, keeps its session. The text is read back in a window that moves with the
// decode: a session of several megabytes is read past points where the text behind is let
// go, and a long list the decode goes back to (to read it as a tree) past what was let go.
TEST(ProductionQRBBoundary, ASessionLetGoOfIsReadBackFromItsFileAsItWas) {
    struct Case {
        const char* name;
        QRBSession session;
    };
    QRBSession sysexLast = QRBTestSessions::largeSession(
        {.trackCount = 4, .clipCount = 40, .midiSourceCount = 20'000, .notesPerMIDISource = 8, .midiClipCount = 40});
    sysexLast.midiSources.back().sysex = {{.tick = 10, .data = {0xF0, 0x43, 0x10, 0xF7}, .positionSamples = 1}};
    const Case kCases[] = {
        {"a session of several megabytes", QRBTestSessions::largeSession({.trackCount = 40, .clipCount = 40'000})},
        {"a long list read again as a tree", sysexLast},
        {"every field", QRBTestSessions::everyField()},
        {"a large session", QRBTestSessions::largeSession({.trackCount = 6, .clipCount = 600, .poolFileCount = 20,
                                                           .markerCount = 10, .tempoPointCount = 4,
                                                           .midiSourceCount = 5, .midiClipCount = 20})},
    };
    for (const auto& c : kCases) {
        for (const bool givenUp : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (givenUp ? ", given up to the hop" : ", kept by the caller"));
            TemporaryFolder folder;
            QRBSession input = c.session;
            auto boundary = givenUp
                                ? std::make_unique<ProductionQRBBoundary>(std::move(input), "/Audio", folder.path() / "Song.cpr")
                                : std::make_unique<ProductionQRBBoundary>(input, "/Audio", folder.path() / "Song.cpr");
            const QRBSession decoded = boundary->session();
            for (int round = 0; round < 2; ++round) {
                boundary->releaseSession();
                EXPECT_TRUE(boundary->session() == decoded) << "round " << round;
            }
            // Handed over, held or let go of: the session is the one decoded, and the
            // boundary decodes it again when asked after the hand-over.
            EXPECT_TRUE(boundary->takeSession() == decoded) << "handed over while held";
            EXPECT_TRUE(boundary->takeSession() == decoded) << "handed over once let go of";
            EXPECT_TRUE(boundary->session() == decoded) << "after a hand-over";
            boundary->discard();
            boundary->releaseSession();
            EXPECT_TRUE(boundary->session() == decoded) << "after the discard";
            // Without its file the boundary keeps its session and hands over a copy.
            EXPECT_TRUE(boundary->takeSession() == decoded) << "handed over after the discard";
            EXPECT_TRUE(boundary->session() == decoded) << "kept after the discard";
        }
    }
}

// A hop file that is no longer what the hop wrote is not read as the session: one of
// another length is refused by both lengths, one that is gone by its path.
TEST(ProductionQRBBoundary, ASessionLetGoOfIsNotReadFromAFileThatChanged) {
    TemporaryFolder folder;
    ProductionQRBBoundary boundary(session(), std::nullopt, folder.path() / "Song.cpr");
    const auto written = boundary.receipt().persistedBytes;
    boundary.releaseSession();
    std::ofstream(boundary.hopFile(), std::ios::binary | std::ios::app) << ' ';
    try {
        (void)boundary.session();
        FAIL() << "no error";
    } catch (const QRBFileHop::HopError& e) {
        EXPECT_EQ(e.code, QRBFileHop::HopError::Code::persistedByteCountChanged);
        EXPECT_STREQ(e.what(), ("QRB persisted byte count changed: " + std::to_string(written + 1) + ", expected " +
                                std::to_string(written))
                                   .c_str());
    }
    fs::remove(boundary.hopFile());
    try {
        (void)boundary.session();
        FAIL() << "no error";
    } catch (const QRBFileHop::HopError& e) {
        EXPECT_EQ(e.code, QRBFileHop::HopError::Code::destinationNotReadable);
        EXPECT_THAT(e.what(), HasSubstr(boundary.hopFile().string()));
    }
}

TEST(ProductionQRBBoundary, TwoBoundariesForOneTargetUseTwoFiles) {
    TemporaryFolder folder;
    ProductionQRBBoundary first(session(), std::nullopt, folder.path() / "Song.ptx");
    ProductionQRBBoundary second(session(), std::nullopt, folder.path() / "Song.ptx");
    EXPECT_NE(first.hopFile(), second.hopFile());
    EXPECT_EQ(folder.names().size(), 2u);
}

TEST(ProductionQRBBoundary, TheFileLivesExactlyAsLongAsTheBoundary) {
    TemporaryFolder folder;
    fs::path hopFile;
    {
        auto shared = std::make_shared<ProductionQRBBoundary>(session(), std::nullopt, folder.path() / "Song.ptx");
        hopFile = shared->hopFile();
        auto jobReference = shared;
        shared.reset();
        EXPECT_TRUE(fs::exists(hopFile)) << "a reference is still held";
    }
    EXPECT_FALSE(fs::exists(hopFile)) << "released without a discard";

    ProductionQRBBoundary boundary(session(), std::nullopt, folder.path() / "Song.ptx");
    boundary.discard();
    EXPECT_TRUE(boundary.discarded());
    EXPECT_FALSE(fs::exists(boundary.hopFile()));
    EXPECT_NO_THROW(boundary.discard());
    EXPECT_TRUE(folder.names().empty());
}

TEST(ProductionQRBBoundary, AFailedDiscardIsReportedAndCanBeAWarning) {
    TemporaryFolder folder;
    ProductionQRBBoundary boundary(session(), std::nullopt, folder.path() / "Song.ptx");
    fs::remove(boundary.hopFile());
    try {
        boundary.discard();
        FAIL() << "no error";
    } catch (const PlatformFileSystem::Failure& e) {
        EXPECT_EQ(e.function, "DeleteFileW");
        EXPECT_EQ(e.path, boundary.hopFile().string());
    }
    EXPECT_FALSE(boundary.discarded());

    // Once the target is written, the job keeps its success and reports a warning.
    const auto warning = boundary.discardAfterTargetWritten();
    ASSERT_TRUE(warning.has_value());
    EXPECT_EQ(warning->code, "qrb-hop-file-not-deleted");
    EXPECT_THAT(warning->message, HasSubstr(boundary.hopFile().string()));
    EXPECT_FALSE(boundary.discarded());

    ProductionQRBBoundary other(session(), std::nullopt, folder.path() / "Other.ptx");
    EXPECT_EQ(other.discardAfterTargetWritten(), std::nullopt);
    EXPECT_FALSE(fs::exists(other.hopFile()));
}

TEST(ProductionQRBBoundary, AFailedHopLeavesNoBoundaryAndNoFile) {
    TemporaryFolder folder;
    QRBSession refused = session();
    refused.sampleRate = -1;
    EXPECT_THROW(ProductionQRBBoundary(refused, std::nullopt, folder.path() / "Song.ptx"), QRBSerialization::QRBError);
    EXPECT_TRUE(folder.names().empty());

    ConversionCancellationToken token;
    token.cancel();
    EXPECT_THROW(ProductionQRBBoundary(session(), std::nullopt, folder.path() / "Song.ptx", &token),
                 ConversionCancellationError);
    EXPECT_TRUE(folder.names().empty());
}

}  // namespace
