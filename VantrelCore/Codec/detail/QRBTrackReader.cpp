#include "VantrelCore/Codec/detail/QRBTrackReader.h"

#include "VantrelCore/Codec/QRBClipObject.h"
#include "VantrelCore/Codec/QRBSchemaReader.h"
#include "VantrelCore/Codec/QRBTrackObject.h"
#include "VantrelCore/Codec/detail/QRBJSONTextReader.h"
#include "VantrelCore/Codec/detail/QRBSchemaReaders.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <utility>

namespace QRBSerialization::detail {

namespace {

using Json = nlohmann::json;

// Nesting levels of the values this reader hands to JSONTextReader::readValue.
constexpr int kSessionDepth = 1;
constexpr int kSessionMemberDepth = 2;
constexpr int kTrackMemberDepth = 4;
constexpr int kClipDepth = 5;

// --- Keys -------------------------------------------------------------------

enum class ClipKey {
    end, fades, gainBreakpoints, gainDB, name, sourceIn, sourcePoolID, start, sourceFile, muted, loop, color,
    colorIntent, playlistName, playRate, preservePitch, pitchSemis, clipPan, exactStartSamples, exactEndSamples,
    exactSourceInSamples, syncOffsetSamples, exactSyncOffsetSamples, tickPosition, timebaseMode, chanTargetLane,
    chanSourceStart, chanSourceCount, sourceLane, compFreshness, other
};

enum class FadeKey {
    direction, duration, start, curveSlope, shape, curvature, crossfadeMid, exactDurationSamples, crossfadeForm,
    sourceIndex, presetType, region, other
};

// The most frequent keys come first: the search is linear.
constexpr std::pair<std::string_view, ClipKey> kClipKeys[] = {
    {"end", ClipKey::end},
    {"fades", ClipKey::fades},
    {"gainBreakpoints", ClipKey::gainBreakpoints},
    {"gainDB", ClipKey::gainDB},
    {"name", ClipKey::name},
    {"sourceIn", ClipKey::sourceIn},
    {"sourcePoolID", ClipKey::sourcePoolID},
    {"start", ClipKey::start},
    {"sourceFile", ClipKey::sourceFile},
    {"muted", ClipKey::muted},
    {"loop", ClipKey::loop},
    {"color", ClipKey::color},
    {"colorIntent", ClipKey::colorIntent},
    {"playlistName", ClipKey::playlistName},
    {"playRate", ClipKey::playRate},
    {"preservePitch", ClipKey::preservePitch},
    {"pitchSemis", ClipKey::pitchSemis},
    {"clipPan", ClipKey::clipPan},
    {"exactStartSamples", ClipKey::exactStartSamples},
    {"exactEndSamples", ClipKey::exactEndSamples},
    {"exactSourceInSamples", ClipKey::exactSourceInSamples},
    {"syncOffsetSamples", ClipKey::syncOffsetSamples},
    {"exactSyncOffsetSamples", ClipKey::exactSyncOffsetSamples},
    {"tickPosition", ClipKey::tickPosition},
    {"timebaseMode", ClipKey::timebaseMode},
    {"chanTargetLane", ClipKey::chanTargetLane},
    {"chanSourceStart", ClipKey::chanSourceStart},
    {"chanSourceCount", ClipKey::chanSourceCount},
    {"sourceLane", ClipKey::sourceLane},
    {"compFreshness", ClipKey::compFreshness},
};

constexpr std::pair<std::string_view, FadeKey> kFadeKeys[] = {
    {"direction", FadeKey::direction},
    {"duration", FadeKey::duration},
    {"start", FadeKey::start},
    {"curveSlope", FadeKey::curveSlope},
    {"shape", FadeKey::shape},
    {"curvature", FadeKey::curvature},
    {"crossfadeMid", FadeKey::crossfadeMid},
    {"exactDurationSamples", FadeKey::exactDurationSamples},
    {"crossfadeForm", FadeKey::crossfadeForm},
    {"sourceIndex", FadeKey::sourceIndex},
    {"presetType", FadeKey::presetType},
    {"region", FadeKey::region},
};

template <class Key, std::size_t N>
Key classify(std::string_view key, const std::pair<std::string_view, Key> (&table)[N]) {
    for (const auto& [text, value] : table) {
        if (text == key) {
            return value;
        }
    }
    return Key::other;
}

// Records each key of one object once; a repeated key is left to the tree
// path, where the last of them wins.
class KeySet {
public:
    template <class Key>
    bool addOnce(Key key) {
        const std::uint64_t bit = std::uint64_t{1} << static_cast<int>(key);
        const bool fresh = (bits_ & bit) == 0;
        bits_ |= bit;
        return fresh;
    }
    template <class Key>
    bool has(Key key) const {
        return (bits_ & (std::uint64_t{1} << static_cast<int>(key))) != 0;
    }

private:
    std::uint64_t bits_ = 0;
};

bool startsNumber(char c) {
    return c == '-' || (c >= '0' && c <= '9');
}

// --- Clips read straight from the text --------------------------------------

// Reads a clip object into a record when every member is one it knows in the
// form the schema accepts, with the same checks as the schema passes and the
// same mapping as decodeClipObject. Anything else (a fault, an unknown or
// repeated key, takes, a value of another kind that the mapping would still
// read) returns false, and the caller reads that clip as a tree instead.
class ClipReader {
public:
    explicit ClipReader(JSONTextReader& text) : text_(text) {}

