#pragma once

#include <cstdint>

class BIO;
class cArray;
class psv;

// The item stream: the records in which a chain's items travel one after
// another, in a file or over TCP. An item is written as its struct record;
// a data item (1002) whose Int "handle" names a CPU pixel array is written
// with the Array member "data", a copy of those pixels, in place of "handle".
// A handle never leaves the process: a data item whose handle names no CPU
// array is written without "handle" (and without pixels) after a trace line
// naming `step`; every other item is written as it is.

// How one item is written.
struct RecordForm {
    bool dropHandle = false;         // "handle" is left out
    const cArray* pixels = nullptr;  // written as "data" when not null
};

// The form of `item`, to be taken while its "handle" still names the frame.
// A data item that holds "data" as well throws "[data] already found"; an
// invalid handle throws the pool's text.
RecordForm record_form(const psv& item, const char* step);

// Writes the record of `item` to `out` straight from the pool's pixel array,
// without copying the frame first. The item is left as it was, also when the
// stream throws.
void write_record(BIO& out, const psv& item, const RecordForm& form);

// Reads the next record of the stream into `item` (psv::read). A recorded
// "handle" named a pool entry of the writing process and is dropped.
void read_record(BIO& in, psv& item);
// As above, with the recorded frame "data" read into an array that exists
// (RecordReader::readStruct): into the block of `into`, when given and of
// the recorded array's element type and dimensions, and then left out of
// `item` (true is returned); otherwise "data" becomes `frame` (an Array
// value, shared) and is read into it, into its block when the shapes agree.
bool read_record(BIO& in, psv& item, const psv& frame, cArray* into);
