/*
 * Decides which text the project file carries for a clip's media, copying the file beside the
 * project when the options ask for it, and supplies track and lane data for the render. A clip is
 * first matched to a pool file by itemPoolFile, and that result feeds both placeItemMedia and
 * sourceChannelCount. Lookup tables are built on first use and hold pointers and views into the
 * session, so the session must stay unchanged while the adapter lives. Failed copies and missing
 * files do not stop placement: they are recorded, and the item refers to the best path known.
 */
#include "VantrelRPPWrite/QRBToRPPAdapter.h"

#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelRPPWrite/QRBToRPPMediaPreparation.h"
#include "VantrelRPPWrite/detail/RPPWriterOutput.h"

#include <algorithm>

using RPPWriterDetail::printLine;

namespace {

// Both separators are accepted on every platform, because a session may carry paths written on
// another system. A path that ends in a separator gives an empty string.
std::string lastPathComponent(std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Only the last extension goes, so "take.1.wav" gives "take.1". A name whose only dot comes first,
// such as ".wav", stays whole rather than becoming empty.
std::string withoutExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    return (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
}

int availabilityRank(QRBMediaAvailability availability) {
    switch (availability) {
    case QRBMediaAvailability::unknown: return 0;
    case QRBMediaAvailability::online: return 1;
    case QRBMediaAvailability::offline: return 2;
    }
    return 0;
}

// A missing or negative index becomes 0 and one past the end becomes count. The result can equal
// count, which makes it an insert position rather than an element index.
std::int64_t clampedActiveIndex(const std::optional<std::int64_t>& index, std::int64_t count) {
    return std::clamp<std::int64_t>(std::max<std::int64_t>(index.value_or(0), 0), 0, count);
}

}  // namespace

QRBToRPPAdapter::QRBToRPPAdapter(const QRBSession& session, ConversionOptions options, MediaFileServices fileServices)
    : session(session), options(std::move(options)), fileServices(std::move(fileServices)) {
    pathOverrides = this->session.pathOverrides;
    // The keys are stored as raw text so that a clip's pool identifier, which is plain text, can
    // be looked up directly.
    for (const auto& [identity, path] : this->session.mediaPathOverrides) mediaPathOverrides[identity.rawValue()] = path;
}

// Works on a copy, so the switches in the options stay as the caller set them.
TrackDataOptions QRBToRPPAdapter::effectiveTrackDataOptions() const {
    auto trackData = options.trackData;
    if (!trackSelection.empty()) {
        trackData.mainRoutingAssignments = false;
        trackData.sendRoutingAssignments = false;
        trackData.routingFolderNesting = false;
    }
    return trackData;
}

std::string QRBToRPPAdapter::audioFolderName() const {
    return options.audioFolderName.empty() ? "Audio Files" : options.audioFolderName;
}

std::string QRBToRPPAdapter::videoFolderName() const {
    return options.videoFolderName.empty() ? "Video Files" : options.videoFolderName;
}

void QRBToRPPAdapter::warn(std::string_view category, const std::string& text) {
    notes.push_back(text);
    printLine("WARNING: [" + std::string(category) + "] " + text);
}

const std::map<std::string, const QRBPoolFile*>& QRBToRPPAdapter::poolFileIndex() {
    if (!poolFileIndexCache) {
        std::map<std::string, const QRBPoolFile*> index;
        for (const auto& file : session.poolFiles) {
            const auto component = lastPathComponent(file.path);
            const auto name = file.name ? *file.name : component;
            // A file at "/a/Kick.wav" without its own name is found as "/a/Kick.wav", "Kick.wav"
            // and "Kick". Keys that repeat for the same file do no harm, since the entry is only
            // set to that file again.
            for (const auto& key : {file.path, component, withoutExtension(component), name, withoutExtension(name)}) {
                if (key.empty()) continue;
                auto [entry, inserted] = index.emplace(key, &file);
                // At equal availability the later file takes the key, unlike poolFilesByID, where
                // the first file keeps a shared identity.
                if (!inserted && availabilityRank(file.availability) >= availabilityRank(entry->second->availability)) {
                    entry->second = &file;
                }
            }
        }
        poolFileIndexCache = std::move(index);
    }
    return *poolFileIndexCache;
}

const std::unordered_map<std::string_view, const QRBPoolFile*>& QRBToRPPAdapter::poolFilesByID() {
    if (!poolFilesByIDCache) {
        std::unordered_map<std::string_view, const QRBPoolFile*> index;
        index.reserve(session.poolFiles.size());
        firstOfIdentity.assign(session.poolFiles.size(), false);
        for (std::size_t i = 0; i < session.poolFiles.size(); ++i) {
            const auto& file = session.poolFiles[i];
            // emplace leaves an existing entry alone and reports false, so a repeated identity is
            // marked false here and the table keeps the first file. Files without an identity, or
            // with an empty one, stay false as well.
            if (file.id && !file.id->empty()) firstOfIdentity[i] = index.emplace(*file.id, &file).second;
        }
        poolFilesByIDCache = std::move(index);
    }
    return *poolFilesByIDCache;
}

const std::map<std::string, std::vector<std::string>>& QRBToRPPAdapter::playlistOrderByTrack() {
    if (!playlistOrderCache) {
        std::map<std::string, std::vector<std::string>> orders;
        for (const auto& track : session.tracks) {
            // A track with neither an order nor playlists gets no entry, so a caller must expect a
            // missing key.
            if (!track.playlistOrder && track.playlists.empty()) continue;
            // Tracks are keyed by name alone: a later track of the same name replaces the earlier
            // one's lanes.
            orders[track.name] = laneNames(track);
        }
        playlistOrderCache = std::move(orders);
    }
    return *playlistOrderCache;
}

std::vector<std::string> laneNames(const QRBTrack& track) {
    // A stored order is taken as it is, even when empty; the track's own name is not added to it.
    if (track.playlistOrder) return *track.playlistOrder;
    if (track.playlists.empty()) return {};
    std::vector<std::string> names;
    for (const auto& playlist : track.playlists) names.push_back(playlist.name);
    // For track "Vox" with playlists "A" and "B", index 1 gives "A", "Vox", "B", while index 7 is
    // held to 2 and puts "Vox" last.
    const auto position = clampedActiveIndex(track.activePlaylistIndex, static_cast<std::int64_t>(names.size()));
    names.insert(names.begin() + position, track.name);
    return names;
}

std::vector<QRBToRPPRoutingProjection::TrackEntry> trackWalkEntries(const QRBToRPPRoutingProjection::TrackList& tracks) {
    std::vector<QRBToRPPRoutingProjection::TrackEntry> entries;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const auto& track = tracks[i];
        // The raw type text of the source wins over the display name of the parsed kind, and the
        // format text below is chosen the same way.
        auto kind = track.typeRaw ? *track.typeRaw : track.kind.displayName();
        if (kind == "Group" || kind == "FXChannel") kind = "Aux";
        entries.push_back({.index = static_cast<std::int64_t>(i),
                           .name = track.name,
                           .description = {.kindText = kind,
                                           .formatText = track.formatRaw ? *track.formatRaw : track.format,
                                           .isTickBased = track.isTickBased}});
    }
    return entries;
}

