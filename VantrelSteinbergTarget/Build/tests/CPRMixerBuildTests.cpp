// The mixer of a session built on the empty Cubase 13 base: output buses copied from the
// base's own "Stereo Out" item (a mono one made from it in test support, as no saved
// project at hand holds one), the main output and master level, tracks routed to buses,
// disconnected or on the main output, their sends and a mono track's pan. The project
// validates and reads back through our reader and the import with the same routing,
// levels and pans; what the project cannot carry is named in the build's warnings.
#include "VantrelSteinbergTarget/Build/CPRProjectBuilder.h"
#include "VantrelSteinbergTarget/Build/testsupport/CPREmptyProject.h"
#include "VantrelSteinbergTarget/Build/testsupport/CPRSyntheticBricks.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"
#include "VantrelRPPRead/RPPProjectReader.h"
#include "VantrelRPPReadAdapter/RPPToQRBAdapter.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergReadAdapter/SteinbergQRBSourceRouter.h"
#include "VantrelSteinbergTarget/Audio/CPRTrackChannels.h"
#include "VantrelSteinbergTarget/Groups/CPRGroupTrackTemplates.h"
#include "VantrelSteinbergTarget/Groups/testsupport/CPRGroupTestBricks.h"
#include "VantrelSteinbergTarget/MIDI/CPRMidiTrackTemplates.h"
#include "VantrelSteinbergTarget/Mixer/CPROutputBuses.h"
#include "VantrelSteinbergTarget/Mixer/CPRTrackPanners.h"
#include "VantrelSteinbergTarget/Mixer/testsupport/CPRSyntheticBusItems.h"
#include "VantrelSteinbergTarget/Projection/CPRSessionProjection.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"
#include "VantrelTemplatePackTool/CPRTemplateHarvest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The track bricks as the harvest cuts them from test.cpr's one audio track (mono):
// inserts taken out, for the stereo brick its channel made stereo.
CPRAudioTracks::CPRTrackBrickTemplate trackBrick(bool stereo) {
    // The donor project must hold a mono audio track, since the search below takes its hit
    // directly. The header start and object end it yields are positions in these very bytes, so
    // the rewrite has to be given this buffer and no other.
    const auto project = CPRTestProjects::readRealProject("NutstoneOrg-PS.Git-Testing__test.cpr");
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(project));
    const auto& mono = *std::find_if(model.tracks.begin(), model.tracks.end(), [](const CPRTrackModel& t) {
        return t.kind == "Audio" && t.channelFormat == "mono";
    });
    // The rewrite also runs for the mono brick, with toStereo false, so both bricks come out of
    // the same steps. It returns a new project; the donor's bytes stay as they were read.
    const auto rewritten = CPRTrackChannels::rewriteTrackChannel(project, mono.headerStart, mono.objectEnd, {.toStereo = stereo});
    // The rewritten project is parsed anew because offsets behind the changed channel no longer
    // have to match the donor's. Only the start of the track is carried over, as the key that
    // finds it again; its end and the archive base come from the new parse, so the harvest cuts
    // the brick at its new length.
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(rewritten.project));
    for (const auto& child : parsed.arrangementChildren)
        if (child.childStart == mono.headerStart)
            return CPRAudioTracks::harvestAudioTrackBrick(rewritten.project, child.childStart, child.payloadEnd,
                                                          parsed.geometry.archiveBase);
    // Reached when no child of the arrangement starts at the old offset. Throwing here stops the
    // test before a brick is cut from the wrong bytes.
    throw std::runtime_error("the rewritten track is gone");
}

// The flags decide which parts of mixerSession the pack can carry. With neither, the stereo buses
// "Main" and "Aux" can still be written, but "Mono FX" and "Surround" cannot; with the first flag
// only "Surround" is lost; with both, nothing is. The tests choose their expected warnings by
// these combinations, so a template added here changes what several of them must expect.
TemplatePack mixerPack(bool withMonoBus, bool withSurround = false) {
    auto pack = CPREmptyProject::emptyCubase13Pack();
    const auto origin = TemplatePackOrigin{.session = "test"};
    pack.templates.push_back(CPRProjectBuilder::audioTrackTemplateEntry(CPRProjectBuilder::kMonoTrackTemplate, trackBrick(false), origin));
    pack.templates.push_back(CPRProjectBuilder::audioTrackTemplateEntry(CPRProjectBuilder::kStereoTrackTemplate, trackBrick(true), origin));
    if (withMonoBus) {
        const auto base = CPREmptyProject::emptyCubase13Base();
        // The item is copied by value. The templates object is a temporary that dies at the end of
        // this statement, so a reference into it would dangle.
        const auto stereo = CPROutputBuses::templatesFromProject(base).items.at("stereo");
        pack.templates.push_back({.id = std::string(CPRProjectBuilder::kBusTemplatePrefix) + "mono",
                                  .bytes = CPRSyntheticBusItems::itemOfFormat(stereo, "mono"),
                                  .storage = TemplatePackStorage::base64,
                                  .origin = origin});
    }
    // A 5.1 bus item alone does not let a track reach the bus: the channel that feeds it also
    // needs a MultiPanner made for its own format. In mixerSession the mono one serves the send of
    // "Lead" and the stereo one the output of "Wide".
    if (withSurround) {
        const auto base = CPREmptyProject::emptyCubase13Base();
        const auto stereo = CPROutputBuses::templatesFromProject(base).items.at("stereo");
        pack.templates.push_back({.id = std::string(CPRProjectBuilder::kBusTemplatePrefix) + "5.1",
                                  .bytes = CPRSyntheticBusItems::itemOfFormat(stereo, "5.1"),
                                  .storage = TemplatePackStorage::base64,
                                  .origin = origin});
        // The MultiPanners from a saved channel's Standard Panner, one per source format.
        const auto saved = CPRTestProjects::readRealProject("NutstoneOrg-PS.Git-Testing__test.cpr");
        const auto node = CPRTrackPanners::locateAudioTrackInstance(saved, {});
        // Start and end are byte positions in the saved project with the end exclusive, so the
        // panner attribute is cut out as it stands and both MultiPanners are made from that one
        // copy.
        const auto [start, end] = CPRTrackPanners::locatePannerAttribute(saved, node);
        const std::vector<std::byte> standard(saved.begin() + start, saved.begin() + end);
        for (const char* format : {"mono", "stereo"})
            pack.templates.push_back({.id = std::string(CPRProjectBuilder::kMultiPannerPrefix) + format,
                                      .bytes = CPRSyntheticBusItems::multiPannerOf(standard, format),
                                      .storage = TemplatePackStorage::base64,
                                      .origin = origin});
    }
    // The pack goes through the codec once before use, so the tests build with entries that were
    // encoded and decoded and not with the ones assembled above.
    return TemplatePackCodec::decode(TemplatePackCodec::encode(pack), "mixer pack");
}

// Several tests reach into this session by position: "Lead" is audio track 0, "Pad" 1 and "Wide"
// 3, and the sends are addressed by index too. Add new tracks at the end, or those tests will
// change the wrong track without a compile error.
CPRSessionSpec mixerSession() {
    CPRSessionSpec session;
    session.sampleRate = 48000.0;
    // Two of the four buses, "Main" and "Aux", are stereo and can be written from the base alone.
    // "Mono FX" and "Surround" depend on the templates in the pack, which makes them the ones that
    // tests take away. "Main L" is a sub-path of "Main" with a name of its own.
    session.outputBuses = {{"Main", "stereo", std::nullopt, {{"Main L", {1}}}},
                           {"Aux", "stereo", -2.0, {}},
                           {"Mono FX", "mono", std::nullopt, {}},
                           {"Surround", "5.1", std::nullopt, {}}};
    session.mainMixBusName = "Main";
    session.masterVolumeDb = -3.0;
    // "Lead" covers the mono case: a named output, a pan as one position on a scale of -100 to
    // 100, and two sends, one into the mono bus and one into the 5.1 bus. The second send sets no
    // level, so it is written with the default of its spec.
    CPRAudioTrackSpec lead{.name = "Lead", .format = "mono", .outputName = "Aux"};
    lead.pan = -30.0;
    lead.sends = {{.slot = 0, .destination = "Mono FX", .level = -6.0, .pre = true, .on = true},
                  {.slot = 1, .destination = "Surround", .on = true}};
    // "Pad" names no output, which means the main output and not silence; a silent track has to
    // say so, as "Unplugged" does. Its left and right positions differ and are both set, which
    // makes its pan a pair of positions.
    CPRAudioTrackSpec pad{.name = "Pad", .format = "stereo"};
    pad.pan = -50.0;
    pad.panRight = 80.0;
    // A send's pan runs from -1 to 1, unlike the track's pan of -100 to 100. The import brings
    // both to the larger scale: -0.5 and 0.25 here are read back as -50 and 25.
    pad.sends = {{.slot = 2, .destination = "Aux", .level = -12.0, .on = true, .pan = -0.5, .panR = 0.25}};
    CPRAudioTrackSpec unplugged{.name = "Unplugged", .format = "stereo", .mainOutputDisconnected = true};
    CPRAudioTrackSpec wide{.name = "Wide", .format = "stereo", .outputName = "Surround"};
    CPRAudioTrackSpec keys{.name = "Keys", .format = "stereo"};
    keys.pan = 10.0;  // a balance: no right position
    session.audioTracks = {lead, pad, unplugged, wide, keys};
    return session;
}

// Returns a reference into the model, so the model has to outlive it. Of two tracks with one name
// the first is found, and a missing track throws with its name, so a test fails with a clear
// message and does not read past the list.
const CPRTrackModel& trackNamed(const CPRProjectModel& model, const std::string& name) {
    const auto found = std::find_if(model.tracks.begin(), model.tracks.end(), [&](const CPRTrackModel& t) { return t.name == name; });
    if (found == model.tracks.end()) throw std::runtime_error("no track '" + name + "' read back");
    return *found;
}

