/*
 * Replays frames strictly: a mismatch goes to err instead of skipping the record, and the texture
 * handle is set on the result of copyOf, not on `item`.
 */
#include "reads.h"

#include "cArray.h"
#include "err.h"

const char* FileReaderS::className() { return "FileReaderS"; }

bool FileReaderS::printsFileName() const { return false; }

bool FileReaderS::replayData(psv& item, int64_t started) {
    std::string mismatch = takeFrame(item["data"].rCa());
    if (!mismatch.empty()) err("%s", mismatch.c_str());
    item.remove("data", true);
    psv outgoing = copyOf(item);
    setHandle(outgoing, texture());
    passTimed(outgoing, started);
    return true;
}
