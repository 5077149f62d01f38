#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include "VantrelCore/Platform/PlatformThreads.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRFalseHeaders.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"
#include "VantrelSteinbergTarget/Tree/CPRArrangementSetup.h"
#include "VantrelSteinbergTarget/Path/CPRProjectPath.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <set>
#include <string_view>
#include <unordered_map>

namespace CPRStructuralValidator {
namespace {

// The project's index, less the objects headed by a word that names no declaration. It is
// kept compact: a large written project has millions of objects, and the check holds them all
// while the project's bytes and its parse are held too.
using Objects = CPRObjectIndex::CompactIndex;
using Object = CPRObjectIndex::CompactObject;
using Issues = std::vector<CPRValidationIssue>;

std::string at(std::int64_t offset) { return "byte " + std::to_string(offset); }

// The object whose size field is `sizeField`. A check asks about the objects it names mostly
// in file order (a large written project names hundreds of thousands), and each look-up starts
// where the check's last one ended (`near`, 0 at first).
const Object* bySizeField(const Objects& objects, std::int64_t sizeField, std::size_t& near) {
    return CPRObjectIndex::objectWithSizeFieldNear(objects, sizeField, near);
}

// Whether an object was found and is of the class named.
bool isOf(const Objects& objects, const Object* found, std::string_view className) {
    return found && CPRObjectIndex::classNameOf(objects, *found) == className;
}

// The classes whose every object a check goes through.
enum class Listed : std::uint8_t { clusterSegment, audioEvent, automationLane, videoFile };
constexpr std::array<std::string_view, 4> kListedClasses = {"AClusterSegment", "MAudioEvent", "MAutomationTrackEvent",
                                                            "VideoFile"};

// The objects of the index, and where those of each listed class lie among them, in file
// order: found in the one pass that keeps the objects (a large written project has millions,
// and a pass over them for each class cost more than the checks of the class).
struct Walked {
    Objects index;
    std::array<std::vector<std::uint32_t>, kListedClasses.size()> listed;
};

// The objects of one listed class, in file order.
template <typename Visit>
void forEachOf(const Walked& walked, Listed listed, Visit&& visit) {
    for (const auto k : walked.listed[static_cast<std::size_t>(listed)]) visit(walked.index.objects[k]);
}

// Plain references name an object by its size field minus the origin: the tempo and
// signature locators of the Arrangement tail, the first word of every cluster
// segment, which names the "AudioFile" object before it, and the clip word of a reuse
// event, which names a "PAudioClip" object before it.
void checkPlainReferences(const CPRParsedFile& parsed, const Walked& walked, Issues& issues) {
    const auto& objects = walked.index;
    const std::span<const std::byte> bytes(parsed.data);
    const auto origin = parsed.geometry.archiveBase;
    std::size_t near = 0;
    for (const auto& locator : CPRSplice::collectTailLocators(parsed)) {
        const auto* found = bySizeField(objects, locator.target, near);
        if (!isOf(objects, found, "MTempoTrackEvent") && !isOf(objects, found, "MSignatureTrackEvent")) {
            issues.push_back({locator.word, "tail locator names " + at(locator.target) +
                                                ", which is no tempo or signature track object"});
        }
    }
    forEachOf(walked, Listed::clusterSegment, [&](const Object& object) {
        const auto slot = CPRFalseHeaders::referenceFieldOf("AClusterSegment", CPRObjectIndex::contentStartOf(object));
        if (slot + 4 > CPRObjectIndex::endOf(object)) {
            issues.push_back({slot, "AClusterSegment has no file reference"});
            return;
        }
        const auto word = readUInt32BE(bytes, slot);
        const auto target = static_cast<std::int64_t>(word & 0x7FFFFFFFu) + origin;
        const auto* found = bySizeField(objects, target, near);
        if ((word & 0x80000000u) != 0 || !isOf(objects, found, "AudioFile") || target >= slot) {
            issues.push_back({slot, "AClusterSegment file reference names " + at(target) +
                                        ", which is no AudioFile object before it"});
        }
    });
    // An audio event whose clip is elsewhere (a reuse event) names that "PAudioClip"
    // object at its body + 26; the reader takes the event's media from it.
    forEachOf(walked, Listed::audioEvent, [&](const Object& object) {
        const auto slot = CPRFalseHeaders::referenceFieldOf("MAudioEvent", CPRObjectIndex::contentStartOf(object));
        if (slot + 4 > CPRObjectIndex::endOf(object)) return;
        const auto word = readUInt32BE(bytes, slot);
        if ((word & 0x80000000u) != 0) return;
        const auto target = static_cast<std::int64_t>(word) + origin;
        const auto* found = bySizeField(objects, target, near);
        if (!isOf(objects, found, "PAudioClip") || target >= slot) {
            issues.push_back({slot, "audio event clip reference names " + at(target) +
                                        ", which is no PAudioClip object before it"});
        }
    });
    // An automation lane that shares another lane's parameter names that lane's
    // "MAutomationTrack" object after its list node and event members.
    forEachOf(walked, Listed::automationLane, [&](const Object& lane) {
        const auto laneEnd = CPRObjectIndex::endOf(lane);
        const auto* list = CPRObjectIndex::objectWithHeaderNear(objects, CPRObjectIndex::contentStartOf(lane) + 26, near);
        if (!isOf(objects, list, "MAutoListNode") || CPRObjectIndex::endOf(*list) + 4 > laneEnd) return;
        const auto listEnd = CPRObjectIndex::endOf(*list);
        const auto slot = listEnd + 4 + 14 * static_cast<std::int64_t>(readUInt32BE(bytes, listEnd));
        if (slot + 4 > laneEnd) return;
        const auto word = readUInt32BE(bytes, slot);
        if ((word & 0x80000000u) != 0) return;
        const auto target = static_cast<std::int64_t>(word) + origin;
        const auto* found = bySizeField(objects, target, near);
        if (!isOf(objects, found, "MAutomationTrack") || target >= slot) {
            issues.push_back({slot, "automation lane names " + at(target) +
                                        ", which is no MAutomationTrack object before it"});
        }
    });
}

// Video media are named by object reference counted from 232 whatever the archive base:
// a compact entry of the pool's Video folder names the "PVideoClip" object of its file,
// and a "VideoFile" object (u32 20: the link and 16 zero bytes) names the "FNPath" object
// of its file. A wrong word leaves the pool entry without its file, or the file without
// its path, though the project still parses.
void checkVideoReferences(const CPRParsedFile& parsed, const Walked& walked, Issues& issues) {
    const auto& objects = walked.index;
    const std::span<const std::byte> bytes(parsed.data);
    std::size_t near = 0;
    const auto names = [&](std::int64_t slot, std::string_view className) {
        const auto word = readUInt32BE(bytes, slot);
        if ((word & 0x80000000u) != 0) return false;
        const auto* found = bySizeField(objects, static_cast<std::int64_t>(word) + CPRProjectBytes::kReferenceOrigin, near);
        return isOf(objects, found, className);
    };
    if (parsed.pool && parsed.geometry.referenceWidth == 4) {
        for (const auto& folder : parsed.pool->folders) {
            if (folder.kind != CPRPoolFolderKind::video) continue;
            for (const auto& entry : folder.compactEntries)
                if (entry.parsedForm == 0 && entry.payloadStart + 4 <= entry.payloadEnd && !names(entry.payloadStart, "PVideoClip"))
                    issues.push_back({entry.payloadStart, "Video pool entry names no PVideoClip object"});
        }
    }
    forEachOf(walked, Listed::videoFile, [&](const Object& object) {
        const auto contentStart = CPRObjectIndex::contentStartOf(object);
        if (object.size != 20) return;
        if (!names(contentStart, "FNPath")) issues.push_back({contentStart, "VideoFile link names no FNPath object"});
    });
}

// The index rows before the arrangement set-up: when they are found, every row names
// an object by its size field minus the origin, no object twice, with
// increasing indexes. A row names its object by the size field, as a plain reference does.
void checkIndexRows(const CPRParsedFile& parsed, const Objects& objects, Issues& issues) {
    const auto rows = CPRSplice::collectIndexRowLocators(parsed);
    std::set<std::int64_t> named;
    std::size_t near = 0;
    for (std::size_t j = 0; j < rows.size(); ++j) {
        const auto row = rows[j].word - 2;
        const auto target = rows[j].target;
        if (!bySizeField(objects, target, near)) {
            issues.push_back({row, "index row " + std::to_string(j + 1) + " names " + at(target) + ", which is the size field of no object"});
        } else if (!named.insert(target).second) {
            issues.push_back({row, "index row " + std::to_string(j + 1) + " names the object at " + at(target) + " again"});
        }
    }
}

// Every pool folder counts the entries it holds, and every entry is an object the walk
// entered.
void checkPool(const CPRParsedFile& parsed, const Objects& objects, Issues& issues) {
    if (!parsed.pool) return;
    const std::span<const std::byte> bytes(parsed.data);
    std::size_t near = 0;
    for (const auto& folder : parsed.pool->folders) {
        const auto count = readUInt32BE(bytes, folder.childCountOffset);
        if (count != folder.childRanges.size()) {
            issues.push_back({folder.childCountOffset, "pool folder '" + folder.name + "' counts " + std::to_string(count) +
                                                           " entries but holds " + std::to_string(folder.childRanges.size())});
        }
        for (const auto& [from, to] : folder.childRanges) {
            if (!CPRObjectIndex::objectWithContentStartNear(objects, from, near)) issues.push_back({from, "pool entry of '" + folder.name + "' is no object"});
        }
    }
}

// Every entry of the pool's Audio folder whose first word is a plain reference (top bit
// clear, not zero) names the "PAudioClip" object of its file by that object's size field,
// as every project Cubase saves does: a word a few bytes off leaves the pool entry without
// its clip though the project still parses. An entry that holds its clip itself begins
// with the clip's header instead.
void checkAudioPoolReferences(const CPRParsedFile& parsed, const Objects& objects, Issues& issues) {
    if (!parsed.pool) return;
    const std::span<const std::byte> bytes(parsed.data);
    const auto origin = parsed.geometry.archiveBase;
    std::size_t near = 0;
    for (const auto& folder : parsed.pool->folders) {
        if (folder.kind != CPRPoolFolderKind::audio) continue;
        for (const auto& [from, to] : folder.childRanges) {
            if (to - from < 4) continue;
            const auto word = readUInt32BE(bytes, from);
            if (word == 0 || (word & 0x80000000u) != 0) continue;
            const auto target = static_cast<std::int64_t>(word) + origin;
            const auto* found = bySizeField(objects, target, near);
            if (!isOf(objects, found, "PAudioClip")) {
                issues.push_back({from, "Audio pool entry '" + folder.name + "' names " + at(target) +
                                            ", which is the size field of no PAudioClip object"});
            }
        }
    }
}

// A class of one archive (the ROOT chunk's offset), looked up by its name.
struct ArchiveClass {
    std::int64_t archive = 0;
    std::string_view className;
    friend bool operator==(const ArchiveClass&, const ArchiveClass&) = default;
};
struct ArchiveClassHash {
    std::size_t operator()(const ArchiveClass& key) const {
        return std::hash<std::string_view>{}(key.className) ^
               static_cast<std::size_t>(static_cast<std::uint64_t>(key.archive) * 0x9E37'79B9'7F4A'7C15ull);
    }
};

// A class is declared once in each archive (one ROOT chunk's extent): every later object
// of it names that declaration by a class reference word, as Cubase writes it. A second
// declaration of a class that objects name so is a brick or template that declared a
// class the project already had. (Bytes inside saved plug-in states can read as
// declarations of one name again and again; no object names those.)
void checkRepeatedDeclarations(const CPRParsedFile& parsed, const Objects& objects, Issues& issues) {
    const std::span<const std::byte> bytes(parsed.data);
    // The declarations heading an object that declare a class of their archive again, in
    // file order, each with the first declaration of its class there.
    struct Repeat {
        std::int64_t offset = 0;
        std::int64_t first = 0;
        const std::string* className = nullptr;
    };
    std::vector<Repeat> repeats;
    // (archive, class) -> declaration; the names are those of the parse, which outlives the check.
    // Hashed: a large written project declares thousands of classes, and a tree compared the
    // names at each of its levels.
    std::unordered_map<ArchiveClass, std::int64_t, ArchiveClassHash> first;
    first.reserve(parsed.classesByOffset.size());
    // The declarations and the objects both come in file order: whether one heads an object is
    // found by a cursor that goes through the objects once: a large written project holds
    // declarations made again by the thousand, and a search of the index for each cost more
    // than the rest of this check.
    auto object = objects.objects.begin();
    for (const auto& [position, declaration] : parsed.classesByOffset) {
        const std::int64_t offset = position;  // captured by the lambda below, which a binding cannot be everywhere
        const auto root = std::find_if(parsed.roots.begin(), parsed.roots.end(), [&](const CPRRootChunk& r) {
            return r.offset <= offset && offset < r.extentEnd;
        });
        const auto archive = root == parsed.roots.end() ? std::int64_t{-1} : root->offset;
        // try_emplace: a class seen before makes no node of the table only to free it again.
        const auto [earlier, inserted] = first.try_emplace({archive, std::string_view(declaration.className)}, offset);
        while (object != objects.objects.end() && CPRObjectIndex::headerOf(*object) < offset) ++object;
        if (inserted || object == objects.objects.end() || CPRObjectIndex::headerOf(*object) != offset) continue;
        repeats.push_back({offset, earlier->second, &declaration.className});
    }
    // Whether objects name the first declarations is asked of those declared again only: a
    // written project mostly declares no class twice, and the pass over its every object
    // (millions in a large one) is then not made.
    if (repeats.empty()) return;
    std::set<std::int64_t> asked;
    for (const auto& repeat : repeats) asked.insert(repeat.first);
    std::set<std::int64_t> named;
    for (const auto& object : objects.objects) {
        if (CPRObjectIndex::declaresInline(bytes, object)) continue;
        const auto target = CPRObjectIndex::referenceTarget(bytes, CPRObjectIndex::headerOf(object), parsed.geometry.archiveBase);
        if (asked.contains(target)) named.insert(target);
    }
    for (const auto& repeat : repeats) {
        if (!named.contains(repeat.first)) continue;
        issues.push_back({repeat.offset, "class '" + *repeat.className + "' is declared again (first at " +
                                             at(repeat.first) + ")"});
    }
}

// No RuntimeID value is given in two tracks of the Arrangement's track list: a brick
// whose identities were not moved above the project's collides here. (A track may give
// one value twice: an instrument track's channel is saved with it again.)
void checkRuntimeIDs(const CPRParsedFile& parsed, Issues& issues) {
    const std::span<const std::byte> bytes(parsed.data);
    static constexpr std::string_view kKey("RuntimeID\0\0\1", 12);
    const std::span<const std::byte> key(reinterpret_cast<const std::byte*>(kKey.data()), kKey.size());
    // Every value given, in the order found, then put together by value: a large written
    // project gives thousands, and a table node for each cost more than the search for them.
    struct Given {
        std::int64_t value = 0;
        std::int64_t track = 0;  // the track's start
        std::int64_t position = 0;
    };
    std::vector<Given> given;
    for (const auto& child : parsed.arrangementChildren) {
        for (auto p = findBytes(bytes, key, child.childStart, child.payloadEnd); p >= 0 && p + 20 <= child.payloadEnd;
             p = findBytes(bytes, key, p + 1, child.payloadEnd))
            given.push_back({static_cast<std::int64_t>(readUInt64BE(bytes, p + 12)), child.childStart, p});
    }
    // Stable: the first of each value is the one found first. The findings are put in file
    // order with the others after every check.
    std::stable_sort(given.begin(), given.end(), [](const Given& a, const Given& b) { return a.value < b.value; });
    for (std::size_t k = 0; k < given.size();) {
        const auto& first = given[k];
        for (++k; k < given.size() && given[k].value == first.value; ++k) {
            if (given[k].track == first.track) continue;
            issues.push_back({given[k].position, "RuntimeID " + std::to_string(first.value) + " is given again (first at " +
                                                     at(first.position) + ", in another track)"});
        }
    }
}

// The four wires of the location authority are sound path wires.
void checkEmbeddedPath(const CPRParsedFile& parsed, const std::optional<std::filesystem::path>& outputPath,
                       Issues& issues) {
    if (!parsed.location) {
        // Saved projects may have none; a project the writer built always has them.
        if (outputPath) {
            issues.push_back({0, "the location records do not read" +
                                     (parsed.locationIssue ? ": " + *parsed.locationIssue : std::string())});
        }
        return;
    }
    const auto& location = *parsed.location;
    const std::pair<CPRByteRange, const char*> wires[] = {{location.fileNameWire, "filename"},
                                                          {location.projectDirectoryWire, "project directory"},
                                                          {location.folderNameWire, "home name"},
                                                          {location.folderDirectoryWire, "home directory"}};
    for (const auto& [range, label] : wires) {
        try {
            (void)CPRProjectPath::readPathWireString(parsed.data, range.first, range.second, label);
        } catch (const CPRError& error) {
            issues.push_back({range.first, error.what()});
            return;
        }
    }
    if (outputPath && !CPRProjectPath::readEmbeddedProjectPath(parsed, *outputPath)) {
        issues.push_back({location.fileNameWire.first, "the embedded path does not name " + outputPath->string()});
    }
}

// A project with window layouts (as the writer's bases have) lists its display
// tracks there, in position order, by the index of the row that names each.
void checkLayoutTracks(const CPRParsedFile& parsed, std::vector<CPRValidationIssue>& issues) {
    const auto has = [&](std::string_view name) {
        return std::any_of(parsed.roots.begin(), parsed.roots.end(), [&](const CPRRootChunk& r) { return r.name == name; });
    };
    // Without index rows there is nothing to name the tracks by; the row check speaks
    // for the rows.
    // The form Cubase LE and Elements save lists them in its window layouts alone; Cubase 7,
    // which saved neither project layouts nor the computer's identity, lists them by rules
    // of its own, which the check does not know.
    if (!has("WindowLayouts") || (!has("ProjectLayouts") && !has("ComputerGuid")) || !CPRSplice::locateIndexRows(parsed))
        return;
    try {
        if (const auto mismatch = CPRArrangementSetup::layoutUIDMismatch(parsed)) issues.push_back({0, *mismatch});
    } catch (const CPRError& error) {
        issues.push_back({error.offset.value_or(0), std::string("layout track identifiers: ") + error.what()});
    }
}

// A word naming a later declaration is data unless it stands where an object of the owner
// stands: what it would head ends where the owner ends or where the owner's next object
// starts. Ordinary data (a position, a sample value) that reads as such a word with a size
// behind it ends anywhere; a written class reference gone wrong still frames the object it
// headed.
bool forwardWordIsData(const Objects& index, const CPRObjectIndex::ForwardReference& word) {
    const auto end = word.header.end;
    return end != word.ownerEnd && CPRObjectIndex::objectWithHeader(index, end) == nullptr;
}

// The objects of the project's index: every declared object ends inside the object around
// it, and every reference word names a declaration of the parse. A word that would head an
// object but names a later declaration is no object (a class is declared before its
// objects); it is reported as a written reference gone wrong unless it is data (see
// forwardWordIsData).
// How the objects are found: by the walk, or by the plain walk that probes every byte.
enum class Walk { fast, plain };

CPRObjectIndex::CompactIndex indexOf(const CPRParsedFile& parsed, Walk walk) {
    if (walk == Walk::fast) return CPRObjectIndex::compactIndex(parsed);
    const auto placed = CPRFalseHeaders::placedObjects(parsed);
    return CPRObjectIndex::compacted(
        CPRObjectIndex::indexPlain(parsed.data, {.origin = parsed.geometry.archiveBase, .placed = placed}));
}

Walked walkObjects(const CPRParsedFile& parsed, Walk walk, Issues& issues) {
    const std::span<const std::byte> bytes(parsed.data);
    const auto origin = parsed.geometry.archiveBase;
    Walked walked{.index = indexOf(parsed, walk)};
    auto& index = walked.index;
    for (const auto& overrun : index.overruns) {
        issues.push_back({overrun.position, "object ends at byte " + std::to_string(overrun.end) +
                                                ", past the end of the object around it at byte " +
                                                std::to_string(overrun.limit)});
    }
    for (const auto& word : index.forwardReferences) {
        if (forwardWordIsData(index, word)) continue;
        issues.push_back({word.position, "class reference points forward to byte " + std::to_string(word.target)});
    }
    // Millions of words name a few hundred declarations: what the parse holds at a target
    // is kept by the target, so that most words are answered without a search of its
    // declarations. A slot answers only for the target it was filled with.
    struct Declared {
        std::int64_t target = -1;
        bool held = false;
    };
    std::array<Declared, 256> recent{};
    const auto declared = [&](std::int64_t target) {
        auto& slot = recent[static_cast<std::uint64_t>(target) % recent.size()];
        if (slot.target != target || target < 0) slot = {target, parsed.classesByOffset.contains(target)};
        return slot.held;
    };
    // Which list each class of the index goes to, by its place in the table.
    constexpr auto kUnlisted = static_cast<std::uint8_t>(kListedClasses.size());
    std::vector<std::uint8_t> listOf(index.classNames.size(), kUnlisted);
    for (std::size_t k = 0; k < kListedClasses.size(); ++k)
        if (const auto id = CPRObjectIndex::classIdOf(index, kListedClasses[k])) listOf[*id] = static_cast<std::uint8_t>(k);
    // The objects stay where the index made them (a large project has millions), those kept
    // moved up over the ones dropped.
    auto& objects = index.objects;
    std::size_t kept = 0;
    for (std::size_t k = 0; k < objects.size(); ++k) {
        const auto& object = objects[k];
        if (!CPRObjectIndex::declaresInline(bytes, object)) {
            const auto header = CPRObjectIndex::headerOf(object);
            const auto target = CPRObjectIndex::referenceTarget(bytes, header, origin);
            if (!declared(target)) {
                issues.push_back({header, "class reference points at byte " + std::to_string(target) +
                                              ", which holds no class declaration"});
                continue;
            }
        }
        if (const auto list = listOf[object.classId]; list != kUnlisted) walked.listed[list].push_back(static_cast<std::uint32_t>(kept));
        if (kept != k) objects[kept] = object;
        ++kept;
    }
    objects.resize(kept);
    return walked;
}

}  // namespace

namespace {

// The findings after the parse. The checks that read the parse alone (the RuntimeIDs, the
// location records, the window layouts) come last, with findings of their own: in a project
// of `besideFrom` bytes or more they are made on a second thread while this one walks the
// objects and checks what the walk found (at 100,000 items the walk is most of the check,
// and those checks take about a sixth of it). Their findings follow the others', as in the
// order the checks are made on one thread, before all are put in file order.
std::vector<CPRValidationIssue> findingsOf(const CPRParsedFile& parsed, const std::optional<std::filesystem::path>& outputPath,
                                           Walk walk = Walk::fast, std::size_t besideFrom = kCheckBesideWalkFromBytes) {
    std::vector<CPRValidationIssue> issues;
    std::vector<CPRValidationIssue> ofTheParse;
    PlatformThreads::runBeside(
        parsed.data.size() >= besideFrom,
        [&] {
            const auto walked = walkObjects(parsed, walk, issues);
            const auto& objects = walked.index;
            checkPlainReferences(parsed, walked, issues);
            checkIndexRows(parsed, objects, issues);
            checkPool(parsed, objects, issues);
            checkAudioPoolReferences(parsed, objects, issues);
            checkRepeatedDeclarations(parsed, objects, issues);
            checkVideoReferences(parsed, walked, issues);
        },
        [&] {
            checkRuntimeIDs(parsed, ofTheParse);
            checkEmbeddedPath(parsed, outputPath, ofTheParse);
            checkLayoutTracks(parsed, ofTheParse);
        });
    issues.insert(issues.end(), std::make_move_iterator(ofTheParse.begin()), std::make_move_iterator(ofTheParse.end()));
    std::stable_sort(issues.begin(), issues.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
    return issues;
}

CPRValidationIssue unparsed(const CPRError& error) {
    return {error.offset.value_or(0), std::string("the project does not parse: ") + error.what()};
}

void requireNoFinding(const std::vector<CPRValidationIssue>& issues) {
    if (issues.empty()) return;
    throw CPRError(CPRError::Kind::malformed,
                   "structural check: " + issues.front().message + " at byte " + std::to_string(issues.front().offset),
                   issues.front().offset);
}

}  // namespace

namespace {

std::vector<CPRValidationIssue> validateWith(std::span<const std::byte> bytes,
                                             const std::optional<std::filesystem::path>& outputPath, Walk walk,
                                             std::size_t besideFrom = kCheckBesideWalkFromBytes) {
    CPRParsedFile parsed;
    try {
        parsed = CPRParsedArchive::parseCPRArchive(bytes);
    } catch (const CPRError& error) {
        return {unparsed(error)};
    }
    return findingsOf(parsed, outputPath, walk, besideFrom);
}

}  // namespace

std::vector<CPRValidationIssue> validateProject(std::span<const std::byte> bytes,
                                                const std::optional<std::filesystem::path>& outputPath) {
    return validateWith(bytes, outputPath, Walk::fast);
}

std::vector<CPRValidationIssue> validateProjectBesideFrom(std::span<const std::byte> bytes,
                                                          const std::optional<std::filesystem::path>& outputPath,
                                                          std::size_t besideFromBytes) {
    return validateWith(bytes, outputPath, Walk::fast, besideFromBytes);
}

std::vector<CPRValidationIssue> validateProjectPlain(std::span<const std::byte> bytes,
                                                     const std::optional<std::filesystem::path>& outputPath) {
    return validateWith(bytes, outputPath, Walk::plain);
}

void requireValidProject(std::span<const std::byte> bytes, const std::optional<std::filesystem::path>& outputPath) {
    requireNoFinding(validateProject(bytes, outputPath));
}

void requireValidProjectInPlace(std::vector<std::byte>& bytes, const std::optional<std::filesystem::path>& outputPath) {
    CPRParsedFile parsed;
    try {
        // A parse that fails leaves the caller's bytes where they were.
        parsed = CPRParsedArchive::parseCPRArchive(std::move(bytes));
    } catch (const CPRError& error) {
        requireNoFinding({unparsed(error)});
    }
    std::vector<CPRValidationIssue> issues;
    {
        struct GiveBack {
            std::vector<std::byte>& bytes;
            CPRParsedFile& parsed;
            ~GiveBack() { bytes = std::move(parsed.data); }
        } giveBack{bytes, parsed};
        issues = findingsOf(parsed, outputPath);
    }
    requireNoFinding(issues);
}

}  // namespace CPRStructuralValidator
