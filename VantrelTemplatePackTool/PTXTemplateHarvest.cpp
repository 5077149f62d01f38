#include "VantrelTemplatePackTool/PTXTemplateHarvest.h"
#include "VantrelTemplatePackTool/PTXInsertHarvest.h"
#include "VantrelTemplatePackTool/PTXPoolHarvest.h"
#include "VantrelTemplatePackTool/PTXSendHarvest.h"
#include "VantrelTemplatePackTool/PTXTrackHarvest.h"
#include "VantrelTemplatePackTool/PTXVideoHarvest.h"

#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/SHA256Digest.h"
#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXRead/PTXBlockLocator.h"
#include "VantrelPTXRead/PTXMarkerReader.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"
#include "VantrelPTXWrite/Pool/PTXPoolWriter.h"
#include "VantrelPTXWrite/Session/PTXMarkerWriter.h"
#include "VantrelPTXWrite/Session/PTXSessionBuilder.h"
#include "VantrelPTXWrite/Templates/PTXSessionTemplate.h"
#include "VantrelPTXWrite/Templates/PTXTemplateCatalog.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"

#include <algorithm>
#include <map>
#include <optional>
#include <variant>

namespace PTXTemplateHarvest {

namespace {

struct Donor {
    std::filesystem::path path;
    std::string name;
    std::string sha256;            // of the file as stored: the donors' canonical order
    std::vector<std::byte> plain;  // de-scrambled
    std::optional<std::size_t> trackCount;
    std::size_t poolFileCount = 0;  // audio files of the pool
    TemplatePackProfile profile;
    std::int64_t sampleRate = 0;
    std::optional<int> bitDepth;
    std::optional<std::string> frameRate;
    double tempo = 120.0;
    std::optional<std::string> meter;
    std::vector<PTXReader::BlockHeader> markerRows;
    PTXTrackHarvest::Collected tracks;
    PTXSendHarvest::Collected sends;
};

[[noreturn]] void refuse(const Donor& d, const std::string& why) {
    throw PTXHarvestError("Session " + d.name + " cannot be used: " + why);
}

Donor load(const std::filesystem::path& path) {
    Donor d{.path = path, .name = path.filename().string()};
    std::vector<std::byte> stored;
    try {
        stored = PlatformFileIO::readFile(path);
    } catch (const VantrelError& e) {
        refuse(d, e.what());
    }
    d.sha256 = SHA256Digest::hex(stored);
    PTXReader reader(path);
    try {
        reader.loadBytes(std::move(stored));
    } catch (const VantrelError& e) {
        refuse(d, e.what());
    }
    d.plain.assign(reader.sessionBytes().begin(), reader.sessionBytes().end());
    if (!reader.creatorVersion()) refuse(d, "it has no creator record naming the Pro Tools version");
    d.profile = {.product = reader.creatorProduct().value_or(""),
                 .version = *reader.creatorVersion(),
                 .platform = reader.creatorPlatform().value_or("")};
    try {
        PTXRegistryAudit::requireClean(d.plain, "registry audit");
    } catch (const VantrelError& e) {
        refuse(d, e.what());
    }
    if (const auto rows = PTXBlockLocator::readTrackRegistry(reader)) d.trackCount = rows->size();
    if (const auto pool = PTXBlockLocator::readAudioPoolDescriptors(reader)) d.poolFileCount = pool->descriptors.size();
    if (const auto markers = PTXBlockLocator::readMarkerRows(reader)) d.markerRows = *markers;
    PTXTrackHarvest::collect(reader, d.name, d.tracks);
    PTXSendHarvest::collect(reader, d.name, d.sends);
    PTXVideoHarvest::collect(reader, d.name, d.tracks);
    d.sampleRate = reader.sampleRate();
    d.bitDepth = reader.bitDepth();
    d.frameRate = reader.timecodeRateName();
    d.tempo = reader.sessionTempo();
    if (const auto meters = PTXMarkerReader::readMeterMap(reader); !meters.empty())
        d.meter = std::to_string(meters.front().numerator) + "/" + std::to_string(meters.front().denominator);
    return d;
}

std::string where(const TemplatePackOrigin& origin) {
    return origin.session + (origin.offset ? " at byte " + std::to_string(*origin.offset) : std::string());
}

// The first reason a pack's templates fail the writer's shape checks, or nothing.
std::optional<std::string> shapeFault(TemplatePack trial) {
    PTXTemplatePack::applyShapeChecks(trial);
    for (const auto& t : trial.templates)
        if (t.unavailableReason) return *t.unavailableReason;
    return std::nullopt;
}

// The pack of one empty-session candidate: the session whole, with its sites,
// shape facts and settings. Nothing, with the reason, when its sites cannot be found.
std::optional<TemplatePackEntry> sessionTemplate(const Donor& d, std::string& why) {
    PTXSessionTemplateSites sites;
    try {
        sites = PTXSessionTemplate::findSites(d.plain);
    } catch (const BuildFailure& e) {
        if (e.code != BuildFailure::Code::build) throw;
        why = e.what();
        return std::nullopt;
    }
    return TemplatePackEntry{.id = std::string(PTXTemplateCatalog::kSessionEmpty),
                             .bytes = d.plain,
                             .storage = TemplatePackStorage::base64,
                             .sites = {{"anchorSites", sites.anchorSites},
                                       {"ownerSites", sites.ownerSites},
                                       {"fadeSites", sites.fadeSites}},
                             .patterns = {{"fadeSignature", sites.fadeSignature}},
                             .origin = {.session = d.name, .offset = 0, .note = "the whole empty session"}};
}

std::map<std::string, TemplatePackValue> sessionValues(const Donor& d);

// The empty session of a donor as the build would start from it, or the reason
// the build would refuse it (its sites, the shape checks, the settings layout
// and timeline sites the builder reads).
std::variant<TemplatePack, std::string> emptySessionTrial(const Donor& d) {
    std::string why;
    auto entry = sessionTemplate(d, why);
    if (!entry) return why;
    TemplatePack trial{.target = "ptx",
                       .profile = d.profile,
                       .sessionValues = sessionValues(d),
                       .shapeFacts = PTXSessionTemplate::shapeFacts(d.plain),
                       .templates = {std::move(*entry)},
                       .name = "harvested pack"};
    PTXTemplatePack::applyShapeChecks(trial);
    if (const auto& reason = trial.templates.front().unavailableReason) return *reason;
    if (auto fault = PTXSessionBuilder::emptyTemplateFault(trial)) return *fault;
    return trial;
}

// The pool's blocks (its volumes, the metadata owner and the audio-region owner):
// the first file of an empty pool is made from those of a session that holds one
// file, never from the empty blocks of a session without files.
constexpr std::uint16_t kPoolPath = 0x0f3d;
constexpr std::uint16_t kPoolMetadata = 0x1004;
constexpr std::uint16_t kPoolRegions = 0x262a;
constexpr std::uint16_t kPoolBlocks[] = {kPoolPath, kPoolMetadata, kPoolRegions};

bool isPoolBlock(std::uint16_t type) { return std::find(std::begin(kPoolBlocks), std::end(kPoolBlocks), type) != std::end(kPoolBlocks); }

// The top-level blocks of a family's content types, one template each; `pool`
// says whether the pool's blocks are taken (only they) or left out.
enum class PoolBlocks { leftOut, only, taken };

std::vector<TemplatePackEntry> familyBlocks(const Donor& d, const std::vector<std::uint16_t>& types,
                                            std::string (*idOf)(int), PoolBlocks pool = PoolBlocks::taken) {
    std::vector<TemplatePackEntry> out;
    const auto index = PTXStructureIndex::build(d.plain, PTXStructureIndex::rootOffset);
    for (std::size_t i = 0; i < types.size(); ++i) {
        if ((pool == PoolBlocks::leftOut && isPoolBlock(types[i])) || (pool == PoolBlocks::only && !isPoolBlock(types[i])))
            continue;
        const auto entry = PTXStructureIndex::uniqueEntry(index.entries, types[i]);
        if (!entry) continue;
        const auto first = d.plain.begin() + entry->offset;
        out.push_back({.id = idOf(static_cast<int>(i)),
                       .bytes = {first, d.plain.begin() + entry->end},
                       .storage = TemplatePackStorage::base64,
                       .origin = {.session = d.name, .offset = entry->offset, .contentType = types[i]}});
    }
    return out;
}

// The first marker row of the donors that the marker writer takes as its donor
// row; the choice says why the rows before it were passed over.
std::optional<TemplatePackEntry> markerRowTemplate(const std::vector<Donor>& donors, PTXHarvestChoice& choice,
                                                   std::vector<std::string>& notes) {
    for (const auto& d : donors)
        for (const auto& row : d.markerRows) {
            const std::vector<std::byte> bytes(d.plain.begin() + row.offset, d.plain.begin() + row.end);
            try {
                PTXMarkerWriter::parseMarkerRowDonor(bytes, "harvested pack");
            } catch (const VantrelError& e) {
                choice.passedOver.push_back(d.name + " at byte " + std::to_string(row.offset) + ": " + e.what());
                notes.push_back("The marker row at byte " + std::to_string(row.offset) + " of " + d.name +
                                " is not taken: " + e.what());
                continue;
            }
            return TemplatePackEntry{.id = std::string(PTXTemplateCatalog::kMarkerRow),
                                     .bytes = bytes,
                                     .storage = TemplatePackStorage::base64,
                                     .origin = {.session = d.name, .offset = row.offset, .contentType = row.contentType,
                                                .note = "a point marker row"}};
        }
    return std::nullopt;
}

std::map<std::string, TemplatePackValue> sessionValues(const Donor& d) {
    std::map<std::string, TemplatePackValue> v;
    v["sampleRate"] = d.sampleRate;
    if (d.bitDepth) v["bitDepth"] = std::int64_t{*d.bitDepth};
    if (d.frameRate) v["frameRate"] = *d.frameRate;
    v["tempo"] = d.tempo;
    if (d.meter) v["meter"] = *d.meter;
    v["keyByte"] = std::int64_t{std::to_integer<std::uint8_t>(d.plain[19])};
    return v;
}

// Counted texts (u32 length 1-255, printable ASCII or UTF-8) back to back from `at`.
std::vector<std::pair<std::int64_t, std::string>> countedTextsAt(std::span<const std::byte> b, std::int64_t at) {
    std::vector<std::pair<std::int64_t, std::string>> texts;
    while (at + 4 <= static_cast<std::int64_t>(b.size())) {
        std::uint32_t n = 0;
        for (int i = 3; i >= 0; --i) n = n << 8 | std::to_integer<std::uint8_t>(b[static_cast<std::size_t>(at + i)]);
        if (n < 1 || n > 255 || at + 4 + std::int64_t{n} > static_cast<std::int64_t>(b.size())) break;
        std::string text;
        for (std::uint32_t i = 0; i < n; ++i) {
            const auto c = std::to_integer<unsigned char>(b[static_cast<std::size_t>(at + 4 + i)]);
            if (c < 0x20 || c == 0x7F) return texts;
            text.push_back(static_cast<char>(c));
        }
        texts.emplace_back(at, std::move(text));
        at += 4 + n;
    }
    return texts;
}

}  // namespace

std::vector<PTXPersonalString> personalStrings(const TemplatePack& pack) {
    std::vector<PTXPersonalString> out;
    for (const auto& t : pack.templates) {
        const std::span<const std::byte> b = t.bytes;
        for (std::int64_t at = 0; at + 4 <= static_cast<std::int64_t>(b.size()); ++at) {
            // A run of counted texts through a "Users" folder: a path into a user's home.
            const auto texts = countedTextsAt(b, at);
            if (texts.size() < 2 ||
                std::none_of(texts.begin(), texts.end() - 1, [](const auto& x) { return x.second == "Users"; }))
                continue;
            std::string path;
            for (const auto& [pos, text] : texts) path += (path.empty() ? "" : "/") + text;
            out.push_back({.templateId = t.id, .offset = at, .text = path});
            const auto& last = texts.back();
            at = last.first + 4 + static_cast<std::int64_t>(last.second.size()) - 1;
        }
    }
    return out;
}

namespace {

// The file that stands in for the pool's first file when a pool candidate is tried.
PTXPoolFileEntry trialPoolFile() {
    return {.info = {.fileName = "Trial.wav", .frameCount = 48000, .sampleRate = 48000, .channels = 1, .bitDepth = 24},
            .displayName = "Trial"};
}

// The pool candidate's blocks as the pool writer takes them, or the reason it refuses them.
std::optional<std::string> poolFault(const std::vector<TemplatePackEntry>& blocks, const TemplatePack* base) {
    TemplatePack trial{.target = "ptx", .templates = blocks, .name = "harvested pack"};
    if (base) {
        trial.shapeFacts = base->shapeFacts;
        trial.profile = base->profile;
    }
    if (auto reason = shapeFault(trial)) return reason;
    try {
        const auto file = trialPoolFile();
        const auto entry = [&](std::uint16_t type) -> const TemplatePackEntry& {
            return *std::find_if(blocks.begin(), blocks.end(), [&](const auto& t) { return t.origin.contentType == type; });
        };
        (void)PTXPoolWriter::adaptMetadataTemplate(entry(kPoolMetadata).bytes, file);
        (void)PTXPoolWriter::adaptRegionTemplate(entry(kPoolRegions).bytes, file);
        if (base) {
            trial.templates.push_back(*TemplatePacks::find(*base, PTXTemplateCatalog::kSessionEmpty));
            (void)PTXPoolWriter::expandBaseTemplates(trial.templates.back().bytes, trial, file);
        }
    } catch (const VantrelError& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

// The pool blocks of a donor: its own when its pool holds one file, else those
// made for the first file of its larger pool.
std::variant<std::vector<TemplatePackEntry>, std::string> poolBlocks(const Donor& d) {
    auto blocks = familyBlocks(d, PTXTemplateCatalog::baseContentTypes(), PTXTemplateCatalog::baseId, PoolBlocks::only);
    if (blocks.size() != std::size(kPoolBlocks)) return std::string("its pool blocks are not each one top-level block");
    if (d.poolFileCount == 1) return blocks;
    auto& metadata = *std::find_if(blocks.begin(), blocks.end(), [](const auto& t) { return t.origin.contentType == kPoolMetadata; });
    auto& regions = *std::find_if(blocks.begin(), blocks.end(), [](const auto& t) { return t.origin.contentType == kPoolRegions; });
    try {
        auto first = PTXPoolHarvest::firstFileOfPool(metadata.bytes, *metadata.origin.offset, regions.bytes, *regions.origin.offset);
        const auto note = "made for the first file (" + first.fileName + ") of a pool of " +
                          std::to_string(d.poolFileCount) + " files";
        metadata.bytes = std::move(first.metadata);
        metadata.origin.note = note;
        regions.bytes = std::move(first.regions);
        regions.origin.note = note;
    } catch (const PTXHarvestError& e) {
        return std::string(e.what());
    }
    return blocks;
}

// The donors in the order their candidates are tried: by the SHA-256 of the
// file, so that the pack is the same whatever the order the sessions are given in.
void sortCanonically(std::vector<Donor>& donors) {
    std::sort(donors.begin(), donors.end(), [](const Donor& a, const Donor& b) {
        return a.sha256 != b.sha256 ? a.sha256 < b.sha256 : a.name < b.name;
    });
}

// The profile of the pack: that of the first empty session the build takes, else
// the one most donors share (the first in canonical order among equals).
TemplatePackProfile referenceProfile(const std::vector<Donor>& all, std::string& referenceName) {
    for (const auto& d : all)
        if (d.trackCount == 0 && std::holds_alternative<TemplatePack>(emptySessionTrial(d))) {
            referenceName = d.name;
            return d.profile;
        }
    const Donor* best = &all.front();
    std::size_t bestCount = 0;
    for (const auto& d : all) {
        const auto n = static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const Donor& x) { return x.profile == d.profile; }));
        if (n > bestCount) best = &d, bestCount = n;
    }
    referenceName = best->name;
    return best->profile;
}

void addChosen(PTXHarvest& out, const TemplatePackEntry& entry, const PTXHarvestChoice& how) {
    auto choice = how;
    choice.templateId = entry.id;
    choice.origin = entry.origin;
    out.choices.push_back(std::move(choice));
    out.pack.templates.push_back(entry);
}

// The empty session: the first candidate the build takes.
void chooseEmptySession(PTXHarvest& out, const std::vector<Donor>& donors) {
    PTXHarvestChoice choice;
    for (const auto& d : donors) {
        if (d.trackCount != 0) continue;
        auto trial = emptySessionTrial(d);
        if (auto* why = std::get_if<std::string>(&trial)) {
            choice.passedOver.push_back(d.name + ": " + *why);
            continue;
        }
        auto& pack = std::get<TemplatePack>(trial);
        out.pack.sessionValues = pack.sessionValues;
        out.pack.shapeFacts = pack.shapeFacts;
        addChosen(out, pack.templates.front(), choice);
        return;
    }
    out.notes.push_back(donors.end() == std::find_if(donors.begin(), donors.end(), [](const Donor& d) { return d.trackCount == 0; })
                            ? "no empty session given: the pack has no ptx.session.empty"
                            : "no empty session the builder takes: the pack has no ptx.session.empty");
    for (const auto& p : choice.passedOver) out.notes.push_back("The empty session " + p);
}

// A family of top-level blocks from the first donor with `tracks` tracks whose blocks pass the shape checks.
void chooseFamily(PTXHarvest& out, const std::vector<Donor>& donors, std::size_t tracks, const std::vector<std::uint16_t>& types,
                  std::string (*idOf)(int), PoolBlocks pool, const std::string& missing) {
    PTXHarvestChoice choice;
    for (const auto& d : donors) {
        if (d.trackCount != tracks) continue;
        const auto blocks = familyBlocks(d, types, idOf, pool);
        TemplatePack trial{.target = "ptx", .shapeFacts = out.pack.shapeFacts, .templates = blocks};
        if (auto why = shapeFault(trial)) {
            choice.passedOver.push_back(d.name + ": " + *why);
            continue;
        }
        for (const auto& b : blocks) addChosen(out, b, choice);
        return;
    }
    out.notes.push_back(missing);
    for (const auto& p : choice.passedOver) out.notes.push_back("Passed over " + p);
}

// The pool's blocks: a one-file pool of the pack's platform, else the first file
// of a larger pool of that platform, else a one-file pool of the same version
// saved on another platform (the pool writer rewrites the file's facts, name,
// identity and folders; the donor's volume list comes along as it is).
void choosePool(PTXHarvest& out, const std::vector<Donor>& donors, const std::vector<Donor>& otherPlatform) {
    const auto* base = TemplatePacks::findAvailable(out.pack, PTXTemplateCatalog::kSessionEmpty) ? &out.pack : nullptr;
    PTXHarvestChoice choice;
    const auto tryDonors = [&](const std::vector<Donor>& from, bool oneFile) {
        for (const auto& d : from) {
            if (oneFile ? d.poolFileCount != 1 : d.poolFileCount < 2) continue;
            auto blocks = poolBlocks(d);
            std::optional<std::string> why;
            if (auto* reason = std::get_if<std::string>(&blocks)) why = *reason;
            else why = poolFault(std::get<std::vector<TemplatePackEntry>>(blocks), base);
            if (why) {
                choice.passedOver.push_back(d.name + ": " + *why);
                continue;
            }
            for (const auto& b : std::get<std::vector<TemplatePackEntry>>(blocks)) addChosen(out, b, choice);
            if (d.profile.platform != out.pack.profile.platform)
                out.notes.push_back("Session " + d.name + " (Pro Tools " + d.profile.version + ", " + d.profile.platform +
                                    ") gives only the pool's base templates");
            return true;
        }
        return false;
    };
    if (tryDonors(donors, true) || tryDonors(donors, false) || tryDonors(otherPlatform, true)) return;
    out.notes.push_back("no session whose pool holds an audio file the pool writer takes: the pack has no pool base "
                        "templates (the first audio file of a session cannot be written)");
    for (const auto& p : choice.passedOver) out.notes.push_back("Passed over the pool of " + p);
}

// Per template id, the first candidate of the donors (in canonical order) that
// passes the writer's shape checks against the pack chosen so far.
void chooseByID(PTXHarvest& out, const std::vector<std::vector<TemplatePackEntry>>& perDonor) {
    std::map<std::string, PTXHarvestChoice> passed;
    for (const auto& candidates : perDonor)
        for (const auto& t : candidates) {
            if (TemplatePacks::find(out.pack, t.id)) continue;
            TemplatePack trial{.target = "ptx", .shapeFacts = out.pack.shapeFacts, .templates = {t}};
            if (auto why = shapeFault(trial)) {
                passed[t.id].passedOver.push_back(where(t.origin) + ": " + *why);
                continue;
            }
            addChosen(out, t, passed[t.id]);
        }
    for (const auto& [id, choice] : passed)
        if (!TemplatePacks::find(out.pack, id))
            for (const auto& p : choice.passedOver) out.notes.push_back("Template " + id + " passed over " + p);
}

}  // namespace

