// Feeds arbitrary bytes to the record reader as a stream and reads struct records
// until one fails. Every failure must be a thrown text; every record that reads
// must write back within the writer's limits and read again to the same bytes.
// The first byte chooses what is read: struct records, or one array or struct-array
// record on its own.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "../framework/datamodel_memory_bio.h"
#include "namespace.h"

namespace {

void check_round_trip(const psv& item) {
    MemoryBIO first;
    item.write(&first);
    psv again;
    MemoryBIO copy(first.bytes);
    again.read(&copy);
    MemoryBIO second;
    again.write(&second);
    if (copy.left() != 0 || first.bytes != second.bytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The reader reports members of type Empty on standard output.
    std::cout.setstate(std::ios::badbit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    MemoryBIO in(std::vector<uint8_t>(data + 1, data + size));
    try {
        switch (data[0] % 3) {
            case 0: {
                cArray array;
                array.read(&in);
                break;
            }
            case 1: {
                cNameSpaceArray list;
                list.read(&in);
                break;
            }
            default:
                while (in.left() > 0) {
                    psv item;
                    item.read(&in);
                    check_round_trip(item);
                }
                break;
        }
    } catch (const char*) {
    }
    return 0;
}
