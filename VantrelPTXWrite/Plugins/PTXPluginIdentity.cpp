/*
 * Builds the binary record that declares a plug-in and gathers what goes into it from an installed
 * bundle. The identity functions read the bundle's property list for its names and its page table
 * for the codes, rewrite the bundle identifier and pass everything to declarationRecord. Each of
 * these readings must succeed, otherwise the result is empty. The files are read anew on every
 * call, and only the compiled search pattern is kept between calls.
 */
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/Plugins/PTXPluginIdentity.h"

#include <plist/plist.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>

namespace PTXPluginIdentity {
namespace {

// Adds the bare characters, without a count or terminator; where the record needs a count, the
// caller writes it first.
void append(Bytes& out, std::string_view text) {
    for (char c : text) out.push_back(static_cast<std::byte>(c));
}
void appendBytes(Bytes& out, std::initializer_list<unsigned> bytes) {
    for (unsigned b : bytes) out.push_back(static_cast<std::byte>(b));
}

// Binary mode keeps the bytes of a binary property list as they are. A file that cannot be opened
// gives nothing, while an empty one gives an empty string.
std::optional<std::string> readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

// Frees a libplist node when the reading ends.
struct PlistNode {
    plist_t node = nullptr;
    PlistNode() = default;
    // Copying is ruled out because two holders of the same node would free it twice.
    PlistNode(const PlistNode&) = delete;
    PlistNode& operator=(const PlistNode&) = delete;
    ~PlistNode() {
        if (node) plist_free(node);
    }
};

// The string value of `key` in a property list's top-level dictionary; nothing
// when the list is neither an XML nor a binary property list, its top is not a
// dictionary, the key is absent or its value is not a string. Bundles carry
// either form: the build tools write XML, some installers convert to binary.
std::optional<std::string> plistString(plist_t dictionary, const char* key) {
    // The item still belongs to the dictionary and must not be freed here. The string fetched
    // below is a separate allocation, which is copied and then released with free.
    const plist_t value = plist_dict_get_item(dictionary, key);
    if (!value || plist_get_node_type(value) != PLIST_STRING) return std::nullopt;
    char* text = nullptr;
    plist_get_string_val(value, &text);
    if (!text) return std::nullopt;
    std::string out(text);
    std::free(text);
    return out;
}

struct BundleNames {
    std::string name;
    std::string identifier;
};

// CFBundleName and CFBundleIdentifier of an Info.plist in XML or binary form.
std::optional<BundleNames> bundleNames(const std::string& bytes) {
    // The parser takes a 32-bit length, so larger input is refused rather than cut short by the
    // cast.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    const auto length = static_cast<std::uint32_t>(bytes.size());
    PlistNode root;
    if (plist_is_binary(bytes.data(), length))
        plist_from_bin(bytes.data(), length, &root.node);
    else
        plist_from_xml(bytes.data(), length, &root.node);
    // The node stays null when parsing fails, so this test covers unreadable input as well as a
    // top level of another type.
    if (!root.node || plist_get_node_type(root.node) != PLIST_DICT) return std::nullopt;
    auto name = plistString(root.node, "CFBundleName");
    auto identifier = plistString(root.node, "CFBundleIdentifier");
    if (!name || !identifier) return std::nullopt;
    return BundleNames{std::move(*name), std::move(*identifier)};
}

// Turns "ABCD" into "DCBA", the order in which the record stores its codes.
std::string reversed(std::string_view code) { return {code.rbegin(), code.rend()}; }

}  // namespace

std::string pluginsFolder() { return "/Library/Application Support/Avid/Audio/Plug-Ins"; }

// The fixed parts of the payload take 28 bytes with the three four-character codes, plus 4 for the
// second format group and 8 for the two channel counts. A name of 4 bytes and an identifier of 10
// therefore give 40 + 14 = 54 bytes before the block header is added.
Bytes declarationRecord(const Declaration& d) {
    // Counts below 1 are treated as one channel, and the value is held to one byte because the
    // format groups store it in single bytes.
    const auto c = static_cast<unsigned>(std::max<std::int64_t>(d.channels, 1) & 0xFF);
    Bytes payload{std::byte{0x03}};
    // The count is in bytes, so a name with characters outside ASCII counts more than its letters.
    ByteSink::appendU32le(payload, static_cast<std::uint32_t>(d.name.size()));
    append(payload, d.name);
    // The codes carry no count of their own. Each must have exactly four characters, or all the
    // fields after it would shift.
    append(payload, reversed(d.manufacturer));
    append(payload, reversed(d.product));
    append(payload, reversed(d.plugin));
    if (c == 1) appendBytes(payload, {0x01, 0x00, 0x01, 0x00});
    else if (c == 2) appendBytes(payload, {0x02, 0x01, 0x02, 0x01});
    else appendBytes(payload, {c, c, c, c});
    appendBytes(payload, {d.attribute, 0x00, 0x00});
    ByteSink::appendU32le(payload, static_cast<std::uint32_t>(d.bundleIdentifier.size()));
    append(payload, d.bundleIdentifier);
    // The second group differs from the first for one and two channels: stereo has 02 01 02 01
    // above but 01 01 01 01 here.
    if (c == 1) appendBytes(payload, {0x00, 0x00, 0x00, 0x00});
    else if (c == 2) appendBytes(payload, {0x01, 0x01, 0x01, 0x01});
    else appendBytes(payload, {c, c, c, c});
    ByteSink::appendU32le(payload, c);
    ByteSink::appendU32le(payload, c);
    return PTXBlocks::block(PTXContentType::insertDeclaration, 9, payload);
}

// For example, "com.AAX.maker.eq" becomes "com.maker.eq.AAX", and "a..b." becomes "a.b".
std::string rewriteBundleIdentifier(std::string_view identifier) {
    std::vector<std::string> pieces;
    std::string piece;
    for (char ch : identifier) {
        if (ch == '.') {
            if (!piece.empty()) pieces.push_back(piece);
            piece.clear();
        } else {
            piece.push_back(ch);
        }
    }
    if (!piece.empty()) pieces.push_back(piece);
    // The piece must match whole and in capitals, so "AAXTools" stays where it is. Without a match
    // the order does not change.
    if (const auto aax = std::find(pieces.begin(), pieces.end(), "AAX"); aax != pieces.end()) {
        pieces.erase(aax);
        pieces.emplace_back("AAX");
    }
    std::string out;
    for (const auto& p : pieces) out += (out.empty() ? "" : ".") + p;
    return out;
}

std::optional<Identity> identity(std::string_view bundleName) { return identity(pluginsFolder(), bundleName); }

std::optional<Identity> identity(const std::filesystem::path& folder, std::string_view bundleName) {
    const auto contents = folder / std::filesystem::path(std::string(bundleName)) / "Contents";
    const auto plist = readText(contents / "Info.plist");
    if (!plist) return std::nullopt;
    const auto names = bundleNames(*plist);
    if (!names) return std::nullopt;
    const auto pageTable = readText(contents / "Resources" / "DigiPageTable.xml");
    if (!pageTable) return std::nullopt;
    // Matches the three attributes in this order, in single quotes and one space apart. Being
    // static, the pattern is compiled once, on first use.
    static const std::regex triple("manID='([^']+)' prodID='([^']+)' plugID='([^']+)'");
    for (auto it = std::sregex_iterator(pageTable->begin(), pageTable->end(), triple); it != std::sregex_iterator(); ++it) {
        const auto& m = *it;
        // A triple with prodID 'ABCD' and plugID 'ABCE' is passed over, and the search goes on to
        // the next one.
        if (m[2].str() != m[3].str()) continue;
        Identity out{.name = names->name, .bundleIdentifier = rewriteBundleIdentifier(names->identifier)};
        // The tag keeps the codes in reading order, whereas the record below stores each of them
        // reversed.
        append(out.tag12, m[1].str() + m[2].str() + m[3].str());
        out.makerRecord = declarationRecord({.name = names->name,
                                             .manufacturer = m[1].str(),
                                             .product = m[2].str(),
                                             .plugin = m[3].str(),
                                             .bundleIdentifier = out.bundleIdentifier,
                                             .channels = 2,
                                             .attribute = 0x64});
        return out;
    }
    // The page table was readable but held no triple with matching product and plug-in codes.
    return std::nullopt;
}

}  // namespace PTXPluginIdentity
