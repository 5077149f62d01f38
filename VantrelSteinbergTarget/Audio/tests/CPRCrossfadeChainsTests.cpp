// The chain writer on small reuse records: where the members land, what the head's and
// the members' counts and sizes become, and the heads it refuses before changing them.
#include "VantrelSteinbergTarget/Audio/CPRCrossfadeChains.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergTarget/Audio/CPRClipAttributeWriter.h"
#include "VantrelSteinbergTarget/Audio/CPRClipEvents.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace CPRCrossfadeChains;
using Bytes = std::vector<std::byte>;

const CPRClasses& classes() {
    static const CPRClasses table{.declaredBefore = {{"MAudioEvent", 1000}}};
    return table;
}

Bytes reuseRecord(const char* name) {
    return CPRClipEvents::buildAudioEventRecord(classes(), name, 4242, 0.0, 48000.0, 0.0, 0.0, std::nullopt, 2);
}

CPRXfChainLink member(const char* name, double overlap) {
    return CPRXfChainLink{.name = name,
                          .clipReference = 4242,
                          .eventClassReference = 0x80000000u | (1000 - 232),
                          .position = 1.0,
                          .length = 48000.0,
                          .sourceOffset = 0.0,
                          .sampleRate = 48000.0,
                          .mediaLength = 480000,
                          .overlap = overlap};
}

std::string tagAt(const Bytes& bytes, std::int64_t at) {
    return std::string(reinterpret_cast<const char*>(bytes.data()) + at, 4);
}

// A run of two members: the head holds member 1 in its one record, member 1 holds member
// 2; the positions returned are the members' size fields; every size covers its event.
TEST(CPRCrossfadeChains, MembersNestOneInsideTheOtherWithTheirSizesAndCounts) {
    Bytes head = reuseRecord("Head");
    constexpr std::int64_t base = 50000;
    const auto fields = writeCrossfadeChain(head, classes(), base, {member("One", 4800.0), member("Two", 2400.0)}, {}, 0,
                                            std::nullopt, 480000, nullptr);
    ASSERT_EQ(eventRecordCountAt(reuseRecord("x")), 38);
    EXPECT_EQ(readUInt32BE(head, 38), 1u);
    EXPECT_EQ(tagAt(head, 42), "tNFC");
    EXPECT_EQ(readUInt16BE(head, 46), 0x92);
    EXPECT_EQ(fields, (std::vector<std::int64_t>{52, 52 + 38 + 4 + 6}));
    // Member 1 starts behind the tag; its own record count holds member 2.
    EXPECT_EQ(readUInt32BE(head, 48), 0x80000000u | (1000 - 232));
    EXPECT_EQ(readUInt32BE(head, 48 + 38), 1u);
    EXPECT_EQ(tagAt(head, 48 + 42), "tNFC");
    // Sizes: the head's covers everything behind its header, each member's its event.
    EXPECT_EQ(readUInt32BE(head, 4), head.size() - 8);
    const std::int64_t twoEnd = fields[1] + 4 + readUInt32BE(head, fields[1]);
    const std::int64_t oneEnd = fields[0] + 4 + readUInt32BE(head, fields[0]);
    EXPECT_LT(twoEnd, oneEnd);
    EXPECT_LT(oneEnd, static_cast<std::int64_t>(head.size()));
    // The head's use count becomes 3.
    const std::int64_t wire = CPRClipEvents::locateLastNameWire(head);
    EXPECT_EQ(readUInt32BE(head, wire - 20), 3u);
}

