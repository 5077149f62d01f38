/*
 * Checks how PTXPluginIdentity turns an installed AAX bundle into a name, an identifier, twelve
 * characters of codes and a declaration record. Two tests pin the pure steps with literal values:
 * the record's byte layout and the reordering of bundle identifiers. The BundleFolder tests then
 * write small bundles into a temporary directory and follow the whole path, in which Info.plist
 * gives the name and identifier and DigiPageTable.xml gives the codes. The full record is compared
 * there with one from declarationRecord, so its exact bytes rest on the layout test. A bundle
 * lacking a needed part must give an empty result.
 */
#include "VantrelPTXWrite/Plugins/PTXPluginIdentity.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <fstream>

namespace {

using Bytes = std::vector<std::byte>;

// Reads four bytes with the lowest first, widening each to 32 unsigned bits before its shift so
// that a high top byte cannot turn negative. Needs at + 3 to lie inside b.
std::uint32_t u32(const Bytes& b, std::size_t at) {
    return std::to_integer<std::uint32_t>(b[at]) | std::to_integer<std::uint32_t>(b[at + 1]) << 8 |
           std::to_integer<std::uint32_t>(b[at + 2]) << 16 | std::to_integer<std::uint32_t>(b[at + 3]) << 24;
}
std::string text(const Bytes& b, std::size_t at, std::size_t n) { return {reinterpret_cast<const char*>(b.data() + at), n}; }

// A binary property list made by libplist: a dictionary of the given string
// values, plus CFBundleVersion as an integer.
std::string binaryPlist(std::initializer_list<std::pair<const char*, const char*>> strings, bool topIsArray = false) {
    const plist_t dictionary = plist_new_dict();
    for (const auto& [key, value] : strings) plist_dict_set_item(dictionary, key, plist_new_string(value));
    // An integer beside the strings makes the reader cope with a value of another type under a key
    // it does not ask for.
    plist_dict_set_item(dictionary, "CFBundleVersion", plist_new_uint(3));
    plist_t root = dictionary;
    if (topIsArray) {
        root = plist_new_array();
        plist_array_append_item(root, dictionary);
    }
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    // The length has to be passed: binary property lists contain zero bytes, and a string built
    // from the pointer alone would end at the first one.
    std::string out(bytes, length);
    std::free(bytes);
    // Each node belongs to the container it was put into, so freeing the root releases the whole
    // tree; freeing the dictionary as well would release it twice.
    plist_free(root);
    return out;
}

TEST(PTXPluginIdentity, DeclarationRecordLayout) {
    const auto record = PTXPluginIdentity::declarationRecord({.name = "FabFilter Pro-Q 3", .manufacturer = "FabF",
                                                              .product = "FQ3p", .plugin = "FQ3p",
                                                              .bundleIdentifier = "com.fabfilter.Pro-Q.3.AAX",
                                                              .channels = 2, .attribute = 0x64});
    // The size is 49 fixed bytes plus the name's 17 and the identifier's 25. The short record
    // below agrees: 49 + 1 + 2 = 52.
    ASSERT_EQ(record.size(), 91U);
    // The length at byte 3 leaves out the first seven bytes: 91 - 7 = 84.
    EXPECT_EQ(u32(record, 3), 84U);
    EXPECT_EQ(record[0], std::byte{0x5A});
    EXPECT_EQ(record[1], std::byte{9});
    // The codes come after the name, so their offset moves with its length, here 14 + 17 = 31.
    // FQ3p is stored as p3QF.
    EXPECT_EQ(text(record, 14 + 17, 12), "FbaFp3QFp3QF") << "each code reversed";
    EXPECT_EQ(record[14 + 17 + 16], std::byte{0x64});

    struct Case {
        std::int64_t channels;
        Bytes first;
        Bytes second;
    };
    const auto b = [](std::initializer_list<unsigned> v) {
        Bytes out;
        for (unsigned x : v) out.push_back(static_cast<std::byte>(x));
        return out;
    };
    // The channel count shows up in two groups of four bytes as well as in two plain integers. One
    // and two channels have patterns of their own, while six repeats the count in all eight bytes.
    const Case cases[] = {{1, b({1, 0, 1, 0}), b({0, 0, 0, 0})}, {2, b({2, 1, 2, 1}), b({1, 1, 1, 1})},
                          {6, b({6, 6, 6, 6}), b({6, 6, 6, 6})}};
    for (const auto& c : cases) {
        const auto r = PTXPluginIdentity::declarationRecord(
            {.name = "N", .manufacturer = "AAAA", .product = "BBBB", .plugin = "CCCC", .bundleIdentifier = "id",
             .channels = c.channels});
        // With the one-letter name the twelve code bytes end at 14 + 1 + 12 = 27. The second
        // group, at 40, also lies behind the two-letter identifier, so changing either text moves
        // these offsets.
        EXPECT_EQ(Bytes(r.begin() + 27, r.begin() + 31), c.first) << c.channels;
        EXPECT_EQ(Bytes(r.begin() + 40, r.begin() + 44), c.second) << c.channels;
        EXPECT_EQ(u32(r, 44), c.channels);
        EXPECT_EQ(u32(r, 48), c.channels);
        EXPECT_EQ(r.size(), 52U);
    }
}

TEST(PTXPluginIdentity, BundleIdentifierRewrite) {
    // Each component that is exactly AAX moves to the end and the others keep their order. Two of
    // them both move, an empty component disappears, and lower-case aax stays where it is.
    const std::pair<const char*, const char*> cases[] = {{"com.maker.AAX.Tool", "com.maker.Tool.AAX"},
                                                         {"a.AAX.b.AAX", "a.b.AAX.AAX"},
                                                         {"a..b", "a.b"},
                                                         {"com.maker.aax.Tool", "com.maker.aax.Tool"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(PTXPluginIdentity::rewriteBundleIdentifier(in), out) << in;
}

class BundleFolder : public ::testing::Test {
protected:
    // The test's name keeps the fixtures apart. The seed can be the same from run to run, so
    // whatever an interrupted run left behind is removed before the test starts.
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("vantrel-plugins-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    // Writes one bundle below the folder. The streams are temporaries, closed at the end of their
    // statements, so the files are complete before identity reads them. Without a page table the
    // Resources directory still exists, but empty.
    void bundle(const std::string& name, const std::string& plist, const std::optional<std::string>& pageTable) {
        const auto contents = folder / name / "Contents";
        std::filesystem::create_directories(contents / "Resources");
        std::ofstream(contents / "Info.plist") << plist;
        if (pageTable) std::ofstream(contents / "Resources" / "DigiPageTable.xml") << *pageTable;
    }
    // Takes the name as a whole XML element, not as plain text, so that a test can pass an entity
    // or a value that is not a string.
    static std::string plist(const std::string& nameValue) {
        return "<?xml version=\"1.0\"?><plist><dict>\n<key>CFBundleName</key>\n\t" + nameValue +
               "\n<key>CFBundleIdentifier</key><string>com.maker.AAX.Tool</string></dict></plist>";
    }
    std::filesystem::path folder;
};

TEST_F(BundleFolder, IdentityOfAnInstalledBundle) {
    // In the first triple Prd1 and Plg1 differ, so it must be passed over although it comes first.
    const std::string table = "<a manID='Mkr1' prodID='Prd1' plugID='Plg1'/><b manID='Mkr1' prodID='Prd2' plugID='Prd2'/>";
    bundle("Tool.aaxplugin", plist("<string>Tool &amp; Co</string>"), table);
    const auto id = PTXPluginIdentity::identity(folder, "Tool.aaxplugin");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->name, "Tool & Co");
    EXPECT_EQ(text(id->tag12, 0, 12), "Mkr1Prd2Prd2") << "the first triple whose product and plug-in codes agree";
    EXPECT_EQ(id->bundleIdentifier, "com.maker.Tool.AAX");
    // The record is expected to carry the decoded name and the rewritten identifier, with two
    // channels and attribute 0x64. Its codes are reversed inside, while tag12 keeps them in
    // reading order.
    EXPECT_EQ(id->makerRecord, PTXPluginIdentity::declarationRecord({.name = "Tool & Co", .manufacturer = "Mkr1",
                                                                     .product = "Prd2", .plugin = "Prd2",
                                                                     .bundleIdentifier = "com.maker.Tool.AAX",
                                                                     .channels = 2, .attribute = 0x64}));

    // Each of these breaks one condition: a name that is not a string, no page table, no triple
    // whose codes agree, and no bundle at all. The answer is an empty value, not an exception.
    bundle("Number.aaxplugin", plist("<integer>3</integer>"), table);
    bundle("NoTable.aaxplugin", plist("<string>T</string>"), std::nullopt);
    bundle("NoMatch.aaxplugin", plist("<string>T</string>"), "<a manID='M' prodID='P' plugID='Q'/>");
    for (const char* name : {"Number.aaxplugin", "NoTable.aaxplugin", "NoMatch.aaxplugin", "Missing.aaxplugin"})
        EXPECT_FALSE(PTXPluginIdentity::identity(folder, name)) << name;
}

// Info.plist files in binary form give the same identity as XML ones.
TEST_F(BundleFolder, BinaryPropertyListsGiveTheIdentityToo) {
    const std::string table = "<a manID='Mkr1' prodID='Prd2' plugID='Prd2'/>";
    const auto xml = [](std::string_view name, std::string_view identifier) {
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>CFBundleName</key><string>";
        text.append(name).append("</string><key>CFBundleIdentifier</key><string>").append(identifier);
        text.append("</string></dict></plist>\n");
        return text;
    };
    struct Case {
        const char* name;
        std::string plist;
        std::optional<std::string> wantName;
    };
    // The array case holds a complete dictionary, so only its top level can be the reason for
    // refusal. The cut case keeps 20 bytes and so loses the 32-byte trailer that a binary property
    // list ends with.
    const Case cases[] = {
        {"xml", xml("Tool", "com.maker.AAX.Tool"), "Tool"},
        {"binary", binaryPlist({{"CFBundleName", "Tool"}, {"CFBundleIdentifier", "com.maker.AAX.Tool"}}), "Tool"},
        {"binary, non-ASCII name", binaryPlist({{"CFBundleName", "Tôl \u2014 Ünï"}, {"CFBundleIdentifier", "com.maker.AAX.Tool"}}),
         "Tôl \u2014 Ünï"},
        {"binary without an identifier", binaryPlist({{"CFBundleName", "Tool"}}), std::nullopt},
        {"binary whose top is an array", binaryPlist({{"CFBundleName", "Tool"}, {"CFBundleIdentifier", "x"}}, true),
         std::nullopt},
        {"binary cut short", binaryPlist({{"CFBundleName", "Tool"}, {"CFBundleIdentifier", "x"}}).substr(0, 20), std::nullopt},
        {"neither form", "CFBundleName=Tool", std::nullopt},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Numbered folders keep the cases apart and keep the spaces and commas of their labels out
        // of the paths.
        const auto bundleName = std::to_string(++index) + ".aaxplugin";
        bundle(bundleName, c.plist, table);
        const auto id = PTXPluginIdentity::identity(folder, bundleName);
        // Must stop the test on a mismatch, because the lines below dereference both optionals
        // after testing only id.
        ASSERT_EQ(id.has_value(), c.wantName.has_value());
        if (!id) continue;
        EXPECT_EQ(id->name, *c.wantName);
        EXPECT_EQ(id->bundleIdentifier, "com.maker.Tool.AAX");
        EXPECT_EQ(text(id->tag12, 0, 12), "Mkr1Prd2Prd2");
    }
}

}  // namespace
