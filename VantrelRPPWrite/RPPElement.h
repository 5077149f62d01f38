#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The REAPER project text is built only as a tree of chunks and serialised
// once. Elements are shared by reference: an emitter may keep filling an
// element after attaching it, and what the element holds when the root is
// serialised is what gets written.

// One token of a line: text (quoted on output when needed), a signed 64-bit
// integer or a double. Built implicitly from texts and numbers so that
// `addLine({"POSITION", 1.5})` reads like the line it writes. Truth values are
// refused: REAPER flags are integers, and the caller says which.
struct RPPValue {
    std::variant<std::string, std::int64_t, double> value;

    RPPValue(std::string text) : value(std::move(text)) {}
    RPPValue(std::string_view text) : value(std::string(text)) {}
    RPPValue(const char* text) : value(std::string(text)) {}
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    RPPValue(T number) : value(std::int64_t{0}) {
        // An unsigned value beyond the signed range keeps its digits as text
        // rather than wrapping to a negative number.
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
            if (number > static_cast<T>(std::numeric_limits<std::int64_t>::max())) {
                value = std::to_string(number);
                return;
            }
        }
        value = static_cast<std::int64_t>(number);
    }
    template <std::floating_point T>
    RPPValue(T number) : value(static_cast<double>(number)) {}
    RPPValue(bool) = delete;

    // The written text of the token: quoted text, decimal integer or number text.
    std::string description() const;
    void appendDescription(std::string& out) const;

    friend bool operator==(const RPPValue&, const RPPValue&) = default;
};

struct RPPElement;
using RPPElementRef = std::shared_ptr<RPPElement>;

// A line of tokens, the keyword first.
struct RPPLine {
    std::vector<RPPValue> values;
    friend bool operator==(const RPPLine&, const RPPLine&) = default;
};

// Text written verbatim on one line (only its first line is indented).
struct RPPRawText {
    std::string text;
    friend bool operator==(const RPPRawText&, const RPPRawText&) = default;
};

// One child of an element: a nested element (the same instance), a line or raw text.
using RPPNode = std::variant<RPPElementRef, RPPLine, RPPRawText>;

// One chunk: "<NAME tokens", one child per line, ">".
struct RPPElement {
    std::string name;
    std::vector<std::string> headerTokens;
    std::vector<RPPNode> children;
    // When present, written verbatim after the name instead of the header tokens.
    std::optional<std::string> rawHeader;
    // When set, the element stands for children made only as it is written: it
    // writes nothing of its own, and each text `writeChildren` hands to `add`
    // is written where the element stands, as a child of its parent (the form
    // addRaw takes). Made by `writtenInPlace`.
    using ChildTextSink = std::function<void(std::string_view text)>;
    std::function<void(const ChildTextSink& add)> writeChildren;

    // Returns a new element with no children.
    static RPPElementRef create(std::string name, std::vector<std::string> headerTokens = {});
    // Returns an element that stands for children written only when its parent
    // is written (see `writeChildren`): a track's items, which a large project
    // then never holds all at once. Every serialisation calls `write` again.
    static RPPElementRef writtenInPlace(std::function<void(const ChildTextSink& add)> write);

    // Appends one line of tokens.
    void addLine(std::vector<RPPValue> values);
    // Appends the element itself (not a copy).
    void addChild(RPPElementRef child);
    // Appends a ready-made node of any kind.
    void addNode(RPPNode node);
    // Appends one line written verbatim.
    void addRaw(std::string text);
    // Appends a finished chunk as its text, written now as it would be written
    // at `level` (this element's level + 1) with indentation `width`. For chunks
    // that nothing changes later (items): a large project then does not keep
    // their trees, and its text comes out the same.
    void addChildAsText(const RPPElement& child, int width, int level);

    // Steps that change a built element find lines by the written text of
    // their first token. Returns the first such line, or null.
    RPPLine* findLine(std::string_view keyword);
    const RPPLine* findLine(std::string_view keyword) const;
    // Replaces the first line with that keyword where it stands; appends the
    // line when there is none.
    void replaceOrAddLine(std::vector<RPPValue> values);
    // Removes every line with that keyword, keeping the order of the rest;
    // returns how many were removed.
    std::size_t removeLines(std::string_view keyword);
    // Returns the child elements with that name, in order.
    std::vector<RPPElementRef> childElements(std::string_view name) const;

    // Returns the text of the whole chunk, nested chunks included, indented by
    // width × level blanks, every line ended by one line feed.
    std::string serialize(int width = 2, int level = 0) const;
    void serializeInto(std::string& out, int width, int level) const;
    // serialize's text handed to `sink` in pieces of about a megabyte (a piece
    // ends after a child), so that the whole is never held.
    void serializeTo(const std::function<void(std::string_view piece)>& sink, int width = 2, int level = 0) const;
};

// Returns the text as one token that REAPER's line reader (and ours) reads
// back unchanged: empty text as "", a plain word verbatim, otherwise between
// double quotes, apostrophes or backticks, whichever the text does not hold.
// A word that begins with "#" or ";" is quoted too, since REAPER takes it as
// the start of a comment. Line breaks cannot live inside a token: each one
// becomes a blank.
std::string quoteRPPToken(std::string_view text);
void appendQuotedRPPToken(std::string& out, std::string_view text);

