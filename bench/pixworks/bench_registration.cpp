// The robust affine estimator beside OpenCV, single thread:
//  - RobustEstimator::estimate on seeded scenes of 200 to 20000 features per
//    list in a 1280 x 960 frame (30% without partner; the second list a map
//    of the first with rotation 0, 10 or 25 degrees, area scale 0.9 to 1.1,
//    0.3 px noise), with the settings of c2rege (RDIST = cellSize = 10),
//    beside cv::BFMatcher (L2, cross-check) on the same descriptors followed
//    by cv::estimateAffine2D or cv::estimateAffinePartial2D (RANSAC, default
//    settings) on the matched positions;
//  - RobustEstimator::ransacAffine on 100 correspondences beside
//    cv::estimateAffine2D on the same points.
// Counters: rms_px, the RMS distance over the frame between the found b -> a
// transform and the true one; correct, the share of the partnered features
// of the first list matched to their true partner (for OpenCV, among the
// RANSAC inliers). After the table: time of ours beside estimateAffine2D,
// then every figure of the three side by side; times are medians of three
// repetitions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <string>
#include <vector>

#include "RobustEstimator.h"
#include "pair_summary.h"
#include "registration_scene.h"

namespace {

// Times several ways of finding the affine map that takes feature list b back onto list a, and
// scores the results against the transform the scene was made with. scene() builds and caches the
// seeded input, so competing benchmarks read identical features. After its timed loop each
// benchmark stores the accuracy of the last iteration as counters. Google Benchmark hands the
// finished runs to RegistrationSummary, which files them by benchmark name and prints the table in
// Finalize. The name suffixes tie the entries of a case together, so registration and summary have
// to use the same ones.
constexpr int kWidth = 1280, kHeight = 960;
constexpr int kRepetitions = 3;
constexpr const char* kOurs = "/ours";
constexpr const char* kAffine = "/opencv_affine";
constexpr const char* kPartial = "/opencv_partial";

struct SceneKey {
    int count;
    int degrees;
    bool operator<(const SceneKey& o) const {
        return count != o.count ? count < o.count : degrees < o.degrees;
    }
};

const FeatureScene& scene(SceneKey key) {
    // std::map leaves its elements in place when others are inserted, so references handed out
    // earlier stay valid while later cases add scenes.
    static std::map<SceneKey, FeatureScene> scenes;
    auto found = scenes.find(key);
    if (found != scenes.end()) return found->second;
    SceneSettings s;
    // Seeds differ between keys as long as degrees stays below 100: {1000, 10} gives 100010.
    s.seed = static_cast<uint32_t>(key.count * 100 + key.degrees);
    s.count = key.count;
    s.width = kWidth;
    s.height = kHeight;
    s.unpartnered = 0.3;
    s.minDegrees = s.maxDegrees = key.degrees;
    s.minDet = 0.9;
    s.maxDet = 1.1;
    s.descriptorGap = 0.0f;
    return scenes.emplace(key, makeScene(s)).first->second;
}

Matrix<float> fromOpenCv(const cv::Mat& m) {
    Matrix<float> out(3, 3);
    // OpenCV delivers the upper two rows of an affine matrix; this 1 completes the homogeneous 3 x
    // 3 form. It is set before the empty test, so a failed estimate carries it too.
    out.data[8] = 1.0f;
    if (m.empty()) return out;
    // Row-major copy of a 2 x 3 matrix: k = 4 reads row 1, column 1. The elements must be doubles,
    // because at<double> does not convert.
    for (int k = 0; k < 6; ++k) out.data[k] = static_cast<float>(m.at<double>(k / 3, k % 3));
    return out;
}

double correctShare(const FeatureScene& s, const std::vector<int>& matchOfA) {
    int partnered = 0, correct = 0;
    for (size_t i = 0; i < s.a.size(); ++i) {
        // A feature without a partner has no right answer and stays out of both counts, even if it
        // was matched.
        if (s.partnerOfA[i] < 0) continue;
        ++partnered;
        // A wrong match and a missing one (-1) both count as misses: 133 right out of 140
        // partnered gives 0.95.
        if (matchOfA[i] == s.partnerOfA[i]) ++correct;
    }
    return partnered ? double(correct) / partnered : 0.0;
}

void setAccuracy(benchmark::State& state, const FeatureScene& s, const Matrix<float>& b2a,
                 const std::vector<int>& matchOfA) {
    // aToB maps the first list onto the second while the estimates run the other way, hence the
    // inverse.
    state.counters["rms_px"] = rmsOverFrame(b2a, s.aToB.inverse(), kWidth, kHeight);
    state.counters["correct"] = correctShare(s, matchOfA);
}

void estimateOurs(benchmark::State& state, SceneKey key) {
    const FeatureScene& s = scene(key);
    RobustEstimator e;
    e.width = kWidth;
    e.height = kHeight;
    // Exactly 10 for a width of 1280. Both settings follow kWidth, so another frame width changes
    // the estimator's settings along with the scene.
    e.RDIST = e.cellSize = kWidth / 128;
    e.draw = seededDraws(5);
    for (auto _ : state) {
        e.estimate(s.a, s.b);
        benchmark::DoNotOptimize(e.matches.data());
    }
    // Entry i of matches is read as the b index for feature i of a, the layout correctShare
    // compares with partnerOfA.
    setAccuracy(state, s, e.b2a, std::vector<int>(e.matches.begin(), e.matches.end()));
}

// Row i holds the descriptor of features[i], so the row numbers the matcher reports serve directly
// as feature indices.
cv::Mat descriptors(const std::vector<CornerFeature>& features) {
    cv::Mat d(static_cast<int>(features.size()), CornerFeature::kDescriptorSize, CV_32F);
    for (int i = 0; i < d.rows; ++i)
        for (int k = 0; k < d.cols; ++k) d.at<float>(i, k) = features[i].descriptor[k];
    return d;
}

void estimateOpenCv(benchmark::State& state, SceneKey key, bool partial) {
    const FeatureScene& s = scene(key);
    const cv::Mat descA = descriptors(s.a), descB = descriptors(s.b);
    cv::BFMatcher matcher(cv::NORM_L2, true);
    cv::Mat transform;
    std::vector<cv::DMatch> matches;
    std::vector<uchar> inliers;
    for (auto _ : state) {
        // descA is the query side and descB the train side, which fixes the meaning of queryIdx
        // and trainIdx below. With cross-check a feature of a occurs in at most one match.
        matcher.match(descA, descB, matches);
        std::vector<cv::Point2f> fromB, toA;
        for (const cv::DMatch& m : matches) {
            fromB.emplace_back(s.b[m.trainIdx].x, s.b[m.trainIdx].y);
            toA.emplace_back(s.a[m.queryIdx].x, s.a[m.queryIdx].y);
        }
        // Points of b go in first to get the b -> a direction setAccuracy expects. inliers
        // receives one flag per match, in the order of matches.
        transform = partial ? cv::estimateAffinePartial2D(fromB, toA, inliers)
                            : cv::estimateAffine2D(fromB, toA, inliers);
        benchmark::DoNotOptimize(transform.data);
    }
    // A match that RANSAC rejected leaves its feature at -1, so it counts as a miss even if it was
    // the true partner.
    std::vector<int> matchOfA(s.a.size(), -1);
    for (size_t k = 0; k < matches.size(); ++k)
        if (k < inliers.size() && inliers[k]) matchOfA[matches[k].queryIdx] = matches[k].trainIdx;
    setAccuracy(state, s, fromOpenCv(transform), matchOfA);
}

// 100 correspondences of the 10 degree scene's partners, 20 of them
// replaced by points of no relation.
struct Correspondences {
    // Entry k of a belongs with entry k of b, so both lists have to grow together.
    std::vector<Point2f> a, b;
};
const Correspondences& hundredPairs() {
    static const Correspondences pairs = [] {
        const FeatureScene& s = scene({1000, 10});
        Correspondences c;
        for (size_t i = 0; i < s.a.size() && c.a.size() < 100; ++i) {
            if (s.partnerOfA[i] < 0) continue;
            c.a.push_back(positionOf(s.a[i]));
            // a has already grown here, so its size counts from 1 and the 5th, 10th and so on up
            // to the 100th pair get the unrelated point. If the 5th pair comes from i = 6, it
            // takes b[42].
            c.b.push_back(
                positionOf(s.b[c.a.size() % 5 == 0 ? (i * 7) % s.b.size() : s.partnerOfA[i]]));
        }
        return c;
    }();
    return pairs;
}

void ransacOurs(benchmark::State& state) {
    const Correspondences& c = hundredPairs();
    RobustEstimator e;
    e.RDIST = kWidth / 128;
    e.draw = seededDraws(9);
    Matrix<float> m;
    for (auto _ : state) {
        e.ransacAffine(c.a, c.b, m);
        benchmark::DoNotOptimize(m.data);
    }
    // The truth has to come from the scene that supplied the pairs; another key would measure
    // against an unrelated transform.
    state.counters["rms_px"] = rmsOverFrame(m, scene({1000, 10}).aToB.inverse(), kWidth, kHeight);
}

void ransacOpenCv(benchmark::State& state) {
    const Correspondences& c = hundredPairs();
    std::vector<cv::Point2f> fromB, toA;
    for (size_t k = 0; k < c.a.size(); ++k) {
        fromB.emplace_back(c.b[k].x, c.b[k].y);
        toA.emplace_back(c.a[k].x, c.a[k].y);
    }
    cv::Mat transform;
    for (auto _ : state) {
        transform = cv::estimateAffine2D(fromB, toA);
        benchmark::DoNotOptimize(transform.data);
    }
    state.counters["rms_px"] =
        rmsOverFrame(fromOpenCv(transform), scene({1000, 10}).aToB.inverse(), kWidth, kHeight);
}

// The pair summary of ours beside estimateAffine2D, then one line per case
// with the time, rms_px and correct of all three.
class RegistrationSummary : public PairSummaryReporter {
public:
    RegistrationSummary()
        : PairSummaryReporter(
              {kOurs, kAffine, "ms per call", "ours", "BF+affine", 28, 3, 2,
               "(reference: cv::BFMatcher, L2 with cross-check, then "
               "cv::estimateAffine2D; ransac_100: estimateAffine2D alone)\n"},
              PairSummaryReporter::cpuTime()) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        PairSummaryReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // With repetitions the individual runs are skipped and their median is taken. A
            // benchmark run once has no median, so its single run counts.
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || !(single || median)) continue;
            // function_name is the name as registered, without the repetition suffix of the full
            // run name, so Finalize can find entries by base and suffix.
            Figures& f = figures_[run.run_name.function_name];
            f.ms = run.GetAdjustedCPUTime();
            for (const char* name : {"rms_px", "correct"}) {
                // A counter the benchmark did not set becomes -1, as happens to correct for
                // ransac_100.
                auto c = run.counters.find(name);
                (name[0] == 'r' ? f.rms : f.correct) =
                    c == run.counters.end() ? -1 : c->second.value;
            }
        }
    }

    void Finalize() override {
        PairSummaryReporter::Finalize();
        std::printf("\n%-22s %27s %27s %27s\n", "", "ms (ours  affine  partial)",
                    "rms px (ours affine partial)", "correct (ours affine partial)");
        const std::string ours(kOurs);
        for (const auto& [name, f] : figures_) {
            // The length test comes first because the subtraction in the compare would wrap around
            // for a shorter name. compare returns nonzero for a different ending, so just the
            // /ours entries start a row.
            if (name.size() < ours.size() ||
                name.compare(name.size() - ours.size(), ours.size(), ours))
                continue;
            const std::string base = name.substr(0, name.size() - ours.size());
            // A reference that a filter left out, or that is not registered, such as
            // ransac_100/opencv_partial, yields the -1 defaults.
            const Figures a = lookup(base + kAffine), p = lookup(base + kPartial);
            std::printf("%-22s %9.2f %8.2f %8.2f %9.3f %8.3f %8.3f %9.3f %8.3f %8.3f\n",
                        base.c_str(), f.ms, a.ms, p.ms, f.rms, a.rms, p.rms, f.correct, a.correct,
                        p.correct);
        }
        std::printf("(-1: not measured)\n");
    }

