// Camera-centre searches on four threads at once give the serial results.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "camera_center_search.h"
#include "camera_ring_scene.h"

namespace {

// Runs one camera-centre search per camera twice, first in turn and then on four threads at once,
// and asks for exactly equal centres and scores. Camera and image list differ per index, so a
// result that leaks from one search into another shows up as a changed value. The threads write
// their results to separate elements of vectors sized beforehand.
TEST(CameraCenterSearchThreads, FourConcurrentSearchesEqualSerialOnes) {
    constexpr int kThreads = 4;
    const std::vector<synthetic::Camera> cameras = synthetic::cameraRing(kThreads, 30.0);
    const std::vector<Point3d> points = synthetic::pointBall(300, 8.0, 17);
    const Point2f scale{synthetic::pixelScale(), synthetic::pixelScale()};
    const Point2f centre{synthetic::kWidth / 2.0f, synthetic::kHeight / 2.0f};
    std::vector<std::vector<Point2f>> images;
    for (int k = 0; k < kThreads; ++k)
        images.push_back(synthetic::project(cameras[k], points, 0.5, 40 + k));

    std::vector<Point3d> serial(kThreads), parallel(kThreads);
    std::vector<double> serialScore(kThreads), parallelScore(kThreads);
    for (int k = 0; k < kThreads; ++k)
        serial[k] = robustCameraCenterP3P(points, images[k], scale, centre, &serialScore[k]);

    std::mutex mutex;
    std::condition_variable startSignal;
    int ready = 0;
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k)
        threads.emplace_back([&, k] {
            {
                std::unique_lock<std::mutex> lock(mutex);
                // The last thread to arrive wakes the others and passes its own wait at once,
                // because the predicate already holds. The predicate also covers spurious
                // wake-ups.
                if (++ready == kThreads) startSignal.notify_all();
                startSignal.wait(lock, [&] { return ready == kThreads; });
            }
            parallel[k] =
                robustCameraCenterP3P(points, images[k], scale, centre, &parallelScore[k]);
        });
    // The joins order the threads' writes before the comparisons below.
    for (std::thread& t : threads) t.join();

    for (int k = 0; k < kThreads; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(parallel[k].x, serial[k].x);
        EXPECT_EQ(parallel[k].y, serial[k].y);
        EXPECT_EQ(parallel[k].z, serial[k].z);
        EXPECT_EQ(parallelScore[k], serialScore[k]);
    }
}

}  // namespace