// The buses that reach no device port: none in a project Cubase saved with its
// interface's ports; every input and output bus of a written project (its base's ports
// are taken out), the buses the session adds among them.
TEST(CPRMixerBuild, BusesWithoutADevicePortAreFound) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    // The saved project is the control case: both lists must be empty for it. Without this check,
    // a search that reported every bus as unconnected would still pass the checks on the written
    // project below.
    const auto saved = CPROutputBuses::busesWithoutPorts(CPRTestProjects::readRealProject("NutstoneOrg-PS.Git-Testing__test.cpr"));
    EXPECT_EQ(saved, CPROutputBuses::CPRUnconnectedBuses{});
    // The process id keeps test processes that run at the same time out of each other's folders.
    const auto folder = fs::temp_directory_path() / ("vantrel-cpr-ports-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const auto built = CPRProjectBuilder::buildSessionWithReport(mixerPack(true), folder / "Ports.cpr", mixerSession());
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(built.bytes));
    std::vector<std::string> outputs;
    for (const auto& bus : model.outputBuses) outputs.push_back(bus.name);
    // The expected names come from the project as read back and not from the session, because
    // "Surround" has no template in this pack and is never written, while the base's own output
    // bus is there beside those of the session. Names are compared in order.
    EXPECT_EQ(built.unconnectedBuses.outputs, outputs);
    // The result the build reports must match a fresh search of its finished bytes, so the report
    // cannot drift from what the project holds.
    EXPECT_EQ(built.unconnectedBuses, CPROutputBuses::busesWithoutPorts(built.bytes));
    EXPECT_FALSE(built.unconnectedBuses.inputs.empty());
    fs::remove_all(folder);
}

// Follows one session through the build twice: first with our own reader, which shows the stored
// ids and raw panner values, then with the import, which shows names and user scales. A fault in
// the writer shows up in the first half; a difference in the second half alone points to the
// import.
TEST(CPRMixerBuild, BusesRoutingSendsAndPansReadBackThroughReaderAndImport) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto folder = fs::temp_directory_path() / ("vantrel-cpr-mixer-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const auto output = folder / "Mixer.cpr";
    const auto session = mixerSession();
    // This check knows only the session, not the pack. It stays empty although "Surround" cannot
    // be written, as that loss depends on the pack and belongs to the warnings of the build.
    EXPECT_EQ(CPRProjectBuilder::unwritableParts(session), std::vector<std::string>{});
    const auto built = CPRProjectBuilder::buildSessionWithReport(mixerPack(true), output, session);
    EXPECT_EQ(CPRStructuralValidator::validateProject(built.bytes, output), std::vector<CPRValidationIssue>{});
    // The whole list is compared, so an extra warning or another order fails as well. One missing
    // bus causes three lines: the bus itself, the send of "Lead" into it and the output of "Wide",
    // which falls back to the main output.
    EXPECT_EQ(built.report.warnings,
              (std::vector<std::string>{
                  "Output bus 'Surround' (5.1) not written: the pack holds no output bus of that format (template "
                  "'_BUS_5.1') — what is routed to it plays through the main output",
                  "Track 'Lead': send to 'Surround' not written — its bus is not in the project",
                  "Track 'Wide' fed 'Surround', which is not written; it reaches the main output instead"}));

    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(built.bytes));
    std::vector<std::string> buses;
    // Routing is stored as ids, so the names are mapped to ids first and later checks compare
    // through this map. Sub-paths go into the same map, so "Main L" can be looked up like a bus.
    std::map<std::string, std::int64_t> uid;
    for (const auto& bus : model.outputBuses) {
        buses.push_back(bus.name + (bus.isDefault ? " (main)" : "") + " " + bus.format);
        uid[bus.name] = bus.busUID;
        for (const auto& path : bus.subPaths) uid[path.name] = path.busUID;
    }
    // The base's "Stereo Out" stays in the project and the session's buses follow it in their own
    // order. The main mark moves from the base's bus to "Main", as the session names it as its
    // main mix bus.
    EXPECT_EQ(buses, (std::vector<std::string>{"Stereo Out stereo", "Main (main) stereo", "Aux stereo", "Mono FX mono"}));
    ASSERT_TRUE(model.mainOutputVolume);
    EXPECT_DOUBLE_EQ(*model.mainOutputVolume, -3.0);

    const auto& lead = trackNamed(model, "Lead");
    EXPECT_EQ(lead.outputBusID, uid.at("Aux"));
    EXPECT_EQ(lead.pannerType, 4);
    ASSERT_TRUE(lead.pannerX);
    // The stored position runs from 0 to 1 across the pan range: (-30 + 100) / 200 = 0.35. The
    // centre would be 0.5.
    EXPECT_FLOAT_EQ(*lead.pannerX, 0.35f);
    // Two sends went in and one comes back: the one into "Surround" was left out with its warning
    // above. The assertion has to stop the test here, since the lines below read the first send by
    // index.
    ASSERT_EQ(lead.sends.size(), 1u);
    EXPECT_EQ(lead.sends[0].destinationID, uid.at("Mono FX"));
    EXPECT_NEAR(lead.sends[0].level, -6.0, 1e-3);
    EXPECT_TRUE(lead.sends[0].isPreFader);
    EXPECT_TRUE(lead.sends[0].isEnabled);
    const auto& pad = trackNamed(model, "Pad");
    EXPECT_EQ(pad.outputBusID, uid.at("Main")) << "a track without an output plays through the main output";
    EXPECT_EQ(pad.pannerType, 1);
    ASSERT_EQ(pad.sends.size(), 1u);
    // A send keeps its slot number even if the slots before it are empty. "Pad" has one send,
    // found at index 0 of the list, and its slot is still 2.
    EXPECT_EQ(pad.sends[0].slot, 2);
    EXPECT_EQ(pad.sends[0].destinationID, uid.at("Aux"));
    EXPECT_EQ(pad.sends[0].pannerType, 1);
    EXPECT_NEAR(*pad.sends[0].pan, -0.5, 1e-6);
    EXPECT_NEAR(*pad.sends[0].panY, 0.25, 1e-6);
    // An output id of 0 stands for a track connected to nothing. It is not the same as a missing
    // output name, which leads to the main output as it does for "Pad".
    EXPECT_EQ(trackNamed(model, "Unplugged").outputBusID, 0);
    EXPECT_EQ(trackNamed(model, "Unplugged").pannerType, 2) << "a stereo track without pan has the centred balance";
    EXPECT_EQ(trackNamed(model, "Wide").outputBusID, uid.at("Main")) << "its bus is not written: the main output";
    const auto& keys = trackNamed(model, "Keys");
    EXPECT_EQ(keys.pannerType, 2);
    ASSERT_TRUE(keys.pannerX);
    // A balance uses the same scale as a mono position: (10 + 100) / 200 = 0.55. What tells the
    // two apart is the panner type, 2 here and 4 for "Lead"; the pair of positions on "Pad" has
    // type 1.
    EXPECT_FLOAT_EQ(*keys.pannerX, 0.55f);

    // The import: the same routing, levels and pans.
    PlatformFileIO::writeDurably(std::span<const std::byte>(built.bytes), output);
    const auto imported = SteinbergQRBSourceRouter::routeSteinbergSource(output.string()).session;
    // The result type is spelled out so that the lambda returns a reference into the imported
    // session and not a copy of the track. The throw takes the place of an assertion, which cannot
    // be used in a function that returns a value.
    const auto track = [&](const std::string& name) -> const QRBTrack& {
        const auto found = std::find_if(imported.tracks.begin(), imported.tracks.end(), [&](const auto& t) { return t.name == name; });
        if (found == imported.tracks.end()) throw std::runtime_error("no track '" + name + "' imported");
        return *found;
    };
    EXPECT_EQ(track("Lead").output, "Aux");
    EXPECT_EQ(track("Pad").output, "Main");
    ASSERT_EQ(track("Lead").sends.size(), 1u);
    EXPECT_EQ(track("Lead").sends[0].bus, "Mono FX");
    EXPECT_TRUE(track("Lead").sends[0].preFader);
    // A fixed level is imported as a list of points whose first value is the level. Both the list
    // and its content are optional, so this has to hold before the first point is read.
    ASSERT_TRUE(track("Lead").sends[0].volume && !track("Lead").sends[0].volume->empty());
    EXPECT_NEAR(track("Lead").sends[0].volume->front().value, -6.0, 1e-3);
    ASSERT_EQ(track("Pad").sends.size(), 1u);
    EXPECT_EQ(track("Pad").sends[0].bus, "Aux");
    ASSERT_TRUE(track("Pad").sends[0].pan && track("Pad").sends[0].panR);
    EXPECT_EQ(track("Pad").sends[0].pan->front().value, -50);
    EXPECT_EQ(track("Pad").sends[0].panR->front().value, 25);
    ASSERT_TRUE(track("Pad").pan && track("Pad").panR);
    EXPECT_EQ(track("Pad").pan->front().value, -50);
    EXPECT_EQ(track("Pad").panR->front().value, 80);
    ASSERT_TRUE(track("Lead").pan);
    EXPECT_EQ(track("Lead").pan->front().value, -30);
    // A balance reads back as the balance it was, not as a pair of positions.
    ASSERT_TRUE(track("Keys").pan);
    // The list must hold one point at position 0 with the value 10. Together with the missing
    // right position and the balance flag below, this keeps a balance apart from a pair of
    // positions, which would fill both lists as "Pad" does.
    EXPECT_EQ(*track("Keys").pan, (std::vector<QRBIntegerPoint>{{.position = 0, .value = 10}}));
    EXPECT_FALSE(track("Keys").panR);
    EXPECT_TRUE(track("Keys").panBalance);
    fs::remove_all(folder);
}

// Covers the case where the session's main bus itself cannot be written. The build must not fail
// over it: the base's bus keeps its role as main output, and the master level and the tracks
// without a usable output go there.
TEST(CPRMixerBuild, BusesWithoutATemplateAreNamedAndTheirTracksPlayThroughTheMainOutput) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto output = fs::temp_directory_path() / ("vantrel-cpr-mixer-harvested-" + std::to_string(::getpid()) + ".cpr");
    auto session = mixerSession();
    session.mainMixBusName = "Mono FX";  // a bus the pack cannot write
    const auto built = CPRProjectBuilder::buildSessionWithReport(mixerPack(false), output, session);
    EXPECT_EQ(CPRStructuralValidator::validateProject(built.bytes, output), std::vector<CPRValidationIssue>{});
    // Buses are named before the tracks that lose something by them. "Lead" gets two lines, one
    // for each lost send, and no line for its output, because "Aux" is stereo and is written from
    // the base's item.
    EXPECT_EQ(built.report.warnings,
              (std::vector<std::string>{
                  "Output bus 'Mono FX' (mono) not written: the pack holds no output bus of that format (template "
                  "'_BUS_mono') — what is routed to it plays through the main output",
                  "Output bus 'Surround' (5.1) not written: the pack holds no output bus of that format (template "
                  "'_BUS_5.1') — what is routed to it plays through the main output",
                  "Track 'Lead': send to 'Mono FX' not written — its bus is not in the project",
                  "Track 'Lead': send to 'Surround' not written — its bus is not in the project",
                  "Track 'Wide' fed 'Surround', which is not written; it reaches the main output instead"}));
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(built.bytes));
    ASSERT_FALSE(model.outputBuses.empty());
    EXPECT_TRUE(model.outputBuses[0].isDefault) << "the main output stays Stereo Out";
    // "Pad" names no output and the session's main bus is missing, so its id must be that of the
    // first bus, the one the base brought along.
    EXPECT_EQ(trackNamed(model, "Pad").outputBusID, model.outputBuses[0].busUID);
    EXPECT_TRUE(trackNamed(model, "Lead").sends.empty());
    ASSERT_TRUE(model.mainOutputVolume);
    EXPECT_DOUBLE_EQ(*model.mainOutputVolume, -3.0) << "the master level goes on the main output there is";
}