// Appends the decimal digits of an integer.
void appendRPPInteger(std::string& out, std::int64_t number);

// Returns the written text of a number: integral values below 1e15 in
// magnitude as printf's "%g" writes them when that text reads back as the same
// value, every other value in its shortest text that does.
std::string rppNumberText(double number);
void appendRPPNumberText(std::string& out, double number);

// A chunk's text written straight from its lines, with no tree: the bytes
// RPPElement::serializeInto writes for the same chunk built as a tree, less the
// first line's indentation and the last line feed, which is the form of a
// finished child held as text (RPPElement::addRaw). For chunks written in
// great numbers (items).
class RPPChunkText {
public:
    // A chunk written at `level` with indentation `width`.
    RPPChunkText(int width, int level) : width_(std::max(0, width)), level_(std::max(0, level)) {}

    // "<NAME tokens" (header tokens quoted as needed).
    template <class... Tokens>
    void open(std::string_view name, const Tokens&... tokens) {
        startLine();
        out_ += '<';
        out_ += name;
        ((out_ += ' ', value(std::string_view(tokens))), ...);
        ++depth_;
    }
    // One line of tokens: texts quoted as needed, integers, numbers.
    template <class First, class... Rest>
    void line(const First& first, const Rest&... rest) {
        startLine();
        value(first);
        ((out_ += ' ', value(rest)), ...);
    }
    // One line written verbatim, its parts one after another (what
    // RPPElement::addRaw writes for their joined text).
    template <class... Parts>
    void raw(const Parts&... parts) {
        startLine();
        ((out_ += std::string_view(parts)), ...);
    }
    // Lines made whole by the caller, for lines written in great numbers (MIDI
    // events): each begins with its line feed and `lineIndent()` blanks, as
    // `raw` starts a line after the first. Only after the chunk's first line.
    void lines(std::string_view text) { out_ += text; }
    // The blanks that begin a line at the current depth.
    std::size_t lineIndent() const { return static_cast<std::size_t>(width_ * (level_ + depth_)); }
    // A child built as a tree.
    void element(const RPPElement& child);
    // ">" of the innermost open chunk.
    void close() {
        --depth_;
        startLine();
        out_ += '>';
    }
    // The text; the writer is empty afterwards.
    std::string take() { return std::move(out_); }
    // The text written so far.
    std::string_view text() const { return out_; }
    // Empties the writer for the next chunk, keeping its memory.
    void clear() {
        out_.clear();
        depth_ = 0;
    }

private:
    void startLine() {
        if (!out_.empty()) {
            // The line feed and the indentation in one append.
            static constexpr std::string_view kLineStart =
                "\n                                                                ";
            const auto indent = static_cast<std::size_t>(width_ * (level_ + depth_));
            if (indent < kLineStart.size()) {
                out_.append(kLineStart.data(), indent + 1);
            } else {
                out_ += '\n';
                out_.append(indent, ' ');
            }
        }
    }
    // A plain word (not empty, no byte the quoting rule looks at, not starting
    // with a backtick or ";") as it stands, anything else as appendQuotedRPPToken
    // writes it, which writes a plain word so too: keywords and most values are
    // short plain words, and need no call. A longer text (a path) goes to the
    // rule at once, which looks at it whole anyway.
    void value(std::string_view text) {
        constexpr std::size_t kShortWord = 16;
        bool plain = !text.empty() && text.size() <= kShortWord && text.front() != '`' && text.front() != ';';
        for (std::size_t i = 0; plain && i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            plain = c > '\'' && c != 0xC2 && c != 0xE2;
        }
        if (plain) {
            out_ += text;
        } else {
            appendQuotedRPPToken(out_, text);
        }
    }
    void value(const std::string& text) { value(std::string_view(text)); }
    void value(const char* text) { value(std::string_view(text)); }
    void value(double number) {
        // A whole number of one digit (a level of 1, a pan of 0) as appendRPPNumberText writes it.
        if (number >= 0.0 && number <= 9.0 && !std::signbit(number)) {
            const auto digit = static_cast<int>(number);
            if (static_cast<double>(digit) == number) {
                out_ += static_cast<char>('0' + digit);
                return;
            }
        }
        appendRPPNumberText(out_, number);
    }
    void value(const RPPValue& token) { token.appendDescription(out_); }
    void value(bool) = delete;
    void value(char) = delete;
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    void value(T number) {
        if constexpr (std::is_signed_v<T> || sizeof(T) < sizeof(std::int64_t)) {
            // One digit (most flags and counts) needs no conversion.
            if (number >= 0 && number <= 9) {
                out_ += static_cast<char>('0' + number);
            } else {
                appendRPPInteger(out_, static_cast<std::int64_t>(number));
            }
        } else {
            RPPValue(number).appendDescription(out_);
        }
    }

    int width_;
    int level_;
    int depth_ = 0;
    std::string out_;
};
