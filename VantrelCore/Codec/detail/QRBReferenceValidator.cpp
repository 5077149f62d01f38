/*
 * Checks that the ids, indexes and time ranges inside one session agree with each other, and
 * reports the first broken rule through fail with the path of the value at fault. The code after a
 * fail call often uses the very value just found missing, so it counts on fail not returning.
 * validateReferences drives the run: it builds the pool id table and hands it to the video and
 * clip checks, then checks buses and master inserts, then builds the MIDI source table that the
 * track checks look clips up in. Both tables hold views into the session, which must stay
 * unchanged until the run ends.
 */
#include "VantrelCore/Codec/QRBSemanticValidator.h"
#include "VantrelCore/Model/QRBSession.h"
#include "VantrelCore/Platform/UnicodeText.h"
#include "VantrelCore/Codec/detail/QRBValidatorRules.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <memory_resource>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace QRBSerialization {

using namespace QRBSemanticValidator::detail;

namespace {

// --- Identifier tables --------------------------------------------------------

// Identifiers compare as canonically equivalent Unicode texts: a key is the
// text's composed (NFC) form. Pure ASCII is already composed, which spares the
// normaliser for almost every identifier; such a key is the session's own text,
// so a large session's tables are built without a copy of each identifier.
// Tested eight bytes at a time: identifiers are paths and generated names of
// tens of bytes, and every one is tested where it is defined and where it is
// used.
bool isASCII(std::string_view text) {
    // The bytes are ORed together and tested once at the end, so the loops have no early exit. A
    // text of 20 bytes takes two eight-byte words and then four single bytes. An empty text leaves
    // bits at zero and counts as ASCII.
    const char* p = text.data();
    std::size_t left = text.size();
    std::uint64_t bits = 0;
    for (; left >= 8; p += 8, left -= 8) {
        std::uint64_t word = 0;
        // The text can start at any address, so the word is copied out instead of being read
        // through a cast pointer. Byte order does not matter, since the mask tests the top bit of
        // every byte alike.
        std::memcpy(&word, p, sizeof word);
        bits |= word;
    }
    // Each leftover byte lands in the lowest eight bits, whose top bit is part of the mask too.
    // Without the cast a negative char would be sign-extended; the unsigned value keeps the higher
    // bytes clear.
    for (; left > 0; ++p, --left) bits |= static_cast<unsigned char>(*p);
    return (bits & 0x8080808080808080) == 0;
}

// The key to look `text` up by: the text itself, or its composed form held in
// `scratch`.
std::string_view lookupKey(std::string_view text, std::string& scratch) {
    // The result views either the caller's text or scratch, so it is good only until scratch is
    // changed or goes away. Keys that are stored go through KeyStore::keep instead.
    if (isASCII(text)) {
        return text;
    }
    scratch = UnicodeText::toNFC(text);
    return scratch;
}

// Keys that outlive a lookup: views of the session's texts (which outlive the
// validation), or composed forms kept here at stable addresses.
class KeyStore {
public:
    // An "é" written as e plus a combining accent (65 CC 81) and one written as a single character
    // (C3 A9) both give the key C3 A9, so they collide as intended. In the ASCII case nothing is
    // copied and the caller's text must outlive the key.
    std::string_view keep(std::string_view text) {
        return isASCII(text) ? text : std::string_view(composed_.emplace_back(UnicodeText::toNFC(text)));
    }

private:
    // A deque never moves its elements when it grows at the end. In a vector, a reallocation would
    // move the strings, and a view of a short string stored inside its own object would dangle.
    std::deque<std::string> composed_;
};

// A set of identifiers under canonical equivalence. The texts inserted must
// outlive the set. Its entries come from one arena: a session can hold tens of
// thousands of identifiers, and a heap allocation for each was a good part of
// the check's time.
class IdentifierSet {
public:
    // keys_ keeps the raw address of the arena. Holding the arena through a unique_ptr leaves that
    // address fixed, and declaring it before keys_ makes it exist first and be destroyed last.
    // Keep the members in this order.
    IdentifierSet() : arena_(std::make_unique<std::pmr::monotonic_buffer_resource>()), keys_(arena_.get()) {}
    void reserve(std::size_t count) { keys_.reserve(count); }
    // False when an equivalent identifier is already in the set.
    bool insert(std::string_view text) { return keys_.insert(store_.keep(text)).second; }
    // The composed form is needed only while the lookup runs, so it lives in a local string and
    // the store does not grow with each question asked.
    bool contains(std::string_view text) const {
        std::string scratch;
        return keys_.contains(lookupKey(text, scratch));
    }

private:
    KeyStore store_;
    std::unique_ptr<std::pmr::monotonic_buffer_resource> arena_;
    std::pmr::unordered_set<std::string_view> keys_;
};

// An identifier is empty when nothing but white space and line breaks is left.
// One that starts with a printable ASCII character, as nearly all do, keeps
// that character whatever is trimmed after it.
bool isBlank(std::string_view text) {
    // The range is 0x21 to 0x7E. A leading space, a control character or any byte of a non-ASCII
    // character goes on to the full trim, and so does an empty text, for which text[0] must not be
    // read.
    if (!text.empty() && static_cast<unsigned char>(text[0]) > 0x20 && static_cast<unsigned char>(text[0]) < 0x7F) {
        return false;
    }
    return UnicodeText::trimWhitespace(text).empty();
}

// Used for messages only: quotes inside the text are not escaped.
std::string inQuotes(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    out += text;
    out += '\'';
    return out;
}

// --- Pool files and clips -------------------------------------------------------

// The session's pool file ids, each with the place of its file. A clip's
// reference is compared first with the ids of the file it resolved to last and
// of the next one, byte by byte: a large session's clips name the pool files
// mostly in their order, a clip or a few to each file, and a reference that
// equals a pool file's id in its bytes resolves without its key being made or
// hashed (every id of the session's pool files is in the table, or the table
// was refused). Any other reference is looked up by its key, and the place it
// resolves to is where the next comparison starts.
class PoolIDTable {
public:
    // Building the table is also the check of the pool file ids, so a constructed table holds no
    // blank and no duplicate id. It keeps a reference to session.poolFiles and must not outlive
    // the session.
    PoolIDTable(const QRBSession& session, const QRBJSONPath& path)
        : files_(session.poolFiles),
          arena_(std::make_unique<std::pmr::monotonic_buffer_resource>()),
          places_(arena_.get()) {
        places_.reserve(files_.size());
        const QRBJSONPath filesPath = path / "poolFiles";
        for (std::size_t i = 0; i < files_.size(); ++i) {
            const auto& id = files_[i].id;
            // A file without an id is legal but cannot be referred to. It still uses up its index,
            // so the places in the table remain indexes into files_.
            if (!id) {
                continue;
            }
            const QRBJSONPath filePath = filesPath / i;
            if (isBlank(*id)) {
                fail(filePath / "id", "must not be empty");
            }
            // emplace leaves the first entry alone when an equivalent key exists, and its false
            // result is what reveals the duplicate. The error therefore points at the later of the
            // two files.
            if (!places_.emplace(store_.keep(*id), i).second) {
                fail(filePath / "id", "must be unique within session.poolFiles");
            }
        }
    }

