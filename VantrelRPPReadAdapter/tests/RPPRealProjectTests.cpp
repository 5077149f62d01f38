/*
 * Converts the real REAPER projects of the shared corpus and checks the sessions and reports that
 * come out, partly by rules that hold for the whole corpus and partly by figures pinned for a
 * named project. A project goes through loadRPPProject into convertRPPToQRB, which returns the
 * session and fills a report handed in by reference. Where two whole sessions must be equal, their
 * encoded documents are compared, so a difference shows as text. Each test names the fixtures
 * requirement before it touches the corpus and loads its own projects, so the tests share no state
 * and can run in any order.
 */
#include "VantrelRPPReadAdapter/RPPToQRBAdapter.h"

#include "VantrelRPPRead/RPPProjectReader.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Codec/QRBSerialization.h"
#include "VantrelCore/Codec/QRBTrackObject.h"
#include "VantrelCore/Codec/detail/QRBJSONWriter.h"
#include "VantrelCore/Codec/detail/QRBTrackTextWriter.h"
#include "VantrelCore/Rules/QRBMediaNameAmbiguity.h"
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

namespace {

using ::testing::Contains;
using ::testing::Not;


// Keeps the session together with the report of the same conversion, since the conversion hands
// the report back through a reference and not in its result.
struct Converted {
    QRBSession session;
    RPPPreflightReport report;
};

// Converts with default options and no target. The file's own folder is passed along as the base
// for relative media paths, so the paths in the session depend on where the corpus lies; the tests
// that use this helper therefore pin names, kinds and positions, not full paths.
Converted convertFile(const std::filesystem::path& file) {
    Converted result;
    const RPPProject project = loadRPPProject(file);
    result.session = convertRPPToQRB(project, file.parent_path().string(), TrackDataOptions{}, std::nullopt, result.report);
    return result;
}

// The document writer streams tracks without building their trees; on real
// projects its bytes must be those of the trees the object mapping builds.
void expectTracksStreamAsTheirTrees(const QRBSession& session) {
    using QRBSerialization::detail::JSONWriter;
    for (const QRBTrack& track : session.tracks) {
        // Both writers get the same flag, an empty path and the same depth 2, so a difference in
        // the text can come from nothing but the way the track is written.
        JSONWriter streamed(true);
        QRBSerialization::detail::writeTrackText(streamed, track, QRBJSONPath(), 2);
        JSONWriter tree(true);
        tree.write(encodeTrackObject(track), QRBJSONPath(), 2);
        EXPECT_EQ(streamed.take(), tree.take()) << track.name;
    }
}

// Counts the entries of each track's clips list. MIDI clips are kept in midiClips and do not
// count. The sum is signed so that it compares with plain integer literals.
std::int64_t audioClipCount(const QRBSession& session) {
    std::int64_t count = 0;
    for (const auto& track : session.tracks) count += static_cast<std::int64_t>(track.clips.size());
    return count;
}

// A document counts as valid here when encode accepts the session without throwing; the text
// itself is dropped. Each project is loaded once and converted once per variant.
TEST(RPPRealProjectTests, EveryRealProjectConvertsIntoAValidDocumentForEveryTarget) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    // Switches off five kinds of optional track data together, so that the encoder also meets
    // sessions where playlists, hardware buses, track markers and the tempo map are left out.
    TrackDataOptions reduced;
    reduced.playlistsFromLanes = false;
    reduced.playlistsFromTakes = false;
    reduced.hardwareOutputBuses = false;
    reduced.trackMarkers = false;
    reduced.tempoMapAndTimeSignature = false;
    TrackDataOptions hidden;
    hidden.skipHiddenTracks = true;
    const std::vector<std::pair<std::optional<RPPConvertTarget>, TrackDataOptions>> variants{
        {std::nullopt, TrackDataOptions{}}, {RPPConvertTarget::ptx, reduced}, {RPPConvertTarget::npr, hidden}};
    std::int64_t projects = 0;
    for (const auto& path : SharedFixtures::corpusFiles("rpp", ".rpp")) {
        SCOPED_TRACE(path.filename().string());
        const RPPProject project = loadRPPProject(path);
        // The same loaded project serves all three variants. That works because a conversion from
        // a const project leaves it unchanged, which AProjectConvertsTheSameTwiceAndACancelStopsIt
        // checks.
        for (const auto& [target, options] : variants) {
            RPPPreflightReport report;
            const auto session = convertRPPToQRB(project, path.parent_path().string(), options, target, report);
            // Has to follow the conversion, as it judges what the conversion put into the report.
            EXPECT_NO_THROW(report.throwIfMIDIPoolIdentityAmbiguous());
            expectTracksStreamAsTheirTrees(session);
            // Catching here turns a refused document into a failure with the encoder's message,
            // and the loop goes on to the other variants and projects; an exception that left the
            // test body would end the run at the first bad project.
            try {
                QRBSerialization::encode(session, std::nullopt);
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        }
        ++projects;
    }
    // With an empty corpus the loop would never run and the test would pass without checking
    // anything. The lower bound prevents that and still lets the corpus grow; 30 is also the
    // number of digests pinned in the document pin test.
    EXPECT_GE(projects, 30) << "every project of the corpus is read";
}

// The media name checks group the pool by hash; on every project of the corpus,
// as read and with its pool doubled into a second folder (so that every name
// stands for two files), they give what the plain ordered grouping gives.
TEST(RPPRealProjectTests, MediaNameChecksOfEveryProjectMatchTheOrderedGrouping) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::int64_t projects = 0;
    for (const auto& path : SharedFixtures::corpusFiles("rpp", ".rpp")) {
        SCOPED_TRACE(path.filename().string());
        RPPPreflightReport report;
        QRBSession session = convertRPPToQRB(loadRPPProject(path), path.parent_path().string(), {}, std::nullopt, report);
        // The copy is taken before the loop, which walks the session's pool and appends to the
        // other one. Appending to the pool being walked could move its elements and invalidate the
        // iteration.
        QRBSession doubled = session;
        for (const auto& file : session.poolFiles) {
            QRBPoolFile copy = file;
            // The prefix changes the folder and keeps the last path component: '/a/kick.wav'
            // becomes '/elsewhere//a/kick.wav', a different file that is still called kick.wav.
            copy.path = "/elsewhere/" + file.path;
            // The copy needs an id of its own, or two pool files would share one. A file without
            // an id stays without.
            if (copy.id) *copy.id += "-2";
            doubled.poolFiles.push_back(std::move(copy));
        }
        for (const QRBSession* pool : {&session, &doubled}) {
            for (const char* target : {"ptx", "cpr", "rpp"}) {
                EXPECT_EQ(QRBMediaNameAmbiguity::ambiguousMediaNames(*pool, target),
                          QRBMediaNameAmbiguity::ambiguousMediaNamesByOrderedMap(*pool, target));
            }
            // This check takes no target, so it runs once per pool, outside the loop over targets.
            EXPECT_EQ(QRBMediaNameAmbiguity::ambiguousPTXMediaNames(*pool),
                      QRBMediaNameAmbiguity::ambiguousPTXMediaNamesByOrderedMap(*pool));
        }
        ++projects;
    }
    EXPECT_GE(projects, 30) << "every project of the corpus is read";
}

