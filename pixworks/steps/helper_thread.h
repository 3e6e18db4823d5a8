#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A second thread that a step owns, for work done beside its own thread.
// start hands one task to the helper and returns at once; await returns when
// it has finished. runBeside hands one task to the helper, runs another on the
// calling thread and returns when both have finished. The thread starts at
// the first task; when it cannot be started, start runs its task before it
// returns and runBeside runs both tasks in turn on the caller. Tasks must not
// throw. One caller at a time, one task at a time (start waits for the one
// before); the destructor lets a started task finish, then ends and joins the
// thread.
class HelperThread {
public:
    HelperThread() = default;
    ~HelperThread();
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;

    void start(std::function<void()> helperTask);
    void await();
    void runBeside(const std::function<void()>& helperTask, const std::function<void()>& ownTask);

private:
    // False when the thread is not running and cannot be started.
    bool running();
    void loop();

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    std::function<void()> task;  // the helper's while busy
    bool busy = false;
    bool quit = false;
    std::thread thread;
};
