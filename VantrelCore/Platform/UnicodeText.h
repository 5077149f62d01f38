#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The Unicode rules the engine relies on, over UTF-8 text. Session files are not
// always well-formed UTF-8: none of these functions fails on ill-formed bytes.
// Case mapping and normalisation pass them through; segmentation treats each
// ill-formed byte as a character of its own.
namespace UnicodeText {

// Returns the text in Normalization Form C (canonical composition).
std::string toNFC(std::string_view text);

// True when the two texts are canonically equivalent (precomposed and decomposed
// spellings of the same characters are equal). Case and white space count.
bool canonicallyEqual(std::string_view a, std::string_view b);

// Orders texts by the Unicode scalar values of their NFC forms, from the first
// character: negative when `a` comes first, zero when canonically equal, positive otherwise.
int compareCanonical(std::string_view a, std::string_view b);

// Strict weak order of compareCanonical, for sorts and ordered containers.
bool canonicalLess(std::string_view a, std::string_view b);

// Returns the text under the Unicode default (locale-independent) full lower-case mapping.
std::string lowercased(std::string_view text);

// Returns the text under the Unicode default full upper-case mapping ("ß" becomes "SS").
std::string uppercased(std::string_view text);

// Splits the text into user-perceived characters (extended grapheme clusters):
// a base character with its combining marks, a CR LF pair, an emoji sequence.
// The pieces are views into `text` and cover it without gaps.
std::vector<std::string_view> graphemeClusters(std::string_view text);

// Returns the number of user-perceived characters of the text.
std::size_t graphemeCount(std::string_view text);

// True when the scalar has the White_Space property: space, tab, line breaks
// (LF, VT, FF, CR, NEL, U+2028, U+2029) and every space separator.
bool isWhitespace(char32_t scalar);

// True for the space separators (general category Zs: U+0020, U+00A0, U+1680,
// U+2000 to U+200A, U+202F, U+205F, U+3000).
bool isSpaceSeparator(char32_t scalar);

// Returns the text without the white space and line breaks (isWhitespace) at both ends.
std::string_view trimWhitespace(std::string_view text);

// Splits the text at runs of white space and line breaks; no piece is empty.
std::vector<std::string_view> splitAtWhitespace(std::string_view text);

// True when the user-perceived character starts with a scalar that has a Unicode
// numeric value: decimal digits and other numerals (fractions, Roman numerals, ...).
bool isNumericCharacter(std::string_view character);

// Returns the Unicode scalars of the text; an ill-formed byte becomes U+FFFD.
std::u32string scalars(std::string_view text);

// --- UTF-8 well-formedness: the one set of rules every reader and writer checks text by ---

// One UTF-8 sequence: a well-formed one and its length (1 to 4), or the maximal
// ill-formed subpart at that place (the bytes a decoder replaces by one U+FFFD,
// 1 to 3 of them).
struct UTF8Sequence {
    std::size_t length = 0;
    bool wellFormed = false;
};

// Returns the sequence that starts at `offset` (which must be below the size).
// Well-formed means the shortest form of a scalar up to U+10FFFF that is not a
// surrogate; a sequence cut short by the end of the text is ill-formed.
UTF8Sequence utf8SequenceAt(std::string_view text, std::size_t offset);

// Returns the offset of the first byte where the text is not well-formed UTF-8,
// or nothing when all of it is.
std::optional<std::size_t> firstInvalidUTF8(std::string_view text);

// True when the whole text is well-formed UTF-8.
bool isValidUTF8(std::string_view text);

// A scalar decoded from UTF-8 and the number of bytes it took.
struct DecodedScalar {
    char32_t scalar = 0;
    std::size_t length = 0;
};

// Returns the scalar of the well-formed sequence that starts at `offset`, or
// nothing when the bytes there are ill-formed or `offset` is at or past the end.
std::optional<DecodedScalar> decodeScalarAt(std::string_view text, std::size_t offset);

// Returns the scalar of the well-formed sequence that ends at `end` (exclusive), or nothing.
std::optional<DecodedScalar> decodeScalarBefore(std::string_view text, std::size_t end);

}  // namespace UnicodeText
