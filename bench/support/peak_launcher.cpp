// bench_peak_launcher FILE PROGRAM [ARG ...]: runs PROGRAM as its own child
// and writes the child's peak resident set in kilobytes to FILE; exits with
// the child's status (127 when it could not start). A process that the
// benchmark starts directly inherits the benchmark's own peak, which this
// small launcher does not pass on: its child starts from its size alone.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const pid_t child = fork();
    if (child < 0) return 127;
    if (child == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) return 127;
    }
    FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) return 127;
    std::fprintf(out, "%ld\n", usage.ru_maxrss);
    if (std::fclose(out) != 0) return 127;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}
