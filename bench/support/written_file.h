#pragma once

#include <benchmark/benchmark.h>

#include <string>

// A file of this benchmark process in /tmp: "/tmp/<benchmark>_<pid>_<what>".
std::string scratch_file_path(const std::string& benchmark, const std::string& what);

// Counts the file's bytes once per iteration, then removes the file.
void count_and_remove_written_file(benchmark::State& state, const std::string& path);