// The plan names, before any build, what of the mixer the pack leaves the build unable to
// write; with the bricks in the pack nothing.
TEST(CPRMixerBuild, ThePlanNamesTheMixerElementsAPackCannotWrite) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto session = mixerSession();
    // No output path and no build are involved here: the plan is worked out from the pack and the
    // session alone. Its lines for missing buses are worded differently from the build's and carry
    // the name of the pack, so the two lists cannot be compared as text.
    const auto harvested = mixerPack(false);
    EXPECT_EQ(CPRProjectBuilder::mixerElementsNotWritten(harvested, session),
              (std::vector<std::string>{
                  "Output bus 'Mono FX' (mono): template '_BUS_mono' is not in the " + harvested.name +
                      " — what is routed to it plays through the main output",
                  "Output bus 'Surround' (5.1): template '_BUS_5.1' is not in the " + harvested.name +
                      " — what is routed to it plays through the main output",
                  "Track 'Lead': send to 'Mono FX' not written — its bus is not in the project",
                  "Track 'Lead': send to 'Surround' not written — its bus is not in the project",
                  "Track 'Wide' fed 'Surround', which is not written; it reaches the main output instead"}));
    // This pack has both optional buses and the panners for mono and stereo channels, so the plan
    // must be empty. It guards against a plan that names losses the build would not have.
    EXPECT_EQ(CPRProjectBuilder::mixerElementsNotWritten(mixerPack(true, true), session), std::vector<std::string>{});
    // With the surround bus but without the panners a channel needs to feed it.
    auto withoutPanners = mixerPack(true, true);
    std::erase_if(withoutPanners.templates,
                  [](const TemplatePackEntry& e) { return e.id.starts_with(CPRProjectBuilder::kMultiPannerPrefix); });
    EXPECT_EQ(CPRProjectBuilder::mixerElementsNotWritten(withoutPanners, session),
              (std::vector<std::string>{
                  "Track 'Lead': send to 'Surround' needs template '_PANNER_MULTI_mono', which is not in the " +
                      withoutPanners.name + " — not written",
                  "Track 'Wide': output 'Surround' needs template '_PANNER_MULTI_stereo', which is not in the " +
                      withoutPanners.name + " — the track plays through the main output"}));
}

// An instrument track's stereo channel is planned as the build routes it: its send into a
// bus the pack cannot write and its output into one are named; without the instrument
// track template it is a MIDI track, which its writer names whole.
TEST(CPRMixerBuild, ThePlanNamesWhatAnInstrumentChannelCannotReach) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto session = mixerSession();
    // With the audio tracks gone, the lines about tracks can only come from "Keys", the one MIDI
    // track.
    session.audioTracks.clear();
    session.midiTracks = {{.name = "Keys", .kind = "instr",
                           .sends = {{.slot = 0, .destination = "Mono FX", .on = true}, {.slot = 1, .destination = "Aux", .on = true}},
                           .output = "Surround"}};
    auto harvested = mixerPack(false);
    // As long as the pack has no instrument track template, the plan must not name routing losses
    // for "Keys": there would be no instrument channel that could lose a send or an output.
    EXPECT_THAT(CPRProjectBuilder::mixerElementsNotWritten(harvested, session),
                ::testing::Not(::testing::Contains(::testing::HasSubstr("Track 'Keys'"))));
    const char* donor = "NutstoneOrg-PS.Git-Testing__test.cpr";
    // The same pack gains only the instrument track brick, so the difference between this plan and
    // the one before it is due to that brick alone. It is pushed last, which the copy into the
    // second pack below relies on.
    harvested.templates.push_back(CPRMidiTrackTemplates::toPackEntry(
        CPRMidiTrackTemplates::harvestInstrumentTrack(CPRTestProjects::readRealProject(donor)), donor));
    const auto lines = CPRProjectBuilder::mixerElementsNotWritten(harvested, session);
    EXPECT_THAT(lines, ::testing::Contains("Track 'Keys': send to 'Mono FX' not written — its bus is not in the project"));
    EXPECT_THAT(lines, ::testing::Contains("Track 'Keys' fed 'Surround', which is not written; it reaches the main output instead"));
    // The send into "Aux" can be written, so no line may mention that bus. This catches a plan
    // that names the sends of an instrument channel wholesale.
    EXPECT_THAT(lines, ::testing::Not(::testing::Contains(::testing::HasSubstr("'Aux'"))));
    // With the surround bus in the pack: the channel keeps its stereo panner, and the bus
    // would need a MultiPanner.
    auto full = mixerPack(true, true);
    // The last entry is the instrument track brick added above. Pushing anything after it would
    // put the wrong template into this pack.
    full.templates.push_back(harvested.templates.back());
    const std::string wide = "Track 'Keys': output 'Surround' (5.1) needs a MultiPanner, which this writer does not give "
                             "an instrument channel — the track plays through the main output";
    EXPECT_THAT(CPRProjectBuilder::mixerElementsNotWritten(full, session), ::testing::Contains(wide));
    // The build does as the plan says.
    const auto folder = fs::temp_directory_path() / ("vantrel-cpr-instrument-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const auto built = CPRProjectBuilder::buildSessionWithReport(full, folder / "Keys.cpr", session);
    EXPECT_THAT(built.report.warnings, ::testing::Contains(wide));
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(built.bytes));
    // Starts at -1 and not at 0, because 0 is the id of a track connected to nothing. If "Main"
    // were missing, a disconnected "Keys" would otherwise pass the check below.
    std::int64_t main = -1;
    for (const auto& bus : model.outputBuses)
        if (bus.name == "Main") main = bus.busUID;
    EXPECT_EQ(trackNamed(model, "Keys").outputBusID, main);
    // In this pack both "Mono FX" and "Aux" have a bus, so both sends stay although the output had
    // to fall back to the main output. Losing the output must not take the sends with it.
    EXPECT_EQ(trackNamed(model, "Keys").sends.size(), 2u);
    fs::remove_all(folder);
}

// A surround panner the project cannot carry (its bus or the MultiPanner of its channel
// not in the pack, or its track disconnected) is named by the plan and the build, and its
// lanes are not written: the surround axes share the stereo panner's tags, so a lane of
// one on the stereo panner of the main output would move the track's pan.
TEST(CPRMixerBuild, ASurroundPannerTheProjectCannotCarryIsNamedAndLeavesTheStereoPannerAlone) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto output = fs::temp_directory_path() / ("vantrel-cpr-mixer-panner-" + std::to_string(::getpid()) + ".cpr");
    auto withoutPanners = mixerPack(true, true);
    std::erase_if(withoutPanners.templates,
                  [](const TemplatePackEntry& e) { return e.id.starts_with(CPRProjectBuilder::kMultiPannerPrefix); });
    // A case carries its own pack because the reason for the loss lies there in two of the three:
    // no 5.1 bus, or the bus without MultiPanners. In the third the pack has everything and the
    // track's own state is the reason.
    struct Case {
        const char* what;
        TemplatePack pack;
        bool disconnected;
        std::string loss;
    };
    // The first two cases share this text. Whether the bus or the panner is missing, the track
    // ends up on the main output, and that is a stereo bus.
    const std::string onStereo =
        "Track 'Wide': its surround panner not written — the output it plays through in the project takes no surround panner";
    const Case cases[] = {
        {"no 5.1 bus in the pack", mixerPack(true), false, onStereo},
        {"no MultiPanner in the pack", withoutPanners, false, onStereo},
        {"disconnected", mixerPack(true, true), true, "Track 'Wide': its surround panner not written — its main output is disconnected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto session = mixerSession();
        // Position 3 is "Wide", the stereo track routed to "Surround". It gets a panner knob and a
        // lane on one of the surround axes, so both kinds of data are there to be lost.
        auto& wide = session.audioTracks[3];
        wide.mainOutputDisconnected = c.disconnected;
        wide.pannerParameters = std::map<std::string, double>{{"x", 20.0}};
        wide.automationLanes["pan_x"] = {{0.0, -50.0}, {1.0, 50.0}};
        const auto plan = CPRProjectBuilder::mixerElementsNotWritten(c.pack, session);
        // Counted and not just searched for: the loss must be named exactly once even though a
        // fixed knob and a lane are affected together. The same text must come from the plan and
        // from the build.
        EXPECT_EQ(std::count(plan.begin(), plan.end(), c.loss), 1) << ::testing::PrintToString(plan);
        const auto built = CPRProjectBuilder::buildSessionWithReport(c.pack, output, session);
        EXPECT_EQ(CPRStructuralValidator::validateProject(built.bytes, output), std::vector<CPRValidationIssue>{});
        EXPECT_EQ(std::count(built.report.warnings.begin(), built.report.warnings.end(), c.loss), 1)
            << ::testing::PrintToString(built.report.warnings);
        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(built.bytes));
        const auto& read = trackNamed(model, "Wide");
        // Checks the project and not only the warning: the lane must be gone, and no surround knob
        // may be read back either.
        EXPECT_TRUE(read.automationLanes.empty()) << "no lane of the surround axes on the stereo panner";
        EXPECT_TRUE(read.pannerParameters.empty());
    }
}

