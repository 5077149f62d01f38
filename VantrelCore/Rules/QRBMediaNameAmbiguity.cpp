#include "VantrelCore/Rules/QRBMediaNameAmbiguity.h"

#include "VantrelCore/Platform/PlatformFileSystem.h"
#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelCore/Platform/UnicodeText.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace QRBMediaNameAmbiguity {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Lower-cased and composed, so that names differing in case or in the spelling
// of one character compare equal in hashed containers.
std::string folded(std::string_view text) { return UnicodeText::toNFC(UnicodeText::lowercased(text)); }

struct CanonicalOrder {
    bool operator()(const std::string& a, const std::string& b) const { return UnicodeText::canonicalLess(a, b); }
};

// A media key ("audio:" or "video:" and the lower-cased media name) as first
// spelled in the pool, and the indices of the pool files under it, in session order.
struct KeyedFiles {
    std::string key;
    std::vector<std::size_t> files;
};

// A file's name when it has one, else its file name: whole for video, without
// its extension for audio.
std::string mediaKeyOf(const QRBPoolFile& file) {
    const bool video = file.isVideo();
    const std::string name =
        file.name ? *file.name : (video ? PortableFilePath::lastComponent(file.path) : PortableFilePath::fileStem(file.path));
    const std::string lowered = UnicodeText::lowercased(name);
    std::string key;
    key.reserve(6 + lowered.size());
    key += video ? "video:" : "audio:";
    key += lowered;
    return key;
}

// Texts written once into one text and found through a table of open slots:
// the names of a pool of a hundred thousand files (nearly every one its own)
// then take a handful of blocks instead of a string and a node per name, which
// the heap hands out slower the more of them stay alive.
class TextTable {
public:
    explicit TextTable(std::size_t expected) {
        slots_.assign(slotsFor(expected), kEmpty);
        entries_.reserve(expected);
        texts_.reserve(expected * 24);
    }

    // The text the entries are written into: a new text is written at its end.
    std::string& texts() { return texts_; }

    // The entry of the text just written at the end of texts() (from `begin`
    // on), and whether it is new: a new text is kept, one met before is taken
    // back out of the text.
    std::pair<std::size_t, bool> add(std::size_t begin) {
        const std::string_view text = std::string_view(texts_).substr(begin);
        const std::size_t hash = std::hash<std::string_view>{}(text);
        std::size_t slot = slotOf(text, hash);
        if (slots_[slot] != kEmpty) {
            texts_.resize(begin);
            return {slots_[slot], false};
        }
        if (2 * (entries_.size() + 1) > slots_.size()) {
            grow();
            slot = slotOf(text, hash);
        }
        slots_[slot] = static_cast<std::uint32_t>(entries_.size());
        entries_.push_back({.begin = begin, .size = text.size(), .hash = hash});
        return {entries_.size() - 1, true};
    }

    bool contains(std::string_view text) const {
        return slots_[slotOf(text, std::hash<std::string_view>{}(text))] != kEmpty;
    }

private:
    struct Entry {
        std::size_t begin = 0;
        std::size_t size = 0;
        std::size_t hash = 0;
    };
    static constexpr std::uint32_t kEmpty = static_cast<std::uint32_t>(-1);

    static std::size_t slotsFor(std::size_t entries) {
        std::size_t slots = 16;
        while (slots < 2 * entries) slots *= 2;
        return slots;
    }

    // The slot of the text, or the empty slot where it would go.
    std::size_t slotOf(std::string_view text, std::size_t hash) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            if (slots_[slot] == kEmpty) return slot;
            const Entry& entry = entries_[slots_[slot]];
            if (entry.hash == hash && std::string_view(texts_).substr(entry.begin, entry.size) == text) return slot;
        }
    }

    void grow() {
        slots_.assign(2 * slots_.size(), kEmpty);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t e = 0; e < entries_.size(); ++e) {
            std::size_t slot = entries_[e].hash & mask;
            while (slots_[slot] != kEmpty) slot = (slot + 1) & mask;
            slots_[slot] = static_cast<std::uint32_t>(e);
        }
    }

    std::vector<std::uint32_t> slots_;
    std::vector<Entry> entries_;
    std::string texts_;
};

