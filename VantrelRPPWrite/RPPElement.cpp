#include "VantrelRPPWrite/RPPElement.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

// Line breaks as the readers split lines: LF, VT, FF, CR and the Unicode
// separators NEL (C2 85), LS (E2 80 A8) and PS (E2 80 A9). Returns the length
// of the break at `i`, 0 when there is none.
std::size_t lineBreakLength(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r') return (i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    if (c >= 0x0A && c <= 0x0C) return 1;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) return 2;
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
        const auto third = static_cast<unsigned char>(text[i + 2]);
        if (third == 0xA8 || third == 0xA9) return 3;
    }
    return 0;
}

bool holdsLineBreak(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c >= 0x0A && c <= 0x0D) || c == 0xC2 || c == 0xE2) {
            if (lineBreakLength(text, i) != 0) return true;
        }
    }
    return false;
}

std::string withoutLineBreaks(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (const auto length = lineBreakLength(text, i); length != 0) {
            result += ' ';
            i += length;
        } else {
            result += text[i++];
        }
    }
    return result;
}

// What the quoting rule looks at in a token, found in one pass.
struct TokenTraits {
    bool blank = false;        // a blank or a tab
    bool doubleQuote = false;
    bool apostrophe = false;
    bool breakLead = false;    // a byte that may begin a line break
};

void noteByte(TokenTraits& traits, unsigned char c) {
    // Every byte the rule looks at is an apostrophe or below, or a lead byte of NEL, LS or PS.
    if (c > '\'' && c != 0xC2 && c != 0xE2) return;
    switch (c) {
    case ' ':
    case '\t': traits.blank = true; break;
    case '"': traits.doubleQuote = true; break;
    case '\'': traits.apostrophe = true; break;
    default:
        if ((c >= 0x0A && c <= 0x0D) || c == 0xC2 || c == 0xE2) traits.breakLead = true;
        break;
    }
}

// Whether any of the eight bytes is one the rule looks at: below 0x28, 0xC2 or
// 0xE2 (exact as a yes or no, as the classic tests for a zero or a smaller byte are).
bool holdsNotedByte(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    const auto below = [&](std::uint64_t x, std::uint64_t n) { return (x - kOnes * n) & ~x & kHighs; };
    const auto zero = [&](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
    return below(word, 0x28) != 0 || zero(word ^ (kOnes * 0xC2)) != 0 || zero(word ^ (kOnes * 0xE2)) != 0;
}

TokenTraits traitsOf(std::string_view text) {
    TokenTraits traits;
    std::size_t i = 0;
    // Eight bytes at a time: most of a path or a name is letters, digits and
    // separators, which the rule passes over.
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, sizeof word);
        if (!holdsNotedByte(word)) continue;
        for (std::size_t k = i; k < i + 8; ++k) noteByte(traits, static_cast<unsigned char>(text[k]));
    }
    for (; i < text.size(); ++i) noteByte(traits, static_cast<unsigned char>(text[i]));
    return traits;
}

void appendQuotedClean(std::string& out, std::string_view text, const TokenTraits& traits) {
    if (text.empty()) {
        out += "\"\"";
        return;
    }
    const char first = text.front();
    // REAPER reads a word that starts with a quote character as quoted, and
    // one that starts with "#" or ";" as a comment running to the line end.
    const bool startsSpecial = first == '"' || first == '\'' || first == '`' || first == '#' || first == ';';
    if (!traits.blank && !startsSpecial) {
        out += text;
        return;
    }
    if (!traits.doubleQuote) {
        out += '"';
        out += text;
        out += '"';
    } else if (!traits.apostrophe) {
        out += '\'';
        out += text;
        out += '\'';
    } else {
        // All three quote kinds present: no quoting can keep a backtick, so
        // each becomes an apostrophe.
        out += '`';
        for (const char c : text) out += (c == '`') ? '\'' : c;
        out += '`';
    }
}

// The nearest whole number to a value from 0 up to 2^52, as std::nearbyint
// rounds it (in any rounding mode): past 2^52 a sum has no bits below its
// units, and taking 2^52 away again is exact. Spares a library call for each
// number a project writes.
double nearestWhole(double value) { return (value + 0x1p52) - 0x1p52; }

