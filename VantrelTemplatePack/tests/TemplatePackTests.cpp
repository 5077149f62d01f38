#include "VantrelTemplatePack/TemplatePack.h"

#include "VantrelCore/Platform/Base64.h"
#include "VantrelCore/Platform/SHA256Digest.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using ::testing::HasSubstr;
using Code = TemplatePackError::Code;

std::vector<std::byte> bytesOf(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (int v : values) out.push_back(static_cast<std::byte>(v));
    return out;
}

TemplatePack smallPack() {
    TemplatePack pack;
    pack.target = "ptx";
    pack.profile = {.product = "Pro Tools", .version = "2022.12", .platform = "MacOS"};
    pack.provenance = {.sources = {{.name = "a.ptx", .sha256 = std::string(64, '0')}},
                       .harvester = "Vantrel.TemplatePack 1.0.0",
                       .date = "2026-12-17T12:00:00Z"};
    pack.sessionValues = {{"sampleRate", std::int64_t{48000}}, {"tempo", 120.0}, {"frameRate", std::string("25")}};
    pack.shapeFacts = {{"audioSettings.size", std::int64_t{132}}};
    pack.templates.push_back({.id = "ptx.one",
                              .bytes = bytesOf({0x5A, 1, 0, 2, 0, 0, 0, 0x55, 0x10}),
                              .storage = TemplatePackStorage::hex,
                              .sites = {{"ownerSites", {0, 7}}},
                              .patterns = {{"signature", bytesOf({0xFF, 0x01})}},
                              .origin = {.session = "a.ptx", .offset = 31, .contentType = 0x1055}});
    pack.templates.push_back({.id = "ptx.two", .bytes = bytesOf({1, 2, 3, 4, 5}), .storage = TemplatePackStorage::base64});
    pack.name = "pack.json";
    return pack;
}

// Replaces the first occurrence of `from` in the text; the test fails when it is absent.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(TemplatePackCodec, EncodeDecodeRoundTrip) {
    const auto pack = smallPack();
    const auto decoded = TemplatePackCodec::decode(TemplatePackCodec::encode(pack), "pack.json");
    EXPECT_EQ(decoded, pack);
}

TEST(TemplatePackCodec, ReadsZlibStorage) {
    // "Hello" deflated with a zlib header; the checksum is left off on purpose.
    const auto stream = bytesOf({0x78, 0x9C, 0xF3, 0x48, 0xCD, 0xC9, 0xC9, 0x07, 0x00});
    const std::string text = R"({"format":"vantrel-template-pack","formatVersion":1,"target":"ptx","profile":{},
        "templates":[{"id":"z","storage":"zlib-base64","data":")" + Base64::encode(stream) +
                             R"(","length":5,"sha256":")" + SHA256Digest::hex(std::string_view("Hello")) + R"("}]})";
    const auto pack = TemplatePackCodec::decode(text, "z.json");
    ASSERT_EQ(pack.templates.size(), 1u);
    EXPECT_EQ(pack.templates[0].bytes, bytesOf({'H', 'e', 'l', 'l', 'o'}));
}

TEST(TemplatePackCodec, HexDataFilesMayCarryCommentsAndLineBreaks) {
    const std::string text = R"({"format":"vantrel-template-pack","formatVersion":1,"target":"ptx","profile":{},
        "templates":[{"id":"f","storage":"hex","file":"f.hex","length":3,"sha256":")" +
                             SHA256Digest::hex(bytesOf({0x5A, 0x01, 0x00})) + R"("}]})";
    const auto pack = TemplatePackCodec::decode(text, "embedded", [](std::string_view name) -> std::optional<std::string> {
        if (name == "f.hex") return std::string("# marker and block type\n5a 01\n00\n");
        return std::nullopt;
    });
    EXPECT_EQ(pack.templates[0].bytes, bytesOf({0x5A, 0x01, 0x00}));
}

TEST(TemplatePackCodec, BadPacksNameThePackAndTheEntry) {
    const auto good = TemplatePackCodec::encode(smallPack());
    const auto twoSHA = SHA256Digest::hex(bytesOf({1, 2, 3, 4, 5}));
    struct Case {
        const char* name;
        std::string text;
        Code code;
        const char* wantInMessage;
    };
    const Case cases[] = {
        {"duplicate id", replaced(good, "\"ptx.two\"", "\"ptx.one\""), Code::duplicateId,
         "Template pack pack.json: template 'ptx.one': the id occurs more than once"},
        {"wrong SHA-256", replaced(good, twoSHA, std::string(64, 'a')), Code::digestMismatch,
         "template 'ptx.two': SHA-256 of the bytes differs"},
        {"truncated template", replaced(good, "\"AQIDBAU=\"", "\"AQIDBA==\""), Code::lengthMismatch,
         "template 'ptx.two': holds 4 bytes, the pack says 5"},
        {"missing data file", replaced(good, "\"data\": \"AQIDBAU=\"", "\"file\": \"two.bin\""), Code::unreadable,
         "template 'ptx.two': data file \"two.bin\" is missing"},
        {"bad base64", replaced(good, "\"AQIDBAU=\"", "\"AQ?DBAU=\""), Code::badStorage,
         "template 'ptx.two': base64 data does not decode"},
        {"unknown storage", replaced(good, "\"storage\": \"base64\"", "\"storage\": \"gzip\""), Code::badStorage,
         "template 'ptx.two': unknown storage form \"gzip\""},
        {"site beyond the bytes", replaced(good, "7\n", "9\n"), Code::malformed,
         "template 'ptx.one': site 9 of \"ownerSites\" lies beyond the template's 9 bytes"},
        {"length not an integer", replaced(good, "\"length\": 5", "\"length\": \"5\""), Code::malformed,
         "template 'ptx.two': member \"length\" must be an integer"},
        {"missing id", replaced(good, "\"id\": \"ptx.two\",", ""), Code::malformed,
         "$.templates[1]: missing member \"id\""},
        {"not JSON", good.substr(0, good.size() / 2), Code::malformed, "Template pack pack.json: not JSON"},
        {"another format", replaced(good, "vantrel-template-pack", "something-else"), Code::malformed,
         "$.format: not a Vantrel template pack"},
        // Numbers the JSON reader holds in other forms: beyond a double's range, and above 2^63-1
        // (unsigned, which read as a signed integer would turn negative).
        {"a number beyond a double's range", replaced(good, "\"length\": 5", "\"length\": 1e616"), Code::malformed,
         "Template pack pack.json: not readable JSON"},
        {"a length above 2^63-1", replaced(good, "\"length\": 5", "\"length\": 18446744073709551615"),
         Code::malformed, "template 'ptx.two': member \"length\" is out of range"},
        {"an origin offset above 2^63-1", replaced(good, "\"offset\": 31", "\"offset\": 9223372036854775808"),
         Code::malformed, "template 'ptx.one': member \"offset\" is out of range"},
        {"a session value above 2^63-1", replaced(good, "48000", "18446744073709551615"), Code::malformed,
         "$.sessionValues.sampleRate: out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            TemplatePackCodec::decode(c.text, "pack.json");
            ADD_FAILURE() << "no error";
        } catch (const TemplatePackError& e) {
            EXPECT_EQ(e.code, c.code);
            EXPECT_THAT(e.what(), HasSubstr(c.wantInMessage));
        }
    }
}

