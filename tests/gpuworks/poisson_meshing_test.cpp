/*
 * Runs Poisson surface reconstruction on synthetic clouds, mostly spheres, and judges the mesh by
 * topology, volume and distance to the known shape. Points and normals are packed into one byte
 * buffer, which goes either to poissonFromPoints with explicit parameters or to runPoissonMeshing
 * with a depth alone. Bounds are stated in v, the width of a finest cell, which is 1.25 times the
 * largest extent divided by 2^depth. Printed output is captured and compared too, since its text
 * is part of what the tests pin down. Bad input shows up in three ways: an empty mesh, a return
 * value of 1, or a thrown string.
 */
#include "poisson_meshing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "meshing_scene.h"

using namespace meshing_scene;

namespace {

// One run's mesh with the text it printed. mesh() converts the lists to the form that the
// topology, volume and distance helpers take.
struct Result {
    std::vector<Point3f> vertices;
    std::vector<TriangleIndex> triangles;
    std::string out;
    std::string err;
    Mesh mesh() const { return toMesh(vertices, triangles); }
};

Result mesh(const std::vector<char>& buffer, int depth,
            const PoissonParameters& parameters = PoissonParameters()) {
    Result r;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The return value is dropped here; callers judge a run by its lists and its captured text.
    poissonFromPoints(r.vertices, r.triangles, buffer, depth, parameters);
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

// Starts from 0, so an empty mesh yields 0 and would meet an upper bound. Callers therefore check
// first that there are vertices, or that the topology is that of a sphere.
double largestVertexDistance(const Mesh& m, const std::function<double(const Point3d&)>& distance) {
    double worst = 0;
    for (const Point3d& v : m.vertices) worst = std::max(worst, distance(v));
    return worst;
}

}  // namespace

// v = 1.25 x extent / 2^depth, the cell of the finest level. With noise: a
// splat at the root (minimum depth 0) leaves this sphere open, 0.37 off.
TEST(PoissonMeshing, SphereOfOutwardNormalsGivesAClosedOutwardWoundSurface) {
    const Surface s = sphere(20000, 0.005, 1);
    const int depth = 6;
    // The unit sphere has extent 2, so v = 2.5 / 64, about 0.039. The limits below are then about
    // 0.02 for the mean and 0.117 for the maximum distance.
    const double v = 1.25 * 2.0 / (1 << depth);
    std::vector<Point3f> vertices;
    std::vector<TriangleIndex> triangles;
    EXPECT_EQ(runPoissonMeshing(vertices, triangles,
                                orientedPointBuffer(s.cloud.points, s.cloud.trueNormals), depth),
              0);
    const Mesh m = toMesh(vertices, triangles);
    const Topology top = topology(m);
    const Accuracy a = accuracy(m, s, v);
    std::printf(
        "sphere depth %d: %zu vertices, %zu triangles, Euler %ld, volume %.4f, mean %.5f, "
        "max %.5f (v %.4f), coverage %.4f\n",
        depth, vertices.size(), triangles.size(), long(top.euler), signedVolume(m), a.meanDistance,
        a.maxDistance, v, a.coverage);
    EXPECT_TRUE(top.closed());
    EXPECT_EQ(top.misorientedEdges, 0);
    // A closed surface without handles, in one piece, has Euler number 2; a handle would lower it
    // and a stray closed blob would raise it.
    EXPECT_EQ(top.euler, 2);
    // The volume is signed, so triangles wound inward would give about -4.19 and fail, even though
    // their edges agree with each other.
    EXPECT_NEAR(signedVolume(m), 4.0 / 3.0 * M_PI, 0.05);
    EXPECT_LE(a.meanDistance, 0.5 * v);
    EXPECT_LE(a.maxDistance, 3 * v);
    EXPECT_GE(a.coverage, 0.95);
}

TEST(PoissonMeshing, EdgeCasesOfTheCloud) {
    const Surface s = sphere(20000, 0.0, 2);
    auto toUnitSphere = [](const Point3d& p) { return std::fabs(norm(p) - 1.0); };
    struct Case {
        const char* name;
        std::vector<Point3d> points, normals;
        int depth;
        // Runs after the loop below has meshed the cloud. A failed ASSERT inside it leaves the
        // check alone, and the loop goes on with the next case.
        std::function<void(const Result&)> check;
        int kernelDepth = 0;
    };
    std::vector<Case> cases;
    {
        // They widen the cube to 7.5 and thin the samples, so the sphere comes
        // out coarse (vertices up to 1.1 off), but they add no surface: the
        // corners lie 4.2 from the sphere.
        Case c{"zero normals shape the box only", s.cloud.points, s.cloud.trueNormals, 6, {}};
        for (double x : {-3.0, 3.0})
            for (double y : {-3.0, 3.0})
                for (double z : {-3.0, 3.0}) {
                    c.points.push_back({x, y, z});
                    c.normals.push_back({});
                }
        c.check = [&](const Result& r) {
            ASSERT_FALSE(r.vertices.empty());
            EXPECT_TRUE(topology(r.mesh()).closed());
            // The limit lies between the 1.1 of the coarse sphere and the 4.2 of the corners, so a
            // surface near a corner would fail.
            EXPECT_LT(largestVertexDistance(r.mesh(), toUnitSphere), 1.5);
        };
        cases.push_back(c);
    }
    // Without any normal there is nothing to place a surface by, and the result is empty rather
    // than an error.
    cases.push_back({"all normals zero", s.cloud.points,
                     std::vector<Point3d>(s.cloud.points.size()), 6,
                     [](const Result& r) { EXPECT_TRUE(r.vertices.empty()); }});
    cases.push_back({"no weight pass below kernel depth 1: every point at full depth",
                     s.cloud.points, s.cloud.trueNormals, 4,
                     [&](const Result& r) {
                         const Topology top = topology(r.mesh());
                         EXPECT_TRUE(top.closed());
                         EXPECT_EQ(top.euler, 2);
                         EXPECT_GT(signedVolume(r.mesh()), 0);
                         // Half a cell at depth 4: 0.5 x 2.5 / 16 = 0.078.
                         EXPECT_LT(largestVertexDistance(r.mesh(), toUnitSphere), 0.5 * 2.5 / 16);
                     },
                     -1});
    {
        Case c{"a flat cloud gets a cube 1.25 x its largest extent", {}, {}, 6, {}};
        for (const Point3d& d : sphereDirections(5000)) {
            // Dropping z flattens the sphere's directions into a disc of radius 1, so the extent
            // is 2 in x and y but 0 in z.
            c.points.push_back({d.x, d.y, 0});
            c.normals.push_back({0, 0, 1});
        }
        c.check = [](const Result& r) {
            ASSERT_FALSE(r.vertices.empty());
            const double v = 2.5 / 64;
            float lo = 1e9f, hi = -1e9f;
            for (const Point3f& p : r.vertices) {
                lo = std::min(lo, p.x), hi = std::max(hi, p.x);
                EXPECT_LE(std::fabs(p.z), 2 * v);
            }
            // The sheet runs on past the disc to the walls of the cube, so its width is 1.25 x 2 =
            // 2.5 and not 2.
            EXPECT_NEAR(hi - lo, 2.5, v);
        };
        cases.push_back(c);
    }
    {
        // Vertices come back as corner + q scale in the input's coordinates.
        Case c{"corner and scale", {}, s.cloud.trueNormals, 6, {}};
        const Point3d centre{1000, -20, 7};
        for (const Point3d& p : s.cloud.points)
            c.points.push_back({p.x * 50 + centre.x, p.y * 50 + centre.y, p.z * 50 + centre.z});
        // centre is captured by value, since it goes out of scope before the check is called. The
        // other checks may use references, as toUnitSphere lives until the end of the test.
        c.check = [centre](const Result& r) {
            ASSERT_FALSE(r.vertices.empty());
            // The radius of 50 gives an extent of 100, so v = 125 / 64, about 1.95, and vertices
            // may lie about 0.98 off the sphere.
            const double v = 1.25 * 100 / 64;
            EXPECT_LT(largestVertexDistance(
                          r.mesh(),
                          [&](const Point3d& p) { return std::fabs(norm(sub(p, centre)) - 50); }),
                      0.5 * v);
        };
        cases.push_back(c);
    }
    // An empty result still prints both vertex counts, as 0, and the two end lines.
    auto empty = [](const Result& r) {
        EXPECT_TRUE(r.vertices.empty());
        EXPECT_TRUE(r.triangles.empty());
        EXPECT_EQ(r.out, "0\n0\nend ply out faces \nend ply out \n");
    };
    cases.push_back({"no points", {}, {}, 6, empty});
    cases.push_back({"one position (zero extent)", std::vector<Point3d>(600, Point3d{1, 2, 3}),
                     std::vector<Point3d>(600, Point3d{0, 0, 1}), 6, empty});
    {
        Case c{"a coordinate not finite", s.cloud.points, s.cloud.trueNormals, 6, empty};
        // One infinite coordinate empties the whole result; the other 19999 points are not meshed
        // without it.
        c.points[5].y = INFINITY;
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PoissonParameters parameters;
        parameters.kernelDepth = c.kernelDepth;
        const Result r = mesh(orientedPointBuffer(c.points, c.normals), c.depth, parameters);
        std::printf("%s: %zu vertices, %zu triangles\n", c.name, r.vertices.size(),
                    r.triangles.size());
        // The cast to size_t turns a negative index into a huge one, so a single comparison covers
        // both ends of the range. It comes before the checks, which follow these indices into the
        // vertex list.
        for (const TriangleIndex& t : r.triangles)
            for (int32_t i : {t.i0, t.i1, t.i2}) ASSERT_LT(size_t(i), r.vertices.size());
        c.check(r);
    }
}

TEST(PoissonMeshing, AppendsToFilledListsAndIndexesTheNewVertices) {
    const Surface s = sphere(5000, 0.0, 3);
    const std::vector<char> buffer = orientedPointBuffer(s.cloud.points, s.cloud.trueNormals);
    // The same buffer and depth meshed into empty lists, as the reference for the appended run.
    const Result fresh = mesh(buffer, 5);
    ASSERT_FALSE(fresh.triangles.empty());

    Result filled;
    filled.vertices = {{7, 7, 7}, {8, 8, 8}};
    filled.triangles = {{0, 1, 0}};
    testing::internal::CaptureStdout();
    poissonFromPoints(filled.vertices, filled.triangles, buffer, 5, PoissonParameters());
    const std::string out = testing::internal::GetCapturedStdout();

    ASSERT_EQ(filled.vertices.size(), fresh.vertices.size() + 2);
    ASSERT_EQ(filled.triangles.size(), fresh.triangles.size() + 1);
    EXPECT_EQ(filled.vertices[1].x, 8.0f);
    EXPECT_EQ(filled.triangles[0].i1, 1);
    for (size_t i = 0; i < fresh.triangles.size(); ++i) {
        // The appended indices equal the fresh ones and are not shifted by the two vertices
        // already present. Index 0 of a new triangle thus means filled.vertices[2], and whoever
        // uses the joined list has to add that offset.
        EXPECT_EQ(filled.triangles[i + 1].i0, fresh.triangles[i].i0);
        EXPECT_EQ(filled.triangles[i + 1].i2, fresh.triangles[i].i2);
    }
    // In-core and out-of-core counts, then the two end lines.
    int inCore = -1, outOfCore = -1;
    char tail[64] = {};
    // All three fields must be read before the counts are used. The width of 63 leaves room in
    // tail for the closing zero.
    ASSERT_EQ(std::sscanf(out.c_str(), "%d\n%d\n%63[^\n]", &inCore, &outOfCore, tail), 3);
    EXPECT_EQ(size_t(inCore + outOfCore), fresh.vertices.size());
    EXPECT_NE(out.find("\nend ply out faces \nend ply out \n"), std::string::npos);
}

TEST(PoissonMeshing, RefusesWhatItCannotMesh) {
    const Surface s = sphere(1000, 0.0, 4);
    const std::vector<char> buffer = orientedPointBuffer(s.cloud.points, s.cloud.trueNormals);

    PoissonParameters deep;
    deep.kernelDepth = 9;
    Result r;
    // One vertex is put in beforehand to show that a refused run neither clears nor extends the
    // lists.
    r.vertices = {{1, 2, 3}};
    testing::internal::CaptureStderr();
    // A kernel depth above the depth is reported by the return value 1 and a line on stderr,
    // unlike the cases below, which throw.
    EXPECT_EQ(poissonFromPoints(r.vertices, r.triangles, buffer, 6, deep), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "KernelDepth can't be greater than Depth: 9 <= 6\n");
    EXPECT_EQ(r.vertices.size(), 1u);
    EXPECT_TRUE(r.triangles.empty());

    std::vector<char> truncated = buffer;
    // One byte less leaves the count at the front as it was, but the last record incomplete.
    truncated.pop_back();
    struct Bad {
        const char* name;
        const std::vector<char>* buffer;
        int depth;
        const char* message;
    };
    const std::vector<char> tooShort(3);
    // Depths 2 and 15 are the nearest values outside the accepted range, so they pin both of its
    // ends.
    const Bad bad[] = {
        // The octree's stencils read past its tables below 3; its table
        // sizes overflow above 14.
        {"depth 2", &buffer, 2, "poissonFromPoints: depth outside 3 to 14"},
        {"depth 15", &buffer, 15, "poissonFromPoints: depth outside 3 to 14"},
        {"record cut short", &truncated, 6,
         "poissonFromPoints: buffer length does not match its count"},
        {"no count", &tooShort, 6, "poissonFromPoints: buffer shorter than its count"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        try {
            runPoissonMeshing(r.vertices, r.triangles, *b.buffer, b.depth);
            ADD_FAILURE() << "no throw";
        } catch (const char* text) {
            EXPECT_STREQ(text, b.message);
        }
    }
    // Packing needs a normal for each point; 1000 points with none are refused before any meshing
    // starts.
    EXPECT_THROW(orientedPointBuffer(s.cloud.points, {}), const char*);
}
