/*
 * Decodes one video descriptor front to back: clip owner, clip name, fixed prefix, path owner,
 * padding, file owner, each part starting where the one before it ended. A provisional family
 * comes from how the clip class is written, and the file type string then settles it; the settled
 * family fixes the layout of the closing file owner. Settled families are stored in the caller's
 * context, so a descriptor with an inline declaration has to be read before those that refer to
 * it. A part that does not fit its expected form throws CPRError.
 */
#include "VantrelSteinbergRead/CPRVideoDescriptor.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/detail/CPRMediaBytes.h"
#include "VantrelSteinbergRead/Container/CPRWire.h"

#include <cmath>

namespace CPRVideoDescriptors {

using namespace CPRMediaBytes;
using CPRMediaOwners::readMediaOwner;
using CPRMediaOwners::readMediaString;
using CPRWire::fail;

namespace {

constexpr std::string_view kMovie = "QuickTime Movie";
constexpr std::string_view kVideoFile = "QuickTime Video File";

// Family 1: clip class declared with its base class, Video File; 2: declared without
// it, Movie; 3: with the base class, Movie; 4: without it, Video File.
bool isMovieLayout(std::int64_t family) { return family == 2 || family == 3; }

// The family the file type leaves; nothing when the type does not fit the family.
std::optional<std::int64_t> familyForType(std::int64_t family, std::string_view type) {
    // Families 1 and 2 can still change: 1 with the Movie type becomes 3, and 2 with the Video
    // File type becomes 4. Families 3 and 4 reach this point only through the context, already
    // settled, so they accept just their own type.
    switch (family) {
        case 1: return type == kMovie ? 3 : type == kVideoFile ? std::optional<std::int64_t>(1) : std::nullopt;
        case 2: return type == kVideoFile ? 4 : type == kMovie ? std::optional<std::int64_t>(2) : std::nullopt;
        case 3: return type == kMovie ? std::optional<std::int64_t>(3) : std::nullopt;
        case 4: return type == kVideoFile ? std::optional<std::int64_t>(4) : std::nullopt;
        default: return std::nullopt;
    }
}

// The clip's frame with its family, which stays provisional until the type string in the path has
// been read.
struct ClipOwner {
    CPRMediaOwnerFrame frame;
    std::int64_t family = 0;
};

ClipOwner readClipOwner(Bytes bytes, const CPRGeometry& geometry, CPRMediaOwnerContext& context, std::int64_t a,
                        std::int64_t e) {
    if (atBaseMarker(bytes, geometry, a, e))
        return {readMediaOwner(bytes, geometry, context, a, e, "PVideoClip", {0}, {{"PMediaDescriptor", 1}}), 1};
    if (atFullMarker(bytes, geometry, a, e)) return {readMediaOwner(bytes, geometry, context, a, e, "PVideoClip", {0}), 2};
    // With neither marker present the owner must be a reference, so its full width has to fit
    // before it is read.
    if (!fits(bytes, a, geometry.referenceWidth, e))
        throw CPRError::malformedAt("invalid PVideoClip media owner carrier at " + std::to_string(a), a);
    const auto target = readOwnerReference(bytes, a, geometry);
    const auto family = context.descriptorFamilies.find(target);
    // A reference does not show which way its class was declared, so the family must already be in
    // the context. The declaration lookup below only supplies a class name for the error message.
    if (family == context.descriptorFamilies.end()) {
        const auto declaration = context.declarations.find(target);
        const auto name = declaration == context.declarations.end() ? std::string("<none>") : declaration->second.className;
        throw CPRError::malformedAt("video descriptor family is unresolved at " + std::to_string(a) + " target=" +
                                        std::to_string(target) + " class=" + name,
                                    a);
    }
    return {readMediaOwner(bytes, geometry, context, a, e, "PVideoClip", {0}), family->second};
}

}  // namespace

CPRMediaItemAuthority readVideoFileDescriptor(Bytes bytes, const CPRGeometry& geometry, CPRMediaOwnerContext& context,
                                              std::int64_t start, std::int64_t end) {
    const auto w = geometry.referenceWidth;
    auto [clip, family] = readClipOwner(bytes, geometry, context, start, end);
    const auto t = clip.bodyEnd;

    const auto clipName = readMediaString(bytes, clip.bodyStart, t);
    const auto n = clipName.end;
    // The prefix takes 16 bytes: a word of 1, the double 1.0 and a word of 0. The fit test comes
    // first so that the reads after it stay inside the body.
    if (!fits(bytes, n, 16, t) || u32(bytes, n) != 1 || f64(bytes, n + 4) != 1.0 || u32(bytes, n + 12) != 0)
        fail("invalid video descriptor prefix", n);

    const auto pathAt = n + 16;
    // This test relies on the provisional family and must run before the type changes it: an
    // inline clip of the Movie type is still 1 here but 3 further down.
    const bool declaredPath = fits(bytes, pathAt, w, t) && atBaseMarker(bytes, geometry, pathAt, t);
    if (declaredPath && family != 1) fail("unexpected declared video path", pathAt);
    const auto path = declaredPath ? readMediaOwner(bytes, geometry, context, pathAt, t, "FNPath", {0}, {{"FPath", 0}})
                                   : readMediaOwner(bytes, geometry, context, pathAt, t, "FNPath", {0});
    const auto f0 = path.bodyStart;
    const auto f1 = path.bodyEnd;

    const auto fileName = readMediaString(bytes, f0, f1);
    if (!fits(bytes, fileName.end, 4, f1) || u32(bytes, fileName.end) != 0) fail("invalid video path signature", fileName.end);
    const auto extension = readMediaString(bytes, fileName.end + 4, f1);
    const auto extensionAgain = readMediaString(bytes, extension.end, f1);
    const auto type = readMediaString(bytes, extensionAgain.end, f1);
    const auto typedFamily = familyForType(family, type.text);
    if (typedFamily) family = *typedFamily;
    // The explicit length of 6 is needed because the literal starts with NUL bytes; built from the
    // bare literal, the view would be empty and match anything.
    static constexpr std::string_view kSeparator("\0\0\0\x02\0\0", 6);
    if (extension.text != extensionAgain.text || !typedFamily || !matches(bytes, type.end, f1, kSeparator))
        throw CPRError::malformedAt("invalid video path fields at " + std::to_string(start) + " (family " +
                                        std::to_string(family) + ", type " + type.text + ")",
                                    start);
    // The 6 skips the separator just matched. The directory is the last field and must end exactly
    // where the path body ends.
    const auto directory = readMediaString(bytes, type.end + 6, f1);
    if (directory.end != f1) fail("video path has trailing bytes", directory.end);

    if (!allZero(bytes, f1, f1 + 22) || f1 + 22 > t) fail("invalid video path padding", f1);

    const bool movie = isMovieLayout(family);
    const bool rif2 = isRIF2(geometry);
    const auto file = readMediaOwner(bytes, geometry, context, f1 + 22, t, "VideoFile", {movie ? std::uint16_t{2} : std::uint16_t{0}});
    // The identity takes 8 bytes only for a movie layout in a RIF2 file, else 4. The rest of the
    // body must be zero: 16 bytes of 20, 20 of 24 or 24 of 32.
    const std::int64_t identityWidth = movie && rif2 ? 8 : 4;
    const std::int64_t expectedSize = !movie ? 20 : rif2 ? 32 : 24;
    const auto fileSize = file.bodyEnd - file.bodyStart;
    if (fileSize != expectedSize || file.bodyEnd != t || !allZero(bytes, file.bodyStart + identityWidth, file.bodyEnd))
        throw CPRError::malformedAt("invalid video-file owner at " + std::to_string(file.ownerStart) + " family=" +
                                        std::to_string(family) + " size=" + std::to_string(fileSize) +
                                        " descriptorEnd=" + std::to_string(t) + " fileEnd=" + std::to_string(file.bodyEnd),
                                    file.ownerStart);

    // The expected identity is a fixed distance before the path body. For a body at 1000 it is 728
    // in a RIF2 movie layout and 764 otherwise.
    const auto anchor = f0 - (movie && rif2 ? 272 : 236);
    if (anchor < 0) fail("invalid video filename anchor", f0);
    const auto identity = word(bytes, file.bodyStart, identityWidth);
    // Outside strict mode a differing identity is accepted, and the result still carries the
    // computed anchor rather than the stored value.
    if (context.strict && identity != static_cast<std::uint64_t>(anchor))
        fail("video-file identity does not match filename anchor", file.bodyStart);

    // The family is stored only now, after all checks have passed, under the offset that later
    // references name as their target. A descriptor that is itself a reference leaves the stored
    // entry alone.
    if (!clip.byReference) context.descriptorFamilies[clip.declarationOffset] = family;
    return CPRMediaItemAuthority{.ownerStart = clip.ownerStart,
                                 .sizeOffset = clip.sizeOffset,
                                 .bodyStart = clip.bodyStart,
                                 .bodyEnd = clip.bodyEnd,
                                 .family = family,
                                 .identity = {file.bodyStart, anchor},
                                 .texts = {clipName.text, fileName.text, extension.text, directory.text}};
}

}  // namespace CPRVideoDescriptors
