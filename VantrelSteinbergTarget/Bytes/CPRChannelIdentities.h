#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Identities a mixer channel holds that must be its own within one project: the
// identity of each bus it owns (integer attributes "Bus UID") and the instance of each
// plug-in it carries (a 32-digit class identifier, a dash and the instance number, as
// in "IDString" and the quick-control paths naming the plug-in). A channel copied from a
// template holds the template's; these give it fresh ones, in place (lengths stay).
namespace CPRChannelIdentities {

// One integer attribute: where its 8-byte value lies, and the value.
struct CPRIntegerAt {
    std::int64_t value = 0;
    std::int64_t position = 0;
    friend bool operator==(const CPRIntegerAt&, const CPRIntegerAt&) = default;
};

// Every integer attribute named `name` (its name, 00, the type 00 01, the big-endian
// 64-bit value) in the bytes, in order.
std::vector<CPRIntegerAt> integerAttributes(std::span<const std::byte> bytes, std::string_view name);

// The largest "Bus UID" of the bytes, 0 without one.
std::int64_t maxBusUID(std::span<const std::byte> bytes);

// Each distinct "Bus UID" value of `channel` becomes the next after `maximum` (every
// place naming one value keeps naming one). Returns the new maximum.
std::int64_t renumberBusUIDs(std::vector<std::byte>& channel, std::int64_t maximum);

// The plug-in instance numbers in use, by class identifier.
std::map<std::string, std::set<std::int64_t>> pluginInstanceIds(std::span<const std::byte> bytes);

// The smallest number from 0 on that `used` does not hold.
std::int64_t lowestFreeInstance(const std::set<std::int64_t>& used);

// Each plug-in instance `channel` names takes the smallest number of its class that
// `inUse` does not hold, with as many digits as its own (so every place naming it
// changes in place), and is added to `inUse`. Returns the instances that keep the
// template's number because every number of that width is in use.
std::vector<std::string> renumberPluginInstances(std::vector<std::byte>& channel,
                                                 std::map<std::string, std::set<std::int64_t>>& inUse);

// A plug-in instance every number of whose width is in use takes the smallest number of
// its class not in use, of another width (Cubase counts on: "...-10"). `places` are where
// `channel` holds the instance as a whole length-prefixed text (u32 length counting a
// closing 00, the text, 00), each of `oldLength` bytes from its length word, to be
// replaced by `text` (the new length word and text) with the objects around it grown by
// the caller. No places: nothing is taken from `inUse`.
struct CPRWidenedInstance {
    std::vector<std::int64_t> places;
    std::int64_t oldLength = 0;
    std::vector<std::byte> text;
};
CPRWidenedInstance widenPluginInstance(std::span<const std::byte> channel, const std::string& instance,
                                       std::map<std::string, std::set<std::int64_t>>& inUse);

}  // namespace CPRChannelIdentities
