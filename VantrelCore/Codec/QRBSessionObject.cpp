/*
 * Turns a session into JSON and back, as a tree or as streamed text, by handing whole records to
 * the shared record functions. The kinds further down supply the handling of single fields: the
 * pan law, the clip colour mode, the media path overrides and the track list. Reading comes in two
 * strengths: check reports a fault together with its path, while lenient settles for no value or
 * an empty one. A change to what a kind accepts has to be weighed in both.
 */
#include "VantrelCore/Codec/QRBSessionObject.h"

#include "VantrelCore/Codec/QRBObjectMapping.h"
#include "VantrelCore/Codec/detail/QRBSessionDescription.h"

#include <nlohmann/json.hpp>

#include <type_traits>

using nlohmann::json;
using QRBSerialization::detail::decodeRecord;
using QRBSerialization::detail::encodeRecord;

namespace {

template <class T>
struct ListOf {
    using Element = void;
};
template <class T>
struct ListOf<std::vector<T>> {
    using Element = T;
};

}  // namespace

json encodeSessionObject(const QRBSession& session) {
    return encodeRecord(session);
}

QRBSession decodeSessionObject(const json& object) {
    return decodeRecord<QRBSession>(object);
}

void decodeSessionArrays(std::string_view key, const json& element, QRBSession& session) {
    if (!element.is_object()) return;
    QRBSerialization::detail::forEachField<QRBSession>([&](const auto& f) {
        using Element = typename ListOf<typename std::decay_t<decltype(f)>::Value>::Element;
        // The test must be constexpr, since push_back and decodeRecord<Element> would not compile
        // for a field that is no vector; ListOf gives void for those. Elements are appended, so a
        // caller feeds an array front to back.
        if constexpr (QRBSerialization::detail::Described<Element>) {
            if (f.key == key) (session.*(f.member)).push_back(decodeRecord<Element>(element));
        }
    });
}

json encodePTWriterHints(const QRBPTWriterHints& hints) {
    return encodeRecord(hints);
}

QRBPTWriterHints decodePTWriterHints(const json& object) {
    return decodeRecord<QRBPTWriterHints>(object);
}

