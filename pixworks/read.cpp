/*
 * Replays recorded items: readNext passes over records without an Int eventType and turns a thrown
 * read error into a closing CT_END item, while replayData hands a record's pixels to the texture
 * or skips the record with a trace line.
 */
#include "read.h"

#include <string>

#include "cArray.h"
#include "trace_line.h"

const char* FileReader::className() { return "FileReader"; }

bool FileReader::printsFileName() const { return true; }

bool FileReader::readNext(psv& item) {
    for (;;) {
        try {
            ReplayStep::readNext(item);
        } catch (const char*) {
            trace_text("read error");
            // The failed read may have left an eventType behind, so it is removed before the new
            // one is declared.
            item.remove("eventType", false);
            item.declare("eventType", static_cast<int>(CT_END), true);
            return false;
        }
        psv eventType;
        if (item.find("eventType", eventType) && eventType.type() == Int) return true;
    }
}

bool FileReader::replayData(psv& item, int64_t started) {
    psv data;
    if (!item.find("data", data)) {
        psv copy = copyOf(item);
        passTimed(copy, started);
        return true;
    }
    if (data.type() != Array) {
        trace_line(std::string(className()) + ": recorded [data] is no Array; the record is skipped", "err");
        return false;
    }
    // Only dx decides here: a record of another dx goes on with its own data, the remaining checks
    // are left to takeFrame.
    if (data.rCa().dx != texturePixels().dx) {
        passTimed(item, started);
        return true;
    }
    std::string mismatch = takeFrame(data.rCa());
    if (!mismatch.empty()) {
        trace_line(mismatch + "; the record is skipped", "err");
        return false;
    }
    item.remove("data", true);
    setHandle(item, texture());
    passTimed(item, started);
    return true;
}
