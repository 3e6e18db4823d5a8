#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

// What the stages of one run report to the application, from any thread:
// that their chain is built (once every stage has reported, the start action
// runs, on the thread of the last one), and failures while the run goes on
// (the run then winds down and ends with a non-zero status).
class RunMonitor {
public:
    // Sets the number of stages and the action that starts the run.
    void expectStages(int count, std::function<void()> startAction);
    void stageBuilt();

    // Records a failure; the first one is kept for the final report.
    void fail(const std::string& where, const std::string& text);
    bool failed() const { return hasFailed; }
    std::string firstFailure() const;

private:
    mutable std::mutex mutex;
    int expected = 0;
    int built = 0;
    std::function<void()> start;
    std::atomic<bool> hasFailed{false};
    std::string first;
};
