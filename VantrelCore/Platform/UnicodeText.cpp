#include "VantrelCore/Platform/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

namespace UnicodeText {
namespace {

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ICU counts in 32-bit integers. Longer texts are handled in pieces cut between
// two ASCII characters (never inside CR LF): no composition, case context or
// grapheme cluster of practical text spans such a cut.
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;

template <typename Handle>
void forEachPiece(std::string_view text, Handle handle) {
    while (text.size() > kMaxPiece) {
        std::size_t cut = kMaxPiece;
        auto ascii = [&](std::size_t i) { return static_cast<unsigned char>(text[i]) < 0x80; };
        while (cut > 1 && !(ascii(cut - 1) && ascii(cut) && !(text[cut - 1] == '\r' && text[cut] == '\n')))
            --cut;
        if (cut <= 1)
            cut = kMaxPiece;
        handle(text.substr(0, cut));
        text.remove_prefix(cut);
    }
    handle(text);
}

const icu::Normalizer2& nfc() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
    // The NFC data is compiled into libicu; its absence is a broken installation.
    assert(U_SUCCESS(status) && instance != nullptr);
    return *instance;
}

struct CaseMapCloser {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

UCaseMap* rootCaseMap() {
    thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
        UErrorCode status = U_ZERO_ERROR;
        // The empty locale selects the root: the default case mapping without
        // language-specific rules (no Turkish dotless i).
        std::unique_ptr<UCaseMap, CaseMapCloser> created(ucasemap_open("", 0, &status));
        assert(U_SUCCESS(status));
        return created;
    }();
    return map.get();
}

using CaseFunction = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

// The case mapping of ASCII text flips one bit of the letters from `first` on
// (the 26 of one case) and keeps every other byte. Done in the one pass that
// copies the text, and given up at the first byte that is not ASCII: names are
// lower-cased for every file a session registers, and nearly all are ASCII.
template <char first>
bool mapASCIICase(std::string_view text, std::string& result) {
    result.resize(text.size());
    char* out = result.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) return false;
        const bool letter = static_cast<unsigned char>(byte - static_cast<unsigned char>(first)) < 26;
        out[i] = static_cast<char>(letter ? byte ^ 0x20 : byte);
    }
    return true;
}

template <char asciiFirst>
std::string mapCase(std::string_view text, CaseFunction function) {
    std::string result;
    if (mapASCIICase<asciiFirst>(text, result)) return result;
    result.clear();
    forEachPiece(text, [&](std::string_view piece) {
        const auto length = static_cast<int32_t>(piece.size());
        // Full case mapping can grow a text (one scalar to three); start with room to spare.
        std::string mapped(piece.size() + piece.size() / 2 + 16, '\0');
        UErrorCode status = U_ZERO_ERROR;
        int32_t written = function(rootCaseMap(), mapped.data(), static_cast<int32_t>(mapped.size()),
                                   piece.data(), length, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            mapped.assign(static_cast<std::size_t>(written), '\0');
            status = U_ZERO_ERROR;
            written = function(rootCaseMap(), mapped.data(), written, piece.data(), length, &status);
        }
        if (U_FAILURE(status)) {
            result.append(piece);  // cannot happen for a valid map; keep the text rather than lose it
            return;
        }
        result.append(mapped.data(), static_cast<std::size_t>(written));
    });
    return result;
}

icu::BreakIterator& graphemeIterator() {
    // Creating a break iterator loads rule data; keep one per thread.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        assert(U_SUCCESS(status) && created);
        return created;
    }();
    return *iterator;
}

void appendClusters(std::string_view text, std::vector<std::string_view>& out) {
    if (text.empty())
        return;
    if (isASCII(text)) {
        // ASCII clusters are single bytes except CR LF.
        for (std::size_t i = 0; i < text.size(); ++i) {
            const std::size_t n = (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            out.push_back(text.substr(i, n));
            i += n - 1;
        }
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    icu::BreakIterator& iterator = graphemeIterator();
    iterator.setText(utext, status);
    if (U_FAILURE(status)) {
        utext_close(utext);
        out.push_back(text);
        return;
    }
    int32_t start = iterator.first();
    for (int32_t end = iterator.next(); end != icu::BreakIterator::DONE; end = iterator.next()) {
        out.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        start = end;
    }
    // The iterator keeps a pointer to the UText; detach it before closing.
    iterator.setText(icu::UnicodeString());
    utext_close(utext);
}

// Decodes the scalar at `i` and advances; an ill-formed sequence yields U+FFFD and one byte.
char32_t nextScalar(std::string_view text, std::size_t& i) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto size = static_cast<int64_t>(text.size());
    int64_t index = static_cast<int64_t>(i);
    UChar32 scalar = 0;
    U8_NEXT(bytes, index, size, scalar);
    i = static_cast<std::size_t>(index);
    return scalar < 0 ? U'\uFFFD' : static_cast<char32_t>(scalar);
}

// Returns the byte length of the scalar ending at `end`, or 0 when the bytes before `end`
// do not end in a well-formed scalar.
std::size_t previousScalarLength(std::string_view text, std::size_t end, char32_t& scalar) {
    for (std::size_t length = 1; length <= 4 && length <= end; ++length) {
        std::size_t i = end - length;
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;  // a continuation byte: look further back
        std::size_t next = i;
        scalar = nextScalar(text, next);
        return next == end ? length : 0;
    }
    return 0;
}

}  // namespace

