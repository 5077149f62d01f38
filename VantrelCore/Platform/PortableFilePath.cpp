#include "VantrelCore/Platform/PortableFilePath.h"

#include "VantrelCore/Platform/UnicodeText.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace PortableFilePath {
namespace {

using Characters = std::vector<std::string_view>;

// The user-perceived characters of a path. In ASCII text each byte is one
// character, except CR LF, which is one; neither half of it is a separator, a
// dot or a colon (the only characters these functions look at), so bytes give
// the same answers there without the cost of segmenting the text, and a session
// names tens of thousands of files.
Characters charactersOf(std::string_view text) {
    unsigned char seen = 0;
    for (const char c : text) seen |= static_cast<unsigned char>(c);
    if (seen >= 0x80) return UnicodeText::graphemeClusters(text);
    Characters characters;
    characters.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) characters.push_back(text.substr(i, 1));
    return characters;
}

std::string withSlashes(std::string_view text) {
    std::string result(text);
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

std::string joined(std::span<const std::string_view> characters) {
    std::string text;
    for (auto character : characters)
        text += character;
    return text;
}

// Splits at "/" characters, dropping empty pieces. The characters lie in order
// in one text, so a piece is the text from its first character to its last.
std::vector<std::string> pieces(std::span<const std::string_view> characters) {
    std::vector<std::string> result;
    const char* begin = nullptr;  // of the current piece; none yet
    const char* end = nullptr;
    for (auto character : characters) {
        if (character == "/") {
            if (begin != nullptr)
                result.emplace_back(begin, end);
            begin = nullptr;
        } else {
            if (begin == nullptr)
                begin = character.data();
            end = character.data() + character.size();
        }
    }
    if (begin != nullptr)
        result.emplace_back(begin, end);
    return result;
}

struct Root {
    std::string text;
    bool absolute = false;
    std::size_t length = 0;  // characters taken by the root
};

Root splitRoot(const Characters& characters) {
    auto is = [&](std::size_t i, std::string_view what) { return i < characters.size() && characters[i] == what; };
    if (is(0, "/")) {
        std::size_t skipped = 0;
        while (is(skipped, "/"))
            ++skipped;
        // Three or more leading separators count as the network root "//".
        return Root{.text = skipped >= 2 ? "//" : "/", .absolute = true, .length = skipped};
    }
    if (characters.size() < 3) {
        if (characters.size() == 2 && is(1, ":"))
            return Root{.text = joined(characters), .absolute = false, .length = 2};
        return Root{};
    }
    if (is(1, ":") && is(2, "/"))
        return Root{.text = joined(std::span(characters).first(3)), .absolute = true, .length = 3};
    if (is(1, ":"))
        return Root{.text = joined(std::span(characters).first(2)), .absolute = false, .length = 2};
    return Root{};
}

// Eight bytes at a time: every path a session names is looked at this way.
bool isASCII(std::string_view text) {
    const char* at = text.data();
    std::size_t left = text.size();
    std::uint64_t seen = 0;
    for (; left >= sizeof seen; at += sizeof seen, left -= sizeof seen) {
        std::uint64_t word = 0;
        std::memcpy(&word, at, sizeof word);
        seen |= word;
    }
    for (; left > 0; ++at, --left) seen |= static_cast<unsigned char>(*at);
    return (seen & 0x8080808080808080ULL) == 0;
}

// The same steps over the bytes of an ASCII path (see charactersOf), without a
// list of characters: a session names tens of thousands of files, and each of
// them is normalised and split when it is registered.
namespace ascii {

std::vector<std::string_view> pieces(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = std::min(text.find('/', begin), text.size());
        if (end > begin) result.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return result;
}

Root splitRoot(std::string_view text) {
    if (text.starts_with('/')) {
        const std::size_t skipped = std::min(text.find_first_not_of('/'), text.size());
        return Root{.text = skipped >= 2 ? "//" : "/", .absolute = true, .length = skipped};
    }
    if (text.size() < 3) {
        if (text.size() == 2 && text[1] == ':') return Root{.text = std::string(text), .absolute = false, .length = 2};
        return Root{};
    }
    if (text[1] == ':' && text[2] == '/') return Root{.text = std::string(text.substr(0, 3)), .absolute = true, .length = 3};
    if (text[1] == ':') return Root{.text = std::string(text.substr(0, 2)), .absolute = false, .length = 2};
    return Root{};
}

// True when the path is its own normal form: its root written as normalize
// writes it, then names that are neither empty (a doubled or trailing
// separator), "." nor "..". Most paths of a session are, and are then kept as
// they are without a list of their names.
bool isNormal(std::string_view slashed, const Root& root) {
    if (root.text.size() != root.length || !slashed.starts_with(root.text)) return false;
    const std::string_view rest = slashed.substr(root.length);
    if (rest.empty()) return !root.text.empty();
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = std::min(rest.find('/', begin), rest.size());
        const std::string_view piece = rest.substr(begin, end - begin);
        if (piece.empty() || piece == "." || piece == "..") return false;
        if (end == rest.size()) return true;
        begin = end + 1;
    }
}

// 0x80 in each byte of the word that is zero, and nothing in any other.
constexpr std::uint64_t zeroBytes(std::uint64_t word) {
    constexpr std::uint64_t low = 0x7F7F7F7F7F7F7F7FULL;
    return ~(((word & low) + low) | word | low);
}

// True when the name that begins at `at` (below the size) is neither empty, "."
// nor "..": a name ends at a "/" or at the end.
bool properNameAt(std::string_view text, std::size_t at) {
    const std::size_t left = text.size() - at;
    const char* name = text.data() + at;
    if (name[0] == '/') return false;
    if (name[0] != '.') return true;
    if (left == 1 || name[1] == '/') return false;
    return !(name[1] == '.' && (left == 2 || name[2] == '/'));
}

// True when the path as written is its own normal form: ASCII, no backslash, its
// root as normalize writes it, then names that are neither empty, "." nor "..".
// The same test as isNormal above, made on the text as given, so that the most
// common path of a session costs one look and one copy. Every name but the first
// begins after a "/": the text is looked through sixteen or eight bytes at a time for
// those, for bytes that are not ASCII and for backslashes.
bool isPlainNormal(std::string_view text) {
    std::size_t at = 0;  // where the names begin, after the root
    if (text.starts_with('/')) {
        at = text.size() > 1 && text[1] == '/' ? 2 : 1;
        if (at < text.size() && text[at] == '/') return false;  // three or more leading separators
    } else if (text.size() >= 2 && text[1] == ':') {
        at = text.size() >= 3 && text[2] == '/' ? 3 : 2;
    }
    if (at == text.size()) {
        if (at == 0) return false;
    } else if (!properNameAt(text, at) || text.back() == '/') {
        return false;
    }
    // A "/" past the root, never the last byte here, begins the next name.
    const auto separatorAt = [&](std::size_t i) { return i < at || properNameAt(text, i + 1); };
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time, each beside the byte after it: a "/" can begin an empty
    // name, "." or ".." only where the next byte is "/" or "." (2F and 2E, one bit apart),
    // so only such a "/" is looked at, and a media path has none. The block's bytes after
    // it are read one on, so a block ends at least one byte before the text does.
    {
        const __m128i slash = _mm_set1_epi8('/');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i lowBit = _mm_set1_epi8(1);
        for (; text.size() - i > 16; i += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
            const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i + 1));
            if ((_mm_movemask_epi8(bytes) | _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, backslash))) != 0) return false;
            const __m128i suspect =
                _mm_and_si128(_mm_cmpeq_epi8(bytes, slash), _mm_cmpeq_epi8(_mm_or_si128(after, lowBit), slash));
            for (auto marks = static_cast<unsigned>(_mm_movemask_epi8(suspect)); marks != 0; marks &= marks - 1) {
                if (!separatorAt(i + static_cast<std::size_t>(std::countr_zero(marks)))) return false;
            }
        }
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t slashes = 0x2F2F2F2F2F2F2F2FULL;
        constexpr std::uint64_t backslashes = 0x5C5C5C5C5C5C5C5CULL;
        for (; text.size() - i >= sizeof(std::uint64_t); i += sizeof(std::uint64_t)) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + i, sizeof word);
            if ((word & 0x8080808080808080ULL) != 0 || zeroBytes(word ^ backslashes) != 0) return false;
            // The first byte of the word is its lowest.
            for (std::uint64_t marks = zeroBytes(word ^ slashes); marks != 0; marks &= marks - 1) {
                if (!separatorAt(i + static_cast<std::size_t>(std::countr_zero(marks)) / 8)) return false;
            }
        }
    }
    for (; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80 || byte == '\\') return false;
        if (byte == '/' && !separatorAt(i)) return false;
    }
    return true;
}

