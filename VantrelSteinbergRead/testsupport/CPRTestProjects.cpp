/*
 * Builds small project files in memory for tests, big-endian, from the container header down to
 * single marker events. CPRFixtureWriter appends numbers, strings, class declarations and
 * size-prefixed blocks to one byte vector, and CPRTestProjects::minimal runs the section helpers
 * in file order. As they write, the helpers store offsets in a shared landmark map, and later
 * helpers read those entries to point back at classes and objects, so the order of calls matters.
 * CPRTestProject hands out altered copies of the finished bytes, patched at an offset the caller
 * gives.
 */
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"

#include <bit>
#include <cstring>
#include <stdexcept>

void CPRFixtureWriter::u8(std::uint8_t v) { bytes.push_back(std::byte{v}); }
// Wider writes are split high half first down to u8, which gives big-endian order on any host:
// u32(0x01020304) appends 01 02 03 04.
void CPRFixtureWriter::u16(std::uint16_t v) { u8(std::uint8_t(v >> 8)), u8(std::uint8_t(v)); }
void CPRFixtureWriter::u32(std::uint32_t v) { u16(std::uint16_t(v >> 16)), u16(std::uint16_t(v)); }
void CPRFixtureWriter::u64(std::uint64_t v) { u32(std::uint32_t(v >> 32)), u32(std::uint32_t(v)); }
void CPRFixtureWriter::f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
void CPRFixtureWriter::f64(double v) { u64(std::bit_cast<std::uint64_t>(v)); }
// At width 4 the upper 32 bits are dropped, so sizes and offsets have to fit in 32 bits there.
void CPRFixtureWriter::word(std::uint64_t v) { width_ == 4 ? u32(std::uint32_t(v)) : u64(v); }
void CPRFixtureWriter::raw(std::string_view text) {
    for (char c : text) u8(static_cast<std::uint8_t>(c));
}
void CPRFixtureWriter::zeros(std::size_t n) { bytes.insert(bytes.end(), n, std::byte{0}); }

// Writes a marker of `width_` FF bytes, the name's length with its NUL, the name, the NUL and the
// revision. "MRoot" with revision 6 at width 4 takes 4 + 4 + 6 + 2 = 16 bytes. The returned offset
// is that of the marker, which is what reference() takes as its target.
std::int64_t CPRFixtureWriter::fullDecl(std::string_view name, std::uint16_t revision) {
    const auto at = pos();
    for (int i = 0; i < width_; ++i) u8(0xFF);
    u32(static_cast<std::uint32_t>(name.size() + 1));
    raw(name);
    u8(0);
    u16(revision);
    return at;
}

// Same layout as fullDecl except that the marker's last byte is FE. The callers here write base
// declarations just before the full declaration of the class that follows them, and their offsets
// can be reference targets too, as "MListNode" is.
std::int64_t CPRFixtureWriter::baseDecl(std::string_view name, std::uint16_t revision) {
    const auto at = pos();
    for (int i = 0; i + 1 < width_; ++i) u8(0xFF);
    u8(0xFE);
    u32(static_cast<std::uint32_t>(name.size() + 1));
    raw(name);
    u8(0);
    u16(revision);
    return at;
}

// A class reference is the target's distance from archiveBase with the word's top bit set. At
// width 4, base 100 and target 300 give 200, written as 80 00 00 C8. The target must not lie
// before archiveBase, or the difference turns negative and wraps.
void CPRFixtureWriter::reference(std::int64_t target) {
    const auto d = static_cast<std::uint64_t>(target - archiveBase);
    word(d | (std::uint64_t{1} << (width_ * 8 - 1)));
}

// The length counts the text plus a four-byte ending, a NUL and the UTF-8 byte order mark: "v1" is
// written as length 6 and then 6 bytes. The ending starts with a NUL, so its view needs the
// explicit length 4; without it the view would be empty.
void CPRFixtureWriter::wire(std::string_view text) {
    u32(static_cast<std::uint32_t>(text.size() + 4));
    raw(text);
    raw(std::string_view("\0\xEF\xBB\xBF", 4));
}