// Whether a finite number is whole: every number of 2^52 and more is.
bool isWhole(double magnitude) { return !(magnitude < 0x1p52) || nearestWhole(magnitude) == magnitude; }

// Most times and levels in a project have a few decimals (4.02 s, 0.25): the
// shortest text that reads back is then the fewest decimals that do, found
// here without the general conversion. `number` is not whole, and its
// magnitude lies from 1e-4 up to 1e15. Returns false, writing nothing, when
// it needs more decimals than are tried or its scaled value loses precision.
bool appendFewDecimals(std::string& out, double number) {
    static constexpr double kScales[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    static constexpr std::uint64_t kWholeScales[] = {1,         10,         100,         1000,        10000,
                                                     100000,    1000000,    10000000,    100000000,   1000000000};
    const double magnitude = std::fabs(number);
    for (std::size_t decimals = 1; decimals < std::size(kScales); ++decimals) {
        const double scaled = magnitude * kScales[decimals];
        // Below 2^48 the product is within 1/32 of the exact one and a
        // rounding interval of `number` scaled holds at most one whole
        // number: the nearest whole number is the only candidate, and it
        // reads back when dividing it by the exact scale gives `number`.
        if (!(scaled < 0x1p48)) return false;
        const double whole = nearestWhole(scaled);
        if (whole / kScales[decimals] != magnitude) continue;
        const auto digits = static_cast<std::uint64_t>(whole);
        char buffer[48];
        char* end = buffer;
        if (number < 0) *end++ = '-';
        end = std::to_chars(end, buffer + sizeof buffer, digits / kWholeScales[decimals]).ptr;
        *end++ = '.';
        auto fraction = digits % kWholeScales[decimals];
        for (std::size_t i = decimals; i-- > 0;) {
            end[i] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        out.append(buffer, end + decimals);
        return true;
    }
    return false;
}

void appendShortest(std::string& out, double number, bool whole) {
    if (std::fabs(number) >= 1e-4 && std::fabs(number) < 1e15 && !whole && appendFewDecimals(out, number)) {
        return;
    }
    char buffer[64];
    // Shortest round-trip text: positional down to 1e-4 (as "%g" would switch),
    // mantissa and exponent below that.
    const auto format = (std::fabs(number) >= 1e-4 && std::fabs(number) < 1e15) ? std::chars_format::fixed
                      : (std::fabs(number) < 1e-4)                              ? std::chars_format::scientific
                                                                                : std::chars_format::general;
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number, format);
    out.append(buffer, result.ptr);
}

}  // namespace

void appendRPPInteger(std::string& out, std::int64_t number) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out.append(buffer, result.ptr);
}

std::string RPPValue::description() const {
    std::string text;
    appendDescription(text);
    return text;
}

void RPPValue::appendDescription(std::string& out) const {
    switch (value.index()) {
    case 0: appendQuotedRPPToken(out, std::get<0>(value)); break;
    case 1: appendRPPInteger(out, std::get<1>(value)); break;
    default: appendRPPNumberText(out, std::get<2>(value)); break;
    }
}

std::string quoteRPPToken(std::string_view text) {
    std::string out;
    appendQuotedRPPToken(out, text);
    return out;
}

void appendQuotedRPPToken(std::string& out, std::string_view text) {
    const TokenTraits traits = traitsOf(text);
    if (traits.breakLead && holdsLineBreak(text)) {
        const std::string clean = withoutLineBreaks(text);
        appendQuotedClean(out, clean, traitsOf(clean));
    } else {
        appendQuotedClean(out, text, traits);
    }
}

std::string rppNumberText(double number) {
    std::string out;
    appendRPPNumberText(out, number);
    return out;
}

