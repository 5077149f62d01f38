#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

// The session's folder nesting table (top-level 0x210c, block type 1): for every
// folder or routing folder with children, the folder's identity and its
// children's identities. A basic folder comes before its descendants, a routing
// folder after them. Tracks are named by the 8-byte identities of the layout
// plan, so the table is written before the tracks themselves.
namespace PTXFolderGraphWriter {

// Our reader, like Pro Tools sessions seen, takes at most this many folders.
inline constexpr std::size_t kMaximumFolders = 999;

struct Input {
    std::map<std::string, std::vector<std::string>> nesting;  // folder -> its children, in order
    std::vector<std::string> trackOrder;                     // the plan's track names, in order
    std::map<std::string, std::vector<std::byte>> identities;
    std::set<std::string> basicFolders;  // the folders of kind "folder"
};

// The folders in the order the table lists them.
std::vector<std::string> folderOrder(const Input& input);

// Rewrites the table and moves the registry's addresses behind it. Throws
// BuildFailure (an identity missing or not 8 bytes, more than 999 folders, a
// folder of 65536 children, no single table); the session is then unchanged.
void write(std::vector<std::byte>& session, const Input& input);

}  // namespace PTXFolderGraphWriter
