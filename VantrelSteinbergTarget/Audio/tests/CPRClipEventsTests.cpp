/*
 * Checks the audio event record in its byte layout: the clip window test, the template, the search
 * for the last name wire, building a record, its snap point and its free slot, and two ways of
 * editing it. The first tests compare fixed byte offsets, so a change in the layout shows up as a
 * moved offset. The edit tests hold no expected bytes. They run a plain route and a quicker one on
 * the same events and demand equal bytes, and for editEvent equal error text too. Those events
 * come from eventsToEdit, which mixes built records, damaged ones and events cut from real
 * projects.
 */
#include "VantrelSteinbergTarget/Audio/CPRClipEvents.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// Turns the outcome of the window check into text, so that a pass and a refusal fit in one table.
// The path has folders, while the expected messages name just Take 1.wav, so the check must strip
// a Windows path on whatever platform the test runs.
std::string windowMessage(std::int64_t duration, std::int64_t offset, std::int64_t media, double rate) {
    try {
        CPRClipEvents::checkClipWindow("D:\\Audio\\Take 1.wav", duration, offset, media, rate);
    } catch (const CPRError& error) {
        return error.what();
    }
    return "(passes)";
}

// The order of the checks matters when several fail at once: the negative offset wins over the
// zero duration, and the duration is judged before the overrun.
TEST(CPRClipWindow, WindowsTheMediaCannotPlayAreRefusedInOrder) {
    struct Case {
        const char* name;
        std::int64_t duration, offset, media;
        std::string expected;
    };
    // Times are samples over 48000, so -24000 prints as -0.500s. The one-sample overrun is 912001
    // + 48000 = 960001 against 960000: it is refused although both times round to 20.000s, which
    // shows that the comparison is made in samples. In the huge case a plain INT64_MAX + 10 would
    // overflow. Its expected .156 is double rounding: the exact fraction is about .163, but
    // doubles of that size step by 1/32 s, and the nearest step is .15625.
    const std::vector<Case> cases = {
        {"negative offset", 48000, -24000, 960000,
         "clip source offset is negative: the clip on Take 1.wav starts -0.500s (-24000 samples) into the media"},
        {"negative offset reported before a bad duration", 0, -24000, 960000,
         "clip source offset is negative: the clip on Take 1.wav starts -0.500s (-24000 samples) into the media"},
        {"zero duration", 0, 0, 960000,
         "clip duration is not positive: the clip on Take 1.wav at source offset 0.000s is 0 samples long"},
        {"negative duration", -5, 48000, 960000,
         "clip duration is not positive: the clip on Take 1.wav at source offset 1.000s is -5 samples long"},
        {"overrun by one second", 960000, 48000, 960000,
         "clip window overruns the media: source_in+duration = 21.000s but Take 1.wav is only 20.000s"},
        {"overrun by one sample", 912001, 48000, 960000,
         "clip window overruns the media: source_in+duration = 20.000s but Take 1.wav is only 20.000s"},
        {"window ends at the media's end", 912000, 48000, 960000, "(passes)"},
        {"huge window does not overflow", INT64_MAX, 10, 960000,
         "clip window overruns the media: source_in+duration = 192153584101141.156s but Take 1.wav is only 20.000s"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(windowMessage(test.duration, test.offset, test.media, 48000.0), test.expected);
    }
}

// Pins the template's offsets, which the built records below share up to the name wire. The sizes
// add up as 8 header + 54 head + 22 wire + 14 tail = 98.
TEST(CPRClipEventTemplate, TemplateSplitsAroundItsNameWire) {
    const auto& whole = CPRClipEvents::audioEventTemplate();
    ASSERT_EQ(whole.size(), 98U);
    EXPECT_EQ(readUInt32BE(whole, 0), 0x80000527U);
    // The size word leaves out the class word and itself: 98 - 8 = 90.
    EXPECT_EQ(readUInt32BE(whole, 4), 90U);
    EXPECT_EQ(readFloat64BE(whole, 10), 39840.0);
    EXPECT_EQ(readUInt32BE(whole, 34), 1419U);
    // The wire's length word counts the name, its zero byte and the three bytes EF BB BF. With 18
    // the wire ends at 62 + 4 + 18 = 84, where the tail starts.
    EXPECT_EQ(readUInt32BE(whole, 62), 18U);
    EXPECT_EQ(readFloat32BE(whole, 88), 1.0f);
    EXPECT_EQ(CPRClipEvents::locateLastNameWire(whole), 62);
    // The split drops the 8-byte header as well as the old name wire, since both differ from
    // record to record. The head is bytes 8 to 62 and the tail bytes 84 to 98.
    const auto [head, tail] = CPRClipEvents::splitEventTemplate();
    EXPECT_EQ(head.size(), 54U);
    EXPECT_EQ(tail.size(), 14U);
    EXPECT_EQ(std::vector<std::byte>(whole.begin() + 8, whole.begin() + 62), head);
    EXPECT_EQ(std::vector<std::byte>(whole.begin() + 84, whole.end()), tail);
}

// A wire is found from its end: the search looks for the terminator 00 EF BB BF and then for a
// length word in front of it that counts exactly up to its end.
TEST(CPRClipEventTemplate, LastNameWireIsFoundFromTheLastTerminator) {
    using CPRClipEvents::locateLastNameWire;
    const auto wire = [](std::string_view name) { return CPRClipEvents::makeNameWire(name); };
    const auto joined = [](std::initializer_list<std::vector<std::byte>> parts) {
        std::vector<std::byte> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // Filler that can be neither part of a terminator nor a fitting length word, as 0x11111111 is
    // far larger than these blocks.
    const std::vector<std::byte> pad(10, std::byte{0x11});
    // The wire of "first" takes 4 + 5 + 4 = 13 bytes, so the second wire starts at 10 + 13 + 10 =
    // 33.
    EXPECT_EQ(locateLastNameWire(joined({pad, wire("first"), pad, wire("second")})), 10 + 13 + 10);
    // An empty name still makes a wire of 8 bytes, a length word of 4 followed by the terminator,
    // and must be found like the others.
    EXPECT_EQ(locateLastNameWire(joined({pad, wire("")})), 10);
    // The length word at byte 0 is never tried.
    EXPECT_EQ(locateLastNameWire(wire("name")), -1);
    // A terminator at byte 5 cannot have a length word in front of it.
    std::vector<std::byte> early(12, std::byte{0x11});
    early[5] = std::byte{0x00}, early[6] = std::byte{0xEF}, early[7] = std::byte{0xBB}, early[8] = std::byte{0xBF};
    EXPECT_EQ(locateLastNameWire(early), -1);
    EXPECT_EQ(locateLastNameWire(pad), -1);
    // From a terminator given, the wire that ends there: the first one's, not the last.
    const auto two = joined({pad, wire("first"), pad, wire("second")});
    // The second argument is where the terminator starts, not where the wire ends: 10 + 4 length
    // bytes + 5 letters = 19.
    EXPECT_EQ(CPRClipEvents::nameWireBefore(two, 10 + 9), 10);
    EXPECT_EQ(CPRClipEvents::nameWireBefore(two, 10 + 13 + 10 + 10), 10 + 13 + 10);
    EXPECT_EQ(CPRClipEvents::nameWireBefore(two, 10 + 8), -1);  // no word counts up to a byte inside a name
}

// A class table that knows one class, which is enough to build a reuse record. The position is the
// class's place in the archive; the record stores it less 232.
CPRClasses classesWithEvent(std::int64_t position) {
    CPRClasses classes;
    classes.declaredBefore["MAudioEvent"] = position;
    return classes;
}

// Builds whole records and reads every field back at its fixed offset. What follows the name wire
// is reached through the wire's size, because the name's length moves it.
TEST(CPRClipEventRecord, ReuseRecordCarriesTimesReferenceUseCountNameAndGain) {
    struct Case {
        const char* name;
        std::optional<std::string> displayName;
        double gainDb;
        std::string expectedName;
    };
    // Without a display name the clip name goes into the wire. The non-ASCII name is UTF-8 and its
    // length counts bytes, not letters. Its literal is split before the "e" because a hex escape
    // would otherwise take that letter in as another digit.
    for (const auto& test : {Case{"clip name", std::nullopt, 0.0, "Kick"},
                             Case{"display name, -6 dB", std::string("Kick (take 2)"), -6.0, "Kick (take 2)"},
                             Case{"non-ASCII, +3 dB", std::string("Gr\xC3\xBC\xC3\x9F" "e"), 3.0, "Gr\xC3\xBC\xC3\x9F" "e"}}) {
        SCOPED_TRACE(test.name);
        const auto record = CPRClipEvents::buildAudioEventRecord(classesWithEvent(5000), "Kick", 0x1234, 96000.0,
                                                                 48000.0, 1200.0, test.gainDb, test.displayName, 3);
        const auto wireBytes = CPRClipEvents::makeNameWire(test.expectedName);
        const std::size_t wireSize = wireBytes.size();
        // For "Kick" the wire is 4 + 4 + 4 = 12 bytes, so the record has 88.
        ASSERT_EQ(record.size(), 8 + 54 + wireSize + 14);
        // The high bit marks a reference to a class declared earlier: 5000 - 232 = 4768 in the low
        // bits.
        EXPECT_EQ(readUInt32BE(record, 0), 0x80000000U | (5000 - 232));
        EXPECT_EQ(readUInt32BE(record, 4), record.size() - 8);
        EXPECT_EQ(readUInt16BE(record, 8), 0);
        EXPECT_EQ(readFloat64BE(record, 10), 96000.0);
        EXPECT_EQ(readFloat64BE(record, 18), 48000.0);
        EXPECT_EQ(readFloat64BE(record, 26), 1200.0);
        EXPECT_EQ(readUInt32BE(record, 34), 0x1234U);
        EXPECT_EQ(readUInt32BE(record, 38), 0U);  // attribute records
        EXPECT_EQ(readUInt32BE(record, 42), 3U);  // use count
        EXPECT_EQ(readUInt64BE(record, 46), 0U);  // fade slots
        EXPECT_EQ(readUInt64BE(record, 54), 0U);  // snap point
        EXPECT_EQ(std::vector<std::byte>(record.begin() + 62, record.begin() + 62 + wireSize), wireBytes);
        EXPECT_EQ(CPRClipEvents::locateLastNameWire(record), 62);
        // Gain is stored as a linear factor in a 32-bit float, 4 bytes into the tail: 0 dB gives
        // 1.0, -6 dB about 0.501 and +3 dB about 1.413.
        EXPECT_FLOAT_EQ(readFloat32BE(record, 62 + wireSize + 4), static_cast<float>(std::pow(10.0, test.gainDb / 20.0)));
        EXPECT_TRUE(CPRClipEvents::clipEventSlotIsFree(record, "reuse", true));
    }
    // A reuse record names its class by reference, so a table without MAudioEvent must end in an
    // error that names the class.
    try {
        CPRClipEvents::buildAudioEventRecord(CPRClasses{}, "Kick", 1, 0, 1, 0, 0, std::nullopt, 1);
        ADD_FAILURE() << "no error";
    } catch (const CPRError& error) {
        EXPECT_STREQ(error.what(), "class resolution: required class 'MAudioEvent' is not declared");
    }
}

// The snap point is the double in the 8 bytes before the last name wire, here 62 - 8 = 54. It is
// located through the wire, so a block without a usable wire has to be refused.
TEST(CPRClipEventRecord, SnapPointIsWrittenInFrontOfTheLastNameWire) {
    auto record = CPRClipEvents::buildAudioEventRecord(classesWithEvent(5000), "A", 1, 0, 10, 0, 0, std::nullopt, 1);
    // The two numbers are added, 1000.5 + 24.25 = 1024.75. With the flag set, as in the next call,
    // zero is written whatever they are.
    CPRClipEvents::writeEventSnapPoint(record, 1000.5, 24.25, false);
    EXPECT_EQ(readFloat64BE(record, 54), 1024.75);
    CPRClipEvents::writeEventSnapPoint(record, 1000.5, 24.25, true);
    EXPECT_EQ(readFloat64BE(record, 54), 0.0);
    // Puts a nonzero value back, so that the clearing below has something to clear.
    CPRClipEvents::writeEventSnapPoint(record, 7.0, 0.0, false);
    // The wire the clearing returns is the one a search of the cleared event finds (the
    // crossfade members take it from there instead of searching again).
    EXPECT_EQ(CPRClipEvents::clearEventSnapPoint(record), 62);
    EXPECT_EQ(CPRClipEvents::locateLastNameWire(record), 62);
    EXPECT_EQ(readFloat64BE(record, 54), 0.0);

    struct Case {
        const char* name;
        std::vector<std::byte> block;
        std::string message;
    };
    std::vector<std::byte> noWire(40, std::byte{0x22});
    // The wire is sound but starts at byte 0, which leaves no room for the 8 bytes of the snap
    // point in front of it.
    std::vector<std::byte> shortBlock = CPRClipEvents::makeNameWire("ab");  // terminator at 6
    std::vector<std::byte> unmatched(30, std::byte{0x22});
    // A terminator at 20 with filler before it: 0x22222222 read as a length never counts up to it.
    // This gives the slot message, not the one for a missing terminator.
    unmatched[20] = std::byte{0x00}, unmatched[21] = std::byte{0xEF}, unmatched[22] = std::byte{0xBB}, unmatched[23] = std::byte{0xBF};
    for (const auto& test : {Case{"no terminator", noWire, "event Snap Point name anchor missing"},
                             Case{"terminator too early", shortBlock, "event Snap Point slot missing"},
                             Case{"no length word", unmatched, "event Snap Point slot missing"}}) {
        SCOPED_TRACE(test.name);
        auto block = test.block;
        try {
            CPRClipEvents::writeEventSnapPoint(block, 1, 2, false);
            ADD_FAILURE() << "no error";
        } catch (const CPRError& error) {
            EXPECT_EQ(error.what(), test.message);
        }
        // A refused write must leave the block as it was, and clearing must refuse the same
        // blocks.
        EXPECT_EQ(block, test.block);
        EXPECT_THROW(CPRClipEvents::clearEventSnapPoint(block), CPRError);
    }
}

// The slot is free when the record count at 38 is zero and, if the caller asks, the fade-in word
// at 46 is zero too. Blocks too short or without a name wire answer false and do not throw.
TEST(CPRClipEventRecord, SlotIsFreeOnlyWithoutRecordsAndWithAnEmptyFadeIn) {
    const auto fresh = CPRClipEvents::buildAudioEventRecord(classesWithEvent(5000), "A", 1, 0, 10, 0, 0, std::nullopt, 1);
    auto withRecord = fresh;
    writeUInt32BE(withRecord, 38, 1);
    auto withFadeIn = fresh;
    writeUInt32BE(withFadeIn, 46, 0x80000010);
    struct Case {
        const char* name;
        std::vector<std::byte> block;
        bool checkFadeIn;
        bool expected;
    };
    for (const auto& test : {Case{"fresh", fresh, true, true}, Case{"record present", withRecord, false, false},
                             Case{"fade-in present, asked", withFadeIn, true, false},
                             Case{"fade-in present, not asked", withFadeIn, false, true},
                             Case{"three bytes", std::vector<std::byte>(3), false, false},
                             Case{"no wire", std::vector<std::byte>(64), false, false}}) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(CPRClipEvents::clipEventSlotIsFree(test.block, "reuse", test.checkFadeIn), test.expected);
    }
    // A declaration block without a PAudioClip declaration answers false instead of failing.
    auto declaring = fresh;
    // 0xFFFFFFFF in place of the class word marks an inline class declaration.
    writeUInt32BE(declaring, 0, 0xFFFFFFFF);
    EXPECT_FALSE(CPRClipEvents::clipEventSlotIsFree(declaring, "decl", false));
}

}  // namespace