// ---- Media placement: which file a clip names, and whether it is copied.

std::filesystem::path QRBToRPPAdapter::resolveMediaURL(const std::string& fileName,
                                                       const std::filesystem::path& folder) const {
    // The session's recorded path is used only while a file exists there. The fallback is not
    // checked, so the caller must expect a path that leads nowhere.
    if (const auto absolute = session.audioAbsPaths.find(fileName);
        absolute != session.audioAbsPaths.end() && fileServices.fileExists(absolute->second)) {
        return absolute->second;
    }
    return folder / fileName;
}

// Copies a file into a media folder beside the project under its own single
// file name and returns the relative path to write, or nothing when the copy
// cannot be made (the error's text in `error`). A file already there is taken
// only when it holds the same bytes; another file of that name keeps its name
// and the copy gets a numbered one.
std::optional<std::string> QRBToRPPAdapter::copyIntoMediaFolder(const std::string& folderName,
                                                                const std::string& component,
                                                                const std::filesystem::path& source,
                                                                std::string& error, bool* copiedNow) {
    // The name is checked before any path is built from it, so a refused name touches no folder.
    // The caller must have made sure that outputDirectory is set, because it is dereferenced next.
    if (!QRBToRPPMediaPreparation::isSafeFileNameComponent(component)) {
        error = "the name is not a plain file name";
        return std::nullopt;
    }
    const auto folder = *outputDirectory / folderName;
    try {
        fileServices.createDirectory(folder);
    } catch (const std::exception&) {
        // A folder that cannot be made shows up as the copy's failure below.
    }
    // Tries names until one is free or holds the same content: "Kick.wav", then "Kick (2).wav",
    // then "Kick (3).wav". The number goes before the extension so the file type stays readable; a
    // name without an extension, or with only a leading dot, gets it at the end.
    for (int number = 1;; ++number) {
        std::string name = component;
        if (number > 1) {
            const auto dot = component.rfind('.');
            name = (dot == std::string::npos || dot == 0)
                       ? component + " (" + std::to_string(number) + ")"
                       : component.substr(0, dot) + " (" + std::to_string(number) + ")" + component.substr(dot);
        }
        const auto destination = folder / name;
        const auto relative = folderName + "/" + name;
        if (fileServices.fileExists(destination)) {
            // A match is returned without touching writtenMedia or copiedNow, as this render did
            // not write that file. When no comparison function is set, the existing file counts as
            // different and the next number is tried.
            if (fileServices.sameContent && fileServices.sameContent(source, destination)) return relative;
            continue;
        }
        try {
            fileServices.copyFile(source, destination);
        } catch (const std::exception& failure) {
            error = failure.what();
            return std::nullopt;
        }
        // Recorded only after the copy succeeded, so the list never names a file that failed to
        // arrive.
        writtenMedia.push_back(destination);
        if (copiedNow) *copiedNow = true;
        return relative;
    }
}

