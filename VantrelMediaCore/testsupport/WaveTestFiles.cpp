/*
 * Builds WAV and AIFF files in memory for tests, and reads such files back far enough to compare
 * them. Body builders return raw bytes, chunk wraps a body in its header, and container joins
 * chunks into a file; pcmWave does all three steps for plain PCM. In the other direction chunksOf
 * walks the little-endian chunk list, and the lookup helpers rely on it. Disk access goes through
 * writeFile and readFile, usually inside a TemporaryFolder that deletes itself.
 */
#include "VantrelMediaCore/testsupport/WaveTestFiles.h"

#include "VantrelCore/Platform/ByteSink.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace WaveTestFiles {

Bytes ascii(std::string_view text) {
    ByteSink out;
    out.text(text, "text");
    return out.take();
}

namespace {
Bytes be16(std::uint16_t value) {
    ByteSink out;
    out.u16be(value, "value");
    return out.take();
}
Bytes be32(std::uint32_t value) {
    ByteSink out;
    out.u32be(value, "value");
    return out.take();
}
}  // namespace

Bytes le16(std::uint16_t value) {
    ByteSink out;
    out.u16le(value, "value");
    return out.take();
}
Bytes le32(std::uint32_t value) {
    ByteSink out;
    out.u32le(value, "value");
    return out.take();
}
Bytes le64(std::uint64_t value) {
    ByteSink out;
    out.u64le(value, "value");
    return out.take();
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

Bytes chunk(std::string_view id, const Bytes& body, bool bigEndianSize) {
    ByteSink out;
    out.text(id, "chunk id");
    // The size field is reserved first and filled in once the body is written. It is patched with
    // the body's own length, so the pad byte stays uncounted: a 5-byte body gives a size of 5 and
    // a chunk of 14 bytes.
    const auto size = out.reserve(bigEndianSize ? ByteSink::Int::u32be : ByteSink::Int::u32le, "chunk size");
    out.bytes(body, "chunk body");
    out.patch(size, body.size());
    out.alignTo(2, "pad byte");
    return out.take();
}

Bytes container(std::string_view magic, std::string_view formType, const std::vector<Bytes>& chunks) {
    Bytes body = ascii(formType);
    for (const auto& c : chunks) {
        body.insert(body.end(), c.begin(), c.end());
    }
    const bool form = magic == "FORM";
    const bool sixtyFour = magic == "RF64" || magic == "BW64";
    // RF64 and BW64 files carry 0xFFFFFFFF here because their real 64-bit size is held in the ds64
    // chunk. Otherwise the size covers the form type and the chunks, but not the 8 bytes before
    // them.
    const auto size = sixtyFour ? 0xFFFF'FFFFU : static_cast<std::uint32_t>(body.size());
    // FORM switches only this size field to big-endian. The chunks arrive finished, so for AIFF
    // they must have been built with bigEndianSize set.
    return concat({ascii(magic), form ? be32(size) : le32(size), body});
}

Bytes fmtBody(std::uint16_t formatTag, std::uint16_t channels, std::uint32_t sampleRate, std::uint16_t bits) {
    // Bytes per frame over all channels: 2 channels of 24 bits give 6, and at 48,000 Hz the byte
    // rate becomes 288,000.
    const auto blockAlign = static_cast<std::uint16_t>(channels * (bits / 8));
    return concat({le16(formatTag), le16(channels), le32(sampleRate), le32(sampleRate * blockAlign),
                   le16(blockAlign), le16(bits)});
}

Bytes fmtExtensibleBody(std::uint16_t channels, std::uint32_t sampleRate, std::uint16_t bits,
                        std::uint32_t channelMask, std::uint16_t subFormat) {
    auto body = fmtBody(0xFFFE, channels, sampleRate, bits);
    const Bytes guidTail = {std::byte{0x00}, std::byte{0x00}, std::byte{0x00}, std::byte{0x00},
                            std::byte{0x10}, std::byte{0x00}, std::byte{0x80}, std::byte{0x00},
                            std::byte{0x00}, std::byte{0xAA}, std::byte{0x00}, std::byte{0x38},
                            std::byte{0x9B}, std::byte{0x71}};
    // The 22 counts what follows it: 2 bytes of valid bits, 4 of channel mask and a 16-byte GUID
    // made of the sub-format and the 14-byte tail. With the 16 basic bytes and the count itself
    // the body is 40 bytes long.
    return concat({body, le16(22), le16(bits), le32(channelMask), le16(subFormat), guidTail});
}

Bytes bextBody(std::uint64_t timeReference, const Bytes& umidField, std::size_t size) {
    Bytes body(std::max<std::size_t>(size, 0), std::byte{0});
    const auto tr = le64(timeReference);
    // The bounds checks let a test ask for a body that is too short. With a size of 342, just the
    // first four bytes of the time reference are stored and the later fields are left out.
    for (std::size_t i = 0; i < 8 && 338 + i < body.size(); ++i) {
        body[338 + i] = tr[i];
    }
    // The version is a 16-bit little-endian field at 346, so it is written when both of its bytes
    // fit. The UMID starts right behind it at 348.
    if (body.size() >= 348) {
        body[346] = std::byte{1};
    }
    for (std::size_t i = 0; i < umidField.size() && 348 + i < body.size(); ++i) {
        body[348 + i] = umidField[i];
    }
    return body;
}

Bytes basicUMID(const Bytes& material) {
    constexpr std::uint8_t kHead[16] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05,
                                        0x01, 0x01, 0x0F, 0x10, 0x13, 0x00, 0x00, 0x07};
    Bytes umid(32, std::byte{0});
    for (std::size_t i = 0; i < 16; ++i) {
        umid[i] = std::byte{kHead[i]};
    }
    // Shorter material leaves zeros at the end of the 32 bytes, and anything beyond 16 bytes is
    // dropped.
    for (std::size_t i = 0; i < material.size() && i < 16; ++i) {
        umid[16 + i] = material[i];
    }
    return umid;
}

