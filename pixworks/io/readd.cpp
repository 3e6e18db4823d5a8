/*
 * Replays recorded items unchanged, forwarding the header and handing data records whole to
 * passTimed.
 */
#include "readd.h"

const char* FileRead::className() { return "FileRead"; }

bool FileRead::printsFileName() const { return true; }

void FileRead::startStream(psv& merged) { forward(merged); }

bool FileRead::replayData(psv& item, int64_t started) {
    passTimed(item, started);
    return true;
}
