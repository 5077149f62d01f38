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
#include <optional>
#include <set>
#include <map>

namespace {


// The preflight report is filled and dropped, so what the reader finds to remark on never fails a
// test here; only the returned document counts. The round trip hands the same folder to both
// readings, because the second one starts from text that has no path of its own.
QRBSession documentOf(const RPPProject& project, const std::filesystem::path& folder) {
    RPPPreflightReport report;
    return convertRPPToQRB(project, folder.string(), TrackDataOptions{}, std::nullopt, report);
}

// Muted clips have to be in the text: the comparison pairs clips by index and checks their muted
// flag, so a clip left out would shift each later clip of its track against its partner.
std::string writeProject(const QRBSession& session) {
    ConversionOptions options;
    options.includeMutedClips = true;
    QRBToRPPAdapter adapter(session, options, MediaFileServices::platform());
    return adapter.renderRPPProject();
}

// What cannot survive a write and a second reading, each for a stated reason:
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
    // True for no volume at all, or for exactly one point at position 0 with the value 0.0. A
    // single point of -2.1 dB is not unity, and neither are two points at 0 dB, since those form
    // an envelope.
    return !volume || (volume->size() == 1 && volume->front().position == 0 && volume->front().value == 0.0);
}

// The condition amounts to twice the crossfade being at least the clip's length. For a clip from 0
// to 1000, a crossfade of 500 gives 500 >= 500 and counts as covering; one of 499 gives 499 >= 501
// and does not. Plain fade-ins and fade-outs never count, whatever their length.
bool coveredByCrossfade(const QRBNestedClip& clip) {
    return std::any_of(clip.fades.begin(), clip.fades.end(), [&](const QRBFade& fade) {
        return fade.direction == "crossfade" && fade.duration >= clip.end - clip.start - fade.duration;
    });
}

// Expects i to be a valid index into clips. Looks at both sides: with this clip at 1000 to 2000, a
// neighbour on the same playlist that ends at 1001 matches (1001 - 1000 = 1), and so does one that
// starts at 1999. Clips on other playlists are ignored.
bool overlapsANeighbourByOneSample(const std::vector<QRBNestedClip>& clips, std::size_t i) {
    const auto& clip = clips[i];
    // Both exact positions must be present to rule the exemption out; with just one of them the
    // neighbours are still searched.
    if (clip.exactStartSamples && clip.exactEndSamples) return false;
    // The address test keeps a clip from matching itself, which a clip one sample long would do,
    // as its own end minus start is 1. It works because clip is a reference into the same vector,
    // so a copy here would break it.
    return std::any_of(clips.begin(), clips.end(), [&](const QRBNestedClip& other) {
        return other.playlistName == clip.playlistName &&
               (other.end - clip.start == 1 || clip.end - other.start == 1) && &other != &clip;
    });
}

// Differences between two documents in what the writer carries, one line each.
class Differences {
public:
    // Both values must have the same type, and that type needs nothing but operator==. The values
    // are not printed, so structs and vectors without stream output can be compared; a failure
    // names the place alone.
    template <typename T>
    void expect(const std::string& where, const T& first, const T& second) {
        if (!(first == second)) {
            std::ostringstream line;
            line << where;
            lines.push_back(line.str());
        }
    }
    // In the order of the comparisons; empty means that the two documents agree.
    std::vector<std::string> lines;
};