    // True when `id` is canonically equivalent to a pool file's id.
    bool resolves(std::string_view id) {
        // With last_ at 4, a clip naming file 5 fails against file 4, matches file 5 and moves
        // last_ to 5, so the following clip is compared with files 5 and 6. The bound test is
        // needed because last_ + 1 can be one past the end, and because last_ is 0 even when there
        // are no pool files.
        for (const std::size_t place : {last_, last_ + 1}) {
            if (place < files_.size() && files_[place].id && *files_[place].id == id) {
                last_ = place;
                return true;
            }
        }
        std::string scratch;
        // Reached also by ids that are spelled differently but equivalent, which the byte
        // comparison above cannot match. A reference that is not found leaves last_ where it was.
        const auto found = places_.find(lookupKey(id, scratch));
        if (found == places_.end()) {
            return false;
        }
        last_ = found->second;
        return true;
    }

private:
    const std::vector<QRBPoolFile>& files_;
    KeyStore store_;
    std::unique_ptr<std::pmr::monotonic_buffer_resource> arena_;
    std::pmr::unordered_map<std::string_view, std::size_t> places_;
    std::size_t last_ = 0;
};

// A missing reference is accepted; only one that is present has to resolve. With testBlank false a
// blank id still fails, but as unresolved, because the table holds no blank ids.
void validatePoolReference(const std::optional<std::string>& poolID, PoolIDTable& poolIDs, const QRBJSONPath& path,
                           bool testBlank) {
    if (!poolID) {
        return;
    }
    if (testBlank && isBlank(*poolID)) {
        fail(path, "must not be empty");
    }
    if (!poolIDs.resolves(*poolID)) {
        fail(path, "does not resolve to session.poolFiles");
    }
}

// Checks the clip's own pool reference and then calls itself for the clip inside each take. The
// recursion is one level deep at most, since a take whose clip has alternatives of its own is
// refused before the call.
void validateClipTakes(const QRBNestedClip& clip, const QRBJSONPath& path, PoolIDTable& poolIDs) {
    validatePoolReference(clip.sourcePoolID, poolIDs, path / "sourcePoolID", true);
    if (!clip.alternatives) {
        return;
    }
    const QRBJSONPath alternativesPath = path / "alternatives";
    const QRBJSONPath takesPath = alternativesPath / "takes";
    const auto& takes = clip.alternatives->takes;
    // The set belongs to this clip, so the same take id may appear again under another clip.
    IdentifierSet takeIDs;
    for (std::size_t t = 0; t < takes.size(); ++t) {
        const QRBJSONPath takePath = takesPath / t;
        if (!takeIDs.insert(takes[t].id)) {
            fail(takePath / "id", "qrb.take.dup_id: duplicate take id " + inQuotes(takes[t].id));
        }
        const QRBJSONPath takeClipPath = takePath / "clip";
        // This test has to stay ahead of the recursive call: it is what bounds the depth.
        if (takes[t].clip.alternatives) {
            fail(takeClipPath / "alternatives", "qrb.take.flattened: clip-take graph nested inside a take");
        }
        validateClipTakes(takes[t].clip, takeClipPath, poolIDs);
    }
    // With three takes, 0 to 2 are accepted. A clip that has alternatives but no takes fails for
    // every index, 0 included. The count is made signed so that -1 is compared as -1 and not as a
    // huge unsigned number.
    const std::int64_t active = clip.alternatives->activeTakeIndex;
    const auto count = static_cast<std::int64_t>(takes.size());
    if (active < 0 || active >= count) {
        fail(alternativesPath / "activeTakeIndex", "qrb.take.out_of_range: active take index " + std::to_string(active) +
                                                       " outside " + std::to_string(count) + " takes");
    }
}

// Shared by the audio, MIDI and video payloads, which differ in their clip type. The identity set
// must be complete before the call, as an id added later would be reported as unknown.
template <class Clip>
void validatePayloadReferences(const std::vector<QRBAlternativePayload<Clip>>& payloads,
                               const IdentifierSet& identityIDs, const QRBJSONPath& path,
                               PoolIDTable* poolIDsForClips) {
    for (std::size_t p = 0; p < payloads.size(); ++p) {
        const QRBJSONPath payloadPath = path / p;
        if (!identityIDs.contains(payloads[p].identityID)) {
            fail(payloadPath / "identityID",
                 "qrb.alt.dangling_payload: payload references unknown identity id " + inQuotes(payloads[p].identityID));
        }
        // Only nested clips carry takes, so for other clip types this block is not compiled and
        // poolIDsForClips is not touched. That is why the MIDI and video calls can pass nullptr,
        // while a call with nested clips must pass a table.
        if constexpr (std::is_same_v<Clip, QRBNestedClip>) {
            const QRBJSONPath clipsPath = payloadPath / "clips";
            for (std::size_t c = 0; c < payloads[p].clips.size(); ++c) {
                validateClipTakes(payloads[p].clips[c], clipsPath / c, *poolIDsForClips);
            }
        }
    }
}

// The caller must have checked that track.alternatives is present, as it is dereferenced at once.
// The identities are collected first, because the payloads and the playback choice are both
// checked against them.
void validateTrackAlternatives(const QRBTrack& track, const QRBJSONPath& trackPath, PoolIDTable& poolIDs) {
    const QRBTrackAlternatives& alternatives = *track.alternatives;
    const QRBJSONPath path = trackPath / "alternatives";
    // The scope is one track: two tracks may use the same alternative id.
    IdentifierSet identityIDs;
    const QRBJSONPath identitiesPath = path / "identities";
    for (std::size_t k = 0; k < alternatives.identities.size(); ++k) {
        const std::string& id = alternatives.identities[k].id;
        if (!identityIDs.insert(id)) {
            const QRBJSONPath identityPath = identitiesPath / k;
            fail(identityPath / "id",
                 "qrb.alt.duplicate_id: duplicate alternative id " + inQuotes(id) + " in track " + inQuotes(track.name));
        }
    }
    validatePayloadReferences(alternatives.audio, identityIDs, path / "audio", &poolIDs);
    validatePayloadReferences(alternatives.midi, identityIDs, path / "midi", nullptr);
    validatePayloadReferences(alternatives.video, identityIDs, path / "video", nullptr);
    const QRBJSONPath playbackPath = path / "playback";
    // Playback is chosen either by a set of ids or by one index. Ids are looked up in the
    // registry, and an empty set passes.
    if (const auto* laneSet = std::get_if<QRBPlaybackLaneSet>(&alternatives.playback.selection)) {
        for (const std::string& id : laneSet->ids) {
            if (!identityIDs.contains(id)) {
                fail(playbackPath / "laneSet", "qrb.alt.laneset_unknown_id: playing id " + inQuotes(id) + " not in registry");
            }
        }
    } else {
        // The index counts into identities, not into the payload lists. With two identities 0 and
        // 1 are valid, and with none every index is refused.
        const std::int64_t index = std::get<QRBPlaybackSingle>(alternatives.playback.selection).index;
        const auto count = static_cast<std::int64_t>(alternatives.identities.size());
        if (index < 0 || index >= count) {
            fail(playbackPath / "single", "qrb.alt.active_out_of_range: active index " + std::to_string(index) +
                                              " outside registry of " + std::to_string(count));
        }
    }
}

// Covers the session's own video clips and then those in the tracks' alternatives. The later call
// to validatePayloadReferences checks only the identity ids of video payloads, so their pool
// references are checked here.
void validateVideoReferences(const QRBSession& session, const QRBJSONPath& path, PoolIDTable& poolIDs) {
    const QRBJSONPath clipsPath = path / "videoClips";
    for (std::size_t i = 0; i < session.videoClips.size(); ++i) {
        const QRBJSONPath clipPath = clipsPath / i;
        validatePoolReference(session.videoClips[i].sourcePoolID, poolIDs, clipPath / "sourcePoolID", true);
    }
    // Video clips of alternatives: every track is walked before any clip rule runs.
    const QRBJSONPath tracksPath = path / "tracks";
    for (std::size_t i = 0; i < session.tracks.size(); ++i) {
        const auto& alternatives = session.tracks[i].alternatives;
        if (!alternatives) {
            continue;
        }
        const QRBJSONPath trackPath = tracksPath / i;
        const QRBJSONPath alternativesPath = trackPath / "alternatives";
        const QRBJSONPath videoPath = alternativesPath / "video";
        for (std::size_t p = 0; p < alternatives->video.size(); ++p) {
            const QRBJSONPath payloadPath = videoPath / p;
            const QRBJSONPath payloadClipsPath = payloadPath / "clips";
            const auto& clips = alternatives->video[p].clips;
            for (std::size_t c = 0; c < clips.size(); ++c) {
                const QRBJSONPath clipPath = payloadClipsPath / c;
                // No separate blank test for these clips: a blank id is reported as one that does
                // not resolve.
                validatePoolReference(clips[c].sourcePoolID, poolIDs, clipPath / "sourcePoolID", false);
            }
        }
    }
}

// Visits nested clips in all three places a track holds them: its own list, its playlists and,
// through validateTrackAlternatives, its audio alternatives. They are taken in session order,
// which suits the pool table's guess at the next file.
void validateClipReferences(const QRBSession& session, const QRBJSONPath& path, PoolIDTable& poolIDs) {
    const QRBJSONPath tracksPath = path / "tracks";
    for (std::size_t i = 0; i < session.tracks.size(); ++i) {
        const QRBTrack& track = session.tracks[i];
        const QRBJSONPath trackPath = tracksPath / i;
        const QRBJSONPath clipsPath = trackPath / "clips";
        for (std::size_t j = 0; j < track.clips.size(); ++j) {
            validateClipTakes(track.clips[j], clipsPath / j, poolIDs);
        }
        const QRBJSONPath playlistsPath = trackPath / "playlists";
        for (std::size_t p = 0; p < track.playlists.size(); ++p) {
            const QRBJSONPath playlistPath = playlistsPath / p;
            const QRBJSONPath playlistClipsPath = playlistPath / "clips";
            for (std::size_t k = 0; k < track.playlists[p].clips.size(); ++k) {
                validateClipTakes(track.playlists[p].clips[k], playlistClipsPath / k, poolIDs);
            }
        }
        if (track.alternatives) {
            validateTrackAlternatives(track, trackPath, poolIDs);
        }
    }
}

// --- Buses --------------------------------------------------------------------

void validateBusReferences(const QRBSession& session, const QRBJSONPath& path) {
    const QRBJSONPath busesPath = path / "buses";
    const auto& buses = session.buses;
    // Maps a bus id to its index in buses. It is filled completely by the first loop, and the two
    // later loops rely on its ids being unique.
    std::unordered_map<std::int64_t, std::size_t> busByID;
    bool monitorSeen = false;
    for (std::size_t i = 0; i < buses.size(); ++i) {
        const QRBJSONPath busPath = busesPath / i;
        // Buses without an id are left out of the table and never clash with each other.
        if (buses[i].id && !busByID.emplace(*buses[i].id, i).second) {
            fail(busPath / "id", "duplicate bus ID " + std::to_string(*buses[i].id));
        }
        // With four hardware paths, index 3 passes and index 4 is refused.
        if (buses[i].hwPathIndex &&
            *buses[i].hwPathIndex >= static_cast<std::int64_t>(session.hardwarePaths.size())) {
            fail(busPath / "hwPathIndex", "index " + std::to_string(*buses[i].hwPathIndex) + " exceeds hardwarePaths");
        }
        if (buses[i].isDefaultMonitor) {
            if (monitorSeen) {
                fail(busPath / "isDefaultMonitor", "only one default monitor bus is allowed");
            }
            monitorSeen = true;
        }
    }
    // Needs a loop of its own because a parent may be listed after its child; during the first
    // loop such a parent would look dangling.
    for (std::size_t i = 0; i < buses.size(); ++i) {
        if (buses[i].parentBusId && !busByID.contains(*buses[i].parentBusId)) {
            const QRBJSONPath busPath = busesPath / i;
            fail(busPath / "parentBusId", "dangling parent bus ID " + std::to_string(*buses[i].parentBusId));
        }
    }
    // Follow the parents from every bus; meeting the current bus or one already
    // passed closes a loop, reported at the bus whose parent closes it.
    for (const QRBBus& start : buses) {
        // A bus without an id cannot be named as a parent, so no loop can pass through it.
        if (!start.id) {
            continue;
        }
        // Take the parents 1 to 2, 2 to 3 and 3 to 2. Starting at 1, visited becomes {1} and then
        // {1, 2}; at bus 3 the parent 2 is already there, so the error is placed on bus 3. Each
        // step adds a new id to a finite set, so the walk always ends.
        std::unordered_set<std::int64_t> visited;
        std::int64_t current = *start.id;
        while (true) {
            const auto found = busByID.find(current);
            if (found == busByID.end() || !buses[found->second].parentBusId) {
                break;
            }
            const std::int64_t parent = *buses[found->second].parentBusId;
            // The comparison with current catches a bus that is its own parent, since current
            // joins visited only after this test.
            if (parent == current || visited.contains(parent)) {
                const QRBJSONPath busPath = busesPath / found->second;
                fail(busPath / "parentBusId", "bus parent graph contains a cycle");
            }
            visited.insert(current);
            current = parent;
        }
    }
}

// --- Inserts ------------------------------------------------------------------

void validateInsertReferences(const std::vector<QRBInsert>& inserts, const QRBJSONPath& path) {
    // Slots are unique within the list passed in, so a track and the master inserts may use the
    // same slot numbers.
    std::unordered_set<std::int64_t> slots;
    for (std::size_t i = 0; i < inserts.size(); ++i) {
        const QRBInsert& insert = inserts[i];
        const QRBJSONPath insertPath = path / i;
        validateDeclaredChannels(insert, insertPath);
        if (!slots.insert(insert.slot).second) {
            fail(insertPath / "slot", "duplicate insert slot " + std::to_string(insert.slot));
        }
        // Parameter indexes are unique per insert; the set starts empty for the next one.
        std::unordered_set<std::int64_t> indexes;
        const QRBJSONPath paramsPath = insertPath / "params";
        for (std::size_t k = 0; k < insert.params.size(); ++k) {
            const QRBInsertParam& param = insert.params[k];
            const QRBJSONPath paramPath = paramsPath / k;
            if (!indexes.insert(param.index).second) {
                fail(paramPath / "index", "duplicate insert parameter index " + std::to_string(param.index));
            }
            // Either carrier alone is fine, and so is neither. A lane that is present but empty
            // does not count as a competitor to the points.
            if (!param.points.empty() && param.lane && !param.lane->empty()) {
                fail(paramPath / "lane", "raw points and normalized lane are competing carriers");
            }
        }
    }
}

// --- MIDI ---------------------------------------------------------------------

// MIDI sources by canonical key; the keys view the session's texts or `keys`.
struct MIDISourceTable {
    KeyStore keys;
    // The values are indexes into session.midiSources. Copying the table would leave the copy's
    // keys viewing strings owned by the first one, so pass it by reference or move it.
    std::unordered_map<std::string_view, std::size_t> indexes;
};

void requireNotNegative(std::int64_t value, const QRBJSONPath& path) {
    if (value < 0) {
        fail(path, "must not be negative");
    }
}

// The builtin returns true when the exact sum does not fit in 64 bits, for example the largest
// int64 plus 1. Testing it this way avoids signed overflow, which is undefined in C++.
bool sumOverflows(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum);
}

