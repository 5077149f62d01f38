#pragma once

#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelSteinbergTarget/Audio/CPRAudioTracks.h"
#include "VantrelSteinbergTarget/Audio/CPRClipBlocks.h"
#include "VantrelSteinbergTarget/Mixer/CPROutputBuses.h"
#include "VantrelSteinbergTarget/Seed/CPRSeedComposition.h"
#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"
#include "VantrelSteinbergTarget/State/CPRBuildState.h"
#include "VantrelTemplatePack/TemplatePack.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The Cubase/Nuendo project builder. A project starts from the base project of the
// template pack ("_ONE_BASE"), a project Cubase itself saved; the builder never
// synthesises an object. Whatever the build did, the result must pass the structural
// check with its embedded path before it is returned or written: a project that does
// not validate is an error, and nothing is written.
// What a build writes into the base so far: the creator record, the event colours, the
// tempo and the time signatures.
struct CPRBuildInput {
    std::optional<CPRCreatorIdentity> creator;  // none: the base's own
    std::vector<CPREventColor> eventColors;     // appended to the base's set
    // The tempo track's points: one sets the project's tempo; several need the pack's
    // "_TEMPO_SHTE" block, a ramp also its "_TEMPO_ENTT" block. Every tempo must be a
    // finite number above 0.
    std::vector<CPRTempoPointInput> tempoPoints;
    std::vector<CPRSignatureInput> signatures;  // none: the base's own
    friend bool operator==(const CPRBuildInput&, const CPRBuildInput&) = default;
};