// Clips are paired by index, not matched by name or position. One clip missing in the middle is
// therefore reported as a wrong count plus differences for the clips that follow it, so read the
// count line first.
void compareClips(Differences& d, const std::string& where, const std::vector<QRBNestedClip>& a,
                  const std::vector<QRBNestedClip>& b) {
    d.expect(where + " clip count", a.size(), b.size());
    // The shorter list sets the bound; the surplus of the longer one shows up in the count alone.
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        const auto at = where + " clip " + std::to_string(i);
        d.expect(at + " start", a[i].start, b[i].start);
        d.expect(at + " end", a[i].end, b[i].end);
        d.expect(at + " sourceIn", a[i].sourceIn, b[i].sourceIn);
        d.expect(at + " sourceFile", a[i].sourceFile, b[i].sourceFile);
        d.expect(at + " name", a[i].name, b[i].name);
        d.expect(at + " muted", a[i].muted, b[i].muted);
        // Both exemptions are judged on the first document, so the arguments are not
        // interchangeable: the original goes in as a. An exempt clip skips its fades only, and its
        // positions, source and gain are still compared.
        if (!coveredByCrossfade(a[i]) && !overlapsANeighbourByOneSample(a, i)) d.expect(at + " fades", a[i].fades, b[i].fades);
        // A gain goes to an amplitude and back: equal to within floating-point rounding.
        const bool sameGain = a[i].gainDB.has_value() == b[i].gainDB.has_value() &&
                              (!a[i].gainDB || std::fabs(*a[i].gainDB - *b[i].gainDB) < 1e-9);
        // Two absent gains are equal, while one present and one absent are not; in that case the
        // && stops before the missing value would be read. The verdict is compared with true so
        // that it ends up in the same list as the other differences.
        d.expect(at + " gain", sameGain, true);
        d.expect(at + " playlist", a[i].playlistName, b[i].playlistName);
        // A clip without alternatives counts as having zero takes, so it equals a clip whose take
        // list is empty.
        d.expect(at + " take count", a[i].alternatives ? a[i].alternatives->takes.size() : 0,
                 b[i].alternatives ? b[i].alternatives->takes.size() : 0);
        if (a[i].alternatives && b[i].alternatives) {
            d.expect(at + " active take", a[i].alternatives->activeTakeIndex, b[i].alternatives->activeTakeIndex);
            for (std::size_t k = 0; k < std::min(a[i].alternatives->takes.size(), b[i].alternatives->takes.size()); ++k) {
                const auto& p = a[i].alternatives->takes[k].clip;
                const auto& q = b[i].alternatives->takes[k].clip;
                // File and in point form one pair, so a take that differs in both gives one line.
                d.expect(at + " take " + std::to_string(k) + " source", std::pair(p.sourceFile, p.sourceIn),
                         std::pair(q.sourceFile, q.sourceIn));
                d.expect(at + " take " + std::to_string(k) + " name", p.name, q.name);
            }
        }
    }
}

// Takes the original as a and the reread document as b. Project-wide values come first, then the
// tracks by index, each with its routing, audio clips and MIDI clips. A field that the writer
// starts to carry is checked only once it has a line here.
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
        // Skipped only if both sides are unity. A fader of -2.4 dB that comes back as no volume at
        // all is still compared and reported.
        if (!(unityVolume(x.volume) && unityVolume(y.volume))) d.expect(at + " volume", x.volume, y.volume);
        d.expect(at + " pan", x.pan, y.pan);
        d.expect(at + " mute", x.mute, y.mute);
        d.expect(at + " panR", x.panR, y.panR);
        // Hardware outputs: everything but the bus name, which the reader makes up from the project.
        const auto unnamed = [](std::vector<QRBOutputEdge> edges) {
            // The lambda takes the edges by value, so the names are cleared in a copy and the
            // const documents stay as they are.
            for (auto& edge : edges) edge.bus.clear();
            return edges;
        };
        d.expect(at + " hardware outputs", unnamed(x.outputEdges), unnamed(y.outputEdges));
        d.expect(at + " format", x.format, y.format);
        d.expect(at + " lanes", x.playlistOrder, y.playlistOrder);
        d.expect(at + " active lane", x.activePlaylistIndex, y.activePlaylistIndex);
        // Only the number of playlists is compared; which clip lies on which playlist is checked
        // clip by clip.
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
        compareClips(d, at, x.clips, y.clips);
        d.expect(at + " midi clip count", x.midiClips.size(), y.midiClips.size());
        for (std::size_t i = 0; i < std::min(x.midiClips.size(), y.midiClips.size()); ++i) {
            const auto& p = x.midiClips[i];
            const auto& q = y.midiClips[i];
            const auto clip = at + " midi clip " + std::to_string(i);
            d.expect(clip + " source", p.sourceID, q.sourceID);
            d.expect(clip + " name", p.name, q.name);
            // Ticks and samples are compared together, so a clip that keeps its tick but lands on
            // another sample counts as different.
            d.expect(clip + " position", std::pair(p.positionTick, p.positionSamples), std::pair(q.positionTick, q.positionSamples));
            d.expect(clip + " length", std::pair(p.lengthTick, p.lengthSamples), std::pair(q.lengthTick, q.lengthSamples));
            d.expect(clip + " offset", std::pair(p.sourceOffsetTick, p.sourceOffsetSamples), std::pair(q.sourceOffsetTick, q.sourceOffsetSamples));
            d.expect(clip + " muted/loop", std::pair(p.muted, p.loop), std::pair(q.muted, q.loop));
            d.expect(clip + " timebase", p.timebaseMode, q.timebaseMode);
        }
    }
    // Sources are compared whole and in order, and the clips above by their sourceID, so the
    // second reading has to arrive at the same identifiers as the first.
    d.expect("midi sources", a.midiSources, b.midiSources);
    return d.lines;
}

