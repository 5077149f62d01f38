/*
 * Builds an insert from a table entry, the plug-in's saved state and its automation lanes, by
 * three routes: vendor tables, Waves tables and the equaliser tables. In each route a lookup picks
 * the entry or variant, then build decodes its base64 records, cuts the needed part out of the
 * state, lists the parameters and hands all of it to PTXInsertGeneric::buildSlot. Unusable table
 * data or state gives an empty result, not an exception of its own. The functions share no mutable
 * state, so what a lookup returns has to be passed on to build.
 */
#include "VantrelPTXWrite/Plugins/PTXTableInserts.h"

#include "VantrelCore/Platform/Base64.h"
#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/UnicodeText.h"

#include <algorithm>
#include <charconv>

namespace {

using Bytes = std::vector<std::byte>;
using PTXInsertGeneric::ParameterEntry;

// Copies the characters without a closing zero, so "XPst" gives exactly 4 bytes.
Bytes bytesOf(std::string_view text) {
    Bytes out;
    for (char c : text) out.push_back(static_cast<std::byte>(c));
    return out;
}

// Bad base64 and text that is not UTF-8 both give nothing, and the callers treat either as a table
// without rows.
std::optional<std::string> decodedText(std::string_view b64) {
    const auto bytes = Base64::decode(b64);
    if (!bytes) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!UnicodeText::isValidUTF8(text)) return std::nullopt;
    return text;
}

// Always runs at least once, so an empty text gives one empty piece, or none when empty pieces are
// dropped. "a", tab, tab, "b" gives three pieces when they are kept, which holds the columns of a
// row in place.
std::vector<std::string> split(std::string_view text, char separator, bool dropEmpty) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find(separator, start);
        const auto piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!(dropEmpty && piece.empty())) out.emplace_back(piece);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

// Accepts decimal digits alone and the whole text: "12a" stops before the end, "-1" and " 1" do
// not start with a digit, and 4294967296 does not fit, so all of them give nothing.
std::optional<std::uint32_t> unsignedNumber(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A kind record of exactly eight bytes; any other text gives nothing, so a slot
// never carries a parameter record of the wrong length.
std::optional<Bytes> kindOf(std::string_view hex) {
    auto kind = PTXInsertGeneric::hexBytes(hex);
    if (!kind || kind->size() != 8) return std::nullopt;
    return kind;
}

// Stepped rows of three or more steps hint their step count.
std::map<std::string, std::int64_t> stepHints(std::span<const ParameterEntry> rows) {
    std::map<std::string, std::int64_t> hints;
    for (const auto& row : rows) {
        // The size test guards the reads up to byte 4. A row counts as stepped when byte 1 is
        // zero; others get no hint.
        if (row.kind.size() < 5 || row.kind[1] != std::byte{0}) continue;
        // The step count sits in bytes 3 and 4, low byte first: 2C 01 gives 44 + 1 * 256 = 300.
        // The shift binds tighter than the or, so no further brackets are needed.
        const auto steps = std::to_integer<std::int64_t>(row.kind[3]) | std::to_integer<std::int64_t>(row.kind[4]) << 8;
        if (steps >= 3) hints[row.identifier] = steps;
    }
    return hints;
}

Bytes zeros(std::size_t n) { return Bytes(n, std::byte{0}); }

// Returns the position of the first match at or after from, counted from the start of the haystack
// and not from from. This lets a caller use the result as an index directly.
std::optional<std::size_t> find(std::span<const std::byte> haystack, std::string_view needle, std::size_t from = 0) {
    if (needle.size() > haystack.size()) return std::nullopt;
    for (std::size_t i = from; i + needle.size() <= haystack.size(); ++i)
        if (std::equal(needle.begin(), needle.end(), haystack.begin() + static_cast<std::ptrdiff_t>(i),
                       [](char c, std::byte b) { return static_cast<std::byte>(c) == b; }))
            return i;
    return std::nullopt;
}

}  // namespace

