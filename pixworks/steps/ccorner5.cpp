/*
 * Finds the corners of 16-bit frames, links them into a graph and writes the result into each item
 * as a vertex record. init builds two textures and two workers; putData fills the textures by
 * position in `pending`, so a first frame waits and a second one starts processPending, which runs
 * processFrame once per frame and passes the items on. A job may run on the helper thread, so
 * processFrame reports through its FrameJob instead of throwing, and printing and failure counting
 * wait until the jobs are done. init, passHeld and flush also empty `pending`, so a held frame
 * keeps its place in the stream.
 */
#include "ccorner5.h"

#include <exception>
#include <string>

#include "ConsoleLine.h"
#include "cArray.h"
#include "corner_graph.h"
#include "drawing.h"
#include "err.h"
#include "event_type.h"
#include "handles.h"
#include "header_keys.h"
#include "time_count.h"
#include "vertex_record.h"

namespace {

constexpr const char* kStep = "ccorner5";
constexpr int kMaxMarkIndex = 32767;
// Most 3 x 3 box passes per frame for "corner"."lowPass1" and "lowPass2": 64
// passes blur like a Gaussian of sigma 6.5 pixels, beyond any corner scale.
constexpr int kMostBoxPasses = 64;

// Goes through two levels of index: an edge in worker.pairs names places in refs, and refs names
// the corners. With refs {4, 9} the edge (0, 1) joins corners 4 and 9. A mark drops the fraction
// of its corner's coordinates.
void draw_marks(const CornerWorker& worker, const std::vector<int32_t>& refs,
                const CornerSettings& settings, uint16_t* pixels, int width, int height) {
    if (settings.mode <= 0) return;
    for (int32_t i : refs) {
        setPixel(static_cast<int>(worker.corners[i].x()), static_cast<int>(worker.corners[i].y()),
                 pixels, width, height, 255);
    }
    // With bucket 1 the vertex record is written without pairs, so no edges are drawn either.
    if (settings.mode <= 1 || settings.bucket == 1) return;
    for (const IndexPair& e : worker.pairs) {
        const CornerRecord& a = worker.corners[refs[e.first]];
        const CornerRecord& b = worker.corners[refs[e.second]];
        drawLine(a.x(), a.y(), b.x(), b.y(), pixels, width, height, 255);
    }
}

}  // namespace

CpuCorners5::CpuCorners5() = default;
CpuCorners5::~CpuCorners5() = default;

const char* CpuCorners5::className() { return "CpuCorners5"; }

StepFrame::FrameIntake CpuCorners5::frameIntake() const {
    return {kStep, {fmt::u_1x16, fmt::u_1x16n, fmt::f_1x16}};
}

void CpuCorners5::passHeld() { processPending(); }

void CpuCorners5::readSettings(psv& header) {
    CornerSettings s;
    s.videoFormat = header.isFound("VideoFormat");
    s.bucket = optional_int(header, "corner", "bucket", s.bucket, kStep);
    s.mode = optional_int(header, "corner", "mode", s.mode, kStep);
    s.corner = optional_int(header, "corner", "corner", s.corner, kStep);
    s.density = optional_int(header, "corner", "density", s.density, kStep);
    // A density of zero or less would pass the upper limit below, so it is replaced by the default
    // here.
    if (s.density <= 0) s.density = 4;
    s.threshold = optional_int(header, "corner", "threshold", s.threshold, kStep);
    s.lowPass1 = optional_int(header, "corner", "lowPass1", s.lowPass1, kStep);
    s.lowPass2 = optional_int(header, "corner", "lowPass2", s.lowPass2, kStep);
    s.fastAttr = optional_int(header, "corner", "fastAttr", s.fastAttr, kStep);
    s.cpuBase = setup_int(header, "cpu_base", kStep);
    s.video = optional_int(header, "corner", "video", s.video, kStep);
    require_within(kStep, "corner.lowPass1", s.lowPass1, 0, kMostBoxPasses);
    require_within(kStep, "corner.lowPass2", s.lowPass2, 0, kMostBoxPasses);
    // Widened to 64 bits before the product, so a huge density cannot wrap round to below the
    // limit. At density 4 a width of 8191 gives 32764 and passes, while 8192 gives 32768 and is
    // refused.
    const int64_t marks = int64_t{frame.width} * s.density;
    if (marks > kMaxMarkIndex) {
        err("%s", (std::string(kStep) + ": [corner.density] is " + std::to_string(s.density) +
                   ": dataX " + std::to_string(frame.width) + " x density = " +
                   std::to_string(marks) + " corners, at most 32767 fit the 16-bit corner marks")
                      .c_str());
    }
    // Assigned only after the last check, so a refused key never leaves a mixture of old and new
    // settings.
    settings = s;
}

