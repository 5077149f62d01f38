/*
 * Holds a constant table of template values, gives typed access to them, and converts named values
 * to and from a compact base64 blob. Lookups hand out references into one static table, and a
 * wrong key or wrong type aborts the process, while blob decoding reports faults by exception.
 * Decoding runs one forward cursor over the decoded bytes and recurses for lists and dicts;
 * encoding mirrors it tag by tag. Both sides and the debug rendering cover the same six value
 * kinds, so a new kind has to be added to each of them.
 */
#include "VantrelSteinbergData/CPRPyData.h"

#include "VantrelCore/Platform/Base64.h"
#include "VantrelCore/Platform/SHA256Digest.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// A known false positive of GCC 12: std::operator+(const char*, std::string&&) inlined here "may overlap" in memcpy
// (GCC bug 105651).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

CPRPyData list(std::vector<CPRPyData> items) { return CPRPyData{std::move(items)}; }
// Taking doubles makes both coordinates float values even for whole numbers such as 0.0 and 1.0.
// This matters because floatValue() refuses an int.
CPRPyData point(double x, double y) { return list({CPRPyData{x}, CPRPyData{y}}); }

// Fade curve presets 1 to 8 of the clip attribute templates: normalised (time, gain)
// points of fade-ins, of fade-ins inside crossfades, and of fade-outs.
// clang-format off
const CPRPyData kSplinePointsIn = list({
    list({point(0.0, 0.0), point(0.065, 0.35000000000000003), point(0.16499999999999998, 0.63), point(0.395, 0.86), point(0.695, 0.9500000000000001), point(1.0, 1.0)}),
    list({point(0.0, 0.0), point(0.105, 0.33), point(0.305, 0.66), point(0.6749999999999999, 0.9), point(1.0, 1.0)}),
    list({point(0.0, 0.0), point(0.25, 0.38268343236), point(0.5, 0.707106767811), point(0.7499999999999999, 0.92387953251), point(1.0, 1.0)}),
    list({point(0.0, 0.0), point(0.5, 0.5), point(1.0, 1.0)}),
    list({point(0.0, 0.0), point(0.125, 0.038060233), point(0.25, 0.146446609), point(0.5, 0.5), point(0.7499999999999999, 0.8535533905), point(0.8749999999999999, 0.961939766), point(1.0, 1.0)}),
    list({point(0.0, 0.0), point(0.25, 0.0761204674), point(0.5, 0.292893218), point(0.7499999999999999, 0.617316567), point(1.0, 1.0)}),
    list({point(0.0, 0.0), point(0.345, 0.09), point(0.6749999999999999, 0.3), point(0.8999999999999999, 0.675), point(1.0, 1.0)}),
    list({point(0.0, 0.0), point(0.35, 0.05), point(0.63, 0.17), point(0.845, 0.4), point(0.9450000000000001, 0.7000000000000001), point(1.0, 1.0)}),
});
// clang-format on
// clang-format off
const CPRPyData kSplinePointsInCrossfade = list({
    list({point(0.0, 0.0), point(0.065, 0.35), point(0.16499999999999998, 0.63), point(0.39499999999999996, 0.86), point(0.695, 0.95), point(1.0, 1.0)}),
    list({point(0.0, 0.0), point(0.125, 0.36), point(0.315, 0.6799999999999999), point(0.635, 0.9), point(1.0, 1.0)}),
    list({point(0.0, 0.0), point(0.25, 0.38268343299999996), point(0.5, 0.707106782), point(0.75, 0.9238795326), point(1.0, 1.0)}),
    list({point(0.0, 0.0), point(0.5, 0.5), point(1.0, 1.0)}),
    list({point(0.0, 0.0), point(0.125, 0.038060234000000026), point(0.25, 0.1464466095), point(0.5, 0.5), point(0.75, 0.8535533909999999), point(0.875, 0.9619397670000001), point(1.0, 1.0)}),
    list({point(0.0, 0.0), point(0.25, 0.07612046749000001), point(0.5, 0.292893232189), point(0.75, 0.61731656764), point(1.0, 1.0)}),
    list({point(0.0, 0.0), point(0.345, 0.08999999999999997), point(0.675, 0.29999999999999993), point(0.8999999999999999, 0.675), point(1.0, 1.0)}),
    list({point(0.0, 0.0), point(0.37, 0.06999999999999995), point(0.64, 0.16999999999999993), point(0.85, 0.39), point(0.945, 0.7), point(1.0, 1.0)}),
});
// clang-format on
// clang-format off
const CPRPyData kSplinePointsOut = list({
    list({point(0.0, 1.0), point(0.065, 0.65), point(0.16499999999999998, 0.37), point(0.39499999999999996, 0.14), point(0.695, 0.05), point(1.0, 0.0)}),
    list({point(0.0, 1.0), point(0.125, 0.64), point(0.315, 0.32), point(0.635, 0.1), point(1.0, 0.0)}),
    list({point(0.0, 1.0), point(0.25, 0.617316567), point(0.5, 0.292893218), point(0.75, 0.0761204674), point(1.0, 0.0)}),
    list({point(0.0, 1.0), point(0.5, 0.5), point(1.0, 0.0)}),
    list({point(0.0, 1.0), point(0.125, 0.961939766), point(0.25, 0.8535533905), point(0.5, 0.5), point(0.75, 0.146446609), point(0.875, 0.038060233), point(1.0, 0.0)}),
    list({point(0.0, 1.0), point(0.25, 0.92387953251), point(0.5, 0.707106767811), point(0.75, 0.38268343236), point(1.0, 0.0)}),
    list({point(0.0, 1.0), point(0.345, 0.91), point(0.675, 0.7000000000000001), point(0.8999999999999999, 0.325), point(1.0, 0.0)}),
    list({point(0.0, 1.0), point(0.37, 0.93), point(0.64, 0.8300000000000001), point(0.85, 0.61), point(0.945, 0.3), point(1.0, 0.0)}),
});
// clang-format on

