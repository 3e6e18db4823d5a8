// The GPU passes of the reconstruction on llvmpipe, beside single-threaded
// OpenCV and direct GL references in the same run:
//   sweep/<W>x<H>      the depth sweep of one slice (N = 100, 5 selected
//                      cameras) beside an OpenCV plane sweep (warpPerspective
//                      of each edge image per candidate plane, nearest):
//                      candidate scores per second;
//   depth_cpu/<W>x<H>  the pass's CPU part (read-back, best candidates, the
//                      smoothing and the back-projection), milliseconds;
//   smoothing/<W>x<H>  the depth smoothing beside cv::bilateralFilter
//                      (d = 2 w + 1) on the same float depth map;
//   preparation        a 1280 x 960 JPEG to 640 x 480 edges beside
//                      cv::imdecode + cv::pyrDown + cv::blur + cv::Canny;
//   colouring          one camera of the mesh colouring of a 200k-triangle
//                      mesh beside the same upload, draw and read-back in raw
//                      GL.
// llvmpipe runs at its default thread count unless LP_NUM_THREADS is set;
// the value is printed. The summary prints ours, the reference and ours /
// reference (for the rates: the reference's rate over ours, so that below 1
// is faster in every row).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "GpuContext.h"
#include "Texture.h"
#include "TextureArray.h"
#include "coarse_surface.h"
#include "colour_sums.h"
#include "depth_maps.h"
#include "depth_smoothing.h"
#include "depth_sweep.h"
#include "edge_buffers.h"
#include "fill_passes.h"
#include "gl_api.h"
#include "gpuProgram.h"
#include "handles.h"
#include "image_preparation.h"
#include "image_store.h"
#include "lens_model.h"
#include "matrix_algebra.h"
#include "mesh_colouring.h"
#include "pair_summary.h"
#include "pose_matrices.h"
#include "projection_matrix.h"
#include "quiet_stdout.h"
#include "reconData.h"
#include "recon_context.h"
#include "recon_scene_mesh.h"
#include "scene_recon.h"
#include "scene_tracks.h"
#include "slice_projection.h"

namespace {

// The cases share one GL context and one scene slice, both held by bench(). Asking for another
// width tears the slice down and builds a new one, which also replaces the process-wide
// cloudResults, pointRef and parameters. Sweep cases time the drawing; the depth and smoothing
// cases run such a sweep untimed and measure what is done with its sums. Each case leaves a
// counter, and figure picks the one that the summary divides. main has to create the context
// before it asks GL for the renderer's name.
constexpr int kCameras = 5;
constexpr int kBudgetMB = 512;

std::string scratch() {
    // An unset variable falls back to /tmp, while one that is set but empty is returned as it is.
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr ? dir : "/tmp";
}

// One slice of the scene at W x H: pictures, the state, the coarse surface,
// the edge images and the matrices of the sweep.
struct SliceBench {
    SliceBench(int W, int H) : W(W), H(H) {
        params = scene::reconParamsBlock();
        // The parameters are changed before setReconParams installs them, and the slice is built
        // from them afterwards.
        params["recon"]["projection"]["depthFact"].rFloat() = 1.0f;
        params["recon"]["projection"]["noiseThresh"].rFloat() = 0.9f;
        params["recon"]["projection"]["deprFact"].rFloat() = 1.4f;
        setReconParams(params);
        // Both globals are owned by this object: its destructor deletes them and sets them to
        // null. Two SliceBench objects must therefore not be alive at once.
        cloudResults = new pointCloudResult(W, H);
        pointRef = new reconData();
        world.reset(new scene::SyntheticScene(scene::SyntheticScene::groundBoxAndWall(3)));
        // The width is part of the file name, so the pictures of the 320 and 640 slices do not
        // overwrite each other.
        pictures = scene::writeScenePictures(*world, W, H, 40.0, scene::arcPoses(kCameras),
                                             scratch(), "bench_recon_gpu_" + std::to_string(W));
        describePictures(*cloudResults, pictures);
        slice = scene::pictureSlice(pictures);
        QuietStdout quiet;
        store.reset(new imageStore(kCameras, W, H));
        store->names = pictures.files;
        store->setPreparation(readImagePreparation());
        // Index 2 of the five cameras. The coarse surface, O2Text and the centre passed to the
        // sweep all come from this camera.
        const camRecord& middle = slice.cid[kCameras / 2];
        K = sliceIntrinsics(slice, slice.cid[0]);
        triangles = coarseTriangles(scene::surfaceSamples(*world, pictures, kCameras / 2, 16),
                                    multiply(rotationToPose(K), middle.pose), middle.centre, 1);
        // The far distance is measured from the camera: its own distance from the origin plus 148.
        // A centre 3 away from the origin would give 151.
        const double far =
            std::sqrt(middle.centre.x * middle.centre.x + middle.centre.y * middle.centre.y +
                      middle.centre.z * middle.centre.z) +
            148.0;
        O2Text = asFloatMatrix(
            multiply(projectionMatrix(*cloudResults, static_cast<float>(far)), middle.pose));
        candidates = depthCandidates(kBudgetMB, W, H, 1.0f);
        // edges and models are filled in the order of slice.cid, and sweepAll depends on index k
        // meaning the same camera in both.
        for (const camRecord& camera : slice.cid) {
            edges.emplace_back();
            fillEdgeBuffer(*store, camera, W, H, edges.back());
            models.push_back(cameraModelMatrix(K, camera.pose));
        }
    }
    ~SliceBench() {
        // The store goes first, while the globals are still set. The pointers are then nulled and
        // the parameters replaced by an empty psv, so nothing of this slice stays behind for the
        // next one.
        store.reset();
        delete pointRef;
        pointRef = nullptr;
        delete cloudResults;
        cloudResults = nullptr;
        setReconParams(psv());
    }