void validateMIDINotes(const QRBMIDISource& source, const QRBJSONPath& path) {
    const QRBJSONPath notesPath = path / "notes";
    const QRBJSONPath samplesPath = path / "noteSamples";
    std::size_t withSamples = 0;
    for (std::size_t n = 0; n < source.notes.size(); ++n) {
        const QRBMIDINote& note = source.notes[n];
        const QRBJSONPath notePath = notesPath / n;
        // Errors name a note's values by position, the tick as element 0 and the length as element
        // 2. The sign tests come before the sum, so an overflow reported below can only be a note
        // end that is too large.
        requireNotNegative(note.tick, notePath / 0);
        requireNotNegative(note.lengthTick, notePath / 2);
        if (sumOverflows(note.tick, note.lengthTick)) {
            fail(notePath, "note end exceeds the supported integer range");
        }
        // Comparing the two has_value results catches a start without a duration as well as the
        // reverse, and lets the code below dereference both after testing only one.
        if (note.positionSamples.has_value() != note.lengthSamples.has_value()) {
            fail(notePath, "startSamples and durationSamples must be present together");
        }
        if (!note.positionSamples) {
            continue;
        }
        ++withSamples;
        const QRBJSONPath pairPath = samplesPath / n;
        requireNotNegative(*note.positionSamples, pairPath / 0);
        requireNotNegative(*note.lengthSamples, pairPath / 1);
        if (sumOverflows(*note.positionSamples, *note.lengthSamples)) {
            fail(pairPath, "sample note end exceeds the supported integer range");
        }
    }
    // Sample positions are all or nothing: two notes out of three with positions fail, while none
    // or all three pass. The count is complete only after the loop, so individual notes are
    // reported before this mismatch.
    if (withSamples != 0 && withSamples != source.notes.size()) {
        fail(samplesPath, "sample positions must be present for every note or omitted");
    }
}

