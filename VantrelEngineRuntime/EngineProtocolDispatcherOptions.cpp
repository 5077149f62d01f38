#include "VantrelEngineRuntime/EngineProtocolDispatcherOptions.h"

#include "VantrelCore/Platform/UnicodeText.h"
#include "VantrelEngineRuntime/EngineProtocolDispatcherError.h"

#include <algorithm>
#include <array>

namespace EngineProtocolDispatcher {
namespace {

using VantrelEngineProtocol::Object;
using VantrelEngineProtocol::Value;
using KeySet = std::set<std::string, std::less<>>;

constexpr std::size_t kMaximumFolderNameBytes = 80;

constexpr std::array<std::string_view, 6> kVersion2TrackDataKeys{
    "playlistsFromLanes", "playlistsFromTakes", "trackMarkers", "tempoMapAndTimeSignature", "skipHiddenTracks",
    "hardwareOutputBuses"};

[[noreturn]] void refuse() {
    throw DispatchError::invalidOptions();
}

KeySet keysOf(const Object& object) {
    KeySet keys;
    for (const auto& [key, value] : object)
        keys.insert(key);
    return keys;
}

KeySet keySet(std::span<const std::string_view> keys) {
    return KeySet(keys.begin(), keys.end());
}

const Object& requiredObject(const Object& object, std::string_view key) {
    const Value* value = VantrelEngineProtocol::member(object, key);
    if (!value || !value->asObject())
        refuse();
    return *value->asObject();
}

bool requiredBool(const Object& object, std::string_view key) {
    const Value* value = VantrelEngineProtocol::member(object, key);
    if (!value || !value->asBool())
        refuse();
    return *value->asBool();
}

std::map<std::string, bool> boolFlags(const Object& trackData, std::span<const std::string_view> keys) {
    std::map<std::string, bool> flags;
    for (std::string_view key : keys)
        flags[std::string(key)] = requiredBool(trackData, key);
    return flags;
}

Options decodeVersion1(const Object& options) {
    static constexpr std::array<std::string_view, 1> kAllowed{"copyMedia"};
    if (!keysWithin(keysOf(options), kAllowed))
        refuse();
    const bool copyMedia = VantrelEngineProtocol::member(options, "copyMedia") ? requiredBool(options, "copyMedia") : false;
    return Options{.copyMedia = copyMedia, .copyVideo = copyMedia};
}

Options decodeVersion2(const Object& options) {
    if (keysOf(options) != KeySet{"copyMedia", "copyVideo", "trackData"})
        refuse();
    Options result{.copyMedia = requiredBool(options, "copyMedia"), .copyVideo = requiredBool(options, "copyVideo")};
    const Object& trackData = requiredObject(options, "trackData");
    if (keysOf(trackData) != keySet(kVersion2TrackDataKeys))
        refuse();
    result.trackData = TrackDataOptions::fromFlagDictionary(boolFlags(trackData, kVersion2TrackDataKeys));
    result.trackData.alternativesProjection =
        !result.trackData.playlistsFromLanes && !result.trackData.playlistsFromTakes
            ? AlternativesProjection::off
            : AlternativesProjection::versionsToPlaylists;
    return result;
}

std::map<std::string, std::filesystem::path> decodeMediaPathOverrides(const Object& options) {
    std::map<std::string, std::filesystem::path> overrides;
    for (const auto& [identity, value] : requiredObject(options, "mediaPathOverrides")) {
        const std::string* path = value.asString();
        // A NUL would cut the path short and name another file.
        if (identity.empty() || !path || path->empty() || path->find('\0') != std::string::npos)
            refuse();
        overrides[identity] = std::filesystem::path(*path);
    }
    return overrides;
}

Options decodeVersion3To5(std::int64_t version, const Object& options) {
    KeySet allowed{"copyMedia", "copyVideo", "trackData"};
    if (version >= 4)
        allowed.insert({"audioFolderName", "videoFolderName"});
    if (version >= 5)
        allowed.insert("mediaPathOverrides");
    if (keysOf(options) != allowed)
        refuse();
    Options result{.copyMedia = requiredBool(options, "copyMedia"), .copyVideo = requiredBool(options, "copyVideo")};

    const Object& trackData = requiredObject(options, "trackData");
    KeySet trackDataKeys = keySet(TrackDataOptions::switchKeys());
    trackDataKeys.insert("alternativesProjection");
    if (keysOf(trackData) != trackDataKeys)
        refuse();
    const std::map<std::string, bool> flags = boolFlags(trackData, TrackDataOptions::switchKeys());
    const Value& projectionValue = trackData.at("alternativesProjection");
    const std::optional<AlternativesProjection> projection =
        projectionValue.asString() ? parseAlternativesProjection(*projectionValue.asString()) : std::nullopt;
    if (!projection)
        refuse();

    if (version >= 4) {
        result.audioFolderName = validatedFolderName(options.at("audioFolderName"));
        result.videoFolderName = validatedFolderName(options.at("videoFolderName"));
    }
    result.trackData = TrackDataOptions::fromFlagDictionary(flags);
    result.trackData.alternativesProjection = *projection;
    if (version >= 5)
        result.mediaPathOverrides = decodeMediaPathOverrides(options);
    return result;
}

bool holdsControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace

Options decodeOptions(const Object& payload) {
    const Value* version = VantrelEngineProtocol::member(payload, "optionsVersion");
    if (!version || !version->asInteger())
        refuse();
    const Object& options = requiredObject(payload, "options");
    switch (*version->asInteger()) {
    case 1: return decodeVersion1(options);
    case 2: return decodeVersion2(options);
    case 3:
    case 4:
    case 5: return decodeVersion3To5(*version->asInteger(), options);
    default: refuse();
    }
}

std::optional<std::string> validatedFolderName(const Value& value) {
    const std::string* text = value.asString();
    if (!text)
        return std::nullopt;
    const std::string_view name = UnicodeText::trimWhitespace(*text);
    if (name.empty() || name.size() > kMaximumFolderNameBytes)
        return std::nullopt;
    if (name == "." || name == ".." || name.front() == '~')
        return std::nullopt;
    for (std::string_view forbidden : {"/", "\\", ":", ".."}) {
        if (name.find(forbidden) != std::string_view::npos)
            return std::nullopt;
    }
    if (holdsControlCharacter(name))
        return std::nullopt;
    return std::string(name);
}

std::pair<std::string, std::string> mediaFolderNames(std::string_view targetFormat, const Options& options) {
    if (options.audioFolderName && options.videoFolderName)
        return {*options.audioFolderName, *options.videoFolderName};
    if (targetFormat == "ptx")
        return {"Audio Files", "Video Files"};
    if (targetFormat == "rpp")
        return {"Media", "Media"};
    return {"Audio", "Video"};
}

bool keysWithin(const KeySet& keys, std::span<const std::string_view> allowed) {
    return std::all_of(keys.begin(), keys.end(), [&](const std::string& key) {
        return std::find(allowed.begin(), allowed.end(), key) != allowed.end();
    });
}

}  // namespace EngineProtocolDispatcher
