/*
 * Parses the band text inside a preset tree and packs it, with the tree itself, into an insert
 * slot. slot() drives the flow: it extracts the tree, has parameterValues() turn its text into
 * stored integers, then passes these, the fixed parameter list and the trailer to
 * PTXInsertGeneric::buildSlot. The link between values and list is the identifier string, so
 * parameterValues() and parameters() must spell names alike. declaration() stands apart and builds
 * the record that names the plug-in by the same codes.
 */
#include "VantrelPTXWrite/Plugins/PTXInsertQ10.h"

#include "VantrelPTXWrite/Plugins/PTXPluginIdentity.h"
#include "VantrelPTXWrite/Plugins/PTXTableInserts.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace PTXInsertQ10 {
namespace {

// Manufacturer, product and plug-in codes run together, four characters each. The state chunk and
// the trailer both take them from here, while declaration() spells them out separately, so a
// change has to be made in both places.
constexpr std::string_view kCodes = "ksWVEQ10GSCU";

Bytes bytesOf(std::string_view text) {
    Bytes out;
    for (char c : text) out.push_back(static_cast<std::byte>(c));
    return out;
}

// Pieces of `text` between any of the separators, empty pieces dropped.
std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
    // The pieces are views into `text`, so the caller's bytes must outlive them.
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        // With no separator left, find_first_of gives npos and min turns it into the text's end;
        // start then becomes size + 1, which ends the loop after the last piece.
        const auto end = std::min(text.find_first_of(separators, start), text.size());
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string_view trimmed(std::string_view text) {
    // A carriage return is trimmed too: a preset saved with CR LF line ends
    // would otherwise end every line with a token that does not parse.
    constexpr std::string_view kSpace = " \t\r";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// std::from_chars accepts a minus sign but not a plus, so "+3.5" would fail without this.
std::string_view withoutPlus(std::string_view token) { return !token.empty() && token.front() == '+' ? token.substr(1) : token; }

std::optional<std::int32_t> integer(std::string_view token) {
    token = withoutPlus(token);
    std::int32_t v = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), v);
    // The whole token has to be consumed: "3" parses, but "3.0" stops at the point and gives
    // nothing.
    if (error != std::errc{} || end != token.data() + token.size() || token.empty()) return std::nullopt;
    return v;
}

std::optional<double> number(std::string_view token) {
    token = withoutPlus(token);
    double v = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), v);
    // from_chars also reads "inf" and "nan" as doubles, so the finite check is what keeps them out
    // of the scaling formulas.
    if (error != std::errc{} || end != token.data() + token.size() || token.empty() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The ending brings its own leading space: band(3, " Gain") gives "Band 3 Gain".
std::string band(int b, std::string_view ending) { return "Band " + std::to_string(b) + std::string(ending); }

// Needs at least five tokens in `t`, which the caller checks. A token that fails to parse leaves
// its key out of `out`, without affecting the other four.
void readBand(int b, std::span<const std::string_view> t, std::map<std::string, std::int32_t>& out) {
    if (const auto v = integer(t[0])) out[band(b, " On/Off")] = *v;
    if (const auto v = integer(t[1])) out[band(b, " Type")] = *v;
    // Gain maps linearly from -18...+18 dB to 0...1: 0 dB gives 0.5, stored as 0, and +18 dB gives
    // 1, stored as 1073741823.
    if (const auto v = number(t[2])) out[band(b, " Gain")] = PTXInsertGeneric::normalizedValue((*v + 18.0) / 36.0);
    // Frequency is logarithmic, counted in octaves above 15.625 Hz: 1000 Hz is 64 times that, so 6
    // / 10.4167 = 0.576. Zero and negative values have no logarithm and are passed by.
    if (const auto v = number(t[3]); v && *v > 0)
        out[band(b, " Frq")] = PTXInsertGeneric::normalizedValue(std::log2(*v / 15.625) / 10.416666666666666);
    // Q is logarithmic too, from 0.5 (ln 1 = 0) to 100 (ln 200 / ln 200 = 1). A smaller Q gives a
    // negative result, which normalizedValue counts as 0.
    if (const auto v = number(t[4]); v && *v > 0)
        out[band(b, " Q")] = PTXInsertGeneric::normalizedValue(std::log(2.0 * *v) / 5.298317366548036);  // ln 200
}

}  // namespace

std::optional<Bytes> presetTree(std::span<const std::byte> state) { return PTXWavesTable::presetTree(state); }

