/*
 * Reads a template pack from JSON text into a checked in-memory pack, writes one back, and
 * chooses, searches and marks packs for their consumers. Reading goes from readFile through decode
 * to readEntry, which decodes the stored text, compares length and digest, and then takes the
 * sites, patterns and origin. A failed check throws through fail, so decode returns a complete
 * pack or none. One count of bytes left for templates is passed by reference from entry to entry,
 * both in decode and in writeFile. Consumers run applyShapeChecks before findAvailable, because
 * the marks it sets are what findAvailable looks at.
 */
#include "VantrelTemplatePack/TemplatePack.h"

#include "VantrelCore/Platform/Base64.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/SHA256Digest.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <set>

namespace {

using json = nlohmann::json;
using Code = TemplatePackError::Code;

constexpr std::string_view kFormat = "vantrel-template-pack";
// decode accepts exactly this number and encode writes it, so raising it makes packs written
// before unreadable unless decode learns both.
constexpr std::int64_t kFormatVersion = 1;

// Being noreturn lets callers use a value right after the check that refuses its absence. An empty
// `where` drops that part of the message: with "a.json" and "template 'x'" it reads "Template pack
// a.json: template 'x': ...", without it "Template pack a.json: ...".
[[noreturn]] void fail(Code code, std::string_view pack, std::string_view where, std::string_view what) {
    auto message = "Template pack " + std::string(pack) + ": ";
    if (!where.empty()) message += std::string(where) + ": ";
    throw TemplatePackError(code, message + std::string(what));
}

// An entry without an id is named by its position. readEntry has already refused an empty id when
// it calls this, but writeFile may meet one.
std::string entryName(std::size_t index, const std::string& id) {
    if (id.empty()) return "$.templates[" + std::to_string(index) + "]";
    return "template '" + id + "'";
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Hex text: pairs of digits; blanks and line breaks between pairs are ignored and
// "#" starts a comment to the end of the line, so data files can be annotated.
std::optional<std::vector<std::byte>> decodeHex(std::string_view text) {
    std::vector<std::byte> out;
    // An upper bound: two characters give at most one byte, and blanks and comments give none.
    out.reserve(text.size() / 2);
    // The first digit of an unfinished pair, or -1 between pairs. "4f" sets it to 4, then pushes 4
    // * 16 + 15 = 79 and sets it back to -1.
    int high = -1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '#') {
            // A comment or a blank may stand between pairs but not inside one, so "4 f" is refused
            // rather than read as 4f.
            if (high >= 0) return std::nullopt;
            while (i < text.size() && text[i] != '\n') ++i;
            // The inner loop stops on the line break, or at the end of the text, and the outer ++i
            // steps past it.
            continue;
        }
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            if (high >= 0) return std::nullopt;
            continue;
        }
        const int v = hexValue(c);
        if (v < 0) return std::nullopt;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::byte>(high * 16 + v));
            high = -1;
        }
    }
    // An odd number of digits leaves half a byte pending.
    if (high >= 0) return std::nullopt;
    return out;
}

std::string encodeHex(std::span<const std::byte> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        const auto v = std::to_integer<unsigned>(b);
        out.push_back(kDigits[v >> 4]);
        out.push_back(kDigits[v & 15]);
    }
    return out;
}

std::string_view storageName(TemplatePackStorage storage) {
    switch (storage) {
        case TemplatePackStorage::hex: return "hex";
        case TemplatePackStorage::base64: return "base64";
        case TemplatePackStorage::zlibBase64: return "zlib-base64";
    }
    // Reached only by a value outside the enumerators. encode handles zlibBase64 before calling
    // here, so the name matches the form encodeStorage writes.
    return "base64";
}

// The match is exact, so "HEX" is unknown; readEntry turns the empty result into a badStorage
// error.
std::optional<TemplatePackStorage> storageFromName(std::string_view name) {
    if (name == "hex") return TemplatePackStorage::hex;
    if (name == "base64") return TemplatePackStorage::base64;
    if (name == "zlib-base64") return TemplatePackStorage::zlibBase64;
    return std::nullopt;
}

