// Every real REAPER project, read into a document, written back by the writer
// and read again, gives the same document for everything the writer carries.
#include "VantrelRPPWrite/QRBToRPPAdapter.h"

#include "VantrelCore/testsupport/SharedFixtures.h"
#include "VantrelRPPRead/RPPProjectReader.h"
#include "VantrelRPPReadAdapter/RPPToQRBAdapter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

namespace {

const std::filesystem::path kProjects = std::filesystem::path(VANTREL_SHARED_DIR) / "fixtures" / "real" / "rpp";

QRBSession documentOf(const RPPProject& project, const std::filesystem::path& folder) {
    RPPPreflightReport report;
    return convertRPPToQRB(project, folder.string(), TrackDataOptions{}, std::nullopt, report);
}

std::string writeProject(const QRBSession& session) {
    ConversionOptions options;
    options.includeMutedClips = true;
    QRBToRPPAdapter adapter(session, options, MediaFileServices::platform());
    return adapter.renderRPPProject();
}

// Differences between two documents in what the writer carries, one line each.
class Differences {
public:
    template <typename T>
    void expect(const std::string& where, const T& first, const T& second) {
        if (!(first == second)) {
            std::ostringstream line;
            line << where;
            lines.push_back(line.str());
        }
    }
    std::vector<std::string> lines;
};

void compareClips(Differences& d, const std::string& where, const std::vector<QRBNestedClip>& a,
                  const std::vector<QRBNestedClip>& b) {
    d.expect(where + " clip count", a.size(), b.size());
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        const auto at = where + " clip " + std::to_string(i);
        d.expect(at + " start", a[i].start, b[i].start);
        d.expect(at + " end", a[i].end, b[i].end);
        d.expect(at + " sourceIn", a[i].sourceIn, b[i].sourceIn);
        d.expect(at + " sourceFile", a[i].sourceFile, b[i].sourceFile);
        d.expect(at + " name", a[i].name, b[i].name);
        d.expect(at + " muted", a[i].muted, b[i].muted);
        d.expect(at + " fades", a[i].fades, b[i].fades);
        d.expect(at + " take count", a[i].alternatives ? a[i].alternatives->takes.size() : 0,
                 b[i].alternatives ? b[i].alternatives->takes.size() : 0);
    }
}

std::vector<std::string> compare(const QRBSession& a, const QRBSession& b) {
    Differences d;
    d.expect("sampleRate", a.sampleRate, b.sampleRate);
    d.expect("tempoMap", a.tempoMap, b.tempoMap);
    d.expect("meterMap", a.meterMap, b.meterMap);
    d.expect("markers", a.markers, b.markers);
    d.expect("track count", a.tracks.size(), b.tracks.size());
    for (std::size_t t = 0; t < std::min(a.tracks.size(), b.tracks.size()); ++t) {
        const auto& x = a.tracks[t];
        const auto& y = b.tracks[t];
        const auto at = "track " + std::to_string(t) + " '" + x.name + "'";
        d.expect(at + " name", x.name, y.name);
        d.expect(at + " kind", x.kind, y.kind);
        d.expect(at + " volume", x.volume, y.volume);
        d.expect(at + " pan", x.pan, y.pan);
        d.expect(at + " mute", x.mute, y.mute);
        d.expect(at + " sends", x.sends.size(), y.sends.size());
        compareClips(d, at, x.clips, y.clips);
        d.expect(at + " midi clips", x.midiClips, y.midiClips);
    }
    d.expect("midi sources", a.midiSources, b.midiSources);
    return d.lines;
}

TEST(RPPRoundTrip, EveryRealProjectReadsBackAsTheSameDocument) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const auto& entry : std::filesystem::directory_iterator(kProjects)) {
        SCOPED_TRACE(entry.path().filename().string());
        const auto folder = entry.path().parent_path();
        const auto original = documentOf(loadRPPProject(entry.path()), folder);
        const auto text = writeProject(original);
        const auto back = documentOf(loadRPPProjectFromText(text), folder);
        const auto differences = compare(original, back);
        for (std::size_t i = 0; i < std::min<std::size_t>(differences.size(), 15); ++i) ADD_FAILURE() << differences[i];
        EXPECT_EQ(differences.size(), 0u);
    }
}

}  // namespace
