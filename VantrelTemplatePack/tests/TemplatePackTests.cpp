/*
 * Checks that a template pack survives encoding and decoding, and that damaged, inconsistent or
 * oversized packs are refused with TemplatePackError. Many tests start from the text of one small
 * valid pack and change a single thing, so a refusal can be put down to that change. Zlib cases
 * build their JSON by hand around streams of known length. Further tests cover shape checks and
 * the choice between a pack named by an environment variable and the embedded default. Tests that
 * write files use a temporary folder named after the process id.
 */
#include "VantrelTemplatePack/TemplatePack.h"

#include "VantrelCore/Platform/Base64.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/SHA256Digest.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using ::testing::HasSubstr;
using Code = TemplatePackError::Code;

// Takes ints because std::byte has no implicit conversion from a number. Values are meant to lie
// in 0 to 255, since the cast keeps only the low eight bits.
std::vector<std::byte> bytesOf(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (int v : values) out.push_back(static_cast<std::byte>(v));
    return out;
}

// The error table below searches the encoded text for values set here, such as 48000, the site 7
// and the offset 31. Change one of them and the matching search text and expected message must
// change too.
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
    // A decoded pack takes its name from the caller of decode, so this has to equal the
    // "pack.json" that the round trip passes in.
    pack.name = "pack.json";
    return pack;
}

// Replaces the first occurrence of `from` in the text; the test fails when it is absent.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    // Only the first match is changed, so the search text must first occur at the intended place.
    // "length": 5 reaches ptx.two although ptx.one comes earlier, because ptx.one has nine bytes.
    const auto at = text.find(from);
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value. The text then comes back unchanged.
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
    // Length and SHA-256 describe the five inflated bytes, not the nine bytes of the stream.
    const std::string text = R"({"format":"vantrel-template-pack","formatVersion":1,"target":"ptx","profile":{},
        "templates":[{"id":"z","storage":"zlib-base64","data":")" + Base64::encode(stream) +
                             R"(","length":5,"sha256":")" + SHA256Digest::hex(std::string_view("Hello")) + R"("}]})";
    const auto pack = TemplatePackCodec::decode(text, "z.json");
    // Fatal, because the next line indexes the first template and an empty vector would make that
    // undefined.
    ASSERT_EQ(pack.templates.size(), 1u);
    EXPECT_EQ(pack.templates[0].bytes, bytesOf({'H', 'e', 'l', 'l', 'o'}));
}

TEST(TemplatePackCodec, HexDataFilesMayCarryCommentsAndLineBreaks) {
    const std::string text = R"({"format":"vantrel-template-pack","formatVersion":1,"target":"ptx","profile":{},
        "templates":[{"id":"f","storage":"hex","file":"f.hex","length":3,"sha256":")" +
                             SHA256Digest::hex(bytesOf({0x5A, 0x01, 0x00})) + R"("}]})";
    // The file's content is read in the entry's storage form, here hex text. The comment line
    // holds letters that are hex digits themselves, so it has to be dropped as a whole for exactly
    // three bytes to remain.
    const auto pack = TemplatePackCodec::decode(text, "embedded", [](std::string_view name) -> std::optional<std::string> {
        if (name == "f.hex") return std::string("# marker and block type\n5a 01\n00\n");
        return std::nullopt;
    });
    EXPECT_EQ(pack.templates[0].bytes, bytesOf({0x5A, 0x01, 0x00}));
}

