/*
 * Rewrites the location that a project stores about itself and checks it against a path. A session
 * update first edits the descriptor (file name, extension, project type, directory), splices it in
 * and parses the result; that parse then serves the second edit, which replaces the home folder's
 * name and directory. Strings of another length move everything behind them, so stored positions
 * are gathered from the old bytes before the second splice and corrected after it. The reading
 * side builds its expected strings by the same path rules as the writing side, so the two must
 * change together.
 */
#include "VantrelSteinbergTarget/Path/CPRProjectPath.h"

#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/Container/CPRText.h"
#include "VantrelSteinbergTarget/Bytes/CPRPathForm.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace CPRProjectPath {
namespace {

std::int64_t size(Bytes bytes) { return static_cast<std::int64_t>(bytes.size()); }

// Every edit and check here starts from these ranges, so a project without them is refused before
// anything is built. The reference points into the parse and must not outlive it.
const CPRLocationAuthority& requireLocation(const CPRParsedFile& parsed) {
    if (!parsed.location) throw CPRError(CPRError::Kind::malformed, "project path: missing structural location authority", 0);
    return *parsed.location;
}

// A relative path is resolved against the current directory. Dots are removed by text alone,
// without asking the disk: /a/b/../s.cpr becomes /a/s.cpr, and symbolic links are not followed.
std::filesystem::path standardised(const std::filesystem::path& path) {
    return std::filesystem::absolute(path).lexically_normal();
}

std::vector<std::byte> sliceOf(Bytes bytes, std::int64_t from, std::int64_t to) {
    return {bytes.begin() + from, bytes.begin() + to};
}

// Replaces [from, to) of `object`, given in file positions of an object starting at `base`.
void replaceIn(std::vector<std::byte>& object, std::int64_t base, CPRByteRange range, Bytes wire) {
    // With a base of 1000, the range 1010 to 1020 means bytes 10 to 20 of the object. The range
    // has to come from the unedited file, so earlier edits of the same object must all lie behind
    // it.
    const auto from = object.begin() + (range.first - base);
    const auto to = object.begin() + (range.second - base);
    // Erasing invalidates the iterators from there on, so the insertion uses the one that erase
    // returns.
    const auto at = object.erase(from, to);
    object.insert(at, wire.begin(), wire.end());
}

// What the descriptor says the file is: its extension and the product whose project
// type it names ("Cubase Project File" in a Cubase project; a translated type keeps its
// product's name first). None for an output that is neither.
struct ProjectKind {
    std::string extension;
    std::string product;
};

std::optional<ProjectKind> projectKindOf(const std::filesystem::path& output) {
    auto extension = output.extension().string();
    // Case is ignored, so .CPR counts as .cpr. The unsigned char parameter matters: std::tolower
    // is undefined for negative values, which a plain char can hold for bytes above 127.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".cpr") return ProjectKind{"cpr", "Cubase"};
    if (extension == ".npr") return ProjectKind{"npr", "Nuendo"};
    return std::nullopt;
}

// The "Audio" folder's entry ranges, or none without exactly one such folder.
std::vector<CPRByteRange> audioEntries(const CPRParsedFile& parsed) {
    if (!parsed.pool) return {};
    const CPRPoolGroupAuthority* audio = nullptr;
    for (const auto& folder : parsed.pool->folders) {
        if (folder.kind != CPRPoolFolderKind::audio) continue;
        // A second audio folder makes the choice ambiguous, so no entries are returned instead of
        // those of the first.
        if (audio) return {};
        audio = &folder;
    }
    return audio ? audio->childRanges : std::vector<CPRByteRange>{};
}

// updateProjectPath and poolLinkFieldPositions over bytes already parsed (`parsed`).
// The parse is taken over: it and the walk made with it go once the edit is spliced.
std::vector<std::byte> updateProjectPathOf(Bytes bytes, CPRParsedFile parsed, const std::string& folderPath,
                                           const std::vector<std::int64_t>& extraSizeFields);
std::vector<std::int64_t> poolLinkFieldPositionsOf(const CPRParsedFile& parsed, Bytes bytes);

}  // namespace

