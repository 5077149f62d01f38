#include "VantrelSteinbergRead/CPRNameWires.h"

#include "VantrelSteinbergRead/detail/CPRModelBytes.h"
#include "VantrelSteinbergRead/Container/CPRText.h"

#include "VantrelCore/Model/QRBMediaClassifier.h"
#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelCore/Platform/UnicodeText.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace CPRNameWires {
namespace {

using namespace CPRModelBytes;

constexpr std::string_view kTerminator{"\0\xEF\xBB\xBF", 4};

// How common a byte is in a project's binary records: zero fills most fields, FF marks
// class declarations and small numbers fill the rest. The higher, the rarer.
int rarity(unsigned char b) {
    if (b == 0x00) return 0;
    if (b == 0xFF) return 1;
    if (b < 0x10) return 2;
    return 3;
}

// The position of the first of the pattern's rarest bytes.
std::size_t rarestByteOf(std::string_view pattern) {
    std::size_t anchor = 0;
    for (std::size_t k = 1; k < pattern.size(); ++k)
        if (rarity(static_cast<unsigned char>(pattern[k])) > rarity(static_cast<unsigned char>(pattern[anchor]))) anchor = k;
    return anchor;
}

bool isDirectory(std::string_view name) {
    if (name.size() >= 1 && name.front() == '/' && name.back() == '/') return true;
    return name.size() > 2 && name.back() == '\\' && name[1] == ':' && name[2] == '\\';
}

}  // namespace

std::int64_t lastOccurrence(std::span<const std::byte> bytes, std::string_view pattern, std::int64_t from, std::int64_t to) {
    if (pattern.empty()) return -1;
    const auto start = std::max<std::int64_t>(from, 0);
    const auto end = std::min(to, size(bytes));
    const auto length = static_cast<std::int64_t>(pattern.size());
    if (end - start < length) return -1;
    // The whole pattern is compared only where its rarest byte stands: a search that
    // compared it at every position (as string_view::rfind does) spent most of an event
    // read on the zeros its patterns start with. That byte is looked for at eight places
    // at once, the nearest to the end first, as an event's tail is searched back over
    // hundreds of bytes for its last terminator.
    const auto anchor = static_cast<std::int64_t>(rarestByteOf(pattern));
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto key = static_cast<unsigned char>(pattern[static_cast<std::size_t>(anchor)]);
    const auto matchesAt = [&](std::int64_t p) { return std::memcmp(data + p, pattern.data(), pattern.size()) == 0; };
    const auto keys = std::uint64_t{key} * 0x0101'0101'0101'0101ull;
    // p is the highest start still to look at; the eight starts p - 7 to p have their
    // rarest byte in the eight bytes from p - 7 + anchor.
    auto p = end - length;
    for (; p - 7 >= start; p -= 8) {
        auto hits = ~nonZeroBytes(eightBytesAt(bytes.data() + (p - 7 + anchor)) ^ keys) & kHighBitOfEachByte;
        while (hits != 0) {
            const auto bit = 63 - std::countl_zero(hits);
            if (matchesAt(p - 7 + bit / 8)) return p - 7 + bit / 8;
            hits &= ~(std::uint64_t{1} << bit);
        }
    }
    for (; p >= start; --p)
        if (data[p + anchor] == key && matchesAt(p)) return p;
    return -1;
}

bool containsControlCharacter(std::string_view text) {
    // Control characters are all single bytes; continuation and lead bytes are >= 0x80.
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127) return true;
    }
    return false;
}

namespace {

// A name wire whose name is still the bytes it was read from.
struct NameWireView {
    std::int64_t start = 0;
    std::string_view name;
};

// Whether every byte of the text is printable ASCII (20 to 7E), eight at a time: such a
// text is valid UTF-8 without a control character. A byte of 80 or more sets its own high
// bit; the lowest byte below 20 borrows none from below and sets its high bit in the
// difference; 7F sets it in the sum, which no byte below 80 carries out of.
bool isPrintableASCII(std::string_view text) {
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        if (((word | (word - 0x2020202020202020ull) | (word + 0x0101010101010101ull)) & kHigh) != 0) return false;
    }
    for (; i < text.size(); ++i)
        if (const auto b = static_cast<unsigned char>(text[i]); b < 0x20 || b > 0x7E) return false;
    return true;
}

