/*
 * Converts a parsed REAPER project into a session and records in the report what was decided,
 * changed or lost on the way. Both public entry points run the same sequence: MIDI pools, session
 * rate, settings and tempo, tracks, and finally the parts derived from the converted tracks. The
 * order carries data: the rate is needed by the track, marker and video steps, and the converted
 * tracks move into the session only after their last reader. The media facts are shared by the
 * rate choice and the track conversion, so a file met in the first is already known in the second.
 * Cancellation is tested between the larger stages and leaves by exception.
 */
#include "VantrelRPPReadAdapter/RPPToQRBAdapter.h"

#include "VantrelRPPReadAdapter/RPPToQRBMIDI.h"
#include "VantrelRPPReadAdapter/RPPToQRBMarkerProjection.h"
#include "VantrelRPPReadAdapter/RPPToQRBRouting.h"
#include "VantrelRPPReadAdapter/RPPToQRBSurround.h"
#include "VantrelRPPReadAdapter/RPPToQRBVideoClips.h"
#include "VantrelRPPReadAdapter/detail/RPPAdapterNumbers.h"
#include "VantrelRPPReadAdapter/detail/RPPMediaPaths.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Codec/QRBSerialization.h"

#include <bit>
#include <cmath>
#include <set>

using namespace RPPAdapterDetail;

namespace {

// A null token means the conversion cannot be cancelled. When this throws, the session being built
// is discarded, but entries already added to the caller's report stay there.
void testCancellation(const ConversionCancellationToken* cancellation) {
    if (cancellation != nullptr) cancellation->throwIfCancelled();
}

// With 10000 files the token is asked at files 0, 4096 and 8192.
constexpr std::size_t kFilesBetweenCancellationTests = 4096;

// The sample rate of each distinct resolved media path of the items that has a
// readable header, in first-use order. The headers of the distinct files are
// read ahead first (on a few threads), then each is asked for its rate.
std::vector<std::int64_t> distinctFileRates(const RPPProject& project, RPPMediaFacts& media, std::size_t itemCount,
                                            const ConversionCancellationToken* cancellation) {
    // Different source texts can resolve to the same path, so distinctness is judged on the
    // resolved path and not on the entry of the facts.
    std::vector<RPPMediaFacts::File> files;  // the first item's path of each
    std::vector<std::string_view> resolved;  // theirs resolved, kept by the facts
    // Open addressing over `resolved`: each slot holds a position + 1, or 0 when
    // free, at most half of them used; a set of nodes would take an allocation
    // for each of a session's tens of thousands of files.
    std::vector<std::uint32_t> slots(std::bit_ceil(std::max<std::size_t>(2 * itemCount, 16)), 0);
    // The slot count is a power of two, so the mask works as a modulo: 5000 items give
    // bit_ceil(10000) = 16384 slots. `itemCount` must not be below the number of items with a
    // source file; a full table would leave the probing loop below without a free slot to stop at.
    const std::size_t mask = slots.size() - 1;
    for (const auto& track : project.tracks) {
        for (const auto& item : track.items) {
            // Items without a media path have no header to read and must not be resolved as if
            // they named a file.
            if (item.sourceFile.empty()) continue;
            const RPPMediaFacts::File file = media.fileOf(item.sourceFile);
            const std::string_view path = media.resolvedPath(file);
            // Probing starts at the hash's slot and walks on, wrapping at the end, until it meets
            // this path or a free slot.
            std::size_t slot = static_cast<std::size_t>(RPPAdapterDetail::mediaPathHash(path)) & mask;
            while (slots[slot] != 0 && resolved[slots[slot] - 1] != path) slot = (slot + 1) & mask;
            // An occupied slot here means the loop stopped on an equal path, so the file is
            // already listed; a free one is where the new path belongs.
            if (slots[slot] != 0) continue;
            resolved.push_back(path);
            files.push_back(file);
            // Stored after the push, so the size is already the position + 1 that the table
            // expects: the first path stores 1.
            slots[slot] = static_cast<std::uint32_t>(resolved.size());
        }
    }
    // Must come before the loop below; otherwise each rate would be read from its file one at a
    // time.
    media.readHeadersAhead(files, cancellation);
    // The headers were read ahead: a file's rate is a field of its facts, so the
    // token is asked at the first file and then once every few thousand.
    std::vector<std::int64_t> rates;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i % kFilesBetweenCancellationTests == 0) testCancellation(cancellation);
        // Files without a readable header add nothing, so `rates` can be shorter than `files` and
        // its positions do not match theirs.
        if (const std::optional<std::int64_t> fileRate = media.sampleRate(files[i])) rates.push_back(*fileRate);
    }
    return rates;
}

