// Clip declaration and form-2 blocks made from clip events of projects Cubase saved
// (cut out at test time), written for other media and put back in place of a saved
// event: the project stays sound and our reader finds the new clip with its media.
#include "VantrelSteinbergTarget/Audio/CPRClipBlocks.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergTarget/Audio/CPRClipBlockFields.h"
#include "VantrelSteinbergTarget/Audio/CPRClipEvents.h"
#include "VantrelSteinbergTarget/Audio/CPRMediaFacts.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <limits>
#include <string>
#include <variant>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;
using CPRClipBlocks::CPRClipBlockRequest;
using CPRClipBlocks::CPRClipBlockTemplate;

constexpr const char* kNewerProject = "tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr";
constexpr const char* kDeclaringProject = "takahito-ogata-20220306D_Zip-A-Dee-Doo-Dah__Zip-A-Dee-Doo-Dah@512175c.cpr";

struct SavedEvent {
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool declares = false;
};

std::vector<SavedEvent> savedEvents(const CPRParsedFile& parsed, std::int64_t size) {
    std::vector<SavedEvent> events;
    for (const auto& owner : parsed.ownersOfClass("MAudioEvent", 0, size))
        events.push_back({owner.bodyStart - (owner.declaredInline ? 26 : 8), owner.bodyStart + owner.bodySize,
                          owner.declaredInline});
    return events;
}

// The project's declarations in front of `before`, at the positions a writer counting
// from 232 sees them.
CPRClasses classesBefore(const CPRParsedFile& parsed, std::int64_t before) {
    CPRClasses classes;
    const std::int64_t shift = kCPRWriterArchiveBase - parsed.geometry.archiveBase;
    for (const auto& [offset, declaration] : parsed.classesByOffset)
        if (offset < before) classes.declaredBefore.emplace(declaration.className, offset + shift);
    return classes;
}

std::string wav(const char* name) { return SharedFixtures::corpusFile("wav", name).string(); }

CPRClipBlockRequest requestFor(const std::string& path, std::string clipName, std::optional<std::string> display) {
    return {.mediaPath = path,
            .clipName = std::move(clipName),
            .wav = CPRMediaFacts::readWavMeta(path),
            .position = 3.25,
            .length = 20000.0,
            .sourceOffset = 1500.0,
            .gainDb = -6.0,
            .displayName = std::move(display),
            .poolValue = -1.0};
}

std::string wireText(const Bytes& block, std::int64_t at) {
    const auto length = readUInt32BE(block, at);
    return std::string(reinterpret_cast<const char*>(block.data() + at + 4), length >= 4 ? length - 4 : 0);
}

// The event of the model read back whose name is `name`, with every other event
// unchanged against `before` (same count, same times and paths in order).
const CPRAudioEventModel* onlyChangedEvent(const CPRProjectModel& before, const CPRProjectModel& after) {
    const CPRAudioEventModel* changed = nullptr;
    EXPECT_EQ(after.tracks.size(), before.tracks.size());
    for (std::size_t t = 0; t < std::min(after.tracks.size(), before.tracks.size()); ++t) {
        const auto& was = before.tracks[t].audioEvents;
        const auto& now = after.tracks[t].audioEvents;
        EXPECT_EQ(now.size(), was.size());
        for (std::size_t e = 0; e < std::min(now.size(), was.size()); ++e) {
            if (now[e].path == was[e].path && now[e].start == was[e].start && now[e].name == was[e].name) continue;
            EXPECT_EQ(changed, nullptr) << "a second event changed: " << now[e].name;
            changed = &now[e];
        }
    }
    return changed;
}

void expectClip(const CPRAudioEventModel* event, const CPRClipBlockRequest& request) {
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->name, request.displayName.value_or(request.clipName));
    EXPECT_EQ(event->path, PortableFilePath::normalize(request.mediaPath));
    EXPECT_DOUBLE_EQ(event->start, request.position);
    EXPECT_DOUBLE_EQ(event->length, request.length);
    EXPECT_DOUBLE_EQ(event->offset, request.sourceOffset);
    EXPECT_NEAR(event->gainDB, request.gainDb, 1e-4);
    ASSERT_TRUE(event->audioFile);
    EXPECT_EQ(event->audioFile->frameCount, request.wav.sampleCount);
    EXPECT_EQ(event->audioFile->descriptorWord8, request.wav.bitDepth);
    EXPECT_EQ(event->audioFile->descriptorWord12, request.wav.channels);
    EXPECT_EQ(event->audioFile->descriptorWord10, CPRMediaFacts::recordedBytesPerFrame(request.wav));
    EXPECT_DOUBLE_EQ(event->audioFile->sampleRate, request.wav.sampleRate);
}

struct MediaCase {
    const char* name;
    const char* file;
    const char* clipName;
    std::optional<std::string> displayName;
    const char* format;
};

const std::vector<MediaCase>& mediaCases() {
    static const std::vector<MediaCase> cases = {
        {"bext UMID", "wavinfo__umid.wav", "Umid clip", std::nullopt, "Broadcast Wave File"},
        {"no UMID, own event name", "lordB8r-reaper__Zoom (monitor) - 003-01.wav", "Zoom", "Zoom take (übersteuert)",
         "Wave File"},
    };
    return cases;
}

// The media identity the block carries: format wire of every FNPath record, UMID text
// slot and UID wire.
void expectIdentity(const Bytes& block, const std::vector<CPRClipBlocks::ClassSlot>& slots, const MediaCase& test,
                    const std::string& path) {
    const auto layout = CPRClipBlocks::describeClipBlock(block, slots);
    for (const auto at : layout.formatWires) EXPECT_EQ(wireText(block, at), test.format);
    for (const auto at : layout.fileNameWires) EXPECT_EQ(wireText(block, at), PortableFilePath::lastComponent(path));
    const auto umid = CPRMediaFacts::readBextUMID(path);
    const std::string uid = umid.value_or(CPRMediaFacts::nameBasedUUIDHex(path));
    EXPECT_EQ(wireText(block, layout.uidWire), uid);
    EXPECT_EQ(readUInt32BE(block, layout.umidSlot), umid ? umid->size() + 1 : 0);
}

TEST(CPRClipBlocks, Form2BlockReplacingASavedEventReadsBackWithItsMedia) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const Bytes project = CPRTestProjects::readRealProject(kNewerProject);
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    const auto before = CPRProjectParse::parseProjectModel(std::span<const std::byte>(project));
    const auto events = savedEvents(parsed, static_cast<std::int64_t>(project.size()));
    const auto donor = std::find_if(events.begin(), events.end(),
                                    [](const SavedEvent& e) { return !e.declares && e.end - e.start > 300; });
    ASSERT_NE(donor, events.end());
    const auto clipTemplate =
        CPRClipBlocks::harvestClipBlock(project, donor->start, donor->end, parsed.geometry.archiveBase);
    EXPECT_EQ(clipTemplate.stretchPresetClass, "SmtgAlgoDescription");
    // The last event: no clip of the project names the clip it holds but the pool, and
    // the pool names it at the same place in the new block.
    const SavedEvent target = events.back();
    const std::int64_t shift = kCPRWriterArchiveBase - parsed.geometry.archiveBase;
    for (const auto& test : mediaCases()) {
        SCOPED_TRACE(test.name);
        const auto request = requestFor(wav(test.file), test.clipName, test.displayName);
        const auto written = CPRClipBlocks::writeClipForm2Block(clipTemplate, classesBefore(parsed, target.start),
                                                                target.start + shift, request);
        const Bytes& block = written.bytes;
        expectIdentity(block, written.classReferences, test, request.mediaPath);
        const auto spliced = CPRSplice::spliceWithFixups(project, target.start, target.end - target.start, block,
                                                         CPRSplice::containerSizeFieldsAround(project, target.start));
        EXPECT_EQ(CPRStructuralValidator::validateProject(spliced), std::vector<CPRValidationIssue>{});
        const auto after = CPRProjectParse::parseProjectModel(std::span<const std::byte>(spliced));
        expectClip(onlyChangedEvent(before, after), request);
    }
}