// With a 5.1 bus and the MultiPanners in the pack (made in test support: no saved project
// at hand holds either), a stereo track routed to the 5.1 bus gets its surround panner with
// the track's knobs, and a mono track's send into it a MultiPanner of its own.
TEST(CPRMixerBuild, ATrackOnASurroundBusGetsItsMultiPanner) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto folder = fs::temp_directory_path() / ("vantrel-cpr-mixer-surround-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const auto output = folder / "Surround.cpr";
    auto session = mixerSession();
    // Three knobs are set and "z" is left out on purpose of the later check, which expects it to
    // read back as 0. That shows that a knob the session does not mention has a defined value in
    // the project.
    session.audioTracks[3].pannerParameters = std::map<std::string, double>{{"x", 20.0}, {"y", 40.0}, {"lfe_level", -12.0}};
    const auto built = CPRProjectBuilder::buildSessionWithReport(mixerPack(true, true), output, session);
    EXPECT_EQ(CPRStructuralValidator::validateProject(built.bytes, output), std::vector<CPRValidationIssue>{});
    // With both optional buses and both panners in the pack, nothing of the session may be named
    // as lost, so even a harmless new warning fails here.
    EXPECT_EQ(built.report.warnings, std::vector<std::string>{});
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(built.bytes));
    std::map<std::string, std::int64_t> uid;
    std::map<std::string, std::string> format;
    for (const auto& bus : model.outputBuses) {
        uid[bus.name] = bus.busUID;
        format[bus.name] = bus.format;
    }
    EXPECT_EQ(format.at("Surround"), "5.1");
    const auto& wide = trackNamed(model, "Wide");
    EXPECT_EQ(wide.outputBusID, uid.at("Surround"));
    for (const auto& [knob, value] : std::map<std::string, double>{{"x", 20.0}, {"y", 40.0}, {"lfe_level", -12.0}, {"z", 0.0}}) {
        ASSERT_TRUE(wide.pannerParameters.contains(knob)) << knob;
        EXPECT_DOUBLE_EQ(wide.pannerParameters.at(knob), value) << knob;
    }
    const auto& lead = trackNamed(model, "Lead");
    // Here both sends of "Lead" are written, against one in the tests whose pack lacks the 5.1
    // bus. Index 1 is therefore the send into "Surround".
    ASSERT_EQ(lead.sends.size(), 2u);
    EXPECT_EQ(lead.sends[1].destinationID, uid.at("Surround"));
    // The import finds the surround bus and the track on it.
    PlatformFileIO::writeDurably(std::span<const std::byte>(built.bytes), output);
    const auto imported = SteinbergQRBSourceRouter::routeSteinbergSource(output.string()).session;
    const auto found = std::find_if(imported.tracks.begin(), imported.tracks.end(), [](const auto& t) { return t.name == "Wide"; });
    ASSERT_NE(found, imported.tracks.end());
    EXPECT_EQ(found->output, "Surround");
    EXPECT_FALSE(found->surroundPan.empty());
    fs::remove_all(folder);
}

// The automation of the sends becomes lanes of the track's automation node: each slot's
// level, on switch and two pan lanes read back through our reader and the import with
// their points (time within a sample, same values), on a linear track and on a musical
// one at 97 BPM (points between ticks); "MParamEvent" is declared once. A send into the
// 5.1 bus keeps its level lane; its pan lanes have no place in its MultiPanner and are named.
TEST(CPRMixerBuild, SendAutomationReadsBackThroughReaderAndImport) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto folder = fs::temp_directory_path() / ("vantrel-cpr-mixer-send-lanes-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const auto output = folder / "Send lanes.cpr";
    using Points = std::vector<CPRAutomationPoint>;
    using Mutes = std::vector<CPRMutePoint>;
    auto session = mixerSession();
    // This is a reference into the session, so the points set through it reach the build and the
    // import checks further down can read them again as expected values. The track list must not
    // grow while the reference is in use.
    auto& lead = session.audioTracks[0];  // mono: slot 0 into "Mono FX", slot 1 into "Surround"
    lead.sends[0].volumePoints = Points{{0.0, -6.0}, {1.5, -20.0}, {3.0, 0.0}};
    lead.sends[0].mutePoints = Mutes{{0.5, true}, {2.0, false}};
    lead.sends[0].panPoints = Points{{0.0, -1.0}, {2.0, 0.5}};
    lead.sends[1].volumePoints = Points{{1.0, -12.0}, {2.0, -3.0}};
    // These points are meant to be lost. The level lane of the same send is kept, so the test
    // shows that only the pan lanes fall away and not the automation of the whole send.
    lead.sends[1].panPoints = Points{{0.0, 0.25}, {1.0, -0.25}};
    // The tempo matters for the musical track only. At 97 BPM the point at 0.1234567 s lies at
    // 0.1234567 * 97 / 60, about 0.1996 beats, so the time has to survive a conversion to beats
    // and back.
    session.tempoBpm = 97.0;
    auto& pad = session.audioTracks[1];  // stereo, musical: slot 2 into "Aux"
    pad.trackTimebase = "musical";
    pad.sends[0].volumePoints = Points{{0.1234567, -10.0}};
    pad.sends[0].panPoints = Points{{0.0, -1.0}, {1.0, -0.5}};
    pad.sends[0].panRPoints = Points{{0.0, 1.0}, {1.0, 0.5}};
    const auto built = CPRProjectBuilder::buildSessionWithReport(mixerPack(true, true), output, session);
    EXPECT_EQ(CPRStructuralValidator::validateProject(built.bytes, output), std::vector<CPRValidationIssue>{});
    EXPECT_EQ(built.report.warnings, std::vector<std::string>{"Track 'Lead': the pan automation of send slot 1 to 'Surround' "
                                                              "not written (its MultiPanner has no lane for it)"});
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(built.bytes));
    // Adds 1 for a match and 0 otherwise. The archive must introduce this class once, however many
    // lanes on the two tracks use it; the points in the lanes after the first must not declare it
    // again.
    std::size_t declarations = 0;
    for (const auto& declaration : parsed.classDeclarations) declarations += declaration.className == "MParamEvent";
    EXPECT_EQ(declarations, 1u);

    struct Lane {
        std::string track;
        std::int64_t slot;
        std::string lane;  // "level", "mute", "pan", "pan2"
        Points points;     // seconds; dB, 1 for switched off, -1...1
    };
    // The rows without points count as much as the others: a mono send must have no second pan
    // lane, and the send into the 5.1 bus no pan lane. A mute point is written here as 1 for
    // switched off and 0 for on, in the same point type as the levels.
    const std::vector<Lane> lanes = {
        {"Lead", 0, "level", {{0.0, -6.0}, {1.5, -20.0}, {3.0, 0.0}}},
        {"Lead", 0, "mute", {{0.5, 1.0}, {2.0, 0.0}}},
        {"Lead", 0, "pan", {{0.0, -1.0}, {2.0, 0.5}}},
        {"Lead", 0, "pan2", {}},
        {"Lead", 1, "level", {{1.0, -12.0}, {2.0, -3.0}}},
        {"Lead", 1, "pan", {}},
        {"Pad", 2, "level", {{0.1234567, -10.0}}},
        {"Pad", 2, "pan", {{0.0, -1.0}, {1.0, -0.5}}},
        {"Pad", 2, "pan2", {{0.0, 1.0}, {1.0, 0.5}}},
    };
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(built.bytes));
    for (const auto& want : lanes) {
        SCOPED_TRACE(want.track + " slot " + std::to_string(want.slot) + " " + want.lane);
        const auto& sends = trackNamed(model, want.track).sends;
        // Sends are looked up by slot number and not by index, since slots can have gaps: the only
        // send of "Pad" is in slot 2.
        const auto send = std::find_if(sends.begin(), sends.end(), [&](const CPRSendModel& s) { return s.slot == want.slot; });
        ASSERT_NE(send, sends.end());
        const auto& read = want.lane == "level" ? send->levelAutomation
                           : want.lane == "mute" ? send->muteAutomation
                           : want.lane == "pan"  ? send->panAutomation
                                                 : send->pan2Automation;
        // Has to stop the test, because the loop below reads both lists with one index.
        ASSERT_EQ(read.size(), want.points.size());
        for (std::size_t k = 0; k < read.size(); ++k) {
            // Times may be off by one sample, 1/48000 s or about 21 microseconds, which leaves
            // room for the way through beats on the musical track. Levels in dB are allowed 0.001,
            // the pan and mute values only a millionth.
            EXPECT_NEAR(read[k].seconds, want.points[k].seconds, 1.0 / session.sampleRate) << k;
            EXPECT_NEAR(read[k].value, want.points[k].value, want.lane == "level" ? 1e-3 : 1e-6) << k;
        }
    }

    // The import: the sends' volume, mute and pan lists carry the same points.
    PlatformFileIO::writeDurably(std::span<const std::byte>(built.bytes), output);
    const auto imported = SteinbergQRBSourceRouter::routeSteinbergSource(output.string()).session;
    const auto sendTo = [&](const std::string& name, const std::string& bus) -> const QRBSend& {
        const auto track = std::find_if(imported.tracks.begin(), imported.tracks.end(), [&](const auto& t) { return t.name == name; });
        if (track == imported.tracks.end()) throw std::runtime_error("no track '" + name + "' imported");
        const auto send = std::find_if(track->sends.begin(), track->sends.end(), [&](const QRBSend& s) { return s.bus == bus; });
        if (send == track->sends.end()) throw std::runtime_error("no send of '" + name + "' to '" + bus + "' imported");
        return *send;
    };
    // The import counts positions in samples, the session in seconds: 1.5 s becomes 72000 at 48000
    // Hz.
    const auto samples = [&](double seconds) { return seconds * session.sampleRate; };
    const auto& toMono = sendTo("Lead", "Mono FX");
    ASSERT_TRUE(toMono.volume && toMono.mute && toMono.pan);
    ASSERT_EQ(toMono.volume->size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(static_cast<double>((*toMono.volume)[k].position), samples((*lead.sends[0].volumePoints)[k].seconds), 1.0);
        EXPECT_NEAR((*toMono.volume)[k].value, (*lead.sends[0].volumePoints)[k].value, 1e-3);
    }
    // Switch points are compared exactly: 0.5 s is sample 24000 and 2 s is sample 96000. The pan
    // list below also changes scale, so -1 and 0.5 become -100 and 50.
    EXPECT_EQ(*toMono.mute, (std::vector<QRBSwitchPoint>{{24000, true}, {96000, false}}));
    EXPECT_EQ(*toMono.pan, (std::vector<QRBIntegerPoint>{{0, -100}, {96000, 50}}));
    const auto& toSurround = sendTo("Lead", "Surround");
    ASSERT_TRUE(toSurround.volume);
    ASSERT_EQ(toSurround.volume->size(), 2u);
    EXPECT_EQ((*toSurround.volume)[1].position, 96000);
    EXPECT_NEAR((*toSurround.volume)[1].value, -3.0, 1e-3);
    const auto& toAux = sendTo("Pad", "Aux");
    ASSERT_TRUE(toAux.pan && toAux.panR);
    // "Pad" is the musical track, so its points at 1 s must come back at exactly sample 48000
    // after the conversion at 97 BPM. Left and right are separate lists and must not be swapped.
    EXPECT_EQ(*toAux.pan, (std::vector<QRBIntegerPoint>{{0, -100}, {48000, -50}}));
    EXPECT_EQ(*toAux.panR, (std::vector<QRBIntegerPoint>{{0, 100}, {48000, 50}}));
    fs::remove_all(folder);
}