namespace {

using EventBytes = std::vector<std::byte>;

// What an edit of the event gives without the walk editEvent hands its editor: the event's
// object looked for on its own, then an editor that walks the event for the edit.
std::string editedByWalkingEditor(EventBytes& block, const std::function<void(CPRSplice::Editor&)>& edits) {
    // The reference route for the edit tests. The returned text is the error, or empty when the
    // edit went through.
    try {
        std::vector<CPRObjectIndex::ClassWord> words;
        // An event that opens with a class word does not spell out its class, so the walk has to
        // be told what the word at byte 0 stands for. One that opens with a marker declares the
        // class itself and needs no entry.
        if (!CPRObjectIndex::isMarkerAt(block, 0)) words.push_back({0, "MAudioEvent"});
        if (!CPRObjectIndex::startsObject(block, 0, {.origin = kCPRWriterArchiveBase,
                                                     .classWords = std::span<const CPRObjectIndex::ClassWord>(words)}))
            return "clip block holds no whole event object at its start";
        CPRSplice::Editor editor(std::move(block), {.origin = kCPRWriterArchiveBase, .classWords = std::move(words)});
        // The editor took the bytes by move, so they must be taken back on the error path as well.
        // Otherwise block would be left moved-from, and the caller could not compare what a failed
        // edit leaves behind.
        try {
            edits(editor);
        } catch (const CPRError& error) {
            block = std::move(editor).take();
            return error.what();
        }
        block = std::move(editor).take();
    } catch (const CPRError& error) {
        return error.what();
    }
    return "";
}

std::string editedByEditEvent(EventBytes& block, const std::function<void(CPRSplice::Editor&)>& edits) {
    try {
        CPRClipEvents::editEvent(block, edits);
    } catch (const CPRError& error) {
        return error.what();
    }
    return "";
}

// The first dozen clip events of two projects Cubase saved (one declaring the clip
// classes inline, one naming them by class words with a new medium's whole PAudioClip),
// our reuse record as it is and declaring its class, and events no editor may take.
std::vector<std::pair<std::string, EventBytes>> eventsToEdit() {
    const CPRClasses classes{.declaredBefore = {{"MAudioEvent", 1000}}};
    const EventBytes reuse = CPRClipEvents::buildAudioEventRecord(classes, "Plain", 4242, 0.0, 48000.0, 0.0, 0.0, std::nullopt, 2);
    // Builds the inline form by hand: marker, length 12 (11 letters and a zero), the name and two
    // more bytes, 22 in all. From there on it equals the reuse record without its 4-byte class
    // word, so the size word lies at 22 and the body at 26.
    EventBytes declaring = {std::byte{0xFF}, std::byte{0xFF}, std::byte{0xFF}, std::byte{0xFF}};
    const auto length = bytesUInt32BE(12);
    declaring.insert(declaring.end(), length.begin(), length.end());
    for (const char c : std::string_view("MAudioEvent")) declaring.push_back(static_cast<std::byte>(c));
    declaring.insert(declaring.end(), {std::byte{0}, std::byte{0}, std::byte{5}});
    declaring.insert(declaring.end(), reuse.begin() + 4, reuse.end());
    EventBytes cut = reuse;
    // The size word is left alone, so it now claims 3 bytes more than there are.
    cut.resize(cut.size() - 3);
    EventBytes badDeclaration = declaring;
    // Changes the low byte of the name length from 12 to 127. The name would then end at 8 + 127 =
    // 135, past the 107 bytes of the block.
    badDeclaration[7] = std::byte{0x7F};
    std::vector<std::pair<std::string, EventBytes>> events{{"reuse record", reuse},
                                                           {"reuse record declaring its class", declaring},
                                                           {"event cut short of its size", cut},
                                                           {"declaration whose name runs past the block", badDeclaration},
                                                           {"no bytes", {}}};
    for (const char* name : {"takahito-ogata-20220306D_Zip-A-Dee-Doo-Dah__Zip-A-Dee-Doo-Dah@512175c.cpr",
                             "tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr"}) {
        const EventBytes project = CPRTestProjects::readRealProject(name);
        const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
        int kept = 0;
        for (const auto& owner : parsed.ownersOfClass("MAudioEvent", 0, static_cast<std::int64_t>(project.size()))) {
            // Steps back from the body to the event's first byte: 8 for class word and size, or 26
            // for the inline declaration and size.
            const std::int64_t start = owner.bodyStart - (owner.declaredInline ? 26 : 8);
            events.emplace_back(std::string(name) + " event at " + std::to_string(start),
                                EventBytes(project.begin() + start, project.begin() + owner.bodyStart + owner.bodySize));
            // The tests below edit at every byte position of each event, so their running time
            // grows with the number of events kept here.
            if (++kept == 12) break;
        }
    }
    return events;
}

}  // namespace

