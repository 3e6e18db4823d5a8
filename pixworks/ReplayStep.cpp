/*
 * Plays a recorded stream back from a file. The first record serves as the stream header, merged
 * into a copy of the incoming one; each putData then reads on until one record has gone out or the
 * end record comes. Derived steps build their state in startStream and emit frames in replayData.
 */
#include "ReplayStep.h"

#include <string>

#include "cNameSpace.h"
#include "err.h"
#include "item_record.h"
#include "optional_string.h"
#include "trace_line.h"

ReplayStep::~ReplayStep() = default;

void ReplayStep::init(psv& header) {
    std::string path;
    psv stored;
    stored.init(Struct);
    if (optional_string(header, "load", "name", path)) {
        if (printsFileName()) trace_line(path, "filename");
        file.reset();
        file = std::make_unique<BIOfs>(path.c_str(), false);
        try {
            read_record(*file, stored);
        } catch (const char* text) {
            // Dropping the file makes a later putData throw instead of reading on from the middle
            // of a bad record.
            file.reset();
            err("%s", (std::string(className()) + ": [load.name] " + path +
                       " holds no stream header: " + text)
                          .c_str());
        }
    } else if (file) {
        // Without a new name, the next record of the open file is taken as the header.
        read_record(*file, stored);
    }
    psv merged = copyOf(header);
    merged.rNs().merge(stored.rNs());
    startStream(merged);
}

bool ReplayStep::readNext(psv& item) {
    read_record(*file, item);
    return true;
}

void ReplayStep::restartStream(psv&) {}

void ReplayStep::putData(psv& item) {
    int64_t started = time_count();
    if (!file) throw "error file read";
    for (;;) {
        psv record;
        bool more = readNext(record);
        int type = record["eventType"].rInt();
        // The caller's item takes over the record's type, which is how it learns of the end.
        item.remove("eventType", false);
        item.declare("eventType", type, true);
        if (!more || type == CT_END) return;
        if (type == CT_DATA) {
            // False means no frame went out, so the same call tries the next record.
            if (replayData(record, started)) return;
            continue;
        }
        if (type == CT_HEADER) restartStream(record);
        forward(record);
        return;
    }
}

void ReplayStep::flush(psv& end) {
    file.reset();
    StepBase::flush(end);
}
