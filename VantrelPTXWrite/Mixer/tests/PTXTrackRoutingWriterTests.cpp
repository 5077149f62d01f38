/*
 * Checks that routing, input, solo, active and static mixer values written into a track container
 * can be found again through the reader's own layouts. Most tests cut a track row out of a saved
 * session, let a writer change a copy of it, then decode the copy and compare bytes at offsets
 * relative to the decoded blocks. A writer may lengthen or shorten the container, so offsets have
 * to be decoded again after a write, and the size fields must follow the change. States that
 * cannot be carried are expected as notes, while a container that lacks a needed owner or field is
 * expected to raise a layout failure.
 */
#include "VantrelPTXWrite/Mixer/PTXTrackRoutingWriter.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXRead/Format/PTXTrackMixerLayout.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Mixer/PTXInputAssignment.h"
#include "VantrelPTXWrite/Mixer/PTXTrackStateBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using Bytes = std::vector<std::byte>;
namespace Layout = PTXTrackMixerLayout;

// Assembles a little-endian value from the highest byte down, so 22, 0, 0, 0 reads as 22. The
// result is widened to a signed 64-bit number so that callers can add it to offsets and compare it
// with sizes without wrapping. There is no bounds check: at + 3 must lie inside the buffer.
std::int64_t u32At(const Bytes& b, std::int64_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | std::to_integer<std::uint8_t>(b[static_cast<std::size_t>(at + i)]);
    return v;
}
// Reinterprets the same four bytes as two's complement: BF FF FF FF reads as 4294967231 unsigned
// and becomes -65 here.
std::int32_t i32At(const Bytes& b, std::int64_t at) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(u32At(b, at))); }
int byteAt(const Bytes& b, std::int64_t at) { return std::to_integer<int>(b[static_cast<std::size_t>(at)]); }
// Reads a four-byte length and then that many bytes, with no terminator. The length is trusted as
// stored, so a wrong offset can send the loop past the buffer.
std::string textAt(const Bytes& b, std::int64_t at) {
    const auto n = u32At(b, at);
    std::string s;
    for (std::int64_t i = 0; i < n; ++i) s.push_back(static_cast<char>(byteAt(b, at + 4 + i)));
    return s;
}
// Takes ints so that hex values and character literals can stand in one list; each is narrowed to
// a byte, so values should stay within 0 to 255.
Bytes bytesOf(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<std::byte>(v));
    return out;
}

// The first track row of the given content type a saved session holds: the
// container Pro Tools wrote for it.
Bytes firstRow(const std::string& file, std::uint16_t type) {
    const auto session = PTXWriteFixtures::descrambled(PTXWriteFixtures::session(file));
    const auto index = PTXStructureIndex::build(session, PTXStructureIndex::rootOffset);
    const auto registry = PTXStructureIndex::uniqueEntry(index.entries, 0x2624);
    // An empty result stands for both a registry that is not unique or absent and a type that is
    // not found. Callers assert on it before they decode anything.
    if (!registry) return {};
    // Candidates are tried at each byte position, not by hopping from entry to entry, and the
    // bound leaves room for a nine-byte header: the marker, two bytes, a four-byte size and a
    // two-byte type.
    for (auto p = registry->offset + 13; p + 9 < registry->end; ++p) {
        const auto entry = PTXStructureIndex::Entry::read(session, p, registry->end);
        // The copy starts at the row's own header, so offset 0 of a container is the row's marker
        // and decoded offsets are relative to the row, not to the session.
        if (entry && entry->contentType == type) return {session.begin() + p, session.begin() + entry->end};
    }
    return {};
}