TEST(CPRClipBlocks, Form2BlockDeclaresTheGridDefinitionOnlyWhereTheProjectLacksIt) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const Bytes project = CPRTestProjects::readRealProject(kNewerProject);
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    const auto events = savedEvents(parsed, static_cast<std::int64_t>(project.size()));
    const auto donor = std::find_if(events.begin(), events.end(),
                                    [](const SavedEvent& e) { return !e.declares && e.end - e.start > 300; });
    ASSERT_NE(donor, events.end());
    const auto clipTemplate =
        CPRClipBlocks::harvestClipBlock(project, donor->start, donor->end, parsed.geometry.archiveBase);
    const auto request = requestFor(wav("wavinfo__umid.wav"), "Grid", std::nullopt);
    const CPRClasses declared = classesBefore(parsed, events.back().start);
    CPRClasses lacking = declared;
    lacking.declaredBefore.erase("PGridDefinition");
    const Bytes plain = CPRClipBlocks::writeClipForm2Block(clipTemplate, declared, 100000, request).bytes;
    const auto declaringBlock = CPRClipBlocks::writeClipForm2Block(clipTemplate, lacking, 100000, request);
    const Bytes& declaring = declaringBlock.bytes;
    EXPECT_NO_THROW(CPRClipBlocks::describeClipBlock(declaring, declaringBlock.classReferences));
    EXPECT_EQ(declaring.size(), plain.size() + 22);
    const auto names = CPRProjectBytes::scanClassDeclarations(declaring);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names.front().name, "PGridDefinition");
    EXPECT_TRUE(CPRProjectBytes::scanClassDeclarations(plain).empty());
    // The event's and the clip's sizes count the declaration; the GridDef value is it.
    EXPECT_EQ(readUInt32BE(declaring, 4), readUInt32BE(plain, 4) + 22);
    EXPECT_EQ(readUInt32BE(declaring, 38), readUInt32BE(plain, 38) + 22);
    EXPECT_EQ(CPRClipBlockFields::patchForm2GridDef(declaring).headerLength, 26);
    EXPECT_EQ(CPRClipBlockFields::patchForm2GridDef(plain).headerLength, 4);
}

// Replaces a saved event that declares the clip classes by a new declaration block and
// points every class reference word of the project at the new declarations (the splice
// keeps references to declarations outside the replaced range only), and the plain
// StretchPreset references of later clips at the new stretch preset object.
// The saved clip's region/hit-point list is put back into the new block first: later
// clips of the project name MHitPointEvent, which the saved list declares.
Bytes withSavedMarkerList(const Bytes& project, const SavedEvent& event, const CPRClipBlocks::CPRClipBlock& written) {
    const Bytes saved(project.begin() + event.start, project.begin() + event.end);
    const std::int64_t clipSize = CPRProjectBytes::scanClassDeclarations(saved)[2].position + 21;
    const std::int64_t countAt = clipSize + 4 + 4 + readUInt32BE(saved, clipSize + 4) + 12;
    std::int64_t pathAt = 0;
    for (const auto& declaration : CPRProjectBytes::scanClassDeclarations(saved))
        if (declaration.name == "FPath") pathAt = declaration.position;
    const Bytes list(saved.begin() + countAt + 4, saved.begin() + pathAt);
    Bytes block = written.bytes;
    const auto layout = CPRClipBlocks::describeClipBlock(block, written.classReferences);
    for (const auto field : {layout.eventSizeField, layout.clipSizeField})
        writeUInt32BE(block, field, readUInt32BE(block, field) + static_cast<std::uint32_t>(list.size()));
    writeUInt32BE(block, layout.listCount, readUInt32BE(saved, countAt));
    block.insert(block.begin() + layout.listCount + 4, list.begin(), list.end());
    // The block's own references to its FNPath and AudioFile objects move with them.
    const auto grown = static_cast<std::int64_t>(list.size());
    for (const auto at : {layout.clusterContent, layout.audioFileSizeField + 22, layout.segmentContent})
        writeUInt32BE(block, at + grown, readUInt32BE(block, at + grown) + static_cast<std::uint32_t>(grown));
    return block;
}

Bytes replaceDeclaringEvent(const Bytes& project, const SavedEvent& event, const Bytes& block, std::int64_t origin) {
    const auto oldDeclarations = CPRProjectBytes::scanClassDeclarations(
        std::span<const std::byte>(project).subspan(event.start, event.end - event.start));
    const auto newDeclarations = CPRProjectBytes::scanClassDeclarations(block);
    EXPECT_EQ(oldDeclarations.size(), newDeclarations.size());
    std::map<std::int64_t, std::int64_t> moved;  // old absolute position -> new
    for (std::size_t k = 0; k < std::min(oldDeclarations.size(), newDeclarations.size()); ++k) {
        EXPECT_EQ(oldDeclarations[k].name, newDeclarations[k].name);
        moved[event.start + oldDeclarations[k].position] = event.start + newDeclarations[k].position;
    }
    std::set<std::int64_t> targets;
    for (const auto& [from, to] : moved) targets.insert(from);
    const auto words = CPRSplice::collectBackReferences(project, targets, origin);
    // Plain references naming an object's size field right behind one of the declarations.
    Bytes stretch;
    for (const char c : std::string_view("StretchPreset")) stretch.push_back(static_cast<std::byte>(c));
    stretch.insert(stretch.end(), {std::byte{0}, std::byte{0}, std::byte{0x12}});
    std::vector<std::pair<std::int64_t, std::int64_t>> plain;  // word, new size field
    for (auto at = findBytes(project, stretch, event.end, static_cast<std::int64_t>(project.size())); at >= 0;
         at = findBytes(project, stretch, at + 1, static_cast<std::int64_t>(project.size()))) {
        const std::int64_t sizeField = readUInt32BE(project, at + 16) + origin;
        for (const auto& [from, to] : moved)
            if (sizeField > from && sizeField - from < 100 && sizeField < event.end)
                plain.emplace_back(at + 16, to + (sizeField - from));
    }
    const std::int64_t oldLength = event.end - event.start;
    const std::int64_t delta = static_cast<std::int64_t>(block.size()) - oldLength;
    auto written = CPRSplice::spliceWithFixups(project, event.start, oldLength, block,
                                               CPRSplice::containerSizeFieldsAround(project, event.start));
    for (const auto& reference : words) {
        if (reference.word >= event.start && reference.word < event.end) continue;
        const auto at = CPRSplice::movedPosition(reference.word, event.start, oldLength, delta);
        writeUInt32BE(written, at, 0x80000000u | static_cast<std::uint32_t>(moved.at(reference.target) - origin));
    }
    for (const auto& [word, sizeField] : plain)
        writeUInt32BE(written, CPRSplice::movedPosition(word, event.start, oldLength, delta),
                      static_cast<std::uint32_t>(sizeField - origin));
    return written;
}

