#include "VantrelSteinbergTarget/Bytes/CPRRepeatedDeclarations.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;

CPRParsedFile parse(const Bytes& bytes) { return CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes)); }

// What the fold must keep of a project: its tracks with their events, and its pool.
struct Shape {
    std::vector<std::string> tracks;
    std::vector<std::size_t> eventsPerTrack;
    std::vector<std::string> audioFiles;
    std::size_t poolClips = 0, diagnostics = 0;
    friend bool operator==(const Shape&, const Shape&) = default;
};
Shape shapeOf(const Bytes& bytes) {
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(bytes));
    Shape shape{.poolClips = model.poolClips.size(), .diagnostics = model.diagnostics.size()};
    for (const auto& track : model.tracks) {
        shape.tracks.push_back(track.name);
        shape.eventsPerTrack.push_back(track.audioEvents.size() + track.midiParts.size());
    }
    for (const auto& file : model.audioPool) shape.audioFiles.push_back(file.path);
    return shape;
}

// The declarations of `name` that objects of the project name by a class reference word.
std::set<std::int64_t> namedDeclarations(const Bytes& bytes, const std::string& name) {
    const auto parsed = parse(bytes);
    std::set<std::int64_t> named;
    for (const auto& object : CPRObjectIndex::index(parsed).objects)
        if (object.className == name && !CPRObjectIndex::declaresInline(bytes, object))
            named.insert(CPRObjectIndex::referenceTarget(bytes, object.header, parsed.geometry.archiveBase));
    return named;
}

// A saved project in which the last FNPath object declares its class again instead of
// naming the first declaration, as a brick that brings its own declaration does; with
// `withBase`, the declaration of its base class "FPath" comes before it again too, as
// Cubase declares the two. With `fromEnd`, the object that many before the last one does.
Bytes withFNPathDeclaredAgain(Bytes bytes, bool withBase, std::size_t fromEnd = 0) {
    const auto parsed = parse(bytes);
    const auto first = parsed.classesByName.at("FNPath").declarationOffset;
    const auto references = CPRSplice::collectBackReferences(bytes, std::set<std::int64_t>{first}, parsed.geometry.archiveBase);
    EXPECT_GE(references.size(), 2u);
    const auto header = CPRObjectIndex::declarationAt(bytes, first);
    auto from = first;
    if (withBase) {
        const auto base = parsed.classesByName.at("FPath").declarationOffset;
        EXPECT_EQ(CPRObjectIndex::declarationAt(bytes, base)->sizeField, first) << "FPath is declared right before FNPath";
        from = base;
    }
    const Bytes declaration(bytes.begin() + from, bytes.begin() + header->sizeField);
    EXPECT_GT(references.size(), fromEnd + 1);
    const auto word = references[references.size() - 1 - fromEnd].word;
    return CPRSplice::spliceWithFixups(bytes, word, 4, declaration, CPRSplice::containerSizeFieldsAround(bytes, word));
}

TEST(CPRRepeatedDeclarations, ASecondDeclarationBecomesAReferenceAndTheProjectReadsAsSaved) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* file;
        bool withBase;
    };
    const Case kCases[] = {
        {"shreyasgune-reaper_projects__Nebula-07.bak.cpr", false},
        {"shreyasgune-reaper_projects__Nebula-07.bak.cpr", true},
        {"tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr", false},
        {"tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr", true},
    };
    for (const auto& [file, withBase] : kCases) {
        SCOPED_TRACE(std::string(file) + (withBase ? ", with its base class" : ""));
        const auto saved = CPRTestProjects::readRealProject(file);
        const auto doubled = withFNPathDeclaredAgain(saved, withBase);
        ASSERT_EQ(parse(doubled).classDeclarations.size(), parse(saved).classDeclarations.size() + (withBase ? 2 : 1));

        const auto folded = CPRRepeatedDeclarations::foldRepeatedDeclarations(doubled);
        // One declaration again, named by every FNPath object, and the bytes of the saved
        // project: the word the fold writes is the word the project had.
        EXPECT_EQ(namedDeclarations(folded, "FNPath").size(), 1u);
        EXPECT_EQ(folded, saved);
        EXPECT_EQ(shapeOf(folded), shapeOf(saved));
    }
}

