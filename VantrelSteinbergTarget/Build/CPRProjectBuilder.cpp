#include "VantrelSteinbergTarget/Build/CPRProjectBuilder.h"

#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergTarget/Audio/CPRMediaFacts.h"
#include "VantrelSteinbergTarget/Folders/CPRFolderTracks.h"
#include "VantrelSteinbergTarget/MIDI/CPRMidiTrackWriter.h"
#include "VantrelSteinbergTarget/Markers/CPRMarkerTracks.h"
#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelSteinbergTarget/Path/CPRProjectPath.h"
#include "VantrelSteinbergTarget/Pool/CPRPoolDeclaration.h"
#include "VantrelSteinbergTarget/Settings/CPRProjectSettings.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>

namespace CPRProjectBuilder {
namespace {

[[noreturn]] void fail(const std::string& message) { throw CPRError(CPRError::Kind::malformed, message); }

TemplatePack embeddedDefault() {
    TemplatePack pack;
    pack.target = "cpr";
    pack.name = "embedded default pack";
    pack.provenance.harvester = "built in";
    return pack;
}

// ".cpr" or ".npr", lower-cased; anything else is refused.
std::string outputExtension(const std::filesystem::path& outputPath) {
    auto extension = outputPath.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension != ".cpr" && extension != ".npr") fail("Steinberg target must be .cpr or .npr");
    return extension;
}

std::vector<std::byte> composeSeed(const TemplatePack& pack, const CPRBuildInput& input) {
    // Meters and tempos are checked before anything divides by them.
    for (const auto& point : input.tempoPoints) (void)CPRSeedComposition::secondsPerBeat(point.bpm);
    (void)CPRSeedComposition::signatureTicks(input.signatures);
    if (input.tempoPoints.size() > 1) {
        (void)requireTemplate(pack, kTempoTemplate);
        fail("tempo changes are not written from the pack's tempo bricks yet; the project keeps one tempo only "
             "when the session has one");
    }
    auto seed = baseProject(pack);
    if (input.creator) seed = CPRSeedComposition::stampCreator(seed, *input.creator);
    seed = CPRSeedComposition::appendEventColors(seed, input.eventColors);
    if (input.tempoPoints.size() == 1) seed = CPRSeedComposition::setSingleTempo(seed, input.tempoPoints.front().bpm);
    return CPRSeedComposition::replaceSignatures(seed, input.signatures);
}

std::vector<std::byte> finishProject(std::span<const std::byte> project, const std::filesystem::path& outputPath) {
    auto placed = CPRProjectPath::updateSessionPath(project, outputPath);
    if (placed.size() >= 1'500'000'001u) fail("project exceeds the size limit of 1,500,000,000 bytes");
    CPRStructuralValidator::requireValidProject(placed, outputPath);
    return placed;
}

void refuseWhatCannotBeWritten(const CPRSessionSpec& s) {
    const auto parts = unwritableParts(s);
    if (parts.empty()) return;
    std::string list;
    for (std::size_t i = 0; i < parts.size(); ++i) list += (i > 0 ? ", " : "") + parts[i];
    fail("the session holds " + list + ", which this build of the Cubase/Nuendo writer cannot write yet");
}

CPRBuildInput seedInput(const CPRSessionSpec& s, const std::optional<CPRCreatorIdentity>& creator) {
    CPRBuildInput input{.creator = creator, .eventColors = s.eventColors,
                        .signatures = CPRSessionSpecs::seedSignatures(s.signatures)};
    const auto points = tempoChanges(s.tempoPoints);
    if (points.empty()) {
        input.tempoPoints.push_back({.seconds = 0.0, .bpm = s.tempoBpm});
    } else {
        for (const auto& p : points) input.tempoPoints.push_back({.seconds = p.seconds, .bpm = p.bpm, .ramp = p.isRamp});
    }
    return input;
}

// A marker of a musical lane given by its time position, for a linear lane.
CPRMarkerSpec atTimePosition(CPRMarkerSpec marker, const std::vector<CPRTempoAnchor>& anchors, double tempoBpm) {
    if (!marker.positionSeconds && marker.positionTicks)
        marker.positionSeconds = CPRTempoMap::secondsAtTick(*marker.positionTicks, anchors, tempoBpm);
    if (!marker.endSeconds && marker.endTicks) marker.endSeconds = CPRTempoMap::secondsAtTick(*marker.endTicks, anchors, tempoBpm);
    marker.positionTicks.reset();
    marker.endTicks.reset();
    return marker;
}

// The session's markers on the marker track of the Arrangement's tail. One lane keeps its
// name and timebase; several lanes become one linear lane named after the first, and the
// report names the lanes merged into it.
std::vector<std::byte> writeMarkers(std::vector<std::byte> project, const CPRSessionSpec& s, CPRBuildReport& report) {
    if (s.markerLanes.empty()) return project;
    const auto anchors = CPRSessionSpecs::buildTempoAnchors(tempoChanges(s.tempoPoints), s.tempoBpm);
    const auto& first = s.markerLanes.front();
    const auto name = first.name.empty() ? std::string("Markers") : first.name;
    if (s.markerLanes.size() == 1) {
        const auto markers = CPRMarkerTracks::prepareLaneMarkers(first.markers, first.linearTimebase, anchors, s.tempoBpm);
        return CPRMarkerTracks::writeTailMarkerLane(project, name, first.linearTimebase, markers);
    }
    std::vector<CPRMarkerSpec> all;
    std::string merged;
    for (std::size_t i = 0; i < s.markerLanes.size(); ++i) {
        const auto& lane = s.markerLanes[i];
        for (const auto& marker : lane.markers)
            all.push_back(lane.linearTimebase ? marker : atTimePosition(marker, anchors, s.tempoBpm));
        if (i > 0) merged += (merged.empty() ? "'" : ", '") + lane.name + "' (" + std::to_string(lane.markers.size()) + " marker(s))";
    }
    report.notes.push_back("The marker tracks " + merged + " were written onto the marker track '" + name +
                           "' at their time positions: the Cubase/Nuendo writer writes one marker track");
    const auto markers = CPRMarkerTracks::prepareLaneMarkers(all, true, anchors, s.tempoBpm);
    return CPRMarkerTracks::writeTailMarkerLane(project, name, true, markers);
}

// The media keys of the audio tracks' clips, those of their track versions included.
std::set<std::string> audioTrackMedia(const CPRSessionSpec& s) {
    std::set<std::string> media;
    for (const auto& track : s.audioTracks) {
        for (const auto& clip : track.clips) media.insert(CPRBuildState::mediaKey(clip.poolKey, clip.mediaPath));
        for (const auto& version : track.versions)
            for (const auto& clip : version.clips) media.insert(CPRBuildState::mediaKey(clip.poolKey, clip.mediaPath));
    }
    return media;
}

// The session's audio tracks, each appended from the pack's stereo track brick with its
// clips (which register their media in the build's pool state for the pool step), with
// the top-level folders that have a place among them: a folder whose order key is k
// follows the first floor(k) audio tracks (folders of one place in key order).
std::vector<std::byte> writeAudioTracks(std::vector<std::byte> project, const TemplatePack& pack, const CPRSessionSpec& s,
                                        CPRPoolState& pool, CPRBuildReport& report, std::vector<CPRFolderPlan> placedFolders) {
    std::stable_sort(placedFolders.begin(), placedFolders.end(),
                     [](const CPRFolderPlan& a, const CPRFolderPlan& b) { return *a.orderKey < *b.orderKey; });
    auto nextFolder = placedFolders.begin();
    const auto foldersBefore = [&](double tracksWritten) {
        std::vector<CPRFolderPlan> due;
        for (; nextFolder != placedFolders.end() && !(*nextFolder->orderKey >= tracksWritten + 1.0); ++nextFolder)
            due.push_back(*nextFolder);
        return due;
    };
    if (s.audioTracks.empty()) return CPRFolderTracks::appendFolderTracks(project, placedFolders);
    std::map<std::string, CPRAudioTracks::CPRTrackBrickTemplate> bricks;
    for (const auto& track : s.audioTracks)
        if (const auto id = audioTrackTemplateFor(track.format); id && !bricks.contains(track.format))
            bricks.emplace(track.format, audioTrackTemplateOf(pack, *id));
    std::set<std::string> media = audioTrackMedia(s);
    CPRAudioTrackWriter::CPRClipTemplates clips;
    if (!media.empty()) clips.declaration = clipTemplateOf(pack, kClipDeclarationTemplate);
    if (media.size() > 1) clips.form2 = clipTemplateOf(pack, kClipForm2Template);
    CPRAudioTrackWriter::CPRPoolClips poolClips;
    const auto wavMeta = [&](const std::string& path) {
        if (const auto known = s.wavMetaByPath.find(PortableFilePath::normalize(path)); known != s.wavMetaByPath.end())
            return known->second;
        return CPRMediaFacts::readWavMeta(path);
    };
    for (std::size_t index = 0; index < s.audioTracks.size(); ++index) {
        const auto& track = s.audioTracks[index];
        project = CPRFolderTracks::appendFolderTracks(project, foldersBefore(static_cast<double>(index)));
        const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
        const auto brick = bricks.find(track.format);
        if (brick == bricks.end())
            fail("Track '" + track.name + "': no track brick is harvested for a " + track.format + " audio track");
        CPRAudioTracks::CPRAudioTrackBuild build{.stereoTrack = brick->second,
                                                 .clipTemplates = clips,
                                                 .pool = pool,
                                                 .poolClips = poolClips,
                                                 .report = report,
                                                 .wavMeta = wavMeta,
                                                 .musicalPrefix = CPRPoolDeclaration::hiddenTrackFrameOffsets(parsed),
                                                 .tempoBpm = s.tempoBpm,
                                                 .tempoAnchors = CPRSessionSpecs::buildTempoAnchors(s.tempoPoints, s.tempoBpm)};
        project = CPRAudioTracks::appendAudioTrack(project, track, build);
    }
    return CPRFolderTracks::appendFolderTracks(project, {nextFolder, placedFolders.end()});
}

// The pool after the tracks: the entries the track writers registered, then the files
// no clip plays, each an entry holding its clip object.
std::vector<std::byte> writePool(std::vector<std::byte> project, const TemplatePack& pack, const CPRSessionSpec& s,
                                 CPRPoolState& pool, CPRBuildReport& report) {
    project = CPRPoolDeclaration::declarePoolEntries(project, pool.entryList, !s.audioTracks.empty());
    if (s.poolOnlyAudio.empty()) return project;
    CPRPoolClipTemplates templates;
    templates.declaration = clipTemplateOf(pack, kClipDeclarationTemplate);
    if (s.poolOnlyAudio.size() > 1 || TemplatePacks::find(pack, kClipForm2Template))
        templates.form2 = clipTemplateOf(pack, kClipForm2Template);
    project = CPRPoolDeclaration::declarePoolOnlyAudio(project, s.poolOnlyAudio, templates, pool);
    for (const auto& file : s.poolOnlyAudio) {
        if (!file.poolIdentity || file.poolIdentity->empty() ||
            PortableFilePath::normalize(*file.poolIdentity) == PortableFilePath::normalize(file.filePath))
            continue;
        report.notes.push_back("Pool file '" + file.name + "': the location it came from (" + *file.poolIdentity +
                               ") is not recorded in the project, only " + file.filePath);
    }
    return project;
}

}  // namespace

std::optional<std::string_view> audioTrackTemplateFor(std::string_view format) {
    if (format == "mono") return kMonoTrackTemplate;
    if (format == "stereo") return kStereoTrackTemplate;
    return std::nullopt;
}

std::vector<std::string> neededTemplates(const CPRSessionSpec& session) {
    std::vector<std::string> needed{std::string(kBaseTemplate)};
    if (tempoChanges(session.tempoPoints).size() > 1) needed.emplace_back(kTempoTemplate);
    for (const auto id : {kMonoTrackTemplate, kStereoTrackTemplate})
        if (std::any_of(session.audioTracks.begin(), session.audioTracks.end(),
                        [&](const CPRAudioTrackSpec& t) { return audioTrackTemplateFor(t.format) == id; }))
            needed.emplace_back(id);
    const std::set<std::string> media = audioTrackMedia(session);
    const std::size_t files = media.size() + session.poolOnlyAudio.size();
    if (files > 0) needed.emplace_back(kClipDeclarationTemplate);
    if (files > 1) needed.emplace_back(kClipForm2Template);
    if (std::any_of(session.midiTracks.begin(), session.midiTracks.end(), [](const CPRMidiTrackSpec& t) { return t.kind != "instr"; }))
        needed.emplace_back(CPRMidiTrackTemplates::kMidiTrackTemplateId);
    return needed;
}

TemplatePackEntry clipTemplateEntry(std::string_view id, const CPRClipBlocks::CPRClipBlockTemplate& clipTemplate,
                                    const TemplatePackOrigin& origin) {
    TemplatePackEntry entry{.id = std::string(id), .bytes = clipTemplate.bytes, .storage = TemplatePackStorage::base64,
                            .origin = origin};
    for (const auto& slot : clipTemplate.classReferences)
        entry.sites[std::string(kClassReferenceSites) + slot.className].push_back(slot.offset);
    for (auto& [name, offsets] : entry.sites) std::sort(offsets.begin(), offsets.end());
    const auto& name = clipTemplate.stretchPresetClass;
    entry.patterns[std::string(kStretchPresetPattern)] =
        std::vector<std::byte>(reinterpret_cast<const std::byte*>(name.data()), reinterpret_cast<const std::byte*>(name.data()) + name.size());
    return entry;
}

CPRClipBlocks::CPRClipBlockTemplate clipTemplateOf(const TemplatePack& pack, std::string_view id) {
    CPRClipBlocks::CPRClipBlockTemplate result{.bytes = requireTemplate(pack, id)};
    const auto* entry = TemplatePacks::find(pack, id);
    const auto n = static_cast<std::int64_t>(result.bytes.size());
    for (const auto& [list, offsets] : entry->sites) {
        if (!list.starts_with(kClassReferenceSites)) continue;
        const auto className = list.substr(kClassReferenceSites.size());
        for (const auto offset : offsets) {
            if (offset < 0 || offset + 4 > n)
                fail("template '" + std::string(id) + "' of the " + pack.name + ": site " + list + " at byte " +
                     std::to_string(offset) + " lies outside its " + std::to_string(n) + " bytes");
            result.classReferences.push_back({offset, className});
        }
    }
    std::sort(result.classReferences.begin(), result.classReferences.end(),
              [](const auto& a, const auto& b) { return a.offset < b.offset; });
    if (const auto found = entry->patterns.find(std::string(kStretchPresetPattern)); found != entry->patterns.end())
        result.stretchPresetClass.assign(reinterpret_cast<const char*>(found->second.data()), found->second.size());
    return result;
}

TemplatePackEntry audioTrackTemplateEntry(std::string_view id, const CPRAudioTracks::CPRTrackBrickTemplate& brick,
                                          const TemplatePackOrigin& origin) {
    TemplatePackEntry entry{.id = std::string(id), .bytes = brick.bytes, .storage = TemplatePackStorage::base64,
                            .origin = origin};
    for (const auto& slot : brick.classReferences)
        entry.sites[std::string(kClassReferenceSites) + slot.className].push_back(slot.offset);
    for (auto& [name, offsets] : entry.sites) std::sort(offsets.begin(), offsets.end());
    auto& inner = entry.sites[std::string(kInnerReferenceSites)];
    for (const auto& [word, declaration] : brick.innerReferences) {
        inner.push_back(word);
        inner.push_back(declaration);
    }
    entry.sites[std::string(kDeclarationSites)] = brick.declarations;
    entry.patterns[std::string(kMusicalPrefixPattern)] =
        std::vector<std::byte>(brick.musicalPrefix.begin(), brick.musicalPrefix.end());
    return entry;
}

CPRAudioTracks::CPRTrackBrickTemplate audioTrackTemplateOf(const TemplatePack& pack, std::string_view id) {
    CPRAudioTracks::CPRTrackBrickTemplate result{.bytes = requireTemplate(pack, id)};
    const auto* entry = TemplatePacks::find(pack, id);
    const auto n = static_cast<std::int64_t>(result.bytes.size());
    const auto inside = [&](const std::string& list, std::int64_t offset) {
        if (offset < 0 || offset + 4 > n)
            fail("template '" + std::string(id) + "' of the " + pack.name + ": site " + list + " at byte " +
                 std::to_string(offset) + " lies outside its " + std::to_string(n) + " bytes");
        return offset;
    };
    for (const auto& [list, offsets] : entry->sites) {
        if (list == kInnerReferenceSites) {
            if (offsets.size() % 2 != 0)
                fail("template '" + std::string(id) + "' of the " + pack.name + ": site " + list + " holds no pairs");
            for (std::size_t k = 0; k + 1 < offsets.size(); k += 2)
                result.innerReferences.emplace_back(inside(list, offsets[k]), inside(list, offsets[k + 1]));
        } else if (list.starts_with(kClassReferenceSites)) {
            for (const auto offset : offsets)
                result.classReferences.push_back({inside(list, offset), list.substr(kClassReferenceSites.size())});
        } else if (list == kDeclarationSites) {
            for (const auto offset : offsets) result.declarations.push_back(inside(list, offset));
        }
    }
    // Without its declarations a second track would declare the brick's classes again.
    if (!entry->sites.contains(std::string(kDeclarationSites)))
        fail("template '" + std::string(id) + "' of the " + pack.name + " lacks its site list " +
             std::string(kDeclarationSites) + "; harvest the pack again");
    std::sort(result.classReferences.begin(), result.classReferences.end(),
              [](const auto& a, const auto& b) { return a.offset < b.offset; });
    const auto prefix = entry->patterns.find(std::string(kMusicalPrefixPattern));
    if (prefix == entry->patterns.end() || prefix->second.size() != result.musicalPrefix.size())
        fail("template '" + std::string(id) + "' of the " + pack.name + " lacks its 12-byte pattern " +
             std::string(kMusicalPrefixPattern));
    std::copy(prefix->second.begin(), prefix->second.end(), result.musicalPrefix.begin());
    return result;
}

std::vector<CPRTempoPointSpec> tempoChanges(const std::vector<CPRTempoPointSpec>& points) {
    std::vector<CPRTempoPointSpec> changes;
    for (const auto& point : points) {
        if (!changes.empty() && !changes.back().isRamp && !point.isRamp && changes.back().bpm == point.bpm) continue;
        changes.push_back(point);
    }
    return changes;
}

std::vector<std::string> unwritableParts(const CPRSessionSpec& s) {
    std::vector<std::string> parts;
    const auto add = [&](std::size_t n, const char* what) {
        if (n > 0) parts.push_back(std::to_string(n) + " " + what);
    };
    std::size_t otherFormats = 0;
    for (const auto& track : s.audioTracks) otherFormats += !audioTrackTemplateFor(track.format).has_value();
    add(otherFormats, "audio track(s) other than mono or stereo");
    const auto instrumentTracks = static_cast<std::size_t>(std::count_if(
        s.midiTracks.begin(), s.midiTracks.end(), [](const CPRMidiTrackSpec& t) { return t.kind == "instr"; }));
    add(instrumentTracks, "instrument track(s)");
    add(s.groupTracks.size(), "group or FX track(s)");
    add(s.outputBuses.size(), "output bus(es)");
    add(s.videoTracks.size(), "video track(s)");
    add(s.poolOnlyVideoPaths.size(), "video file(s) of the Media Pool");
    if (const auto points = tempoChanges(s.tempoPoints); points.size() > 1)
        parts.push_back("tempo changes (" + std::to_string(points.size()) + " points)");
    return parts;
}

TemplatePack selectPack() { return TemplatePacks::select(kPackVariable, "cpr", embeddedDefault); }

std::vector<std::byte> requireTemplate(const TemplatePack& pack, std::string_view id) {
    const auto* entry = TemplatePacks::find(pack, id);
    const std::string hint = "; set " + std::string(kPackVariable) +
                             " to a pack harvested from a Cubase or Nuendo project (Vantrel.TemplatePack harvest --format cpr)";
    if (!entry) fail("template '" + std::string(id) + "' is not in the " + pack.name + hint);
    if (entry->unavailableReason)
        fail("template '" + std::string(id) + "' of the " + pack.name + " is unavailable: " + *entry->unavailableReason + hint);
    return entry->bytes;
}

std::vector<std::byte> baseProject(const TemplatePack& pack) {
    auto bytes = requireTemplate(pack, kBaseTemplate);
    CPRParsedArchive::requireWritableRIFF(bytes, "base project");
    try {
        (void)CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
    } catch (const CPRError& error) {
        fail("template '" + std::string(kBaseTemplate) + "' of the " + pack.name + " does not parse: " + error.what());
    }
    return bytes;
}

CPRBaseContent baseContent(std::span<const std::byte> base) {
    const auto parsed = CPRParsedArchive::parseCPRArchive(base);
    CPRBaseContent content;
    // The system outputs folder ("Input/Output Channels") holds the output device track
    // and, on it, the tempo and signature tracks: every project Cubase saves has it, an
    // empty one too, so it is no track of the project the base was cut from.
    const auto holdsSystemTracks = [&](const CPRArrangementChildSpan& child) {
        return std::any_of(parsed.indexedOwners.begin(), parsed.indexedOwners.end(), [&](const auto& entry) {
            const auto& owner = entry.second;
            return (owner.className == "MTempoTrackEvent" || owner.className == "MSignatureTrackEvent") &&
                   child.childStart <= owner.ownerStart && owner.ownerStart < child.payloadEnd;
        });
    };
    for (const auto& child : parsed.arrangementChildren) {
        if (holdsSystemTracks(child)) continue;
        std::optional<std::string> className;
        for (auto it = child.declarations.rbegin(); it != child.declarations.rend() && !className; ++it)
            if (it->isFull) className = it->className;
        if (!className && child.referenceTarget) {
            const auto declaration = parsed.classesByOffset.find(*child.referenceTarget);
            if (declaration != parsed.classesByOffset.end()) className = declaration->second.className;
        }
        // A child whose class cannot be named is counted: a base is trusted only when
        // it is known to be empty.
        if (className && (className == "MTempoTrackEvent" || className == "MSignatureTrackEvent")) continue;
        ++content.trackCount;
    }
    content.audioFileCount = parsed.ownersOfClass("AudioFile", 0, static_cast<std::int64_t>(base.size())).size();
    return content;
}

std::optional<std::string> nonEmptyBaseReason(const TemplatePack& pack) {
    const auto* entry = TemplatePacks::find(pack, kBaseTemplate);
    if (!entry || entry->unavailableReason) return std::nullopt;  // named as missing by requireTemplate
    CPRBaseContent content;
    try {
        content = baseContent(entry->bytes);
    } catch (const CPRError& error) {
        return "template '" + std::string(kBaseTemplate) + "' of the " + pack.name + " does not parse: " + error.what();
    }
    if (content.empty()) return std::nullopt;
    return "template '" + std::string(kBaseTemplate) + "' of the " + pack.name + " still holds " +
           std::to_string(content.trackCount) + " track(s) and " + std::to_string(content.audioFileCount) +
           " audio file(s) of the project it was harvested from, which would arrive in the written project; "
           "harvest the base from an empty project saved by Cubase or Nuendo";
}

std::vector<std::byte> buildProject(const TemplatePack& pack, const std::filesystem::path& outputPath,
                                    const CPRBuildInput& input) {
    (void)outputExtension(outputPath);
    return finishProject(composeSeed(pack, input), outputPath);
}

void writeProject(const TemplatePack& pack, const std::filesystem::path& outputPath, const CPRBuildInput& input) {
    const auto project = buildProject(pack, outputPath, input);
    PlatformFileIO::writeDurably(std::span<const std::byte>(project), outputPath);
}

CPRBuildResult buildSessionWithReport(const TemplatePack& pack, const std::filesystem::path& outputPath,
                                      const CPRSessionSpec& session, const std::optional<CPRCreatorIdentity>& creator) {
    const bool nuendo = outputExtension(outputPath) == ".npr";
    refuseWhatCannotBeWritten(session);
    CPRBuildResult result;
    const auto seed = composeSeed(pack, seedInput(session, creator));
    auto project = CPRProjectSettings::applySessionSettings(seed, session, nuendo);
    // Folders without a place among the audio tracks lead the list; the others go between them.
    std::vector<CPRFolderPlan> leading;
    std::vector<CPRFolderPlan> placed;
    for (const auto& folder : session.folders) (folder.orderKey ? placed : leading).push_back(folder);
    project = CPRFolderTracks::appendFolderTracks(project, leading);
    CPRPoolState pool;
    project = writeAudioTracks(std::move(project), pack, session, pool, result.report, std::move(placed));
    project = writePool(std::move(project), pack, session, pool, result.report);
    project = CPRMidiTracks::appendMidiTracks(project, pack, session.midiTracks, result.report);
    project = writeMarkers(std::move(project), session, result.report);
    result.bytes = finishProject(project, outputPath);
    return result;
}

std::vector<std::byte> buildSession(const TemplatePack& pack, const std::filesystem::path& outputPath,
                                    const CPRSessionSpec& session, const std::optional<CPRCreatorIdentity>& creator) {
    return buildSessionWithReport(pack, outputPath, session, creator).bytes;
}

void writeSession(const TemplatePack& pack, const std::filesystem::path& outputPath, const CPRSessionSpec& session,
                  const std::optional<CPRCreatorIdentity>& creator) {
    const auto project = buildSession(pack, outputPath, session, creator);
    PlatformFileIO::writeDurably(std::span<const std::byte>(project), outputPath);
}

}  // namespace CPRProjectBuilder
