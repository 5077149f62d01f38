#include "VantrelQRBBoundary/ProductionQRBBoundary.h"

#include "VantrelCore/Codec/QRBSerialization.h"
#include "VantrelCore/Platform/PlatformFileSystem.h"
#include "VantrelCore/Platform/PlatformMemory.h"
#include "VantrelCore/Platform/UUIDText.h"
#include "VantrelQRBBoundary/detail/QRBPersistedDocument.h"

#include <cstdint>
#include <string>
#include <utility>

ProductionQRBBoundary::ProductionQRBBoundary(const QRBSession& session, const std::optional<std::string>& audioDir,
                                             const std::filesystem::path& target,
                                             const ConversionCancellationToken* cancellation)
    : hopFile_(hopFileLocation(target)), scratch_(hopFile_) {
    QRBFileHop::Result result = QRBFileHop::hop(session, audioDir, hopFile_, cancellation);
    session_ = std::move(result.session);
    audioDir_ = std::move(result.audioDir);
    receipt_ = std::move(result.receipt);
}

ProductionQRBBoundary::ProductionQRBBoundary(QRBSession&& session, const std::optional<std::string>& audioDir,
                                             const std::filesystem::path& target,
                                             const ConversionCancellationToken* cancellation)
    : hopFile_(hopFileLocation(target)), scratch_(hopFile_) {
    QRBFileHop::Result result = QRBFileHop::hop(std::move(session), audioDir, hopFile_, cancellation);
    session_ = std::move(result.session);
    audioDir_ = std::move(result.audioDir);
    receipt_ = std::move(result.receipt);
}

namespace {

// The session of the hop file, decoded again from the bytes the hop wrote (of the length
// it wrote). It is asked for after the write, beside the session read back from the
// target, so the text is never held whole: it is decoded as it is read in, as the hop's
// own read-back is (at 100,000 items the text is some 74 MB). A decode that fails is run
// again on the whole text, for its own words.
QRBSession decodedAgain(const std::filesystem::path& file, const QRBFileHop::Receipt& receipt) {
    QRBFileHop::detail::PersistedDocument persisted(file, receipt.persistedBytes, 0);
    if (auto decoded = QRBFileHop::detail::decodeAsRead(persisted)) return std::move(decoded->session);
    persisted.readAgain();
    return QRBSerialization::decode(persisted.text()).session;
}

}  // namespace

const QRBSession& ProductionQRBBoundary::session() const {
    if (released_) {
        session_ = decodedAgain(hopFile_, receipt_);
        released_ = false;
        // The text is gone: its pages go back to the system, for the steps that read the
        // session to build their own.
        PlatformMemory::returnFreedHeapPages();
    }
    return session_;
}

QRBSession ProductionQRBBoundary::takeSession() {
    if (discarded_) return session();  // no file to read it back from
    QRBSession taken = released_ ? decodedAgain(hopFile_, receipt_) : std::move(session_);
    session_ = QRBSession{};
    released_ = true;
    return taken;
}

void ProductionQRBBoundary::releaseSession() {
    if (discarded_) return;  // no file to read it back from
    session_ = QRBSession{};
    released_ = true;
}

ProductionQRBBoundary::~ProductionQRBBoundary() {
    if (!discarded_) {
        PlatformFileSystem::deleteFileIfPresent(hopFile_);
    }
}

void ProductionQRBBoundary::discard() {
    if (discarded_) {
        return;
    }
    PlatformFileSystem::deleteFile(hopFile_);
    discarded_ = true;
}

std::optional<ProductionQRBBoundary::DiscardWarning> ProductionQRBBoundary::discardAfterTargetWritten() {
    try {
        discard();
        return std::nullopt;
    } catch (const PlatformFileSystem::Failure& failure) {
        return DiscardWarning{.message = "The interchange file could not be deleted after the target was written: " +
                                         std::string(failure.what())};
    }
}

std::filesystem::path ProductionQRBBoundary::hopFileLocation(const std::filesystem::path& target) {
    std::string name = ".";
    name += target.stem().string();
    name += '.';
    name += UUIDText::generate();
    name += ".vantrel.qrb";
    return target.parent_path() / name;
}