// Always gives a usable text: the relative path of the copy, or the source's own path when copying
// fails. A failure is recorded under the name as the clip gave it, with the reason beside it.
std::string QRBToRPPAdapter::copyIntoAudioFolder(const std::string& fileName, const std::filesystem::path& source) {
    std::string error;
    const auto component = lastPathComponent(fileName);
    bool copiedNow = false;
    const auto copied = copyIntoMediaFolder(audioFolderName(), component, source, error, &copiedNow);
    if (!copied) {
        failedCopies.emplace_back(fileName, error);
        printLine("Copy: FAILED '" + fileName + "' — " + error + " (linking original)");
        notes.push_back("Media copy failed: '" + component + "' could not be copied into the project's " +
                        audioFolderName() + " folder (" + error + "); the project refers to the original at '" +
                        source.string() + "'.");
        return source.string();
    }
    // Keeps the name the copy really got, so "Audio Files/Kick (2).wav" is stored as "Kick
    // (2).wav". A reused file is left out.
    if (copiedNow) copiedMediaPaths.insert(copied->substr(copied->find('/') + 1));
    return *copied;
}

std::optional<std::filesystem::path> QRBToRPPAdapter::videoMediaURL(const QRBVideoClip& clip) const {
    // The clip's own path comes first, as it needs neither the audio folder nor a check of the
    // file name.
    if (clip.absolutePath && fileServices.fileExists(*clip.absolutePath)) return std::filesystem::path(*clip.absolutePath);
    const auto name = lastPathComponent(clip.sourceFile);
    if (!audioDirectory || !QRBToRPPMediaPreparation::isSafeFileNameComponent(name)) return std::nullopt;
    // The source's video folder is a sibling of its audio folder and has a fixed name;
    // videoFolderName() applies only to the target.
    const auto besideSource = audioDirectory->parent_path() / "Video Files" / name;
    if (fileServices.fileExists(besideSource)) return besideSource;
    return std::nullopt;
}

