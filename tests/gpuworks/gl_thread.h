#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A thread of its own for GPU work: run() executes a task there and returns
// once it has finished, so a test drives several context threads in a fixed
// order. Exceptions of a task are rethrown by run().
class GlThread {
public:
    GlThread() : worker([this] { loop(); }) {}
    ~GlThread() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        worker.join();
    }

    void run(std::function<void()> work) {
        std::unique_lock<std::mutex> lock(mutex);
        task = std::move(work);
        failure = nullptr;
        pending = true;
        wake.notify_all();
        wake.wait(lock, [this] { return !pending; });
        if (failure) std::rethrow_exception(failure);
    }

private:
    void loop() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return pending || stopping; });
            if (!pending) return;
            try {
                task();
            } catch (...) {
                failure = std::current_exception();
            }
            pending = false;
            wake.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::function<void()> task;
    std::exception_ptr failure;
    bool pending = false;
    bool stopping = false;
    std::thread worker;
};
