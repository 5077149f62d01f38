#include "VantrelSteinbergRead/CPRAudioEvents.h"

#include "VantrelSteinbergRead/Container/CPRChunkChain.h"
#include "VantrelSteinbergRead/Container/CPRResidentPages.h"
#include "VantrelSteinbergRead/CPRClipAttributes.h"
#include "VantrelSteinbergRead/CPRClipReferences.h"
#include "VantrelSteinbergRead/CPRNameWires.h"
#include "VantrelSteinbergRead/detail/CPRModelBytes.h"
#include "VantrelSteinbergRead/Container/CPRText.h"

#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelCore/Tempo/CPRTempoMap.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace CPRAudioEvents {
namespace {

using namespace CPRModelBytes;

// The classes an event's read searches for, each looked up by its name once per read of a
// track's events instead of in each of the dozen searches of every event.
struct EventClasses {
    CPRClassOwners audioEvent, fadeIn, fadeOut, audioClip, audioFile, clusterSegment;
    // Whether the file declares all of PAudioClip, AudioFile and AClusterSegment, which the
    // read of an event's clip files and segments needs.
    bool clipMediaDeclared = false;
    // The classes the reads of its clip slot and of the records behind it look up.
    CPRClipClasses clip;
};

EventClasses eventClassesOf(const CPRParsedFile& parsed) {
    const auto declared = [&](std::string_view name) { return parsed.classesByName.contains(name); };
    return {.audioEvent = parsed.classOwners("MAudioEvent"), .fadeIn = parsed.classOwners("MFadeIn"),
            .fadeOut = parsed.classOwners("MFadeOut"), .audioClip = parsed.classOwners("PAudioClip"),
            .audioFile = parsed.classOwners("AudioFile"), .clusterSegment = parsed.classOwners("AClusterSegment"),
            .clipMediaDeclared = declared("PAudioClip") && declared("AudioFile") && declared("AClusterSegment"),
            .clip = CPRClipReferences::clipClassesOf(parsed)};
}

// The gain behind the event's last name wire, looked for behind `tailFrom` (where the
// events nested in it end: their wires are theirs).
void readEventGain(std::span<const std::byte> payload, std::int64_t P, std::int64_t tailFrom, CPRAudioEventModel& event) {
    const auto r = CPRNameWires::lastOccurrence(payload, "\xEF\xBB\xBF", tailFrom, size(payload));
    if (r < 1 || r + 11 > size(payload)) return;
    const auto g = static_cast<double>(*f32(payload, r + 7));
    if (g > 0.0 && std::isfinite(g)) event.gainDB = 20.0 * std::log10(g);
    event.gainRecordOffset = P + r + 7;
}

std::optional<std::array<std::byte, 8>> inlineAttribute(const CPRClipAttributeMap& attributes, const char* tag) {
    const auto found = attributes.find(tag);
    if (found == attributes.end()) return std::nullopt;
    if (const auto* bytes = std::get_if<std::array<std::byte, 8>>(&found->second)) return *bytes;
    return std::nullopt;
}

std::uint64_t bigEndian(const std::array<std::byte, 8>& bytes) {
    std::uint64_t value = 0;
    for (const auto byte : bytes) value = (value << 8) | static_cast<std::uint8_t>(byte);
    return value;
}

void readFlagsPitchAndColour(std::span<const std::byte> payload, const CPRClipAttributeMap& attributes,
                             CPRAudioEventModel& event) {
    event.muted = (*u8(payload, 1) & 0x02) != 0;
    if (*u8(payload, size(payload) - 1) == 1) event.trailingFlag = true;
    if (const auto pitch = inlineAttribute(attributes, "FtiP")) {
        const auto factor = std::bit_cast<double>(bigEndian(*pitch));
        if (std::isfinite(factor) && factor > 0.0) {
            const double semitones = 12.0 * std::log2(factor);
            event.pitchSemitones = static_cast<std::int64_t>(std::round(semitones));
            event.pitchCents = static_cast<std::int64_t>(std::round((semitones - event.pitchSemitones) * 100.0));
        }
    }
    if (const auto colour = inlineAttribute(attributes, "braF")) {
        const auto value = bigEndian(*colour);
        if (value < (std::uint64_t{1} << 63)) event.colorIndex = static_cast<std::int64_t>(value);
    }
}

// The frames of the events nested directly in the event body [P, P + N), in file order.
// The owner search steps over each frame's body, so the events nested in those are not
// listed; each body lies strictly inside [P, P + N) (its frame header stands before it).
std::vector<CPROwnerOfClass> nestedFrames(const CPRParsedFile& parsed, const EventClasses& classes, std::int64_t P,
                                          std::int64_t N) {
    auto frames = parsed.ownersOf(classes.audioEvent, P, P + N);
    std::erase_if(frames, [P](const CPROwnerOfClass& frame) { return frame.bodyStart <= P; });
    return frames;
}

// Where the events nested in the event start (paths, its audio file and the like are
// taken only from the part before them), or its end when none is nested.
std::int64_t nextEventDistance(std::int64_t P, std::int64_t N, const std::vector<CPROwnerOfClass>& nested) {
    return nested.empty() ? N : nested.front().bodyStart - P;
}

void readEventPaths(const CPRParsedFile& parsed, std::int64_t P, std::int64_t M, CPRAudioEventModel& event) {
    auto candidates = CPRNameWires::pathCandidates(parsed.data, P, P + M);
    if (candidates.empty()) return;
    // The first path moves to the event; the others are only compared with it. Most events
    // name one path: its normal form is made only when there is another to tell it from.
    event.path = std::move(candidates.front().path);
    if (candidates.size() < 2) return;
    const auto first = PortableFilePath::normalize(event.path);
    for (std::size_t i = 1; i < candidates.size(); ++i)
        if (PortableFilePath::normalize(candidates[i].path) != first) {
            event.altPath = std::move(candidates[i].path);
            return;
        }
}

CPRAudioFileRead readAudioFileObject(const CPRParsedFile& parsed, const CPROwnerOfClass& file) {
    CPRAudioFileRead read{
        .descriptor = CPRNameWires::readAudioFileDescriptor(parsed.data, file.bodyStart, file.bodySize, parsed.geometry)};
    auto candidates = CPRNameWires::pathCandidates(parsed.data, file.bodyStart, file.bodyStart + file.bodySize);
    if (!candidates.empty()) read.firstPath = std::move(candidates.front().path);
    return read;
}

// The clip's files and segments; the clip's AudioFile objects read are kept in
// `audioFiles` when given.
void readClipFilesAndSegments(const CPRParsedFile& parsed, const EventClasses& classes, std::int64_t P, std::int64_t N,
                              CPRAudioEventModel& event, CPRAudioFileReads* audioFiles) {
    if (!classes.clipMediaDeclared) return;
    const auto clip = parsed.firstOwnerOf(classes.audioClip, P + 26, P + N);
    if (!clip) return;
    const auto C = clip->bodyStart;
    const auto L = clip->bodySize;
    const auto& g = parsed.geometry;
    for (const auto& file : parsed.ownersOf(classes.audioFile, C, C + L)) {
        if (file.bodyStart - g.sizeWidth < g.archiveBase) continue;
        CPRAudioFileRead unkept;
        const CPRAudioFileRead* read = &unkept;
        if (audioFiles) {
            const auto [kept, inserted] = audioFiles->try_emplace({file.bodyStart, file.bodySize});
            if (inserted) kept->second = readAudioFileObject(parsed, file);
            read = &kept->second;
        } else {
            unkept = readAudioFileObject(parsed, file);
        }
        if (read->firstPath.empty()) continue;
        event.clipFiles.push_back(
            {file.bodyStart - g.sizeWidth - g.archiveBase, PortableFilePath::normalize(read->firstPath), read->descriptor});
    }
    for (const auto& segment : parsed.ownersOf(classes.clusterSegment, C, C + L)) {
        const auto record = CPRClipReferences::readClusterSegmentRecord(parsed.data, segment.bodyStart, segment.bodySize);
        if (!record || record->reference == 0 || record->values[1] == 0) continue;
        event.clusterSegments.push_back({record->reference, static_cast<double>(record->values[0]),
                                         static_cast<double>(record->values[1]), static_cast<double>(record->values[2])});
    }
}

// The fade objects of each direction behind the events nested in an event, in [from, its
// end): where its own fades are looked for first, and where the read of its fade slots takes
// those after the slots from, instead of searching the bytes again.
struct TailFades {
    std::int64_t from = 0;
    std::array<std::vector<CPROwnerOfClass>, 2> owners;  // fade-out second
};

// The name and the trailer before it, at the clip member's end when the event has one:
// the attribute count and records, i32 record stamp, the fade-in and fade-out slots,
// f64 sync point, the name wire (length 0: empty, no body), u32, f32 gain, u32 lane.
// Returns whether that trailer was found.
bool readMemberTrailer(std::span<const std::byte> payload, std::int64_t P, const CPRParsedFile& parsed,
                       const EventClasses& classes, const TailFades& tail, const CPRMemberRecords& records,
                       CPRAudioEventModel& event);

void readNameAndTrailer(std::span<const std::byte> payload, const CPRParsedFile& parsed, CPRAudioEventModel& event,
                        std::int64_t P) {
    const auto q = event.gainRecordOffset - P;
    const auto e = q - 8;
    for (auto x = q - 13; x > std::max<std::int64_t>(q - 1032, -1); --x) {
        if (u32(payload, x) != static_cast<std::uint32_t>(e - x)) continue;
        event.name = CPRText::decodeReplacingInvalid(text(payload, x + 4, e - x - 4));
        if (x >= 20) event.recordStamp = static_cast<std::int32_t>(*u32(payload, x - 20));
        if (parsed.geometry.tag == "RIFF" && x >= 8) {
            const auto sync = *f64(payload, x - 8);
            if (std::isfinite(sync) && sync != 0.0) event.syncPoint = sync;
        }
        if (parsed.geometry.tag == "RIF2" && x >= 28) event.compPriority = static_cast<std::int32_t>(*u32(payload, x - 28));
        return;
    }
}

// One top-level event read with the events nested in it: where the fade classes' words
// lie in it is found once, for the fade searches of every event nested in it, in a file
// without the owner index (which lists them for the whole file); the
// AudioFile objects of their clips go to `audioFiles` when the caller keeps them.
struct ObjectRead {
    const EventClasses& classes;
    std::int64_t from = 0;
    std::int64_t to = 0;
    // The fade classes' words in [from, to), by direction (fade-out second), once found.
    std::array<std::optional<CPROwnerOccurrences>, 2> fadeOccurrences;
    CPRAudioFileReads* audioFiles = nullptr;
};

ObjectRead objectReadOf(const EventClasses& classes, std::int64_t P, std::int64_t N,
                        CPRAudioFileReads* audioFiles = nullptr) {
    // The searches of an event's range look a pattern's length past its end.
    constexpr std::int64_t kPatternReach = 96;
    return {.classes = classes, .from = P, .to = P + N + kPatternReach, .audioFiles = audioFiles};
}

std::vector<CPROwnerOfClass> fadeOwners(const CPRParsedFile& parsed, bool isFadeOut, std::int64_t P, std::int64_t N,
                                        ObjectRead& objectRead) {
    const auto& fade = isFadeOut ? objectRead.classes.fadeOut : objectRead.classes.fadeIn;
    // The owner index of the file, where it is built, lists the class's words of the whole
    // file already: a search of the object's bytes for them again was most of a fade's cost.
    if (parsed.ownerIndex) return parsed.ownersOf(fade, P, P + N);
    if (!fade.declaration) return {};
    auto& known = objectRead.fadeOccurrences[isFadeOut ? 1 : 0];
    if (!known)
        known = CPRChunkChain::findOwnerOccurrences(parsed.data, objectRead.from, objectRead.to, *fade.declaration,
                                                    parsed.geometry);
    return CPRChunkChain::findOwnersOfClass(parsed.data, P, P + N, *fade.declaration, parsed.geometry, *known);
}

// The event's fade of one direction: the last fade object that reads among those outside
// the events nested in it (theirs are their own; a carrier's stand behind the member it
// holds). Looking only there keeps a chain's read linear, where each level would meet
// the fade objects of every member inside it again.
std::optional<CPRFadeModel> ownFade(const CPRParsedFile& parsed, bool isFadeOut, std::int64_t P, std::int64_t N,
                                    const std::vector<CPROwnerOfClass>& nested, const TailFades& tail,
                                    ObjectRead& objectRead) {
    auto to = P + N;
    for (auto gap = nested.size() + 1; gap-- > 0;) {
        const auto from = gap == 0 ? P : nested[gap - 1].bodyStart + nested[gap - 1].bodySize;
        std::vector<CPROwnerOfClass> searched;
        if (gap != nested.size()) searched = fadeOwners(parsed, isFadeOut, from, to - from, objectRead);
        const auto& owners = gap == nested.size() ? tail.owners[isFadeOut ? 1 : 0] : searched;
        for (auto fadeObject = owners.rbegin(); fadeObject != owners.rend(); ++fadeObject)
            if (auto fade = CPRClipAttributes::readFadeObject(parsed, fadeObject->bodyStart, fadeObject->bodySize, isFadeOut))
                return fade;
        if (gap > 0) to = nested[gap - 1].bodyStart;
    }
    return std::nullopt;
}

// Whether the body [P, P + N) can hold an event: 26 bytes at least, all in the file.
bool holdsEvent(const CPRParsedFile& parsed, std::int64_t P, std::int64_t N) { return N >= 26 && has(parsed.data, P, N); }

// One event read from its body [P, P + N), which holdsEvent, into `event` (as made by
// default), the frames nested directly in it being `nested`; its nested event record (as
// CPRClipAttributes::nestedEventRecord finds it) is left in `nestedRecord` when given, for
// the check of the frames against it. The events of a chain are read into their place in
// the list, each one a large record that a move into the list cost a part of the read.
void readEventInto(const CPRParsedFile& parsed, std::int64_t P, std::int64_t N, const std::vector<CPROwnerOfClass>& nested,
                   ObjectRead& objectRead, CPRAudioEventModel& event,
                   std::optional<CPRNestedEventRecord>* nestedRecord = nullptr);

// The same made into a new event; none when the body does not hold one.
std::optional<CPRAudioEventModel> readEvent(const CPRParsedFile& parsed, std::int64_t P, std::int64_t N,
                                            const std::vector<CPROwnerOfClass>& nested, ObjectRead& objectRead) {
    if (!holdsEvent(parsed, P, N)) return std::nullopt;
    std::optional<CPRAudioEventModel> event(std::in_place);
    readEventInto(parsed, P, N, nested, objectRead, *event);
    return event;
}

void collectNestedAudioEvents(const CPRParsedFile& parsed, std::vector<CPRAudioEventModel>& events, std::size_t top,
                              const std::vector<CPROwnerOfClass>& frames, ObjectRead& objectRead,
                              std::vector<CPRReadDiagnostic>* diagnostics);

void checkNestedEventRecord(std::int64_t P, std::int64_t N, const std::optional<CPRNestedEventRecord>& record,
                            const std::vector<CPROwnerOfClass>& frames, std::vector<CPRReadDiagnostic>* diagnostics);

}  // namespace

