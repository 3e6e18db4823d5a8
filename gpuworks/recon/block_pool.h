#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The parallel regions of the refinement stages: [0, n) is cut into four
// contiguous blocks of blockSize(n) (the last ones shorter or empty), block k
// covering [k b, min((k + 1) b, n)). Each block writes only its own outputs
// and partial results, which the caller merges in block order after the
// region, so no result depends on the thread count or on timing.
//
// The blocks run on the calling thread and up to threads() - 1 workers that
// the pool starts at its first region and joins when it ends (or when the
// count changes). An exception thrown in a block is kept and, after every
// block has finished, the one of the lowest block is rethrown on the calling
// thread. One region at a time, from one thread; a block must not open a
// region of its own.
class BlockPool {
public:
    static constexpr int kBlocks = 4;
    static constexpr int kMaxThreads = 8;

    explicit BlockPool(int threads = kBlocks);
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // 1 to 8 threads, the caller included; another count throws
    // "BlockPool: threads outside 1 to 8". Not while a region runs.
    void setThreads(int threads);
    int threads() const { return threadCount; }

    // work(block, begin, end) for blocks 0 .. 3, empty ones included.
    void run(int n, const std::function<void(int block, int begin, int end)>& work);

private:
    void startWorkers();
    void stopWorkers();
    void workerLoop();
    // Takes blocks while any is left; called with the lock held.
    void takeBlocks(std::unique_lock<std::mutex>& lock);

    int threadCount;
    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    // The region under way (null between regions).
    const std::function<void(int, int, int)>* job = nullptr;
    int items = 0;
    int nextBlock = kBlocks;
    int unfinished = 0;
    bool quit = false;
    std::exception_ptr errors[kBlocks];
};

// ceil(n / 4) as the stages' 32-bit arithmetic gives it: n / 4, plus 1 when
// 4 (n / 4) != n; 0 for n <= 0.
int blockSize(int n);