// The conversion reads the project without copying or changing it: a second
// conversion of the same project gives the same session and report, and so does
// the project given up to the conversion, which releases each track's items.
TEST(RPPRealProjectTests, AProjectConvertsTheSameTwiceAndACancelStopsIt) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    ConversionCancellationToken cancelled;
    // Cancelled before any conversion starts, so the expected exception does not depend on timing.
    // Nothing resets the token, and it serves every project.
    cancelled.cancel();
    for (const auto& path : SharedFixtures::corpusFiles("rpp", ".rpp")) {
        SCOPED_TRACE(path.filename().string());
        const std::string folder = path.parent_path().string();
        const RPPProject project = loadRPPProject(path);
        RPPPreflightReport firstReport;
        const QRBSession first =
            convertRPPToQRB(project, folder, TrackDataOptions{}, RPPConvertTarget::ptx, firstReport);
        RPPPreflightReport cancelledReport;
        // Runs between the two full conversions of the same project on purpose: if a stopped
        // conversion left the project altered, the second result below would differ from the
        // first. It fills a report of its own, so nothing it wrote can reach the reports that are
        // compared.
        EXPECT_THROW(convertRPPToQRB(project, folder, TrackDataOptions{}, RPPConvertTarget::ptx, cancelledReport,
                                     &cancelled),
                     ConversionCancellationError);
        RPPPreflightReport againReport;
        const QRBSession again = convertRPPToQRB(project, folder, TrackDataOptions{}, RPPConvertTarget::ptx, againReport);
        EXPECT_EQ(QRBSerialization::encode(again, std::nullopt), QRBSerialization::encode(first, std::nullopt));
        EXPECT_EQ(againReport.entries, firstReport.entries);
        // The project is const, and std::move on a const object cannot give up its contents. A
        // copy that is not const is needed to reach the conversion that takes the project over.
        RPPProject givenUp = project;
        RPPPreflightReport givenUpReport;
        const QRBSession fromGivenUp =
            convertRPPToQRB(std::move(givenUp), folder, TrackDataOptions{}, RPPConvertTarget::ptx, givenUpReport);
        EXPECT_EQ(QRBSerialization::encode(fromGivenUp, std::nullopt), QRBSerialization::encode(first, std::nullopt));
        EXPECT_EQ(givenUpReport.entries, firstReport.entries);
    }
}