    bool read(QRBNestedClip& clip) {
        if (!text_.consume('{') || text_.consume('}')) {
            return false;
        }
        KeySet seen;
        do {
            const ClipKey key = classify(text_.readString(), kClipKeys);
            text_.expect(':');
            if (key == ClipKey::other || !seen.addOnce(key) || !readMember(key, clip)) {
                return false;
            }
        } while (text_.consume(','));
        text_.expect('}');
        return seen.has(ClipKey::start) && seen.has(ClipKey::end) && clip.end >= clip.start &&
               !(seen.has(ClipKey::color) && seen.has(ClipKey::colorIntent));
    }

private:
    bool readMember(ClipKey key, QRBNestedClip& clip) {
        switch (key) {
        case ClipKey::name: return readText(clip.name);
        case ClipKey::sourceFile: return readText(clip.sourceFile);
        case ClipKey::sourcePoolID: return readText(clip.sourcePoolID);
        case ClipKey::playlistName: return readText(clip.playlistName);
        case ClipKey::start: return readInteger(clip.start);
        case ClipKey::end: return readInteger(clip.end);
        case ClipKey::sourceIn: return readInteger(clip.sourceIn);
        case ClipKey::syncOffsetSamples: return readInteger(clip.syncOffsetSamples);
        case ClipKey::tickPosition: return readInteger(clip.tickPosition);
        case ClipKey::sourceLane: return readInteger(clip.sourceLane);
        case ClipKey::compFreshness: return readInteger(clip.compFreshness);
        case ClipKey::exactStartSamples: return readNumber(clip.exactStartSamples);
        case ClipKey::exactEndSamples: return readNumber(clip.exactEndSamples);
        case ClipKey::exactSourceInSamples: return readNumber(clip.exactSourceInSamples);
        case ClipKey::exactSyncOffsetSamples: return readNumber(clip.exactSyncOffsetSamples);
        case ClipKey::pitchSemis: return readNumber(clip.pitchSemis);
        case ClipKey::playRate: return readNumber(clip.playRate) && clip.playRate > 0.0;
        case ClipKey::clipPan: return readNumber(clip.clipPan) && std::fabs(clip.clipPan) <= 1.0;
        case ClipKey::muted: return readBoolean(clip.muted);
        case ClipKey::loop: return readBoolean(clip.loop);
        case ClipKey::preservePitch: return readBoolean(clip.preservePitch);
        case ClipKey::chanTargetLane: return readInteger(clip.chanTargetLane) && *clip.chanTargetLane >= 0;
        case ClipKey::chanSourceStart: return readInteger(clip.chanSourceStart) && *clip.chanSourceStart >= 0;
        case ClipKey::chanSourceCount: return readInteger(clip.chanSourceCount) && *clip.chanSourceCount > 0;
        case ClipKey::color: return readColor(clip.color);
        case ClipKey::colorIntent: {
            if (text_.peek() != '"' || text_.readString() != "sourceDefault") {
                return false;
            }
            clip.colorIntent = QRBClipColorIntent::sourceDefault;
            return true;
        }
        case ClipKey::timebaseMode: {
            // Not checked by the schema: an unknown text maps to no mode.
            if (text_.peek() != '"') {
                return false;
            }
            clip.timebaseMode = QRBTimebaseMode::parse(text_.readString());
            return true;
        }
        case ClipKey::gainDB: {
            double gain = 0.0;
            if (!readGain(gain)) {
                return false;
            }
            clip.gainDB = gain;
            return true;
        }
        case ClipKey::gainBreakpoints: return readGainPoints(clip.gainBreakpoints);
        case ClipKey::fades: return readFades(clip.fades);
        case ClipKey::other: break;
        }
        return false;
    }

