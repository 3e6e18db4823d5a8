/*
 * Counts stage reports up to the expected number and keeps the first failure, with one mutex
 * guarding all but the failure flag's reads.
 */
#include "RunMonitor.h"

void RunMonitor::expectStages(int count, std::function<void()> startAction) {
    std::lock_guard<std::mutex> lock(mutex);
    expected = count;
    built = 0;
    start = std::move(startAction);
}

void RunMonitor::stageBuilt() {
    std::function<void()> action;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (++built != expected) return;
        action = std::move(start);
        start = nullptr;
    }
    // Runs after the lock is released, so the action may itself call the monitor without deadlock.
    if (action) action();
}

void RunMonitor::fail(const std::string& where, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    // The text is written before the flag, so whoever sees failed() return true finds it in
    // firstFailure().
    if (!hasFailed) first = where + ": " + text;
    hasFailed = true;
}

std::string RunMonitor::firstFailure() const {
    std::lock_guard<std::mutex> lock(mutex);
    return first;
}
