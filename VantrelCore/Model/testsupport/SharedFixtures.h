#pragma once

// Real session and audio files saved by the DAWs live in a folder beside the
// clone (VANTREL_SHARED_DIR). A machine without that folder skips the tests
// that read them instead of failing on a missing file.

#include <gtest/gtest.h>

#include <filesystem>

// The tests read the files of fixtures/real (and some those of fixtures/added
// beside it): without fixtures/real they skip with one message naming it.
#define VANTREL_REQUIRE_SHARED_FIXTURES()                                                                       \
    do {                                                                                                       \
        const auto vantrelRealFixtures = std::filesystem::path(VANTREL_SHARED_DIR) / "fixtures" / "real";     \
        if (!std::filesystem::is_directory(vantrelRealFixtures))                                               \
            GTEST_SKIP() << "no real-file fixtures at " << vantrelRealFixtures.string();                      \
    } while (false)
