#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"
#include "VantrelSteinbergTarget/Path/CPRProjectPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;

const char* const kRenamedProjects[] = {
    "shreyasgune-reaper_projects__Nebula-02(2).bak.cpr",
    "shreyasgune-reaper_projects__Nebula-07.bak.cpr",
    "shreyasgune-reaper_projects__supernova_final.cpr",
};

bool haveRealProjects() {
    return std::filesystem::exists(std::string(VANTREL_SHARED_DIR) + "/fixtures/real/cpr");
}

std::string describe(const std::vector<CPRValidationIssue>& issues) {
    std::string text;
    for (const auto& issue : issues) text += "  at byte " + std::to_string(issue.offset) + ": " + issue.message + "\n";
    return text;
}

// What a rename must keep: the shape of every track and of the pool.
struct Counts {
    std::size_t tracks = 0, poolClips = 0, audioPool = 0, markerLanes = 0, diagnostics = 0;
    std::vector<std::size_t> eventsPerTrack;
    friend bool operator==(const Counts&, const Counts&) = default;
};
Counts counts(const CPRProjectModel& model) {
    Counts c{model.tracks.size(), model.poolClips.size(), model.audioPool.size(), model.markerLanes.size(),
             model.diagnostics.size(), {}};
    for (const auto& track : model.tracks) {
        c.eventsPerTrack.push_back(track.audioEvents.size() + track.midiParts.size() + track.videoEvents.size() +
                                   track.trackVersions.size() + track.sends.size());
    }
    return c;
}

TEST(CPRStructuralValidator, RenamingEveryTrackOfARealProjectKeepsItReadableAndValid) {
    if (!haveRealProjects()) GTEST_SKIP() << "real Cubase projects not found under " VANTREL_SHARED_DIR "/fixtures/real/cpr";
    for (const char* file : kRenamedProjects) {
        auto bytes = CPRTestProjects::readRealProject(file);
        ASSERT_EQ(CPRStructuralValidator::validateProject(bytes), std::vector<CPRValidationIssue>{})
            << file << " as saved:\n" << describe(CPRStructuralValidator::validateProject(bytes));
        const auto before = CPRProjectParse::parseProjectModel(std::span<const std::byte>(bytes));

        // Rename from the last name to the first, so the positions still to come stay put.
        std::vector<std::size_t> order;
        for (std::size_t k = 0; k < before.tracks.size(); ++k) {
            if (before.tracks[k].namePosition >= 4) order.push_back(k);
        }
        std::sort(order.begin(), order.end(),
                  [&](auto a, auto b) { return before.tracks[a].namePosition > before.tracks[b].namePosition; });
        ASSERT_FALSE(order.empty()) << file;
        for (const auto k : order) {
            const auto wire = before.tracks[k].namePosition - 4;
            const auto length = static_cast<std::int64_t>(readUInt32BE(bytes, wire)) + 4;
            ASSERT_EQ(length, static_cast<std::int64_t>(before.tracks[k].name.size()) + 8) << file << " track " << k;
            const auto renamed = CPRProjectBytes::encodeNameWire("Renamed track number " + std::to_string(k));
            bytes = CPRSplice::spliceWithFixups(bytes, wire, length, renamed,
                                                CPRSplice::containerSizeFieldsAround(bytes, wire));
        }

        EXPECT_EQ(CPRStructuralValidator::validateProject(bytes), std::vector<CPRValidationIssue>{})
            << file << " renamed:\n" << describe(CPRStructuralValidator::validateProject(bytes));
        const auto after = CPRProjectParse::parseProjectModel(std::span<const std::byte>(bytes));
        EXPECT_EQ(counts(after), counts(before)) << file;
        if (after.diagnostics.size() != before.diagnostics.size()) {
            for (const auto& diagnostic : after.diagnostics) ADD_FAILURE() << file << ": " << diagnostic.message;
        }
        ASSERT_EQ(after.tracks.size(), before.tracks.size()) << file;
        for (const auto k : order) {
            EXPECT_EQ(after.tracks[k].name, "Renamed track number " + std::to_string(k)) << file << " track " << k;
        }
    }
}

// The renames of every track applied as one set of edits (one parse, last edit first)
// give the bytes the renames give one by one, in a copy of the project or in the bytes
// taken; edits that overlap are refused.
TEST(CPRStructuralValidator, SeveralEditsAtOnceEqualTheSameEditsOneByOne) {
    if (!haveRealProjects()) GTEST_SKIP() << "real Cubase projects not found under " VANTREL_SHARED_DIR "/fixtures/real/cpr";
    for (const char* file : kRenamedProjects) {
        const auto saved = CPRTestProjects::readRealProject(file);
        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(saved));
        std::vector<CPRSplice::SpliceEdit> edits;
        for (std::size_t k = 0; k < model.tracks.size(); ++k) {
            if (model.tracks[k].namePosition < 4) continue;
            const auto wire = model.tracks[k].namePosition - 4;
            edits.push_back({.position = wire,
                             .oldLength = static_cast<std::int64_t>(readUInt32BE(saved, wire)) + 4,
                             .replacement = CPRProjectBytes::encodeNameWire("Track " + std::to_string(k) + " renamed at once"),
                             .extraSizeFields = CPRSplice::containerSizeFieldsAround(saved, wire)});
        }
        ASSERT_GE(edits.size(), 2u) << file;
        auto oneByOne = saved;
        auto lastFirst = edits;
        std::sort(lastFirst.begin(), lastFirst.end(), [](const auto& a, const auto& b) { return a.position > b.position; });
        for (const auto& edit : lastFirst)
            oneByOne = CPRSplice::spliceWithFixups(oneByOne, edit.position, edit.oldLength, edit.replacement,
                                                   CPRSplice::containerSizeFieldsAround(oneByOne, edit.position));
        const auto atOnce = CPRSplice::spliceEditsWithFixups(saved, edits);
        EXPECT_EQ(atOnce, oneByOne) << file;
        EXPECT_EQ(CPRStructuralValidator::validateProject(atOnce), std::vector<CPRValidationIssue>{}) << file;
        // Edited in the bytes it is given, without copies: the same bytes.
        EXPECT_EQ(CPRSplice::spliceEditsInPlaceWithFixups(std::vector<std::byte>(saved), edits), oneByOne) << file;

        auto overlapping = edits;
        overlapping.push_back({.position = edits.front().position + 2, .oldLength = 1, .replacement = {std::byte{0}}});
        EXPECT_THROW((void)CPRSplice::spliceEditsWithFixups(saved, overlapping), CPRError) << file;
    }
}

