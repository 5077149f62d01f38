/*
 * Builds sessions as test data: one with its fields filled by hand and large ones drawn from a
 * seed. everyField puts its session together from small builders, several of which are reused in
 * more than one place, so a change to a clip or a lane shows up in many records. largeSession
 * passes one generator through its helpers in a fixed order, so adding, removing or moving a draw
 * changes what is drawn after it. withoutUnwrittenFields returns a session with a few of its
 * fields cleared.
 */
#include "VantrelCore/Model/testsupport/QRBTestSessions.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

// Records are built with designated initialisers that leave most fields at their
// defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace QRBTestSessions {
namespace {

// A gain of zero is minus infinity in decibels. Unlike NaN it equals itself, so records that hold
// it can still be compared, but code that writes numbers as text has to cope with it.
constexpr double kSilence = -std::numeric_limits<double>::infinity();

// std::byte has no implicit conversion from int, so the cast is done here once for all lists.
// Values belong in 0 to 255; a larger one would lose its upper bits.
std::vector<std::byte> bytes(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (int value : values) out.push_back(static_cast<std::byte>(value));
    return out;
}

// integerLane(-100, 100) gives -100 at position 0 and 100 at 48,000. The points differ in their
// extra value as well, 0 and 5, so losing that field or swapping the points is noticed.
std::vector<QRBIntegerPoint> integerLane(std::int64_t first, std::int64_t second) {
    return {{.position = 0, .value = first, .extra = 0}, {.position = 48'000, .value = second, .extra = 5}};
}

// --- Records with every field set ---

QRBSubPath fullSubPath() {
    return {.name = "LCR", .format = "LCR", .channels = {0, 1, 2}, .heightChannels = {4, 5}, .isRouted = true};
}

// The slot comes from the caller: 3 on the full track, 1 on the master. The two parameters cover
// both forms, the first with an opaque ID and raw points, the second with a normalised lane and no
// opaque ID. The state ends in a zero byte and hostBody holds a line break, so handling that
// treats the state as C text or the body as a single line loses data.
QRBInsert fullInsert(std::int64_t slot) {
    return {
        .slot = slot,
        .name = "ReaEQ",
        .format = "VST3",
        .identifier = "reaeq.vst3",
        .bypassed = true,
        .declaredInputChannels = 2,
        .declaredOutputChannels = 2,
        .makerCode = "Cock",
        .productCode = "reeq",
        .typeCode = "aufx",
        .state = bytes({0x01, 0x02, 0xFF, 0x00}),
        .params =
            {
                // Raw points and a normalised lane never travel on one parameter.
                {.index = 0, .id = "0", .opaqueID = bytes({0xAB, 0xCD}), .name = "Gain", .isContinuous = false,
                 .points = {{1, 2}, {3, 4}}, .lane = std::nullopt},
                {.index = 1, .id = "1", .opaqueID = std::nullopt, .name = "Freq", .isContinuous = true,
                 .points = {}, .lane = std::vector<QRBBreakpoint>{{.position = 0, .value = 0.25, .extra = 0},
                                                                  {.position = 9'600, .value = 1.0, .extra = 2}}},
            },
        .hostLine = "<VST \"VST3: ReaEQ (Cockos)\" reaeq.vst3 0 \"\" 1919247729",
        .hostBody = "AAAA\nBBBB",
        .hostFXID = "{A0F5C7E2-1111-2222-3333-444455556666}",
        .presetName = "Bright",
        .wet = 0.5,
        .offline = true,
        .ptSlotBody = bytes({0x10, 0x20}),
        .ptMakerRecord = bytes({0x30}),
        .ptSettingsEntry = bytes({0x40, 0x50, 0x60}),
    };
}

// The first value is -32,768 plus the lane's index, so lane 0 starts at -32,768 and lane 13 at
// -32,755, and mixed-up lanes can be told apart. The values reach both ends of a signed 16-bit
// number. The second position, 4,294,967,295, is the largest unsigned 32-bit number and does not
// fit a signed 32-bit field.
QRBSurroundSourceOwner fullOwner(QRBSurroundSourceOwner::Side side) {
    QRBSurroundSourceOwner owner{.side = side};
    for (std::int64_t index = 0; index < 14; ++index) {
        owner.lanes.push_back({.index = index, .points = {{.position = 0, .value = -32'768 + index},
                                                          {.position = 4'294'967'295, .value = 32'767}}});
    }
    return owner;
}

// Each integer lane has its own pair of values, so two swapped fields, such as left and right or
// front and rear, do not compare equal. Keep a new lane's pair different from the others. Silence
// stands first in lfe and last in lfeR, so minus infinity is met at both ends of a lane.
QRBSurroundPan fullSurroundPan(std::int64_t sourceFXSlot) {
    return {
        .sourceFXSlot = sourceFXSlot,
        .sourceState = QRBSurroundSourceState{.destinationFormat = "5.1",
                                              .owners = {fullOwner(QRBSurroundSourceOwner::Side::left),
                                                         fullOwner(QRBSurroundSourceOwner::Side::right)}},
        .isStereo = true,
        .panDepthDB = -3.0,
        .frontPan = integerLane(-100, 100),
        .rearPan = integerLane(-50, 50),
        .frontRear = integerLane(10, -10),
        .divergenceFront = integerLane(0, 100),
        .divergenceRear = integerLane(20, 80),
        .divergenceFR = integerLane(30, 70),
        .centerPercent = integerLane(40, 60),
        .lfe = std::vector<QRBBreakpoint>{{.position = 0, .value = kSilence, .extra = 0},
                                          {.position = 100, .value = -10.5, .extra = 1}},
        .frontPanR = integerLane(-90, 90),
        .rearPanR = integerLane(-40, 40),
        .frontRearR = integerLane(15, -15),
        .divergenceFrontR = integerLane(1, 99),
        .divergenceRearR = integerLane(2, 98),
        .divergenceFRR = integerLane(3, 97),
        .centerPercentR = integerLane(4, 96),
        .lfeR = std::vector<QRBBreakpoint>{{.position = 0, .value = -20.0, .extra = 0},
                                           {.position = 200, .value = kSilence, .extra = 4}},
        .sidePercent = integerLane(5, 95),
        .sidePercentR = integerLane(6, 94),
        .size = integerLane(7, 93),
        .sizeR = integerLane(8, 92),
        .heightL = integerLane(9, 91),
        .heightR = integerLane(10, 90),
    };
}

// The fade ends at 90,000 + 6,000 = 96,000, which is the end of the clip in fullClip. The exact
// duration is a quarter sample longer than the whole one, so it cannot be rebuilt from the rounded
// value.
QRBFade fullFade() {
    return {
        .sourceIndex = 4,
        .direction = "crossfade",
        .start = 90'000,
        .duration = 6'000,
        .curveSlope = "s_curve",
        .shape = 0.75,
        .curvature = -0.5,
        .crossfadeMid = 0.5,
        .exactDurationSamples = 6'000.25,
        .crossfadeForm = 2,
        .presetType = "spline",
        .region = "Vox_01",
    };
}

// Declared early because fullClip uses it for its second take before its definition.
QRBNestedClip intentClip();

// A clip with every field set; `takes` adds the clip's alternatives (a take's
// own clip carries none in a valid document).
QRBNestedClip fullClip(bool takes) {
    // The exact positions differ from the whole ones by a quarter, a half or three quarters.
    // Doubles hold these fractions exactly, so a plain comparison works after a round trip. The
    // gain points begin at 1,200, which is the clip's sourceIn and not its start on the timeline.
    QRBNestedClip clip{
        .name = "Vox_01",
        .sourceFile = "Audio Files/Vox_01.wav",
        .sourcePoolID = "pool-audio",
        .start = 48'000,
        .end = 96'000,
        .sourceIn = 1'200,
        .exactStartSamples = 48'000.25,
        .exactEndSamples = 96'000.5,
        .exactSourceInSamples = 1'200.75,
        .syncOffsetSamples = 300,
        .exactSyncOffsetSamples = 300.5,
        .tickPosition = 960'000,
        .timebaseMode = QRBTimebaseMode{QRBTimebaseMode::beatsPositionLengthRate},
        .muted = true,
        .loop = true,
        .color = QRBColor{200, 10, 30},
        .chanTargetLane = 1,
        .chanSourceStart = 1,
        .chanSourceCount = 1,
        .gainDB = -3.25,
        .gainBreakpoints = std::vector<QRBBreakpoint>{{.position = 1'200, .value = kSilence, .extra = 0},
                                                      {.position = 2'400, .value = -1.5, .extra = 3}},
        .fades = {fullFade(), QRBFade{.sourceIndex = -1, .direction = "fade_out", .start = 96'000, .duration = 480}},
        .playlistName = "Vox",
        .playRate = 1.5,
        .preservePitch = true,
        .pitchSemis = -2.0,
        .clipPan = 0.25,
        .sourceLane = 2,
        .compFreshness = 7,
    };
    // The recursion ends after one level, because the take's own clip is built with false; passing
    // true there would never end. The active index 1 means the second take, which leaves out the
    // name, source token and source lane that the first one sets.
    if (takes) {
        clip.alternatives = QRBClipAlternatives{
            .takes = {QRBTake{.id = "take-1", .name = "Take 1", .origin = QRBIdentityOrigin::native,
                              .sourceToken = "lane:1", .sourceLane = 1, .clip = fullClip(false)},
                      QRBTake{.id = "take-2", .origin = QRBIdentityOrigin::synthesized, .clip = intentClip()}},
            .activeTakeIndex = 1,
        };
    }
    return clip;
}

// Every clip list also holds this clip: a colour intent never stands beside a colour.
QRBNestedClip intentClip() {
    return {.name = "Vox_02", .start = 100'000, .end = 120'000, .sourceIn = 0,
            .colorIntent = QRBClipColorIntent::sourceDefault};
}

// Each call builds new clips, so the track, its playlist and its audio alternative hold equal
// lists that share no data.
std::vector<QRBNestedClip> clipList() {
    return {fullClip(true), intentClip()};
}

// Tick and sample values keep one ratio of 40 ticks to a sample: 1,920,000 goes with 48,000 and
// 960,000 with 24,000. Change both sides together. The source ID is that of fullMIDISource.
QRBMIDIClip fullMIDIClip() {
    return {
        .sourceID = "midi-1",
        .name = "Riff",
        .positionTick = 1'920'000,
        .lengthTick = 960'000,
        .sourceOffsetTick = 480'000,
        .sourceOffsetSamples = 12'000,
        .positionSamples = 48'000,
        .lengthSamples = 24'000,
        .timebaseMode = QRBTimebaseMode{QRBTimebaseMode::time},
        .muted = true,
        .color = QRBColor{1, 2, 3},
        .loop = true,
    };
}

// The caller names the track, "Picture" for the session's list and "Lead Vox" for that track's
// alternative. Frames and samples agree at 1,920 samples a frame: 25 frames are 48,000 samples and
// 250 are 480,000. The pool ID and the absolute path are those of the video file in
// setSessionMedia.
QRBVideoClip fullVideoClip(std::string trackName) {
    return {
        .trackName = std::move(trackName),
        .sourceFile = "Movie.mov",
        .sourcePoolID = "pool-video",
        .timelineStartFrames = 25,
        .timelineStartSamples = 48'000,
        .sourceInFrames = 10,
        .sourceInSamples = 19'200,
        .durationFrames = 250,
        .durationSamples = 480'000,
        .playlistName = "Picture.01",
        .absolutePath = "/Volumes/Media/Movie.mov",
    };
}

// The controller's sample positions run beside its breakpoints, one for each: ticks 0 and 960,000
// go with samples 0 and 24,000. Adding a breakpoint means adding a sample position too. The values
// -8,192 and 8,191 are the ends of a signed 14-bit number, and the system exclusive bytes carry
// their opening 0xF0 and closing 0xF7.
QRBMIDISource fullMIDISource() {
    return {
        .id = "midi-1",
        .name = "Riff Source",
        .lengthTick = 3'840'000,
        .lengthSamples = 96'000,
        .notes = {{.tick = 0, .pitch = 64, .lengthTick = 240'000, .velocity = 90, .channel = 3,
                   .positionSamples = 0, .lengthSamples = 6'000},
                  {.tick = 480'000, .pitch = 67, .lengthTick = 240'000, .velocity = 110, .channel = 3,
                   .positionSamples = 12'000, .lengthSamples = 6'000}},
        .controllers = {{.ctrlType = 1, .ctrlNum = 7, .channel = 2,
                         .breakpoints = {{.tick = 0, .value = -8'192}, {.tick = 960'000, .value = 8'191}},
                         .breakpointSamples = std::vector<std::int64_t>{0, 24'000}}},
        .sysex = {{.tick = 10, .data = {0xF0, 0x43, 0x10, 0xF7}, .positionSamples = 1}},
        .provenance = {{"ptx.sourceOffsetTick", "0"}, {"rppPoolGUID", "{0A1B2C3D-0000-1111-2222-333344445555}"}},
    };
}

// "Mix Bus" has to match a bus of setSessionRouting. The panner sits in slot 9, apart from slot 5
// of the track's own panner, so the two can be told apart.
QRBSend fullSend() {
    return {
        .slot = 2,
        .bus = "Mix Bus",
        .preFader = true,
        .active = false,
        .muted = true,
        .mute = std::vector<QRBSwitchPoint>{{.position = 0, .on = true}, {.position = 4'800, .on = false}},
        .volume = std::vector<QRBBreakpoint>{{.position = 0, .value = kSilence, .extra = 0},
                                             {.position = 4'800, .value = -12.0, .extra = 1}},
        .pan = integerLane(-25, 25),
        .panR = integerLane(35, -35),
        .panBalance = true,
        .surround = fullSurroundPan(9),
        .preFX = true,
    };
}

// Clips refer to an identity by its ID, so the IDs below must match the list of identities:
// "alt-a" has audio and video, "alt-b" has MIDI. The lane set names them in reverse order, so
// sorting it or rebuilding it from the identities is noticed.
QRBTrackAlternatives fullAlternatives() {
    return {
        .identities = {{.id = "alt-a", .name = "Version A", .origin = QRBIdentityOrigin::native, .sourceToken = "v1"},
                       {.id = "alt-b", .name = "Version B", .origin = QRBIdentityOrigin::synthesized}},
        .playback = QRBAlternativePlayback::laneSet({"alt-b", "alt-a"}),
        .audio = {{.identityID = "alt-a", .clips = clipList()}},
        .midi = {{.identityID = "alt-b", .clips = {fullMIDIClip()}}},
        .video = {{.identityID = "alt-a", .clips = {fullVideoClip("Lead Vox")}}},
    };
}

// The output, the extra output and the edge name buses that setSessionRouting adds; rename them in
// both places.
void setTrackRouting(QRBTrack& track) {
    track.kind = QRBTrackKind::parse("Instrument");
    track.format = "stereo";
    track.output = "Mix Bus";
    track.extraOutputs = {"Drum Bus"};
    track.outputEdges = {QRBOutputEdge{.bus = "Drum Bus", .isMain = true, .gain = 0.5, .pan = -0.25, .muted = true,
                                       .preFader = true, .preFX = true, .destinationStart = 2, .destinationWidth = 4,
                                       .sourceStart = 1, .sourceWidth = 1, .polarityInverted = true}};
    track.input = "In 1";
    track.color = QRBColor{12, 34, 56};
    track.active = false;
    track.hidden = true;
    track.solo = true;
    track.soloSafe = true;
    // Inherits the project's beat-based timebase, so the track is tick based.
    track.isTickBased = true;
    track.timebaseMode = QRBTimebaseMode{QRBTimebaseMode::inherit};
    track.panLaw = QRBTrackPanLaw::depth(-2.5);
    // Volume, like the gain of a clip, begins at silence, so minus infinity is covered for tracks
    // too.
    track.volume = std::vector<QRBBreakpoint>{{.position = 0, .value = kSilence, .extra = 0},
                                              {.position = 48'000, .value = -6.5, .extra = 2}};
    track.mute = std::vector<QRBSwitchPoint>{{.position = 0, .on = true}, {.position = 100, .on = false}};
    track.pan = integerLane(-30, 30);
    track.panR = integerLane(40, -40);
    track.panBalance = true;
    track.panStaticL = -20;
    track.panStaticR = 30;
    // The panner's plug-in slot must differ from every insert slot of the track.
    track.surroundPan = {fullSurroundPan(5)};
    track.inserts = {fullInsert(3)};
    track.sends = {fullSend()};
    track.midiChannel = 5;
}

// The child "Drums" is the track built by contrastTrack. The timebase stored under "Vox.01"
// repeats the one on the playlist of that name, so the two have to be changed together.
void setTrackContent(QRBTrack& track) {
    track.playlists = {QRBPlaylist{.name = "Vox.01", .clips = clipList(),
                                   .timebaseMode = QRBTimebaseMode{QRBTimebaseMode::time}}};
    track.activePlaylistIndex = 1;
    track.notes = "comped from three takes";
    track.children = {"Drums"};
    track.folderOpen = false;
    track.clips = clipList();
    track.midiClips = {fullMIDIClip()};
    track.midiPlaylists = {QRBMIDIPlaylist{.name = "Riff.01", .clips = {fullMIDIClip()},
                                           .timebaseMode = QRBTimebaseMode{QRBTimebaseMode::beatsPositionOnly}}};
    track.playlistTimebase = {{"Vox.01", QRBTimebaseMode{QRBTimebaseMode::time}}};
    // The raw texts differ from the fields set in setTrackRouting, "Audio" beside the kind
    // Instrument and "Stereo" beside "stereo", so a raw text filled in from the parsed field is
    // noticed.
    track.typeRaw = "Audio";
    track.formatRaw = "Stereo";
    track.isTickBasedRaw = true;
    track.fromOrderedTracks = true;
    track.isRoutingFolder = true;
    track.playlistOrder = std::vector<std::string>{"Vox", "Vox.01"};
    track.alternatives = fullAlternatives();
}

// The two setters write different fields, so their order has no effect on the result.
QRBTrack fullTrack() {
    QRBTrack track{.name = "Lead Vox"};
    setTrackRouting(track);
    setTrackContent(track);
    return track;
}

// The cases a single full track cannot hold beside its own values.
QRBTrack contrastTrack() {
    // Holds the other side of choices made in fullTrack: a disconnected main output, an open
    // folder, and playback of a single alternative instead of a lane set. Its identities have no
    // clips at all, so alternatives without content are covered too.
    QRBTrack track{.name = "Drums", .kind = QRBTrackKind::parse("folder"), .mainOutputDisconnected = true};
    track.folderOpen = true;
    track.alternatives = QRBTrackAlternatives{
        .identities = {{.id = "first", .name = "First", .origin = QRBIdentityOrigin::native},
                       {.id = "second", .name = "Second", .origin = QRBIdentityOrigin::native}},
        .playback = QRBAlternativePlayback::single(1),
    };
    return track;
}

// Sample rate and showComments differ from their defaults of 48,000 and true, so a field that gets
// lost and comes back as its default is noticed.
void setSessionSettings(QRBSession& session) {
    session.sourceApp = "REAPER 7.11";
    session.sourceContainer = "RPP";
    session.sourceFormat = "rpp";
    session.sampleRate = 96'000;
    session.bitDepth = 24;
    // The rate is kept as a fraction, 30,000 / 1,001 or about 29.97 frames a second, which no
    // decimal number gives exactly.
    session.frameRate = QRBFrameRate{.num = 30'000, .den = 1'001, .drop = true};
    session.unknownFrameRateCode = 77;
    session.panLaw = QRBSessionPanLaw::depthOf(-4.5);
    session.interleaved = true;
    session.lengthSeconds = 321.5;
    session.mainTimeScale = 2;
    session.transportTimeScale = 3;
    session.transportFollowsRuler = true;
    session.clipDefaultColorMode = QRBClipDefaultColorMode::trackColor;
    // Has to stay beat based: the full track inherits it and is marked as tick based.
    session.projectTimebaseMode = QRBTimebaseMode{QRBTimebaseMode::beatsPositionOnly};
    session.showComments = false;
    session.masterVolumeDb = -1.5;
    session.ptHints = {.removeCRSubPaths = true, .crFormat = "5.1", .crSubPaths = {fullSubPath()},
                       .emitBusSubPaths = true, .removeControlRoom = true};
    session.tempo = 128.0;
    session.startTcSeconds = 3'600.0;
    session.barDisplayOffset = -1;
    session.ptVersion = "2023.12";
    session.ptProduct = "Pro Tools Ultimate";
    session.ptPlatform = "Windows";
    session.originIsProTools = true;
    session.hasRoutingData = true;
}

// "Drum Bus" names its parent by ID 2, and that bus comes after it in the list, so a reader cannot
// count on meeting a parent first. Its hardware index 0 and binding name "Out 1-6" both lead to
// the single hardware path below, whose six channels match the bus.
void setSessionRouting(QRBSession& session) {
    session.buses = {
        QRBBus{.name = "Drum Bus", .format = "5.1", .color = QRBColor{9, 8, 7}, .subPaths = {fullSubPath()},
               .id = 1, .parentBusId = 2, .channels = 6, .isPhysicalOutput = true, .isDefaultMonitor = true,
               .hwPathIndex = 0, .hwBindingName = "Out 1-6", .deviceSlots = {1, 2}},
        QRBBus{.name = "Mix Bus", .format = "stereo", .id = 2},
    };
    session.masterInserts = {fullInsert(1)};
    session.hardwareBuses = {QRBHardwareBus{.name = "Main", .format = "stereo", .channels = {1, 2}, .outputName = "Out 1-2"}};
    session.hardwarePaths = {QRBHardwarePath{.name = "Out 1-6", .channels = {1, 2, 3, 4, 5, 6}}};
}

// One file has a Windows path and the other a POSIX path, so both separators are covered. Clips
// refer to the files by "pool-audio" and "pool-video". The byte blocks of the audio facts hold 1,
// 2, 3 and 4, so a block stored in the wrong field is noticed.
void setSessionMedia(QRBSession& session) {
    session.poolFiles = {
        QRBPoolFile{
            .id = "pool-audio",
            .path = "C:\\Audio\\Vox_01.wav",
            .originalPath = "Audio Files\\Vox_01.wav",
            .name = "Vox_01.wav",
            .regions = {QRBPoolFileRegion{.name = "Vox_01-01", .startSamples = 10, .lengthSamples = 20, .originSeconds = 1.5}},
            .originSeconds = 2.5,
            .durationFrames = 100,
            .durationSamples = 480'000,
            .channelsHint = 2,
            .sampleRateHint = 48'000,
            .bitDepthHint = 24,
            .mediaKind = QRBMediaKind::audio,
            .availability = QRBMediaAvailability::online,
            .audioInfo = AudioFileInfo{.fileName = "Vox_01.wav", .frameCount = 480'000, .sampleRate = 48'000,
                                       .channels = 2, .bitDepth = 24, .bextData = bytes({1}), .umid = bytes({2}),
                                       .extraMetadata = bytes({3}), .bextExtraData = bytes({4}), .formatTag = 0xFFFE,
                                       .channelMask = 3, .timeReference = 172'800'000},
        },
        QRBPoolFile{.id = "pool-video", .path = "/Volumes/Media/Movie.mov", .mediaKind = QRBMediaKind::video,
                    .availability = QRBMediaAvailability::offline},
    };
    session.midiSources = {fullMIDISource()};
    session.videoClips = {fullVideoClip("Picture")};
    session.audioAbsPaths = {{"Vox_01.wav", "C:\\Audio\\Vox_01.wav"}};
    // The override is stored but not applied here, so the pool file keeps its old path beside it.
    session.mediaPathOverrides = {{*QRBMediaIdentity::make("pool-audio"), "/relinked/Vox_01.wav"}};
    session.pathOverrides = {{"Vox_01.wav", "/relinked"}};
}

// The same range marker goes into the session's list and into a marker lane as two copies. It has
// an end in samples and in ticks, while "Hit" has just a name and a position. The group lists the
// names of both tracks of everyField.
void setSessionTimeline(QRBSession& session) {
    session.tempoMap = {QRBTempoPoint{.tick = 0, .bpm = 120.0}, QRBTempoPoint{.tick = 3'840'000, .bpm = 140.5, .linear = true}};
    session.meterMap = {QRBMeterPoint{}, QRBMeterPoint{.tick = 7'680'000, .bar = 3, .num = 6, .denom = 8}};
    const QRBMarker range{.name = "Chorus", .comments = "big", .position = 1'000, .color = QRBColor{255, 20, 30},
                          .number = 3, .tickPosition = 100, .endTickPosition = 200, .kind = "range", .end = 2'000};
    session.markers = {range, QRBMarker{.name = "Hit", .position = 500}};
    session.markerLanes = {QRBMarkerLane{.name = "Cues", .linear = true, .markers = {range}}};
    session.groups = {QRBGroup{.name = "Band", .tracks = {"Lead Vox", "Drums"}, .isEditGroup = false, .isMixGroup = true}};
}

// --- Large sessions ---

// A small deterministic generator (splitmix64): the same seed gives the same session.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    // Mixing works on a copy, so the state itself just steps by a fixed odd number and takes every
    // 64-bit value once before it repeats. Any seed will do, zero included. The unsigned
    // arithmetic wraps by definition.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Both ends are included: between(0, 3) takes the remainder by 4. high must not be below low;
    // with high = low - 1 the divisor would be zero. The remainder favours low results by a trace
    // that does not matter for ranges as small as these.
    std::int64_t between(std::int64_t low, std::int64_t high) {
        return low + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(high - low + 1));
    }

private:
    std::uint64_t state_;
};

// Pads to five digits, so 7 with "pool-" gives "pool-00007"; a larger number makes the text longer
// and is not cut. References are built here from the same prefix and number as the records they
// point to, which is what makes them match.
std::string numbered(const char* prefix, std::int64_t number) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%05lld", prefix, static_cast<long long>(number));
    return text;
}

// The name comes from the start, so clips of one track differ, being at least 4,800 apart. Clips
// of different tracks can share a name: every first clip is "Clip 00000".
QRBNestedClip largeClip(std::int64_t start, std::int64_t length, const LargeSessionParameters& p, Random& random) {
    const std::int64_t sourceIn = random.between(0, 48'000);
    // Braced initialisers are evaluated from left to right, so the pool file is drawn before the
    // gain on every compiler. The lower limit of 1 keeps the pool range at 0 to 0 when there are
    // no pool files; a range of 0 to -1 would make between divide by zero. The gain is drawn in
    // tenths, from -12.0 to 6.0.
    QRBNestedClip clip{
        .name = numbered("Clip ", start / 1'000),
        .sourcePoolID = numbered("pool-", random.between(0, std::max<std::int64_t>(p.poolFileCount, 1) - 1)),
        .start = start,
        .end = start + length,
        .sourceIn = sourceIn,
        .gainDB = static_cast<double>(random.between(-120, 60)) / 10.0,
    };
    // The lane exists from here on, so a count of zero gives an empty lane and not an absent one.
    auto& points = clip.gainBreakpoints.emplace();
    for (std::int64_t k = 0; k < p.gainPointsPerClip; ++k) {
        // Points spread evenly from sourceIn on. Multiplying before dividing keeps the steps even:
        // a length of 10,000 with 3 points gives the offsets 0, 3,333 and 6,666.
        points.push_back({.position = sourceIn + k * length / std::max<std::int64_t>(p.gainPointsPerClip, 1),
                          .value = static_cast<double>(random.between(-240, 60)) / 10.0});
    }
    // At most a quarter of the clip, so both fades together fill no more than half of it. A length
    // of 4,800 gives 1,200, and 96,000 is held at 2,400.
    const std::int64_t fadeLength = std::min<std::int64_t>(length / 4, 2'400);
    clip.fades.push_back({.direction = "fade_in", .start = start, .duration = fadeLength, .curveSlope = "equal_power"});
    // A fade out carries the end of the clip as its start, as the one in fullClip does.
    clip.fades.push_back({.direction = "fade_out", .start = start + length, .duration = fadeLength, .shape = 0.5});
    return clip;
}

// Each step draws a volume and then a pan value, so one more point moves the generator on by two.
// Points lie 48,000 samples apart, one second at the session's rate, and volumes run from -60.0 to
// 6.0. Without points both lanes are still present, but empty.
void addAutomation(QRBTrack& track, const LargeSessionParameters& p, Random& random) {
    auto& volume = track.volume.emplace();
    auto& pan = track.pan.emplace();
    for (std::int64_t k = 0; k < p.automationPointsPerTrack; ++k) {
        volume.push_back({.position = k * 48'000, .value = static_cast<double>(random.between(-600, 60)) / 10.0});
        pan.push_back({.position = k * 48'000, .value = random.between(-100, 100)});
    }
}

void addMIDISources(QRBSession& session, const LargeSessionParameters& p, Random& random) {
    for (std::int64_t m = 0; m < p.midiSourceCount; ++m) {
        // The length leaves room after the last note: 4 notes give 1,920,000 ticks, and the last
        // one ends at 720,000 + 200,000 = 920,000.
        QRBMIDISource source{.id = numbered("midi-", m), .lengthTick = p.notesPerMIDISource * 240'000 + 960'000};
        for (std::int64_t n = 0; n < p.notesPerMIDISource; ++n) {
            // Notes start 240,000 ticks apart and last 200,000, so they do not overlap. Velocity
            // begins at 1, because a MIDI note-on with velocity 0 means note-off.
            source.notes.push_back({.tick = n * 240'000, .pitch = random.between(36, 96), .lengthTick = 200'000,
                                    .velocity = random.between(1, 127)});
        }
        session.midiSources.push_back(std::move(source));
    }
}

}  // namespace

// The builders write separate parts of the session but refer to one another by name or ID: clips
// to "pool-audio", the group to "Lead Vox". A rename has to be carried through all of them.
QRBSession everyField() {
    QRBSession session;
    setSessionSettings(session);
    setSessionRouting(session);
    setSessionMedia(session);
    setSessionTimeline(session);
    session.tracks = {fullTrack(), contrastTrack()};
    return session;
}

// The session is taken by value, so a caller that passes a copy keeps its own complete. The audio
// facts go from every pool file, while the paths, lengths and hints stay.
QRBSession withoutUnwrittenFields(QRBSession session) {
    session.unknownFrameRateCode.reset();
    session.tempo.reset();
    for (QRBPoolFile& file : session.poolFiles) file.audioInfo.reset();
    return session;
}

QRBSession largeSession(const LargeSessionParameters& p) {
    // The helpers take the generator by reference; a copy would hand each of them the same numbers
    // again.
    Random random(p.seed);
    QRBSession session{.sourceApp = "Synthetic", .sampleRate = 48'000};
    for (std::int64_t f = 0; f < p.poolFileCount; ++f) {
        // Every file lasts 28,800,000 samples. A clip reads at most 48,000 + 96,000 samples into
        // its file, so it stays well inside.
        session.poolFiles.push_back({.id = numbered("pool-", f), .path = "/media/" + numbered("take-", f) + ".wav",
                                     .durationSamples = 48'000 * 600, .mediaKind = QRBMediaKind::audio});
    }
    addMIDISources(session, p, random);

    // Every tenth track is for MIDI when there are MIDI sources: 20 tracks give 2 MIDI and 18
    // audio tracks. Without sources every track is audio, so no clip has to name a source that
    // does not exist.
    const std::int64_t midiTracks = p.midiSourceCount > 0 ? (p.trackCount + 9) / 10 : 0;
    const std::int64_t audioTracks = std::max<std::int64_t>(p.trackCount - midiTracks, 1);
    std::int64_t clipsLeft = p.clipCount;
    std::int64_t midiClipsLeft = p.midiClipCount;
    for (std::int64_t t = 0; t < p.trackCount; ++t) {
        const bool isMIDI = midiTracks > 0 && t % 10 == 9;
        QRBTrack track{.name = numbered("Track ", t), .kind = QRBTrackKind::parse(isMIDI ? "MIDI" : "audio")};
        // Automation is drawn before the clips, so a different number of automation points changes
        // the clips too.
        addAutomation(track, p, random);
        if (isMIDI) {
            // What is left is divided by the tracks still to come, so the remainder of the
            // division moves on to later tracks. With 20 tracks and 5 MIDI clips, track 9 takes 5
            // / 2 = 2 and track 19 takes 3 / 1 = 3.
            const std::int64_t count = midiClipsLeft / std::max<std::int64_t>(midiTracks - t / 10, 1);
            for (std::int64_t k = 0; k < count; ++k) {
                // Clips start 3,840,000 ticks apart and last 960,000, so they do not overlap.
                track.midiClips.push_back({.sourceID = numbered("midi-", random.between(0, p.midiSourceCount - 1)),
                                           .positionTick = k * 3'840'000, .lengthTick = 960'000});
            }
            midiClipsLeft -= count;
        } else {
            // t - t / 10 is the number of audio tracks before this one when every tenth is MIDI.
            // With 18 audio tracks among 20, track 12 has 12 - 1 = 11 before it, so 7 remain,
            // itself included.
            const std::int64_t remainingAudio = audioTracks - (t - t / 10);
            const std::int64_t count = clipsLeft / std::max<std::int64_t>(remainingAudio, 1);
            std::int64_t position = 0;
            for (std::int64_t k = 0; k < count; ++k) {
                // Drawn into a variable first, because the clip and the next position both need
                // the same length.
                const std::int64_t length = random.between(4'800, 96'000);
                track.clips.push_back(largeClip(position, length, p, random));
                // The gap is never negative, so clips of one track may touch but do not overlap
                // and come in order of their start.
                position += length + random.between(0, 4'800);
            }
            clipsLeft -= count;
        }
        session.tracks.push_back(std::move(track));
    }
    for (std::int64_t m = 0; m < p.markerCount; ++m) {
        // Numbers begin at 1 while the names begin at 0, so "Marker 00000" has the number 1.
        session.markers.push_back({.name = numbered("Marker ", m), .position = m * 96'000, .number = m + 1});
    }
    for (std::int64_t k = 0; k < p.tempoPointCount; ++k) {
        // Tempos are drawn in tenths, from 80.0 to 160.0.
        session.tempoMap.push_back({.tick = k * 3'840'000, .bpm = 80.0 + static_cast<double>(random.between(0, 800)) / 10.0});
    }
    // One default meter point is added whatever the counts are, so the meter map is not empty even
    // in a session without tracks.
    session.meterMap.push_back({});
    return session;
}

}  // namespace QRBTestSessions