std::map<std::string, std::int32_t> parameterValues(std::span<const std::byte> tree) {
    // ISO Latin-1: one character per byte, so the text is the bytes themselves.
    const std::string_view text(reinterpret_cast<const char*>(tree.data()), tree.size());
    constexpr std::string_view kOpen = "<Parameters Type=\"RealWorld\">";
    const auto open = text.find(kOpen);
    if (open == std::string_view::npos) return {};
    const auto from = open + kOpen.size();
    const auto close = text.find("</Parameters>", from);
    if (close == std::string_view::npos) return {};

    std::vector<std::string_view> lines;
    // Blank lines are dropped here, so the line positions used below count only lines with text.
    for (const auto piece : split(text.substr(from, close - from), "\n"))
        if (const auto line = trimmed(piece); !line.empty()) lines.push_back(line);

    std::map<std::string, std::int32_t> out;
    int b = 1;
    for (std::size_t i = 0; i < lines.size() && i < 5; ++i) {
        const auto tokens = split(lines[i], " \t");
        if (tokens.size() < 10) break;
        readBand(b, std::span(tokens).subspan(0, 5), out);
        readBand(b + 1, std::span(tokens).subspan(5, 5), out);
        b += 2;
    }
    // The four gains are constants, set whenever the parameter text exists and whatever its lines
    // say.
    out["In Gain Left"] = out["In Gain Right"] = PTXInsertGeneric::normalizedValue(1);
    out["Out Gain Left"] = out["Out Gain Right"] = 358629769;
    if (!lines.empty()) {
        // Takes the thirteenth non-blank line, or the last one when there are fewer: with 8 lines,
        // index 7. The emptiness check above is needed because size() - 1 would wrap around on an
        // empty list.
        const auto tokens = split(lines[std::min<std::size_t>(12, lines.size() - 1)], " \t");
        if (tokens.size() >= 2)
            if (const auto v = integer(tokens[1])) out["Precision Mode"] = *v;
    }
    return out;
}

const std::vector<PTXInsertGeneric::ParameterEntry>& parameters() {
    static const auto list = [] {
        std::vector<std::string> names;
        for (int b = 1; b <= 10; ++b)
            for (const auto* ending : {" On/Off", " Type", " Gain", " Frq", " Q"}) names.push_back(band(b, ending));
        for (const auto* name : {"In Gain Left", "In Gain Right", "Out Gain Left", "Out Gain Right", "Inv L", "Inv R",
                                 "Precision Mode"})
            names.emplace_back(name);
        // These indices don't follow from list position: "In Gain Left" is entry 50, which the i +
        // 2 rule would number 52, but it has 53.
        const std::map<std::string, std::int32_t> fixed = {{"In Gain Left", 53}, {"In Gain Right", 54}, {"Out Gain Left", 56},
                                                           {"Out Gain Right", 57}, {"Inv L", 72},       {"Inv R", 73},
                                                           {"Precision Mode", 88}};
        std::vector<PTXInsertGeneric::ParameterEntry> out;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string_view n = names[i];
            const bool twoSteps = n.ends_with("On/Off") || n.starts_with("Inv") || n == "Precision Mode";
            // Band entries are numbered from 2, as index 1 belongs to the master bypass that
            // buildSlot puts in front. "Band 1 On/Off" (i = 0) gets 2 and "Band 10 Q" (i = 49)
            // gets 51.
            out.push_back({.name = names[i],
                           .identifier = names[i],
                           .index = fixed.contains(names[i]) ? fixed.at(names[i]) : static_cast<std::int32_t>(i + 2),
                           .kind = twoSteps             ? PTXInsertGeneric::steppedKind(2)
                                   : n.ends_with("Type") ? PTXInsertGeneric::steppedKind(6)
                                                         : PTXInsertGeneric::continuousKind()});
        }
        return out;
    }();
    return list;
}

const Bytes& trailer() {
    static const Bytes bytes = [] {
        // The leading 60 counts the bytes after itself: 4 + 12 + 4 + 32 + 4 + 4. Adding or
        // removing a field means changing it as well. The resize calls append zero bytes.
        Bytes out = PTXInsertGeneric::bigEndianUInt32(60);
        for (auto b : Bytes{std::byte{0}, std::byte{0}, std::byte{0}, std::byte{2}}) out.push_back(b);
        for (auto b : bytesOf(kCodes)) out.push_back(b);
        for (auto b : bytesOf("curS")) out.push_back(b);
        out.resize(out.size() + 32);
        for (auto b : bytesOf("Ates")) out.push_back(b);
        out.resize(out.size() + 4);
        return out;
    }();
    return bytes;
}

Bytes declaration(const TemplatePack& pack) {
    if (const auto* donor = TemplatePacks::findAvailable(pack, "ptx.insert.q10.identity")) return donor->bytes;
    return PTXPluginIdentity::declarationRecord({.name = "Q10",
                                                 .manufacturer = "ksWV",
                                                 .product = "EQ10",
                                                 .plugin = "GSCU",
                                                 .bundleIdentifier = "com.waves.aax.RTAS.EQ10.Q10",
                                                 .channels = 2,
                                                 .attribute = 0x00});
}

std::optional<Bytes> slot(std::span<const std::byte> state, const Automation& automation) {
    auto tree = presetTree(state);
    if (!tree) return std::nullopt;
    // The values must be read before the tree is moved into the chunk below. The map owns its
    // strings, so nothing in it refers to the tree afterwards.
    PTXInsertGeneric::Values values{.single = parameterValues(*tree), .automation = automation};
    PTXInsertGeneric::Chunk chunk{.codes = bytesOf(kCodes),
                                  .headerWord = {std::byte{0}, std::byte{0}, std::byte{0}, std::byte{2}},
                                  .type = bytesOf("XPst"),
                                  .name = Bytes(32),
                                  .state = std::move(*tree),
                                  .trailer = trailer()};
    return PTXInsertGeneric::buildSlot(chunk, parameters(), values);
}

}  // namespace PTXInsertQ10
