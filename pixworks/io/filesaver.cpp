/*
 * Writes each passing item to the open file and then forwards it. init opens or keeps the file,
 * record checks and writes one item, and flush writes the end item and closes. A null `file` means
 * nothing is being recorded, which is also the state after a failed write.
 */
#include "filesaver.h"

#include "err.h"
#include "item_record.h"
#include "header_keys.h"
#include "trace_line.h"

FileSaver::~FileSaver() {
    try {
        close();
    } catch (const char* text) {
        trace_line("filesaver: closing " + path + " failed: " + text, "err");
    }
}

const char* FileSaver::className() { return "FileSaver"; }

void FileSaver::put(psv& item) {
    int type = eventType(item);
    // Other event types are recorded and forwarded here, without going through the common put.
    if (type == CT_HEADER || type == CT_DATA || type == CT_END) {
        CPUBase::put(item);
        return;
    }
    if (file) record(item);
    forward(item);
}

void FileSaver::init(psv& header) {
    frame = FrameShape::fromHeader(header, className());
    // Once flush has closed the file, `file` is null, so a header with the same name opens it
    // anew.
    std::string newPath;
    // A later header of the stream names the file it records into already.
    if (lenient_string(header, "save", "name", newPath) && !(file && newPath == path))
        open(newPath);
    if (file) record(header);
    forward(header);
}

void FileSaver::open(const std::string& newPath) {
    close();
    path = newPath;
    try {
        file = std::make_unique<BIOfs>(path.c_str(), true);
    } catch (const char* text) {
        err("%s", ("filesaver: [save.name] " + path + " cannot be created: " + text).c_str());
    }
}

void FileSaver::putData(psv& item) {
    if (file) record(item);
    forward(item);
}

void FileSaver::record(const psv& item) {
    // A failure here or in the shape check below comes before any byte is written, so the file
    // stays open and its records whole.
    RecordForm form = record_form(item, "filesaver");
    if (form.pixels != nullptr && frame.onCpu()) {
        std::string why = frame.mismatch(*form.pixels, "filesaver: frame");
        if (!why.empty()) err("%s", why.c_str());
    }
    try {
        write_record(*file, item, form);
    } catch (const char* text) {
        failed(text);
    }
}

void FileSaver::failed(const char* text) {
    // The text is built before closing, because a failure of the close is swallowed and the
    // write's reason is the one to report.
    std::string message = "filesaver: writing " + path + " failed: " + text;
    try {
        close();
    } catch (const char*) {
        // The write has failed already; the close adds nothing to tell.
    }
    err("%s", message.c_str());
}

void FileSaver::close() {
    if (!file) return;
    // Moved out first, so `file` is null even when close throws and no later call closes it a
    // second time.
    std::unique_ptr<BIOfs> closing = std::move(file);
    closing->close();
}

void FileSaver::flush(psv& end) {
    std::string failure;
    if (file) {
        try {
            write_record(*file, end, RecordForm{});
            close();
        } catch (const char* text) {
            failure = "filesaver: writing " + path + " failed: " + text;
            file.reset();
        }
    }
    // The end item goes on before a failure is thrown, so the following steps still get it.
    StepBase::flush(end);
    if (!failure.empty()) err("%s", failure.c_str());
}
