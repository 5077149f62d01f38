#include "VantrelCore/Platform/PlatformThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using PlatformThreads::runBeside;

struct HereFailed : std::runtime_error {
    HereFailed() : std::runtime_error("here") {}
};
struct BesideFailed : std::runtime_error {
    BesideFailed() : std::runtime_error("beside") {}
};

// What surfaces from the two tasks, each failing or not, on one thread and on two: the
// calling thread's failure first, as when the tasks run one after the other; both tasks
// done (the second thread joined) by the time anything surfaces; the second task on a
// thread of its own only where two are asked for.
TEST(PlatformThreads, BothTasksRunAndTheFailureOfTheCallingThreadsOrderSurfaces) {
    enum class Surfaces { nothing, here, beside };
    struct Case {
        const char* name;
        bool hereFails = false;
        bool besideFails = false;
        Surfaces surfaces = Surfaces::nothing;
    };
    const Case kCases[] = {
        {"neither fails", false, false, Surfaces::nothing},
        {"the calling thread's task fails", true, false, Surfaces::here},
        {"the other task fails", false, true, Surfaces::beside},
        {"both fail", true, true, Surfaces::here},
    };
    const bool twoThreads = std::thread::hardware_concurrency() > 1;
    for (const bool concurrent : {false, true}) {
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + (concurrent ? ", on two threads" : ", on one thread"));
            const auto caller = std::this_thread::get_id();
            std::thread::id besideOn;
            std::atomic<bool> hereDone{false};
            bool besideDone = false;
            bool besideSawHereDone = false;
            Surfaces surfaced = Surfaces::nothing;
            try {
                runBeside(
                    concurrent,
                    [&] {
                        hereDone = true;
                        if (c.hereFails) throw HereFailed();
                    },
                    [&] {
                        besideOn = std::this_thread::get_id();
                        // On two threads the second task waits for the first to be done (and to
                        // have thrown): what it does after is still in before anything surfaces.
                        if (concurrent && twoThreads)
                            while (!hereDone) std::this_thread::yield();
                        besideSawHereDone = hereDone;
                        besideDone = true;
                        if (c.besideFails) throw BesideFailed();
                    });
            } catch (const HereFailed&) {
                surfaced = Surfaces::here;
            } catch (const BesideFailed&) {
                surfaced = Surfaces::beside;
            }
            EXPECT_EQ(surfaced, c.surfaces);
            // On one thread, the second task runs after the first, and not after its failure.
            const bool besideRuns = (concurrent && twoThreads) || !c.hereFails;
            EXPECT_EQ(besideDone, besideRuns);
            if (besideRuns) {
                EXPECT_TRUE(besideSawHereDone);
                EXPECT_EQ(besideOn != caller, concurrent && twoThreads);
            }
        }
    }
}

}  // namespace