// A 5.1 channel feeds a stereo bus through its own panner, but a send from it into a
// stereo bus, or its output into a narrower surround bus (4.0), needs a downmixer the
// writer has no template for: the plan names both, the build writes the project without
// them (the send left out, the output on the main output) and its warnings say so,
// instead of failing the whole build. Its send into the 5.1 bus is written.
// A track without a surround panner feeding a surround bus gets the bus's panner, centred:
// the pan it has off the centre (a mono track's position, a stereo track's balance or
// dual positions) is named, and the build goes on; a centred one needs no word.
TEST(CPRMixerBuild, APanASurroundOutputDoesNotTakeIsNamed) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto session = mixerSession();
    CPRAudioTrackSpec mono{.name = "Mono Wide", .format = "mono", .outputName = "Surround"};
    mono.pan = -30.0;
    CPRAudioTrackSpec balance{.name = "Balance Wide", .format = "stereo", .outputName = "Surround"};
    balance.pan = 30.0;
    CPRAudioTrackSpec dual{.name = "Dual Wide", .format = "stereo", .outputName = "Surround"};
    dual.pan = -100.0;
    dual.panRight = 40.0;
    // The control case: its pan is set, but set to the centre. The surround panner is written
    // centred as well, so nothing is lost and no line may name this track.
    CPRAudioTrackSpec centred{.name = "Centred Wide", .format = "mono", .outputName = "Surround"};
    centred.pan = 0.0;
    session.audioTracks.insert(session.audioTracks.end(), {mono, balance, dual, centred});
    const auto output = fs::temp_directory_path() / ("vantrel-cpr-mixer-wide-pan-" + std::to_string(::getpid()) + ".cpr");
    const auto built = CPRProjectBuilder::buildSessionWithReport(mixerPack(true, true), output, session);
    EXPECT_EQ(CPRStructuralValidator::validateProject(built.bytes, output), std::vector<CPRValidationIssue>{});
    // Only lines about a lost pan are picked out, which leaves the test untouched by warnings on
    // other subjects. Their order must follow the tracks in the session.
    std::vector<std::string> named;
    for (const auto& warning : built.report.warnings)
        if (warning.find("its pan") != std::string::npos) named.push_back(warning);
    // The text begins with the quote that closes the track name, so the three expected lines can
    // be put together from the names alone.
    const std::string takes = "': its pan not written — its output (5.1) takes the surround panner, written centred";
    EXPECT_EQ(named, (std::vector<std::string>{"Track 'Mono Wide" + takes, "Track 'Balance Wide" + takes, "Track 'Dual Wide" + takes}));
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(built.bytes));
    std::int64_t surround = 0;
    for (const auto& bus : model.outputBuses)
        if (bus.name == "Surround") surround = bus.busUID;
    // An id of 0 would also fit tracks connected to nothing, so the test must not go on if the 5.1
    // bus was not found.
    ASSERT_NE(surround, 0);
    for (const char* name : {"Mono Wide", "Balance Wide", "Dual Wide", "Centred Wide"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(trackNamed(model, name).outputBusID, surround);
        EXPECT_FALSE(trackNamed(model, name).pannerParameters.empty()) << "the surround panner";
    }
}

// The session uses a 5.1 track, "Ambience", that meets three kinds of destination: a narrower
// surround bus as output, a stereo bus by send and a 5.1 bus by send. Only the last can be written
// directly. The pack is completed so far that no other template is missing, so the lines that
// remain have the missing downmixer as their cause.
TEST(CPRMixerBuild, WhatASurroundChannelFeedsOnlyThroughADownmixerIsNamedNotAFailedBuild) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto pack = mixerPack(true, true);
    const auto saved = CPRTestProjects::readRealProject("NutstoneOrg-PS.Git-Testing__test.cpr");
    pack.templates.push_back(CPRSyntheticBricks::surroundTrackEntry(saved, "5.1"));
    const auto base = CPREmptyProject::emptyCubase13Base();
    pack.templates.push_back({.id = std::string(CPRProjectBuilder::kBusTemplatePrefix) + "4.0",
                              .bytes = CPRSyntheticBusItems::itemOfFormat(
                                  CPROutputBuses::templatesFromProject(base).items.at("stereo"), "4.0"),
                              .storage = TemplatePackStorage::base64,
                              .origin = {.session = "test"}});
    // mixerPack brings MultiPanners for mono and stereo channels only. "Ambience" is itself 5.1,
    // so a panner for that source format is made here in the same way from the saved one.
    const auto node = CPRTrackPanners::locateAudioTrackInstance(saved, {});
    const auto [start, end] = CPRTrackPanners::locatePannerAttribute(saved, node);
    pack.templates.push_back({.id = std::string(CPRProjectBuilder::kMultiPannerPrefix) + "5.1",
                              .bytes = CPRSyntheticBusItems::multiPannerOf(
                                  std::vector<std::byte>(saved.begin() + start, saved.begin() + end), "5.1"),
                              .storage = TemplatePackStorage::base64,
                              .origin = {.session = "test"}});
    auto session = mixerSession();
    session.outputBuses.push_back({"Quad", "4.0", std::nullopt, {}});
    CPRAudioTrackSpec ambience{.name = "Ambience", .format = "5.1", .outputName = "Quad"};
    ambience.sends = {{.slot = 0, .destination = "Aux", .level = -6.0, .on = true},
                      {.slot = 1, .destination = "Surround", .level = -3.0, .on = true}};
    session.audioTracks.push_back(ambience);
    // Both lists hold only the two lines for "Ambience", output first and send second. The build's
    // lines add the format of the destination, (4.0) and (stereo), so plan and build are checked
    // against separate texts.
    EXPECT_EQ(CPRProjectBuilder::mixerElementsNotWritten(pack, session),
              (std::vector<std::string>{
                  "Track 'Ambience': output 'Quad' cannot take a 5.1 channel without a downmixer, which the writer has "
                  "no template for — the track plays through the main output",
                  "Track 'Ambience': send to 'Aux' cannot take a 5.1 channel without a downmixer, which the writer has "
                  "no template for — not written"}));
    const auto output = fs::temp_directory_path() / ("vantrel-cpr-mixer-downmix-" + std::to_string(::getpid()) + ".cpr");
    const auto built = CPRProjectBuilder::buildSessionWithReport(pack, output, session);
    EXPECT_EQ(CPRStructuralValidator::validateProject(built.bytes, output), std::vector<CPRValidationIssue>{});
    EXPECT_EQ(built.report.warnings,
              (std::vector<std::string>{
                  "Track 'Ambience': output 'Quad' (4.0) cannot take a 5.1 channel without a downmixer, which the "
                  "writer has no template for — the track plays through the main output",
                  "Track 'Ambience': send to 'Aux' (stereo) not written — a 5.1 channel feeds it only through a "
                  "downmixer, which the writer has no template for"}));
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(built.bytes));
    std::map<std::string, std::int64_t> uid;
    for (const auto& bus : model.outputBuses) uid[bus.name] = bus.busUID;
    const auto& written = trackNamed(model, "Ambience");
    EXPECT_EQ(written.channelFormat, "5.1");
    EXPECT_EQ(written.outputBusID, uid.at("Main")) << "the session's main output";
    // The remaining send is the one from slot 1 into "Surround". It moves to index 0 of the list
    // because the send in slot 0 was left out.
    ASSERT_EQ(written.sends.size(), 1u);
    EXPECT_EQ(written.sends[0].destinationID, uid.at("Surround"));
}

// The pack with the mono FX track brick Cubase 12 saved in the choir project and the mono
// group brick test support makes from it (no saved project at hand holds a group track).
TemplatePack groupPack() {
    // Starts from the pack without the mono and 5.1 buses, which is enough because groupSession
    // has stereo output buses only. The FX and group bricks added below are both mono, so a stereo
    // group finds no brick in this pack; the tests rely on that gap.
    auto pack = mixerPack(false);
    const auto fx = CPRGroupTestBricks::savedFXBrick();
    const auto origin = TemplatePackOrigin{.session = "test"};
    pack.templates.push_back(CPRGroupTrackTemplates::toPackEntry(fx, origin));
    pack.templates.push_back(CPRGroupTrackTemplates::toPackEntry(CPRGroupTestBricks::groupBrickFromFXBrick(fx), origin));
    return TemplatePackCodec::decode(TemplatePackCodec::encode(pack), "group pack");
}

// Groups routed into each other and to a bus, FX tracks fed by sends (one connected to
// nothing), levels on the groups, tracks routed to groups, and a stereo group the pack
// has no brick for.
CPRSessionSpec groupSession() {
    CPRSessionSpec session;
    session.sampleRate = 48000.0;
    session.outputBuses = {{"Main", "stereo", std::nullopt, {}}, {"Aux", "stereo", std::nullopt, {}}};
    session.mainMixBusName = "Main";
    // Position matters here too: "Drums" is group 0 and "Wide Bus" has to stay last, as one test
    // removes it with pop_back. "Drums" plays to "Band", which comes after it, so a build that
    // resolved routing in list order would not find the target. Its send in slot 4 goes to itself
    // and can never be written.
    session.groupTracks = {
        {.name = "Drums",
         .format = "mono",
         .output = "Band",
         .volumeDb = -4.5,
         .kind = "group",
         .sends = {{.slot = 3, .destination = "Verb", .level = -9.0, .on = true},
                   {.slot = 4, .destination = "Drums", .on = true},
                   {.slot = 5, .destination = "Wide Bus", .on = true}}},
        {.name = "Band", .format = "mono", .output = "Aux", .kind = "group", .timebase = "linear"},
        {.name = "Verb", .format = "mono", .volumeDb = -10.0, .kind = "fx", .pan = -40.0},
        {.name = "Delay", .format = "mono", .unrouted = true, .kind = "fx"},
        {.name = "Wide Bus", .format = "stereo", .output = "Main", .kind = "group", .inputs = {"Wide In", "Wide In 2"}},
    };
    // "Kick" and "Snare" play to a group that is written and "Pad" to the one that is not. Between
    // them their sends reach an FX track on the main output, one connected to nothing and the
    // missing group.
    CPRAudioTrackSpec kick{.name = "Kick", .format = "mono", .outputName = "Drums"};
    kick.sends = {{.slot = 0, .destination = "Verb", .level = -6.0, .on = true}};
    CPRAudioTrackSpec snare{.name = "Snare", .format = "mono", .outputName = "Drums"};
    snare.sends = {{.slot = 1, .destination = "Delay", .level = -12.0, .pre = true, .on = true},
                   {.slot = 2, .destination = "Wide Bus", .on = true}};
    CPRAudioTrackSpec pad{.name = "Pad", .format = "stereo", .outputName = "Wide Bus"};
    pad.sends = {{.slot = 0, .destination = "Verb", .level = -3.0, .on = true, .pan = -0.5, .panR = 0.5}};
    session.audioTracks = {kick, snare, pad};
    return session;
}