// editEvent hands its editor the walk that found the event's object, for the first edit to
// find the objects around it in: every event, edited at every position (an insertion, a
// word grown to two, an insertion followed by a second edit behind it), comes out as an
// editor walking the event itself makes it, or is refused with the same error.
TEST(CPRClipEventEdit, EditsComeOutAsAnEditorWalkingTheEventMakesThem) {
    const EventBytes word(4, std::byte{0});
    const EventBytes twoWords(8, std::byte{0x11});
    int edited = 0;
    for (const auto& [what, event] : eventsToEdit()) {
        SCOPED_TRACE(what);
        const auto n = static_cast<std::int64_t>(event.size());
        // The end position n is included, so appending right behind the event is tried as well.
        for (std::int64_t at = 0; at <= n; ++at) {
            // Near the end fewer than 4 bytes are left, so the grown word replaces just what
            // remains, and nothing at n itself.
            const std::vector<std::pair<const char*, std::function<void(CPRSplice::Editor&)>>> edits = {
                {"insertion", [&](CPRSplice::Editor& editor) { editor.replace(at, 0, word); }},
                {"word grown", [&](CPRSplice::Editor& editor) { editor.replace(at, std::min<std::int64_t>(4, n - at), twoWords); }},
                {"two edits", [&](CPRSplice::Editor& editor) {
                     editor.replace(at, 0, word);
                     editor.replace(n, 0, twoWords);
                 }}};
            for (const auto& [kind, edit] : edits) {
                SCOPED_TRACE(std::string(kind) + " at " + std::to_string(at));
                EventBytes plain = event;
                EventBytes fast = event;
                const auto plainError = editedByWalkingEditor(plain, edit);
                EXPECT_EQ(editedByEditEvent(fast, edit), plainError);
                // Compared after a refusal too: both routes must leave the same bytes behind when
                // they fail.
                EXPECT_EQ(fast, plain);
                if (plainError.empty()) ++edited;
            }
        }
    }
    // Equal refusals would satisfy the comparisons above, so at least one edit has to succeed for
    // the test to mean anything.
    EXPECT_GT(edited, 0);
}

