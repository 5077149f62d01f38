// Audio events nested in audio events (a crossfade chain holds each clip's event in the
// one before it), on hand-made objects: the order they are listed in, the fades each
// keeps, a nested object too short for an event, and a chain far deeper than a call
// stack would take; and the events of the real projects read with the reads kept and
// without.
#include "VantrelSteinbergRead/CPRAudioEvents.h"
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/testsupport/CPRModelTestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// The 26 bytes every event body starts with: head byte, flags, start, length, offset.
void eventHead(CPRModelTestFile& file, double start) {
    file.w.u8(0), file.w.u8(0), file.w.f64(start), file.w.f64(480.0), file.w.f64(0.0);
}

struct Nest {
    double start = 0.0;
    std::vector<Nest> inside;
};

void writeEvent(CPRModelTestFile& file, const Nest& nest) {
    const auto event = file.open("MAudioEvent");
    eventHead(file, nest.start);
    for (const auto& inner : nest.inside) writeEvent(file, inner);
    file.w.zeros(4);
    file.close(event);
}

std::vector<CPRAudioEventModel> readAll(const CPRParsedFile& parsed, std::vector<CPRReadDiagnostic>* diagnostics = nullptr) {
    return CPRAudioEvents::readAudioEvents(parsed, 0, static_cast<std::int64_t>(parsed.data.size()), {}, diagnostics);
}

