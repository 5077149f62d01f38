// The pool build on a real empty session of Pro Tools 2019.6, with base templates
// cut at test time from a real one-file session of the same version: built,
// registry audit clean, read back through our reader.

// A known false positive of GCC 12: comparing two byte vectors in a std::set is said to read past the largest
// object size (std::lexicographical_compare_three_way inlined at -O3). The warning is placed in the standard
// header, so it is switched off before the includes.
// Another of GCC 12: std::operator+(const char*, std::string&&) inlined "may overlap" in memcpy (GCC bug 105651).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include "VantrelPTXWrite/Pool/PTXPoolWriter.h"

#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/PTXBlockLocator.h"
#include "VantrelPTXRead/PTXOlderPoolReader.h"
#include "VantrelPTXRead/PTXRegionReader.h"
#include "VantrelPTXRead/PTXSourceMedia.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"
#include "VantrelPTXWrite/Pool/testsupport/PTXPoolTestPack.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <span>
#include <tuple>

namespace {

using Bytes = std::vector<std::byte>;

using PTXPoolTestPack::emptySession2019;
using PTXPoolTestPack::poolPack;

Bytes half(std::uint8_t first) {
    Bytes b;
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::byte>(first + i));
    return b;
}

PTXReader readBack(const Bytes& plain) {
    PTXReader reader("built.ptx");
    reader.loadBytes(PTXTestSessions::scrambled(plain));
    return reader;
}

// The time stamps of each whole-file row (widths byte, then the two values).
std::vector<std::tuple<int, std::int64_t, std::int64_t>> timeStamps(const PTXReader& reader) {
    std::vector<std::tuple<int, std::int64_t, std::int64_t>> out;
    const auto data = reader.sessionBytes();
    const auto le = [&](std::int64_t at, int width) {
        std::int64_t v = 0;
        for (int i = 0; i < width; ++i) v |= std::to_integer<std::int64_t>(data[static_cast<std::size_t>(at + i)]) << (8 * i);
        return v;
    };
    for (const auto& pair : PTXBlockLocator::readAudioRegions(reader).value_or(std::vector<PTXReader::RegionRow>{})) {
        const auto record = pair.row.offset + 22 + le(pair.row.offset + 18, 4);
        const auto widths = static_cast<int>(le(record + 3, 1));
        const auto lengthWidth = static_cast<int>(le(record + 2, 1) >> 4);
        const auto at = record + 5 + lengthWidth;
        out.emplace_back(widths, le(at, widths & 15), le(at + (widths & 15), widths & 15));
    }
    return out;
}

// Every address of the registry lands on the block of the same content type
// after the first file's templates are spliced in.
TEST(PTXPoolWriterRealSession, RegistryAddressesLandOnTheSameBlocksAfterTheSplice) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto session = emptySession2019();
    const PTXPoolFileEntry first{
        .info = {.fileName = "A much longer file name than the donor's.wav", .frameCount = 96'000, .sampleRate = 48'000,
                 .channels = 1, .bitDepth = 24},
        .displayName = "A much longer file name than the donor's"};
    const auto expanded = PTXPoolWriter::expandBaseTemplates(session, poolPack(), first);
    ASSERT_NE(expanded.size(), session.size());
    const auto before = PTXRegistryAudit::audit(session);
    const auto after = PTXRegistryAudit::audit(expanded);
    EXPECT_FALSE(before.references.empty());
    EXPECT_THAT(PTXRegistryAudit::changedTargets(before, after), testing::IsEmpty());
    EXPECT_THAT(after.findings, testing::IsEmpty());
    // Only the three pool blocks change, and the registry's addresses (checked
    // above): every other top-level block keeps its bytes and its place in the
    // order, the header its bytes.
    const auto blocksOf = [](const std::vector<std::byte>& bytes) { return PTXStructureIndex::build(bytes, 31).entries; };
    const auto old = blocksOf(session), now = blocksOf(expanded);
    ASSERT_EQ(old.size(), now.size());
    EXPECT_TRUE(std::equal(session.begin(), session.begin() + 31, expanded.begin()));
    std::size_t replaced = 0;
    for (std::size_t i = 0; i < old.size(); ++i) {
        ASSERT_EQ(old[i].contentType, now[i].contentType) << i;
        if (old[i].contentType == 0x0F3D || old[i].contentType == 0x1004 || old[i].contentType == 0x262A) {
            ++replaced;
            continue;
        }
        if (old[i].contentType == 0x0002) continue;
        EXPECT_TRUE(std::equal(session.begin() + old[i].offset, session.begin() + old[i].end, expanded.begin() + now[i].offset,
                               expanded.begin() + now[i].end))
            << "block " << i << " (0x" << std::hex << old[i].contentType << ")";
    }
    EXPECT_EQ(replaced, 3u);
}

