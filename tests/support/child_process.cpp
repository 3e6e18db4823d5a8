/*
 * Runs a program with both output streams on pipes and lets a test wait for the text it prints.
 * The constructor forks and execs, then starts two reader threads that append to out and err under
 * one mutex and signal changed after each read, which wakes the waiting functions. waitForExit
 * waits for both streams to close, then reaps the child once and keeps its status. The mutex does
 * not cover reaped and status, so kill, waitForExit and destruction belong on one thread.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

[[noreturn]] void refuse(const std::string& why) {
    // The thrown pointer must outlive this call, so the text is static, one per thread, and lasts
    // until the next refuse on that thread.
    static thread_local std::string text;
    text = why;
    throw text.c_str();
}

// Counts without overlap, since the search resumes after each match: "aa" occurs twice in "aaaa".
size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size()))
        ++count;
    return count;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& unset) {
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) refuse("pipe failed");
    if (pipe2(errPipe, O_CLOEXEC) != 0) refuse("pipe failed");
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into words, so words must not change from here until the exec.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // The environment is made here: after fork only exec is safe.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        bool kept = true;
        // The "=" makes the whole name match: unsetting HOME drops "HOME=/x" but keeps
        // "HOMEDIR=/x".
        for (const std::string& name : unset) kept = kept && variable.rfind(name + "=", 0) != 0;
        if (kept) environment.push_back(variable);
    }
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    child = fork();
    if (child < 0) refuse("fork failed");
    if (child == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        // The pipe descriptors close on exec through O_CLOEXEC, while the dup2 copies stay open.
        // execve does not search PATH, and when it fails the child ends with status 127.
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // While the parent held a write end, the readers would never see the end of the output.
    close(outPipe[1]);
    close(errPipe[1]);
    outReader = std::thread([this, fd = outPipe[0]] { collect(fd, out); });
    errReader = std::thread([this, fd = errPipe[0]] { collect(fd, err); });
}

ChildProcess::~ChildProcess() {
    // Killing first closes the child's pipe ends, so that the readers can finish and be joined.
    kill();
    waitForExit();
    outReader.join();
    errReader.join();
}

void ChildProcess::collect(int fd, Stream& stream) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        std::lock_guard<std::mutex> lock(mutex);
        if (got <= 0) {
            stream.closed = true;
            changed.notify_all();
            break;
        }
        stream.text.append(buffer, static_cast<size_t>(got));
        changed.notify_all();
    }
    close(fd);
}

bool ChildProcess::waitFor(const Stream& stream, const std::string& text, int count,
                           Duration limit) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, limit, [&] {
        return stream.closed || occurrences(stream.text, text) >= static_cast<size_t>(count);
    });
    // Counted again, because the wait also ends on a closed stream or the time limit.
    return occurrences(stream.text, text) >= static_cast<size_t>(count);
}

bool ChildProcess::waitForOutput(const std::string& text, int count, Duration limit) {
    return waitFor(out, text, count, limit);
}

bool ChildProcess::waitForError(const std::string& text, int count, Duration limit) {
    return waitFor(err, text, count, limit);
}

int ChildProcess::waitForExit(Duration limit) {
    if (reaped) return status;
    {
        // The program's end closes its output.
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_for(lock, limit, [&] { return out.closed && err.closed; })) {
            lock.unlock();
            kill();
        }
    }
    int raw = 0;
    while (waitpid(child, &raw, 0) < 0 && errno == EINTR) {
    }
    reaped = true;
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return status;
}

void ChildProcess::kill() {
    // Once reaped, the pid may belong to another process, and a pid of -1 would address every
    // process that may be signalled.
    if (!reaped && child > 0) ::kill(child, SIGKILL);
}

std::string ChildProcess::output() const {
    std::lock_guard<std::mutex> lock(mutex);
    return out.text;
}

std::string ChildProcess::errors() const {
    std::lock_guard<std::mutex> lock(mutex);
    return err.text;
}
