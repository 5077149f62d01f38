/*
 * Checks how an answer too large for one protocol line is cut down: leading list entries stay, the
 * rest go, and a warning placed before the result says how many were left out. Helpers build
 * answers with lists of a chosen size, fitToLineLimit fits them, and the tests measure the encoded
 * line to show that it fits and that one more entry would not. Later tests compare two routes to
 * the same answer, one starting from the whole list and one from a list already limited to what
 * may fit, and require equal events.
 */
#include "VantrelEngineRuntime/EngineAnswerFitting.h"

#include "VantrelEngineProtocol/EngineProtocolCodec.h"
#include "VantrelEngineRuntime/EngineProtocolDispatcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace EngineProtocolDispatcher;
using VantrelEngineProtocol::Array;
using VantrelEngineProtocol::Envelope;
using VantrelEngineProtocol::Object;
using VantrelEngineProtocol::Value;
using VantrelEngineProtocol::maximumLineBytes;

// The index leads the name and ends the identity, so entries differ and a test can tell which were
// kept. The name is `nameBytes` plus the digits of the index: item 12 with 60 has 62 bytes.
EngineRelinkItem missingFile(std::size_t i, std::size_t nameBytes) {
    return EngineRelinkItem{.identity = "rpp:path:/m/" + std::to_string(i),
                            .name = std::to_string(i) + std::string(nameBytes, 'x'),
                            .kind = "audio"};
}

// An inspect answer with `files` missing media entries of about `nameBytes` each.
Envelope inspectAnswer(std::size_t files, std::size_t nameBytes) {
    // The counts are set apart from the list, so a cut list can be checked against counts that
    // still speak of every file.
    EngineReadSummary summary{.sourceFormat = "rpp", .poolFileCount = static_cast<std::int64_t>(files),
                              .unavailableMediaCount = static_cast<std::int64_t>(files)};
    for (std::size_t i = 0; i < files; ++i) summary.missingMedia.push_back(missingFile(i, nameBytes));
    return successResult("i1", std::nullopt, std::nullopt, summaryPayload(summary));
}

// The reference points into `result`, so the envelope must outlive it; pass a named one, not a
// temporary. A missing key throws and fails the test.
const Array& listOf(const Envelope& result, std::string_view key) {
    return *result.payload.at("details").asObject()->at(std::string(key)).asArray();
}

std::string messageOf(const Envelope& diagnostic) {
    return *diagnostic.payload.at("details").asObject()->at("message").asString();
}