std::optional<CPRAudioEventModel> readAudioEvent(const CPRParsedFile& parsed, std::int64_t P, std::int64_t N) {
    const auto classes = eventClassesOf(parsed);
    ObjectRead objectRead = objectReadOf(classes, P, N);
    return readEvent(parsed, P, N, nestedFrames(parsed, classes, P, N), objectRead);
}

namespace {

void readEventInto(const CPRParsedFile& parsed, std::int64_t P, std::int64_t N, const std::vector<CPROwnerOfClass>& nested,
                   ObjectRead& objectRead, CPRAudioEventModel& event, std::optional<CPRNestedEventRecord>* nestedRecord) {
    const auto payload = std::span(parsed.data).subspan(static_cast<std::size_t>(P), static_cast<std::size_t>(N));
    event.start = *f64(payload, 2);
    event.length = *f64(payload, 10);
    event.offset = *f64(payload, 18);
    // The event's own bytes: its head before the events nested in it and its tail behind
    // them. What is looked for from either end stays in its own part, so each level of a
    // chain costs its own bytes only.
    const auto headEnd = nextEventDistance(P, N, nested);
    const auto tailFrom = nested.empty() ? 0 : nested.back().bodyStart + nested.back().bodySize - P;
    // The clip slot read once: the clip reference, the region markers and, for an event
    // that holds its clip, the FNPath reference (which nothing below reads or sets).
    TailFades tail{.from = nested.empty() ? P : nested.back().bodyStart + nested.back().bodySize};
    for (const bool isFadeOut : {false, true})
        tail.owners[isFadeOut ? 1 : 0] = fadeOwners(parsed, isFadeOut, tail.from, P + N - tail.from, objectRead);
    const bool holdsClip = CPRClipReferences::readEventClip(parsed, objectRead.classes.clip, P, N, event);
    // The records behind the clip member are read once for the attributes, the trailer and
    // the nested event record.
    auto records = CPRClipAttributes::readMemberRecords(payload, parsed, objectRead.classes.clip.audioClip);
    if (nestedRecord) *nestedRecord = records.nested;
    const auto attributes = CPRClipAttributes::readClipAttributes(payload, parsed, tailFrom, std::move(records.attributes));
    readFlagsPitchAndColour(payload, attributes, event);
    if (!readMemberTrailer(payload, P, parsed, objectRead.classes, tail, records, event)) {
        readEventGain(payload, P, tailFrom, event);
        if (event.gainRecordOffset >= 0 && event.gainRecordOffset + 8 <= P + N)
            event.laneIndex = *u32(parsed.data, event.gainRecordOffset + 4);
        if (event.gainRecordOffset >= 0) readNameAndTrailer(payload, parsed, event, P);
    }
    event.audible = !event.muted;
    event.fadeIn = ownFade(parsed, false, P, N, nested, tail, objectRead);
    event.fadeOut = ownFade(parsed, true, P, N, nested, tail, objectRead);
    CPRClipAttributes::readVolumeCurve(parsed, attributes, payload, P, N, event);
    if (holdsClip) {
        const auto file = parsed.firstOwnerOf(objectRead.classes.audioFile, P, P + headEnd);
        readEventPaths(parsed, P, headEnd, event);
        readClipFilesAndSegments(parsed, objectRead.classes, P, N, event, objectRead.audioFiles);
        // The event's file is mostly the one its clip holds, whose descriptor the clip's read
        // has just kept: a descriptor depends on the object's bytes alone.
        if (file) {
            const CPRAudioFileRead* kept = nullptr;
            if (auto* reads = objectRead.audioFiles)
                if (const auto found = reads->find({file->bodyStart, file->bodySize}); found != reads->end()) kept = &found->second;
            event.audioFile = kept ? kept->descriptor
                                   : CPRNameWires::readAudioFileDescriptor(parsed.data, file->bodyStart, file->bodySize,
                                                                           parsed.geometry);
        }
    }
}

// The byte count of a name wire at x (its length word, then that many bytes ending in
// 00 EF BB BF; an empty name may be a length 0 without bytes), when 12 bytes follow it.
std::optional<std::int64_t> nameWireBytes(std::span<const std::byte> payload, std::int64_t x) {
    const auto length = u32(payload, x);
    if (!length) return std::nullopt;
    const auto n = static_cast<std::int64_t>(*length);
    if (n != 0 && (n < 4 || !matches(payload, x + 4 + n - 4, std::string_view("\0\xEF\xBB\xBF", 4)))) return std::nullopt;
    if (!has(payload, x + 4 + n, 12)) return std::nullopt;
    return n;
}

// Where the fade objects standing in the fade slots from payload offset `slots` end: the
// fade-in object right after the fade block's header, and a fade-out object right after
// it (objects further on belong to nested events). The fade-out slot stays a u32 0 when
// no fade-out object is there.
struct FadeObjectsEnd {
    std::int64_t end = 0;
    bool fadeOut = false;
};
std::optional<FadeObjectsEnd> fadeObjectsEnd(const CPRParsedFile& parsed, const EventClasses& classes, const TailFades& tail,
                                             std::int64_t P, std::int64_t N, std::int64_t slots) {
    std::vector<std::pair<CPROwnerOfClass, bool>> fades;
    for (const bool isFadeOut : {false, true}) {
        const auto& fade = isFadeOut ? classes.fadeOut : classes.fadeIn;
        std::optional<std::vector<CPROwnerOfClass>> owners;
        if (fade.declaration && P + slots >= tail.from)
            owners = CPRChunkChain::ownersFromWithin(tail.owners[isFadeOut ? 1 : 0], P + slots, *fade.declaration,
                                                     parsed.geometry);
        if (!owners) owners = parsed.ownersOf(fade, P + slots, P + N);
        for (const auto& owner : *owners) fades.emplace_back(owner, isFadeOut);
    }
    std::sort(fades.begin(), fades.end(), [](const auto& a, const auto& b) { return a.first.bodyStart < b.first.bodyStart; });
    // A header before a body: a class reference or declaration (of the fade block's
    // parent class too, for the first) and the size field.
    constexpr std::int64_t kLongestHeader = 64;
    std::optional<FadeObjectsEnd> end;
    auto from = P + slots;
    for (const auto& [fade, isFadeOut] : fades) {
        if (fade.bodyStart < from || fade.bodyStart - from > kLongestHeader) break;
        end = FadeObjectsEnd{fade.bodyStart + fade.bodySize - P, isFadeOut};
        from = fade.bodyStart + fade.bodySize;
        if (isFadeOut) break;
    }
    return end;
}

bool readMemberTrailer(std::span<const std::byte> payload, std::int64_t P, const CPRParsedFile& parsed,
                       const EventClasses& classes, const TailFades& tail, const CPRMemberRecords& records,
                       CPRAudioEventModel& event) {
    if (!records.memberEnd) return false;
    // The attribute records (colour, pitch, volume curve) and their count come first.
    const auto t = records.recordsEnd;
    if (!t) return false;
    // i32 stamp, the fade-in and fade-out slots (a u32 0 each, or the fade block in their
    // place, the fade-out slot kept when only a fade-in is there), f64 sync point, the name.
    auto wire = *t + 20;
    if (u32(payload, *t + 4).value_or(0) != 0) {
        const auto fades = fadeObjectsEnd(parsed, classes, tail, P, size(payload), *t + 4);
        if (!fades) return false;
        wire = fades->end + (fades->fadeOut ? 8 : 12);
    }
    const auto nameBytes = nameWireBytes(payload, wire);
    if (!nameBytes) return false;
    const auto after = wire + 4 + *nameBytes;
    event.recordStamp = static_cast<std::int32_t>(*u32(payload, *t));
    if (parsed.geometry.tag == "RIFF") {
        const auto sync = *f64(payload, wire - 8);
        if (std::isfinite(sync) && sync != 0.0) event.syncPoint = sync;
    }
    if (*nameBytes >= 4) event.name = CPRText::decodeReplacingInvalid(text(payload, wire + 4, *nameBytes - 4));
    const auto gain = static_cast<double>(*f32(payload, after + 4));
    if (gain > 0.0 && std::isfinite(gain)) event.gainDB = 20.0 * std::log10(gain);
    event.gainRecordOffset = P + after + 4;
    event.laneIndex = *u32(payload, after + 8);
    return true;
}

// The nested event record of the event body [P, P + N) against the frames found nested
// in it: an object that claims more bytes than the event holding it has left, or one the
// owner search does not take as an event (a size of 0, another class), is not read, nor
// are the events in it.
void checkNestedEventRecord(std::int64_t P, std::int64_t N, const std::optional<CPRNestedEventRecord>& record,
                            const std::vector<CPROwnerOfClass>& frames, std::vector<CPRReadDiagnostic>* diagnostics) {
    if (!diagnostics || !record) return;
    const auto at = [](std::int64_t offset) { return " at byte " + std::to_string(offset); };
    const auto what = [&] { return "The audio event nested" + at(P + record->recordOffset); };
    if (record->bodySize < 0 || record->bodyStart > N || record->bodySize > N - record->bodyStart) {
        diagnostics->push_back({P + record->sizeField, what() + " claims " + std::to_string(record->bodySize) +
                                                           " bytes in its size field" + at(P + record->sizeField) +
                                                           ", past the end of the event holding it" + at(P + N) +
                                                           "; it and the events nested in it were not read"});
        return;
    }
    const auto read = std::find_if(frames.begin(), frames.end(), [&](const CPROwnerOfClass& frame) {
        return frame.bodyStart == P + record->bodyStart;
    });
    if (read == frames.end())
        diagnostics->push_back({P + record->sizeField, what() + " (its size field" + at(P + record->sizeField) + " claims " +
                                                           std::to_string(record->bodySize) +
                                                           " bytes) is no audio event object; it and the events "
                                                           "nested in it were not read"});
}

// The events nested in `events[top]`, the last event (read from the body whose directly
// nested frames are `frames`), appended to `events` depth first, each before the events
// nested in it: each is moved once, into the list it is returned in. The walk keeps its
// own stack, as a chain of crossfaded clips nests as deep as it is long; each frame's body
// lies strictly inside the one holding it, so the walk ends within the bytes.
void collectNestedAudioEvents(const CPRParsedFile& parsed, std::vector<CPRAudioEventModel>& events, std::size_t top,
                              const std::vector<CPROwnerOfClass>& frames, ObjectRead& objectRead,
                              std::vector<CPRReadDiagnostic>* diagnostics) {
    struct Pending {
        CPROwnerOfClass frame;
        std::size_t holder = 0;  // index in `events`
    };
    std::vector<Pending> pending;
    const auto later = [&](const std::vector<CPROwnerOfClass>& inside, std::size_t holder) {
        for (auto frame = inside.rbegin(); frame != inside.rend(); ++frame) pending.push_back({*frame, holder});
    };
    later(frames, top);
    while (!pending.empty()) {
        const auto [frame, holder] = pending.back();
        pending.pop_back();
        const auto inside = nestedFrames(parsed, objectRead.classes, frame.bodyStart, frame.bodySize);
        if (!holdsEvent(parsed, frame.bodyStart, frame.bodySize)) {
            if (diagnostics)
                diagnostics->push_back({frame.bodyStart, "The audio event nested at byte " + std::to_string(frame.bodyStart) +
                                                             " has " + std::to_string(frame.bodySize) +
                                                             " bytes, too few for an event; it and the events nested "
                                                             "in it were not read"});
            continue;
        }
        std::optional<CPRNestedEventRecord> record;
        auto& nested = events.emplace_back();
        readEventInto(parsed, frame.bodyStart, frame.bodySize, inside, objectRead, nested, &record);
        checkNestedEventRecord(frame.bodyStart, frame.bodySize, record, inside, diagnostics);
        nested.isNested = true;
        events[holder].isNested = true;
        later(inside, events.size() - 1);
    }
}

// One audio part ("MAudioPartEvent") of [from, to): its body, the frame flags, and the
// part's start, length and offset on the track (the frame of a MIDI part: a head byte, the
// flags byte, then three doubles).
struct AudioPartFrame {
    std::int64_t bodyStart = 0;
    std::int64_t bodyEnd = 0;
    bool muted = false;
    double start = 0.0;
    double length = 0.0;
    double offset = 0.0;
};

std::vector<AudioPartFrame> audioPartFrames(const CPRParsedFile& parsed, std::int64_t from, std::int64_t to) {
    std::vector<AudioPartFrame> parts;
    if (!parsed.classesByName.contains("MAudioPartEvent")) return parts;
    for (const auto& owner : parsed.ownersOfClass("MAudioPartEvent", from, to)) {
        const auto P = owner.bodyStart;
        if (owner.bodySize < 26 || !has(parsed.data, P, 26)) continue;
        const AudioPartFrame part{.bodyStart = P, .bodyEnd = P + owner.bodySize, .muted = (*u8(parsed.data, P + 1) & 0x02) != 0,
                                  .start = *f64(parsed.data, P + 2), .length = *f64(parsed.data, P + 10),
                                  .offset = *f64(parsed.data, P + 18)};
        if (!std::isfinite(part.start) || !std::isfinite(part.length) || !std::isfinite(part.offset) || part.length < 0.0)
            continue;
        parts.push_back(part);
    }
    return parts;
}

// Places an event read inside an audio part on the track: the part's events are stored
// from the part's own start.
void placeInPart(const AudioPartFrame& part, CPRAudioEventModel& event) {
    event.start += part.start - part.offset;
    event.part = CPRAudioPartRange{.start = part.start, .end = part.start + part.length, .frameOffset = part.bodyStart};
    if (part.muted) {
        event.muted = true;
        event.audible = false;
    }
}

// A volume curve whose event lost its first `cut` samples: the points move by the cut,
// and those before the new start give way to the level there.
void cutCurveHead(std::vector<CPRCurvePoint>& curve, double cut) {
    std::optional<CPRCurvePoint> before;
    std::vector<CPRCurvePoint> kept;
    for (const auto& point : curve) {
        const CPRCurvePoint moved{point.x - cut, point.y};
        if (moved.x < 0.0) {
            before = moved;
            continue;
        }
        if (before && kept.empty() && moved.x > 0.0) {
            const auto t = -before->x / (moved.x - before->x);
            kept.push_back({0.0, before->y + t * (moved.y - before->y)});
        }
        kept.push_back(moved);
    }
    if (kept.empty() && before) kept.push_back({0.0, before->y});
    curve = std::move(kept);
}

std::pair<double, double> stackKey(const CPRAudioEventModel& event) {
    return {event.start == 0.0 ? 0.0 : event.start, event.length == 0.0 ? 0.0 : event.length};
}

// The stacks of the events 0 .. count - 1 (`at(i)` is event i); see groupStackedEvents.
// Each event's key goes beside its index into one list sorted by key, then index: the
// events of a stack stand together in their order, where a table of the keys made a node
// for every event of a track, and most tracks stack none.
template <class At>
std::vector<std::vector<std::size_t>> stackedGroups(std::size_t count, const At& at) {
    std::vector<std::pair<std::pair<double, double>, std::size_t>> keyed;
    keyed.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const CPRAudioEventModel& event = at(i);
        if (std::isnan(event.start) || std::isnan(event.length)) continue;
        keyed.push_back({stackKey(event), i});
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t first = 0; first < keyed.size();) {
        auto end = first + 1;
        while (end < keyed.size() && keyed[end].first == keyed[first].first) ++end;
        if (end - first >= 2) {
            auto& group = groups.emplace_back();
            group.reserve(end - first);
            for (auto k = first; k < end; ++k) group.push_back(keyed[k].second);
        }
        first = end;
    }
    // In the order of each stack's first event.
    std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.front() < b.front(); });
    return groups;
}

