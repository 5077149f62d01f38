/*
 * Appends the bytes of synthetic Cubase video objects to a fixture writer. A track child nests a
 * class head, an event list, a suffix that may hold Track Versions, and a state block; a full
 * event embeds a media descriptor. The landmark map passed along remembers where classes were
 * declared, so the order of calls decides whether a class is written as a declaration or a
 * reference. "MListNode" must be in the map before a track, or a version with events, is written.
 * Sizes are patched once their payload is complete, inner before outer.
 */
#include "VantrelSteinbergRead/testsupport/CPRVideoTestObjects.h"

namespace CPRVideoTestObjects {

namespace {

bool isRIF2(const CPRFixtureWriter& w) { return w.width() == 8; }
bool isMovie(int family) { return family == 2 || family == 3; }

void scalar(CPRFixtureWriter& w, std::string_view tag) { w.raw(tag), w.u16(1), w.u64(0); }
// Writes only the entry's head: the caller must append the object itself straight after it.
void objectEntry(CPRFixtureWriter& w, std::string_view tag) { w.raw(tag), w.u16(0x22); }

// Declares the class even if the map knows it already; the landmark then moves to this newest
// declaration, which later references point to.
void chainedCollection(CPRFixtureWriter& w, Landmarks& at, const std::vector<Version>& versions) {
    w.baseDecl("CmArray", 0), w.baseDecl("CmContainer", 0);
    at["class:MTrackVariationCollection"] = w.fullDecl("MTrackVariationCollection", 0);
    const auto size = w.openSize();
    versionCollectionBody(w, at, versions);
    w.closeSize(size);
}

// Throws std::out_of_range unless an earlier track wrote a chained collection into the same map.
void referencedCollection(CPRFixtureWriter& w, Landmarks& at, const std::vector<Version>& versions) {
    w.reference(at.at("class:MTrackVariationCollection"));
    const auto size = w.openSize();
    versionCollectionBody(w, at, versions);
    w.closeSize(size);
}

// `chained` forces a fresh declaration; without it, a known class is only referred to.
void notepad(CPRFixtureWriter& w, Landmarks& at, bool chained) {
    if (chained || !at.contains("class:UTextEditorBuffer")) {
        w.baseDecl("CmBuffer", 0);
        at["class:UTextEditorBuffer"] = w.fullDecl("UTextEditorBuffer", 1);
    } else {
        w.reference(at["class:UTextEditorBuffer"]);
    }
    const auto size = w.openSize();
    w.wire("Notes");
    w.closeSize(size);
}

// Each branch starts with its entry count, which must be kept equal to the entries that follow:
// "writer5" writes 5, then DILT, FhsV, ThsV, daPN and shtE. Versions are written only by the
// branches with an iCVT entry; the others ignore them.
void suffix(CPRFixtureWriter& w, Landmarks& at, const Track& t) {
    const auto& s = t.suffix;
    if (s == "riff2") w.u32(2), scalar(w, "ThsV"), scalar(w, "shtE");
    else if (s == "rif2-versions") w.u32(2), scalar(w, "ThsV"), objectEntry(w, "iCVT"), chainedCollection(w, at, t.versions);
    else if (s == "rif2-notepad")
        w.u32(3), scalar(w, "ThsV"), objectEntry(w, "daPN"), notepad(w, at, true), objectEntry(w, "iCVT"),
            chainedCollection(w, at, t.versions);
    else if (s == "plain4") w.u32(4), scalar(w, "DILT"), scalar(w, "FhsV"), scalar(w, "ThsV"), scalar(w, "shtE");
    else if (s == "inline4")
        w.u32(4), scalar(w, "DILT"), scalar(w, "FhsV"), scalar(w, "ThsV"), objectEntry(w, "iCVT"),
            chainedCollection(w, at, t.versions);
    else if (s == "coloured5")
        w.u32(5), scalar(w, "DILT"), scalar(w, "FhsV"), scalar(w, "ThsV"), scalar(w, "braF"), scalar(w, "shtE");
    else if (s == "writer5")
        w.u32(5), scalar(w, "DILT"), scalar(w, "FhsV"), scalar(w, "ThsV"), objectEntry(w, "daPN"), notepad(w, at, false),
            scalar(w, "shtE");
    else if (s == "coloured6")
        w.u32(6), scalar(w, "DILT"), scalar(w, "FhsV"), scalar(w, "ThsV"), scalar(w, "braF"), objectEntry(w, "daPN"),
            notepad(w, at, false), scalar(w, "shtE");
    else if (s == "generic3") w.u32(3), scalar(w, "DILT"), scalar(w, "FhsV"), objectEntry(w, "iCVT"), referencedCollection(w, at, t.versions);
    else if (s == "generic5") {
        w.u32(5), scalar(w, "DILT"), scalar(w, "FhsV"), scalar(w, "braF"), objectEntry(w, "daPN");
        // Unlike notepad, this never declares the class: at() throws when no earlier track did.
        w.reference(at.at("class:UTextEditorBuffer"));
        const auto size = w.openSize();
        w.wire("Notes");
        w.closeSize(size);
        objectEntry(w, "iCVT"), referencedCollection(w, at, t.versions);
    } else {
        throw std::invalid_argument("unknown video-track suffix " + s);
    }
}

}  // namespace

bool classHead(CPRFixtureWriter& w, Landmarks& at, std::string_view name, std::uint16_t revision) {
    const auto key = "class:" + std::string(name);
    if (at.contains(key)) {
        w.reference(at[key]);
        return false;
    }
    at[key] = w.fullDecl(name, revision);
    return true;
}

void descriptor(CPRFixtureWriter& w, Landmarks& at, const Descriptor& d) {
    const bool chained = d.family == 1 || d.family == 3;
    if (d.referToClipClass) {
        w.reference(at.at("class:PVideoClip"));
    } else {
        if (chained) w.baseDecl("PMediaDescriptor", 1);
        // Runs for each descriptor that doesn't refer back, so a second one declares the class
        // again and replaces the landmark.
        at["class:PVideoClip"] = w.fullDecl("PVideoClip", 0);
    }
    const auto clip = w.openSize();
    w.wire(d.clipName);
    w.u32(1), w.f64(1.0), w.u32(0);
    // Only family 1 writes the base class, and only while FNPath is undeclared; both ways share
    // one key, so whichever comes first settles the form.
    if (d.family == 1 && !at.contains("class:FNPath")) {
        w.baseDecl("FPath", 0);
        at["class:FNPath"] = w.fullDecl("FNPath", 0);
    } else {
        classHead(w, at, "FNPath", 0);
    }
    const auto path = w.openSize();
    // Offset of the file name's length field, from which the default identity is derived below.
    const auto f0 = w.pos();
    w.wire(d.fileName);
    w.u32(0);
    w.wire(d.extension), w.wire(d.extension);
    w.wire(isMovie(d.family) ? "QuickTime Movie" : "QuickTime Video File");
    // The explicit length keeps the zero bytes; without it the view would end at the first one and
    // be empty.
    w.raw(std::string_view("\0\0\0\x02\0\0", 6));
    w.wire(d.directory);
    w.closeSize(path);
    w.zeros(22);
    const bool movie = isMovie(d.family);
    // The two forms declare VideoFile with different revisions, so each has its own key; classHead
    // would key on the name alone and mix them.
    const auto fileKey = movie ? "VideoFile:movie" : "VideoFile:file";
    if (at.contains(std::string("class:") + fileKey)) w.reference(at[std::string("class:") + fileKey]);
    else at[std::string("class:") + fileKey] = w.fullDecl("VideoFile", movie ? 2 : 0);
    const auto file = w.openSize();
    // With f0 = 500 the anchor is 264, or 228 for a movie in RIF2. An f0 below the subtracted
    // distance would wrap to a huge unsigned value.
    const auto anchor = static_cast<std::uint64_t>(f0 - (movie && isRIF2(w) ? 272 : 236));
    const auto identity = d.identity.value_or(anchor);
    // A RIF2 movie takes 8 + 24 = 32 bytes. Otherwise the identity is cut to 32 bits, giving 24
    // bytes for a movie and 20 for a file.
    if (movie && isRIF2(w)) w.u64(identity), w.zeros(24);
    else w.u32(static_cast<std::uint32_t>(identity)), w.zeros(movie ? 20 : 16);
    w.closeSize(file);
    w.closeSize(clip);
}

void event(CPRFixtureWriter& w, Landmarks& at, const Event& e) {
    classHead(w, at, "MVideoEvent", 0);
    const auto size = w.openSize();
    w.u16(0), w.f64(e.start), w.f64(e.duration), w.f64(e.sourceIn);
    // With media set, the descriptor takes the place of the runtime ID, which is then ignored.
    if (e.media) descriptor(w, at, *e.media), w.u32(0);
    else w.u32(e.runtimeID), w.u32(0);
    w.closeSize(size);
}

void eventList(CPRFixtureWriter& w, Landmarks& at, const std::vector<Event>& events) {
    w.wire("Video");
    w.u32(1), w.f64(1.0), w.u32(static_cast<std::uint32_t>(events.size()));
    for (const auto& e : events) event(w, at, e);
}

void versionCollectionBody(CPRFixtureWriter& w, Landmarks& at, const std::vector<Version>& versions) {
    w.u32(10), w.u16(2), w.u32(static_cast<std::uint32_t>(versions.size()));
    std::uint32_t id = 0;
    for (const auto& version : versions) {
        classHead(w, at, "MTrackVariation", 0);
        const auto size = w.openSize();
        w.wire(version.name);
        // No event list gives a zero word, while an empty one still gives a list node with count
        // 0.
        if (version.events) {
            w.reference(at.at("MListNode"));
            const auto node = w.openSize();
            eventList(w, at, *version.events);
            w.closeSize(node);
        } else {
            w.u32(0);
        }
        // IDs follow the order of the versions, from 0.
        w.u32(id++);
        w.closeSize(size);
    }
}

void trackPayload(CPRFixtureWriter& w, Landmarks& at, const Track& track) {
    w.u16(0), w.zeros(8), w.f64(0.0), w.zeros(8);
    w.reference(at.at("MListNode"));
    const auto list = w.openSize();
    // Written before the suffix, so event classes declared here are only referred to by the
    // versions' events.
    eventList(w, at, track.events);
    w.closeSize(list);
    suffix(w, at, track);
    classHead(w, at, "MVideoTrack", 0);
    const auto state = w.openSize();
    w.u16(2), w.zeros(8);
    w.closeSize(state);
    w.u32(track.finalKind);
    // Kind 24 ends with 12 zero bytes in both widths; other kinds end with 12 at width 4 and 16 at
    // width 8.
    w.zeros(track.finalKind == 24 ? 12 : 8 + static_cast<std::size_t>(w.width()));
}

void trackChild(CPRFixtureWriter& w, Landmarks& at, const Track& track) {
    if (at.contains("class:MVideoTrackEvent")) {
        w.reference(at["class:MVideoTrackEvent"]);
    } else {
        // classHead can't be used here, since it writes no base class.
        w.baseDecl("MTrackEvent", 2);
        at["class:MVideoTrackEvent"] = w.fullDecl("MVideoTrackEvent", 0);
    }
    const auto size = w.openSize();
    trackPayload(w, at, track);
    w.closeSize(size);
}

void poolLeaf(CPRFixtureWriter& w, Landmarks& at, const Descriptor& d) {
    descriptor(w, at, d);
    w.u16(0x63), w.zeros(8), w.u32(0);
}

// The identifier takes 4 or 8 bytes with the writer's width; the 99 equals poolLeaf's 0x63, but
// the last field is 7 instead of 0.
void compactPoolEntry(CPRFixtureWriter& w, std::uint64_t runtimeID) { w.word(runtimeID), w.u16(99), w.zeros(8), w.u32(7); }

CPRGeometry Standalone::geometry() const {
    return CPRGeometry{.tag = w.width() == 8 ? "RIF2" : "RIFF",
                       .referenceWidth = w.width(),
                       .sizeWidth = w.width(),
                       .chunkHeaderSize = w.width() == 8 ? 12 : 8,
                       .containerHeaderSize = w.width() == 8 ? 16 : 12,
                       .archiveBase = 0};
}

CPRMediaOwnerContext Standalone::context(bool strict) const {
    CPRMediaOwnerContext context{.strict = strict};
    const auto list = at.at("MListNode");
    // Keyed by the declaration's own offset, the value that list references are written with.
    // Classes written later are not added.
    context.declarations[list] = CPRClassDecl{.declarationOffset = list, .className = "MListNode", .isFull = false, .reference = list};
    return context;
}

Standalone standalone(int width) {
    Standalone s{CPRFixtureWriter(width), {}};
    // The file name of any descriptor lies beyond offset 300, so even the larger distance of 272
    // leaves a positive anchor.
    s.w.zeros(300);
    s.at["MListNode"] = s.w.baseDecl("MListNode", 0);
    return s;
}

}  // namespace CPRVideoTestObjects