// The reading context of one pack: its name for messages, and typed member
// access that turns a missing or mistyped member into an error naming it.
struct Reader {
    std::string_view pack;

    // Returns a reference into the parsed document, so `object` must outlive its use. Testing for
    // an object first gives a scalar or list its own message instead of "missing member".
    const json& member(const json& object, const char* key, std::string_view where) const {
        if (!object.is_object()) fail(Code::malformed, pack, where, "expected an object");
        const auto it = object.find(key);
        if (it == object.end()) fail(Code::malformed, pack, where, std::string("missing member \"") + key + "\"");
        return *it;
    }
    std::string text(const json& object, const char* key, std::string_view where) const {
        const auto& v = member(object, key, where);
        if (!v.is_string()) fail(Code::malformed, pack, where, std::string("member \"") + key + "\" must be text");
        return v.get<std::string>();
    }
    // An absent member, or an enclosing value that is not an object, reads as empty text. A member
    // that is present must still be text, so null is refused.
    std::string optionalText(const json& object, const char* key, std::string_view where) const {
        if (!object.is_object() || !object.contains(key)) return {};
        return text(object, key, where);
    }
    std::int64_t integer(const json& object, const char* key, std::string_view where) const {
        const auto& v = member(object, key, where);
        // True for signed and unsigned integers alike, but not for 3.0, which the parser holds as
        // a double. The range test below relies on this one having passed.
        if (!v.is_number_integer()) fail(Code::malformed, pack, where, std::string("member \"") + key + "\" must be an integer");
        if (!fitsInt64(v)) fail(Code::malformed, pack, where, std::string("member \"") + key + "\" is out of range");
        return v.get<std::int64_t>();
    }
    // An integer above 2^63-1 is held unsigned; read as a signed value it would turn negative.
    static bool fitsInt64(const json& v) {
        // The parser holds integers without a minus sign as unsigned, so 5 passes by comparison
        // and -5 passes because it is held signed; 9223372036854775808 is refused.
        return !v.is_number_unsigned() ||
               v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    }
    std::map<std::string, TemplatePackValue> values(const json& object, const char* key) const {
        std::map<std::string, TemplatePackValue> out;
        if (!object.contains(key)) return out;
        const auto where = std::string("$.") + key;
        const auto& v = object.at(key);
        if (!v.is_object()) fail(Code::malformed, pack, where, "expected an object");
        for (const auto& [name, value] : v.items()) {
            // The range is tested before the conversion below, which would otherwise store a large
            // unsigned number as a negative one.
            if (value.is_number_integer() && !fitsInt64(value)) fail(Code::malformed, pack, where + "." + name, "out of range");
            // Integers must be taken before the general number test, which they also pass. As a
            // double, 48000 would no longer be found by integerFact. Booleans, null, lists and
            // objects reach the error.
            if (value.is_number_integer()) out[name] = value.get<std::int64_t>();
            else if (value.is_number()) out[name] = value.get<double>();
            else if (value.is_string()) out[name] = value.get<std::string>();
            else fail(Code::malformed, pack, where + "." + name, "expected a number or text");
        }
        return out;
    }
};

// Base64 text may be broken into lines (data files are); blanks and line breaks
// are dropped before the strict decode.
std::string withoutBlanks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\n' && c != '\r' && c != ' ' && c != '\t') out.push_back(c);
    return out;
}