std::string QRBToRPPAdapter::placeVideoMedia(const QRBVideoClip& clip) {
    const auto name = lastPathComponent(clip.sourceFile);
    const auto resolved = videoMediaURL(clip);
    // Copying needs the option, a target folder and a source found on disk. If one is missing, the
    // text is the found path, or else the place in the target's video folder where the file would
    // be expected.
    if (options.copyVideo && outputDirectory && resolved) {
        std::string error;
        if (const auto copied = copyIntoMediaFolder(videoFolderName(), name, *resolved, error)) return *copied;
        const auto text = "Video copy failed for '" + clip.sourceFile + "' — " + error + " (linking original)";
        printLine(text);
        notes.push_back(text);
        return resolved->string();
    }
    if (resolved) return resolved->string();
    if (!outputDirectory) return videoFolderName() + "/" + name;
    return (*outputDirectory / videoFolderName() / name).string();
}

// Every path through here returns a value, which is why the callers dereference the result without
// a test. An override that is not on disk is still written, so the project shows the location that
// was chosen.
std::optional<std::string> QRBToRPPAdapter::placeOverride(const std::string& fileName,
                                                          const std::filesystem::path& override) {
    if (!fileServices.fileExists(override)) {
        missingMedia.push_back(fileName);
        printLine("Relink: override URL not on disk — '" + override.string() + "' (file will appear offline)");
        return override.string();
    }
    if (!options.copyMedia || !outputDirectory) return override.string();
    return copyIntoAudioFolder(fileName, override);
}

QRBToRPPAdapter::ItemPoolFile QRBToRPPAdapter::itemPoolFile(const std::string& fileName,
                                                             const std::optional<std::string>& poolID) {
    if (poolID) {
        // This call must come before firstOfIdentity is read, because building the table also
        // fills that vector.
        const auto& byID = poolFilesByID();
        // The file after the last one found, when it is the first of this identity, is the one the table gives.
        const auto& files = session.poolFiles;
        // With clips that name pool files 0, 1, 2 in turn, each one hits here without a table
        // lookup. The firstOfIdentity test keeps the answer equal to the table's when two files
        // share an identity, and it also guarantees that the identity being dereferenced is set.
        if (nextPoolFile < files.size() && firstOfIdentity[nextPoolFile] && *files[nextPoolFile].id == *poolID) {
            return {.file = &files[nextPoolFile++], .byID = true};
        }
        if (const auto found = byID.find(*poolID); found != byID.end()) {
            // The table's pointers lead into the contiguous pool file vector, so the difference is
            // the file's position. Finding file 5 makes file 6 the next guess.
            nextPoolFile = static_cast<std::size_t>(found->second - files.data()) + 1;
            return {.file = found->second, .byID = true};
        }
    }
    const auto& index = poolFileIndex();
    // Results by name leave byID false, which lets overrides by name apply and keeps
    // sourceChannelCount from relying on this file's path. The text as given is tried before its
    // last component because a full path is the more exact key.
    if (const auto found = index.find(fileName); found != index.end()) return {.file = found->second};
    if (const auto found = index.find(lastPathComponent(fileName)); found != index.end()) return {.file = found->second};
    return {};
}

std::string QRBToRPPAdapter::placeItemMedia(const std::string& fileName, const std::optional<std::string>& poolID) {
    return placeItemMedia(fileName, poolID, itemPoolFile(fileName, poolID));
}

