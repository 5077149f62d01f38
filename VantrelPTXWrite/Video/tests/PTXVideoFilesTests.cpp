/*
 * Checks how video files and video regions are written into a Pro Tools session, from single byte
 * layouts up to whole sessions. The layout tests call the builders for the name table, file
 * descriptor, region record and region owner, and compare bytes at fixed offsets. The session
 * tests change a descrambled copy of a fixture through writeVideoFileDescriptors, then audit it or
 * read it back, and are skipped where the fixtures are absent. The offsets rest on one block
 * shape: 5A, two bytes, a four-byte little-endian size at byte 3 and a two-byte type at byte 7.
 * The size counts from byte 7, so a block spans size + 7 bytes.
 */
#include "VantrelPTXWrite/Video/PTXVideoWriter.h"

#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXRead/PTXVideoReader.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Layout/PTXPathRecords.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"
#include "VantrelPTXWrite/Video/PTXVideoFailure.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>

// A known false positive of GCC 12: the strings of a table of cases built with designated initialisers "may be
// used uninitialized" when the table is destroyed (-O3 inlining of the string's destructor).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

using Bytes = std::vector<std::byte>;
using PTXVideoWriter::RegionLayout;
using PTXVideoWriter::VideoRegionSpec;

// Takes ints rather than bytes so that tables can mix hex literals, characters such as 'V' and
// computed sizes without a cast at each value. A value above 255 would lose its upper bits
// silently.
Bytes hex(std::initializer_list<int> values) {
    Bytes out;
    for (const int v : values) out.push_back(static_cast<std::byte>(v));
    return out;
}

