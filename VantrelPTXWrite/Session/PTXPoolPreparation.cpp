#include "VantrelPTXWrite/Session/PTXPoolPreparation.h"

#include "VantrelPTXWrite/Session/PTXBuilderTables.h"

#include <algorithm>

namespace {

std::string lastComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isInside(const std::filesystem::path& file, const std::filesystem::path& folder) {
    const auto f = file.lexically_normal();
    const auto d = folder.lexically_normal();
    auto fi = f.begin();
    for (auto di = d.begin(); di != d.end(); ++di, ++fi) {
        if (di->empty()) continue;  // a trailing separator
        if (fi == f.end() || *fi != *di) return false;
    }
    return fi != f.end();
}

void recordClipExtents(const std::vector<PTXClipSpec>& clips, std::map<std::string, std::int64_t>& extents) {
    for (const auto& clip : clips)
        PTXSessionBuilder::recordLargestPerBaseName(extents, lastComponent(clip.sourceFile), clip.sourceIn + (clip.end - clip.start));
}

}  // namespace

namespace PTXPoolPreparation {

bool mayModify(const QRBPoolFile& file, const std::set<std::filesystem::path>& createdFiles,
               const std::vector<std::filesystem::path>& targetFolders) {
    const auto path = std::filesystem::path(file.path).lexically_normal();
    if (!createdFiles.contains(path)) return false;
    return std::any_of(targetFolders.begin(), targetFolders.end(), [&](const auto& folder) { return isInside(path, folder); });
}

AudioPool prepareAudio(const PTXSessionSpec& spec, const Media& media,
                       const std::set<std::filesystem::path>& createdFiles,
                       const std::vector<std::filesystem::path>& targetFolders) {
    AudioPool pool;
    std::vector<const QRBPoolFile*> files;
    for (const auto& f : spec.poolFiles)
        if (!f.isVideo()) files.push_back(&f);
    if (files.empty()) return pool;
    for (const auto& track : spec.tracks) {
        recordClipExtents(track.clips, pool.clipExtents);
        for (const auto& playlist : track.playlists) recordClipExtents(playlist.clips, pool.clipExtents);
    }
    // Files of one folder are kept together, folders in order of first appearance.
    std::vector<std::string> folderOrder;
    for (const auto* f : files) {
        const auto folder = PTXSessionBuilder::poolFolderPath(*f);
        if (std::find(folderOrder.begin(), folderOrder.end(), folder) == folderOrder.end()) folderOrder.push_back(folder);
    }
    if (folderOrder.size() >= 2)
        std::stable_sort(files.begin(), files.end(), [&](const auto* a, const auto* b) {
            const auto rank = [&](const QRBPoolFile* f) {
                return std::find(folderOrder.begin(), folderOrder.end(), PTXSessionBuilder::poolFolderPath(*f)) -
                       folderOrder.begin();
            };
            return rank(a) < rank(b);
        });
    std::vector<std::string> folderOfDescriptor;
    for (const auto* f : files) {
        const bool modifiable = mayModify(*f, createdFiles, targetFolders);
        std::optional<AudioFileInfo> info;
        if (media.exists(f->path)) {
            if (!modifiable && f->audioInfo && f->audioInfo->fileName == lastComponent(f->path))
                info = f->audioInfo;
            else
                info = media.probe(f->path);
            if (info && !modifiable) {
                // A referenced file's own identifiers stay with the file.
                info->bextData.reset();
                info->umid.reset();
            }
            if (!info && (f->durationSamples || media.isAudio(f->path)))
                info = PTXSessionBuilder::placeholderAudioInfo(*f, pool.clipExtents, spec);
            if (!info) {
                pool.notes.push_back("The pool file " + f->path +
                                     " is neither readable audio nor of a known length; it is left out of the session's pool.");
                continue;
            }
        } else {
            info = PTXSessionBuilder::placeholderAudioInfo(*f, pool.clipExtents, spec);
        }
        const auto index = static_cast<std::int64_t>(pool.descriptors.size());
        pool.descriptors.push_back({.info = *info, .displayName = f->displayName(), .mayModify = modifiable});
        if (f->id) pool.poolIndexByID.emplace(*f->id, index);
        folderOfDescriptor.push_back(PTXSessionBuilder::poolFolderPath(*f));
    }
    for (std::size_t i = 0; i < pool.descriptors.size(); ++i) {
        const auto& d = pool.descriptors[i];
        pool.poolDurationByBaseName[PTXSessionBuilder::baseName(d.displayName)] = d.info.frameCount;
        if (d.info.channels >= 2)
            pool.expansions.push_back({static_cast<std::int64_t>(i), d.displayName, d.info.channels});
        if (i == 0 || folderOfDescriptor[i] != folderOfDescriptor[i - 1]) {
            const std::filesystem::path folder(folderOfDescriptor[i]);
            pool.folders.push_back({folder.filename().string(), folder.parent_path().generic_string(), 0});
        }
        ++pool.folders.back().count;
    }
    return pool;
}

}  // namespace PTXPoolPreparation