// The name wire at x ending where the terminator at `end` starts, when its length word
// says so, its name lies inside the bytes and is valid UTF-8 without control characters.
// Most names of a project are printable ASCII, which answers both at once.
std::optional<NameWireView> nameWireViewAt(std::span<const std::byte> bytes, std::int64_t x, std::int64_t end) {
    const auto length = u32(bytes, x);
    if (!length || static_cast<std::int64_t>(*length) != end - x || end > size(bytes)) return std::nullopt;
    const auto name = text(bytes, x + 4, end - x - 4);
    if (!isPrintableASCII(name) && (!UnicodeText::isValidUTF8(name) || containsControlCharacter(name))) return std::nullopt;
    return NameWireView{x, name};
}

// A length word of at most 1024 starts with two zero bytes.
bool startsWithTwoZeros(std::span<const std::byte> bytes, std::int64_t x) {
    return has(bytes, x, 4) && bytes[static_cast<std::size_t>(x)] == std::byte{0} &&
           bytes[static_cast<std::size_t>(x + 1)] == std::byte{0};
}

std::optional<NameWireView> nameWireViewEndingAtPlain(std::span<const std::byte> bytes, std::int64_t end,
                                                      std::int64_t lowerBound) {
    const auto floor = std::max(lowerBound, end - 1024);
    for (auto x = end - 5; x >= floor && x >= 0; --x)
        if (startsWithTwoZeros(bytes, x))
            if (const auto wire = nameWireViewAt(bytes, x, end)) return wire;
    return std::nullopt;
}

// The high bit of each byte of the eight from `at` set where the byte is zero.
std::uint64_t zeroBytes(const std::byte* at) { return ~nonZeroBytes(eightBytesAt(at)) & kHighBitOfEachByte; }

// Whether the last two bytes of the length word at `word` (whose first two are zero) spell
// the length below 65536: a start the search meets inside the word or the zeros before it
// is turned down so without the word being read.
bool lowBytesSpell(const std::byte* word, std::int64_t length) {
    return static_cast<std::uint8_t>(word[2]) == ((length >> 8) & 0xFF) && static_cast<std::uint8_t>(word[3]) == (length & 0xFF);
}

// The search back over a name, which holds no zero byte: the length word's two zero bytes
// are looked for at eight starts at once, the nearest first, and the word is read only
// where they stand.
std::optional<NameWireView> nameWireViewEndingAt(std::span<const std::byte> bytes, std::int64_t end, std::int64_t lowerBound) {
    const auto floor = std::max<std::int64_t>({lowerBound, end - 1024, 0});
    auto x = end - 5;
    // The starts x - 7 to x, whose first two bytes lie in the nine from x - 7.
    for (; x - 7 >= floor && x + 4 <= size(bytes); x -= 8) {
        const auto* at = bytes.data() + (x - 7);
        for (auto pairs = zeroBytes(at) & zeroBytes(at + 1); pairs != 0;) {
            const auto bit = 63 - std::countl_zero(pairs);
            if (const auto start = x - 7 + bit / 8; lowBytesSpell(bytes.data() + start, end - start))
                if (const auto wire = nameWireViewAt(bytes, start, end)) return wire;
            pairs &= ~(std::uint64_t{1} << bit);
        }
    }
    for (; x >= floor; --x)
        if (startsWithTwoZeros(bytes, x))
            if (const auto wire = nameWireViewAt(bytes, x, end)) return wire;
    return std::nullopt;
}

// Whether the name ends in a media file's extension. A name without a dot has none; the
// classifier, which copies the name twice, is asked only about the others, as most names
// of a project (tracks, events, folders) have no dot.
bool hasMediaExtension(std::string_view name) {
    return name.find('.') != std::string_view::npos && QRBMediaClassifier::hasMediaExtension(name);
}