PTXHarvest harvest(std::span<const std::filesystem::path> sessions, std::string date) {
    if (sessions.empty()) throw PTXHarvestError("No session given to harvest from");
    PTXHarvest out;
    auto& pack = out.pack;
    pack.target = "ptx";
    pack.provenance = {.harvester = std::string(kHarvester), .date = std::move(date)};
    std::vector<Donor> all;
    for (const auto& path : sessions) all.push_back(load(path));
    sortCanonically(all);
    for (const auto& d : all) pack.provenance.sources.push_back({.name = d.name, .sha256 = d.sha256});

    std::string referenceName;
    const auto reference = referenceProfile(all, referenceName);
    // A session of the same version saved on another platform may give the
    // pool's blocks only; any other profile is refused, never mixed.
    std::vector<Donor> donors, otherPlatform;
    for (auto& d : all) {
        if (d.profile == reference) donors.push_back(std::move(d));
        else if (d.profile.version == reference.version && d.poolFileCount == 1) otherPlatform.push_back(std::move(d));
        else
            throw PTXHarvestError("Session " + d.name + " was saved by Pro Tools " + d.profile.version + " (" +
                                  d.profile.platform + "), " + referenceName + " by " + reference.version + " (" +
                                  reference.platform + "): one pack holds the templates of one version");
    }
    pack.profile = reference;
    pack.name = "harvested pack";

    chooseEmptySession(out, donors);
    chooseFamily(out, donors, 1, PTXTemplateCatalog::baseContentTypes(), PTXTemplateCatalog::baseId, PoolBlocks::leftOut,
                 "no one-track session given whose blocks the writer takes: the pack has no ptx.base templates");
    choosePool(out, donors, otherPlatform);
    chooseFamily(out, donors, 2, PTXTemplateCatalog::secondTrackContentTypes(), PTXTemplateCatalog::secondTrackId,
                 PoolBlocks::taken, "no two-track session given whose blocks the writer takes: the pack has no ptx.second_track templates");

    PTXHarvestChoice markerChoice;
    if (auto row = markerRowTemplate(donors, markerChoice, out.notes)) {
        addChosen(out, *row, markerChoice);
    } else {
        out.notes.push_back(std::none_of(donors.begin(), donors.end(), [](const Donor& d) { return !d.markerRows.empty(); })
                                ? "no session with markers given: the pack has no ptx.marker.row"
                                : "no marker row the marker writer takes: the pack has no ptx.marker.row");
    }

    // Track containers, view states and send carriers, then the inserts.
    std::vector<std::vector<TemplatePackEntry>> perDonor;
    for (const auto& d : donors) {
        perDonor.push_back(d.tracks.templates);
        for (const auto& note : d.tracks.notes) out.notes.push_back(note);
        for (const auto& [name, value] : d.tracks.shapeFacts) pack.shapeFacts.emplace(name, value);
    }
    for (const auto& d : donors) {
        perDonor.push_back(d.sends.templates);
        for (const auto& note : d.sends.notes) out.notes.push_back(note);
    }
    PTXInsertHarvest::Collected inserts;
    for (const auto& d : donors) PTXInsertHarvest::collect(d.plain, d.name, inserts);
    perDonor.push_back(PTXInsertHarvest::templates(inserts));
    for (const auto& note : inserts.notes) out.notes.push_back(note);
    chooseByID(out, perDonor);
    if (!TemplatePacks::find(pack, "ptx.view.audio"))
        out.notes.push_back("no session with an audio track given: the pack has no audio track containers");

    PTXTemplatePack::applyShapeChecks(pack);
    for (const auto& t : pack.templates)
        if (t.unavailableReason)
            throw PTXHarvestError("Session " + t.origin.session + " gives a template that fails the writer's check: " +
                                  *t.unavailableReason);
    out.personalStrings = personalStrings(pack);
    return out;
}

}  // namespace PTXTemplateHarvest
