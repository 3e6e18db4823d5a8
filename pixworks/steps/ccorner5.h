#pragma once

#include <array>
#include <memory>
#include <vector>

#include "CPUBase.h"
#include "corner_worker.h"
#include "helper_thread.h"
#include "psv.h"

// The corner step's settings, read from the stream header: the "corner"
// block's optional Ints (defaults in brackets) and "cpu_base".
struct CornerSettings {
    int bucket = 0;            // 0 Delaunay edges, 1 no "verti", other grid pairs
    int mode = 0;              // 1 marks each corner, 2 also each edge (value 255)
    int corner = 0;            // corner mode of the worker
    int density = 4;           // at most dataX x density corners per frame
    int threshold = 40;        // FAST threshold; candidate floor 0.3 x threshold
    int lowPass1 = 1;          // box passes on the frame
    int lowPass2 = 3;          // box passes on the response, border width
    int fastAttr = 1;          // 0 gradient attributes, other pyramid attributes
    int video = 1;             // read and kept; nothing depends on it
    int cpuBase = 0;           // "cpu_base", required; kept
    bool videoFormat = false;  // "VideoFormat" present: grey in the low byte
};

// Step "ccorner5": the corners of every 16-bit frame ("vert", "vertAttr",
// "verti", vertex_record.h), found by a CornerWorker per frame and linked by
// buildCornerGraph (corner_graph.h).
//
// Frames come in pairs: the first of a pair is exchanged into texture 0 and
// held, the second into texture 1; then both are processed at once, the
// first on the stage's thread, the second on the step's helper thread (in
// turn when no helper thread can be had), one worker each, and passed on in
// arrival order, each naming the texture that holds its frame. A held item
// is processed alone and passed on at the end of the stream and before a
// new header. Each item's frame is checked against the stream (u_1x16-size
// samples, frame size) before any exchange; a bad item is an error for that
// item and leaves the held one held. The pair leaves `pending` before it is
// passed on, so a failing next step leaves nothing behind.
//
// A frame whose processing fails ("too small": fewer than 8 corners to
// triangulate; or an error) gets an empty vertex record and one line naming
// the step and the reason; only errors count as failures of the run.
//
// A frame step of one 16-bit sample per pixel (u_1x16, u_1x16n, f_1x16); an
// item without a frame passes after the held one. Set-up (format V1,
// fallback u_1x16) refuses, naming the key: dataX or dataY below 1, a
// "corner" key of another type than Int, "corner"."lowPass1" or "lowPass2"
// outside 0 to 64, dataX x "corner"."density" above 32767.
//
// init, putData and flush run on the stage's thread; inside a pair each
// thread touches only its own worker, texture and item, and each one's time
// is added after both have finished. Owns its textures, workers and held
// item.
class CpuCorners5 : public CPUBase {
public:
    CpuCorners5();
    ~CpuCorners5() override;
    const char* className() override;
    void init(psv& header) override;
    void putData(psv& item) override;
    void flush(psv& end) override;

protected:
    FrameIntake frameIntake() const override;
    void passHeld() override;

private:
    struct FrameJob {
        psv item;
        uint16_t* pixels = nullptr;
        CornerWorker* worker = nullptr;
        int64_t micros = 0;
        std::string failure;  // why the frame has no corners; empty when it has
        bool error = false;   // the failure is an error, not a lack of corners
        std::string note;     // a remark on a frame that has corners
    };

    void readSettings(psv& header);
    // Detection, graph, record and marks of one frame; never throws.
    void processFrame(FrameJob& job) const;
    // Processes the pending items (one or two) and passes them on; pending
    // is empty on every way out.
    void processPending();

    std::unique_ptr<CTextureArray> textures;
    std::array<std::unique_ptr<CornerWorker>, 2> workers;
    std::vector<psv> pending;
    CornerSettings settings;
    HelperThread helper;
};
