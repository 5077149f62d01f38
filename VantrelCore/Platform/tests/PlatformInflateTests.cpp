/*
 * Checks that the raw DEFLATE decoder restores good streams byte for byte and refuses bad ones.
 * Small streams are written out as literals through bytes, while large ones come from deflateRaw,
 * which compresses with zlib, so the decoder is measured against an independent encoder. The same
 * data goes through two entry points: inflateRawDeflate answers a refusal with an empty optional,
 * inflateRawDeflateOrThrow with an InflateError whose message is checked.
 */
#include "VantrelCore/Platform/PlatformFileIO.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zlib.h>

namespace {

using ::testing::HasSubstr;
using Bytes = std::vector<std::byte>;

Bytes deflateRaw(const Bytes& input) {
    z_stream stream{};
    // -15: raw DEFLATE, as the embedded template data is stored.
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The bound holds for the settings just given to deflateInit2, so it must be asked for after
    // that call. With this much room a single deflate call with Z_FINISH reaches Z_STREAM_END, and
    // no loop is needed.
    Bytes output(deflateBound(&stream, input.size()));
    // zlib declares next_in without const by default, though deflate only reads from it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    output.resize(stream.total_out);
    deflateEnd(&stream);
    return output;
}

// A payload that compresses a thousand-fold, so the output must grow many times.
Bytes sessionLikePayload() {
    Bytes payload;
    // Three bytes a round give 600000 in all. The pattern repeats after 7 * 251 = 1757 rounds, or
    // 5271 bytes, well inside DEFLATE's 32 KiB window, so back-references can cover nearly
    // everything.
    for (int i = 0; i < 200000; ++i) {
        payload.push_back(std::byte{0x5A});
        payload.push_back(static_cast<std::byte>(i % 7));
        payload.push_back(static_cast<std::byte>(i % 251));
    }
    return payload;
}

Bytes bytes(std::initializer_list<int> values) {
    Bytes result;
    for (int v : values)
        result.push_back(static_cast<std::byte>(v));
    return result;
}

TEST(PlatformInflate, InflatesKnownRawStreams) {
    struct Case {
        const char* name;
        Bytes input;
        std::string want;
    };
    const Case cases[] = {
        {"fixed Huffman block with a back-reference",
         bytes({0xCB, 0x48, 0xCD, 0xC9, 0xC9, 0xD7, 0x51, 0xC8, 0x40, 0xA2, 0x00}), "hello, hello, hello"},
        {"stored block", bytes({0x01, 0x05, 0x00, 0xFA, 0xFF, 'h', 'e', 'l', 'l', 'o'}), "hello"},
        {"empty final block", bytes({0x03, 0x00}), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto inflated = PlatformFileIO::inflateRawDeflate(c.input);
        // Fatal on purpose: the next line dereferences the optional, which is undefined when it is
        // empty.
        ASSERT_TRUE(inflated.has_value());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(inflated->data()), inflated->size()), c.want);
    }
}

TEST(PlatformInflate, InflatesRawDeflateStreams) {
    const Bytes payload = sessionLikePayload();
    Bytes stream = deflateRaw(payload);
    // Guards the premise of the test: the 600000 bytes must shrink to fewer than 30000.
    ASSERT_LT(stream.size() * 20, payload.size());
    EXPECT_EQ(PlatformFileIO::inflateRawDeflate(stream), payload);

    // Bytes after the final block are not part of the stream.
    stream.push_back(std::byte{0xFF});
    EXPECT_EQ(PlatformFileIO::inflateRawDeflateOrThrow(stream), payload);

    // A valid stream of nothing is an empty result, not a failure.
    const auto empty = PlatformFileIO::inflateRawDeflate(deflateRaw({}));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

TEST(PlatformInflate, RefusesDataThatIsNotACompleteRawStream) {
    const Bytes stream = deflateRaw(sessionLikePayload());
    const Bytes truncated(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(stream.size() / 2));
    struct Case {
        const char* name;
        Bytes input;
        std::string wantInMessage;
    };
    // The truncated size depends on zlib's output, so its message is built at run time. The last
    // case leaves the offset and reason open.
    const Case cases[] = {
        {"empty input", {}, "Raw DEFLATE data is empty"},
        {"cut in half", truncated,
         "Raw DEFLATE data is truncated: the stream is unfinished after all " + std::to_string(truncated.size()) +
             " input bytes"},
        {"reserved block type", bytes({0x07, 0x00, 0x00}), "Raw DEFLATE data is corrupt at input byte 1: invalid block type"},
        {"zlib header read as raw data", bytes({0x78, 0x9C, 0x4B, 0x04, 0x00}), "Raw DEFLATE data is corrupt at input byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(PlatformFileIO::inflateRawDeflate(c.input).has_value());
        try {
            PlatformFileIO::inflateRawDeflateOrThrow(c.input);
            // FAIL returns from the test instead of throwing, so the catch below cannot swallow
            // it.
            FAIL() << "no error";
        } catch (const PlatformFileIO::InflateError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.wantInMessage));
        }
    }
}

TEST(PlatformInflate, OutputLimitStopsADecompressionBomb) {
    // The limit is a third of what this stream inflates to, so decoding must stop midway.
    const Bytes stream = deflateRaw(Bytes(3'000'000, std::byte{0}));
    try {
        PlatformFileIO::inflateRawDeflateOrThrow(stream, 1'000'000);
        FAIL() << "no error";
    } catch (const PlatformFileIO::InflateError& e) {
        EXPECT_THAT(e.what(), HasSubstr("inflates past the limit of 1000000 bytes at input byte"));
    }
}

}  // namespace
