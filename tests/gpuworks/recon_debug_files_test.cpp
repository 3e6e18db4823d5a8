// The reconstruction's debug files from a hand-made state: the PLY point
// files read back with assimp, the NVM file with a parser of its own.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "lens_model.h"
#include "mesh_readers.h"
#include "nvm_parser.h"
#include "nvm_writer.h"
#include "ply_point_writers.h"
#include "point_transforms.h"
#include "pose_matrices.h"
#include "recon_builder.h"
#include "recon_test_support.h"
#include "transform_compose.h"

namespace {

using nvm_parser::NvmCamera;
using nvm_parser::NvmFile;
using nvm_parser::NvmMeasurement;
using nvm_parser::NvmPoint;
using nvm_parser::parseNvm;
using recon_build::cameraLookingAt;
using recon_build::GroupCamera;
using recon_build::ReconDataBuilder;
using recon_build::Track;
using recon_test::capturedStdout;
using recon_test::ReconState;

// The states, the builder and every camera must share this frame size, because the NVM test
// derives its expected focal length from kHeight.
constexpr int kWidth = 64, kHeight = 48;

// Plain concatenation is enough because testing::TempDir() ends in a path separator.
std::string scratch(const std::string& name) { return testing::TempDir() + name; }

// Reads in binary so that comparisons see the exact bytes on disk. A file that cannot be opened
// gives an empty string, so a later comparison with real content fails instead of crashing.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns stdout and stderr as one text, or an empty string when the pipe cannot be opened. The
// exit status is not passed on, so a dump that went wrong shows up as missing rows in dumpRows().
std::string runCommand(const std::string& command) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return output;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
    // Waits for the command to end, so a file it writes is complete by the time readWithAssimp()
    // opens it.
    pclose(pipe);
    return output;
}

// The triple after `label` in assimp's info ("Minimum point      (x y z)").
Point3d infoTriple(const std::string& text, const std::string& label) {
    // NaN fails every EXPECT_NEAR, so a label that assimp did not print cannot pass as a point at
    // the origin.
    Point3d p{NAN, NAN, NAN};
    const size_t at = text.find(label);
    if (at != std::string::npos) {
        // The search starts at the label, so "Minimum point" and "Maximum point" each get their
        // own triple from the same text.
        const size_t open = text.find('(', at);
        std::sscanf(text.c_str() + open + 1, "%lf %lf %lf", &p.x, &p.y, &p.z);
    }
    return p;
}

