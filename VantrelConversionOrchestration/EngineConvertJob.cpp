#include "VantrelConversionOrchestration/EngineConvertJob.h"

#include "VantrelConversionOrchestration/EngineReadAnalysisService.h"
#include "VantrelConversionOrchestration/ProductionQRBSourceOrchestrator.h"
#include "VantrelConversionOrchestration/WrittenSessionCheck.h"
#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Platform/PlatformAtomicReplace.h"
#include "VantrelCore/Platform/PlatformErrorText.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/PlatformFileSystem.h"
#include "VantrelCore/Platform/PlatformMemory.h"
#include "VantrelCore/Platform/PlatformThreads.h"
#include "VantrelCore/Platform/UUIDText.h"
#include "VantrelEngineRuntime/ConversionReceiptPublisher.h"
#include "VantrelEngineRuntime/EngineEnvironment.h"
#include "VantrelMediaCore/MediaAvailability.h"
#include "VantrelMediaCore/MediaHeaderMemo.h"
#include "VantrelQRBBoundary/QRBFileHop.h"

#include <exception>
#include <new>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <unistd.h>

namespace EngineProtocolDispatcher {
namespace {

using ProductionQRBSourceOrchestrator::lowercasedExtension;
using VantrelEngineProtocol::Envelope;
using VantrelEngineProtocol::Object;

void checkCancellation(const ConversionCancellationToken* token) {
    if (token)
        token->throwIfCancelled();
}

// What the target writer reports, in the order the events list it.
struct WriterFindings {
    std::vector<std::string> warnings{};
    std::vector<CodedWarning> codedWarnings{};  // after `warnings`, each under its own code
    std::vector<std::string> infos{};
    ConversionReport preflightEntries{};
    std::vector<std::filesystem::path> writtenMedia{};  // for the receipt
};

struct WriterInput {
    const QRBSession& document;
    const ProductionQRBSourceOrchestrator::ProductionQRBSourceResult& load;
    const std::filesystem::path& target;
    const Options& options;
    const std::string& sourceFormat;
    const std::string& targetFormat;
    const std::string& audioName;
    const std::string& videoName;
    const ConversionCancellationToken* token;
    const std::filesystem::path& source;
};

// The convert's load gives the document no audio folder of its own (a REAPER
// source has none): the writers find each file by its pool path, where the load
// left the file it found.
std::optional<std::filesystem::path> audioDirOf(const QRBBoundaryHandle& boundary) {
    if (!boundary.audioDir())
        return std::nullopt;
    return std::filesystem::path(*boundary.audioDir());
}

WriterFindings writeREAPER(const WriterInput& input, const ConversionServices& services) {
    const REAPERTargetWriter& writer = requireService(services.reaperWriter, "REAPER project writer");
    RPPMaterialization written = writer.materialize(
        RPPMaterializeRequest{.document = &input.document,
                              .target = input.target,
                              .options = rppConversionOptions(input.options, input.audioName, input.videoName),
                              .audioDir = audioDirOf(*input.load.boundary),
                              .targetFolder = input.target.parent_path(),
                              .cancellation = input.token});
    return WriterFindings{.warnings = std::move(written.warnings), .writtenMedia = std::move(written.writtenMedia)};
}

WriterFindings writeProTools(const WriterInput& input, const ConversionServices& services) {
    const ProToolsTargetWriter& writer = requireService(services.proToolsWriter, "Pro Tools target preparation");
    PTXPreparation preparation = writer.prepare(PTXPreparationRequest{.document = &input.document,
                                                               .loadReport = input.load.report,
                                                               .trackData = input.options.trackData,
                                                               .pathOverrides = input.document.pathOverrides,
                                                               .sourceIsNotREAPER = input.sourceFormat != "rpp",
                                                               .cancellation = input.token,
                                                               .takeDocument = [&input] {
                                                                   return input.load.boundary->takeSession();
                                                               }});
    if (!preparation.prepared) throw SubsystemUnavailableError("Pro Tools session writer");
    PTXPreparedTarget& prepared = *preparation.prepared;
    const PTXMaterialization outcome =
        prepared.materialize(PTXMaterializationRequest{.target = input.target,
                                                       .copyMedia = input.options.copyMedia,
                                                       .copyVideo = input.options.copyMedia && input.options.copyVideo,
                                                       .audioFolderName = input.audioName,
                                                       .videoFolderName = input.videoName,
                                                       .preparationReport = std::move(preparation.report),
                                                       .cancellation = input.token});
    if (!outcome.collidingMediaDestinations.empty())
        throw DispatchError::mediaDestinationConflict(outcome.collidingMediaDestinations);
    // The Pro Tools report begins with the load's entries, which are already
    // reported as "source-preflight".
    WriterFindings findings{.writtenMedia = outcome.writtenMedia};
    const std::size_t alreadyReported = input.load.report.size();
    if (outcome.report.size() > alreadyReported)
        findings.preflightEntries.assign(outcome.report.begin() + static_cast<std::ptrdiff_t>(alreadyReported),
                                         outcome.report.end());
    return findings;
}

WriterFindings writeSteinberg(const WriterInput& input, const ConversionServices& services) {
    const SteinbergTargetWriter& writer = requireService(services.steinbergWriter, "Cubase and Nuendo project writer");
    const std::filesystem::path targetFolder = input.target.parent_path();
    // The media steps and the build hold tables and a project as large as the document:
    // the boundary lets go of the document while they run, and no step after the write
    // asks for it again.
    QRBBoundaryHandle& boundary = *input.load.boundary;
    SteinbergTargetRequest request{.document = &input.document,
                                   .target = input.target,
                                   .audioDir = audioDirOf(boundary),
                                   .mediaFolder = targetFolder / input.audioName,
                                   .cancellation = input.token,
                                   .documentFolder = input.source.parent_path(),
                                   .documentRead = [&boundary] { boundary.releaseSession(); },
                                   .takeDocument = [&boundary] { return boundary.takeSession(); }};
    if (input.options.copyMedia) {
        request.audioCopyDestination = targetFolder / input.audioName;
        if (input.options.copyVideo)
            request.videoCopyDestination = targetFolder / input.videoName;
    }
    SteinbergMaterialization result = writer.materialize(request);
    return WriterFindings{.warnings = std::move(result.warnings),
                          .codedWarnings = std::move(result.codedWarnings),
                          .infos = std::move(result.infos),
                          .writtenMedia = std::move(result.writtenMedia)};
}

WriterFindings writeTarget(const WriterInput& input, const ConversionServices& services) {
    if (input.targetFormat == "rpp")
        return writeREAPER(input, services);
    if (input.targetFormat == "ptx")
        return writeProTools(input, services);
    return writeSteinberg(input, services);
}

Events findingEvents(const std::string& requestID, const ConversionReport& loadReport, const WriterFindings& findings) {
    Events events;
    for (const ConversionReportEntry& entry : loadReport)
        events.push_back(reportEntryEvent(requestID, entry, "source-preflight"));
    for (const std::string& warning : findings.warnings)
        events.push_back(warningEvent(requestID, "target-warning", warning));
    for (const CodedWarning& warning : findings.codedWarnings)
        events.push_back(warningEvent(requestID, warning.code, warning.message));
    for (const std::string& info : findings.infos) {
        events.push_back(Envelope{.requestID = requestID,
                                  .type = "diagnostic",
                                  .payload = {{"severity", "info"},
                                              {"code", "target-info"},
                                              {"details", Object{{"message", info}}}}});
    }
    for (const ConversionReportEntry& entry : findings.preflightEntries)
        events.push_back(reportEntryEvent(requestID, entry, "target-preflight"));
    return events;
}

// A session names thousands of files at most in rare cases; past this many the
// answer names the count of the rest instead of each file.
constexpr std::size_t kMissingMediaNamed = 500;

// One warning per media file of the session that is not there, naming the file
// and where the session expects it: the written project refers to it there.
Events missingMediaEvents(const std::string& requestID, const QRBSession& document, MediaAvailability& media) {
    Events events;
    const std::vector<const QRBPoolFile*> missing = EngineReadAnalysisService::missingPoolFiles(document, media);
    for (std::size_t i = 0; i < missing.size() && i < kMissingMediaNamed; ++i) {
        const QRBPoolFile& file = *missing[i];
        events.push_back(warningEvent(requestID, "missing-media",
                                      "Media file not found: '" + EngineReadAnalysisService::displayName(file) +
                                          "' is not at '" + file.path +
                                          "'. The converted project refers to it there; it stays silent until the "
                                          "file is found or relinked."));
    }
    if (missing.size() > kMissingMediaNamed)
        events.push_back(warningEvent(requestID, "missing-media",
                                      std::to_string(missing.size() - kMissingMediaNamed) +
                                          " more media files were not found (" + std::to_string(missing.size()) +
                                          " in all)."));
    return events;
}

// The warnings and errors the answer holds so far, each with the track and clip
// it names: what the conversion already tells of its losses.
std::vector<std::string> reportedTexts(const Events& events) {
    const auto text = [](const Object& object, std::string_view key) {
        const auto* value = VantrelEngineProtocol::member(object, key);
        return value && value->asString() ? *value->asString() : std::string();
    };
    std::vector<std::string> texts;
    for (const Envelope& event : events) {
        const std::string severity = text(event.payload, "severity");
        if (event.type != "diagnostic" || (severity != "warning" && severity != "error")) continue;
        const auto* details = VantrelEngineProtocol::member(event.payload, "details");
        if (!details || !details->asObject()) continue;
        std::string entry = text(*details->asObject(), "message");
        for (const char* key : {"track", "clip"})
            if (const std::string named = text(*details->asObject(), key); !named.empty())
                entry += " (" + std::string(key) + " '" + named + "')";
        texts.push_back(std::move(entry));
    }
    return texts;
}

// What the written session or project, read back, says.
struct WrittenSessionReading {
    Events events;
    std::optional<std::int64_t> trackCount;  // none when it was not read back
};

// The written session or project as the engine's own reader of its format reads
// it, or the reader's refusal.
struct WrittenTarget {
    std::optional<SourceReadResult> read;  // none: refused
    std::string refusal;
};

std::string writtenSessionNotRead(const std::exception& error) {
    return "The written session could not be read back by this engine's own reader, so what it holds was not "
           "checked against the source: " +
           std::string(error.what());
}

// The written target read back; none when the engine has no reader of its format.
// The target is written by then, so neither a cancel nor a session the reader
// refuses turns the conversion into a failed one: the refusal is kept to be said.
std::optional<WrittenTarget> readWrittenTarget(const std::filesystem::path& target, const std::string& targetFormat,
                                               const ConversionServices& services) {
    const std::optional<SessionFormat> format = sessionFormatFromExtension(targetFormat);
    if (!format)
        return std::nullopt;
    const auto reader = services.sourceReaders.find(*format);
    if (reader == services.sourceReaders.end() || !reader->second)
        return std::nullopt;
    WrittenTarget written;
    try {
        written.read = reader->second->read(
            SourceReadRequest{.file = target, .progress = [](std::string_view) {}, .isJobsOwnWrittenTarget = true});
    } catch (const std::exception& error) {
        written.refusal = writtenSessionNotRead(error);
    }
    return written;
}

// The written target set against what the document must still hold (`expected`, made
// while the job held it): each difference that the answer's entries so far
// (`reported`) do not tell is a warning; the ones they tell are
// counted in one line. Its tracks are the tracks the answer counts (a Pro Tools
// session holds no track for a REAPER master, which becomes its main output). A
// refused reading, or a check that fails, is said, as the target is written.
WrittenSessionReading checkWrittenSession(const std::string& requestID,
                                          const QRBSessionComparison::Expectation& expected,
                                          std::optional<WrittenTarget> written, const Events& reported) {
    if (!written)
        return {};
    WrittenSessionReading reading;
    if (!written->read) {
        reading.events.push_back(warningEvent(requestID, "written-session-check", written->refusal));
        return reading;
    }
    try {
        const SourceReadResult read = std::move(*written->read);
        written.reset();
        const std::vector<std::string> texts = reportedTexts(reported);
        const WrittenSessionCheck::Findings findings =
            WrittenSessionCheck::check(expected, read.session, texts);
        for (const std::string& line : findings.warnings)
            reading.events.push_back(warningEvent(requestID, "written-session-check", line));
        if (findings.reported > 0)
            reading.events.push_back(Envelope{
                .requestID = requestID,
                .type = "diagnostic",
                .payload = {{"severity", "info"},
                            {"code", "written-session-check"},
                            {"details", Object{{"message", "The written session was read back and set against the source: " +
                                                               std::to_string(findings.reported) +
                                                               " of its differences are the losses the warnings above "
                                                               "report."}}}}});
        reading.trackCount = static_cast<std::int64_t>(read.session.tracks.size());
    } catch (const std::exception& error) {
        reading.events.push_back(warningEvent(requestID, "written-session-check", writtenSessionNotRead(error)));
    }
    return reading;
}

std::optional<Events> pathAndFormatFault(const std::string& requestID, const std::filesystem::path& source,
                                         const std::filesystem::path& target, const std::string& sourceFormat,
                                         const std::string& targetFormat) {
    if (source == target)
        return failureEvents(requestID, "invalid-target-path", "The source and target paths must be different.");
    if (sourceFormat == targetFormat)
        return failureEvents(requestID, "invalid-target-format", "The source and target formats must be different.");
    if (targetFormat != "ptx" && targetFormat != "rpp" && targetFormat != "cpr" && targetFormat != "npr")
        return failureEvents(requestID, "unsupported-target-format",
                             "This engine stage cannot write the requested project format.");
    return std::nullopt;
}

// A target the conversion could never write, found before any work: a folder
// of that name, a file where its folder should be, or a folder this user may
// not write into. A folder that does not exist yet is made by the write.
std::optional<Events> targetFault(const std::string& requestID, const std::filesystem::path& target) {
    std::error_code error;
    if (std::filesystem::is_directory(target, error))
        return failureEvents(requestID, "invalid-target-path",
                             "The target " + target.string() +
                                 " is a folder: give the converted project a file name inside it.");
    std::filesystem::path folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    while (!std::filesystem::exists(folder, error) && folder.has_parent_path() && folder.parent_path() != folder)
        folder = folder.parent_path();
    if (std::filesystem::exists(folder, error) && !std::filesystem::is_directory(folder, error))
        return failureEvents(requestID, "invalid-target-path",
                             "The target " + target.string() + " cannot be written: " + folder.string() +
                                 " is a file, not a folder.");
    if (std::filesystem::is_directory(folder, error) && ::access(folder.c_str(), W_OK | X_OK) != 0)
        return failureEvents(requestID, "target-not-writable",
                             "The target " + target.string() + " cannot be written: the folder " + folder.string() +
                                 " does not allow new files (" + PlatformErrorText::reasonInWords(errno) + ").");
    // A named pipe or a device at the target's name would be replaced by the project
    // without a word.
    if (const auto kind = PlatformFileIO::specialFileAt(target))
        return failureEvents(requestID, "invalid-target-path",
                             "The target " + target.string() + " is " + *kind +
                                 ", not a regular file: the converted project is not written over it.");
    return std::nullopt;
}

std::filesystem::path folderOf(const std::filesystem::path& target) {
    return target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
}

// The media folders beside the target receive files: a level on the way to one
// that is a link leading out of the target's folder would put them elsewhere.
std::optional<Events> mediaFolderFault(const std::string& requestID, const std::filesystem::path& target,
                                       const std::string& audioName, const std::string& videoName) {
    const std::filesystem::path folder = folderOf(target);
    for (const std::string& name : {audioName, videoName})
        if (const auto link = PlatformFileSystem::linkLeadingOut(folder, folder / name))
            return failureEvents(requestID, "invalid-target-path",
                                 "The media folder " + link->string() +
                                     " is a link that leads out of the target's folder " + folder.string() +
                                     ": nothing is written outside it.");
    return std::nullopt;
}

// Runs a step that writes beside the target; a failure of the file system is
// told as the user's target and the reason in words, never as the name of a
// hidden working file, a system call or a bare error number.
template <typename Step>
auto writingBeside(const std::filesystem::path& target, Step&& step) -> decltype(step()) {
    const std::string targetText = target.string();
    try {
        return step();
    } catch (const PlatformFileIO::Failure& failure) {
        if (failure.kind != PlatformFileIO::Failure::Kind::writeFailed)
            throw;
        throw DispatchError::targetNotWritable(targetText, PlatformErrorText::reasonInWords(failure.code));
    } catch (const PlatformAtomicReplace::Failure& failure) {
        throw DispatchError::targetNotWritable(targetText, PlatformErrorText::reasonInWords(failure.code));
    } catch (const PlatformFileSystem::Failure& failure) {
        const std::string reason = PlatformErrorText::reasonInWords(static_cast<int>(failure.code));
        if (failure.function == "CreateDirectoryW")
            throw DispatchError::targetNotWritable(targetText,
                                                   "the folder " + failure.path + " could not be created (" + reason + ")");
        throw DispatchError::targetNotWritable(targetText, failure.path + ": " + reason);
    } catch (const QRBFileHop::HopError& failure) {
        using Code = QRBFileHop::HopError::Code;
        if (failure.code == Code::temporaryFileNotCreated || failure.code == Code::temporaryFileNotWritten)
            throw DispatchError::targetNotWritable(targetText, "a working file could not be written in its folder");
        if (failure.code == Code::destinationExists)
            throw DispatchError::targetNotWritable(targetText, "a working file of the same name is already in its folder");
        if (failure.code == Code::destinationNotReadable)
            throw DispatchError::targetNotWritable(targetText, "a working file written in its folder could not be read back");
        throw;
    }
}

// The steps after the write that need only the written target and the interchange
// file, and that nothing else the job does touches: the file's deletion and the
// target's digest for the receipt. For a large target they run on a thread of their
// own beside the read-back and the check (at 100,000 items some 0.2 s between them, the
// digest of a 160 MB project and the deletion of the interchange file); a small target
// leaves both to the calling thread, which runs them where it always did.
class AfterWriteSteps {
public:
    AfterWriteSteps(QRBBoundaryHandle& boundary, const std::filesystem::path& target, std::uintmax_t fromTargetBytes)
        : boundary(boundary) {
        std::error_code error;
        const std::uintmax_t bytes = std::filesystem::file_size(target, error);
        if (error || bytes < fromTargetBytes || std::thread::hardware_concurrency() == 1)
            return;
        try {
            worker = std::thread([this, target] {
                try {
                    this->boundary.discard();
                } catch (...) {
                    discardFailure = std::current_exception();
                }
                // A digest that fails here is taken again for the receipt, which meets the
                // failure itself.
                try {
                    digest = ConversionReceiptPublisher::takeDigest(target);
                } catch (...) {
                    digest.reset();
                }
            });
            ahead = true;
        } catch (const std::system_error&) {
            // No thread to be had: both steps stay with the calling thread.
        } catch (const std::bad_alloc&) {
            // Nor the memory to hand it the target's path.
        }
    }
    AfterWriteSteps(const AfterWriteSteps&) = delete;
    AfterWriteSteps& operator=(const AfterWriteSteps&) = delete;
    ~AfterWriteSteps() { join(); }

