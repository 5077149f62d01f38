/*
 * Tests the steps that bring MIDI sources and clips into a session: moving sources whose windows
 * start before zero, naming regions, unrolling loops, and splicing the resulting blocks into the
 * session. The first tests call single steps on hand-made values. The later ones work on byte
 * buffers, some of them empty sessions from the fixtures, and are skipped when those are absent.
 * The pool test runs the whole pipeline and reads its result back with the reader, so writer and
 * reader are checked against each other.
 */
#include "VantrelPTXWrite/MIDI/PTXMIDIClipPipeline.h"

#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXRead/PTXMIDIReader.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/MIDI/PTXMIDILayouts.h"
#include "VantrelPTXWrite/MIDI/PTXMIDITimeline.h"
#include "VantrelPTXWrite/MIDI/PTXMIDIWriter.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"
#include "VantrelPTXWrite/Registry/testsupport/PTXRegistryRows.h"

#include <gmock/gmock.h>
#include <algorithm>
#include <tuple>
#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::byte>;
using PTXMIDIClipPipeline::MIDITrackRecord;
using testing::HasSubstr;

// Fields not named here keep their defaults, so a test sets only what it is about and can compare
// a source with a freshly made one.
PTXMIDISourceSpec source(const std::string& id, std::vector<PTXMIDINoteSpec> notes = {}) {
    return {.id = id, .notes = std::move(notes)};
}

// Position and length are fixed at 0 and 960, as the window tests turn on the offset and the loop
// flag.
PTXMIDIClipSpec clip(const std::string& id, std::int64_t offset, bool loop = false) {
    return {.sourceID = id, .positionTick = 0, .lengthTick = 960, .sourceOffsetTick = offset, .loop = loop};
}

// The most negative offset among a source's clips decides the move. Here it is -480, so events,
// length and clip offsets all go up by 480: the note from 0 to 480, the length from 2000 to 2480,
// the offsets from -480 and 960 to 0 and 1440. A clip in a playlist has to move with the rest, or
// it would play other notes than before. Source "b", which has no clip, stays equal to a new one.
TEST(PTXMIDISourceWindows, NegativeWindowsMoveTheSourceAndItsClips) {
    auto s = source("a", {{.tick = 0, .lengthTick = 10}});
    s.lengthTick = 2000;
    s.controllers = {{.breakpoints = {{.tick = 5, .value = 1}}}};
    s.sysex = {{.tick = 7}};
    const std::vector<MIDITrackRecord> tracks{{.name = "T", .clips = {clip("a", -480)}, .playlists = {{.name = "T.1", .clips = {clip("a", 960)}}}}};
    const auto out = PTXMIDIClipPipeline::rebaseSourceWindows({s, source("b")}, tracks);
    EXPECT_EQ(out.sources[0].notes[0].tick, 480);
    EXPECT_EQ(out.sources[0].controllers[0].breakpoints[0].tick, 485);
    EXPECT_EQ(out.sources[0].sysex[0].tick, 487);
    EXPECT_EQ(out.sources[0].lengthTick, 2480);
    EXPECT_EQ(out.sources[1], source("b"));
    EXPECT_EQ(out.tracks[0].clips[0].sourceOffsetTick, 0);
    EXPECT_EQ(out.tracks[0].playlists[0].clips[0].sourceOffsetTick, 1440);

    // A source no clip places moves by its own negative offset.
    auto unplaced = source("u", {{.tick = 0, .lengthTick = 1}});
    // This offset is text, not a number, and it takes part because no clip places the source.
    // "-960" moves the note from 0 to 960 and leaves "0" behind.
    unplaced.unplacedOffsetTick = "-960";
    const auto moved = PTXMIDIClipPipeline::rebaseSourceWindows({unplaced}, {});
    EXPECT_EQ(moved.sources[0].unplacedOffsetTick, "0");
    EXPECT_EQ(moved.sources[0].notes[0].tick, 960);
    // Text that is not a plain whole number (a fraction, a leading space, a sign alone, nothing)
    // causes no move and no failure: the source comes back unchanged, its text included.
    for (const auto* text : {"12.5", " 5", "+", ""}) {
        auto odd = unplaced;
        odd.unplacedOffsetTick = text;
        EXPECT_EQ(PTXMIDIClipPipeline::rebaseSourceWindows({odd}, {}).sources[0], odd) << text;
    }

    struct Case {
        const char* name;
        std::vector<MIDITrackRecord> tracks;
        BuildFailure::Kind kind;
    };
    // In the first case one clip needs a move by 1 while another loops the same source, and the
    // move is refused although the looping clip's own offset is 0. In the second the offset is the
    // smallest 64-bit value, whose opposite does not fit 64 bits, so no shift can be formed.
    const Case cases[] = {
        {"looped elsewhere",
         {{.clips = {clip("a", -1), clip("a", 0, true)}}},
         BuildFailure::Kind::negativeWindowWithLooping},
        {"the smallest offset",
         {{.clips = {clip("a", std::numeric_limits<std::int64_t>::min())}}},
         BuildFailure::Kind::outOfRange},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            PTXMIDIClipPipeline::rebaseSourceWindows({s}, c.tracks);
            ADD_FAILURE() << "accepted";
        } catch (const BuildFailure& e) {
            // A failure with another code is thrown on, so it shows up as itself and not as a
            // mismatch of kinds.
            if (e.code != BuildFailure::Code::midiWindow) throw;
            EXPECT_EQ(e.kind, c.kind);
            EXPECT_THAT(e.what(), HasSubstr("MIDI source 'a'"));
        }
    }
    // The shift of 200 fits, but the note lies 100 ticks below the 64-bit maximum, so moving it
    // would overflow. That is refused instead of wrapping to a negative tick.
    auto late = source("z", {{.tick = std::numeric_limits<std::int64_t>::max() - 100, .lengthTick = 1}});
    EXPECT_THAT([&] { PTXMIDIClipPipeline::rebaseSourceWindows({late}, {{.clips = {clip("z", -200)}}}); },
                testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::midiWindow)));
}