// The part of the catalogue the readers consult so far: the fade presets, and the two offsets of a video
// event's runtime identifier behind the event body, in the declaring form and in the
// back-reference form of the media record.
const std::vector<CPRPyModule>& catalogue() {
    // Built on the first call, copying the three curve lists above, so that call must come after
    // this file's constants are initialised and not from another file's static initialiser.
    // Afterwards the table does not change, which lets lookup() return references into it.
    static const std::vector<CPRPyModule> modules = {
        {"_clip_attrs",
         {{"SPLINE_POINTS_IN", kSplinePointsIn},
          {"SPLINE_POINTS_IN_XF", kSplinePointsInCrossfade},
          {"SPLINE_POINTS_OUT", kSplinePointsOut}}},
        {"_video", {{"_RTID_DECL_OFF", CPRPyData{std::int64_t{158}}}, {"_RTID_BACKREF_OFF", CPRPyData{std::int64_t{202}}}}},
    };
    return modules;
}

// Ends the process without throwing, so no catch block can intercept it and no destructors run.
// The noreturn mark lets the accessors below end with this call instead of a return value.
[[noreturn]] void fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::abort();
}

}  // namespace

// Returns a reference into the static table, so callers may keep it without copying. For example,
// module "_video" with key "_RTID_DECL_OFF" gives the int 158.
const CPRPyData& CPRPyData::lookup(std::string_view module, std::string_view key) {
    for (const auto& candidate : catalogue()) {
        if (candidate.name != module) continue;
            // A module that matches but lacks the key does not end the search; the outer loop runs
            // out and reaches the same fatal message as an unknown module.
            for (const auto& [name, value] : candidate.entries)
            if (name == key) return value;
    }
    fatal("CPRPyData: missing " + std::string(module) + "." + std::string(key));
}

