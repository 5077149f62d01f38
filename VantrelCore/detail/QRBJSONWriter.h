#pragma once

#include "VantrelCore/QRBJSONPath.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace QRBSerialization::detail {

// Writes JSON trees as text: object members in key order (the tree keeps them
// sorted by bytes), compact, or indented by two blanks per level when
// `prettyPrinted`. Integers as written; floating-point numbers in their shortest
// form that reads back to the same value, with ".0" added to a whole number so
// that it stays a floating-point number. The same tree always gives the same bytes.
//
// A tree may hold placeholders (values of the kind "discarded"): the writer
// calls the placeholder writer for them, which streams a large member piece by
// piece instead of holding it as one tree.
//
// Writing throws QRBError::nonFiniteNumber for a NaN or an infinity, and
// JSONError naming the JSON path of a text or key that is not UTF-8.
class JSONWriter {
public:
    using PlaceholderWriter = std::function<void(JSONWriter& writer, const QRBJSONPath& path, int depth)>;

    // Collects the text. With `expected`, compares it with that text as it goes
    // instead of keeping it (see matchesExpected); `expected` must outlive the writer.
    explicit JSONWriter(bool prettyPrinted, const std::string* expected = nullptr);

    void setPlaceholderWriter(PlaceholderWriter writer) { placeholderWriter_ = std::move(writer); }

    // Writes one value at `depth` (0 for the document).
    void write(const nlohmann::json& value, const QRBJSONPath& path, int depth);

    // Writes an array of `count` elements, each written by writeElement(index, path, depth).
    void writeArray(std::size_t count, const QRBJSONPath& path, int depth,
                    const std::function<void(std::size_t, const QRBJSONPath&, int)>& writeElement);

    // Called by a writer that streams `total` similar pieces after `done` of
    // them: when the text is about to outgrow its buffer, makes room at once
    // for the size the pieces so far predict, so that a large text is not
    // copied again and again as it grows. Changes no byte of the text.
    void anticipate(std::size_t done, std::size_t total);

    // The text written (not in comparison mode).
    std::string take();

    // In comparison mode: true when everything written equals the expected text.
    bool matchesExpected();

private:
    void newline(int depth);
    void object(const nlohmann::json& value, const QRBJSONPath& path, int depth);
    void string(const std::string& text, const QRBJSONPath& path);
    void floating(double number);
    void compareBuffered();

    bool pretty_;
    const std::string* expected_;
    std::size_t compared_ = 0;
    bool mismatch_ = false;
    std::string out_;
    PlaceholderWriter placeholderWriter_;
};

// The text of a tree without placeholders.
std::string writeJSON(const nlohmann::json& tree, bool prettyPrinted);

}  // namespace QRBSerialization::detail
