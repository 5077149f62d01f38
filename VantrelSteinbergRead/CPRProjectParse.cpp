#include "VantrelSteinbergRead/CPRProjectParse.h"

#include "VantrelSteinbergRead/CPRAudioEvents.h"
#include "VantrelSteinbergRead/CPRAudioPoolTree.h"
#include "VantrelSteinbergRead/CPRClipMedia.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/CPRMarkerLanes.h"
#include "VantrelSteinbergRead/CPRMixerReaders.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/CPRProjectSettings.h"
#include "VantrelSteinbergRead/CPRTrackList.h"
#include "VantrelSteinbergRead/CPRVideoPool.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Platform/PlatformMemory.h"

#include <exception>
#include <map>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace CPRProjectParse {
namespace {

void testToken(const ConversionCancellationToken* token) {
    if (token) token->throwIfCancelled();
}

// Outputs and sends name their target by identifier; buses and sub-paths win over
// tracks, and the first track over later ones.
void resolveTargetNames(CPRProjectModel& model, const ConversionCancellationToken* token) {
    std::map<std::int64_t, std::string> names;
    for (const auto& bus : model.outputBuses) {
        testToken(token);
        names[bus.busUID] = bus.name;
        for (const auto& path : bus.subPaths) names[path.busUID] = path.name;
    }
    for (const auto& track : model.tracks)
        if (track.busUID != 0) {
            testToken(token);
            names.try_emplace(track.busUID, track.name);
        }
    if (names.empty()) return;
    for (auto& track : model.tracks) {
        testToken(token);
        if (track.outputBusID != 0 && track.outputName.empty())
            if (const auto name = names.find(track.outputBusID); name != names.end()) track.outputName = name->second;
        for (auto& send : track.sends)
            if (const auto name = names.find(send.destinationID); name != names.end()) send.destinationName = name->second;
    }
}

// A large arrangement's owner index (every event's and file's object listed by class) is
// half of its parsed file's tables (21 MB of the 44 MB of a written 100,000-item project)
// and is searched only by the reads of the tracks and their events, and for the list of
// the file table's objects; the file table, the pool tree and the video pool, read last
// while the whole model stands beside the file, look in the bytes. It goes before them,
// with its pages, so that the read's highest point does not hold it. A small project's
// few pages are left to the heap.
constexpr std::size_t kManyOwnerIndexEntries = 10'000;

void releaseOwnerIndex(CPRParsedFile& parsed) {
    if (!parsed.ownerIndex) return;
    std::size_t listed = 0;
    for (const auto& entry : parsed.ownerIndex->entries)
        listed += entry.occurrences.declarations.size() + entry.occurrences.references.size();
    parsed.ownerIndex.reset();
    if (listed >= kManyOwnerIndexEntries) PlatformMemory::returnFreedHeapPages();
}

// The file table on the calling thread and the pool's tree on a thread of its own beside
// it: both read the parsed file and nothing else, and a large pool's tree takes as long as
// the table of its files. The table's error comes first, as the table is read first on
// one thread; a machine that starts no thread builds the tree after the table.
void readFileTableBesidePoolTree(const CPRParsedFile& parsed, CPRProjectModel& model,
                                 const std::vector<CPROwnerOfClass>& audioFiles, CPRAudioFileReads audioFileReads) {
    std::optional<CPRPoolNode> tree;
    std::exception_ptr treeFailure;
    const auto buildTree = [&]() noexcept {
        try {
            tree = CPRAudioPoolTree::buildVideoPoolTree(parsed);
        } catch (...) {
            treeFailure = std::current_exception();
        }
    };
    {
        std::optional<std::jthread> builder;
        try {
            builder.emplace(buildTree);
        } catch (const std::system_error&) {
        }
        model.audioPool = CPRAudioEvents::readAudioFileTable(parsed, audioFiles, std::move(audioFileReads));
        if (!builder) buildTree();
    }  // the builder is joined here, also when the table fails
    parsed.data.releaseResidentPages();
    if (treeFailure) std::rethrow_exception(treeFailure);
    model.videoPoolRoot = std::move(tree);
}

// `parsed` is spent only by the release of its owner index once no read searches it.
// Bytes mapped from the file (the read of a job's own just-written project) let go of
// their resident pages between the reads, each of which touches what it needs again:
// the archive parse and the owner index have been over all of them. The track list and
// the searches for the pool's clips and files over the arrangement go over most of them
// again, and let them go behind them as they go (CPRResidentPages). Bytes held in memory
// ignore it.
CPRProjectModel parseParsed(CPRParsedFile& parsed, const ConversionCancellationToken* token,
                            const CPRProjectParseThreads& threads) {
    parsed.data.releaseResidentPages();
    CPRProjectModel model;
    model.container = parsed.geometry.tag;
    CPRProjectSettings::readVersionStrings(parsed.data, model);
    CPRProjectSettings::readArrangementSetup(parsed, model);
    testToken(token);
    if (!parsed.palette) throw CPRError(CPRError::Kind::malformed, "CPR/NPR: missing Event Colors owner");
    model.eventColors = parsed.palette->activeColors;
    CPRProjectSettings::readDefaultTempo(parsed, model);
    CPRMarkerLanes::readMarkerLanes(parsed, model);
    CPRProjectSettings::readTempoTrack(parsed, model);
    CPRProjectSettings::readSignatureTrack(parsed, model);
    CPRMixerReaders::readOutputArrangement(parsed, model);
    testToken(token);
    CPRAudioEventReads eventReads;
    CPRTrackList::readTrackList(parsed, model, token, &eventReads);
    parsed.data.releaseResidentPages();
    testToken(token);
    auto audioFileReads = std::move(eventReads.audioFiles);
    model.poolClips = CPRAudioEvents::readPoolClipEvents(parsed, std::move(eventReads));
    const auto audioFiles = CPRAudioEvents::audioFileObjects(parsed);
    releaseOwnerIndex(parsed);
    parsed.data.releaseResidentPages();
    if (audioFiles.size() >= threads.poolTreeMinimumFiles) {
        readFileTableBesidePoolTree(parsed, model, audioFiles, std::move(audioFileReads));
    } else {
        model.audioPool = CPRAudioEvents::readAudioFileTable(parsed, audioFiles, std::move(audioFileReads));
        parsed.data.releaseResidentPages();
        model.videoPoolRoot = CPRAudioPoolTree::buildVideoPoolTree(parsed);
    }
    testToken(token);
    model.videoPoolEntries = CPRVideoPool::readVideoPoolEntries(parsed);
    return model;
}

// What the model's own tables settle among themselves: no step reads the file.
void resolveModel(CPRProjectModel& model, const ConversionCancellationToken* token) {
    CPRClipMedia::resolveAudioPool(model);
    resolveTargetNames(model, token);
    testToken(token);
    CPRVideoPool::resolveVideoEvents(model);
    testToken(token);
}

// The parse of a whole project; the parsed file goes before the model is resolved, so
// a large project's bytes and tables are never held beside the resolution's copies.
CPRProjectModel parseAndResolve(std::optional<CPRParsedFile> parsed, const ConversionCancellationToken* token,
                                const CPRProjectParseThreads& threads = {}) {
    auto model = parseParsed(*parsed, token, threads);
    parsed.reset();
    resolveModel(model, token);
    return model;
}

}  // namespace

