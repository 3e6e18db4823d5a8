// The image cache under four threads that fetch at once, as the loaders of
// the GPU passes do: each picture is prepared once, also when two threads
// ask for the same one while it is being prepared.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "image_store.h"
#include "recon_image_test_support.h"
#include "recon_test_support.h"

namespace {

using recon_test::capturedStdout;
using recon_test::countOf;
using recon_test::ReconState;

// Runs fetch(t) on four threads released together; joins them.
template <class Fetch>
void onFourThreadsAtOnce(Fetch fetch) {
    // These locals outlive the threads because the function joins before it returns; the lambdas
    // hold references to them and to fetch.
    std::mutex mutex;
    std::condition_variable gate;
    bool open = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            {
                std::unique_lock<std::mutex> lock(mutex);
                // The predicate covers both orders of arrival: a thread that gets here after the
                // notify sees open already true and passes at once, and a spurious wakeup goes
                // back to waiting.
                gate.wait(lock, [&] { return open; });
            }
            // The call stands outside the lock's scope; with the mutex still held, the four
            // fetches would run one after another and nothing would overlap.
            fetch(t);
        });
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
    }
    gate.notify_all();
    for (std::thread& thread : threads) thread.join();
}

TEST(ImageCacheThreads, TwoThreadsAskingForOnePictureShareOnePreparation) {
    ReconState state(96, 72);
    std::vector<std::string> names;
    for (int k = 0; k < 3; ++k)
        names.push_back(recon_test::writePicture("threads" + std::to_string(k) + ".jpg", 192, 144,
                                                 recon_test::checkerboard(6 + 3 * k)));
    imageStore& store = makeImageStore(names, 96, 72);
    // Threads 2 and 3 both want picture 2 and threads 0 and 1 have one to themselves, so four
    // requests fall on three pictures.
    const int wanted[4] = {0, 1, 2, 2};
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        // Without the reset, rounds after the first would find the pictures prepared and print no
        // " name" line, and the count of 3 below would fail.
        store.resetImageCache(3);
        const PreparedImage* seen[4] = {};
        double colours[4][3] = {};
        int results[4] = {};
        const std::string out = capturedStdout([&] {
            onFourThreadsAtOnce([&](int t) {
                // Each thread writes only to slot t of the three arrays, so they need no lock; the
                // joins make the values visible to the checks.
                seen[t] = store.preparedImage(wanted[t]);
                results[t] = fetchColor(store, wanted[t], Point2f{40.0f, 30.0f}, colours[t]);
            });
        });
        EXPECT_EQ(countOf(out, " name"), 3) << "one preparation per picture";
        for (int t = 0; t < 4; ++t) {
            ASSERT_NE(seen[t], nullptr);
            EXPECT_TRUE(seen[t]->isPrepared());
            EXPECT_EQ(seen[t]->edges.cols, 96);
            EXPECT_EQ(results[t], 1);
        }
        // Equal pointers show that both threads got the same prepared object, not two equal
        // copies.
        EXPECT_EQ(seen[2], seen[3]);
        EXPECT_EQ(colours[2][0], colours[3][0]);
        EXPECT_EQ(store.loadOrder().size(), 3u);
    }
    releaseImageStore();
}

TEST(ImageCacheThreads, AMissingPictureAskedForByFourThreadsGivesZeroToEach) {
    ReconState state(96, 72);
    imageStore& store = makeImageStore({testing::TempDir() + "absent.jpg"}, 96, 72);
    // The start value of -1 differs from the expected 0, so a slot that was never written cannot
    // pass.
    int results[4] = {-1, -1, -1, -1};
    testing::internal::CaptureStderr();
    capturedStdout([&] {
        onFourThreadsAtOnce([&](int t) {
            double rgb[3];
            results[t] = fetchColor(store, 0, Point2f{1.0f, 1.0f}, rgb);
        });
    });
    testing::internal::GetCapturedStderr();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(results[t], 0);
    // Four failed requests leave one entry in the load order, not four.
    EXPECT_EQ(store.loadOrder(), std::vector<int>{0});
    releaseImageStore();
}

}  // namespace
