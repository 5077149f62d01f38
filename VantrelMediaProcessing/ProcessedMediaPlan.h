#pragma once

#include "VantrelCore/Platform/VantrelError.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ConversionCancellationToken;
struct QRBPoolFile;
struct QRBSession;

// The "Copy Media" plan of one target and media kind: every media file of a
// session gets a unique destination in one folder, and is copied there on
// demand, once per media identity, through a hidden partial file and an atomic
// replace. Copies of a plan share what was copied.
struct ProcessedMediaPlan {
    struct Request {
        std::string identity;
        std::string sourcePath;       // as the session names the file
        std::string destinationName;  // the wanted file name
    };

    struct Entry {
        std::string identity;
        std::string sourcePath;  // exactly as requested
        std::filesystem::path destination;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    struct Summary {
        std::filesystem::path destinationFolder;
        std::int64_t fileCount = 0;
        friend bool operator==(const Summary&, const Summary&) = default;
    };

    struct Failure : VantrelError {
        enum class Code { ambiguousIdentity, invalidDestinationName, sourceUnavailable, copyFailed, cancelled };
        Failure(Code code, std::string message);
        Code code;
    };

    // The identities copied so far, shared by all copies of one plan.
    struct MaterializationState;

    std::filesystem::path destinationFolder;
    std::vector<Entry> entries;                                // one per identity, in request order
    std::map<std::string, Entry, std::less<>> entriesByIdentity;
    std::map<std::string, Entry, std::less<>> entriesBySourcePath;  // normalised source path; first entry wins
    std::shared_ptr<MaterializationState> state;

    // Builds the plan. A request whose identity was planned for the same
    // normalised source is dropped; for another source it fails
    // (ambiguousIdentity). Names that resolve to nothing, "." or ".." fail
    // (invalidDestinationName). Files of equal names go into subfolders named
    // after their nearest distinguishing parent folders; names that no folder
    // separates get " (2)", " (3)", ... so that no two sources share a destination.
    static ProcessedMediaPlan make(const std::vector<Request>& requests, const std::filesystem::path& destinationFolder);

    // Plans the session's video (video true) or audio pool files that pass the
    // filter; with includeTimelineVideo, also the files of video clips that no
    // video pool file covers. A pool file's identity is its id, else "path:" and
    // its normalised path; an empty id is not planned. Fails like make.
    static ProcessedMediaPlan planSessionMedia(const QRBSession& session, bool video,
                                               const std::filesystem::path& destinationFolder,
                                               bool includeTimelineVideo = false,
                                               const std::function<bool(const QRBPoolFile&)>& filter = {});

    // Returns the entry of the identity, or nothing (also for no identity).
    std::optional<Entry> entryForIdentity(const std::optional<std::string>& identity) const;

    // Returns the entry whose normalised source path equals the path's, or nothing.
    std::optional<Entry> entryForSourcePath(std::string_view path) const;

    // True when the path is the destination folder or lies in it (letter case ignored).
    bool pathIsInsideFolder(std::string_view path) const;

    // Copies the entry's file (or `sourceOverride`, a converted or relinked
    // file) to its destination unless its identity was copied already, and
    // returns the destination. Copies of one plan run one at a time. Throws
    // Failure (sourceUnavailable, copyFailed, cancelled); the destination is
    // then as it was and no partial file remains. Never writes over a file that
    // is the source of an entry.
    std::filesystem::path materializeEntry(const Entry& entry,
                                           const std::optional<std::filesystem::path>& sourceOverride = std::nullopt,
                                           const ConversionCancellationToken* cancellation = nullptr) const;

    Summary summary() const;
};