// Reserves a word for a size and returns its offset. The caller keeps that offset and passes it to
// closeSize once the body is written; blocks nest because the offset is the sole state.
std::int64_t CPRFixtureWriter::openSize() {
    const auto at = pos();
    word(0);
    return at;
}

// The size leaves out its own field: with the field at 100, width 4 and a 10-byte body, the
// position is 114 and 114 - 100 - 4 = 10 is stored.
void CPRFixtureWriter::closeSize(std::int64_t at) { putWordAt(at, static_cast<std::uint64_t>(pos() - at - width_)); }

// The returned offset is that of the size field after the tag, not of the tag itself.
std::int64_t CPRFixtureWriter::openChunk(std::string_view tag) {
    raw(tag);
    return openSize();
}

// Overwrites four bytes that must already have been written, whatever the word width; the buffer
// does not grow, so recorded landmarks stay valid.
void CPRFixtureWriter::putU32At(std::int64_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = std::byte((v >> (8 * (3 - i))) & 0xFF);
}

// Overwrites a whole word of `width_` bytes, highest byte first, so the range must already exist.
// closeSize relies on this to fill the placeholder left by openSize.
void CPRFixtureWriter::putWordAt(std::int64_t at, std::uint64_t v) {
    for (int i = 0; i < width_; ++i) bytes[at + i] = std::byte((v >> (8 * (width_ - 1 - i))) & 0xFF);
}

// Patches a copy and leaves the project itself unchanged, so one project can serve many variants.
// The length stays the same, which keeps the landmarks valid for the copy; the four bytes must lie
// inside the file.
std::vector<std::byte> CPRTestProject::withU32(std::int64_t offset, std::uint32_t value) const {
    auto copy = bytes;
    for (int i = 0; i < 4; ++i) copy[offset + i] = std::byte((value >> (8 * (3 - i))) & 0xFF);
    return copy;
}

std::vector<std::byte> CPRTestProject::withByte(std::int64_t offset, std::uint8_t value) const {
    auto copy = bytes;
    copy[offset] = std::byte{value};
    return copy;
}

// Replaces exactly text.size() bytes, without adding a terminator or adjusting a length field
// before the text. The text must fit between `offset` and the end of the file.
std::vector<std::byte> CPRTestProject::withText(std::int64_t offset, std::string_view text) const {
    auto copy = bytes;
    std::memcpy(copy.data() + offset, text.data(), text.size());
    return copy;
}

