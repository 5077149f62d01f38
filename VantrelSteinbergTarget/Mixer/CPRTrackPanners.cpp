#include "VantrelSteinbergTarget/Mixer/CPRTrackPanners.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>

namespace CPRTrackPanners {
namespace {

using Bytes = std::vector<std::byte>;

std::uint32_t countAt(const Bytes& bytes, std::int64_t at) {
    if (at < 0 || at + 4 > static_cast<std::int64_t>(bytes.size()))
        throw CPRError(CPRError::Kind::malformed, "attribute count at byte " + std::to_string(at) + " lies outside the bytes", at);
    return readUInt32BE(bytes, at);
}

// The members of a list attribute whose name lenstr ends at `nameEnd`: (name, start, end).
struct Member {
    std::string name;
    std::int64_t start = 0;
    std::int64_t end = 0;
};
std::vector<Member> members(const Bytes& bytes, std::int64_t nameEnd) {
    const std::span<const std::byte> all(bytes);
    std::vector<Member> result;
    const std::uint32_t count = countAt(bytes, nameEnd + 4);
    std::int64_t p = nameEnd + 8;
    for (std::uint32_t k = 0; k < count; ++k) {
        const auto name = FAttributes::readLenstr(all, p);
        const auto end = FAttributes::skipFAAttribute(all, p);
        result.push_back({name.value.text, p, end});
        p = end;
    }
    return result;
}

}  // namespace

std::int64_t locateAudioTrackInstance(const std::vector<std::byte>& brick,
                                      const std::vector<std::pair<std::int64_t, std::string>>& classReferences) {
    static constexpr std::string_view kName = "MAudioTrack";
    const auto n = static_cast<std::int64_t>(brick.size());
    // A declaration the walk below takes holds the name and its NUL 8 bytes behind its
    // start: a brick without them anywhere (every track but the first of a run, which
    // refers to the class) holds none, and its bytes are not walked declaration by
    // declaration (the walk stopped at each FF of its clips' values).
    static constexpr std::string_view kNamed{"MAudioTrack\0", 12};
    const std::span<const std::byte> named(reinterpret_cast<const std::byte*>(kNamed.data()), kNamed.size());
    const bool declares = findBytes(brick, named, 8, n) >= 0;
    for (std::int64_t i = 0; declares && i + 8 + 12 <= n; ++i) {
        // A declaration starts with FF, which is rare in a track's bytes: the next one is searched for at once.
        const auto* next = std::memchr(brick.data() + i, 0xFF, static_cast<std::size_t>(n - 20 - i + 1));
        if (!next) break;
        i = static_cast<const std::byte*>(next) - brick.data();
        const auto declaration = CPRObjectIndex::declarationAt(brick, i);
        if (!declaration) continue;
        if (CPRObjectIndex::declaredName(brick, *declaration) == kName && brick[i + 8 + kName.size()] == std::byte{0})
            return i + 26;
        i = declaration->nameEnd - 1;
    }
    for (const auto& [position, className] : classReferences)
        if (className == kName) return position + 8;
    throw CPRError(CPRError::Kind::malformed, "track block has no MAudioTrack instance");
}

std::pair<std::int64_t, std::int64_t> locatePannerAttribute(const std::vector<std::byte>& bytes, std::int64_t node) {
    if (node < 0 || node + 2 > static_cast<std::int64_t>(bytes.size()) || readUInt16BE(bytes, node) != 1)
        throw CPRError(CPRError::Kind::malformed, "channel node is not inline", node);
    const std::span<const std::byte> all(bytes);
    const std::int64_t countField = FAttributes::skipLenstr(all, node + 2) + 8;
    const std::uint32_t count = countAt(bytes, countField);
    std::int64_t p = countField + 4;
    for (std::uint32_t k = 0; k < count; ++k) {
        const bool panner = FAttributes::lenstrTextIs(all, p, "Panner");
        const auto end = FAttributes::skipFAAttribute(all, p);
        if (panner) return {p, end};
        p = end;
    }
    throw CPRError(CPRError::Kind::malformed, "channel node lacks a Panner attribute", node);
}

namespace {

// Where the panner's mode and state lie in the node: the 8 bytes of PannerType's "Value"
// and the state blob's bytes (at least 20).
struct PannerState {
    std::int64_t mode = 0;
    std::int64_t state = 0;
};
PannerState locatePannerState(const std::vector<std::byte>& bytes, std::int64_t node) {
    const auto [start, end] = locatePannerAttribute(bytes, node);
    (void)end;
    const std::span<const std::byte> all(bytes);
    const auto nameEnd = FAttributes::skipLenstr(all, start);
    std::optional<std::int64_t> value;
    std::optional<std::pair<std::int64_t, std::int64_t>> blob;  // start, length
    for (const auto& member : members(bytes, nameEnd)) {
        if (member.name == "PannerType") {
            for (const auto& inner : members(bytes, FAttributes::skipLenstr(all, member.start)))
                if (inner.name == "Value") value = inner.end - 8;
        } else if (member.name == "audioComponent") {
            const auto attribute = FAttributes::readFAAttribute(all, member.start);
            if (const auto* state = std::get_if<FABytes>(&attribute.value.value.value)) {
                const auto length = static_cast<std::int64_t>(state->bytes.size());
                blob = std::pair{member.end - length, length};
            }
        }
    }
    if (!value) throw CPRError(CPRError::Kind::malformed, "channel Panner lacks PannerType.Value", start);
    if (!blob || blob->second < 20) throw CPRError(CPRError::Kind::malformed, "channel Panner state blob too short", start);
    return {.mode = *value, .state = blob->first};
}

void checkPosition(double position) {
    if (!(position >= -100.0 && position <= 100.0))
        throw CPRError(CPRError::Kind::malformed, "stereo panner position " + std::to_string(position) + " lies outside -100...100");
}

void putMode(std::vector<std::byte>& bytes, std::int64_t at, std::uint64_t mode) {
    const auto word = bytesUInt64BE(mode);
    std::copy(word.begin(), word.end(), bytes.begin() + at);
}

// A position as the state holds it: a little-endian single of 0 (left) to 1 (right).
void putSingle(std::vector<std::byte>& bytes, std::int64_t at, float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<std::byte>((bits >> (8 * k)) & 0xFF);
}

float stateSingle(double position) { return static_cast<float>((position + 100.0) / 200.0); }

}  // namespace

void writeStereoPannerState(std::vector<std::byte>& bytes, std::int64_t node, double left, double right) {
    for (const double position : {left, right}) checkPosition(position);
    const auto at = locatePannerState(bytes, node);
    putMode(bytes, at.mode, 1);
    putSingle(bytes, at.state, stateSingle(left));
    putSingle(bytes, at.state + 4, stateSingle(right));
    std::fill(bytes.begin() + at.state + 8, bytes.begin() + at.state + 20, std::byte{0});
    bytes[at.state + 12] = std::byte{1};
}

void writeStereoBalanceState(std::vector<std::byte>& bytes, std::int64_t node, double position) {
    checkPosition(position);
    const auto at = locatePannerState(bytes, node);
    putMode(bytes, at.mode, 2);
    putSingle(bytes, at.state, stateSingle(position));
    putSingle(bytes, at.state + 4, 0.5F);
}

}  // namespace CPRTrackPanners
