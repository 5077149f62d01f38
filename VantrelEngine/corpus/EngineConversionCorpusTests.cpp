// Every real session of the shared corpus converted to every target by the
// engine's convert job, in this process, with template packs harvested here once
// by the harvester from real files alone (sessions Pro Tools 2019.6 saved, and the
// three Cubase 13 projects of NutstoneOrg; never stored). Cubase is also written on
// the bases of Cubase LE 11 and 12, with packs harvested from their projects.
//
// What must hold for every session: the conversion either writes a target that
// our own reader reads back, or is refused with a reason and leaves no target;
// nothing beside the source is touched; a written Cubase or Nuendo project passes the
// writer's structural check; the receipt lists every file the conversion wrote (the
// session and each media file, by size and digest); and every element of the source
// that the written target, read back, does not hold as it was (by the shared comparison
// rules, mixer and routing included) is told by the conversion's answer: by an
// entry of the conversion for that element, or by the answer's own check of the
// written session ("written-session-check"), which names it or counts it among
// the differences of its kind. A difference the answer does not tell fails and
// names the element, unless it is a loss already known and owned (kKnownGaps
// below), which is printed instead. No Cubase or Nuendo project written to Pro
// Tools loses a MIDI note (the session holds no channel of a note: the notes
// compare by pitch, and the channel's loss is told once per clip). Of each
// target's sources, at least as many convert as did when the count was last raised.
//
// One test per target, so each test program run harvests once; each line of
// the matrix is printed ("MATRIX source -> .ext: ...").
#include "VantrelConversionOrchestration/ConversionServices.h"
#include "VantrelConversionOrchestration/EngineConvertJob.h"
#include "VantrelConversionOrchestration/ProductionQRBSourceOrchestrator.h"
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/UUIDText.h"
#include "VantrelCore/Rules/QRBSessionComparison.h"
#include "VantrelEngine/testsupport/EngineTemplatePacks.h"
#include "VantrelTemplatePack/TemplatePack.h"
#include "VantrelTemplatePackTool/CPRTemplateHarvest.h"
#include "VantrelEngineProtocol/EngineProtocolValue.h"
#include "VantrelMediaCore/testsupport/WaveTestFiles.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXRead/PTXReader.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using QRBSessionComparison::Difference;
using QRBSessionComparison::Element;
using VantrelEngineProtocol::Envelope;
using VantrelEngineProtocol::Object;
using VantrelEngineProtocol::Value;

// A loss a writer is known to have that its owner is mending: shown, not
// failed. `sources` lists parts of the source files' names ("|" between them;
// empty for every source, where the loss is the writer's way with every
// session); `element` is the kind of element lost. Each line stands in the
// owners' notes.
struct KnownGap {
    const char* target;
    Element element;
    const char* sources;
    const char* owner;
    const char* what;
};

const std::vector<KnownGap> kKnownGaps = {
    {"cpr", Element::clipGain, "", "cprcore", "a clip's gain does not read back"},
    {"npr", Element::clipGain, "", "cprcore", "a clip's gain does not read back"},
};

const KnownGap* knownGap(const std::string& target, const std::string& source, const Difference& difference) {
    for (const auto& gap : kKnownGaps) {
        if (gap.target != target || gap.element != difference.element) continue;
        std::string_view sources = gap.sources;
        if (sources.empty()) return &gap;
        while (!sources.empty()) {
            const auto bar = sources.find('|');
            if (source.find(sources.substr(0, bar)) != std::string::npos) return &gap;
            sources = bar == std::string_view::npos ? std::string_view() : sources.substr(bar + 1);
        }
    }
    return nullptr;
}

// The packs (EngineTemplatePacks, the same as the matrix benchmark's), harvested
// on first use and named by the engine's variables before any writer reads them
// (the Pro Tools writer keeps the pack it first loads).
const WaveTestFiles::TemporaryFolder& packs() {
    static const auto folder = [] {
        auto made = std::make_unique<WaveTestFiles::TemporaryFolder>();
        const EngineTemplatePacks::Files files = EngineTemplatePacks::harvest(made->path());
        ::setenv("LX_PTX_TEMPLATE_PACK", files.proTools.c_str(), 1);
        ::setenv("LX_STEINBERG_TEMPLATE_PACK", files.steinberg.c_str(), 1);
        return made;
    }();
    return *folder;
}

std::string text(const Object& object, std::string_view key) {
    const Value* value = VantrelEngineProtocol::member(object, key);
    return value && value->asString() ? *value->asString() : std::string();
}

const Object& objectOf(const Object& object, std::string_view key) {
    static const Object none;
    const Value* value = VantrelEngineProtocol::member(object, key);
    return value && value->asObject() ? *value->asObject() : none;
}

// Each file beside the source with its size and time of change.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> folderState(const fs::path& folder) {
    std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> state;
    for (const auto& entry : fs::directory_iterator(folder))
        state[entry.path().filename().string()] = {entry.is_regular_file() ? entry.file_size() : 0,
                                                   entry.last_write_time()};
    return state;
}

// Every file under a folder with its size and time of change.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> treeState(const fs::path& folder) {
    std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> state;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        state[fs::relative(entry.path(), folder).string()] = {entry.is_regular_file() ? entry.file_size() : 0,
                                                               entry.last_write_time()};
    return state;
}

