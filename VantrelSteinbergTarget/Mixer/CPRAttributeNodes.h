#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Where the attributes of an FAttributes tree lie in the bytes: each attribute's name,
// start (its name's length word), type word and end, and for containers (type 2,
// subtype 6) and item lists (type 2, subtype 5) their members with the same facts. The
// mixer writers find the values they change through these positions. Values are read
// with the FAttributes reader; every read that runs past the bytes throws CPRError
// naming the byte.
namespace CPRAttributeNodes {

struct CPRAttributeNode;

// One item of an item list: where its member count lies and its members.
struct CPRAttributeItem {
    std::int64_t countAt = 0;
    std::vector<CPRAttributeNode> members;
};

struct CPRAttributeNode {
    std::string name;
    std::int64_t start = 0;  // the name's length word
    std::int64_t typeAt = 0;  // the u16 type behind the name
    std::int64_t end = 0;
    std::uint16_t type = 0;
    std::uint16_t subtype = 0;  // for type 2
    std::vector<CPRAttributeNode> members;  // a container's members
    std::vector<CPRAttributeItem> items;    // an item list's items

    // The first member of that name, or none.
    const CPRAttributeNode* member(std::string_view memberName) const;
    // The 8 payload bytes of an integer or float attribute: its end minus 8.
    std::int64_t payload() const { return end - 8; }
    // A string attribute's wire: the length word behind the type.
    std::int64_t wire() const { return typeAt + 2; }
};

// The attribute at `position`.
CPRAttributeNode readNode(std::span<const std::byte> bytes, std::int64_t position);
// `count` attributes from `position` on.
std::vector<CPRAttributeNode> readNodes(std::span<const std::byte> bytes, std::int64_t position, std::int64_t count);
// The first of `nodes` named `name`, or none.
const CPRAttributeNode* find(const std::vector<CPRAttributeNode>& nodes, std::string_view name);

// Every node of the tree (members and items' members, depth first) whose name is `name`.
std::vector<const CPRAttributeNode*> collect(const std::vector<CPRAttributeNode>& nodes, std::string_view name);

// The attributes of a channel node (u16 1, the class name, 8 bytes, the u32 count, the
// attributes). Throws CPRError "channel node is not inline" when the u16 is not 1.
std::vector<CPRAttributeNode> channelNodeAttributes(std::span<const std::byte> bytes, std::int64_t node);
// The first of the channel node's attributes named `name`, its attributes read up to it
// only (an edit of one attribute need not read the sends and quick controls behind it);
// none when no attribute has the name. Throws CPRError as channelNodeAttributes.
std::optional<CPRAttributeNode> channelNodeAttribute(std::span<const std::byte> bytes, std::int64_t node,
                                                     std::string_view name);

}  // namespace CPRAttributeNodes
