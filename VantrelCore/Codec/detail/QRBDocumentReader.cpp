#include "VantrelCore/Codec/detail/QRBDocumentReader.h"

#include "VantrelCore/Codec/QRBClipObject.h"
#include "VantrelCore/Codec/QRBSerialization.h"
#include "VantrelCore/Codec/QRBTrackObject.h"
#include "VantrelCore/Codec/detail/QRBClipDescription.h"
#include "VantrelCore/Codec/detail/QRBJSONTextReader.h"
#include "VantrelCore/Codec/detail/QRBSchemaReaders.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace QRBSerialization::detail {

namespace {

namespace S = QRBSchemaReader::detail;

// Keeps the first fault of one pass: runs `check` unless that pass has one.
// Only faults of the document are kept; any other exception is a fault of this
// code and goes on to the caller.
template <class Check>
void keepFirstFault(std::optional<QRBError>& first, Check&& check) {
    if (first) {
        return;
    }
    try {
        check();
    } catch (const QRBError& fault) {
        first = fault;
    }
}

// --- Tracks -----------------------------------------------------------------

class TrackReader {
public:
    TrackReader(JSONTextReader& text, TracksReadApart& out) : text_(text), out_(out) {}

    // The elements of the list at the reader's position.
    void readTracks() {
        text_.expect('[');
        if (text_.consume(']')) {
            return;
        }
        std::size_t index = 0;
        do {
            readTrack(index++);
        } while (text_.consume(','));
        text_.expect(']');
    }

private:
    void readTrack(std::size_t index) {
        // An earlier track's session-pass fault precedes any of this one.
        if (out_.faults.sessionPass) {
            text_.skipValue();
            return;
        }
        const QRBJSONPath root;
        const QRBJSONPath session = root / "session";
        const QRBJSONPath tracks = session / "tracks";
        const QRBJSONPath path = tracks / index;
        Json track;
        if (text_.peek() != '{') {
            text_.readValue(track);
            check(track, path);
            return;
        }
        readMembers(track, path);
        if (clipFault_) {
            placeClips(track);
        }
        check(track, path);
        if (!out_.faults.any()) {
            keepFirstFault(out_.faults.mapping, [&] {
                for (auto& [index, tree] : clipTrees_) {
                    clips_[index] = decodeClipObject(tree);
                }
                QRBTrack& mapped = out_.tracks.emplace_back(decodeTrackObject(track));
                mapped.clips.assign(std::make_move_iterator(clips_.begin()), std::make_move_iterator(clips_.end()));
            });
        }
    }

    // Every member but a "clips" list becomes the track's tree; the clips, the
    // bulk of a track, are read into records as the text goes.
    void readMembers(Json& track, const QRBJSONPath& path) {
        text_.expect('{');
        track = Json(Json::value_t::object);
        auto& members = track.get_ref<Json::object_t&>();
        forgetClips();
        if (text_.consume('}')) {
            return;
        }
        do {
            std::string key(text_.readString());
            text_.expect(':');
            if (key == "clips") {
                forgetClips();
                members.erase("clips");
                if (text_.peek() == '[') {
                    readClips(path);
                    continue;
                }
            }
            text_.readValue(members[std::move(key)]);
        } while (text_.consume(','));
        text_.expect('}');
    }

    void forgetClips() {
        clips_.clear();
        clipTexts_.clear();
        clipTrees_.clear();
        clipFault_ = false;
    }

    void readClips(const QRBJSONPath& trackPath) {
        text_.expect('[');
        if (text_.consume(']')) {
            return;
        }
        const QRBJSONPath clipsPath = trackPath / "clips";
        std::size_t index = 0;
        do {
            const char* start = text_.position();
            QRBNestedClip& clip = clips_.emplace_back();
            if (!readRecordText(text_, clip, scratch_)) {
                text_.rewind(start);
                clip = QRBNestedClip{};
                readClipTree(clipsPath / index, index);
            }
            clipTexts_.emplace_back(start, static_cast<std::size_t>(text_.position() - start));
            ++index;
        } while (text_.consume(','));
        text_.expect(']');
    }