// The first terminator starting in [start, end - 4], or -1, as findBytes finds it: its EF
// byte (the second) is looked for by memchr and the three bytes around it compared, where
// the general search worked the pattern's rarest byte out again for each of an event's
// names.
std::int64_t nextTerminator(std::span<const std::byte> bytes, std::int64_t start, std::int64_t end) {
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    const auto& t = kTerminator;
    for (auto p = start + 1; p <= end - 3;) {
        const void* hit = std::memchr(data + p, static_cast<unsigned char>(t[1]), static_cast<std::size_t>(end - 2 - p));
        if (hit == nullptr) return -1;
        p = static_cast<const char*>(hit) - data;
        if (data[p - 1] == t[0] && data[p + 1] == t[2] && data[p + 2] == t[3]) return p - 1;
        ++p;
    }
    return -1;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Whether the name of a wire whose terminator starts at `end` may have a media file's
// extension, told from the bytes before the terminator without finding the wire: past the
// separators at its end, a dot among as many bytes as the longest extension and its dot,
// with no separator after it. Bytes before the name's start only ever add a dot (which
// answers yes) or a separator or no dot where the name has none (which answers no, as the
// name then has no extension); a window that starts too close to tell answers yes.
bool mayEndMediaName(std::span<const std::byte> bytes, std::int64_t end, std::int64_t lowerBound) {
    static const auto longest = [] {
        std::size_t n = 0;
        for (const auto& extension : QRBMediaClassifier::mediaExtensions()) n = std::max(n, extension.size());
        return static_cast<std::int64_t>(n);
    }();
    const auto at = [&](std::int64_t p) { return static_cast<char>(bytes[static_cast<std::size_t>(p)]); };
    auto p = end - 1;
    while (p >= lowerBound && isSeparator(at(p))) --p;
    for (auto q = p; q > p - longest - 1; --q) {
        if (q < lowerBound) return true;
        if (at(q) == '.') return true;
        if (isSeparator(at(q))) return false;
    }
    return false;
}

}  // namespace

std::optional<CPRNameWire> findNameWireEndingAt(std::span<const std::byte> bytes, std::int64_t end, std::int64_t lowerBound) {
    if (const auto wire = nameWireViewEndingAt(bytes, end, lowerBound)) return CPRNameWire{wire->start, std::string(wire->name)};
    return std::nullopt;
}

std::optional<CPRNameWire> findNameWireEndingAtPlain(std::span<const std::byte> bytes, std::int64_t end,
                                                     std::int64_t lowerBound) {
    if (const auto wire = nameWireViewEndingAtPlain(bytes, end, lowerBound))
        return CPRNameWire{wire->start, std::string(wire->name)};
    return std::nullopt;
}

std::vector<CPRPathCandidate> pathCandidates(std::span<const std::byte> bytes, std::int64_t from, std::int64_t to) {
    const auto start = std::max<std::int64_t>(from, 0);
    const auto end = std::min(to, size(bytes));
    // One pass over the names, which stay views of the bytes: a media name waits for the
    // first directory among the five names after it, and its path is made once, when that
    // is met or the five have gone by. Every event of a project is searched so; a list of
    // all its names, grown one at a time, and a path made and then widened in front cost
    // more than the search.
    struct Waiting {
        std::size_t candidate;  // its place in `candidates`
        std::size_t index;      // its place among the names
        std::string_view name;
    };
    constexpr std::size_t kReach = 5;
    std::array<Waiting, kReach> waiting{};  // in the order of the names, none more than five back
    std::size_t waitingCount = 0;
    std::vector<CPRPathCandidate> candidates;
    const auto settle = [&](const Waiting& media, std::string_view directory) {
        auto& path = candidates[media.candidate].path;
        path.reserve(directory.size() + media.name.size());
        path.append(directory).append(media.name);
    };
    std::size_t index = 0;
    for (auto i = nextTerminator(bytes, start, end); i >= 0; i = nextTerminator(bytes, i + 1, end)) {
        // While no media name waits, a name that is none is not looked for: it would only be
        // counted, and only the count after a media name tells its five. An event's own name,
        // its clip's and the identifiers after its directory go so.
        if (waitingCount == 0 && !mayEndMediaName(bytes, i, start)) continue;
        const auto wire = nameWireViewEndingAt(bytes, i, start);
        if (!wire) continue;
        std::size_t kept = 0;
        const bool directory = isDirectory(wire->name);
        for (std::size_t w = 0; w < waitingCount; ++w) {
            if (directory) {
                candidates[waiting[w].candidate].directoryStart = wire->start;
                settle(waiting[w], wire->name);
            } else if (index - waiting[w].index >= kReach) {
                settle(waiting[w], {});
            } else {
                waiting[kept++] = waiting[w];
            }
        }
        waitingCount = kept;
        if (hasMediaExtension(wire->name)) {
            waiting[waitingCount++] = Waiting{candidates.size(), index, wire->name};
            candidates.push_back(CPRPathCandidate{.nameStart = wire->start});
        }
        ++index;
    }
    for (std::size_t w = 0; w < waitingCount; ++w) settle(waiting[w], {});
    return candidates;
}