std::string toNFC(std::string_view text) {
    if (isASCII(text))
        return std::string(text);
    std::string result;
    const icu::Normalizer2& normalizer = nfc();
    forEachPiece(text, [&](std::string_view piece) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::StringPiece source(piece.data(), static_cast<int32_t>(piece.size()));
        if (normalizer.isNormalizedUTF8(source, status) && U_SUCCESS(status)) {
            result.append(piece);
            return;
        }
        status = U_ZERO_ERROR;
        std::string normalized;
        icu::StringByteSink<std::string> sink(&normalized);
        normalizer.normalizeUTF8(0, source, sink, nullptr, status);
        result.append(U_SUCCESS(status) ? std::string_view(normalized) : piece);
    });
    return result;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b)
        return true;
    return toNFC(a) == toNFC(b);
}

int compareCanonical(std::string_view a, std::string_view b) {
    // UTF-8 byte order is scalar order, and std::string compares bytes as unsigned.
    if (isASCII(a) && isASCII(b))
        return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    const int order = toNFC(a).compare(toNFC(b));
    return order < 0 ? -1 : (order == 0 ? 0 : 1);
}

bool canonicalLess(std::string_view a, std::string_view b) { return compareCanonical(a, b) < 0; }

std::string lowercased(std::string_view text) { return mapCase<'A'>(text, ucasemap_utf8ToLower); }

std::string uppercased(std::string_view text) { return mapCase<'a'>(text, ucasemap_utf8ToUpper); }

std::vector<std::string_view> graphemeClusters(std::string_view text) {
    std::vector<std::string_view> clusters;
    forEachPiece(text, [&](std::string_view piece) { appendClusters(piece, clusters); });
    return clusters;
}

std::size_t graphemeCount(std::string_view text) { return graphemeClusters(text).size(); }

bool isWhitespace(char32_t scalar) { return u_isUWhiteSpace(static_cast<UChar32>(scalar)); }

bool isSpaceSeparator(char32_t scalar) { return u_charType(static_cast<UChar32>(scalar)) == U_SPACE_SEPARATOR; }

std::string_view trimWhitespace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!isWhitespace(nextScalar(text, next)))
            break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        char32_t scalar = 0;
        const std::size_t length = previousScalarLength(text, end, scalar);
        if (length == 0 || !isWhitespace(scalar))
            break;
        end -= length;
    }
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> splitAtWhitespace(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t pieceStart = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t scalarStart = i;
        if (isWhitespace(nextScalar(text, i))) {
            if (scalarStart > pieceStart)
                pieces.push_back(text.substr(pieceStart, scalarStart - pieceStart));
            pieceStart = i;
        }
    }
    if (text.size() > pieceStart)
        pieces.push_back(text.substr(pieceStart));
    return pieces;
}

bool isNumericCharacter(std::string_view character) {
    if (character.empty())
        return false;
    std::size_t i = 0;
    return u_getNumericValue(static_cast<UChar32>(nextScalar(character, i))) != U_NO_NUMERIC_VALUE;
}

std::u32string scalars(std::string_view text) {
    std::u32string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();)
        result.push_back(nextScalar(text, i));
    return result;
}

// --- UTF-8 well-formedness -----------------------------------------------------

UTF8Sequence utf8SequenceAt(std::string_view text, std::size_t offset) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {1, true};
    std::size_t length = 0;
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) secondLow = 0xA0;   // shorter forms are overlong
        if (lead == 0xED) secondHigh = 0x9F;  // U+D800 to U+DFFF are surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) secondLow = 0x90;   // overlong
        if (lead == 0xF4) secondHigh = 0x8F;  // beyond U+10FFFF
    } else {
        return {1, false};
    }
    const std::size_t left = text.size() - offset;
    for (std::size_t k = 1; k < length; ++k) {
        if (k >= left) return {k, false};
        const unsigned char next = byte(k);
        const unsigned char low = k == 1 ? secondLow : 0x80;
        const unsigned char high = k == 1 ? secondHigh : 0xBF;
        if (next < low || next > high) return {k, false};
    }
    return {length, true};
}

std::optional<std::size_t> firstInvalidUTF8(std::string_view text) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        // ASCII runs are the bulk of most texts; step over them eight bytes at a time.
        while (text.size() - offset >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + offset, sizeof word);
            if (word & 0x8080808080808080ULL) break;
            offset += 8;
        }
        if (offset >= text.size()) break;
        const UTF8Sequence sequence = utf8SequenceAt(text, offset);
        if (!sequence.wellFormed) return offset;
        offset += sequence.length;
    }
    return std::nullopt;
}

bool isValidUTF8(std::string_view text) {
    return !firstInvalidUTF8(text);
}

std::optional<DecodedScalar> decodeScalarAt(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return std::nullopt;
    const UTF8Sequence sequence = utf8SequenceAt(text, offset);
    if (!sequence.wellFormed) return std::nullopt;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
    static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t scalar = byte(0) & kLeadMask[sequence.length];
    for (std::size_t k = 1; k < sequence.length; ++k) scalar = (scalar << 6) | (byte(k) & 0x3F);
    return DecodedScalar{scalar, sequence.length};
}

std::optional<DecodedScalar> decodeScalarBefore(std::string_view text, std::size_t end) {
    std::size_t start = end;
    for (std::size_t back = 0; back < 4 && start > 0; ++back) {
        --start;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) {
            const auto decoded = decodeScalarAt(text, start);
            if (decoded && start + decoded->length == end) return decoded;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace UnicodeText
