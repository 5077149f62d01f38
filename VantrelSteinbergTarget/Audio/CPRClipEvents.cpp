/*
 * Builds, reads and patches the event part of clip blocks, held as plain byte vectors. Nearly
 * everything hangs on one anchor: the last 00 EF BB BF terminator is found first, then the length
 * word that counts up to it, and fixed distances back from that word lead to the snap point and
 * fade slots. New reuse records are cut from a built-in template whose name wire is swapped out,
 * so offsets before the name stay fixed while those after it move with the name's length. Edits
 * that change a block's length go through editEvent, or through replaceInLoneEvent when the event
 * holds no other object. Unusable input raises CPRError, except in the search helpers, which
 * answer -1, and in replaceInLoneEvent and clipEventSlotIsFree, which answer false.
 */
#include "VantrelSteinbergTarget/Audio/CPRClipEvents.h"

#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>

namespace CPRClipEvents {
namespace {

constexpr std::array<std::byte, 4> kTerminator = {std::byte{0x00}, std::byte{0xEF}, std::byte{0xBB}, std::byte{0xBF}};
// Subtracted from a class declaration's position to form the reference in a record's class word: a
// declaration at 1551 gives 1319, written as 0x80000527.
constexpr std::int64_t kReferenceOrigin = 232;

std::int64_t size(const std::vector<std::byte>& bytes) { return static_cast<std::int64_t>(bytes.size()); }

// Searched from the end: an event's own name wire is its last, behind every event
// nested in it.
std::int64_t lastTerminator(const std::vector<std::byte>& bytes) { return findLastBytes(bytes, kTerminator, 0, size(bytes)); }

// Overwrites in place and never grows the vector, so `at` plus the value's length must already lie
// within `bytes`.
void put(std::vector<std::byte>& bytes, std::int64_t at, std::span<const std::byte> value) {
    std::copy(value.begin(), value.end(), bytes.begin() + at);
}

void putGain(std::vector<std::byte>& bytes, std::int64_t at, double gainDb) {
    const float linear = static_cast<float>(std::pow(10.0, gainDb / 20.0));
    put(bytes, at, bytesUInt32BE(std::bit_cast<std::uint32_t>(linear)));
}

// The order of the appends is the layout. After the two header words, the content fields fall at
// 0, 2, 10, 18, 26, 30, 34, 38, 42 and 46, which puts the name wire at 54. Adding, dropping or
// resizing a field here moves the offsets that buildAudioEventRecord patches by number.
std::vector<std::byte> buildTemplate() {
    std::vector<std::byte> bytes;
    const auto append = [&](std::span<const std::byte> part) { bytes.insert(bytes.end(), part.begin(), part.end()); };
    append(bytesUInt32BE(0x80000527));
    append(bytesUInt32BE(90));
    append(bytesUInt16BE(0));
    append(bytesUInt64BE(std::bit_cast<std::uint64_t>(39840.0)));
    append(bytesUInt64BE(std::bit_cast<std::uint64_t>(456000.0)));
    append(bytesUInt64BE(std::bit_cast<std::uint64_t>(360000.0)));
    append(bytesUInt32BE(1419));
    append(bytesUInt32BE(0));
    append(bytesUInt32BE(2));
    append(bytesUInt32BE(0));
    append(bytesUInt32BE(0));
    append(bytesUInt64BE(0));
    // A 14-character name makes a 22-byte wire (4 + 14 + 4) whose length word is 18. Its text
    // never reaches a record, because splitEventTemplate cuts the whole wire out.
    append(makeNameWire("Stereo_Angle_A"));
    append(bytesUInt32BE(0));
    append(bytesUInt32BE(std::bit_cast<std::uint32_t>(1.0f)));
    // Six zero bytes bring the content to the 90 that the size word above declares: 54 before the
    // wire, 22 of wire, 14 behind it.
    bytes.resize(bytes.size() + 6, std::byte{0});
    return bytes;
}

std::string seconds(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

}  // namespace

std::vector<std::byte> makeNameWire(std::string_view name) { return CPRProjectBytes::encodeNameWire(name); }

std::int64_t nameWireBefore(const std::vector<std::byte>& block, std::int64_t terminator) {
    // From 4 back: an empty name's wire is its length word 4 right before the terminator.
    // Every word tried lies before the terminator, so its bytes are read as they are.
    if (terminator < 5 || terminator > size(block)) return -1;
    const auto* data = reinterpret_cast<const unsigned char*>(block.data());
    // The nearest matching word wins. With the name "Kick" at wire position 62 the terminator is
    // at 70: the walk starts at 66, inside the text, and stops at 62, where the word 8 equals 70 -
    // 62.
    for (std::int64_t p = terminator - 4; p >= 1; --p) {
        const std::uint32_t word = (std::uint32_t{data[p]} << 24) | (std::uint32_t{data[p + 1]} << 16) |
                                   (std::uint32_t{data[p + 2]} << 8) | std::uint32_t{data[p + 3]};
        if (word == static_cast<std::uint32_t>(terminator - p)) return p;
    }
    return -1;
}

std::int64_t locateLastNameWire(const std::vector<std::byte>& block) { return nameWireBefore(block, lastTerminator(block)); }

const std::vector<std::byte>& audioEventTemplate() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid; callers copy what they want to change.
    static const std::vector<std::byte> kTemplate = buildTemplate();
    return kTemplate;
}

std::pair<std::vector<std::byte>, std::vector<std::byte>> splitEventTemplate() {
    const auto& whole = audioEventTemplate();
    // Skips the class word and the size, which depend on the project and the new name;
    // buildAudioEventRecord writes its own. Offsets in both returned parts therefore count from
    // the content, not from the record.
    const std::vector<std::byte> content(whole.begin() + 8, whole.end());
    const std::int64_t terminator = findBytes(content, kTerminator, 0, size(content));
    if (terminator <= 0) throw CPRError(CPRError::Kind::malformed, "clip template BOM missing");
    if (terminator < 6) throw CPRError(CPRError::Kind::malformed, "clip template name slot not found");
    // The terminator sits at content byte 72, and the walk back stops at 54, where the word 18
    // equals 72 - 54. The search starts 5 back, so it needs a template name of at least one byte.
    for (std::int64_t p = terminator - 5; p >= 1; --p) {
        if (readUInt32BE(content, p) != static_cast<std::uint32_t>(terminator - p)) continue;
        return {std::vector<std::byte>(content.begin(), content.begin() + p),
                std::vector<std::byte>(content.begin() + terminator + 4, content.end())};
    }
    throw CPRError(CPRError::Kind::malformed, "clip template name slot not found");
}

// The order of the checks matters: the offset must be known not to be negative before it is
// subtracted from the sample count. The sample rate only turns samples into seconds for the
// messages; the decisions are made on whole samples. With 48000 samples of media and offset 40000,
// a duration of 8000 passes and 8001 throws.
void checkClipWindow(std::string_view mediaPath, std::int64_t duration, std::int64_t sourceOffset,
                     std::int64_t mediaSampleCount, double sampleRate) {
    // The file's name is made for a message only: every clip's window is checked.
    const auto file = [&] { return PortableFilePath::lastComponent(mediaPath); };
    const auto at = [&](std::int64_t samples) { return seconds(static_cast<double>(samples) / sampleRate); };
    if (sourceOffset < 0)
        throw CPRError(CPRError::Kind::malformed, "clip source offset is negative: the clip on " + file() + " starts " + at(sourceOffset) + "s (" +
                      std::to_string(sourceOffset) + " samples) into the media");
    if (duration <= 0)
        throw CPRError(CPRError::Kind::malformed, "clip duration is not positive: the clip on " + file() + " at source offset " + at(sourceOffset) +
                      "s is " + std::to_string(duration) + " samples long");
    // Compared without forming the sum, which a huge window would overflow.
    if (duration > mediaSampleCount - sourceOffset) {
        // Each term is converted before the addition, so the message cannot overflow on the very
        // window the comparison above was written to survive.
        const double end = (static_cast<double>(sourceOffset) + static_cast<double>(duration)) / sampleRate;
        throw CPRError(CPRError::Kind::malformed, "clip window overruns the media: source_in+duration = " + seconds(end) + "s but " + file() +
                      " is only " + at(mediaSampleCount) + "s");
    }
}

std::vector<std::byte> buildAudioEventRecord(const CPRClasses& classes, std::string_view clipName,
                                             std::uint32_t clipReference, double position, double length,
                                             double sourceOffset, double gainDb,
                                             const std::optional<std::string>& displayName, std::uint32_t useCount) {
    const auto declaration = CPRBuildState::lookupDeclaredClass(classes, "MAudioEvent");
    if (!declaration) throw CPRError(CPRError::Kind::malformed, "class resolution: required class 'MAudioEvent' is not declared");
    auto [head, tail] = splitEventTemplate();
    const auto wire = makeNameWire(displayName ? std::string_view(*displayName) : clipName);
    std::vector<std::byte> body = head;
    body.insert(body.end(), wire.begin(), wire.end());
    body.insert(body.end(), tail.begin(), tail.end());
    // These offsets count from the start of the content and hold for a name of any length, since
    // they all lie in the 54 bytes before the wire.
    ByteSink::patchF64be(body, 2, position, "clip events field", &CPRError::fromSink);
    ByteSink::patchF64be(body, 10, length, "clip events field", &CPRError::fromSink);
    ByteSink::patchF64be(body, 18, sourceOffset, "clip events field", &CPRError::fromSink);
    put(body, 26, bytesUInt32BE(clipReference));
    put(body, 34, bytesUInt32BE(useCount));
    put(body, 46, bytesUInt64BE(0));
    // The gain lies behind the name, so its place is computed: for "Kick" the wire is 12 bytes and
    // the gain goes to 54 + 12 + 4 = 70.
    putGain(body, size(head) + size(wire) + 4, gainDb);
    std::vector<std::byte> record;
    // The high bit is set on the reference, which is the declaration's position less the origin.
    // The size word that follows counts the body alone, not these 8 header bytes.
    const auto word = bytesUInt32BE(static_cast<std::uint32_t>(0x80000000u | static_cast<std::uint32_t>(*declaration - kReferenceOrigin)));
    record.insert(record.end(), word.begin(), word.end());
    const auto bodySize = bytesUInt32BE(static_cast<std::uint32_t>(body.size()));
    record.insert(record.end(), bodySize.begin(), bodySize.end());
    record.insert(record.end(), body.begin(), body.end());
    return record;
}

void writeEventSnapPoint(std::vector<std::byte>& block, double base, double offset, bool zero) {
    const std::int64_t terminator = lastTerminator(block);
    if (terminator <= 0) throw CPRError(CPRError::Kind::malformed, "event Snap Point name anchor missing");
    if (terminator < 13) throw CPRError(CPRError::Kind::malformed, "event Snap Point slot missing");
    // `k` is the distance from the terminator back to a candidate length word, starting at 4 for
    // an empty name. The walk stops at byte 8 because the f64 needs 8 bytes in front of the wire.
    // For "Kick" with its terminator at 70, k = 8 finds the wire at 62 and the value goes to 54.
    for (std::int64_t k = 4; terminator - k >= 8; ++k) {
        if (readUInt32BE(block, terminator - k) != static_cast<std::uint32_t>(k)) continue;
        ByteSink::patchF64be(block, terminator - k - 8, zero ? 0.0 : base + offset, "clip events field",
                             &CPRError::fromSink);
        return;
    }
    throw CPRError(CPRError::Kind::malformed, "event Snap Point slot missing");
}

std::int64_t clearEventSnapPoint(std::vector<std::byte>& block) {
    const std::int64_t wire = locateLastNameWire(block);
    // Covers both a wire that was not found (-1) and one with too few bytes before it for the f64.
    if (wire < 8) throw CPRError(CPRError::Kind::malformed, "crossfade clip has no window/name anchor");
    put(block, wire - 8, bytesUInt64BE(0));
    return wire;
}

// A declaration with the right name that declarationAt cannot read is passed over, and the scan
// goes on to the next one.
std::int64_t locatePAudioClipDecl(const std::vector<std::byte>& block) {
    for (const auto& declaration : CPRProjectBytes::scanClassDeclarations(block))
        if (declaration.name == "PAudioClip")
            if (const auto declared = CPRObjectIndex::declarationAt(block, declaration.position)) return declared->sizeField;
    throw CPRError(CPRError::Kind::malformed, "no PAudioClip decl in clip block");
}

std::int64_t eventSizeField(std::span<const std::byte> block) {
    const auto declaration = CPRObjectIndex::runDeclarationAt(block, 0);
    return declaration ? declaration->sizeField : 4;
}

void editEvent(std::vector<std::byte>& block, const std::function<void(CPRSplice::Editor&)>& edits) {
    std::vector<CPRObjectIndex::ClassWord> words;
    // A block that opens with a declaration names its own class; otherwise the word at byte 0 has
    // to be named for the walk, or the event would not be recognised as an object.
    if (!CPRObjectIndex::isMarkerAt(block, 0)) words.push_back({0, "MAudioEvent"});
    // The block is walked once: the walk that finds the event's object at byte 0 is the
    // index the editor's first edit finds the objects around it in (an edit walked the
    // event again for them).
    const CPRObjectIndex::Surroundings around{.origin = kCPRWriterArchiveBase,
                                              .classWords = std::span<const CPRObjectIndex::ClassWord>(words)};
    const auto index = CPRObjectIndex::index(block, around);
    std::int64_t header = 0;
    if (!block.empty() && block.front() == std::byte{0xFF}) {
        const auto declaration = CPRObjectIndex::runDeclarationAt(block, 0);
        // -1 marks a block that starts like a declaration but does not parse as one; the check
        // below then refuses it while `block` still holds its bytes.
        header = declaration ? declaration->position : -1;
    }
    if (block.empty() || header < 0 || !CPRObjectIndex::objectWithHeader(index, header))
        throw CPRError(CPRError::Kind::malformed, "clip block holds no whole event object at its start", 0);
    // From here `block` is moved from and the editor owns the bytes. `index` must outlive the
    // editor's use of its objects, and `words` may be moved only now that the walk, which merely
    // viewed it, is done.
    CPRSplice::Editor editor(std::move(block), {.origin = kCPRWriterArchiveBase, .classWords = std::move(words)},
                             &index.objects);
    // Returns the bytes from its destructor, so `block` is refilled even when `edits` throws, with
    // whatever edits were already made. It is declared after the editor and so destroyed before
    // it, while the editor can still give up its bytes.
    struct HandBack {
        std::vector<std::byte>& block;
        CPRSplice::Editor& editor;
        ~HandBack() { block = std::move(editor).take(); }
    } const handBack{block, editor};
    edits(editor);
}

// All checks come before the first write, which is what keeps the block untouched on false.
// `replacement` must not view `block` itself, since the insertion may move the vector's storage.
bool replaceInLoneEvent(std::vector<std::byte>& block, std::int64_t at, std::int64_t oldLength,
                        std::span<const std::byte> replacement) {
    const std::int64_t n = size(block);
    if (n < 8 || oldLength < 0) return false;
    std::int64_t header = 0;
    std::int64_t sizeField = 4;
    std::vector<CPRObjectIndex::ClassWord> words;
    if (CPRObjectIndex::isMarkerAt(block, 0)) {
        const auto declaration = CPRObjectIndex::runDeclarationAt(block, 0);
        if (!declaration) return false;
        header = declaration->position;
        sizeField = declaration->sizeField;
    } else {
        words.push_back({0, "MAudioEvent"});
    }
    const std::int64_t content = sizeField + 4;
    // The event has to fill the block exactly: with the size field at 4 and a size of 90, the
    // block must be 8 + 90 = 98 bytes.
    if (content > n || content + static_cast<std::int64_t>(readUInt32BE(block, sizeField)) != n) return false;
    if (at < content || at >= n || oldLength > n - at) return false;
    // Computed in 64 bits so that the range check sees the true result: size 90 with 6 bytes
    // replaced by 10 gives 94.
    const std::int64_t grown =
        static_cast<std::int64_t>(readUInt32BE(block, sizeField)) + static_cast<std::int64_t>(replacement.size()) - oldLength;
    if (grown < 0 || grown > 0xFFFFFFFFLL) return false;
    // The walk editEvent makes: the event must be the one object it finds.
    CPRObjectIndex::Index index;
    try {
        index = CPRObjectIndex::index(block, {.origin = kCPRWriterArchiveBase,
                                              .classWords = std::span<const CPRObjectIndex::ClassWord>(words)});
    } catch (const CPRError&) {
        return false;
    }
    // An object nested in the event would make a second entry, and its own size might then need
    // changing too, so such events are left to editEvent.
    if (index.objects.size() != 1) return false;
    const auto* event = CPRObjectIndex::objectWithHeader(index, header);
    if (!event || event->sizeField != sizeField || event->end != n) return false;
    const auto first = block.begin() + at;
    // The shared length is overwritten in place and only the difference is inserted or erased, so
    // the bytes behind the range shift at most once.
    const auto common = std::min<std::size_t>(static_cast<std::size_t>(oldLength), replacement.size());
    std::copy(replacement.begin(), replacement.begin() + static_cast<std::ptrdiff_t>(common), first);
    if (replacement.size() > common) {
        block.insert(first + static_cast<std::ptrdiff_t>(common), replacement.begin() + static_cast<std::ptrdiff_t>(common),
                     replacement.end());
    } else {
        block.erase(first + static_cast<std::ptrdiff_t>(common), first + oldLength);
    }
    // The size field lies before the content, so the insertion or erasure has not moved it.
    writeUInt32BE(block, sizeField, static_cast<std::uint32_t>(grown));
    return true;
}

bool clipEventSlotIsFree(const std::vector<std::byte>& block, std::string_view kind, bool checkFadeIn) {
    if (size(block) < 4) return false;
    const bool declares = CPRObjectIndex::isMarkerAt(block, 0);
    const std::int64_t terminator = lastTerminator(block);
    if (terminator < 6) return false;
    const std::int64_t wire = locateLastNameWire(block);
    if (wire < 1) return false;
    // In a reuse record the count is at content byte 30, behind the 8 header bytes.
    std::int64_t countAt = 38;
    // For the other kinds the count follows the PAudioClip object, so that object's size has to be
    // read first. Whether its size field is searched for or taken from the fixed position depends
    // on the block's first bytes, not on `kind`. With the field at 38 and a size of 100, the count
    // is at 38 + 4 + 100 = 142.
    if (kind != "reuse") {
        std::int64_t clipSize = kForm2PAudioClipSizeField;
        if (declares) {
            try {
                clipSize = locatePAudioClipDecl(block);
            } catch (const CPRError&) {
                return false;
            }
        }
        if (size(block) < clipSize + 4) return false;
        countAt = clipSize + 4 + readUInt32BE(block, clipSize);
    }
    // Makes sure that both words read below lie inside the block: the fade-in slot from wire - 16
    // to wire - 12, and the four bytes of the count.
    if (wire < 16 || size(block) < wire - 12 || size(block) < countAt + 4) return false;
    if (checkFadeIn && readUInt32BE(block, wire - 16) != 0) return false;
    return readUInt32BE(block, countAt) == 0;
}

}  // namespace CPRClipEvents
