#include "VantrelQRBBoundary/ProductionQRBBoundary.h"

#include "VantrelCore/Platform/PlatformFileSystem.h"
#include "VantrelCore/Platform/UUIDText.h"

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