TEST(TemplatePackCodec, BadPacksNameThePackAndTheEntry) {
    const auto good = TemplatePackCodec::encode(smallPack());
    // Serves as search text: it finds the digest of ptx.two in the encoded pack without a
    // hard-coded hash.
    const auto twoSHA = SHA256Digest::hex(bytesOf({1, 2, 3, 4, 5}));
    struct Case {
        const char* name;
        std::string text;
        Code code;
        const char* wantInMessage;
    };
    // Some cases break more than one rule and so fix the order of the checks. The shortened base64
    // gives four bytes, whose digest is wrong as well, yet the length must be reported. The wrong
    // digest keeps its 64 hex digits, so only the comparison can fail. An entry without an id has
    // to be named by its JSON path instead.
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
    // Failures inside the loop are non-fatal, so the remaining cases still run, and the trace adds
    // the case's name to each. An exception of another type is not caught here and fails the test.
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

// The three checks cover a failure, a pass and an id the pack does not hold. A failing template
// can still be reached with find, which gives the reason, while findAvailable returns null for it.
TEST(TemplatePacks, ShapeChecksMarkOnlyTheFailingTemplateUnavailable) {
    auto pack = smallPack();
    const TemplatePacks::ShapeCheck checks[] = {
        {"ptx.one",
         [](const TemplatePackEntry& e, const TemplatePack& p) -> std::optional<std::string> {
             // The fact is 132 in smallPack, so this test passes and the size comparison decides.
             // Were the fact not found, the reason would read "fact differs" and the exact
             // comparison below would fail.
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
    // A check for an absent id must not add an entry to the pack.
    EXPECT_EQ(TemplatePacks::find(pack, "ptx.absent"), nullptr);
}

TEST(TemplatePacks, EnvironmentPackReplacesTheWholeDefault) {
    // The process id keeps test processes that run at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("vantrel-pack-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto fromFile = smallPack();
    fromFile.templates.erase(fromFile.templates.begin());  // holds only ptx.two
    TemplatePackCodec::writeFile(fromFile, dir / "p.json");

    // The default is handed over as a callable that builds it, under a name that tells it apart
    // from the pack in the file.
    const auto embedded = [] { auto p = smallPack(); p.name = "embedded default pack"; return p; };
    ::setenv("VANTREL_TEST_PACK", (dir / "p.json").c_str(), 1);
    const auto chosen = TemplatePacks::select("VANTREL_TEST_PACK", "ptx", embedded);
    EXPECT_EQ(chosen.name, (dir / "p.json").string());
    EXPECT_EQ(TemplatePacks::find(chosen, "ptx.one"), nullptr) << "templates of the default must not mix in";
    // The file's target is "ptx". Asking for "cpr" must throw rather than fall back to the
    // default, which would hide that the variable names the wrong pack.
    EXPECT_THROW(TemplatePacks::select("VANTREL_TEST_PACK", "cpr", embedded), TemplatePackError);

    ::unsetenv("VANTREL_TEST_PACK");
    // The variable belongs to the whole process, so it is unset first; this also exercises the
    // choice without it.
    EXPECT_EQ(TemplatePacks::select("VANTREL_TEST_PACK", "ptx", embedded).name, "embedded default pack");
    std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// A damaged pack file is an error naming the pack, never a crash or another
// kind of failure: seeded single-byte damage anywhere in a valid pack's text.
TEST(TemplatePackCodec, DamagedPacksFailCleanly) {
    const auto good = TemplatePackCodec::encode(smallPack());
    // A fixed seed gives the same 500 damaged texts on each run, so a failure can be repeated.
    std::uint64_t state = 12345;
    const auto next = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The product wraps modulo 2^64, which leaves the low bits of the state with short
        // periods. The shift drops them and keeps the upper 31 bits.
        return static_cast<std::size_t>(state >> 33);
    };
    for (int i = 0; i < 500; ++i) {
        auto text = good;
        // The right side of an assignment is evaluated first, so the new byte is drawn before its
        // position. It can equal the old byte and leave the text as it was.
        text[next() % text.size()] = static_cast<char>(next() % 256);
        // Every third round, from round 0, also cuts the text. The new size is below the old one
        // and may be zero, so empty input can occur too.
        if (i % 3 == 0) text.resize(next() % text.size());
        // Decoding without an error is accepted, as a changed byte may still leave a valid pack.
        // Only the type and the message of a refusal are checked.
        try {
            TemplatePackCodec::decode(text, "damaged.json");
        } catch (const TemplatePackError& e) {
            EXPECT_THAT(e.what(), HasSubstr("Template pack damaged.json"));
        }
    }
}

}  // namespace

namespace {

// Being 64 bits wide, it keeps products such as 8 * 1024 * kMiB, which is 8589934592, from
// overflowing.
constexpr std::uint64_t kMiB = TemplatePackLimits::kMiB;

// A zlib stream of one zero byte and then `mebibytes` MiB of zeros, built without
// holding them: one MiB deflated after a sync flush ends on a byte boundary and
// refers only to the zeros before it, so its blocks repeated give a MiB each.
// The stream's checksum is not right; the loader does not read it.
std::vector<std::byte> zerosStream(std::uint64_t mebibytes) {
    // Zeroed so that zlib finds null allocator fields and uses its own allocator; deflateInit
    // reads them.
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, Z_BEST_COMPRESSION), Z_OK);
    // Each piece is deflated in a single call, so the buffer must hold the whole output. Two MiB
    // leaves ample room for one MiB of zeros.
    std::vector<Bytef> out(2 * kMiB);
    // The calls share one zlib state, so their order is the order of the pieces in the stream. The
    // result is copied out because the next call overwrites the buffer.
    const auto deflated = [&](std::vector<Bytef>& in, int flush) {
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        EXPECT_NE(deflate(&z, flush), Z_STREAM_ERROR);
        EXPECT_EQ(z.avail_in, 0u);
        const auto* begin = reinterpret_cast<const std::byte*>(out.data());
        return std::vector<std::byte>(begin, begin + (out.size() - z.avail_out));
    };
    std::vector<Bytef> one(1, 0);
    std::vector<Bytef> mebibyte(kMiB, 0);
    std::vector<Bytef> none;
    // This piece carries the zlib header and one zero, which gives the first repeated piece
    // something to refer back to. It also makes the inflated size one byte more than a whole
    // number of MiB.
    auto stream = deflated(one, Z_SYNC_FLUSH);
    const auto repeated = deflated(mebibyte, Z_SYNC_FLUSH);
    const auto tail = deflated(none, Z_FINISH);
    deflateEnd(&z);
    stream.reserve(stream.size() + repeated.size() * mebibytes + tail.size());
    for (std::uint64_t i = 0; i < mebibytes; ++i) stream.insert(stream.end(), repeated.begin(), repeated.end());
    stream.insert(stream.end(), tail.begin(), tail.end());
    return stream;
}

// Written by hand so that the declared length and digest can contradict the stream; the signed
// length allows -1. The id and the digest go in unescaped and must be plain text without quotes or
// backslashes.
std::string zlibPack(std::string_view id, const std::vector<std::byte>& stream, std::int64_t length,
                     std::string_view sha256) {
    return R"({"format":"vantrel-template-pack","formatVersion":1,"target":"ptx","profile":{},
        "templates":[{"id":")" + std::string(id) + R"(","storage":"zlib-base64","data":")" + Base64::encode(stream) +
           R"(","length":)" + std::to_string(length) + R"(,"sha256":")" + std::string(sha256) + R"("}]})";
}