namespace PTXGenericVendorTable {

// Takes the entry with the longest name contained in the plug-in's name, then the variant for the
// channel count, then the one for 2 channels, then the first. With variants for 1 and 2 channels,
// a request for 6 gives the one for 2.
std::optional<PTXGenericVendorTableData::Variant> variant(std::span<const PTXGenericVendorTableData::Entry> entries,
                                                          std::string_view pluginName, std::int64_t channels) {
    const auto query = ptxLowerCase(pluginName);
    const PTXGenericVendorTableData::Entry* best = nullptr;
    for (const auto& e : entries) {
        // Entries without variants are left out here, which is what makes front() valid at the
        // end. An empty name would match every plug-in.
        if (e.name.empty() || e.variants.empty() || query.find(ptxLowerCase(e.name)) == std::string::npos) continue;
        // Being strictly longer is required, so among equal lengths the earlier entry stays.
        if (!best || e.name.size() > best->name.size()) best = &e;
    }
    if (!best) return std::nullopt;
    for (std::int64_t wanted : {channels, std::int64_t{2}})
        for (const auto& v : best->variants)
            if (v.channels == wanted) return v;
    return best->variants.front();
}

// Walks the chunks of a wrapped state and returns the payload of the first "Efct" chunk. A state
// that is not wrapped, is cut off or has no such chunk comes back whole, so the caller always gets
// bytes to store.
Bytes unwrapState(std::span<const std::byte> state) {
    const Bytes whole(state.begin(), state.end());
    // The chunks start at byte 16 and have an 8-byte header, so 25 bytes is the least that holds
    // one byte of payload. The size test also has to precede the look at bytes 8 to 11.
    if (state.size() < 25 || !find(state.subspan(8, 4), "BXCk")) return whole;
    std::size_t at = 16;
    // The position can't pass the end of the state, because a chunk that overruns it returns
    // first; the unsigned subtraction therefore does not wrap. A chunk at 16 with length 4 has its
    // payload at 24 and the next chunk at 28.
    while (state.size() - at >= 8) {
        const auto length = ByteCursor::at(state, at + 4).u32be("state chunk length");
        const auto payload = at + 8;
        if (find(state.subspan(at, 4), "Efct")) {
            // An overlong length is cut to the end of the state: payload at 24 and length 100 in a
            // state of 90 bytes ends at 90, not 124.
            const auto end = std::min<std::size_t>(state.size(), payload + length);
            return {state.begin() + static_cast<std::ptrdiff_t>(payload), state.begin() + static_cast<std::ptrdiff_t>(end)};
        }
        // Unlike the wanted chunk, one that is to be skipped must fit entirely, since otherwise
        // there is no next chunk to go to.
        if (length > state.size() - payload) return whole;
        at = payload + length;
    }
    return whole;
}

// Gives nothing only when the maker record is not valid base64. A lane without a matching
// parameter is left out, and the insert is still built with its state.
std::optional<PTXBuiltInsert> build(const PTXGenericVendorTableData::Variant& variant, std::span<const std::byte> state,
                                    std::string_view pluginName, const PTXAutomationMap& lanes,
                                    const PTXAAXParamsData::Table& aax) {
    auto maker = Base64::decode(variant.makerRecordB64);
    if (!maker) return std::nullopt;
    // The chunk type takes exactly four bytes: shorter text is filled with spaces, so "abc"
    // becomes "abc ", and longer text is cut by the resize below.
    auto type = bytesOf(variant.chunkType);
    while (type.size() < 4) type.push_back(std::byte{0x20});
    type.resize(4);

    std::vector<std::string> candidates;
    // A lane needs two or more points and a name with at least one character that is not a digit,
    // so "7" is skipped and "Band 7" is kept. An empty name fails too.
    for (const auto& [name, points] : lanes)
        if (points.size() >= 2 && std::any_of(name.begin(), name.end(), [](char c) { return c < '0' || c > '9'; }))
            candidates.push_back(name);
    // Sorting makes the parameter order depend on the names and not on how the map iterates, so
    // equal input gives the same slot.
    std::sort(candidates.begin(), candidates.end());

    std::vector<ParameterEntry> parameters;
    PTXInsertGeneric::Values values{.onlyAutomated = true};
    // With a known parameter list, lanes are matched to its parameters and take their identifiers
    // and indexes. Without one, the lane names themselves serve as parameters.
    if (const auto* list = PTXAAXParamsData::params(aax, pluginName)) {
        for (const auto& candidate : candidates) {
            const auto param = PTXAAXParamsData::matchParam(candidate, *list);
            if (!param) continue;
            Bytes kind = PTXInsertGeneric::continuousKind();
            if (param->kind == "discrete") {
                // A step count below 1 is passed on as 0.
                kind = PTXInsertGeneric::steppedKind(param->stepCount < 1 ? 0 : param->stepCount);
                // The hint is the selector count, not the step count that went into the kind.
                // Hints, offsets and value tables are keyed by the parameter's id, as the
                // automation is, so they can be brought together.
                values.stepHints[param->id] = param->selectorCount;
                values.stepOffsets[param->id] = param->selectorOffset;
                if (!param->values.empty()) values.valueTables[param->id] = param->values;
            }
            parameters.push_back({.name = param->name,
                                  .identifier = param->id,
                                  .index = static_cast<std::int32_t>(param->index),
                                  .kind = std::move(kind)});
            // Stored under the parameter's id and no longer under the lane's name, because the
            // entry above carries that id as its identifier.
            values.automation[param->id] = lanes.at(candidate);
        }
    } else {
        // The sorted names are numbered from 2, so the first lane gets index 2 and the third gets
        // 4. Each is taken as continuous, since nothing here tells its steps.
        for (std::size_t j = 0; j < candidates.size(); ++j) {
            parameters.push_back({.name = candidates[j],
                                  .identifier = candidates[j],
                                  .index = static_cast<std::int32_t>(j + 2),
                                  .kind = PTXInsertGeneric::continuousKind()});
            values.automation[candidates[j]] = lanes.at(candidates[j]);
        }
    }
    // Compares the text as the table gives it, not the padded type, so the spelling has to be
    // exactly "bxck" for the state to be unwrapped.
    const Bytes chunkState = variant.chunkType == "bxck" ? unwrapState(state) : Bytes(state.begin(), state.end());
    PTXInsertGeneric::Chunk chunk{.codes = bytesOf(variant.tag12),
                                  .headerWord = zeros(4),
                                  .type = type,
                                  .name = zeros(32),
                                  .state = chunkState,
                                  .trailer = zeros(4)};
    return PTXBuiltInsert{.slot = PTXInsertGeneric::buildSlot(chunk, parameters, values), .makerRecord = std::move(*maker)};
}

}  // namespace PTXGenericVendorTable

