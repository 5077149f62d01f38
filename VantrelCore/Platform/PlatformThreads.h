#pragma once

#include <exception>
#include <system_error>
#include <thread>

// Two tasks run at once, on the calling thread and one beside it, with what they throw
// surfacing as it would on one thread.
namespace PlatformThreads {


// Runs `here` on the calling thread and `beside` on a second thread at the same time where
// `concurrent` asks for it and the machine gives a thread; otherwise `here` and then `beside`
// on the calling thread. Returns once both are done, no thread left running. The two share
// nothing they change: each keeps its own results. What fails surfaces as on the calling
// thread alone: `here`'s failure (then what `beside` did is dropped), else `beside`'s.
template <typename Here, typename Beside>
void runBeside(bool concurrent, Here&& here, Beside&& beside) {
    std::exception_ptr besideFailure;
    std::thread thread;
    if (concurrent && std::thread::hardware_concurrency() > 1) {
        try {
            thread = std::thread([&]() noexcept {
                try {
                    beside();
                } catch (...) {
                    besideFailure = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            // No thread to be had: both run here.
        }
    }
    if (!thread.joinable()) {
        here();
        beside();
        return;
    }
    {
        // Joined before `here`'s failure leaves this scope, and before `beside`'s results are read.
        struct Joined {
            std::thread& thread;
            ~Joined() { thread.join(); }
        } joined{thread};
        here();
    }
    if (besideFailure) std::rethrow_exception(besideFailure);
}

}  // namespace PlatformThreads