// The receipt lists exactly the files the conversion left in the target's
// folder (every one of them is the conversion's: the folder was empty), the
// session first, each by its size and digest.
void expectTheReceiptListsEveryWrittenFile(const fs::path& receipt, const fs::path& target, const std::string& name) {
    const auto bytes = PlatformFileIO::readFile(receipt);
    const auto written = nlohmann::json::parse(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
                             .at("writtenFiles");
    std::multiset<std::pair<std::int64_t, std::string>> listed, onDisk;
    for (const auto& file : written) listed.insert({file.at("bytes").get<std::int64_t>(), file.at("sha256").get<std::string>()});
    for (const auto& entry : fs::recursive_directory_iterator(target.parent_path()))
        if (entry.is_regular_file()) onDisk.insert(ConversionReceiptPublisher::fileDigest(entry.path()));
    EXPECT_EQ(listed, onDisk) << name << ": the receipt does not list every file the conversion wrote";
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.front().at("role"), "session");
    EXPECT_EQ(written.front().at("sha256").get<std::string>(), ConversionReceiptPublisher::fileDigest(target).second);
}

struct Outcome {
    bool converted = false;
    std::string reason;  // of a refusal
    std::size_t differences = 0;
    std::map<std::string, std::size_t> explainedBy;  // element kind to count
    std::map<std::string, std::size_t> checked;      // told by the answer's check, by element kind
    std::map<std::string, std::size_t> known;        // owner and loss to count
    std::string firstKnown;                          // one of them in full
    std::vector<std::string> entries;                // the answer's warnings and errors, each with what it names
};

std::string ext(SessionFormat format) { return std::string(extension(format)); }

// Converts one source to the target format inside `work`, then checks it.
Outcome convertAndCheck(const ConversionServices& services, const fs::path& source, SessionFormat format,
                        const fs::path& work, const Object& options = {}, const std::string& folderSuffix = "") {
    const std::string stem = source.stem().string();
    const std::string name = source.filename().string();
    const fs::path target = work / (stem + folderSuffix) / (stem + "." + ext(format));
    const auto before = folderState(source.parent_path());
    std::optional<fs::path> receipt;
    const EngineProtocolDispatcher::ReceiptPublisher publisher = [&](const ConversionReceiptPublisher::Request& request) {
        EXPECT_EQ(request.outputFile, target) << name;
        receipt = ConversionReceiptPublisher::publish(request, work / "receipts", *UUIDText::parse(UUIDText::generate()),
                                                      std::chrono::system_clock::now());
        return *receipt;
    };
    const Object payload{{"sourcePath", source.string()},
                         {"targetPath", target.string()},
                         {"optionsVersion", Value(std::int64_t{1})},
                         {"options", options}};
    Outcome outcome;
    std::vector<Envelope> events;
    try {
        events = EngineProtocolDispatcher::convert("r", payload, nullptr, services, publisher);
    } catch (const std::exception& error) {
        outcome.reason = error.what();
    }
    EXPECT_EQ(folderState(source.parent_path()), before) << "the conversion of " << name << " changed its folder";
    if (outcome.reason.empty()) {
        if (events.empty() || text(events.back().payload, "status") != "succeeded") {
            for (const auto& event : events)
                if (text(event.payload, "severity") == "error")
                    outcome.reason += (outcome.reason.empty() ? "" : " / ") + text(objectOf(event.payload, "details"), "message");
            EXPECT_FALSE(outcome.reason.empty()) << name << " was refused without a reason";
        }
    }
    if (!outcome.reason.empty()) {
        EXPECT_FALSE(fs::exists(target)) << name << " was refused but left " << target;
        return outcome;
    }
    outcome.converted = true;
    EXPECT_TRUE(fs::exists(target)) << name;
    if (receipt) {
        expectTheReceiptListsEveryWrittenFile(*receipt, target, name);
        fs::remove(*receipt);
    } else {
        ADD_FAILURE() << name << ": no receipt was published";
    }

    std::vector<std::string> entries;
    std::set<std::string> checkLines;  // the warnings of the answer's check of the written session
    for (const auto& event : events) {
        // Only warnings and errors speak of a loss; an information says what was done.
        if (event.type != "diagnostic") continue;
        if (const auto severity = text(event.payload, "severity"); severity != "warning" && severity != "error") continue;
        const Object& details = objectOf(event.payload, "details");
        if (text(event.payload, "code") == "written-session-check") {
            checkLines.insert(text(details, "message"));
            continue;
        }
        std::string entry = text(details, "message");
        for (const char* key : {"track", "clip"})
            if (const auto named = text(details, key); !named.empty()) entry += " (" + std::string(key) + " '" + named + "')";
        entries.push_back(entry);
    }

    outcome.entries = entries;
    // A written Cubase or Nuendo project passes the writer's structural check as it lies
    // on disk: among the rest, no class is declared twice in an archive and every entry
    // of the Audio pool names its clip's size field.
    if (format == SessionFormat::cpr || format == SessionFormat::npr) {
        const auto issues = CPRStructuralValidator::validateProject(PlatformFileIO::readFile(target));
        for (const auto& issue : issues)
            ADD_FAILURE() << name << " -> ." << ext(format) << ": " << issue.message << " at byte " << issue.offset;
    }
    QRBSession written;
    try {
        written = services.sourceReader(format).read(SourceReadRequest{.file = target, .progress = [](std::string_view) {}}).session;
    } catch (const std::exception& error) {
        ADD_FAILURE() << name << " -> ." << ext(format) << ": the written target does not read back: " << error.what();
        return outcome;
    }
    // The document the job wrote from: the same load, beside a target of the same format.
    const fs::path loadTarget = work / (stem + folderSuffix + "-load") / (stem + "." + ext(format));
    fs::create_directories(loadTarget.parent_path());
    auto load = ProductionQRBSourceOrchestrator::loadProductionSource(
        {.sourceURL = source, .targetURL = loadTarget, .linkedSources = {source}}, services);
    const auto differences = QRBSessionComparison::compare(load.boundary->session(), written, format);
    load.boundary->discard();
    outcome.differences = differences.size();
    const auto explained = QRBSessionComparison::explanations(differences, entries);
    // The check names five differences of a kind and counts the rest in a line of its own.
    const auto countedByTheCheck = [&](Element element) {
        const std::string kind = std::string(QRBSessionComparison::elementName(element));
        return std::any_of(checkLines.begin(), checkLines.end(), [&](const std::string& line) {
            return line.find(" more " + kind + " differences (") != std::string::npos;
        });
    };
    const bool cubaseToProTools = format == SessionFormat::ptx && (name.ends_with(".cpr") || name.ends_with(".npr"));
    for (std::size_t i = 0; i < differences.size(); ++i) {
        const Difference& difference = differences[i];
        const std::string kind = std::string(QRBSessionComparison::elementName(difference.element));
        EXPECT_FALSE(cubaseToProTools && difference.element == Element::midiNote)
            << name << " -> .ptx loses a MIDI note: " << difference.message;
        if (explained[i]) {
            ++outcome.explainedBy[kind];
        } else if (checkLines.contains(difference.message) || countedByTheCheck(difference.element)) {
            ++outcome.checked[kind];
        } else if (const KnownGap* gap = knownGap(ext(format), name, difference)) {
            ++outcome.known[std::string(gap->owner) + ": " + gap->what];
            if (outcome.firstKnown.empty()) outcome.firstKnown = difference.message;
        } else {
            ADD_FAILURE() << name << " -> ." << ext(format) << ": unexplained " << QRBSessionComparison::elementName(difference.element)
                          << " difference: " << difference.message;
        }
    }
    return outcome;
}

