#pragma once

// Values of the int member "eventType" that every data item carries.
enum eEventType : int {
    CT_HEADER = 1001,    // stream header: describes the stream, carries the configuration
    CT_DATA = 1002,      // one data item
    CT_END = 1003,       // end of the stream
    CT_NOFORMAT = 1004,  // stream header whose "dataFormat" was missing or unknown
};

class psv;

// The item's "eventType": 0 when the member is missing, not an Int, or the
// item holds no struct.
int eventType(const psv& item);
// Gives the item a fresh Int "eventType" (values shared with other items keep
// theirs).
void setEventType(psv& item, int type);

// A new item holding a deep copy of `item`'s struct (pixels named by a
// "handle" are not copied).
psv deepCopy(const psv& item);