// Marks the active takes among the events 0 .. count - 1; see markActiveTakes.
template <class At>
void markTakes(std::size_t count, const At& at) {
    for (const auto& group : stackedGroups(count, at)) {
        std::set<std::int64_t> lanes;
        for (const auto i : group) lanes.insert(at(i).laneIndex);
        if (lanes.size() != group.size()) continue;
        std::vector<std::size_t> candidates;
        for (const auto i : group)
            if (!at(i).muted) candidates.push_back(i);
        if (candidates.empty()) candidates = group;
        auto best = candidates.front();
        for (const auto i : candidates)
            if (at(i).recordStamp > at(best).recordStamp) best = i;
        at(best).isActiveTake = true;
    }
}

// Whether the event carries clip files or cluster segments, which give it a pool clip.
bool carriesPoolClip(const CPRAudioEventModel& event) { return !event.clipFiles.empty() || !event.clusterSegments.empty(); }

// The pool clip of an event that carries one.
CPRPoolClipModel poolClipFrom(const CPRAudioEventModel& event) {
    return {.audioFile = event.audioFile, .path = event.path, .clipRef = event.clipRef, .fnPathRef = event.fnPathRef,
            .hasInlineFNPath = event.hasInlineFNPath, .clipFiles = event.clipFiles,
            .clusterSegments = event.clusterSegments, .regionMarkers = event.regionMarkers,
            .regionValue = event.regionValue};
}

