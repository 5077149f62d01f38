/*
 * Builds small sessions in memory and checks the findings reported for them, by id, order and
 * message text. Document findings, MIDI rebasing findings and the full target diagnostics come
 * from separate collectors, and the last test follows a session with losses into the preflight,
 * which throws on it. The tests themselves need no files: each result rests on the session built
 * just before it.
 */
#include "VantrelPTXTarget/PTXTargetDiagnostics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

// A known false positive of GCC 12: a std::string member of an aggregate, destroyed on the exception path of the
// aggregate's initialisation, "may be used uninitialized" (-O3 inlining of the string's destructor).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Keeps the order of the findings, so an ElementsAre on the result checks their sequence as well
// as their presence.
std::vector<std::string> ids(const std::vector<QRBTargetDiagnostic>& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings) out.push_back(f.id);
    return out;
}

TEST(PTXTargetDiagnosticsTest, TheSessionLengthIsComparedWithTheLimitAtItsRate) {
    struct Case {
        const char* name;
        std::int64_t rate;
        std::optional<double> length;
        bool want;
        const char* wantText;
    };
    // At 48 kHz the 24-hour limit decides, and exactly 86,400 s still passes. At 96 kHz the rate
    // brings the limit down to 12.43 hours, so 12 hours pass while 13 are reported, although both
    // are well under 24.
    const Case kCases[] = {
        {"exactly 24 hours", 48'000, 86'400.0, false, ""},
        {"just over 24 hours", 48'000, 86'400.5, true, "24-hour session limit"},
        {"no length", 48'000, std::nullopt, false, ""},
        {"13 hours at 96 kHz", 96'000, 13 * 3600.0, true, "at 96000 Hz can hold (12.43 hours"},
        {"12 hours at 96 kHz", 96'000, 12 * 3600.0, false, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        QRBSession session;
        session.sampleRate = c.rate;
        session.lengthSeconds = c.length;
        const auto findings = collectPTXDocumentDiagnostics(session);
        if (!c.want) {
            EXPECT_THAT(ids(findings), IsEmpty());
            continue;
        }
        // Stops the test unless there is exactly one finding, since the next line indexes it.
        ASSERT_THAT(ids(findings), ElementsAre("ptx.session-duration"));
        EXPECT_THAT(findings[0].message, HasSubstr(c.wantText));
    }
}

TEST(PTXTargetDiagnosticsTest, VCATracksAndRepeatedMarkerNumbersAreCounted) {
    QRBSession session;
    QRBTrack vca{.name = "V1"};
    vca.kind = QRBTrackKind{QRBTrackKind::vca};
    // The VCA tracks sit at positions 1 and 3, yet their ids end in 0 and 1: the suffix counts VCA
    // tracks, not track positions.
    session.tracks = {QRBTrack{.name = "A"}, vca, QRBTrack{.name = "B"}, vca};
    // The first marker numbered 2 takes the number and the two after it collide, which gives the
    // count of 2. The marker without a number adds nothing.
    session.markers = {{.number = 1}, {.number = 2}, {.number = 2}, {.number = 2}, {}};
    auto findings = collectPTXDocumentDiagnostics(session);
    EXPECT_THAT(ids(findings), ElementsAre("ptx.vca-omitted.0", "ptx.vca-omitted.1", "ptx.marker-numbering"));
    EXPECT_THAT(findings[2].message, HasSubstr("2 source marker number collision(s)"));

    // The session keeps its repeated 2s in `markers`, but with this lane present the numbering
    // finding is gone.
    session.markerLanes = {QRBMarkerLane{.markers = {{.number = 1}}}};
    findings = collectPTXDocumentDiagnostics(session);
    EXPECT_THAT(ids(findings), ElementsAre("ptx.vca-omitted.0", "ptx.vca-omitted.1")) << "only the rulers' markers count";
}

TEST(PTXTargetDiagnosticsTest, MIDISourcesWithPreRollAreShiftedOrRefused) {
    struct Case {
        const char* name;
        std::vector<QRBMIDIClip> clips;
        std::vector<QRBMIDISource> sources;
        std::vector<std::pair<bool, std::string>> want;  // refusal, message part
    };
    const auto placed = [](std::int64_t offset, bool loop = false) {
        return QRBMIDIClip{.sourceID = "s", .sourceOffsetTick = offset, .loop = loop};
    };
    const QRBMIDISource source{.id = "s", .name = "Bass"};
    QRBMIDISource provenance = source;
    provenance.provenance = {{"ptx.sourceOffsetTick", "-100"}};
    QRBMIDISource bad = source;
    bad.provenance = {{"ptx.sourceOffsetTick", "-12x"}};
    QRBMIDISource farNote = source;
    // Five ticks below the largest 64-bit value, so the shift of 10 in its case cannot be added to
    // the note. The smallest offset fails for a related reason: its magnitude does not fit the
    // type.
    farNote.notes = {QRBMIDINote{.tick = std::numeric_limits<std::int64_t>::max() - 5}};
    // A negative offset is pre-roll, and the source is shifted by its largest one: -480 and -960
    // give a single shift of 960 over two placements. Recorded provenance can ask for a shift
    // without any placement, while "-12x" is ignored rather than read as -12. An unknown source is
    // named by its id.
    const Case kCases[] = {
        {"offsets at or after the origin", {placed(0), placed(10)}, {source}, {}},
        {"two placements", {placed(-480), placed(-960)}, {source}, {{false, "by 960 QRB ticks across 2 placement(s)"}}},
        {"a looping placement", {placed(-480, true), placed(0)}, {source}, {{true, "combines signed pre-roll with looping"}}},
        {"provenance only", {}, {provenance}, {{false, "by 100 QRB ticks across 0 placement(s)"}}},
        {"unparsable provenance", {}, {bad}, {}},
        {"unknown source", {QRBMIDIClip{.sourceID = "gone", .sourceOffsetTick = -10}}, {}, {{false, "'gone'"}}},
        {"a note past the range", {placed(-10)}, {farNote}, {{true, "note position exceeds"}}},
        {"the smallest offset", {placed(std::numeric_limits<std::int64_t>::min())}, {source},
         {{true, "outside the rebasing range"}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        QRBSession session;
        session.tracks = {QRBTrack{.name = "M", .midiClips = c.clips}};
        session.midiSources = c.sources;
        const auto findings = collectPTXMIDISourceRebaseFindings(session);
        ASSERT_EQ(findings.size(), c.want.size());
        for (std::size_t i = 0; i < findings.size(); ++i) {
            EXPECT_EQ(findings[i].isRefusal, c.want[i].first);
            EXPECT_THAT(findings[i].message, HasSubstr(c.want[i].second));
        }
    }
}

TEST(PTXTargetDiagnosticsTest, ProjectionLossesAndPreflightFollowTheDocumentNotes) {
    QRBSession session;
    QRBTrack track{.name = "Vox"};
    track.sends = {QRBSend{.bus = "Nowhere"}};
    QRBTrack master{.name = "Master"};
    master.kind = QRBTrackKind{QRBTrackKind::master};
    QRBTrack vca{.name = "V"};
    vca.kind = QRBTrackKind{QRBTrackKind::vca};
    session.tracks = {track, master, vca};
    // The VCA finding of the document comes first, followed by the dropped send and the
    // unsupported track type.
    EXPECT_THAT(ids(collectPTXTargetDiagnostics(session)),
                ElementsAre("ptx.vca-omitted.0", "ptx.send-dropped.0", "ptx.unsupported-track-types"));
    // The matcher needs a callable so that it can catch the exception itself, and it checks the
    // failure's code as well as its type.
    EXPECT_THAT([&] { requirePTXPreflightClean(session); },
                testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::preflight)));
    EXPECT_NO_THROW(requirePTXPreflightClean(QRBSession{}));
}

}  // namespace