// A long run: each member lies inside the one before it, and its own tail (its name wire,
// behind its fade slots) lies behind the members nested in it.
TEST(CPRCrossfadeChains, ALongRunNestsEveryMemberWithItsTailBehindTheOnesInsideIt) {
    constexpr int kMembers = 40;
    std::vector<CPRXfChainLink> links;
    std::vector<std::string> names;
    for (int k = 0; k < kMembers; ++k) names.push_back("Member " + std::to_string(k));
    for (int k = 0; k < kMembers; ++k) links.push_back(member(names[static_cast<std::size_t>(k)].c_str(), 480.0 + k));
    Bytes head = reuseRecord("Head");
    const auto fields = writeCrossfadeChain(head, classes(), 50000, links, {}, 0, std::nullopt, 480000, nullptr);
    ASSERT_EQ(fields.size(), static_cast<std::size_t>(kMembers));
    EXPECT_EQ(readUInt32BE(head, 4), head.size() - 8);
    const auto endOf = [&](std::size_t k) { return fields[k] + 4 + static_cast<std::int64_t>(readUInt32BE(head, fields[k])); };
    const auto holds = [&](std::int64_t from, std::int64_t to, const std::string& text) {
        const std::string_view within(reinterpret_cast<const char*>(head.data()) + from, static_cast<std::size_t>(to - from));
        return within.find(text) != std::string_view::npos;
    };
    for (std::size_t k = 0; k < fields.size(); ++k) {
        SCOPED_TRACE(k);
        // Its tail: behind the member nested in it (the innermost has none), inside itself.
        const std::int64_t tailFrom = k + 1 < fields.size() ? endOf(k + 1) : fields[k] + 4;
        EXPECT_TRUE(holds(tailFrom, endOf(k), names[k]));
        if (k + 1 < fields.size()) {
            EXPECT_LT(fields[k], fields[k + 1]);
            EXPECT_LT(endOf(k + 1), endOf(k));
            EXPECT_EQ(readUInt32BE(head, fields[k] + 4 + 30), 1u);  // its one record: the member after it
            EXPECT_EQ(tagAt(head, fields[k] + 4 + 34), "tNFC");
        }
    }
    EXPECT_LT(endOf(0), static_cast<std::int64_t>(head.size()));
    EXPECT_TRUE(holds(endOf(0), static_cast<std::int64_t>(head.size()), "Head"));
}