// Real containers of the versions the fixtures hold: 2019.6, 2020.9, 2021.6, 2024.10.
struct RealRow {
    const char* file;
    // Also decides the kind the tests give the row: 0x261e becomes "aux", the other type in the
    // table "audio".
    std::uint16_t type;
};
// The first entry doubles as the donor for the tests that need only one container, so changing the
// order changes what those tests run on.
constexpr RealRow kRealRows[] = {
    {"reip-project-Microphone-Array__Reip Test.bak.000.ptx", 0x261c},
    {"evanheismusic-foolmepublicdomain__Fool Me - Public Domain Release.ptx", 0x261c},
    {"evanheismusic-foolmepublicdomain__Fool Me - Public Domain Release.ptx", 0x261e},
    {"Prisoner6278-Audio-edit-1__GAM 250 Final Project.ptx", 0x261c},
    {"abplayzGH-music__Stayin' Alive.ptx", 0x261c},
    {"Musc156__Vocal Comping Session.Edited.ptx", 0x261c},
};

// The two identities have no byte in common, so an identity taken from the wrong bus cannot pass a
// comparison.
const Bytes kMixIdentity = bytesOf({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
const Bytes kVoxIdentity = bytesOf({0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8});

// The catalog knows just these two buses. A name such as "In 3-4", "Missing Bus" or "Nowhere" is
// therefore one that the lookup cannot resolve.
PTXLayoutPlan planWithBuses() {
    PTXLayoutPlan plan;
    plan.routingCatalog["Mix Bus"] = {.name = "Mix Bus", .busOrdinal = 3, .rowKind = 2, .identity = kMixIdentity};
    plan.routingCatalog["Vox Bus"] = {.name = "Vox Bus", .busOrdinal = 5, .rowKind = 1, .identity = kVoxIdentity};
    return plan;
}

// Sets only name, kind and format; the other states stay at their defaults until a test asks for
// them. The name matters, because the refusal tests look for 'Lead' in the failure text.
PTXLayoutPlan::TrackRow stereoRow(const std::string& kind) {
    PTXLayoutPlan::TrackRow row;
    row.name = "Lead";
    row.kind = kind;
    row.format = "stereo";
    return row;
}

// Uses EXPECT because a fatal assertion cannot be used in a function that returns a value. If the
// owner is missing, the failure is recorded and the test runs on with base 0, so later mismatches
// in that test are only consequences.
std::int64_t staticBlockOf(const Bytes& container) {
    const auto owner = Layout::mixerOwner(container);
    EXPECT_TRUE(owner);
    return owner ? owner->mixerState.payloadStart : 0;
}

// Every state a track can carry, written into real containers and found again
// by the layouts our reader uses; the row and the mixer owner still close
// where their sizes say.
TEST(PTXTrackRoutingWriterRealContainers, EveryStateLandsWhereTheLayoutsFindIt) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto plan = planWithBuses();
    for (const auto& real : kRealRows) {
        SCOPED_TRACE(std::string(real.file) + (real.type == 0x261e ? " (aux)" : " (audio)"));
        auto container = firstRow(real.file, real.type);
        ASSERT_FALSE(container.empty());
        auto row = stereoRow(real.type == 0x261e ? "aux" : "audio");
        // Output and input name different buses, so that swapping the two in the writer would
        // show.
        row.output = "Mix Bus";
        row.input = "Vox Bus";
        row.solo = row.soloSafe = row.initiallyMuted = true;
        row.active = false;
        // Volume, left pan and right pan get three different values, two of them negative, so that
        // a mixed-up field or a lost sign is caught.
        row.initialVolume = -65;
        row.staticPan = -30;
        row.staticRightPan = 45;
        std::vector<std::string> notes;
        PTXTrackRoutingWriter::write(container, row, plan, notes);
        // No note may appear, since an audio or aux row can hold each of the states asked for
        // above.
        EXPECT_TRUE(notes.empty());

        ASSERT_TRUE(Layout::rowHeader(container));
        // The size at offset 3 counts what follows the first seven bytes. A container of 11 bytes
        // stores 4, and 4 + 7 gives 11 again. An insertion that forgot to update the size would
        // fail here.
        EXPECT_EQ(u32At(container, 3) + 7, static_cast<std::int64_t>(container.size()));
        const auto routes = Layout::mainRoutes(container);
        ASSERT_TRUE(routes);
        ASSERT_EQ(routes->routes.size(), 1u);
        const auto P = routes->routes[0].block.payloadStart;
        // Only the low 16 bits are compared; they must hold the bus ordinal 3 from the plan. The
        // upper half of the word is left unchecked.
        EXPECT_EQ(u32At(container, P) & 0xFFFF, 3);
        EXPECT_EQ(textAt(container, P + 36), "Mix Bus");
        EXPECT_EQ(Bytes(container.begin() + P + 12, container.begin() + P + 20), kMixIdentity);
        // Saved containers carry no routing injection table, so none is made.
        EXPECT_TRUE(Layout::objectIDs(container));

        const auto input = Layout::inputField(container);
        ASSERT_TRUE(input);
        EXPECT_EQ(input->name, "Vox Bus");
        // M is the first byte after the name: 13 bytes stand before the name and "Vox Bus" takes
        // 7. The identity begins 8 bytes further on.
        const auto M = input->fieldRange.first + 13 + 7;
        EXPECT_EQ(Bytes(container.begin() + M + 8, container.begin() + M + 16), kVoxIdentity);

        const auto solo = Layout::soloOwner(container);
        const auto safe = Layout::soloSafeState(container);
        const auto active = Layout::activeState(container);
        // The three results are optional and are dereferenced below, so this has to stop the test
        // if one is missing.
        ASSERT_TRUE(solo && safe && active);
        EXPECT_EQ(byteAt(container, solo->soloByteOffset), 1);
        EXPECT_EQ(byteAt(container, safe->soloSafeByteOffset), 1);
        EXPECT_EQ(byteAt(container, active->activeByteOffset), 0);
        // The route's active byte is optional on its own, apart from the track's. An inactive
        // track must clear both.
        ASSERT_TRUE(active->routeActiveByteOffset);
        EXPECT_EQ(byteAt(container, *active->routeActiveByteOffset), 0);

        // Decoded from the written container, not from the saved one, because the names written
        // before may have moved the block.
        const auto B = staticBlockOf(container);
        // The block holds each value twice, 86 bytes apart: 10 and 96, 14 and 100, 22 and 108, 50
        // and 136. Both copies have to be written, or a reader of the other copy would see the old
        // value.
        for (const auto o : {10, 96}) EXPECT_EQ(i32At(container, B + o), -65) << o;
        for (const auto o : {14, 100}) EXPECT_EQ(byteAt(container, B + o), 1) << o;
        for (const auto o : {22, 108}) EXPECT_EQ(i32At(container, B + o), -30) << o;
        for (const auto o : {50, 136}) EXPECT_EQ(i32At(container, B + o), 45) << o;
    }
}

// A track left at the defaults changes none of the state bytes of a real
// container saved in that state, and the injection table is rebuilt to the
// bytes Pro Tools wrote.
TEST(PTXTrackRoutingWriterRealContainers, DefaultsKeepWhatProToolsSaved) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const auto& real : kRealRows) {
        SCOPED_TRACE(real.file);
        const auto saved = firstRow(real.file, real.type);
        ASSERT_FALSE(saved.empty());
        auto container = saved;
        auto row = stereoRow(real.type == 0x261e ? "aux" : "audio");
        const auto input = Layout::inputField(saved);
        ASSERT_TRUE(input);
        if (!input->name.empty()) row.input = input->name;
        PTXRoutingWriter::writeSoloAndActiveOwners(container, row);
        // A row saved muted is not in the default state, so it is left out of the comparison. The
        // byte is read from the saved container, which the writer has not touched.
        if (byteAt(saved, staticBlockOf(saved) + 14) == 1) continue;  // saved muted
        EXPECT_EQ(container, saved);
    }
}

