/*
 * Implements the fake services behind a conversion job, all of them sharing one Recorder. Each
 * call first notes its name and whether media heads are kept at that moment, then answers from the
 * recorder's fields or throws if a test asked for it. The readers return prepared sessions, the
 * hand-over makes a boundary with a real hop file, and the writers put small real files at the
 * target. Because the fields are read at call time, a test can change them between calls. The
 * recorder can be written from const methods, as they hold only a pointer to it.
 */
#include "VantrelConversionOrchestration/tests/FakeConversionServices.h"

#include <stdexcept>

namespace FakeConversionServices {

namespace {

void writeTarget(const std::filesystem::path& target) {
    PlatformFileIO::writeDurably(std::string_view("target"), target);
}

// Writes the recorder's media files beside the target; returns their paths in order.
std::vector<std::filesystem::path> writeMedia(const Recorder& recorder, const std::filesystem::path& target) {
    std::vector<std::filesystem::path> written;
    for (const auto& [name, content] : recorder.writtenMedia) {
        // Made inside the loop, so a recorder without media leaves no "Media" folder behind; for a
        // second file the call finds the folder there and does nothing.
        std::filesystem::create_directories(target.parent_path() / "Media");
        written.push_back(target.parent_path() / "Media" / name);
        PlatformFileIO::writeDurably(std::string_view(content), written.back());
    }
    return written;
}

// Every reader answers with the recorder's session; the REAPER one adds the import report.
class FakeReader : public SourceReader {
public:
    FakeReader(std::shared_ptr<Recorder> recorder, std::string call, bool isREAPER)
        : recorder(std::move(recorder)), call(std::move(call)), isREAPER(isREAPER) {}

    SourceReadResult read(const SourceReadRequest& request) const override {
        recorder->calls.push_back(call);
        // Every recording method adds one entry to both calls and headsKept, so the same index in
        // both lists means the same call. A new fake method must add to both, or the later entries
        // shift. ownTargetReads grows with reads only and has its own index.
        recorder->headsKept.push_back(MediaHeaderMemo::keepsOffers());
        recorder->ownTargetReads.push_back(request.isJobsOwnWrittenTarget);
        // Runs before the lookup below, so a hook may still put a session for this file into
        // sessionsByFile and have it returned by this very read.
        if (request.isJobsOwnWrittenTarget && recorder->duringReadBack)
            recorder->duringReadBack(request.file);
        // The paths are compared as written, without asking the disk, so the test must use the
        // same spelling as the job.
        const auto own = recorder->sessionsByFile.find(request.file);
        // The failure is limited to files with their own session: the source can be read normally
        // while the read of the written target fails. The call is already in the lists by then.
        if (own != recorder->sessionsByFile.end() && recorder->readFailure)
            throw std::runtime_error(*recorder->readFailure);
        // Copies the session, so the recorder can give the same one to the next reader.
        SourceReadResult result{.session = own != recorder->sessionsByFile.end() ? own->second : recorder->session};
        // Only a REAPER read sets these fields, so a later read of a written Pro Tools or
        // Steinberg target leaves the import's values in place.
        if (isREAPER) {
            recorder->importTarget = request.importTarget;
            recorder->importTrackData = request.trackData;
            result.report = recorder->importReport;
        }
        return result;
    }

private:
    std::shared_ptr<Recorder> recorder;
    std::string call;
    bool isREAPER = false;
};

class FakeHandOff : public QRBHandOff {
public:
    explicit FakeHandOff(std::shared_ptr<Recorder> recorder) : recorder(std::move(recorder)) {}

    std::shared_ptr<QRBBoundaryHandle> handOff(QRBSession session, const std::optional<std::string>& audioDir,
                                               const std::filesystem::path& target,
                                               const ConversionCancellationToken*) const override {
        recorder->calls.push_back("handOff");
        recorder->headsKept.push_back(MediaHeaderMemo::keepsOffers());
        // Constructing the boundary writes the hop file beside the target, so that folder must
        // already exist.
        auto boundary = std::make_shared<FakeBoundary>(session, audioDir, target, recorder->failDiscard);
        // This flag and failDiscard are copied here; setting them on the recorder after the
        // hand-over does not reach this boundary.
        boundary->failReadAgain = recorder->failDocumentReadAgain;
        // A plain pointer into the recorder, which the boundary does not own: the recorder must
        // outlive every boundary that may be read again.
        boundary->headsKeptWhenReadAgain = &recorder->headsKeptWhenReadAgain;
        // Held weakly, so the recorder does not keep the boundary alive; its destructor can then
        // remove the hop file as soon as the job lets go.
        recorder->lastBoundary = boundary;
        recorder->lastHopFile = boundary->file;
        return boundary;
    }

