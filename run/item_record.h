#pragma once

class psv;

// The form in which an item is recorded in the -out file: a data item (1002)
// whose "handle" names a CPU pixel array is recorded as a deep copy with the
// Array member "data" (a copy of those pixels) in place of "handle", like the
// recorded item files; every other item as it is. Throws a text for an invalid
// handle and for a data item that already holds "data".
psv item_record(const psv& item);
