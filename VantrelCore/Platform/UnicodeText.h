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

// Returns the offset of the first ill-formed UTF-8 sequence (overlong, surrogate,
// beyond U+10FFFF, cut short), or nothing when the whole text is well-formed.
std::optional<std::size_t> firstInvalidUTF8(std::string_view text);

// Returns whether the whole text is well-formed UTF-8.
inline bool isValidUTF8(std::string_view text) { return !firstInvalidUTF8(text).has_value(); }

}  // namespace UnicodeText
