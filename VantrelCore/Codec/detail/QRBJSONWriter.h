#pragma once

#include "VantrelCore/Codec/QRBJSONPath.h"
#include "VantrelCore/Codec/detail/QRBPlainStringRun.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace QRBSerialization::detail {

// Copies the `size` bytes at `from` to `to` (the two apart), as std::memcpy
// does: up to kShortCopy bytes inlined, in words of eight, the last one
// overlapping the one before, or for fewer than eight bytes two overlapping
// halves, quarters or one byte, no byte outside either range read or written;
// more by std::memcpy. Keys and most texts of a document are shorter than the
// call of the library's copy is worth.
inline constexpr std::size_t kShortCopy = 32;
[[gnu::always_inline]] inline void copyShortBytes(char* to, const char* from, std::size_t size) {
    if (size > kShortCopy) {
        std::memcpy(to, from, size);
        return;
    }
    const auto copy = [&]<std::size_t N>(std::size_t at) {
        char word[N];
        std::memcpy(word, from + at, N);
        std::memcpy(to + at, word, N);
    };
    if (size >= 8) {
        for (std::size_t at = 0; at + 8 < size; at += 8) copy.template operator()<8>(at);
        copy.template operator()<8>(size - 8);
    } else if (size >= 4) {
        copy.template operator()<4>(0);
        copy.template operator()<4>(size - 4);
    } else if (size >= 2) {
        copy.template operator()<2>(0);
        copy.template operator()<2>(size - 2);
    } else if (size == 1) {
        *to = *from;
    }
}

// Copies the `size` bytes at `from` to `to` (the two apart), no byte outside
// either range read or written, and returns whether every one of them is
// plain (isPlainStringByte), where kPlainStringReadAhead bytes past the copy
// may be read: a text of a block or more is tested block by block of sixteen
// as it is copied, the last block overlapping the one before, instead of
// being copied and then read again; a shorter one is copied by
// copyShortBytes and tested in one block reading ahead. The same answer as
// plainStringRun over the whole text.
[[gnu::always_inline]] inline bool copyPlainString(char* to, const char* from, std::size_t size) {
#if defined(__SSE2__)
    if (size >= 16) {
        unsigned ends = 0;
        for (std::size_t at = 0; at + 16 < size; at += 16) {
            ends |= plainStringEndsInBlockCopied(to + at, from + at);
        }
        ends |= plainStringEndsInBlockCopied(to + size - 16, from + size - 16);
        return ends == 0;
    }
#endif
    copyShortBytes(to, from, size);
    return plainStringRunReadingAhead(to, size) == size;
}

// Writes JSON trees as text: object members in key order (the tree keeps them
// sorted by bytes), compact, or indented by two blanks per level when
// `prettyPrinted`. Integers as written; floating-point numbers in their shortest
// form that reads back to the same value, with ".0" added to a whole number so
// that it stays a floating-point number. The same tree always gives the same bytes.
// Records are streamed without trees through ObjectText, writeArray and the
// single values.
//
// Writing throws QRBError::nonFiniteNumber for a NaN or an infinity, and
// JSONError naming the JSON path of a text or key that is not UTF-8.
class JSONWriter {
public:
    // Collects the text. With `expected`, compares it with that text as it goes
    // instead of keeping it (see matchesExpected); its bytes must outlive the writer.
    explicit JSONWriter(bool prettyPrinted, std::optional<std::string_view> expected = std::nullopt);

    // Receives the text in pieces, in order, each piece valid during the call only.
    using Sink = std::function<void(std::string_view piece)>;
    // Hands the text to `sink` in pieces of about a megabyte as it goes instead
    // of keeping it; finish() hands on the rest.
    JSONWriter(bool prettyPrinted, Sink sink);

    // In comparison mode: called with the number of expected bytes compared so
    // far, each time a piece has been compared (a reader of the expected text may
    // let go of what lies behind).
    void onCompared(std::function<void(std::size_t compared)> progress) { progress_ = std::move(progress); }

    // Writes one value at `depth` (0 for the document).
    void write(const nlohmann::json& value, const QRBJSONPath& path, int depth);

