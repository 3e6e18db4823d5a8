/*
 * Runs JPEG writes and reads on four threads at once, each with its own file names inside one
 * shared temporary directory. A worker only bumps its own slot in the failure counters, and the
 * main thread checks those counters after joining, so the workers need neither a lock nor a gtest
 * assertion.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "jpeg_file.h"

namespace {

// Each thread writes and reads back its own files, good and broken, so the
// error traps of several calls are live at once.
TEST(JpegFileThreads, ConcurrentCallsOnDifferentFilesStayIndependent) {
    namespace fs = std::filesystem;
    std::string pattern = fs::temp_directory_path() / "jpeg_threads_XXXXXX";
    // mkdtemp replaces the X characters in place, so dir may be built from pattern only after this
    // call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    constexpr int kThreads = 4;
    constexpr int kRounds = 25;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Sizes run from 33 x 17 to 36 x 23, so results mixed up between threads show as wrong
            // dimensions.
            const unsigned width = 33 + t, height = 17 + 2 * t;
            std::vector<unsigned char> pixels(width * height * 3,
                                              static_cast<unsigned char>(40 * t + 20));
            const std::string good = (dir / ("good" + std::to_string(t) + ".jpg")).string();
            // The absent directory is not created, so both writing and reading here must fail.
            const std::string broken = (dir / ("absent" + std::to_string(t)) / "x.jpg").string();
            for (int round = 0; round < kRounds; ++round) {
                if (write_JPEG_file(good.c_str(), 90, width, height, true, pixels.data()) != 1)
                    ++failures[t];
                if (write_JPEG_file(broken.c_str(), 90, width, height, true, pixels.data()) != 0)
                    ++failures[t];
                int w = 0, h = 0;
                unsigned char* buffer = nullptr;
                // The return value is tested first, so buffer is read only after a success.
                if (read_JPEG_file(good.c_str(), w, h, buffer) != 1 ||
                    w != static_cast<int>(width) || h != static_cast<int>(height) ||
                    std::abs(buffer[0] - pixels[0]) > 3)
                    ++failures[t];
                delete[] buffer;
                if (read_JPEG_file(broken.c_str(), w, h, buffer) != 0) ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    fs::remove_all(dir);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