std::string sizeText(std::uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

// The stream is inflated up to one byte past the declared length, so that a stream
// that yields more is caught without inflating the rest of it, and a stream that
// ends exactly at the declared length is seen to end.
std::vector<std::byte> inflateDeclared(const Reader& r, std::span<const std::byte> deflate, std::uint64_t declared,
                                       std::string_view where) {
    std::vector<std::byte> bytes;
    try {
        // The addition cannot overflow, because declaredLength has already held the length to the
        // limit of its kind. For a declared 100 the bound is 101: a stream of 101 bytes comes back
        // and is refused below as too long, while one of 99 is returned and refused by readEntry.
        bytes = PlatformFileIO::inflateRawDeflateOrThrow(deflate, static_cast<std::size_t>(declared) + 1);
    } catch (const PlatformFileIO::InflateError& e) {
        fail(Code::badStorage, r.pack, where,
             "zlib data does not inflate within the declared " + sizeText(declared) + ": " + e.what());
    } catch (const std::bad_alloc&) {
        fail(Code::tooLarge, r.pack, where, "not enough memory to inflate the declared " + sizeText(declared));
    }
    if (bytes.size() > declared)
        fail(Code::lengthMismatch, r.pack, where, "zlib data inflates to more than the declared " + sizeText(declared));
    return bytes;
}

// `declared` bounds only the zlib form. Hex and base64 cannot yield more bytes than their text has
// characters, so for them readEntry's comparison afterwards is enough.
std::vector<std::byte> decodeStorage(const Reader& r, TemplatePackStorage storage, const std::string& data,
                                     std::uint64_t declared, std::string_view where) {
    switch (storage) {
        case TemplatePackStorage::hex: {
            auto bytes = decodeHex(data);
            if (!bytes) fail(Code::badStorage, r.pack, where, "hex data does not decode");
            // `*bytes` is not itself a local variable, so without the move the whole template
            // would be copied on return.
            return std::move(*bytes);
        }
        case TemplatePackStorage::base64: {
            auto bytes = Base64::decode(withoutBlanks(data));
            if (!bytes) fail(Code::badStorage, r.pack, where, "base64 data does not decode");
            return std::move(*bytes);
        }
        case TemplatePackStorage::zlibBase64: {
            auto stream = Base64::decode(withoutBlanks(data));
            if (!stream) fail(Code::badStorage, r.pack, where, "base64 data does not decode");
            // Three is the two header bytes plus at least one byte of DEFLATE data. The size is
            // tested first, which makes both the index here and subspan(2) below valid.
            if (stream->size() < 3 || (*stream)[0] != std::byte{0x78})
                fail(Code::badStorage, r.pack, where, "zlib data does not begin with a zlib header");
            // The stream's checksum is not required: only the DEFLATE data after the
            // two header bytes is inflated.
            return inflateDeclared(r, std::span(*stream).subspan(2), declared, where);
        }
    }
    // Every enumerator returns above; storageFromName yields no other value.
    return {};
}

// Checks only that each site is a non-negative integer. The upper bound needs the decoded bytes,
// so readEntry tests it.
std::map<std::string, std::vector<std::int64_t>> readSites(const Reader& r, const json& entry, std::string_view where) {
    std::map<std::string, std::vector<std::int64_t>> sites;
    if (!entry.contains("sites")) return sites;
    const auto& object = entry.at("sites");
    if (!object.is_object()) fail(Code::malformed, r.pack, where, "\"sites\" must be an object");
    for (const auto& [name, list] : object.items()) {
        if (!list.is_array()) fail(Code::malformed, r.pack, where, "site list \"" + name + "\" must be a list");
        // Created before the loop, so a list without offsets still keeps its name in the result.
        auto& out = sites[name];
        for (const auto& v : list) {
            // An unsigned value of 2^63 or more turns negative in this conversion and is refused
            // by the same comparison.
            if (!v.is_number_integer() || v.get<std::int64_t>() < 0)
                fail(Code::malformed, r.pack, where, "site list \"" + name + "\" must hold offsets");
            out.push_back(v.get<std::int64_t>());
        }
    }
    return sites;
}

std::map<std::string, std::vector<std::byte>> readPatterns(const Reader& r, const json& entry, std::string_view where) {
    std::map<std::string, std::vector<std::byte>> patterns;
    if (!entry.contains("patterns")) return patterns;
    const auto& object = entry.at("patterns");
    if (!object.is_object()) fail(Code::malformed, r.pack, where, "\"patterns\" must be an object");
    for (const auto& [name, hex] : object.items()) {
        // Text goes through decodeHex, so patterns may hold blanks and "#" comments as template
        // data may. A value that is not text takes the same error as bad hex.
        auto bytes = hex.is_string() ? decodeHex(hex.get<std::string>()) : std::nullopt;
        if (!bytes) fail(Code::malformed, r.pack, where, "pattern \"" + name + "\" must be hex text");
        patterns[name] = std::move(*bytes);
    }
    return patterns;
}

TemplatePackOrigin readOrigin(const Reader& r, const json& entry, std::string_view where) {
    TemplatePackOrigin origin;
    if (!entry.contains("origin")) return origin;
    const auto& o = entry.at("origin");
    origin.session = r.optionalText(o, "session", where);
    origin.note = r.optionalText(o, "note", where);
    if (o.contains("offset")) origin.offset = r.integer(o, "offset", where);
    if (o.contains("contentType")) {
        const auto v = r.integer(o, "contentType", where);
        // Tested before the narrowing cast, which would turn 65536 into 0.
        if (v < 0 || v > 0xFFFF) fail(Code::malformed, r.pack, where, "origin content type out of range");
        origin.contentType = static_cast<std::uint16_t>(v);
    }
    return origin;
}

// One template's length against the limit of its kind and against what the
// templates before it left of the pack's budget (which it then takes from);
// `verb` says whether the length is declared (reading) or held (writing).
void takeFromBudget(std::string_view pack, std::string_view where, std::string_view id, std::uint64_t length,
                    std::uint64_t& budgetLeft, std::string_view verb) {
    // The kind follows from the id alone, so renaming a template can change how large it may be.
    const auto limit = TemplatePackLimits::maxTemplateBytes(id);
    if (length > limit)
        fail(Code::tooLarge, pack, where,
             std::string(verb) + " " + sizeText(length) + ", more than the " + sizeText(limit) +
                 " a template of its kind may hold");
    // A template within its own limit can still fail here: after three blocks of 128 MiB, 128 MiB
    // of the 512 are left, and a base project of 200 MiB is refused although its kind may have
    // 256.
    if (length > budgetLeft)
        fail(Code::tooLarge, pack, where,
             std::string(verb) + " " + sizeText(length) + ", more than the " + sizeText(budgetLeft) + " left of the " +
                 sizeText(TemplatePackLimits::kMaxPackTemplateBytes) + " all templates of a pack may hold");
    // The comparison above keeps this unsigned subtraction from wrapping round to a huge budget.
    budgetLeft -= length;
}

// The declared length, checked before anything is decoded.
std::uint64_t declaredLength(const Reader& r, const json& entry, const std::string& id, std::uint64_t& budgetLeft,
                             std::string_view where) {
    const auto length = r.integer(entry, "length", where);
    // Tested before the cast to unsigned, where -1 would become 2^64-1 and be reported as too
    // large instead of malformed.
    if (length < 0) fail(Code::malformed, r.pack, where, "member \"length\" must not be negative");
    const auto declared = static_cast<std::uint64_t>(length);
    takeFromBudget(r.pack, where, id, declared, budgetLeft, "declares");
    return declared;
}

// The order matters: the id comes first so that later messages can name it, the length is charged
// to the budget before any data is fetched or decoded, and the sites are compared with the bytes
// only once length and digest agree.
TemplatePackEntry readEntry(const Reader& r, const json& entry, std::size_t index,
                            const TemplatePackFileResolver& resolveFile, std::uint64_t& budgetLeft) {
    const auto path = "$.templates[" + std::to_string(index) + "]";
    auto id = r.text(entry, "id", path);
    if (id.empty()) fail(Code::malformed, r.pack, path, "empty template id");
    const auto where = entryName(index, id);

    const auto storageText = r.text(entry, "storage", where);
    const auto storage = storageFromName(storageText);
    if (!storage) fail(Code::badStorage, r.pack, where, "unknown storage form \"" + storageText + "\"");

    const auto declared = declaredLength(r, entry, id, budgetLeft, where);
    std::string data;
    // "file" takes precedence; "data" is not looked at when both are present. The file's content
    // is text in the declared storage form, not the raw template bytes.
    if (entry.contains("file")) {
        const auto file = r.text(entry, "file", where);
        // Without a resolver, as when readFile calls decode, an entry that names a file fails as
        // unreadable.
        auto content = resolveFile ? resolveFile(file) : std::nullopt;
        if (!content) fail(Code::unreadable, r.pack, where, "data file \"" + file + "\" is missing");
        data = std::move(*content);
    } else {
        data = r.text(entry, "data", where);
    }
    auto bytes = decodeStorage(r, *storage, data, declared, where);
    // Catches hex or base64 data of another length, and a zlib stream that ends early.
    if (bytes.size() != declared)
        fail(Code::lengthMismatch, r.pack, where,
             "holds " + std::to_string(bytes.size()) + " bytes, the pack says " + std::to_string(declared));
    const auto digest = r.text(entry, "sha256", where);
    // The digest covers the decoded bytes, not the stored text, so the same template has the same
    // digest in each storage form. The comparison is of text, so the digits' case must match too.
    if (SHA256Digest::hex(bytes) != digest)
        fail(Code::digestMismatch, r.pack, where, "SHA-256 of the bytes differs from the pack's " + digest);

    // `id` and `bytes` are moved from here on. `where` holds its own copy of the name, and the
    // checks below read out.bytes.
    auto out = TemplatePackEntry{.id = std::move(id), .bytes = std::move(bytes), .storage = *storage};
    out.sites = readSites(r, entry, where);
    out.patterns = readPatterns(r, entry, where);
    out.origin = readOrigin(r, entry, where);
    // readSites has refused negative offsets, so only the upper end is left: a template of 10
    // bytes takes sites 0 to 9, an empty one takes none.
    for (const auto& [name, list] : out.sites)
        for (auto site : list)
            if (site >= static_cast<std::int64_t>(out.bytes.size()))
                fail(Code::malformed, r.pack, where,
                     "site " + std::to_string(site) + " of \"" + name + "\" lies beyond the template's " +
                         std::to_string(out.bytes.size()) + " bytes");
    return out;
}

TemplatePackProvenance readProvenance(const Reader& r, const json& root) {
    TemplatePackProvenance out;
    if (!root.contains("provenance")) return out;
    const auto& p = root.at("provenance");
    out.harvester = r.optionalText(p, "harvester", "$.provenance");
    out.date = r.optionalText(p, "date", "$.provenance");
    if (p.contains("sources")) {
        const auto& list = p.at("sources");
        if (!list.is_array()) fail(Code::malformed, r.pack, "$.provenance.sources", "expected a list");
        // Unlike the harvester and the date, which may be absent, each listed source must have
        // both its name and its digest.
        for (std::size_t i = 0; i < list.size(); ++i) {
            const auto where = "$.provenance.sources[" + std::to_string(i) + "]";
            out.sources.push_back({.name = r.text(list[i], "name", where), .sha256 = r.text(list[i], "sha256", where)});
        }
    }
    return out;
}

json valuesJSON(const std::map<std::string, TemplatePackValue>& values) {
    // Starts as an object so that an empty map is written as {}; a default json value would be
    // null, which Reader::values refuses.
    auto out = json::object();
    // A pair, not a structured binding: clang 14 cannot capture a binding in the lambda.
    for (const auto& named : values) std::visit([&](const auto& v) { out[named.first] = v; }, named.second);
    return out;
}

std::string encodeStorage(const TemplatePackEntry& entry) {
    switch (entry.storage) {
        case TemplatePackStorage::hex: return encodeHex(entry.bytes);
        case TemplatePackStorage::base64: return Base64::encode(entry.bytes);
        case TemplatePackStorage::zlibBase64: break;
    }
    // Packs are written uncompressed: the harvester keeps bytes readable with
    // standard tools, and a zlib form read in is written back as plain base64.
    return Base64::encode(entry.bytes);
}

// Used before and after the read in readFile, and for the finished text in writeFile; `size` is
// whatever was measured there.
[[noreturn]] void tooLargeFile(const std::filesystem::path& path, std::uint64_t size) {
    fail(Code::tooLarge, path.string(), "",
         "the file has " + sizeText(size) + ", more than the " + sizeText(TemplatePackLimits::kMaxPackFileBytes) +
             " a pack may have");
}

}  // namespace

