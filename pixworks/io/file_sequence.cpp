#include "file_sequence.h"

#include "header_keys.h"
#include "psv.h"
#include "step_file_number.h"

void FileSequence::configure(const psv& header) {
    const psv& load = header["load"];
    name = setup_string(load, "name", "load");
    incr = optional_int(header, "load", "incr", 1);
    count = optional_int(header, "load", "count", 0);
    one = load.isFound("one");
    emitted = 0;
}

bool FileSequence::next() {
    ++emitted;
    bool ranOut = incr == 0 || stepFileNumber(name, incr);
    return !one && !ranOut && (count == 0 || emitted <= count);
}
