// The viewer on a display (run it under Xvfb:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/glance/bench_glance_display),
// on Mesa's llvmpipe in a 1024 x 768 freeglut window:
// - one rendered frame of a 640 x 480 video image (texture upload, quad,
//   counter and status lines, widget frame) through the viewer's display and
//   widget layer, beside the same GL calls written out here;
// - one frame of a 100,820-triangle mesh drawn in immediate mode by the
//   viewer, beside glDrawArrays of the same triangles;
// - the stream: frames a second that glance shows from run's sender (ccap,
//   640 x 480 YUYV, 300 frames), beside the rate at which the same sender
//   hands its frames to a reader that only reads them.
// Every GL case ends with glFinish (no buffer swap); the summary prints wall
// time in microseconds a frame and the ratio ours / reference.
#include <GL/freeglut.h>
#include <GL/glu.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GLUIPainter.h"
#include "GpuContext.h"
#include "Texture.h"
#include "TextureArray.h"
#include "Trackball.h"
#include "UIContext.h"
#include "USock.h"
#include "cArray.h"
#include "cNameSpace.h"
#include "child_process.h"
#include "handles.h"
#include "pair_summary.h"
#include "psv.h"
#include "synthetic_mesh.h"
#include "viewer_display.h"
#include "viewer_scene.h"