// The last name wire of [start, end): the last 00 EF BB BF and the length word before it
// that counts the text and the terminator (an audio event's own name).
std::optional<std::int64_t> lastNameWire(const Bytes& bytes, std::int64_t start, std::int64_t end) {
    for (auto t = end - 4; t >= start + 4; --t) {
        if (readUInt32BE(bytes, t) != 0x00EFBBBFu) continue;
        for (auto w = t - 4; w >= start; --w)
            if (readUInt32BE(bytes, w) == static_cast<std::uint32_t>(t - w)) return w;
        return std::nullopt;
    }
    return std::nullopt;
}

// A saved project whose events reuse clips held by other events (rausche-dirsch: 44
// events, 40 of them naming their "PAudioClip" by a plain word at body + 26). Growing
// one event moves every clip behind it; the events naming those clips must follow.
TEST(CPRSpliceOnSavedProjects, GrowingAnAudioEventKeepsEveryEventOnItsClip) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto project = CPRTestProjects::readRealProject("tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr");
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    const auto before = CPRProjectParse::parseProjectModel(std::span<const std::byte>(project));
    const auto origin = parsed.geometry.archiveBase;
    const auto objects = CPRSplice::listObjects(project, origin);
    const auto reuses = CPRSplice::collectEventClipReferences(objects, project, origin);
    ASSERT_EQ(reuses.size(), 40u);

    std::vector<CPRSplice::ProjectObject> events;
    for (const auto& object : objects)
        if (object.className == "MAudioEvent") events.push_back(object);
    ASSERT_EQ(events.size(), 44u);
    const auto isReuse = [&](const CPRSplice::ProjectObject& event) {
        return std::any_of(reuses.begin(), reuses.end(), [&](const auto& r) { return r.word == event.contentStart + 26; });
    };
    const auto firstHolder = std::find_if(events.begin(), events.end(), [&](const auto& e) { return !isReuse(e); });
    const auto lastHolder = std::find_if(events.rbegin(), events.rend(), [&](const auto& e) { return !isReuse(e); });
    const auto firstReuse = std::find_if(events.begin(), events.end(), isReuse);
    ASSERT_NE(firstHolder, events.end());
    ASSERT_NE(firstReuse, events.end());
    // Every clip some event reuses lies behind the first event that holds one.
    const auto clipsBehind = std::count_if(reuses.begin(), reuses.end(), [&](const auto& r) { return r.target > firstHolder->end; });
    ASSERT_GT(clipsBehind, 0);

    struct Case {
        const char* name;
        CPRSplice::ProjectObject event;
    };
    const std::vector<Case> cases{
        {"the first event, which holds a clip later events reuse", *firstHolder},
        {"the last event that holds its clip", *lastHolder},
        {"the first reuse event", *firstReuse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto wire = lastNameWire(project, c.event.contentStart, c.event.end);
        ASSERT_TRUE(wire);
        const auto length = static_cast<std::int64_t>(readUInt32BE(project, *wire)) + 4;
        const auto renamed = CPRProjectBytes::encodeNameWire("An event name long enough to move what follows it");
        const auto written = CPRSplice::spliceWithFixups(project, *wire, length, renamed,
                                                         CPRSplice::containerSizeFieldsAround(project, *wire));
        EXPECT_EQ(CPRStructuralValidator::validateProject(written), std::vector<CPRValidationIssue>{})
            << describe(CPRStructuralValidator::validateProject(written));
        const auto after = CPRProjectParse::parseProjectModel(std::span<const std::byte>(written));
        EXPECT_EQ(after.diagnostics.size(), before.diagnostics.size());
        ASSERT_EQ(after.tracks.size(), before.tracks.size());
        int renamedEvents = 0;
        for (std::size_t t = 0; t < after.tracks.size(); ++t) {
            const auto& was = before.tracks[t].audioEvents;
            const auto& now = after.tracks[t].audioEvents;
            ASSERT_EQ(now.size(), was.size()) << "track " << t;
            for (std::size_t e = 0; e < now.size(); ++e) {
                EXPECT_FALSE(was[e].path.empty()) << "track " << t << " event " << e;
                EXPECT_EQ(now[e].path, was[e].path) << "track " << t << " event " << e;
                EXPECT_EQ(now[e].start, was[e].start) << "track " << t << " event " << e;
                EXPECT_EQ(now[e].offset, was[e].offset) << "track " << t << " event " << e;
                if (now[e].name != was[e].name) ++renamedEvents;
            }
        }
        EXPECT_EQ(renamedEvents, 1);
    }
}

