// Track names, folders, colours, alternatives, MIDI, media identities, session plan and mixer.
#include "VantrelSteinbergReadAdapter/SteinbergToQRBAlternativesAdapter.h"
#include "VantrelSteinbergReadAdapter/SteinbergToQRBColorAdapter.h"
#include "VantrelSteinbergReadAdapter/SteinbergToQRBFolderAdapter.h"
#include "VantrelSteinbergReadAdapter/SteinbergToQRBMIDIAdapter.h"
#include "VantrelSteinbergReadAdapter/SteinbergToQRBMediaAdapter.h"
#include "VantrelSteinbergReadAdapter/SteinbergToQRBMixerAdapter.h"
#include "VantrelSteinbergReadAdapter/SteinbergToQRBSessionAdapter.h"
#include "VantrelSteinbergReadAdapter/SteinbergToQRBVideoAdapter.h"

#include "VantrelSteinbergRead/Container/CPRError.h"

#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// A known false positive of GCC 12: a std::string member of an aggregate, destroyed on the exception path of the
// aggregate's initialisation, "may be used uninitialized" (-O3 inlining of the string's destructor).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

// Runs the adapters that turn a read Steinberg project into the routing model on small hand-built
// CPRProjectModel values. Tests build tracks with track() and part(), call a projection and
// compare its fields. The tests of the media pool follow a longer course: init learns what the
// events tell of their files, sources are registered, and finishPool then gives the pool, with
// notes() and localFiles() read beside it. The set of used names is handed in by the caller and
// grows with the names given out, so a test that reuses it carries state from one projection to
// the next.
constexpr double kInf = std::numeric_limits<double>::infinity();

using ::testing::ElementsAre;

// A track reduced to its name, its kind and the span it takes in file order. The folder test also
// uses the start as the track's key, and a track lies in a folder when its start falls inside the
// folder's span: 700 is inside 600 to 1000. Tracks that hold no others leave the end at -1.
CPRTrackModel track(std::string name, std::string kind, std::int64_t start, std::int64_t end = -1) {
    return CPRTrackModel{.name = std::move(name), .kind = std::move(kind), .objectStart = start, .objectEnd = end};
}

// The function puts the name it gives into the set, so the same request counts on: Bass is taken
// and the first call gives Bass (2), which the second call finds taken too. An empty name becomes
// Track and is then numbered in the same way.
TEST(SteinbergTrackNames, NamesAreUniqueAcrossTheSession) {
    std::set<std::string> used{"Bass"};
    EXPECT_EQ(SteinbergToQRBFolderAdapter::uniqueTrackName("Bass", used), "Bass (2)");
    EXPECT_EQ(SteinbergToQRBFolderAdapter::uniqueTrackName("Bass", used), "Bass (3)");
    EXPECT_EQ(SteinbergToQRBFolderAdapter::uniqueTrackName("", used), "Track");
    EXPECT_EQ(SteinbergToQRBFolderAdapter::uniqueTrackName("", used), "Track (2)");
}

TEST(SteinbergFolders, FoldersKeepTheirContentInFileOrderAndInheritColours) {
    CPRProjectModel model;
    auto drums = track("Drums", "Folder", 600, 1000);
    auto toms = track("Toms", "Folder", 800, 850);
    toms.colorIndex = 2;
    auto empty = track("Empty", "Folder", 2000, 2100);
    // Toms spans 800 to 850 and so lies inside Drums, between the snare at 700 and the kick at
    // 900. No track starts between 2000 and 2100, so Empty has no content.
    model.tracks = {drums, track("Snare", "Audio", 700), toms, track("Kick", "Audio", 900), empty};
    // The audio tracks' final names are looked up by their start, so the keys must equal the
    // starts given above.
    const std::map<std::int64_t, std::string> names = {{700, "Snare"}, {900, "Kick"}};
    const auto colors = SteinbergToQRBColorAdapter::init(model);
    std::set<std::string> used{"Snare", "Kick"};
    const auto result = SteinbergToQRBFolderAdapter::project(model, names, colors.folderSpans, used);
    ASSERT_EQ(result.entries.size(), 2u);  // the empty, colourless folder is dropped
    EXPECT_EQ(result.childrenByFolder[0].first, "Drums");
    EXPECT_THAT(result.childrenByFolder[0].second, ElementsAre("Snare", "Toms", "Kick"));
    EXPECT_EQ(result.colorIndexByFolder.at("Toms"), 2);
    EXPECT_TRUE(result.expandedByFolder.at("Drums"));

    // A track without a colour takes that of the folder around it: 820 falls inside Toms, which
    // gives 2. At 3000 no folder encloses the track, and -1 stands for no colour.
    auto inner = track("Inner", "Audio", 820);
    EXPECT_EQ(colors.resolvedColorIndex(inner), 2);
    EXPECT_EQ(colors.resolvedColorIndex(track("Outside", "Audio", 3000)), -1);
}

// A clip without a version name belongs to the version that plays, index 1; one named T v2 goes
// through the given map of names to identities to index 2. A clip under a name the map does not
// have must add to neither of these lists. Identities count from zero, so index 1 is T/v1.
TEST(SteinbergAlternatives, VersionsRegisterUnderSynthesizedIdentities) {
    SteinbergToQRBAlternativesAdapter registry;
    std::vector<CPRTrackVersionModel> versions(3);
    versions[1].isEmpty = true;  // the version that plays: its events are the track's
    registry.registerTrackVersions("T", versions, SteinbergToQRBAlternativesAdapter::PayloadKind::audio, {{"T v2", "T/v2"}});
    registry.addAudioClip(QRBNestedClip{.start = 5}, "T", std::nullopt);
    registry.addAudioClip(QRBNestedClip{.start = 9}, "T", std::string("T v2"));
    registry.addAudioClip(QRBNestedClip{.start = 1}, "T", std::string("unknown"));
    QRBTrack out{.name = "T"};
    registry.applyAlternatives(out);
    ASSERT_TRUE(out.alternatives);
    EXPECT_EQ(out.alternatives->identities[1].id, "T/v1");
    EXPECT_EQ(out.alternatives->playback, QRBAlternativePlayback::single(1));
    ASSERT_EQ(out.alternatives->audio.size(), 3u);
    EXPECT_EQ(out.alternatives->audio[1].clips.size(), 1u);
    EXPECT_EQ(out.alternatives->audio[2].clips.size(), 1u);
}

// The order of the events matters: tests reach the note as events[0] and the pitch bend as
// events[1]. The owner is stored as the content offset and tells which parts share their events;
// -1 stands for a part without a resolved owner. The sysex bytes come without their F0 and F7
// frame, which the projection adds, and a pitch bend of 0 is the bottom of the raw range, not its
// centre.
CPRMidiPartModel part(std::string name, double start, double length, std::int64_t owner) {
    CPRMidiPartModel p{.name = std::move(name), .start = start, .length = length, .contentOffset = owner};
    p.events.push_back({.position = 480, .channel = 0, .kind = CPRMidiNote{.pitch = 60, .velocity = 100, .length = 240}});
    p.events.push_back({.position = 0, .channel = 1, .kind = CPRMidiPitchBend{.value = 0}});
    p.events.push_back({.position = 0, .channel = 0, .kind = CPRMidiSysex{.bytes = {std::byte{0x7E}, std::byte{0x7F}}}});
    return p;
}