namespace CPRProjectBuilder {

// The environment variable naming a pack file that replaces the embedded default.
inline constexpr std::string_view kPackVariable = "LX_STEINBERG_TEMPLATE_PACK";
inline constexpr std::string_view kBaseTemplate = "_ONE_BASE";
// The tempo track event's blocks a base with one tempo does not hold: the "shtE" block
// of an event with several points and the "ENTT" block of one with a ramp (14 bytes each).
inline constexpr std::string_view kTempoTemplate = "_TEMPO_SHTE";
inline constexpr std::string_view kTempoRampTemplate = "_TEMPO_ENTT";
// Clip blocks cut from a project's clip events: the event that declares the clip classes,
// and one that names them by reference (a form-2 block). Pool-only audio files are
// written from them.
inline constexpr std::string_view kClipDeclarationTemplate = "_CLIP_DECL";
inline constexpr std::string_view kClipForm2Template = "_CLIP_FORM2";
// Site lists of a clip block entry: "classReference:<class>" gives where the block's
// class reference words for that class lie; the pattern "stretchPresetClass" holds the
// class name the block's stretch preset attribute names.
inline constexpr std::string_view kClassReferenceSites = "classReference:";
inline constexpr std::string_view kStretchPresetPattern = "stretchPresetClass";
// A stereo audio track cut from a project (an Arrangement list child without events):
// its "classReference:<class>" sites, the "innerReference" site list (pairs: a class
// word's offset, the offset of the brick's own declaration it names), the "declaration"
// site list (its own inline declarations) and the pattern "musicalPrefix" (the 12 bytes
// of its event list's musical prefix).
inline constexpr std::string_view kStereoTrackTemplate = "_TRACK_STEREO";
// The same for a mono audio track: a track's channel format is its brick's, so a mono
// track is written from a mono brick and a stereo track from a stereo one.
inline constexpr std::string_view kMonoTrackTemplate = "_TRACK_MONO";
// The track bricks of the other channel formats an audio track carries: "_TRACK_" and the
// format ("_TRACK_5.1", "_TRACK_7.0.2"), each cut from a track Cubase or Nuendo saved in
// that format (a surround track's channel, panner and input bus are its format's).
// An output bus item of a format the base project holds no item of: "_BUS_" and the
// format ("_BUS_mono", "_BUS_5.1"). A bus of the base's own formats is copied from the
// base.
inline constexpr std::string_view kBusTemplatePrefix = "_BUS_";
// The surround panner ("VST MultiPanner" Panner attribute) of a channel of a format:
// "_PANNER_MULTI_" and the channel's format. A track or send feeding a bus of more than
// two channels needs the one of its format.
inline constexpr std::string_view kMultiPannerPrefix = "_PANNER_MULTI_";

// The channel formats an audio track is written in, each from its own brick: "mono",
// "stereo", "3.0", "4.0", "5.0", "5.1", "7.1", "7.0.2", "7.1.2".
std::span<const std::string_view> audioTrackFormats();

// The track brick an audio track of the format is written from ("_TRACK_MONO",
// "_TRACK_STEREO", "_TRACK_5.1", ...); none for a format an audio track cannot carry.
std::optional<std::string_view> audioTrackTemplateFor(std::string_view format);
inline constexpr std::string_view kInnerReferenceSites = "innerReference";
inline constexpr std::string_view kDeclarationSites = "declaration";
inline constexpr std::string_view kMusicalPrefixPattern = "musicalPrefix";

// The templates a build of the session takes from the pack, in a fixed order: the base,
// the tempo bricks for tempo changes, the track bricks of the audio tracks' formats, the
// declaring clip block for clips or pool-only audio and the form-2 clip block for a
// second media file.
std::vector<std::string> neededTemplates(const CPRSessionSpec& session);

// A clip block template as a pack entry, and back. Reading throws CPRError naming the
// template, the pack and LX_STEINBERG_TEMPLATE_PACK when the pack lacks it, and names
// a site that lies outside the bytes.
TemplatePackEntry clipTemplateEntry(std::string_view id, const CPRClipBlocks::CPRClipBlockTemplate& clipTemplate,
                                    const TemplatePackOrigin& origin);
CPRClipBlocks::CPRClipBlockTemplate clipTemplateOf(const TemplatePack& pack, std::string_view id);

// The stereo audio track brick as a pack entry, and back (errors as for clip blocks).
TemplatePackEntry audioTrackTemplateEntry(std::string_view id, const CPRAudioTracks::CPRTrackBrickTemplate& brick,
                                          const TemplatePackOrigin& origin);
CPRAudioTracks::CPRTrackBrickTemplate audioTrackTemplateOf(const TemplatePack& pack, std::string_view id);

// Cubase LE and Elements have no track versions, so the track bricks of a pack harvested
// from their projects hold no collection to write versions into. Each audio or MIDI track
// with versions whose brick (the one the build takes for it) holds none is written with
// what plays: its one active version's clips become the track's own and the versions go.
// Returns one line per version left out, naming the track and the version. Tracks whose
// brick the pack lacks, and tracks without exactly one active version, stay as they are
// (the build names them), and so do tracks whose brick does not read.
std::vector<std::string> keepActiveVersionsWhereBricksHoldNone(const TemplatePack& pack, CPRSessionSpec& session);

// The points of a tempo map that change the tempo: a point holding the tempo of the
// point before it (neither of them a ramp) changes nothing and is left out, so a meter
// change that another program stores as a tempo point is no tempo change. A point that
// a ramp leaves (the next point ramps into it) stays: the ramp starts there. The first
// point is always kept; order is kept.
std::vector<CPRTempoPointSpec> tempoChanges(const std::vector<CPRTempoPointSpec>& points);

// The items of the Arrangement's track list in the order the build writes them: the
// session's track order, with what it leaves out (neither listed nor held by a folder)
// after it; without one, the folders that have no order key, then the audio tracks with
// the other folders among them (a key k follows the first floor(k) audio tracks), then
// the MIDI tracks. Tracks a folder holds are written inside the folder, in its order.
// Throws CPRError naming the item ("trackOrder[2]", "folders[0].children[1]") that names
// no track of the session or a track placed twice.
std::vector<CPRTrackPlace> topLevelOrder(const CPRSessionSpec& session);

// The parts of a session this build of the writer cannot write yet ("1 audio track(s)",
// "tempo changes (3 points)", ...), in a fixed order; empty when it can write the session.
// `buildSession` refuses exactly these, and a target names them before any media work.
std::vector<std::string> unwritableParts(const CPRSessionSpec& session);

// What of the session's mixer a build with this pack writes to the main output or leaves
// out, one line per element: each output bus of a format neither the pack's base nor its
// "_BUS_<format>" holds, each group or FX track without its brick ("_GROUP_TRACK_<format>",
// "_FX_TRACK_<format>"), each track output and send into a bus of more than two channels
// without the pack's "_PANNER_MULTI_<format>" of the channel. For the plan, before any
// build; the build names the same elements in its warnings.
std::vector<std::string> mixerElementsNotWritten(const TemplatePack& pack, const CPRSessionSpec& session);

// The process's pack: the file LX_STEINBERG_TEMPLATE_PACK names, else the embedded
// default, which holds only the templates the writer can state in full (no base
// project). Throws TemplatePackError for a bad pack file.
TemplatePack selectPack();

// The bytes of an available template. Throws CPRError naming the template, the pack
// and LX_STEINBERG_TEMPLATE_PACK when the pack lacks it or marked it unavailable.
std::vector<std::byte> requireTemplate(const TemplatePack& pack, std::string_view id);

// The base project of the pack, refused unless it is a RIFF project that parses
// (a RIF2 project is refused with the reason). Throws CPRError.
std::vector<std::byte> baseProject(const TemplatePack& pack);

// What a base project still holds of the project it was cut from: its tracks (every
// track of the Arrangement but the hidden tempo and signature tracks) and the audio
// files of its pool. A base for a user's conversion must hold none: the builder writes
// the session over the base, so anything left in it would arrive in the written
// project beside the user's own tracks.
struct CPRBaseContent {
    std::size_t trackCount = 0;
    std::size_t audioFileCount = 0;
    bool empty() const { return trackCount == 0 && audioFileCount == 0; }
};
CPRBaseContent baseContent(std::span<const std::byte> base);

// Nothing when the pack's base is an empty project; otherwise the reason a conversion
// cannot start from it (names the template, the pack and what the base holds).
std::optional<std::string> nonEmptyBaseReason(const TemplatePack& pack);

// Builds the project for `outputPath` (".cpr" or ".npr") from the pack's base: the seed
// (creator, colours), then the location records name the output, then the structural
// check runs. Throws CPRError.
std::vector<std::byte> buildProject(const TemplatePack& pack, const std::filesystem::path& outputPath,
                                    const CPRBuildInput& input = {});

// Builds and writes the project durably; nothing is written when the build fails.
void writeProject(const TemplatePack& pack, const std::filesystem::path& outputPath, const CPRBuildInput& input = {});

// Builds the project of a session description: the seed from its colours, tempo and
// signatures (none: the base's own), then its settings (set-up record, hidden tempo,
// record-format text, pan law, layout time scale), then its output buses with the routing
// of its group and FX tracks, then its tracks (folders holding theirs), then the group and
// FX tracks in the top-level list where the session has them (one without its brick in
// the pack is left out, by name, with the sends that go with it),
// then its markers on the marker track
// of the base's Arrangement (one marker track: the markers of several lanes go onto the
// first lane's track at their time positions, and the report says so), then the
// location records and the structural check. The pool's entries follow the tracks: the
// entries the track writers registered, then the audio files no clip plays (written
// from the pack's clip blocks; an original location such a file came from is not
// recorded, and the report says so). What the session holds beyond these (tracks, ...)
// is refused by name until the bricks for it are written.
// Throws CPRError.
// The project of one build with what the build reports (the builder owns the report of
// a build and hands it to the caller with the bytes).
struct CPRBuildResult {
    std::vector<std::byte> bytes;
    CPRBuildReport report;
    // The project's input and output buses that reach no device port (the base's were
    // taken out of it): the user assigns them in Audio Connections.
    CPROutputBuses::CPRUnconnectedBuses unconnectedBuses;
    // The write of `bytes` to the output path started beside the structural check (see
    // CPRWriteBesideCheck), for the caller to finish; none when the build was not asked
    // for it or the project is smaller. It reads `bytes`, which stay as they are until
    // it is finished, and goes before them (it is declared after them): a result let go
    // of unfinished abandons it, and no file appears.
    std::optional<PlatformFileIO::DurableWriteBeside> write;
};

// From this size on (some 10,000 items written) a build asked to write beside its check
// does: below it the check is over before a write would be under way.
inline constexpr std::size_t kWriteBesideCheckFromBytes = std::size_t{16} << 20;

// Asks a build to write its project while the structural check reads it, where it would
// be written after the check. From `fromBytes` on, the folded project is written to the
// temporary beside the output path on a thread of its own as the check starts; a check
// that fails abandons the write (no file appears, no temporary stays) and its error goes
// on as it would, and one that passes leaves the write in the result, for the caller to
// finish once the build has returned. `starting`, when given, is called on the build's
// thread just before the write starts.
struct CPRWriteBesideCheck {
    std::size_t fromBytes = kWriteBesideCheckFromBytes;
    std::function<void()> starting;
};

// As buildSession, with the report: markers of several lanes written onto one marker
// track are named in its notes, for instance. Without a `creator` the project names the
// output's product (Nuendo for ".npr", Cubase for ".cpr") with the base's version.
CPRBuildResult buildSessionWithReport(const TemplatePack& pack, const std::filesystem::path& outputPath,
                                      const CPRSessionSpec& session,
                                      const std::optional<CPRCreatorIdentity>& creator = std::nullopt);
// As above, with the description handed over: it is let go of (left empty) as soon as
// the build has read it, before the structural check, whose index of every object of
// a large project would otherwise be held beside it. The same bytes and report.
CPRBuildResult buildSessionWithReport(const TemplatePack& pack, const std::filesystem::path& outputPath,
                                      CPRSessionSpec&& session,
                                      const std::optional<CPRCreatorIdentity>& creator = std::nullopt);
// As above, writing the project beside its structural check as `writeBeside` asks: the
// same bytes and report, and the same error when the build fails.
CPRBuildResult buildSessionWithReport(const TemplatePack& pack, const std::filesystem::path& outputPath,
                                      CPRSessionSpec&& session, const std::optional<CPRCreatorIdentity>& creator,
                                      const CPRWriteBesideCheck& writeBeside);

std::vector<std::byte> buildSession(const TemplatePack& pack, const std::filesystem::path& outputPath,
                                    const CPRSessionSpec& session,
                                    const std::optional<CPRCreatorIdentity>& creator = std::nullopt);
void writeSession(const TemplatePack& pack, const std::filesystem::path& outputPath, const CPRSessionSpec& session,
                  const std::optional<CPRCreatorIdentity>& creator = std::nullopt);

}  // namespace CPRProjectBuilder