TEST(CPRStructuralValidator, DamageToARealProjectIsFound) {
    if (!haveRealProjects()) GTEST_SKIP() << "real Cubase projects not found under " VANTREL_SHARED_DIR "/fixtures/real/cpr";
    const auto bytes = CPRTestProjects::readRealProject("shreyasgune-reaper_projects__Nebula-07.bak.cpr");
    // A declared object that ends exactly where the object around it ends, and a class
    // reference word that heads an object, both found by the walk the splice uses.
    const auto origin = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes)).geometry.archiveBase;
    const auto declarations = CPRProjectBytes::scanClassDeclarations(bytes);
    std::int64_t lastChildSize = -1;
    for (const auto& declaration : declarations) {
        const auto header = CPRProjectBytes::probeObjectHeaderByTarget(bytes, declaration.position,
                                                                       static_cast<std::int64_t>(bytes.size()),
                                                                       static_cast<std::int64_t>(bytes.size()), origin);
        if (!header) continue;
        const auto around = CPRProjectBytes::findEnclosingSizeFieldsByTarget(bytes, declaration.position, origin);
        if (around.empty()) continue;
        const auto parentEnd = around.back() + 4 + static_cast<std::int64_t>(readUInt32BE(bytes, around.back()));
        if (header->end == parentEnd) {
            lastChildSize = header->sizeField;
            break;
        }
    }
    ASSERT_GE(lastChildSize, 0);
    const auto references = CPRSplice::collectBackReferences(bytes, std::nullopt, origin);
    ASSERT_FALSE(references.empty());
    const auto word = references[references.size() / 2];
    const auto lastDeclaration = declarations.back().position;
    ASSERT_GT(lastDeclaration, word.word);

    struct Case {
        const char* name;
        std::int64_t at;
        std::uint32_t value;
    };
    const std::vector<Case> cases{
        {"a nested size grown by 2", lastChildSize, readUInt32BE(bytes, lastChildSize) + 2},
        {"a class reference pointing forward", word.word,
         0x80000000u | static_cast<std::uint32_t>(lastDeclaration - origin)},
    };
    const auto messageOf = [](const std::function<void()>& check) -> std::string {
        try {
            check();
        } catch (const CPRError& error) {
            return error.what();
        }
        return "no error";
    };
    for (const auto& c : cases) {
        auto damaged = bytes;
        writeUInt32BE(damaged, c.at, c.value);
        EXPECT_FALSE(CPRStructuralValidator::validateProject(damaged).empty()) << c.name;
        const auto expected = messageOf([&] { CPRStructuralValidator::requireValidProject(damaged); });
        EXPECT_NE(expected, "no error") << c.name;
        // The check in place names the same finding and hands the bytes back as they were.
        const auto before = damaged;
        EXPECT_EQ(messageOf([&] { CPRStructuralValidator::requireValidProjectInPlace(damaged); }), expected) << c.name;
        EXPECT_EQ(damaged, before) << c.name;
    }
    {
        SCOPED_TRACE("a sound project and one that does not parse, checked in place");
        auto sound = bytes;
        EXPECT_EQ(messageOf([&] { CPRStructuralValidator::requireValidProjectInPlace(sound); }), "no error");
        EXPECT_EQ(sound, bytes);
        auto cut = std::vector<std::byte>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
        const auto before = cut;
        EXPECT_NE(messageOf([&] { CPRStructuralValidator::requireValidProjectInPlace(cut); }).find("does not parse"),
                  std::string::npos);
        EXPECT_EQ(cut, before);
    }
}

TEST(CPRStructuralValidator, ALayoutTrackIdentifierThatNamesNoDisplayTrackIsFound) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto bytes = CPRTestProjects::readRealProject("NutstoneOrg-PS.Git-Testing__test.cpr");
    EXPECT_EQ(CPRStructuralValidator::validateProject(bytes), std::vector<CPRValidationIssue>{});
    // The first UID of the window layout: the "UID" key's wire, two bytes, the type, the count.
    std::vector<std::byte> wire{std::byte{0}, std::byte{0}, std::byte{0}, std::byte{4}, std::byte{'U'}, std::byte{'I'},
                                std::byte{'D'}, std::byte{0}};
    const auto head = findBytes(bytes, wire, 0, static_cast<std::int64_t>(bytes.size())) + 8;
    ASSERT_GT(head, 8);
    writeUInt32BE(bytes, head + 12, 77);
    const auto text = describe(CPRStructuralValidator::validateProject(bytes));
    EXPECT_NE(text.find("UID 77 at byte " + std::to_string(head + 8) + " does not name the"), std::string::npos) << text;
}

// A project Cubase saved is sound by definition: a finding on one is a fault of the check.
TEST(CPRStructuralValidator, EverySavedRIFFProjectOfTheCorpusValidates) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const auto& path : SharedFixtures::corpusFiles("cpr")) {
        const auto bytes = CPRTestProjects::readRealProject(path.filename().string());
        if (bytes.size() < 4 || std::string(reinterpret_cast<const char*>(bytes.data()), 4) != "RIFF") continue;
        try {
            (void)CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
        } catch (const CPRError& error) {
            // Only a project of an older generation is refused, with its reason; nothing to validate.
            EXPECT_NE(std::string(error.what()).find("is of an older generation"), std::string::npos) << error.what();
            continue;
        }
        EXPECT_EQ(CPRStructuralValidator::validateProject(bytes), std::vector<CPRValidationIssue>{})
            << path.filename() << ":\n" << describe(CPRStructuralValidator::validateProject(bytes));
    }
}

