/*
 * Plays a recorded stream back, passing on at most one record per putData call. init opens the
 * file and merges its first record with the stage's header. putData then acts on the event type:
 * data goes to replayData, a recorded header is merged with the kept settings, an end record only
 * marks the item, and other records pass as read.
 */
#include "ReplayStep.h"

#include <string>

#include "cArray.h"
#include "cNameSpace.h"
#include "err.h"
#include "header_keys.h"
#include "item_record.h"
#include "stage_header.h"
#include "trace_line.h"

ReplayStep::~ReplayStep() = default;

void ReplayStep::init(psv& header) {
    std::string path;
    psv stored;
    stored.init(Struct);
    if (lenient_string(header, "load", "name", path)) {
        if (printsFileName()) trace_line(path, "filename");
        // The former file is closed first, and a failure below leaves `file` null, so a later
        // putData throws instead of reading.
        file.reset();
        file = std::make_unique<ReplayFile>(path);
        if (!file->isOpen()) {
            file.reset();
            err("%s", (std::string(className()) + ": [load.name] " + path + " cannot be opened for reading").c_str());
        }
        try {
            read_record(*file, stored);
        } catch (const char* text) {
            file.reset();
            err("%s", (std::string(className()) + ": [load.name] " + path +
                       " holds no stream header: " + text)
                          .c_str());
        }
    } else if (file) {
        // With no name given, the open file is read on from where it stands, and its next record
        // serves as the header.
        file->startRecord();
        try {
            read_record(*file, stored);
        } catch (const char* text) {
            failRecord(text);
        }
    }
    // Kept because putData merges headers recorded later in the file with the same settings.
    settings = deepCopy(header);
    psv merged = stage_header(settings, stored);
    startStream(merged);
}

void ReplayStep::failRecord(const char* text) {
    err("%s", (std::string(className()) + ": " + file->failure(text)).c_str());
}

void ReplayStep::readRecord(psv& record) {
    // Reset first, so a read that throws leaves no pointer to an earlier target.
    frameFilled = nullptr;
    cArray* target = frameTarget();
    file->startRecord();
    try {
        if (read_record(*file, record, frameToFill(), target)) frameFilled = target;
    } catch (const char* text) {
        failRecord(text);
    }
}

bool ReplayStep::readNext(psv& record) {
    readRecord(record);
    psv type;
    if (!record.find("eventType", type) || type.type() != Int) {
        err("%s",
            (std::string(className()) + ": [eventType] not found in " + file->record()).c_str());
    }
    return true;
}

cArray* ReplayStep::frameTarget() { return nullptr; }

const psv& ReplayStep::frameToFill() {
    // The array is reused only while nobody else shares it; refilling a shared one would alter a
    // frame in a record already passed on.
    if (frameArray.useCount() != 1 || frameArray.type() != Array) frameArray.init(Array);
    return frameArray;
}

void ReplayStep::restartStream(psv&) {}

void ReplayStep::putData(psv& item) {
    int64_t started = time_count();
    if (!file) throw "error file read";
    for (;;) {
        psv record;
        bool more = readNext(record);
        int type = eventType(record);
        setEventType(item, type);
        if (!more || type == CT_END) return;
        if (type == CT_DATA) {
            if (replayData(record, started)) return;
            // A declined record is skipped within the same call: two declined and a third accepted
            // make three reads.
            continue;
        }
        // Passed on as read: a frame read into the target goes back inline.
        if (frameFilled) record.declare("data", *frameFilled, true);
        if (type == CT_HEADER) {
            psv header = stage_header(settings, record);
            restartStream(header);
            forward(header);
            return;
        }
        forward(record);
        return;
    }
}

void ReplayStep::flush(psv& end) {
    // The file closes before the end is passed on; a later init without a name then merges with an
    // empty stored header.
    file.reset();
    StepBase::flush(end);
}
