/*
 * Reads a session and reports what a conversion target cannot carry: lane playback states, pool
 * sources that no clip uses, and clips with several takes. The pool functions first collect the
 * ids or names that clips refer to, then keep the sources not found among them, sort these by text
 * and word one note for each. For audio, poolOnlyAudioFiles does the search and
 * poolOnlyAudioSourceNotes only adds the wording. The session is never changed, and the sets and
 * pointers that refer into it last no longer than the call.
 */
#include "VantrelCore/Rules/QRBConversionNotes.h"

#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelCore/Platform/UnicodeText.h"

#include <algorithm>
#include <deque>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>

namespace QRBConversionNotes {
namespace {

using TextSet = std::unordered_set<std::string>;

std::string silentNote(const QRBTrack& track, std::string_view target, const std::string& kept) {
    const std::string t(target);
    return "Track '" + track.name + "': NO lane is playing in Reaper (the track is silent) — " + t +
           " cannot represent an all-inactive state, and no lane was silently activated in the source model. '" + kept +
           "' fills the required active slot and WILL be audible; mute the track in " + t + " to preserve the silence";
}

std::string severalPlayingNote(const QRBTrack& track, std::string_view target, std::size_t count,
                               const std::string& kept) {
    return "Track '" + track.name + "': " + std::to_string(count) + " lanes playing in Reaper — " +
           std::string(target) + " plays one; kept '" + kept +
           "' (lowest visual ordinal); the other playing lanes are preserved as inactive alternatives";
}

std::string poolOnlyNote(std::string_view kind, const std::string& shownName, std::string_view target) {
    // The target is put in capitals here, so "ptx" reads "PTX", while the lane and take notes
    // print it as given.
    return "Pool-only " + std::string(kind) + " source '" + shownName +
           "' has no timeline placement and cannot currently be represented by " + UnicodeText::uppercased(target) +
           "; it was omitted.";
}

template <class Record, class Key>
void sortByText(std::vector<Record>& records, Key key) {
    // The sort is stable, so records with equal texts keep their session order and the notes come
    // out the same on each run.
    std::ranges::stable_sort(
        records, [&](const Record& a, const Record& b) { return UnicodeText::canonicalLess(key(a), key(b)); });
}

}  // namespace

std::string identityDisplayName(std::span<const QRBAlternativeIdentity> identities, std::size_t position) {
    // The position has to lie inside the list, as it is not checked here. An unnamed identity at
    // position 2 is shown as "Lane 3".
    const std::string& name = identities[position].name;
    return name.empty() ? "Lane " + std::to_string(position + 1) : name;
}

QRBLaneActivityNotes laneActivityNotes(const QRBSession& session, std::string_view target) {
    QRBLaneActivityNotes notes;
    for (const auto& track : session.tracks) {
        // Skipping tracks without identities also guarantees that position 0, the fallback used
        // below, exists.
        if (!track.alternatives || track.alternatives->identities.empty()) continue;
        // The selection is a variant, and only its lane-set form can state that no lane or several
        // lanes play; a track with another form gets no note. A set of exactly one id gives none
        // either.
        const auto* laneSet = std::get_if<QRBPlaybackLaneSet>(&track.alternatives->playback.selection);
        if (!laneSet) continue;
        const auto& identities = track.alternatives->identities;

        if (laneSet->ids.empty()) {
            // The lane named like the track fills the active slot; without one it is the first
            // lane.
            const auto named = std::ranges::find(identities, track.name, &QRBAlternativeIdentity::name);
            const auto position = named == identities.end() ? 0 : static_cast<std::size_t>(named - identities.begin());
            notes.silent.push_back({track.name, silentNote(track, target, identityDisplayName(identities, position))});
        } else if (laneSet->ids.size() >= 2) {
            const TextSet playing(laneSet->ids.begin(), laneSet->ids.end());
            // The search runs over the identities, so their order decides and not that of the ids:
            // with identities a, b, c and playing ids c, b, lane b is kept.
            const auto kept = std::ranges::find_if(
                identities, [&](const QRBAlternativeIdentity& identity) { return playing.contains(identity.id); });
            // None of the playing ids belongs to an identity, so there is no lane to name and the
            // track gets no note.
            if (kept == identities.end()) continue;
            const auto position = static_cast<std::size_t>(kept - identities.begin());
            notes.severalPlaying.push_back({track.name, severalPlayingNote(track, target, laneSet->ids.size(),
                                                                           identityDisplayName(identities, position))});
        }
    }
    return notes;
}

std::vector<std::string> poolOnlyMIDISourceNotes(const QRBSession& session, std::string_view target) {
    // MIDI sources are matched by id alone, from the track's own clips and from those of its
    // playlists.
    TextSet used;
    for (const auto& track : session.tracks) {
        for (const auto& clip : track.midiClips) used.insert(clip.sourceID);
        for (const auto& playlist : track.midiPlaylists) {
            for (const auto& clip : playlist.clips) used.insert(clip.sourceID);
        }
    }
    std::vector<const QRBMIDISource*> unused;
    for (const auto& source : session.midiSources) {
        if (!used.contains(source.id)) unused.push_back(&source);
    }
    // The order follows the id even though the note shows the name first. The explicit return type
    // hands back a reference and spares a copy in each comparison.
    sortByText(unused, [](const QRBMIDISource* source) -> const std::string& { return source->id; });

    std::vector<std::string> notes;
    for (const auto* source : unused) {
        // An absent or empty name falls back to the id, so the quotes in the note do not stay
        // empty because of the name.
        const std::string& shown = source->name && !source->name->empty() ? *source->name : source->id;
        notes.push_back("Pool-only MIDI source '" + shown + "' (id '" + source->id +
                        "') has no timeline placement and cannot currently be represented by " +
                        UnicodeText::uppercased(target) + "; it was omitted.");
    }
    return notes;
}

std::vector<std::string> poolOnlyVideoSourceNotes(const QRBSession& session, std::string_view target) {
    TextSet usedIDs;
    TextSet usedNames;
    for (const auto& clip : session.videoClips) {
        if (clip.sourcePoolID) usedIDs.insert(*clip.sourcePoolID);
        // Both the full text and its last component are stored, so a clip that holds a path also
        // matches a pool file known by its bare name.
        usedNames.insert(clip.sourceFile);
        usedNames.insert(PortableFilePath::lastComponent(clip.sourceFile));
    }
    for (const auto& track : session.tracks) {
        if (!track.alternatives) continue;
        // Clips inside a track's alternatives count by pool id only; their file names are not
        // collected.
        for (const auto& payload : track.alternatives->video) {
            for (const auto& clip : payload.clips) {
                if (clip.sourcePoolID) usedIDs.insert(*clip.sourcePoolID);
            }
        }
    }

    std::vector<QRBPoolFile> unused;
    for (const auto& file : session.poolFiles) {
        if (!file.isVideo()) continue;
        // One match is enough: the id, the shown name or the last part of the path. A name match
        // counts here even for a file that has an id, unlike in poolOnlyAudioFiles.
        const bool used = (file.id && usedIDs.contains(*file.id)) || usedNames.contains(file.displayName()) ||
                          usedNames.contains(PortableFilePath::lastComponent(file.path));
        if (!used) unused.push_back(file);
    }
    sortByText(unused, [](const QRBPoolFile& file) { return file.displayName(); });

    std::vector<std::string> notes;
    for (const auto& file : unused) notes.push_back(poolOnlyNote("Video", file.displayName(), target));
    return notes;
}

namespace {

// True when the clips, in the order of the tracks, name the pool files by id
// one after another (a file's clips together) and so name every audio file:
// then no audio file is pool-only, which a large session shows without a table
// of its ids. False as soon as a clip names another id than the next file's.
bool everyAudioFileNamedInOrder(const QRBSession& session) {
    const auto& files = session.poolFiles;
    std::vector<bool> named(files.size(), false);
    // This is the index of the next file expected, and the file just named stands right before it.
    // With files A, B, the clips A, A, B succeed, while A, B, A fail at the third clip.
    std::size_t next = 0;
    const auto name = [&](const QRBNestedClip& clip) {
        // A clip without a pool id neither advances the run nor breaks it.
        if (!clip.sourcePoolID) return true;
        const auto& id = *clip.sourcePoolID;
        if (next > 0 && files[next - 1].id == id) return true;
        // A file without an id equals no clip's id, so the run cannot pass it. A false result only
        // means that the full search is needed, not that a file is unused.
        if (next >= files.size() || files[next].id != id) return false;
        named[next++] = true;
        return true;
    };
    for (const auto& track : session.tracks) {
        for (const auto& clip : track.clips)
            if (!name(clip)) return false;
        for (const auto& playlist : track.playlists) {
            for (const auto& clip : playlist.clips)
                if (!name(clip)) return false;
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Files after the end of the run may stay unnamed only if they are not audio.
        if (!named[i] && files[i].resolvedMediaKind() == QRBMediaKind::audio) return false;
    }
    return true;
}

}  // namespace

std::vector<QRBPoolFile> poolOnlyAudioFiles(const QRBSession& session) {
    // The tables view the session's own texts (a large session has a clip and a
    // file for every item, and copies of their names cost more than the rest);
    // the few names made anew, of paths that are not ASCII, are held in `made`.
    using ViewSet = std::unordered_set<std::string_view>;
    // Adding to the end of a deque leaves its elements where they are, so views into them stay
    // valid. A vector could move its strings when it grows and leave the sets with dangling views.
    std::deque<std::string> made;
    const auto lastComponent = [&](std::string_view path) {
        std::string held;
        const std::string_view name = PortableFilePath::lastComponent(path, held);
        // When a new text had to be made, the returned view has to refer to the copy in `made`,
        // because `held` ends with this call.
        return held.empty() ? name : std::string_view(made.emplace_back(std::move(held)));
    };
    const auto forEachClip = [&](auto&& visit) {
        for (const auto& track : session.tracks) {
            for (const auto& clip : track.clips) visit(clip);
            for (const auto& playlist : track.playlists) {
                for (const auto& clip : playlist.clips) visit(clip);
            }
        }
    };
    if (everyAudioFileNamedInOrder(session)) return {};
    // Whether a clip names each pool id, taken first: in most sessions every
    // clip names its file by id, and the names are then never needed.
    std::unordered_map<std::string_view, bool> poolIDUsed;
    // Files that share an id share one entry, so a clip naming that id marks them all as used.
    for (const auto& file : session.poolFiles) {
        if (file.id) poolIDUsed.emplace(*file.id, false);
    }
    forEachClip([&](const QRBNestedClip& clip) {
        if (!clip.sourcePoolID) return;
        // An id that no pool file has is passed over, and its clip later counts as unlinked.
        if (const auto found = poolIDUsed.find(*clip.sourcePoolID); found != poolIDUsed.end()) found->second = true;
    });
    std::vector<const QRBPoolFile*> candidates;
    for (const auto& file : session.poolFiles) {
        if (file.resolvedMediaKind() != QRBMediaKind::audio) continue;
        // The lookup cannot fail, since every id in the pool was entered above. Files without an
        // id always go on to the comparison by name.
        if (!file.id || !poolIDUsed.at(*file.id)) candidates.push_back(&file);
    }
    // Returning here spares building the two name sets.
    if (candidates.empty()) return {};

    // Names reach a file without an id from any clip. A file with an id is also
    // reached by name, but only from clips that do not already name a pool file
    // by id, so a namesake of the file such a clip plays is not taken as used.
    ViewSet namesOfAllClips;
    ViewSet namesOfUnlinkedClips;
    forEachClip([&](const QRBNestedClip& clip) {
        if (!clip.sourceFile || clip.sourceFile->empty()) return;
        // Take two files named "Kick.wav" with ids 1 and 2 and one clip naming id 1: the clip is
        // linked, its name stays out of the unlinked set, and file 2 is reported as unused.
        const bool linked = clip.sourcePoolID && poolIDUsed.contains(*clip.sourcePoolID);
        for (const std::string_view name : {std::string_view(*clip.sourceFile), lastComponent(*clip.sourceFile)}) {
            if (!linked) namesOfUnlinkedClips.insert(name);
            namesOfAllClips.insert(name);
        }
    });

    std::vector<QRBPoolFile> unused;
    for (const QRBPoolFile* file : candidates) {
        const ViewSet& names = file->id ? namesOfUnlinkedClips : namesOfAllClips;
        std::string held;
        // These views are only looked up and not stored, so a temporary name and the local `held`
        // live long enough.
        const bool used = names.contains(file->displayName()) ||
                          names.contains(PortableFilePath::lastComponent(file->path, held));
        if (!used) unused.push_back(*file);
    }
    // The candidates came in pool order; sorting by shown name also fixes the order of the notes
    // built from this list.
    sortByText(unused, [](const QRBPoolFile& file) { return file.displayName(); });
    return unused;
}

std::vector<std::string> poolOnlyAudioSourceNotes(const QRBSession& session, std::string_view target) {
    std::vector<std::string> notes;
    for (const auto& file : poolOnlyAudioFiles(session))
        notes.push_back(poolOnlyNote("Audio", file.displayName(), target));
    return notes;
}

std::vector<std::string> clipTakeDropNotes(const QRBSession& session, std::string_view target) {
    std::vector<std::string> notes;
    for (const auto& track : session.tracks) {
        const auto count = std::ranges::count_if(track.clips, [](const QRBNestedClip& clip) {
            // A single take leaves nothing to drop. Of three clips with 1, 2 and 4 takes, two are
            // counted, and the track gets one note for both. Clips inside playlists are not looked
            // at.
            return clip.alternatives && clip.alternatives->takes.size() >= 2;
        });
        if (count == 0) continue;
        notes.push_back("Track '" + track.name + "': " + std::to_string(count) + " clip(s) with alternate takes — " +
                        std::string(target) +
                        " has no clip-take carrier, kept the active take (the other takes are dropped)");
    }
    return notes;
}

}  // namespace QRBConversionNotes