// An edit made without the editor comes out as editEvent makes it, or is left to
// editEvent with the block untouched: every event, edited at every position by an
// insertion, by a word grown to two (a marker among them) and by a word taken out. Our
// own events, which declare nothing, take it inside their content (the events of the
// saved projects hold objects of their own, which an edit of theirs must grow).
TEST(CPRClipEventEdit, AnEditOfALoneEventComesOutAsEditEventMakesIt) {
    const auto events = eventsToEdit();
    const EventBytes word(4, std::byte{0});
    const EventBytes markerWords = {std::byte{0xFF}, std::byte{0xFF}, std::byte{0xFF}, std::byte{0xFF},
                                    std::byte{0},    std::byte{0},    std::byte{0},    std::byte{9}};
    std::map<std::string, int> taken;
    for (const auto& [what, event] : events) {
        SCOPED_TRACE(what);
        const auto n = static_cast<std::int64_t>(event.size());
        for (std::int64_t at = 0; at <= n; ++at) {
            const std::int64_t rest = n - at;
            // A null replacement stands for taking the bytes out and becomes an empty span below.
            const std::vector<std::tuple<const char*, std::int64_t, const EventBytes*>> edits = {
                {"insertion", 0, &word},
                {"word grown", std::min<std::int64_t>(4, rest), &markerWords},
                {"word taken out", std::min<std::int64_t>(4, rest), nullptr}};
            for (const auto& [kind, cut, replacement] : edits) {
                SCOPED_TRACE(std::string(kind) + " at " + std::to_string(at));
                const std::int64_t oldLength = cut;  // a lambda below takes it
                const std::span<const std::byte> bytes = replacement ? std::span<const std::byte>(*replacement)
                                                                     : std::span<const std::byte>();
                EventBytes fast = event;
                // False means the shortcut declined. That is allowed anywhere, provided the block
                // is unchanged, because the caller then goes on to editEvent with it.
                if (!CPRClipEvents::replaceInLoneEvent(fast, at, oldLength, bytes)) {
                    EXPECT_EQ(fast, event);
                    continue;
                }
                ++taken[what];
                EventBytes edited = event;
                // Where the shortcut took the edit, editEvent must accept it as well. A shortcut
                // that takes an edit editEvent refuses fails here.
                EXPECT_EQ(editedByEditEvent(edited, [&](CPRSplice::Editor& editor) { editor.replace(at, oldLength, bytes); }), "");
                EXPECT_EQ(fast, edited);
            }
        }
    }
    // Declining everything would pass the loop, so both of our sound records must have been taken
    // at least once. An event never taken has no entry in the map and reads as 0.
    EXPECT_GT(taken["reuse record"], 0);
    EXPECT_GT(taken["reuse record declaring its class"], 0);
}