Bytes ds64Body(std::uint64_t riffSize, std::uint64_t dataSize, std::uint64_t sampleCount) {
    // The last field is the number of table entries. With none the body is 28 bytes: three 64-bit
    // values and this 32-bit zero.
    return concat({le64(riffSize), le64(dataSize), le64(sampleCount), le32(0)});
}

Bytes commBody(std::uint16_t channels, std::uint32_t frames, std::uint16_t bits, double sampleRate) {
    Bytes rate(10, std::byte{0});
    // Zero keeps its ten zero bytes, because the formula below would give it a non-zero exponent.
    if (sampleRate != 0) {
        int exponent = 0;
        // AIFF stores the rate as an 80-bit extended float with an explicit leading bit. For
        // 44,100 the fraction is about 0.673 and the exponent 16, so the biased exponent is 16 - 1
        // + 16383 = 16398 (0x400E) and the mantissa starts with 0xAC44. Scaling by 2^64 puts the
        // mantissa's top bit in place and still fits 64 bits.
        const double fraction = std::frexp(std::fabs(sampleRate), &exponent);  // [0.5, 1)
        const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
        const auto biased = static_cast<std::uint16_t>((exponent - 1 + 16383) | (sampleRate < 0 ? 0x8000 : 0));
        ByteSink extended;
        extended.u16be(biased, "sign and exponent");
        extended.u64be(mantissa, "mantissa");
        rate = extended.take();
    }
    return concat({be16(channels), be32(frames), be16(bits), rate});
}

// Samples are a flat, interleaved list in file order, and their count is not checked against the
// channels. The extra chunks go between fmt and data, for readers that stop at the audio.
Bytes pcmWave(std::uint16_t channels, std::uint32_t sampleRate, std::uint16_t bits,
              const std::vector<std::int32_t>& samples, const std::vector<Bytes>& extraChunksBeforeData) {
    ByteSink data;
    const std::size_t width = bits / 8;
    for (const auto sample : samples) {
        auto value = static_cast<std::uint32_t>(sample);
        if (bits == 8) {
            value = static_cast<std::uint32_t>(sample + 128);  // 8-bit WAV data is unsigned
        }
        if (width == 1) {
            data.u8(static_cast<std::uint8_t>(value), "sample");
        } else if (width == 2) {
            data.u16le(static_cast<std::uint16_t>(value), "sample");
        } else if (width == 3) {
            // Keeps the low three bytes: -2 is 0xFFFFFFFE as a 32-bit value and becomes 0xFFFFFE.
            data.u24le(value & 0xFF'FFFF, "sample");
        } else if (width >= 4) {
            data.u32le(value, "sample");
            data.zeros(width - 4, "sample");
        }
    }
    std::vector<Bytes> chunks = {chunk("fmt ", fmtBody(1, channels, sampleRate, bits))};
    chunks.insert(chunks.end(), extraChunksBeforeData.begin(), extraChunksBeforeData.end());
    chunks.push_back(chunk("data", data.take()));
    return container("RIFF", "WAVE", chunks);
}

// Reverses the sample coding of pcmWave. The depth must lie between 8 and 32 bits, since it sets
// both the loop step and the shift count. Bytes at the end that do not fill a sample are ignored.
std::vector<std::int32_t> samplesOf(const Bytes& bytes, std::uint16_t bits) {
    std::vector<std::int32_t> out;
    const std::size_t width = bits / 8;
    for (std::size_t at = 0; at + width <= bytes.size(); at += width) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            value |= std::to_integer<std::uint32_t>(bytes[at + i]) << (8 * i);
        }
        if (bits == 8) {
            out.push_back(static_cast<std::int32_t>(value) - 128);
            continue;
        }
        const unsigned shift = 32 - bits;
        // Moves the sample's sign bit to bit 31 and lets the signed right shift copy it back down.
        // For 24 bits, 0xFFFFFE becomes 0xFFFFFE00 and then -2.
        out.push_back(static_cast<std::int32_t>(value << shift) >> shift);
    }
    return out;
}