// Each event is listed before the events nested in it, those in the order they stand;
// an event that holds or is held by another is marked nested.
TEST(CPRAudioEvents, NestedEventsAreListedDepthFirst) {
    struct Case {
        const char* name;
        std::vector<Nest> events;
        std::vector<double> starts;
        std::vector<bool> nested;
    };
    const std::vector<Case> cases{
        {"one event", {{1}}, {1}, {false}},
        {"a chain of three", {{1, {{2, {{3}}}}}}, {1, 2, 3}, {true, true, true}},
        {"two inside one, the first holding one more", {{1, {{2, {{3}}}, {4}}}}, {1, 2, 3, 4}, {true, true, true, true}},
        {"a plain event, then one holding another", {{1}, {2, {{3}}}}, {1, 2, 3}, {false, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPRModelTestFile file;
        file.w.zeros(8);
        for (const auto& event : c.events) writeEvent(file, event);
        file.w.zeros(8);
        std::vector<CPRReadDiagnostic> diagnostics;
        std::vector<double> starts;
        std::vector<bool> nested;
        for (const auto& event : readAll(file.parsed(), &diagnostics)) {
            starts.push_back(event.start);
            nested.push_back(event.isNested);
        }
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(nested, c.nested);
        EXPECT_EQ(diagnostics, std::vector<CPRReadDiagnostic>{});
    }
}

// An event's fades are the fade objects outside the events nested in it, wherever they
// stand around them; a fade object inside a nested event is that event's, and one of the
// event after it that one's. The same with the file's owner index, whose fade objects of
// the whole file the searches are answered from, as without it.
TEST(CPRAudioEvents, AnEventKeepsTheFadesOutsideTheEventsNestedInIt) {
    struct Case {
        const char* name;
        bool fadeInBefore;      // the outer event's fade-in before the nested event
        bool fadeOutBehind;     // the outer event's fade-out behind it
        double outerFadeOut;    // 0: none
    };
    const Case kCases[] = {
        {"fade-in before, fade-out behind", true, true, 300.0},
        {"only a fade-in, before", true, false, 0.0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CPRModelTestFile file;
        file.w.zeros(8);
        const auto fade = [&](const char* fadeClass, double length) {
            const auto object = file.open(fadeClass);
            const auto curve = file.open("MLinearInterpolator");
            file.w.u32(2);
            file.w.f64(0.0), file.w.f64(fadeClass == std::string("MFadeIn") ? 0.0 : 1.0);
            file.w.f64(length), file.w.f64(fadeClass == std::string("MFadeIn") ? 1.0 : 0.0);
            file.close(curve);
            file.w.f64(0.5);
            file.close(object);
        };
        const auto outer = file.open("MAudioEvent");
        eventHead(file, 1.0);
        if (c.fadeInBefore) fade("MFadeIn", 100.0);
        const auto inner = file.open("MAudioEvent");
        eventHead(file, 2.0);
        fade("MFadeOut", 200.0);
        file.close(inner);
        if (c.fadeOutBehind) fade("MFadeOut", 300.0);
        file.close(outer);
        const auto next = file.open("MAudioEvent");
        eventHead(file, 3.0);
        fade("MFadeIn", 400.0);
        fade("MFadeOut", 500.0);
        file.close(next);
        file.w.zeros(8);
        const auto plain = file.parsed();
        const auto indexed = CPRParsedArchive::withOwnerIndex(plain);
        const auto events = readAll(plain);
        ASSERT_EQ(events.size(), 3u);
        ASSERT_TRUE(events[0].fadeIn);
        EXPECT_EQ(events[0].fadeIn->length, 100.0);
        EXPECT_EQ(events[0].fadeOut ? events[0].fadeOut->length : 0.0, c.outerFadeOut);
        EXPECT_FALSE(events[1].fadeIn);
        ASSERT_TRUE(events[1].fadeOut);
        EXPECT_EQ(events[1].fadeOut->length, 200.0);
        ASSERT_TRUE(events[2].fadeIn && events[2].fadeOut);
        EXPECT_EQ(events[2].fadeIn->length, 400.0);
        EXPECT_EQ(events[2].fadeOut->length, 500.0);
        EXPECT_EQ(readAll(indexed), events);
    }
}

// A nested object of the event class too short for an event is left out with what it
// holds, and named by its byte; the events around it still read.
TEST(CPRAudioEvents, ANestedObjectTooShortForAnEventIsNamed) {
    CPRModelTestFile file;
    file.w.zeros(8);
    const auto outer = file.open("MAudioEvent");
    eventHead(file, 1.0);
    const auto stub = file.open("MAudioEvent");
    file.w.zeros(10);
    file.close(stub);
    writeEvent(file, {3});
    file.close(outer);
    file.w.zeros(8);
    std::vector<CPRReadDiagnostic> diagnostics;
    std::vector<double> starts;
    for (const auto& event : readAll(file.parsed(), &diagnostics)) starts.push_back(event.start);
    EXPECT_EQ(starts, (std::vector<double>{1, 3}));
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].offset, file.bodyOf(stub));
    EXPECT_NE(diagnostics[0].message.find("at byte " + std::to_string(file.bodyOf(stub)) + " has 10 bytes"),
              std::string::npos)
        << diagnostics[0].message;
}

// A chain of 100,000 events, each nested in the one before it, reads whole: the walk
// keeps its own stack, and each level looks at its own bytes only.
TEST(CPRAudioEvents, AChainFarDeeperThanACallStackReadsWhole) {
    constexpr int kDepth = 100'000;
    CPRModelTestFile file;
    file.w.zeros(8);
    std::vector<std::int64_t> open;
    for (int k = 0; k < kDepth; ++k) {
        open.push_back(file.open("MAudioEvent"));
        eventHead(file, k);
    }
    for (auto at = open.rbegin(); at != open.rend(); ++at) {
        file.w.zeros(4);
        file.close(*at);
    }
    file.w.zeros(8);
    std::vector<CPRReadDiagnostic> diagnostics;
    const auto events = readAll(file.parsed(), &diagnostics);
    ASSERT_EQ(events.size(), static_cast<std::size_t>(kDepth));
    for (int k = 0; k < kDepth; ++k)
        if (events[static_cast<std::size_t>(k)].start != k || !events[static_cast<std::size_t>(k)].isNested) {
            ADD_FAILURE() << "event " << k << " starts at " << events[static_cast<std::size_t>(k)].start;
            break;
        }
    EXPECT_EQ(diagnostics, std::vector<CPRReadDiagnostic>{});
}

// The events of every real project's arrangement, read with the object reads kept (where an
// event takes its file's descriptor from the read of its clip's files, and a second read
// takes them from the first) and without: the same events and diagnostics, in files with
// the owner index and without.
TEST(CPRAudioEvents, EventsReadWithTheReadsKeptAreTheEventsReadWithout) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    int projects = 0;
    for (const auto& path : SharedFixtures::corpusFiles("cpr")) {
        CPRParsedFile plain;
        try {
            plain = CPRParsedArchive::parseCPRArchive(PlatformFileIO::readFile(path));
        } catch (const CPRError&) {
            continue;  // an older generation the reader refuses
        }
        const auto root = plain.arrangementRoot();
        if (!root) continue;
        SCOPED_TRACE(path.filename().string());
        ++projects;
        for (const bool indexed : {false, true}) {
            SCOPED_TRACE(indexed ? "indexed" : "plain");
            const auto parsed = indexed ? CPRParsedArchive::withOwnerIndex(plain) : plain;
            std::vector<CPRReadDiagnostic> unkept, kept, again;
            const auto read = CPRAudioEvents::readAudioEvents(parsed, root->nameEnd, root->extentEnd, {}, &unkept);
            CPRAudioEventReads reads;
            EXPECT_EQ(CPRAudioEvents::readAudioEvents(parsed, root->nameEnd, root->extentEnd, {}, &kept, &reads), read);
            EXPECT_EQ(kept, unkept);
            EXPECT_EQ(CPRAudioEvents::readAudioEvents(parsed, root->nameEnd, root->extentEnd, {}, &again, &reads), read);
            EXPECT_EQ(again, unkept);
        }
    }
    EXPECT_GT(projects, 0);
}