namespace QRBSerialization::detail {

namespace S = QRBSchemaReader::detail;

void writeSessionText(JSONWriter& writer, const QRBSession& session, const QRBJSONPath& path, int depth) {
    writeRecordText(writer, session, path, depth);
}

// --- The session's own kinds ------------------------------------------------------

QRBSessionPanLaw EqualPowerPanLawKind::check(const Json& value, const QRBJSONPath& path) {
    const Json& panLaw = S::requireObject(value, path);
    const Json* mode = S::member(panLaw, "mode");
    const QRBJSONPath modePath = path / "mode";
    // Must come before the comparison: an absent mode is a null pointer and get_ref throws on a
    // value that is not a text, so the next step relies on this call to reject both.
    S::readString(mode, modePath, Presence::required);
    if (mode->get_ref<const std::string&>() != "equalPower") {
        S::failRule(modePath, "must be equalPower");
    }
    // The mode is known to be present here, so a size of 1 means no other key. {"mode":
    // "equalPower", "depthDB": -3} has size 2 and fails.
    if (panLaw.size() != 1) {
        S::failRule(path, "equalPower must not carry numeric fields");
    }
    return QRBSessionPanLaw::equalPower();
}

std::optional<QRBSessionPanLaw> EqualPowerPanLawKind::lenient(const Json& object, std::string_view key,
                                                              const DecodeContext&) {
    const Json* panLaw = QRBObjectMapping::lookup(object, key);
    // An absent mode compares unequal to the text and so also gives no value. Extra keys beside
    // the mode are tolerated here, unlike in check.
    if (panLaw == nullptr || QRBObjectMapping::readText(*panLaw, "mode") != "equalPower") return std::nullopt;
    return QRBSessionPanLaw::equalPower();
}

void EqualPowerPanLawKind::write(ObjectText& object, std::string_view key, const QRBSessionPanLaw&) {
    object.member(key, [&](const QRBJSONPath& path, int depth) {
        ObjectText panLaw(object.writer(), path, depth);
        panLaw.text("mode", "equalPower");
        panLaw.close();
    });
}

void checkPanLawBesideDepth(const Json& session, const QRBJSONPath& path) {
    if (S::member(session, "panLaw") != nullptr && S::member(session, "panDepthDB") != nullptr) {
        S::failRule(path / "panLaw", "must not coexist with panDepthDB");
    }
}

QRBClipDefaultColorMode ClipDefaultColorModeKind::check(const Json& value, const QRBJSONPath& path) {
    S::readString(&value, path, Presence::required);
    const auto mode = clipDefaultColorModeFromRawText(value.get_ref<const std::string&>());
    if (!mode) S::failRule(path, "unsupported clip default colour mode");
    return *mode;
}

std::optional<QRBClipDefaultColorMode> ClipDefaultColorModeKind::lenient(const Json& object, std::string_view key,
                                                                         const DecodeContext&) {
    const auto text = QRBObjectMapping::readText(object, key);
    return text ? clipDefaultColorModeFromRawText(*text) : std::nullopt;
}

namespace {

// Takes the map by value so that the paths can be moved out of it. An entry without a usable
// identity is skipped and the others stay. If two keys made equal identities, emplace would keep
// the first in text order.
std::map<QRBMediaIdentity, std::string> overridesOf(std::map<std::string, std::string> texts) {
    std::map<QRBMediaIdentity, std::string> overrides;
    for (auto& [key, path] : texts) {
        // An override needs an identity and a location; empty texts give neither.
        if (path.empty()) continue;
        if (auto identity = QRBMediaIdentity::make(key)) overrides.emplace(std::move(*identity), std::move(path));
    }
    return overrides;
}

}  // namespace

std::map<QRBMediaIdentity, std::string> MediaPathOverridesKind::check(const Json& value, const QRBJSONPath& path) {
    return overridesOf(TextMapKind::check(value, path));
}

std::optional<std::map<QRBMediaIdentity, std::string>> MediaPathOverridesKind::lenient(const Json& object,
                                                                                       std::string_view key,
                                                                                       const DecodeContext& context) {
    // An absent value becomes an empty map before the conversion, so the result is never nullopt.
    return overridesOf(TextMapKind::lenient(object, key, context).value_or(TextMapKind::Value{}));
}

Json MediaPathOverridesKind::tree(const Value& overrides) {
    Json object = Json::object();
    for (const auto& [identity, path] : overrides) object[identity.rawValue()] = path;
    return object;
}

std::vector<QRBTrack> SessionTracksKind::check(const Json& value, const QRBJSONPath& path) {
    S::readArrayEach(&value, path, [](const Json& track, const QRBJSONPath& trackPath) {
        checkRecord<QRBTrack>(track, trackPath);
    });
    // The result is an empty list whatever the array held: this pass looks for faults in each
    // track and builds none of them.
    return {};
}

void SessionTracksKind::write(ObjectText& object, std::string_view key, const Value& tracks) {
    object.member(key, [&](const QRBJSONPath& path, int depth) {
        JSONWriter& writer = object.writer();
        // Taken before the array is written, so the writer's size less start is the length of the
        // tracks so far. After the 250th of 1,000 tracks, anticipate receives start, 250 and
        // 1,000.
        const std::size_t start = writer.size();
        writer.writeArray(tracks.size(), path, depth, [&](std::size_t i, const QRBJSONPath& trackPath, int trackDepth) {
            writeRecordText(writer, tracks[i], trackPath, trackDepth);
            writer.anticipate(start, i + 1, tracks.size());
        });
    });
}

}  // namespace QRBSerialization::detail