// The pool clips of an object's events (the event read from it, then those nested in it):
// each is made for the list and moved into it once, where one made as an optional clip
// first was moved again on its way in.
std::vector<CPRPoolClipModel> poolClipsOf(const CPRAudioEventModel& event, std::span<const CPRAudioEventModel> nested) {
    std::vector<CPRPoolClipModel> clips;
    if (carriesPoolClip(event)) clips.push_back(poolClipFrom(event));
    for (const auto& inner : nested)
        if (carriesPoolClip(inner)) clips.push_back(poolClipFrom(inner));
    return clips;
}

void keepRead(CPRAudioEventReads& reads, const CPROwnerOfClass& object, const CPRAudioEventModel& event,
              std::span<const CPRAudioEventModel> nested) {
    const auto [kept, inserted] = reads.byObject.try_emplace({object.bodyStart, object.bodySize});
    if (inserted) kept->second = poolClipsOf(event, nested);
}

}  // namespace

std::vector<CPRAudioEventModel> readAudioEvents(const CPRParsedFile& parsed, std::int64_t from, std::int64_t to,
                                                const std::vector<CPRByteRange>& excluded,
                                                std::vector<CPRReadDiagnostic>* diagnostics, CPRAudioEventReads* reads) {
    std::vector<CPRAudioEventModel> events;
    const auto parts = audioPartFrames(parsed, from, to);
    const auto classes = eventClassesOf(parsed);
    for (const auto& object : parsed.ownersOf(classes.audioEvent, from, to)) {
        bool skip = false;
        for (const auto& [lo, hi] : excluded) skip = skip || (lo <= object.bodyStart && object.bodyStart < hi);
        if (skip) continue;
        ObjectRead objectRead = objectReadOf(classes, object.bodyStart, object.bodySize, reads ? &reads->audioFiles : nullptr);
        const auto frames = nestedFrames(parsed, classes, object.bodyStart, object.bodySize);
        if (!holdsEvent(parsed, object.bodyStart, object.bodySize)) continue;
        // The object's events go to the list at once, the event read from it first.
        const auto top = events.size();
        std::optional<CPRNestedEventRecord> record;
        readEventInto(parsed, object.bodyStart, object.bodySize, frames, objectRead, events.emplace_back(), &record);
        checkNestedEventRecord(object.bodyStart, object.bodySize, record, frames, diagnostics);
        collectNestedAudioEvents(parsed, events, top, frames, objectRead, diagnostics);
        const auto own = std::span(events).subspan(top);
        if (reads) keepRead(*reads, object, own.front(), own.subspan(1));
        const auto part = std::find_if(parts.begin(), parts.end(), [&](const AudioPartFrame& frame) {
            return frame.bodyStart <= object.bodyStart && object.bodyStart < frame.bodyEnd;
        });
        if (part != parts.end())
            for (auto& inner : own) placeInPart(*part, inner);
    }
    markActiveTakes(events);
    return events;
}