TEST(CPRClipBlocks, DeclarationBlockReplacingASavedOneReadsBackWithItsMedia) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const Bytes project = CPRTestProjects::readRealProject(kDeclaringProject);
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    const auto before = CPRProjectParse::parseProjectModel(std::span<const std::byte>(project));
    const auto events = savedEvents(parsed, static_cast<std::int64_t>(project.size()));
    ASSERT_FALSE(events.empty());
    ASSERT_TRUE(events.front().declares);
    const SavedEvent target = events.front();
    const std::int64_t origin = parsed.geometry.archiveBase;
    const auto clipTemplate = CPRClipBlocks::harvestClipBlock(project, target.start, target.end, origin);
    EXPECT_EQ(clipTemplate.stretchPresetClass, "SmtgAlgoDescription");
    const std::int64_t shift = kCPRWriterArchiveBase - origin;
    for (const auto& test : mediaCases()) {
        SCOPED_TRACE(test.name);
        const auto request = requestFor(wav(test.file), test.clipName, test.displayName);
        const auto written = CPRClipBlocks::writeClipDeclBlock(clipTemplate, classesBefore(parsed, target.start),
                                                               target.start + shift, request);
        const Bytes& block = written.bytes;
        expectIdentity(block, written.classReferences, test, request.mediaPath);
        const Bytes replaced = replaceDeclaringEvent(project, target, withSavedMarkerList(project, target, written), origin);
        EXPECT_EQ(CPRStructuralValidator::validateProject(replaced), std::vector<CPRValidationIssue>{});
        const auto after = CPRProjectParse::parseProjectModel(std::span<const std::byte>(replaced));
        expectClip(onlyChangedEvent(before, after), request);
    }
}

TEST(CPRClipBlocks, WhatABlockCannotRecordIsRefusedByName) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const Bytes project = CPRTestProjects::readRealProject(kDeclaringProject);
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    const auto events = savedEvents(parsed, static_cast<std::int64_t>(project.size()));
    ASSERT_FALSE(events.empty());
    const auto declTemplate =
        CPRClipBlocks::harvestClipBlock(project, events.front().start, events.front().end, parsed.geometry.archiveBase);
    const CPRClasses classes = classesBefore(parsed, events.front().start);
    const auto good = requestFor(wav("wavinfo__umid.wav"), "Clip", std::nullopt);
    struct Case {
        const char* name;
        std::function<void(CPRClipBlockRequest&, CPRClasses&)> change;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"take region before the file", [](auto& r, auto&) { r.takeRegions.push_back({.name = "Take 1", .regionStart = -1.0}); },
         "take region 0 ('Take 1'): its start must be a finite, non-negative sample position"},
        {"take region recorded at no time",
         [](auto& r, auto&) { r.takeRegions.push_back({.name = "Take 1", .anchor = std::nan("")}); },
         "its recording time must be a finite number of seconds"},
        {"gain not a number", [](auto& r, auto&) { r.gainDb = std::nan(""); }, "dB cannot be stored"},
        {"gain beyond a float", [](auto& r, auto&) { r.gainDb = 1e6; }, "dB cannot be stored"},
        {"infinite length", [](auto& r, auto&) { r.length = std::numeric_limits<double>::infinity(); },
         "the length must be a finite number"},
        {"class not declared", [](auto&, auto& c) { c.declaredBefore.erase("FAttributes"); },
         "class resolution: required class 'FAttributes' is not declared"},
        {"frames beyond the record", [](auto& r, auto&) { r.wav.sampleCount = 1LL << 33; },
         "does not fit a clip's AudioFile record"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto request = good;
        auto changed = classes;
        test.change(request, changed);
        try {
            CPRClipBlocks::writeClipDeclBlock(declTemplate, changed, events.front().start, request);
            ADD_FAILURE() << "no error";
        } catch (const CPRError& error) {
            EXPECT_NE(std::string(error.what()).find(test.message), std::string::npos) << error.what();
        }
    }
    // A declaration template is no form-2 template, and the other way round.
    EXPECT_THROW(CPRClipBlocks::writeClipForm2Block(declTemplate, classes, 0, good), CPRError);
}

// Where an attribute of a clip block's list starts (u32 name length, name, 00), or -1.
std::int64_t attributeAt(const Bytes& block, std::string_view name) {
    Bytes needle;
    const auto length = bytesUInt32BE(static_cast<std::uint32_t>(name.size() + 1));
    needle.insert(needle.end(), length.begin(), length.end());
    for (const char c : name) needle.push_back(static_cast<std::byte>(c));
    needle.push_back(std::byte{0});
    return findBytes(block, needle, 0, static_cast<std::int64_t>(block.size()));
}

