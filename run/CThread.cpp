/*
 * Runs a worker's body on a new thread or on the caller's, and lets others wait for its end.
 * start() and runHere() both record the thread's id, which isOwnThread compares, and both go
 * through startRoutine, where an escaping exception aborts the process. The id stays set after the
 * join, so an object can be run only once.
 */
#include "CThread.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

namespace {

// std::abort is not sure to flush open streams, so both are flushed by hand first.
[[noreturn]] void abort_after_escape(const char* what) {
    std::cout.flush();
    std::fflush(stdout);
    std::fprintf(stderr, "worker thread: uncaught failure: %s\n", what);
    std::cerr.flush();
    std::fflush(stderr);
    std::abort();
}

}  // namespace

CThread::~CThread() {
    // Derived workers stop their thread before their own members go; this only
    // keeps a thread that was never joined from ending the process.
    if (!thread.joinable()) return;
    if (isOwnThread())
        thread.detach();
    else
        thread.join();
}

void* CThread::startRoutine(void* object) {
    try {
        static_cast<CThread*>(object)->startPoint();
    } catch (const char* text) {
        abort_after_escape(text ? text : "(null text)");
    } catch (const std::exception& e) {
        abort_after_escape(e.what());
    } catch (...) {
        abort_after_escape("unknown exception");
    }
    return nullptr;
}

void CThread::start() {
    // Held until threadId is set: a new thread that asks isOwnThread at once waits here instead of
    // reading an empty id.
    std::lock_guard<std::mutex> lock(threadMutex);
    if (threadId != std::thread::id()) throw "CThread::start: thread already started";
    thread = std::thread([this] { startRoutine(this); });
    threadId = thread.get_id();
}

void CThread::runHere() {
    {
        std::lock_guard<std::mutex> lock(threadMutex);
        if (threadId != std::thread::id()) throw "CThread::runHere: thread already started";
        threadId = std::this_thread::get_id();
    }
    startRoutine(this);
}

bool CThread::isStarted() const {
    std::lock_guard<std::mutex> lock(threadMutex);
    return threadId != std::thread::id();
}

bool CThread::isOwnThread() const {
    std::lock_guard<std::mutex> lock(threadMutex);
    return threadId == std::this_thread::get_id();
}

void CThread::join() {
    if (isOwnThread()) throw "CThread::join: a thread cannot join itself";
    std::lock_guard<std::mutex> joining(joinMutex);
    std::thread running;
    {
        std::lock_guard<std::mutex> lock(threadMutex);
        // Moved out under the lock but joined without it, because the thread may still need
        // threadMutex for isOwnThread before it can end. Later joiners find an empty handle and
        // return.
        running = std::move(thread);
    }
    if (running.joinable()) running.join();
}
