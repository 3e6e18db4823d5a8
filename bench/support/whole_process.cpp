/*
 * Measures one child process from outside: spawns the launcher with the program's command line,
 * times it until it is reaped, and takes the peak memory from a small file the launcher writes.
 * The file is named after this process's id, so calls within one process must follow one another.
 */
#include "whole_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

extern char** environ;

ProcessFigures run_whole_process(const std::string& program,
                                 const std::vector<std::string>& arguments) {
    const std::string peakFile = "/tmp/bench_peak_" + std::to_string(getpid());
    // The pointers lead into peakFile, program and arguments, which must stay unchanged until the
    // spawn.
    std::vector<char*> argv{const_cast<char*>(BENCH_PEAK_LAUNCHER),
                            const_cast<char*>(peakFile.c_str()),
                            const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t launcher = -1;
    const auto start = std::chrono::steady_clock::now();
    const int failed =
        posix_spawn(&launcher, BENCH_PEAK_LAUNCHER, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error(program + ": " + std::strerror(failed));
    int status = 0;
    while (waitpid(launcher, &status, 0) < 0) {
        // A signal can interrupt the wait while the launcher still runs; the wait is then
        // repeated.
        if (errno != EINTR) throw std::runtime_error(program + ": waitpid failed");
    }
    ProcessFigures figures;
    figures.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The launcher reports a program killed by a signal as 127; -1 means that the launcher itself
    // was killed.
    figures.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Stays 0 when the launcher left no file; 2048 kilobytes give 2.0.
    double kilobytes = 0;
    std::ifstream(peakFile) >> kilobytes;
    std::remove(peakFile.c_str());
    figures.peakMegabytes = kilobytes / 1024.0;
    return figures;
}