// A clip of recorded media: its take regions become region markers of the clip (the
// class declared by the first marker where the project does not declare it before the
// clip), the attribute list takes the form of a recorded clip (no grid definition, a
// sync point holding the file's rate), and the recording time goes where Cubase keeps it.
TEST(CPRClipBlocks, ARecordedClipReadsBackWithItsTakeRegionsAndRecordingTime) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* project;
        bool projectDeclaresMarkers;
    };
    for (const Case test : {Case{kNewerProject, true}, Case{kDeclaringProject, false}}) {
        SCOPED_TRACE(test.project);
        const Bytes project = CPRTestProjects::readRealProject(test.project);
        const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
        const auto before = CPRProjectParse::parseProjectModel(std::span<const std::byte>(project));
        const auto events = savedEvents(parsed, static_cast<std::int64_t>(project.size()));
        const auto donor = std::find_if(events.begin(), events.end(),
                                        [](const SavedEvent& e) { return !e.declares && e.end - e.start > 300; });
        ASSERT_NE(donor, events.end());
        const auto clipTemplate =
            CPRClipBlocks::harvestClipBlock(project, donor->start, donor->end, parsed.geometry.archiveBase);
        const SavedEvent target = events.back();
        const std::int64_t shift = kCPRWriterArchiveBase - parsed.geometry.archiveBase;
        const CPRClasses classes = classesBefore(parsed, target.start);
        EXPECT_EQ(CPRBuildState::lookupDeclaredClass(classes, "MRegionMarker").has_value(), test.projectDeclaresMarkers);

        auto request = requestFor(wav("wavinfo__umid.wav"), "Vocal_03", "Vocal take");
        request.poolValue = 12.5;
        const double rate = request.wav.sampleRate;
        request.takeRegions = {{.name = "Take 1", .regionStart = 0.0, .regionLength = 0.5, .anchor = 12.5},
                               {.name = "Take 2 (unvollständig)", .regionStart = 0.5, .regionLength = 0.25, .anchor = 12.5,
                                .regionExtraA = 7, .regionExtraB = 11},
                               {.name = "Take 3", .regionStart = 0.75, .regionLength = 0.0, .anchor = 13.0}};
        const auto written = CPRClipBlocks::writeClipForm2Block(clipTemplate, classes, target.start + shift, request);
        const Bytes& block = written.bytes;
        const auto layout = CPRClipBlocks::describeClipBlock(block, written.classReferences);
        EXPECT_EQ(layout.regionMarkers.size(), 3u);
        bool declares = false;
        for (const auto& declaration : CPRProjectBytes::scanClassDeclarations(block))
            declares = declares || declaration.name == "MRegionMarker";
        EXPECT_EQ(declares, !test.projectDeclaresMarkers);
        // The list loses its grid definition and keeps one sync point, holding the rate;
        // its count follows.
        const Bytes& kept = clipTemplate.bytes;
        const bool hadGrid = attributeAt(kept, "GridDef") >= 0;
        const bool hadSync = attributeAt(kept, "SyncPoint") >= 0;
        EXPECT_EQ(attributeAt(block, "GridDef"), -1);
        const auto syncAt = attributeAt(block, "SyncPoint");
        ASSERT_GE(syncAt, 0);
        EXPECT_EQ(readUInt32BE(block, syncAt + 20), static_cast<std::uint32_t>(rate));
        EXPECT_GT(syncAt, attributeAt(block, "StretchPreset"));
        EXPECT_EQ(readUInt32BE(block, attributeAt(block, "AUID") - 4),
                  readUInt32BE(kept, attributeAt(kept, "AUID") - 4) - (hadGrid ? 1 : 0) + (hadSync ? 0 : 1));

        const auto spliced = CPRSplice::spliceWithFixups(project, target.start, target.end - target.start, block,
                                                         CPRSplice::containerSizeFieldsAround(project, target.start));
        EXPECT_EQ(CPRStructuralValidator::validateProject(spliced), std::vector<CPRValidationIssue>{});
        const auto after = CPRProjectParse::parseProjectModel(std::span<const std::byte>(spliced));
        const auto* event = onlyChangedEvent(before, after);
        expectClip(event, request);
        ASSERT_NE(event, nullptr);
        EXPECT_DOUBLE_EQ(event->regionValue, 12.5);
        const auto bits = [](double value) { return std::bit_cast<std::uint64_t>(value); };
        EXPECT_EQ(event->regionMarkers,
                  (std::vector<CPRRegionMarker>{{"Take 1", bits(0.0), bits(0.5 * rate), bits(12.5)},
                                                {"Take 2 (unvollständig)", bits(7.0), bits(11.0), bits(12.5)},
                                                {"Take 3", bits(0.75 * rate), bits(0.0), bits(13.0)}}));
    }
}

// Every clip event of every saved project either gives a template or is refused by name:
// never a read outside the project (a Cubase 7 event's StretchPreset value is no
// reference, and following it once read far past the file's end).
TEST(CPRClipBlocks, HarvestOfEverySavedClipEventGivesATemplateOrARefusal) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::size_t refused = 0;
    std::size_t harvested = 0;
    for (const auto& path : SharedFixtures::corpusFiles("cpr", ".cpr")) {
        SCOPED_TRACE(path.filename().string());
        const Bytes project = PlatformFileIO::readFile(path);
        if (project.size() < 4 || std::string_view(reinterpret_cast<const char*>(project.data()), 4) != "RIFF") continue;
        CPRParsedFile parsed;
        try {
            parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
        } catch (const CPRError& error) {
            // Only a project of an older generation is refused; it has no events to cut.
            EXPECT_NE(std::string(error.what()).find("is of an older generation"), std::string::npos) << error.what();
            continue;
        }
        for (const auto& event : savedEvents(parsed, static_cast<std::int64_t>(project.size()))) {
            try {
                const auto cut = CPRClipBlocks::harvestClipBlock(project, event.start, event.end, parsed.geometry.archiveBase);
                EXPECT_LE(cut.bytes.size(), static_cast<std::size_t>(event.end - event.start));
                ++harvested;
            } catch (const CPRError& error) {
                EXPECT_NE(std::string(error.what()).find("(byte "), std::string::npos) << error.what();
                ++refused;
            }
        }
    }
    EXPECT_GT(harvested, 0u);
    EXPECT_GT(refused, 0u);
}

TEST(CPRClipBlocks, HarvestEmptiesTheClipsMarkerListAndRefusesAnEventOutsideTheProject) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const Bytes project = CPRTestProjects::readRealProject(kDeclaringProject);
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    const auto events = savedEvents(parsed, static_cast<std::int64_t>(project.size()));
    ASSERT_FALSE(events.empty());
    const auto& event = events.front();
    const auto clipTemplate = CPRClipBlocks::harvestClipBlock(project, event.start, event.end, parsed.geometry.archiveBase);
    // The saved clip lists 120 hit points; none reach the template.
    const auto layout = CPRClipBlocks::describeClipBlock(clipTemplate.bytes, clipTemplate.classReferences);
    EXPECT_EQ(readUInt32BE(clipTemplate.bytes, layout.listCount), 0u);
    for (const auto& declaration : CPRProjectBytes::scanClassDeclarations(clipTemplate.bytes))
        EXPECT_NE(declaration.name, "MHitPointEvent");
    EXPECT_LT(clipTemplate.bytes.size(), static_cast<std::size_t>(event.end - event.start));
    EXPECT_EQ(readUInt32BE(clipTemplate.bytes, layout.eventSizeField) + layout.eventSizeField + 4,
              clipTemplate.bytes.size());
    EXPECT_THROW(CPRClipBlocks::harvestClipBlock(project, event.start, static_cast<std::int64_t>(project.size()) + 1,
                                                 parsed.geometry.archiveBase),
                 CPRError);
}

// Calls the function with every clip block cut from each real project that parses (an
// older generation has no events to cut), with the project's file name, the block's
// number among those cut from it, and whether it is the first block of its form there.
void forEachRealClipEvent(const std::function<void(const CPRParsedFile&, const SavedEvent&, const CPRClipBlockTemplate&,
                                                   const std::string&, std::size_t, bool)>& function) {
    for (const auto& path : SharedFixtures::corpusFiles("cpr")) {
        const Bytes project = CPRTestProjects::readRealProject(path.filename().string());
        CPRParsedFile parsed;
        try {
            parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
        } catch (const CPRError&) {
            continue;
        }
        std::set<bool> forms;
        std::size_t cutCount = 0;
        for (const auto& event : savedEvents(parsed, static_cast<std::int64_t>(project.size()))) {
            CPRClipBlockTemplate cut;
            try {
                cut = CPRClipBlocks::harvestClipBlock(project, event.start, event.end, parsed.geometry.archiveBase);
            } catch (const CPRError&) {
                continue;
            }
            const bool firstOfForm = forms.insert(event.declares).second;
            function(parsed, event, cut, path.filename().string(), cutCount++, firstOfForm);
        }
    }
}

