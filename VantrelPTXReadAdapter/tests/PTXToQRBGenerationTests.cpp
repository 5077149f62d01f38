// Which sessions end the import before any clip is read: an undecidable
// registry, and the older generations whose owners, pool or regions are unusable.
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"

#include "VantrelPTXRead/testsupport/PTXTestSessions.h"
#include "VantrelPTXReadAdapter/PTXToQRBError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace PTXTestSessions;

// Builds small synthetic sessions whose track registry, owners or pool cannot be used, writes each
// to a temporary file and expects convert to throw. The cases differ in the block types of the
// registry rows, and the kind of exception tells which stage gave up. A case with a code must end
// in PTXToQRBError, one without in PTXReadError.
fs::path written(const Bytes& bytes, const std::string& name) {
    const fs::path path = fs::temp_directory_path() / ("ptx-generation-" + std::to_string(::getpid()) + "-" + name + ".ptx");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Two tracks with one registry row each; equal types give a uniform registry of that generation,
// different types a mixed one.
Bytes registryOf(std::uint16_t firstType, std::uint16_t secondType) {
    return session({audioSettings(118, 24, 48000, 0, 24),
                    countedRegistry({"Kick", "Snare"}, {countedRegistryRow(firstType, 0, "Kick", 54),
                                                        countedRegistryRow(secondType, 0, "Snare", 54)})});
}

TEST(PTXToQRBGenerations, SessionsWithoutATrustworthyRegistryOrPoolEndTheImport) {
    struct Case {
        const char* name;
        Bytes session;
        std::string message;
        std::optional<int> code;
    };
    const Case cases[] = {
        {"rows of two block types", registryOf(7, 8), "PTX counted track registry is missing, ambiguous, or mixed", std::nullopt},
        {"oldest generation without its owners", registryOf(2, 2),
         "PTX generation-0x0002 session, placement, or fade owners have an unsupported or inconsistent layout", std::nullopt},
        {"generation 4 without a pool", registryOf(4, 4),
         "PTX generation-0x0004 audio pool has an unsupported or inconsistent layout", 39},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first letter of the case name picks the file name, and anything but r or o becomes
        // g4.
        const fs::path file = written(c.session, c.name[0] == 'r' ? "mixed" : c.name[0] == 'o' ? "oldest" : "g4");
        std::vector<std::string> progress;
        try {
            PTXToQRBAdapter::convert({.sessionURL = file, .progress = [&](std::string_view t) { progress.emplace_back(t); }});
            ADD_FAILURE() << "no error";
        } catch (const PTXToQRBError& error) {
            EXPECT_EQ(error.what(), c.message);
            // A case without a code expects -1 here, so it fails if it ends in this exception with
            // a real error code.
            EXPECT_EQ(static_cast<int>(error.code), c.code.value_or(-1));
        } catch (const PTXReadError& error) {
            EXPECT_EQ(error.what(), c.message);
            EXPECT_FALSE(c.code);
            // The loading message alone was sent, so the import stopped before its next progress
            // step.
            EXPECT_EQ(progress, std::vector<std::string>{"Loading PTX file..."}) << "ends before the tracks are read";
        }
        fs::remove(file);
    }
}

}  // namespace
