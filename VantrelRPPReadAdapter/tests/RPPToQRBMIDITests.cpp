/*
 * Checks how RPPToQRBMIDI converts the MIDI of items into sources and how it reports what went
 * wrong on the way. convertEvents is tested alone for tick scaling, ordering, grouping of
 * controllers and the fingerprint text. The other tests go through resolve, which runs
 * resolvePools over a whole project and keeps the project, sources, identifiers and report
 * together. Items with the same pool GUID share one source, while unpooled MIDI items get one
 * each, named after their position.
 */
#include "VantrelRPPReadAdapter/RPPToQRBMIDI.h"

#include "VantrelRPPReadAdapter/RPPPreflightReport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

namespace {

using ::testing::HasSubstr;

// An empty pool name makes an unpooled item. The item lasts two seconds and does not loop, which
// fixes the source length that the pool test expects.
RPPItem midiItem(std::string pool, std::vector<RPPMIDINote> notes) {
    const bool pooled = !pool.empty();
    return RPPItem{.position = 0.0,
                   .length = 2.0,
                   .loop = false,
                   .name = "clip",
                   .isMIDI = true,
                   .midi = RPPItemMIDI{.pooled = pooled, .notes = std::move(notes), .poolGUID = std::move(pool)}};
}

// The identifiers are keyed by the address of an item inside project, so the two are only of use
// together: a copy of the project would have items that no key matches.
struct Resolved {
    RPPProject project;
    std::vector<QRBMIDISource> sources;
    RPPMIDISourceIDs sourceIDs;
    RPPPreflightReport report;