// Tests the helper itself, on a size small enough to hold, so that the larger stream below can be
// relied on to inflate as described.
TEST(TemplatePackCodec, TheZerosStreamInflatesToWhatItHolds) {
    const auto stream = zerosStream(3);
    // The function takes raw DEFLATE data, so the two bytes of the zlib header are skipped.
    const auto bytes = PlatformFileIO::inflateRawDeflateOrThrow(std::span(stream).subspan(2));
    EXPECT_EQ(bytes.size(), 3 * kMiB + 1);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), std::byte{0}), static_cast<std::ptrdiff_t>(bytes.size()));
}

// A small pack must not make the loader hold what its streams inflate to: the
// declared length is checked before anything is inflated, and a stream is
// inflated only up to it.
TEST(TemplatePackCodec, ZlibTemplatesAreInflatedOnlyToTheirDeclaredLength) {
    const auto bomb = zerosStream(8 * 1024);  // 8 GiB of zeros in about 8 MB
    const auto hello = bytesOf({0x78, 0x9C, 0xF3, 0x48, 0xCD, 0xC9, 0xC9, 0x07, 0x00});
    const auto helloSHA = SHA256Digest::hex(std::string_view("Hello"));
    // For cases that must fail before the digest is compared.
    const auto anySHA = std::string(64, '0');
    struct Case {
        const char* name;
        std::string text;
        Code code;
        std::string wantInMessage;
    };
    // Inflation is allowed one byte more than declared, as the limit of 1001 for 1000 shows.
    // "Hello" declared as 4 therefore inflates fully to 5 bytes and is a length mismatch, while
    // the bomb runs past the limit and is a storage error. The limit depends on the id: _ONE_BASE
    // may declare 200 MiB, which is over the 128 MiB allowed for ptx.one.
    const Case cases[] = {
        {"a bomb that declares what it holds", zlibPack("ptx.bomb", bomb, 8 * 1024 * kMiB + 1, anySHA), Code::tooLarge,
         "template 'ptx.bomb': declares 8589934593 bytes, more than the 134217728 bytes a template of its kind may hold"},
        {"a bomb that declares a small length", zlibPack("ptx.bomb", bomb, 1000, anySHA), Code::badStorage,
         "template 'ptx.bomb': zlib data does not inflate within the declared 1000 bytes: Raw DEFLATE data "
         "inflates past the limit of 1001 bytes"},
        {"a base project beyond its kind's limit", zlibPack("_ONE_BASE", hello, 256 * kMiB + 1, anySHA),
         Code::tooLarge, "template '_ONE_BASE': declares 268435457 bytes, more than the 268435456 bytes"},
        {"a base project within its kind's limit, beyond a block's", zlibPack("_ONE_BASE", hello, 200 * kMiB, anySHA),
         Code::lengthMismatch, "template '_ONE_BASE': holds 5 bytes, the pack says 209715200"},
        {"a block beyond its kind's limit", zlibPack("ptx.one", hello, 128 * kMiB + 1, anySHA), Code::tooLarge,
         "template 'ptx.one': declares 134217729 bytes, more than the 134217728 bytes"},
        {"a stream longer than declared", zlibPack("ptx.one", hello, 4, helloSHA), Code::lengthMismatch,
         "template 'ptx.one': zlib data inflates to more than the declared 4 bytes"},
        {"a stream shorter than declared", zlibPack("ptx.one", hello, 6, helloSHA), Code::lengthMismatch,
         "template 'ptx.one': holds 5 bytes, the pack says 6"},
        {"a negative length", zlibPack("ptx.one", hello, -1, helloSHA), Code::malformed, "template 'ptx.one': member \"length\" must not be negative"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            TemplatePackCodec::decode(c.text, "bomb.json");
            ADD_FAILURE() << "no error";
        } catch (const TemplatePackError& e) {
            EXPECT_EQ(e.code, c.code);
            EXPECT_THAT(e.what(), HasSubstr("Template pack bomb.json: " + c.wantInMessage));
        }
    }
    // The exact length is read in full.
    EXPECT_EQ(TemplatePackCodec::decode(zlibPack("ptx.one", hello, 5, helloSHA), "hello.json").templates[0].bytes.size(),
              5u);
}

