#pragma once

#include "VantrelSteinbergRead/CPRAudioEventModel.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A media name found in an object body, with the directory name that follows it.
struct CPRPathCandidate {
    std::int64_t nameStart = 0;       // the media name's wire
    std::int64_t directoryStart = -1;  // the directory name's wire; -1 when none
    std::string path;                  // directory + name, or the name alone
    friend bool operator==(const CPRPathCandidate&, const CPRPathCandidate&) = default;
};

struct CPRNameWire {
    std::int64_t start = 0;  // the u32 length
    std::string name;
    friend bool operator==(const CPRNameWire&, const CPRNameWire&) = default;
};

// Names and media paths stored as name wires (u32 n, n - 4 bytes of UTF-8, 00 EF BB BF),
// and the descriptors of "AudioFile" objects. None of these fails.
namespace CPRNameWires {

// The last start of `pattern` in [max(from, 0), min(to, size)); -1 when none.
std::int64_t lastOccurrence(std::span<const std::byte> bytes, std::string_view pattern, std::int64_t from, std::int64_t to);

// The name wire whose terminator starts at `end` (1..1020 bytes of valid UTF-8 without
// control characters), not starting below `lowerBound`.
std::optional<CPRNameWire> findNameWireEndingAt(std::span<const std::byte> bytes, std::int64_t end, std::int64_t lowerBound);
// The same, trying every start: the plain search the one above is checked against.
std::optional<CPRNameWire> findNameWireEndingAtPlain(std::span<const std::byte> bytes, std::int64_t end,
                                                     std::int64_t lowerBound);

// Whether a scalar of the text is below 32 or is 127.
bool containsControlCharacter(std::string_view text);

// Media names in [from, to) with the directory among the next five names.
std::vector<CPRPathCandidate> pathCandidates(std::span<const std::byte> bytes, std::int64_t from, std::int64_t to);
// The same from a list of every name and the plain search for each: the form the one
// above is checked against.
std::vector<CPRPathCandidate> pathCandidatesPlain(std::span<const std::byte> bytes, std::int64_t from, std::int64_t to);

// The descriptor of the "AudioFile" body [F, F + Z); none for a body under 18 bytes.
std::optional<CPRAudioFileModel> readAudioFileDescriptor(std::span<const std::byte> bytes, std::int64_t F, std::int64_t Z,
                                                         const CPRGeometry& geometry);

// Paths grouped by their last component, each group in the order given.
std::map<std::string, std::vector<std::string>> groupPathsByLastComponent(const std::vector<std::string>& paths);

}  // namespace CPRNameWires
