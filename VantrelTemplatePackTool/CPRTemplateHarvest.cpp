#include "VantrelTemplatePackTool/CPRTemplateHarvest.h"
#include "VantrelTemplatePackTool/CPRDonorTraces.h"
#include "VantrelTemplatePackTool/CPREmptyBase.h"

#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/SHA256Digest.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergTarget/Audio/CPRAudioTracks.h"
#include "VantrelSteinbergTarget/Audio/CPRClipBlocks.h"
#include "VantrelSteinbergTarget/Audio/CPRTrackChannels.h"
#include "VantrelSteinbergTarget/Build/CPRProjectBuilder.h"
#include "VantrelSteinbergTarget/Groups/CPRGroupTrackTemplates.h"
#include "VantrelSteinbergTarget/MIDI/CPRMidiProjectSetup.h"
#include "VantrelSteinbergTarget/MIDI/CPRMidiTrackTemplates.h"
#include "VantrelSteinbergTarget/Seed/CPRSeedComposition.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace CPRTemplateHarvest {
namespace {

[[noreturn]] void refuse(const std::filesystem::path& path, const std::string& reason) {
    throw CPRHarvestError(path.filename().string() + ": " + reason);
}

// One project given to the harvest, as read.
struct Project {
    std::filesystem::path path;
    std::vector<std::byte> bytes;
    std::string sha256;  // the projects' canonical order
    CPRProjectModel model;
};

Project load(const std::filesystem::path& path) {
    Project p{.path = path};
    try {
        p.bytes = PlatformFileIO::readFile(path);
    } catch (const VantrelError& error) {
        refuse(path, std::string("cannot be read: ") + error.what());
    }
    if (p.bytes.size() >= 4 && std::string_view(reinterpret_cast<const char*>(p.bytes.data()), 4) == "RIF2")
        refuse(path, "a RIF2 project (native Nuendo) has another schema; the writer writes RIFF projects only");
    try {
        p.model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(p.bytes));
    } catch (const CPRError& error) {
        refuse(path, std::string("our reader refuses it: ") + error.what());
    }
    p.sha256 = SHA256Digest::hex(p.bytes);
    return p;
}

// What the base no longer holds of the computer and session it was saved on.
std::string tracesNote(const CPRDonorTraces::CPRDonorTracesRemoved& traces) {
    std::vector<std::string> parts;
    if (traces.computerIdentityReset) parts.emplace_back("the computer's identity");
    const auto counted = [&](std::size_t n, const char* what) {
        if (n > 0) parts.push_back(std::to_string(n) + " " + what);
    };
    counted(traces.focusPathsCleared, "Quick Controls focus path(s)");
    counted(traces.instrumentSlotsRemoved, "instrument rack slot(s)");
    counted(traces.portsRemoved, "device port(s)");
    counted(traces.connectionsCleared, "bus connection list(s)");
    counted(traces.inputBusesRenamed, "input bus name(s) given after a device");
    counted(traces.insertsRemoved, "insert plug-in(s) of its buses");
    counted(traces.windowsRemoved, "plug-in or device window(s)");
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return text.empty() ? std::string() : "; of the computer and session it was saved on, " + text + " went too";
}

TemplatePackEntry baseEntry(std::vector<std::byte> bytes, const Project& from, std::string note) {
    TemplatePackEntry entry{.id = std::string(CPRProjectBuilder::kBaseTemplate), .bytes = std::move(bytes),
                            .storage = TemplatePackStorage::zlibBase64,
                            .origin = {.session = from.path.filename().string(), .offset = 0, .note = std::move(note)}};
    entry.sites[std::string(kIdentitySites)] = identityValueOffsets(entry.bytes);
    return entry;
}