// Creates the folder for one test and removes it when the test leaves its scope, also after a
// fatal assertion. The path is initialised before the constructor body uses it.
struct ScratchFolder {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("vantrel-pack-limits-" + std::to_string(::getpid()));
    ScratchFolder() { std::filesystem::create_directories(path); }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
};

TEST(TemplatePackCodec, APackFileOverTheLimitIsRefusedBeforeItIsRead) {
    const ScratchFolder scratch;
    const auto file = scratch.path / "huge.json";
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // the resize.
    std::ofstream(file) << TemplatePackCodec::encode(smallPack());
    std::filesystem::resize_file(file, TemplatePackLimits::kMaxPackFileBytes + 1);  // sparse: no blocks behind it
    try {
        TemplatePackCodec::readFile(file);
        FAIL() << "no error";
    } catch (const TemplatePackError& e) {
        EXPECT_EQ(e.code, Code::tooLarge);
        EXPECT_THAT(e.what(), HasSubstr("Template pack " + file.string() +
                                        ": the file has 1073741825 bytes, more than the 1073741824 bytes a pack may have"));
    }
}

TEST(TemplatePackCodec, APackTheLoaderWouldRefuseIsNotWritten) {
    const ScratchFolder scratch;
    auto pack = smallPack();
    // One byte over the 128 MiB limit for this id: 134217728 + 1 = 134217729, the count in the
    // message.
    pack.templates[1].bytes.assign(128 * kMiB + 1, std::byte{0});
    const auto file = scratch.path / "pack.json";
    try {
        TemplatePackCodec::writeFile(pack, file);
        FAIL() << "no error";
    } catch (const TemplatePackError& e) {
        EXPECT_EQ(e.code, Code::tooLarge);
        EXPECT_THAT(e.what(), HasSubstr("template 'ptx.two': holds 134217729 bytes, more than the 134217728 bytes"));
    }
    // The refusal must leave nothing behind, not even an empty or partly written file.
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