TEST(SteinbergMIDI, PartsBecomeClipsOverSharedSources) {
    CPRProjectModel model;
    auto keys = track("Keys", "MIDI", 100);
    // Both parts name owner 5120, so they become two clips over one source. They differ in start
    // and length, which lets the checks below tell what belongs to a clip from what belongs to the
    // source.
    keys.midiParts = {part("A", 960, 1920, 5120), part("B", 3840, 3840, 5120)};
    model.tracks = {keys};
    std::set<std::string> used{"Keys"};
    SteinbergToQRBAlternativesAdapter registry;
    const auto projection = SteinbergToQRBMIDIAdapter::project(model, 48000.0, 120.0, used, registry);
    ASSERT_EQ(projection.trackInfos.size(), 1u);
    EXPECT_EQ(projection.trackInfos[0].first, "Keys (2)");
    EXPECT_EQ(projection.trackInfos[0].second.format, "mono");
    const auto& clips = projection.midiClipsByTrack.at("Keys (2)");
    ASSERT_EQ(clips.size(), 2u);
    // File ticks count 480 to a quarter and document ticks 960000, a factor of 2000, so 960
    // becomes 1920000. At 120 bpm the same 960 ticks are two quarters, one second, or 48000
    // samples.
    EXPECT_EQ(clips[0].positionTick, 1920000);
    EXPECT_EQ(clips[0].lengthTick, 3840000);
    EXPECT_EQ(clips[0].positionSamples, 48000);
    EXPECT_EQ(clips[0].lengthSamples, 96000);
    EXPECT_EQ(clips[0].sourceID, "cpr-midi-owner-5120");
    EXPECT_EQ(clips[1].sourceID, clips[0].sourceID);
    ASSERT_EQ(projection.midiSources.size(), 1u);
    const auto& source = projection.midiSources[0];
    EXPECT_EQ(source.lengthTick, 7680000);  // the second copy reaches further
    ASSERT_EQ(source.notes.size(), 1u);
    // The note's tick is counted from the start of part A. Its position of 480 gives 960000 and
    // the part starts at 1920000, so the result is negative and must not be cut off at zero.
    EXPECT_EQ(source.notes[0].tick, 960000 - 1920000);
    ASSERT_EQ(source.controllers.size(), 1u);
    // The raw pitch bend is unsigned with its centre at 8192, and the controller value is signed
    // around zero: 0 - 8192 = -8192.
    EXPECT_EQ(source.controllers[0].breakpoints[0].value, -8192);
    EXPECT_EQ(source.sysex[0].data, (std::vector<std::uint8_t>{0xF0, 0x7E, 0x7F, 0xF7}));
    EXPECT_EQ(source.provenance.at("cprOwnerOffset"), "5120");

    // Without an owner there is no source for the clip to play, and the whole projection ends in a
    // CPRError that names the part. A part with a value out of range is treated more mildly: it is
    // skipped and the others go on.
    keys.midiParts = {part("lost", 0, 10, -1)};
    model.tracks = {keys};
    try {
        SteinbergToQRBMIDIAdapter::project(model, 48000.0, 120.0, used, registry);
        FAIL() << "no error";
    } catch (const CPRError& error) {
        EXPECT_STREQ(error.what(), "MIDI part 'lost' has no resolved MMidiPart owner");
    }
}