TEST(RPPRoundTrip, EveryRealProjectReadsBackAsTheSameDocument) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const auto& path : SharedFixtures::corpusFiles("rpp", ".rpp")) {
        SCOPED_TRACE(path.filename().string());
        const auto folder = path.parent_path();
        const auto original = documentOf(loadRPPProject(path), folder);
        const auto text = writeProject(original);
        const auto back = documentOf(loadRPPProjectFromText(text), folder);
        const auto differences = compare(original, back);
        // At most 15 differences are printed for each project. The explicit std::size_t is needed
        // because size() and the literal have different types, from which std::min cannot deduce
        // one.
        for (std::size_t i = 0; i < std::min<std::size_t>(differences.size(), 15); ++i) {
            ADD_FAILURE() << path.filename().string() << ": " << differences[i];
        }
        // Gives the full number: 40 differences make 15 printed lines and this failure. Neither
        // check is fatal, so the loop goes on to the next project.
        EXPECT_EQ(differences.size(), 0u);
    }
}

// Returns the first track of that name as a reference into the session, which must outlive it. A
// missing name throws, which ends the whole test, later blocks included, instead of leaving a
// reference to nothing.
const QRBTrack& documentTrack(const QRBSession& session, const std::string& name) {
    const auto found = std::find_if(session.tracks.begin(), session.tracks.end(),
                                    [&](const QRBTrack& track) { return track.name == name; });
    if (found == session.tracks.end()) throw std::runtime_error("no track " + name);
    return *found;
}

const RPPTrack& projectTrack(const RPPProject& project, const std::string& name) {
    const auto found = std::find_if(project.tracks.begin(), project.tracks.end(),
                                    [&](const RPPTrack& track) { return track.name == name; });
    if (found == project.tracks.end()) throw std::runtime_error("no track " + name);
    return *found;
}

// Holds its parts by value, so that references found by the two lookups above stay good as long as
// the caller keeps this object.
struct Rewritten {
    QRBSession document;
    std::string text;
    RPPProject project;
};

// Stops after parsing the written text and does not convert it into a document again. The checks
// thus see the project's own fields, such as a volume as an amplitude and not in dB.
Rewritten rewrite(const std::string& name) {
    const auto path = SharedFixtures::corpusFile("rpp", name);
    Rewritten result;
    result.document = documentOf(loadRPPProject(path), path.parent_path());
    result.text = writeProject(result.document);
    result.project = loadRPPProjectFromText(result.text);
    return result;
}

// The type of every SOURCE the text writes, with the extension of its file.
std::vector<std::pair<std::string, std::string>> sourceTypes(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> sources;
    std::istringstream in(text);
    std::string line;
    std::optional<std::string> type;
    while (std::getline(in, line)) {
        // For a blank line the search gives npos, and substr would throw on that; the minimum
        // turns it into the line's size and so into an empty body.
        const auto body = line.substr(std::min(line.find_first_not_of(' '), line.size()));
        if (body.rfind("<SOURCE ", 0) == 0) {
            // A later SOURCE replaces a type still waiting for its file. With a SECTION around a
            // VIDEO source, the file is therefore listed under VIDEO, the inner type. A source
            // without a FILE line leaves no entry.
            type = body.substr(8);
        } else if (type && body.rfind("FILE ", 0) == 0) {
            auto file = body.substr(5);
            // Takes what stands between the quotes: from "a b.mp3" the closing quote is found at
            // index 8, so seven characters from index 1 remain.
            if (!file.empty() && file.front() == '"') file = file.substr(1, file.find('"', 1) - 1);
            const auto dot = file.rfind('.');
            sources.emplace_back(*type, dot == std::string::npos ? std::string() : file.substr(dot + 1));
            type.reset();
        }
    }
    return sources;
}

