#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An item file as the oracle reads it, one record at a time so that long
// recordings of large frames cost no memory: per record its eventType, a
// digest of its bytes and, for a stream header, its frame description; for
// the file whether it is made of whole records and the first frame that does
// not fit the frame shape of the header before it.
namespace chain_fuzz {

struct RecordSummary {
    int type = 0;         // "eventType"; 0 without an Int one
    uint64_t digest = 0;  // of the record's bytes
    std::string frame;    // headers: "dataX=8 dataY=6 dataFormat=CPU::u_1x8 VideoFormat=-"
    std::string members;  // "data(24 x 6 x 1 uchar) eventType fuzzseq"
};

struct Recording {
    bool exists = false;
    bool whole = true;
    std::string problem;  // why it is not whole
    std::string misfit;   // the first frame that does not fit its stream's shape
    std::vector<RecordSummary> records;

    int count(int type) const;
};

Recording read_recording(const std::string& path);

// One line per record: its index, eventType and members.
std::string listing(const Recording& recording);

}  // namespace chain_fuzz