// The session rate: the project's, except that a 44.1 kHz project (the macOS
// default) whose files all share one other rate takes the files' rate.
std::int64_t chooseSampleRate(const RPPProject& project, RPPMediaFacts& media, std::size_t itemCount,
                              RPPPreflightReport& report, const ConversionCancellationToken* cancellation) {
    // Besides choosing the rate, this fills the rate, its origin and the REAPER version in the
    // report.
    const std::vector<std::int64_t> rates = distinctFileRates(project, media, itemCount, cancellation);
    std::int64_t rate = project.sampleRate;
    report.sampleRateOrigin = RPPPreflightReport::SROrigin::rpp;
    // Files at 48000 and 48000 turn a 44100 project into 48000. Files at 48000 and 96000 do not
    // agree, so the project stays at 44100 and both are counted as differing below. The emptiness
    // test has to come before front() is used.
    if (project.sampleRate == 44100 && !rates.empty() &&
        std::all_of(rates.begin(), rates.end(), [&](std::int64_t r) { return r == rates.front(); }) &&
        rates.front() != 44100) {
        rate = rates.front();
        report.sampleRateOrigin = RPPPreflightReport::SROrigin::files;
    }
    report.sessionSampleRate = rate;
    report.reaperVersion = project.version;
    if (report.sampleRateOrigin == RPPPreflightReport::SROrigin::files) {
        report.addInfo("Sample rate", std::nullopt, std::nullopt, std::nullopt,
                       "RPP says " + std::to_string(project.sampleRate) + " Hz (likely macOS default) but all files are " +
                           std::to_string(rate) + " Hz \u2014 using files' SR for session.");
    }
    // Compared with the rate finally chosen, so nothing differs when the files' own rate was
    // taken. Files whose header could not be read are not counted.
    const auto differing = std::count_if(rates.begin(), rates.end(), [&](std::int64_t r) { return r != rate; });
    if (differing > 0) {
        report.addInfo("Sample rate", std::nullopt, std::nullopt, std::nullopt,
                       std::to_string(differing) + " " + (differing == 1 ? "file" : "files") +
                           " at a different sample rate \u2014 resampled to " + std::to_string(rate) +
                           " Hz automatically on convert.");
    }
    return rate;
}

// Brings an offset in seconds into one day. fmod keeps the sign of its argument, hence the added
// day: -3600 becomes 82800 (23:00:00), while 90000 becomes 3600.
double wrappedStart(double offset) {
    double w = std::fmod(offset, 86400.0);
    if (w < 0.0) w += 86400.0;
    return w;
}