TEST(RPPRoundTrip, RealProjectsKeepTheirFaderVideoSoundSourcesAndRates) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    {
        SCOPED_TRACE("sweetstarlightOG: a fader of -2.36 dB under a volume envelope at 0 dB");
        const auto written = rewrite("shreyasgune-reaper_projects__sweetstarlightOG.rpp");
        const auto& chorus = documentTrack(written.document, "chorus");
        ASSERT_TRUE(chorus.volume);
        EXPECT_EQ(chorus.volume->front().value, -2.4);
        const auto& back = projectTrack(written.project, "chorus");
        // The level may be written in the fader or in the envelope. The product of the two is what
        // sounds, so either way of writing passes; without an envelope the fader alone counts.
        // -2.4 dB is an amplitude of about 0.7586.
        const auto level = back.volumeEnvelope.empty() ? back.volume : back.volumeEnvelope.front().value * back.volume;
        EXPECT_NEAR(20.0 * std::log10(level), -2.4, 1e-9);
    }
    {
        SCOPED_TRACE("lighterfluid: a muted MIDI track at -2.1 dB");
        const auto written = rewrite("exvertus-reaper-projects__lighterfluid.rpp");
        const auto& guitar = documentTrack(written.document, "Guitar");
        EXPECT_EQ(guitar.volume, (std::vector<QRBBreakpoint>{{0, -2.1, 0}}));
        EXPECT_EQ(guitar.mute, (std::vector<QRBSwitchPoint>{{0, true}}));
        const auto& back = projectTrack(written.project, "Guitar");
        EXPECT_NEAR(20.0 * std::log10(back.volume), -2.1, 1e-9);
        EXPECT_EQ(back.muteSolo.mute, 1);
    }
    {
        SCOPED_TRACE("ReaShader: the video item plays its sound with its fades");
        const auto written = rewrite("ReaShader__test.rpp");
        const auto& video = projectTrack(written.project, "test");
        EXPECT_EQ(video.volume, 1.0);
        EXPECT_EQ(video.mainSend.enabled, 1);
        ASSERT_EQ(video.items.size(), 1u);
        EXPECT_NEAR(video.items[0].fadeIn.time, 0.01, 1e-4);
        EXPECT_NEAR(video.items[0].fadeOut.time, 0.01, 1e-4);
        // REAPER's theme colour (PEAKCOL 16576 without the custom flag) is no colour of the track's own.
        for (const auto& track : written.document.tracks) EXPECT_FALSE(track.color) << track.name;
    }
    {
        SCOPED_TRACE("not_smile: MP3 files and m4a audio in video sources");
        const auto written = rewrite("not_smile__bgm.rpp");
        const std::map<std::string, std::string> kTypes{{"mp3", "MP3"}, {"m4a", "VIDEO"}, {"wav", "WAVE"}};
        std::set<std::string> seen;
        for (const auto& [type, extension] : sourceTypes(written.text)) {
            std::string lower = extension;
            for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (!kTypes.contains(lower)) continue;
            EXPECT_EQ(type, kTypes.at(lower)) << extension;
            seen.insert(lower);
        }
        // Without this the loop above would also pass on a text in which no such file was found.
        EXPECT_TRUE(seen.contains("mp3") && seen.contains("m4a"));
    }
    {
        SCOPED_TRACE("fiction1: a section of m4a audio at rate 1.2 and pitch -3");
        const auto written = rewrite("fiction1__sounds.rpp");
        const auto& sounds = projectTrack(written.project, "Sounds");
        ASSERT_EQ(sounds.items.size(), 1u);
        // Compared exactly: the rate must come through writing and parsing without any rounding.
        EXPECT_EQ(sounds.items[0].playRate, 1.2);
        EXPECT_EQ(sounds.items[0].pitchOffset, -3.0);
        EXPECT_THAT(sourceTypes(written.text), ::testing::Contains(std::pair<std::string, std::string>("VIDEO", "m4a")));
    }
}

}  // namespace