// Faults the reader reads past without a word, each made in one field of a real
// project: a stale cluster file reference, a tail locator, an index row, a pool entry's
// clip reference, a class declared twice, a RuntimeID given twice and a broken path wire.
TEST(CPRStructuralValidator, PlainReferencesCountsIdentitiesAndThePathAreChecked) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* name;
        const char* file;
        std::function<bool(std::vector<std::byte>&)> damage;  // false: the file has no such field
        const char* expected;
    };
    const auto parse = [](const std::vector<std::byte>& bytes) {
        return CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
    };
    const auto firstSegment = [&](std::vector<std::byte>& bytes) -> std::optional<std::int64_t> {
        const auto origin = parse(bytes).geometry.archiveBase;
        for (const auto& object : CPRSplice::listObjects(bytes, origin))
            if (object.className == "AClusterSegment") return object.contentStart;
        return std::nullopt;
    };
    const std::vector<Case> cases{
        {"a cluster segment naming the AudioFile 4 bytes off", "shreyasgune-reaper_projects__Nebula-07.bak.cpr",
         [&](auto& bytes) {
             const auto segment = firstSegment(bytes);
             if (!segment) return false;
             writeUInt32BE(bytes, *segment, readUInt32BE(bytes, *segment) + 4);
             return true;
         },
         "AClusterSegment file reference"},
        {"a reuse event naming its clip 4 bytes off", "tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr",
         [&](auto& bytes) {
             const auto origin = parse(bytes).geometry.archiveBase;
             const auto references = CPRSplice::collectEventClipReferences(CPRSplice::listObjects(bytes, origin), bytes, origin);
             if (references.empty()) return false;
             writeUInt32BE(bytes, references.back().word, readUInt32BE(bytes, references.back().word) + 4);
             return true;
         },
         "audio event clip reference"},
        {"a tail locator 4 bytes off", "shreyasgune-reaper_projects__supernova_final.cpr",
         [&](auto& bytes) {
             const auto locators = CPRSplice::collectTailLocators(parse(bytes));
             if (locators.empty()) return false;
             writeUInt32BE(bytes, locators.front().word, readUInt32BE(bytes, locators.front().word) + 4);
             return true;
         },
         "tail owner locator"},
        {"an index row naming the middle of a track", "NutstoneOrg-PS.Git-Testing__test.cpr",
         [&](auto& bytes) {
             const auto rows = CPRSplice::collectIndexRowLocators(parse(bytes));
             if (rows.size() < 2) return false;
             writeUInt32BE(bytes, rows[1].word, readUInt32BE(bytes, rows[1].word) + 6);
             return true;
         },
         "index row 2"},
        {"two index rows naming one track", "NutstoneOrg-PS.Git-Testing__test.cpr",
         [&](auto& bytes) {
             const auto rows = CPRSplice::collectIndexRowLocators(parse(bytes));
             if (rows.size() < 2) return false;
             writeUInt32BE(bytes, rows[1].word, readUInt32BE(bytes, rows[0].word));
             return true;
         },
         "again"},
        {"an Audio pool entry naming a byte 14 before its clip's size field", "shreyasgune-reaper_projects__Nebula-07.bak.cpr",
         [&](auto& bytes) {
             const auto parsed = parse(bytes);
             const auto references = CPRSplice::collectAudioPoolReferences(parsed, CPRSplice::listObjects(parsed));
             if (references.empty()) return false;
             writeUInt32BE(bytes, references.front().word, readUInt32BE(bytes, references.front().word) - 14);
             return true;
         },
         "which is the size field of no PAudioClip object"},
        {"a class that objects name by reference declared again", "shreyasgune-reaper_projects__Nebula-07.bak.cpr",
         [&](auto& bytes) {
             // A later FNPath object declares its class inline instead of naming it.
             const auto parsed = parse(bytes);
             const auto declaration = parsed.classesByName.find("FNPath");
             if (declaration == parsed.classesByName.end()) return false;
             const auto first = declaration->second.declarationOffset;
             const auto references = CPRSplice::collectBackReferences(bytes, std::set<std::int64_t>{first}, parsed.geometry.archiveBase);
             if (references.empty()) return false;
             const auto header = CPRObjectIndex::declarationAt(bytes, first);
             if (!header) return false;
             const std::vector<std::byte> inline_(bytes.begin() + first, bytes.begin() + header->sizeField);
             bytes = CPRSplice::spliceWithFixups(bytes, references.back().word, 4, inline_,
                                                 CPRSplice::containerSizeFieldsAround(bytes, references.back().word));
             return true;
         },
         "class 'FNPath' is declared again (first at byte"},
        {"a RuntimeID of one track given to another", "NutstoneOrg-PS.Git-Testing__test.cpr",
         [&](auto& bytes) {
             const auto parsed = parse(bytes);
             const std::string key("RuntimeID\0\0\1", 12);
             const std::span<const std::byte> pattern(reinterpret_cast<const std::byte*>(key.data()), key.size());
             std::vector<std::int64_t> firstOfTrack;
             for (const auto& child : parsed.arrangementChildren) {
                 const auto at = findBytes(bytes, pattern, child.childStart, child.payloadEnd);
                 if (at >= 0) firstOfTrack.push_back(at);
             }
             if (firstOfTrack.size() < 2) return false;
             std::copy_n(bytes.begin() + firstOfTrack[0] + 12, 8, bytes.begin() + firstOfTrack[1] + 12);
             return true;
         },
         "is given again"},
    };
    for (const auto& c : cases) {
        auto bytes = CPRTestProjects::readRealProject(c.file);
        ASSERT_TRUE(c.damage(bytes)) << c.name << ": " << c.file << " has no such field";
        const auto issues = CPRStructuralValidator::validateProject(bytes);
        ASSERT_FALSE(issues.empty()) << c.name;
        const auto text = describe(issues);
        EXPECT_NE(text.find(c.expected), std::string::npos) << c.name << ":\n" << text;
        EXPECT_THROW(CPRStructuralValidator::requireValidProject(bytes), CPRError) << c.name;
    }
}

// A word naming a declaration that the parse does not hold (its name does not start with a
// capital, as the declarations the walk reads in plug-in data may not) heads an object the
// check drops with a finding, and the objects after it are still checked where they lie: a
// cluster segment and a reuse event whose references are 4 bytes off, behind objects of a
// class whose declaration is made so, are named at their own reference fields.
TEST(CPRStructuralValidator, ObjectsBehindWordsNamingNoDeclarationOfTheParseAreCheckedWhereTheyLie) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto parse = [](const std::vector<std::byte>& bytes) {
        return CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
    };
    struct Case {
        const char* name;
        const char* file;
        std::function<std::optional<std::int64_t>(const std::vector<std::byte>&)> slot;  // the last reference field checked
        const char* expected;
    };
    const Case kCases[] = {
        {"a cluster segment", "shreyasgune-reaper_projects__Nebula-07.bak.cpr",
         [&](const auto& bytes) -> std::optional<std::int64_t> {
             std::optional<std::int64_t> last;
             for (const auto& object : CPRSplice::listObjects(parse(bytes)))
                 if (object.className == "AClusterSegment") last = object.contentStart;
             return last;
         },
         "AClusterSegment file reference names byte "},
        {"a reuse event", "tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr",
         [&](const auto& bytes) -> std::optional<std::int64_t> {
             const auto parsed = parse(bytes);
             const auto references = CPRSplice::collectEventClipReferences(CPRSplice::listObjects(parsed), bytes,
                                                                            parsed.geometry.archiveBase);
             if (references.empty()) return std::nullopt;
             return references.back().word;
         },
         "audio event clip reference names byte "},
    };
    const std::set<std::string> checked{"AClusterSegment", "MAudioEvent", "MAutomationTrackEvent", "VideoFile"};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto saved = CPRTestProjects::readRealProject(c.file);
        const auto slot = c.slot(saved);
        ASSERT_TRUE(slot);
        const auto parsed = parse(saved);
        // The classes of objects headed by a word in front of the field, the checked ones left.
        std::vector<std::int64_t> declarations;
        for (const auto& object : CPRObjectIndex::index(parsed).objects) {
            if (object.header >= *slot) break;
            if (CPRObjectIndex::declaresInline(saved, object) || checked.contains(object.className)) continue;
            const auto target = CPRObjectIndex::referenceTarget(saved, object.header, parsed.geometry.archiveBase);
            if (std::find(declarations.begin(), declarations.end(), target) == declarations.end()) declarations.push_back(target);
        }
        bool tried = false;
        for (const auto declaration : declarations) {
            auto bytes = saved;
            auto& initial = bytes[static_cast<std::size_t>(declaration + 8)];
            initial = static_cast<std::byte>(std::tolower(static_cast<int>(initial)));
            try {
                (void)parse(bytes);
            } catch (const CPRError&) {
                continue;  // a class the parse needs by its name
            }
            writeUInt32BE(bytes, *slot, readUInt32BE(bytes, *slot) + 4);
            const auto text = describe(CPRStructuralValidator::validateProject(bytes));
            EXPECT_NE(text.find("which holds no class declaration"), std::string::npos) << text;
            EXPECT_NE(text.find("at byte " + std::to_string(*slot) + ": " + c.expected), std::string::npos) << text;
            tried = true;
            break;
        }
        EXPECT_TRUE(tried) << "no class in front of the field could be renamed";
    }
}