// Seeded: events at a few starts and lengths (zero of either sign, an infinity, NaN, which
// stacks with nothing) in any order are grouped into the stacks a table of the keys in the
// order first met gives: each stack of two or more, its events in order, the stacks by their
// first event. And the newest audible event of a stack on distinct lanes is its active take.
TEST(CPRAudioEvents, StackedEventsAreGroupedAsATableOfTheKeysFirstMetGroupsThem) {
    const double kStarts[] = {0.0, -0.0, 480.0, 960.0, std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
    const double kLengths[] = {480.0, 0.0, -0.0, 1e9, std::numeric_limits<double>::quiet_NaN()};
    const auto plain = [](const std::vector<CPRAudioEventModel>& events) {
        std::vector<std::pair<std::pair<double, double>, std::vector<std::size_t>>> keys;
        std::map<std::pair<double, double>, std::size_t> where;
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (std::isnan(events[i].start) || std::isnan(events[i].length)) continue;
            const std::pair<double, double> key{events[i].start == 0.0 ? 0.0 : events[i].start,
                                                events[i].length == 0.0 ? 0.0 : events[i].length};
            const auto [found, inserted] = where.try_emplace(key, keys.size());
            if (inserted) keys.push_back({key, {}});
            keys[found->second].second.push_back(i);
        }
        std::vector<std::vector<std::size_t>> groups;
        for (auto& [key, indices] : keys)
            if (indices.size() >= 2) groups.push_back(std::move(indices));
        return groups;
    };
    std::uint32_t seed = 99;
    const auto next = [&seed](std::uint32_t bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        std::vector<CPRAudioEventModel> events(next(30));
        const auto starts = 1 + next(std::size(kStarts));
        const auto lengths = 1 + next(std::size(kLengths));
        for (auto& event : events) {
            event.start = kStarts[next(starts)];
            event.length = kLengths[next(lengths)];
        }
        ASSERT_EQ(CPRAudioEvents::groupStackedEvents(events), plain(events));
    }
    std::vector<CPRAudioEventModel> takes(4);
    for (std::size_t i = 0; i < takes.size(); ++i) {
        takes[i].start = 480.0, takes[i].length = 960.0;
        takes[i].laneIndex = static_cast<std::int64_t>(i);
        takes[i].recordStamp = static_cast<std::int32_t>(10 - i);
    }
    takes[0].muted = true;
    takes[3].start = 0.0;
    CPRAudioEvents::markActiveTakes(takes);
    EXPECT_EQ((std::vector<bool>{takes[0].isActiveTake, takes[1].isActiveTake, takes[2].isActiveTake, takes[3].isActiveTake}),
              (std::vector<bool>{false, true, false, false}));
}

}  // namespace