// `atLeast`: the sources of the corpus that convert to the format today; the corpus
// only grows, so fewer is a conversion lost.
// `mustConvert`: sources (by file name) whose conversion a test pins.
void convertTheCorpusTo(SessionFormat format, std::size_t atLeast, const std::vector<std::string>& mustConvert = {}) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    packs();
    const ConversionServices services = connectedConversionServices();
    WaveTestFiles::TemporaryFolder work;
    std::vector<fs::path> sources;
    for (const char* kind : {"rpp", "ptx", "cpr"})
        for (const auto& file : SharedFixtures::corpusFiles(kind)) {
            std::string extension = file.extension().string().substr(1);
            for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const auto own = sessionFormatFromExtension(extension);
            if (own && *own != format) sources.push_back(file);
        }
    std::size_t converted = 0;
    for (const auto& source : sources) {
        SCOPED_TRACE(source.filename().string());
        const Outcome outcome = convertAndCheck(services, source, format, work.path());
        std::cout << "MATRIX " << source.filename().string() << " -> ." << ext(format) << ": ";
        if (outcome.converted) {
            ++converted;
            std::cout << "converted, " << outcome.differences << " difference(s)";
            for (const auto& [element, count] : outcome.explainedBy) std::cout << "; " << count << " " << element << " explained";
            for (const auto& [element, count] : outcome.checked) std::cout << "; " << count << " " << element << " told by the check";
            std::cout << "\n";
            for (const auto& [gap, count] : outcome.known) std::cout << "  KNOWN GAP (" << count << ") " << gap << "\n";
            if (!outcome.firstKnown.empty()) std::cout << "    e.g. " << outcome.firstKnown << "\n";
        } else {
            std::cout << "refused: " << outcome.reason << "\n";
            EXPECT_FALSE(std::find(mustConvert.begin(), mustConvert.end(), source.filename().string()) != mustConvert.end())
                << "refused: " << outcome.reason;
        }
        fs::remove_all(work.path() / source.stem());
        fs::remove_all(work.path() / (source.stem().string() + "-load"));
    }
    std::cout << "MATRIX ." << ext(format) << ": " << converted << " of " << sources.size() << " sources converted\n";
    EXPECT_GE(converted, atLeast) << "sources that converted before are refused now";
}