// Calls the function with one clip block of each form cut from each real project that
// parses, with its class words in position order and a name for traces.
void forEachRealClipBlock(const std::function<void(const CPRParsedFile&, const SavedEvent&, const CPRClipBlockTemplate&,
                                                   const std::vector<CPRObjectIndex::ClassWord>&, const std::string&)>& function) {
    forEachRealClipEvent([&](const CPRParsedFile& parsed, const SavedEvent& event, const CPRClipBlockTemplate& cut,
                             const std::string& file, std::size_t, bool firstOfForm) {
        if (!firstOfForm) return;
        std::vector<CPRObjectIndex::ClassWord> words;
        for (const auto& slot : cut.classReferences) words.push_back({slot.offset, slot.className});
        std::stable_sort(words.begin(), words.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
        function(parsed, event, cut, words, file + (event.declares ? ", declaring" : ", form 2") + " block");
    });
}

// The writer makes every edit of a block with one editor, which keeps the block's walk
// through the edits that move no header. On the clip blocks cut from every real project,
// an edit at every position, then one in front of it, give the bytes, class words and
// refusals of an editor that walks before each edit, and the walk it keeps is the plain
// walk of its bytes.
TEST(CPRClipBlocks, AnEditorKeepingTheBlocksWalkEditsRealBlocksAsOneWalkingBeforeEveryEdit) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const Bytes three{std::byte{'a'}, std::byte{'b'}, std::byte{'c'}}, one{std::byte{'q'}};
    std::size_t blocks = 0, kept = 0, compared = 0;
    forEachRealClipBlock([&](const CPRParsedFile&, const SavedEvent&, const CPRClipBlockTemplate& cut,
                             const std::vector<CPRObjectIndex::ClassWord>& words, const std::string& where) {
        ++blocks;
        const auto walked = CPRObjectIndex::indexPlain(cut.bytes, {.classWords = std::span<const CPRObjectIndex::ClassWord>(words)});
        const auto n = static_cast<std::int64_t>(cut.bytes.size());
        for (std::int64_t at = 0; at + 2 <= n; ++at) {
            SCOPED_TRACE(where + ", edit at " + std::to_string(at));
            CPRSplice::Editor following(cut.bytes, {.classWords = words}, walked);
            ASSERT_TRUE(following.holdsIndex());
            CPRSplice::Editor walking(cut.bytes, {.classWords = words});
            struct Edit {
                std::int64_t at;
                std::int64_t oldLength;
                const Bytes* with;
            };
            for (const auto& next : {Edit{at, 0, &three}, Edit{at / 2, 2, &one}}) {
                const auto edit = [&](CPRSplice::Editor& editor) -> std::optional<std::string> {
                    try {
                        editor.replace(next.at, next.oldLength, *next.with);
                    } catch (const CPRError& error) {
                        return std::string(error.what());
                    }
                    return std::nullopt;
                };
                const auto refused = edit(walking);
                ASSERT_EQ(edit(following), refused);
                if (refused) break;
                ASSERT_TRUE(std::equal(following.bytes().begin(), following.bytes().end(), walking.bytes().begin(),
                                       walking.bytes().end()));
                ASSERT_EQ(following.classWords(), walking.classWords());
                ++compared;
                if (!following.holdsIndex()) continue;
                ++kept;
                const Bytes now(following.bytes().begin(), following.bytes().end());
                ASSERT_EQ(following.index(), CPRObjectIndex::indexPlain(
                                                 now, {.classWords = std::span<const CPRObjectIndex::ClassWord>(
                                                           *following.classWords())}));
            }
        }
    });
    EXPECT_GT(blocks, 1u);
    EXPECT_GT(kept, compared / 4);
}


// A template carries the walk of its bytes, which the writers take for each block instead
// of walking it once its class words are written, where the block's editor proves it, and
// its own declarations, which stand for a scan of each block. On the clip blocks cut from
// every real project, the walk carried is the plain walk, and a block written from the
// template (plain, recorded, and a form-2 block declaring its grid definition) is the one
// written without a walk or declarations, as is one written with the walk alone or with a
// walk that is not the template's (an object dropped, an object's end moved, another
// template's walk): the same bytes, class words and layout, or the same refusal.
TEST(CPRClipBlocks, ABlockWrittenFromTheTemplatesWalkIsTheBlockWrittenByWalkingIt) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::size_t blocks = 0, written = 0;
    std::optional<CPRObjectIndex::Index> otherWalk;
    forEachRealClipBlock([&](const CPRParsedFile& parsed, const SavedEvent& event, const CPRClipBlockTemplate& cut,
                             const std::vector<CPRObjectIndex::ClassWord>& words, const std::string& where) {
        ++blocks;
        SCOPED_TRACE(where);
        ASSERT_TRUE(cut.walk);
        ASSERT_EQ(*cut.walk, CPRObjectIndex::indexPlain(cut.bytes, {.classWords = std::span<const CPRObjectIndex::ClassWord>(words)}));
        ASSERT_FALSE(cut.walk->objects.empty());

        std::vector<std::pair<std::string, std::optional<CPRObjectIndex::Index>>> walks = {{"the template's", cut.walk}};
        auto dropped = *cut.walk;
        dropped.objects.erase(dropped.objects.begin() + static_cast<std::ptrdiff_t>(dropped.objects.size() / 2));
        walks.emplace_back("an object dropped", dropped);
        auto moved = *cut.walk;
        moved.objects.back().end -= 1;
        walks.emplace_back("an object's end moved", moved);
        if (otherWalk) walks.emplace_back("another template's", otherWalk);
        otherWalk = cut.walk;

        const CPRClasses declared = classesBefore(parsed, event.start);
        CPRClasses lacking = declared;
        lacking.declaredBefore.erase("PGridDefinition");
        auto plain = requestFor(wav("wavinfo__umid.wav"), "Walked", "Walked take");
        auto recorded = plain;
        recorded.takeRegions = {{.name = "Take 1", .regionStart = 0.0, .regionLength = 0.5, .anchor = 12.5}};
        struct Write {
            const char* name;
            const CPRClasses* classes;
            const CPRClipBlockRequest* request;
        };
        for (const auto& write : {Write{"plain", &declared, &plain}, Write{"recorded", &declared, &recorded},
                                  Write{"grid declared", &lacking, &plain}}) {
            SCOPED_TRACE(write.name);
            const auto make = [&](const std::optional<CPRObjectIndex::Index>& walk, bool declarations)
                -> std::variant<CPRClipBlocks::CPRClipBlock, std::string> {
                auto given = cut;
                given.walk = walk;
                if (!declarations) given.declarations.reset();
                try {
                    return event.declares ? CPRClipBlocks::writeClipDeclBlock(given, *write.classes, 100000, *write.request)
                                          : CPRClipBlocks::writeClipForm2Block(given, *write.classes, 100000, *write.request);
                } catch (const CPRError& error) {
                    return std::string(error.what());
                }
            };
            const auto walking = make(std::nullopt, false);
            if (std::holds_alternative<CPRClipBlocks::CPRClipBlock>(walking)) ++written;
            for (const auto& [name, walk] : walks) {
                SCOPED_TRACE(name);
                EXPECT_EQ(make(walk, true), walking);
            }
            SCOPED_TRACE("the template's walk, its declarations scanned");
            EXPECT_EQ(make(cut.walk, false), walking);
        }
    });
    EXPECT_GT(blocks, 1u);
    EXPECT_GT(written, blocks);
}