// A part whose positions do not fit the document is skipped and named with the field
// that did not fit; the parts beside it are projected.
TEST(SteinbergMIDI, APartThatDoesNotFitIsSkippedNamingItsField) {
    // Each case spoils one field of an otherwise good part through a plain function pointer. The
    // lambdas below capture nothing and so convert to it; kInf is open to them because it is a
    // constant at namespace scope.
    struct Case {
        const char* name;
        void (*corrupt)(CPRMidiPartModel&);
        const char* wantMessage;
    };
    const Case kCases[] = {
        {"position", [](CPRMidiPartModel& p) { p.start = kInf; }, "MIDI part \"Far\" position (inf) is outside the document's integer range"},
        {"event tick", [](CPRMidiPartModel& p) { p.events[1].position = kInf; },
         "MIDI part \"Far\" event tick (inf) is outside the document's integer range"},
        {"note length", [](CPRMidiPartModel& p) { std::get<CPRMidiNote>(p.events[0].kind).length = kInf; },
         "MIDI part \"Far\" note length (inf) is outside the document's integer range"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CPRProjectModel model;
        auto keys = track("Keys", "MIDI", 100);
        auto far = part("Far", 960, 1920, 7000);
        // The part is spoilt before it is copied into the track, since a later change would not
        // reach the copy. Its owner, 7000, is shared with no other part, so the agreement of
        // copies plays no role here.
        c.corrupt(far);
        // The spoilt part stands between two good ones: a projection that stopped at it would lose
        // B, and B at index 1 shows that no gap is left.
        keys.midiParts = {part("A", 0, 960, 5120), far, part("B", 3840, 960, 6000)};
        model.tracks = {keys};
        // A fresh set for each case keeps the track's name at Keys; one carried over would already
        // hold it and give Keys (2).
        std::set<std::string> used;
        SteinbergToQRBAlternativesAdapter registry;
        const auto projection = SteinbergToQRBMIDIAdapter::project(model, 48000.0, 120.0, used, registry);
        EXPECT_THAT(projection.skipped, ElementsAre(std::string("MIDI part skipped on \"Keys\": ") + c.wantMessage));
        ASSERT_EQ(projection.midiClipsByTrack.at("Keys").size(), 2u);
        EXPECT_EQ(projection.midiClipsByTrack.at("Keys")[1].name, "B");
    }
}

TEST(SteinbergMIDI, LinearCopiesOfOneOwnerMustAgree) {
    CPRProjectModel model;
    auto keys = track("Keys", "MIDI", 100);
    keys.timebase = "linear";
    auto first = part("A", 1.0, 2.0, 77);
    auto second = part("B", 5.0, 2.0, 77);
    // The extra note makes four events against three under the same owner 77. Two copies that
    // disagree cannot stand for one source, so this is an error for the whole projection and not a
    // skipped part.
    second.events.push_back({.position = 0.5, .channel = 0, .kind = CPRMidiNote{.pitch = 61, .velocity = 90, .length = 0.1}});
    first.coordinateUnit = second.coordinateUnit = CPRMidiCoordinateUnit::seconds;
    keys.midiParts = {first, second};
    model.tracks = {keys};
    std::set<std::string> used;
    SteinbergToQRBAlternativesAdapter registry;
    try {
        SteinbergToQRBMIDIAdapter::project(model, 48000.0, 120.0, used, registry);
        FAIL() << "no error";
    } catch (const CPRError& error) {
        EXPECT_STREQ(error.what(), "shared MIDI owner 77 has inconsistent event topology");
    }
}

// Identities spell paths with forward slashes, so both spellings of a Windows path meet in one
// identity. Without a path the video identity falls back to the runtime number as sixteen hex
// digits, 255 giving 00000000000000ff.
TEST(SteinbergMedia, IdentitiesAndThePool) {
    EXPECT_EQ(SteinbergToQRBMediaAdapter::videoIdentity("", 255, false), "steinberg:video:runtime:00000000000000ff");
    EXPECT_EQ(SteinbergToQRBMediaAdapter::videoIdentity("C:\\v\\a.mov", 1, true), "steinberg:video:path:C:/v/a.mov");
    EXPECT_EQ(SteinbergToQRBMediaAdapter::audioIdentity("C:\\a\\b.wav", std::nullopt), "steinberg:path:C:/a/b.wav");

    CPRProjectModel model;
    // The two records of the project's own pool make entries without being registered, and
    // take.wav is the third. The first record has a placeholder path, so its entry must come out
    // offline.
    model.audioPool = {{.id = 1, .path = "__SteinbergVirtualAudio__/AudioFile_1a.wav"}, {.id = 2, .path = "/Volumes/X/a.wav"}};
    auto media = SteinbergToQRBMediaAdapter::init(model);
    media.registerAudioSource("C:/Audio/take.wav", "steinberg:path:C:/Audio/take.wav");
    const auto pool = media.finishPool({});
    ASSERT_EQ(pool.size(), 3u);
    const auto placeholder = std::find_if(pool.begin(), pool.end(), [](const auto& f) { return f.path.rfind("__Steinberg", 0) == 0; });
    ASSERT_NE(placeholder, pool.end());
    EXPECT_EQ(placeholder->availability, QRBMediaAvailability::offline);
    // A drive-letter path is a local file; a single-slash rooted volume path is not.
    EXPECT_EQ(media.localFiles(), (std::map<std::string, std::string>{{"take.wav", "C:/Audio/take.wav"}}));
}

// Format hints come from the descriptor words (bits per sample, channels) and the rate;
// an empty word or a rate no integer holds leaves its hint absent.
TEST(SteinbergMedia, PoolFilesTakeTheirDescriptorsFormat) {
    CPRProjectModel model;
    // descriptorWord8 is the bits per sample and descriptorWord12 the channels. The second record
    // has 0 bits and a rate of 1e30, beyond the range of a 64-bit integer, so both hints stay
    // empty while its channel count of 1 is kept.
    model.audioPool = {
        {.id = 1, .path = "C:/a/surround.wav", .file = {.frameCount = 10, .descriptorWord8 = 24, .descriptorWord12 = 6, .sampleRate = 48000.0f}},
        {.id = 2, .path = "C:/a/odd.wav", .file = {.frameCount = 10, .descriptorWord8 = 0, .descriptorWord12 = 1, .sampleRate = 1e30}}};
    auto events = track("Vox", "Audio", 100);
    events.audioEvents = {CPRAudioEventModel{.length = 10, .audioFile = CPRAudioFileModel{.frameCount = 5, .descriptorWord8 = 32,
                                                                                          .descriptorWord12 = 2, .sampleRate = 96000.0},
                                             .path = "C:/a/played.wav"}};
    model.tracks = {events};
    auto media = SteinbergToQRBMediaAdapter::init(model);
    media.registerAudioSource("C:/a/played.wav", SteinbergToQRBMediaAdapter::audioIdentity("C:/a/played.wav", std::nullopt));
    std::map<std::string, std::tuple<std::optional<std::int64_t>, std::optional<std::int64_t>, std::optional<std::int64_t>>> hints;
    for (const auto& file : media.finishPool({}))
        hints[PortableFilePath::lastComponent(file.path)] = {file.bitDepthHint, file.channelsHint, file.sampleRateHint};
    using H = std::tuple<std::optional<std::int64_t>, std::optional<std::int64_t>, std::optional<std::int64_t>>;
    EXPECT_EQ(hints.at("surround.wav"), (H{24, 6, 48000}));
    EXPECT_EQ(hints.at("odd.wav"), (H{std::nullopt, 1, std::nullopt}));
    EXPECT_EQ(hints.at("played.wav"), (H{32, 2, 96000}));
}

// Region markers become the regions of their file's pool entry; one whose words are no
// sample positions is left out and named. The file's recording time becomes its origin;
// Cubase's -1 (not recorded here), 0 and a value that is no number give none.
TEST(SteinbergMedia, RegionMarkersAndOriginsOfTheFiles) {
    // A marker stores its doubles as raw 64-bit words, so the values are packed by their bits; a
    // numeric conversion would give other words.
    const auto word = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    CPRProjectModel model;
    auto takes = track("Takes", "Audio", 100);
    // Broken fails on its NaN and Take 2 on its negative second word. Take 3 has 100 after 960 and
    // is kept: the second word need not be larger than the first.
    takes.audioEvents = {CPRAudioEventModel{.length = 10, .path = "C:/a/cycle.wav",
                                            .regionMarkers = {{"Take 1", word(0.0), word(480.0), word(2.5)},
                                                              {"Broken", word(std::nan("")), word(10.0), word(2.5)},
                                                              {"Take 2", word(480.0), word(-1.0), word(2.5)},
                                                              {"Take 3", word(960.0), word(100.0), word(2.5)}}}};
    takes.audioEvents[0].regionValue = 2.5;
    const std::pair<const char*, double> kOrigins[] = {{"C:/a/imported.wav", -1.0}, {"C:/a/zero.wav", 0.0},
                                                       {"C:/a/nan.wav", std::nan("")}, {"C:/a/late.wav", 61.25}};
    for (const auto& [path, origin] : kOrigins)
        takes.audioEvents.push_back(CPRAudioEventModel{.length = 10, .path = path, .regionValue = origin});
    model.tracks = {takes};
    auto media = SteinbergToQRBMediaAdapter::init(model);
    for (const auto& event : model.tracks[0].audioEvents)
        media.registerAudioSource(event.path, SteinbergToQRBMediaAdapter::audioIdentity(event.path, std::nullopt));
    std::map<std::string, QRBPoolFile> pool;
    for (const auto& file : media.finishPool({})) pool[PortableFilePath::lastComponent(file.path)] = file;
    // The count is checked before the lookups because operator[] makes an empty entry for a
    // missing name, and such an entry would pass the checks for no origin.
    ASSERT_EQ(pool.size(), 5u);
    EXPECT_EQ(pool["cycle.wav"].regions, (std::vector<QRBPoolFileRegion>{{"Take 1", 0.0, 480.0, 2.5}, {"Take 3", 960.0, 100.0, 2.5}}));
    EXPECT_EQ(pool["cycle.wav"].originSeconds, 2.5);
    EXPECT_EQ(pool["late.wav"].originSeconds, 61.25);
    for (const char* none : {"imported.wav", "zero.wav", "nan.wav"}) EXPECT_EQ(pool[none].originSeconds, std::nullopt) << none;
    EXPECT_THAT(media.notes(), ElementsAre("Region \"Broken\" of cycle.wav left out: its stored values are no sample positions",
                                           "Region \"Take 2\" of cycle.wav left out: its stored values are no sample positions"));
}

// A track's fallback source is the one file its events and its versions' events play,
// however it is spelled, with the key of the last event that has one; a second file, or
// none, leaves the track without one.
TEST(SteinbergMedia, TheFallbackSourceIsTheTracksOneFile) {
    struct Played {
        std::string path;
        std::optional<std::string> key;
    };
    struct Case {
        const char* name;
        // The track's own events are read before those of its versions, so a key found in a
        // version is the later one and wins, as k4 does over k3 below.
        std::vector<Played> own;
        std::vector<Played> inVersion;
        std::optional<std::string> wantPath;
        std::optional<std::string> wantKey;
    };
    // With the files x, y, x there is no fallback although the last event plays the first file
    // again: once a second file is seen the answer stays empty. Keys on events without a path,
    // such as k0 and k9, must not reach the result.
    const Case kCases[] = {
        {"one file", {{"C:/a/x.wav", "k1"}, {"C:/a/x.wav", std::nullopt}}, {}, "C:/a/x.wav", "k1"},
        {"spelled two ways", {{"C:\\a\\x.wav", "k1"}, {"C:/a/x.wav", "k2"}, {"C:\\a\\x.wav", std::nullopt}}, {}, "C:/a/x.wav", "k2"},
        {"the last key", {{"C:/a/x.wav", "k1"}, {"C:/a/x.wav", std::nullopt}, {"C:/a/x.wav", "k3"}}, {{"C:/a/x.wav", "k4"}}, "C:/a/x.wav", "k4"},
        {"no key", {{"C:/a/x.wav", std::nullopt}}, {{"C:/a/x.wav", std::nullopt}}, "C:/a/x.wav", std::nullopt},
        {"events without a file are passed over", {{"", "k0"}, {"C:/a/x.wav", std::nullopt}, {"", "k9"}}, {}, "C:/a/x.wav", std::nullopt},
        {"a second file", {{"C:/a/x.wav", "k1"}, {"C:/a/y.wav", "k2"}, {"C:/a/x.wav", "k3"}}, {}, std::nullopt, std::nullopt},
        {"a second spelled as the first after it", {{"C:/a/x.wav", "k1"}, {"C:/a/y.wav", "k2"}, {"C:/a/y.wav", "k3"}}, {}, std::nullopt, std::nullopt},
        {"a second file in a version", {{"C:/a/x.wav", "k1"}}, {{"C:/a/y.wav", "k2"}}, std::nullopt, std::nullopt},
        {"only a version's file", {}, {{"C:/a/y.wav", "k2"}}, "C:/a/y.wav", "k2"},
        {"no file", {{"", "k1"}}, {}, std::nullopt, std::nullopt},
        {"no events", {}, {}, std::nullopt, std::nullopt},
    };
    const auto events = [](const std::vector<Played>& played) {
        std::vector<CPRAudioEventModel> out;
        for (const auto& p : played) out.push_back(CPRAudioEventModel{.length = 10, .path = p.path, .mediaKey = p.key});
        return out;
    };
    const auto media = SteinbergToQRBMediaAdapter::init(CPRProjectModel{});
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<CPRTrackVersionModel> versions{CPRTrackVersionModel{.versionID = 1, .isEmpty = true},
                                                   CPRTrackVersionModel{.versionID = 2}};
        versions[1].audioEvents = events(c.inVersion);
        const auto context = media.trackSourceContext(events(c.own), versions);
        EXPECT_EQ(context.fallbackPath, c.wantPath);
        EXPECT_EQ(context.fallbackIdentity, c.wantKey);
    }
}