    // Writes an array of `count` elements, each written by writeElement(index,
    // path, depth). A template, so that the element's writing is inlined: arrays
    // of numbers make up much of a document.
    template <class WriteElement>
    void writeArray(std::size_t count, const QRBJSONPath& path, int depth, WriteElement&& writeElement) {
        if (count == 0) {
            put("[]");
            return;
        }
        put('[');
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) {
                put(',');
            }
            beforeElement();
            newline(depth + 1);
            writeElement(i, path / i, depth + 1);
        }
        newline(depth);
        put(']');
    }

    // Writes a short array of `count` single values, each written by
    // writeValue(index, path): what writeArray writes, in the compact form
    // without writeArray's test before each element, which changes no byte
    // (a row is small; the list around it tests before each row). Rows of a
    // gain lane are most of a track's text.
    template <class WriteValue>
    void writeRow(std::size_t count, const QRBJSONPath& path, int depth, WriteValue&& writeValue) {
        if (pretty_ || count == 0) {
            writeArray(count, path, depth, [&](std::size_t i, const QRBJSONPath& valuePath, int) {
                writeValue(i, valuePath);
            });
            return;
        }
        put('[');
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) {
                put(',');
            }
            writeValue(i, path / i);
        }
        put(']');
    }

    // Called by a writer that streams `total` similar pieces after `done` of
    // them, the first of which started when the text had `startSize` bytes:
    // when the text is about to outgrow its buffer, makes room at once for the
    // size the pieces so far predict, so that a large text is not copied again
    // and again as it grows. Changes no byte of the text.
    void anticipate(std::size_t startSize, std::size_t done, std::size_t total);

    // With true, every object checks the order of its keys, those of described
    // records too, whose order is otherwise fixed when they are compiled (for
    // the tests of the record writers).
    void checkEveryKeyOrder(bool check) { checkEveryKeyOrder_ = check; }

    // The number of bytes written so far (not in comparison or sink mode).
    std::size_t size() const { return used_; }

    // Single values, for writers that stream a value without building its tree.
    void writeString(std::string_view text, const QRBJSONPath& path) { string(text, path); }
    void writeInteger(std::int64_t number);
    // Writes an array of the `count` integers at `values` (at most
    // kIntegerRowLength): what writeArray writes with writeInteger for each,
    // in the compact form in one append. Rows of integers (notes, lane points)
    // make up much of a large document.
    void writeIntegerRow(const std::int64_t* values, std::size_t count, const QRBJSONPath& path, int depth);
    static constexpr std::size_t kIntegerRowLength = 8;
    // Writes an array of `count` rows of integers, rowAt(i, values) putting
    // the i-th row's integers (at most kIntegerRowLength) into `values` and
    // returning how many: what writeArray writes with writeIntegerRow for
    // each. In the compact form the rows are put together in a batch of
    // their own and appended a batch at a time, the growth and hand-on of the
    // text tested before each batch as writeArray tests them before each
    // element: lists of notes and lane points are tens of thousands of rows.
    template <class RowAt>
    void writeIntegerRows(std::size_t count, const QRBJSONPath& path, int depth, RowAt&& rowAt) {
        if (pretty_ || count == 0) {
            writeArray(count, path, depth, [&](std::size_t i, const QRBJSONPath& rowPath, int rowDepth) {
                std::int64_t values[kIntegerRowLength];
                const std::size_t n = rowAt(i, values);
                writeIntegerRow(values, n, rowPath, rowDepth);
            });
            return;
        }
        char batch[kRowBatch];
        char* at = batch;
        *at++ = '[';
        for (std::size_t i = 0; i < count; ++i) {
            if (static_cast<std::size_t>(batch + kRowBatch - at) < kRowRoom) {
                appendRows(batch, at);
                at = batch;
            }
            if (i > 0) *at++ = ',';
            std::int64_t values[kIntegerRowLength];
            const std::size_t n = rowAt(i, values);
            at = putIntegerRow(at, values, n);
        }
        *at++ = ']';
        appendRows(batch, at);
    }
    void writeFloating(double number) { floating(number); }
    // Writes the row [first, second], or [first, second, *third] when `third`
    // is given: what writeRow writes with writeInteger and writeFloating for
    // its values. The compact row of a finite number is put into the writer's
    // room in one piece, with one test of its size: a gain lane's points are
    // such rows, thousands of them on a track.
    void writeIntegerNumberRow(std::int64_t first, double second, const std::int64_t* third,
                               const QRBJSONPath& path, int depth);
    void writeBoolean(bool value) { put(value ? std::string_view("true") : std::string_view("false")); }

    // The text written (not in comparison or sink mode).
    std::string take();

    // In sink mode: hands on what is left of the text.
    void finish();

    // In comparison mode: true when everything written equals the expected text.
    bool matchesExpected();

