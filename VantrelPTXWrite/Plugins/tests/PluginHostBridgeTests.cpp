/*
 * Checks the bridge to the VST3 parameter helper at three levels: parsing fixed answer texts,
 * running a real helper process, and looking up helper and bundle paths. The parsing tests need no
 * files. The others share a fixture that builds a private folder tree for each test and points the
 * bridge at it. In the process tests the state bytes are themselves the parameter list, so the
 * expected result can be read straight from the test's input.
 */
#include "VantrelPTXWrite/Plugins/PluginHostBridge.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using PluginHostBridge::HostParam;

std::vector<std::byte> bytesOf(std::string_view s) {
    std::vector<std::byte> b;
    for (char c : s) b.push_back(static_cast<std::byte>(c));
    return b;
}

TEST(PluginHostBridge, ReadsTheHelpersAnswer) {
    const auto one = R"({"params": [{"id": 3, "name": "Gain", "norm": 0.5}]})";
    EXPECT_EQ(PluginHostBridge::parseParams(one), (std::vector<HostParam>{{.id = 3, .name = "Gain", .steps = 0, .norm = 0.5}}));
    // Each element gives two keys for one value: its id as decimal text and its name.
    EXPECT_EQ(PluginHostBridge::parseNormalizedValues(one), (std::map<std::string, double>{{"3", 0.5}, {"Gain", 0.5}}));

    const auto mixed = R"({"params": [{"id": 1, "name": "A", "norm": 1, "steps": 4, "x": 0}, {"id": 2, "name": "B"},
                                      {"id": "3", "name": "C", "norm": 0.25}, {"id": 4, "name": "A", "norm": 0}]})";
    EXPECT_EQ(PluginHostBridge::parseParams(mixed),
              (std::vector<HostParam>{{.id = 1, .name = "A", .steps = 4, .norm = 1}, {.id = 4, .name = "A", .steps = 0, .norm = 0}}))
        << "an element without a norm or with a text id is passed by";
    // Both elements named "A" write that key, 1 first and then 0, while their ids keep "1" and "4"
    // apart. "C" has a text id, so it is reachable by name alone, and "B" has no norm and adds
    // nothing.
    EXPECT_EQ(PluginHostBridge::parseNormalizedValues(mixed),
              (std::map<std::string, double>{{"1", 1}, {"4", 0}, {"A", 0}, {"C", 0.25}}))
        << "the later element wins a shared key";

    const std::pair<const char*, bool> cases[] = {
        {R"({"params": []})", true},           // an empty list, but no values
        {R"({"params": [1]})", false},         // an element that is no object
        {R"({"params": {}})", false},
        {R"([])", false},
        {"not json", false},
    };
    // The flag applies to parseParams alone; the values must be absent in all five cases, the
    // empty list included.
    for (const auto& [text, listed] : cases) {
        EXPECT_EQ(PluginHostBridge::parseParams(text).has_value(), listed) << text;
        EXPECT_FALSE(PluginHostBridge::parseNormalizedValues(text)) << text;
    }
}

class HelperRun : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep tests that run at the same time out of each other's
        // folders.
        root = std::filesystem::temp_directory_path() /
               ("vantrel-vst3-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "scratch");
        // An empty folder is enough for a bundle, as the helper checks just that the path exists.
        std::filesystem::create_directories(root / "VST3" / "Thing.vst3");
        environment.helperVariable = VANTREL_VST3HOST;
        environment.systemBundleFolder = root / "VST3";
        run.scratchFolder = root / "scratch";
        run.timeoutSeconds = 30;
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    std::vector<std::filesystem::path> scratchFiles() const {
        std::vector<std::filesystem::path> out;
        for (const auto& e : std::filesystem::directory_iterator(root / "scratch")) out.push_back(e.path());
        return out;
    }
    std::filesystem::path root;
    PluginHostBridge::Environment environment;
    PluginHostBridge::Run run;
};