// A RuntimeID value given in another track than the first that gives it is a finding at each
// later giving, naming the first; given again in its own track it is none (an instrument
// track saves its channel's value again).
TEST(CPRStructuralValidator, ARuntimeIDGivenInAnotherTrackIsNamedAtEachGivingAfterTheFirst) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto saved = CPRTestProjects::readRealProject("NutstoneOrg-PS.Git-Testing__test.cpr");
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(saved));
    const std::string key("RuntimeID\0\0\1", 12);
    const std::span<const std::byte> pattern(reinterpret_cast<const std::byte*>(key.data()), key.size());
    // Where each track gives its values, in track order.
    std::vector<std::vector<std::int64_t>> givings;
    for (const auto& child : parsed.arrangementChildren) {
        givings.emplace_back();
        for (auto p = findBytes(saved, pattern, child.childStart, child.payloadEnd); p >= 0 && p + 20 <= child.payloadEnd;
             p = findBytes(saved, pattern, p + 1, child.payloadEnd))
            givings.back().push_back(p);
    }
    // A track giving two values, and two tracks after it giving one or more.
    std::erase_if(givings, [](const auto& track) { return track.empty(); });
    const auto twice = std::find_if(givings.begin(), givings.end(), [](const auto& track) { return track.size() >= 2; });
    ASSERT_NE(twice, givings.end());
    givings.erase(givings.begin(), twice);
    ASSERT_GE(givings.size(), 3u);
    ASSERT_EQ(CPRStructuralValidator::validateProject(saved), std::vector<CPRValidationIssue>{});
    const auto value = [&](std::int64_t at) { return std::to_string(readUInt64BE(saved, at + 12)); };
    const auto givenAt = [&](std::vector<std::byte> bytes, std::int64_t from, std::vector<std::int64_t> to) {
        for (const auto at : to) std::copy_n(bytes.begin() + from + 12, 8, bytes.begin() + at + 12);
        return bytes;
    };
    const auto again = [&](std::int64_t at, std::int64_t first) {
        return CPRValidationIssue{at, "RuntimeID " + value(first) + " is given again (first at byte " + std::to_string(first) +
                                          ", in another track)"};
    };
    struct Case {
        const char* name;
        std::vector<std::byte> bytes;
        std::vector<CPRValidationIssue> expected;
    };
    const auto& first = givings[0].front();
    const Case kCases[] = {
        {"given in two more tracks", givenAt(saved, first, {givings[2].front(), givings[1].front()}),
         {again(givings[1].front(), first), again(givings[2].front(), first)}},
        {"given again in its own track", givenAt(saved, first, {givings[0][1]}), {}},
        {"given again in its own track and in another", givenAt(saved, first, {givings[0][1], givings[2].front()}),
         {again(givings[2].front(), first)}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CPRStructuralValidator::validateProject(c.bytes), c.expected);
    }
}

// A class declared again is a finding only where objects still name its first declaration
// by reference: with every object of the class declaring it inline instead, the first
// declaration is one of many that nothing names, as bytes of a saved plug-in state can be.
TEST(CPRStructuralValidator, AClassDeclaredAgainIsAFindingOnlyWhereObjectsNameItsFirstDeclaration) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto saved = CPRTestProjects::readRealProject("shreyasgune-reaper_projects__Nebula-07.bak.cpr");
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(saved));
    const auto declaration = parsed.classesByName.find("AudioCluster");
    ASSERT_NE(declaration, parsed.classesByName.end());
    const auto first = declaration->second.declarationOffset;
    const auto references = CPRSplice::collectBackReferences(saved, std::set<std::int64_t>{first}, parsed.geometry.archiveBase);
    ASSERT_GE(references.size(), 2u);
    const auto header = CPRObjectIndex::declarationAt(saved, first);
    ASSERT_TRUE(header);
    const std::vector<std::byte> inlineDeclaration(saved.begin() + first, saved.begin() + header->sizeField);
    // The last `count` objects naming the declaration declare their class inline, the last
    // one first so that the words before it stay where they are.
    const auto declaringInline = [&](std::size_t count) {
        auto bytes = saved;
        for (std::size_t k = 0; k < count; ++k) {
            const auto word = references[references.size() - 1 - k].word;
            bytes = CPRSplice::spliceWithFixups(bytes, word, 4, inlineDeclaration, CPRSplice::containerSizeFieldsAround(bytes, word));
        }
        return bytes;
    };
    struct Case {
        const char* name;
        std::size_t inlined;
        bool found;
    };
    const Case kCases[] = {
        {"the last object declaring it inline, the others naming the first", 1, true},
        {"every object declaring it inline", references.size(), false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto issues = CPRStructuralValidator::validateProject(declaringInline(c.inlined));
        const auto text = describe(issues);
        EXPECT_EQ(text.find("class 'AudioCluster' is declared again (first at byte " + std::to_string(first) + ")") != std::string::npos,
                  c.found)
            << text;
    }
}

