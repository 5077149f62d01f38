// The record conversions of the Pro Tools import, case by case.
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>

namespace {

using namespace PTXToQRBAdapter;
using Tempo = PTXReader::PTXTempoEntry;

// Feeds hand-made records to the conversion functions of the import one by one, without any
// session file, and compares the results with worked values. The groups cover the timeline, clips
// with their fades, tracks and routing. Where a fast search or a hashed table stands in for a
// simpler form, generated input is run through both and the results must agree. The fade test goes
// one step further and passes converted fades to the track assembler.
TEST(PTXToQRBTimeline, OriginWalksTheTempoMapBackwards) {
    struct Case { const char* name; double offset; std::vector<std::pair<double, double>> tempi; std::int64_t origin; };
    // A quarter note has 960,000 ticks, so two seconds at 120 are four quarters, 3,840,000 ticks.
    // In the last case the walk back from tick 0 spends 0.125 s on 240,000 ticks at 120 and 0.25 s
    // on 240,000 ticks at 60; the remaining 0.625 s at 60 are 600,000 ticks before -480,000, which
    // gives -1,080,000.
    const Case cases[] = {
        {"no offset", 0, {{0, 90}}, 0},
        {"offset within the threshold", 0.000000001, {}, 0},
        {"no tempo: two seconds at 120", 2, {}, -3'840'000},
        {"one second at 60", 1, {{0, 60}}, -960'000},
        {"tempo of zero counts as the minimum", 1, {{0, 0}}, 0},
        {"the tempo at tick 0 only rules after it", 1, {{-480'000, 120}, {0, 60}}, -1'920'000},
        {"two segments crossed, the rest at the first tempo", 1, {{-480'000, 60}, {-240'000, 120}}, -1'080'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(timelineOrigin(c.offset, c.tempi), c.origin);
    }
}

TEST(PTXToQRBTimeline, PointsAtOrBeforeTheOriginCollapseIntoTickZero) {
    // With origin 0 the entries at -100 and 0 both land on tick 0, where the later one wins, so
    // 100 bpm remains and 90 is dropped.
    const std::vector<Tempo> entries = {{.tickPosition = -100, .bpm = 90}, {.tickPosition = 0, .bpm = 100}, {.tickPosition = 5, .bpm = 110}};
    const auto points = tempoPoints(entries, 0);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0], (QRBTempoPoint{.tick = 0, .bpm = 100}));
    EXPECT_EQ(points[1], (QRBTempoPoint{.tick = 5, .bpm = 110}));
    // The origin is subtracted: -100 minus -200 is 100.
    EXPECT_EQ(tempoPoints(entries, -200)[0].tick, 100) << "a negative origin moves everything later";
}

TEST(PTXToQRBTimeline, MarkersRangesAndLanes) {
    PTXReader::PTXMarker point{.number = 3, .name = "Verse", .rulerIndex = 1, .startSamples = 96000, .startTicks = 960000};
    PTXReader::PTXMarker range{.number = 4, .name = "Loop", .rulerIndex = 0, .startSamples = 10, .endSamples = 20};
    // 960,000 minus the origin of -960,000 gives 1,920,000. Without an end in the source the
    // result is a marker, with one it is a range.
    const auto a = convertMarker(point, -960000);
    EXPECT_EQ(a.kind, "marker");
    EXPECT_EQ(a.tickPosition, 1'920'000);
    EXPECT_EQ(a.number, 3);
    const auto b = convertMarker(range, 0);
    EXPECT_EQ(b.kind, "range");
    EXPECT_EQ(b.end, 20);
    EXPECT_FALSE(b.endTickPosition) << "no end tick in the source";
    // The two lists run in parallel: the ruler index stands in the source marker, the marker for
    // the lane at the same place in the converted list.
    const std::vector<PTXReader::PTXMarker> sources{point, range};
    const std::vector<QRBMarker> converted{a, b};
    const auto lane1 = markerLane(1, "Ruler", sources, converted);
    ASSERT_EQ(lane1.markers.size(), 1u);
    EXPECT_FALSE(lane1.linear);
    const auto lane7 = markerLane(7, "Empty", sources, converted);
    EXPECT_TRUE(lane7.markers.empty());
    // A ruler without markers still gives a lane, and that lane is linear, unlike lane 1 with its
    // tick-based marker.
    EXPECT_TRUE(lane7.linear);
}

TEST(PTXToQRBTimeline, BarNumbersStartAtOneWithADisplayOffset) {
    struct Case { std::int64_t tick; std::int64_t bar; std::optional<std::int64_t> offset; std::int64_t renumbered; };
    // A first bar of 3 at tick 0 gives an offset of 2 and becomes bar 1. Bar 2 at tick 3,840,000
    // is left alone, since the numbering before it can start at one.
    const Case cases[] = {{0, 1, std::nullopt, 1}, {0, 3, 2, 1}, {3'840'000, 2, std::nullopt, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bar);
        std::vector<PTXReader::PTXMeterEntry> meters{{.tickPosition = c.tick, .bar = c.bar}};
        // Renumbers the list in place, so the bar is read again after the call.
        EXPECT_EQ(renumberBars(meters), c.offset);
        EXPECT_EQ(meters[0].bar, c.renumbered);
    }
}

TEST(PTXToQRBClips, SourceChannelInference) {
    struct Case {
        const char* region;
        const char* file;
        std::optional<std::int64_t> regionChannel;
        std::optional<std::map<std::int64_t, std::int64_t>> metadata;
        std::optional<std::int64_t> channel;
    };
    // A suffix of the region name counts only if the file name lacks it: Drums.Ls-02 gives channel
    // 4 on Drums.wav and none on Drums.Ls.wav. The region's own channel counts from zero, so 1
    // becomes 2. File metadata translates the number found, 2 to 5 in the second case; metadata
    // that has other channels but not this one leaves the clip without a channel, while an empty
    // table changes nothing.
    const Case cases[] = {
        {"Take.A2", "Take.wav", std::nullopt, std::nullopt, 2},
        {"Take.A2", "Take.wav", std::nullopt, std::map<std::int64_t, std::int64_t>{{2, 5}}, 5},
        {"Take.A2", "Take.wav", std::nullopt, std::map<std::int64_t, std::int64_t>{{1, 1}}, std::nullopt},
        {"Vox.A1.A3", "Vox.wav", std::nullopt, std::nullopt, 3},
        {"Drums.Ls-02", "Drums.wav", std::nullopt, std::nullopt, 4},
        {"Drums.Ls-02", "Drums.Ls.wav", std::nullopt, std::nullopt, std::nullopt},
        {"Drums.Ls-02", "Drums.Ls.wav", 0, std::nullopt, 1},
        {"Bass.LFE", "Bass.wav", std::nullopt, std::nullopt, 6},
        {"Plain", "Plain.wav", 1, std::nullopt, 2},
        {"Plain", "Plain.wav", 1, std::map<std::int64_t, std::int64_t>{}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.region) + " on " + c.file);
        ClipConversionTables tables;
        // Left out of the table, not stored as zero, because zero is a real channel and would give
        // 1.
        if (c.regionChannel) tables.channelByRegion[0] = *c.regionChannel;
        if (c.metadata) tables.polyFileMetadata[c.file] = *c.metadata;
        const PTXClipPlacement placement{.regionName = c.region, .regionIndex = 0, .sourceFile = c.file};
        EXPECT_EQ(inferSourceChannel(placement, tables), c.channel);
    }
    EXPECT_EQ(lastANumber("Vox.A"), std::nullopt);
    EXPECT_EQ(lastANumber("Vox.A99999999999999999999.A4x"), 4) << "digits too long for a number are skipped";
}

// The search for a part with a character after it is the search for the two
// joined: names made of the suffixes' own pieces (so that parts overlap, repeat
// and end the name, with the character or another after them), at every length.
TEST(PTXToQRBClips, APartFollowedByACharacterIsTheSearchForTheTwoJoined) {
    // The fixed seed yields the same names in every run, so a failure can be repeated.
    std::mt19937 random(11);
    const std::string_view pieces[] = {".", "L", "s", "-", "R", "FE", "x", ".L", "s."};
    const std::string_view parts[] = {".L", ".Ls", ".Lss", ".LFE", ".R", "", "Ls."};
    std::size_t found = 0;
    for (int n = 0; n < 3000; ++n) {
        std::string name;
        // Zero to eight pieces, the empty name included.
        const auto count = random() % 9;
        for (std::size_t i = 0; i < count; ++i) name += pieces[random() % std::size(pieces)];
        for (const auto part : parts)
            for (const char next : {'.', '-'}) {
                const bool joined = name.find(std::string(part) + next) != std::string::npos;
                EXPECT_EQ(holdsFollowedBy(name, part, next), joined) << name << " / " << part << next;
                // Counts the hits among the 42,000 comparisons; the check at the end makes sure
                // that the two searches did not merely agree on finding nothing.
                found += joined;
            }
    }
    EXPECT_GT(found, 3000u);
}

// The walk over a name's dots finds the suffixes the search of the whole name
// for each suffix finds: names made of the suffixes' own pieces (overlapping,
// repeated, ending the name, a dot without a suffix, a suffix without its dot),
// with either character after them and with the name's end counted or not.
TEST(PTXToQRBClips, ChannelSuffixesFoundAtTheDotsAreThoseOfTheWholeSearch) {
    std::mt19937 random(23);
    const std::string_view pieces[] = {".", "L", "R", "C", "s", "ss", "FE", "-", "x", ".L", ".R", ".C", ".LFE", ".Lss", ".Rs", "s."};
    // Collects the masks of the plain search, so the checks after the loop judge the variety of
    // the generated names, not the walk under test.
    std::set<ChannelSuffixMask> seen;
    for (int n = 0; n < 4000; ++n) {
        std::string name;
        const auto count = random() % 10;
        for (std::size_t i = 0; i < count; ++i) name += pieces[random() % std::size(pieces)];
        for (const char next : {'.', '-'})
            for (const bool orAtEnd : {false, true}) {
                // The plain search is the reference. With orAtEnd a suffix that closes the name
                // counts too, without it the character has to follow.
                const ChannelSuffixMask plain = channelSuffixesInPlainly(name, next, orAtEnd);
                EXPECT_EQ(channelSuffixesIn(name, next, orAtEnd), plain) << '"' << name << "\" " << next << ' ' << orAtEnd;
                seen.insert(plain);
            }
    }
    // Every suffix is found alone and beside others, so the bits are not all
    // set or all clear.
    for (std::size_t bit = 0; bit < channelSuffixTable().size(); ++bit)
        EXPECT_TRUE(seen.contains(ChannelSuffixMask{1} << bit)) << "suffix " << bit << " never found alone";
    // Single suffixes alone would give far fewer masks, so this many shows that combinations
    // occurred as well.
    EXPECT_GT(seen.size(), 40u);
}

TEST(PTXToQRBClips, PlacementsOfAlternatePlaylistsGoToTheirOwner) {
    ClipConversionTables tables;
    tables.playlistOwners = {{"Vox.1", "Vox"}};
    tables.sourceStartByRegion = {{4, 1200}};
    // An index into poolIDs, not the number in the identity: entry 1 is ptx:pool:7.
    tables.poolEntryByRegion = {{4, 1}};
    tables.poolIDs = {"ptx:pool:6", "ptx:pool:7"};
    tables.clipGainByRegion = {{5, {{.positionSamples = 0, .db = -6}}}};
    const auto onAlternate = convertPlacement({.trackName = "Vox.1", .regionName = "r", .regionIndex = 4, .start = 100, .length = 50, .gain = -2},
                                              tables);
    // The clip moves to the owning track and keeps the alternate playlist's name beside it; a
    // track that is no key of playlistOwners keeps its own name and gets no playlist name.
    EXPECT_EQ(onAlternate.track, "Vox");
    EXPECT_EQ(onAlternate.playlistName, "Vox.1");
    EXPECT_EQ(onAlternate.end, 150);
    EXPECT_EQ(onAlternate.sourceIn, 1200);
    EXPECT_EQ(onAlternate.sourcePoolID, "ptx:pool:7");
    EXPECT_EQ(onAlternate.clipGainDB, -2.0);
    EXPECT_FALSE(onAlternate.clipGainBreakpoints);
    const auto enveloped = convertPlacement({.trackName = "Vox", .regionIndex = 5, .gain = -2}, tables);
    EXPECT_FALSE(enveloped.playlistName);
    EXPECT_FALSE(enveloped.clipGainDB) << "a clip with an envelope carries no static gain";
    ASSERT_TRUE(enveloped.clipGainBreakpoints);
    EXPECT_EQ(enveloped.clipGainBreakpoints->size(), 1u);
    // Region 5 has no entry in sourceStartByRegion, so the source is read from its start.
    EXPECT_EQ(enveloped.sourceIn, 0);
}

// A fade-out record sits at its clip's end, where the fade ends; the assembler
// finds it there. Pinned with synthetic fades on a clip from 1000 to 2000.
TEST(PTXToQRBClips, FadeOutsEndAtTheirClipsEnd) {
    const std::map<std::string, std::string> owners{{"A.1", "A"}};
    const PTXFade fadeIn{.trackName = "A", .note = "r", .kind = "fade_in", .settingsLength = 100, .start = 1000};
    const PTXFade fadeOut{.trackName = "A.1", .note = "r", .kind = "fade_out", .shape = "s_curve", .settingsLength = 300, .start = 2000};
    const auto in = convertFade(fadeIn, owners);
    const auto out = convertFade(fadeOut, owners);
    EXPECT_EQ(out.track, "A");
    // The fade goes to the owner A, and unlike a clip it keeps no trace of the alternate playlist.
    EXPECT_FALSE(out.playlist);
    EXPECT_EQ(out.start, 2000);
    EXPECT_EQ(out.duration, 300);
    EXPECT_EQ(out.curveSlope, "s_curve");

    LegacyReadTrackAssembler::Input input;
    // The clip runs from 1000 to 2000, so the fade-out's start equals the clip's end. A start of
    // 1700, the end less the fade's length, would be the wrong reading.
    input.readClips = {QRBReadClip{.track = "A", .region = "r", .start = 1000, .duration = 1000}};
    input.readFades = {in, out};
    const auto tracks = LegacyReadTrackAssembler::assemble(input);
    ASSERT_EQ(tracks[0].clips[0].fades.size(), 2u);
    const QRBFade& attached = tracks[0].clips[0].fades[1];
    EXPECT_EQ(attached.direction, "fade_out");
    EXPECT_EQ(attached.start + 0, tracks[0].clips[0].end) << "anchored at the clip end";
    EXPECT_EQ(attached.duration, 300);
}

TEST(PTXToQRBTracks, ChannelFormatsFromCounts) {
    std::map<std::string, PTXTrack> tracks{{"Eight", {.name = "Eight"}}, {"Marked8", {.name = "Marked8"}},
                                           {"One", {.name = "One", .format = "stereo"}}, {"Many", {.name = "Many"}},
                                           {"Was71", {.name = "Was71", .format = "7.1"}}, {"Untold", {.name = "Untold", .format = "5.1"}}};
    // The counts set the format, and a flagged name turns eight channels from 7.1 into 7.1.2.
    // Was71 has no count, but its flag still changes the 7.1 it came with; Untold has neither and
    // keeps its format. A count without a known format, such as 17, falls back to mono.
    applyChannelFormats(tracks, {{"Eight", 8}, {"Marked8", 8}, {"One", 1}, {"Many", 17}, {"Ghost", 2}},
                        {"Marked8", "Was71", "Ghost"});
    EXPECT_EQ(tracks["Eight"].format, "7.1");
    EXPECT_EQ(tracks["Marked8"].format, "7.1.2");
    EXPECT_EQ(tracks["One"].format, "mono");
    EXPECT_EQ(tracks["Many"].format, "mono");
    EXPECT_EQ(tracks["Was71"].format, "7.1.2");
    EXPECT_EQ(tracks["Untold"].format, "5.1");
    // A count or flag for an unknown track must not create it. This asks with contains because the
    // index operator would add the entry itself.
    EXPECT_FALSE(tracks.contains("Ghost"));
    EXPECT_EQ(channelFormatForCount(9, false), "5.0.4");
    EXPECT_EQ(channelFormatForCount(10, true), "7.1.2");
}

TEST(PTXToQRBTracks, PolyFilesAndIdentities) {
    const std::vector<PTXClipPlacement> placements = {
        {.regionName = "Take", .sourceFile = "Take.wav"},
        {.regionName = "Take.A2", .sourceFile = "Take.wav"},
        {.regionName = "Take.A3", .sourceFile = "Take.wav"},
        {.regionName = "Take.A2", .sourceFile = "Take.A2.wav"},
        {.regionName = "Other.A1", .sourceFile = ""},
    };
    // Take.wav is listed once although two regions name a channel in it. Take.A2.wav carries the
    // suffix in its own name and so is no poly file, and a placement without a file gives none.
    EXPECT_EQ(polyFileNames(placements), std::vector<std::string>{"Take.wav"});
    const std::vector<std::string> names{"Main", "Alt", "Alt2"};
    const auto identities = playlistIdentities("T", names);
    ASSERT_EQ(identities.size(), 3u);
    // Built from the track name and the zero-based place in the list, so the third playlist is
    // pl2.
    EXPECT_EQ(identities[2].id, "T/pl2");
    EXPECT_EQ(identities[2].sourceToken, "2");
    EXPECT_EQ(identities[1].origin, QRBIdentityOrigin::synthesized);
    const std::vector<std::byte> bytes{std::byte{0x0A}, std::byte{0xFF}};
    // Two lowercase hex digits for each byte, with the leading zero kept.
    EXPECT_EQ(identityText(bytes), "0aff");
}

}  // namespace

namespace {

TEST(PTXToQRBRouting, BusesHardwarePathsAndTheMonitor) {
    PTXRoutingData routing;
    routing.hardwarePaths = {{.name = "Out 1-2", .channels = {1, 2}, .identity = "aa"}, {.name = "Out 3-4", .channels = {3, 4}, .identity = "bb"},
                             {.name = "Again", .channels = {5}, .identity = "bb"}};
    routing.buses = {{.index = 1, .name = "Main", .identity = "m1", .hardwarePathIdentity = "bb", .bindingName = "Main bind", .deviceSlots = {0, 1}},
                     {.index = 2, .name = "Verb", .format = "5.1", .channels = 6, .parentIndex = 1, .identity = "v2",
                      .hardwarePathIdentity = "zz"}};
    // Hardware paths are matched by identity and named by their place in the list. bb occurs at
    // places 1 and 2, and the first is taken; an identity without a match leaves the index empty.
    const auto converted = PTXToQRBAdapter::buses(routing);
    ASSERT_EQ(converted.size(), 2u);
    EXPECT_EQ(converted[0].hwPathIndex, 1) << "the first path of that identity";
    EXPECT_EQ(converted[0].hwBindingName, "Main bind");
    EXPECT_EQ(converted[0].deviceSlots, (std::vector<std::int64_t>{0, 1}));
    EXPECT_FALSE(converted[1].hwPathIndex) << "no path has its identity";
    EXPECT_EQ(converted[1].parentBusId, 1);
    EXPECT_EQ(converted[1].channels, 6);

    struct Case { std::vector<std::optional<std::string>> outputs; std::optional<std::size_t> monitor; };
    // The result is the bus's place in the list, 0 for m1 and 1 for v2. Of two named outputs the
    // later decides, and an empty one after it does not undo the choice.
    const Case cases[] = {{{"m1"}, 0}, {{std::nullopt, "v2"}, 1}, {{"m1", "v2"}, 1}, {{"m1", std::nullopt}, 0}, {{"nobody"}, std::nullopt}, {{}, std::nullopt}};
    for (const auto& c : cases) {
        routing.defaultOutputBuses = c.outputs;
        EXPECT_EQ(PTXToQRBAdapter::defaultMonitorBus(routing), c.monitor);
    }
}

TEST(PTXToQRBRouting, SilenceReachesTheAssemblerAsText) {
    const std::vector<PTXVolumeTransition> points{{.position = 0, .gain = -std::numeric_limits<double>::infinity()}, {.position = 10, .gain = -3.5}};
    const auto converted = PTXToQRBAdapter::convertVolumeLane(points);
    ASSERT_EQ(converted.size(), 2u);
    // std::get throws if the variant holds the other type, so this also checks that silence is
    // text and the next line that a finite gain stays a number.
    EXPECT_EQ(std::get<std::string>(converted[0].human->value), "-inf");
    EXPECT_EQ(std::get<double>(converted[1].human->value), -3.5);
    EXPECT_EQ(converted[1].pos, 10);
}

}  // namespace

// The hashed region tables hold what ordered tables filled region by region hold:
// generated regions with repeated indices (the later one kept), regions without a
// channel or with a pool index outside the pool, negative and sparse indices.
TEST(PTXToQRBClips, RegionTablesHoldWhatTheOrderedFillGives) {
    std::vector<PTXRegion> regions;
    for (std::int64_t k = 0; k < 3000; ++k) {
        PTXRegion region;
        // Indices repeat on purpose: k of 0, 700, 1400, 2100 and 2800 all give index 0. The other
        // branches add negative and widely spaced ones.
        region.index = k % 5 == 0 ? (k * 31) % 700 : (k % 3 == 0 ? -k : k * 17);
        // Different for each region, so the stored value tells which of several regions with one
        // index was kept; for index 0 it is 2,800,007.
        region.sourceOffset = k * 1000 + 7;
        if (k % 4 != 0) region.childIndex = k % 6;
        // Gives -1 or 0 to 44, so both ends of the pool's range are overstepped.
        region.fileIndex = k % 7 == 0 ? -1 : (k * 13) % 45;  // 40 entries in the pool
        regions.push_back(region);
    }
    const std::vector<PTXAudioPoolEntry> pool(40);
    using Ordered = std::map<std::int64_t, std::int64_t>;
    Ordered starts, channels, entries;
    for (const auto& region : regions) {
        starts[region.index] = region.sourceOffset;
        // A region without a channel writes nothing, so it does not erase what an earlier region
        // with the same index stored. The pool entries follow the same rule.
        if (region.childIndex) channels[region.index] = *region.childIndex;
        if (region.fileIndex >= 0 && region.fileIndex < 40) entries[region.index] = region.fileIndex;
    }
    const auto hashedStarts = sourceStartByRegion(regions);
    const auto hashedChannels = channelByRegion(regions);
    const auto hashedEntries = poolEntryByRegion(regions, pool);
    // Copied into an ordered map first, which makes the comparison independent of the hashed
    // table's order.
    EXPECT_EQ(Ordered(hashedStarts.begin(), hashedStarts.end()), starts);
    EXPECT_EQ(Ordered(hashedChannels.begin(), hashedChannels.end()), channels);
    EXPECT_EQ(Ordered(hashedEntries.begin(), hashedEntries.end()), entries);
    EXPECT_TRUE(sourceStartByRegion({}).empty());
}
