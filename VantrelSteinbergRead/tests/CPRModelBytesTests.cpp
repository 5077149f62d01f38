/*
 * Compares the CPRModelBytes reads, which return an empty optional on failure, with the shared
 * reads, which throw. sharedRead turns the exception into an empty optional and bitsOf widens a
 * value's bits to 64, so results and failures can be compared directly. No expected values are
 * written down: the shared reads are the reference.
 */
#include "VantrelSteinbergRead/detail/CPRModelBytes.h"

#include "VantrelCore/Platform/ByteCursor.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace CPRModelBytes;

// The bits of the shared read at `offset`, or none where it fails: what the model's read
// there must give.
template <class Read>
std::optional<std::uint64_t> sharedRead(Read&& read) {
    // Only a ByteCursorError counts as an absent value; any other exception escapes and fails the
    // test.
    try {
        return read();
    } catch (const ByteCursorError&) {
        return std::nullopt;
    }
}

template <class Value>
std::optional<std::uint64_t> bitsOf(const std::optional<Value>& value) {
    if (!value) return std::nullopt;
    // Comparing bits lets a NaN formed by random bytes match itself, which comparing floats would
    // not.
    if constexpr (sizeof(Value) == 4) return std::bit_cast<std::uint32_t>(*value);
    else if constexpr (sizeof(Value) == 8) return std::bit_cast<std::uint64_t>(*value);
    else return static_cast<std::uint64_t>(*value);
}

TEST(CPRModelBytes, ReadsAreTheSharedReadsWhereTheyFitAndAbsentElsewhere) {
    // The fixed seed gives the same bytes on every run.
    std::mt19937 random(8081);
    const auto riff = CPRGeometry::init();
    const auto rif2 = CPRGeometry::rif2(0);
    // Lengths at and beside the read widths: an eight-byte read fits nowhere in 7 bytes, at 0 in
    // 8, and at 0 and 1 in 9.
    for (const std::size_t length : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 31u}) {
        std::vector<std::byte> data(length);
        for (auto& b : data) b = static_cast<std::byte>(random() & 0xFF);
        const std::span<const std::byte> bytes(data);
        // Starts below zero and runs past the end, so failing reads are compared on both sides.
        for (std::int64_t at = -10; at <= static_cast<std::int64_t>(length) + 10; ++at) {
            SCOPED_TRACE(std::to_string(length) + " bytes, position " + std::to_string(at));
            EXPECT_EQ(bitsOf(u16(bytes, at)), sharedRead([&] { return std::uint64_t{readUInt16BE(bytes, at)}; }));
            EXPECT_EQ(bitsOf(u32(bytes, at)), sharedRead([&] { return std::uint64_t{readUInt32BE(bytes, at)}; }));
            EXPECT_EQ(bitsOf(u64(bytes, at)), sharedRead([&] { return readUInt64BE(bytes, at); }));
            EXPECT_EQ(bitsOf(f32(bytes, at)),
                      sharedRead([&] { return std::uint64_t{std::bit_cast<std::uint32_t>(readFloat32BE(bytes, at))}; }));
            EXPECT_EQ(bitsOf(f64(bytes, at)), sharedRead([&] { return std::bit_cast<std::uint64_t>(readFloat64BE(bytes, at)); }));
            EXPECT_EQ(bitsOf(ownerSize(bytes, at, riff)),
                      sharedRead([&] { return static_cast<std::uint64_t>(readOwnerSize(bytes, at, riff)); }));
            EXPECT_EQ(bitsOf(ownerSize(bytes, at, rif2)),
                      sharedRead([&] { return static_cast<std::uint64_t>(readOwnerSize(bytes, at, rif2)); }));
        }
    }
}

}  // namespace
