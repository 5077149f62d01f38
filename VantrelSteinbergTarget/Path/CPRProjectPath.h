#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

struct CPRParsedFile;

// Where a project says it lives: the home record (the project folder's name and the
// folder around it) and the session record (the file name and the project folder) of
// the location authority. Writing them is the last edit of a build; it moves every
// later object, so the pool's link fields and segment fields are repaired with it.
// Every function returns new bytes; the caller's bytes are never changed.
namespace CPRProjectPath {

using Bytes = std::span<const std::byte>;

// The text of a path wire [start, end): u32 (end - start - 4), UTF-8 text, 00 EF BB BF.
// Throws CPRError "project path: invalid <label> wire string".
std::string readPathWireString(Bytes bytes, std::int64_t start, std::int64_t end, const std::string& label);

// Writes the output file's name and folder into the session record, then the folder's
// name and parent into the home record, the folders in the project's path form
// (CPRPathForm: "\tmp\Song\" in a project of a Windows base). Refuses a RIF2 container.
// Throws CPRError.
std::vector<std::byte> updateSessionPath(Bytes bytes, const std::filesystem::path& outputPath);
// The same over a project handed over: it is let go as soon as its first edit is made,
// so that a large project is not held three times over.
std::vector<std::byte> updateSessionPath(std::vector<std::byte>&& bytes, const std::filesystem::path& outputPath);
// Writes the home record for `folderPath`; unchanged bytes when it already names it.
std::vector<std::byte> updateProjectPath(Bytes bytes, const std::string& folderPath,
                                         const std::vector<std::int64_t>& extraSizeFields);

// True when the four wires name `outputPath` (file name, its folder with the separator
// of the project's path form, the folder's name, the folder's parent). Throws CPRError on a missing authority or a
// malformed wire.
bool readEmbeddedProjectPath(Bytes bytes, const std::filesystem::path& outputPath);
// The same over a project its caller has parsed, which is not parsed again.
bool readEmbeddedProjectPath(const CPRParsedFile& parsed, const std::filesystem::path& outputPath);

// The link fields inside the entries of the pool's one "Audio" root folder that must
// grow with an edit before the pool: each entry's "AudioCluster" body and its
// "AudioFile" body + 18, then its "AClusterSegment" body and the cluster body - 12.
std::vector<std::int64_t> poolLinkFieldPositions(Bytes bytes);

// The "AClusterSegment" objects of the "Audio" folder that declare their class inline:
// (body position, class-name position), sorted by body. Throws CPRError on a
// declaration that is not where the body says.
std::vector<std::pair<std::int64_t, std::int64_t>> inlineSegmentSelfPointerSlots(Bytes bytes);

}  // namespace CPRProjectPath