    bool readFades(std::vector<QRBFade>& fades) {
        if (!text_.consume('[')) {
            return false;
        }
        fades_.clear();
        if (!text_.consume(']')) {
            do {
                if (!readFade(fades_.emplace_back())) {
                    return false;
                }
            } while (text_.consume(','));
            text_.expect(']');
        }
        // Read into a list kept from clip to clip, so that each clip's list is
        // allocated once at its exact size.
        fades.assign(std::make_move_iterator(fades_.begin()), std::make_move_iterator(fades_.end()));
        return true;
    }

    bool readFade(QRBFade& fade) {
        if (!text_.consume('{') || text_.consume('}')) {
            return false;
        }
        KeySet seen;
        do {
            const FadeKey key = classify(text_.readString(), kFadeKeys);
            text_.expect(':');
            if (key == FadeKey::other || !seen.addOnce(key) || !readFadeMember(key, fade)) {
                return false;
            }
        } while (text_.consume(','));
        text_.expect('}');
        return seen.has(FadeKey::direction) && seen.has(FadeKey::start) && seen.has(FadeKey::duration);
    }

    bool readFadeMember(FadeKey key, QRBFade& fade) {
        switch (key) {
        case FadeKey::direction: {
            if (text_.peek() != '"') {
                return false;
            }
            fade.direction = text_.readString();
            return true;
        }
        case FadeKey::start: return readInteger(fade.start);
        case FadeKey::duration: return readInteger(fade.duration) && fade.duration >= 0;
        case FadeKey::sourceIndex: return readInteger(fade.sourceIndex);
        case FadeKey::crossfadeForm: return readInteger(fade.crossfadeForm);
        case FadeKey::curveSlope: return readText(fade.curveSlope);
        case FadeKey::presetType: return readText(fade.presetType);
        case FadeKey::region: return readText(fade.region);
        case FadeKey::shape: return readNumber(fade.shape) && std::fabs(fade.shape) <= 3.0;
        case FadeKey::curvature: return readNumber(fade.curvature);
        case FadeKey::crossfadeMid:
            return readNumber(fade.crossfadeMid) && *fade.crossfadeMid >= 0.0 && *fade.crossfadeMid <= 1.0;
        case FadeKey::exactDurationSamples:
            return readNumber(fade.exactDurationSamples) && *fade.exactDurationSamples >= 0.0;
        case FadeKey::other: break;
        }
        return false;
    }

