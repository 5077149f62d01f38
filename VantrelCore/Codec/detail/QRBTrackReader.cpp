#include "VantrelCore/Codec/detail/QRBTrackReader.h"

#include "VantrelCore/Codec/QRBClipObject.h"
#include "VantrelCore/Codec/QRBSchemaReader.h"
#include "VantrelCore/Codec/QRBTrackObject.h"
#include "VantrelCore/Codec/detail/QRBClipDescription.h"
#include "VantrelCore/Codec/detail/QRBJSONTextReader.h"
#include "VantrelCore/Codec/detail/QRBSchemaReaders.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <iterator>
#include <utility>

namespace QRBSerialization::detail {

namespace {


// Nesting levels of the values this reader hands to JSONTextReader::readValue.
constexpr int kSessionDepth = 1;
constexpr int kSessionMemberDepth = 2;
constexpr int kTrackMemberDepth = 4;
constexpr int kClipDepth = 5;

// --- Tracks -----------------------------------------------------------------

class TrackReader {
public:
    explicit TrackReader(JSONTextReader& text) : text_(text) {}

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
            if (!readRecordText(text_, clip, scratch_)) {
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
    TextScratch scratch_;  // kept from clip to clip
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