std::vector<std::vector<std::size_t>> groupStackedEvents(const std::vector<CPRAudioEventModel>& events) {
    return stackedGroups(events.size(), [&](std::size_t i) -> const CPRAudioEventModel& { return events[i]; });
}

void markActiveTakes(std::vector<CPRAudioEventModel>& events) {
    markTakes(events.size(), [&](std::size_t i) -> CPRAudioEventModel& { return events[i]; });
}

void trimToAudioParts(std::vector<CPRAudioEventModel>& events, const CPRAudioPartTiming& timing,
                      std::vector<CPRReadDiagnostic>& diagnostics) {
    if (!(timing.sampleRate > 0.0)) return;
    const auto seconds = [&](double position) {
        return timing.musical ? CPRTempoMap::secondsAtTick(position, timing.anchors, timing.defaultBPM) : position;
    };
    // Half a sample of slack: part and event bounds meet on the musical grid.
    const auto slack = 0.5 / timing.sampleRate;
    std::vector<CPRAudioEventModel> kept;
    kept.reserve(events.size());
    for (auto& event : events) {
        if (!event.part) {
            kept.push_back(std::move(event));
            continue;
        }
        const auto first = seconds(event.part->start);
        const auto last = seconds(event.part->end);
        const auto from = seconds(event.start);
        const auto to = from + event.length / timing.sampleRate;
        if (!(to > first + slack && from < last - slack)) {
            const auto what = event.name.empty() ? std::string("An audio event") : "Audio event \"" + event.name + "\"";
            diagnostics.push_back({event.part->frameOffset, what + " of the audio part at byte " +
                                                                std::to_string(event.part->frameOffset) +
                                                                " lies outside the part's range and plays nothing; it was left out"});
            continue;
        }
        if (from < first - slack) {
            // The part starts inside the event: it plays from the part's start on.
            const auto cut = (first - from) * timing.sampleRate;
            event.start = event.part->start;
            event.offset += cut;
            event.length -= cut;
            cutCurveHead(event.volumeCurve, cut);
            if (event.fadeIn) {
                event.fadeIn->length -= cut;
                if (event.fadeIn->length <= 0.0) event.fadeIn.reset();
            }
        }
        if (to > last + slack) {
            // The part ends inside the event: it stops at the part's end.
            const auto cut = (to - last) * timing.sampleRate;
            event.length -= cut;
            if (event.fadeOut) {
                event.fadeOut->length -= cut;
                if (event.fadeOut->length <= 0.0) event.fadeOut.reset();
            }
        }
        for (auto* fade : {&event.fadeIn, &event.fadeOut})
            if (*fade && (*fade)->length > event.length) (*fade)->length = event.length;
        kept.push_back(std::move(event));
    }
    events = std::move(kept);
}

