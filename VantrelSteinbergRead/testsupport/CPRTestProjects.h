#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#ifdef VANTREL_SHARED_DIR
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#endif

// Small synthetic Cubase projects built byte by byte, with the offsets of their
// landmarks, so that a test can corrupt one field of a valid file.

// Appends Steinberg wire elements; sizes are written as placeholders and patched.
class CPRFixtureWriter {
public:
    explicit CPRFixtureWriter(int width = 4) : width_(width) {}

    std::vector<std::byte> bytes;
    std::int64_t archiveBase = 0;  // set when the Arrangement ARCH payload starts

    std::int64_t pos() const { return static_cast<std::int64_t>(bytes.size()); }
    int width() const { return width_; }

    void u8(std::uint8_t v);
    void u16(std::uint16_t v);
    void u32(std::uint32_t v);
    void u64(std::uint64_t v);
    void f32(float v);
    void f64(double v);
    void word(std::uint64_t v);  // reference/size width
    void raw(std::string_view text);
    void zeros(std::size_t n);
    // Marker, u32 (length + 1), name, 00, u16 revision; returns the marker's offset.
    std::int64_t fullDecl(std::string_view name, std::uint16_t revision);
    std::int64_t baseDecl(std::string_view name, std::uint16_t revision);
    // A class reference to the declaration at `target`.
    void reference(std::int64_t target);
    // u32 (length + 4), text, 00 EF BB BF.
    void wire(std::string_view text);
    // A size placeholder of the geometry's width; returns its offset.
    std::int64_t openSize();
    // Patches the size at `at` to the bytes written after it.
    void closeSize(std::int64_t at);
    // A top-level chunk header; returns the size field's offset (close with closeChunk).
    std::int64_t openChunk(std::string_view tag);
    void closeChunk(std::int64_t sizeAt) { closeSize(sizeAt); }

    void putU32At(std::int64_t at, std::uint32_t v);
    void putWordAt(std::int64_t at, std::uint64_t v);

private:
    int width_;
};

struct CPRTestMarker {
    std::string name;
    double position = 0.0;
    std::optional<double> length;  // a range marker
    std::optional<std::string> comment;
    std::optional<std::int64_t> colour;
};

// Writes one object into a project under construction; `at` holds the landmarks so far.
using CPRTestObjectWriter = std::function<void(CPRFixtureWriter&, std::map<std::string, std::int64_t>& at)>;

struct CPRTestProjectOptions {
    bool rif2 = false;
    bool withColorSet = true;
    bool withComputerGuid = true;
    bool withProjectLayouts = true;
    bool withSystemOutputs = true;     // an "Input/Output Channels" folder whose output carries tempo and signature
    std::uint16_t arrangementRevision = 3;
    std::uint16_t setupRevision = 7;
    std::string videoPoolChildren;     // "" or a recipe of the Video folder's children (see CPRTestProjects.cpp)
    // Further children of the Video folder after the recipe's, each writing one child's payload.
    std::vector<CPRTestObjectWriter> videoPoolWriters;
    // Further track-list children after the filler tracks, each writing one whole child
    // (declaration or reference, size, payload).
    std::vector<CPRTestObjectWriter> extraTracks;
    // Audio tracks after the output folder (the first declares its classes, the others refer
    // to them), each with a body of about `fillerTrackBytes` holding nested declarations.
    std::size_t fillerTracks = 0;
    std::size_t fillerTrackBytes = 4096;
    // Markers of the tail's marker track (a linear lane named "Markers", or musical).
    std::vector<CPRTestMarker> markers;
    bool musicalMarkers = false;
    // Tempo and signature registries in the full form that declares the variation
    // classes and "FAttributes" (RIFF only), instead of the single-block form.
    bool fullMusicalRegistry = false;
};

struct CPRTestProject {
    std::vector<std::byte> bytes;
    std::int64_t archiveBase = 0;
    std::map<std::string, std::int64_t> at;  // named landmarks

    std::span<const std::byte> span() const { return bytes; }
    // A copy with the four bytes at `offset` replaced.
    std::vector<std::byte> withU32(std::int64_t offset, std::uint32_t value) const;
    std::vector<std::byte> withByte(std::int64_t offset, std::uint8_t value) const;
    std::vector<std::byte> withText(std::int64_t offset, std::string_view text) const;
};

namespace CPRTestProjects {

// A valid project: Version, Arrangement1 (one output folder, a colour set, the path and
// pool owners, tail owners, setup), ComputerGuid, Devices, WindowLayouts,
// ProjectLayouts and Metadata.
CPRTestProject minimal(const CPRTestProjectOptions& options = {});

// A Video pool folder (for videoPoolWriters) holding one compact entry, "clip.mov": its
// node identifier 00 00 80 01, the kind 02 62 and the entry count 1, the tree entry's
// reference, then the entry and the folder's name. Its start is kept as `landmark`.
CPRTestObjectWriter videoFolderOfOneClip(std::string landmark);

#ifdef VANTREL_SHARED_DIR
// Reads a real project of the shared corpus by file name (VANTREL_SHARED_DIR of the test program).
inline std::vector<std::byte> readRealProject(std::string_view fileName) {
    const auto path = SharedFixtures::corpusFile("cpr", fileName).string();
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    const std::vector<char> raw((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::byte> bytes(raw.size());
    std::copy(raw.begin(), raw.end(), reinterpret_cast<char*>(bytes.data()));
    return bytes;
}
#endif

// The big-endian bytes of a value.
std::vector<std::byte> be32(std::uint32_t v);

}  // namespace CPRTestProjects
