/*
 * Runs a job's four blocks on the calling thread and a set of lazily started workers. run
 * publishes the job under the mutex, wakes the workers and takes blocks itself, so it completes
 * even with no worker at all. Job, block counter and errors are guarded by that one mutex, which
 * is released while a block's work executes.
 */
#include "block_pool.h"

#include <algorithm>
#include <system_error>

#include "invariant.h"

int blockSize(int n) {
    if (n <= 0) return 0;
    return n / 4 + (4 * (n / 4) != n ? 1 : 0);
}

BlockPool::BlockPool(int threads) : threadCount(1) { setThreads(threads); }

BlockPool::~BlockPool() { stopWorkers(); }

void BlockPool::setThreads(int threads) {
    if (threads < 1 || threads > kMaxThreads) throw "BlockPool: threads outside 1 to 8";
    INVARIANT(job == nullptr);
    if (threads == threadCount) return;
    // Joining all workers leaves the list empty, which makes the next run start the new number.
    stopWorkers();
    threadCount = threads;
}

void BlockPool::startWorkers() {
    quit = false;
    try {
        while (static_cast<int>(workers.size()) < threadCount - 1)
            workers.emplace_back(&BlockPool::workerLoop, this);
    } catch (const std::system_error&) {
        // Fewer workers: the caller takes the blocks left over.
    }
}

void BlockPool::stopWorkers() {
    {
        // Setting quit under the mutex keeps a worker from missing it between testing its
        // condition and going to sleep.
        std::lock_guard<std::mutex> lock(mutex);
        quit = true;
    }
    wake.notify_all();
    for (std::thread& t : workers) t.join();
    workers.clear();
}

void BlockPool::workerLoop() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return quit || (job != nullptr && nextBlock < kBlocks); });
        if (quit) return;
        takeBlocks(lock);
    }
}

void BlockPool::takeBlocks(std::unique_lock<std::mutex>& lock) {
    while (job != nullptr && nextBlock < kBlocks) {
        const int block = nextBlock++;
        const std::function<void(int, int, int)>& work = *job;
        const int size = blockSize(items);
        // Ten items give size 3 and blocks 0-3, 3-6, 6-9 and 9-10, ends excluded; five give size 2
        // and an empty last block. Both limits are clamped to items.
        const int begin = std::min(block * size, items);
        const int end = std::min(begin + size, items);
        lock.unlock();
        std::exception_ptr error;
        try {
            work(block, begin, end);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        errors[block] = error;
        if (--unfinished == 0) finished.notify_all();
    }
}

void BlockPool::run(int n, const std::function<void(int block, int begin, int end)>& work) {
    if (threadCount > 1 && workers.empty()) startWorkers();
    std::unique_lock<std::mutex> lock(mutex);
    INVARIANT(job == nullptr);
    job = &work;
    items = std::max(n, 0);
    nextBlock = 0;
    unfinished = kBlocks;
    for (std::exception_ptr& e : errors) e = nullptr;
    if (!workers.empty()) wake.notify_all();
    takeBlocks(lock);
    // work belongs to the caller, so run must not return while a worker may still be calling it.
    finished.wait(lock, [this] { return unfinished == 0; });
    job = nullptr;
    for (std::exception_ptr& e : errors) {
        if (e) {
            std::exception_ptr first = e;
            // Cleared so the pool does not keep exception objects alive until the next region.
            for (std::exception_ptr& other : errors) other = nullptr;
            lock.unlock();
            std::rethrow_exception(first);
        }
    }
}
