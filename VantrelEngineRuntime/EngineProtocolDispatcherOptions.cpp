/*
 * Turns the payload's "options" into an Options record, using the decoder that belongs to
 * "optionsVersion". Each decoder checks the set of keys first and reads the values afterwards,
 * carrying a JSON path along so that a refusal can name the spot. A refusal throws, so no
 * half-filled record gets out. Unusable folder names are the exception: they are noted in the
 * record, mediaFolderNames falls back to defaults, and rejectedFolderNameWarnings puts the matter
 * into words.
 */
#include "VantrelEngineRuntime/EngineProtocolDispatcherOptions.h"

#include "VantrelCore/Codec/QRBJSONPath.h"
#include "VantrelCore/Platform/UnicodeText.h"
#include "VantrelEngineRuntime/EngineProtocolDispatcherError.h"

#include <algorithm>
#include <array>

namespace EngineProtocolDispatcher {
namespace {

using VantrelEngineProtocol::Object;
using VantrelEngineProtocol::Value;
using KeySet = std::set<std::string, std::less<>>;

// Counted in bytes, not characters: 40 letters of two UTF-8 bytes each just fit, 41 do not.
constexpr std::size_t kMaximumFolderNameBytes = 80;

// Version 2 keeps its own list, while later versions take TrackDataOptions::switchKeys(), so a
// switch added there does not change what version 2 accepts. The 6 has to match the names: spare
// places would be empty texts, and an empty key would be required.
constexpr std::array<std::string_view, 6> kVersion2TrackDataKeys{
    "playlistsFromLanes", "playlistsFromTakes", "trackMarkers", "tempoMapAndTimeSignature", "skipHiddenTracks",
    "hardwareOutputBuses"};

// Every refusal names the value at fault by its JSON path in the request payload.
[[noreturn]] void refuse(const QRBJSONPath& path, const std::string& fault) {
    // As this never returns, callers use the tested value right after it without another branch.
    throw DispatchError::invalidOptions(path.text(), fault);
}

// The set is sorted, so which of several faults is reported first depends on the names, not on
// their order in the object.
KeySet keysOf(const Object& object) {
    KeySet keys;
    for (const auto& [key, value] : object)
        keys.insert(key);
    return keys;
}

KeySet keySet(std::span<const std::string_view> keys) {
    return KeySet(keys.begin(), keys.end());
}

// The first key of `object` outside `allowed`, then the first key of `required`
// missing from it: each refused by its path.
void requireKeys(const Object& object, const KeySet& allowed, const KeySet& required, const QRBJSONPath& path,
                 std::int64_t version) {
    // Unknown keys are reported before missing ones, which points at a misspelling directly:
    // "copyMedai" in version 2 is refused as not a key, not as a missing "copyMedia".
    const KeySet keys = keysOf(object);
    for (const std::string& key : keys)
        if (!allowed.contains(key))
            refuse(path / key, "(not a key of options version " + std::to_string(version) + ")");
    for (const std::string& key : required)
        if (!keys.contains(key))
            refuse(path / key, "(missing; options version " + std::to_string(version) + " requires it)");
}

// Once this has passed, each listed key is present, and the later calls of at() on the same object
// rely on that.
void requireExactKeys(const Object& object, const KeySet& keys, const QRBJSONPath& path, std::int64_t version) {
    requireKeys(object, keys, keys, path, version);
}

// The reference points into the payload, which has to outlive it.
const Object& requiredObject(const Object& object, std::string_view key, const QRBJSONPath& parent) {
    const Value* value = VantrelEngineProtocol::member(object, key);
    if (!value || !value->asObject())
        refuse(parent / key, value ? "(expected an object)" : "(missing)");
    return *value->asObject();
}

bool requiredBool(const Object& object, std::string_view key, const QRBJSONPath& parent) {
    const Value* value = VantrelEngineProtocol::member(object, key);
    if (!value || !value->asBool())
        refuse(parent / key, value ? "(expected a Boolean)" : "(missing)");
    return *value->asBool();
}

// Looks up only the listed keys; others, such as "alternativesProjection" with its text value, are
// passed over.
std::map<std::string, bool> boolFlags(const Object& trackData, std::span<const std::string_view> keys,
                                      const QRBJSONPath& path) {
    std::map<std::string, bool> flags;
    for (std::string_view key : keys)
        flags[std::string(key)] = requiredBool(trackData, key, path);
    return flags;
}

Options decodeVersion1(const Object& options, const QRBJSONPath& path) {
    static constexpr std::array<std::string_view, 1> kAllowed{"copyMedia"};
    requireKeys(options, keySet(kAllowed), {}, path, 1);
    // Presence is tested first because requiredBool refuses an absent key, which version 1 allows
    // and takes as false. A value that is present but not a Boolean is still refused. The one
    // switch governs audio and video alike.
    const bool copyMedia =
        VantrelEngineProtocol::member(options, "copyMedia") ? requiredBool(options, "copyMedia", path) : false;
    return Options{.copyMedia = copyMedia, .copyVideo = copyMedia};
}

Options decodeVersion2(const Object& options, const QRBJSONPath& path) {
    requireExactKeys(options, KeySet{"copyMedia", "copyVideo", "trackData"}, path, 2);
    Options result{.copyMedia = requiredBool(options, "copyMedia", path),
                   .copyVideo = requiredBool(options, "copyVideo", path)};
    const Object& trackData = requiredObject(options, "trackData", path);
    const QRBJSONPath trackDataPath = path / "trackData";
    requireExactKeys(trackData, keySet(kVersion2TrackDataKeys), trackDataPath, 2);
    result.trackData =
        TrackDataOptions::fromFlagDictionary(boolFlags(trackData, kVersion2TrackDataKeys, trackDataPath));
    // Version 2 has no key for the projection, so it follows from two flags: lanes false and takes
    // true give versionsToPlaylists, both false give off. It is set after the assignment above,
    // which replaces the whole trackData.
    result.trackData.alternativesProjection =
        !result.trackData.playlistsFromLanes && !result.trackData.playlistsFromTakes
            ? AlternativesProjection::off
            : AlternativesProjection::versionsToPlaylists;
    return result;
}

// The keys here are identities, not fixed names, so there is no set to check them against. An
// empty object gives no overrides, and whether a file exists is not looked up.
std::map<std::string, std::filesystem::path> decodeMediaPathOverrides(const Object& options, const QRBJSONPath& path) {
    std::map<std::string, std::filesystem::path> overrides;
    const QRBJSONPath overridesPath = path / "mediaPathOverrides";
    for (const auto& [identity, value] : requiredObject(options, "mediaPathOverrides", path)) {
        const std::string* file = value.asString();
        if (identity.empty())
            refuse(overridesPath, "(a pool file identity is empty)");
        // A NUL would cut the path short and name another file.
        if (!file || file->empty() || file->find('\0') != std::string::npos)
            refuse(overridesPath / identity, "(expected the path of a file: a non-empty string without NUL)");
        overrides[identity] = std::filesystem::path(*file);
    }
    return overrides;
}

// A folder name that is not kept leaves the record's name absent and says why.
std::optional<std::string> folderNameOf(const Object& options, std::string_view key, Options& result) {
    const Value& value = options.at(std::string(key));
    auto name = validatedFolderName(value);
    // A rejected name does not stop the decoding. A value that is not a string is recorded with an
    // empty text, as there is none to quote.
    if (!name)
        result.rejectedFolderNames.push_back(
            {.key = std::string(key), .value = value.asString() ? *value.asString() : std::string()});
    return name;
}

// Each version adds keys to the one before: three in version 3, five in version 4, six in version
// 5. Allowed keys are also required, so "audioFolderName" is refused in version 3 and its absence
// is refused in version 4.
Options decodeVersion3To5(std::int64_t version, const Object& options, const QRBJSONPath& path) {
    KeySet allowed{"copyMedia", "copyVideo", "trackData"};
    if (version >= 4)
        allowed.insert({"audioFolderName", "videoFolderName"});
    if (version >= 5)
        allowed.insert("mediaPathOverrides");
    requireExactKeys(options, allowed, path, version);
    Options result{.copyMedia = requiredBool(options, "copyMedia", path),
                   .copyVideo = requiredBool(options, "copyVideo", path)};

    const Object& trackData = requiredObject(options, "trackData", path);
    const QRBJSONPath trackDataPath = path / "trackData";
    KeySet trackDataKeys = keySet(TrackDataOptions::switchKeys());
    trackDataKeys.insert("alternativesProjection");
    requireExactKeys(trackData, trackDataKeys, trackDataPath, version);
    const std::map<std::string, bool> flags = boolFlags(trackData, TrackDataOptions::switchKeys(), trackDataPath);
    const Value& projectionValue = trackData.at("alternativesProjection");
    // A value that is not a string and an unknown text both end as nullopt and share one refusal.
    const std::optional<AlternativesProjection> projection =
        projectionValue.asString() ? parseAlternativesProjection(*projectionValue.asString()) : std::nullopt;
    if (!projection)
        refuse(trackDataPath / "alternativesProjection",
               "(expected \"versionsToPlaylists\", \"takesToPlaylists\" or \"off\")");

    if (version >= 4) {
        result.audioFolderName = folderNameOf(options, "audioFolderName", result);
        result.videoFolderName = folderNameOf(options, "videoFolderName", result);
    }
    result.trackData = TrackDataOptions::fromFlagDictionary(flags);
    // Set after the flags, whose assignment would overwrite it.
    result.trackData.alternativesProjection = *projection;
    if (version >= 5)
        result.mediaPathOverrides = decodeMediaPathOverrides(options, path);
    return result;
}

// Without the cast, bytes from 0x80 up would be negative where char is signed and count as control
// characters, so a name with an accented letter would be rejected.
bool holdsControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace

Options decodeOptions(const Object& payload) {
    const QRBJSONPath root;
    const Value* version = VantrelEngineProtocol::member(payload, "optionsVersion");
    if (!version || !version->asInteger())
        refuse(root / "optionsVersion", version ? "(expected an integer)" : "(missing)");
    // Checked before the version number is judged: version 9 without "options" is refused for the
    // missing object, not for its number.
    const Object& options = requiredObject(payload, "options", root);
    const QRBJSONPath path = root / "options";
    switch (const std::int64_t v = *version->asInteger()) {
    case 1: return decodeVersion1(options, path);
    case 2: return decodeVersion2(options, path);
    case 3:
    case 4:
    case 5: return decodeVersion3To5(v, options, path);
    default: refuse(root / "optionsVersion", "(version " + std::to_string(v) + " is not one of 1 to 5)");
    }
}

std::optional<std::string> validatedFolderName(const Value& value) {
    const std::string* text = value.asString();
    if (!text)
        return std::nullopt;
    // Length and content are judged after trimming, and the trimmed name is what is returned: "
    // Stems " becomes "Stems".
    const std::string_view name = UnicodeText::trimWhitespace(*text);
    if (name.empty() || name.size() > kMaximumFolderNameBytes)
        return std::nullopt;
    // front() needs the emptiness test above. A lone dot is stopped only here, so "Vol.1" passes.
    if (name == "." || name == ".." || name.front() == '~')
        return std::nullopt;
    // A separator would make the single name a path of several parts. Two dots are refused
    // anywhere, so "Mix..2" fails as well.
    for (std::string_view forbidden : {"/", "\\", ":", ".."}) {
        if (name.find(forbidden) != std::string_view::npos)
            return std::nullopt;
    }
    if (holdsControlCharacter(name))
        return std::nullopt;
    return std::string(name);
}

std::pair<std::string, std::string> mediaFolderNames(std::string_view targetFormat, const Options& options) {
    // The names count only as a pair: with "Stems" accepted for audio and the video name rejected,
    // a "ptx" target still gets "Audio Files" and "Video Files".
    if (options.audioFolderName && options.videoFolderName)
        return {*options.audioFolderName, *options.videoFolderName};
    if (targetFormat == "ptx")
        return {"Audio Files", "Video Files"};
    if (targetFormat == "rpp")
        return {"Media", "Media"};
    return {"Audio", "Video"};
}

std::vector<std::string> rejectedFolderNameWarnings(std::string_view targetFormat, const Options& options) {
    std::vector<std::string> warnings;
    if (options.rejectedFolderNames.empty())
        return warnings;
    // Asks the same function that supplies the folder names, so the warning quotes the names that
    // apply for this target.
    const auto [audioName, videoName] = mediaFolderNames(targetFormat, options);
    for (const RejectedFolderName& rejected : options.rejectedFolderNames)
        warnings.push_back("The media folder name \"" + rejected.value + "\" (" + rejected.key +
                           ") is not a usable folder name; the media folders beside the target are \"" + audioName +
                           "\" and \"" + videoName + "\".");
    return warnings;
}

// An empty set of keys is within any list, so the answer is then true.
bool keysWithin(const KeySet& keys, std::span<const std::string_view> allowed) {
    return std::all_of(keys.begin(), keys.end(), [&](const std::string& key) {
        return std::find(allowed.begin(), allowed.end(), key) != allowed.end();
    });
}

}  // namespace EngineProtocolDispatcher