// Writes `text` lower-cased at the end of `out` where it is ASCII, which the
// composed form leaves as it is, and returns true; false, `out` as it was, for
// any other text.
bool appendLoweredASCII(std::string_view text, std::string& out) {
    const std::size_t begin = out.size();
    out.resize(begin + text.size());
    char* lowered = out.data() + begin;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            out.resize(begin);
            return false;
        }
        lowered[i] = static_cast<char>(static_cast<unsigned char>(byte - 'A') < 26 ? byte ^ 0x20 : byte);
    }
    return true;
}

// Writes the folded `text` at the end of `out`.
void appendFolded(std::string_view text, std::string& out) {
    if (!appendLoweredASCII(text, out)) out += folded(text);
}

// Writes the composed form of the file's media key (mediaKeyOf) at the end of `out`.
void appendComposedMediaKey(const QRBPoolFile& file, std::string& out, std::string& made) {
    const bool video = file.isVideo();
    const std::string_view name = file.name ? std::string_view(*file.name)
                                  : video   ? PortableFilePath::lastComponent(file.path, made)
                                            : PortableFilePath::fileStem(file.path, made);
    const std::string_view kind = video ? "video:" : "audio:";
    const std::size_t begin = out.size();
    out += kind;
    if (appendLoweredASCII(name, out)) return;
    out.resize(begin);
    out += UnicodeText::toNFC(std::string(kind) + UnicodeText::lowercased(name));
}

// The keys that two or more pool files share (canonically equal keys are one
// key), in text order: only they can stand for several sources. Each group keeps
// the key of its first file as spelled there, and only the shared keys are sorted.
std::vector<KeyedFiles> sharedMediaKeys(const QRBSession& session) {
    const std::size_t fileCount = session.poolFiles.size();
    struct Group {
        std::size_t firstFile = 0;
        std::size_t fileCount = 0;
    };
    TextTable keys(fileCount);
    std::vector<Group> groups;
    groups.reserve(fileCount);
    std::vector<std::uint32_t> groupOfFile(fileCount);
    std::string made;
    for (std::size_t i = 0; i < fileCount; ++i) {
        const std::size_t begin = keys.texts().size();
        appendComposedMediaKey(session.poolFiles[i], keys.texts(), made);
        const auto [group, added] = keys.add(begin);
        if (added) groups.push_back({.firstFile = i});
        ++groups[group].fileCount;
        groupOfFile[i] = static_cast<std::uint32_t>(group);
    }
    // The shared groups, in the order of their first files, then their files in session order.
    std::vector<KeyedFiles> shared;
    std::vector<std::size_t> sharedOfGroup(groups.size(), kNone);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (groups[g].fileCount < 2) continue;
        sharedOfGroup[g] = shared.size();
        shared.push_back({.key = mediaKeyOf(session.poolFiles[groups[g].firstFile]), .files = {}});
        shared.back().files.reserve(groups[g].fileCount);
    }
    if (shared.empty()) return shared;
    for (std::size_t i = 0; i < fileCount; ++i) {
        if (const std::size_t at = sharedOfGroup[groupOfFile[i]]; at != kNone) shared[at].files.push_back(i);
    }
    std::ranges::sort(shared, CanonicalOrder{}, &KeyedFiles::key);
    return shared;
}

// The same from an ordered map of every key: the plain form.
std::vector<KeyedFiles> sharedMediaKeysByOrderedMap(const QRBSession& session) {
    std::map<std::string, std::vector<std::size_t>, CanonicalOrder> byKey;
    for (std::size_t i = 0; i < session.poolFiles.size(); ++i) byKey[mediaKeyOf(session.poolFiles[i])].push_back(i);
    std::vector<KeyedFiles> groups;
    for (auto& [key, files] : byKey)
        if (files.size() >= 2) groups.push_back({.key = key, .files = std::move(files)});
    return groups;
}

std::string nameOfKey(const std::string& key) { return key.substr(key.find(':') + 1); }