std::optional<CPRPoolClipModel> poolClipOf(const CPRAudioEventModel& event) {
    if (!carriesPoolClip(event)) return std::nullopt;
    return poolClipFrom(event);
}

std::vector<CPRPoolClipModel> readPoolClipEvents(const CPRParsedFile& parsed, CPRAudioEventReads reads) {
    const auto root = parsed.arrangementRoot();
    if (!root) return {};
    // Each object's clips are taken from `reads` where the track list left them: an
    // object's events depend on its bytes alone. They stay in one list per object until
    // all are known, so that the list of all is made once, at its size.
    std::vector<std::vector<CPRPoolClipModel>> objects;
    std::size_t count = 0;
    const auto classes = eventClassesOf(parsed);
    // The search reads the frame of every event of the arrangement, which a large one
    // holds on nearly every page of the file: each object is taken as the search meets
    // it, and a mapped file's pages go behind it.
    CPRResidentPages pages(parsed.data);
    parsed.forEachOwnerOf(classes.audioEvent, root->nameEnd, root->extentEnd, [&](const CPROwnerOfClass& object) {
        pages.reading(object.bodyStart, object.bodyStart + object.bodySize);
        std::vector<CPRPoolClipModel> clips;
        if (const auto known = reads.byObject.find({object.bodyStart, object.bodySize}); known != reads.byObject.end()) {
            clips = std::move(known->second);
            reads.byObject.erase(known);
        } else {
            ObjectRead objectRead = objectReadOf(classes, object.bodyStart, object.bodySize);
            const auto frames = nestedFrames(parsed, classes, object.bodyStart, object.bodySize);
            auto event = readEvent(parsed, object.bodyStart, object.bodySize, frames, objectRead);
            if (!event) return;
            std::vector<CPRAudioEventModel> own;
            own.push_back(std::move(*event));
            collectNestedAudioEvents(parsed, own, 0, frames, objectRead, nullptr);
            clips = poolClipsOf(own.front(), std::span(own).subspan(1));
        }
        if (clips.empty()) return;
        count += clips.size();
        objects.push_back(std::move(clips));
    });
    std::vector<CPRPoolClipModel> result;
    result.reserve(count);
    for (auto& clips : objects) {
        for (auto& clip : clips) result.push_back(std::move(clip));
        std::vector<CPRPoolClipModel>().swap(clips);
    }
    return result;
}

