// The oldest generation ("oldest-0002"): settings, track list, channel counts,
// clips and fades. No real session is of that generation, so every session
// here is built in code from the block layouts the locators check.
#include "VantrelPTXRead/PTXReader.h"

#include "VantrelPTXRead/PTXOldestGenerationReader.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"
#include "VantrelPTXRead/testsupport/PTXTimelineTestBlocks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace PTXTestSessions;
using namespace PTXTimelineTestBlocks;
using ::testing::HasSubstr;

PTXReader loaded(const std::vector<Bytes>& blocks) {
    PTXReader reader("memory.ptx");
    reader.loadBytes(session(blocks));
    return reader;
}

std::vector<std::string> diagnosticsOf(const PTXReader& reader, std::string_view family) {
    std::vector<std::string> messages;
    for (const auto& d : reader.diagnostics())
        if (d.family == family) messages.push_back(d.message);
    return messages;
}

// A counted registry of the oldest generation: rows of block type 2 with a 23-byte tail.
Bytes oldestRegistry(const std::vector<std::pair<std::string, std::uint8_t>>& tracks) {
    std::vector<std::string> names;
    std::vector<Bytes> rows;
    for (const auto& [name, kind] : tracks) {
        names.push_back(name);
        rows.push_back(countedRegistryRow(2, kind, name, 23));
    }
    return countedRegistry(names, rows);
}

// The map hands its tracks over by name, not in registry order. The number in each string is the
// track's ordinal, so both can be checked: Bus sorts first in the test below yet carries 1, as it
// is the second row.
std::vector<std::string> trackFacts(const std::map<std::string, PTXTrack>& tracks) {
    std::vector<std::string> facts;
    for (const auto& [name, t] : tracks)
        facts.push_back(name + " " + t.kind + " " + t.format + " " + std::to_string(t.index) + (t.rowFlag ? " flag" : ""));
    return facts;
}

TEST(PTXReaderOldestTracks, KindsFormatsAndOrder) {
    // The number beside each name is the kind byte, which settles type and format together: 1 is
    // stereo audio, 2 stereo aux, 4 stereo master, 6 audio in 5.1, 3 mono audio, 8 video and 9
    // VCA. Ordinals follow the rows from 0.
    auto reader = loaded({oldestRegistry({{"Gtr", 1}, {"Bus", 2}, {"Main", 4}, {"Surr", 6}, {"Odd", 3}, {"Pic", 8}, {"Grp", 9}})});
    EXPECT_EQ(trackFacts(PTXOldestGenerationReader::readTracks(reader)),
              (std::vector<std::string>{"Bus Aux stereo 1", "Grp VCA mono 6", "Gtr Audio stereo 0", "Main Master stereo 2",
                                        "Odd Audio mono 4", "Pic Video mono 5", "Surr Audio 5.1 3"}));

    // A repeated row adds nothing and takes no ordinal.
    auto repeated = loaded({countedRegistry({"A", "B"}, {countedRegistryRow(2, 0, "A", 23), countedRegistryRow(2, 5, "B", 23)},
                                            {countedRegistryRow(2, 9, "A", 23)})});
    EXPECT_EQ(trackFacts(PTXOldestGenerationReader::readTracks(repeated)), (std::vector<std::string>{"A Audio mono 0", "B Master stereo 1"}));

    // Later generations have their own track reader.
    auto later = loaded({countedRegistry({"Gtr"}, {countedRegistryRow(7, 0, "Gtr", 54)})});
    // Rows of block type 7 are not this reader's to judge: it returns an empty list and reports
    // nothing, so the empty result does not pass for a damaged registry.
    EXPECT_TRUE(PTXOldestGenerationReader::readTracks(later).empty());
    EXPECT_TRUE(diagnosticsOf(later, "oldest track list").empty());
}