TEST_F(HelperRun, ParametersOfAStateThroughTheHelper) {
    // The second line has no steps field, which must come back as 0, and its quotes must survive
    // the JSON escaping. The text is 29 bytes long, so the bystander below is ptx_state_29.bin.
    const auto state = bytesOf("7\tDrive\t0.25\t5\n9\tMix \"wet\"\t1\n");
    // A file of a fixed name from the state's length would be overwritten; it is left alone.
    const auto bystander = root / "scratch" / ("ptx_state_" + std::to_string(state.size()) + ".bin");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // helper runs.
    std::ofstream(bystander) << "someone else's";
    const auto params = PluginHostBridge::params("Thing.vst3", state, std::nullopt, run, environment);
    ASSERT_TRUE(params);
    EXPECT_EQ(*params, (std::vector<HostParam>{{.id = 7, .name = "Drive", .steps = 5, .norm = 0.25},
                                              {.id = 9, .name = "Mix \"wet\"", .steps = 0, .norm = 1}}));
    const auto values = PluginHostBridge::normalizedValues("Thing.vst3", state, std::nullopt, run, environment);
    EXPECT_EQ(values, (std::map<std::string, double>{{"7", 0.25}, {"9", 1}, {"Drive", 0.25}, {"Mix \"wet\"", 1}}));
    // Two runs have passed by now, and neither may leave its own state file behind.
    EXPECT_EQ(scratchFiles(), std::vector<std::filesystem::path>{bystander});
    std::ifstream in(bystander);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "someone else's");
}

TEST_F(HelperRun, EveryFailureGivesNothingAndLeavesNoStateFile) {
    const auto state = bytesOf("1\tA\t0.5\n");
    struct Case {
        const char* what;
        std::optional<std::string> extra;
        std::string bundle;
        double timeout;
    };
    // The first case prints a valid list, so the exit status alone must reject it. The waiting
    // helper gets half a second, since the test lasts at least as long as that timeout.
    const Case cases[] = {
        {"exit status 1 after valid output", "--exit-1", "Thing.vst3", 30},
        {"output that is no JSON", "--no-json", "Thing.vst3", 30},
        {"a helper that never ends", "--wait", "Thing.vst3", 0.5},
        {"no such bundle", std::nullopt, "Other.vst3", 30},
    };
    for (const auto& c : cases) {
        run.timeoutSeconds = c.timeout;
        EXPECT_FALSE(PluginHostBridge::params(c.bundle, state, c.extra, run, environment)) << c.what;
        EXPECT_TRUE(scratchFiles().empty()) << c.what;
    }
    run.scratchFolder = root / "missing";
    EXPECT_FALSE(PluginHostBridge::params("Thing.vst3", state, std::nullopt, run, environment)) << "no scratch folder";
}

TEST_F(HelperRun, HelperCandidatesInOrder) {
    // A file created through a stream gets no execute permission, so this one exists but cannot be
    // run.
    const auto notExecutable = root / "plain";
    std::ofstream(notExecutable) << "#!/bin/sh\n";
    const auto tools = root / "work" / "Tools";
    std::filesystem::create_directories(tools);
    std::filesystem::copy_file(VANTREL_VST3HOST, tools / "vst3host");
    const auto besideProgram = root / "bin";
    std::filesystem::create_directories(besideProgram);
    std::filesystem::copy_file(VANTREL_VST3HOST, besideProgram / "vst3host");

    // Candidates are added from the weakest to the strongest while the earlier ones stay in place,
    // so each new answer proves precedence and not mere presence.
    PluginHostBridge::Environment e{.helperVariable = notExecutable.string(), .workingFolder = root / "work"};
    EXPECT_EQ(PluginHostBridge::helperPath(e), tools / "vst3host") << "a variable naming no executable is passed by";
    // The program file itself is never created; its folder is what counts.
    e.programPath = besideProgram / "Vantrel.Engine";
    EXPECT_EQ(PluginHostBridge::helperPath(e), besideProgram / "vst3host");
    e.helperVariable = std::string(VANTREL_VST3HOST);
    EXPECT_EQ(PluginHostBridge::helperPath(e), std::filesystem::path(VANTREL_VST3HOST));
    EXPECT_FALSE(PluginHostBridge::helperPath({.workingFolder = root / "VST3"}));

    e.systemBundleFolder = root / "none";
    e.homeFolder = root / "home";
    const auto user = e.homeFolder / "Library" / "Audio" / "Plug-Ins" / "VST3" / "Mine.vst3";
    std::filesystem::create_directories(user);
    EXPECT_EQ(PluginHostBridge::bundlePath("Mine.vst3", e), user);
    // Thing.vst3 does exist under the fixture's VST3 folder, but this environment no longer names
    // that folder.
    EXPECT_FALSE(PluginHostBridge::bundlePath("Thing.vst3", e));
}

}  // namespace
