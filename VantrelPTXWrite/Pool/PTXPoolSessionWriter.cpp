/*
 * Fills the audio pool of the session buffer from the pool files of the session description. The
 * entry point first checks the file limit, then gives eligible WAV files on disk their identity,
 * and only then has the pool prepared from the description and the media look-ups. The prepared
 * descriptors, folders and channel expansions are written into the buffer one after the other, so
 * a step that needs offsets parses the buffer anew. Problems that don't stop the build are
 * gathered as notes in the shared step state; others are thrown.
 */
#include "VantrelPTXWrite/Pool/PTXPoolSessionWriter.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelMediaCore/AudioFileProbe.h"
#include "VantrelMediaCore/MediaHeaderMemo.h"
#include "VantrelMediaCore/MediaContentKindProbe.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXWrite/Blocks/BuildConsole.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"
#include "VantrelPTXWrite/Pool/PTXPoolLayouts.h"
#include "VantrelPTXWrite/Pool/PTXPoolWAVMetadata.h"
#include "VantrelPTXWrite/Pool/PTXPoolWriter.h"
#include "VantrelPTXWrite/Session/PTXSessionSettings.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

namespace {

// Goes by the extension alone, whatever its case: "Take.WAV" matches, "Take.wave" does not. The
// lambda takes unsigned char because tolower is undefined for negative char values other than EOF.
bool isWAV(const std::filesystem::path& path) {
    auto extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension == ".wav";
}

// The media-link debug lines: each audio file on disk and whether this job may modify it.
void logMediaLinks(const PTXPoolStep& state, const std::set<std::filesystem::path>& createdFiles,
                   const PTXPoolPreparation::Media& media) {
    // Leaving here keeps a quiet build from looking up files merely for logging.
    if (!BuildConsole::verbose()) return;
    const std::vector<std::filesystem::path> folders = {state.sessionFolder};
    for (const auto& file : state.spec.poolFiles) {
        if (file.isVideo || !PTXPoolPreparation::mediaLinkDebugOn() || !media.exists(file.path)) continue;
        BuildConsole::logDebugLink(file.displayName, file.path, PTXPoolPreparation::mayModify(file, createdFiles, folders));
    }
}

// Gives the WAV files this job created in the session's folder their identity.
void injectIdentities(const PTXPoolStep& state, const std::set<std::filesystem::path>& createdFiles,
                      const PTXPoolPreparation::Media& media) {
    const std::vector<std::filesystem::path> folders = {state.sessionFolder};
    for (const auto& file : state.spec.poolFiles) {
        // The tests on the description come first, so the media look-up is made only for WAV
        // entries that aren't video.
        if (file.isVideo || !isWAV(file.path) || !media.exists(file.path)) continue;
        if (!PTXPoolPreparation::mayModify(file, createdFiles, folders)) continue;
        // A failure on one file costs only that file its identity: it becomes a note and the loop
        // goes on with the next.
        try {
            PTXPoolWAVMetadata::injectMediaMetadata(file.path);
        } catch (const std::exception& e) {
            state.notes.push_back("The identity of the media file " + file.path + " could not be written (" + e.what() +
                                  "); the file is unchanged and the session names it without one.");
        }
        // Reached after a successful and a failed injection alike, and before write hands the
        // media look-ups to prepareAudio.
        AudioFileProbe::updateCache(file.path);
    }
}

// The whole-file row of each multichannel file becomes a row per channel; a
// file of more than ten channels keeps its one row, and a note says so.
void writeChannelRows(const PTXPoolStep& state, std::span<const PTXPoolPreparation::ClipExpansion> expansions,
                      PTXRandomSource& random) {
    if (expansions.empty()) return;
    BuildConsole::logExpandingMultichannel(expansions.size());
    const std::uint16_t types[] = {PTXContentType::audioRegionOwner};
    // Parsed here and not passed in, because the pool and folder steps have changed the buffer by
    // now and a layout holds plain offsets that go stale with any change.
    const auto layout = PTXPoolRegionLayout::parse(
        state.session, PTXPoolRootLayout::parse(state.session, types).requireSlot(PTXContentType::audioRegionOwner));
    // The first row of each pool file on its channel 0, by the file's pool index.
    std::unordered_map<std::uint64_t, std::int64_t> wholeFileRows;
    for (std::size_t i = 0; i < layout.rows.size(); ++i) {
        const auto& row = layout.rows[i];
        // Behind the nested region block lie the pool index and, four bytes on, the channel, both
        // u32. With regionEnd 200, a row ending at 208 is read at 200 and 204, while one ending at
        // 207 is too short and is passed over. try_emplace keeps the first match, so later channel
        // 0 rows of the same file don't replace it.
        if (row.regionEnd + 8 <= row.end &&
            static_cast<std::uint64_t>(ByteCursor::at(state.session, row.regionEnd + 4).u32le("pool session field")) ==
                0)
            wholeFileRows.try_emplace(
                static_cast<std::uint64_t>(ByteCursor::at(state.session, row.regionEnd).u32le("pool session field")),
                static_cast<std::int64_t>(i));
    }
    std::vector<PTXPoolWriter::MultichannelFile> files;
    for (const auto& e : expansions) {
        // The channel limit is not repeated here: an empty result from channelRows is what marks a
        // file as having too many.
        if (PTXPoolWriter::channelRows(e.channels).empty()) {
            state.notes.push_back("The pool file '" + e.displayName + "' has " + std::to_string(e.channels) +
                                  " channels; it is entered with one region for all of them.");
            continue;
        }
        const auto found = wholeFileRows.find(static_cast<std::uint64_t>(e.poolIndex));
        // Thrown while the list is still being gathered, so no region row has been expanded yet.
        if (found == wholeFileRows.end())
            throw PTXExpandFailure::invalidTemplate("the whole-file row of pool file " + std::to_string(e.poolIndex));
        files.push_back({.ordinal = found->second, .name = e.displayName, .channelCount = e.channels});
    }
    // The expansions come in their own order, which need not be that of the rows; ordinals found
    // as 5, 2 are handed on as 2, 5.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.ordinal < b.ordinal; });
    PTXPoolWriter::writeMultichannelPools(state.session, files, random);
}

}  // namespace