TEST(PTXReaderOldestTracks, OneBadRowEmptiesTheList) {
    // Rows are put together byte by byte here because their heads are meant to be malformed. A
    // head is the kind, one byte that must be 0, and the name length in four bytes, lowest first;
    // the name and 23 zero bytes follow.
    const auto row = [](std::initializer_list<int> head, std::string_view name) {
        Bytes payload = bytes(head);
        for (char c : name) payload.push_back(static_cast<std::byte>(c));
        appendZeros(payload, 23);
        return block(2, 0x251A, payload);
    };
    struct Case {
        const char* name;
        std::vector<std::string> names;
        Bytes bad;
        const char* reason;
    };
    const Case cases[] = {
        {"byte after the kind is 1", {"A"}, row({0, 1, 1, 0, 0, 0}, "B"), "does not hold a name"},
        {"name length 0", {"A"}, row({0, 0, 0, 0, 0, 0}, ""), "does not hold a name"},
        {"name not UTF-8", {"A"}, row({0, 0, 1, 0, 0, 0}, "\xff"), "not UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The good row for A stands first and the bad one comes in the second group of rows. The
        // result is nevertheless empty, not a list with A alone.
        auto reader = loaded({countedRegistry(c.names, {countedRegistryRow(2, 0, "A", 23)}, {c.bad})});
        EXPECT_TRUE(PTXOldestGenerationReader::readTracks(reader).empty());
        EXPECT_THAT(diagnosticsOf(reader, "oldest track list"), ::testing::ElementsAre(HasSubstr(c.reason)));
    }
    // Both rows are well formed, but they name A twice and B not at all. Distinct tracks are
    // compared with the listed names, 1 against 2, and the list is refused, while the repeat in
    // the test above, which leaves no name unserved, is accepted.
    auto twoNamesOneTrack = loaded({countedRegistry({"A", "B"}, {countedRegistryRow(2, 0, "A", 23), countedRegistryRow(2, 0, "A", 23)})});
    EXPECT_TRUE(PTXOldestGenerationReader::readTracks(twoNamesOneTrack).empty());
    EXPECT_THAT(diagnosticsOf(twoNamesOneTrack, "oldest track list"),
                ::testing::ElementsAre(HasSubstr("naming 1 distinct track(s) where the registry lists 2 name(s)")));
}

TEST(PTXReaderOldestChannels, BaseNamesAndRowCounts) {
    // A channel suffix goes first and a numeric one after it: Gtr-2.R becomes Gtr-2 and then Gtr.
    // Suffixes are case-sensitive, so .LFE is cut and .lfe stays, and a dash is cut only with
    // digits behind it, which keeps Drum-A whole.
    const std::pair<const char*, const char*> names[] = {
        {"Gtr.L", "Gtr"},   {"Gtr-2.R", "Gtr"},   {"Bass-01", "Bass"}, {"Mix.Rs", "Mix"},  {"Keys.l", "Keys.l"},
        {"Drum-A", "Drum-A"}, {"Vox.LFE", "Vox"}, {"Vox.lfe", "Vox.lfe"}, {"Take-3.L", "Take"}, {"Pad.Ls", "Pad"},
    };
    for (const auto& [name, base] : names) EXPECT_EQ(PTXOldestGenerationReader::channelBaseName(name), base) << name;

    const std::vector<PTXRegion> regions{{.name = "Gtr.L"}, {.name = "Gtr.R"}, {.name = "Bass-01.L"}, {.name = "Other"}};
    auto reader = loaded({
        timelineOwner({
            oldestTimelineRow("Gtr", {oldestClipItem({.regionIndex = 2})}),  // its own name wins over its clip
            oldestTimelineRow("", {oldestClipItem({.regionIndex = 1})}),
            oldestTimelineRow("Take", {oldestClipItem({.regionIndex = 2})}),
            oldestTimelineRow("Empty", {}),
            oldestTimelineRow("", {oldestClipItem({.regionIndex = 9})}),  // past the region list
        }),
        timelineOwner({oldestTimelineRow("Gtr", {})}),  // inner timelines never count
    });
    const std::map<std::string, PTXTrack> tracks{{"Gtr", {}}, {"Bass", {}}, {"Solo", {}}};
    // Gtr gets 2: one row by its own name and one unnamed row through its clip Gtr.R. Take is no
    // track, so that row counts for Bass through region 2, Bass-01.L. Rows with no clip or with an
    // index past the list count for nobody, and Solo is absent rather than 0.
    EXPECT_EQ(PTXOldestGenerationReader::readChannelFormats(reader, tracks, regions), (std::map<std::string, std::int64_t>{{"Bass", 1}, {"Gtr", 2}}));
}

// The older audio settings: depth code at 1, rate at 2, float flag 7 and the
// stored depth 5 bytes before the end.
Bytes oldestAudioSettings(int code, std::uint32_t rate, int isFloat, int depth) {
    Bytes payload(20, std::byte{0});
    payload[1] = static_cast<std::byte>(code);
    // The rate goes in lowest byte first: 48000 is 0xBB80 and is written as 80 BB 00 00. The two
    // fields counted from the end land at 13 and 15.
    for (int i = 0; i < 4; ++i) payload[2 + i] = static_cast<std::byte>(rate >> (8 * i));
    payload[payload.size() - 7] = static_cast<std::byte>(isFloat);
    payload[payload.size() - 5] = static_cast<std::byte>(depth);
    return block(1, 0x1028, payload);
}

// The frame count sits at 9 in four bytes, lowest first, and the length text starts at 29. Text
// that does not fit is cut off, so a payload of 25 bytes carries none. A length under 13 would put
// the frame count outside the payload.
Bytes oldestClockSettings(int rateCode, std::uint32_t frames, std::string_view text, std::size_t length = 40) {
    Bytes payload(length, std::byte{0});
    payload[0] = static_cast<std::byte>(rateCode);
    for (int i = 0; i < 4; ++i) payload[9 + i] = static_cast<std::byte>(frames >> (8 * i));
    for (std::size_t i = 0; i < text.size() && 29 + i < length; ++i) payload[29 + i] = static_cast<std::byte>(text[i]);
    return block(1, 0x204D, payload);
}

TEST(PTXReaderOldestSettings, AudioAndClockSettings) {
    const auto registry = oldestRegistry({{"Gtr", 0}});
    struct Case {
        const char* name;
        std::vector<Bytes> blocks;
        bool accepted;
        // The rate has no empty state, unlike the optionals below: the reader starts at 48000, so
        // that value is expected wherever the settings are refused before storing.
        std::int64_t rate;
        std::optional<int> depth;
        std::optional<std::string> rateName;
        std::optional<double> start;
        std::optional<double> length;
    };
    const auto audio = oldestAudioSettings(24, 48000, 0, 24);
    // Times use the whole frame rate behind the name: at 23.976 fps, 48 frames are 48 / 24 = 2.0
    // seconds and 01:00:00:12 is 3600 + 12 / 24 = 3600.5, while at 25 fps the 12 frames add 0.48.
    // A frame count of 0 and a text of zeros both leave their value empty, not 0.
    const Case cases[] = {
        {"frame count and length text", {registry, audio, oldestClockSettings(0, 48, "01:00:00:12")},
         true, 48000, 24, "23.976 fps", 2.0, 3600.5},
        {"25 fps", {registry, audio, oldestClockSettings(2, 0, "01:00:00:12")}, true, 48000, 24, "25 fps", std::nullopt, 3600.48},
        {"floating point", {registry, oldestAudioSettings(24, 384000, 1, 32), oldestClockSettings(5, 0, "", 25)},
         true, 384000, 32, "30 fps drop", std::nullopt, std::nullopt},
        {"zero text", {registry, audio, oldestClockSettings(7, 0, "00:00:00:00")}, true, 48000, 24, "30 fps", std::nullopt, std::nullopt},
        {"three numbers: refused after storing", {registry, audio, oldestClockSettings(7, 60, "01:00:00")},
         false, 48000, 24, "30 fps", 2.0, std::nullopt},
        {"float flag 1 with depth 24", {registry, oldestAudioSettings(24, 48000, 1, 24), oldestClockSettings(7, 0, "")},
         false, 48000, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"float flag 2", {registry, oldestAudioSettings(24, 48000, 2, 24), oldestClockSettings(7, 0, "")},
         false, 48000, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"rate 384001", {registry, oldestAudioSettings(24, 384001, 0, 24), oldestClockSettings(7, 0, "")},
         false, 48000, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"rate 7999", {registry, oldestAudioSettings(24, 7999, 0, 24), oldestClockSettings(7, 0, "")},
         false, 48000, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"clock of 26 bytes", {registry, audio, oldestClockSettings(7, 0, "", 26)},
         false, 48000, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"rate code 19", {registry, audio, oldestClockSettings(19, 0, "")},
         false, 48000, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"two audio settings", {registry, audio, audio, oldestClockSettings(7, 0, "")},
         false, 48000, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"a later generation", {countedRegistry({"Gtr"}, {countedRegistryRow(7, 0, "Gtr", 54)}), audio, oldestClockSettings(7, 0, "")},
         false, 48000, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = loaded(c.blocks);
        // False does not always mean that nothing changed. With the length text 01:00:00 the rate,
        // depth, rate name and start are already set when the text is refused; in the other
        // refused cases depth, name, start and length stay empty.
        EXPECT_EQ(PTXOldestGenerationReader::readSessionTimecode(reader), c.accepted);
        EXPECT_EQ(reader.sampleRate(), c.rate);
        EXPECT_EQ(reader.bitDepth(), c.depth);
        EXPECT_EQ(reader.timecodeRateName(), c.rateName);
        EXPECT_EQ(reader.sessionStartSeconds(), c.start);
        EXPECT_EQ(reader.sessionLengthSeconds(), c.length);
    }
}

// Regions 1-4 are 100, 200, 300 and 400 long; region 2 has clip gain -2 dB and
// region 0 (the group clip's) +1 dB, keyed by their region block offsets.
std::vector<PTXRegion> oldestRegions() {
    std::vector<PTXRegion> list{{.name = "Group", .length = 9, .recordOffset = 500}};
    // The number in the name is also the list index, so regionIndex 3 is R3. With the group's
    // entry there are five regions, which makes 5 the first index outside the list.
    for (std::int64_t i = 1; i <= 4; ++i)
        list.push_back({.name = std::string("R").append(std::to_string(i)), .length = 100 * i, .recordOffset = 1000 * i,
                        .sourceFile = "r.wav"});
    return list;
}
// 500 is the offset of the region Group and 2000 that of R2, so R1, R3 and R4 have no gain of
// their own.
const std::map<std::int64_t, ClipGainEntry> kClipGains{{500, {.gain = 1}}, {2000, {.gain = -2}}};

// Holds only the placement fields these tests compare. The stream operator lets GoogleTest print a
// mismatch as readable text.
struct Clip {
    std::string track;
    std::string region;
    std::int64_t channel;
    std::int64_t start;
    std::int64_t length;
    double gain;
    bool muted;
    friend bool operator==(const Clip&, const Clip&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Clip& c) {
        return out << c.track << "/" << c.channel << " " << c.region << " @" << c.start << " len " << c.length << " "
                   << c.gain << " dB" << (c.muted ? " muted" : "");
    }
};

std::vector<Clip> clipsOf(const std::vector<PTXClipPlacement>& placements) {
    std::vector<Clip> clips;
    for (const auto& p : placements)
        clips.push_back({p.trackName, p.regionName, p.channelIndex, p.start, p.length, p.gain, p.isMuted});
    return clips;
}

const std::map<std::string, PTXTrack> kTracks{{"Gtr", {.name = "Gtr"}}, {"Bass", {.name = "Bass"}}};

TEST(PTXReaderOldestClips, RowsTracksAndGroups) {
    // The catalogue wins over a row's own name: rows 0 and 2 go to Gtr although they are called x
    // and Bass. Row 1 is listed under Nobody, which is no track, and falls back to its name Bass;
    // row 4 has no track either way.
    auto reader = loaded({
        playlistCatalogue({playlistCatalogueRow("Gtr", {0, 2}), playlistCatalogueRow("Nobody", {1})}),
        clipGroupOwner({clipGroup("Group", {{.position = 96000, .end = 106000, .innerStart = 48000}}, 0)}),
        timelineOwner({
            oldestTimelineRow("x", {oldestClipItem({.regionIndex = 1, .position = 1000}), oldestFadeItem(0, 1000)}),
            oldestTimelineRow("Bass", {oldestClipItem({.regionIndex = 2, .position = 0, .muted = true})}),
            oldestTimelineRow("Bass", {oldestClipItem({.regionIndex = 3, .position = 5000})}),  // listed under Gtr
            oldestTimelineRow("Bass", {oldestClipItem({.regionIndex = 3, .kind = 4}), oldestClipItem({.regionIndex = 5})}),
            oldestTimelineRow("Nobody", {oldestClipItem({.regionIndex = 1})}),
            oldestTimelineRow("Bass", {oldestClipItem({.regionIndex = 0, .position = 96000, .grouped = true})}),
        }),
        timelineOwner({oldestTimelineRow("inner", {
                                             oldestClipItem({.regionIndex = 1, .position = 40000}),
                                             oldestClipItem({.regionIndex = 2, .position = 48000}),
                                             oldestClipItem({.regionIndex = 3, .position = 57999, .muted = true}),
                                             oldestClipItem({.regionIndex = 4, .position = 58000}),
                                         })}),
    });
    // The channel counts the track's rows, including those without a usable clip: Bass has row 1
    // as 0, row 3 as 1 and the group clip's row 5 as 2. The list follows the timeline rows, not
    // the tracks.
    const std::vector<Clip> want = {
        {"Gtr", "R1", 0, 1000, 100, 0, false},
        {"Bass", "R2", 0, 0, 200, -2, true},
        {"Gtr", "R3", 1, 5000, 300, 0, false},
        // The group clip shows inner positions 48,000 up to 58,000 from 96,000.
        {"Bass", "R2", 2, 96000, 200, -1, false},
        {"Bass", "R3", 2, 105999, 300, 1, true},
    };
    // The span is 10,000 long, so R1 at 40000 and R4 at 58000 fall outside. R3 moves to 96000 +
    // (57999 - 48000) = 105999 and keeps its length of 300 past the span's end. Gains add up, -2 +
    // 1 = -1 for R2, and a member's mute is kept.
    EXPECT_EQ(clipsOf(PTXOldestGenerationReader::readLegacyClipPlacements(reader, kTracks, oldestRegions(), kClipGains)), want);
    EXPECT_THAT(diagnosticsOf(reader, "oldest clip"),
                ::testing::ElementsAre(HasSubstr("of kind 4 names region 3 of 5"), HasSubstr("of kind 3 names region 5 of 5"),
                                       HasSubstr("timeline row 4, which names no track")));
}

TEST(PTXReaderOldestClips, GroupClipsWithoutAUsableSpan) {
    const auto members = timelineOwner({oldestTimelineRow("inner", {oldestClipItem({.regionIndex = 1, .position = 10}),
                                                                     oldestClipItem({.regionIndex = 2, .position = 20})})});
    const auto trackRows = timelineOwner({oldestTimelineRow("Gtr", {oldestClipItem({.regionIndex = 0, .position = 300, .grouped = true})})});

    // No span at the group clip's position: every member, from the group clip on.
    auto noSpan = loaded({clipGroupOwner({clipGroup("Group", {{.position = 96000, .end = 106000}}, 0)}), trackRows, members});
    // Inner positions are added to the group clip's own start: 300 + 10 and 300 + 20. The span at
    // 96000 belongs to another position and has no say.
    EXPECT_EQ(clipsOf(PTXOldestGenerationReader::readLegacyClipPlacements(noSpan, kTracks, oldestRegions(), {})),
              (std::vector<Clip>{{"Gtr", "R1", 0, 310, 100, 0, false}, {"Gtr", "R2", 0, 320, 200, 0, false}}));

    // Two spans at one position: the span table is dropped, with a diagnostic.
    auto twice = loaded({clipGroupOwner({clipGroup("Group", {{.position = 300, .end = 315}, {.position = 300, .end = 400}}, 0)}),
                         trackRows, members});
    // Two clips show that the first span was not applied: with an inner start of 0 it would end at
    // inner position 15 and hide the member at 20.
    EXPECT_EQ(PTXOldestGenerationReader::readLegacyClipPlacements(twice, kTracks, oldestRegions(), {}).size(), 2u);
    EXPECT_THAT(diagnosticsOf(twice, "oldest clip group"), ::testing::ElementsAre(HasSubstr("repeats the group clip position 300")));

    // Without inner timelines the group clip is a clip of its own region.
    auto alone = loaded({trackRows});
    EXPECT_EQ(clipsOf(PTXOldestGenerationReader::readLegacyClipPlacements(alone, kTracks, oldestRegions(), {})),
              (std::vector<Clip>{{"Gtr", "Group", 0, 300, 9, 0, false}}));

    // A row listed twice drops the catalogue's map: rows go by their names.
    auto listedTwice = loaded({playlistCatalogue({playlistCatalogueRow("Gtr", {0}), playlistCatalogueRow("Bass", {0})}),
                               timelineOwner({oldestTimelineRow("Bass", {oldestClipItem({.regionIndex = 1})})})});
    EXPECT_EQ(clipsOf(PTXOldestGenerationReader::readLegacyClipPlacements(listedTwice, kTracks, oldestRegions(), {})),
              (std::vector<Clip>{{"Bass", "R1", 0, 0, 100, 0, false}}));
    EXPECT_THAT(diagnosticsOf(listedTwice, "oldest playlist catalogue"), ::testing::ElementsAre(HasSubstr("timeline row 0 a second time")));
}

// Fade rows in the older layouts the locator knows (block type 2, sizes by mode).
Bytes fadeIn16(int length) { return fadeSettingsRow(16, 21, {{8, {length}}, {9, {3}}, {10, {0}}}); }
Bytes crossfade34(int leadIn, int length) {
    return fadeSettingsRow(34, 27, {{8, {leadIn & 0xFF, leadIn >> 8}}, {10, {length & 0xFF, length >> 8}}, {12, {1}}, {13, {1}}});
}
Bytes fadeOut17(int length) { return fadeSettingsRow(17, 25, {{8, {length}}, {10, {2}}, {11, {2}}}); }
// 1001 is 0x3E9 and goes in as E9 03 00. The third length byte is fixed at 0, which limits this
// helper to 65535.
Bytes crossfade48(int length) { return fadeSettingsRow(48, 23, {{8, {length & 0xFF, length >> 8, 0}}, {11, {1}}}); }

TEST(PTXReaderOldestFades, FadesOnTheTrackRows) {
    // A fade item points to its settings by index into the fade owner's rows, so 0 is the fade-in
    // and 3 the last crossfade. Row 0 is not in the catalogue and goes to Bass by its name; row 1
    // is listed under Gtr.
    auto reader = loaded({
        fadeOwner({fadeIn16(240), crossfade34(480, 960), fadeOut17(0), crossfade48(1001)}),
        playlistCatalogue({playlistCatalogueRow("Gtr", {1})}),
        timelineOwner({
            oldestTimelineRow("Bass", {oldestClipItem({.regionIndex = 1}), oldestFadeItem(0, 0), oldestFadeItem(2, 700)}),
            oldestTimelineRow("x", {oldestFadeItem(1, 48000), oldestFadeItem(3, 60000)}),
        }),
    });
    // The last number but one is the start: a crossfade begins its lead-in before the item, 48000
    // - 480 = 47520. The crossfade of mode 48 is built without a lead-in and starts at 60000
    // itself.
    const std::vector<PTXFade> want = {
        {"Bass", "", 0, "fade_in", "standard", "standard", 240, 0, 0},
        // fade settings 2 have no length: no fade
        {"Gtr", "", 48000, "crossfade", "equal_power", "standard", 960, 47520, 0},
        {"Gtr", "", 60000, "crossfade", "standard", "standard", 1001, 60000, 0},
    };
    EXPECT_EQ(PTXOldestGenerationReader::readLegacyFades(reader, kTracks), want);

    // A settings record the fade list accepts but the settings decoder does not.
    auto bad = fadeIn16(240);
    bad[9 + 4] = std::byte{8};  // field layout byte
    auto faulty = loaded({fadeOwner({bad}), timelineOwner({oldestTimelineRow("Bass", {oldestFadeItem(0, 0)})})});
    // Settings that cannot be decoded raise an exception, whereas the incomplete timeline below
    // merely returns no fades, so callers must expect both outcomes.
    EXPECT_THROW(PTXOldestGenerationReader::readLegacyFades(faulty, kTracks), PTXReader::FadeSettingsError);

    // A timeline that does not name every fade row once has no fades.
    auto unnamed = loaded({fadeOwner({fadeIn16(240), fadeIn16(10)}), timelineOwner({oldestTimelineRow("Bass", {oldestFadeItem(0, 0)})})});
    EXPECT_TRUE(PTXOldestGenerationReader::readLegacyFades(unnamed, kTracks).empty());
}

}  // namespace
