#pragma once

#include <mutex>
#include <thread>

// Base of every worker thread of `run`. The owner makes the object, then calls
// start() once (the new thread enters startRoutine, which runs startPoint) or
// runHere() once (the calling thread does).
// Any thread may ask isStarted/isOwnThread or join; `threadMutex` guards the
// thread's identity, `joinMutex` makes concurrent joiners all wait for the end.
class CThread {
public:
    CThread() = default;
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;
    virtual ~CThread();

    // The thread's body.
    virtual void startPoint() = 0;

    // Entry function of the thread: `object` is the CThread to run. Calls its
    // startPoint and returns null. An exception that escapes startPoint is a
    // fault of the worker: it is printed, both output streams are flushed and
    // the process aborts.
    static void* startRoutine(void* object);

    // Starts the thread on startRoutine with this object. Throws when the
    // thread was already started.
    void start();

    // Runs the body on the calling thread instead of a new one (no thread to
    // make or to end): that thread is then this object's own thread, and the
    // call returns when the body does. Throws when already started.
    void runHere();

    // True once start() has run.
    bool isStarted() const;

    // True when called on this object's own thread.
    bool isOwnThread() const;

    // Waits until the thread has returned. Returns at once when it was never
    // started or has already been joined; throws when called on the thread
    // itself.
    void join();

private:
    std::thread thread;
    std::thread::id threadId;
    mutable std::mutex threadMutex;
    std::mutex joinMutex;
};