    // [[position, gain], [position, gain, shape], ...]; a gain is a number or "-inf".
    bool readGainPoints(std::optional<std::vector<QRBBreakpoint>>& points) {
        if (!text_.consume('[')) {
            return false;
        }
        points_.clear();
        if (!text_.consume(']')) {
            do {
                QRBBreakpoint& point = points_.emplace_back();
                if (!text_.consume('[') || !readInteger(point.position) || !text_.consume(',') ||
                    !readGain(point.value)) {
                    return false;
                }
                if (text_.consume(',') && !readInteger(point.extra)) {
                    return false;
                }
                if (!text_.consume(']')) {
                    return false;
                }
            } while (text_.consume(','));
            text_.expect(']');
        }
        points.emplace(points_.begin(), points_.end());
        return true;
    }

    // Three integers in 0...255.
    bool readColor(std::optional<QRBColor>& color) {
        std::int64_t components[3] = {};
        if (!text_.consume('[')) {
            return false;
        }
        for (int i = 0; i < 3; ++i) {
            if ((i > 0 && !text_.consume(',')) || !readInteger(components[i]) || components[i] < 0 ||
                components[i] > 255) {
                return false;
            }
        }
        if (!text_.consume(']')) {
            return false;
        }
        color = QRBColor{.red = static_cast<std::uint8_t>(components[0]),
                         .green = static_cast<std::uint8_t>(components[1]),
                         .blue = static_cast<std::uint8_t>(components[2])};
        return true;
    }

    // A number, or the text "-inf" for silence.
    bool readGain(double& gain) {
        const char c = text_.peek();
        if (c == '"') {
            if (text_.readString() != "-inf") {
                return false;
            }
            gain = -std::numeric_limits<double>::infinity();
            return true;
        }
        return readNumber(gain);
    }

    // An integer literal within the signed 64-bit range.
    bool readInteger(std::int64_t& out) {
        return startsNumber(text_.peek()) && text_.readNumber().asInt64(out);
    }
    bool readInteger(std::optional<std::int64_t>& out) {
        std::int64_t value = 0;
        if (!readInteger(value)) {
            return false;
        }
        out = value;
        return true;
    }

    // Any number literal, as the parsed tree gives it as a double.
    bool readNumber(double& out) {
        if (!startsNumber(text_.peek())) {
            return false;
        }
        out = text_.readNumber().asDouble();
        return true;
    }
    bool readNumber(std::optional<double>& out) {
        double value = 0.0;
        if (!readNumber(value)) {
            return false;
        }
        out = value;
        return true;
    }

    bool readText(std::optional<std::string>& out) {
        if (text_.peek() != '"') {
            return false;
        }
        out.emplace(text_.readString());
        return true;
    }

    bool readBoolean(bool& out) {
        const char c = text_.peek();
        if (c != 't' && c != 'f') {
            return false;
        }
        out = text_.readBoolean();
        return true;
    }

    JSONTextReader& text_;
    std::vector<QRBFade> fades_;
    std::vector<QRBBreakpoint> points_;
};

// --- Tracks -----------------------------------------------------------------

class TrackReader {
public:
    explicit TrackReader(JSONTextReader& text) : text_(text), clipReader_(text) {}

    // The elements of the list at the reader's position.
    void readTracks(std::vector<QRBTrack>& tracks) {
        text_.expect('[');
        if (text_.consume(']')) {
            return;
        }
        do {
            tracks.push_back(readTrack(tracks.size()));
        } while (text_.consume(','));
        text_.expect(']');
    }

private:
    // Every member but "clips" becomes the track's tree, which the passes check
    // and decodeTrackObject maps; the clips, the bulk of a track, are read into
    // records as the text goes.
    QRBTrack readTrack(std::size_t index) {
        if (!text_.consume('{')) {
            JSONTextReader::giveUp();
        }
        Json object(Json::value_t::object);
        auto& members = object.get_ref<Json::object_t&>();
        bool clipsRead = false;
        clips_.clear();
        if (!text_.consume('}')) {
            do {
                std::string key(text_.readString());
                text_.expect(':');
                if (key == "clips" && text_.peek() == '[') {
                    if (clipsRead) {
                        JSONTextReader::giveUp();
                    }
                    clipsRead = true;
                    readClips(index);
                } else {
                    text_.readValue(members[std::move(key)], kTrackMemberDepth);
                }
            } while (text_.consume(','));
            text_.expect('}');
        }
        QRBSchemaReader::checkTrackOfAllPasses(object, index);
        QRBTrack track = decodeTrackObject(object);
        track.clips.assign(std::make_move_iterator(clips_.begin()), std::make_move_iterator(clips_.end()));
        return track;
    }

