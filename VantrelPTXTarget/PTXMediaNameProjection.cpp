/*
 * Gives each non-video pool file the stem of its path as its name and points the clips of
 * audio-like tracks at those stems. The names a file was known by are gathered first, then path
 * overrides are applied, then files are renamed, and last the clips are rewritten from two tables,
 * one by pool id and one by old name. The key sets run parallel to the pool by index, so the pool
 * must not be resized or reordered in between. A name that could mean two files is never turned
 * into an alias.
 */
#include "VantrelPTXTarget/PTXMediaNameProjection.h"

#include "VantrelMediaCore/AudioFileProbe.h"

#include <filesystem>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace PTXMediaNameProjection {
namespace {

// Takes the last non-empty piece between slashes of either kind, so a trailing separator does no
// harm: "C:\a\kick.wav\" gives "kick.wav". A path of separators alone is returned unchanged.
std::string fileNameOf(const std::string& path) {
    std::string text = path;
    for (char& c : text)
        if (c == '\\')
            c = '/';
    std::string last;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto slash = text.find('/', start);
        const std::string piece = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!piece.empty())
            last = piece;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return last.empty() ? path : last;
}

// Cuts at the last dot: "kick.01.wav" gives "kick.01". A name such as ".wav" gives an empty stem,
// which is why the callers test for it.
std::string stemOf(const std::string& path) {
    const std::string name = fileNameOf(path);
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string displayNameOf(const QRBPoolFile& file) { return file.name ? *file.name : fileNameOf(file.path); }

using Keys = std::vector<std::unordered_set<std::string>>;

// An empty key would be shared by unrelated files and match clips that name nothing.
void addKey(std::unordered_set<std::string>& keys, const std::string& key) {
    if (!key.empty())
        keys.insert(key);
}

// Records each override in the session, but moves a file only when exactly one matches the key.
// The file's old keys stay, so clips that use the former name still find it, and the new location
// is added for overrides that follow.
void applyOverrides(QRBSession& session, const std::map<std::string, std::string>& overrides, Keys& keys) {
    for (const auto& [key, location] : overrides) {
        session.pathOverrides[key] = location;
        std::vector<std::size_t> matches;
        for (std::size_t i = 0; i < session.poolFiles.size(); ++i)
            if (keys[i].contains(key) || fileNameOf(session.poolFiles[i].path) == key)
                matches.push_back(i);
        if (matches.size() != 1)
            continue;
        session.poolFiles[matches.front()].path = location;
        addKey(keys[matches.front()], fileNameOf(location));
        addKey(keys[matches.front()], location);
    }
}

struct Tables {
    std::unordered_map<std::string, std::string> aliases;
    std::unordered_map<std::string, std::string> idStems;
};

// The pool id wins over the name, since it tells apart files with equal names. A clip that neither
// table knows keeps its source, or its lack of one.
std::optional<std::string> rewrittenName(const QRBNestedClip& clip, const Tables& tables) {
    if (clip.sourcePoolID && !tables.idStems.empty())
        if (const auto found = tables.idStems.find(*clip.sourcePoolID); found != tables.idStems.end())
            return found->second;
    if (clip.sourceFile)
        if (const auto found = tables.aliases.find(*clip.sourceFile); found != tables.aliases.end())
            return found->second;
    return clip.sourceFile;
}

// Takes hold clips of their own, which may again hold takes, hence the recursion.
void rewrite(QRBNestedClip& clip, const Tables& tables) {
    clip.sourceFile = rewrittenName(clip, tables);
    if (clip.alternatives)
        for (QRBTake& take : clip.alternatives->takes)
            rewrite(take.clip, tables);
}

bool audioLike(const QRBTrack& track) {
    return !(track.kind == QRBTrackKind::MIDI || track.kind == QRBTrackKind::Instrument ||
             track.kind == QRBTrackKind::Sampler || track.kind == QRBTrackKind::video);
}

}  // namespace

void apply(QRBSession& session, const std::map<std::string, std::string>& pathOverrides) {
    auto& pool = session.poolFiles;
    Keys keys(pool.size());
    // Must run before the overrides and the renaming, which replace the very paths and names that
    // the clips still use.
    for (std::size_t i = 0; i < pool.size(); ++i) {
        addKey(keys[i], displayNameOf(pool[i]));
        addKey(keys[i], fileNameOf(pool[i].path));
        addKey(keys[i], pool[i].path);
    }
    applyOverrides(session, pathOverrides, keys);

    std::map<std::string, std::vector<std::size_t>> stemGroups;
    for (std::size_t u = 0; u < pool.size(); ++u) {
        if (pool[u].isVideo())
            continue;
        const std::string stem = stemOf(pool[u].path);
        if (!stem.empty()) {
            stemGroups[stem].push_back(u);
            pool[u].name = stem;
        }
        if (!pool[u].channelsHint || *pool[u].channelsHint < 1) {
            try {
                // When the probe throws, the assignment does not take place.
                pool[u].channelsHint = AudioFileProbe::probe(pool[u].path).channels;
            } catch (const std::exception&) {
                // An unreadable file keeps its hint; the media checks report it.
            }
        }
    }
    std::unordered_map<std::string, std::set<std::size_t>> owners;
    for (std::size_t u = 0; u < pool.size(); ++u) {
        if (pool[u].isVideo())
            continue;
        // The name is now the stem, so the stem joins the keys. Owners are gathered after that,
        // when all keys of all files are known.
        addKey(keys[u], displayNameOf(pool[u]));
        addKey(keys[u], fileNameOf(pool[u].path));
        for (const std::string& key : keys[u])
            owners[key].insert(u);
    }
    Tables tables;
    for (const auto& [stem, indices] : stemGroups) {
        // Two files such as a/kick.wav and b/kick.wav share the stem "kick", so neither gets
        // aliases; their clips can be told apart by pool id alone.
        if (indices.size() != 1)
            continue;
        const std::size_t u = indices.front();
        // The stem may also be an old name or path of another file, in which case it does not
        // point to this one alone.
        if (const auto found = owners.find(stem); found != owners.end() && found->second != std::set<std::size_t>{u})
            continue;
        keys[u].insert(stem);
        for (const std::string& key : keys[u])
            if (const auto found = owners.find(key); found != owners.end() && found->second == std::set<std::size_t>{u})
                tables.aliases[key] = stem;
        tables.aliases[stem] = stem;
    }
    // Ids need no such test for shared stems, as a clip's id already picks one file.
    for (const QRBPoolFile& file : pool)
        if (!file.isVideo() && file.id)
            if (const std::string stem = stemOf(file.path); !stem.empty())
                tables.idStems[*file.id] = stem;

    // Clips live in three places on a track, and a list left out would go on naming files by their
    // old names.
    for (QRBTrack& track : session.tracks) {
        if (!audioLike(track))
            continue;
        for (QRBNestedClip& clip : track.clips)
            rewrite(clip, tables);
        for (QRBPlaylist& playlist : track.playlists)
            for (QRBNestedClip& clip : playlist.clips)
                rewrite(clip, tables);
        if (track.alternatives)
            for (auto& entry : track.alternatives->audio)
                for (QRBNestedClip& clip : entry.clips)
                    rewrite(clip, tables);
    }
}

}  // namespace PTXMediaNameProjection
