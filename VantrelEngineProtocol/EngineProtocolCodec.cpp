/*
 * Turns protocol lines into envelopes and envelopes into lines. Reading checks the size, drops one
 * line feed, lets the JSON parser's events build a Value tree and then takes the envelope's four
 * members from it. Writing walks the payload recursively and appends to one string. The request
 * and event functions wrap these two paths with the rule checks, and the event functions add the
 * sensitive-key filter.
 */
#include "VantrelEngineProtocol/EngineProtocolCodec.h"

#include "VantrelEngineProtocol/ContractError.h"
#include "VantrelEngineProtocol/EngineProtocolRules.h"

#include "VantrelCore/Platform/PlatformByteSearch.h"
#include "VantrelCore/Platform/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace VantrelEngineProtocol {
namespace {

// --- Reading -------------------------------------------------------------

// Builds Values straight from the parser's events, so that integers, large
// whole numbers and fractions keep the kinds the protocol gives them, repeated
// keys are refused and nesting stays bounded (deep input must not exhaust the
// stack of the recursive code that later walks the value).
class ValueBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    // Set only when the outermost value is complete, so an empty root after parsing means that no
    // whole value was read.
    std::optional<Value> root;

    bool null() override { return add(Value(nullptr)); }
    bool boolean(bool value) override { return add(Value(value)); }
    bool number_integer(number_integer_t value) override { return add(Value(std::int64_t{value})); }
    // The parser reports integers without a minus sign here, so a plain 5 must be turned into a
    // signed integer. 9223372036854775807 still fits and stays an integer; 9223372036854775808 is
    // one too large and becomes a double, which may round it.
    bool number_unsigned(number_unsigned_t value) override {
        if (value <= static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max()))
            return add(Value(static_cast<std::int64_t>(value)));
        return add(Value(static_cast<double>(value)));
    }
    // Numbers written with a fraction or an exponent arrive here, even whole ones such as 2.0.
    // Returning false from any event stops the parse and makes it fail.
    bool number_float(number_float_t value, const string_t&) override {
        if (!std::isfinite(value))
            return false;
        return add(Value(value));
    }
    bool string(string_t& value) override { return add(Value(std::move(value))); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(true); }
    // The key waits in its object's frame until the value arrives. A nested container gets a frame
    // of its own, so its keys do not overwrite this one.
    bool key(string_t& value) override {
        frames.back().key = std::move(value);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // One container that is still open. isObject tells which of array and object is being filled;
    // key is used only for objects.
    struct Frame {
        bool isObject = false;
        Array array;
        Object object;
        std::string key;
    };
    // The open containers, outermost first; the size is the current nesting depth.
    std::vector<Frame> frames;

    bool open(bool isObject) {
        // The outermost container counts as level one: with 128 containers open, the opening of
        // another is refused.
        if (frames.size() >= maximumNestingDepth)
            return false;
        frames.emplace_back();
        frames.back().isObject = isObject;
        return true;
    }

    bool close() {
        // The frame is taken off the stack before its container is added, so that add sees the
        // parent on top. For [[1]], closing the inner array leaves the outer frame, which receives
        // [1]; closing that one leaves no frame and sets root.
        Frame frame = std::move(frames.back());
        frames.pop_back();
        return frame.isObject ? add(Value(std::move(frame.object))) : add(Value(std::move(frame.array)));
    }

    bool add(Value value) {
        if (frames.empty()) {
            root = std::move(value);
            return true;
        }
        Frame& top = frames.back();
        if (!top.isObject) {
            top.array.push_back(std::move(value));
            return true;
        }
        // emplace does not insert when the key is already there, and its false result ends the
        // parse: {"a":1,"a":2} is refused rather than one value winning. The moved-from key is
        // refilled by the next key event.
        return top.object.emplace(std::move(top.key), std::move(value)).second;
    }
};