void validateMIDIControllers(const QRBMIDISource& source, const QRBJSONPath& path) {
    const QRBJSONPath controllersPath = path / "controllers";
    for (std::size_t c = 0; c < source.controllers.size(); ++c) {
        const QRBMIDIController& controller = source.controllers[c];
        const QRBJSONPath controllerPath = controllersPath / c;
        const QRBJSONPath samplesPath = controllerPath / "breakpointSamples";
        // The two lists are parallel, one sample position to each breakpoint, so their sizes must
        // agree. A controller without the sample list is accepted.
        if (controller.breakpointSamples && controller.breakpointSamples->size() != controller.breakpoints.size()) {
            fail(samplesPath, "sample positions must match breakpoint count");
        }
        const QRBJSONPath breakpointsPath = controllerPath / "breakpoints";
        for (std::size_t k = 0; k < controller.breakpoints.size(); ++k) {
            const QRBJSONPath pointPath = breakpointsPath / k;
            requireNotNegative(controller.breakpoints[k].tick, pointPath / 0);
        }
        if (controller.breakpointSamples) {
            for (std::size_t k = 0; k < controller.breakpointSamples->size(); ++k) {
                requireNotNegative((*controller.breakpointSamples)[k], samplesPath / k);
            }
        }
    }
}

// Checks every source and returns the lookup table as a by-product. Clips in tracks need it, so
// this must run before validateTrackReferences.
MIDISourceTable validateMIDISources(const QRBSession& session, const QRBJSONPath& path) {
    MIDISourceTable sources;
    sources.indexes.reserve(session.midiSources.size());
    const QRBJSONPath sourcesPath = path / "midiSources";
    for (std::size_t m = 0; m < session.midiSources.size(); ++m) {
        const QRBMIDISource& source = session.midiSources[m];
        const QRBJSONPath sourcePath = sourcesPath / m;
        // Only an id of zero length is refused here. This also ensures that a clip with an empty
        // sourceID can never be found in the table.
        if (source.id.empty()) {
            fail(sourcePath / "id", "source ID must not be empty");
        }
        // Spellings that are canonically equivalent count as duplicates, and the later source is
        // the one reported.
        if (!sources.indexes.emplace(sources.keys.keep(source.id), m).second) {
            fail(sourcePath / "id", "duplicate MIDI source ID " + inQuotes(source.id));
        }
        if (source.lengthTick) {
            requireNotNegative(*source.lengthTick, sourcePath / "lengthTick");
        }
        if (source.lengthSamples) {
            requireNotNegative(*source.lengthSamples, sourcePath / "lengthSamples");
        }
        validateMIDINotes(source, sourcePath);
        validateMIDIControllers(source, sourcePath);
        const QRBJSONPath sysexPath = sourcePath / "sysex";
        for (std::size_t s = 0; s < source.sysex.size(); ++s) {
            const QRBJSONPath eventPath = sysexPath / s;
            requireNotNegative(source.sysex[s].tick, eventPath / "tick");
            if (source.sysex[s].positionSamples) {
                requireNotNegative(*source.sysex[s].positionSamples, eventPath / "positionSamples");
            }
        }
    }
    return sources;
}

