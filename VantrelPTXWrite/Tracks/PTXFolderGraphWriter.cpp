/*
 * Replaces the folder nesting table of a session with one built from a map of folders to children.
 * Everything is checked and the new payload is complete before the old table is looked up, and the
 * session bytes are touched only once exactly one such table has been found. The new block goes to
 * the offset of the old one, and when its size differs the registry is told how far the bytes
 * behind it moved.
 */
#include "VantrelPTXWrite/Tracks/PTXFolderGraphWriter.h"

#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Registry/PTXRegistry.h"
#include "VantrelPTXWrite/Tracks/detail/TrackBytes.h"

#include <algorithm>

namespace PTXFolderGraphWriter {

namespace {

using namespace PTXTrackBytes::detail;

// Walks depth first; a basic folder is listed on the way down, any other on the way up. With basic
// A holding routing folder R, which holds basic B, the order is A, B, R. Names without children in
// the map are plain tracks and add nothing. The visited set ends cycles and lists a folder reached
// twice only once.
void appendFolderOrder(const std::string& name, const Input& input, std::set<std::string>& visited,
                       std::vector<std::string>& order) {
    const auto it = input.nesting.find(name);
    if (it == input.nesting.end() || !visited.insert(name).second) return;
    const bool basic = input.basicFolders.contains(name);
    if (basic) order.push_back(name);
    for (const auto& child : it->second) appendFolderOrder(child, input, visited, order);
    if (!basic) order.push_back(name);
}

// 17 bytes: five zeros, the u32 42 and the 8-byte identity. Folders and children use the same
// form.
void addRecord(Bytes& payload, const std::vector<std::byte>& identity) {
    addZeros(payload, 5);
    addRaw(payload, {0x2A, 0, 0, 0});
    addBytes(payload, identity);
}

}  // namespace

// Starting points are the folders in plan order, a repeated name counting once, and then those the
// plan does not name. A folder already reached through its parent is skipped when its own turn
// comes.
std::vector<std::string> folderOrder(const Input& input) {
    std::vector<std::string> ordered;
    for (const auto& name : input.trackOrder)
        if (input.nesting.contains(name) && std::find(ordered.begin(), ordered.end(), name) == ordered.end())
            ordered.push_back(name);
    for (const auto& [name, children] : input.nesting)  // a map: ascending names
        if (std::find(input.trackOrder.begin(), input.trackOrder.end(), name) == input.trackOrder.end()) ordered.push_back(name);
    std::set<std::string> visited;
    std::vector<std::string> order;
    for (const auto& name : ordered) appendFolderOrder(name, input, visited, order);
    return order;
}

void write(std::vector<std::byte>& session, const Input& input) {
    if (input.nesting.empty()) return;
    std::set<std::string> names;
    for (const auto& [folder, children] : input.nesting) {
        names.insert(folder);
        names.insert(children.begin(), children.end());
    }
    // Collects every bad name before throwing, so one message names them all. Children are checked
    // as well as folders, which is why the at() calls below cannot fail on an identity.
    std::string invalid;
    for (const auto& name : names) {  // a set: ascending names
        const auto it = input.identities.find(name);
        if (it == input.identities.end() || it->second.size() != 8) invalid += (invalid.empty() ? "" : ", ") + name;
    }
    if (!invalid.empty()) throw BuildFailure::message("RF nesting layout identities missing/invalid: " + invalid);
    if (input.nesting.size() > kMaximumFolders)
        throw BuildFailure::message("The session holds " + std::to_string(input.nesting.size()) +
                                    " folders with tracks in them; a Pro Tools session holds at most " +
                                    std::to_string(kMaximumFolders) + ".");

    Bytes payload;
    // The count matches the records that follow, since the walk lists each key of the map exactly
    // once. One folder with two children gives 4 + 17 + 4 + 34 = 59 payload bytes.
    ByteSink::appendU32le(payload, static_cast<std::uint32_t>(input.nesting.size()));
    for (const auto& folder : folderOrder(input)) {
        const auto& children = input.nesting.at(folder);
        // The child count is stored in 16 bits, so a larger one would be cut silently.
        if (children.size() > 0xFFFF)
            throw BuildFailure::message("Folder '" + folder + "' holds " + std::to_string(children.size()) +
                                        " tracks; a Pro Tools folder holds at most 65535.");
        addRecord(payload, input.identities.at(folder));
        ByteSink::appendU16le(payload, static_cast<std::uint16_t>(children.size()));
        addZeros(payload, 2);
        for (const auto& child : children) addRecord(payload, input.identities.at(child));
    }

    PTXStructureIndex index;
    try {
        index = PTXStructureIndex::build(session, PTXStructureIndex::rootOffset);
    } catch (const PTXStructureIndex::Fault& e) {
        throw BuildFailure::message(std::string("folder graph root structure: ") + e.what());
    }
    std::vector<PTXStructureIndex::Entry> owners;
    for (const auto& e : index.entries)
        if (e.contentType == PTXContentType::folderNesting && e.blockType == 1) owners.push_back(e);
    if (owners.size() != 1) throw BuildFailure::message("folder graph owner count " + std::to_string(owners.size()));
    // Refers to a copy of the index entry, so its offsets stay readable while the session bytes
    // are being replaced.
    const auto& old = owners.front();

    const auto block = PTXBlocks::block(old.contentType, old.blockType, payload);
    const auto oldSize = old.size;
    // The size field also covers the two content type bytes, so a payload of 59 gives 61.
    const auto newSize = static_cast<std::int64_t>(payload.size()) + 2;
    session.erase(session.begin() + old.offset, session.begin() + old.end);
    session.insert(session.begin() + old.offset, block.begin(), block.end());
    if (newSize != oldSize) {
        // The difference is signed: a shorter table moves the addresses back.
        const PTXRegistry::Insertion moved[] = {{old.end - 1, newSize - oldSize}};
        PTXRegistry::applyInsertions(session, moved);
    }
}

}  // namespace PTXFolderGraphWriter