void appendRPPNumberText(std::string& out, double number) {
    if (std::isnan(number)) {
        out += "nan";
        return;
    }
    if (std::isinf(number)) {
        out += number < 0 ? "-inf" : "inf";
        return;
    }
    const double magnitude = std::fabs(number);
    const bool whole = isWhole(magnitude);
    if (whole && magnitude < 1e15) {
        if (magnitude < 1e6) {
            // "%g" writes these as plain integer digits ("-0" for negative zero).
            if (number == 0 && std::signbit(number)) {
                out += "-0";
            } else {
                appendRPPInteger(out, static_cast<std::int64_t>(number));
            }
            return;
        }
        // From 1e6 on "%g" keeps six digits, which loses the value unless the
        // trailing digits are zeros; only a text that reads back is kept.
        char buffer[32];
        const int length = std::snprintf(buffer, sizeof buffer, "%g", number);
        if (length > 0 && std::strtod(buffer, nullptr) == number) {
            out.append(buffer, static_cast<std::size_t>(length));
            return;
        }
    }
    appendShortest(out, number, whole);
}

RPPElementRef RPPElement::create(std::string name, std::vector<std::string> headerTokens) {
    auto element = std::make_shared<RPPElement>();
    element->name = std::move(name);
    element->headerTokens = std::move(headerTokens);
    // Most chunks hold a handful of lines: one allocation instead of a regrowth per doubling.
    element->children.reserve(12);
    return element;
}

RPPElementRef RPPElement::writtenInPlace(std::function<void(const ChildTextSink& add)> write) {
    auto element = std::make_shared<RPPElement>();
    element->writeChildren = std::move(write);
    return element;
}

void RPPElement::addLine(std::vector<RPPValue> values) { children.emplace_back(RPPLine{std::move(values)}); }

void RPPElement::addChild(RPPElementRef child) { children.emplace_back(std::move(child)); }

void RPPElement::addNode(RPPNode node) { children.push_back(std::move(node)); }

void RPPElement::addRaw(std::string text) { children.emplace_back(RPPRawText{std::move(text)}); }

void RPPElement::addChildAsText(const RPPElement& child, int width, int level) {
    std::string text;
    child.serializeInto(text, width, level);
    // A raw line gets its first indentation and its closing line feed when written.
    const auto indent = static_cast<std::size_t>(std::max(0, width * level));
    text.erase(0, std::min(indent, text.size()));
    if (!text.empty() && text.back() == '\n') text.pop_back();
    children.emplace_back(RPPRawText{std::move(text)});
}

namespace {

// Whether the line's first token is written as the keyword.
bool lineHasKeyword(const RPPLine& line, std::string_view keyword) {
    if (line.values.empty()) return false;
    // Keywords are plain words, written as they stand.
    if (const auto* text = std::get_if<std::string>(&line.values.front().value)) return *text == keyword;
    return line.values.front().description() == keyword;
}

}  // namespace

RPPLine* RPPElement::findLine(std::string_view keyword) {
    for (auto& child : children) {
        if (auto* line = std::get_if<RPPLine>(&child); line && lineHasKeyword(*line, keyword)) return line;
    }
    return nullptr;
}

const RPPLine* RPPElement::findLine(std::string_view keyword) const {
    return const_cast<RPPElement*>(this)->findLine(keyword);
}

void RPPElement::replaceOrAddLine(std::vector<RPPValue> values) {
    if (!values.empty()) {
        if (auto* line = findLine(values.front().description())) {
            line->values = std::move(values);
            return;
        }
    }
    addLine(std::move(values));
}

std::size_t RPPElement::removeLines(std::string_view keyword) {
    const auto before = children.size();
    std::erase_if(children, [&](const RPPNode& node) {
        const auto* line = std::get_if<RPPLine>(&node);
        return line && lineHasKeyword(*line, keyword);
    });
    return before - children.size();
}

std::vector<RPPElementRef> RPPElement::childElements(std::string_view wanted) const {
    std::vector<RPPElementRef> result;
    for (const auto& child : children) {
        if (const auto* element = std::get_if<RPPElementRef>(&child); element && *element && (*element)->name == wanted) {
            result.push_back(*element);
        }
    }
    return result;
}