void validateMIDIClipWindows(const std::vector<QRBMIDIClip>& clips, const QRBJSONPath& path,
                             const QRBSession& session, const MIDISourceTable& sources) {
    // Reused by all clips to spare allocations. The key viewing it is finished with before the
    // next lookupKey call overwrites it.
    std::string scratch;
    for (std::size_t k = 0; k < clips.size(); ++k) {
        const QRBMIDIClip& clip = clips[k];
        const QRBJSONPath clipPath = path / k;
        const auto found = sources.indexes.find(lookupKey(clip.sourceID, scratch));
        if (found == sources.indexes.end()) {
            // An empty sourceID always ends up here, as the table has no empty key, so one branch
            // serves both messages.
            fail(clipPath / "sourceID",
                 clip.sourceID.empty() ? "source ID must not be empty" : "dangling MIDI source ID " + inQuotes(clip.sourceID));
        }
        const QRBMIDISource& source = session.midiSources[found->second];
        requireNotNegative(clip.lengthTick, clipPath / "lengthTick");
        if (clip.lengthSamples) {
            requireNotNegative(*clip.lengthSamples, clipPath / "lengthSamples");
        }
        // The end is exclusive: offset 960 with length 1920 gives 2880, which fits a source of
        // 2880 ticks but not one of 2879. Overflow is refused for looping clips too, while the
        // comparison with the source is skipped for them and for sources of unknown length.
        std::int64_t tickEnd = 0;
        if (__builtin_add_overflow(clip.sourceOffsetTick, clip.lengthTick, &tickEnd)) {
            fail(clipPath, "MIDI source window exceeds the supported integer range");
        }
        // A looping clip repeats its source and may run past its end.
        if (!clip.loop && source.lengthTick && *source.lengthTick < tickEnd) {
            fail(clipPath, "source window exceeds MIDI source length");
        }
        // The same window test in samples. It needs both the offset and the length, so a clip that
        // has only one of them is checked in ticks alone.
        if (clip.lengthSamples && clip.sourceOffsetSamples) {
            std::int64_t sampleEnd = 0;
            if (__builtin_add_overflow(*clip.sourceOffsetSamples, *clip.lengthSamples, &sampleEnd)) {
                fail(clipPath, "sample source window exceeds the supported integer range");
            }
            if (!clip.loop && source.lengthSamples && *source.lengthSamples < sampleEnd) {
                fail(clipPath, "sample source window exceeds MIDI source length");
            }
        }
    }
}