struct PoolRow {
    std::string name;
    std::optional<std::string> path;
    std::optional<std::uint32_t> length;
    std::optional<std::string> material;
    std::optional<PTXAudioFileFormat> format;
    friend bool operator==(const PoolRow&, const PoolRow&) = default;
    friend std::ostream& operator<<(std::ostream& out, const PoolRow& r) {
        out << r.name << " | " << r.path.value_or("-") << " | " << (r.length ? std::to_string(*r.length) : "-") << " | "
            << r.material.value_or("-") << " | ";
        if (r.format) return out << r.format->sampleRate << "/" << r.format->channels << "/" << r.format->bitDepth;
        return out << "-";
    }
};

struct RegionRow {
    std::string name;
    std::int64_t file = 0, offset = 0, length = 0;
    friend bool operator==(const RegionRow&, const RegionRow&) = default;
    friend std::ostream& operator<<(std::ostream& out, const RegionRow& r) {
        return out << r.name << " | " << r.file << " | " << r.offset << " | " << r.length;
    }
};

// Mono and stereo files, two files of one name in different folders, lengths of
// each width code, with and without material numbers, 16-, 24- and 32-bit files.
TEST(PTXPoolWriterRealSession, PoolBuiltOnAnEmptySessionReadsBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto session = emptySession2019();
    const std::vector<PTXPoolFileEntry> files = {
        {.info = {.fileName = "Kick.wav", .frameCount = 48'000, .sampleRate = 48'000, .channels = 1, .bitDepth = 24,
                  .bextData = half(0x10), .umid = half(0x20), .timeReference = 96'000},
         .displayName = "Kick"},
        {.info = {.fileName = "Pad.wav", .frameCount = 1'000'000, .sampleRate = 44'100, .channels = 2, .bitDepth = 16},
         .displayName = "Pad"},
        {.info = {.fileName = "Kick.wav", .frameCount = 20'000'000, .sampleRate = 48'000, .channels = 1, .bitDepth = 32,
                  .bextData = half(0x40), .timeReference = 0x0100'0005},
         .displayName = "Kick-2"},
    };
    const std::vector<PTXPoolFolder> folders = {{"Audio Files", "/Volumes/Media/Song", 2}, {"Audio Files", "/Users/someone/Other", 1}};
    PTXPoolWriter::buildPool(session, poolPack(), files);
    PTXPoolWriter::writePoolFolders(session, folders);
    EXPECT_THAT(PTXRegistryAudit::audit(session).findings, testing::IsEmpty());

    const auto reader = readBack(session);
    std::vector<PoolRow> pool;
    for (const auto& e : PTXSourceMedia::readPoolEntriesFromDescriptorOwners(reader))
        pool.push_back({e.name, e.absolutePath, e.lengthSamples, e.materialKey, e.format});
    EXPECT_EQ(pool, (std::vector<PoolRow>{
                        {"Kick.wav", "/Volumes/Media/Song/Audio Files/Kick.wav", 48'000, "1011121314151617", {{48'000, 1, 24}}},
                        {"Pad.wav", "/Volumes/Media/Song/Audio Files/Pad.wav", 1'000'000, std::nullopt, {{44'100, 2, 16}}},
                        {"Kick.wav", "/Users/someone/Other/Audio Files/Kick.wav", 20'000'000, "4041424344454647", {{48'000, 1, 32}}}}));
    std::vector<RegionRow> regions;
    for (const auto& r : PTXOlderPoolReader::readRegionRows(reader)) regions.push_back({r.name, r.fileIndex, r.sourceOffset, r.length});
    EXPECT_EQ(regions, (std::vector<RegionRow>{{"Kick", 0, 0, 48'000}, {"Pad", 1, 0, 1'000'000}, {"Kick-2", 2, 0, 20'000'000}}));
    // Each row carries its file's time stamp (the first from the base template, the
    // others cut from the first row), none for a file without a time reference.
    EXPECT_EQ(timeStamps(reader), (std::vector<std::tuple<int, std::int64_t, std::int64_t>>{
                                      {0x33, 96'000, 96'000}, {0x00, 0, 0}, {0x44, 0x0100'0005, 0x0100'0005}}));
    // Every row in the layout of the version's own rows: block types 5 and 2 and
    // 85 suffix bytes behind the region, as every row Pro Tools 2019.6 saves.
    for (const auto& pair : PTXBlockLocator::readAudioRegions(reader).value_or(std::vector<PTXReader::RegionRow>{})) {
        SCOPED_TRACE(pair.row.offset);
        EXPECT_EQ(pair.row.blockType, 5);
        EXPECT_EQ(pair.region.blockType, 2);
        EXPECT_EQ(pair.row.end - pair.region.end, 85);
    }
    // Nothing of a kind the empty session does not already report (its clip
    // colour mode, which the pool does not touch).
    std::set<std::string> known;
    const auto empty = readBack(emptySession2019());
    for (const auto& d : empty.diagnostics()) known.insert(d.family);
    for (const auto& d : reader.diagnostics())
        if (!known.contains(d.family)) ADD_FAILURE() << d.message;
}

// A folder directly at a volume's root (a Mac volume, the start-up volume, a
// Windows drive) has a path section of the volume alone: its record names the
// volume's number, and our reader gives its files their paths. The folder after
// them is numbered on past those sections.
TEST(PTXPoolWriterRealSession, FoldersAtAVolumesRootReadBackWithTheirPaths) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto session = emptySession2019();
    std::vector<PTXPoolFileEntry> files;
    for (const auto* name : {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"})
        files.push_back({.info = {.fileName = name, .frameCount = 48'000, .sampleRate = 48'000, .channels = 1, .bitDepth = 24},
                         .displayName = name});
    const std::vector<PTXPoolFolder> folders = {
        {"Takes", "/Volumes/Media", 2}, {"Takes", "/", 1}, {"Takes", "d:", 1}, {"Audio Files", "/Volumes/Media/Song", 1}};
    PTXPoolWriter::buildPool(session, poolPack(), files);
    PTXPoolWriter::writePoolFolders(session, folders);
    EXPECT_THAT(PTXRegistryAudit::audit(session).findings, testing::IsEmpty());

    std::vector<std::optional<std::string>> paths;
    for (const auto& e : PTXSourceMedia::readPoolEntriesFromDescriptorOwners(readBack(session))) paths.push_back(e.absolutePath);
    EXPECT_EQ(paths, (std::vector<std::optional<std::string>>{"/Volumes/Media/Takes/a.wav", "/Volumes/Media/Takes/b.wav",
                                                              "/Takes/c.wav", "d:\\Takes\\d.wav",
                                                              "/Volumes/Media/Song/Audio Files/e.wav"}));
}

// A missing base template, or one of an empty pool (a pack harvested from empty
// sessions), fails naming the block: the first file is never reported added
// while the pool stays empty.
TEST(PTXPoolWriterRealSession, AMissingOrEmptyBaseTemplateFailsNamingIt) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto session = emptySession2019();
    const auto index = PTXStructureIndex::build(session, PTXStructureIndex::rootOffset);
    const auto emptyOwner = PTXStructureIndex::uniqueEntry(index.entries, 0x1004);
    auto missing = poolPack();
    missing.templates.erase(missing.templates.begin() + 1);  // the metadata owner's
    auto shell = poolPack();
    shell.templates[1].bytes = Bytes(session.begin() + emptyOwner->offset, session.begin() + emptyOwner->end);
    for (const auto& pack : {missing, shell}) {
        auto built = session;
        const std::vector<PTXPoolFileEntry> files = {{.info = {.fileName = "a.wav", .frameCount = 10}, .displayName = "a"}};
        try {
            PTXPoolWriter::buildPool(built, pack, files);
            FAIL() << "no error";
        } catch (const BuildFailure& e) {
            if (e.code != BuildFailure::Code::expand) throw;
            EXPECT_EQ(e.kind, BuildFailure::Kind::missingTemplate);
            EXPECT_THAT(e.what(), testing::HasSubstr("block 0x1004"));
        }
        EXPECT_EQ(built, session);
    }
}

// A region names its pool file by a 16-bit number: a pool of 65,536 files is
// built and its last file's region reads back naming it; one file more, from an
// empty pool or added to a full one, fails naming the count and the limit and
// leaves the session as it was (it failed as "Invalid template: audio-region
// descriptor index 65536" once the descriptors had been spliced in).
TEST(PTXPoolWriterRealSession, APoolHoldsAtMost65536Files) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto empty = emptySession2019();
    std::vector<PTXPoolFileEntry> files;
    for (int i = 0; i <= 65'536; ++i)
        files.push_back({.info = {.fileName = "t" + std::to_string(i) + ".wav", .frameCount = 1'000 + i, .sampleRate = 48'000,
                                  .channels = 1, .bitDepth = 24},
                         .displayName = "t" + std::to_string(i)});
    const std::span<const PTXPoolFileEntry> all(files);
    auto full = empty;
    PTXPoolWriter::buildPool(full, poolPack(), all.first(65'536));
    const auto regions = PTXRegionReader::readPlaylistRegionLists(readBack(full));
    ASSERT_EQ(regions.size(), 65'536u);
    EXPECT_EQ(regions.back().name, "t65535");
    EXPECT_EQ(regions.back().fileIndex, 65'535);
    EXPECT_EQ(regions.back().length, 1'000 + 65'535);

    for (const auto& [what, session, added] : {std::tuple{"an empty pool", empty, all}, std::tuple{"a full pool", full, all.last(1)}}) {
        SCOPED_TRACE(what);
        auto built = session;
        try {
            PTXPoolWriter::buildPool(built, poolPack(), added);
            ADD_FAILURE() << "no error";
        } catch (const BuildFailure& e) {
            if (e.code != BuildFailure::Code::build) throw;
            EXPECT_THAT(e.what(), testing::HasSubstr("would hold 65537 files"));
            EXPECT_THAT(e.what(), testing::HasSubstr("at most 65536 audio files"));
        }
        EXPECT_TRUE(built == session);
    }
}

// The registry repair after a splice and the pool folders fail naming what they
// met, never returning as if done: a session without a registry, with two, or
// with one that does not parse; a name table that does not open with the
// folder record; folders that do not hold exactly the pool's files. The session
// is left as it was.
TEST(PTXPoolWriterRealSession, RepairsAndFoldersThatCannotBeDoneFailNamingWhatTheyMet) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto pool = emptySession2019();
    std::vector<PTXPoolFileEntry> files;
    for (const auto* name : {"a.wav", "b.wav", "c.wav"})
        files.push_back({.info = {.fileName = name, .frameCount = 9'600, .sampleRate = 48'000, .channels = 1, .bitDepth = 24},
                         .displayName = name});
    PTXPoolWriter::buildPool(pool, poolPack(), files);
    const auto index = PTXStructureIndex::build(pool, PTXStructureIndex::rootOffset);
    const auto registry = PTXStructureIndex::uniqueEntry(index.entries, 0x0002);
    ASSERT_TRUE(registry);
    const auto other = std::find_if(index.entries.begin(), index.entries.end(), [](const auto& e) { return e.contentType == 0x2067; });
    ASSERT_NE(other, index.entries.end());
    const auto names = PTXBlockLocator::readAudioPoolDescriptors(readBack(pool));
    ASSERT_TRUE(names);
    const auto set = [](Bytes b, std::int64_t at, std::initializer_list<std::uint8_t> values) {
        for (const auto v : values) b[static_cast<std::size_t>(at++)] = std::byte{v};
        return b;
    };
    const std::vector<PTXRegistry::Insertion> insertion = {{registry->end + 10, 16}};
    const std::vector<PTXPoolFolder> allFiles = {{"Audio Files", "/Volumes/Media/Song", 3}};
    struct Case {
        const char* what;
        Bytes session;
        std::function<void(Bytes&)> run;
        const char* message;
    };
    const Case kCases[] = {
        {"no registry", set(pool, registry->offset + 7, {0x05, 0x7F}),
         [&](Bytes& b) { PTXPoolWriter::repairRegistryAddresses(b, insertion); }, "the session holds 0 registry blocks (0x2)"},
        {"two registries", set(pool, other->offset + 7, {0x02, 0x00}),
         [&](Bytes& b) { PTXPoolWriter::repairRegistryAddresses(b, insertion); }, "the session holds 2 registry blocks (0x2)"},
        {"a registry that does not parse", set(pool, registry->payloadStart + 8, {0x04}),
         [&](Bytes& b) { PTXPoolWriter::repairRegistryAddresses(b, insertion); },
         "registry row -1 at byte "},
        {"a name table without its folder record", set(pool, names->nameTable.offset + 13, {0x02}),
         [&](Bytes& b) { PTXPoolWriter::writePoolFolders(b, allFiles); }, "the name table does not open with a folder record"},
        {"folders holding fewer files than the pool", pool,
         [&](Bytes& b) { PTXPoolWriter::writePoolFolders(b, std::vector<PTXPoolFolder>{{"Audio Files", "/Volumes/Media/Song", 2}}); },
         "pool folders hold 2 files, the pool 3 file records and 3 descriptors"},
        {"folders holding more files than the pool", pool,
         [&](Bytes& b) {
             PTXPoolWriter::writePoolFolders(b, std::vector<PTXPoolFolder>{{"A", "/Volumes/Media", 2}, {"B", "/Volumes/Media", 2}});
         },
         "pool folders hold 4 files"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        auto session = c.session;
        try {
            c.run(session);
            ADD_FAILURE() << "no error";
        } catch (const BuildFailure& e) {
            if (e.code != BuildFailure::Code::expand) throw;
            EXPECT_THAT(e.what(), testing::HasSubstr(c.message));
        }
        EXPECT_EQ(session, c.session);
    }
}

}  // namespace

namespace {

struct ChannelRow {
    std::string name;
    std::int64_t file = 0, channel = 0, length = 0;
    friend bool operator==(const ChannelRow&, const ChannelRow&) = default;
    friend std::ostream& operator<<(std::ostream& out, const ChannelRow& r) {
        return out << r.name << " | " << r.file << " | " << r.channel << " | " << r.length;
    }
};

Bytes poolOf(const std::vector<std::pair<std::string, std::int64_t>>& files) {
    auto session = emptySession2019();
    std::vector<PTXPoolFileEntry> entries;
    for (const auto& [name, channels] : files)
        entries.push_back({.info = {.fileName = name + ".wav", .frameCount = 96'000, .sampleRate = 48'000, .channels = channels,
                                    .bitDepth = 24},
                           .displayName = name});
    PTXPoolWriter::buildPool(session, poolPack(), entries);
    return session;
}

// A file of two or six channels gets a row per channel, named with the
// channel's suffix, playing that channel of the same file, each with its own
// identity; a mono file keeps its one row.
TEST(PTXPoolWriterRealSession, MultichannelFilesGetARowPerChannel) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto session = poolOf({{"Kick", 1}, {"Pad", 2}, {"Film", 6}});
    auto random = PTXRandomSource::seeded(9);
    const std::vector<PTXPoolWriter::MultichannelFile> files = {{1, "Pad", 2}, {2, "Film", 6}};
    PTXPoolWriter::writeMultichannelPools(session, files, random);
    EXPECT_THAT(PTXRegistryAudit::audit(session).findings, testing::IsEmpty());
    const auto reader = readBack(session);
    std::vector<ChannelRow> rows;
    for (const auto& r : PTXRegionReader::readPlaylistRegionLists(reader))
        rows.push_back({r.name, r.fileIndex, r.childIndex.value_or(-1), r.length});
    EXPECT_EQ(rows, (std::vector<ChannelRow>{{"Kick", 0, 0, 96'000},
                                             {"Pad.L", 1, 0, 96'000},
                                             {"Pad.R", 1, 1, 96'000},
                                             {"Film.C", 2, 1, 96'000},
                                             {"Film.L", 2, 0, 96'000},
                                             {"Film.LFE", 2, 5, 96'000},
                                             {"Film.Ls", 2, 3, 96'000},
                                             {"Film.R", 2, 2, 96'000},
                                             {"Film.Rs", 2, 4, 96'000}}));
    // Each row's identity (16 bytes at the region's end + 23) is its own.
    const std::uint16_t types[] = {0x262A};
    const auto layout = PTXPoolRegionLayout::parse(session, PTXPoolRootLayout::parse(session, types).requireSlot(0x262A));
    std::set<Bytes> identities;
    for (const auto& row : layout.rows)
        identities.emplace(session.begin() + row.regionEnd + 23, session.begin() + row.regionEnd + 39);
    EXPECT_EQ(identities.size(), layout.rows.size());
}

// Ordinals out of order, given twice or outside the owner, and a row not named
// as its file, fail naming the fault and leave the session unchanged; a list
// of files without channel rows (1 or 11 channels) changes nothing.
TEST(PTXPoolWriterRealSession, MultichannelRefusals) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto session = poolOf({{"Kick", 1}, {"Pad", 2}, {"Film", 6}});
    using File = PTXPoolWriter::MultichannelFile;
    struct Case {
        const char* what;
        std::vector<File> files;
        const char* message;  // empty: no change, no failure
    };
    const Case kCases[] = {
        {"descending ordinals", {{2, "Film", 6}, {1, "Pad", 2}}, "Invalid template: multichannel pool ordinal roster"},
        {"an ordinal twice", {{1, "Pad", 2}, {1, "Pad", 2}}, "Invalid template: multichannel pool ordinal roster"},
        {"an ordinal past the rows", {{3, "Pad", 2}}, "Invalid template: multichannel pool ordinal 3"},
        {"another file's row", {{0, "Pad", 2}}, "Invalid template: multichannel pool row 0 is not the row of 'Pad'"},
        {"no channel rows", {{0, "Kick", 1}, {2, "Film", 11}}, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        auto copy = session;
        auto random = PTXRandomSource::seeded(1);
        std::string message;
        try {
            PTXPoolWriter::writeMultichannelPools(copy, c.files, random);
        } catch (const BuildFailure& e) {
            if (e.code != BuildFailure::Code::expand) throw;
            message = e.what();
        }
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(copy, session);
    }
}

}  // namespace

namespace {

// Every file of the pool gets an identifier of its own (a version-4 UUID at 202
// of each descriptor), never the template file's; nothing else changes.
TEST(PTXPoolWriterRealSession, EveryFileGetsItsOwnIdentifier) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto session = poolOf({{"Kick", 1}, {"Pad", 2}, {"Vox", 1}});
    const std::uint16_t types[] = {0x1004};
    const auto before = session;
    const auto layout = PTXPoolMetadataLayout::parse(session, PTXPoolRootLayout::parse(session, types).requireSlot(0x1004));
    ASSERT_EQ(layout.rows.size(), 3u);
    const auto idAt = [&](const Bytes& b, const PTXPoolSlot& d) { return Bytes(b.begin() + d.offset + 202, b.begin() + d.offset + 218); };
    const auto donor = idAt(before, layout.rows.front());
    auto random = PTXRandomSource::seeded(4);
    EXPECT_EQ(PTXPoolWriter::writeFileIdentifiers(session, random), 3u);
    std::set<Bytes> ids;
    for (const auto& d : layout.rows) {
        const auto id = idAt(session, d);
        EXPECT_NE(id, donor);
        EXPECT_EQ(std::to_integer<int>(id[6]) >> 4, 4);
        EXPECT_EQ(std::to_integer<int>(id[8]) >> 6, 2);
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 3u);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < session.size(); ++i) changed += session[i] != before[i];
    EXPECT_LE(changed, 48u);
    EXPECT_EQ(PTXSourceMedia::readPoolEntriesFromDescriptorOwners(readBack(session)).size(), 3u);
}

}  // namespace