// A written project carries location records naming where it was written.
TEST(CPRStructuralValidator, TheEmbeddedPathOfAWrittenProjectIsChecked) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::filesystem::path output = "/projects/Vantrel Test/Session.cpr";
    // Writing the path moves everything behind the location records.
    for (const char* file : {"NutstoneOrg-PS.Git-Testing__test.cpr", "NutstoneOrg-PS.Git-Testing__Flow.cpr", "NutstoneOrg-PS.Git-Testing__test-10.bak.cpr"}) {
        for (const char* path : {"/p/S.cpr", "/projects/A much longer folder than the one saved/Session.cpr"}) {
            const auto moved = CPRProjectPath::updateSessionPath(CPRTestProjects::readRealProject(file), path);
            EXPECT_EQ(CPRStructuralValidator::validateProject(moved, std::filesystem::path(path)),
                      std::vector<CPRValidationIssue>{})
                << file << " at " << path << ":\n" << describe(CPRStructuralValidator::validateProject(moved, std::filesystem::path(path)));
        }
    }
    const auto saved = CPRTestProjects::readRealProject("NutstoneOrg-PS.Git-Testing__test.cpr");
    const auto written = CPRProjectPath::updateSessionPath(saved, output);
    EXPECT_EQ(CPRStructuralValidator::validateProject(written, output), std::vector<CPRValidationIssue>{})
        << describe(CPRStructuralValidator::validateProject(written, output));
    struct Case {
        const char* name;
        std::function<std::vector<std::byte>()> make;
        std::filesystem::path output;
        const char* expected;
    };
    const auto wire = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(written)).location->fileNameWire;
    const std::vector<Case> cases{
        {"another output path", [&] { return written; }, "/projects/Other/Session.cpr", "does not name"},
        {"a file-name wire whose length word is one short",
         [&] {
             auto bytes = written;
             writeUInt32BE(bytes, wire.first, readUInt32BE(bytes, wire.first) - 1);
             return bytes;
         },
         output, "location records"},
        {"a project without location records", [&] { return CPRTestProjects::readRealProject("shreyasgune-reaper_projects__Nebula-07.bak.cpr"); },
         output, "location records do not read"},
    };
    for (const auto& c : cases) {
        const auto bytes = c.make();
        const auto text = describe(CPRStructuralValidator::validateProject(bytes, c.output));
        EXPECT_NE(text.find(c.expected), std::string::npos) << c.name << ":\n" << text;
        EXPECT_THROW(CPRStructuralValidator::requireValidProject(bytes, c.output), CPRError) << c.name;
    }
}

// A track holding two audio clusters, as the writer lays them out: the "FNPath" position
// word, 00 02, the file count 1, the "AudioFile" object, 00 01, the segment count 1 and
// the "AClusterSegment" object, whose first word names the file. The first cluster
// declares the classes at archive base + 0x10002; the second refers to them, and its
// position word 0x00018001 with the 00 02 after it reads 80 01 00 02: a class reference
// to that declaration, with the file count as a size of 1, which would end just inside
// the "AudioFile" object behind it.
struct ClusterTrap {
    CPRTestProject project;
    std::int64_t falseHeader = 0;  // the second cluster's content + 2
    std::int64_t hiddenFile = 0;   // the header of the second cluster's "AudioFile"
    std::int64_t hiddenFileEnd = 0;
    std::int64_t secondSegment = 0;  // content start of the second "AClusterSegment"
};
ClusterTrap clusterTrap() {
    ClusterTrap trap;
    CPRTestProjectOptions options;
    options.extraTracks = {[&trap](CPRFixtureWriter& w, std::map<std::string, std::int64_t>&) {
        w.baseDecl("MTrackEvent", 2);
        w.fullDecl("MAudioTrackEvent", 1);
        const auto track = w.openSize();
        w.zeros(static_cast<std::size_t>(w.archiveBase + 0x10002 - w.pos()));
        const auto cluster = [&](std::uint32_t positionWord, const std::array<std::int64_t, 3>* classes) {
            std::array<std::int64_t, 3> declared{};
            const auto head = [&](int k, std::string_view name) {
                if (classes) w.reference((*classes)[static_cast<std::size_t>(k)]);
                else declared[static_cast<std::size_t>(k)] = w.fullDecl(name, 1);
                return w.openSize();
            };
            const auto clusterSize = head(0, "AudioCluster");
            const auto content = w.pos();
            w.u32(positionWord), w.u16(2), w.u32(1);
            const auto fileHeader = w.pos();
            const auto fileSize = head(1, "AudioFile");
            w.zeros(18), w.u32(positionWord), w.zeros(4);
            w.closeSize(fileSize);
            const auto fileEnd = w.pos();
            w.u16(1), w.u32(1);
            const auto segmentSize = head(2, "AClusterSegment");
            const auto segment = w.pos();
            w.u32(static_cast<std::uint32_t>(fileSize - w.archiveBase)), w.zeros(24);
            w.closeSize(segmentSize);
            w.closeSize(clusterSize);
            if (classes) {
                trap.falseHeader = content + 2;
                trap.hiddenFile = fileHeader;
                trap.hiddenFileEnd = fileEnd;
                trap.secondSegment = segment;
            }
            return declared;
        };
        const auto classes = cluster(0x00000200u, nullptr);
        cluster(0x00018001u, &classes);
        w.closeSize(track);
    }};
    trap.project = CPRTestProjects::minimal(options);
    return trap;
}