// Checks the plan, the build's warnings, the stored ids and the import for one session in which
// groups feed groups. Output buses, group tracks and FX tracks are all targets of the same kind
// here, so the checks look their ids up in one map.
TEST(CPRMixerBuild, GroupAndFXTracksAreWrittenWithTheirRoutingLevelsAndSendsIntoThem) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto folder = fs::temp_directory_path() / ("vantrel-cpr-groups-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const auto output = folder / "Groups.cpr";
    const auto session = groupSession();
    const auto pack = groupPack();
    EXPECT_EQ(CPRProjectBuilder::unwritableParts(session), std::vector<std::string>{});
    EXPECT_EQ(CPRProjectBuilder::mixerElementsNotWritten(pack, session),
              (std::vector<std::string>{"Group track 'Wide Bus' (stereo): template '_GROUP_TRACK_stereo' is not in the " +
                                            pack.name + " — not written; what is routed to it plays through the main output",
                                        "Group track 'Drums': send to 'Wide Bus' not written — its bus is not in the project",
                                        "Track 'Snare': send to 'Wide Bus' not written — its bus is not in the project",
                                        "Track 'Pad' fed 'Wide Bus', which is not written; it reaches the main output instead"}));
    const auto built = CPRProjectBuilder::buildSessionWithReport(pack, output, session);
    EXPECT_EQ(CPRStructuralValidator::validateProject(built.bytes, output), std::vector<CPRValidationIssue>{});
    // A group's send to itself is named with the same words as a send to a missing bus. The line
    // for the missing group also lists its input buses, "Wide In" and "Wide In 2", so a user can
    // find the material that fed it.
    EXPECT_EQ(built.report.warnings,
              (std::vector<std::string>{"Group track 'Wide Bus' (stereo) not written: the " + pack.name +
                                            " holds no group track brick of that format (template '_GROUP_TRACK_stereo') "
                                            "— what is routed to it (bus 'Wide In', 'Wide In 2') plays through the main "
                                            "output",
                                        "Group track 'Drums': send to 'Drums' not written — its bus is not in the project",
                                        "Group track 'Drums': send to 'Wide Bus' not written — its bus is not in the project",
                                        "Track 'Snare': send to 'Wide Bus' not written — its bus is not in the project",
                                        "Track 'Pad' fed 'Wide Bus', which is not written; it reaches the main output instead"}));

    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(built.bytes));
    std::map<std::string, std::int64_t> uid;
    for (const auto& bus : model.outputBuses) uid[bus.name] = bus.busUID;
    // Only group and FX tracks are added to the buses. Audio tracks are no routing targets and
    // must not replace a bus of the same name in the map.
    for (const auto& track : model.tracks)
        if (track.kind == "Group" || track.kind == "FXChannel") uid[track.name] = track.busUID;
    struct Expected {
        std::string name;
        std::string kind;
        std::string output;  // empty: connected to nothing
        std::optional<double> level;
    };
    // "Verb" names no output and must land on "Main", while "Delay" is marked as unrouted and must
    // have the id 0. A group without a level in the session has none to compare, so the check of
    // the volume is skipped for it.
    for (const auto& e : std::vector<Expected>{{"Drums", "Group", "Band", -4.5},
                                               {"Band", "Group", "Aux", std::nullopt},
                                               {"Verb", "FXChannel", "Main", -10.0},
                                               {"Delay", "FXChannel", "", std::nullopt}}) {
        SCOPED_TRACE(e.name);
        const auto& track = trackNamed(model, e.name);
        EXPECT_EQ(track.kind, e.kind);
        EXPECT_EQ(track.outputBusID, e.output.empty() ? 0 : uid.at(e.output));
        if (e.level) {
            ASSERT_TRUE(track.hasVolume);
            EXPECT_NEAR(track.volume, *e.level, 1e-3);
        }
    }
    EXPECT_EQ(trackNamed(model, "Band").timebase, "linear");
    const auto& drums = trackNamed(model, "Drums");
    // Three sends went in. The one to "Drums" itself and the one to the missing "Wide Bus" are
    // gone; the one in slot 3 stays and keeps its number.
    ASSERT_EQ(drums.sends.size(), 1u) << "a group's send into an FX track";
    EXPECT_EQ(drums.sends[0].slot, 3);
    EXPECT_EQ(drums.sends[0].destinationID, uid.at("Verb"));
    EXPECT_NEAR(drums.sends[0].level, -9.0, 1e-3);
    const auto& verb = trackNamed(model, "Verb");
    ASSERT_TRUE(verb.pannerX) << "a mono FX track's panner";
    // The same scale as on audio tracks: (-40 + 100) / 200 = 0.3.
    EXPECT_FLOAT_EQ(*verb.pannerX, 0.3f);
    EXPECT_FALSE(std::any_of(model.tracks.begin(), model.tracks.end(), [](const auto& t) { return t.name == "Wide Bus"; }));
    EXPECT_EQ(trackNamed(model, "Kick").outputBusID, uid.at("Drums"));
    EXPECT_EQ(trackNamed(model, "Snare").outputBusID, uid.at("Drums"));
    EXPECT_EQ(trackNamed(model, "Pad").outputBusID, uid.at("Main")) << "its group is not written: the main output";
    const auto& kick = trackNamed(model, "Kick");
    ASSERT_EQ(kick.sends.size(), 1u);
    EXPECT_EQ(kick.sends[0].destinationID, uid.at("Verb"));
    EXPECT_NEAR(kick.sends[0].level, -6.0, 1e-3);
    const auto& snare = trackNamed(model, "Snare");
    ASSERT_EQ(snare.sends.size(), 1u);
    EXPECT_EQ(snare.sends[0].destinationID, uid.at("Delay"));
    EXPECT_TRUE(snare.sends[0].isPreFader);

    // The import: the same routing, levels and pans.
    PlatformFileIO::writeDurably(std::span<const std::byte>(built.bytes), output);
    const auto imported = SteinbergQRBSourceRouter::routeSteinbergSource(output.string()).session;
    // The folder can go at once, as the imported session is in memory. Doing it before the
    // assertions also means that one which ends the test early leaves no files behind.
    fs::remove_all(folder);
    const auto track = [&](const std::string& name) -> const QRBTrack& {
        const auto found = std::find_if(imported.tracks.begin(), imported.tracks.end(), [&](const auto& t) { return t.name == name; });
        if (found == imported.tracks.end()) throw std::runtime_error("no track '" + name + "' imported");
        return *found;
    };
    EXPECT_EQ(track("Kick").output, "Drums");
    EXPECT_EQ(track("Drums").output, "Band");
    EXPECT_EQ(track("Band").output, "Aux");
    EXPECT_EQ(track("Verb").typeRaw, "FXChannel");
    EXPECT_EQ(track("Drums").typeRaw, "Group");
    EXPECT_TRUE(track("Delay").mainOutputDisconnected);
    ASSERT_TRUE(track("Drums").volume && !track("Drums").volume->empty());
    EXPECT_NEAR(track("Drums").volume->front().value, -4.5, 1e-3);
    ASSERT_TRUE(track("Verb").volume && !track("Verb").volume->empty());
    EXPECT_NEAR(track("Verb").volume->front().value, -10.0, 1e-3);
    ASSERT_TRUE(track("Verb").pan && !track("Verb").pan->empty());
    EXPECT_EQ(track("Verb").pan->front().value, -40);
    ASSERT_EQ(track("Drums").sends.size(), 1u);
    EXPECT_EQ(track("Drums").sends[0].bus, "Verb");
    ASSERT_EQ(track("Kick").sends.size(), 1u);
    EXPECT_EQ(track("Kick").sends[0].bus, "Verb");
    ASSERT_EQ(track("Pad").sends.size(), 1u);
    EXPECT_EQ(track("Pad").sends[0].bus, "Verb");
    ASSERT_TRUE(track("Pad").sends[0].pan && track("Pad").sends[0].panR);
    EXPECT_EQ(track("Pad").sends[0].pan->front().value, -50);
    EXPECT_EQ(track("Pad").sends[0].panR->front().value, 50);
    ASSERT_EQ(track("Snare").sends.size(), 1u);
    EXPECT_EQ(track("Snare").sends[0].bus, "Delay");
}

