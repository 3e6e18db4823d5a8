/*
 * Feeds point records through a sliding window and replaces each by the record the window emits.
 * init builds the window, putData moves it once per item carrying points, and flush moves it
 * further without input to bring out what it still holds.
 */
#include "cneig.h"

#include <string>

#include "header_keys.h"
#include "neig_record.h"
#include "psv.h"
#include "time_count.h"
#include "trace_line.h"

namespace {

constexpr int kMostHist = 64;

void countLine(int value, const char* tag) { trace_line(std::to_string(value), tag); }

}  // namespace

cpuNeigFilter::~cpuNeigFilter() = default;

const char* cpuNeigFilter::className() { return "cpuNeigFilter"; }

void cpuNeigFilter::init(psv& header) {
    const int width = setup_int(header, "dataX", "cneig");
    const int height = setup_int(header, "dataY", "cneig");
    const int verbose = optional_int(header, "cneig", "verbose", 0, "cneig");
    const int hist = optional_int(header, "cneig", "hist", 10, "cneig");
    require_within("cneig", "cneig.hist", hist, 3, kMostHist);
    window.reset();
    window = std::make_unique<NeigWindow>(NeigWindow::Settings{hist, width, height, verbose != 0});
    dataX = width;
    dataY = height;
    // The number of drains flush may send: hist 10 allows 9.
    flushReps = hist - 1;
    forward(header);
}

void cpuNeigFilter::putData(psv& item) {
    requireSetUp(window != nullptr);
    if (carriesPointRecord(item)) moveWindow(item, true);
    forward(item);
}

void cpuNeigFilter::moveWindow(psv& item, bool ingestRecord) {
    int64_t started = time_count();
    if (ingestRecord) {
        IncomingRecord record;
        try {
            readIncomingRecord(item["nsdata"], record);
        } catch (...) {
            // When this returns, the window still moves: whatever was read into `record` is
            // ingested and the item gets an emitted record.
            goOnAfterFailure();
        }
        if (record.skipped > 0) countLine(record.skipped, "cneig: points skipped (hash outside 0 to 99999 or coord not finite)");
        const int dropped = window->ingest(record.points, record.fileName);
        if (dropped > 0) countLine(dropped, "cneig: new tracks dropped (no free handle)");
    }
    NeigWindow::Emitted oldest = window->emit();
    putOutgoingRecord(item, dataX, dataY, oldest);
    time += time_count() - started;
}

void cpuNeigFilter::flush(psv& end) {
    try {
        end.print("flush::");
        if (window) {
            countLine(window->numRestored(), "numRestored");
            while (flushReps > 0) {
                // Counted down before the work, so the count survives across calls: a second end
                // item finds 0 and sends no drains until a new header sets it again.
                --flushReps;
                countLine(flushReps, "flush_reps");
                psv drain = deepCopy(end);
                // A drained record carries no frame, also when the end item
                // does (a camera's last frame).
                drain.remove("handle", false);
                drain.remove("data", false);
                // Nothing is ingested here, since the item is only a copy of the end item made to
                // carry an emitted record.
                moveWindow(drain, false);
                // The copy still has the end item's type and must become a data item before it is
                // passed on.
                setEventType(drain, CT_DATA);
                forward(drain);
            }
            countLine(window->numRestored(), "numRestored");
        }
    } catch (...) {
        // A later step that fails on a drain ends the drains, so no record
        // follows the end item when a second one comes.
        flushReps = 0;
        StepBase::flush(end);
        throw;
    }
    StepBase::flush(end);
}