// The order of the steps decides which source wins: an override by identifier, an override by
// name, a copy already recorded, the linked path, and last a search on disk. Moving a step changes
// which file the item refers to.
std::string QRBToRPPAdapter::placeItemMedia(const std::string& fileName, const std::optional<std::string>& poolID,
                                            const ItemPoolFile& found) {
    const bool copy = options.copyMedia;
    const QRBPoolFile* pool = nullptr;
    bool copyWanted = false;
    // Recorded copies count only while copying; a linked item must not point at a copy.
    auto copiedByIdentity = [&]() -> std::optional<std::string> {
        if (!copy || !poolID || poolID->empty()) return std::nullopt;
        const auto found = copiedPathByIdentity.find(*poolID);
        return found == copiedPathByIdentity.end() ? std::nullopt : std::optional(found->second);
    };

    if (poolID) {
        if (const auto override = mediaPathOverrides.find(*poolID); override != mediaPathOverrides.end()) {
            return *placeOverride(fileName, override->second);
        }
    }
    // A clip matched by identifier ignores overrides by name, since different pool files can share
    // a name.
    if (!found.byID) {
        if (const auto override = pathOverrides.find(fileName); override != pathOverrides.end()) {
            return *placeOverride(fileName, override->second);
        }
    }
    pool = found.file;
    if (auto recorded = copiedByIdentity()) return *recorded;
    if (copy) {
        copyWanted = true;
        if (pool) {
            // The table is keyed by normalized paths, so entries must be stored under the same
            // normalization or they are not found.
            const auto found = copiedPathBySource.find(PortableFilePath::normalize(pool->path));
            if (found != copiedPathBySource.end()) return found->second;
        }
    }
    // A Pro Tools pool file whose path is not on disk is placed like a file without a pool file.
    const bool ptxPool = poolID && poolID->starts_with("ptx:pool:");
    // A linked file of a pool file with a path is written as that path, with no look-up on disk.
    if (!copy && pool && !pool->path.empty() && !ptxPool) return pool->path;
    // Any other linked file is looked up once: nothing is written beside the
    // target while media are linked, so the answer holds for every clip of the
    // file. Each clip of a missing file still counts as missing, as when looked up.
    LinkedMedia* linked = nullptr;
    if (!copy) {
        // A clip without an identifier uses an empty first part, and the name keeps such clips
        // apart from one another.
        const LinkedMediaKey::View key{poolID ? std::string_view(*poolID) : std::string_view(), fileName};
        if (const auto known = linkedMedia.find(key); known != linkedMedia.end()) {
            if (known->second.missing) missingMedia.push_back(fileName);
            return known->second.text;
        }
        // The pointer stays valid if the table grows, because unordered_map does not move its
        // elements. The entry starts blank, so every return below that a linked clip can reach
        // goes through remember to fill it.
        linked = &linkedMedia.emplace(std::pair(std::string(key.first), fileName), LinkedMedia{}).first->second;
    }
    // Does nothing but pass the text through while copying, when linked is null: a copy made for
    // one clip may change what the next lookup finds.
    const auto remember = [&](std::string text, bool missing) {
        if (linked) *linked = {text, missing};
        return text;
    };
    if (pool && !pool->path.empty()) {
        const bool offline = pool->availability == QRBMediaAvailability::offline;
        const bool unplacedPTX = ptxPool && !fileServices.fileExists(pool->path);
        // The pool path is written as it stands when linking or when the file is marked offline,
        // so an offline file is not copied even in a copying run. An online file to be copied goes
        // on to the placement below, and so does a "ptx:pool:" file that is not on disk.
        if (!(copyWanted && !offline) && !unplacedPTX) return remember(pool->path, false);
    }

    // Placement: where the file lies, then copy or link. A file that is not
    // there keeps the path it was found under, so that relinking and the user
    // can still tell which file it was.
    const auto candidate = locateItemMedia(fileName, pool);
    // Counts as missing both when linking and when copying, but only a linked result is kept for
    // later clips.
    if (!fileServices.fileExists(candidate)) {
        missingMedia.push_back(fileName);
        printLine(copyWanted && outputDirectory
                      ? "Copy: SOURCE MISSING \u2014 '" + candidate.string() + "' (file will appear offline in Reaper)"
                      : "Media: MISSING \u2014 '" + candidate.string() + "' (linking the path the session knows)");
        return remember(candidate.string(), true);
    }
    // Without a target folder there is nowhere to copy to, so a run that asks for copies links the
    // found path instead.
    if (copyWanted && outputDirectory) return copyIntoAudioFolder(fileName, candidate);
    return remember(candidate.string(), false);
}