// A wire string is a big-endian length, the text, a zero and the three bytes EF BB BF. The length
// counts everything after itself: abc has length 7 and takes 11 bytes. An empty text takes 8, the
// least accepted.
std::string readPathWireString(Bytes bytes, std::int64_t start, std::int64_t end, const std::string& label) {
    const auto invalid = [&]() { throw CPRError(CPRError::Kind::malformed, "project path: invalid " + label + " wire string", start); };
    // The bounds come first because the length and tail checks below read at both ends of the
    // range.
    if (start < 0 || end > size(bytes) || end - start < 8) invalid();
    if (static_cast<std::int64_t>(readUInt32BE(bytes, start)) != end - start - 4) invalid();
    const auto tail = bytes.subspan(static_cast<std::size_t>(end - 4), 4);
    if (tail[0] != std::byte{0x00} || tail[1] != std::byte{0xEF} || tail[2] != std::byte{0xBB} || tail[3] != std::byte{0xBF})
        invalid();
    // Eight bytes of the range are not text, four of length in front and four of tail behind, so
    // the 11 bytes of abc leave 3.
    std::string text(reinterpret_cast<const char*>(bytes.data() + start + 4), static_cast<std::size_t>(end - start - 8));
    if (!CPRText::isValidUTF8(text)) invalid();
    return text;
}

// Takes the project over and frees it halfway, so that the old and the edited bytes are not both
// held during the second edit. The caller's vector is empty after a successful call.
std::vector<std::byte> updateSessionPath(std::vector<std::byte>&& bytes, const std::filesystem::path& outputPath) {
    CPRParsedArchive::requireWritableRIFF(bytes, "cprUpdateSessionPath");
    const auto output = standardised(outputPath);
    const auto nameText = output.filename().generic_string();
    std::vector<std::int64_t> extra;
    std::vector<std::byte> result;
    {
        // The parse lives only in this block, so it is gone before the bytes it was made from are
        // released.
        const auto parsed = CPRParsedArchive::parseCPRArchive(bytes);
        const auto& location = requireLocation(parsed);
        // The folder is written as the base's platform writes paths, whatever the form of
        // the output path on this machine.
        const auto directoryText = CPRPathForms::folderInPathForm(output.parent_path().generic_string(),
                                                                  CPRPathForms::pathFormOf(parsed));
        const auto [start, end] = location.descriptorPayload;
        // The container's size and the Arrangement chunk's lie outside the object tree.
        extra = CPRSplice::containerSizeFieldsAround(bytes, start);
        if (const auto chunk = CPRParsedArchive::arrangementListOwner(bytes).archSizeOffset;
            std::find(extra.begin(), extra.end(), chunk) == extra.end())
            extra.push_back(chunk);

        // Working on a copy of the descriptor keeps the ranges valid as positions of the original.
        // The replacements below depend on the file order: file name, extension, its echo, project
        // type, project directory.
        auto object = sliceOf(bytes, start, end);
        // Later wires first, so that the positions of the earlier ones still hold.
        replaceIn(object, start, location.projectDirectoryWire, CPRProjectBytes::encodeNameWire(directoryText));
        // For an output that is neither .cpr nor .npr, only the file name and the directory
        // change.
        const auto kind = projectKindOf(output);
        // A type that already begins with the right product is kept, which preserves translated
        // wording. Saving a Cubase project as .npr turns Cubase Project File into Nuendo Project
        // File.
        if (kind && !readPathWireString(bytes, location.projectTypeWire.first, location.projectTypeWire.second, "project type")
                         .starts_with(kind->product))
            replaceIn(object, start, location.projectTypeWire, CPRProjectBytes::encodeNameWire(kind->product + " Project File"));
        // An empty range means that the descriptor has no echo, and nothing is inserted for it.
        if (kind && location.extensionEchoWire.second > location.extensionEchoWire.first)
            replaceIn(object, start, location.extensionEchoWire, CPRProjectBytes::encodeNameWire(kind->extension));
        if (kind) replaceIn(object, start, location.extensionWire, CPRProjectBytes::encodeNameWire(kind->extension));
        replaceIn(object, start, location.fileNameWire, CPRProjectBytes::encodeNameWire(nameText));
        result = CPRSplice::spliceParsedWithFixups(parsed, start, end - start, object, extra);
    }
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<std::byte>().swap(bytes);  // the edited project stands in for it from here on
    // The parse that checks the edit serves the next one too.
    auto edited = CPRParsedArchive::parseCPRArchive(result);
    // The extra size fields are passed on with their old positions. This needs them to lie in
    // front of the descriptor, where the first splice moved nothing.
    return updateProjectPathOf(result, std::move(edited), output.parent_path().generic_string(), extra);
}

std::vector<std::byte> updateSessionPath(Bytes bytes, const std::filesystem::path& outputPath) {
    // The caller's bytes are only viewed here, so they are copied for the overload that consumes
    // its input.
    return updateSessionPath(std::vector<std::byte>(bytes.begin(), bytes.end()), outputPath);
}

std::vector<std::byte> updateProjectPath(Bytes bytes, const std::string& folderPath,
                                         const std::vector<std::int64_t>& extraSizeFields) {
    return updateProjectPathOf(bytes, CPRParsedArchive::parseCPRArchive(bytes), folderPath, extraSizeFields);
}

