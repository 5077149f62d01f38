#pragma once

#include "VantrelPTXWrite/Blocks/PTXRandomSource.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// How a Pro Tools session names files: a volume, a four-byte volume identifier
// and the folders that lead to the file. Paths are split at "/"; a volume is the
// boot volume or one mounted under "/Volumes", or the drive of a Windows path
// ("C:\", as Pro Tools on Windows stores it), whose folders are split at "\" too.
namespace PTXPathDecomposition {

// The boot volume's name as the session stores it; "Macintosh HD" where the
// platform reports none (always, on the platforms this engine runs on).
std::string bootVolumeName();

struct VolumePath {
    std::string volume;
    std::vector<std::string> components;  // below the volume; the file's name last
    friend bool operator==(const VolumePath&, const VolumePath&) = default;
};

// Whether the path is one of a Windows session: a drive letter and a colon, alone or
// followed by a separator ("C:", "C:\Audio", "d:/Takes").
bool isDrivePath(std::string_view path);

// The volume and the components below it of an absolute path.
VolumePath volumeName(std::string_view path);

// The volume-first component list the path writers store.
std::vector<std::string> recordComponents(std::string_view path);

// FA 30 B2 E5 for "Macintosh HD"; else the 32-bit FNV-1a hash of the name's
// UTF-8 bytes, little-endian.
std::array<std::byte, 4> volumeIdentifier(std::string_view volume);

}  // namespace PTXPathDecomposition

// Writes paths into the session: the session's own path block (0x2067) and the
// path records inside track containers (in 0x200B blocks).
namespace PTXSelfPathWriter {

// The payload of a session path block for volume-first components (at least
// two), with two fresh eight-byte identifiers from the random source, closed by
// `closing` (the bytes after the last identifier) or, when that is empty, by a
// zero word and 19 flag bytes.
std::vector<std::byte> sessionPathPayload(const std::vector<std::string>& components, PTXRandomSource& random,
                                          std::span<const std::byte> closing = {});

// The bytes of a session path block (header included) after its last path
// record's identifier; empty when it holds no such record or they are not 4 to 64 bytes.
std::vector<std::byte> sessionPathClosing(std::span<const std::byte> block);

// Replaces the top-level session path block with one for `path` and shifts the
// registry's addresses by the change in length. Leaves the buffer as it is when
// it has no path block or the path has fewer than two components.
void writeSessionPath(std::vector<std::byte>& buffer, std::string_view path, PTXRandomSource& random);

// Rewrites, in place, the path records of a track container that name the boot
// volume or "Macintosh HD" with the folders of `path`; a record whose block has
// no room for the new names keeps its old ones. Lengths never change.
void writePathRecords(std::vector<std::byte>& buffer, std::string_view path);

}  // namespace PTXSelfPathWriter
