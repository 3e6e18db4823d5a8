// Multi-view geometry beside OpenCV, single thread: three-point pose, camera
// pose from many points (robust three-point search against RANSAC), the
// eight-point epipolar matrix and the RQ rotation factor. Each pair runs the
// same input; counters give the accuracy of both. OpenCV cameras look along
// +z with y down, so they are fed (x, 2 cy - y) and their poses compared
// through diag(1, -1, -1). After the table a summary prints ours next to
// OpenCV with the ratio of CPU times.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <random>
#include <string>
#include <vector>

#include "camera_center_search.h"
#include "epipolar_estimation.h"
#include "matrix_algebra.h"
#include "p3p.h"
#include "pair_summary.h"
#include "rq_rotation.h"
#include "camera_ring_scene.h"

namespace {

// These suffixes pair the runs: both benchmarks of a pair share the name before the suffix, and
// main passes the same two constants to the summary reporter. A changed suffix has to reach the
// registrations and the reporter alike.
const char* const kOurs = "/ours";
const char* const kReference = "/opencv";

// The principal point is the image centre. cameraMatrix, bearing and toOpenCV all rely on this one
// pair, so both libraries work from the same camera model.
const double kCx = synthetic::kWidth / 2.0, kCy = synthetic::kHeight / 2.0;

double distance(const Point3d& a, const Point3d& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

// Takes its argument by value because nth_element reorders it. For an even count the upper middle
// value is returned, so eight errors give the fifth smallest; an empty list gives NaN.
double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// pixelScale is the size of one pixel at depth 1, so its reciprocal is the focal length in pixels.
// Pixels are square and there is no skew.
cv::Matx33d cameraMatrix() {
    const double f = 1.0 / synthetic::pixelScale();
    return cv::Matx33d(f, 0, kCx, 0, f, kCy, 0, 0, 1);
}

// Mirrors y about the row kCy: y = 0 becomes kHeight, and the principal point stays where it is,
// so cameraMatrix needs no change for the flipped image.
cv::Point2d toOpenCV(const Point2f& p) { return cv::Point2d(p.x, 2 * kCy - p.y); }

// OpenCV pose (rvec, tvec) as our centre and world-to-camera rotation.
void fromOpenCV(const cv::Mat& rvec, const cv::Mat& tvec, Point3d& C, double R[9]) {
    // OpenCV maps a world point X to R X + t. The centre is the point that maps to zero, hence C =
    // -R^T t, with the transpose serving as the inverse of a rotation.
    cv::Matx33d Rcv;
    cv::Rodrigues(rvec, Rcv);
    const cv::Vec3d t(tvec.at<double>(0), tvec.at<double>(1), tvec.at<double>(2));
    const cv::Vec3d c = -(Rcv.t() * t);
    C = Point3d{c[0], c[1], c[2]};
    // Negating rows 1 and 2 turns the camera's y and z axes round. Two flips keep the determinant
    // at +1, so R stays a rotation, and the centre is untouched because it is in world
    // coordinates.
    const double flip[3] = {1, -1, -1};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) R[3 * r + k] = flip[r] * Rcv(r, k);
}

// ---- three-point pose ------------------------------------------------------

struct TripleCase {
    // The true centre, against which the solvers' candidates are measured.
    Point3d centre;
    Point3d points[3];
    Point2f image[3];
};

// Built once on the first call and then shared, so all the three-point benchmarks see the same
// 20,000 triples. Callers fetch it before their timed loop, which keeps the building out of the
// figures.
const std::vector<TripleCase>& triples() {
    static const std::vector<TripleCase> cases = [] {
        std::mt19937 engine(5);
        std::uniform_real_distribution<double> angle(0, 2 * M_PI), height(-5, 5);
        const std::vector<Point3d> ball = synthetic::pointBall(4000, 8.0, 6);
        std::uniform_int_distribution<size_t> pick(0, ball.size() - 1);
        std::vector<TripleCase> out;
        while (out.size() < 20000) {
            const double phi = angle(engine);
            // The camera stands on a circle of radius 30 about the y axis, lifted or lowered by up
            // to 5; phi = 0 puts it at (30, height, 0).
            const synthetic::Camera cam = synthetic::lookAtOrigin(
                Point3d{30 * std::cos(phi), height(engine), 30 * std::sin(phi)});
            // The three picks are independent, so a triple can hold the same point twice. With
            // 4000 points about 15 of the 20,000 triples do, too few to matter to a median.
            TripleCase c{
                cam.centre, {ball[pick(engine)], ball[pick(engine)], ball[pick(engine)]}, {}};
            const std::vector<Point2f> image =
                synthetic::project(cam, {c.points[0], c.points[1], c.points[2]}, 0, 1);
            // The array has three slots, so project must return no more than one image point for
            // each point passed in.
            std::copy(image.begin(), image.end(), c.image);
            out.push_back(c);
        }
        return out;
    }();
    return cases;
}

// Unit ray through a pixel in our camera frame, which looks along -z with y up. The centre pixel
// gives (0, 0, -1). The length n is at least 1, so the divisions are always defined.
Point3d bearing(const Point2f& o) {
    const float s = synthetic::pixelScale();
    const float u = (o.x - static_cast<float>(kCx)) * s, v = (o.y - static_cast<float>(kCy)) * s;
    const double n = std::sqrt(static_cast<double>(u) * u + static_cast<double>(v) * v + 1.0);
    return Point3d{u / n, v / n, -1.0 / n};
}

double dot(const Point3d& a, const Point3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

void p3pOurs(benchmark::State& state) {
    const std::vector<TripleCase>& cases = triples();
    std::vector<double> errors;
    for (auto _ : state) {
        // Cleared on each pass, so the list ends with one error per triple however many iterations
        // ran; the input is the same every time.
        errors.clear();
        for (const TripleCase& c : cases) {
            const Point3d b0 = bearing(c.image[0]), b1 = bearing(c.image[1]),
                          b2 = bearing(c.image[2]);
            // Normal of the plane through the first two rays. The sign of its product with b2
            // tells the solver the handedness of the triple: rays (1,0,0), (0,1,0) and (0,0,-1)
            // give n = (0,0,1) and -1, so the flag is false.
            const Point3d n{b0.y * b1.z - b0.z * b1.y, b0.z * b1.x - b0.x * b1.z,
                            b0.x * b1.y - b0.y * b1.x};
            Point3d centres[4];
            // The rays have unit length, so each dot product is the cosine of the angle between
            // two of them. They are ordered by the point left out: 1 with 2, 0 with 2, then 0 with
            // 1.
            const int found = solveP3P(centres, c.points[0], c.points[1], c.points[2], dot(b1, b2),
                                       dot(b0, b2), dot(b0, b1), dot(b2, n) >= 0);
            // Three points allow up to four poses, and the candidate nearest the truth is scored.
            // A triple without a solution keeps an infinite error, so failures push the median up
            // instead of vanishing from it.
            double best = HUGE_VAL;
            for (int k = 0; k < found; ++k) best = std::min(best, distance(centres[k], c.centre));
            errors.push_back(best);
        }
    }
    // The inverted rate is time divided by iterations times triples: a pass of 10 ms over 20,000
    // triples shows as 0.5 microseconds.
    state.counters["per_triple"] = benchmark::Counter(
        static_cast<double>(cases.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["median_err"] = median(errors);
}

// Scores candidates just as p3pOurs does; flags selects which of OpenCV's three-point solvers
// runs.
void p3pOpenCV(benchmark::State& state, int flags) {
    const std::vector<TripleCase>& cases = triples();
    const cv::Matx33d K = cameraMatrix();
    std::vector<double> errors;
    for (auto _ : state) {
        errors.clear();
        for (const TripleCase& c : cases) {
            // Building OpenCV's input lies inside the timed loop, as the computation of the
            // bearings does in p3pOurs.
            std::vector<cv::Point3d> object;
            std::vector<cv::Point2d> image;
            for (int k = 0; k < 3; ++k) {
                object.emplace_back(c.points[k].x, c.points[k].y, c.points[k].z);
                image.push_back(toOpenCV(c.image[k]));
            }
            std::vector<cv::Mat> rvecs, tvecs;
            const int found = cv::solveP3P(object, image, K, cv::noArray(), rvecs, tvecs, flags);
            double best = HUGE_VAL;
            for (int k = 0; k < found; ++k) {
                Point3d C;
                double R[9];
                // Only the centre is scored here; the rotation is filled in because fromOpenCV
                // yields both.
                fromOpenCV(rvecs[k], tvecs[k], C, R);
                best = std::min(best, distance(C, c.centre));
            }
            errors.push_back(best);
        }
    }
    state.counters["per_triple"] = benchmark::Counter(
        static_cast<double>(cases.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["median_err"] = median(errors);
}

// ---- camera pose from many points ----------------------------------------

// Eight cameras on a ring about the points; each iteration solves the next
// camera, and the counters are the medians of the errors over the eight.
struct PoseCase {
    synthetic::Camera camera;
    std::vector<Point3d> points;
    // Entry i is the image of points[i]. Outliers overwrite entries in place, so the pairing by
    // index holds.
    std::vector<Point2f> image;
};

// All eight cameras view the same points; their images and the positions of their outliers differ.
std::vector<PoseCase> poseCases(int n, double outlierShare) {
    const std::vector<synthetic::Camera> cameras = synthetic::cameraRing(8, 30.0);
    const std::vector<Point3d> points = synthetic::pointBall(n, 8.0, 7);
    std::vector<PoseCase> cases;
    std::mt19937 engine(9);
    std::uniform_real_distribution<double> u(0, synthetic::kWidth), v(0, synthetic::kHeight);
    for (size_t k = 0; k < cameras.size(); ++k) {
        PoseCase c{cameras[k], points, synthetic::project(cameras[k], points, 0.5, 8 + k)};
        const int outliers = static_cast<int>(n * outlierShare);
        // 7919 is prime and divides neither 300 nor 3000, so the step never hits an index twice
        // and exactly the wanted number of points is spoilt. For n = 300 and k = 0 the indices run
        // 0, 119, 238, 57, and so on, 60 of them at a share of 0.2.
        for (int i = 0; i < outliers; ++i)
            c.image[(i * 7919 + k) % n] = Point2f{float(u(engine)), float(v(engine))};
        cases.push_back(c);
    }
    return cases;
}

// Solves one case: centre and world-to-camera rotation.
using PoseSolver = void (*)(const PoseCase&, Point3d&, double[9]);

// The scene already uses our axes, so nothing is flipped; the nine entries are copied out only to
// fit the PoseSolver signature.
void solveOurs(const PoseCase& c, Point3d& C, double R[9]) {
    const synthetic::RecoveredPose pose = synthetic::recoverPose(c.points, c.image);
    C = pose.centre;
    std::copy(pose.R.data, pose.R.data + 9, R);
}

void solveOpenCV(const PoseCase& c, Point3d& C, double R[9]) {
    std::vector<cv::Point3d> object;
    std::vector<cv::Point2d> image;
    for (size_t i = 0; i < c.points.size(); ++i) {
        object.emplace_back(c.points[i].x, c.points[i].y, c.points[i].z);
        image.push_back(toOpenCV(c.image[i]));
    }
    cv::Mat rvec, tvec;
    // No starting guess, at most 100 random samples, a point counted as an inlier within 8 pixels,
    // and an early stop at 99 % confidence.
    cv::solvePnPRansac(object, image, cameraMatrix(), cv::noArray(), rvec, tvec, false, 100, 8.0,
                       0.99, cv::noArray(), cv::SOLVEPNP_AP3P);
    fromOpenCV(rvec, tvec, C, R);
}

void poseBenchmark(benchmark::State& state, PoseSolver solve, int n, double outlierShare) {
    const std::vector<PoseCase> cases = poseCases(n, outlierShare);
    size_t next = 0;
    Point3d C;
    double R[9];
    for (auto _ : state) {
        // The counter runs on across iterations, so the time averages over the ring. Ten
        // iterations solve cameras 0 and 1 twice and the others once.
        solve(cases[next++ % cases.size()], C, R);
        benchmark::DoNotOptimize(C);
    }
    // Accuracy comes from a separate untimed pass over all cases, so it does not depend on how
    // many iterations the timer chose.
    std::vector<double> centreErrors, rotationErrors;
    for (const PoseCase& c : cases) {
        solve(c, C, R);
        centreErrors.push_back(distance(C, c.camera.centre));
        rotationErrors.push_back(synthetic::rotationAngle(R, c.camera.R) * 180 / M_PI);
    }
    state.counters["centre_err"] = median(centreErrors);
    if (outlierShare == 0) state.counters["rot_err_deg"] = median(rotationErrors);
}

// ---- eight-point epipolar matrix --------------------------------------------

struct EpipolarCase {
    // The same correspondences in two layouts: homogeneous 3 x n columns for our estimator and
    // point lists for OpenCV. Column i and entry i belong together.
    Matrix<double> X1, X2;
    std::vector<cv::Point2d> p1, p2;
};

EpipolarCase epipolarCase(int n) {
    const std::vector<synthetic::Camera> cams = synthetic::cameraRing(8, 30.0);
    const std::vector<Point3d> points = synthetic::pointBall(n, 8.0, 10);
    const std::vector<Point2f> a = synthetic::project(cams[0], points, 0.5, 11);
    const std::vector<Point2f> b = synthetic::project(cams[1], points, 0.5, 12);
    EpipolarCase c{Matrix<double>(3, n), Matrix<double>(3, n), {}, {}};
    for (int i = 0; i < n; ++i) {
        c.X1.at(0, i) = a[i].x;
        c.X1.at(1, i) = a[i].y;
        c.X1.at(2, i) = 1;
        c.X2.at(0, i) = b[i].x;
        c.X2.at(1, i) = b[i].y;
        c.X2.at(2, i) = 1;
        // y is not flipped here. An epipolar matrix relates pixel coordinates directly, without a
        // camera model, so both estimators can use the same axes and their matrices are scored by
        // the same code.
        c.p1.emplace_back(a[i].x, a[i].y);
        c.p2.emplace_back(b[i].x, b[i].y);
    }
    return c;
}

// Scores F by how far each second-image point lies from the line F x1, and by how close F is to
// rank 2.
void epipolarCounters(benchmark::State& state, const EpipolarCase& c, const cv::Matx33d& F) {
    double sum = 0;
    for (size_t i = 0; i < c.p1.size(); ++i) {
        const cv::Vec3d l = F * cv::Vec3d(c.p1[i].x, c.p1[i].y, 1);
        // Dividing by the length of the line's normal gives pixels and cancels the scale of F.
        // Line (3, 4, -10) and point (2, 3) give |6 + 12 - 10| / 5 = 1.6.
        sum += std::fabs(l[0] * c.p2[i].x + l[1] * c.p2[i].y + l[2]) / std::hypot(l[0], l[1]);
    }
    cv::Mat w;
    // Singular values come in descending order, so index 2 is the smallest, zero for a matrix of
    // rank 2. It is divided by the norm of F because F is defined only up to scale.
    cv::SVD::compute(cv::Mat(F), w);
    double norm = cv::norm(cv::Mat(F));
    state.counters["line_dist_px"] = sum / c.p1.size();
    state.counters["min_sv"] = w.at<double>(2) / norm;
}

void epipolarOurs(benchmark::State& state, int n) {
    const EpipolarCase c = epipolarCase(n);
    Matrix<double> F;
    for (auto _ : state) {
        estimateEpipolarMatrix(c.X1, c.X2, F);
        benchmark::DoNotOptimize(F.data);
    }
    epipolarCounters(state, c, cv::Matx33d(F.data));
}

void epipolarOpenCV(benchmark::State& state, int n) {
    const EpipolarCase c = epipolarCase(n);
    cv::Mat F;
    for (auto _ : state) {
        // The eight-point method fits all pairs without rejecting outliers, which suits this input
        // as none are planted. It needs at least eight pairs, the smallest n registered.
        F = cv::findFundamentalMat(c.p1, c.p2, cv::FM_8POINT);
        benchmark::DoNotOptimize(F.data);
    }
    epipolarCounters(state, c, cv::Matx33d(F));
}

// ---- RQ rotation factor ------------------------------------------------------

cv::Matx33d rqInput() {
    cv::Matx33d R;
    cv::Rodrigues(cv::Vec3d(0.4, -1.1, 2.0), R);
    // An upper triangular matrix with a positive diagonal times a rotation, so the RQ factors are
    // known: with positive diagonal signs the rotation factor is R itself.
    return cv::Matx33d(800, 3, 320, 0, 790, 240, 0, 0, 1) * R;
}

void rqOurs(benchmark::State& state) {
    const cv::Matx33d M = rqInput();
    const Matrix<double> P(3, 3, M.val);
    Matrix<double> Q;
    for (auto _ : state) {
        Q = rqRotationFactor(P);
        benchmark::DoNotOptimize(Q.data);
    }
    cv::Matx33d R, Qcv;
    cv::RQDecomp3x3(M, R, Qcv);
    double diff = 0;
    // Entries are compared without aligning signs, so both factorisations must follow the same
    // sign convention. A row of opposite sign would show up plainly: an entry of 0.9 against -0.9
    // gives 1.8.
    for (int i = 0; i < 9; ++i) diff = std::max(diff, std::fabs(Q.data[i] - Qcv.val[i]));
    state.counters["max_diff_Q"] = diff;
}

void rqOpenCV(benchmark::State& state) {
    const cv::Matx33d M = rqInput();
    cv::Matx33d R, Q;
    for (auto _ : state) {
        cv::RQDecomp3x3(M, R, Q);
        benchmark::DoNotOptimize(Q.val);
    }
}

void registerPairs() {
    using benchmark::RegisterBenchmark;
    // Our solver is registered twice under different names, so that each of the two OpenCV solvers
    // has a partner in the summary.
    RegisterBenchmark((std::string("p3p_20k_vs_P3P") + kOurs).c_str(), p3pOurs)
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark((std::string("p3p_20k_vs_P3P") + kReference).c_str(), p3pOpenCV,
                      cv::SOLVEPNP_P3P)
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark((std::string("p3p_20k_vs_AP3P") + kOurs).c_str(), p3pOurs)
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark((std::string("p3p_20k_vs_AP3P") + kReference).c_str(), p3pOpenCV,
                      cv::SOLVEPNP_AP3P)
        ->Unit(benchmark::kMillisecond);
    for (int n : {300, 3000})
        for (int percent : {0, 20}) {
            // Gives names such as pose_n300_out20. The percentage becomes a share below, and 0 /
            // 100.0 is exactly zero, which poseBenchmark tests before it reports the rotation
            // error.
            const std::string name =
                "pose_n" + std::to_string(n) + "_out" + std::to_string(percent);
            RegisterBenchmark((name + kOurs).c_str(), poseBenchmark, solveOurs, n, percent / 100.0)
                ->Unit(benchmark::kMillisecond);
            RegisterBenchmark((name + kReference).c_str(), poseBenchmark, solveOpenCV, n,
                              percent / 100.0)
                ->Unit(benchmark::kMillisecond);
        }
    for (int n : {8, 100, 1000}) {
        const std::string name = "epipolar_n" + std::to_string(n);
        RegisterBenchmark((name + kOurs).c_str(), epipolarOurs, n)->Unit(benchmark::kMicrosecond);
        RegisterBenchmark((name + kReference).c_str(), epipolarOpenCV, n)
            ->Unit(benchmark::kMicrosecond);
    }
    RegisterBenchmark((std::string("rq3x3") + kOurs).c_str(), rqOurs)
        ->Unit(benchmark::kMicrosecond);
    RegisterBenchmark((std::string("rq3x3") + kReference).c_str(), rqOpenCV)
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
    // Set before anything runs, as the setting holds for OpenCV's later calls. The summary
    // compares CPU time, and both sides are meant to use a single thread.
    cv::setNumThreads(1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Registration has to precede the run below, which executes what is registered by then.
    registerPairs();
    return run_with_pair_summary(
        {kOurs, kReference, "pair (CPU time per call)", "ours", "OpenCV", 24, 4, 3,
         "Units: ms for p3p (20k triples) and pose, us for epipolar and rq3x3.\n"},
        PairSummaryReporter::cpuTime());
}
