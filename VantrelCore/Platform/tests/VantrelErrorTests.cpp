/*
 * Checks that a thrown VantrelError is caught as std::runtime_error and that what() returns its
 * message unchanged.
 */
#include "VantrelCore/Platform/VantrelError.h"

#include <gtest/gtest.h>

namespace {

TEST(VantrelError, CarriesItsMessage) {
    try {
        throw VantrelError("disk full while writing /tmp/x");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "disk full while writing /tmp/x");
    }
}

}  // namespace
