#pragma once

#include "VantrelCore/Platform/PlatformScratchFiles.h"
#include "VantrelQRBBoundary/QRBFileHop.h"

#include <filesystem>
#include <optional>
#include <string>

// A job's hold on its interchange document: the hidden hop file beside the
// target and the session decoded from it, which the target writers work on.
// The file lives exactly as long as the boundary: discard() deletes it, and a
// boundary released without a discard deletes it quietly. Shared by reference
// (std::shared_ptr) between the source loader's result and the job; used on
// the job's queue only.
class ProductionQRBBoundary {
public:
    // A discard that failed once the target was already written. The job keeps
    // its success and reports this as a warning diagnostic.
    struct DiscardWarning {
        std::string code = "qrb-hop-file-not-deleted";
        std::string message{};
    };

    // Writes the session beside `target` (which need not exist; its folder is
    // created) as the hidden file hopFileLocation(target) and audits it.
    // Throws whatever QRBFileHop::hop throws, ConversionCancellationError among
    // it; no file is left behind then.
    ProductionQRBBoundary(const QRBSession& session, const std::optional<std::string>& audioDir,
                          const std::filesystem::path& target, const ConversionCancellationToken* cancellation = nullptr);
    // The same for a session the boundary may let go of once it is written
    // (QRBFileHop::hop of a session given up): the hop holds one session at a time.
    ProductionQRBBoundary(QRBSession&& session, const std::optional<std::string>& audioDir,
                          const std::filesystem::path& target, const ConversionCancellationToken* cancellation = nullptr);
    ProductionQRBBoundary(const ProductionQRBBoundary&) = delete;
    ProductionQRBBoundary& operator=(const ProductionQRBBoundary&) = delete;
    // Deletes the hop file quietly unless it was discarded.
    ~ProductionQRBBoundary();

    // Deletes the hop file, once. Throws PlatformFileSystem::Failure
    // ("DeleteFileW", the hop file) and stays undiscarded when that fails.
    void discard();

    // discard() for a job whose target is already written: a failure does not
    // undo the conversion, so it comes back as a warning instead of an error.
    std::optional<DiscardWarning> discardAfterTargetWritten();

    // The session decoded from the hop file; after releaseSession(), decoded from the file
    // again (the hop proved that the file decodes to it). Throws HopError
    // (destinationNotReadable, persistedByteCountChanged) when the file cannot be read
    // back as it was written, and the decoder's errors.
    const QRBSession& session() const;
    // Lets go of the session until session() is asked for it again; a discarded boundary,
    // whose file is gone, keeps it.
    void releaseSession();
    // Hands the session over to a caller that changes it, and lets go of it as
    // releaseSession() does: session() then decodes it again from the file. A discarded
    // boundary keeps its session and hands over a copy. The same errors as session().
    QRBSession takeSession();
    const std::optional<std::string>& audioDir() const { return audioDir_; }
    const std::filesystem::path& hopFile() const { return hopFile_; }
    const QRBFileHop::Receipt& receipt() const { return receipt_; }
    bool discarded() const { return discarded_; }

    // The hop file of a target: in the target's folder, "." + the target's file
    // name without its last extension + "." + a fresh upper-case UUID + ".vantrel.qrb".
    static std::filesystem::path hopFileLocation(const std::filesystem::path& target);

private:
    std::filesystem::path hopFile_;
    // Registered before the hop writes the file: an exit that skips the
    // destructor (a protocol failure, a signal) still deletes it.
    PlatformScratchFiles::Registration scratch_;
    // Decoded again on demand once released.
    mutable QRBSession session_;
    mutable bool released_ = false;
    std::optional<std::string> audioDir_;
    QRBFileHop::Receipt receipt_;
    bool discarded_ = false;
};
