/*
 * Runs tasks one at a time on a worker thread started on demand. The flag busy is the handshake:
 * start sets it together with the task under the mutex and signals wake; loop runs the task,
 * clears the flag and signals finished, which await waits for.
 */
#include "helper_thread.h"

#include <system_error>
#include <utility>

HelperThread::~HelperThread() {
    if (!thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        quit = true;
    }
    wake.notify_one();
    thread.join();
}

void HelperThread::loop() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return quit || busy; });
        // Ends only when quit is set and no task is pending, so a task handed over just before
        // destruction still runs.
        if (!busy) return;
        // The task runs unlocked; otherwise a caller in await or the destructor would block on the
        // mutex itself.
        lock.unlock();
        task();
        lock.lock();
        // Destroys what the task captured before busy drops, so none of it is still held here when
        // await returns.
        task = nullptr;
        busy = false;
        finished.notify_one();
    }
}

bool HelperThread::running() {
    if (thread.joinable()) return true;
    try {
        thread = std::thread(&HelperThread::loop, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void HelperThread::start(std::function<void()> helperTask) {
    await();
    if (!running()) {
        helperTask();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        task = std::move(helperTask);
        busy = true;
    }
    wake.notify_one();
}

void HelperThread::await() {
    std::unique_lock<std::mutex> lock(mutex);
    finished.wait(lock, [this] { return !busy; });
}

void HelperThread::runBeside(const std::function<void()>& helperTask,
                             const std::function<void()>& ownTask) {
    if (!running()) {
        ownTask();
        helperTask();
        return;
    }
    start(helperTask);
    ownTask();
    await();
}