// The project's fade classes: one declared before the head is named by every member's
// fades; one declared behind the head (the project's tail, which the head's block is
// spliced in front of) is never named, however far on the run reaches past where that
// declaration stands now: the run declares the class itself.
TEST(CPRCrossfadeChains, ARunNamesOnlyTheProjectsFadeClassesBeforeItsHead) {
    constexpr std::int64_t base = 50000;
    constexpr int kMembers = 40;
    struct Case {
        const char* name;
        std::int64_t declaredAt;  // every fade class of the project
        bool named;
    };
    const Case kCases[] = {
        {"declared before the head", 20000, true},
        {"declared behind the head, inside the run's reach", 52000, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CPRClasses table = classes();
        for (const char* name : {"MFade", "MFadeIn", "MFadeOut", "MInterpolator", "MEqualPowerInterpolator",
                                 "MLinearInterpolator", "MSpline", "MFramedSpline"})
            (c.declaredAt < base ? table.declaredBefore : table.declaredAfter)[name] = c.declaredAt;
        std::vector<CPRXfChainLink> links(kMembers, member("Member", 480.0));
        Bytes head = reuseRecord("Head");
        writeCrossfadeChain(head, table, base, links, {}, 0, std::nullopt, 480000, nullptr);
        ASSERT_GT(base + static_cast<std::int64_t>(head.size()), 52000);  // the run reaches past the later declaration
        const auto reference = bytesUInt32BE(0x80000000u | static_cast<std::uint32_t>(c.declaredAt - 232));
        const bool named = findBytes(head, reference, 0, static_cast<std::int64_t>(head.size())) >= 0;
        const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
        EXPECT_EQ(named, c.named);
        EXPECT_EQ(text.find("MFadeIn") != std::string_view::npos, !c.named);
    }
}

// The same event opened by its class declaration: its size lies behind the declaration.
Bytes declaring(const Bytes& event) {
    Bytes block = {std::byte{0xFF}, std::byte{0xFF}, std::byte{0xFF}, std::byte{0xFF}};
    const auto length = bytesUInt32BE(12);
    block.insert(block.end(), length.begin(), length.end());
    for (const char c : std::string_view("MAudioEvent")) block.push_back(static_cast<std::byte>(c));
    block.insert(block.end(), {std::byte{0}, std::byte{0}, std::byte{5}});
    block.insert(block.end(), event.begin() + 4, event.end());
    return block;
}

// A head or member that declares its event class inline has the size behind its
// declaration grown, the declaration left as it is: the head's size covers the head, and
// the first member's ends where the head's own tail begins.
TEST(CPRCrossfadeChains, AnEventDeclaringItsClassInlineGrowsTheSizeBehindItsDeclaration) {
    struct Case {
        const char* name;
        bool headDeclares;
        bool memberDeclares;
    };
    const Case kCases[] = {{"both named by class words", false, false},
                           {"the head declares", true, false},
                           {"the first member declares", false, true},
                           {"both declare", true, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Bytes head = c.headDeclares ? declaring(reuseRecord("Head")) : reuseRecord("Head");
        const std::int64_t oneHeader = eventRecordCountAt(head) + 4 + 6;
        const std::int64_t headTail = static_cast<std::int64_t>(head.size()) - (eventRecordCountAt(head) + 4);
        auto one = member("One", 4800.0);
        if (c.memberDeclares) one.maker = [](std::int64_t) { return declaring(reuseRecord("One")); };
        const auto fields = writeCrossfadeChain(head, classes(), 50000, {one, member("Two", 2400.0)}, {}, 0,
                                                std::nullopt, 480000, nullptr);
        const std::int64_t headSize = c.headDeclares ? 22 : 4;
        EXPECT_EQ(readUInt32BE(head, headSize), head.size() - headSize - 4);
        ASSERT_EQ(fields.size(), 2u);
        EXPECT_EQ(fields[0], oneHeader + (c.memberDeclares ? 22 : 4));
        if (c.memberDeclares) {
            EXPECT_EQ(readUInt32BE(head, oneHeader + 4), 12u);
        }
        EXPECT_EQ(fields[0] + 4 + readUInt32BE(head, fields[0]), static_cast<std::int64_t>(head.size()) - headTail);
        EXPECT_LT(fields[1] + 4 + readUInt32BE(head, fields[1]), fields[0] + 4 + readUInt32BE(head, fields[0]));
    }
}

// The first dozen clip events of each of two projects Cubase saved: one that declares
// the clip classes inline, one whose events name them by class words and hold a new
// medium's whole PAudioClip.
std::vector<std::pair<std::string, Bytes>> savedEvents() {
    std::vector<std::pair<std::string, Bytes>> events;
    for (const char* name : {"takahito-ogata-20220306D_Zip-A-Dee-Doo-Dah__Zip-A-Dee-Doo-Dah@512175c.cpr",
                             "tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr"}) {
        const Bytes project = CPRTestProjects::readRealProject(name);
        const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
        int kept = 0;
        for (const auto& owner : parsed.ownersOfClass("MAudioEvent", 0, static_cast<std::int64_t>(project.size()))) {
            const std::int64_t start = owner.bodyStart - (owner.declaredInline ? 26 : 8);
            const Bytes event(project.begin() + start, project.begin() + owner.bodyStart + owner.bodySize);
            events.emplace_back(std::string(name) + " event at " + std::to_string(start), event);
            if (++kept == 12) break;
        }
        EXPECT_GT(kept, 0) << name;
    }
    return events;
}

// The records put into an event as the event's editor puts them, which finds the objects
// around the point by walking the event: on the events projects Cubase saved (named by
// class words or declaring their classes inline, with their PAudioClip in them or named
// by reference) and on our reuse records, with records that hold an object of their own.
TEST(CPRCrossfadeChains, RecordsGoIntoAnEventAsTheEventEditorPutsThem) {
    std::vector<std::pair<std::string, Bytes>> events{{"reuse record", reuseRecord("Plain")},
                                                      {"reuse record declaring its class", declaring(reuseRecord("Decl"))}};
    for (auto& saved : savedEvents()) events.push_back(std::move(saved));
    Bytes records;
    std::int64_t count = 0;
    std::tie(records, count) = colourAndPitchRecords(CPRClipAttrs{.pitchSemitones = 3, .colorIndex = 7});
    const auto envelope = CPRClipAttributeWriter::buildClipVolumeEnvelopeRecord({{0.0, 1.0}, {4800.0, 0.5}}, 48000.0, 0,
                                                                                true, 70000);
    records.insert(records.end(), envelope.first.begin(), envelope.first.end());
    ++count;
    int written = 0;
    for (const auto& [what, event] : events) {
        SCOPED_TRACE(what);
        std::int64_t countAt = 0;
        try {
            countAt = eventRecordCountAt(event);
        } catch (const CPRError&) {
            continue;  // no record count this writer could find
        }
        Bytes plain = event;
        std::optional<std::string> refused;
        try {
            CPRClipEvents::editEvent(plain, [&](CPRSplice::Editor& editor) {
                editor.replace(countAt, 4, bytesUInt32BE(static_cast<std::uint32_t>(count)));
                editor.replace(countAt + 4, 0, records);
            });
        } catch (const CPRError& error) {
            refused = error.what();
        }
        Bytes fast = event;
        if (refused) {
            EXPECT_THROW(insertEventRecords(fast, countAt, records, count), CPRError);
            continue;
        }
        insertEventRecords(fast, countAt, records, count);
        EXPECT_EQ(fast, plain);
        ++written;
    }
    EXPECT_EQ(written, static_cast<int>(events.size()));  // each of them has a count the editor takes records at
}

// An event whose size does not reach its record count, and a count that is not the one
// behind the event's PAudioClip, are edited as the editor edits them (or refused alike).
TEST(CPRCrossfadeChains, RecordsOutsideTheEventsOwnContentAreLeftToTheEditor) {
    Bytes records;
    std::int64_t count = 0;
    std::tie(records, count) = colourAndPitchRecords(CPRClipAttrs{.colorIndex = 1});
    const Bytes event = reuseRecord("Event");
    const std::int64_t countAt = eventRecordCountAt(event);
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        std::int64_t at;
    };
    const Case kCases[] = {
        {"the size ends before the count", [&](Bytes& bytes) { writeUInt32BE(bytes, 4, static_cast<std::uint32_t>(countAt - 8)); }, countAt},
        {"the size runs past the bytes", [](Bytes& bytes) { writeUInt32BE(bytes, 4, static_cast<std::uint32_t>(bytes.size())); }, countAt},
        {"a point inside the event's times", [](Bytes&) {}, 12},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Bytes plain = event;
        c.damage(plain);
        Bytes fast = plain;
        std::optional<std::string> refused;
        try {
            CPRClipEvents::editEvent(plain, [&](CPRSplice::Editor& editor) {
                editor.replace(c.at, 4, bytesUInt32BE(static_cast<std::uint32_t>(count)));
                editor.replace(c.at + 4, 0, records);
            });
        } catch (const CPRError& error) {
            refused = error.what();
        }
        if (refused) {
            EXPECT_THROW(insertEventRecords(fast, c.at, records, count), CPRError);
        } else {
            insertEventRecords(fast, c.at, records, count);
            EXPECT_EQ(fast, plain);
        }
    }
}

// The head's fades are written before its run goes in, for where its tail will stand:
// the head comes out as it does with its fades written once the run is in it (the class
// lookup then answering from the run's own declarations, the earliest of each, and the
// project's before the head), for fades drawn in each way, heads with records of their
// own, members with envelopes that declare their interpolator, and project classes.
TEST(CPRCrossfadeChains, TheHeadsFadesComeOutAsWrittenWithTheRunInIt) {
    constexpr std::int64_t base = 50000;
    constexpr std::array<std::string_view, 10> kFadeClasses = {
        "MFade",   "MFadeIn",       "MFadeOut",           "MInterpolator",      "MLinearInterpolator",
        "MSpline", "MFramedSpline", "MConstrainedSpline", "MPowerInterpolator", "MEqualPowerInterpolator"};
    using Write = CPRClipAttributeWriter::CPRClipAttributeWrite;
    struct Case {
        const char* name;
        Write write;
        bool projectClasses = false;
        bool headDeclares = false;
        bool headRecords = false;  // a colour record and a volume envelope
        bool memberEnvelopes = false;
        std::optional<std::int64_t> memberForm;
        std::string memberCurve = "equal_power";
    };
    const std::vector<Case> kCases = {
        {.name = "linear fade-in, equal-power crossfade with a midpoint",
         .write = {.fadeInLength = 2400.0, .fadeOutLength = 4800.0, .mediaLength = 480000, .fadeOutCurve = "equal_power",
                   .fadeOutMidpoint = 2000.0}},
        {.name = "preset fade-in, preset crossfades, the project's classes before the head",
         .write = {.fadeInLength = 960.0, .fadeOutLength = 4800.0, .fadeInShape = 3, .fadeOutShape = 5, .mediaLength = 480000},
         .projectClasses = true,
         .memberForm = 5,
         .memberCurve = "equal_gain"},
        {.name = "muted, last-byte flag and tail slot, a head declaring its class",
         .write = {.muted = true, .tailFlag = true, .fadeOutLength = 4800.0, .mediaLength = 480000, .tailSlotValue = 2},
         .headDeclares = true},
        {.name = "head records and member envelopes",
         .write = {.fadeInLength = 100.0, .fadeOutLength = 4800.0, .mediaLength = 480000, .fadeInShapeType = "linear"},
         .headRecords = true,
         .memberEnvelopes = true},
        {.name = "member envelopes and the project's classes",
         .write = {.fadeOutLength = 4800.0, .fadeOutShape = 2, .mediaLength = 480000},
         .projectClasses = true,
         .memberEnvelopes = true,
         .memberForm = 2,
         .memberCurve = "equal_gain"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CPRClasses table = classes();
        if (c.projectClasses)
            for (const auto name : kFadeClasses) table.declaredBefore[std::string(name)] = 20000;
        std::vector<CPRXfChainLink> links;
        for (int k = 0; k < 6; ++k) {
            auto link = member("Member", 4800.0 - 100.0 * k);
            link.curve = c.memberCurve;
            link.form = c.memberForm;
            if (c.memberCurve == "equal_power") link.mid = 0.4;
            if (c.memberEnvelopes)
                link.attributes = CPRClipAttrs{.volumeEnvelope = std::vector<CPRAutomationPoint>{{0.0, 0.0}, {0.5, -6.0}}};
            links.push_back(link);
        }
        Bytes extra;
        std::int64_t extraCount = 0;
        std::optional<std::vector<CPRFadeCurves::CurvePoint>> envelope;
        if (c.headRecords) {
            std::tie(extra, extraCount) = colourAndPitchRecords(CPRClipAttrs{.colorIndex = 4});
            envelope = std::vector<CPRFadeCurves::CurvePoint>{{0.0, 1.0}, {24000.0, 0.5}, {480000.0, 0.5}};
        }
        const Bytes start = c.headDeclares ? declaring(reuseRecord("Head")) : reuseRecord("Head");

        // Written once the run is in: the lookup of the run's declarations as they lie in
        // the finished head, the earliest of each, and the project's before the head.
        Bytes plain = start;
        const auto plainFields = writeCrossfadeChain(plain, table, base, links, extra, extraCount, envelope, 480000, nullptr);
        const std::int64_t slots = base + CPRClipEvents::locateLastNameWire(plain) - 16;
        std::map<std::string, std::int64_t, std::less<>> declared;
        for (const auto name : kFadeClasses)
            if (const auto at = CPRBuildState::lookupDeclaredClass(table, name); at && *at < base) declared[std::string(name)] = *at;
        for (const auto& declaration : CPRProjectBytes::scanClassDeclarations(plain)) {
            if (std::find(kFadeClasses.begin(), kFadeClasses.end(), declaration.name) == kFadeClasses.end()) continue;
            const auto known = declared.find(declaration.name);
            if (known == declared.end() || base + declaration.position < known->second)
                declared[declaration.name] = base + declaration.position;
        }
        const CPRFadeCurves::ClassLookup lookup = [&](std::string_view name) -> std::optional<std::int64_t> {
            const auto found = declared.find(name);
            if (found == declared.end() || found->second >= slots) return std::nullopt;
            return found->second;
        };
        CPRClipAttributeWriter::writeClipAttributes(plain, c.write, lookup, base);

        Bytes written = start;
        std::int64_t askedBase = 0;
        const auto fields = writeCrossfadeChain(written, table, base, links, extra, extraCount, envelope, 480000,
                                                [&](Bytes& bytes, const CPRFadeCurves::ClassLookup& given, std::int64_t at) {
                                                    askedBase = at;
                                                    CPRClipAttributeWriter::writeClipAttributes(bytes, c.write, given, at);
                                                });
        EXPECT_EQ(fields, plainFields);
        EXPECT_EQ(written, plain);
        EXPECT_GT(askedBase, base);  // the tail's place, past the run
    }
}

// The attributes written behind an event's PAudioClip without walking it come out as the
// attribute writer writes them on the whole event (or are refused alike): fades of each kind, mute, last-byte flag, records and tail slot, on
// saved events, written reuse records, events declaring their class and events whose
// object does not end with the bytes.
TEST(CPRCrossfadeChains, AttributesWrittenBehindTheClipComeOutAsOnTheWholeEvent) {
    using Write = CPRClipAttributeWriter::CPRClipAttributeWrite;
    const std::vector<std::pair<const char*, Write>> writes = {
        {"linear fades", {.fadeInLength = 2400.0, .fadeOutLength = 4800.0, .mediaLength = 480000}},
        {"equal-power crossfades with midpoints",
         {.fadeInLength = 4800.0, .fadeOutLength = 4800.0, .mediaLength = 480000, .fadeInCurve = "equal_power",
          .fadeOutCurve = "equal_power", .fadeInMidpoint = 2000.0, .fadeOutMidpoint = 2400.0}},
        {"crossfade presets", {.fadeInLength = 960.0, .fadeOutLength = 960.0, .fadeInShape = 6, .fadeOutShape = 2,
                               .mediaLength = 480000, .crossfadeShapes = true}},
        {"mute, flag, records and tail slot",
         {.muted = true, .tailFlag = true, .pitchSemitones = -2, .fadeOutLength = 100.0,
          .envelopePoints = std::vector<CPRFadeCurves::CurvePoint>{{0.0, 1.0}, {480000.0, 0.5}}, .mediaLength = 480000,
          .colorIndex = 9, .tailSlotValue = 3}},
        {"a fade-in only", {.fadeInLength = 10.0, .mediaLength = 480000, .fadeInShapeType = "linear"}},
    };
    auto events = savedEvents();
    events.emplace_back("reuse record", reuseRecord("Plain"));
    events.emplace_back("reuse record declaring its class", declaring(reuseRecord("Decl")));
    Bytes trailing = events.back().second;
    trailing.push_back(std::byte{0});
    events.emplace_back("bytes behind the event", trailing);
    const CPRFadeCurves::ClassLookup someDeclared = [](std::string_view name) -> std::optional<std::int64_t> {
        if (name == "MFadeIn" || name == "MInterpolator" || name == "MLinearInterpolator") return 3000;
        return std::nullopt;
    };
    int written = 0;
    for (const auto& [what, event] : events) {
        for (const auto& [how, write] : writes) {
            for (const auto& lookup : {CPRFadeCurves::ClassLookup{}, someDeclared}) {
                SCOPED_TRACE(what + ", " + how);
                Bytes plain = event;
                std::optional<std::string> refused;
                try {
                    CPRClipAttributeWriter::writeClipAttributes(plain, write, lookup, 90000);
                } catch (const CPRError& error) {
                    refused = error.what();
                }
                Bytes fast = event;
                try {
                    writeAttributesBehindClip(fast, write, lookup, 90000);
                    EXPECT_FALSE(refused) << *refused;
                    EXPECT_EQ(fast, plain);
                    ++written;
                } catch (const CPRError& error) {
                    EXPECT_EQ(refused, std::optional<std::string>(error.what()));
                }
            }
        }
    }
    EXPECT_GT(written, 0);
}

TEST(CPRCrossfadeChains, AHeadThatCannotCarryAChainIsRefusedUnchanged) {
    struct Case {
        const char* name;
        std::int64_t field;  // from the last name wire; 0: the record count (38)
        std::string message;
    };
    for (const auto& test : std::vector<Case>{{"records already", 0, "crossfade carrier clip already has a nested event"},
                                              {"a fade-in already", -16, "crossfade carrier clip already has a fade"}}) {
        SCOPED_TRACE(test.name);
        Bytes head = reuseRecord("Head");
        writeUInt32BE(head, test.field == 0 ? 38 : CPRClipEvents::locateLastNameWire(head) + test.field, 1);
        const Bytes before = head;
        try {
            writeCrossfadeChain(head, classes(), 5000, {member("One", 100.0)}, {}, 0, std::nullopt, 480000, nullptr);
            ADD_FAILURE() << "no error";
        } catch (const CPRError& error) {
            EXPECT_EQ(std::string(error.what()).find(test.message) != std::string::npos, true) << error.what();
        }
        EXPECT_EQ(head, before);
    }
}

TEST(CPRCrossfadeChains, AnEmptyRunLeavesTheHeadAlone) {
    Bytes head = reuseRecord("Head");
    const Bytes before = head;
    EXPECT_TRUE(writeCrossfadeChain(head, classes(), 5000, {}, {}, 0, std::nullopt, 480000, nullptr).empty());
    EXPECT_EQ(head, before);
}

// A member built by its maker is asked for at the position it will have, and a maker's
// failure reaches the caller (which keeps the clips plain).
TEST(CPRCrossfadeChains, AMakerIsCalledAtItsMembersPositionAndItsFailurePropagates) {
    Bytes head = reuseRecord("Head");
    std::vector<std::int64_t> asked;
    auto made = member("Made", 100.0);
    made.maker = [&](std::int64_t at) {
        asked.push_back(at);
        return reuseRecord("Made");
    };
    writeCrossfadeChain(head, classes(), 5000, {made}, {}, 0, std::nullopt, 480000, nullptr);
    EXPECT_EQ(asked, std::vector<std::int64_t>{5000 + 38 + 4 + 6});

    Bytes other = reuseRecord("Head");
    auto failing = member("Broken", 100.0);
    failing.maker = [](std::int64_t) -> Bytes { throw CPRError(CPRError::Kind::malformed, "no form-2 block"); };
    EXPECT_THROW(writeCrossfadeChain(other, classes(), 5000, {failing}, {}, 0, std::nullopt, 480000, nullptr), CPRError);
}

TEST(CPRCrossfadeChains, KnownClassesCountOnlyBelowTheLimit) {
    const CPRKnownClasses table{{"MFadeIn", 700}};
    EXPECT_EQ(knownClassPosition("MFadeIn", table, 701), 700);
    EXPECT_EQ(knownClassPosition("MFadeIn", table, 700), std::nullopt);
    EXPECT_EQ(knownClassPosition("MFadeOut", table, 10000), std::nullopt);
}

// A run written into a table of known classes: the members name the fade classes the table
// holds before them instead of declaring them, the classes they declare enter the table at
// the first place each is declared, a class already known stays where the table had it, and
// entries of other classes stay as they are. For runs whose members have fades of each kind
// and envelopes, with tables holding a class before the run, behind it, and none.
TEST(CPRCrossfadeChains, ANestedRunEntersTheFadeClassesItDeclaresAndKeepsTheOthers) {
    constexpr std::int64_t base = 50000;
    struct Case {
        const char* name;
        CPRKnownClasses table;
        std::string curve;
        std::optional<std::int64_t> form;
        bool envelopes = false;
    };
    const std::vector<Case> kCases = {
        {"an empty table, equal-power crossfades", {}, "equal_power", std::nullopt, false},
        {"fade classes before the run, preset crossfades",
         {{"MFadeIn", 300}, {"MFadeOut", 310}, {"MSpline", 320}, {"MAudioEvent", 7}},
         "equal_gain",
         4,
         false},
        {"envelopes, an interpolator before the run and one behind it",
         {{"MLinearInterpolator", 400}, {"MInterpolator", 90000}, {"PAudioClip", 11}},
         "equal_power",
         std::nullopt,
         true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<CPRXfChainLink> links;
        for (int k = 0; k < 4; ++k) {
            auto link = member("Member", 4800.0 - 200.0 * k);
            link.curve = c.curve;
            link.form = c.form;
            if (c.curve == "equal_power") link.mid = 0.25;
            if (c.envelopes)
                link.attributes = CPRClipAttrs{.volumeEnvelope = std::vector<CPRAutomationPoint>{{0.0, 0.0}, {0.5, -6.0}}};
            links.push_back(link);
        }
        CPRKnownClasses table = c.table;
        const auto [run, sizeFields] = writeNestedChainMember(links, 0, base, classes(), table);
        ASSERT_EQ(sizeFields.size(), links.size());

        CPRKnownClasses expected = c.table;
        std::set<std::string> declaredByRun;
        for (const auto& declaration : CPRProjectBytes::scanClassDeclarations(run)) {
            const std::int64_t at = base + declaration.position;
            const auto given = c.table.find(declaration.name);
            // A class the table knows before the place is named there, never declared again.
            if (given != c.table.end()) {
                EXPECT_GE(given->second, at) << declaration.name;
            }
            declaredByRun.insert(declaration.name);
            const auto known = expected.find(declaration.name);
            if (known == expected.end() || at < known->second) expected[declaration.name] = at;
        }
        EXPECT_FALSE(declaredByRun.empty());
        EXPECT_EQ(table, expected);
    }
}

// The head's colour and pitch records, and a negative colour refused by name.
TEST(CPRCrossfadeChains, ColourAndPitchRecords) {
    const auto [records, count] = colourAndPitchRecords(CPRClipAttrs{.pitchSemitones = 12, .colorIndex = 3});
    EXPECT_EQ(count, 2);
    ASSERT_EQ(records.size(), 28u);
    EXPECT_EQ(tagAt(records, 0), "braF");
    EXPECT_EQ(readUInt32BE(records, 10), 3u);
    EXPECT_EQ(tagAt(records, 14), "FtiP");
    EXPECT_EQ(readUInt64BE(records, 20), std::bit_cast<std::uint64_t>(2.0));
    EXPECT_THROW(colourAndPitchRecords(CPRClipAttrs{.colorIndex = -1}), CPRError);
}

}  // namespace
