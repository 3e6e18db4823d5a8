/*
 * Drops the texture route's strictness: readNext turns a failed read into an end item, and
 * replayData decides for each data record whether its frame goes into the texture, stays inline or
 * is skipped.
 */
#include "read.h"

#include <string>

#include "cArray.h"
#include "event_type.h"
#include "handles.h"
#include "trace_line.h"

const char* FileReader::className() { return "FileReader"; }

bool FileReader::printsFileName() const { return true; }

bool FileReader::readNext(psv& record) {
    for (;;) {
        try {
            readRecord(record);
        } catch (const char*) {
            trace_text("read error");
            goOnAfterFailure();
            setEventType(record, CT_END);
            return false;
        }
        psv eventType;
        // A record that fails this test is dropped and the next one is read into the same
        // variable.
        if (record.find("eventType", eventType) && eventType.type() == Int) return true;
    }
}

// The stream goes on without the record, and the run ends non-zero.
void FileReader::skipRecord(const std::string& why) {
    trace_line(why + "; the record is skipped", "err");
    noteFailureGoneOn();
}

bool FileReader::replayData(psv& record, int64_t started) {
    if (frameFilled) return passWithTexture(record, started);
    psv data;
    if (!record.find("data", data)) {
        passTimed(record, started);
        return true;
    }
    if (data.type() != Array) {
        skipRecord(std::string(className()) + ": recorded [data] is no Array");
        return false;
    }
    // Compares row lengths alone; other differences in shape come back from takeFrame as text and
    // lead to the skip.
    if (data.rCa().dx != textureFor(data.rCa()).dx) {
        passTimed(record, started);
        return true;
    }
    std::string mismatch = takeFrame(data.rCa());
    if (!mismatch.empty()) {
        skipRecord(mismatch);
        return false;
    }
    record.remove("data", true);
    return passWithTexture(record, started);
}
