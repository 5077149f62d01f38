// What ends a Pro Tools import and what only skips one element.
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXRead/PTXMixerReader.h"
#include "VantrelPTXRead/PTXRoutingReader.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using PTXTestSessions::realSession;
using testing::HasSubstr;

// Imports real sessions that were altered on purpose and checks how far the harm spreads. A
// session is descrambled, one byte of a block found through the reader's own index is overwritten
// or the end is cut off, and the result goes to a temporary file that is passed to convert. Where
// the import survives, its result is held against that of the intact session, so a difference
// comes from the one edited byte. The temporary file has to stay in scope until convert has
// returned.
struct TemporaryFile {
    fs::path path;
    explicit TemporaryFile(const std::vector<std::byte>& bytes) {
        // The counter separates files within one process, the process id those of test processes
        // running at the same time.
        path = fs::temp_directory_path() / ("ptx-import-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++) + ".ptx");
        // The stream is a temporary that ends with this statement, so the bytes are flushed and
        // the file closed before a test opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Runs also when an ASSERT returns early or convert throws.
    ~TemporaryFile() { fs::remove(path); }
    static int& counter() {
        static int n = 0;
        return n;
    }
};

// The session's bytes stored unscrambled (key 0), so that offsets of the
// de-scrambled session can be edited directly.
std::vector<std::byte> plainSession(const std::string& name) {
    auto bytes = PTXReader::descramble(PTXTestSessions::readFile(realSession(name)));
    // Has to come after the descrambling. With zero here the reader takes the bytes as they stand,
    // so an offset found in them is also the offset in the written file.
    bytes[19] = std::byte{0};
    return bytes;
}

// Indexes the bytes with a throwaway reader and returns the offset of the one block of this type,
// or -1 when there is no unique one. Callers assert a positive result before they use it as an
// index.
std::int64_t offsetOf(const std::vector<std::byte>& bytes, std::uint16_t contentType) {
    PTXReader reader("plain.ptx");
    reader.loadBytes(bytes);
    const auto entry = PTXStructureIndex::uniqueEntry(reader.structureIndex()->entries, contentType);
    return entry ? entry->offset : -1;
}

TEST(PTXToQRBFaults, ADamagedClipGainTableCostsOnlyTheClipGain) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto bytes = plainSession("Musc156__Vocal Comping Session.Edited.ptx");
    const std::int64_t table = offsetOf(bytes, PTXContentType::clipGainTable);
    ASSERT_GT(table, 0);
    // The block's content starts 9 bytes after its offset, and the first row 4 bytes into the
    // content.
    bytes[static_cast<std::size_t>(table + 9 + 4)] = std::byte{0x77};  // the first row's marker
    const TemporaryFile file(bytes);

    const auto conversion = PTXToQRBAdapter::convert({.sessionURL = file.path});
    const auto intact = PTXToQRBAdapter::convert({.sessionURL = realSession("Musc156__Vocal Comping Session.Edited.ptx")});
    // The loop below reads both sessions with one index, so it must not run on lists of different
    // length.
    ASSERT_EQ(conversion.session.tracks.size(), intact.session.tracks.size());
    std::size_t clips = 0, intactClips = 0, gained = 0;
    for (std::size_t i = 0; i < conversion.session.tracks.size(); ++i) {
        clips += conversion.session.tracks[i].clips.size();
        intactClips += intact.session.tracks[i].clips.size();
        // Adds one for each clip with a gain other than zero; a clip without a gain counts as
        // zero.
        for (const auto& clip : conversion.session.tracks[i].clips) gained += clip.gainDB.value_or(0) != 0;
    }
    EXPECT_EQ(clips, intactClips);
    EXPECT_EQ(gained, 0u);
    const auto finding = std::find_if(conversion.report.begin(), conversion.report.end(),
                                      [](const auto& e) { return e.category == "damaged block"; });
    ASSERT_NE(finding, conversion.report.end());
    EXPECT_THAT(finding->message, HasSubstr("Invalid PTX clip-gain table: missing row marker at index 0."));
    // The finding names the start of the table's block, not the overwritten byte 13 bytes further
    // on.
    EXPECT_EQ(finding->byteOffset, table);
}

TEST(PTXToQRBFaults, OnlyAClipWithBoundClipGainCarriesIt) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto conversion = PTXToQRBAdapter::convert({.sessionURL = realSession("Musc156__Vocal Comping Session.Edited.ptx")});
    std::vector<std::string> gained;
    for (const auto& track : conversion.session.tracks)
        for (const auto& clip : track.clips)
            if (clip.gainDB.value_or(0) != 0 || clip.gainBreakpoints) gained.push_back(clip.name.value_or("") + " " + std::to_string(*clip.gainDB));
    // One entry proves both halves: the bound clip has its gain, and no other clip got one.
    // std::to_string writes six decimals, hence -9.400000.
    EXPECT_EQ(gained, std::vector<std::string>{"Meg Solo Take 8-03 -9.400000"});
}

