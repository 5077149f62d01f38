#include "VantrelPTXRead/Format/detail/PTXBytes.h"

#include "VantrelCore/Platform/ByteCursor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace bytes = detail::PTXBytes;

// What a read answers: its value as bytes, or the message it threw.
template <class F>
std::string outcome(F&& read) {
    try {
        const auto value = read();
        std::string text(sizeof(value), '\0');
        std::memcpy(text.data(), &value, sizeof(value));
        return "value " + text;
    } catch (const ByteCursorError& error) {
        return std::string("error ") + error.what() + " at " + std::to_string(error.offset);
    }
}

// The reads inside the buffer skip the cursor; at every offset, in and around a
// buffer of seeded bytes, each says what the cursor's own read says, value or
// error (with its field name and offset).
TEST(PTXBytes, EveryReadSaysWhatTheCursorSays) {
    std::mt19937 random(11);
    std::vector<std::byte> data(37);
    for (auto& b : data) b = std::byte{static_cast<std::uint8_t>(random())};
    const std::span<const std::byte> all(data);
    const auto length = static_cast<std::int64_t>(data.size());
    for (std::int64_t at = -3; at <= length + 3; ++at) {
        SCOPED_TRACE(at);
        const auto cursor = [&] { return bytes::cursorAt(all, at, "field"); };
        EXPECT_EQ(outcome([&] { return bytes::u8(all, at, "field"); }), outcome([&] { return cursor().u8("field"); }));
        EXPECT_EQ(outcome([&] { return bytes::u16(all, at, "field"); }), outcome([&] { return cursor().u16le("field"); }));
        EXPECT_EQ(outcome([&] { return bytes::u32(all, at, "field"); }), outcome([&] { return cursor().u32le("field"); }));
        EXPECT_EQ(outcome([&] { return bytes::i32(all, at, "field"); }), outcome([&] { return cursor().i32le("field"); }));
        EXPECT_EQ(outcome([&] { return bytes::i64(all, at, "field"); }), outcome([&] { return cursor().i64le("field"); }));
        EXPECT_EQ(outcome([&] { return bytes::f64(all, at, "field"); }), outcome([&] { return cursor().f64le("field"); }));
        for (std::int64_t count = -1; count <= length + 1; ++count) {
            const auto fast = outcome([&] {
                const auto got = bytes::take(all, at, count, "field");
                return std::make_pair(got.data(), got.size());
            });
            const auto plain = outcome([&] {
                auto c = cursor();
                const auto got = c.take(count < 0 ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(count), "field");
                return std::make_pair(got.data(), got.size());
            });
            ASSERT_EQ(fast, plain) << "take of " << count;
        }
    }
}

}  // namespace