// Spells out the field: 13 bytes up to the name, with the name's length at offset 9, then the
// name, then 23 bytes. In those 23 bytes the 0x2A marker is at offset 4, the identity at 8 to 15,
// and a 2 at offset 17.
TEST(PTXInputAssignment, TheFieldNamesTheSourceAndABusCarriesItsIdentity) {
    EXPECT_EQ(PTXRoutingWriter::makeInputField("Bus 1-2", kMixIdentity),
              bytesOf({0, 0, 0, 0, 8, 0, 0, 0, 0, 7, 0, 0, 0, 'B', 'u', 's', ' ', '1', '-', '2', 0, 0, 0, 0, 0x2A, 0, 0, 0,
                       0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0, 2, 0, 0, 0, 0, 0}));
    // Without an identity the 23 bytes after the name are all zero, so the marker and the later 2
    // disappear along with the identity.
    const auto hardware = PTXRoutingWriter::makeInputField("A 1", std::nullopt);
    EXPECT_EQ(hardware.size(), 13u + 3u + 23u);
    EXPECT_EQ(Bytes(hardware.begin() + 16, hardware.end()), Bytes(23));
    // Counted in UTF-8 bytes, not characters.
    EXPECT_EQ(PTXRoutingWriter::makeInputField("Vórtice", std::nullopt)[9], std::byte{8});
}