    const std::string& sourceIDOf(std::size_t track, std::size_t item) const {
        // at() throws for an item without an identifier, so a missing entry fails the test instead
        // of yielding an empty name.
        return sourceIDs.at(&project.tracks.at(track).items.at(item));
    }
};

// Heap-allocated so the item addresses the identifiers are keyed by stay put.
std::unique_ptr<Resolved> resolve(std::vector<RPPTrack> tracks) {
    auto result = std::make_unique<Resolved>();
    // The tracks must be in their final place before resolvePools runs, because it records item
    // addresses. Moving them in afterwards would leave keys to other objects.
    result->project.tracks = std::move(tracks);
    // With no tempo changes given, 120 bpm holds throughout, so one second is two quarter notes.
    auto pools = RPPToQRBMIDI::resolvePools(result->project, RPPTickConverter::make({}, 120.0), result->report);
    result->sources = std::move(pools.sources);
    result->sourceIDs = std::move(pools.sourceIDs);
    return result;
}

TEST(RPPToQRBMIDITests, EventsBecomeSortedQRBEventsInQRBTicks) {
    // At 960 ticks per quarter note each source tick becomes 1000 QRB ticks, as QRB counts 960000
    // to the quarter.
    RPPItem item{.isMIDI = true, .midi = RPPItemMIDI{.ticksPerQN = 960}};
    auto& midi = item.midi.edit();
    // The later note comes first to exercise the sorting. Its length and velocity are both 0 and
    // must each be raised to 1.
    midi.notes = {{.start = 960, .length = 0, .pitch = 60, .velocity = 0, .channel = 1},
                  {.start = 0, .length = 480, .pitch = 64, .velocity = 90, .channel = 0}};
    midi.ccs = {{.tick = 960, .kind = 2, .number = 7, .value = 100}, {.tick = 0, .kind = 2, .number = 7, .value = 90},
                {.tick = 10, .kind = 1, .number = 0, .value = -8192}};
    midi.sysEx = {{.tick = 960, .bytes = {0x7E, 0x01}}};
    const auto events = RPPToQRBMIDI::convertEvents(item);
    ASSERT_EQ(events.notes.size(), 2u);
    EXPECT_EQ(events.notes[0].lengthTick, 480000);
    EXPECT_EQ(events.notes[1].tick, 960000);
    EXPECT_EQ(events.notes[1].lengthTick, 1);
    EXPECT_EQ(events.notes[1].velocity, 1);
    ASSERT_EQ(events.controllers.size(), 2u);
    // Controllers are ordered by kind before time: the kind 1 event at tick 10 comes before kind
    // 2, which starts at tick 0.
    EXPECT_EQ(events.controllers[0].ctrlType, 1);
    EXPECT_EQ(events.controllers[1].breakpoints,
              (std::vector<QRBMIDIController::Breakpoint>{{0, 90}, {960000, 100}}));
    // The stored bytes lack the SysEx frame; F0 and F7 are added around them.
    EXPECT_EQ(events.sysex[0].data, (std::vector<std::uint8_t>{0xF0, 0x7E, 0x01, 0xF7}));
    // The fingerprint is built from converted events, so ticks are already scaled and raised
    // values show as 1. A note reads tick, pitch, length, velocity, channel. A controller reads
    // kind, number, channel and then its tick=value pairs, and SysEx bytes are in hex.
    EXPECT_EQ(events.fingerprint,
              "n:0,64,480000,90,0;n:960000,60,1,1,1;c:1,0,0:10000=-8192,;c:2,7,0:0=90,960000=100,;x:960000:f07e01f7;");
    // A resolution of 0 cannot be divided by and is treated as 1, so tick 2 becomes 2 x 960000.
    const RPPItem noResolution{.midi = RPPItemMIDI{.ticksPerQN = 0, .notes = {{.start = 2}}}};
    EXPECT_EQ(RPPToQRBMIDI::convertEvents(noResolution).notes[0].tick, 1920000);
}

// Seeded controller events, in and out of order, of a few kinds, numbers and
// channels: each controller holds exactly the events of its kind, number and
// channel, in time order (ties in source order), and controllers come in the
// order of their kind, number and channel, one for each.
TEST(RPPToQRBMIDITests, ControllerEventsGroupIntoOneControllerEach) {
    std::mt19937 random(20261233);
    for (int round = 0; round < 300; ++round) {
        RPPItem item{.isMIDI = true, .midi = RPPItemMIDI{.ticksPerQN = 960}};
        const int count = static_cast<int>(random() % 40);
        std::int64_t tick = 0;
        for (int i = 0; i < count; ++i) {
            // Steps of 0 to 2 keep even rounds in time order with frequent ties. Odd rounds draw
            // ticks from 0 to 19 in no order, so times go backwards.
            tick += static_cast<std::int64_t>(random() % 3);
            item.midi.edit().ccs.push_back({.tick = round % 2 == 0 ? tick : static_cast<std::int64_t>(random() % 20),
                                            .kind = 1 + static_cast<std::int64_t>(random() % 2),
                                            .number = static_cast<std::int64_t>(random() % 3),
                                            .value = static_cast<std::int64_t>(random() % 128),
                                            .channel = static_cast<std::int64_t>(random() % 2)});
        }
        // These rounds arrive already grouped by controller and in time order within each, a
        // layout the other rounds hardly ever produce.
        if (round % 4 == 1) {
            auto& ccs = item.midi.edit().ccs;
            std::stable_sort(ccs.begin(), ccs.end(), [](const RPPMIDICC& a, const RPPMIDICC& b) {
                return std::tie(a.kind, a.number, a.channel, a.tick, a.value) <
                       std::tie(b.kind, b.number, b.channel, b.tick, b.value);
            });
        }
        // The map's key order is the expected controller order: kind, then number, then channel.
        std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, std::vector<RPPMIDICC>> byController;
        for (const auto& cc : item.midi.get().ccs) byController[{cc.kind, cc.number, cc.channel}].push_back(cc);
        const auto events = RPPToQRBMIDI::convertEvents(item);
        ASSERT_EQ(events.controllers.size(), byController.size());
        std::size_t k = 0;
        for (auto& [key, ccs] : byController) {
            // Events of one controller at the same tick are expected in order of value: values 5
            // and 3 at one tick come out as 3, 5.
            std::stable_sort(ccs.begin(), ccs.end(), [](const RPPMIDICC& a, const RPPMIDICC& b) {
                return std::tie(a.tick, a.value) < std::tie(b.tick, b.value);
            });
            std::vector<QRBMIDIController::Breakpoint> want;
            for (const auto& cc : ccs) want.push_back({cc.tick * 1000, cc.value});
            const auto& controller = events.controllers[k++];
            EXPECT_EQ(std::tie(controller.ctrlType, controller.ctrlNum, controller.channel), key);
            EXPECT_EQ(controller.breakpoints, want);
        }
    }
}

TEST(RPPToQRBMIDITests, PooledItemsShareOneSourceAndDisagreementsBlock) {
    const std::vector<RPPMIDINote> notes{{.start = 0, .length = 960, .pitch = 60, .velocity = 100}};
    const std::vector<RPPMIDINote> other{{.start = 0, .length = 960, .pitch = 62, .velocity = 100}};
    auto same = resolve({RPPTrack{.name = "A", .items = {midiItem("{ab-1}", notes)}},
                         RPPTrack{.name = "B", .items = {midiItem("{AB-1}", notes)}}});
    ASSERT_EQ(same->sources.size(), 1u);
    // GUIDs that differ only in letter case name the same pool. The identifier uses the upper-case
    // form, while the provenance keeps the first item's spelling.
    EXPECT_EQ(same->sources[0].id, "rpp-pool-{AB-1}");
    EXPECT_EQ(same->sources[0].provenance.at("rppPoolGUID"), "{ab-1}");
    EXPECT_EQ(same->sources[0].lengthTick, 3840000);  // two seconds at 120 bpm, the item does not loop
    EXPECT_EQ(same->sourceIDOf(0, 0), "rpp-pool-{AB-1}");
    EXPECT_EQ(same->sourceIDOf(1, 0), "rpp-pool-{AB-1}");
    EXPECT_TRUE(same->report.entries.empty());

    auto conflict = resolve({RPPTrack{.name = "A", .items = {midiItem("{P}", notes)}},
                             RPPTrack{.name = "B", .items = {midiItem("{P}", other)}}});
    // On a conflict the first item's notes are kept, pitch 60 from track A, and the source is
    // marked as well as reported.
    EXPECT_EQ(conflict->sources[0].notes[0].pitch, 60);
    EXPECT_EQ(conflict->sources[0].provenance.at("payloadConflict"), "true");
    ASSERT_EQ(conflict->report.entries.size(), 1u);
    EXPECT_EQ(conflict->report.entries[0].description(),
              "[MIDI pool conflict] track 'B' / clip 'clip' @ 00:00:00: POOLEDEVTS {P} has conflicting payload owners "
              "('A' and 'B'). The shared source is ambiguous; repair the pool in Reaper.");
    // resolvePools itself only records the conflict; this call is what turns the entry into an
    // exception.
    EXPECT_THROW(conflict->report.throwIfMIDIPoolIdentityAmbiguous(), RPPMIDIPoolIdentityError);

    // No item of the pool has any events, so there is nothing to compare. The pool is reported
    // once, not once for each item.
    auto ownerless = resolve({RPPTrack{.items = {midiItem("{E}", {}), midiItem("{E}", {})}}});
    ASSERT_EQ(ownerless->report.entries.size(), 1u);
    EXPECT_EQ(ownerless->report.entries[0].message, "POOLEDEVTS {E} has no item carrying its event payload.");
}

TEST(RPPToQRBMIDITests, UnpooledItemsAreNumberedByTrackAndItemPosition) {
    std::vector<RPPTrack> tracks(3);
    // Both numbers in the identifier count from 1, and items without MIDI count too: the fifth
    // item of the third track gives 000003-000005.
    tracks[2].items = {RPPItem{}, RPPItem{}, RPPItem{}, RPPItem{}, midiItem("", {})};
    auto resolved = resolve(tracks);
    ASSERT_EQ(resolved->sources.size(), 1u);
    EXPECT_EQ(resolved->sources[0].id, "rpp-midi-000003-000005");
    EXPECT_EQ(resolved->sourceIDOf(2, 4), "rpp-midi-000003-000005");
    EXPECT_EQ(resolved->sourceIDs.size(), 1u);  // only MIDI items get an identifier
}

TEST(RPPToQRBMIDITests, DroppedSysExAndMetaEventsAreReportedApart) {
    auto withSysEx = midiItem("", {});
    // Two separate sources dropped 2 and 3 events; the report adds them up into a single entry of
    // 5.
    withSysEx.midi.edit().droppedSysExCount = 2;
    auto more = midiItem("", {});
    more.midi.edit().droppedSysExCount = 3;
    auto withMeta = midiItem("", {});
    withMeta.midi.edit().metaEvents = {{.tick = 0, .bytes = {0xFF, 0x03, 'B', 'A', 'S', 'S'}},
                                       {.tick = 10, .bytes = {0xFF, 0x01}}};
    auto resolved = resolve({RPPTrack{.items = {withSysEx, more}}, RPPTrack{.items = {withMeta}}});
    ASSERT_EQ(resolved->report.entries.size(), 2u);
    EXPECT_EQ(resolved->report.entries[0].category, "MIDI SysEx");
    EXPECT_THAT(resolved->report.entries[0].message, ::testing::StartsWith("5 SysEx event(s) used an unverified"));
    // Meta events are well-formed; they are not counted as dropped SysEx.
    EXPECT_EQ(resolved->report.entries[1].category, "MIDI meta events");
    EXPECT_THAT(resolved->report.entries[1].message, ::testing::StartsWith("2 MIDI meta event(s)"));
}

// Notes the source leaves open (a note-on of a key already sounding, or begun
// in the same instant, no note-off before the source ends) are ended or joined
// by the reader; the report says so for the source, naming its track and clip,
// once for a pool however many items play it.
TEST(RPPToQRBMIDITests, NotesEndedByTheReaderAreReportedForTheirSource) {
    struct Case {
        const char* name;
        std::int64_t retriggered;
        std::int64_t unended;
        std::int64_t doubled;
        // Fragments that the message must contain. An empty list means that no entry may appear at
        // all.
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {"nothing ended", 0, 0, 0, {}},
        {"a key began again", 2, 0, 0, {"2 note(s) were still sounding when their key (pitch and channel) began again"}},
        {"no note-off", 0, 3, 0, {"3 note(s) have no note-off before the MIDI source ends"}},
        {"a key begun twice in one instant", 0, 0, 4,
         {"4 note-on(s) began a key (pitch and channel) already begun in the same instant"}},
        {"all", 1, 1, 1, {"1 note(s) were still sounding", "1 note(s) have no note-off", "1 note-on(s) began a key"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto item = midiItem("{P}", {{.start = 0, .length = 960, .pitch = 60, .velocity = 100}});
        item.name = "Riff";
        item.position = 4.0;
        item.midi.edit().retriggeredNoteCount = c.retriggered;
        item.midi.edit().unendedNoteCount = c.unended;
        item.midi.edit().doubledNoteCount = c.doubled;
        // The same pooled item is placed twice. The counts must stay as given, 2 and not 4,
        // because they belong to the shared source.
        auto resolved = resolve({RPPTrack{.name = "Keys", .items = {item, item}}});
        if (c.says.empty()) {
            EXPECT_TRUE(resolved->report.entries.empty());
            continue;
        }
        // The last case sets all three counts and still gets one entry, with each count in the
        // same message.
        ASSERT_EQ(resolved->report.entries.size(), 1u);
        const auto& entry = resolved->report.entries[0];
        EXPECT_EQ(entry.severity, DiagnosticSeverity::warning);
        EXPECT_EQ(entry.category, "MIDI notes");
        EXPECT_EQ(entry.track, "Keys");
        EXPECT_EQ(entry.clip, "Riff");
        EXPECT_EQ(entry.position, 4.0);
        for (const auto& text : c.says) EXPECT_THAT(entry.message, HasSubstr(text));
    }
}

}  // namespace
