// Every real REAPER project, read into a document, written back by the writer
// and read again, gives the same document for everything the writer carries.
#include "VantrelRPPWrite/QRBToRPPAdapter.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelRPPRead/RPPProjectReader.h"
#include "VantrelRPPReadAdapter/RPPToQRBAdapter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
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

// What cannot survive a write and a second reading, each for a stated reason:
// - a video track's volume and its clips' fades: video tracks are written
//   silent, their items without fades;
// - a single 0 dB volume point: a fader at unity is written as unity, which
//   reads back as no point;
// - clip colours (audio and MIDI): the writer writes REAPER's native colour
//   value with red in the low byte, as it does for track colours; the reader
//   takes item colours with red in the high byte;
// - the fade-out of a clip that a crossfade covers whole: the reader halves
//   the overlapping fades of such a clip again on the second reading;
// - the fades of two clips whose whole-sample positions overlap by one sample
//   when the document holds no exact positions for them (the source overlap
//   was under a sample): they read back joined by a one-sample crossfade.
bool unityVolume(const std::optional<std::vector<QRBBreakpoint>>& volume) {
    return !volume || (volume->size() == 1 && volume->front().position == 0 && volume->front().value == 0.0);
}

bool coveredByCrossfade(const QRBNestedClip& clip) {
    return std::any_of(clip.fades.begin(), clip.fades.end(), [&](const QRBFade& fade) {
        return fade.direction == "crossfade" && fade.duration >= clip.end - clip.start - fade.duration;
    });
}

bool overlapsANeighbourByOneSample(const std::vector<QRBNestedClip>& clips, std::size_t i) {
    const auto& clip = clips[i];
    if (clip.exactStartSamples && clip.exactEndSamples) return false;
    return std::any_of(clips.begin(), clips.end(), [&](const QRBNestedClip& other) {
        return other.playlistName == clip.playlistName &&
               (other.end - clip.start == 1 || clip.end - other.start == 1) && &other != &clip;
    });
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
                  const std::vector<QRBNestedClip>& b, bool skipFades) {
    d.expect(where + " clip count", a.size(), b.size());
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        const auto at = where + " clip " + std::to_string(i);
        d.expect(at + " start", a[i].start, b[i].start);
        d.expect(at + " end", a[i].end, b[i].end);
        d.expect(at + " sourceIn", a[i].sourceIn, b[i].sourceIn);
        d.expect(at + " sourceFile", a[i].sourceFile, b[i].sourceFile);
        d.expect(at + " name", a[i].name, b[i].name);
        d.expect(at + " muted", a[i].muted, b[i].muted);
        if (!skipFades && !coveredByCrossfade(a[i]) && !overlapsANeighbourByOneSample(a, i)) d.expect(at + " fades", a[i].fades, b[i].fades);
        // A gain goes to an amplitude and back: equal to within floating-point rounding.
        const bool sameGain = a[i].gainDB.has_value() == b[i].gainDB.has_value() &&
                              (!a[i].gainDB || std::fabs(*a[i].gainDB - *b[i].gainDB) < 1e-9);
        d.expect(at + " gain", sameGain, true);
        d.expect(at + " playlist", a[i].playlistName, b[i].playlistName);
        d.expect(at + " take count", a[i].alternatives ? a[i].alternatives->takes.size() : 0,
                 b[i].alternatives ? b[i].alternatives->takes.size() : 0);
        if (a[i].alternatives && b[i].alternatives) {
            d.expect(at + " active take", a[i].alternatives->activeTakeIndex, b[i].alternatives->activeTakeIndex);
            for (std::size_t k = 0; k < std::min(a[i].alternatives->takes.size(), b[i].alternatives->takes.size()); ++k) {
                const auto& p = a[i].alternatives->takes[k].clip;
                const auto& q = b[i].alternatives->takes[k].clip;
                d.expect(at + " take " + std::to_string(k) + " source", std::pair(p.sourceFile, p.sourceIn),
                         std::pair(q.sourceFile, q.sourceIn));
                d.expect(at + " take " + std::to_string(k) + " name", p.name, q.name);
            }
        }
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
        const bool video = x.kind == QRBTrackKind::video;
        if (!video && !(unityVolume(x.volume) && unityVolume(y.volume))) d.expect(at + " volume", x.volume, y.volume);
        d.expect(at + " pan", x.pan, y.pan);
        d.expect(at + " mute", x.mute, y.mute);
        d.expect(at + " panR", x.panR, y.panR);
        // Hardware outputs: everything but the bus name, which the reader makes up from the project.
        const auto unnamed = [](std::vector<QRBOutputEdge> edges) {
            for (auto& edge : edges) edge.bus.clear();
            return edges;
        };
        d.expect(at + " hardware outputs", unnamed(x.outputEdges), unnamed(y.outputEdges));
        d.expect(at + " format", x.format, y.format);
        d.expect(at + " lanes", x.playlistOrder, y.playlistOrder);
        d.expect(at + " active lane", x.activePlaylistIndex, y.activePlaylistIndex);
        d.expect(at + " playlists", x.playlists.size(), y.playlists.size());
        d.expect(at + " send count", x.sends.size(), y.sends.size());
        for (std::size_t i = 0; i < std::min(x.sends.size(), y.sends.size()); ++i) {
            const auto send = at + " send " + std::to_string(i);
            d.expect(send + " bus", x.sends[i].bus, y.sends[i].bus);
            d.expect(send + " volume", x.sends[i].volume, y.sends[i].volume);
            d.expect(send + " pan", x.sends[i].pan, y.sends[i].pan);
            d.expect(send + " mute", std::pair(x.sends[i].muted, x.sends[i].mute), std::pair(y.sends[i].muted, y.sends[i].mute));
            d.expect(send + " pre-fader", x.sends[i].preFader, y.sends[i].preFader);
        }
        compareClips(d, at, x.clips, y.clips, video);
        d.expect(at + " midi clip count", x.midiClips.size(), y.midiClips.size());
        for (std::size_t i = 0; i < std::min(x.midiClips.size(), y.midiClips.size()); ++i) {
            const auto& p = x.midiClips[i];
            const auto& q = y.midiClips[i];
            const auto clip = at + " midi clip " + std::to_string(i);
            d.expect(clip + " source", p.sourceID, q.sourceID);
            d.expect(clip + " name", p.name, q.name);
            d.expect(clip + " position", std::pair(p.positionTick, p.positionSamples), std::pair(q.positionTick, q.positionSamples));
            d.expect(clip + " length", std::pair(p.lengthTick, p.lengthSamples), std::pair(q.lengthTick, q.lengthSamples));
            d.expect(clip + " offset", std::pair(p.sourceOffsetTick, p.sourceOffsetSamples), std::pair(q.sourceOffsetTick, q.sourceOffsetSamples));
            d.expect(clip + " muted/loop", std::pair(p.muted, p.loop), std::pair(q.muted, q.loop));
            d.expect(clip + " timebase", p.timebaseMode, q.timebaseMode);
        }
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
        for (std::size_t i = 0; i < std::min<std::size_t>(differences.size(), 15); ++i) {
            ADD_FAILURE() << entry.path().filename().string() << ": " << differences[i];
        }
        EXPECT_EQ(differences.size(), 0u);
    }
}

}  // namespace