TEST(RPPRealProjectTests, TempoPointsBecomeTicksAndBarsExactly) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    // 120 bpm with 4/4 at 0 s, 7/4 at 4 s, 4/4 at 46 s, 7/4 at 78 s and 4/4 at 92 s.
    const auto session = convertFile(SharedFixtures::corpusFile("rpp", "shreyasgune-reaper_projects__jeevs-in-peril-prog.rpp")).session;
    std::vector<std::int64_t> ticks;
    for (const auto& point : session.tempoMap) ticks.push_back(point.tick);
    // At 120 bpm a second holds two quarter notes, so the point at 4 s lies 8 quarters in. 7680000
    // / 8 gives 960000 ticks per quarter, and 46 s is 92 quarters, or 88320000 ticks.
    EXPECT_EQ(ticks, (std::vector<std::int64_t>{0, 7680000, 88320000, 149760000, 176640000}));
    // Each point holds tick, bar, numerator and denominator, with bars counted from 1. The 8
    // quarters before 4 s fill two 4/4 bars, so 7/4 starts at bar 3; the next 42 s are 84 quarters
    // or twelve 7/4 bars, so 4/4 returns at bar 15. Then 64 quarters make 16 bars (31) and 28
    // quarters make 4 bars (35).
    EXPECT_EQ(session.meterMap, (std::vector<QRBMeterPoint>{{0, 1, 4, 4},
                                                            {7680000, 3, 7, 4},
                                                            {88320000, 15, 4, 4},
                                                            {149760000, 31, 7, 4},
                                                            {176640000, 35, 4, 4}}));
}

TEST(RPPRealProjectTests, AudioFilesInVideoSourcesAreAudioClips) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    // 85 <SOURCE VIDEO chunks of this project point to .m4a files.
    const auto converted = convertFile(SharedFixtures::corpusFile("rpp", "not_smile__bgm.rpp"));
    EXPECT_TRUE(converted.session.videoClips.empty());
    for (const auto& file : converted.session.poolFiles) EXPECT_EQ(file.mediaKind, QRBMediaKind::audio) << file.path;
    for (const auto& track : converted.session.tracks) EXPECT_NE(track.kindRawValue(), "video") << track.name;
    EXPECT_EQ(audioClipCount(converted.session), 206);
    // The change of kind is said, per track: as many items as the project has video sources.
    const auto bytes = PlatformFileIO::readFile(SharedFixtures::corpusFile("rpp", "not_smile__bgm.rpp"));
    const std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::int64_t sources = 0;
    // The expected number is taken from the raw project text, independent of reader and adapter.
    // Searching on from at + 1 steps past the hit just counted; without it the loop would find the
    // same one forever.
    for (auto at = text.find("<SOURCE VIDEO"); at != std::string::npos; at = text.find("<SOURCE VIDEO", at + 1)) ++sources;
    std::int64_t said = 0;
    for (const auto& entry : converted.report.entries)
        if (entry.category == "Audio in a video source") {
            EXPECT_TRUE(entry.track.has_value()) << entry.description();
            EXPECT_THAT(entry.message, ::testing::HasSubstr(".m4a')."));
            // std::stoll reads the digits at the start of the message and stops at the first other
            // character, so these messages must begin with their item count. It throws if they
            // begin with anything but a number.
            said += std::stoll(entry.message);
        }
    EXPECT_EQ(said, sources);
}

