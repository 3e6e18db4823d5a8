#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A second thread that a step owns, for work done beside its own thread.
// runBeside hands one task to the helper, runs another on the calling
// thread and returns when both have finished. The thread starts at the
// first call; when it cannot be started, both tasks run in turn on the
// caller. Tasks must not throw. One caller at a time; the destructor ends
// and joins the thread.
class HelperThread {
public:
    HelperThread() = default;
    ~HelperThread();
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;

    void runBeside(const std::function<void()>& helperTask, const std::function<void()>& ownTask);

private:
    void loop();

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    const std::function<void()>* task = nullptr;  // set while the helper has work
    bool quit = false;
    std::thread thread;
};