TEST(EngineAnswerFitting, AnswersThatFitAreLeftAsTheyAre) {
    struct Case {
        const char* name;
        Events events;
    };
    // Ten long names, the last one lengthened until the line holds exactly the limit.
    EngineReadSummary padded{.sourceFormat = "rpp", .poolFileCount = 10, .unavailableMediaCount = 10};
    // Ten names of 100,001 bytes take 1,000,010 of the 1,048,576 bytes, which leaves 48,566 for
    // identities, keys and the envelope. The line has to start below the limit, as the unsigned
    // subtraction that follows would wrap otherwise.
    for (std::size_t i = 0; i < 10; ++i) padded.missingMedia.push_back(missingFile(i, 100'000));
    const std::size_t short10 =
        VantrelEngineProtocol::encodeEventLine(successResult("i1", std::nullopt, std::nullopt, summaryPayload(padded))).size();
    // A 'y' needs no escape in JSON, so each one lengthens the line by exactly one byte.
    padded.missingMedia.back().name += std::string(maximumLineBytes - short10, 'y');
    const Envelope exactlyFull = successResult("i1", std::nullopt, std::nullopt, summaryPayload(padded));
    // Guards the setup: one byte less would no longer test the edge, where a line equal to the
    // limit still counts as fitting.
    ASSERT_EQ(VantrelEngineProtocol::encodeEventLine(exactlyFull).size(), maximumLineBytes);
    const std::vector<Case> cases = {
        {"a small answer", {progressEvent("i1", "inspect", 1, 1), inspectAnswer(3, 10)}},
        {"an answer of exactly the line limit", {exactlyFull}},
        {"a failure pair", failureEvents("i1", "request-failed", "no")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole event lists are compared, so an added warning or a changed order fails as well as
        // a changed payload.
        EXPECT_EQ(EngineAnswerFitting::fitToLineLimit(c.events), c.events);
    }
}

TEST(EngineAnswerFitting, MissingMediaKeepTheEntriesThatFitAndTheCountsAllOfThem) {
    const Envelope answer = inspectAnswer(20'000, 60);
    // Twice the limit over 20,000 entries is about 105 bytes an entry, so more than half of the
    // list has to go. encodedLineBytes can measure a line that is too long to be sent.
    ASSERT_GT(VantrelEngineProtocol::encodedLineBytes(answer), 2 * maximumLineBytes);
    const Events fitted = EngineAnswerFitting::fitToLineLimit({progressEvent("i1", "inspect", 1, 1), answer});

    // One event more than went in: the warning is inserted between the progress event and the
    // result.
    ASSERT_EQ(fitted.size(), 3u);
    EXPECT_EQ(fitted[0].type, "progress");
    EXPECT_EQ(fitted[1].type, "diagnostic");
    EXPECT_EQ(fitted[1].payload.at("severity"), Value("warning"));
    EXPECT_EQ(fitted[1].payload.at("code"), Value("answer-truncated"));
    const Envelope& result = fitted[2];
    const std::string line = VantrelEngineProtocol::encodeEventLine(result);
    EXPECT_LE(line.size(), maximumLineBytes);

    // The leading entries, in order, as many as fit: one more would not.
    const Array& kept = listOf(result, "missingMedia");
    const Array& all = listOf(answer, "missingMedia");
    // Keeps the checks below from passing on a needlessly short list. The upper bound that follows
    // also makes `all[kept.size()]` a valid entry.
    ASSERT_GT(kept.size(), 1000u);
    ASSERT_LT(kept.size(), all.size());
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), all.begin()));
    // The first entry left out is added back on paper: its own bytes and 1 for the comma before it
    // must push the line over the limit.
    EXPECT_GT(line.size() + 1 + VantrelEngineProtocol::encodeValue(all[kept.size()]).size(), maximumLineBytes);

    const Object& details = *result.payload.at("details").asObject();
    // Both counts stay at 20,000 although the list is shorter, so a reader can still learn how
    // many files are missing.
    EXPECT_EQ(details.at("unavailableMediaCount"), Value(20'000));
    EXPECT_EQ(details.at("poolFileCount"), Value(20'000));
    EXPECT_EQ(messageOf(fitted[1]),
              "This answer is too large for one protocol line of 1048576 bytes and lists only part of "
              "\"missingMedia\": " + std::to_string(20'000 - kept.size()) +
                  " of its 20000 entries were left out. The counts of the answer include them all.");
}

TEST(EngineAnswerFitting, ALineJustOverTheLimitLosesOnlyItsLastEntry) {
    // Ten long names, the last one lengthened until the line holds the limit and `over` bytes more.
    struct Case {
        const char* name;
        // Added to the padding that would fill the line exactly, so it is the excess in bytes.
        std::size_t over;
    };
    // In the second case the last name grows to at least 100,001 + 100,010 bytes. Dropping that
    // entry therefore still removes more than the excess, and nine entries remain in both cases.
    const Case cases[] = {{"one byte over", 1}, {"the last entry's length over", 100'010}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineReadSummary padded{.sourceFormat = "rpp", .poolFileCount = 10, .unavailableMediaCount = 10};
        for (std::size_t i = 0; i < 10; ++i) padded.missingMedia.push_back(missingFile(i, 100'000));
        const std::size_t short10 =
            VantrelEngineProtocol::encodeEventLine(successResult("i1", std::nullopt, std::nullopt, summaryPayload(padded)))
                .size();
        padded.missingMedia.back().name += std::string(maximumLineBytes - short10 + c.over, 'y');
        const Envelope answer = successResult("i1", std::nullopt, std::nullopt, summaryPayload(padded));
        // Measured with encodedLineBytes because the line is over the limit; it proves that the
        // excess is exact before the cut is judged.
        ASSERT_EQ(VantrelEngineProtocol::encodedLineBytes(answer), maximumLineBytes + c.over);

        const Events fitted = EngineAnswerFitting::fitToLineLimit({answer});
        // With no progress event, the warning is at index 0 and the result at index 1.
        ASSERT_EQ(fitted.size(), 2u);
        const Array& kept = listOf(fitted[1], "missingMedia");
        ASSERT_EQ(kept.size(), 9u);
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), listOf(answer, "missingMedia").begin()));
        EXPECT_LE(VantrelEngineProtocol::encodeEventLine(fitted[1]).size(), maximumLineBytes);
        EXPECT_THAT(messageOf(fitted[0]), testing::HasSubstr("\"missingMedia\": 1 of its 10 entries were left out"));
    }
}

TEST(EngineAnswerFitting, RelinkItemsAndTheCandidatesOfAHugeFirstItemAreCutToFit) {
    // Builds the result by hand with the list under "items", so the fitting is tried on a list
    // other than "missingMedia".
    auto relinkAnswer = [](const std::vector<EngineRelinkItem>& items) {
        Array values;
        for (const auto& item : items) values.emplace_back(relinkItemPayload(item));
        return successResult("r1", std::nullopt, std::nullopt, Object{{"items", std::move(values)}});
    };
    EngineRelinkItem crowded = missingFile(0, 10);
    // A path has at least 53 bytes, so 20,000 of them take over 1,060,000, more than a line holds.
    // Dropping the other items cannot be enough; the first item's own candidates have to be cut.
    for (int c = 0; c < 20'000; ++c) {
        crowded.candidates.push_back({.path = "/search/" + std::to_string(c) + std::string(40, 'c') + ".wav",
                                      .matchedByName = true});
    }
    std::vector<EngineRelinkItem> many;
    // About 70 bytes an item would fill the line with 15,000 items; name and identity alone take
    // at least 54 before keys and quotes, so the list is too long.
    for (std::size_t i = 0; i < 15'000; ++i) many.push_back(missingFile(i, 40));
    struct Case {
        const char* name;
        std::vector<EngineRelinkItem> items;
        // 0 means that the number of items is not checked, just that some are left.
        std::size_t wantItems;
        std::string wantInMessage;
    };
    // In the second case the small second item goes too: candidates are cut when the first item
    // alone is still too long.
    const std::vector<Case> cases = {
        {"many items", many, 0, "\"items\": "},
        {"one item with too many candidates", {crowded, missingFile(1, 10)}, 1,
         "\"candidates\" of the first entry of \"items\": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Events fitted = EngineAnswerFitting::fitToLineLimit({relinkAnswer(c.items)});
        ASSERT_EQ(fitted.size(), 2u);
        EXPECT_LE(VantrelEngineProtocol::encodeEventLine(fitted[1]).size(), maximumLineBytes);
        const Array& items = listOf(fitted[1], "items");
        if (c.wantItems > 0) { EXPECT_EQ(items.size(), c.wantItems); }
        ASSERT_FALSE(items.empty());
        // The first item has to survive either kind of cut, since entries are dropped from the
        // end.
        EXPECT_EQ(*items[0].asObject()->at("identity").asString(), "rpp:path:/m/0");
        EXPECT_THAT(messageOf(fitted[0]), testing::HasSubstr(c.wantInMessage));
        // As many candidates as fit: one more would not.
        const Array& candidates = *items[0].asObject()->at("candidates").asArray();
        // `crowded` is the source of the candidates in the second case alone, so the comparison
        // would mean nothing for the first.
        if (c.wantItems == 1 && candidates.size() < crowded.candidates.size()) {
            // The payload is a temporary that lives to the end of this statement, so the next
            // candidate is encoded within it and kept as a string.
            const std::string next = VantrelEngineProtocol::encodeValue(
                Value(relinkItemPayload(crowded)).asObject()->at("candidates").asArray()->at(candidates.size()));
            EXPECT_GT(VantrelEngineProtocol::encodeEventLine(fitted[1]).size() + 1 + next.size(), maximumLineBytes);
        }
    }
}

// Lists of missing files of every kind an answer made of only the entries that
// may fit must answer as the whole list: names that escapes and replaced bytes
// lengthen, a first entry longer than a line, and few files that all fit.
struct MissingMediaCase {
    const char* name;
    std::size_t files;
    // Gets the index of the file and returns its name, so lengths can vary within a list.
    std::function<std::string(std::size_t)> nameOf;
};

const std::vector<MissingMediaCase>& missingMediaCases() {
    // Built once and shared by both comparison tests. In the case of long names the name is also
    // part of the identity, so an entry takes over 60,000 bytes and no more than 17 of the 40 can
    // fit.
    static const std::vector<MissingMediaCase> cases = {
        {"short plain names", 12'000, [](std::size_t i) { return "take " + std::to_string(i) + ".wav"; }},
        {"names that escapes lengthen", 9'000, [](std::size_t i) { return "a\"b\\c\n\x01 " + std::to_string(i); }},
        {"bytes that become replacement characters", 9'000,
         [](std::size_t i) { return std::string("\xC3\x28\xE2\x82 \xF0\x9F\x98 caf\xC3\xA9 ") + std::to_string(i); }},
        {"long names, few of them fit", 40, [](std::size_t i) { return std::string(30'000 + i, 'n'); }},
        {"a first entry longer than a line", 3, [](std::size_t i) { return std::string(i == 0 ? 1'100'000 : 5, 'n'); }},
        {"everything fits", 50, [](std::size_t i) { return std::to_string(i); }},
    };
    return cases;
}

EngineReadSummary summaryOf(const MissingMediaCase& c) {
    EngineReadSummary summary{.sourceFormat = "rpp", .poolFileCount = static_cast<std::int64_t>(c.files),
                              .unavailableMediaCount = static_cast<std::int64_t>(c.files)};
    for (std::size_t i = 0; i < c.files; ++i) {
        const std::string name = c.nameOf(i);
        // The name appears twice in an entry, so whatever encoding adds to it counts double and a
        // wrong estimate of its length shows sooner.
        summary.missingMedia.push_back(
            EngineRelinkItem{.identity = "rpp:path:/m/" + std::to_string(i) + name, .name = name, .kind = "audio"});
    }
    return summary;
}

// The events must be the same, and so must each one's line, byte for byte.
void expectSameEvents(const Events& within, const Events& plain) {
    // Stops before the loop could index past the shorter list. An ASSERT leaves just this helper;
    // the calling test goes on with its next case.
    ASSERT_EQ(within.size(), plain.size());
    for (std::size_t e = 0; e < plain.size(); ++e) {
        EXPECT_EQ(VantrelEngineProtocol::encodeEventLine(within[e]), VantrelEngineProtocol::encodeEventLine(plain[e]));
    }
    EXPECT_EQ(within, plain);
}

// An inspection lists only the missing files that can be part of a line and
// has the fitting count the others. Lists of every length around where the
// cut falls must give the events the fitting of the whole list gives, byte for
// byte.
TEST(EngineAnswerFitting, ListingOnlyWhatMayFitAnswersAsTheWholeList) {
    for (const MissingMediaCase& c : missingMediaCases()) {
        SCOPED_TRACE(c.name);
        const EngineReadSummary summary = summaryOf(c);
        for (const EngineRelinkItem& missing : summary.missingMedia) {
            // The least size must never exceed the real encoded size, or an entry that does fit
            // could be ruled out before the fitting sees it.
            ASSERT_LE(relinkItemLeastBytes(missing), VantrelEngineProtocol::encodeValue(Value(relinkItemPayload(missing))).size());
        }
        // Around the cut: the whole list and lists a few entries longer or shorter than what fits.
        const Events whole = EngineAnswerFitting::fitToLineLimit({successResult("i1", std::nullopt, std::nullopt, summaryPayload(summary))});
        const std::size_t kept = listOf(whole.back(), "missingMedia").size();
        // `kept` is unsigned, so `kept - 1` is guarded against wrapping when no entry fits, as
        // with a first entry longer than a line.
        for (const std::size_t files : {c.files, kept + 2, kept + 1, kept, kept > 0 ? kept - 1 : 0}) {
            // Where everything fits, `kept` equals the number of files, and a longer list would be
            // padded with empty entries by resize.
            if (files > c.files) continue;
            SCOPED_TRACE(testing::Message() << files << " files");
            EngineReadSummary some = summary;
            // Shortens the list but not the counts, which stay the same on both sides of the
            // comparison.
            some.missingMedia.resize(files);
            const Events plain = EngineAnswerFitting::fitToLineLimit(
                {successResult("i1", std::nullopt, std::nullopt, summaryPayload(some))});
            // The payload may hold fewer entries than `files`, so the true length is passed along.
            // With 40 long names the warning must speak of 40 entries, not of the few that were
            // put in the payload.
            const Events within = EngineAnswerFitting::fitToLineLimit(
                {successResult("i1", std::nullopt, std::nullopt, summaryPayloadWithin(some))}, {{"missingMedia", files}});
            ASSERT_EQ(within.size(), plain.size());
            for (std::size_t e = 0; e < plain.size(); ++e) {
                EXPECT_EQ(VantrelEngineProtocol::encodeValue(Value(within[e].payload)),
                          VantrelEngineProtocol::encodeValue(Value(plain[e].payload)));
            }
            // The loop compares payloads alone; this also covers type and request ID.
            EXPECT_EQ(within, plain);
        }
    }
}

// The events of a preflight as made from the whole list: its findings and the
// summary with "diagnosticCount", fitted afterwards.
Events wholePreflightAnswer(const EngineReadPreflight& answer) {
    Events events;
    for (const EngineReadDiagnostic& diagnostic : answer.diagnostics)
        events.push_back(preflightDiagnosticEvent("p1", diagnostic));
    Object details = summaryPayload(answer.summary);
    // Added before the fitting, because its bytes take room in the result line and can move the
    // cut.
    details.emplace("diagnosticCount", static_cast<std::int64_t>(answer.diagnostics.size()));
    events.push_back(successResult("p1", std::nullopt, std::nullopt, std::move(details)));
    return EngineAnswerFitting::fitToLineLimit(std::move(events));
}

// A preflight's answer is made of only the missing files that can be part of a
// line too, beside its findings and their count: with and without findings,
// around where the cut falls, it must be the answer made of the whole list.
TEST(EngineAnswerFitting, APreflightListingOnlyWhatMayFitAnswersAsTheWholeList) {
    // Findings are events with lines of their own, so just their count takes room in the result.
    // The second one has a long message, quotes and an invalid byte, to show that these too come
    // out the same by both routes.
    const std::vector<EngineReadDiagnostic> someFindings = {
        {.severity = EngineDiagnosticSeverity::warning, .category = "Fades", .message = "Fades are approximated"},
        {.severity = EngineDiagnosticSeverity::error, .category = "Target compatibility",
         .message = std::string(5'000, 'm') + " \"quoted\"", .track = "Drums", .clip = "Kick \xC3\x28"},
    };
    for (const MissingMediaCase& c : missingMediaCases()) {
        SCOPED_TRACE(c.name);
        const EngineReadSummary summary = summaryOf(c);
        for (const std::vector<EngineReadDiagnostic>& findings : {std::vector<EngineReadDiagnostic>{}, someFindings}) {
            SCOPED_TRACE(testing::Message() << findings.size() << " findings");
            const Events whole = wholePreflightAnswer({.summary = summary, .diagnostics = findings});
            const std::size_t kept = listOf(whole.back(), "missingMedia").size();
            for (const std::size_t files : {c.files, kept + 2, kept + 1, kept, kept > 0 ? kept - 1 : 0}) {
                if (files > c.files) continue;
                SCOPED_TRACE(testing::Message() << files << " files");
                EngineReadPreflight some{.summary = summary, .diagnostics = findings};
                some.summary.missingMedia.resize(files);
                // Must be made before the next statement, which moves `some` away.
                const Events plain = wholePreflightAnswer(some);
                expectSameEvents(preflightAnswer("p1", std::move(some)), plain);
            }
        }
    }
}

TEST(EngineAnswerFitting, ThePreflightWarningComesJustBeforeTheResult) {
    Envelope result = inspectAnswer(12'000, 60);
    // Matches the request ID of the findings, so all events belong to one request.
    result.requestID = "p1";
    const Envelope finding = warningEvent("p1", "preflight", "Fades are approximated");
    // The same finding twice: equal events must both pass through, neither merged nor reordered.
    const Events fitted = EngineAnswerFitting::fitToLineLimit({finding, finding, result});
    ASSERT_EQ(fitted.size(), 4u);
    EXPECT_EQ(fitted[0], finding);
    EXPECT_EQ(fitted[1], finding);
    EXPECT_EQ(fitted[2].payload.at("code"), Value("answer-truncated"));
    EXPECT_EQ(fitted[3].type, "result");
}

}  // namespace