// An event that names no file is looked up by its clip name among the names of the files
// the audio tracks' own events play, wherever the event lies: on a track, in a version, on
// another track.
TEST(SteinbergMedia, AnEventWithoutAFileIsFoundByItsClipName) {
    // The clip name is the same for both files, so a match on kick can come only from the file
    // name kick.wav without its extension.
    const auto played = [](std::string path) { return CPRAudioEventModel{.length = 10, .name = "clip", .path = std::move(path)}; };
    const auto unnamed = [](std::string name) { return CPRAudioEventModel{.length = 10, .name = std::move(name)}; };
    struct Case {
        const char* name;
        int where;  // 0: on the track, 1: in its version, 2: on a second track
    };
    const Case kCases[] = {{"on the track", 0}, {"in a version", 1}, {"on another track", 2}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CPRProjectModel model;
        auto vox = track("Vox", "Audio", 100);
        vox.audioEvents = {played("C:/a/kick.wav"), played("C:/a/snare.wav")};
        auto other = track("Other", "Audio", 200);
        const auto lost = {unnamed("kick"), unnamed("hat")};
        if (c.where == 0) vox.audioEvents.insert(vox.audioEvents.end(), lost);
        if (c.where == 1) {
            vox.trackVersions = {CPRTrackVersionModel{.versionID = 1, .isEmpty = true}, CPRTrackVersionModel{.versionID = 2}};
            vox.trackVersions[1].audioEvents = lost;
        }
        if (c.where == 2) other.audioEvents = lost;
        model.tracks = {vox, other, track("Keys", "MIDI", 300)};
        const auto media = SteinbergToQRBMediaAdapter::init(model);
        // The result must be the same wherever the lost events lie. Those in the model are named
        // kick and hat but have no path, so they add no file to the lookup: kick is found through
        // kick.wav, and hat stays without a file.
        EXPECT_EQ(media.resolveEventSource(unnamed("kick"), {}).path, "C:/a/kick.wav");
        // Here the fallback is the very file the name finds, and the identity is the fallback's
        // key. For hat, which no file matches, the fallback path is taken as it stands.
        EXPECT_EQ(media.resolveEventSource(unnamed("snare"), {.fallbackPath = "C:/a/snare.wav", .fallbackIdentity = "k"}).identity, "k");
        EXPECT_EQ(media.resolveEventSource(unnamed("hat"), {}).path, "");
        EXPECT_EQ(media.resolveEventSource(unnamed("hat"), {.fallbackPath = "C:/a/x.wav"}).path, "C:/a/x.wav");
    }
}

// The pool is in the order of the identities, whatever order the sources register in and
// however often; each entry has what the events tell of its file, and a local file no
// entry names follows the audio entries once.
TEST(SteinbergMedia, ThePoolIsInIdentityOrderWhateverTheRegistrationOrder) {
    CPRProjectModel model{.sampleRate = 48000.0};
    auto t = track("T", "Audio", 100);
    std::vector<std::string> paths;
    // 17 and 40 share no factor, so (i * 17) % 40 runs through 0 to 39 without a repeat: i = 1
    // gives 17, i = 3 gives 51 - 40 = 11. The names are therefore distinct and out of order, and
    // the two folders mix them further.
    for (int i = 0; i < 40; ++i) {
        const auto folder = i % 3 == 0 ? std::string("C:/Project/Audio/") : std::string("/Volumes/Disk/Project/Audio/");
        paths.push_back(folder + "take " + std::to_string((i * 17) % 40) + ".wav");
        t.audioEvents.push_back(CPRAudioEventModel{.length = 10,
                                                   .audioFile = CPRAudioFileModel{.frameCount = 100 + i, .descriptorWord12 = 1, .sampleRate = 48000.0},
                                                   .path = paths.back(), .mediaKey = "steinberg:path:" + paths.back()});
    }
    // A later event of each file tells other facts: the first event's stay.
    for (int i = 0; i < 40; ++i)
        t.audioEvents.push_back(CPRAudioEventModel{.length = 10,
                                                   .audioFile = CPRAudioFileModel{.frameCount = 900 + i, .descriptorWord12 = 2, .sampleRate = 48000.0},
                                                   .path = paths[i], .mediaKey = "steinberg:path:" + paths[i]});
    model.tracks = {t};
    // Each order gets a fresh adapter, so nothing registered in one run is left for the next. The
    // video file has no audio entry and comes out as the one extra entry at the end.
    const auto poolAfter = [&](const std::vector<std::size_t>& order) {
        auto media = SteinbergToQRBMediaAdapter::init(model);
        for (const auto i : order) media.registerAudioSource(paths[i], "steinberg:path:" + paths[i]);
        media.registerVideoSource("C:/Video/cut.mov", 7, true);
        return media.finishPool({});
    };
    std::vector<std::size_t> order(paths.size());
    std::iota(order.begin(), order.end(), 0);
    const auto ascending = poolAfter(order);
    ASSERT_EQ(ascending.size(), paths.size() + 1);
    for (std::size_t i = 0; i + 1 < paths.size(); ++i) EXPECT_LT(*ascending[i].id, *ascending[i + 1].id);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const auto& file = ascending[i];
        // Finds which file the entry stands for, as the pool's order is not that of the paths. The
        // first event of a file has 100 frames plus its index; a value of 900 or more would mean
        // that the later event had replaced it.
        const auto at = std::find(paths.begin(), paths.end(), file.path) - paths.begin();
        EXPECT_EQ(file.id, "steinberg:path:" + file.path);
        EXPECT_EQ(file.durationSamples, 100 + at) << file.path;
        EXPECT_EQ(file.channelsHint, 1) << file.path;
    }
    EXPECT_EQ(ascending.back().path, "C:/Video/cut.mov");
    EXPECT_FALSE(ascending.back().id);

    std::mt19937 random(20261230);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        auto shuffled = order;
        if (round == 0) std::reverse(shuffled.begin(), shuffled.end());
        else std::shuffle(shuffled.begin(), shuffled.end(), random);
        // Some sources register again, as every event of a file does.
        shuffled.insert(shuffled.end(), shuffled.begin(), shuffled.begin() + round * 5);
        EXPECT_EQ(poolAfter(shuffled), ascending);
    }
}

