#pragma once

#include <cstdint>
#include <string_view>

// The names of a folder compared as a file system that ignores case compares
// them: ASCII capitals as their small letters, every other byte as it is (such
// a file system may fold or normalize other characters; a name with any is
// opened rather than settled by a listing). A large session's folder holds
// tens of thousands of names, each hashed and compared once a question.
namespace MediaNameFolding {

// The hash of the name with its ASCII capitals lower-cased, with its length,
// mixed so that its low bits depend on every byte: names differing only in
// ASCII case hash alike.
std::uint32_t foldedHash(std::string_view name);
// True when the names have the same length and the same bytes once ASCII
// capitals are lower-cased.
bool equalIgnoringCase(std::string_view a, std::string_view b);
// True when every byte of the name is ASCII (below 0x80), the names a listing settles.
bool isASCII(std::string_view name);

}  // namespace MediaNameFolding