// The project-wide facts of a written Cubase or Nuendo project, read back by our own
// reader and, for the descriptor, from the bytes: tracks the source has at unity (the
// MIDI tracks of a REAPER project driving 4klang) play at unity (the base's +6 dB fader scale is kept, on which its bricks' 6.7890625 is 0 dB),
// the pan law and length are the source's where it gives them, and a .npr says Nuendo
// made it where a .cpr says Cubase.
TEST(EngineConversionCorpus, WrittenProjectsKeepUnityLevelsThePanLawAndLengthAndNameTheirProduct) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    packs();
    const ConversionServices services = connectedConversionServices();
    WaveTestFiles::TemporaryFolder work;
    const auto writtenOf = [&](const fs::path& source, SessionFormat format) {
        const Outcome outcome = convertAndCheck(services, source, format, work.path(), {}, "-" + ext(format));
        EXPECT_TRUE(outcome.converted) << outcome.reason;
        const fs::path target =
            work.path() / (source.stem().string() + "-" + ext(format)) / (source.stem().string() + "." + ext(format));
        const auto bytes = PlatformFileIO::readFile(target);
        const std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return std::pair{services.sourceReader(format).read(SourceReadRequest{.file = target, .progress = [](std::string_view) {}}).session,
                         text};
    };

    const auto intrusion = SharedFixtures::corpusFile("rpp", "intrusion__music.rpp");
    const QRBSession reaper = services.sourceReader(SessionFormat::rpp)
                                  .read(SourceReadRequest{.file = intrusion, .progress = [](std::string_view) {}})
                                  .session;
    for (const SessionFormat format : {SessionFormat::cpr, SessionFormat::npr}) {
        SCOPED_TRACE(ext(format));
        const auto [written, bytes] = writtenOf(intrusion, format);
        std::size_t unity = 0;
        for (const QRBTrack& track : reaper.tracks) {
            // A track without a volume lane is at unity.
            if (track.volume && (track.volume->size() != 1 || track.volume->front().value != 0.0)) continue;
            const auto found = std::find_if(written.tracks.begin(), written.tracks.end(),
                                            [&](const QRBTrack& t) { return t.name == track.name; });
            if (found == written.tracks.end()) continue;
            ++unity;
            const double decibels = found->volume && !found->volume->empty() ? found->volume->front().value : 0.0;
            EXPECT_NEAR(std::pow(10.0, decibels / 20.0), 1.0, 1e-9) << track.name;
        }
        EXPECT_GE(unity, 2u) << "the source's MIDI tracks at unity";
        // A REAPER project gives no length: the project ends where its content does.
        ASSERT_TRUE(written.lengthSeconds);
        EXPECT_LT(*written.lengthSeconds, 86400.0);
        EXPECT_GT(*written.lengthSeconds, 0.0);
        const bool nuendo = format == SessionFormat::npr;
        ASSERT_TRUE(written.sourceApp);
        EXPECT_TRUE(written.sourceApp->starts_with(nuendo ? "Nuendo " : "Cubase")) << *written.sourceApp;
        EXPECT_EQ(bytes.find(nuendo ? "Cubase Project File" : "Nuendo Project File"), std::string::npos);
        EXPECT_NE(bytes.find(nuendo ? "Nuendo Project File" : "Cubase Project File"), std::string::npos);
    }

    // A Cubase 13 project with its own pan law and length, written as a Nuendo project.
    const auto cubase = SharedFixtures::corpusFile("cpr", "NutstoneOrg-PS.Git-Testing__test.cpr");
    const QRBSession source = services.sourceReader(SessionFormat::cpr)
                                  .read(SourceReadRequest{.file = cubase, .progress = [](std::string_view) {}})
                                  .session;
    const auto [written, bytes] = writtenOf(cubase, SessionFormat::npr);
    ASSERT_TRUE(source.lengthSeconds && written.lengthSeconds);
    EXPECT_NEAR(*written.lengthSeconds, *source.lengthSeconds, 1e-6);
    EXPECT_EQ(written.panLaw, source.panLaw);
    ASSERT_TRUE(written.sourceApp);
    EXPECT_TRUE(written.sourceApp->starts_with("Nuendo ")) << *written.sourceApp;
}