// Routing the groups cannot have refuses the build by name, and nothing is returned.
// The base is saved on the +6 dB fader scale and keeps it; a level above that scale's
// top is written, and named, since Cubase may hold the fader at +6.02 dB.
// Group and FX tracks stand in the top-level track list where the session has them: in
// front of the first track or folder whose audio tracks all follow the number of audio
// tracks in front of the group; one without that number after everything. The project
// validates and reads back in that order.
TEST(CPRMixerBuild, GroupAndFXTracksStandWhereTheSessionHasThem) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto output = fs::temp_directory_path() / ("vantrel-cpr-group-order-" + std::to_string(::getpid()) + ".cpr");
    auto session = groupSession();
    // With the last group gone, the lines below also clear the routing that pointed to it: the
    // sends, and the output of "Pad", which then plays through the main output. What is left is a
    // session about order alone.
    session.groupTracks.pop_back();  // the stereo group the pack has no brick for
    for (auto& track : session.audioTracks) track.sends.clear();
    session.audioTracks[2].outputName.reset();
    session.groupTracks[0].sends.clear();
    struct Case {
        const char* what;
        std::vector<std::optional<std::int64_t>> orderIndexes;  // Drums, Band, Verb, Delay
        std::vector<std::string> order;
    };
    // Traced for the first case: "Drums" has 0 audio tracks in front of it and opens the list;
    // "Band" has 2 and stands after "Kick" and "Snare"; "Verb" has 3 and follows "Pad"; "Delay"
    // has no number and comes last. In the second case four equal numbers keep the session's own
    // order between "Kick" and "Snare".
    const Case cases[] = {
        {"among the audio tracks", {0, 2, 3, std::nullopt}, {"Drums", "Kick", "Snare", "Band", "Pad", "Verb", "Delay"}},
        {"in the session's order at one place", {1, 1, 1, 1}, {"Kick", "Drums", "Band", "Verb", "Delay", "Snare", "Pad"}},
        {"without an order index", {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         {"Kick", "Snare", "Pad", "Drums", "Band", "Verb", "Delay"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Sets the number of all four groups in every case, including the empty ones, so that
        // nothing of the case before stays in the shared session.
        for (std::size_t k = 0; k < c.orderIndexes.size(); ++k) session.groupTracks[k].orderIndex = c.orderIndexes[k];
        const auto built = CPRProjectBuilder::buildSessionWithReport(groupPack(), output, session);
        EXPECT_EQ(CPRStructuralValidator::validateProject(built.bytes, output), std::vector<CPRValidationIssue>{});
        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(built.bytes));
        std::vector<std::string> order;
        // Other kinds of track are left out of the comparison, so tracks that the base may bring
        // along do not disturb the expected order.
        for (const auto& track : model.tracks)
            if (track.kind == "Audio" || track.kind == "Group" || track.kind == "FXChannel") order.push_back(track.name);
        EXPECT_EQ(order, c.order);
    }
}

// What a group's brick does not take of its header state is named by the plan as the
// build names it; its colour and hidden state reach the project.
TEST(CPRMixerBuild, TheHeaderStateAGroupsBrickCannotTakeIsNamedByThePlanAndTheBuild) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto output = fs::temp_directory_path() / ("vantrel-cpr-group-state-" + std::to_string(::getpid()) + ".cpr");
    auto session = groupSession();
    // Four states are set at once and only the inactive one may be named. The colour, the hidden
    // state and the solo state are then looked for in the project itself.
    session.groupTracks[0].trackState = {.solo = true, .hidden = true, .inactive = true, .colorIndex = 5};
    const auto pack = groupPack();
    const std::vector<std::string> named = {
        "Group 'Drums': its inactive state not written (its brick's state list has no place for it)"};
    const auto plan = CPRProjectBuilder::mixerElementsNotWritten(pack, session);
    const auto built = CPRProjectBuilder::buildSessionWithReport(pack, output, session);
    for (const auto& line : named) {
        EXPECT_EQ(std::count(plan.begin(), plan.end(), line), 1) << line;
        EXPECT_EQ(std::count(built.report.warnings.begin(), built.report.warnings.end(), line), 1) << line;
    }
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(built.bytes));
    EXPECT_EQ(trackNamed(model, "Drums").colorIndex, 5);
    EXPECT_TRUE(trackNamed(model, "Drums").hidden);
    EXPECT_TRUE(trackNamed(model, "Drums").solo);
    // The solo state does reach the project, so the plan may not speak of it. A plan that named
    // all states of the header would fail here.
    EXPECT_EQ(std::count_if(plan.begin(), plan.end(), [](const std::string& line) { return line.find("solo") != std::string::npos; }), 0);
}

// An inactive track's state goes into the state list of a Cubase 13 track brick; a Cubase
// LE 12 project's track has no place for it (its list is anchored where a Cubase LE
// track's is), so the track is written active and the answer says so. Its solo state
// goes into its channel on both.
TEST(CPRMixerBuild, AnInactiveTrackIsWrittenOrNamedByWhatItsBrickTakes) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* project;
        bool inactiveWritten;
    };
    for (const auto& c : {Case{"NutstoneOrg-PS.Git-Testing__test.cpr", true},
                          Case{"takahito-ogata-20241020A_Tabidatinotoki__20241020A_Tabidatinotoki.cpr", false}}) {
        SCOPED_TRACE(c.project);
        const std::vector<fs::path> projects{SharedFixtures::corpusFile("cpr", c.project)};
        // The pack is harvested from one project only, so its track brick is that project's own,
        // and the brick decides whether the state has a place.
        const auto pack = CPRTemplateHarvest::harvest(projects, "2026-12-29T00:00:00Z");
        CPRSessionSpec session;
        session.sampleRate = 48000.0;
        // "Bass" is the control track beside "Gtr". It must come back active and not soloed, which
        // shows that the states are written to one track and not into a brick that both share.
        session.audioTracks = {{.name = "Gtr", .format = "mono", .trackState = CPRTrackState{.solo = true, .inactive = true}},
                               {.name = "Bass", .format = "mono"}};
        const auto output = fs::temp_directory_path() / ("vantrel-cpr-inactive-" + std::to_string(::getpid()) + ".cpr");
        const auto built = CPRProjectBuilder::buildSessionWithReport(pack, output, session);
        EXPECT_EQ(CPRStructuralValidator::validateProject(built.bytes, output), std::vector<CPRValidationIssue>{});
        const std::string named = "Track 'Gtr': its inactive state not written (its brick's state list has no place for it)";
        // Either the state is in the project or it is named, never both and never neither: the
        // expected count of the line is the opposite of what the check of flagTion below expects.
        EXPECT_EQ(std::count(built.report.warnings.begin(), built.report.warnings.end(), named), c.inactiveWritten ? 0 : 1);
        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(built.bytes));
        EXPECT_EQ(trackNamed(model, "Gtr").flagTion, c.inactiveWritten);
        EXPECT_TRUE(trackNamed(model, "Gtr").solo);
        EXPECT_FALSE(trackNamed(model, "Bass").flagTion);
        EXPECT_FALSE(trackNamed(model, "Bass").solo);
    }
}

// A level that is too high is kept and reported, not cut down and not refused. "Drums" lies above
// the limit and "Verb" exactly on it, so the two show on which side the limit itself falls.
TEST(CPRMixerBuild, LevelsAboveTheTopOfTheBasesFaderScaleAreNamed) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto folder = fs::temp_directory_path() / ("vantrel-cpr-loud-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    auto session = groupSession();
    for (auto& group : session.groupTracks) {
        if (group.name == "Drums") group.volumeDb = 9.0;
        if (group.name == "Verb") group.volumeDb = 6.02;  // the top itself is on the fader
    }
    const auto built = CPRProjectBuilder::buildSessionWithReport(groupPack(), folder / "Loud.cpr", session);
    const auto named = [&](const std::string& text) {
        return std::count_if(built.report.warnings.begin(), built.report.warnings.end(),
                             [&](const std::string& w) { return w.find(text) != std::string::npos; });
    };
    EXPECT_EQ(named("Track 'Drums': its level +9.00 dB lies above +6.02 dB, the top of the faders of the project's base"), 1);
    // One line in all: "Drums" at +9 dB is named, and "Verb" at +6.02 dB is not, since a level
    // equal to the top still fits on the fader.
    EXPECT_EQ(named("lies above"), 1);
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(built.bytes));
    // A loud level must not switch the project to another fader scale, as that would change the
    // meaning of the other levels too.
    EXPECT_FALSE(model.plus12Scale);
    fs::remove_all(folder);
}

// Routing that contradicts itself is treated differently from a missing template: there is no
// fallback to the main output but an exception with the name of the group at fault.
TEST(CPRMixerBuild, GroupRoutingFaultsRefuseTheBuildByName) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = groupPack();
    const auto output = fs::temp_directory_path() / ("vantrel-cpr-group-faults-" + std::to_string(::getpid()) + ".cpr");
    struct Case {
        std::string label;
        std::vector<CPRGroupTrackSpec> groups;
        std::string message;
    };
    // In the first case "A" plays to "B" and "B" back to "A", so there is no order in which signal
    // could reach an output. In the second an FX track has the name of the output bus "Aux";
    // routing is given by name, so "Aux" would mean two targets.
    for (const auto& c : std::vector<Case>{
             {"cycle",
              {{.name = "A", .format = "mono", .output = "B", .kind = "group"},
               {.name = "B", .format = "mono", .output = "A", .kind = "group"}},
              "group routing cycle through 'A'"},
             {"name of a bus", {{.name = "Aux", .format = "mono", .kind = "fx"}}, "group track name 'Aux' collides"}}) {
        SCOPED_TRACE(c.label);
        auto session = groupSession();
        // The audio tracks play to groups that these cases replace. Without them the only thing
        // left to object to is the fault under test.
        session.audioTracks.clear();
        session.groupTracks = c.groups;
        try {
            (void)CPRProjectBuilder::buildSessionWithReport(pack, output, session);
            // Reached only if the build did not throw. An exception of another type is not caught
            // below and fails the test on its own.
            ADD_FAILURE() << "built";
        } catch (const CPRError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        // A refused build must leave nothing at the output path either.
        EXPECT_FALSE(fs::exists(output));
    }
}

// A document's aux tracks reach the project: the projection makes a mono aux fed by a
// track's output a group and one fed by a send an FX track, the build writes them, and the
// project reads back and imports with the same routing and levels.
// A session Pro Tools saved, its tracks playing to the aux "Mix Bus", planned with a pack
// that holds no group brick: the group is not written, and each track it fed is named as
// re-routed to the main output, one line per track.
TEST(CPRMixerBuild, EachTrackOfARealSessionFeedingAGroupThePackCannotWriteIsNamed) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto document =
        PTXToQRBAdapter::convert({.sessionURL = SharedFixtures::corpusFile("ptx", "Musc156__Vocal Comping Session.Edited.ptx")})
            .session;
    const auto projected = QRBToSteinbergAdapter::projectSteinbergSession(document, {.target = "cpr", .planning = true});
    // The expected lines are made from the projected tracks and not from a fixed list, so the test
    // needs no knowledge of the track names in the session.
    std::vector<std::string> fed;
    for (const auto& track : projected.spec.audioTracks)
        if (track.outputName == "Mix Bus")
            fed.push_back("Track '" + track.name + "' fed 'Mix Bus', which is not written; it reaches the main output instead");
    // Without this, two empty lists would be equal below and the test would pass without having
    // checked anything.
    ASSERT_FALSE(fed.empty()) << "the session's tracks play to its Mix Bus";
    std::vector<std::string> named;
    for (const auto& line : CPRProjectBuilder::mixerElementsNotWritten(mixerPack(false), projected.spec))
        if (line.find("fed 'Mix Bus'") != std::string::npos) named.push_back(line);
    EXPECT_EQ(named, fed);
}

