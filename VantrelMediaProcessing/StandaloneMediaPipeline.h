#pragma once

#include "VantrelCore/Model/DiagnosticSeverity.h"
#include "VantrelCore/Model/QRBPoolFile.h"
#include "VantrelMediaProcessing/ProcessedMediaPlan.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The media of a standalone Pro Tools session: video placed in the session's
// video folder, split-mono families merged, transcoded formats and WAV or AIFF
// files of another sample rate converted, and, on request, the remaining audio
// copied into the session's audio folder. Every change of a file location is
// written back into the pool, every clip reference that must follow it is
// listed as a rebinding, and every finding becomes an entry.
//
// A file of the target's folders that this job did not create is never
// deleted, replaced or written over: a wanted name that is taken gets the first
// free name "Name (2).ext", "Name (3).ext", ..., and an existing file with the
// very bytes of the source is used as it is. The files and folders the job
// created are listed, so that a failed conversion removes exactly those and the
// session writer knows which files it may modify.
namespace RPPAudioPipeline {

// One entry of the conversion report.
struct Finding {
    DiagnosticSeverity severity = DiagnosticSeverity::info;
    std::string category;
    std::optional<std::string> trackName;
    std::optional<std::string> clipName;
    std::string message;
    friend bool operator==(const Finding&, const Finding&) = default;
};

// A change of the name and identity by which clips refer to a pool file: a clip
// whose pool identity is one of `fromPoolIDs`, or that has no such identity and
// whose media name is one of `fromNames`, now plays `toName` (and `toPoolID`).
struct ClipRebinding {
    std::vector<std::string> fromNames;
    std::vector<std::string> fromPoolIDs;
    std::string toName;
    std::optional<std::string> toPoolID;
    friend bool operator==(const ClipRebinding&, const ClipRebinding&) = default;
};

// Applies the rebinding to one clip reference; returns whether it changed.
bool rebind(const ClipRebinding& rebinding, std::string& mediaName, std::optional<std::string>& poolID);

// The pool of one standalone session and what the pipeline did to it.
struct StandaloneMedia {
    std::int64_t sampleRate = 48'000;
    std::vector<QRBPoolFile> poolFiles;
    std::vector<ClipRebinding> rebindings;            // in the order made; clips follow each in turn
    std::vector<std::filesystem::path> createdFiles;  // files this job created in the target's folders
    std::vector<std::filesystem::path> createdFolders;
    std::vector<Finding> findings;

    // True exactly when this job created the file at the path (the only files a
    // later step may modify).
    bool createdByThisJob(const std::filesystem::path& path) const;
};

// What prepareStandaloneMedia is asked to do.
struct StandaloneMediaRequest {
    std::filesystem::path outputFolder;  // the folder of the target session file
    bool copyMedia = false;
    bool copyVideo = false;
    std::string audioFolderName = "Audio Files";
    std::string videoFolderName = "Video Files";
};

// Places video (when asked), merges split-mono families, reports offline files,
// refreshes header facts, converts the files that need it and copies the rest
// (when asked). Never throws: every problem is a finding, and a file that could
// not be prepared keeps its source path.
void prepareStandaloneMedia(StandaloneMedia& media, const StandaloneMediaRequest& request);

// Copies the video pool files into the session folder's video folder and points
// them at the copies. Never throws.
void placeVideoMedia(StandaloneMedia& media, const std::filesystem::path& sessionFolder, std::string_view videoFolderName);

// Merges every complete split-mono family (Name.L/Name.R; five or six members
// with C, Ls, Rs, LFE) into one WAV file in the audio folder; the first member
// in channel order stands for the merged file, the others leave the pool, and
// the clips of all members are rebound to it. `audioFolderCreated` is set once
// this call made the folder. Never throws.
void mergeSplitMonoFiles(StandaloneMedia& media, const std::filesystem::path& audioFolder, bool& audioFolderCreated);

// The copy plan of the audio pool files that still lie outside the destination
// folder, and where each planned file sits in the pool.
struct PTXStandaloneMediaPlan {
    struct Binding {
        std::int64_t poolIndex = 0;
        std::string identity;
        std::string fileName;
        friend bool operator==(const Binding&, const Binding&) = default;
    };
    ProcessedMediaPlan plan;
    std::vector<Binding> bindings;  // in pool order
};

// Plans the audio pool files that exist and do not lie directly in the
// destination folder. Throws ProcessedMediaPlan::Failure.
PTXStandaloneMediaPlan planPoolFileCopies(const std::vector<QRBPoolFile>& poolFiles,
                                          const std::filesystem::path& destinationFolder);

// The display names of the audio pool files that lie directly in folder/folderName.
std::vector<std::string> findPoolFilesInFolder(const std::vector<QRBPoolFile>& poolFiles,
                                               const std::filesystem::path& folder, std::string_view folderName);

// Points every pool file whose file name is a key of the map at the mapped file.
void rebindPoolPathsByFileName(std::vector<QRBPoolFile>& poolFiles,
                               const std::map<std::string, std::filesystem::path>& locations);

// Removes what the job created: its files, then its folders where they are
// empty, the newest first. Never throws; returns the paths it could not remove.
std::vector<std::filesystem::path> removeCreatedMedia(const StandaloneMedia& media);

// The first free path for the file name in the folder: the name itself, else
// "Stem (2).ext", "Stem (3).ext", ... Nothing is created.
std::filesystem::path freeDestination(const std::filesystem::path& folder, const std::string& fileName);

// The gain of an envelope (points in ascending position) at base + offset:
// the first or last value outside the points, linear in between, 0 for none.
double envelopeGainAt(const std::vector<std::pair<std::int64_t, double>>& points, std::int64_t base,
                      std::int64_t offset);

}  // namespace RPPAudioPipeline
