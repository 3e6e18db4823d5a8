#include "helper_thread.h"

#include <system_error>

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
        wake.wait(lock, [this] { return quit || task != nullptr; });
        if (task == nullptr) return;
        const std::function<void()>* current = task;
        lock.unlock();
        (*current)();
        lock.lock();
        task = nullptr;
        finished.notify_one();
    }
}

void HelperThread::runBeside(const std::function<void()>& helperTask,
                             const std::function<void()>& ownTask) {
    if (!thread.joinable()) {
        try {
            thread = std::thread(&HelperThread::loop, this);
        } catch (const std::system_error&) {
            ownTask();
            helperTask();
            return;
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        task = &helperTask;
    }
    wake.notify_one();
    ownTask();
    std::unique_lock<std::mutex> lock(mutex);
    finished.wait(lock, [this] { return task == nullptr; });
}