TEST(PTXMIDISourceWindows, DerivedLengthsAndSharedSources) {
    // The derived length is the latest end among the events: the note ends at 3000 + 1000 = 4000,
    // the breakpoint lies at 5000, so 5000 wins. A source with no events gives 0, and a note end
    // beyond 64 bits is refused.
    auto s = source("a", {{.tick = 3000, .lengthTick = 1000}});
    s.controllers = {{.breakpoints = {{.tick = 5000, .value = 1}}}};
    EXPECT_EQ(PTXMIDIClipPipeline::derivedSourceLength(s), 5000);
    EXPECT_EQ(PTXMIDIClipPipeline::derivedSourceLength(source("e")), 0);
    EXPECT_THAT(
        [&] {
            PTXMIDIClipPipeline::derivedSourceLength(
                source("x", {{.tick = std::numeric_limits<std::int64_t>::max(), .lengthTick = 1}}));
        },
        testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::midiWindow)));

    // Clips in playlists count like those on the track itself: "a" has one of each and "b" three
    // on two tracks. The clip with an empty source ID is not counted.
    const std::vector<MIDITrackRecord> tracks{{.clips = {clip("b", 0), clip("b", 0), clip("a", 0), clip("", 0)}},
                                              {.clips = {clip("b", 0)}, .playlists = {{.clips = {clip("a", 0), clip("c", 0)}}}}};
    const auto counts = PTXMIDIClipPipeline::placementCounts(tracks);
    EXPECT_EQ(counts, (std::map<std::string, std::int64_t>{{"a", 2}, {"b", 3}, {"c", 1}}));
    // "c" has a single placement and so gives no issue. The issues follow the order of the map's
    // keys, "a" before "b", which the checks by index rely on.
    const auto issues = PTXMIDIClipPipeline::sharedSourceIssues(counts);
    ASSERT_EQ(issues.size(), 2u);
    EXPECT_EQ(issues[0], "Shared MIDI source 'a' has 2 placements; Pro Tools 2026.4 Ultimate uses copy-on-write, so linked "
                         "editing will not survive edits in Pro Tools.");
    EXPECT_THAT(issues[1], HasSubstr("'b' has 3 placements"));

    // The set of given names is carried through the whole loop, so each result depends on those
    // before it. An empty name asks for "MIDI" and takes suffixes in the same way.
    PTXMIDIClipPipeline::RegionNames given;
    for (const auto* want : {"Bass", "Bass-2", "Bass-3", "MIDI", "MIDI-2"})
        EXPECT_EQ(PTXMIDIClipPipeline::uniqueRegionName(std::string(want).starts_with("MIDI") ? "" : "Bass", given), want);
}