TEST(PTXInputAssignment, RealContainerTakesEveryKindOfInput) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto plan = planWithBuses();
    const auto saved = firstRow(kRealRows[0].file, kRealRows[0].type);
    ASSERT_FALSE(saved.empty());
    // An input can be absent or present but empty; both must read back as an empty name without an
    // identity marker.
    struct Case {
        const char* what;
        std::optional<std::string> input;
        std::string readName;
        bool identity;
    };
    const Case cases[] = {
        {"a bus of the session", "Vox Bus", "Vox Bus", true},
        {"a hardware input, by name", "In 3-4", "In 3-4", false},
        {"no input: the donor's input does not stay", std::nullopt, "", false},
        {"an empty name", "", "", false},
        {"a long name", std::string(300, 'x'), std::string(300, 'x'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto container = saved;
        auto row = stereoRow("audio");
        row.input = c.input;
        PTXRoutingWriter::writeInputAssignment(container, row, plan);
        const auto field = Layout::inputField(container);
        ASSERT_TRUE(field);
        EXPECT_EQ(field->name, c.readName);
        // Uses the expected name's length, so M is right only because the name was checked just
        // before. At M + 4 the marker tells a bus with an identity (0x2A) from a plain name (0).
        const auto M = field->fieldRange.first + 13 + static_cast<std::int64_t>(c.readName.size());
        EXPECT_EQ(byteAt(container, M + 4), c.identity ? 0x2A : 0);
        EXPECT_EQ(u32At(container, 3) + 7, static_cast<std::int64_t>(container.size()));
        const auto owner = Layout::mixerOwner(container);
        ASSERT_TRUE(owner && owner->mixerOwnerBlock);
        // The field's start cancels out on both sides. What remains is that the owner block's end
        // must move by exactly the bytes the container gained or lost, so the inner size has to be
        // updated along with the row's.
        EXPECT_EQ(Layout::mixerOwner(saved)->mixerOwnerBlock->end - field->fieldRange.first,
                  owner->mixerOwnerBlock->end - field->fieldRange.first - (static_cast<std::int64_t>(container.size()) - static_cast<std::int64_t>(saved.size())));
        // The ten object IDs in front of the field are untouched.
        const auto ids = Layout::objectIDs(container);
        ASSERT_TRUE(ids);
        // The same range is read from both containers, so the IDs must neither change nor move.
        EXPECT_EQ(Bytes(container.begin() + ids->idRange.first, container.begin() + ids->idRange.second),
                  Bytes(saved.begin() + ids->idRange.first, saved.begin() + ids->idRange.second));
    }
}

// The Instrument container of Project one names its own input, the bus "Inst 1"
// of that session: written for another track it takes the track's input (a bus
// of the written session with that bus's identity) or none, and never keeps the
// donor's identity, which the written session does not hold.
TEST(PTXInputAssignment, AnInstrumentContainerTakesTheTracksInputNotTheDonors) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto plan = planWithBuses();
    const auto saved = firstRow("Musc156__Project one.ptx", 0x2621);
    ASSERT_FALSE(saved.empty());
    const auto donorField = Layout::inputField(saved);
    ASSERT_TRUE(donorField);
    // Guards the premise: if the donor did not carry an input of its own, the checks for leftovers
    // below would prove nothing.
    ASSERT_EQ(donorField->name, "Inst 1");
    // Counts from the name's length field, not from the start of the field, because this
    // container's field has an extra byte at its head and the fixed distance of 13 would be off.
    const auto identityAt = [](const Bytes& c, const PTXTrackMixerLayout::InputField& f) {
        const auto at = f.nameLengthOffset + 4 + static_cast<std::int64_t>(f.name.size()) + 8;
        return Bytes(c.begin() + at, c.begin() + at + 8);
    };
    const auto donorIdentity = identityAt(saved, *donorField);
    struct Case {
        const char* what;
        std::optional<std::string> input;
        std::string readName;
        // An absent identity means that the marker byte four past the name must be 0.
        std::optional<Bytes> identity;
    };
    const Case cases[] = {
        {"a bus of the session", "Vox Bus", "Vox Bus", kVoxIdentity},
        {"no input", std::nullopt, "", std::nullopt},
        {"a hardware input, by name", "In 3-4", "In 3-4", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto container = saved;
        auto row = stereoRow("Instrument");
        row.input = c.input;
        PTXRoutingWriter::writeInputAssignment(container, row, plan);
        const auto field = Layout::inputField(container);
        ASSERT_TRUE(field);
        EXPECT_EQ(field->name, c.readName);
        if (c.identity) {
            EXPECT_EQ(identityAt(container, *field), *c.identity);
        } else {
            EXPECT_EQ(byteAt(container, field->nameLengthOffset + 4 + static_cast<std::int64_t>(c.readName.size()) + 4), 0);
        }
        // Searches the whole container, so a copy of the donor's identity outside the input field
        // would be found too.
        EXPECT_EQ(std::search(container.begin(), container.end(), donorIdentity.begin(), donorIdentity.end()), container.end())
            << "the donor's bus identity stayed";
        // The field keeps its one-byte head; the row's size follows the change.
        EXPECT_EQ(field->fieldRange.first, donorField->fieldRange.first);
        // Writing may replace what follows the head, but neither the field's start nor the place
        // of its length may shift.
        EXPECT_EQ(field->nameLengthOffset, donorField->nameLengthOffset);
        EXPECT_EQ(u32At(container, 3) + 7, static_cast<std::int64_t>(container.size()));
        // What follows the field is the donor's.
        EXPECT_EQ(Bytes(container.begin() + field->fieldRange.second, container.end()),
                  Bytes(saved.begin() + donorField->fieldRange.second, saved.end()));
    }
}

// An Instrument row keeps the identity block, and the solo byte behind its
// 0x2619 record, at the start of its own payload: the solo is written there (it
// was a note, "has no such state"); its solo safe state has no known place.
TEST(PTXTrackRoutingWriterRealContainers, AnInstrumentTrackTakesItsSolo) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto saved = firstRow("Musc156__Project one.ptx", 0x2621);
    ASSERT_FALSE(saved.empty());
    // Without this premise the solo owner could be found through the mixer owner block, and the
    // path for Instrument rows would not be exercised.
    ASSERT_FALSE(Layout::mixerOwner(saved)->mixerOwnerBlock) << "the case is not shown: the row has a mixer owner block";
    // Both values are tried on the same donor, so a byte that merely kept its saved value would
    // fail one of the two rounds.
    for (const bool solo : {true, false}) {
        SCOPED_TRACE(solo ? "soloed" : "not soloed");
        auto container = saved;
        auto row = stereoRow("Instrument");
        row.solo = solo;
        row.soloSafe = true;
        std::vector<std::string> notes;
        PTXTrackRoutingWriter::write(container, row, planWithBuses(), notes);
        const auto owner = Layout::soloOwner(container);
        ASSERT_TRUE(owner);
        EXPECT_EQ(owner->mixerOwnerBlock.offset, 0) << "the row is the owner";
        EXPECT_EQ(byteAt(container, owner->soloByteOffset), solo ? 1 : 0);
        // Exactly one note is expected, for solo safe. Solo itself must not be noted, since it is
        // written. The count is asserted before the note is indexed.
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_NE(notes[0].find("its solo safe state is not written: an Instrument track has no such state here"),
                  std::string::npos)
            << notes[0];
    }
}