// Items with takes: each track whose takes become further playlists says so once,
// naming those playlists as the document holds them.
TEST(RPPRealProjectTests, TakesCarriedAsPlaylistsAreNamedOncePerTrack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const char* name : {"201205_1424__test.rpp", "tears_dont_fall__project.rpp"}) {
        SCOPED_TRACE(name);
        const auto converted = convertFile(SharedFixtures::corpusFile("rpp", name));
        // Counts the notes by track name; a note that names no track falls under the empty name.
        std::map<std::string, int> notes;
        for (const auto& entry : converted.report.entries)
            if (entry.category == "Takes") ++notes[entry.track.value_or("")];
        std::size_t withTakes = 0;
        for (const auto& track : converted.session.tracks) {
            const bool takes = std::any_of(track.playlists.begin(), track.playlists.end(),
                                           [](const QRBPlaylist& p) { return p.name.starts_with("Take "); });
            if (!takes) continue;
            ++withTakes;
            // Indexing adds a zero for a track without a note, so a missing note fails here as 0
            // against 1.
            EXPECT_EQ(notes[track.name], 1) << track.name;
            const auto entry = std::find_if(converted.report.entries.begin(), converted.report.entries.end(),
                                            [&](const auto& e) { return e.category == "Takes" && e.track == track.name; });
            // Guards the dereference below. A failed ASSERT leaves the whole test, so the project
            // after this one is then not looked at.
            ASSERT_NE(entry, converted.report.entries.end());
            // Goes through all playlists of the track, not just those whose names start with 'Take
            // ', and expects each name in quotes in the one message.
            for (const auto& playlist : track.playlists)
                EXPECT_THAT(entry->message, ::testing::HasSubstr("'" + playlist.name + "'")) << track.name;
        }
        EXPECT_GE(withTakes, 1U) << "the project has items with takes";
        // Catches notes too many: one for a track without take playlists, or one without a track
        // name, would add a key that no counted track accounts for.
        EXPECT_EQ(notes.size(), withTakes);
    }
}

TEST(RPPRealProjectTests, MetaEventsOfXBlocksAreNotReportedAsDroppedSysEx) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto converted = convertFile(SharedFixtures::corpusFile("rpp", "yarg-reaper-template__YARG.rpp"));
    std::vector<std::string> categories;
    for (const auto& entry : converted.report.entries) categories.push_back(entry.category);
    EXPECT_THAT(categories, Not(Contains("MIDI SysEx")));
    // Shows that the events were reported under their own category, so the check above does not
    // pass merely because nothing was said about them.
    EXPECT_THAT(categories, Contains("MIDI meta events"));
}

TEST(RPPRealProjectTests, RegionNumberZeroIsCarriedUnnumbered) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto session = convertFile(SharedFixtures::corpusFile("rpp", "tears_dont_fall__project.rpp")).session;
    // Pins the total, so a region numbered zero cannot pass by being dropped.
    EXPECT_EQ(session.markers.size(), 16u);
    const auto unnumbered = std::count_if(session.markers.begin(), session.markers.end(),
                                          [](const QRBMarker& m) { return !m.number; });
    EXPECT_GE(unnumbered, 1);
}