// Data that reads as a class reference naming a real declaration, standing just before
// a real object, is data by the owner's structure: the cluster's first word is a
// position. A fault beside it is still found.
TEST(CPRStructuralValidator, APositionWordThatReadsAsAHeaderHidesNoObject) {
    const auto trap = clusterTrap();
    const auto& bytes = trap.project.bytes;
    const auto n = static_cast<std::int64_t>(bytes.size());
    const auto origin = CPRParsedArchive::parseCPRArchive(trap.project.span()).geometry.archiveBase;
    // The trap is armed: a walk by header shape alone takes these bytes for an object
    // that ends inside the "AudioFile" object, so that object no longer fits behind it.
    const auto falseObject = CPRProjectBytes::probeObjectHeaderByTarget(bytes, trap.falseHeader, n, n, origin);
    ASSERT_TRUE(falseObject);
    EXPECT_GT(falseObject->end, trap.hiddenFile);
    EXPECT_LT(falseObject->end, trap.hiddenFileEnd);
    EXPECT_EQ(CPRStructuralValidator::validateProject(bytes), std::vector<CPRValidationIssue>{})
        << describe(CPRStructuralValidator::validateProject(bytes));

    struct Case {
        const char* name;
        std::int64_t at;
        std::uint32_t value;
        const char* expected;
    };
    const auto lastDeclaration = CPRProjectBytes::scanClassDeclarations(bytes).back().position;
    ASSERT_GT(lastDeclaration, trap.hiddenFile);
    const std::vector<Case> cases{
        {"the segment naming its file 4 bytes off", trap.secondSegment, readUInt32BE(bytes, trap.secondSegment) + 4,
         "AClusterSegment file reference"},
        {"the file's size reaching past its cluster", trap.hiddenFile + 4, readUInt32BE(bytes, trap.hiddenFile + 4) + 60,
         "AClusterSegment file reference"},
        // A word naming a later declaration heads no object: the file is gone, and the
        // segment naming it says so (the cluster's fields follow the file, no object).
        {"the file's class reference pointing forward", trap.hiddenFile,
         0x80000000u | static_cast<std::uint32_t>(lastDeclaration - origin), "AClusterSegment file reference"},
    };
    for (const auto& c : cases) {
        auto damaged = bytes;
        writeUInt32BE(damaged, c.at, c.value);
        const auto text = describe(CPRStructuralValidator::validateProject(damaged));
        EXPECT_NE(text.find(c.expected), std::string::npos) << c.name << ":\n" << text;
    }
}

// A folder of the Video pool: its node identifier, the kind 02 62 and the entry count,
// then one entry (a compact node). An identifier whose low half is 80 01 reads, with the
// kind, as a class reference to archive base + 0x10262 and, with the count of 1, as an
// object ending inside the frame of that entry. The project is padded (a track of zeros)
// so that its last declaration, which lies behind the pool, stands at that byte.
CPRTestProject identifierTrap() {
    const auto build = [](std::int64_t padding) {
        CPRTestProjectOptions options;
        options.extraTracks = {[padding](CPRFixtureWriter& w, std::map<std::string, std::int64_t>& at) {
            w.baseDecl("MTrackEvent", 2);
            w.fullDecl("MAudioTrackEvent", 1);
            const auto size = w.openSize();
            at["trap.padding"] = w.pos();
            w.zeros(static_cast<std::size_t>(padding));
            w.closeSize(size);
        }};
        options.videoPoolWriters = {CPRTestProjects::videoFolderOfOneClip("trap.folder")};
        return CPRTestProjects::minimal(options);
    };
    const auto unpadded = build(0);
    const auto last = CPRProjectBytes::scanClassDeclarations(unpadded.bytes).back().position;
    return build(unpadded.archiveBase + 0x10262 - last);
}

// Bytes of an owner that read as a header naming a declaration, whose object would cut
// across an object the parse placed (a pool entry), are data; a fault beside them is
// still found.
TEST(CPRStructuralValidator, AnIdentifierThatReadsAsAHeaderAcrossAPoolEntryIsData) {
    const auto project = identifierTrap();
    const auto& bytes = project.bytes;
    const auto n = static_cast<std::int64_t>(bytes.size());
    const auto parsed = CPRParsedArchive::parseCPRArchive(project.span());
    const auto origin = parsed.geometry.archiveBase;
    const auto folder = std::find_if(parsed.pool->folders.begin(), parsed.pool->folders.end(),
                                     [](const auto& f) { return f.kind == CPRPoolFolderKind::video; });
    ASSERT_NE(folder, parsed.pool->folders.end());
    ASSERT_EQ(folder->compactEntries.size(), 1u);
    const auto& entry = folder->compactEntries.front();
    // The trap is armed: the bytes name the last declaration, which lies behind them (so
    // they head no object: a class is declared before its objects), and would end inside
    // the entry's frame.
    const auto falseHeader = project.at.at("trap.folder") + 2;
    EXPECT_FALSE(CPRProjectBytes::probeObjectHeaderByTarget(bytes, falseHeader, n, n, origin));
    const auto target = static_cast<std::int64_t>(readUInt32BE(bytes, falseHeader) & 0x7FFFFFFFu) + origin;
    EXPECT_EQ(target, CPRProjectBytes::scanClassDeclarations(bytes).back().position);
    const auto end = falseHeader + 8 + static_cast<std::int64_t>(readUInt32BE(bytes, falseHeader + 4));
    EXPECT_GT(end, entry.ownerStart);
    EXPECT_LT(end, entry.payloadStart);
    // Cutting across the entry, they are no forward reference the check would report either.
    const auto index = CPRObjectIndex::index(parsed);
    EXPECT_TRUE(std::none_of(index.forwardReferences.begin(), index.forwardReferences.end(),
                             [&](const auto& w) { return w.position == falseHeader; }));
    EXPECT_EQ(CPRStructuralValidator::validateProject(bytes), std::vector<CPRValidationIssue>{})
        << describe(CPRStructuralValidator::validateProject(bytes));

    // A real class reference repointed at that same declaration is still found (one the
    // parse reads past, so that the walk is what finds it). The splice's own walk lists
    // the trap's bytes among the references; they are skipped.
    int found = 0;
    for (const auto& reference : CPRSplice::collectBackReferences(bytes, std::nullopt, origin)) {
        if (reference.word == falseHeader) continue;
        auto damaged = bytes;
        writeUInt32BE(damaged, reference.word, readUInt32BE(bytes, falseHeader));
        const auto issues = CPRStructuralValidator::validateProject(damaged);
        if (!issues.empty() && issues.front().message.find("does not parse") != std::string::npos) continue;
        const auto text = describe(issues);
        EXPECT_NE(text.find("at byte " + std::to_string(reference.word) + ": class reference points forward to byte " +
                            std::to_string(target)), std::string::npos) << text;
        ++found;
    }
    EXPECT_GT(found, 0);
}