// The callbacks capture nothing, so the returned object can be kept and copied freely.
PTXPoolPreparation::Media PTXPoolSessionWriter::diskMedia() {
    // Asked through the job's memo: a file that is there is looked up once a job,
    // and one found missing once between two announced writes.
    return {.exists = [](const std::string& path) { return MediaHeaderMemo::isRegularFile(path); },
            .probe = [](const std::string& path) -> std::optional<AudioFileInfo> {
                try {
                    return AudioFileProbe::probe(path);
                } catch (const AudioFileProbe::ProbeError&) {
                    // An unreadable header becomes an empty result; exceptions of other types
                    // still reach the caller.
                    return std::nullopt;
                }
            },
            .isAudio = [](const std::string& path) { return MediaContentKindProbe::probe(path) == QRBMediaKind::audio; }};
}

void PTXPoolSessionWriter::write(const PTXPoolStep& state, const TemplatePack& pack,
                                 const std::set<std::filesystem::path>& createdFiles, const PTXPoolPreparation::Media& media,
                                 PTXRandomSource& random) {
    // Refused before any file is touched: the pool's audio files beyond what a session can name.
    const auto audioFiles = std::count_if(state.spec.poolFiles.begin(), state.spec.poolFiles.end(), [](const auto& f) { return !f.isVideo; });
    // A count equal to the limit passes. Video files are not counted.
    if (audioFiles > PTXPoolWriter::kMaxAudioFiles) throw BuildFailure::message(PTXPoolWriter::audioFileLimitMessage(audioFiles));
    logMediaLinks(state, createdFiles, media);
    injectIdentities(state, createdFiles, media);
    const auto pool = PTXPoolPreparation::prepareAudio(state.spec, media, createdFiles, {state.sessionFolder});
    state.notes.insert(state.notes.end(), pool.notes.begin(), pool.notes.end());
    const auto videoFiles = std::count_if(state.spec.poolFiles.begin(), state.spec.poolFiles.end(), [](const auto& f) { return f.isVideo; });
    if (videoFiles > 0 && !state.videoStep)
        state.notes.push_back(std::to_string(videoFiles) + " video file(s) of the pool are not written into the session's pool.");
    // Without descriptors the session buffer and its roster stay as they were, though notes and
    // file identities from the steps above remain.
    if (pool.descriptors.empty()) return;
    std::vector<PTXPoolFileEntry> entries;
    for (const auto& d : pool.descriptors) {
        entries.push_back({d.info, d.displayName});
        // The entry is added either way; only the time stamp is lost. At 48,000 samples per
        // second, 2^32 samples is about 24.9 hours.
        if (d.info.timeReference && !PTXPoolWriter::timeStampOf(d.info))
            state.notes.push_back("The time reference of the pool file '" + d.displayName + "' (" +
                                  std::to_string(*d.info.timeReference) +
                                  " samples) is not written as its time stamp: the session holds time stamps below 2^32 samples.");
    }
    BuildConsole::logAddingPoolFiles(entries.size());
    PTXPoolWriter::buildPool(state.session, pack, entries);
    PTXPoolWriter::writeFileIdentifiers(state.session, random);
    BuildConsole::logPoolDone();
    std::vector<PTXPoolFolder> folders;
    for (const auto& f : pool.folders)
        folders.push_back({f.name, f.parent, f.count});
    BuildConsole::logPoolFolders(folders.size());
    PTXPoolWriter::writePoolFolders(state.session, folders);
    // Has to follow buildPool, since it looks up the whole-file rows by pool index in the finished
    // buffer.
    writeChannelRows(state, pool.expansions, random);
    // The roster lists the bit depths and the channel counts of the files.
    std::vector<std::int64_t> depths, channels;
    // One value per descriptor, repeats included: three stereo 24-bit files give 24, 24, 24 and 2,
    // 2, 2.
    for (const auto& d : pool.descriptors) {
        depths.push_back(d.info.bitDepth);
        channels.push_back(d.info.channels);
    }
    PTXSessionBuilder::writeRosterFileFormats(state.session, depths, channels);
}