// There is no conversion between the numeric kinds: a stored float 5.0 stops the program here,
// just as a stored int 5 does in floatValue().
std::int64_t CPRPyData::intValue() const {
    if (const auto* integer = std::get_if<std::int64_t>(&value)) return *integer;
    fatal("CPRPyData: not an int value");
}

double CPRPyData::floatValue() const {
    if (const auto* number = std::get_if<double>(&value)) return *number;
    fatal("CPRPyData: not a float value");
}

// The reference points into this value, so it must not be used after the value is destroyed or
// reassigned. An empty list is valid and comes back as an empty vector.
const std::vector<CPRPyData>& CPRPyData::listValue() const {
    if (const auto* items = std::get_if<std::vector<CPRPyData>>(&value)) return *items;
    fatal("CPRPyData: not a list value");
}

std::vector<std::byte> CPRPyData::bytesValue() const {
    if (const auto* bytes = std::get_if<CPRPyBytes>(&value)) {
        // A failed decode falls through to the fatal call below, so a bytes value with bad base64
        // text gives the same message as a value of another kind.
        if (auto decoded = Base64::decode(bytes->base64)) return std::move(*decoded);
    }
    fatal("CPRPyData: not a bytes value");
}

const std::string& CPRPyData::stringValue() const {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    fatal("CPRPyData: not a str value");
}

const std::vector<CPRPyPair>& CPRPyData::dictValue() const {
    if (const auto* pairs = std::get_if<std::vector<CPRPyPair>>(&value)) return *pairs;
    fatal("CPRPyData: not a dict value");
}

// Copies each key and value, so the result stays valid after this object is gone. Order and
// duplicate keys are kept.
std::vector<std::pair<CPRPyData, CPRPyData>> CPRPyData::dictEntries() const {
    std::vector<std::pair<CPRPyData, CPRPyData>> entries;
    for (const auto& pair : dictValue()) entries.emplace_back(pair.key, pair.value);
    return entries;
}

std::vector<std::int64_t> CPRPyData::intListValue() const {
    std::vector<std::int64_t> result;
    for (const auto& item : listValue()) result.push_back(item.intValue());
    return result;
}

// Scans in stored order, so the first of several equal keys wins. The key must be a str: the int
// key 1 is not found by "1". The result is a copy, and changing it leaves the dict as it was.
std::optional<CPRPyData> CPRPyData::valueForKey(std::string_view key) const {
    const auto* pairs = std::get_if<std::vector<CPRPyPair>>(&value);
    if (!pairs) return std::nullopt;
    for (const auto& pair : *pairs) {
        if (const auto* text = std::get_if<std::string>(&pair.key.value); text && *text == key) return pair.value;
    }
    return std::nullopt;
}

std::optional<CPRPyData> CPRPyData::valueForIntKey(std::int64_t key) const {
    const auto* pairs = std::get_if<std::vector<CPRPyPair>>(&value);
    if (!pairs) return std::nullopt;
    for (const auto& pair : *pairs) {
        if (const auto* integer = std::get_if<std::int64_t>(&pair.key.value); integer && *integer == key) return pair.value;
    }
    return std::nullopt;
}

// The variant compares the kind first, so int 1 and float 1.0 differ. Dicts are equal only with
// the same pairs in the same order, bytes are compared by their base64 text, and a float NaN is
// unequal even to itself.
bool operator==(const CPRPyData& a, const CPRPyData& b) { return a.value == b.value; }