TEST(TemplatePackCodec, MissingPackFileIsAnErrorNamingIt) {
    try {
        TemplatePackCodec::readFile("/nonexistent/dir/pack.json");
        FAIL() << "no error";
    } catch (const TemplatePackError& e) {
        EXPECT_EQ(e.code, Code::unreadable);
        EXPECT_THAT(e.what(), HasSubstr("Template pack /nonexistent/dir/pack.json: "));
    }
}

TEST(TemplatePacks, ShapeChecksMarkOnlyTheFailingTemplateUnavailable) {
    auto pack = smallPack();
    const TemplatePacks::ShapeCheck checks[] = {
        {"ptx.one",
         [](const TemplatePackEntry& e, const TemplatePack& p) -> std::optional<std::string> {
             if (TemplatePacks::integerFact(p, "audioSettings.size") != 132) return "fact differs";
             if (e.bytes.size() != 12) return "shape fact 'size' is 12, the template has " + std::to_string(e.bytes.size());
             return std::nullopt;
         }},
        {"ptx.two", [](const TemplatePackEntry&, const TemplatePack&) -> std::optional<std::string> { return std::nullopt; }},
        {"ptx.absent", [](const TemplatePackEntry&, const TemplatePack&) -> std::optional<std::string> { return "never run"; }},
    };
    TemplatePacks::applyShapeChecks(pack, checks);
    EXPECT_EQ(TemplatePacks::findAvailable(pack, "ptx.one"), nullptr);
    ASSERT_NE(TemplatePacks::find(pack, "ptx.one"), nullptr);
    EXPECT_EQ(TemplatePacks::find(pack, "ptx.one")->unavailableReason,
              "template 'ptx.one': shape fact 'size' is 12, the template has 9");
    EXPECT_NE(TemplatePacks::findAvailable(pack, "ptx.two"), nullptr);
    EXPECT_EQ(TemplatePacks::find(pack, "ptx.absent"), nullptr);
}

TEST(TemplatePacks, EnvironmentPackReplacesTheWholeDefault) {
    const auto dir = std::filesystem::temp_directory_path() / ("vantrel-pack-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto fromFile = smallPack();
    fromFile.templates.erase(fromFile.templates.begin());  // holds only ptx.two
    TemplatePackCodec::writeFile(fromFile, dir / "p.json");

    const auto embedded = [] { auto p = smallPack(); p.name = "embedded default pack"; return p; };
    ::setenv("VANTREL_TEST_PACK", (dir / "p.json").c_str(), 1);
    const auto chosen = TemplatePacks::select("VANTREL_TEST_PACK", "ptx", embedded);
    EXPECT_EQ(chosen.name, (dir / "p.json").string());
    EXPECT_EQ(TemplatePacks::find(chosen, "ptx.one"), nullptr) << "templates of the default must not mix in";
    EXPECT_THROW(TemplatePacks::select("VANTREL_TEST_PACK", "cpr", embedded), TemplatePackError);

    ::unsetenv("VANTREL_TEST_PACK");
    EXPECT_EQ(TemplatePacks::select("VANTREL_TEST_PACK", "ptx", embedded).name, "embedded default pack");
    std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// A damaged pack file is an error naming the pack, never a crash or another
// kind of failure: seeded single-byte damage anywhere in a valid pack's text.
TEST(TemplatePackCodec, DamagedPacksFailCleanly) {
    const auto good = TemplatePackCodec::encode(smallPack());
    std::uint64_t state = 12345;
    const auto next = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::size_t>(state >> 33);
    };
    for (int i = 0; i < 500; ++i) {
        auto text = good;
        text[next() % text.size()] = static_cast<char>(next() % 256);
        if (i % 3 == 0) text.resize(next() % text.size());
        try {
            TemplatePackCodec::decode(text, "damaged.json");
        } catch (const TemplatePackError& e) {
            EXPECT_THAT(e.what(), HasSubstr("Template pack damaged.json"));
        }
    }
}

}  // namespace