// A writer given room for a binding of the template to its class words takes it for every
// block whose classes resolve the same words, and binds the template anew for others. On
// the clip blocks cut from every real project, a run of blocks written through one binding
// (the project's classes, a class moved, a form-2 block declaring its grid definition, a
// class missing, the project's classes again, a template that differs in one byte, and a
// block of another project's template) writes each block as one written without a binding
// does: the same bytes, class words and layout, or the same refusal; and a block refused
// for a class it lacks leaves the binding as the block before it left it.
TEST(CPRClipBlocks, ABlockWrittenThroughABindingIsTheBlockWrittenWithout) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::size_t taken = 0, written = 0;
    std::optional<std::pair<CPRClipBlockTemplate, CPRClasses>> previous;
    std::optional<CPRClipBlocks::CPRBoundClipBlock> binding;
    forEachRealClipBlock([&](const CPRParsedFile& parsed, const SavedEvent& event, const CPRClipBlockTemplate& cut,
                             const std::vector<CPRObjectIndex::ClassWord>&, const std::string& where) {
        SCOPED_TRACE(where);
        const CPRClasses declared = classesBefore(parsed, event.start);
        CPRClasses moved = declared;
        for (const auto& slot : cut.classReferences)
            if (const auto found = moved.declaredBefore.find(slot.className); found != moved.declaredBefore.end()) {
                found->second -= 1;
                break;
            }
        CPRClasses lackingGrid = declared;
        lackingGrid.declaredBefore.erase("PGridDefinition");
        CPRClasses lacking = declared;
        for (const auto& slot : cut.classReferences) lacking.declaredBefore.erase(slot.className);
        // The template with a byte it hands on to every block changed (one of those between
        // its path record's format and directory): its classes resolve the same words.
        CPRClipBlockTemplate altered = cut;
        const auto layout = CPRClipBlocks::describeClipBlock(cut.bytes, cut.classReferences);
        altered.bytes[static_cast<std::size_t>(layout.directoryWires.front() - 1)] ^= std::byte{0x01};
        auto plain = requestFor(wav("wavinfo__umid.wav"), "Bound", "Bound take");
        auto recorded = plain;
        recorded.takeRegions = {{.name = "Take 1", .regionStart = 0.0, .regionLength = 0.5, .anchor = 12.5}};
        struct Write {
            const char* name;
            const CPRClipBlockTemplate* clipTemplate;
            const CPRClasses* classes;
            const CPRClipBlockRequest* request;
        };
        std::vector<Write> writes = {
            {"the project's classes", &cut, &declared, &plain},
            {"again", &cut, &declared, &plain},
            {"recorded", &cut, &declared, &recorded},
            {"a class moved", &cut, &moved, &plain},
            {"the grid declared", &cut, &lackingGrid, &plain},
            {"a class missing", &cut, &lacking, &plain},
            {"the project's classes again", &cut, &declared, &plain},
            {"a byte of the template changed", &altered, &declared, &plain},
        };
        if (previous) writes.push_back({"another template", &previous->first, &previous->second, &plain});
        for (const auto& write : writes) {
            SCOPED_TRACE(write.name);
            const bool declares = CPRObjectIndex::isMarkerAt(write.clipTemplate->bytes, 0);
            const auto make = [&](std::optional<CPRClipBlocks::CPRBoundClipBlock>* bound)
                -> std::variant<CPRClipBlocks::CPRClipBlock, std::string> {
                try {
                    return declares ? CPRClipBlocks::writeClipDeclBlock(*write.clipTemplate, *write.classes, 100000,
                                                                        *write.request, bound)
                                    : CPRClipBlocks::writeClipForm2Block(*write.clipTemplate, *write.classes, 100000,
                                                                         *write.request, bound);
                } catch (const CPRError& error) {
                    return std::string(error.what());
                }
            };
            const auto before = binding;
            const auto through = make(&binding);
            EXPECT_EQ(through, make(nullptr));
            if (std::holds_alternative<std::string>(through)) {
                EXPECT_EQ(binding, before);
            } else {
                ++written;
                taken += before == binding;
            }
        }
        previous.emplace(cut, declared);
    });
    EXPECT_GT(written, 0u);
    EXPECT_GT(taken, 0u);
}

