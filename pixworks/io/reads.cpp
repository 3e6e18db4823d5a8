/*
 * Moves a record's frame into the texture unless frameFilled is set, removing "data" once
 * takeFrame has accepted it.
 */
#include "reads.h"

#include "cArray.h"
#include "err.h"

const char* FileReaderS::className() { return "FileReaderS"; }

bool FileReaderS::printsFileName() const { return false; }

bool FileReaderS::replayData(psv& record, int64_t started) {
    if (!frameFilled) {
        std::string mismatch = takeFrame(record["data"].rCa());
        if (!mismatch.empty()) err("%s", mismatch.c_str());
        record.remove("data", true);
    }
    return passWithTexture(record, started);
}