// Region names asked for in turn, each given the first of the name, "-2", "-3", ...
// that no name given before holds, also where a clip's own name is one such
// suffixed name or one asked for once the suffixes have moved on.
TEST(PTXMIDIClipPipeline, RegionNamesAreTheFirstNotGivenYet) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> asks;  // asked, given
    };
    // In the third case "Bass-3" is taken before the suffixes of "Bass" reach it, so "Bass" gets
    // "Bass-2" and then skips to "Bass-4". In the second, "Bass-2" is itself asked for after it
    // was given out, and gets a suffix of its own.
    const Case kCases[] = {
        {"a suffixed name given first", {{"Bass-2", "Bass-2"}, {"Bass", "Bass"}, {"Bass", "Bass-3"}, {"Bass", "Bass-4"}}},
        {"a suffixed name asked for later", {{"Bass", "Bass"}, {"Bass", "Bass-2"}, {"Bass-2", "Bass-2-2"}, {"Bass", "Bass-3"}}},
        {"a later suffix taken ahead", {{"Bass", "Bass"}, {"Bass-3", "Bass-3"}, {"Bass", "Bass-2"}, {"Bass", "Bass-4"}}},
        {"names apart", {{"Keys", "Keys"}, {"", "MIDI"}, {"Keys", "Keys-2"}, {"MIDI", "MIDI-2"}, {"", "MIDI-3"}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new set for each case: names given in one case must not push the suffixes of the next.
        PTXMIDIClipPipeline::RegionNames names;
        for (const auto& [asked, want] : c.asks) EXPECT_EQ(PTXMIDIClipPipeline::uniqueRegionName(asked, names), want);
    }
}

// A looping clip as the loop plays it: from its offset (taken within one pass) to
// the end of the pass, then whole passes from the source's start, the last cut at
// the clip's end. Each case: clip position, length, offset; pass length; the
// passes as (position, length, offset).
TEST(PTXMIDISourceWindows, LoopPassesAsTheLoopPlaysThem) {
    using Pass = std::tuple<std::int64_t, std::int64_t, std::int64_t>;
    struct Case {
        const char* name;
        std::int64_t position, length, offset, passLength;
        std::vector<Pass> passes;
    };
    // The offset is brought into one pass first: 2000 in passes of 960 leaves 80, so the first
    // pass is 960 - 80 = 880 ticks long, and -240 counts as 720, leaving 240. Later passes begin
    // at source offset 0. With a pass length of 0 there is nothing to repeat, and the clip stays
    // one piece.
    const Case cases[] = {
        {"two and a half passes", 960, 2400, 0, 960, {{960, 960, 0}, {1920, 960, 0}, {2880, 480, 0}}},
        {"whole passes only", 0, 1920, 0, 960, {{0, 960, 0}, {960, 960, 0}}},
        {"from inside the source", 0, 1500, 480, 960, {{0, 480, 480}, {480, 960, 0}, {1440, 60, 0}}},
        {"within its first pass", 0, 400, 480, 960, {{0, 400, 480}}},
        {"to the end of its first pass", 0, 480, 480, 960, {{0, 480, 480}}},
        {"an offset past the source's end", 0, 1000, 2000, 960, {{0, 880, 80}, {880, 120, 0}}},
        {"an offset before the source", 0, 1000, -240, 960, {{0, 240, 720}, {240, 760, 0}}},
        {"a source of no length", 0, 1000, 0, 0, {{0, 1000, 0}}},
        {"a tail of one tick", 0, 961, 0, 960, {{0, 960, 0}, {960, 1, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PTXMIDIClipSpec looping{.sourceID = "a", .name = "Riff", .positionTick = c.position, .lengthTick = c.length,
                                  .sourceOffsetTick = c.offset, .positionSamples = 48'000, .muted = true, .loop = true};
        const auto out = PTXMIDIClipPipeline::loopPasses(looping, c.passLength, 100);
        EXPECT_EQ(out.leftOut, 0);
        std::vector<Pass> got;
        // The passes must not loop again, or each would be unrolled a second time; the name and
        // the mute state pass on to every one.
        for (const auto& p : out.clips) {
            got.emplace_back(p.positionTick, p.lengthTick, p.sourceOffsetTick);
            EXPECT_FALSE(p.loop);
            EXPECT_TRUE(p.muted);
            EXPECT_EQ(p.name, "Riff");
        }
        EXPECT_EQ(got, c.passes);
    }
    // A clip that does not loop is given back as it is.
    const PTXMIDIClipSpec plain{.sourceID = "a", .lengthTick = 5000, .sourceOffsetTick = 100, .positionSamples = 7};
    // The whole clip is compared, so its offset and its position in samples have to survive as
    // well.
    EXPECT_EQ(PTXMIDIClipPipeline::loopPasses(plain, 960, 100).clips, std::vector<PTXMIDIClipSpec>{plain});
    // Past the limit: the passes left out are counted.
    const PTXMIDIClipSpec longLoop{.sourceID = "a", .lengthTick = 10 * 960 + 1, .loop = true};
    // 9601 ticks in passes of 960 make ten whole passes and one of a single tick, 11 in all. With
    // a limit of 3, the other 8 are counted in leftOut and not dropped unseen.
    const auto limited = PTXMIDIClipPipeline::loopPasses(longLoop, 960, 3);
    EXPECT_EQ(limited.clips.size(), 3u);
    EXPECT_EQ(limited.leftOut, 8);
    // A pass whose position leaves 64 bits is refused.
    const PTXMIDIClipSpec late{.sourceID = "a", .positionTick = std::numeric_limits<std::int64_t>::max() - 100,
                           .lengthTick = 2000, .loop = true};
    EXPECT_THAT([&] { PTXMIDIClipPipeline::loopPasses(late, 960, 100); },
                testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::midiWindow)));
}

TEST(PTXMIDIFamily, TimelineRowOffsetsOfABuiltRegistry) {
    const auto registry = PTXMIDIWriter::timelineRegistry({{.name = "A"}, {.name = "B"}, {.name = "C"}});
    const auto rows = PTXMIDIClipPipeline::timelineRowOffsets(registry);
    ASSERT_EQ(rows.size(), 3u);
    // The first row follows the block's nine header bytes (marker, block type, size, content type)
    // and four bytes of payload: 9 + 4 = 13.
    EXPECT_EQ(rows[0], 13);
    auto stray = registry;
    // Three bytes are added and the size field, which starts at offset 3, is raised by 3, so the
    // block still spans the buffer but its end belongs to no row. The answer is then empty, not
    // the rows found so far. Twelve bytes are too few to reach a first row and give the same.
    stray.insert(stray.end(), 3, std::byte{0});
    stray[3] = static_cast<std::byte>(std::to_integer<int>(stray[3]) + 3);
    EXPECT_TRUE(PTXMIDIClipPipeline::timelineRowOffsets(stray).empty());
    EXPECT_TRUE(PTXMIDIClipPipeline::timelineRowOffsets(Bytes(12)).empty());
}

// The MIDI of a session with sources no clip places (the pool only): written
// into each 2022.12 empty, the registry audit stays clean and our reader finds
// every source with its notes, tick-exact.
TEST(PTXMIDIClipPipeline, PoolOnlySourcesOfTheEmptySessionsReadBack) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    auto keys = source("keys", {{.tick = 0, .pitch = 60, .lengthTick = 480, .velocity = 100},
                                {.tick = 960, .pitch = 64, .lengthTick = 240, .velocity = 90}});
    keys.name = "Keys";
    keys.lengthTick = 3840;
    keys.controllers = {{.ctrlType = 2, .ctrlNum = 7, .breakpoints = {{.tick = 0, .value = 100}, {.tick = 1920, .value = 64}}}};
    auto pad = source("pad", {{.tick = 100, .pitch = 48, .lengthTick = 1000, .velocity = 70}});
    // No clip places this source, so its own offset moves it: 50 ticks later, the note from 100 to
    // 150. It also has no name, which is why "MIDI" is expected when it is read back.
    pad.unplacedOffsetTick = "-50";
    pad.sysex = {{.tick = 5}};
    pad.notes[0].channel = 4;  // MIDI channel 5: the session keeps no channel
    // Region records in the layout Pro Tools 2022 saves, and in the identified one.
    for (const auto form : {PTXMIDIWriter::TimelineRowForm::proTools2022, PTXMIDIWriter::TimelineRowForm::identified})
    for (const auto& path : PTXWriteFixtures::emptySessions2022()) {
        SCOPED_TRACE(path.filename().string() + (form == PTXMIDIWriter::TimelineRowForm::identified ? " identified" : ""));
        auto session = PTXWriteFixtures::descrambled(path);
        // A fixed seed makes each run draw the same random values, so a failure can be repeated.
        auto random = PTXRandomSource::seeded(4);
        // The track list is empty, so both sources can only end up in the pool. The returned notes
        // report what the session does not carry: the SysEx event and the channel of "pad", and
        // nothing about "keys".
        const auto notes = PTXMIDIClipPipeline::run(session, {keys, pad}, {}, {}, random, form);
        EXPECT_NO_THROW(PTXRegistryAudit::requireClean(session, "MIDI"));
        EXPECT_THAT(notes, testing::Contains(HasSubstr("1 SysEx event(s) of MIDI source 'pad'")));
        EXPECT_THAT(notes, testing::Contains("MIDI source 'pad' holds notes or controllers on MIDI channel(s) 5; the session "
                                             "keeps them, but not their channels (a Pro Tools MIDI event holds none)."));
        EXPECT_THAT(notes, testing::Not(testing::Contains(HasSubstr("'keys'"))));

        PTXReader reader("built.ptx");
        // The pipeline works on the descrambled bytes, while the reader is given encrypted ones,
        // so the built session is encrypted again before it is loaded.
        reader.loadBytes(PTXCrypto::encrypt(session, std::to_integer<std::uint8_t>(session[19])));
        const auto graph = PTXMIDIReader::readMIDIGraph(reader, {});
        EXPECT_TRUE(graph.placements.empty());
        ASSERT_EQ(graph.poolSources.size(), 2u);
        const auto& k = graph.poolSources[0];
        EXPECT_EQ(k.name, "Keys");
        EXPECT_EQ(k.lengthTick, 3840);
        ASSERT_EQ(k.notes.size(), 2u);
        EXPECT_EQ(k.notes[1].positionTick, 960);
        EXPECT_EQ(k.notes[1].lengthTick, 240);
        EXPECT_EQ(k.notes[1].pitch, 64);
        EXPECT_EQ(k.notes[1].velocity, 90);
        ASSERT_EQ(k.controllerLanes.size(), 1u);
        const auto& p = graph.poolSources[1];
        EXPECT_EQ(p.name, "MIDI");
        // Moved 50 ticks later so that its window starts at 0.
        ASSERT_EQ(p.notes.size(), 1u);
        EXPECT_EQ(p.notes[0].positionTick, 150);
        EXPECT_EQ(p.sourceOffsetTick, 0);
        // The region rows take the block type of the form: 4 as Pro Tools 2022 saves them, 5 in the identified layout.
        const auto owner = PTXBlocks::findFirstBlock(session, 0x2634);
        ASSERT_TRUE(owner);
        // 13 bytes lead from the owner block to its first row. Inside the row, nine header bytes
        // come before the region record, whose marker is byte 9 and whose block type is byte 10.
        EXPECT_EQ(std::to_integer<int>(session[static_cast<std::size_t>(owner->offset + 13 + 10)]),
                  form == PTXMIDIWriter::TimelineRowForm::identified ? 5 : 4);
    }
}

TEST(PTXMIDIFamily, AMissingStubIsRefusedUnchanged) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const auto empty = PTXWriteFixtures::descrambled(PTXWriteFixtures::emptySessions2022().front());
    for (const std::uint16_t type : {0x2000, 0x2634, 0x1058}) {
        SCOPED_TRACE(type);
        auto session = empty;
        const auto stub = *PTXBlocks::findFirstBlock(session, type);
        // Offset 7 is the low byte of the content type, behind one byte of marker, two of block
        // type and four of size. With it changed, the block keeps its size but no longer counts as
        // the type looked for.
        session[static_cast<std::size_t>(stub.offset + 7)] = std::byte{0x7E};
        const auto before = session;
        // All three replacements are offered though only one stub is missing. The comparison at
        // the end therefore also shows that the two whose stubs exist were not put in before the
        // failure.
        const std::vector<std::pair<std::uint16_t, Bytes>> family{{0x2000, PTXMIDIWriter::block(1, 0x2000, Bytes(4))},
                                                                  {0x2634, PTXMIDIWriter::block(1, 0x2634, Bytes(4))},
                                                                  {0x1058, PTXMIDIWriter::timelineRegistry({})}};
        try {
            PTXMIDIClipPipeline::spliceTopLevelFamily(session, family);
            ADD_FAILURE() << "accepted";
        } catch (const BuildFailure& e) {
            if (e.code != BuildFailure::Code::layout) throw;
            char hex[8];
            std::snprintf(hex, sizeof hex, "%04X", type);
            EXPECT_THAT(e.what(), HasSubstr(std::string("missing 0x") + hex + " stub"));
        }
        EXPECT_EQ(session, before);
    }
}

// The blocks of the family put in place of the session's, growing, shrinking or
// keeping their size, in a buffer with or without room for the grown session,
// give the bytes that replacing each block in place, from the last to the first,
// gives; each block's new offset is where it now stands.
TEST(PTXMIDIFamily, ASplicedFamilyIsEachBlockReplacedInPlace) {
    // None of the fill bytes used in this test is 5A, the byte a block begins with, so filler and
    // payloads cannot pass for the start of a block.
    const auto filler = [](std::size_t n) { return Bytes(n, std::byte{0x11}); };
    const auto payload = [](std::size_t n, int fill) { return Bytes(n, static_cast<std::byte>(fill)); };
    Bytes session = filler(20);
    // The blocks stand in another order here (0x2634, 0x2000, 0x1058) than in the family below, so
    // a splice that took the family's order for the session's would fail.
    for (const auto& [type, size, gap] : {std::tuple{0x2634, 10, 5}, std::tuple{0x2000, 3, 7}, std::tuple{0x1058, 6, 30}}) {
        const auto block = PTXBlocks::block(static_cast<std::uint16_t>(type), 1, payload(static_cast<std::size_t>(size), 0x22));
        session.insert(session.end(), block.begin(), block.end());
        const auto after = filler(static_cast<std::size_t>(gap));
        session.insert(session.end(), after.begin(), after.end());
    }
    struct Case {
        const char* name;
        std::size_t sizes[3];  // the new payloads of 0x2000, 0x2634, 0x1058
    };
    const Case kCases[] = {
        {"all grow", {40, 25, 9}},
        {"all shrink", {1, 2, 3}},
        {"sizes kept", {3, 10, 6}},
        {"mixed", {64, 0, 6}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::pair<std::uint16_t, Bytes>> family{
            {0x2000, PTXBlocks::block(0x2000, 1, payload(c.sizes[0], 0x33))},
            {0x2634, PTXBlocks::block(0x2634, 1, payload(c.sizes[1], 0x44))},
            {0x1058, PTXBlocks::block(0x1058, 1, payload(c.sizes[2], 0x55))}};
        Bytes plain = session;
        std::vector<std::pair<PTXBlocks::Found, const Bytes*>> stubs;
        for (const auto& [type, bytes] : family) stubs.emplace_back(*PTXBlocks::findFirstBlock(plain, type), &bytes);
        // Replacing from the last block to the first keeps the remaining offsets valid, since a
        // change of size moves only the bytes behind it. This slow but plain way gives the bytes
        // expected of the splice.
        std::sort(stubs.begin(), stubs.end(), [](const auto& a, const auto& b) { return a.first.offset > b.first.offset; });
        for (const auto& [found, bytes] : stubs) {
            // The found size leaves out the seven bytes of marker, block type and size field, so
            // the whole block is size + 7 bytes long.
            plain.erase(plain.begin() + found.offset, plain.begin() + found.offset + found.size + 7);
            plain.insert(plain.begin() + found.offset, bytes->begin(), bytes->end());
        }
        // A buffer without room is copied into one of the new size; one with room
        // for the grown session takes the blocks where it lies. Either keeps room
        // for the spare bytes asked for.
        for (const std::size_t room : {std::size_t{0}, std::size_t{200}}) {
            SCOPED_TRACE(room);
            constexpr std::size_t kSpare = 16;
            Bytes spliced;
            // Reserving before the assignment settles the capacity; a copy of the session would
            // leave it to the library.
            spliced.reserve(session.size() + room);
            spliced.assign(session.begin(), session.end());
            const auto offsets = PTXMIDIClipPipeline::spliceTopLevelFamily(spliced, family, kSpare);
            EXPECT_EQ(spliced, plain);
            EXPECT_GE(spliced.capacity(), spliced.size() + kSpare);
            for (const auto& [type, bytes] : family) {
                ASSERT_TRUE(offsets.contains(type));
                // The offsets have to hold for the finished buffer: a block's place depends on how
                // much the blocks before it grew or shrank.
                EXPECT_EQ(Bytes(spliced.begin() + offsets.at(type), spliced.begin() + offsets.at(type) + static_cast<std::int64_t>(bytes.size())),
                          bytes);
            }
        }
    }
}

TEST(PTXMIDIFamily, TheRegistrationRowListsTheTimelineRows) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    auto session = PTXWriteFixtures::descrambled(PTXWriteFixtures::emptySessions2022().front());
    const auto registry = PTXMIDIWriter::timelineRegistry({{.name = "A"}, {.name = "B"}, {.name = "C"}});
    const auto offsets = PTXMIDIClipPipeline::spliceTopLevelFamily(session, {{0x1058, registry}});
    // The audit runs after the splice alone and again after the registration, so a failure tells
    // which of the two steps broke the session.
    EXPECT_NO_THROW(PTXRegistryAudit::requireClean(session, "spliced"));
    const auto at = offsets.at(0x1058);
    // The layout is read before the registration is written, because the checks below need the old
    // size and the start of the row.
    const auto before = PTXMIDILayouts::parseTimelineRegistry(session, at);
    std::vector<std::int64_t> rows;
    // The row offsets count from the start of the registry, while the registration holds places in
    // the session, so the registry's own offset is added.
    for (const auto r : PTXMIDIClipPipeline::timelineRowOffsets(registry)) rows.push_back(at + r);
    PTXMIDIClipPipeline::writeTimelineRegistration(session, at, rows);
    const auto start = before.registrationRowStart;
    EXPECT_EQ(PTXRegistryRows::u32At(session, start + 9), 4u);
    // Four entries, 15 bytes apart: the first points at the registry itself, the next three at its
    // rows in order.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(PTXRegistryRows::u32At(session, start + 18 + 15 * static_cast<std::int64_t>(i)),
                  static_cast<std::uint32_t>(i == 0 ? at : rows[i - 1]));
    // The row held one entry and now holds four, so the enclosing registry's size grows by 3 x 15
    // = 45 bytes. Its size field lies 3 bytes into the block.
    EXPECT_EQ(PTXRegistryRows::u32At(session, before.registry.offset + 3), static_cast<std::uint32_t>(before.registry.size + 45));
    EXPECT_NO_THROW(PTXRegistryAudit::requireClean(session, "registered"));
}

}  // namespace
