/*
 * Runs three fixed checks against the production codec, path and inflation code, each comparing a
 * result with constants or with its own earlier output. The first mismatch throws, so evidence
 * exists only when all three have passed. The document text of the round trip is carried into the
 * evidence; the checks share no state with each other.
 */
#include "VantrelCore/Codec/PortableCoreRuntimeChecks.h"

#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelCore/Codec/QRBSerialization.h"

#include <array>
#include <string>
#include <string_view>

namespace PortableCoreRuntimeChecks {
namespace {

using Code = RuntimeCheckError::Code;

// The switch has no default, so a compiler that warns about unhandled enumerators can point at a
// newly added code. The last return serves values outside the enumeration.
const char* describe(Code code) {
    switch (code) {
    case Code::fixedPointMismatch: return "production QRB encode/decode fixed-point check failed";
    case Code::pathIdentityMismatch: return "portable media path identity normalization failed";
    case Code::inflateVectorMismatch: return "production raw-DEFLATE known-vector check failed";
    }
    return "runtime check failed";
}

constexpr std::string_view kAudioFolder = "C:\\VantrelAudio";

// The sample rate and bit depth set here are repeated as literals in checkFixedPoint, so change
// both places together.
QRBSession testSession() {
    QRBSession session;
    session.sampleRate = 48'000;
    session.bitDepth = 24;
    session.frameRate = QRBFrameRate{.num = 25, .den = 1, .drop = false};
    session.setPanDepthDB(-3.0);
    session.tempoMap = {QRBTempoPoint{.tick = 0, .bpm = 120.0, .linear = false}};
    session.meterMap = {QRBMeterPoint{.tick = 0, .bar = 1, .num = 4, .denom = 4}};
    return session;
}

std::string checkFixedPoint() {
    const std::string first = QRBSerialization::encode(testSession(), std::string(kAudioFolder), true);
    const QRBSerialization::QRBDocument decoded = QRBSerialization::decode(std::string_view(first));
    const std::string second = QRBSerialization::encode(decoded.session, decoded.audioDir, true);
    // Equal texts alone would also result if encoder and decoder lost the same field, so three
    // decoded values are compared with their literals too.
    if (second != first || decoded.session.sampleRate != 48'000 || decoded.session.bitDepth != 24 ||
        decoded.audioDir != kAudioFolder) {
        throw RuntimeCheckError(Code::fixedPointMismatch);
    }
    return first;
}

void checkPathIdentities() {
    struct Vector {
        std::string_view input;
        std::string_view identity;
    };
    // Separators become forward slashes, "." and empty components vanish, and ".." removes the
    // component before it. A leading ".." has nothing to remove and stays.
    constexpr std::array<Vector, 6> kVectors{{
        {"/Volumes/Audio/./Dialog/../FX/take.wav", "/Volumes/Audio/FX/take.wav"},
        {"C:\\Audio\\.\\Dialog\\..\\FX\\take.wav", "C:/Audio/FX/take.wav"},
        {"C:/Audio//FX/take.wav", "C:/Audio/FX/take.wav"},
        {"\\\\server\\share\\Audio\\..\\FX\\take.wav", "//server/share/FX/take.wav"},
        {"C:Audio\\..\\FX\\take.wav", "C:FX/take.wav"},  // a bare drive stays drive-relative
        {"..\\Audio\\.\\take.wav", "../Audio/take.wav"},
    }};
    for (const Vector& vector : kVectors) {
        if (PortableFilePath::normalize(vector.input) != vector.identity) {
            throw RuntimeCheckError(Code::pathIdentityMismatch);
        }
    }
}

std::size_t checkInflation() {
    // Raw DEFLATE (no zlib header) of the text below.
    constexpr std::array<unsigned char, 22> kCompressed{0x0B, 0x4B, 0xCC, 0x2B, 0x29, 0x4A, 0xCD, 0x51, 0x08, 0xCF, 0xCC,
                                                        0x4B, 0xC9, 0x2F, 0x2F, 0x56, 0xA8, 0x30, 0x33, 0xE1, 0x02, 0x00};
    constexpr std::string_view kText = "Vantrel Windows x64\n";
    const auto inflated = PlatformFileIO::inflateRawDeflate(std::as_bytes(std::span(kCompressed)));
    // The test for a result comes first because the view dereferences it; no result and wrong text
    // raise the same error.
    if (!inflated || std::string_view(reinterpret_cast<const char*>(inflated->data()), inflated->size()) != kText) {
        throw RuntimeCheckError(Code::inflateVectorMismatch);
    }
    // Equals the inflated size, as the comparison has passed: 20 bytes.
    return kText.size();
}

}  // namespace

RuntimeCheckError::RuntimeCheckError(Code code) : VantrelError(describe(code)), code(code) {}

Evidence run() {
    const std::string document = checkFixedPoint();
    checkPathIdentities();
    const std::size_t inflatedSize = checkInflation();
    // The bytes are copied into the evidence, which therefore outlives the local document.
    const auto* bytes = reinterpret_cast<const std::byte*>(document.data());
    return Evidence{
        .checksPassed = 3,
        .documentByteCount = static_cast<std::int64_t>(document.size()),
        .documentBytes = std::vector<std::byte>(bytes, bytes + document.size()),
        .inflatedByteCount = static_cast<std::int64_t>(inflatedSize),
    };
}

}  // namespace PortableCoreRuntimeChecks