// A binding holds where its blocks' edits go, and a block whose new fields put in no header
// byte is joined from the bound bytes and those fields instead of being edited through a
// copy of the binding's editor. On the clip blocks cut from every clip event of every real
// project (among them those the packs take), bound to the project's classes, seeded clips
// (every name, folder, file and identity field at once empty, one byte, as long as the
// template's, one byte shorter or longer than it, and long; some with a header byte or an
// object's whole header, an empty UMID slot or a file type that is not one) written at
// seeded places are the blocks the editor writes: the same bytes, class words and layout,
// or the same refusal.
TEST(CPRClipBlocks, ABlockJoinedFromTheBindingsBytesIsTheBlockItsEditorWrites) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::string umidWav = wav("wavinfo__umid.wav");
    const auto meta = CPRMediaFacts::readWavMeta(umidWav);
    std::mt19937 random(20261230);
    // A header put into a name: a lone header byte, or an object's whole header (its class
    // declared inline) as a real block holds one.
    std::string header = "\xFF";
    const auto text = [&](std::size_t length, bool headerByte) {
        std::string result;
        for (std::size_t k = 0; k < length; ++k) result.push_back(static_cast<char>(' ' + random() % 90));
        if (headerByte && length > 0) result.insert(random() % length, random() % 2 ? header : std::string("\xFF"));
        return result;
    };
    const auto wire = [](std::string_view value) { return CPRClipEvents::makeNameWire(value); };
    std::size_t bindings = 0, joinable = 0, written = 0;
    const auto check = [&](const CPRParsedFile& parsed, const SavedEvent& event, const CPRClipBlockTemplate& cut,
                           const std::string& where, int seeds) {
        SCOPED_TRACE(where);
        for (const auto& object : cut.walk->objects)
            if (object.header > 0 && CPRObjectIndex::declaresInline(cut.bytes, object)) {
                header.assign(reinterpret_cast<const char*>(cut.bytes.data() + object.header),
                              static_cast<std::size_t>(object.contentStart - object.header));
                break;
            }
        const CPRClasses declared = classesBefore(parsed, event.start);
        const auto write = [&](std::optional<CPRClipBlocks::CPRBoundClipBlock>* bound, std::int64_t base,
                               const CPRClipBlockRequest& request) -> std::variant<CPRClipBlocks::CPRClipBlock, std::string> {
            try {
                return event.declares ? CPRClipBlocks::writeClipDeclBlock(cut, declared, base, request, bound)
                                      : CPRClipBlocks::writeClipForm2Block(cut, declared, base, request, bound);
            } catch (const CPRError& error) {
                return std::string(error.what());
            }
        };
        std::optional<CPRClipBlocks::CPRBoundClipBlock> joining;
        write(&joining, 100000, requestFor(umidWav, "First", std::nullopt));
        if (!joining) return;
        ++bindings;
        if (!joining->edits) return;
        ++joinable;
        std::optional<CPRClipBlocks::CPRBoundClipBlock> editing = joining;
        editing->edits.reset();
        const auto& placed = joining->layout;
        const auto wireLength = [&](std::int64_t at) { return static_cast<std::size_t>(readUInt32BE(joining->bytes, at)); };
        const std::size_t clipName = wireLength(placed.clipNameWire) - 1, eventName = wireLength(placed.eventNameWire) - 1;
        const std::size_t fileName = wireLength(placed.fileNameWires.front()) - 1;
        const std::size_t folder = wireLength(placed.directoryWires.front()) - 1;
        for (int seed = 0; seed < seeds; ++seed) {
            // Lengths around the template's own, else seeded.
            const auto around = [&](std::size_t own) -> std::size_t {
                const std::size_t lengths[] = {0, 1, own, own > 0 ? own - 1 : 0, own + 1, 300};
                return seed < 6 ? lengths[seed] : static_cast<std::size_t>(random() % 80);
            };
            const bool headerByte = seed >= 6 && random() % 8 == 0;
            const std::string directory = (random() % 2 ? "C:\\" : "/") + text(around(folder), headerByte && random() % 2);
            CPRClipBlockRequest request{.mediaPath = directory + (random() % 2 ? "/" : "\\") + text(around(fileName), false) + ".wav",
                                        .clipName = text(around(clipName), headerByte && random() % 2),
                                        .wav = meta,
                                        .position = static_cast<double>(random() % 100000) / 7.0,
                                        .length = static_cast<double>(1 + random() % 40000),
                                        .sourceOffset = static_cast<double>(random() % 1000),
                                        .gainDb = static_cast<double>(random() % 240) / 10.0 - 18.0,
                                        .poolValue = static_cast<double>(random() % 9) - 1.0};
            if (random() % 2) request.displayName = text(around(eventName), headerByte);
            if (random() % 3) request.pathForm = random() % 2 ? CPRPathForm::windows : CPRPathForm::posix;
            if (seed == 0) request.identity = CPRClipBlocks::mediaIdentity(umidWav);
            if (seed > 0 && random() % 4) {
                CPRClipBlocks::CPRMediaIdentity identity{.format = wire(text(random() % 30, false)),
                                                         .uid = wire(text(around(36), headerByte))};
                const auto umid = text(random() % 70, false);
                const auto count = bytesUInt32BE(static_cast<std::uint32_t>(umid.size() + 1));
                identity.umidSlot.assign(count.begin(), count.end());
                for (const char c : umid) identity.umidSlot.push_back(static_cast<std::byte>(c));
                identity.umidSlot.push_back(std::byte{0});
                switch (random() % 8) {
                    case 0: identity.umidSlot.clear(); break;  // no slot at all
                    case 1: identity.fileType = CPRClipBlocks::mediaIdentity("/x/y.mp3").fileType; break;
                    case 2: identity.fileType.assign(3, std::byte{'W'}); break;  // no type tag and wires
                    default: break;
                }
                request.identity = std::move(identity);
            }
            const std::int64_t base = 232 + static_cast<std::int64_t>(random() % 0x20000000);
            SCOPED_TRACE("seed " + std::to_string(seed) + ", at byte " + std::to_string(base));
            const auto joined = write(&joining, base, request);
            ASSERT_EQ(joined, write(&editing, base, request));
            ASSERT_TRUE(joining && joining->edits) << "the binding was made again";
            ASSERT_TRUE(editing && !editing->edits) << "the binding was made again";
            written += std::holds_alternative<CPRClipBlocks::CPRClipBlock>(joined);
        }
    };
    // Every clip event of every real project (those the packs take among them): the first
    // of each form with every seed, the others with the lengths around the template's.
    forEachRealClipEvent([&](const CPRParsedFile& parsed, const SavedEvent& event, const CPRClipBlockTemplate& cut,
                             const std::string& file, std::size_t number, bool firstOfForm) {
        check(parsed, event, cut, file + ", event " + std::to_string(number), firstOfForm ? 60 : 6);
    });
    EXPECT_GT(bindings, 1u);
    EXPECT_GT(joinable, bindings / 2);
    EXPECT_GT(written, joinable * 5);
}

// Each FNPath record of a block is written whole: its file-name wire, file type, format
// wire and directory wire come from the request, and the bytes between them are the
// template's. On the clip blocks cut from every real project, for a Wave file's identity
// (the template's own file type kept) and an MP3 file's (its type tag and extension put
// in), under a folder of either separator or none, each record holds those pieces in their
// order, the record's size covering them.
TEST(CPRClipBlocks, EveryPathRecordHoldsTheRequestsFileAndFolderAndTheTemplatesBytesBetween) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"a Wave file under a folder", "/Volumes/Media/Audio Files/Kick 01.wav"},
        {"a Wave file under a Windows folder", "D:\\Sessions\\Audio\\snare.wav"},
        {"an MP3 file under a folder", "/Volumes/Media/Audio Files/Loop.mp3"},
        {"an MP3 file without a folder", "Loop take.mp3"},
    };
    std::size_t records = 0;
    forEachRealClipBlock([&](const CPRParsedFile& parsed, const SavedEvent& event, const CPRClipBlockTemplate& cut,
                             const std::vector<CPRObjectIndex::ClassWord>&, const std::string& where) {
        SCOPED_TRACE(where);
        const auto before = CPRClipBlocks::describeClipBlock(cut.bytes, cut.classReferences);
        for (const auto& test : cases) {
            SCOPED_TRACE(test.name);
            auto request = requestFor(wav("wavinfo__umid.wav"), "Record", std::nullopt);
            request.mediaPath = test.path;
            const auto identity = CPRClipBlocks::mediaIdentity(test.path);
            request.identity = identity;
            const CPRClasses classes = classesBefore(parsed, event.start);
            CPRClipBlocks::CPRClipBlock written;
            try {
                written = event.declares ? CPRClipBlocks::writeClipDeclBlock(cut, classes, 100000, request)
                                         : CPRClipBlocks::writeClipForm2Block(cut, classes, 100000, request);
            } catch (const CPRError& error) {
                ADD_FAILURE() << error.what();
                return;
            }
            const Bytes& block = written.bytes;
            const auto& after = written.layout;
            ASSERT_EQ(after.fnPathSizeFields.size(), before.fnPathSizeFields.size());
            const auto part = [](const Bytes& bytes, std::int64_t from, std::int64_t to) {
                return Bytes(bytes.begin() + from, bytes.begin() + to);
            };
            const auto wireEnd = [](const Bytes& bytes, std::int64_t at) {
                return at + 4 + static_cast<std::int64_t>(readUInt32BE(bytes, at));
            };
            for (std::size_t k = 0; k < after.fnPathSizeFields.size(); ++k, ++records) {
                EXPECT_EQ(after.fileNameWires[k], after.fnPathSizeFields[k] + 4);
                EXPECT_EQ(wireText(block, after.fileNameWires[k]), PortableFilePath::lastComponent(test.path));
                EXPECT_EQ(after.fileTypes[k], wireEnd(block, after.fileNameWires[k]));
                EXPECT_EQ(part(block, after.fileTypes[k], after.formatWires[k]),
                          identity.fileType.empty() ? part(cut.bytes, before.fileTypes[k], before.formatWires[k])
                                                    : identity.fileType);
                EXPECT_EQ(part(block, after.formatWires[k], wireEnd(block, after.formatWires[k])), identity.format);
                EXPECT_EQ(part(block, wireEnd(block, after.formatWires[k]), after.directoryWires[k]),
                          part(cut.bytes, wireEnd(cut.bytes, before.formatWires[k]), before.directoryWires[k]));
                EXPECT_EQ(wireText(block, after.directoryWires[k]), PortableFilePath::directoryPrefix(test.path));
                EXPECT_EQ(wireEnd(block, after.directoryWires[k]), wireEnd(block, after.fnPathSizeFields[k]));
            }
        }
    });
    EXPECT_GT(records, 0u);
}