// The base: the first project, in canonical order, that the writer builds from, as
// saved when it holds no track, else with its tracks taken out. Throws
// CPRHarvestError naming each project passed over and why when none serves.
TemplatePackEntry chooseBase(const std::vector<Project>& projects) {
    std::string passedOver;
    for (const auto& p : projects) {
        const auto name = p.path.filename().string();
        std::string note;
        std::vector<std::byte> base;
        try {
            if (CPRProjectBuilder::baseContent(p.bytes).empty()) {
                CPRDonorTraces::CPRDonorTracesRemoved traces;
                base = CPRDonorTraces::removeDonorTraces(p.bytes, traces);
                CPRStructuralValidator::requireValidProject(base);
                note = "the project as saved: it holds no track" + tracesNote(traces);
            } else {
                CPREmptyBase::CPRStripSummary summary;
                base = CPREmptyBase::stripToEmptyProject(p.bytes, &summary);
                note = "the project with its " + std::to_string(summary.tracksRemoved) + " track(s) and " +
                       std::to_string(summary.poolEntriesRemoved) + " pool entr" +
                       (summary.poolEntriesRemoved == 1 ? "y" : "ies") + " taken out" + tracesNote(summary.traces);
            }
            TemplatePack trial{.target = "cpr", .templates = {baseEntry(base, p, note)}, .name = "base of " + name};
            (void)CPRProjectBuilder::buildProject(trial, "/harvest check/Check.cpr");
            if (!passedOver.empty()) note += "; passed over before it: " + passedOver;
            return baseEntry(std::move(base), p, std::move(note));
        } catch (const CPRError& error) {
            passedOver += (passedOver.empty() ? "" : "; ") + name + " (" + error.what() + ")";
        }
    }
    throw CPRHarvestError("no project the writer can build from as the base, with or without its tracks: " + passedOver);
}

}  // namespace

std::vector<std::int64_t> identityValueOffsets(std::span<const std::byte> bytes) {
    static constexpr std::string_view kKey("RuntimeID\0\0\1", 12);
    const std::span<const std::byte> key(reinterpret_cast<const std::byte*>(kKey.data()), kKey.size());
    std::map<std::int64_t, std::vector<std::int64_t>> byValue;
    const auto n = static_cast<std::int64_t>(bytes.size());
    for (auto p = findBytes(bytes, key, 0, n); p >= 0 && p + 20 <= n; p = findBytes(bytes, key, p + 1, n))
        byValue[static_cast<std::int64_t>(readUInt64BE(bytes, p + 12))].push_back(p + 12);
    std::vector<std::int64_t> result;
    for (const auto& [value, positions] : byValue)
        if (positions.size() == 1) result.push_back(positions.front());
    std::sort(result.begin(), result.end());
    return result;
}

// The clip blocks of the first clip events that give them: the event declaring the clip
// classes, and one holding its own clip with the classes named by reference (a reuse
// event, whose clip is elsewhere, gives none). An event the clip writers cannot use is
// passed over for the next one.
std::vector<TemplatePackEntry> clipTemplateEntries(std::span<const std::filesystem::path> projects,
                                                   const std::vector<std::vector<std::byte>>& contents) {
    std::optional<TemplatePackEntry> declaration, form2;
    for (std::size_t i = 0; i < projects.size() && i < contents.size() && !(declaration && form2); ++i) {
        const std::span<const std::byte> bytes(contents[i]);
        const auto parsed = CPRParsedArchive::parseCPRArchive(bytes);
        const auto origin = parsed.geometry.archiveBase;
        for (const auto& owner : parsed.ownersOfClass("MAudioEvent", 0, static_cast<std::int64_t>(bytes.size()))) {
            auto& slot = owner.declaredInline ? declaration : form2;
            if (slot || owner.bodySize < 30) continue;
            // A reuse event names its clip by a plain word at body + 26.
            if (!owner.declaredInline && (readUInt32BE(bytes, owner.bodyStart + 26) & 0x80000000u) == 0) continue;
            const auto start = owner.bodyStart - (owner.declaredInline ? 26 : 8);
            try {
                const auto clipTemplate = CPRClipBlocks::harvestClipBlock(bytes, start, owner.bodyStart + owner.bodySize, origin);
                slot = CPRProjectBuilder::clipTemplateEntry(
                    owner.declaredInline ? CPRProjectBuilder::kClipDeclarationTemplate : CPRProjectBuilder::kClipForm2Template,
                    clipTemplate, {.session = projects[i].filename().string(), .offset = start});
            } catch (const CPRError&) {
                continue;
            }
        }
    }
    std::vector<TemplatePackEntry> entries;
    if (declaration) entries.push_back(std::move(*declaration));
    if (form2) entries.push_back(std::move(*form2));
    return entries;
}

namespace {

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts) text += (text.empty() ? "" : "; ") + part;
    return text;
}