std::string CPRPyData::debugDescription() const {
    struct Render {
        std::string operator()(const CPRPyBytes& bytes) const {
            // Text that does not decode is rendered as an empty payload with count 0 instead of
            // stopping the program as bytesValue() does.
            const auto raw = Base64::decode(bytes.base64).value_or(std::vector<std::byte>{});
            return "bytes:" + SHA256Digest::hex(std::span<const std::byte>(raw)) + ":" + std::to_string(raw.size());
        }
        std::string operator()(std::int64_t integer) const { return "int:" + std::to_string(integer); }
        std::string operator()(double number) const {
            char buffer[64];
            // Whole numbers below 1e16 get one decimal, so 5.0 gives "float:5.0" and not the bare
            // "5" that to_chars would write. The size limit also keeps the fixed notation well
            // within the buffer.
            if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e16) {
                std::snprintf(buffer, sizeof buffer, "%.1f", number);
                return std::string("float:") + buffer;
            }
            // Without a precision, to_chars writes the shortest text that reads back as the same
            // double, so 0.35 and 0.35000000000000003 stay distinguishable. Infinities and NaN
            // also take this path.
            const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
            return "float:" + std::string(buffer, error == std::errc() ? end : buffer);
        }
        std::string operator()(const std::string& text) const {
            std::string out = "str:\"";
            // The unsigned type is needed for the test c < 32: where char is signed, bytes from
            // 0x80 up would be negative and be escaped as control characters. As it is, UTF-8
            // sequences pass through unchanged.
            for (const unsigned char c : text) {
                switch (c) {
                case '\t': out += "\\t"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                default:
                    if (c < 32) {
                        // The escape is a backslash, a "u" and four hex digits, so with the
                        // terminator it takes 7 of the 8 bytes.
                        char escape[8];
                        std::snprintf(escape, sizeof escape, "\\u%04x", c);
                        out += escape;
                    } else {
                        out += static_cast<char>(c);
                    }
                }
            }
            return out + "\"";
        }
        std::string operator()(const std::vector<CPRPyData>& items) const {
            std::string out = "list:[";
            // The comma goes in front of each element but the first, so an empty list renders as
            // "list:[]". Nested values recurse through debugDescription().
            for (std::size_t k = 0; k < items.size(); ++k) out += (k ? "," : "") + items[k].debugDescription();
            return out + "]";
        }
        std::string operator()(const std::vector<CPRPyPair>& pairs) const {
            std::string out = "dict:{";
            for (std::size_t k = 0; k < pairs.size(); ++k)
                out += (k ? "," : "") + pairs[k].key.debugDescription() + "=>" + pairs[k].value.debugDescription();
            return out + "}";
        }
    };
    return std::visit(Render{}, value);
}

namespace CPRPyModuleCodec {
namespace {

// Bounds the recursion of Reader::value(), so a deeply nested blob ends in an exception instead of
// exhausting the stack. The outermost value has depth 0, so depth 64 is still read and depth 65 is
// refused.
constexpr int kMaxDepth = 64;

// A cursor over bytes owned by the caller, which must outlive it. Reads advance the position only
// through take(), which keeps it at or below the size of the data.
struct Reader {
    const std::vector<std::byte>& bytes;
    std::size_t at = 0;