    // Records the call; the boundary has no file, and its session is the one handed in.
    std::shared_ptr<QRBBoundaryHandle> audit(QRBSession session, const ConversionCancellationToken*) const override {
        // Leaves lastBoundary and lastHopFile alone, which lets a test tell an audit from a
        // hand-over.
        recorder->calls.push_back("audit");
        recorder->headsKept.push_back(MediaHeaderMemo::keepsOffers());
        return std::make_shared<FakeAuditedDocument>(std::move(session));
    }

private:
    std::shared_ptr<Recorder> recorder;
};

class FakeMatcher : public RelinkMatcher {
public:
    explicit FakeMatcher(std::shared_ptr<Recorder> recorder) : recorder(std::move(recorder)) {}

    std::map<std::int64_t, std::vector<RelinkCandidate>> match(const RelinkSearchRequest& request) const override {
        recorder->calls.push_back("match");
        recorder->headsKept.push_back(MediaHeaderMemo::keepsOffers());
        std::map<std::int64_t, std::vector<RelinkCandidate>> found;
        for (const RelinkMissingMedia& item : request.missing) {
            // Without search folders the map stays empty. Otherwise each item gets one candidate
            // in the first folder, with no look at the disk: "/media" and "Kick.wav" give
            // "/media/Kick.wav".
            if (!request.searchFolders.empty())
                found[item.identifier].push_back(RelinkCandidate{.filePath = request.searchFolders.front() / item.fileName,
                                                                 .nameMatches = true,
                                                                 .extensionMatches = true});
        }
        return found;
    }

private:
    std::shared_ptr<Recorder> recorder;
};

class FakeREAPERWriter : public REAPERTargetWriter {
public:
    explicit FakeREAPERWriter(std::shared_ptr<Recorder> recorder) : recorder(std::move(recorder)) {}

    RPPMaterialization materialize(const RPPMaterializeRequest& request) const override {
        recorder->calls.push_back("materializeRPP");
        recorder->headsKept.push_back(MediaHeaderMemo::keepsOffers());
        // Keeps a copy, so a test can look at the request after the job has ended.
        recorder->rppRequest = request;
        writeTarget(request.target);
        return {.warnings = {"Tempo ramp flattened."}, .writtenMedia = writeMedia(*recorder, request.target)};
    }

private:
    std::shared_ptr<Recorder> recorder;
};

class FakePreparedProTools : public PTXPreparedTarget {
public:
    explicit FakePreparedProTools(std::shared_ptr<Recorder> recorder) : recorder(std::move(recorder)) {}

    PTXMaterialization materialize(const PTXMaterializationRequest& request) override {
        recorder->calls.push_back("materializePTX");
        recorder->headsKept.push_back(MediaHeaderMemo::keepsOffers());
        // A collision returns before anything is written, so neither the target nor any media file
        // appears, though the call is recorded.
        if (!recorder->collidingMedia.empty())
            return PTXMaterialization{.collidingMediaDestinations = recorder->collidingMedia};
        writeTarget(request.target);
        return PTXMaterialization{.report = request.preparationReport, .writtenMedia = writeMedia(*recorder, request.target)};
    }

private:
    std::shared_ptr<Recorder> recorder;
};

class FakeProToolsWriter : public ProToolsTargetWriter {
public:
    explicit FakeProToolsWriter(std::shared_ptr<Recorder> recorder) : recorder(std::move(recorder)) {}