// Fills the session's global settings and the matching report fields. `rate` is the chosen session
// rate, which can differ from the project's own.
void applySessionSettings(const RPPProject& project, std::int64_t rate, QRBSession& session, RPPPreflightReport& report) {
    // A session-wide "inherit" has nothing to inherit from; it reads as time.
    auto mode = QRBTimebaseMode::fromRPPCode(project.timeLockMode.value_or(0));
    // A code that maps to no mode ends up as time as well.
    if (!mode || *mode == QRBTimebaseMode::inherit) mode = QRBTimebaseMode{QRBTimebaseMode::time};
    session.projectTimebaseMode = mode;
    session.sampleRate = rate;
    // Bit depth and interleaving are fixed values here, independent of the project and its media.
    session.bitDepth = 24;
    session.interleaved = true;
    const std::string label = RPPToQRBTrackRecords::frameRateLabel(project.frameRatePreset, project.frameRateLiteralFPS,
                                                                   project.frameRateModeFlag);
    // A label that cannot be parsed falls back to 24 fps without drop. The frame rate is therefore
    // set in either case, which the dereference on the next line relies on.
    session.frameRate = QRBFrameRate::parseCompactLabel(label).value_or(QRBFrameRate{.num = 24, .den = 1, .drop = false});
    const double fps = QRBFrameRate::nominalFPS(session.frameRate->num, session.frameRate->den);
    // The project holds a linear gain and the session wants decibels: 0.5 becomes about -6.02 dB.
    // The logarithm has no finite value for zero or below, so such a pan law leaves the session's
    // setting as it was.
    if (std::isfinite(project.panLaw) && project.panLaw > 0.0) session.setPanDepthDB(20.0 * std::log10(project.panLaw));
    const double w = wrappedStart(project.projOffs);
    // The start is snapped to a whole frame: at 25 fps, 10.03 s is 250.75 frames, rounded to 251,
    // which gives 10.04 s. A start that rounds to frame 0 stays unset.
    if (const auto frames = roundHalfAway(w * fps); frames > 0) session.startTcSeconds = static_cast<double>(frames) / fps;
    if (project.projOffsMeasure != 0) session.barDisplayOffset = project.projOffsMeasure;

    if (w > 0.0) {
        // Rounded to whole seconds, which can reach a full day: 86399.6 becomes 86400, and the
        // modulo 24 turns its hour back into 00.
        const auto s = roundHalfAway(w);
        report.startTimecode = format("%02lld:%02lld:%02lld", static_cast<long long>((s / 3600) % 24),
                                      static_cast<long long>((s / 60) % 60), static_cast<long long>(s % 60));
    }
    report.frameRateLabel = label;
    // Read back from the session rather than computed again, so the report shows what the session
    // really holds.
    report.panLawDB = session.panDepthDB();
    report.tempoBPM = project.tempo;
    report.timeSignature = std::to_string(project.timeSignature.first) + "/" + std::to_string(project.timeSignature.second);
    report.tempoPointCount = static_cast<std::int64_t>(project.tempoEnvelope.size());
    // The report keeps the offset as the project states it, negative or beyond a day, next to the
    // wrapped timecode above.
    if (project.projOffs != 0.0) report.projectStartOffset = project.projOffs;
    if (project.projOffs < 0.0) {
        // For an offset of -3600, w is 82800 and the message names 23:00:00.
        const auto t = truncToInt64(w);
        report.addInfo("Session start timecode", std::nullopt, std::nullopt, std::nullopt,
                       format("Reaper project start is %.0fs (negative) \u2014 session start set to %02lld:%02lld:%02lld "
                              "(24-hour wrap) so timecodes match Reaper.",
                              project.projOffs, static_cast<long long>(t / 3600), static_cast<long long>((t % 3600) / 60),
                              static_cast<long long>(t % 60)));
    }
}

// What the project holds outside its tracks that the conversion cannot carry.
void reportProjectLosses(const RPPProject& project, RPPPreflightReport& report) {
    // Truncation is a warning and does not stop the conversion; the counts tell the user how much
    // was read.
    if (project.truncated) {
        std::int64_t items = 0;
        for (const auto& track : project.tracks) items += static_cast<std::int64_t>(track.items.size());
        report.addWarning("Truncated project", std::nullopt, std::nullopt, std::nullopt,
                          "The project file ends inside an unfinished chunk; it was read as far as it goes (" +
                              std::to_string(project.tracks.size()) + " track(s) with " + std::to_string(items) +
                              " item(s)). Whatever followed in the original file is missing.");
    }
    // Names and states are matched by index, and the loop stops at the shorter list so that
    // neither is read past its end. An empty state means there is nothing to lose and no warning.
    for (std::size_t k = 0; k < project.masterFXSerializedStates.size() && k < project.masterFXNames.size(); ++k) {
        if (project.masterFXSerializedStates[k].empty()) continue;
        report.addWarning("JS plug-in state", "MASTER", std::nullopt, std::nullopt,
                          "JS plug-in '" + project.masterFXNames[k] +
                              "' keeps a serialized state that is not carried \u2014 its slider values convert, the "
                              "rest of its state starts from the plug-in's defaults.");
    }
    if (project.masterAutomationItemCount > 0) {
        report.addWarning("Automation items", "MASTER", std::nullopt, std::nullopt,
                          std::to_string(project.masterAutomationItemCount) +
                              " automation item(s) on the master's envelopes are not carried \u2014 only the "
                              "envelopes' own points convert. Glue the automation items into their envelopes in "
                              "Reaper before exporting.");
    }
}

// Finds the bus by its exact name and adds nothing when there is none. Sub-paths are listed in bus
// order with their formats, as in "; sub-paths: A (5.1), B (Stereo)".
void addMasterFolderNote(const std::vector<QRBBus>& buses, RPPPreflightReport& report) {
    const auto bus = std::find_if(buses.begin(), buses.end(), [](const QRBBus& b) { return b.name == "MASTER Bus"; });
    if (bus == buses.end()) return;
    std::string message = "Mapper prepared MASTER folder (" + bus->format + ") backed by `MASTER Bus`";
    if (!bus->subPaths.empty()) {
        message += "; sub-paths: ";
        for (std::size_t i = 0; i < bus->subPaths.size(); ++i) {
            if (i > 0) message += ", ";
            message += bus->subPaths[i].name + " (" + bus->subPaths[i].format + ")";
        }
    }
    message += ". Its logical main output is preserved separately from the target machine's physical Output mapping.";
    report.addInfo("MASTER folder", std::nullopt, std::nullopt, std::nullopt, message);
}

