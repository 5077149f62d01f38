/*
 * Builds small sessions in memory, loads them into a PTXReader and checks what PTXMixerReader
 * decodes from the blocks. The grammar and lane tests hand one block over directly; the others
 * build a track registry and go through track refs or a track table keyed by name. Refused input
 * shows up as an empty result or a missing entry, often with a diagnostic kept on the reader, so
 * messages are read only after the decoding call. The lane tests share one storage rule: a
 * breakpoint's value holds up to its position, and the trailing value holds after the last one.
 */
#include "VantrelPTXRead/PTXMixerReader.h"

#include "VantrelPTXRead/testsupport/PTXMixerTestSessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <set>

namespace {

using namespace PTXMixerTestSessions;
using PTXTestSessions::append;
using PTXTestSessions::appendU8;
using PTXTestSessions::block;
using PTXTestSessions::bytes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Each case loads its own reader because decoding leaves diagnostics on the reader, even through a
// const reference. A reader shared between cases would mix their messages and break the exact
// lists expected below.
PTXReader loaded(const Bytes& data) {
    PTXReader reader("synthetic.ptx");
    reader.loadBytes(data);
    return reader;
}

// The session's first top-level block (at byte 31).
PTXReader::BlockHeader firstBlock(const PTXReader& reader) { return *reader.blockHeader(31); }

// Keeps the messages of one family in the order they were recorded. Callers match the result with
// ElementsAre, so a message reported twice fails the test, while messages of other families go
// unnoticed.
std::vector<std::string> diagnosticsOf(const PTXReader& reader, const std::string& family) {
    std::vector<std::string> found;
    for (const auto& d : reader.diagnostics())
        if (d.family == family) found.push_back(d.message);
    return found;
}

TEST(PTXMixerReader, MixerStateGrammar) {
    // 22 bytes, indexes 0 to 21. The cases below change index 21 (the final 1) and index 9 (the 2
    // after the first 0x5A), so adding or removing a byte here means moving those indexes too.
    const Bytes revision6Tail = bytes({0, 0, 0, 0, 0, 0, 0, 0, 0x5A, 2, 0, 7, 0, 0, 0, 0x5A, 0x48, 0, 0, 0, 0, 1});
    // Takes the tail by value and returns the changed copy, so revision6Tail and a spec's own tail
    // stay intact for the other cases.
    auto withByte = [](Bytes tail, std::size_t at, int value) {
        tail[at] = static_cast<std::byte>(value);
        return tail;
    };
    struct Case {
        const char* name;
        MixerStateSpec spec;
        bool valid;
    };
    // The valid starting point: one route field and three lane slots of which only the first is
    // filled. An absent lane still takes up its slot, which is why the lane count checked below is
    // 3 even for this state.
    const MixerStateSpec base{.routeFields = {routeField(4, "Out 1-2")}, .lanes = {lane({{0, 0}}, 0), std::nullopt, std::nullopt}};
    // Applies one change to a copy of the base, so each refused case differs from an accepted
    // state only in the point it names.
    auto with = [&](auto change) {
        auto spec = base;
        change(spec);
        return spec;
    };
    // Together the rows fix the accepted grammar: revision 1 with no tail, revision 5 with a tail
    // of zeros and revision 6 with its fixed tail. No route field or one is accepted and three are
    // refused; a single pan owner is refused because a valid state yields two.
    const Case cases[] = {
        {"revision 5", base, true},
        {"revision 1 ends after its trailing slot", with([](auto& s) { s.revision = 1; s.tail.clear(); }), true},
        {"revision 6", with([&](auto& s) { s.revision = 6; s.tail = revision6Tail; }), true},
        {"no route field, all lanes", with([](auto& s) {
             s.routeFields.clear();
             s.lanes = {lane({{0, 0}}, 1), lane({}, 0), lane({{0, 0}}, -1440)};
         }), true},
        {"revision 6 whose last byte is 2", with([&](auto& s) { s.revision = 6; s.tail = withByte(revision6Tail, 21, 2); }), false},
        {"revision 6 with one differing byte", with([&](auto& s) { s.revision = 6; s.tail = withByte(revision6Tail, 9, 3); }), false},
        {"revision 5 with seven zeros", with([](auto& s) { s.tail.resize(7); }), false},
        {"revision 5 with a non-zero byte", with([&](auto& s) { s.tail = withByte(s.tail, 3, 1); }), false},
        {"revision 3", with([](auto& s) { s.revision = 3; }), false},
        {"three route fields", with([](auto& s) { s.routeFields.assign(3, routeField(4, "Out 1-2")); }), false},
        {"one pan owner", with([](auto& s) { s.panOwners.resize(1); }), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reader = loaded(PTXTestSessions::session({mixerState(c.spec)}));
        const auto state = firstBlock(reader);
        const auto children = PTXMixerReader::readMixerStateChildren(reader, state);
        EXPECT_EQ(children.has_value(), c.valid);
        // A refused state is a diagnostic, not a reader fault. This holds for valid and invalid
        // cases alike, so one bad block does not mark the whole session as failed.
        EXPECT_FALSE(reader.firstFault().has_value());
        if (c.valid) {
            EXPECT_EQ(children->routeFields.size(), c.spec.routeFields.size());
            EXPECT_EQ(children->lanes.size(), 3u);
            EXPECT_EQ(children->panOwners.size(), 2u);
        } else {
            EXPECT_THAT(diagnosticsOf(reader, "mixer state"),
                        ElementsAre("Invalid PTX mixer state at byte 31: revision " + std::to_string(c.spec.revision) +
                                    ", child layout or declared boundary is unsupported."));
        }
    }
}

TEST(PTXMixerReader, PanOwnerSlots) {
    struct Case {
        const char* name;
        Bytes owner;
        // The slot numbers expected to hold a lane. An empty list means a valid owner without
        // lanes; nullopt means the owner is refused.
        std::optional<std::vector<int>> slots;
    };
    Bytes fifteenSlots = panOwner({{3, lane({}, 0)}});
    {
        // Strips the 9-byte block header, adds one more empty slot byte and wraps the payload
        // again. Appending to the finished block would leave the extra byte outside its declared
        // length, and the reader would still see a valid owner of fourteen slots.
        Bytes payload(fifteenSlots.begin() + 9, fifteenSlots.end());
        appendU8(payload, 0);
        fifteenSlots = block(2, 0x260C, payload);
    }
    // A slot is a zero byte when empty, or a 1 followed by its lane. One filled slot and seven
    // zeros make the eight slots of revision 1, so the lane is expected under key 0.
    Bytes revision1Lane = bytes({1});
    append(revision1Lane, lane({}, 0));
    append(revision1Lane, Bytes(7, std::byte{0}));
    const Case cases[] = {
        {"revision 2 with lanes in slots 3 and 13", panOwner({{3, lane({}, 10)}, {13, lane({}, 20)}}), std::vector<int>{3, 13}},
        {"revision 2 without lanes", panOwner(), std::vector<int>{}},
        {"revision 1 of eight zero bytes", block(1, 0x260C, Bytes(8, std::byte{0})), std::vector<int>{}},
        {"revision 1 with a lane", block(1, 0x260C, revision1Lane), std::vector<int>{0}},
        {"revision 1 of seven zero bytes", block(1, 0x260C, Bytes(7, std::byte{0})), std::nullopt},
        {"a fifteenth slot byte", fifteenSlots, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reader = loaded(PTXTestSessions::session({c.owner}));
        const auto lanes = PTXMixerReader::readPanOwnerLanes(reader, firstBlock(reader));
        // ASSERT rather than EXPECT, because the code below reads both optionals once it knows the
        // lanes are there. A mismatch ends the test here instead of dereferencing an empty one.
        ASSERT_EQ(lanes.has_value(), c.slots.has_value());
        if (!lanes) {
            EXPECT_THAT(diagnosticsOf(reader, "pan owner"), ElementsAre(HasSubstr("Invalid PTX pan owner at byte 31: revision")));
            continue;
        }
        std::vector<int> keys;
        // Empty slots have no entry, so the keys are just the filled slots. The comparison also
        // depends on order: 3 must come before 13.
        for (const auto& [slot, header] : *lanes) keys.push_back(slot);
        EXPECT_EQ(keys, *c.slots);
    }
}

TrackSpec audioTrack(int number, std::vector<std::pair<std::uint16_t, Bytes>> sends = {}) {
    return {.name = "Track " + std::to_string(number),
            .id = identity(number),
            .state = {.routeFields = {routeField(4, "Out 1-2")}, .lanes = {lane({{0, 0}}, 0), std::nullopt, std::nullopt}},
            .sends = std::move(sends)};
}

// A send's state has a single lane slot and a first head byte of 0, unlike the three lane slots of
// a track's own state.
Bytes sendState(std::uint16_t code, const std::string& destination) {
    return mixerState({.firstHeadByte = 0, .routeFields = {routeField(code, destination)}, .lanes = {lane({{0, 0}}, -60)}});
}

// Writes the ordinals exactly as given, without sorting or removing duplicates, so that the tests
// can build tables the reader must refuse.
std::vector<std::pair<std::uint16_t, Bytes>> sendsAt(std::vector<std::uint16_t> ordinals) {
    std::vector<std::pair<std::uint16_t, Bytes>> sends;
    for (auto ordinal : ordinals) sends.emplace_back(ordinal, sendState(7, "Echo"));
    return sends;
}

// A send table is accepted when its ordinals rise strictly and stay within 0 to 9, and when the
// bytes after it fit. Thus 0, 3 passes, while 2, 2 and 5, 3 and a lone 10 are refused. On an
// Instrument row the trailer may be missing only when all ten sends are present: ten without it
// pass, nine do not.
TEST(PTXMixerReader, SendTables) {
    auto instrument = [](std::vector<std::uint16_t> ordinals, bool trailer) {
        auto track = audioTrack(1, sendsAt(std::move(ordinals)));
        track.rowType = 0x2621;
        if (!trailer) track.sendTrailer.clear();
        return track;
    };
    auto withTrailer = [](TrackSpec track, Bytes trailer) {
        track.sendTrailer = std::move(trailer);
        return track;
    };
    struct Case {
        const char* name;
        TrackSpec track;
        // The expected number of sends. Zero is a valid empty table and must be told apart from
        // nullopt, a table that is refused.
        std::optional<std::size_t> sends;
    };
    const Case cases[] = {
        {"an empty table and the trailer", audioTrack(1), 0},
        {"two sends", audioTrack(1, sendsAt({0, 3})), 2},
        {"ten sends", audioTrack(1, sendsAt({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})), 10},
        {"trailer 01 01 0A 00", withTrailer(audioTrack(1), bytes({1, 1, 10, 0})), 0},
        {"trailer 01 02 0A 00", withTrailer(audioTrack(1), bytes({1, 2, 10, 0})), std::nullopt},
        {"ordinals 2, 2", audioTrack(1, sendsAt({2, 2})), std::nullopt},
        {"ordinals 5, 3", audioTrack(1, sendsAt({5, 3})), std::nullopt},
        {"ordinal 10", audioTrack(1, sendsAt({10})), std::nullopt},
        // Every real Instrument track stores this: count 0, then the owner's trailer.
        {"Instrument: an empty table and the trailer", instrument({}, true), 0},
        {"Instrument: two sends and the trailer", instrument({1, 4}, true), 2},
        {"Instrument: ten sends without trailer", instrument({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, false), 10},
        {"Instrument: nine sends without trailer", instrument({0, 1, 2, 3, 4, 5, 6, 7, 8}, false), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reader = loaded(mixerSession({c.track}));
        const auto registry = PTXMixerReader::singleTrackRegistry(reader);
        ASSERT_TRUE(registry);
        auto refs = PTXMixerReader::readTrackKinds(reader, *registry);
        const auto instruments = PTXMixerReader::instrumentTrackRefs(reader);
        // The two lookups cover different row types, so their results are joined and the cases
        // need not know which one finds the track. Exactly one ref is expected in total, so a
        // track returned by both would fail here.
        refs.insert(refs.end(), instruments.begin(), instruments.end());
        ASSERT_EQ(refs.size(), 1u);
        const auto sends = PTXMixerReader::readSendTable(reader, refs[0]);
        ASSERT_EQ(sends.has_value(), c.sends.has_value());
        EXPECT_FALSE(reader.firstFault().has_value());
        if (sends) {
            EXPECT_EQ(sends->size(), *c.sends);
        } else {
            // The byte offset depends on how the track before the table is laid out, so only its
            // form is matched. The rest of the message must match in full.
            EXPECT_THAT(diagnosticsOf(reader, "send table"),
                        ElementsAre(::testing::MatchesRegex(
                            "Invalid PTX send table at byte [0-9]+: count, ordinal or following owner boundary is invalid\\.")));
        }
    }
}

TEST(PTXMixerReader, InputNameAndIdentity) {
    auto track = audioTrack(3);
    track.inputName = "A 1-2";
    const auto reader = loaded(mixerSession({track}));
    const auto refs = PTXMixerReader::readTrackKinds(reader, *PTXMixerReader::singleTrackRegistry(reader));
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0].kind, "Audio");
    EXPECT_EQ(PTXMixerReader::trackIdentityKey(reader, refs[0]), "a01103005e770143");
    EXPECT_EQ(PTXMixerReader::readTrackInputName(reader, refs[0]), "A 1-2");
    // The name map must use the same key text that trackIdentityKey returns for the ref. A missing
    // key makes at() throw, which also fails the test.
    EXPECT_EQ(PTXMixerReader::readTrackNamesByIdentity(reader).at("a01103005e770143"), "Track 3");
}

struct LaneCase {
    const char* name;
    // Pairs of value and position, in that order; the decoded points have the position first.
    std::vector<std::pair<std::int16_t, std::uint32_t>> breakpoints;
    // The value in force after the last breakpoint, or over the whole lane when there is none.
    std::int16_t trailing;
};

std::vector<QRBReadPanPoint> pans(const LaneCase& c, bool surround, std::vector<std::string>* diagnostics = nullptr) {
    const auto reader = loaded(PTXTestSessions::session({lane(c.breakpoints, c.trailing)}));
    auto points = surround ? PTXMixerReader::decodeSurroundPanLane(reader, firstBlock(reader))
                           : PTXMixerReader::decodePanLane(reader, firstBlock(reader));
    // Must come after the decoding call, which is what records the messages. The caller's list is
    // replaced, not extended, so it holds the messages of this call only.
    if (diagnostics) *diagnostics = diagnosticsOf(reader, "pan lane");
    return points;
}

TEST(PTXMixerReader, VolumeAndMuteLanes) {
    const auto volume = [](const LaneCase& c) {
        const auto reader = loaded(PTXTestSessions::session({lane(c.breakpoints, c.trailing)}));
        return PTXMixerReader::decodeVolumeLane(reader, firstBlock(reader));
    };
    const auto minusInfinity = -std::numeric_limits<double>::infinity();
    // The segment that starts at one breakpoint takes its value from the next, and the last
    // segment takes the trailing value. Here position 0 gets the 0 stored with 48000, position
    // 48000 gets the trailing -60, read as -6.0, and the -1440 stored with the first breakpoint is
    // not reported.
    EXPECT_THAT(volume({"two breakpoints", {{-1440, 0}, {0, 48000}}, -60}),
                ElementsAre(PTXVolumeTransition{0, 0.0, 0}, PTXVolumeTransition{48000, -6.0, -60}));
    // The first transition is reported at 0 although the breakpoint is stored at 7. Its own value
    // 5 is ignored and the trailing 12 becomes 1.2.
    EXPECT_THAT(volume({"one breakpoint", {{5, 7}}, 12}), ElementsAre(PTXVolumeTransition{0, 1.2, 12}));
    // Exactly -1440 stands for silence and becomes minus infinity; one step above it, -1439 is an
    // ordinary level of -143.9.
    EXPECT_THAT(volume({"silence", {{0, 0}}, -1440}), ElementsAre(PTXVolumeTransition{0, minusInfinity, -1440}));
    EXPECT_THAT(volume({"the floor", {{0, 0}}, -1439}), ElementsAre(PTXVolumeTransition{0, -143.9, -1439}));

    // A volume lane needs at least one breakpoint and is refused without one. A pan lane in the
    // same condition is valid and yields its trailing value at position 0.
    const auto reader = loaded(PTXTestSessions::session({lane({}, 0)}));
    EXPECT_THAT(PTXMixerReader::decodeVolumeLane(reader, firstBlock(reader)), IsEmpty());
    EXPECT_THAT(diagnosticsOf(reader, "automation lane"),
                ElementsAre("Invalid PTX volume lane at byte 31 declares 0 breakpoints: count is outside the exact count >= 1 grammar."));
    EXPECT_FALSE(reader.firstFault().has_value());

    // Mute lanes follow the same shift: the 1 stored with position 1000 mutes from 0, and the
    // trailing 0 unmutes from 1000.
    const auto mute = loaded(PTXTestSessions::session({lane({{0, 0}, {1, 1000}}, 0)}));
    EXPECT_THAT(PTXMixerReader::decodeMuteLane(mute, firstBlock(mute)),
                ElementsAre(QRBReadMutePoint{0, true}, QRBReadMutePoint{1000, false}));
}

TEST(PTXMixerReader, PanLanesDropOnlyTheirOutOfRangePoints) {
    std::vector<std::string> diagnostics;
    // Both limits belong to the range, so -100 is kept, while 101 is one step too far and leaves
    // this lane without any point.
    EXPECT_THAT(pans({"no breakpoint, -100", {}, -100}, false), ElementsAre(QRBReadPanPoint{0, -100}));
    EXPECT_THAT(pans({"no breakpoint, 101", {}, 101}, false, &diagnostics), IsEmpty());
    EXPECT_THAT(diagnostics, ElementsAre(HasSubstr("holds the pan value 101, outside -100...100")));
    // One stray value costs its own point, not the lane.
    EXPECT_THAT(pans({"a stray breakpoint", {{0, 0}, {120, 1000}, {-30, 2000}}, 40}, false, &diagnostics),
                ElementsAre(QRBReadPanPoint{1000, -30}, QRBReadPanPoint{2000, 40}));
    EXPECT_THAT(diagnostics, ElementsAre("PTX pan lane at byte 31: the point at position 0 holds the pan value 120, outside "
                                         "-100...100; the point is dropped."));
    // Surround panner parameters keep any value and the stored first position.
    EXPECT_THAT(pans({"surround", {{0, 500}, {-300, 1000}}, 7}, true),
                ElementsAre(QRBReadPanPoint{500, -300}, QRBReadPanPoint{1000, 7}));
    EXPECT_THAT(pans({"surround without breakpoints", {}, -300}, true), ElementsAre(QRBReadPanPoint{0, -300}));
}

TEST(PTXMixerReader, TrackAutomationKeepsEveryOtherTrackWhenOneMixerStateIsBroken) {
    auto good = audioTrack(1);
    // The lane slots have fixed roles: the first is read as volume and the second as mute.
    // Swapping them would swap what the two automation reads below return.
    good.state.lanes = {lane({{0, 0}, {-60, 48000}}, 0), lane({{0, 0}, {1, 100}}, 0), std::nullopt};
    // The first pan owner feeds the first map of the pan result and the second owner feeds the
    // second. Neither lane has a breakpoint, so each gives a single point at 0.
    good.state.panOwners = {panOwner({{0, lane({}, -100)}}), panOwner({{0, lane({}, 100)}})};
    good.state.muteByte = 1;
    auto broken = audioTrack(2);
    broken.state.tail.resize(7);  // revision 5 needs eight
    const auto reader = loaded(mixerSession({good, broken}));
    const PTXMixerReader::TrackTable tracks{{"Track 1", PTXTrack{.name = "Track 1"}}, {"Track 2", PTXTrack{.name = "Track 2"}}};
    const auto volume = PTXMixerReader::readVolumeAutomation(reader, tracks);
    EXPECT_THAT(volume.at("Track 1"), ElementsAre(PTXVolumeTransition{0, -6.0, -60}, PTXVolumeTransition{48000, 0.0, 0}));
    EXPECT_FALSE(volume.contains("Track 2"));
    EXPECT_THAT(PTXMixerReader::readMuteAutomation(reader, tracks).at("Track 1"),
                ElementsAre(QRBReadMutePoint{0, true}, QRBReadMutePoint{100, false}));
    const auto pan = PTXMixerReader::readPanAutomation(reader, tracks);
    EXPECT_THAT(pan.first.at("Track 1"), ElementsAre(QRBReadPanPoint{0, -100}));
    EXPECT_THAT(pan.second.at("Track 1"), ElementsAre(QRBReadPanPoint{0, 100}));
    // Three automation reads have gone over the same session by now, yet the broken state must be
    // reported only once.
    EXPECT_THAT(diagnosticsOf(reader, "mixer state"), ElementsAre(HasSubstr("revision 5, child layout")));
    EXPECT_FALSE(reader.firstFault().has_value());
}

// MIDI track rows keep one mute lane among their blocks, in ticks; the low byte
// of a value is the state. 48 kHz and 120 bpm: 960,000 ticks are 24,000 samples.
TEST(PTXMixerReader, MIDITrackMuteAutomation) {
    const auto midi = [](int number) { return TrackSpec{.name = "MIDI " + std::to_string(number), .id = identity(number), .rowType = 0x2620}; };
    auto truncatedLane = lane({{0, 0}, {1, 960000}, {0, 1920000}, {1, 2880000}, {0, 3840000}}, 0);
    {
        // Skips the 9-byte block header, then keeps the lane's 20 head bytes and four breakpoints
        // of 6 bytes each (a 16-bit value and a 32-bit position). The head is copied unchanged
        // while the block is wrapped at its new, shorter length.
        Bytes payload(truncatedLane.begin() + 9, truncatedLane.begin() + 9 + 20 + 6 * 4);
        truncatedLane = block(1, 0x260A, payload);  // the bytes of four of its five breakpoints
    }
    const std::vector<TrackSpec> specs{midi(1), midi(2), midi(3), midi(4), midi(5)};
    const std::vector<Bytes> rows{
        midiTrackRow(specs[0], {lane({{0, 0}, {1, 960000}}, 0x0100)}),  // high byte ignored: 0x0100 is not muted
        midiTrackRow(specs[1], {lane({{1, 0}}, 1)}),                    // one breakpoint: no entry
        midiTrackRow(specs[2], {truncatedLane}),
        midiTrackRow(specs[3], {lane({{0, 0}, {1, 960000}}, 0)}),       // an Audio track in the track table
        midiTrackRow(specs[4], {}),
    };
    const auto reader = loaded(PTXTestSessions::session({countedRegistry(specs), trackRegistry(rows)}));
    PTXMixerReader::TrackTable tracks;
    for (const auto& spec : specs) tracks[spec.name] = PTXTrack{.name = spec.name, .kind = "MIDI"};
    // The kind in the track table decides whether a row's lane is used: an Instrument is read like
    // a MIDI track, while an Audio track is skipped although its row holds a usable lane.
    tracks["MIDI 3"].kind = "Instrument";
    tracks["MIDI 4"].kind = "Audio";
    const auto mutes = PTXMixerReader::readMIDITrackAutomation(reader, tracks);
    // With the two lookups below, the count proves that MIDI 2, 4 and 5 have no entry at all,
    // rather than an empty list.
    EXPECT_EQ(mutes.size(), 2u);
    EXPECT_THAT(mutes.at("MIDI 1"), ElementsAre(QRBReadMutePoint{0, true}, QRBReadMutePoint{24000, false}));
    // Four breakpoints survive but give only three points, since the value after 2880000 was
    // stored with the lost fifth one. The kept points lie at 0, 960000 and 1920000 ticks, which
    // are 0, 24000 and 48000 samples.
    EXPECT_THAT(mutes.at("MIDI 3"), ElementsAre(QRBReadMutePoint{0, true}, QRBReadMutePoint{24000, false},
                                               QRBReadMutePoint{48000, true}));
}

// A track whose timeline row is marked tick-based stores its automation in ticks.
TEST(PTXMixerReader, TickBasedTracksConvertTheirAutomation) {
    auto ticks = audioTrack(1);
    ticks.state.lanes = {lane({{0, 0}, {-60, 960000}}, 0), std::nullopt, std::nullopt};
    auto samples = audioTrack(2);
    // Both tracks store identical lanes, so the difference in the results can come only from the
    // flag in their timeline rows.
    samples.state.lanes = ticks.state.lanes;
    const auto reader = loaded(mixerSession({ticks, samples}, {timelineOwner({{"Track 1", true}, {"Track 2", false}})}));
    EXPECT_EQ(PTXMixerReader::readFlaggedTrackNames(reader), (std::set<std::string>{"Track 1"}));
    const PTXMixerReader::TrackTable tracks{{"Track 1", PTXTrack{.name = "Track 1"}}, {"Track 2", PTXTrack{.name = "Track 2"}}};
    const auto volume = PTXMixerReader::readVolumeAutomation(reader, tracks);
    // 960000 ticks become 24000 samples for the flagged track; the same stored number is already a
    // sample position for the other and stays as it is.
    EXPECT_EQ(volume.at("Track 1").back().position, 24000);
    EXPECT_EQ(volume.at("Track 2").back().position, 960000);
}

// A display-timebase record of the older sessions: a first child, 8 bytes, the
// track's comments (u32 length + text), 00 and a double, a presence byte (a
// 0x2104 block follows when it is not 0), then the state (1 samples, 2 ticks).
Bytes displayTimebaseRecord(std::string_view comments, bool withBlock, std::uint8_t state) {
    // This child takes 19 bytes: its own 9-byte header, an empty 9-byte block and one more byte.
    // With the record's header that makes the 28 bytes on which the broken-length test below bases
    // its offset, so a change here must be carried over there.
    Bytes child = block(1, 0x2037, {});
    appendU8(child, 1);
    Bytes payload = block(1, 0x203A, child);
    append(payload, bytes({0, 1, 0, 0, 0, 0, 0x24, 0}));
    PTXTestSessions::appendText(payload, comments);
    appendU8(payload, 0);
    PTXTestSessions::appendF64(payload, 0.5);
    appendU8(payload, withBlock ? 1 : 0);
    if (withBlock) append(payload, block(1, 0x2104, bytes({0, 0, 0, 0})));
    // Counted from the start of the record, the state is at byte 50 when the comments are empty
    // and no block follows the presence byte. "Drum Loop" moves it by 9 to byte 59, and the 0x2104
    // block adds 13 more bytes wherever it is present.
    appendU8(payload, state);
    append(payload, bytes({0xFE, 0xFF, 1, 0, 0, 0, 0}));
    return block(18, 0x2015, payload);
}

// Comments move the state: a reader that looks for it where an empty text would
// put it reads inside the text (Pro Tools 3's tick-based "Drum Loop" was read as
// sample-based), and a text of any length must not make it read past the record.
TEST(PTXMixerReader, TheTimebaseStateOfADisplayRecordFollowsItsComments) {
    // Longer than 255, so its length does not fit in the lowest byte of the length field and a
    // reader that used that byte alone would look in the wrong place.
    const std::string longText(300, 'Z');
    struct Case {
        const char* name;
        std::string comments;
        bool withBlock;
        std::uint8_t state;
        bool flagged;
    };
    const Case cases[] = {
        {"no comments, ticks", "", false, 2, true},
        {"no comments, samples", "", false, 1, false},
        {"comments, ticks", "Drum Loop", false, 2, true},
        {"comments, samples", "Drum Loop", false, 1, false},
        {"long comments, ticks", longText, false, 2, true},
        {"comments and the 0x2104 block, ticks", "This is the NEW bass", true, 2, true},
        {"comments and the 0x2104 block, samples", "Hi harmony parts", true, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reader = loaded(PTXTestSessions::session({displayTimebaseRecord(c.comments, c.withBlock, c.state)}));
        EXPECT_EQ(PTXMixerReader::isFlaggedTimebaseRecord(reader, firstBlock(reader)), c.flagged);
    }
    // A comments length that runs past the record reads as "not flagged", whatever lies after the record.
    for (const std::uint8_t high : {0x01, 0xFF}) {
        SCOPED_TRACE(high);
        auto broken = displayTimebaseRecord("Drum Loop", false, 2);
        // Changes the second byte of the comments length, which is stored low byte first. The 9
        // becomes 265 for 0x01, which ends beyond the 67-byte record but inside the block after
        // it, and 65289 for 0xFF, which ends beyond the data built here.
        broken[28 + 8 + 1] = std::byte{high};  // the record's header and first child are 28 bytes
        Bytes after(600, std::byte{0});
        after[300] = std::byte{2};
        const auto reader = loaded(PTXTestSessions::session({broken, block(1, 0x1000, after)}));
        EXPECT_FALSE(PTXMixerReader::isFlaggedTimebaseRecord(reader, firstBlock(reader)));
    }
}

}  // namespace
