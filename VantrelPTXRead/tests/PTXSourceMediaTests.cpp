// Source paths rebuilt from pool name tables, and the audio pool entries.
#include "VantrelPTXRead/PTXSourceMedia.h"

#include "VantrelPTXRead/PTXBlockLocator.h"
#include "VantrelPTXRead/testsupport/PTXSourceMediaBlocks.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace PTXTestSessions;
using namespace PTXSourceMediaBlocks;
using PTXSourceMedia::SourcePath;
using testing::HasSubstr;

// The session is handed over as bytes through loadBytes. Blocks follow the 31-byte session head in
// the order given, so the first one starts at byte 31.
PTXReader loaded(const std::vector<Bytes>& blocks) {
    PTXReader reader("synthetic.ptx");
    reader.loadBytes(session(blocks));
    return reader;
}

// The name table is the session's only block: its payload starts at 31 + 9.
std::vector<SourcePath> pathsOf(const Bytes& payload) {
    // The offsets 40 and 40 + size below hold only while this is the first block; another block
    // put before it would shift the range.
    const auto reader = loaded({block(1, 0x103A, payload)});
    return PTXSourceMedia::rebuildSourcePaths(40, 40 + static_cast<std::int64_t>(payload.size()), reader);
}

// --- Source paths --------------------------------------------------------------------