Value parseJSON(std::string_view text) {
    // The parser takes a NUL byte outside a text for the end of the input: a
    // line must not pass with whatever follows one.
    if (text.find('\0') != std::string_view::npos)
        throw ContractError::malformedJSON();
    ValueBuilder builder;
    bool parsed = false;
    try {
        // sax_parse also fails when anything but white space follows the value, so two objects on
        // one line are refused.
        parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const nlohmann::json::exception&) {
        // Exceptions from the library end as the same malformedJSON as a plain failure, so callers
        // have one error to handle.
        parsed = false;
    }
    if (!parsed || !builder.root)
        throw ContractError::malformedJSON();
    return std::move(*builder.root);
}

Envelope envelopeFrom(const Value& root) {
    const Object* object = root.asObject();
    // Keys are unique by now, so exactly four members, with the four names below all found, means
    // that none is missing and none is extra.
    if (!object || object->size() != 4)
        throw ContractError::malformedJSON();
    const Value* version = member(*object, "protocolVersion");
    const Value* requestID = member(*object, "requestID");
    const Value* type = member(*object, "type");
    const Value* payload = member(*object, "payload");
    if (!version || !version->asInteger() || !requestID || !requestID->asString() || !type || !type->asString() ||
        !payload || !payload->asObject())
        throw ContractError::malformedJSON();
    // Any integer version passes here; validate decides later whether it is supported.
    return Envelope{.protocolVersion = *version->asInteger(),
                    .requestID = *requestID->asString(),
                    .type = *type->asString(),
                    .payload = *payload->asObject()};
}

// --- Writing -------------------------------------------------------------

// Printable ASCII other than the quote and the backslash is written as it is.
bool writtenAsItIs(unsigned char c) {
    // DEL (0x7F) passes too, as JSON demands escapes only for the quote, the backslash and bytes
    // below 0x20.
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

// Each turn of the loop writes either one run of plain bytes or one special character. For a"b it
// writes a, then the escaped quote, then b.
void appendString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        // Such bytes in one piece: an answer's paths and names are nearly all of them.
        std::size_t plain = i;
        // The length test comes first so that the search never looks at eight bytes when fewer are
        // left.
        while (text.size() - plain >= 8 && PlatformByteSearch::eightPlainJSONStringBytes(text.data() + plain)) {
            plain += 8;
        }
        // Finishes the run byte by byte: the last few bytes of the text, or those before the first
        // special byte in a block of eight.
        while (plain < text.size() && writtenAsItIs(static_cast<unsigned char>(text[plain]))) {
            ++plain;
        }
        if (plain > i) {
            out.append(text, i, plain - i);
            i = plain;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // Each maximal ill-formed subpart becomes one U+FFFD.
            const UnicodeText::UTF8Sequence sequence = UnicodeText::utf8SequenceAt(text, i);
            if (sequence.wellFormed)
                out.append(text.substr(i, sequence.length));
            else
                out += "\xEF\xBF\xBD";
            // The step is the length of the sequence, well-formed or not; the loop relies on it
            // being at least one to move on.
            i += sequence.length;
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
        ++i;
    }
    out += '"';
}

void appendNumber(std::string& out, double number) {
    if (!std::isfinite(number))
        throw ProtocolEncodingError("non-finite number");
    char buffer[64];
    // to_chars writes the shortest text that reads back as the same double, whatever the locale:
    // 0.5 gives 0.5 and 3.0 gives 3. It adds no NUL, so result.ptr marks the end.
    const auto result = std::to_chars(std::begin(buffer), std::end(buffer), number);
    out.append(buffer, result.ptr);
}

// Declared ahead because objects and values call each other.
void appendValue(std::string& out, const Value& value);

void appendObject(std::string& out, const Object& object) {
    out += '{';
    bool first = true;
    for (const auto& [key, member] : object) {
        if (!first)
            out += ',';
        first = false;
        appendString(out, key);
        out += ':';
        appendValue(out, member);
    }
    out += '}';
}