// Folds the bytes from the highest address down: A0 05 read with width 2 gives 5, then 5 << 8 |
// 0xA0 = 1440. A width of 8 fills the result, which the frame rate checks need. Nothing checks
// bounds, so at + width has to stay within b.
std::uint64_t le(std::span<const std::byte> b, std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | std::to_integer<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// Copies n bytes from at. The range must lie inside b, because the iterators are advanced without
// a check; tests that depend on a length assert it first or take it from a size field.
Bytes slice(std::span<const std::byte> b, std::size_t at, std::size_t n) { return Bytes(b.begin() + at, b.begin() + at + n); }

// Builds the templates once on first use and shares them between tests. The pack is a static of
// its own, constructed before t and therefore destroyed after it, so it outlives the templates
// made from it.
const PTXVideoWriter::VideoTemplates& templates() {
    static const TemplatePack documented = PTXTemplatePack::documentedTemplates();
    static const auto t = PTXVideoWriter::videoTemplates(documented);
    return t;
}

// Encrypts the plain session before loading, since the reader is given the form a file on disk
// has. Byte 19 of the session itself is handed to the encryption, so the input needs at least 20
// bytes.
PTXReader readBack(const Bytes& session) {
    PTXReader reader("built.ptx");
    reader.loadBytes(PTXCrypto::encrypt(session, std::to_integer<std::uint8_t>(session[19])));
    return reader;
}

// A case either drops a template by id or shortens it by one byte, so the 228-byte file template
// becomes 227 and the 88-byte codec template 87. Dropping the codec template is not among the
// cases because that is accepted here and matters only at writing time, as the next test shows.
TEST(PTXVideoTemplates, ThePackHoldsBothAndATemplateMissingOrMisshapenIsNamed) {
    EXPECT_EQ(templates().codec.size(), 88u);
    EXPECT_EQ(templates().file.size(), 228u);
    struct Case {
        const char* drop;
        const char* reshape;
        BuildFailure::Kind kind;
        const char* named;
    };
    const Case cases[] = {
        {"ptx.video.file", nullptr, BuildFailure::Kind::missingTemplate, "\"ptx.video.file\""},
        {nullptr, "ptx.video.file", BuildFailure::Kind::badTemplate, "\"ptx.video.file\""},
        {nullptr, "ptx.video.codec", BuildFailure::Kind::badTemplate, "\"ptx.video.codec\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drop ? c.drop : c.reshape);
        TemplatePack pack = PTXTemplatePack::documentedTemplates();
        // The null checks on drop and reshape come before the comparisons with e.id, because
        // comparing a string with a null character pointer is undefined.
        if (c.drop)
            std::erase_if(pack.templates, [&](const TemplatePackEntry& e) { return e.id == c.drop; });
        for (auto& e : pack.templates)
            if (c.reshape && e.id == c.reshape) e.bytes.pop_back();
        try {
            PTXVideoWriter::videoTemplates(pack);
            // Records a failure without leaving the loop, so the remaining cases still run when
            // one template is wrongly accepted.
            ADD_FAILURE() << "accepted";
        } catch (const BuildFailure& e) {
            // A failure of another code is thrown on, which ends the test with that exception
            // instead of comparing a kind that belongs to a different part of the writer.
            if (e.code != BuildFailure::Code::video) throw;
            EXPECT_EQ(e.kind, c.kind);
            EXPECT_THAT(e.what(), testing::HasSubstr(c.named));
        }
    }
}

// A pack without the video engine's entry (as a pack harvested from saved
// sessions is: their catalogues hold it among other plug-ins) writes into a
// session whose catalogue declares plug-ins, with the note; a session whose
// catalogue is empty is refused naming the entry, unchanged.
TEST(PTXVideoTemplates, TheEnginesEntryIsNeededOnlyForAnEmptyCatalogue) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    TemplatePack pack = PTXTemplatePack::documentedTemplates();
    std::erase_if(pack.templates, [](const TemplatePackEntry& e) { return e.id == "ptx.video.codec"; });
    const auto withoutEngine = PTXVideoWriter::videoTemplates(pack);
    EXPECT_TRUE(withoutEngine.codec.empty());
    const auto real = PTXWriteFixtures::descrambled(PTXWriteFixtures::session("Musc156__Untitled.ptx"));
    // Seeds the random source afresh in each call, so both writes start from the same state and
    // differ just in the session they get.
    const auto write = [&](Bytes& session) {
        auto random = PTXRandomSource::seeded(5);
        return PTXVideoWriter::writeVideoFileDescriptors(session, {{"Picture.mov", 1440}}, "/Volumes/Film", "Video Files", {},
                                                         withoutEngine, 24.0, RegionLayout::compact, random);
    };
    auto declared = real;
    // ElementsAre with a single matcher also pins the number of notes: exactly one is expected.
    EXPECT_THAT(write(declared), testing::ElementsAre(testing::HasSubstr("already declares plug-ins")));
    EXPECT_NO_THROW(PTXRegistryAudit::requireClean(declared, "video files"));

    // The same catalogue read as empty: its size field says 6.
    auto empty = real;
    const auto catalogue = *PTXBlocks::findFirstBlock(empty, 0x1018);
    // Byte 3 is the lowest of the four size bytes, so this gives 6 as long as the upper three are
    // zero. A size of 6 covers the two type bytes and a four-byte count, which leaves no room for
    // entries.
    empty[static_cast<std::size_t>(catalogue.offset + 3)] = std::byte{6};
    // The snapshot is taken after the size was changed, so the comparison at the end covers what
    // the refused write did and not the preparation above.
    const auto before = empty;
    try {
        write(empty);
        ADD_FAILURE() << "accepted";
    } catch (const BuildFailure& e) {
        if (e.code != BuildFailure::Code::video) throw;
        EXPECT_EQ(e.kind, BuildFailure::Kind::missingTemplate);
        EXPECT_THAT(e.what(), testing::HasSubstr("\"ptx.video.codec\""));
    }
    EXPECT_EQ(empty, before);
}

// Builds the expected table by hand. Parents are zero-based record numbers: the files point at
// record 0, the media folder at record 6 (C), C at 5 (B), B at 4 (A) and A at 3, the volume, whose
// own parent is 0xFFFFFFFF.
TEST(PTXVideoNameTable, RecordsTheFolderTheFilesTheVolumeAndTheParentFolders) {
    const auto table = PTXVideoWriter::makeVideoNameTable({"clip.mov", "b.mp4"}, "/Volumes/Media/A/B/C", "Video Files");
    const auto id = PTXPathDecomposition::volumeIdentifier("Media");
    // The count covers all records: one media folder, two files, one volume and three parent
    // folders make 7.
    Bytes payload = hex({7, 0, 0, 0});
    // Appends one record: a kind byte, the parent and the name length as four little-endian bytes
    // each, the name, then the trailing bytes. With four trailing bytes a record takes 13 + name
    // length, for example 24 for "Video Files".
    const auto record = [&](int kind, std::uint32_t parent, std::string_view name, Bytes trailing) {
        payload.push_back(static_cast<std::byte>(kind));
        for (int i = 0; i < 4; ++i) payload.push_back(static_cast<std::byte>(parent >> (8 * i)));
        for (int i = 0; i < 4; ++i) payload.push_back(static_cast<std::byte>(name.size() >> (8 * i)));
        for (const char c : name) payload.push_back(static_cast<std::byte>(c));
        payload.insert(payload.end(), trailing.begin(), trailing.end());
    };
    const Bytes none(4, std::byte{0});
    record(1, 6, "Video Files", none);  // F + D + 1 with 2 files and 3 folders
    record(2, 0, "clip.mov", hex({'V', 'o', 'o', 'M'}));
    record(2, 0, "b.mp4", hex({'V', 'o', 'o', 'M'}));
    record(0, 0xFFFFFFFF, "Media", Bytes(id.begin(), id.end()));
    record(1, 3, "A", none);
    record(1, 4, "B", none);
    record(1, 5, "C", none);
    ASSERT_EQ(table.size(), payload.size() + 9);
    // The size is the payload plus the two type bytes, and 3A 10 is type 0x103A with its low byte
    // first. Just one size byte is computed here, so the payload has to stay below 254 bytes;
    // longer names would need the second byte too.
    EXPECT_EQ(slice(table, 0, 9), hex({0x5A, 1, 0, static_cast<int>(payload.size() + 2), 0, 0, 0, 0x3A, 0x10}));
    EXPECT_EQ(slice(table, 9, payload.size()), payload);
}

// The film session saved by Pro Tools 2021.3 holds one movie: its name table,
// region owner and descriptor fields are what the writer makes for that movie.
TEST(PTXVideoFiles, TheMovieOfARealFilmSessionIsWrittenAsProToolsSavedIt) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const auto real = PTXWriteFixtures::descrambled(PTXWriteFixtures::session("LorenzoForges-TestRepo__SONORIZZAZIONE CON DIALOGHI.ptx"));
    const auto owner = *PTXBlocks::findFirstBlock(real, 0x1006);
    const auto regions = *PTXBlocks::findFirstBlock(real, 0x262E);

    auto table = PTXVideoWriter::makeVideoNameTable({"TMI-S1_Video.mov"}, "/Users/forges/Desktop/SONORIZZAZIONE CON DIALOGHI",
                                                    "Video Files");
    // The name table is the first thing inside the owner, after its 9 header bytes and four-byte
    // count, hence offset 13. The slice takes the length of the table just built, so a wrong
    // length shows up as differing bytes.
    auto saved = slice(real, static_cast<std::size_t>(owner.offset + 13), table.size());
    // The boot volume's identifier is the saving machine's own.
    // Header and count, the folder record, the file record, then the volume's kind, parent and name.
    const std::size_t volumeAt = 9 + 4 + (13 + 11) + (13 + 16) + 9 + 12;
    // The sum above comes to 87 for these names. Copying the saved four bytes over the built ones
    // takes the identifier out of the comparison, while the bytes around it are still compared
    // exactly.
    std::copy_n(saved.begin() + static_cast<std::ptrdiff_t>(volumeAt), 4, table.begin() + static_cast<std::ptrdiff_t>(volumeAt));
    EXPECT_EQ(table, saved);

    auto random = PTXRandomSource::seeded(1);
    const auto [region, closing] = PTXVideoWriter::makeVideoRegionOwner(
        {VideoRegionSpec{.name = "TMI-S1_Video", .lengthFrames = 7241}}, RegionLayout::compact, random);
    // The owner comes back without its last seven bytes, which are returned separately. They have
    // to be joined before comparing, because the saved block is sliced at its full span of size +
    // 7.
    Bytes written = region;
    written.insert(written.end(), closing.begin(), closing.end());
    EXPECT_EQ(written, slice(real, static_cast<std::size_t>(regions.offset), static_cast<std::size_t>(regions.size + 7)));

    // The pair is width, then height, while the descriptor stores height at 207 and width at 209.
    const auto [descriptor, tail] =
        PTXVideoWriter::makeVideoFileDescriptor(templates().file, 7241, 1, 25.0, random, std::pair{std::int64_t{1280}, std::int64_t{720}});
    const auto savedDescriptor = slice(real, static_cast<std::size_t>(owner.offset + 13 + table.size()), 228);
    // Compares the header and number, the rate, the length and the frame size. The other bytes are
    // left out: those from 219 on, for instance, differ from one built descriptor to the next.
    for (const auto& [at, width] : {std::pair{0, 9}, {9, 4}, {183, 8}, {191, 4}, {207, 4}})
        EXPECT_EQ(slice(descriptor, static_cast<std::size_t>(at), static_cast<std::size_t>(width)),
                  slice(savedDescriptor, static_cast<std::size_t>(at), static_cast<std::size_t>(width)))
            << "at " << at;
}