std::string normalize(const std::string& slashed) {
    const Root root = splitRoot(slashed);
    if (isNormal(slashed, root)) return slashed;
    std::vector<std::string_view> stack;
    for (const std::string_view piece : pieces(std::string_view(slashed).substr(root.length))) {
        if (piece == ".") continue;
        if (piece == "..") {
            if (!stack.empty() && stack.back() != "..")
                stack.pop_back();
            else if (!root.absolute)
                stack.push_back(piece);
            continue;
        }
        stack.push_back(piece);
    }
    std::string result = root.text;
    for (std::size_t i = 0; i < stack.size(); ++i) {
        if (i > 0) result += '/';
        result += stack[i];
    }
    return result.empty() ? std::string(".") : result;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Where the text after its last separator begins, 0 when it has none. Looked
// for several bytes at a time from the end: every file a session names has its
// name taken from its path several times, and a name is a few words long.
std::size_t afterLastSeparator(std::string_view text) {
    std::size_t at = text.size();
#if defined(__SSE2__)
    // Sixteen bytes at a time, then eight: a media file's name mostly fits in the last
    // sixteen bytes of its path, so one look finds the separator before it.
    {
        const __m128i slash = _mm_set1_epi8('/');
        const __m128i backslash = _mm_set1_epi8('\\');
        for (; at >= 16; at -= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at - 16));
            const auto marks = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, slash), _mm_cmpeq_epi8(bytes, backslash))));
            // The last byte of the block is its highest bit.
            if (marks != 0) return at - 16 + static_cast<std::size_t>(31 - std::countl_zero(marks)) + 1;
        }
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t slashes = 0x2F2F2F2F2F2F2F2FULL;
        constexpr std::uint64_t backslashes = 0x5C5C5C5C5C5C5C5CULL;
        for (; at >= sizeof(std::uint64_t); at -= sizeof(std::uint64_t)) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + at - sizeof word, sizeof word);
            // The last byte of the text is the word's highest.
            const std::uint64_t marks = zeroBytes(word ^ slashes) | zeroBytes(word ^ backslashes);
            if (marks != 0) return at - sizeof word + static_cast<std::size_t>(63 - std::countl_zero(marks)) / 8 + 1;
        }
    }
    while (at > 0 && !isSeparator(text[at - 1])) --at;
    return at;
}