    // A clip the direct reading leaves alone, checked as a tree by the passes
    // that look into clips; mapped with its track. Its tree is kept until then,
    // also for the case that one clip has a fault.
    void readClipTree(const QRBJSONPath& path, std::size_t index) {
        Json& tree = clipTrees_.emplace_back(index, Json()).second;
        text_.readValue(tree);
        try {
            S::readClip(tree, path);
            // A clip lies four levels below the session object.
            S::rejectInlineMIDIPayload(tree, path, 4);
        } catch (const QRBError&) {
            clipFault_ = true;
        }
    }

    // A clip has a fault: the passes must see the clips in the track, to meet
    // its faults in their order among the track's. The clips read straight from
    // the text have none, and are read again, as trees, from their text: only
    // in this track, and only in a faulty document. The clips' trees move into
    // the track, which is not mapped: a fault is known.
    void placeClips(Json& track) {
        Json clips(Json::value_t::array);
        auto& elements = clips.get_ref<Json::array_t&>();
        elements.reserve(clips_.size());
        auto tree = clipTrees_.begin();
        for (std::size_t i = 0; i < clips_.size(); ++i) {
            if (tree != clipTrees_.end() && tree->first == i) {
                elements.push_back(std::move(tree->second));
                ++tree;
            } else {
                JSONTextReader clipText(clipTexts_[i]);
                clipText.readValue(elements.emplace_back());
            }
        }
        track["clips"] = std::move(clips);
    }

    // Each pass's checks of the track, for the passes that have not met a fault
    // in an earlier track.
    void check(const Json& track, const QRBJSONPath& path) {
        TrackFaults& faults = out_.faults;
        keepFirstFault(faults.sessionPass, [&] { S::checkTrackObject(track, path); });
        if (faults.sessionPass) {
            return;
        }
        keepFirstFault(faults.insertPayloads, [&] { S::checkTrackInsertPayloads(track, path); });
        // A track lies two levels below the session object.
        keepFirstFault(faults.inlineMIDI, [&] { S::rejectInlineMIDIPayload(track, path, 2); });
        keepFirstFault(faults.midiClips, [&] { S::checkTrackMIDIClips(track, path); });
    }

    JSONTextReader& text_;
    TracksReadApart& out_;
    TextScratch scratch_;                // kept from clip to clip
    std::vector<QRBNestedClip> clips_;   // of the track being read
    std::vector<std::string_view> clipTexts_;  // their text
    std::vector<std::pair<std::size_t, Json>> clipTrees_;  // its clips read as trees, by index
    bool clipFault_ = false;             // one of those has a fault
};

// --- Document -----------------------------------------------------------------

const Json* topLevelMember(const Json& document, std::string_view key) {
    const auto& members = document.get_ref<const Json::object_t&>();
    const auto found = members.find(key);
    return found == members.end() ? nullptr : &found->second;
}


// A "tracks" list is read apart; any other value stays in the tree. Of two
// "tracks", the last one counts.
void readSession(JSONTextReader& text, Json& session, TracksReadApart& tracks) {
    text.expect('{');
    session = Json(Json::value_t::object);
    auto& members = session.get_ref<Json::object_t&>();
    if (text.consume('}')) {
        return;
    }
    do {
        std::string key(text.readString());
        text.expect(':');
        if (key == "tracks") {
            tracks = TracksReadApart{};
            members.erase("tracks");
            if (text.peek() == '[') {
                TrackReader(text, tracks).readTracks();
                continue;
            }
        }
        text.readValue(members[std::move(key)]);
    } while (text.consume(','));
    text.expect('}');
}

void readTopLevelMembers(JSONTextReader& text, Json& document, TracksReadApart& tracks) {
    text.expect('{');
    document = Json(Json::value_t::object);
    auto& members = document.get_ref<Json::object_t&>();
    if (text.consume('}')) {
        return;
    }
    do {
        std::string key(text.readString());
        text.expect(':');
        if (key == "session") {
            // The tracks of an earlier "session" do not belong to this one.
            tracks = TracksReadApart{};
            Json& session = members["session"];
            if (text.peek() == '{') {
                readSession(text, session, tracks);
                continue;
            }
        }
        text.readValue(members[std::move(key)]);
    } while (text.consume(','));
    text.expect('}');
}

}  // namespace

