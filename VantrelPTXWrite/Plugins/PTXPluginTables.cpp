/*
 * Turns the plug-in tables of a template pack into typed entries and writes such entries back to
 * JSON or binary form. load picks a decoder by the prefix of a template's id and appends the
 * result to one list per table kind. The JSON decoders share Reader and pass down the JSON path of
 * the value being read, while the AAX decoder walks a byte cursor and reports offsets; both end a
 * bad table with a BuildFailure. The AAX and status lookups compare names through ptxLowerCase,
 * and finding nothing there is an ordinary result, not an error.
 */
#include "VantrelPTXWrite/Plugins/PTXPluginTables.h"

#include "VantrelPTXWrite/Blocks/BuildFailure.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelCore/Platform/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

using Json = nlohmann::json;

// Works byte by byte on A to Z and ignores the locale, so the bytes of multi-byte UTF-8 characters
// pass unchanged and the length stays the same. 'Q' (81) becomes 81 - 65 + 97 = 113, 'q'; an
// accented capital keeps its case, so two names that differ in one do not match.
std::string ptxLowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

namespace {

// Reads one table's JSON, naming the table and the JSON path of the first fault.
class Reader {
public:
    explicit Reader(std::string_view table) : table_(table) {}

    // The library's parse error is turned into a BuildFailure, so callers meet one kind of
    // exception for any bad table. Text that is not valid UTF-8 also ends here, because the JSON
    // parser refuses it.
    Json parse(std::string_view text) const {
        try {
            return Json::parse(text);
        } catch (const Json::parse_error& e) {
            throw BuildFailure::of(BuildFailure::Code::plugin,
                                   "Plug-in table " + table_ + " is not JSON (byte " + std::to_string(e.byte) + ")");
        }
    }
    // Hands back the value it was given once its type is checked. The result is a reference into
    // the parsed document, so that document must outlive it.
    const Json& array(const Json& parent, const std::string& path) const {
        if (!parent.is_array()) fail(path, "an array");
        return parent;
    }
    // The object check comes before the lookup so that a wrong type is reported as such and not as
    // a missing key. The returned reference points into the document and lives as long as it does.
    const Json& member(const Json& object, const std::string& path, const char* key) const {
        if (!object.is_object()) fail(path, "an object");
        const auto found = object.find(key);
        if (found == object.end()) fail(path + "." + key, "present");
        return *found;
    }
    // Checks the type before get, which would otherwise throw the library's own exception without
    // the table name and path. An empty string is accepted.
    std::string text(const Json& object, const std::string& path, const char* key) const {
        const auto& value = member(object, path, key);
        if (!value.is_string()) fail(path + "." + key, "a string");
        return value.get<std::string>();
    }
    // A number written with a fraction, such as 2.0, is a float to the parser and is refused even
    // though its value is whole.
    std::int64_t integer(const Json& object, const std::string& path, const char* key) const {
        const auto& value = member(object, path, key);
        if (!value.is_number_integer()) fail(path + "." + key, "an integer");
        return value.get<std::int64_t>();
    }
    // Does not return, which lets the checks above go straight on to use the value after a failed
    // test has called it.
    [[noreturn]] void fail(const std::string& path, const char* expected) const {
        throw BuildFailure::of(BuildFailure::Code::plugin, "Plug-in table " + table_ + ": invalid value at " + path +
                                                               " (expected " + expected + ")");
    }

private:
    std::string table_;
};

// Shared frame of the three JSON decoders: readEntry gets the reader, one element and its path, so
// the fourth element is read under "$[3]". The first fault throws and drops the entries read so
// far; there are no partial tables.
template <typename Entry, typename ReadEntry>
std::vector<Entry> decodeArray(std::string_view json, std::string_view tableName, ReadEntry readEntry) {
    const Reader r(tableName);
    // The document is held in a named variable because entries below is a reference into it.
    const Json root = r.parse(json);
    std::vector<Entry> out;
    const auto& entries = r.array(root, "$");
    for (std::size_t i = 0; i < entries.size(); ++i) out.push_back(readEntry(r, entries[i], "$[" + std::to_string(i) + "]"));
    return out;
}

// Extends the path of the entry, so a bad channel count in the first variant of the fourth entry
// is reported at "$[3].variants[0].channels". An empty array is accepted and gives an entry
// without variants, which the lookups have to allow for.
template <typename Variant, typename ReadVariant>
std::vector<Variant> variantsOf(const Reader& r, const Json& entry, const std::string& path, ReadVariant readVariant) {
    std::vector<Variant> out;
    const auto& list = r.array(r.member(entry, path, "variants"), path + ".variants");
    for (std::size_t j = 0; j < list.size(); ++j)
        out.push_back(readVariant(list[j], path + ".variants[" + std::to_string(j) + "]"));
    return out;
}

// A fault of the pack's binary table data, naming the table and the byte.
[[noreturn]] void binaryFault(std::string_view table, std::uint64_t offset, const std::string& why) {
    throw BuildFailure::of(BuildFailure::Code::plugin,
                           "Plug-in table " + std::string(table) + ": " + why + " at byte " + std::to_string(offset));
}

// A u32 length, then that many bytes of UTF-8 text (at most 1 MiB).
std::string countedText(ByteCursor& data, std::string_view table, const char* what) {
    // Two offsets are kept so that each fault points at its cause: a bad length at the length
    // field, bad text at its first byte. For the first plug-in name these are 9 and 13, after 5
    // magic bytes and the 4-byte count.
    const auto start = data.offset();
    const auto length = data.u32le(what);
    // The limit is tested before the text is read, so a corrupt length does not lead to a huge
    // read.
    if (length > 1'048'576) binaryFault(table, start, std::string(what) + " is longer than 1 MiB");
    const auto textAt = data.offset();
    auto text = data.text(length, what);
    if (!UnicodeText::isValidUTF8(text)) binaryFault(table, textAt, std::string(what) + " is not UTF-8");
    return text;
}

// The counterpart of countedText: the length counts bytes, not characters. A text has to be UTF-8
// and at most 1 MiB long to be read back.
void putText(std::vector<std::byte>& out, std::string_view text) {
    ByteSink::appendU32le(out, static_cast<std::uint32_t>(text.size()));
    for (char c : text) out.push_back(static_cast<std::byte>(c));
}

// Passes the size along with the pointer, so a zero byte inside the data does not cut the text
// short.
std::string textOf(const std::vector<std::byte>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

namespace PTXPluginTableData {
// Members in a braced list are read in the order written, so of several faults in one entry the
// name is reported first and the variants last. Keys not asked for here are ignored. The base64
// fields are checked to be strings but not decoded, so bad base64 passes at this stage.
std::vector<Entry> decode(std::string_view json, std::string_view tableName) {
    return decodeArray<Entry>(json, tableName, [](const Reader& r, const Json& e, const std::string& path) {
        return Entry{.name = r.text(e, path, "name"),
                     .family = r.text(e, path, "family"),
                     .rowsB64 = r.text(e, path, "rowsB64"),
                     .stateMapB64 = r.text(e, path, "stateMapB64"),
                     .variants = variantsOf<Variant>(r, e, path, [&](const Json& v, const std::string& at) {
                         return Variant{.channels = r.integer(v, at, "channels"),
                                        .tag12 = r.text(v, at, "tag12"),
                                        .makerRecordB64 = r.text(v, at, "makerRecordB64"),
                                        .settingsRecordB64 = r.text(v, at, "settingsRecordB64")};
                     })};
    });
}
// Keeps the order of entries and variants; keys come out sorted by name, since the JSON object
// type orders them. Decoding the result gives equal entries. The strings must be valid UTF-8,
// because dump throws on others.
std::string encode(std::span<const Entry> entries) {
    // Created as an array from the start: a default JSON value is null, so an empty list would be
    // written as null and Reader::array would refuse it.
    Json out = Json::array();
    for (const auto& e : entries) {
        // The same holds for an entry without variants, which has to be written as an empty array
        // to decode again.
        Json variants = Json::array();
        for (const auto& v : e.variants)
            variants.push_back({{"channels", v.channels},
                                {"tag12", v.tag12},
                                {"makerRecordB64", v.makerRecordB64},
                                {"settingsRecordB64", v.settingsRecordB64}});
        out.push_back({{"name", e.name},
                       {"family", e.family},
                       {"rowsB64", e.rowsB64},
                       {"stateMapB64", e.stateMapB64},
                       {"variants", variants}});
    }
    return out.dump();
}
}  // namespace PTXPluginTableData

namespace PTXGenericVendorTableData {
// Vendor entries have neither rows nor a state map. The chunk type is taken as any string here; it
// is fitted to four bytes when an insert is built.
std::vector<Entry> decode(std::string_view json, std::string_view tableName) {
    return decodeArray<Entry>(json, tableName, [](const Reader& r, const Json& e, const std::string& path) {
        return Entry{.name = r.text(e, path, "name"),
                     .variants = variantsOf<Variant>(r, e, path, [&](const Json& v, const std::string& at) {
                         return Variant{.channels = r.integer(v, at, "channels"),
                                        .vendor = r.text(v, at, "vendor"),
                                        .tag12 = r.text(v, at, "tag12"),
                                        .chunkType = r.text(v, at, "chunkType"),
                                        .makerRecordB64 = r.text(v, at, "makerRecordB64")};
                     })};
    });
}
// Must write each key that decode above asks for, since a missing one makes the whole table fail.
// A new field therefore has to be added on both sides.
std::string encode(std::span<const Entry> entries) {
    Json out = Json::array();
    for (const auto& e : entries) {
        Json variants = Json::array();
        for (const auto& v : e.variants)
            variants.push_back({{"channels", v.channels},
                                {"vendor", v.vendor},
                                {"tag12", v.tag12},
                                {"chunkType", v.chunkType},
                                {"makerRecordB64", v.makerRecordB64}});
        // Each inner pair is a two-element list that starts with a string, which is how the
        // library knows to build an object and not a nested array.
        out.push_back({{"name", e.name}, {"variants", variants}});
    }
    return out.dump();
}
}  // namespace PTXGenericVendorTableData

namespace PTXWavesTableData {
// An empty idPrefix decodes without a fault, but the Waves lookup skips such a variant, so it
// can't be found by identifier.
std::vector<Entry> decode(std::string_view json, std::string_view tableName) {
    return decodeArray<Entry>(json, tableName, [](const Reader& r, const Json& e, const std::string& path) {
        return Entry{.name = r.text(e, path, "name"),
                     .rowsB64 = r.text(e, path, "rowsB64"),
                     .variants = variantsOf<Variant>(r, e, path, [&](const Json& v, const std::string& at) {
                         return Variant{.channels = r.integer(v, at, "channels"),
                                        .idPrefix = r.text(v, at, "idPrefix"),
                                        .tag12 = r.text(v, at, "tag12"),
                                        .makerRecordB64 = r.text(v, at, "makerRecordB64"),
                                        .extraStreamB64 = r.text(v, at, "extraStreamB64")};
                     })};
    });
}
// Writes the rows once per entry and the identifier prefix once per variant, the same layout that
// decode reads.
std::string encode(std::span<const Entry> entries) {
    Json out = Json::array();
    for (const auto& e : entries) {
        Json variants = Json::array();
        for (const auto& v : e.variants)
            variants.push_back({{"channels", v.channels},
                                {"idPrefix", v.idPrefix},
                                {"tag12", v.tag12},
                                {"makerRecordB64", v.makerRecordB64},
                                {"extraStreamB64", v.extraStreamB64}});
        out.push_back({{"name", e.name}, {"rowsB64", e.rowsB64}, {"variants", variants}});
    }
    return out.dump();
}
}  // namespace PTXWavesTableData

namespace PTXAAXParamsData {
namespace {

// Reads the fields in the stored order; the format has no field tags, so swapping two reads would
// shift the meaning of what follows. The kind is kept as any text, and only "discrete" is treated
// specially when an insert is built.
PTXAAXParamsData::Param decodeParam(ByteCursor& data, std::string_view tableName) {
    Param param;
    param.index = data.i32le("index");
    param.id = countedText(data, tableName, "id");
    param.name = countedText(data, tableName, "name");
    param.kind = countedText(data, tableName, "kind");
    param.stepCount = data.i32le("stepCount");
    param.selectorCount = data.i32le("selectorCount");
    param.selectorOffset = data.i32le("selectorOffset");
    const auto valuesAt = data.offset();
    const auto values = data.u32le("value count");
    // Bounds the list before its size is computed: at most 1,000,000 values of 4 bytes, or
    // 4,000,000 bytes.
    if (values > 1'000'000) binaryFault(tableName, valuesAt, "more than 1,000,000 values");
    // The values are read through a cursor of their own that covers just their bytes, 12 for a
    // list of three.
    auto list = data.child(std::size_t{values} * 4, "values");
    for (std::uint32_t v = 0; v < values; ++v) param.values.push_back(list.i32le("value"));
    return param;
}

// Every count is checked against its limit before the loop that uses it, and the offset is taken
// before the read so that the fault names the count itself. Counts of zero are valid and give an
// empty table or an empty parameter list.
Table decodeTable(ByteCursor& data, std::string_view tableName) {
    constexpr std::string_view kMagic = "AAXP1";
    // The magic is 5 plain bytes without a length or a closing zero, so the count that follows
    // starts at byte 5.
    if (data.text(kMagic.size(), "magic") != kMagic) binaryFault(tableName, 0, "the magic is not AAXP1");
    const auto countAt = data.offset();
    const auto plugins = data.u32le("plug-in count");
    if (plugins > 16'384) binaryFault(tableName, countAt, "more than 16,384 plug-ins");
    Table table;
    std::set<std::string> names;
    for (std::uint32_t p = 0; p < plugins; ++p) {
        const auto nameAt = data.offset();
        auto name = countedText(data, tableName, "plug-in name");
        // Names are compared exactly, so two that differ in case are both kept. The set stores a
        // copy, which leaves the name usable in the message and for the move into the table below.
        if (!names.insert(name).second) binaryFault(tableName, nameAt, "the plug-in name '" + name + "' repeats");
        const auto paramsAt = data.offset();
        const auto count = data.u32le("parameter count");
        if (count > 1'000'000) binaryFault(tableName, paramsAt, "more than 1,000,000 parameters");
        std::vector<Param> list;
        for (std::uint32_t i = 0; i < count; ++i) list.push_back(decodeParam(data, tableName));
        table.emplace_back(std::move(name), std::move(list));
    }
    // Leftover bytes mean that the counts and the data disagree, so the table is refused and not
    // taken as far as it was read.
    if (!data.atEnd()) binaryFault(tableName, data.offset(), "data goes on after the last plug-in");
    return table;
}

}  // namespace

// Limit and format faults leave decodeTable as BuildFailure already. The catch is for errors of
// the cursor itself, which don't know the table's name and get it added here.
Table decode(std::span<const std::byte> data, std::string_view tableName) {
    auto cursor = ByteCursor(data);
    try {
        return decodeTable(cursor, tableName);
    } catch (const ByteCursorError& e) {
        throw BuildFailure::of(BuildFailure::Code::plugin, "Plug-in table " + std::string(tableName) + ": " + e.what());
    }
}

// Writes the fields in the order decodeTable and decodeParam read them. An empty table takes 9
// bytes, the magic and a zero count, and decodes again. Limits and repeated names are checked on
// decoding, not here.
std::vector<std::byte> encode(const Table& table) {
    std::vector<std::byte> out;
    for (char c : std::string_view("AAXP1")) out.push_back(static_cast<std::byte>(c));
    ByteSink::appendU32le(out, static_cast<std::uint32_t>(table.size()));
    for (const auto& [name, list] : table) {
        putText(out, name);
        ByteSink::appendU32le(out, static_cast<std::uint32_t>(list.size()));
        for (const auto& p : list) {
            // The cast keeps the low 32 bits, so -1 is stored as FF FF FF FF and read back as -1.
            // Integers must fit an i32 to survive the round trip.
            ByteSink::appendU32le(out, static_cast<std::uint32_t>(p.index));
            putText(out, p.id);
            putText(out, p.name);
            putText(out, p.kind);
            ByteSink::appendU32le(out, static_cast<std::uint32_t>(p.stepCount));
            ByteSink::appendU32le(out, static_cast<std::uint32_t>(p.selectorCount));
            ByteSink::appendU32le(out, static_cast<std::uint32_t>(p.selectorOffset));
            ByteSink::appendU32le(out, static_cast<std::uint32_t>(p.values.size()));
            for (auto v : p.values) ByteSink::appendU32le(out, static_cast<std::uint32_t>(v));
        }
    }
    return out;
}

// The result points into the table, so it is valid while the table lives and is not changed. For
// "Pro-Q 3 Stereo", the names "Pro-Q" (5 bytes) and "Pro-Q 3" (7 bytes) both occur, and the second
// one wins.
const std::vector<Param>* params(const Table& table, std::string_view pluginName) {
    const auto query = ptxLowerCase(pluginName);
    const std::vector<Param>* best = nullptr;
    std::size_t bestLength = 0;
    for (const auto& [name, list] : table) {
        // An empty name occurs in every string and would match any plug-in, so it is skipped.
        if (name.empty() || query.find(ptxLowerCase(name)) == std::string::npos) continue;
        // The strict comparison keeps the earlier of two equally long names.
        if (!best || name.size() > bestLength) {
            best = &list;
            bestLength = name.size();
        }
    }
    return best;
}

// The exact pass covers the whole list before any partial match is tried, so "Gain" finds a
// parameter "Gain" even when "Output Gain" stands before it. The result is a copy and does not
// depend on the list afterwards.
std::optional<Param> matchParam(std::string_view wanted, std::span<const Param> list) {
    const auto w = ptxLowerCase(wanted);
    for (const auto& p : list)
        if (ptxLowerCase(p.name) == w) return p;
    std::optional<Param> only;
    for (const auto& p : list) {
        const auto n = ptxLowerCase(p.name);
        if (n.find(w) == std::string::npos && w.find(n) == std::string::npos) continue;
        // A second partial match ends the search with nothing. "Gain" against "Input Gain" and
        // "Output Gain" is ambiguous, and taking either could tie automation to the wrong
        // parameter.
        if (only) return std::nullopt;
        only = p;
    }
    return only;
}
}  // namespace PTXAAXParamsData

namespace PTXPluginStatusData {
// The rows are built on the first call and live until the program ends, so the reference stays
// valid. Their order counts, because status returns the first match.
const std::vector<Entry>& entries() {
    static const std::vector<Entry> rows = {
        {"SA3 Spectral Processor", Status::ready, "harvested; not PT-verified"},
        {"SA2 Dialog Processor", Status::verified,
         "Shift/Input bind, Attack/Band Mode discrete exact (PT-confirmed 2026-07-13)"},
        {"Pro Audio DSP DSM V3", Status::verified,
         "VST3 state unwrap (BXCk->Efct) + VST2 source both PT-confirmed 2026-07-13"},
        {"Lindell 902 De-esser", Status::ready, "harvested; not PT-verified"},
        {"FabFilter Pro-Q 3", Status::verified, "state + automation (PT-confirmed)"},
        {"FabFilter Pro-Q 4", Status::verified, "state + automation (PT-confirmed)"},
        {"FabFilter Saturn", Status::ready, "state-only path; PT-verify pending"},
        {"AutoAlign", Status::ready, "harvested; not PT-verified"},
        {"Melodyne", Status::ready, "harvested; not PT-verified"},
        {"FutzBox", Status::verified, "SIM Type 164-model valueMap, discrete selectors (PT-confirmed 2026-07-13)"},
        {"Waves", Status::verified,
         "state-only Waves path PT-confirmed (waves_auto); discrete selector step-index shipped, selector automation "
         "PT-verify pending"},
    };
    return rows;
}
// The row's name must occur in the query, not the other way round: "FabFilter Pro-Q 3 (Mono)"
// finds a row, while "Pro-Q 3" alone does not.
std::optional<Entry> status(std::string_view pluginName) {
    const auto query = ptxLowerCase(pluginName);
    for (const auto& row : entries())
        if (query.find(ptxLowerCase(row.name)) != std::string::npos) return row;
    return std::nullopt;
}
// The views refer to string literals and stay valid. These words are also what fromText accepts,
// so changing one changes what can be read back.
std::string_view text(Status status) {
    switch (status) {
    case Status::verified: return "verified";
    case Status::ready: return "ready";
    case Status::partial: return "partial";
    case Status::blocked: return "blocked";
    }
    // Reached only for a value outside the four enumerators; it gives the same status as a default
    // Entry.
    return "ready";
}
// Compares with the output of text, so both directions share one spelling. The match is exact, so
// "Ready" gives nothing. A new status has to be added to this list as well, or its word will not
// be recognised.
std::optional<Status> fromText(std::string_view value) {
    for (auto s : {Status::verified, Status::ready, Status::partial, Status::blocked})
        if (text(s) == value) return s;
    return std::nullopt;
}
}  // namespace PTXPluginStatusData

namespace PTXPluginTableLoad {
// Decodes each matching template on its own and appends the result, so pack order becomes table
// order, and that order settles ties in the later lookups. Ids with none of the four prefixes are
// ignored. The first fault throws, so no half-filled set is returned.
PTXPluginTables load(const TemplatePack& pack) {
    PTXPluginTables tables;
    const auto hasPrefix = [](const TemplatePackEntry& t, std::string_view prefix) { return t.id.starts_with(prefix); };
    for (const auto& t : pack.templates) {
        // A template marked unavailable is passed over before its bytes are looked at, so it can't
        // fail the load.
        if (t.unavailableReason) continue;
        // The label that the decoders put into their messages, such as "'ptx.generated.aax.x' of
        // the pack" when the pack has no name.
        const auto name = "'" + t.id + "' of " + (pack.name.empty() ? std::string("the pack") : pack.name);
        if (hasPrefix(t, PTXPluginTableData::kPrefix)) {
            auto part = PTXPluginTableData::decode(textOf(t.bytes), name);
            tables.equalisers.insert(tables.equalisers.end(), part.begin(), part.end());
        } else if (hasPrefix(t, PTXGenericVendorTableData::kPrefix)) {
            auto part = PTXGenericVendorTableData::decode(textOf(t.bytes), name);
            tables.vendor.insert(tables.vendor.end(), part.begin(), part.end());
        } else if (hasPrefix(t, PTXWavesTableData::kPrefix)) {
            auto part = PTXWavesTableData::decode(textOf(t.bytes), name);
            tables.waves.insert(tables.waves.end(), part.begin(), part.end());
        } else if (hasPrefix(t, PTXAAXParamsData::kPrefix)) {
            auto part = PTXAAXParamsData::decode(t.bytes, name);
            for (auto& plugin : part) {
                // decodeTable finds repeats within one table; this finds those across tables. The
                // JSON tables have no such check, so repeated entries there are all kept.
                const bool seen = std::any_of(tables.aax.begin(), tables.aax.end(),
                                              [&](const auto& p) { return p.first == plugin.first; });
                if (seen)
                    throw BuildFailure::of(BuildFailure::Code::plugin, "Plug-in table " + name + ": the plug-in '" +
                                                                           plugin.first +
                                                                           "' is listed by an earlier AAX table too");
                // Moved only after the check, since both the comparison and the message still need
                // the name.
                tables.aax.push_back(std::move(plugin));
            }
        }
    }
    return tables;
}
}  // namespace PTXPluginTableLoad