// The last non-empty piece between separators ("/" or "\\"), found from the
// end without a slashed copy or a list of pieces; the whole text when none.
std::string_view lastComponentView(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && isSeparator(text[end - 1])) --end;
    if (end == 0) return text;
    const std::size_t begin = afterLastSeparator(text.substr(0, end));
    return text.substr(begin, end - begin);
}

std::string lastComponent(std::string_view text) {
    return std::string(lastComponentView(text));
}

// The stem of a last component (one lastComponentView gave), a view into it.
std::string_view stemOfName(std::string_view name) {
    // A leading dot names a hidden file and a trailing dot has nothing after
    // it: neither starts an extension.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return name;
    return name.substr(0, dot);
}

// The stem of an ASCII path's last component, a view into it.
std::string_view fileStemView(std::string_view path) { return stemOfName(lastComponentView(path)); }

}  // namespace ascii

std::string lastComponentOf(const std::string& slashed, std::string_view original) {
    const auto characters = charactersOf(slashed);
    auto parts = pieces(characters);
    if (parts.empty())
        return std::string(original);
    return std::move(parts.back());
}

}  // namespace

std::string normalize(std::string_view path) {
    if (path.empty())
        return std::string();
    if (ascii::isPlainNormal(path)) return std::string(path);
    const std::string slashed = withSlashes(path);
    if (isASCII(slashed)) return ascii::normalize(slashed);
    const Characters characters = charactersOf(slashed);
    const Root root = splitRoot(characters);

    std::vector<std::string> stack;
    for (auto& piece : pieces(std::span(characters).subspan(root.length))) {
        if (piece == ".")
            continue;
        if (piece == "..") {
            if (!stack.empty() && stack.back() != "..")
                stack.pop_back();
            else if (!root.absolute)
                stack.push_back(std::move(piece));
            continue;
        }
        stack.push_back(std::move(piece));
    }

    std::string result = root.text;
    for (std::size_t i = 0; i < stack.size(); ++i) {
        if (i > 0)
            result += '/';
        result += stack[i];
    }
    return result.empty() ? std::string(".") : result;
}

