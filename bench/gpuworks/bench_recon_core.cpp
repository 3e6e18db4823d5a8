// The reconstruction core beside references, one thread, in the same run:
// the least-squares ray intersection beside OpenCV's two-view triangulation
// (2 rays) and an Eigen LDLT of the same normal equations (10 rays); the
// direct linear camera estimate beside an Eigen JacobiSVD of the 2N x 12
// system; the camera matrix decomposition beside OpenCV's; and track
// gathering plus segment initialisation of 200 records of 2000 points beside
// reading the same records from their binary form. Names are
// "<case>/ours" and "<case>/ref"; the table at the end pairs them.

#include <benchmark/benchmark.h>

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <Eigen/SVD>
#include <cmath>
#include <cstring>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Matrix.h"
#include "cArray.h"
#include "cNameSpace.h"
#include "datamodel_memory_bio.h"
#include "camera_matrix.h"
#include "pair_summary.h"
#include "pointCloudResult.h"
#include "psv.h"
#include "ray_intersection.h"
#include "reconData.h"
#include "recon_context.h"
#include "scene_tracks.h"

namespace {

// Both sides of a pair build their input from the same fixed seeds before the timing loop, so they
// solve the same problems and set-up is not measured. The ray cases cycle through 256 prepared
// sets, the camera matrix cases repeat one problem, and the track cases go through all records in
// every iteration. registerPairs joins a shared case name with one of the two suffixes below, and
// main passes the same suffixes to the summary, which needs them to match the runs up. Results go
// through DoNotOptimize so that the work is not removed as unused.
const char* const kOurs = "/ours";
const char* const kReference = "/ref";

// ---- rays ------------------------------------------------------------------

struct RaySet {
    // origins[i] and directions[i] describe one ray. The directions are not unit vectors: their
    // length is roughly the distance of about 10 from camera to target.
    std::vector<Point3d> origins, directions;
};

// Sets of n rays from cameras on an arc towards a point near the origin.
std::vector<RaySet> raySets(int n, int count) {
    // The fixed seed makes two calls with the same n and count return identical sets, which is
    // what lets raysOurs and its references be compared.
    std::mt19937 engine(11);
    std::uniform_real_distribution<double> jitter(-0.5, 0.5);
    std::vector<RaySet> sets;
    for (int s = 0; s < count; ++s) {
        RaySet set;
        const Point3d target{jitter(engine), jitter(engine), jitter(engine)};
        for (int i = 0; i < n; ++i) {
            // The cameras sit on a circle of radius 10 around the y axis, within 0.3 radians. For
            // n = 2 the angles are 0 and 0.15, giving centres near (0, y, 10) and (1.49, y, 9.89),
            // so the rays are not parallel.
            const double a = 0.3 * i / n;
            const Point3d o{10 * std::sin(a), jitter(engine), 10 * std::cos(a)};
            set.origins.push_back(o);
            // The x component is moved by at most 0.0005, so the rays miss each other slightly and
            // the solvers face a real least-squares problem.
            set.directions.push_back(
                Point3d{target.x - o.x + 1e-3 * jitter(engine), target.y - o.y, target.z - o.z});
        }
        sets.push_back(set);
    }
    return sets;
}

void raysOurs(benchmark::State& state, int n) {
    const std::vector<RaySet> sets = raySets(n, 256);
    size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index because 256 is a power of two: call 256 takes set 0 again. It
        // must change together with the count passed to raySets.
        const RaySet& s = sets[i++ & 255];
        benchmark::DoNotOptimize(intersectRays(s.origins, s.directions));
    }
}

