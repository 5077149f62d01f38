/*
 * Passes work from submitting threads to one worker thread in the order submitted, and counts
 * unfinished work for those who wait on it.
 */
#include "VantrelEngineRuntime/detail/SerialJobQueue.h"

namespace detail {

// The worker is declared last, so the lock, queue and flag exist before run starts.
SerialJobQueue::SerialJobQueue() : worker([this] { run(); }) {}

SerialJobQueue::~SerialJobQueue() {
    {
        std::lock_guard guard(lock);
        stopping = true;
    }
    wake.notify_one();
    worker.join();
}

void SerialJobQueue::submit(std::function<void()> work) {
    {
        std::lock_guard guard(lock);
        pending.push_back(std::move(work));
    }
    wake.notify_one();
}

void SerialJobQueue::run() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock guard(lock);
            wake.wait(guard, [this] { return stopping || !pending.empty(); });
            // Empty here means stopping; while items remain the loop goes on, which drains the
            // queue before the thread ends.
            if (pending.empty())
                return;
            work = std::move(pending.front());
            pending.pop_front();
        }
        // Runs unlocked, so others can submit meanwhile.
        work();
    }
}

void WaitGroup::enter() {
    std::lock_guard guard(lock);
    ++count;
}

void WaitGroup::leave() {
    std::lock_guard guard(lock);
    if (--count == 0)
        drained.notify_all();
}

void WaitGroup::wait() {
    std::unique_lock guard(lock);
    drained.wait(guard, [this] { return count == 0; });
}

}  // namespace detail
