#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <utility>

#include "CThread.h"
#include "bounded_spin.h"

// Event-driven worker: its thread takes events from its own queue, one at a
// time and in order, and hands each to eventSwitch outside the queue lock.
// States: made (running, not finished, no thread) -> running (thread in
// startPoint) -> stopping (`running` false: queued events are discarded
// unhandled) -> finished. Any thread may call putEvent, go_exit and exit; only
// the worker's own thread runs eventSwitch. `queue` is touched only under
// `queueMutex`; `running` and `finished` are atomic flags. A worker whose
// queue ran dry spins briefly on the queue's length (`queued`) before it
// sleeps on `queueCond`, so an event posted right after it finished the last
// one is taken without a wake-up; the sleep itself is unchanged, so an idle
// worker uses no CPU.
// A derived class whose eventSwitch uses its own members calls exit() in its
// destructor, so the thread has stopped before those members go.
template <class Event>
class CEventWorker : public CThread {
public:
    CEventWorker() = default;
    ~CEventWorker() override;

    // The worker loop, run on the worker's own thread.
    void startPoint() override;

    // Queues an event (at the front when isHiPriority says so) and wakes the
    // worker. Callable from any thread, also before the thread runs; an event
    // posted once the worker is stopping is released at once, unhandled.
    void putEvent(Event event);

    virtual bool isHiPriority(Event& event);

    // Tells the loop to stop and wakes it; does not wait.
    virtual void go_exit();

    // Stops the worker and waits for its thread. Returns at once when the
    // worker has already finished; a worker whose thread never started is
    // marked finished without a join. Throws when called on the worker's own
    // thread, which cannot wait for itself.
    virtual void exit();

    // Handles one event; does nothing here.
    virtual void eventSwitch(Event& event);

    bool isFinished() const { return finished; }
    // Waits at most `limit` until the queue is empty and no event is being
    // handled (or the worker has stopped); true when it got there in time.
    // Not on the worker's own thread.
    bool waitUntilIdle(std::chrono::milliseconds limit);

protected:
    // True when events wait in the queue; read without the lock, for a handler
    // that decides whether to let them go first.
    bool eventsQueued() const { return queued.load(std::memory_order_relaxed) != 0; }

    std::mutex queueMutex;
    std::condition_variable queueCond;
    std::deque<Event> queue;
    std::atomic<bool> running{true};
    std::atomic<bool> finished{false};

private:
    void wake();
    // Returns with `lock` (on queueMutex, not yet held) held, once an event
    // is queued, the worker is stopping, or the spin is over.
    void lockForNextEvent(std::unique_lock<std::mutex>& lock);

    bool handling = false;  // an event is being handled; under queueMutex
    // The length of `queue`, written under queueMutex, read by the spin
    // without it.
    std::atomic<std::size_t> queued{0};
    std::condition_variable idleCond;
};

// Event worker that owns child workers and stops them before itself, so a tree
// of workers stops from the leaves up. `children` is changed only by the
// owner (adopt, destruction), never while another thread walks the tree.
template <class Event>
class CMasterEventWorker : public CEventWorker<Event> {
public:
    CMasterEventWorker() = default;

    // Stops the whole tree (children first), then deletes the children.
    ~CMasterEventWorker() override;

    // Stops every child in the order of `children` (each stopping its own
    // children first), then this worker.
    void exit() override;

    void eventSwitch(Event& event) override;

    virtual const char* name();

    // Takes ownership of `child` and makes this worker its parent. Throws for
    // a null child or one that already has a parent.
    void adopt(CMasterEventWorker* child);

    // The worker that owns this one, or null.
    CMasterEventWorker* getParent() const { return parent; }

protected:
    std::set<CMasterEventWorker*> children;
    CMasterEventWorker* parent = nullptr;
};

template <class Event>
CEventWorker<Event>::~CEventWorker() {
    running = false;
    wake();
    if (!finished) CEventWorker::exit();
}

template <class Event>
void CEventWorker<Event>::startPoint() {
    for (;;) {
        if (!running) break;
        std::unique_lock<std::mutex> lock(queueMutex, std::defer_lock);
        lockForNextEvent(lock);
        queueCond.wait(lock, [this] { return !queue.empty() || !running; });
        if (!running) {
            queue.clear();
            queued.store(0, std::memory_order_relaxed);
            break;
        }
        Event event = std::move(queue.front());
        queue.pop_front();
        queued.store(queue.size(), std::memory_order_relaxed);
        handling = true;
        lock.unlock();
        eventSwitch(event);
        lock.lock();
        handling = false;
        if (queue.empty()) idleCond.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        finished = true;
    }
    idleCond.notify_all();
}

template <class Event>
void CEventWorker<Event>::lockForNextEvent(std::unique_lock<std::mutex>& lock) {
    const auto eventOrStop = [this, &lock] {
        if (queued.load(std::memory_order_relaxed) == 0 && running) return false;
        // A poster holds the lock only for its push: retry rather than sleep.
        return lock.try_lock();
    };
    if (!spin_until(eventOrStop, hand_over_spin())) lock.lock();
}

template <class Event>
bool CEventWorker<Event>::waitUntilIdle(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(queueMutex);
    return idleCond.wait_for(lock, limit, [this] { return (queue.empty() && !handling) || finished; });
}

template <class Event>
void CEventWorker<Event>::putEvent(Event event) {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (!running) return;
    if (isHiPriority(event))
        queue.push_front(std::move(event));
    else
        queue.push_back(std::move(event));
    queued.store(queue.size(), std::memory_order_relaxed);
    queueCond.notify_one();
}

template <class Event>
bool CEventWorker<Event>::isHiPriority(Event&) {
    return false;
}

template <class Event>
void CEventWorker<Event>::go_exit() {
    running = false;
    wake();
}

template <class Event>
void CEventWorker<Event>::exit() {
    if (finished) return;
    if (this->isOwnThread())
        throw "CEventWorker::exit: a worker cannot stop itself from its own thread";
    running = false;
    wake();
    this->join();
    finished = true;
}

template <class Event>
void CEventWorker<Event>::eventSwitch(Event&) {}

template <class Event>
void CEventWorker<Event>::wake() {
    std::lock_guard<std::mutex> lock(queueMutex);
    queueCond.notify_all();
}

template <class Event>
CMasterEventWorker<Event>::~CMasterEventWorker() {
    CMasterEventWorker::exit();
    while (!children.empty()) {
        CMasterEventWorker* child = *children.begin();
        children.erase(children.begin());
        delete child;
    }
}

template <class Event>
void CMasterEventWorker<Event>::exit() {
    for (CMasterEventWorker* child : children) child->exit();
    CEventWorker<Event>::exit();
}

template <class Event>
void CMasterEventWorker<Event>::eventSwitch(Event&) {}

template <class Event>
const char* CMasterEventWorker<Event>::name() {
    return "CMasterEventWorker";
}

template <class Event>
void CMasterEventWorker<Event>::adopt(CMasterEventWorker* child) {
    if (!child) throw "CMasterEventWorker::adopt: null child";
    if (child == this) throw "CMasterEventWorker::adopt: a worker cannot own itself";
    if (child->parent) throw "CMasterEventWorker::adopt: child already has a parent";
    children.insert(child);
    child->parent = this;
}
