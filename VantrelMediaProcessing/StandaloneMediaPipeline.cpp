/*
 * Brings a session's media next to its output: videos are copied, split-mono groups merged, audio
 * of another format or rate converted and the remaining audio copied. prepareStandaloneMedia runs
 * these passes in a fixed order over one StandaloneMedia, and later passes read the pool paths
 * that earlier ones rewrote. That object also gathers findings, rebindings and the created files
 * and folders. Rebindings can chain, so callers of rebind have to apply them in the order they
 * were added. removeCreatedMedia uses the created lists to clear the disk again, but leaves the
 * pool entries as they are.
 */
#include "VantrelMediaProcessing/StandaloneMediaPipeline.h"

#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/PlatformFileSystem.h"
#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelCore/Platform/UnicodeText.h"
#include "VantrelMediaCore/AudioFileProbe.h"
#include "VantrelMediaCore/MediaHeaderMemo.h"
#include "VantrelMediaProcessing/AudioTranscode.h"
#include "VantrelMediaProcessing/WAVMerger.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <set>
#include <unordered_map>

namespace RPPAudioPipeline {
namespace {

constexpr std::string_view kDash = " \u2014 ";
constexpr std::string_view kArrow = " \u2192 ";

// The passes report trouble through here instead of throwing, so one bad file leaves the others to
// be processed. The track name stays empty for audio findings; the video pass puts the pool file's
// shown name there.
void add(StandaloneMedia& media, DiagnosticSeverity severity, std::string category, std::string message,
         std::optional<std::string> trackName = std::nullopt) {
    media.findings.push_back(Finding{.severity = severity,
                                     .category = std::move(category),
                                     .trackName = std::move(trackName),
                                     .message = std::move(message)});
}

// Gives the extension without its dot, so that it compares directly with "wav" or the entries of
// transcodeExtensions. "Take.WAV" gives "wav". A name whose only dot comes first, such as ".wav",
// counts as having no extension.
std::string lowercasedExtension(const std::string& path) {
    const std::string name = PortableFilePath::lastComponent(path);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    return UnicodeText::lowercased(name.substr(dot + 1));
}

std::string fileNameOf(const std::string& path) { return PortableFilePath::lastComponent(path); }

std::string stemOf(const std::string& path) { return PortableFilePath::fileStem(path); }

std::string textOf(const std::exception& error) { return error.what(); }

// The first three items joined by ", ", then " (and N more)".
std::string shortList(const std::vector<std::string>& items) {
    // Five items a to e give "a, b, c (and 2 more)"; exactly three give "a, b, c" with no tail.
    std::string text;
    for (std::size_t i = 0; i < items.size() && i < 3; ++i) {
        if (i > 0)
            text += ", ";
        text += items[i];
    }
    if (items.size() > 3)
        text += " (and " + std::to_string(items.size() - 3) + " more)";
    return text;
}

// True when both files hold the same bytes (sizes first, then the contents in blocks).
bool sameBytes(const std::filesystem::path& a, const std::filesystem::path& b) {
    // The error_code overloads make an unreadable or vanished file count as different instead of
    // throwing, so placementFor simply tries the next name.
    std::error_code error;
    const auto sizeA = std::filesystem::file_size(a, error);
    if (error)
        return false;
    const auto sizeB = std::filesystem::file_size(b, error);
    if (error || sizeA != sizeB)
        return false;
    std::ifstream inA(a, std::ios::binary);
    std::ifstream inB(b, std::ios::binary);
    if (!inA || !inB)
        return false;
    std::array<char, 1 << 16> blockA{};
    std::array<char, 1 << 16> blockB{};
    while (inA && inB) {
        inA.read(blockA.data(), blockA.size());
        inB.read(blockB.data(), blockB.size());
        // The last, short read sets the fail state but still delivers bytes, so the block is
        // compared before the loop condition is tested again. A file of 131072 bytes takes three
        // reads: two full blocks and one of 0 bytes that meets the end. Two empty files compare as
        // equal.
        if (inA.gcount() != inB.gcount() ||
            !std::equal(blockA.begin(), blockA.begin() + inA.gcount(), blockB.begin()))
            return false;
    }
    // Both streams must have stopped at their end. A stream that stopped on a read error has not
    // shown the rest of its bytes, so the files are then not taken as equal.
    return inA.eof() && inB.eof();
}

// Where a copy of the source goes: the first of "Name.ext", "Name (2).ext", ...
// that is free, unless an earlier one already holds the source's very bytes
// (an earlier copy), which is then used as it is.
struct Placement {
    std::filesystem::path path;
    // When true, path already holds the source's bytes: the caller only links it, and must not
    // list it in createdFiles, or removeCreatedMedia would delete a file that this job did not
    // make.
    bool existing = false;
};

Placement placementFor(const std::filesystem::path& folder, const std::string& fileName,
                       const std::filesystem::path& source) {
    const std::string extension = std::filesystem::path(fileName).extension().string();
    const std::string stem = fileName.substr(0, fileName.size() - extension.size());
    std::filesystem::path candidate = folder / fileName;
    // With a different "Kick.wav" and an identical "Kick (2).wav" in the folder, the result is
    // "Kick (2).wav" as existing. If "Kick (2).wav" were absent, the same path would come back as
    // a free target. Running a job twice therefore links the first run's copy instead of adding
    // "Kick (3).wav".
    for (int number = 2; PlatformFileSystem::fileExists(candidate); ++number) {
        if (sameBytes(candidate, source))
            return Placement{candidate, true};
        candidate = folder / (stem + " (" + std::to_string(number) + ")" + extension);
    }
    return Placement{candidate, false};
}

// Makes paths comparable by text: relative ones become absolute, and "." and ".." are folded. The
// folding is lexical, so symbolic links are not followed and letter case is kept.
std::filesystem::path normalPath(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::absolute(path, error).lexically_normal();
}

// Creates the folder when it is missing and records each level this job made.
void createFolder(StandaloneMedia& media, const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> missing;
    // Walks up from the wanted folder to the first level that exists. This has to happen before
    // the folders are created, since afterwards the new levels can't be told from the old ones.
    // The root is its own parent, hence the explicit break.
    for (auto level = normalPath(folder); !level.empty() && !PlatformFileSystem::fileExists(level);
         level = level.parent_path()) {
        missing.push_back(level);
        if (level == level.parent_path())
            break;
    }
    {
        const MediaHeaderMemo::FileWrite writing;
        PlatformFileSystem::createDirectories(folder);
    }
    // The walk found the deepest level first, and the list is stored parent first. With "/out"
    // present and "/out/A/B" wanted, createdFolders receives "/out/A" and then "/out/A/B".
    // removeCreatedMedia reads it backwards, so that a child goes before its parent.
    for (auto level = missing.rbegin(); level != missing.rend(); ++level)
        media.createdFolders.push_back(*level);
}

// --- Offline scan and probe --------------------------------------------------------

// Whether a pool file's source is on disk: each step asks about every file, and
// within a job a file that is there is looked up once (see MediaHeaderMemo).
bool sourceExists(const std::string& path) {
    return !path.empty() && MediaHeaderMemo::exists(path);
}

// Adds at most one finding for all missing audio files and one for those among them whose channel
// count rests on channelsHint. It runs after the merge, so a merged group appears as its one new
// file, which is on disk and not listed.
void reportOfflineFiles(StandaloneMedia& media) {
    std::vector<std::string> missing;
    std::vector<std::string> derived;
    for (const QRBPoolFile& file : media.poolFiles) {
        if (file.isVideo() || sourceExists(file.path))
            continue;
        const std::string name = fileNameOf(file.path);
        missing.push_back(name);
        if (file.channelsHint && *file.channelsHint >= 1)
            derived.push_back(name + " (" + std::to_string(*file.channelsHint) + "ch)");
    }
    if (!missing.empty())
        add(media, DiagnosticSeverity::info, "Offline audio",
            std::to_string(missing.size()) +
                " file(s) are not on disk \u2014 Pro Tools will link them by filename only (no Avid ID match). "
                "Place the files into the session's Audio Files folder before opening the PTX so PT can find them: " +
                shortList(missing));
    if (!derived.empty())
        add(media, DiagnosticSeverity::info, "Derived channel count",
            std::to_string(derived.size()) +
                " offline file(s) had their channel count derived from the Reaper track's NCHAN instead of the file "
                "header \u2014 those clips can open in Pro Tools wider or narrower than the real file. Relink the "
                "media and convert again if a clip's channel count looks wrong: " +
                shortList(derived));
}

// Has to run before the conversions, because needsConversion takes the sample rate from audioInfo,
// and after the merge, which clears the keeper's audioInfo. If the probe throws, audioInfo keeps
// the value it had.
void refreshHeaders(StandaloneMedia& media) {
    for (QRBPoolFile& file : media.poolFiles) {
        if (file.isVideo() || !sourceExists(file.path))
            continue;
        try {
            file.audioInfo = AudioFileProbe::probe(file.path);
        } catch (const std::exception& error) {
            if (AudioTranscode::transcodeExtensions().contains(lowercasedExtension(file.path)))
                continue;  // decoded by the tools below
            add(media, DiagnosticSeverity::warning, "Audio probe",
                "Could not read header of '" + fileNameOf(file.path) + "'" + std::string(kDash) + textOf(error) +
                    ". Linking as-is.");
        }
    }
}

// --- Conversion --------------------------------------------------------------------

bool needsConversion(const QRBPoolFile& file, std::int64_t sampleRate) {
    // A format listed in transcodeExtensions is converted whatever its rate. WAV and AIFF are
    // converted only on a known mismatch: a 44100 Hz WAV in a 48000 Hz session is, while one at
    // 48000 Hz or without header data is left alone. Other extensions are not touched here.
    const std::string extension = lowercasedExtension(file.path);
    if (AudioTranscode::transcodeExtensions().contains(extension))
        return true;
    if (extension != "wav" && extension != "aif" && extension != "aiff")
        return false;
    return file.audioInfo && file.audioInfo->sampleRate != sampleRate;
}

std::string conversionDetail(const AudioTranscode::Result& result, std::int64_t sampleRate,
                             const std::string& extension) {
    const std::string depth = result.isFloat ? "32f" : std::to_string(result.bitDepth) + "-bit";
    if (result.resampled)
        return "resampled \u2192" + std::to_string(sampleRate) + " Hz + transcoded " + extension + " \u2192 wav (" +
               depth + ")";
    return "transcoded " + extension + " \u2192 wav (" + depth + ", native SR/depth kept)";
}

// Converts one pool file into the audio folder. Returns false when the audio
// folder cannot be made (which ends every conversion).
bool convertOne(StandaloneMedia& media, std::size_t index, const std::filesystem::path& audioFolder,
                bool& audioFolderCreated) {
    // The folder is made only when a first file needs it, so a session with nothing to convert
    // leaves no empty folder. The flag is shared with the merge pass, which may have made the
    // folder already.
    if (!audioFolderCreated) {
        try {
            createFolder(media, audioFolder);
            audioFolderCreated = true;
        } catch (const std::exception& error) {
            add(media, DiagnosticSeverity::error, "Audio output",
                "Could not create '" + audioFolder.string() + "'" + std::string(kDash) + textOf(error) +
                    ". Skipping resample.");
            return false;
        }
    }
    QRBPoolFile& file = media.poolFiles[index];
    const std::string sourceName = fileNameOf(file.path);
    const std::string extension = lowercasedExtension(file.path);
    const std::string oldBase = file.name ? *file.name : stemOf(file.path);
    // The result is first written under a temporary name, because the final name depends on
    // whether the audio was resampled, which is known only afterwards. Being in the destination
    // folder already, the file needs just a rename and no second copy. The pool index keeps the
    // names of one run apart.
    const std::filesystem::path temporary = freeDestination(audioFolder, ".attmp_" + std::to_string(index) + ".wav");

    AudioTranscode::Result result;
    try {
        const MediaHeaderMemo::FileWrite writing;
        result = AudioTranscode::transcode(file.path, temporary, media.sampleRate);
    } catch (const std::exception& error) {
        PlatformFileSystem::deleteFileIfPresent(temporary);  // made by this job, never the user's
        add(media, DiagnosticSeverity::error, "Audio convert",
            "transcode failed on '" + sourceName + "'" + std::string(kDash) + textOf(error) + ". Linking original.");
        // True here means "go on with the next file". The pool entry has not been changed yet, so
        // it still links the original.
        return true;
    }
    // The rate is cut to whole kilohertz by integer division: 48000 gives "_sr48" and 44100 gives
    // "_sr44". A file that was only transcoded gets "_pt".
    const std::string suffix =
        result.resampled ? "_sr" + std::to_string(media.sampleRate / 1000) : std::string("_pt");
    // A taken name (the user's file, or the source itself) is never written over.
    const std::filesystem::path destination = freeDestination(audioFolder, oldBase + suffix + ".wav");
    std::error_code moveError;
    {
        const MediaHeaderMemo::FileWrite writing;
        std::filesystem::rename(temporary, destination, moveError);
    }
    if (moveError) {
        PlatformFileSystem::deleteFileIfPresent(temporary);
        add(media, DiagnosticSeverity::error, "Audio convert",
            "transcode failed on '" + sourceName + "'" + std::string(kDash) + moveError.message() +
                ". Linking original.");
        return true;
    }
    media.createdFiles.push_back(destination);

    // Taken from the final path, since freeDestination may have added a number: "Kick_sr48.wav"
    // being taken, the name becomes "Kick_sr48 (2)". Clips must be given this name and not the one
    // first wished for.
    const std::string newBase = destination.stem().string();
    file.path = destination.string();
    file.name = newBase;
    // The old header data describes the source's rate and format. It is dropped, not refreshed,
    // because the probing pass is already over.
    file.audioInfo.reset();
    // No pool ids are listed, so rebind matches clips by name, even those that carry an id, and
    // leaves the id alone. A merged group can be converted too: a clip "Kick.L" then goes to
    // "Kick" by the merge's rebinding and to "Kick_sr48" by this one, which works only in that
    // order.
    if (oldBase != newBase)
        media.rebindings.push_back(ClipRebinding{.fromNames = {oldBase}, .toName = newBase});
    add(media, DiagnosticSeverity::info, "Audio convert",
        "'" + sourceName + "'" + std::string(kArrow) + "'Audio Files/" + destination.filename().string() + "' (" +
            conversionDetail(result, media.sampleRate, extension) + ")");
    return true;
}

// Returns false when the pipeline must end (the audio folder cannot be made).
bool convertFiles(StandaloneMedia& media, const std::filesystem::path& audioFolder, bool& audioFolderCreated) {
    for (std::size_t i = 0; i < media.poolFiles.size(); ++i) {
        const QRBPoolFile& file = media.poolFiles[i];
        if (file.isVideo() || !sourceExists(file.path) || !needsConversion(file, media.sampleRate))
            continue;
        if (!convertOne(media, i, audioFolder, audioFolderCreated))
            return false;
    }
    return true;
}

// --- Copy ----------------------------------------------------------------------------

void copyOne(StandaloneMedia& media, const PTXStandaloneMediaPlan& plan, const PTXStandaloneMediaPlan::Binding& binding) {
    // Bindings and plan entries meet through the identity. Two pool files with the same identity
    // and source share one entry, and the second of them then finds the copy made for the first.
    const auto entry = plan.plan.entryForIdentity(binding.identity);
    if (!entry) {
        add(media, DiagnosticSeverity::error, "Audio copy",
            "Standalone media plan lost pool identity '" + binding.identity + "'.");
        return;
    }
    const std::string plannedName = entry->destination.filename().string();
    // The plan may put files of equal names into subfolders, which keeps the file name, and this
    // passes: two "Kick.wav" from different folders both still end in "Kick.wav". If the plan had
    // to change the name itself, the file is reported and keeps its old path.
    if (plannedName != binding.fileName) {
        add(media, DiagnosticSeverity::error, "Audio copy",
            "Standalone media filename '" + binding.fileName + "' changed; identity '" + binding.identity +
                "' resolved to '" + plannedName + "'.");
        return;
    }
    QRBPoolFile& file = media.poolFiles[static_cast<std::size_t>(binding.poolIndex)];
    // A file already at the planned place is used when it holds the source's
    // bytes (an earlier copy); any other file there keeps its name and the copy
    // takes the first free one.
    ProcessedMediaPlan::Entry target = *entry;
    // Looks in the entry's own parent folder, which may be a subfolder of the audio folder, so an
    // alternative name stays beside the planned one.
    const Placement placement = placementFor(target.destination.parent_path(), plannedName, entry->sourcePath);
    if (placement.existing) {
        file.path = placement.path.string();
        return;
    }
    target.destination = placement.path;
    try {
        // Asked for each file because the plan can spread files over several subfolders. Creating
        // them through createFolder records the new levels, so that removeCreatedMedia can take
        // them away again.
        const bool folderExisted = PlatformFileSystem::fileExists(target.destination.parent_path());
        if (!folderExisted)
            createFolder(media, target.destination.parent_path());
        const MediaHeaderMemo::FileWrite copying;
        const std::filesystem::path copied = plan.plan.materializeEntry(target);
        media.createdFiles.push_back(copied);
        // Set only after the copy succeeded. If anything above throws, the pool file goes on
        // linking its original.
        file.path = copied.string();
    } catch (const std::exception& error) {
        add(media, DiagnosticSeverity::warning, "Audio copy",
            "Could not copy '" + entry->sourcePath + "' into Audio Files/" + std::string(kDash) + textOf(error) +
                ". Linking original path.");
    }
}

void copyFiles(StandaloneMedia& media, const std::filesystem::path& audioFolder) {
    PTXStandaloneMediaPlan plan;
    try {
        // The plan is all or nothing: if one request is refused, such as one identity standing for
        // two sources, no file is copied and every pool path stays. Bindings hold positions in the
        // pool, so no entry may be added or removed until the loop below has ended.
        plan = planPoolFileCopies(media.poolFiles, audioFolder);
    } catch (const std::exception& error) {
        add(media, DiagnosticSeverity::error, "Audio copy",
            "Could not create the identity-owned Standalone media plan" + std::string(kDash) + textOf(error));
        return;
    }
    for (const auto& binding : plan.bindings)
        copyOne(media, plan, binding);
}

// --- Split-mono families ---------------------------------------------------------------

struct Member {
    std::int64_t poolIndex = 0;
    std::string suffix;
    // Position from channelPlace; it sorts the members of a family and exposes a channel that
    // occurs twice.
    std::int64_t channelOrder = 0;
};

std::optional<std::int64_t> channelPlace(std::string_view suffix) {
    // The index here decides the channel order of the merged file. The match is exact in letter
    // case: "Ls" gives 3 and "LFE" gives 5, while "l" or "ls" gives nothing and the file is not
    // treated as split mono.
    static const std::array<std::string_view, 6> kOrder = {"L", "C", "R", "Ls", "Rs", "LFE"};
    for (std::size_t i = 0; i < kOrder.size(); ++i)
        if (kOrder[i] == suffix)
            return static_cast<std::int64_t>(i);
    return std::nullopt;
}

std::map<std::string, std::vector<Member>> gatherFamilies(const std::vector<QRBPoolFile>& poolFiles) {
    std::map<std::string, std::vector<Member>> families;
    for (std::size_t i = 0; i < poolFiles.size(); ++i) {
        if (poolFiles[i].isVideo())
            continue;
        // The channel is the part after the last dot of the stem: "Kick.L.wav" has the stem
        // "Kick.L" and joins family "Kick" as "L". "Kick.v2.R.wav" joins "Kick.v2". The key holds
        // no folder, only the base name.
        const std::string stem = stemOf(poolFiles[i].path);
        const auto dot = stem.rfind('.');
        if (dot == std::string::npos)
            continue;
        const std::string suffix = stem.substr(dot + 1);
        const auto place = channelPlace(suffix);
        if (!place)
            continue;
        families[stem.substr(0, dot)].push_back(Member{static_cast<std::int64_t>(i), suffix, *place});
    }
    return families;
}

// The merge inputs of a family fit for merging (every member a readable mono
// file at one rate, no channel twice), or nothing.
std::optional<std::vector<WAVMerger::MergeInput>> mergeInputs(const std::vector<QRBPoolFile>& poolFiles,
                                                              const std::vector<Member>& members) {
    std::vector<WAVMerger::MergeInput> inputs;
    std::optional<std::uint32_t> rate;
    std::set<std::int64_t> places;
    for (const Member& member : members) {
        const std::filesystem::path file = poolFiles[static_cast<std::size_t>(member.poolIndex)].path;
        // Inserting the place tests for duplicates in the same step. One unfit member rejects the
        // whole family without a finding, and its files remain separate pool entries for the later
        // passes.
        if (!PlatformFileSystem::fileExists(file) || !places.insert(member.channelOrder).second)
            return std::nullopt;
        WAVMerger::WAVInfo info;
        try {
            info = WAVMerger::readWAVInfo(file);
        } catch (const std::exception&) {
            return std::nullopt;
        }
        if (info.channels != 1 || (rate && *rate != info.sampleRate))
            return std::nullopt;
        rate = info.sampleRate;
        // The input's number is its position in the list, not its channelOrder, so numbers have no
        // gaps. This relies on the members having been sorted by channel before the call.
        inputs.push_back({static_cast<std::int64_t>(inputs.size()), file});
    }
    return inputs;
}

// What one finished merge will change in the pool. The indices refer to the pool as it was when
// the families were gathered, so all actions have to be applied before any entry is erased.
struct MergeAction {
    std::string baseName;
    std::filesystem::path output;
    std::int64_t keeperIndex = 0;
    std::vector<std::int64_t> removedIndices;
    std::vector<std::string> memberNames;
    std::vector<std::string> memberPoolIDs;
    std::int64_t memberCount = 0;
};

void applyMerge(StandaloneMedia& media, const MergeAction& action) {
    // The keeper entry turns into the merged file: its id survives, while path, name and channel
    // count are replaced. The old header data told of one mono channel and is cleared for
    // refreshHeaders to read anew.
    QRBPoolFile& keeper = media.poolFiles[static_cast<std::size_t>(action.keeperIndex)];
    keeper.path = action.output.string();
    keeper.name = action.baseName;
    keeper.channelsHint = action.memberCount;
    keeper.audioInfo.reset();
    // Clips of every member play the merged file, under its name and the
    // keeper's identity (the other members leave the pool).
    media.rebindings.push_back(ClipRebinding{
        .fromNames = action.memberNames, .fromPoolIDs = action.memberPoolIDs, .toName = action.baseName, .toPoolID = keeper.id});
}

}  // namespace

// Returns whether the clip was changed. Say a merge of ids A and B into "Kick" keeps id A: a clip
// with id B becomes id A and name "Kick", and a clip without an id but named "Kick.R" gets the new
// name only. A clip with id C stays as it is, even if it is named "Kick.R".
bool rebind(const ClipRebinding& rebinding, std::string& mediaName, std::optional<std::string>& poolID) {
    const auto listed = [](const std::vector<std::string>& list, const std::string& text) {
        return std::find(list.begin(), list.end(), text) != list.end();
    };
    if (poolID && listed(rebinding.fromPoolIDs, *poolID)) {
        poolID = rebinding.toPoolID;
        mediaName = rebinding.toName;
        return true;
    }
    // A clip that names its file by identity follows only its identity: a file
    // of another identity may share the name.
    const bool namedByIdentity = poolID && !rebinding.fromPoolIDs.empty();
    if (!namedByIdentity && listed(rebinding.fromNames, mediaName)) {
        mediaName = rebinding.toName;
        return true;
    }
    return false;
}

// Both sides go through normalPath, so a relative path or one containing ".." still matches its
// created file.
bool StandaloneMedia::createdByThisJob(const std::filesystem::path& path) const {
    const auto wanted = normalPath(path);
    return std::any_of(createdFiles.begin(), createdFiles.end(),
                       [&](const std::filesystem::path& created) { return normalPath(created) == wanted; });
}

// Unlike placementFor, this never settles on an existing file, as the merged or converted audio to
// be written has no earlier copy to compare with. It only looks: the name is not reserved, so the
// caller should write soon after.
std::filesystem::path freeDestination(const std::filesystem::path& folder, const std::string& fileName) {
    std::filesystem::path candidate = folder / fileName;
    const std::filesystem::path name(fileName);
    const std::string extension = name.extension().string();
    const std::string stem = fileName.substr(0, fileName.size() - extension.size());
    for (int number = 2; PlatformFileSystem::fileExists(candidate); ++number)
        candidate = folder / (stem + " (" + std::to_string(number) + ")" + extension);
    return candidate;
}

void placeVideoMedia(StandaloneMedia& media, const std::filesystem::path& sessionFolder,
                     std::string_view videoFolderName) {
    const std::filesystem::path videoFolder = sessionFolder / std::string(videoFolderName);
    // Starts as false even when the folder exists; createFolder then finds no missing level and
    // records nothing, so an older folder is not removed later.
    bool folderCreated = false;
    for (QRBPoolFile& file : media.poolFiles) {
        if (!file.isVideo())
            continue;
        const std::string shownName = file.name ? *file.name : fileNameOf(file.path);
        if (!PlatformFileSystem::fileExists(file.path)) {
            add(media, DiagnosticSeverity::warning, "Video copy", "Source not found at '" + file.path + "'. Skipped.",
                shownName);
            continue;
        }
        const std::string fileName = fileNameOf(file.path);
        if (normalPath(file.path).parent_path() == normalPath(videoFolder))
            continue;  // already in place
        if (!folderCreated) {
            try {
                createFolder(media, videoFolder);
                folderCreated = true;
            } catch (const std::exception& error) {
                add(media, DiagnosticSeverity::warning, "Video copy",
                    "Could not create '" + videoFolder.string() + "'" + std::string(kDash) + textOf(error) +
                        ". Linking originals.");
                return;
            }
        }
        // An earlier copy with the same bytes is used; another file of the same
        // name (another video, or the user's) keeps its place and this one takes
        // the first free name.
        const Placement placement = placementFor(videoFolder, fileName, file.path);
        if (placement.existing) {
            file.path = placement.path.string();
            continue;
        }
        const std::filesystem::path destination = placement.path;
        // The copy is written to a partial file beside the destination, so the final name appears
        // only once the data is complete, and the rename stays within one folder.
        const std::filesystem::path partial = PlatformFileIO::temporarySiblingPath(destination);
        try {
            const MediaHeaderMemo::FileWrite copying;
            PlatformFileSystem::copyFile(file.path, partial);
            std::error_code moveError;
            // A rename may silently replace an existing file, so the name found free before a
            // possibly long copy is checked again. Throwing leads to the catch below, which
            // deletes the partial file and keeps the original linked.
            if (PlatformFileSystem::fileExists(destination))
                throw std::runtime_error("'" + destination.filename().string() + "' appeared during the copy");
            std::filesystem::rename(partial, destination, moveError);
            if (moveError)
                throw std::runtime_error(moveError.message());
        } catch (const std::exception& error) {
            PlatformFileSystem::deleteFileIfPresent(partial);
            add(media, DiagnosticSeverity::warning, "Video copy",
                "Could not copy '" + fileName + "'" + std::string(kDash) + textOf(error) + ". Linking original.",
                shownName);
            continue;
        }
        media.createdFiles.push_back(destination);
        file.path = destination.string();
        add(media, DiagnosticSeverity::info, "Video copy",
            "'" + fileName + "'" + std::string(kArrow) + "'Video Files/" + destination.filename().string() + "'",
            shownName);
    }
}

void mergeSplitMonoFiles(StandaloneMedia& media, const std::filesystem::path& audioFolder, bool& audioFolderCreated) {
    std::vector<MergeAction> actions;
    for (auto& [baseName, members] : gatherFamilies(media.poolFiles)) {
        // Only these group sizes are merged. A family of three or four, or a lone "Kick.L", stays
        // as separate mono files.
        if (members.size() != 2 && members.size() != 5 && members.size() != 6)
            continue;
        std::stable_sort(members.begin(), members.end(),
                         [](const Member& a, const Member& b) { return a.channelOrder < b.channelOrder; });
        const auto inputs = mergeInputs(media.poolFiles, members);
        if (!inputs)
            continue;
        if (!audioFolderCreated) {
            try {
                createFolder(media, audioFolder);
                audioFolderCreated = true;
            } catch (const std::exception& error) {
                add(media, DiagnosticSeverity::error, "Audio merge",
                    "Could not create '" + audioFolder.string() + "'" + std::string(kDash) + textOf(error) + ".");
                // Nothing is lost by returning: while the folder is not there, no family can have
                // been merged, so the list of actions is still empty.
                return;
            }
        }
        const std::filesystem::path output = freeDestination(audioFolder, baseName + ".wav");
        try {
            const MediaHeaderMemo::FileWrite writing;
            WAVMerger::mergeSplitMono(*inputs, output, std::nullopt);
        } catch (const std::exception& error) {
            add(media, DiagnosticSeverity::error, "Audio merge",
                "Failed to merge split-mono group '" + baseName + "'" + std::string(kDash) + textOf(error) + ".");
            continue;
        }
        media.createdFiles.push_back(output);
        // The name comes from the actual output: with "Kick.wav" taken, group and clips are called
        // "Kick (2)". The first member after sorting, such as L, becomes the keeper.
        MergeAction action{.baseName = output.stem().string(),
                           .output = output,
                           .keeperIndex = members.front().poolIndex,
                           .memberCount = static_cast<std::int64_t>(members.size())};
        std::string suffixes;
        for (const Member& member : members) {
            const QRBPoolFile& file = media.poolFiles[static_cast<std::size_t>(member.poolIndex)];
            if (member.poolIndex != action.keeperIndex)
                action.removedIndices.push_back(member.poolIndex);
            action.memberNames.push_back(file.name ? *file.name : stemOf(file.path));
            // Members without an id are reachable by name only. If no member has one, fromPoolIDs
            // stays empty and rebind matches every clip by name.
            if (file.id && !file.id->empty())
                action.memberPoolIDs.push_back(*file.id);
            suffixes += (suffixes.empty() ? "" : ",") + member.suffix;
        }
        add(media, DiagnosticSeverity::info, "Audio merge",
            "Merged " + std::to_string(members.size()) + " split-mono files '" + baseName + ".{" + suffixes + "}'" +
                std::string(kArrow) + "'Audio Files/" + output.filename().string() + "'");
        actions.push_back(std::move(action));
    }

    // Families share no pool file, so the order does not change the resulting pool. It does set
    // the order in which the rebindings are added, highest keeper first.
    std::sort(actions.begin(), actions.end(),
              [](const MergeAction& a, const MergeAction& b) { return a.keeperIndex > b.keeperIndex; });
    // Descending order keeps the remaining indices valid during erasing. For 1 and 3, entry 3 goes
    // first and then 1; the other way round, erasing 1 would shift the pool and index 3 would hit
    // the former entry 4.
    std::set<std::int64_t, std::greater<>> removed;
    for (const MergeAction& action : actions) {
        applyMerge(media, action);
        removed.insert(action.removedIndices.begin(), action.removedIndices.end());
    }
    for (const std::int64_t index : removed)
        media.poolFiles.erase(media.poolFiles.begin() + index);
}

PTXStandaloneMediaPlan planPoolFileCopies(const std::vector<QRBPoolFile>& poolFiles,
                                          const std::filesystem::path& destinationFolder) {
    std::vector<ProcessedMediaPlan::Request> requests;
    std::vector<PTXStandaloneMediaPlan::Binding> bindings;
    requests.reserve(poolFiles.size());
    bindings.reserve(poolFiles.size());
    const std::string destination = destinationFolder.string();
    for (std::size_t i = 0; i < poolFiles.size(); ++i) {
        const QRBPoolFile& file = poolFiles[i];
        if (file.isVideo())
            continue;
        // Files directly in the destination, such as those just merged or converted, need no copy,
        // and missing ones can't be copied. The folder is compared as plain text, so the pool path
        // must spell it as destinationFolder does.
        if (std::filesystem::path(file.path).parent_path().string() == destination ||
            !sourceExists(file.path))
            continue;
        const std::string fileName = fileNameOf(file.path);
        // An empty id counts as none here, so such files don't collide under one identity; the
        // normalised path then takes its place.
        const std::string identity =
            file.id && !file.id->empty() ? *file.id : "path:" + PortableFilePath::normalize(file.path);
        requests.push_back({identity, file.path, fileName});
        bindings.push_back({static_cast<std::int64_t>(i), identity, fileName});
    }
    return PTXStandaloneMediaPlan{.plan = ProcessedMediaPlan::make(requests, destinationFolder),
                                  .bindings = std::move(bindings)};
}

// Compares paths as text and does not touch the disk, so missing files are listed too. Only the
// direct parent counts: a file in a subfolder of the wanted folder is not reported.
std::vector<std::string> findPoolFilesInFolder(const std::vector<QRBPoolFile>& poolFiles,
                                               const std::filesystem::path& folder, std::string_view folderName) {
    const std::string wanted = (folder / std::string(folderName)).lexically_normal().string();
    const auto withoutTrailingSeparator = [](std::string text) {
        // Normalising keeps a final separator, so "/s/Audio Files/" would differ from the parent
        // path "/s/Audio Files". A lone "/" is kept, as it names the root.
        while (text.size() > 1 && text.back() == '/')
            text.pop_back();
        return text;
    };
    std::vector<std::string> names;
    for (const QRBPoolFile& file : poolFiles) {
        if (file.isVideo())
            continue;
        const std::string parent = std::filesystem::path(file.path).parent_path().lexically_normal().string();
        if (withoutTrailingSeparator(parent) == withoutTrailingSeparator(wanted))
            names.push_back(file.displayName());
    }
    return names;
}

// Matches on the exact file name alone, so every pool file of that name, video included, is sent
// to the same location. Only the path changes; name, id and header data stay.
void rebindPoolPathsByFileName(std::vector<QRBPoolFile>& poolFiles,
                               const std::map<std::string, std::filesystem::path>& locations) {
    if (locations.empty())
        return;
    for (QRBPoolFile& file : poolFiles)
        if (const auto found = locations.find(fileNameOf(file.path)); found != locations.end())
            file.path = found->second.string();
}

void prepareStandaloneMedia(StandaloneMedia& media, const StandaloneMediaRequest& request) {
    // The passes below ask about each source path several times (the offline
    // report, the header refresh, the conversions, the copy plan); every file they
    // write is written inside a FileWrite, so a missing one is asked of the system
    // once until the pipeline writes a file.
    const MediaHeaderMemo::AnnouncedWrites writesAnnounced;
    const std::filesystem::path audioFolder = request.outputFolder / request.audioFolderName;
    bool audioFolderCreated = PlatformFileSystem::fileExists(audioFolder);
    if (request.copyVideo)
        placeVideoMedia(media, request.outputFolder, request.videoFolderName);
    // Merging comes first so that the report, the probe and the conversions see one multichannel
    // file in place of its mono parts. A merged file at the wrong rate is then resampled like any
    // other.
    mergeSplitMonoFiles(media, audioFolder, audioFolderCreated);
    reportOfflineFiles(media);
    refreshHeaders(media);
    if (!convertFiles(media, audioFolder, audioFolderCreated))
        return;
    // Copying comes last and picks up what the earlier passes left outside the audio folder. It is
    // skipped when the conversions ended early, since it needs the same folder that could not be
    // made.
    if (request.copyMedia)
        copyFiles(media, audioFolder);
}

// Returns the paths that could not be removed. Files go first so that their folders can become
// empty. A file that is already gone is no error and is not listed.
std::vector<std::filesystem::path> removeCreatedMedia(const StandaloneMedia& media) {
    std::vector<std::filesystem::path> left;
    for (auto file = media.createdFiles.rbegin(); file != media.createdFiles.rend(); ++file) {
        std::error_code error;
        std::filesystem::remove(*file, error);
        if (error)
            left.push_back(*file);
    }
    for (auto folder = media.createdFolders.rbegin(); folder != media.createdFolders.rend(); ++folder) {
        std::error_code error;
        // A folder that has gained other content is kept and reported, because only empty folders
        // are removed.
        if (std::filesystem::is_empty(*folder, error) && !error)
            std::filesystem::remove(*folder, error);
        if (error || PlatformFileSystem::fileExists(*folder))
            left.push_back(*folder);
    }
    return left;
}

// Needs the points in ascending order of position. Before the first and after the last point the
// end values hold, and no points at all give 0.0. With points (0, 1.0) and (100, 0.0), base 50 and
// offset 25 give x = 75 and the result 1.0 - 75 / 100 = 0.25.
double envelopeGainAt(const std::vector<std::pair<std::int64_t, double>>& points, std::int64_t base,
                      std::int64_t offset) {
    if (points.empty())
        return 0.0;
    const std::int64_t x = base + offset;
    if (x <= points.front().first)
        return points.front().second;
    if (x >= points.back().first)
        return points.back().second;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const auto [xb, vb] = points[i];
        // Stops at the first point at or after x. Where two points share a position, x exactly
        // there gives the value of the first, and the next position is already interpolated from
        // the second, which makes a clean jump.
        if (xb < x)
            continue;
        const auto [xa, va] = points[i - 1];
        if (xb - xa <= 0)
            return vb;
        return va + (vb - va) * static_cast<double>(x - xa) / static_cast<double>(xb - xa);
    }
    return points.back().second;
}

}  // namespace RPPAudioPipeline