namespace TemplatePackLimits {

// An id that is not in the list, whatever it is, gets the block limit: "_ONE_BASE" may have 256
// MiB, any other unlisted id 128 MiB.
std::uint64_t maxTemplateBytes(std::string_view id) {
    const auto isProject = std::find(std::begin(kProjectTemplateIds), std::end(kProjectTemplateIds), id) !=
                           std::end(kProjectTemplateIds);
    return isProject ? kMaxProjectTemplateBytes : kMaxBlockTemplateBytes;
}

}  // namespace TemplatePackLimits

namespace TemplatePackCodec {

TemplatePack decode(std::string_view text, std::string_view packName, const TemplatePackFileResolver& resolveFile) {
    const Reader r{.pack = packName};
    // Must live to the end of the function: `profile` and `templates` below are references into
    // it, while the pack keeps copies.
    json root;
    try {
        // parse_error derives from json::exception, so its handler has to come first.
        root = json::parse(text);
    } catch (const json::parse_error& e) {
        fail(Code::malformed, packName, "", std::string("not JSON (") + e.what() + ")");
    } catch (const json::exception& e) {
        // A number beyond the range of a double ("1e400") stops the parse with another error.
        fail(Code::malformed, packName, "", std::string("not readable JSON (") + e.what() + ")");
    }
    if (!root.is_object()) fail(Code::malformed, packName, "$", "expected an object");
    if (r.text(root, "format", "$") != kFormat) fail(Code::malformed, packName, "$.format", "not a Vantrel template pack");
    if (r.integer(root, "formatVersion", "$") != kFormatVersion)
        fail(Code::malformed, packName, "$.formatVersion", "unsupported version");

    TemplatePack pack;
    pack.name = std::string(packName);
    pack.target = r.text(root, "target", "$");
    // The profile itself is required, but each of its three members may be missing and is then
    // empty.
    const auto& profile = r.member(root, "profile", "$");
    pack.profile = {.product = r.optionalText(profile, "product", "$.profile"),
                    .version = r.optionalText(profile, "version", "$.profile"),
                    .platform = r.optionalText(profile, "platform", "$.profile")};
    pack.provenance = readProvenance(r, root);
    pack.sessionValues = r.values(root, "sessionValues");
    pack.shapeFacts = r.values(root, "shapeFacts");

    const auto& templates = r.member(root, "templates", "$");
    if (!templates.is_array()) fail(Code::malformed, packName, "$.templates", "expected a list");
    std::set<std::string> ids;
    // Shared by all entries of this call: each readEntry lowers it, so the order of the templates
    // decides which one is reported when the total is too large.
    auto budgetLeft = TemplatePackLimits::kMaxPackTemplateBytes;
    for (std::size_t i = 0; i < templates.size(); ++i) {
        auto entry = readEntry(r, templates[i], i, resolveFile, budgetLeft);
        // Tested after the entry has been read in full, so a repeated entry with a bad digest is
        // reported for the digest. The set keeps its own copy of the id, which leaves the entry
        // free to be moved.
        if (!ids.insert(entry.id).second)
            fail(Code::duplicateId, packName, entryName(i, entry.id), "the id occurs more than once");
        pack.templates.push_back(std::move(entry));
    }
    return pack;
}

// The pack's name and the templates' unavailableReason are not written: decode gets the name from
// its caller, and the reason belongs to a consumer's checks. No size limit is applied here;
// writeFile does that around this call.
std::string encode(const TemplatePack& pack) {
    auto root = json::object();
    root["format"] = kFormat;
    root["formatVersion"] = kFormatVersion;
    root["target"] = pack.target;
    // Each inner pair begins with text, which makes the JSON library build an object from the
    // braces and not a list of lists.
    root["profile"] = {{"product", pack.profile.product},
                       {"version", pack.profile.version},
                       {"platform", pack.profile.platform}};
    auto sources = json::array();
    for (const auto& s : pack.provenance.sources) sources.push_back({{"name", s.name}, {"sha256", s.sha256}});
    root["provenance"] = {{"sources", sources}, {"harvester", pack.provenance.harvester}, {"date", pack.provenance.date}};
    root["sessionValues"] = valuesJSON(pack.sessionValues);
    root["shapeFacts"] = valuesJSON(pack.shapeFacts);
    // Explicitly a list, since decode requires one even for a pack without templates.
    auto templates = json::array();
    for (const auto& t : pack.templates) {
        auto entry = json::object();
        entry["id"] = t.id;
        // Must name the form that encodeStorage produces on the next line. A zlib template is
        // written as base64, so keeping its old name would make the entry undecodable.
        entry["storage"] = t.storage == TemplatePackStorage::zlibBase64 ? "base64" : storageName(t.storage);
        entry["data"] = encodeStorage(t);
        entry["length"] = t.bytes.size();
        entry["sha256"] = SHA256Digest::hex(t.bytes);
        if (!t.sites.empty()) entry["sites"] = t.sites;
        if (!t.patterns.empty()) {
            auto patterns = json::object();
            for (const auto& [name, bytes] : t.patterns) patterns[name] = encodeHex(bytes);
            entry["patterns"] = patterns;
        }
        auto origin = json::object();
        if (!t.origin.session.empty()) origin["session"] = t.origin.session;
        // Tests whether an offset is set, not its value, so offset 0 is written and stays distinct
        // from an unknown one.
        if (t.origin.offset) origin["offset"] = *t.origin.offset;
        if (t.origin.contentType) origin["contentType"] = *t.origin.contentType;
        if (!t.origin.note.empty()) origin["note"] = t.origin.note;
        entry["origin"] = origin;
        templates.push_back(std::move(entry));
    }
    root["templates"] = std::move(templates);
    return root.dump(2) + "\n";
}

TemplatePack readFile(const std::filesystem::path& path) {
    // The size is looked at before the read; a file that is not regular is left
    // to the read, which refuses it without waiting on it.
    std::error_code error;
    // The error_code overloads do not throw for a missing file; it goes on to the read, whose
    // error is reported as unreadable.
    if (std::filesystem::is_regular_file(path, error)) {
        const auto size = std::filesystem::file_size(path, error);
        // When file_size fails it returns the largest possible value, so without the test of
        // `error` a file that vanished would be reported as too large.
        if (!error && size > TemplatePackLimits::kMaxPackFileBytes) tooLargeFile(path, size);
    }
    std::vector<std::byte> bytes;
    // Only the read is inside the try. TemplatePackError is a VantrelError as well, so a decode
    // error caught here would lose its own code.
    try {
        bytes = PlatformFileIO::readFile(path);
    } catch (const VantrelError& e) {
        fail(Code::unreadable, path.string(), "", e.what());
    }
    // It may have grown since it was looked at.
    if (bytes.size() > TemplatePackLimits::kMaxPackFileBytes) tooLargeFile(path, bytes.size());
    // A view of `bytes`, not a copy; `bytes` has to stay alive until decode returns.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return decode(text, path.string());
}

void writeFile(const TemplatePack& pack, const std::filesystem::path& path) {
    // The same accounting as in decode, over the bytes held instead of the declared lengths, and
    // done before anything is encoded.
    auto budgetLeft = TemplatePackLimits::kMaxPackTemplateBytes;
    for (std::size_t i = 0; i < pack.templates.size(); ++i) {
        const auto& t = pack.templates[i];
        takeFromBudget(path.string(), entryName(i, t.id), t.id, t.bytes.size(), budgetLeft, "holds");
    }
    const auto text = encode(pack);
    // Needed besides the budget, because storage widens the bytes: 512 MiB of templates in hex are
    // 1024 MiB of digits, and the ids and digests around them then pass the file limit. Nothing
    // has been written at this point.
    if (text.size() > TemplatePackLimits::kMaxPackFileBytes) tooLargeFile(path, text.size());
    PlatformFileIO::writeDurably(text, path);
}

}  // namespace TemplatePackCodec