// The fault of text the reader refused, in the parser's own words: its message
// names the line, the column and the token, as a user of any JSON tool knows
// them. Runs the parser without building anything; it stops at the fault.
[[noreturn]] void throwTextFault(std::string_view text) {
    struct FaultOnly : nlohmann::json_sax<Json> {
        std::optional<std::string> message;
        bool null() override { return true; }
        bool boolean(bool) override { return true; }
        bool number_integer(number_integer_t) override { return true; }
        bool number_unsigned(number_unsigned_t) override { return true; }
        bool number_float(number_float_t, const string_t&) override { return true; }
        bool string(string_t&) override { return true; }
        bool binary(binary_t&) override { return true; }
        bool start_object(std::size_t) override { return true; }
        bool key(string_t&) override { return true; }
        bool end_object() override { return true; }
        bool start_array(std::size_t) override { return true; }
        bool end_array() override { return true; }
        bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
            message = e.what();
            return false;
        }
    } parser;
    Json::sax_parse(text.begin(), text.end(), &parser);
    if (parser.message) {
        throw JSONError("QRB text is not valid JSON: " + *parser.message);
    }
    // The parser takes a NUL byte outside a text for the end of the input, so a
    // document followed by a NUL and anything else would read as valid.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        throw JSONError("QRB text is not valid JSON: a NUL byte at byte offset " + std::to_string(nul));
    }
    throw std::logic_error("the document reader refused text the JSON parser takes");
}

void checkTopLevelKind(const Json& tree) {
    if (!tree.is_object() && !tree.is_array()) {
        throw JSONError("QRB text is not valid JSON: the top level must be an object or an array, not a " +
                        std::string(tree.type_name()));
    }
}

// Reads "qrb", "session" and "audioDir" in this order; the version itself is
// tested only after all three, so a bad "audioDir" wins over a bad version.
std::int64_t readTopLevel(const Json& document, std::optional<std::string>& audioDir) {
    if (!document.is_object()) {
        throw QRBError::invalidValue("$", "object");
    }
    const Json* version = topLevelMember(document, "qrb");
    if (version == nullptr) {
        throw QRBError::missingField("$.qrb");
    }
    const bool fits = version->is_number_integer() &&
                      (!version->is_number_unsigned() ||
                       version->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    if (!fits) {
        throw QRBError::invalidValue("$.qrb", "integer");
    }
    const Json* session = topLevelMember(document, "session");
    if (session == nullptr) {
        throw QRBError::missingField("$.session");
    }
    if (!session->is_object()) {
        throw QRBError::invalidValue("$.session", "object");
    }
    if (const Json* folder = topLevelMember(document, "audioDir")) {
        if (!folder->is_string()) {
            throw QRBError::invalidValue("$.audioDir", "string");
        }
        audioDir = folder->get<std::string>();
    }
    const auto number = version->get<std::int64_t>();
    if (number < currentVersion || number > maximumVersion) {
        throw QRBError::unsupportedVersion(number);
    }
    return number;
}

void readDocumentText(std::string_view text, Json& document, TracksReadApart& tracks) {
    JSONTextReader reader(text);
    reader.skipByteOrderMark();
    if (reader.peek() == '{') {
        readTopLevelMembers(reader, document, tracks);
    } else {
        reader.readValue(document);
    }
    if (!reader.atEnd()) {
        JSONTextReader::giveUp();
    }
}

}  // namespace QRBSerialization::detail
