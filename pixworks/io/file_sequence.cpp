/*
 * Steps through numbered file names, deciding after each image whether another file follows.
 */
#include "file_sequence.h"

#include "header_keys.h"
#include "psv.h"
#include "step_file_number.h"

void FileSequence::configure(const psv& header, const char* step) {
    const psv& load = setup_group(header, "load", step);
    name = setup_string(load, "name", step);
    incr = optional_int(header, "load", "incr", 1, step);
    count = optional_int(header, "load", "count", 0, step);
    one = load.isFound("one");
    emitted = 0;
}

bool FileSequence::next() {
    ++emitted;
    bool ranOut = incr == 0 || stepFileNumber(name, incr);
    // With count 2, the calls see emitted 1, 2 and 3: two more files, then the end.
    return !one && !ranOut && (count == 0 || emitted <= count);
}