std::vector<std::string> sortedByText(std::vector<std::string> texts) {
    std::ranges::stable_sort(texts, CanonicalOrder{});
    return texts;
}

std::vector<std::string> distinctNormalizedPaths(const QRBSession& session, const std::vector<std::size_t>& files) {
    std::set<std::string, CanonicalOrder> paths;
    for (const auto i : files) paths.insert(PortableFilePath::normalize(session.poolFiles[i].path));
    return {paths.begin(), paths.end()};
}

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
    std::string result;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) result += separator;
        result += texts[i];
    }
    return result;
}

// The audio names that stand for several files, with the pool ids that settle which one a clip means.
struct AmbiguousAudio {
    std::unordered_map<std::string, std::unordered_set<std::string>> idsByName;

    // The ambiguous name the clip's file name refers to: its whole lower-cased
    // file name, or, for names keyed without an extension, its file name without one.
    const std::string* match(const std::string& sourceFile) const {
        for (const auto& candidate :
             {folded(PortableFilePath::lastComponent(sourceFile)), folded(PortableFilePath::fileStem(sourceFile))}) {
            if (const auto found = idsByName.find(candidate); found != idsByName.end()) return &found->first;
        }
        return nullptr;
    }
};

void checkClip(const QRBNestedClip& clip, const std::string& context, const AmbiguousAudio& ambiguous,
               std::vector<std::string>& conflicts) {
    if (clip.sourceFile) {
        const std::string* name = ambiguous.match(*clip.sourceFile);
        if (!name) return;
        const auto& ids = ambiguous.idsByName.at(*name);
        if (clip.sourcePoolID && ids.contains(*clip.sourcePoolID)) return;
        conflicts.push_back("Audio clip '" + clip.name.value_or(*clip.sourceFile) + "' in " + context +
                            " refers to ambiguous media name '" + *name + "' without a matching sourcePoolID.");
        return;
    }
    if (!clip.alternatives) return;
    for (const auto& take : clip.alternatives->takes) {
        checkClip(take.clip, context + " take '" + take.name.value_or(take.id) + "'", ambiguous, conflicts);
    }
}

// --- Repair -------------------------------------------------------------------

// The extension of the path's last component as written, or "" without one.
std::string extensionOf(const std::string& path) {
    const std::string name = PortableFilePath::lastComponent(path);
    const std::string stem = PortableFilePath::fileStem(path);
    return stem.size() < name.size() ? name.substr(stem.size() + 1) : std::string();
}

std::string identityOf(const QRBPoolFile& file) {
    return file.id ? *file.id : "path:" + PortableFilePath::normalize(file.path);
}

// Existing files first, then files not declared offline, then pool order.
std::vector<std::size_t> inPreferenceOrder(const QRBSession& session, std::vector<std::size_t> files) {
    std::vector<std::pair<int, std::size_t>> ranked;
    for (const auto i : files) {
        const auto& file = session.poolFiles[i];
        const int rank = (PlatformFileSystem::fileExistsAtPath(file.path) ? 0 : 2) +
                         (file.availability == QRBMediaAvailability::offline ? 1 : 0);
        ranked.emplace_back(rank, i);
    }
    std::ranges::stable_sort(ranked, {}, &std::pair<int, std::size_t>::first);
    for (std::size_t k = 0; k < ranked.size(); ++k) files[k] = ranked[k].second;
    return files;
}

void followRenames(QRBNestedClip& clip, const std::unordered_map<std::string, std::string>& renamed) {
    if (clip.sourcePoolID) {
        if (const auto found = renamed.find(*clip.sourcePoolID); found != renamed.end()) {
            const std::string extension = clip.sourceFile ? extensionOf(*clip.sourceFile) : std::string();
            clip.sourceFile = extension.empty() ? found->second : found->second + "." + extension;
        }
    }
    if (!clip.alternatives) return;
    for (auto& take : clip.alternatives->takes) followRenames(take.clip, renamed);
}

// The targets that refer to media by file name.
bool namesMediaByFileName(std::string_view target) {
    const auto upper = UnicodeText::uppercased(target);
    return upper == "PTX" || upper == "CPR" || upper == "NPR";
}

