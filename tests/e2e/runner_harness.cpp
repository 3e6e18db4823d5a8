/*
 * Builds configuration text, runs the binary through the shell in a temporary directory and turns
 * its output back into strings and records for checks. A test writes its inputs into the directory
 * before the run; the exit status and both captured streams come back together, and record files
 * are parsed afterwards. The directory lives as long as its object, so results must be read before
 * that goes.
 */
#include "runner_harness.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "BIOfs.h"
#include "cNameSpace.h"

namespace runner_harness {

namespace fs = std::filesystem;

std::string stage_block(const std::vector<std::string>& libraries,
                        const std::vector<std::string>& steps, const std::string& members) {
    std::string text = "{\n  int eventType = 1\n  struct stageBulder {\n    struct preload[] {";
    for (const std::string& library : libraries) text += " { \"" + library + "\" }";
    text += " }\n    string use = steps\n    struct steps[] {";
    // Libraries are quoted above, but a step goes in raw, so the caller writes its members as
    // configuration text.
    for (const std::string& step : steps) text += " { " + step + " }";
    text += " }\n  }\n" + members + "}\n";
    return text;
}

std::string source_settings(int count, int width, int height, const std::string& more) {
    return "  struct tsource { int count = " + std::to_string(count) +
           " int width = " + std::to_string(width) + " int height = " + std::to_string(height) +
           " " + more + " }\n";
}

RunDirectory::RunDirectory(const std::string& name) {
    // The process id keeps parallel test processes apart; reusing a name within one process clears
    // the earlier directory.
    directory =
        (fs::temp_directory_path() / ("runner_e2e_" + name + "_" + std::to_string(getpid())))
            .string();
    fs::remove_all(directory);
    fs::create_directories(directory);
}

RunDirectory::~RunDirectory() {
    // The error_code overload reports failure without throwing, which would end the program from a
    // destructor.
    std::error_code ignored;
    fs::remove_all(directory, ignored);
}

std::string RunDirectory::path(const std::string& file) const { return directory + "/" + file; }

void RunDirectory::write(const std::string& file, const std::string& text) const {
    // The temporary stream closes at the end of this statement, so the text is flushed before a
    // later run.
    std::ofstream(path(file), std::ios::binary) << text;
}

bool RunDirectory::exists(const std::string& file) const { return fs::exists(path(file)); }

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

RunResult RunDirectory::run(const std::string& arguments) const {
    // The cd comes first so relative names in the arguments resolve inside the directory.
    std::string command =
        "cd '" + directory + "' && '" RUN_BINARY "' " + arguments + " > stdout.txt 2> stderr.txt";
    int raw = std::system(command.c_str());
    RunResult result;
    if (raw != -1 && WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
    result.out = file_text(path("stdout.txt"));
    result.err = file_text(path("stderr.txt"));
    return result;
}

std::vector<psv> RunDirectory::records(const std::string& file) const {
    std::vector<psv> found;
    if (!exists(file)) return found;
    int64_t size = static_cast<int64_t>(fs::file_size(path(file)));
    int64_t consumed = 0;
    BIOfs in(path(file).c_str(), false);
    while (consumed < size) {
        psv record;
        try {
            record.read(&in);
        } catch (const char* text) {
            ADD_FAILURE() << "record " << found.size() << " of " << file
                          << " cannot be read: " << text;
            break;
        }
        // Progress is the sum of stored sizes: with 100 bytes and two records of 40, consumed is
        // 80 and a third read follows.
        consumed += record.rNs().calcStoreSize();
        found.push_back(record);
    }
    EXPECT_EQ(consumed, size) << file << " does not end with a whole record";
    return found;
}

std::vector<psv> of_type(const std::vector<psv>& records, int eventType) {
    std::vector<psv> found;
    for (const psv& record : records) {
        psv member;
        if (record.find("eventType", member) && member.type() == Int && member.rInt() == eventType)
            found.push_back(record);
    }
    return found;
}

}  // namespace runner_harness