// cv::triangulatePoints of one point from two views looking along their rays.
void raysOpenCV(benchmark::State& state) {
    // cv::triangulatePoints takes two views, so this reference exists for n = 2 alone, on the same
    // sets as raysOurs with n = 2.
    const std::vector<RaySet> sets = raySets(2, 256);
    struct Pair {
        cv::Matx34d P0, P1;
        cv::Mat x0, x1;
    };
    std::vector<Pair> pairs;
    for (const RaySet& s : sets) {
        Pair p;
        // Camera k: centre at the origin of its ray, looking along +z rotated
        // onto the ray; the point projects to (0, 0).
        cv::Matx34d* P[2] = {&p.P0, &p.P1};
        for (int k = 0; k < 2; ++k) {
            const cv::Vec3d z =
                cv::normalize(cv::Vec3d(s.directions[k].x, s.directions[k].y, s.directions[k].z));
            // The cross product with the y axis would vanish for a ray along y. These rays run
            // mainly along -z, so x is well defined, and z cross x completes a right-handed frame.
            const cv::Vec3d x = cv::normalize(cv::Vec3d(0, 1, 0).cross(z));
            const cv::Vec3d y = z.cross(x);
            // The rows are the camera's axes in world coordinates, so R turns world vectors into
            // camera vectors and the ray direction becomes (0, 0, 1).
            const cv::Matx33d R(x[0], x[1], x[2], y[0], y[1], y[2], z[0], z[1], z[2]);
            // With t = -R o the ray's origin maps to the camera's zero point, which makes it the
            // projection centre.
            const cv::Vec3d t = -(R * cv::Vec3d(s.origins[k].x, s.origins[k].y, s.origins[k].z));
            *P[k] = cv::Matx34d(R(0, 0), R(0, 1), R(0, 2), t[0], R(1, 0), R(1, 1), R(1, 2), t[1],
                                R(2, 0), R(2, 1), R(2, 2), t[2]);
        }
        // No intrinsics are in P0 and P1, so the image points are plain ratios x/z and the ray
        // itself is (0, 0). The Mat constructor copies the temporary's values.
        p.x0 = cv::Mat(cv::Matx21d(0, 0));
        p.x1 = cv::Mat(cv::Matx21d(0, 0));
        pairs.push_back(p);
    }
    size_t i = 0;
    cv::Mat X;
    for (auto _ : state) {
        const Pair& p = pairs[i++ & 255];
        cv::triangulatePoints(p.P0, p.P1, p.x0, p.x1, X);
        benchmark::DoNotOptimize(X.data);
    }
}

void raysEigen(benchmark::State& state, int n) {
    const std::vector<RaySet> sets = raySets(n, 256);
    size_t i = 0;
    for (auto _ : state) {
        const RaySet& s = sets[i++ & 255];
        // Setting the gradient of the summed squared distances to zero gives A x = b, with A the
        // sum of the matrices M and b the sum of M times the ray's origin.
        Eigen::Matrix3d A = Eigen::Matrix3d::Zero();
        Eigen::Vector3d b = Eigen::Vector3d::Zero();
        for (size_t k = 0; k < s.directions.size(); ++k) {
            const Eigen::Vector3d u =
                Eigen::Vector3d(s.directions[k].x, s.directions[k].y, s.directions[k].z)
                    .normalized();
            // M removes the part of a vector along u and keeps the part across the ray. This holds
            // for unit vectors only, hence the normalisation above.
            const Eigen::Matrix3d M = Eigen::Matrix3d::Identity() - u * u.transpose();
            A += M;
            b += M * Eigen::Vector3d(s.origins[k].x, s.origins[k].y, s.origins[k].z);
        }
        // A is symmetric, and positive definite once two rays differ in direction, so LDLT can
        // solve it. Parallel rays would leave it singular.
        Eigen::Vector3d x = A.ldlt().solve(b);
        benchmark::DoNotOptimize(x.data());
    }
}

// ---- camera matrices -------------------------------------------------------

struct Correspondences {
    // One set of points in two forms: X (3 x n) and x (2 x n) feed estimateProjectionDLT, while A
    // is the finished system for Eigen. The Eigen case therefore times the decomposition without
    // the assembly.
    Matrix<double> X, x;
    Eigen::MatrixXd A;
};