// The bytes with the class word at each of `words` naming the declaration at `to` instead.
Bytes repointed(Bytes bytes, const std::vector<CPRSplice::BackReference>& words, std::int64_t to, std::int64_t origin) {
    for (const auto& word : words) writeUInt32BE(bytes, word.word, 0x8000'0000u | static_cast<std::uint32_t>(to - origin));
    return bytes;
}

// The fold re-points the words naming a repeated declaration at the first one and hands its
// parse on to the edits. A project in which a middle FNPath object declares its class again
// and the objects after it name that declaration (as the clips of a brick name the
// declaration it brought) folds back into the saved project; and the edits of a parse so
// handed on make what they make of the re-pointed bytes parsed again, whether the
// declaration goes alone or with its base class, and with an object grown elsewhere too.
TEST(CPRRepeatedDeclarations, WordsNamingTheRepeatNameTheFirstAndTheParseHandedOnEditsAsAParseAgain) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const auto* file : {"shreyasgune-reaper_projects__Nebula-07.bak.cpr", "tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr"}) {
        for (const bool withBase : {false, true}) {
            SCOPED_TRACE(std::string(file) + (withBase ? ", with its base class" : ""));
            const auto saved = CPRTestProjects::readRealProject(file);
            const auto doubled = withFNPathDeclaredAgain(saved, withBase, 1);
            const auto origin = parse(doubled).geometry.archiveBase;
            const auto first = parse(saved).classesByName.at("FNPath").declarationOffset;
            const auto repeat = CPRRepeatedDeclarations::repeatedDeclarations(parse(doubled));
            ASSERT_EQ(repeat.size(), 1u);
            const auto second = repeat.front().declaration;
            std::vector<CPRSplice::BackReference> behind;
            for (const auto& word : CPRSplice::collectBackReferences(doubled, std::set<std::int64_t>{first}, origin))
                if (word.word > second) behind.push_back(word);
            ASSERT_FALSE(behind.empty());
            const auto namingSecond = repointed(doubled, behind, second, origin);
            EXPECT_EQ(CPRRepeatedDeclarations::foldRepeatedDeclarations(namingSecond), saved);

            for (const bool growingAnother : {false, true}) {
                SCOPED_TRACE(growingAnother ? "another object grown" : "the declaration alone");
                auto parsed = parse(namingSecond);
                const auto repeats = CPRRepeatedDeclarations::repeatedDeclarations(parsed);
                ASSERT_EQ(repeats.size(), 1u);
                const auto& r = repeats.front();
                const auto words = CPRSplice::collectBackReferences(namingSecond, std::set<std::int64_t>{r.declaration}, origin);
                ASSERT_EQ(words.size(), behind.size());
                const auto bytes = repointed(namingSecond, words, r.first, origin);
                const auto word = bytesUInt32BE(0x8000'0000u | static_cast<std::uint32_t>(r.first - origin));
                std::vector<CPRSplice::SpliceEdit> edits{{.position = r.position,
                                                          .oldLength = r.headerEnd - r.position,
                                                          .replacement = Bytes(word.begin(), word.end()),
                                                          .extraSizeFields = CPRSplice::containerSizeFieldsAround(bytes, r.position)}};
                if (growingAnother) {
                    // Four bytes more at the end of the first track's content.
                    const auto end = parsed.arrangementChildren.front().payloadEnd;
                    edits.push_back({.position = end,
                                     .oldLength = 0,
                                     .replacement = Bytes(4, std::byte{0}),
                                     .extraSizeFields = CPRSplice::containerSizeFieldsAround(bytes, end - 1)});
                }
                const auto parsedAgain = CPRSplice::spliceEditsInPlaceWithFixups(Bytes(bytes), edits);
                if (!growingAnother) {
                    EXPECT_EQ(parsedAgain, saved);
                }
                parsed.data = bytes;
                EXPECT_EQ(CPRSplice::spliceEditsParsedInPlaceWithFixups(std::move(parsed), edits), parsedAgain);
            }
        }
    }
}

// Saved plug-in states hold bytes that read as declarations of one name again and again
// ("NodePath", "SummingMode"); no object names them, and they are the plug-in's data.
TEST(CPRRepeatedDeclarations, ProjectsCubaseSavedComeBackAsTheyAre) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const auto& path : SharedFixtures::corpusFiles("cpr")) {
        const auto bytes = CPRTestProjects::readRealProject(path.filename().string());
        try {
            (void)parse(bytes);
        } catch (const std::exception&) {
            continue;  // a project of an older generation, or a RIF2 container: nothing to fold
        }
        EXPECT_EQ(CPRRepeatedDeclarations::foldRepeatedDeclarations(bytes), bytes) << path.filename();
    }
}

// The declarations to fold are found by asking the index at a few positions: the same as
// from the whole index, on saved projects (whose plug-in states hold declarations no object
// names) and on projects declaring FNPath again, with and without its base class.
TEST(CPRRepeatedDeclarations, TheRepeatsAskedAtSinglePositionsAreThoseOfTheWholeIndex) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::size_t compared = 0;
    for (const auto& path : SharedFixtures::corpusFiles("cpr")) {
        const auto bytes = CPRTestProjects::readRealProject(path.filename().string());
        std::optional<CPRParsedFile> parsed;
        try {
            parsed = parse(bytes);
        } catch (const std::exception&) {
            continue;  // a project of an older generation, or a RIF2 container
        }
        SCOPED_TRACE(path.filename().string());
        EXPECT_EQ(CPRRepeatedDeclarations::repeatedDeclarations(*parsed), CPRRepeatedDeclarations::repeatedDeclarationsPlain(*parsed));
        ++compared;
    }
    EXPECT_GT(compared, 0u);
    for (const auto* file : {"shreyasgune-reaper_projects__Nebula-07.bak.cpr", "tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr"}) {
        for (const bool withBase : {false, true}) {
            SCOPED_TRACE(std::string(file) + (withBase ? ", with its base class" : ""));
            const auto parsed = parse(withFNPathDeclaredAgain(CPRTestProjects::readRealProject(file), withBase));
            const auto repeats = CPRRepeatedDeclarations::repeatedDeclarations(parsed);
            ASSERT_EQ(repeats.size(), 1u);
            EXPECT_EQ(repeats.front().position == repeats.front().declaration, !withBase);
            EXPECT_EQ(repeats, CPRRepeatedDeclarations::repeatedDeclarationsPlain(parsed));
        }
    }
}

}  // namespace