    void readClips(std::size_t trackIndex) {
        text_.expect('[');
        if (text_.consume(']')) {
            return;
        }
        std::size_t clipIndex = 0;
        do {
            const char* start = text_.position();
            QRBNestedClip& clip = clips_.emplace_back();
            if (!clipReader_.read(clip)) {
                text_.rewind(start);
                clip = readClipTree(trackIndex, clipIndex);
            }
            ++clipIndex;
        } while (text_.consume(','));
        text_.expect(']');
    }

    // A clip the direct reader leaves alone, checked and mapped as a tree.
    QRBNestedClip readClipTree(std::size_t trackIndex, std::size_t clipIndex) {
        Json clip;
        text_.readValue(clip, kClipDepth);
        const QRBJSONPath root;
        const QRBJSONPath session = root / "session";
        const QRBJSONPath tracks = session / "tracks";
        const QRBJSONPath track = tracks / trackIndex;
        const QRBJSONPath clips = track / "clips";
        const QRBJSONPath path = clips / clipIndex;
        QRBSchemaReader::detail::checkTrackClipOfAllPasses(clip, path);
        return decodeClipObject(clip);
    }

    JSONTextReader& text_;
    ClipReader clipReader_;
    std::vector<QRBNestedClip> clips_;  // kept from track to track
};

// --- Document -----------------------------------------------------------------

void readSession(JSONTextReader& text, Json& session, std::vector<QRBTrack>& tracks) {
    text.expect('{');
    session = Json(Json::value_t::object);
    auto& members = session.get_ref<Json::object_t&>();
    if (text.consume('}')) {
        return;
    }
    bool tracksRead = false;
    do {
        std::string key(text.readString());
        text.expect(':');
        if (key == "tracks") {
            // Which of two lists a tree keeps, and how a list that is not one
            // fails, is the full reader's business.
            if (tracksRead || text.peek() != '[') {
                JSONTextReader::giveUp();
            }
            tracksRead = true;
            TrackReader(text).readTracks(tracks);
            members["tracks"] = Json(Json::value_t::array);
        } else {
            text.readValue(members[std::move(key)], kSessionMemberDepth);
        }
    } while (text.consume(','));
    text.expect('}');
}

}  // namespace

bool readTracksApart(std::string_view text, Json& document, std::vector<QRBTrack>& tracks) {
    try {
        JSONTextReader reader(text);
        if (!reader.consume('{')) {
            return false;
        }
        document = Json(Json::value_t::object);
        auto& members = document.get_ref<Json::object_t&>();
        bool sessionRead = false;
        if (!reader.consume('}')) {
            do {
                std::string key(reader.readString());
                reader.expect(':');
                if (key == "session") {
                    // The tree keeps the last of two sessions; the tracks already
                    // read belong to the first.
                    if (sessionRead) {
                        return false;
                    }
                    sessionRead = true;
                    Json& session = members["session"];
                    if (reader.peek() == '{') {
                        readSession(reader, session, tracks);
                    } else {
                        reader.readValue(session, kSessionDepth);
                    }
                } else {
                    reader.readValue(members[std::move(key)], kSessionDepth);
                }
            } while (reader.consume(','));
            reader.expect('}');
        }
        return reader.atEnd();
    } catch (const JSONTextReader::GaveUp&) {
        return false;
    }
}

}  // namespace QRBSerialization::detail