Correspondences correspondences(int n) {
    std::mt19937 engine(5);
    std::uniform_real_distribution<double> spread(-3.0, 3.0);
    Correspondences c{Matrix<double>(3, n), Matrix<double>(2, n), Eigen::MatrixXd(2 * n, 12)};
    for (int i = 0; i < n; ++i) {
        // Z lies between 9 and 15, so the divisions below are well away from zero. For example X =
        // 3 and Z = 9 give u = 486.7.
        const double X = spread(engine), Y = spread(engine), Z = spread(engine) + 12.0;
        const double u = 500 * X / Z + 320, v = 500 * Y / Z + 240;
        c.X.at(0, i) = X;
        c.X.at(1, i) = Y;
        c.X.at(2, i) = Z;
        c.x.at(0, i) = u;
        c.x.at(1, i) = v;
        // Each point gives two equations, rows 2i and 2i + 1, in the twelve camera entries taken
        // row by row. They come from multiplying u and v by the depth. The points carry no noise,
        // so the true camera solves them up to rounding.
        c.A.row(2 * i) << X, Y, Z, 1, 0, 0, 0, 0, -u * X, -u * Y, -u * Z, -u;
        c.A.row(2 * i + 1) << 0, 0, 0, 0, X, Y, Z, 1, -v * X, -v * Y, -v * Z, -v;
    }
    return c;
}

void dltOurs(benchmark::State& state, int n) {
    const Correspondences c = correspondences(n);
    for (auto _ : state) benchmark::DoNotOptimize(estimateProjectionDLT(c.X, c.x).data);
}

void dltEigen(benchmark::State& state, int n) {
    const Correspondences c = correspondences(n);
    for (auto _ : state) {
        Eigen::JacobiSVD<Eigen::MatrixXd> svd(c.A, Eigen::ComputeThinV);
        // Eigen sorts singular values in decreasing order, so the last of the twelve columns
        // belongs to the smallest one and holds the camera up to scale and sign.
        Eigen::VectorXd p = svd.matrixV().col(11);
        benchmark::DoNotOptimize(p.data());
    }
}

Matrix<double> sampleCamera() {
    const double values[16] = {480.2, -12.5, 330.1, -1500.0, 8.0, 470.5, 250.0, 320.0,
                               0.05,  -0.02, 0.998, 11.0,    0,   0,     0,     1};
    return Matrix<double>(4, 4, values);
}

void decomposeOurs(benchmark::State& state) {
    const Matrix<double> P = sampleCamera();
    Matrix<double> R, K;
    double C[3];
    for (auto _ : state) {
        decomposeCameraMatrix(P, R, K, C);
        benchmark::DoNotOptimize(C);
    }
}

void decomposeOpenCV(benchmark::State& state) {
    const Matrix<double> P = sampleCamera();
    // The header wraps P's first twelve doubles without a copy, which relies on rows lying one
    // after another. P must outlive M, and the fourth row is left out.
    const cv::Mat M(3, 4, CV_64F, const_cast<double*>(P.data));
    cv::Mat K, R, C;
    for (auto _ : state) {
        cv::decomposeProjectionMatrix(M, K, R, C);
        benchmark::DoNotOptimize(C.data);
    }
}

// ---- track gathering -------------------------------------------------------

constexpr int kRecords = 200;
constexpr int kPoints = 2000;
constexpr int kTrackLength = 25;

// Records of kPoints tracks at a time, each kTrackLength frames long, a
// twenty-fifth of them closing in every frame and their hashes given again.
std::vector<psv> trackRecords() {
    std::vector<psv> records;
    for (int k = 0; k < kRecords; ++k) {
        cArray btouch(Int, kPoints, 1, 1), hash(Int, kPoints, 1, 1), coord(Float, 2, kPoints, 1);
        for (int i = 0; i < kPoints; ++i) {
            // Point 3 has age 3 in record 0 and age 24 in record 21, where btouch becomes 1.
            // Record 22 starts it again at age 0 under the same hash. In each record 2000 / 25 =
            // 80 points are at their last age.
            const int age = (k + i) % kTrackLength;
            reinterpret_cast<int32_t*>(btouch.data)[i] = age == kTrackLength - 1 ? 1 : 2;
            reinterpret_cast<int32_t*>(hash.data)[i] = i;
            reinterpret_cast<float*>(coord.data)[2 * i] = static_cast<float>(i % 640) + 1.5f * age;
            reinterpret_cast<float*>(coord.data)[2 * i + 1] =
                static_cast<float>(i / 640 * 100 + 20);
        }
        psv record;
        record.init(Struct);
        record.declare("btouch", btouch, true);
        record.declare("hash", hash, true);
        record.declare("coord", coord, true);
        record.declare("filename3", std::string("frame.ppm"), true);
        records.push_back(record);
    }
    return records;
}