TEST(RPPRealProjectTests, ATruncatedProjectConvertsWhatWasReadAndSaysHowFar) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto file = SharedFixtures::corpusFile("rpp", "shreyasgune-reaper_projects__dukh-central.rpp");
    const auto bytes = PlatformFileIO::readFile(file);
    std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The inner find gives the first item and + 1 steps past its start, so the outer find gives
    // the second. The text then ends with the track and project chunks still open.
    text.resize(text.find("<ITEM", text.find("<ITEM") + 1));  // cut before the second item
    const RPPProject project = loadRPPProjectFromText(text);
    RPPPreflightReport report;
    // Text carries no location, so the folder of the original file is given to the conversion
    // separately.
    const auto session = convertRPPToQRB(project, file.parent_path().string(), TrackDataOptions{}, std::nullopt, report);
    EXPECT_EQ(audioClipCount(session), 1);
    const auto truncated = std::find_if(report.entries.begin(), report.entries.end(),
                                        [](const auto& entry) { return entry.category == "Truncated project"; });
    ASSERT_NE(truncated, report.entries.end());
    EXPECT_EQ(truncated->severity, RPPPreflightReport::Entry::Severity::warning);
    // The counts describe what was read up to the cut: the second track had already begun, but its
    // item had not, hence two tracks with one item.
    EXPECT_THAT(truncated->message, ::testing::HasSubstr("(2 track(s) with 1 item(s))"));
}

