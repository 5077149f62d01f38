#pragma once

#include "VantrelCore/Model/QRBSession.h"
#include "VantrelCore/Model/SessionFormat.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One set of rules for what a session written by a target, read back through
// our own reader, must still hold of the document it was written from. The
// engine's check of a written session and the tests of every writer compare
// with these rules, so "the same" means one thing everywhere.
//
// What only looks different is no difference: a clip split into its channels or
// moved to a track of its own (clips are found on any track), a file converted
// or merged (files compare by name stem, without a channel suffix such as
// ".L"), another sample rate (positions compare in time), tracks renamed with a
// suffix (a lane track "Vox_Lane02" stands for "Vox").
//
// Only what the written format's reader gives back is compared (a reader that
// holds no channel for MIDI notes, no master level or no plug-ins), within what
// the format's value scale holds: one table in the implementation, per format
// and field.
namespace QRBSessionComparison {

// The kinds of element the rules compare. The mixer's: a track's kind, its
// channel format, volume, pan, mute, solo, the output its audio reaches, its
// inserts, the MIDI channel of its notes, and the session's master level and
// pan law (`master`).
enum class Element {
    track, clip, fade, clipGain, mediaFile, marker, tempo, meter, midiNote, send, bus,
    trackKind, channelFormat, volume, pan, mute, solo, output, insert, midiChannel, master
};

// "track", "clip", "fade", "clip gain", "media file", "marker", "tempo", "meter",
// "MIDI note", "send", "bus", "track kind", "channel format", "volume", "pan",
// "mute", "solo", "output", "insert", "MIDI channel", "master".
std::string_view elementName(Element element);

// One element of the source that the written session does not hold as it was.
struct Difference {
    Element element = Element::clip;
    std::string track{};    // the source track it belongs to; empty for the session's own elements
    std::string name{};     // the element's own name (clip, marker, file, bus, the bus of a send, the
                            // first track one route passes and the other not); may be empty
    std::string message{};  // one sentence for the user that names the element
    friend bool operator==(const Difference&, const Difference&) = default;
};

// A text of an expectation: `size` bytes from `at` of its texts.
struct ExpectedText {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
};

// The file a source clip plays, as the rules read it.
struct ExpectedFile {
    static constexpr std::uint32_t kNone = UINT32_MAX;
    ExpectedText key{};          // its key (detail::fileKey); empty for a clip of no file
    ExpectedText name{};         // its name without the folder, as messages show it
    std::uint32_t owner = kNone; // the first pool file of its key, else none (told apart by the key)
};

// What the rules read of a source session, made while the job still holds the
// document, so that the written session can be set against it once the
// document is let go of: a session of a hundred thousand clips is some hundreds
// of megabytes, this some megabytes, held through the write and the read-back.
// `session` keeps the source's tracks with their mixer fields and MIDI clips, its
// buses, master, pan law, markers, tempo and meter maps and MIDI notes, nothing
// else of them (no audio clip, no pool, no plug-in state, no lane); the audio
// clips that play are packed in `clips`, a few bytes each with their names
// (detail::packClip), the files they play in `files` with their names and keys
// in `texts`, and the lanes in `lanes`.
struct Expectation {
    std::optional<SessionFormat> target{};
    QRBSession session{};
    std::string clips{};  // in source order, track by track
    std::size_t clipCount = 0;
    std::vector<ExpectedFile> files{};  // one for each pool file played, one for each clip of no pool file
    std::vector<QRBBreakpoint> gainPoints{};
    std::vector<std::int64_t> startsWithoutFile{};  // of every clip of no pool file, sorted
    std::size_t poolFileCount = 0;
    std::string texts{};
    // The lanes of the session's tracks and their sends, which its tracks do not
    // hold: those of track i packed from lanesAt[i] (detail::packLanes).
    std::string lanes{};
    std::vector<std::size_t> lanesAt{};

    std::string_view text(ExpectedText t) const { return std::string_view(texts).substr(t.at, t.size); }
};

// What `source` must still hold once written to `target` and read back (none:
// every field, at the finest tolerances).
Expectation expect(const QRBSession& source, std::optional<SessionFormat> target);

// The differences of `written` (read back from a session of the expectation's
// target) against the source it was made of: the same, in the same order and
// words, as compare of the source itself.
std::vector<Difference> compare(const Expectation& expected, const QRBSession& written);

// The differences of `written` (read back from a session of the format
// `target`) against `source`, element kind by kind in the order of the
// enumeration, each kind in source order. Positions compare within one sample
// (two when the rates differ), MIDI notes within kMIDITickTolerance, mixer
// values within what the format holds. Without a format every field compares,
// at the finest tolerances.
std::vector<Difference> compare(const QRBSession& source, const QRBSession& written,
                                std::optional<SessionFormat> target);

// As above, with the format of the reader that `written` names
// (readBackFormat).
std::vector<Difference> compare(const QRBSession& source, const QRBSession& written);

// The format whose reader read the session, from what that reader records
// ("PTX", "RPP", a Steinberg format), or nothing for a session made otherwise.
std::optional<SessionFormat> readBackFormat(const QRBSession& session);

// Note positions and lengths compare within a thousandth of a quarter note
// (960 ticks): the finest grid every target's MIDI holds.
inline constexpr std::int64_t kMIDITickTolerance = 1'000;

// True when one of `entries` (the texts of a conversion's preflight and report)
// speaks for the difference: it uses a word of the element's kind ("clip",
// "region", "fade", "marker", "tempo", "volume", "output", "plug-in", ...) and
// names the element or its track in quotes; for the tempo and meter maps and
// the master the word of the kind is enough.
bool explainedBy(const Difference& difference, std::span<const std::string> entries);

// For each difference, the index of the first of `entries` that explains it by
// explainedBy, or nothing; the same as asking explainedBy of each entry in turn, in
// one pass over the entries (a large conversion sets thousands of differences
// against thousands of entries).
std::vector<std::optional<std::size_t>> firstExplainingEntries(std::span<const Difference> differences,
                                                               std::span<const std::string> entries);

// For each difference, the index in `entries` of the entry that explains it, or
// nothing. Besides explainedBy, the loss of a whole track explains what went with
// it: the differences on that track, its bus ("Drums" and "Drums Bus"), the
// sends of other tracks to it and the outputs of tracks that reached an output
// through it.
std::vector<std::optional<std::size_t>> explanations(std::span<const Difference> differences,
                                                     std::span<const std::string> entries);

}  // namespace QRBSessionComparison