// Needs the session's sample rate, so the session settings have to be applied first. `wanted` is
// handed to the projection, which runs in either case, and its diagnostics are reported either
// way.
void applyMarkers(const RPPProject& project, const RPPTickConverter& ticks, bool wanted, std::optional<RPPConvertTarget> target,
                  QRBSession& session, RPPPreflightReport& report) {
    auto markers = RPPToQRBMarkerProjection::project({.markers = project.markers,
                                                      .rulerLanes = project.rulerLanes,
                                                      .laneTimebases = &project.rulerLaneTimebases,
                                                      .defaultTimebase = project.timeLockMode,
                                                      .ticks = &ticks,
                                                      .sampleRate = session.sampleRate,
                                                      .markersWanted = wanted});
    session.markers = std::move(markers.markers);
    session.markerLanes = std::move(markers.markerLanes);
    for (const auto& diagnostic : markers.diagnostics) {
        report.addWarning(diagnostic.category, std::nullopt, std::nullopt, std::nullopt, diagnostic.message);
    }
    // The lanes were moved into the session above, so the count is taken from there. Five lanes
    // fit and give no note; with six the message speaks of rulers 5–6. An unset target compares
    // unequal and skips the note.
    if (target == RPPConvertTarget::ptx && session.markerLanes.size() >= 6) {
        report.addInfo("Marker rulers", std::nullopt, std::nullopt, std::nullopt,
                       "Pro Tools supports five marker rulers. The first four will remain separate; rulers 5\u2013" +
                           std::to_string(session.markerLanes.size()) +
                           " will be merged into ruler 5 without dropping point markers, names or positions. Range "
                           "markers become global Pro Tools Selections on MAIN.");
    }
    // Counts the markers the projection produced, not those the project holds.
    report.markerCount = static_cast<std::int64_t>(session.markers.size());
}

// The MIDI events of a project the caller gave up, once the pools' sources hold
// them: nothing after resolvePools reads an item's events.
void releaseMIDIEvents(RPPProject& project) {
    for (auto& track : project.tracks) {
        for (auto& item : track.items) {
            // Items that hold no MIDI data are passed over before edit() is asked for access to
            // change it.
            if (!item.isMIDI || !item.midi.held()) continue;
            auto& midi = item.midi.edit();
            // Swapping with an empty temporary hands the memory back when the temporary dies;
            // clear() would keep the vector's capacity.
            std::vector<RPPMIDINote>().swap(midi.notes);
            std::vector<RPPMIDICC>().swap(midi.ccs);
            std::vector<RPPMIDISysEx>().swap(midi.sysEx);
            std::vector<RPPMIDIMetaEvent>().swap(midi.metaEvents);
        }
    }
}

// Keeps only the MIDI sources that some item uses. Items are looked up by their address, so the
// project's tracks and items must still be the same objects that the pools were resolved from.
std::vector<QRBMIDISource> referencedSources(const RPPProject& project, RPPToQRBMIDI::ResolvedPools& pools) {
    std::set<std::string> referenced;
    for (const auto& track : project.tracks) {
        for (const auto& item : track.items) {
            if (!item.isMIDI) continue;
            const auto found = pools.sourceIDs.find(&item);
            if (found != pools.sourceIDs.end() && !found->second.empty()) referenced.insert(found->second);
        }
    }
    // Only the source list is taken out of the pools; the item-to-source map stays intact because
    // the track conversion needs it next.
    std::vector<QRBMIDISource> sources = std::move(pools.sources);
    // Erasing keeps the remaining sources in their original order.
    std::erase_if(sources, [&](const QRBMIDISource& source) { return !referenced.contains(source.id); });
    return sources;
}

// `wanted` is passed on to the tempo projection rather than skipping the call, so maps and ruler
// settings are assigned in both cases. The two time scales are overwritten only when the
// projection yields them; otherwise the session keeps its defaults.
void applyTempo(const RPPProject& project, bool wanted, QRBSession& session) {
    auto tempo = RPPToQRBTrackRecords::projectTempoMap(project.tempoEnvelope, project.tempo, project.timeSignature.first,
                                                       project.timeSignature.second, project.timeMode,
                                                       project.timeModeThirdValue, wanted);
    session.tempoMap = std::move(tempo.tempoMap);
    session.meterMap = std::move(tempo.meterMap);
    if (tempo.mainTimeScale) session.mainTimeScale = tempo.mainTimeScale;
    if (tempo.transportTimeScale) session.transportTimeScale = tempo.transportTimeScale;
    session.transportFollowsRuler = tempo.transportFollowsRuler;
}

