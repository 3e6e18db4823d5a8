// The main job through `run`: examples/scan.cfg on the bundled scan
// (examples/scan, rendered by tools/render_scan with its truth): the
// stream it records, the point cloud against the truth, the debug files,
// and the configurations and pictures it refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cArray.h"
#include "cNameSpace.h"
#include "nvm_parser.h"
#include "pixworks/mesh_readers.h"
#include "runner_harness.h"
#include "scan_truth.h"

using runner_harness::RunDirectory;
using runner_harness::RunResult;

namespace {

// Joined by the compiler, which works because EXAMPLES_DIR expands to a string literal.
const std::string kScan = EXAMPLES_DIR "/scan";

// A record with no eventType, or with one that isn't an Int, gives 0, which matches none of the
// types counted here. The type is tested before rInt is called.
int eventTypeOf(const psv& record) {
    psv member;
    return record.find("eventType", member) && member.type() == Int ? member.rInt() : 0;
}

// examples/scan.cfg with each (from, to) replaced once.
std::string scanConfig(const std::vector<std::pair<std::string, std::string>>& changes = {}) {
    std::string text = runner_harness::file_text(EXAMPLES_DIR "/scan.cfg");
    for (const auto& change : changes) {
        // Replacements are made in the given order on the same text, so a later search sees the
        // earlier changes. Only the first occurrence is replaced.
        const size_t at = text.find(change.first);
        if (at == std::string::npos) {
            // ADD_FAILURE and not ASSERT, which can't be used in a function that returns a value.
            // The test is marked as failed and the remaining changes are still made.
            ADD_FAILURE() << "scan.cfg has no " << change.first;
            continue;
        }
        text.replace(at, change.first.size(), change.second);
    }
    return text;
}

std::string scanArguments(const std::string& more) {
    // The configuration is the copy in the run directory, while the picture is read in place from
    // the examples. Only the first picture is named; the main test expects all 40 to arrive.
    return "-c scan.cfg -in " + kScan + "/scan0000.jpg " + more;
}

// What the recorded stream holds.
struct Stream {
    // One item can raise several of these counts, as data, visu and pns are looked for separately.
    // `result` stays an empty psv unless `results` is above 0.
    int headers = 0, frames = 0, visu = 0, results = 0, ends = 0;
    bool endLast = false;
    psv result;
};

Stream streamOf(const std::vector<psv>& records) {
    Stream s;
    for (const psv& r : records) {
        const int type = eventTypeOf(r);
        // A comparison adds 1 when it holds and 0 otherwise.
        s.headers += type == 1001;
        s.ends += type == 1003;
        // Members are looked for in items of type 1002 alone, so a header that has one of these
        // names doesn't count as a frame.
        if (type != 1002) continue;
        s.frames += r.isFound("data");
        s.visu += r.isFound("visu");
        if (r.isFound("pns")) {
            ++s.results;
            // The last item with a "pns" wins; tests that read `result` first assert that there
            // was exactly one.
            s.result = r;
        }
    }
    // The empty test comes first because back() on an empty vector is undefined.
    s.endLast = !records.empty() && eventTypeOf(records.back()) == 1003;
    return s;
}

TEST(ReconScan, TheScanBecomesACloudNearTheTrueSurfaces) {
    const scan_truth::Truth truth = scan_truth::readTruth(kScan + "/scan_truth.txt");
    // Checked before the long run: the limits below are meant for a truth with 40 pictures.
    ASSERT_EQ(truth.files.size(), 40u);
    RunDirectory dir("recon_scan");
    dir.write("scan.cfg", scanConfig());
    const RunResult result = dir.run(scanArguments("-export scan.ply -out scan.rec"));
    // A failure shows just the last 3000 characters of the output, where the run ended; the
    // conditional keeps the start position from going below 0 for shorter output.
    ASSERT_EQ(result.status, 0) << result.out.substr(
                                       result.out.size() > 3000 ? result.out.size() - 3000 : 0)
                                << result.err;
    const Stream s = streamOf(dir.records("scan.rec"));
    EXPECT_EQ(s.headers, 1);
    EXPECT_EQ(s.frames, 40);
    EXPECT_GT(s.visu, 10);
    // An ASSERT, because s.result["pns"] is read next.
    ASSERT_EQ(s.results, 1);
    EXPECT_TRUE(s.result.isFound("status"));
    EXPECT_EQ(s.ends, 1);
    EXPECT_TRUE(s.endLast);

    const psv& pns = s.result["pns"];
    const scan_truth::Figures f = scan_truth::figures(truth, pns);
    const float fov = pns["DF_ANGLE"].rFloat();
    // Printed when all limits hold too, so a change in quality within the limits shows in the log.
    std::printf(
        "scan: %zu of 40 cameras, centres rms %.2f %% of the path; %zu points, median %.2f %% "
        "and 90 %% within %.2f %% of the scene size (%.2f); DF_ANGLE %.2f (true %.1f); %d visu "
        "items; status \"%s\"\n",
        f.cameras, 100 * f.centreRms, f.points, 100 * f.pointMedian, 100 * f.point90,
        scan_truth::sceneSize(truth), fov, truth.fovDegrees, s.visu,
        s.result["status"].rString().c_str());
    // At least nine in ten of the 40 cameras have to be placed. The distances are fractions, so
    // 0.03 is 3 % of the path and 0.02 is 2 % of the scene size; the angle may be off by less than
    // 3 degrees.
    EXPECT_GE(f.cameras, 36u);
    EXPECT_LT(f.centreRms, 0.03);
    EXPECT_LT(f.pointMedian, 0.02);
    EXPECT_LT(f.point90, 0.05);
    EXPECT_LT(std::fabs(fov - truth.fovDegrees), 3.0);

    // The cloud as cply wrote it.
    const mesh_readers::AssimpInfo ply = mesh_readers::assimp_info(dir.path("scan.ply"));
    EXPECT_TRUE(ply.loaded) << ply.text;
    // Ties the exported file to the recorded result: both have to hold the same number of points.
    EXPECT_EQ(ply.vertices, static_cast<long>(f.points));

    // examples/mesh.cfg meshes the recording.
    dir.write("mesh.cfg", runner_harness::file_text(EXAMPLES_DIR "/mesh.cfg"));
    // Runs in the same directory, since it reads the scan.rec that the first run wrote there.
    const RunResult meshed = dir.run("-c mesh.cfg -in scan.rec -export mesh.obj");
    // Looked for before the status is asserted, so a build without the pass skips the rest instead
    // of failing. Failures found above still count.
    if (meshed.out.find("the meshing pass is not part of this build") != std::string::npos)
        GTEST_SKIP() << "the meshing pass is not part of this build";
    ASSERT_EQ(meshed.status, 0) << meshed.err;
    const mesh_readers::ObjText obj =
        mesh_readers::parse_obj(runner_harness::file_text(dir.path("mesh.obj")));
    std::vector<Eigen::Vector3d> vertices;
    for (const Point3f& v : obj.positions) vertices.emplace_back(v.x, v.y, v.z);
    // The similarity found for the cloud is used again, so the mesh is measured in the cloud's
    // placement and a shift between the two would show as distance.
    const double median =
        scan_truth::quantile(scan_truth::sceneDistances(truth, f.similarity, vertices), 0.5);
    std::printf("mesh: %zu vertices, %zu triangles, vertices median %.2f %% of the scene size\n",
                obj.positions.size(), obj.faces.size(), 100 * median);
    EXPECT_GT(obj.faces.size(), 100u);
    EXPECT_LT(median, 0.05);
}

TEST(ReconScan, WithTheDebugSwitchTheDebugFilesParseAndTheNvmReprojects) {
    RunDirectory dir("recon_scan_debug");
    // The debug switch is on, and the iterations are set to 3.
    dir.write("scan.cfg", scanConfig({{"int iDebugMode = 0", "int iDebugMode = 1"},
                                      {"int iterations = -1", "int iterations = 3"}}));
    const RunResult result = dir.run(scanArguments("-export scan.ply"));
    ASSERT_EQ(result.status, 0) << result.err;
    for (const char* file : {"bData.ply", "tTest.ply"}) {
        SCOPED_TRACE(file);
        const mesh_readers::AssimpInfo info = mesh_readers::assimp_info(dir.path(file));
        EXPECT_TRUE(info.loaded) << info.text;
        EXPECT_GT(info.vertices, 100);
    }
    const nvm_parser::NvmFile nvm =
        nvm_parser::parseNvm(runner_harness::file_text(dir.path("k47_full.nvm")));
    // Asserted first because the loops below use the camera index of each measurement without
    // checking it.
    ASSERT_TRUE(nvm.wellFormed);
    EXPECT_EQ(nvm.header, "NVM_V3_R9T");
    // Each measurement against its point through its camera: u = f x / z,
    // v = f y / z of the camera point (the cameras look along -z).
    std::vector<double> errors;
    for (const nvm_parser::NvmPoint& p : nvm.points)
        for (const nvm_parser::NvmMeasurement& m : p.measurements) {
            const nvm_parser::NvmCamera& c = nvm.cameras[m.camera];
            double q[3];
            // q = R p + t, with the rotation stored row by row: row 1 uses elements 3, 4 and 5.
            for (int r = 0; r < 3; ++r)
                q[r] = c.rotation[3 * r] * p.xyz[0] + c.rotation[3 * r + 1] * p.xyz[1] +
                       c.rotation[3 * r + 2] * p.xyz[2] + c.translation[r];
            // A visible point has a negative z here, which turns the signs round: a focal of 500
            // and q = (0.2, 0, -2) give u = -50. hypot makes the two differences one distance in
            // pixels.
            errors.push_back(std::hypot(c.focal * q[0] / q[2] - m.u, c.focal * q[1] / q[2] - m.v));
        }
    ASSERT_FALSE(errors.empty());
    const double median = scan_truth::quantile(errors, 0.5);
    // The refined sparse points against the truth, as the cloud is measured.
    std::vector<scan_truth::Camera> cameras;
    for (const nvm_parser::NvmCamera& c : nvm.cameras) {
        scan_truth::Camera camera;
        camera.file = c.name;
        // Sets the bottom row to 0 0 0 1; the loop fills in only the top three rows with the
        // rotation and the translation.
        camera.matrix.setIdentity();
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k) camera.matrix(r, k) = c.rotation[3 * r + k];
            camera.matrix(r, 3) = c.translation[r];
        }
        cameras.push_back(camera);
    }
    std::vector<Eigen::Vector3d> points;
    for (const nvm_parser::NvmPoint& p : nvm.points)
        points.emplace_back(p.xyz[0], p.xyz[1], p.xyz[2]);
    const scan_truth::Figures f =
        scan_truth::figures(scan_truth::readTruth(kScan + "/scan_truth.txt"), cameras, points);
    std::printf(
        "k47_full.nvm: %zu cameras, %zu points, reprojection median %.3f px; centres rms %.2f %% "
        "of the path, points median %.2f %%, 90 %% within %.2f %% of the scene size\n",
        nvm.cameras.size(), nvm.points.size(), median, 100 * f.centreRms, 100 * f.pointMedian,
        100 * f.point90);
    // Only the reprojection error has a limit in this test. The distances to the truth are printed
    // but not checked.
    EXPECT_LT(median, 2.0);
}

