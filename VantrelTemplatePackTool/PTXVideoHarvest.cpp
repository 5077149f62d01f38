/*
 * Takes up to three video templates from a session: the registry container of its first video
 * track, that track's view state in the mix window list, and a video file descriptor. The roster
 * supplies the track's name, identity and row index; the identity finds the container and the
 * index finds the view state, while the descriptor is found by its type and size alone. The
 * results go into the same collection the track harvest fills, and an id already present there is
 * not taken again. A session whose roster has no video track gives none of the three.
 */
#include "VantrelTemplatePackTool/PTXVideoHarvest.h"

#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXRead/PTXGenerationReader.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"
#include "VantrelPTXWrite/Templates/PTXTemplates.h"

#include <algorithm>
#include <optional>

namespace PTXVideoHarvest {

namespace {

using Bytes = std::vector<std::byte>;
using Entry = PTXStructureIndex::Entry;

constexpr int kVideoKind = 8;  // the roster's kind code of a video track
constexpr std::uint16_t kTrackRegistry = 0x2624;
constexpr std::uint16_t kVideoContainer = 0x2623;
constexpr std::uint16_t kVideoFileOwner = 0x1006;
constexpr std::uint16_t kVideoFile = 0x1005;
// Compared with the size a block declares, not with the number of bytes stored for the template.
constexpr std::int64_t kVideoFileSize = 228;
constexpr std::uint16_t kMixViewSettings = 0x2587;
constexpr std::uint16_t kViewStateList = 0x258A;
constexpr std::uint16_t kViewState = 0x2589;
constexpr std::uint32_t kIdentityTag = 42;

std::uint32_t u32At(std::span<const std::byte> b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | std::to_integer<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

std::uint16_t u16At(std::span<const std::byte> b, std::size_t at) {
    return static_cast<std::uint16_t>(std::to_integer<std::uint16_t>(b[at]) | std::to_integer<std::uint16_t>(b[at + 1]) << 8);
}

bool has(const PTXTrackHarvest::Collected& c, const std::string& id) {
    return std::any_of(c.templates.begin(), c.templates.end(), [&](const auto& t) { return t.id == id; });
}

struct VideoTrack {
    std::string name;
    Bytes identity;
    // Row number in the registry's state rows, counted over all kinds: in a roster of audio,
    // audio, video it is 2. viewState looks for this number.
    std::int64_t rosterIndex = 0;
};

// Returns the first row whose leading payload byte is the video kind and whose 8 identity bytes
// lie within the file. Later video tracks are not looked at, so all notes and templates of a
// session speak of this one.
std::optional<VideoTrack> firstVideoTrack(const PTXReader& reader) {
    const auto data = reader.sessionBytes();
    const auto rows = PTXGenerationReader::readCountedRegistryStates(reader);
    if (!rows) return std::nullopt;
    for (std::size_t i = 0; i < rows->size(); ++i) {
        const auto& r = (*rows)[i];
        const auto id = static_cast<std::size_t>(r.identityOffset);
        if (std::to_integer<int>(data[static_cast<std::size_t>(r.row.payloadStart)]) != kVideoKind || id + 8 > data.size())
            continue;
        return VideoTrack{.name = r.name,
                          .identity = Bytes(data.begin() + static_cast<std::ptrdiff_t>(id),
                                            data.begin() + static_cast<std::ptrdiff_t>(id + 8)),
                          .rosterIndex = static_cast<std::int64_t>(i)};
    }
    return std::nullopt;
}

// The blocks of `contentType` anywhere inside [from, to), outermost first.
std::vector<Entry> blocksWithin(std::span<const std::byte> data, std::int64_t from, std::int64_t to, std::uint16_t contentType) {
    // Goes on one byte at a time even after a hit, so blocks of the type nested in one another are
    // all returned, the outer before the inner. A block has to fit below the upper limit to be
    // read at all.
    std::vector<Entry> found;
    for (auto p = from; p + 9 <= to; ++p)
        if (const auto e = Entry::read(data, p, to); e && e->contentType == contentType) found.push_back(*e);
    return found;
}

// The first container that holds the track's identity decides: from there every path returns,
// whether the entry is taken or not. The note after the loop is therefore reached only when no
// container held the identity. A later session can still give the template, since a refusal adds
// no entry.
void container(std::span<const std::byte> data, const VideoTrack& track, const std::string& sessionName,
               PTXTrackHarvest::Collected& c) {
    const std::string id = "ptx.track.video.container";
    if (has(c, id)) return;
    const auto index = PTXStructureIndex::build(data, PTXStructureIndex::rootOffset);
    const auto registry = PTXStructureIndex::uniqueEntry(index.entries, kTrackRegistry);
    if (!registry) return;
    for (const auto& row : blocksWithin(data, registry->payloadStart, registry->end, kVideoContainer)) {
        const auto bytes = data.subspan(static_cast<std::size_t>(row.offset), static_cast<std::size_t>(row.end - row.offset));
        if (std::search(bytes.begin(), bytes.end(), track.identity.begin(), track.identity.end()) == bytes.end()) continue;
        // Without the 7 bytes behind its declared size: the trailer the track
        // writer puts between containers; a video row's size then spans it whole,
        // and its playlist tail ends there.
        const Bytes raw(bytes.begin(), bytes.end() - 7);
        // The sites are offsets into this normalised copy, while the entry stores the raw bytes
        // cut above.
        const auto normalised = PTXTemplates::normalizeTrackTemplate(raw);
        if (!normalised) return;
        // A site is the offset of the tag, four bytes before the identity: an identity at 60
        // behind 2A 00 00 00 gives 56. Untagged copies of the identity are left out.
        std::vector<std::int64_t> sites;
        for (const auto s : PTXTrackHarvest::identitySites(*normalised, track.identity))
            if (s >= 4 && u32At(*normalised, static_cast<std::size_t>(s - 4)) == kIdentityTag) sites.push_back(s - 4);
        const auto where = sessionName + " at byte " + std::to_string(row.offset);
        if (sites.empty()) {
            c.notes.push_back("The video container of '" + track.name + "' (" + where +
                              ") is not taken: it holds its identity nowhere after the tag 42.");
            return;
        }
        TemplatePackEntry entry{.id = id,
                                .bytes = raw,
                                .storage = TemplatePackStorage::base64,
                                .sites = {{"containerSites", sites}},
                                .origin = {.session = sessionName,
                                           .offset = row.offset,
                                           .contentType = kVideoContainer,
                                           .note = "the video track '" + track.name + "'"}};
        // The shape check writes its reason into the copy held by this one-entry pack, so the
        // entry that is moved into the collection carries no verdict.
        TemplatePack single{.target = "ptx", .templates = {entry}};
        PTXTemplatePack::applyShapeChecks(single);
        if (const auto& reason = single.templates.front().unavailableReason) {
            c.notes.push_back("The video container of '" + track.name + "' (" + where + ") is not taken: " + *reason);
            return;
        }
        c.templates.push_back(std::move(entry));
        return;
    }
    c.notes.push_back("The video track '" + track.name + "' of " + sessionName + " has no container in the track registry.");
}

// Looks through every view state list inside the settings and takes the first view state whose u16
// at byte 9 equals the track's row index. Missing settings, a missing list and a missing index all
// end in the same note.
void viewState(std::span<const std::byte> data, const VideoTrack& track, const std::string& sessionName,
               PTXTrackHarvest::Collected& c) {
    if (has(c, "ptx.view.video")) return;
    const auto index = PTXStructureIndex::build(data, PTXStructureIndex::rootOffset);
    const auto settings = PTXStructureIndex::uniqueEntry(index.entries, kMixViewSettings);
    if (settings)
        for (const auto& list : blocksWithin(data, settings->offset + 9, settings->end, kViewStateList))
            for (const auto& e : blocksWithin(data, list.offset + 9, list.end, kViewState)) {
                // A block shorter than 11 bytes has no room for the u16 behind its 9 header bytes;
                // testing that first keeps the read from taking bytes of whatever follows the
                // block.
                if (e.end < e.offset + 11 || u16At(data, static_cast<std::size_t>(e.offset + 9)) != track.rosterIndex) continue;
                c.templates.push_back({.id = "ptx.view.video",
                                       .bytes = Bytes(data.begin() + e.offset, data.begin() + e.end),
                                       .storage = TemplatePackStorage::base64,
                                       .origin = {.session = sessionName,
                                                  .offset = e.offset,
                                                  .contentType = kViewState,
                                                  .note = "the view state of the video track '" + track.name + "'"}});
                return;
            }
    c.notes.push_back("No view state of the video track '" + track.name + "' in " + sessionName + "'s mix window list.");
}

// Needs no track: the first descriptor with the expected size inside the single owner block is
// taken, whichever video file it describes. Without a single owner block nothing is taken.
void fileDescriptor(std::span<const std::byte> data, const std::string& sessionName, PTXTrackHarvest::Collected& c) {
    if (has(c, "ptx.video.file")) return;
    const auto index = PTXStructureIndex::build(data, PTXStructureIndex::rootOffset);
    const auto owner = PTXStructureIndex::uniqueEntry(index.entries, kVideoFileOwner);
    if (!owner) return;
    for (const auto& e : blocksWithin(data, owner->payloadStart, owner->end, kVideoFile)) {
        // A descriptor of another size is passed over, and the search goes on to the next one.
        if (e.size != kVideoFileSize) continue;
        c.templates.push_back({.id = "ptx.video.file",
                               .bytes = Bytes(data.begin() + e.offset, data.begin() + e.end - 7),
                               .storage = TemplatePackStorage::base64,
                               .origin = {.session = sessionName,
                                          .offset = e.offset,
                                          .contentType = kVideoFile,
                                          .note = "the first video file descriptor, without its last 7 bytes"}});
        return;
    }
}

}  // namespace

// The three steps do not depend on each other's success, and each checks its own id. If an earlier
// session gave the container but no view state, a later one can still add the view state.
void collect(const PTXReader& reader, const std::string& sessionName, PTXTrackHarvest::Collected& collected) {
    const auto data = reader.sessionBytes();
    const auto track = firstVideoTrack(reader);
    if (!track) {
        const auto index = PTXStructureIndex::build(data, PTXStructureIndex::rootOffset);
        // A session without any video stays silent. The note is written only if the registry does
        // hold a video container, because then the roster and the registry disagree.
        if (const auto registry = PTXStructureIndex::uniqueEntry(index.entries, kTrackRegistry);
            registry && !blocksWithin(data, registry->payloadStart, registry->end, kVideoContainer).empty())
            collected.notes.push_back("The track registry of " + sessionName +
                                      " holds a video container, but its roster names no video track; no video template "
                                      "is taken from it.");
        return;
    }
    container(data, *track, sessionName, collected);
    viewState(data, *track, sessionName, collected);
    fileDescriptor(data, sessionName, collected);
}

}  // namespace PTXVideoHarvest