namespace TemplatePacks {

TemplatePackFileResolver embeddedFiles(std::span<const EmbeddedDataFile> files) {
    // The lambda copies the span, not the files, so the array and the text it views must outlive
    // the resolver. Names match exactly, and the first match wins.
    return [files](std::string_view name) -> std::optional<std::string> {
        for (const auto& f : files)
            if (f.name == name) return std::string(f.content);
        return std::nullopt;
    };
}

// The pointer leads into pack.templates and is invalid once the pack is destroyed or that vector
// reallocates. A template marked unavailable is returned too; findAvailable leaves it out.
const TemplatePackEntry* find(const TemplatePack& pack, std::string_view id) {
    const auto it = std::find_if(pack.templates.begin(), pack.templates.end(),
                                 [&](const TemplatePackEntry& e) { return e.id == id; });
    return it == pack.templates.end() ? nullptr : &*it;
}

const TemplatePackEntry* findAvailable(const TemplatePack& pack, std::string_view id) {
    const auto* entry = find(pack, id);
    return entry && !entry->unavailableReason ? entry : nullptr;
}

// No conversion takes place: a fact written as 3.0 is held as a double and gives nothing here,
// just like an absent one.
std::optional<std::int64_t> integerFact(const TemplatePack& pack, std::string_view name) {
    const auto it = pack.shapeFacts.find(std::string(name));
    if (it == pack.shapeFacts.end()) return std::nullopt;
    if (const auto* v = std::get_if<std::int64_t>(&it->second)) return *v;
    return std::nullopt;
}

std::optional<std::string> textFact(const TemplatePack& pack, std::string_view name) {
    const auto it = pack.shapeFacts.find(std::string(name));
    if (it == pack.shapeFacts.end()) return std::nullopt;
    if (const auto* v = std::get_if<std::string>(&it->second)) return *v;
    return std::nullopt;
}

void applyShapeChecks(TemplatePack& pack, std::span<const ShapeCheck> checks) {
    for (const auto& c : checks) {
        // Searched here rather than with find, which returns a pointer to const, while the mark
        // has to be set on the entry.
        auto it = std::find_if(pack.templates.begin(), pack.templates.end(),
                               [&](const TemplatePackEntry& e) { return e.id == c.templateId; });
        // The first reason stays: later checks on a marked template are not run, and running the
        // checks again does not clear a mark.
        if (it == pack.templates.end() || it->unavailableReason) continue;
        std::optional<std::string> reason;
        try {
            // The check sees the pack with the marks set so far, so the order of `checks` can
            // matter to one that looks at other templates. Exceptions other than VantrelError
            // leave the function and end the run.
            reason = c.check(*it, pack);
        } catch (const VantrelError& e) {
            reason = e.what();
        }
        if (reason) it->unavailableReason = "template '" + it->id + "': " + *reason;
    }
}

void requireTarget(const TemplatePack& pack, std::string_view target) {
    if (pack.target != target)
        fail(Code::wrongTarget, pack.name, "$.target",
             "serves \"" + pack.target + "\", not \"" + std::string(target) + "\"");
}

TemplatePack select(std::string_view environmentVariable, std::string_view target,
                    const std::function<TemplatePack()>& embeddedDefault) {
    // getenv needs a terminated string, which a string_view does not promise, hence the temporary
    // copy.
    const char* path = std::getenv(std::string(environmentVariable).c_str());
    // Exactly one of the two is called. A bad file named by the variable throws and does not fall
    // back to the embedded default.
    auto pack = (path && *path) ? TemplatePackCodec::readFile(path) : embeddedDefault();
    // Applies to the embedded default as well, so a pack passed in for another writer is caught
    // here.
    requireTarget(pack, target);
    return pack;
}

}  // namespace TemplatePacks
