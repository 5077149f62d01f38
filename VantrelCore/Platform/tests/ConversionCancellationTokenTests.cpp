/*
 * Checks that cancelling a token is permanent and repeatable on one thread, and that a cancel from
 * one thread ends a loop polling the same token on another.
 */
#include "VantrelCore/Platform/ConversionCancellationToken.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

TEST(ConversionCancellationToken, StaysCancelledOnceCancelled) {
    ConversionCancellationToken token;
    EXPECT_FALSE(token.isCancelled());
    EXPECT_NO_THROW(token.throwIfCancelled());

    token.cancel();
    token.cancel();
    EXPECT_TRUE(token.isCancelled());
    // The second pass shows that throwing does not reset the token.
    for (int i = 0; i < 2; ++i) {
        try {
            token.throwIfCancelled();
            FAIL() << "no error";
        } catch (const VantrelError& e) {
            EXPECT_STREQ(e.what(), "The conversion job was cancelled.");
            EXPECT_NE(dynamic_cast<const ConversionCancellationError*>(&e), nullptr);
        }
    }
}

TEST(ConversionCancellationToken, CancelFromAnotherThreadStopsAWorkerLoop) {
    const auto token = std::make_shared<ConversionCancellationToken>();
    std::atomic<long> steps{0};
    std::atomic<bool> stoppedByCancellation{false};
    std::thread worker([token, &steps, &stoppedByCancellation] {
        try {
            for (;;) {
                token->throwIfCancelled();
                ++steps;
            }
        } catch (const ConversionCancellationError&) {
            stoppedByCancellation = true;
        }
    });
    // Waiting for 1000 steps proves the loop ran uncancelled first; otherwise the worker might
    // stop at its very first check.
    while (steps.load() < 1000)
        std::this_thread::yield();
    token->cancel();
    // Joining first ensures the worker's catch block has run before the flag is read.
    worker.join();
    EXPECT_TRUE(stoppedByCancellation);
}

}  // namespace