// The rows of the first "<tag ...>" block of an assimp XML dump.
std::vector<std::vector<double>> dumpRows(const std::string& dump, const std::string& tag) {
    std::vector<std::vector<double>> rows;
    // The blank after the tag demands an opening tag with attributes and keeps out longer names
    // that merely begin with the same letters.
    const size_t open = dump.find("<" + tag + " ");
    if (open == std::string::npos) return rows;
    // The numbers begin on the line after the opening tag, which keeps the digits in the tag's
    // attributes out of the first row.
    const size_t start = dump.find('\n', open) + 1;
    const size_t end = dump.find("</" + tag + ">", start);
    std::istringstream lines(dump.substr(start, end - start));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<double> row;
        double v;
        while (fields >> v) row.push_back(v);
        // Blank lines and lines without a leading number are dropped, so row i belongs to vertex i
        // and the callers can compare by index.
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

// What assimp makes of a point PLY: its count and bounds (raw import) and
// every position and RGBA colour (dump).
struct AssimpPoints {
    mesh_readers::AssimpInfo info;
    Point3d minimum, maximum;
    // Row i of both lists is vertex i. Colours come as fractions of 1, which is why
    // expectAssimpReads() multiplies them by 255 before comparing.
    std::vector<std::vector<double>> positions, colours;
};

// Runs assimp twice on the same file: the info gives count and bounds, the XML dump gives the
// single values. The dump is left beside the input under its name plus ".xml".
AssimpPoints readWithAssimp(const std::string& file) {
    AssimpPoints read;
    read.info = mesh_readers::assimp_info(file);
    read.minimum = infoTriple(read.info.text, "Minimum point");
    read.maximum = infoTriple(read.info.text, "Maximum point");
    const std::string dump = file + ".xml";
    // The single quotes keep a temporary path with blanks in one piece for the shell.
    runCommand("assimp dump '" + file + "' '" + dump + "'");
    const std::string xml = fileText(dump);
    read.positions = dumpRows(xml, "Positions");
    read.colours = dumpRows(xml, "Colors");
    return read;
}

// The PLY as assimp must read it: the vertices in order, each colour
// channel truncated and clamped to 0 .. 255.
void expectAssimpReads(const std::string& file, const PlyPoints& vertices) {
    const AssimpPoints read = readWithAssimp(file);
    // A failed ASSERT leaves only this helper, not the calling test. The size checks have to come
    // before the loop, which indexes all lists with the same i.
    ASSERT_TRUE(read.info.loaded) << read.info.text;
    ASSERT_EQ(read.info.vertices, static_cast<long>(vertices.points.size()));
    ASSERT_EQ(read.positions.size(), vertices.points.size());
    ASSERT_EQ(read.colours.size(), vertices.points.size());
    // The start values lie beyond any test coordinate, so the first vertex replaces both bounds.
    Point3d lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    for (size_t i = 0; i < vertices.points.size(); ++i) {
        SCOPED_TRACE("vertex " + std::to_string(i));
        const Point3d& p = vertices.points[i];
        const double want[3] = {p.x, p.y, p.z};
        const double colour[3] = {vertices.colours[i].x, vertices.colours[i].y,
                                  vertices.colours[i].z};
        for (int c = 0; c < 3; ++c) {
            // Six significant digits in the file, six decimals in the dump.
            EXPECT_NEAR(read.positions[i][c], want[c],
                        1e-5 * std::max(1.0, std::fabs(want[c])) + 1e-6);
            // Truncation comes first, then the clamp: 12.7 becomes 12, 300 becomes 255 and -4
            // becomes 0.
            const double channel = std::min(255.0, std::max(0.0, std::trunc(colour[c])));
            EXPECT_NEAR(read.colours[i][c] * 255.0, channel, 1e-3);
        }
        lo = pointMin(lo, p);
        hi = pointMax(hi, p);
    }
    for (int c = 0; c < 3; ++c) {
        const double l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
        const double rl[3] = {read.minimum.x, read.minimum.y, read.minimum.z};
        const double rh[3] = {read.maximum.x, read.maximum.y, read.maximum.z};
        // The tolerance grows with the coordinate, as the printed bounds carry a limited number of
        // digits: at 152 it allows about 0.015.
        EXPECT_NEAR(rl[c], l[c], 1e-4 * std::max(1.0, std::fabs(l[c])));
        EXPECT_NEAR(rh[c], h[c], 1e-4 * std::max(1.0, std::fabs(h[c])));
    }
}

// Each pose looks at the origin with the same frame and angle, so poses differ by their centre
// alone. A test can therefore rebuild an expected matrix from the centre it was made with.
Matrix<double> poseOf(const Point3d& centre) {
    return cameraLookingAt(0, centre, Point3d{}, kWidth, kHeight, 45.0f).pose;
}

// Four images, five tracks (one with a not-seen marker), two groups of camera
// matrices (image 1 in both, image 2 in none), a current slice.
ReconDataBuilder debugScene() {
    ReconDataBuilder b(kWidth, kHeight);
    // The blank in the name is deliberate: the NVM test expects the parsed camera name to equal
    // the stored one, blank included.
    b.images(4).imageName(1, "with blank.jpg");
    b.cameraCentre(0, {0, 0, 10}).cameraCentre(1, {1, 0, 10}).cameraCentre(3, {0, 0, 1000});
    b.track(Track{
        0, {{10, 20}, {11, 21}, {12, 22}, {13.5f, 23.25f}}, {1, 2, 3}, {12.7, 300, -4}, 1, 0});
    // The leading 1 is the image of the first observation and the others follow in image order, so
    // this track covers images 1, 2 and 3. Image 2 has no matrix and image 3 is the marker, which
    // leaves a single NVM measurement.
    b.track(
        Track{1, {{30, 40}, {31, 41}, recon_build::notSeen()}, {0, 99.99, 0}, {0, 0, 255}, 2, 1});
    b.track(Track{0, {{50, 60}}, {100, 0, 0}, {1, 2, 3}, 1, 1});
    b.track(Track{0, {{5, 5}}, recon_build::resetPoint(), {1, 2, 3}, 0, -1});
    b.track(Track{2, {{7, 7}}, {0, 0, 150}, {200, 100, 50}, 1, 1});
    b.group({{0, poseOf({0, 0, 10})}, {1, poseOf({1, 0, 10})}});
    // Image 3 stands before image 1, so the ascending camera order in the NVM file cannot come
    // about by chance. The second matrix of image 1 has a centre of its own, (9, 9, 9), which
    // shows which of the two a writer used.
    b.group({{3, poseOf({0, 5, 10})}, {1, poseOf({9, 9, 9})}});
    sliceData slice;
    slice.fov = 45.0;
    slice.cid = {cameraLookingAt(0, {0, 0, 10}, {}, kWidth, kHeight, 45.0f),
                 cameraLookingAt(1, {1, 0, 10}, {}, kWidth, kHeight, 45.0f)};
    // This principal point is off the frame centre (32, 24), so a writer that used half the frame
    // size would give other measurements. Both values are exact in float, which allows exact
    // comparisons.
    slice.cid[0].cx = 31.5f;
    slice.cid[0].cy = 24.25f;
    b.current(slice).slices({0}, {4}, 1);
    return b;
}

TEST(DebugFiles, TestPlyHoldsCentresAndPointsSeenFromTheSlice) {
    SKIP_WITHOUT_READER("assimp");
    ReconState s(kWidth, kHeight);
    debugScene().fill(s.state(), s.model());
    Matrix<double> T = identityMatrix(4);
    // The shift differs per axis to reveal a swapped or added one. Subtracting (1, 0, -2) takes
    // the centre (0, 0, 10) to (-1, 0, 12) and track 4 at z 150 to z 152.
    T.at(0, 3) = 1.0;
    T.at(2, 3) = -2.0;
    const PlyPoints v = testPlyVertices(s.state(), T);
    // Centres of images 0 and 1 (image 2 unknown, image 3 beyond 1000), then
    // tracks 0, 1, 2 and 4 (track 3 unplaced), all moved by -T.
    ASSERT_EQ(v.points.size(), 6u);
    EXPECT_EQ(v.points[0].x, -1.0);
    EXPECT_EQ(v.points[0].z, 12.0);
    EXPECT_EQ(v.colours[1].y, 255.0);
    EXPECT_EQ(v.points[5].z, 152.0);
    EXPECT_EQ(v.colours[2].y, 300.0) << "the track colour as it is";
    const std::string file = scratch("tTest.ply");
    ASSERT_TRUE(writePointPly(v, file));
    expectAssimpReads(file, v);
    const std::string text = fileText(file);
    // The 11 is the length of "end_header" with its line end, so the comparison covers the whole
    // header and nothing of the vertex rows.
    EXPECT_EQ(text.substr(0, text.find("end_header\n") + 11),
              "ply\nformat ascii 1.0\nelement vertex 6\nproperty float x\nproperty float y\n"
              "property float z\nproperty uchar red\nproperty uchar green\nproperty uchar blue\n"
              "end_header\n");
    // Track 0 at (1, 2, 3) less the shift gives 0 2 5. Its colour 12.7, 300, -4 is narrowed only
    // on writing, to 12 255 0, and the row keeps its trailing blank.
    EXPECT_NE(text.find("\n0 2 5 12 255 0 \n"), std::string::npos) << text;
}

TEST(DebugFiles, ColoredPlyColoursPointsBySliceAndCamerasByGroup) {
    SKIP_WITHOUT_READER("assimp");
    ReconState s(kWidth, kHeight);
    debugScene().fill(s.state(), s.model());
    const PlyPoints v = colouredPlyVertices(s.state());
    // Placed tracks 0, 1, 2, 4, then the four camera matrices.
    ASSERT_EQ(v.points.size(), 8u);
    // The hue range up to 0.8 is divided by two here, giving the hues 0 and 0.4. The detour
    // through float matters because the colours are compared with EXPECT_EQ.
    const double step = static_cast<float>(0.8 / 2);
    const Point3d slice0 = groupColour(0.0f), slice1 = groupColour(static_cast<float>(step));
    EXPECT_EQ(v.colours[0].x, slice0.x);
    EXPECT_EQ(v.colours[1].y, slice1.y);
    // Vertices 4 and 5 are the matrices of the first group, 6 and 7 those of the second, so the
    // hue changes between 5 and 6.
    EXPECT_EQ(v.colours[5].z, slice0.z);
    EXPECT_EQ(v.colours[6].y, slice1.y);
    // The last vertex is the second matrix of image 1. This PLY shows every matrix, while the NVM
    // file keeps one per image.
    const Point3d centre = v.points[7];
    EXPECT_NEAR(centre.x, 9.0, 1e-9);
    EXPECT_NEAR(centre.y, 9.0, 1e-9);
    EXPECT_NEAR(centre.z, 9.0, 1e-9);
    // One is added to channels in 0 .. 1 before the largest is scaled to 255, so no channel can
    // fall below half of it.
    for (const Point3d& c : v.colours) {
        for (double channel : {c.x, c.y, c.z}) {
            EXPECT_GE(channel, 127.5);
            EXPECT_LE(channel, 255.0);
        }
    }
    const std::string file = scratch("bData.ply");
    ASSERT_TRUE(writeColoredPly(s.state(), file));
    expectAssimpReads(file, v);
}

// Hue 0.8 as an example: the RGB value (0.8, 0, 1) plus one is (1.8, 1, 2), and times 127.5 it is
// (229.5, 127.5, 255). A NaN hue must give the same colour as hue 0.
TEST(DebugFiles, GroupColourAndMatrixCentre) {
    struct Case {
        float hue;
        Point3d colour;
    };
    // hsvToRgb(1, h, 1), + 1, scaled so the largest is 255.
    const Case cases[] = {{0.0f, {255, 127.5, 127.5}},
                          {1.0f / 3.0f, {127.5, 255, 127.5}},
                          {0.5f, {127.5, 255, 255}},
                          {0.8f, {229.5, 127.5, 255}},
                          {NAN, {255, 127.5, 127.5}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hue);
        const Point3d got = groupColour(c.hue);
        EXPECT_NEAR(got.x, c.colour.x, 1e-4);
        EXPECT_NEAR(got.y, c.colour.y, 1e-4);
        EXPECT_NEAR(got.z, c.colour.z, 1e-4);
    }
    Matrix<double> scaled = poseOf({3, -4, 5});
    scaled *= 2.0;  // the centre is the same point of the projective space
    const Point3d centre = matrixCentre(scaled);
    EXPECT_NEAR(centre.x, 3.0, 1e-9);
    EXPECT_NEAR(centre.y, -4.0, 1e-9);
    EXPECT_NEAR(centre.z, 5.0, 1e-9);
}

// Formats as %.12g does, without trailing zeros, so 18.0 becomes "18". The expected texts must
// come from here to match the file character by character.
std::string twelveDigits(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.12g", v);
    return text;
}

// Runs the whole scene twice, with and without lens correction, and checks the file from the
// camera list down to the measurements. Only the measured positions may depend on the correction.
TEST(DebugFiles, NvmListsFirstMatricesByImageAndPointsWithTheirMeasurements) {
    struct Case {
        const char* name;
        bool correction;
    };
    for (const Case& c : {Case{"correction off", false}, Case{"correction on", true}}) {
        SCOPED_TRACE(c.name);
        ReconState s(kWidth, kHeight);
        debugScene().fill(s.state(), s.model());
        // This is a reference into the state, so the correction set below is what writeNvm() works
        // with.
        pointCloudResult& model = s.model();
        model.correctionOn = c.correction;
        model.correction = LensCoefficients{0.01, -0.002, 0.0};
        const std::string file = scratch("k47_full.nvm");
        ASSERT_TRUE(writeNvm(s.state(), file));
        const std::string text = fileText(file);
        const NvmFile nvm = parseNvm(text);
        ASSERT_TRUE(nvm.wellFormed) << text;
        EXPECT_EQ(nvm.header, "NVM_V3_R9T");

        // Images 0, 1 and 3 in ascending order; image 1 keeps its first matrix.
        ASSERT_EQ(nvm.cameras.size(), 3u);
        const int images[3] = {0, 1, 3};
        const Point3d centres[3] = {{0, 0, 10}, {1, 0, 10}, {0, 5, 10}};
        // Half the height divided by the tangent of half the angle: 24 / tan(22.5 degrees) is
        // about 57.94. It is narrowed to float because the text in the file shows the single
        // precision value.
        const float focal =
            static_cast<float>((kHeight * 0.5) * (1.0 / std::tan(45.0 * 0.008726646259971648)));
        // k counts cameras in the file, not images: camera 2 is image 3, since image 2 has no
        // matrix.
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE("camera " + std::to_string(k));
            const NvmCamera& cam = nvm.cameras[k];
            EXPECT_EQ(cam.name, model.filenames[images[k]]);
            EXPECT_EQ(cam.focalText, twelveDigits(focal)) << "single precision, 12 digits";
            const Matrix<double> pose = poseOf(centres[k]);
            for (int r = 0; r < 3; ++r) {
                for (int col = 0; col < 3; ++col)
                    EXPECT_NEAR(cam.rotation[3 * r + col], pose.at(r, col), 1e-11);
                // With twelve significant digits a translation near 10 can be off by 5e-11, so it
                // gets a wider tolerance than the rotation entries, which are at most 1 in size.
                EXPECT_NEAR(cam.translation[r], pose.at(r, 3), 1e-10);
            }
            EXPECT_EQ(cam.tail, " 0 0");
        }

        // Tracks 0 and 1 lie within 100; track 2 at exactly 100, the unplaced
        // track 3 and track 4 at 150 do not.
        ASSERT_EQ(nvm.points.size(), 2u);
        EXPECT_EQ(nvm.points[0].xyz[2], 3.0);
        EXPECT_EQ(nvm.points[1].xyz[1], 99.99);
        // The tracks carry colours of their own, yet the points must come out white.
        for (const NvmPoint& p : nvm.points) {
            EXPECT_EQ(p.rgb[0], 255);
            EXPECT_EQ(p.rgb[2], 255);
            for (const NvmMeasurement& m : p.measurements) {
                // The number indexes the file's camera list, so it has to stay below 3 even though
                // image numbers go up to 3.
                EXPECT_GE(m.camera, 0);
                EXPECT_LT(m.camera, 3);
                EXPECT_EQ(m.feature, 0);
            }
        }
        // Track 0 is seen in images 0 .. 3: cameras 0, 1, 2 (image 2 has none).
        const NvmPoint& first = nvm.points[0];
        ASSERT_EQ(first.measurements.size(), 3u);
        // The observation (12, 22) is absent because it belongs to image 2; the third entry is the
        // one from image 3.
        const Point2f seen[3] = {{10, 20}, {11, 21}, {13.5f, 23.25f}};
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE("measurement " + std::to_string(k));
            EXPECT_EQ(first.measurements[k].camera, k);
            const Point2f xy = distortPoint(seen[k]);
            // 12 digits carry a float whole.
            EXPECT_EQ(static_cast<float>(first.measurements[k].u), 31.5f - xy.x);
            // Measurements are the principal point minus the image point. Without correction the
            // third one has v = 24.25 - 23.25 = 1.
            EXPECT_EQ(static_cast<float>(first.measurements[k].v), 24.25f - xy.y);
        }
        if (!c.correction) {
            // 31.5 - 13.5 is exact in float, so no tolerance is needed.
            EXPECT_EQ(first.measurements[2].u, 18.0);
        }
        // The fields are position, colour, measurement count 3, camera 0 and feature 0, then the
        // first u. The two blanks between camera and feature are part of the expected format.
        const std::string start =
            "1 2 3 255 255 255 3 0  0 " + twelveDigits(31.5f - distortPoint(seen[0]).x) + " ";
        EXPECT_EQ(first.line.rfind(start, 0), 0u) << first.line;
        EXPECT_EQ(first.line.back(), ' ');
        // Track 1: image 1 seen (camera 1), image 3 a not-seen marker.
        ASSERT_EQ(nvm.points[1].measurements.size(), 1u);
        EXPECT_EQ(nvm.points[1].measurements[0].camera, 1);
    }
}

