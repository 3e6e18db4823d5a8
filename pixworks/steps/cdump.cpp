/*
 * Writes one chosen row of each frame to a binary file while the frames pass through. init checks
 * the settings and opens the file, putData appends, and flush closes it; after that, data items
 * fail until another header opens a file.
 */
#include "cdump.h"

#include "cArray.h"
#include "err.h"
#include "FrameShape.h"
#include "handles.h"
#include "header_keys.h"
#include "trace_line.h"

CPUDump::~CPUDump() = default;

const char* CPUDump::className() { return "CPUDump"; }

StepFrame::FrameIntake CPUDump::frameIntake() const { return {"cdump", {}}; }

void CPUDump::init(psv& header) {
    int height = setup_int(header, "dataY", "cdump");
    const psv& settings = setup_group(header, "dump", "cdump");
    int newRow = setup_int(settings, "row", "cdump");
    std::string newPath = setup_string(settings, "name", "cdump");
    int views = setup_int(header, "numberOfViews", "cdump");
    require_within("cdump", "dump.row", newRow, 0, height - 1);
    readFrameSize(header, checkFormat(header));
    row = newRow;
    open(newPath);
    setUp = true;
    trace_line(std::to_string(frame.width), "W");
    trace_line(std::to_string(views), "in[\"numberOfViews\"].rInt()");
    trace_text("CPUDump::init OK");
    forward(header);
}

void CPUDump::open(const std::string& newPath) {
    // The name alone is not enough: after flush `file` is null, so the same name is opened anew
    // and truncated.
    if (file && newPath == path) return;
    close();
    path = newPath;
    auto stream = std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::trunc);
    if (!stream->is_open()) err("%s", ("cdump: [dump.name] " + path + " cannot be opened for writing").c_str());
    file = std::move(stream);
}

void CPUDump::close() {
    if (!file) return;
    file->close();
    // Read after close, which writes out buffered bytes and can itself fail, and before reset
    // destroys the stream.
    bool failed = file->fail();
    file.reset();
    if (failed) {
        trace_line("cdump: writing " + path + " failed", "err");
        noteFailureGoneOn();
    }
}

void CPUDump::putData(psv& item) {
    try {
        requireSetUp(setUp);
        if (!file) err("%s", ("cdump: data item after the end of the stream; " + path + " is closed").c_str());
        const cArray& pixels = *getPhA(checkedHandle(item, frame));
        const uint8_t* first = pixels.getOffset(0, row, 0);
        // The distance between the starts of two neighbouring rows gives the row's size in bytes
        // whatever the sample format.
        file->write(reinterpret_cast<const char*>(first), pixels.getOffset(0, row + 1, 0) - first);
        if (!*file) err("%s", ("cdump: writing " + path + " failed").c_str());
    } catch (...) {
        goOnAfterFailure();
        return;
    }
    // Kept outside the try, so an error of a later step is not taken for a failed write.
    forward(item);
}

void CPUDump::flush(psv& end) {
    close();
    StepBase::flush(end);
}
