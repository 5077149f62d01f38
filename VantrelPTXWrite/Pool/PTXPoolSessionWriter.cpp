#include "VantrelPTXWrite/Pool/PTXPoolSessionWriter.h"

#include "VantrelMediaCore/AudioFileProbe.h"
#include "VantrelMediaCore/MediaContentKindProbe.h"
#include "VantrelPTXWrite/Pool/PTXPoolWAVMetadata.h"
#include "VantrelPTXWrite/Pool/PTXPoolWriter.h"

#include <algorithm>
#include <cctype>

namespace {

bool isWAV(const std::filesystem::path& path) {
    auto extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension == ".wav";
}

// Gives the WAV files this job created in the session's folder their identity.
void injectIdentities(PTXSessionBuildState& state, const std::set<std::filesystem::path>& createdFiles,
                      const PTXPoolPreparation::Media& media) {
    const std::vector<std::filesystem::path> folders = {state.sessionFolder};
    for (const auto& file : state.spec.poolFiles) {
        if (file.isVideo() || !isWAV(file.path) || !media.exists(file.path)) continue;
        if (!PTXPoolPreparation::mayModify(file, createdFiles, folders)) continue;
        try {
            PTXPoolWAVMetadata::injectMediaMetadata(file.path);
        } catch (const std::exception& e) {
            state.notes.push_back("The identity of the media file " + file.path + " could not be written (" + e.what() +
                                  "); the file is unchanged and the session names it without one.");
        }
        AudioFileProbe::updateCache(file.path);
    }
}

}  // namespace

PTXPoolPreparation::Media PTXPoolSessionWriter::diskMedia() {
    return {.exists = [](const std::string& path) {
                std::error_code ignored;
                return std::filesystem::is_regular_file(path, ignored);
            },
            .probe = [](const std::string& path) -> std::optional<AudioFileInfo> {
                try {
                    return AudioFileProbe::probe(path);
                } catch (const AudioFileProbe::ProbeError&) {
                    return std::nullopt;
                }
            },
            .isAudio = [](const std::string& path) { return MediaContentKindProbe::probe(path) == QRBMediaKind::audio; }};
}

void PTXPoolSessionWriter::write(PTXSessionBuildState& state, const TemplatePack& pack,
                                 const std::set<std::filesystem::path>& createdFiles, const PTXPoolPreparation::Media& media) {
    injectIdentities(state, createdFiles, media);
    const auto pool = PTXPoolPreparation::prepareAudio(state.spec, media, createdFiles, {state.sessionFolder});
    state.notes.insert(state.notes.end(), pool.notes.begin(), pool.notes.end());
    const auto videoFiles = std::count_if(state.spec.poolFiles.begin(), state.spec.poolFiles.end(), [](const auto& f) { return f.isVideo(); });
    if (videoFiles > 0)
        state.notes.push_back(std::to_string(videoFiles) + " video file(s) of the pool are not written into the session's pool.");
    if (pool.descriptors.empty()) return;
    std::vector<PTXPoolFileEntry> entries;
    for (const auto& d : pool.descriptors) entries.push_back({d.info, d.displayName});
    PTXPoolWriter::buildPool(state.session, pack, entries);
    std::vector<PTXPoolFolder> folders;
    for (const auto& f : pool.folders)
        folders.push_back({f.name, f.parent, f.count});
    PTXPoolWriter::writePoolFolders(state.session, folders);
    if (!pool.expansions.empty())
        state.notes.push_back(std::to_string(pool.expansions.size()) +
                              " multichannel pool file(s) are entered whole: their per-channel regions are not written.");
}