// The point is still listed when no image has a matrix, with a measurement count of 0 and the
// blank that follows it.
TEST(DebugFiles, NvmWithoutMatricesHasNoCameraAndCountsNoMeasurement) {
    ReconState s(kWidth, kHeight);
    ReconDataBuilder(kWidth, kHeight)
        .images(2)
        .track(Track{0, {{1, 1}, {2, 2}}, {1, 1, 1}})
        .fill(s.state(), s.model());
    const std::string file = scratch("empty.nvm");
    ASSERT_TRUE(writeNvm(s.state(), file));
    EXPECT_EQ(fileText(file), "NVM_V3_R9T\n0\n1\n1 1 1 255 255 255 0 \n");
}

TEST(DebugFiles, AFileThatCannotBeOpenedGetsALineAndTheRunGoesOn) {
    ReconState s(kWidth, kHeight);
    debugScene().fill(s.state(), s.model());
    const std::string missing = scratch("no_such_directory/");
    struct Case {
        const char* name;
        std::function<bool()> write;
        std::string file;
    };
    const Case cases[] = {
        {"nvm", [&] { return writeNvm(s.state(), missing + "k47_full.nvm"); },
         missing + "k47_full.nvm"},
        {"ply", [&] { return writeColoredPly(s.state(), missing + "bData.ply"); },
         missing + "bData.ply"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as true so that EXPECT_FALSE passes only if the writer really returned false.
        bool written = true;
        const std::string out = capturedStdout([&] { written = c.write(); });
        EXPECT_FALSE(written);
        EXPECT_EQ(out, "debug file not written: cannot open " + c.file +
                           " for writing: No such file or directory\n");
    }
}

TEST(DebugFiles, UncalledWritersAndHelpers) {
    ReconState s(kWidth, kHeight);
    debugScene().fill(s.state(), s.model());
    PlyPoints given;
    given.points = {{1, 2, 3}};
    given.colours = {{4, 5, 6}};
    const std::string cameraFile = scratch("cameras.ply");
    ASSERT_TRUE(writeCameraPly(given, cameraFile));
    const std::string cameraText = fileText(cameraFile);
    // The given vertex comes first in its own colour. The other four are added by the writer
    // itself, which receives no state as an argument.
    EXPECT_NE(cameraText.find("element vertex 5\n"), std::string::npos);
    EXPECT_NE(cameraText.find("end_header\n1 2 3 4 5 6 \n"), std::string::npos);
    EXPECT_NE(cameraText.find(" 255 0 255 \n"), std::string::npos);

    // An empty inlier part of GlobRes becomes superMedB for good.
    sliceData& slice = *s.state().current;
    slice.superMedB = {{1, 1, 1}, {2, 2, 2}};
    slice.hashindices = {0, 1};
    slice.bpData = {{9, 9, 9}};
    slice.bpDataColor = {{7, 7, 7}};
    setDebugMode(1);
    std::string out;
    const std::string sliceFile = scratch("slice.ply");
    out = capturedStdout([&] { EXPECT_TRUE(writeSlicePly(s.state(), sliceFile)); });
    // The debug mode outlives the call, so it goes back to 0 at once, before it can add lines to
    // output that other tests capture.
    setDebugMode(0);
    EXPECT_EQ(
        out,
        "              1 current->bpData.size()\n              1 current->bpDataColor.size()\n");
    // The slice is a reference to the state's current one, so this shows that writing the file
    // changes the state.
    EXPECT_EQ(slice.GlobRes.size(), 2u);
    // 0.7 of two points is one: bpData, one GlobRes point, two cameras.
    const std::string sliceText = fileText(sliceFile);
    EXPECT_NE(sliceText.find("element vertex 4\nproperty"), std::string::npos);
    // The colour of the second row comes by way of hashindices: point 0 belongs to track 0, whose
    // 12.7, 300, -4 is written as 12 255 0.
    EXPECT_NE(sliceText.find(
                  "end_header\n9 9 9 7 7 7 \n1 1 1 12 255 0 \n0 0 10 255 0 0 \n1 0 10 255 0 0 \n"),
              std::string::npos)
        << sliceText;

    // Each appended point also records the slice number 5, so the three result lists grow
    // together.
    appendResultPoints({{1, 2, 3}, {4, 5, 6}}, {{7, 8, 9}, {1, 1, 1}}, 5);
    EXPECT_EQ(s.model().bigBpData.size(), 2u);
    EXPECT_EQ(s.model().bigBpDataColor[1].x, 1.0);
    EXPECT_EQ(s.model().bigBpDataSlice, (std::vector<int32_t>{5, 5}));
}

// Projects known points through a known camera and expects the fit to return that camera's
// rotation. The centre is handed over as given, so only the rotation is estimated.
TEST(DebugFiles, CameraRotationFromExactRays) {
    ReconState s(kWidth, kHeight);
    const camRecord camera = cameraLookingAt(2, {2, 1, 12}, {0.5, 0, 0}, kWidth, kHeight, 50.0f);
    const Matrix<double> R = camera.rotation;
    ReconDataBuilder b(kWidth, kHeight);
    b.images(3);
    std::vector<Point3d> points;
    sliceData slice;
    slice.cid = {camera, camera, camera};
    // The call below asks for camera 0 of the slice, which stays on image 2, the image that holds
    // the real observations.
    slice.cid[1].imageIndex = 1;
    for (int i = 0; i < 12; ++i) {
        // Sines and cosines of unrelated steps spread the points in all three axes without random
        // numbers. They stay within 2 units of the origin on each axis, well in front of the
        // camera at z 12.
        const Point3d p{std::sin(i * 1.3) * 2.0, std::cos(i * 0.7) * 1.5, std::sin(i * 2.1)};
        const Point3d c = transformPoint(camera.pose, p);
        // The camera looks along -z, so the division is by -c.z. Dividing by sx then turns the
        // ray's slope into pixels.
        const float x = static_cast<float>(camera.cx + (c.x / -c.z) / camera.sx);
        const float y = static_cast<float>(camera.cy + (c.y / -c.z) / camera.sy);
        // The two zero observations only fill images 0 and 1, so that (x, y) lands on image 2.
        b.track(Track{0, {{0, 0}, {0, 0}, {x, y}}, p});
        points.push_back(p);
        slice.hashindices.push_back(i);
    }
    points.push_back(Point3d{0, NAN, 1});  // left out
    // The left-out point gets an index too, since points and hashindices are read side by side.
    slice.hashindices.push_back(0);
    b.current(slice).fill(s.state(), s.model());
    Matrix<double> fitted;
    estimateCameraRotation(s.state(), slice, points, 0, camera.centre, fitted);
    ASSERT_EQ(fitted.rows, 3);
    ASSERT_EQ(fitted.cols, 3);
    // The image positions were rounded to float, so the rotation comes back only to about that
    // precision.
    for (int e = 0; e < 9; ++e) EXPECT_NEAR(fitted.data[e], R.data[e], 1e-5) << e;
}

}  // namespace
