#pragma once

// Real session and audio files saved by the DAWs live in a folder beside the
// clone (VANTREL_SHARED_DIR). A machine without that folder skips the tests
// that read them instead of failing on a missing file.

#include <gtest/gtest.h>

#include <filesystem>

#define VANTREL_REQUIRE_SHARED_FIXTURES()                                                              \
    do {                                                                                              \
        if (!std::filesystem::is_directory(std::filesystem::path(VANTREL_SHARED_DIR) / "fixtures")) \
            GTEST_SKIP() << "no real-file fixtures at " << VANTREL_SHARED_DIR;                        \
    } while (false)