namespace {

// The path standing for a file known by neither a path nor a signature, the id written
// as printf's "%llX" writes it. A placeholder is made for every file of a large project
// whose media are missing: the text is laid out in one block, without printf's cost.
std::string placeholderPath(std::int64_t id) {
    constexpr std::string_view kPrefix = "__SteinbergVirtualAudio__/AudioFile_";
    constexpr std::string_view kSuffix = ".wav";
    char hex[32];
    const auto written = std::to_chars(hex, hex + sizeof hex, static_cast<unsigned long long>(id), 16);
    std::transform(hex, written.ptr, hex, [](char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c; });
    std::string path;
    path.reserve(kPrefix.size() + static_cast<std::size_t>(written.ptr - hex) + kSuffix.size());
    path.append(kPrefix).append(hex, written.ptr).append(kSuffix);
    return path;
}

// The key by which files with one descriptor share an inline path: frames, channels,
// rate, bits and bytes per frame; none for a descriptor without frames, channels or rate.
std::optional<std::string> descriptorSignature(const CPRAudioFileModel& file) {
    if (file.frameCount < 1 || file.descriptorWord12 < 1 || !(file.sampleRate > 0.0)) return std::nullopt;
    // to_chars with a precision writes what printf's "%.17g" writes, without its cost.
    char rate[64];
    const auto written = std::to_chars(rate, rate + sizeof rate, file.sampleRate, std::chars_format::general, 17);
    std::string rateText(rate, written.ptr);
    if (rateText.find_first_of(".e") == std::string::npos) rateText += ".0";
    return std::to_string(file.frameCount) + ":" + std::to_string(file.descriptorWord12) + ":" + rateText + ":" +
           std::to_string(file.descriptorWord8) + ":" + std::to_string(file.descriptorWord10);
}

}  // namespace