namespace {

// An upper estimate of the serialised size, so that the text is built in one
// allocation: growing a buffer of tens of megabytes by doubling touches every
// page again at each step.
std::size_t estimatedSize(const RPPElement& element, std::size_t indent, std::size_t width) {
    std::size_t size = 2 * indent + element.name.size() + 8 + element.rawHeader.value_or("").size();
    for (const auto& token : element.headerTokens) size += token.size() + 3;
    const auto childIndent = indent + width;
    for (const auto& child : element.children) {
        switch (child.index()) {
        case 0:
            if (const auto& nested = std::get<0>(child)) size += estimatedSize(*nested, childIndent, width);
            break;
        case 1:
            size += childIndent + 1;
            for (const auto& value : std::get<1>(child).values) {
                const auto* text = std::get_if<std::string>(&value.value);
                size += text ? text->size() + 3 : 26;
            }
            break;
        default: size += childIndent + std::get<2>(child).text.size() + 1; break;
        }
    }
    return size;
}

// A project text of tens of megabytes is written into fresh memory; asking for
// large pages spares a page fault every 4 KB, which costs more than the
// writing itself on virtualised hosts. Only a hint: nothing changes without it.
void adviseLargePages(std::string& buffer) {
#ifdef __linux__
    constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
    if (buffer.capacity() < 2 * kLarge) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
    const auto first = (begin + kLarge - 1) & ~(kLarge - 1);
    const auto last = (begin + buffer.capacity()) & ~(kLarge - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)buffer;
#endif
}

}  // namespace

std::string RPPElement::serialize(int width, int level) const {
    std::string out;
    const auto w = static_cast<std::size_t>(std::max(0, width));
    out.reserve(estimatedSize(*this, w * static_cast<std::size_t>(std::max(0, level)), w));
    adviseLargePages(out);
    serializeInto(out, width, level);
    return out;
}

namespace {

// Writes the element into `out`; `afterChild` runs after each child at any depth.
template <class AfterChild>
void writeElement(const RPPElement& element, std::string& out, int width, int level, const AfterChild& afterChild) {
    const auto indent = static_cast<std::size_t>(std::max(0, width * level));
    const auto childIndent = static_cast<std::size_t>(std::max(0, width * (level + 1)));
    out.append(indent, ' ');
    out += '<';
    out += element.name;
    if (element.rawHeader) {
        out += ' ';
        out += *element.rawHeader;
    } else {
        for (const auto& token : element.headerTokens) {
            out += ' ';
            appendQuotedRPPToken(out, token);
        }
    }
    out += '\n';
    for (const auto& child : element.children) {
        switch (child.index()) {
        case 0: {
            // An empty reference has nothing to write; emitters never add one.
            const auto& nested = std::get<0>(child);
            if (nested && nested->writeChildren) {
                nested->writeChildren([&](std::string_view text) {
                    out.append(childIndent, ' ');
                    out += text;
                    out += '\n';
                    afterChild();
                });
            } else if (nested) {
                writeElement(*nested, out, width, level + 1, afterChild);
            }
            break;
        }
        case 1: {
            out.append(childIndent, ' ');
            bool first = true;
            for (const auto& value : std::get<1>(child).values) {
                if (!first) out += ' ';
                first = false;
                value.appendDescription(out);
            }
            out += '\n';
            break;
        }
        default:
            out.append(childIndent, ' ');
            out += std::get<2>(child).text;
            out += '\n';
            break;
        }
        afterChild();
    }
    out.append(indent, ' ');
    out += ">\n";
}

}  // namespace

void RPPElement::serializeInto(std::string& out, int width, int level) const {
    writeElement(*this, out, width, level, [] {});
}

void RPPElement::serializeTo(const std::function<void(std::string_view piece)>& sink, int width, int level) const {
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    std::string buffer;
    buffer.reserve(kPiece + kPiece / 4);
    writeElement(*this, buffer, width, level, [&] {
        if (buffer.size() >= kPiece) {
            sink(buffer);
            buffer.clear();
        }
    });
    if (!buffer.empty()) sink(buffer);
}

void RPPChunkText::element(const RPPElement& child) {
    const bool first = out_.empty();
    if (!first) out_ += '\n';
    const std::size_t at = out_.size();
    child.serializeInto(out_, width_, level_ + depth_);
    // Written whole: its last line feed goes, and as the first line its indentation.
    out_.pop_back();
    if (first) out_.erase(at, static_cast<std::size_t>(width_ * (level_ + depth_)));
}