std::vector<CPRPathCandidate> pathCandidatesPlain(std::span<const std::byte> bytes, std::int64_t from, std::int64_t to) {
    const auto start = std::max<std::int64_t>(from, 0);
    const auto end = std::min(to, size(bytes));
    std::vector<NameWireView> names;
    for (auto i = find(bytes, kTerminator, start, end); i >= 0; i = find(bytes, kTerminator, i + 1, end))
        if (const auto wire = nameWireViewEndingAtPlain(bytes, i, start)) names.push_back(*wire);
    std::vector<CPRPathCandidate> candidates;
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (!QRBMediaClassifier::hasMediaExtension(names[k].name)) continue;
        CPRPathCandidate candidate{.nameStart = names[k].start, .path = std::string(names[k].name)};
        for (std::size_t d = k + 1; d < names.size() && d <= k + 5; ++d)
            if (isDirectory(names[d].name)) {
                candidate.directoryStart = names[d].start;
                candidate.path.insert(0, names[d].name);
                break;
            }
        candidates.push_back(std::move(candidate));
    }
    return candidates;
}

std::optional<CPRAudioFileModel> readAudioFileDescriptor(std::span<const std::byte> bytes, std::int64_t F, std::int64_t Z,
                                                         const CPRGeometry& geometry) {
    if (Z < 18 || !has(bytes, F, 18)) return std::nullopt;
    CPRAudioFileModel file{.frameCount = *u32(bytes, F + 4),
                           .descriptorWord8 = *u16(bytes, F + 8),
                           .descriptorWord12 = *u16(bytes, F + 12),
                           .sampleRate = *f32(bytes, F + 14),
                           .descriptorWord10 = *u16(bytes, F + 10)};
    const auto w = geometry.sizeWidth;
    const auto child = F + 18;
    if (!(child + 2 * w + 4 < F + Z) || !has(bytes, child, 2 * w + 4)) return file;
    if ((*u8(bytes, child) & 0x80) == 0) return file;
    const auto childSize = ownerSize(bytes, child + w, geometry);
    if (!childSize || *childSize < 1) return file;
    const auto t = static_cast<std::int64_t>(*u32(bytes, child + 2 * w));
    if (t == 0 || t >= *childSize || child + 2 * w + 4 + t > F + Z || !has(bytes, child + 2 * w + 4, t)) return file;
    auto name = std::string(text(bytes, child + 2 * w + 4, t));
    if (!UnicodeText::isValidUTF8(name)) return file;
    // Trim NULs and byte-order marks (U+FEFF, EF BB BF) at both ends.
    const std::string_view bom = "\xEF\xBB\xBF";
    bool trimmed = true;
    while (trimmed && !name.empty()) {
        trimmed = false;
        if (name.back() == '\0') name.pop_back(), trimmed = true;
        else if (name.ends_with(bom)) name.resize(name.size() - 3), trimmed = true;
        if (!name.empty() && name.front() == '\0') name.erase(0, 1), trimmed = true;
        else if (name.starts_with(bom)) name.erase(0, 3), trimmed = true;
    }
    file.name = std::move(name);
    return file;
}

std::map<std::string, std::vector<std::string>> groupPathsByLastComponent(const std::vector<std::string>& paths) {
    std::map<std::string, std::vector<std::string>> groups;
    for (const auto& path : paths) groups[PortableFilePath::lastComponent(path)].push_back(path);
    return groups;
}

}  // namespace CPRNameWires