// Two descriptors from one random source show which bytes depend on the arguments and which come
// from the template. The bytes from 219 to the end and the separate tail must differ between the
// two, as the source moves on from the first call to the second.
TEST(PTXVideoFiles, ADescriptorCarriesNumberRateAndLengthAndKeepsTheFrameGeometry) {
    auto random = PTXRandomSource::seeded(7);
    const auto [first, firstTail] = PTXVideoWriter::makeVideoFileDescriptor(templates().file, 1440, 1, 24.0, random);
    const auto [second, secondTail] = PTXVideoWriter::makeVideoFileDescriptor(templates().file, 70'000, 3, 30000.0 / 1001, random);
    EXPECT_EQ(le(first, 9, 4), 1u);
    EXPECT_EQ(le(first, 191, 4), 1440u);
    // The rate is stored as the bits of a double, so exact equality is right even for 30000 /
    // 1001, which has no finite binary form: both sides come from the same division.
    EXPECT_EQ(std::bit_cast<double>(le(first, 183, 8)), 24.0);
    EXPECT_EQ(le(second, 9, 4), 3u);
    EXPECT_EQ(le(second, 191, 4), 70'000u);
    EXPECT_EQ(std::bit_cast<double>(le(second, 183, 8)), 30000.0 / 1001);
    // Frame height and width (1080 and 1920) and the stored time stay the template's.
    EXPECT_EQ(le(first, 207, 2), 1080u);
    EXPECT_EQ(le(first, 209, 2), 1920u);
    EXPECT_EQ(slice(first, 207, 12), slice(templates().file, 207, 12));
    EXPECT_NE(slice(first, 219, 9), slice(second, 219, 9));
    EXPECT_NE(firstTail, secondTail);
    // The range includes the number at byte 9, so this holds because the first descriptor is
    // number 1, the value the template already carries. Number 3 would differ there.
    EXPECT_EQ(slice(first, 0, 183), slice(templates().file, 0, 183));
}

TEST(PTXVideoFiles, ValuesTheirFieldsCannotHoldAreRefused) {
    auto random = PTXRandomSource::seeded(1);
    // Runs one call that has to fail with valueOutOfRange. The text is used for tracing, so a
    // failure names the value that got through.
    const auto refuse = [](auto&& call, const char* what) {
        SCOPED_TRACE(what);
        try {
            call();
            ADD_FAILURE() << "accepted";
        } catch (const BuildFailure& e) {
            if (e.code != BuildFailure::Code::video) throw;
            EXPECT_EQ(e.kind, BuildFailure::Kind::valueOutOfRange) << e.what();
        }
    };
    // 16'777'216 is 2^24, the first length that three bytes cannot hold. The descriptor's length
    // is read as four bytes elsewhere in these tests, yet the limit is the same as for a region.
    refuse([&] { PTXVideoWriter::makeVideoFileDescriptor(templates().file, 16'777'216, 1, 24, random); }, "file of 2^24 frames");
    refuse([&] { PTXVideoWriter::makeVideoFileDescriptor(templates().file, 0, 1, 24, random); }, "file of no frames");
    // 70'000 is above 65'535, the largest value of the two-byte width field. The height of 10
    // fits, so the refusal has to come from the width.
    refuse([&] { PTXVideoWriter::makeVideoFileDescriptor(templates().file, 10, 1, 24, random, std::pair{std::int64_t{70'000}, std::int64_t{10}}); },
           "a frame width past 16 bits");
    refuse([&] { PTXVideoWriter::makeVideoRegionRecord({.name = "r", .lengthFrames = 16'777'216}, RegionLayout::compact, random); },
           "region of 2^24 frames");
    refuse([&] {
        PTXVideoWriter::makeVideoRegionRecord({.name = "r", .lengthFrames = 10, .offsetFrames = -1, .isClipRegion = true},
                                              RegionLayout::identified, random);
    }, "negative offset");
    // The file index sits in two of a row's closing bytes, so 65'535 is the last that fits. The
    // check goes through the owner because the closing bytes are made there.
    refuse([&] { PTXVideoWriter::makeVideoRegionOwner({{.name = "r", .lengthFrames = 10, .fileIndex = 65'536}}, RegionLayout::compact, random); },
           "file index past 16 bits");
}

TEST(PTXVideoRegions, TheIdentifiedRecordLayout) {
    struct Case {
        const char* name;
        VideoRegionSpec spec;
        Bytes head;  // the record's first bytes after the name
    };
    // Length and offset take as many bytes as their value needs: 1440 is A0 05, 300 is 2C 01 and
    // 70'000 is 70 11 01. An offset of 200 puts C8 ahead of the length, and an offset of 0 takes
    // no byte at all. The bytes 02 20 before 33 become 12 30 when there is one offset byte and a
    // three-byte length.
    const Case cases[] = {
        {"whole file", {.name = "clip", .lengthFrames = 1440},
         hex({0x00, 0x02, 0x20, 0x33, 0x00, 0xA0, 0x05, 0x80, 0x51, 0x01, 0x80, 0x51, 0x01, 0xFE, 0xFF})},
        {"clip region with an offset", {.name = "clip-01", .lengthFrames = 70'000, .offsetFrames = 200, .isClipRegion = true},
         hex({0x01, 0x12, 0x30, 0x33, 0x08, 0xC8, 0x70, 0x11, 0x01, 0x80, 0x51, 0x01, 0x80, 0x51, 0x01, 0xFF})},
        {"clip region at offset 0", {.name = "clip-02", .lengthFrames = 300, .isClipRegion = true},
         hex({0x01, 0x02, 0x20, 0x33, 0x08, 0x2C, 0x01, 0x80, 0x51, 0x01, 0x80, 0x51, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
              0xFF, 0xFF, 0xFE, 0xFF})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto random = PTXRandomSource::seeded(2);
        const auto record = PTXVideoWriter::makeVideoRegionRecord(c.spec, RegionLayout::identified, random);
        EXPECT_EQ(slice(record.block, 0, 3), hex({0x5A, 5, 0}));
        // The size field equals the length of the returned block because the size leaves out the
        // seven bytes before the type but includes the seven closing bytes, which are not part of
        // the block here.
        EXPECT_EQ(le(record.block, 3, 4), record.block.size());
        // Skips the 9 header bytes, the four-byte name length and the name, so "clip" puts the
        // head at 17.
        const auto at = 9 + 4 + c.spec.name.size();
        EXPECT_EQ(slice(record.block, at, c.head.size()), c.head);
        // ... 21 zeros, FF x 4, 00 00 and the identifier's first 9 bytes.
        const auto end = record.block.size();
        // Measured from the end, because the name and the number fields vary in width. The
        // identifier bytes, the two zeros and the four FF make 9 + 2 + 4 = 15, and the 21 zeros
        // before them bring it to 36.
        EXPECT_EQ(slice(record.block, end - 15, 6), hex({0xFF, 0xFF, 0xFF, 0xFF, 0, 0}));
        EXPECT_EQ(slice(record.block, end - 36, 21), Bytes(21, std::byte{0}));
    }
}

TEST(PTXVideoRegions, TheOwnerPutsEveryRowButTheLastWithItsClosingBytes) {
    auto random = PTXRandomSource::seeded(3);
    const auto [empty, emptyClosing] = PTXVideoWriter::makeVideoRegionOwner({}, RegionLayout::compact, random);
    // An empty owner is 13 bytes long and also has 13 in its size field: two type bytes, a
    // four-byte count of 0 and the seven closing bytes returned beside it.
    EXPECT_EQ(empty, hex({0x5A, 1, 0, 13, 0, 0, 0, 0x2E, 0x26, 0, 0, 0, 0}));
    EXPECT_EQ(emptyClosing, (std::array<std::byte, 7>{}));

    for (const auto layout : {RegionLayout::compact, RegionLayout::identified}) {
        const std::vector<VideoRegionSpec> specs{{.name = "a", .lengthFrames = 10, .fileIndex = 0},
                                                 {.name = "b-01", .lengthFrames = 5, .offsetFrames = 3, .isClipRegion = true, .fileIndex = 2}};
        const auto [owner, closing] = PTXVideoWriter::makeVideoRegionOwner(specs, layout, random);
        // An assertion, since the offsets below are computed from the rows and mean nothing if
        // there are not two of them.
        ASSERT_EQ(le(owner, 9, 4), 2u);
        // Row 1 is complete: its closing bytes end with the file index and three zeros.
        const auto row1Size = le(owner, 16, 4);
        const auto row2 = 13 + row1Size + 7;
        EXPECT_EQ(slice(owner, 13 + row1Size + 2, 5), hex({0, 0, 0, 0, 0}));
        EXPECT_EQ(owner[row2], std::byte{0x5A});
        EXPECT_EQ(le(owner, row2 + 7, 2), 0x262Du);
        // The second row ends seven bytes short of its full span, exactly at the end of the owner.
        // Its closing bytes are the ones returned separately, which is why the file index 2 is
        // looked for in closing.
        EXPECT_EQ(row2 + le(owner, row2 + 3, 4), owner.size());
        EXPECT_EQ(le(closing, 2, 2), 2u);
        EXPECT_EQ(slice(closing, 4, 3), hex({0, 0, 0}));
    }
}

// A real session of each version at hand takes a movie, two whole-file regions
// and a clip region; the registry audit stays clean and our reader finds them.
TEST(PTXVideoFiles, WrittenIntoRealSessionsTheyReadBack) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    auto sessions = PTXWriteFixtures::emptySessions2022();
    for (const auto* name : {"Musc156__Untitled.ptx", "abplayzGH-music__Stayin' Alive.ptx", "escuela__hvgh.ptx"})
        sessions.push_back(PTXWriteFixtures::session(name));
    for (const auto& path : sessions) {
        SCOPED_TRACE(path.filename().string());
        auto session = PTXWriteFixtures::descrambled(path);
        // Looked up before the write, because the write can replace the catalogue and the
        // expectations below depend on what the session held at first.
        const auto catalogue = PTXBlocks::findFirstBlock(session, 0x1018);
        auto random = PTXRandomSource::seeded(5);
        const auto notes = PTXVideoWriter::writeVideoFileDescriptors(
            session, {{"Picture.mov", 1440}, {"Second Cut.mp4", 300}}, "/Volumes/Film/Project", "Video Files",
            {{.name = "Picture-01", .lengthFrames = 240, .offsetFrames = 48, .isClipRegion = true, .fileIndex = 0}}, templates(),
            24.0, RegionLayout::compact, random);
        EXPECT_NO_THROW(PTXRegistryAudit::requireClean(session, "video files"));
        // A catalogue smaller than 20 bytes counts as empty: it is replaced by the 88-byte codec
        // template and no note is given. In the other sessions a note is expected.
        EXPECT_EQ(notes.empty(), catalogue && catalogue->size < 20);
        if (catalogue && catalogue->size < 20) {
            const auto written = PTXBlocks::findFirstBlock(session, 0x1018);
            ASSERT_TRUE(written);
            EXPECT_EQ(slice(session, static_cast<std::size_t>(written->offset), 88), templates().codec);
        }
        const auto reader = readBack(session);
        const auto files = PTXVideoReader::readVideoFiles(reader);
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[0].name, "Picture.mov");
        EXPECT_EQ(files[0].frameCount, 1440);
        EXPECT_EQ(files[1].name, "Second Cut.mp4");
        EXPECT_EQ(files[1].frameCount, 300);
        const auto regions = PTXVideoReader::readVideoRegionRecords(reader);
        // Two files and one given clip region make three: the writer adds a whole-file region for
        // each file, named without its extension, and puts these ahead of the clip region. File
        // indices count from zero, so "Second Cut" refers to file 1.
        ASSERT_EQ(regions.size(), 3u);
        EXPECT_EQ(regions[0].name, "Picture");
        EXPECT_EQ(regions[0].durationFrames, 1440);
        EXPECT_EQ(regions[1].name, "Second Cut");
        EXPECT_EQ(regions[1].fileIndex, 1);
        EXPECT_EQ(regions[2].name, "Picture-01");
        EXPECT_EQ(regions[2].sourceInFrames, 48);
        EXPECT_EQ(regions[2].durationFrames, 240);
        EXPECT_TRUE(regions[2].flag);
    }
}

TEST(PTXVideoFiles, ASessionWithoutAnOwnerIsRefusedUnchanged) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const auto real = PTXWriteFixtures::descrambled(PTXWriteFixtures::session("Musc156__Untitled.ptx"));
    for (const std::uint16_t type : {0x1006, 0x262E}) {
        SCOPED_TRACE(type);
        auto session = real;
        const auto found = *PTXBlocks::findFirstBlock(session, type);
        // Byte 8 is the high byte of the little-endian type, so 0x1006 reads as 0x7F06 and 0x262E
        // as 0x7F2E. The size stays as it was, so the blocks around it are still found where they
        // were.
        session[static_cast<std::size_t>(found.offset + 8)] = std::byte{0x7F};  // another content type
        const auto before = session;
        auto random = PTXRandomSource::seeded(5);
        try {
            PTXVideoWriter::writeVideoFileDescriptors(session, {{"Picture.mov", 1440}}, "/Volumes/Film", "Video Files", {},
                                                      templates(), 24.0, RegionLayout::compact, random);
            ADD_FAILURE() << "accepted";
        } catch (const BuildFailure& e) {
            if (e.code != BuildFailure::Code::video) throw;
            EXPECT_EQ(e.kind, BuildFailure::Kind::missingBlock);
            // The message has to name the block that was relabelled, which shows that both owners
            // are looked for and not just the first.
            EXPECT_THAT(e.what(), testing::HasSubstr(type == 0x1006 ? "block 0x1006" : "block 0x262E"));
        }
        EXPECT_EQ(session, before);
    }
}

}  // namespace