// A track colour the reader cannot find costs that track its colour, and the
// report names the track and its row; the other tracks keep their colours.
TEST(PTXToQRBFaults, AColourThatCannotBeReadIsReportedNamingTheTrack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::string name = "Musc156__Vocal Comping Session.Edited.ptx";
    auto bytes = plainSession(name);
    // Stays -1 if no track has the wanted name, which the assertion after the block catches before
    // anything is converted.
    std::int64_t row = -1;
    {
        PTXReader reader("plain.ptx");
        reader.loadBytes(bytes);
        const auto contexts = PTXRoutingReader::buildRoutingContexts(reader);
        ASSERT_TRUE(contexts);
        for (const auto& track : contexts->plain.trackRefs) {
            if (PTXMixerReader::trackNameAt(reader, contexts->plain.trackNamesByIdentity, track.start, track.end) != "Megan Solo")
                continue;
            // From the start of the track's content back over the 9 header bytes to the block's
            // own offset, which is what the report gives.
            row = track.start - 9;
            // Searches inside this track's range only, so the edit cannot hit the record of
            // another track.
            const auto records = reader.childBlocks(PTXContentType::trackDisplayTimebase, std::pair{track.start, track.end});
            ASSERT_FALSE(records.empty());
            // Offset 7 lies within the 9 header bytes: the record loses its type while its content
            // stays whole.
            bytes[static_cast<std::size_t>(records.front().offset + 7)] = std::byte{0x7F};  // no longer a 0x2015 record
        }
    }
    ASSERT_GT(row, 0);
    const TemporaryFile file(bytes);

    const auto conversion = PTXToQRBAdapter::convert({.sessionURL = file.path});
    const auto intact = PTXToQRBAdapter::convert({.sessionURL = realSession(name)});
    ASSERT_EQ(conversion.session.tracks.size(), intact.session.tracks.size());
    for (std::size_t i = 0; i < conversion.session.tracks.size(); ++i) {
        const auto& track = conversion.session.tracks[i];
        SCOPED_TRACE(track.name);
        if (track.name == "Megan Solo") {
            // Without a colour in the intact session the next check would pass for the wrong
            // reason.
            EXPECT_TRUE(intact.session.tracks[i].color.has_value());
            EXPECT_FALSE(track.color.has_value());
        } else {
            EXPECT_EQ(track.color, intact.session.tracks[i].color);
        }
    }
    const auto finding = std::find_if(conversion.report.begin(), conversion.report.end(),
                                      [](const auto& e) { return e.category == "track colour"; });
    ASSERT_NE(finding, conversion.report.end());
    // The report points at the track's row, not at the record that was edited.
    EXPECT_EQ(finding->byteOffset, row);
    EXPECT_THAT(finding->message, HasSubstr("\"Megan Solo\""));
    EXPECT_THAT(finding->message, HasSubstr("converted without its colour"));
    EXPECT_EQ(std::count_if(intact.report.begin(), intact.report.end(), [](const auto& e) { return e.category == "track colour"; }), 0);
}

TEST(PTXToQRBFaults, FilesThatAreNoSessionEndTheImport) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto bytes = plainSession("escuela__asas.ptx");
    // Three bytes less at the end are enough to break the root structure, and here nothing is
    // skipped: the fault leaves convert.
    bytes.resize(bytes.size() - 3);
    const TemporaryFile cut(bytes);
    try {
        PTXToQRBAdapter::convert({.sessionURL = cut.path});
        FAIL() << "no error";
    } catch (const PTXStructureIndex::Fault& fault) {
        EXPECT_THAT(fault.what(), HasSubstr("Invalid PTX root structure at byte"));
    }
    EXPECT_THROW(PTXToQRBAdapter::convert({.sessionURL = "/nowhere/none.ptx"}), VantrelError);
}

}  // namespace