bool isPlainNormal(std::string_view path) { return !path.empty() && ascii::isPlainNormal(path); }

std::string_view normalize(std::string_view path, std::string& made) {
    if (isPlainNormal(path)) return path;
    made = normalize(path);
    if (made == path) return path;
    return made;
}

std::string lastComponent(std::string_view path) {
    if (isASCII(path)) return ascii::lastComponent(path);
    return lastComponentOf(withSlashes(path), path);
}

std::string_view lastComponent(std::string_view path, std::string& made) {
    if (isASCII(path)) return ascii::lastComponentView(path);
    made = lastComponentOf(withSlashes(path), path);
    return made;
}

std::string fileStem(std::string_view path) {
    if (isASCII(path)) return std::string(ascii::fileStemView(path));
    std::string name = lastComponent(path);
    if (isASCII(name)) {
        const std::size_t length = ascii::fileStemView(name).size();
        name.resize(length);
        return name;
    }
    const auto characters = charactersOf(name);
    for (std::size_t i = characters.size(); i-- > 0;) {
        if (characters[i] != ".")
            continue;
        // A leading dot names a hidden file and a trailing dot has nothing after it:
        // neither starts an extension.
        if (i == 0 || i + 1 == characters.size())
            return name;
        return joined(std::span(characters).first(i));
    }
    return name;
}

std::string_view fileStem(std::string_view path, std::string& made) {
    if (isASCII(path)) return ascii::fileStemView(path);
    made = fileStem(path);
    return made;
}

NameParts lastComponentAndStem(std::string_view path, std::string& madeName, std::string& madeStem) {
    // An ASCII path's last component is its own last component (it holds no
    // separator, or it is the whole path of separators or nothing), so its stem
    // is taken from it directly.
    if (isASCII(path)) {
        const std::string_view name = ascii::lastComponentView(path);
        return {.name = name, .stem = ascii::stemOfName(name)};
    }
    const std::string_view name = lastComponent(path, madeName);
    return {.name = name, .stem = fileStem(name, madeStem)};
}

std::string directoryPrefix(std::string_view path) {
    // An ASCII path's characters are its bytes: the prefix ends after its last separator
    // byte, found by the word-at-a-time search its last component is taken by (every
    // clip a Cubase project is written with asks for its file's folder).
    if (isASCII(path)) return std::string(path.substr(0, ascii::afterLastSeparator(path)));
    const auto characters = charactersOf(path);
    for (std::size_t i = characters.size(); i-- > 0;) {
        if (characters[i] == "/" || characters[i] == "\\")
            return joined(std::span(characters).first(i + 1));
    }
    return std::string();
}

bool isAbsolute(std::string_view path) {
    if (path.starts_with('/') || path.starts_with("\\\\"))
        return true;
    if (path.size() < 3)
        return false;
    const char drive = path[0];
    const bool letter = (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z');
    return letter && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

}  // namespace PortableFilePath
