#include "VantrelTemplatePackTool/PTXTemplateHarvest.h"
#include "VantrelTemplatePackTool/PTXInsertHarvest.h"
#include "VantrelTemplatePackTool/PTXSendHarvest.h"
#include "VantrelTemplatePackTool/PTXTrackHarvest.h"
#include "VantrelTemplatePackTool/PTXVideoHarvest.h"

#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/SHA256Digest.h"
#include "VantrelPTXRead/ContainerAReader.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXRead/PTXBlockLocator.h"
#include "VantrelPTXRead/PTXMarkerReader.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"
#include "VantrelPTXWrite/Session/PTXMarkerWriter.h"
#include "VantrelPTXWrite/Templates/PTXSessionTemplate.h"
#include "VantrelPTXWrite/Templates/PTXTemplateCatalog.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"

#include <algorithm>
#include <optional>

namespace PTXTemplateHarvest {

namespace {

struct Donor {
    std::filesystem::path path;
    std::string name;
    std::vector<std::byte> plain;  // de-scrambled
    std::optional<std::size_t> trackCount;
    std::size_t poolFileCount = 0;  // audio files of the pool
    TemplatePackProfile profile;
    std::int64_t sampleRate = 0;
    std::optional<int> bitDepth;
    std::optional<std::string> frameRate;
    double tempo = 120.0;
    std::optional<std::string> meter;
    std::vector<ContainerAReader::BlockHeader> markerRows;
    PTXTrackHarvest::Collected tracks;
    PTXSendHarvest::Collected sends;
};

[[noreturn]] void refuse(const Donor& d, const std::string& why) {
    throw PTXHarvestError("Session " + d.name + " cannot be used: " + why);
}

Donor load(const std::filesystem::path& path, TemplatePackProvenance& provenance) {
    Donor d{.path = path, .name = path.filename().string()};
    std::vector<std::byte> stored;
    try {
        stored = PlatformFileIO::readFile(path);
    } catch (const VantrelError& e) {
        refuse(d, e.what());
    }
    provenance.sources.push_back({.name = d.name, .sha256 = SHA256Digest::hex(stored)});
    ContainerAReader reader(path);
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

TemplatePackEntry sessionTemplate(const Donor& d) {
    PTXSessionTemplateSites sites;
    try {
        sites = PTXSessionTemplate::findSites(d.plain);
    } catch (const BuildFailure& e) {
        refuse(d, e.what());
    }
    return {.id = std::string(PTXTemplateCatalog::kSessionEmpty),
            .bytes = d.plain,
            .storage = TemplatePackStorage::base64,
            .sites = {{"anchorSites", sites.anchorSites}, {"ownerSites", sites.ownerSites}, {"fadeSites", sites.fadeSites}},
            .patterns = {{"fadeSignature", sites.fadeSignature}},
            .origin = {.session = d.name, .offset = 0, .note = "the whole empty session"}};
}

// The pool's blocks (its volumes, the metadata owner and the audio-region owner):
// the first file of an empty pool is made from those of a session that holds one
// file, never from the empty blocks of a session without files.
constexpr std::uint16_t kPoolBlocks[] = {0x0f3d, 0x1004, 0x262a};

bool isPoolBlock(std::uint16_t type) { return std::find(std::begin(kPoolBlocks), std::end(kPoolBlocks), type) != std::end(kPoolBlocks); }

// The top-level blocks of a family's content types, one template each; `pool`
// says whether the pool's blocks are taken (only they) or left out.
enum class PoolBlocks { leftOut, only, taken };

void familyBlocks(const Donor& d, const std::vector<std::uint16_t>& types, std::string (*idOf)(int),
                  std::vector<TemplatePackEntry>& out, PoolBlocks pool = PoolBlocks::taken) {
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
}

// The session's first marker row, the donor the marker writer builds its rows from.
// The first marker row of the donors that the marker writer takes as its donor
// row; the notes say why the rows before it were passed over.
std::optional<TemplatePackEntry> markerRowTemplate(const std::vector<Donor>& donors, std::vector<std::string>& notes) {
    for (const auto& d : donors)
        for (const auto& row : d.markerRows) {
            const std::vector<std::byte> bytes(d.plain.begin() + row.offset, d.plain.begin() + row.end);
            try {
                PTXMarkerWriter::parseMarkerRowDonor(bytes, "harvested pack");
            } catch (const VantrelError& e) {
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

PTXHarvest harvest(std::span<const std::filesystem::path> sessions, std::string date) {
    if (sessions.empty()) throw PTXHarvestError("No session given to harvest from");
    PTXHarvest out;
    auto& pack = out.pack;
    pack.target = "ptx";
    pack.provenance = {.harvester = std::string(kHarvester), .date = std::move(date)};
    std::vector<Donor> all;
    for (const auto& path : sessions) all.push_back(load(path, pack.provenance));
    // The pack takes the version and platform of its empty session (else of the first session).
    struct Reference {
        std::string name;
        TemplatePackProfile profile;
    };
    const auto reference = [&] {
        const auto empty = std::find_if(all.begin(), all.end(), [](const Donor& d) { return d.trackCount == 0; });
        const auto& d = empty != all.end() ? *empty : all.front();
        return Reference{d.name, d.profile};
    }();
    const auto sameProfile = [&](const Donor& d) {
        return d.profile.version == reference.profile.version && d.profile.platform == reference.profile.platform;
    };
    // The pool's blocks come from a session whose pool holds one file: of the pack's
    // platform if one is given, else of the same version saved on another platform,
    // which then gives nothing else (the pool writer rewrites the file's facts, name,
    // identity and folders; the donor's volume list comes along as it is).
    const auto oneFile = [&](bool samePlatform) {
        return std::find_if(all.begin(), all.end(), [&](const Donor& d) {
            return d.poolFileCount == 1 && d.profile.version == reference.profile.version && sameProfile(d) == samePlatform;
        });
    };
    auto poolDonor = oneFile(true);
    if (poolDonor == all.end()) poolDonor = oneFile(false);
    for (auto it = all.begin(); it != all.end(); ++it)
        if (!sameProfile(*it) && it != poolDonor)
            throw PTXHarvestError("Session " + it->name + " was saved by Pro Tools " + it->profile.version + " (" +
                                  it->profile.platform + "), " + reference.name + " by " + reference.profile.version +
                                  " (" + reference.profile.platform + "): one pack holds the templates of one version");
    std::optional<Donor> pool;  // the pool's donor (also among `donors` when of the pack's platform)
    if (poolDonor != all.end()) pool = *poolDonor;
    std::vector<Donor> donors;
    for (auto& d : all)
        if (sameProfile(d)) donors.push_back(std::move(d));
    pack.profile = donors.front().profile;
    pack.name = "harvested pack";

    const auto withTracks = [&](std::size_t n) {
        return std::find_if(donors.begin(), donors.end(), [&](const Donor& d) { return d.trackCount == n; });
    };
    if (const auto empty = withTracks(0); empty != donors.end()) {
        pack.templates.push_back(sessionTemplate(*empty));
        pack.sessionValues = sessionValues(*empty);
        pack.shapeFacts = PTXSessionTemplate::shapeFacts(empty->plain);
    } else {
        out.notes.push_back("no empty session given: the pack has no ptx.session.empty");
    }
    if (const auto one = withTracks(1); one != donors.end())
        familyBlocks(*one, PTXTemplateCatalog::baseContentTypes(), PTXTemplateCatalog::baseId, pack.templates,
                     PoolBlocks::leftOut);
    else
        out.notes.push_back("no one-track session given: the pack has no ptx.base templates");
    if (pool) {
        familyBlocks(*pool, PTXTemplateCatalog::baseContentTypes(), PTXTemplateCatalog::baseId, pack.templates,
                     PoolBlocks::only);
        if (pool->profile.platform != pack.profile.platform)
            out.notes.push_back("Session " + pool->name + " (Pro Tools " + pool->profile.version + ", " +
                                pool->profile.platform + ") gives only the pool's base templates");
    } else {
        out.notes.push_back("no session whose pool holds one audio file given: the pack has no pool base templates "
                            "(the first audio file of a session cannot be written)");
    }
    if (const auto two = withTracks(2); two != donors.end())
        familyBlocks(*two, PTXTemplateCatalog::secondTrackContentTypes(), PTXTemplateCatalog::secondTrackId,
                     pack.templates);
    else
        out.notes.push_back("no two-track session given: the pack has no ptx.second_track templates");

    if (auto row = markerRowTemplate(donors, out.notes))
        pack.templates.push_back(std::move(*row));
    else if (std::none_of(donors.begin(), donors.end(), [](const Donor& d) { return !d.markerRows.empty(); }))
        out.notes.push_back("no session with markers given: the pack has no ptx.marker.row");
    else
        out.notes.push_back("no marker row the marker writer takes: the pack has no ptx.marker.row");

    // Track containers: the first session that gives a template wins.
    for (const auto& d : donors) {
        for (const auto& t : d.tracks.templates)
            if (std::none_of(pack.templates.begin(), pack.templates.end(), [&](const auto& x) { return x.id == t.id; }))
                pack.templates.push_back(t);
        for (const auto& note : d.tracks.notes) out.notes.push_back(note);
        for (const auto& [name, value] : d.tracks.shapeFacts) pack.shapeFacts.emplace(name, value);
    }
    if (std::none_of(pack.templates.begin(), pack.templates.end(), [](const auto& t) { return t.id == "ptx.view.audio"; }))
        out.notes.push_back("no session with an audio track given: the pack has no audio track containers");

    // Send carriers: the first session that gives a carrier wins.
    for (const auto& d : donors) {
        for (const auto& t : d.sends.templates)
            if (std::none_of(pack.templates.begin(), pack.templates.end(), [&](const auto& x) { return x.id == t.id; }))
                pack.templates.push_back(t);
        for (const auto& note : d.sends.notes) out.notes.push_back(note);
    }

    PTXInsertHarvest::Collected inserts;
    for (const auto& d : donors) PTXInsertHarvest::collect(d.plain, d.name, inserts);
    for (auto& t : PTXInsertHarvest::templates(inserts)) pack.templates.push_back(std::move(t));
    for (const auto& note : inserts.notes) out.notes.push_back(note);

    PTXTemplatePack::applyShapeChecks(pack);
    for (const auto& t : pack.templates)
        if (t.unavailableReason)
            throw PTXHarvestError("Session " + t.origin.session + " gives a template that fails the writer's check: " +
                                  *t.unavailableReason);
    out.personalStrings = personalStrings(pack);
    return out;
}

}  // namespace PTXTemplateHarvest
