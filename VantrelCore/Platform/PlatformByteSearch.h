#pragma once

#include <cstddef>
#include <optional>
#include <span>

// Finding byte patterns in buffers (the binary session readers search their
// blocks for markers and names).
namespace PlatformByteSearch {

// Returns the offset of the first occurrence of `pattern` in `haystack`, or
// nothing. An empty pattern matches at offset 0; overlapping matches are found
// from the left ("AA" in "AAA" is at 0).
std::optional<std::size_t> firstOccurrence(std::span<const std::byte> haystack, std::span<const std::byte> pattern);

// True when none of the eight bytes at `bytes` is below 0x20, at or above 0x80, a
// quote or a backslash: the bytes a JSON string holds as they are, tested a word at a
// time (the JSON readers and writers skip plain runs of a string with it).
bool eightPlainJSONStringBytes(const char* bytes);

}  // namespace PlatformByteSearch