// Each identity makes one entry however often and in whatever order its sources register:
// an identity the events tell of has their facts (duration, format, regions, origin), one
// they do not tell of the duration its file's name has; the entry keeps the path of its
// first registration, and a later one by a placeholder path marks it offline. Enough
// identities that the table finding the entries grows several times past its first room.
TEST(SteinbergMedia, EveryIdentityMakesOneEntryHoweverOftenItRegisters) {
    const auto word = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    constexpr int kFiles = 60;
    CPRProjectModel model{.sampleRate = 48000.0};
    auto t = track("T", "Audio", 100);
    // The even files are played by events; the odd ones register under keys of their own,
    // by paths in another folder whose names are the even files'.
    const auto pathOf = [](int i) {
        // An odd file borrows the name of the even file before it, in another folder: 3 is
        // C:/b/take 2.wav and 2 is C:/a/take 2.wav. No event has the odd file's key, so the shared
        // name is what gives it a duration.
        return i % 2 == 0 ? "C:/a/take " + std::to_string(i) + ".wav" : "C:/b/take " + std::to_string(i - 1) + ".wav";
    };
    const auto identityOf = [&](int i) { return i % 2 == 0 ? "steinberg:path:" + pathOf(i) : "k:" + std::to_string(i); };
    for (int i = 0; i < kFiles; i += 2) {
        CPRAudioEventModel event{.length = 10,
                                 .audioFile = CPRAudioFileModel{.frameCount = 100 + i, .descriptorWord8 = 24, .descriptorWord12 = 2,
                                                                .sampleRate = 48000.0},
                                 .path = pathOf(i), .regionValue = 1.0 + i};
        if (i % 4 == 0) event.regionMarkers = {{"Take", word(0.0), word(50.0), word(1.0 + i)}};
        t.audioEvents.push_back(event);
    }
    model.tracks = {t};
    const std::string placeholder = "__SteinbergVirtualAudio__/gone.wav";
    struct Case {
        const char* name;
        std::vector<int> order;
        bool againByPlaceholder;  // the second pass registers the even files by the placeholder path
    };
    std::vector<int> each(kFiles), twiceInTurn, thenBackwards;
    std::iota(each.begin(), each.end(), 0);
    // twiceInTurn repeats at once, 0 0 1 1, while thenBackwards repeats after the whole run, so
    // the second registration meets a table that is still growing in one case and holds all the
    // identities in the other.
    for (const int i : each) twiceInTurn.insert(twiceInTurn.end(), {i, i});
    thenBackwards = each;
    thenBackwards.insert(thenBackwards.end(), each.rbegin(), each.rend());
    const Case kCases[] = {
        {"once each", each, false},
        {"each twice in turn", twiceInTurn, false},
        {"all, then all again backwards", thenBackwards, false},
        {"again by a placeholder path", thenBackwards, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto media = SteinbergToQRBMediaAdapter::init(model);
        std::vector<bool> seen(kFiles, false);
        for (const int i : c.order) {
            // Read before the flag is set, so the first registration uses the real path even in
            // the placeholder case.
            const bool again = seen[i];
            seen[i] = true;
            media.registerAudioSource(again && c.againByPlaceholder && i % 2 == 0 ? placeholder : pathOf(i), identityOf(i));
        }
        std::map<std::string, QRBPoolFile> pool;
        for (auto& file : media.finishPool({})) {
            ASSERT_TRUE(file.id);
            // emplace fails when the identity is already there, which makes a second entry for it
            // a test failure; plain assignment would hide it.
            EXPECT_TRUE(pool.emplace(*file.id, file).second) << *file.id;
        }
        ASSERT_EQ(pool.size(), static_cast<std::size_t>(kFiles));
        for (int i = 0; i < kFiles; ++i) {
            SCOPED_TRACE(i);
            const auto& file = pool.at(identityOf(i));
            // Rounds down to the even file of the same name: for 3 it is 2, so the duration is
            // 102, known through the name take 2.wav. An even file rounds to itself.
            const int played = i - i % 2;
            EXPECT_EQ(file.path, pathOf(i));
            EXPECT_EQ(file.durationSamples, 100 + played);
            const bool told = i % 2 == 0;
            EXPECT_EQ(file.channelsHint, told ? std::optional<std::int64_t>(2) : std::nullopt);
            EXPECT_EQ(file.bitDepthHint, told ? std::optional<std::int64_t>(24) : std::nullopt);
            EXPECT_EQ(file.originSeconds, told ? std::optional<double>(1.0 + i) : std::nullopt);
            std::vector<QRBPoolFileRegion> regions;
            if (told && i % 4 == 0) regions.push_back({"Take", 0.0, 50.0, 1.0 + i});
            EXPECT_EQ(file.regions, regions);
            // The placeholder replaces the path of the even files alone, so the odd ones stay
            // unknown in that case too.
            EXPECT_EQ(file.availability, c.againByPlaceholder && told ? QRBMediaAvailability::offline : QRBMediaAvailability::unknown);
        }
    }
}

// What the events tell of their files, learnt on threads, makes the pool, the durations
// and the notes of one thread: identities that many events across tracks and versions
// name, whose first event tells nothing and a later one tells all; keys of their own that
// events of other files share; events that name no file, whose file's name is another's or
// whose descriptor gives no length; regions of which some are no sample positions (each
// note once, in the events' order); and pool records of played files and of their own.
// Sources register one by one and prepared, as the tracks bridged in turn and on threads do.
TEST(SteinbergMedia, FactsLearntOnThreadsAreThoseOfOneThread) {
    const auto word = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    constexpr int kFiles = 700;
    constexpr int kTracks = 12;
    CPRProjectModel model{.sampleRate = 44100.0};
    // The seed is fixed and the model is built once, so the runs compared below differ in their
    // thread settings alone.
    std::mt19937 draw(17);
    const auto pathOf = [](int file) { return "C:/Audio/take " + std::to_string(file) + ".wav"; };
    for (int t = 0; t < kTracks; ++t) {
        auto audio = track("T" + std::to_string(t), "Audio", 100 * (t + 1));
        const auto event = [&](int n) {
            const int file = static_cast<int>(draw() % kFiles);
            CPRAudioEventModel e{.start = 10.0 * n, .length = 10, .name = "clip " + std::to_string(file), .path = pathOf(file)};
            // Of the ten values, 0 to 5 give the event a descriptor, 6 takes its path away and 7
            // gives it one of nine shared keys; 8 and 9 leave it a bare path, which tells nothing
            // of the file's length.
            const auto kind = draw() % 10;
            if (kind < 6)
                e.audioFile = CPRAudioFileModel{.frameCount = 1000 + file + static_cast<int>(draw() % 3), .descriptorWord8 = 16 + 8 * (n % 2),
                                                .descriptorWord12 = 1 + n % 2, .sampleRate = 48000.0,
                                                .name = draw() % 7 == 0 ? "other.wav" : ""};
            if (kind == 6) e.path.clear();
            if (kind == 7) e.mediaKey = "key " + std::to_string(file % 9);
            if (draw() % 5 == 0) e.regionValue = draw() % 3 == 0 ? -1.0 : 0.5 * n;
            // The second word is -1 in about one of four, which makes that region invalid; the
            // Broken one fails on its NaN whatever is drawn.
            if (draw() % 6 == 0)
                e.regionMarkers = {{"Take " + std::to_string(n), word(1.0 * n), word(draw() % 4 == 0 ? -1.0 : 5.0), word(0.25)},
                                   {"Broken " + std::to_string(n), word(std::nan("")), word(1.0), word(0.0)}};
            return e;
        };
        for (int n = 0; n < 300; ++n) audio.audioEvents.push_back(event(n));
        // Tracks 1, 4, 7 and 10 have versions. Their events count from 1000, so their region names
        // differ from those of the tracks' own events, which end at 299.
        if (t % 3 == 1) {
            audio.trackVersions = {{.name = "V1", .versionID = 1}, {.name = "V2", .versionID = 2}};
            for (auto& version : audio.trackVersions)
                for (int n = 0; n < 40; ++n) version.audioEvents.push_back(event(1000 + n));
        }
        model.tracks.push_back(std::move(audio));
        if (t % 4 == 2) model.tracks.push_back(track("Keys" + std::to_string(t), "MIDI", 100 * (t + 1) + 50));
    }
    // The events play files up to 699, so the records from 702 on are for files no event plays,
    // while those below can meet a played one.
    for (int file = 0; file < kFiles + 40; file += 3)
        model.audioPool.push_back({.id = file, .path = pathOf(file),
                                   .file = {.frameCount = 2000 + file, .descriptorWord8 = 24, .sampleRate = 44100.0f}});
    // One full run: learn the facts with the given thread settings, register the sources track by
    // track, finish the pool. The pool, the notes and the local files come back together, so a
    // difference in one of them shows.
    const auto poolOf = [&](const SteinbergToQRBMediaAdapter::FactsThreads& threads) {
        auto media = SteinbergToQRBMediaAdapter::init(model, threads);
        std::vector<SteinbergToQRBMediaAdapter::PreparedSource> prepared;
        for (std::size_t t = 0; t < model.tracks.size(); ++t) {
            const auto& audio = model.tracks[t];
            std::vector<const CPRAudioEventModel*> events;
            for (const auto& e : audio.audioEvents) events.push_back(&e);
            for (const auto& version : audio.trackVersions)
                for (const auto& e : version.audioEvents) events.push_back(&e);
            for (const auto* e : events) {
                const auto identity = SteinbergToQRBMediaAdapter::audioIdentity(e->path, e->mediaKey);
                if (e->path.empty() || !identity) continue;
                // Tracks at even positions in the model register their sources directly; the
                // others collect prepared ones, which go in together after the loop. Both ways
                // must therefore work on one pool.
                if (t % 2 == 0) media.registerAudioSource(e->path, identity);
                else prepared.push_back(media.prepareAudioSource(e->path, *identity));
            }
            // Prepared sources are registered first and their facts forgotten afterwards; the list
            // is then emptied so that the next track does not hand them in again. After a directly
            // registered track the list is empty and both calls get no sources.
            media.registerPreparedSources(prepared);
            media.forgetFactsOf(prepared);
            prepared.clear();
        }
        // The pool is finished in a statement of its own, because the language leaves open in
        // which order the arguments of the tuple's constructor are evaluated, and the notes and
        // local files are to be read after it.
        auto pool = media.finishPool({});
        return std::tuple(std::move(pool), media.notes(), media.localFiles());
    };
    // The run the others are compared with: one thread, and a threshold this model's events cannot
    // reach.
    const auto alone = poolOf({.fromEvents = std::numeric_limits<std::size_t>::max(), .threads = 1});
    const auto& pool = std::get<0>(alone);
    const auto& notes = std::get<1>(alone);
    const auto& localFiles = std::get<2>(alone);
    // These guards keep the comparison from passing on poor data: without regions, origins,
    // missing durations, format hints and shared keys in the pool, equal results would say little.
    ASSERT_GE(pool.size(), 500u);
    ASSERT_GE(notes.size(), 100u);
    const auto any = [&](auto has) { return std::any_of(pool.begin(), pool.end(), has); };
    ASSERT_TRUE(any([](const QRBPoolFile& f) { return !f.regions.empty(); }));
    ASSERT_TRUE(any([](const QRBPoolFile& f) { return f.originSeconds.has_value(); }));
    ASSERT_TRUE(any([](const QRBPoolFile& f) { return !f.durationSamples; }));
    ASSERT_TRUE(any([](const QRBPoolFile& f) { return f.bitDepthHint == 16; }));
    ASSERT_TRUE(any([](const QRBPoolFile& f) { return f.id && f.id->starts_with("key "); }));
    struct Case {
        const char* what;
        SteinbergToQRBMediaAdapter::FactsThreads threads;
    };
    // fromEvents is the number of events from which threads are used, and 0 forces them. The model
    // has 12 * 300 + 4 * 2 * 40 = 3920 events, under the 1000000 of the last case, which therefore
    // stays on one thread although four are allowed.
    const Case cases[] = {
        {"two threads", {.fromEvents = 0, .threads = 2}},
        {"three threads", {.fromEvents = 0, .threads = 3}},
        {"four threads", {.fromEvents = 0, .threads = 4}},
        {"more threads than it takes", {.fromEvents = 0, .threads = 64}},
        {"the machine's threads", {.fromEvents = 0}},
        {"under the size threads start from", {.fromEvents = 1'000'000, .threads = 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto threaded = poolOf(c.threads);
        // EXPECT_TRUE on the comparison reports just that the pools differ; EXPECT_EQ would print
        // both with their hundreds of entries.
        EXPECT_TRUE(std::get<0>(threaded) == pool);
        EXPECT_EQ(std::get<1>(threaded), notes);
        EXPECT_EQ(std::get<2>(threaded), localFiles);
    }
}

// The pool's order is the order of the identities as texts however they are alike: sorted
// by the bytes after the head they all share, they still come out as a sort of the texts
// gives them where they are alike past those bytes, where one is the head of another, where
// they differ only in a byte above 0x7F (bytes compare unsigned) or in a zero byte, and
// where they share no head at all.
TEST(SteinbergMedia, ThePoolIsInTheOrderOfItsIdentitiesAsTexts) {
    const std::string folder = "steinberg:path:/Volumes/Disk/A long project folder/Audio/";
    const std::string alike = folder + "Recording of the session take ";
    // Identities with zero bytes are built with an explicit length, as a string made from a plain
    // literal ends at its first zero. x alone, with one zero and with two are then three different
    // texts, the longer sorting after its head.
    const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
        {"numbered files", {folder + "track 9 take 47.wav", folder + "track 9 take 4.wav", folder + "track 10 take 1.wav",
                            folder + "track 199 take 47.wav", folder + "track 199 take 48.wav", folder + "track 1 take 1.wav"}},
        {"alike past sixteen bytes", {alike + "12.wav", alike + "1.wav", alike + "2.wav", alike + "12 (2).wav", alike + "11.wav"}},
        {"one the head of another", {folder + "a", folder + "a.wav", folder + "a.wav.1", folder + "ab", folder + "a.wa"}},
        {"bytes above 0x7F", {folder + "caf\xc3\xa9.wav", folder + "cafe.wav", folder + "caf\x7f.wav", folder + "caf\xff.wav"}},
        {"zero bytes", {folder + std::string("x\0", 2), folder + "x", folder + std::string("x\0\0", 3), folder + std::string("x\0y", 3)}},
        {"no shared head", {"b", "steinberg:path:C:/a.wav", "a", "steinberg:video:path:C:/v.mov", ""}},
        {"one identity", {folder + "only.wav"}},
    };
    std::mt19937 random(20261231);
    for (const auto& [label, identities] : cases) {
        SCOPED_TRACE(label);
        auto sorted = identities;
        // std::string compares its bytes as unsigned, so this sort is the reference for the pool:
        // 0x7F comes before 0xC3, and 0xC3 before 0xFF.
        std::sort(sorted.begin(), sorted.end());
        for (int round = 0; round < 4; ++round) {
            auto order = identities;
            std::shuffle(order.begin(), order.end(), random);
            auto media = SteinbergToQRBMediaAdapter::init(CPRProjectModel{.sampleRate = 48000.0});
            // Each entry's path is its position among the given identities, so that an entry
            // moved without its identity shows.
            for (const auto& identity : order) {
                const auto at = std::find(identities.begin(), identities.end(), identity) - identities.begin();
                media.registerAudioSource("/p/" + std::to_string(at), identity);
            }
            const auto pool = media.finishPool({});
            ASSERT_EQ(pool.size(), sorted.size());
            for (std::size_t i = 0; i < pool.size(); ++i) {
                EXPECT_EQ(pool[i].id, sorted[i]) << i;
                const auto at = std::find(identities.begin(), identities.end(), sorted[i]) - identities.begin();
                EXPECT_EQ(pool[i].path, "/p/" + std::to_string(at)) << i;
            }
        }
    }
}

// An entry whose identity knows no duration takes the first one known by its path, else
// the one its name has where every file of that name has the same.
TEST(SteinbergMedia, AnEntryWithoutItsIdentitysDurationTakesItsPathsOrItsNames) {
    CPRProjectModel model{.sampleRate = 48000.0};
    auto t = track("T", "Audio", 100);
    const auto played = [](std::string path, std::int64_t frames, std::optional<std::string> key = std::nullopt) {
        return CPRAudioEventModel{.length = 10, .audioFile = CPRAudioFileModel{.frameCount = frames, .sampleRate = 48000.0},
                                  .path = std::move(path), .mediaKey = std::move(key)};
    };
    // The lengths are arranged by name: both one.wav agree on 100, the two.wav differ with 200 and
    // 300, three.wav is played from one folder, and the four.wav differ again. five.wav has two
    // lengths for one path, where the first counts.
    t.audioEvents = {played("C:/a/one.wav", 100), played("C:/b/one.wav", 100), played("C:/a/two.wav", 200),
                     played("C:/b/two.wav", 300), played("C:/a/keyed.wav", 400, "k:keyed"), played("C:/a/five.wav", 800), played("C:/a/five.wav", 801),
                     played("C:/e/three.wav", 500), played("C:/e/four.wav", 600), played("C:/f/four.wav", 700)};
    model.tracks = {t};
    struct Case {
        const char* path;
        std::optional<std::string> identity;
        std::optional<std::int64_t> wantDuration;
    };
    const Case kCases[] = {
        {"C:/a/one.wav", std::nullopt, 100},   // the path's
        {"C:/a/five.wav", std::nullopt, 800},  // the path's first
        {"C:/c/one.wav", std::nullopt, 100},   // the name's, as both of its files agree
        {"C:/c/two.wav", std::nullopt, std::nullopt},  // two lengths: the name tells none
        {"C:/a/two.wav", std::nullopt, 200},   // the path's, though its name tells none
        {"C:/z/keyed.wav", "k:keyed", 400},    // the identity's
        {"C:/z/other.wav", "k:other", std::nullopt},
    };
    auto media = SteinbergToQRBMediaAdapter::init(model);
    // A case without an identity registers under the one made from its path. No event has the key
    // k:other or plays a file named other.wav, so nothing can give that entry a length.
    for (const auto& c : kCases) media.registerAudioSource(c.path, c.identity ? c.identity : SteinbergToQRBMediaAdapter::audioIdentity(c.path, std::nullopt));
    // These sources have a local path and no identity, so they come out as local files and take
    // their durations by name.
    media.registerVideoSource("C:/d/three.wav", std::nullopt, true);
    media.registerVideoSource("C:/d/four.wav", std::nullopt, true);
    std::map<std::string, std::optional<std::int64_t>> got;
    for (const auto& file : media.finishPool({})) got[file.path] = file.durationSamples;
    for (const auto& c : kCases) EXPECT_EQ(got.at(c.path), c.wantDuration) << c.path;
    // Local files no entry names take the same durations.
    EXPECT_EQ(got.at("C:/d/three.wav"), 500);
    EXPECT_EQ(got.at("C:/d/four.wav"), std::nullopt);
}

// What an event tells of its file (length, format, recording time) goes to its own key
// where it has one, and to its path's identity where its key is empty or missing.
TEST(SteinbergMedia, AnEventsFactsGoToItsKeyOrElseItsPathsIdentity) {
    struct Case {
        const char* name;
        std::optional<std::string> key;
        // Empty here stands for the identity made from the path, which the test works out below
        // through audioIdentity.
        std::optional<std::string> wantIdentity;
    };
    const Case kCases[] = {
        {"its own key", "k:take", "k:take"},
        {"an empty key", "", std::nullopt},
        {"no key", std::nullopt, std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CPRProjectModel model{.sampleRate = 48000.0};
        auto t = track("T", "Audio", 100);
        t.audioEvents = {CPRAudioEventModel{
            .length = 10,
            .audioFile = CPRAudioFileModel{.frameCount = 480, .descriptorWord8 = 24, .descriptorWord12 = 2, .sampleRate = 44100.0},
            .path = "C:/a/take.wav", .mediaKey = c.key, .regionValue = 5.0}};
        model.tracks = {t};
        auto media = SteinbergToQRBMediaAdapter::init(model);
        const auto identity = c.wantIdentity ? c.wantIdentity : SteinbergToQRBMediaAdapter::audioIdentity("C:/a/take.wav", std::nullopt);
        media.registerAudioSource("C:/a/take.wav", identity);
        const auto pool = media.finishPool({});
        ASSERT_EQ(pool.size(), 1u);
        EXPECT_EQ(pool[0].id, identity);
        EXPECT_EQ(pool[0].durationSamples, 522);  // 480 frames at 44.1 kHz in 48 kHz samples
        EXPECT_EQ(pool[0].channelsHint, 2);
        EXPECT_EQ(pool[0].bitDepthHint, 24);
        // The rate hint stays the file's own 44100 although the duration above is rescaled: 480 *
        // 48000 / 44100 is about 522.4, kept as 522.
        EXPECT_EQ(pool[0].sampleRateHint, 44100);
        EXPECT_EQ(pool[0].originSeconds, 5.0);
    }
}

// A local file gets an entry of its own only where no entry of the audio or the video pool
// has its path; its duration is then the one known by its path, else by its name.
TEST(SteinbergMedia, LocalFilesNoEntryNamesFollowTheAudioEntries) {
    CPRProjectModel model{.sampleRate = 48000.0};
    auto t = track("T", "Audio", 100);
    t.audioEvents = {CPRAudioEventModel{.length = 10, .audioFile = CPRAudioFileModel{.frameCount = 480, .sampleRate = 48000.0}, .path = "C:/a/pooled.wav"},
                     CPRAudioEventModel{.length = 10, .audioFile = CPRAudioFileModel{.frameCount = 960, .sampleRate = 48000.0}, .path = "C:/a/alone.wav"}};
    model.tracks = {t};
    auto media = SteinbergToQRBMediaAdapter::init(model);
    media.registerAudioSource("C:/a/pooled.wav", SteinbergToQRBMediaAdapter::audioIdentity("C:/a/pooled.wav", std::nullopt));
    // Registering it as a video source makes this path a local file without an audio entry; its
    // 960 still comes from the event that plays it.
    media.registerVideoSource("C:/a/alone.wav", std::nullopt, true);
    media.registerVideoSource("C:/v/film.mov", std::nullopt, true);
    media.registerVideoSource("C:/v/other.mov", std::nullopt, true);
    media.registerVideoSource("/Volumes/X/not-local.mov", std::nullopt, true);
    // The argument is the video pool, whose entries come last. film.mov is both a local file and
    // an entry there and must be listed once, so the order is pooled, alone, other, film.
    const auto pool = media.finishPool({{.name = "Film", .path = "C:/v/film.mov"}});
    std::vector<std::pair<std::string, std::optional<std::int64_t>>> got;
    for (const auto& file : pool) got.emplace_back(file.path, file.durationSamples);
    EXPECT_THAT(got, ElementsAre(std::pair{std::string("C:/a/pooled.wav"), std::optional<std::int64_t>(480)},
                                 std::pair{std::string("C:/a/alone.wav"), std::optional<std::int64_t>(960)},
                                 std::pair{std::string("C:/v/other.mov"), std::optional<std::int64_t>()},
                                 std::pair{std::string("C:/v/film.mov"), std::optional<std::int64_t>()}));
}

TEST(SteinbergSession, PlanAndTimeline) {
    // Code 8 is no known frame rate. The plan falls back to 24, while the session leaves its own
    // rate empty and keeps the code, so the fallback can be told from a rate the project has. The
    // sample rate of 44100.4 becomes the whole number 44100.
    CPRProjectModel model{.sampleRate = 44100.4, .frameRateCode = 8, .creator = "Cubase", .creatorVersion = "Version 7"};
    const auto plan = SteinbergToQRBSessionAdapter::makePlan(model, "CPR");
    EXPECT_EQ(plan.session.sampleRate, 44100);
    EXPECT_FALSE(plan.session.frameRate);
    EXPECT_EQ(plan.session.unknownFrameRateCode, 8);
    EXPECT_EQ(plan.frameRate, (QRBFrameRate{24, 1, false}));
    EXPECT_EQ(plan.session.sourceApp, "Cubase Version 7");
    EXPECT_EQ(SteinbergToQRBSessionAdapter::frameRateDescription(8), "Unknown frame rate (code 8)");
    EXPECT_EQ(SteinbergToQRBSessionAdapter::frameRateDescription(6), "29.97 fps drop");

    // The first number is the bar, counted from 1: bar 3 comes after two bars of four quarters, 2
    // * 4 * 960000 = 7680000 ticks.
    model.signatures = {{1, 4, 4}, {3, 3, 4}};
    model.markerLanes = {{.name = "M", .isLinear = false, .markers = {{.position = 480, .end = 960, .name = "Verse"}}}};
    // The sample rate is the 48000 handed in, not the model's. The marker at 480 lies one quarter
    // in, half a second at 120 bpm, so at 24000 samples; with an end after its start it is a
    // range.
    const auto timeline = SteinbergToQRBSessionAdapter::makeTimeline(model, 48000.0, 120.0, {});
    ASSERT_EQ(timeline.meterMap.size(), 2u);
    EXPECT_EQ(timeline.meterMap[1].tick, 7680000);
    ASSERT_EQ(timeline.markers.size(), 1u);
    EXPECT_EQ(timeline.markers[0].tickPosition, 960000);
    EXPECT_EQ(timeline.markers[0].position, 24000);
    EXPECT_EQ(timeline.markers[0].kind, "range");
    // Without a tempo map the project's one tempo is a point at the start, 120 bpm included.
    EXPECT_EQ(timeline.tempoMap, (std::vector<QRBTempoPoint>{{0, 120.0, false}}));
    EXPECT_EQ(SteinbergToQRBSessionAdapter::makeTimeline(model, 48000.0, 121.0, {}).tempoMap,
              (std::vector<QRBTempoPoint>{{0, 121.0, false}}));
}

TEST(SteinbergMixer, TrackLevelsPansAndMutes) {
    auto t = track("T", "Audio", 1);
    t.hasVolume = true;
    t.volume = -6.0;
    t.pannerType = 2;
    // Pan runs from 0 to 1 with its centre at 0.5 and becomes -100 to 100: (0.25 - 0.5) * 200 =
    // -50. With panner type 2 it is a balance, one lane for both sides, so there is no right pan.
    t.pan = 0.25;
    auto state = SteinbergToQRBMixerAdapter::projectTrackMixerState(t, 48000.0);
    ASSERT_TRUE(state.volume && state.pan);
    EXPECT_EQ((*state.pan)[0].value, -50);
    EXPECT_FALSE(state.panRight);
    EXPECT_TRUE(state.panBalance);
    EXPECT_FALSE(state.mute);
    // The limit lies at 0.5, which still counts as muted, while 0.49 does not. Without this lane
    // the state above had no mute at all, which is not the same as unmuted.
    t.automationLanes["mute"] = {{0.0, 0.5}, {1.0, 0.49}};
    state = SteinbergToQRBMixerAdapter::projectTrackMixerState(t, 48000.0);
    ASSERT_TRUE(state.mute);
    EXPECT_TRUE((*state.mute)[0].muted);
    EXPECT_FALSE((*state.mute)[1].muted);

    EXPECT_EQ(SteinbergToQRBMixerAdapter::busChannelCount("5.1"), 6);
    EXPECT_EQ(SteinbergToQRBMixerAdapter::busChannelCount("odd"), 2);
}

TEST(SteinbergMixer, SendsCarryLevelsInTenthsAndUnknownBusesAsZero) {
    auto t = track("T", "Audio", 1);
    // Both levels lie outside the range and are held to its ends before they count in tenths: -200
    // becomes -144.0, so -1440, and 15 becomes 12.0, so 120. The send to a bus the map does not
    // have is kept under number 0.
    t.sends = {{.slot = 0, .level = -200.0, .destinationName = "FX"}, {.slot = 1, .level = 15.0, .destinationName = "Nowhere"}};
    const auto sends = SteinbergToQRBMixerAdapter::projectSends({{"T", &t}}, {.busIDs = {{"FX", 3}}}, 48000.0);
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[0].busNumber, 3);
    EXPECT_EQ(sends[0].volumePoints[0].rawLevel, -1440);
    EXPECT_EQ(sends[1].busNumber, 0);
    EXPECT_EQ(sends[1].volumePoints[0].rawLevel, 120);
}

TEST(SteinbergVideo, TracksWithoutAnActiveVersionPlayTheFirstAndSaySo) {
    CPRProjectModel model;
    auto picture = track("Picture", "Video", 10);
    // Neither version is marked isEmpty, the mark of the version that plays, so none is active.
    // Index 0 is then taken, and a note says so.
    CPRTrackVersionModel first{.name = "Take 2", .versionID = 0};
    CPRTrackVersionModel second{.name = "Picture alt", .versionID = 1};
    second.videoEvents = {{.start = 10.0, .length = 2.0, .path = "/v/a.mov", .runtimeID = 1}};
    picture.trackVersions = {first, second};
    picture.videoEvents = {{.start = 10.0, .length = 1.0, .path = "/v/a.mov", .runtimeID = 1}};
    model.tracks = {picture};
    std::set<std::string> used;
    auto media = SteinbergToQRBMediaAdapter::init(model);
    SteinbergToQRBAlternativesAdapter registry;
    const auto projection = SteinbergToQRBVideoAdapter::projectVideo(model, 48000.0, QRBFrameRate{30000, 1001, false}, used, media, registry);
    // A version name without the track's name gets it in front: Take 2 becomes Picture Take 2,
    // while Picture alt stays as it is.
    EXPECT_EQ(projection.versionNames.at("Picture"), (std::vector<std::string>{"Picture Take 2", "Picture alt"}));
    EXPECT_EQ(projection.activeVersionIndex.at("Picture"), 0);
    ASSERT_EQ(projection.notes.size(), 1u);
    EXPECT_THAT(projection.notes[0], ::testing::HasSubstr("has 0 active Track Versions"));
    ASSERT_EQ(projection.videoClips.size(), 2u);
    EXPECT_EQ(projection.videoClips[0].timelineStartSamples, 480000);
    // 10 seconds at 30000/1001 frames a second are 299.7 frames, rounded to 300.
    EXPECT_EQ(projection.videoClips[0].timelineStartFrames, 300);
    EXPECT_EQ(projection.videoClips[1].playlistName, "Picture alt");

    // An event without a resolved source is carried without media, not a failure.
    picture.trackVersions.clear();
    picture.videoEvents = {{.start = 0.0, .length = 1.0}};
    model.tracks = {picture};
    const auto offline = SteinbergToQRBVideoAdapter::projectVideo(model, 48000.0, QRBFrameRate{25, 1, false}, used, media, registry);
    ASSERT_EQ(offline.videoClips.size(), 1u);
    EXPECT_FALSE(offline.videoClips[0].sourcePoolID);
    EXPECT_EQ(offline.notes.size(), 1u);
}

}  // namespace