    [[noreturn]] void truncated(std::string_view what) const {
        throw CPRPyDataError("CPRPyData decode: truncated " + std::string(what) + " @" + std::to_string(at),
                             static_cast<std::int64_t>(at));
    }
    std::span<const std::byte> take(std::size_t n, std::string_view what) {
        // Comparing with the remaining count avoids the sum at + n, which could wrap for a huge
        // length. The subtraction cannot wrap because the position never passes the end. On
        // failure the position has not moved, so the error names where this read began.
        if (n > bytes.size() - at) truncated(what);
        const auto view = std::span<const std::byte>(bytes).subspan(at, n);
        at += n;
        return view;
    }
    std::uint64_t le(std::size_t n, std::string_view what) {
        const auto view = take(n, what);
        std::uint64_t v = 0;
        // Starts at the last byte, which is the most significant: the bytes 2C 01 00 00 build up
        // as 0, 0, 1 and then 0x12C, which is 300.
        for (std::size_t k = n; k-- > 0;) v = (v << 8) | static_cast<std::uint8_t>(view[k]);
        return v;
    }
    std::string text(std::string_view what) {
        // The length counts bytes, not characters. If the text itself is cut short, the reported
        // position is just after these four length bytes.
        const auto n = static_cast<std::size_t>(le(4, what));
        const auto view = take(n, what);
        return std::string(reinterpret_cast<const char*>(view.data()), view.size());
    }
    CPRPyData value(int depth) {
        // Checked before the tag is read, so the reported position is that of the refused value's
        // tag.
        if (depth > kMaxDepth) {
            throw CPRPyDataError("CPRPyData decode: nesting deeper than " + std::to_string(kMaxDepth) + " @" +
                                     std::to_string(at), static_cast<std::int64_t>(at));
        }
        const auto tag = static_cast<std::uint8_t>(take(1, "tag")[0]);
        switch (tag) {
        case 0: {
            const auto n = static_cast<std::size_t>(le(4, "bytes length"));
            return CPRPyData{CPRPyBytes{Base64::encode(take(n, "bytes"))}};
        }
        // The cast keeps the bit pattern, so eight FF bytes become -1.
        case 1: return CPRPyData{static_cast<std::int64_t>(le(8, "int"))};
        case 2: {
            const auto bits = le(8, "float");
            double number = 0;
            // Copies the bits instead of converting the number, which preserves negative zero and
            // is the exact counterpart of the encoder's memcpy.
            std::memcpy(&number, &bits, sizeof number);
            return CPRPyData{number};
        }
        case 3: return CPRPyData{repairedUTF8(text("str"))};
        case 4: {
            const auto n = le(4, "list count");
            std::vector<CPRPyData> items;
            // Nothing is reserved from the count, since it comes from the blob and may be far
            // larger than the data. Each element takes at least its tag byte, so an excessive
            // count soon ends in a truncation error.
            for (std::uint64_t k = 0; k < n; ++k) items.push_back(value(depth + 1));
            return CPRPyData{std::move(items)};
        }
        case 5: {
            const auto n = le(4, "dict count");
            std::vector<CPRPyPair> pairs;
            for (std::uint64_t k = 0; k < n; ++k) {
                // The key is read before its value, as they are stored. A key may be of any kind,
                // counts towards the depth limit like a value, and is not checked for duplicates.
                auto key = value(depth + 1);
                pairs.push_back({std::move(key), value(depth + 1)});
            }
            return CPRPyData{std::move(pairs)};
        }
        default:
            throw CPRPyDataError("CPRPyData decode: bad tag " + std::to_string(tag) + " @" + std::to_string(at),
                                 static_cast<std::int64_t>(at));
        }
    }
    // Ill-formed UTF-8 sequences become U+FFFD.
    static std::string repairedUTF8(const std::string& raw) {
        std::string out;
        std::size_t i = 0;
        while (i < raw.size()) {
            const auto c = static_cast<unsigned char>(raw[i]);
            // The lead byte gives the sequence length: 0xC3 starts with the bits 110, so n is 2.
            // Continuation bytes and 0xF8 and above give 0 and are replaced.
            std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
            bool ok = n > 0 && i + n <= raw.size();
            for (std::size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(raw[i + k]) & 0xC0) == 0x80;
            // 0xC0 and 0xC1 could only encode characters below 0x80, which must use the one-byte
            // form.
            if (ok && n == 2) ok = c >= 0xC2;
            if (ok && n == 3) {
                const auto c1 = static_cast<unsigned char>(raw[i + 1]);
                // After 0xE0 a second byte below 0xA0 is an overlong form; after 0xED one from
                // 0xA0 up would encode a surrogate (U+D800 to U+DFFF).
                ok = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
            }
            if (ok && n == 4) {
                const auto c1 = static_cast<unsigned char>(raw[i + 1]);
                // Refuses overlong forms after 0xF0 and anything above U+10FFFF, which begins at
                // F4 90.
                ok = c <= 0xF4 && !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
            }
            if (ok) {
                out.append(raw, i, n);
                i += n;
            } else {
                out += "\xEF\xBF\xBD";
                // Skips one byte only, so whatever follows is examined afresh: E2 41 becomes
                // U+FFFD and "A", while a cut-off E2 82 becomes two U+FFFD.
                ++i;
            }
        }
        return out;
    }
};

// Writes the lowest byte first, so 300 in four bytes gives 2C 01 00 00, the order Reader::le()
// expects.
void putLE(std::string& out, std::uint64_t v, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
}
void putText(std::string& out, std::string_view text) {
    putLE(out, text.size(), 4);
    out += text;
}
void putValue(std::string& out, const CPRPyData& data) {
    struct Put {
        std::string& out;
        void operator()(const CPRPyBytes& bytes) const {
            const auto raw = Base64::decode(bytes.base64).value_or(std::vector<std::byte>{});
            // The tag has to be appended as a char: the string literal "\0" would append nothing,
            // as it ends at its first character.
            out += '\0';
            putLE(out, raw.size(), 4);
            out.append(reinterpret_cast<const char*>(raw.data()), raw.size());
        }
        void operator()(std::int64_t integer) const {
            out += '\1';
            putLE(out, static_cast<std::uint64_t>(integer), 8);
        }
        void operator()(double number) const {
            std::uint64_t bits = 0;
            std::memcpy(&bits, &number, sizeof bits);
            out += '\2';
            putLE(out, bits, 8);
        }
        void operator()(const std::string& text) const {
            out += '\3';
            putText(out, text);
        }
        void operator()(const std::vector<CPRPyData>& items) const {
            out += '\4';
            putLE(out, items.size(), 4);
            // Elements carry their own tags and follow the count directly, so lists may mix kinds
            // and nest.
            for (const auto& item : items) putValue(out, item);
        }
        void operator()(const std::vector<CPRPyPair>& pairs) const {
            out += '\5';
            putLE(out, pairs.size(), 4);
            for (const auto& pair : pairs) {
                putValue(out, pair.key);
                putValue(out, pair.value);
            }
        }
    };
    std::visit(Put{out}, data.value);
}

}  // namespace

std::vector<std::pair<std::string, CPRPyData>> decodeModuleBlob(std::string_view base64Text) {
    const auto bytes = Base64::decode(base64Text);
    if (!bytes) throw CPRPyDataError("CPRPyData: bad base64 module blob", 0);
    Reader reader{*bytes};
    const auto count = reader.le(4, "entry count");
    std::vector<std::pair<std::string, CPRPyData>> entries;
    for (std::uint64_t k = 0; k < count; ++k) {
        // Kept as a separate statement because the evaluation order of function arguments is
        // unspecified; reading name and value inside one call could consume the blob in the wrong
        // order.
        auto name = reader.text("entry name");
        entries.emplace_back(std::move(name), reader.value(0));
    }
    // Leftover bytes mean the entry count and the data disagree, so the whole blob is refused
    // rather than returning the entries read so far.
    if (reader.at != bytes->size()) {
        throw CPRPyDataError("CPRPyData decode: " + std::to_string(bytes->size() - reader.at) +
                                 " bytes after the last entry @" + std::to_string(reader.at),
                             static_cast<std::int64_t>(reader.at));
    }
    return entries;
}

std::string encodeModuleBlob(const std::vector<std::pair<std::string, CPRPyData>>& entries) {
    std::string out;
    // The count comes first because the decoder has no end marker to look for; no entries at all
    // give just four zero bytes.
    putLE(out, entries.size(), 4);
    for (const auto& [name, value] : entries) {
        putText(out, name);
        putValue(out, value);
    }
    return Base64::encode(std::span<const std::byte>(reinterpret_cast<const std::byte*>(out.data()), out.size()));
}

}  // namespace CPRPyModuleCodec