// --- Tracks -------------------------------------------------------------------

void validateTrackTimebase(const QRBTrack& track, const QRBJSONPath& path,
                           const std::optional<QRBTimebaseMode>& projectMode) {
    // Without a mode there is nothing to compare isTickBased with, so any value of it passes.
    if (!track.timebaseMode) {
        return;
    }
    QRBTimebaseMode resolved = *track.timebaseMode;
    if (resolved == QRBTimebaseMode::inherit) {
        if (!projectMode) {
            fail(path / "timebaseMode", "inherit requires session.projectTimebaseMode");
        }
        // Gives a mode that can be compared directly, because validateReferences has already
        // refused a project mode that is itself inherit. Both that earlier check and the test
        // above are needed for this line.
        resolved = *projectMode;
    }
    // A track that inherits a beats-based project mode must have isTickBased true; under any other
    // resolved mode it must be false.
    if (track.isTickBased != resolved.isBeatsBased()) {
        fail(path / "isTickBased", "conflicts with resolved timebaseMode");
    }
}

// Covers everything on a track except its nested clips and alternatives, which
// validateClipReferences has already handled. The sources table must come from the same session,
// since its indexes are used on session.midiSources.
void validateTrackReferences(const QRBTrack& track, const QRBJSONPath& path, const QRBSession& session,
                             const MIDISourceTable& sources) {
    validateFXSlotOwnership(track, path);
    validateOutputEdges(track, path);
    if (track.output && track.mainOutputDisconnected) {
        fail(path / "mainOutputDisconnected", "cannot be true when output is assigned");
    }
    validateTrackTimebase(track, path, session.projectTimebaseMode);
    validateInsertReferences(track.inserts, path / "inserts");
    const QRBJSONPath pannersPath = path / "surroundPan";
    for (std::size_t k = 0; k < track.surroundPan.size(); ++k) {
        if (track.surroundPan[k].sourceFXSlot && *track.surroundPan[k].sourceFXSlot < 0) {
            const QRBJSONPath pannerPath = pannersPath / k;
            fail(pannerPath / "sourceFXSlot", "must not be negative");
        }
    }
    std::unordered_set<std::int64_t> sendSlots;
    const QRBJSONPath sendsPath = path / "sends";
    for (std::size_t j = 0; j < track.sends.size(); ++j) {
        const QRBSend& send = track.sends[j];
        const QRBJSONPath sendPath = sendsPath / j;
        if (send.surround && send.surround->sourceFXSlot && *send.surround->sourceFXSlot < 0) {
            const QRBJSONPath surroundPath = sendPath / "surround";
            fail(surroundPath / "sourceFXSlot", "must not be negative");
        }
        // Sends without a slot are not compared, so a track may have several of them. A send and
        // an insert may share a number, as each kind has a set of its own.
        if (send.slot && !sendSlots.insert(*send.slot).second) {
            fail(sendPath / "slot", "duplicate send slot " + std::to_string(*send.slot));
        }
    }
    // Clips on the track and clips in its playlists obey the same window rules, so both go through
    // one function with different paths.
    validateMIDIClipWindows(track.midiClips, path / "midiClips", session, sources);
    const QRBJSONPath playlistsPath = path / "midiPlaylists";
    for (std::size_t p = 0; p < track.midiPlaylists.size(); ++p) {
        const QRBJSONPath playlistPath = playlistsPath / p;
        validateMIDIClipWindows(track.midiPlaylists[p].clips, playlistPath / "clips", session, sources);
    }
}

}  // namespace