private:
    friend class ObjectText;

    // The text is written straight into the bytes of out_, which holds the
    // used_ bytes of text and then a little room (kRoomStep or what one write
    // asks for more) that the next writes fill: a member is a few stores and
    // copies into that room, with one test of its size, and not appends that
    // each test the string's capacity and end it anew. The room is zeroed as
    // it is made, in steps small enough for the C library to fill with vector
    // stores (it fills larger blocks by a string instruction).
    static constexpr std::size_t kRoomStep = 2000;
    // The room an integer's text takes: at most 20 characters, of which the
    // shorter ones are stored a word of eight digits at a time.
    static constexpr std::size_t kDecimalRoom = 24;
    // The room of a compact row of writeIntegerNumberRow: its brackets, two
    // commas and three values of kDecimalRoom each (a floating-point number
    // written straight takes no more).
    static constexpr std::size_t kIntegerNumberRowRoom = 4 + 3 * kDecimalRoom;
    // Room for `n` more bytes at the end of the text, valid until the next
    // call; advance() then says where the bytes written into it end.
    char* room(std::size_t n) {
        if (out_.size() - used_ < n) [[unlikely]] {
            extend(n);
        }
        return out_.data() + used_;
    }
    void advance(const char* end) { used_ = static_cast<std::size_t>(end - out_.data()); }
    void put(char c) {
        *room(1) = c;
        ++used_;
    }
    void put(std::string_view bytes) {
        if (!bytes.empty()) {
            std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
            used_ += bytes.size();
        }
    }
    // Makes the room at least `n` bytes, growing the buffer as a string grows
    // when the text outgrows it.
    void extend(std::size_t n);
    // The text written since it was last compared or handed on.
    std::string_view written() const { return std::string_view(out_.data(), used_); }

    void newline(int depth) {
        if (pretty_) {
            const std::size_t blanks = static_cast<std::size_t>(depth) * 2;
            char* at = room(blanks + 1);
            *at = '\n';
            std::memset(at + 1, ' ', blanks);
            used_ += blanks + 1;
        }
    }
    // In comparison and sink mode the text is compared or handed on in pieces
    // of this size, so that it is never held whole.
    static constexpr std::size_t kComparisonChunk = 1 << 20;
    // Room kept free ahead of each array element of a text past this size, so
    // that the buffer grows there, where new pages can be advised before they
    // are first written, and not inside an append. An element larger than this
    // lets the string grow by itself.
    static constexpr std::size_t kElementRoom = 64 << 10;
    void beforeElement() {
        if (expected_ || sink_) {
            if (used_ >= kComparisonChunk) {
                passOn();
            }
        } else if (out_.capacity() - used_ < kElementRoom && used_ >= kElementRoom) {
            makeRoom();
        }
    }
    // A batch of compact rows, and the room one more row needs in it: its
    // comma, its brackets, kIntegerRowLength integers of up to 20 characters
    // and their commas, and the list's closing bracket.
    static constexpr std::size_t kRowBatch = 2048;
    static constexpr std::size_t kRowRoom = 3 + kIntegerRowLength * 21 + 1;
    // The compact text of a row of `count` integers (at most
    // kIntegerRowLength), brackets included, written at `at`; returns its end.
    static char* putIntegerRow(char* at, const std::int64_t* values, std::size_t count);
    // Appends rows put together in [begin, end), after the test writeArray
    // makes before an element.
    void appendRows(const char* begin, const char* end);
    void object(const nlohmann::json& value, const QRBJSONPath& path, int depth);
    void string(std::string_view text, const QRBJSONPath& path);
    // The string's text and closing quote, the opening quote written already.
    void stringAfterQuote(std::string_view text, const QRBJSONPath& path);
    void floating(double number);
    void compareBuffered();
    void passOn();
    void makeRoom();
    void reserve(std::size_t capacity);

    bool pretty_;
    std::optional<std::string_view> expected_;
    Sink sink_;
    std::function<void(std::size_t)> progress_;
    std::size_t compared_ = 0;
    bool mismatch_ = false;
    bool checkEveryKeyOrder_ = false;
    std::string out_;
    std::size_t used_ = 0;  // the bytes of out_ that hold text; the rest is room
};

// Writes one object member by member without building its tree, with the
// bytes the writer gives the same object as a tree. Members must come in the
// order of their keys' bytes, as a tree keeps them: a member out of order is a
// fault of the calling code and throws std::logic_error. Keys are written as
// they are (no escaping) and must outlive the object.
//
// The writer of a described record puts its members in an order fixed when it
// is compiled, the byte order of its keys: its object skips the check of each
// key (KeyOrder::described), unless the writer is told to check every order.
class ObjectText {
public:
    enum class KeyOrder { checked, described };
    ObjectText(JSONWriter& writer, const QRBJSONPath& path, int depth, KeyOrder order = KeyOrder::checked)
        : writer_(writer), path_(path), depth_(depth),
          checksOrder_(order == KeyOrder::checked || writer.checkEveryKeyOrder_) {}
    ObjectText(const ObjectText&) = delete;
    ObjectText& operator=(const ObjectText&) = delete;