    PTXPreparation prepare(const PTXPreparationRequest& request) const override {
        recorder->calls.push_back("preparePTX");
        recorder->headsKept.push_back(MediaHeaderMemo::keepsOffers());
        if (recorder->failPreparation)
            throw VantrelError("PTX preparation refused the session.");
        PTXPreparation preparation{.prepared = std::make_shared<FakePreparedProTools>(recorder),
                                   .report = request.loadReport};
        // The load's entries stay in front and the target's follow: a load report of "Import" and
        // a target report of "Inserts" give "Import", "Inserts".
        preparation.report.insert(preparation.report.end(), recorder->targetReport.begin(),
                                  recorder->targetReport.end());
        return preparation;
    }
    void checkDocument(const QRBSession&) const override {
        recorder->calls.push_back("checkPTX");
        recorder->headsKept.push_back(MediaHeaderMemo::keepsOffers());
        // Does not look at the session; the flag alone decides. prepare() ignores this flag, so a
        // refused document can still be prepared and reported on.
        if (recorder->refuseDocument)
            throw VantrelError("PTX write refused the document.");
    }

private:
    std::shared_ptr<Recorder> recorder;
};

class FakeSteinbergWriter : public SteinbergTargetWriter {
public:
    explicit FakeSteinbergWriter(std::shared_ptr<Recorder> recorder) : recorder(std::move(recorder)) {}

    SteinbergPlan plan(const SteinbergTargetRequest& request) const override {
        recorder->calls.push_back("planSteinberg");
        recorder->headsKept.push_back(MediaHeaderMemo::keepsOffers());
        // Planning and materializing store into the same field, so after a full job it holds the
        // request of the later call.
        recorder->steinbergRequest = request;
        return SteinbergPlan{.compatibilityWarnings = {"No surround panner."},
                             .mediaWarnings = {},
                             .automaticConversionNotes = {"Resampled to 48 kHz."}};
    }

    SteinbergMaterialization materialize(const SteinbergTargetRequest& request) const override {
        recorder->calls.push_back("materializeSteinberg");
        recorder->headsKept.push_back(MediaHeaderMemo::keepsOffers());
        recorder->steinbergRequest = request;
        // As the writer does: the document is let go of before the build.
        if (request.documentRead) request.documentRead();
        // Must come after documentRead, so that a release made by that callback is in the count.
        // If there was no hand-over or the boundary is gone, lock() gives null and
        // releasesWhenWritten keeps its -1.
        if (const auto boundary = recorder->lastBoundary.lock()) {
            recorder->releasesWhenWritten = boundary->releases;
            // With the file gone, a released boundary throws when its session is next asked for,
            // which is how a test brings about a failed read after the write.
            if (recorder->removeHopFileWhenWritten) std::filesystem::remove(boundary->file);
        }
        writeTarget(request.target);
        return SteinbergMaterialization{.warnings = {"w"},
                                        .codedWarnings = {{.code = "unconnected-buses", .message = "b"}},
                                        .infos = {"i"},
                                        .writtenMedia = writeMedia(*recorder, request.target)};
    }

private:
    std::shared_ptr<Recorder> recorder;
};

}  // namespace

// Fills the registry with fakes that all share ownership of the recorder, so it lives as long as
// any service does. A test may replace single entries in the returned registry afterwards.
ConversionServices make(const std::shared_ptr<Recorder>& recorder) {
    ConversionServices services;
    services.sourceReaders[SessionFormat::rpp] = std::make_shared<FakeReader>(recorder, "readREAPER", true);
    services.sourceReaders[SessionFormat::ptx] = std::make_shared<FakeReader>(recorder, "readProTools", false);
    // One reader serves both Steinberg formats, so .cpr and .npr sources are recorded under the
    // same name.
    const auto steinberg = std::make_shared<FakeReader>(recorder, "readSteinberg", false);
    services.sourceReaders[SessionFormat::cpr] = steinberg;
    services.sourceReaders[SessionFormat::npr] = steinberg;
    services.qrbHandOff = std::make_shared<FakeHandOff>(recorder);
    services.relinkMatcher = std::make_shared<FakeMatcher>(recorder);
    services.reaperWriter = std::make_shared<FakeREAPERWriter>(recorder);
    services.proToolsWriter = std::make_shared<FakeProToolsWriter>(recorder);
    services.steinbergWriter = std::make_shared<FakeSteinbergWriter>(recorder);
    return services;
}

}  // namespace FakeConversionServices