TEST(PTXSourcePaths, FolderChainsBecomeAbsolutePaths) {
    // A record is its kind (1 folder, 2 file), a reference and a name. The file's reference 0 is
    // the index of its folder record. The folder's reference 2 matches the chain record carrying
    // 1, one less, so "Song" is the folder's parent and chain record 0, "Projects", is the parent
    // of that.
    const auto folderAndFile = [](std::vector<Bytes> pathList) {
        std::vector<Bytes> elements{nameRecord(1, 2, "Audio Files"), nameRecord(2, 0, "a.wav"), chainSeparator()};
        elements.insert(elements.end(), pathList.begin(), pathList.end());
        return nameTablePayload(elements);
    };
    // An absent path means that the file is still listed by name but no folder chain could be
    // built for it.
    struct Case {
        const char* name;
        Bytes payload;
        std::optional<std::string> path;
    };
    // The volume's name picks the form of the path: "Studio" goes under /Volumes, "Macintosh HD"
    // becomes the root, and a drive such as "C:" switches to backslashes, with one added where the
    // name lacks it.
    const Case kCases[] = {
        {"volume", folderAndFile({volumeRecord("Studio"), chainRecord(0, "Projects"), chainRecord(1, "Song")}),
         "/Volumes/Studio/Projects/Song/Audio Files/a.wav"},
        {"start-up volume", folderAndFile({volumeRecord("Macintosh HD"), chainRecord(0, "Projects"), chainRecord(1, "Song")}),
         "/Projects/Song/Audio Files/a.wav"},
        {"no volume", folderAndFile({chainRecord(0, "Projects"), chainRecord(1, "Song")}), "/Projects/Song/Audio Files/a.wav"},
        // Pro Tools on Windows stores the drive as the volume.
        {"Windows drive", folderAndFile({volumeRecord("d:\\"), chainRecord(0, "Music Production"), chainRecord(1, "Song")}),
         "d:\\Music Production\\Song\\Audio Files\\a.wav"},
        {"Windows drive without separator", folderAndFile({volumeRecord("C:"), chainRecord(0, "Users"), chainRecord(1, "Song")}),
         "C:\\Users\\Song\\Audio Files\\a.wav"},
        {"a separator starts the second chain afresh",
         folderAndFile({volumeRecord("Studio"), chainRecord(0, "Old"), chainSeparator(), chainRecord(1, "Song")}),
         "/Song/Audio Files/a.wav"},
        {"stray bytes are passed over", folderAndFile({bytes({0x00, 0x00, 0x00, 0x00, 0x00, 0x00}), volumeRecord("Studio"),
                                                       chainRecord(0, "Projects"), chainRecord(1, "Song")}),
         "/Volumes/Studio/Projects/Song/Audio Files/a.wav"},
        {"no chain entry for the folder", folderAndFile({chainRecord(5, "Projects")}), std::nullopt},
        // The entries are numbered on from the two records: the volume is 2, and a
        // folder whose reference is 2 lies at the volume's root.
        {"folder at a volume's root", folderAndFile({volumeRecord("Studio")}), "/Volumes/Studio/Audio Files/a.wav"},
        {"folder at the start-up volume's root", folderAndFile({volumeRecord("Macintosh HD")}), "/Audio Files/a.wav"},
        {"folder at a Windows drive's root", folderAndFile({volumeRecord("d:\\")}), "d:\\Audio Files\\a.wav"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The whole list is compared, so a second entry made out of a path record would fail here
        // as well as a wrong path.
        EXPECT_EQ(pathsOf(c.payload), (std::vector<SourcePath>{{"a.wav", c.path}}));
    }
}

// Two folders whose path sections follow each other, as Pro Tools numbers them:
// records 0-4, then the first volume (5) with its folders (6, 7), then the second
// volume (8), which holds its folder directly.
TEST(PTXSourcePaths, LaterPathSectionsAreNumberedOnFromTheEarlierOnes) {
    // a.wav refers to record 0, "Audio Files", whose reference 7 matches chain record 6, "Song".
    // That leads on to 5, "Users", in the first section. b.wav and c.wav refer to record 2,
    // "Takes", whose reference 8 is the number of the volume "Media" itself.
    const auto payload = nameTablePayload({nameRecord(1, 7, "Audio Files"), nameRecord(2, 0, "a.wav"), nameRecord(1, 8, "Takes"),
                                           nameRecord(2, 2, "b.wav"), nameRecord(2, 2, "c.wav"), chainSeparator(),
                                           volumeRecord("Macintosh HD"), chainRecord(5, "Users"), chainRecord(6, "Song"),
                                           chainSeparator(), volumeRecord("Media")});
    // Each section keeps its own volume: the start-up volume drops out of the first path, while
    // "Media" shows up as /Volumes/Media in the other two.
    EXPECT_EQ(pathsOf(payload), (std::vector<SourcePath>{{"a.wav", "/Users/Song/Audio Files/a.wav"},
                                                          {"b.wav", "/Volumes/Media/Takes/b.wav"},
                                                          {"c.wav", "/Volumes/Media/Takes/c.wav"}}));
}

// A fault in the list costs the paths, not the names: files read before the fault stay in the
// result, so a caller can still count and show them.
TEST(PTXSourcePaths, MalformedRecordListsKeepTheFilesReadSoFarWithoutPaths) {
    const auto chain = std::vector<Bytes>{volumeRecord("Studio"), chainRecord(0, "Projects"), chainRecord(1, "Song")};
    // No separator closes the records, so there is no path list to read and both files come back
    // with a name only.
    auto noTerminator = nameTablePayload({nameRecord(1, 2, "Audio Files"), nameRecord(2, 0, "a.wav"), nameRecord(2, 0, "b.wav")});
    EXPECT_EQ(pathsOf(noTerminator), (std::vector<SourcePath>{{"a.wav", std::nullopt}, {"b.wav", std::nullopt}}));

    // Kind 3 is neither folder nor file and stops the reading there. "lost.wav" behind it is not
    // reported, and a.wav gets no path although a complete chain follows.
    std::vector<Bytes> kindThree{nameRecord(1, 2, "Audio Files"), nameRecord(2, 0, "a.wav"), nameRecord(3, 0, "odd"),
                                 nameRecord(2, 0, "lost.wav"), chainSeparator()};
    kindThree.insert(kindThree.end(), chain.begin(), chain.end());
    EXPECT_EQ(pathsOf(nameTablePayload(kindThree)), (std::vector<SourcePath>{{"a.wav", std::nullopt}}));

    // A folder's reference is matched to the chain number one below it, and 0 has none below it.
    // The chain after the separator is intact, so the reference alone accounts for the missing
    // path.
    std::vector<Bytes> referenceZero{nameRecord(1, 0, "Audio Files"), nameRecord(2, 0, "a.wav"), chainSeparator()};
    referenceZero.insert(referenceZero.end(), chain.begin(), chain.end());
    EXPECT_EQ(pathsOf(nameTablePayload(referenceZero)), (std::vector<SourcePath>{{"a.wav", std::nullopt}}));

    // A payload of three bytes gives an empty list and no exception.
    EXPECT_TRUE(pathsOf(bytes({1, 0, 0})).empty());
}

TEST(PTXSourcePaths, AOneByteVolumeNameReadsAsAChainRecord) {
    // Its length field begins with 01, the mark of a chain record; the chain
    // record then fails its name length and the path list ends.
    const auto payload = nameTablePayload({nameRecord(1, 1, "Audio Files"), nameRecord(2, 0, "a.wav"), chainSeparator(),
                                           volumeRecord("X"), chainRecord(0, "Projects")});
    // Reference 1 would match chain record 0, "Projects", but that record stands behind the
    // volume, where the path list has already ended.
    EXPECT_EQ(pathsOf(payload), (std::vector<SourcePath>{{"a.wav", std::nullopt}}));
}

TEST(PTXSourcePaths, ADeepHostileChainEndsWithoutPathsInsteadOfHanging) {
    // Each chain record spells the whole path so far: 5,000 levels of 999-byte
    // names would build some 12 GB of path text. The files come back without a path.
    std::vector<Bytes> elements{nameRecord(1, 5000, "Audio Files"), nameRecord(2, 0, "a.wav"), chainSeparator()};
    // A name of 999 bytes and its separator add 1,000 bytes a level. Level n then holds n times
    // 1,000 bytes, and 5,000 levels sum to 1,000 x 5,000 x 5,001 / 2, about 12.5 billion.
    const std::string level(999, 'x');
    // The numbers run from 0 to 4999 without a gap, and the folder's reference 5000 matches the
    // last of them. No broken link can explain the missing path, only the limit on the work.
    for (std::uint32_t id = 0; id < 5000; ++id) elements.push_back(chainRecord(id, level));
    EXPECT_EQ(pathsOf(nameTablePayload(elements)), (std::vector<SourcePath>{{"a.wav", std::nullopt}}));
}

TEST(PTXSourcePaths, ALaterFileOfTheSameNameKeepsItsPath) {
    // Both folders have reference 1 and so lie in /P. The two files refer to records 0 and 1,
    // which makes their paths /P/A/x.wav and /P/B/x.wav.
    const auto payload = nameTablePayload({nameRecord(1, 1, "A"), nameRecord(1, 1, "B"), nameRecord(2, 0, "x.wav"),
                                           nameRecord(2, 1, "x.wav"), chainSeparator(), chainRecord(0, "P")});
    const auto reader = loaded({block(1, 0x103A, payload)});
    // The map has one slot per name, so the file read last wins and /P/A/x.wav is gone. Code that
    // must tell files of one name apart needs the list from rebuildSourcePaths instead.
    EXPECT_EQ(PTXSourceMedia::sourcePathsByName(40, 40 + static_cast<std::int64_t>(payload.size()), reader),
              (std::map<std::string, std::string>{{"x.wav", "/P/B/x.wav"}}));
}

// --- Pool entries --------------------------------------------------------------------

PTXReader poolSession(const std::vector<Descriptor>& descriptors, std::optional<std::uint32_t> count = std::nullopt,
                             std::vector<std::string> names = {}) {
    // Without names, each descriptor gets one made from its index: "0.wav", "1.wav" and so on. A
    // test that wants the name table to disagree with the descriptors has to pass its own list.
    if (names.empty())
        for (std::size_t i = 0; i < descriptors.size(); ++i) names.push_back(std::to_string(i) + ".wav");
    std::vector<Bytes> blocks;
    for (const auto& d : descriptors) blocks.push_back(descriptor(d));
    // The count defaults to the number of descriptors, so a pool agrees with itself unless a test
    // says otherwise. The files lie in "Song" on the volume "Studio", which yields
    // /Volumes/Studio/Song/Audio Files/ before each name.
    return loaded({poolOwner(count.value_or(static_cast<std::uint32_t>(descriptors.size())),
                             filesInFolder(names, "Studio", {"Song"}), blocks)});
}

TEST(PTXAudioPool, EntriesCarryPathIdentityAndLength) {
    Descriptor zeroMaterialUMID{.identity = 0xf863b922e5898000, .umids = {umid(0)}};
    // The second argument sets the second byte of the label: the id below starts with 060e, while
    // the default gives the 060a seen in DescriptorIdentities.
    Descriptor realUMID{.umids = {umid(0x1112131415161718, 0x0E)}};
    auto reader = poolSession({{}, zeroMaterialUMID, realUMID}, std::nullopt, {"a.wav", "b.wav", "c.wav"});
    const auto entries = PTXSourceMedia::readPoolEntriesFromDescriptorOwners(reader);
    ASSERT_EQ(entries.size(), 3u);
    // The id starts with the entry's index in six digits, so two entries with the same identity
    // still get different ids. materialKey leaves the index out and can be compared between
    // entries.
    EXPECT_EQ(entries[0], (PTXAudioPoolEntry{.index = 0,
                                             .name = "a.wav",
                                             .absolutePath = "/Volumes/Studio/Song/Audio Files/a.wav",
                                             .id = "ptx:pool:000000:avid:2a:0102030405060708",
                                             .materialKey = "0102030405060708",
                                             .lengthSamples = 48000,
                                             .format = PTXAudioFileFormat{.sampleRate = 48000, .channels = 2, .bitDepth = 24}}));
    // Pro Tools 2019 writes one UMID with an all-zero material number into every
    // descriptor; the descriptor's own identity tells the files apart.
    EXPECT_EQ(entries[1].id, "ptx:pool:000001:avid:2a:f863b922e5898000");
    EXPECT_EQ(entries[1].materialKey, "f863b922e5898000");
    // A UMID's text is all 32 bytes in hex: 16 of label, 8 of material number and 8 zero bytes.
    // Only the material number, bytes 16 to 23, becomes the material key.
    EXPECT_EQ(entries[2].id, "ptx:pool:000002:umid:060e2b340101010101010f00130000001112131415161718" + std::string(16, '0'));
    EXPECT_EQ(entries[2].materialKey, "1112131415161718");
}

TEST(PTXAudioPool, DescriptorIdentities) {
    // Two kinds of nothing must stay apart. The text "none" is a result: the descriptor was read
    // and holds no usable identity. An absent identity is a refusal, which costs the whole pool
    // its entries.
    struct Case {
        const char* name;
        Descriptor descriptor;
        std::optional<std::string> identity;
        std::optional<std::string> key;
    };
    // The cases fix the order of choice. A UMID with a material number beats the descriptor's own
    // identity, which is set in the umid(5) case too. Next comes that identity, if it is not zero
    // and its kind is 2A or 0, and then "none". With no closing padding a UMID still counts,
    // because exactly 32 bytes are left from its start.
    const Case kCases[] = {
        {"kind 2A", {.identityKind = 0x2A}, "avid:2a:0102030405060708", "0102030405060708"},
        {"kind 0", {.identityKind = 0}, "avid:00:0102030405060708", "0102030405060708"},
        {"zero identity", {.identity = 0}, "none", std::nullopt},
        {"other kind", {.identityKind = 0x2B}, "none", std::nullopt},
        {"zero-material UMID and zero identity", {.identity = 0, .umids = {umid(0)}}, "none", std::nullopt},
        {"UMID too close to the end", {.umids = {umid(5)}, .closingPadding = 0}, "umid:060a2b340101010101010f00130000000000000000000005" + std::string(16, '0'), "0000000000000005"},
        {"two UMIDs", {.umids = {umid(5), umid(6)}}, std::nullopt, std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto reader = poolSession({c.descriptor});
        const auto owner = PTXBlockLocator::readAudioPoolDescriptors(reader);
        ASSERT_TRUE(owner);
        const auto identity = PTXSourceMedia::poolMediaIdentity(owner->descriptors[0], reader);
        ASSERT_EQ(identity.has_value(), c.identity.has_value());
        if (!identity) continue;
        EXPECT_EQ(identity->text, *c.identity);
        EXPECT_EQ(identity->materialKey, c.key);
    }
}

TEST(PTXAudioPool, AUMIDStartingFewerThan32BytesBeforeTheEndIsNoLabel) {
    Descriptor d{.umids = {umid(5)}, .closingPadding = 0};
    auto reader = loaded({poolOwner(1, filesInFolder({"a.wav"}, "Studio", {"Song"}), {descriptor(d)})});
    auto owner = PTXBlockLocator::readAudioPoolDescriptors(reader);
    ASSERT_TRUE(owner);
    // Only this copy of the record's bounds is shortened; the session's bytes stay whole. The
    // search must therefore stop at the record's end and not at the end of the data.
    auto closing = owner->descriptors[0].closingRecord;
    closing.end -= 1;  // the label now starts 31 bytes before the end
    const auto identity = PTXSourceMedia::poolMediaIdentity({owner->descriptors[0].descriptor, closing}, reader);
    ASSERT_TRUE(identity);
    // The cut-off label is passed over, not refused, and the descriptor's own identity takes its
    // place.
    EXPECT_EQ(identity->text, "avid:2a:0102030405060708");
}

TEST(PTXAudioPool, StoredLengths) {
    struct Case {
        const char* name;
        Descriptor descriptor;
        std::optional<std::uint32_t> length;
    };
    // The byte before the length is the file's bit depth, not the field's width:
    // a 16-bit file longer than 2^24 samples fills the fourth byte, and 8- and
    // 32-bit files keep their lengths.
    const Case kCases[] = {
        {"16-bit file", {.lengthSamples = 48000, .widthCode = 16}, 48000},
        {"zero", {.lengthSamples = 0, .widthCode = 16}, std::nullopt},
        {"16-bit file longer than 2^24 samples", {.lengthSamples = 0x01000010, .widthCode = 16}, 0x01000010},
        {"24-bit file", {.lengthSamples = 864000, .widthCode = 24}, 864000},
        {"32-bit file", {.lengthSamples = 480000, .widthCode = 32}, 480000},
        {"8-bit file", {.lengthSamples = 864000, .widthCode = 8}, 864000},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto reader = poolSession({c.descriptor});
        const auto owner = PTXBlockLocator::readAudioPoolDescriptors(reader);
        ASSERT_TRUE(owner);
        // 0x01000010 is 16,777,232, just 16 more than 2^24. A reading that kept three bytes would
        // give 16 here. A stored zero means that no length is known, so it comes back absent.
        EXPECT_EQ(PTXSourceMedia::poolFileLengthSamples(owner->descriptors[0], reader), c.length);
        // The format does not depend on the length: it is complete in the zero case too, and the
        // width code is passed through as the bit depth.
        EXPECT_EQ(PTXSourceMedia::poolFileFormat(owner->descriptors[0], reader),
                  (PTXAudioFileFormat{.sampleRate = 48000, .channels = 2, .bitDepth = c.descriptor.widthCode}));
    }
}

TEST(PTXAudioPool, APoolThatDoesNotMakeEntriesIsEmptyAndSaysWhere) {
    // The name table lists three files for four descriptors.
    auto mismatch = poolSession({{}, {}, {}, {}}, std::nullopt, {"a.wav", "b.wav", "c.wav"});
    const auto owner = PTXBlockLocator::readAudioPoolDescriptors(mismatch);
    ASSERT_TRUE(owner);
    // The descriptors and the name table are each readable alone, so the owner is found. Making
    // entries fails because names and descriptors are paired by position, and three names cannot
    // cover four.
    EXPECT_FALSE(PTXSourceMedia::makeAudioPoolEntries(*owner, mismatch));
    EXPECT_TRUE(PTXSourceMedia::readPoolEntriesFromDescriptorOwners(mismatch).empty());
    // Both calls above ran on this reader, yet it must hold exactly one diagnostic.
    ASSERT_EQ(mismatch.diagnostics().size(), 1u);
    EXPECT_THAT(mismatch.diagnostics()[0].message,
                HasSubstr("at byte " + std::to_string(owner->nameTable.offset) +
                          " of the de-scrambled session: the name table lists 3 files for 4 descriptors"));

    // One ambiguous file makes the whole pool absent.
    auto ambiguous = poolSession({{}, {.umids = {umid(5), umid(6)}}});
    // The first descriptor is sound, but no shortened list comes back: leaving out one entry would
    // hide that the pool was not fully read.
    EXPECT_TRUE(PTXSourceMedia::readPoolEntriesFromDescriptorOwners(ambiguous).empty());
    ASSERT_EQ(ambiguous.diagnostics().size(), 1u);
    EXPECT_THAT(ambiguous.diagnostics()[0].message, HasSubstr("two UMIDs"));
}

TEST(PTXAudioPool, ChoosingEachEntrysFile) {
    const PlatformFileSystem::FileLocation folder{.path = "/media/Audio Files", .isDirectory = true};
    const PTXAudioPoolEntry stored{.name = "a.wav", .absolutePath = "/Volumes/Studio/a.wav"};
    // The lambda keeps its own copy of the accepted path, because the returned test outlives this
    // call's parameter; a reference would dangle.
    const auto accepting = [](std::string accepted) {
        return PTXFileTest([accepted](const PlatformFileSystem::FileLocation& l) { return l.path == accepted; });
    };
    // The stored path is tried first. When the test turns it down, as in the next call, the
    // entry's name is looked for in the chosen folder.
    EXPECT_EQ(stored.resolveURL(folder, accepting("/Volumes/Studio/a.wav")).path, "/Volumes/Studio/a.wav");
    EXPECT_EQ(stored.resolveURL(folder, accepting("/media/Audio Files/a.wav")).path, "/media/Audio Files/a.wav");
    EXPECT_EQ(stored.resolveURL(folder, accepting("")).path, "/Volumes/Studio/a.wav");
    const PTXAudioPoolEntry unstored{.name = "b.wav"};
    EXPECT_EQ(unstored.resolveURL(folder, accepting("")).path, "/media/Audio Files/b.wav");

    // Names are compared with case: "take1.wav" is a different name from "Take1.wav", so it is
    // unique and keeps its file. The two equal names drop out, since the name alone cannot say
    // which entry is meant.
    const std::vector<PTXAudioPoolEntry> entries{{.index = 0, .name = "Take1.wav"},
                                                 {.index = 1, .name = "Take1.wav"},
                                                 {.index = 2, .name = "take1.wav", .absolutePath = "d:\\x\\take1.wav"}};
    EXPECT_EQ(PTXSourceMedia::resolveUniquePoolEntryURLs(entries, folder, accepting("")),
              (std::map<std::string, std::string>{{"take1.wav", "d:\\x\\take1.wav"}}));
    // Grouping loses nothing: both "Take1.wav" entries are there, in pool order, for a caller that
    // has to choose between them.
    const auto groups = PTXSourceMedia::groupPoolEntriesByName(entries);
    ASSERT_EQ(groups.at("Take1.wav").size(), 2u);
    EXPECT_EQ(groups.at("Take1.wav")[1].index, 1);
}

}  // namespace