RPPToQRBAdapter::TrackConversionResult convertAllTracks(const RPPProject& project, RPPProject* givenUp,
                                                        std::int64_t rate,
                                                        const std::optional<std::string>& projectFolder,
                                                        const TrackDataOptions& options, const RPPImportSettings& settings,
                                                        RPPMIDISourceIDs& midiSourceIDs, RPPMediaFacts& media,
                                                        RPPPreflightReport& report,
                                                        const ConversionCancellationToken* cancellation) {
    // The input below holds only a pointer to this, so it has to live until convertTracks returns.
    RPPToQRBAdapter::ReleasableTracks releasable{.midiSourceIDs = &midiSourceIDs};
    if (givenUp != nullptr) releasable.tracks = givenUp->tracks;
    // The input mostly points at objects of the caller, all of which outlive the call. The
    // master's channel count is passed only when the master has hardware outputs, and the
    // releasable tracks only when the caller gave the project up; for a borrowed project that
    // pointer is null.
    RPPToQRBAdapter::TrackConversionInput input{
        .sampleRate = rate,
        .projectFolder = projectFolder,
        .trackNotes = &project.trackNotes,
        .tempoList = rppTempoList(project.tempoEnvelope),
        .tempo = project.tempo,
        .timeLockMode = project.timeLockMode.value_or(0),
        .playlistsFromLanes = options.playlistsFromLanes,
        .playlistsFromTakes = options.playlistsFromTakes,
        .masterChannelCount = project.masterHWOuts.empty() ? std::nullopt
                                                           : std::optional<std::int64_t>(project.masterChannelCount),
        .options = options,
        .cancellation = cancellation,
        .media = &media,
        .midiSourceIDs = &midiSourceIDs,
        .skipSurroundPanners = settings.skipSurroundPanners,
        .releasable = givenUp != nullptr ? &releasable : nullptr};
    return RPPToQRBAdapter::convertTracks(project.tracks, input, report);
}

// The master chain; a chain holds at most 16 inserts, later master plug-ins are reported, not carried.
void applyMaster(const RPPProject& project, QRBSession& session, RPPPreflightReport& report) {
    // Runs on the project alone, independent of the converted tracks.
    auto master = RPPToQRBSurround::projectMasterInserts(project);
    std::string beyond;
    for (const auto& insert : master.inserts) {
        // Slots count from 0: slot 15 is the 16th and is kept, slot 16 is the first one reported.
        // The names have to be gathered before the erase below removes these inserts.
        if (insert.slot > 15) beyond += (beyond.empty() ? "'" : ", '") + insert.name + "'";
    }
    std::erase_if(master.inserts, [](const QRBInsert& insert) { return insert.slot > 15; });
    if (!beyond.empty()) {
        report.addWarning("Plug-ins not carried", "MASTER", std::nullopt, std::nullopt,
                          "Master plug-in(s) beyond the 16th FX slot are not carried: " + beyond + ".");
    }
    session.masterInserts = std::move(master.inserts);
    session.masterVolumeDb = master.masterVolumeDB;
}