// A block's own fields (its times, snap point, media facts, the segment's frame count, gain
// and lane index) are written where the block's final layout has them, once its names and
// wires are in, and what they hold changes nothing else: not even values whose bytes read
// as a declaration marker or a class reference word. On the clip blocks cut from every
// real project, for a plain clip, a recorded one and a form-2 block declaring its grid
// definition, the block written for such values is the block written for neutral ones
// with only those fields holding the values, at the places the walk of the block gives.
TEST(CPRClipBlocks, WhatABlocksOwnFieldsHoldChangesThoseFieldsOnly) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto asDouble = [](std::uint64_t bits) { return std::bit_cast<double>(bits); };
    struct Case {
        const char* name;
        std::function<void(CPRClipBlockRequest&)> change;
    };
    const std::vector<Case> cases = {
        {"values whose bytes read as markers",
         [&](auto& r) {
             r.position = asDouble(0x3FEFFFFFFFFFFFFFull);
             r.length = asDouble(0x40FFFFFFFFFFFFFFull);
             r.sourceOffset = asDouble(0x7FEFFFFFFFFFFFFFull);
             r.gainDb = 20.0 * std::log10(static_cast<double>(std::bit_cast<float>(0x3F7FFFFFu)));
         }},
        {"values whose bytes read as class words",
         [&](auto& r) {
             r.position = asDouble(0x8000000000000000ull);
             r.length = asDouble(0x8000000180000002ull);
             r.sourceOffset = asDouble(0x80000000FFFFFFFFull);
         }},
        {"media facts at their limits",
         [](auto& r) {
             r.wav.sampleCount = 0xFFFFFFFFLL;
             r.wav.channels = 0xFFFF;
             r.wav.bitDepth = 8;
         }},
    };
    std::size_t compared = 0;
    forEachRealClipBlock([&](const CPRParsedFile& parsed, const SavedEvent& event, const CPRClipBlockTemplate& cut,
                             const std::vector<CPRObjectIndex::ClassWord>&, const std::string& where) {
        SCOPED_TRACE(where);
        const CPRClasses declared = classesBefore(parsed, event.start);
        CPRClasses lackingGrid = declared;
        lackingGrid.declaredBefore.erase("PGridDefinition");
        auto plain = requestFor(wav("wavinfo__umid.wav"), "Fields", "Fields take");
        plain.position = 0.0;
        plain.length = 1.0;
        plain.sourceOffset = 0.0;
        plain.gainDb = 0.0;
        auto recorded = plain;
        recorded.takeRegions = {{.name = "Take 1", .regionStart = 0.0, .regionLength = 0.5, .anchor = 12.5}};
        struct Write {
            const char* name;
            const CPRClasses* classes;
            const CPRClipBlockRequest* request;
        };
        for (const auto& write : {Write{"plain", &declared, &plain}, Write{"recorded", &declared, &recorded},
                                  Write{"grid declared", &lackingGrid, &plain}}) {
            SCOPED_TRACE(write.name);
            const auto make = [&](const CPRClipBlockRequest& request) -> std::variant<CPRClipBlocks::CPRClipBlock, std::string> {
                try {
                    return event.declares ? CPRClipBlocks::writeClipDeclBlock(cut, *write.classes, 100000, request)
                                          : CPRClipBlocks::writeClipForm2Block(cut, *write.classes, 100000, request);
                } catch (const CPRError& error) {
                    return std::string(error.what());
                }
            };
            const auto neutral = make(*write.request);
            for (const auto& test : cases) {
                SCOPED_TRACE(test.name);
                auto request = *write.request;
                test.change(request);
                const auto written = make(request);
                if (!std::holds_alternative<CPRClipBlocks::CPRClipBlock>(neutral)) {
                    EXPECT_EQ(written, neutral);
                    continue;
                }
                ASSERT_TRUE(std::holds_alternative<CPRClipBlocks::CPRClipBlock>(written)) << std::get<std::string>(written);
                const auto& block = std::get<CPRClipBlocks::CPRClipBlock>(written);
                const auto& expected = std::get<CPRClipBlocks::CPRClipBlock>(neutral);
                const auto layout = CPRClipBlocks::describeClipBlock(block.bytes, block.classReferences);
                EXPECT_EQ(block.layout, layout);
                Bytes fields = expected.bytes;
                const auto putF64 = [&](std::int64_t at, double value) {
                    const auto bits = bytesUInt64BE(std::bit_cast<std::uint64_t>(value));
                    std::copy(bits.begin(), bits.end(), fields.begin() + at);
                };
                const auto putU16 = [&](std::int64_t at, std::int64_t value) {
                    const auto bits = bytesUInt16BE(static_cast<std::uint16_t>(value));
                    std::copy(bits.begin(), bits.end(), fields.begin() + at);
                };
                putF64(layout.times, request.position);
                putF64(layout.times + 8, request.length);
                putF64(layout.times + 16, request.sourceOffset);
                putF64(layout.eventNameWire - 8, 0.0);
                const std::int64_t file = layout.audioFileSizeField + 4;
                writeUInt32BE(fields, file + 4, static_cast<std::uint32_t>(request.wav.sampleCount));
                putU16(file + 8, request.wav.bitDepth);
                putU16(file + 10, CPRMediaFacts::recordedBytesPerFrame(request.wav));
                putU16(file + 12, request.wav.channels);
                writeUInt32BE(fields, file + 14, std::bit_cast<std::uint32_t>(static_cast<float>(request.wav.sampleRate)));
                writeUInt32BE(fields, layout.segmentContent + 16, static_cast<std::uint32_t>(request.wav.sampleCount));
                writeUInt32BE(fields, layout.gain,
                              std::bit_cast<std::uint32_t>(static_cast<float>(std::pow(10.0, request.gainDb / 20.0))));
                writeUInt32BE(fields, layout.gain + 4, 0);
                EXPECT_EQ(block.bytes, fields);
                EXPECT_EQ(block.classReferences, expected.classReferences);
                ++compared;
            }
        }
    });
    EXPECT_GT(compared, 0u);
}

}  // namespace