void validateReferences(const QRBSession& session) {
    const QRBJSONPath root;
    const QRBJSONPath path = root / "session";
    // Inherit takes its meaning from the session's mode, so at this level it would have nothing to
    // refer to. This comes first because the track checks resolve inherit through this value.
    if (session.projectTimebaseMode && *session.projectTimebaseMode == QRBTimebaseMode::inherit) {
        fail(path / "projectTimebaseMode", "inherit is not valid at session scope");
    }
    // Not const, because each lookup moves the table's remembered place. One table serves both the
    // video and the clip checks, so the pool ids are checked and keyed once.
    PoolIDTable poolIDs(session, path);
    validateVideoReferences(session, path, poolIDs);
    validateClipReferences(session, path, poolIDs);
    validateBusReferences(session, path);
    validateInsertReferences(session.masterInserts, path / "masterInserts");
    // Since the first failure ends the run, the order of these calls decides which error is seen
    // when a session has several: a bad MIDI source is reported before any clip that uses it.
    const MIDISourceTable sources = validateMIDISources(session, path);
    const QRBJSONPath tracksPath = path / "tracks";
    for (std::size_t i = 0; i < session.tracks.size(); ++i) {
        validateTrackReferences(session.tracks[i], tracksPath / i, session, sources);
    }
}

}  // namespace QRBSerialization