TEST(PTXInputAssignment, RefusalsLeaveTheContainerAsItWas) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto saved = firstRow(kRealRows[0].file, kRealRows[0].type);
    ASSERT_FALSE(saved.empty());
    struct Case {
        const char* what;
        Bytes container;
        std::string input;
        // Length the "Mix Bus" identity is resized to; 8 leaves it as it is.
        std::size_t identityLength;
        const char* detail;
    };
    // A short identity and a missing field give the same message. The 4097-byte name is refused,
    // whereas 300 bytes are accepted in the earlier test; the limit between them is not pinned
    // down here.
    const Case cases[] = {
        {"a bus identity of 6 bytes", saved, "Mix Bus", 6, "input assignment field is missing"},
        {"a container without an input field", bytesOf({0x5A, 3, 0, 4, 0, 0, 0, 0x1c, 0x26, 0, 0}), "Mix Bus", 8,
         "input assignment field is missing"},
        {"a name our reader would not read back", saved, std::string(4097, 'n'), 8, "input assignment name is too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so that a shortened identity does not carry over into the
        // next.
        auto plan = planWithBuses();
        plan.routingCatalog["Mix Bus"].identity.resize(c.identityLength);
        auto container = c.container;
        auto row = stereoRow("audio");
        row.input = c.input;
        try {
            PTXRoutingWriter::writeInputAssignment(container, row, plan);
            ADD_FAILURE() << "accepted";
        } catch (const BuildFailure& fault) {
            // A failure with another code is thrown on and fails the test, so it cannot pass just
            // because its text happens to match.
            if (fault.code != BuildFailure::Code::layout) throw;
            EXPECT_NE(std::string(fault.what()).find(c.detail), std::string::npos) << fault.what();
            EXPECT_NE(std::string(fault.what()).find("'Lead'"), std::string::npos) << fault.what();
        }
        // Holds after a refusal: the container is byte for byte what it was, so a refused input
        // leaves no half-written field or stale size behind.
        EXPECT_EQ(container, c.container);
    }
}

