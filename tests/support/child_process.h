#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A program run by a test: started with its arguments (and, when given, its
// environment changed), its standard output and error collected by two
// threads, so that the test waits on what it prints instead of on time.
// Destroying it kills the program when it still runs and reaps it.
class ChildProcess {
public:
    using Duration = std::chrono::milliseconds;

    // Starts `program` with `arguments`; `unset` names environment
    // variables the program does not get. Throws a text when it cannot start.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& unset = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits until standard output holds `text` at least `count` times, or
    // the program closed its output, or `limit` passed; true in the first case.
    bool waitForOutput(const std::string& text, int count = 1, Duration limit = Duration(20000));
    // The same for standard error.
    bool waitForError(const std::string& text, int count = 1, Duration limit = Duration(20000));
    // Waits for the program to end: its exit status, or -1 when it did not
    // exit normally or did not end within `limit` (then it is killed).
    int waitForExit(Duration limit = Duration(20000));
    // Ends the program with SIGKILL (nothing when it has ended).
    void kill();

    std::string output() const;
    std::string errors() const;
    pid_t pid() const { return child; }

private:
    struct Stream {
        std::string text;
        bool closed = false;
    };
    void collect(int fd, Stream& stream);
    bool waitFor(const Stream& stream, const std::string& text, int count, Duration limit);

    pid_t child = -1;
    bool reaped = false;
    int status = -1;
    mutable std::mutex mutex;
    std::condition_variable changed;
    Stream out, err;
    std::thread outReader, errReader;
};
