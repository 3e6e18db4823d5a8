#pragma once

#include <string>
#include <vector>

#include "psv.h"

// Runs the built `run` binary in a directory of its own and reads back what
// it wrote. Paths of the binary and the test step libraries come from the
// build (RUN_BINARY, TEST_STEPS_LIBRARY, TEST_EXTRAS_LIBRARY,
// TEST_NOHANDLES_LIBRARY).
namespace runner_harness {

struct RunResult {
    int status = -1;  // exit status; -1 when the process did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
};

// One stage block: the libraries of "preload", the steps of the list and
// further members written as configuration text.
std::string stage_block(const std::vector<std::string>& libraries,
                        const std::vector<std::string>& steps, const std::string& members = "");

// The members that make "tsource" emit `count` frames of width by height.
std::string source_settings(int count, int width, int height, const std::string& more = "");

// The whole text of a file ("" when it cannot be read).
std::string file_text(const std::string& path);

// The records whose Int "eventType" is `eventType`, in order.
std::vector<psv> of_type(const std::vector<psv>& records, int eventType);

class RunDirectory {
public:
    explicit RunDirectory(const std::string& name);
    ~RunDirectory();

    std::string path(const std::string& file) const;
    void write(const std::string& file, const std::string& text) const;
    bool exists(const std::string& file) const;

    // Runs `run` with the arguments (split at blanks) inside the directory.
    RunResult run(const std::string& arguments) const;

    // Every struct record of the file, in order. Fails the test when the file
    // does not consist of whole records.
    std::vector<psv> records(const std::string& file) const;

private:
    std::string directory;
};

}  // namespace runner_harness
