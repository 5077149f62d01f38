#pragma once

#include "VantrelConversionOrchestration/ConversionServices.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/VantrelError.h"
#include "VantrelMediaCore/MediaHeaderMemo.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Stand-ins for the readers, the hand-over and the writers of other subsystems,
// recording what the job asked of them.
namespace FakeConversionServices {

// A hop file beside the target that the boundary deletes on discard or release.
class FakeBoundary : public QRBBoundaryHandle {
public:
    FakeBoundary(QRBSession session, std::optional<std::string> audioDir, const std::filesystem::path& target,
                 bool failDiscard)
        : storedSession(std::move(session)),
          storedAudioDir(std::move(audioDir)),
          file(target.parent_path() / std::string(".").append(target.stem().string()).append(".0A1B2C3D.vantrel.qrb")),
          failDiscard(failDiscard) {
        PlatformFileIO::writeDurably(std::string_view("{\"qrb\":3}"), file);
    }
    ~FakeBoundary() override {
        if (!discarded)
            std::filesystem::remove(file);
    }
    // After a release, the session is read back from the file when it is next asked for.
    const QRBSession& session() const override {
        if (released) {
            if (failReadAgain || !std::filesystem::exists(file)) throw std::runtime_error("the interchange file is gone");
            if (headsKeptWhenReadAgain) headsKeptWhenReadAgain->push_back(MediaHeaderMemo::keepsOffers());
            storedSession = letGoOf;
            released = false;
        }
        return storedSession;
    }
    const std::optional<std::string>& audioDir() const override { return storedAudioDir; }
    // Empties the session until it is asked for again: a step that reads it without asking
    // again reads an empty session.
    void releaseSession() override {
        ++releases;
        if (!released) letGoOf = std::move(storedSession);
        storedSession = QRBSession{};
        released = true;
    }
    ConversionReceiptPublisher::HopFigures hopFigures() const override {
        return {.qrbVersion = 3,
                .carrierName = file.filename().string(),
                .persistedBytes = 9,
                .persistedSHA256 = std::string(64, 'a'),
                .byteExactCanonicalRoundTrip = true,
                .semanticallyEquivalent = true};
    }
    void discard() override {
        if (failDiscard)
            throw VantrelError("Could not delete " + file.string() + ": Permission denied.");
        std::filesystem::remove(file);
        discarded = true;
    }

    mutable QRBSession storedSession;
    std::optional<std::string> storedAudioDir;
    std::filesystem::path file;
    bool failDiscard = false;
    bool failReadAgain = false;  // a released session cannot be read back
    bool discarded = false;
    int releases = 0;
    mutable bool released = false;
    QRBSession letGoOf;
    // At each read again, whether the job still kept the heads of media files then.
    std::vector<bool>* headsKeptWhenReadAgain = nullptr;
};

// A document audited in memory: no file, a discard that does nothing.
class FakeAuditedDocument : public QRBBoundaryHandle {
public:
    explicit FakeAuditedDocument(QRBSession session) : storedSession(std::move(session)) {}
    const QRBSession& session() const override { return storedSession; }
    const std::optional<std::string>& audioDir() const override { return noAudioDir; }
    ConversionReceiptPublisher::HopFigures hopFigures() const override { return {}; }
    void discard() override {}

    QRBSession storedSession;
    std::optional<std::string> noAudioDir;
};

// What the fakes saw and what they answer with.
struct Recorder {
    QRBSession session{};              // what every reader returns
    std::map<std::filesystem::path, QRBSession> sessionsByFile{};  // ... but for these files
    std::optional<std::string> readFailure{};  // the reader's error for a file of sessionsByFile
    ConversionReport importReport{};   // added by the REAPER import
    ConversionReport targetReport{};   // added by the Pro Tools preparation after the load's entries
    std::vector<std::string> calls{};  // "readREAPER", "readProTools", "handOff", "audit", ...
    std::vector<bool> headsKept{};     // at each call, whether the job kept the heads of media files then
    std::vector<bool> ownTargetReads{};  // at each read, whether the job said the file was its own written target
    std::vector<bool> headsKeptWhenReadAgain{};  // the same, at each read again of a let-go document
    std::optional<SessionFormat> importTarget{};
    std::optional<TrackDataOptions> importTrackData{};
    std::optional<RPPMaterializeRequest> rppRequest{};
    std::optional<SteinbergTargetRequest> steinbergRequest{};
    std::vector<std::string> collidingMedia{};
    // Media files (name to content) every target writer writes into "Media" beside the
    // target and reports as written, in this order.
    std::vector<std::pair<std::string, std::string>> writtenMedia{};
    bool failDiscard = false;
    bool failPreparation = false;
    bool failDocumentReadAgain = false;  // the boundary cannot read its document again once released
    bool removeHopFileWhenWritten = false;  // the Cubase writer deletes the interchange file once it let go of the document
    bool refuseDocument = false;  // the Pro Tools target's check of the read document throws
    std::weak_ptr<FakeBoundary> lastBoundary{};
    int releasesWhenWritten = -1;  // the last boundary's releases once the Cubase writer let go of its document
    std::filesystem::path lastHopFile{};
    // Called with the written target as it is read back.
    std::function<void(const std::filesystem::path&)> duringReadBack{};
};

// A registry whose every service is a fake over the recorder; a target writer
// writes the target file with the text "target" and the recorder's media files.
ConversionServices make(const std::shared_ptr<Recorder>& recorder);

// A relink matcher that answers with a function, for a test's own answers.
class FunctionRelinkMatcher : public RelinkMatcher {
public:
    using Function = std::function<std::map<std::int64_t, std::vector<RelinkCandidate>>(const RelinkSearchRequest&)>;
    explicit FunctionRelinkMatcher(Function function) : function(std::move(function)) {}
    std::map<std::int64_t, std::vector<RelinkCandidate>> match(const RelinkSearchRequest& request) const override {
        return function(request);
    }

private:
    Function function;
};

}  // namespace FakeConversionServices