// The conflicts of the shared keys (sharedMediaKeys).
std::vector<std::string> conflictsOfMediaNames(const QRBSession& session, const std::vector<KeyedFiles>& shared) {
    std::vector<std::string> conflicts;
    for (const auto& [key, files] : shared) {
        const auto paths = distinctNormalizedPaths(session, files);
        if (paths.size() < 2) continue;
        conflicts.push_back("Media name '" + nameOfKey(key) + "' refers to multiple sources: " + joined(paths, " | "));
    }
    return conflicts;
}

std::vector<std::string> conflictsOfPTXMediaNames(const QRBSession& session, const std::vector<KeyedFiles>& shared) {
    std::vector<std::string> conflicts;
    AmbiguousAudio ambiguous;
    for (const auto& [key, files] : shared) {
        if (distinctNormalizedPaths(session, files).size() < 2) continue;
        const std::string name = nameOfKey(key);
        if (key.starts_with("video:")) {
            std::vector<std::string> paths;
            for (const auto i : files) paths.push_back(session.poolFiles[i].path);
            conflicts.push_back("Video media name '" + name +
                                "' refers to multiple sources: " + joined(sortedByText(std::move(paths)), " | "));
        } else {
            auto& ids = ambiguous.idsByName[UnicodeText::toNFC(name)];
            for (const auto i : files) {
                if (session.poolFiles[i].id) ids.insert(*session.poolFiles[i].id);
            }
        }
    }
    if (ambiguous.idsByName.empty()) return conflicts;

    for (const auto& track : session.tracks) {
        const std::string ofTrack = "track '" + track.name + "'";
        for (const auto& clip : track.clips) checkClip(clip, ofTrack, ambiguous, conflicts);
        for (const auto& playlist : track.playlists) {
            for (const auto& clip : playlist.clips) {
                checkClip(clip, "playlist '" + playlist.name + "' of " + ofTrack, ambiguous, conflicts);
            }
        }
        if (!track.alternatives) continue;
        for (const auto& payload : track.alternatives->audio) {
            for (const auto& clip : payload.clips) {
                checkClip(clip, "alternative '" + payload.identityID + "' of " + ofTrack, ambiguous, conflicts);
            }
        }
    }
    return conflicts;
}

// Renames every file with an id but the preferred one of each group of more than one
// identity, taking the first free name, and follows the renaming in the clips.
// `isUsed` tells a folded name that is taken, `use` takes one.
template <typename IsUsed, typename Use>
void renameSharedNames(QRBSession& session, const std::vector<std::vector<std::size_t>>& groups, IsUsed isUsed, Use use) {
    std::unordered_map<std::string, std::string> renamed;  // pool id -> new name
    for (const auto& group : groups) {
        // A file alone under its name is one identity: most names of a pool are.
        if (group.size() < 2) continue;
        std::unordered_set<std::string> identities;
        for (const auto i : group) identities.insert(identityOf(session.poolFiles[i]));
        if (identities.size() < 2) continue;

        const auto ordered = inPreferenceOrder(session, group);
        for (std::size_t k = 1; k < ordered.size(); ++k) {
            auto& file = session.poolFiles[ordered[k]];
            if (!file.id) continue;
            const std::string base = file.displayName();
            std::string candidate;
            for (int n = 2;; ++n) {
                candidate = base + "-" + std::to_string(n);
                if (!isUsed(folded(candidate))) break;
            }
            use(folded(candidate));
            file.name = candidate;
            renamed[*file.id] = candidate;
        }
    }
    if (renamed.empty()) return;

    for (auto& track : session.tracks) {
        for (auto& clip : track.clips) followRenames(clip, renamed);
        for (auto& playlist : track.playlists) {
            for (auto& clip : playlist.clips) followRenames(clip, renamed);
        }
        if (!track.alternatives) continue;
        for (auto& payload : track.alternatives->audio) {
            for (auto& clip : payload.clips) followRenames(clip, renamed);
        }
    }
}

}  // namespace