std::vector<ChunkEntry> chunksOf(const Bytes& file) {
    std::vector<ChunkEntry> chunks;
    // Skips the magic, the size and the form type, 4 bytes each.
    std::size_t offset = 12;
    while (offset + 8 <= file.size()) {
        ChunkEntry entry;
        for (std::size_t i = 0; i < 4; ++i) {
            entry.id.push_back(static_cast<char>(file[offset + i]));
        }
        for (std::size_t i = 0; i < 4; ++i) {
            entry.size |= std::to_integer<std::uint32_t>(file[offset + 4 + i]) << (8 * i);
        }
        entry.offset = offset;
        chunks.push_back(entry);
        // This value means that the real size is kept elsewhere, so the next header cannot be
        // located. The chunk itself is still listed.
        if (entry.size == 0xFFFF'FFFFU) {
            break;
        }
        // Steps over the header, the body and the pad byte of an odd body: a chunk at 12 with size
        // 5 is followed by one at 26. A size that runs past the end of the file ends the loop.
        offset += 8 + entry.size + (entry.size % 2);
    }
    return chunks;
}

std::vector<std::string> chunkIds(const Bytes& file) {
    std::vector<std::string> ids;
    for (const auto& chunk : chunksOf(file)) {
        ids.push_back(chunk.id);
    }
    return ids;
}

std::optional<Bytes> chunkBody(const Bytes& file, std::string_view id) {
    for (const auto& chunk : chunksOf(file)) {
        if (chunk.id == id) {
            const auto start = chunk.offset + 8;
            // Limits the body to what the file holds, so a cut-off chunk, or one of size
            // 0xFFFFFFFF, returns the bytes up to the end of the file. The start is in range
            // because chunksOf lists a chunk only when its 8-byte header fits.
            const auto end = std::min<std::size_t>(start + chunk.size, file.size());
            return Bytes(file.begin() + static_cast<std::ptrdiff_t>(start), file.begin() + static_cast<std::ptrdiff_t>(end));
        }
    }
    return std::nullopt;
}

std::string textOf(const Bytes& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void writeFile(const std::filesystem::path& file, const Bytes& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("test fixture: cannot write " + file.string());
    }
}

Bytes readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("test fixture: cannot read " + file.string());
    }
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Bytes out(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        out[i] = static_cast<std::byte>(raw[i]);
    }
    return out;
}

// Takes the bytes by value, so the caller's copy keeps its old field and one good file can serve
// for several damaged variants.
Bytes withLE32At(Bytes bytes, std::size_t offset, std::uint32_t value) {
    ByteSink out(std::move(bytes), {});
    out.overwrite(offset, ByteSink::Int::u32le, value, "field");
    return out.take();
}

TemporaryFolder::TemporaryFolder() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = std::filesystem::temp_directory_path() /
                         ("vantrel-media-test-" + std::to_string(random()) + std::to_string(random()));
        // create_directory returns false when the folder already exists, so true means that this
        // object made it. The destructor deletes the whole tree, which makes that ownership
        // essential.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("test fixture: cannot create a temporary folder");
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing, as an exception leaving a
    // destructor would end the test program.
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TemporaryFolder::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no fixed order, so the names are sorted to let tests compare them
    // with a literal list. Subfolders are named but not entered.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace WaveTestFiles