// The brick of the first audio track our reader reads in `format` that serves as a brick
// (no events, musical timebase), cut after its channel is rewritten by `rewrite` in a
// copy of the project; `describe` words the origin's note from the track's name and the
// edits made. With `eventsTakenOut` only a track that holds events and whose fader is at
// unity is taken, in a copy of the project without them (what they declare that the track uses later declared again),
// and its brick then passes the same checks. A track whose channel cannot be rewritten
// is passed over for the next.
std::optional<TemplatePackEntry> trackEntry(std::span<const std::byte> bytes, const CPRProjectModel& model,
                                            std::string_view format, std::string_view id,
                                            const CPRTrackChannels::CPRChannelRewrite& rewrite, std::string_view source,
                                            const std::function<std::string(const std::string&, const std::string&)>& describe,
                                            bool eventsTakenOut) {
    const auto parsed = CPRParsedArchive::parseCPRArchive(bytes);
    // The audio tracks our reader reads in that format, by where their objects start.
    std::map<std::int64_t, std::string> tracksOfFormat;
    for (const auto& track : model.tracks) {
        if (track.kind != "Audio" || track.channelFormat != format) continue;
        // The writer keeps the brick's fader: a track someone mixed (its events played at
        // another level) would make every written track louder or softer, so only one at
        // unity serves. A track saved without events has the fader a new track gets.
        if (eventsTakenOut && !(track.hasVolume && std::abs(track.volume) < 1e-3)) continue;
        tracksOfFormat.emplace(track.headerStart, track.name);
    }
    for (const auto& child : parsed.arrangementChildren) {
        // MIDI and instrument tracks share the audio track's event-list layout, so the
        // brick cut would take them too; only an audio track of the format serves.
        const auto track = tracksOfFormat.find(child.childStart);
        if (track == tracksOfFormat.end()) continue;
        try {
            std::vector<std::byte> withoutEvents;
            std::span<const std::byte> from = bytes;
            auto span = child;
            std::string taken;
            if (eventsTakenOut) {
                CPREmptyBase::CPRStripSummary summary;
                withoutEvents = CPREmptyBase::stripTrackEvents(bytes, child.childStart, child.payloadEnd, &summary);
                if (summary.eventsRemoved == 0) continue;  // a track without events was looked at before
                from = withoutEvents;
                const auto stripped = CPRParsedArchive::parseCPRArchive(from);
                const auto same = std::find_if(stripped.arrangementChildren.begin(), stripped.arrangementChildren.end(),
                                               [&](const auto& s) { return s.childStart == child.childStart; });
                if (same == stripped.arrangementChildren.end()) continue;
                span = *same;
                taken = "its " + std::to_string(summary.eventsRemoved) + " event(s) taken out";
                if (summary.classesDeclaredAgain > 0)
                    taken += " (" + std::to_string(summary.classesDeclaredAgain) + " class(es) declared again where it or a later track uses them)";
            }
            const auto origin = CPRParsedArchive::parseCPRArchive(from).geometry.archiveBase;
            (void)CPRAudioTracks::harvestAudioTrackBrick(from, span.childStart, span.payloadEnd, origin);
            const auto rewritten = CPRTrackChannels::rewriteTrackChannel(from, span.childStart, span.payloadEnd, rewrite);
            const std::span<const std::byte> edited(rewritten.project);
            const auto reparsed = CPRParsedArchive::parseCPRArchive(edited);
            const auto same = std::find_if(reparsed.arrangementChildren.begin(), reparsed.arrangementChildren.end(),
                                           [&](const auto& s) { return s.childStart == span.childStart; });
            if (same == reparsed.arrangementChildren.end()) continue;
            const auto brick = CPRAudioTracks::harvestAudioTrackBrick(edited, same->childStart, same->payloadEnd,
                                                                      reparsed.geometry.archiveBase);
            TemplatePackOrigin where{.session = std::string(source), .offset = child.childStart};
            if (!rewritten.edits.empty()) where.note = describe(track->second, joined(rewritten.edits));
            if (!taken.empty())
                where.note = where.note.empty() ? "the track '" + track->second + "' with " + taken : where.note + "; " + taken;
            return CPRProjectBuilder::audioTrackTemplateEntry(id, brick, where);
        } catch (const CPRError&) {
            continue;  // holds events, is on the linear timebase, or its channel is not as expected
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<TemplatePackEntry> audioTrackEntry(std::span<const std::byte> bytes, const CPRProjectModel& model,
                                                std::string_view format, std::string_view source, bool eventsTakenOut) {
    const auto id = CPRProjectBuilder::audioTrackTemplateFor(format);
    if (!id) return std::nullopt;
    return trackEntry(bytes, model, format, *id, {.toStereo = false, .removeInserts = true}, source,
                      [](const std::string& name, const std::string& edits) {
                          return "the track '" + name + "' as saved, its channel's " + edits;
                      },
                      eventsTakenOut);
}

std::optional<TemplatePackEntry> derivedStereoTrackEntry(std::span<const std::byte> bytes, const CPRProjectModel& model,
                                                        std::string_view source, bool eventsTakenOut) {
    return trackEntry(bytes, model, "mono", CPRProjectBuilder::kStereoTrackTemplate,
                      {.toStereo = true, .removeInserts = true}, source,
                      [](const std::string& name, const std::string& edits) {
                          return "derived from the mono track '" + name +
                                 "' by the fields a mono and a stereo audio track of one saved project differ in: " + edits;
                      },
                      eventsTakenOut);
}

TemplatePack harvest(std::span<const std::filesystem::path> given, std::string date) {
    if (given.empty()) throw CPRHarvestError("no project to harvest from");
    // Every template is taken from the first project that gives it in the order of
    // the files' SHA-256, so that the pack does not depend on the order they are given in.
    std::vector<Project> loaded;
    for (const auto& path : given) loaded.push_back(load(path));
    std::sort(loaded.begin(), loaded.end(), [](const Project& a, const Project& b) { return a.sha256 < b.sha256; });
    std::vector<std::filesystem::path> projects;
    for (const auto& p : loaded) projects.push_back(p.path);
    TemplatePack pack;
    pack.target = "cpr";
    pack.provenance = {.sources = {}, .harvester = std::string(kHarvester), .date = std::move(date)};
    // The base decides the version: the templates of another version carry other class
    // revisions, so such a project is refused, naming both versions.
    auto baseTemplate = chooseBase(loaded);
    const auto& baseProject = *std::find_if(loaded.begin(), loaded.end(), [&](const Project& p) {
        return p.path.filename().string() == baseTemplate.origin.session;
    });
    pack.profile = {.product = baseProject.model.creator, .version = baseProject.model.creatorVersion, .platform = ""};
    std::vector<std::vector<std::byte>> contents;
    std::optional<TemplatePackEntry> midiTrack;
    std::optional<TemplatePackEntry> instrumentTrack;
    std::optional<TemplatePackEntry> midiSetup;
    std::map<std::string, TemplatePackEntry> trackBricks;  // by channel format
    std::optional<TemplatePackEntry> tempoTrailer;
    std::optional<TemplatePackEntry> tempoRamp;
    std::map<std::string, TemplatePackEntry> groupBricks;  // by template id: the first group or FX track of each
    for (auto& project : loaded) {
        const auto& path = project.path;
        const auto& bytes = project.bytes;
        const auto& model = project.model;
        const TemplatePackProfile profile{.product = model.creator, .version = model.creatorVersion, .platform = ""};
        if (!(profile == pack.profile))
            refuse(path, "saved by " + profile.product + " " + profile.version + ", the base (" + baseTemplate.origin.session +
                             ") by " + pack.profile.product + " " + pack.profile.version +
                             "; one pack holds the templates of one version (their class revisions differ)");
        pack.provenance.sources.push_back({.name = path.filename().string(), .sha256 = project.sha256});
        // The MIDI track template comes from the first project whose MIDI track serves
        // (one without parts); a project without one adds nothing.
        if (!midiTrack && std::any_of(model.tracks.begin(), model.tracks.end(), [](const auto& t) { return t.kind == "MIDI"; })) {
            try {
                midiTrack = CPRMidiTrackTemplates::toPackEntry(CPRMidiTrackTemplates::harvestMidiTrack(bytes),
                                                               path.filename().string());
            } catch (const CPRError&) {
                // Its MIDI track does not serve as a template (it holds parts); a later project may.
            }
        }
        // Likewise the instrument track template (an instrument track without parts).
        if (!instrumentTrack &&
            std::any_of(model.tracks.begin(), model.tracks.end(), [](const auto& t) { return t.kind == "Instrument"; })) {
            try {
                instrumentTrack = CPRMidiTrackTemplates::toPackEntry(CPRMidiTrackTemplates::harvestInstrumentTrack(bytes),
                                                                     path.filename().string());
            } catch (const CPRError&) {
                // Its instrument track does not serve as a template; a later project may.
            }
        }
        // The MIDI set-up records come from the first project that holds them all.
        if (!midiSetup) {
            try {
                midiSetup = CPRMidiProjectSetup::toPackEntry(CPRMidiProjectSetup::harvestMidiSetup(bytes),
                                                             path.filename().string());
            } catch (const CPRError&) {
                // Saved without them (an empty project, or an edition without MIDI set-up).
            }
        }
        // The tempo track event's blocks come from the first project whose tempo track
        // holds them (several points; a ramp).
        if (!tempoTrailer || !tempoRamp) {
            try {
                const auto found = CPRSeedComposition::tempoBlocksOf(bytes);
                const auto entryOf = [&](std::string_view id, const std::vector<std::byte>& block, std::int64_t at) {
                    return TemplatePackEntry{.id = std::string(id), .bytes = block, .storage = TemplatePackStorage::hex,
                                             .origin = {.session = path.filename().string(), .offset = at}};
                };
                if (!tempoTrailer && found.trailerAt >= 0)
                    tempoTrailer = entryOf(CPRProjectBuilder::kTempoTemplate, found.blocks.trailer, found.trailerAt);
                if (!tempoRamp && found.rampAt >= 0)
                    tempoRamp = entryOf(CPRProjectBuilder::kTempoRampTemplate, found.blocks.ramp, found.rampAt);
            } catch (const CPRError&) {
                // A tempo track without the track-variation core holds neither block.
            }
        }
        for (const auto& track : model.tracks) {
            if (track.kind != "Group" && track.kind != "FXChannel") continue;
            try {
                const auto brick = CPRGroupTracks::harvestGroupTrackBrick(bytes, track.objectStart - 8, track.objectEnd);
                const auto id = CPRGroupTrackTemplates::templateId(brick.kind, brick.format);
                if (!groupBricks.contains(id))
                    groupBricks.emplace(id, CPRGroupTrackTemplates::toPackEntry(
                                                brick, {.session = path.filename().string(), .offset = track.objectStart - 8}));
            } catch (const CPRError&) {
                // A channel that declares its own classes does not serve as a brick; a later project's may.
            }
        }
        // Every channel format's brick comes from the first track saved in that format.
        for (const auto format : CPRProjectBuilder::audioTrackFormats())
            if (!trackBricks.contains(std::string(format)))
                if (auto brick = audioTrackEntry(bytes, model, format, path.filename().string()))
                    trackBricks.emplace(std::string(format), std::move(*brick));
        contents.push_back(bytes);
    }
    // A format no project offers a track without events of comes from the first track
    // of it that holds events, with them taken out; a track without events is preferred
    // wherever it lies among the files, so this looks only once all were seen.
    for (std::size_t k = 0; k < loaded.size(); ++k)
        for (const auto format : CPRProjectBuilder::audioTrackFormats())
            if (!trackBricks.contains(std::string(format)))
                if (auto brick = audioTrackEntry(loaded[k].bytes, loaded[k].model, format, projects[k].filename().string(), true))
                    trackBricks.emplace(std::string(format), std::move(*brick));
    // No project holds a stereo audio track that serves: the first mono one that does is
    // made stereo (its origin's note says how), one without events first.
    for (const bool eventsTakenOut : {false, true})
        for (std::size_t k = 0; k < loaded.size() && !trackBricks.contains("stereo"); ++k)
            if (auto brick = derivedStereoTrackEntry(loaded[k].bytes, loaded[k].model, projects[k].filename().string(),
                                                     eventsTakenOut))
                trackBricks.emplace("stereo", std::move(*brick));
    pack.templates.push_back(std::move(baseTemplate));
    for (auto& clipEntry : clipTemplateEntries(projects, contents)) pack.templates.push_back(std::move(clipEntry));
    if (midiTrack) pack.templates.push_back(std::move(*midiTrack));
    if (instrumentTrack) pack.templates.push_back(std::move(*instrumentTrack));
    if (midiSetup) pack.templates.push_back(std::move(*midiSetup));
    if (tempoTrailer) pack.templates.push_back(std::move(*tempoTrailer));
    if (tempoRamp) pack.templates.push_back(std::move(*tempoRamp));
    for (const auto format : CPRProjectBuilder::audioTrackFormats())
        if (const auto brick = trackBricks.find(std::string(format)); brick != trackBricks.end())
            pack.templates.push_back(std::move(brick->second));
    for (auto& [id, brick] : groupBricks) pack.templates.push_back(std::move(brick));
    pack.name = "pack harvested from " + pack.templates.front().origin.session;
    // The pack must build: the writer's own steps and structural check, at a scratch path.
    try {
        (void)CPRProjectBuilder::buildProject(pack, "/harvest check/Check.cpr");
    } catch (const CPRError& error) {
        refuse(baseProject.path, std::string("the writer cannot build from it: ") + error.what());
    }
    return pack;
}

}  // namespace CPRTemplateHarvest