private:
    struct Figures {
        double ms = -1, rms = -1, correct = -1;
    };
    Figures lookup(const std::string& name) const {
        auto found = figures_.find(name);
        return found == figures_.end() ? Figures{} : found->second;
    }
    std::map<std::string, Figures> figures_;
};

void registerAll() {
    for (int count : {200, 1000, 5000, 20000})
        for (int degrees : {0, 10, 25}) {
            const SceneKey key{count, degrees};
            char base[64];
            // Zero padding makes the text order of the summary's map the numeric order: 00200
            // comes before 01000, whereas 1000 would come before 200.
            std::snprintf(base, sizeof base, "estimate_%05d_rot%02d", count, degrees);
            const std::string name(base);
            benchmark::RegisterBenchmark((name + kAffine).c_str(), estimateOpenCv, key, false)
                ->Unit(benchmark::kMillisecond)
                ->Repetitions(3);
            benchmark::RegisterBenchmark((name + kPartial).c_str(), estimateOpenCv, key, true)
                ->Unit(benchmark::kMillisecond)
                ->Repetitions(3);
            benchmark::RegisterBenchmark((name + kOurs).c_str(), estimateOurs, key)
                ->Unit(benchmark::kMillisecond)
                ->Repetitions(3);
        }
    benchmark::RegisterBenchmark((std::string("ransac_100") + kAffine).c_str(), ransacOpenCv)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3);
    benchmark::RegisterBenchmark((std::string("ransac_100") + kOurs).c_str(), ransacOurs)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3);
}

}  // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(1);
    // Initialize takes the flags it knows out of argv, so whatever is left over is unrecognised
    // and ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    registerAll();
    RegistrationSummary reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