// A session at 48 kHz whose media are missing, split into mono files, and at
// 44.1 kHz, converted to each binary target with and without copying its media,
// and the Pro Tools session so written converted on to REAPER: the media steps
// may make files beside the target only, nothing under the source's folder
// changes, the receipt lists every file written (convertAndCheck) and what the
// target holds is explained as above.
TEST(EngineConversionCorpus, MissingSplitMonoAndOffRateMediaLeaveTheSourceFolderAsItWas) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    packs();
    const ConversionServices services = connectedConversionServices();
    WaveTestFiles::TemporaryFolder work;
    const fs::path folder = work.path() / "Song";
    fs::create_directories(folder / "Audio");
    std::vector<std::int32_t> tone(48'000);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<std::int32_t>((i % 100) * 300) - 15'000;
    WaveTestFiles::writeFile(folder / "Audio" / "Vox.L.wav", WaveTestFiles::pcmWave(1, 48'000, 16, tone));
    WaveTestFiles::writeFile(folder / "Audio" / "Vox.R.wav", WaveTestFiles::pcmWave(1, 48'000, 16, tone));
    WaveTestFiles::writeFile(folder / "Audio" / "Room44.wav", WaveTestFiles::pcmWave(1, 44'100, 16, tone));
    const auto item = [](double position, const std::string& file) {
        return "    <ITEM\n      POSITION " + std::to_string(position) + "\n      LENGTH 0.5\n      <SOURCE WAVE\n        FILE \"" +
               file + "\"\n      >\n    >\n";
    };
    std::ofstream(folder / "Song.rpp") << "<REAPER_PROJECT 0.1 \"7.0/linux-x86_64\" 1700000000\n  SAMPLERATE 48000 0 0\n"
                                          "  TEMPO 120 4 4\n  <TRACK\n    NAME Vox\n    NCHAN 2\n" +
                                              item(0, "Audio/Vox.L.wav") + item(0, "Audio/Vox.R.wav") +
                                              item(1, "Audio/Room44.wav") + item(2, "Audio/Gone.wav") + "  >\n>\n";
    const auto before = treeState(folder);
    struct Row {
        SessionFormat format;
        bool copy;
        fs::path source;
    };
    const fs::path writtenPT = work.path() / "Song to ptx copying" / "Song.ptx";
    const std::vector<Row> rows = {
        {SessionFormat::ptx, false, folder / "Song.rpp"}, {SessionFormat::ptx, true, folder / "Song.rpp"},
        {SessionFormat::cpr, false, folder / "Song.rpp"}, {SessionFormat::cpr, true, folder / "Song.rpp"},
        {SessionFormat::npr, false, folder / "Song.rpp"}, {SessionFormat::npr, true, folder / "Song.rpp"},
        {SessionFormat::rpp, false, writtenPT},           {SessionFormat::rpp, true, writtenPT},
    };
    for (const Row& row : rows) {
        const std::string from = row.source.extension().string();
        SCOPED_TRACE(from + " to " + ext(row.format) + (row.copy ? " copying media" : ""));
        if (!fs::exists(row.source)) {
            ADD_FAILURE() << row.source << " was not written";
            continue;
        }
        const auto sourceTree = treeState(row.source.parent_path());
        const std::string suffix = " to " + ext(row.format) + (row.copy ? " copying" : "");
        const Outcome outcome = convertAndCheck(services, row.source, row.format, work.path(),
                                                Object{{"copyMedia", row.copy}}, suffix);
        EXPECT_EQ(treeState(folder), before);
        EXPECT_EQ(treeState(row.source.parent_path()), sourceTree);
        std::cout << "MEDIA Song" << from << " -> ." << ext(row.format) << (row.copy ? " (copy media)" : "") << ": "
                  << (outcome.converted ? "converted" : "refused: " + outcome.reason) << "\n";
        if (!outcome.converted) continue;
        // What the target's folder holds: the target and the media the conversion placed in folders of its own.
        const fs::path targetFolder = work.path() / ("Song" + suffix);
        for (const auto& entry : fs::recursive_directory_iterator(targetFolder)) {
            if (!entry.is_regular_file() || entry.path().filename() == "Song." + ext(row.format)) continue;
            EXPECT_NE(fs::relative(entry.path(), targetFolder).string().find('/'), std::string::npos)
                << entry.path() << " lies beside the target, not in a media folder";
        }
    }
}

// The block tree of a session: every top-level block of the structure index and,
// inside each block, the blocks that follow its header, found by stepping through
// the payload (a byte that starts no plausible header is stepped over). The same
// walk reads the real sessions and the written ones, so a stray match in a
// payload shows on both sides alike.
struct TreeBlock {
    std::uint16_t parentType = 0;  // content type of the enclosing block (0 at the top)
    std::uint16_t outerType = 0;   // content type of the block enclosing that one
    PTXStructureIndex::Entry entry;
    std::optional<std::int64_t> firstChild;  // payload offset of the first child
    std::optional<std::int64_t> tail;        // bytes between the last child's end and the block's end
};

// The layout of a kind of block (enclosing type, content type, block type) as a
// set of sessions shows it.
struct BlockKey {
    std::uint16_t parentType = 0;
    std::uint16_t contentType = 0;
    std::uint16_t blockType = 0;
    auto operator<=>(const BlockKey&) const = default;
};

struct BlockLayouts {
    std::set<std::int64_t> sizes;
    std::set<std::int64_t> stringFreeSizes;  // the sizes less the names the blocks carry
    std::set<std::optional<std::int64_t>> firstChildren;
    std::set<std::optional<std::int64_t>> tails;
    std::set<std::string> sessions;
    std::size_t count = 0;
    // A feature is the kind's own when the real sessions show it in several
    // blocks of more than one session with at most three values; a feature that
    // follows a name's length shows more.
    bool pins(std::size_t values) const { return count >= 4 && sessions.size() >= 2 && values <= 3; }
};

void walkBlockTree(std::span<const std::byte> bytes, const PTXStructureIndex::Entry& block, std::uint16_t parentType,
                   std::uint16_t outerType, int depth, std::vector<TreeBlock>& out) {
    const std::size_t at = out.size();
    out.push_back(TreeBlock{.parentType = parentType, .outerType = outerType, .entry = block, .firstChild = std::nullopt,
                            .tail = std::nullopt});
    if (depth >= 16) return;
    std::int64_t lastEnd = -1;
    for (std::int64_t p = block.payloadStart; p + 9 <= block.end;) {
        const auto child = PTXStructureIndex::Entry::parse(bytes, p, block.end);
        // Block types are small and content types lie in the format's few families.
        if (!child || child->blockType > 0xff || child->contentType < 0x0f00 || child->contentType > 0x4fff) {
            ++p;
            continue;
        }
        if (!out[at].firstChild) out[at].firstChild = p - block.payloadStart;
        walkBlockTree(bytes, *child, block.contentType, parentType, depth + 1, out);
        lastEnd = child->end;
        p = std::max(child->end, p + 1);
    }
    if (lastEnd >= 0) out[at].tail = block.end - lastEnd;
}

// The size of a block less the names it carries (its children's too): each run of a
// u32 length (1 to 1024) followed by that many bytes of printable UTF-8 counts
// with its four length bytes. Real sizes follow the names a session gives its
// tracks, files and clips; what is left is the block's own layout.
std::int64_t stringFreeSize(std::span<const std::byte> bytes, const PTXStructureIndex::Entry& block) {
    std::int64_t size = block.size;
    for (std::int64_t p = block.payloadStart; p + 4 <= block.end;) {
        std::uint32_t length = 0;
        for (int k = 3; k >= 0; --k)
            length = length << 8 | std::to_integer<std::uint32_t>(bytes[static_cast<std::size_t>(p + k)]);
        const bool text = length >= 1 && length <= 1024 && p + 4 + static_cast<std::int64_t>(length) <= block.end &&
                          std::all_of(bytes.begin() + p + 4, bytes.begin() + p + 4 + length, [](std::byte b) {
                              const auto c = std::to_integer<unsigned>(b);
                              return c >= 0x20 && c != 0x7F;
                          });
        if (!text) {
            ++p;
            continue;
        }
        size -= 4 + static_cast<std::int64_t>(length);
        p += 4 + static_cast<std::int64_t>(length);
    }
    return size;
}

// The bytes that say whether a block places things at samples or at ticks, and
// in which form a fade's settings are: an audio timeline row's byte before its
// last (1: samples, 2: ticks), an item record's byte 14 on such a row (0:
// samples, 0x40: ticks), and a fade-settings block's width byte with its
// direction (the byte after its two length fields).
std::optional<std::string> placementForm(std::span<const std::byte> bytes, const TreeBlock& block) {
    const auto byteAt = [&](std::int64_t at) { return std::to_integer<int>(bytes[static_cast<std::size_t>(at)]); };
    const auto& e = block.entry;
    if (e.contentType == PTXContentType::timelineRow && block.parentType == PTXContentType::timelineOwner && e.end - e.payloadStart >= 2)
        return "audio row closing " + std::to_string(byteAt(e.end - 2));
    if (e.contentType == PTXContentType::timelineItemRecord && block.parentType == PTXContentType::timelineItem &&
        block.outerType == PTXContentType::timelineRow && e.end - e.payloadStart > 14)
        return "audio item position kind " + std::to_string(byteAt(e.payloadStart + 14));
    if (e.contentType == PTXContentType::fadeRow && e.end - e.payloadStart > 16) {
        const int mode = byteAt(e.payloadStart + 5);
        const auto direction = e.payloadStart + 8 + (mode >> 4) + (mode & 0x0F);
        return "fade settings mode " + std::to_string(mode) + " direction " +
               (direction < e.end ? std::to_string(byteAt(direction)) : std::string("none"));
    }
    return std::nullopt;
}

std::vector<TreeBlock> blockTree(const PTXReader& reader) {
    std::vector<TreeBlock> tree;
    if (!reader.structureIndex()) return tree;
    for (const auto& entry : reader.structureIndex()->entries) walkBlockTree(reader.sessionBytes(), entry, 0, 0, 0, tree);
    return tree;
}

std::string hex(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

std::string describe(const BlockKey& key) {
    return hex(key.contentType) + " bt " + std::to_string(key.blockType) + " in " + hex(key.parentType);
}

// Every block a written session holds has a layout the real sessions of the
// pack's version show: its block type under that enclosing block, its size (or
// its size less the names it carries) where the real blocks of the kind have one
// or a few, and the offset of its first child and
// the bytes after its last child where the real sessions show at most three
// values of them. A kind no session of the version holds under that enclosing
// block (fade rows: every 2019.6 session leaves its fade list empty) has a block
// type the real sessions of another version show there; a kind no real session
// holds at all is a departure. Returns each departure once, with its first instance.
// Kinds whose size or first child follows what the source holds, not the
// layout: the tempo and meter maps and their mirrors count their entries (every
// real session of the version holds one tempo and one meter), a MIDI timeline
// row puts its track's name before its children, the MIDI event data holds the
// events, the fade owner its settings (every real session of the version holds
// none) and the clip gain table the gains of the clips.
const std::set<std::uint16_t> kContentSizedKinds = {PTXContentType::tempoMap,      PTXContentType::meterMap,
                                                    PTXContentType::tempoMirror,   PTXContentType::meterMirror,
                                                    PTXContentType::midiTimelineRow, PTXContentType::midiEventData,
                                                    PTXContentType::fadeOwner,     PTXContentType::clipGainTable};

// The block types each kind of block (enclosing type, content type) has in the
// real sessions of every version.
using AnyVersionBlockTypes = std::map<std::pair<std::uint16_t, std::uint16_t>, std::set<std::uint16_t>>;

std::map<std::string, std::string> departures(const std::map<BlockKey, BlockLayouts>& real,
                                              const AnyVersionBlockTypes& anyVersion, std::span<const std::byte> bytes,
                                              const std::vector<TreeBlock>& written, const std::string& session) {
    std::map<std::string, std::string> found;
    std::set<std::pair<std::uint16_t, std::uint16_t>> placements;
    for (const auto& [key, layouts] : real) placements.insert({key.parentType, key.contentType});
    const auto note = [&](const std::string& what, const TreeBlock& block) {
        found.emplace(what, session + " at byte " + std::to_string(block.entry.offset));
    };
    for (const TreeBlock& block : written) {
        const BlockKey key{block.parentType, block.entry.contentType, block.entry.blockType};
        const auto layouts = real.find(key);
        if (layouts == real.end()) {
            if (placements.contains({key.parentType, key.contentType})) {
                note(describe(key) + ": block type unseen", block);
            } else {
                // No session of the version holds the kind there: then sessions of
                // the other versions must show it with this block type.
                const auto other = anyVersion.find({key.parentType, key.contentType});
                if (other == anyVersion.end() || !other->second.contains(key.blockType))
                    note(describe(key) + ": unseen in every real session", block);
            }
            continue;
        }
        if (kContentSizedKinds.contains(key.contentType)) continue;
        const BlockLayouts& seen = layouts->second;
        // Sizes, of blocks like the real ones (both without children, or both
        // with): where the real blocks of a kind, seen four times or more, have
        // one size, or at most three sizes less their names, a block of the kind
        // has one of the real sizes or one of the real sizes less its names.
        const bool realLeaves = seen.firstChildren == std::set<std::optional<std::int64_t>>{std::nullopt};
        const bool realLists = !seen.firstChildren.contains(std::nullopt);
        const bool sizePinned = seen.count >= 4 && (seen.stringFreeSizes.size() == 1 ||
                                                    (realLeaves && seen.pins(seen.stringFreeSizes.size())));
        if (sizePinned && (block.firstChild ? realLists : realLeaves) && !seen.sizes.contains(block.entry.size)) {
            const auto own = stringFreeSize(bytes, block.entry);
            if (!seen.stringFreeSizes.contains(own))
                found.emplace(describe(key) + ": a size unseen, less its names too",
                              session + " at byte " + std::to_string(block.entry.offset) + ": size " +
                                  std::to_string(block.entry.size) + ", " + std::to_string(own) +
                                  " less its names, where real sessions hold " + std::to_string(*seen.sizes.begin()) +
                                  (seen.sizes.size() > 1 ? " and others" : ""));
        }
        // A list every real session leaves empty shows nothing of its rows' layout.
        const bool realHasChildren = seen.firstChildren.size() > 1 || !seen.firstChildren.contains(std::nullopt);
        if (!realHasChildren) continue;
        const auto text = [](const std::optional<std::int64_t>& value) { return value ? std::to_string(*value) : "none"; };
        if (block.firstChild && seen.pins(seen.firstChildren.size()) && !seen.firstChildren.contains(block.firstChild))
            note(describe(key) + ": first child at payload offset " + text(block.firstChild), block);
        if (block.firstChild && seen.pins(seen.tails.size()) && !seen.tails.contains(block.tail))
            note(describe(key) + ": " + text(block.tail) + " bytes after the last child", block);
    }
    return found;
}

// The audio rows of a session's track registry, in order, each with the u32 its
// closing record holds before the row's last byte: Pro Tools counts the audio
// rows there (0, 1, 2, ...). Returns the first row whose count departs.
std::optional<std::string> audioRowCountDeparture(std::span<const std::byte> bytes, const std::vector<TreeBlock>& tree) {
    std::uint32_t expected = 0;
    for (const TreeBlock& block : tree) {
        if (block.parentType != PTXContentType::trackRegistry || block.entry.contentType != PTXContentType::audioTrackRow)
            continue;
        const auto at = static_cast<std::size_t>(block.entry.end - 5);
        std::uint32_t value = 0;
        for (int k = 3; k >= 0; --k) value = value << 8 | std::to_integer<std::uint32_t>(bytes[at + static_cast<std::size_t>(k)]);
        if (value != expected)
            return "audio row " + std::to_string(expected) + " at byte " + std::to_string(block.entry.offset) + " counts " +
                   std::to_string(value);
        ++expected;
    }
    return std::nullopt;
}

// Departures known and owned, shown instead of failed until mended.
// An Instrument track's mixer state holds no route (0x260e) in some written
// sessions (four tracks of intrusion's music.rpp) and two in another (Call
// Routing.rpp), where every real Instrument row of 2019.6 holds one (572 to 575
// bytes, 561 less its names).
const std::set<std::string> kKnownLayoutDepartures = {"0x260d bt 5 in 0x2621: a size unseen, less its names too"};

// The REAPER and Cubase/Nuendo sources of the corpus converted to Pro Tools with
// the corpus pack, each written session's block tree checked against the trees of
// the real sessions Pro Tools 2019.6 saved (the pack's version), and its audio
// rows counted as those sessions count theirs.
TEST(EngineConversionCorpus, WrittenProToolsSessionsHoldOnlyTheBlockLayoutsOfThePacksVersion) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    packs();
    std::map<BlockKey, BlockLayouts> real;
    AnyVersionBlockTypes anyVersion;
    std::set<std::string> realForms;
    std::size_t realSessions = 0;
    for (const auto& file : SharedFixtures::corpusFiles("ptx")) {
        PTXReader reader(file);
        try {
            reader.load();
        } catch (const std::exception&) {
            continue;
        }
        const auto tree = blockTree(reader);
        const bool packVersion = reader.creatorVersion() && reader.creatorVersion()->starts_with("2019.6");
        for (const TreeBlock& block : tree) {
            anyVersion[{block.parentType, block.entry.contentType}].insert(block.entry.blockType);
            // Fade settings from every version: the sessions of 2019.6 hold none.
            if (const auto form = placementForm(reader.sessionBytes(), block);
                form && (packVersion || block.entry.contentType == PTXContentType::fadeRow))
                realForms.insert(*form);
        }
        if (!packVersion) continue;
        ++realSessions;
        EXPECT_EQ(audioRowCountDeparture(reader.sessionBytes(), tree), std::nullopt) << file.filename().string();
        for (const TreeBlock& block : tree) {
            BlockLayouts& layouts = real[{block.parentType, block.entry.contentType, block.entry.blockType}];
            layouts.sizes.insert(block.entry.size);
            layouts.stringFreeSizes.insert(stringFreeSize(reader.sessionBytes(), block.entry));
            layouts.sessions.insert(file.filename().string());
            layouts.firstChildren.insert(block.firstChild);
            if (block.firstChild) layouts.tails.insert(block.tail);
            ++layouts.count;
        }
    }
    ASSERT_GE(realSessions, 5u) << "the corpus holds fewer sessions of Pro Tools 2019.6 than the pack's harvest";

    const ConversionServices services = connectedConversionServices();
    WaveTestFiles::TemporaryFolder work;
    std::map<std::string, std::string> found;
    std::size_t written = 0;
    for (const char* kind : {"rpp", "cpr"})
        for (const auto& source : SharedFixtures::corpusFiles(kind)) {
            const fs::path target = work.path() / source.stem() / (source.stem().string() + ".ptx");
            const Object payload{{"sourcePath", source.string()}, {"targetPath", target.string()},
                                 {"optionsVersion", Value(std::int64_t{1})}, {"options", Object{}}};
            try {
                EngineProtocolDispatcher::convert("r", payload, nullptr, services,
                                                  [&](const ConversionReceiptPublisher::Request& request) {
                                                      return ConversionReceiptPublisher::publish(
                                                          request, work.path() / "receipts", *UUIDText::parse(UUIDText::generate()),
                                                          std::chrono::system_clock::now());
                                                  });
            } catch (const std::exception&) {
            }
            if (!fs::exists(target)) continue;
            PTXReader reader(target);
            reader.load();
            ++written;
            const auto tree = blockTree(reader);
            EXPECT_EQ(audioRowCountDeparture(reader.sessionBytes(), tree), std::nullopt) << source.filename().string();
            for (auto& [what, where] : departures(real, anyVersion, reader.sessionBytes(), tree, source.filename().string()))
                found.emplace(what, where);
            for (const TreeBlock& block : tree)
                if (const auto form = placementForm(reader.sessionBytes(), block); form && !realForms.contains(*form))
                    found.emplace(*form + ": unseen in every real session", source.filename().string() + " at byte " +
                                                                             std::to_string(block.entry.offset));
            fs::remove_all(target.parent_path());
        }
    EXPECT_GE(written, 20u);
    for (const auto& [what, where] : found) {
        std::cout << "LAYOUT " << what << " (first: " << where << ")\n";
        if (!kKnownLayoutDepartures.contains(what)) ADD_FAILURE() << "a written session holds a block layout no real session of 2019.6 shows: " << what << " (" << where << ")";
    }
}

TEST(EngineConversionCorpus, EveryRealSessionToREAPER) { convertTheCorpusTo(SessionFormat::rpp, 45); }
TEST(EngineConversionCorpus, EveryRealSessionToProTools) { convertTheCorpusTo(SessionFormat::ptx, 48); }
// The Cubase/Nuendo pack is harvested from the Cubase 13 projects of the corpus alone, and
// none of them holds an audio clip: sources with clips are refused for the clip blocks
// until a real project of that version gives them.
TEST(EngineConversionCorpus, EveryRealSessionToCubase) { convertTheCorpusTo(SessionFormat::cpr, 25); }
TEST(EngineConversionCorpus, EveryRealSessionToNuendo) { convertTheCorpusTo(SessionFormat::npr, 36); }

// A pack harvested from the projects, named by the pack's variable while `run` runs.
void onAPackOf(const std::vector<const char*>& projects, const std::function<void()>& run) {
    packs();
    const std::string cubase13 = std::getenv("LX_STEINBERG_TEMPLATE_PACK");
    WaveTestFiles::TemporaryFolder folder;
    std::vector<fs::path> files;
    for (const char* project : projects) files.push_back(SharedFixtures::corpusFile("cpr", project));
    const fs::path pack = folder.path() / "le-pack.json";
    TemplatePackCodec::writeFile(CPRTemplateHarvest::harvest(files, "2026-12-29T00:00:00Z"), pack);
    ::setenv("LX_STEINBERG_TEMPLATE_PACK", pack.c_str(), 1);
    struct Restore {
        const std::string& path;
        ~Restore() { ::setenv("LX_STEINBERG_TEMPLATE_PACK", path.c_str(), 1); }
    } restore{cubase13};
    run();
}

// The corpus converted to Cubase on a base of the form Cubase LE and Elements save (no
// project layouts), with a pack harvested here from the LE projects of one version; what
// must hold is what holds on the Cubase 13 base. The pack's variable names it for this
// test alone.
void convertTheCorpusToCubaseOn(const std::vector<const char*>& projects, std::size_t atLeast,
                                const std::vector<std::string>& mustConvert = {}) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    onAPackOf(projects, [&] { convertTheCorpusTo(SessionFormat::cpr, atLeast, mustConvert); });
}

// Cubase LE 11.0.40: the choir medley whose tempo changes (108 to 126 BPM) gives the base,
// the tempo event's block and the clip blocks; its audio tracks all hold events, so its
// audio track bricks are such a track with its events taken out, and it has no MIDI track.
TEST(EngineConversionCorpus, EveryRealSessionToCubaseOnACubaseLE11Base) {
    convertTheCorpusToCubaseOn({"takahito-ogata-20220307A_TonarinoTotoroMedley__20220307A_TonarinoTotoroMedley.cpr"}, 28);
}

// Cubase LE 11.0.40 again: a project whose index rows number its tracks 1, 4 and 12 to 15
// (tracks were deleted before it was saved) and whose layout lists the system folder's
// output device, gives the base alone; a REAPER project with clips converts on it.
TEST(EngineConversionCorpus, EveryRealSessionToCubaseOnACubaseLE11BaseWhoseTracksWereDeleted) {
    convertTheCorpusToCubaseOn({"takahito-ogata-20220306D_Zip-A-Dee-Doo-Dah__Zip-A-Dee-Doo-Dah@512175c.cpr"}, 28,
                               {"201205_1424__test.rpp"});
}

// A Pro Tools session whose tracks hold several playlists, written on a Cubase LE 12 pack
// (LE has no track versions): the answer names each playlist left out, by track and name.
TEST(EngineConversionCorpus, PlaylistsACubaseLEBaseCannotHoldAreNamedInTheAnswer) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    onAPackOf({"takahito-ogata-20241020A_Tabidatinotoki__20241020A_Tabidatinotoki.cpr"}, [] {
        WaveTestFiles::TemporaryFolder work;
        const auto source = SharedFixtures::corpusFile("ptx", "Musc156__Vocal Comping Session.Edited.ptx");
        const Outcome outcome = convertAndCheck(connectedConversionServices(), source, SessionFormat::cpr, work.path());
        ASSERT_TRUE(outcome.converted) << outcome.reason;
        const auto named = std::count_if(outcome.entries.begin(), outcome.entries.end(), [](const std::string& entry) {
            return entry.find("': track version '") != std::string::npos && entry.find(" not written") != std::string::npos;
        });
        EXPECT_GE(named, 1) << "no playlist named as left out";
    });
}

// Cubase LE 12.0.70: the near-empty project, its next save with an audio track, and a
// choir project with audio, whose clip events give both clip blocks (sources with audio
// clips convert), and none with a MIDI track. LE has no track versions: the Pro Tools
// sessions with playlists convert with their active playlists.
TEST(EngineConversionCorpus, EveryRealSessionToCubaseOnACubaseLE12Base) {
    convertTheCorpusToCubaseOn({"takahito-ogata-20240928A_HosikageSayakani__20240928A_HosikageSayakani@6f217bd.cpr",
                                "takahito-ogata-20240928A_HosikageSayakani__20240928A_HosikageSayakani@530f660.cpr",
                                "takahito-ogata-20241020A_Tabidatinotoki__20241020A_Tabidatinotoki.cpr"},
                               28,
                               {"Musc156__Vocal Comping Session.Edited.ptx",
                                "nahsra58-Musc156__Vocal Comping Session.Edited@45cc057.ptx",
                                "reip-project-Microphone-Array__Reip Test.ptx"});
}

}  // namespace