namespace {

std::vector<std::byte> updateProjectPathOf(Bytes bytes, CPRParsedFile parsed, const std::string& folderPath,
                                           const std::vector<std::int64_t>& extraSizeFields) {
    // A copy, not a reference, because the parse is emptied further down.
    const auto location = requireLocation(parsed);
    const std::filesystem::path folder(folderPath);
    // The folder is stored in two parts: /music/songs/Demo gives the name Demo and the directory
    // /music/songs, the latter in the project's own path form.
    const auto nameWire = CPRProjectBytes::encodeNameWire(folder.filename().generic_string());
    const auto directoryWire = CPRProjectBytes::encodeNameWire(
        CPRPathForms::folderInPathForm(folder.parent_path().generic_string(), CPRPathForms::pathFormOf(parsed)));
    // Lengths are compared first, so the byte comparison never runs past the stored range.
    const auto holds = [&](CPRByteRange range, const std::vector<std::byte>& wire) {
        return range.second - range.first == static_cast<std::int64_t>(wire.size()) &&
               std::equal(wire.begin(), wire.end(), bytes.begin() + range.first);
    };
    // When both strings are already in place the bytes are returned unchanged, with no splice and
    // no repair.
    if (holds(location.folderNameWire, nameWire) && holds(location.folderDirectoryWire, directoryWire)) {
        return {bytes.begin(), bytes.end()};
    }
    const auto origin = parsed.geometry.archiveBase;
    // The segment clusters' file references are moved by the splice itself; the other
    // link fields grow here.
    std::set<std::int64_t> movedBySplice;
    auto objects = CPRSplice::listObjects(parsed);  // the splice's walk too
    // Remembers the words that the splice corrects itself. Adding the shift to them again below
    // would count it twice.
    for (const auto& reference : CPRSplice::collectSegmentFileReferences(objects, bytes, origin))
        movedBySplice.insert(reference.word);
    // The link fields and the segment pointers are located in the old bytes, since the repairs
    // take positions from before the splice.
    auto links = poolLinkFieldPositionsOf(parsed, bytes);
    const auto segments = CPRProjectBytes::findSegmentSelfPointers(bytes, origin);

    const auto [start, end] = location.folderPath;
    auto object = sliceOf(bytes, start, end);
    // The directory goes first because it lies behind the name; replacing the name first could
    // shift it.
    replaceIn(object, start, location.folderDirectoryWire, directoryWire);
    replaceIn(object, start, location.folderNameWire, nameWire);
    // The shift of everything behind the record, negative for shorter strings. Changing only the
    // name from Demo to Demo Two gives 4.
    const auto delta = static_cast<std::int64_t>(object.size()) - (end - start);
    auto result = CPRSplice::spliceParsedWithFixups(parsed, start, end - start, object, extraSizeFields, &objects);
    // The parse and the walk are no longer needed, and dropping them here keeps them out of memory
    // during the repairs and the parses that follow.
    parsed = {};
    decltype(objects)().swap(objects);
    // With strings of equal total length nothing behind the record has moved, so the stored
    // positions still hold.
    if (delta != 0) {
        result = CPRSplice::repairSegmentFieldsOf(std::move(result), segments, start, end - start, delta, origin);
        for (const auto& [body, namePosition] : inlineSegmentSelfPointerSlots(result)) {
            // A plausible pointer is at least 1 and lies before the class name, by at most 65535
            // bytes. With the name at 5000, 4990 passes while 5000 is refused.
            const auto value = static_cast<std::int64_t>(readUInt32BE(result, body));
            if (value < 1 || value >= namePosition || namePosition - value > 65535)
                throw CPRError(CPRError::Kind::malformed, "project path: implausible AClusterSegment self-pointer", body);
        }
        for (const auto q : links) {
            if (movedBySplice.contains(q)) continue;
            // Adding the shift is right only for fields behind the record. One in front has not
            // moved, so the project is refused instead of being patched at the wrong place.
            if (q < end) throw CPRError(CPRError::Kind::malformed, "project path: pool link field before the home record", q);
            // Both the field and the value in it move: with a shift of 4, a field at 9000 is now
            // at 9004, and the number it holds grows by 4. The sum is signed so that a negative
            // shift works too.
            const auto at = q + delta;
            writeUInt32BE(result, at, static_cast<std::uint32_t>(static_cast<std::int64_t>(readUInt32BE(result, at)) + delta));
        }
    }
    (void)CPRParsedArchive::parseCPRArchive(result);
    return result;
}

}  // namespace

bool readEmbeddedProjectPath(Bytes bytes, const std::filesystem::path& outputPath) {
    return readEmbeddedProjectPath(CPRParsedArchive::parseCPRArchive(bytes), outputPath);
}