namespace PTXWavesTable {

// The first variant whose prefix occurs anywhere in the identifier wins, in table order and
// ignoring case; a longer prefix gets no preference. Empty prefixes are skipped because they would
// match every identifier.
std::optional<Found> find(std::span<const PTXWavesTableData::Entry> entries, std::string_view identifier) {
    const auto text = ptxLowerCase(identifier);
    for (const auto& e : entries)
        for (const auto& v : e.variants)
            if (!v.idPrefix.empty() && text.find(ptxLowerCase(v.idPrefix)) != std::string::npos)
                return Found{.entry = e, .variant = v};
    return std::nullopt;
}

// Each line holds a name, a number and a kind in hex, parted by tabs. A line with another number
// of fields, a bad number or a bad kind is skipped and the rest still count. The name serves as
// identifier too, and the number is used as the index unchanged.
std::vector<ParameterEntry> rows(std::string_view rowsB64) {
    std::vector<ParameterEntry> out;
    const auto text = decodedText(rowsB64);
    if (!text) return out;
    for (const auto& line : split(*text, '\n', true)) {
        const auto fields = split(line, '\t', false);
        if (fields.size() != 3) continue;
        const auto number = unsignedNumber(fields[1]);
        auto kind = kindOf(fields[2]);
        if (!number || !kind) continue;
        out.push_back({.name = fields[0],
                       .identifier = fields[0],
                       .index = static_cast<std::int32_t>(*number),
                       .kind = std::move(*kind)});
    }
    return out;
}

// Cuts the preset tree out of the surrounding state, both tags included. The opening tag is
// searched without its closing bracket, so one with attributes is found as well. The leading
// colons are needed because this namespace has a find of its own that hides the byte search.
std::optional<Bytes> presetTree(std::span<const std::byte> state) {
    const auto open = ::find(state, "<PresetChunkXMLTree");
    if (!open) return std::nullopt;
    constexpr std::string_view kClose = "</PresetChunkXMLTree>";
    // The search goes on behind the opening tag, so a stray closing tag before it is not taken.
    const auto close = ::find(state, kClose, *open + std::string_view("<PresetChunkXMLTree").size());
    if (!close) return std::nullopt;
    auto end = *close + kClose.size();
    // One line feed directly after the tree is kept as part of it; the size test comes first so
    // that a tree at the very end is not read past.
    if (end < state.size() && state[end] == std::byte{0x0A}) ++end;
    return Bytes(state.begin() + static_cast<std::ptrdiff_t>(*open), state.begin() + static_cast<std::ptrdiff_t>(end));
}

// Needs all of its parts: both base64 records, a preset tree in the state and at least one usable
// row. If one is missing there is no insert.
std::optional<PTXBuiltInsert> build(const Found& found, std::span<const std::byte> state,
                                    const PTXAutomationMap& automation) {
    auto maker = Base64::decode(found.variant.makerRecordB64);
    auto trailer = Base64::decode(found.variant.extraStreamB64);
    if (!maker || !trailer) return std::nullopt;
    auto tree = presetTree(state);
    if (!tree) return std::nullopt;
    const auto parameters = rows(found.entry.rowsB64);
    if (parameters.empty()) return std::nullopt;
    PTXInsertGeneric::Values values{
        .automation = automation, .stepHints = stepHints(parameters), .onlyAutomated = true};
    PTXInsertGeneric::Chunk chunk{.codes = bytesOf(found.variant.tag12),
                                  .headerWord = {std::byte{0}, std::byte{0}, std::byte{0}, std::byte{2}},
                                  .type = bytesOf("XPst"),
                                  .name = zeros(32),
                                  .state = std::move(*tree),
                                  .trailer = std::move(*trailer)};
    return PTXBuiltInsert{.slot = PTXInsertGeneric::buildSlot(chunk, parameters, values), .makerRecord = std::move(*maker)};
}

}  // namespace PTXWavesTable

