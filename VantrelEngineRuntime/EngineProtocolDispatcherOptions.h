#pragma once

#include "VantrelCore/Model/ConversionOptions.h"
#include "VantrelEngineProtocol/EngineProtocolValue.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The options object of "preflight" and "convert", in its five versions.
namespace EngineProtocolDispatcher {

// A media folder name of the options that was not kept: the key and its text (empty
// when the value is not a string).
struct RejectedFolderName {
    std::string key;
    std::string value;
    friend bool operator==(const RejectedFolderName&, const RejectedFolderName&) = default;
};

// The decoded options of one request.
struct Options {
    bool copyMedia = false;
    bool copyVideo = false;  // honoured only together with copyMedia
    TrackDataOptions trackData{};
    std::optional<std::string> audioFolderName{};  // versions 4 and 5
    std::optional<std::string> videoFolderName{};  // versions 4 and 5
    // Pool-file identity to its replacement file (version 5).
    std::map<std::string, std::filesystem::path> mediaPathOverrides{};
    // The folder names not kept, in the order audio, video: the job falls back to its
    // target's default names and tells the user which name it did not use.
    std::vector<RejectedFolderName> rejectedFolderNames{};
    friend bool operator==(const Options&, const Options&) = default;
};

// Returns the options of the payload's "optionsVersion" and "options". Every
// fault, and any version but 1 to 5, throws DispatchError (invalidOptions) naming
// the JSON path of the value at fault; no version is guessed from the keys.
Options decodeOptions(const VantrelEngineProtocol::Object& payload);

// Returns the folder name with white space trimmed, or nothing when the value is
// not a string or the name is empty, over 80 bytes, "." or "..", begins with "~",
// holds "/", "\", ":", ".." or a control character.
std::optional<std::string> validatedFolderName(const VantrelEngineProtocol::Value& value);

// Returns the (audio, video) media folder names beside a target of the format:
// the names of the options when both are present, else "Audio Files"/"Video Files"
// for "ptx", "Media" for both in "rpp", "Audio"/"Video" otherwise.
std::pair<std::string, std::string> mediaFolderNames(std::string_view targetFormat, const Options& options);

// One warning per folder name of the options that was not kept, naming it and the
// names used instead (those of mediaFolderNames): "The media folder name "a/b"
// (audioFolderName) is not a usable folder name; the media folders beside the
// target are "Media" and "Media"."
std::vector<std::string> rejectedFolderNameWarnings(std::string_view targetFormat, const Options& options);

// True when every key of the set is in the list.
bool keysWithin(const std::set<std::string, std::less<>>& keys, std::span<const std::string_view> allowed);

}  // namespace EngineProtocolDispatcher