// Real sessions whose folders, aux tracks and buses become group and FX tracks, planned
// with a pack that holds no group or FX brick: each group is named as not written with
// the sends that go with it, and each written track that fed one, or sent to one, is
// named as a change of its own routing, one line per track and send. What is counted
// comes from the session itself.
TEST(CPRMixerBuild, TheRoutingChangesOfGroupsThePackCannotWriteAreNamedPerTrack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = mixerPack(false);
    struct Source {
        const char* kind;
        const char* file;
    };
    for (const auto& source : {Source{"rpp", "shreyasgune-reaper_projects__gman-recording-template.rpp"},
                               Source{"ptx", "Musc156__Vocal Comping Session.Edited.ptx"}}) {
        SCOPED_TRACE(source.file);
        const auto path = SharedFixtures::corpusFile(source.kind, source.file);
        RPPPreflightReport report;
        // The two kinds of source have different readers but end in the same document type, so
        // everything after this line is the same for both. The report is only filled by the
        // conversion and not looked at here.
        const auto document = std::string(source.kind) == "rpp"
                                  ? convertRPPToQRB(loadRPPProject(path), path.parent_path().string(), TrackDataOptions{},
                                                    SessionFormat::cpr, report)
                                  : PTXToQRBAdapter::convert({.sessionURL = path}).session;
        const auto projected = QRBToSteinbergAdapter::projectSteinbergSession(document, {.target = "cpr", .planning = true});
        const auto& spec = projected.spec;
        ASSERT_FALSE(spec.groupTracks.empty()) << "the session's routing becomes group and FX tracks";
        const auto lines = CPRProjectBuilder::mixerElementsNotWritten(pack, spec);
        // Counts lines that match as a whole, while the next helper counts by their beginning. The
        // first suits track lines, whose full text is known; the second suits group lines, whose
        // end lists sends and inputs.
        const auto named = [&](const std::string& text) { return std::count(lines.begin(), lines.end(), text); };
        const auto startsWith = [&](const std::string& front) {
            return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(front); });
        };
        std::set<std::string> groups;
        std::size_t groupSends = 0;
        for (const auto& group : spec.groupTracks) {
            groups.insert(group.name);
            groupSends += group.sends.size();
            // The closing quote and the bracket belong to the search text. Without them a group
            // "Drums" would also match the line of a group "Drums 2", and the count of one would
            // fail.
            const auto front = std::string(group.kind == "fx" ? "FX track '" : "Group track '") + group.name + "' (";
            EXPECT_EQ(startsWith(front), 1) << group.name;
            const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(front); });
            if (line != lines.end() && !group.sends.empty()) {
                // A group that cannot be written takes its sends with it, and they are named by
                // their number in the group's own line and not in lines of their own. Groups
                // without sends have no such part.
                EXPECT_NE(line->find("its " + std::to_string(group.sends.size()) + " send(s) (to '"), std::string::npos) << *line;
            }
        }
        std::size_t rerouted = 0;
        for (const auto& track : spec.audioTracks) {
            // A disconnected track does not play to its output, so no line is due for it even if
            // it still names a group.
            if (track.outputName && groups.contains(*track.outputName) && !track.mainOutputDisconnected) {
                ++rerouted;
                EXPECT_EQ(named("Track '" + track.name + "' fed '" + *track.outputName +
                                "', which is not written; it reaches the main output instead"),
                          1);
            }
            for (const auto& send : track.sends) {
                // Sends to real output buses are not affected by missing groups and are passed
                // over.
                if (!groups.contains(send.destination)) continue;
                EXPECT_EQ(named("Track '" + track.name + "': send to '" + send.destination +
                                "' not written — its bus is not in the project"),
                          1);
            }
        }
        // Makes sure that the session really had tracks to re-route; with none, the loop above
        // would have checked nothing.
        EXPECT_GT(rerouted, 0u);
        // The counts go into the test's result file. The kind of source is part of the key because
        // a second value under the same key would replace the first.
        RecordProperty(std::string("rerouted_") + source.kind, static_cast<int>(rerouted));
        RecordProperty(std::string("group_sends_") + source.kind, static_cast<int>(groupSends));
    }
}

// Goes through the whole chain from a document to a project and back. In the document a track
// reaches an aux by way of a bus: "Kick" plays to "Drums In", which is the input of "Drums". In
// the project that bus is gone and "Kick" plays to the group directly, so the names read back are
// those of the tracks.
TEST(CPRMixerBuild, TheAuxTracksOfADocumentBecomeGroupAndFXTracksOfTheProject) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    QRBSession document;
    document.sampleRate = 48000;
    document.buses = {QRBBus{.name = "Drums In", .format = "mono"}, QRBBus{.name = "Verb In", .format = "mono"}};
    QRBTrack kick{.name = "Kick", .kind = QRBTrackKind{QRBTrackKind::audio}, .format = "mono"};
    kick.output = "Drums In";
    // "Verb In" is fed by sends only, from here and from "Drums", and that is what makes "Verb" an
    // FX track. An output playing to it would change the kind the projection chooses.
    kick.sends = {QRBSend{.bus = "Verb In", .volume = std::vector<QRBBreakpoint>{{.position = 0, .value = -6.0}}}};
    QRBTrack drums{.name = "Drums", .kind = QRBTrackKind{QRBTrackKind::aux}, .format = "mono"};
    drums.input = "Drums In";
    drums.volume = std::vector<QRBBreakpoint>{{.position = 0, .value = -3.0}};
    drums.sends = {QRBSend{.bus = "Verb In", .volume = std::vector<QRBBreakpoint>{{.position = 0, .value = -12.0}}}};
    QRBTrack verb{.name = "Verb", .kind = QRBTrackKind{QRBTrackKind::aux}, .format = "mono"};
    verb.input = "Verb In";
    verb.pan = std::vector<QRBIntegerPoint>{{.position = 0, .value = 25}};
    document.tracks = {kick, drums, verb};

    const auto projected = QRBToSteinbergAdapter::projectSteinbergSession(document, {.target = "cpr"});
    ASSERT_EQ(projected.spec.groupTracks.size(), 2u);
    EXPECT_EQ(projected.spec.groupTracks[0].kind, "group");
    EXPECT_EQ(projected.spec.groupTracks[1].kind, "fx");
    // Other warnings of the projection are allowed; what must not happen is that a part of the
    // document is skipped.
    for (const auto& warning : projected.warnings) EXPECT_EQ(warning.find("skipped"), std::string::npos) << warning;

    const auto folder = fs::temp_directory_path() / ("vantrel-cpr-aux-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const auto output = folder / "Aux.cpr";
    const auto built = CPRProjectBuilder::buildSessionWithReport(groupPack(), output, projected.spec);
    EXPECT_EQ(CPRStructuralValidator::validateProject(built.bytes, output), std::vector<CPRValidationIssue>{});
    EXPECT_EQ(built.report.warnings, std::vector<std::string>{});
    PlatformFileIO::writeDurably(std::span<const std::byte>(built.bytes), output);
    const auto imported = SteinbergQRBSourceRouter::routeSteinbergSource(output.string()).session;
    fs::remove_all(folder);
    // The map holds pointers into the imported session, which must therefore stay alive and
    // unchanged. The assertion after it is needed because the lookup with brackets would add a
    // null pointer for a missing name, which the checks below would then follow.
    std::map<std::string, const QRBTrack*> byName;
    for (const auto& track : imported.tracks) byName[track.name] = &track;
    ASSERT_TRUE(byName.contains("Kick") && byName.contains("Drums") && byName.contains("Verb"));
    EXPECT_EQ(byName["Kick"]->output, "Drums");
    ASSERT_EQ(byName["Kick"]->sends.size(), 1u);
    EXPECT_EQ(byName["Kick"]->sends[0].bus, "Verb");
    ASSERT_TRUE(byName["Kick"]->sends[0].volume && !byName["Kick"]->sends[0].volume->empty());
    EXPECT_NEAR(byName["Kick"]->sends[0].volume->front().value, -6.0, 1e-3);
    EXPECT_EQ(byName["Drums"]->typeRaw, "Group");
    EXPECT_EQ(byName["Verb"]->typeRaw, "FXChannel");
    ASSERT_TRUE(byName["Drums"]->volume && !byName["Drums"]->volume->empty());
    EXPECT_NEAR(byName["Drums"]->volume->front().value, -3.0, 1e-3);
    ASSERT_EQ(byName["Drums"]->sends.size(), 1u);
    EXPECT_EQ(byName["Drums"]->sends[0].bus, "Verb");
    ASSERT_TRUE(byName["Drums"]->sends[0].volume && !byName["Drums"]->sends[0].volume->empty());
    EXPECT_NEAR(byName["Drums"]->sends[0].volume->front().value, -12.0, 1e-3);
    ASSERT_TRUE(byName["Verb"]->pan && !byName["Verb"]->pan->empty());
    EXPECT_EQ(byName["Verb"]->pan->front().value, 25);
}

// A build handed its description lets go of it once read, before the structural check:
// it writes what a build of the kept description writes (the routing cut out of a copy,
// the group tracks, the video track read last) and leaves the description empty.
TEST(CPRMixerBuild, ABuildHandedItsDescriptionWritesWhatABuildOfAKeptOneWrites) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto output = fs::temp_directory_path() / ("vantrel-cpr-handed-over-" + std::to_string(::getpid()) + ".cpr");
    auto withVideo = mixerSession();
    withVideo.videoTracks = {{.name = "Picture",
                              .clips = {{.path = "/Media/Film/reel 1.mov", .startSeconds = 2, .durationSeconds = 10,
                                         .sourceInSeconds = 1}}}};
    struct Case {
        const char* name;
        TemplatePack pack;
        CPRSessionSpec session;
    };
    const Case cases[] = {
        {"buses, sends and an output the pack cannot write", mixerPack(true), mixerSession()},
        {"the main output only", mixerPack(false), mixerSession()},
        {"group and FX tracks", groupPack(), groupSession()},
        {"a video track after the mixer", CPRSyntheticBricks::withVideoBricks(mixerPack(true)), withVideo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto kept = CPRProjectBuilder::buildSessionWithReport(c.pack, output, c.session);
        // A copy is made for each case, as the cases are constant and the build empties what it is
        // handed. The first build gets the case's own session, which it leaves as it is.
        auto handed = c.session;
        const auto built = CPRProjectBuilder::buildSessionWithReport(c.pack, output, std::move(handed));
        // Both builds get the same pack and the same output path, so the way the description was
        // passed is the only difference between them, and the bytes must be identical.
        EXPECT_TRUE(built.bytes == kept.bytes);
        EXPECT_EQ(built.report, kept.report);
        EXPECT_EQ(built.unconnectedBuses, kept.unconnectedBuses);
        // Reading a moved-from object is intended here: the build promises to leave the
        // description in its default state, and this comparison holds it to that.
        EXPECT_EQ(handed, CPRSessionSpec{});
    }
}

}  // namespace