namespace {

// Window and image are both 4:3, so the image quad fills the window in the reference drawing.
constexpr int kWindowWidth = 1024, kWindowHeight = 768;
constexpr int kImageWidth = 640, kImageHeight = 480;
// Used both as count_max in the sender's configuration and as the frame count behind the fps
// counters, so the two cannot drift apart.
constexpr int kStreamFrames = 300;
// The summary pairs benchmarks by these endings, so the names registered in main must end in
// exactly these strings.
constexpr const char* kOurs = "/glance";
constexpr const char* kReference = "/reference";

psv item_of(int type) {
    psv item;
    item.init(Struct);
    item.declare("eventType", type, true);
    return item;
}

// The window, a scene with a video image and a mesh scene, the display.
struct DisplayBench {
    DisplayBench() {
        set_handles(init_handles());
        unsetenv("WINX");
        createGPU();
        // freeglut stops the program if it processes events for a window without a display
        // callback. An empty one is enough, as the benchmarks draw by themselves.
        glutDisplayFunc([] {});
        glutReshapeWindow(kWindowWidth, kWindowHeight);
        // glutReshapeWindow only asks for the new size, which takes effect while events are
        // processed. The loop pumps events until the width matches and gives up after 1000 passes,
        // so a window manager that refuses the size cannot hang the program.
        for (int pass = 0; pass < 1000 && glutGet(GLUT_WINDOW_WIDTH) != kWindowWidth; ++pass)
            glutMainLoopEvent();
        psv header = item_of(1001);
        header.declare("dataX", kImageWidth, true);
        header.declare("dataY", kImageHeight, true);
        header.declare("VideoFormat", 1, true);
        // The same setup goes to the scene and to the display's texture, so both agree on the
        // image format.
        const ImageSetup setup = ViewerScene::readHeader(header, 4096);
        image.applyHeader(setup, 0);
        display.makeImageTexture(setup);
        psv frame = item_of(1002);
        cArray data(Ushort, kImageWidth, kImageHeight, 1);
        uint8_t* bytes = static_cast<uint8_t*>(data.getOffset(0, 0, 0));
        // Two bytes a pixel make 614,400 bytes. The low byte of i * 7 repeats after 256 steps; i =
        // 40 gives 280, stored as 24.
        for (int i = 0; i < 2 * kImageWidth * kImageHeight; ++i)
            bytes[i] = static_cast<uint8_t>(i * 7);
        frame.declare("data", data, true);
        // Applied once during setup, so the image benchmarks redraw a frame that is already in
        // place.
        image.applyData(frame, 100);
        // An icosphere split 71 times along an edge has 20 * 71 * 71 = 100,820 triangles, the
        // count the mesh cases draw.
        mesh.mesh = synthetic_mesh::icosphere(71, 20.0f);
        // Both mesh cases take their view from this trackball, so changing it moves them together.
        trackball.dolly = -100.0f;
        ui.reshape(kWindowWidth, kWindowHeight);
    }
    ViewerScene image;
    ViewerScene mesh;
    ViewerDisplay display;
    Trackball trackball;
    rv::GLUIPainter painter;
    // Holds a pointer to painter, which must therefore be declared first: members are built in
    // this order and destroyed in reverse.
    rv::UIContext ui{&painter};
};

// The window and scenes are made on the first call and shared by the rendering cases. Main makes
// that first call before it asks for the GL renderer, which needs a current context.
DisplayBench& bench() {
    static DisplayBench made;
    return made;
}

void set_figures(benchmark::State& state) {
    // The rate flag turns the value into 1e-6 * iterations / seconds, and the inversion makes that
    // microseconds an iteration. For 500 iterations in 0.25 s the rate is 0.002, which inverts to
    // 500 us.
    state.counters["us"] = benchmark::Counter(
        1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void image_glance(benchmark::State& state) {
    DisplayBench& b = bench();
    for (auto _ : state) {
        b.display.beginFrame(kWindowWidth, kWindowHeight);
        b.display.display(b.image, b.trackball, kWindowWidth, kWindowHeight);
        b.ui.begin();
        b.ui.beginGroup(rv::GroupLayoutFree,
                        rv::Rect{20, 20, kWindowWidth - 40, kWindowHeight - 40});
        b.ui.endGroup();
        b.ui.end();
        // Waits until the drawing is complete. Without it the loop would time little more than
        // queueing the commands.
        glFinish();
    }
    set_figures(state);
}

void text_at(const std::string& text, float x, float y) {
    // One position serves the whole string, because glutBitmapCharacter moves the raster position
    // on by the width of each character.
    glRasterPos2f(x, y);
    for (char c : text)
        glutBitmapCharacter(GLUT_BITMAP_TIMES_ROMAN_24, static_cast<unsigned char>(c));
}

void image_direct(benchmark::State& state) {
    DisplayBench& b = bench();
    // The viewer's texture, made at the header.
    TextureArray texture(1024, 1024, 1, 11);
    const Texture& t = *texture.textures[0];
    // Both a and r come to 0.75 at these sizes: a is the half height of the view and r that of the
    // image, in units where the half width is 1.
    const float a = static_cast<float>(kWindowHeight) / kWindowWidth;
    const float r = static_cast<float>(kImageHeight) / kImageWidth;
    // The image covers only part of the 1024 x 1024 texture, so the coordinates end at 640 / 1024
    // = 0.625 and 480 / 1024 = 0.46875.
    const float s = kImageWidth / 1024.0f, v = kImageHeight / 1024.0f;
    const std::string counters = b.image.counterLine();
    for (auto _ : state) {
        glViewport(0, 0, kWindowWidth, kWindowHeight);
        glClearColor(0.2f, 0.2f, 0.2f, 0.2f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, t.glName());
        // Writes into the existing texture storage, so a frame costs an upload but no new
        // allocation.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kImageWidth, kImageHeight, GL_RGBA,
                        GL_UNSIGNED_BYTE, b.image.rgbaBuffer.data());
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Scaling the vertical range by a gives both axes the same unit length, which keeps the
        // image's proportions.
        glOrtho(-1, 1, -a, a, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glBegin(GL_QUADS);
        // The first image row lies at texture coordinate 0 and belongs at the top, so the bottom
        // corners take v and the top corners take 0.
        glTexCoord2f(0, v);
        glVertex2f(-1, -r);
        glTexCoord2f(s, v);
        glVertex2f(1, -r);
        glTexCoord2f(s, 0);
        glVertex2f(1, r);
        glTexCoord2f(0, 0);
        glVertex2f(-1, r);
        glEnd();
        glDisable(GL_TEXTURE_2D);
        // The line is drawn in black and then in yellow, shifted by 0.01 units, about 5 pixels
        // across and 4 up, which gives it a shadow. The colour must be set before text_at, because
        // glRasterPos2f latches the current colour for the bitmaps that follow.
        glColor3f(0, 0, 0);
        text_at(counters, -0.91f, -0.91f * a);
        glColor3f(1, 1, 0);
        text_at(counters, -0.9f, -0.9f * a);
        glRasterPos2f(-0.9f, -0.9f * a);
        // The widget frame.
        glPushAttrib(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        // Blending is covered by the attributes pushed above, so glPopAttrib switches it back
        // before the next frame.
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        gluOrtho2D(0, kWindowWidth, 0, kWindowHeight);
        glColor4f(1, 1, 1, 1);
        glBegin(GL_LINE_LOOP);
        // The half pixel offsets put the lines on pixel centres, with the far corner at 1014.5,
        // 758.5. The eight vertices below cut 5 pixels off each corner.
        const float x0 = 20.5f, y0 = 20.5f, x1 = kWindowWidth - 9.5f, y1 = kWindowHeight - 9.5f;
        glVertex2f(x0, y0 + 5);
        glVertex2f(x0 + 5, y0);
        glVertex2f(x1 - 5, y0);
        glVertex2f(x1, y0 + 5);
        glVertex2f(x1, y1 - 5);
        glVertex2f(x1 - 5, y1);
        glVertex2f(x0 + 5, y1);
        glVertex2f(x0, y1 - 5);
        glEnd();
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopAttrib();
        glFinish();
    }
    set_figures(state);
}

void mesh_glance(benchmark::State& state) {
    DisplayBench& b = bench();
    for (auto _ : state) {
        b.display.beginFrame(kWindowWidth, kWindowHeight);
        b.display.display(b.mesh, b.trackball, kWindowWidth, kWindowHeight);
        glFinish();
    }
    set_figures(state);
    state.counters["triangles"] = static_cast<double>(b.mesh.mesh.triangles.size());
}

void mesh_arrays(benchmark::State& state) {
    DisplayBench& b = bench();
    const TriangleMesh& mesh = b.mesh.mesh;
    // The indexed mesh is unrolled before timing. A colour belongs to a triangle but the arrays
    // take one per vertex, so it is repeated three times and scaled from 0..255 to 0..1. 100,820
    // triangles become 302,460 vertices; mesh.colours must have an entry for each triangle.
    std::vector<float> vertices, colours;
    for (size_t k = 0; k < mesh.triangles.size(); ++k) {
        const TriangleIndex& t = mesh.triangles[k];
        for (int32_t index : {t.i0, t.i1, t.i2}) {
            const Point3f& p = mesh.vertices[static_cast<size_t>(index)];
            vertices.insert(vertices.end(), {p.x, p.y, p.z});
            const Point3f& c = mesh.colours[k];
            colours.insert(colours.end(), {c.x / 255.0f, c.y / 255.0f, c.z / 255.0f});
        }
    }
    for (auto _ : state) {
        glViewport(0, 0, kWindowWidth, kWindowHeight);
        glClearColor(0.2f, 0.2f, 0.2f, 0.2f);
        glShadeModel(GL_FLAT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        // Depth writes must be on before glClear, which otherwise leaves the depth buffer as it
        // was and lets the last frame hide this one.
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(45.0, static_cast<double>(kWindowWidth) / kWindowHeight, 0.1, 1500.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glMultMatrixf(b.trackball.transform().data());
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        // GL reads these arrays from the vectors' own memory at the draw call, so they must stay
        // alive and unchanged through the loop.
        glVertexPointer(3, GL_FLOAT, 0, vertices.data());
        glColorPointer(3, GL_FLOAT, 0, colours.data());
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size() / 3));
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        // Depth testing and the two client arrays are switched off again so that they do not carry
        // over into another case.
        glDisable(GL_DEPTH_TEST);
        glFinish();
    }
    set_figures(state);
}

// The configuration of a run whose ccap frames go to 127.0.0.1:port.
std::string stream_configuration(int port) {
    // Adjacent literals are joined at compile time, so PIXWORKS_LIBRARY has to be defined as a
    // string literal. The port and frame count are the only parts filled in at run time.
    return "{\n  int eventType = 1\n  int dataX = 640\n  int dataY = 480\n"
           "  string VideoFormat = \"YUYV16\"\n"
           "  struct stageBulder {\n    struct preload[] { { \"" PIXWORKS_LIBRARY
           "\" } }\n"
           "    string use = steps\n    struct steps[] { { ccap } { sender } }\n  }\n"
           "  struct capture { int count_max = " +
           std::to_string(kStreamFrames) +
           " }\n  struct sender { string host = \"127.0.0.1\" int port = " + std::to_string(port) +
           " }\n}\n";
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs the stream into `port`; the configuration in a file of its own.
std::unique_ptr<ChildProcess> start_run(int port) {
    const std::string path = "/tmp/bench_glance_stream_" + std::to_string(getpid()) + ".txt";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the child process starts and reads it.
    std::ofstream(path) << stream_configuration(port);
    return std::make_unique<ChildProcess>(RUN_BINARY, std::vector<std::string>{"-c", path});
}

void stream_glance(benchmark::State& state) {
    for (auto _ : state) {
        ChildProcess glance(GLANCE_BINARY, {"-port", "0"});
        if (!glance.waitForOutput(" listen port\n", 1, std::chrono::seconds(30))) {
            state.SkipWithError("glance did not listen");
            return;
        }
        const std::string out = glance.output();
        const size_t tag = out.find(" listen port\n");
        // The number is taken from the start of the line holding the tag. In "hello\n41234 listen
        // port\n" the tag is at 11 and the newline before it at 5, so the text from 6 on goes to
        // atoi, which stops at the space and gives 41234. If no newline comes before the tag, npos
        // + 1 wraps to 0, the start of the output.
        const int port = std::atoi(out.substr(out.rfind('\n', tag) + 1, tag).c_str());
        auto run = start_run(port);
        // The clock starts once the header has shown up in glance's output, which keeps process
        // start and connection out of the frame rate.
        glance.waitForOutput("Header \"Header\"", 1, std::chrono::seconds(60));
        const auto start = std::chrono::steady_clock::now();
        glance.waitForOutput("end::", 1, std::chrono::seconds(120));
        state.SetIterationTime(seconds_since(start));
        run->waitForExit();
    }
    // The rate is 300 frames times the iterations over the manual time, so a single stream that
    // lasts 10 s reports 30.
    state.counters["fps"] =
        benchmark::Counter(kStreamFrames, benchmark::Counter::kIsIterationInvariantRate);
}

void stream_reader(benchmark::State& state) {
    for (auto _ : state) {
        // Listens before the sender is started, so the port is known for its configuration and
        // ready when it connects.
        USock listener(0);
        auto run = start_run(listener.localPort());
        USock peer(listener.accept(), true);
        psv item;
        item.read(&peer);  // the header
        const auto start = std::chrono::steady_clock::now();
        try {
            // The loop has no frame count: it ends when a read throws a string, so the measured
            // time runs until the connection closes.
            for (;;) item.read(&peer);
        } catch (const char*) {
            // The sender closed the connection.
        }
        state.SetIterationTime(seconds_since(start));
        run->waitForExit();
    }
    state.counters["fps"] =
        benchmark::Counter(kStreamFrames, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Checked before bench(), since opening a window without a display would end the program.
    // Returning 0 keeps a machine without one from counting as a failure.
    if (std::getenv("DISPLAY") == nullptr) {
        std::cout << "bench_glance_display needs a display: run it under xvfb-run\n";
        return 0;
    }
    // The final 0 keeps a value the caller has already set. Both variables must be in place before
    // bench() creates the GL context, because Mesa reads them from the environment while it starts
    // up.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("LP_NUM_THREADS", "0", 0);
    std::cout << "LP_NUM_THREADS=" << std::getenv("LP_NUM_THREADS") << "\n";
    bench();
    std::cout << reinterpret_cast<const char*>(glGetString(GL_RENDERER)) << "\n" << std::flush;
    auto add = [](const char* name, void (*run)(benchmark::State&)) {
        return benchmark::RegisterBenchmark(name, run)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    };
    add("render_image/reference", image_direct);
    add("render_image/glance", image_glance);
    add("render_mesh_100k/reference", mesh_arrays);
    add("render_mesh_100k/glance", mesh_glance);
    // Each stream is one run of 300 frames, timed from the header on.
    benchmark::RegisterBenchmark("stream_640x480_yuyv/reference", stream_reader)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("stream_640x480_yuyv/glance", stream_glance)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
    // Microseconds a frame for the renderings, frames a second for the streams.
    auto figure = [](const benchmark::BenchmarkReporter::Run& run) -> std::optional<double> {
        // A rendering case sets "us" and a stream case sets "fps", so the first one found is the
        // run's figure. A run with neither, such as a skipped stream, yields no value.
        for (const char* name : {"us", "fps"}) {
            auto found = run.counters.find(name);
            if (found != run.counters.end()) return found->second.value;
        }
        return std::nullopt;
    };
    PairSummaryReporter frames(
        {kOurs, kReference, "render: us a frame", "glance", "reference", 26, 1, 2,
         "reference: the same GL calls written out (image), glDrawArrays of the same triangles "
         "(mesh);\nstream: frames a second glance shows, beside those the sender hands to a reader "
         "that only reads\n"},
        figure);
    benchmark::RunSpecifiedBenchmarks(&frames);
    benchmark::Shutdown();
    return 0;
}
