#include "VantrelCore/Codec/QRBSerialization.h"

#include "VantrelCore/Codec/QRBJSONPath.h"
#include "VantrelCore/Codec/QRBSchemaReader.h"
#include "VantrelCore/Codec/QRBSessionObject.h"
#include "VantrelCore/Codec/QRBTrackObject.h"
#include "VantrelCore/Codec/detail/QRBJSONWriter.h"
#include "VantrelCore/Codec/detail/QRBTrackReader.h"
#include "VantrelCore/Codec/detail/QRBTrackTextWriter.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace QRBSerialization {

using nlohmann::json;

namespace {

// --- Rendering ------------------------------------------------------------------

// Writes the document, the session streamed from its description straight to
// text: a tree of the whole session would take about ten times the text's size,
// and building trees even one track at a time took most of the time.
void renderInto(detail::JSONWriter& writer, const QRBSession& session, const std::optional<std::string>& audioDir) {
    const QRBJSONPath root;
    detail::ObjectText document(writer, root, 0);
    if (audioDir) {
        document.text("audioDir", *audioDir);
    }
    document.integer("qrb", requiresVersion4(session) ? maximumVersion : currentVersion);
    document.member("session", [&](const QRBJSONPath& path, int depth) {
        detail::writeSessionText(writer, session, path, depth);
    });
    document.close();
}

// True when rendering the session gives exactly `expected`; compares as it
// writes, without holding the second text.
bool renderMatches(const QRBSession& session, const std::optional<std::string>& audioDir, bool prettyPrinted,
                   std::string_view expected) {
    detail::JSONWriter writer(prettyPrinted, expected);
    renderInto(writer, session, audioDir);
    return writer.matchesExpected();
}

// --- Reading ----------------------------------------------------------------

json parseJSON(std::string_view text) {
    json tree;
    try {
        tree = json::parse(text.begin(), text.end());
    } catch (const json::exception& e) {
        throw JSONError("QRB text is not valid JSON: " + std::string(e.what()));
    }
    // The parser takes a NUL byte outside a text for the end of the input, so a
    // document followed by a NUL and anything else would read as valid.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        throw JSONError("QRB text is not valid JSON: a NUL byte at byte offset " + std::to_string(nul));
    }
    if (!tree.is_object() && !tree.is_array()) {
        throw JSONError("QRB text is not valid JSON: the top level must be an object or an array, not a " +
                        std::string(tree.type_name()));
    }
    return tree;
}

const json* topLevelMember(const json& document, std::string_view key) {
    const auto& members = document.get_ref<const json::object_t&>();
    const auto found = members.find(key);
    return found == members.end() ? nullptr : &found->second;
}