// Returns false when a well-formed string differs, but throws when the location is missing or a
// string is malformed, so callers have to expect both.
bool readEmbeddedProjectPath(const CPRParsedFile& parsed, const std::filesystem::path& outputPath) {
    const Bytes bytes(parsed.data);
    const auto& location = requireLocation(parsed);
    const auto fileName = readPathWireString(bytes, location.fileNameWire.first, location.fileNameWire.second, "filename");
    const auto projectDirectory = readPathWireString(bytes, location.projectDirectoryWire.first,
                                                     location.projectDirectoryWire.second, "project directory");
    const auto homeName =
        readPathWireString(bytes, location.folderNameWire.first, location.folderNameWire.second, "home name");
    const auto homeDirectory = readPathWireString(bytes, location.folderDirectoryWire.first,
                                                  location.folderDirectoryWire.second, "home directory");
    // The expected strings are built with the same normalisation and path form as in
    // updateSessionPath, so a project written for this path compares equal however the path was
    // spelled.
    const auto output = standardised(outputPath);
    const auto folder = output.parent_path();
    const auto form = CPRPathForms::pathFormOf(parsed);
    return fileName == output.filename().generic_string() &&
           projectDirectory == CPRPathForms::folderInPathForm(folder.generic_string(), form) &&
           homeName == folder.filename().generic_string() &&
           homeDirectory == CPRPathForms::folderInPathForm(folder.parent_path().generic_string(), form);
}

std::vector<std::int64_t> poolLinkFieldPositions(Bytes bytes) {
    return poolLinkFieldPositionsOf(CPRParsedArchive::parseCPRArchive(bytes), bytes);
}

namespace {

// Gives positions of fields, not their contents. An entry adds none, two or four of them, in the
// order of entries, so the result is not necessarily sorted.
std::vector<std::int64_t> poolLinkFieldPositionsOf(const CPRParsedFile& parsed, Bytes bytes) {
    std::vector<std::int64_t> result;
    if (!parsed.classesByName.contains("AudioCluster")) return result;
    const bool haveFile = parsed.classesByName.contains("AudioFile");
    const bool haveSegment = parsed.classesByName.contains("AClusterSegment");
    for (const auto& [from, to] : audioEntries(parsed)) {
        const auto clusters = parsed.ownersOfClass("AudioCluster", from, to);
        // An entry without a cluster or without a file adds nothing, not even the field of the
        // part it has.
        if (clusters.empty()) continue;
        const auto c = clusters.front().bodyStart;
        if (!haveFile) continue;
        const auto files = parsed.ownersOfClass("AudioFile", from, to);
        if (files.empty()) continue;
        result.push_back(c);
        result.push_back(files.front().bodyStart + 18);
        // An entry that itself begins with a class declaration stops at the two fields above; the
        // segment's pair is added only for the others.
        if (!haveSegment || CPRObjectIndex::declarationAt(bytes, from)) continue;
        const auto segments = parsed.ownersOfClass("AClusterSegment", from, to);
        if (segments.empty()) continue;
        result.push_back(segments.front().bodyStart);
        result.push_back(c - 12);
    }
    return result;
}

}  // namespace

std::vector<std::pair<std::int64_t, std::int64_t>> inlineSegmentSelfPointerSlots(Bytes bytes) {
    const auto parsed = CPRParsedArchive::parseCPRArchive(bytes);
    // The set removes duplicates and returns the slots in order of position.
    std::set<std::pair<std::int64_t, std::int64_t>> slots;
    if (!parsed.classesByName.contains("AClusterSegment")) return {};
    static constexpr std::string_view kName = "AClusterSegment";
    for (const auto& [from, to] : audioEntries(parsed)) {
        for (const auto& owner : parsed.ownersOfClass("AClusterSegment", from, to)) {
            // Only an owner declared in place has its class name right before its body, which the
            // arithmetic below depends on.
            if (!owner.declaredInline) continue;
            const auto body = owner.bodyStart;
            // The name takes 15 letters and a zero, and six more bytes separate it from the body,
            // 22 in all. Marker and length add 8 in front: a body at 1030 has its name at 1008 and
            // its declaration at 1000.
            const auto name = body - 22;
            // The range test comes first, so the name is read only when the whole declaration lies
            // inside the entry.
            if (body - 30 < from ||
                !std::equal(kName.begin(), kName.end(), reinterpret_cast<const char*>(bytes.data() + name)))
                throw CPRError(CPRError::Kind::malformed, "project path: invalid structural AClusterSegment owner", body);
            slots.insert({body, name});
        }
    }
    return {slots.begin(), slots.end()};
}

}  // namespace CPRProjectPath