    int W, H;
    psv params;
    std::unique_ptr<scene::SyntheticScene> world;
    scene::ScenePictures pictures;
    sliceData slice;
    std::unique_ptr<imageStore> store;
    Matrix<double> K;
    std::vector<Point3f> triangles;
    Matrix<float> O2Text;
    DepthCandidates candidates;
    // One single-channel image of W x H floats per camera, row by row; sweepOpenCv wraps the same
    // memory as its source images.
    std::vector<std::vector<float>> edges;
    std::vector<Matrix<float>> models;

    // Every camera of the slice into the sweep.
    void sweepAll(DepthSweep& sweep) const {
        // The view stays that of the middle camera for all five calls: triangles, O2Text and
        // centre are the same, and just the edge image and the model matrix change with k.
        const camRecord& middle = slice.cid[kCameras / 2];
        for (int k = 0; k < kCameras; ++k)
            sweep.addCamera(edges[k], models[k], candidates, triangles, O2Text, middle.centre,
                            *cloudResults);
    }
};

struct GpuBench {
    GpuBench() {
        // The environment must be set before createGPU, since the GL library reads it when it
        // starts. WINX is overwritten, whereas a LIBGL_ALWAYS_SOFTWARE already set by the user is
        // kept.
        setenv("WINX", "1", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        set_handles(init_handles());
        QuietStdout quiet;
        context = createGPU();
    }
    GpuContext* context = nullptr;
    ProjectionGpu gpu;
    // One slice at a time: it owns the process-wide state of the core.
    std::unique_ptr<SliceBench> current;

    SliceBench& slice(int W) {
        if (!current || current->W != W) {
            // The old slice must be gone before the new one is constructed. With a single
            // reset(new ...) the new constructor would set the globals first and the old
            // destructor would then delete them. References to the old slice become invalid here.
            current.reset();
            // The height is three quarters of the width: 320 gives 240 and 640 gives 480.
            current.reset(new SliceBench(W, W * 3 / 4));
        }
        return *current;
    }
};

GpuBench& bench() {
    // Built on the first call and kept until the process ends, so the context and the programs in
    // gpu are shared by the cases.
    static GpuBench made;
    return made;
}

void millisecondsCounter(benchmark::State& state) {
    // The library multiplies the value by the iterations, divides by the seconds and then inverts.
    // Ten iterations in 0.5 s give 0.001 x 10 / 0.5 = 0.02, inverted 50 ms per iteration.
    state.counters["ms"] = benchmark::Counter(
        1e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Million candidate scores per second, and the same as its inverse (seconds
// per million) for the summary's ratio.
void scoreCounters(benchmark::State& state, double scoresPerIteration) {
    state.counters["Mscores/s"] = benchmark::Counter(scoresPerIteration * 1e-6,
                                                     benchmark::Counter::kIsIterationInvariantRate);
    // The factor 1e-12 makes the inverse come out in microseconds per million scores. With 2e9
    // scores per iteration of one second the rate above is 2000 and this counter is 500.
    state.counters["us/Mscore"] = benchmark::Counter(
        scoresPerIteration * 1e-12,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

int coveredPixels(const DepthMaps& maps) {
    int covered = 0;
    // A depth above zero marks a covered pixel; the comparison adds 1 or 0.
    for (int i = 0; i < maps.D.getSize(); ++i) covered += maps.D.data[i] > 0.0f;
    return covered;
}

void sweepOurs(benchmark::State& state, int width) {
    GpuBench& b = bench();
    SliceBench& s = b.slice(width);
    int covered = 0;
    for (auto _ : state) {
        QuietStdout quiet;
        // Constructing the sweep is part of the measured time, as it happens once per slice and
        // not once per camera.
        DepthSweep sweep(b.gpu, s.W, s.H, s.candidates.T);
        s.sweepAll(sweep);
        // GL calls may return before the drawing is done. Without this wait the clock would stop
        // too early and the rest would fall into the untimed read-back.
        glFinish();
        state.PauseTiming();
        DepthMaps maps(s.W, s.H);
        sweep.readSums(s.candidates, maps);
        covered = coveredPixels(maps);
        state.ResumeTiming();
    }
    // Scores are counted for covered pixels alone, because the sweep draws the coarse surface and
    // not the whole image. The count comes from the last iteration.
    scoreCounters(state, static_cast<double>(covered) * (s.candidates.N - 1) * kCameras);
    state.counters["covered"] = covered;
}

// The plane sweep with OpenCV on one thread: for every candidate depth the
// plane at that depth in front of the middle camera maps its pixels into
// each camera's edge image (H = K (R + t n^T / d) K^-1); the warped images
// are summed and the best candidate kept per pixel.
void sweepOpenCv(benchmark::State& state, int width) {
    GpuBench& b = bench();
    SliceBench& s = b.slice(width);
    cv::setNumThreads(1);
    const camRecord& middle = s.slice.cid[kCameras / 2];
    cv::Matx33d K, Kinv;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) K(r, c) = s.K.at(r, c);
    Kinv = K.inv();
    // Splits a camera's pose into its rotation and translation, so that x_camera = R x_world + t.
    auto pose = [](const camRecord& c, cv::Matx33d& R, cv::Vec3d& t) {
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k) R(r, k) = c.pose.at(r, k);
            t[r] = c.pose.at(r, 3);
        }
    };
    cv::Matx33d Rm;
    cv::Vec3d tm;
    pose(middle, Rm, tm);
    // The mean depth of the coarse surface along the middle camera's axis.
    const double depth = 2.9;
    std::vector<cv::Mat> sources;
    // These are headers over the slice's edge images, without a copy; the slice has to stay alive
    // while they are used.
    for (const std::vector<float>& e : s.edges)
        sources.emplace_back(s.H, s.W, CV_32F, const_cast<float*>(e.data()));
    cv::Mat sum(s.H, s.W, CV_32F), warped(s.H, s.W, CV_32F), best(s.H, s.W, CV_32F),
        bestIndex(s.H, s.W, CV_32F);
    const int N = s.candidates.N;
    for (auto _ : state) {
        // Starting from zero means that a pixel whose sums are all zero keeps index 0.
        best.setTo(0.0f);
        bestIndex.setTo(0.0f);
        for (int j = 0; j < N - 1; ++j) {
            const double d = depth + s.candidates.offset(j);
            sum.setTo(0.0f);
            for (int k = 0; k < kCameras; ++k) {
                cv::Matx33d Rk;
                cv::Vec3d tk;
                pose(s.slice.cid[k], Rk, tk);
                // R and t lead from the middle camera's coordinates to those of camera k. For the
                // middle camera itself R is the identity and t is zero, so H is the identity at
                // every depth.
                const cv::Matx33d R = Rk * Rm.t();
                const cv::Vec3d t = tk - R * tm;
                // The plane -z = d of the middle camera: n = (0, 0, -1).
                const cv::Matx33d H =
                    K * (R - cv::Matx33d(0, 0, t[0], 0, 0, t[1], 0, 0, t[2]) * (1.0 / d)) * Kinv;
                // H maps pixels of the middle camera to pixels of camera k, which is the direction
                // WARP_INVERSE_MAP expects; without the flag OpenCV would invert it. Pixels that
                // land outside the source become 0 and add nothing to the sum.
                cv::warpPerspective(sources[k], warped, H, sum.size(),
                                    cv::INTER_NEAREST | cv::WARP_INVERSE_MAP);
                sum += warped;
            }
            // The mask is computed before best changes, so both copies below use the same
            // decision. The strict comparison keeps the earlier candidate on a tie.
            const cv::Mat better = sum > best;
            sum.copyTo(best, better);
            bestIndex.setTo(static_cast<float>(j), better);
        }
        benchmark::DoNotOptimize(bestIndex.data);
    }
    // Here every pixel is scored. At 320 x 240 with N = 100 that is 76800 x 99 x 5 = 38016000
    // scores per iteration.
    scoreCounters(state, static_cast<double>(s.W) * s.H * (N - 1) * kCameras);
}

// The sums of one sweep, kept for the CPU cases.
DepthMaps sweptMaps(GpuBench& b, SliceBench& s) {
    QuietStdout quiet;
    DepthSweep sweep(b.gpu, s.W, s.H, s.candidates.T);
    s.sweepAll(sweep);
    DepthMaps maps(s.W, s.H);
    // The sums are read while the sweep still exists; the maps returned then stand on their own.
    sweep.readSums(s.candidates, maps);
    return maps;
}

void depthCpuPart(benchmark::State& state, int width) {
    GpuBench& b = bench();
    SliceBench& s = b.slice(width);
    const camRecord& middle = s.slice.cid[kCameras / 2];
    const DepthKeys keys = readDepthKeys();
    QuietStdout quiet;
    size_t points = 0;
    for (auto _ : state) {
        // The sweep itself is timed apart (sweep_*).
        state.PauseTiming();
        std::unique_ptr<DepthSweep> sweep(new DepthSweep(b.gpu, s.W, s.H, s.candidates.T));
        s.sweepAll(*sweep);
        // Pending drawing must finish while the clock is stopped, or readSums would wait for it
        // and the GPU's work would be charged to the CPU part.
        glFinish();
        state.ResumeTiming();
        DepthMaps maps(s.W, s.H);
        sweep->readSums(s.candidates, maps);
        // The maps are updated in place, so this has to follow readSums and come before
        // smoothDepths. With a noiseThresh of 0.9 the threshold is 2.01. smoothingInput uses the
        // same expression.
        depthFromCandidates(s.candidates, std::sqrt(5.0f) * keys.noiseThresh, maps);
        const std::vector<SmoothedPixel> pixels = smoothDepths(maps, keys, s.candidates.delta);
        std::vector<Point3d> out, colours;
        // The smoothed pixels are turned into points as seen from the middle camera, whose view
        // the sweep was drawn in. The store is lent, not handed over.
        backProject(pixels, middle, s.store.get(), out, colours);
        points = out.size();
    }
    millisecondsCounter(state);
    state.counters["points"] = static_cast<double>(points);
}

// The smoothing's input: depths where the sweep found a good candidate.
DepthMaps smoothingInput(GpuBench& b, SliceBench& s, const DepthKeys& keys) {
    DepthMaps maps = sweptMaps(b, s);
    depthFromCandidates(s.candidates, std::sqrt(5.0f) * keys.noiseThresh, maps);
    // Pixels with a depth but an S of zero or below get 0.5, so no pixel with a depth is left
    // without a positive S. Both smoothing cases use these adjusted maps.
    for (int i = 0; i < maps.D.getSize(); ++i)
        if (maps.D.data[i] > 0.0f && maps.S.data[i] <= 0.0f) maps.S.data[i] = 0.5f;
    return maps;
}

void smoothingOurs(benchmark::State& state, int width) {
    GpuBench& b = bench();
    SliceBench& s = b.slice(width);
    const DepthKeys keys = readDepthKeys();
    // The input is made once before the loop and is const, so repeated smoothing always starts
    // from the same depths.
    const DepthMaps maps = smoothingInput(b, s, keys);
    for (auto _ : state) {
        std::vector<SmoothedPixel> pixels = smoothDepths(maps, keys, s.candidates.delta);
        benchmark::DoNotOptimize(pixels.data());
    }
    millisecondsCounter(state);
}

void smoothingOpenCv(benchmark::State& state, int width) {
    GpuBench& b = bench();
    SliceBench& s = b.slice(width);
    cv::setNumThreads(1);
    const DepthKeys keys = readDepthKeys();
    const DepthMaps maps = smoothingInput(b, s, keys);
    // The header shares J's memory, so maps must outlive it. The filter writes to a separate image
    // because bilateralFilter does not work in place.
    const cv::Mat depth(s.H, s.W, CV_32F, const_cast<float*>(maps.J.data));
    cv::Mat out;
    for (auto _ : state) {
        // The diameter covers deprWidth pixels on either side of the centre: a width of 3 gives 7.
        // The range sigma is seven candidate steps and the spatial sigma is the width itself.
        cv::bilateralFilter(depth, out, 2 * keys.deprWidth + 1, 7.0 * s.candidates.delta,
                            keys.deprWidth);
        benchmark::DoNotOptimize(out.data);
    }
    millisecondsCounter(state);
}

// A 1280 x 960 picture of the scene for the preparation cases.
const std::string& largePicture() {
    // The picture is rendered and written on the first call alone, so both preparation cases read
    // the same file and its making is not timed.
    static std::string file = [] {
        const scene::SyntheticScene world = scene::SyntheticScene::groundBoxAndWall(3);
        scene::PictureOptions options;
        options.scale = 2;
        options.render.supersample = 2;
        return scene::writeScenePictures(world, 640, 480, 40.0, scene::arcPoses(1), scratch(),
                                         "bench_recon_gpu_large", options)
            .files[0];
    }();
    return file;
}

void preparationOurs(benchmark::State& state) {
    ImagePreparation how;
    // One low-pass pass, thresholds 20 and 60 and order 3 correspond to the blur and Canny
    // arguments in preparationOpenCv. Change them together, or the two cases stop doing comparable
    // work.
    how.lowPassCount = 1;
    how.edgeLow = 20.0f;
    how.edgeHigh = 60.0f;
    how.edgeOrder = 3;
    const std::string& file = largePicture();
    for (auto _ : state) {
        // A new record per iteration, so its allocation is timed, just as the OpenCV case
        // allocates its intermediate images in the loop.
        PreparedImage record(640, 480);
        QuietStdout quiet;
        prepareImage(record, file.c_str(), how);
        benchmark::DoNotOptimize(record.edges.data);
    }
    millisecondsCounter(state);
}

void preparationOpenCv(benchmark::State& state) {
    cv::setNumThreads(1);
    const std::string& file = largePicture();
    cv::Mat edges;
    for (auto _ : state) {
        // The file is read inside the loop because prepareImage also starts from the path.
        std::ifstream in(file, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::vector<uchar> bytes((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
        const cv::Mat colour = cv::imdecode(bytes, cv::IMREAD_COLOR);
        cv::Mat half, grey;
        // pyrDown smooths and halves all three channels, 1280 x 960 to 640 x 480, before the
        // conversion to grey.
        cv::pyrDown(colour, half);
        cv::cvtColor(half, grey, cv::COLOR_BGR2GRAY);
        cv::blur(grey, grey, cv::Size(3, 3));
        cv::Canny(grey, edges, 20, 60, 3);
        benchmark::DoNotOptimize(edges.data);
    }
    millisecondsCounter(state);
}

// The mesh colouring's case: 200k triangles of the scene, 8 cameras naming
// one picture, timed per camera.
struct ColouringBench {
    ColouringBench() : slice(bench().slice(320)) {
        mesh = recon_test::sceneMesh(*slice.world, 0.0225, {0, -2.2, 1.6});
        // The cameras are written into the global model that belongs to the slice held by
        // reference, so this object is usable only as long as that slice is the current one.
        pointCloudResult& model = *cloudResults;
        model.matrices.assign(1, {});
        model.matind.assign(1, {});
        // Eight entries from five cameras: k = 5, 6 and 7 take cameras 0, 1 and 2 again. matrices
        // and matind are filled in step.
        for (int k = 0; k < kCamerasTimed; ++k) {
            model.matrices[0].push_back(slice.slice.cid[k % kCameras].pose);
            model.matind[0].push_back(k % kCameras);
        }
    }
    static constexpr int kCamerasTimed = 8;
    SliceBench& slice;
    recon_test::SceneMesh mesh;
};

ColouringBench& colouring() {
    static ColouringBench made;
    return made;
}

void colouringOurs(benchmark::State& state) {
    GpuBench& b = bench();
    ColouringBench& c = colouring();
    for (auto _ : state) {
        QuietStdout quiet;
        // One call draws all the cameras entered in the model, which is why the counter below
        // divides by their number.
        TriangleColourSums sums = drawColourSums(b.gpu, c.mesh.vertices, c.mesh.triangles,
                                                 *cloudResults, *c.slice.store, pointRef->blocks);
        benchmark::DoNotOptimize(sums.counts.data());
    }
    // The camera count in the numerator turns time per iteration into time per camera: an
    // iteration of 80 ms with eight cameras gives 10 ms.
    state.counters["ms"] = benchmark::Counter(
        1e-3 * ColouringBench::kCamerasTimed,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["triangles"] = static_cast<double>(c.mesh.triangles.size());
}

// The same work as direct GL calls: one picture upload, clear, the mesh in
// immediate mode with the colour program and the depth test, one read-back
// per camera.
void colouringRawGl(benchmark::State& state) {
    GpuBench& b = bench();
    ColouringBench& c = colouring();
    const pointCloudResult& model = *cloudResults;
    const int W = model.W, H = model.H;
    {
        QuietStdout quiet;
        // colourProgram is dereferenced further down, so the programs must have been built by
        // then, even when this case is the first to run.
        ensureProjectionPrograms(b.gpu);
    }
    TextureArray target(W, H, 1, 6), picture(W, H, 1, 6);
    // Four floats per pixel, 307200 for 320 x 240. The cast makes the product size_t before it can
    // overflow an int.
    std::vector<float> rgba, drawing(static_cast<size_t>(W) * H * 4);
    {
        QuietStdout quiet;
        fillPictureBuffer(*c.slice.store, 0, W, H, rgba);
    }
    GLuint depth = 0;
    // The depth test needs a depth buffer attached to the framebuffer, and it has to have the same
    // size as the colour texture.
    gpu::glGenRenderbuffersEXT(1, &depth);
    gpu::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, depth);
    gpu::glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, W, H);
    gpu::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, b.context->fbo);
    gpu::glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                                   GL_TEXTURE_RECTANGLE_ARB, target.spare->glName(), 0);
    gpu::glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT,
                                      GL_RENDERBUFFER_EXT, depth);
    glViewport(0, 0, W, H);
    gpuProgram& program = *b.gpu.colourProgram;
    // Uniform calls act on the program in use, so this comes before the matrices, the lens values
    // and the sampler are set.
    gpu::glUseProgramObjectARB(program.programObject);
    // All timed passes draw from the first camera, so the matrices are set once before the loop.
    const Matrix<double>& m = model.matrices[0][0];
    const Matrix<float> O2Text = asFloatMatrix(multiply(projectionMatrix(model, 151.0f), m));
    const Matrix<float> model1 = cameraModelMatrix(intrinsicMatrix(model), m);
    program.setUniformMatrix4("O2Text", O2Text.data, true);
    program.setUniformMatrix4("mCam1model", model1.data, true);
    setLensUniforms(program, model);
    // The value is a texture unit, not a texture name. It has to match GL_TEXTURE2, where the loop
    // binds the picture.
    program.setSampler("image1", 2);
    // The nearest surface wins at each pixel, and triangles facing away are dropped, so the
    // winding of the mesh decides what is drawn.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    // The indexed mesh is unrolled to three positions per triangle before timing, so the loop
    // measures GL calls and not index lookups.
    std::vector<Point3f> positions;
    for (const TriangleIndex& t : c.mesh.triangles) {
        for (int i : {t.i0, t.i1, t.i2}) {
            const Point3d& v = c.mesh.vertices[static_cast<size_t>(i)];
            positions.push_back(Point3f{float(v.x), float(v.y), float(v.z)});
        }
    }
    for (auto _ : state) {
        for (int k = 0; k < ColouringBench::kCamerasTimed; ++k) {
            gpu::glActiveTexture(GL_TEXTURE2);
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, picture.textures[0]->glName());
            // The upload goes into the texture's existing storage and is repeated for each camera,
            // so that its cost is part of the figure.
            glTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, W, H, GL_RGBA, GL_FLOAT,
                            rgba.data());
            // Depth is cleared together with colour so that the surface of the previous pass
            // cannot hide parts of this one.
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glBegin(GL_TRIANGLES);
            for (size_t i = 0; i < positions.size(); ++i) {
                // The integer division gives the three corners the same triangle number: vertices
                // 6, 7 and 8 all carry 2. A float holds these numbers exactly up to 16777216, far
                // above the 200k triangles.
                glTexCoord3f(0.0f, static_cast<float>(i / 3), 0.0f);
                glVertex3f(positions[i].x, positions[i].y, positions[i].z);
            }
            glEnd();
            // The target is bound on unit 0 for reading, which leaves the picture's binding on
            // unit 2 alone.
            gpu::glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, target.spare->glName());
            // The read-back has to wait until the drawing is complete, so this loop needs no
            // glFinish.
            glGetTexImage(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA, GL_FLOAT, drawing.data());
            benchmark::DoNotOptimize(drawing.data());
        }
    }
    // The GL state is shared by all cases, so what was switched on here is switched off again.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    gpu::glUseProgramObjectARB(0);
    // This acts on the framebuffer that is bound, so the depth buffer is detached and deleted
    // before the unbinding.
    gpu::glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT,
                                      GL_RENDERBUFFER_EXT, 0);
    gpu::glDeleteRenderbuffersEXT(1, &depth);
    b.context->unbindFramebuffer();
    state.counters["ms"] = benchmark::Counter(
        1e-3 * ColouringBench::kCamerasTimed,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void registerCases() {
    // Wall time is used because llvmpipe draws in worker threads, whose CPU time the main thread's
    // clock does not show. The rate counters then divide by wall time too.
    auto add = [](const std::string& name, std::function<void(benchmark::State&)> run) {
        benchmark::RegisterBenchmark(name.c_str(), run)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    };
    // Cases are grouped by width, so the costly slice is rebuilt when the width changes and not
    // for each case.
    for (int W : {320, 640}) {
        const std::string size = std::to_string(W) + "x" + std::to_string(W * 3 / 4);
        // Binds a width to a case function so that it fits add. W is captured by value because the
        // benchmark runs long after this loop has ended.
        auto at = [W](void (*run)(benchmark::State&, int)) {
            return [W, run](benchmark::State& state) { run(state, W); };
        };
        add("sweep_" + size + "/reference", at(sweepOpenCv));
        add("sweep_" + size + "/ours", at(sweepOurs));
        add("depth_cpu_" + size + "/ours", at(depthCpuPart));
        add("smoothing_" + size + "/reference", at(smoothingOpenCv));
        add("smoothing_" + size + "/ours", at(smoothingOurs));
    }
    add("preparation/reference", preparationOpenCv);
    add("preparation/ours", preparationOurs);
    // The colouring cases come last: they keep a reference to the slice of width 320, which a
    // later request for another width would destroy.
    add("colouring_per_camera/reference", colouringRawGl);
    add("colouring_per_camera/ours", colouringOurs);
}

// The figure of a run: seconds per million scores for the sweeps (so that
// the ratio reads like the others), else milliseconds.
std::optional<double> figure(const benchmark::BenchmarkReporter::Run& run) {
    // The sweeps set the first counter and the other cases the second. A run with neither yields
    // no figure.
    for (const char* name : {"us/Mscore", "ms"}) {
        const auto found = run.counters.find(name);
        if (found != run.counters.end()) return found->second.value;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::cout << "LP_NUM_THREADS=" << (threads != nullptr ? threads : "(llvmpipe's default)")
              << "\n";
    // Creates the context now; glGetString on the next line needs a current one.
    bench();
    std::cout << reinterpret_cast<const char*>(glGetString(GL_RENDERER)) << "\n" << std::flush;
    registerCases();
    return run_with_pair_summary(
        {"/ours", "/reference", "case (us/Mscore or ms)", "ours", "reference", 30, 2, 2,
         "sweep: microseconds per million candidate scores (covered pixels x 99 x 5 for ours, "
         "every pixel for OpenCV's plane sweep, one thread); smoothing: cv::bilateralFilter; "
         "preparation: imdecode + pyrDown + blur + Canny; colouring: per camera, beside raw GL"},
        figure);
}