TEST(ReconScan, AnUnreadablePictureIsNamedAndTheRunFailsWithItsCloud) {
    // The tracks of a copy of the scan are recorded; then pictures go and the
    // recording is reconstructed.
    RunDirectory dir("recon_scan_unreadable");
    // This text has to stand in scan.cfg exactly as here. It is the part cut down for the first
    // run and also the end of the part replaced for the second.
    const std::string steps = "{ cneig } { init } { cpointrecon } { cply }";
    // Pictures are deleted further down, so the test works on a copy and leaves the examples
    // whole.
    std::filesystem::create_directories(dir.path("pictures"));
    for (const auto& entry : std::filesystem::directory_iterator(kScan))
        std::filesystem::copy_file(entry.path(),
                                   dir.path("pictures/" + entry.path().filename().string()),
                                   std::filesystem::copy_options::overwrite_existing);
    dir.write("tracks.cfg", scanConfig({{steps, "{ cneig }"}}));
    ASSERT_EQ(
        dir.run("-c tracks.cfg -in pictures/scan0000.jpg -export none.ply -out tracks.rec").status,
        0);
    std::vector<std::string> gone;
    // Pictures 10 to 29 go, twenty out of the middle of the 40, so the tracks still refer to
    // pictures that no longer exist.
    for (int k = 10; k < 30; ++k) {
        char name[32];
        // The name is kept relative, in the form the first run was given with -in, because it is
        // compared with the names printed by the second run. Its 21 characters and the final zero
        // fit in the 32.
        std::snprintf(name, sizeof name, "pictures/scan%04d.jpg", k);
        gone.push_back(name);
        std::filesystem::remove(dir.path(name));
    }
    // `read` takes the place of the steps from cjread to cneig, so the recorded tracks are used
    // and no step ahead of the reconstruction opens the missing pictures.
    dir.write("recon.cfg", scanConfig({{"{ cjread } { cyuv } { ccorner5 } { c2rege5 } " + steps,
                                        "{ read } { init } { cpointrecon } { cply }"},
                                       {"int iterations = -1", "int iterations = 2"}}));
    const RunResult result = dir.run("-c recon.cfg -in tracks.rec -export scan.ply -out scan.rec");
    // The run ends with 1, but the checks below still want the result, the end item and the
    // exported file.
    EXPECT_EQ(result.status, 1) << result.err;
    int named = 0;
    for (size_t at = result.out.find("cpointrecon: picture "); at != std::string::npos;
         at = result.out.find("cpointrecon: picture ", at + 1)) {
        const std::string line = result.out.substr(at, result.out.find('\n', at) - at);
        // "cpointrecon: picture " is 21 characters long, so the name starts there and ends at the
        // next space. This works for names without spaces, as these are.
        const std::string name = line.substr(21, line.find(' ', 21) - 21);
        EXPECT_NE(std::find(gone.begin(), gone.end(), name), gone.end()) << line;
        EXPECT_NE(line.find("cannot be read"), std::string::npos) << line;
        ++named;
    }
    // At least one missing picture has to be named; not all twenty need to be, as this check is
    // only a lower bound.
    EXPECT_GT(named, 0) << result.out.substr(result.out.size() > 3000 ? result.out.size() - 3000
                                                                      : 0);
    const Stream s = streamOf(dir.records("scan.rec"));
    EXPECT_EQ(s.results, 1) << "the cloud still goes on";
    EXPECT_TRUE(s.endLast);
    EXPECT_TRUE(dir.exists("scan.ply"));
}

TEST(ReconScan, ABadKeyOfTheRunIsRefusedBeforeTheReconstruction) {
    struct Case {
        const char* name;
        std::pair<std::string, std::string> change;
        const char* text;
    };
    // An empty replacement takes the key out altogether, while the second case keeps the key and
    // gives it a bad value. With a step of 0 the sweep would never get from 30 to 70.
    const Case cases[] = {
        {"no iterations", {"int iterations = -1", ""}, "cpointrecon: [iterations] not found err"},
        {"angleInc 0",
         {"int angleInc = 5", "int angleInc = 0"},
         "cpointrecon: [recon.initSeg.angleInc] is 0: the angle sweep from 30 to 70 needs a step "
         "above 0 err"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunDirectory dir("recon_scan_refused");
        dir.write("scan.cfg", scanConfig({c.change}));
        const RunResult result = dir.run(scanArguments("-export scan.ply -out scan.rec"));
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_NE(result.out.find(c.text), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("initAngle time"), std::string::npos) << "before the sweep";
        // The refusal still leaves a readable recording: no result in it, and the end item last.
        const Stream s = streamOf(dir.records("scan.rec"));
        EXPECT_EQ(s.results, 0);
        EXPECT_TRUE(s.endLast);
    }
}

}  // namespace