std::vector<CPROwnerOfClass> audioFileObjects(const CPRParsedFile& parsed) {
    const auto root = parsed.arrangementRoot();
    if (!root || !parsed.classesByName.contains("AudioFile")) return {};
    // A large arrangement holds an AudioFile object beside each item's event, all over the
    // file: a mapped file's pages go behind the search.
    std::vector<CPROwnerOfClass> objects;
    CPRResidentPages pages(parsed.data);
    parsed.forEachOwnerOf(parsed.classOwners("AudioFile"), root->nameEnd, root->extentEnd, [&](const CPROwnerOfClass& object) {
        pages.reading(object.bodyStart, object.bodyStart + object.bodySize);
        objects.push_back(object);
    });
    return objects;
}

std::vector<CPRAudioFileEntry> readAudioFileTable(const CPRParsedFile& parsed, CPRAudioFileReads known) {
    return readAudioFileTable(parsed, audioFileObjects(parsed), std::move(known));
}

std::vector<CPRAudioFileEntry> readAudioFileTable(const CPRParsedFile& parsed, const std::vector<CPROwnerOfClass>& objects,
                                                  CPRAudioFileReads known) {
    const auto root = parsed.arrangementRoot();
    if (!root || !parsed.classesByName.contains("AudioFile")) return {};
    const auto& g = parsed.geometry;
    const auto from = root->nameEnd;
    const auto to = root->extentEnd;
    // The paths of the whole arrangement by file name, for the files known by neither an
    // inline path nor a signature of their own: looked for only when one is met, as the
    // search reads every byte of the arrangement.
    std::optional<std::map<std::string, std::vector<std::string>>> pathsByName;
    const auto byName = [&]() -> const std::map<std::string, std::vector<std::string>>& {
        if (!pathsByName) {
            std::vector<std::string> distinct;
            std::set<std::string> seen;
            for (const auto& candidate : CPRNameWires::pathCandidates(parsed.data, from, to)) {
                auto path = PortableFilePath::normalize(candidate.path);
                if (seen.insert(path).second) distinct.push_back(std::move(path));
            }
            pathsByName = CPRNameWires::groupPathsByLastComponent(distinct);
        }
        return *pathsByName;
    };
    // An object without a descriptor gives no entry and names no signature. Of the others,
    // the first of each id becomes its entry as it is read, with its inline path (normalised
    // once) where it has one; every one with an inline path lends it to its signature. A
    // large arrangement has an AudioFile object per item: the entries are laid out at their
    // count, each object known from the events' reads leaves that table as it is taken, and
    // no list of the objects' reads stands beside the entries.
    std::vector<CPRAudioFileEntry> entries;
    entries.reserve(objects.size());
    std::vector<bool> pathInline;  // by entry: whether its path is its object's own
    pathInline.reserve(objects.size());
    std::map<std::string, std::set<std::string>> bySignature;
    // Whether an id is met for the first time. The objects of an owner search come in file
    // order, each id past the last one taken, which answers it without a table of the ids
    // (a node for every file of a large arrangement); a list out of that order has its ids
    // kept in a table from the first one that is not past the last.
    std::optional<std::set<std::int64_t>> takenOutOfOrder;
    const auto firstOfId = [&](std::int64_t id) {
        if (!takenOutOfOrder) {
            if (entries.empty() || id > entries.back().id) return true;
            takenOutOfOrder.emplace();
            for (const auto& entry : entries) takenOutOfOrder->insert(entry.id);
        }
        return takenOutOfOrder->insert(id).second;
    };
    for (const auto& object : objects) {
        if (object.bodyStart - g.sizeWidth < g.archiveBase) continue;
        // A read the events kept is taken where it stands in its node, and the entry made in
        // its place from it: each string of a large table's reads was otherwise moved twice.
        auto kept = known.extract({object.bodyStart, object.bodySize});
        CPRAudioFileRead fresh;
        if (!kept) fresh = readAudioFileObject(parsed, object);
        auto& read = kept ? kept.mapped() : fresh;
        if (!read.descriptor) continue;  // an inline path without a descriptor still gives no entry
        const auto id = object.bodyStart - g.sizeWidth - g.archiveBase;
        std::optional<std::string> inlinePath;
        if (!read.firstPath.empty()) inlinePath = PortableFilePath::normalize(read.firstPath);
        if (inlinePath)
            if (const auto key = descriptorSignature(*read.descriptor)) bySignature[*key].insert(*inlinePath);
        if (!firstOfId(id)) continue;
        pathInline.push_back(inlinePath.has_value());
        // Made in its place and filled: a parenthesised aggregate initialisation is not
        // taken by every compiler the tree is checked with.
        auto& entry = entries.emplace_back();
        entry.id = id;
        if (inlinePath) entry.path = std::move(*inlinePath);
        entry.file = std::move(*read.descriptor);
    }
    // The one inline path of a file's signature, if any. Where no file has an inline path
    // (a project written while its media were missing) no signature is made at all.
    const auto onePathOfSignature = [&](const CPRAudioFileModel& file) -> const std::string* {
        if (bySignature.empty()) return nullptr;
        const auto key = descriptorSignature(file);
        if (!key) return nullptr;
        const auto paths = bySignature.find(*key);
        return paths != bySignature.end() && paths->second.size() == 1 ? &*paths->second.begin() : nullptr;
    };
    // The entries without a path of their own take one once every signature is known.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (pathInline[i]) continue;
        auto& entry = entries[i];
        if (const auto* shared = onePathOfSignature(entry.file)) {
            entry.path = *shared;
        } else if (entry.file.name.empty()) {
            // No path is grouped under an empty name (a non-empty path has a non-empty last
            // component): the search of the whole arrangement for paths is not made for it.
            // The descriptor of a file whose media were missing when it was written has none.
            entry.path = placeholderPath(entry.id);
        } else if (const auto named = byName().find(entry.file.name); named != byName().end() && named->second.size() == 1) {
            entry.path = named->second.front();
        } else {
            entry.path = placeholderPath(entry.id);
        }
    }
    return entries;
}

}  // namespace CPRAudioEvents