// Reads "qrb", "session" and "audioDir" in this order; the version itself is
// tested only after all three, so a bad "audioDir" wins over a bad version.
std::int64_t readTopLevel(const json& document, std::optional<std::string>& audioDir) {
    if (!document.is_object()) {
        throw QRBError::invalidValue("$", "object");
    }
    const json* version = topLevelMember(document, "qrb");
    if (version == nullptr) {
        throw QRBError::missingField("$.qrb");
    }
    const bool fits = version->is_number_integer() &&
                      (!version->is_number_unsigned() ||
                       version->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    if (!fits) {
        throw QRBError::invalidValue("$.qrb", "integer");
    }
    const json* session = topLevelMember(document, "session");
    if (session == nullptr) {
        throw QRBError::missingField("$.session");
    }
    if (!session->is_object()) {
        throw QRBError::invalidValue("$.session", "object");
    }
    if (const json* folder = topLevelMember(document, "audioDir")) {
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

// True when normalizeTempoMap would leave the session as it is.
bool isTempoMapNormalized(const QRBSession& session) {
    if (session.tempo) {
        return false;
    }
    const auto& map = session.tempoMap;
    if (!map.empty() && map.front().tick != 0) {
        return false;
    }
    for (std::size_t i = 0; i < map.size(); ++i) {
        const bool kept = map[i].tick >= 0 && std::isfinite(map[i].bpm) && map[i].bpm > 0.0;
        if (!kept || (i > 0 && map[i].tick < map[i - 1].tick)) {
            return false;
        }
    }
    return true;
}

// --- Reading a whole document ---------------------------------------------------------

// Reads the document with the three schema passes over the whole session, in
// their order, and maps it; returns the version. The tracks are mapped one at a
// time and each one's tree is freed right after, so that the tree and the
// session never both hold every track.
std::int64_t readInOrder(std::string_view text, QRBDocument& document) {
    json tree = parseJSON(text);
    const std::int64_t version = readTopLevel(tree, document.audioDir);
    json& sessionObject = tree["session"];
    QRBSchemaReader::checkSessionSchema(sessionObject);
    QRBSchemaReader::checkInsertPayloads(sessionObject);
    QRBSchemaReader::checkMIDISchema(sessionObject);
    json tracks;
    if (const auto found = sessionObject.find("tracks"); found != sessionObject.end()) {
        tracks = std::move(*found);
        sessionObject.erase(found);
    }
    document.session = decodeSessionObject(sessionObject);
    tree = json();
    if (tracks.is_array()) {
        document.session.tracks.reserve(tracks.size());
        for (json& track : tracks) {
            decodeSessionArrays("tracks", track, document.session);
            track = json();
        }
    }
    return version;
}

struct ReadByTracks {
    QRBDocument document;
    std::int64_t version = 0;
};

// Reads a document that has no fault with far less memory and time than
// readInOrder: each element of $.session.tracks (almost all of a large
// document) is checked by every pass and mapped as soon as it is read, its
// clips straight from the text into records, and no tree of it outlives it;
// the rest of the session is then checked and mapped as usual. On success every
// check of the passes has run on every value, so the outcome is the same.
// Returns nothing on a fault of the document or an unusual shape (a second
// "tracks", an element that is not an object, text the quick reader leaves to
// the full parser): the passes' order decides which fault a document reports,
// so readInOrder reads it again. Any other exception is a fault of this code and
// goes to the caller.
std::optional<ReadByTracks> readByTracks(std::string_view text) {
    try {
        json tree;
        std::vector<QRBTrack> tracks;
        if (!detail::readTracksApart(text, tree, tracks)) {
            return std::nullopt;
        }
        ReadByTracks read;
        read.version = readTopLevel(tree, read.document.audioDir);
        json& sessionObject = tree["session"];
        QRBSchemaReader::checkSessionSchema(sessionObject);
        QRBSchemaReader::checkInsertPayloads(sessionObject);
        QRBSchemaReader::checkMIDISchema(sessionObject);
        read.document.session = decodeSessionObject(sessionObject);
        read.document.session.tracks = std::move(tracks);
        return read;
    } catch (const QRBError&) {
        return std::nullopt;
    }
}

}  // namespace

std::string renderDocument(const QRBSession& session, const std::optional<std::string>& audioDir,
                           bool prettyPrinted) {
    detail::JSONWriter writer(prettyPrinted);
    renderInto(writer, session, audioDir);
    return writer.take();
}

std::string encode(const QRBSession& session, const std::optional<std::string>& audioDir, bool prettyPrinted) {
    validateRanges(session);
    if (isTempoMapNormalized(session)) {
        validateReferences(session);
        return renderDocument(session, audioDir, prettyPrinted);
    }
    QRBSession normalized = session;
    normalizeTempoMap(normalized);
    validateReferences(normalized);
    return renderDocument(normalized, audioDir, prettyPrinted);
}

bool encodesAgainTo(const QRBDocument& decoded, const QRBSession& session, const std::optional<std::string>& audioDir,
                    bool prettyPrinted, std::string_view text) {
    // A decoded session has a normalised tempo map, so one equal to it is one
    // that encode(session) rendered as it stands.
    if (decoded.audioDir == audioDir && decoded.session == session) {
        return true;
    }
    // encode's steps for the decoded session: its tempo map is normalised and
    // decode ran the reference validation on it already.
    validateRanges(decoded.session);
    return renderMatches(decoded.session, decoded.audioDir, prettyPrinted, text);
}

QRBDocument decode(std::string_view text) {
    QRBDocument document;
    std::int64_t version = 0;
    if (auto read = readByTracks(text)) {
        document = std::move(read->document);
        version = read->version;
    } else {
        version = readInOrder(text, document);
    }
    if (version == currentVersion && requiresVersion4(document.session)) {
        throw QRBError::ruleViolation("$.session", "source state requires QRB v4");
    }
    normalizeTempoMap(document.session);
    validateReferences(document.session);
    return document;
}

QRBDocument decode(std::span<const std::byte> text) {
    return decode(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

bool requiresVersion4(const QRBSession& session) {
    return std::any_of(session.tracks.begin(), session.tracks.end(), [](const QRBTrack& track) {
        const bool pannerState = std::any_of(track.surroundPan.begin(), track.surroundPan.end(),
                                             [](const QRBSurroundPan& panner) { return panner.sourceState.has_value(); });
        const bool sendState = std::any_of(track.sends.begin(), track.sends.end(), [](const QRBSend& send) {
            return send.surround && send.surround->sourceState.has_value();
        });
        return pannerState || sendState;
    });
}

void normalizeTempoMap(QRBSession& session) {
    const bool tempoValid = session.tempo && std::isfinite(*session.tempo) && *session.tempo > 0.0;
    auto& map = session.tempoMap;
    std::erase_if(map, [](const QRBTempoPoint& point) {
        return point.tick < 0 || !std::isfinite(point.bpm) || point.bpm <= 0.0;
    });
    std::stable_sort(map.begin(), map.end(),
                     [](const QRBTempoPoint& a, const QRBTempoPoint& b) { return a.tick < b.tick; });
    if (!map.empty() && map.front().tick > 0) {
        map.insert(map.begin(), QRBTempoPoint{.tick = 0, .bpm = tempoValid ? *session.tempo : map.front().bpm,
                                              .linear = false});
    } else if (map.empty() && tempoValid) {
        map.push_back(QRBTempoPoint{.tick = 0, .bpm = *session.tempo, .linear = false});
    }
    session.tempo.reset();
}

}  // namespace QRBSerialization

QRBSession makeDefaultQRBSession() {
    return QRBSession{};
}