namespace PTXInsertTable {
namespace {

struct Family {
    Bytes chunkType;
    Bytes chunkName;
    std::string marker;
};

// Maps the family named in an entry to its chunk type, chunk name and the marker that opens its
// state. The key is compared exactly, and an unknown family leaves build without a result.
std::optional<Family> family(std::string_view key) {
    if (key == "ffbs") return Family{.chunkType = bytesOf("FFPs"), .chunkName = chunkName("FabFilter Plugin State"), .marker = "FFBS"};
    return std::nullopt;
}

}  // namespace

// Every word of the entry's name must occur in the plug-in's name, in any order: "FabFilter Pro-Q
// 3" matches "Pro-Q 3 (FabFilter)". The first such entry wins, so table order decides between
// overlapping names.
std::optional<PTXPluginTableData::Entry> entry(std::span<const PTXPluginTableData::Entry> entries,
                                               std::string_view pluginName) {
    const auto query = ptxLowerCase(pluginName);
    for (const auto& e : entries) {
        const auto words = split(ptxLowerCase(e.name), ' ', true);
        // Without this, a name that is empty or all spaces would match every plug-in, as all_of is
        // true for an empty list.
        if (words.empty()) continue;
        if (std::all_of(words.begin(), words.end(), [&](const auto& w) { return query.find(w) != std::string::npos; }))
            return e;
    }
    return std::nullopt;
}

// Prefers the exact channel count, then the largest one below it, then 2, then the first variant.
// With 1, 2 and 8 available, a request for 6 gives 2; with 2 and 8, a request for 1 has none below
// and gives 2 as well.
std::optional<PTXPluginTableData::Variant> variant(const PTXPluginTableData::Entry& entry, std::int64_t channels) {
    const PTXPluginTableData::Variant* below = nullptr;
    for (const auto& v : entry.variants) {
        if (v.channels == channels) return v;
        if (v.channels < channels && (!below || v.channels > below->channels)) below = &v;
    }
    if (below) return *below;
    for (const auto& v : entry.variants)
        if (v.channels == 2) return v;
    if (entry.variants.empty()) return std::nullopt;
    return entry.variants.front();
}

// Differs from the Waves rows in two ways: the identifier is the text of the number, not the name,
// and the index is the number plus 2. A row numbered 5 gets identifier "5" and index 7. Empty
// lines fall out because they have one field, not three.
std::vector<ParameterEntry> rows(std::string_view rowsB64) {
    std::vector<ParameterEntry> out;
    const auto text = decodedText(rowsB64);
    if (!text) return out;
    for (const auto& line : split(*text, '\n', false)) {
        const auto fields = split(line, '\t', false);
        if (fields.size() != 3) continue;
        const auto number = unsignedNumber(fields[1]);
        auto kind = kindOf(fields[2]);
        if (!number || !kind) continue;
        out.push_back({.name = fields[0],
                       .identifier = fields[1],
                       .index = static_cast<std::int32_t>(static_cast<std::uint32_t>(*number + 2)),
                       .kind = std::move(*kind)});
    }
    return out;
}

// Fits the text to exactly 32 bytes, filled with zeros or cut. "FabFilter Plugin State" has 22
// bytes and gets 10 zeros.
Bytes chunkName(std::string_view text) {
    Bytes out = bytesOf(text);
    out.resize(32, std::byte{0});
    return out;
}

// Unlike the Waves route, this one goes on without any usable rows and then builds the slot with
// no parameters. A missing variant, family, marker or record still gives nothing.
std::optional<PTXBuiltInsert> build(const PTXPluginTableData::Entry& entry, std::span<const std::byte> state,
                                    std::int64_t channels, const PTXAutomationMap& automation) {
    const auto chosen = variant(entry, channels);
    if (!chosen) return std::nullopt;
    const auto f = family(entry.family);
    if (!f) return std::nullopt;
    // The stored state runs from the marker to the end, so whatever a host put in front of it is
    // dropped. A state without the marker is not of this family.
    const auto marker = ::find(state, f->marker);
    if (!marker) return std::nullopt;
    auto maker = Base64::decode(chosen->makerRecordB64);
    auto settings = Base64::decode(chosen->settingsRecordB64);
    if (!maker || !settings) return std::nullopt;
    const auto parameters = rows(entry.rowsB64);
    // The lanes are passed on as they came, without the filter and renaming of the vendor route.
    PTXInsertGeneric::Values values{
        .automation = automation, .stepHints = stepHints(parameters), .onlyAutomated = true};
    PTXInsertGeneric::Chunk chunk{.codes = bytesOf(chosen->tag12),
                                  .headerWord = zeros(4),
                                  .type = f->chunkType,
                                  .name = f->chunkName,
                                  .state = Bytes(state.begin() + static_cast<std::ptrdiff_t>(*marker), state.end()),
                                  .trailer = zeros(4)};
    return PTXBuiltInsert{.slot = PTXInsertGeneric::buildSlot(chunk, parameters, values),
                          .makerRecord = std::move(*maker),
                          .settingsRecord = std::move(*settings)};
}

}  // namespace PTXInsertTable
