// Real REAPER projects with folders, projected for a Pro Tools pack that holds no
// routing folders: what must hold for every such project.
#include "VantrelConversionOrchestration/ConversionServices.h"
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelPTXTarget/PTXDonorTemplates.h"
#include "VantrelPTXTargetProjection/PTXRoutingFolderProjection.h"
#include "VantrelPTXTargetProjection/PTXSessionProjection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

namespace {

namespace fs = std::filesystem;

std::optional<PTXSessionSpec> specOf(const ConversionServices& services, const fs::path& source) {
    try {
        const SourceReadResult read = services.sourceReader(SessionFormat::rpp).read(
            {.file = source, .importTarget = SessionFormat::ptx, .progress = [](std::string_view) {}});
        return projectPTXSession(read.session, false).spec;
    } catch (const std::exception&) {
        return std::nullopt;  // a project its reader refuses; the reader's tests cover why
    }
}

// Without folder tracks (Pro Tools 2019) every folder is an aux of its name with its
// input, output and mixer, no track sits in a folder, and every other track plays where
// it played; with basic folders, each routing folder is a basic folder holding the aux
// first, then its own tracks. One finding per folder, and the session needs no routing
// folder template.
TEST(ProToolsFolderProjectionCorpusTest, EveryRealFolderBecomesAnAuxFedByItsBus) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto services = connectedConversionServices();
    std::size_t projects = 0;
    for (const fs::path& source : SharedFixtures::corpusFiles("rpp", ".rpp")) {
        const auto before = specOf(services, source);
        if (!before)
            continue;
        std::map<std::string, const PTXTrackSpec*> folders;
        for (const PTXTrackSpec& t : before->tracks)
            if (t.type == "routing_folder" || t.type == "folder")
                folders[t.name] = &t;
        if (folders.empty())
            continue;
        ++projects;
        for (const bool basicFolders : {false, true}) {
            SCOPED_TRACE(source.filename().string() + (basicFolders ? " (basic folders)" : " (no folders)"));
            PTXSessionSpec spec = *before;
            const auto findings = PTXRoutingFolderProjection::project(spec, {.basicFolders = basicFolders});
            EXPECT_EQ(findings.size(), basicFolders ? std::size_t(std::count_if(folders.begin(), folders.end(), [](const auto& f) {
                                                          return f.second->type == "routing_folder";
                                                      }))
                                                    : folders.size());
            std::map<std::string, const PTXTrackSpec*> after;
            for (const PTXTrackSpec& t : spec.tracks) {
                EXPECT_NE(t.type, "routing_folder") << t.name;
                after[t.name] = &t;
            }
            for (const PTXTrackSpec& t : before->tracks) {
                if (!folders.contains(t.name)) {
                    ASSERT_TRUE(after.contains(t.name)) << t.name;
                    EXPECT_EQ(after[t.name]->output, t.output) << t.name;
                    continue;
                }
                if (t.type != "routing_folder")
                    continue;
                const std::string auxName = basicFolders ? after.at(t.name)->children.front() : t.name;
                ASSERT_TRUE(after.contains(auxName)) << auxName;
                const PTXTrackSpec& aux = *after[auxName];
                EXPECT_EQ(aux.type, "aux");
                EXPECT_EQ(aux.input, t.input) << auxName;
                EXPECT_EQ(aux.output, t.output) << auxName;
                EXPECT_EQ(aux.volumeAutomation, t.volumeAutomation) << auxName;
                EXPECT_EQ(aux.muteAutomation, t.muteAutomation) << auxName;
                EXPECT_EQ(aux.sends, t.sends) << auxName;
                if (basicFolders) {
                    const std::vector<std::string>& children = after.at(t.name)->children;
                    EXPECT_EQ(std::vector<std::string>(children.begin() + 1, children.end()), t.children) << t.name;
                }
            }
            if (!basicFolders)
                for (const PTXTrackSpec& t : spec.tracks) {
                    EXPECT_NE(t.type, "folder") << t.name;
                    EXPECT_TRUE(t.children.empty()) << t.name;
                }
            for (const std::string& id : PTXDonorTemplates::requiredTemplateIDs(spec, {}))
                EXPECT_FALSE(id.starts_with("ptx.routing_folder.")) << id;
        }
    }
    EXPECT_GT(projects, 0u) << "no real project with folders was read";
}

}  // namespace