// Both conversions; `givenUp`, when set, is `project` itself, given up by the caller.
QRBSession convertProject(const RPPProject& project, RPPProject* givenUp, const std::optional<std::string>& projectFolder,
                          const TrackDataOptions& options, std::optional<RPPConvertTarget> target,
                          RPPPreflightReport& report, const ConversionCancellationToken* cancellation,
                          const RPPImportSettings& settings, MediaAvailability* sharedMedia) {
    // Tested before the report is touched, so a conversion cancelled in advance leaves it
    // unchanged.
    testCancellation(cancellation);
    report.target = target;
    // One converter serves both the MIDI pools here and the markers near the end, so both place
    // ticks by the same tempo list.
    const auto ticks = RPPTickConverter::make(rppTempoList(project.tempoEnvelope), project.tempo);
    auto pools = RPPToQRBMIDI::resolvePools(project, ticks, report, cancellation);
    if (givenUp != nullptr) releaseMIDIEvents(*givenUp);
    testCancellation(cancellation);

    QRBSession session = makeDefaultQRBSession();
    // Without a version the name stands alone, with no trailing space.
    session.sourceApp = project.version.empty() ? std::string("REAPER") : "REAPER " + project.version;
    session.sourceContainer = "RPP";
    // Lives until this function returns. The file handles and path views used while choosing the
    // rate refer to its contents, so it must outlive them.
    RPPMediaFacts media(projectFolder, sharedMedia);
    // Counts all items, with or without media. As a hint for the facts it may be rough, but the
    // rate choice also sizes its lookup table by it and needs it not to be too small.
    std::size_t itemCount = 0;
    for (const auto& track : project.tracks) itemCount += track.items.size();
    media.expectFiles(itemCount);
    const std::int64_t rate = chooseSampleRate(project, media, itemCount, report, cancellation);
    // Has to follow the rate choice and precede the markers and video clips, which read the
    // session's sample rate or frame rate.
    applySessionSettings(project, rate, session, report);
    reportProjectLosses(project, report);
    applyTempo(project, options.tempoMapAndTimeSignature, session);
    // Called after the pools were resolved and before the tracks are converted; the map it reads
    // is passed on to the track conversion.
    session.midiSources = referencedSources(project, pools);

    testCancellation(cancellation);
    auto converted = convertAllTracks(project, givenUp, rate, projectFolder, options, settings, pools.sourceIDs, media,
                                      report, cancellation);
    testCancellation(cancellation);
    // Buses and pool files move into the session at once, and the steps below read them from
    // there. The converted tracks stay behind in `converted` for now, because several steps still
    // work on them.
    session.buses = std::move(converted.buses);
    session.poolFiles = std::move(converted.poolFiles);
    session.ptHints.crFormat = converted.crFormat;
    session.ptHints.crSubPaths = converted.crSubPaths;
    session.audioAbsPaths = std::move(converted.mediaNames);
    // Reads the session's buses, so it comes after they were moved in.
    addMasterFolderNote(session.buses, report);

    applyMarkers(project, ticks, options.trackMarkers, target, session, report);
    // Combines the project's own tracks with the converted ones and the session's buses. An unset
    // target counts as not Steinberg.
    session.hardwareBuses = RPPToQRBRouting::mapHardwareOutputs(
        {.rppTracks = project.tracks,
         .mainTrackNames = converted.mainTrackNames,
         .masterChannelCount = project.masterChannelCount,
         .controlRoomSubPaths = session.ptHints.crSubPaths,
         .hardwareOutputBuses = options.hardwareOutputBuses,
         .steinbergTarget = target && isSteinberg(*target)},
        converted.tracks, session.buses, session.ptHints.removeControlRoom, report);
    // Runs while the tracks are still in `converted` and before the video clips are derived from
    // them.
    RPPToQRBSurround::harmonizeSurroundWithOutputs(converted.tracks, session.buses);
    applyMaster(project, session, report);
    // Takes the video clips from the converted tracks, so it has to come before the tracks are
    // moved away on the next line.
    session.videoClips = RPPToQRBVideoClips::projectVideoClips(converted.tracks, session.poolFiles, rate, session.frameRate);
    // Moved last: any step placed after this that reads `converted.tracks` would see a moved-from
    // list.
    session.tracks = std::move(converted.tracks);
    return session;
}

}  // namespace

// For a caller that keeps the project: it is only read, and the null pointer turns off each
// release of its data.
QRBSession convertRPPToQRB(const RPPProject& project, const std::optional<std::string>& projectFolder,
                           const TrackDataOptions& options, std::optional<RPPConvertTarget> target,
                           RPPPreflightReport& report, const ConversionCancellationToken* cancellation,
                           const RPPImportSettings& settings, MediaAvailability* sharedMedia) {
    return convertProject(project, nullptr, projectFolder, options, target, report, cancellation, settings, sharedMedia);
}

// For a caller that gives the project up: the same object is passed once for reading and once as
// the pointer that allows releasing its data. Its MIDI events are freed early in the conversion,
// so the project must not be used again as a source, even when the conversion ends in an
// exception.
QRBSession convertRPPToQRB(RPPProject&& project, const std::optional<std::string>& projectFolder,
                           const TrackDataOptions& options, std::optional<RPPConvertTarget> target,
                           RPPPreflightReport& report, const ConversionCancellationToken* cancellation,
                           const RPPImportSettings& settings, MediaAvailability* sharedMedia) {
    return convertProject(project, &project, projectFolder, options, target, report, cancellation, settings,
                          sharedMedia);
}