// Clip spans and fades in samples as REAPER plays the items: start and end are
// the item's start and end times rounded once, fades their lengths truncated.
TEST(RPPRealProjectTests, ItemsThatMeetOrNestKeepTheFadesREAPERPlays) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Fade {
        const char* direction;
        // Both in samples. A fade_in starts at the clip's start, while a fade_out carries the
        // clip's end as its start: the clip that ends at 2050363 has a fade_out at 2050363 with
        // duration 441, which is 10 ms at 44.1 kHz.
        std::int64_t start, duration;
    };
    struct Clip {
        std::int64_t start, end;
        std::vector<Fade> fades;
    };
    struct Case {
        const char* name;
        const char* file;
        const char* track;
        std::vector<Clip> clips;  // neighbours on the track
    };
    // A named variable because a case below keeps just the pointer from c_str(), so the string
    // must live as long as the cases. Track names are compared byte for byte, and the escapes fix
    // each accented letter as a single code point.
    const std::string fiction = "Tchaikovsky Marche SlaveC\u00e9sar Iv\u00e1n LaraOrquesta Sinf\u00f3nica Juvenil de Caracas";
    // Worked figures: 45.780219 s times 44100 is 2018907.66, which rounds to 2018908. In the
    // second case the clips overlap by 337555 - 331675 = 5880 samples, yet the fade is 5879 long
    // because its length is truncated. The overlap of 8.4 microseconds is about 0.37 samples;
    // rounding each position once makes it 5918685 against 5918684, and both clips keep their
    // ordinary fades.
    const std::vector<Case> cases = {
        {"touching items at 45.780219 s and 46.493502 s", "not_smile__bgm.rpp", "Interview recording 13",
         {{2018908, 2050363, {{"fade_in", 2018908, 441}, {"fade_out", 2050363, 441}}},
          {2050363, 2112235, {{"fade_in", 2050363, 441}, {"fade_out", 2112235, 441}}}}},
        {"only the later item fades in over the overlap", "not_smile__bgm.rpp", "Interview recording 13",
         {{321021, 337555, {{"fade_in", 321021, 441}}},
          {331675, 493920, {{"fade_in", 331675, 5879}, {"fade_out", 493920, 441}}}}},
        {"touching items at 225.789474 s and 238.421050 s", "tears_dont_fall__project.rpp", "Cajon",
         {{9957316, 10514368, {{"fade_in", 9957316, 441}, {"fade_out", 10514368, 441}}},
          {10514368, 11071421, {{"fade_in", 10514368, 441}, {"fade_out", 11071421, 441}}}}},
        {"items overlapping by 8.4 microseconds", "tears_dont_fall__project.rpp", "Guitar0",
         {{5361632, 5918685, {{"fade_in", 5361632, 441}, {"fade_out", 5918685, 441}}},
          {5918684, 7032789, {{"fade_in", 5918684, 441}, {"fade_out", 7032789, 441}}}}},
        {"a short item inside a long one", "fiction1__sounds.rpp", fiction.c_str(),
         {{6347, 1185996, {{"fade_in", 6347, 441}, {"fade_out", 1185996, 441}}},
          {705600, 711947, {{"fade_in", 705600, 441}, {"fade_out", 711947, 441}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto converted = convertFile(SharedFixtures::corpusFile("rpp", c.file));
        const auto track = std::find_if(converted.session.tracks.begin(), converted.session.tracks.end(),
                                        [&](const QRBTrack& t) { return t.name == c.track; });
        ASSERT_NE(track, converted.session.tracks.end());
        for (const auto& want : c.clips) {
            SCOPED_TRACE(want.start);
            // A clip is identified by its exact start, so a start that is off by one sample shows
            // up as a clip not found.
            const auto clip = std::find_if(track->clips.begin(), track->clips.end(),
                                           [&](const QRBNestedClip& k) { return k.start == want.start; });
            ASSERT_NE(clip, track->clips.end());
            EXPECT_EQ(clip->end, want.end);
            // Must stop the test on a mismatch, since the loop below indexes both lists with the
            // same counter. Fades are compared in order, fade_in before fade_out.
            ASSERT_EQ(clip->fades.size(), want.fades.size());
            for (std::size_t f = 0; f < want.fades.size(); ++f) {
                EXPECT_EQ(clip->fades[f].direction, want.fades[f].direction);
                EXPECT_EQ(clip->fades[f].start, want.fades[f].start);
                EXPECT_EQ(clip->fades[f].duration, want.fades[f].duration);
            }
        }
    }
}

TEST(RPPRealProjectTests, OnlyItemsThatOverlapByASampleOrMoreShareCrossfades) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto crossfades = [](const QRBSession& session, const std::string& name) {
        std::int64_t count = 0;
        for (const auto& track : session.tracks) {
            if (track.name != name) continue;
            for (const auto& clip : track.clips) {
                count += std::count_if(clip.fades.begin(), clip.fades.end(),
                                       [](const QRBFade& f) { return f.direction == "crossfade"; });
            }
        }
        // A crossfade is held by both clips that share it, so two fades make one crossfade.
        return count / 2;
    };
    // Guitar0 holds three pairs of items that overlap by less than a sample.
    const auto tears = convertFile(SharedFixtures::corpusFile("rpp", "tears_dont_fall__project.rpp"));
    // Rounded to samples, items of this track do overlap by one (5918685 against 5918684), so a
    // conversion that took any overlap of rounded positions for a crossfade would not give 0.
    EXPECT_EQ(crossfades(tears.session, "Guitar0"), 0);
    EXPECT_EQ(crossfades(tears.session, "Cajon"), 0);
    // Four overlaps: only the later item fades in over three of them, both items over one.
    const auto notSmile = convertFile(SharedFixtures::corpusFile("rpp", "not_smile__bgm.rpp"));
    EXPECT_EQ(crossfades(notSmile.session, "Interview recording 13"), 1);
    // An item inside another is reported, not crossfaded.
    const auto fiction1 = convertFile(SharedFixtures::corpusFile("rpp", "fiction1__sounds.rpp"));
    std::vector<std::string> nested;
    for (const auto& entry : fiction1.report.entries) {
        if (entry.category == "Nested clip") nested.push_back(entry.description());
    }
    // ElementsAre with a single matcher also demands that there is exactly one such entry.
    EXPECT_THAT(nested, ::testing::ElementsAre(::testing::HasSubstr("/ clip '" + std::string("Tchaikovsky"))));
}

// In test_track.rpp the "NB loop" item at 70.31361325946635 s for 2.81138674053364 s
// ends a hair below the half sample 3224812.5 at 44.1 kHz and the next item starts on
// it, at 73.125 s: the two touch in REAPER and must touch here, with no one-sample gap.
TEST(RPPRealProjectTests, ItemsThatTouchOnAHalfSampleStillTouch) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto converted = convertFile(SharedFixtures::corpusFile("rpp", "exvertus-reaper-projects__test_track.rpp"));
    const auto track = std::find_if(converted.session.tracks.begin(), converted.session.tracks.end(),
                                    [](const QRBTrack& t) { return t.name == "NB loop"; });
    ASSERT_NE(track, converted.session.tracks.end());
    // The session is const, so the clips are copied for sorting. Neighbours in time must be
    // neighbours in the list for std::prev below to give the item before.
    std::vector<QRBNestedClip> clips = track->clips;
    std::sort(clips.begin(), clips.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    // 73.125 s is 3224812.5 samples, and the half rounds up to 3224813. The item before ends a
    // hair lower and, rounded by itself, would end at 3224812, one sample short.
    const auto next = std::find_if(clips.begin(), clips.end(), [](const auto& c) { return c.start == 3224813; });
    ASSERT_NE(next, clips.end());
    // std::prev needs an element before this one.
    ASSERT_NE(next, clips.begin());
    EXPECT_EQ(std::prev(next)->start, 3100830);  // 70.31361325946635 s
    EXPECT_EQ(std::prev(next)->end, next->start);
    // Items on whole-sample boundaries stay where they were: 1.875 s is 82687.5 samples.
    EXPECT_EQ(clips[0].end, 82688);
    // Indexing the first two clips is in range, because the clip found above has at least one
    // before it.
    EXPECT_EQ(clips[1].start, 82688);
}

TEST(RPPRealProjectTests, AMIDITrackOpensTheVenueFolderAndAnotherClosesIt) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto converted = convertFile(SharedFixtures::corpusFile("rpp", "yarg-reaper-template__YARG.rpp"));
    // Returns a reference into the converted session; the written return type keeps it from being
    // a copy. ASSERT macros cannot be used in a function that returns a value, so a missing track
    // throws, which fails the test with the track's name.
    auto track = [&](const std::string& name) -> const QRBTrack& {
        const auto found = std::find_if(converted.session.tracks.begin(), converted.session.tracks.end(),
                                        [&](const QRBTrack& t) { return t.name == name; });
        if (found == converted.session.tracks.end()) throw std::runtime_error("no track " + name);
        return *found;
    };
    // Compares direct children in order. The MIDI content of the folder track stands as VENUE_MIDI
    // just before VENUE, and Unused stands beside VENUE and not under it, which shows that the
    // folder was closed again.
    EXPECT_EQ(track("MASTER").children,
              (std::vector<std::string>{"PART BASS", "PART DRUMS", "PART ELITE_DRUMS", "PART GUITAR",
                                        "PART GUITAR COOP", "PART RHYTHM", "PART KEYS", "PART REAL_KEYS_X",
                                        "PART REAL_KEYS_H", "PART REAL_KEYS_M", "PART REAL_KEYS_E",
                                        "PART KEYS_ANIM_RH", "PART KEYS_ANIM_LH", "PART VOCALS", "HARM1", "HARM2",
                                        "HARM3", "EVENTS", "BEAT", "VENUE_MIDI", "VENUE", "Unused"}));
    // One REAPER track gives two here: a routing folder that keeps the name and the children, and
    // a MIDI track beside it that holds the clip.
    EXPECT_EQ(track("VENUE").kindRawValue(), "routing_folder");
    EXPECT_EQ(track("VENUE").children, (std::vector<std::string>{"Lights", "Camera", "Post-Processing"}));
    EXPECT_EQ(track("VENUE_MIDI").kindRawValue(), "MIDI");
    EXPECT_EQ(track("VENUE_MIDI").midiClips.size(), 1u);
    for (const char* child : {"Lights", "Camera", "Post-Processing"}) EXPECT_EQ(track(child).output, "VENUE Bus");
    const auto folderEntries = std::count_if(converted.report.entries.begin(), converted.report.entries.end(),
                                             [](const auto& e) { return e.category == "Folder with clips"; });
    // The split is reported once, for the one folder of this project that has clips of its own.
    EXPECT_EQ(folderEntries, 1);
}

}  // namespace