std::vector<std::string> ambiguousMediaNames(const QRBSession& session, std::string_view target) {
    if (!namesMediaByFileName(target)) return {};
    return conflictsOfMediaNames(session, sharedMediaKeys(session));
}

std::vector<std::string> ambiguousMediaNamesByOrderedMap(const QRBSession& session, std::string_view target) {
    if (!namesMediaByFileName(target)) return {};
    return conflictsOfMediaNames(session, sharedMediaKeysByOrderedMap(session));
}

void requireUnambiguousMediaNames(const QRBSession& session, std::string_view target) {
    auto conflicts = ambiguousMediaNames(session, target);
    if (!conflicts.empty()) throw QRBMediaIdentityError(UnicodeText::uppercased(target), std::move(conflicts));
}

std::vector<std::string> ambiguousPTXMediaNames(const QRBSession& session) {
    return conflictsOfPTXMediaNames(session, sharedMediaKeys(session));
}

std::vector<std::string> ambiguousPTXMediaNamesByOrderedMap(const QRBSession& session) {
    return conflictsOfPTXMediaNames(session, sharedMediaKeysByOrderedMap(session));
}

void requireUnambiguousPTXMediaNames(const QRBSession& session) {
    auto conflicts = ambiguousPTXMediaNames(session);
    if (!conflicts.empty()) throw QRBMediaIdentityError("PTX", std::move(conflicts));
}

void disambiguateMediaNames(QRBSession& session) {
    // One table of every folded display name, of audio and video alike (the names a new
    // name must not take), that also keeps the first audio file met under a name and, once
    // a second one is, the group of them: most names of a pool stand for one file, and
    // need neither a group nor an entry in a second table.
    struct NameUse {
        std::size_t firstAudio = kNone;
        std::size_t group = kNone;
    };
    std::vector<std::vector<std::size_t>> groups;
    TextTable names(session.poolFiles.size());
    std::vector<NameUse> uses;
    uses.reserve(session.poolFiles.size());
    for (std::size_t i = 0; i < session.poolFiles.size(); ++i) {
        const auto& file = session.poolFiles[i];
        std::string displayed;
        const std::string_view name = file.name ? std::string_view(*file.name) : (displayed = file.displayName());
        const std::size_t begin = names.texts().size();
        appendFolded(name, names.texts());
        const auto [entry, added] = names.add(begin);
        if (added) uses.emplace_back();
        auto& met = uses[entry];
        if (file.isVideo()) continue;
        if (met.firstAudio == kNone) {
            met.firstAudio = i;
        } else if (met.group == kNone) {
            met.group = groups.size();
            groups.push_back({met.firstAudio, i});
        } else {
            groups[met.group].push_back(i);
        }
    }
    // In the order of their first files, as the names were first met.
    std::ranges::sort(groups, {}, [](const std::vector<std::size_t>& group) { return group.front(); });
    const auto isUsed = [&](const std::string& name) { return names.contains(name); };
    const auto use = [&](const std::string& name) {
        const std::size_t begin = names.texts().size();
        names.texts() += name;
        names.add(begin);
    };
    renameSharedNames(session, groups, isUsed, use);
}

void disambiguateMediaNamesBySeparateTables(QRBSession& session) {
    // The audio files by folded display name, the groups in the order of their first file.
    std::vector<std::vector<std::size_t>> groups;
    std::unordered_map<std::string, std::size_t> groupOfName;
    std::unordered_set<std::string> usedNames;
    groupOfName.reserve(session.poolFiles.size());
    usedNames.reserve(session.poolFiles.size());
    for (std::size_t i = 0; i < session.poolFiles.size(); ++i) {
        const auto& file = session.poolFiles[i];
        std::string lowered = folded(file.displayName());
        if (!file.isVideo()) {
            const auto [at, added] = groupOfName.try_emplace(lowered, groups.size());
            if (added) groups.emplace_back();
            groups[at->second].push_back(i);
        }
        usedNames.insert(std::move(lowered));
    }

    renameSharedNames(
        session, groups, [&](const std::string& name) { return usedNames.contains(name); },
        [&](std::string name) { usedNames.insert(std::move(name)); });
}

}  // namespace QRBMediaNameAmbiguity
