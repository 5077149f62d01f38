/*
 * Builds a template pack in code, with zero-filled buffers into which block headers, sites and
 * identities are written at fixed offsets. Small tables give the length and sites for a channel
 * format; build() turns them into an automation, an aux and a routing-folder donor per format,
 * then adds four containers that have no format. Every block size is computed from the buffer
 * length or a split point, so lengths and sites must be changed together. The shape checks run
 * last, over the complete pack.
 */
#include "VantrelPTXWrite/Templates/testsupport/PTXSyntheticPack.h"

#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelCore/Platform/SHA256Digest.h"
#include "VantrelPTXWrite/Templates/PTXTemplateCatalog.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"
#include "VantrelPTXWrite/Templates/PTXTemplates.h"

#include <map>
#include <set>

namespace PTXSyntheticPack {

namespace {

using Sites = std::vector<std::int64_t>;

// The total byte length of a donor and the offsets of its sites, all counted from the first byte
// of the donor.
struct Family {
    std::int64_t length = 0;
    Sites sites;
};

bool in(std::string_view f, std::initializer_list<std::string_view> list) {
    for (auto x : list)
        if (x == f) return true;
    return false;
}

// Lengths as the keyed getters hand the donors out (normalised), and their sites.
Family automation(std::string_view f) {
    // The single site is the anchor. build() lets the first child block end 12 bytes behind it, so
    // for mono the second child starts at 5811 + 12 = 5823. Formats not named here get the last
    // row.
    if (f == "mono") return {6370, {5811}};
    if (f == "stereo") return {6838, {6279}};
    if (in(f, {"3.0", "5.0"})) return {5896, {5337}};
    if (f == "4.0") return {5899, {5321}};
    if (f == "5.1") return {5888, {5329}};
    if (in(f, {"7.0", "7.1"})) return {6630, {6059}};
    return {6632, {6061}};
}

// Formats with five sites get the raised identity at the fourth; 7.1 and 7.1.2 have three sites
// and so hold one identity only.
Family aux(std::string_view f) {
    if (f == "mono") return {6146, {52, 68, 170, 720, 5692}};
    if (f == "stereo") return {6614, {52, 68, 170, 720, 6160}};
    if (in(f, {"3.0", "4.0", "5.0", "5.1"})) return {5678, {52, 68, 170, 720, 5224}};
    if (f == "7.0") return {6626, {54, 70, 172, 722, 6166}};
    if (f == "7.1") return {6458, {54, 70, 172}};
    if (f == "7.1.2") return {6460, {56, 72, 174}};
    return {6632, {56, 72, 174, 724, 6170}};
}

// The routing-folder field: 31 bytes into the 0x2015 block inside 0x200d > 0x200a.
std::int64_t routingFolderField(std::string_view f) {
    if (f == "mono") return 5839;
    if (f == "stereo") return 6307;
    if (in(f, {"3.0", "4.0", "5.0", "5.1"})) return 5371;
    if (in(f, {"7.0", "7.1"})) return 6145;
    return 6147;
}

Family routingFolder(std::string_view f) {
    if (f == "mono") return {6134, {55, 71, 173, 723, 5695}};
    if (f == "stereo") return {6602, {55, 71, 173, 723, 6163}};
    if (in(f, {"3.0", "4.0", "5.0", "5.1"})) return {5666, {55, 71, 173, 723, 5227}};
    if (in(f, {"7.0", "7.1"})) return {6442, {53, 69, 171}};
    if (f == "7.1.2") return {6444, {55, 71, 173}};
    return {6444, {55, 71, 173}};
}

// Writes the 9 header bytes over existing ones, so the buffer keeps its length. The block type
// takes two bytes with the upper one zero. `size` must already leave out the first 7 bytes of the
// block.
void header(ByteSink& sink, std::size_t at, std::uint8_t blockType, std::uint32_t size, std::uint16_t contentType) {
    sink.overwrite(at, ByteSink::Int::u8, 0x5A, "block marker");
    sink.overwrite(at + 1, ByteSink::Int::u16le, blockType, "block type");
    sink.overwrite(at + 3, ByteSink::Int::u32le, size, "block size");
    sink.overwrite(at + 7, ByteSink::Int::u16le, contentType, "content type");
}

// An outer block of the whole length holding two child blocks: the first ends at
// `splitAt`, the second fills the rest.
ByteSink container(std::int64_t length, std::uint8_t blockType, std::uint16_t contentType, std::uint16_t first,
                   std::uint16_t second, std::int64_t splitAt) {
    // Each size is the distance to the block's end less 7. With length 6370 and a split at 5823
    // the outer size is 6363, the first child's 5807 and the second's 540, so the children meet at
    // the split and the second ends with the outer block.
    ByteSink sink(std::vector<std::byte>(static_cast<std::size_t>(length)), ByteSink::Options{});
    header(sink, 0, blockType, static_cast<std::uint32_t>(length - 7), contentType);
    header(sink, 9, 13, static_cast<std::uint32_t>(splitAt - 9 - 7), first);
    header(sink, static_cast<std::size_t>(splitAt), 1, static_cast<std::uint32_t>(length - splitAt - 7), second);
    return sink;
}

// Each site takes 12 bytes: the u32 42 and then the 8 identity bytes. Sites must therefore lie at
// least 12 bytes apart and as far from the end.
void identitySites(ByteSink& sink, const Sites& sites, std::string_view id) {
    auto identity = identityOf(id);
    for (std::size_t k = 0; k < sites.size(); ++k) {
        auto value = identity;
        // Index 3 is the fourth site. The last byte is 0x10 by construction, so it becomes 0x11
        // and cannot wrap.
        if (k == 3) value.back() = static_cast<std::byte>(std::to_integer<int>(value.back()) + 1);
        sink.overwrite(static_cast<std::size_t>(sites[k]), ByteSink::Int::u32le, 42, "container site");
        sink.overwrite(static_cast<std::size_t>(sites[k]) + 4, value, "container identity");
    }
}

// The 0x2010 > 0x200a > 0x2015 blocks at `a` with one default entry, as the
// MIDI and instrument containers hold them.
void defaultEntryShape(ByteSink& sink, std::size_t a) {
    // The first size of 371 reaches to `a` + 378, which has to lie inside the container: 321 + 378
    // = 699 of 743 bytes for MIDI, 6266 of 6802 for the instrument container.
    header(sink, a, 1, 371, 0x2010);
    header(sink, a + 9, 1, 333, 0x200a);
    header(sink, a + 18, 1, 226, 0x2015);
    sink.overwrite(a + 92, ByteSink::Int::u32le, 1, "entry count");
    sink.overwrite(a + 96, PTXTemplates::defaultContainerEntry(), "default entry");
}

TemplatePackEntry entry(std::string id, ByteSink sink, std::map<std::string, Sites> sites) {
    auto bytes = sink.take();
    return {.id = std::move(id),
            .bytes = std::move(bytes),
            .storage = TemplatePackStorage::base64,
            .sites = std::move(sites),
            .origin = {.note = "synthetic: documented length, sites and shape; test support only"}};
}

}  // namespace

// Takes the first 16 hex digits of the id's SHA-256 as 8 bytes and then replaces the last one. The
// result depends on the id alone, so a test can compute the expected identity without looking into
// the pack.
std::vector<std::byte> identityOf(std::string_view id) {
    const auto digest = SHA256Digest::hex(id);
    std::vector<std::byte> out;
    for (std::size_t i = 0; i < 8; ++i) out.push_back(static_cast<std::byte>(std::stoi(digest.substr(2 * i, 2), nullptr, 16)));
    out.back() = std::byte{0x10};  // room for the second identity's raised last byte
    return out;
}

TemplatePack build() {
    TemplatePack pack = PTXTemplatePack::documentedTemplates();
    pack.name = "synthetic pack (test support)";
    pack.profile = {.product = "synthetic", .version = "", .platform = ""};
    auto& t = pack.templates;
    for (const auto& f : PTXTemplateCatalog::channelFormats()) {
        const auto a = automation(f);
        auto sink = container(a.length, 6, 0x261c, 0x261b, 0x200b, a.sites[0] + 12);
        t.push_back(entry(PTXTemplateCatalog::automationId(f), std::move(sink), {{"anchorSites", a.sites}}));
        const auto auxFamily = aux(f);
        // A split 200 bytes before the end lies behind the last site of every aux family; for mono
        // that is 5946 against a site ending at 5704.
        auto auxBlock = container(auxFamily.length, 1, 0x261e, 0x261b, 0x200d, auxFamily.length - 200);
        identitySites(auxBlock, auxFamily.sites, PTXTemplateCatalog::auxId(f));
        t.push_back(entry(PTXTemplateCatalog::auxId(f), std::move(auxBlock), {{"containerSites", auxFamily.sites}}));

        const auto folder = routingFolder(f);
        const auto field = routingFolderField(f);
        // For mono this gives 5839 - 49 = 5790. The nested headers then start at 5799 and 5808,
        // and 31 bytes into the last one is 5839 again.
        const auto split = field - 31 - 18;  // 0x200d, then 0x200a, then 0x2015 holding the field
        auto folderBlock = container(folder.length, 1, 0x261e, 0x261b, 0x200d, split);
        // Both inner blocks end where the donor ends, so each size is the donor length less the
        // block's own start and 7.
        header(folderBlock, static_cast<std::size_t>(split + 9), 1, static_cast<std::uint32_t>(folder.length - split - 16), 0x200a);
        header(folderBlock, static_cast<std::size_t>(split + 18), 1, static_cast<std::uint32_t>(folder.length - split - 25), 0x2015);
        identitySites(folderBlock, folder.sites, PTXTemplateCatalog::routingFolderId(f));
        t.push_back(entry(PTXTemplateCatalog::routingFolderId(f), std::move(folderBlock),
                          {{"containerSites", folder.sites}, {"fieldSites", {field}}}));
    }
    const struct {
        const char* id;
        std::int64_t length;
        std::uint8_t blockType;
        std::uint16_t contentType;
        Sites sites;
        // Where the default entry's blocks start; 0 means the container has none.
        std::int64_t trimAt;
    } containers[] = {
        {"ptx.midi.container", 743, 8, 0x2620, {44, 60, 162}, 321},
        {"ptx.instrument.container", 6802, 17, 0x2621, {44, 60, 162}, 5888},
        {"ptx.track.folder.container", 400, 1, 0x263b, {37, 53, 155}, 0},
        {"ptx.track.video.container", 400, 1, 0x2623, {36, 52, 154}, 0},
    };
    for (const auto& c : containers) {
        ByteSink sink(std::vector<std::byte>(static_cast<std::size_t>(c.length)), ByteSink::Options{});
        header(sink, 0, c.blockType, static_cast<std::uint32_t>(c.length - 7), c.contentType);
        identitySites(sink, c.sites, c.id);
        if (c.trimAt > 0) defaultEntryShape(sink, static_cast<std::size_t>(c.trimAt));
        t.push_back(entry(c.id, std::move(sink), {{"containerSites", c.sites}}));
    }
    // Has to come after the last push_back, as only templates already in the pack can be checked.
    PTXTemplatePack::applyShapeChecks(pack);
    return pack;
}

}  // namespace PTXSyntheticPack