namespace CPRTestProjects {
namespace {

using Landmarks = std::map<std::string, std::int64_t>;

// The two names are length-prefixed with no NUL, and the length counts just the letters, unlike
// the names in class declarations.
void rootChunk(CPRFixtureWriter& w, std::string_view name, std::string_view type) {
    const auto size = w.openChunk("ROOT");
    w.u32(static_cast<std::uint32_t>(name.size()));
    w.raw(name);
    w.u32(static_cast<std::uint32_t>(type.size()));
    w.raw(type);
    w.closeChunk(size);
}

// Writes a ROOT chunk and its ARCH chunk holding one object, and records four landmarks under the
// root's name, such as "Devices.size" for the object's size field. It leaves archiveBase alone, so
// the base set by arrangement() is still in place when minimal() returns it.
void simpleRoot(CPRFixtureWriter& w, Landmarks& at, std::string_view name, std::string_view type, std::uint16_t revision,
                std::string_view body) {
    at[std::string(name) + ".root"] = w.pos();
    rootChunk(w, name, type);
    at[std::string(name) + ".arch"] = w.pos();
    const auto arch = w.openChunk("ARCH");
    w.baseDecl("CmObject", 0);
    at[std::string(name) + ".class"] = w.fullDecl(type, revision);
    at[std::string(name) + ".size"] = w.pos();
    const auto size = w.openSize();
    w.raw(body);
    w.closeSize(size);
    w.closeChunk(arch);
}

// These strings count their NUL in the length, so "Cubase" is written with length 7, and they lack
// the byte order mark that wire() adds.
void versionBody(CPRFixtureWriter& w) {
    for (std::string_view text : {"Cubase", "Version 15.0.6", "Nov 25 2025"}) {
        w.u32(static_cast<std::uint32_t>(text.size() + 1));
        w.raw(text);
        w.u8(0);
    }
}

void musicalRegistry(CPRFixtureWriter& w) {
    w.u32(1);
    w.f32(0.5f), w.f64(0.0), w.f64(0.0), w.u16(0);
    w.f32(120.0f);
    w.zeros(5);
    w.u8(1);
    w.raw("kcoL"), w.u8(8), w.u8(1), w.zeros(8);
}

// Differs from musicalRegistry in the block part: the count byte is 2, because an "iCVT" block
// with a variation collection comes before the "kcoL" block. It declares the two variation classes
// and records them as "collection" and "variation" for fullSignatureRegistry.
void fullMusicalRegistry(CPRFixtureWriter& w, Landmarks& at) {
    w.u32(1);
    w.f32(0.5f), w.f64(0.0), w.f64(0.0), w.u16(0);
    w.f32(120.0f);
    w.zeros(5);
    at["musical.blocks"] = w.pos();
    w.u8(2);
    // The explicit length 6 keeps the NUL and the byte after it; a plain literal would stop after
    // the four letters.
    w.raw(std::string_view("iCVT\0\x22", 6));
    w.baseDecl("CmArray", 0), w.baseDecl("CmContainer", 0);
    at["collection"] = w.fullDecl("MTrackVariationCollection", 0);
    const auto collection = w.openSize();
    at["collection.body"] = w.pos();
    w.u32(10), w.u16(2), w.u32(1);
    at["variation"] = w.fullDecl("MTrackVariation", 0);
    const auto variation = w.openSize();
    at["variation.body"] = w.pos();
    w.wire("v1"), w.zeros(8);
    w.closeSize(variation);
    w.closeSize(collection);
    w.raw("kcoL"), w.u8(8), w.u8(1), w.zeros(8);
}

// Has to run after fullMusicalRegistry in the same archive, because it refers to the classes
// declared there. A landmark that had not been set would read as 0 from the map and yield a wrong
// reference.
void fullSignatureRegistry(CPRFixtureWriter& w, Landmarks& at) {
    w.u32(1);
    at["signature.entry"] = w.pos();
    w.u32(0), w.u16(4), w.u16(4), w.u32(0), w.u32(8);
    at["signature.blocks"] = w.pos();
    // Counts the "ScoL", "iCVT" and "sklC" blocks below. This count takes four bytes, while the
    // one in the musical registry takes one.
    w.u32(3);
    w.raw("ScoL"), w.u8(8), w.u8(1), w.zeros(8);
    w.raw(std::string_view("iCVT\0\x22", 6));
    at["signature.collectionReference"] = w.pos();
    w.reference(at["collection"]);
    const auto collection = w.openSize();
    w.u32(10), w.u16(2), w.u32(1);
    w.reference(at["variation"]);
    const auto variation = w.openSize();
    w.wire("v1"), w.zeros(8);
    w.closeSize(variation);
    w.closeSize(collection);
    at["signature.trailer"] = w.pos();
    w.raw(std::string_view("sklC\0\x02", 6));
    at["signature.attributes"] = w.fullDecl("FAttributes", 0);
    const auto attributes = w.openSize();
    w.u32(1);
    // The key length 10 is the nine letters of "Numerator" plus the NUL.
    w.u32(10), w.raw("Numerator"), w.u8(0), w.u16(1), w.u64(4);
    w.closeSize(attributes);
}

void signatureRegistry(CPRFixtureWriter& w) {
    w.u32(1);
    w.u32(0), w.u16(4), w.u16(4), w.u32(0), w.u32(8);
    w.u32(3);
}

// The output folder: one "Stereo Out" whose node carries the tempo and signature owners.
void systemOutputs(CPRFixtureWriter& w, Landmarks& at, const CPRTestProjectOptions& options) {
    at["io.child"] = w.baseDecl("MTrackEvent", 2);
    w.fullDecl("MFolderTrack", 0);
    const auto child = w.openSize();
    w.zeros(26);
    at["io.listReference"] = w.pos();
    // Needs the "MTrackList" landmark, and the node below needs "MListNode"; arrangement()
    // declares both before it calls this function.
    w.reference(at["MTrackList"]);
    const auto list = w.openSize();
    at["io.name"] = w.pos();
    w.wire("Input/Output Channels");
    at["io.prefix"] = w.pos();
    // The zero u32 and the u16 count that follows give the same six bytes as the u16 and u32 pair
    // in arrangement's list prefix. "io.count" therefore marks the low half of that wider number.
    w.u32(1), w.f64(1.0), w.u32(0);
    at["io.count"] = w.pos();
    w.u16(1);
    at["io.member"] = w.fullDecl("MDeviceTrackEvent", 0);
    const auto member = w.openSize();
    w.zeros(26);
    at["io.nodeReference"] = w.pos();
    w.reference(at["MListNode"]);
    const auto node = w.openSize();
    at["io.outputName"] = w.pos();
    w.wire("Stereo Out");
    w.u32(0);
    at["tempo.owner"] = w.fullDecl("MTempoTrackEvent", 2);
    // Marks the size field, not the class declaration: markerLane and tail write this offset,
    // relative to archiveBase, to link to the tempo object. "signature.size" below is used the
    // same way.
    at["tempo.size"] = w.pos();
    const auto tempo = w.openSize();
    at["tempo.payload"] = w.pos();
    if (options.fullMusicalRegistry) fullMusicalRegistry(w, at);
    else musicalRegistry(w);
    w.closeSize(tempo);
    at["signature.owner"] = w.fullDecl("MSignatureTrackEvent", 3);
    at["signature.size"] = w.pos();
    const auto signature = w.openSize();
    if (options.fullMusicalRegistry) fullSignatureRegistry(w, at);
    else signatureRegistry(w);
    w.closeSize(signature);
    at["io.registryTrailer"] = w.pos();
    w.u32(0);
    w.closeSize(node);
    w.zeros(8);  // the output's mixer channel
    w.closeSize(member);
    w.closeSize(list);
    w.closeSize(child);
}

// Track bodies that look like real ones to the declaration scan: nested owners that
// declare a class once and refer to it afterwards.
void fillerTracks(CPRFixtureWriter& w, const CPRTestProjectOptions& options) {
    // Zero means "not declared yet". It cannot be a real offset, since the container header
    // already occupies the start of the file.
    std::int64_t trackClass = 0, clipClass = 0;
    for (std::size_t i = 0; i < options.fillerTracks; ++i) {
        if (i == 0) {
            w.baseDecl("MTrackEvent", 2);
            trackClass = w.fullDecl("MAudioTrackEvent", 1);
        } else {
            w.reference(trackClass);
        }
        const auto size = w.openSize();
        const auto start = w.pos();
        // The test comes before a clip is written, so a body may run past fillerTrackBytes by part
        // of a clip. At width 4 the first clip takes 80 bytes with its class declaration and the
        // next 62, so a target of 100 gives a 142-byte body. A target of 0 gives an empty body.
        for (std::size_t k = 0; w.pos() - start < static_cast<std::int64_t>(options.fillerTrackBytes); ++k) {
            if (clipClass == 0) clipClass = w.fullDecl("MAudioEvent", 3);
            else w.reference(clipClass);
            const auto clip = w.openSize();
            w.f64(static_cast<double>(k)), w.f64(1.5), w.wire("Take " + std::to_string(k)), w.zeros(24);
            w.closeSize(clip);
        }
        w.closeSize(size);
    }
}

void colorRecord(CPRFixtureWriter& w, Landmarks& at) {
    at["colors.record"] = w.pos();
    w.raw("oCvE");
    w.u16(18);
    at["colors.class"] = w.fullDecl("UColorSet", 0);
    const auto size = w.openSize();
    at["colors.payload"] = w.pos();
    w.wire("Event Colors");
    at["colors.activeCount"] = w.pos();
    w.u32(2);
    w.wire("Red"), w.u8(0xFF), w.u8(229), w.u8(54), w.u8(54);
    // Skips what wire("Blue") is about to write, a 4-byte length, 4 letters and the 4-byte ending,
    // and so lands on the 0xFF after it. Renaming the colour means changing the middle term.
    at["colors.secondAlpha"] = w.pos() + 4 + 4 + 4;
    w.wire("Blue"), w.u8(0xFF), w.u8(10), w.u8(20), w.u8(200);
    at["colors.defaultCount"] = w.pos();
    w.u32(16);
    // The commas make the name and its four bytes one statement, so the loop repeats the whole
    // entry 16 times to match the count above.
    for (int i = 0; i < 16; ++i) w.wire("d"), w.u8(0xFF), w.u8(0), w.u8(0), w.u8(0);
    at["colors.trailer"] = w.pos();
    w.u16(0);
    w.closeSize(size);
}

// A pool node: identifier, kind, children written by `children`, name, closing number.
template <class F>
void poolNode(CPRFixtureWriter& w, std::uint16_t kind, std::uint32_t count, F children, std::string_view name,
              std::uint32_t closing) {
    w.word(0);
    w.u16(kind);
    w.u32(count);
    // The callback must write exactly `count` entries, as the count is already in the buffer and
    // is not corrected afterwards.
    children();
    w.wire(name);
    w.u32(closing);
}

// Writes one GTreeEntry for each letter of the recipe, so "cmf" gives three children. A letter
// other than 'c' or 'm' is taken as a folder. pool() must have declared "GTreeEntry" first.
void videoChildren(CPRFixtureWriter& w, Landmarks& at, const std::string& recipe) {
    // 'c': a short compact entry; 'm': a media object (a declaration); 'f': a folder holding one compact entry.
    for (char c : recipe) {
        w.reference(at["GTreeEntry"]);
        const auto size = w.openSize();
        if (c == 'c') {
            w.word(0), w.u16(99), w.zeros(8), w.u32(7);
        } else if (c == 'm') {
            w.fullDecl("PVideoFile", 0), w.zeros(4);
        } else {
            poolNode(w, 610, 1, [&] {
                w.reference(at["GTreeEntry"]);
                const auto inner = w.openSize();
                w.word(0), w.u16(99), w.zeros(8), w.u32(7);
                w.closeSize(inner);
            }, "Clips", 0);
        }
        w.closeSize(size);
    }
}

void pool(CPRFixtureWriter& w, Landmarks& at, const CPRTestProjectOptions& options) {
    at["gtree"] = w.fullDecl("GTree", 2);
    const auto gtree = w.openSize();
    at["GTreeEntry"] = w.fullDecl("GTreeEntry", 3);
    const auto entry = w.openSize();
    at["pool.root"] = w.pos();
    struct Folder {
        const char* name;
        std::uint32_t closing;
    };
    const Folder folders[] = {{"Audio", 1}, {"Video", 2}, {"Trash", 3}};
    poolNode(w, 0x260, 3, [&] {
        for (const auto& folder : folders) {
            at[std::string("pool.") + folder.name] = w.pos();
            w.reference(at["GTreeEntry"]);
            const auto size = w.openSize();
            const bool video = std::string_view(folder.name) == "Video";
            // Sums both sources of video children: the recipe "cm" with one writer gives 3. Each
            // writer fills the body of a single entry, since the reference and size around it are
            // written below.
            const auto count =
                video ? static_cast<std::uint32_t>(options.videoPoolChildren.size() + options.videoPoolWriters.size()) : 0u;
            poolNode(w, 0x242, count, [&] {
                if (!video) return;
                videoChildren(w, at, options.videoPoolChildren);
                for (const auto& write : options.videoPoolWriters) {
                    w.reference(at["GTreeEntry"]);
                    const auto child = w.openSize();
                    write(w, at);
                    w.closeSize(child);
                }
            }, folder.name, folder.closing);
            // poolNode ends with the four-byte closing number, so that field starts 4 bytes before
            // the current position.
            at[std::string("pool.") + folder.name + ".closing"] = w.pos() - 4;
            w.closeSize(size);
        }
    }, "Media", 0);
    w.closeSize(entry);
    at["pool.trailer"] = w.pos();
    w.u32(5);
    w.closeSize(gtree);
}

// Written inside the library object after the pool. It refers to "FNPath", so tail() has to
// declare that class first.
void descriptor(CPRFixtureWriter& w, Landmarks& at) {
    at["descriptor"] = w.pos();
    w.word(0);
    w.reference(at["FNPath"]);
    const auto size = w.openSize();
    w.wire("Test.cpr");
    at["descriptor.signature"] = w.pos();
    w.raw("NDPR");
    at["descriptor.extension"] = w.pos();
    w.wire("cpr");
    at["descriptor.echo"] = w.pos();
    w.wire("cpr");
    at["descriptor.type"] = w.pos();
    w.wire("Cubase Project File");
    at["descriptor.separator"] = w.pos();
    w.u32(1), w.u16(0);
    w.wire("C:\\Projects\\Test\\");
    w.closeSize(size);
}

// The marker track's payload: 26-byte head, the lane node (a reference to "MListNode"),
// its name, timebase and events; events and attribute owners declare their classes once.
void markerLane(CPRFixtureWriter& w, Landmarks& at, const CPRTestProjectOptions& options) {
    w.zeros(26);
    w.reference(at["MListNode"]);
    const auto node = w.openSize();
    at["lane.name"] = w.pos();
    w.wire("Markers");
    at["lane.timebase"] = w.pos();
    if (options.musicalMarkers) {
        w.u32(0);
        // Links to the tempo and signature objects as plain distances from archiveBase, without
        // the top bit that marks a class reference. Musical markers thus need the two landmarks
        // that systemOutputs sets.
        w.u32(static_cast<std::uint32_t>(at["tempo.size"] - w.archiveBase));
        w.u32(static_cast<std::uint32_t>(at["signature.size"] - w.archiveBase));
    } else {
        w.u32(1), w.f64(1.0);
    }
    at["lane.count"] = w.pos();
    w.u32(static_cast<std::uint32_t>(options.markers.size()));
    std::map<std::string, std::int64_t> declared;
    // Declares a class on its first use in this lane and refers to it afterwards. The map is
    // local, so "FAttributes" gets a declaration of its own here even when fullSignatureRegistry
    // has already written one.
    auto classPart = [&](const std::string& name) {
        if (declared.contains(name)) return w.reference(declared[name]);
        declared[name] = w.fullDecl(name, 0);
    };
    for (std::size_t i = 0; i < options.markers.size(); ++i) {
        const auto& marker = options.markers[i];
        at["marker" + std::to_string(i)] = w.pos();
        // Tests whether a length is present, not its value, so a length of 0 still makes a range
        // marker.
        classPart(marker.length ? "MRangeMarkerEvent" : "MMarkerEvent");
        const auto event = w.openSize();
        // An empty name is a lone zero length, whereas wire("") would write length 4 and the
        // ending.
        if (marker.name.empty()) w.u32(0);
        else w.wire(marker.name);
        at["marker" + std::to_string(i) + ".core"] = w.pos();
        w.u32(static_cast<std::uint32_t>(i + 1)), w.u16(0), w.f64(marker.position);
        // Both forms fill 20 bytes, 8 + 12 or 20 zeros, so the block count below sits at the same
        // distance from ".core" for either kind of marker.
        if (marker.length) w.f64(*marker.length), w.zeros(12);
        else w.zeros(20);
        // Counts the tagged blocks that follow: "AMAt" is written for any marker, and "braF" just
        // when there is a colour.
        w.u32(marker.colour ? 2 : 1);
        w.raw(std::string_view("AMAt\0\x22", 6));
        classPart("FAttributes");
        const auto attributes = w.openSize();
        // The attribute owner is written even without a comment, then with a count of 0 and
        // nothing after it.
        w.u32(marker.comment ? 1 : 0);
        if (marker.comment) {
            w.u32(static_cast<std::uint32_t>(std::string_view("User:STR_MAComment").size() + 1)), w.raw("User:STR_MAComment"), w.u8(0);
            w.u16(8), w.wire(*marker.comment);
        }
        w.closeSize(attributes);
        if (marker.colour) w.raw(std::string_view("braF\0\x01", 6)), w.u64(static_cast<std::uint64_t>(*marker.colour));
        w.closeSize(event);
    }
    w.closeSize(node);
}

// Writes what follows the record list, in an order that later parts depend on: "FNPath" is
// declared before descriptor() refers to it, and the library comes before the marker track.
void tail(CPRFixtureWriter& w, Landmarks& at, const CPRTestProjectOptions& options) {
    at["tail"] = w.pos();
    w.u32(0), w.u16(0);
    at["path"] = w.baseDecl("FPath", 0);
    at["FNPath"] = w.fullDecl("FNPath", 0);
    const auto path = w.openSize();
    w.wire("Test");
    at["path.carrier"] = w.pos();
    w.zeros(19), w.u8(1), w.u8(0), w.u8(1);
    w.wire("C:\\Projects\\");
    w.closeSize(path);
    at["library"] = w.fullDecl("PPool", 3);
    const auto library = w.openSize();
    pool(w, at, options);
    descriptor(w, at);
    w.closeSize(library);
    at["marker.owner"] = w.baseDecl("MTrackEvent", 2);
    w.fullDecl("MMarkerTrackEvent", 0);
    const auto marker = w.openSize();
    at["marker.payload"] = w.pos();
    if (options.markers.empty()) w.zeros(4);
    else markerLane(w, at, options);
    w.closeSize(marker);
    at["tail.tempoSlot"] = w.pos();
    // When the output folder already holds the tempo and signature objects, this slot has two
    // words linking to their size fields. Otherwise both objects are written here in full.
    if (options.withSystemOutputs) {
        w.word(static_cast<std::uint64_t>(at["tempo.size"] - w.archiveBase));
        w.word(static_cast<std::uint64_t>(at["signature.size"] - w.archiveBase));
    } else {
        w.fullDecl("MTempoTrackEvent", 2);
        const auto tempo = w.openSize();
        musicalRegistry(w);
        w.closeSize(tempo);
        w.fullDecl("MSignatureTrackEvent", 3);
        const auto signature = w.openSize();
        signatureRegistry(w);
        w.closeSize(signature);
    }
    at["autofade"] = w.fullDecl("MAutoFadeSetting", 0);
    const auto fade = w.openSize();
    w.zeros(4);
    w.closeSize(fade);
}

void setup(CPRFixtureWriter& w, Landmarks& at, std::uint16_t revision) {
    at["setup"] = w.fullDecl("PArrangeSetup", revision);
    const auto size = w.openSize();
    at["setup.payload"] = w.pos();
    const auto start = w.pos();
    w.zeros(40);
    w.u32(2);         // frame-rate code
    w.u32(0);         // display format
    w.f32(44100.0f);  // sample rate
    w.u32(24);        // bit depth
    w.zeros(16);
    w.u32(2);  // stereo pan law code
    // Pads the payload to 112 bytes: the fields above take 76, so 36 zeros follow. Fields added
    // above shrink the padding, and they must not pass 112, because a negative difference would
    // become a huge unsigned count.
    w.zeros(static_cast<std::size_t>(112 - (w.pos() - start)));
    w.closeSize(size);
}

void arrangement(CPRFixtureWriter& w, Landmarks& at, const CPRTestProjectOptions& options) {
    at["Arrangement1.root"] = w.pos();
    rootChunk(w, "Arrangement1", "PArrangement");
    at["Arrangement1.arch"] = w.pos();
    const auto arch = w.openChunk("ARCH");
    // Class references and object links are measured from the first byte after the ARCH size
    // field, so this has to be set before the first of them is written.
    w.archiveBase = w.pos();
    at["GDocument"] = w.baseDecl("GDocument", 0);
    w.baseDecl("CmObject", 0);
    at["PArrangement"] = w.fullDecl("PArrangement", options.arrangementRevision);
    const auto arrangementSize = w.openSize();
    w.baseDecl("MGroupEvent", 0), w.baseDecl("MPartEvent", 1), w.baseDecl("MEvent", 1), w.baseDecl("CmIDLink", 0);
    at["MRoot"] = w.fullDecl("MRoot", 6);
    const auto rootSize = w.openSize();
    w.zeros(26);
    // The output folder and the marker lane refer to this base declaration later, so its offset is
    // kept.
    at["MListNode"] = w.baseDecl("MListNode", 0);
    w.baseDecl("MDataNode", 0);
    at["MTrackList"] = w.fullDecl("MTrackList", 0);
    const auto listSize = w.openSize();
    at["list.prefix"] = w.pos();
    w.u64(1), w.f64(1.0), w.u16(0);
    at["list.count"] = w.pos();
    // One for the output folder, plus the filler and extra tracks: the folder, 3 fillers and 1
    // extra give 5. Each extra writer must therefore write exactly one track. The marker track is
    // left out because tail() writes it outside this list.
    w.u32(static_cast<std::uint32_t>((options.withSystemOutputs ? 1 : 0) + options.fillerTracks + options.extraTracks.size()));
    if (options.withSystemOutputs) systemOutputs(w, at, options);
    fillerTracks(w, options);
    for (const auto& write : options.extraTracks) write(w, at);
    w.closeSize(listSize);
    at["records.count"] = w.pos();
    // The "sclr" record is written in either case; the colour set makes the second.
    w.u32(options.withColorSet ? 2 : 1);
    at["record.scalar"] = w.pos();
    w.raw("sclr"), w.u16(1), w.zeros(8);
    if (options.withColorSet) colorRecord(w, at);
    tail(w, at, options);
    w.closeSize(rootSize);
    setup(w, at, options.setupRevision);
    w.closeSize(arrangementSize);
    w.closeChunk(arch);
}

}  // namespace

// Returns a writer for videoPoolWriters that fills one pool entry with a folder holding a single
// clip, and stores the folder's start under `landmark`. The lookup with at() throws if
// "GTreeEntry" has not been recorded yet, so it must run from within pool().
CPRTestObjectWriter videoFolderOfOneClip(std::string landmark) {
    return [landmark = std::move(landmark)](CPRFixtureWriter& w, std::map<std::string, std::int64_t>& at) {
        at[landmark] = w.pos();
        w.u32(0x00008001u), w.u16(610), w.u32(1);
        w.reference(at.at("GTreeEntry"));
        const auto entry = w.openSize();
        w.u32(0), w.u16(99), w.u32(0), w.wire("clip.mov"), w.u32(0);
        w.closeSize(entry);
        w.wire("Clips"), w.u32(0);
    };
}

// Writes the container header, the version root, the arrangement and then the smaller roots, and
// returns the bytes with the arrangement's archive base and the landmarks. The RIF2 form uses
// 8-byte words and RIFF 4-byte ones. A root switched off in the options leaves no bytes and no
// landmarks.
CPRTestProject minimal(const CPRTestProjectOptions& options) {
    CPRFixtureWriter w(options.rif2 ? 8 : 4);
    Landmarks at;
    w.raw(options.rif2 ? "RIF2" : "RIFF");
    const auto containerSize = w.openSize();
    w.raw("NUND");
    at["Version.root"] = w.pos();
    rootChunk(w, "Version", "PAppVersion");
    const auto versionArch = w.openChunk("ARCH");
    w.baseDecl("CmObject", 0);
    at["Version.class"] = w.fullDecl("PAppVersion", 2);
    const auto versionSize = w.openSize();
    versionBody(w);
    w.closeSize(versionSize);
    w.closeChunk(versionArch);
    arrangement(w, at, options);
    if (options.withComputerGuid) simpleRoot(w, at, "ComputerGuid", "CmString", 0, "guid");
    simpleRoot(w, at, "Devices", "FAttributes", 0, std::string_view("\0\0\0\0", 4));
    simpleRoot(w, at, "WindowLayouts", "UWindowLayout", 0, "layout");
    if (options.withProjectLayouts) simpleRoot(w, at, "ProjectLayouts", "FAttributes", 0, std::string_view("\0\0\0\0", 4));
    simpleRoot(w, at, "Metadata", "StMedia::PAttributes", 0, "meta");
    // The container size counts everything after the form type... and the form type's position
    // depends on the width: RIFF 4..8 then NUND, RIF2 4..12 then NUND.
    w.putWordAt(containerSize, static_cast<std::uint64_t>(w.pos() - (options.rif2 ? 16 : 12)));
    return {std::move(w.bytes), w.archiveBase, std::move(at)};
}

// Gives the four bytes that u32() would append, highest first, as a separate vector: 0x01020304
// becomes 01 02 03 04.
std::vector<std::byte> be32(std::uint32_t v) {
    return {std::byte(v >> 24), std::byte((v >> 16) & 0xFF), std::byte((v >> 8) & 0xFF), std::byte(v & 0xFF)};
}

}  // namespace CPRTestProjects