// Returns a path even when nothing exists there, so the caller must test it before copying.
std::filesystem::path QRBToRPPAdapter::locateItemMedia(const std::string& fileName, const QRBPoolFile* pool) const {
    const bool poolPathExists = pool && !pool->path.empty() && fileServices.fileExists(pool->path);
    if (poolPathExists) return pool->path;
    const auto absolute = session.audioAbsPaths.find(fileName);
    if (!audioDirectory) {
        // Without the source's audio folder the session's own records are all
        // there is: its absolute path, else the pool file's path, else the name.
        if (absolute != session.audioAbsPaths.end() && fileServices.fileExists(absolute->second)) return absolute->second;
        if (pool && !pool->path.empty()) return pool->path;
        if (absolute != session.audioAbsPaths.end()) return absolute->second;
        return fileName;
    }
    std::filesystem::path candidate = *audioDirectory / fileName;
    if (absolute != session.audioAbsPaths.end()) {
        const std::filesystem::path recorded = absolute->second;
        if (recorded.parent_path().lexically_normal() == audioDirectory->lexically_normal()) {
            // the recorded file lies in the audio folder: keep the candidate
        } else if (fileServices.fileExists(recorded) || !fileServices.fileExists(candidate)) {
            candidate = recorded;
        }
    }
    // The pool path is already known to be absent here. It is still preferred over another absent
    // path as the text that tells which file was meant.
    if (!fileServices.fileExists(candidate) && pool && !pool->path.empty()) return pool->path;
    return candidate;
}

std::int64_t QRBToRPPAdapter::sourceChannelCount(const std::string& fileName, const std::optional<std::string>& poolID) {
    return sourceChannelCount(fileName, poolID, itemPoolFile(fileName, poolID));
}

std::int64_t QRBToRPPAdapter::sourceChannelCount(const std::string& fileName, const std::optional<std::string>& poolID,
                                                 const ItemPoolFile& pool) {
    // Clips that share an identifier share one count, whatever name each of them gives.
    const auto& key = poolID ? *poolID : fileName;
    if (const auto cached = sourceChannelCounts.find(key); cached != sourceChannelCounts.end()) return cached->second;
    if (unreadChannelCounts.contains(key)) return 2;
    std::optional<std::filesystem::path> file;
    // Only a pool file found by its identifier names the clip's file here.
    if (pool.byID && !pool.file->path.empty() && fileServices.fileExists(pool.file->path)) file = pool.file->path;
    // Used when the identifier gave no file on disk. Without the audio folder no path is tried and
    // the count falls back to 2.
    if (!file && audioDirectory) file = resolveMediaURL(fileName, *audioDirectory);
    const auto count = file ? fileServices.channelCount(*file) : std::nullopt;
    // The fallback of 2 is not stored in sourceChannelCounts, so that table holds only counts read
    // from a file. While copying, the failure is not remembered either, and the next clip tries
    // again because the file may have appeared by then.
    if (!count) {
        // While media are linked nothing is written where a clip's media may lie.
        if (!options.copyMedia) unreadChannelCounts.insert(key);
        return 2;
    }
    sourceChannelCounts[key] = *count;
    return *count;
}
