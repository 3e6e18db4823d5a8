/*
 * Names scratch files by process and turns a written file's size into the benchmark's byte count.
 */
#include "written_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

std::string scratch_file_path(const std::string& benchmark, const std::string& what) {
    return "/tmp/" + benchmark + "_" + std::to_string(getpid()) + "_" + what;
}

void count_and_remove_written_file(benchmark::State& state, const std::string& path) {
    struct stat status {};
    // A file that cannot be examined counts as 0 bytes. 100 bytes after 3 iterations count as 300.
    const int64_t bytes = stat(path.c_str(), &status) == 0 ? static_cast<int64_t>(status.st_size) : 0;
    state.SetBytesProcessed(state.iterations() * bytes);
    std::remove(path.c_str());
}
