#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace detail {

// Runs submitted work items one after another on its own thread. Destruction
// runs the items already submitted, then joins the thread.
class SerialJobQueue {
public:
    SerialJobQueue();
    ~SerialJobQueue();
    SerialJobQueue(const SerialJobQueue&) = delete;
    SerialJobQueue& operator=(const SerialJobQueue&) = delete;

    void submit(std::function<void()> work);

private:
    void run();

    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> pending;
    bool stopping = false;
    std::thread worker;
};

// Counts work that someone may wait for.
class WaitGroup {
public:
    void enter();
    void leave();
    // Blocks until every entry has been left.
    void wait();

private:
    std::mutex lock;
    std::condition_variable drained;
    std::size_t count = 0;
};

}  // namespace detail
