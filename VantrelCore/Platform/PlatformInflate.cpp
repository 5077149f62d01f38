/*
 * Inflates raw DEFLATE data from memory with zlib into a buffer that grows as needed. The throwing
 * function does all the work in one loop, which refills input, makes room for output, calls
 * inflate and then judges its result; the optional-returning one wraps it and turns InflateError
 * into nothing. The zlib state belongs to a guard object, so each way out of the loop releases it.
 */
#include "VantrelCore/Platform/PlatformFileIO.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>

namespace PlatformFileIO {
namespace {

struct InflateStream {
    z_stream stream{};
    InflateStream() {
        // Negative window bits: raw DEFLATE, no zlib header, no checksum.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            throw std::bad_alloc();
    }
    // A copy would share the zlib state, and both destructors would then free it.
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;
    ~InflateStream() { inflateEnd(&stream); }
};

std::string corruptMessage(const z_stream& stream) {
    // zlib does not set a message in each case, hence the fallback text.
    return "Raw DEFLATE data is corrupt at input byte " + std::to_string(stream.total_in) + ": " +
           (stream.msg != nullptr ? stream.msg : "invalid data");
}

}  // namespace

std::vector<std::byte> inflateRawDeflateOrThrow(std::span<const std::byte> data, std::size_t maxOutputBytes) {
    if (data.empty())
        throw InflateError("Raw DEFLATE data is empty");
    InflateStream inflater;
    z_stream& stream = inflater.stream;
    std::vector<std::byte> output;
    std::size_t inputUsed = 0;
    std::size_t outputUsed = 0;
    for (;;) {
        // zlib counts in 32-bit units; feed and drain in pieces.
        if (stream.avail_in == 0 && inputUsed < data.size()) {
            const std::size_t piece = std::min<std::size_t>(data.size() - inputUsed, UINT_MAX);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(data.data() + inputUsed));
            stream.avail_in = static_cast<uInt>(piece);
            inputUsed += piece;
        }
        if (outputUsed == output.size()) {
            if (outputUsed >= maxOutputBytes)
                throw InflateError("Raw DEFLATE data inflates past the limit of " + std::to_string(maxOutputBytes) +
                                   " bytes at input byte " + std::to_string(stream.total_in));
            // The buffer starts at four times the input plus 1024 bytes and then at least doubles:
            // 100 input bytes give 1424, then 2848, capped by the limit. The added 1024 gives tiny
            // inputs a useful start.
            const std::size_t grown = std::max<std::size_t>(output.size() * 2, data.size() * 4 + 1024);
            output.resize(std::min(grown, maxOutputBytes));
        }
        const std::size_t room = std::min<std::size_t>(output.size() - outputUsed, UINT_MAX);
        stream.next_out = reinterpret_cast<Bytef*>(output.data() + outputUsed);
        stream.avail_out = static_cast<uInt>(room);
        const int result = inflate(&stream, Z_NO_FLUSH);
        // `room` less what zlib left free is what this call produced: 1424 offered and 424 left
        // means 1000 new bytes.
        outputUsed += room - stream.avail_out;
        if (result == Z_STREAM_END) {
            // Cuts off the unused tail, since the buffer is usually larger than the data.
            output.resize(outputUsed);
            return output;
        }
        if (result == Z_DATA_ERROR || result == Z_NEED_DICT)
            throw InflateError(corruptMessage(stream));
        if (result == Z_MEM_ERROR)
            throw std::bad_alloc();
        // Z_OK or Z_BUF_ERROR: no progress is possible only when all input is spent.
        if (stream.avail_in == 0 && inputUsed == data.size() && stream.avail_out != 0)
            throw InflateError("Raw DEFLATE data is truncated: the stream is unfinished after all " +
                               std::to_string(data.size()) + " input bytes");
    }
}

std::optional<std::vector<std::byte>> inflateRawDeflate(std::span<const std::byte> data) {
    try {
        // No limit is passed, so the default applies. Only InflateError becomes nothing;
        // std::bad_alloc still reaches the caller.
        return inflateRawDeflateOrThrow(data);
    } catch (const InflateError&) {
        return std::nullopt;
    }
}

}  // namespace PlatformFileIO
