// The GPU layer on Mesa's llvmpipe with a 640 x 480 RGBA8 rectangle texture
// (code 18): upload (glTexSubImage2D) and read-back (glGetTexImage) next to a
// memcpy of the same 1,228,800 bytes, and one pass of the copy program through
// the layer (GpuContext, gpuProgram, TextureArray) next to the same GL calls
// made directly. Every GL case ends with glFinish. llvmpipe renders on the
// calling thread unless LP_NUM_THREADS is set (then on that many threads of
// its own, with far noisier timings). The summary prints the medians of wall
// time in microseconds and the ratio ours / reference.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <utility>
#include <vector>

#include "GpuContext.h"
#include "Texture.h"
#include "TextureArray.h"
#include "gl_resolver.h"
#include "gpuProgram.h"
#include "gpu_copy_pass.h"
#include "handles.h"
#include "pair_summary.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kRectangleRgba8 = 18;
constexpr size_t kBytes = size_t{kWidth} * kHeight * 4;
// Real-time runs carry "/real_time" in their names.
constexpr const char* kOurs = "/ours";
constexpr const char* kReference = "/reference";

// The benchmark thread's context and one ping-pong pair of the frame size.
struct GpuBench {
    GpuBench() {
        setenv("WINX", "1", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        set_handles(init_handles());
        context = createGPU();
        array = std::make_unique<TextureArray>(kWidth, kHeight, 1, kRectangleRgba8);
        for (size_t i = 0; i < kBytes; ++i) pixels[i] = static_cast<uint8_t>(i * 31 + i / 4);
        upload_texture(*array->textures[0], GL_UNSIGNED_BYTE, pixels.data());
    }
    GpuContext* context = nullptr;
    std::unique_ptr<TextureArray> array;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(kBytes);
    std::vector<uint8_t> back = std::vector<uint8_t>(kBytes);
};

GpuBench& bench() {
    static GpuBench made;
    return made;
}

// Microseconds of wall time per iteration (llvmpipe renders on threads of its
// own), and bytes per second for the copies.
void set_figures(benchmark::State& state) {
    state.counters["us"] = benchmark::Counter(
        1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
void set_bytes(benchmark::State& state) {
    set_figures(state);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void upload_layer(benchmark::State& state) {
    GpuBench& b = bench();
    for (auto _ : state) {
        upload_texture(*b.array->textures[0], GL_UNSIGNED_BYTE, b.pixels.data());
        glFinish();
    }
    set_bytes(state);
}

void readback_layer(benchmark::State& state) {
    GpuBench& b = bench();
    for (auto _ : state) {
        read_texture(*b.array, GL_UNSIGNED_BYTE, b.back.data());
        benchmark::DoNotOptimize(b.back.data());
    }
    set_bytes(state);
}

void copy_memcpy(benchmark::State& state) {
    GpuBench& b = bench();
    for (auto _ : state) {
        std::memcpy(b.back.data(), b.pixels.data(), kBytes);
        benchmark::DoNotOptimize(b.back.data());
        benchmark::ClobberMemory();
    }
    set_bytes(state);
}

void pass_layer(benchmark::State& state) {
    GpuBench& b = bench();
    for (auto _ : state) {
        copy_pass(*b.context, *b.array, 1.0f);
        glFinish();
    }
    set_figures(state);
}

// The pass of copy_pass as direct GL calls, on the same program and textures.
struct RawGl {
    RawGl() {
        use = reinterpret_cast<PFNGLUSEPROGRAMPROC>(gpu::platformProcAddress("glUseProgram"));
        bindFramebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFEREXTPROC>(
            gpu::platformProcAddress("glBindFramebufferEXT"));
        attach = reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DEXTPROC>(
            gpu::platformProcAddress("glFramebufferTexture2DEXT"));
        activeTexture =
            reinterpret_cast<PFNGLACTIVETEXTUREPROC>(gpu::platformProcAddress("glActiveTexture"));
        location = reinterpret_cast<PFNGLGETUNIFORMLOCATIONPROC>(
            gpu::platformProcAddress("glGetUniformLocation"));
        uniform1i = reinterpret_cast<PFNGLUNIFORM1IPROC>(gpu::platformProcAddress("glUniform1i"));
        uniform1f = reinterpret_cast<PFNGLUNIFORM1FPROC>(gpu::platformProcAddress("glUniform1f"));
    }
    PFNGLUSEPROGRAMPROC use;
    PFNGLBINDFRAMEBUFFEREXTPROC bindFramebuffer;
    PFNGLFRAMEBUFFERTEXTURE2DEXTPROC attach;
    PFNGLACTIVETEXTUREPROC activeTexture;
    PFNGLGETUNIFORMLOCATIONPROC location;
    PFNGLUNIFORM1IPROC uniform1i;
    PFNGLUNIFORM1FPROC uniform1f;
};

void pass_raw_gl(benchmark::State& state) {
    GpuBench& b = bench();
    b.context->unbindFramebuffer();
    static RawGl gl;
    GLuint program = b.array->copyProgram->programObject;
    for (auto _ : state) {
        Texture& source = *b.array->textures[0];
        Texture& target = *b.array->spare;
        gl.use(program);
        glViewport(0, 0, target.width, target.height);
        gl.activeTexture(GL_TEXTURE15);
        glEnable(target.target);
        glBindTexture(target.target, 0);
        gl.bindFramebuffer(GL_FRAMEBUFFER_EXT, b.context->fbo);
        gl.attach(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, target.target, target.glName(), 0);
        gl.activeTexture(GL_TEXTURE0);
        glEnable(source.target);
        glBindTexture(source.target, source.glName());
        gl.uniform1i(gl.location(program, "Image"), 0);
        gl.uniform1f(gl.location(program, "Scale"), 1.0f);
        draw_full_quad();
        std::swap(b.array->spare, b.array->textures[0]);
        glFinish();
    }
    gl.bindFramebuffer(GL_FRAMEBUFFER_EXT, 0);
    set_figures(state);
}

void register_pairs() {
    auto add = [](const char* name, void (*run)(benchmark::State&)) {
        benchmark::RegisterBenchmark(name, run)->Unit(benchmark::kMicrosecond)->UseRealTime();
    };
    add("upload_vs_memcpy/reference", copy_memcpy);
    add("upload_vs_memcpy/ours", upload_layer);
    add("readback_vs_memcpy/reference", copy_memcpy);
    add("readback_vs_memcpy/ours", readback_layer);
    add("pass_vs_raw_gl/reference", pass_raw_gl);
    add("pass_vs_raw_gl/ours", pass_layer);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    setenv("LP_NUM_THREADS", "0", 0);
    std::cout << "LP_NUM_THREADS=" << std::getenv("LP_NUM_THREADS") << "\n";
    bench();
    std::cout << reinterpret_cast<const char*>(glGetString(GL_RENDERER)) << "\n" << std::flush;
    register_pairs();
    return run_with_pair_summary(
        {kOurs, kReference, "640 x 480 RGBA8, us", "layer", "reference", 24, 1, 2,
         "reference: memcpy of 1,228,800 bytes (upload, readback); the same GL calls "
         "made directly (pass)\n"},
        PairSummaryReporter::counter("us"));
}