    void text(std::string_view key, std::string_view value);
    void integer(std::string_view key, std::int64_t value);
    void floating(std::string_view key, double value);
    void boolean(std::string_view key, bool value);
    // The same members under a key given by its head, fixed when the code is
    // compiled: the key in its quotes and the colon after it, as a described
    // record's writer has it (kKeyHead). A compact member of a described record
    // is written with its head copied at once, with no test of the key's
    // length; any other (indented, checked or a long key) as under its key.
    template <std::size_t N>
    void text(const std::array<char, N>& head, std::string_view value) {
        writeText(openInto(head, textRoom(value)), keyOf(head), value);
    }
    template <std::size_t N>
    void integer(const std::array<char, N>& head, std::int64_t value) {
        writeInteger(openInto(head, JSONWriter::kDecimalRoom), value);
    }
    template <std::size_t N>
    void floating(const std::array<char, N>& head, double value) {
        advanceTo(openInto(head, 0));
        writer_.floating(value);
    }
    template <std::size_t N>
    void boolean(const std::array<char, N>& head, bool value) {
        advanceTo(openInto(head, 0));
        writer_.writeBoolean(value);
    }
    // A member whose value is a tree.
    void tree(std::string_view key, const nlohmann::json& value);
    // A member whose value write(path, depth) writes to the writer.
    template <class Write>
    void member(std::string_view key, Write&& write) {
        open(key);
        const QRBJSONPath path = path_ / key;
        write(path, depth_ + 1);
    }

    JSONWriter& writer() { return writer_; }

    // Ends the object ("{}" when no member was written).
    void close();

private:
    // Keys up to this length are written with their separator in one piece.
    static constexpr std::size_t kShortKey = 60;
    // Texts up to this length that need no escape are written with their head in one piece.
    static constexpr std::size_t kShortText = 128;
    void open(std::string_view key);
    // Checks the key's order and puts the member's head (separator, quoted key,
    // colon) into the writer's room, with `extra` bytes of room after it, and
    // returns where the head ends (the writer not yet advanced past it); a head
    // it cannot put there (indented, or a long key) it writes itself and
    // returns nullptr.
    char* openInto(std::string_view key, std::size_t extra);
    // openInto out of line, for the heads it puts as any key.
    char* openIntoByKey(std::string_view key, std::size_t extra);
    // The same for a key given by its head.
    template <std::size_t N>
    [[gnu::always_inline]] char* openInto(const std::array<char, N>& head, std::size_t extra) {
        static_assert(N >= 3);
        if (checksOrder_ || writer_.pretty_ || N - 3 > kShortKey) [[unlikely]] {
            return openIntoByKey(keyOf(head), extra);
        }
        const char separator = any_ ? ',' : '{';
        any_ = true;
        char* at = writer_.room(N + 1 + extra);
        at[0] = separator;
        std::memcpy(at + 1, head.data(), N);
        return at + 1 + N;
    }
    template <std::size_t N>
    static std::string_view keyOf(const std::array<char, N>& head) {
        return std::string_view(head.data() + 1, N - 3);
    }
    // Moves the writer past a head openInto put into its room (nullptr: written already).
    void advanceTo(const char* end) {
        if (end != nullptr) {
            writer_.advance(end);
        }
    }
    // The room a text member asks for after its head.
    static std::size_t textRoom(std::string_view value) {
        return value.size() <= kShortText ? value.size() + 2 + kPlainStringReadAhead : 1;
    }
    // A text or integer member's value after the head openInto put at `at`
    // (nullptr: the head is written already).
    void writeText(char* at, std::string_view key, std::string_view value);
    void writeInteger(char* at, std::int64_t value);
    // Throws std::logic_error unless `key` comes after the last key in byte order.
    void checkOrder(std::string_view key) const;
    // Writes the head of an indented member or one with a long key.
    void writeHead(std::string_view key, char separator);

    JSONWriter& writer_;
    const QRBJSONPath& path_;
    int depth_;
    std::string_view last_;
    bool checksOrder_;
    bool any_ = false;
};

// The text of a tree without placeholders.
std::string writeJSON(const nlohmann::json& tree, bool prettyPrinted);

}  // namespace QRBSerialization::detail