void tracksOurs(benchmark::State& state) {
    const std::vector<psv> records = trackRecords();
    setReconParams(scene::reconParamsBlock());
    std::ostringstream quiet;
    // Text printed by the calls below goes to a string instead of the console. The old buffer must
    // be put back before quiet is destroyed, or std::cout would point at freed memory.
    std::streambuf* out = std::cout.rdbuf(quiet.rdbuf());
    for (auto _ : state) {
        // A new model and reader in each iteration keep tracks from piling up. The global pointer
        // refers to this local object, so it is cleared before the object goes out of scope.
        pointCloudResult model(640, 480);
        cloudResults = &model;
        reconData r;
        r.W = 640;
        r.H = 480;
        for (const psv& record : records) r.addFrame(record);
        r.finalizeRead();
        benchmark::DoNotOptimize(r.mapStart.data());
        // Dropping the captured text keeps the string from growing with the number of iterations.
        quiet.str("");
        cloudResults = nullptr;
    }
    std::cout.rdbuf(out);
    // The figure is worked out from the constants, not counted: each of the 2000 points closes 200
    // / 25 = 8 times, which makes 16000.
    state.counters["tracks"] = static_cast<double>(kRecords * kPoints / kTrackLength);
}

void tracksReader(benchmark::State& state) {
    MemoryBIO bio;
    // The records are written once, outside the timing. Each iteration then rewinds the position
    // to 0 and reads back exactly the kRecords that were written.
    for (const psv& record : trackRecords()) record.write(&bio);
    for (auto _ : state) {
        bio.position = 0;
        for (int k = 0; k < kRecords; ++k) {
            psv record;
            record.read(&bio);
            benchmark::DoNotOptimize(record.get());
        }
    }
}

void registerPairs() {
    using benchmark::RegisterBenchmark;
    RegisterBenchmark((std::string("rays2_vs_triangulatePoints") + kOurs).c_str(), raysOurs, 2)
        ->Unit(benchmark::kNanosecond);
    RegisterBenchmark((std::string("rays2_vs_triangulatePoints") + kReference).c_str(), raysOpenCV)
        ->Unit(benchmark::kNanosecond);
    RegisterBenchmark((std::string("rays10_vs_EigenLDLT") + kOurs).c_str(), raysOurs, 10)
        ->Unit(benchmark::kNanosecond);
    RegisterBenchmark((std::string("rays10_vs_EigenLDLT") + kReference).c_str(), raysEigen, 10)
        ->Unit(benchmark::kNanosecond);
    for (int n : {100, 1000}) {
        const std::string name = "dlt_n" + std::to_string(n) + "_vs_JacobiSVD";
        RegisterBenchmark((name + kOurs).c_str(), dltOurs, n)->Unit(benchmark::kMicrosecond);
        RegisterBenchmark((name + kReference).c_str(), dltEigen, n)->Unit(benchmark::kMicrosecond);
    }
    RegisterBenchmark((std::string("decompose_vs_OpenCV") + kOurs).c_str(), decomposeOurs)
        ->Unit(benchmark::kMicrosecond);
    RegisterBenchmark((std::string("decompose_vs_OpenCV") + kReference).c_str(), decomposeOpenCV)
        ->Unit(benchmark::kMicrosecond);
    RegisterBenchmark((std::string("tracks200x2000_vs_reader") + kOurs).c_str(), tracksOurs)
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark((std::string("tracks200x2000_vs_reader") + kReference).c_str(), tracksReader)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    // OpenCV would otherwise use its own thread pool, and its CPU time could not be set beside the
    // single-threaded code.
    cv::setNumThreads(1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    registerPairs();
    return run_with_pair_summary(
        {kOurs, kReference, "pair (CPU time per call)", "ours", "reference", 34, 3, 3,
         "Units: ns for rays, us for dlt and decompose, ms for tracks (addFrame of every record "
         "and\n"
         "finalizeRead beside reading the records from their binary form).\n"},
        PairSummaryReporter::cpuTime());
}
