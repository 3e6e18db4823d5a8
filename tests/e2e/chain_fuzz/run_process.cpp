/*
 * Starts the program as a child process with its output sent to files, waits for it under a time
 * limit and gives back how it ended along with the text of those files. run_program prepares
 * environment, arguments and file actions before the spawn, then waits on a pidfd, reaps the child
 * and reads the files. It keeps no state between calls, but calls that share a directory and label
 * would write the same files.
 */
#include "run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace chain_fuzz {

namespace {

// The environment of the child: ours, with the software GL renderer and the
// sanitizer settings in place of any of our own.
std::vector<std::string> child_environment() {
    static const char* const replaced[] = {
        "LIBGL_ALWAYS_SOFTWARE=1",
        "ASAN_OPTIONS=detect_leaks=0:halt_on_error=1:exitcode=86:detect_stack_use_after_return=0",
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=87",
        "TSAN_OPTIONS=halt_on_error=1:exitcode=88:report_signal_unsafe=0:"
        "suppressions=" CHAIN_FUZZ_SOURCE_DIR "/tests/e2e/chain_fuzz/tsan.supp",
    };
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        bool keep = true;
        for (const char* replacement : replaced) {
            // The name keeps its '=', here "ASAN_OPTIONS=", so a variable whose name merely begins
            // alike is not dropped.
            std::string name(replacement, std::strchr(replacement, '=') + 1);
            if (text.compare(0, name.size(), name) == 0) keep = false;
        }
        if (keep) environment.push_back(text);
    }
    for (const char* replacement : replaced) environment.emplace_back(replacement);
    return environment;
}

// 2 * 2^30 = 2147483648 bytes, the limit for each single file the child writes.
constexpr rlim_t kMostFileBytes = rlim_t{2} << 30;

int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

const char* run_binary() { return RUN_BINARY; }

// A file that cannot be opened inserts nothing into the stream, which leaves "".
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

RunOutcome run_program(const std::string& directory, const std::string& label,
                       const std::vector<std::string>& arguments, int timeoutSeconds) {
    // envp and argv hold pointers into these strings, so both vectors must be complete before the
    // pointers are taken and stay unchanged until the spawn.
    std::vector<std::string> environment = child_environment();
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string binary = run_binary();
    std::vector<std::string> words = {binary};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::string outPath = directory + "/" + label + ".stdout.txt";
    std::string errPath = directory + "/" + label + ".stderr.txt";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries out the actions in the order added, so the opens below happen in the new
    // directory. An absolute directory makes outPath and errPath name the same files in child and
    // parent.
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself and does not report it through errno.
    if (spawned != 0) throw std::string("chain_fuzz: cannot start run: ") + std::strerror(spawned);
    // A stream without end must not fill the disk before the watchdog ends it.
    const rlimit files{kMostFileBytes, kMostFileBytes};
    ::prlimit(pid, RLIMIT_FSIZE, &files, nullptr);
    RunOutcome outcome;
    int pidfd = open_pidfd(pid);
    if (pidfd >= 0) {
        // A pidfd becomes readable when its process ends, so poll returning 0 means that the time
        // ran out first.
        pollfd waiting{pidfd, POLLIN, 0};
        int ready;
        do {
            ready = ::poll(&waiting, 1, timeoutSeconds * 1000);
        } while (ready < 0 && errno == EINTR);
        if (ready == 0) {
            ::kill(pid, SIGKILL);
            outcome.hung = true;
        }
        ::close(pidfd);
    }
    int raw = 0;
    // Needed after a kill too: it collects the exit state and keeps the child from staying behind
    // as a zombie.
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(raw)) outcome.status = WEXITSTATUS(raw);
    // The watchdog's own SIGKILL is left out, so a hang is not mistaken for a crash.
    if (WIFSIGNALED(raw) && !outcome.hung) outcome.signal = WTERMSIG(raw);
    // SIGXFSZ comes from writing beyond the file size limit; it is turned into a hang, since
    // output without end is the same fault as a run without end.
    if (outcome.signal == SIGXFSZ) {
        outcome.signal = 0;
        outcome.hung = true;
    }
    // Read only after the child was waited for, so that what it wrote up to its end is included.
    outcome.out = file_bytes(outPath);
    outcome.err = file_bytes(errPath);
    return outcome;
}

}  // namespace chain_fuzz