TEST(PTXTrackStateBytes, StaticValuesAreClampedToTheirFields) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto saved = firstRow(kRealRows[0].file, kRealRows[0].type);
    ASSERT_FALSE(saved.empty());
    // One offset serves all the cases, because static values overwrite fields of fixed width and
    // the size is checked to stay the same.
    const auto B = staticBlockOf(saved);
    struct Case {
        const char* what;
        std::string format;
        // Wider than the stored 32 bits so that out-of-range requests can be expressed at all.
        std::optional<std::int64_t> volume, pan, right;
        std::int32_t volumeRead, panRead, rightRead;
    };
    // 5,000,000,000 must become 2147483647; simply dropping the high bits would give 705032704.
    // Pans of -250 and 250 stop at -100 and 100. Values not asked for read back as volume 0, left
    // pan -100 and right pan 100, and a mono track's right pan reads 100 although 40 was asked.
    const Case cases[] = {
        {"volume beyond 32 bits", "stereo", 5'000'000'000, std::nullopt, std::nullopt, 2147483647, -100, 100},
        {"minus infinity", "stereo", -1440, std::nullopt, std::nullopt, -1440, -100, 100},
        {"pans beyond their range", "stereo", std::nullopt, -250, 250, 0, -100, 100},
        {"pans inside", "stereo", std::nullopt, 12, -7, 0, 12, -7},
        {"a mono track has no right pan", "mono", std::nullopt, 40, 40, 0, 40, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto container = saved;
        auto row = stereoRow("audio");
        row.format = c.format;
        row.initialVolume = c.volume;
        row.staticPan = c.pan;
        row.staticRightPan = c.right;
        PTXRoutingWriter::writeStaticMixerValues(container, row);
        EXPECT_EQ(container.size(), saved.size());
        for (const auto o : {10, 96}) EXPECT_EQ(i32At(container, B + o), c.volumeRead);
        for (const auto o : {22, 108}) EXPECT_EQ(i32At(container, B + o), c.panRead);
        for (const auto o : {50, 136}) EXPECT_EQ(i32At(container, B + o), c.rightRead);
    }
}

TEST(PTXTrackStateBytes, StateOwnersAFailureNamesAndTheKindsLeftAlone) {
    // No static value asked: nothing is decoded, so no container is needed.
    auto bare = bytesOf({0x5A, 3, 0, 22, 0, 0, 0, 0x1c, 0x26});
    // Fills up with zeros to 29 bytes, which is the declared 22 plus 7. The row closes where its
    // size says but holds no blocks, so the failures below come from missing owners and not from a
    // broken header.
    bare.resize(29);
    const auto before = bare;
    EXPECT_NO_THROW(PTXRoutingWriter::writeStaticMixerValues(bare, stereoRow("audio")));
    // Solo and inactive are requested on purpose: for these two kinds the call must neither throw
    // nor write, and the comparison with the copy taken before confirms it.
    for (const char* kind : {"folder", "video"}) {
        auto row = stereoRow(kind);
        row.solo = true;
        row.active = false;
        EXPECT_NO_THROW(PTXRoutingWriter::writeSoloAndActiveOwners(bare, row)) << kind;
    }
    // With the same audio kind, a buffer of 17 bytes is passed over silently, while the 29-byte
    // row below raises a failure.
    auto shortBuffer = Bytes(17, std::byte{0x5A});
    EXPECT_NO_THROW(PTXRoutingWriter::writeSoloAndActiveOwners(shortBuffer, stereoRow("audio")));
    EXPECT_EQ(shortBuffer, Bytes(17, std::byte{0x5A}));
    EXPECT_EQ(bare, before);

    struct Case {
        const char* kind;
        // Chooses the writer under test: true sets a volume and calls the static value writer,
        // false calls the solo and active writer.
        bool staticValue;
        const char* detail;
    };
    // The kind decides which missing owner is reported. The rows ask for no special state, so the
    // owners are required even when a track is left at its defaults.
    const Case cases[] = {
        {"audio", false, "declared solo-safe owner is missing"},
        {"aux", false, "declared solo-safe owner is missing"},
        {"Instrument", false, "static solo owner is missing"},
        {"MIDI", false, "MIDI active owner is missing"},
        {"audio", true, "static mixer main path is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.detail);
        auto container = bare;
        auto row = stereoRow(c.kind);
        try {
            if (c.staticValue) {
                row.initialVolume = -10;
                PTXRoutingWriter::writeStaticMixerValues(container, row);
            } else {
                PTXRoutingWriter::writeSoloAndActiveOwners(container, row);
            }
            ADD_FAILURE() << "accepted";
        } catch (const BuildFailure& fault) {
            if (fault.code != BuildFailure::Code::layout) throw;
            EXPECT_NE(std::string(fault.what()).find(c.detail), std::string::npos) << fault.what();
        }
    }
}

// What the routing cannot carry reaches the notes, one per output or input.
TEST(PTXTrackRoutingWriter, OutputsAndInputsItCannotCarryAreNoted) {
    const auto plan = planWithBuses();
    struct Case {
        const char* what;
        PTXLayoutPlan::TrackRow row;
        // The expected notes in order; the number of notes must match as well.
        std::vector<std::string> mentions;
    };
    auto midi = stereoRow("MIDI");
    // The three states of the MIDI row must be noted in the order output, input, solo.
    midi.output = "Synth";
    midi.input = "Keys";
    midi.solo = true;
    auto folder = stereoRow("folder");
    folder.additionalOutputs = {"Mix Bus"};
    // No mention is expected for this one, so a note about a folder's solo would fail the count.
    folder.solo = true;  // the folder writer's
    folder.active = false;
    auto video = stereoRow("video");
    video.soloSafe = true;
    const Case cases[] = {
        {"a MIDI track's output, input and solo", midi, {"its output 'Synth'", "its input 'Keys'", "its solo state"}},
        {"a folder's further output and inactive state", folder, {"its output 'Mix Bus'", "its inactive state"}},
        {"a video track's solo safe state", video, {"its solo safe state"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto bare = bytesOf({0x5A, 3, 0, 4, 0, 0, 0, 0x1c, 0x26, 0, 0});
        std::vector<std::string> notes;
        try {
            // The notes are filled through a reference, so those made before a failure is thrown
            // are still there to be checked.
            PTXTrackRoutingWriter::write(bare, c.row, plan, notes);
        } catch (const BuildFailure& failure) {
            if (failure.code != BuildFailure::Code::layout) throw;
            // A MIDI row without its active state: the notes are made before.
        }
        ASSERT_EQ(notes.size(), c.mentions.size());
        for (std::size_t i = 0; i < notes.size(); ++i) EXPECT_NE(notes[i].find(c.mentions[i]), std::string::npos) << notes[i];
    }
}

TEST(PTXTrackRoutingWriterRealContainers, FurtherOutputsBeyondTheFirstAreNoted) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto container = firstRow(kRealRows[0].file, kRealRows[0].type);
    ASSERT_FALSE(container.empty());
    auto row = stereoRow("audio");
    row.output = "Mix Bus";
    // Only the first can be written, as the one further output. "Mix Bus" is refused because that
    // place is taken, and "Nowhere" is not in the catalog; each gets its own note.
    row.additionalOutputs = {"Vox Bus", "Mix Bus", "Nowhere"};
    std::vector<std::string> notes;
    PTXTrackRoutingWriter::write(container, row, planWithBuses(), notes);
    const auto routes = Layout::mainRoutes(container);
    ASSERT_TRUE(routes);
    ASSERT_EQ(routes->routes.size(), 2u);
    EXPECT_EQ(textAt(container, routes->routes[1].block.payloadStart + 36), "Vox Bus");
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NE(notes[0].find("'Mix Bus' is not written: only one further output"), std::string::npos) << notes[0];
    EXPECT_NE(notes[1].find("'Nowhere'"), std::string::npos) << notes[1];

    // A fresh copy, because the first container already holds the two routes written above.
    auto unrouted = firstRow(kRealRows[0].file, kRealRows[0].type);
    row.output = "Missing Bus";
    row.additionalOutputs = {"Vox Bus"};
    notes.clear();
    PTXTrackRoutingWriter::write(unrouted, row, planWithBuses(), notes);
    // One note is for the unknown main output. The other is for "Vox Bus", which does exist but
    // cannot be a further output when there is no main one.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NE(notes[0].find("'Missing Bus'"), std::string::npos) << notes[0];
    EXPECT_NE(notes[1].find("no main output"), std::string::npos) << notes[1];
    ASSERT_TRUE(Layout::mainRoutes(unrouted));
    // The route list must still decode but be empty: an output that cannot be resolved leaves no
    // route behind, not even one the container held before.
    EXPECT_TRUE(Layout::mainRoutes(unrouted)->routes.empty());
}

}  // namespace