// Ordinary bytes of a track (a sample value, a position) that read as a class reference
// naming a declaration behind them, with a size that fits: no object, since a class is
// declared before its objects, and no finding, since what they would head ends inside the
// track's data. The same word framing the rest of the track, as a written reference gone
// wrong would, is found.
TEST(CPRStructuralValidator, DataNamingALaterDeclarationIsNoObjectAndNoFinding) {
    CPRTestProjectOptions options;
    options.extraTracks = {[](CPRFixtureWriter& w, std::map<std::string, std::int64_t>& at) {
        w.baseDecl("MTrackEvent", 2);
        w.fullDecl("MAudioTrackEvent", 1);
        const auto size = w.openSize();
        at["data.word"] = w.pos();
        w.u32(0), w.u32(0), w.zeros(16);
        w.closeSize(size);
    }};
    const auto project = CPRTestProjects::minimal(options);
    const auto word = project.at.at("data.word");
    const auto last = CPRProjectBytes::scanClassDeclarations(project.bytes).back().position;
    ASSERT_GT(last, word);
    const auto naming = 0x80000000u | static_cast<std::uint32_t>(last - project.archiveBase);
    struct Case {
        const char* name;
        std::uint32_t size;
        std::string finding;  // empty: none
    };
    const Case kCases[] = {
        {"ending inside the track's data", 3, ""},
        {"ending where the track ends", 16,
         "at byte " + std::to_string(word) + ": class reference points forward to byte " + std::to_string(last)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto bytes = project.withU32(word, naming);
        writeUInt32BE(bytes, word + 4, c.size);
        const auto text = describe(CPRStructuralValidator::validateProject(bytes));
        if (c.finding.empty()) {
            EXPECT_EQ(text, "") << text;
        } else {
            EXPECT_NE(text.find(c.finding), std::string::npos) << text;
        }
    }
}

// A splice in front of such bytes moves them as they are: the splice's walk asks the
// structural check's question of them, so it re-points no data word as a class
// reference, and the real objects they would hide have their size fields and reference
// words fixed up. Four zero bytes go into the zeros of a track before the trap.
TEST(CPRStructuralValidator, ASpliceInFrontOfDataThatReadsAsAHeaderLeavesTheDataAsItIs) {
    const auto clusters = clusterTrap();
    const auto pool = identifierTrap();
    struct Case {
        const char* name;
        const Bytes& bytes;
        std::int64_t falseHeader;
        std::int64_t position;  // where the zeros go
        std::int64_t hiddenObject;  // a class reference header the trap would hide, or -1
    };
    const Case cases[] = {
        {"a cluster's position word", clusters.project.bytes, clusters.falseHeader,
         clusters.project.archiveBase + 0x10002 - 4, clusters.hiddenFile},
        {"a Video pool folder's identifier", pool.bytes, pool.at.at("trap.folder") + 2, pool.at.at("trap.padding"), -1},
    };
    const Bytes zeros(4, std::byte{0});
    // The edits applied one after another have no parse of the bytes between them, so
    // only an owner's reference field tells them data from a header.
    const auto asOneOfTheEdits = [&](const Bytes& bytes, std::int64_t position) {
        return CPRSplice::spliceEditsWithFixups(
            bytes, {{position, 0, zeros, CPRSplice::containerSizeFieldsAround(bytes, position)}});
    };
    const auto asOneEdit = [&](const Bytes& bytes, std::int64_t position) {
        return CPRSplice::spliceWithFixups(bytes, position, 0, zeros, CPRSplice::containerSizeFieldsAround(bytes, position));
    };
    struct Splice {
        const char* name;
        std::function<Bytes(const Bytes&, std::int64_t)> apply;
        bool byFieldOnly;
    };
    const Splice splices[] = {{"one edit", asOneEdit, false}, {"edits one after another", asOneOfTheEdits, true}};
    for (const auto& [how, apply, byFieldOnly] : splices) {
        for (const auto& c : cases) {
            if (byFieldOnly && c.hiddenObject < 0) continue;
            SCOPED_TRACE(std::string(c.name) + ", " + how);
            ASSERT_LT(c.position, c.falseHeader);
            const auto spliced = apply(c.bytes, c.position);
            const auto moved = c.falseHeader + 4;
            EXPECT_TRUE(std::equal(c.bytes.begin() + c.falseHeader, c.bytes.begin() + c.falseHeader + 8, spliced.begin() + moved))
                << "the data word became " << readUInt32BE(spliced, moved) << ", was " << readUInt32BE(c.bytes, c.falseHeader);
            if (c.hiddenObject >= 0) {
                EXPECT_EQ(readUInt32BE(spliced, c.hiddenObject + 4), readUInt32BE(c.bytes, c.hiddenObject) + 4);
                // The search for the size fields around an edit inside the hidden object finds its own.
                const auto around = CPRProjectBytes::findEnclosingSizeFieldsByTarget(
                    c.bytes, c.hiddenObject + 9, CPRParsedArchive::parseCPRArchive(c.bytes).geometry.archiveBase);
                EXPECT_NE(std::find(around.begin(), around.end(), c.hiddenObject + 4), around.end());
            }
            EXPECT_EQ(CPRStructuralValidator::validateProject(spliced), std::vector<CPRValidationIssue>{})
                << describe(CPRStructuralValidator::validateProject(spliced));
            // These projects hold bare tracks the model reader does not take; the archive reads
            // back with the same tracks, pool and classes.
            const auto before = CPRParsedArchive::parseCPRArchive(c.bytes);
            const auto after = CPRParsedArchive::parseCPRArchive(spliced);
            EXPECT_EQ(after.arrangementChildren.size(), before.arrangementChildren.size());
            EXPECT_EQ(after.classesByOffset.size(), before.classesByOffset.size());
            ASSERT_TRUE(after.pool && before.pool);
            EXPECT_EQ(after.pool->folders.size(), before.pool->folders.size());
        }
    }
}

TEST(CPRStructuralValidator, ABuiltTestProjectPassesAndUnparsableBytesAreNamed) {
    const auto project = CPRTestProjects::minimal();
    EXPECT_EQ(CPRStructuralValidator::validateProject(project.bytes), std::vector<CPRValidationIssue>{})
        << describe(CPRStructuralValidator::validateProject(project.bytes));
    const Bytes garbage(40, std::byte{0x41});
    const auto issues = CPRStructuralValidator::validateProject(garbage);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_NE(issues.front().message.find("does not parse"), std::string::npos) << issues.front().message;
}

}  // namespace
