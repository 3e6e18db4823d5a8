#pragma once

#include <string>

class psv;

// The numbered file names a source step reads, from the stream header's block
// "load": "name" (String, required: the first file), "incr" (Int, default 1:
// the signed step of the number in the name; 0 reads one file), "count" (Int,
// default 0: no limit; N > 0: the first file and at most N more) and "one"
// (present: the first file only). Used by one stage thread.
class FileSequence {
public:
    // Reads the keys and starts at the first name. Throws "[load] not found",
    // "[name] not found"; a key of another type is refused naming `step`.
    void configure(const psv& header, const char* step);

    // The name of the file to read now.
    const std::string& current() const { return name; }

    // Counts the image of the current name as emitted and moves to the next
    // name. True when that file is to be read: "one" is not set, the number
    // did not run out of digits (and the name has one), and the count is not
    // used up.
    bool next();

private:
    std::string name;
    int incr = 1;
    int count = 0;
    int emitted = 0;
    bool one = false;
};