void CpuCorners5::init(psv& header) {
    // The held frame lies in the old textures and needs the old worker and settings, so it is
    // passed on before these are replaced.
    processPending();
    // Dropped before the new header is checked: if a check fails, the null pointers make putData
    // refuse items until a header succeeds.
    textures.reset();
    workers[0].reset();
    workers[1].reset();
    readFrameSize(header);
    require_at_least(kStep, "dataX", frame.width, 1);
    require_at_least(kStep, "dataY", frame.height, 1);
    readSettings(header);
    frame.format = checkFormat(header, fmt::u_1x16);
    remake(textures, frame, 2);
    for (int slot = 0; slot < 2; ++slot) texturePixels(*textures, slot).clear();
    for (auto& worker : workers)
        worker = std::make_unique<CornerWorker>(frame.width, frame.height, settings.videoFormat);
    forward(header);
}

void CpuCorners5::putData(psv& item) {
    requireSetUp(textures != nullptr && workers[0] != nullptr);
    // The slot is the number of items already held, 0 or 1, so the exchange has to come before
    // push_back. If it throws, `pending` is unchanged and the next item takes the same slot.
    exchangeIn(item, *textures, static_cast<int>(pending.size()), frame);
    pending.push_back(deepCopy(item));
    if (pending.size() == 2) processPending();
}

void CpuCorners5::flush(psv& end) {
    try {
        processPending();
    } catch (...) {
        // The end item goes on even when the held frame could not be processed or passed on; the
        // error follows afterwards.
        CPUBase::flush(end);
        throw;
    }
    CPUBase::flush(end);
}

void CpuCorners5::processFrame(FrameJob& job) const {
    const int64_t started = time_count();
    // Stays true until the full record is written. A failure before that gets the empty record
    // below, while one in draw_marks keeps the corners already stored.
    bool empty = true;
    try {
        CornerWorker& worker = *job.worker;
        worker.detect(job.pixels, static_cast<float>(settings.threshold), settings.lowPass1,
                      settings.lowPass2, settings.density, settings.corner,
                      settings.bucket == 0 ? 1 : 0, settings.fastAttr);
        const CornerGraph graph = buildCornerGraph(worker, settings.bucket, kMaxThresholdRaises,
                                                   [&job] { job.item.print("ftr"); });
        if (graph.outcome == CornerGraph::Outcome::tooSmall) {
            job.failure = "too small";
        } else {
            // Both of these outcomes still yield a graph that is written out; they leave only a
            // note, which does not count as a failure.
            if (graph.outcome == CornerGraph::Outcome::capped) {
                job.note =
                    "threshold raised " + std::to_string(graph.raises) +
                    " times, kept the last triangulation although it leaves more than 0.5 % of " +
                    std::to_string(graph.refs.size()) + " corners out";
            } else if (graph.outcome == CornerGraph::Outcome::equalScores) {
                job.note = "all " + std::to_string(graph.refs.size()) +
                           " corners score alike, kept the triangulation although it leaves more "
                           "than 0.5 % out";
            }
            write_vertex_record(job.item, worker.corners, graph.refs,
                                settings.bucket == 1 ? nullptr : &worker.pairs);
            empty = false;
            draw_marks(worker, graph.refs, settings, job.pixels, frame.width, frame.height);
        }
    } catch (const char* text) {
        job.failure = text;
        job.error = true;
    } catch (const std::exception& e) {
        job.failure = e.what();
        job.error = true;
    } catch (...) {
        job.failure = "unknown failure";
        job.error = true;
    }
    if (empty) {
        try {
            // Uses the same bucket test as the pairs argument above: with bucket 1 the record goes
            // without them.
            write_empty_vertex_record(job.item, settings.bucket != 1);
        } catch (...) {
            // Appended rather than assigned, so the first reason stays in the printed line.
            job.failure += "; no vertex record";
            job.error = true;
        }
    }
    job.micros = time_count() - started;
}

void CpuCorners5::processPending() {
    if (pending.empty()) return;
    std::vector<psv> items;
    items.swap(pending);
    std::vector<FrameJob> jobs(items.size());
    for (size_t t = 0; t < items.size(); ++t) {
        jobs[t].item = items[t];
        jobs[t].pixels =
            reinterpret_cast<uint16_t*>(texturePixels(*textures, static_cast<int>(t)).data);
        jobs[t].worker = workers[t].get();
    }
    if (jobs.size() == 2) {
        helper.runBeside([&] { processFrame(jobs[1]); }, [&] { processFrame(jobs[0]); });
    } else {
        processFrame(jobs[0]);
    }
    // The jobs are finished here, so one thread alone updates the time total and prints, in
    // arrival order. Reporting before the first forward means that an error in a later step loses
    // no report.
    for (size_t t = 0; t < jobs.size(); ++t) {
        time += jobs[t].micros;
        if (!jobs[t].failure.empty())
            ConsoleLine() << kStep << ": frame not processed: " << jobs[t].failure << '\n';
        if (!jobs[t].note.empty()) ConsoleLine() << kStep << ": " << jobs[t].note << '\n';
        if (jobs[t].error) noteFailureGoneOn();
    }
    for (size_t t = 0; t < items.size(); ++t) {
        setHandle(items[t], textureHandle(*textures, static_cast<int>(t)));
        forward(items[t]);
    }
}
