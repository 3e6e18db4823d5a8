// The registration steps and the fundamental-matrix estimate, single thread:
//  - cneig per item at hist 10 on streams of 1000 and 5000 tracks a frame
//    (each track 30 frames long, staggered), beside a plain loop here that
//    keeps the same window of records and writes the delayed one without
//    joins; each item is a copy of a prepared record, for both;
//  - c2ima at factor 3 on 640 x 480 16-bit frames beside memcpy of the same
//    bytes;
//  - estimateFundamental on 100 and 1000 pairs of two views (0.3 px noise)
//    beside cv::findFundamentalMat (FM_8POINT); counter rms_px: the RMS
//    distance of the second points from their epipolar lines.
// After the table: time of ours beside the reference (median of three) and
// the load average.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <random>
#include <string>
#include <vector>

#include "cNameSpace.h"
#include "event_type.h"
#include "fundamental_matrix.h"
#include "loaded_pixworks.h"
#include "pair_summary.h"

namespace {

// Times the cneig and c2ima steps and estimateFundamental, each beside a reference, on input
// generated here. The step benchmarks link the step to a Discard end, put a header and then put
// one item per iteration. Both cneig sides copy their items from one cached stream, and both
// fundamental sides rebuild the same point pairs from the same seed, so neither gets easier input.
// register_pairs enters each case twice under a common name with two suffixes, by which the
// summary reporter is told to pair them.
constexpr const char* kOurs = "/ours";
constexpr const char* kReference = "/reference";
constexpr int kRepetitions = 3;
// Sizes the window of cneig_reference; cneig_ours does not pass it to the step.
constexpr int kHist = 10;
constexpr int kLife = 30;

// One point of a prepared record.
struct TrackPoint {
    // In the generated stream btouch is 1 on the last frame of a track and 2 before that, and mask
    // stays 0.
    int32_t hash, btouch, mask;
    float x, y;
};

// Frame f of the track stream: lane l lives in generations of kLife frames
// starting at l % kLife; generation g uses hash l + tracks * (g % 2) and
// lies 311 px to the side of the one before, so tracks are seldom joined.
// The stream repeats every 2 kLife frames.
std::vector<TrackPoint> stream_frame(int tracks, int f) {
    std::vector<TrackPoint> points;
    for (int l = 0; l < tracks; ++l) {
        // With 1000 tracks, 33 or 34 of them end in a given frame instead of the whole set at
        // once.
        const int offset = l % kLife;
        // f must be at least 29, or the division and remainder would meet negative numbers. For f
        // = 60 and l = 5 the offset is 5, g = 55 / 30 = 1 and age = 25.
        const int g = (f - offset) / kLife, age = (f - offset) % kLife;
        // With 1000 tracks the example gives hash 1005, x = 5 + (185 + 311) % 630 = 501 and y = 5
        // + 265 + 2.5 = 272.5. l stays below tracks, so hashes within one frame are unique.
        points.push_back({l + tracks * (g % 2), age == kLife - 1 ? 1 : 2, 0, 5.0f + (l * 37 + (g % 2) * 311) % 630,
                          5.0f + (l * 53) % 470 + 0.1f * age});
    }
    // Lanes in an odd generation have tracks added to their hash, so lane order is not hash order.
    std::sort(points.begin(), points.end(), [](const TrackPoint& a, const TrackPoint& b) { return a.hash < b.hash; });
    return points;
}

// The member pointer selects the field, so columns made from the same points share one order:
// entry i belongs to points[i].
cArray int_column(const std::vector<TrackPoint>& points, int32_t TrackPoint::*field) {
    cArray column(Int, static_cast<int>(points.size()), 1, 1);
    for (size_t i = 0; i < points.size(); ++i) reinterpret_cast<int32_t*>(column.data)[i] = points[i].*field;
    return column;
}

psv record_item(const std::vector<TrackPoint>& points) {
    psv record;
    record.init(Struct);
    record.declare("W", 640, true);
    record.declare("H", 480, true);
    record.declare("filename3", std::string("frame.jpg"), true);
    // Without points the arrays are left out altogether instead of being made with length zero.
    // cneig_reference comes here that way for its first ten items.
    if (!points.empty()) {
        record.declare("btouch", int_column(points, &TrackPoint::btouch), true);
        record.declare("hash", int_column(points, &TrackPoint::hash), true);
        record.declare("mask", int_column(points, &TrackPoint::mask), true);
        // x and y lie interleaved, so point i starts at float 2 * i; cneig_reference reads them
        // back by the same rule.
        cArray coord(Float, 2, static_cast<int>(points.size()), 1);
        for (size_t i = 0; i < points.size(); ++i) {
            reinterpret_cast<float*>(coord.data)[2 * i] = points[i].x;
            reinterpret_cast<float*>(coord.data)[2 * i + 1] = points[i].y;
        }
        record.declare("coord", coord, true);
    }
    psv item = make_item(CT_DATA);
    item.declare("nsdata", record.rNs(), true);
    return item;
}

const std::vector<psv>& prepared_stream(int tracks) {
    static std::map<int, std::vector<psv>> streams;
    std::vector<psv>& items = streams[tracks];
    if (items.empty()) {
        // Starting at frame 60 keeps f - offset positive. The 60 frames are one full period, so
        // going from the last item back to the first continues the tracks without a jump.
        for (int f = 2 * kLife; f < 4 * kLife; ++f) items.push_back(record_item(stream_frame(tracks, f)));
    }
    return items;
}

void cneig_ours(benchmark::State& state, int tracks) {
    const std::vector<psv>& items = prepared_stream(tracks);
    std::unique_ptr<cChain> step = pixworks().create("cneig");
    Discard end;
    step->setNext(&end);
    psv header = make_header(640, 480, "CPU::u_1x16");
    step->put(header);
    size_t k = 0;
    for (auto _ : state) {
        // The copy keeps the prepared record intact for the next pass through the stream. It is
        // timed on both sides, which pulls their ratio towards 1.
        psv item = deepCopy(items[k++ % items.size()]);
        step->put(item);
    }
}

// The same window without handles or joins: the records' points in a ring,
// the oldest written back as the item's record.
void cneig_reference(benchmark::State& state, int tracks) {
    const std::vector<psv>& items = prepared_stream(tracks);
    // The ring starts with ten empty records, so the first ten items come out without points; from
    // then on item k carries the record of item k - 10.
    std::deque<std::vector<TrackPoint>> window(kHist);
    size_t k = 0;
    for (auto _ : state) {
        psv item = deepCopy(items[k++ % items.size()]);
        psv record = item["nsdata"];
        // The arrays are read without a test for their presence: stream_frame gives one point per
        // track, so with at least one track the prepared records have them.
        const cArray& hash = record["hash"].rCa();
        const int n = hash.dx;
        std::vector<TrackPoint> points(n);
        for (int i = 0; i < n; ++i) {
            points[i] = {reinterpret_cast<const int32_t*>(hash.data)[i],
                         reinterpret_cast<const int32_t*>(record["btouch"].rCa().data)[i],
                         reinterpret_cast<const int32_t*>(record["mask"].rCa().data)[i],
                         reinterpret_cast<const float*>(record["coord"].rCa().data)[2 * i],
                         reinterpret_cast<const float*>(record["coord"].rCa().data)[2 * i + 1]};
        }
        // Pushing first makes the ring 11 long for a moment, and its back is then the record of
        // ten items ago.
        window.push_front(std::move(points));
        std::vector<TrackPoint> oldest = std::move(window.back());
        window.pop_back();
        psv out = record_item(oldest);
        item.remove("nsdata", false);
        item.declare("nsdata", out["nsdata"].rNs(), true);
        benchmark::DoNotOptimize(item);
    }
}

void c2ima_ours(benchmark::State& state) {
    std::unique_ptr<cChain> step = pixworks().create("c2ima");
    Discard end;
    step->setNext(&end);
    psv header = make_header(640, 480, "CPU::u_1x16");
    psv combine;
    combine.init(Struct);
    combine.declare("factor", 3, true);
    // The factor reaches the step through the header, so it has to be declared before the header
    // is put.
    header.declare("combine", combine.rNs(), true);
    step->put(header);
    TestFrame frame(fmt::u_1x16, 640, 480);
    for (auto _ : state) {
        psv item = frame.item();
        step->put(item);
    }
}

void c2ima_reference(benchmark::State& state) {
    const size_t bytes = 640 * 480 * 2;
    std::vector<uint8_t> frames[3] = {std::vector<uint8_t>(bytes, 1), std::vector<uint8_t>(bytes, 2),
                                      std::vector<uint8_t>(bytes, 3)};
    std::vector<uint8_t> out(3 * bytes);
    for (auto _ : state) {
        // Row y of frame i becomes output row 3 * y + i: y = 2 and i = 1 fill row 7, from byte
        // 8960. The last copy ends exactly at the 1843200 bytes of out.
        for (int y = 0; y < 480; ++y)
            for (int i = 0; i < 3; ++i) std::memcpy(&out[(3 * y + i) * 1280], &frames[i][y * 1280], 1280);
        // Without these two calls the compiler could drop copies whose result is not read.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

// Two views with noise: p1, p2 of `count` pairs.
void two_views(int count, std::vector<Point2f>& p1, std::vector<Point2f>& p2) {
    std::mt19937 engine(static_cast<uint32_t>(count));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 0.3);
    const double f = 800, cx = 640, cy = 480, a = 0.15;
    // A turn of 0.15 rad, about 8.6 degrees, around the y axis; together with t it takes points
    // from the first camera's coordinates to the second's.
    const double R[3][3] = {{std::cos(a), 0, std::sin(a)}, {0, 1, 0}, {-std::sin(a), 0, std::cos(a)}};
    const double t[3] = {-1.0, 0.1, 0.2};
    p1.clear();
    p2.clear();
    for (int i = 0; i < count; ++i) {
        // Depths lie between 5 and 10 here and stay above 4.8 in the second view, so neither
        // projection divides by zero. A braced list is evaluated from left to right, which keeps
        // the order of the draws fixed.
        const double X[3] = {unit(engine) * 4 - 2, unit(engine) * 3 - 1.5, 5 + unit(engine) * 5};
        double Y[3];
        for (int r = 0; r < 3; ++r) Y[r] = R[r][0] * X[0] + R[r][1] * X[1] + R[r][2] * X[2] + t[r];
        // Pinhole projection: X = (1, 0, 8) lands at x = 800 / 8 + 640 = 740 before noise. The
        // noise is added after projecting, so its 0.3 is in pixels.
        p1.push_back({static_cast<float>(f * X[0] / X[2] + cx + noise(engine)),
                      static_cast<float>(f * X[1] / X[2] + cy + noise(engine))});
        p2.push_back({static_cast<float>(f * Y[0] / Y[2] + cx + noise(engine)),
                      static_cast<float>(f * Y[1] / Y[2] + cy + noise(engine))});
    }
}

double epipolar_rms(const double* F, const std::vector<Point2f>& p1, const std::vector<Point2f>& p2) {
    double sum = 0;
    for (size_t i = 0; i < p1.size(); ++i) {
        // F is read row by row, and F * p1 is the line in the second view on which p2 should lie.
        // A matrix for the opposite direction would have to be transposed first.
        const double l0 = F[0] * p1[i].x + F[1] * p1[i].y + F[2];
        const double l1 = F[3] * p1[i].x + F[4] * p1[i].y + F[5];
        const double l2 = F[6] * p1[i].x + F[7] * p1[i].y + F[8];
        // Dividing by the length of (l0, l1) gives pixels and cancels the scale of F, so
        // differently scaled matrices can be compared. Line (3, 4, -10) and point (2, 3) give 8 /
        // 5 = 1.6.
        const double d = (l0 * p2[i].x + l1 * p2[i].y + l2) / std::sqrt(l0 * l0 + l1 * l1);
        sum += d * d;
    }
    // p1 must not be empty, or this becomes 0 / 0, and p2 needs at least as many points.
    return std::sqrt(sum / p1.size());
}

void fundamental_ours(benchmark::State& state, int count) {
    std::vector<Point2f> p1, p2;
    two_views(count, p1, p2);
    Matrix<double> F;
    for (auto _ : state) {
        estimateFundamental(p1, p2, F);
        benchmark::DoNotOptimize(F.data);
    }
    // Measured on the noisy points themselves, so even the true matrix would leave a residue.
    state.counters["rms_px"] = epipolar_rms(F.data, p1, p2);
}

void fundamental_opencv(benchmark::State& state, int count) {
    std::vector<Point2f> p1, p2;
    two_views(count, p1, p2);
    std::vector<cv::Point2f> q1, q2;
    for (size_t i = 0; i < p1.size(); ++i) {
        q1.emplace_back(p1[i].x, p1[i].y);
        q2.emplace_back(p2[i].x, p2[i].y);
    }
    cv::Mat F;
    for (auto _ : state) {
        F = cv::findFundamentalMat(q1, q2, cv::FM_8POINT);
        benchmark::DoNotOptimize(F.data);
    }
    state.counters["rms_px"] = epipolar_rms(F.ptr<double>(), p1, p2);
}

void register_pairs() {
    auto both = [](const std::string& name, auto ours, auto reference) {
        benchmark::RegisterBenchmark((name + kReference).c_str(), reference)
            ->Unit(benchmark::kMicrosecond)
            ->Repetitions(kRepetitions)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark((name + kOurs).c_str(), ours)
            ->Unit(benchmark::kMicrosecond)
            ->Repetitions(kRepetitions)
            ->ReportAggregatesOnly(true);
    };
    for (int tracks : {1000, 5000}) {
        // tracks is captured by value because the benchmarks run after register_pairs has
        // returned.
        both("cneig_hist10_" + std::to_string(tracks), [tracks](benchmark::State& s) { cneig_ours(s, tracks); },
             [tracks](benchmark::State& s) { cneig_reference(s, tracks); });
    }
    both("c2ima_f3_640x480", c2ima_ours, c2ima_reference);
    for (int count : {100, 1000}) {
        both("fundamental_" + std::to_string(count), [count](benchmark::State& s) { fundamental_ours(s, count); },
             [count](benchmark::State& s) { fundamental_opencv(s, count); });
    }
}

}  // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    register_pairs();
    PairSummaryReporter reporter({kOurs, kReference, "microseconds per call", "ours", "reference", 28, 1, 2,
                                  "cneig: the reference keeps the window without handles or joins; c2ima: memcpy of "
                                  "the same bytes; fundamental: cv::findFundamentalMat FM_8POINT\n"},
                                 PairSummaryReporter::cpuTime());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    double load[3];
    // getloadavg returns how many averages it filled in, or -1 on failure, so the line appears
    // just when the three values are valid. A high load hints that other processes competed with
    // the runs.
    if (getloadavg(load, 3) == 3)
        std::printf("load average after the runs: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}