    // Deletes the interchange file, or throws what its deletion ahead threw.
    void discard() {
        join();
        if (!ahead)
            boundary.discard();
        else if (discardFailure)
            std::rethrow_exception(std::exchange(discardFailure, nullptr));
    }

    // The target's digest taken ahead, if it was.
    std::optional<ConversionReceiptPublisher::TakenDigest> takenDigest() {
        join();
        return std::exchange(digest, std::nullopt);
    }

private:
    void join() {
        if (worker.joinable())
            worker.join();
    }

    QRBBoundaryHandle& boundary;
    std::thread worker;
    std::exception_ptr discardFailure;
    std::optional<ConversionReceiptPublisher::TakenDigest> digest;
    bool ahead = false;  // the thread was started
};

}  // namespace

ReceiptPublisher defaultReceiptPublisher() {
    return [](const ConversionReceiptPublisher::Request& request) {
        const UUIDText::Bytes receiptID = *UUIDText::parse(UUIDText::generate());
        return ConversionReceiptPublisher::publish(request, std::nullopt, receiptID, std::chrono::system_clock::now());
    };
}

Events convert(const std::string& requestID, const Object& payload, const ConversionCancellationToken* token,
               const ConversionServices& services, const ReceiptPublisher& publishReceipt,
               const ConvertThreading& threading) {
    const std::filesystem::path source = requiredPath(payload, "sourcePath");
    const std::filesystem::path target = requiredPath(payload, "targetPath");
    const Options options = decodeOptions(payload);
    const std::string sourceFormat = lowercasedExtension(source);
    const std::string targetFormat = lowercasedExtension(target);
    if (auto fault = pathAndFormatFault(requestID, source, target, sourceFormat, targetFormat))
        return *fault;
    if (auto fault = targetFault(requestID, target))
        return *fault;
    // Named strings, not a structured binding: the writer's lambda below uses them, and clang 14
    // (which builds the sanitized engine) cannot capture a binding.
    const auto mediaFolders = mediaFolderNames(targetFormat, options);
    const std::string& audioName = mediaFolders.first;
    const std::string& videoName = mediaFolders.second;
    if (auto fault = mediaFolderFault(requestID, target, audioName, videoName))
        return *fault;
    checkCancellation(token);
    // Every step after the source read looks at the headers of the session's
    // media files (the projection, the media plan, the writer, the read-back):
    // each file's head is read, and each file looked up, once for all of them.
    std::optional<MediaHeaderMemo::JobScope> mediaHeads(std::in_place);
    const std::vector<std::string> swept = EngineEnvironment::removeStaleJobFilesBeside(target);
    // What a copy killed midway left in the media folders, by the same rules.
    std::vector<std::pair<std::filesystem::path, std::size_t>> sweptMedia;
    for (const std::string& name : std::set<std::string>{audioName, videoName})
        if (const auto removed = EngineEnvironment::removeStalePartialFilesIn(folderOf(target) / name); !removed.empty())
            sweptMedia.emplace_back(folderOf(target) / name, removed.size());

    // A Pro Tools target that refuses the document by what it holds refuses it
    // as soon as it is read, before its media and its interchange file.
    std::function<void(const QRBSession&)> checkDocument;
    if (targetFormat == "ptx")
        checkDocument = [&](const QRBSession& read) {
            requireService(services.proToolsWriter, "Pro Tools target preparation").checkDocument(read);
        };
    // From here the interchange file lies beside the target; a step that throws
    // lets go of the boundary, whose release deletes the file.
    auto load = writingBeside(target, [&] {
        return ProductionQRBSourceOrchestrator::loadProductionSource({.sourceURL = source,
                                                                      .targetURL = target,
                                                                      .trackData = options.trackData,
                                                                      .mediaPathOverrides = options.mediaPathOverrides,
                                                                      .linkedSources = {source},
                                                                      .cancellationToken = token,
                                                                      .checkDocument = checkDocument},
                                                                     services);
    });
    checkCancellation(token);

    // What the answer tells of the document itself is taken while the job holds it: a
    // writer may take it over and let go of it, and no step after the write asks for it
    // again. The media named here are the source's, which the job never writes.
    Events missingMedia;
    const auto tellMissingMedia = [&] {
        missingMedia = missingMediaEvents(requestID, load.boundary->session(), load.media);
        // The states and header facts the load found for the media are told by now, and no
        // later step asks the load for them (the writer and the read-back ask the job's memo):
        // with the media present they are some tens of megabytes at 100,000 files, held
        // through the write and the check of what it wrote.
        load.media = MediaAvailability{};
    };
    const std::int64_t clips = clipCount(load.boundary->session());
    const auto documentTracks = static_cast<std::int64_t>(load.boundary->session().tracks.size());
    // What the written target must still hold of the document, for every target: a few
    // megabytes where the document is some hundreds, held through the write and the
    // read-back, where decoding the document again from the interchange file beside the
    // read-back held it whole a second time. It reads the document alone, and the missing
    // media are told from the load's media: for a large pool the two go on at once.
    std::optional<QRBSessionComparison::Expectation> made;
    PlatformThreads::runBeside(
        load.boundary->session().poolFiles.size() >= threading.missingMediaBesideFromPoolFiles, tellMissingMedia,
        [&] { made = QRBSessionComparison::expect(load.boundary->session(), sessionFormatFromExtension(targetFormat)); });
    const QRBSessionComparison::Expectation expected = std::move(*made);

    const WriterFindings findings = writingBeside(target, [&] {
        return writeTarget(WriterInput{load.boundary->session(), load, target, options, sourceFormat, targetFormat,
                                       audioName, videoName, token, source},
                           services);
    });
    // The Cubase and Nuendo reader reads the written project only, none of the media
    // files it names (the REAPER reader reads their headers): for such a target the write
    // is the last step that reads media files, and the heads kept for the job (with the
    // media present, one for each of the session's files, at 100,000 files some 30 MB)
    // go before the read-back instead of being held beside its records, the high mark of
    // the job.
    if (targetFormat == "cpr" || targetFormat == "npr")
        mediaHeads.reset();
    // The interchange file is not read again, and the target is ours and not written
    // again: its deletion and the target's digest go ahead beside the read-back.
    AfterWriteSteps afterWrite(*load.boundary, target, threading.afterWriteFromTargetBytes);
    // The writer's buffers are gone. For a Pro Tools or REAPER target their pages go
    // back to the system before the read-back builds its own, which would reuse them
    // only in part (kept, the read-back of a 100,000-item Pro Tools session peaked
    // 4.5 MB higher). The Cubase and Nuendo read-back builds its records in them: the
    // writer gave back what it let go of as it went and its large blocks went back as
    // they were freed, so that what is left (at 100,000 items some 20 MB, beside some
    // 45 MB held) stays under the job's high mark; returned here, those pages were
    // taken fresh again by the read-back.
    if (targetFormat != "cpr" && targetFormat != "npr")
        PlatformMemory::returnFreedHeapPages();
    std::optional<WrittenTarget> writtenTarget = readWrittenTarget(target, targetFormat, services);
    // The read-back is the last step that reads media files: the heads kept for the job
    // (with the media present, one for each of the session's files) go before the
    // written session is set against the expectation.
    mediaHeads.reset();

    Events events;
    if (!swept.empty())
        events.push_back(Envelope{
            .requestID = requestID,
            .type = "diagnostic",
            .payload = {{"severity", "info"},
                        {"code", "stale-files-removed"},
                        {"details", Object{{"message", "Removed " + std::to_string(swept.size()) +
                                                           " temporary file(s) that an interrupted conversion left "
                                                           "beside the target."}}}}});
    for (const auto& [folder, count] : sweptMedia)
        events.push_back(Envelope{
            .requestID = requestID,
            .type = "diagnostic",
            .payload = {{"severity", "info"},
                        {"code", "stale-files-removed"},
                        {"details", Object{{"message", "Removed " + std::to_string(count) +
                                                           " temporary file(s) that an interrupted copy left in the "
                                                           "media folder " + folder.string() + "."}}}}});
    for (const std::string& warning : rejectedFolderNameWarnings(targetFormat, options))
        events.push_back(warningEvent(requestID, "media-folder-name-rejected", warning));
    for (auto& event : findingEvents(requestID, load.report, findings))
        events.push_back(std::move(event));
    for (auto& event : missingMedia)
        events.push_back(std::move(event));
    WrittenSessionReading written = checkWrittenSession(requestID, expected, std::move(writtenTarget), events);
    for (auto& event : written.events)
        events.push_back(std::move(event));
    const auto diagnosticCount = static_cast<std::int64_t>(events.size());
    const auto trackCount = written.trackCount.value_or(documentTracks);

    // The target is written: what follows is clean-up and record keeping, and
    // neither may turn a written conversion into a failed one.
    try {
        afterWrite.discard();
    } catch (const std::exception& error) {
        events.push_back(warningEvent(requestID, "qrb-hop-file-not-deleted",
                                      "The interchange file could not be deleted after the target was written: " +
                                          std::string(error.what())));
    }

    std::optional<std::string> receiptPath;
    try {
        receiptPath = publishReceipt(ConversionReceiptPublisher::Request{
                                         .sourceFormat = sourceFormat,
                                         .targetFormat = targetFormat,
                                         .copyMedia = options.copyMedia,
                                         .copyVideo = options.copyMedia && options.copyVideo,
                                         .trackCount = trackCount,
                                         .clipCount = clips,
                                         .diagnosticCount = diagnosticCount,
                                         .outputFile = target,
                                         .hopReceipt = load.boundary->hopFigures(),
                                         .mediaFiles = findings.writtenMedia,
                                         .targetDigest = afterWrite.takenDigest()})
                          .string();
    } catch (const std::exception&) {
        events.push_back(warningEvent(requestID, "receipt-publication-failed",
                                      "The conversion completed, but its diagnostic receipt could not be saved."));
    }

    events.push_back(successResult(requestID, target.string(), receiptPath,
                                   Object{{"sourceFormat", sourceFormat},
                                          {"targetFormat", targetFormat},
                                          {"trackCount", trackCount},
                                          {"clipCount", clips},
                                          {"diagnosticCount", diagnosticCount}}));
    return events;
}

std::int64_t clipCount(const QRBSession& session) {
    std::size_t count = 0;
    for (const QRBTrack& track : session.tracks) {
        count += track.clips.size() + track.midiClips.size();
        for (const QRBPlaylist& playlist : track.playlists)
            count += playlist.clips.size();
        for (const QRBMIDIPlaylist& playlist : track.midiPlaylists)
            count += playlist.clips.size();
    }
    return static_cast<std::int64_t>(count);
}

ConversionOptions rppConversionOptions(const Options& options, const std::string& audioFolderName,
                                       const std::string& videoFolderName) {
    return ConversionOptions{.volumeMode = ConversionOptions::UnchangedVolume{},
                             .copyMedia = options.copyMedia,
                             .copyVideo = options.copyMedia && options.copyVideo,
                             .includeMutedClips = true,
                             .routingMode = RoutingMode::convert,
                             .trackData = options.trackData,
                             .audioFolderName = audioFolderName,
                             .videoFolderName = videoFolderName};
}

}  // namespace EngineProtocolDispatcher