CPRProjectModel parseProjectModel(std::span<const std::byte> bytes, const ConversionCancellationToken* token) {
    testToken(token);
    return parseAndResolve(CPRParsedArchive::withOwnerIndex(CPRParsedArchive::parseCPRArchive(bytes, token)), token);
}

CPRProjectModel parseProjectModel(std::vector<std::byte>&& bytes, const ConversionCancellationToken* token) {
    testToken(token);
    return parseAndResolve(CPRParsedArchive::withOwnerIndex(CPRParsedArchive::parseCPRArchive(std::move(bytes), token)), token);
}

CPRProjectModel parseProjectModel(PlatformFileBytes&& bytes, const ConversionCancellationToken* token) {
    testToken(token);
    return parseAndResolve(CPRParsedArchive::withOwnerIndex(CPRParsedArchive::parseCPRArchive(std::move(bytes), token)), token);
}

CPRProjectModel parseProjectModel(std::span<const std::byte> bytes, const CPRProjectParseThreads& threads,
                                  const ConversionCancellationToken* token) {
    testToken(token);
    return parseAndResolve(
        CPRParsedArchive::withOwnerIndex(CPRParsedArchive::parseCPRArchive(bytes, token), threads.ownerIndex), token, threads);
}

CPRProjectModel parseProjectModelHeader(std::span<const std::byte> bytes) {
    CPRProjectModel model;
    CPRProjectSettings::readVersionStrings(bytes, model);
    try {
        const auto parsed = CPRParsedArchive::parseCPRArchive(bytes);
        model.container = parsed.geometry.tag;
        CPRProjectSettings::readArrangementSetup(parsed, model);
        CPRProjectSettings::readDefaultTempo(parsed, model);
    } catch (const CPRError&) {
        // A container that does not parse keeps the defaults and the version strings.
    } catch (const VantrelError&) {
    }
    return model;
}

}  // namespace CPRProjectParse
