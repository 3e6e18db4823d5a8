#pragma once

// What the edge-step benchmarks share: frames as 16-bit samples, the step
// run through the loaded library on a frame pair, and the OpenCV feature
// pipeline (FAST + ORB + BFMatcher + estimateAffine2D) at a pyramid level.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "event_type.h"
#include "loaded_pixworks.h"
#include "orb_affine.h"
#include "pixworks/edge_scene_frames.h"

namespace edge_bench {

// Two frames of the plane, the second moved 8 px sideways; made once per size.
inline const edge_scenes::EdgeSequence& moved_pair(int width, int height) {
    static std::map<int, edge_scenes::EdgeSequence> made;
    auto found = made.find(width);
    if (found == made.end())
        found = made.emplace(width, edge_scenes::render(width, height, 2, 8.0, 0.0)).first;
    return found->second;
}

inline std::vector<uint16_t> samples_of(const scene::Frame& f) {
    std::vector<uint16_t> s(f.value.size());
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<uint16_t>(0x8000 + std::lround(255.0 * f.value[i]));
    return s;
}

// One frame of the plane as samples 0x8000 + grey; made once per size.
inline const std::vector<uint16_t>& scene_samples(int width, int height) {
    static std::map<int, std::vector<uint16_t>> made;
    auto found = made.find(width);
    if (found == made.end()) {
        const edge_scenes::EdgeSequence s = edge_scenes::render(width, height, 1, 0.0, 0.0);
        found = made.emplace(width, samples_of(s.frames[0])).first;
    }
    return found->second;
}

// Distance of the translation of a transform (frame pixels) from the truth.
inline double translation_error(double tx, double ty, const scene::Homography& truth) {
    return std::hypot(tx - truth.h[0][2], ty - truth.h[1][2]);
}

// The end of the chain: keeps the translation of the last "transform".
class LastTransform : public cChain {
public:
    void put(psv& item) override {
        if (eventType(item) != CT_DATA || !item.isFound("transform")) return;
        const float* t = reinterpret_cast<const float*>(item["transform"].rCa().data);
        tx = t[2];
        ty = t[5];
    }
    double tx = 0.0, ty = 0.0;
};

// Sends standard output to /dev/null while it lives.
class QuietStdout {
public:
    QuietStdout() {
        std::cout.flush();
        std::fflush(stdout);
        saved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout() {
        std::cout.flush();
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }

private:
    int saved;
};

// The step `name` (debug off) through the loaded library: each iteration
// puts the next frame of the pair, compared with the one before (the copy
// of the frame into the step's input untimed). Counter
// err_px: the found translation's distance from the truth, frame pixels.
inline void run_loaded_step(benchmark::State& state, const char* name,
                            const edge_scenes::EdgeSequence& s, int width, int height) {
    const std::vector<uint16_t> samples[2] = {samples_of(s.frames[0]), samples_of(s.frames[1])};
    std::unique_ptr<cChain> step = pixworks().create(name);
    LastTransform end;
    step->setNext(&end);
    TestFrame frame(fmt::u_1x16, width, height);
    {
        QuietStdout quiet;
        psv header = make_header(width, height, "CPU::u_1x16");
        step->put(header);
        int k = 0;
        for (auto _ : state) {
            // Handing the frame in is the producer's work, as the reference's
            // image preparation is outside its loop.
            state.PauseTiming();
            std::memcpy(frame.pixels().data, samples[k].data(), samples[k].size() * 2);
            state.ResumeTiming();
            psv item = frame.item();
            step->put(item);
            k = 1 - k;
        }
    }
    // The last frame put was frame 1 when the iteration count is even; its
    // transform onto frame 0 is the truth's, else the inverse.
    const double sign = state.iterations() % 2 == 0 ? 1.0 : -1.0;
    state.counters["err_px"] = translation_error(sign * end.tx, sign * end.ty, s.toPrevious[1]);
}

// The frame as 8-bit grey, area-resized to pyramid level `level`.
inline cv::Mat level_of(const scene::Frame& f, int level) {
    cv::Mat grey(f.height, f.width, CV_8UC1);
    for (size_t i = 0; i < f.value.size(); ++i)
        grey.data[i] = static_cast<uint8_t>(std::lround(255.0 * f.value[i]));
    cv::Mat reduced;
    cv::resize(grey, reduced, cv::Size(f.width >> level, f.height >> level), 0, 0, cv::INTER_AREA);
    return reduced;
}

// FAST + ORB (featureCount features) on frame 1 of the pair at `level`,
// BFMatcher (Hamming, cross-check) against frame 0's descriptors,
// estimateAffine2D (RANSAC); err_px as run_loaded_step's.
inline void run_orb_pipeline(benchmark::State& state, const edge_scenes::EdgeSequence& s, int level,
                             int featureCount) {
    cv::setNumThreads(1);
    cv::setRNGSeed(3);
    const cv::Mat previous = level_of(s.frames[0], level), current = level_of(s.frames[1], level);
    cv::Ptr<cv::ORB> orb = cv::ORB::create(featureCount, 1.2f, 1);
    cv::Ptr<cv::FastFeatureDetector> fast = cv::FastFeatureDetector::create(20);
    std::vector<cv::KeyPoint> previousPoints, points;
    cv::Mat previousDescriptors, descriptors;
    fast->detect(previous, previousPoints);
    cv::KeyPointsFilter::retainBest(previousPoints, orb->getMaxFeatures());
    orb->compute(previous, previousPoints, previousDescriptors);
    cv::BFMatcher matcher(cv::NORM_HAMMING, true);
    cv::Mat affine;
    for (auto _ : state) {
        fast->detect(current, points);
        cv::KeyPointsFilter::retainBest(points, orb->getMaxFeatures());
        orb->compute(current, points, descriptors);
        affine = matched_affine(matcher, descriptors, points, previousDescriptors, previousPoints);
        benchmark::DoNotOptimize(affine.data);
    }
    const double scale = double(1 << level);
    state.counters["err_px"] =
        affine.empty() ? -1.0
                       : translation_error(affine.at<double>(0, 2) * scale,
                                           affine.at<double>(1, 2) * scale, s.toPrevious[1]);
}

}  // namespace edge_bench