void appendValue(std::string& out, const Value& value) {
    // The kind picks the accessor, which is why each result is dereferenced without a test.
    switch (value.kind()) {
    case Value::Kind::boolean: out += *value.asBool() ? "true" : "false"; break;
    case Value::Kind::integer: out += std::to_string(*value.asInteger()); break;
    case Value::Kind::number: appendNumber(out, *value.asNumber()); break;
    case Value::Kind::string: appendString(out, *value.asString()); break;
    case Value::Kind::array: {
        out += '[';
        bool first = true;
        for (const Value& element : *value.asArray()) {
            if (!first)
                out += ',';
            first = false;
            appendValue(out, element);
        }
        out += ']';
        break;
    }
    case Value::Kind::object: appendObject(out, *value.asObject()); break;
    case Value::Kind::null: out += "null"; break;
    }
}

// The line without its final line feed, whatever its length.
std::string renderLine(const Envelope& envelope) {
    // The envelope's own keys are written in their byte order.
    std::string out = "{\"payload\":";
    appendObject(out, envelope.payload);
    out += ",\"protocolVersion\":";
    out += std::to_string(envelope.protocolVersion);
    out += ",\"requestID\":";
    appendString(out, envelope.requestID);
    out += ",\"type\":";
    appendString(out, envelope.type);
    out += '}';
    // A hello with ID r1 and an empty payload gives
    // {"payload":{},"protocolVersion":1,"requestID":"r1","type":"hello"}.
    return out;
}

// The error names the key alone; the value under it is not put into the message.
void refuseSensitiveFields(const Envelope& envelope) {
    if (auto key = firstSensitiveField(envelope.payload))
        throw ContractError::sensitiveField(*key);
}

}  // namespace

Envelope decodeLine(std::string_view line) {
    if (line.empty())
        throw ContractError::emptyLine();
    // Measured before the line feed is removed, so a line that has one may hold at most 1,048,575
    // bytes of JSON.
    if (line.size() > maximumLineBytes)
        throw ContractError::lineTooLarge();
    // Only one line feed is dropped. A carriage return before it stays, and the parser skips it as
    // white space.
    if (line.back() == '\n')
        line.remove_suffix(1);
    // A line that was nothing but a line feed is empty only now, hence the second test.
    if (line.empty())
        throw ContractError::emptyLine();
    return envelopeFrom(parseJSON(line));
}

std::string encodeValue(const Value& value) {
    std::string out;
    appendValue(out, value);
    return out;
}

std::size_t encodedLineBytes(const Envelope& envelope) {
    // Renders the whole line just to measure it, so it costs about as much as encodeLine; the one
    // added is the line feed.
    return renderLine(envelope).size() + 1;
}

std::string encodeLine(const Envelope& envelope) {
    std::string out = renderLine(envelope);
    // Counts the line feed before it is appended, so that every line returned here also passes the
    // size check of decodeLine.
    if (out.size() + 1 > maximumLineBytes)
        throw ContractError::lineTooLarge();
    out += '\n';
    return out;
}

Envelope decodeRequestLine(std::string_view line) {
    Envelope envelope = decodeLine(line);
    validate(envelope, Direction::request);
    return envelope;
}

std::string encodeEventLine(const Envelope& envelope) {
    // Both checks run before any text is made. An event that breaks a rule and also holds a
    // sensitive key reports the broken rule.
    validate(envelope, Direction::event);
    refuseSensitiveFields(envelope);
    return encodeLine(envelope);
}

Envelope decodeEventLine(std::string_view line) {
    Envelope envelope = decodeLine(line);
    validate(envelope, Direction::event);
    refuseSensitiveFields(envelope);
    return envelope;
}

std::string encodeRequestLine(const Envelope& envelope) {
    // Requests are not searched for sensitive keys; that filter is for events.
    validate(envelope, Direction::request);
    return encodeLine(envelope);
}

}  // namespace VantrelEngineProtocol
